// Operations on files named by a file name and a path id: open and create files, read their
// information, copy, move, rename and delete files, create, copy, merge and delete folders,
// read and set dates and sizes, test existence, and find the home and Desktop folders.
//
// There are no type, creator or resource forks on Linux: new files get no type, the fork calls
// answer -1, and a file's type is what the file-type registry reads from its name and bytes.
// Symbolic links are the aliases: a name that is one stands for its target, except where an
// operation says otherwise. Dates are seconds since 1 January 1904, 64-bit inside.
//
// Results are 0 or -1 unless stated. The opening and creating calls answer the file-system code
// (SYSFILE_ERR_*, -1 for a folder or name that is refused) and leave it in g_zub_file_error.
// A name inside a folder is one plain name: no separator, not "." or "..".
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "platform/folderref.h"

struct sysfile_handle;
struct pathobject;

// File information.
struct t_fileinfo {
  uint32_t type;
  uint32_t creator;  // always 0
  uint32_t unused;
  uint32_t flags;  // FILEINFO_*
};

enum : uint32_t {
  FILEINFO_ALIAS = 1,
  FILEINFO_FOLDER = 2,
  FILEINFO_PACKAGE = 4,
};

// Permissions.
enum : int16_t {
  PATH_READ_PERM = 1,
  PATH_WRITE_PERM = 2,
  PATH_RW_PERM = 3,
};

ZUB_API int16_t path_opensysfile(const char* name, int16_t path, sysfile_handle** fh, int16_t perm);
ZUB_API int16_t path_createsysfile(const char* name, int16_t path, uint32_t type,
                                   sysfile_handle** fh);
// Resource forks: there are none.
ZUB_API int16_t path_openresfile(const char* name, int16_t path, int16_t* ref, int16_t perm);
ZUB_API int16_t path_openressysfile(const char* name, int16_t path, sysfile_handle** fh,
                                    int16_t perm);
ZUB_API int16_t path_createressysfile(const char* name, int16_t path, uint32_t type,
                                      sysfile_handle** fh);
// The name and folder of the file behind an open handle (`name` holds MAX_FILENAME_CHARS).
ZUB_API int16_t path_infoforopensysfile(sysfile_handle* fh, char* name, int16_t* path);
// Remembers the file a new file replaces: the next file created takes its dates. (null, 0)
// clears it.
ZUB_API int16_t path_setexistingfile(const char* name, int16_t path);
ZUB_API int16_t path_setfileinfo(const char* name, int16_t path, const t_fileinfo* info);
ZUB_API int16_t path_getzubfiletype(const char* name, int16_t path, uint32_t* type);
ZUB_API int16_t path_namesfolder(int16_t path, const char* name, int16_t notpackage);
// With path id 0 the name is a whole path name.
ZUB_API int16_t path_exists(int16_t path, const char* name);
ZUB_API int16_t path_tofsref(int16_t path, const char* name, zub::platform::ItemRef* ref);
ZUB_API int16_t path_copyfile(int16_t srcpath, const char* srcname, int16_t dstpath,
                              const char* dstname);
ZUB_API int16_t path_movefile(int16_t srcpath, const char* srcname, int16_t dstpath,
                              const char* dstname);
ZUB_API int16_t path_renamefile(const char* name, int16_t path, const char* newname);
// Deletes a file or an empty folder; a symbolic link is deleted itself, never its target.
ZUB_API int16_t path_deletefile(const char* name, int16_t path);
// Replaces the destination's contents by the source's (both in the folder): 0 or an error code.
ZUB_API int16_t path_overwritefile(const char* srcname, int16_t path, const char* dstname,
                                   uint32_t type);
ZUB_API int16_t path_createfolder(int16_t parent, const char* name, int16_t* id);
ZUB_API int16_t path_createnewfolder(int16_t parent, const char* name, int16_t* id);
ZUB_API int16_t path_copyfolder(int16_t src, int16_t dstparent, const char* name,
                                int16_t recursive, int16_t* id);
ZUB_API int16_t path_mergefolder(int16_t src, int16_t dstparent, const char* name,
                                 int16_t recursive, int16_t* id);
// Deletes the folder (or its sub-folder of that name) and everything in it, never following a
// symbolic link out of it: 0 or -1.
ZUB_API int16_t path_deletefolder(int16_t path, const char* name);
ZUB_API int16_t path_getfiledatesandsize(const char* name, int16_t path, int64_t* created,
                                         int64_t* modified, int64_t* accessed, int64_t* size);
ZUB_API int16_t path_getfilemoddate(const char* name, int16_t path, uint32_t* date);
ZUB_API int16_t path_setfilemoddate(const char* name, int16_t path, uint32_t date);
ZUB_API int16_t path_getfilecreationdate(const char* name, int16_t path, uint32_t* date);
ZUB_API int16_t path_getfilesize(const char* name, int16_t path, uint32_t* size);
ZUB_API int16_t path_getmoddate(int16_t path, uint32_t* date);
ZUB_API int16_t path_userfolder(void);
ZUB_API int16_t path_desktopfolder(void);

// The file information of a name in a folder (with a type list and the sniff flag of the
// type look-up): 0 or an errno value.
ZUB_API int16_t pathobject_getfileinfo(const pathobject* folder, const char* name,
                                       t_fileinfo* info, const uint32_t* types, int16_t count,
                                       int16_t sniff);
