// Sending from outlets: the full frame and the quick paths of bang, int, float, list and
// anything.
#include "kernel/runtime/outletsend.h"

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"

namespace zub {

// ---- the full frame's rare steps ----

// The outermost send of the thread ends an overflow.
void frame_leave(SendRecord& r) {
  --r.depth;
  if (r.overflow && !sends_running(r)) finish_overflow(r);
}

// A send that delivers nothing because the debugger holds the traced chain.
void* frame_refuse_traced(SendRecord& r, outlet* x) {
  frame_leave(r);
  msg_debug_refuse(x, sends_running(r) ? 1 : 0);
  return nullptr;
}

void* frame_overflow(SendRecord& r, outlet* x, bool tracing) {
  if (tracing) msg_stack_clear();
  overflow_detected(r, x->owner);
  frame_leave(r);
  return nullptr;
}

void frame_monitor(dll* c, const Msg& m) {
  static symbol* const s_monitor = gensym("monitor");
  dll_notify(c, s_monitor, m.s, m.argc, m.argv);
}

}  // namespace zub

namespace {

using zub::Msg;
using zub::SendFrame;
using zub::SendRecord;

// The current stack address, without making the caller set up a frame pointer. On x86-64 the
// call frame's address: a fixed offset from the stack pointer, which the compiler works out
// without reading the stack pointer before the function's register saves, so that the quick
// path of a send need not make them all first.
[[gnu::always_inline]] inline uintptr_t stack_here() {
#if defined(__x86_64__)
  return reinterpret_cast<uintptr_t>(__builtin_dwarf_cfa());
#else
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
#endif
}

// Whether a send must take the full frame: the stack near its limit (or the thread's record not
// made yet), an overflow unwinding or a patcher disabled somewhere, tracing on, or the full frame
// forced.
[[gnu::always_inline]] inline bool needs_full_frame(const SendRecord& r) {
  return stack_here() <= r.quick_limit || zub::g_send_slow.load(std::memory_order_relaxed) != 0;
}

// Ends a quick send; `marked` when it set the record's quick mark.
[[gnu::always_inline]] inline void leave_quick(bool marked) {
  if (!marked) return;
  SendRecord& r = zub::t_send;
  r.quick = 0;
  if (__builtin_expect(r.overflow && r.depth == 0, 0)) zub::finish_overflow(r);
}

// ---- delivery through a connection's cached method ----

void deliver_cached_bang(dll* c, symbol* type) {
  switch (c->call) {
    case zub::CALL_DIRECT:
      zub::invoke<void*>(c->fn, c->target);
      break;
    case zub::CALL_TYPED:
      typedmess(c->target, type, 0, nullptr);
      break;
    default:
      break;
  }
}

void deliver_cached_int(dll* c, symbol* type, long n) {
  atom a;
  switch (c->call) {
    case zub::CALL_DIRECT:
      zub::invoke<void*>(c->fn, c->target, n);
      break;
    case zub::CALL_TYPED:
      atom_setlong(&a, int32_t(n));
      typedmess(c->target, type, 1, &a);
      break;
    case zub::CALL_DIRECT_AS_FLOAT:
      zub::invoke<void*>(c->fn, c->target, double(n));
      break;
    case zub::CALL_TYPED_AS_FLOAT:
      atom_setfloat(&a, double(n));
      typedmess(c->target, ps_float, 1, &a);
      break;
    default:
      break;
  }
}

void deliver_cached_float(dll* c, symbol* type, double f) {
  atom a;
  switch (c->call) {
    case zub::CALL_DIRECT:
      zub::invoke<void*>(c->fn, c->target, f);
      break;
    case zub::CALL_TYPED:
      atom_setfloat(&a, f);
      typedmess(c->target, type, 1, &a);
      break;
    case zub::CALL_DIRECT_AS_INT:
      zub::invoke<void*>(c->fn, c->target, zub::float_to_int(f));
      break;
    case zub::CALL_TYPED_AS_INT:
      atom_setlong(&a, int32_t(zub::float_to_int(f)));
      typedmess(c->target, ps_int, 1, &a);
      break;
    default:
      break;
  }
}

// The three messages of one value that outlets send by type, each with what sending it takes:
// its selector (a common symbol, which exists before any outlet does), the atom a monitor hears,
// the call of a method cached for it, the method in the fixed place of a receiver's class, the
// lookup per receiver, and the delivery through a cached method of another shape.
struct BangValue {
  static symbol* selector() { return ps_bang; }
  static constexpr bool kTracedWithAtom = false;  // traced as "bang" without atoms
  static method slot(const zubclass* c) { return c->send_bang; }
  atom heard() const {
    atom a;
    a.type = ATYPE_SYMBOL;
    a.value.w_sym = ps_bang;
    return a;
  }
  void call(method fn, void* to) const { zub::invoke<void*>(fn, to); }
  void send_to(void* to) const { zub::send_bang_to(to); }
  void deliver_cached(dll* c, symbol* type) const { deliver_cached_bang(c, type); }
};

struct IntValue {
  long n;
  static symbol* selector() { return ps_int; }
  static constexpr bool kTracedWithAtom = true;
  static method slot(const zubclass* c) { return c->send_int; }
  atom heard() const {
    atom a;
    a.type = ATYPE_LONG;
    a.value.w_long = int32_t(n);
    return a;
  }
  void call(method fn, void* to) const { zub::invoke<void*>(fn, to, n); }
  void send_to(void* to) const { zub::send_int_to(to, n); }
  void deliver_cached(dll* c, symbol* type) const { deliver_cached_int(c, type, n); }
};

struct FloatValue {
  double f;
  static symbol* selector() { return ps_float; }
  static constexpr bool kTracedWithAtom = true;
  static method slot(const zubclass* c) { return c->send_float; }
  atom heard() const {
    atom a;
    a.type = ATYPE_FLOAT;
    a.value.w_float = float(f);
    return a;
  }
  void call(method fn, void* to) const { zub::invoke<void*>(fn, to, f); }
  void send_to(void* to) const { zub::send_float_to(to, f); }
  void deliver_cached(dll* c, symbol* type) const { deliver_cached_float(c, type, f); }
};

// An untyped connection: the method in the fixed place of the receiver's class when it is there,
// else the lookup by selector (which also reports a missing method).
template <typename V>
[[gnu::always_inline]] inline void deliver_untyped(const dll* c, V v) {
  if (const zubclass* cls = c->cls) {
    if (method fn = V::slot(cls)) {
      v.call(fn, c->target);
      return;
    }
  }
  v.send_to(c->target);
}

// A typed connection of the message's own type.
template <typename V>
[[gnu::always_inline]] inline void deliver_typed(dll* c, symbol* type, V v) {
  if (c->call == zub::CALL_DIRECT) {
    v.call(c->fn, c->target);
  } else {
    v.deliver_cached(c, type);
  }
}

// ---- the full frame ----

template <typename V>
[[gnu::noinline]] void* full_send(outlet* x, V v) {
  symbol* s = V::selector();
  atom heard = v.heard();
  const Msg monitored{s, 1, &heard};
  const Msg traced = V::kTracedWithAtom ? monitored : Msg{s, 0, nullptr};
  symbol* type = zub::route_of(x)->type;
  if (type == s) {
    return zub::send_frame(x, traced, &monitored, zub::WORK_ALL,
                           [type, v](dll* c) { deliver_typed(c, type, v); });
  }
  return zub::send_frame(x, traced, &monitored, zub::WORK_ALL,
                         [v](dll* c) { deliver_untyped(c, v); });
}

// ---- the quick paths ----

// The walk over several connections (or unusual ones) of a quick send: a monitored connection
// tells its listener first (one that removes the connection stops its delivery).
template <typename V>
[[gnu::noinline]] void* quick_walk(outlet* x, SendRecord& r, bool marked, V v) {
  object* owner = x->owner;
  outlet* route = zub::route_of(x);
  symbol* type = route->type;
  const bool typed = type == V::selector();
  SendFrame f{r.frames, nullptr, nullptr};
  r.frames = &f;
  for (dll* c = route->connections; c; c = f.next) {
    f.current = c;
    f.next = c->next;
    if (c->flags & DLL_FLAG_MONITOR) {
      atom heard = v.heard();
      zub::frame_monitor(c, Msg{V::selector(), 1, &heard});
      if (!f.current) continue;
    }
    if (typed) {
      deliver_typed(c, type, v);
    } else {
      deliver_untyped(c, v);
    }
    if (__builtin_expect(zub::overflow_pending(), 0) && (r.overflow || zub::owner_disabled(owner)))
      break;
  }
  r.frames = f.up;
  leave_quick(marked);
  return reinterpret_cast<void*>(intptr_t(1));
}

// The rest of a quick send of a value that its nested hop does not serve (see send_value): the
// outermost send of a chain, which marks the record, and an outlet whose route does not serve
// the message, whose connections are walked.
template <typename V>
[[gnu::noinline]] void* quick_value(outlet* x, V v) {
  SendRecord& r = zub::t_send;
  symbol* type = x->type;
  void* target;
  method fn = nullptr;
  if (type == V::selector()) {
    if (!zub::outlet_read_route_part(x, &outlet::route_fn, &target, &fn)) return full_send(x, v);
  } else if (!type) {
    zubclass* cls;
    if (!zub::outlet_read_route_part(x, &outlet::route_cls, &target, &cls)) return full_send(x, v);
    if (cls) fn = V::slot(cls);
  }
  const bool marked = r.quick == 0;
  if (fn != nullptr) {
    if (!marked) {
      v.call(fn, target);
      return reinterpret_cast<void*>(intptr_t(1));
    }
    r.quick = 1;
    v.call(fn, target);
    leave_quick(true);
    return reinterpret_cast<void*>(intptr_t(1));
  }
  if (!zub::route_of(x)->connections) return reinterpret_cast<void*>(intptr_t(1));
  if (marked) r.quick = 1;
  return quick_walk(x, r, marked, v);
}

// A send of a value while nothing unusual is going on: no overflow unwinding anywhere, no
// tracing, the full frame not forced, and the stack well above its limit (and the thread's record
// made). It keeps the frame's safety (the walk record for connections removed underway, the
// outermost send ending an overflow, the stop after a receiver once an overflow starts) but not
// its rare work; anything else takes the full frame.
//
// An outlet whose one connection is plain sends along its route, published in the outlet: a
// typed outlet of the message's type calls the cached method, an untyped one the method in the
// fixed place of the receiver's class. Nothing is read after the call (the outlet or the
// receiver may be gone by then) and nothing is kept across it, so that a deep chain of such
// sends keeps small frames. The hop inside a chain (the record already marked by the outermost
// send) is served here in line, with nothing live across the call, so that it saves few
// registers; every other case goes on in quick_value.
template <typename V>
[[gnu::always_inline]] inline void* outletsend_send_value(outlet* x, V v) {
  if (!x) return nullptr;
  SendRecord& r = zub::t_send;
  if (__builtin_expect(needs_full_frame(r), 0)) return full_send(x, v);
  if (__builtin_expect(r.quick == 0, 0)) return quick_value(x, v);
  // The route, read as one unit: while it is being written, or when it changed while it was
  // read, the send takes the full frame instead.
  symbol* type = x->type;
  void* target;
  method fn = nullptr;
  if (__builtin_expect(type == V::selector(), 1)) {
    if (!zub::outlet_read_route_part(x, &outlet::route_fn, &target, &fn)) return full_send(x, v);
  } else if (!type) {
    zubclass* cls;
    if (!zub::outlet_read_route_part(x, &outlet::route_cls, &target, &cls)) return full_send(x, v);
    if (cls) fn = V::slot(cls);
  }
  if (__builtin_expect(fn == nullptr, 0)) return quick_value(x, v);
  v.call(fn, target);
  return reinterpret_cast<void*>(intptr_t(1));
}

}  // namespace

