/*
 * Keeps an ordered list of objects under inspection and answers questions about their attributes,
 * either across the whole list or for one object. A list owns its array of pointers but not the
 * objects in it, and loops take their bound from objectlist_count, which turns a null list or a
 * missing array into zero passes. Queries over a set build on the single-object queries at the
 * end, in part through a cache that lives for one call. Changes go out either straight to the
 * objects or through a patcher controller, which also records the paste transaction for undo. Atom
 * arrays, name arrays and texts handed out belong to the caller, and texts must go back through
 * object_attr_freetext.
 */
#include "ui/inspector/objectlist.h"

#include <cinttypes>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "graphics/fill.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/runtime/translated.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/patcher.h"
#include "patcher/patchernotify.h"
#include "patcher/patchline.h"
#include "patcher/records.h"
#include "patcher/undoattr.h"
#include "patcher/undocontroller.h"
#include "ui/inspector/services.h"

namespace zub::inspector {

namespace {

// Filled by the first successful objectlist_class call and reused from then on.
zubclass* g_objectlist_class = nullptr;
// Shared result for "no text". It is static storage, so object_attr_freetext recognises it by
// address and leaves it alone; passing it straight to sysmem_freeptr would be an error.
char g_objectlist_emptytext[1] = {0};

// Registered as the class's free function, so object_free on a list ends up here. Only the pointer
// array is released; the listed objects live on.
void objectlist_freefn(objectlist* x) {
  if (x->objects) sysmem_freeptr(x->objects);
  x->objects = nullptr;
  x->count = 0;
}

// Null and invalid objects give false, so callers may test before casting to t_jbox. A patcher is
// refused by name even if its class carries the box flag, because it must be handled as a patcher
// and not as a box.
bool objectlist_isbox(object* o) {
  zubclass* c = o ? zub::object_valid_class(o) : nullptr;
  return c && (c->flags & CLASSFLAG_BOX) && object_classname(o) != gensym("jpatcher");
}

// The box's object, or the box itself when it holds none.
object* objectlist_boxobject(object* o) {
  if (!objectlist_isbox(o)) return o;
  // A box that holds no object stands for itself, so the result is null only when the input is.
  object* held = jbox_get_object(reinterpret_cast<t_jbox*>(o));
  return held ? held : o;
}

// Reads one attribute of an attribute as a number. A missing object, name or attribute reads as 0,
// so callers cannot tell "absent" from "off", and the yes/no queries below rely on that.
long objectlist_attrlong(object* x, symbol* name, const char* which) {
  if (!x || !name || !object_attr_get(x, name)) return 0;
  return object_attr_attr_getlong(x, name, gensym(which));
}

// With `boxes` set, the name is that of the object inside the box. An object that answers
// "helpname" names itself; the class name is the fallback.
symbol* objectlist_displayname(object* o, long boxes) {
  if (boxes) o = objectlist_boxobject(o);
  if (!o) return gensym("");
  if (zgetfn(o, gensym("helpname"))) {
    char buf[512];
    // Cleared first so that a method that writes nothing yields an empty name, and terminated
    // again after the call so that gensym stops within the 512 bytes.
    buf[0] = 0;
    object_method(o, gensym("helpname"), buf);
    buf[sizeof buf - 1] = 0;
    return gensym(buf);
  }
  return object_classname(o);
}

// The patcher an object's change belongs to: a patcher's own top-level patcher, or that of the
// patcher holding the object's box.
t_jpatcher* objectlist_toppatcher_of(object* o) {
  if (!o) return nullptr;
  if (object_classname(o) == gensym("jpatcher"))
    return jpatcher_get_toppatcher(reinterpret_cast<t_jpatcher*>(o));
  object* box = nullptr;
  if (objectlist_isbox(o))
    box = o;
  else
    object_obex_lookup(o, gensym("#B"), reinterpret_cast<void**>(&box));
  // The "#B" lookup result is tested again with objectlist_isbox before the cast, so an object
  // without a box, or with something else stored there, ends with no patcher.
  t_jpatcher* p = box && objectlist_isbox(box) ? jbox_get_patcher(reinterpret_cast<t_jbox*>(box))
                                               : nullptr;
  return p ? jpatcher_get_toppatcher(p) : nullptr;
}

// Holds a UI event context open for the lifetime of a scope. With a null top patcher nothing is
// begun, so callers can pass the result of objectlist_toppatcher_of unchecked.
class ObjectListContext {
 public:
  explicit ObjectListContext(t_jpatcher* top)
      : open_(top && eventcontext_begin(EVENTCONTEXT_CLASS_UI, EVENTCONTEXT_VARIANT_NONE, 0, top)) {}
  // Ends only a context this object really began; an unmatched end would break the pairing of an
  // enclosing context.
  ~ObjectListContext() {
    if (open_) eventcontext_end();
  }
  ObjectListContext(const ObjectListContext&) = delete;
  ObjectListContext& operator=(const ObjectListContext&) = delete;

