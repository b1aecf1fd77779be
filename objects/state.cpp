/*
 * Holds three independent box classes: a collection of numbers, a selector that joins one of
 * several inlets to an outlet, and a box that bangs all its outlets. Each init function builds its
 * class, attaches the message methods and stores the class in a global; the matching new method
 * allocates from that global, so registration has to come first. The vector and the pointer arrays
 * hang off the objects and are released by the free methods. The bag changes its items on incoming
 * numbers and sends them on request, while the selector only changes where its inlets lead.
 */
#include "objects/state.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "objects/common.h"

namespace {

using namespace zub::objects;

// ---- bag ----

struct bag {
  object ob;
  int32_t mode;                  // 0 removes, anything else adds
  // Held by pointer because no C++ constructor runs on the struct: bag_new makes the vector and
  // bag_free deletes it.
  std::vector<int32_t>* items;   // oldest first: the newest item is the last element
  // Non-zero lets a number be held more than once; it is fixed at creation and read only when
  // adding.
  int16_t duplicates;
};

zubclass* g_bag_class = nullptr;

void* bag_int(bag* x, long value) {
  const auto n = int32_t(value);
  std::vector<int32_t>& items = *x->items;
  if (x->mode != 0) {
    // Without duplicates, a number already held stays in its old place: adding it again does not
    // make it the newest.
    if (!x->duplicates && std::find(items.begin(), items.end(), n) != items.end()) return nullptr;
    items.push_back(n);
  } else {
    // The first equal item counting from the newest.
    auto it = std::find(items.rbegin(), items.rend(), n);
    // The base of a reverse iterator lies one past its element, so the iterator is advanced first.
    // With items 5, 7, 5 and input 5, the last 5 goes and 5, 7 remain; a number not held changes
    // nothing.
    if (it != items.rend()) items.erase(std::next(it).base());
  }
  return nullptr;
}

// Decides what later numbers do; the items already held are not touched.
void* bag_in1(bag* x, long mode) {
  x->mode = int32_t(mode);
  return nullptr;
}

// Sends the items, newest first, each as "int" to the receiver (an outlet or a bound object). A
// copy is sent: what the items cause may change the bag.
void send_items(bag* x, void* to) {
  const std::vector<int32_t> items(x->items->rbegin(), x->items->rend());
  for (int32_t n : items) {
    if (to == x->ob.outlets) {
      outlet_int(x->ob.outlets, n);
    } else {
      atom a = zub::long_atom(n);
      typedmess(to, syms().int_, 1, &a);
    }
  }
}

void* bag_bang(bag* x) {
  send_items(x, x->ob.outlets);
  return nullptr;
}

// The oldest item is taken out before it is sent, so a message that comes back to the bag from its
// outlet already finds it gone. An empty bag sends nothing.
void* bag_cut(bag* x) {
  if (x->items->empty()) return nullptr;
  const int32_t oldest = x->items->front();
  x->items->erase(x->items->begin());
  outlet_int(x->ob.outlets, oldest);
  return nullptr;
}

void* bag_length(bag* x) {
  outlet_int(x->ob.outlets, long(x->items->size()));
  return nullptr;
}

void* bag_clear(bag* x) {
  x->items->clear();
  return nullptr;
}

// Sends to the object bound to the named symbol instead of the outlet. The name alone sends the
// items, a following "length" sends their number, and any other second argument sends nothing. A
// name with no valid object bound to it is passed over without an error.
void* bag_send(bag* x, symbol*, long argc, atom* argv) {
  if (argc < 1 || !argv || argv[0].type != ATYPE_SYMBOL) {
    object_error(x, "missing or incorrect arguments to send");
    return nullptr;
  }
  void* bound = to_sym(argv[0])->thing;
  if (!bound || !zub::object_valid(bound)) return nullptr;
  if (argc == 1) {
    send_items(x, bound);
  } else if (argv[1].type == ATYPE_SYMBOL && to_sym(argv[1]) == gensym("length")) {
    atom a = zub::long_atom(int32_t(x->items->size()));
    typedmess(bound, syms().int_, 1, &a);
  }
  return nullptr;
}

void bag_assist(bag*, void*, long m, long a, char* s) {
  std::snprintf(s, kAssistChars, "%s",
                m == ASSIST_OUTLET ? "Contents"
                : a == 0           ? "Number to Add or Remove, bang Outputs Contents"
                                   : "1 Adds, 0 Removes");
}

void bag_free(bag* x) {
  delete x->items;
  x->items = nullptr;
}

void* bag_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<bag*>(object_alloc(g_bag_class));
  if (!x) return nullptr;
  x->items = new std::vector<int32_t>;
  // Any symbol as the first argument allows duplicates, whatever it says; a number or no argument
  // leaves them off.
  x->duplicates = argc > 0 && argv && argv[0].type == ATYPE_SYMBOL ? 1 : 0;
  c_outlet_new(x, syms().int_);
  // An int at this inlet is delivered as "in1", so it reaches bag_in1 and not bag_int.
  inlet_append(x, x, syms().int_, ps_in1);
  return x;
}

