// Expressions from outside text: no text may crash the compiler, and nothing that compiles may
// crash the evaluator, whatever the variables hold; the same text as the arguments of `expr` and
// `if` boxes, which are then sent messages.
//
// The input's first line is the expression text. The bytes after it give the variables: eight
// bytes per slot, read as an int, a double (any pattern, NaN and infinities included) or the
// choice of a table name, by the slot's kind. A table "t" of three elements and an empty table
// "e" exist; "u" does not.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/startup.h"
#include "objects/binop.h"
#include "objects/expr.h"
#include "objects/expr_eval.h"
#include "objects/expr_lang.h"
#include "objects/internals.h"
#include "objects/services.h"

namespace {

int32_t g_t[3] = {10, 20, 30};
int32_t* g_t_data = g_t;
int32_t* g_e_data = nullptr;

long table_get(symbol* name, int32_t*** data, long* size) {
  if (name == gensym("t")) {
    g_t_data = g_t;
    *data = &g_t_data;
    *size = 3;
    return 0;
  }
  if (name == gensym("e")) {
    *data = &g_e_data;
    *size = 0;
    return 0;
  }
  return -1;
}

long table_dirty(symbol* name) {
  return name == gensym("t") || name == gensym("e") ? 0 : -1;
}

std::vector<atom> parse(const std::string& text) {
  std::vector<atom> out(text.size() + 1);
  int16_t n = 0;
  text_toatoms(text.c_str(), &n, out.data());
  out.resize(size_t(n));
  return out;
}

// Eight bytes of the variables' part of the input, zeros past its end.
void chunk(const std::string& bytes, size_t k, unsigned char out[8]) {
  std::memset(out, 0, 8);
  for (size_t i = 0; i < 8 && k * 8 + i < bytes.size(); ++i) out[i] = uint8_t(bytes[k * 8 + i]);
}

void fill_slots(expr* x, const std::string& bytes, size_t shift) {
  static symbol* const names[] = {gensym("t"), gensym("e"), gensym("u"), nullptr};
  for (size_t k = 0; k < EX_SLOTS; ++k) {
    unsigned char c[8];
    chunk(bytes, k + shift, c);
    ex_node& s = x->slots[k];
    switch (s.kind) {
      case EX_IVAR: std::memcpy(&s.v.i, c, sizeof s.v.i); break;
      case EX_FVAR: std::memcpy(&s.v.f, c, sizeof s.v.f); break;
      case EX_SVAR: s.v.sym = names[c[0] % 4]; break;
      default: break;
    }
  }
}

bool same_value(const ex_node& a, const ex_node& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case EX_INT: return a.v.i == b.v.i;
    case EX_FLOAT: return a.v.f == b.v.f || (a.v.f != a.v.f && b.v.f != b.v.f);
    case EX_SYMBOL: return a.v.sym == b.v.sym;
    default: return true;
  }
}

// The messages a box gets: numbers from the variables' bytes into each inlet, then bang.
void drive(object* box, const std::string& bytes) {
  const long inlets = inlet_count(box);
  for (long in = 0; in < inlets && in < EX_SLOTS; ++in) {
    unsigned char c[8];
    chunk(bytes, size_t(in), c);
    void* target = inlet_nth(box, in);
    if (!target) continue;
    atom a;
    if (c[7] & 1) {
      float f;
      std::memcpy(&f, c, sizeof f);
      atom_setfloat(&a, f);
      typedmess(target, gensym("float"), 1, &a);
    } else {
      int32_t v;
      std::memcpy(&v, c, sizeof v);
      atom_setlong(&a, v);
      typedmess(target, gensym("int"), 1, &a);
    }
    if (in > 0 && (c[6] & 1)) {
      atom_setsym(&a, gensym(c[5] & 1 ? "t" : "u"));
      typedmess(target, gensym("symbol"), 1, &a);
    }
  }
  typedmess(box, gensym("bang"), 0, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::kernel_startup(false);
  zub::app_services().poststring = [](object*, int, int, const char*) {};
  obj2_init();
  internals_initclass();
  zub::objects::services().table_get = &table_get;
  zub::objects::services().table_dirty = &table_dirty;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string text = input.substr(0, newline);
  const std::string bytes = newline == std::string::npos ? "" : input.substr(newline + 1);

  // The compiler and the evaluator on the text itself.
  auto* x = static_cast<expr*>(object_alloc(expr_getclass()));
  if (!x) return 0;
  if (ex_new(x, text.c_str()) == 0) {
    bool functions = false;
    for (const ex_node* n = x->parsed; n->kind != EX_END; ++n) functions |= n->kind == EX_FUNC;
    for (size_t shift = 0; shift < 2; ++shift) {
      fill_slots(x, bytes, shift);
      ex_node result{};
      const bool ok = ex_eval(x, x->parsed, &result) != nullptr;
      // Plain arithmetic subtrees are evaluated apart from the general walk: without functions
      // (random, store) both must give the same value.
      if (!functions) {
        std::vector<int32_t> marks;
        for (ex_node* n = x->parsed; n->kind != EX_END; ++n) {
          marks.push_back(n->len);
          if (n->kind == EX_OP) n->len = EX_ARITH_NONE;
        }
        ex_node general{};
        const bool general_ok = ex_eval(x, x->parsed, &general) != nullptr;
        size_t i = 0;
        for (ex_node* n = x->parsed; n->kind != EX_END; ++n) n->len = marks[i++];
        if (ok != general_ok || (ok && !same_value(result, general))) __builtin_trap();
      }
    }
  }
  object_free(x);

  // The same text as the arguments of an expr box, and as the condition and messages of if.
  std::vector<atom> args = parse(text);
  if (auto* box = static_cast<object*>(
          object_new_typed(gensym("box"), gensym("expr"), long(args.size()), args.data()))) {
    drive(box, bytes);
    object_free(box);
  }
  std::vector<atom> cond = args;
  if (cond.empty() || cond[0].type != ATYPE_SYMBOL || std::strcmp(cond[0].value.w_sym->name, "then"))
    for (const char* word : {"then", "$i1", "$f2", "else", "out2", "$s3"}) {
      atom a;
      atom_setsym(&a, gensym(word));
      cond.push_back(a);
    }
  for (std::vector<atom>* a : {&args, &cond}) {
    if (auto* box = static_cast<object*>(object_new_typed(gensym("box"), gensym("if"),
                                                          long(a->size()), a->data()))) {
      drive(box, bytes);
      object_free(box);
    }
  }
  return 0;
}