 private:
  bool open_;
};

// Owns the atoms of one attribute value and frees them at scope end. It cannot be copied, since
// two owners would free the same array twice.
struct ObjectListValue {
  long ac = 0;
  atom* av = nullptr;
  ObjectListValue() = default;
  ObjectListValue(object* x, symbol* name) {
    // A failed read leaves the value empty and the pointer is dropped without being freed.
    if (object_attr_getvalueof(x, name, &ac, &av) != 0) {
      ac = 0;
      av = nullptr;
    }
    // An array that came back with no atoms is freed at once, so a non-null `av` afterwards means
    // at least one atom.
    if (ac <= 0 && av) {
      sysmem_freeptr(av);
      av = nullptr;
      ac = 0;
    }
  }
  ~ObjectListValue() {
    if (av) sysmem_freeptr(av);
  }
  ObjectListValue(const ObjectListValue&) = delete;
  ObjectListValue& operator=(const ObjectListValue&) = delete;
};

// Whether the attribute holds more than one value: an array of more than one element, or a
// value of more than one atom now.
bool objectlist_holdsmany(object* x, symbol* name, _attr* a) {
  // An array attribute counts by its declared size, whatever it holds now: size 4 is "many" even
  // if one value is currently set. Other attributes are judged by their present value, which costs
  // a read.
  if (object_classname(a) == gensym("attr_offset_array") &&
      reinterpret_cast<_attr_offset_array*>(a)->size > 1)
    return true;
  ObjectListValue v(x, name);
  return v.ac > 1;
}

// What the set queries ask of one object's attribute. Objects of one class share their class's
// attributes (and so their attributes of attributes) unless they have one of their own of that
// name: the answers are kept per class and name while one query walks a list.
struct ObjectListAnswers {
  bool present = false;
  bool inspectable = false;
  bool unique = false;
  bool basic = false;
  bool jboxattr = false;
};

// Create one per query and let it die with the query: entries are not refreshed, so answers kept
// longer would miss later changes to the attributes.
class ObjectListAnswerCache {
 public:
  const ObjectListAnswers& get(object* o, symbol* name) {
    // An object's own attribute may differ from its class's attribute of the same name, so its
    // answers must not enter the shared table. They go into `fresh_`, which the next such call
    // overwrites: use the returned reference before calling get again.
    if (zub::object_own_attr(o, name)) {
      fresh_ = compute(o, name);
      return fresh_;
    }
    const auto key = std::make_pair(static_cast<void*>(object_class(o)), name);
    auto it = cache_.find(key);
    if (it != cache_.end()) return it->second;
    // Map nodes do not move on insertion, so references to stored entries stay valid while the
    // cache lives.
    return cache_.emplace(key, compute(o, name)).first->second;
  }

 private:
  static ObjectListAnswers compute(object* o, symbol* name) {
    ObjectListAnswers a;
    a.present = object_attr_get(o, name) != nullptr;
    // For a missing attribute all answers stay false, which makes the "all objects" queries fail
    // for that name.
    if (!a.present) return a;
    a.inspectable = object_attr_inspectable(o, name) != 0;
    a.unique = object_attr_unique(o, name) != 0;
    a.basic = objectlist_attrlong(o, name, "basic") != 0;
    a.jboxattr = object_attr_jboxattr(o, name) != 0;
    return a;
  }
  std::map<std::pair<void*, symbol*>, ObjectListAnswers> cache_;
  ObjectListAnswers fresh_;
};

// Length is compared first, so the loop can index both arrays by the same count. Two empty values
// are equal.
bool objectlist_sameatoms(long ac, const atom* av, long bc, const atom* bv) {
  if (ac != bc) return false;
  for (long i = 0; i < ac; ++i)
    if (!atom_equal(av + i, bv + i)) return false;
  return true;
}

}  // namespace

zubclass* objectlist_class() {
  if (g_objectlist_class) return g_objectlist_class;
  zubclass* c = class_new("objectlist", nullptr, zub::to_method(&objectlist_freefn),
                          long(sizeof(objectlist)), nullptr, 0);
  // The pointer is stored only on success, so a failed creation is tried again by the next call.
  if (c) g_objectlist_class = c;
  return g_objectlist_class;
}

// Returns the symbol held by an attribute's attribute, such as its "label" or "category". Null
// covers every other case: no such attribute, an empty value, or a first atom that is not a
// symbol.
symbol* attr_symattr(object* x, symbol* attrname, const char* which) {
  void* a = x && attrname ? object_attr_get(x, attrname) : nullptr;
  if (!a || !object_attr_attr_get(x, attrname, gensym(which))) return nullptr;
  long ac = 0;
  atom* av = nullptr;
  symbol* s = nullptr;
  if (object_attr_attr_getvalueof(x, attrname, gensym(which), &ac, &av) == 0 && ac > 0 && av &&
      atom_gettype(av) == ATYPE_SYMBOL)
    s = atom_getsym(av);
  if (av && ac > 0) sysmem_freeptr(av);
  return s;
}

}  // namespace zub::inspector

using namespace zub::inspector;

// ---- making and comparing ----

