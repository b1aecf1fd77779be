#include "kernel/files/pathlists.h"

#include <pthread.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "kernel/files/fileref.h"
#include "kernel/files/filehooks.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathcache.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/files/searchprefs.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "platform/folderref.h"

namespace {

constexpr int32_t kLists = 5;
pathlink* s_lists[kLists] = {};

// Folder levels a walk descends at most (links that lead back up are caught before this).
constexpr int kPathlistsDeepest = 256;

// The lists' lock: a waiting writer goes before readers that come after it. glibc's default
// lets readers in while a writer waits, which starves the main thread under steady look-ups.
// Writer preference alone would deadlock a thread that reads again while a writer waits, so
// each thread counts its own holds and takes the lock only for the outermost one.
pthread_rwlock_t* lists_lock() {
  static pthread_rwlock_t* lock = [] {
    auto* made = new pthread_rwlock_t;
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(made, &attr);
    pthread_rwlockattr_destroy(&attr);
    return made;
  }();
  return lock;
}

thread_local int t_reading = 0;
thread_local int t_writing = 0;

// The skip list of recursive builds (main thread only).
struct SkipList {
  bool enabled = false;
  std::unordered_set<std::string> names;
};
SkipList& skiplist() {
  static SkipList* s = new SkipList;
  return *s;
}

pathlink* new_link(int16_t id, int16_t root, int16_t parent, int16_t recursive) {
  auto* link = static_cast<pathlink*>(sysmem_newptrclear(sizeof(pathlink)));
  if (!link) return nullptr;
  link->id = id;
  link->root = root;
  link->parent = parent;
  link->recursive = recursive;
  return link;
}

void pathlists_free_chain(pathlink* link) {
  while (link) {
    pathlink* next = link->next;
    sysmem_freeptr(link);
    link = next;
  }
}

symbol* sym_addpath() {
  static symbol* s = gensym("notifypathadded");
  return s;
}
symbol* sym_removepath() {
  static symbol* s = gensym("notifypathwillberemoved");
  return s;
}

// Tells the remote path synchronisation of a top folder of the search list.
void tell_remote(symbol* selector, int16_t id, int16_t recursive) {
  object* sync = zub::hook_remote_pathsync();
  if (!sync || !zub::object_valid(sync)) return;
  if (selector == sym_addpath())
    object_method(sync, selector, reinterpret_cast<void*>(intptr_t(id)),
                  reinterpret_cast<void*>(intptr_t(recursive)));
  else
    object_method(sync, selector, reinterpret_cast<void*>(intptr_t(id)));
}

// Takes the records that pass the test out of the list (under the write lock) and gives them
// back as a chain, in list order.
template <class Test>
pathlink* unlink_if(pathlink** head, Test test) {
  pathlink* taken = nullptr;
  pathlink** tail = &taken;
  zub::PathListsWriting w;
  for (pathlink** at = head; *at;) {
    if (test(**at)) {
      pathlink* out = *at;
      *at = out->next;
      out->next = nullptr;
      *tail = out;
      tail = &out->next;
    } else {
      at = &(*at)->next;
    }
  }
  return taken;
}

// Frees the records taken out of a list; those of the search list leave the path cache.
void pathlists_release(int32_t which, pathlink* taken) {
  if (which == PATHLIST_SEARCH)
    for (pathlink* l = taken; l; l = l->next) zub::pathcache_searchfolder_removed(l->id);
  pathlists_free_chain(taken);
}

// Whether a folder entry is a candidate of a walk: a folder (packages are not), not hidden, not
// on the enabled skip list.
bool candidate(uint32_t type, const char* name) {
  if (type != FOLDER_TYPE || name[0] == '.') return false;
  return !path_checkskiplist(name);
}

void walk(int16_t folder, pathlink_callback callback, pathlink** list, int16_t root, int depth) {
  if (depth > kPathlistsDeepest) return;
  void* state = path_openfolder(folder);
  if (!state) return;
  uint32_t type = 0;
  char name[MAX_FILENAME_CHARS];
  pathobject parent;
  bool have_parent = zub::path_copy(folder, &parent);
  while (have_parent && path_foldernextfile(state, &type, name, 0)) {
    if (!candidate(type, name)) continue;
    pathobject sub;
    if (pathobject_subfolder(&parent, name, &sub) != 0) continue;
    if (callback(list, &sub, root, folder) && pathobject_genpath_dir(&sub))
      walk(sub.id, callback, list, root, depth + 1);
  }
  path_closefolder(state);
}

// The records below a folder by parent links (the folder's own included).
std::unordered_set<int16_t> below(const pathlink* list, int16_t id) {
  std::unordered_set<int16_t> out{id};
  for (bool grew = true; grew;) {
    grew = false;
    for (const pathlink* l = list; l; l = l->next)
      if (l->parent && out.count(l->parent) && out.insert(l->id).second) grew = true;
  }
  return out;
}

// The rescan's walk: every sub-folder, old or new, descending into each one (once).
void rescan_walk(int16_t folder, int16_t root, const zub::FolderListing* listing,
                 std::unordered_set<int16_t>& seen, int depth) {
  if (depth > kPathlistsDeepest || !seen.insert(folder).second) return;
  pathobject parent;
  if (!zub::path_copy(folder, &parent)) return;
  zub::FolderListing own;
  if (!listing) {
    if (!zub::folder_listing(folder, &own)) return;
    listing = &own;
  }
  pathlink** search = zub::pathlist_head(PATHLIST_SEARCH);
  for (const zub::FolderListing::Item& item : listing->items) {
    if (!item.name || !candidate(item.type, item.name->name)) continue;
    pathobject sub;
    if (pathobject_subfolder(&parent, item.name->name, &sub) != 0) continue;
    int16_t id = pathobject_genpath_dir(&sub);
    if (!id) continue;
    bool known = false;
    {
      zub::PathListsWriting w;
      for (pathlink* l = *search; l; l = l->next) {
        if (l->id == id) {
          l->mark = 0;
          known = true;
          break;
        }
      }
    }
    if (!known) {
      if (pathlink* rec = new_link(id, root, folder, 1)) {
        if (!pathlink_append(search, rec, nullptr)) sysmem_freeptr(rec);
      }
    }
    rescan_walk(id, root, nullptr, seen, depth + 1);
  }
}

}  // namespace

