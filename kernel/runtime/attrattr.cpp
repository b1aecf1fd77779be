#include "kernel/runtime/attrattr.h"

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/atomformat.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"

namespace {

// The table of a disabled-attribute store: values are plain numbers.
constexpr long kPlainValues = 2;

// Adds a made attribute with `add`; an attribute that could not be made answers -1, one that
// could not be added is freed.
template <typename Add>
zub_err add_made(void* attr, Add add) {
  if (!attr) return ERR_GENERIC;
  zub_err r = add(attr);
  if (r != ERR_NONE) object_free(attr);
  return r;
}

void* made_format(const char* name, symbol* type, long flags, const char* fmt, va_list args) {
  zub::MadeAtoms made;
  if (atom_setformat_va(&made.ac, &made.av, fmt, args) != ERR_NONE) return nullptr;
  return attribute_new_atoms(name, type, flags, made.count(), made.av);
}

// A value as one long atom.
atom long_atom(long v) {
  atom a;
  atom_setlong(&a, int32_t(v));
  return a;
}

// The attribute of the object (its own, else its class's), as the generic access finds it.
void* find_attr(void* x, symbol* attrname) {
  if (!attrname) return nullptr;
  return object_attr_get(x, attrname);
}

hashtab* disabled_table(void* x) {
  void* t = nullptr;
  if (object_obex_lookup(x, gensym("disabledattrs"), &t) != ERR_NONE) return nullptr;
  return static_cast<hashtab*>(t);
}

// The object held by a box, or the box itself when it holds none.
void* box_or_its_object(void* box) {
  object* inner = zub::hook(&zub::PatcherServices::jbox_get_object)(static_cast<object*>(box));
  return inner ? inner : box;
}

}  // namespace

namespace zub {

void* object_own_attr(void* x, symbol* attrname) {
  mobex* m = object_mobex(x);
  if (!m || !m->attributes || !attrname) return nullptr;
  void* a = nullptr;
  if (hashtab_lookup(m->attributes, attrname, &a) != ERR_NONE) return nullptr;
  return a;
}

}  // namespace zub

zub_err class_attr_addattr(zubclass* c, symbol* attrname, void* attr) {
  void* target = class_attr_get(c, attrname);
  if (!target) return ERR_GENERIC;
  return object_addattr(target, attr);
}

zub_err object_attr_enforcelocal(void* x, symbol* attrname) {
  if (zub::object_own_attr(x, attrname)) return ERR_NONE;
  void* attr = find_attr(x, attrname);
  void* clone = attr ? object_clone(attr) : nullptr;
  if (!clone) {
    object_error(x, "object_attr_enforcelocal: could not enforce %s in %s",
                 attrname ? attrname->name : "", object_classname(x)->name);
    return ERR_GENERIC;
  }
  zub_err r = object_addattr(x, clone);
  if (r != ERR_NONE) object_free(clone);
  return r;
}

zub_err object_attr_addattr(void* x, symbol* attrname, void* attr) {
  if (object_attr_enforcelocal(x, attrname) != ERR_NONE) return ERR_GENERIC;
  void* local = zub::object_own_attr(x, attrname);
  if (!local) return ERR_GENERIC;
  return object_addattr(local, attr);
}

void* class_attr_attr_get(zubclass* c, symbol* attrname, symbol* name) {
  void* attr = class_attr_get(c, attrname);
  return attr ? object_attr_get(attr, name) : nullptr;
}

void* object_attr_attr_get(void* x, symbol* attrname, symbol* name) {
  void* attr = find_attr(x, attrname);
  return attr ? object_attr_get(attr, name) : nullptr;
}

zub_err class_attr_attr_setvalueof(zubclass* c, symbol* attrname, symbol* name, long ac,
                                   atom* av) {
  void* attr = class_attr_get(c, attrname);
  return attr ? object_attr_setvalueof(attr, name, ac, av) : ERR_GENERIC;
}

zub_err object_attr_attr_setvalueof(void* x, symbol* attrname, symbol* name, long ac, atom* av) {
  void* attr = find_attr(x, attrname);
  return attr ? object_attr_setvalueof(attr, name, ac, av) : ERR_GENERIC;
}

zub_err class_attr_attr_getvalueof(zubclass* c, symbol* attrname, symbol* name, long* ac,
                                   atom** av) {
  void* attr = class_attr_get(c, attrname);
  return attr ? object_attr_getvalueof(attr, name, ac, av) : ERR_GENERIC;
}