objectlist* objectlist_new(long count, object** array) {
  // Makes a list from a copy of `array`. With a null `array` the slots are zeroed and the caller
  // must fill them before using the list, as objectlist_fromboxobjectlist does.
  zubclass* c = objectlist_class();
  if (!c) return nullptr;
  auto* x = static_cast<objectlist*>(object_alloc(c));
  if (!x) return nullptr;
  x->count = 0;
  x->objects = nullptr;
  if (count > 0) {
    x->objects = static_cast<object**>(sysmem_newptrclear(long(sizeof(object*)) * count));
    // The count is still 0 here, so when the array cannot be allocated the caller gets a valid
    // empty list rather than a count without storage.
    if (!x->objects) return x;
    x->count = int32_t(count);
    if (array) std::memcpy(x->objects, array, sizeof(object*) * size_t(count));
  }
  return x;
}

// Keeps the acceptable objects in their order and posts an error for each rejected atom, so the
// list can be shorter than `count`: an object, the number 5 and another object give a list of 2. A
// positive count without atoms makes that many null slots.
objectlist* objectlist_new_fromatoms(long count, atom* atoms, long /*longs*/) {
  if (count <= 0) return objectlist_new(0, nullptr);
  if (!atoms) return objectlist_new(count, nullptr);
  std::vector<object*> objs;
  for (long i = 0; i < count; ++i) {
    atom* a = atoms + i;
    // Validity is checked before the class name is asked for, so a stale pointer leaves `cls` null
    // and falls through to the last message.
    symbol* cls = atom_gettype(a) == ATYPE_OBJECT && zub::object_valid(atom_getobj(a))
                      ? object_classname(atom_getobj(a))
                      : nullptr;
    if (cls == gensym("dictionary") || cls == gensym("atomarray") || cls == gensym("string")) {
      // Values a document holds are never the objects to inspect.
      error("objectlist: a %s is not an object to inspect", cls->name);
    } else if (cls) {
      objs.push_back(static_cast<object*>(atom_getobj(a)));
    } else if (atom_gettype(a) == ATYPE_LONG || atom_gettype(a) == ATYPE_FLOAT) {
      error("objectlist: %" PRId32 " is not an object", int32_t(atom_getlong(a)));
    } else if (atom_gettype(a) == ATYPE_SYMBOL) {
      error("objectlist: %s is not an object", atom_getsym(a)->name);
    } else {
      error("objectlist: an inspected object is no longer there");
    }
  }
  return objectlist_new(long(objs.size()), objs.empty() ? nullptr : objs.data());
}

// Entry i of the result belongs to box i, so the two lists can be walked in parallel. A box
// without an object appears in both.
objectlist* objectlist_fromboxobjectlist(objectlist* boxes) {
  const long n = objectlist_count(boxes);
  objectlist* x = objectlist_new(n, nullptr);
  if (!x) return nullptr;
  // Bounded by the new list's count and not by `n`: if its array could not be allocated the count
  // is 0 and nothing is written.
  for (long i = 0; i < x->count; ++i) x->objects[i] = objectlist_boxobject(boxes->objects[i]);
  return x;
}

void objectlist_free(objectlist* x) {
  if (x) object_free(x);
}

// On success the caller frees the array with sysmem_freeptr. An empty list is also a success, with
// count 0 and a null array, so callers must look at the count as well as the result.
zub_err objectlist_toatoms(objectlist* x, long* count, atom** atoms) {
  if (!count || !atoms) return ERR_GENERIC;
  *count = 0;
  *atoms = nullptr;
  const long n = objectlist_count(x);
  if (n == 0) return ERR_NONE;
  *atoms = static_cast<atom*>(sysmem_newptr(long(sizeof(atom)) * n));
  if (!*atoms) return ERR_GENERIC;
  for (long i = 0; i < n; ++i) atom_setobj(*atoms + i, x->objects[i]);
  *count = n;
  return ERR_NONE;
}

// The bound to use for every walk: a null list, or one without an array, counts as 0 whatever its
// count field says.
long objectlist_count(objectlist* x) { return x && x->objects ? x->count : 0; }

object* objectlist_getfirst(objectlist* x) {
  return objectlist_count(x) ? x->objects[0] : nullptr;
}

// Order matters: A B and B A are different lists. Two empty lists, null included, are the same.
long objectlist_same(objectlist* a, objectlist* b) {
  const long n = objectlist_count(a);
  if (n != objectlist_count(b)) return 0;
  for (long i = 0; i < n; ++i)
    if (a->objects[i] != b->objects[i]) return 0;
  return 1;
}

long objectlist_contains(objectlist* x, object* o) {
  for (long i = 0; i < objectlist_count(x); ++i)
    if (x->objects[i] == o) return 1;
  return 0;
}

// Unlike objectlist_same, this ignores order: a list A B matches the array B A. A null list
// matches only a count of 0.
long objectlist_matchlist(objectlist* x, long count, object** array) {
  if (!x) return count == 0;
  if (objectlist_count(x) != count) return 0;
  for (long i = 0; i < count; ++i)
    if (!array || !objectlist_contains(x, array[i])) return 0;
  return 1;
}

// Position matters here, and each atom must be an object atom. A null list never matches, not even
// a count of 0.
long objectlist_atom_sameobjects(objectlist* x, long count, atom* atoms) {
  if (!x || objectlist_count(x) != count) return 0;
  for (long i = 0; i < count; ++i)
    if (!atoms || atom_gettype(atoms + i) != ATYPE_OBJECT || atom_getobj(atoms + i) != x->objects[i])
      return 0;
  return 1;
}

