// Patcher queries: class tests, boxes that understand messages, subpatchers, the walk over every
// patcher of the open windows, box names, empty patchers; the retired entry points and the class
// finder.
#include "kernel/runtime/patcherquery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/recording_console.h"

namespace {

using zub::to_method;
using zub::test::describe;
using zub::test::HookGuard;
using zub::test::RecordingConsole;
using zub::test::S;

// ---- patcher doubles ----

struct PatcherqueryPatcher {
  // Comes first, because the window list holds &x->ob and the callbacks cast that address back to
  // the whole patcher.
  object ob;
  const char* name;
  bool has_parent;
  // Borrowed from the test, which must keep the vector alive during a walk. Null and an empty
  // vector both mean no children.
  std::vector<PatcherqueryPatcher*>* children;
  atom made[6];
  long made_count;
};

// Declared ahead because the class needs this function and the function needs the class.
void* patcher_new(symbol*, long argc, atom* argv);
// Answers itself at index 0 and nothing after that. The pointer travels as an integer, the direct
// way of answering, in contrast to subpatcher_back below, which fills an atom.
long patcher_subpatcher(PatcherqueryPatcher* x, long index, void*) {
  return index == 0 ? long(reinterpret_cast<intptr_t>(x)) : 0;
}
long patcher_getvnewobj(PatcherqueryPatcher*, long* result) {
  *result = 0;
  return 0;
}
long patcher_getparent(PatcherqueryPatcher* x, long* result) {
  *result = x->has_parent ? 1 : 0;
  return 0;
}
// Walks depth first, parent before children. The callback's answer goes out through result, while
// the return value stays 0. Since result is written only for a non-zero answer, the caller must
// set it to 0 beforehand.
long patcher_traverseunique(PatcherqueryPatcher* x, method fn, void* arg, hashtab* visited, long* result) {
  void* seen = nullptr;
  if (hashtab_lookup(visited, reinterpret_cast<symbol*>(x), &seen) == 0) return 0;
  // Marked before the callback and the children, so a patcher reached a second time, even from
  // inside its own tree, is skipped by the look-up above.
  hashtab_storeflags(visited, reinterpret_cast<symbol*>(x), x, 2);
  if (long r = zub::invoke<long>(fn, static_cast<void*>(x), arg)) {
    *result = r;
    return 0;
  }
  if (x->children)
    for (PatcherqueryPatcher* c : *x->children) {
      patcher_traverseunique(c, fn, arg, visited, result);
      // The children share one result, so a non-zero answer deep in the tree ends the loop at each
      // level on the way up.
      if (*result) break;
    }
  return 0;
}

zubclass* patcherquery_patcher_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("jpatcher", to_method(&patcher_new), nullptr, sizeof(PatcherqueryPatcher),
                            nullptr, ATYPE_GIMME, 0);
    zub::add_direct<&patcher_subpatcher>(k, "subpatcher");
    zub::add_direct<&patcher_getvnewobj>(k, "getvnewobj");
    zub::add_direct<&patcher_getparent>(k, "getparent");
    zub::add_direct<&patcher_traverseunique>(k, "traverseunique");
    class_register(S("nobox"), k);
    return k;
  }();
  return c;
}

void* patcher_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<PatcherqueryPatcher*>(object_alloc(patcherquery_patcher_class()));
  if (!x) return nullptr;
  // The array has room for 6 atoms; with 8 arguments, for example, the last two are dropped.
  x->made_count = std::min<long>(argc, 6);
  for (long i = 0; i < x->made_count; ++i) x->made[i] = argv[i];
  return x;
}

// Uses object_alloc directly and so bypasses patcher_new, which would record creation arguments.
PatcherqueryPatcher* patcher(const char* name, bool has_parent = false,
                 std::vector<PatcherqueryPatcher*>* children = nullptr) {
  auto* x = static_cast<PatcherqueryPatcher*>(object_alloc(patcherquery_patcher_class()));
  x->name = name;
  x->has_parent = has_parent;
  x->children = children;
  return x;
}

// ---- the window class double: windows from first to last ----

std::vector<object*> g_windows;

// Goes from the last window to the first and stops with 1 at the first non-zero answer from fn.
long jwind_iterate(void*, method fn, void* arg) {
  for (auto it = g_windows.rbegin(); it != g_windows.rend(); ++it) {
    // The window is passed as the object and again as the second argument, after arg. The six
    // words not named here are zero.
    const intptr_t words[8] = {reinterpret_cast<intptr_t>(arg), reinterpret_cast<intptr_t>(*it)};
    if (zub::call_direct(fn, *it, words)) return 1;
  }
  return 0;
}

