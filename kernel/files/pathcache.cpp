/*
 * Keeps the names, types, dates and sizes of the files of a set of folders in memory, so that a
 * look-up goes through hash maps and asks the disk only about the candidates. add_folder builds a
 * folder's entries before it takes the write lock, then swaps them into the indexes in one step;
 * look-ups hold the read lock and may not change the maps. Entries they find gone are therefore
 * queued, and pathcache_run_queued drops them. Changes seen by a folder's watcher pass through the
 * same queue to the callback. path_buildcache publishes the global cache once it is filled.
 */
#include "kernel/files/pathcache.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/filewatcher.h"
#include "kernel/files/fileref.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/sched/qelem.h"
#include "kernel/system/post.h"
#include "kernel/system/syscrypto.h"
#include "kernel/system/nfc.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/utf.h"
#include "platform/folderref.h"
#include "platform/namematch.h"

namespace platform = zub::platform;

namespace {

// The platform layer folds file names with the kernel's canonical composition.
bool compose_name(std::string_view utf8, std::u32string* composed) {
  std::u32string code;
  // When decoding fails, `composed` is left untouched.
  if (!zub::utf8_decode(utf8, code)) return false;
  *composed = zub::nfc(code);
  return true;
}
// The initialiser runs while statics are set up, which puts the composer in place without a call
// from start-up code; the value itself carries nothing.
const bool g_name_composer_set = [] {
  platform::set_name_composer(&compose_name);
  return true;
}();

}  // namespace

// Groups the files whose keys are equal once the suffix is cut, so that a look-up without a suffix
// can weigh them by type. insert_locked makes it, and remove_locked deletes it with its last file.
struct basename_entry {
  std::string_view base;  // inside the first file's key, which lives as long as the process
  std::vector<file_entry*> files;  // in order; does not own them
};

// Allocated with object_alloc as a plain record, so the list is a pointer that add_folder creates
// and folder_entry_free deletes.
struct folder_entry {
  object ob;
  std::vector<file_entry*>* files;  // in name order; owned
  // The latest date among its files, with FILE_DATE_OFFSET included as in their moddate.
  int64_t newest;
  int16_t path;
  object* watcher;
  pathcache_fast* cache;
  // The high 32 bits of the order of its files: a folder with a lower number wins when two files
  // share a name.
  uint32_t seq;
};

// The cache proper: a named type, since the class record holds it.
struct PathCacheImpl {
  std::unordered_map<int16_t, folder_entry*> folders;
  // Keyed by the texts of the entries' own symbols, which live for the whole process.
  std::unordered_map<std::string_view, basename_entry*> bases;
  // One entry for each key, the one with the lowest order; further files of that name are reached
  // through `bases`.
  std::unordered_map<std::string_view, file_entry*> files;
  // Files added singly by pathcache_fast_addfile. They are owned here, since no folder_entry holds
  // them.
  std::vector<file_entry*> loose;
  // Each folder's place among the cache's folders; kept while a folder is read again.
  std::unordered_map<int16_t, uint32_t> seqs;
  // Folders and loose files draw from the same sequence, so they rank against each other by when
  // they were first added.
  uint32_t next_seq = 1;
  void (*callback)(void*, int16_t) = nullptr;
  void* arg = nullptr;
  // Work for the main thread: entries found gone by look-ups, folders that changed.
  std::mutex queued_lock;
  // An entry may be freed while it waits here, so the pointer must not be followed until it is
  // found again among the held entries.
  std::vector<std::pair<int16_t, file_entry*>> stale;
  std::vector<int16_t> changed;
  // Names warned about as duplicates: once per name, also when their folder is read again.
  std::unordered_set<symbol*> warned;
  qelem* queue = nullptr;
};

// The C++ state sits behind a pointer, which the free method deletes and sets to null; the public
// functions test it before use.
struct pathcache_fast {
  object ob;
  PathCacheImpl* impl;
};

namespace {

zubclass* s_cache_class = nullptr;
zubclass* s_folder_class = nullptr;
std::atomic<pathcache_fast*> s_pathcache_fast{nullptr};
// The start-up step asked for the cache and it is not made yet (path_buildcache_when_needed).
std::atomic<bool> s_cache_wanted{false};
std::mutex s_build_lock;

// Makes the cache the start-up step asked for, once.
void build_wanted() {
  std::lock_guard<std::mutex> hold(s_build_lock);
  // The flag is tested again under the lock: of two threads that both saw it set, the second waits
  // for the first to finish building and then finds it cleared.
  if (!s_cache_wanted.load(std::memory_order_acquire)) return;
  // Cleared before the build, so that a pathcache_ready call made by this thread during it does
  // not come back here and lock the mutex twice.
  s_cache_wanted.store(false, std::memory_order_release);
  if (!s_pathcache_fast.load(std::memory_order_acquire)) path_buildcache();
}

void build_wanted_later(void*, symbol*, long, atom*) { build_wanted(); }

std::string_view sv(const symbol* s) { return std::string_view(s->name); }

// The lower-case form of a name: ASCII letters lowered in place of the buffer; other text
// composed and lowered (platform/namematch).
std::string_view pathcache_lowered(const char* name, char* buf, size_t size, std::string* spill) {
  // The view returned points into `buf` or `*spill`, so both must outlive it.
  size_t n = 0;
  bool ascii = true;
  for (const char* p = name; *p; ++p, ++n) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      ascii = false;
      break;
    }
    // Leaves room for the ending null: with a size of 4, "abc" fits, while the fourth letter of
    // "abcd" (n = 3) sends the whole name to fold_name.
    if (n + 1 >= size) {
      ascii = false;
      break;
    }
    buf[n] = (c >= 'A' && c <= 'Z') ? char(c + 32) : char(c);
  }
  if (ascii) {
    buf[n] = 0;
    return std::string_view(buf, n);
  }
  *spill = platform::fold_name(name);
  return *spill;
}