long objectlist_sameclass(objectlist* x) { return objectlist_classname(x) ? 1 : 0; }

// Null means either an empty list or mixed classes; objectlist_sameclass turns this into 0, so an
// empty list does not count as being of one class.
symbol* objectlist_classname(objectlist* x) {
  const long n = objectlist_count(x);
  if (!n) return nullptr;
  symbol* name = object_classname(x->objects[0]);
  for (long i = 1; i < n; ++i)
    if (object_classname(x->objects[i]) != name) return nullptr;
  return name;
}

void objectlist_remove(objectlist* x, object* o) {
  const long n = objectlist_count(x);
  long at = -1;
  // The search runs to the end, so for an object listed twice the later entry is the one removed.
  for (long i = 0; i < n; ++i)
    if (x->objects[i] == o) at = i;
  if (at < 0) return;
  if (n == 1) {
    x->count = 0;  // the array stays
    return;
  }
  // The smaller array is completed before the old one is released, so a failed allocation leaves
  // the list unchanged. Removing B from A B C copies A to slot 0, skips index 1 and copies C to
  // slot 1.
  auto* a = static_cast<object**>(sysmem_newptr(long(sizeof(object*)) * (n - 1)));
  if (!a) return;
  for (long i = 0, j = 0; i < n; ++i)
    if (i != at) a[j++] = x->objects[i];
  sysmem_freeptr(x->objects);
  x->objects = a;
  x->count = int32_t(n - 1);
}

// One shared display name is returned as it is. Differing names give the translated "multiple
// objects", or an empty symbol when `quiet` is set; an empty list gives an empty symbol too.
symbol* objectlist_objectname(objectlist* x, long boxes, long quiet) {
  const long n = objectlist_count(x);
  if (!n) return gensym("");
  symbol* name = objectlist_displayname(x->objects[0], boxes);
  for (long i = 1; i < n; ++i)
    if (objectlist_displayname(x->objects[i], boxes) != name)
      return quiet ? gensym("") : gensym_tr("multiple objects");
  return name;
}

// ---- acting on every object ----

void objectlist_attach(objectlist* x, object* client) {
  for (long i = 0; i < objectlist_count(x); ++i)
    object_attach_byptr_register(client, x->objects[i], gensym("box"));
}

// Pass the same client that was given to objectlist_attach, and call this while the list still
// holds the objects that were attached.
void objectlist_detach(objectlist* x, object* client) {
  for (long i = 0; i < objectlist_count(x); ++i) object_detach_byptr(client, x->objects[i]);
}

void objectlist_notify(objectlist* x, symbol* s, void* data) {
  for (long i = 0; i < objectlist_count(x); ++i) object_notify(x->objects[i], s, data);
}

// Each kind of object has its own way to redraw. The patcher and patch line are picked by class
// name first; an object that is none of the three kinds is left alone.
void objectlist_redraw(objectlist* x) {
  for (long i = 0; i < objectlist_count(x); ++i) {
    object* o = x->objects[i];
    symbol* cls = object_classname(o);
    if (cls == gensym("jpatcher"))
      jpatcher_redraw(reinterpret_cast<t_jpatcher*>(o));
    else if (cls == gensym("jpatchline"))
      jpatchline_notifychanged(reinterpret_cast<t_jpatchline*>(o));
    else if (objectlist_isbox(o))
      jbox_redraw(reinterpret_cast<t_jbox*>(o));
  }
}

void objectlist_show(objectlist* x) {
  if (objectlist_count(x))
    zub::hook(&InspectorServices::object_show)(objectlist_count(x), x->objects);
}

// Gives each object an attribute of its own, since one attribute object cannot be shared between
// them. An object that refuses it is skipped and the rest continue, so the result, the first
// attribute added, may belong to a later object; null means none was added.
void* objectlist_addattr(objectlist* x, symbol* name, symbol* type, long flags, long ac,
                         atom* av) {
  void* first = nullptr;
  if (!name) return nullptr;
  for (long i = 0; i < objectlist_count(x); ++i) {
    void* a = attribute_new(name->name, type, flags, nullptr, nullptr);
    if (!a) continue;
    if (object_addattr(x->objects[i], a) != ERR_NONE) {
      // A refused attribute has no owner, so it is released here.
      object_free(a);
      continue;
    }
    if (ac > 0 && av) object_attr_setvalueof(x->objects[i], name, ac, av);
    // Marks the attribute as belonging to this instance, after it is attached, because the mark is
    // set by name through the object.
    object_attr_addattr_parse(x->objects[i], name->name, "instanceattr", gensym("long"), 0, "1");
    if (!first) first = object_attr_get(x->objects[i], name);
  }
  return first;
}

void objectlist_deleteattr(objectlist* x, symbol* name) {
  for (long i = 0; i < objectlist_count(x); ++i) object_deleteattr(x->objects[i], name);
}

void objectlist_freeze(objectlist* x, symbol* name, long flag) {
  for (long i = 0; i < objectlist_count(x); ++i) object_attr_freeze(x->objects[i], name, flag);
}

void objectlist_attr_setunits(objectlist* x, symbol* name, symbol* unit) {
  for (long i = 0; i < objectlist_count(x); ++i)
    object_method(x->objects[i], gensym("setunitsym"), name, unit);
}

