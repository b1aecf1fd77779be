/*
 * Records traced sends as linked nodes on one stack per thread, and can halt a chain of sends in a
 * nested event loop before a receiver is served. A send goes through message_debug_push_outlet,
 * then message_debug_outlet_target for a receiver, then message_debug_pop_outlet; the target step
 * enters msg_stack_traceloop when it must stop, and the msg_debug_ controls end that stop from
 * inside the nested loop. The four atomic switches are shared by all threads and steer both sides.
 * g_stacks_mutex guards the map of stacks and each stack's mutex guards its links and node ends;
 * where both are held, the map's is taken first. Nodes are popped under the stack's mutex but
 * freed after it is released, since freeing an object can come back to msg_stack_forget_linked.
 */
#include "kernel/runtime/msgstack.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/liveness.h"
#include "kernel/system/sysmem.h"
#include "kernel/sched/trace.h"
#include "kernel/services.h"

namespace zub {

std::atomic<bool> g_msg_debug_intraceloop{false};
// Raised by every stop, so a stop caused by a break also turns on single-stepping; it drops on
// continue, on quitting and when the stack empties.
std::atomic<bool> g_msg_debug_stepping{false};
std::atomic<uint8_t> g_msg_debug_wantabort{0};
// Raised by msg_debug_autocontinue and taken back in message_debug_pop_outlet once the stack is
// empty, where it also decides whether tracing is switched off.
std::atomic<bool> g_msg_debug_ignorebreaks{false};

// Nodes linked on any stack.
std::atomic<long> msg_stack_linked{0};

}  // namespace zub

namespace {

using zub::g_msg_debug_ignorebreaks;
using zub::g_msg_debug_intraceloop;
using zub::g_msg_debug_stepping;
using zub::g_msg_debug_wantabort;

// The symbols are looked up once, when msgstack_syms is first called, and not while static objects
// are being constructed.
struct MsgstackSyms {
  symbol* nobox = gensym("nobox");
  symbol* stack = gensym("stack");
  symbol* modified = gensym("modified");
  symbol* none = gensym("<none>");
  symbol* empty = gensym("");
  symbol* patcher_key = gensym("#P");
  symbol* patcher = gensym("patcher");
  symbol* name = gensym("name");
  symbol* linefromobjects = gensym("linefromobjects");
  symbol* pulsate = gensym("pulsate");
  symbol* wiretap = gensym("wiretap");
  symbol* showdebugger = gensym("showdebugger");
  symbol* zub = gensym("zub");
};
const MsgstackSyms& msgstack_syms() {
  static const MsgstackSyms s;
  return s;
}

// These stay null until msgstack_make_classes has registered the class, and the makers of stacks
// and nodes answer null while they are.
zubclass* g_stack_class = nullptr;
zubclass* g_node_class = nullptr;
zubclass* g_stats_class = nullptr;
std::once_flag g_init_once;

// The stacks by thread. Stacks are never dropped from here except when one is freed.
std::mutex g_stacks_mutex;
// The map is allocated and never deleted, so an object freed late in process exit still finds a
// live map instead of a destroyed one.
std::unordered_map<systhread, msg_stack*>& stacks() {
  static auto* m = new std::unordered_map<systhread, msg_stack*>();
  return *m;
}

using zub::msg_stack_linked;

// The calling thread's stack, as long as it lives.
thread_local msg_stack* t_stack = nullptr;
// The generation recorded with t_stack. A bare pointer is not enough, because a freed stack's
// address can be used again by another object; stack_if_any trusts the pointer only while both
// match.
thread_local uint64_t t_stack_generation = 0;

// Holds a stack's mutex for a scope. A null stack, or one whose mutex could not be made, locks
// nothing, so callers need no check of their own. The handle is copied at construction, so the
// same mutex is unlocked even if the node that led to it has been unlinked meanwhile.
class StackLock {
 public:
  explicit StackLock(msg_stack* x) : mutex_(x ? x->mutex : nullptr) {
    if (mutex_) systhread_mutex_lock(mutex_);
  }
  ~StackLock() {
    if (mutex_) systhread_mutex_unlock(mutex_);
  }
  StackLock(const StackLock&) = delete;
  StackLock& operator=(const StackLock&) = delete;

