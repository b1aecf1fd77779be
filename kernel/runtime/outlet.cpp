#include "kernel/runtime/outlet.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include "kernel/containers/hashtab.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/msgstack.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/critical.h"
#include "kernel/system/liveness.h"
#include "kernel/system/post.h"
#include "kernel/sched/qelem.h"
#include "kernel/sched/scheduler.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/systhread.h"
#include "kernel/sched/trace.h"
#include "kernel/services.h"

namespace {

using zub::symbol_name;

struct Syms {
  symbol* bang = gensym("bang");
  symbol* int_ = gensym("int");
  symbol* float_ = gensym("float");
  symbol* list = gensym("list");
  symbol* anything = gensym("anything");
  symbol* checkin = gensym("checkin");
  symbol* monitor = gensym("monitor");
  symbol* userconnect = gensym("userconnect");
  symbol* freelines = gensym("freelinesconnectedto");
  symbol* patcher = gensym("#P");
  symbol* box = gensym("#B");
  symbol* jpatcher = gensym("jpatcher");
  symbol* nobox = gensym("nobox");
};
[[gnu::always_inline]] inline const Syms& syms() {
  static const Syms s;
  return s;
}

const char kOverflowText[] = "stack overflow -- outlets are disabled until this message is cleared";

// ---- overflow state ----

std::atomic<int32_t> s_outlet_insideoverflow{0};
std::atomic<object*> g_zub_overflow_owner{nullptr};

// One running send on this thread: the connection it serves and the one it serves next. A
// connection removed while a send walks past it moves these on, so that no send reads a freed
// record.
struct SendFrame {
  SendFrame* up;
  dll* current;
  dll* next;
};

// The thread's send record: made at the first send (the stack limit is taken then).
struct SendRecord {
  int32_t depth = 0;          // full sends running (quick sends are marked by `quick` instead)
  int32_t overflow = 0;       // 1 while an overflow unwinds on this thread
  uintptr_t stack_limit = 0;  // 0 until the first send
  object* overflow_owner = nullptr;  // the owner of the outlet at which the overflow was detected
  SendFrame* frames = nullptr;
  // The quick sends' bound: the stack limit once the record is made, and until then the highest
  // address, so that the first send of a thread takes the full frame, which makes the record.
  uintptr_t quick_limit = UINTPTR_MAX;
  // Set by a quick send that found it clear, and cleared by that send when it ends: while it is
  // set, quick sends nested inside know they are not the outermost without counting, so that a
  // chain of sends writes nothing per hop that the next hop must read back.
  int32_t quick = 0;
};

// Whether any send runs on the thread.
bool sends_running(const SendRecord& r) {
  return r.depth != 0 || r.quick != 0;
}
// Initial-exec: the record is reached without a call into the dynamic linker on every send.
[[gnu::tls_model("initial-exec")]] thread_local SendRecord t_send{};

void record_make(SendRecord& r) {
  r.stack_limit = systhread_getstackbase();
  if (r.stack_limit == 0) r.stack_limit = 1;
  r.quick_limit = r.stack_limit;
}

// The running sends of this thread step over a connection that is being removed.
void frames_forget(dll* c) {
  for (SendFrame* f = t_send.frames; f; f = f->up) {
    if (f->current == c) f->current = nullptr;
    if (f->next == c) f->next = c->next;
  }
}

// ---- top patchers and their outlets-disabled flags ----

// The flags, when the patcher layer keeps none: patchers by address and generation, so that a
// patcher freed while disabled does not leave its flag to a newcomer at the same address.
std::mutex g_flag_mutex;
std::vector<std::pair<const void*, uint64_t>>& disabled_patchers() {
  static std::vector<std::pair<const void*, uint64_t>> v;
  return v;
}

bool patcher_disabled(object* p) {
  if (!p) return false;
  return zub::hook(&zub::PatcherServices::jpatcher_get_outletsdisabled)(p);
}

void patcher_set_disabled(object* p, bool on) {
  if (!p) return;
  zub::hook(&zub::PatcherServices::jpatcher_set_outletsdisabled)(p, on);
}

object* toppatcher_of(object* patcher) {
  if (!patcher) return nullptr;
  return zub::hook(&zub::PatcherServices::jpatcher_get_toppatcher)(patcher);
}

bool full_header(void* x) {
  zubclass* c = object_class(x);
  return c && !c->small_header;
}

bool owner_disabled(object* owner) {
  if (!owner) return false;
  object* top = object_top_patcher_with_fallback(owner);
  return top && patcher_disabled(top);
}

}  // namespace

namespace zub {

bool outlet_layer_outletsdisabled(object* p) {
  if (!p) return false;
  uint64_t gen = zub::live_objects().generation(p);
  std::lock_guard<std::mutex> lock(g_flag_mutex);
  for (auto& e : disabled_patchers())
    if (e.first == p && e.second == gen) return true;
  return false;
}

void outlet_layer_set_outletsdisabled(object* p, bool on) {
  if (!p) return;
  uint64_t gen = zub::live_objects().generation(p);
  std::lock_guard<std::mutex> lock(g_flag_mutex);
  auto& v = disabled_patchers();
  for (auto it = v.begin(); it != v.end();) {
    // Entries of patchers that are gone are dropped on the way.
    if (it->first == p || !zub::live_objects().is_same(it->first, it->second)) {
      it = v.erase(it);
    } else {
      ++it;
    }
  }
  if (on && gen) v.emplace_back(p, gen);
}

}  // namespace zub

