/*
 * Writes and reads the bytes of a collective file. A writer puts down a placeholder header,
 * appends entry data at the file's position while collecting entry records in the collective's
 * list, and finally writes the directory and fills in its offset. The begin, add and end calls
 * must come in that order, because the file position is the shared state that tells where the next
 * data goes. A reader goes the other way: header, then the directory chunk loaded whole into
 * memory, then a walk over its sub-chunks that fills the same entry records. Sub-chunks point into
 * the loaded directory, so it stays allocated until the walk is over.
 */
#include "kernel/files/collfile.h"

#include <cinttypes>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/files/collective.h"
#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/byteorder.h"
#include "kernel/system/post.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/utf.h"

namespace {

using zub::fourcc;

constexpr uint32_t TAG_HEADER = fourcc("zb@c");
constexpr uint32_t TAG_DLST = fourcc("dlst");
constexpr uint32_t TAG_DIRE = fourcc("dire");
constexpr uint32_t TAG_TYPE = fourcc("type");
constexpr uint32_t TAG_FNAM = fourcc("fnam");
constexpr uint32_t TAG_SZ32 = fourcc("sz32");
constexpr uint32_t TAG_OF32 = fourcc("of32");
constexpr uint32_t TAG_VERS = fourcc("vers");
constexpr uint32_t TAG_RSRC = fourcc("rsrc");
constexpr uint32_t TAG_RSID = fourcc("rsid");
constexpr uint32_t TAG_RNAM = fourcc("rnam");
constexpr uint32_t TAG_AUTH = fourcc("auth");
constexpr uint32_t TAG_CREA = fourcc("crea");
constexpr uint32_t TAG_CVRS = fourcc("cvrs");
constexpr uint32_t TAG_COMP = fourcc("comp");
constexpr uint32_t TAG_DCPT = fourcc("dcpt");
constexpr uint32_t TAG_FLAG = fourcc("flag");
constexpr uint32_t TAG_MDAT = fourcc("mdat");
constexpr uint32_t TAG_CKSM = fourcc("cksm");
// The same four characters as TAG_RSRC in another role: here they are the type of an entry, there
// the tag of the sub-chunk holding its resource type.
constexpr uint32_t TYPE_RESOURCE = fourcc("rsrc");
constexpr uint32_t TYPE_XCFM = fourcc("xcfm");
constexpr uint32_t TYPE_ILAF = fourcc("iLaF");

// Seconds between 1 January 1904 and 1 January 1970.
constexpr int64_t kSeconds1904To1970 = 2082844800;

// Turns on the printout of directory reading; it does not change what is read or which errors are
// returned.
bool g_debug = false;
zubclass* g_collfile_entry_class = nullptr;

using zub::be32;

// Grows the buffer by four bytes and fills them, so the caller needs no space set aside.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  out.resize(out.size() + 4);
  zub::put_be32(out.data() + out.size() - 4, v);
}

// Overwrites four bytes already in the buffer, used for sizes known only after the content is
// built. The range at to at + 3 must exist.
void set32(std::vector<uint8_t>& out, size_t at, uint32_t v) { zub::put_be32(&out[at], v); }

const char* collfile_name_of(xpcoll* x) { return x && x->name ? x->name->name : ""; }

unsigned long addr_of(const void* p) { return static_cast<unsigned long>(uintptr_t(p)); }

// Reads exactly `count` bytes (in pieces that a 32-bit count can carry).
zub_err read_all(sysfile_handle* fh, uint8_t* buf, int64_t count) {
  // A count of 3 GiB takes three passes of 1 GiB. The count is 64-bit because a payload can be
  // almost 4 GB, more than the signed 32-bit count of one read can express.
  while (count > 0) {
    int32_t n = int32_t(count > (1 << 30) ? (1 << 30) : count);
    int32_t want = n;
    zub_err err = sysfile_read(fh, &n, buf);
    if (err) return err;
    // The read replaces n with the number of bytes it got, so a short read without an error code
    // is still reported, as an unexpected end of file.
    if (n != want) return SYSFILE_ERR_EOF;
    buf += n;
    count -= n;
  }
  return 0;
}

// The writing twin of read_all: same pieces, but a short write is reported as a full disk.
zub_err collfile_write_all(sysfile_handle* fh, const uint8_t* buf, size_t count) {
  while (count > 0) {
    int32_t n = int32_t(count > (1u << 30) ? (1u << 30) : count);
    int32_t want = n;
    zub_err err = sysfile_write(fh, &n, buf);
    if (err) return err;
    if (n != want) return SYSFILE_ERR_DISKFULL;
    buf += n;
    count -= size_t(n);
  }
  return 0;
}