 private:
  systhread_mutex mutex_;
};

// The count is a plain int32_t in the struct, so every access in this code that can race goes
// through atomic_ref; the initial store happens before the stack is published.
int32_t msgstack_clients_of(msg_stack* x) {
  return std::atomic_ref<int32_t>(x->clients).load(std::memory_order_acquire);
}

void msgstack_notify_modified(msg_stack* x) {
  object_notify(x, msgstack_syms().modified, nullptr);
}

// What a connection or a node names as receiver: an inlet record stands for its owner.
object* receiver_owner(void* r) {
  if (r && zub::is_inlet(r)) return static_cast<inlet*>(r)->owner;
  return static_cast<object*>(r);
}

// ---- nodes ----

msg_stack_node* node_make(void* destination, symbol* s, long argc, atom* argv) {
  if (!g_node_class) return nullptr;
  auto* n = static_cast<msg_stack_node*>(object_alloc(g_node_class));
  if (!n) return nullptr;
  n->below = n->above = nullptr;
  n->selector = s;
  n->destination = receiver_owner(destination);
  n->source = nullptr;
  n->outlet_number = n->inlet_number = n->watchpoint = 0;
  n->stack = nullptr;
  n->arguments = nullptr;
  // A null argv counts as no arguments, whatever argc says. With an array, argc 300 keeps 256
  // atoms and argc -1 keeps none.
  const long count = argv ? std::clamp(argc, 0L, MSG_STACK_MAXARGS) : 0;
  if (count > 0) {
    n->arguments = static_cast<atom*>(sysmem_newptr(size_t(count) * sizeof(atom)));
    if (n->arguments) std::copy(argv, argv + count, n->arguments);
  }
  // If the copy could not be allocated the node is still usable, with count 0, so count and
  // arguments always agree.
  n->count = n->arguments ? int32_t(count) : 0;
  return n;
}

// Links the node on top, registering it first when views watch the stack.
void node_link(msg_stack* x, msg_stack_node* n) {
  // Registration is done before the stack's mutex is taken, so no call into the registry runs
  // while the mutex is held. Nodes pushed while there are no clients stay unregistered, even if a
  // view joins later.
  if (msgstack_clients_of(x) > 0) object_register(msgstack_syms().stack, symbol_unique(), n);
  StackLock lock(x);
  n->below = x->top;
  n->above = nullptr;
  if (x->top) {
    x->top->above = n;
  } else {
    x->base = n;
  }
  x->top = n;
  n->stack = x;
  // Counted under the mutex together with the linking. msg_stack_forget skips its walk when this
  // count is 0, so every link needs its matching decrement in node_unlink_locked.
  msg_stack_linked.fetch_add(1, std::memory_order_acq_rel);
}

// Unlinks a node wherever it sits. Under the stack's mutex.
void node_unlink_locked(msg_stack* x, msg_stack_node* n) {
  if (n->below) {
    n->below->above = n->above;
  } else if (x->base == n) {
    x->base = n->above;
  }
  if (n->above) {
    n->above->below = n->below;
  } else if (x->top == n) {
    x->top = n->below;
  }
  n->below = n->above = nullptr;
  // A null stack marks the node as unlinked, which keeps msgstack_node_free from unlinking and
  // counting it down a second time after msg_stack_pop.
  n->stack = nullptr;
  msg_stack_linked.fetch_sub(1, std::memory_order_acq_rel);
}

void msgstack_node_free(msg_stack_node* n) {
  // Freed while still on its stack (by a holder other than the stack): it leaves the stack.
  if (msg_stack* x = n->stack) {
    StackLock lock(x);
    node_unlink_locked(x, n);
  }
  sysmem_freeptr(n->arguments);
  n->arguments = nullptr;
  n->count = 0;
}

// The node's source and receiver, read under its stack's mutex while it is linked (another
// thread may be forgetting a freed object there).
struct Ends {
  object* source;
  object* destination;
};
Ends node_ends(msg_stack_node* n) {
  msg_stack* x = n->stack;
  StackLock lock(x);
  return Ends{n->source, n->destination};
}

// Counts from this node up to the top, not the whole stack: of three nodes, the base answers 3 and
// the top 1. A popped node has no links and answers 1.
long node_getsize(msg_stack_node* n) {
  StackLock lock(n->stack);
  long size = 0;
  for (msg_stack_node* p = n; p; p = p->above) ++size;
  return size;
}

// The index is relative to this node: 0 is the node itself, 1 the send begun inside it. A negative
// index or one past the top answers null.
msg_stack_node* node_getindex(msg_stack_node* n, long index) {
  if (index < 0) return nullptr;
  StackLock lock(n->stack);
  msg_stack_node* p = n;
  for (long i = 0; p && i < index; ++i) p = p->above;
  return p;
}

object* node_getsrc(msg_stack_node* n) {
  return node_ends(n).source;
}

object* node_getdst(msg_stack_node* n) {
  return node_ends(n).destination;
}

// ---- node attributes: read-only, computed when read ----

// Hands out `n` atoms by the getter convention: into the caller's array when it gave one (at
// most its count), else into a new block.
long msgstack_answer(long* ac, atom** av, long n, const atom* values) {
  if (!ac || !av) return ERR_GENERIC;
  // When the caller's array holds 4 atoms and there are 10 values, the first 4 are copied and the
  // count stays 4. With a count of 0 or no array, a new block is made and handed to the caller; it
  // has room for at least one atom, so that no values still gives a block.
  if (*ac > 0 && *av) {
    const long m = std::min(*ac, n);
    std::copy(values, values + m, *av);
    *ac = m;
    return ERR_NONE;
  }
  *av = static_cast<atom*>(sysmem_newptr(size_t(std::max(n, 1L)) * sizeof(atom)));
  if (!*av) {
    *ac = 0;
    return ERR_OUT_OF_MEMORY;
  }
  std::copy(values, values + n, *av);
  *ac = n;
  return ERR_NONE;
}

long answer_sym(long* ac, atom** av, symbol* s) {
  atom a;
  atom_setsym(&a, s);
  return msgstack_answer(ac, av, 1, &a);
}

symbol* classname_or_none(object* o) {
  if (!o || !zub::object_valid(o)) return msgstack_syms().none;
  symbol* s = object_classname(o);
  return s && s->name && s->name[0] ? s : msgstack_syms().none;
}

// The patcher of an object: its "#P" entry, else its "patcher" attribute.
object* patcher_of(object* o) {
  if (!o || !zub::object_valid(o)) return nullptr;
  void* p = nullptr;
  object_obex_lookup(o, msgstack_syms().patcher_key, &p);
  if (!p) p = object_attr_getobj(o, msgstack_syms().patcher);
  return p && zub::object_valid(p) ? static_cast<object*>(p) : nullptr;
}

long get_classsym(msg_stack_node* n, void*, long* ac, atom** av) {
  return answer_sym(ac, av, classname_or_none(node_ends(n).destination));
}

long get_messagesym(msg_stack_node* n, void*, long* ac, atom** av) {
  return answer_sym(ac, av, n->selector ? n->selector : msgstack_syms().empty);
}

long get_arguments(msg_stack_node* n, void*, long* ac, atom** av) {
  return msgstack_answer(ac, av, n->count, n->arguments);
}

long get_patchersym(msg_stack_node* n, void*, long* ac, atom** av) {
  symbol* name = msgstack_syms().none;
  if (object* p = patcher_of(node_ends(n).destination)) {
    symbol* s = object_attr_getsym(p, msgstack_syms().name);
    if (s) name = s;
  }
  return answer_sym(ac, av, name);
}

// The number is filled in by msg_stack_node_hilite, so a node that has not been highlighted has
// none. The answer is then a symbol instead of the long 0, and readers must look at the atom's
// type.
long get_breakpoint(msg_stack_node* n, void*, long* ac, atom** av) {
  atom a;
  if (n->watchpoint) {
    atom_setlong(&a, n->watchpoint);
  } else {
    atom_setsym(&a, msgstack_syms().empty);
  }
  return msgstack_answer(ac, av, 1, &a);
}

long get_senderclasssym(msg_stack_node* n, void*, long* ac, atom** av) {
  return answer_sym(ac, av, classname_or_none(node_ends(n).source));
}

// Backs up the no-set flag: a set that reaches the attribute's setter is refused with an error and
// changes nothing.
long msgstack_set_refused(void*, void*, long, atom*) {
  return ERR_GENERIC;
}

// The getter is a template argument, so each attribute is bound to its own function. The offset is
// 0 because the values are computed by the getter instead of being read from a field.
template <auto Get>
void add_readonly_attr(zubclass* c, const char* name, const char* type, const char* label) {
  void* a = attr_offset_new(name, gensym(type), ATTRFLAG_USER_NOSET, zub::to_method(Get),
                            zub::to_method(&msgstack_set_refused), 0);
  if (!a) return;
  // An attribute the class did not accept still belongs to this function and must be freed here. A
  // label that fails below is dropped alone, and the attribute stays without it.
  if (class_addattr(c, a) != ERR_NONE) {
    object_free(a);
    return;
  }
  atom text;
  atom_setsym(&text, gensym(label));
  if (void* l = attribute_new_atoms("label", gensym("symbol"), 0, 1, &text)) {
    if (object_addattr(a, l) != ERR_NONE) object_free(l);
  }
}

// ---- stacks ----

msg_stack_node* stack_getbase(msg_stack* x) {
  StackLock lock(x);
  return x->base;
}

msg_stack_node* stack_gettop(msg_stack* x) {
  StackLock lock(x);
  return x->top;
}

long stack_addclient(msg_stack* x) {
  std::atomic_ref<int32_t>(x->clients).fetch_add(1, std::memory_order_acq_rel);
  return 0;
}

// The compare-and-swap reloads n when another thread changed the count first, and the loop ends
// once n is 0. From a count of 1, the first call stores 0 and the second changes nothing.
long stack_removeclient(msg_stack* x) {
  // A view that leaves twice does not take the count below 0.
  std::atomic_ref<int32_t> clients(x->clients);
  int32_t n = clients.load(std::memory_order_acquire);
  while (n > 0 && !clients.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) {
  }
  return 0;
}

void stack_free(msg_stack* x) {
  {
    // The stack leaves the map first, so msg_stack_forget_linked can no longer reach it while it
    // is taken apart. The lock must end before the pops below: freeing a node may need
    // g_stacks_mutex, which a thread cannot lock twice. The entry is erased only if it still
    // points to this stack.
    std::lock_guard<std::mutex> lock(g_stacks_mutex);
    auto& m = stacks();
    auto it = m.find(x->thread);
    if (it != m.end() && it->second == x) m.erase(it);
  }
  while (stack_gettop(x)) msg_stack_pop(x);
  if (x->mutex) systhread_mutex_free(x->mutex);
  x->mutex = nullptr;
}

// The calling thread's stack when it has one; never makes one.
msg_stack* stack_if_any() {
  // The fast path takes no lock. When the cached pointer is unset or stale the map decides, and
  // msg_stack_current, not this function, refreshes the cache.
  if (t_stack && zub::live_objects().is_same(t_stack, t_stack_generation)) return t_stack;
  std::lock_guard<std::mutex> lock(g_stacks_mutex);
  auto it = stacks().find(systhread_self());
  return it == stacks().end() ? nullptr : it->second;
}

// ---- "msg_stack_stats" ----

// Made only by a direct creation: the object, two values and an array of doubles, of which the
// second value counts the doubles (at most four are kept).
void* stats_new(intptr_t obj, intptr_t v1, intptr_t v2, intptr_t values, intptr_t, intptr_t,
                intptr_t, intptr_t) {
  auto* x = static_cast<msg_stack_stats*>(object_alloc(g_stats_class));
  if (!x) return nullptr;
  void* o = reinterpret_cast<void*>(obj);
  x->classname = o && zub::object_valid(o) ? object_classname(o) : nullptr;
  x->value1 = int32_t(v1);
  x->value2 = int32_t(v2);
  const auto* d = reinterpret_cast<const double*>(values);
  // The count is clamped to the room in the record, while value2 keeps what was passed: 6 keeps
  // four doubles with value2 still 6, and 2 keeps two and fills the rest with 0.0. A null array
  // keeps none.
  x->count = d ? int32_t(std::clamp<intptr_t>(v2, 0, 4)) : 0;
  for (int32_t i = 0; i < 4; ++i) x->values[i] = i < x->count ? d[i] : 0.0;
  return x;
}

void msgstack_make_classes() {
  symbol* nobox = msgstack_syms().nobox;
  // No constructor is given for this class or the node class; their objects are allocated and
  // filled by msg_stack_current and node_make. The class pointer is stored last, after the methods
  // are added and the class is registered.
  if (zubclass* c = class_new("msg_stack", nullptr, zub::to_method(&stack_free),
                              long(sizeof(msg_stack)), nullptr, 0)) {
    class_addmethod(c, zub::direct_method<&stack_getbase>(), "getstackbase", ATYPE_CANT, 0);
    class_addmethod(c, zub::direct_method<&stack_gettop>(), "getstacktop", ATYPE_CANT, 0);
    class_addmethod(c, zub::direct_method<&stack_addclient>(), "addclient", ATYPE_CANT, 0);
    class_addmethod(c, zub::direct_method<&stack_removeclient>(), "removeclient", ATYPE_CANT, 0);
    class_register(nobox, c);
    g_stack_class = c;
  }
  if (zubclass* c = class_new("msg_stack_node", nullptr, zub::to_method(&msgstack_node_free),
                              long(sizeof(msg_stack_node)), nullptr, 0)) {
    class_addmethod(c, zub::direct_method<&node_getsize>(), "getsize", ATYPE_CANT, 0);
    class_addmethod(c, zub::direct_method<&node_getindex>(), "getindex", ATYPE_CANT, 0);
    class_addmethod(c, zub::direct_method<&node_getsrc>(), "getsrc", ATYPE_CANT, 0);
    class_addmethod(c, zub::direct_method<&node_getdst>(), "getdst", ATYPE_CANT, 0);
    add_readonly_attr<&get_classsym>(c, "classsym", "symbol", "Target Class");
    add_readonly_attr<&get_messagesym>(c, "messagesym", "symbol", "Message Name");
    add_readonly_attr<&get_arguments>(c, "arguments", "atom", "Message Arguments");
    add_readonly_attr<&get_patchersym>(c, "patchersym", "symbol", "Patcher Name");
    add_readonly_attr<&get_breakpoint>(c, "breakpoint", "atom", "Watchpoint Number");
    add_readonly_attr<&get_senderclasssym>(c, "senderclasssym", "symbol", "Sender Class");
    class_register(nobox, c);
    g_node_class = c;
  }
  if (zubclass* c = class_new("msg_stack_stats", zub::to_method(&stats_new), nullptr,
                              long(sizeof(msg_stack_stats)), nullptr, ATYPE_CANT, 0)) {
    class_register(nobox, c);
    g_stats_class = c;
  }
}

}  // namespace