symbol* pathcache_key_symbol(symbol* name) {
  char buf[MAX_FILENAME_CHARS];
  std::string spill;
  std::string_view key = pathcache_lowered(name->name, buf, sizeof buf, &spill);
  // A name that is already folded serves as its own key. Equal keys are the same symbol, which is
  // why other_with_key can compare them by pointer.
  if (key == sv(name)) return name;
  return gensym(std::string(key).c_str());
}

// What reading a folder learnt of each suffix: how many bytes of a name it strips.
using SuffixMemo = std::unordered_map<std::string, uint32_t>;

// The length of the key without the suffix of a type: that of the given type, else a known one.
uint32_t base_length(symbol* key, uint32_t type, bool typed, SuffixMemo* memo) {
  size_t n = std::strlen(key->name);
  const char* dot = std::strrchr(key->name, '.');
  // Two-part suffixes (".xml") depend on the whole name: never remembered.
  bool remember = memo && !typed && dot && std::strcmp(dot, ".xml") != 0;
  // If ".wav" is a known suffix, "song.wav" (8 bytes) keeps 4 and the memo stores 4 for ".wav";
  // "hi.wav" then gives 6 - 4 = 2 without asking the type tables.
  if (remember) {
    auto it = memo->find(dot);
    if (it != memo->end()) return uint32_t(n - it->second);
  }
  char buf[MAX_FILENAME_CHARS];
  // A key too long for the buffer keeps its full length, so its base is the whole key.
  if (n >= sizeof buf) return uint32_t(n);
  // Stripping shortens the text in place, so it works on a copy: the key is a symbol shared with
  // others.
  std::memcpy(buf, key->name, n + 1);
  uint32_t t = type;
  // A given type is used even if the suffix suggests another. Without one, nothing is cut unless
  // the suffix leads to a type other than 0.
  if (typed || (fileformat_type(buf, &t) && t)) fileformat_stripsuffix(buf, &t, 1);
  uint32_t kept = uint32_t(std::strlen(buf));
  if (remember) memo->emplace(dot, uint32_t(n) - kept);
  return kept;
}

std::string_view base_of(const file_entry* e) { return std::string_view(e->key->name, e->baselen); }

// The system path of an entry, into `out`: false when it does not fit.
bool entry_path(const file_entry* e, const char* folder, char* out, size_t size) {
  size_t a = std::strlen(folder);
  size_t b = std::strlen(e->leaf);
  // The root already ends in its slash: "/" and "a" give "/a", while "/x" and "a" need one added
  // to give "/x/a".
  bool root = a == 1 && folder[0] == '/';
  // The 2 covers the slash and the ending null; the root, which needs no added slash, is measured
  // the same way.
  if (a + b + 2 > size) return false;
  std::memcpy(out, folder, a);
  if (!root) out[a++] = '/';
  std::memcpy(out + a, e->leaf, b + 1);
  return true;
}

// A link whose target is gone has `alias` true and `present` false.
struct Checked {
  bool present = false;
  bool alias = false;
};

// Reads the file's information again: whether it is there, whether it is an alias; a file
// whose date or size changed gets its type again.
Checked check(file_entry* e) {
  Checked out;
  char full[MAX_PATH_CHARS * 2];
  if (!e->dir || !entry_path(e, e->dir, full, sizeof full)) return out;
  platform::ItemInfo info;
  // The first call looks at the item itself, to learn whether it is a link; the second follows the
  // link, so that the date and size are those of the target.
  if (platform::stat_at(AT_FDCWD, full, false, &info) != 0) return out;
  if (info.is_link()) {
    out.alias = true;
    if (platform::stat_at(AT_FDCWD, full, true, &info) != 0) return out;
  }
  out.present = true;
  int64_t modified = info.modified + FILE_DATE_OFFSET;
  int64_t size = info.is_dir() ? 0 : info.size;
  // Look-ups come here with just the read lock, so several threads may refresh one entry at once.
  // That is why these fields are atomics.
  if (e->moddate.load(std::memory_order_relaxed) != modified ||
      e->size.load(std::memory_order_relaxed) != size) {
    e->moddate.store(modified, std::memory_order_relaxed);
    e->size.store(size, std::memory_order_relaxed);
    // A type given by the caller of pathcache_fast_addfile stays, even when the file's contents
    // change.
    if (!e->typed) {
      uint32_t t = 0;
      if (info.is_dir()) {
        t = FOLDER_TYPE;
      } else if (!fileformat_filetype_foldertest(e->leaf, e->path, &t, nullptr, 0, 1, 0)) {
        t = 0;
      }
      e->type.store(t, std::memory_order_relaxed);
    }
  }
  return out;
}

// The folder paths of the cache's folders and loose files, interned by id.
struct FolderNames {
  std::mutex lock;
  std::unordered_map<int16_t, const char*> names;
};
FolderNames& folder_names() {
  // Made on first use and never deleted, so it is still there while other statics are destroyed at
  // exit.
  static FolderNames* f = new FolderNames;
  return *f;
}