// ---- switch ----

constexpr int32_t kSwitchMax = 100;

struct switch_obj {
  object ob;
  inlet** inputs;  // the data inlets; the open one leads to the outlet
  int32_t open;    // 0 (none) to count
  int32_t count;
  outlet* out;
};

zubclass* g_switch_class = nullptr;

// Needs k within 0 to count. The old inlet is cut off before the new one is joined, so at most one
// leads to the outlet; choosing the open inlet again cuts and rejoins it.
void switch_open(switch_obj* x, int32_t k) {
  if (x->open > 0) inlet_to(x->inputs[x->open - 1], nullptr);
  x->open = k;
  if (k > 0) inlet_to(x->inputs[k - 1], x->out);
}

// The sign is dropped and the size capped: with 3 inputs, -2 opens input 2, 9 opens input 3 and 0
// closes them all.
void* switch_int(switch_obj* x, long n) {
  const long magnitude = n < 0 ? -n : n;
  switch_open(x, int32_t(std::min<long>(magnitude, x->count)));
  return nullptr;
}

void* switch_bang(switch_obj* x) {
  outlet_int(x->out, x->open);
  return nullptr;
}

// The control inlet is marked cold, as choosing an input sends nothing by itself; the data inlets
// are not.
void switch_inletinfo(switch_obj*, void*, long index, char* cold) {
  if (cold) *cold = index == 0 ? 1 : 0;
}

// Inlet 0 is the control, so the data inlets count from 1 and their numbers compare directly with
// the open field.
void switch_assist(switch_obj* x, void*, long m, long a, char* s) {
  if (m == ASSIST_OUTLET)
    std::snprintf(s, kAssistChars, "Output if Open Input Receives Anything");
  else if (a == 0)
    std::snprintf(s, kAssistChars, "0 Turns switch Off, Non-zero Selects Input");
  else
    std::snprintf(s, kAssistChars, "Switch Input %d (Currently %s)", int(a),
                  a == x->open ? "Open" : "Closed");
}

void switch_free(switch_obj* x) {
  if (x->inputs) sysmem_freeptr(x->inputs);
  x->inputs = nullptr;
}

void* switch_new(long count, long open) {
  auto* x = static_cast<switch_obj*>(object_alloc(g_switch_class));
  if (!x) return nullptr;
  x->count = int32_t(std::clamp<long>(count, 2, kSwitchMax));
  x->inputs = static_cast<inlet**>(sysmem_newptrclear(sizeof(inlet*) * size_t(x->count)));
  if (!x->inputs) {
    // The array pointer is null here, which switch_free checks before releasing it.
    object_free(x);
    return nullptr;
  }
  x->out = c_outlet_new(x, nullptr);
  for (int32_t k = 0; k < x->count; ++k) x->inputs[k] = inlet_append(x, nullptr, nullptr, nullptr);
  // Comes last because it needs the outlet and the data inlets in place. A negative argument means
  // 0 here, unlike in switch_int, which drops the sign.
  switch_open(x, int32_t(std::clamp<long>(open, 0, x->count)));
  return x;
}

// ---- bangbang ----

constexpr int32_t kBangbangMax = 40;

struct bangbang {
  object ob;
  outlet** outs;  // the first entry is the rightmost outlet
  int32_t count;
};

