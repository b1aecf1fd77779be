/*
 * Keeps the command and enabler functions of a class in two hashtabs in its extra store, keyed by
 * selector. class_addcommand makes and fills them; the getters reach them through the object's
 * class, so its instances share them. Running a command or asking an enabler is a lookup followed
 * by a direct call.
 */
#include "kernel/runtime/command.h"

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace {

// The tables hold function pointers: plain values, never freed.
constexpr long kCommandPlainValues = 2;

hashtab* class_table(zubclass* c, symbol* key, bool make) {
  auto* t = static_cast<hashtab*>(class_extra_lookup(c, key));
  if (t || !make) return t;
  t = hashtab_new(0);
  if (!t) return nullptr;
  hashtab_flags(t, kCommandPlainValues);
  hashtab_readonly(t, 1);
  // The class holds the table only once this store succeeds; until then it is freed here.
  if (class_extra_storeflags(c, key, t, 0) != ERR_NONE) {
    object_free(t);
    return nullptr;
  }
  return t;
}

void store_fn(hashtab* t, symbol* key, method fn) {
  hashtab_storeflags(t, key, reinterpret_cast<object*>(reinterpret_cast<intptr_t>(fn)),
                     kCommandPlainValues);
}

zub_err lookup_fn(void* x, symbol* key, symbol* s, method* fn) {
  hashtab* t = class_table(object_class(x), key, false);
  if (!t) return ERR_GENERIC;
  void* v = nullptr;
  zub_err r = hashtab_lookup(t, s, &v);
  // Without a table the function has already returned and *fn is untouched, which is why callers
  // start it at null.
  if (fn) *fn = reinterpret_cast<method>(reinterpret_cast<intptr_t>(v));
  return r;
}

}  // namespace

zub_err class_addcommand(zubclass* c, method command, method enabler, method mess,
                         const char* name) {
  if (!c || !name) return ERR_INVALID_PTR;
  hashtab* commands = class_table(c, gensym("commandtab"), true);
  hashtab* enablers = class_table(c, gensym("enablertab"), true);
  // Only the message uses mess; the table below keeps command, which object_handlecommand runs.
  class_addmethod(c, mess ? mess : command, name, ATYPE_GIMMEBACK, 0);
  symbol* s = gensym(name);
  if (commands) store_fn(commands, s, command);
  if (enabler && enablers) store_fn(enablers, s, enabler);
  return ERR_NONE;
}

zub_err object_getcommand(void* x, symbol* s, method* fn) {
  return lookup_fn(x, gensym("commandtab"), s, fn);
}

zub_err object_getenabler(void* x, symbol* s, method* fn) {
  return lookup_fn(x, gensym("enablertab"), s, fn);
}

long object_handlecommand(void* x, symbol* s, long argc, atom* argv, atom* rv) {
  method fn = nullptr;
  // A command may itself answer 0, so the result alone does not tell whether one ran.
  if (object_getcommand(x, s, &fn) != ERR_NONE || !fn) return 0;
  return zub::invoke<long>(fn, x, s, argc, argv, rv);
}

long object_commandenabled(void* x, symbol* s) {
  method fn = nullptr;
  if (object_getenabler(x, s, &fn) != ERR_NONE || !fn) return 0;
  return zub::invoke<long>(fn, x, s);
}
