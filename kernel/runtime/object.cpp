#include "kernel/runtime/object.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/msgstack.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/critical.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/system/liveness.h"
#include "kernel/system/post.h"
#include "kernel/sched/qelem.h"
#include "kernel/sched/scheduler.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/systhread.h"
#include "kernel/system/wordlock.h"
#include "kernel/services.h"

uint8_t g_jnewobj_fresh_poundb = 0;

namespace {

constexpr size_t kFullHeader = sizeof(object);
constexpr size_t kSmallHeader = offsetof(object, inlets);

bool object_debug_on() {
  return zub::hook(&zub::AppServices::debug_enabled)();
}

thread_local constinit zubclass* t_inheritance_stack = nullptr;

// The number of free sequences under way is kept per thread, in cells that the threads claim
// once and hand back when they end, so that a free changes a word of its own thread's without
// a locked instruction; the nesting asked for is the sum over the cells. Cells are never freed:
// a reader may walk them at any time.
struct NestingCell {
  std::atomic<int32_t> count{0};
  std::atomic<bool> used{false};
  NestingCell* next = nullptr;
};
std::atomic<NestingCell*> g_nesting_cells{nullptr};
thread_local constinit NestingCell* t_nesting_cell = nullptr;

struct NestingCellReturn {
  ~NestingCellReturn() {
    if (NestingCell* c = t_nesting_cell) {
      t_nesting_cell = nullptr;
      c->used.store(false, std::memory_order_release);
    }
  }
};
thread_local NestingCellReturn t_nesting_return;

__attribute__((noinline)) NestingCell* claim_nesting_cell() {
  NestingCell* cell = nullptr;
  for (NestingCell* c = g_nesting_cells.load(std::memory_order_acquire); c && !cell; c = c->next) {
    bool expected = false;
    if (!c->used.load(std::memory_order_relaxed) &&
        c->used.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
      cell = c;
  }
  if (!cell) {
    cell = new NestingCell;
    cell->used.store(true, std::memory_order_relaxed);
    NestingCell* head = g_nesting_cells.load(std::memory_order_relaxed);
    do {
      cell->next = head;
    } while (!g_nesting_cells.compare_exchange_weak(head, cell, std::memory_order_release,
                                                    std::memory_order_relaxed));
  }
  t_nesting_cell = cell;
  // Using the returner makes the thread run its destructor when it ends.
  NestingCellReturn* volatile r = &t_nesting_return;
  static_cast<void>(r);
  return cell;
}

// The calling thread's cell: kept until the thread ends, so a free reads it once for both its
// changes.
inline NestingCell* nesting_cell() {
  NestingCell* c = t_nesting_cell;
  if (__builtin_expect(!c, 0)) c = claim_nesting_cell();
  return c;
}

inline void nesting_add(NestingCell* c, int32_t delta) {
  c->count.store(c->count.load(std::memory_order_relaxed) + delta, std::memory_order_release);
}

int32_t nesting_sum() {
  int32_t n = 0;
  for (NestingCell* c = g_nesting_cells.load(std::memory_order_acquire); c; c = c->next)
    n += c->count.load(std::memory_order_acquire);
  return n;
}

// Objects whose free sequence runs on this thread, innermost first, each node on the stack of
// its free: a second free of one of them (from its own free function or a "free" notification)
// is refused instead of freeing it twice.
struct FreeingNode {
  const void* object;
  FreeingNode* outer;
};
thread_local constinit FreeingNode* t_freeing = nullptr;

bool being_freed_here(const FreeingNode* innermost, const void* x) {
  for (const FreeingNode* n = innermost; n; n = n->outer)
    if (n->object == x) return true;
  return false;
}

[[gnu::always_inline]] inline size_t header_size(const zubclass* c) {
  return c->small_header ? kSmallHeader : kFullHeader;
}

// Room for the header and, when the class keeps one, the obex pointer, whatever the class says
// its size is. In line: every object made asks.
[[gnu::always_inline]] inline size_t instance_bytes(const zubclass* c) {
  size_t n = std::max(c->size, header_size(c));
  if (c->obex_offset > 0) n = std::max(n, size_t(c->obex_offset) + sizeof(hashtab*));
  return n;
}

// Reads the class of a valid object under the registry's lock.
struct ClassRead {
  bool valid = false;
  zubclass* cls = nullptr;
};
void read_class(const void* p, void* ctx) {
  auto* r = static_cast<ClassRead*>(ctx);
  auto* o = static_cast<const object*>(p);
  if (o->magic != OBJECT_MAGIC || !o->messlist) return;
  r->valid = true;
  const messlist* head = o->messlist - 1;
  if (zub::messlist_marker(head) == MESSLIST_MARKER_KYV) return;  // not one of our classes
  r->cls = reinterpret_cast<zubclass*>(head->sym);
}

// The registry keeps with the life of each object made by `object_alloc` what `read_class`
// found when it was made (its class never changes, and its magic word, set there, is cleared
// only as its life ends), so that most checks read the registry alone, without a lock and
// without touching the object: bit 1 says the word is kept, bit 0 that the object is valid, the
// rest is the class.
constexpr uintptr_t kPayloadKept = zub::kObjectPayloadKept;
constexpr uintptr_t kPayloadValid = zub::kObjectPayloadValid;

uintptr_t payload_word(ClassRead r) {
  auto cls = reinterpret_cast<uintptr_t>(r.cls);
  if (cls & (kPayloadKept | kPayloadValid)) return 0;  // no room for the bits: not kept
  return cls | kPayloadKept | (r.valid ? kPayloadValid : 0);
}

// Kept without the word (records marked live by their owners, large objects): read under the
// registry's lock.
__attribute__((noinline)) ClassRead class_of_locked(const void* x) {
  ClassRead r;
  zub::live_objects().inspect(x, read_class, &r);
  return r;
}

// The answer for a live object from the payload of its life.
__attribute__((always_inline)) inline ClassRead class_from_payload(const void* x,
                                                                   uintptr_t payload) {
  if (!(payload & kPayloadKept)) return class_of_locked(x);
  // Built whole, in registers: the answer is read at once by every check.
  return {(payload & kPayloadValid) != 0,
          reinterpret_cast<zubclass*>(payload & ~(kPayloadKept | kPayloadValid))};
}

// Addresses outside the arena, and lives changing while read: through the registry.
__attribute__((noinline)) ClassRead class_of_slow(const void* x) {
  uintptr_t payload = 0;
  if (!zub::live_objects().generation(x, &payload)) return {};
  return class_from_payload(x, payload);
}

// Addresses outside the arena: records marked live by hand (the new-object receiver, met by
// every box made) answer from their own word, under its lock, in one look.
__attribute__((noinline)) ClassRead class_of_outside(const void* x) {
  ClassRead r;
  uint64_t gen;
  if (zub::live_objects().inspect_pinned(x, read_class, &r, &gen)) return r;
  return class_of_slow(x);
}

// The payload word of the common answer, read from the arena's records in line: a word kept
// with a live object's life, or for an address that is not live, a kept word that says "not
// valid, no class" (so that both leave by one test). False when the answer must be read
// otherwise (class_of_other).
__attribute__((always_inline)) inline bool class_word(const void* x, uintptr_t* w) {
  return __builtin_expect(zub::object_payload_fast(x, w, kPayloadKept), 1) &&
         __builtin_expect((*w & kPayloadKept) != 0, 1);
}
__attribute__((always_inline)) inline zubclass* class_in_word(uintptr_t w) {
  return reinterpret_cast<zubclass*>(w & ~(kPayloadKept | kPayloadValid));
}

// Every other answer: an address outside the arena, a life that changed while read, or one
// kept without its word. (Only the first looks for a pinned record: one pinned once where a
// slab later came may still be listed, with no life.)
__attribute__((noinline)) ClassRead class_of_other(const void* x) {
  if (zub::object_arena_record(x)) return class_of_slow(x);
  return class_of_outside(x);
}
__attribute__((noinline)) zubclass* class_of_other_cls(const void* x) {
  return class_of_other(x).cls;
}

// In line in every check: the common answer is a few loads, with no call and no stack frame.
__attribute__((always_inline)) inline ClassRead class_of(const void* x) {
  uintptr_t w;
  if (class_word(x, &w)) return {(w & kPayloadValid) != 0, class_in_word(w)};
  return class_of_other(x);
}

// class_of(x).cls, whose other answers are a tail call.
__attribute__((always_inline)) inline zubclass* class_of_cls(const void* x) {
  uintptr_t w;
  if (class_word(x, &w)) return class_in_word(w);
  return class_of_other_cls(x);
}

// The same, setting `*at` to the arena records of the object's slot (null when it has none),
// for the free sequence, which ends the lives recorded there.
ClassRead class_of_at(const void* x, zub::ArenaRecord** at) {
  *at = nullptr;
  if (!x) return {};
  uintptr_t payload = 0;
  uint64_t gen;
  if (zub::ArenaFind rec = zub::arena_find_at(x)) {
    *at = rec.record;
    gen = zub::arena_read_life(rec->object, &rec->payload, &payload);
    if (gen && !rec.holds()) return class_of_at(x, at);  // its slab was given back meanwhile
  } else {
    gen = zub::live_objects().generation(x, &payload);
  }
  if (!gen) return {};
  return class_from_payload(x, payload);
}

// The obex slot at a byte offset. The store is made at most once per object, possibly while
// other threads read it, so aligned slots are read and written atomically.
mobex* obex_slot_load(object* o, intptr_t offset) {
  char* p = reinterpret_cast<char*>(o) + offset;
  if (reinterpret_cast<uintptr_t>(p) % alignof(mobex*) == 0)
    return __atomic_load_n(reinterpret_cast<mobex**>(p), __ATOMIC_ACQUIRE);
  mobex* m;
  std::memcpy(&m, p, sizeof m);
  return m;
}

void obex_slot_store(object* o, intptr_t offset, mobex* m) {
  char* p = reinterpret_cast<char*>(o) + offset;
  if (reinterpret_cast<uintptr_t>(p) % alignof(mobex*) == 0)
    __atomic_store_n(reinterpret_cast<mobex**>(p), m, __ATOMIC_RELEASE);
  else
    std::memcpy(p, &m, sizeof m);
}

// Where the obex record lives. In line: the free sequence asks it twice per object.
[[gnu::always_inline]] inline mobex* obex_read(object* o, const zubclass* c) {
  if (!o || !c) return nullptr;
  if (c->obex_offset > 0) return obex_slot_load(o, c->obex_offset);
  if (c->obex_offset < 0 || c->small_header) return nullptr;
  inlet* in = __atomic_load_n(&o->inlets, __ATOMIC_ACQUIRE);
  return in ? __atomic_load_n(&in->obex, __ATOMIC_ACQUIRE) : nullptr;
}

// The "obex_container" class: a record shaped like an inlet that holds the obex of an object
// without inlet records.
std::once_flag g_container_once;
zubclass* g_container_class = nullptr;

void obex_destroy(mobex* m);

void obex_container_free(inlet* x) {
  if (x->obex) {
    mobex* m = x->obex;
    x->obex = nullptr;
    obex_destroy(m);
  }
  object* owner = x->owner;
  if (!owner || !zub::object_valid(owner)) return;
  if (owner->inlets == x) {
    owner->inlets = x->next;
    return;
  }
  for (inlet* in = owner->inlets; in; in = in->next) {
    if (in->next == x) {
      in->next = x->next;
      return;
    }
  }
  bug("inlet: %s: didn't find it", object_classname(owner)->name);
}

zubclass* container_class() {
  std::call_once(g_container_once, [] {
    zubclass* c = class_new("obex_container", nullptr,
                            zub::to_method(&obex_container_free), sizeof(inlet),
                            nullptr, 0);
    if (!c) return;
    c->small_header = 1;
    class_register(gensym("nobox"), c);
    g_container_class = c;
  });
  return g_container_class;
}

inlet* container_new(object* owner) {
  zubclass* c = container_class();
  if (!c) return nullptr;
  auto* in = static_cast<inlet*>(object_alloc(c));
  if (!in) return nullptr;
  in->owner = owner;
  return in;
}

// Puts the obex pointer where the object keeps it; with `make_holder`, an object without inlet
// gets the container record. Answers false when the object cannot hold one there.
bool obex_write(object* o, const zubclass* c, mobex* h, bool make_holder) {
  if (c->obex_offset > 0) {
    obex_slot_store(o, c->obex_offset, h);
    return true;
  }
  if (c->obex_offset < 0 || c->small_header) return false;
  inlet* in = o->inlets;
  if (!in) {
    if (!h) return true;
    if (!make_holder) return false;
    in = container_new(o);
    if (!in) return false;
    in->obex = h;  // filled before the record is published
    __atomic_store_n(&o->inlets, in, __ATOMIC_RELEASE);
    return true;
  }
  __atomic_store_n(&in->obex, h, __ATOMIC_RELEASE);
  return true;
}

// The table of a store's record, null until it is made.
inline hashtab* record_table(const mobex* m) {
  return m ? __atomic_load_n(&m->table, __ATOMIC_ACQUIRE) : nullptr;
}
// The ownership flags of the store's table: those a table is made with until there is one.
inline int32_t record_table_flags(const mobex* m) {
  hashtab* t = record_table(m);
  return t ? t->flags : 0;
}

// Several threads may ask for the record or the table of one object's store at once (queued
// calls set from anywhere mark their owner): exactly one of them makes it.
std::mutex g_obex_making;

// A new record, with no table yet: the keys it keeps in fields need none.
mobex* obex_new(const zubclass* c) {
  auto* m = static_cast<mobex*>(sysmem_newptrclear(sizeof(mobex)));
  if (!m) return nullptr;
  m->notify_fn = MOBEX_NOTIFY_UNKNOWN;
  m->retain = 1;
  // What a class's objects hear from the start, the store made later keeps.
  if (c && c->selfnotify) m->flags = OBEX_FLAG_SELFNOTIFY;
  return m;
}

// The table of the record's store, made when missing (null for no record).
hashtab* record_table_enforce(mobex* m) {
  if (!m) return nullptr;
  if (hashtab* t = record_table(m)) return t;
  std::lock_guard<std::mutex> lock(g_obex_making);
  if (hashtab* t = record_table(m)) return t;
  // The slot array shares the table's block: the table lives as long as the store.
  void* room = nullptr;
  hashtab* t = hashtab_new_with_room(3, sizeof(void*), &room);
  if (!t) return nullptr;
  t->mobex = m;
  __atomic_store_n(&m->table, t, __ATOMIC_RELEASE);
  return t;
}

// Frees a store: its table with the values it owns, the "inheritab" entry the table would have
// released with its values, then the record.
void obex_destroy(mobex* m) {
  if (!m) return;
  // The store is its owner's alone by now: nothing stores into it any more.
  const uint32_t state = m->inherit_state;
  void* inherit = (state & MOBEX_INHERIT_HELD) ? m->inherit_value : nullptr;
  const int32_t inherit_flags = int32_t(state & ~MOBEX_INHERIT_HELD);
  const int32_t table_flags = record_table_flags(m);
  if (hashtab* t = m->table) {
    t->mobex = nullptr;
    m->table = nullptr;
    object_free(t);
  }
  zub::hashtab_release_value(inherit, table_flags, inherit_flags, true);
  // A record in its owner's block goes with the owner's memory.
  if (!(m->flags & zub::kObexRecordInOwner)) sysmem_freeptr(m);
}

// Forgets the registered objects the object is attached to, detaching it from each.
void obex_detach_all(object* op, mobex* m) {
  if (m->attach_count > 0 && object_debug_on())
    post("warning: object %p was freed but was still attached to %d registered object(s)",
         static_cast<void*>(op), int(m->attach_count));
  while (m->attach_count >= 2) {
    auto* list = static_cast<linklist*>(m->attached);
    void* first = list ? linklist_getindex(list, 0) : nullptr;
    int32_t before = m->attach_count;
    if (!first) break;
    object_detach_byptr(op, first);
    if (m->attach_count >= before) break;  // no longer registered: nothing to detach from
  }
  if (m->attach_count == 1 && m->attached) object_detach_byptr(op, m->attached);
  if (m->attach_count >= 2 && m->attached) linklist_chuck(static_cast<linklist*>(m->attached));
  m->attach_count = 0;
  m->attached = nullptr;
}

// Frees the obex record `m` of an object in its free sequence (as read after its free functions
// ran), with its table.
void free_obex_of(object* op, const zubclass* c, mobex* m) {
  hashtab* h = m->table;
  if (h && !zub::object_valid(h)) {
    post("object_obex_free: %lx: bad obex object", static_cast<unsigned long>(uintptr_t(h)));
    return;
  }
  obex_detach_all(op, m);
  if (h) {
    // Outlets, patchers and boxes are not the store's to free. Once per object freed: the names
    // are looked up once.
    static symbol* const dumpout = gensym("dumpout");
    static symbol* const poundp = gensym("#P");
    static symbol* const poundb = gensym("#B");
    hashtab_chuckkey(h, dumpout);
    hashtab_chuckkey(h, poundp);
    hashtab_chuckkey(h, poundb);
  }
  obex_write(op, c, nullptr, false);
  obex_destroy(m);
}

// Keys kept in the record rather than the table.
enum class RecordKey { None, Attributes, Patcher, Box, Time, Scheduler, Inherit };
// Asked for every key stored into or read from a store: the names are interned together, behind
// one guard.
struct RecordKeys {
  symbol* attributes = gensym("attributes");
  symbol* patcher = gensym("#P");
  symbol* box = gensym("#B");
  symbol* time = gensym("time");
  symbol* scheduler = gensym("#S");
  symbol* inheritab = gensym("inheritab");
};
RecordKey record_key(symbol* key) {
  static const RecordKeys k;
  if (key == k.attributes) return RecordKey::Attributes;
  if (key == k.patcher) return RecordKey::Patcher;
  if (key == k.box) return RecordKey::Box;
  if (key == k.time) return RecordKey::Time;
  if (key == k.scheduler) return RecordKey::Scheduler;
  if (key == k.inheritab) return RecordKey::Inherit;
  return RecordKey::None;
}

void mirror(mobex* m, RecordKey k, void* value) {
  if (!m) return;
  switch (k) {
    case RecordKey::Attributes: m->attributes = static_cast<hashtab*>(value); break;
    case RecordKey::Patcher: m->patcher = static_cast<object*>(value); break;
    case RecordKey::Box: m->box = static_cast<object*>(value); break;
    case RecordKey::Time: m->time = value; break;
    case RecordKey::Scheduler: m->scheduler = static_cast<object*>(value); break;
    case RecordKey::Inherit:
    case RecordKey::None: break;
  }
}

void* record_value(const mobex* m, RecordKey k) {
  switch (k) {
    case RecordKey::Attributes: return m->attributes;
    case RecordKey::Patcher: return m->patcher;
    case RecordKey::Box: return m->box;
    case RecordKey::Time: return m->time;
    case RecordKey::Scheduler: return m->scheduler;
    case RecordKey::Inherit: break;
    case RecordKey::None: break;
  }
  return nullptr;
}

// Writers of the entry, one at a time, as the slot list's lock kept them: held for a few
// stores only.
uint32_t g_inherit_writers = 0;
class InheritWriter {
 public:
  InheritWriter() { zub::word_lock(&g_inherit_writers); }
  ~InheritWriter() { zub::word_unlock(&g_inherit_writers); }
  InheritWriter(const InheritWriter&) = delete;
  InheritWriter& operator=(const InheritWriter&) = delete;
};

// Whether a store table can hear anything: only with a store of its own (its clients, its box,
// or itself when registered), or when its class hears itself.
bool store_heard(hashtab* h) {
  const zubclass* c = zub::hashtab_class();
  return c && (c->selfnotify || zub::obex_live_record(h, c));
}

// A notice of the "inheritab" entry goes to the store's table, as one of its entries would: a
// table not made yet has nobody attached to it.
void inherit_notice(const mobex* m, const char* msg, symbol* key, int32_t entryflags) {
  hashtab* h = record_table(m);
  if (!h || ((h->flags | entryflags) & HASHTAB_SILENT) || !store_heard(h)) return;
  object_notify(h, gensym(msg), key);
}

zub_err inherit_lookup(const mobex* m, void** val) {
  if (!(__atomic_load_n(&m->inherit_state, __ATOMIC_ACQUIRE) & MOBEX_INHERIT_HELD))
    return ERR_GENERIC;
  *val = __atomic_load_n(&m->inherit_value, __ATOMIC_ACQUIRE);
  return ERR_NONE;
}

zub_err inherit_store(mobex* m, symbol* key, void* val, int32_t flags) {
  void* old = nullptr;
  int32_t oldflags = 0;
  bool replaced = false;
  {
    InheritWriter g;
    const uint32_t state = m->inherit_state;
    replaced = (state & MOBEX_INHERIT_HELD) != 0;
    old = m->inherit_value;
    oldflags = int32_t(state & ~MOBEX_INHERIT_HELD);
    __atomic_store_n(&m->inherit_value, val, __ATOMIC_RELEASE);
    __atomic_store_n(&m->inherit_state, (uint32_t(flags) & ~MOBEX_INHERIT_HELD) | MOBEX_INHERIT_HELD,
                     __ATOMIC_RELEASE);
  }
  if (replaced && old != val)
    zub::hashtab_release_value(old, record_table_flags(m), oldflags, false);
  inherit_notice(m, "hashtab_entry_new", key, flags);
  return ERR_NONE;
}

// Takes the entry out: its value is kept (`keep`) or released by its flags.
zub_err inherit_remove(mobex* m, symbol* key, bool keep) {
  const uint32_t seen = __atomic_load_n(&m->inherit_state, __ATOMIC_ACQUIRE);
  if (!(seen & MOBEX_INHERIT_HELD)) return ERR_GENERIC;
  inherit_notice(m, "hashtab_entry_free", key, int32_t(seen & ~MOBEX_INHERIT_HELD));
  void* gone = nullptr;
  int32_t flags = 0;
  {
    InheritWriter g;
    const uint32_t state = m->inherit_state;
    if (!(state & MOBEX_INHERIT_HELD)) return ERR_NONE;  // removed by someone else meanwhile
    gone = m->inherit_value;
    flags = int32_t(state & ~MOBEX_INHERIT_HELD);
    __atomic_store_n(&m->inherit_state, uint32_t(0), __ATOMIC_RELEASE);
    __atomic_store_n(&m->inherit_value, static_cast<void*>(nullptr), __ATOMIC_RELEASE);
  }
  if (!keep) zub::hashtab_release_value(gone, record_table_flags(m), flags, true);
  return ERR_NONE;
}

// The table stored under `key` in the object's obex, made (3 or default slots) when missing.
hashtab* obex_table(void* x, symbol* key, bool make, long slots) {
  void* t = nullptr;
  if (object_obex_lookup(x, key, &t) == 0 && t) return static_cast<hashtab*>(t);
  if (!make) return nullptr;
  auto* h = hashtab_new(slots);
  if (!h) return nullptr;
  if (object_obex_storeflags(x, key, h, 0) != 0) {
    object_free(h);
    return nullptr;
  }
  return h;
}

// The "notify" method of the object, or null, as object_getmethod finds it. With the class of a
// live object of this object system, straight from the class's methods (an object without a
// store asks at each notice): only when it has none is an attribute's accessor looked for.
method find_notify_method(void* x, zubclass* c = nullptr) {
  static symbol* const s_notify = gensym("notify");
  const method none = zub::to_method(&method_false);
  method fn = none;
  if (c && zub::messlist_marker(static_cast<object*>(x)->messlist - 1) == MESSLIST_MARKER_OBEX)
    fn = class_method(c, s_notify);
  if (fn == none) fn = object_getmethod(x, s_notify);
  return fn == none ? nullptr : fn;
}

// The "notify" method of the object, looked up once and cached in its record.
method notify_method(void* x, mobex* m) {
  std::atomic_ref<method> cache(m->notify_fn);
  method fn = cache.load(std::memory_order_acquire);
  if (fn == MOBEX_NOTIFY_UNKNOWN) {
    // Asked once per object, on its first notice (most often "willfree" in its free).
    fn = find_notify_method(x);
    cache.store(fn, std::memory_order_release);
  }
  return fn;
}

symbol* object_attribute_name(void* attr) {
  static symbol* const getname = gensym("getname");
  static symbol* const empty = gensym("");
  auto* s = static_cast<symbol*>(object_method(attr, getname));
  if (!s || s == empty) return nullptr;
  return s;
}

// The "mutex_object" class of attribute locks.
struct mutex_object {
  object ob;
  systhread_mutex mutex;
};
void mutex_object_free(mutex_object* x) {
  if (x->mutex) systhread_mutex_free(x->mutex);
  x->mutex = nullptr;
}
std::once_flag g_mutex_once;
zubclass* g_mutex_class = nullptr;
zubclass* mutex_class() {
  std::call_once(g_mutex_once, [] {
    zubclass* c = class_new("mutex_object", nullptr, zub::to_method(&mutex_object_free),
                            sizeof(mutex_object), nullptr, 0);
    if (!c) return;
    class_register(gensym("nobox"), c);
    g_mutex_class = c;
  });
  return g_mutex_class;
}

// Calls a free function with the object (free functions take the object and answer nothing).
void call_free(method fn, object* op) { zub::invoke<void>(fn, static_cast<void*>(op)); }

// Frees the outlet or inlet records at the head of a list until none is left; each free
// unlinks its record. A record that does not unlink itself ends the loop.
template <typename Head>
void free_records(Head& head) {
  while (head) {
    void* first = head;
    freeobject(static_cast<object*>(first));
    if (static_cast<void*>(head) == first) {
      head = nullptr;
      break;
    }
  }
}

// Their other answers are tail calls, as object_class's are.
__attribute__((noinline)) bool valid_other(const void* x) { return class_of_other(x).valid; }
__attribute__((noinline)) zubclass* valid_class_other(const void* x) {
  ClassRead r = class_of_other(x);
  return r.valid ? r.cls : nullptr;
}

}  // namespace

namespace zub {

bool object_valid(const void* x) {
  uintptr_t w;
  if (class_word(x, &w)) return (w & kPayloadValid) != 0;
  return valid_other(x);
}

zubclass* object_valid_class(const void* x) {
  uintptr_t w;
  if (class_word(x, &w)) return (w & kPayloadValid) ? class_in_word(w) : nullptr;
  return valid_class_other(x);
}

// Such records are few (the new-object receiver above all) and checked often: their lives are
// kept apart from the registry's tables, where a read of their header costs no shard lock.
void object_mark_live(object* x) {
  if (x) live_objects().add_pinned(x);
}

void object_mark_dead(object* x) {
  if (x) live_objects().remove(x);
}

mobex* obex_record_enforce(void* x) {
  ClassRead r = class_of(x);
  if (!r.valid || !r.cls) return nullptr;
  auto* o = static_cast<object*>(x);
  if (mobex* m = obex_read(o, r.cls)) return m;
  if (r.cls->obex_offset < 0 || (r.cls->obex_offset == 0 && r.cls->small_header)) return nullptr;
  std::lock_guard<std::mutex> lock(g_obex_making);
  if (mobex* m = obex_read(o, r.cls)) return m;
  mobex* m = obex_new(r.cls);
  if (!m) return nullptr;
  if (!obex_write(o, r.cls, m, true)) {
    obex_destroy(m);
    return nullptr;
  }
  return m;
}

hashtab* obex_enforce(void* x) { return record_table_enforce(obex_record_enforce(x)); }

hashtab* obex_table_of(mobex* m) { return record_table_enforce(m); }

mobex* obex_record(hashtab* obex) { return obex ? static_cast<mobex*>(obex->mobex) : nullptr; }

bool obex_holds_entries(const mobex* m) {
  if (!m) return false;
  if (__atomic_load_n(&m->inherit_state, __ATOMIC_ACQUIRE) & MOBEX_INHERIT_HELD) return true;
  hashtab* t = record_table(m);
  return t && hashtab_getsize(t) > 0;
}

// Read only: an object whose store is not made yet has the record's defaults (no flags, no
// registration, no attributes), which every caller takes as no record.
mobex* object_mobex(void* x) {
  ClassRead r = class_of(x);
  if (!r.valid || !r.cls) return nullptr;
  return obex_read(static_cast<object*>(x), r.cls);
}

mobex* object_mobex_live(void* x, const zubclass* c) {
  return obex_read(static_cast<object*>(x), c);
}

bool obex_set_record(object* o, mobex* m) {
  ClassRead r = class_of(o);
  if (!r.valid || !r.cls) return false;
  return obex_write(o, r.cls, m, true);
}

int32_t freeobject_nesting() { return nesting_sum(); }

}  // namespace zub

namespace {

[[gnu::always_inline]] inline void* alloc_object(zubclass* c, size_t extra, void** room) {
  if (!c) return nullptr;
  zubclass* use = c;
  bool through_stack = false;
  if (zubclass* stacked = t_inheritance_stack) {
    for (zubclass* k = stacked->superclass; k; k = k->superclass) {
      if (k == c) {
        use = stacked;
        through_stack = true;
        t_inheritance_stack = nullptr;
        break;
      }
    }
  }

  const size_t own = (instance_bytes(use) + 7) & ~size_t(7);
  size_t bytes = extra ? own + extra : instance_bytes(use);
  // An object made for a patcher (or for the box being made) keeps its patcher and box in its
  // store's record from the start: the record is made in the object's own block, after the
  // instance, one block fewer per object.
  static symbol* const poundp = gensym("#P");
  static symbol* const poundb = gensym("#B");
  void* patcher = nullptr;
  bool fresh_box = false;
  size_t record_at = 0;
  if (use->flags & CLASSFLAG_BOX) {
    patcher = poundp->thing;
    fresh_box = g_jnewobj_fresh_poundb && !(use->flags & CLASSFLAG_UI);
    const bool holds = use->obex_offset > 0 || (use->obex_offset == 0 && !use->small_header);
    if (holds && (patcher || fresh_box) && zub::obex_started()) {
      record_at = (bytes + 7) & ~size_t(7);
      bytes = record_at + sizeof(mobex);
    }
  }
  zub::ArenaRecord* record = nullptr;
  auto* o = static_cast<object*>(zub::sysmem_newptr_record(bytes, &record));
  if (!o) return nullptr;
  o->messlist = use->messlist ? use->messlist + 1 : nullptr;
  o->magic = OBJECT_MAGIC;
  if (!use->small_header) {
    o->inlets = nullptr;
    o->outlets = nullptr;
  }
  size_t head = header_size(use);
  if (!(use->flags & CLASSFLAG_NOZERO) || through_stack)
    std::memset(reinterpret_cast<char*>(o) + head, 0, bytes - head);
  else if (extra)
    std::memset(reinterpret_cast<char*>(o) + own, 0, extra);
  if (use->obex_offset > 0) {
    hashtab* none = nullptr;
    std::memcpy(reinterpret_cast<char*>(o) + use->obex_offset, &none, sizeof none);
  }
  // What `read_class` would find in the header just written, taken from the class instead: the
  // new object's memory is not read back.
  ClassRead made;
  if (use->messlist) {
    made.valid = true;
    if (zub::messlist_marker(use->messlist) != MESSLIST_MARKER_KYV)
      made.cls = reinterpret_cast<zubclass*>(use->messlist->sym);
  }
  if (zub::object_life_begin(o, payload_word(made), record) == 0) {
    sysmem_freeptr(o);
    return nullptr;
  }
  if (room) *room = reinterpret_cast<char*>(o) + own;

  if (!zub::obex_started()) {
    post("trying to do this too early");
    return o;
  }
  // A class with an obex slot gets its store on first use (obex_enforce): most objects of a
  // loaded patcher (text fields, cords) never store anything, and an empty store answers every
  // look-up as no store at all does.
  if (use->obex_offset <= 0 && use->small_header) return o;

  if (use->flags & CLASSFLAG_BOX) {
    // Stored into at once: made here, where no other thread can see the object yet, without the
    // lock that first use elsewhere takes.
    mobex* made_store = nullptr;
    if (record_at) {
      auto* m = reinterpret_cast<mobex*>(reinterpret_cast<char*>(o) + record_at);
      std::memset(static_cast<void*>(m), 0, sizeof *m);
      m->notify_fn = MOBEX_NOTIFY_UNKNOWN;
      m->retain = 1;
      m->flags = zub::kObexRecordInOwner | (use->selfnotify ? OBEX_FLAG_SELFNOTIFY : 0);
      // An object without an obex slot gets the container record that holds it until its first
      // inlet; without one the record stays unused and the store is made as usual.
      if (obex_write(o, use, m, use->obex_offset == 0)) made_store = m;
    }
    if (mobex* m = made_store) {
      // "#P" and "#B" live in the store's record, not in its table: written there straight, as
      // object_obex_store would.
      if (patcher) m->patcher = static_cast<object*>(patcher);
      if (fresh_box) m->box = static_cast<object*>(poundb->thing);
    } else {
      if (patcher) object_obex_store(o, poundp, patcher);
      if (fresh_box) object_obex_store(o, poundb, poundb->thing);
    }
    g_jnewobj_fresh_poundb = 0;
  }
  if (use->flags & CLASSFLAG_PARAMETER) {
    zub::hook(&zub::ObjectServices::object_parameter_alloc)(o);
  }
  return o;
}

}  // namespace

void* object_alloc(zubclass* c) { return alloc_object(c, 0, nullptr); }

void* zub::object_alloc_extra(zubclass* c, size_t extra, void** room) {
  *room = nullptr;
  return alloc_object(c, extra, room);
}

void* object_new_imp(void* p1, void* p2, void* p3, void* p4, void* p5, void* p6, void* p7,
                     void* p8, void* p9, void* p10) {
  zubclass* c = class_findbyname(static_cast<symbol*>(p1), static_cast<symbol*>(p2));
  if (!c || !c->creator || !c->creator->fn) return nullptr;
  const intptr_t words[8] = {intptr_t(p3), intptr_t(p4), intptr_t(p5), intptr_t(p6),
                             intptr_t(p7), intptr_t(p8), intptr_t(p9), intptr_t(p10)};
  return reinterpret_cast<void*>(zub::call_creator_words(c->creator, words));
}

void* object_new_typed(symbol* ns, symbol* name, long argc, atom* argv) {
  return object_new_typed_flags(ns, name, argc, argv, 0);
}

void* object_new_typed_flags(symbol* ns, symbol* name, long argc, atom* argv, long flags) {
  zubclass* c = class_findbyname(ns, name);
  if (!c || !c->creator) return nullptr;
  messlist* entry = c->creator;
  if (uint8_t(entry->types[0]) == ATYPE_CANT) {
    static symbol* const s_new = gensym("new");
    if (messlist* wrapper = class_typedwrapper_get(c, s_new)) entry = wrapper;
  }
  void* receiver = zub::newobj_receiver_enforce();
  if (!receiver) {
    error("%s: the new-object receiver is not set up", c->name->name);
    return nullptr;
  }
  if (c->flags & CLASSFLAG_NEWDICTIONARY) {
    bool made = false;
    dictionary* d =
        zub::hook(&zub::ObjectServices::creation_dictionary)(c, argc, argv, flags, &made);
    if (!d) {
      error("%s: no creation dictionary", c->name->name);
      return nullptr;
    }
    atom a;
    atom_setobj(&a, d);
    // Every box made passes here: the name is interned once.
    static symbol* const poundd = gensym("#D");
    void* saved = poundd->thing;
    bool ui = c->flags & CLASSFLAG_UI;
    if (ui) poundd->thing = d;
    void* r = typedmess_fun(receiver, entry, c->name, 1, &a);
    if (ui) poundd->thing = saved;
    if (made) object_free(d);
    return r;
  }
  return typedmess_fun(receiver, entry, c->name, argc, argv);
}

void* object_dictionaryarg(long ac, atom* av) {
  if (ac < 1 || !av || !atomisdictionary(av)) return nullptr;
  return av->value.w_obj;
}

namespace {

// The free functions of a class with a base, each once (out of line: its record of the functions
// called would weigh on the frame of every free).
__attribute__((noinline)) void call_free_chain(zubclass* c, object* op) {
  method called[16];
  int ncalled = 0;
  for (zubclass* k = c; k; k = k->superclass) {
    method fn = k->free_fn;
    if (!fn || std::find(called, called + ncalled, fn) != called + ncalled) continue;
    call_free(fn, op);
    if (ncalled < 16) called[ncalled++] = fn;
  }
}

// The free sequence once the last retain has let the object go: `m` is its obex record (null
// when it has none). `kPlain`: the object has no record, and its class neither hears itself, nor
// is a box's, nor has a base; most objects freed are such (strings, arrays, table entries), and
// the steps that would find nothing to do for them are left out when the sequence is compiled
// for them.
// `outer`: the thread's list of objects being freed, as the check before read it.
template <bool kPlain>
[[gnu::always_inline]] inline void free_sequence(object* op, zubclass* c, mobex* m,
                                                 zub::ArenaRecord* at, FreeingNode* outer) {
  FreeingNode self{op, outer};
  t_freeing = &self;
  auto unlist = [&] { t_freeing = outer; };
  // Without an obex record there is nobody to notify, no registration and nothing the record
  // would name (console lines, clocks, queue elements, scheduler, patcher): those steps are
  // skipped, as they would find nothing to do.
  // An object of a class that hears itself hears its free without a store, as with one: "willfree"
  // here and "free" where the registration would be dropped.
  const bool hears_itself = !kPlain && !m && c && c->selfnotify;
  if (m && (m->flags & OBEX_FLAG_CONSOLEPURGE)) zub::hook(&zub::AppServices::consolepurge)(op);
  if (m || hears_itself) {
    // Named here, not at the top: a plain object's free passes no name guard.
    static symbol* const s_willfree = gensym("willfree");
    object_notify(op, s_willfree, nullptr);
  }

  // 2. Free sequence: a clock callback of the object's scheduler cannot run against a box that
  // is half freed.
  const bool box = !kPlain && c && (c->flags & CLASSFLAG_BOX);
  void* lock = nullptr;
  if (box) lock = zub::sched_freeobject_enter_record(m);
  NestingCell* const nesting = nesting_cell();
  nesting_add(nesting, 1);
  auto leave = [&] {
    nesting_add(nesting, -1);
    if (box) zub::sched_freeobject_exit(lock);
  };

  if (m && object_unregister(op) == ERR_GENERIC) {
    leave();
    unlist();
    return;
  }
  if (hears_itself) {
    static symbol* const s_free = gensym("free");
    object_notify(op, s_free, nullptr);
  }

  // 3. Free functions: the class's, then each superclass's, each function once (a subclass
  // without free function of its own carries its base's).
  // Most classes have no base: their one function is called without the bookkeeping.
  if (kPlain || (c && !c->superclass)) {
    if (method fn = c->free_fn) call_free(fn, op);
  } else {
    call_free_chain(c, op);
  }
  // Cords that still lead into the object (its free functions may remove some themselves) are
  // cut, so that no send reaches it from here on.
  zub::outlet_cut_incoming(op);

  // 4. What the object left in the scheduler and its queues.
  if (m && (m->flags & OBEX_FLAG_SCHEDPURGE)) zub::sched_purgeobject(op);
  if (m && (m->flags & OBEX_FLAG_QUEUEPURGE)) sched_purgeqelems(op);

  object* own_scheduler = m ? m->scheduler : nullptr;
  object* patcher = m ? m->patcher : nullptr;
  // Read in line: most objects have none.
  if (c && !c->small_header)
    if (mobex* own = obex_read(op, c)) free_obex_of(op, c, own);
  leave();

  if (own_scheduler || patcher) zub::scheduler_freeowned(op, own_scheduler, patcher);

  if (c && !c->small_header) {
    free_records(op->outlets);
    free_records(op->inlets);
  }

  // 5. The end: the life ends in the registry (after any check that holds the object under the
  // registry's lock) and the magic word is cleared, so that no check can see the object valid
  // once its memory is being released.
  // Event contexts and debugger nodes that name the object let go of it.
  zub::eventcontext_forget(op);
  zub::msg_stack_forget(op);
  if (at) {
    // Kept in the arena's record: once the life has ended there, nobody reads the header under
    // the record's lock any more.
    if (zub::object_life_end(at)) op->magic = 0;
  } else {
    zub::live_objects().remove_if(
        op,
        [](const void* p, void*) {
          const_cast<object*>(static_cast<const object*>(p))->magic = 0;
          return true;
        },
        nullptr);
  }
  unlist();
  // Records marked live by their owners are not blocks of ours: their memory stays theirs.
  zub::sysmem_freeptr_if_block(op, at);
}

// The free sequence of an object whose class was just read.
// `at`: the arena records of its slot, when it has them.
void free_object(object* op, ClassRead r, zub::ArenaRecord* at) {
  FreeingNode* const freeing = t_freeing;
  if (!r.valid || being_freed_here(freeing, op)) {
    post("freeobject: %lx: bad object", static_cast<unsigned long>(uintptr_t(op)));
    return;
  }
  zubclass* c = r.cls;

  // 1. The last retain frees; an earlier release only lowers the registration count.
  mobex* m = c ? obex_read(op, c) : nullptr;
  if (!m && c && !c->selfnotify && !(c->flags & CLASSFLAG_BOX) && !c->superclass) {
    free_sequence<true>(op, c, nullptr, at, freeing);
    return;
  }
  if (m) {
    critical_enter(0);
    int32_t left = std::atomic_ref<int32_t>(m->retain).fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left >= 1) {
      object_decrement_registered(op);
      critical_exit(0);
      return;
    }
    critical_exit(0);
  }
  free_sequence<false>(op, c, m, at, freeing);
}

}  // namespace

