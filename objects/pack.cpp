/*
 * Joins values from several inlets into one message, and splits a list over several outlets. In
 * pack, a value handler asks inlet_of for its slot, stores the value in the slot's own type and
 * calls pack_output only for slot 0. In unpack, the handlers go through element_take, which
 * remembers the atom and sends it according to the element's kind, the leftmost element last. Slot
 * types and element kinds are settled by the creation arguments.
 */
#include "objects/pack.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "objects/common.h"

namespace {

using namespace zub::objects;

// ---- pack ----

struct pack {
  object ob;
  int16_t count;
  atom* slots;       // each slot keeps the type its argument gave it: long, float or symbol
  // Entry k - 1 holds the proxy for inlet k, so three slots use entries 0 and 1, and the last
  // entry stays null.
  void** proxies;    // value inlet k (from 1) writes slot k
  int32_t inletnum;  // set by the value inlets while a message passes
};

zubclass* g_pack_class = nullptr;

// Stores a value into a slot, converted to the slot's type.
void slot_store(atom& slot, const atom& a) {
  // The slot's type picks the conversion and the incoming type is not taken over, so a long slot
  // stays long whatever arrives. A slot that is neither long nor float becomes a symbol slot.
  switch (slot.type) {
    case ATYPE_LONG:
      slot.value.w_long = to_long(a);
      break;
    case ATYPE_FLOAT:
      slot.value.w_float = float(to_float(a));
      break;
    default:
      slot.type = ATYPE_SYMBOL;
      slot.value.w_sym = to_sym(a);
      break;
  }
}

// A symbol slot cannot hold a number: it is set to ps_, not to the number's text. The long case
// goes through saturate because a plain cast of a double outside the integer's range is undefined
// in C++.
void slot_store_float(atom& slot, double f) {
  switch (slot.type) {
    case ATYPE_LONG:
      slot.value.w_long = saturate(f);
      break;
    case ATYPE_FLOAT:
      slot.value.w_float = float(f);
      break;
    default:
      slot.type = ATYPE_SYMBOL;
      slot.value.w_sym = ps_;
      break;
  }
}

// The long case keeps the low 32 bits and does not clamp: where long has 64 bits, 4294967297 is
// stored as 1.
void slot_store_long(atom& slot, long n) {
  switch (slot.type) {
    case ATYPE_LONG:
      slot.value.w_long = int32_t(n);
      break;
    case ATYPE_FLOAT:
      slot.value.w_float = float(n);
      break;
    default:
      slot.type = ATYPE_SYMBOL;
      slot.value.w_sym = ps_;
      break;
  }
}

// A number outside the slots counts as the left inlet, so the result can index slots directly.
// With three slots, 2 gives 2 and 3 gives 0.
int32_t inlet_of(pack* x) {
  return x->inletnum >= 0 && x->inletnum < x->count ? x->inletnum : 0;
}

// A symbol in slot 0 becomes the message name and the rest its arguments: slots foo 1 2 leave as
// the message foo with 1 2, while 5 1 2 leaves as a list of three.
[[gnu::always_inline]] inline void* pack_output(pack* x) {
  outlet* o = x->ob.outlets;
  if (x->slots[0].type == ATYPE_SYMBOL)
    return outlet_anything(o, to_sym(x->slots[0]), x->count - 1, x->slots + 1);
  return outlet_list(o, ps_list, x->count, x->slots);
}

// The value is stored before the output, so the list sent from the left inlet already contains it.
void* pack_int(pack* x, long n) {
  const int32_t k = inlet_of(x);
  slot_store_long(x->slots[k], n);
  return k == 0 ? pack_output(x) : nullptr;
}

void* pack_float(pack* x, double f) {
  const int32_t k = inlet_of(x);
  slot_store_float(x->slots[k], f);
  return k == 0 ? pack_output(x) : nullptr;
}

void* pack_symbol(pack* x, symbol* s) {
  const int32_t k = inlet_of(x);
  slot_store(x->slots[k], zub::sym_atom(s ? s : ps_));
  return k == 0 ? pack_output(x) : nullptr;
}

// Fills slots from `from` rightward and drops what does not fit: with four slots and from 2, a
// list of three fills slots 2 and 3 and loses its last atom. A negative count or null argv fills
// nothing.
void pack_fill(pack* x, int32_t from, long argc, const atom* argv) {
  if (argc < 0 || !argv) argc = 0;
  for (long i = 0; i < argc && from + i < x->count; ++i) slot_store(x->slots[from + i], argv[i]);
}

// A list at inlet k spreads over slot k and those to its right. An empty list at the left inlet
// changes no slot but still sends the stored values.
void* pack_list(pack* x, symbol*, long argc, atom* argv) {
  const int32_t k = inlet_of(x);
  pack_fill(x, k, argc, argv);
  return k == 0 ? pack_output(x) : nullptr;
}

// Fills the slots as a list does but sends nothing, even from the left inlet.
void* pack_set(pack* x, symbol*, long argc, atom* argv) {
  pack_fill(x, inlet_of(x), argc, argv);
  return nullptr;
}

// The message name counts as the first value: foo 1 2 at the left inlet sets slots 0 to 2. At the
// last inlet k + 1 equals count, so pack_fill stores no arguments.
void* pack_anything(pack* x, symbol* s, long argc, atom* argv) {
  const int32_t k = inlet_of(x);
  pack_fill(x, k + 1, argc, argv);
  slot_store(x->slots[k], zub::sym_atom(s));
  return k == 0 ? pack_output(x) : nullptr;
}

void* pack_bang(pack* x) {
  return inlet_of(x) == 0 ? pack_output(x) : nullptr;
}

void* pack_send(pack* x, symbol*, long argc, atom* argv) {
  // Arguments are checked before the inlet, so a wrong send is reported from a right inlet too,
  // although only the left one delivers.
  if (argc < 1 || !argv || argv[0].type != ATYPE_SYMBOL) {
    object_error(x, "missing or incorrect arguments to send");
    return nullptr;
  }
  if (inlet_of(x) != 0) return nullptr;
  void* bound = to_sym(argv[0])->thing;
  if (!bound || !zub::object_valid(bound)) return nullptr;
  // The same choice as in pack_output, but the message goes to the object bound to the given name
  // instead of the outlet.
  if (x->slots[0].type == ATYPE_SYMBOL)
    typedmess(bound, to_sym(x->slots[0]), x->count - 1, x->slots + 1);
  else
    typedmess(bound, syms().list, x->count, x->slots);
  return nullptr;
}

// Counts from 1: nth 1 sends slot 0, and nth 0 or a number above count is ignored.
void* pack_nth(pack* x, long n) {
  if (n < 1 || n > x->count) return nullptr;
  outlet_atom(x->ob.outlets, x->slots[n - 1]);
  return nullptr;
}

// A state message is assembled in this many atoms: the object, its class name, "list" and at
// most 117 slots.
constexpr long kPresetAtoms = 120;

void* pack_preset(pack* x) {
  void* buffer = syms().preset_buffer->thing;
  static symbol* const binbuf_name = gensym("binbuf");
  // The class name is compared because the buffer is cast to binbuf below, which would be wrong
  // for an object of another class.
  if (!buffer || !zub::object_valid(buffer) || object_classname(buffer) != binbuf_name)
    return nullptr;
  atom work[kPresetAtoms];
  work[0] = zub::obj_atom(x);
  work[1] = zub::sym_atom(object_classname(x));
  work[2] = zub::sym_atom(syms().list);
  // With 200 slots n is 117, and the three leading atoms bring the total to exactly 120, the size
  // of work. Further slots are left out of the state.
  const long n = std::min<long>(x->count, kPresetAtoms - 3);
  std::copy(x->slots, x->slots + n, work + 3);
  binbuf_insert(static_cast<binbuf*>(buffer), nullptr, n + 3, work);
  return nullptr;
}

const char* type_name(const atom& a) {
  switch (a.type) {
    case ATYPE_LONG: return "int";
    case ATYPE_FLOAT: return "float";
    case ATYPE_SYMBOL: return "symbol";
    default: return "???";
  }
}

void pack_assist(pack* x, void*, long m, long a, char* s) {
  if (m == ASSIST_OUTLET) {
    std::snprintf(s, kAssistChars, "Combined list from Inputs");
  } else if (a == 0) {
    std::snprintf(s, kAssistChars, "%s to be Element 1 In List, Causes Output",
                  type_name(x->slots[0]));
  } else if (a > 0 && a < x->count) {
    std::snprintf(s, kAssistChars, "%s to be Element %ld In List", type_name(x->slots[a]), a + 1);
  } else {
    s[0] = 0;
  }
}

// Also has to cope with an object that pack_new gave up on, where one of the two blocks is null.
void pack_free(pack* x) {
  if (x->proxies) {
    for (int16_t k = 0; k + 1 < x->count; ++k)
      if (x->proxies[k]) object_free(x->proxies[k]);
    sysmem_freeptr(x->proxies);
  }
  if (x->slots) sysmem_freeptr(x->slots);
  x->proxies = nullptr;
  x->slots = nullptr;
}

// The slot an argument makes: "i" a long 0, "f" a float 0.0, a number itself, any other symbol
// itself; anything else holds the empty symbol.
atom slot_of(const atom& a) {
  // Numbers keep both type and value, so the arguments 5 f foo make a long slot holding 5, a float
  // slot holding 0.0 and a symbol slot holding foo.
  if (a.type == ATYPE_LONG || a.type == ATYPE_FLOAT) return a;
  symbol* s = to_sym(a);
  if (s == gensym("i")) return zub::long_atom(0);
  if (s == gensym("f")) return zub::float_atom(0.0);
  return zub::sym_atom(s);
}

void* pack_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<pack*>(object_alloc(g_pack_class));
  if (!x) return nullptr;
  if (argc < 0 || !argv) argc = 0;
  // Without arguments there are two long slots. The count is capped at 32767 because it is kept in
  // an int16_t.
  const long count = std::min<long>(argc > 0 ? argc : 2, INT16_MAX);
  x->slots = static_cast<atom*>(sysmem_newptrclear(sizeof(atom) * size_t(count)));
  x->proxies = static_cast<void**>(sysmem_newptrclear(sizeof(void*) * size_t(count)));
  if (!x->slots || !x->proxies) {
    object_free(x);
    return nullptr;
  }
  x->count = int16_t(count);
  for (long k = 0; k < count; ++k) x->slots[k] = argc > 0 ? slot_of(argv[k]) : zub::long_atom(0);
  c_outlet_new(x, nullptr);
  // The proxies share the address of inletnum, which is how inlet_of learns where a message came
  // in. The left inlet belongs to the object itself and needs no proxy.
  for (long k = 1; k < count; ++k) x->proxies[k - 1] = proxy_append(x, k, &x->inletnum);
  return x;
}