void objectlist_attr_setvalueof(objectlist* x, symbol* name, long ac, atom* av) {
  for (long i = 0; i < objectlist_count(x); ++i) {
    object* o = x->objects[i];
    // Declared inside the loop so that each object's context is closed before the next one opens;
    // the objects may sit under different top patchers.
    ObjectListContext context(objectlist_toppatcher_of(o));
    // A patcher's attribute is set through its controller when it has one, and directly otherwise.
    if (object_classname(o) == gensym("jpatcher")) {
      auto* ctl = reinterpret_cast<t_jpatchercontroller*>(
          jpatcher_get_controller(reinterpret_cast<t_jpatcher*>(o)));
      if (ctl)
        jpatchercontroller_setpatcherattr(ctl, name, ac, av);
      else
        object_attr_setvalueof(o, name, ac, av);
    } else {
      object_attr_setvalueof(o, name, ac, av);
    }
  }
}

// Sets the value on all objects in one controller call. Without a controller, or with an empty
// list, nothing happens; there is no direct fallback as in objectlist_attr_setvalueof.
void objectlist_setattr(objectlist* x, symbol* name, t_jpatchercontroller* ctl, long ac,
                        atom* av) {
  long n = 0;
  atom* objs = nullptr;
  if (!ctl || objectlist_toatoms(x, &n, &objs) != ERR_NONE || n == 0) return;
  // A value that is a single dictionary takes the controller's dictionary route; any other value
  // is passed on as atoms.
  if (ac == 1 && av && atom_gettype(av) == ATYPE_OBJECT &&
      object_classname(atom_getobj(av)) == gensym("dictionary"))
    jpatchercontroller_dictionary_setattr(ctl, name, static_cast<dictionary*>(atom_getobj(av)), 0,
                                          n, objs);
  else
    jpatchercontroller_setattr(ctl, n, objs, name, 0, ac, av);
  // Frees the atom array only, not the objects its atoms point to.
  sysmem_freeptr(objs);
}

// The entries of a pasted dictionary that may become attribute values: plain atoms, and a
// dictionary only for a fill attribute of the object (a copy). Objects held in other entries
// would be set into attributes and into undo steps that outlive the pasted dictionary.
dictionary* objectlist_pastable(dictionary* d, object* first) {
  dictionary* out = dictionary_new();
  if (!out) return nullptr;
  long nkeys = 0;
  symbol** keys = nullptr;
  // Unreadable keys give an empty dictionary and not null, so the paste goes on with nothing to
  // apply.
  if (dictionary_getkeys(d, &nkeys, &keys) != ERR_NONE || !keys) return out;
  for (long k = 0; k < nkeys; ++k) {
    long ac = 0;
    atom* av = nullptr;
    if (dictionary_getatoms(d, keys[k], &ac, &av) != ERR_NONE || ac <= 0 || !av) continue;
    bool plain = true;
    // Stops at the first object atom; one is enough to disqualify the entry as plain.
    for (long i = 0; i < ac && plain; ++i) plain = atom_gettype(av + i) != ATYPE_OBJECT;
    if (plain) {
      // A list such as 1 2 3 is copied whole. A list that mixes numbers with an object fails both
      // this test and the single-atom test below, and is dropped.
      dictionary_appendatoms(out, keys[k], ac, av);
    } else if (ac == 1 && object_classname(atom_getobj(av)) == gensym("dictionary") &&
               object_attr_getfill(first, keys[k])) {
      // The clone makes the result independent of the pasted dictionary, which may be freed while
      // the new value is still in use.
      if (dictionary* copy = dictionary_clone(static_cast<dictionary*>(atom_getobj(av))))
        dictionary_appenddictionary(out, keys[k], reinterpret_cast<object*>(copy));
    }
  }
  dictionary_freekeys(d, nkeys, keys);
  return out;
}

// Filters the pasted dictionary, then brackets the change: begin the transaction, save the values
// before, apply, save the values after, end. That order is what gives undo both states, so keep
// the two save loops on either side of the apply loop and over the same `saved` list.
void objectlist_apply(objectlist* x, symbol* attrname, dictionary* pasted) {
  const long n = objectlist_count(x);
  if (!n || !pasted || !attrname) return;
  object* first = x->objects[0];
  dictionary* d = objectlist_pastable(pasted, first);
  if (!d) return;
  t_jpatchercontroller* ctl = nullptr;
  // The controller comes from the first object's patcher and serves the whole list. If the first
  // object is not a box in a patcher, the paste is still applied, but without an undo step.
  if (objectlist_isbox(first))
    if (t_jpatcher* p = jbox_get_patcher(reinterpret_cast<t_jbox*>(first)))
      ctl = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(p));
  // Every key that names an attribute of the objects may change: all of them are saved, so that
  // undo puts back everything the paste applied, not only the row's attribute.
  std::vector<symbol*> saved{attrname};
  long nkeys = 0;
  symbol** keys = nullptr;
  if (dictionary_getkeys(d, &nkeys, &keys) == ERR_NONE && keys) {
    // The row's attribute is already first in `saved`, so it is skipped to avoid saving it twice.
    // With row attribute `color` and pasted keys `color`, `fontsize` and an unknown `foo`, the
    // saved names are `color` and `fontsize`.
    for (long k = 0; k < nkeys; ++k)
      if (keys[k] != attrname && object_attr_get(first, keys[k])) saved.push_back(keys[k]);
    dictionary_freekeys(d, nkeys, keys);
  }
  long bc = 0;
  atom* boxes = nullptr;
  objectlist_toatoms(x, &bc, &boxes);
  if (ctl) {
    jpatchercontroller_begintransaction_localized(ctl, gensym("pasteattr"));
    for (symbol* s : saved) jpatchercontroller_saveattr(ctl, 0, bc, boxes, s);
  }
  for (long i = 0; i < n; ++i) dictionary_applyattributes(d, x->objects[i], attrname);
  if (ctl) {
    for (symbol* s : saved) jpatchercontroller_saveattr(ctl, 1, bc, boxes, s);
    jpatchercontroller_endtransaction(ctl);
  }
  if (boxes) sysmem_freeptr(boxes);
  // The filtered dictionary is this function's own and is freed last, after the values have been
  // applied and saved; `pasted` stays with the caller.
  object_free(d);
}