zub_err object_free(void* x) {
  if (!x) return ERR_INVALID_PTR;
  // Not a live object (freed already, or never one): the free sequence reports it.
  zub::ArenaRecord* at = nullptr;
  ClassRead r = class_of_at(x, &at);
  free_object(static_cast<object*>(x), r, at);
  return r.valid ? ERR_NONE : ERR_INVALID_PTR;
}

void zub::object_free_if_live(void* x) {
  if (!x) return;
  zub::ArenaRecord* at = nullptr;
  ClassRead r = class_of_at(x, &at);
  if (r.valid) free_object(static_cast<object*>(x), r, at);
}

namespace {
// The other answers of object_class_for_free, as the free sequence reads them (a tail call).
__attribute__((noinline)) zubclass* class_for_free_other(const void* x, zub::ArenaRecord** at) {
  return class_of_at(x, at).cls;
}
}  // namespace

zubclass* zub::object_class_for_free(const void* x, zub::ArenaRecord** at) {
  // The common answer as class_of reads it (the records it finds are the ones class_of_at
  // would); anything else as the free sequence reads it. A class is kept only with a valid
  // object's life: a class means the object is valid.
  if (const zub::ArenaFind f = zub::object_arena_record(x)) {
    uintptr_t payload;
    int live = zub::object_read_payload(f, &payload);
    if (live == 0) {
      *at = nullptr;
      return nullptr;
    }
    if (__builtin_expect(live > 0 && (payload & kPayloadKept), 1)) {
      *at = f.record;
      return (payload & kPayloadValid) ? class_in_word(payload) : nullptr;
    }
  }
  return class_for_free_other(x, at);
}

