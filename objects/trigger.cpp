#include "objects/trigger.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "objects/common.h"

namespace {

using namespace zub::objects;

// Element kinds, by the argument that made them.
enum : int16_t {
  KIND_PASS = 0,    // an unexpanded patcher argument such as #1: the input in its own kind
  KIND_CINT = 1,    // a long: that constant
  KIND_CFLOAT = 2,  // a float: that constant
  KIND_CSYM = 3,    // another symbol: that message without atoms
  KIND_INT = 5,     // "i"
  KIND_FLOAT = 6,   // "f"
  KIND_SYM = 7,     // "s"
  KIND_LIST = 8,    // "l"
  KIND_BANG = -1,   // "b"
};

struct trig_elem {
  int16_t kind;
  atom_word constant;
  outlet* out;
};

struct trigger {
  object ob;
  uint32_t count;
  trig_elem* elems;  // element n belongs to outlet n, 0 leftmost
};

zubclass* g_trigger_class = nullptr;

// An input reduced to what the elements take from it.
struct Input {
  int32_t l;
  float f;
  symbol* symsel;  // used without atoms
  symbol* messel;  // used with atoms
  long count;      // -1 int, -2 float, else the atoms
  atom* argv;
  int kind;        // 1 int, 2 float, 3 a message; for a list, the first atom's type code
};

// The symbol element: a message with a symbol selector. A number carries none, so it sends
// nothing; a list that begins with a symbol sends the message it spells.
void fire_symbol(outlet* o, const Input& in) {
  const symbol* empty = ps_;
  if (in.count <= 0) {
    if (in.symsel != empty) outlet_anything(o, in.symsel, 0, nullptr);
  } else if (in.messel != empty) {
    outlet_anything(o, in.messel, in.count, in.argv);
  } else if (in.argv[0].type == ATYPE_SYMBOL) {
    outlet_anything(o, to_sym(in.argv[0]), in.count - 1, in.argv + 1);
  }
}

void fire_list(outlet* o, const Input& in) {
  if (in.count == -1) {
    outlet_int(o, in.l);
  } else if (in.count == -2) {
    outlet_float(o, double(in.f));
  } else if (in.count == 0) {
    outlet_anything(o, in.messel, 0, nullptr);
  } else if (in.messel == ps_) {
    outlet_atoms_list(o, in.count, in.argv);
  } else {
    outlet_anything(o, in.messel, in.count, in.argv);
  }
}

void fire(const trig_elem& e, const Input& in) {
  switch (e.kind) {
    case KIND_INT:
      outlet_int(e.out, in.l);
      break;
    case KIND_FLOAT:
      outlet_float(e.out, double(in.f));
      break;
    case KIND_CINT:
      outlet_int(e.out, e.constant.w_long);
      break;
    case KIND_CFLOAT:
      outlet_float(e.out, double(e.constant.w_float));
      break;
    case KIND_CSYM:
      outlet_anything(e.out, e.constant.w_sym, 0, nullptr);
      break;
    case KIND_SYM:
      fire_symbol(e.out, in);
      break;
    case KIND_LIST:
      fire_list(e.out, in);
      break;
    case KIND_PASS:
      if (in.kind == ATYPE_LONG)
        outlet_int(e.out, in.l);
      else if (in.kind == ATYPE_FLOAT)
        outlet_float(e.out, double(in.f));
      else if (in.kind == ATYPE_SYMBOL)
        fire_symbol(e.out, in);
      break;
    default:
      outlet_bang(e.out);
      break;
  }
}

void trigger_fire(trigger* x, const Input& in) {
  for (uint32_t n = x->count; n-- > 0;) fire(x->elems[n], in);
}

// A number into a trigger of one element of its own kind is sent on as the method's last step, so
// that a chain of such triggers keeps no frame of theirs on the stack.
void* trigger_int(trigger* x, long n) {
  if (x->count == 1 && x->elems[0].kind == KIND_INT) return outlet_int(x->elems[0].out, n);
  trigger_fire(x, Input{int32_t(n), float(n), ps_, ps_, -1, nullptr, ATYPE_LONG});
  return nullptr;
}

void* trigger_float(trigger* x, double f) {
  if (x->count == 1 && x->elems[0].kind == KIND_FLOAT)
    return outlet_float(x->elems[0].out, double(float(f)));
  trigger_fire(x, Input{saturate(f), float(f), ps_, ps_, -2, nullptr, ATYPE_FLOAT});
  return nullptr;
}

void* trigger_list(trigger* x, symbol*, long argc, atom* argv) {
  if (argc <= 0 || !argv) return nullptr;
  const atom& first = argv[0];
  symbol* empty = syms().empty;
  trigger_fire(x, Input{to_long(first), float(to_float(first)),
                        first.type == ATYPE_SYMBOL ? to_sym(first) : empty, empty, argc, argv,
                        first.type});
  return nullptr;
}

void* trigger_anything(trigger* x, symbol* s, long argc, atom* argv) {
  if (argc < 0 || !argv) argc = 0;
  trigger_fire(x, Input{0, 0.0f, s, s, argc, argv, ATYPE_SYMBOL});
  return nullptr;
}

void* trigger_bang(trigger* x) {
  return trigger_anything(x, syms().bang, 0, nullptr);
}

void trigger_assist(trigger* x, void*, long m, long a, char* s) {
  if (m == ASSIST_INLET) {
    std::snprintf(s, kAssistChars, "Message to be Fanned to Multiple Outputs");
    return;
  }
  if (a < 0 || uint32_t(a) >= x->count) {
    s[0] = 0;
    return;
  }
  const trig_elem& e = x->elems[a];
  char what[kLabelChars];
  switch (e.kind) {
    case KIND_PASS: std::snprintf(what, sizeof what, "anything"); break;
    case KIND_CINT: std::snprintf(what, sizeof what, "%" PRId32, e.constant.w_long); break;
    case KIND_CFLOAT: std::snprintf(what, sizeof what, "%f", double(e.constant.w_float)); break;
    case KIND_CSYM: std::snprintf(what, sizeof what, "%s", e.constant.w_sym->name); break;
    case KIND_INT: std::snprintf(what, sizeof what, "int"); break;
    case KIND_FLOAT: std::snprintf(what, sizeof what, "float"); break;
    case KIND_SYM: std::snprintf(what, sizeof what, "symbol"); break;
    case KIND_LIST: std::snprintf(what, sizeof what, "list"); break;
    default: std::snprintf(what, sizeof what, "bang"); break;
  }
  std::snprintf(s, kAssistChars, "Output Order %ld (%s)", long(x->count) - a, what);
}

void trigger_free(trigger* x) {
  if (x->elems) sysmem_freeptr(x->elems);
  x->elems = nullptr;
}

// The element an argument makes; false for an argument that makes none.
bool element_of(const atom& a, trig_elem& e, symbol** type) {
  const Syms& y = syms();
  e.constant.w_sym = nullptr;
  if (a.type == ATYPE_LONG) {
    e.kind = KIND_CINT;
    e.constant.w_long = a.value.w_long;
    *type = y.int_;
    return true;
  }
  if (a.type == ATYPE_FLOAT) {
    e.kind = KIND_CFLOAT;
    e.constant.w_float = a.value.w_float;
    *type = y.float_;
    return true;
  }
  if (a.type != ATYPE_SYMBOL) return false;
  symbol* s = to_sym(a);
  const char* name = s->name;
  *type = nullptr;
  if (name[0] && !name[1]) {
    switch (name[0]) {
      case 'i': e.kind = KIND_INT; *type = y.int_; return true;
      case 'f': e.kind = KIND_FLOAT; *type = y.float_; return true;
      case 's': e.kind = KIND_SYM; return true;
      case 'l': e.kind = KIND_LIST; return true;
      case 'b': e.kind = KIND_BANG; *type = y.bang; return true;
      default: break;
    }
  }
  if (name[0] == '#' && std::isdigit(static_cast<unsigned char>(name[1]))) {
    e.kind = KIND_PASS;
    return true;
  }
  e.kind = KIND_CSYM;
  e.constant.w_sym = s;
  if (std::strncmp(name, "get", 3) != 0) *type = s;
  return true;
}

void* trigger_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<trigger*>(object_alloc(g_trigger_class));
  if (!x) return nullptr;
  if (argc < 0 || !argv) argc = 0;
  const long room = argc > 0 ? argc : 2;
  x->elems = static_cast<trig_elem*>(sysmem_newptrclear(sizeof(trig_elem) * size_t(room)));
  if (!x->elems) {
    object_free(x);
    return nullptr;
  }
  // The outlets' types, kept until the outlets are made from the last to the first.
  auto* kept = static_cast<symbol**>(sysmem_newptrclear(sizeof(symbol*) * size_t(room)));
  if (!kept) {
    object_free(x);
    return nullptr;
  }
  uint32_t n = 0;
  if (argc == 0) {
    // Two int elements whose outlets declare no type.
    x->elems[0].kind = x->elems[1].kind = KIND_INT;
    n = 2;
  } else {
    for (long i = 0; i < argc; ++i) {
      symbol* type = nullptr;
      if (element_of(argv[i], x->elems[n], &type)) kept[n++] = type;
    }
  }
  x->count = n;
  for (uint32_t k = n; k-- > 0;) x->elems[k].out = c_outlet_new(x, kept[k]);
  sysmem_freeptr(kept);
  return x;
}

}  // namespace

void trigger_initclass() {
  if (g_trigger_class) return;
  zubclass* c = class_new("trigger", zub::to_method(&trigger_new), zub::to_method(&trigger_free),
                          long(sizeof(trigger)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&trigger_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&trigger_float), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&trigger_list), "list", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&trigger_bang), "bang", 0);
  class_addmethod(c, zub::to_method(&trigger_anything), "anything", ATYPE_GIMME, 0);
  zub::add_direct<&trigger_assist>(c, "assist");
  class_register(syms().box, c);
  class_alias(c, gensym("t"));
  g_trigger_class = c;
}