// Nothing to release: the record refers to symbols and to its collective, and owns no block of its
// own.
void entry_free(xpcentry*) {}

// Making an entry through the class's constructor gives null; xpcentry_new allocates the record
// directly and fills it.
void* entry_new() { return nullptr; }

// The date of "mdat" for the debug print: seconds since 1904 that already are local time.
void print_date(uint32_t seconds) {
  if (!seconds) {
    cpost("  file mod date is zero\n");
    return;
  }
  // The stored value 2082844800 becomes 0, which prints as 1/1/1970, 0:0:0. Earlier dates turn
  // negative, hence the signed 64-bit subtraction.
  time_t t = time_t(int64_t(seconds) - kSeconds1904To1970);
  struct tm tm {};
  // gmtime_r applies no time zone; localtime_r would shift a value that is already local a second
  // time.
  gmtime_r(&t, &tm);
  cpost("  file mod date: %d/%d/%d, %d:%d:%d\n", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900,
        tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// One directory entry from a "dire" chunk: 0, or the code of a damaged sub-chunk.
zub_err read_dire(xpcoll_chunk* dire, xpcentry* e) {
  // Shared by the string tags: the first switch fills it, the second turns it into a symbol before
  // the next round overwrites it.
  char text[XPCOLL_TEXT_MOST + 1];
  // Sub-chunks may come in any order. One that is absent leaves the value from xpcentry_new, and a
  // repeated one replaces the earlier value.
  for (;;) {
    xpcoll_chunk record;
    xpcoll_chunk* sub = &record;
    zub_err err = zub::xpcoll_subchunk(dire, sub);
    // Reaching the parent's end is the normal way out, so -1 becomes success here.
    if (err == -1) return 0;
    if (err) return err;
    uint32_t v = 0;
    bool number = true;
    // Decoding comes first and storing second, so a value that cannot be decoded is caught in one
    // place, before it touches the entry.
    switch (sub->tag) {
      case TAG_FNAM:
      case TAG_RNAM:
      case TAG_AUTH:
      case TAG_DCPT:
        number = false;
        err = xpcoll_getchunkstring(sub, text);
        break;
      case TAG_TYPE:
      case TAG_SZ32:
      case TAG_OF32:
      case TAG_VERS:
      case TAG_RSRC:
      case TAG_RSID:
      case TAG_CREA:
      case TAG_CVRS:
      case TAG_COMP:
      case TAG_FLAG:
      case TAG_MDAT:
      case TAG_CKSM:
        err = xpcoll_getchunk32bit(sub, &v);
        break;
      // An unknown tag is skipped without error: xpcoll_subchunk has already moved the parent past
      // it.
      default:
        number = false;
        break;
    }
    // The decoders return -1 for a payload that is too short or a string without its 0 byte.
    // Passed on as it is, that would look like the ordinary end of a chunk.
    if (err) return XPCOLL_ERR_DAMAGED;
    (void)number;
    switch (sub->tag) {
      case TAG_TYPE:
        // Entries stored as xcfm are known in memory as iLaF, so code that looks for the type has
        // to ask for the latter.
        e->type = v == TYPE_XCFM ? TYPE_ILAF : v;
        if (g_debug) cpost("  filetype: %s\n", xpcoll_debugtypestring(e->type));
        break;
      case TAG_FNAM:
        // Goes through xpcentry_setname so that the search name is set along with the name.
        zub::xpcentry_setname(e, gensym(text));
        if (g_debug) cpost("  filename: %s\n", text);
        break;
      case TAG_SZ32:
        e->size = v;
        if (g_debug) cpost("  size: %ld\n", long(v));
        break;
      case TAG_OF32:
        e->offset = v;
        if (g_debug) cpost("  offset: %ld\n", long(v));
        break;
      case TAG_VERS:
        e->version = v;
        if (g_debug && v) cpost("  version: %ld\n", long(v));
        break;
      case TAG_CKSM:
        e->checksum = v;
        if (g_debug) cpost("  checksum: %ld\n", long(v));
        break;
      case TAG_RSRC:
        e->restype = v;
        if (g_debug) cpost("  resource type: %s\n", xpcoll_debugtypestring(v));
        break;
      case TAG_RSID:
        // The low 16 bits are taken as a signed number: a stored 0xFFFFFFFF gives -1, which
        // matches the sign extension in write_entry.
        e->resid = int32_t(int16_t(v & 0xFFFF));
        if (g_debug) cpost("  resource id: %d\n", int(e->resid));
        break;
      case TAG_RNAM:
        e->resname = gensym(text);
        if (g_debug) cpost("  resource name: %s\n", text);
        break;
      case TAG_AUTH:
        e->author = gensym(text);
        if (g_debug) cpost("  author info: %s\n", text);
        break;
      case TAG_CREA:
        e->creator = v;
        if (g_debug) cpost("  creator type: %s\n", xpcoll_debugtypestring(v));
        break;
      case TAG_CVRS:
        e->creatorversion = v;
        if (g_debug) cpost("  creator version: %d\n", int(v));
        break;
      case TAG_COMP:
        e->compression = v;
        if (g_debug) cpost("  compression data: %lx\n", static_cast<unsigned long>(v));
        break;
      case TAG_FLAG:
        e->flags = v;
        if (g_debug && v) cpost("  item flags: %lx\n", static_cast<unsigned long>(v));
        break;
      case TAG_DCPT:
        e->decipherer = gensym(text);
        if (g_debug) cpost("  decryptor name: %s\n", text);
        break;
      case TAG_MDAT:
        e->moddate = v;
        if (g_debug) print_date(v);
        break;
      default:
        break;
    }
  }
}

// The sub-chunks of one entry, in the order the format lists them.
void write_entry(std::vector<uint8_t>& out, const xpcentry* e) {
  // The size 12 is 8 header bytes plus the 4 of the value.
  auto number = [&](uint32_t tag, uint32_t v) {
    put32(out, tag);
    put32(out, 12);
    put32(out, v);
  };
  auto string = [&](uint32_t tag, const char* text) {
    size_t len = std::strlen(text);
    if (len > XPCOLL_TEXT_MOST) len = XPCOLL_TEXT_MOST;
    // The text, its 0 byte and the padding together fill a multiple of 4. Four characters need 5
    // bytes, so 3 more are added and the chunk size is 16; three characters fit exactly in 4 and
    // need no padding.
    size_t pad = (len + 1) % 4 ? 4 - (len + 1) % 4 : 0;
    put32(out, tag);
    put32(out, uint32_t(8 + len + 1 + pad));
    out.insert(out.end(), text, text + len);
    out.insert(out.end(), 1 + pad, uint8_t(0));
  };
  size_t start = out.size();
  put32(out, TAG_DIRE);
  // Placeholder for the chunk's size, which depends on the strings below and is filled in at the
  // end of the function.
  put32(out, 0);
  number(TAG_TYPE, e->type);
  if (e->name && e->name->name[0]) string(TAG_FNAM, e->name->name);
  number(TAG_SZ32, e->size);
  number(TAG_OF32, e->offset);
  number(TAG_VERS, e->version);
  // The resource fields are written just for entries of the resource type; for other types a
  // restype or resid in the record does not reach the file.
  if (e->type == TYPE_RESOURCE) {
    number(TAG_RSRC, e->restype);
    number(TAG_RSID, uint32_t(int32_t(int16_t(e->resid))));
    if (e->resname && e->resname->name[0]) string(TAG_RNAM, e->resname->name);
  }
  if (e->author && e->author->name[0]) string(TAG_AUTH, e->author->name);
  if (e->creator) number(TAG_CREA, e->creator);
  if (e->creatorversion) number(TAG_CVRS, e->creatorversion);
  if (e->compression) number(TAG_COMP, e->compression);
  if (e->decipherer && e->decipherer->name[0]) string(TAG_DCPT, e->decipherer->name);
  number(TAG_FLAG, e->flags);
  number(TAG_MDAT, e->moddate);
  // The size field lies 4 bytes after the chunk's start, behind the tag, and counts the 8 header
  // bytes as the format asks.
  set32(out, start + 4, uint32_t(out.size() - start));
}

// The 16 header bytes.
std::vector<uint8_t> header_bytes(uint32_t reserved, uint32_t diroffset) {
  std::vector<uint8_t> h;
  put32(h, TAG_HEADER);
  put32(h, 16);
  put32(h, reserved);
  put32(h, diroffset);
  return h;
}

// Adds an entry for `size` bytes just written at `offset`.
xpcentry* add_entry(xpcoll* x, const char* name, uint32_t type, uint32_t offset, uint32_t size,
                    uint32_t restype, int32_t resid, uint32_t flags, uint32_t moddate) {
  // The record joins the list as the last step, after its data is in the file, so the directory
  // lists no entry whose write failed.
  xpcentry* e = zub::xpcentry_new(x);
  if (!e) return nullptr;
  if (name && name[0]) zub::xpcentry_setname(e, gensym(name));
  e->type = type;
  e->offset = offset;
  e->size = size;
  e->restype = restype;
  e->resid = resid;
  // A nonzero resource type also sets the flag that hides the entry from look-ups by name,
  // whatever flags the caller passed.
  e->flags = flags | (restype ? uint32_t(XPCENTRY_FLAG_RESOURCE) : 0u);
  e->moddate = moddate;
  linklist_append(x->entries, e);
  return e;
}

// Where the next data goes: the file's position, when the data's end stays within 4 GB.
bool data_position(xpcoll* x, const char* name, uint64_t size, uint32_t* offset) {
  // Callers ask before they write, so a refusal leaves the file as it was. The sum is made in 64
  // bits: position 4294967290 plus 10 bytes gives 4294967300, above the limit of 4294967295, where
  // a 32-bit sum would wrap round to 4.
  int64_t pos = 0;
  if (!x || !x->file || sysfile_getpos_64(x->file, &pos) != 0 || pos < 0) return false;
  if (uint64_t(pos) + size > UINT32_MAX) {
    error("%s: %s would lie past 4 GB in the collective", collfile_name_of(x), name ? name : "");
    return false;
  }
  *offset = uint32_t(pos);
  return true;
}

}  // namespace

namespace zub {

// The class is made at the first call and kept for later ones. The test takes no lock and relies
// on collectives being handled on the main thread.
zubclass* xpcentry_class() {
  if (!g_collfile_entry_class) {
    g_collfile_entry_class = class_new("xpcentry", to_method(&entry_new), to_method(&entry_free),
                              long(sizeof(xpcentry)), nullptr, 0);
  }
  return g_collfile_entry_class;
}

xpcentry* xpcentry_new(xpcoll* x) {
  auto* e = static_cast<xpcentry*>(object_alloc(xpcentry_class()));
  if (!e) return nullptr;
  // Looked up once and shared; code that tests the decipherer can read its text without checking
  // for null on a new entry.
  static symbol* const s_empty = gensym("");
  e->collective = x;
  e->owner = x;
  e->decipherer = s_empty;
  e->mergeaction = 2;
  return e;
}

// Lowers just the letters A to Z, independent of the locale, so "Kick.WAV" becomes "kick.wav" and
// the bytes of UTF-8 characters pass unchanged. Names that agree in their first 512 bytes share a
// search name, and a null name gives the empty symbol.
symbol* xpcoll_searchname(const char* name) {
  char buf[513];
  size_t n = 0;
  for (; name && name[n] && n < 512; ++n) {
    char c = name[n];
    buf[n] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  buf[n] = 0;
  return gensym(buf);
}

// Name and search name must change together, since look-ups go by the search name; assigning the
// name field directly would leave the entry findable under its old name.
void xpcentry_setname(xpcentry* e, symbol* name) {
  e->name = name;
  e->searchname = nullptr;
  if (!name) return;
  const char* p = name->name;
  size_t n = 0;
  while (p[n] && !(p[n] >= 'A' && p[n] <= 'Z')) ++n;
  // A name without capitals (and within the 512 bytes compared) is its own search name.
  e->searchname = (!p[n] && n <= 512) ? name : xpcoll_searchname(p);
}

zub_err xpcoll_subchunk(xpcoll_chunk* parent, xpcoll_chunk* out) {
  // Cannot wrap below zero, because a chunk with a size under 8 is refused before a record of it
  // is handed out.
  uint32_t payload = parent->size - 8;
  if (parent->pos >= payload) return -1;
  uint32_t left = payload - parent->pos;
  // One to seven bytes left over cannot hold a tag and a size, so this counts as damage and not as
  // the end.
  if (left < 8) return XPCOLL_ERR_DAMAGED;
  const uint8_t* p = parent->data + parent->pos;
  uint32_t size = be32(p + 4);
  if (size < 8 || size > left) return XPCOLL_ERR_DAMAGED;
  // The record borrows the parent's bytes and is valid just as long as the parent's block. Records
  // on the caller's stack must not go to xpcoll_freechunk.
  out->parent = parent;
  out->data = const_cast<uint8_t*>(p + 8);
  out->size = size;
  out->tag = be32(p);
  out->filepos = 0;
  out->pos = 0;
  // Moves on by the stored size without rounding, so a sub-chunk's size has to include its
  // padding. The minimum of 8 checked above guarantees progress and ends the callers' loops.
  parent->pos += size;
  return 0;
}

// Returns a copy of the chain's pointers, so the list may change while the caller walks the
// result; the entries themselves must stay alive. No lock is taken here.
std::vector<xpcentry*> xpcoll_entrylist(xpcoll* x) {
  std::vector<xpcentry*> out;
  if (!x || !x->entries) return out;
  out.reserve(size_t(x->entries->count));
  for (llelem* el = x->entries->head; el; el = el->next)
    if (el->thing) out.push_back(static_cast<xpcentry*>(el->thing));
  return out;
}

bool xpcentry_ismachosubfile(const char* name) {
  if (!name) return false;
  // The parts are matched anywhere in the name and with their case, so "a/plist" and "a/plist2"
  // both count, while "plist" without the slash does not.
  for (const char* part : {"/zipfile", "/plist", "/resfile", "/resource", "/executable"})
    if (std::strstr(name, part)) return true;
  return false;
}

}  // namespace zub

// ---- writing

zub_err xpcoll_beginwrite(const char* name, int16_t path, xpcoll** out) {
  // Cleared before anything can fail, so the caller finds null after an error.
  if (out) *out = nullptr;
  sysfile_handle* fh = nullptr;
  int16_t err = path_createsysfile(name, path, fourcc("zb@c"), &fh);
  if (err || !fh) {
    error("%s: can't create file error %d", name ? name : "", int(err));
    return -1;
  }
  zub_err r = xpcoll_beginwritetofilehandle(name, path, fh, out);
  // The handle was opened here, so it is closed here on failure; a caller of
  // xpcoll_beginwritetofilehandle keeps that duty for its own handle.
  if (r) sysfile_close(fh);
  return r;
}

zub_err xpcoll_beginwritetofilehandle(const char* name, int16_t path, sysfile_handle* fh,
                                      xpcoll** out) {
  if (out) *out = nullptr;
  if (!fh || !out) return -1;
  // Old content is cut off first, so nothing of an earlier file remains behind the new data.
  zub_err err = sysfile_seteof_64(fh, 0);
  if (!err) err = sysfile_setpos_64(fh, SYSFILE_FROMSTART, 0);
  // Reserves the 16 header bytes, which puts the first entry's data at offset 16. The directory
  // offset stays 0 until xpcoll_endwrite; a file left in that state fails to load, as offset 0
  // leads to the header chunk instead of a directory.
  std::vector<uint8_t> h = header_bytes(0, 0);
  if (!err) err = collfile_write_all(fh, h.data(), h.size());
  if (err) {
    error("%s: error %d writing file", name ? name : "", int(err));
    return -1;
  }
  // Volume 0 marks the collective as being written, which the two add functions require. From here
  // on the collective holds the file handle.
  xpcoll* x = xpcoll_new(gensym(name ? name : ""), path, fh, 0);
  if (!x) return -1;
  *out = x;
  return 0;
}

xpcentry* xpcoll_addhandle(xpcoll* x, char** h, const char* name, uint32_t type,
                           uint32_t restype, int32_t resid, uint32_t flags, uint32_t moddate) {
  // A collective with a volume number is open for reading, and appending would move the position
  // of its file.
  if (!x || !x->file || x->volume != 0) return nullptr;
  // A null handle is accepted and makes an entry of size 0, with an offset but no bytes.
  intptr_t size = h ? sysmem_handlesize(h) : 0;
  if (size < 0) size = 0;
  uint32_t offset = 0;
  if (!data_position(x, name, uint64_t(size), &offset)) return nullptr;
  if (size > 0) {
    zub_err err = collfile_write_all(x->file, reinterpret_cast<const uint8_t*>(*h), size_t(size));
    if (err) {
      error("%s: error %d writing file %s", collfile_name_of(x), int(err), name ? name : "");
      // Goes back to where the failed data began, so that the next entry, or the directory,
      // overwrites the partial bytes.
      sysfile_setpos_64(x->file, SYSFILE_FROMSTART, offset);
      return nullptr;
    }
  }
  return add_entry(x, name, type, offset, uint32_t(size), restype, resid, flags, moddate);
}

xpcentry* xpcoll_addfilehandle(xpcoll* x, const char* name, sysfile_handle* src, uint32_t type,
                               uint32_t moddate, uint32_t flags) {
  if (!x || !x->file || !src || x->volume != 0) return nullptr;
  int64_t size = 0;
  if (sysfile_geteof_64(src, &size) != 0 || size < 0) return nullptr;
  uint32_t offset = 0;
  if (!data_position(x, name, uint64_t(size), &offset)) return nullptr;
  // The copy starts at the source's beginning wherever its position was, since the size was taken
  // from the whole file.
  zub_err err = sysfile_setpos_64(src, SYSFILE_FROMSTART, 0);
  if (!err && size > 0) err = sysfile_spoolcopy_64(src, x->file, size);
  int64_t end = 0;
  if (!err) err = sysfile_getpos_64(x->file, &end);
  // Checks the copy by its end position: 100 bytes written at offset 16 must leave the position at
  // 116. Otherwise the entry would promise bytes that are not there.
  if (!err && end != int64_t(offset) + size) err = SYSFILE_ERR_DISKFULL;
  if (err) {
    error("%s: error %d writing file %s", collfile_name_of(x), int(err), name ? name : "");
    sysfile_setpos_64(x->file, SYSFILE_FROMSTART, offset);
    return nullptr;
  }
  return add_entry(x, name, type, offset, uint32_t(size), 0, 0, flags, moddate);
}

zub_err xpcoll_endwrite(xpcoll* x) {
  if (!x || !x->file) return -1;
  zub_err err = 0;
  int64_t dirpos = 0;
  // The directory starts where the last successful entry ended, which is why failed adds put the
  // position back.
  err = sysfile_getpos_64(x->file, &dirpos);
  std::vector<uint8_t> dir;
  if (!err) {
    put32(dir, TAG_DLST);
    // Placeholder for the directory's size, set below once the entries have been added and the
    // total is known to fit.
    put32(dir, 0);
    for (xpcentry* e : zub::xpcoll_entrylist(x)) write_entry(dir, e);
    if (uint64_t(dirpos) + dir.size() > UINT32_MAX) {
      error("%s: collective would pass 4 GB", collfile_name_of(x));
      err = -1;
    } else {
      set32(dir, 4, uint32_t(dir.size()));
    }
  }
  if (!err) {
    // The directory was built and measured in memory first, so a collective that is too large is
    // refused before the header is touched.
    std::vector<uint8_t> h = header_bytes(0, uint32_t(dirpos));
    err = sysfile_setpos_64(x->file, SYSFILE_FROMSTART, 0);
    if (!err) err = collfile_write_all(x->file, h.data(), h.size());
    if (!err) err = sysfile_setpos_64(x->file, SYSFILE_FROMSTART, dirpos);
    if (!err) err = collfile_write_all(x->file, dir.data(), dir.size());
    // Drops bytes behind the directory, which a failed add may have left when its partial data
    // reached further than the directory does.
    if (!err) err = sysfile_seteof_64(x->file, dirpos + int64_t(dir.size()));
    if (err) error("%s: error %d writing file", collfile_name_of(x), int(err));
  }
  // Runs after errors too, so the caller has no file left to close, just the collective to free.
  zub::xpcoll_closefile(x);
  return err;
}

// ---- reading

zub_err xpcoll_getchunk(xpcoll* x, xpcoll_chunk* parent, xpcoll_chunk** out) {
  if (!out) return -1;
  *out = nullptr;
  if (parent) {
    xpcoll_chunk sub;
    // Works on a local record first, so nothing is allocated at the parent's end or for a damaged
    // chunk.
    zub_err err = zub::xpcoll_subchunk(parent, &sub);
    if (err) return err;
    auto* c = static_cast<xpcoll_chunk*>(sysmem_newptr(sizeof(xpcoll_chunk)));
    if (!c) return -1;
    *c = sub;
    *out = c;
    return 0;
  }
  // Without a parent the chunk is read at the file's current position, which afterwards stands
  // right behind it.
  if (!x || !x->file) return -1;
  int64_t pos = 0, eof = 0;
  if (sysfile_getpos_64(x->file, &pos) || sysfile_geteof_64(x->file, &eof)) return -1;
  if (pos >= eof) return -1;
  // The file still has bytes, but too few for a tag and a size.
  if (eof - pos < 8) return XPCOLL_ERR_DAMAGED;
  uint8_t head[8];
  if (read_all(x->file, head, 8)) return -1;
  uint32_t tag = be32(head);
  uint32_t size = be32(head + 4);
  // The payload must lie within the bytes the file has left: nothing larger is allocated.
  if (size < 8 || int64_t(size) - 8 > eof - pos - 8) return XPCOLL_ERR_DAMAGED;
  // Cleared memory matters here: the null parent marks the record as owner of its payload, and the
  // null data pointer lets it be freed before a payload exists.
  auto* c = static_cast<xpcoll_chunk*>(sysmem_newptrclear(sizeof(xpcoll_chunk)));
  if (!c) return -1;
  c->size = size;
  c->tag = tag;
  c->filepos = pos + 8;
  // A chunk of exactly 8 bytes is valid and keeps a null data pointer; the payload readers compare
  // positions with the size before they touch the data.
  if (size > 8) {
    c->data = static_cast<uint8_t*>(sysmem_newptr(size - 8));
    if (!c->data || read_all(x->file, c->data, size - 8)) {
      xpcoll_freechunk(c);
      return -1;
    }
  }
  *out = c;
  return 0;
}

zub_err xpcoll_getchunk32bit(xpcoll_chunk* c, uint32_t* value) {
  if (!c || !value) return -1;
  uint32_t payload = c->size - 8;
  // The first test protects the second: with the position past the payload, the unsigned
  // subtraction would wrap to a huge number and pass.
  if (c->pos > payload || payload - c->pos < 4) return -1;
  *value = be32(c->data + c->pos);
  c->pos += 4;
  return 0;
}

zub_err xpcoll_get32bit(xpcoll* x, xpcoll_chunk* c, uint32_t* value) {
  // With a chunk the number comes from its payload; without one it comes from the file at its
  // current position.
  if (c) return xpcoll_getchunk32bit(c, value);
  if (!x || !x->file || !value) return -1;
  uint8_t b[4];
  if (read_all(x->file, b, 4)) return -1;
  *value = be32(b);
  return 0;
}

zub_err xpcoll_getchunkstring(xpcoll_chunk* c, char* text) {
  if (!c || !text) return -1;
  // The caller gets an empty string when no text can be read.
  text[0] = 0;
  uint32_t payload = c->size - 8;
  if (c->pos >= payload) return -1;
  const char* p = reinterpret_cast<const char*>(c->data + c->pos);
  uint32_t left = payload - c->pos;
  // The search for the 0 byte is bounded by the payload, so a missing terminator cannot lead into
  // the next chunk.
  const void* end = std::memchr(p, 0, left);
  if (!end) return -1;  // the string runs past its chunk
  uint32_t len = uint32_t(static_cast<const char*>(end) - p);
  // Rounds text plus 0 byte up to a multiple of 4: 5 characters take 6 bytes and move the position
  // by 8.
  uint32_t step = (len + 1 + 3) & ~3u;
  // Limited to what is left, so a last string stored without its padding is accepted and the
  // position stops at the payload's end.
  c->pos += step < left ? step : left;
  // Plain ASCII is already composed, so the conversion and its allocation are spent just on text
  // with bytes from 128 up.
  bool high = false;
  for (uint32_t i = 0; i < len && !high; ++i)
    if (static_cast<unsigned char>(p[i]) >= 128) high = true;
  if (!high) {
    uint32_t n = len < uint32_t(XPCOLL_TEXT_MOST) ? len : uint32_t(XPCOLL_TEXT_MOST);
    std::memcpy(text, p, n);
    text[n] = 0;
    return 0;
  }
  std::string s(p, len);
  {
    char* conformed = nullptr;
    long outsize = 0;
    // If the conversion fails, the text stays as stored and is still returned.
    if (zubstring_conform(s.data(), long(s.size()), &conformed, &outsize) && conformed) {
      s = conformed;
      sysmem_freeptr(conformed);
    }
  }
  if (s.size() > size_t(XPCOLL_TEXT_MOST)) {
    // With a two-byte character at positions 510 and 511, the byte at 511 is a continuation byte,
    // so the cut moves back to 510 and the whole character goes.
    size_t cut = XPCOLL_TEXT_MOST;
    // Never leave half a character behind.
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
  }
  std::memcpy(text, s.c_str(), s.size() + 1);
  return 0;
}

void xpcoll_freechunk(xpcoll_chunk* c) {
  if (!c) return;
  // A sub-chunk's data lies inside its parent's block, and freeing it here would hand the
  // allocator a pointer into the middle of that block. Free sub-chunks before their parent.
  if (!c->parent) sysmem_freeptr(c->data);
  sysmem_freeptr(c);
}

zub_err xpcoll_readheader(xpcoll* x, xpcoll_header* out) {
  if (!x || !x->file || !out) return -1;
  xpcoll_chunk* c = nullptr;
  zub_err err = xpcoll_getchunk(x, nullptr, &c);
  if (err) return err;
  err = xpcoll_getchunk32bit(c, &out->reserved);
  if (!err) err = xpcoll_getchunk32bit(c, &out->diroffset);
  xpcoll_freechunk(c);
  // A payload too short for both words is reported as damage, not as the -1 that stands for a
  // missing header.
  return err ? XPCOLL_ERR_DAMAGED : 0;
}

zub_err xpcoll_loaddirectory(xpcoll* x) {
  if (!x || !x->file) return -1;
  // Loading does not depend on where the file stood before, since both seeks are absolute.
  if (sysfile_setpos_64(x->file, SYSFILE_FROMSTART, 0)) {
    if (g_debug) cpost("xpcoll %lx (%s) error %d seeking to zero\n", addr_of(x), collfile_name_of(x), -1);
    return -1;
  }
  xpcoll_header h{};
  zub_err err = xpcoll_readheader(x, &h);
  if (err) {
    if (g_debug) cpost("xpcoll %lx (%s) error %d getting header\n", addr_of(x), collfile_name_of(x), int(err));
    return err;
  }
  if (g_debug)
    cpost("xpcoll %lx (%s) reading directory: starts at offset %ld\n", addr_of(x), collfile_name_of(x),
          long(h.diroffset));
  int64_t eof = 0;
  // An offset equal to the file's length is refused as well, since no chunk can start there. The
  // comparison is in 64 bits because the offset may use the full unsigned 32-bit range.
  if (sysfile_geteof_64(x->file, &eof) || int64_t(h.diroffset) >= eof ||
      sysfile_setpos_64(x->file, SYSFILE_FROMSTART, h.diroffset)) {
    if (g_debug)
      cpost("xpcoll %lx (%s) error %d seeking to %ld\n", addr_of(x), collfile_name_of(x), -1,
            long(h.diroffset));
    return -1;
  }
  xpcoll_chunk* dlst = nullptr;
  err = xpcoll_getchunk(x, nullptr, &dlst);
  if (err) {
    if (g_debug)
      cpost("xpcoll %lx (%s) error %d getting directory chunk\n", addr_of(x), collfile_name_of(x), int(err));
    return err;
  }
  if (dlst->tag != TAG_DLST) {
    if (g_debug) cpost("the first chunk is %s, not dlst, bailing\n", xpcoll_debugtypestring(dlst->tag));
    xpcoll_freechunk(dlst);
    return -1;
  }
  // From here on failures leave the loop by break instead of returning, so the list's read-only
  // state is restored and the directory freed below. Entries read before a failure stay in the
  // list, so a nonzero result does not mean an empty list.
  err = 0;
  // Filled here alone before anyone can see the collective: no need for the list's mutex.
  const int32_t readonly = x->entries->readonly;
  linklist_readonly(x->entries, 1);
  for (;;) {
    xpcoll_chunk record;
    xpcoll_chunk* c = &record;
    zub_err r = zub::xpcoll_subchunk(dlst, c);
    if (r == -1) break;
    if (r) {
      err = r;
      break;
    }
    if (g_debug) cpost("--- chunk type %s:\n", xpcoll_debugtypestring(c->tag));
    // Chunks with other tags inside the directory are passed over without an error.
    if (c->tag == TAG_DIRE) {
      xpcentry* e = zub::xpcentry_new(x);
      if (!e) {
        err = -1;
        break;
      }
      r = read_dire(c, e);
      if (g_debug) cpost("-------\n");
      // An entry whose data lies outside the file is refused; the others stay usable.
      if (!r && int64_t(e->offset) + int64_t(e->size) > eof) {
        // Offset and size are added in 64 bits, so two large values cannot wrap to a small sum. In
        // a file of 150 bytes, offset 100 with size 50 is accepted and with size 51 refused.
        error("%s: entry %s lies outside the file", collfile_name_of(x), e->name ? e->name->name : "");
        object_free(e);
      } else {
        linklist_append(x->entries, e);
      }
      if (r) {
        err = r;
        break;
      }
    }
  }
  linklist_readonly(x->entries, readonly);
  // The entries keep numbers and symbols, not pointers into this block, so it can go now.
  xpcoll_freechunk(dlst);
  if (g_debug) cpost("---- end of directory for %lx (%s)\n", addr_of(x), collfile_name_of(x));
  return err;
}

const char* xpcoll_debugtypestring(uint32_t code) {
  // The next call on the same thread overwrites the text, so two results cannot be used in one
  // print call.
  thread_local char buf[8];
  if (!code) return "<zero>";
  // The highest byte comes first, as in the file: 0x74797065 gives "type". Zero bytes become
  // spaces below, since they would otherwise end the string early.
  buf[0] = char(code >> 24);
  buf[1] = char(code >> 16);
  buf[2] = char(code >> 8);
  buf[3] = char(code);
  buf[4] = 0;
  for (int i = 0; i < 4; ++i)
    if (buf[i] == 0) buf[i] = ' ';
  return buf;
}

void xpcoll_setdebug(long on) { g_debug = on != 0; }