// ---- start-up and the stacks ----

void msg_stack_init() {
  // msg_stack_current calls this too, so a stack asked for before start-up reaches this point
  // still finds its class. Concurrent first callers wait until the classes are complete.
  std::call_once(g_init_once, [] {
    msgstack_make_classes();
    gensym("__MSG_STACK_CURRENT__")->thing =
        reinterpret_cast<void*>(zub::fn_cast<void (*)()>(&msg_stack_current));
  });
}

msg_stack* msg_stack_current() {
  msg_stack_init();
  if (msg_stack* x = stack_if_any()) {
    t_stack = x;
    t_stack_generation = zub::live_objects().generation(x);
    return x;
  }
  if (!g_stack_class) return nullptr;
  auto* x = static_cast<msg_stack*>(object_alloc(g_stack_class));
  if (!x) return nullptr;
  x->thread = systhread_self();
  x->clients = 0;
  x->base = x->top = nullptr;
  x->mutex = nullptr;
  // Without a mutex the stack still works, but unlocked, since StackLock skips a null handle.
  if (systhread_mutex_new(&x->mutex, 0) != 0) x->mutex = nullptr;
  {
    // The fields are set before this point because, once in the map, the stack can be walked by
    // any thread that frees an object.
    std::lock_guard<std::mutex> lock(g_stacks_mutex);
    stacks()[x->thread] = x;
  }
  object_register(msgstack_syms().stack, symbol_unique(), x);
  t_stack = x;
  t_stack_generation = zub::live_objects().generation(x);
  return x;
}

