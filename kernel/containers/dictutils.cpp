#include "kernel/containers/dictutils.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonreader.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/atomformat.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/attr.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/strutils.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"

namespace {

dictionary* as_dictionary(void* o) {
  if (!o || !zub::object_valid(o) || object_class(o) != zub::dictionary_class()) return nullptr;
  return static_cast<dictionary*>(o);
}

// Wraps a box dictionary under "box" in a new dictionary, which then owns it.
dictionary* wrap_box(dictionary* box) {
  if (!box) return nullptr;
  dictionary* wrapper = dictionary_new();
  if (!wrapper || dictionary_appenddictionary(wrapper, gensym("box"), &box->ob) != ERR_NONE) {
    object_free(box);
    if (wrapper) object_free(wrapper);
    return nullptr;
  }
  return wrapper;
}

void* newobject_from_box(void* patcher, dictionary* box) {
  dictionary* wrapper = wrap_box(box);
  if (!wrapper) return nullptr;
  void* made = newobject_fromdictionary(patcher, wrapper);
  object_free(wrapper);
  return made;
}

// The clone of an object value. Most are atom arrays (a default rectangle, a color): while the
// array class still has its own clone method, that method is called without the message
// look-up of object_clone, and `*array` is set to the new array it made.
void* clone_value(object* o, atomarray** array) {
  static symbol* const object_clone_sym = gensym("object_clone");
  *array = nullptr;
  zubclass* arrays = zub::atomarray_class();
  if (arrays && object_class(o) == arrays) {
    messlist* m = class_fastmess(arrays, object_clone_sym);
    if (m && m->fn == zub::direct_method<&atomarray_clone>())
      return *array = atomarray_clone(reinterpret_cast<atomarray*>(o));
  }
  return object_clone(o);
}

// Copies one value into the dictionary as the copies between dictionaries do: an object value
// is cloned and the clone owned by the destination; one that cannot be cloned is reported on
// the system log and leaves a null object under the key.
void store_copy(dictionary* d, symbol* key, const atom& value, const char* who) {
  object* o = value.type == ATYPE_OBJECT ? value.value.w_obj : nullptr;
  if (!o) {
    dictionary_appendatom_flags(d, key, &value, 0);
    return;
  }
  atomarray* array = nullptr;
  auto* clone = static_cast<object*>(clone_value(o, &array));
  if (!clone) {
    symbol* cls = zub::object_valid(o) ? object_classname(o) : nullptr;
    cpost("%s: non-clonable entity for key %s; class is %s", who, key->name,
          cls && cls->name ? cls->name : "<NULL>");
  }
  // A new array made here is stored as one that no other container holds.
  if (array) {
    if (zub::dictionary_append_madearray(d, key, array) != ERR_NONE) object_free(array);
    return;
  }
  atom a;
  atom_setobj(&a, clone);
  if (dictionary_appendatom_flags(d, key, &a, 0) != ERR_NONE && clone) object_free(clone);
}

// What holds a key's values: an atom array (whose objects it owns or not), or the entry itself
// (whose object the dictionary owns unless the entry shares it).
struct Holder {
  bool owns_objects = false;
  atomarray* array = nullptr;
};
Holder holder_of(dictionary* d, symbol* key) {
  Holder h;
  for (const zub::DictionaryEntryCopy& e : zub::dictionary_entries(d)) {
    if (e.key != key) continue;
    if (e.value.type == ATYPE_OBJECT && e.value.value.w_obj &&
        object_class(e.value.value.w_obj) == zub::atomarray_class()) {
      h.array = reinterpret_cast<atomarray*>(e.value.value.w_obj);
      h.owns_objects = (atomarray_getflags(h.array) & ATOMARRAY_OWNS_OBJECTS) != 0;
    } else {
      h.owns_objects = (e.flags & (DICTIONARY_ENTRY_NOFREE | DICTIONARY_ENTRY_NOMESSAGES)) == 0;
    }
    break;
  }
  return h;
}

const char* string_text(const atom& a) {
  const char* t = string_getptr(reinterpret_cast<_string*>(a.value.w_obj));
  return t ? t : "";
}

// A copy of a key's values (converting strings to symbols), freed when the holder goes.
struct KeyAtoms {
  long ac = 0;
  atom* av = nullptr;
  KeyAtoms(dictionary* d, symbol* key) {
    if (dictionary_copyatoms(d, key, &ac, &av) != ERR_NONE || !av) ac = 0;
  }
  ~KeyAtoms() {
    if (av) sysmem_freeptr(av);
  }
  KeyAtoms(const KeyAtoms&) = delete;
  KeyAtoms& operator=(const KeyAtoms&) = delete;
};

inline bool is_number(const atom& a) {
  return a.type == ATYPE_LONG || a.type == ATYPE_FLOAT;
}

// Whether a key's values fit an attribute whose current value is `cur` (same count checked by
// the caller).
bool values_fit(symbol* style, long ac, const atom* av, const atom* cur) {
  if (style == gensym("onoff") && ac == 1)
    return av[0].type == ATYPE_LONG && av[0].value.w_long <= 1;
  if (style == gensym("rgba") && ac == 4) {
    if (av[0].type != ATYPE_FLOAT) return false;
    for (long i = 0; i < 4; ++i)
      if (!is_number(av[i]) || atom_getfloat(&av[i]) > 1.0f) return false;
    return true;
  }
  for (long i = 0; i < ac; ++i) {
    if (av[i].type == cur[i].type) continue;
    if (is_number(av[i]) && is_number(cur[i])) continue;  // a long stands for a float and back
    return false;
  }
  return true;
}

long modernui() {
  return zub::hook(&zub::PatcherServices::jpatcher_dictionary_modernui)(nullptr);
}

// The legacy default of a class's attribute: its "legacydefault" attribute of attribute.
bool legacy_default(zubclass* c, symbol* name, long* ac, atom** av) {
  // Asked for every default key of every box made: looked up once.
  static symbol* const legacydefault = gensym("legacydefault");
  void* attr = class_attr_get(c, name);
  if (!attr || !object_attr_get(attr, legacydefault)) return false;
  return object_attr_getvalueof(attr, legacydefault, ac, av) == ERR_NONE && *ac > 0 && *av;
}

// The legacy defaults of the classes whose objects were made, by class and key (no atoms: the
// key has none). Every box an old document makes asks for each default key of its class, and
// the answer stays the same while no attribute table, attribute of an attribute or class
// changes: the answers of one attribute generation (zub::attr_generation) are all dropped at the
// next, so a class freed and another made at its address starts afresh. One cache per thread,
// so that no lock is needed.
class LegacyDefaults {
 public:
  // The legacy default of the key, or null when it has none.
  const std::vector<atom>* find(zubclass* c, symbol* key) {
    const uint64_t now = zub::attr_generation();
    if (now != generation_) {
      classes_.clear();
      last_class_ = nullptr;
      last_keys_ = nullptr;
      generation_ = now;
      ++changes_;
    }
    // The keys of one class are asked in a row (a box's defaults): its list is kept at hand.
    // The map's elements stay where they are while others are added.
    if (c != last_class_ || !last_keys_) {
      auto it = classes_.find(c);
      last_class_ = c;
      last_keys_ = it != classes_.end() ? &it->second : nullptr;
    }
    if (last_keys_)
      if (long i = last_keys_->position(key, 0); i >= 0) {
        const std::vector<atom>& atoms = last_keys_->atoms[size_t(i)];
        return atoms.empty() ? nullptr : &atoms;
      }
    long ac = 0;
    atom* av = nullptr;
    std::vector<atom> made;
    if (legacy_default(c, key, &ac, &av)) made.assign(av, av + ac);
    if (av) sysmem_freeptr(av);
    // The getter the look-up ran may have changed attributes (or come back here): the answer
    // is then used once and not kept.
    ++changes_;
    if (zub::attr_generation() != now || generation_ != now) {
      once_ = std::move(made);
      return once_.empty() ? nullptr : &once_;
    }
    Keys& keys = classes_[c];
    last_class_ = c;
    last_keys_ = &keys;
    keys.add(key, std::move(made));
    return keys.atoms.back().empty() ? nullptr : &keys.atoms.back();
  }

