// The object-defaults store: the class "defaults", its named-default attributes and their
// accessors, registration from classes, the look-ups and comparisons for boxes and patchers, and
// the messages of the class (the inspector's questions, override instances, "defaultdefaults").
// The files (definitions, the user's values, skins, "dumpclass") are in defaultsfiles.cpp.
#include "app/defaults.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/defaults_internal.h"
#include "app/preferences.h"
#include "app/prefs_internal.h"
#include "app/prefservices.h"
#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/system/sysmem.h"

namespace zub::defaults {

namespace {

// Keeps a default value for a pair of class and attribute as an attribute of a "defaults" object,
// under a key joined from both names. The value itself sits one level down, in an attribute of
// that attribute called "value", as plain atoms or as an atom array for a list; read_value and
// store_value hide the difference. Classes add entries through defaults_register, which creates
// the shared instance when first needed. Look-ups prefer an override instance found on the object
// or its patcher and then fall back on the shared one. The setter tells clients of a change before
// it replaces the old value.
std::atomic<zubclass*> g_class{nullptr};
// Stored as the last step of creation, so a reader sees either null or a finished, registered
// instance.
std::atomic<t_defaults*> g_singleton{nullptr};
// Raised when the setter changes the shared instance; changes to an override instance leave it
// alone.
std::atomic<uint8_t> g_dirty{0};

}  // namespace

// ---- keys and values ----

symbol* make_key(symbol* classname, symbol* attrname) {
  // For example "jpatcher" and "bgcolor" give "jpatcher_bgcolor". A key may have up to 255
  // characters; a longer one gives null, and callers then treat the default as nonexistent.
  if (!classname || !attrname) return nullptr;
  char key[256];
  const int n = std::snprintf(key, sizeof key, "%s_%s", classname->name, attrname->name);
  // A key cut short could name another default.
  if (n < 0 || n >= int(sizeof key)) return nullptr;
  return gensym(key);
}

// An empty name counts as not given. Otherwise a class gets a category of its own name, except
// "jpatcher", which goes under "Patcher".
symbol* defaults_category(symbol* classname, symbol* given) {
  if (given && given->name && given->name[0]) return given;
  if (classname == gensym("jpatcher")) return gensym("Patcher");
  return classname ? classname : gensym("");
}

void* value_attr(void* attr) {
  return attr ? object_own_attr(attr, gensym("value")) : nullptr;
}

// An object atom that is null, no longer valid or of another class is not a list, and callers then
// treat it as a plain atom.
atomarray* as_list(const atom& a) {
  if (atom_gettype(&a) != ATYPE_OBJECT) return nullptr;
  void* o = atom_getobj(&a);
  if (!o || !object_valid(o) || object_classname(o) != gensym("atomarray")) return nullptr;
  return static_cast<atomarray*>(o);
}

// The result either borrows or owns its atoms. For a list they are the array's own and hold good
// only until that array changes or is freed; for plain atoms they are a copy, which the Value's
// destructor frees.
Value read_value(void* attr) {
  Value v;
  void* va = value_attr(attr);
  if (!va) return v;
  long n = 0;
  atom* av = nullptr;
  if (attr_get(static_cast<_attr*>(va), attr, &n, &av) != ERR_NONE || n < 1 || !av) {
    if (av) sysmem_freeptr(av);
    return v;
  }
  if (n == 1) {
    if (atomarray* list = as_list(av[0])) {
      // Just the atom that pointed at the array is freed; the array stays with the attribute.
      sysmem_freeptr(av);
      v.list = list;
      atomarray_getatoms(list, &v.count, &v.atoms);
      // Set even when the list is empty, so a caller that needs an atom must check the count too.
      v.present = true;
      return v;
    }
  }
  v.owned = av;
  v.atoms = av;
  v.count = n;
  v.present = true;
  return v;
}

// owned is null for a borrowed list and after defaults_attr_getvalueof has handed the atoms to its
// caller.
Value::~Value() {
  if (owned) sysmem_freeptr(owned);
}

// Replaces the "value" of a named-default attribute: an atom array (taken over) for a list, the
// atoms themselves otherwise. The array the attribute held before is freed.
void store_value(void* attr, atomarray* list, long ac, atom* av) {
  // Has to come first, since the old array is reachable only through the "value" about to be
  // replaced. For the same reason the new list must not be the array already held.
  free_list_of(attr);
  if (list) {
    atom a;
    atom_setobj(&a, list);
    // The type "object" written here is what free_list_of later goes by to tell a held list from
    // plain atoms.
    object_addattr_atoms(attr, "value", gensym("object"), 0, 1, &a);
  } else {
    object_addattr_atoms(attr, "value", gensym("atom"), 0, ac, av);
  }
}

void free_list_of(void* attr) {
  void* va = value_attr(attr);
  if (!va) return;
  auto* a = static_cast<_attr*>(va);
  if (a->type != gensym("object")) return;
  atom held;
  long n = 1;
  // Pointing at a local atom with a count of 1 has the value written there, so nothing is
  // allocated and nothing needs freeing.
  atom* p = &held;
  if (attr_get(a, attr, &n, &p) == ERR_NONE && n == 1)
    if (atomarray* list = as_list(held)) {
      atom none;
      atom_setobj(&none, nullptr);
      // The attribute lets go of the array before it is freed, so it never holds a pointer to a
      // dead one.
      attr_set(a, attr, 1, &none);
      object_free(list);
    }
}

// Never returns null: a missing, empty or non-symbol value gives the empty symbol. As symbols are
// unique by name, callers can compare the result by pointer.
symbol* attrattr_sym(void* attr, const char* name) {
  long n = 0;
  atom* av = nullptr;
  symbol* s = gensym("");
  if (object_attr_getvalueof(attr, gensym(name), &n, &av) == ERR_NONE && n > 0 && av &&
      atom_gettype(av) == ATYPE_SYMBOL)
    s = atom_getsym(av);
  if (av) sysmem_freeptr(av);
  return s;
}

void set_attrattr_sym(void* attr, const char* name, symbol* s) {
  atom a;
  atom_setsym(&a, s ? s : gensym(""));
  object_addattr_atoms(attr, name, gensym("symbol"), 0, 1, &a);
}

// ---- making named defaults ----

void* make_attr(symbol* key, symbol* classname, symbol* attrname, symbol* label, symbol* style,
                symbol* category, long enumcount, atom* enumvals, atom* value) {
  // The attribute is given accessors instead of storage: reads and writes go through
  // defaults_attr_get and defaults_attr_set to the "value" that store_value attaches below.
  void* attr = attribute_new(key->name, gensym("atom"), 0, to_method(&defaults_attr_get),
                             to_method(&defaults_attr_set));
  if (!attr) return nullptr;
  if (atomarray* list = value ? as_list(*value) : nullptr) {
    // The array is taken over, not copied, so the caller must not free it afterwards.
    store_value(attr, list, 0, nullptr);
  } else {
    // With no value given, a single 0 is stored. There has to be something, because
    // defaults_attr_set ignores an attribute that has no value yet.
    atom zero;
    atom_setlong(&zero, 0);
    store_value(attr, nullptr, 1, value ? value : &zero);
  }
  symbol* shown = gensym("");
  if (label && label->name && label->name[0]) {
    // The label is cut to 255 characters before it is looked up for translation.
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s", label->name);
    shown = prefs_symbol_tr(gensym(buf));
  }
  set_attrattr_sym(attr, "label", shown);
  set_attrattr_sym(attr, "style", style);
  set_attrattr_sym(attr, "classname", classname);
  set_attrattr_sym(attr, "attrname", attrname);
  if (enumcount > 0 && enumvals)
    object_addattr_atoms(attr, "enumvals", gensym("atom"), 0, enumcount, enumvals);
  symbol* cat = defaults_category(classname, category);
  set_attrattr_sym(attr, "category", cat);
  if (cat == gensym("Patcher")) {
    atom one;
    atom_setlong(&one, 1);
    object_addattr_atoms(attr, "category_first", gensym("long"), 0, 1, &one);
  }
  return attr;
}

// Adds the attribute to the instance in place of one of the same name (whose list goes too).
void add_to(t_defaults* x, symbol* key, void* attr) {
  // Done before the replacement, after which the old attribute's array could no longer be reached.
  if (void* old = object_own_attr(x, key)) free_list_of(old);
  // A refused attribute has no owner, so it is freed here with its list, and its key is not noted
  // in the order.
  if (object_addattr(x, attr) != ERR_NONE) {
    free_list_of(attr);
    object_free(attr);
    return;
  }
  attrorder_note(x, key);
}

void mark_dirty() { g_dirty.store(1); }
void clear_dirty() { g_dirty.store(0); }

}  // namespace zub::defaults

