// Dictionaries: creating, storing, reading and removing, entries and the class. The store and
// the helpers the operations share are in dictstore.cpp, key paths, the dump and copies in
// dictpaths.cpp.
#include "kernel/containers/dictionary.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictstore.h"
#include "kernel/containers/holders.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"

using namespace zub::dictstore;

namespace {

zubclass* g_dictionary_class = nullptr;
zubclass* g_entry_class = nullptr;
std::once_flag g_classes_once;
std::atomic<long> g_instances{0};

// Prototypes are made on first use from any thread: one maker at a time.
std::mutex g_prototype_mutex;

void report_instances(long count) {
  zub::hook(&zub::AppServices::zubdebug_setformat)(syms().dictionary_instances, "l", count);
}

// ---------------------------------------------------------------------------------------------
// Attributes

// Reads an attribute's value; with `frozen`, the value it was frozen with when it is frozen.
// TODO(attributes of attributes): use object_attr_getvalueof_frozen once it exists.
zub_err read_attribute(object* obj, symbol* name, bool frozen, long* ac, atom** av) {
  if (frozen) {
    void* attr = object_attr_get(obj, name);
    long fc = 0;
    atom* fv = nullptr;
    bool is_frozen = attr && object_attr_getvalueof(attr, syms().frozen, &fc, &fv) == ERR_NONE &&
                     fc > 0 && fv && atom_getlong(fv) != 0;
    if (fv) sysmem_freeptr(fv);
    if (is_frozen) return object_attr_getvalueof(attr, syms().freezevalue, ac, av);
  }
  return object_attr_getvalueof(obj, name, ac, av);
}

// ---------------------------------------------------------------------------------------------
// Messages

zub_err appendfloat_mess(dictionary* d, symbol* key, const double* value) {
  // A direct call carries words only: the double comes by address.
  if (!value) return ERR_GENERIC;
  return dictionary_appendfloat(d, key, *value);
}

void make_classes() {
  std::call_once(g_classes_once, [] {
    syms();
    zubclass* dc =
        class_new("dictionary", zub::to_method(&dictionary_new), zub::to_method(&dictionary_free),
                  long(sizeof(dictionary)), nullptr, 0);
    zubclass* ec = class_new("dictionary_entry", zub::to_method(&dictionary_entry_new),
                             zub::to_method(&dictionary_entry_free), long(sizeof(dictionary_entry)),
                             nullptr, ATYPE_CANT, 0);
    if (!dc || !ec) return;
    zub::add_direct<&dictionary_appendlong>(dc, "appendlong");
    zub::add_direct<&appendfloat_mess>(dc, "appendfloat");
    zub::add_direct<&dictionary_appendsym>(dc, "appendsym");
    zub::add_direct<&dictionary_appendatom>(dc, "appendatom");
    zub::add_direct<&dictionary_appendattribute>(dc, "appendattribute");
    zub::add_direct<&dictionary_appendatoms>(dc, "appendatoms");
    zub::add_direct<&dictionary_appendatomarray>(dc, "appendatomarray");
    zub::add_direct<&dictionary_appenddictionary>(dc, "appenddictionary");
    zub::add_direct<&dictionary_getlong>(dc, "getlong");
    zub::add_direct<&dictionary_getfloat>(dc, "getfloat");
    zub::add_direct<&dictionary_getsym>(dc, "getsym");
    zub::add_direct<&dictionary_getatom>(dc, "getatom");
    zub::add_direct<&dictionary_getattribute>(dc, "getattribute");
    zub::add_direct<&dictionary_getatoms>(dc, "getatoms");
    zub::add_direct<&dictionary_copyatoms>(dc, "copyatoms");
    zub::add_direct<&dictionary_getatomarray>(dc, "getatomarray");
    zub::add_direct<&dictionary_getdictionary>(dc, "getdictionary");
    zub::add_direct<&dictionary_get_ex>(dc, "get_ex");
    zub::add_direct<&dictionary_getentrycount>(dc, "getentrycount");
    zub::add_direct<&dictionary_getkeys>(dc, "getkeys");
    zub::add_direct<&dictionary_getkeys_ordered>(dc, "getorderedkeys");
    zub::add_direct<&dictionary_freekeys>(dc, "freekeys");
    zub::add_direct<&dictionary_deleteentry>(dc, "deleteentry");
    zub::add_direct<&dictionary_clear>(dc, "clear");
    zub::add_direct<&dictionary_funall>(dc, "funall");
    zub::add_direct<&dictionary_clone>(dc, "object_clone");
    zub::add_direct<&dictionary_clone>(dc, "newcopy");
    zub::add_direct<&dictionary_copyunique>(dc, "copyunique");
    zub::add_direct<&dictionary_entry_getkey>(ec, "getkey");
    zub::add_direct<&dictionary_entry_getvalue>(ec, "getvalue");
    zub::add_direct<&dictionary_entry_getvalues>(ec, "getvalues");
    zub::add_direct<&dictionary_readonly>(dc, "readonly");
    zub::add_direct<&dictionary_serializeblob>(dc, "serializeblob");
    zub::add_direct<&dictionary_deserializeblob>(dc, "deserializeblob");
    g_entry_class = ec;
    g_dictionary_class = dc;
  });
}

void* dictionary_new_by_name(const char* classname) {
  return object_new_imp(gensym("nobox"), gensym(classname), nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr);
}

// Under `d`'s lock, `d` writable: makes room for `extra` keys and those of `keys` that `d` lacks.
void reserve_for_absent(dictionary* d, symbol* const* keys, int32_t n, int64_t extra) {
  int64_t absent = extra;
  for (int32_t i = 0; i < n; ++i)
    if (locate(d, keys[i]) < 0) ++absent;
  reserve_items(d, absent);  // a hint: on no memory the appends report it
}

// Under `d`'s lock: appends a value that holds no object unless `d` has the key. On no memory
// the key stays absent, as an append that fails leaves it.
void append_if_absent(dictionary* d, symbol* key, const atom& value) {
  uint32_t slot = 0;
  if (locate_slot(d, key, &slot) >= 0) return;
  if (d->used < d->room) {
    append_item_at(d, key, value, 0, slot);
  } else if (reserve_items(d, 1)) {  // the index made again
    append_item(d, key, value, 0);
  }
}

}  // namespace