// The typed sends' entry points start a cache line each: a chain of sends runs through them once
// per hop, and their speed then no longer depends on where unrelated code pushes them.
[[gnu::aligned(64)]] void* outlet_bang(outlet* x) { return outletsend_send_value(x, BangValue{}); }

[[gnu::aligned(64)]] void* outlet_int(outlet* x, long n) { return outletsend_send_value(x, IntValue{n}); }

[[gnu::aligned(64)]] void* outlet_float(outlet* x, double f) {
  return outletsend_send_value(x, FloatValue{f});
}

// ---- lists and other selectors ----

namespace {

// A list: spread by stdlist; a receiver whose class has a list method of the exact shape in its
// fixed place gets it straight.
[[gnu::always_inline]] inline bool list_slot_takes(const zubclass* cls, long argc, atom* argv) {
  return cls && cls->send_list && argc > 0 && argv && !cls->small_header;
}

void deliver_list(dll* c, symbol* list, long argc, atom* argv) {
  if (const zubclass* cls = c->cls; list_slot_takes(cls, argc, argv))
    zub::invoke<void*>(cls->send_list, c->target, list, argc, argv);
  else
    stdlist(c->target, list, argc, argv);
}

// The entry kept in an untyped outlet's connection for the selector, or null. The pair of
// selector and entry is read as a sequence lock: taken only when the sequence word was the same,
// and even, before and after both were read, and when the look-up epoch it names is the current
// one (its lower 32 bits: an entry kept would have to go unused through 2^32 changes of classes
// to be taken wrongly).
[[gnu::always_inline]] inline messlist* kept_entry(const dll* c, const symbol* s,
                                                   uint32_t* epoch) {
  const uint64_t stamp = __atomic_load_n(&c->kept_stamp, __ATOMIC_ACQUIRE);
  const symbol* sel = __atomic_load_n(&c->kept_sel, __ATOMIC_RELAXED);
  messlist* m = __atomic_load_n(&c->kept_entry, __ATOMIC_RELAXED);
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
  *epoch = uint32_t(zub::lookup_epoch());
  if (sel != s || (stamp & 1) || __atomic_load_n(&c->kept_stamp, __ATOMIC_RELAXED) != stamp ||
      uint32_t(stamp >> 32) != *epoch)
    return nullptr;
  return m;
}

// Keeps the entry found for the selector in epoch `epoch`. A thread that finds another one
// writing leaves the pair to it.
void keep_entry(dll* c, symbol* s, messlist* m, uint32_t epoch) {
  uint64_t was = __atomic_load_n(&c->kept_stamp, __ATOMIC_RELAXED);
  if ((was & 1) ||
      !__atomic_compare_exchange_n(&c->kept_stamp, &was, was + 1, false, __ATOMIC_ACQ_REL,
                                   __ATOMIC_RELAXED))
    return;
  __atomic_thread_fence(__ATOMIC_RELEASE);
  __atomic_store_n(&c->kept_sel, s, __ATOMIC_RELAXED);
  __atomic_store_n(&c->kept_entry, m, __ATOMIC_RELAXED);
  const uint64_t sequence = uint32_t(uint32_t(was) + 2);
  __atomic_store_n(&c->kept_stamp, uint64_t(epoch) << 32 | sequence, __ATOMIC_RELEASE);
}

// The receiver of an untyped outlet's route and what the route keeps for the selector (the
// method of a gimme entry, else the entry), read as one unit; false while the route is being
// written or when it changed meanwhile, when it has no receiver, or keeps another selector or
// an entry of an older look-up epoch.
struct RouteKept {
  void* target;
  method gimme;
  messlist* entry;
};
[[gnu::always_inline]] inline bool route_kept(const outlet* x, const symbol* s, RouteKept* k) {
  const uint32_t version = __atomic_load_n(&x->route_version, __ATOMIC_ACQUIRE);
  void* t = __atomic_load_n(&x->route_target, __ATOMIC_RELAXED);
  method g = __atomic_load_n(&x->route_gimme, __ATOMIC_RELAXED);
  const symbol* sel = __atomic_load_n(&x->route_sel, __ATOMIC_RELAXED);
  const uint32_t epoch = __atomic_load_n(&x->route_epoch, __ATOMIC_RELAXED);
  messlist* e = g ? nullptr : __atomic_load_n(&x->route_entry, __ATOMIC_RELAXED);
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
  if (((version & 1) | (__atomic_load_n(&x->route_version, __ATOMIC_RELAXED) ^ version)) != 0)
    return false;
  if (!t || sel != s || epoch != uint32_t(zub::lookup_epoch())) return false;
  *k = RouteKept{t, g, e};
  return true;
}

[[gnu::always_inline]] inline bool is_gimme(const messlist* m) {
  return uint8_t(m->types[0]) == ATYPE_GIMME;
}

// Keeps the entry in the outlet's route too, when the route leads to `to` (the outlet's one
// connection): the sends that follow then read no connection record. A send that finds the
// route being written leaves it; an edit that starts meanwhile waits for this one.
void route_keep(outlet* x, void* to, symbol* s, messlist* m, uint32_t epoch) {
  uint32_t v = __atomic_load_n(&x->route_version, __ATOMIC_ACQUIRE);
  if ((v & 1) || __atomic_load_n(&x->route_target, __ATOMIC_RELAXED) != to) return;
  if (__atomic_load_n(&x->route_sel, __ATOMIC_RELAXED) == s &&
      __atomic_load_n(&x->route_epoch, __ATOMIC_RELAXED) == epoch)
    return;  // kept already (by another thread)
  if (!__atomic_compare_exchange_n(&x->route_version, &v, v + 1, false, __ATOMIC_ACQ_REL,
                                   __ATOMIC_RELAXED))
    return;
  __atomic_thread_fence(__ATOMIC_RELEASE);
  __atomic_store_n(&x->route_gimme, is_gimme(m) ? m->fn : method(nullptr), __ATOMIC_RELAXED);
  __atomic_store_n(&x->route_entry, m, __ATOMIC_RELAXED);
  __atomic_store_n(&x->route_sel, s, __ATOMIC_RELAXED);
  __atomic_store_n(&x->route_epoch, epoch, __ATOMIC_RELAXED);
  __atomic_store_n(&x->route_version, v + 2, __ATOMIC_RELEASE);
}

// Whether a gimme method may be called straight with the atoms (typed dispatch refuses the
// others with an error).
[[gnu::always_inline]] inline bool atoms_sound(long argc, const atom* argv) {
  return argc >= 0 && (argc == 0 || argv);
}

// Calls a kept entry: a gimme method straight.
[[gnu::always_inline]] inline void call_kept(void* to, messlist* m, symbol* s, long argc,
                                             atom* argv) {
  if (is_gimme(m) && atoms_sound(argc, argv))
    zub::invoke<void*>(m->fn, to, s, argc, argv);
  else
    zub::call_kept_typed(to, m, s, argc, argv);
}

// Calls what a route keeps, for sound atoms.
[[gnu::always_inline]] inline void call_route_kept(const RouteKept& k, symbol* s, long argc,
                                                   atom* argv) {
  if (k.gimme)
    zub::invoke<void*>(k.gimme, k.target, s, argc, argv);
  else
    zub::call_kept_typed(k.target, k.entry, s, argc, argv);
}

// A selector by name through a connection, looked up for every message (the full frame, typed
// outlets and exact sends): typed dispatch finds the method and reports a missing one.
void deliver_anything(void* to, symbol* s, long argc, atom* argv, long exact) {
  if (messlist* m = typedmess_lookup(to, s, exact)) typedmess_fun(to, m, s, argc, argv);
}

// The same through an untyped outlet's connection, which keeps what the look-up found (and
// `route`, the outlet, when given, in its route). The epoch is read before the look-up, so that
// a change during it leaves the entry stale.
[[gnu::noinline]] void deliver_anything_found(dll* c, outlet* route, symbol* s, long argc,
                                              atom* argv) {
  void* to = c->target;
  const uint32_t epoch = uint32_t(zub::lookup_epoch());
  bool keep = false;
  messlist* m = zub::typedmess_lookup_keepable(to, s, &keep);
  if (!m) return;
  if (keep) {
    keep_entry(c, s, m, epoch);
    if (route) route_keep(route, to, s, m, epoch);
  }
  typedmess_fun(to, m, s, argc, argv);
}

// An untyped connection: the kept entry when it is the selector's, called straight when it is a
// gimme method.
[[gnu::always_inline]] inline void deliver_anything_kept(dll* c, outlet* route, symbol* s,
                                                         long argc, atom* argv) {
  uint32_t epoch;
  if (messlist* m = kept_entry(c, s, &epoch)) {
    if (route) route_keep(route, c->target, s, m, epoch);
    call_kept(c->target, m, s, argc, argv);
    return;
  }
  deliver_anything_found(c, route, s, argc, argv);
}

// A message by selector through a connection of a quick send: through the kept entries of an
// untyped outlet, by look-up otherwise.
[[gnu::always_inline]] inline void deliver_quick(dll* c, outlet* route, bool keeping, symbol* s,
                                                 long argc, atom* argv, long exact) {
  if (keeping)
    deliver_anything_kept(c, route, s, argc, argv);
  else
    deliver_anything(c->target, s, argc, argv, exact);
}

[[gnu::noinline]] void* full_list(outlet* x, symbol* s, long argc, atom* argv) {
  const Msg msg{s, argc, argv};
  symbol* list = ps_list;
  return zub::send_frame(x, msg, &msg, zub::WORK_ALL,
                         [list, argc, argv](dll* c) { deliver_list(c, list, argc, argv); });
}

[[gnu::noinline]] void* full_anything(outlet* x, symbol* s, long argc, atom* argv, long exact) {
  const Msg msg{s, argc, argv};
  return zub::send_frame(x, msg, &msg, zub::WORK_ALL, [s, argc, argv, exact](dll* c) {
    deliver_anything(c->target, s, argc, argv, exact);
  });
}

// The walk of a quick send of a list or a selector by name over several connections (or unusual
// ones): a monitored connection tells its listener first (one that removes the connection stops
// its delivery).
template <typename Deliver>
[[gnu::noinline]] void* quick_message_walk(outlet* x, SendRecord& r, bool marked, const Msg& msg,
                                           Deliver deliver) {
  object* owner = x->owner;
  SendFrame f{r.frames, nullptr, nullptr};
  r.frames = &f;
  for (dll* c = zub::route_of(x)->connections; c; c = f.next) {
    f.current = c;
    f.next = c->next;
    if (c->flags & DLL_FLAG_MONITOR) {
      zub::frame_monitor(c, msg);
      if (!f.current) continue;
    }
    deliver(c);
    if (__builtin_expect(zub::overflow_pending(), 0) && (r.overflow || zub::owner_disabled(owner)))
      break;
  }
  r.frames = f.up;
  leave_quick(marked);
  return reinterpret_cast<void*>(intptr_t(1));
}

// The rest of a quick send of a list: the connections walked.
[[gnu::noinline]] void* quick_list(outlet* x, SendRecord& r, symbol* s, long argc, atom* argv) {
  if (!zub::route_of(x)->connections) return reinterpret_cast<void*>(intptr_t(1));
  const bool marked = r.quick == 0;
  if (marked) r.quick = 1;
  symbol* list = ps_list;
  return quick_message_walk(x, r, marked, Msg{s, argc, argv},
                            [list, argc, argv](dll* c) { deliver_list(c, list, argc, argv); });
}

// A list while nothing unusual is going on (see send_value): an untyped outlet whose one
// connection is plain calls the list method in the fixed place of the receiver's class, read
// with the receiver from the outlet's route; anything else walks the connections.
[[gnu::always_inline]] inline void* send_list(outlet* x, symbol* s, long argc, atom* argv) {
  SendRecord& r = zub::t_send;
  if (__builtin_expect(needs_full_frame(r), 0)) return full_list(x, s, argc, argv);
  if (!x->type) {
    void* target;
    zubclass* cls;
    if (!zub::outlet_read_route_part(x, &outlet::route_cls, &target, &cls))
      return full_list(x, s, argc, argv);
    if (list_slot_takes(cls, argc, argv)) {
      method fn = cls->send_list;
      symbol* list = ps_list;
      if (r.quick) {
        zub::invoke<void*>(fn, target, list, argc, argv);
        return reinterpret_cast<void*>(intptr_t(1));
      }
      r.quick = 1;
      zub::invoke<void*>(fn, target, list, argc, argv);
      leave_quick(true);
      return reinterpret_cast<void*>(intptr_t(1));
    }
  }
  return quick_list(x, r, s, argc, argv);
}

// The rest of a quick send of a selector by name: the connections walked, keeping what their
// look-ups find.
[[gnu::noinline]] void* quick_anything(outlet* x, SendRecord& r, symbol* s, long argc,
                                       atom* argv, long exact) {
  outlet* route = zub::route_of(x);
  dll* first = route->connections;
  if (!first) return reinterpret_cast<void*>(intptr_t(1));
  // Untyped outlets keep what their connections' look-ups found (for a valid selector of the
  // normal mode); the others look up each message.
  const bool keeping = !route->type && !exact && s;
  const bool marked = r.quick == 0;
  if (marked) r.quick = 1;
  // A single connection with nothing to tell first: nothing after the call reads the outlet or
  // the connection (either may be gone by then), so the send needs no walk record.
  if (!first->next && !(first->flags & DLL_FLAG_MONITOR)) {
    deliver_quick(first, x, keeping, s, argc, argv, exact);
    leave_quick(marked);
    return reinterpret_cast<void*>(intptr_t(1));
  }
  return quick_message_walk(x, r, marked, Msg{s, argc, argv},
                            [keeping, s, argc, argv, exact](dll* c) {
                              deliver_quick(c, nullptr, keeping, s, argc, argv, exact);
                            });
}

// A selector by name while nothing unusual is going on (see send_value): an untyped outlet
// whose one connection is plain calls the entry its route keeps for the selector; otherwise the
// connections are walked.
[[gnu::always_inline]] inline void* send_anything(outlet* x, symbol* s, long argc, atom* argv,
                                                  long exact) {
  SendRecord& r = zub::t_send;
  if (__builtin_expect(needs_full_frame(r), 0)) return full_anything(x, s, argc, argv, exact);
  // Only an untyped outlet's route keeps a selector; atoms that typed dispatch refuses are
  // reported on the way through the connection.
  RouteKept k;
  if (!exact && s && atoms_sound(argc, argv) && route_kept(x, s, &k)) {
    if (r.quick) {
      call_route_kept(k, s, argc, argv);
      return reinterpret_cast<void*>(intptr_t(1));
    }
    r.quick = 1;
    call_route_kept(k, s, argc, argv);
    leave_quick(true);
    return reinterpret_cast<void*>(intptr_t(1));
  }
  return quick_anything(x, r, s, argc, argv, exact);
}

}  // namespace

namespace zub {
void* outlet_list_mess(outlet* x, symbol* s, long argc, atom* argv) {
  if (!x) return nullptr;
  return send_list(x, s, argc, argv);
}
}  // namespace zub

// Cache-line starts, as for the typed sends.
[[gnu::aligned(64)]] void* outlet_list(outlet* x, symbol* s, int16_t argc, atom* argv) {
  if (!x) return nullptr;
  return send_list(x, s, argc, argv);
}

[[gnu::aligned(64)]] void* outlet_anything(outlet* x, symbol* s, long argc, atom* argv) {
  if (!x) return nullptr;
  return send_anything(x, s, argc, argv, 0);
}

void* outlet_anything_exact(outlet* x, symbol* s, long argc, atom* argv) {
  if (!x) return nullptr;
  return send_anything(x, s, argc, argv, 1);
}
