// Outlets and message sending.
//
// An outlet is the sending end of patch cords. Each outlet keeps its connections (records of
// class "dll"), each naming one receiver: an object (its leftmost inlet) or an inlet record
// (inlet.h). Sending calls the receivers' methods directly on the sending thread, depth first,
// one connection after the other, newest connection first until the box layer re-sorts them.
//
// Every send runs one frame: a disabled check (only while some thread is unwinding an overflow
// or some patcher has its outlets disabled), the message debugger's hooks (only while tracing on
// the main thread), and a stack guard. When a chain of sends runs the thread's stack down to its
// limit, the send is dropped, every running send of the thread stops after its current receiver,
// and the outermost send disables the outlets of the top patcher concerned and shows "stack
// overflow -- outlets are disabled until this message is cleared" on it; its sends answer 0 until
// the user clears the message. While nothing of that is going on, sends take a quick path that
// keeps the frame's safety without its rare work; `zub::outlet_force_full_frame` makes every
// send take the full frame (the tests run the outlet suites both ways).
//
// Typed outlets ("bang", "int", "float") call the receiver's method cached in the connection when
// it was made: no lookup per message. A typed outlet with one plain connection also keeps that
// receiver and method in the outlet itself (its route); when the connection leads into an inlet
// record that passes straight to its own proxy, the route names the proxy and the proxy's method,
// and the record publishes the routes into it again when its proxy or target changes. Untyped outlets find a bang, int, float
// or list method in fixed places of the receiver's class; any other selector is looked up by
// name once per connection, and the entry found is kept in the connection for the messages of
// the same selector that follow, as long as no class, attribute or method changed since
// (zub::lookup_epoch).
//
// A receiver is never called after it is freed: freeing an object cuts every cord that leads
// into it (each object's incoming connections are kept as they are made), as freeing an outlet
// cuts its own.
//
// Threads: any thread may send; a send takes no lock and allocates nothing. Every change of an
// outlet's connections, of their flags or of its type goes through one edit, inside the timer
// critical region of the owner's scheduler (the region inside which that scheduler runs its
// clocks), so a scheduler's own thread never sees a list change under its sends. The route is
// published as one unit (a version-stamped pair): a send on any thread reads a receiver and a
// method that belong together, or takes the full frame. Walking the connection list itself is
// safe only on the owner's scheduler thread or on the thread that edits; a send from another
// thread while cords are edited is the caller's race. A connection removed while a send of the
// same thread is walking the list (a receiver that disconnects a cord, or frees the sender) is
// stepped over safely.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct hashtab;

// A connection record (class "dll", short header: it keeps its listeners by key in a table of
// its own). In an outlet's list `target` is the receiver and `fn` its cached method. A connection
// into an inlet record is also the inlet's entry for that outlet: the inlet's list of connected
// outlets (inlet.h) links the records themselves through `in_next`, so a cord costs one record.
struct dll {
  struct messlist* messlist;  // short header: message list and magic only
  uintptr_t magic;
  // What a send reads comes first, so that it lies on as few cache lines as the record's place
  // allows.
  dll* next;      // next connection of the same outlet (served after this one)
  int32_t flags;  // DLL_FLAG_*
  // Private to the outlet layer. The small fields share the flags' word: one connection record
  // per cord, kept as small as its size class allows.
  uint8_t call;      // how `fn` is called (zub::CallMode)
  uint8_t to_inlet;  // the receiver is an inlet record
  // An entry an inlet keeps for a connection named to it (inlet_notify) that is in no outlet's
  // list: `from` is the outlet, `target` the connection.
  uint8_t in_entry;
  void* target;  // the receiver: an object or an inlet record (in_entry: the connection named)
  union {
    method fn;  // typed outlets: the receiver's method for the outlet's type, or null
    // Untyped outlets (private to the outlet layer): the receiver's entry for `kept_sel`, found
    // by name once and kept while `kept_stamp` says it is good (outletsend.cpp).
    struct messlist* kept_entry;
  };
  // Untyped outlets: the selector of the kept entry, and the sequence word that publishes the
  // pair (odd while it is written) with the look-up epoch it was found in (its upper half).
  symbol* kept_sel;
  uint64_t kept_stamp;
  dll* prev;           // previous connection
  hashtab* listeners;  // the listeners by key, made when the first is stored
  zubclass* cls;       // the receiver's class (untyped sends find its methods there), or null
  outlet* from;        // the outlet whose list holds the connection
  // The receiver's other incoming connections, newest first: kept by receiver object in the
  // outlet layer, or, for an inlet record, in its list of connected outlets.
  dll* in_next;
  dll* in_prev;
};