const char* folder_path(int16_t path) {
  FolderNames& f = folder_names();
  {
    std::lock_guard<std::mutex> hold(f.lock);
    auto it = f.names.find(path);
    if (it != f.names.end()) return it->second;
  }
  // The lock is not held while the path is worked out. Two threads may both do the work; each then
  // stores the interned text. A failure is not remembered, so the next call tries again.
  char full[MAX_PATH_CHARS * 2];
  if (!zub::path_syspath(path, full, sizeof full)) return nullptr;
  const char* interned = platform::intern(full);
  std::lock_guard<std::mutex> hold(f.lock);
  f.names[path] = interned;
  return interned;
}

void queue_stale(pathcache_fast* x, file_entry* e) {
  // The exchange lets just the first caller through, so a file missed by many look-ups waits in
  // the queue once. pathcache_run_queued clears the mark if the file turns out to be there.
  if (e->stale.exchange(1, std::memory_order_relaxed)) return;
  PathCacheImpl& c = *x->impl;
  {
    std::lock_guard<std::mutex> hold(c.queued_lock);
    c.stale.emplace_back(e->path, e);
  }
  if (c.queue) qelem_set(c.queue);
}

void queue_changed(pathcache_fast* x, int16_t path) {
  PathCacheImpl& c = *x->impl;
  {
    std::lock_guard<std::mutex> hold(c.queued_lock);
    c.changed.push_back(path);
  }
  if (c.queue) qelem_set(c.queue);
}

// Fills in an entry but puts it into no index, so no lock is needed yet; insert_locked does that
// afterwards. A null `folder` makes it a loose file, and a null `memo` means that suffix lengths
// are not remembered.
file_entry* make_entry(pathcache_fast* x, symbol* name, const char* leaf, int16_t path,
                       uint32_t type, bool typed, int64_t modified, int64_t size,
                       uint64_t order, folder_entry* folder, const char* dir,
                       SuffixMemo* memo) {
  auto* e = new (std::nothrow) file_entry;
  if (!e) return nullptr;
  e->type.store(type, std::memory_order_relaxed);
  e->name = name;
  e->key = pathcache_key_symbol(name);
  e->baselen = base_length(e->key, type, typed, memo);
  e->path = path;
  e->stale.store(0, std::memory_order_relaxed);
  e->flags.store(folder ? 0u : uint32_t(FILE_ENTRY_LOOSE), std::memory_order_relaxed);
  e->moddate.store(modified, std::memory_order_relaxed);
  e->size.store(size, std::memory_order_relaxed);
  e->folder = folder;
  e->cache = x;
  e->order = order;
  e->leaf = leaf;
  e->dir = dir;
  e->typed = typed;
  return e;
}

// Whether another entry than `e` has its key.
file_entry* other_with_key(PathCacheImpl& c, const file_entry* e, symbol* key) {
  // Of several matches the one with the lowest order is returned, which makes it the right
  // successor when remove_locked needs one.
  file_entry* best = nullptr;
  auto scan = [&](std::string_view base) {
    auto it = c.bases.find(base);
    if (it == c.bases.end()) return;
    for (file_entry* o : it->second->files)
      if (o != e && o->key == key && (!best || o->order < best->order)) best = o;
  };
  scan(base_of(e));
  // Files with one key can be filed under different bases, as a given type may strip nothing where
  // the looked-up type strips the suffix. So the list of the uncut key is searched too, unless it
  // is the same list.
  if (sv(key) != base_of(e)) scan(sv(key));
  return best;
}

// Puts an entry into the indexes; the caller holds the write lock.
void insert_locked(PathCacheImpl& c, file_entry* e) {
  // A new base gives a null slot here, which the next line fills.
  basename_entry*& b = c.bases[base_of(e)];
  if (!b) b = new basename_entry{base_of(e), {}};
  auto& list = b->files;
  // The list stays sorted by order. An entry with the highest order is appended without a walk;
  // one from a folder read again goes before the first higher one.
  if (list.empty() || list.back()->order < e->order) {
    list.push_back(e);
  } else {
    auto at = list.begin();
    while (at != list.end() && (*at)->order < e->order) ++at;
    list.insert(at, e);
  }
  // When the key is already taken, the entry that ends up held here gets the duplicate mark,
  // because it is the one a look-up by full name returns and warns about.
  auto [it, added] = c.files.try_emplace(sv(e->key), e);
  if (!added) {
    file_entry* held = it->second;
    if (e->order < held->order) {
      // A folder read again keeps its place: its file goes before those of later folders.
      it->second = e;
      e->flags.fetch_or(FILE_ENTRY_DUPLICATE, std::memory_order_relaxed);
    } else {
      held->flags.fetch_or(FILE_ENTRY_DUPLICATE, std::memory_order_relaxed);
    }
  }
}

// Takes an entry out of the indexes; the caller holds the write lock and frees it afterwards.
void remove_locked(PathCacheImpl& c, file_entry* e) {
  auto b = c.bases.find(base_of(e));
  if (b != c.bases.end()) {
    auto& list = b->second->files;
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i] == e) {
        list.erase(list.begin() + long(i));
        break;
      }
    }
    if (list.empty()) {
      // The map's key is a view into symbol text, not into this record, so the map entry can still
      // be erased after the delete.
      delete b->second;
      c.bases.erase(b);
    }
  }
  auto f = c.files.find(sv(e->key));
  if (f == c.files.end()) return;
  if (f->second == e) {
    // The next file of that name takes its place, so that the name is still found.
    file_entry* next = other_with_key(c, e, e->key);
    if (!next) {
      c.files.erase(f);
      return;
    }
    f->second = next;
  }
  // This is the entry that now answers for the name, unchanged or just promoted. Once nothing else
  // has its key, it stops counting as a duplicate.
  file_entry* held = f->second;
  if (!other_with_key(c, held, held->key))
    held->flags.fetch_and(~uint32_t(FILE_ENTRY_DUPLICATE), std::memory_order_relaxed);
}

