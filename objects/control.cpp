/*
 * Implements three boxes that steer, redirect or store messages. gate has no handler for its right
 * inlet: choosing an outlet retargets that inlet, and later messages pass straight through. grab
 * funnels every message except "set" into one function, which picks the receiver at that moment
 * and names its own first outlet as the place for replies. int keeps one 32-bit value that most of
 * its methods store to or send. Each class pointer is set by its initclass function, which must
 * run before an object of that class is made.
 */
#include "objects/control.h"

#include <algorithm>
#include <cstdio>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/sched/namedhub.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/scheduler.h"
#include "kernel/system/sysmem.h"
#include "objects/common.h"

namespace {

using namespace zub::objects;

// ---- gate ----

constexpr int32_t kGateMax = 100;

struct gate {
  object ob;
  // The array is the gate's own allocation, released in gate_free; it has n elements.
  outlet** outs;  // element 0 is the leftmost outlet
  inlet* right;   // no owner method: its target is the open outlet, or none
  int32_t n;
  int32_t state;  // the open outlet's number from 1, or 0 when closed
};

zubclass* g_gate_class = nullptr;

// Zero closes the gate; any other number is brought into 1 to n. With three outlets, 7 opens
// outlet 3 and -2 opens outlet 1. The inlet's target and the state change together, since
// gate_bang and the help text report the state alone.
void* gate_int(gate* x, long v) {
  if (v == 0) {
    inlet_to(x->right, nullptr);
    x->state = 0;
    return nullptr;
  }
  long k = std::min<long>(v, x->n);
  if (k < 1) k = 1;
  inlet_to(x->right, x->outs[k - 1]);
  x->state = int32_t(k);
  return nullptr;
}

void* gate_bang(gate* x) {
  outlet_int(x->outs[0], x->state);
  return nullptr;
}

void gate_assist(gate* x, void*, long m, long a, char* s) {
  if (m == ASSIST_OUTLET) {
    // Outlet indexes count from 0 and the state from 1, so index 0 is open when the state is 1. A
    // closed gate has state 0, which matches no outlet.
    std::snprintf(s, kAssistChars, "Gate Output %ld (Currently %s)", a + 1,
                  a + 1 == x->state ? "Open" : "Closed");
  } else {
    const char* text = a == 0   ? " 0 Closes gate, Non-zero Opens Gate Outlet"
                       : a == 1 ? " Incoming Gated Messages"
                                : "";
    std::snprintf(s, kAssistChars, "%s", text);
  }
}

// The left inlet only chooses; the right one passes messages on at once.
void gate_inletinfo(gate*, void*, long index, char* cold) {
  if (cold) *cold = index == 0 ? 1 : 0;
}

void gate_free(gate* x) {
  if (x->outs) sysmem_freeptr(x->outs);
  x->outs = nullptr;
}

void* gate_new(long n, long initial) {
  auto* x = static_cast<gate*>(object_alloc(g_gate_class));
  if (!x) return nullptr;
  x->n = int32_t(std::clamp<long>(n, 1, kGateMax));
  x->outs = static_cast<outlet**>(sysmem_newptrclear(sizeof(outlet*) * size_t(x->n)));
  if (!x->outs) {
    // The array pointer is null here, which gate_free accepts.
    object_free(x);
    return nullptr;
  }
  // Made from right to left, because each new outlet goes to the left of the earlier ones; this
  // leaves outs[0] leftmost.
  for (int32_t k = x->n - 1; k >= 0; --k) x->outs[k] = c_outlet_new(x, nullptr);
  x->state = 0;
  // The right inlet must exist before gate_int below, which sets its target.
  x->right = inlet_append(x, nullptr, nullptr, nullptr);
  // A negative start value leaves the gate closed, whereas a negative number sent later opens
  // outlet 1. A start value above the outlet count opens the last outlet.
  gate_int(x, initial < 0 ? 0 : std::min<long>(initial, x->n));
  return x;
}

// ---- grab ----

struct grab {
  object ob;  // its outlet list begins with the first result outlet
  symbol* name;
  // When this outlet exists it takes precedence over any name.
  outlet* grab_out;  // rightmost, to the object addressed; null when a name is given
  int32_t count;
  zubscheduler* scheduler;
};

zubclass* g_grab_class = nullptr;

// Sends to whatever is connected to the grab outlet or, without that outlet, to the object bound
// to the name. The binding is read for each message, so an object bound after the grab was made is
// still found. With no name or no live object, the message is dropped without a report.
void grab_address(grab* x, symbol* s, long argc, atom* argv) {
  outlet* first = x->ob.outlets;
  if (x->grab_out) {
    outlet_substmess(x->grab_out, first, s, argc, argv);
    return;
  }
  if (!x->name) return;
  void* bound = x->name->thing;
  // A symbol can bind any pointer: only a live object is addressed.
  if (!bound || !zub::object_valid(bound)) return;
  if (zub::is_through(bound)) {
    auto* hub = static_cast<through*>(bound);
    // A hub is not messaged itself: the message fans out from the outlets of its peer for this
    // grab's scheduler, or from the hub's own outlets when there is no such peer.
    through* peer = through_findpeer(hub, x->scheduler);
    outlet_fanmess((peer ? peer : hub)->ob.outlets, first, s, argc, argv);
    return;
  }
  substmess(bound, nullptr, first, s, argc, argv);
}

// Every message is addressed as it came.
using GrabMessage = AsMessage<grab, &grab_address>;

// Nothing is looked up here; a name bound to no object yet is accepted.
void* grab_set(grab* x, symbol* s) {
  x->name = s;
  return nullptr;
}

void grab_assist(grab* x, void*, long m, long a, char* s) {
  if (m == ASSIST_OUTLET) {
    // Indexes 0 to count - 1 are the result outlets; the grab outlet, when present, has index
    // count.
    std::snprintf(s, kAssistChars, "%s",
                  a < x->count ? "Result of Remote Message"
                               : "Connect to Object That Will Receive Message");
  } else {
    std::snprintf(s, kAssistChars, "Message to Send to Object");
  }
}

void* grab_new(long count, symbol* name) {
  auto* x = static_cast<grab*>(object_alloc(g_grab_class));
  if (!x) return nullptr;
  if (count > kMaxCountedOutlets) {
    object_error(x, "bad outlet count argument");
    count = kMaxCountedOutlets;
  }
  x->count = count < 1 ? 1 : int32_t(count);
  if (!name || name == syms().empty) {
    x->grab_out = c_outlet_new(x, nullptr);
    x->name = nullptr;
  } else {
    x->name = name;
    x->grab_out = nullptr;
  }
  // Each new outlet goes left of the others: the grab outlet ends up rightmost.
  for (int32_t i = 0; i < x->count; ++i) c_outlet_new(x, nullptr);
  // Kept for grab_address, which uses it to pick the peer of a hub.
  x->scheduler = scheduler_fromobject(x);
  return x;
}

// ---- int ----

struct integer {
  object ob;
  int32_t value;
};

zubclass* g_integer_class = nullptr;

void* integer_bang(integer* x) {
  outlet_int(x->ob.outlets, x->value);
  return nullptr;
}

void* integer_int(integer* x, long n) {
  x->value = int32_t(n);
  return integer_bang(x);
}

// The value is narrowed to single precision before it is truncated, so 1.99999999 becomes 2.0 and
// gives 2, while 1.9 gives 1. Values outside 32 bits stop at the nearest end.
void* integer_float(integer* x, double f) {
  return integer_int(x, saturate(double(float(f))));
}

// Serves both the right inlet and the "set" message.
void* integer_in1(integer* x, long n) {
  x->value = int32_t(n);
  return nullptr;
}

// Sends the value as an "int" straight to a named object, bypassing the outlet. "send foo 7"
// stores 7 and sends it to foo; "send foo" sends the value already held.
void* integer_send(integer* x, symbol*, long argc, atom* argv) {
  if (argc < 1 || !argv || argv[0].type != ATYPE_SYMBOL) {
    object_error(x, "missing or incorrect arguments to send");
    return nullptr;
  }
  void* bound = to_sym(argv[0])->thing;
  // This return comes before the store, so a name without a live receiver leaves the value as it
  // was.
  if (!bound || !zub::object_valid(bound)) return nullptr;
  // A second atom that is not a long is ignored, and the held value is sent.
  if (argc > 1 && argv[1].type == ATYPE_LONG) x->value = argv[1].value.w_long;
  atom a = zub::long_atom(x->value);
  typedmess(bound, syms().int_, 1, &a);
  return nullptr;
}

void integer_assist(integer*, void*, long m, long a, char* s) {
  const char* text = m == ASSIST_OUTLET ? " Value"
                     : a == 0           ? " bang Outputs Value, int Sets and Outputs Value"
                                        : " Set Value Without Output";
  std::snprintf(s, kAssistChars, "%s", text);
}

void* integer_new(long value) {
  auto* x = static_cast<integer*>(object_alloc(g_integer_class));
  if (!x) return nullptr;
  c_outlet_new(x, syms().int_);
  // An int arriving in the right inlet comes in as "in1", which stores without sending.
  inlet_append(x, x, syms().int_, ps_in1);
  x->value = int32_t(value);
  return x;
}

}  // namespace