enum : int32_t {
  DLL_FLAG_MONITOR = 1,  // a listener is stored under "monitor"
  DLL_FLAG_BREAK = 2,    // the message debugger stops on this connection
};

// What few outlets use, kept apart from the outlet (private to the outlet layer): made the first
// time one of its fields is set, freed with the outlet.
struct outlet_side {
  // While output substitution stands in for the outlet: the outlet whose type and connections its
  // sends use. The outlet's own list stays its own.
  outlet* via;
  struct inlet* passthrough;  // the inlet record that forwards into the outlet, or null
  // The keys of a long connection list kept in order (see zub::outlet_place_keyed), or null.
  struct outlet_keyindex* keyindex;
};

// An outlet (class "outlet", short header). The record fills a 128-byte slot of the object
// allocator, 16 bytes in: what a send reads (the type, the route and the connections) fills the
// slot's second cache line, the colder fields lie between the header and it.
struct outlet {
  struct messlist* messlist;  // short header: message list and magic only
  uintptr_t magic;
  object* owner;       // the object that owns the outlet, or null
  outlet* next;        // next outlet of the same owner
  outlet_side* side;   // what few outlets use (see outlet_side), or null
  int16_t xpos;        // offset from the left edge of the box, kept by the box layer
  symbol* type;  // null: untyped; else "bang", "int", "float", "list" or another selector
  // The route, private to the outlet layer: an outlet whose one connection is plain keeps its
  // receiver here, with the cached method for a typed outlet, or for an untyped one the
  // receiver's class and the entry its connection keeps for the selector sent last, so that a
  // send reads no connection record; null otherwise. Published as one unit: the version is odd
  // while the route is being written (by an edit, or by a send that keeps a new entry).
  uint32_t route_version;
  uint32_t route_epoch;  // untyped: the look-up epoch the kept entry was found in (lower half)
  void* route_target;
  union {
    method route_fn;  // typed: the receiver's method for the type
    // Untyped: the kept entry's method when it is a gimme method, called straight; else null.
    method route_gimme;
  };
  zubclass* route_cls;
  symbol* route_sel;             // untyped: the selector of the kept entry, or null
  struct messlist* route_entry;  // untyped: the receiver's entry for route_sel
  dll* connections;              // first connection, or null
};

// Creation and lists. A null owner makes a free-standing outlet.
ZUB_API outlet* c_outlet_new(void* owner, symbol* type);
ZUB_API outlet* outlet_append(void* owner, void* ignored, symbol* type);
ZUB_API outlet* outlet_insert_after(void* owner, void* ignored, symbol* type, outlet* previous);
ZUB_API long outlet_count(void* x);
ZUB_API outlet* outlet_nth(void* x, long n);
// The class free function: disconnects every connection, unlinks the outlet from its owner.
void outlet_free(outlet* x);
// Asks the patcher to delete the cords on the outlet, then frees it.
ZUB_API void outlet_delete(outlet* x);