// Deletes the files as well, so they must be out of the indexes by then: add_folder and
// pathcache_fast_removefolder take them out under the write lock first. A half-made folder without
// a list is accepted too.
void folder_entry_free(folder_entry* x) {
  // The watcher goes before the rest, since its message reads this record.
  if (x->watcher) object_free(x->watcher);
  x->watcher = nullptr;
  if (x->files) {
    for (file_entry* e : *x->files) delete e;
    delete x->files;
    x->files = nullptr;
  }
}

long folder_entry_filechanged(folder_entry* x, char*, long) {
  // The folder is not read here; the message just queues its id, and the callback decides what to
  // do when the queue runs.
  if (x->cache) queue_changed(x->cache, x->path);
  return 0;
}

// The queued work, on the main thread.
void run_queue(pathcache_fast* x) { zub::pathcache_run_queued(x); }

void pathcache_free_method(pathcache_fast* x) {
  PathCacheImpl* c = x->impl;
  if (!c) return;
  // The queue goes first, so that no queued run meets a half-freed cache.
  if (c->queue) qelem_free(c->queue);
  c->queue = nullptr;
  // The folders are copied out and the map cleared before they are freed, so it holds no dead
  // pointers during object_free.
  std::vector<folder_entry*> folders;
  for (auto& [id, f] : c->folders) folders.push_back(f);
  c->folders.clear();
  for (folder_entry* f : folders) object_free(f);
  for (file_entry* e : c->loose) delete e;
  for (auto& [k, b] : c->bases) delete b;
  delete c;
  x->impl = nullptr;
}

linklist* getpaths_method(pathcache_fast* x) { return pathcache_fast_getpaths(x); }

void init_classes() {
  static std::once_flag once;
  // Runs once even with several callers. A class that could not be made leaves its pointer null
  // and is not tried again; pathcache_fast_new tests both.
  std::call_once(once, [] {
    symbol* nobox = gensym("nobox");
    if (zubclass* c = class_new("pathcache_fast", nullptr, zub::to_method(&pathcache_free_method),
                                long(sizeof(pathcache_fast)), nullptr, 0)) {
      zub::add_direct<&getpaths_method>(c, "getpaths");
      class_register(nobox, c);
      s_cache_class = c;
    }
    if (zubclass* c = class_new("folder_entry", nullptr, zub::to_method(&folder_entry_free),
                                long(sizeof(folder_entry)), nullptr, 0)) {
      zub::add_direct<&folder_entry_filechanged>(c, "filechanged");
      class_register(nobox, c);
      s_folder_class = c;
    }
  });
}

// Adds (or reads again) a folder from its listing.
int16_t add_folder(pathcache_fast* x, int16_t path, const zub::FolderListing* listing,
                   bool keep_place) {
  // Folder ids are negative, so 0 and positive values are refused.
  if (!x || !x->impl || path >= 0) return -1;
  zub::FolderListing own;
  if (!listing) {
    if (!zub::folder_listing(path, &own)) return -1;
    listing = &own;
  }
  const char* dir = folder_path(path);
  if (!dir) return -1;
  PathCacheImpl& c = *x->impl;
  uint32_t seq;
  {
    auto it = c.seqs.find(path);
    // A folder read again keeps its number, so its files keep their rank against those of other
    // folders; a new one gets the next number and ranks last.
    if (keep_place && it != c.seqs.end()) {
      seq = it->second;
    } else {
      seq = c.next_seq++;
      c.seqs[path] = seq;
    }
  }
  auto* fe = static_cast<folder_entry*>(object_alloc(s_folder_class));
  if (!fe) return -1;
  fe->files = new (std::nothrow) std::vector<file_entry*>;
  if (!fe->files) {
    object_free(fe);
    return -1;
  }
  fe->path = path;
  fe->cache = x;
  fe->seq = seq;
  fe->files->reserve(listing->items.size());
  SuffixMemo memo;
  uint32_t index = 0;
  for (const zub::FolderListing::Item& item : listing->items) {
    symbol* name = item.name;
    if (!name || !name->name[0] || name->name[0] == '.') continue;
    const char* leaf = item.leaf ? item.leaf : name->name;
    // The folder's number fills the high half and the file's index the low half. The third file of
    // folder 3 gets 3 * 4294967296 + 2 = 12884901890, after everything in folder 2 and before
    // everything in folder 4.
    uint64_t order = (uint64_t(seq) << 32) | index++;
    file_entry* e = make_entry(x, name, leaf, path, item.type, false, item.modified, item.size,
                               order, fe, dir, &memo);
    // Out of memory ends the loop, and the folder is still added with the entries made so far.
    if (!e) break;
    fe->files->push_back(e);
    if (item.modified > fe->newest) fe->newest = item.modified;
  }
  // A folder whose watcher can't be made is added all the same; its changes are then not reported
  // from here.
  if (void* w = filewatcher_new(fe, path, "")) {
    fe->watcher = static_cast<object*>(w);
    filewatcher_start(w);
  }
  folder_entry* old = nullptr;
  {
    // The old entries go out and the new ones come in under one write lock, so a look-up sees the
    // folder as it was or as it is now, never half of it.
    zub::PathListsWriting w;
    auto it = c.folders.find(path);
    if (it != c.folders.end()) {
      old = it->second;
      for (file_entry* e : *old->files) remove_locked(c, e);
      it->second = fe;
    } else {
      c.folders.emplace(path, fe);
    }
    for (file_entry* e : *fe->files) insert_locked(c, e);
  }
  // Freed after the lock is released: the indexes no longer hold its files, and freeing the
  // watcher needn't keep look-ups waiting.
  if (old) object_free(old);
  return 0;
}

}  // namespace