namespace zub {

zubclass* dictionary_class() {
  make_classes();
  return g_dictionary_class;
}

zubclass* dictionary_entry_class() {
  make_classes();
  return g_entry_class;
}

long dictionary_instance_count() {
  return g_instances.load(std::memory_order_relaxed);
}

std::vector<DictionaryEntryCopy> dictionary_entries(dictionary* d) {
  std::vector<DictionaryEntryCopy> out;
  if (!d) return out;
  Guard guard(d);
  out.reserve(size_t(d->live));
  for (int32_t i = 0; i < d->used; ++i) {
    dictionary_item& it = d->items[i];
    if (it.key) out.push_back({it.key, value_of(it), flags_of(it)});
  }
  return out;
}

dictionary_entry* dictionary_entry_of(dictionary* d, symbol* key) {
  if (!d || !key) return nullptr;
  Guard guard(d);
  int32_t p = locate(d, key);
  return p < 0 ? nullptr : zub::dictstore::entry_for(d, d->items[p]);
}

bool dictionary_isreadonly(dictionary* d) {
  return d && is_readonly(d);
}

void dictionary_reserve(dictionary* d, long more) {
  if (!d || more <= 0) return;
  Guard g(d);
  if (is_readonly(d)) return;
  reserve_items(d, more);  // a hint: on no memory the appends report it
}

void dictionary_reserve_absent(dictionary* d, dictionary* from, long extra) {
  if (!d || !from || d == from || extra < 0) return;
  // The keys are taken out of `from` first, so that the two locks are never held together.
  // Most callers made the room already: then the count of keys is all that is read.
  constexpr int32_t kMost = 64;
  int32_t live = 0;
  {
    Guard g(from);
    live = from->live;
  }
  if (live > kMost) return;
  {
    Guard g(d);
    if (is_readonly(d)) return;
    if (int64_t(d->room) - d->used >= int64_t(live) + extra) return;
  }
  symbol* keys[kMost];
  int32_t n = 0;
  {
    Guard g(from);
    if (from->live > kMost) return;
    for (int32_t i = 0; i < from->used; ++i)
      if (from->items[i].key) keys[n++] = from->items[i].key;
  }
  Guard g(d);
  if (is_readonly(d)) return;
  if (int64_t(d->room) - d->used >= int64_t(n) + extra) return;
  reserve_for_absent(d, keys, n, extra);
}

bool dictionary_append_absent(dictionary* d, symbol* key, const atom& value) {
  if (!d || !key || value.type == ATYPE_OBJECT) return false;
  Guard g(d);
  append_if_absent(d, key, value);
  return true;
}

bool dictionary_fill_new(dictionary* d, const atom* pairs, long count, bool containers) {
  if (!d || count < 0 || (count > 0 && !pairs) || count % 2) return false;
  for (long i = 0; i < count; i += 2)
    if (pairs[i].type != ATYPE_SYMBOL || !pairs[i].value.w_sym) return false;
  if (!reserve_items(d, count / 2)) return false;
  std::vector<Leftover> replaced;
  for (long i = 0; i < count; i += 2) {
    symbol* key = pairs[i].value.w_sym;
    const atom& value = pairs[i + 1];
    // A repeated key is rare in a document: looked for only when it could be one.
    int32_t p = locate(d, key);
    if (p < 0) {
      append_item(d, key, value, 0);
      continue;
    }
    if (object* old = replace_value(d->items[p], value, 0))
      replaced.push_back(Leftover{nullptr, old});
  }
  // The containers among the values (keys are symbols): a value replaced by a repeated key is
  // freed, and its link with it.
  if (containers) zub::holders_link_atoms(pairs, count, &d->ob);
  release_all(replaced);
  return true;
}

}  // namespace zub

// ---------------------------------------------------------------------------------------------
// Creating and freeing

dictionary* dictionary_new(void) {
  return dictionary_new_hashsize(0);
}

// The slot count is a hint the store has no use for: it grows with its keys.
dictionary* dictionary_new_hashsize(long) {
  make_classes();
  if (!g_dictionary_class) return nullptr;
  auto* d = static_cast<dictionary*>(object_alloc(g_dictionary_class));
  if (!d) return nullptr;
  // Counted from here: the free function counts every dictionary down.
  report_instances(g_instances.fetch_add(1, std::memory_order_relaxed) + 1);
  d->items = nullptr;  // made with the first key
  d->used = d->room = d->live = 0;
  d->indexmask = 0;
  d->index = nullptr;
  d->readonly = 0;
  d->walks = 0;
  d->depth = 0;
  d->holder = nullptr;
  d->lock = nullptr;  // the transaction mutex is made when first taken
  return d;
}