// ---- set queries ----

long objectlist_attr_allbasic(objectlist* x, symbol* name) {
  // One object without the attribute, or without the mark, settles the answer as 0. An empty list
  // also gives 0, so "all" never holds for nothing.
  const long n = objectlist_count(x);
  ObjectListAnswerCache cache;
  for (long i = 0; i < n; ++i)
    if (!cache.get(x->objects[i], name).basic) return 0;
  return n ? 1 : 0;
}

long objectlist_attr_alljboxattr(objectlist* x, symbol* name) {
  const long n = objectlist_count(x);
  ObjectListAnswerCache cache;
  for (long i = 0; i < n; ++i)
    if (!cache.get(x->objects[i], name).jboxattr) return 0;
  return n ? 1 : 0;
}

long objectlist_attr_allsaveable(objectlist* x, symbol* name) {
  const long n = objectlist_count(x);
  for (long i = 0; i < n; ++i)
    if (!object_attr_saveable(x->objects[i], name)) return 0;
  return n ? 1 : 0;
}

// One frozen object is enough, and an empty list gives 0, the opposite reading from the "all"
// queries above.
long objectlist_attr_anyfrozen(objectlist* x, symbol* name) {
  for (long i = 0; i < objectlist_count(x); ++i)
    if (object_attr_frozen(x->objects[i], name)) return 1;
  return 0;
}

// True when some object's current value differs from its frozen one. frozen_comparevalue also
// returns 0 when the frozen value cannot be read, so that case counts as deviating.
long objectlist_attr_anyfrozen_deviating(objectlist* x, symbol* name) {
  for (long i = 0; i < objectlist_count(x); ++i)
    if (object_attr_frozen(x->objects[i], name) && !frozen_comparevalue(x->objects[i], name))
      return 1;
  return 0;
}

// The same test against the stored defaults. An object without a default for the attribute is
// passed over and cannot make the answer 1.
long objectlist_attr_hasnameddefault_deviating(objectlist* x, symbol* name) {
  for (long i = 0; i < objectlist_count(x); ++i)
    if (object_attr_hasdefault(x->objects[i], name) &&
        !zub::hook(&InspectorServices::defaults_comparevalue)(x->objects[i], name))
      return 1;
  return 0;
}

// Only the first object is asked. Both outputs are cleared up front and again on failure, so the
// caller sees either a value or 0 and null.
void objectlist_attr_getenumenabled(objectlist* x, symbol* name, long* count, atom** atoms) {
  if (count) *count = 0;
  if (atoms) *atoms = nullptr;
  object* first = objectlist_getfirst(x);
  if (!first || !count || !atoms || !object_attr_get(first, name)) return;
  if (object_attr_attr_getvalueof(first, name, gensym("enumenabled"), count, atoms) != 0) {
    *count = 0;
    *atoms = nullptr;
  }
}

// Starts from the first object's attribute names and strikes out those that fail, so the result
// keeps that object's order. On success the caller frees the array, but not the symbols; in all
// other cases the outputs are 0 and null.
void objectlist_getcommonboxattributes(objectlist* x, long* count, symbol*** names) {
  if (count) *count = 0;
  if (names) *names = nullptr;
  const long n = objectlist_count(x);
  if (!n || !count || !names) return;
  long nc = 0;
  symbol** cand = nullptr;
  if (object_attr_getnames(x->objects[0], &nc, &cand) != ERR_NONE || !cand || nc <= 0) {
    if (cand) sysmem_freeptr(cand);
    return;
  }
  std::vector<symbol*> keep;
  ObjectListAnswerCache cache;
  for (long c = 0; c < nc; ++c) {
    symbol* s = cand[c];
    bool ok = true;
    for (long i = (n == 1 ? 0 : 1); i < n && ok; ++i) {
      const ObjectListAnswers& a = cache.get(x->objects[i], s);
      // Uniqueness matters only for several objects: a "unique" attribute is offered for one
      // object and struck out as soon as there are two.
      if (!a.present || !a.inspectable || (n > 1 && a.unique)) ok = false;
    }
    if (ok) keep.push_back(s);
  }
  sysmem_freeptr(cand);
  // With nothing left the outputs stay 0 and null, which avoids handing out a zero-length array.
  if (keep.empty()) return;
  *names = static_cast<symbol**>(sysmem_newptr(long(sizeof(symbol*) * keep.size())));
  if (!*names) return;
  std::memcpy(*names, keep.data(), sizeof(symbol*) * keep.size());
  *count = long(keep.size());
}

