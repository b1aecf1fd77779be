// Collective files: one file that carries many files under their names. This module holds the
// records of a collective and of its entries, the writer that produces a collective file, and
// the reader that turns the file's directory back into entry records. Opening, searching and
// loading collectives is kernel/files/collective.h.
//
// The bytes (every number unsigned 32-bit big-endian):
//   0   header chunk "zb@c", size 16, a reserved word (0), the directory's absolute offset
//   16  the data of every entry, back to back, in the order they were added
//   ... the directory chunk "dlst", one "dire" chunk per entry, each a row of sub-chunks
//       ("type", "fnam", "sz32", "of32", "vers", "rsrc", "rsid", "rnam", "auth", "crea",
//       "cvrs", "comp", "dcpt", "flag", "mdat"; "cksm" is read only)
// A chunk is a tag, a size that counts its 8 header bytes, and the payload. A number sub-chunk
// is 12 bytes; a string sub-chunk holds the text, a 0 byte and zeros up to a multiple of 4.
//
// The file comes from outside: every size and offset is checked against what holds it before
// anything is allocated or read. A chunk smaller than its header, a sub-chunk or string that
// runs past its parent, or a directory that lies past the end fails the read; an entry whose
// data lies outside the file is left out of the list. The writer reports failed writes and
// refuses data that would lie past the 4 GB the 32-bit offsets can reach.
//
// Collectives are made, read and written on the main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct linklist;
struct sysfile_handle;
struct zubclock;
struct xpcoll;

// Entry flags.
enum : uint32_t {
  XPCENTRY_FLAG_LOAD = 1,          // loaded when the collective is loaded
  XPCENTRY_FLAG_RESOURCE = 2,      // invisible to every look-up by name
  XPCENTRY_FLAG_FROMRESFORM = 4,   // came from a resource-form collective
  XPCENTRY_FLAG_EXTRACT = 8,       // copied into the collective's own temporary folder on open
  XPCENTRY_FLAG_MAIN = 16,         // the main document: found by a look-up without a name
  XPCENTRY_FLAG_LOWPRIORITY = 32,  // a file of the same name on disk is preferred
};

// One stored file (class "xpcentry", no messages).
struct xpcentry {
  object ob;
  xpcoll* collective;
  symbol* searchname;  // the name in lower case; null for an entry without a name
  uint32_t offset;     // of the first data byte in the collective's file or memory image
  uint32_t type;
  uint32_t size;
  uint32_t restype;
  symbol* resname;
  uint32_t flags;
  int32_t resid;
  uint32_t version;
  symbol* author;
  uint32_t creator;
  uint32_t creatorversion;
  uint32_t compression;  // carried only
  uint32_t checksum;     // carried only
  symbol* decipherer;    // the empty symbol for plain data
  symbol* name;          // as stored, case kept
  uint32_t moddate;      // seconds since 1904, local time; 0 unknown
  xpcoll* owner;
  int32_t diskpath;  // merge state
  int32_t diskmoddate;
  int32_t disksize;
  int32_t mergeaction;
};

// An open collective (legacy class "xpcoll"). Volume 0 marks one being written.
struct xpcoll {
  object ob;
  symbol* name;
  linklist* entries;  // of xpcentry, in directory order
  int16_t volume;
  int16_t folder;  // XPCOLL_MEMORY_FOLDER for a memory image
  sysfile_handle* file;
  int16_t loadargc;
  atom* loadargv;
  int16_t resfile;  // always 0: there are no resource forks
  int16_t loading;
  int32_t refcount;
  object* clientobj;
  method clientfn;
  uint32_t flags;  // bit 0: hidden from look-ups by name
  int32_t conflicts;
  int32_t unresolved;
  int32_t stale;
  zubclock* releaseclock;
  int16_t temppath;
};

// The folder of a collective held in memory.
constexpr int16_t XPCOLL_MEMORY_FOLDER = 32767;
// The longest text a string field keeps.
constexpr int32_t XPCOLL_TEXT_MOST = 511;
// The code of a chunk that runs past what holds it.
constexpr zub_err XPCOLL_ERR_DAMAGED = -39;

