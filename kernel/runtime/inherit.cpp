#include "kernel/runtime/inherit.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/liveness.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

namespace {

struct InheritSyms {
  symbol* class_stack = gensym("class_stack");
  symbol* attr_modified = gensym("attr_modified");
  symbol* methods = gensym("methods");
  symbol* ns = gensym("namespace");
  symbol* pointer = gensym("pointer");
};
const InheritSyms& inherit_syms() {
  static const InheritSyms s;
  return s;
}

// ---- the class stack ----

// One object's entry in a thread's class stack: the object (by address and the generation of
// its life, so that a later object at the same address starts empty) and the class whose method
// runs on it in this thread.
struct StackEntry {
  const void* x;
  uint64_t generation;
  zubclass* cls;
};
// Entries exist only while a class other than the object's own is current, so the table holds
// at most the objects inside super or this calls on this thread.
thread_local std::vector<StackEntry> t_class_stack;

uint64_t generation_of(const void* x) {
  uintptr_t payload = 0;
  return zub::object_generation(x, &payload);
}

zubclass* stack_read(const void* x, uint64_t generation) {
  for (const StackEntry& e : t_class_stack)
    if (e.x == x && e.generation == generation) return e.cls;
  return nullptr;
}

void stack_store(const void* x, uint64_t generation, zubclass* c) {
  auto& table = t_class_stack;
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].x != x) continue;
    if (c && table[i].generation == generation) {
      table[i].cls = c;
      return;
    }
    // Cleared, or left by an earlier object at this address.
    table[i] = table.back();
    table.pop_back();
    break;
  }
  if (c) table.push_back({x, generation, c});
}

long class_stack_get(void* x, _attr*, long* ac, atom** av) {
  if (!ac || !av) return ERR_INVALID_PTR;
  if (zub_err r = atom_alloc(ac, av, nullptr)) return r;
  *ac = 1;
  zubclass* c = stack_read(x, generation_of(x));
  if (c)
    atom_setobj(*av, c);
  else
    atom_setlong(*av, 0);
  return ERR_NONE;
}

long class_stack_set(void* x, _attr*, long ac, atom* av) {
  zubclass* c = nullptr;
  if (ac > 0 && av && av->type == ATYPE_OBJECT) c = reinterpret_cast<zubclass*>(av->value.w_obj);
  stack_store(x, generation_of(x), c);
  return ERR_NONE;
}

// The object's "class_stack" attribute, added on first use; null when the object cannot have
// attributes of its own.
void* class_stack_attr(void* x) {
  if (void* a = zub::object_own_attr(x, inherit_syms().class_stack)) return a;
  void* a = attribute_new("class_stack", inherit_syms().pointer, ATTRFLAG_USER_NOSET,
                          zub::to_method(&class_stack_get), zub::to_method(&class_stack_set));
  if (!a) return nullptr;
  if (object_addattr(x, a) != ERR_NONE) {
    object_free(a);
    return nullptr;
  }
  return a;
}

method_object* method_object_of(zubclass* c, symbol* s) {
  return c ? static_cast<method_object*>(class_getmethod_object(c, s)) : nullptr;
}

// The method objects of a class being built (its `methods` table is filled at registration).
method_object* building_method_object(zubclass* c, symbol* s) {
  auto* t = static_cast<hashtab*>(class_extra_lookup(c, inherit_syms().methods));
  void* mo = nullptr;
  if (!t || hashtab_lookup(t, s, &mo) != ERR_NONE) return nullptr;
  return static_cast<method_object*>(mo);
}

