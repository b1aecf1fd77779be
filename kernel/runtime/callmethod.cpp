/*
 * Packs plain values, arrays and other sources into atom lists and passes them to method
 * functions. All paths end in call_method_typed, which hands over five machine words: object,
 * symbol, count, atoms and result atom. Single values go through call_one and arrays through
 * call_array; the remaining functions collect their atoms in a MadeAtoms. The atom storage has to
 * live until the call returns, so it is a local of the function that makes the call.
 */
#include "kernel/runtime/callmethod.h"

#include <cstdarg>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomformat.h"
#include "kernel/runtime/callunit.h"

// A null rv is passed on as it is, so the called function has to expect it.
zub_err call_method_typed(method m, void* x, symbol* s, long ac, atom* av, atom* rv) {
  if (!m) return ERR_INVALID_PTR;
  const intptr_t w[5] = {reinterpret_cast<intptr_t>(x), reinterpret_cast<intptr_t>(s), intptr_t(ac),
                         reinterpret_cast<intptr_t>(av), reinterpret_cast<intptr_t>(rv)};
  return zub_err(zub::call_words(m, 5, w));
}

namespace {

// Takes the atom by value: &a points at a copy that exists just for the length of the call.
zub_err call_one(method m, void* x, symbol* s, atom a, atom* rv) {
  return call_method_typed(m, x, s, 1, &a, rv);
}

// Without usable values the function is still called, with count 0 and a null atom pointer.
template <typename T>
zub_err call_array(method m, void* x, symbol* s, long ac, const T* vals, atom* rv,
                   zub_err (*maker)(long, atom*, long, const T*)) {
  if (ac < 1 || !vals) return call_method_typed(m, x, s, 0, nullptr, rv);
  zub::CallAtoms atoms(ac);
  // Both failures can hold at once; a null function wins, as it does in call_method_typed.
  if (!atoms.data()) return m ? ERR_OUT_OF_MEMORY : ERR_INVALID_PTR;
  // ac goes in twice: the area was asked for that many atoms and vals holds that many values.
  maker(ac, atoms.data(), ac, vals);
  return call_method_typed(m, x, s, ac, atoms.data(), rv);
}

}  // namespace

zub_err call_method_char(method m, void* x, symbol* s, uint8_t v, atom* rv) {
  return call_one(m, x, s, zub::long_atom(v), rv);
}

zub_err call_method_long(method m, void* x, symbol* s, int32_t v, atom* rv) {
  return call_one(m, x, s, zub::long_atom(v), rv);
}

zub_err call_method_float(method m, void* x, symbol* s, float v, atom* rv) {
  return call_one(m, x, s, zub::float_atom(v), rv);
}

zub_err call_method_double(method m, void* x, symbol* s, double v, atom* rv) {
  return call_one(m, x, s, zub::float_atom(v), rv);
}

zub_err call_method_sym(method m, void* x, symbol* s, symbol* v, atom* rv) {
  return call_one(m, x, s, zub::sym_atom(v), rv);
}

zub_err call_method_obj(method m, void* x, symbol* s, void* v, atom* rv) {
  return call_one(m, x, s, zub::obj_atom(v), rv);
}

zub_err call_method_char_array(method m, void* x, symbol* s, long ac, const uint8_t* vals,
                               atom* rv) {
  return call_array(m, x, s, ac, vals, rv, atom_setchar_array);
}
zub_err call_method_long_array(method m, void* x, symbol* s, long ac, const int32_t* vals,
                               atom* rv) {
  return call_array(m, x, s, ac, vals, rv, atom_setlong_array);
}
zub_err call_method_float_array(method m, void* x, symbol* s, long ac, const float* vals,
                                atom* rv) {
  return call_array(m, x, s, ac, vals, rv, atom_setfloat_array);
}
zub_err call_method_double_array(method m, void* x, symbol* s, long ac, const double* vals,
                                 atom* rv) {
  return call_array(m, x, s, ac, vals, rv, atom_setdouble_array);
}
zub_err call_method_sym_array(method m, void* x, symbol* s, long ac, symbol* const* vals,
                              atom* rv) {
  return call_array(m, x, s, ac, vals, rv, atom_setsym_array);
}
zub_err call_method_obj_array(method m, void* x, symbol* s, long ac, void* const* vals, atom* rv) {
  return call_array(m, x, s, ac, vals, rv, atom_setobj_array);
}

// The maker writes count and array straight into made, which must stay in scope until the call is
// over. The next three functions follow the same pattern.
zub_err call_method_parse(method m, void* x, symbol* s, const char* parsestr, atom* rv) {
  zub::MadeAtoms made;
  atom_setparse(&made.ac, &made.av, parsestr);
  return call_method_typed(m, x, s, made.count(), made.av, rv);
}

zub_err call_method_binbuf(method m, void* x, symbol* s, binbuf* buf, atom* rv) {
  zub::MadeAtoms made;
  atom_setbinbuf(&made.ac, &made.av, buf);
  return call_method_typed(m, x, s, made.count(), made.av, rv);
}

// x receives the call; obj is just the source of the attribute's value.
zub_err call_method_attrval(method m, void* x, symbol* s, symbol* attrname, void* obj, atom* rv) {
  zub::MadeAtoms made;
  atom_setattrval(&made.ac, &made.av, attrname, obj);
  return call_method_typed(m, x, s, made.count(), made.av, rv);
}

zub_err call_method_objval(method m, void* x, symbol* s, void* obj, atom* rv) {
  zub::MadeAtoms made;
  atom_setobjval(&made.ac, &made.av, obj);
  return call_method_typed(m, x, s, made.count(), made.av, rv);
}

// The variable arguments are used up while the atoms are built, so va_end can come before the
// call.
zub_err call_method_format(method m, void* x, symbol* s, atom* rv, const char* fmt, ...) {
  zub::MadeAtoms made;
  va_list args;
  va_start(args, fmt);
  atom_setformat_va(&made.ac, &made.av, fmt, args);
  va_end(args);
  return call_method_typed(m, x, s, made.count(), made.av, rv);
}