msg_stack_node* msg_stack_push(msg_stack* x, void* destination, symbol* s, long argc, atom* argv) {
  if (!x) return nullptr;
  msg_stack_node* n = node_make(destination, s, argc, argv);
  if (n) node_link(x, n);
  return n;
}

void msg_stack_pop(msg_stack* x) {
  if (!x) return;
  msg_stack_node* n;
  {
    StackLock lock(x);
    n = x->top;
    // Popping an empty stack does nothing, so a send whose node was already removed by
    // msg_stack_clear can still make its closing pop.
    if (!n) return;
    node_unlink_locked(x, n);
  }
  // Freed outside the mutex: freeing looks at the stacks for objects that nodes name.
  object_free(n);
}

// ---- the outlet layer's side ----

void message_debug_push_outlet(msg_stack* x, outlet* o, symbol* s, long argc, atom* argv) {
  if (!x) return;
  msg_stack_node* n = node_make(nullptr, s, argc, argv);
  if (!n) return;
  // Source and outlet number are written before linking, so no other thread sees a half-filled
  // node. Once it is linked, the source may be cleared by msg_stack_forget_linked.
  n->source = o ? o->owner : nullptr;
  n->outlet_number = int32_t(outlet_ordinal(o));
  node_link(x, n);
}

// One node serves all the receivers of a send: each call overwrites the destination of the top
// node, so this must run right before that receiver is served, while the send's own node is on
// top.
void message_debug_outlet_target(msg_stack* x, void*, void* connection) {
  if (!x || !connection) return;
  auto* c = static_cast<dll*>(connection);
  object* destination = receiver_owner(c->target);
  // Decided up front, while the connection can still be read. After a continue, ignorebreaks is
  // set and stepping is clear, so a connection with a break is passed; with stepping set, every
  // connection stops, break or not.
  const bool stop =
      ((c->flags & DLL_FLAG_BREAK) && !g_msg_debug_ignorebreaks.load(std::memory_order_acquire)) ||
      g_msg_debug_stepping.load(std::memory_order_acquire);
  {
    StackLock lock(x);
    if (x->top) x->top->destination = destination;
  }
  // Sent after the mutex is released, so that a view answering the notification can lock the stack
  // to read it. The client count is read again after the stop, because views may come or go while
  // it is open.
  if (msgstack_clients_of(x) > 0) msgstack_notify_modified(x);
  // The connection may be gone once the stop returns: it is not read after this.
  if (stop) msg_stack_traceloop(x);
  if (msgstack_clients_of(x) > 0) msgstack_notify_modified(x);
}

