/*
 * Writes the "dependency_cache" array into a top patcher's dictionary: one small dictionary per
 * file or external object that the patcher uses. cache_entry turns files reported through the
 * dependency hook into entries; after that the patcher's objects are walked for classes not marked
 * as the program's own. Both kinds gather in one CacheWalk, whose entries have no owner until the
 * atom array takes them over. The default hooks report nothing, so with them only the object walk
 * can add entries.
 */
#include "patcher/dependencies.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/linklist.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/internal.h"
#include "patcher/patcher.h"
#include "patcher/queries.h"

using namespace zub::patcher;

namespace {

// The defaults of the hooks: what a program without those layers does.
void default_dependency_list(t_jpatcher*, void (*)(void*, const DependencyEntry&), void*) {}
bool default_relativepath(t_jpatcher*, const char*, char*, long) { return false; }
// Null never equals "yes", so with this default each class that has a path counts as third-party.
symbol* default_class_property(zubclass*, symbol*) { return nullptr; }
void default_updatedependencies(t_jpatcher*) {}

void each_dependency(t_jpatcher* p, void (*each)(void*, const DependencyEntry&), void* context) {
  zub::hook(&DependencyServices::dependency_list)(p, each, context);
}

bool relative_path(t_jpatcher* p, const char* full, char* out, long size) {
  return zub::hook(&DependencyServices::relativepath)(p, full, out, size);
}

symbol* class_property(zubclass* c, symbol* property) {
  return zub::hook(&DependencyServices::class_property)(c, property);
}

symbol* type_symbol(uint32_t type) {
  symbol* s = syms().empty;
  fileformat_filetypetosym(type, &s);
  // Names padded with spaces lose the padding, so "ab  " and "ab" become one symbol.
  std::string t = s ? s->name : "";
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return gensym(t.c_str());
}

struct CacheWalk {
  t_jpatcher* patcher;
  bool filter;
  uint32_t types[TYPELIST_MOST];
  int16_t ntypes;
  std::vector<atom> entries;
};

bool starts_with_support(const char* text) {
  return std::strncmp(text, "TQ8:/", 5) == 0 || std::strncmp(text, "tq8:/", 5) == 0;
}

void cache_entry(void* context, const DependencyEntry& e) {
  auto* w = static_cast<CacheWalk*>(context);
  if (!e.name) return;
  // With the filter on, a file is left out when its type is 0 or in the list; flag bit 0 overrides
  // this and keeps it.
  if (w->filter && !(e.flags & 1) &&
      (e.type == 0 || typelist_included(e.type, w->types, w->ntypes)))
    return;
  if (e.path == 0) return;
  dictionary* d = dictionary_new();
  if (!d) return;
  dictionary_appendsym(d, gensym("name"), e.name);
  // Only a negative path gets location keys; an entry with a positive one is stored without them.
  if (e.path < 0) {
    char full[2048];
    std::snprintf(full, sizeof full, "%s", e.name->name);
    char conformed[2048] = "";
    if (path_topathname(e.path, e.name->name, full) == 0 &&
        path_nameconform(full, conformed, PATH_STYLE_ZUB, PATH_TYPE_BEST) == 0 && conformed[0]) {
      dictionary_appendstring(d, gensym("bootpath"), conformed);
      t_jpatcher* p = w->patcher;
      char relative[2048];
      // Files of the program's support folder are found there wherever the patcher goes.
      if (p->p_path != 0 && !starts_with_support(conformed) &&
          relative_path(p, conformed, relative, long(sizeof relative)))
        dictionary_appendstring(d, gensym("patcherrelativepath"), relative);
    }
  }
  dictionary_appendsym(d, gensym("type"), type_symbol(e.type));
  // Either of the two low bits suppresses the key: flags 0 or 4 write "implicit", flags 1, 2 or 3
  // do not.
  if (!(e.flags & 3)) dictionary_appendlong(d, gensym("implicit"), 1);
  atom a;
  atom_setobj(&a, d);
  w->entries.push_back(a);
}

long externs_step(void* list, object* x) {
  return jpatcher_unique3rdpartyexternslist(static_cast<linklist*>(list), x);
}

}  // namespace