void zub::object_free_read(void* x, zubclass* c, zub::ArenaRecord* at) {
  if (!x || !c) return;
  free_object(static_cast<object*>(x), ClassRead{true, c}, at);
}

void freeobject(object* op) {
  zub::ArenaRecord* at = nullptr;
  ClassRead r = class_of_at(op, &at);
  free_object(op, r, at);
}

zubclass* object_class(void* obj) { return class_of_cls(obj); }

// Asked of every box, cord and dictionary a document meets: the class is read here in line,
// not through the exported (and so never inlined) object_class.
symbol* object_classname(void* obj) {
  zubclass* c = class_of_cls(obj);
  if (!c || !c->name) return gensym("");
  return c->name;
}

int32_t object_classname_compare(void* x, symbol* name) {
  if (!name) return 0;
  zubclass* c = class_of_cls(x);
  return (c && c->name ? c->name : gensym("")) == name;
}

symbol* object_namespace(void* x) { return class_namespace(object_class(x)); }

namespace {

// Whether a notification of `x`, of class `c`, goes to its box too: the box of a box class's
// object that is not itself its box.
[[gnu::always_inline]] inline bool notify_goes_to_box(void* x, const zubclass* c, const mobex* m) {
  return (c->flags & CLASSFLAG_BOX) && !(c->flags & CLASSFLAG_UI) && m->box && m->box != x;
}

// notify_read once someone may hear it: `m` is the object's store record, or null.
[[gnu::noinline]] zub_err notify_heard(void* x, zubclass* c, mobex* m, symbol* s, void* data) {
  if (!m) {
    // Without a store, an object of a class that hears itself has no registered name, no
    // clients and no box: it only hears itself.
    if (c->selfnotify) {
      if (method fn = find_notify_method(x, c)) {
        const intptr_t words[8] = {0, intptr_t(s), intptr_t(x), intptr_t(data), 0, 0, 0, 0};
        zub::call_direct(fn, x, words);
      }
    }
    return ERR_NONE;
  }
  // Registration and attachment change the flags on other threads.
  const int32_t flags = std::atomic_ref<int32_t>(m->flags).load(std::memory_order_acquire);
  if (flags & OBEX_FLAG_SELFNOTIFY) {
    if (method fn = notify_method(x, m)) {
      const intptr_t words[8] = {intptr_t(m->reg_name), intptr_t(s), intptr_t(x), intptr_t(data),
                                 0, 0, 0, 0};
      zub::call_direct(fn, x, words);
    }
  }
  if (flags & OBEX_FLAG_HASCLIENTS) zub::reg_notify_clients(static_cast<object*>(x), s, data);
  if (notify_goes_to_box(x, c, m)) object_notify(m->box, s, data);
  return ERR_NONE;
}

// In line: most objects notified (every attribute set on a box) have nobody to tell (no
// clients, no hearing of their own, no box to pass it to), which is told from a few loads here.
[[gnu::always_inline]] inline zub_err notify_read(void* x, ClassRead r, symbol* s, void* data) {
  if (!r.valid) return ERR_GENERIC;
  if (!r.cls) return ERR_NONE;
  mobex* m = obex_read(static_cast<object*>(x), r.cls);
  if (m ? !(std::atomic_ref<int32_t>(m->flags).load(std::memory_order_acquire) &
            (OBEX_FLAG_SELFNOTIFY | OBEX_FLAG_HASCLIENTS)) &&
              !notify_goes_to_box(x, r.cls, m)
        : !r.cls->selfnotify)
    return ERR_NONE;
  return notify_heard(x, r.cls, m, s, data);
}

}  // namespace

