// The patcher record and its lifecycle: defaults, old-format arguments, freeing order, the walk
// over nested patchers, parents and the dirty state.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "patcher/box.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "patcher/patchernotify.h"
#include "patcher/bogus.h"
#include "patcher/boxattr.h"
#include "patcher/boxio.h"
#include "patcher/dependencies.h"
#include "patcher/loadorder.h"
#include "patcher/newobj.h"
#include "patcher/textfield.h"
#include "patcher/services.h"
#include "patcher/undocontroller.h"
#include "patcher/undolog.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/service_defaults.h"

namespace zub::test {
namespace {

class PatcherRecordTest : public PatcherTest {};

long id_number(t_jpatcher* p) {
  long n = -1;
  // "pat-12" gives 12; a name of another form leaves n at -1.
  std::sscanf(p->p_patcherid->name, "pat-%ld", &n);
  return n;
}

TEST_F(PatcherRecordTest, DefaultsAndPatcherIdsCountUp) {
  t_jpatcher* a = new_patcher();
  t_jpatcher* p = new_patcher();
  EXPECT_EQ(p->p_defrect.x, 0);
  EXPECT_EQ(p->p_defrect.y, 0);
  EXPECT_EQ(p->p_defrect.width, 640);
  EXPECT_EQ(p->p_defrect.height, 480);
  EXPECT_EQ(p->p_idcounter, 1);
  EXPECT_EQ(p->p_classnamespace, S("box"));
  EXPECT_EQ(p->p_locked, 1);
  EXPECT_EQ(p->p_fontname, S("Arial"));
  EXPECT_EQ(p->p_fontsize, 12.0);
  // Ids count on through the whole run, so only the step between two patchers made in a row can be
  // checked, not a fixed number.
  EXPECT_EQ(id_number(p), id_number(a) + 1);
  EXPECT_EQ(jpatcher_frompatcherid(p->p_patcherid), p);
  EXPECT_EQ(jpatcher_get_toppatcher(p), p);
  EXPECT_EQ(jpatcher_getparentpatcher(p), nullptr);
}

TEST_F(PatcherRecordTest, OldFormatArgumentsKeepThePatcherBound) {
  // This form leaves the new patcher bound to "#P", so the earlier binding is saved here and
  // restored at the end; later patchers would otherwise take this one as their creator.
  void* saved = S("#P")->thing;
  // The third and fourth numbers are width and height, not the far corner, which would give 290 by
  // 180.
  atom args[6] = {along(10), along(20), along(300), along(200), along(0), along(1)};
  auto* p = kept_.keep(static_cast<t_jpatcher*>(
      object_new_typed(S("nobox"), S("jpatcher"), 6, args)));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->p_defrect.x, 10);
  EXPECT_EQ(p->p_defrect.y, 20);
  EXPECT_EQ(p->p_defrect.width, 300);
  EXPECT_EQ(p->p_defrect.height, 200);
  EXPECT_EQ(p->p_locked, 0);
  EXPECT_EQ(p->p_importing, 1);
  EXPECT_EQ(S("#P")->thing, p);  // shown, and still the patcher being filled
  S("#P")->thing = saved;
}

TEST_F(PatcherRecordTest, LockReadFromTheDocument) {
  dictionary* d = dictionary_new();
  // A patcher made without a document is locked, so a 0 afterwards can only have come from here.
  dictionary_appendlong(d, S("locked"), 0);
  t_jpatcher* p = new_patcher(d);
  EXPECT_EQ(p->p_locked, 0);
  object_free(d);
}

TEST_F(PatcherRecordTest, ViewsHearFreeBeforeAnyBoxGoes) {
  t_jpatcher* p = new_patcher();
  add_at(p, 0, 0);
  add_at(p, 100, 0);
  add_view(p);
  view_log().clear();
  // The test frees the patcher itself, so the fixture has to let go of it first or TearDown would
  // free it again.
  kept_.forget(p);
  object_free(p);
  ASSERT_FALSE(view_log().empty());
  EXPECT_EQ(view_log().front(), "patcher free");
  // The boxes went with the lists, not one by one: no "free" box notice reached the view.
  for (const std::string& line : view_log()) EXPECT_EQ(line.rfind("box ", 0), std::string::npos);
}

// Records the patchers a walk visits; answers non-zero for the one named "stop".
struct Visit {
  std::vector<t_jpatcher*> seen;
  t_jpatcher* stop = nullptr;
};
void* visit(t_jpatcher* p, Visit* v) {
  v->seen.push_back(p);
  // Null lets the walk go on; the stop patcher itself is answered so that the result shows where
  // the walk ended.
  return p == v->stop ? p : nullptr;
}

TEST_F(PatcherRecordTest, TraversalFlags) {
  t_jpatcher* top = new_patcher();
  t_jpatcher* sub = add_subpatcher(top);
  t_jpatcher* inner = add_subpatcher(sub);
  t_jpatcher* abstraction = add_subpatcher(top);
  // A negative path marks a subpatcher that has its own file, which flag 1 leaves out of the walk.
  abstraction->p_path = -5;
  ASSERT_TRUE(sub && inner && abstraction);

  // The table shows the flags' effect: 2 visits the contents before the container, so inner comes
  // before sub and top comes last. With 4, a non-null answer at sub still keeps inner from being
  // visited, but the result stays null.
  struct Case {
    long flags;
    bool stop_at_sub;
    std::vector<t_jpatcher*> expect;
    t_jpatcher* result;
  };
  // Box list order is newest first: the abstraction's box precedes the first subpatcher's.
  const std::vector<Case> cases = {
      {0, false, {top, abstraction, sub, inner}, nullptr},
      {1, false, {top, sub, inner}, nullptr},
      {2, false, {abstraction, inner, sub, top}, nullptr},
      {0, true, {top, abstraction, sub}, sub},
      {4, true, {top, abstraction, sub}, nullptr},
  };
  for (const Case& c : cases) {
    Visit v;
    if (c.stop_at_sub) v.stop = sub;
    // Reset for each case, since a walk that nothing stops is expected to give null.
    void* result = nullptr;
    jpatcher_traverse_flags(top, zub::to_method(&visit), &v, &result, c.flags);
    EXPECT_EQ(v.seen, c.expect) << "flags " << c.flags;
    EXPECT_EQ(result, c.result) << "flags " << c.flags;
  }
}

TEST_F(PatcherRecordTest, ParentsThroughBoxesOwnersAndCreators) {
  t_jpatcher* top = new_patcher();
  t_jpatcher* sub = add_subpatcher(top);
  EXPECT_EQ(jpatcher_getparentpatcher(sub), top);
  EXPECT_EQ(jpatcher_get_toppatcher(sub), top);
  // Without a box and an owner, the creator (the patcher bound while it was made).
  S("#P")->thing = top;
  t_jpatcher* made = new_patcher();
  // Unbound at once, so patchers made later do not get top as their creator.
  S("#P")->thing = nullptr;
  EXPECT_EQ(made->p_creatorpatcher, reinterpret_cast<object*>(top));
  EXPECT_EQ(jpatcher_getparentpatcher(made), top);
  // The walk up from sub meets its "subbox" box; top sits in no box, so the answer there is 0.
  EXPECT_EQ(jpatcher_containedwithin(sub, S("subbox"), 1), 1);
  EXPECT_EQ(jpatcher_containedwithin(top, S("subbox"), 0), 0);
}

// The hook is a plain function with no context argument, so the number it answers and the patcher
// it answers for are kept in globals.
long g_serial_of_sub = 0;
t_jpatcher* g_dirty_sub = nullptr;
long serial(t_jpatcher* p) { return p == g_dirty_sub ? g_serial_of_sub : 0; }

TEST_F(PatcherRecordTest, DirtyThroughASubpatcherNeverInACollective) {
  HookGuard guard(patcher::editing_services().controller_topserialnumber, &serial);
  t_jpatcher* top = new_patcher();
  t_jpatcher* sub = add_subpatcher(top);
  g_dirty_sub = sub;
  g_serial_of_sub = 0;
  EXPECT_EQ(jpatcher_getdirty(top), 0);
  g_serial_of_sub = 3;
  EXPECT_EQ(jpatcher_getdirty(top), 1);
  EXPECT_EQ(jpatcher_getdirty(sub), 1);
  // Saving remembers the current serial number, 3. The hook still answers 3, which now means
  // clean; the 4 set below differs from it and makes the patcher dirty again.
  patcher::jpatcher_setsaved(sub);
  EXPECT_EQ(jpatcher_getdirty(top), 0);
  g_serial_of_sub = 4;
  // A subpatcher with its own file is saved on its own.
  sub->p_path = -3;
  EXPECT_EQ(jpatcher_getdirty(top), 0);
  sub->p_path = 0;
  // With the path back at 0 and the serial at 4, sub alone would make top dirty, so the 0 is due
  // to the collective. Any non-null pointer will do as the mark; top is simply at hand.
  top->p_collective = reinterpret_cast<object*>(top);
  EXPECT_EQ(jpatcher_getdirty(top), 0);
  top->p_collective = nullptr;
  // The patcher is freed after the test, and a later one at the same address must not be given
  // this serial number.
  g_dirty_sub = nullptr;
}

TEST_F(PatcherRecordTest, NewDefaultIsUnlockedAndShown) {
  auto* p = kept_.keep(jpatcher_newdefault());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->p_locked, 0);
  // Finding the text at position 0 checks the beginning only, so whatever follows "Untitled" in
  // the name is accepted.
  EXPECT_EQ(std::string(p->p_name->name).rfind("Untitled", 0), 0u);
}