namespace zub {

zubclass* defaults_class() { return defaults::g_class.load(); }
t_defaults* defaults_singleton() { return defaults::g_singleton.load(); }
bool defaults_dirty() { return defaults::g_dirty.load() != 0; }

// Takes null for either argument, so the result of defaults_singleton can be passed in before the
// instance exists.
void* defaults_findattr(t_defaults* x, symbol* key) {
  return x && key ? object_own_attr(x, key) : nullptr;
}

// A list passed in value is handed over to the new attribute, which is why callers build a fresh
// array for it.
void* defaults_define_on(t_defaults* x, symbol* classname, symbol* attrname, symbol* label,
                         symbol* style, symbol* category, long enumcount, atom* enumvals,
                         atom* value) {
  using namespace defaults;
  symbol* key = make_key(classname, attrname);
  if (!x || !key) {
    // Nobody else will free the list once the definition is refused.
    if (atomarray* list = value ? as_list(*value) : nullptr) object_free(list);
    return nullptr;
  }
  void* attr =
      make_attr(key, classname, attrname, label, style, category, enumcount, enumvals, value);
  if (!attr) return nullptr;
  // The built-in value, which saving compares against and "defaultdefaults" goes back to.
  if (dictionary* proto = dictionary_prototypefromclass(defaults_class())) {
    Value v = read_value(attr);
    if (v.list)
      dictionary_appendatoms(proto, key, v.count, v.atoms);
    else if (v.present)
      dictionary_appendatom(proto, key, v.atoms);
  }
  add_to(x, key, attr);
  return attr;
}

}  // namespace zub

