#include "kernel/files/pathtable.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/files/appfolders.h"
#include "kernel/files/fileops.h"
#include "kernel/files/fileref.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathcache.h"
#include "kernel/files/tempfiles.h"
#include "kernel/files/pathlists.h"
#include "kernel/runtime/symbol.h"
#include "kernel/files/filehooks.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/systhread.h"
#include "platform/volumes.h"

namespace {

using zub::platform::Identity;
using zub::platform::IdentityHash;
using zub::platform::ItemRef;

// The table: slots of owned path objects, its size and the highest filled slot, and the
// identity index, all under one mutex.
systhread_mutex s_path_lock = nullptr;
pathobject** s_path_table = nullptr;
int32_t s_path_tablesize = 0;
int32_t s_path_highest = 0;
std::unordered_map<Identity, int32_t, IdentityHash>* s_path_index = nullptr;
// The stored path objects, made a block at a time (they never move and never go).
std::vector<pathobject*>* s_path_blocks = nullptr;
int32_t s_path_block_used = PATH_TABLE_GROWTH;
bool s_path_full_reported = false;

std::atomic<int16_t> s_path_app{0};
std::atomic<int16_t> s_path_resources{0};
// The preferences resource file number, published for outside code; Linux has no resource
// files, so it stays 0.
int16_t s_pref_resfile = 0;

void make_lock() {
  static std::once_flag once;
  std::call_once(once, [] { systhread_mutex_new(&s_path_lock, 0); });
}

class TableLock {
 public:
  TableLock() {
    make_lock();
    systhread_mutex_lock(s_path_lock);
  }
  ~TableLock() { systhread_mutex_unlock(s_path_lock); }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
};

// Room for one more stored path object; the caller holds the lock.
pathobject* new_stored_locked() {
  if (!s_path_blocks) s_path_blocks = new std::vector<pathobject*>;
  if (s_path_block_used >= PATH_TABLE_GROWTH) {
    auto* block = static_cast<pathobject*>(sysmem_newptrclear(sizeof(pathobject) * PATH_TABLE_GROWTH));
    if (!block) return nullptr;
    s_path_blocks->push_back(block);
    s_path_block_used = 0;
  }
  return &s_path_blocks->back()[s_path_block_used++];
}

auto& pathtable_index_of() {
  if (!s_path_index) s_path_index = new std::unordered_map<Identity, int32_t, IdentityHash>;
  return *s_path_index;
}

// Grows the table; the caller holds the lock.
int16_t allocate_locked(int32_t slots) {
  if (slots <= s_path_tablesize) return 0;
  if (slots > PATH_TABLE_MOST) return -1;
  auto** fresh = static_cast<pathobject**>(sysmem_newptrclear(intptr_t(slots) * intptr_t(sizeof(pathobject*))));
  if (!fresh) return -1;
  if (s_path_table && s_path_tablesize > 0)
    std::memcpy(fresh, s_path_table, size_t(s_path_tablesize) * sizeof(pathobject*));
  sysmem_freeptr(s_path_table);
  s_path_table = fresh;
  s_path_tablesize = slots;
  return 0;
}

// The slot registered for the identity, or 0; the caller holds the lock. A match spelt
// differently (the folder was renamed or moved) takes the new spelling.
int32_t find_locked(const pathobject& object) {
  auto it = pathtable_index_of().find(object.ref.id);
  if (it == pathtable_index_of().end()) return 0;
  pathobject* stored = s_path_table[it->second];
  if (stored && object.ref.folder && !object.ref.leaf && stored->ref.folder != object.ref.folder)
    stored->ref.folder = object.ref.folder;
  return it->second;
}

// A folder reference of its own path (a folder reached as an item of its parent gets its own).
bool as_folder(const ItemRef& ref, ItemRef* out) {
  if (!ref.valid()) return false;
  if (!ref.leaf) {
    *out = ref;
    return true;
  }
  return zub::platform::ref_as_folder(ref, out) == 0;
}

}  // namespace

int16_t path_allocate_internal(int32_t slots, int32_t lock) {
  if (lock) {
    TableLock hold;
    return allocate_locked(slots);
  }
  make_lock();
  return allocate_locked(slots);
}

pathobject* path_indexlookup(int16_t id) {
  if (id == 0) id = path_getdefault();
  if (id >= 0) return nullptr;
  int32_t slot = -int32_t(id);
  pathobject* found = nullptr;
  {
    TableLock hold;
    if (slot >= s_path_tablesize) return nullptr;
    found = s_path_table[slot];
  }
  if (!found) error("path_indexlookup: NULL pointer at %d", int(slot));
  return found;
}

int16_t pathobject_lookup(pathobject* object) {
  if (!object || !object->ref.valid()) return 0;
  TableLock hold;
  int32_t slot = find_locked(*object);
  if (slot == 0) return 0;
  object->id = int16_t(-slot);
  return object->id;
}