zub_err object_attr_attr_getvalueof(void* x, symbol* attrname, symbol* name, long* ac,
                                    atom** av) {
  void* attr = find_attr(x, attrname);
  return attr ? object_attr_getvalueof(attr, name, ac, av) : ERR_GENERIC;
}

int32_t object_attr_attr_getlong(void* x, symbol* attrname, symbol* name) {
  void* attr = find_attr(x, attrname);
  return attr ? object_attr_getlong(attr, name) : 0;
}

// ---- attributes with an initial value ----

zub_err class_addattr_atoms(zubclass* c, const char* name, symbol* type, long flags, long ac,
                            atom* av) {
  return add_made(attribute_new_atoms(name, type, flags, ac, av),
                  [&](void* a) { return class_addattr(c, a); });
}

zub_err class_addattr_parse(zubclass* c, const char* name, symbol* type, long flags,
                            const char* parsestr) {
  return add_made(attribute_new_parse(name, type, flags, parsestr),
                  [&](void* a) { return class_addattr(c, a); });
}

zub_err class_addattr_format(zubclass* c, const char* name, symbol* type, long flags,
                             const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  void* attr = made_format(name, type, flags, fmt, args);
  va_end(args);
  return add_made(attr, [&](void* a) { return class_addattr(c, a); });
}

zub_err object_addattr_atoms(void* x, const char* name, symbol* type, long flags, long ac,
                             atom* av) {
  return add_made(attribute_new_atoms(name, type, flags, ac, av),
                  [&](void* a) { return object_addattr(x, a); });
}

zub_err object_addattr_parse(void* x, const char* name, symbol* type, long flags,
                             const char* parsestr) {
  return add_made(attribute_new_parse(name, type, flags, parsestr),
                  [&](void* a) { return object_addattr(x, a); });
}

zub_err object_addattr_format(void* x, const char* name, symbol* type, long flags,
                              const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  void* attr = made_format(name, type, flags, fmt, args);
  va_end(args);
  return add_made(attr, [&](void* a) { return object_addattr(x, a); });
}

zub_err class_attr_addattr_atoms(zubclass* c, const char* attrname, const char* name,
                                 symbol* type, long flags, long ac, atom* av) {
  return add_made(attribute_new_atoms(name, type, flags, ac, av),
                  [&](void* a) { return class_attr_addattr(c, gensym(attrname), a); });
}

zub_err class_attr_addattr_parse(zubclass* c, const char* attrname, const char* name,
                                 symbol* type, long flags, const char* parsestr) {
  return add_made(attribute_new_parse(name, type, flags, parsestr),
                  [&](void* a) { return class_attr_addattr(c, gensym(attrname), a); });
}

zub_err class_attr_addattr_format(zubclass* c, const char* attrname, const char* name,
                                  symbol* type, long flags, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  void* attr = made_format(name, type, flags, fmt, args);
  va_end(args);
  return add_made(attr, [&](void* a) { return class_attr_addattr(c, gensym(attrname), a); });
}

zub_err object_attr_addattr_atoms(void* x, const char* attrname, const char* name, symbol* type,
                                  long flags, long ac, atom* av) {
  return add_made(attribute_new_atoms(name, type, flags, ac, av),
                  [&](void* a) { return object_attr_addattr(x, gensym(attrname), a); });
}

zub_err object_attr_addattr_parse(void* x, const char* attrname, const char* name, symbol* type,
                                  long flags, const char* parsestr) {
  return add_made(attribute_new_parse(name, type, flags, parsestr),
                  [&](void* a) { return object_attr_addattr(x, gensym(attrname), a); });
}

zub_err object_attr_addattr_format(void* x, const char* attrname, const char* name, symbol* type,
                                   long flags, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  void* attr = made_format(name, type, flags, fmt, args);
  va_end(args);
  return add_made(attr, [&](void* a) { return object_attr_addattr(x, gensym(attrname), a); });
}

// ---- changed, disabled, invisible, frozen ----

long object_attr_getdirty(void* x, symbol* attrname) {
  void* attr = find_attr(x, attrname);
  if (!attr) return 0;
  return long(reinterpret_cast<intptr_t>(object_method(attr, gensym("getflags")))) & ATTRFLAG_DIRTY;
}

zub_err object_attr_setdisabled(void* x, symbol* attrname, long disabled) {
  void* attr = find_attr(x, attrname);
  if (!attr) return ERR_GENERIC;
  hashtab* t = disabled_table(x);
  if (!t) {
    t = hashtab_new(3);
    if (!t) return ERR_GENERIC;
    hashtab_flags(t, kPlainValues);
    // The store frees the table with the object.
    if (object_obex_store(x, gensym("disabledattrs"), t) != ERR_NONE) {
      object_free(t);
      return ERR_GENERIC;
    }
  }
  hashtab_storelong(t, attrname, disabled ? 1 : 0);
  object_notify(x, gensym("attr_setdisabled"), attr);
  return ERR_NONE;
}

