// The path cache: an index of folders and their files, so that a look-up by name costs a hash
// look-up and a file-information read instead of a directory search per folder. Every file is
// indexed by its lower-case name and by its lower-case base name (the name without a known type
// suffix). One cache covers the search list (made at start-up by path_buildcache and asked by
// locatefile_extended after the default list); projects make caches of their own.
//
// Each cached folder is watched: when it changes, the cache's folder-changed callback runs on
// the main thread (for the search path's cache, the search list is brought up to date and the
// folder read again).
//
// Order: when several files share a name, the one in the folder added first wins (a folder read
// again keeps its place), and a base-name look-up walks files in that order, then in name order
// inside a folder.
//
// Caches change on the main thread and are read on any thread under the path lists' lock
// (kernel/files/pathlists.h). A look-up that meets a file that is gone does not change the cache
// itself: it queues the entry's removal for the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct pathcache_fast;
struct folder_entry;
struct linklist;

enum : uint32_t {
  FILE_ENTRY_DUPLICATE = 1,  // another file of the same name is cached after this one
  FILE_ENTRY_WARNED = 2,     // the duplicate warning was posted
  FILE_ENTRY_LOOSE = 4,      // added without a folder entry
};

struct file_entry {
  std::atomic<uint32_t> type;  // given when added, else from the name; refreshed at look-ups
  symbol* name;                // the name as on disk (composed form)
  symbol* key;                 // the name in lower case
  uint32_t baselen;  // the base name: the key's first baselen bytes (no recognised suffix)
  int16_t path;                // the folder
  std::atomic<int16_t> stale;  // 1 once a look-up found the file gone
  std::atomic<uint32_t> flags;
  std::atomic<int64_t> moddate;  // seconds since 1 January 1904
  std::atomic<int64_t> size;
  folder_entry* folder;  // the owner, or null
  pathcache_fast* cache;
  // Where the file stands: its folder's place among the cache's folders, then its place in the
  // folder's name order.
  uint64_t order;
  const char* leaf;  // the name's bytes on disk
  const char* dir;   // the folder's system path
  bool typed;        // the type was given when added
};

// Building at start-up (when the path cache is enabled; the program object's "enablepathcache"
// changes nothing and "getenablepathcache" answers the flag).
ZUB_API void path_buildcache(void);
ZUB_API int16_t path_getenablepathcache(void);

ZUB_API pathcache_fast* pathcache_fast_new(void);
ZUB_API void pathcache_fast_setfolderchangedcallback(pathcache_fast* x,
                                                     void (*fn)(void* arg, int16_t path),
                                                     void* arg);
// 0, or -1 when the folder cannot be read.
ZUB_API int16_t pathcache_fast_addfolder(pathcache_fast* x, int16_t path);
ZUB_API void pathcache_fast_removefolder(pathcache_fast* x, int16_t path);
ZUB_API int16_t pathcache_fast_containsfolder(pathcache_fast* x, int16_t path);
// One file without a folder entry: 0, or -1 for names beginning with "." and files that cannot
// be read.
ZUB_API int16_t pathcache_fast_addfile(pathcache_fast* x, const char* name, int16_t path,
                                       uint32_t type);
ZUB_API void pathcache_fast_removefile(pathcache_fast* x, const char* name);
ZUB_API void pathcache_fast_removefileinfolder(pathcache_fast* x, const char* name, int16_t path);
// 0 found (the name buffer then holds the name as on disk), -1 not.
ZUB_API int16_t pathcache_fast_locatefile(pathcache_fast* x, char* name, int16_t* path,
                                          uint32_t* type, const uint32_t* types, int16_t count);
// The same with the entry given back; it stays valid until the cache next changes on the main
// thread.
ZUB_API int16_t pathcache_fast_locate_entry(pathcache_fast* x, char* name, int16_t* path,
                                            uint32_t* type, const uint32_t* types, int16_t count,
                                            file_entry** entry);
// The program object's "dumppathcache".
ZUB_API void path_dumppathcache(void);
ZUB_API void pathcache_fast_dump(pathcache_fast* x);
// The cache's message "getpaths": a new list of the cached folders' ids as plain numbers.
ZUB_API linklist* pathcache_fast_getpaths(pathcache_fast* x);

namespace zub {

// One folder read for the cache: every entry with its type (from its name, with the registry
// looking inside files of ambiguous suffix), dates and size, in name order.
struct FolderListing {
  struct Item {
    symbol* name;      // composed
    const char* leaf;  // the bytes on disk (interned)
    uint32_t type;
    int64_t modified;  // seconds since 1904
    int64_t size;
  };
  std::vector<Item> items;
};
bool folder_listing(int16_t path, FolderListing* out);

// The search path's cache (null before path_buildcache; read it under the lists' read lock on
// threads other than the main thread), and the search list's changes told to it. A changed folder is read again from the listing when one is given.
pathcache_fast* pathcache_global();
// The start-up step's form of path_buildcache: the cache is made the first time a file is
// looked up in it (pathcache_ready), and at the latest from the main-thread queue, once
// start-up and the documents it opens are done: listing and watching the search folders takes
// time that nothing before needs to wait for.
void path_buildcache_when_needed();
// pathcache_global, after making the cache the start-up step asked for, when it is not made yet.
// Called with no lock of the path lists held.
pathcache_fast* pathcache_ready();
void pathcache_searchfolder_added(int16_t path);
void pathcache_searchfolder_removed(int16_t path);
void pathcache_searchfolder_changed(int16_t path, const FolderListing* listing);
// Reads a folder of the cache again, keeping its place among the cache's folders.
int16_t pathcache_fast_refreshfolder(pathcache_fast* x, int16_t path, const FolderListing* listing);
// Frees the search path's cache (tests; quit).
void pathcache_free_global();
// Runs the removals and folder changes queued for the main thread now (tests).
void pathcache_run_queued(pathcache_fast* x);
// The counts of a cache: folders, files, base names.
void pathcache_counts(pathcache_fast* x, long* folders, long* files, long* bases);
// The MD5 signature of a cached folder ("" when it is not cached).
std::string pathcache_folder_signature(pathcache_fast* x, int16_t path);

}  // namespace zub