// Registers the object in a new slot, or, with `find_first`, answers the folder's id when it has
// one: both under one hold of the lock, so that two threads registering one folder get one id.
static int16_t register_object(pathobject* object, bool find_first) {
  if (!object || !object->ref.valid()) return 0;
  bool report = false;
  int16_t id = 0;
  {
    TableLock hold;
    if (find_first) {
      if (int32_t found = find_locked(*object)) id = int16_t(-found);
    }
    // Slots are never emptied: the lowest empty one is the one past the highest.
    int32_t slot = s_path_highest + 1;
    if (id == 0 && slot >= s_path_tablesize) {
      int32_t grown = s_path_tablesize + PATH_TABLE_GROWTH;
      if (s_path_tablesize == 0) grown = PATH_TABLE_FIRST;
      if (allocate_locked(grown) != 0) {
        report = slot >= PATH_TABLE_MOST && !s_path_full_reported;
        s_path_full_reported = s_path_full_reported || report;
      }
    }
    if (id == 0 && slot < s_path_tablesize) {
      if (pathobject* copy = new_stored_locked()) {
        *copy = *object;
        id = int16_t(-slot);
        copy->id = id;
        s_path_table[slot] = copy;
        s_path_highest = slot;
        pathtable_index_of()[copy->ref.id] = slot;
      }
    }
  }
  if (report)
    error("path: no more folder ids: %d folders are registered already", int(PATH_TABLE_MOST - 1));
  if (id) object->id = id;
  return id;
}

int16_t path_newfrompathobject(pathobject* object) { return register_object(object, false); }

int16_t pathobject_genpath_dir(pathobject* object) {
  if (!object) return 0;
  if (object->id != 0) return object->id;
  return register_object(object, true);
}

int16_t pathobject_genpath_pack(pathobject* object, int16_t) { return pathobject_genpath_dir(object); }

int16_t pathobject_equal(const pathobject* a, const pathobject* b) {
  if (!a || !b) return 0;
  if (a->id != 0 && a->id == b->id) return 1;
  if (!a->ref.valid() || !b->ref.valid()) return 0;
  return a->ref.id == b->ref.id ? 1 : 0;
}

int16_t pathobject_fromfsref(pathobject* object, const ItemRef* ref) {
  if (!object || !ref || !ref->valid()) return -1;
  ItemRef followed, folder;
  if (zub::platform::ref_resolve(*ref, &followed, nullptr) != 0) return -1;
  zub::platform::ItemInfo info;
  if (zub::platform::ref_stat(followed, true, &info) != 0 || !info.is_dir()) return -1;
  followed.id = info.id;
  followed.mode = info.mode;
  if (!as_folder(followed, &folder)) return -1;
  object->id = 0;
  object->ref = folder;
  return 0;
}

int16_t path_fromfsref(const ItemRef* ref) {
  pathobject object;
  if (pathobject_fromfsref(&object, ref) != 0) return 0;
  return pathobject_genpath_dir(&object);
}

int16_t pathobject_getparent(const pathobject* object, pathobject* parent) {
  if (!object || !parent || !object->ref.valid()) return -1;
  ItemRef ref;
  if (zub::platform::ref_parent(object->ref, &ref) != 0) return -1;
  parent->id = 0;
  parent->ref = ref;
  return 0;
}

int16_t path_getname(int16_t id, char* name, int16_t* parent) {
  pathobject object;
  if (!zub::path_copy(id, &object)) return -1;
  if (name) pathobject_getname(&object, name);
  pathobject up;
  if (pathobject_getparent(&object, &up) != 0) return -1;
  int16_t upid = pathobject_genpath_dir(&up);
  if (upid == 0) return -1;
  if (parent) *parent = upid;
  return 0;
}

int16_t pathobject_isroot(const pathobject* object) {
  if (!object || !object->ref.valid()) return -1;
  return zub::platform::ref_is_root(object->ref) ? -1 : 0;
}

int16_t path_isroot(int16_t id) {
  pathobject object;
  if (!zub::path_copy(id, &object)) return -1;
  return pathobject_isroot(&object);
}

int16_t path_getapppath(void) { return s_path_app.load(std::memory_order_acquire); }

int16_t path_getsupportpath(void) { return zub::hook_supportpath(); }

int16_t path_resourcespath(void) { return s_path_resources.load(std::memory_order_acquire); }

int16_t pathobject_subfolder(const pathobject* folder, const char* name, pathobject* out) {
  if (!folder || !out || !folder->ref.valid()) return -1;
  ItemRef child;
  if (zub::platform::ref_child(folder->ref, name, true, &child) != 0) return -1;
  if (!child.is_dir()) return -1;
  ItemRef own;
  if (!as_folder(child, &own)) return -1;
  out->id = 0;
  out->ref = own;
  return 0;
}

int16_t path_getpath(int16_t folder, const char* name, int16_t* out) {
  pathobject parent, sub;
  if (!zub::path_copy(folder, &parent)) return -1;
  if (pathobject_subfolder(&parent, name, &sub) != 0) return -1;
  int16_t id = pathobject_genpath_dir(&sub);
  if (id == 0) return -1;
  if (out) *out = id;
  return 0;
}