// A chunk being read. A top-level chunk owns a block holding its payload; a sub-chunk points
// into its parent's.
struct xpcoll_chunk {
  xpcoll_chunk* parent;
  uint8_t* data;
  uint32_t size;  // as stored: header included
  uint32_t tag;
  int64_t filepos;  // of the payload (top level only)
  uint32_t pos;     // read position within the payload
};

// The header's words.
struct xpcoll_header {
  uint32_t reserved;
  uint32_t diroffset;
};

// Writing. The file gets the type 'zb@c'; failures post "%s: can't create file error %d".
ZUB_API zub_err xpcoll_beginwrite(const char* name, int16_t path, xpcoll** out);
ZUB_API zub_err xpcoll_beginwritetofilehandle(const char* name, int16_t path,
                                              sysfile_handle* fh, xpcoll** out);
// Appends the handle's bytes and an entry for them; null when the data cannot be written.
ZUB_API xpcentry* xpcoll_addhandle(xpcoll* x, char** h, const char* name, uint32_t type,
                                   uint32_t restype, int32_t resid, uint32_t flags,
                                   uint32_t moddate);
// Appends the whole source file and an entry for it; null when it cannot be copied.
ZUB_API xpcentry* xpcoll_addfilehandle(xpcoll* x, const char* name, sysfile_handle* src,
                                       uint32_t type, uint32_t moddate, uint32_t flags);
// Writes the directory, completes the header and closes the file: 0, or the write error (the
// file is closed in any case). The caller frees the collective.
ZUB_API zub_err xpcoll_endwrite(xpcoll* x);

// Reading.
ZUB_API zub_err xpcoll_loaddirectory(xpcoll* x);
ZUB_API zub_err xpcoll_readheader(xpcoll* x, xpcoll_header* out);
// 0 and a new chunk record; -1 at the end of the file or of the parent; XPCOLL_ERR_DAMAGED
// when the chunk runs past what holds it.
ZUB_API zub_err xpcoll_getchunk(xpcoll* x, xpcoll_chunk* parent, xpcoll_chunk** out);
ZUB_API zub_err xpcoll_getchunk32bit(xpcoll_chunk* c, uint32_t* value);
ZUB_API zub_err xpcoll_get32bit(xpcoll* x, xpcoll_chunk* c, uint32_t* value);
// The next string of the payload into `text` (XPCOLL_TEXT_MOST + 1 bytes), composed to NFC.
ZUB_API zub_err xpcoll_getchunkstring(xpcoll_chunk* c, char* text);
ZUB_API void xpcoll_freechunk(xpcoll_chunk* c);
// The code as four characters ("<zero>" for 0), in a buffer of the calling thread.
ZUB_API const char* xpcoll_debugtypestring(uint32_t code);
ZUB_API void xpcoll_setdebug(long on);

namespace zub {

// The classes of the two records (made on first use).
zubclass* xpcentry_class();
// A new entry of the collective: zeroed, decipherer the empty symbol, merge action 2. Not yet
// in the entry list.
xpcentry* xpcentry_new(xpcoll* x);
// Sets the entry's name and its lower-case search name.
void xpcentry_setname(xpcentry* e, symbol* name);
// The lower-case form of a name (at most 512 bytes) as a symbol.
symbol* xpcoll_searchname(const char* name);
// Reads the next sub-chunk of the parent into the caller's record (no allocation): 0, -1 at the
// parent's end, XPCOLL_ERR_DAMAGED when it runs past the parent.
zub_err xpcoll_subchunk(xpcoll_chunk* parent, xpcoll_chunk* out);
// The entries in directory order (a walk of the list's chain: no index look-ups).
std::vector<xpcentry*> xpcoll_entrylist(xpcoll* x);
// Whether the name marks a companion entry of a stored external bundle.
bool xpcentry_ismachosubfile(const char* name);

}  // namespace zub