void path_buildcache(void) {
  if (!path_getenablepathcache()) return;
  if (s_pathcache_fast.load()) {
    error("error: s_pathcache_fast is already allocated!");
    zub::pathcache_free_global();
  }
  pathcache_fast* x = pathcache_fast_new();
  if (!x) return;
  pathcache_fast_setfolderchangedcallback(x, path_pathcache_notifyfolderchanged, nullptr);
  // The call with a null buffer gets the count, the second one fills the ids; its own result then
  // sets the final size.
  int32_t n = zub::pathlist_ids(PATHLIST_SEARCH, nullptr, 0);
  std::vector<int16_t> ids(size_t(n > 0 ? n : 0));
  n = zub::pathlist_ids(PATHLIST_SEARCH, ids.data(), n);
  ids.resize(size_t(n > 0 ? n : 0));
  // The folders go in by their order in the search list, as earlier ones win between files of the
  // same name.
  for (int16_t id : ids) pathcache_fast_addfolder(x, id);
  // Published after the last folder is in, so that other threads don't search a half-filled cache
  // through the global pointer.
  s_pathcache_fast.store(x);
}

int16_t path_getenablepathcache(void) { return 1; }

pathcache_fast* pathcache_fast_new(void) {
  init_classes();
  if (!s_cache_class || !s_folder_class) return nullptr;
  auto* x = static_cast<pathcache_fast*>(object_alloc(s_cache_class));
  if (!x) return nullptr;
  x->impl = new (std::nothrow) PathCacheImpl;
  if (!x->impl) {
    // The free method returns at once when `impl` is null, so a record without its state can be
    // freed this way.
    object_free(x);
    return nullptr;
  }
  x->impl->queue = qelem_new(x, zub::to_method(&run_queue));
  return x;
}

void pathcache_fast_setfolderchangedcallback(pathcache_fast* x, void (*fn)(void*, int16_t),
                                             void* arg) {
  if (!x || !x->impl) return;
  x->impl->callback = fn;
  x->impl->arg = arg;
}

int16_t pathcache_fast_addfolder(pathcache_fast* x, int16_t path) {
  return add_folder(x, path, nullptr, true);
}

void pathcache_fast_removefolder(pathcache_fast* x, int16_t path) {
  if (!x || !x->impl) return;
  PathCacheImpl& c = *x->impl;
  folder_entry* old = nullptr;
  {
    zub::PathListsWriting w;
    auto it = c.folders.find(path);
    if (it != c.folders.end()) {
      old = it->second;
      for (file_entry* e : *old->files) remove_locked(c, e);
      c.folders.erase(it);
    }
    // The number is forgotten along with the folder: if it is added again, it ranks after the
    // others.
    c.seqs.erase(path);
  }
  if (old) object_free(old);
}

int16_t pathcache_fast_containsfolder(pathcache_fast* x, int16_t path) {
  if (!x || !x->impl) return 0;
  zub::PathListsReading r;
  return x->impl->folders.count(path) ? 1 : 0;
}

int16_t pathcache_fast_addfile(pathcache_fast* x, const char* name, int16_t path, uint32_t type) {
  if (!x || !x->impl || !name || !*name || name[0] == '.' || path >= 0) return -1;
  if (!platform::is_plain_name(name)) return -1;
  const char* folder = folder_path(path);
  if (!folder) return -1;
  platform::ItemRef ref;
  if (!zub::item_in_folder(path, name, false, &ref)) return -1;
  platform::ItemInfo info;
  if (platform::ref_stat(ref, true, &info) != 0) return -1;
  // The name comes from the spelling on disk, not from the caller's. The symbol is composed, while
  // the entry's leaf stays as the disk has it, for building system paths.
  symbol* sym = gensym(zub::composed(ref.leaf).c_str());
  bool typed = type != 0;
  if (!typed) {
    uint32_t t = 0;
    if (info.is_dir()) t = FOLDER_TYPE;
    else if (!fileformat_filetype_foldertest(ref.leaf, path, &t, nullptr, 0, 1, 0)) t = 0;
    type = t;
  }
  PathCacheImpl& c = *x->impl;
  // Each loose file takes a whole number from the folders' sequence and leaves the low half 0, so
  // it ranks after what was added before it.
  uint64_t order = uint64_t(c.next_seq++) << 32;
  file_entry* e = make_entry(x, sym, platform::intern(ref.leaf), path, type, typed,
                             info.modified + FILE_DATE_OFFSET, info.is_dir() ? 0 : info.size,
                             order, nullptr, folder, nullptr);
  if (!e) return -1;
  zub::PathListsWriting w;
  c.loose.push_back(e);
  insert_locked(c, e);
  return 0;
}

namespace {

// Takes an entry out of the cache for good; the caller holds the write lock. Loose entries are
// freed here; entries of folders leave their folder's list.
void drop_locked(PathCacheImpl& c, file_entry* e) {
  // The indexes come first, because remove_locked reads the entry's key and base, which are gone
  // after the delete.
  remove_locked(c, e);
  if (e->folder) {
    auto& files = *e->folder->files;
    for (size_t i = 0; i < files.size(); ++i) {
      if (files[i] == e) {
        files.erase(files.begin() + long(i));
        break;
      }
    }
  } else {
    for (size_t i = 0; i < c.loose.size(); ++i) {
      if (c.loose[i] == e) {
        c.loose.erase(c.loose.begin() + long(i));
        break;
      }
    }
  }
  delete e;
}

}  // namespace