// ---- unpack ----

struct unpack_elem {
  atom value;    // the last atom received, at first the creation value
  int16_t kind;  // 1 int, 2 float, 3 symbol, or the type code of another argument
  outlet* out;
};

struct unpack {
  object ob;
  uint32_t count;
  unpack_elem* elems;  // element n belongs to outlet n, 0 leftmost
};

zubclass* g_unpack_class = nullptr;

// The atom is remembered as received and converted only for sending, so an int element given a
// float keeps the float. A symbol element passes on an atom of any type, and an element of another
// kind remembers its atom but sends nothing.
[[gnu::always_inline]] inline void* element_take(unpack_elem& e, const atom& a) {
  e.value = a;
  switch (e.kind) {
    case ATYPE_LONG:
      return outlet_int(e.out, to_long(a));
    case ATYPE_FLOAT:
      return outlet_float(e.out, to_float(a));
    case ATYPE_SYMBOL:
      outlet_atom(e.out, a);
      return nullptr;
    default:
      return nullptr;
  }
}

void* unpack_list(unpack* x, symbol*, long argc, atom* argv) {
  if (argc <= 0 || !argv) return nullptr;
  const uint32_t n = uint32_t(std::min<long>(argc, x->count));
  // The loop stops before element 0, which goes last as the return value: three atoms are sent as
  // 2, 1, then 0. n is at least 1 here; with 0 the unsigned --i would wrap. Elements beyond a
  // short list stay as they are and send nothing.
  for (uint32_t i = n; --i > 0;) element_take(x->elems[i], argv[i]);
  return element_take(x->elems[0], argv[0]);
}