zub_err object_notify(void* x, symbol* s, void* data) {
  return notify_read(x, class_of(x), s, data);
}

zub_err zub::object_notify_life(void* x, const ObjectLife& life, symbol* s, void* data) {
  if (life.find && zub::object_life_goes_on(life.find, life.word))
    return notify_read(x, ClassRead{true, life.cls}, s, data);
  return object_notify(x, s, data);
}

void* object_obex_get(void* x) {
  ClassRead r = class_of(x);
  if (!r.valid || !r.cls) return nullptr;
  // The table of a store is made the first time it is asked for.
  if (mobex* m = obex_read(static_cast<object*>(x), r.cls)) return record_table_enforce(m);
  // A class with an obex slot always has a store to answer: made now when never used.
  return r.cls->obex_offset > 0 ? zub::obex_enforce(x) : nullptr;
}

void* object_obex_enforce(void* x) { return zub::obex_enforce(x); }

zub_err object_obex_set(void* x, void* obex) {
  ClassRead r = class_of(x);
  if (!r.valid || !r.cls) return ERR_GENERIC;
  auto* o = static_cast<object*>(x);
  auto* h = static_cast<hashtab*>(obex);
  const zubclass* c = r.cls;
  if (c->obex_offset < 0 || (c->obex_offset == 0 && c->small_header)) return ERR_GENERIC;
  mobex* held = obex_read(o, c);
  if (h && c->obex_offset == 0 && held && record_table(held) != h) {
    hashtab* mine = record_table(held);
    error("object_obex_set_sneaky: already existing outlet object %s for %s",
          mine ? object_classname(mine)->name : "mobex", object_classname(o)->name);
    return ERR_GENERIC;
  }
  // The table given becomes the store's table: a table that is already a store's keeps its
  // record, any other gets one of its own.
  mobex* m = nullptr;
  if (h) {
    m = zub::obex_record(h);
    if (!m) {
      if (held && record_table(held) == h) return ERR_NONE;
      if (!(m = obex_new(c))) return ERR_GENERIC;
      h->mobex = m;
      __atomic_store_n(&m->table, h, __ATOMIC_RELEASE);
    }
  }
  return obex_write(o, c, m, c->obex_offset == 0) ? ERR_NONE : ERR_GENERIC;
}

