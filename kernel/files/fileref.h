// File references and folder listing. A file reference is the record through which file
// operations see one file or folder: the platform reference to the item plus what is cached
// about it (folder and package marks, parent path id, name, type, dates, size). A folder is
// listed at once: every entry is read, sorted by name without regard to case, and handed out one
// by one. Regular files are known from the folder's own record of their kind; their identity,
// dates and size are read when first asked for.
//
// Names given back are in composed form (NFC); the platform reference keeps the bytes on disk.
// File dates are seconds since 1 January 1904 (Unix seconds plus FILE_DATE_OFFSET), 64-bit.
// Symbolic links are the aliases of this platform.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/api.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/types.h"
#include "platform/folderref.h"

struct fileref {
  int32_t flags;   // FILEREF_*
  int16_t parent;  // the folder that holds the item; 0 until known
  zub::platform::ItemRef ref;
  symbol* name;
  uint32_t type;     // 'fold' for a folder; files have no platform type (0 until looked up)
  uint32_t creator;  // always 0: there are no creator codes here
  int32_t package;   // non-zero once a folder is known to be a package
  int64_t created;
  int64_t modified;
  int64_t accessed;
  int64_t size;
};

enum : int32_t {
  FILEREF_FOLDER = 1,
  FILEREF_PACKAGE = 2,
  FILEREF_TYPED = 4,         // the type has been looked up
  FILEREF_PACKAGE_TOLD = 8,  // the package test has been made
};

// Listing flags.
enum : int32_t {
  FOLDERLIST_PACKAGES_AS_FOLDERS = 1,  // packages are not marked: they count as folders
  FOLDERLIST_NO_ALIASES = 4,           // symbolic links are listed as themselves
};

// Flags of path_foldernextfile.
enum : int16_t {
  FOLDERNEXT_PACKAGE_AS_FOLDER = 1,  // a package is reported with the type 'fold'
  FOLDERNEXT_SNIFF = 2,              // the registry may look inside files of ambiguous suffix
};

// Seconds from 1 January 1904 to 1 January 1970.
constexpr int64_t FILE_DATE_OFFSET = 2082844800;

struct folderstate;

ZUB_API int16_t pathobject_getfileref_name_doit(const pathobject* folder, fileref* out,
                                                const char* name, int16_t resolve);
ZUB_API int16_t fileref_fromfsref_catinfo_doit(fileref* out, const zub::platform::ItemRef* ref,
                                               const zub::platform::ItemInfo* catinfo,
                                               symbol* name, const pathobject* parent,
                                               int16_t resolve);
ZUB_API int16_t fileref_fromstring(fileref* out, const char* pathname);
ZUB_API int16_t pathobject_parse(const char* pathname, pathobject* out, char* filename,
                                 int32_t flags);
ZUB_API int16_t fileref_getparentpath(fileref* ref);
ZUB_API uint32_t fileref_getfiletype(fileref* ref, int16_t sniff);
ZUB_API int16_t fileref_getdatesandsize(fileref* ref, int64_t* modified, int64_t* accessed,
                                        int64_t* created, int64_t* size);
ZUB_API int16_t pathname_fromfsref(int16_t* id, char* name, const zub::platform::ItemRef* ref);
ZUB_API int16_t pathobject_tostring(const pathobject* object, char* text);
ZUB_API int16_t pathobject_getname(const pathobject* object, char* name);
ZUB_API int16_t FSRefMakePathFormC(const zub::platform::ItemRef* ref, char* text, long size);

ZUB_API int16_t fileref_frompath(fileref* out, int16_t folder, const char* name);
ZUB_API int16_t fileref_getparent(fileref* ref, pathobject* out);
ZUB_API int16_t fileref_resolvealias(fileref* ref, int16_t chains, int16_t* isfolder,
                                     int16_t* wasalias);
ZUB_API int16_t fileref_ispackage(fileref* ref);
ZUB_API int16_t fileref_getname(fileref* ref, symbol** name);

// Listing.
ZUB_API folderstate* path_openfolder_flags(int16_t id, int32_t flags);
ZUB_API int16_t path_foldernextfile_imp(folderstate* state, fileref* out, int32_t flags);
ZUB_API int16_t folderstate_getfileref_first(folderstate* state, fileref* out, int32_t flags);
ZUB_API int16_t folderstate_getfileref_next(folderstate* state, fileref* out, int32_t flags);
ZUB_API int32_t folderfiles_cmpfn(const fileref* a, const fileref* b);
ZUB_API void* path_openfolder(int16_t id);
// 1 and the next entry's type and name (`name` holds MAX_FILENAME_CHARS bytes), 0 at the end.
ZUB_API int16_t path_foldernextfile(void* state, uint32_t* type, char* name, int16_t flags);
ZUB_API void path_closefolder(void* state);

namespace zub {

// The item `name` of the folder of the path id (0: the default folder; an empty or null name:
// the folder itself): false for positive or unknown ids and missing items.
bool item_in_folder(int16_t path, const char* name, bool follow, platform::ItemRef* out);
// The text in composed form (NFC).
std::string composed(const char* text);
// The entries still waiting in a listing, and the counts of a listing (tests).
int32_t folderstate_pending(const folderstate* state);
// The entry path_foldernextfile gave last (its dates and size), or null.
const fileref* folderstate_current(folderstate* state);
int32_t folderstate_folders(const folderstate* state);
// path_foldernextfile(state, &type, name, 0) for a caller that only asks whether the entry is a
// folder (type FOLDER_TYPE): 1, the same entries in the same order, and *folder; 0 at the end.
// Files are not typed when no format can give them the folder type.
int16_t path_foldernextname(void* state, char* name, bool* folder);

}  // namespace zub