void dictionary_free(dictionary* d) {
  if (!d) return;
  zub::holders_forget(&d->ob);
  Store s = take_store(d);
  free_store(d, s);
  if (d->lock) systhread_mutex_free(d->lock);
  d->lock = nullptr;
  report_instances(g_instances.fetch_sub(1, std::memory_order_relaxed) - 1);
}

dictionary* dictionary_prototypefromclass(zubclass* c) {
  if (!c) return nullptr;
  // Asked for every box made, nearly always of a class whose prototype exists: the lock is
  // taken only to make one.
  if (void* p = class_extra_lookup(c, syms().prototype))
    return dictionary_of(static_cast<object*>(p));
  std::lock_guard<std::mutex> lk(g_prototype_mutex);
  if (void* p = class_extra_lookup(c, syms().prototype))
    return dictionary_of(static_cast<object*>(p));
  dictionary* p = dictionary_new();
  if (!p) return nullptr;
  dictionary_readonly(p, 1);
  if (class_extra_store(c, syms().prototype, p) != ERR_NONE) {
    object_free(p);
    return nullptr;
  }
  return p;
}

// ---------------------------------------------------------------------------------------------
// Storing

namespace {

// Stores the value once the container it holds (`incoming`, null for none) is linked to `d`.
zub_err store_linked(dictionary* d, symbol* key, const atom* value, long flags, object* incoming) {
  object* freed = nullptr;
  atom before{};
  before.type = ATYPE_NOTHING;
  {
    Guard g(d);
    uint32_t slot = 0;
    int32_t p = locate_slot(d, key, &slot);
    if (p >= 0) {
      before = value_of(d->items[p]);
      freed = replace_value(d->items[p], *value, int32_t(flags));
    } else if (d->used < d->room) {
      append_item_at(d, key, *value, int32_t(flags), slot);
    } else if (!reserve_items(d, 1)) {
      // The value stays the caller's.
      if (incoming) unlink_value(d, *value);
      return ERR_GENERIC;
    } else {
      append_item(d, key, *value, int32_t(flags));  // the index made again
    }
  }
  // The replaced value gives up its link unless it goes now (its links go with it).
  if (object* o = object_of(before); o && o != freed) unlink_value(d, before);
  if (freed) free_if_live(freed);
  return ERR_NONE;
}

}  // namespace

// A container value is linked to the dictionary first, which refuses a value that is the
// dictionary or holds it (such a tree could never be freed, printed, copied or written without
// going round for ever): the check walks up from the dictionary, as far as it is deep.
zub_err dictionary_appendatom_flags(dictionary* d, symbol* key, const atom* value, long flags) {
  if (!d || !key || !value) return ERR_GENERIC;
  object* incoming = object_of(*value);
  if (incoming && zub::is_container(incoming) && !zub::holders_link_checked(incoming, &d->ob))
    return ERR_GENERIC;
  return store_linked(d, key, value, flags, incoming);
}

zub_err zub::dictstore::append_made(dictionary* d, symbol* key, atomarray* made, const atom* av,
                                    long n) {
  atom a;
  atom_setobj(&a, &made->ob);
  for (long i = 0; i < n; ++i)
    if (av[i].type == ATYPE_OBJECT) return dictionary_appendatom_flags(d, key, &a, 0);
  // It holds nothing, so nothing below it can be `d` or hold `d`: the walk up from `d` that
  // the check makes could never end at it.
  zub::holders_link(&made->ob, &d->ob);
  return store_linked(d, key, &a, 0, &made->ob);
}

zub_err zub::dictionary_append_madearray(dictionary* d, symbol* key, atomarray* made) {
  if (!d || !key || !made) return ERR_GENERIC;
  // The record read in place, as atomarray_getatoms answers it.
  return append_made(d, key, made, made->atoms, made->count);
}

zub_err dictionary_appendlong(dictionary* d, symbol* key, long value) {
  atom a;
  atom_setlong(&a, int32_t(value));
  return dictionary_appendatom_flags(d, key, &a, 0);
}

zub_err dictionary_appendfloat(dictionary* d, symbol* key, double value) {
  atom a;
  atom_setfloat(&a, value);
  return dictionary_appendatom_flags(d, key, &a, 0);
}

zub_err dictionary_appendsym(dictionary* d, symbol* key, symbol* value) {
  atom a;
  atom_setsym(&a, value);
  return dictionary_appendatom_flags(d, key, &a, 0);
}

zub_err dictionary_appendatom(dictionary* d, symbol* key, const atom* value) {
  return dictionary_appendatom_flags(d, key, value, 0);
}

zub_err dictionary_appendstring(dictionary* d, symbol* key, const char* value) {
  if (!d || !key) return ERR_GENERIC;
  _string* s = string_new(value);
  if (!s) return ERR_GENERIC;
  return store_made(d, key, &s->ob, 0);
}

zub_err dictionary_appendobject(dictionary* d, symbol* key, object* value) {
  return dictionary_appendobject_flags(d, key, value, 0);
}