// Notifies "attr_modified" with the attribute, as object_notify would, but without a second
// look-up of the object when nobody listens: the object does not hear itself, has no clients
// and is no box whose box hears it.
void notify_modified(void* x, const zubclass* cls, void* attr) {
  mobex* m = zub::obex_live_record(x, cls);
  if (!m) {
    if (cls->selfnotify) object_notify(x, inherit_syms().attr_modified, attr);
    return;
  }
  const int32_t flags = std::atomic_ref<int32_t>(m->flags).load(std::memory_order_acquire);
  const bool box = (cls->flags & CLASSFLAG_BOX) && !(cls->flags & CLASSFLAG_UI) && m->box &&
                   m->box != x;
  if ((flags & (OBEX_FLAG_SELFNOTIFY | OBEX_FLAG_HASCLIENTS)) || box)
    object_notify(x, inherit_syms().attr_modified, attr);
}

// A write of the class stack: stored for this thread, the attribute marked changed, the object
// notified. The value is the class pointer itself (it does not fit a 32-bit integer atom).
void class_stack_write(void* x, const zubclass* cls, uint64_t generation, void* attr,
                       zubclass* c) {
  stack_store(x, generation, c);
  if (!attr) return;
  std::atomic_ref<int32_t> flags(static_cast<_attr*>(attr)->flags);
  if (!(flags.load(std::memory_order_relaxed) & ATTRFLAG_DIRTY))
    flags.fetch_or(ATTRFLAG_DIRTY, std::memory_order_relaxed);
  notify_modified(x, cls, attr);
}

// The class of a live object and the generation of its life; null for anything else.
zubclass* live_class(const void* x, uint64_t* generation) {
  uintptr_t payload = 0;
  *generation = x ? zub::object_generation(x, &payload) : 0;
  if (!*generation) return nullptr;
  if (payload & zub::kObjectPayloadKept) {
    if (!(payload & zub::kObjectPayloadValid)) return nullptr;
    return reinterpret_cast<zubclass*>(payload & ~uintptr_t(3));
  }
  return zub::object_valid(x) ? object_class(const_cast<void*>(x)) : nullptr;
}

bool still_alive(const void* x, uint64_t generation) {
  uint64_t now = 0;
  return live_class(x, &now) && now == generation;
}

// The last method object a super call of this thread found, by class and selector. Method
// objects live as long as their class: the entry holds while no class was freed since.
struct MethodCache {
  const zubclass* cls = nullptr;
  const symbol* sel = nullptr;
  method_object* mo = nullptr;
  uint64_t classes_freed = 0;
};
thread_local MethodCache t_method_cache;

method_object* cached_method_object(zubclass* c, symbol* s) {
  MethodCache& cache = t_method_cache;
  const uint64_t freed = zub::classes_freed();
  if (c && cache.cls == c && cache.sel == s && cache.classes_freed == freed) return cache.mo;
  method_object* mo = method_object_of(c, s);
  if (mo) cache = {c, s, mo, freed};
  return mo;
}

// The "class_stack" attribute of the last object whose class stack this thread changed.
struct AttrCache {
  const void* x = nullptr;
  uint64_t generation = 0;
  void* attr = nullptr;
  uint64_t attr_generation = 0;
};
thread_local AttrCache t_attr_cache;

void* cached_class_stack_attr(void* x, uint64_t generation) {
  AttrCache& cache = t_attr_cache;
  if (cache.x == x && cache.generation == generation) {
    uintptr_t payload = 0;
    if (zub::object_generation(cache.attr, &payload) == cache.attr_generation)
      return cache.attr;
  }
  void* attr = class_stack_attr(x);
  if (attr) {
    uintptr_t payload = 0;
    cache = {x, generation, attr, zub::object_generation(attr, &payload)};
  }
  return attr;
}

void* call_words8(const messlist* m, void* x, void* const w[8]) {
  intptr_t a[8];
  for (int i = 0; i < 8; ++i) a[i] = reinterpret_cast<intptr_t>(w[i]);
  return reinterpret_cast<void*>(zub::call_method_words(x, m, a));
}

