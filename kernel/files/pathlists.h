// Path lists: the search, start-up, help, default and support lists of folders. Each is a
// singly linked list of records whose head is a global; the first four heads are published as
// the things of "__pathlist_search__", "__pathlist_startup__", "__pathlist_help__" and
// "__pathlist_default__". The head of the default list is what path id 0 means. A folder is in a
// list at most once; records are appended at the tail.
//
// Folders come into a list by themselves or, in a recursive build, with every sub-folder below
// them (depth first, in name order; hidden folders, packages and folders on the skip list stay
// out). Whatever joins the search list joins the path cache too, and a top folder is told to the
// remote path synchronisation; whatever leaves it leaves the cache.
//
// The lists change on the main thread only and are read by look-ups on any thread: readers
// hold the lists' one reader-writer lock, writers hold it exclusively and free the records they
// took out after letting it go. The path cache and the collectives share this lock. A writer
// that waits goes before readers that come after it, so a steady stream of look-ups never keeps
// the main thread out; a thread that already reads (or writes) may take the read side again.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct pathobject;

struct pathlink {
  int16_t id;
  int16_t root;       // the top folder through which the entry came into the list
  int16_t mark;       // scratch flag of a rescan; 0 otherwise
  pathlink* next;
  int16_t parent;     // the folder whose sub-folder this is; 0 for a folder added by itself
  int16_t recursive;  // 1 when the entry's sub-folders belong to the list as well
};

// Which list.
enum : int32_t {
  PATHLIST_SEARCH = 0,
  PATHLIST_STARTUP = 1,
  PATHLIST_HELP = 2,
  PATHLIST_DEFAULT = 3,
  PATHLIST_SUPPORT = 4,
};

// The codes of the name-based operations.
enum : long {
  PATH_WHICH_STARTUP = 0,
  PATH_WHICH_SEARCH = 1,
  PATH_WHICH_HELP = 3,
};

// The walk callback of recursive builds: (list, the sub-folder found, root, the folder walked)
// → non-zero to descend into the sub-folder.
typedef long (*pathlink_callback)(pathlink** list, pathobject* folder, int16_t root,
                                  int16_t parent);

// The default path id: the head of the default list, 0 when it is empty.
ZUB_API int16_t path_getdefault(void);
// For a negative id only: the default list is built anew from the folder (with its sub-folders
// when `recursive`). Ids 0 and above leave it as it was.
ZUB_API void path_setdefault(int16_t id, int16_t recursive);

// Building. `list` is the address of a list's head (one of the published ones, or the support
// list's, zub::pathlist_head).
ZUB_API void path_build(pathlink** list, int16_t id, int16_t recursive);
// Appends the record (which the list then owns): 1, or 0 when the list holds the id already
// (the record stays the caller's; the list's record is given back when asked).
ZUB_API int16_t pathlink_append(pathlink** list, pathlink* record, pathlink** existing);
// Appends {the folder, root, parent, mark 0, recursive 1}: 1 when new, 0 for a duplicate.
ZUB_API long pathlink_add(pathlink** list, pathobject* folder, int16_t root, int16_t parent);
// Walks the folder's sub-folders in name order (not hidden ones, not packages, not those on the
// enabled skip list), handing each to the callback; descends where it answers non-zero.
ZUB_API void path_eachdo(int16_t folder, pathlink_callback callback, pathlink** list,
                         int16_t root);
ZUB_API void path_getsubdirectories(pathobject* folder, pathlink_callback callback,
                                    pathlink** list, int16_t root);
// path_build on the search list; a non-zero index also records the folder as search-path
// preference `index` (its absolute name, flags = recursive, label "<none>").
ZUB_API void path_addpath(int16_t id, int16_t recursive, long prefindex);
// The folder of an existing path name into the start-up (0), search (1) or help (3) list.
ZUB_API void path_addnamed(long which, const char* pathname, int16_t recursive);
// Takes the folder of a path name, or of an id, out of the search list with everything added
// with it.
ZUB_API void path_removenamed(long which, const char* pathname);
ZUB_API void path_removepath(int16_t id);
// Removes every record whose root is the id.
ZUB_API void path_removefromlist(pathlink** list, int16_t id);
// Removes the first record of the id, first its sub-folders' records when `subfolders`.
ZUB_API void path_remove(pathlink** list, int16_t id, int16_t subfolders);
// Removes every record whose parent is the id (and, with `recursive`, the records below them).
ZUB_API void path_removechildren(pathlink** list, int16_t parent, int16_t recursive);
// Appends {id, root = the search list's head, parent, mark 0, recursive 0} to the search list.
ZUB_API void path_addsearchpath(int16_t id, int16_t parent);
// The skip list of folder names that recursive builds leave out while it is enabled.
ZUB_API void path_addtoskiplist(const char* name);
ZUB_API int16_t path_checkskiplist(const char* name);
// The path cache's folder-changed callback: brings the search list and the cache up to date
// with the folder (a vanished folder leaves with its sub-folders; new sub-folders of a recursive
// folder join, vanished ones leave; the cache rereads the folder).
ZUB_API void path_pathcache_notifyfolderchanged(void* arg, int16_t id);
// The search-path preferences at start-up: the packages put their folders into the search list.
ZUB_API void path_initprefs(void);

namespace zub {

// The head of a list (the address the published symbols hold), and the list of a head (-1 when
// it is none of them).
pathlink** pathlist_head(int32_t which);
int32_t pathlist_which(pathlink** head);

// The lists' lock. Readers may nest; a writer may read; writers run on the main thread.
void pathlists_readlock();
void pathlists_readunlock();
void pathlists_writelock();
void pathlists_writeunlock();

class PathListsReading {
 public:
  PathListsReading() { pathlists_readlock(); }
  ~PathListsReading() { pathlists_readunlock(); }
  PathListsReading(const PathListsReading&) = delete;
  PathListsReading& operator=(const PathListsReading&) = delete;
};

class PathListsWriting {
 public:
  PathListsWriting() { pathlists_writelock(); }
  ~PathListsWriting() { pathlists_writeunlock(); }
  PathListsWriting(const PathListsWriting&) = delete;
  PathListsWriting& operator=(const PathListsWriting&) = delete;
};

// Appends the folder (with its sub-folders when `recursive`) to the list: a recursive build of
// a volume root is refused with the error "cannot build search path from root directory".
// A folder already in the list is not added again. Answers the number of records added.
int32_t path_build(int32_t which, int16_t id, int16_t recursive);
// Takes every record out of the list and frees them.
void pathlist_clear(int32_t which);
// The ids of the list in order (a snapshot taken under the lock).
int32_t pathlist_ids(int32_t which, int16_t* ids, int32_t most);
// Whether the list holds the id, and a copy of its record.
bool pathlist_find(int32_t which, int16_t id, pathlink* copy);
// Enables (or disables and empties) the skip list.
void path_skiplist_enable(bool on);

}  // namespace zub