int16_t path_getdefault(void) {
  zub::PathListsReading reading;
  const pathlink* head = s_lists[PATHLIST_DEFAULT];
  return head ? head->id : 0;
}

void path_setdefault(int16_t id, int16_t recursive) {
  if (id >= 0) return;
  if (!recursive) {
    // Every box made sets the default folder and puts it back: when the list already is that
    // folder alone, built the same way, building it again would give the same list (a stored
    // path object never goes away, so the id still names its folder).
    bool same = false;
    {
      zub::PathListsReading reading;
      const pathlink* head = s_lists[PATHLIST_DEFAULT];
      same = head && !head->next && head->id == id && head->root == id && head->parent == 0 &&
             head->mark == 0 && head->recursive == 0;
    }
    if (same) return;
  }
  // Built apart and put in place at once, so that id 0 always means a folder.
  pathlink* fresh = nullptr;
  path_build(&fresh, id, recursive);
  pathlink* old;
  {
    zub::PathListsWriting w;
    old = s_lists[PATHLIST_DEFAULT];
    s_lists[PATHLIST_DEFAULT] = fresh;
  }
  pathlists_free_chain(old);
}

void path_build(pathlink** list, int16_t id, int16_t recursive) {
  if (!list) return;
  pathobject folder;
  if (id == 0 || !zub::path_copy(id, &folder)) return;
  if (recursive && pathobject_isroot(&folder)) {
    error("cannot build search path from root directory");
    return;
  }
  // A folder already in the list keeps its record; its sub-folders are still looked for.
  pathlink* record = new_link(id, id, 0, recursive ? 1 : 0);
  if (!record) return;
  if (!pathlink_append(list, record, nullptr)) sysmem_freeptr(record);
  if (recursive) path_eachdo(id, pathlink_add, list, id);
}

int16_t pathlink_append(pathlink** list, pathlink* record, pathlink** existing) {
  if (existing) *existing = nullptr;
  if (!list || !record) return 0;
  const int32_t which = zub::pathlist_which(list);
  record->next = nullptr;
  {
    // A list that is none of the five is private to its builder: no lock.
    if (which >= 0) zub::pathlists_writelock();
    pathlink** end = list;
    pathlink* found = nullptr;
    for (; *end; end = &(*end)->next)
      if ((*end)->id == record->id) found = *end;
    if (!found) *end = record;
    if (which >= 0) zub::pathlists_writeunlock();
    if (found) {
      if (existing) *existing = found;
      return 0;
    }
  }
  if (which == PATHLIST_SEARCH) {
    zub::pathcache_searchfolder_added(record->id);
    if (record->root == record->id) tell_remote(sym_addpath(), record->id, record->recursive);
  }
  return 1;
}

