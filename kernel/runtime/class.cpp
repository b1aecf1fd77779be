#include "kernel/runtime/class.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/legacy.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"

namespace {

// Names every method or attribute added asks for, interned once.
struct ClassSyms {
  symbol* methods = gensym("methods");
  symbol* sticky_method = gensym("sticky_method");
  symbol* sticky_attr = gensym("sticky_attr");
};
const ClassSyms& class_syms() {
  static const ClassSyms s;
  return s;
}

constexpr size_t kEntrySize = sizeof(messlist);
// Values stored in the extra store and the name-space tables that are not objects.
constexpr long kPlainValue = 2;
// Typed wrappers are memory blocks released with sysmem_freeptr.
constexpr long kBlockValue = 4;

// Small views of the hash tables: the value or null.
void* ht_get(hashtab* t, symbol* key) {
  if (!t || !key) return nullptr;
  void* v = nullptr;
  if (hashtab_lookup(t, key, &v) != 0) return nullptr;
  return v;
}

bool debug_on() {
  return zub::hook(&zub::AppServices::debug_enabled)();
}

// After a class's methods changed: a selector found missing before is looked up again.
void methods_changed() {
  __atomic_fetch_add(&zub::class_counters::methods_generation, 1, __ATOMIC_ACQ_REL);
  zub::lookup_epoch_bump();
}

// The class's remembered missing selector is a pair of words, written by whichever thread
// missed last while others read it (zub::class_known_to_lack): its generation word is held at
// kLackBusy while the selector is written, by one thread at a time (the others skip
// remembering).
constexpr uint64_t kLackBusy = ~uint64_t(0);

// Remembers that `sel` was missing from the class's table as it was at `generation`.
[[gnu::noinline]] void remember_lack(zubclass* c, symbol* sel, uint64_t generation) {
  uint64_t was = __atomic_load_n(&c->lacks_generation, __ATOMIC_RELAXED);
  if (was == kLackBusy || !__atomic_compare_exchange_n(&c->lacks_generation, &was, kLackBusy,
                                                       false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
    return;
  __atomic_thread_fence(__ATOMIC_RELEASE);
  __atomic_store_n(&c->lacks, sel, __ATOMIC_RELAXED);
  __atomic_store_n(&c->lacks_generation, generation, __ATOMIC_RELEASE);
}

// Message lists grow as methods are added, which may move them. Instances made while a class is
// still being built (the tables of the class system are themselves objects) keep pointing at
// the list they were made with, so a list that was replaced is kept, unchanged, until the
// class is freed.
struct RetiredLists {
  std::mutex mutex;
  std::unordered_map<const zubclass*, std::vector<messlist*>> lists;
};
RetiredLists& retired() {
  static RetiredLists* r = new RetiredLists;
  return *r;
}

bool is_block(const void* p) { return p && zub::sysmem_generation(p) != 0; }

size_t messlist_capacity(const zubclass* c) {
  if (!c->messlist) return 0;
  // A list that is not one of our blocks (an old-style list made elsewhere) has exactly the
  // slots it counts.
  if (!is_block(c->messlist)) return size_t(std::max(c->messlist_count, 0));
  return sysmem_ptrsize(c->messlist) / kEntrySize;
}

void messlist_init_head(zubclass* c, messlist* list) {
  std::memset(list, 0, 3 * kEntrySize);
  list[0].sym = reinterpret_cast<symbol*>(c);
  list[0].fn = nullptr;
  uint32_t marker = MESSLIST_MARKER_OBEX;
  std::memcpy(list[0].types, &marker, sizeof marker);
  list[1].sym = gensym("classname");
  list[1].fn = zub::direct_method<&object_classname>();
  list[1].types[0] = char(ATYPE_CANT);
}

// Makes room for `slots` entries, keeping the old list for the instances that point into it.
bool messlist_reserve(zubclass* c, int32_t slots) {
  size_t cap = messlist_capacity(c);
  if (size_t(slots) <= cap) return true;
  size_t want = std::max<size_t>(size_t(slots), cap * 2);
  auto* grown = static_cast<messlist*>(sysmem_newptrclear(want * kEntrySize));
  if (!grown) return false;
  if (c->messlist) {
    std::memcpy(grown, c->messlist, size_t(std::max(c->messlist_count, 0)) * kEntrySize);
    if (is_block(c->messlist)) {
      RetiredLists& r = retired();
      std::lock_guard<std::mutex> lock(r.mutex);
      r.lists[c].push_back(c->messlist);
    }
  }
  c->messlist = grown;
  return true;
}

// Adds an entry before the end marker.
bool messlist_append(zubclass* c, const messlist& entry) {
  if (!c->messlist) {
    if (!messlist_reserve(c, 3)) return false;
    messlist_init_head(c, c->messlist);
    c->messlist_count = 3;
  }
  int32_t n = c->messlist_count;
  if (!messlist_reserve(c, n + 1)) return false;
  c->messlist[n - 1] = entry;
  std::memset(&c->messlist[n], 0, kEntrySize);
  // Read without a lock by dispatch on other threads (fastmess).
  __atomic_store_n(&c->messlist_count, n + 1, __ATOMIC_RELEASE);
  return true;
}

// Reads a creator signature: at most six codes; a code that takes the whole list ends it.
void read_creator_types(char types[8], int32_t first, va_list args) {
  std::memset(types, 0, 8);
  int32_t t = first;
  for (int n = 0; t != 0 && n < CLASS_CREATOR_MAXTYPES;) {
    types[n++] = char(t);
    if (t == ATYPE_GIMME || t == ATYPE_CANT || t == ATYPE_GIMMEBACK) break;
    if (n == CLASS_CREATOR_MAXTYPES) break;
    t = va_arg(args, int32_t);
  }
}

// The own attribute table of an object (an attribute or a method object).
hashtab* own_attributes(void* x) {
  mobex* m = zub::object_mobex(x);
  return m ? m->attributes : nullptr;
}

// The name an attribute object answers, or null.
symbol* attribute_name(void* attr) {
  static symbol* const getname = gensym("getname");
  static symbol* const empty = gensym("");
  auto* s = static_cast<symbol*>(object_method(attr, getname));
  if (!s || s == empty) return nullptr;
  return s;
}

// The "get" + name message that `class_dumpout_wrap` adds: reads the attribute and sends it out
// of the object's dump outlet.
void* class_dumpout_get(object* x, symbol* s, long, atom*) {
  if (!s || std::strlen(s->name) <= 3) return nullptr;
  symbol* name = gensym(s->name + 3);
  long ac = 0;
  atom* av = nullptr;
  if (object_attr_getvalueof(x, name, &ac, &av) == 0) {
    object_obex_dumpout(x, name, ac, av);
  }
  if (av) sysmem_freeptr(av);
  return nullptr;
}

// Whether the symbol's name ends in "file".
bool ends_in_file(symbol* s) {
  if (!s || !s->name) return false;
  size_t n = std::strlen(s->name);
  return n >= 4 && std::strcmp(s->name + n - 4, "file") == 0;
}

// The name of the first attribute whose "style" names a file style, or null.
symbol* first_file_attribute(zubclass* c) {
  long count = 0;
  symbol** keys = nullptr;
  if (hashtab_getkeys(c->attributes, &count, &keys) != 0 || !keys) return nullptr;
  symbol* found = nullptr;
  for (long i = 0; i < count && !found; ++i) {
    void* attr = ht_get(c->attributes, keys[i]);
    if (!attr) continue;
    long ac = 0;
    atom* av = nullptr;
    if (object_attr_getvalueof(attr, gensym("style"), &ac, &av) == 0 && ac > 0 && av &&
        av[0].type == ATYPE_SYMBOL && ends_in_file(av[0].value.w_sym)) {
      found = keys[i];
    }
    if (av) sysmem_freeptr(av);
  }
  sysmem_freeptr(keys);
  return found;
}

// Copies at most six creator codes, stopping after a 0.
void copy_creator_types(char dst[8], const char src[8]) {
  std::memset(dst, 0, 8);
  for (int i = 0; i < CLASS_CREATOR_MAXTYPES; ++i) {
    dst[i] = src[i];
    if (src[i] == 0) break;
  }
}

// Plug-in file types, for stripping their suffixes from class names.
int16_t plugin_types(uint32_t types[32]) {
  return zub::hook(&zub::FileServices::typelist)(2, types);
}

// The class name without a plug-in suffix, or null when it has none.
symbol* without_plugin_suffix(symbol* name) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%s", name->name);
  if (!zub::strip_plugin_suffix(buf)) return nullptr;
  if (std::strcmp(buf, name->name) == 0) return nullptr;
  return gensym(buf);
}

hashtab* namespace_table(symbol* ns);

// ---- classes built on first use ----

struct LazyClass {
  symbol* ns;
  symbol* name;
  void (*build)();
};
// The lock is held while a builder runs: a thread that asks for a waiting class meanwhile
// waits for it to be built rather than finding nothing. A builder may ask for other classes.
std::recursive_mutex g_lazy_lock;
std::vector<LazyClass> g_lazy;
std::atomic<size_t> g_lazy_waiting{0};
std::atomic<uint64_t> g_lazy_runs{0};  // builders run so far

// Runs the builders waiting for the name in the name space (in any case when `casefree`), or
// every one still waiting when `name` is null. Answers whether the caller should look again: a
// builder ran (here or in another thread while this one waited).
bool class_build_waiting(symbol* ns, symbol* name, bool casefree = false) {
  if (g_lazy_waiting.load(std::memory_order_acquire) == 0) return false;
  static symbol* const nobox = gensym("nobox");
  if (!ns) ns = nobox;
  const uint64_t runs_before = g_lazy_runs.load(std::memory_order_acquire);
  std::lock_guard<std::recursive_mutex> hold(g_lazy_lock);
  bool ran = g_lazy_runs.load(std::memory_order_acquire) != runs_before;
  for (;;) {
    void (*build)() = nullptr;
    for (const LazyClass& l : g_lazy) {
      if (!name || (l.ns == ns && (l.name == name || (casefree && strcasecmp(l.name->name,
                                                                              name->name) == 0)))) {
        build = l.build;
        break;
      }
    }
    if (!build) break;
    // Every name of the builder stops waiting before it runs: it runs only once.
    std::erase_if(g_lazy, [build](const LazyClass& l) { return l.build == build; });
    g_lazy_waiting.store(g_lazy.size(), std::memory_order_release);
    build();
    g_lazy_runs.fetch_add(1, std::memory_order_acq_rel);
    ran = true;
    if (name) break;
  }
  return ran;
}

// Classes found by name, remembered by each thread: a load asks for the same few classes (its
// boxes', their text fields', their objects', its cords') once or more for every box and cord.
// A class remembered under a name space and a name stands while the tables of classes are as
// they were: every change to them (a class registered or freed, a table handed out to be
// changed by hand) moves the count on, after the change. Only classes found are remembered.
std::atomic<uint64_t> g_tables_changed{1};
void tables_changed() { g_tables_changed.fetch_add(1, std::memory_order_acq_rel); }

struct FoundClass {
  symbol* ns = nullptr;
  symbol* name = nullptr;
  zubclass* c = nullptr;
  uint64_t when = 0;
};
// Each name space and name has a pair of places, chosen by their addresses: the latest found
// takes the first and moves the one it finds there to the second. Making a box asks for two or
// three classes in turn (the box's, its text's, its text field's); with one place each, two of
// them whose addresses met would put each other out for every box, as the symbols happened to
// lie.
constexpr size_t kFoundPairs = 8;
thread_local FoundClass t_found[kFoundPairs][2];
inline FoundClass* found_pair(symbol* ns, symbol* name) {
  const uintptr_t k = reinterpret_cast<uintptr_t>(name) ^ (reinterpret_cast<uintptr_t>(ns) >> 3);
  return t_found[(k >> 4) % kFoundPairs];
}
// The class found last under the name space and name, while the tables are as they were then.
const FoundClass* found_before(symbol* ns, symbol* name, uint64_t now) {
  FoundClass* pair = found_pair(ns, name);
  for (int i = 0; i < 2; ++i)
    if (pair[i].name == name && pair[i].ns == ns && pair[i].when == now) return &pair[i];
  return nullptr;
}
void remember_found(symbol* ns, symbol* name, zubclass* c, uint64_t now) {
  FoundClass* pair = found_pair(ns, name);
  if (pair[0].name != name || pair[0].ns != ns) pair[1] = pair[0];
  pair[0] = FoundClass{ns, name, c, now};
}

// The class registered under exactly the name, or null.
zubclass* lookup_exact(symbol* ns, hashtab* table, symbol* name, uint64_t now) {
  auto* c = static_cast<zubclass*>(ht_get(table, name));
  if (c) remember_found(ns, name, c, now);
  return c;
}

// The class registered under the name in any case, by a walk over every class.
zubclass* lookup_casefree(hashtab* table, symbol* name) {
  long count = 0;
  symbol** keys = nullptr;
  if (hashtab_getkeys(table, &count, &keys) != 0 || !keys) return nullptr;
  zubclass* found = nullptr;
  for (long i = 0; i < count && !found; ++i) {
    if (keys[i] && strcasecmp(keys[i]->name, name->name) == 0)
      found = static_cast<zubclass*>(ht_get(table, keys[i]));
  }
  sysmem_freeptr(keys);
  return found;
}

zubclass* getifloaded(symbol* ns, symbol* name, bool casefree) {
  if (!name) return nullptr;
  // Read before the tables are: a change made meanwhile leaves what is found here remembered
  // under a count that is already past.
  const uint64_t now = g_tables_changed.load(std::memory_order_acquire);
  if (const FoundClass* f = found_before(ns, name, now)) return f->c;
  hashtab* table = namespace_table(ns);
  if (!table) return nullptr;
  // The name as written is the usual case, found without a walk over every class.
  auto find = [&](symbol* n) -> zubclass* {
    if (zubclass* c = lookup_exact(ns, table, n, now)) return c;
    if (casefree) class_build_waiting(ns, n, true);
    return casefree ? lookup_casefree(table, n) : nullptr;
  };
  if (zubclass* c = find(name)) return c;
  if (class_build_waiting(ns, name)) return getifloaded(ns, name, casefree);
  if (symbol* stripped = without_plugin_suffix(name)) return find(stripped);
  return nullptr;
}

zubclass* findbyname(symbol* ns, symbol* name, bool casefree) {
  if (!name) return nullptr;
  if (zubclass* c = getifloaded(ns, name, casefree)) return c;
  if (ns && ns != gensym("box")) {
    if (class_load(name) == 0) return getifloaded(ns, name, casefree);
    return nullptr;
  }
  // Patchers and the old object boxes are made by other means: never search files for them.
  if (name == gensym("patcher") || name == gensym("p")) return nullptr;
  if (zub::legacy_creator_lookup(name)) return nullptr;
  if (class_load(name) == 0) return getifloaded(ns, name, casefree);
  return nullptr;
}

// The table stored under `kind` in the class's extra store, made when missing.
hashtab* extra_table(zubclass* c, symbol* kind, bool make) {
  auto* t = static_cast<hashtab*>(class_extra_lookup(c, kind));
  if (t || !make) return t;
  t = hashtab_new(0);
  if (!t) return nullptr;
  if (class_extra_storeflags(c, kind, t, 0) != 0) {
    object_free(t);
    return nullptr;
  }
  return t;
}

zub_err add_entry_to_lists(zubclass* c, const messlist& entry) {
  const ClassSyms& k = class_syms();
  hashtab* methods = extra_table(c, k.methods, false);
  void* old = ht_get(methods, entry.sym);

  if (!(c->flags & CLASSFLAG_SEALED)) {
    messlist* slot = nullptr;
    if (old && c->messlist) {
      for (int32_t i = 1; i < c->messlist_count && c->messlist[i].sym; ++i) {
        if (c->messlist[i].sym == entry.sym) {
          slot = &c->messlist[i];
          break;
        }
      }
    }
    if (slot) {
      *slot = entry;  // a replaced method keeps its place
    } else if (!messlist_append(c, entry)) {
      error("class_addmethod: %s: out of memory adding \"%s\"", c->name ? c->name->name : "",
            entry.sym->name);
      return ERR_OUT_OF_MEMORY;
    }
  }

  void* mo = method_object_new_messlist(const_cast<messlist*>(&entry));
  if (!mo) return ERR_NONE;
  if (hashtab* sticky = extra_table(c, k.sticky_method, false))
    object_attrhash_apply(mo, sticky);
  if (old && c->superclass) {
    if (hashtab* inherited = own_attributes(old)) object_attrhash_apply(mo, inherited);
    atom one;
    atom_setlong(&one, 1);
    if (void* attr = attribute_new_atoms("overridden", gensym("long"), 0, 1, &one)) {
      if (object_addattr(mo, attr) != 0) object_free(attr);
    }
  }
  class_sticky(c, k.methods, entry.sym, mo);
  return ERR_NONE;
}

zub_err class_add_entry(zubclass* c, const messlist& entry) {
  zub_err r = add_entry_to_lists(c, entry);
  methods_changed();
  // Only the selector's own fixed place can change.
  const symbol* s = entry.sym;
  if (s == ps_bang || s == ps_int || s == ps_float || s == ps_list) zub::class_refresh_sendslots(c);
  return r;
}

std::atomic<zubclass*> g_method_object_class{nullptr};
hashtab* g_namespaces = nullptr;

// Removes the record from every name space that holds it under its name.
void unregister_everywhere(zubclass* c) {
  if (!g_namespaces || !c->name) return;
  long count = 0;
  symbol** keys = nullptr;
  if (hashtab_getkeys(g_namespaces, &count, &keys) != 0 || !keys) return;
  for (long i = 0; i < count; ++i) {
    auto* table = static_cast<hashtab*>(ht_get(g_namespaces, keys[i]));
    if (table && ht_get(table, c->name) == c) hashtab_chuckkey(table, c->name);
  }
  sysmem_freeptr(keys);
  tables_changed();
}

}  // namespace

namespace zub {

void class_register_lazy(symbol* ns, symbol* name, void (*build)()) {
  if (!name || !build) return;
  std::lock_guard<std::recursive_mutex> hold(g_lazy_lock);
  g_lazy.push_back({ns ? ns : gensym("nobox"), name, build});
  g_lazy_waiting.store(g_lazy.size(), std::memory_order_release);
}

void class_build_lazy() { class_build_waiting(nullptr, nullptr); }

size_t class_lazy_waiting() { return g_lazy_waiting.load(std::memory_order_acquire); }

void class_refresh_sendslots(zubclass* c) {
  if (!c) return;
  // The method for the selector when its signature is exactly `codes` (up to two, 0-ended).
  auto exact = [c](symbol* s, uint8_t first, uint8_t second) -> method {
    if (!s || !c->messlist || (c->flags & CLASSFLAG_OBJECTMETHODS)) return nullptr;
    messlist* m = class_fastmess(c, s);
    if (!m || !m->fn) return nullptr;
    if (uint8_t(m->types[0]) != first) return nullptr;
    if (first != 0 && first != ATYPE_GIMME && uint8_t(m->types[1]) != second) return nullptr;
    return m->fn;
  };
  c->send_bang = exact(ps_bang, 0, 0);
  c->send_int = exact(ps_int, ATYPE_LONG, 0);
  c->send_float = exact(ps_float, ATYPE_FLOAT, 0);
  c->send_list = exact(ps_list, ATYPE_GIMME, 0);
}

bool read_method_types(char types[8], va_list args) {
  std::memset(types, 0, 8);
  for (int n = 0; n < CLASS_METHOD_MAXTYPES;) {
    int32_t t = va_arg(args, int32_t);
    if (t == 0) return false;
    types[n++] = char(t);
  }
  return true;
}

hashtab* class_namespaces() { return g_namespaces; }

bool class_namespaces_make() {
  if (g_namespaces) return true;
  g_namespaces = hashtab_new(0);
  return g_namespaces != nullptr;
}

zubclass* method_object_class() {
  if (zubclass* c = g_method_object_class.load(std::memory_order_acquire)) return c;
  zubclass* c = class_new("method_object", zub::to_method(&method_object_new_messlist),
                          zub::to_method(&method_object_free), sizeof(method_object),
                          nullptr, ATYPE_CANT, 0);
  if (!c) return nullptr;
  // Published before its messages are added: adding a message makes a method object.
  g_method_object_class.store(c, std::memory_order_release);
  class_addmethod(c, direct_method<&object_clone_generic>(), "object_clone", ATYPE_CANT, 0);
  class_addmethod(c, direct_method<&method_object_getname>(), "getname", ATYPE_CANT, 0);
  class_addmethod(c, direct_method<&method_object_setname>(), "setname", ATYPE_CANT, 0);
  class_addmethod(c, direct_method<&method_object_getmesslist>(), "getmesslist", ATYPE_CANT, 0);
  class_addmethod(c, direct_method<&method_object_setmesslist>(), "setmesslist", ATYPE_CANT, 0);
  return c;
}

zub_err class_doregister(symbol* ns, zubclass* c) {
  if (!c) return ERR_INVALID_PTR;
  if (!ns) ns = gensym("nobox");
  if (debug_on()) {
    post("registering class %s in %s", c->name ? c->name->name : "", ns->name);
    if (c->attributes) hashtab_print(c->attributes);
  }
  hashtab* table = namespace_table(ns);
  if (!table) return ERR_GENERIC;
  if (ht_get(table, c->name)) return ERR_DUPLICATE;
  const bool stored =
      hashtab_storeflags(table, c->name, reinterpret_cast<object*>(c), kPlainValue) == 0;
  tables_changed();
  if (!stored) return ERR_GENERIC;
  if (!(c->flags & CLASSFLAG_ALIAS)) {
    if (auto* was = static_cast<symbol*>(class_extra_lookup(c, gensym("namespace")))) {
      post("warning duplicate class registration for %s (was %s, registering %s)",
           c->name ? c->name->name : "", was->name, ns->name);
      hashtab_chuckkey(c->extra, gensym("namespace"));
    }
    class_extra_storeflags(c, gensym("namespace"), ns, kPlainValue);
    symbol* file = nullptr;
    int16_t path = 0;
    if (install_loading(&file, &path)) class_setpath(c, path);
    if (ns == gensym("box")) {
      zub::hook(&zub::ObjectServices::refpage_lookup_later)(c->name);
    }
  }
  return ERR_NONE;
}

zub_err class_addentry(zubclass* c, const messlist& entry) {
  if (!c || !entry.sym) return ERR_INVALID_PTR;
  return class_add_entry(c, entry);
}

void* class_sendbox(object* x, symbol*, long argc, atom* argv) {
  void* box = nullptr;
  object_obex_lookup(x, gensym("#B"), &box);
  if (!box || argc < 1 || !argv || argv[0].type != ATYPE_SYMBOL || !argv[0].value.w_sym ||
      !argv[0].value.w_sym->name[0])
    return reinterpret_cast<void*>(intptr_t(-1));
  return typedmess(box, argv[0].value.w_sym, argc - 1, argv + 1);
}

namespace class_counters {
uint64_t attributes_version = 1;
uint64_t classes_freed = 0;
uint64_t methods_generation = 1;
uint64_t lookup_epoch = 1;
}  // namespace class_counters

void lookup_epoch_bump() {
  __atomic_fetch_add(&class_counters::lookup_epoch, 1, __ATOMIC_ACQ_REL);
}

// After the table changed: a list made from the old table is not taken for the new one.
void class_attributes_changed() {
  __atomic_fetch_add(&class_counters::attributes_version, 1, __ATOMIC_ACQ_REL);
  lookup_epoch_bump();
}

}  // namespace zub

using zub::direct_method;

zubclass* class_new(const char* name, method mnew, method mfree, long size, method mmenu,
                    int32_t type, ...) {
  const char* text = name ? name : "";
  if (size < 0 || size_t(size) > CLASS_MAX_INSTANCE_SIZE) {
    error("class_new: %s: instance size %ld is out of range (at most %zu bytes)", text, size,
          CLASS_MAX_INSTANCE_SIZE);
    return nullptr;
  }
  auto* c = static_cast<zubclass*>(sysmem_newptrclear(sizeof(zubclass)));
  if (!c) return nullptr;
  c->name = gensym(text);
  c->free_fn = mfree;
  c->size = size_t(size);
  c->filename = c->name;
  c->menu_fn = mmenu;

  c->creator = static_cast<messlist*>(sysmem_newptrclear(kEntrySize));
  if (!c->creator) {
    sysmem_freeptr(c);
    return nullptr;
  }
  c->creator->sym = c->name;
  c->creator->fn = mnew;
  va_list args;
  va_start(args, type);
  read_creator_types(c->creator->types, type, args);
  va_end(args);

  c->messlist = static_cast<messlist*>(sysmem_newptrclear(3 * kEntrySize));
  if (!c->messlist) {
    post("class_new: could not allocate messlist handle");
    sysmem_freeptr(c->creator);
    sysmem_freeptr(c);
    return nullptr;
  }
  messlist_init_head(c, c->messlist);
  c->messlist_count = 3;
  return c;
}

zub_err class_addmethod(zubclass* c, method m, const char* name, ...) {
  if (!c) return ERR_INVALID_PTR;
  messlist entry{};
  entry.sym = gensym(name ? name : "");
  entry.fn = m;
  va_list args;
  va_start(args, name);
  bool full = zub::read_method_types(entry.types, args);
  va_end(args);
  if (full) bug("class_addmethod: too many args!");
  return class_add_entry(c, entry);
}

zub_err class_addattr(zubclass* c, void* attr) {
  if (!c || !attr) return ERR_INVALID_PTR;
  symbol* name = attribute_name(attr);
  if (!name) return ERR_INVALID_PTR;
  if (hashtab* sticky = extra_table(c, class_syms().sticky_attr, false))
    object_attrhash_apply(attr, sticky);
  if (!c->attributes) {
    c->attributes = hashtab_new(0);
    if (!c->attributes) return ERR_GENERIC;
  }
  zub::attr_generation_bump();
  hashtab_store(c->attributes, name, static_cast<object*>(attr));
  zub::class_attributes_changed();
  return ERR_NONE;
}

zub_err class_register(symbol* ns, zubclass* c) {
  if (!c) return ERR_INVALID_PTR;
  if (!zub::class_namespaces()) return ERR_GENERIC;
  if (!ns) ns = gensym("nobox");
  const bool box = ns == gensym("box");

  if (box) {
    method no = zub::to_method(&method_false);
    if (class_method(c, gensym("getvalueof")) != no &&
        class_method(c, gensym("setvalueof")) != no &&
        !class_attr_get(c, gensym("parameter_enable"))) {
      zub::hook(&zub::ObjectServices::class_parameter_init)(c);
      c->flags |= CLASSFLAG_PARAMETER;
    }
    if (messlist* old = zub::legacy_creator_lookup(c->name)) {
      if (c->creator) copy_creator_types(c->creator->types, old->types);
    }
  }

  if (c->attributes) {
    zub::hook(&zub::ObjectServices::class_buildprototype)(c);
    hashtab_readonly(c->attributes, 1);
    if (box) {
      if (symbol* file = first_file_attribute(c))
        class_extra_storeflags(c, gensym("file"), file, kPlainValue);
    }
  }

  if (c->extra) {
    hashtab_readonly(c->extra, 1);
    if (auto* methods = static_cast<hashtab*>(class_extra_lookup(c, gensym("methods")))) {
      hashtab_readonly(methods, 1);
      c->methods = methods;
      methods_changed();
    }
  }
  zub::class_refresh_sendslots(c);

  if (box) {
    c->flags |= CLASSFLAG_BOX;
    class_addmethod(c, zub::to_method(&zub::class_sendbox), "sendbox", ATYPE_GIMME, 0);
    // A box class whose name is taken keeps the registered class and still answers 0.
    zub::box_class_register(c);
    return ERR_NONE;
  }
  return zub::class_doregister(ns, c);
}

zub_err class_alias(zubclass* c, symbol* newname) {
  if (!c || !newname) return ERR_INVALID_PTR;
  auto* copy = static_cast<zubclass*>(sysmem_newptr(sizeof(zubclass)));
  if (!copy) return ERR_GENERIC;
  *copy = *c;
  copy->name = newname;
  copy->flags |= CLASSFLAG_ALIAS;
  zub_err r =
      zub::class_doregister((c->flags & CLASSFLAG_BOX) ? gensym("box") : gensym("nobox"), copy);
  if (r != ERR_NONE) sysmem_freeptr(copy);
  return r;
}

zub_err class_copy(symbol* src_ns, symbol* src_name, symbol* dst_ns, symbol* dst_name) {
  zubclass* src = class_findbyname(src_ns, src_name);
  if (!src) return ERR_GENERIC;
  auto* copy = static_cast<zubclass*>(sysmem_newptr(sizeof(zubclass)));
  if (!copy) return ERR_GENERIC;
  *copy = *src;
  copy->flags &= ~CLASSFLAG_BOX;
  copy->flags |= CLASSFLAG_ALIAS;
  copy->name = dst_name ? dst_name : src_name;
  zub_err r = zub::class_doregister(dst_ns ? dst_ns : src_ns, copy);
  if (r != ERR_NONE) {
    sysmem_freeptr(copy);
    return r;
  }
  if (src->flags & CLASSFLAG_BOX) copy->flags |= CLASSFLAG_BOX;
  return r;
}

zub_err class_free(zubclass* c) {
  if (!c) return ERR_INVALID_PTR;
  __atomic_fetch_add(&zub::class_counters::classes_freed, 1, __ATOMIC_ACQ_REL);
  methods_changed();  // a class made later may take its address
  zub::attr_generation_bump();  // a class made later may take its address
  unregister_everywhere(c);
  // An alias shares its list and tables with the class it was copied from.
  if (!(c->flags & CLASSFLAG_ALIAS)) {
    if (c->attributes && zub::object_valid(c->attributes)) object_free(c->attributes);
    if (c->extra && zub::object_valid(c->extra)) object_free(c->extra);
    std::vector<messlist*> old;
    {
      RetiredLists& r = retired();
      std::lock_guard<std::mutex> lock(r.mutex);
      auto it = r.lists.find(c);
      if (it != r.lists.end()) {
        old.swap(it->second);
        r.lists.erase(it);
      }
    }
    for (messlist* list : old) sysmem_freeptr(list);
    const char* list_begin = reinterpret_cast<const char*>(c->messlist);
    const char* list_end = list_begin + size_t(std::max(c->messlist_count, 0)) * kEntrySize;
    const char* creator = reinterpret_cast<const char*>(c->creator);
    bool creator_in_list = creator >= list_begin && creator < list_end;
    if (c->creator && !creator_in_list && is_block(c->creator)) sysmem_freeptr(c->creator);
    if (is_block(c->messlist)) sysmem_freeptr(c->messlist);
  }
  sysmem_freeptr(c);
  return ERR_NONE;
}

zubclass* class_getifloaded(symbol* ns, symbol* name) { return getifloaded(ns, name, false); }
zubclass* class_getifloaded_casefree(symbol* ns, symbol* name) {
  return getifloaded(ns, name, true);
}
zubclass* class_findbyname(symbol* ns, symbol* name) { return findbyname(ns, name, false); }
zubclass* class_findbyname_casefree(symbol* ns, symbol* name) {
  return findbyname(ns, name, true);
}

zub_err class_load(symbol* name) {
  if (!name) return ERR_GENERIC;
  char filename[512];
  std::snprintf(filename, sizeof filename, "%s", name->name);
  zub::hook(&zub::FileServices::nametab_filename)(filename, name->name);
  filename[sizeof filename - 1] = 0;

  uint32_t types[32];
  int16_t count = zub::hook(&zub::FileServices::typelist)(3, types);
  int16_t vol = 0;
  uint32_t type = 0;
  if (zub::hook(&zub::FileServices::locatefile_extended)(filename, &vol, &type, types, count) != 0)
    return ERR_GENERIC;

  // Only a plug-in defines classes: a patcher document of that name is not one.
  uint32_t plugins[32];
  int16_t n = plugin_types(plugins);
  if (std::find(plugins, plugins + n, type) == plugins + n) return ERR_GENERIC;
  return zub::hook(&zub::FileServices::external_load)(filename, vol);
}

hashtab* class_namespace_fromsym(symbol* ns) {
  class_build_waiting(ns, nullptr);
  // The table may be changed by hand: what was remembered of it no longer stands.
  hashtab* t = namespace_table(ns);
  tables_changed();
  return t;
}

namespace {

hashtab* namespace_table(symbol* ns) {
  static symbol* const box = gensym("box");
  static symbol* const nobox = gensym("nobox");
  if (!ns) ns = nobox;
  // The two large name spaces are asked for each object made. A name space, once registered,
  // is never dropped, so their tables are remembered once found.
  static std::atomic<hashtab*> box_table{nullptr};
  static std::atomic<hashtab*> nobox_table{nullptr};
  std::atomic<hashtab*>* remembered =
      ns == box ? &box_table : ns == nobox ? &nobox_table : nullptr;
  if (remembered)
    if (hashtab* t = remembered->load(std::memory_order_acquire)) return t;
  hashtab* all = zub::class_namespaces();
  if (!all) return nullptr;
  hashtab* t = static_cast<hashtab*>(ht_get(all, ns));
  if (!t) {
    // The two large name spaces hold every class of the system.
    t = hashtab_new(remembered ? 1999 : 0);
    if (!t) return nullptr;
    hashtab_flags(t, kPlainValue);  // class records are not objects
    if (hashtab_store(all, ns, reinterpret_cast<object*>(t)) != 0) {
      object_free(t);
      return nullptr;
    }
  }
  if (remembered) remembered->store(t, std::memory_order_release);
  return t;
}

}  // namespace

zub_err class_namespace_getclassnames(symbol* ns, long* count, symbol*** names) {
  if (!count || !names) return ERR_INVALID_PTR;
  *count = 0;
  *names = nullptr;
  class_build_waiting(ns, nullptr);
  hashtab* t = namespace_table(ns ? ns : gensym("nobox"));
  if (!t) return ERR_GENERIC;
  return hashtab_getkeys(t, count, names);
}

zub_err class_extra_store(zubclass* c, symbol* key, void* value) {
  return class_extra_storeflags(c, key, value, 0);
}

zub_err class_extra_storeflags(zubclass* c, symbol* key, void* value, int32_t flags) {
  if (!c || !key || !value) return ERR_INVALID_PTR;
  if (!c->extra) {
    c->extra = hashtab_new(0);
    if (!c->extra) return ERR_GENERIC;
  }
  return hashtab_storeflags(c->extra, key, static_cast<object*>(value), flags);
}

void* class_extra_lookup(zubclass* c, symbol* key) {
  if (!c) return nullptr;
  return ht_get(c->extra, key);
}

zub_err class_sticky(zubclass* c, symbol* kind, symbol* s, void* o) {
  if (!c || !kind || !s || !o) return ERR_INVALID_PTR;
  hashtab* t = extra_table(c, kind, true);
  if (!t) return ERR_GENERIC;
  zub_err r = hashtab_store(t, s, static_cast<object*>(o));
  methods_changed();  // the table of method objects is one of these
  return r;
}

zub_err class_sticky_clear(zubclass* c, symbol* kind, symbol* s) {
  if (!c || !kind) return ERR_INVALID_PTR;
  zub_err r = ERR_GENERIC;
  if (!s || s == gensym("all")) {
    if (c->extra) r = hashtab_delete(c->extra, kind);
  } else if (hashtab* t = extra_table(c, kind, false)) {
    r = hashtab_delete(t, s);
  }
  methods_changed();
  return r;
}

zub_err class_addtypedwrapper(zubclass* c, method m, const char* name, ...) {
  if (!c) return ERR_INVALID_PTR;
  auto* entry = static_cast<messlist*>(sysmem_newptrclear(kEntrySize));
  if (!entry) return ERR_OUT_OF_MEMORY;
  entry->sym = gensym(name ? name : "");
  entry->fn = m;
  va_list args;
  va_start(args, name);
  zub::read_method_types(entry->types, args);
  va_end(args);
  hashtab* t = extra_table(c, gensym("typedwrapper"), true);
  if (!t) {
    sysmem_freeptr(entry);
    return ERR_GENERIC;
  }
  return hashtab_storeflags(t, entry->sym, reinterpret_cast<object*>(entry), kBlockValue);
}

messlist* class_typedwrapper_get(zubclass* c, symbol* s) {
  if (!c) return nullptr;
  return static_cast<messlist*>(ht_get(extra_table(c, gensym("typedwrapper"), false), s));
}

zub_err class_addadornment(zubclass* c, void* o) {
  if (!c || !o) return ERR_INVALID_PTR;
  return class_sticky(c, gensym("adornments"), object_classname(o), o);
}

void* class_adornment_get(zubclass* c, symbol* classname) {
  if (!c) return nullptr;
  return ht_get(extra_table(c, gensym("adornments"), false), classname);
}

messlist* zub::class_fastmess_hashed(zubclass* c, symbol* sel) {
  // Read before the look-up: a method added meanwhile leaves the answer stale.
  const uint64_t generation = class_methods_generation();
  auto* mo = static_cast<method_object*>(ht_get(c->methods, sel));
  if (mo) return &mo->messlist;
  remember_lack(c, sel, generation);
  return nullptr;
}

messlist* class_fastmess(zubclass* c, symbol* sel) {
  if (!c || !sel) return nullptr;
  return zub::fastmess(c, sel);
}

method class_method(zubclass* c, symbol* sel) {
  static symbol* const s_free = gensym("free");
  if (sel == s_free) return zub::to_method(&object_free);
  if (!c || !c->messlist) return zub::to_method(&method_false);
  messlist* m = class_fastmess(c, sel);
  return m ? m->fn : zub::to_method(&method_false);
}

messlist* class_mess(zubclass* c, symbol* sel) {
  static symbol* const s_free = gensym("free");
  zub::StandardEntries& std_entries = zub::standard_entries();
  if (sel == s_free) return &std_entries.free;
  if (!c || !c->messlist) return &std_entries.nonmethod;
  return class_fastmess(c, sel);
}

void* class_getmethod_object(zubclass* c, symbol* sel) {
  if (!c) return nullptr;
  return ht_get(c->methods, sel);
}

void* class_attr_get(zubclass* c, symbol* name) {
  if (!c) return nullptr;
  return ht_get(c->attributes, name);
}

method class_attr_method(zubclass* c, symbol* sel, void** attr, long* isget) {
  if (attr) *attr = nullptr;
  if (isget) *isget = 0;
  if (!c || !c->attributes || !sel) return nullptr;
  if (void* a = ht_get(c->attributes, sel)) {
    if (attr) *attr = a;
    return reinterpret_cast<method>(object_method(a, gensym("getmethod"), gensym("set")));
  }
  if (std::strncmp(sel->name, "get", 3) != 0 || !sel->name[3]) return nullptr;
  // Only names that already exist can name an attribute: no symbol is made here.
  uint32_t bucket = 0;
  symbol* name = lookupsym(sel->name + 3, &bucket);
  if (!name) return nullptr;
  void* a = ht_get(c->attributes, name);
  if (!a) return nullptr;
  if (attr) *attr = a;
  if (isget) *isget = 1;
  return reinterpret_cast<method>(object_method(a, gensym("getmethod"), gensym("get")));
}

zub_err class_dumpout_wrap(zubclass* c) {
  if (!c) return ERR_INVALID_PTR;
  if (!c->attributes) return ERR_NONE;
  long count = 0;
  symbol** keys = nullptr;
  if (hashtab_getkeys(c->attributes, &count, &keys) != 0 || !keys) return ERR_NONE;
  for (long i = 0; i < count; ++i) {
    void* attr = ht_get(c->attributes, keys[i]);
    symbol* name = attr ? attribute_name(attr) : nullptr;
    if (!name || !object_method(attr, gensym("usercanget"))) continue;
    char sel[256];
    std::snprintf(sel, sizeof sel, "get%s", name->name);
    class_addmethod(c, zub::to_method(&class_dumpout_get), sel, ATYPE_GIMME, 0);
  }
  sysmem_freeptr(keys);
  return ERR_NONE;
}

zub_err class_setpath(zubclass* c, int16_t vol) {
  return class_extra_storeflags(c, gensym("filevolume"), reinterpret_cast<void*>(intptr_t(vol)),
                                kPlainValue);
}

int16_t class_getpath(zubclass* c) {
  return int16_t(reinterpret_cast<intptr_t>(class_extra_lookup(c, gensym("filevolume"))));
}

int32_t class_isexternal(zubclass* c) { return class_getpath(c) != 0; }

int32_t classname_isexternal(symbol* name) {
  zubclass* c = class_getifloaded(gensym("box"), name);
  return c ? class_isexternal(c) : 0;
}

zub_err class_obexoffset_set(zubclass* c, long offset) {
  if (!c) return ERR_INVALID_PTR;
  c->obex_offset = offset;
  return ERR_NONE;
}

long class_obexoffset_get(zubclass* c) { return c ? long(c->obex_offset) : 0; }

symbol* class_namespace(zubclass* c) {
  auto* s = static_cast<symbol*>(class_extra_lookup(c, gensym("namespace")));
  return s ? s : gensym("");
}

symbol* class_nameget(zubclass* c) { return c ? c->name : nullptr; }

void* method_object_new_messlist(messlist* m) {
  zubclass* c = zub::method_object_class();
  if (!c) return nullptr;
  auto* mo = static_cast<method_object*>(object_alloc(c));
  if (!mo) return nullptr;
  if (m) {
    mo->messlist = *m;
  } else {
    std::memset(&mo->messlist, 0, kEntrySize);
  }
  return mo;
}

void* method_object_new(method m, const char* name, ...) {
  messlist entry{};
  if (m && name) {
    entry.sym = gensym(name);
    entry.fn = m;
    va_list args;
    va_start(args, name);
    zub::read_method_types(entry.types, args);
    va_end(args);
    return method_object_new_messlist(&entry);
  }
  return method_object_new_messlist(nullptr);
}

void method_object_free(method_object*) {}

symbol* method_object_getname(method_object* x) { return x ? x->messlist.sym : nullptr; }

void method_object_setname(method_object* x, symbol* s) {
  if (x) x->messlist.sym = s;
}

method method_object_getmethod(method_object* x) { return x ? x->messlist.fn : nullptr; }

void method_object_setmethod(method_object* x, method m) {
  if (x) x->messlist.fn = m;
}

messlist* method_object_getmesslist(method_object* x) { return x ? &x->messlist : nullptr; }

void method_object_setmesslist(method_object* x, messlist* m) {
  if (x && m) x->messlist = *m;
}

namespace zub {

bool strip_plugin_suffix(char* name) {
  uint32_t types[32];
  int16_t count = plugin_types(types);
  if (count <= 0) return false;
  hook(&FileServices::fileformat_stripsuffix)(name, types, count);
  return true;
}

}  // namespace zub