  // Whether the key is known, from answers already kept, to have no legacy default. Runs no
  // look-up (and so no getter) and changes nothing: false when the answer is not at hand.
  // A dictionary's defaults are asked in the order they were first asked: `*next` (the caller's,
  // from 0) is where the key is looked for first, and is then moved past it.
  bool known_none(zubclass* c, symbol* key, size_t* next) const {
    if (c != last_class_ || !last_keys_ || zub::attr_generation() != generation_) return false;
    long i = last_keys_->position(key, *next);
    if (i < 0) return false;
    *next = size_t(i) + 1;
    return !last_keys_->has_default(size_t(i));
  }

  // Moves on whenever an answer given before may have moved or gone.
  uint64_t changes() const { return changes_; }

 private:
  // The keys asked of one class, with their legacy defaults (empty: none). The names are kept
  // apart from the atoms, and which of the first 64 have a legacy default is a bit beside them,
  // so that a search and that answer read a line of names and the record only.
  struct Keys {
    std::vector<symbol*> names;
    std::vector<std::vector<atom>> atoms;
    uint64_t with_default = 0;
    long position(const symbol* key, size_t first) const {
      if (first < names.size() && names[first] == key) return long(first);
      for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == key) return long(i);
      return -1;
    }
    bool has_default(size_t i) const {
      return i < 64 ? ((with_default >> i) & 1) != 0 : !atoms[i].empty();
    }
    void add(symbol* key, std::vector<atom>&& a) {
      const size_t i = names.size();
      const bool has = !a.empty();
      // Room for the name first: a growth that fails then leaves the names and atoms in step.
      if (i == names.capacity()) names.reserve(i ? i * 2 : 8);
      atoms.push_back(std::move(a));
      names.push_back(key);
      if (i < 64 && has) with_default |= uint64_t(1) << i;
    }
  };
  uint64_t generation_ = 0;
  uint64_t changes_ = 0;
  std::unordered_map<zubclass*, Keys> classes_;
  zubclass* last_class_ = nullptr;
  Keys* last_keys_ = nullptr;
  std::vector<atom> once_;
};