zub_err object_obex_lookup(void* x, symbol* key, void** val) {
  if (!val) return ERR_GENERIC;
  *val = nullptr;
  ClassRead r = class_of(x);
  if (!r.valid || !r.cls) return ERR_GENERIC;
  mobex* m = obex_read(static_cast<object*>(x), r.cls);
  RecordKey k = record_key(key);
  if (!m) {
    // A store not made yet answers as an empty one would, without being made for a look-up.
    return r.cls->obex_offset > 0 && k != RecordKey::None && k != RecordKey::Inherit ? ERR_NONE
                                                                                   : ERR_GENERIC;
  }
  if (k == RecordKey::Inherit) return inherit_lookup(m, val);
  if (k != RecordKey::None) {
    *val = record_value(m, k);
    return ERR_NONE;
  }
  // A table not made yet holds no entry.
  hashtab* t = record_table(m);
  return t ? hashtab_lookup(t, key, val) : ERR_GENERIC;
}

zub_err object_obex_lookuplong(void* x, symbol* key, long* val) {
  if (!val) return ERR_GENERIC;
  *val = 0;
  void* v = nullptr;
  zub_err r = object_obex_lookup(x, key, &v);
  *val = long(reinterpret_cast<intptr_t>(v));
  return r;
}

zub_err object_obex_lookupsym(void* x, symbol* key, symbol** val) {
  if (!val) return ERR_GENERIC;
  void* v = nullptr;
  zub_err r = object_obex_lookup(x, key, &v);
  *val = static_cast<symbol*>(v);
  return r;
}