// Works only when the listed objects share one class name, and then takes the first object's
// inspectable attributes for all of them. Mixed classes, an empty list and patchers give 0 and
// null. The caller frees the array.
void objectlist_getcommonobjattributes(objectlist* x, long* count, symbol*** names) {
  if (count) *count = 0;
  if (names) *names = nullptr;
  symbol* cls = objectlist_classname(x);
  if (!cls || cls == gensym("jpatcher") || !count || !names) return;
  object* first = x->objects[0];
  long nc = 0;
  symbol** cand = nullptr;
  if (object_attr_getnames(first, &nc, &cand) != ERR_NONE || !cand || nc <= 0) {
    if (cand) sysmem_freeptr(cand);
    return;
  }
  std::vector<symbol*> keep;
  for (long c = 0; c < nc; ++c)
    if (object_attr_inspectable(first, cand[c])) keep.push_back(cand[c]);
  sysmem_freeptr(cand);
  if (keep.empty()) return;
  *names = static_cast<symbol**>(sysmem_newptr(long(sizeof(symbol*) * keep.size())));
  if (!*names) return;
  std::memcpy(*names, keep.data(), sizeof(symbol*) * keep.size());
  *count = long(keep.size());
}

// ---- single-object queries ----

long object_attr_inspectable(object* x, symbol* name) {
  // To be shown, an attribute must exist, be readable by the user, not be an alias, and be neither
  // invisible nor dynamic.
  if (!x || !name || !object_attr_get(x, name)) return 0;
  if (!object_attr_usercanget(x, name)) return 0;
  // The alias mark counts only when it holds a symbol; an alias entry with another kind of value
  // does not hide the attribute.
  if (object_attr_attr_get(x, name, gensym("alias")) && attr_symattr(x, name, "alias")) return 0;
  return objectlist_attrlong(x, name, "invisible") == 0 &&
                 objectlist_attrlong(x, name, "dynamicattr") == 0
             ? 1
             : 0;
}

long object_attr_jboxattr(object* x, symbol* name) {
  return objectlist_attrlong(x, name, "jboxattr") ? 1 : 0;
}

long object_attr_frozen(object* x, symbol* name) {
  return objectlist_attrlong(x, name, "frozen") ? 1 : 0;
}

long object_attr_saveable(object* x, symbol* name) {
  // Any one of the three marks is enough: saved normally, saved as a box attribute, or saved by
  // the object itself.
  return objectlist_attrlong(x, name, "save") || objectlist_attrlong(x, name, "jboxattr") ||
                 objectlist_attrlong(x, name, "selfsave")
             ? 1
             : 0;
}

long object_attr_unique(object* x, symbol* name) {
  return objectlist_attrlong(x, name, "unique") ? 1 : 0;
}

symbol* object_attr_getlabel(object* x, symbol* name) {
  symbol* l = attr_symattr(x, name, "label");
  // A missing or empty label falls back to the attribute's name, so a row has something to
  // display.
  return l && l->name && l->name[0] ? l : name;
}

// Two conditions: the object has a "parameter_enable" attribute, whatever its value, and this
// attribute is in the "Parameter" category.
long object_attr_isparam(object* x, symbol* name) {
  if (!x || !name || !object_attr_get(x, name)) return 0;
  if (!object_attr_get(x, gensym("parameter_enable"))) return 0;
  return attr_symattr(x, name, "category") == gensym("Parameter") ? 1 : 0;
}

// True for attributes of the "Parameter" category while the object's "parameter_enable" is 0. The
// switch itself is excluded by name, so it is not reported even when it is off.
long object_attr_params_purgeable(object* x, symbol* name) {
  symbol* enable = gensym("parameter_enable");
  if (!x || !name || name == enable || !object_attr_get(x, name) || !object_attr_get(x, enable))
    return 0;
  if (object_attr_getlong(x, enable) != 0) return 0;
  return attr_symattr(x, name, "category") == gensym("Parameter") ? 1 : 0;
}

// Returns 2 for a floating-point type, 1 for an integer type and 0 for anything else. It describes
// a single number only: a float32 holding one value gives 2, while a float32 array of 4 gives 0.
long object_attr_numeric(object* x, symbol* name) {
  auto* a = x && name ? static_cast<_attr*>(object_attr_get(x, name)) : nullptr;
  if (!a) return 0;
  if (objectlist_holdsmany(x, name, a)) return 0;
  symbol* t = a->type;
  if (t == gensym("float64") || t == gensym("float32") || t == gensym("atom_float")) return 2;
  if (t == gensym("char") || t == gensym("long") || t == gensym("atom_long")) return 1;
  return 0;
}

