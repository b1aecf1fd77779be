// The per-patcher default table of plug-ins: lists of atoms kept per key and per patcher (or for
// every patcher), found from a patcher through its parents.
#include <unordered_map>
#include <vector>

#include "app/defaults.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace {

// The key of every patcher.
object* const kEveryPatcher = reinterpret_cast<object*>(intptr_t(-1));

using Lists = std::unordered_map<object*, std::vector<atom>>;
std::unordered_map<symbol*, Lists>& table() {
  static std::unordered_map<symbol*, Lists> t;
  return t;
}

// The list stored for the patcher or, failing that, one of its parents, then for every patcher.
const std::vector<atom>* find_list(object* patcher, symbol* key) {
  auto k = table().find(key);
  if (k == table().end()) return nullptr;
  const Lists& lists = k->second;
  // A chain of parents is never this deep; a loop in one must not hang the look-up.
  int steps = 0;
  for (object* p = patcher; p && p != kEveryPatcher && steps < 4096; ++steps) {
    if (auto it = lists.find(p); it != lists.end()) return &it->second;
    if (!zub::object_valid(p)) break;
    p = static_cast<object*>(object_attr_getobj(p, gensym("parentpatcher")));
  }
  if (auto it = lists.find(kEveryPatcher); it != lists.end()) return &it->second;
  return nullptr;
}

}  // namespace

zub_err patcher_setdefault(object* patcher, symbol* key, long ac, atom* av) {
  if (!key || ac < 0 || (ac > 0 && !av)) return ERR_GENERIC;
  table()[key][patcher] = std::vector<atom>(av, av + ac);
  return ERR_NONE;
}

zub_err patcher_getdefault_n(object* patcher, symbol* key, long* ac, atom* av, long capacity) {
  if (!key || !ac) return ERR_GENERIC;
  const std::vector<atom>* list = find_list(patcher, key);
  if (!list || long(list->size()) > capacity || (!list->empty() && !av)) return ERR_GENERIC;
  for (size_t i = 0; i < list->size(); ++i) av[i] = (*list)[i];
  *ac = long(list->size());
  return ERR_NONE;
}

zub_err patcher_getdefault(object* patcher, symbol* key, long* ac, atom* av) {
  // Plug-ins promise room for the whole list.
  const std::vector<atom>* list = key ? find_list(patcher, key) : nullptr;
  if (!list) return ERR_GENERIC;
  return patcher_getdefault_n(patcher, key, ac, av, long(list->size()));
}

zub_err patcher_removedefault(object* patcher, symbol* key) {
  auto k = table().find(key);
  if (k == table().end()) return ERR_GENERIC;
  return k->second.erase(patcher) ? ERR_NONE : ERR_GENERIC;
}