zub_err dictionary_appendobject_flags(dictionary* d, symbol* key, object* value, long flags) {
  atom a;
  atom_setobj(&a, value);
  return dictionary_appendatom_flags(d, key, &a, flags);
}

zub_err dictionary_appendatoms(dictionary* d, symbol* key, long argc, atom* argv) {
  return dictionary_appendatoms_flags(d, key, argc, argv, 0);
}

zub_err dictionary_appendatoms_flags(dictionary* d, symbol* key, long argc, atom* argv,
                                     long flags) {
  if (!d || !key || argc < 0 || (argc > 0 && !argv)) return ERR_GENERIC;
  atomarray* arr =
      zub::atomarray_new_whole(argc, argv, (flags & kNotOwned) ? 0 : ATOMARRAY_OWNS_OBJECTS);
  if (!arr) return ERR_GENERIC;
  return store_made_array(d, key, arr, argv, argc);
}

zub_err dictionary_appendatomarray(dictionary* d, symbol* key, object* value) {
  if (!is_class(value, syms().atomarray)) return ERR_GENERIC;
  return dictionary_appendobject_flags(d, key, value, 0);
}

zub_err dictionary_appenddictionary(dictionary* d, symbol* key, object* value) {
  if (!is_class(value, syms().dictionary)) return ERR_GENERIC;
  return dictionary_appendobject_flags(d, key, value, 0);
}

zub_err dictionary_appendbinbuf(dictionary* d, symbol* key, binbuf* buffer) {
  if (!d || !key || !object_classname_compare(buffer, syms().binbuf)) return ERR_GENERIC;
  std::vector<atom> atoms;
  long types = 0, values = 0;
  atom a;
  while (binbuf_getatom(buffer, &types, &values, &a) == 0) atoms.push_back(a);
  if (atoms.empty()) return ERR_GENERIC;
  atomarray* arr =
      zub::atomarray_new_whole(long(atoms.size()), atoms.data(), ATOMARRAY_OWNS_OBJECTS);
  if (!arr) return ERR_GENERIC;
  return store_made_array(d, key, arr, atoms.data(), long(atoms.size()));
}

zub_err dictionary_appendattribute(dictionary* d, symbol* key, symbol* attrname, object* obj) {
  return dictionary_appendattribute_frozen(d, key, attrname, 0, obj);
}

zub_err dictionary_appendattribute_frozen(dictionary* d, symbol* key, symbol* attrname, long frozen,
                                          object* obj) {
  if (!d || !key || !attrname) return ERR_GENERIC;
  void* attr = object_attr_get(obj, attrname);
  if (!attr) return ERR_GENERIC;
  long ac = 0;
  atom* av = nullptr;
  zub_err r = read_attribute(obj, attrname, frozen != 0, &ac, &av);
  if (r != ERR_NONE) {
    if (av) sysmem_freeptr(av);
    return r;
  }
  r = dictionary_appendattributevalue(d, key, attr, ac, av);
  if (av) sysmem_freeptr(av);
  return r;
}

zub_err dictionary_appendattributevalue(dictionary* d, symbol* key, void* attr, long ac,
                                        atom* av) {
  if (!d || !key) return ERR_GENERIC;
  if (ac <= 0 || !av) return ERR_NONE;
  if (ac == 1 && !object_classname_compare(attr, syms().attr_offset_array))
    return dictionary_appendatom_flags(d, key, av, DICTIONARY_ENTRY_NOFREE);
  atomarray* arr = zub::atomarray_new_whole(ac, av, 0);
  if (!arr) return ERR_GENERIC;
  return store_made_array(d, key, arr, av, ac);
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

// Runs `f` on the key's item with the record lock held; false for a null dictionary or an absent
// key.
template <class F>
bool with_item(dictionary* d, symbol* key, F&& f) {
  if (!d || !key) return false;
  Guard g(d);
  int32_t p = locate(d, key);
  if (p < 0) return false;
  f(d->items[p]);
  return true;
}

}  // namespace

zub_err dictionary_getatom(dictionary* d, symbol* key, atom* value) {
  if (!value) return ERR_GENERIC;
  bool found = with_item(d, key, [&](dictionary_item& it) {
    convert_value(it);
    *value = value_of(it);
  });
  return found ? ERR_NONE : ERR_GENERIC;
}

zub_err dictionary_getlong(dictionary* d, symbol* key, long* value) {
  if (!value) return ERR_GENERIC;
  bool found = with_item(d, key, [&](dictionary_item& it) {
    convert_value(it);
    *value = atom_getlong(&value_of(it));
  });
  return found ? ERR_NONE : ERR_GENERIC;
}

zub_err dictionary_getfloat(dictionary* d, symbol* key, double* value) {
  if (!value) return ERR_GENERIC;
  bool found = with_item(d, key, [&](dictionary_item& it) {
    convert_value(it);
    *value = atom_getfloat(&value_of(it));
  });
  return found ? ERR_NONE : ERR_GENERIC;
}

zub_err dictionary_getsym(dictionary* d, symbol* key, symbol** value) {
  if (!value) return ERR_GENERIC;
  // A missing key, like a value that is not a symbol, gives the empty symbol.
  *value = syms().empty;
  zub_err r = ERR_GENERIC;
  with_item(d, key, [&](dictionary_item& it) {
    convert_value(it);
    const atom& v = value_of(it);
    if (v.type != ATYPE_SYMBOL) return;
    if (v.value.w_sym) *value = v.value.w_sym;
    r = ERR_NONE;
  });
  return r;
}