// An explicit style wins; without one the editor follows the type. A single char gives "number", a
// single float32 gives "flonum", and a float32 array of 4 gives "text".
symbol* object_attr_geteditortype(object* x, symbol* name) {
  auto* a = x && name ? static_cast<_attr*>(object_attr_get(x, name)) : nullptr;
  if (!a) return gensym("text");
  symbol* style = attr_symattr(x, name, "style");
  symbol* type = a->type ? a->type : gensym("");
  if (!style || !style->name[0]) {
    if (!objectlist_holdsmany(x, name, a) && type != gensym("atom") && type != gensym("symbol")) {
      if (type == gensym("float32") || type == gensym("float64")) return gensym("flonum");
      if (type == gensym("char") || type == gensym("long")) return gensym("number");
      if (type == gensym("text_onesymbol")) return type;
    }
    return gensym("text");
  }
  // The two font size attributes get their own editor in place of the plain enum one; any other
  // enum attribute keeps its style.
  if (style == gensym("enum") && (name == gensym("fontsize") || name == gensym("default_fontsize")))
    return gensym("fontsize");
  return style;
}

void object_attr_gettext(object* x, symbol* name, long* size, char** text) {
  object_attr_gettext_frozen(x, name, 0, size, text);
}

void object_attr_gettext_frozen(object* x, symbol* name, long frozen, long* size, char** text) {
  // Defaults to size 0 and the shared empty text, so every early return below leaves a printable
  // result. The caller hands the text to object_attr_freetext in all cases.
  if (!size || !text) return;
  *size = 0;
  *text = g_objectlist_emptytext;
  if (!x || !name || !object_attr_get(x, name)) return;
  long ac = 0;
  atom* av = nullptr;
  // The frozen value is always formatted from its atoms; the object's and the attribute's own text
  // methods are used only for the current value.
  if (frozen) {
    if (object_attr_getvalueof_frozen(x, name, 1, &ac, &av) == 0 && ac > 0 && av) {
      long sz = 0;
      char* t = nullptr;
      if (atom_gettext(int32_t(ac), av, &sz, &t, 65) == 0 && t) {
        *size = sz;
        *text = t;
      }
    }
    if (av) sysmem_freeptr(av);
    return;
  }
  ObjectListValue v(x, name);
  if (!v.ac) return;
  long sz = 0;
  char* t = nullptr;
  if (atom_gettype(v.av) == ATYPE_OBJECT) {
    // An object value is turned into text by the inspected object if it knows how; otherwise the
    // atom is formatted as it stands.
    if (zgetfn(x, gensym("getattrtext"))) {
      object_method(x, gensym("getattrtext"), name, v.av, &sz, &t);
    } else {
      atom_gettext(1, v.av, &sz, &t, 0);
    }
  } else {
    const int32_t flags = object_attr_geteditortype(x, name) == gensym("text_onesymbol") ? 3 : 1;
    object* attr = static_cast<object*>(object_attr_get(x, name));
    // The attribute's own formatter goes first and works on the target of the attribute, which
    // need not be `x`.
    if (attr && zgetfn(attr, gensym("gettext")))
      object_method(attr, gensym("gettext"), object_attr_gettarget(x, name), &sz, &t, 0, 0,
                    intptr_t(flags));
    // If that formatter is missing or gave no text, the atoms are formatted instead; the size is
    // reset first so that no leftover count remains.
    if (!t) {
      sz = 0;
      atom_gettext(int32_t(v.ac), v.av, &sz, &t, flags);
    }
  }
  // The outputs are replaced only when there is a text, so a failed conversion keeps the empty
  // default.
  if (t) {
    *size = sz;
    *text = t;
  }
}

void object_attr_freetext(char* text) {
  if (text && text != g_objectlist_emptytext) sysmem_freeptr(text);
}

// Returns 1 only when a frozen value exists and equals the current one atom for atom. "Not frozen"
// and "unreadable" give 0 just like "different", so check object_attr_frozen first when that
// matters. Frozen 1 2 against current 1 2 3 gives 0, since the lengths differ.
long frozen_comparevalue(object* x, symbol* name) {
  if (!x || !name || !object_attr_frozen(x, name)) return 0;
  long fc = 0;
  atom* fv = nullptr;
  if (object_attr_getvalueof_frozen(x, name, 1, &fc, &fv) != 0 || fc <= 0 || !fv) {
    if (fv) sysmem_freeptr(fv);
    return 0;
  }
  ObjectListValue v(x, name);
  const long same = v.ac > 0 && objectlist_sameatoms(fc, fv, v.ac, v.av) ? 1 : 0;
  sysmem_freeptr(fv);
  return same;
}

// Tests only that a default is declared, either as a value ("default") or by name ("defaultname");
// it does not read it or compare it with the current value.
long object_attr_hasdefault(object* x, symbol* name) {
  if (!x || !name || !object_attr_get(x, name)) return 0;
  return object_attr_attr_get(x, name, gensym("default")) ||
                 object_attr_attr_get(x, name, gensym("defaultname"))
             ? 1
             : 0;
}

long object_attr_appearancedefault(object* x, symbol* name) {
  if (!x || !name || !object_attr_get(x, name)) return 0;
  return object_attr_attr_get(x, name, gensym("appearance_default")) ? 1 : 0;
}