namespace zub::patcher {

// The working table starts as a copy of the defaults, made on the first call, so it is filled in
// before anyone can read it.
DependencyServices& dependency_services() {
  static DependencyServices s = service_defaults<DependencyServices>();
  return s;
}

void updatedependencies(t_jpatcher* p) {
  zub::hook(&DependencyServices::updatedependencies)(p);
}

}  // namespace zub::patcher

namespace zub {

template <>
const patcher::DependencyServices& service_defaults<patcher::DependencyServices>() {
  static const patcher::DependencyServices s{.dependency_list = ::default_dependency_list,
                                             .relativepath = ::default_relativepath,
                                             .class_property = ::default_class_property,
                                             .updatedependencies = ::default_updatedependencies};
  return s;
}
template <>
patcher::DependencyServices& service_table<patcher::DependencyServices>() {
  return patcher::dependency_services();
}

}  // namespace zub

object* jpatcher_findnamedextern(linklist* list, symbol* classname) {
  if (!list) return nullptr;
  for (llelem* e = list->head; e; e = e->next)
    if (e->thing && object_classname(e->thing) == classname) return static_cast<object*>(e->thing);
  return nullptr;
}

// Answers 0 whether or not x was added, so only the list shows the outcome. One object stands for
// its class: a second of the same class name is passed over.
long jpatcher_unique3rdpartyexternslist(linklist* list, object* x) {
  if (!list || !x) return 0;
  zubclass* c = object_class(x);
  if (!c || class_getpath(c) == 0) return 0;
  static symbol* const yes = gensym("yes");
  if (class_property(c, gensym("tq8factoryexternal")) == yes) return 0;
  if (class_property(c, gensym("tq8excludefromcollectives")) == yes) return 0;
  if (jpatcher_findnamedextern(list, object_classname(x))) return 0;
  linklist_append(list, x);
  return 0;
}

// Does nothing for a nested patcher. Answers 0 in every case, failures included, so a caller
// cannot tell from the result whether the cache was written.
long jpatcher_doappenddependencycachetodictionary(t_jpatcher* p, dictionary* d, long filter) {
  if (!p || !d || jpatcher_getparentpatcher(p)) return 0;
  CacheWalk w{p, filter != 0, {}, 0, {}};
  if (w.filter) typelist_make(w.types, 2, &w.ntypes);
  each_dependency(p, &cache_entry, &w);
  const Syms& k = syms();
  // A missing or empty namespace counts as the box one; any other skips the object walk.
  symbol* ns = p->p_classnamespace && p->p_classnamespace != k.empty ? p->p_classnamespace : k.box;
  if (ns == k.box) {
    linklist* list = linklist_new();
    if (list) {
      linklist_flags(list, LINKLIST_NOMESSAGES);
      jpatcher_iterate(p, &externs_step, list,
                       JPATCHER_ITERATE_DESCEND | JPATCHER_ITERATE_BOXNAMESPACE, nullptr);
      for (llelem* e = list->head; e; e = e->next) {
        if (!e->thing) continue;
        dictionary* x = dictionary_new();
        if (!x) continue;
        char name[600];
        std::snprintf(name, sizeof name, "%s.%s", object_classname(e->thing)->name, "zbo");
        dictionary_appendsym(x, gensym("name"), gensym(name));
        dictionary_appendsym(x, gensym("type"), gensym("iLaX"));
        atom a;
        atom_setobj(&a, x);
        w.entries.push_back(a);
      }
      // The items are the patcher's own live objects, only borrowed, so the list has to go without
      // freeing them.
      linklist_chuck(list);
    }
  }
  atomarray* arr = atomarray_new(0, nullptr);
  if (!arr) {
    // No array owns the entries yet, so each must be freed here by hand or it would leak.
    for (atom& a : w.entries) object_free(atom_getobj(&a));
    return 0;
  }
  // The entries were made for the list alone: they go with it.
  atomarray_flags(arr, ATOMARRAY_OWNS_OBJECTS);
  // Stored empty and filled afterwards (fresh entries cannot hold the dictionary).
  if (dictionary_appendobject(d, gensym("dependency_cache"), reinterpret_cast<object*>(arr)) !=
      ERR_NONE) {
    // The array is still empty at this point, so freeing it and then the entries frees nothing
    // twice.
    object_free(arr);
    for (atom& a : w.entries) object_free(atom_getobj(&a));
    return 0;
  }
  if (!w.entries.empty()) atomarray_setatoms(arr, long(w.entries.size()), w.entries.data());
  return 0;
}