// The platform reference of a named file in a folder, for outside code that still asks for it
// by this name: -1 when the file cannot be referenced.
static int16_t path_tospec_obsolete(int16_t path, const char* name, ItemRef* spec) {
  return path_tofsref(path, name, spec) == 0 ? 0 : -1;
}

void path_init(void) {
  // The application's own file, when start-up did not look for it yet.
  path_getappfileref();
  // 1. The names kept for the search lists and the remote path synchronisation, and the
  //    temporary folder's function.
  gensym("addpath");
  gensym("removepath");
  gensym("<none>");
  gensym("##temppath##")->thing = reinterpret_cast<void*>(&path_tempfolder);
  gensym("path_tospec_obsolete")->thing = reinterpret_cast<void*>(&path_tospec_obsolete);
  zub::hook_path_init_step(1);
  // 2. The boot volume's name is the volume table's setting (platform/volumes).
  zub::hook_path_init_step(2);
  // 3. No support folder yet, no remembered existing file.
  path_setexistingfile(nullptr, 0);
  zub::hook_path_init_step(3);
  // 4. The table.
  path_allocate_internal(PATH_TABLE_FIRST, 1);
  // 5, 6. The application folder (the folder that holds the application bundle, or the
  //    program's own folder) and the bundle's resources folder.
  zub::path_init_appfolder();
  zub::hook_path_init_step(5);
  zub::hook_path_init_step(6);
  // 7. The default list holds the application folder alone.
  path_setdefault(path_getapppath(), 0);
  zub::hook_path_init_step(7);
  // 8. Stand-alone mode is asked for where it matters (the search lists).
  zub::hook_path_init_step(8);
  // 9. The support folder, with its package folders, into the search list.
  path_getplugpaths();
  zub::hook_path_init_step(9);
  // 10. The search and support lists from the application folder.
  zub::path_init_searchlists();
  zub::hook_path_init_step(10);
  // 11. The published lists and functions.
  gensym("__pathlist_search__")->thing = zub::pathlist_head(PATHLIST_SEARCH);
  gensym("__pathlist_startup__")->thing = zub::pathlist_head(PATHLIST_STARTUP);
  gensym("__pathlist_help__")->thing = zub::pathlist_head(PATHLIST_HELP);
  gensym("__pathlist_default__")->thing = zub::pathlist_head(PATHLIST_DEFAULT);
  gensym("__pref_resfile__")->thing = &s_pref_resfile;
  gensym("__locatefile_extended_flags__")->thing =
      reinterpret_cast<void*>(&locatefile_extended_flags);
  gensym("__path_getsearchpath_forcontext__")->thing =
      reinterpret_cast<void*>(&path_getsearchpath_forcontext);
  zub::hook_path_init_step(11);
  // 12. The program's version belongs to the start-up folders; the temporary folder is made
  //     (and what earlier runs left in it deleted) at its first use, through "##temppath##".
  zub::hook_path_init_step(12);
}

namespace zub {

bool path_copy(int16_t id, pathobject* out) {
  if (id == 0) id = path_getdefault();
  if (id >= 0 || !out) return false;
  int32_t slot = -int32_t(id);
  TableLock hold;
  if (slot >= s_path_tablesize || !s_path_table[slot]) return false;
  *out = *s_path_table[slot];
  return true;
}

bool path_syspath(int16_t id, char* out, size_t size) {
  pathobject object;
  if (!path_copy(id, &object)) {
    if (out && size) out[0] = 0;
    return false;
  }
  return platform::full_path(object.ref, out, size);
}

int16_t path_register(const platform::ItemRef& ref) {
  pathobject object;
  object.id = 0;
  if (!as_folder(ref, &object.ref)) return 0;
  return pathobject_genpath_dir(&object);
}

void path_setapppath(int16_t id) { s_path_app.store(id, std::memory_order_release); }

void path_setresourcespath(int16_t id) { s_path_resources.store(id, std::memory_order_release); }

void path_forget(const platform::Identity& id) {
  TableLock hold;
  pathtable_index_of().erase(id);
}

void path_table_reset() {
  // Every list and the folders found at start-up name ids that are about to become unknown.
  pathcache_free_global();
  for (int32_t which : {PATHLIST_SEARCH, PATHLIST_STARTUP, PATHLIST_HELP, PATHLIST_DEFAULT,
                        PATHLIST_SUPPORT})
    pathlist_clear(which);
  appfolders_reset();
  tempfolder_reset();
  TableLock hold;
  if (s_path_blocks) {
    for (pathobject* block : *s_path_blocks) sysmem_freeptr(block);
    s_path_blocks->clear();
  }
  s_path_block_used = PATH_TABLE_GROWTH;
  sysmem_freeptr(s_path_table);
  s_path_table = nullptr;
  s_path_tablesize = 0;
  s_path_highest = 0;
  s_path_full_reported = false;
  pathtable_index_of().clear();
  allocate_locked(PATH_TABLE_FIRST);
  s_path_app.store(0);
  s_path_resources.store(0);
}

int32_t path_table_size() {
  TableLock hold;
  return s_path_tablesize;
}

int32_t path_table_highest() {
  TableLock hold;
  return s_path_highest;
}

}  // namespace zub