// Connections. outlet_add answers 0 when connected, 1 when refused.
ZUB_API long outlet_add(outlet* x, void* receiver);
ZUB_API void outlet_rm(outlet* x, void* receiver);
ZUB_API long outlet_canadd(outlet* x, void* receiver);
ZUB_API long outlet_connected(outlet* x, void* obj);
ZUB_API void* outlet_get(outlet* x);
ZUB_API long outlet_hasmultipleconnections(outlet* x);
ZUB_API long outlet_getorder(outlet* x, void* receiver);
ZUB_API void outlet_addmonitor(outlet* x, void* listener, void* receiver, symbol* key, long flags);
ZUB_API void outlet_removemonitor(outlet* x, void* receiver, symbol* key, long flags);
ZUB_API void outlet_notify(outlet* x);

// Sending. Each answers 1 when the message was handed to the connections, 0 when nothing was
// sent (a null outlet, outlets disabled, the stack guard, the message debugger).
ZUB_API void* outlet_bang(outlet* x);
ZUB_API void* outlet_int(outlet* x, long n);
ZUB_API void* outlet_float(outlet* x, double f);
ZUB_API void* outlet_list(outlet* x, symbol* s, int16_t argc, atom* argv);
ZUB_API void* outlet_anything(outlet* x, symbol* s, long argc, atom* argv);
ZUB_API void* outlet_anything_exact(outlet* x, symbol* s, long argc, atom* argv);
// For every connection into an inlet record whose owner's class is `classname`: the direct
// message `s` with a and b to that owner. Outside the send frame.
ZUB_API void* outlet_msg(outlet* x, symbol* classname, symbol* s, void* a, void* b);

// Output substitution: the receiver's outlets, in step with the substitutes from `first` on (up
// to `stop`), send through the substitutes' connections while the receiver handles the message.
ZUB_API void* substmess(void* receiver, outlet* stop, outlet* first, symbol* s, long argc,
                        atom* argv);
ZUB_API void* outlet_substmess(outlet* x, outlet* first, symbol* s, long argc, atom* argv);
ZUB_API void* outlet_fanmess(outlet* x, outlet* first, symbol* s, long argc, atom* argv);

// Standard methods: a list spread over the object's inlets; a float truncated into "int".
ZUB_API void* stdlist(void* x, symbol* s, long argc, atom* argv);
ZUB_API void* stdfloat(void* x, double f);

// Top patchers and the overflow recovery.
ZUB_API object* object_top_patcher(void* x);
ZUB_API object* object_top_patcher_with_fallback(void* x);
ZUB_API void object_patcher_disableoutlets(void* x);

// Ends the calling thread's send record; the next send makes it again.
void outlet_thread_destroy();

// Connection records and their listeners.
dll* dll_new(dll* next);
void dll_addentry(dll* x, long flags, symbol* key, void* listener);
void dll_removeentry(dll* x, long flags, symbol* key);
void dll_notify(dll* x, symbol* key, symbol* s, long argc, atom* argv);
// Start-up steps: make and register the "dll", "inlet" and "outlet" classes.
void dll_initclass();
void inlet_outlet_initclass();