zub_err dictionary_getstring(dictionary* d, symbol* key, const char** value) {
  static const char* const kDollars[10] = {"$0", "$1", "$2", "$3", "$4",
                                           "$5", "$6", "$7", "$8", "$9"};
  if (!value) return ERR_GENERIC;
  const char* text = "";
  bool found = with_item(d, key, [&](dictionary_item& it) {
    const atom& a = value_of(it);
    switch (a.type) {
      case ATYPE_OBJECT:
        if (is_class(a.value.w_obj, syms().string)) {
          const char* t = string_getptr(reinterpret_cast<_string*>(a.value.w_obj));
          if (t) text = t;
        }
        break;
      case ATYPE_SYMBOL:
        if (a.value.w_sym) text = a.value.w_sym->name;
        break;
      case ATYPE_SEMICOLON:
        text = ";";
        break;
      case ATYPE_COMMA:
        text = ",";
        break;
      case ATYPE_DOLLAR: {
        int32_t n = a.value.w_long;
        text = kDollars[n >= 0 && n <= 9 ? n : 0];
        break;
      }
      case ATYPE_DOLLSYM: {
        std::string name(1, '$');
        if (a.value.w_sym) name += a.value.w_sym->name;
        text = gensym(name.c_str())->name;
        break;
      }
      default:
        break;
    }
  });
  if (!found) return ERR_GENERIC;
  *value = text;
  return ERR_NONE;
}

namespace {
// The key's value after a converting read, with the class of the object it holds (null when
// none); type ATYPE_NOTHING when the key is absent.
atom converted_value(dictionary* d, symbol* key, zubclass** cls) {
  atom v{};
  v.type = ATYPE_NOTHING;
  *cls = nullptr;
  with_item(d, key, [&](dictionary_item& it) {
    *cls = convert_value_class(it);
    v = value_of(it);
  });
  return v;
}
}  // namespace

zub_err dictionary_getobject(dictionary* d, symbol* key, object** value) {
  if (!value) return ERR_GENERIC;
  zubclass* cls;
  atom v = converted_value(d, key, &cls);
  *value = object_of(v);
  return v.type == ATYPE_OBJECT ? ERR_NONE : ERR_GENERIC;
}

zub_err dictionary_getatomarray(dictionary* d, symbol* key, object** value) {
  if (!value) return ERR_GENERIC;
  zubclass* cls;
  atom v = converted_value(d, key, &cls);
  *value = object_of(v);
  if (v.type != ATYPE_OBJECT) return ERR_GENERIC;
  return class_named(cls, syms().atomarray) ? ERR_NONE : ERR_GENERIC;
}

zub_err dictionary_getdictionary(dictionary* d, symbol* key, object** value) {
  if (!value) return ERR_GENERIC;
  zubclass* cls;
  atom v = converted_value(d, key, &cls);
  if (v.type != ATYPE_OBJECT) return ERR_GENERIC;
  *value = v.value.w_obj;
  return class_named(cls, syms().dictionary) ? ERR_NONE : ERR_GENERIC;
}

zub_err dictionary_getatoms(dictionary* d, symbol* key, long* argc, atom** argv) {
  return dictionary_getatoms_ext(d, key, 1, argc, argv);
}

// An array value hands out the array's own atoms; any other value the atom of the key's entry
// object (made now when the key has none), whose address stays put as the store grows.
zub_err dictionary_getatoms_ext(dictionary* d, symbol* key, long stringstosymbols, long* argc,
                                atom** argv) {
  if (!argc || !argv) return ERR_GENERIC;
  bool convert = stringstosymbols != 0;
  zub_err r = ERR_GENERIC;
  with_item(d, key, [&](dictionary_item& it) {
    object* o = object_of(value_of(it));
    zubclass* cls = !o ? nullptr : convert ? convert_value_class(it) : object_class(o);
    if (class_named(cls, syms().atomarray)) {
      array_atoms(reinterpret_cast<atomarray*>(value_of(it).value.w_obj), convert, argc, argv);
      r = ERR_NONE;
      return;
    }
    dictionary_entry* e = entry_for(d, it);
    if (!e) return;
    *argc = 1;
    *argv = &e->value;
    r = ERR_NONE;
  });
  return r;
}

namespace zub {

zub_err dictionary_getatoms_now(dictionary* d, symbol* key, long* argc, atom** argv, atom* one,
                                bool convert) {
  if (!argc || !argv || !one) return ERR_GENERIC;
  zub_err r = ERR_GENERIC;
  with_item(d, key, [&](dictionary_item& it) {
    object* o = object_of(value_of(it));
    zubclass* cls = !o ? nullptr : convert ? convert_value_class(it) : object_class(o);
    if (class_named(cls, syms().atomarray)) {
      array_atoms(reinterpret_cast<atomarray*>(value_of(it).value.w_obj), convert, argc, argv);
    } else {
      *one = value_of(it);
      *argc = 1;
      *argv = one;
    }
    r = ERR_NONE;
  });
  return r;
}

}  // namespace zub

zub_err dictionary_copyatoms(dictionary* d, symbol* key, long* argc, atom** argv) {
  if (!argc || !argv) return ERR_GENERIC;
  long n = 0;
  atom* av = nullptr;
  if (dictionary_getatoms(d, key, &n, &av) != ERR_NONE) return ERR_GENERIC;
  return zub::atoms_copyout(n, av, argc, argv);
}