namespace {

// ---- classes ----

zubclass* make_class(const char* name, method free_fn, size_t size, bool small) {
  zubclass* c = class_new(name, nullptr, free_fn, long(size), nullptr, 0);
  if (!c) return nullptr;
  c->small_header = small ? 1 : 0;
  return c;
}

void* outlet_list_mess(outlet* x, symbol* s, long argc, atom* argv);

std::once_flag g_outlet_once;
zubclass* g_outlet_class = nullptr;
std::once_flag g_dll_once;
zubclass* g_dll_class = nullptr;

void dll_free(dll* x) {
  if (x->prev) x->prev->next = x->next;
  if (x->next) x->next->prev = x->prev;
  x->prev = x->next = nullptr;
  if (hashtab* h = x->listeners) {
    x->listeners = nullptr;
    object_free(h);
  }
}

// ---- the overflow listener ----

struct outlet_error_listener {
  object ob;
  object* patcher;  // the top patcher whose outlets it disabled
  object* obj;      // the object at which the overflow happened
  qelem* q;
};

void listener_show(outlet_error_listener* x) {
  if (!zub::object_valid(x->patcher)) {
    // The patcher went away before its message could be shown: nothing is left to re-enable.
    object_free(x);
    return;
  }
  object* owner = zub::object_valid(x->obj) ? x->obj : nullptr;
  zub::hook(&zub::PatcherServices::jpatcher_error_obtrusive_owner)(
      x->patcher, owner, kOverflowText, &x->ob, 0, nullptr, nullptr, 0);
}

void* listener_dismissed(outlet_error_listener* x) {
  object_free(x);
  return nullptr;
}

void listener_free(outlet_error_listener* x) {
  if (x->patcher && zub::object_valid(x->patcher)) patcher_set_disabled(x->patcher, false);
  x->patcher = nullptr;
  s_outlet_insideoverflow.fetch_sub(1, std::memory_order_acq_rel);
  if (x->q) qelem_free(x->q);
  x->q = nullptr;
}

std::once_flag g_listener_once;
zubclass* g_listener_class = nullptr;
zubclass* listener_class() {
  std::call_once(g_listener_once, [] {
    zubclass* c = make_class("outlet_error_listener", zub::to_method(&listener_free),
                             sizeof(outlet_error_listener), false);
    if (!c) return;
    class_addmethod(c, zub::direct_method<&listener_dismissed>(), "errordismissed", ATYPE_CANT, 0);
    class_register(syms().nobox, c);
    g_listener_class = c;
  });
  return g_listener_class;
}

// ---- tracing hooks ----

// Tracing follows sends on the main thread only, or on any thread while no other thread can
// send.
bool tracing_now() {
  return zub::g_zub_trace.load(std::memory_order_relaxed) &&
         (systhread_ismainthread() || !scheduler_any_threads_possible());
}

// ---- the send frame ----

struct Msg {
  symbol* s;
  long argc;
  atom* argv;
};

enum FrameWork : unsigned {
  WORK_MONITORS = 1,  // tell monitor listeners
  WORK_TRACE = 2,     // mark receivers for the debugger
  WORK_CHECKS = 4,    // stop after a receiver when an overflow unwinds
  WORK_ALL = 7,
};

void finish_overflow(SendRecord& r) {
  object* owner = r.overflow_owner;
  object_patcher_disableoutlets(owner);
  r.overflow = 0;
  r.overflow_owner = nullptr;
  s_outlet_insideoverflow.fetch_sub(1, std::memory_order_acq_rel);
}

// The outermost send of the thread ends an overflow.
void leave_send(SendRecord& r) {
  --r.depth;
  if (r.overflow && !sends_running(r)) finish_overflow(r);
}

// A send that delivers nothing because the debugger holds the traced chain.
void* refuse_traced(SendRecord& r, outlet* x) {
  leave_send(r);
  zub::msg_debug_refuse(x, sends_running(r) ? 1 : 0);
  return nullptr;
}

void* overflow_detected(SendRecord& r, outlet* x, bool tracing) {
  if (tracing) zub::msg_stack_clear();
  r.overflow_owner = x->owner;
  g_zub_overflow_owner.store(x->owner, std::memory_order_relaxed);
  r.overflow = 1;
  s_outlet_insideoverflow.fetch_add(1, std::memory_order_acq_rel);
  leave_send(r);
  return nullptr;
}

template <typename Deliver>
inline void* send_frame(outlet* x, const Msg& traced, const Msg* monitored, unsigned work,
                        Deliver&& deliver) {
  if (!x) return nullptr;
  SendRecord& r = t_send;
  if (r.stack_limit == 0) record_make(r);
  if (s_outlet_insideoverflow.load(std::memory_order_relaxed) != 0 &&
      (r.overflow || owner_disabled(x->owner)))
    return nullptr;
  ++r.depth;
  const bool tracing = tracing_now();
  msg_stack* stack = nullptr;
  if (tracing) {
    if (zub::msg_debug_holding()) return refuse_traced(r, x);
    stack = msg_stack_current();
    message_debug_push_outlet(stack, x, traced.s, traced.argc, traced.argv);
  }
  if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) <= r.stack_limit)
    return overflow_detected(r, x, tracing);

  object* owner = x->owner;
  SendFrame f{r.frames, nullptr, nullptr};
  r.frames = &f;
  for (dll* c = x->connections; c; c = f.next) {
    f.current = c;
    f.next = c->next;
    if (monitored && (work & WORK_MONITORS) && (c->flags & DLL_FLAG_MONITOR)) {
      dll_notify(c, syms().monitor, monitored->s, monitored->argc, monitored->argv);
      if (!f.current) continue;
    }
    if (tracing && (work & WORK_TRACE)) {
      message_debug_outlet_target(stack, x, c);
      if (zub::msg_debug_abort_requested()) break;
      if (!f.current) continue;
    }
    deliver(c);
    if ((work & WORK_CHECKS) && s_outlet_insideoverflow.load(std::memory_order_relaxed) != 0 &&
        (r.overflow || owner_disabled(owner)))
      break;
  }
  r.frames = f.up;
  if (tracing) message_debug_pop_outlet(stack, x);
  leave_send(r);
  return reinterpret_cast<void*>(intptr_t(1));
}

// The current stack address, without making the caller set up a frame pointer.
[[gnu::always_inline]] inline uintptr_t stack_here() {
#if defined(__x86_64__)
  uintptr_t sp;
  asm("mov %%rsp, %0" : "=r"(sp));
  return sp;
#else
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
#endif
}

