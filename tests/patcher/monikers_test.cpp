// Monikers of boxes, held objects, cords and patchers; unique scripting and global names; the
// window title and the search for an open window.
#include "patcher/monikers.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "patcher/boxattr.h"
#include "patcher/patcherattr.h"
#include "patcher/patcherdoc.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "patcher/services.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/patcher/recording_view.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"

namespace zub::test {
namespace {

class MonikersTest : public PatcherTest {
 protected:
  dictionary* moniker(t_jpatcher* p, void* o) {
    return kept_.keep(jpatcher_monikerforobject(p, static_cast<object*>(o)));
  }
  void* resolve(t_jpatcher* p, dictionary* m) { return jpatcher_objectformoniker(p, m); }
  // A "+ 1" box (with the object it holds) and a box below it, joined from the first's outlet to
  // the second's inlet `inlet`; null where something could not be made.
  struct Wired {
    t_jbox* plus;
    object* held;
    t_jbox* sink;
    t_jpatchline* cord;
  };
  Wired wire(t_jpatcher* p, long inlet) {
    Wired w{};
    w.plus = add_json(p, R"({"zubclass": "newobj", "text": "+ 1",
                             "patching_rect": [0, 0, 50, 20]})");
    w.sink = add_at(p, 0, 100);
    w.held = w.plus ? jbox_get_object(w.plus) : nullptr;
    w.cord = w.held ? jpatcher_doconnectobj(p, w.plus, 0, w.sink, inlet) : nullptr;
    return w;
  }
};

TEST_F(MonikersTest, EachKindResolvesToWhatItNamed) {
  t_jpatcher* p = new_patcher();
  const auto [plus, held, sink, cord] = wire(p, 1);
  ASSERT_NE(cord, nullptr);

  dictionary* box_m = moniker(p, plus);
  dictionary* held_m = moniker(p, held);
  dictionary* cord_m = moniker(p, cord);
  dictionary* pat_m = moniker(p, p);
  EXPECT_EQ(resolve(p, box_m), plus);
  EXPECT_EQ(resolve(p, held_m), held);  // the object, not its box
  EXPECT_EQ(resolve(p, cord_m), cord);
  EXPECT_EQ(resolve(p, pat_m), p);
  EXPECT_EQ(jpatcher_comparemonikers(p, box_m, held_m), 1);  // both name the box's id
  // Keys in the order written.
  long n = 0;
  symbol** keys = nullptr;
  ASSERT_EQ(dictionary_getkeys_ordered(cord_m, &n, &keys), ERR_NONE);
  std::string order;
  for (long i = 0; i < n; ++i) order += std::string(keys[i]->name) + " ";
  dictionary_freekeys(cord_m, n, keys);
  EXPECT_EQ(order, "type box1 outletnum box2 inletnum ");
  // Anything else has no moniker; what is not a dictionary passes through.
  EXPECT_EQ(jpatcher_monikerforobject(p, nullptr), nullptr);
  EXPECT_EQ(jpatcher_monikerforobject(nullptr, reinterpret_cast<object*>(plus)), nullptr);
  dictionary* plain = kept_.keep(dictionary_new());
  EXPECT_EQ(jpatcher_monikerforobject(p, reinterpret_cast<object*>(plain)), nullptr);
  EXPECT_EQ(resolve(p, reinterpret_cast<dictionary*>(sink)), sink);
}

TEST_F(MonikersTest, CordMonikerOutlivesItsCordAndFindsTheOneMadeAgain) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 0, 100);
  t_jpatchline* first = jpatcher_doconnectobj(p, a, 1, b, 0);
  jpatcher_doconnectobj(p, a, 0, b, 0);  // another cord of the same boxes
  dictionary* m = moniker(p, first);
  object_free(first);
  EXPECT_EQ(resolve(p, m), nullptr);
  t_jpatchline* again = jpatcher_doconnectobj(p, a, 1, b, 0);
  EXPECT_EQ(resolve(p, m), again);
  // Copying through monikers writes the named cord only.
  dictionary* d = kept_.keep(dictionary_new());
  atom named = aobj(m);
  jpatcher_appendlinestodictionary(p, d, 1, &named);
  long count = 0;
  atom* lines = nullptr;
  ASSERT_EQ(dictionary_getatoms(d, S("lines"), &count, &lines), ERR_NONE);
  EXPECT_EQ(count, 1);
  // A moniker of a box that is gone resolves to nothing.
  dictionary* bm = moniker(p, b);
  kept_.forget(b);
  jpatcher_deleteobj(p, b);
  EXPECT_EQ(resolve(p, bm), nullptr);
  EXPECT_EQ(resolve(p, m), nullptr);
}