void pathcache_fast_removefile(pathcache_fast* x, const char* name) {
  if (!x || !x->impl || !name) return;
  char buf[MAX_FILENAME_CHARS];
  std::string spill;
  std::string key(pathcache_lowered(name, buf, sizeof buf, &spill));
  PathCacheImpl& c = *x->impl;
  zub::PathListsWriting w;
  auto it = c.files.find(key);
  // Only the entry held for the name goes. If another file has the same name, remove_locked puts
  // it in its place and the name is still found.
  if (it != c.files.end()) drop_locked(c, it->second);
}

void pathcache_fast_removefileinfolder(pathcache_fast* x, const char* name, int16_t path) {
  if (!x || !x->impl || !name) return;
  // Folder 0 stands for whichever file is held under the name.
  if (path == 0) {
    pathcache_fast_removefile(x, name);
    return;
  }
  // The keys are lower case: a name spelt with capitals is lowered to find its entry.
  char buf[MAX_FILENAME_CHARS];
  std::string spill;
  std::string key(pathcache_lowered(name, buf, sizeof buf, &spill));
  PathCacheImpl& c = *x->impl;
  zub::PathListsWriting w;
  auto it = c.files.find(key);
  if (it == c.files.end()) return;
  file_entry* held = it->second;
  if (held->path == path) {
    drop_locked(c, held);
    return;
  }
  // The file of that folder is not the one found by name: take it out; the one found keeps its
  // place.
  file_entry* mine = nullptr;
  auto b = c.bases.find(base_of(held));
  if (b != c.bases.end())
    for (file_entry* o : b->second->files)
      if (o->key == held->key && o->path == path) mine = o;
  if (mine) drop_locked(c, mine);
  else held->flags.fetch_and(~uint32_t(FILE_ENTRY_DUPLICATE), std::memory_order_relaxed);
}

int16_t pathcache_fast_locatefile(pathcache_fast* x, char* name, int16_t* path, uint32_t* type,
                                  const uint32_t* types, int16_t count) {
  return pathcache_fast_locate_entry(x, name, path, type, types, count, nullptr);
}

// Finds a file and writes its stored spelling back to `name`, which must have room for
// MAX_FILENAME_CHARS. Returns 0, or -1 with `name` unchanged. The entry handed out still belongs
// to the cache, and a writer may delete it once the read lock is released here.
int16_t pathcache_fast_locate_entry(pathcache_fast* x, char* name, int16_t* path, uint32_t* type,
                                    const uint32_t* types, int16_t count, file_entry** entry) {
  if (entry) *entry = nullptr;
  if (!x || !x->impl || !name || !*name) return -1;
  if (!types) count = 0;
  char fullbuf[MAX_FILENAME_CHARS];
  std::string spill;
  std::string_view full = pathcache_lowered(name, fullbuf, sizeof fullbuf, &spill);
  // Longer names are refused, as `basebuf` needs a place for the ending null.
  if (full.size() >= MAX_FILENAME_CHARS) return -1;
  char basebuf[MAX_FILENAME_CHARS];
  std::memcpy(basebuf, full.data(), full.size());
  basebuf[full.size()] = 0;
  if (count > 0) fileformat_stripsuffix(basebuf, types, count);
  std::string_view base(basebuf);

  PathCacheImpl& c = *x->impl;
  file_entry* taken = nullptr;
  bool alias = false;
  zub::PathListsReading reading;
  // If ".wav" belongs to the given types, "a.wav" is cut to "a", differs from the full name and is
  // looked up as it stands. A plain "a" is not cut, so the files with base "a" are compared by
  // type below. Without types the full name must match.
  if (base != full || count < 1) {
    auto it = c.files.find(full);
    if (it == c.files.end()) return -1;
    file_entry* e = it->second;
    Checked k = check(e);
    if (!k.present) {
      // The read lock doesn't allow the entry to be removed here, so that is left to the queue.
      queue_stale(x, e);
      return -1;
    }
    taken = e;
    alias = k.alias;
  } else {
    auto it = c.bases.find(base);
    if (it == c.bases.end()) return -1;
    // The lowest place in `types` found so far; it starts above the places a count of this type
    // can reach in practice.
    int16_t best = INT16_MAX;
    for (file_entry* e : it->second->files) {
      Checked k = check(e);
      if (!k.present) {
        queue_stale(x, e);
        continue;
      }
      uint32_t t = e->type.load(std::memory_order_relaxed);
      int16_t at = 0;
      while (at < count && types[at] != t) ++at;
      // Files whose type the caller did not list are passed over.
      if (at == count) continue;
      if (sv(e->key) == base) {
        // A file without suffix is the name itself.
        taken = e;
        alias = k.alias;
        break;
      }
      // An earlier place in `types` wins, and on a tie the first file stays. With types {A, B}, a
      // B file in the first folder is taken with place 1, then an A file in the second replaces
      // it, as 0 < 1.
      if (!taken || at < best) {
        taken = e;
        best = at;
        alias = k.alias;
      }
    }
  }
  if (!taken) return -1;
  uint32_t flags = taken->flags.load(std::memory_order_relaxed);
  bool warn = false;
  // The plain test avoids a write on most look-ups; the fetch_or then lets one thread through. The
  // `warned` set is asked as well, since a folder read again has new entries without this mark.
  if ((flags & FILE_ENTRY_DUPLICATE) && !(flags & FILE_ENTRY_WARNED) &&
      !(taken->flags.fetch_or(FILE_ENTRY_WARNED) & FILE_ENTRY_WARNED)) {
    std::lock_guard<std::mutex> hold(c.queued_lock);
    warn = c.warned.insert(taken->key).second;
  }
  if (warn) {
    char full_name[MAX_PATH_CHARS];
    if (path_topathname(taken->path, taken->name->name, full_name) != 0)
      std::snprintf(full_name, sizeof full_name, "%s", taken->name->name);
    post("Warning: you have multiple files in your search path with the name %s",
         taken->name->name);
    post("  using this file: %s", full_name);
  }
  int16_t folder = taken->path;
  if (alias) {
    // path_resolvefile takes a writable buffer, so it gets a copy of the leaf. If the link can't
    // be resolved, the folder of the link itself is returned.
    char leaf[MAX_PATH_CHARS];
    std::snprintf(leaf, sizeof leaf, "%s", taken->leaf);
    int16_t target = 0;
    if (path_resolvefile(leaf, folder, &target) == 0 && target) folder = target;
  }
  std::snprintf(name, MAX_FILENAME_CHARS, "%s", taken->name->name);
  if (path) *path = folder;
  if (type) *type = taken->type.load(std::memory_order_relaxed);
  if (entry) *entry = taken;
  return 0;
}