// Ends a quick send; `marked` when it set the record's quick mark.
[[gnu::always_inline]] inline void leave_quick(bool marked) {
  if (!marked) return;
  SendRecord& r = t_send;
  r.quick = 0;
  if (__builtin_expect(r.overflow && r.depth == 0, 0)) finish_overflow(r);
}

// Whether a connection of a typed send takes the message straight through its cached method.
struct CachedExact {
  bool operator()(const dll* c) const {
    return c->call == zub::CALL_DIRECT && !(c->flags & DLL_FLAG_MONITOR);
  }
};
// Whether a connection of a send by selector has nothing else to do first.
struct Unmonitored {
  bool operator()(const dll* c) const { return !(c->flags & DLL_FLAG_MONITOR); }
};

// The walk over several connections (or unusual ones) of a quick send.
template <typename Plain, typename Direct, typename Other>
[[gnu::noinline]] void* send_quick_walk(outlet* x, SendRecord& r, bool marked, Direct direct,
                                        Other other) {
  object* owner = x->owner;
  SendFrame f{r.frames, nullptr, nullptr};
  r.frames = &f;
  for (dll* c = x->connections; c; c = f.next) {
    f.current = c;
    f.next = c->next;
    if (Plain()(c)) {
      direct(c->target, c->fn);
    } else {
      other(c, f);
    }
    if (__builtin_expect(s_outlet_insideoverflow.load(std::memory_order_relaxed) != 0, 0) &&
        (r.overflow || owner_disabled(owner)))
      break;
  }
  r.frames = f.up;
  leave_quick(marked);
  return reinterpret_cast<void*>(intptr_t(1));
}

// A send while nothing unusual is going on: no overflow unwinding anywhere, no tracing, and the
// stack well above its limit (and the thread's record made). It keeps the frame's safety (the
// walk record for connections removed underway, the outermost send ending an overflow, the stop
// after a receiver once an overflow starts) but not its rare work; anything else takes the full
// frame. `direct` serves a connection that `Plain` accepts (with its receiver and cached
// method), `other` every other connection, and `full` the whole send through the full frame.
template <typename Plain, typename Direct, typename Other, typename Full>
[[gnu::always_inline]] inline void* send_quick(outlet* x, Direct direct, Other other, Full full) {
  SendRecord& r = t_send;
  if (__builtin_expect(stack_here() <= r.quick_limit ||
                           s_outlet_insideoverflow.load(std::memory_order_relaxed) != 0 ||
                           zub::g_zub_trace.load(std::memory_order_relaxed),
                       0))
    return full();
  dll* first = x->connections;
  if (!first) return reinterpret_cast<void*>(intptr_t(1));
  const bool marked = r.quick == 0;
  if (marked) r.quick = 1;
  // A single connection served by its exact method: nothing after the call reads the outlet or
  // the connection (either may be gone by then), so the send needs no walk record.
  if (__builtin_expect(!first->next && Plain()(first), 1)) {
    direct(first->target, first->fn);
    leave_quick(marked);
    return reinterpret_cast<void*>(intptr_t(1));
  }
  return send_quick_walk<Plain>(x, r, marked, direct, other);
}

// A typed send of the outlet's own type into its one exact receiver, kept in the outlet itself:
// no connection record is read, and nothing is kept across the call, so that a deep chain of
// such sends keeps small frames. Answers false, having done nothing, when the send needs more.
template <typename Direct>
[[gnu::always_inline]] inline bool send_cached(outlet* x, symbol* type, Direct direct) {
  if (x->type != type) return false;
  method fn = x->quick_fn;
  SendRecord& r = t_send;
  if (__builtin_expect(!fn || stack_here() <= r.quick_limit ||
                           s_outlet_insideoverflow.load(std::memory_order_relaxed) != 0 ||
                           zub::g_zub_trace.load(std::memory_order_relaxed),
                       0))
    return false;
  if (r.quick) {
    direct(x->quick_target, fn);
    return true;
  }
  r.quick = 1;
  direct(x->quick_target, fn);
  leave_quick(true);
  return true;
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
      typedmess(c->target, syms().float_, 1, &a);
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
      typedmess(c->target, syms().int_, 1, &a);
      break;
    default:
      break;
  }
}

// ---- connecting ----

// The timer critical region of the outlet owner's scheduler, held while a connection list
// changes: that scheduler's clocks, which send out of these outlets, run inside it.
class ConnectRegion {
 public:
  explicit ConnectRegion(object* owner)
      : region_(scheduler_get_timer_critical(scheduler_fromobject(owner))) {
    critical_enter(region_);
  }
  ~ConnectRegion() { critical_exit(region_); }
  ConnectRegion(const ConnectRegion&) = delete;
  ConnectRegion& operator=(const ConnectRegion&) = delete;

 private:
  critical_region region_;  // null: the global region
};

dll* find_connection(outlet* x, void* receiver) {
  for (dll* c = x->connections; c; c = c->next)
    if (c->target == receiver) return c;
  return nullptr;
}

// The class name a refusal names for a receiver: an inlet record's owner's.
symbol* receiver_classname(void* r) {
  if (zub::is_inlet(r)) return object_classname(static_cast<inlet*>(r)->owner);
  return object_classname(r);
}

bool has_method(void* r, symbol* s) {
  return zgetfn(r, s) != nullptr;
}

// Whether the outlet may connect to the receiver; reports refusals when `verbose`.
bool receiver_accepted(outlet* x, void* r, bool verbose) {
  if (!r || !zub::object_valid(r)) return false;
  if (find_connection(x, r)) {
    if (verbose) object_warn(r, "outlet_add: already in table");
    return false;
  }
  symbol* type = x->type;
  if (!type) return true;
  if (has_method(r, syms().checkin)) {
    if (!object_method(r, syms().checkin, type)) return true;
    if (verbose) {
      object_error(x->owner, "can't connect (%s) to (%s)", symbol_name(object_classname(x->owner)),
                   symbol_name(receiver_classname(r)));
      object_error(x->owner, "(doesn't match \"%s\")", symbol_name(type));
    }
    return false;
  }
  if (has_method(r, type) || has_method(r, syms().anything)) return true;
  const Syms& k = syms();
  if ((type == k.int_ || type == k.float_ || type == k.list) &&
      (has_method(r, k.int_) || has_method(r, k.float_)))
    return true;
  return false;
}