void* unpack_anything(unpack* x, symbol* s, long argc, atom* argv) {
  if (argc < 0 || !argv) argc = 0;
  // The message name takes element 0, which leaves count - 1 places for arguments. With three
  // elements, foo 1 2 3 gives m = 2: element 2 gets 2, element 1 gets 1, element 0 gets foo, and 3
  // is dropped.
  const long m = argc < long(x->count) ? argc : long(x->count) - 1;
  for (long i = m; i >= 1; --i) element_take(x->elems[i], argv[i - 1]);
  element_take(x->elems[0], zub::sym_atom(s));
  return nullptr;
}

void* unpack_int(unpack* x, long n) {
  element_take(x->elems[0], zub::long_atom(int32_t(n)));
  return nullptr;
}

void* unpack_float(unpack* x, double f) {
  element_take(x->elems[0], zub::float_atom(f));
  return nullptr;
}

void* unpack_bang(unpack* x) {
  for (uint32_t i = x->count; i-- > 0;) {
    // A copy is passed because element_take takes a reference, overwrites e.value and then reads
    // the argument again to send it; a reference to e.value itself would be the very storage being
    // written.
    const atom again = x->elems[i].value;
    element_take(x->elems[i], again);
  }
  return nullptr;
}

void unpack_assist(unpack*, void*, long m, long a, char* s) {
  if (m == ASSIST_INLET)
    std::snprintf(s, kAssistChars, "List to be Unpacked");
  else
    std::snprintf(s, kAssistChars, "Element %ld of List", a + 1);
}