LegacyDefaults& legacy_defaults() {
  thread_local LegacyDefaults cache;
  return cache;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Dictionaries from text

dictionary* dictionary_fromtext(const char* text) {
  dictionary* d = dictionary_new();
  if (!d) return nullptr;
  zub::MadeAtoms atoms;
  atom_setparse(&atoms.ac, &atoms.av, text);
  if (atoms.count() > 0) attr_args_dictionary(d, atoms.ac, atoms.av);
  return d;
}

dictionary* dictionary_sprintf(const char* fmt, ...) {
  char text[zub::kDictTextSize];
  va_list args;
  va_start(args, fmt);
  if (fmt) {
    vsnprintf_zero(text, sizeof text, fmt, args);
  } else {
    text[0] = '\0';
  }
  va_end(args);
  return dictionary_fromtext(text);
}

dictionary* dictionary_fromjson(const char* text) {
  if (!text) return nullptr;
  jsonreader* reader = jsonreader_new();
  if (!reader) return nullptr;
  atom result;
  result.type = ATYPE_NOTHING;
  result.value.w_obj = nullptr;
  const zub_err r = jsonreader_parse(reader, text, &result);
  object_free(reader);
  if (r != ERR_NONE || result.type != ATYPE_OBJECT || !result.value.w_obj) return nullptr;
  if (dictionary* d = as_dictionary(result.value.w_obj)) return d;
  object_free(result.value.w_obj);
  return nullptr;
}

dictionary* dictionary_fromboxtext(const char* boxtext) {
  if (!boxtext) boxtext = "";
  const size_t limit = zub::kDictTextSize - 1;  // the NUL
  std::string text;
  if (std::strncmp(boxtext, "newobj", 6) == 0) {
    text = "@zubclass ";
    text.append(boxtext, std::min(std::strlen(boxtext), limit - text.size()));
  } else {
    text = "@zubclass newobj @text \"";
    const size_t room = limit - 1;  // the closing quote
    for (const char* p = boxtext; *p;) {
      // A whole character at a time (an escaped quote, a UTF-8 sequence), so that the cut never
      // leaves half of one.
      size_t len = 1;
      const auto lead = static_cast<unsigned char>(*p);
      if (lead >= 0xC0) {
        len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        for (size_t i = 1; i < len; ++i)
          if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) {
            len = i;
            break;
          }
      }
      const size_t adds = *p == '"' ? 2 : len;
      if (text.size() + adds > room) break;
      if (*p == '"') text.push_back('\\');
      text.append(p, len);
      p += len;
    }
    text.push_back('"');
  }
  return dictionary_fromtext(text.c_str());
}

