#include "kernel/files/pathlists.h"

#include <mutex>

#include "kernel/files/fileref.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/systhread.h"

namespace {

constexpr int32_t kLists = 5;
pathlink* s_lists[kLists] = {};

systhread_rwlock lists_lock() {
  static systhread_rwlock lock = [] {
    systhread_rwlock made = nullptr;
    systhread_rwlock_new(&made, SYSTHREAD_RWLOCK_NORMAL);
    return made;
  }();
  return lock;
}

class Writing {
 public:
  Writing() { zub::pathlists_writelock(); }
  ~Writing() { zub::pathlists_writeunlock(); }
  Writing(const Writing&) = delete;
  Writing& operator=(const Writing&) = delete;
};

pathlink* new_link(int16_t id, int16_t root, int16_t parent, int16_t recursive) {
  auto* link = static_cast<pathlink*>(sysmem_newptrclear(sizeof(pathlink)));
  if (!link) return nullptr;
  link->id = id;
  link->root = root;
  link->parent = parent;
  link->recursive = recursive;
  return link;
}

void free_chain(pathlink* link) {
  while (link) {
    pathlink* next = link->next;
    sysmem_freeptr(link);
    link = next;
  }
}

bool holds(const pathlink* list, int16_t id) {
  for (; list; list = list->next)
    if (list->id == id) return true;
  return false;
}

// Records made by a build before they join a list: the list is only written on the main
// thread, so it may be read here without the lock.
struct Chain {
  pathlink* head = nullptr;
  pathlink* tail = nullptr;
  int32_t count = 0;
  const pathlink* list = nullptr;

  bool has(int16_t id) const { return holds(list, id) || holds(head, id); }
  bool add(int16_t id, int16_t root, int16_t parent, int16_t recursive) {
    pathlink* link = new_link(id, root, parent, recursive);
    if (!link) return false;
    if (tail) tail->next = link;
    else head = link;
    tail = link;
    ++count;
    return true;
  }
};

// Adds every sub-folder of the folder below it, depth first in name order, descending only into
// folders new to the list (so a folder reached twice, or through a link back up, is walked
// once).
void add_subfolders(Chain& chain, int16_t folder, int16_t root) {
  void* state = path_openfolder(folder);
  if (!state) return;
  uint32_t type = 0;
  char name[MAX_FILENAME_CHARS];
  while (path_foldernextfile(state, &type, name, 0)) {
    if (type != FOLDER_TYPE || name[0] == '.') continue;
    int16_t sub = 0;
    if (path_getpath(folder, name, &sub) != 0 || chain.has(sub)) continue;
    if (!chain.add(sub, root, folder, 1)) break;
    add_subfolders(chain, sub, root);
  }
  path_closefolder(state);
}

// The records of a build of the folder, against the list's present records.
bool build_chain(Chain& chain, int16_t id, int16_t recursive) {
  pathobject folder;
  if (id == 0 || !zub::path_copy(id, &folder)) return false;
  if (recursive && pathobject_isroot(&folder)) {
    error("cannot build search path from root directory");
    return false;
  }
  if (chain.has(id)) return false;
  if (!chain.add(id, id, 0, recursive ? 1 : 0)) return false;
  if (recursive) add_subfolders(chain, id, id);
  return true;
}

}  // namespace

int16_t path_getdefault(void) {
  zub::PathListsReading reading;
  const pathlink* head = s_lists[PATHLIST_DEFAULT];
  return head ? head->id : 0;
}

void path_setdefault(int16_t id, int16_t recursive) {
  if (id >= 0) return;
  Chain chain;
  build_chain(chain, id, recursive);
  pathlink* old;
  {
    Writing w;
    old = s_lists[PATHLIST_DEFAULT];
    s_lists[PATHLIST_DEFAULT] = chain.head;
  }
  free_chain(old);
}

namespace zub {

pathlink** pathlist_head(int32_t which) {
  if (which < 0 || which >= kLists) return nullptr;
  return &s_lists[which];
}

void pathlists_readlock() { systhread_rwlock_rdlock(lists_lock()); }
void pathlists_readunlock() { systhread_rwlock_rdunlock(lists_lock()); }
void pathlists_writelock() { systhread_rwlock_wrlock(lists_lock()); }
void pathlists_writeunlock() { systhread_rwlock_wrunlock(lists_lock()); }

int32_t path_build(int32_t which, int16_t id, int16_t recursive) {
  if (which < 0 || which >= kLists) return 0;
  Chain chain;
  chain.list = s_lists[which];
  if (!build_chain(chain, id, recursive)) return 0;
  Writing w;
  pathlink** end = &s_lists[which];
  while (*end) end = &(*end)->next;
  *end = chain.head;
  return chain.count;
}

void pathlist_clear(int32_t which) {
  if (which < 0 || which >= kLists) return;
  pathlink* old;
  {
    Writing w;
    old = s_lists[which];
    s_lists[which] = nullptr;
  }
  free_chain(old);
}

int32_t pathlist_ids(int32_t which, int16_t* ids, int32_t most) {
  if (which < 0 || which >= kLists) return 0;
  PathListsReading reading;
  int32_t n = 0;
  for (const pathlink* l = s_lists[which]; l; l = l->next, ++n)
    if (ids && n < most) ids[n] = l->id;
  return n;
}

}  // namespace zub