// The cached method of a connection from a typed outlet. A receiver that answers the type only
// through another signature or a fallback is reached by typed dispatch; an int or float outlet
// accepted because the receiver has the other number method delivers through that method, so
// that the cord it accepted does not drop what it carries.
void bind_connection(dll* c, outlet* x, void* r) {
  const Syms& k = syms();
  symbol* type = x->type;
  c->fn = nullptr;
  c->call = zub::CALL_NONE;
  if (!type) return;
  zub::MsgShape shape = type == k.bang     ? zub::MsgShape::Bang
                        : type == k.int_   ? zub::MsgShape::Int
                        : type == k.float_ ? zub::MsgShape::Float
                                           : zub::MsgShape::Gimme;
  zub::Binding b = zub::bind_method(r, type, shape);
  if (b.call != zub::CALL_NONE) {
    c->fn = b.fn;
    c->call = b.call;
    return;
  }
  if (has_method(r, k.anything)) {
    c->call = zub::CALL_TYPED;
    return;
  }
  if (type == k.int_) {
    b = zub::bind_method(r, k.float_, zub::MsgShape::Float);
    c->fn = b.fn;
    c->call = b.call == zub::CALL_DIRECT  ? zub::CALL_DIRECT_AS_FLOAT
              : b.call == zub::CALL_TYPED ? zub::CALL_TYPED_AS_FLOAT
                                          : zub::CALL_NONE;
  } else if (type == k.float_) {
    b = zub::bind_method(r, k.int_, zub::MsgShape::Int);
    c->fn = b.fn;
    c->call = b.call == zub::CALL_DIRECT  ? zub::CALL_DIRECT_AS_INT
              : b.call == zub::CALL_TYPED ? zub::CALL_TYPED_AS_INT
                                          : zub::CALL_NONE;
  }
}

// Keeps the outlet's quick receiver in step with its connections: set while the outlet is typed
// and has exactly one connection served by its exact cached method with nothing to tell first.
void quick_refresh(outlet* x) {
  dll* c = x->connections;
  if (x->type && c && !c->next && c->call == zub::CALL_DIRECT && c->fn &&
      !(c->flags & DLL_FLAG_MONITOR)) {
    x->quick_target = c->target;
    x->quick_fn = c->fn;
  } else {
    x->quick_target = nullptr;
    x->quick_fn = nullptr;
  }
}

// Unlinks a connection from its outlet's list and frees it.
void connection_drop(outlet* x, dll* c) {
  frames_forget(c);
  if (x->connections == c) x->connections = c->next;
  object_free(c);
  quick_refresh(x);
}

outlet* outlet_make(void* owner, symbol* type) {
  zubclass* c = zub::outlet_class();
  if (!c) return nullptr;
  auto* o = static_cast<outlet*>(object_alloc(c));
  if (!o) return nullptr;
  o->owner = static_cast<object*>(owner);
  o->type = type;
  return o;
}

// The owner's outlet list, when the owner can have one.
outlet** outlet_head(void* owner) {
  if (!owner || !full_header(owner)) return nullptr;
  return &static_cast<object*>(owner)->outlets;
}

// The object a connection leads to: an inlet or outlet record stands for its owner.
void* receiver_object(void* r) {
  if (zub::is_inlet(r)) return static_cast<inlet*>(r)->owner;
  if (zub::is_outlet(r)) return static_cast<outlet*>(r)->owner;
  return r;
}

void notify_userconnect(outlet* x, int depth) {
  if (depth > 64) return;  // pass-through chains that loop end here
  if (inlet* pass = x->passthrough) {
    if (!zub::is_inlet(pass)) return;
    for (dll* d = pass->connected; d; d = d->next) {
      outlet* from = d->source;
      if (!zub::is_outlet(from)) continue;
      if (from->passthrough) {
        notify_userconnect(from, depth + 1);
      } else if (object* o = from->owner; o && zgetfn(o, syms().userconnect)) {
        object_method(o, syms().userconnect, from);
      }
    }
    return;
  }
  if (object* o = x->owner; o && zgetfn(o, syms().userconnect))
    object_method(o, syms().userconnect, x);
}

}  // namespace

// ---- internal helpers shared with the inlet layer ----