std::vector<std::string> g_visited;
// With a null arg the walk is never stopped. Otherwise arg is a patcher's name, and the answer is
// non-zero at that patcher, after it has been recorded.
long patcherquery_visit(void* p, void* arg) {
  g_visited.push_back(static_cast<PatcherqueryPatcher*>(p)->name);
  return arg && std::string(static_cast<PatcherqueryPatcher*>(p)->name) == static_cast<const char*>(arg);
}

TEST(PatcherEachdo, VisitsEveryPatcherOnceFromTheLastWindow) {
  g_visited.clear();
  patcher_eachdo(to_method(&patcherquery_visit), nullptr);  // no window class: nothing happens
  EXPECT_TRUE(g_visited.empty());

  // The window class is registered only now, so that the call above could run without one.
  zubclass* jwind = class_new("jwind", nullptr, nullptr, sizeof(object), nullptr, 0);
  zub::add_direct<&jwind_iterate>(jwind, "iterate");
  class_register(S("nobox"), jwind);

  std::vector<PatcherqueryPatcher*> none;
  PatcherqueryPatcher* sub = patcher("sub", true, &none);
  std::vector<PatcherqueryPatcher*> top_children{sub};
  PatcherqueryPatcher* top = patcher("top", false, &top_children);
  PatcherqueryPatcher* other = patcher("other", false, &none);
  // The subpatcher is open in a window of its own, in front of its parent's.
  g_windows = {&other->ob, &top->ob, &sub->ob};
  // The last window is that of sub, yet top comes first: sub has a parent, so its window starts no
  // walk and it is reached through top's children. The window of other is taken last.
  patcher_eachdo(to_method(&patcherquery_visit), nullptr);
  EXPECT_EQ(g_visited, (std::vector<std::string>{"top", "sub", "other"}));

  // A non-zero answer ends that window's tree; the walk goes on with the next window.
  g_visited.clear();
  patcher_eachdo(to_method(&patcherquery_visit), const_cast<char*>("top"));
  // Stopping at top keeps the walk from its child sub, and the window sub has of its own does not
  // bring it back.
  EXPECT_EQ(g_visited, (std::vector<std::string>{"top", "other"}));

  EXPECT_EQ(ispatcher(top), 1);
  EXPECT_EQ(isnewex(top), 0);
  EXPECT_EQ(isbpatcher(nullptr), 0);
  // Emptied before the objects are freed, because the list holds their addresses.
  g_windows.clear();
  for (PatcherqueryPatcher* p : {sub, top, other}) object_free(p);
}

TEST(PatcherQuery, EmptyPatcherOrThePatcherBeingPastedInto) {
  // Called for its side effect: the class must be registered before vpatcher_new can make an
  // object of it.
  patcherquery_patcher_class();
  void* made = vpatcher_new(10, 20, 110, 220);
  ASSERT_NE(made, nullptr);
  auto* p = static_cast<PatcherqueryPatcher*>(made);
  std::string args;
  for (long i = 0; i < p->made_count; ++i) args += describe(p->made[i]) + " ";
  // The call gives two corners, the class receives a position and a size: 110 - 10 = 100 wide and
  // 220 - 20 = 200 high.
  EXPECT_EQ(args, "f:10 f:20 f:100 f:200 i:1 i:0 ");

  PatcherqueryPatcher* target = patcher("target");
  // While this symbol points to a patcher, vpatcher_new returns that one and ignores the
  // coordinates. It also clears the pointer, so the arrangement holds for one call.
  gensym("#PO")->thing = target;
  EXPECT_EQ(vpatcher_new(0, 0, 1, 1), static_cast<void*>(target));
  EXPECT_EQ(gensym("#PO")->thing, nullptr);
  object_free(target);
  object_free(made);
}

// An object box double that understands "bang".
struct Newobj {
  object ob;
  // Counts the questions, so the test can tell that each newex_knows call asked the box.
  int asked;
};
void* newobj_understands(Newobj* x, symbol*, long argc, atom* argv, atom* rv) {
  ++x->asked;
  atom_setlong(rv, argc == 1 && atom_getsym(argv) == S("bang") ? 1 : 0);
  return nullptr;
}
// Subpatchers through a method that returns an atom.
long subpatcher_back(Newobj*, symbol*, long argc, atom* argv, atom* rv) {
  long n = argc > 0 ? atom_getlong(argv) : -1;
  atom_setobj(rv, n < 2 ? reinterpret_cast<void*>(intptr_t(0x1000 + n * 16)) : nullptr);
  return 0;
}

