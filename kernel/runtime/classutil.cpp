/*
 * Helpers built on the object, class and attribute calls. The purge setters change bits in the
 * flags word of an object's obex record, and the getters read that word, or ask the class while no
 * record exists. The notify getter keeps its lookup in the same record. Attribute touches send a
 * notification without writing a value, and symbol arrays are sorted through a temporary linklist.
 * object_reference_initclass has to run before object_reference_new can answer anything but null.
 */
#include "kernel/runtime/classutil.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomformat.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

namespace {

// Null until the class has its methods and is registered. The release store pairs with the acquire
// load in object_reference_new, so a reader sees a finished class or none.
std::atomic<zubclass*> g_reference_class{nullptr};

// Sets or clears one flag of an obex record.
void set_obex_flag(mobex* m, int32_t flag, bool on) {
  // Several flags share this word, so each change is one atomic read-modify-write; a plain load
  // and store could lose a bit set by another thread.
  std::atomic_ref<int32_t> flags(m->flags);
  if (on)
    flags.fetch_or(flag, std::memory_order_acq_rel);
  else
    flags.fetch_and(~flag, std::memory_order_acq_rel);
}

zub_err set_purge_flag(void* x, int32_t flag, long on) {
  mobex* m = zub::obex_record_enforce(x);
  if (!m) return ERR_GENERIC;
  set_obex_flag(m, flag, on != 0);
  return ERR_NONE;
}

// The answer is 1 or 0, not a three-way difference, and equal names give 1.
int32_t compare_for_sort(void* a, void* b) {
  return int32_t(symbol_compare(static_cast<symbol*>(a), static_cast<symbol*>(b)));
}

}  // namespace

void object_reference_initclass() {
  static std::once_flag once;
  std::call_once(once, [] {
    zubclass* c = class_new("object_reference", zub::to_method(&object_reference_new),
                            zub::to_method(&object_reference_free),
                            long(sizeof(object_reference)), nullptr, ATYPE_CANT, 0);
    if (!c) return;
    zub::add_direct<&object_reference_decorator>(c, "decorator");
    zub::add_direct<&object_clone_generic>(c, "object_clone");
    class_register(gensym("nobox"), c);
    g_reference_class.store(c, std::memory_order_release);
  });
}

void* object_reference_new(void* x) {
  zubclass* c = g_reference_class.load(std::memory_order_acquire);
  if (!c) return nullptr;
  auto* r = static_cast<object_reference*>(object_alloc(c));
  // A null x is kept as it is: the decorator then answers null and delegation ends there.
  if (r) r->referenced = x;
  return r;
}

void object_reference_free(object_reference*) {}

void* object_reference_decorator(object_reference* x) { return x ? x->referenced : nullptr; }

zub_err attr_typedfun_set(void* x, void* attr, long ac, atom* av) {
  if (!attr) return ERR_INVALID_PTR;
  void* mo = object_attr_getobj(attr, gensym("typedfun"));
  // The value of "typedfun" could be any object, so its class is checked before the cast below.
  if (!mo || !zub::object_valid(mo) || object_class(mo) != zub::method_object_class()) {
    error("attr_typedfun_set: no method object");
    return ERR_NONE;
  }
  messlist* entry = method_object_getmesslist(static_cast<method_object*>(mo));
  // Without a result atom, object_method_typedfun refuses a gimme-back method instead of calling
  // it.
  object_method_typedfun(x, entry, entry->sym, ac, av, nullptr);
  return ERR_NONE;
}

long class_is_box(zubclass* c) { return c && (c->flags & CLASSFLAG_BOX) ? 1 : 0; }
long class_is_ui(zubclass* c) { return c && (c->flags & CLASSFLAG_UI) ? 1 : 0; }

zub_err class_set_ui(zubclass* c) {
  if (!c) return ERR_INVALID_PTR;
  c->flags |= CLASSFLAG_UI;
  return ERR_NONE;
}

long object_obex_flags_get(void* x) {
  // The kObexRecordInOwner bit is masked out of the answer, so callers do not see it.
  if (mobex* m = zub::object_mobex(x))
    return long(std::atomic_ref<int32_t>(m->flags).load(std::memory_order_acquire) &
                ~zub::kObexRecordInOwner);
  // An object of a class that hears itself does so before its store is made.
  const zubclass* c = zub::object_valid_class(x);
  return c && c->selfnotify ? OBEX_FLAG_SELFNOTIFY : 0;
}

