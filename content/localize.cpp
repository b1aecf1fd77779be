/*
 * Keeps a table of interface texts, from class symbol to key symbol to translated label, filled
 * from JSON and queried through localize_lookupstring. localize_init finds the folder,
 * localize_interface_fromfile parses the file and hands the dictionaries under "zubelements" to
 * localize_class_fromdictionary, which fills one class at a time. The table is a single static
 * object shared by these functions, so a lookup made before loading falls back to the key's own
 * text.
 */
#include "content/localize.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "content/contentfs.h"
#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/files/namedfolders.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/runtime/translated.h"

namespace zub::content {

namespace {

using LocalizeClass = std::unordered_map<symbol*, symbol*>;

struct LocalizeState {
  bool made = false;
  std::unordered_map<symbol*, LocalizeClass> classes;
};

LocalizeState& lstate() {
  static LocalizeState s;
  return s;
}

// Strings are turned into symbols here. Symbols are interned, so equal texts give the same pointer
// whichever way the entry was stored, and the maps can compare pointers.
symbol* localize_symbol_entry(dictionary* d, const char* key) {
  atom a;
  if (!d || dictionary_getatom(d, gensym(key), &a) != 0) return nullptr;
  if (a.type == ATYPE_SYMBOL) return a.value.w_sym;
  const char* s = nullptr;
  if (dictionary_getstring(d, gensym(key), &s) == 0 && s) return gensym(s);
  return nullptr;
}

// The dictionaries of an array entry (an array of one item may arrive as the item itself).
template <class Fn>
void localize_each_dictionary(dictionary* d, const char* key, Fn fn) {
  long ac = 0;
  atom* av = nullptr;
  if (!d || dictionary_getatoms(d, gensym(key), &ac, &av) != 0) return;
  for (long i = 0; i < ac; ++i) {
    if (av[i].type != ATYPE_OBJECT || !av[i].value.w_obj) continue;
    if (object_classname(av[i].value.w_obj) != gensym("dictionary")) continue;
    fn(reinterpret_cast<dictionary*>(av[i].value.w_obj));
  }
}

}  // namespace

void localize_reset() { lstate() = LocalizeState(); }

void localize_init() {
  int16_t folder = 0;
  if (path_sysnameinpath("interfaces", &folder) != 0 || !folder) return;
  lstate().made = true;
  localize_interface_fromfile("zubelements.json", folder);
}

long localize_interface_fromfile(const char* name, int16_t folder) {
  if (!name) return -1;
  const std::string file(name, strnlen(name, 512));
  const std::string path = system_path_of(folder) + "/" + file;
  std::string text;
  if (!exists_path(path) || !read_file(path, &text)) return -1;
  lstate().made = true;
  dictionary* d = dictionary_fromjson(text.c_str());
  if (!d) return -1;
  localize_each_dictionary(d, "zubelements", [](dictionary* c) { localize_class_fromdictionary(c); });
  // The table holds symbols, so nothing in it points into the dictionary freed here.
  object_free(d);
  return 0;
}

long localize_class_fromdictionary(dictionary* d) {
  // A class without a name is kept under the empty name.
  symbol* cls = localize_symbol_entry(d, "class");
  if (!cls) cls = gensym("");
  LocalizeClass& table = lstate().classes[cls];
  // A class read a second time is replaced, not merged: after elements "a" and "b", a later
  // dictionary with "b" alone leaves "a" unknown.
  table.clear();
  localize_each_dictionary(d, "elements", [&table](dictionary* e) {
    symbol* id = localize_symbol_entry(e, "id");
    if (!id) return;
    symbol* label = localize_symbol_entry(e, "label");
    // An element without a label is kept with a null, which localize_lookupstring answers like a
    // missing key: -1 and the key's name.
    table[id] = label ? symbol_tr(label) : nullptr;
  });
  return 0;
}

long localize_lookupstring(symbol* cls, symbol* key, const char** text) {
  const char* fallback = key ? key->name : "";
  auto& classes = lstate().classes;
  auto c = cls ? classes.find(cls) : classes.end();
  if (c != classes.end() && key) {
    auto k = c->second.find(key);
    if (k != c->second.end() && k->second) {
      if (text) *text = k->second->name;
      return 0;
    }
  }
  if (text) *text = fallback;
  return -1;
}

}  // namespace zub::content