void unpack_free(unpack* x) {
  if (x->elems) sysmem_freeptr(x->elems);
  x->elems = nullptr;
}

void* unpack_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<unpack*>(object_alloc(g_unpack_class));
  if (!x) return nullptr;
  if (argc < 0 || !argv) argc = 0;
  const long count = argc > 0 ? argc : 2;
  x->elems = static_cast<unpack_elem*>(sysmem_newptrclear(sizeof(unpack_elem) * size_t(count)));
  if (!x->elems) {
    object_free(x);
    return nullptr;
  }
  x->count = uint32_t(count);
  const Syms& y = syms();
  // Outlets are made from the last element to the first, since the one made last ends up leftmost
  // and element 0 belongs there.
  for (long k = count - 1; k >= 0; --k) {
    unpack_elem& e = x->elems[k];
    atom a = argc > 0 ? argv[k] : zub::long_atom(0);
    symbol* type = nullptr;
    if (a.type == ATYPE_SYMBOL && to_sym(a) == gensym("i")) a = zub::long_atom(0);
    if (a.type == ATYPE_SYMBOL && to_sym(a) == gensym("f")) a = zub::float_atom(0.0);
    e.value = a;
    // The kind is read after "i" and "f" have been replaced by numbers, so the arguments i f foo
    // give kinds 1, 2 and 3. Until a value arrives, a bang sends 0, 0.0 and foo.
    e.kind = int16_t(a.type);
    if (a.type == ATYPE_LONG) type = y.int_;
    if (a.type == ATYPE_FLOAT) type = y.float_;
    e.out = c_outlet_new(x, type);
  }
  return x;
}

}  // namespace

void pack_initclass() {
  if (g_pack_class) return;
  zubclass* c = class_new("pack", zub::to_method(&pack_new), zub::to_method(&pack_free),
                          long(sizeof(pack)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&pack_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&pack_float), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&pack_list), "list", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&pack_bang), "bang", 0);
  class_addmethod(c, zub::to_method(&pack_symbol), "symbol", ATYPE_OPT_SYMBOL, 0);
  class_addmethod(c, zub::to_method(&pack_set), "set", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&pack_anything), "anything", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&pack_send), "send", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&pack_nth), "nth", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&pack_preset), "preset", 0);
  zub::add_direct<&pack_assist>(c, "assist");
  zub::add_direct<&inletinfo_cold_right>(c, "inletinfo");
  class_register(syms().box, c);
  class_alias(c, gensym("list"));
  // Set last, so the check at the top turns a repeated call into a no-op, while a call whose
  // class_new failed can be tried again.
  g_pack_class = c;
}

void unpack_initclass() {
  if (g_unpack_class) return;
  zubclass* c = class_new("unpack", zub::to_method(&unpack_new), zub::to_method(&unpack_free),
                          long(sizeof(unpack)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&unpack_list), "list", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&unpack_anything), "anything", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&unpack_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&unpack_float), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&unpack_bang), "bang", 0);
  zub::add_direct<&unpack_assist>(c, "assist");
  class_register(syms().box, c);
  g_unpack_class = c;
}