zub_err object_obex_store(void* x, symbol* key, void* val) {
  return object_obex_storeflags(x, key, val, 0);
}

zub_err object_obex_storeflags(void* x, symbol* key, void* val, long flags) {
  return zub::obex_storeflags(zub::obex_record_enforce(x), key, val, flags);
}

zub_err zub::obex_storeflags(mobex* m, symbol* key, void* val, long flags) {
  if (!m) return ERR_GENERIC;
  RecordKey k = record_key(key);
  if (k == RecordKey::Inherit) return inherit_store(m, key, val, int32_t(flags));
  zub_err r = ERR_NONE;
  if (k != RecordKey::Patcher && k != RecordKey::Box && k != RecordKey::Scheduler) {
    hashtab* t = record_table_enforce(m);
    r = t ? hashtab_storeflags(t, key, val, flags) : ERR_GENERIC;
  }
  mirror(m, k, val);
  return r;
}

zub_err object_obex_storelong(void* x, symbol* key, long val) {
  return object_obex_storeflags(x, key, reinterpret_cast<void*>(intptr_t(val)), HASHTAB_NOMESSAGES);
}

zub_err object_obex_storesym(void* x, symbol* key, symbol* val) {
  return object_obex_storeflags(x, key, val, HASHTAB_NOMESSAGES);
}