void* super_method(void* x, symbol* s, void* const w[8]) {
  uint64_t generation = 0;
  zubclass* own = live_class(x, &generation);
  zubclass* current = own ? stack_read(x, generation) : nullptr;
  zubclass* cls = current ? current : own;
  zubclass* super = cls ? cls->superclass : nullptr;
  method_object* mo = super ? cached_method_object(super, s) : nullptr;
  if (!mo || !mo->messlist.fn) {
    error("object_super_method: no super class or method for %s", s ? s->name : "");
    return nullptr;
  }
  void* attr = cached_class_stack_attr(x, generation);
  class_stack_write(x, own, generation, attr, super);
  void* r = call_words8(&mo->messlist, x, w);
  // The method may have freed the object: then only this thread's entry goes.
  if (still_alive(x, generation))
    class_stack_write(x, own, generation, cached_class_stack_attr(x, generation), current);
  else
    stack_store(x, generation, nullptr);
  return r;
}

void* this_method(void* x, symbol* s, void* const w[8]) {
  uint64_t generation = 0;
  zubclass* own = live_class(x, &generation);
  zubclass* current = own ? stack_read(x, generation) : nullptr;
  zubclass* cls = current ? current : own;
  method_object* mo = method_object_of(cls, s);
  if (!mo || !mo->messlist.fn) {
    error("object_this_method: no method for %s", s ? s->name : "");
    return nullptr;
  }
  return call_words8(&mo->messlist, x, w);
}

void* super_construct(zubclass* c, void* const w[8]) {
  zubclass* super = c ? c->superclass : nullptr;
  if (!super) return nullptr;
  zubclass* remembered = class_inheritance_stack_get();
  // A deeper subclass under construction stays on the stack: it is the one to allocate.
  bool deeper = false;
  for (zubclass* k = remembered ? remembered->superclass : nullptr; k && !deeper;
       k = k->superclass)
    deeper = k == c;
  if (!deeper) class_inheritance_stack_set(c);
  auto* ns = static_cast<symbol*>(class_extra_lookup(super, inherit_syms().ns));
  zubclass* registered = ns ? class_findbyname(ns, super->name) : nullptr;
  void* r = nullptr;
  if (registered && registered->creator && registered->creator->fn) {
    intptr_t a[8];
    for (int i = 0; i < 8; ++i) a[i] = reinterpret_cast<intptr_t>(w[i]);
    r = reinterpret_cast<void*>(zub::call_creator_words(registered->creator, a));
  }
  class_inheritance_stack_set(remembered);
  return r;
}

// Eight words, whatever the caller passed: the unused ones come from its own stack frame, which
// the address checker would flag, so it does not watch this function.
__attribute__((no_sanitize("address"))) void read_words(va_list args, void* w[8]) {
  for (int i = 0; i < 8; ++i) w[i] = va_arg(args, void*);
}

}  // namespace

namespace zub {

zubclass* object_class_stack_get(void* x) {
  uint64_t generation = generation_of(x);
  return generation ? stack_read(x, generation) : nullptr;
}

intptr_t call_creator_words(const messlist* creator, const intptr_t a[8]) {
  if (!creator || !creator->fn) return 0;
  auto code = [&](int i) { return i < 7 ? uint8_t(creator->types[i]) : uint8_t(0); };
  uint8_t first = code(0);
  if (first == ATYPE_GIMME) return call_words(creator->fn, 3, a);
  if (first == ATYPE_GIMMEBACK) return call_words(creator->fn, 4, a);
  if (first == ATYPE_CANT) return call_words(creator->fn, 8, a);
  int n = 0;
  for (; n < 7 && code(n) != 0; ++n) {
    uint8_t t = code(n);
    bool integer_class = t == ATYPE_LONG || t == ATYPE_SYMBOL || t == ATYPE_OBJECT ||
                         t == ATYPE_OPT_LONG || t == ATYPE_OPT_SYMBOL;
    if (!integer_class) return call_words(creator->fn, 8, a);
  }
  return call_words(creator->fn, n, a);
}

}  // namespace zub