void path_dumppathcache(void) { pathcache_fast_dump(zub::pathcache_ready()); }

namespace {

void date_parts(int64_t seconds1904, struct tm* out) {
  time_t unix_time = time_t(seconds1904 - FILE_DATE_OFFSET);
  // A date that can't be converted gives all zeros, which the dump prints as year 1900, month 1,
  // day 0.
  if (!localtime_r(&unix_time, out)) std::memset(out, 0, sizeof *out);
}

// Hashes name, date and size of the files in list order, with a null after each. The caller holds
// the lock; an empty folder gives an empty string.
std::string signature_locked(const folder_entry* f) {
  std::string text;
  text.reserve(4096);
  for (const file_entry* e : *f->files) {
    char line[MAX_FILENAME_CHARS + 64];
    int n = std::snprintf(line, sizeof line, "%s%llu%llu", e->name->name,
                          static_cast<unsigned long long>(e->moddate.load()),
                          static_cast<unsigned long long>(e->size.load()));
    if (n < 0) continue;
    // snprintf returns the length it wanted to write, so for a line that was cut just the part in
    // the buffer is added.
    text.append(line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
    text.push_back('\0');
  }
  char* digest = nullptr;
  std::string out;
  if (!text.empty() && md5_hash(text.data(), long(text.size()), &digest) == 0 && digest) {
    out = digest;
    // The digest was allocated for this call and must be freed here, after it is copied.
    sysmem_freeptr(digest);
  }
  return out;
}

}  // namespace

void pathcache_fast_dump(pathcache_fast* x) {
  if (!x || !x->impl) return;
  PathCacheImpl& c = *x->impl;
  zub::PathListsReading reading;
  // The file count is that of distinct keys, so files of the same name count once here though each
  // is listed below.
  post("pathcache_fast_dump: %d folders, %d files, and %d basenames\n", int(c.folders.size()),
       int(c.files.size()), int(c.bases.size()));
  std::vector<folder_entry*> folders;
  for (auto& [id, f] : c.folders) folders.push_back(f);
  // The map has no order of its own; sorting by number prints the folders by rank.
  std::sort(folders.begin(), folders.end(),
            [](const folder_entry* a, const folder_entry* b) { return a->seq < b->seq; });
  for (const folder_entry* f : folders) {
    struct tm t;
    date_parts(f->newest, &t);
    char name[MAX_PATH_CHARS];
    if (path_topathname(f->path, "", name) != 0) name[0] = 0;
    post("folder: %s    %4lu-%02lu-%02lu %02lu:%02lu:%02lu    %s\n",
         signature_locked(f).c_str(), (unsigned long)(t.tm_year + 1900),
         (unsigned long)(t.tm_mon + 1), (unsigned long)t.tm_mday, (unsigned long)t.tm_hour,
         (unsigned long)t.tm_min, (unsigned long)t.tm_sec, name);
    for (const file_entry* e : *f->files) {
      date_parts(e->moddate.load(), &t);
      uint32_t ty = e->type.load();
      // The type is printed as four characters, high byte first. Bytes outside printable ASCII
      // become a question mark, so type 0 shows as four of them.
      auto ch = [](uint32_t v) { return v >= 32 && v < 127 ? char(v) : '?'; };
      post("%10llu    '%c%c%c%c'    %4u-%02u-%02u %02u:%02u:%02u    %s\n",
           static_cast<unsigned long long>(e->size.load()), ch(ty >> 24), ch((ty >> 16) & 0xFF),
           ch((ty >> 8) & 0xFF), ch(ty & 0xFF), unsigned(t.tm_year + 1900),
           unsigned(t.tm_mon + 1), unsigned(t.tm_mday), unsigned(t.tm_hour), unsigned(t.tm_min),
           unsigned(t.tm_sec), e->name->name);
    }
    post("%s", std::string(76, '-').c_str());
  }
}

linklist* pathcache_fast_getpaths(pathcache_fast* x) {
  linklist* out = linklist_new();
  // Without a cache the list is returned empty. The caller has to free it.
  if (!out || !x || !x->impl) return out;
  zub::PathListsReading reading;
  std::vector<folder_entry*> folders;
  for (auto& [id, f] : x->impl->folders) folders.push_back(f);
  std::sort(folders.begin(), folders.end(),
            [](const folder_entry* a, const folder_entry* b) { return a->seq < b->seq; });
  // The items are folder ids stored as pointer values, not memory that could be read or freed.
  for (const folder_entry* f : folders)
    linklist_append(out, reinterpret_cast<void*>(intptr_t(f->path)));
  return out;
}

namespace zub {

bool folder_listing(int16_t path, FolderListing* out) {
  // Cleared before the folder is opened, so a failure leaves no items of an earlier listing.
  out->items.clear();
  folderstate* state = static_cast<folderstate*>(path_openfolder(path));
  if (!state) return false;
  uint32_t type = 0;
  char name[MAX_FILENAME_CHARS];
  out->items.reserve(size_t(folderstate_pending(state)));
  while (path_foldernextfile(state, &type, name, FOLDERNEXT_SNIFF)) {
    // The details of the file just returned; without them the name is interned from the buffer,
    // and date and size are 0.
    const fileref* entry = folderstate_current(state);
    FolderListing::Item item;
    item.name = entry && entry->name ? entry->name : gensym(name);
    // The items outlive the folder state closed below, so the texts they point to must too.
    item.leaf = entry && entry->ref.leaf ? entry->ref.leaf : item.name->name;
    item.type = type;
    item.modified = entry ? entry->modified : 0;
    item.size = entry ? entry->size : 0;
    out->items.push_back(item);
  }
  path_closefolder(state);
  return true;
}

// Null until a cache is built; pathcache_ready is the call that builds one that was asked for.
pathcache_fast* pathcache_global() { return s_pathcache_fast.load(std::memory_order_acquire); }

void path_buildcache_when_needed() {
  // Set before the call is deferred: whichever comes first, that call or a pathcache_ready, builds
  // the cache, and the other finds nothing to do.
  s_cache_wanted.store(true, std::memory_order_release);
  defer_low(nullptr, to_method(&build_wanted_later), nullptr, 0, nullptr);
}

pathcache_fast* pathcache_ready() {
  if (s_cache_wanted.load(std::memory_order_acquire)) build_wanted();
  return pathcache_global();
}

void pathcache_searchfolder_added(int16_t path) {
  // Without a cache there is nothing to update, as path_buildcache reads the search list when it
  // runs.
  if (pathcache_fast* x = pathcache_global()) add_folder(x, path, nullptr, true);
}

void pathcache_searchfolder_removed(int16_t path) {
  if (pathcache_fast* x = pathcache_global()) pathcache_fast_removefolder(x, path);
}

void pathcache_searchfolder_changed(int16_t path, const FolderListing* listing) {
  pathcache_fast* x = pathcache_global();
  if (!x) return;
  // A folder that is neither cached nor in the search list is ignored. With a null listing
  // add_folder reads the folder itself.
  if (pathcache_fast_containsfolder(x, path) || pathlist_find(PATHLIST_SEARCH, path, nullptr))
    add_folder(x, path, listing, true);
}

int16_t pathcache_fast_refreshfolder(pathcache_fast* x, int16_t path,
                                     const FolderListing* listing) {
  return add_folder(x, path, listing, true);
}

void pathcache_free_global() {
  s_cache_wanted.store(false, std::memory_order_release);  // nor made later
  pathcache_fast* x = nullptr;
  {
    // The write lock waits for look-ups that hold the read lock. The pointer is taken away under
    // it, and the cache is freed after it is released.
    PathListsWriting w;
    x = s_pathcache_fast.exchange(nullptr);
  }
  if (x) object_free(x);
}

void pathcache_run_queued(pathcache_fast* x) {
  if (!x || !x->impl) return;
  PathCacheImpl& c = *x->impl;
  std::vector<std::pair<int16_t, file_entry*>> stale;
  std::vector<int16_t> changed;
  {
    // Both lists are swapped out under a short lock; work queued from here on goes to the next
    // run.
    std::lock_guard<std::mutex> hold(c.queued_lock);
    stale.swap(c.stale);
    changed.swap(c.changed);
  }
  if (!stale.empty()) {
    PathListsWriting w;
    for (auto& [path, e] : stale) {
      // The entry may have gone with its folder meanwhile: only one still held is touched.
      bool held = false;
      auto f = c.folders.find(path);
      if (f != c.folders.end())
        for (file_entry* o : *f->second->files) held = held || o == e;
      for (file_entry* o : c.loose) held = held || o == e;
      if (!held) continue;
      // The file may be back by now. It is then kept, and its mark is cleared so that a later miss
      // can queue it again.
      if (check(e).present) {
        e->stale.store(0);
        continue;
      }
      drop_locked(c, e);
    }
  }
  // Each folder is reported once per run: -5, -5, -7 gives two calls. The write lock is released
  // by now, which matters because a callback that refreshes the folder takes it again.
  std::unordered_set<int16_t> told;
  for (int16_t path : changed)
    if (told.insert(path).second && c.callback) c.callback(c.arg, path);
}

void pathcache_counts(pathcache_fast* x, long* folders, long* files, long* bases) {
  if (folders) *folders = 0;
  if (files) *files = 0;
  if (bases) *bases = 0;
  if (!x || !x->impl) return;
  PathListsReading reading;
  if (folders) *folders = long(x->impl->folders.size());
  if (files) *files = long(x->impl->files.size());
  if (bases) *bases = long(x->impl->bases.size());
}

std::string pathcache_folder_signature(pathcache_fast* x, int16_t path) {
  if (!x || !x->impl) return {};
  PathListsReading reading;
  auto it = x->impl->folders.find(path);
  // An unknown folder gives an empty string, the same as a folder without files.
  return it == x->impl->folders.end() ? std::string() : signature_locked(it->second);
}

}  // namespace zub