TEST(PatcherQuery, ObjectBoxesAndSubpatchers) {
  static zubclass* newobj = [] {
    zubclass* k = class_new("newobj", nullptr, nullptr, sizeof(Newobj), nullptr, 0);
    class_addmethod(k, to_method(&newobj_understands), "understands", ATYPE_GIMMEBACK, 0);
    class_addmethod(k, to_method(&subpatcher_back), "subpatcher", ATYPE_GIMMEBACK, 0);
    class_register(S("nobox"), k);
    return k;
  }();
  auto* box = static_cast<Newobj*>(object_alloc(newobj));
  // The method answers 1, but newex_knows turns a yes into -1.
  EXPECT_EQ(newex_knows(box, S("bang")), -1);
  EXPECT_EQ(newex_knows(box, S("stop")), 0);
  EXPECT_EQ(box->asked, 2);
  PatcherqueryPatcher* p = patcher("p");
  EXPECT_EQ(newex_knows(p, S("bang")), 0);  // not an object box: nothing sent

  long index = 0;
  EXPECT_EQ(object_subpatcher(box, &index, nullptr), reinterpret_cast<void*>(0x1000));
  EXPECT_EQ(object_subpatcher(box, &index, nullptr), reinterpret_cast<void*>(0x1010));
  EXPECT_EQ(object_subpatcher(box, &index, nullptr), nullptr);
  // Each call moves the index on by one, including the one that answered null, so three calls end
  // at 3.
  EXPECT_EQ(index, 3);
  index = 0;
  EXPECT_EQ(object_subpatcher(p, &index, nullptr), static_cast<void*>(p));
  EXPECT_EQ(index, 1);
  // Without a "subpatcher" method the index stays.
  void* plain = hashtab_new(0);
  EXPECT_EQ(object_subpatcher(plain, &index, nullptr), nullptr);
  EXPECT_EQ(index, 1);
  object_free(plain);
  object_free(p);
  object_free(box);
}

symbol* varname(object*) { return gensym("myname"); }

TEST(PatcherQuery, BoxNamesThroughTheHook) {
  symbol* name = S("unset");
  // Only its address is used: the hook ignores its argument, so any non-null pointer will do.
  int box = 0;
  // Without a hook the call still succeeds and sets the name to null, so a caller never sees its
  // old value.
  EXPECT_EQ(patcher_boxname(nullptr, &box, &name), 0);
  EXPECT_EQ(name, nullptr);
  HookGuard g(zub::patcher_services().jbox_get_varname, &varname);
  EXPECT_EQ(patcher_boxname(nullptr, &box, &name), 0);
  EXPECT_EQ(name, S("myname"));
  // A missing box or a missing place for the name is an error, whereas the null patcher in each
  // call here is accepted.
  EXPECT_EQ(patcher_boxname(nullptr, nullptr, &name), -1);
  EXPECT_EQ(patcher_boxname(nullptr, &box, nullptr), -1);
}

TEST(PatcherQuery, RetiredEntryPointsSayTheyAreRetired) {
  RecordingConsole console;
  EXPECT_EQ(ed_new(nullptr), nullptr);
  ed_settext(nullptr, nullptr, 0);
  ed_vis(nullptr);
  finder_addclass("cat", "x");
  appbuilder_register(S("x"), nullptr);
  appbuilder_keyword(S("x"), nullptr);
  // Six functions are called but three lines appear: the finder and appbuilder calls stay silent.
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"ed_new: no longer supported",
                                                       "ed_settext: no longer supported",
                                                       "ed_vis: no longer supported"}));
}

TEST(ClassFinder, CategoriesAndClassesSortIgnoringCase) {
  // Starts at -1, so the 0 below shows that an unknown category writes the count.
  long count = -1;
  symbol** names = nullptr;
  zub::finder_getclasses(S("finder none"), &count, &names);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(names, nullptr);
  // Added in the wrong order on purpose. By character code "B" and "Z" would come before "a", so
  // the checks below fail if case counts.
  zub::finder_symaddclass(S("finder B"), S("x"));
  zub::finder_symaddclass(S("finder a"), S("Zed"));
  zub::finder_symaddclass(S("finder a"), S("alpha"));
  zub::finder_getcategories(&count, &names);
  // The array belongs to the caller and is copied before sysmem_freeptr. The symbols in it are not
  // freed.
  std::vector<symbol*> cats(names, names + count);
  sysmem_freeptr(names);
  // Searches for the two categories instead of comparing the whole list, since the finder is
  // shared and may hold others.
  auto a = std::find(cats.begin(), cats.end(), S("finder a"));
  auto b = std::find(cats.begin(), cats.end(), S("finder B"));
  ASSERT_NE(a, cats.end());
  EXPECT_LT(a, b);
  zub::finder_getclasses(S("finder a"), &count, &names);
  EXPECT_EQ(std::vector<symbol*>(names, names + count),
            (std::vector<symbol*>{S("alpha"), S("Zed")}));
  sysmem_freeptr(names);
  RecordingConsole console;
  zub::finder_test();
  EXPECT_TRUE(console.has(0, "cat: finder a"));
  EXPECT_TRUE(console.has(0, " alpha"));
}

}  // namespace