zub_err class_subclass(zubclass* superclass, zubclass* subclass) {
  if (!superclass || !subclass) return ERR_INVALID_PTR;
  subclass->superclass = superclass;
  subclass->small_header = superclass->small_header;
  subclass->noinlet = superclass->noinlet;
  subclass->flags = superclass->flags;
  subclass->obex_offset = superclass->obex_offset;
  if (subclass->creator && !subclass->creator->fn && superclass->creator)
    subclass->creator->fn = superclass->creator->fn;
  if (!subclass->free_fn) subclass->free_fn = superclass->free_fn;

  // Methods after the two built-in entries (the class and "classname"), each marked with the
  // class it came from.
  atom from;
  atom_setsym(&from, superclass->name);
  for (int32_t i = 2; superclass->messlist && i < superclass->messlist_count; ++i) {
    const messlist& entry = superclass->messlist[i];
    if (!entry.sym) break;
    if (zub::class_addentry(subclass, entry) != ERR_NONE) continue;
    method_object* mo = building_method_object(subclass, entry.sym);
    if (!mo) continue;
    if (method_object* inherited = building_method_object(superclass, entry.sym)) {
      if (mobex* m = zub::object_mobex(inherited); m && m->attributes)
        object_attrhash_apply(mo, m->attributes);
    }
    object_addattr_atoms(mo, "derived", gensym("symbol"), 0, 1, &from);
  }

  if (superclass->attributes) {
    long count = 0;
    symbol** keys = nullptr;
    if (hashtab_getkeys(superclass->attributes, &count, &keys) == ERR_NONE && keys) {
      for (long i = 0; i < count; ++i) {
        void* attr = class_attr_get(superclass, keys[i]);
        void* clone = attr ? object_clone(attr) : nullptr;
        if (clone && class_addattr(subclass, clone) != ERR_NONE) object_free(clone);
      }
      sysmem_freeptr(keys);
    }
  }
  return ERR_NONE;
}

void* class_super_construct_imp(zubclass* c, void* a1, void* a2, void* a3, void* a4, void* a5,
                                void* a6, void* a7, void* a8) {
  void* const w[8] = {a1, a2, a3, a4, a5, a6, a7, a8};
  return super_construct(c, w);
}

ZUB_API void* class_super_construct(zubclass* c, ...);
void* class_super_construct(zubclass* c, ...) {
  void* w[8];
  va_list args;
  va_start(args, c);
  read_words(args, w);
  va_end(args);
  return super_construct(c, w);
}

void* object_super_method_imp(void* x, symbol* s, void* a1, void* a2, void* a3, void* a4,
                              void* a5, void* a6, void* a7, void* a8) {
  void* const w[8] = {a1, a2, a3, a4, a5, a6, a7, a8};
  return super_method(x, s, w);
}

ZUB_API void* object_super_method(void* x, symbol* s, ...);
void* object_super_method(void* x, symbol* s, ...) {
  void* w[8];
  va_list args;
  va_start(args, s);
  read_words(args, w);
  va_end(args);
  return super_method(x, s, w);
}

void* object_this_method_imp(void* x, symbol* s, void* a1, void* a2, void* a3, void* a4, void* a5,
                             void* a6, void* a7, void* a8) {
  void* const w[8] = {a1, a2, a3, a4, a5, a6, a7, a8};
  return this_method(x, s, w);
}

ZUB_API void* object_this_method(void* x, symbol* s, ...);
void* object_this_method(void* x, symbol* s, ...) {
  void* w[8];
  va_list args;
  va_start(args, s);
  read_words(args, w);
  va_end(args);
  return this_method(x, s, w);
}

ZUB_API void* object_new(symbol* name_space, symbol* classname, ...);
void* object_new(symbol* name_space, symbol* classname, ...) {
  void* w[8];
  va_list args;
  va_start(args, classname);
  read_words(args, w);
  va_end(args);
  return object_new_imp(name_space, classname, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

zub_err object_class_stack_set(void* x, zubclass* c) {
  uint64_t generation = 0;
  zubclass* own = live_class(x, &generation);
  if (!own) return ERR_GENERIC;
  class_stack_write(x, own, generation, class_stack_attr(x), c);
  return ERR_NONE;
}
