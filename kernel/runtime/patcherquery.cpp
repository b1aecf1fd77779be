/*
 * Answers plug-ins' questions about boxes and patchers by comparing class names and sending
 * messages, so no patcher layout is needed here. The patcher walk runs in layers: patcher_eachdo
 * hands a Walk to the window class's "iterate" method, patcher_doeachdo receives it with a
 * window's owner, object_subpatcher lists that owner's patchers, and "traverseunique" carries the
 * function into each tree. One visited table is shared by the whole walk. Separately, a
 * mutex-guarded catalogue keeps class names by category and gives callers copies, so no caller
 * holds a pointer into its vectors.
 */
#include "kernel/runtime/patcherquery.h"

#include <strings.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"

namespace {

// Names are compared by pointer, which works because gensym gives one symbol per spelling. An
// invalid object answers 0, as null does.
long class_is(void* x, symbol* name) {
  if (!x || !zub::object_valid(x)) return 0;
  return object_classname(x) == name ? 1 : 0;
}

// One walk of patcher_eachdo: what to call, and the patchers already visited.
struct Walk {
  method fn;
  void* arg;
  hashtab* visited;
};

// A patcher message that stores a flag into a result word.
bool ask_flag(void* patcher, symbol* s) {
  // Starts at 0 so that a patcher that stores nothing counts as a no.
  long result = 0;
  object_method(patcher, s, &result);
  return result != 0;
}

// ---- the class finder ----

bool name_before(symbol* a, symbol* b) { return strcasecmp(a->name, b->name) < 0; }

struct Category {
  symbol* name;
  std::vector<symbol*> classes;
};
struct Finder {
  std::mutex mutex;
  std::vector<Category> categories;
};
// Made on first use and never deleted, so it stays usable while other statics are destroyed at
// exit.
Finder& finder() {
  static Finder* f = new Finder;
  return *f;
}

// A new sysmem array of the symbols, or null for none.
void hand_out(const std::vector<symbol*>& names, long* count, symbol*** out) {
  *count = 0;
  *out = nullptr;
  // The outputs already say "none" here, so this return and the one after a failed allocation
  // leave the caller a consistent count of 0 and null.
  if (names.empty()) return;
  auto* a = static_cast<symbol**>(sysmem_newptr(names.size() * sizeof(symbol*)));
  if (!a) return;
  std::copy(names.begin(), names.end(), a);
  *count = long(names.size());
  *out = a;
}

}  // namespace

long ispatcher(void* x) {
  static symbol* const name = gensym("jpatcher");
  return class_is(x, name);
}

long isnewex(void* x) {
  static symbol* const name = gensym("newobj");
  return class_is(x, name);
}

long isbpatcher(void* x) {
  static symbol* const name = gensym("bpatcher");
  return class_is(x, name);
}

long newex_knows(void* box, symbol* selector) {
  if (!isnewex(box) || !selector) return 0;
  atom a;
  atom_setsym(&a, selector);
  atom rv;
  // Preset to 0, so a call that succeeds without writing an answer still reads as "not
  // understood".
  atom_setlong(&rv, 0);
  if (object_method_typed(box, gensym("understands"), 1, &a, &rv) != ERR_NONE) return 0;
  return atom_getlong(&rv) ? -1 : 0;
}

// Calls the "subpatcher" method in the form its signature asks for. A method typed ATYPE_GIMMEBACK
// gets the index as an atom and answers through rv, and arg is not passed on; any other gets index
// and arg as plain machine words and answers with the pointer itself.
void* object_subpatcher(void* x, long* index, void* arg) {
  if (!index || !zub::object_valid(x)) return nullptr;
  static symbol* const subpatcher = gensym("subpatcher");
  messlist* m = getml(x, subpatcher);
  if (!m || !m->fn) return nullptr;
  void* answer = nullptr;
  if (uint8_t(m->types[0]) == ATYPE_GIMMEBACK) {
    atom a;
    atom_setlong(&a, int32_t(*index));
    atom rv;
    atom_setobj(&rv, nullptr);
    if (object_method_typedfun(x, m, subpatcher, 1, &a, &rv) == ERR_NONE &&
        rv.type == ATYPE_OBJECT)
      answer = rv.value.w_obj;
  } else {
    const intptr_t words[8] = {intptr_t(*index), reinterpret_cast<intptr_t>(arg)};
    answer = reinterpret_cast<void*>(zub::call_method_words(x, m, words));
  }
  // Advances even when the answer is null, so a caller's loop must stop on the null and not on the
  // index. Only the early returns above leave the index alone.
  ++*index;
  return answer;
}

