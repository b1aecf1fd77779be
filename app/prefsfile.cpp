// The preferences' reader and writer, shared with the object defaults: restoring a dictionary
// file onto an object's attributes, and writing them back in a stable order.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kernel/files/atomicfile.h"
#include "app/preferences.h"
#include "app/prefs_internal.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/files/dictfiles.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "platform/folderref.h"

namespace zub {

namespace {

// ---- the order attributes were added in ----

struct Order {
  // Tells the object that noted the names from a later one at the same address.
  uint64_t generation = 0;  // of the object owning the attributes; 0 for a class
  // `names` holds the order and `seen` refuses duplicates, so the two have to change together.
  std::vector<symbol*> names;
  std::unordered_set<symbol*> seen;
};

std::mutex g_order_lock;
// Callers hold g_order_lock while they use the table. The local static exists from the first call
// on, even when that comes from another file's static initialiser.
std::unordered_map<const void*, Order>& orders() {
  static std::unordered_map<const void*, Order> table;
  return table;
}

uint64_t generation_of(const void* owner) {
  uintptr_t payload = 0;
  return object_generation(owner, &payload);
}

// The names noted for the owner (empty when none, or when the object noted them in an earlier
// life of its address).
std::vector<symbol*> noted(const void* owner) {
  // The names are returned as a copy, so the caller can walk them after the lock is released.
  std::lock_guard<std::mutex> hold(g_order_lock);
  auto it = orders().find(owner);
  if (it == orders().end() || it->second.generation != generation_of(owner)) return {};
  return it->second.names;
}

// The keys of an attribute table: the noted ones first (in their order), then the others by
// name.
std::vector<symbol*> ordered_keys(hashtab* table, const void* owner) {
  // Example: with b, a, x noted and a, b, c, d in the table, the result is b, a, c, d.
  std::vector<symbol*> out;
  if (!table) return out;
  long count = 0;
  symbol** keys = nullptr;
  if (hashtab_getkeys(table, &count, &keys) != ERR_NONE || !keys) return out;
  std::unordered_set<symbol*> present(keys, keys + count);
  sysmem_freeptr(keys);
  for (symbol* s : noted(owner)) {
    // The erase does two jobs: it drops noted names that the table no longer holds, and it leaves
    // in `present` just the names that were never noted.
    if (present.erase(s)) out.push_back(s);
  }
  std::vector<symbol*> rest(present.begin(), present.end());
  // The set's own order depends on symbol addresses, which differ from run to run, so the rest is
  // sorted by text.
  std::sort(rest.begin(), rest.end(),
            [](symbol* a, symbol* b) { return std::strcmp(a->name, b->name) < 0; });
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// ---- restoring ----

bool is_program(void* x) { return x && x == prefs::program(); }

// A plain attribute (self-storing, of any atoms) marked saved and invisible.
void* plain_attribute(const char* name) {
  // Without a type or accessors the attribute keeps whatever atoms it is given.
  void* attr = attribute_new(name, nullptr, 0, nullptr, nullptr);
  if (!attr) return nullptr;
  atom one;
  atom_setlong(&one, 1);
  // add_member looks at this mark, so a key that nothing has defined is written back at the next
  // save instead of being lost.
  object_addattr_atoms(attr, "save", gensym("long"), 0, 1, &one);
  object_addattr_atoms(attr, "invisible", gensym("long"), 0, 1, &one);
  return attr;
}

// Values from a file change only what message text may change.
bool user_may_set(void* attr) {
  // Either flag is enough to refuse the value.
  auto* a = static_cast<_attr*>(attr);
  return !(a->flags & (ATTRFLAG_NOSET | ATTRFLAG_USER_NOSET));
}

// The attribute a restore gives the value to, made when missing; null when the value must not
// be applied (a setting that message text may not change either).
void* restore_target(void* x, symbol* key) {
  // For the program object a missing attribute is added to its class, where the define calls look
  // for it; for any other object it is added to that object alone, and others of the class are not
  // affected.
  zubclass* c = object_class(x);
  if (is_program(x)) {
    void* attr = c ? class_attr_get(c, key) : nullptr;
    if (!attr) {
      attr = plain_attribute(key->name);
      if (!attr) return nullptr;
      if (class_addattr(c, attr) != ERR_NONE) {
        // The class did not take the attribute, so it still belongs to this function.
        object_free(attr);
        return nullptr;
      }
      // The restore walks the keys in file order, so noting each new one here makes the next save
      // list them in that same order.
      attrorder_note(c, key);
      return attr;
    }
    return user_may_set(attr) ? attr : nullptr;
  }
  void* attr = object_attr_get(x, key);
  if (!attr) {
    attr = plain_attribute(key->name);
    if (!attr) return nullptr;
    if (object_addattr(x, attr) != ERR_NONE) {
      object_free(attr);
      return nullptr;
    }
    attrorder_note(x, key);
    return attr;
  }
  // An attribute made above skips this test, since it has just been created without restrictions.
  return user_may_set(attr) ? attr : nullptr;
}

// ---- writing ----

bool same_atoms(long ac, const atom* av, long bc, const atom* bv) {
  if (ac != bc) return false;
  for (long i = 0; i < ac; ++i)
    if (!atom_equal(&av[i], &bv[i])) return false;
  return true;
}

// Whether the object's value of the attribute equals the class's prototype value.
bool equals_prototype(void* x, dictionary* proto, symbol* name) {
  // Each failure here answers false, so an attribute that cannot be compared is written rather
  // than left out.
  if (!proto || !dictionary_hasentry(proto, name)) return false;
  long pc = 0;
  atom* pv = nullptr;
  if (dictionary_getatoms(proto, name, &pc, &pv) != ERR_NONE) return false;
  long vc = 0;
  atom* vv = nullptr;
  if (object_attr_getvalueof(x, name, &vc, &vv) != ERR_NONE) return false;
  const bool same = same_atoms(pc, pv, vc, vv);
  // `vv` went in as null, so the getter made room for the answer and it is freed here; `pv` is not
  // this function's to free.
  if (vv) sysmem_freeptr(vv);
  return same;
}

void add_member(dictionary* inner, void* x, symbol* name, dictionary* proto, long flags) {
  // Without flag 1, an attribute whose "save" reads 0 is left out.
  if (!(flags & 1) && object_attr_attr_getlong(x, name, gensym("save")) == 0) return;
  if ((flags & 2) && equals_prototype(x, proto, name)) return;
  dictionary_appendattribute(inner, name, name, static_cast<object*>(x));
}

// The outer dictionary { key: { members } }, or null.
dictionary* build(void* x, symbol* key, long flags) {
  if (!object_valid(x) || !key) return nullptr;
  dictionary* outer = dictionary_new();
  dictionary* inner = dictionary_new();
  if (!outer || !inner) {
    if (outer) object_free(outer);
    if (inner) object_free(inner);
    return nullptr;
  }
  // From here on `inner` belongs to `outer`, so freeing the outer dictionary frees both.
  dictionary_appenddictionary(outer, key, &inner->ob);
  zubclass* c = object_class(x);
  dictionary* proto = (flags & 2) && c ? dictionary_prototypefromclass(c) : nullptr;
  // A name found in both the class's table and the object's own is written once, at its place
  // among the class's attributes.
  std::unordered_set<symbol*> done;
  if (c)
    for (symbol* name : ordered_keys(c->attributes, c))
      if (done.insert(name).second) add_member(inner, x, name, proto, flags);
  // Attributes added to this one object, such as those restore_target makes, live in its own table
  // and follow those of the class.
  if (mobex* m = object_mobex(x))
    for (symbol* name : ordered_keys(m->attributes, x))
      if (done.insert(name).second) add_member(inner, x, name, proto, flags);
  return outer;
}

// The JSON text of the dictionary in a new handle, or null.
char** json_text(dictionary* d) {
  jsonwriter* w = jsonwriter_new();
  if (!w) return nullptr;
  char** text = nullptr;
  if (jsonwriter_writedictionary(w, d) != ERR_NONE || jsonwriter_getoutput(w, &text) != ERR_NONE ||
      !text) {
    object_free(w);
    return nullptr;
  }
  // The text has to be detached before the writer is freed, or it would go with the writer; from
  // here it is the caller's.
  jsonwriter_detachoutput(w, 1);
  object_free(w);
  return text;
}

}  // namespace

void attrorder_note(const void* owner, symbol* name) {
  if (!owner || !name) return;
  std::lock_guard<std::mutex> hold(g_order_lock);
  Order& o = orders()[owner];
  const uint64_t gen = generation_of(owner);
  // A different generation means that another object now lives at this address, so the old names
  // are dropped before the new one is added.
  if (o.generation != gen) o = Order{gen, {}, {}};
  // A repeated name keeps its first place: noting a, b, a leaves a, b.
  if (o.seen.insert(name).second) o.names.push_back(name);
}

namespace prefs {

// One atom of the wrong kind refuses the whole value. A "long" attribute takes 3 or 2.5 but not a
// symbol, while an "atom" one takes numbers and symbols mixed. An empty value never fits.
bool value_fits(void* attr, long ac, const atom* av) {
  if (!attr || ac < 1 || !av) return false;
  symbol* type = static_cast<_attr*>(attr)->type;
  // An attribute without a type counts as "atom".
  const char* t = type && type->name ? type->name : "atom";
  const bool numeric = !std::strcmp(t, "char") || !std::strcmp(t, "long") ||
                       !std::strcmp(t, "int32") || !std::strcmp(t, "atom_long") ||
                       !std::strcmp(t, "float32") || !std::strcmp(t, "float64");
  const bool symbolic = !std::strcmp(t, "symbol") || !std::strcmp(t, "filepath");
  // Other types, such as "pointer", are refused altogether, so a file cannot put an address into
  // an attribute.
  if (!numeric && !symbolic && std::strcmp(t, "atom") != 0 && t[0] != '\0') return false;
  for (long i = 0; i < ac; ++i) {
    const uint16_t k = atom_gettype(&av[i]);
    const bool number = k == ATYPE_LONG || k == ATYPE_FLOAT;
    if (numeric && !number) return false;
    if (symbolic && k != ATYPE_SYMBOL) return false;
    // Reached by untyped attributes too, this keeps out objects and other atoms that are neither
    // number nor symbol.
    if (!number && k != ATYPE_SYMBOL) return false;
  }
  return true;
}

bool plain_file_name(const char* name) { return platform::is_plain_name(name, "\\:"); }

zub_err write_dictionary_file(dictionary* d, const char* filename, int16_t path) {
  if (!d || !filename) return ERR_GENERIC;
  char** text = json_text(d);
  if (!text) {
    object_error(nullptr, "error %d writing %s", int(ERR_GENERIC), filename);
    return ERR_GENERIC;
  }
  // The length is taken up to the terminator, so the text must not hold a zero byte of its own.
  const int16_t err = atomicfile_write(path, filename, *text, std::strlen(*text));
  // Freed before the error test, so that both ways out release it.
  sysmem_freehandle(text);
  if (err != 0) {
    object_error(nullptr, "error %d writing %s", int(err), filename);
    return err;
  }
  return ERR_NONE;
}

}  // namespace prefs

}  // namespace zub

long preferences_obsolete(symbol* name) {
  if (!name || !name->name) return 0;
  for (const char* key :
       {"fallback_fontname", "objectpalette_bgcolor", "setmixerasyncmode", "politeautocompletion"})
    if (!std::strcmp(name->name, key)) return 1;
  return 0;
}

zub_err preferences_restore(void* x, const char* filename, symbol* key, int16_t path,
                            dictionary** filedict, dictionary** keydict) {
  // Cleared before the first test, so the caller finds null in both places after any failure.
  if (filedict) *filedict = nullptr;
  if (keydict) *keydict = nullptr;
  if (!zub::object_valid(x) || !filename || !key) return ERR_GENERIC;
  dictionary* file = nullptr;
  if (dictionary_read(filename, path, &file) != ERR_NONE || !file) return ERR_GENERIC;
  // A file that reads well but has no entries counts as a failure, the same as an unreadable one.
  if (dictionary_getentrycount(file) < 1) {
    object_free(file);
    return ERR_GENERIC;
  }
  object* sub = nullptr;
  // The class is checked because the cast below is valid only for a dictionary.
  if (dictionary_getdictionary(file, key, &sub) != ERR_NONE || !sub ||
      object_classname(sub) != gensym("dictionary")) {
    object_free(file);
    return ERR_GENERIC;
  }
  auto* inner = reinterpret_cast<dictionary*>(sub);
  long count = 0;
  symbol** keys = nullptr;
  dictionary_getkeys_ordered(inner, &count, &keys);
  for (long i = 0; i < count; ++i) {
    symbol* name = keys[i];
    // Skipped before restore_target, so that no attribute is made for an obsolete key.
    if (!name || preferences_obsolete(name)) continue;
    long ac = 0;
    atom* av = nullptr;
    if (dictionary_getatoms_ext(inner, name, 1, &ac, &av) != ERR_NONE) continue;
    void* attr = zub::restore_target(x, name);
    // A value that cannot be applied leaves the attribute as it was.
    if (!attr || !zub::prefs::value_fits(attr, ac, av)) continue;
    // Set by name through the object, so that the attribute's own setter runs with the value.
    object_attr_setvalueof(x, name, ac, av);
  }
  if (keys) dictionary_freekeys(inner, count, keys);
  // The sub-dictionary is part of the file's dictionary: a caller that wants it must take
  // `filedict` too, and may use it only until that is freed.
  if (keydict) *keydict = inner;
  if (filedict)
    *filedict = file;
  else
    object_free(file);
  return ERR_NONE;
}

zub_err preferences_savetohandle(void* x, symbol* key, char*** text, long flags) {
  if (!text) return ERR_INVALID_PTR;
  *text = nullptr;
  dictionary* outer = zub::build(x, key, flags);
  if (!outer) return ERR_GENERIC;
  *text = zub::json_text(outer);
  // The text is a separate handle, so the dictionary can go whether or not the conversion worked.
  object_free(outer);
  return *text ? ERR_NONE : ERR_GENERIC;
}

zub_err preferences_savefile(void* x, symbol* key, const char* filename, int16_t path,
                             long flags) {
  if (!filename) return ERR_GENERIC;
  dictionary* outer = zub::build(x, key, flags);
  // Nothing has been written yet at this point, so an invalid object or a null key leaves an
  // existing file as it was.
  if (!outer) return ERR_GENERIC;
  const zub_err r = zub::prefs::write_dictionary_file(outer, filename, path);
  object_free(outer);
  return r;
}