TEST_F(PatcherRecordTest, KernelHooksAnswerFromTheRecords) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 0, 0, "@varname knob");
  auto& hooks = zub::patcher_services();
  EXPECT_EQ(hooks.jbox_get_patcher(reinterpret_cast<object*>(b)), reinterpret_cast<object*>(p));
  EXPECT_EQ(hooks.jbox_get_varname(reinterpret_cast<object*>(b)), S("knob"));
  // The test box has no separate object inside it, so the answer is null, while object_box below
  // answers the box itself.
  EXPECT_EQ(hooks.jbox_get_object(reinterpret_cast<object*>(b)), nullptr);
  EXPECT_EQ(hooks.jpatcher_get_toppatcher(reinterpret_cast<object*>(p)),
            reinterpret_cast<object*>(p));
  EXPECT_EQ(zub::runtime_services().object_box(reinterpret_cast<object*>(b)),
            reinterpret_cast<object*>(b));
}

}  // namespace
}  // namespace zub::test

// A null hook means its default: every entry of the patcher library's tables has one.
TEST(PatcherServices, EveryEntryHasADefault) {
  using namespace zub::patcher;
  using zub::test::entries_without_default;
  // The helper answers the positions of entries without a default, so a failure prints which ones
  // they are.
  const std::vector<size_t> none;
  EXPECT_EQ(entries_without_default<ViewServices>(), none);
  EXPECT_EQ(entries_without_default<StyleServices>(), none);
  EXPECT_EQ(entries_without_default<ShellServices>(), none);
  EXPECT_EQ(entries_without_default<BuiltinServices>(), none);
  EXPECT_EQ(entries_without_default<EditingServices>(), none);
  EXPECT_EQ(entries_without_default<CordServices>(), none);
  EXPECT_EQ(entries_without_default<BogusServices>(), none);
  EXPECT_EQ(entries_without_default<BoxTextServices>(), none);
  EXPECT_EQ(entries_without_default<CordHooks>(), none);
  EXPECT_EQ(entries_without_default<LoadOrderServices>(), none);
  EXPECT_EQ(entries_without_default<ObjectBoxServices>(), none);
  EXPECT_EQ(entries_without_default<TextfieldServices>(), none);
  EXPECT_EQ(entries_without_default<AccessorServices>(), none);
  EXPECT_EQ(entries_without_default<DependencyServices>(), none);
  EXPECT_EQ(entries_without_default<UndoLogServices>(), none);
  EXPECT_EQ(entries_without_default<ControllerServices>(), none);
}