namespace zub {

int32_t outlet_insideoverflow() {
  return s_outlet_insideoverflow.load(std::memory_order_acquire);
}
object* outlet_overflow_owner() {
  return g_zub_overflow_owner.load(std::memory_order_relaxed);
}

zubclass* outlet_class() {
  std::call_once(g_outlet_once, [] {
    zubclass* c = make_class("outlet", to_method(&outlet_free), sizeof(outlet), true);
    if (!c) return;
    class_addmethod(c, to_method(&outlet_bang), "bang", 0);
    class_addmethod(c, to_method(&outlet_int), "int", ATYPE_LONG, 0);
    class_addmethod(c, to_method(&outlet_float), "float", ATYPE_FLOAT, 0);
    class_addmethod(c, to_method(&outlet_list_mess), "list", ATYPE_GIMME, 0);
    class_addmethod(c, to_method(&outlet_anything), "anything", ATYPE_GIMME, 0);
    class_register(syms().nobox, c);
    g_outlet_class = c;
    // Made now, where classes are made, rather than at the end of an overflow on any thread.
    listener_class();
  });
  return g_outlet_class;
}

zubclass* dll_class() {
  std::call_once(g_dll_once, [] {
    zubclass* c = make_class("dll", to_method(&dll_free), sizeof(dll), false);
    if (!c) return;
    class_obexoffset_set(c, -1);  // listeners live in the record's own table
    class_register(syms().nobox, c);
    g_dll_class = c;
  });
  return g_dll_class;
}

bool is_outlet(const void* x) {
  return x && object_class(const_cast<void*>(x)) == g_outlet_class;
}

messlist* entry_for(void* x, symbol* s) {
  messlist* m = object_mess(x, s);
  if (!m || m == &standard_entries().nonmethod || !m->fn) return nullptr;
  return m;
}

bool entry_has_shape(const messlist* m, MsgShape shape) {
  if (!m) return false;
  auto code = [m](int i) { return uint8_t(m->types[i]); };
  switch (shape) {
    case MsgShape::Bang:
      return code(0) == 0;
    case MsgShape::Int:
      return code(0) == ATYPE_LONG && code(1) == 0;
    case MsgShape::Float:
      return code(0) == ATYPE_FLOAT && code(1) == 0;
    case MsgShape::FixFix:
      return code(0) == ATYPE_LONG && code(1) == ATYPE_LONG && code(2) == 0;
    case MsgShape::Gimme:
      return code(0) == ATYPE_GIMME;
  }
  return false;
}

Binding bind_method(void* x, symbol* s, MsgShape shape) {
  Binding b;
  messlist* m = entry_for(x, s);
  if (!m) return b;
  b.fn = m->fn;
  b.call = entry_has_shape(m, shape) ? CALL_DIRECT : CALL_TYPED;
  return b;
}

void report_nomess(void* x, symbol* s) {
  if (!s) {
    error("bad message");
  } else if (!object_valid(x)) {
    error("bad receiver");
  } else {
    object_error(x, "doesn't understand \"%s\"", symbol_name(s));
  }
}

namespace {
// Objects of the outside matrix library have no class of ours: typed dispatch reaches them.
bool classless_reached(void* x, symbol* s, long argc, atom* argv) {
  if (!object_valid(x) || object_class(x)) return false;
  typedmess(x, s, argc, argv);
  return true;
}
}  // namespace

void send_bang_to(void* x) {
  symbol* s = syms().bang;
  messlist* m = entry_for(x, s);
  if (!m) {
    if (!classless_reached(x, s, 0, nullptr)) report_nomess(x, s);
    return;
  }
  if (entry_has_shape(m, MsgShape::Bang)) {
    invoke<void*>(m->fn, x);
  } else {
    typedmess_fun(x, m, s, 0, nullptr);
  }
}

void send_int_to(void* x, long n) {
  symbol* s = syms().int_;
  messlist* m = entry_for(x, s);
  if (m && entry_has_shape(m, MsgShape::Int)) {
    invoke<void*>(m->fn, x, n);
    return;
  }
  atom a;
  atom_setlong(&a, int32_t(n));
  if (m) {
    typedmess_fun(x, m, s, 1, &a);
  } else if (!classless_reached(x, s, 1, &a)) {
    report_nomess(x, s);
  }
}

void send_float_to(void* x, double f) {
  symbol* s = syms().float_;
  messlist* m = entry_for(x, s);
  if (m && entry_has_shape(m, MsgShape::Float)) {
    invoke<void*>(m->fn, x, f);
    return;
  }
  atom a;
  atom_setfloat(&a, f);
  if (m) {
    typedmess_fun(x, m, s, 1, &a);
  } else if (!classless_reached(x, s, 1, &a)) {
    report_nomess(x, s);
  }
}

void send_fixfix_to(void* x, long a, long b) {
  static symbol* const s = gensym("fixfix");
  messlist* m = entry_for(x, s);
  if (m && entry_has_shape(m, MsgShape::FixFix)) {
    invoke<void*>(m->fn, x, a, b);
    return;
  }
  atom av[2];
  atom_setlong(&av[0], int32_t(a));
  atom_setlong(&av[1], int32_t(b));
  if (m) {
    typedmess_fun(x, m, s, 2, av);
  } else if (!classless_reached(x, s, 2, av)) {
    report_nomess(x, s);
  }
}

long float_to_int(double f) {
  if (std::isnan(f)) return 0;
  if (f >= 2147483647.0) return INT32_MAX;
  if (f <= -2147483648.0) return INT32_MIN;
  return long(f);  // toward zero
}

}  // namespace zub

using zub::Binding;

// ---- classes at start-up ----

void dll_initclass() {
  zub::dll_class();
}

void inlet_outlet_initclass() {
  zub::inlet_class();
  zub::outlet_class();
}

// ---- connection records ----

dll* dll_new(dll* next) {
  zubclass* c = zub::dll_class();
  if (!c) return nullptr;
  auto* x = static_cast<dll*>(object_alloc(c));
  if (!x) return nullptr;
  x->next = next;
  if (next) {
    x->prev = next->prev;
    if (next->prev) next->prev->next = x;
    next->prev = x;
  }
  return x;
}

void dll_addentry(dll* x, long flags, symbol* key, void* listener) {
  if (!x || !key) return;
  x->flags = int32_t(flags);
  if (!x->listeners) x->listeners = hashtab_new(3);
  if (x->listeners) hashtab_storeflags(x->listeners, key, listener, HASHTAB_NOFREE);
}

void dll_removeentry(dll* x, long flags, symbol* key) {
  if (!x) return;
  x->flags &= ~int32_t(flags);
  if (x->listeners && key) hashtab_chuckkey(x->listeners, key);
}

void dll_notify(dll* x, symbol* key, symbol* s, long argc, atom* argv) {
  if (!x || !x->listeners || !key) return;
  void* listener = nullptr;
  if (hashtab_lookup(x->listeners, key, &listener) != 0 || !listener) return;
  object_method(listener, key, s, argc, argv);
}

// ---- outlets and their lists ----

outlet* c_outlet_new(void* owner, symbol* type) {
  outlet** head = outlet_head(owner);
  outlet* o = outlet_make(head ? owner : nullptr, type);
  if (!o) return nullptr;
  if (head) {
    o->next = *head;
    *head = o;
  }
  return o;
}

