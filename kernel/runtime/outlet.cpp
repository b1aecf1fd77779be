// Outlets: the classes, the outlet lists of their owners, connection records and connecting.
// Sending is in outletsend.cpp, the send state and overflow recovery in outletoverflow.cpp,
// output substitution and the standard list method in outletsubst.cpp.
#include "kernel/runtime/outlet.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cmath>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outletoverflow.h"
#include "kernel/runtime/outletsend.h"
#include "kernel/runtime/outletsubst.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/scheduler.h"
#include "kernel/system/critical.h"
#include "kernel/system/post.h"
#include "kernel/system/probing.h"

// One record per cord: the record, with the entry it keeps for untyped sends, fills a slot of
// the object allocator's 112-byte size class.
static_assert(sizeof(dll) <= 112, "a connection record grew past its size class");
// An outlet fills a 128-byte slot 16 bytes in (its slots start on cache lines): what a send
// reads, from the type to the connections, fills the slot's second line.
static_assert(sizeof(outlet) == 112, "an outlet no longer fills its size class");
static_assert(offsetof(outlet, type) == 48 && offsetof(outlet, connections) == 104,
              "what a send reads left the slot's second cache line");

namespace zub::incoming_filter {
std::atomic<size_t> filed{0};
std::atomic<uint64_t> marks[kWords];
}  // namespace zub::incoming_filter