TEST_F(MonikersTest, ComparingMonikersAndBoxAtoms) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 0, 100);
  t_jpatchline* x = jpatcher_doconnectobj(p, a, 0, b, 0);
  t_jpatchline* y = jpatcher_doconnectobj(p, a, 1, b, 0);
  dictionary* a1 = moniker(p, a);
  dictionary* a2 = moniker(p, a);
  dictionary* bm = moniker(p, b);
  dictionary* x1 = moniker(p, x);
  dictionary* x2 = moniker(p, x);
  dictionary* ym = moniker(p, y);
  dictionary* p1 = moniker(p, p);
  dictionary* p2 = moniker(p, p);
  struct Case {
    dictionary *l, *r;
    long equal;
  } cases[] = {
      {a1, a2, 1},      {a1, bm, 0}, {x1, x2, 1},
      {x1, ym, 0},      {a1, x1, 0}, {p1, p2, 0},  // patcher monikers never compare equal...
      {p1, p1, 1},                                 // ...unless they are one dictionary
      {a1, nullptr, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(jpatcher_comparemonikers(p, c.l, c.r), c.equal);

  struct AtomCase {
    atom l, r;
    long equal;
  } atoms[] = {
      {aobj(a1), aobj(a2), 1}, {aobj(a1), aobj(bm), 0},           {aobj(a), aobj(a), 1},
      {aobj(a), aobj(b), 0},   {asym("obj-1"), asym("obj-1"), 1}, {asym("obj-1"), aobj(a1), 0},
      {along(1), along(1), 0},
  };
  for (AtomCase& c : atoms) EXPECT_EQ(jpatcher_compareboxatoms(p, &c.l, &c.r), c.equal);
}

// A box named by id, by itself or by moniker is that box; whatever else an atom holds or a
// moniker names (a held object, a cord, a patcher, a box that is gone) is no box.
TEST_F(MonikersTest, BoxFromAtomAnswersTheNamedBoxAndNothingElse) {
  t_jpatcher* p = new_patcher();
  t_jpatcher* other = new_patcher();
  const auto [plus, held, sink, cord] = wire(p, 0);
  ASSERT_NE(cord, nullptr);
  t_jbox* gone = add_at(p, 0, 200);
  t_jbox* elsewhere = add_at(other, 0, 0);
  dictionary* gone_m = moniker(p, gone);
  symbol* gone_id = gone->b_id;
  kept_.forget(gone);
  jpatcher_deleteobj(p, gone);
  // Monikers written by hand: a box's id without the "first inlet" flag set, and with it.
  const auto by_hand = [&](symbol* type, symbol* id, long first) {
    dictionary* d = kept_.keep(dictionary_new());
    if (type) dictionary_appendsym(d, S("type"), type);
    if (id) dictionary_appendsym(d, S("id"), id);
    if (first >= 0) dictionary_appendlong(d, S("isfirstin"), first);
    return d;
  };
  struct Case {
    const char* name;
    atom a;
    t_jbox* expected;
  } cases[] = {
      {"an id", asym(sink->b_id->name), sink},
      {"an unknown id", asym("no-such-box"), nullptr},
      {"the id of a box that is gone", asym(gone_id->name), nullptr},
      {"a box", aobj(plus), plus},
      {"a box of another patcher", aobj(elsewhere), elsewhere},
      {"a box's moniker", aobj(moniker(p, sink)), sink},
      {"a held object's moniker", aobj(moniker(p, held)), nullptr},
      {"a cord's moniker", aobj(moniker(p, cord)), nullptr},
      {"a patcher's moniker", aobj(moniker(p, p)), nullptr},
      {"a gone box's moniker", aobj(gone_m), nullptr},
      {"an unknown id's moniker", aobj(by_hand(S("jbox"), S("no-such-box"), -1)), nullptr},
      {"an id and a cleared flag", aobj(by_hand(S("jbox"), plus->b_id, 0)), plus},
      {"an id and the flag", aobj(by_hand(S("jbox"), plus->b_id, 1)), nullptr},
      {"a type without an id", aobj(by_hand(S("jbox"), nullptr, -1)), nullptr},
      {"an id without a type", aobj(by_hand(nullptr, plus->b_id, -1)), nullptr},
      {"a held object", aobj(held), nullptr},
      {"a cord", aobj(cord), nullptr},
      {"a patcher", aobj(p), nullptr},
      {"no object", aobj(nullptr), nullptr},
      {"a number", along(1), nullptr},
  };
  for (Case& c : cases) EXPECT_EQ(jpatcher_boxfromatom(p, &c.a), c.expected) << c.name;
  // Resolving a moniker answers what it names, boxes or not; anything else passes through.
  EXPECT_EQ(resolve(p, by_hand(S("jbox"), plus->b_id, 1)), held);
  EXPECT_EQ(resolve(p, by_hand(S("jbox"), plus->b_id, 0)), plus);
  EXPECT_EQ(resolve(p, by_hand(nullptr, plus->b_id, -1)), nullptr);
  EXPECT_EQ(resolve(p, reinterpret_cast<dictionary*>(held)), held);
  EXPECT_EQ(resolve(p, nullptr), nullptr);
}

TEST_F(MonikersTest, UniqueNamesTakeTheFirstFreeSuffix) {
  t_jpatcher* p = new_patcher();
  add_at(p, 0, 0, "@varname osc");
  add_at(p, 0, 50, "@varname osc[1]");
  EXPECT_EQ(jpatcher_uniqueboxname(p, "osc"), S("osc[2]"));
  EXPECT_EQ(jpatcher_uniqueboxname(p, "lfo"), S("lfo"));
  EXPECT_EQ(jpatcher_uniqueboxname(p, std::string(600, 'n').c_str()), nullptr);

  t_jpatcher* q = new_patcher();
  atom name = asym("main");
  object_attr_setvalueof(p, S("globalpatchername"), 1, &name);
  ASSERT_EQ(p->p_globalpatchername, S("main"));
  EXPECT_EQ(jpatcher_uniqueglobalpatchername(p, "main"), S("main"));  // its own name is free
  EXPECT_EQ(jpatcher_uniqueglobalpatchername(q, "main"), S("main[1]"));
}

TEST_F(MonikersTest, WindowTitleAndOpenWindowByFile) {
  t_jpatcher* p = new_patcher();
  symbol* name = object_attr_getsym(p, S("name"));
  long flag = -1;
  EXPECT_EQ(jpatcher_get_windowtitle(p, &flag), name);
  EXPECT_EQ(flag, 0);
  jpatcher_set_title(p, S("Mixer"));
  EXPECT_EQ(jpatcher_get_windowtitle(p, &flag), S("Mixer"));
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(jpatcher_get_windowtitle(p, nullptr), S("Mixer"));

  // Windows in window order: a subpatcher's, then the top-level patcher of the file.
  t_jpatcher* sub = add_subpatcher(p);
  p->p_filename = S("song.zubpat");
  p->p_path = 3;
  sub->p_filename = S("song.zubpat");
  static object* windows[3];
  windows[0] = reinterpret_cast<object*>(kept_.keep(recview_new(nullptr)));
  windows[1] = reinterpret_cast<object*>(kept_.keep(recview_new(nullptr)));
  windows[2] = nullptr;
  reinterpret_cast<t_recview*>(windows[0])->patcher = reinterpret_cast<object*>(sub);
  reinterpret_cast<t_recview*>(windows[1])->patcher = reinterpret_cast<object*>(p);
  EXPECT_EQ(jpatcher_windowalreadyopen("song.zubpat", 0), nullptr);  // no windows yet
  HookGuard g(
      patcher::view_services().window_view,
      +[](long i) -> object* { return i < 2 ? windows[i] : nullptr; });
  EXPECT_EQ(jpatcher_windowalreadyopen("song.zubpat", 0), p);
  EXPECT_EQ(jpatcher_windowalreadyopen("song.zubpat", 3), p);
  EXPECT_EQ(jpatcher_windowalreadyopen("song.zubpat", 4), nullptr);
  EXPECT_EQ(jpatcher_windowalreadyopen("other.zubpat", 0), nullptr);
}

TEST_F(MonikersTest, NewObjectLogCountsBoxesUntilTheyAreFreed) {
  t_jpatcher* p = new_patcher();
  EXPECT_EQ(jpatcher_getnewobjectssize(p), 0);  // no log
  p->p_newobjects = linklist_new();
  linklist_flags(p->p_newobjects, LINKLIST_NOMESSAGES);
  t_jbox* a = add_at(p, 0, 0);
  add_at(p, 0, 50);
  EXPECT_EQ(jpatcher_getnewobjectssize(p), 2);
  kept_.forget(a);
  jpatcher_deleteobj(p, a);
  EXPECT_EQ(jpatcher_getnewobjectssize(p), 1);
}

}  // namespace
}  // namespace zub::test