zubclass* g_bangbang_class = nullptr;

// The array is in order of creation, rightmost outlet first, so counting up gives the right to
// left order.
void bangbang_fire(bangbang* x) {
  for (int32_t i = 0; i < x->count; ++i) outlet_bang(x->outs[i]);
}

void* bangbang_bang(bangbang* x) {
  bangbang_fire(x);
  return nullptr;
}

void* bangbang_int(bangbang* x, long) {
  bangbang_fire(x);
  return nullptr;
}

void* bangbang_float(bangbang* x, double) {
  bangbang_fire(x);
  return nullptr;
}

void* bangbang_anything(bangbang* x, symbol*, long, atom*) {
  bangbang_fire(x);
  return nullptr;
}

// Outlets are numbered from the left but fire from the right: of 3 outlets, number 2 has order 1
// and number 0 has order 3.
void bangbang_assist(bangbang* x, void*, long m, long a, char* s) {
  if (m == ASSIST_INLET)
    std::snprintf(s, kAssistChars, "Anything Causes bang Output");
  else
    std::snprintf(s, kAssistChars, "bang Output, Order %d", int(x->count - a));
}

void bangbang_free(bangbang* x) {
  if (x->outs) sysmem_freeptr(x->outs);
  x->outs = nullptr;
}

void* bangbang_new(long count) {
  auto* x = static_cast<bangbang*>(object_alloc(g_bangbang_class));
  if (!x) return nullptr;
  // Zero or a negative count gives two outlets, and 60 is cut to 40.
  x->count = count <= 0 ? 2 : int32_t(std::min<long>(count, kBangbangMax));
  x->outs = static_cast<outlet**>(sysmem_newptrclear(sizeof(outlet*) * size_t(x->count)));
  if (!x->outs) {
    object_free(x);
    return nullptr;
  }
  // Each new outlet goes left of the others: the first one made ends up rightmost.
  for (int32_t i = 0; i < x->count; ++i) x->outs[i] = c_outlet_new(x, syms().bang);
  return x;
}

}  // namespace

// A second call returns at once. The global is set at the end, so a class that could not be built
// is tried again on the next call.
void bag_initclass() {
  if (g_bag_class) return;
  zubclass* c = class_new("bag", zub::to_method(&bag_new), zub::to_method(&bag_free),
                          long(sizeof(bag)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&bag_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&bag_in1), "in1", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&stdfloat), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&bag_bang), "bang", 0);
  class_addmethod(c, zub::to_method(&bag_cut), "cut", 0);
  class_addmethod(c, zub::to_method(&bag_length), "length", 0);
  class_addmethod(c, zub::to_method(&bag_clear), "clear", 0);
  class_addmethod(c, zub::to_method(&bag_send), "send", ATYPE_GIMME, 0);
  zub::add_direct<&bag_assist>(c, "assist");
  zub::add_direct<&stdinletinfo>(c, "inletinfo");
  class_register(syms().box, c);
  g_bag_class = c;
}

void switch_initclass() {
  if (g_switch_class) return;
  zubclass* c = class_new("switch", zub::to_method(&switch_new), zub::to_method(&switch_free),
                          long(sizeof(switch_obj)), nullptr, ATYPE_OPT_LONG, ATYPE_OPT_LONG, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&switch_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&stdfloat), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&switch_bang), "bang", 0);
  zub::add_direct<&switch_inletinfo>(c, "inletinfo");
  zub::add_direct<&switch_assist>(c, "assist");
  class_register(syms().box, c);
  g_switch_class = c;
}

void bangbang_initclass() {
  if (g_bangbang_class) return;
  zubclass* c = class_new("bangbang", zub::to_method(&bangbang_new),
                          zub::to_method(&bangbang_free), long(sizeof(bangbang)), nullptr,
                          ATYPE_OPT_LONG, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&bangbang_bang), "bang", 0);
  class_addmethod(c, zub::to_method(&bangbang_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&bangbang_float), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&bangbang_anything), "list", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&bangbang_anything), "anything", ATYPE_GIMME, 0);
  zub::add_direct<&bangbang_assist>(c, "assist");
  class_register(syms().box, c);
  class_alias(c, gensym("b"));
  g_bangbang_class = c;
}