void message_debug_pop_outlet(msg_stack* x, outlet*) {
  if (!x) return;
  msg_stack_pop(x);
  if (msgstack_clients_of(x) > 0) msgstack_notify_modified(x);
  // Nested sends share the switches. If A sends to B and B sends to C, the end of the inner send
  // leaves A's node as base and the switches as they are; only the end of A's send resets them.
  if (stack_getbase(x)) return;
  // The traced chain is over.
  g_msg_debug_stepping.store(false, std::memory_order_release);
  g_msg_debug_wantabort.store(0, std::memory_order_release);
  // A continued chain switches tracing off when it ends; the request never outlives the chain,
  // even when tracing went off some other way meanwhile.
  if (g_msg_debug_ignorebreaks.exchange(false, std::memory_order_acq_rel) &&
      zub::g_zub_trace.load(std::memory_order_acquire))
    trace_enable(0);
}

void msg_stack_traceloop(msg_stack* x) {
  if (!x) return;
  const MsgstackSyms& k = msgstack_syms();
  // The object bound to the symbol may be absent or already freed; the stop then opens without
  // this call.
  if (void* program = k.zub->thing; program && zub::object_valid(program)) {
    atom av[2];
    atom rv;
    atom_setlong(&av[0], 0);
    atom_setlong(&av[1], 1);
    atom_setlong(&rv, 0);
    object_method_typed(program, k.showdebugger, 2, av, &rv);
  }
  // Set even when a break caused the stop: msg_debug_canstep needs it before continue is allowed,
  // and leaving it set is what makes a plain step halt at the next receiver.
  g_msg_debug_stepping.store(true, std::memory_order_release);
  // Must be up before the nested loop runs. msg_debug_holding reads it to keep sends made inside
  // the loop from delivering, and msg_debug_step quits the loop only while it is set.
  g_msg_debug_intraceloop.store(true, std::memory_order_release);
  msgstack_notify_modified(x);

  void* cord = msg_stack_node_hilite(stack_gettop(x));
  // The user may delete the cord while the stop is open.
  const uint64_t cord_generation = cord ? zub::live_objects().generation(cord) : 0;

  // Does not return until the nested loop is left, for instance through quit_nested in one of the
  // controls. Until then the sends below this call on the thread are suspended.
  zub::hook(&zub::AppServices::run_nested)();

  // Quitting turns the stop into an abort: stepping goes off and bit 0 makes msg_debug_holding
  // refuse further deliveries while the chain unwinds.
  if (zub::hook(&zub::AppServices::quitting)()) {
    g_msg_debug_stepping.store(false, std::memory_order_release);
    g_msg_debug_wantabort.fetch_or(1, std::memory_order_acq_rel);
  } else if (cord && zub::live_objects().is_same(cord, cord_generation)) {
    // Undoes the pulsate begun with 1 in msg_stack_node_hilite, and only if the cord is still the
    // same object.
    object_method(cord, k.pulsate, 0L);
  }
  g_msg_debug_intraceloop.store(false, std::memory_order_release);
  zub::hook(&zub::AppServices::trigger_scheddequeue)();
}

