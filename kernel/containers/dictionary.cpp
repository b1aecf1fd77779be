#include "kernel/containers/dictionary.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"

namespace {

struct Symbols {
  symbol* atomarray;
  symbol* dictionary;
  symbol* dictionary_instances;
  symbol* prototype;
  symbol* getatoms;
  symbol* copyatoms;
  symbol* getptr;
  symbol* string;
  symbol* attr_offset_array;
  symbol* binbuf;
  symbol* frozen;
  symbol* freezevalue;
  symbol* empty;
};

const Symbols& syms() {
  static const Symbols s{gensym("atomarray"), gensym("dictionary"), gensym("dictionary_instances"),
                         gensym("prototype"), gensym("getatoms"),   gensym("copyatoms"),
                         gensym("getptr"),    gensym("string"),     gensym("attr_offset_array"),
                         gensym("binbuf"),    gensym("frozen"),     gensym("freezevalue"),
                         gensym("")};
  return s;
}

zubclass* g_dictionary_class = nullptr;
zubclass* g_entry_class = nullptr;
std::once_flag g_classes_once;
std::atomic<long> g_instances{0};

// Prototypes are made on first use from any thread: one maker at a time.
std::mutex g_prototype_mutex;

constexpr int32_t kNotOwned = DICTIONARY_ENTRY_NOFREE | DICTIONARY_ENTRY_NOMESSAGES;

void report_instances(long count) {
  if (auto hook = zub::app_services().zubdebug_setformat)
    hook(syms().dictionary_instances, "l", count);
}

// ---------------------------------------------------------------------------------------------
// The record lock: recursive, taken by a compare-and-swap of the holder when nobody holds it.
// Most dictionaries are only ever used by one thread, for which it costs two atomic operations.

thread_local char t_thread_mark;

void record_lock(dictionary* d) {
  void* me = &t_thread_mark;
  if (__atomic_load_n(&d->holder, __ATOMIC_RELAXED) == me) {
    ++d->depth;
    return;
  }
  for (int spins = 0;; ++spins) {
    void* expected = nullptr;
    if (__atomic_compare_exchange_n(&d->holder, &expected, me, false, __ATOMIC_ACQUIRE,
                                    __ATOMIC_RELAXED))
      break;
    // Operations are short: a few tries, then the processor is offered to others, then the
    // waiter sleeps, so that a holder of lower priority (the timer thread runs above the rest)
    // gets to finish.
    if (spins >= 64)
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    else if (spins >= 16)
      std::this_thread::yield();
  }
  d->depth = 1;
}

void record_unlock(dictionary* d) {
  if (--d->depth == 0) __atomic_store_n(&d->holder, nullptr, __ATOMIC_RELEASE);
}

bool is_readonly(const dictionary* d) {
  return __atomic_load_n(&d->readonly, __ATOMIC_RELAXED) != 0;
}

using Guard = zub::DictionaryLock;

// ---------------------------------------------------------------------------------------------
// Values

symbol* class_name_of(void* o) {
  zubclass* c = object_class(o);
  return c ? c->name : nullptr;
}

bool is_class(void* o, symbol* name) {
  return o && class_name_of(o) == name;
}

object* object_of(const atom& a) {
  return a.type == ATYPE_OBJECT ? a.value.w_obj : nullptr;
}

bool owns_value(const dictionary_entry* e) {
  return (e->flags & kNotOwned) == 0;
}

// A key's entry object. Read-only dictionaries are read by several threads without the lock, and
// an entry may be made for one of their keys meanwhile: it is published whole.
dictionary_entry* entry_of(const dictionary_item& it) {
  return __atomic_load_n(&it.entry, __ATOMIC_ACQUIRE);
}

atom& value_of(dictionary_item& it) {
  dictionary_entry* e = entry_of(it);
  return e ? e->value : it.value;
}

int32_t& flags_of(dictionary_item& it) {
  dictionary_entry* e = entry_of(it);
  return e ? e->flags : it.flags;
}

bool owns_value(dictionary_item& it) {
  return (flags_of(it) & kNotOwned) == 0;
}

void free_if_live(object* o) {
  if (o && zub::object_valid(o)) object_free(o);
}

// Turns a string object in the atom into the symbol of its text. The string is freed only when
// its holder owns it: a string stored as a shared value stays its owner's.
void string_to_symbol(atom* a, bool owned) {
  object* o = object_of(*a);
  if (!o || !is_class(o, syms().string)) return;
  const char* text = string_getptr(reinterpret_cast<_string*>(o));
  atom_setsym(a, gensym(text ? text : ""));
  if (owned) object_free(o);
}

void convert_value(dictionary_entry* e) {
  string_to_symbol(&e->value, owns_value(e));
}

void convert_value(dictionary_item& it) {
  string_to_symbol(&value_of(it), owns_value(it));
}

atomarray* array_of(const atom& a) {
  object* o = object_of(a);
  return is_class(o, syms().atomarray) ? reinterpret_cast<atomarray*>(o) : nullptr;
}

dictionary* dictionary_of(object* o) {
  return is_class(o, syms().dictionary) ? reinterpret_cast<dictionary*>(o) : nullptr;
}

// The atoms of an array value (converting its strings first with `convert`); false for any
// other value.
bool array_values(const atom& value, bool convert, long* argc, atom** argv) {
  if (atomarray* arr = array_of(value)) {
    long n = 0;
    atom* av = nullptr;
    atomarray_getatoms(arr, &n, &av);
    if (convert) {
      // Through the array's own setter, so that its 64-bit copy of the atoms is dropped too.
      bool owned = (atomarray_getflags(arr) & ATOMARRAY_OWNS_OBJECTS) != 0;
      for (long i = 0; i < n; ++i) {
        atom a = av[i];
        object* str = object_of(a);
        if (!str || !is_class(str, syms().string)) continue;
        string_to_symbol(&a, false);
        atomarray_setindex(arr, i, &a);
        if (owned) object_free(str);
      }
    }
    *argc = n;
    *argv = av;
    return true;
  }
  return false;
}

// The values of an entry: an array's own atoms, or the entry's own atom. With `convert` the
// string objects among them become symbols first.
void entry_values(dictionary_entry* e, bool convert, long* argc, atom** argv) {
  if (convert) convert_value(e);
  if (array_values(e->value, convert, argc, argv)) return;
  *argc = 1;
  *argv = &e->value;
}

// ---------------------------------------------------------------------------------------------
// The store (every function here runs with the record lock held, or on a dictionary no other
// thread can see)

// Dictionaries with at most this many item places are scanned rather than indexed: comparing a
// few keys in a row costs less than finding a slot.
constexpr int32_t kScanRoom = 16;

inline uint32_t slot_of(const symbol* key, uint32_t mask) {
  uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
  return uint32_t(h >> 32) & mask;
}

// The position of the key's item, or -1. Only live items are indexed.
int32_t locate(const dictionary* d, const symbol* key) {
  if (!key) return -1;
  const dictionary_item* items = d->items;
  if (!d->index) {
    for (int32_t i = 0; i < d->used; ++i)
      if (items[i].key == key) return i;
    return -1;
  }
  const uint32_t mask = uint32_t(d->indexmask);
  for (uint32_t s = slot_of(key, mask);; s = (s + 1) & mask) {
    int32_t p = d->index[s];
    if (p == 0) return -1;
    if (items[p - 1].key == key) return p - 1;
  }
}

inline void index_add(dictionary* d, int32_t position) {
  const uint32_t mask = uint32_t(d->indexmask);
  uint32_t s = slot_of(d->items[position].key, mask);
  while (d->index[s]) s = (s + 1) & mask;
  d->index[s] = position + 1;
}

// Takes the item at `position` (still holding its key) out of the index. The slots after it in
// its run move back where they may, so that every key stays reachable from its home slot and no
// mark of a removed key lengthens later searches.
void index_remove(dictionary* d, int32_t position) {
  const uint32_t mask = uint32_t(d->indexmask);
  uint32_t i = slot_of(d->items[position].key, mask);
  while (d->index[i] != position + 1) {
    if (d->index[i] == 0) return;  // not indexed
    i = (i + 1) & mask;
  }
  d->index[i] = 0;
  for (uint32_t j = (i + 1) & mask; d->index[j]; j = (j + 1) & mask) {
    uint32_t home = slot_of(d->items[d->index[j] - 1].key, mask);
    // The entry at j stays when its home lies cyclically in (i, j].
    bool stays = i < j ? (home > i && home <= j) : (home > i || home <= j);
    if (stays) continue;
    d->index[i] = d->index[j];
    d->index[j] = 0;
    i = j;
  }
}

// Index slots for a room: none while the items are scanned, else a power of two at least twice
// the room.
uint32_t index_slots(int64_t room) {
  if (room <= kScanRoom) return 0;
  uint32_t slots = 32;
  while (slots < uint64_t(room) * 2u) slots <<= 1;
  return slots;
}

// Fills the index (which lies in the items' block, after the room) with the live items.
void reindex(dictionary* d) {
  if (!d->index) return;
  std::memset(d->index, 0, (size_t(d->indexmask) + 1) * sizeof(int32_t));
  for (int32_t i = 0; i < d->used; ++i)
    if (d->items[i].key) index_add(d, i);
}

// Closes the gaps left by removed items, keeping the order. Only outside walks (a walk goes by
// position), and only for items whose entry and value are already gone.
void compact(dictionary* d) {
  if (d->walks > 0 || d->used == d->live) return;
  int32_t w = 0;
  for (int32_t r = 0; r < d->used; ++r)
    if (d->items[r].key) d->items[w++] = d->items[r];
  d->used = w;
  reindex(d);
}

// After a removal: gaps are closed once they make up half the store (small stores at once), so
// that a removal costs little on average while walks and ordered reads stay short.
void maybe_compact(dictionary* d) {
  int32_t gaps = d->used - d->live;
  if (gaps > 0 && (!d->index || gaps * 2 > d->used)) compact(d);
}

// Room for `more` new items, the index growing with it in the same block. False when no memory
// (nothing changed).
bool reserve_items(dictionary* d, int64_t more) {
  if (d->used + more <= d->room) return true;
  if (d->walks == 0 && d->used > d->live) {
    compact(d);
    if (d->used + more <= d->room) return true;
  }
  int64_t room = d->room > 0 ? int64_t(d->room) * 2 : 4;
  if (room < d->used + more) room = d->used + more;
  // Positions are 32-bit and the index has twice the room in slots.
  if (room > (int64_t(1) << 30)) return false;
  uint32_t slots = index_slots(room);
  size_t bytes = size_t(room) * sizeof(dictionary_item) + size_t(slots) * sizeof(int32_t);
  auto* items = static_cast<dictionary_item*>(std::realloc(d->items, bytes));
  if (!items) return false;
  d->items = items;
  d->room = int32_t(room);
  d->index = slots ? reinterpret_cast<int32_t*>(items + room) : nullptr;
  d->indexmask = slots ? int32_t(slots - 1) : 0;
  reindex(d);
  return true;
}

// Appends a new key (absent: the caller looked). Room must be reserved.
void append_item(dictionary* d, symbol* key, const atom& value, int32_t flags) {
  int32_t p = d->used++;
  dictionary_item& it = d->items[p];
  it.key = key;
  it.value = value;
  it.entry = nullptr;
  it.flags = flags;
  ++d->live;
  if (d->index) index_add(d, p);
  if (auto told = zub::app_services().dictionary_newkey) told(d, key);
}

// Puts a new value (and flags) in place of an existing key's; answers the object the old value
// owned, which the caller frees once the record lock is let go (null when there is none, or when
// the new value is that same object).
object* replace_value(dictionary_item& it, const atom& value, int32_t flags) {
  atom& v = value_of(it);
  object* old = owns_value(it) ? object_of(v) : nullptr;
  v = value;
  flags_of(it) = flags;
  return old == object_of(value) ? nullptr : old;
}

// What a removed key held, released once the record lock is let go.
struct Leftover {
  dictionary_entry* entry = nullptr;
  object* value = nullptr;  // an owned object value without an entry
};

Leftover take_leftover(dictionary_item& it) {
  Leftover l;
  if (it.entry) {
    l.entry = it.entry;
  } else if (owns_value(it)) {
    l.value = object_of(it.value);
  }
  it.entry = nullptr;
  it.value.type = ATYPE_NOTHING;
  it.value.value.w_obj = nullptr;
  return l;
}

void release(const Leftover& l) {
  if (l.entry) object_free(l.entry);  // frees the value it owns
  free_if_live(l.value);
}

void release_all(std::vector<Leftover>& list) {
  for (const Leftover& l : list) release(l);
  list.clear();
}

// At the end of the last walk: what keys removed during walks held, out of the store.
void sweep(dictionary* d, std::vector<Leftover>& out) {
  for (int32_t i = 0; i < d->used; ++i) {
    dictionary_item& it = d->items[i];
    if (!it.key && (it.entry || it.value.type == ATYPE_OBJECT)) out.push_back(take_leftover(it));
  }
  compact(d);
}

// The item's entry object, made now when it has none. The caller holds the record lock, except
// on a read-only dictionary, whose lock is taken here so that two readers make one entry.
dictionary_entry* entry_for(dictionary* d, dictionary_item& it) {
  if (dictionary_entry* e = entry_of(it)) return e;
  bool lock = is_readonly(d);
  if (lock) record_lock(d);
  dictionary_entry* e = entry_of(it);
  if (!e && (e = dictionary_entry_new(it.key, &it.value))) {
    e->flags = it.flags;
    __atomic_store_n(&it.entry, e, __ATOMIC_RELEASE);
  }
  if (lock) record_unlock(d);
  return e;
}

// The store as it stands, taken out of the record, which is left empty.
struct Store {
  dictionary_item* items = nullptr;  // the index lies in the same block
  int32_t used = 0;
};

Store take_store(dictionary* d) {
  Store s{d->items, d->used};
  d->items = nullptr;
  d->used = d->room = d->live = 0;
  d->index = nullptr;
  d->indexmask = 0;
  return s;
}

// Frees every key of a store taken out, in insertion order, with what it owns.
void free_store(Store& s) {
  for (int32_t i = 0; i < s.used; ++i) release(take_leftover(s.items[i]));
  std::free(s.items);  // the index with them
  s = Store{};
}

// The objects directly held by a container value: a dictionary's object values, an array's
// object atoms.
void push_children(object* o, std::vector<object*>& todo) {
  zubclass* c = object_class(o);
  if (!c) return;
  if (c == g_dictionary_class) {
    auto* d = reinterpret_cast<dictionary*>(o);
    Guard g(d);
    for (int32_t i = 0; i < d->used; ++i) {
      dictionary_item& it = d->items[i];
      if (!it.key) continue;
      if (object* child = object_of(value_of(it))) todo.push_back(child);
    }
  } else if (c->name == syms().atomarray) {
    long n = 0;
    atom* av = nullptr;
    atomarray_getatoms(reinterpret_cast<atomarray*>(o), &n, &av);
    for (long i = 0; i < n; ++i)
      if (object* child = object_of(av[i])) todo.push_back(child);
  }
}

// Whether storing `value` into `d` would make `d` hold itself: `value` is `d` or reaches it
// through nested dictionaries and arrays. Such a tree could never be freed, printed, copied or
// written without going round for ever.
bool would_hold_itself(dictionary* d, object* value) {
  if (value == &d->ob) return true;
  zubclass* c = object_class(value);
  if (!c || (c != g_dictionary_class && c->name != syms().atomarray)) return false;
  std::vector<object*> todo{value};
  std::unordered_set<object*> seen;
  while (!todo.empty()) {
    object* o = todo.back();
    todo.pop_back();
    if (o == &d->ob) return true;
    if (!seen.insert(o).second) continue;
    push_children(o, todo);
  }
  return false;
}

// Stores a value that the caller made (a string, an array): on failure it is freed, without
// the objects in its atoms that the caller still owns.
zub_err store_made(dictionary* d, symbol* key, object* made, long flags) {
  atom a;
  atom_setobj(&a, made);
  zub_err r = dictionary_appendatom_flags(d, key, &a, flags);
  if (r != ERR_NONE) {
    if (is_class(made, syms().atomarray)) atomarray_flags(reinterpret_cast<atomarray*>(made), 0);
    object_free(made);
  }
  return r;
}

// ---------------------------------------------------------------------------------------------
// Key paths

// One rule for every segment of a key path: a segment that ends in "[" decimal digits "]" names
// the key before the brackets and the index written in them ("a[010]" is index 10 of "a"); any
// other segment names the key written, brackets and all. An index too large for a long is the
// largest long: out of range for every array.
struct Segment {
  std::string key;
  long index = -1;
};

Segment parse_segment(const char* text, size_t len) {
  Segment s;
  s.key.assign(text, len);
  if (len < 3 || text[len - 1] != ']') return s;
  size_t open = len - 1;
  while (open > 0 && text[open - 1] >= '0' && text[open - 1] <= '9') --open;
  if (open == 0 || open == len - 1 || text[open - 1] != '[') return s;
  long n = 0;
  for (size_t i = open; i < len - 1; ++i) {
    int digit = text[i] - '0';
    n = n > (LONG_MAX - digit) / 10 ? LONG_MAX : n * 10 + digit;
  }
  s.key.assign(text, open - 1);
  s.index = n;
  return s;
}

void path_error(char* errstr, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void path_error(char* errstr, const char* fmt, ...) {
  if (!errstr) return;
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(errstr, DICTIONARY_ERRSTR_SIZE, fmt, args);
  va_end(args);
}

// ---------------------------------------------------------------------------------------------
// Dump

void dump_line(bool syslog, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void dump_line(bool syslog, const char* fmt, ...) {
  char text[POST_BUFFER_SIZE];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  if (syslog)
    cpost("%s\n", text);
  else
    post("%s", text);
}

// The short text of an atom, at most 2,047 characters (the shared buffer of atom_string is
// copied at once).
std::string value_text(const atom& a) {
  std::string t = atom_string(&a);
  if (t.size() > 2047) t.resize(2047);
  return t;
}

void dump_entries(dictionary* d, bool recurse, bool syslog, std::vector<dictionary*>& path);

void dump_nested(dictionary* sub, bool syslog, std::vector<dictionary*>& path) {
  dump_line(syslog, "--begin--");
  bool seen = false;
  for (dictionary* p : path) seen = seen || p == sub;
  if (!seen) dump_entries(sub, true, syslog, path);
  dump_line(syslog, "--end--");
}

void dump_entries(dictionary* d, bool recurse, bool syslog, std::vector<dictionary*>& path) {
  path.push_back(d);
  for (const zub::DictionaryEntryCopy& e : zub::dictionary_entries(d)) {
    atom v = e.value;
    dump_line(syslog, "key: %s, type %ld, value %s", e.key->name, long(v.type),
              value_text(v).c_str());
    if (!recurse) continue;
    if (dictionary* sub = dictionary_of(object_of(v))) {
      dump_nested(sub, syslog, path);
    } else if (atomarray* arr = array_of(v)) {
      long n = 0;
      atom* av = nullptr;
      atomarray_getatoms(arr, &n, &av);
      dump_line(syslog, "-> atomarray (%ld items)", n);
      for (long j = 0; j < n; ++j) {
        dump_line(syslog, "%ld: %s", j, value_text(av[j]).c_str());
        if (dictionary* inner = dictionary_of(object_of(av[j]))) dump_nested(inner, syslog, path);
      }
    }
  }
  path.pop_back();
}

// ---------------------------------------------------------------------------------------------
// Copies

enum class CopyMode { All, Unique };

// The dictionaries being cloned on this thread: a dictionary met again while its own clone is
// being made (a tree that holds itself through arrays) cannot be cloned.
thread_local std::vector<dictionary*> t_cloning;

void copy_one(dictionary* dst, const zub::DictionaryEntryCopy& c, const char* who) {
  object* o = object_of(c.value);
  if (!o) {
    dictionary_appendatom_flags(dst, c.key, &c.value, 0);
    return;
  }
  if (c.flags & kNotOwned) {
    dictionary_appendatom_flags(dst, c.key, &c.value, c.flags);
    return;
  }
  object* clone = static_cast<object*>(object_clone(o));
  atom a;
  atom_setobj(&a, clone);
  if (!clone) {
    symbol* cls = zub::object_valid(o) ? object_classname(o) : nullptr;
    cpost("%s: non-clonable entity for key %s; class is %s", who, c.key->name,
          cls ? cls->name : "<NULL>");
  }
  if (dictionary_appendatom_flags(dst, c.key, &a, 0) != ERR_NONE && clone) object_free(clone);
}

zub_err copy_entries(dictionary* src, dictionary* dst, CopyMode mode, symbol** only,
                     const char* who) {
  if (!src || !dst || src == dst) return ERR_GENERIC;
  for (const zub::DictionaryEntryCopy& c : zub::dictionary_entries(src)) {
    if (mode == CopyMode::Unique && dictionary_hasentry(dst, c.key)) continue;
    if (only) {
      bool listed = false;
      for (symbol** k = only; *k && !listed; ++k) listed = *k == c.key;
      if (!listed) continue;
    }
    copy_one(dst, c, who);
  }
  return ERR_NONE;
}

// ---------------------------------------------------------------------------------------------
// Attributes

// Reads an attribute's value; with `frozen`, the value it was frozen with when it is frozen.
// TODO(attributes of attributes): use object_attr_getvalueof_frozen once it exists.
zub_err read_attribute(object* obj, symbol* name, bool frozen, long* ac, atom** av) {
  if (frozen) {
    void* attr = object_attr_get(obj, name);
    long fc = 0;
    atom* fv = nullptr;
    bool is_frozen = attr && object_attr_getvalueof(attr, syms().frozen, &fc, &fv) == ERR_NONE &&
                     fc > 0 && fv && atom_getlong(fv) != 0;
    if (fv) sysmem_freeptr(fv);
    if (is_frozen) return object_attr_getvalueof(attr, syms().freezevalue, ac, av);
  }
  return object_attr_getvalueof(obj, name, ac, av);
}

// ---------------------------------------------------------------------------------------------
// Messages

zub_err appendfloat_mess(dictionary* d, symbol* key, const double* value) {
  // A direct call carries words only: the double comes by address.
  if (!value) return ERR_GENERIC;
  return dictionary_appendfloat(d, key, *value);
}

void make_classes() {
  std::call_once(g_classes_once, [] {
    syms();
    zubclass* dc =
        class_new("dictionary", zub::to_method(&dictionary_new), zub::to_method(&dictionary_free),
                  long(sizeof(dictionary)), nullptr, 0);
    zubclass* ec = class_new("dictionary_entry", zub::to_method(&dictionary_entry_new),
                             zub::to_method(&dictionary_entry_free), long(sizeof(dictionary_entry)),
                             nullptr, ATYPE_CANT, 0);
    if (!dc || !ec) return;
    zub::add_direct<&dictionary_appendlong>(dc, "appendlong");
    zub::add_direct<&appendfloat_mess>(dc, "appendfloat");
    zub::add_direct<&dictionary_appendsym>(dc, "appendsym");
    zub::add_direct<&dictionary_appendatom>(dc, "appendatom");
    zub::add_direct<&dictionary_appendattribute>(dc, "appendattribute");
    zub::add_direct<&dictionary_appendatoms>(dc, "appendatoms");
    zub::add_direct<&dictionary_appendatomarray>(dc, "appendatomarray");
    zub::add_direct<&dictionary_appenddictionary>(dc, "appenddictionary");
    zub::add_direct<&dictionary_getlong>(dc, "getlong");
    zub::add_direct<&dictionary_getfloat>(dc, "getfloat");
    zub::add_direct<&dictionary_getsym>(dc, "getsym");
    zub::add_direct<&dictionary_getatom>(dc, "getatom");
    zub::add_direct<&dictionary_getattribute>(dc, "getattribute");
    zub::add_direct<&dictionary_getatoms>(dc, "getatoms");
    zub::add_direct<&dictionary_copyatoms>(dc, "copyatoms");
    zub::add_direct<&dictionary_getatomarray>(dc, "getatomarray");
    zub::add_direct<&dictionary_getdictionary>(dc, "getdictionary");
    zub::add_direct<&dictionary_get_ex>(dc, "get_ex");
    zub::add_direct<&dictionary_getentrycount>(dc, "getentrycount");
    zub::add_direct<&dictionary_getkeys>(dc, "getkeys");
    zub::add_direct<&dictionary_getkeys_ordered>(dc, "getorderedkeys");
    zub::add_direct<&dictionary_freekeys>(dc, "freekeys");
    zub::add_direct<&dictionary_deleteentry>(dc, "deleteentry");
    zub::add_direct<&dictionary_clear>(dc, "clear");
    zub::add_direct<&dictionary_funall>(dc, "funall");
    zub::add_direct<&dictionary_clone>(dc, "object_clone");
    zub::add_direct<&dictionary_clone>(dc, "newcopy");
    zub::add_direct<&dictionary_copyunique>(dc, "copyunique");
    zub::add_direct<&dictionary_entry_getkey>(ec, "getkey");
    zub::add_direct<&dictionary_entry_getvalue>(ec, "getvalue");
    zub::add_direct<&dictionary_entry_getvalues>(ec, "getvalues");
    zub::add_direct<&dictionary_readonly>(dc, "readonly");
    zub::add_direct<&dictionary_serializeblob>(dc, "serializeblob");
    zub::add_direct<&dictionary_deserializeblob>(dc, "deserializeblob");
    g_entry_class = ec;
    g_dictionary_class = dc;
  });
}

void* new_by_name(const char* classname) {
  return object_new_imp(gensym("nobox"), gensym(classname), nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

namespace zub {

zubclass* dictionary_class() {
  make_classes();
  return g_dictionary_class;
}

zubclass* dictionary_entry_class() {
  make_classes();
  return g_entry_class;
}

long dictionary_instance_count() {
  return g_instances.load(std::memory_order_relaxed);
}

std::vector<DictionaryEntryCopy> dictionary_entries(dictionary* d) {
  std::vector<DictionaryEntryCopy> out;
  if (!d) return out;
  Guard guard(d);
  out.reserve(size_t(d->live));
  for (int32_t i = 0; i < d->used; ++i) {
    dictionary_item& it = d->items[i];
    if (it.key) out.push_back({it.key, value_of(it), flags_of(it)});
  }
  return out;
}

dictionary_entry* dictionary_entry_of(dictionary* d, symbol* key) {
  if (!d || !key) return nullptr;
  Guard guard(d);
  int32_t p = locate(d, key);
  return p < 0 ? nullptr : entry_for(d, d->items[p]);
}

bool dictionary_isreadonly(dictionary* d) {
  return d && is_readonly(d);
}

DictionaryLock::DictionaryLock(dictionary* d) : d_(d), held_(d && !is_readonly(d)) {
  if (held_) record_lock(d_);
}

DictionaryLock::~DictionaryLock() {
  if (held_) record_unlock(d_);
}

void DictionaryLock::unlock() {
  if (held_) record_unlock(d_);
}

void DictionaryLock::lock() {
  if (held_) record_lock(d_);
}

bool dictionary_fill_new(dictionary* d, const atom* pairs, long count) {
  if (!d || count < 0 || (count > 0 && !pairs) || count % 2) return false;
  for (long i = 0; i < count; i += 2)
    if (pairs[i].type != ATYPE_SYMBOL || !pairs[i].value.w_sym) return false;
  if (!reserve_items(d, count / 2)) return false;
  std::vector<Leftover> replaced;
  for (long i = 0; i < count; i += 2) {
    symbol* key = pairs[i].value.w_sym;
    const atom& value = pairs[i + 1];
    // A repeated key is rare in a document: looked for only when it could be one.
    int32_t p = locate(d, key);
    if (p < 0) {
      append_item(d, key, value, 0);
      continue;
    }
    if (object* old = replace_value(d->items[p], value, 0))
      replaced.push_back(Leftover{nullptr, old});
  }
  release_all(replaced);
  return true;
}

}  // namespace zub

// ---------------------------------------------------------------------------------------------
// Creating and freeing

dictionary* dictionary_new(void) {
  return dictionary_new_hashsize(0);
}

// The slot count is a hint the store has no use for: it grows with its keys.
dictionary* dictionary_new_hashsize(long) {
  make_classes();
  if (!g_dictionary_class) return nullptr;
  auto* d = static_cast<dictionary*>(object_alloc(g_dictionary_class));
  if (!d) return nullptr;
  // Counted from here: the free function counts every dictionary down.
  report_instances(g_instances.fetch_add(1, std::memory_order_relaxed) + 1);
  d->items = nullptr;  // made with the first key
  d->used = d->room = d->live = 0;
  d->indexmask = 0;
  d->index = nullptr;
  d->readonly = 0;
  d->walks = 0;
  d->depth = 0;
  d->holder = nullptr;
  d->lock = nullptr;  // the transaction mutex is made when first taken
  return d;
}

void dictionary_free(dictionary* d) {
  if (!d) return;
  Store s = take_store(d);
  free_store(s);
  if (d->lock) systhread_mutex_free(d->lock);
  d->lock = nullptr;
  report_instances(g_instances.fetch_sub(1, std::memory_order_relaxed) - 1);
}

dictionary* dictionary_prototypefromclass(zubclass* c) {
  if (!c) return nullptr;
  std::lock_guard<std::mutex> lk(g_prototype_mutex);
  if (void* p = class_extra_lookup(c, syms().prototype))
    return dictionary_of(static_cast<object*>(p));
  dictionary* p = dictionary_new();
  if (!p) return nullptr;
  dictionary_readonly(p, 1);
  if (class_extra_store(c, syms().prototype, p) != ERR_NONE) {
    object_free(p);
    return nullptr;
  }
  return p;
}

// ---------------------------------------------------------------------------------------------
// Storing

zub_err dictionary_appendatom_flags(dictionary* d, symbol* key, const atom* value, long flags) {
  if (!d || !key || !value) return ERR_GENERIC;
  object* incoming = object_of(*value);
  if (incoming && would_hold_itself(d, incoming)) return ERR_GENERIC;

  object* old = nullptr;
  {
    Guard g(d);
    int32_t p = locate(d, key);
    if (p >= 0) {
      old = replace_value(d->items[p], *value, int32_t(flags));
    } else {
      if (!reserve_items(d, 1)) return ERR_GENERIC;  // the value stays the caller's
      append_item(d, key, *value, int32_t(flags));
    }
  }
  free_if_live(old);
  return ERR_NONE;
}

zub_err dictionary_appendlong(dictionary* d, symbol* key, long value) {
  atom a;
  atom_setlong(&a, int32_t(value));
  return dictionary_appendatom_flags(d, key, &a, 0);
}

zub_err dictionary_appendfloat(dictionary* d, symbol* key, double value) {
  atom a;
  atom_setfloat(&a, value);
  return dictionary_appendatom_flags(d, key, &a, 0);
}

zub_err dictionary_appendsym(dictionary* d, symbol* key, symbol* value) {
  atom a;
  atom_setsym(&a, value);
  return dictionary_appendatom_flags(d, key, &a, 0);
}

zub_err dictionary_appendatom(dictionary* d, symbol* key, const atom* value) {
  return dictionary_appendatom_flags(d, key, value, 0);
}

zub_err dictionary_appendstring(dictionary* d, symbol* key, const char* value) {
  if (!d || !key) return ERR_GENERIC;
  _string* s = string_new(value);
  if (!s) return ERR_GENERIC;
  return store_made(d, key, &s->ob, 0);
}

zub_err dictionary_appendobject(dictionary* d, symbol* key, object* value) {
  return dictionary_appendobject_flags(d, key, value, 0);
}

zub_err dictionary_appendobject_flags(dictionary* d, symbol* key, object* value, long flags) {
  atom a;
  atom_setobj(&a, value);
  return dictionary_appendatom_flags(d, key, &a, flags);
}

zub_err dictionary_appendatoms(dictionary* d, symbol* key, long argc, atom* argv) {
  return dictionary_appendatoms_flags(d, key, argc, argv, 0);
}

zub_err dictionary_appendatoms_flags(dictionary* d, symbol* key, long argc, atom* argv,
                                     long flags) {
  if (!d || !key || argc < 0 || (argc > 0 && !argv)) return ERR_GENERIC;
  atomarray* arr = atomarray_new(argc, argv);
  if (!arr) return ERR_GENERIC;
  if (atomarray_getsize(arr) != argc) {  // no memory for the atoms
    object_free(arr);
    return ERR_GENERIC;
  }
  atomarray_flags(arr, (flags & kNotOwned) ? 0 : ATOMARRAY_OWNS_OBJECTS);
  return store_made(d, key, &arr->ob, 0);
}

zub_err dictionary_appendatomarray(dictionary* d, symbol* key, object* value) {
  if (!is_class(value, syms().atomarray)) return ERR_GENERIC;
  return dictionary_appendobject_flags(d, key, value, 0);
}

zub_err dictionary_appenddictionary(dictionary* d, symbol* key, object* value) {
  if (!is_class(value, syms().dictionary)) return ERR_GENERIC;
  return dictionary_appendobject_flags(d, key, value, 0);
}

zub_err dictionary_appendbinbuf(dictionary* d, symbol* key, binbuf* buffer) {
  if (!d || !key || !object_classname_compare(buffer, syms().binbuf)) return ERR_GENERIC;
  std::vector<atom> atoms;
  long types = 0, values = 0;
  atom a;
  while (binbuf_getatom(buffer, &types, &values, &a) == 0) atoms.push_back(a);
  if (atoms.empty()) return ERR_GENERIC;
  atomarray* arr = atomarray_new(long(atoms.size()), atoms.data());
  if (!arr) return ERR_GENERIC;
  if (atomarray_getsize(arr) != long(atoms.size())) {
    object_free(arr);
    return ERR_GENERIC;
  }
  atomarray_flags(arr, ATOMARRAY_OWNS_OBJECTS);
  return store_made(d, key, &arr->ob, 0);
}

zub_err dictionary_appendattribute(dictionary* d, symbol* key, symbol* attrname, object* obj) {
  return dictionary_appendattribute_frozen(d, key, attrname, 0, obj);
}

zub_err dictionary_appendattribute_frozen(dictionary* d, symbol* key, symbol* attrname, long frozen,
                                          object* obj) {
  if (!d || !key || !attrname) return ERR_GENERIC;
  void* attr = object_attr_get(obj, attrname);
  if (!attr) return ERR_GENERIC;
  long ac = 0;
  atom* av = nullptr;
  zub_err r = read_attribute(obj, attrname, frozen != 0, &ac, &av);
  if (r != ERR_NONE) {
    if (av) sysmem_freeptr(av);
    return r;
  }
  if (ac > 0 && av) {
    if (ac == 1 && !object_classname_compare(attr, syms().attr_offset_array)) {
      r = dictionary_appendatom_flags(d, key, av, DICTIONARY_ENTRY_NOFREE);
    } else if (atomarray* arr = atomarray_new(ac, av)) {
      if (atomarray_getsize(arr) == ac) {
        r = store_made(d, key, &arr->ob, 0);
      } else {  // no memory for the atoms
        object_free(arr);
        r = ERR_GENERIC;
      }
    } else {
      r = ERR_GENERIC;
    }
  }
  if (av) sysmem_freeptr(av);
  return r;
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

// Runs `f` on the key's item with the record lock held; false for a null dictionary or an absent
// key.
template <class F>
bool with_item(dictionary* d, symbol* key, F&& f) {
  if (!d || !key) return false;
  Guard g(d);
  int32_t p = locate(d, key);
  if (p < 0) return false;
  f(d->items[p]);
  return true;
}

}  // namespace

zub_err dictionary_getatom(dictionary* d, symbol* key, atom* value) {
  if (!value) return ERR_GENERIC;
  bool found = with_item(d, key, [&](dictionary_item& it) {
    convert_value(it);
    *value = value_of(it);
  });
  return found ? ERR_NONE : ERR_GENERIC;
}

zub_err dictionary_getlong(dictionary* d, symbol* key, long* value) {
  if (!value) return ERR_GENERIC;
  bool found = with_item(d, key, [&](dictionary_item& it) {
    convert_value(it);
    *value = atom_getlong(&value_of(it));
  });
  return found ? ERR_NONE : ERR_GENERIC;
}

zub_err dictionary_getfloat(dictionary* d, symbol* key, double* value) {
  if (!value) return ERR_GENERIC;
  bool found = with_item(d, key, [&](dictionary_item& it) {
    convert_value(it);
    *value = atom_getfloat(&value_of(it));
  });
  return found ? ERR_NONE : ERR_GENERIC;
}

zub_err dictionary_getsym(dictionary* d, symbol* key, symbol** value) {
  if (!value) return ERR_GENERIC;
  zub_err r = ERR_GENERIC;
  with_item(d, key, [&](dictionary_item& it) {
    convert_value(it);
    const atom& v = value_of(it);
    if (v.type != ATYPE_SYMBOL) {
      *value = syms().empty;
      return;
    }
    *value = v.value.w_sym ? v.value.w_sym : syms().empty;
    r = ERR_NONE;
  });
  return r;
}

zub_err dictionary_getstring(dictionary* d, symbol* key, const char** value) {
  static const char* const kDollars[10] = {"$0", "$1", "$2", "$3", "$4",
                                           "$5", "$6", "$7", "$8", "$9"};
  if (!value) return ERR_GENERIC;
  const char* text = "";
  bool found = with_item(d, key, [&](dictionary_item& it) {
    const atom& a = value_of(it);
    switch (a.type) {
      case ATYPE_OBJECT:
        if (is_class(a.value.w_obj, syms().string)) {
          const char* t = string_getptr(reinterpret_cast<_string*>(a.value.w_obj));
          if (t) text = t;
        }
        break;
      case ATYPE_SYMBOL:
        if (a.value.w_sym) text = a.value.w_sym->name;
        break;
      case ATYPE_SEMICOLON:
        text = ";";
        break;
      case ATYPE_COMMA:
        text = ",";
        break;
      case ATYPE_DOLLAR: {
        int32_t n = a.value.w_long;
        text = kDollars[n >= 0 && n <= 9 ? n : 0];
        break;
      }
      case ATYPE_DOLLSYM:
        text = gensym(("$" + std::string(a.value.w_sym ? a.value.w_sym->name : "")).c_str())->name;
        break;
      default:
        break;
    }
  });
  if (!found) return ERR_GENERIC;
  *value = text;
  return ERR_NONE;
}

namespace {
// The key's value after a converting read; type ATYPE_NOTHING when the key is absent.
atom converted_value(dictionary* d, symbol* key) {
  atom v{};
  v.type = ATYPE_NOTHING;
  with_item(d, key, [&](dictionary_item& it) {
    convert_value(it);
    v = value_of(it);
  });
  return v;
}
}  // namespace

zub_err dictionary_getobject(dictionary* d, symbol* key, object** value) {
  if (!value) return ERR_GENERIC;
  atom v = converted_value(d, key);
  *value = object_of(v);
  return v.type == ATYPE_OBJECT ? ERR_NONE : ERR_GENERIC;
}

zub_err dictionary_getatomarray(dictionary* d, symbol* key, object** value) {
  zub_err r = dictionary_getobject(d, key, value);
  if (r != ERR_NONE) return r;
  return is_class(*value, syms().atomarray) ? ERR_NONE : ERR_GENERIC;
}

zub_err dictionary_getdictionary(dictionary* d, symbol* key, object** value) {
  if (!value) return ERR_GENERIC;
  atom v = converted_value(d, key);
  if (v.type != ATYPE_OBJECT) return ERR_GENERIC;
  *value = v.value.w_obj;
  return is_class(*value, syms().dictionary) ? ERR_NONE : ERR_GENERIC;
}

zub_err dictionary_getatoms(dictionary* d, symbol* key, long* argc, atom** argv) {
  return dictionary_getatoms_ext(d, key, 1, argc, argv);
}

// An array value hands out the array's own atoms; any other value the atom of the key's entry
// object (made now when the key has none), whose address stays put as the store grows.
zub_err dictionary_getatoms_ext(dictionary* d, symbol* key, long stringstosymbols, long* argc,
                                atom** argv) {
  if (!argc || !argv) return ERR_GENERIC;
  bool convert = stringstosymbols != 0;
  zub_err r = ERR_GENERIC;
  with_item(d, key, [&](dictionary_item& it) {
    if (convert) convert_value(it);
    if (array_values(value_of(it), convert, argc, argv)) {
      r = ERR_NONE;
      return;
    }
    dictionary_entry* e = entry_for(d, it);
    if (!e) return;
    *argc = 1;
    *argv = &e->value;
    r = ERR_NONE;
  });
  return r;
}

zub_err dictionary_copyatoms(dictionary* d, symbol* key, long* argc, atom** argv) {
  if (!argc || !argv) return ERR_GENERIC;
  long n = 0;
  atom* av = nullptr;
  if (dictionary_getatoms(d, key, &n, &av) != ERR_NONE) return ERR_GENERIC;
  return zub::atoms_copyout(n, av, argc, argv);
}

zub_err dictionary_getattribute(dictionary* d, symbol* key, symbol* attrname, object* obj) {
  dictionary* from = d;
  if (!from || !dictionary_hasentry(from, key))
    from = dictionary_prototypefromclass(object_class(obj));
  long ac = 0;
  atom* av = nullptr;
  if (dictionary_getatoms(from, key, &ac, &av) != ERR_NONE) return ERR_GENERIC;
  return object_attr_setvalueof(obj, attrname, ac, av);
}

// Key paths "a::b[2]::c": every segment but the last leads into a nested dictionary, either the
// dictionary value of its key or, with an index, the dictionary at that place of the key's
// values; the last segment's values are the result, narrowed to one atom by an index. A last key
// that is absent is no error: the result is then 0 with the out values left alone.
zub_err dictionary_get_ex(dictionary* d, symbol* keypath, long* argc, atom** argv, char* errstr) {
  if (!d || !keypath || !keypath->name || !argc || !argv) return ERR_GENERIC;
  std::string path(keypath->name, strnlen(keypath->name, DICTIONARY_KEYPATH_MAX));
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    size_t sep = path.find("::", start);
    if (sep == std::string::npos) {
      parts.push_back(path.substr(start));
      break;
    }
    parts.push_back(path.substr(start, sep - start));
    start = sep + 2;
  }

  dictionary* cur = d;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    Segment seg = parse_segment(parts[i].data(), parts[i].size());
    symbol* key = gensym(seg.key.c_str());
    object* next = nullptr;
    if (seg.index >= 0) {
      long n = 0;
      atom* av = nullptr;
      if (dictionary_getatoms(cur, key, &n, &av) != ERR_NONE) {
        path_error(errstr, "no dictionary named %s, cannot get value", key->name);
        return ERR_GENERIC;
      }
      if (seg.index >= n) {
        path_error(errstr, "index %ld out of range for dictionary named %s", seg.index, key->name);
        return ERR_GENERIC;
      }
      next = object_of(av[seg.index]);
      if (!is_class(next, syms().dictionary)) {
        path_error(errstr, "index %ld for dictionary named %s is not itself a dictionary",
                   seg.index, key->name);
        return ERR_GENERIC;
      }
    } else if (dictionary_getdictionary(cur, key, &next) != ERR_NONE) {
      path_error(errstr, "no dictionary named %s, cannot get value", key->name);
      return ERR_GENERIC;
    }
    cur = reinterpret_cast<dictionary*>(next);
  }

  Segment last = parse_segment(parts.back().data(), parts.back().size());
  long n = 0;
  atom* av = nullptr;
  if (dictionary_getatoms_ext(cur, gensym(last.key.c_str()), 1, &n, &av) == ERR_NONE) {
    if (last.index < 0) {
      *argc = n;
      *argv = av;
    } else if (last.index < n) {
      *argc = 1;
      *argv = av + last.index;
    } else {
      *argc = 0;
      *argv = nullptr;
    }
  }
  return ERR_NONE;
}

long dictionary_hasentry(dictionary* d, symbol* key) {
  return with_item(d, key, [](dictionary_item&) {}) ? 1 : 0;
}

long dictionary_entryisstring(dictionary* d, symbol* key) {
  bool is = false;
  with_item(d, key,
            [&](dictionary_item& it) { is = is_class(object_of(value_of(it)), syms().string); });
  return is ? 1 : 0;
}

long dictionary_entryisatomarray(dictionary* d, symbol* key) {
  bool is = false;
  with_item(d, key, [&](dictionary_item& it) {
    convert_value(it);
    is = array_of(value_of(it)) != nullptr;
  });
  return is ? 1 : 0;
}

long dictionary_entryisdictionary(dictionary* d, symbol* key) {
  bool is = false;
  with_item(d, key, [&](dictionary_item& it) {
    convert_value(it);
    is = dictionary_of(object_of(value_of(it))) != nullptr;
  });
  return is ? 1 : 0;
}

long dictionary_getentrycount(dictionary* d) {
  if (!d) return 0;
  Guard g(d);
  return d->live;
}

namespace {

// The keys in insertion order, in a new block.
zub_err keys_in_order(dictionary* d, long* numkeys, symbol*** keys) {
  if (!d || !numkeys || !keys) return ERR_GENERIC;
  *numkeys = 0;
  *keys = nullptr;
  Guard g(d);
  if (d->live == 0) return ERR_NONE;
  auto* out = static_cast<symbol**>(sysmem_newptr(sizeof(symbol*) * size_t(d->live)));
  if (!out) return ERR_OUT_OF_MEMORY;
  long n = 0;
  for (int32_t i = 0; i < d->used; ++i)
    if (symbol* k = d->items[i].key) out[n++] = k;
  *numkeys = n;
  *keys = out;
  return ERR_NONE;
}

}  // namespace

zub_err dictionary_getkeys(dictionary* d, long* numkeys, symbol*** keys) {
  return keys_in_order(d, numkeys, keys);
}

zub_err dictionary_getkeys_ordered(dictionary* d, long* numkeys, symbol*** keys) {
  return keys_in_order(d, numkeys, keys);
}

void dictionary_freekeys(dictionary*, long, symbol** keys) {
  if (keys) sysmem_freeptr(keys);
}

symbol* dictionary_getorderedkey(dictionary* d, long position) {
  if (!d || position < 0 || position > INT32_MAX) return nullptr;
  Guard g(d);
  if (position >= d->live) return nullptr;
  if (d->used == d->live) return d->items[position].key;
  for (int32_t i = 0; i < d->used; ++i)
    if (d->items[i].key && position-- == 0) return d->items[i].key;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Readers with a default

zub_err dictionary_getdeflong(dictionary* d, symbol* key, long* value, long def) {
  zub_err r = dictionary_getlong(d, key, value);
  if (r != ERR_NONE && value) *value = def;
  return r;
}

zub_err dictionary_getdeffloat(dictionary* d, symbol* key, double* value, double def) {
  zub_err r = dictionary_getfloat(d, key, value);
  if (r != ERR_NONE && value) *value = def;
  return r;
}

zub_err dictionary_getdefsym(dictionary* d, symbol* key, symbol** value, symbol* def) {
  zub_err r = dictionary_getsym(d, key, value);
  if (r != ERR_NONE && value) *value = def;
  return r;
}

zub_err dictionary_getdefatom(dictionary* d, symbol* key, atom* value, atom* def) {
  zub_err r = dictionary_getatom(d, key, value);
  if (r != ERR_NONE && value && def) *value = *def;
  return r;
}

zub_err dictionary_getdefstring(dictionary* d, symbol* key, const char** value, const char* def) {
  zub_err r = dictionary_getstring(d, key, value);
  if (r != ERR_NONE && value) *value = def;
  return r;
}

zub_err dictionary_getdefatoms(dictionary* d, symbol* key, long* argc, atom** argv, atom* def) {
  zub_err r = dictionary_getatoms_ext(d, key, 1, argc, argv);
  if (r != ERR_NONE && argv) *argv = def;
  return r;
}

zub_err dictionary_copydefatoms(dictionary* d, symbol* key, long* argc, atom** argv, atom* def) {
  return dictionary_getdefatoms(d, key, argc, argv, def);
}

// ---------------------------------------------------------------------------------------------
// Removing and other operations

namespace {

zub_err remove_entry(dictionary* d, symbol* key, bool keep_value) {
  if (!d || !key) return ERR_GENERIC;
  Leftover gone;
  {
    Guard g(d);
    int32_t p = locate(d, key);
    if (p < 0) return ERR_GENERIC;
    dictionary_item& it = d->items[p];
    if (keep_value) atom_setlong(&value_of(it), 0);
    if (d->index) index_remove(d, p);
    it.key = nullptr;
    --d->live;
    // During a walk the entry and its value stay until the last walk ends.
    if (d->walks > 0) return ERR_NONE;
    gone = take_leftover(it);
    maybe_compact(d);
  }
  release(gone);
  return ERR_NONE;
}

}  // namespace

zub_err dictionary_deleteentry(dictionary* d, symbol* key) {
  return remove_entry(d, key, false);
}

zub_err dictionary_chuckentry(dictionary* d, symbol* key) {
  return remove_entry(d, key, true);
}

zub_err dictionary_clear(dictionary* d) {
  if (!d) return ERR_GENERIC;
  Store old;
  {
    Guard g(d);
    if (d->walks > 0) {
      // The walks go on over removed keys; what they held goes when the last one ends.
      for (int32_t i = 0; i < d->used; ++i) d->items[i].key = nullptr;
      d->live = 0;
      reindex(d);  // empty
    } else {
      old = take_store(d);
    }
  }
  __atomic_store_n(&d->readonly, 0, __ATOMIC_RELAXED);
  free_store(old);
  return ERR_NONE;
}

// The record lock is let go while the callback runs, which may use the dictionary in any way.
zub_err dictionary_funall(dictionary* d, method fun, void* arg) {
  if (!d || !fun) return ERR_GENERIC;
  auto call = reinterpret_cast<intptr_t (*)(void*, void*)>(reinterpret_cast<void (*)()>(fun));
  std::vector<Leftover> gone;
  {
    Guard g(d);
    // Counted atomically: readers of a read-only dictionary walk it without the lock.
    __atomic_add_fetch(&d->walks, 1, __ATOMIC_RELAXED);
    for (int32_t i = 0; i < d->used; ++i) {
      if (!d->items[i].key) continue;
      dictionary_entry* e = entry_for(d, d->items[i]);
      if (!e) continue;
      g.unlock();
      call(e, arg);
      g.lock();
    }
    if (__atomic_sub_fetch(&d->walks, 1, __ATOMIC_RELAXED) == 0 && d->used > d->live)
      sweep(d, gone);
  }
  release_all(gone);
  return ERR_NONE;
}

namespace zub {

void dictionary_walk(dictionary* d, void (*fn)(symbol* key, const atom& value, void* ctx),
                     void* ctx) {
  if (!d || !fn) return;
  std::vector<Leftover> gone;
  {
    Guard g(d);
    __atomic_add_fetch(&d->walks, 1, __ATOMIC_RELAXED);
    for (int32_t i = 0; i < d->used; ++i) {
      if (!d->items[i].key) continue;
      symbol* key = d->items[i].key;
      atom value = value_of(d->items[i]);
      g.unlock();
      fn(key, value, ctx);
      g.lock();
    }
    if (__atomic_sub_fetch(&d->walks, 1, __ATOMIC_RELAXED) == 0 && d->used > d->live)
      sweep(d, gone);
  }
  release_all(gone);
}

}  // namespace zub

zub_err dictionary_readonly(dictionary* d, long readonly) {
  if (!d) return ERR_GENERIC;
  __atomic_store_n(&d->readonly, readonly ? 1 : 0, __ATOMIC_RELAXED);
  return ERR_NONE;
}

zub_err dictionary_transaction_lock(dictionary* d) {
  if (!d) return ERR_GENERIC;
  return systhread_mutex_newlock(&d->lock, SYSTHREAD_MUTEX_RECURSIVE);
}

zub_err dictionary_transaction_unlock(dictionary* d) {
  if (!d) return ERR_GENERIC;
  systhread_mutex m = __atomic_load_n(&d->lock, __ATOMIC_ACQUIRE);
  if (!m) return ERR_GENERIC;  // never locked
  return systhread_mutex_unlock(m);
}

// JSON text goes through the writer and reader classes, made by name and reached by message.
zub_err dictionary_serializeblob(dictionary* d, char*** handle) {
  if (!d || !handle) return ERR_GENERIC;
  *handle = nullptr;
  void* writer = new_by_name("jsonwriter");
  if (!writer) return ERR_GENERIC;
  auto result =
      zub_err(reinterpret_cast<intptr_t>(object_method(writer, gensym("writedictionary"), d)));
  char** text = nullptr;
  object_method(writer, gensym("getoutput"), &text);
  // The text becomes the caller's before the writer goes.
  object_method(writer, gensym("detachoutput"), 1L);
  object_free(writer);
  *handle = text;
  return result;
}

zub_err dictionary_deserializeblob(dictionary* d, long, const char* text) {
  if (!d || !text) return ERR_GENERIC;
  void* reader = new_by_name("jsonreader");
  if (!reader) return ERR_GENERIC;
  atom parsed{};
  parsed.type = ATYPE_NOTHING;
  auto result = zub_err(reinterpret_cast<intptr_t>(
      object_method(reader, gensym("parse"), const_cast<char*>(text), &parsed)));
  object_free(reader);
  object* o = object_of(parsed);
  if (!o || o == &d->ob) return result;
  if (dictionary* other = dictionary_of(o)) {
    // The dictionaries trade contents; the parsed one leaves with the old contents (which stay
    // in place while walks of them are in progress).
    Guard g(d);
    if (d->walks == 0) {
      std::swap(d->items, other->items);
      std::swap(d->used, other->used);
      std::swap(d->room, other->room);
      std::swap(d->live, other->live);
      std::swap(d->indexmask, other->indexmask);
      std::swap(d->index, other->index);
    }
  }
  object_free(o);
  return result;
}

zub_err dictionary_dump(dictionary* d, long recurse, long syslog) {
  if (!d) return ERR_GENERIC;
  std::vector<dictionary*> path;
  dump_entries(d, recurse != 0, syslog != 0, path);
  return ERR_NONE;
}

// ---------------------------------------------------------------------------------------------
// Copies

dictionary* dictionary_clone(dictionary* src) {
  if (!src) return nullptr;
  for (dictionary* p : t_cloning)
    if (p == src) return nullptr;
  dictionary* d = dictionary_new();
  if (!d) return nullptr;
  t_cloning.push_back(src);
  dictionary_clone_to_existing(src, d);
  t_cloning.pop_back();
  return d;
}

zub_err dictionary_clone_to_existing(dictionary* src, dictionary* dst) {
  if (!src || !dst || src == dst) return ERR_GENERIC;
  dictionary_clear(dst);
  return copy_entries(src, dst, CopyMode::All, nullptr, "dictionary_clone_cb");
}

zub_err dictionary_copy_to_existing(dictionary* src, dictionary* dst) {
  return copy_entries(src, dst, CopyMode::All, nullptr, "dictionary_clone_cb");
}

zub_err dictionary_merge_to_existing(dictionary* src, dictionary* dst) {
  return dictionary_copy_to_existing(src, dst);
}

zub_err dictionary_copyunique(dictionary* dst, dictionary* src) {
  return copy_entries(src, dst, CopyMode::Unique, nullptr, "dictionary_copyunique_cb");
}

zub_err dictionary_copyentries(dictionary* src, dictionary* dst, symbol** keys) {
  if (!keys) return (!src || !dst || src == dst) ? ERR_GENERIC : ERR_NONE;
  return copy_entries(src, dst, CopyMode::All, keys, "dictionary_clone_cb");
}

// ---------------------------------------------------------------------------------------------
// Entries

dictionary_entry* dictionary_entry_new(symbol* key, const atom* value) {
  make_classes();
  if (!g_entry_class) return nullptr;
  auto* x = static_cast<dictionary_entry*>(object_alloc(g_entry_class));
  if (!x) return nullptr;
  x->key = key;
  if (value) {
    x->value = *value;
  } else {
    x->value.type = ATYPE_NOTHING;
    x->value.value.w_obj = nullptr;
  }
  x->flags = 0;
  return x;
}

void dictionary_entry_free(dictionary_entry* x) {
  dictionary_entry_freevalue(x);
}

void dictionary_entry_freevalue(dictionary_entry* x) {
  if (!x) return;
  object* o = owns_value(x) ? object_of(x->value) : nullptr;
  x->value.type = ATYPE_NOTHING;
  x->value.value.w_obj = nullptr;
  free_if_live(o);
}

symbol* dictionary_entry_getkey(dictionary_entry* x) {
  return x ? x->key : nullptr;
}

void dictionary_entry_getvalue(dictionary_entry* x, atom* value) {
  if (x && value) *value = x->value;
}

void dictionary_entry_getvalues(dictionary_entry* x, long* argc, atom** argv) {
  dictionary_entry_getvalues_ext(x, 1, argc, argv);
}

void dictionary_entry_getvalues_ext(dictionary_entry* x, long stringstosymbols, long* argc,
                                    atom** argv) {
  if (!x || !argc || !argv) return;
  entry_values(x, stringstosymbols != 0, argc, argv);
}

void string_toatom(atom* a) {
  if (a) string_to_symbol(a, true);
}

void dictionary_initclass() {
  make_classes();
  symbol* nobox = gensym("nobox");
  if (g_dictionary_class) class_register(nobox, g_dictionary_class);
  if (g_entry_class) class_register(nobox, g_entry_class);
}