zub_err object_obex_needsschedpurge_set(void* x, long on) {
  return set_purge_flag(x, OBEX_FLAG_SCHEDPURGE, on);
}

zub_err object_obex_needsqueuepurge_set(void* x, long on) {
  return set_purge_flag(x, OBEX_FLAG_QUEUEPURGE, on);
}

// Answers the flag bit itself, not 1, so test it against zero.
long object_obex_needsconsolepurge_get(void* x) {
  return object_obex_flags_get(x) & OBEX_FLAG_CONSOLEPURGE;
}

zub_err object_obex_needsconsolepurge_set(void* x, long on) {
  // A class with an obex slot has its store made here on first use; others need one already.
  mobex* m = zub::obex_record(static_cast<hashtab*>(object_obex_get(x)));
  if (!m) return ERR_GENERIC;
  set_obex_flag(m, OBEX_FLAG_CONSOLEPURGE, on != 0);
  return ERR_NONE;
}

method object_obex_notify_get(void* x) {
  auto lookup = [&]() -> method {
    method fn = object_getmethod(x, gensym("notify"));
    // method_false means that no method was found; it becomes null here so that callers need only
    // one test.
    return fn == zub::to_method(&method_false) ? nullptr : fn;
  };
  mobex* m = zub::object_mobex(x);
  if (!m) return zub::object_valid(x) ? lookup() : nullptr;
  std::atomic_ref<method> cache(m->notify_fn);
  method fn = cache.load(std::memory_order_acquire);
  // Unknown differs from null: an absent method is cached as null and not looked up again. Threads
  // that race here each do the lookup and store their result.
  if (fn == MOBEX_NOTIFY_UNKNOWN) {
    fn = lookup();
    cache.store(fn, std::memory_order_release);
  }
  return fn;
}

zub_err object_attr_touch(void* x, symbol* attrname) {
  void* attr = attrname ? object_attr_get(x, attrname) : nullptr;
  if (!attr) return ERR_GENERIC;
  return object_notify(x, gensym("attr_modified"), attr);
}

zub_err object_attr_touch_parse(void* x, const char* attrnames) {
  // The loop below reads this array directly and nothing is freed, so the parser has to fill it in
  // place; ac passes its room in and brings the count back.
  atom names[256];
  long ac = 256;
  atom* av = names;
  if (atom_setparse(&ac, &av, attrnames) == ERR_NONE) {
    for (long i = 0; i < ac; ++i)
      if (names[i].type == ATYPE_SYMBOL) object_attr_touch(x, names[i].value.w_sym);
  }
  return ERR_GENERIC;
}

// A null symbol or name compares as the empty string and so sorts first. The order is by byte: "B"
// against "a" gives 1, "a" against "B" gives 0.
long symbol_compare(symbol* a, symbol* b) {
  const char* an = a && a->name ? a->name : "";
  const char* bn = b && b->name ? b->name : "";
  return std::strcmp(an, bn) <= 0 ? 1 : 0;
}

// The array is written only after the sort, so failing to make the list leaves it as it was.
zub_err symbolarray_sort(long ac, symbol** av) {
  if (ac < 2 || !av) return ERR_NONE;
  linklist* list = linklist_new();
  if (!list) return ERR_GENERIC;
  linklist_flags(list, LINKLIST_NOMESSAGES);  // symbols are not objects
  for (long i = 0; i < ac; ++i) linklist_append(list, av[i]);
  linklist_sort(list, &compare_for_sort);
  for (long i = 0; i < ac; ++i) av[i] = static_cast<symbol*>(linklist_getindex(list, int32_t(i)));
  object_free(list);
  return ERR_NONE;
}

symbol* symbol_stripquotes(symbol* s) {
  if (!s || !s->name) return s;
  size_t n = std::strlen(s->name);
  // The length test keeps a lone quote character from counting as both the opening and the closing
  // one.
  if (n < 2 || s->name[0] != '"' || s->name[n - 1] != '"') return s;
  // Five characters "foo" with their quotes give the three from offset 1, foo. Only the outer pair
  // goes; inner quotes stay.
  return gensym(std::string(s->name + 1, n - 2).c_str());
}

void object_obex_quickref(void*, long*, symbol**) { warn("object_obex_quickref obsolete"); }