void* msg_stack_node_hilite(msg_stack_node* node) {
  if (!node || !zub::object_valid(node)) return nullptr;
  const MsgstackSyms& k = msgstack_syms();
  // Both ends are copied under one lock, and the calls into the patcher are made after it is
  // released.
  const Ends ends = node_ends(node);
  object* patcher = patcher_of(ends.destination);
  if (!patcher) return nullptr;
  void* cord = object_method(patcher, k.linefromobjects, ends.source, ends.destination,
                             long(node->outlet_number), long(node->inlet_number));
  if (!cord || !zub::object_valid(cord)) return nullptr;
  zub::hook(&zub::AppServices::object_reveal)(ends.source, 1);
  object_method(cord, k.pulsate, 1L);
  void* watchpoint = object_attr_getobj(cord, k.wiretap);
  // Kept on the node for the "breakpoint" attribute. It is 0 when the cord has no live watchpoint.
  node->watchpoint =
      watchpoint && zub::object_valid(watchpoint)
          ? int32_t(zub::hook(&zub::PatcherServices::wiretap_get_id)(
                static_cast<object*>(watchpoint)))
          : 0;
  return cord;
}

// With three outlets the positions are 0 to 2, and 3 means the outlet is not among them. A 0 can
// mean either the first outlet or no outlet at all, so callers must tell those apart by the
// pointer.
long outlet_ordinal(outlet* o) {
  if (!o || !o->owner) return 0;
  const long count = outlet_count(o->owner);
  for (long i = 0; i < count; ++i)
    if (outlet_nth(o->owner, i) == o) return i;
  return count;
}

