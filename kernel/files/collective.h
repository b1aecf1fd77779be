// Open collectives: each is a small read-only volume whose number (10 and up, never reused in a
// run) is the positive path id of the files stored in it. This module keeps the list of open
// collectives, finds stored files by name, opens a stored file as a read-only file handle (a
// window on the collective's file, or on its memory image), loads the documents a collective
// carries when it is opened, copies the entries that must exist as real files into temporary
// folders, and releases a collective when the last holder gives it back (one held in memory a
// minute later). The byte format is kernel/files/collfile.h.
//
// Names are found through their lower-case search names in one index that keeps the opening
// order of the collectives; look-ups from other threads read it under the path lists' lock, and
// the main thread changes it under that lock. There are no resource forks on Linux: collectives
// of the old resource form and resource entries cannot be opened, and say so.
//
// Temporary folders: "zbt" inside the program's temporary folder, and in it one folder per open
// collective ("<name>_coll_<unique>"), made when the collective first copies an entry out and
// deleted with the collective. Entry names that are copied out must be one plain file name.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/files/collfile.h"
#include "kernel/runtime/types.h"

struct sysfile_handle;

// The event context kind under which a patcher from a collective builds its boxes; its object
// is the patcher, whose "vol" attribute names the collective.
constexpr int32_t EVENTCONTEXT_CLASS_COLLECTIVELOAD = 10;
// The first volume number, and the last one handed out (32767 stays the memory-image folder).
constexpr int16_t XPCOLL_FIRST_VOLUME = 10;
constexpr int16_t XPCOLL_LAST_VOLUME = 32766;
// How long an in-memory collective outlives its last holder, in milliseconds.
constexpr int32_t XPCOLL_RELEASE_DELAY = 60000;

// Start-up (volume counter, list, sniffer pattern, the "zbt" folder) and quit.
ZUB_API void xpcoll_init(void);
ZUB_API void xpcoll_close(void);

// Opening.
ZUB_API xpcoll* xpcoll_open(const char* name, int16_t path, uint32_t type, long load, long argc,
                            atom* argv);
ZUB_API xpcoll* xpcoll_opensysfile(const char* name, uint32_t type, sysfile_handle* fh, long load,
                                   long argc, atom* argv);
ZUB_API xpcoll* xpcoll_fromnameddata(char** h, long count, const char* name);
ZUB_API xpcoll* xpcoll_new(symbol* name, int16_t folder, sysfile_handle* fh, int16_t volume);
ZUB_API xpcoll* xpcoll_newfile(const char* name, int16_t folder, int16_t perm);
ZUB_API xpcoll* xpcoll_newresfile(const char* name, int16_t folder);
ZUB_API zub_err xpcoll_addentry(xpcoll* x, const char* name, uint32_t type, sysfile_handle* fh,
                                uint32_t offset);
ZUB_API void xpcoll_load(xpcoll* x, long argc, atom* argv);
ZUB_API void xpcoll_copyassets(xpcoll* x);
// The function is called as fn(client, collective, loaded object or null) for every entry that
// loads, instead of the default handling.
ZUB_API void xpcoll_setclientcallback(xpcoll* x, object* client, method fn);

// Look-up.
ZUB_API xpcoll* xpcoll_fromvolid(int16_t vol);
ZUB_API int16_t xpcoll_getvol(xpcoll* x);
ZUB_API xpcoll* xpcoll_fromname(symbol* name);
// A null or empty name finds the main document.
ZUB_API xpcentry* xpcoll_getnamedentry(xpcoll* x, symbol* name);
ZUB_API xpcentry* xpcoll_gettypenamedentry(xpcoll* x, symbol* name, uint32_t type);
ZUB_API void xpcoll_getmatchingentries(xpcoll* x, symbol* pattern, xpcentry*** out, long* count);
ZUB_API int16_t xpcoll_filesearch(const char* name, int16_t vol, int16_t* outvol,
                                  uint32_t* outtype, const uint32_t* types, int16_t count,
                                  int16_t* lowpriority);
ZUB_API int16_t xpcoll_gettype(const char* name, int16_t vol, const uint32_t* types, int16_t count,
                               uint32_t* outtype);
ZUB_API xpcoll* xpcoll_resfile(int16_t ref);
ZUB_API long xpcoll_sourcetype(const char* name, int16_t vol);
ZUB_API int16_t xpcoll_gettemppath_forinstance(xpcoll* x);

// Entries.
ZUB_API int16_t xpcoll_openfile(const char* name, int16_t vol, sysfile_handle** fh, int16_t perm);
ZUB_API zub_err xpcoll_openentry(xpcoll* x, xpcentry* e, sysfile_handle** fh);
ZUB_API long xpcoll_renameentry(xpcoll* x, symbol* name, symbol* newname);
ZUB_API long xpcoll_getentryflags(xpcoll* x, symbol* name);
ZUB_API long xpcoll_setentryflags(xpcoll* x, symbol* name, long flags);
ZUB_API zub_err xpcoll_extracttotempfolder(xpcoll* x, xpcentry* e);

// Release.
ZUB_API void xpcoll_reference(xpcoll* x);
ZUB_API void xpcoll_dereference(xpcoll* x);
ZUB_API void xpcoll_free(xpcoll* x);

// The collective-first look-up of a patcher being built from a collective: 0 when found (name,
// volume and type filled in), 1 otherwise.
ZUB_API int16_t event_locatefile_collectiveload(char* name, int16_t* outvol, uint32_t* outtype,
                                                const uint32_t* types, int16_t count);

namespace zub {

// Closes the collective's file (a memory image goes with it) and frees its release clock.
void xpcoll_closefile(xpcoll* x);
// The shared "zbt" folder's path id (0 when it could not be made).
int16_t xpcoll_tempfolder();
// The collective's own folder inside it, made when first asked (0 when it cannot be made): what
// is copied out of one collective never meets what another copies out.
int16_t xpcoll_owntempfolder(xpcoll* x);
// The number of open collectives, and the next volume number to hand out (tests).
int32_t xpcoll_count();
void xpcoll_setnextvolume(int32_t volume);
// The file behind a volume: 0, its folder and file name (MAX_FILENAME_CHARS); -1 when no open
// collective has it. A collective held in memory answers its folder 32767 and its name.
int16_t xpcoll_pathname(int16_t vol, int16_t* outpath, char* outname);
// The own temporary folder of the collective named by a patcher's "vol" attribute, 0 when none.
int16_t xpcoll_temppath_forpatcher(object* patcher);
// Loads one entry through the document loader, then hands the result to the client or to the
// loaded object's "frontcoll".
void xpcoll_loadentry(xpcoll* x, xpcentry* e);

}  // namespace zub