// ---- the accessors ----

long defaults_attr_get(t_defaults*, void* attr, long* ac, atom** av) {
  if (!ac || !av) return ERR_INVALID_PTR;
  zub::defaults::Value v = zub::defaults::read_value(attr);
  if (!v.present) return ERR_GENERIC;
  // The caller gets a copy, so it does not matter that v releases its own atoms on return.
  return copyatoms(v.count, v.atoms, ac, av);
}

long defaults_attr_set(t_defaults* x, void* attr, long ac, atom* av) {
  using namespace zub::defaults;
  // A default without a value would make every comparison fail: a set without one is ignored.
  if (ac < 1 || !av) return ERR_NONE;
  // Keeps the old atoms readable for the notification. For a list they are the array's own, so
  // they must be used before the array is overwritten below.
  Value old = read_value(attr);
  if (!old.present) return ERR_NONE;
  // Carries old and new atoms by pointer, so a client may read them during the notification but
  // must not keep them.
  t_defaults_change change{x,
                           old.count,
                           old.atoms,
                           attrattr_sym(attr, "attrname"),
                           attrattr_sym(attr, "classname"),
                           ac,
                           av,
                           attr_getname(static_cast<_attr*>(attr))};
  // Clients compare their values with the old default, so they hear of it first.
  object_notify(x, gensym("defaultvaluechanged"), &change);
  // A list is refilled in place: the array object stays the same, though its length may change,
  // and a list set to one atom is still a list.
  if (old.list)
    atomarray_setatoms(old.list, ac, av);
  else
    attr_set(static_cast<_attr*>(value_attr(attr)), attr, ac, av);
  // An override instance passes by here without marking anything as unsaved.
  if (x && x == zub::defaults_singleton()) mark_dirty();
  return ERR_NONE;
}

// ---- registration ----