void gate_initclass() {
  // A repeated call does nothing. If class_new fails, the pointer stays null and a later call
  // tries again.
  if (g_gate_class) return;
  zubclass* c = class_new("gate", zub::to_method(&gate_new), zub::to_method(&gate_free),
                          long(sizeof(gate)), nullptr, ATYPE_OPT_LONG, ATYPE_OPT_LONG, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&gate_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&stdfloat), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&gate_bang), "bang", 0);
  zub::add_direct<&gate_assist>(c, "assist");
  zub::add_direct<&gate_inletinfo>(c, "inletinfo");
  class_register(syms().box, c);
  g_gate_class = c;
}

void grab_initclass() {
  if (g_grab_class) return;
  zubclass* c = class_new("grab", zub::to_method(&grab_new), nullptr, long(sizeof(grab)), nullptr,
                          ATYPE_OPT_LONG, ATYPE_OPT_SYMBOL, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&GrabMessage::bang), "bang", 0);
  class_addmethod(c, zub::to_method(&GrabMessage::int_), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&GrabMessage::float_), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&grab_set), "set", ATYPE_SYMBOL, 0);
  // "list" and the catch-all share one handler, which keeps the selector, so grab_address can pass
  // it on unchanged.
  class_addmethod(c, zub::to_method(&GrabMessage::gimme), "list", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&GrabMessage::gimme), "anything", ATYPE_GIMME, 0);
  zub::add_direct<&grab_assist>(c, "assist");
  class_register(syms().box, c);
  g_grab_class = c;
}

void integer_initclass() {
  if (g_integer_class) return;
  zubclass* c = class_new("int", zub::to_method(&integer_new), nullptr, long(sizeof(integer)),
                          nullptr, ATYPE_OPT_LONG, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&integer_bang), "bang", 0);
  class_addmethod(c, zub::to_method(&integer_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&integer_float), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&integer_in1), "in1", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&integer_send), "send", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&integer_in1), "set", ATYPE_LONG, 0);
  zub::add_direct<&integer_assist>(c, "assist");
  zub::add_direct<&inletinfo_cold_right>(c, "inletinfo");
  class_register(syms().box, c);
  class_alias(c, gensym("i"));
  g_integer_class = c;
}
