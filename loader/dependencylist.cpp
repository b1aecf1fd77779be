/*
 * Finds the files a patcher uses and stores them in a collective. A walk goes through the
 * patcher's declared dependencies, snapshots, boxes and subpatchers; each name found is resolved
 * to a file, listed once, and itself walked when it is a patcher file or a folder. The list's
 * source field names the file being walked and is saved and restored around nested walks. A
 * refresh keeps the old list beside the new one until the walk ends, so that unchanged files are
 * neither searched for nor loaded again. Building a collective reads the finished list and walks
 * nothing.
 */
#include "loader/dependencylist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/files/collfile.h"
#include "kernel/files/filekinds.h"
#include "kernel/files/fileops.h"
#include "kernel/files/fileref.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/namedfolders.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathtable.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/system/post.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/evaluate.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/patcherquery.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/strutils.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/systime.h"
#include "loader/internal.h"
#include "loader/loader.h"
#include "loader/nametab.h"
#include "loader/services.h"
#include "patcher/box.h"
#include "patcher/patcherdoc.h"
#include "patcher/patcherops.h"
#include "patcher/records.h"

namespace zub::loader {

// The arrays of the lists (dependencies in order, name tables) in power-of-two sizes, with the
// sizes freed kept for the next list of this thread. A list is built by doubling its arrays and
// a refresh builds a new list beside the old one, then frees the old one: kept, those arrays
// are reused warm instead of being handed back to the system and faulted in again, page by
// page, by the next list of a similar size.
// Set as the thread's spares go: a list freed later in the thread's exit (by a static's
// destructor) then frees its arrays at once. A flag of its own, outside the spares, so that
// it stays set once they are destroyed.
thread_local bool t_spares_closed = false;

// Each array is filed under its power of two, so take and give must be called with the same class
// for one array. The memory comes from plain operator new: an array freed on another thread simply
// joins that thread's spares.
class SpareArrays {
 public:
  static SpareArrays& mine() {
    thread_local SpareArrays spares;
    return spares;
  }
  ~SpareArrays() {
    t_spares_closed = true;
    for (auto& kept : kept_)
      for (void* p : kept) ::operator delete(p);
  }

  // Rounds up to a power of two: 64 bytes or fewer give 6, 65 give 7 (128 bytes), 1000 give 10
  // (1024 bytes).
  static int size_class(size_t bytes) {
    int c = 6;  // 64 bytes at least
    while ((size_t(1) << c) < bytes) ++c;
    return c;
  }
  void* take(int c) {
    // Tested before kept_ is touched, because once the flag is set the kept arrays are gone.
    if (t_spares_closed) return ::operator new(size_t(1) << c);
    if (c < kClasses && !kept_[size_t(c)].empty()) {
      // The array given back last is handed out first, as it is the likeliest to be still in the
      // caches.
      void* p = kept_[size_t(c)].back();
      kept_[size_t(c)].pop_back();
      bytes_ -= size_t(1) << c;
      return p;
    }
    return ::operator new(size_t(1) << c);
  }
  void give(void* p, int c) {
    const size_t bytes = size_t(1) << c;
    // An array is kept only within both limits, the number for its class and the bytes for the
    // thread; one that would pass either is freed at once.
    if (!t_spares_closed && c < kClasses && kept_[size_t(c)].size() < kKeptEach &&
        bytes_ + bytes <= kKeptMost) {
      kept_[size_t(c)].push_back(p);
      bytes_ += bytes;
      return;
    }
    ::operator delete(p);
  }

 private:
  static constexpr int kClasses = 32;
  static constexpr size_t kKeptEach = 4;
  // 32 MB for each thread. Class 25 is exactly that size, so an array of a higher class is never
  // kept.
  static constexpr size_t kKeptMost = size_t(32) << 20;
  std::vector<void*> kept_[kClasses];
  // The sum of the kept arrays' rounded sizes; take and give must change it together with kept_.
  size_t bytes_ = 0;
};

// Holds no state, as the spares belong to the thread and not to the container. Two allocators are
// therefore equal, and containers may swap or move their arrays freely, which the index relies on
// when it grows.
template <typename T>
struct SpareAllocator {
  using value_type = T;
  SpareAllocator() = default;
  template <typename U>
  SpareAllocator(const SpareAllocator<U>&) {}
  T* allocate(size_t n) {
    return static_cast<T*>(SpareArrays::mine().take(SpareArrays::size_class(n * sizeof(T))));
  }
  // A container passes the same n here as to allocate, which leads to the same size class and thus
  // the true size of the block.
  void deallocate(T* p, size_t n) {
    SpareArrays::mine().give(p, SpareArrays::size_class(n * sizeof(T)));
  }
  template <typename U>
  bool operator==(const SpareAllocator<U>&) const {
    return true;
  }
};

// Holds plain pointers: destroying the vector frees no dependency, so free_items must run first.
struct DependencyItems : std::vector<t_dependency*, SpareAllocator<t_dependency*>> {};

// The dependencies of a list by name: open addressing over one table, probed linearly, whose
// slots hold a dependency's place in the list and a few bits of its name's hash, 8 bytes each,
// so that the table of a large list still fits the processor's caches. The name itself is
// compared only when those bits match. The table grows by doubling and never loses an entry,
// so adding to a list of any size costs the same small amount.
class DependencyIndex {
 public:
  using Items = DependencyItems;

  DependencyIndex() = default;
  DependencyIndex(const DependencyIndex&) = delete;
  DependencyIndex& operator=(const DependencyIndex&) = delete;

  // The slots hold places, not pointers, so the list passed must be the one the names were added
  // from. Names are unique symbols and are compared by address. The probe ends because add keeps
  // at least a quarter of the slots empty.
  t_dependency* find(const Items& items, symbol* name) const {
    if (slots_.empty()) return nullptr;
    const uint32_t tag = hash(name);
    for (size_t i = home(tag);; i = (i + 1) & mask()) {
      const Slot s = slots_[i];
      if (!s.place) return nullptr;
      if (s.tag == tag && items[s.place - 1]->name == name) return items[s.place - 1];
    }
  }