outlet* outlet_append(void* owner, void*, symbol* type) {
  outlet** head = outlet_head(owner);
  outlet* o = outlet_make(head ? owner : nullptr, type);
  if (!o || !head) return o;
  outlet** at = head;
  while (*at) at = &(*at)->next;
  *at = o;
  return o;
}

outlet* outlet_insert_after(void* owner, void*, symbol* type, outlet* previous) {
  if (!previous) return c_outlet_new(owner, type);
  outlet** head = outlet_head(owner);
  outlet* o = outlet_make(head ? owner : nullptr, type);
  if (!o || !head) return o;
  bool found = false;
  for (outlet* p = *head; p; p = p->next) found = found || p == previous;
  if (!found) {
    // Not one of the owner's outlets: the new one goes to the tail rather than nowhere.
    outlet** at = head;
    while (*at) at = &(*at)->next;
    *at = o;
    return o;
  }
  o->next = previous->next;
  previous->next = o;
  return o;
}

long outlet_count(void* x) {
  outlet** head = outlet_head(x);
  long n = 0;
  if (head)
    for (outlet* o = *head; o; o = o->next) ++n;
  return n;
}

outlet* outlet_nth(void* x, long n) {
  outlet** head = outlet_head(x);
  if (!head || n < 0) return nullptr;
  outlet* o = *head;
  while (o && n-- > 0) o = o->next;
  return o;
}

void outlet_free(outlet* x) {
  while (dll* c = x->connections) {
    outlet_rm(x, c->target);
    if (x->connections == c) connection_drop(x, c);  // not removable by receiver: drop it
  }
  // An inlet that forwards into this outlet forgets it.
  if (inlet* pass = x->passthrough; pass && zub::is_inlet(pass) && pass->target == x)
    pass->target = nullptr;
  x->passthrough = nullptr;
  object* owner = x->owner;
  if (!owner || !zub::object_valid(owner)) return;
  outlet** head = outlet_head(owner);
  if (!head) return;
  for (outlet** at = head; *at; at = &(*at)->next) {
    if (*at == x) {
      *at = x->next;
      return;
    }
  }
  bug("outlet: %s: didn't find it", symbol_name(object_classname(owner)));
}

void outlet_delete(outlet* x) {
  if (!x) return;
  object* owner = x->owner;
  void* patcher = nullptr;
  void* box = nullptr;
  if (owner && object_obex_lookup(owner, syms().patcher, &patcher) == 0 &&
      object_obex_lookup(owner, syms().box, &box) == 0 && patcher && box)
    object_method(patcher, syms().freelines, box, 0L, x);
  object_free(x);
}

// ---- connections ----

long outlet_add(outlet* x, void* receiver) {
  if (!x) return 1;
  if (!zub::is_outlet(x)) {
    bug("chainapply");
    return 1;
  }
  ConnectRegion region(x->owner);
  if (!receiver_accepted(x, receiver, true)) return 1;
  dll* c = dll_new(x->connections);
  if (!c) return 1;
  x->connections = c;
  c->target = receiver;
  c->to_inlet = zub::is_inlet(receiver) ? 1 : 0;
  bind_connection(c, x, receiver);
  quick_refresh(x);
  if (c->to_inlet) inlet_notify(static_cast<inlet*>(receiver), x, c);
  return 0;
}

void outlet_rm(outlet* x, void* receiver) {
  if (!x) return;
  if (!zub::is_outlet(x)) {
    bug("chainapply");
    return;
  }
  ConnectRegion region(x->owner);
  dll* c = find_connection(x, receiver);
  if (!c) {
    bug("outlet_rm: wasn't in table");
    return;
  }
  if (c->to_inlet && zub::is_inlet(receiver))
    inlet_notify(static_cast<inlet*>(receiver), x, nullptr);
  connection_drop(x, c);
}

long outlet_canadd(outlet* x, void* receiver) {
  if (!x || !zub::is_outlet(x)) return 0;
  return receiver_accepted(x, receiver, false) ? 1 : 0;
}

long outlet_connected(outlet* x, void* obj) {
  if (!x || !obj) return 0;
  for (dll* c = x->connections; c; c = c->next) {
    if (c->target == obj) return 1;
    if (c->to_inlet && static_cast<inlet*>(c->target)->owner == obj) return 1;
  }
  return 0;
}

void* outlet_get(outlet* x) {
  return x && x->connections ? x->connections->target : nullptr;
}

long outlet_hasmultipleconnections(outlet* x) {
  return x && x->connections && x->connections->next ? 1 : 0;
}

long outlet_getorder(outlet* x, void* receiver) {
  if (!x) return -1;
  long i = 0;
  for (dll* c = x->connections; c; c = c->next, ++i)
    if (c->target == receiver) return i;
  return -1;
}

void outlet_addmonitor(outlet* x, void* listener, void* receiver, symbol* key, long flags) {
  if (!x) return;
  ConnectRegion region(x->owner);
  if (dll* c = find_connection(x, receiver)) dll_addentry(c, flags, key, listener);
  quick_refresh(x);
}

void outlet_removemonitor(outlet* x, void* receiver, symbol* key, long flags) {
  if (!x) return;
  ConnectRegion region(x->owner);
  if (dll* c = find_connection(x, receiver)) dll_removeentry(c, flags, key);
  quick_refresh(x);
}

void outlet_notify(outlet* x) {
  if (x) notify_userconnect(x, 0);
}

// ---- sending ----