zub_err object_obex_chuck(void* x, symbol* key) {
  ClassRead c = class_of(x);
  if (!c.valid || !c.cls) return ERR_GENERIC;
  mobex* m = obex_read(static_cast<object*>(x), c.cls);
  if (!m) {
    // Nothing stored yet: as from an empty store (a class with an obex slot always has one).
    if (c.cls->obex_offset <= 0) return ERR_GENERIC;
    return record_key(key) == RecordKey::None || record_key(key) == RecordKey::Inherit
               ? ERR_GENERIC
               : ERR_NONE;
  }
  RecordKey k = record_key(key);
  if (k == RecordKey::Inherit) return inherit_remove(m, key, true);
  zub_err r = ERR_NONE;
  if (k != RecordKey::Patcher && k != RecordKey::Box && k != RecordKey::Scheduler) {
    hashtab* t = record_table(m);
    r = t ? hashtab_chuckkey(t, key) : ERR_GENERIC;
  }
  mirror(m, k, nullptr);
  return r;
}

void* object_obex_dumpout(void* x, symbol* s, long argc, atom* argv) {
  void* out = nullptr;
  object_obex_lookup(x, gensym("dumpout"), &out);
  if (!out) return nullptr;
  return outlet_anything(static_cast<outlet*>(out), s, argc, argv);
}

zub_err object_addattr(void* x, void* attr) {
  if (!x || !attr) return ERR_INVALID_PTR;
  symbol* name = object_attribute_name(attr);
  if (!name) return ERR_INVALID_PTR;
  static symbol* const attributes = gensym("attributes");
  static symbol* const added = gensym("attr_added");
  hashtab* t = obex_table(x, attributes, true, 3);
  if (!t) return ERR_GENERIC;
  zub::attr_generation_bump();
  hashtab_store(t, name, attr);
  zub::lookup_epoch_bump();  // after the change: a message may now reach the attribute
  object_notify(x, added, attr);
  return ERR_NONE;
}

zub_err object_deleteattr(void* x, symbol* attrsym) {
  if (!x || !attrsym) return ERR_INVALID_PTR;
  hashtab* t = obex_table(x, gensym("attributes"), false, 0);
  if (!t) return ERR_GENERIC;
  void* attr = nullptr;
  if (hashtab_lookup(t, attrsym, &attr) == 0 && attr) {
    zub::attr_generation_bump();
    object_notify(x, gensym("attr_deleted"), attr);
    hashtab_delete(t, attrsym);
    zub::lookup_epoch_bump();
  }
  return ERR_NONE;
}