  // Indexes the dependency at `place` in the list, unless its name is indexed already: the
  // first of each name is the one found.
  void add(const Items& items, size_t place) {
    // Keeps the table at most three quarters full: 64 slots take 48 names, and the 49th doubles
    // them, as 49 * 4 = 196 is over 64 * 3 = 192. An empty table also grows here, before its first
    // probe.
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    symbol* name = items[place]->name;
    const uint32_t tag = hash(name);
    for (size_t i = home(tag);; i = (i + 1) & mask()) {
      const Slot s = slots_[i];
      if (!s.place) {
        slots_[i] = {tag, uint32_t(place + 1)};
        ++count_;
        return;
      }
      if (s.tag == tag && items[s.place - 1]->name == name) return;
    }
  }

  // bits_ keeps its old value; grow sees an empty table and starts again at 64 slots.
  void clear() {
    slots_.clear();
    count_ = 0;
  }

 private:
  struct Slot {
    uint32_t tag;
    uint32_t place;  // in the list, plus one; 0 for an empty slot
  };

  // Symbols lie at least 16 bytes apart: the multiply spreads the address's middle bits into
  // the high ones. Their top bits choose the slot, so growing needs no name.
  static uint32_t hash(symbol* name) {
    // The product wraps at 64 bits on purpose, and its upper half is kept as the tag.
    return uint32_t((uint64_t(reinterpret_cast<uintptr_t>(name)) * 0x9E3779B97F4A7C15ull) >> 32);
  }
  size_t mask() const { return slots_.size() - 1; }
  // Takes the top bits_ bits of the tag, so 6 bits give slots 0 to 63. bits_ must not be 0 here,
  // since shifting a 32-bit value by 32 is undefined; find returns early on an empty table and add
  // grows it first.
  size_t home(uint32_t tag) const { return size_t(tag >> (32 - bits_)); }

  void grow() {
    std::vector<Slot, SpareAllocator<Slot>> old;
    old.swap(slots_);
    bits_ = old.empty() ? 6 : bits_ + 1;
    slots_.assign(size_t(1) << bits_, Slot{0, 0});
    // Each name is in the old table once, so an entry goes into the first free slot from its new
    // home with no comparison.
    for (const Slot& o : old) {
      if (!o.place) continue;
      size_t i = home(o.tag);
      while (slots_[i].place) i = (i + 1) & mask();
      slots_[i] = o;
    }
  }

  std::vector<Slot, SpareAllocator<Slot>> slots_;
  size_t count_ = 0;
  int bits_ = 0;
};

}  // namespace zub::loader

using zub::loader::DependencyIndex;