// ---------------------------------------------------------------------------------------------
// Boxes

void* newobject_fromdictionary(void* patcher, dictionary* d) {
  if (!patcher || !d) return nullptr;
  atom arg;
  atom_setobj(&arg, d);
  atom answer;
  answer.type = ATYPE_NOTHING;
  answer.value.w_obj = nullptr;
  if (object_method_typed(patcher, gensym("newobject"), 1, &arg, &answer) != ERR_NONE)
    return nullptr;
  return answer.type == ATYPE_OBJECT ? answer.value.w_obj : nullptr;
}

void* newobject_fromboxtext(void* patcher, const char* boxtext) {
  if (!patcher) return nullptr;
  return newobject_from_box(patcher, dictionary_fromboxtext(boxtext));
}

void* newobject_sprintf(void* patcher, const char* fmt, ...) {
  if (!patcher) return nullptr;
  char text[zub::kDictTextSize];
  va_list args;
  va_start(args, fmt);
  if (fmt) {
    vsnprintf_zero(text, sizeof text, fmt, args);
  } else {
    text[0] = '\0';
  }
  va_end(args);
  return newobject_from_box(patcher, dictionary_fromtext(text));
}

// ---------------------------------------------------------------------------------------------
// Class defaults

zub_err dictionary_copyunique_defaults(dictionary* d, zubclass* c) {
  if (!d || !c) return ERR_GENERIC;
  // The patcher being built may override the class's defaults.
  dictionary* overridden = nullptr;
  // Once per box made: the names are looked up once.
  static symbol* const poundp = gensym("#P");
  static symbol* const defaults_key = gensym("defaults");
  static symbol* const createoverridenprototype = gensym("createoverridenprototype");
  void* patcher = poundp->thing;
  // The look-up answers nothing for what is not a live object: the patcher's life is read once.
  if (patcher) {
    void* defaults = nullptr;
    if (object_obex_lookup(patcher, defaults_key, &defaults) == ERR_NONE && defaults &&
        zub::object_valid(defaults))
      overridden = as_dictionary(object_method(defaults, createoverridenprototype, c));
  }
  dictionary* proto = overridden ? overridden : dictionary_prototypefromclass(c);
  if (!proto || proto == d) {
    if (overridden) object_free(overridden);
    return ERR_NONE;
  }
  struct Copy {
    dictionary* d;
    zubclass* c;
    int legacy;             // -1 until asked: only a key with a legacy default needs the answer
    LegacyDefaults* known;  // this thread's, found once for every key
    size_t next;            // where the next key is looked for first among the known ones
  } copy{d, c, -1, &legacy_defaults(), 0};
  // The walk grows the dictionary once for every default it takes, instead of once per doubling
  // on the way.
  zub::dictionary_walk_absent(
      d, proto,
      // A plain default whose key is known to have no legacy default is stored as it is, with
      // the plain defaults next to it, under one lock.
      [](symbol* key, void* ctx) {
        auto* w = static_cast<Copy*>(ctx);
        return w->known->known_none(w->c, key, &w->next);
      },
      // Any other default the dictionary lacks.
      [](symbol* key, const atom& found, void* ctx) {
        auto* w = static_cast<Copy*>(ctx);
        atom value = found;
        atomarray* several = nullptr;
        // An object value (an array default) whose key is known to have no legacy default needs
        // no look-up.
        const std::vector<atom>* old =
            w->known->known_none(w->c, key, &w->next) ? nullptr : w->known->find(w->c, key);
        if (old && w->legacy < 0) {
          // The hook may change attributes or ask here again: the answer is then asked afresh.
          const uint64_t changes = w->known->changes();
          const uint64_t generation = zub::attr_generation();
          w->legacy = modernui() == 0 ? 1 : 0;
          if (w->known->changes() != changes || zub::attr_generation() != generation)
            old = w->known->find(w->c, key);
        }
        if (old) {
          if (w->legacy == 1) {
            if (old->size() == 1) {
              value = (*old)[0];
            } else if ((several = atomarray_new(long(old->size()),
                                                const_cast<atom*>(old->data())))) {
              atom_setobj(&value, several);
            }
          }
        }
        if (several && std::none_of(old->begin(), old->end(), [](const atom& a) {
              return a.type == ATYPE_OBJECT;
            })) {
          // Made here for this dictionary alone, of plain atoms: the dictionary takes the array
          // itself, which is what a copy of it would be.
          if (zub::dictionary_append_madearray(w->d, key, several) != ERR_NONE)
            object_free(several);
          return;
        }
        store_copy(w->d, key, value, "dictionary_copyunique_defaults_cb");
        if (several) object_free(several);
      },
      &copy);
  if (overridden) object_free(overridden);
  return ERR_NONE;
}