// ---- the controls ----

void msg_debug_step() {
  // Leaves stepping set, so the chain halts again at its next receiver. Without an open stop there
  // is no nested loop to quit, and the call does nothing.
  if (g_msg_debug_intraceloop.load(std::memory_order_acquire))
    zub::hook(&zub::AppServices::quit_nested)();
}

void msg_debug_autocontinue() {
  if (!msg_debug_canstep()) return;
  // Both switches change before the loop is told to quit, so the resumed send already sees them
  // and runs past later breaks.
  g_msg_debug_stepping.store(false, std::memory_order_release);
  g_msg_debug_ignorebreaks.store(true, std::memory_order_release);
  zub::hook(&zub::AppServices::quit_nested)();
}

int32_t msg_debug_canstep() {
  return g_msg_debug_intraceloop.load(std::memory_order_acquire) &&
         g_msg_debug_stepping.load(std::memory_order_acquire);
}

int32_t msg_debug_canpause() {
  // Checked first because msg_stack_current makes a stack for a thread that has none, which is not
  // wanted while tracing is off.
  if (!zub::g_zub_trace.load(std::memory_order_acquire)) return 0;
  msg_stack* x = msg_stack_current();
  return x && stack_getbase(x) ? 1 : 0;
}

int32_t msg_stack_contains_object(void* obj) {
  if (!obj) return 0;
  msg_stack* x = stack_if_any();
  if (!x) return 0;
  StackLock lock(x);
  // Only the base's source is compared; for the other nodes just the receivers are. With A sending
  // to B and B sending to C, A is found here and B and C in the loop.
  if (x->base && x->base->source == obj) return 1;
  for (msg_stack_node* n = x->base; n; n = n->above)
    if (n->destination == obj) return 1;
  return 0;
}

