// Path lists: the search, start-up, help, default and support lists of folders. Each is a
// singly linked list of records whose head is a global; the first four heads are published as
// the things of "__pathlist_search__", "__pathlist_startup__", "__pathlist_help__" and
// "__pathlist_default__". The head of the default list is what path id 0 means.
//
// The lists change on the main thread only and are read by look-ups on any thread: readers
// hold the lists' one reader-writer lock, writers hold it exclusively and free the records they
// took out after letting it go. The path cache and the collectives share this lock.
#pragma once

#include <cstdint>

#include "kernel/api.h"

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

// The default path id: the head of the default list, 0 when it is empty.
ZUB_API int16_t path_getdefault(void);
// For a negative id only: the default list is built anew from the folder (with its sub-folders
// when `recursive`). Ids 0 and above leave it as it was.
ZUB_API void path_setdefault(int16_t id, int16_t recursive);

namespace zub {

// The head of a list (the address the published symbols hold).
pathlink** pathlist_head(int32_t which);

// The lists' lock. Readers may nest; writers run on the main thread.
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

// Appends the folder (with its sub-folders when `recursive`) to the list: a recursive build of
// a volume root is refused with the error "cannot build search path from root directory".
// A folder already in the list is not added again. Answers the number of records added.
int32_t path_build(int32_t which, int16_t id, int16_t recursive);
// Takes every record out of the list and frees them.
void pathlist_clear(int32_t which);
// The ids of the list in order (a snapshot taken under the lock).
int32_t pathlist_ids(int32_t which, int16_t* ids, int32_t most);

}  // namespace zub