zub_err dictionary_getattribute(dictionary* d, symbol* key, symbol* attrname, object* obj) {
  dictionary* from = d;
  if (!from || !dictionary_hasentry(from, key))
    from = dictionary_prototypefromclass(object_class(obj));
  long ac = 0;
  atom* av = nullptr;
  if (dictionary_getatoms(from, key, &ac, &av) != ERR_NONE) return ERR_GENERIC;
  return object_attr_setvalueof(obj, attrname, ac, av);
}

long dictionary_hasentry(dictionary* d, symbol* key) {
  return with_item(d, key, [](dictionary_item&) {}) ? 1 : 0;
}

long dictionary_entryisstring(dictionary* d, symbol* key) {
  bool is = false;
  with_item(d, key,
            [&](dictionary_item& it) { is = is_class(object_of(value_of(it)), syms().string); });
  return is ? 1 : 0;
}

long dictionary_entryisatomarray(dictionary* d, symbol* key) {
  bool is = false;
  with_item(d, key,
            [&](dictionary_item& it) { is = class_named(convert_value_class(it), syms().atomarray); });
  return is ? 1 : 0;
}

long dictionary_entryisdictionary(dictionary* d, symbol* key) {
  bool is = false;
  with_item(d, key, [&](dictionary_item& it) {
    is = class_named(convert_value_class(it), syms().dictionary);
  });
  return is ? 1 : 0;
}

long dictionary_getentrycount(dictionary* d) {
  if (!d) return 0;
  Guard g(d);
  return d->live;
}

namespace {

// The keys in insertion order, in a new block.
zub_err keys_in_order(dictionary* d, long* numkeys, symbol*** keys) {
  if (!d || !numkeys || !keys) return ERR_GENERIC;
  *numkeys = 0;
  *keys = nullptr;
  Guard g(d);
  if (d->live == 0) return ERR_NONE;
  auto* out = static_cast<symbol**>(sysmem_newptr(sizeof(symbol*) * size_t(d->live)));
  if (!out) return ERR_OUT_OF_MEMORY;
  long n = 0;
  for (int32_t i = 0; i < d->used; ++i)
    if (symbol* k = d->items[i].key) out[n++] = k;
  *numkeys = n;
  *keys = out;
  return ERR_NONE;
}

}  // namespace

zub_err dictionary_getkeys(dictionary* d, long* numkeys, symbol*** keys) {
  return keys_in_order(d, numkeys, keys);
}

zub_err dictionary_getkeys_ordered(dictionary* d, long* numkeys, symbol*** keys) {
  return keys_in_order(d, numkeys, keys);
}

void dictionary_freekeys(dictionary*, long, symbol** keys) {
  if (keys) sysmem_freeptr(keys);
}