long msg_stack_objectcount() {
  // Asks for an existing stack only, so counting on a thread that has traced nothing answers 0 and
  // makes no stack.
  msg_stack* x = stack_if_any();
  if (!x) return 0;
  StackLock lock(x);
  long count = 0;
  for (msg_stack_node* n = x->base; n; n = n->above) ++count;
  return count;
}

namespace zub {

bool msg_debug_holding() {
  return g_msg_debug_intraceloop.load(std::memory_order_acquire) ||
         (g_msg_debug_wantabort.load(std::memory_order_acquire) & 1);
}

bool msg_debug_abort_requested() {
  return g_msg_debug_wantabort.load(std::memory_order_acquire) & 1;
}

void msg_debug_refuse(outlet*, int32_t depth) {
  // A refused send pushed nothing, so it pops nothing: the top node belongs to the send that is
  // stopped (or unwinding), and only that send may take it off.
  if (depth == 0) g_msg_debug_wantabort.fetch_and(uint8_t(~1u), std::memory_order_acq_rel);
}

void msg_stack_clear() {
  // Nodes go one at a time through msg_stack_pop, newest first. The debugger's switches are not
  // touched here; message_debug_pop_outlet resets them when it finds the stack empty.
  msg_stack* x = stack_if_any();
  if (!x) return;
  while (stack_gettop(x)) msg_stack_pop(x);
}

void msg_stack_forget_linked(object* obj) {
  // Taken before any stack's mutex, so code that holds a StackLock must not ask for
  // g_stacks_mutex, or two threads could wait on each other.
  std::lock_guard<std::mutex> guard(g_stacks_mutex);
  for (auto& [thread, x] : stacks()) {
    StackLock lock(x);
    for (msg_stack_node* n = x->base; n; n = n->above) {
      if (n->source == obj) n->source = nullptr;
      if (n->destination == obj) n->destination = nullptr;
    }
  }
}

}  // namespace zub