zub_err object_chuckattr(void* x, symbol* attrsym) {
  if (!x || !attrsym) return ERR_INVALID_PTR;
  hashtab* t = obex_table(x, gensym("attributes"), false, 0);
  if (!t) return ERR_GENERIC;
  zub::attr_generation_bump();
  hashtab_chuckkey(t, attrsym);
  zub::lookup_epoch_bump();
  return ERR_NONE;
}

zub_err object_addmethod(void* x, method m, const char* name, ...) {
  if (!x) return ERR_INVALID_PTR;
  zubclass* c = object_class(x);
  if (!c) return ERR_INVALID_PTR;
  c->flags |= CLASSFLAG_OBJECTMETHODS;
  zub::class_refresh_sendslots(c);
  zub::lookup_epoch_bump();
  messlist entry{};
  entry.sym = gensym(name ? name : "");
  entry.fn = m;
  va_list args;
  va_start(args, name);
  zub::read_method_types(entry.types, args);
  va_end(args);
  void* mo = method_object_new_messlist(&entry);
  if (!mo) return ERR_OUT_OF_MEMORY;
  if (hashtab* sticky = obex_table(x, gensym("sticky_method"), false, 0))
    object_attrhash_apply(mo, sticky);
  hashtab* t = obex_table(x, gensym("methods"), true, 0);
  if (!t) {
    object_free(mo);
    return ERR_GENERIC;
  }
  hashtab_store(t, entry.sym, mo);
  return ERR_NONE;
}

zub_err object_deletemethod(void* x, symbol* s) {
  if (!x || !s) return ERR_INVALID_PTR;
  hashtab* t = obex_table(x, gensym("methods"), false, 0);
  if (!t) return ERR_GENERIC;
  hashtab_delete(t, s);
  return ERR_NONE;
}

zub_err object_chuckmethod(void* x, symbol* s) {
  if (!x || !s) return ERR_INVALID_PTR;
  hashtab* t = obex_table(x, gensym("methods"), false, 0);
  if (!t) return ERR_GENERIC;
  hashtab_chuckkey(t, s);
  return ERR_NONE;
}

zub_err object_sticky(void* x, symbol* kind, symbol* s, void* o) {
  if (!x || !kind || !s || !o) return ERR_INVALID_PTR;
  hashtab* t = obex_table(x, kind, true, 0);
  if (!t) return ERR_GENERIC;
  return hashtab_storeflags(t, s, o, 0);
}

zub_err object_sticky_clear(void* x, symbol* kind, symbol* s) {
  if (!x || !kind) return ERR_INVALID_PTR;
  if (s && s != gensym("all")) {
    hashtab* t = obex_table(x, kind, false, 0);
    if (!t) return ERR_GENERIC;
    return hashtab_delete(t, s);
  }
  auto* h = static_cast<hashtab*>(object_obex_get(x));
  if (!h) return ERR_GENERIC;
  if (record_key(kind) == RecordKey::Inherit) return inherit_remove(zub::obex_record(h), kind, false);
  return hashtab_delete(h, kind);
}

zub_err object_attrhash_apply(void* x, hashtab* attrs) {
  if (!x || !attrs) return ERR_NONE;
  long count = 0;
  symbol** keys = nullptr;
  if (hashtab_getkeys(attrs, &count, &keys) != 0 || !keys) return ERR_NONE;
  for (long i = 0; i < count; ++i) {
    void* attr = nullptr;
    if (hashtab_lookup(attrs, keys[i], &attr) != 0 || !attr) continue;
    void* clone = object_clone(attr);
    if (clone && object_addattr(x, clone) != ERR_NONE) object_free(clone);
  }
  sysmem_freeptr(keys);
  return ERR_NONE;
}

void* object_clone(void* x) {
  static symbol* const clone = gensym("object_clone");
  return object_method(x, clone);
}

int32_t class_clonable(zubclass* c) {
  method fn = class_method(c, gensym("object_clone"));
  return fn && fn != zub::to_method(&method_false);
}

int32_t object_clonable(void* x) { return class_clonable(object_class(x)); }

void* object_clone_generic(void* x) {
  zubclass* c = object_class(x);
  if (!c) return nullptr;
  auto* clone = static_cast<object*>(object_alloc(c));
  if (!clone) return nullptr;
  zubclass* made = object_class(clone);  // the inheritance stack may have chosen another class
  size_t bytes = std::min(instance_bytes(c), instance_bytes(made));
  // The clone keeps the store it was given at allocation: at its offset, or in the container
  // record that is its only inlet so far.
  mobex* own = obex_read(clone, made);
  inlet* holder = made->small_header ? nullptr : clone->inlets;
  messlist* list = clone->messlist;
  std::memcpy(clone, x, bytes);
  clone->messlist = list;
  if (made->obex_offset > 0) obex_write(clone, made, own, false);
  if (!made->small_header) {
    clone->inlets = holder;
    clone->outlets = nullptr;
  }
  if (mobex* m = zub::object_mobex(x)) {
    if (m->attributes && hashtab_getsize(m->attributes) > 0) {
      zub::obex_enforce(clone);
      object_attrhash_apply(clone, m->attributes);
    }
  }
  return clone;
}

namespace {
// Each lock on its own cache line, so that readers of different objects don't slow each other.
struct alignas(64) ValueLock {
  uint32_t word = 0;
};
ValueLock g_value_locks[64];
ValueLock& value_lock_of(const void* x) {
  const auto a = reinterpret_cast<uintptr_t>(x);
  return g_value_locks[((a >> 4) ^ (a >> 10) ^ (a >> 16)) & 63];
}
}  // namespace

void zub::attr_value_lock(const void* x) { zub::word_lock(&value_lock_of(x).word); }
void zub::attr_value_unlock(const void* x) { zub::word_unlock(&value_lock_of(x).word); }

namespace {
// Locks are taken around every read of a styled attribute's own value: the name is looked up once.
symbol* attr_lock_name() {
  static symbol* const name = gensym("attr_lock");
  return name;
}
}  // namespace

zub_err object_attr_lock(void* x) {
  if (!x) return ERR_INVALID_PTR;
  void* lock = nullptr;
  object_obex_lookup(x, attr_lock_name(), &lock);
  // Two threads may lock an object for the first time at once (a reader on the scheduler
  // thread, a setter on the main thread): exactly one makes the lock, or each would hold its
  // own and exclude nobody.
  static std::mutex making;
  std::unique_lock<std::mutex> made(making, std::defer_lock);
  if (!lock) {
    made.lock();
    object_obex_lookup(x, attr_lock_name(), &lock);
  }
  if (!lock) {
    zubclass* c = mutex_class();
    auto* mo = c ? static_cast<mutex_object*>(object_alloc(c)) : nullptr;
    if (!mo) return ERR_GENERIC;
    if (systhread_mutex_new(&mo->mutex, SYSTHREAD_MUTEX_RECURSIVE) != 0 ||
        object_obex_store(x, attr_lock_name(), mo) != ERR_NONE) {
      object_free(mo);
      return ERR_GENERIC;
    }
    lock = mo;
  }
  if (made.owns_lock()) made.unlock();
  return systhread_mutex_lock(static_cast<mutex_object*>(lock)->mutex);
}

zub_err object_attr_unlock(void* x) {
  void* lock = nullptr;
  object_obex_lookup(x, attr_lock_name(), &lock);
  if (!lock) return ERR_GENERIC;
  return systhread_mutex_unlock(static_cast<mutex_object*>(lock)->mutex);
}

zubclass* class_inheritance_stack_get(void) { return t_inheritance_stack; }

void class_inheritance_stack_set(zubclass* c) { t_inheritance_stack = c; }

void object_zero(void*) {}

void object_obex_free(void*) {}