long pathlink_add(pathlink** list, pathobject* folder, int16_t root, int16_t parent) {
  if (!list || !folder) return 0;
  int16_t id = pathobject_genpath_dir(folder);
  if (!id) return 0;
  pathlink* record = new_link(id, root, parent, 1);
  if (!record) return 0;
  if (pathlink_append(list, record, nullptr)) return 1;
  sysmem_freeptr(record);
  return 0;
}

void path_eachdo(int16_t folder, pathlink_callback callback, pathlink** list, int16_t root) {
  if (!callback) return;
  walk(folder, callback, list, root, 0);
}

void path_getsubdirectories(pathobject* folder, pathlink_callback callback, pathlink** list,
                            int16_t root) {
  if (!folder || !callback) return;
  int16_t id = pathobject_genpath_dir(folder);
  if (id) walk(id, callback, list, root, 0);
}

void path_addpath(int16_t id, int16_t recursive, long prefindex) {
  path_build(zub::pathlist_head(PATHLIST_SEARCH), id, recursive);
  if (!prefindex) return;
  char name[MAX_PATH_CHARS];
  if (path_topathname(id, "", name) != 0) return;
  path_setprefstring(PATH_WHICH_SEARCH, prefindex, gensym(name), recursive ? 1 : 0,
                     gensym("<none>"));
}

void path_addnamed(long which, const char* pathname, int16_t recursive) {
  int32_t list = which == PATH_WHICH_STARTUP ? PATHLIST_STARTUP
                 : which == PATH_WHICH_SEARCH ? PATHLIST_SEARCH
                 : which == PATH_WHICH_HELP  ? PATHLIST_HELP
                                             : -1;
  if (list < 0 || !pathname) return;
  int16_t id = 0;
  char file[MAX_PATH_CHARS];
  if (path_frompathname(pathname, &id, file) != 0 || !id) return;
  path_build(zub::pathlist_head(list), id, recursive);
}

void path_removenamed(long, const char* pathname) {
  if (!pathname) return;
  int16_t id = 0;
  char file[MAX_PATH_CHARS];
  if (path_frompathname(pathname, &id, file) != 0 || !id) return;
  path_removepath(id);
}

void path_removepath(int16_t id) { path_removefromlist(zub::pathlist_head(PATHLIST_SEARCH), id); }

void path_removefromlist(pathlink** list, int16_t id) {
  const int32_t which = zub::pathlist_which(list);
  if (!list || !id) return;
  if (which == PATHLIST_SEARCH) {
    // The top record leaves: the peer hears of it before it goes.
    pathlink top;
    if (zub::pathlist_find(PATHLIST_SEARCH, id, &top) && top.root == id)
      tell_remote(sym_removepath(), id, 0);
  }
  pathlink* taken = which >= 0 ? unlink_if(list, [id](const pathlink& l) { return l.root == id; })
                               : nullptr;
  pathlists_release(which, taken);
}

void path_remove(pathlink** list, int16_t id, int16_t subfolders) {
  const int32_t which = zub::pathlist_which(list);
  if (which < 0 || !id) return;
  if (subfolders) path_removechildren(list, id, 1);
  bool first = true;
  pathlink* taken = unlink_if(list, [&](const pathlink& l) {
    if (!first || l.id != id) return false;
    first = false;
    return true;
  });
  pathlists_release(which, taken);
}

void path_removechildren(pathlink** list, int16_t parent, int16_t recursive) {
  const int32_t which = zub::pathlist_which(list);
  if (which < 0 || !parent) return;
  std::unordered_set<int16_t> gone;
  {
    zub::PathListsReading reading;
    if (recursive) {
      gone = below(*list, parent);
      gone.erase(parent);
    } else {
      for (const pathlink* l = *list; l; l = l->next)
        if (l->parent == parent) gone.insert(l->id);
    }
  }
  if (gone.empty()) return;
  pathlink* taken = unlink_if(list, [&](const pathlink& l) { return gone.count(l.id) > 0; });
  pathlists_release(which, taken);
}

void path_addsearchpath(int16_t id, int16_t parent) {
  pathlink** search = zub::pathlist_head(PATHLIST_SEARCH);
  int16_t head = 0;
  {
    zub::PathListsReading reading;
    head = *search ? (*search)->id : 0;
  }
  pathlink* record = new_link(id, head, parent, 0);
  if (record && !pathlink_append(search, record, nullptr)) sysmem_freeptr(record);
}

void path_addtoskiplist(const char* name) {
  if (name && *name) skiplist().names.insert(name);
}

int16_t path_checkskiplist(const char* name) {
  const SkipList& s = skiplist();
  return s.enabled && name && s.names.count(name) ? 1 : 0;
}