namespace zub {

// The "outlet" and "dll" classes (made and registered on first use).
zubclass* outlet_class();
zubclass* dll_class();
// Whether the pointer is a live outlet.
bool is_outlet(const void* x);

// The process-wide overflow counter: raised while a thread unwinds an overflow and while a top
// patcher has its outlets disabled.
int32_t outlet_insideoverflow();
// Every send takes the full frame while on (for tests of the frame; off by default).
void outlet_force_full_frame(bool on);
bool outlet_full_frame_forced();
// The filter asked before the table of cords that lead into objects (kept by the outlet layer):
// how many receivers the table holds, and one bit per receiver (by a hash of its address) that
// may have cords in it. A bit is set under the table's lock before its cord is filed and the
// bits are cleared together once the table has emptied, so a set bit may only say "look" in
// vain. Read in line by the free sequence of every object, most of which were never receivers.
// A million bits (128 KB) leave nine in ten bits clear with the 100,000 receivers of a large
// patcher, whose load frees millions of document objects that must not each search the table.
namespace incoming_filter {
constexpr unsigned kBits = 20;
constexpr size_t kWords = (size_t(1) << kBits) / 64;
extern std::atomic<size_t> filed;
extern std::atomic<uint64_t> marks[kWords];

inline size_t bit_of(const void* r) {
  return size_t((uint64_t(reinterpret_cast<uintptr_t>(r)) * 0x9E3779B97F4A7C15ull) >>
                (64 - kBits));
}
inline bool may_be_receiver(const void* r) {
  const size_t b = bit_of(r);
  return (marks[b / 64].load(std::memory_order_relaxed) >> (b % 64)) & 1;
}
}  // namespace incoming_filter

// Cuts the cords filed in the table that lead into the object.
void outlet_cut_filed_incoming(void* receiver);
// Cuts every cord that leads into the object (not those into its inlet records, which cut their
// own): the free sequence of every object calls it, and finds no cord for almost every object.
inline void outlet_cut_incoming(void* receiver) {
  if (receiver && incoming_filter::filed.load(std::memory_order_relaxed) != 0 &&
      incoming_filter::may_be_receiver(receiver))
    outlet_cut_filed_incoming(receiver);
}
// The object a connection leads to: an inlet or outlet record stands for its owner.
void* receiver_object(void* r);
// Publishes the outlet's route again, as an edit of the outlet: what one of its connections leads
// to changed (an inlet record's target or its proxy).
void outlet_route_changed(outlet* x);
// Output substitution sends the outlet's messages through `via` (null: its own connections
// again), as an edit of the outlet.
void outlet_set_via(outlet* x, outlet* via);
// The outlet that output substitution sends the outlet's messages through, or null. Any thread.
inline outlet* outlet_via(const outlet* x) {
  const outlet_side* s = __atomic_load_n(&x->side, __ATOMIC_ACQUIRE);
  return s ? s->via : nullptr;
}
// The inlet record that forwards into the outlet (inlet_chain), or null.
inline struct inlet* outlet_passthrough(const outlet* x) {
  const outlet_side* s = __atomic_load_n(&x->side, __ATOMIC_ACQUIRE);
  return s ? s->passthrough : nullptr;
}
// Names the inlet record that forwards into the outlet (null: none).
void outlet_set_passthrough(outlet* x, struct inlet* in);
// Puts the outlet's connections in the given order (each of its connections exactly once, as the
// box layer sorts them by the places of their receivers). False, with nothing changed, when the
// list given is not a reordering of the outlet's.
bool outlet_reorder(outlet* x, dll* const* order, size_t count);
// Moves one of the outlet's connections so that it is served just before `before` (null: last).
// False, with nothing changed, when either is not the outlet's or they are the same.
bool outlet_move_before(outlet* x, dll* c, dll* before);

// A connection's place in a keyed order: larger keys are served first, by `major`, then by
// `minor`.
struct OutletKey {
  double major;
  double minor;
};
// The key of one of the outlet's connections; false when it has none (NaN is never a key).
using OutletKeyOf = bool (*)(dll* c, void* context, OutletKey* key);
// Moves `c`, the connection just added (at the head), to where a keyed order puts it: before the
// first other connection whose key is not larger. The others must already be in descending key
// order. The outlet keeps their keys, taken with `key_of` once, in a balanced index, so that a
// long list is not walked for each new connection; any other edit of the outlet drops the
// index. False, with nothing moved, when the outlet has fewer than `kOutletKeyIndexMin` other
// connections, when `key_of` refuses one, or when the others are not in descending key order:
// the caller then places the connection its own way.
inline constexpr size_t kOutletKeyIndexMin = 16;
bool outlet_place_keyed(outlet* x, dll* c, OutletKey key, OutletKeyOf key_of, void* context);

// Reads the outlet's route as one unit: false, with nothing read, while it is being written or
// when it changed while it was read. Any thread.
inline bool outlet_read_route(const outlet* x, void** target, method* fn, zubclass** cls) {
  const uint32_t version = __atomic_load_n(&x->route_version, __ATOMIC_ACQUIRE);
  void* t = __atomic_load_n(&x->route_target, __ATOMIC_RELAXED);
  method f = __atomic_load_n(&x->route_fn, __ATOMIC_RELAXED);
  zubclass* c = __atomic_load_n(&x->route_cls, __ATOMIC_RELAXED);
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
  if (((version & 1) | (__atomic_load_n(&x->route_version, __ATOMIC_RELAXED) ^ version)) != 0)
    return false;
  *target = t;
  *fn = f;
  *cls = c;
  return true;
}
// The receiver and one other part of the route (`route_fn` for a typed outlet, `route_cls` for
// an untyped one), read as one unit as above: what a send reads.
template <typename T>
[[gnu::always_inline]] inline bool outlet_read_route_part(const outlet* x, T outlet::*part,
                                                          void** target, T* value) {
  const uint32_t version = __atomic_load_n(&x->route_version, __ATOMIC_ACQUIRE);
  void* t = __atomic_load_n(&x->route_target, __ATOMIC_RELAXED);
  T v = __atomic_load_n(&(x->*part), __ATOMIC_RELAXED);
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
  if (((version & 1) | (__atomic_load_n(&x->route_version, __ATOMIC_RELAXED) ^ version)) != 0)
    return false;
  *target = t;
  *value = v;
  return true;
}
// The owner of the outlet at which the most recent overflow was detected.
object* outlet_overflow_owner();
// The outlets-disabled flags of top patchers as the outlet layer keeps them while the patcher
// layer keeps none (the defaults of the patcher hooks).
bool outlet_layer_outletsdisabled(object* patcher);
void outlet_layer_set_outletsdisabled(object* patcher, bool on);

// How a cached method is called.
enum CallMode : uint8_t {
  CALL_NONE = 0,         // nothing answers: the message is dropped
  CALL_DIRECT,           // the method takes exactly the message's values
  CALL_TYPED,            // through typed dispatch of the selector (other signatures, fallbacks)
  CALL_MISSING,          // the selector was not understood: reported at every call
  CALL_DIRECT_AS_FLOAT,  // an int delivered to a "float" method of exact shape
  CALL_TYPED_AS_FLOAT,   // ... or through typed dispatch of "float"
  CALL_DIRECT_AS_INT,    // a float truncated into an "int" method of exact shape
  CALL_TYPED_AS_INT,     // ... or through typed dispatch of "int"
};

// The parameters a message passes after the object.
enum class MsgShape : uint8_t { Bang, Int, Float, FixFix, Gimme };

// The entry that answers the selector on the object (its own or its class's), or null; no
// fallbacks. Null for an invalid object.
messlist* entry_for(void* x, symbol* s);
// Whether the entry's signature is exactly the message's parameters.
bool entry_has_shape(const messlist* m, MsgShape shape);
// A method of the object for the selector and how to call it: CALL_DIRECT when its signature is
// exactly the shape's, CALL_TYPED when it has another one, CALL_NONE without method.
struct Binding {
  method fn = nullptr;
  uint8_t call = CALL_NONE;
};
Binding bind_method(void* x, symbol* s, MsgShape shape);

// Delivery by selector with the console report of a missing method ("doesn't understand",
// "bad receiver", "bad message").
void send_bang_to(void* x);
void send_int_to(void* x, long n);
void send_float_to(void* x, double f);
void send_fixfix_to(void* x, long a, long b);
void report_nomess(void* x, symbol* s);

// A float as an integer: truncated toward zero, clipped to 32 bits, NaN as 0.
long float_to_int(double f);

}  // namespace zub