namespace {

// The three messages of one value that outlets send by type, each with what sending it takes:
// its selector (a common symbol, which exists before any outlet does), the atom a monitor hears,
// the call of a method cached for it, the lookup per receiver, and the delivery through a
// cached method of another shape.
struct BangValue {
  static symbol* selector() { return ps_bang; }
  static constexpr bool kTracedWithAtom = false;  // traced as "bang" without atoms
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

// The connections the quick typed sends leave to this: monitored ones (the listeners hear the
// message first; one that removes the connection stops its delivery) and cached methods that
// are not of the message's exact shape.
template <typename V>
[[gnu::noinline]] void quick_other(dll* c, const SendFrame& f, symbol* type, V v) {
  if (c->flags & DLL_FLAG_MONITOR) {
    atom heard = v.heard();
    dll_notify(c, syms().monitor, type, 1, &heard);
    if (!f.current) return;
  }
  v.deliver_cached(c, type);
}

// The untyped outlets' monitored connections: the listeners hear the message first.
template <typename V>
[[gnu::noinline]] void quick_monitor(dll* c, const SendFrame& f, V v) {
  atom heard = v.heard();
  dll_notify(c, syms().monitor, V::selector(), 1, &heard);
  if (f.current) v.send_to(c->target);
}

// The send through the full frame.
template <typename V>
[[gnu::noinline]] void* full_send(outlet* x, V v) {
  symbol* s = V::selector();
  atom heard = v.heard();
  const Msg monitored{s, 1, &heard};
  const Msg traced = V::kTracedWithAtom ? monitored : Msg{s, 0, nullptr};
  symbol* type = x->type;
  if (type == s) {
    return send_frame(x, traced, &monitored, WORK_ALL, [type, v](dll* c) {
      if (c->call == zub::CALL_DIRECT) {
        v.call(c->fn, c->target);
      } else {
        v.deliver_cached(c, type);
      }
    });
  }
  return send_frame(x, traced, &monitored, WORK_ALL, [v](dll* c) { v.send_to(c->target); });
}

// A typed outlet of the message's own type calls the cached methods; other outlets look the
// selector up per receiver.
template <typename V>
[[gnu::noinline]] void* send_typed(outlet* x, V v) {
  symbol* type = x->type;
  if (type && type == V::selector()) {
    return send_quick<CachedExact>(
        x, [v](void* to, method fn) { v.call(fn, to); },
        [type, v](dll* c, const SendFrame& f) { quick_other(c, f, type, v); },
        [x, v] { return full_send(x, v); });
  }
  return send_quick<Unmonitored>(
      x, [v](void* to, method) { v.send_to(to); },
      [v](dll* c, const SendFrame& f) { quick_monitor(c, f, v); },
      [x, v] { return full_send(x, v); });
}

[[gnu::always_inline]] inline void* send_value(outlet* x, auto v) {
  if (!x) return nullptr;
  if (send_cached(x, v.selector(), [v](void* to, method fn) { v.call(fn, to); }))
    return reinterpret_cast<void*>(intptr_t(1));
  return send_typed(x, v);
}

}  // namespace

// The typed sends' entry points start a cache line each: a chain of sends runs through them once
// per hop, and their speed then no longer depends on where unrelated code pushes them.
[[gnu::aligned(64)]] void* outlet_bang(outlet* x) { return send_value(x, BangValue{}); }

[[gnu::aligned(64)]] void* outlet_int(outlet* x, long n) { return send_value(x, IntValue{n}); }

[[gnu::aligned(64)]] void* outlet_float(outlet* x, double f) {
  return send_value(x, FloatValue{f});
}

namespace {

void* send_list(outlet* x, symbol* s, long argc, atom* argv) {
  const Msg msg{s, argc, argv};
  symbol* list = syms().list;
  return send_frame(x, msg, &msg, WORK_ALL,
                    [list, argc, argv](dll* c) { stdlist(c->target, list, argc, argv); });
}

// An untyped connection looks its method up per message, through the registry's validity check:
// a receiver freed while a cord still leads to it is reported, never called.
void deliver_anything(void* to, symbol* s, long argc, atom* argv, long exact) {
  if (messlist* m = typedmess_lookup(to, s, exact)) typedmess_fun(to, m, s, argc, argv);
}

[[gnu::noinline]] void quick_other_anything(dll* c, const SendFrame& f, symbol* s, long argc,
                                            atom* argv, long exact) {
  dll_notify(c, syms().monitor, s, argc, argv);
  if (f.current) deliver_anything(c->target, s, argc, argv, exact);
}

[[gnu::noinline]] void* full_anything(outlet* x, symbol* s, long argc, atom* argv, long exact) {
  const Msg msg{s, argc, argv};
  return send_frame(x, msg, &msg, WORK_ALL, [s, argc, argv, exact](dll* c) {
    deliver_anything(c->target, s, argc, argv, exact);
  });
}

void* send_anything(outlet* x, symbol* s, long argc, atom* argv, long exact) {
  if (!x) return nullptr;
  return send_quick<Unmonitored>(
      x, [s, argc, argv, exact](void* to, method) { deliver_anything(to, s, argc, argv, exact); },
      [s, argc, argv, exact](dll* c, const SendFrame& f) {
        quick_other_anything(c, f, s, argc, argv, exact);
      },
      [x, s, argc, argv, exact] { return full_anything(x, s, argc, argv, exact); });
}

void* outlet_list_mess(outlet* x, symbol* s, long argc, atom* argv) {
  return send_list(x, s, argc, argv);
}

}  // namespace

void* outlet_list(outlet* x, symbol* s, int16_t argc, atom* argv) {
  if (!x) return nullptr;
  return send_list(x, s, argc, argv);
}

void* outlet_anything(outlet* x, symbol* s, long argc, atom* argv) {
  if (!x) return nullptr;
  return send_anything(x, s, argc, argv, 0);
}

void* outlet_anything_exact(outlet* x, symbol* s, long argc, atom* argv) {
  if (!x) return nullptr;
  return send_anything(x, s, argc, argv, 1);
}

void* outlet_msg(outlet* x, symbol* classname, symbol* s, void* a, void* b) {
  if (!x) return nullptr;
  for (dll* c = x->connections; c; c = c->next) {
    if (!c->to_inlet) continue;
    object* owner = static_cast<inlet*>(c->target)->owner;
    if (owner && object_classname_compare(owner, classname)) object_method(owner, s, a, b);
  }
  return nullptr;
}

// ---- output substitution ----

void* substmess(void* receiver, outlet* stop, outlet* first, symbol* s, long argc, atom* argv) {
  outlet** head = outlet_head(receiver);
  if (!head) return typedmess(receiver, s, argc, argv);
  // The saved lists, sized from the receiver: a few on the stack, more from the heap.
  struct Saved {
    dll* connections;
    symbol* type;
  };
  Saved local[8];
  Saved* saved = local;
  long n = 0;
  for (outlet *o = *head, *sub = first; o && sub && sub != stop; o = o->next, sub = sub->next) ++n;
  if (n > long(sizeof local / sizeof local[0])) {
    saved = static_cast<Saved*>(sysmem_newptr(sizeof(Saved) * size_t(n)));
    if (!saved) return nullptr;
  }
  long i = 0;
  for (outlet *o = *head, *sub = first; i < n; o = o->next, sub = sub->next, ++i) {
    saved[i] = {o->connections, o->type};
    o->connections = sub->connections;
    o->type = sub->type;
    quick_refresh(o);
  }
  void* r = typedmess(receiver, s, argc, argv);
  // The receiver may have been freed by the message: its outlets are then gone.
  if (zub::object_valid(receiver)) {
    i = 0;
    for (outlet* o = *head; o && i < n; o = o->next, ++i) {
      o->connections = saved[i].connections;
      o->type = saved[i].type;
      quick_refresh(o);
    }
  }
  if (saved != local) sysmem_freeptr(saved);
  return r;
}

void* outlet_substmess(outlet* x, outlet* first, symbol* s, long argc, atom* argv) {
  if (!x) return nullptr;
  const Msg msg{s, argc, argv};
  return send_frame(x, msg, nullptr, WORK_TRACE | WORK_CHECKS, [x, first, s, argc, argv](dll* c) {
    void* r = c->target;
    if (c->to_inlet) {
      r = static_cast<inlet*>(r)->owner;
      if (!zub::object_valid(r)) {
        error("grab: can only connect to leftmost inlet");
        return;
      }
    }
    substmess(r, x, first, s, argc, argv);
  });
}

void* outlet_fanmess(outlet* x, outlet* first, symbol* s, long argc, atom* argv) {
  if (!x) return nullptr;
  const Msg msg{s, argc, argv};
  return send_frame(x, msg, nullptr, 0, [first, s, argc, argv](dll* c) {
    outlet_substmess(static_cast<outlet*>(c->target), first, s, argc, argv);
  });
}

// ---- standard methods ----

void* stdlist(void* x, symbol* s, long argc, atom* argv) {
  if (argc <= 0 || !argv) return nullptr;
  if (!zub::object_valid(x)) {
    error("bad receiver");
    return nullptr;
  }
  const Syms& k = syms();
  zubclass* c = object_class(x);
  if (!c) return typedmess(x, k.list, argc, argv);  // an object of the outside matrix library
  messlist* list = zub::entry_for(x, k.list);
  if (c->small_header) {
    // Records with the short header have no inlets to spread over: their own "list" or nothing.
    if (!list) {
      zub::report_nomess(x, k.list);
      return nullptr;
    }
    return typedmess_fun(x, list, s, argc, argv);
  }
  if (list) return typedmess_fun(x, list, s, argc, argv);

  inlet* in = static_cast<object*>(x)->inlets;
  if (argc != 1 && in && zub::is_inlet(in)) {
    for (long i = 1; i < argc && in; ++i) {
      inlet* next = in->next;
      const atom& a = argv[i];
      if (a.type == ATYPE_LONG) {
        inlet_int(in, a.value.w_long);
      } else if (a.type == ATYPE_FLOAT) {
        inlet_float(in, double(a.value.w_float));
      }
      in = next;
    }
  }
  const atom& first = argv[0];
  if (first.type == ATYPE_FLOAT) {
    zub::send_float_to(x, double(first.value.w_float));
  } else if (first.type == ATYPE_LONG) {
    zub::send_int_to(x, first.value.w_long);
  }
  return nullptr;
}

void* stdfloat(void* x, double f) {
  zub::send_int_to(x, zub::float_to_int(f));
  return nullptr;
}

// ---- top patchers and overflow recovery ----

object* object_top_patcher(void* x) {
  if (!x || !zub::object_valid(x)) return nullptr;
  void* p = nullptr;
  object_obex_lookup(x, syms().patcher, &p);
  if (!p && object_classname(x) == syms().jpatcher) p = x;
  return toppatcher_of(static_cast<object*>(p));
}

object* object_top_patcher_with_fallback(void* x) {
  if (object* top = object_top_patcher(x)) return top;
  outlet* first = outlet_nth(x, 0);
  if (!first || !first->connections) return nullptr;
  void* r = receiver_object(first->connections->target);
  return r && r != x ? object_top_patcher(r) : nullptr;
}

void object_patcher_disableoutlets(void* x) {
  object* top = object_top_patcher_with_fallback(x);
  if (!top || patcher_disabled(top)) return;
  patcher_set_disabled(top, true);
  s_outlet_insideoverflow.fetch_add(1, std::memory_order_acq_rel);
  zubclass* c = listener_class();
  auto* l = c ? static_cast<outlet_error_listener*>(object_alloc(c)) : nullptr;
  if (!l) {
    object_error(x, "%s", kOverflowText);
    return;  // the flag stays: nothing could show the message that would clear it
  }
  l->patcher = top;
  l->obj = static_cast<object*>(x);
  l->q = qelem_new(l, zub::to_method(&listener_show));
  if (l->q) {
    qelem_set(l->q);
  } else {
    listener_show(l);
  }
}

// ---- threads ----

void outlet_thread_destroy() {
  SendRecord& r = t_send;
  if (sends_running(r)) return;  // a send still runs on this thread: its record must stay
  r = SendRecord{};
}