// Ends at the first null subpatcher. The index has already moved on when a patcher is skipped, so
// the continue cannot repeat it.
long patcher_doeachdo(void* owner, void* walk, void*) {
  auto* w = static_cast<Walk*>(walk);
  if (!w || !owner) return 0;
  static symbol* const getvnewobj = gensym("getvnewobj");
  static symbol* const getparent = gensym("getparent");
  static symbol* const traverseunique = gensym("traverseunique");
  void* own_patcher = object_attr_getobj(owner, gensym("patcher"));
  long index = 0;
  while (void* sub = object_subpatcher(owner, &index, nullptr)) {
    // The window's own patcher is walked only when it is a top-level patcher of its own.
    if ((sub == owner || sub == own_patcher) &&
        (ask_flag(sub, getvnewobj) || ask_flag(sub, getparent)))
      continue;
    // Cleared for each subpatcher: traverseunique sets it when the function asks to stop, and the
    // remaining subpatchers of this owner are then left out.
    long result = 0;
    object_method(sub, traverseunique, w->fn, w->arg, w->visited, &result);
    if (result) break;
  }
  // The same answer whether the walk finished or stopped early, so a stop is not reported to the
  // iterating method.
  return 0;
}

void patcher_eachdo(method fn, void* arg) {
  zubclass* windows = class_getifloaded(gensym("nobox"), gensym("jwind"));
  if (!windows || !fn) return;
  method iterate = class_method(windows, gensym("iterate"));
  // A method_false entry counts as no method, so nothing is walked.
  if (!iterate || iterate == zub::to_method(&method_false)) return;
  Walk walk{fn, arg, hashtab_new(0)};
  if (!walk.visited) return;
  hashtab_flags(walk.visited, 2);  // patchers are visited, never owned
  // The first word is the function to call for each window, the second its walk argument. The walk
  // lives on this stack frame and its table is freed just below, so neither may be kept after
  // iterate returns.
  const intptr_t words[8] = {reinterpret_cast<intptr_t>(zub::direct_method<&patcher_doeachdo>()),
                             reinterpret_cast<intptr_t>(&walk)};
  zub::call_direct(iterate, nullptr, words);
  object_free(walk.visited);
}

zub_err patcher_boxname(void*, void* box, symbol** name) {
  if (!box || !name) return ERR_GENERIC;
  *name = zub::hook(&zub::PatcherServices::jbox_get_varname)(static_cast<object*>(box));
  return ERR_NONE;
}

void* vpatcher_new(long left, long top, long right, long bottom) {
  symbol* pasting = gensym("#PO");
  // The binding is cleared before the patcher is handed over, so it serves one call only; the next
  // call makes a new patcher. The rectangle is ignored in this case.
  if (void* target = pasting->thing) {
    pasting->thing = nullptr;
    return target;
  }
  atom a[6];
  atom_setfloat(&a[0], double(left));
  atom_setfloat(&a[1], double(top));
  // Edges become a size here: left 10, top 20, right 110, bottom 70 gives the atoms 10, 20, 100,
  // 50.
  atom_setfloat(&a[2], double(right - left));
  atom_setfloat(&a[3], double(bottom - top));
  atom_setlong(&a[4], 1);
  atom_setlong(&a[5], 0);
  return object_new_typed(gensym("nobox"), gensym("jpatcher"), 6, a);
}

void* ed_new(void*) {
  error("ed_new: no longer supported");
  return nullptr;
}
void ed_settext(void*, char**, long) { error("ed_settext: no longer supported"); }
void ed_vis(void*) { error("ed_vis: no longer supported"); }
void finder_addclass(const char*, const char*) {}
void appbuilder_register(symbol*, method) {}
void appbuilder_keyword(symbol*, method) {}

namespace zub {

// Categories are matched by symbol but ordered ignoring case, so "Math" and "math" are two
// neighbouring categories. A class added twice is listed twice, since nothing checks for
// duplicates.
void finder_symaddclass(symbol* category, symbol* classname) {
  if (!category || !classname) return;
  Finder& f = finder();
  std::lock_guard<std::mutex> lock(f.mutex);
  auto at = std::find_if(f.categories.begin(), f.categories.end(),
                         [&](const Category& c) { return c.name == category; });
  if (at == f.categories.end()) {
    // upper_bound places a newcomer after the names equal to it, so equal names keep the order
    // they were added in.
    auto place = std::upper_bound(
        f.categories.begin(), f.categories.end(), category,
        [](symbol* name, const Category& c) { return name_before(name, c.name); });
    at = f.categories.insert(place, Category{category, {}});
  }
  auto& names = at->classes;
  names.insert(std::upper_bound(names.begin(), names.end(), classname, name_before), classname);
}

void finder_getcategories(long* count, symbol*** categories) {
  if (!count || !categories) return;
  Finder& f = finder();
  std::lock_guard<std::mutex> lock(f.mutex);
  std::vector<symbol*> names;
  for (const Category& c : f.categories) names.push_back(c.name);
  hand_out(names, count, categories);
}

void finder_getclasses(symbol* category, long* count, symbol*** classes) {
  if (!count || !classes) return;
  Finder& f = finder();
  std::lock_guard<std::mutex> lock(f.mutex);
  for (const Category& c : f.categories) {
    if (c.name == category) {
      hand_out(c.classes, count, classes);
      return;
    }
  }
  *count = 0;
  *classes = nullptr;
}

void finder_test() {
  Finder& f = finder();
  // Held through all the posting; std::mutex is not recursive, so nothing reached from post may
  // call back into the finder on this thread.
  std::lock_guard<std::mutex> lock(f.mutex);
  for (const Category& c : f.categories) {
    post("cat: %s", c.name->name);
    for (symbol* s : c.classes) post(" %s", s->name);
  }
}

}  // namespace zub