namespace {

using zub::symbol_name;

struct OutletSyms {
  symbol* bang = gensym("bang");
  symbol* int_ = gensym("int");
  symbol* float_ = gensym("float");
  symbol* list = gensym("list");
  symbol* anything = gensym("anything");
  symbol* checkin = gensym("checkin");
  symbol* userconnect = gensym("userconnect");
  symbol* freelines = gensym("freelinesconnectedto");
  symbol* patcher = gensym("#P");
  symbol* box = gensym("#B");
  symbol* nobox = gensym("nobox");
};
const OutletSyms& outlet_syms() {
  static const OutletSyms s;
  return s;
}

bool full_header(void* x) {
  zubclass* c = object_class(x);
  return c && !c->small_header;
}

// ---- classes ----

zubclass* outlet_make_class(const char* name, method free_fn, size_t size, bool small) {
  zubclass* c = class_new(name, nullptr, free_fn, long(size), nullptr, 0);
  if (!c) return nullptr;
  c->small_header = small ? 1 : 0;
  return c;
}

// Published once made: every outlet and connection made reads them without the once-flag's call.
std::once_flag g_outlet_once;
std::atomic<zubclass*> g_outlet_class{nullptr};
std::once_flag g_dll_once;
std::atomic<zubclass*> g_dll_class{nullptr};

void dll_free(dll* x) {
  if (x->prev) x->prev->next = x->next;
  if (x->next) x->next->prev = x->prev;
  x->prev = x->next = nullptr;
  if (hashtab* h = x->listeners) {
    x->listeners = nullptr;
    object_free(h);
  }
}

// ---- the connections that lead into each object ----

// Kept by receiver, so that freeing an object can cut every cord into it. Connections into
// inlet records are kept by the records themselves (inlet.h). Changed only while the outlet's
// edit holds its region; the lock orders the changes of different outlets into one receiver.
std::mutex g_incoming_mutex;
// Every object freed asks it once, most of them with no entry: a flat table.
zub::PointerMap<dll*>& incoming() {
  static auto* m = new zub::PointerMap<dll*>;  // frees at exit may still ask
  return *m;
}
using zub::incoming_filter::may_be_receiver;

// Bits set since they were last cleared (the filter's marks, outlet.h), under the lock: the
// marks are cleared when the table empties after enough of them were set, so that a cord made
// and cut over and over does not clear them each time.
size_t g_receivers_marked = 0;

void mark_receiver(const void* r) {
  const size_t b = zub::incoming_filter::bit_of(r);
  std::atomic<uint64_t>& w = zub::incoming_filter::marks[b / 64];
  const uint64_t bit = uint64_t(1) << (b % 64);
  if (w.load(std::memory_order_relaxed) & bit) return;
  w.fetch_or(bit, std::memory_order_relaxed);
  ++g_receivers_marked;
}

void incoming_add(dll* c) {
  std::lock_guard<std::mutex> lock(g_incoming_mutex);
  mark_receiver(c->target);
  dll*& head = incoming().at(c->target);
  c->in_prev = nullptr;
  c->in_next = head;
  if (head) head->in_prev = c;
  head = c;
  zub::incoming_filter::filed.store(incoming().size(), std::memory_order_relaxed);
}

void incoming_remove(dll* c) {
  std::lock_guard<std::mutex> lock(g_incoming_mutex);
  dll* head = incoming().find(c->target);
  if (!head) return;
  if (c->in_prev) c->in_prev->in_next = c->in_next;
  if (c->in_next) c->in_next->in_prev = c->in_prev;
  if (head == c) {
    if (c->in_next)
      incoming().at(c->target) = c->in_next;
    else
      incoming().erase(c->target);
  }
  c->in_next = c->in_prev = nullptr;
  zub::incoming_filter::filed.store(incoming().size(), std::memory_order_relaxed);
  if (incoming().size() == 0 && g_receivers_marked >= zub::incoming_filter::kWords) {
    for (std::atomic<uint64_t>& w : zub::incoming_filter::marks)
      w.store(0, std::memory_order_relaxed);
    g_receivers_marked = 0;
  }
}

// The first connection into the receiver, or null.
dll* incoming_first(const void* r) {
  std::lock_guard<std::mutex> lock(g_incoming_mutex);
  return incoming().find(r);
}

bool tracked(const dll* c) {
  return !c->to_inlet;
}

// ---- the route ----

// Publishes the outlet's route as one unit: the version is odd while it is written, and a send
// that reads a different or odd version takes another path (outletsend.cpp). A send may be
// writing a kept entry into the route meanwhile (zub::outlet_route_keep): the edit waits for it.
void publish_route(outlet* x) {
  dll* c = x->connections;
  void* target = nullptr;
  method fn = nullptr;
  zubclass* cls = nullptr;
  const bool single = c && !c->next && !(c->flags & DLL_FLAG_MONITOR) && !zub::outlet_via(x);
  if (single && x->type) {
    if (c->call == zub::CALL_DIRECT && c->fn) {
      target = c->target;
      fn = c->fn;
      // A record that passes straight to its own proxy is skipped: the send calls the proxy.
      if (c->to_inlet)
        zub::inlet_proxy_route(static_cast<inlet*>(c->target), x->type, &target, &fn);
    }
  } else if (single && c->cls) {
    target = c->target;
    cls = c->cls;
  }
  // An untyped route to the same receiver keeps the entry kept for it.
  if (target == x->route_target && cls == x->route_cls && (x->type ? fn == x->route_fn : true))
    return;
  uint32_t v = __atomic_load_n(&x->route_version, __ATOMIC_RELAXED);
  for (unsigned spins = 0;; ++spins) {
    if (!(v & 1) && __atomic_compare_exchange_n(&x->route_version, &v, v + 1, true,
                                                __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
      break;
    if (spins > 64) sched_yield();
    v = __atomic_load_n(&x->route_version, __ATOMIC_RELAXED);
  }
  __atomic_thread_fence(__ATOMIC_RELEASE);
  __atomic_store_n(&x->route_target, target, __ATOMIC_RELAXED);
  __atomic_store_n(&x->route_fn, fn, __ATOMIC_RELAXED);
  __atomic_store_n(&x->route_cls, cls, __ATOMIC_RELAXED);
  __atomic_store_n(&x->route_sel, static_cast<symbol*>(nullptr), __ATOMIC_RELAXED);
  __atomic_store_n(&x->route_entry, static_cast<messlist*>(nullptr), __ATOMIC_RELAXED);
  __atomic_store_n(&x->route_epoch, uint32_t(0), __ATOMIC_RELAXED);
  __atomic_store_n(&x->route_version, v + 2, __ATOMIC_RELEASE);
}

// ---- edits ----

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

}  // namespace

// The keys of an outlet's connections in list order (zub::outlet_place_keyed). Right as long as
// the only edits since it was made are keyed placements, and at most one connection added that
// is not in it yet (`pending`).
struct outlet_keyindex {
  struct Larger {
    bool operator()(const zub::OutletKey& a, const zub::OutletKey& b) const {
      return a.major > b.major || (a.major == b.major && a.minor > b.minor);
    }
  };
  std::multimap<zub::OutletKey, dll*, Larger> keys;
  dll* pending = nullptr;
};

namespace {

// The outlet's side record, made when it has none.
outlet_side* outlet_side_made(outlet* x) {
  if (outlet_side* s = x->side) return s;
  auto* s = new outlet_side{};
  __atomic_store_n(&x->side, s, __ATOMIC_RELEASE);
  return s;
}

outlet_keyindex* keyindex_of(const outlet* x) {
  return x->side ? x->side->keyindex : nullptr;
}

void drop_keyindex(outlet* x) {
  if (outlet_side* s = x->side) {
    delete s->keyindex;
    s->keyindex = nullptr;
  }
}

// A change inside the region, then the route published again; the key index is left to the
// change.
template <typename F>
auto edit_keeping_index(outlet* x, F&& change) {
  ConnectRegion region(x->owner);
  if constexpr (std::is_void_v<decltype(change())>) {
    change();
    publish_route(x);
  } else {
    auto r = change();
    publish_route(x);
    return r;
  }
}

// Every change of an outlet's connections, of their flags or of its type: inside the region,
// the change runs, then the route is published again. The key index no longer says the order.
template <typename F>
auto edit(outlet* x, F&& change) {
  return edit_keeping_index(x, [x, &change] {
    drop_keyindex(x);
    return change();
  });
}

// The outlet's connection to the receiver, or null. The outlet's list and the receiver's list of
// incoming connections are walked side by side, so that a long list on either end (thousands of
// cords out of one outlet, or into one inlet) costs only as much as the shorter one.
dll* find_connection_to(outlet* x, void* receiver, bool to_inlet) {
  dll* out = x->connections;
  if (to_inlet) {
    // An inlet record lists the connections into it (and any entries of its own, each naming
    // a connection).
    for (dll* in = static_cast<inlet*>(receiver)->connected; out && in;
         out = out->next, in = in->in_next) {
      if (out->target == receiver) return out;
      if (in->from == x) return in->in_entry ? static_cast<dll*>(in->target) : in;
    }
  } else {
    if (!out || !may_be_receiver(receiver)) return nullptr;
    std::lock_guard<std::mutex> lock(g_incoming_mutex);
    dll* in = incoming().find(receiver);
    for (; out && in; out = out->next, in = in->in_next) {
      if (out->target == receiver) return out;
      if (in->from == x) return in;
    }
  }
  return nullptr;
}

dll* find_connection(outlet* x, void* receiver) {
  return find_connection_to(x, receiver, zub::is_inlet(receiver));
}

// The class name a refusal names for a receiver: an inlet record's owner's.
symbol* receiver_classname(void* r) {
  if (zub::is_inlet(r)) return object_classname(static_cast<inlet*>(r)->owner);
  return object_classname(r);
}

bool has_method(void* r, symbol* s) {
  return zgetfn(r, s) != nullptr;
}

// A receiver's validity and class. One read of the registry answers both, and whether it is an
// inlet record, each asked several times on the way to a connection.
struct ReceiverRead {
  bool valid = false;
  zubclass* cls = nullptr;  // its class when valid
};

ReceiverRead read_receiver(void* r) {
  if (!r) return {};
  zubclass* c = zub::object_valid_class(r);
  // A valid object without a class is rare: asked again only then.
  return {c || zub::object_valid(r), c};
}

// Whether the outlet may connect to the receiver; reports refusals when `verbose`.
bool receiver_accepted(outlet* x, void* r, const ReceiverRead& rr, bool verbose) {
  if (!r || !rr.valid) return false;
  if (find_connection_to(x, r, zub::is_inlet_class(rr.cls))) {
    if (verbose) object_warn(r, "outlet_add: already in table");
    return false;
  }
  symbol* type = x->type;
  if (!type) return true;
  if (has_method(r, outlet_syms().checkin)) {
    if (!object_method(r, outlet_syms().checkin, type)) return true;
    if (verbose) {
      object_error(x->owner, "can't connect (%s) to (%s)", symbol_name(object_classname(x->owner)),
                   symbol_name(receiver_classname(r)));
      object_error(x->owner, "(doesn't match \"%s\")", symbol_name(type));
    }
    return false;
  }
  if (has_method(r, type) || has_method(r, outlet_syms().anything)) return true;
  const OutletSyms& k = outlet_syms();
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
  const OutletSyms& k = outlet_syms();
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

// Unlinks a connection from its outlet's list and frees it (inside the outlet's edit).
void connection_drop(outlet* x, dll* c) {
  zub::frames_forget(c);
  if (x->connections == c) x->connections = c->next;
  if (c->to_inlet && zub::is_inlet(c->target))
    zub::inlet_drop_connection(static_cast<inlet*>(c->target), x, c);
  if (tracked(c)) incoming_remove(c);
  object_free(c);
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

void notify_userconnect(outlet* x, int depth) {
  if (depth > 64) return;  // pass-through chains that loop end here
  if (inlet* pass = zub::outlet_passthrough(x)) {
    if (!zub::is_inlet(pass)) return;
    for (dll* d = pass->connected; d; d = d->in_next) {
      outlet* from = d->from;
      if (!zub::is_outlet(from)) continue;
      if (zub::outlet_passthrough(from)) {
        notify_userconnect(from, depth + 1);
      } else if (object* o = from->owner; o && zgetfn(o, outlet_syms().userconnect)) {
        object_method(o, outlet_syms().userconnect, from);
      }
    }
    return;
  }
  if (object* o = x->owner; o && zgetfn(o, outlet_syms().userconnect))
    object_method(o, outlet_syms().userconnect, x);
}

}  // namespace

// ---- internal helpers shared with the inlet layer ----

namespace zub {

zubclass* outlet_class() {
  if (zubclass* made = g_outlet_class.load(std::memory_order_acquire)) return made;
  std::call_once(g_outlet_once, [] {
    zubclass* c = outlet_make_class("outlet", to_method(&outlet_free), sizeof(outlet), true);
    if (!c) return;
    class_addmethod(c, to_method(&outlet_bang), "bang", 0);
    class_addmethod(c, to_method(&outlet_int), "int", ATYPE_LONG, 0);
    class_addmethod(c, to_method(&outlet_float), "float", ATYPE_FLOAT, 0);
    class_addmethod(c, to_method(&outlet_list_mess), "list", ATYPE_GIMME, 0);
    class_addmethod(c, to_method(&outlet_anything), "anything", ATYPE_GIMME, 0);
    class_register(outlet_syms().nobox, c);
    // Made now, where classes are made, rather than at the end of an overflow on any thread.
    outlet_error_listener_class();
    g_outlet_class.store(c, std::memory_order_release);
  });
  return g_outlet_class.load(std::memory_order_acquire);
}

zubclass* dll_class() {
  if (zubclass* made = g_dll_class.load(std::memory_order_acquire)) return made;
  std::call_once(g_dll_once, [] {
    zubclass* c = outlet_make_class("dll", to_method(&dll_free), sizeof(dll), true);
    if (!c) return;
    class_obexoffset_set(c, -1);  // listeners live in the record's own table
    class_register(outlet_syms().nobox, c);
    g_dll_class.store(c, std::memory_order_release);
  });
  return g_dll_class.load(std::memory_order_acquire);
}

bool is_outlet(const void* x) {
  return x &&
         object_class(const_cast<void*>(x)) == g_outlet_class.load(std::memory_order_relaxed);
}

void* receiver_object(void* r) {
  if (is_inlet(r)) return static_cast<inlet*>(r)->owner;
  if (is_outlet(r)) return static_cast<outlet*>(r)->owner;
  return r;
}

void outlet_cut_filed_incoming(void* receiver) {
  while (dll* c = incoming_first(receiver)) {
    outlet* x = c->from;
    edit(x, [x, c] { connection_drop(x, c); });
  }
}

void outlet_route_changed(outlet* x) {
  if (x) edit_keeping_index(x, [] {});
}

void outlet_set_via(outlet* x, outlet* via) {
  if (!x) return;
  edit(x, [x, via] {
    if (via || x->side) outlet_side_made(x)->via = via;
  });
}

void outlet_set_passthrough(outlet* x, inlet* in) {
  if (!x || (!in && !x->side)) return;
  outlet_side_made(x)->passthrough = in;
}

bool outlet_reorder(outlet* x, dll* const* order, size_t count) {
  if (!x || (count > 0 && !order)) return false;
  return edit(x, [x, order, count] {
    // The order must hold each of the outlet's connections once: compare sorted copies, so
    // that reordering an outlet with thousands of cords stays cheap.
    std::vector<dll*> have;
    for (dll* c = x->connections; c; c = c->next) have.push_back(c);
    if (have.size() != count) return false;
    std::vector<dll*> given(order, order + count);
    std::sort(have.begin(), have.end());
    std::sort(given.begin(), given.end());
    if (have != given) return false;
    dll* prev = nullptr;
    for (size_t i = 0; i < count; ++i) {
      dll* c = order[i];
      c->prev = prev;
      c->next = nullptr;
      if (prev)
        prev->next = c;
      else
        x->connections = c;
      prev = c;
    }
    return true;
  });
}

namespace {

// Takes c out of the outlet's list and links it in again between `after` and `before`, which
// are neighbours once c is out (null: the list's end).
void relink_between(outlet* x, dll* c, dll* after, dll* before) {
  if (c->prev)
    c->prev->next = c->next;
  else
    x->connections = c->next;
  if (c->next) c->next->prev = c->prev;
  c->prev = after;
  c->next = before;
  if (after)
    after->next = c;
  else
    x->connections = c;
  if (before) before->prev = c;
}

}  // namespace

bool outlet_move_before(outlet* x, dll* c, dll* before) {
  if (!x || !c || c == before || c->from != x || (before && before->from != x)) return false;
  return edit(x, [x, c, before] {
    if (c->next == before) return true;  // already in place
    // After what precedes `before`, or after the last connection.
    dll* after = before ? before->prev : x->connections;
    if (!before)
      while (after->next) after = after->next;
    relink_between(x, c, after, before);
    return true;
  });
}

namespace {

// The index of the outlet's connections other than `c`, made from their keys in list order; null
// when there are too few of them, a key is refused or the keys are not in descending order.
outlet_keyindex* make_keyindex(outlet* x, dll* c, OutletKeyOf key_of, void* context) {
  size_t others = 0;
  for (dll* d = x->connections; d && others < kOutletKeyIndexMin; d = d->next) others += d != c;
  if (others < kOutletKeyIndexMin) return nullptr;
  auto* ix = new outlet_keyindex;
  outlet_keyindex::Larger larger;
  for (dll* d = x->connections; d; d = d->next) {
    if (d == c) continue;
    OutletKey k;
    if (!key_of(d, context, &k) || std::isnan(k.major) || std::isnan(k.minor) ||
        (!ix->keys.empty() && larger(k, std::prev(ix->keys.end())->first))) {
      delete ix;
      return nullptr;
    }
    ix->keys.emplace_hint(ix->keys.end(), k, d);  // after equal keys: the list's own order
  }
  return ix;
}

}  // namespace

bool outlet_place_keyed(outlet* x, dll* c, OutletKey key, OutletKeyOf key_of, void* context) {
  if (!x || !c || c->from != x || !key_of || std::isnan(key.major) || std::isnan(key.minor))
    return false;
  return edit_keeping_index(x, [&]() -> bool {
    if (keyindex_of(x) && keyindex_of(x)->pending != c) drop_keyindex(x);
    if (!keyindex_of(x)) {
      outlet_keyindex* made = make_keyindex(x, c, key_of, context);
      if (!made) return false;
      outlet_side_made(x)->keyindex = made;
    }
    outlet_keyindex* ix = keyindex_of(x);
    // Before the first connection whose key is not larger: before those of an equal key.
    auto at = ix->keys.lower_bound(key);
    dll* before = at == ix->keys.end() ? nullptr : at->second;
    dll* after = at == ix->keys.begin() ? nullptr : std::prev(at)->second;
    relink_between(x, c, after, before);
    ix->keys.emplace_hint(at, key, c);
    ix->pending = nullptr;
    return true;
  });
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
  symbol* s = outlet_syms().bang;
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
  symbol* s = outlet_syms().int_;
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
  symbol* s = outlet_syms().float_;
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

// The flags decide whether the outlet may keep the connection as its route: a record in an
// outlet's list changes them inside that outlet's edit.
void dll_addentry(dll* x, long flags, symbol* key, void* listener) {
  if (!x || !key) return;
  auto change = [=] {
    x->flags = int32_t(flags);
    if (!x->listeners) x->listeners = hashtab_new(3);
    if (x->listeners) hashtab_storeflags(x->listeners, key, listener, HASHTAB_NOFREE);
  };
  if (x->from)
    edit(x->from, change);
  else
    change();
}

void dll_removeentry(dll* x, long flags, symbol* key) {
  if (!x) return;
  auto change = [=] {
    x->flags &= ~int32_t(flags);
    if (x->listeners && key) hashtab_chuckkey(x->listeners, key);
  };
  if (x->from)
    edit(x->from, change);
  else
    change();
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
  edit(x, [x] {
    while (dll* c = x->connections) connection_drop(x, c);
  });
  // Substitutions that send through this outlet stop using it.
  zub::substitution_forget(x);
  // An inlet that forwards into this outlet forgets it.
  if (inlet* pass = zub::outlet_passthrough(x); pass && zub::is_inlet(pass) && pass->target == x)
    pass->target = nullptr;
  if (outlet_side* side = x->side) {
    x->side = nullptr;
    delete side->keyindex;
    delete side;
  }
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
  if (owner && object_obex_lookup(owner, outlet_syms().patcher, &patcher) == 0 &&
      object_obex_lookup(owner, outlet_syms().box, &box) == 0 && patcher && box)
    object_method(patcher, outlet_syms().freelines, box, 0L, x);
  object_free(x);
}

// ---- connections ----

long outlet_add(outlet* x, void* receiver) {
  if (!x) return 1;
  if (!zub::is_outlet(x)) {
    bug("chainapply");
    return 1;
  }
  // A new connection at the head leaves the key index right for the others: the keyed placement
  // that usually follows takes it from there.
  return edit_keeping_index(x, [x, receiver]() -> long {
    const ReceiverRead rr = read_receiver(receiver);
    if (!receiver_accepted(x, receiver, rr, true)) return 1;
    dll* c = dll_new(x->connections);
    if (!c) return 1;
    if (outlet_keyindex* ix = keyindex_of(x); ix && !ix->pending)
      ix->pending = c;
    else
      drop_keyindex(x);
    x->connections = c;
    c->target = receiver;
    c->from = x;
    c->to_inlet = zub::is_inlet_class(rr.cls) ? 1 : 0;
    c->cls = rr.cls;
    bind_connection(c, x, receiver);
    if (tracked(c)) incoming_add(c);
    if (c->to_inlet) zub::inlet_add_connection(static_cast<inlet*>(receiver), x, c);
    return 0;
  });
}

void outlet_rm(outlet* x, void* receiver) {
  if (!x) return;
  if (!zub::is_outlet(x)) {
    bug("chainapply");
    return;
  }
  edit(x, [x, receiver] {
    dll* c = find_connection(x, receiver);
    if (!c) {
      bug("outlet_rm: wasn't in table");
      return;
    }
    connection_drop(x, c);
  });
}

long outlet_canadd(outlet* x, void* receiver) {
  if (!x || !zub::is_outlet(x)) return 0;
  return receiver_accepted(x, receiver, read_receiver(receiver), false) ? 1 : 0;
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
  ConnectRegion region(x->owner);  // the connection found stays in the list while it changes
  if (dll* c = find_connection(x, receiver)) dll_addentry(c, flags, key, listener);
}

void outlet_removemonitor(outlet* x, void* receiver, symbol* key, long flags) {
  if (!x) return;
  ConnectRegion region(x->owner);
  if (dll* c = find_connection(x, receiver)) dll_removeentry(c, flags, key);
}

void outlet_notify(outlet* x) {
  if (x) notify_userconnect(x, 0);
}