symbol* dictionary_getorderedkey(dictionary* d, long position) {
  if (!d || position < 0 || position > INT32_MAX) return nullptr;
  Guard g(d);
  if (position >= d->live) return nullptr;
  if (d->used == d->live) return d->items[position].key;
  for (int32_t i = 0; i < d->used; ++i)
    if (d->items[i].key && position-- == 0) return d->items[i].key;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Readers with a default

zub_err dictionary_getdeflong(dictionary* d, symbol* key, long* value, long def) {
  zub_err r = dictionary_getlong(d, key, value);
  if (r != ERR_NONE && value) *value = def;
  return r;
}

zub_err dictionary_getdeffloat(dictionary* d, symbol* key, double* value, double def) {
  zub_err r = dictionary_getfloat(d, key, value);
  if (r != ERR_NONE && value) *value = def;
  return r;
}

zub_err dictionary_getdefsym(dictionary* d, symbol* key, symbol** value, symbol* def) {
  zub_err r = dictionary_getsym(d, key, value);
  if (r != ERR_NONE && value) *value = def;
  return r;
}

zub_err dictionary_getdefatom(dictionary* d, symbol* key, atom* value, atom* def) {
  zub_err r = dictionary_getatom(d, key, value);
  if (r != ERR_NONE && value && def) *value = *def;
  return r;
}

zub_err dictionary_getdefstring(dictionary* d, symbol* key, const char** value, const char* def) {
  zub_err r = dictionary_getstring(d, key, value);
  if (r != ERR_NONE && value) *value = def;
  return r;
}

zub_err dictionary_getdefatoms(dictionary* d, symbol* key, long* argc, atom** argv, atom* def) {
  zub_err r = dictionary_getatoms_ext(d, key, 1, argc, argv);
  if (r != ERR_NONE && argv) *argv = def;
  return r;
}

zub_err dictionary_copydefatoms(dictionary* d, symbol* key, long* argc, atom** argv, atom* def) {
  return dictionary_getdefatoms(d, key, argc, argv, def);
}

// ---------------------------------------------------------------------------------------------
// Removing and other operations

namespace {

zub_err remove_entry(dictionary* d, symbol* key, bool keep_value) {
  if (!d || !key) return ERR_GENERIC;
  Leftover gone;
  {
    Guard g(d);
    int32_t p = locate(d, key);
    if (p < 0) return ERR_GENERIC;
    dictionary_item& it = d->items[p];
    // A value kept by the caller, shared, or left to the walks in progress gives up its link
    // now; an owned one freed below takes its links with it.
    if (keep_value || !owns_value(it) || d->walks > 0) unlink_value(d, value_of(it));
    if (keep_value) atom_setlong(&value_of(it), 0);
    if (d->index) index_remove(d, p);
    it.key = nullptr;
    --d->live;
    // During a walk the entry and its value stay until the last walk ends.
    if (d->walks > 0) return ERR_NONE;
    gone = take_leftover(it);
    maybe_compact(d);
  }
  release(gone);
  return ERR_NONE;
}

}  // namespace

zub_err dictionary_deleteentry(dictionary* d, symbol* key) {
  return remove_entry(d, key, false);
}

zub_err dictionary_chuckentry(dictionary* d, symbol* key) {
  return remove_entry(d, key, true);
}

zub_err dictionary_clear(dictionary* d) {
  if (!d) return ERR_GENERIC;
  Store old;
  {
    Guard g(d);
    if (d->walks > 0) {
      // The walks go on over removed keys; what they held goes when the last one ends.
      for (int32_t i = 0; i < d->used; ++i) {
        if (d->items[i].key) unlink_value(d, value_of(d->items[i]));
        d->items[i].key = nullptr;
      }
      d->live = 0;
      reindex(d);  // empty
    } else {
      old = take_store(d);
    }
  }
  __atomic_store_n(&d->readonly, 0, __ATOMIC_RELAXED);
  free_store(d, old);
  return ERR_NONE;
}

// The record lock is let go while the callback runs, which may use the dictionary in any way.
zub_err dictionary_funall(dictionary* d, method fun, void* arg) {
  if (!d || !fun) return ERR_GENERIC;
  std::vector<Leftover> gone;
  {
    Guard g(d);
    // Counted atomically: readers of a read-only dictionary walk it without the lock.
    __atomic_add_fetch(&d->walks, 1, __ATOMIC_RELAXED);
    for (int32_t i = 0; i < d->used; ++i) {
      if (!d->items[i].key) continue;
      dictionary_entry* e = entry_for(d, d->items[i]);
      if (!e) continue;
      g.unlock();
      zub::invoke<intptr_t>(fun, static_cast<void*>(e), arg);
      g.lock();
    }
    if (__atomic_sub_fetch(&d->walks, 1, __ATOMIC_RELAXED) == 0 && d->used > d->live)
      sweep(d, gone);
  }
  release_all(gone);
  return ERR_NONE;
}

namespace zub {

void dictionary_walk(dictionary* d, void (*fn)(symbol* key, const atom& value, void* ctx),
                     void* ctx) {
  if (!d || !fn) return;
  std::vector<Leftover> gone;
  {
    Guard g(d);
    __atomic_add_fetch(&d->walks, 1, __ATOMIC_RELAXED);
    for (int32_t i = 0; i < d->used; ++i) {
      if (!d->items[i].key) continue;
      symbol* key = d->items[i].key;
      atom value = value_of(d->items[i]);
      g.unlock();
      fn(key, value, ctx);
      g.lock();
    }
    if (__atomic_sub_fetch(&d->walks, 1, __ATOMIC_RELAXED) == 0 && d->used > d->live)
      sweep(d, gone);
  }
  release_all(gone);
}

void dictionary_walk_absent(dictionary* d, dictionary* from, bool (*plain)(symbol* key, void* ctx),
                            void (*fn)(symbol* key, const atom& value, void* ctx), void* ctx) {
  if (!d || !from || d == from || !fn) return;
  // The keys of `from` are read a run at a time, all those left when they fit; those past a key
  // handed to fn are read again after it, since fn may change `from`. The keys `d` holds already,
  // objects or not, are passed over within the run. The first run, when it is all of them, makes
  // the room for every key `d` lacks at once (as dictionary_reserve_absent makes it).
  constexpr int kRun = 64;
  // A key, its value and its position side by side: one line holds most of what a key needs.
  struct Read {
    symbol* key;
    int32_t at;
    atom value;
  };
  Read run[kRun];
  std::vector<Leftover> gone;
  bool first = true;
  {
    Guard g(from);
    __atomic_add_fetch(&from->walks, 1, __ATOMIC_RELAXED);
    int32_t i = 0;
    for (;;) {
      // Read once per run: the stores into the run could otherwise be taken for stores into
      // the record.
      const int32_t used = from->used;
      dictionary_item* const items = from->items;
      if (i >= used) break;
      int n = 0;
      int32_t j = i;
      while (j < used && n < kRun) {
        dictionary_item& it = items[j++];
        if (!it.key) continue;
        Read& r = run[n++];
        r.key = it.key;
        r.at = j - 1;
        r.value = value_of(it);
      }
      if (n == 0) break;
      const bool whole = first && j == used;
      g.unlock();
      const Read* slow = nullptr;
      {
        Guard gd(d);
        if (whole && !is_readonly(d) && int64_t(d->room) - d->used < n) {
          symbol* keys[kRun];
          for (int k = 0; k < n; ++k) keys[k] = run[k].key;
          reserve_for_absent(d, keys, n, 0);
        }
        first = false;
        for (const Read* r = run; r != run + n; ++r) {
          if (r->value.type != ATYPE_OBJECT && plain && plain(r->key, ctx)) {
            append_if_absent(d, r->key, r->value);
            continue;
          }
          if (locate(d, r->key) < 0) {
            slow = r;
            break;
          }
        }
      }
      if (slow) {
        fn(slow->key, slow->value, ctx);
        i = slow->at + 1;
      } else {
        i = run[n - 1].at + 1;
      }
      g.lock();
    }
    if (__atomic_sub_fetch(&from->walks, 1, __ATOMIC_RELAXED) == 0 && from->used > from->live)
      sweep(from, gone);
  }
  release_all(gone);
}

}  // namespace zub

zub_err dictionary_readonly(dictionary* d, long readonly) {
  if (!d) return ERR_GENERIC;
  __atomic_store_n(&d->readonly, readonly ? 1 : 0, __ATOMIC_RELAXED);
  return ERR_NONE;
}

zub_err dictionary_transaction_lock(dictionary* d) {
  if (!d) return ERR_GENERIC;
  return systhread_mutex_newlock(&d->lock, SYSTHREAD_MUTEX_RECURSIVE);
}

zub_err dictionary_transaction_unlock(dictionary* d) {
  if (!d) return ERR_GENERIC;
  systhread_mutex m = __atomic_load_n(&d->lock, __ATOMIC_ACQUIRE);
  if (!m) return ERR_GENERIC;  // never locked
  return systhread_mutex_unlock(m);
}

// JSON text goes through the writer and reader classes, made by name and reached by message.
zub_err dictionary_serializeblob(dictionary* d, char*** handle) {
  if (!d || !handle) return ERR_GENERIC;
  *handle = nullptr;
  void* writer = dictionary_new_by_name("jsonwriter");
  if (!writer) return ERR_GENERIC;
  auto result =
      zub_err(reinterpret_cast<intptr_t>(object_method(writer, gensym("writedictionary"), d)));
  char** text = nullptr;
  object_method(writer, gensym("getoutput"), &text);
  // The text becomes the caller's before the writer goes.
  object_method(writer, gensym("detachoutput"), 1L);
  object_free(writer);
  *handle = text;
  return result;
}

zub_err dictionary_deserializeblob(dictionary* d, long, const char* text) {
  if (!d || !text) return ERR_GENERIC;
  void* reader = dictionary_new_by_name("jsonreader");
  if (!reader) return ERR_GENERIC;
  atom parsed{};
  parsed.type = ATYPE_NOTHING;
  auto result = zub_err(reinterpret_cast<intptr_t>(
      object_method(reader, gensym("parse"), const_cast<char*>(text), &parsed)));
  object_free(reader);
  object* o = object_of(parsed);
  if (!o || o == &d->ob) return result;
  if (dictionary* other = dictionary_of(o)) {
    // The dictionaries trade contents; the parsed one leaves with the old contents. While walks
    // of the old contents are in progress they stay in place and the read fails.
    Guard g(d);
    if (d->walks > 0) {
      result = ERR_GENERIC;
    } else {
      // The values' links follow them.
      for (int32_t i = 0; i < d->used; ++i)
        if (d->items[i].key) move_link(value_of(d->items[i]), d, other);
      for (int32_t i = 0; i < other->used; ++i)
        if (other->items[i].key) move_link(value_of(other->items[i]), other, d);
      std::swap(d->items, other->items);
      std::swap(d->used, other->used);
      std::swap(d->room, other->room);
      std::swap(d->live, other->live);
      std::swap(d->indexmask, other->indexmask);
      std::swap(d->index, other->index);
    }
  }
  object_free(o);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Entries

dictionary_entry* dictionary_entry_new(symbol* key, const atom* value) {
  make_classes();
  if (!g_entry_class) return nullptr;
  auto* x = static_cast<dictionary_entry*>(object_alloc(g_entry_class));
  if (!x) return nullptr;
  x->key = key;
  if (value) {
    x->value = *value;
  } else {
    x->value.type = ATYPE_NOTHING;
    x->value.value.w_obj = nullptr;
  }
  x->flags = 0;
  return x;
}

void dictionary_entry_free(dictionary_entry* x) {
  dictionary_entry_freevalue(x);
}

void dictionary_entry_freevalue(dictionary_entry* x) {
  if (!x) return;
  object* o = owns_value(x) ? object_of(x->value) : nullptr;
  x->value.type = ATYPE_NOTHING;
  x->value.value.w_obj = nullptr;
  free_if_live(o);
}

symbol* dictionary_entry_getkey(dictionary_entry* x) {
  return x ? x->key : nullptr;
}

void dictionary_entry_getvalue(dictionary_entry* x, atom* value) {
  if (x && value) *value = x->value;
}

void dictionary_entry_getvalues(dictionary_entry* x, long* argc, atom** argv) {
  dictionary_entry_getvalues_ext(x, 1, argc, argv);
}

void dictionary_entry_getvalues_ext(dictionary_entry* x, long stringstosymbols, long* argc,
                                    atom** argv) {
  if (!x || !argc || !argv) return;
  entry_values(x, stringstosymbols != 0, argc, argv);
}

void string_toatom(atom* a) {
  if (a) string_to_symbol(a, true);
}

void dictionary_initclass() {
  make_classes();
  symbol* nobox = gensym("nobox");
  if (g_dictionary_class) class_register(nobox, g_dictionary_class);
  if (g_entry_class) class_register(nobox, g_entry_class);
}
