#include "kernel/containers/classdict.h"

#include "kernel/containers/attrargs.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"

// The prototype holds the default value of every attribute that has a "default" (else a
// "defaultname") attribute of attribute, under the attribute's name: one atom as it is, several
// as an atom array. Attributes with a "defaultname" are also registered with the object defaults,
// which may override their values per patcher.
zub_err class_buildprototype(zubclass* c) {
  if (!c) return ERR_INVALID_PTR;
  if (!c->attributes) return ERR_NONE;
  dictionary* proto = nullptr;  // made with the first default value
  long count = 0;
  symbol** keys = nullptr;
  if (hashtab_getkeys(c->attributes, &count, &keys) != 0 || !keys) return ERR_NONE;
  for (long i = 0; i < count; ++i) {
    void* attr = nullptr;
    if (hashtab_lookup(c->attributes, keys[i], &attr) != 0 || !attr) continue;
    symbol* from = gensym("default");
    bool named = false;
    if (!object_attr_get(attr, from)) {
      from = gensym("defaultname");
      named = true;
      if (!object_attr_get(attr, from)) continue;
    }
    long ac = 0;
    atom* av = nullptr;
    if (object_attr_getvalueof(attr, from, &ac, &av) == ERR_NONE && ac > 0 && av &&
        (proto || (proto = dictionary_prototypefromclass(c)))) {
      if (ac == 1)
        dictionary_appendatom(proto, keys[i], av);
      else
        dictionary_appendatoms(proto, keys[i], ac, av);
      if (named) {
        zub::hook(&zub::AppServices::defaults_register)(c, static_cast<object*>(attr));
      }
    }
    if (av) sysmem_freeptr(av);
  }
  sysmem_freeptr(keys);
  return ERR_NONE;
}

// A read-only copy of the prototype, or a new empty read-only dictionary when the class has no
// prototype; the caller owns it.
void* class_cloneprototype(zubclass* c) {
  if (!c) return nullptr;
  void* proto = class_extra_lookup(c, gensym("prototype"));
  if (proto && !object_classname_compare(proto, gensym("dictionary"))) proto = nullptr;
  dictionary* d = proto ? dictionary_clone(static_cast<dictionary*>(proto)) : dictionary_new();
  if (d) dictionary_readonly(d, 1);
  return d;
}

namespace zub {

// The dictionary an object of a dictionary class is made from: the one passed as first argument,
// completed with the class's default values for the keys it lacks; otherwise a new one (`*made`)
// copied from the patcher's overridden prototype for the class or from the class prototype, with
// the patcher under "#P" (not owned). The remaining arguments go to the class's "stdargs" method
// (without the attribute arguments unless the flags or the class say otherwise), then the
// attribute arguments are written into the dictionary.
dictionary* creation_dictionary(zubclass* c, long argc, atom* argv, long flags, bool* made) {
  *made = false;
  if (argc < 0 || (argc > 0 && !argv)) argc = 0;
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  if (d) {
    dictionary_copyunique_defaults(d, c);
    ++argv;
    --argc;
  } else {
    void* patcher = gensym("#P")->thing;
    if (!zub::object_valid(patcher)) patcher = nullptr;
    dictionary* overridden = nullptr;
    if (patcher) {
      void* answer = object_method(patcher, gensym("getoverriddenprototype"), c);
      if (answer && object_class(answer) == zub::dictionary_class())
        overridden = static_cast<dictionary*>(answer);
    }
    d = overridden ? dictionary_clone(overridden)
                   : static_cast<dictionary*>(class_cloneprototype(c));
    if (!d) return nullptr;
    *made = true;
    if (patcher) dictionary_appendobject_flags(d, gensym("#P"), static_cast<object*>(patcher), 1);
  }
  // Asked of every object made from a dictionary (each object box): the name is interned once.
  static symbol* const stdargs = gensym("stdargs");
  messlist* m = class_mess(c, stdargs);
  if (m && m->fn && m != &zub::standard_entries().nonmethod) {
    long n =
        (flags & 1) || (c->flags & CLASSFLAG_NOATTRARGS) ? argc : zub::attr_args_count(argc, argv);
    if (uint8_t(m->types[0]) == ATYPE_GIMME) {
      const intptr_t w[4] = {intptr_t(d), intptr_t(c->name), intptr_t(n), intptr_t(argv)};
      zub::call_words(m->fn, 4, w);
    } else {
      const intptr_t w[8] = {intptr_t(c->name), intptr_t(n), intptr_t(argv), 0, 0, 0, 0, 0};
      zub::call_direct(m->fn, d, w);
    }
  }
  attr_args_dictionary(d, argc, argv);
  return d;
}

}  // namespace zub