namespace {

// The class's built-in value of the attribute: a new atom array for a list, else one atom.
atom builtin_of(zubclass* c, symbol* attrname, bool* found) {
  // The 0 returned on failure looks like a real value, so callers rely on found to tell the two
  // apart.
  atom out;
  atom_setlong(&out, 0);
  *found = false;
  auto* proto = static_cast<dictionary*>(class_extra_lookup(c, gensym("prototype")));
  if (!proto || !zub::object_valid(proto) || object_classname(proto) != gensym("dictionary"))
    return out;
  long n = 0;
  atom* av = nullptr;
  // The atoms still belong to the dictionary, so they are not freed here.
  if (dictionary_getatoms(proto, attrname, &n, &av) != ERR_NONE || n < 1 || !av) return out;
  *found = true;
  // One plain atom is returned as it is. Several atoms, such as the four of a colour, are wrapped
  // in a new array, which the caller must hand over or free.
  if (n == 1 && !zub::defaults::as_list(av[0])) return av[0];
  atom_setobj(&out, atomarray_new(n, av));
  return out;
}

// Plain values count as 1 and lists by their length, so a list of one atom has the same shape as a
// plain value.
long shape_of(const zub::defaults::Value& v) { return v.list ? v.count : 1; }

void from_class(t_defaults* s, zubclass* c, symbol* attrname) {
  void* classattr = class_attr_get(c, attrname);
  // A name the class has no attribute for still gets an entry, with the value 0 and no label or
  // style.
  if (!classattr) {
    zub::defaults_define_on(s, c->name, attrname, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
    return;
  }
  // A class attribute can keep itself out of the store by setting "nodefaultname".
  if (object_attr_getlong(classattr, gensym("nodefaultname")) != 0) return;
  symbol* label = zub::defaults::attrattr_sym(classattr, "label");
  symbol* style = zub::defaults::attrattr_sym(classattr, "style");
  long en = 0;
  atom* ev = nullptr;
  object_attr_getvalueof(classattr, gensym("enumvals"), &en, &ev);
  bool found = false;
  atom value = builtin_of(c, attrname, &found);
  // The null category lets defaults_category choose. A list in value now belongs to the store,
  // while the enum values remain ours and are freed below.
  zub::defaults_define_on(s, c->name, attrname, label, style, nullptr, en, ev, &value);
  if (ev) sysmem_freeptr(ev);
}

// A class that registers after its named default was defined (by a definition file or another
// class): the label, style and category follow the class, the value only when its shape differs.
void update_from_class(void* attr, zubclass* c, symbol* attrname) {
  using namespace zub::defaults;
  void* classattr = class_attr_get(c, attrname);
  if (classattr) {
    symbol* label = attrattr_sym(classattr, "label");
    // Fills in a missing label but never replaces one. A class "foo" whose attribute is labelled
    // "Color" gives "Color (foo)".
    if (attrattr_sym(attr, "label") == gensym("") && label != gensym("")) {
      char buf[256];
      std::snprintf(buf, sizeof buf, "%s (%s)", label->name, c->name->name);
      set_attrattr_sym(attr, "label", gensym(buf));
    }
    symbol* style = attrattr_sym(classattr, "style");
    if (style != gensym("")) set_attrattr_sym(attr, "style", style);
  }
  set_attrattr_sym(attr, "category", defaults_category(c->name, nullptr));
  if (!class_extra_lookup(c, gensym("prototype"))) return;
  bool found = false;
  atom builtin = builtin_of(c, attrname, &found);
  // With no built-in value in the class, the stored one is left as it was.
  if (!found) return;
  atomarray* list = as_list(builtin);
  const long theirs = list ? atomarray_getsize(list) : 1;
  const long ours = shape_of(read_value(attr));
  // A stored single 0 against a colour of four atoms compares 1 with 4, so the class's value takes
  // its place. Two colours compare 4 with 4, and the one defined earlier stays.
  if (theirs != ours) {
    // store_value takes over the list if there is one; the single atom is used when list is null.
    store_value(attr, list, 1, &builtin);
  } else if (list) {
    // The array built for the comparison was not needed, and nothing else holds it.
    object_free(list);
  }
}

}  // namespace

// May be the first use of the store, since asking for the instance creates it. An entry already
// there is adjusted to the class, not redefined, so a value defined earlier can survive.
void defaults_register(zubclass* c, object* attr) {
  if (!c || !attr) return;
  symbol* attrname = attr_getname(reinterpret_cast<_attr*>(attr));
  symbol* key = zub::defaults::make_key(c->name, attrname);
  if (!key) return;
  t_defaults* s = defaults_getinstance();
  if (!s) return;
  if (void* existing = zub::defaults_findattr(s, key))
    update_from_class(existing, c, attrname);
  else
    from_class(s, c, attrname);
}

// ---- look-ups for boxes and patchers ----

namespace {

// The entry could hold some other object under that name, so validity and class are both checked
// before the cast.
t_defaults* override_of(void* x) {
  void* o = nullptr;
  if (object_obex_lookup(x, gensym("defaults"), &o) == ERR_NONE && o && zub::object_valid(o) &&
      object_class(o) == zub::defaults_class())
    return static_cast<t_defaults*>(o);
  return nullptr;
}

// The named-default attribute that applies to the object.
void* applicable(void* x, symbol* attrname) {
  if (!zub::object_valid(x)) return nullptr;
  symbol* key = zub::defaults::make_key(object_classname(x), attrname);
  if (!key) return nullptr;
  t_defaults* over = override_of(x);
  // The patcher's override counts only when the object has none of its own.
  if (!over) {
    void* patcher = nullptr;
    if (object_obex_lookup(x, gensym("#P"), &patcher) == ERR_NONE && patcher &&
        zub::object_valid(patcher))
      over = override_of(patcher);
  }
  // An override need not hold the key. The search then goes straight to the shared instance: an
  // object with its own override never tries the patcher's.
  if (over)
    if (void* a = zub::defaults_findattr(over, key)) return a;
  return zub::defaults_findattr(zub::defaults_singleton(), key);
}

}  // namespace

// On success allocated tells the caller who owns the atoms: 0 means they are the list's own, to be
// read soon and not freed, and 1 means a copy the caller must free.
zub_err defaults_attr_getvalueof(void* x, symbol* attrname, long* ac, atom** av, char* allocated) {
  // Cleared before the first check, so a failed call never asks the caller to free anything.
  if (allocated) *allocated = 0;
  if (!ac || !av) return ERR_GENERIC;
  void* attr = applicable(x, attrname);
  if (!attr) return ERR_GENERIC;
  zub::defaults::Value v = zub::defaults::read_value(attr);
  if (!v.present || v.count < 1) return ERR_GENERIC;
  if (v.list) {
    *ac = v.count;
    *av = v.atoms;
    return ERR_NONE;
  }
  // A single value is the caller's copy.
  *ac = v.count;
  *av = v.owned;
  // Stops the destructor of v from freeing the atoms that have just been handed over.
  v.owned = nullptr;
  if (allocated) *allocated = 1;
  return ERR_NONE;
}

namespace {

// The object's value of the attribute and its applicable default, compared.
bool equal_to_default(void* x, symbol* attrname) {
  // Without an applicable default the answer is false, and a different number of atoms is a
  // difference too.
  long dc = 0;
  atom* dv = nullptr;
  char allocated = 0;
  if (defaults_attr_getvalueof(x, attrname, &dc, &dv, &allocated) != ERR_NONE) return false;
  long vc = 0;
  atom* vv = nullptr;
  bool same = false;
  if (object_attr_getvalueof(x, attrname, &vc, &vv) == ERR_NONE && vc == dc) {
    same = true;
    for (long i = 0; i < vc && same; ++i) same = atom_equal(&vv[i], &dv[i]) != 0;
  }
  if (vv) sysmem_freeptr(vv);
  // The object's value is a copy and is freed above in any case; the default's atoms may belong to
  // a list, hence the test.
  if (allocated && dv) sysmem_freeptr(dv);
  return same;
}

}  // namespace

long defaults_comparevalue(void* x, symbol* attrname) {
  return equal_to_default(x, attrname) ? 1 : 0;
}

long defaults_comparecolor(void* x, symbol* attrname, t_jrgba* color) {
  if (!color) return 0;
  long dc = 0;
  atom* dv = nullptr;
  char allocated = 0;
  if (defaults_attr_getvalueof(x, attrname, &dc, &dv, &allocated) != ERR_NONE) return 0;
  long same = 0;
  // A colour default must have exactly four atoms, in the order red, green, blue, alpha. They are
  // compared exactly, with no tolerance for rounding.
  if (dc == 4) {
    const double c[4] = {color->red, color->green, color->blue, color->alpha};
    same = 1;
    for (int i = 0; i < 4; ++i)
      if (double(atom_getfloat(&dv[i])) != c[i]) same = 0;
  }
  if (allocated && dv) sysmem_freeptr(dv);
  return same;
}

// The client's side of "defaultvaluechanged": an object follows the new default only while it
// still has the old one. If a default goes from 12 to 14, an object at 12 moves to 14, and one set
// to 10 stays at 10. Having nothing to do is not an error, so the result is ERR_NONE throughout.
zub_err defaults_setdefaultvalue(void* x, t_defaults_change* change) {
  if (!change || !change->attrname || change->oldcount < 1 || !change->oldatoms) return ERR_NONE;
  long vc = 0;
  atom* vv = nullptr;
  bool same = false;
  if (object_attr_getvalueof(x, change->attrname, &vc, &vv) == ERR_NONE &&
      vc == change->oldcount) {
    same = true;
    for (long i = 0; i < vc && same; ++i) same = atom_equal(&vv[i], &change->oldatoms[i]) != 0;
  }
  if (vv) sysmem_freeptr(vv);
  if (same) object_attr_setvalueof(x, change->attrname, change->newcount, change->newatoms);
  return ERR_NONE;
}

void defaults_listskinfiles(void) {}

// ---- the class ----

namespace {

// Gives null until build_class has stored the class.
void* defaults_new() {
  zubclass* c = zub::defaults_class();
  return c ? object_alloc(c) : nullptr;
}

// The instance's own attributes go with it, and with them the lists they hold.
void defaults_free(t_defaults* x) {
  // Attributes hold their lists only by pointer, so the arrays have to be freed while the
  // attributes can still be walked. The array of keys is a separate block and is freed at the end.
  mobex* m = zub::object_mobex(x);
  if (!m || !m->attributes) return;
  long n = 0;
  symbol** keys = nullptr;
  if (hashtab_getkeys(m->attributes, &n, &keys) != ERR_NONE || !keys) return;
  for (long i = 0; i < n; ++i)
    if (void* a = zub::object_own_attr(x, keys[i])) zub::defaults::free_list_of(a);
  sysmem_freeptr(keys);
}

// Like the inspector answers after it, writes through the pointer it is given, skipping a null
// one; the return value carries nothing.
void* inspector_title(t_defaults*, symbol** out) {
  if (out) *out = zub::prefs_symbol_tr(gensym("Object Defaults"));
  return nullptr;
}
void* inspector_color(t_defaults*, double* r, double* g, double* b, double* a) {
  if (r) *r = 0.9;
  if (g) *g = 0.9;
  if (b) *b = 0.9;
  if (a) *a = 1.0;
  return nullptr;
}
// The first two outputs are left untouched, so the position remains the caller's own.
void* inspector_rect(t_defaults*, double*, double*, double* w, double* h) {
  if (w) *w = 500;
  if (h) *h = 400;
  return nullptr;
}
void* inspector_clueclass(t_defaults*, symbol** out) {
  if (out) *out = gensym("defaults");
  return nullptr;
}
void* inspector_tabheight(t_defaults*, double* h) {
  if (h) *h = 30;
  return nullptr;
}
// The text is a constant, so the caller must not free it.
void* inspector_tabextras(t_defaults*, const char** text) {
  if (text) *text = "@scrollmode 1 @tabcolor 0.9 0.9 0.9 1.";
  return nullptr;
}
void* inspector_toolbarid(t_defaults*, symbol** out) {
  if (out) *out = gensym("defaultswindow");
  return nullptr;
}
void* inspector_customize(t_defaults*, object* inspector) {
  if (inspector) object_attr_setlong(inspector, gensym("name_width"), 240);
  return nullptr;
}
void* inspector_getcommontabname(t_defaults*, symbol** out) {
  if (out) *out = zub::prefs_symbol_tr(gensym("Patcher"));
  return nullptr;
}
// Picks the attributes for the common tab by their category, which defaults_category sets to
// "Patcher" for the class "jpatcher".
long commontab_filter(void*, void* attr) {
  return attr && zub::defaults::attrattr_sym(attr, "category") == gensym("Patcher") ? 1 : 0;
}
void* inspector_getcommontabfiltermethod(t_defaults*, method* out) {
  if (out) *out = zub::to_method(&commontab_filter);
  return nullptr;
}
long command_enable(t_defaults*) { return 1; }
long notify(t_defaults*) { return 0; }

// An override instance's own copy of a named default of the singleton.
long initnameddefault(t_defaults* x, symbol* key) {
  using namespace zub::defaults;
  // A copy the instance already has is kept, so asking twice does not undo a change made to it.
  if (!key || zub::defaults_findattr(x, key)) return 0;
  void* from = zub::defaults_findattr(zub::defaults_singleton(), key);
  if (!from) return 0;
  Value v = read_value(from);
  if (!v.present) return 0;
  atom value = v.count > 0 ? v.atoms[0] : atom{};
  // The instance gets an array of its own. Sharing the singleton's would let a change to one show
  // in the other, and both would free it.
  if (v.list) atom_setobj(&value, atomarray_new(v.count, v.atoms));
  long en = 0;
  atom* ev = nullptr;
  object_attr_getvalueof(from, gensym("enumvals"), &en, &ev);
  void* attr = make_attr(key, attrattr_sym(from, "classname"), attrattr_sym(from, "attrname"),
                         attrattr_sym(from, "label"), attrattr_sym(from, "style"),
                         attrattr_sym(from, "category"), en, ev, &value);
  if (ev) sysmem_freeptr(ev);
  // Added directly and not through defaults_define_on, so the built-in values stay as they are;
  // the shared instance is not marked as changed either.
  if (attr) add_to(x, key, attr);
  return 0;
}

// The class's prototype with this instance's values of that class in place; the caller frees it.
void* createoverridenprototype(t_defaults* x, zubclass* c) {
  using namespace zub::defaults;
  if (!c) return nullptr;
  auto* proto = static_cast<dictionary*>(class_extra_lookup(c, gensym("prototype")));
  if (!proto || !zub::object_valid(proto) || object_classname(proto) != gensym("dictionary"))
    return nullptr;
  // Works on a clone, so the class's own prototype is never altered. An instance without
  // attributes gives the clone unchanged.
  dictionary* copy = dictionary_clone(proto);
  mobex* m = zub::object_mobex(x);
  if (!copy || !m || !m->attributes) return copy;
  long n = 0;
  symbol** keys = nullptr;
  if (hashtab_getkeys(m->attributes, &n, &keys) != ERR_NONE || !keys) return copy;
  for (long i = 0; i < n; ++i) {
    void* attr = zub::object_own_attr(x, keys[i]);
    // The instance can hold defaults for many classes, so those of other classes are skipped.
    if (!attr || attrattr_sym(attr, "classname") != c->name) continue;
    Value v = read_value(attr);
    if (!v.present || v.count < 1) continue;
    // A class prototype is indexed by the bare attribute name, not by the key that joins class and
    // attribute.
    symbol* name = attrattr_sym(attr, "attrname");
    if (v.list || v.count > 1)
      dictionary_appendatoms(copy, name, v.count, v.atoms);
    else
      dictionary_appendatom(copy, name, v.atoms);
  }
  sysmem_freeptr(keys);
  return copy;
}

// Every named default back to its built-in value, through the setter (so that clients hear it).
long defaultdefaults(t_defaults* x, symbol*, long, atom*, atom*) {
  dictionary* proto = dictionary_prototypefromclass(zub::defaults_class());
  mobex* m = zub::object_mobex(x);
  if (!proto || !m || !m->attributes) return 0;
  long n = 0;
  symbol** keys = nullptr;
  if (hashtab_getkeys(m->attributes, &n, &keys) != ERR_NONE || !keys) return 0;
  for (long i = 0; i < n; ++i) {
    long pc = 0;
    atom* pv = nullptr;
    // Attributes without a recorded built-in value keep what they have.
    if (dictionary_getatoms(proto, keys[i], &pc, &pv) != ERR_NONE || pc < 1 || !pv) continue;
    // A copy: the setter must not read the prototype's own atoms while they could change.
    long cc = 0;
    atom* cv = nullptr;
    if (copyatoms(pc, pv, &cc, &cv) == ERR_NONE && cv) {
      // Runs defaults_attr_set, so clients at the old default follow, and on the shared instance
      // the change is marked as unsaved.
      object_attr_setvalueof(x, keys[i], cc, cv);
      sysmem_freeptr(cv);
    }
  }
  sysmem_freeptr(keys);
  return 0;
}

void build_class() {
  static std::once_flag once;
  std::call_once(once, [] {
    zubclass* c = class_new("defaults", zub::to_method(&defaults_new),
                            zub::to_method(&defaults_free), long(sizeof(t_defaults)), nullptr, 0);
    if (!c) return;
    // The attributes added to an instance hang from this field, so its place must be known before
    // the first instance is allocated.
    class_obexoffset_set(c, long(offsetof(t_defaults, obex)));
    zub::add_direct<&inspector_title>(c, "inspector_title");
    zub::add_direct<&inspector_color>(c, "inspector_color");
    zub::add_direct<&inspector_rect>(c, "inspector_rect");
    zub::add_direct<&inspector_clueclass>(c, "inspector_clueclass");
    zub::add_direct<&inspector_tabheight>(c, "inspector_tabheight");
    zub::add_direct<&inspector_tabextras>(c, "inspector_tabextras");
    zub::add_direct<&inspector_toolbarid>(c, "inspector_toolbarid");
    zub::add_direct<&inspector_customize>(c, "inspector_customize");
    zub::add_direct<&inspector_getcommontabname>(c, "inspector_getcommontabname");
    zub::add_direct<&inspector_getcommontabfiltermethod>(c,
                                                         "inspector_getcommontabfiltermethod");
    class_addmethod(c, zub::to_method(&zub::defaults::dumpclass), "dumpclass", ATYPE_SYMBOL,
                    ATYPE_OPT_SYMBOL, 0);
    zub::add_direct<&command_enable>(c, "command_enable");
    class_addmethod(c, zub::to_method(&zub::defaults::loadskin), "loadskin", ATYPE_GIMMEBACK, 0);
    class_addmethod(c, zub::to_method(&zub::defaults::saveskin), "saveskin", ATYPE_GIMMEBACK, 0);
    class_addmethod(c, zub::to_method(&defaultdefaults), "defaultdefaults", ATYPE_GIMMEBACK, 0);
    zub::add_direct<&notify>(c, "notify");
    zub::add_direct<&initnameddefault>(c, "initnameddefault");
    zub::add_direct<&createoverridenprototype>(c, "createoverridenprototype");
    class_register(gensym("nobox"), c);
    // Published once the methods are in place and the class is registered. If class_new failed, it
    // stays null and no second attempt is made.
    zub::defaults::g_class.store(c);
  });
}

}  // namespace

// Later calls return from the first line. Callers racing on first use wait in call_once for the
// single creation, and if that fails they get null from then on. Nothing run during the creation
// may call this function again, as it would wait for itself.
t_defaults* defaults_getinstance(void) {
  if (t_defaults* s = zub::defaults_singleton()) return s;
  static std::once_flag once;
  std::call_once(once, [] {
    build_class();
    if (!zub::defaults_class()) return;
    auto* x = static_cast<t_defaults*>(object_new(gensym("nobox"), gensym("defaults")));
    if (!x) return;
    object_register(gensym("nobox"), symbol_unique(), x);
    // Binds the instance to the symbol "defs", so it can be found by that name.
    gensym("defs")->thing = x;
    zub::defaults::g_singleton.store(x);
  });
  return zub::defaults_singleton();
}