// ---------------------------------------------------------------------------------------------
// Attribute paste

zub_err dictionary_applyattributes(dictionary* d, void* obj, symbol* attrname) {
  if (!d || !obj || !attrname || !attrname->name) return ERR_GENERIC;
  long fill = zub::hook(&zub::ObjectServices::object_attr_getfill)(static_cast<object*>(obj),
                                                                  attrname);
  long nkeys = 0;
  symbol** keys = nullptr;
  if (dictionary_getkeys(d, &nkeys, &keys) != ERR_NONE || !keys) nkeys = 0;
  struct KeysHolder {
    dictionary* d;
    long n;
    symbol** k;
    ~KeysHolder() { dictionary_freekeys(d, n, k); }
  } holder{d, nkeys, keys};

  if (dictionary_hasentry(d, attrname)) {
    if (fill) {
      // The companions of a fill attribute go with it, wherever they stand among the keys.
      const size_t len = std::strlen(attrname->name);
      for (long i = 0; i < nkeys; ++i) {
        symbol* k = keys[i];
        if (k == attrname || !k->name || std::strncmp(k->name, attrname->name, len) != 0) continue;
        KeyAtoms companion(d, k);
        if (companion.ac > 0) object_attr_setvalueof(obj, k, companion.ac, companion.av);
      }
    }
    KeyAtoms values(d, attrname);
    return object_attr_setvalueof(obj, attrname, values.ac, values.av);
  }

  // No key of that name: the first key whose values look like a value of the attribute.
  void* attr = object_attr_get(obj, attrname);
  symbol* style = attr ? object_attr_getsym(attr, gensym("style")) : nullptr;
  long cur_ac = 0;
  atom* cur_av = nullptr;
  if (object_attr_getvalueof(obj, attrname, &cur_ac, &cur_av) != ERR_NONE || !cur_av) cur_ac = 0;
  zub_err result = ERR_GENERIC;
  for (long i = 0; i < nkeys; ++i) {
    KeyAtoms values(d, keys[i]);
    if (values.ac != cur_ac) continue;
    if (!values_fit(style, values.ac, values.av, cur_av)) continue;
    result = object_attr_setvalueof(obj, attrname, values.ac, values.av);
    break;
  }
  if (cur_av) sysmem_freeptr(cur_av);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Argument replacement

long dictionary_replaceargs(dictionary* d, symbol* key, long argc, atom* argv, char placeholder,
                            long keep, long* outac, atom** outav) {
  const bool want_copy = outac && outav;
  if (want_copy) {
    *outac = 0;
    *outav = nullptr;
  }
  long ac = 0;
  atom* av = nullptr;
  atom one;
  if (!d || !key || zub::dictionary_getatoms_now(d, key, &ac, &av, &one, false) != ERR_NONE ||
      ac < 1 || !av)
    return 0;
  // Most values refer to no argument: they stay as they are, and no entry object is made for a
  // value that is no array.
  bool refers = false;
  for (long i = 0; i < ac && !refers; ++i) refers = zub::atom_refersarg(&av[i], placeholder);
  if (!refers) return 0;
  if (dictionary_getatoms_ext(d, key, 0, &ac, &av) != ERR_NONE || ac < 1 || !av) return 0;
  atom* copy = nullptr;
  if (want_copy && (copy = static_cast<atom*>(sysmem_newptr(size_t(ac) * sizeof(atom)))))
    std::memcpy(copy, av, size_t(ac) * sizeof(atom));
  const Holder holder = holder_of(d, key);
  const bool owned = holder.owns_objects;
  bool changed = false;
  for (long i = 0; i < ac; ++i) {
    object* old_string = atomisstring(&av[i]) ? av[i].value.w_obj : nullptr;
    if (!atom_replacearg(&av[i], argc, argv, placeholder, keep, 1)) continue;
    if (old_string) {
      // The replaced string leaves the values: the copy keeps its text as a symbol, and the
      // dictionary frees it when it was the dictionary's.
      if (copy && copy[i].type == ATYPE_OBJECT && copy[i].value.w_obj == old_string)
        atom_setsym(&copy[i], gensym(string_text(copy[i])));
      if (owned) object_free(old_string);
    }
    // A string the replacement made belongs to no one in a container that shares its objects:
    // it becomes a symbol.
    if (!owned && atomisstring(&av[i]) && av[i].value.w_obj != old_string)
      zub::string_atom_tosymbol(&av[i]);
    // The array's atoms were written in place: telling the array drops its 64-bit copy.
    if (holder.array) atomarray_setindex(holder.array, i, &av[i]);
    if (!copy) {
      changed = true;
      continue;
    }
    const char* now = atomisstring(&av[i]) ? string_text(av[i]) : atom_string(&av[i]);
    const bool same = copy[i].type == ATYPE_SYMBOL && copy[i].value.w_sym &&
                      copy[i].value.w_sym->name && now &&
                      std::strcmp(copy[i].value.w_sym->name, now) == 0;
    if (!same) changed = true;
  }
  if (copy) {
    if (!changed) {
      sysmem_freeptr(copy);
    } else {
      for (long i = 0; i < ac; ++i)
        if (atomisstring(&copy[i])) atom_setsym(&copy[i], gensym(string_text(copy[i])));
      *outac = ac;
      *outav = copy;
    }
  }
  return changed ? 1 : 0;
}

namespace zub {

long jpatcher_dictionary_modernui_default(dictionary* d) {
  if (!d) {
    d = as_dictionary(gensym("#PD")->thing);
    if (!d) return 1;
  }
  object* sub = nullptr;
  if (dictionary_getdictionary(d, gensym("appversion"), &sub) != ERR_NONE || !sub) return 0;
  long value = 0;
  if (dictionary_getlong(reinterpret_cast<dictionary*>(sub), gensym("modernui"), &value) !=
      ERR_NONE)
    return 0;
  return value;
}

}  // namespace zub