namespace {

zubclass* g_dependency_class = nullptr;
zubclass* g_list_class = nullptr;

constexpr uint32_t TYPE_FOLDER = zub::fourcc("fold");
constexpr uint32_t TYPE_DEPENDENCY_PACKAGE = zub::fourcc("pkg@");
constexpr uint32_t TYPE_APP = zub::fourcc("APPL");
using zub::loader::TYPE_JSON;
using zub::loader::TYPE_TEXT;
constexpr uint32_t TYPE_BINARYPATCHER = zub::fourcc("zubb");
using zub::loader::TYPE_EXTERNAL;

// Kind masks of the type lists.
using zub::loader::MASK_EXTERNALS;
constexpr long MASK_PATCHERFILES = 41;  // documents, devices, code-generation patchers
constexpr long MASK_USEDFILES = 43;     // the same and externals

std::vector<uint32_t> typelist(long mask) {
  uint32_t types[TYPELIST_MOST + 1] = {};
  int16_t count = 0;
  typelist_make(types, mask, &count);
  return std::vector<uint32_t>(types, types + count);
}

bool is_external_type(uint32_t type) {
  // Made at the first call and kept, as this test runs for each dependency that is filtered or
  // stored.
  static const std::vector<uint32_t> ext = typelist(MASK_EXTERNALS);
  return std::find(ext.begin(), ext.end(), type) != ext.end();
}

// ---- dependency ----

void* dependency_free(t_dependency* d) {
  // Frees only what the dependency owns beyond its own memory, the list of further sources; the
  // symbols are shared and stay.
  delete d->sources.more;
  d->sources = {};
  return nullptr;
}

// Answers with one atom holding a new array of the source names, empty when there are none. The
// caller's atom is used when it passes one; otherwise one is allocated here.
long dependency_attrgetsources(t_dependency* d, void*, long* ac, atom** av) {
  if (!ac || !av) return -1;
  atomarray* a = atomarray_new(0, nullptr);
  for (symbol* source : d->sources) {
    atom s;
    atom_setsym(&s, source);
    atomarray_appendatom(a, &s);
  }
  *ac = 1;
  if (!*av) *av = static_cast<atom*>(sysmem_newptr(sizeof(atom)));
  atom_setobj(*av, a);
  return 0;
}

// ---- the list ----

void index_add(t_dependencylist* x, t_dependency* d) {
  // The dependency must be in the list before it is indexed, because the index reads its name
  // through its place.
  x->items->push_back(d);
  x->byname->add(*x->items, x->items->size() - 1);
}

void free_items(t_dependencylist* x) {
  if (!x->items) return;
  for (t_dependency* d : *x->items) object_free(d);
  // The index goes with the items: its places would otherwise point into an emptied list.
  x->items->clear();
  x->byname->clear();
}

void* list_free(t_dependencylist* x) {
  // The previous list is a list object of its own, so freeing it comes back through this function
  // for its items and indexes.
  if (x->previous) object_free(x->previous);
  x->previous = nullptr;
  free_items(x);
  delete x->items;
  delete x->byname;
  delete x->bysource;
  return nullptr;
}

symbol* sym_attr(void* x, const char* name) {
  symbol* s = object_attr_getsym(x, gensym(name));
  return s ? s : gensym("");
}

bool empty(symbol* s) { return !s || !s->name[0]; }

// A name into a path buffer, cut to its size as the searches expect.
void copy_name(char (&buf)[MAX_PATH_CHARS], symbol* name) {
  const size_t n = strnlen(name->name, MAX_PATH_CHARS - 1);
  std::memcpy(buf, name->name, n);
  buf[n] = 0;
}

// The symbol of a name a search may have changed. It is made only when the name did change
// (making one costs a look-up in the symbol table, which grows with every name).
symbol* found_symbol(const char* found, symbol* name) {
  return std::strcmp(found, name->name) == 0 ? name : gensym(found);
}

// Loads the patcher file unseen and walks it. Its loadbangs never run: they stay suspended
// through the load, and whatever its objects queued is dropped before it is freed.
void investigate_patcher(t_dependencylist* x, t_dependency* d);
void investigate_folder(t_dependencylist* x, t_dependency* d);

// Adds again what the previous list had from an unchanged patcher file.
void copy_sources(t_dependencylist* x, symbol* patchername, int depth) {
  // Replays the old list's entries that had this file as a source, without loading the file. The
  // depth limit bounds the recursion for long chains of patchers.
  t_dependencylist* old = x->previous;
  if (!old || !old->bysource || depth > 64) return;
  auto it = old->bysource->find(patchername);
  if (it == old->bysource->end()) return;
  const std::vector<t_dependency*> olds = it->second;
  symbol* saved = x->source;
  for (t_dependency* od : olds) {
    int64_t modified = 0, size = 0;
    const bool found = od->path &&
                       path_getfiledatesandsize(od->name->name, int16_t(od->path), nullptr,
                                                &modified, nullptr, &size) == 0;
    uint32_t one = uint32_t(od->type);
    // Must be asked before the file is added below, since afterwards the answer would be yes for
    // each file. It also ends the recursion when two patchers use each other.
    const bool existed = dependencylist_getnamed(x, od->name, &one, 1) != nullptr;
    // An unchanged file is added without being investigated, as its own files are copied from the
    // old list instead. One that changed, or was never found, goes through the full way. A date of
    // 0 is unknown and never counts as unchanged.
    if (od->moddate && found && modified == od->moddate) {
      dependencylist_adddependency(x, od->name, od->path, &one, 1, 0, patchername, 1);
      // A file already in the new list has had its own files copied.
      if (uint32_t(od->type) == TYPE_JSON && !existed) copy_sources(x, od->name, depth + 1);
    } else {
      dependencylist_adddependency(x, od->name, od->path, &one, 1, 0, patchername, 0);
    }
  }
  x->source = saved;
}

// An old entry of the same name but another type is no match: nothing known about it would hold
// for the new file.
t_dependency* previous_named(t_dependencylist* x, symbol* name, uint32_t type) {
  if (!x->previous) return nullptr;
  t_dependency* d = x->previous->byname->find(*x->previous->items, name);
  return d && uint32_t(d->type) == type ? d : nullptr;
}

void investigate_patcher(t_dependencylist* x, t_dependency* d) {
  d->ispatcher = 1;
  t_dependency* old = previous_named(x, d->name, uint32_t(d->type));
  if (old && old->moddate && old->moddate == d->moddate) {
    copy_sources(x, d->name, 0);
    return;
  }
  // Each suspend needs its resume, so no return may be added between the two.
  loadbang_suspend();
  void* p = primload(d->name->name, int16_t(d->path));
  zub::hook(&zub::loader::Services::loadbang_clearqueue)();
  if (p && zub::object_valid(p) && ispatcher(p)) {
    dependencylist_appendpatcher(x, static_cast<t_jpatcher*>(p), d->name, 0);
  }
  // Asked again because the walk has sent messages to the patcher's objects since the first test.
  if (p && zub::object_valid(p)) object_free(p);
  loadbang_resume();
}

// Lists a folder's files as dependencies with the folder's name as their source. A folder that
// isn't found keeps path 0 and adds nothing.
void investigate_folder(t_dependencylist* x, t_dependency* d) {
  int16_t folder = 0;
  if (nameinpath(d->name->name, &folder) != 0) return;
  // A folder that was found keeps where: such folders go into collectives through their files.
  d->path = folder;
  void* state = path_openfolder(folder);
  if (!state) return;
  // While this is set, new dependencies are marked as known only through a folder, including those
  // found by walking a patcher in it. The old value is put back because folders can be reached
  // from within one another.
  const long saved = x->foldermode;
  x->foldermode = 1;
  char name[MAX_PATH_CHARS];
  uint32_t type = 0;
  // The names are gathered and the folder closed before the first is added, since adding one may
  // load a patcher and open further folders.
  std::vector<std::pair<std::string, uint32_t>> files;
  while (path_foldernextfile(state, &type, name, 0)) {
    if (type == TYPE_APP || type == TYPE_FOLDER || name[0] == '.') continue;
    files.emplace_back(name, type);
  }
  path_closefolder(state);
  for (const auto& [n, t] : files) {
    uint32_t one = t;
    dependencylist_adddependency(x, gensym(n.c_str()), folder, &one, 1, 0, d->name, 0);
  }
  x->foldermode = saved;
}

// The file-usage messages, evaluated while "#CX" names the list.
void evaluate_usage(t_dependencylist* x, binbuf* b) {
  // The messages are addressed to this symbol and reach whatever its thing points to. The old
  // value is put back because a file named here may be a patcher whose own usage is evaluated
  // before this call ends.
  symbol* cx = gensym("#CX");
  void* saved = cx->thing;
  cx->thing = x;
  binbuf_eval(b, 0, nullptr, nullptr);
  cx->thing = saved;
}

long m_refresh(t_dependencylist* x) { return dependencylist_refresh(x); }

void* m_addfile(t_dependencylist* x, long flags, symbol* name, long path) {
  dependencylist_addfile(x, flags, name, path);
  return nullptr;
}
void* m_addfilename(t_dependencylist* x, long flags, symbol* name) {
  dependencylist_addfilename(x, flags, name);
  return nullptr;
}
void* m_copyfolder(t_dependencylist*, symbol*, long) { return nullptr; }
void* m_makefolder(t_dependencylist*, symbol*) { return nullptr; }
void* m_addpackage(t_dependencylist* x, symbol* name, symbol* source) {
  dependencylist_addpackage(x, name, source);
  return nullptr;
}

// Bytes of a system file into a new handle, or null.
char** read_handle(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  char** h = sysmem_newhandle(intptr_t(bytes.size() ? bytes.size() : 1));
  if (!h) return nullptr;
  if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

xpcentry* add_bytes(xpcoll* coll, char** h, const std::string& name, uint32_t type,
                    uint32_t date) {
  // Null is what read_handle gives for a file it can't open; that part is then left out. Otherwise
  // the handle is freed here whether or not an entry was made, so the caller must not use it
  // again.
  if (!h) return nullptr;
  xpcentry* e = xpcoll_addhandle(coll, h, name.c_str(), type, 0, 0, 0, date);
  sysmem_freehandle(h);
  return e;
}

// A plug-in bundle goes in as its main entry and its parts, named after its lower-case base
// name, so that the loader can lay the bundle out again from the collective alone.
void add_external(xpcoll* coll, t_dependency* d, uint32_t date) {
  char sys[MAX_PATH_CHARS];
  if (!zub::path_syspath(int16_t(d->path), sys, sizeof sys)) return;
  namespace fs = std::filesystem;
  const fs::path bundle = fs::path(sys) / d->name->name;
  // With an error code, testing or opening a missing folder doesn't throw: the loops over "Linux"
  // and "Resources" then simply run zero times.
  std::error_code ec;
  if (!fs::is_directory(bundle, ec)) {
    error("dependencylist: %s is not a plug-in bundle", d->name->name);
    return;
  }
  // Only the last suffix is cut and a leading dot is no suffix: "My.Plug.ext" becomes "my.plug",
  // while ".ext" stays whole.
  std::string base = d->name->name;
  if (size_t dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.resize(dot);
  base = zub::ascii_lowercase(base.c_str());
  const fs::path contents = bundle / "Contents";
  fs::path executable;
  for (const auto& item : fs::directory_iterator(contents / "Linux", ec)) {
    if (item.is_regular_file() && item.path().extension() == ".so") {
      executable = item.path();
      break;
    }
  }
  // Checked before anything is stored, so that a bundle without an executable leaves no main entry
  // behind that could not be loaded.
  if (executable.empty()) {
    error("dependencylist: %s has no executable", d->name->name);
    return;
  }
  // The main entry's contents are just these eight bytes, copied without a terminating NUL. Its
  // size therefore says nothing about the bundle, which lives in the companion entries.
  char** pkg = sysmem_newhandle(8);
  if (pkg) std::memcpy(*pkg, "iLaX????", 8);
  // The parts are useless without the main entry, so they are added only once it is in.
  if (!add_bytes(coll, pkg, d->name->name, TYPE_EXTERNAL, date)) return;
  add_bytes(coll, read_handle(executable), base + "/executable", 0, date);
  if (fs::is_regular_file(contents / "Info.plist", ec))
    add_bytes(coll, read_handle(contents / "Info.plist"), base + "/plist", 0, date);
  for (const auto& item : fs::directory_iterator(contents / "Resources", ec)) {
    if (!item.is_regular_file()) continue;
    const std::string leaf = zub::ascii_lowercase(item.path().filename().c_str());
    if (leaf.empty() || leaf[0] == '.') continue;
    add_bytes(coll, read_handle(item.path()), base + "/resfile/" + leaf, 0, date);
  }
}

void add_to_collective(t_dependencylist* x, xpcoll* coll, long flags, t_dependency* d) {
  (void)x;
  // Exclusion is tested first, so a plug-in that is left out on purpose is not reported as missing
  // when it has no path.
  if (dependencylist_isexcludedfromcollective(d, flags)) return;
  const uint32_t type = uint32_t(d->type);
  // A folder goes in through its files, which the list holds as dependencies of their own.
  if (type == TYPE_FOLDER || type == TYPE_DEPENDENCY_PACKAGE) return;
  if (!d->path) {
    error("dependencylist: %s not found: left out of the collective", d->name->name);
    return;
  }
  const uint32_t date = uint32_t(d->moddate);
  // A plug-in is a folder on disk and can't be opened as a file below, so this branch must come
  // first.
  if (is_external_type(type)) {
    add_external(coll, d, date);
    return;
  }
  sysfile_handle* fh = nullptr;
  if (path_opensysfile(d->name->name, int16_t(d->path), &fh, PATH_READ_PERM) != 0 || !fh) {
    error("dependencylist: can't open %s", d->name->name);
    return;
  }
  xpcoll_addfilehandle(coll, d->name->name, fh, type, date, 0);
  sysfile_close(fh);
}

zub::loader::DependencyListServices g_dependencylist_services = zub::service_defaults<
    zub::loader::DependencyListServices>();

bool default_snapshot_fileusage(object*, binbuf*) { return false; }
symbol* default_bundle_property(symbol* file, symbol* property) {
  return classfilename_getproperty(file, property);
}

bool property_yes(t_dependency* d, const char* property) {
  // Symbols are unique, so comparing addresses compares the text; a missing property gives false.
  symbol* v =
      zub::hook(&zub::loader::DependencyListServices::bundle_property)(d->name, gensym(property));
  return v == gensym("yes");
}

}  // namespace

namespace zub {
template <>
const loader::DependencyListServices& service_defaults<loader::DependencyListServices>() {
  static const loader::DependencyListServices s{
      .snapshot_fileusage = &default_snapshot_fileusage,
      .bundle_property = &default_bundle_property,
  };
  return s;
}
template <>
loader::DependencyListServices& service_table<loader::DependencyListServices>() {
  return g_dependencylist_services;
}
namespace loader {
DependencyListServices& dependencylist_services() { return g_dependencylist_services; }
}  // namespace loader
}  // namespace zub

// ---- classes ----

void dependency_initclass(void) {
  // The pointer is set only once the class is registered, so further calls do nothing and a failed
  // attempt can be repeated.
  if (g_dependency_class) return;
  zubclass* c = class_new("dependency", nullptr, zub::to_method(&dependency_free),
                          long(sizeof(t_dependency)), nullptr, 0);
  if (!c) return;
  class_addattr(c, attr_offset_new("name", gensym("symbol"), 0, nullptr, nullptr,
                                   long(offsetof(t_dependency, name))));
  class_addattr(c, attr_offset_new("type", gensym("long"), 0, nullptr, nullptr,
                                   long(offsetof(t_dependency, type))));
  class_addattr(c, attr_offset_new("flags", gensym("long"), 0, nullptr, nullptr,
                                   long(offsetof(t_dependency, flags))));
  class_addattr(c, attr_offset_new("path", gensym("long"), 0, nullptr, nullptr,
                                   long(offsetof(t_dependency, path))));
  // The sources are spread over two members, so they are read through a getter instead of an
  // offset. No setter is given.
  class_addattr(c, attribute_new("sources", gensym("object"), 0x300,
                                 zub::to_method(&dependency_attrgetsources), nullptr));
  class_register(gensym("nobox"), c);
  g_dependency_class = c;
}

void dependencylist_initclass(void) {
  dependency_initclass();
  if (g_list_class) return;
  zubclass* c = class_new("dependencylist", nullptr, zub::to_method(&list_free),
                          long(sizeof(t_dependencylist)), nullptr, 0);
  if (!c) return;
  zub::add_direct<&m_refresh>(c, "refresh");
  zub::add_direct<&dependencylist_getsize>(c, "getsize");
  zub::add_direct<&dependencylist_getfilteredsize>(c, "getfilteredsize");
  zub::add_direct<&dependencylist_getindex>(c, "getindex");
  zub::add_direct<&dependencylist_getnamed>(c, "getnamed");
  zub::add_direct<&dependencylist_funall>(c, "funall");
  zub::add_direct<&dependencylist_buildcollective>(c, "buildcollective");
  zub::add_direct<&dependencylist_buildtofile>(c, "buildtofile");
  // The following messages are declared with argument types, as they arrive as atoms from the
  // usage text that evaluate_usage runs. The return value is of no use there, hence the small
  // wrappers that answer null.
  class_addmethod(c, zub::to_method(&m_addfile), "addfile", ATYPE_LONG, ATYPE_SYMBOL, ATYPE_LONG,
                  0);
  class_addmethod(c, zub::to_method(&m_addfilename), "addfilename", ATYPE_LONG, ATYPE_SYMBOL, 0);
  class_addmethod(c, zub::to_method(&m_addfilename), "addpathname", ATYPE_LONG, ATYPE_SYMBOL, 0);
  class_addmethod(c, zub::to_method(&m_copyfolder), "copyfolder", ATYPE_SYMBOL, ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&m_makefolder), "makefolder", ATYPE_SYMBOL, 0);
  class_addmethod(c, zub::to_method(&m_addpackage), "addpackage", ATYPE_SYMBOL, ATYPE_SYMBOL, 0);
  class_register(gensym("nobox"), c);
  g_list_class = c;
  // The symbols the walk and the filters use.
  for (const char* s : {"fileusage", "tq8factoryexternal", "tq8excludefromcollectives", "yes",
                        "getsnapshotlist", "#CX"})
    gensym(s);
}

// A null name becomes the empty symbol, so the code here can read d->name->name without a test.
// The new dependency belongs to the caller until index_add puts it in a list.
t_dependency* dependency_new(symbol* name, long type) {
  dependency_initclass();
  auto* d = static_cast<t_dependency*>(object_alloc(g_dependency_class));
  if (!d) return nullptr;
  d->name = name ? name : gensym("");
  d->type = type;
  d->sources = {};
  d->flags = 0;
  d->path = 0;
  d->moddate = 0;
  d->size = 0;
  d->ispatcher = 0;
  return d;
}

void dependency_addsource(t_dependency* d, symbol* source) {
  if (!d || !source) return;
  // The first source is held in place and a vector is made only for a second, different one, which
  // saves an allocation for a file with a single user. Adding A, B, A leaves A first and B alone
  // in the vector.
  t_dependencysources& l = d->sources;
  if (!l.first) {
    l.first = source;
    return;
  }
  if (l.first == source) return;
  if (!l.more) l.more = new std::vector<symbol*>();
  if (std::find(l.more->begin(), l.more->end(), source) == l.more->end())
    l.more->push_back(source);
}

// The containers must exist before the refresh, which hands them to the previous list and loops
// over them. Without a patcher the list starts empty.
t_dependencylist* dependencylist_new(t_jpatcher* p) {
  dependencylist_initclass();
  auto* x = static_cast<t_dependencylist*>(object_alloc(g_list_class));
  if (!x) return nullptr;
  x->patcher = p;
  x->items = new zub::loader::DependencyItems();
  x->byname = new DependencyIndex();
  x->bysource = nullptr;
  x->source = gensym("");
  x->foldermode = 0;
  x->previous = nullptr;
  dependencylist_refresh(x);
  return x;
}

// Frees each dependency of the old list at the end, so pointers obtained before a refresh must not
// be used after it. If the previous list can't be allocated, the answer is -1 and the current list
// is unchanged.
long dependencylist_refresh(t_dependencylist* x) {
  if (!x) return -1;
  // The current list becomes the previous one, indexed by source for reuse.
  auto* prev = static_cast<t_dependencylist*>(object_alloc(g_list_class));
  if (!prev) return -1;
  prev->patcher = x->patcher;
  prev->items = x->items;
  prev->byname = x->byname;
  prev->bysource = new std::unordered_map<symbol*, std::vector<t_dependency*>>();
  // A dependency with three sources is filed under each of them, so copy_sources finds it
  // whichever of its users it starts from.
  for (t_dependency* d : *prev->items)
    for (symbol* s : d->sources) (*prev->bysource)[s].push_back(d);
  prev->previous = nullptr;
  prev->source = gensym("");
  x->items = new zub::loader::DependencyItems();
  x->byname = new DependencyIndex();
  // Set before the walk, which looks here for dates, places and sources. It must be null again
  // before the old list is freed.
  x->previous = prev;
  x->source = gensym("");
  if (x->patcher) dependencylist_appendpatcher(x, x->patcher, gensym(""), 0);
  x->previous = nullptr;
  object_free(prev);
  return 0;
}

long dependencylist_getsize(t_dependencylist* x) {
  return x && x->items ? long(x->items->size()) : 0;
}

long dependencylist_getfilteredsize(t_dependencylist* x, long flags) {
  if (!x || !x->items) return 0;
  long n = 0;
  for (t_dependency* d : *x->items) {
    if (dependencylist_isexcludedfromcollective(d, flags)) continue;
    // A folder that was found is represented by its files, which are counted themselves; one that
    // wasn't found still counts as one.
    if (uint32_t(d->type) == TYPE_FOLDER && d->path) continue;
    ++n;
  }
  return n;
}

t_dependency* dependencylist_getindex(t_dependencylist* x, long index) {
  if (!x || !x->items || index < 0 || size_t(index) >= x->items->size()) return nullptr;
  return (*x->items)[size_t(index)];
}

// A name matches in full or with a suffix of one of the types. If "voice" is asked for and the
// dependency is "voice.json", n is 5, the character there is the dot, and ".json" is compared with
// the suffixes.
long dependencylist_findname(t_dependency* d, symbol* name, const uint32_t* types, long count) {
  if (!d || !name) return 0;
  if (d->name == name) return 1;
  const size_t n = std::strlen(name->name);
  if (std::strncmp(d->name->name, name->name, n) != 0 || d->name->name[n] != '.') return 0;
  for (long i = 0; i < count && types; ++i) {
    symbol* suffixes[FILEFORMAT_MOST_SUFFIXES_A_TYPE] = {};
    int16_t sc = 0;
    fileformat_typetosuffix(types[i], suffixes, &sc);
    for (int16_t k = 0; k < sc; ++k)
      if (suffixes[k] && std::strcmp(d->name->name + n, suffixes[k]->name) == 0) return 1;
  }
  return 0;
}

t_dependency* dependencylist_getnamed(t_dependencylist* x, symbol* name, const uint32_t* types,
                                      long count) {
  if (!x || !name || !x->byname) return nullptr;
  // The exact name is tried first: it costs one probe and makes no string.
  if (t_dependency* d = x->byname->find(*x->items, name)) return d;
  // A name that gained a suffix when it was found: only the suffixes of the types asked for.
  for (long i = 0; i < count && types; ++i) {
    // Only the first `sc` are filled and read: clearing all 64 would cost more than the search.
    symbol* suffixes[FILEFORMAT_MOST_SUFFIXES_A_TYPE];
    int16_t sc = 0;
    fileformat_typetosuffix(types[i], suffixes, &sc);
    for (int16_t k = 0; k < sc; ++k) {
      if (!suffixes[k]) continue;
      // The suffixes carry their dot, so "voice" and ".json" give "voice.json". The types are
      // tried in the caller's order, and the first match wins.
      std::string full = std::string(name->name) + suffixes[k]->name;
      if (t_dependency* d = x->byname->find(*x->items, gensym(full.c_str()))) return d;
    }
  }
  return nullptr;
}

long dependencylist_funall(t_dependencylist* x, method fn, void* arg) {
  if (!x || !fn) return 0;
  using Fn = void* (*)(void*, void*);
  // Works on a copy, so fn may add dependencies; those are not visited. It must not refresh the
  // list, which would free what the copy points to.
  const std::vector<t_dependency*> items(x->items->begin(), x->items->end());
  for (t_dependency* d : items) reinterpret_cast<Fn>(fn)(d, arg);
  return 0;
}

t_dependency* dependencylist_adddependency(t_dependencylist* x, symbol* name, long path,
                                           const uint32_t* types, long count, long flags,
                                           symbol* source, long noinvestigate) {
  if (!x || empty(name)) return nullptr;
  // A known name is neither searched for nor investigated again; it only gains the flags and the
  // source at the end.
  t_dependency* d = dependencylist_getnamed(x, name, types, count);
  if (!d) {
    // The name as found: only a search may change it, so only a search copies it.
    char found[MAX_PATH_CHARS];
    symbol* fname = name;
    uint32_t type = 0;
    int16_t folder = int16_t(path);
    int64_t modified = 0, size = 0;
    bool dated = false;
    // A file the previous list found is looked for where it was first: a refresh of unchanged
    // patchers then costs one look at each file instead of a search of every folder.
    t_dependency* old = !path && x->previous
                            ? dependencylist_getnamed(x->previous, name, types, count)
                            : nullptr;
    // Folders and packages are not files to date, so they take the other branches. The look at the
    // file also proves that it is still there; if it isn't, the usual search follows.
    if (old && old->path && uint32_t(old->type) != TYPE_FOLDER &&
        uint32_t(old->type) != TYPE_DEPENDENCY_PACKAGE &&
        path_getfiledatesandsize(old->name->name, int16_t(old->path), nullptr, &modified,
                                 nullptr, &size) == 0) {
      fname = old->name;
      folder = int16_t(old->path);
      type = uint32_t(old->type);
      dated = true;
    } else if (path) {
      copy_name(found, name);
      // With a folder given, the file is looked at there only. If it can't be read, the type stays
      // 0 and the folder is kept.
      t_fileinfo info{};
      if (path_extendedfileinfo(found, folder, &info, types, int16_t(count), 0) == 0)
        type = info.type;
      fname = found_symbol(found, name);
    } else if (types && std::find(types, types + count, TYPE_FOLDER) != types + count) {
      type = TYPE_FOLDER;
      // Names longer than a path are cut as a search would cut them.
      if (strnlen(name->name, MAX_PATH_CHARS) == MAX_PATH_CHARS) {
        copy_name(found, name);
        fname = gensym(found);
      }
    } else {
      copy_name(found, name);
      int16_t vol = 0;
      uint32_t t = 0;
      // When the search fails, folder and type stay 0 and the name is listed all the same, so that
      // building a collective can report it as not found.
      if (locatefile_extended(found, &vol, &t, types, int16_t(count)) == 0) {
        folder = vol;
        type = t;
      }
      fname = found_symbol(found, name);
    }
    // The search may have found a name already listed under its full form.
    if (fname != name) d = dependencylist_getnamed(x, fname, nullptr, 0);
    if (!d) {
      d = dependency_new(fname, long(type));
      if (!d) return nullptr;
      d->path = folder;
      // The old-list branch has read date and size already, so they are not read a second time.
      if (folder && type != TYPE_FOLDER &&
          (dated || path_getfiledatesandsize(fname->name, folder, nullptr, &modified, nullptr,
                                             &size) == 0)) {
        d->moddate = modified;
        d->size = size;
      }
      if (x->foldermode) d->flags = DEPENDENCY_FLAG_FROMONLYFOLDER;
      // Must come before the investigation: a patcher that uses itself, directly or through
      // others, then finds its own entry and the recursion ends.
      index_add(x, d);
      dependency_addsource(d, source);
      if (!(noinvestigate & 1)) {
        symbol* saved = x->source;
        dependencylist_investigatedependency(x, d);
        x->source = saved;
      }
    }
  }
  d->flags |= flags;
  // Once a file is named outside a folder walk, it is no longer known only through its folder,
  // however it was first found.
  if (!x->foldermode) d->flags &= ~DEPENDENCY_FLAG_FROMONLYFOLDER;
  dependency_addsource(d, source);
  return d;
}

void dependencylist_investigatedependency(t_dependencylist* x, t_dependency* d) {
  if (!x || !d) return;
  const uint32_t type = uint32_t(d->type);
  if (type == TYPE_FOLDER) {
    investigate_folder(x, d);
    return;
  }
  if (type != TYPE_JSON && type != TYPE_TEXT && type != TYPE_BINARYPATCHER) return;
  // Without a folder the file wasn't found, so there is nothing to read.
  if (!d->path) return;
  // An unchanged patcher file of the previous list needs no second look at its contents.
  t_dependency* old = previous_named(x, d->name, type);
  if (old && old->ispatcher && old->moddate && old->moddate == d->moddate) {
    d->ispatcher = 1;
    copy_sources(x, d->name, 0);
    return;
  }
  // Files of these types may hold other things than patchers, so the contents decide. Only a
  // patcher is worth the cost of a full load.
  symbol* kind = nullptr;
  if (filekind_getname(d->name->name, int16_t(d->path), &kind) != 0 || kind != gensym("patcher"))
    return;
  investigate_patcher(x, d);
}

// Walks a patcher already in memory and adds what it uses. Patchers of another class namespace
// than "box" are skipped; an unset one counts as "box".
void dependencylist_appendpatcher(t_dependencylist* x, t_jpatcher* p, symbol* source,
                                  long isexplicit) {
  if (!x || !p) return;
  symbol* ns = object_attr_getsym(p, gensym("classnamespace"));
  if (ns && ns != gensym("box") && !empty(ns)) return;
  const int16_t savedpath = path_getdefault();
  symbol* savedsource = x->source;
  symbol* src = source;
  const long folder = object_attr_getlong(p, gensym("vol"));
  // A patcher with a folder of its own becomes the source of what it uses, under its file name.
  // Its folder is also made the default, so that names in it are searched for from there. Both are
  // put back at the end, so no return may be added in between.
  if (folder) {
    src = sym_attr(p, "filename");
    if (empty(src)) src = source;
    if (empty(src)) src = x->source;
    path_setdefault(int16_t(folder), 0);
  }
  x->source = src ? src : gensym("");
  const long mine = p == x->patcher ? long(DEPENDENCY_FLAG_EXPLICIT) : 0L;
  const long n = jpatcher_getnumdependencies(p);
  for (long i = 0; i < n; ++i) {
    symbol* name = nullptr;
    uint32_t type = 0;
    if (jpatcher_getdependencyat(p, i, &name, &type) != 0 || empty(name)) continue;
    // A declared dependency without a type gets one from its name; if that fails too, the search
    // runs with no type at all.
    if (!type) fileformat_type(name->name, &type);
    dependencylist_adddependency(x, name, 0, type ? &type : nullptr, type ? 1 : 0,
                                 mine | isexplicit, x->source, 0);
  }
  binbuf* snaps = binbuf_new();
  if (snaps) {
    if (zub::hook(&zub::loader::DependencyListServices::snapshot_fileusage)(
            reinterpret_cast<object*>(p), snaps))
      evaluate_usage(x, snaps);
    object_free(snaps);
  }
  for (object* b = jpatcher_get_firstobject(p); b;
       b = jbox_get_nextobject(reinterpret_cast<t_jbox*>(b)))
    dependencylist_appendbox(x, b);
  x->source = savedsource;
  path_setdefault(savedpath, 0);
}

// Collects what one box uses in three ways: the plug-in file behind its class, the files its
// object reports, and the patchers inside it.
long dependencylist_appendbox(t_dependencylist* x, object* box) {
  if (!x || !box) return 0;
  object* o = jbox_getobject(reinterpret_cast<t_jbox*>(box));
  if (!o) return 0;
  symbol* s = x->source ? x->source : gensym("");
  symbol* cname = object_classname(o);
  char file[MAX_PATH_CHARS] = {};
  // A class may have another name than its file, so the name table is asked for the file to search
  // for.
  if (cname && classname_isexternal(cname) && nametab_filename(file, cname->name) == 0 &&
      file[0]) {
    const std::vector<uint32_t> ext = typelist(MASK_EXTERNALS);
    dependencylist_adddependency(x, gensym(file), 0, ext.data(), long(ext.size()), 0, s, 0);
  }
  static symbol* const s_fileusage = gensym("fileusage");
  if (zgetfn(o, s_fileusage)) {
    binbuf* b = binbuf_new();
    if (b) {
      object_method(o, s_fileusage, b);
      // Files the object reports are credited to its plug-in file, or to its class name when it
      // has none. m_addfile takes the source from x->source, so that is set before the evaluation
      // and put back after.
      symbol* usagesource = file[0] ? gensym(file) : cname;
      if (t_dependency* known =
              file[0] ? dependencylist_getnamed(x, gensym(file), nullptr, 0) : nullptr)
        usagesource = known->name;
      x->source = usagesource ? usagesource : s;
      evaluate_usage(x, b);
      x->source = s;
      object_free(b);
    }
  }
  long index = 0;
  // object_subpatcher moves the index on by itself; the limit ends the loop should an object go on
  // answering.
  for (int guard = 0; guard < 4096; ++guard) {
    void* sub = object_subpatcher(o, &index, nullptr);
    if (!sub) break;
    if (!ispatcher(sub)) continue;
    symbol* fname = sym_attr(sub, "filename");
    if (!empty(fname)) {
      const long folder = object_attr_getlong(sub, gensym("vol"));
      const std::vector<uint32_t> pt = typelist(MASK_PATCHERFILES);
      // Not investigated, because the subpatcher is in memory and is walked just below; loading
      // its file would do the same work twice.
      dependencylist_adddependency(x, fname, folder, pt.data(), long(pt.size()), 0, s, 1);
    }
    // A subpatcher without a file name is part of the document around it, so what it uses is
    // credited to that document.
    dependencylist_appendpatcher(x, static_cast<t_jpatcher*>(sub), empty(fname) ? s : fname, 0);
    x->source = s;
  }
  return 0;
}

// The types accepted are those of the used-files mask. Bit 0 of flags marks the file as reported
// through file usage, and the source is whatever is being walked at the time.
t_dependency* dependencylist_addfile(t_dependencylist* x, long flags, symbol* name, long path) {
  if (!x || empty(name)) return nullptr;
  const std::vector<uint32_t> t = typelist(MASK_USEDFILES);
  return dependencylist_adddependency(x, name, path, t.data(), long(t.size()),
                                      (flags & 1) ? long(DEPENDENCY_FLAG_FILEUSAGE) : 0L,
                                      x->source ? x->source : gensym(""), 0);
}

t_dependency* dependencylist_addfilename(t_dependencylist* x, long flags, symbol* name) {
  return dependencylist_addfile(x, flags, name, 0);
}

long dependencylist_copyfolder(t_dependencylist*, symbol*, long) { return 0; }
long dependencylist_makefolder(t_dependencylist*, symbol*) { return 0; }
long dependencylist_buildtofile(t_dependencylist*) { return -1; }

t_dependency* dependencylist_addpackage(t_dependencylist* x, symbol* name, symbol* source) {
  if (!x || empty(name)) return nullptr;
  t_dependency* known = x->byname->find(*x->items, name);
  if (known && uint32_t(known->type) == TYPE_DEPENDENCY_PACKAGE) return known;
  // Made directly, with no search and no investigation, so its path stays 0; add_to_collective
  // passes packages over before it would report that.
  t_dependency* d = dependency_new(name, long(TYPE_DEPENDENCY_PACKAGE));
  if (!d) return nullptr;
  d->flags = DEPENDENCY_FLAG_PACKAGE;
  index_add(x, d);
  dependency_addsource(d, source);
  return d;
}

// Only plug-ins can be excluded. One marked to stay out of collectives is always left out; one
// marked as a factory plug-in only when bit 0 of flags is set.
long dependencylist_isexcludedfromcollective(t_dependency* d, long flags) {
  if (!d || !is_external_type(uint32_t(d->type))) return 0;
  if ((flags & 1) && property_yes(d, "tq8factoryexternal")) return 1;
  return property_yes(d, "tq8excludefromcollectives") ? 1 : 0;
}

// On success the caller owns the handle and must free it. On failure the answer is -1 and the
// handle is null.
long jpatcher_savetohandle(t_jpatcher* p, char*** handle) {
  if (!handle) return -1;
  *handle = nullptr;
  if (!p) return -1;
  dictionary* d = dictionary_new();
  if (!d) return -1;
  long result = -1;
  jsonwriter* w = nullptr;
  if (jpatcher_appendtodictionary(p, d) == 0 && (w = jsonwriter_new()) &&
      jsonwriter_writedictionary(w, d) == 0) {
    char** out = nullptr;
    if (jsonwriter_getoutput(w, &out) == 0 && out) {
      // Parts the text from the writer, which is freed below; otherwise the handle given to the
      // caller would go with it.
      jsonwriter_detachoutput(w, 1);
      *handle = out;
      result = 0;
    }
  }
  if (w) object_free(w);
  object_free(d);
  return result;
}

// Stores the patcher as it is in memory as the main document, then each dependency. Files that are
// missing or can't be opened are reported and left out, and the answer is still 0.
long dependencylist_buildcollective(t_dependencylist* x, xpcoll* coll, long flags) {
  if (!x || !coll) return -1;
  const uint32_t now = uint32_t(systime_seconds());
  char** h = nullptr;
  if (x->patcher && jpatcher_savetohandle(x->patcher, &h) == 0 && h) {
    symbol* name = sym_attr(x->patcher, "filename");
    if (empty(name)) name = sym_attr(x->patcher, "name");
    if (empty(name)) name = sym_attr(x->patcher, "title");
    // The text without its terminating NUL.
    const size_t len = std::strlen(*h);
    // A second handle of the exact length is made because the first also holds the NUL, which
    // would otherwise be stored as part of the document.
    char** doc = sysmem_newhandle(intptr_t(len ? len : 1));
    if (doc) {
      std::memcpy(*doc, *h, len);
      xpcoll_addhandle(coll, doc, empty(name) ? "Untitled" : name->name, TYPE_JSON, 0, 0,
                       XPCENTRY_FLAG_LOAD | XPCENTRY_FLAG_MAIN, now);
      sysmem_freehandle(doc);
    }
    sysmem_freehandle(h);
  }
  // The dependencies follow in the order in which the walk found them.
  const std::vector<t_dependency*> items(x->items->begin(), x->items->end());
  for (t_dependency* d : items) add_to_collective(x, coll, flags, d);
  // With bit 1 the collective ends up with at least one low-priority entry: one is added only when
  // no stored file has that flag.
  if (flags & 2) {
    bool low = false;
    for (xpcentry* e : zub::xpcoll_entrylist(coll))
      if (e->flags & XPCENTRY_FLAG_LOWPRIORITY) low = true;
    if (!low) {
      post("adding the fake data thingie\n");
      // Allocated at the first use and kept for later builds, so it must not be freed here, unlike
      // the document handles above.
      static char** fake = sysmem_newhandleclear(16);
      if (fake)
        xpcoll_addhandle(coll, fake, "fff888aaakkkeee", zub::fourcc("bJAM"), 0, 0,
                         XPCENTRY_FLAG_LOWPRIORITY, now);
    }
  }
  return 0;
}
