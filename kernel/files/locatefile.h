// Finding a file by name. A name ('synth.zubpat', or 'synth' with a type list that supplies the
// suffix) is looked for in this order: the collective of the patcher being loaded, the project of
// the event being handled, a name that is a path of its own, the open collectives (by name, then
// with type suffixes added), the default list, the path cache, the whole search list when slow
// searching is on, and in collective-only mode the support list. An entry of low priority in a
// collective is taken only when nothing else has the name.
//
// Name buffers hold MAX_PATH_CHARS bytes. On success the buffer holds the file name as found (the
// last component of a path name, or the name with the suffix that was added); on failure it holds
// the name as given. The look-up works on its own copy (composed to NFC), so a caller's buffer is
// only ever written with a found file name.
//
// Look-ups run on any thread (the main thread and the scheduler's): they read the lists and the
// path cache under the lists' read lock.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/files/fileops.h"
#include "kernel/runtime/types.h"

struct pathlink;

// Flags of locatefile_extended_flags.
enum : int32_t {
  LOCATEFILE_NO_COLLECTIVES = 1,
  LOCATEFILE_COLLECTIVES_ONLY = 2,  // collectives and the support list; no project
  LOCATEFILE_NO_DEFAULT = 8,
};

// 0 found, non-zero not.
ZUB_API int16_t locatefile_extended(char* name, int16_t* outvol, uint32_t* outtype,
                                    const uint32_t* types, int16_t count);
ZUB_API int16_t locatefile_extended_flags(char* name, int16_t* outvol, uint32_t* outtype,
                                          const uint32_t* types, int16_t count, int32_t flags);
ZUB_API int16_t locatefile_extended_flags_internal(char* name, int16_t* outvol,
                                                   uint32_t* outtype, const uint32_t* types,
                                                   int16_t count, int32_t flags);
// Older forms: patchers ('zubb' or 'TEXT', `binary` tells which), one type, a given list, the
// default and search lists alone.
ZUB_API int16_t locatefile(char* name, int16_t* outvol, int16_t* binary);
ZUB_API int16_t locatefiletype(char* name, int16_t* outvol, uint32_t type, uint32_t creator);
ZUB_API int16_t locatefile_pathlist(pathlink** list, char* name, int16_t* outvol,
                                    uint32_t* outtype, const uint32_t* types, int16_t count);
ZUB_API int16_t locatefilelist(char* name, int16_t* outvol, uint32_t* outtype,
                               const uint32_t* types, int16_t count);

// The folders of a list in order: 0 and where the file is (the alias target's folder when an
// alias was followed), 1 not found.
ZUB_API int16_t path_searchfilelist(pathlink* list, char* name, int16_t* outvol,
                                    uint32_t* outtype, const uint32_t* types, uint32_t creator,
                                    int16_t count, int16_t follow);
// The name in one folder: 0, or -1.
ZUB_API int16_t path_findfile(char* name, int16_t folder, int16_t* target, uint32_t* outtype,
                              const uint32_t* types, uint32_t creator, int16_t count,
                              int16_t follow);
// A name that is an existing path name of its own: 0, or -1 (also for a name without
// separators).
ZUB_API int16_t path_searchpathname(char* name, int16_t* outvol, uint32_t* outtype,
                                    const uint32_t* types, uint32_t creator, int16_t count);
// The item of a name in a folder (folder 0: a whole path name), an alias resolved: a folder
// gives its own id and an empty name; anything else its folder's id and its own name, written
// back into `name`. 0 or -1.
ZUB_API int16_t path_resolvefile(char* name, int16_t folder, int16_t* outvol);
ZUB_API int16_t path_resolvefile_pack(char* name, int16_t folder, int16_t* outvol,
                                      int16_t packagesasfiles);
// File information of a name in a folder, or of an entry of a collective's volume.
ZUB_API int16_t path_extendedfileinfo(const char* name, int16_t path, t_fileinfo* info,
                                      const uint32_t* types, int16_t count, int16_t flags);
ZUB_API int16_t path_fileinfo(const char* name, int16_t path, t_fileinfo* info);
ZUB_API int16_t path_fileisresource(const char* name, int16_t path);
// The search path of the event being handled: the temporary folder of the collective a patcher
// is being loaded from, or the project's folders. The count, and a new array of ids the caller
// frees with sysmem_freeptr; 0 and null when neither.
ZUB_API long path_getsearchpath_forcontext(long* count, int16_t** ids);
// The name with each suffix of the listed types added in turn, in the open collectives or in a
// list: 0 found (the name keeps the suffix), -1 not.
ZUB_API int16_t path_xpcollextendedsearch(char* name, int16_t* outvol, uint32_t* outtype,
                                          const uint32_t* types, int16_t count,
                                          int16_t* lowpriority);
ZUB_API int16_t path_pathlistextendedsearch(pathlink* list, char* name, int16_t* outvol,
                                            uint32_t* outtype, const uint32_t* types,
                                            int16_t count, int16_t follow);

// The program object's switches: "setoption searchformissingfiles" (0: collectives only) and
// "useslowbutcompletesearching".
ZUB_API void path_setsearchformissingfiles(long on);
ZUB_API void path_useslowbutcompletesearching(long on);

namespace zub {
bool path_collectiveonly();
bool path_slowsearch();
}  // namespace zub