long object_attr_getdisabled(void* x, symbol* attrname) {
  hashtab* t = disabled_table(x);
  if (!t) {
    zubclass* c = object_class(x);
    if (c && (c->flags & CLASSFLAG_UI)) t = disabled_table(box_or_its_object(x));
  }
  if (t) {
    intptr_t v = 0;
    if (hashtab_lookuplong(t, attrname, &v) != ERR_NONE) return 0;
    return v ? 1 : 0;
  }
  return object_attr_attr_getlong(x, attrname, gensym("disabled")) ? 1 : 0;
}

zub_err object_attr_setinvisible(void* x, symbol* attrname, long invisible) {
  void* attr = find_attr(x, attrname);
  if (!attr) return ERR_GENERIC;
  if (object_attr_get(attr, gensym("invisible"))) {
    // On the local copy when the object has one, else on the class attribute, and so for
    // every object of the class.
    atom v = long_atom(invisible);
    object_attr_setvalueof(attr, gensym("invisible"), 1, &v);
  } else {
    atom v = long_atom(invisible);
    void* made = attribute_new_atoms("invisible", gensym("char"), 0, 1, &v);
    if (add_made(made, [&](void* a) { return object_attr_addattr(x, attrname, a); }) !=
        ERR_NONE)
      return ERR_GENERIC;
  }
  object_notify(x, gensym("attr_setinvisible"), attr);
  return ERR_NONE;
}

zub_err object_attr_freeze(void* x, symbol* attrname, long freeze) {
  void* attr = find_attr(x, attrname);
  if (!attr) return ERR_GENERIC;
  zub::MadeAtoms value;
  if (object_attr_getvalueof(x, attrname, &value.ac, &value.av) != ERR_NONE) value.ac = 0;
  long count = value.count();
  atom flag = long_atom(freeze);
  if (object_attr_get(attr, gensym("frozen"))) {
    object_attr_setvalueof(attr, gensym("frozen"), 1, &flag);
    // A thaw keeps the value of the last freeze.
    if (freeze) object_attr_setvalueof(attr, gensym("freezevalue"), count, value.av);
  } else {
    if (!freeze) return ERR_GENERIC;
    void* kept = attribute_new_atoms("freezevalue", gensym("atom"), 0, count, value.av);
    if (add_made(kept, [&](void* a) { return object_attr_addattr(x, attrname, a); }) !=
        ERR_NONE)
      return ERR_GENERIC;
    void* frozen = attribute_new_atoms("frozen", gensym("char"), 0, 1, &flag);
    if (add_made(frozen, [&](void* a) { return object_attr_addattr(x, attrname, a); }) !=
        ERR_NONE)
      return ERR_GENERIC;
  }
  // The attribute may be the object's own copy now.
  void* now = find_attr(x, attrname);
  object_notify(x, gensym("attr_freeze"), now ? now : attr);
  return ERR_NONE;
}

zub_err object_attr_getvalueof_frozen(void* x, symbol* attrname, long frozenonly, long* ac,
                                      atom** av) {
  void* attr = find_attr(x, attrname);
  if (attr && object_attr_getlong(attr, gensym("frozen")))
    return object_attr_getvalueof(attr, gensym("freezevalue"), ac, av);
  if (frozenonly) return ERR_GENERIC;
  return object_attr_getvalueof(x, attrname, ac, av);
}

zub_err object_replaceargs(void* x, long ac, atom* av, char marker, char keep) {
  void* patcher = nullptr;
  if (object_obex_lookup(x, gensym("#P"), &patcher) != ERR_NONE || !patcher) return ERR_GENERIC;
  zub::MadeAtoms args;
  if (object_attr_getvalueof(patcher, gensym("arguments"), &args.ac, &args.av) != ERR_NONE)
    args.ac = 0;
  long n = args.count();
  if (av) {
    for (long i = 0; i < ac; ++i) atom_replacearg(&av[i], n, args.av, marker, keep, 0);
  }
  return ERR_NONE;
}

zub_err object_attr_obsolete_getter(void*, void*, long* ac, atom** av) {
  if (ac) *ac = 0;
  if (av) *av = nullptr;
  return ERR_NONE;
}

zub_err object_attr_obsolete_setter(void*, void*, long, atom*) { return ERR_NONE; }

void* object_method_obsolete(void*, symbol*, long, atom*) { return nullptr; }