void path_pathcache_notifyfolderchanged(void*, int16_t id) {
  if (id >= 0) return;
  pathlink** search = zub::pathlist_head(PATHLIST_SEARCH);
  // 1. A folder that is gone (or was replaced by another of its name) leaves with everything
  //    below it.
  pathobject folder;
  zub::platform::ItemInfo info;
  bool exists = zub::path_copy(id, &folder) &&
                zub::platform::ref_stat(folder.ref, true, &info) == 0 && info.is_dir() &&
                info.id == folder.ref.id;
  if (!exists) {
    path_remove(search, id, 1);
    zub::pathcache_searchfolder_removed(id);
    return;
  }
  // The folder is read once: for its sub-folders here, and for the cache's files below.
  zub::FolderListing listing;
  bool listed = zub::folder_listing(id, &listing);
  // 2. A recursive folder: sub-folders met again keep their records, new ones join, and those
  //    still marked afterwards have vanished.
  pathlink record;
  if (listed && zub::pathlist_find(PATHLIST_SEARCH, id, &record) && record.recursive) {
    {
      zub::PathListsWriting w;
      for (pathlink* l = *search; l; l = l->next) l->mark = 0;
      std::unordered_set<int16_t> marked = below(*search, id);
      for (pathlink* l = *search; l; l = l->next)
        if (marked.count(l->id)) l->mark = 1;
    }
    std::unordered_set<int16_t> seen;
    rescan_walk(id, record.root, &listing, seen, 0);
    pathlink* taken = nullptr;
    {
      zub::PathListsWriting w;
      for (pathlink* l = *search; l; l = l->next)
        if (l->id == id) l->mark = 0;
    }
    taken = unlink_if(search, [](const pathlink& l) { return l.mark != 0; });
    pathlists_release(PATHLIST_SEARCH, taken);
  }
  // 3. The cache reads the folder again.
  zub::pathcache_searchfolder_changed(id, listed ? &listing : nullptr);
}

void path_initprefs(void) { zub::hook_packages_initpaths(); }

namespace zub {

pathlink** pathlist_head(int32_t which) {
  if (which < 0 || which >= kLists) return nullptr;
  return &s_lists[which];
}

int32_t pathlist_which(pathlink** head) {
  for (int32_t i = 0; i < kLists; ++i)
    if (head == &s_lists[i]) return i;
  return -1;
}

void pathlists_readlock() {
  if (t_reading || t_writing) {
    ++t_reading;
    return;
  }
  pthread_rwlock_rdlock(lists_lock());
  t_reading = 1;
}

void pathlists_readunlock() {
  if (t_reading <= 0) return;
  if (--t_reading == 0 && !t_writing) pthread_rwlock_unlock(lists_lock());
}

void pathlists_writelock() {
  if (t_writing) {
    ++t_writing;
    return;
  }
  if (t_reading) {
    // Taking the write side while reading would wait for ourselves. Changes are made on the
    // main thread outside any look-up; one that is not is reported and goes on unlocked.
    bug("path lists: changed while being read");
    return;
  }
  pthread_rwlock_wrlock(lists_lock());
  t_writing = 1;
}

void pathlists_writeunlock() {
  if (t_writing <= 0) return;
  if (--t_writing == 0) pthread_rwlock_unlock(lists_lock());
}

int32_t path_build(int32_t which, int16_t id, int16_t recursive) {
  pathlink** head = pathlist_head(which);
  if (!head) return 0;
  int32_t before = pathlist_ids(which, nullptr, 0);
  ::path_build(head, id, recursive);
  return pathlist_ids(which, nullptr, 0) - before;
}

void pathlist_clear(int32_t which) {
  pathlink** head = pathlist_head(which);
  if (!head) return;
  pathlink* taken = unlink_if(head, [](const pathlink&) { return true; });
  pathlists_release(which, taken);
}

int32_t pathlist_ids(int32_t which, int16_t* ids, int32_t most) {
  if (which < 0 || which >= kLists) return 0;
  PathListsReading reading;
  int32_t n = 0;
  for (const pathlink* l = s_lists[which]; l; l = l->next, ++n)
    if (ids && n < most) ids[n] = l->id;
  return n;
}

bool pathlist_find(int32_t which, int16_t id, pathlink* copy) {
  if (which < 0 || which >= kLists) return false;
  PathListsReading reading;
  for (const pathlink* l = s_lists[which]; l; l = l->next) {
    if (l->id == id) {
      if (copy) *copy = *l;
      return true;
    }
  }
  return false;
}

void path_skiplist_enable(bool on) {
  SkipList& s = skiplist();
  s.enabled = on;
  if (!on) s.names.clear();
}

}  // namespace zub
