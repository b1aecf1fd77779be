// The patcher view's life: creation with and without a window and a frame, showing and hiding
// (the patcher's rectangle and its count of visible views), closing (the view, or the patcher
// with its last view), activation and the "window" message, over recording components and a
// recording window.
#include <gtest/gtest.h>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "patcher/box.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/liveness.h"
#include "patcher/patcherops.h"
#include "patcher/services.h"
#include "tests/ui/ui_fixture.h"

namespace zub::test {
namespace {

// These tests send lifecycle messages to a view and compare what comes back with three records:
// the fields and attributes of the view and its patcher, the rows left by the recording component,
// frame and window, and the console rows posted by boxes in the loaded documents. A test makes or
// loads a patcher, hangs one or more views on it and then sends messages in the order under test.
// Patchers from load belong to the test, which frees them or lets a closing view do so. The logs
// gather from the start of a test, so some are cleared just before the step being checked.
class ViewLife : public ViewTest {
 protected:
  // Counts the views that exist, shown or not: a view that never got "vis" still gives 1. The
  // patcher's p_visviews is the other count, which showing and hiding move.
  long numviews(t_jpatcher* p) { return object_attr_getlong(p, gensym("numviews")); }
};

atom life_sym(const char* s) {
  atom a;
  atom_setsym(&a, gensym(s));
  return a;
}

TEST_F(ViewLife, AHelpPatcherOpensAt100WhateverItsRectangle) {
  t_jpatcher* help = load("help.zubpat");
  ASSERT_NE(help, nullptr);
  // As the program marks a document it opens as help.
  object_attr_setlong(help, gensym("ishelpfile"), 1);
  // The help flag has to be set before this call, because the position is settled while the view
  // is being created. The size still comes from the document; the origin alone is replaced by 100,
  // 100.
  t_patcherview* v = make_view(help);
  ASSERT_NE(v, nullptr);
  RecordingPatcherPart* part = recorded_part(v);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ((std::vector<int>{part->bx, part->by, part->bw, part->bh}),
            (std::vector<int>{100, 100, 400, 300}));
  // The frame is put around the patcher component (its toolbar above it).
  EXPECT_EQ(parts_heard("frame setBounds"), std::vector<std::string>{"frame setBounds 100 80 400 320"});
  object_free(help);

  // An ordinary patcher keeps its position.
  t_jpatcher* p = patcher_from(R"({"defrect": [300, 310, 400, 300]})");
  // The same creation without the help flag: the component takes defrect as it stands, so 300, 310
  // is not moved to 100, 100.
  part = recorded_part(make_view(p));
  EXPECT_EQ((std::vector<int>{part->bx, part->by, part->bw, part->bh}),
            (std::vector<int>{300, 310, 400, 300}));
}

TEST_F(ViewLife, AViewForABoxHasNoWindowAndNoFrame) {
  t_jpatcher* p = new_patcher();
  // The further atom after the patcher asks for the kind of view a box holds, so no window or
  // frame is made, while the patcher component still is.
  t_patcherview* v = make_view(p, {life_sym("")});
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->v_holder, nullptr);
  EXPECT_EQ(v->v_framecomponent, nullptr);
  EXPECT_NE(v->v_patchercomponent, nullptr);
  // With no window to ask, "wclose" answers null. The empty log on the next line covers creation
  // as well as closing, since it is not cleared in between.
  EXPECT_EQ(send(v, "wclose"), nullptr);
  EXPECT_TRUE(parts_heard("window").empty());
  EXPECT_EQ(object_attr_getlong(v, gensym("viewownswindow")), 0);
  EXPECT_EQ(numviews(p), 1);
}

TEST_F(ViewLife, CreationRefusesAMissingPatcher) {
  // Once with no atoms and once with a symbol where the patcher belongs. Both must give null, so
  // that no view exists without a patcher.
  EXPECT_EQ(object_new_typed(gensym("nobox"), gensym("patcherview"), 0, nullptr), nullptr);
  atom a = life_sym("jwind");
  EXPECT_EQ(object_new_typed(gensym("nobox"), gensym("patcherview"), 1, &a), nullptr);
}

TEST_F(ViewLife, AWindowViewAsksItsWindowAndCloseGoesToIt) {
  t_jpatcher* p = new_patcher();
  t_patcherview* v = make_view(p);
  ASSERT_NE(v->v_holder, nullptr);
  EXPECT_EQ(v->v_ownsholder, 1);
  EXPECT_EQ(object_attr_getlong(v, gensym("viewownswindow")), 1);
  EXPECT_NE(v->v_framecomponent, nullptr);
  // The window takes the view as its first creation atom.
  EXPECT_EQ(parts_heard("window new"), std::vector<std::string>{"window new 1"});
  // The answer is a number carried in a pointer, so it is cast back before comparing. With a
  // window the answer is not null, unlike that of a view without one.
  EXPECT_EQ(reinterpret_cast<intptr_t>(send(v, "wclose")), 7);
  EXPECT_EQ(parts_heard("window close").size(), 1u);
  // A view that is not the window's root view does not close it.
  recorded_window(v)->assoc = reinterpret_cast<object*>(make_view(p, {life_sym("")}));
  EXPECT_EQ(send(v, "wclose"), nullptr);
}

TEST_F(ViewLife, ShowingCountsTheViewOnceAndHidingUncountsIt) {
  t_jpatcher* p = new_patcher();
  t_patcherview* v = make_view(p);
  send(v, "vis");
  // "makevisible" on a view already shown still reaches the window, as the second row with 0, but
  // the count goes 0, 1, 1. Counting twice would leave the patcher with a visible view after the
  // last one was hidden.
  send(v, "makevisible");
  EXPECT_EQ(p->p_visviews.load(), 1);
  EXPECT_EQ(v->v_visible, 1);
  EXPECT_EQ(parts_heard("window vis"), (std::vector<std::string>{"window vis 1", "window vis 0"}));
  send(v, "invis");
  // The second "invis" finds the view already hidden: the count stays at 0 instead of going to -1,
  // and the window is not told again.
  send(v, "invis");
  EXPECT_EQ(p->p_visviews.load(), 0);
  EXPECT_EQ(parts_heard("window invis"), std::vector<std::string>{"window invis 0"});
}

TEST_F(ViewLife, HidingTheOnlyWindowViewKeepsItsRectangleInThePatcher) {
  t_jpatcher* p = patcher_from(R"({"defrect": [1, 2, 3, 4]})");
  t_patcherview* v = make_view(p);
  // The component's screen rectangle is given numbers unlike defrect, so a copy into the patcher
  // cannot be missed. It is set before hiding, which is when it is read.
  recorded_part(v)->screen = t_rect{11, 22, 333, 444};
  send(v, "vis");
  send(v, "invis");
  EXPECT_EQ((std::vector<double>{p->p_defrect.x, p->p_defrect.y, p->p_defrect.width,
                                 p->p_defrect.height}),
            (std::vector<double>{11, 22, 333, 444}));

  // One of two window views leaves the patcher's rectangle alone.
  t_jpatcher* q = patcher_from(R"({"defrect": [1, 2, 3, 4]})");
  // Both views get rectangles unlike the patcher's and unlike one another's, so a copy from either
  // would change 1, 2, 3, 4.
  t_patcherview* a = make_view(q);
  t_patcherview* b = make_view(q);
  recorded_part(a)->screen = t_rect{11, 22, 333, 444};
  recorded_part(b)->screen = t_rect{55, 66, 77, 88};
  send(a, "vis");
  send(b, "vis");
  send(a, "invis");
  EXPECT_EQ((std::vector<double>{q->p_defrect.x, q->p_defrect.y, q->p_defrect.width,
                                 q->p_defrect.height}),
            (std::vector<double>{1, 2, 3, 4}));
}

TEST_F(ViewLife, ClosingTheOnlyViewFreesThePatcherAndOneOfTwoFreesThatView) {
  t_jpatcher* p = load("freebang.zubpat");
  ASSERT_NE(p, nullptr);
  t_patcherview* v = make_view(p);
  send(v, "vis");
  // Cleared after loading and showing, so that the one row expected below comes from the closing.
  named_.clear();
  // Closing the last view frees the patcher, and the view goes with it. From here both pointers
  // are dangling and are handed to object_valid alone.
  send(v, "close");
  EXPECT_FALSE(object_valid(p));
  EXPECT_FALSE(object_valid(v));
  EXPECT_EQ(named_.rows(), std::vector<std::string>{"free | bang"});

  t_jpatcher* q = load("freebang.zubpat");
  t_patcherview* a = make_view(q);
  t_patcherview* b = make_view(q);
  named_.clear();
  // With a second view left, closing frees this view and nothing else: the count falls from 2 to 1
  // and the box that posts on freeing stays silent.
  send(a, "close");
  EXPECT_FALSE(object_valid(a));
  EXPECT_TRUE(object_valid(b));
  EXPECT_TRUE(object_valid(q));
  EXPECT_EQ(numviews(q), 1);
  EXPECT_TRUE(named_.rows().empty());
  // The patcher outlived the close and load does not keep it, so the test frees it. That takes the
  // remaining view along.
  object_free(q);
  EXPECT_FALSE(object_valid(b));
}

TEST_F(ViewLife, FreeingThePatcherFreesEveryView) {
  // Each view frees itself while the patcher tells its views; none is told after it went.
  t_jpatcher* p = new_patcher();
  // new_patcher keeps the patcher for the fixture to free. It is freed by hand below, so it must
  // be forgotten first or it would be freed twice.
  kept_.forget(p);
  std::vector<t_patcherview*> views;
  for (int i = 0; i < 12; ++i) views.push_back(make_view(p, {life_sym("")}));
  // Read after the twelve views were made, so freeing them must bring the number exactly 12 lower.
  // A view freed twice or left behind would show here.
  const long before = ui::patcherview_instances();
  object_free(p);
  for (t_patcherview* v : views) EXPECT_FALSE(object_valid(v));
  EXPECT_EQ(ui::patcherview_instances(), before - 12);
  EXPECT_EQ(parts_heard("part patchernotify_free").size(), 12u);
}

TEST_F(ViewLife, ActivatingTwiceTellsTheActiveObjectsOnce) {
  t_jpatcher* p = load("active.zubpat");
  ASSERT_NE(p, nullptr);
  t_patcherview* v = make_view(p);
  // The window's command target is a view of another patcher.
  t_patcherview* other = make_view(new_patcher());
  recorded_window(v)->commandtarget = reinterpret_cast<object*>(other);
  // The flag is set by hand instead of by "activate", so the other view looks active without
  // having gone through an activation of its own.
  other->v_active = 1;
  send(v, "vis");
  named_.clear();
  send(v, "activate", 1);
  // The view is already active, so this repeat posts nothing and the console holds one "act | 1".
  // The later 0 is a real change and adds one row.
  send(v, "activate", 1);
  EXPECT_EQ(named_.rows(), std::vector<std::string>{"act | 1"});
  // The window's previous command target was made inactive, once, and the view took its place.
  EXPECT_EQ(other->v_active, 0);
  EXPECT_EQ(recorded_window(v)->commandtarget, reinterpret_cast<object*>(v));
  send(v, "activate", 0);
  EXPECT_EQ(named_.rows(), (std::vector<std::string>{"act | 1", "act | 0"}));
  object_free(p);
}

TEST_F(ViewLife, AWindowRebuiltWithExecLeavesTheNextActivationSilent) {
  t_jpatcher* p = load("active.zubpat");
  ASSERT_NE(p, nullptr);
  t_patcherview* v = make_view(p);
  send(v, "vis");
  atom exec = life_sym("exec");
  // The window is rebuilt inside this call. v_rebuildingwindow is back at 0 when it returns, yet
  // the next activation is still held back, so that field alone does not tell whether one will be
  // silent.
  object_method_typed(v, gensym("window"), 1, &exec, nullptr);
  EXPECT_EQ(parts_heard("window window"), std::vector<std::string>{"window window exec"});
  EXPECT_EQ(v->v_rebuildingwindow, 0);
  named_.clear();
  // Silence concerns the patcher's objects and not the view: v_active still becomes 1. Without
  // that, the deactivation below would not count as a change.
  send(v, "activate", 1);
  EXPECT_TRUE(named_.rows().empty());
  EXPECT_EQ(v->v_active, 1);
  // The one after it is heard again.
  send(v, "activate", 0);
  EXPECT_EQ(named_.rows(), std::vector<std::string>{"act | 0"});
  object_free(p);
}

TEST_F(ViewLife, TheClosingQuestionAndTheCloseRefusal) {
  t_jpatcher* p = new_patcher();
  t_patcherview* a = make_view(p);
  // Starts at a value that is neither expected answer, so the 0 below proves that the method wrote
  // it. The message is found by name at run time, so the compiler cannot check that the pointer
  // has the 16-bit type the method writes.
  int16_t answer = -1;
  EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(a, gensym("okclose"), nullptr, &answer)), 0);
  EXPECT_EQ(answer, 0);
  t_patcherview* b = make_view(p);
  // The same question to the same view now answers 3, because the patcher has a second view. The
  // return value and the stored answer agree both times.
  EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(a, gensym("okclose"), nullptr, &answer)), 3);
  EXPECT_EQ(answer, 3);
  EXPECT_EQ(send(b, "forbidclose"), nullptr);
}

// A box of its own object that hears its views come and go.
std::vector<std::string> g_box_heard;
struct t_visbox {
  // Must stay first: the box library is given the address of this member, and the functions below
  // treat it and the whole object as the same address.
  t_jbox b;
};
zubclass* g_visbox = nullptr;
// The order is fixed: allocate, set up the box part from the creation atoms, then declare it ready
// once nothing is left to initialise.
void* visbox_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<t_visbox*>(object_alloc(g_visbox));
  jbox_new(&x->b, 0, argc, argv);
  jbox_ready(&x->b);
  return x;
}
void visbox_free(t_visbox* x) { jbox_free(&x->b); }
void visbox_vis(t_visbox*, t_patcherview*) { g_box_heard.push_back("patcherview_vis"); }
void visbox_invis(t_visbox*, t_patcherview*) { g_box_heard.push_back("patcherview_invis"); }

TEST_F(ViewLife, BoxesHearTheirViewsShownAndHidden) {
  // The class stays registered for the whole process, so it is built once and the pointer is
  // reused if the test is repeated.
  if (!g_visbox) {
    g_visbox = class_new("visbox", zub::to_method(&visbox_new), zub::to_method(&visbox_free),
                         long(sizeof(t_visbox)), nullptr, ATYPE_GIMME, 0);
    g_visbox->flags |= CLASSFLAG_NEWDICTIONARY;
    jbox_initclass(g_visbox, 0);
    zub::add_direct<&visbox_vis>(g_visbox, "patcherview_vis");
    zub::add_direct<&visbox_invis>(g_visbox, "patcherview_invis");
    class_register(gensym("box"), g_visbox);
  }
  t_jpatcher* p = new_patcher();
  add(p, "@zubclass visbox @patching_rect 10 10 20 20");
  t_patcherview* v = make_view(p);
  // The list is global and outlives the test, so it is emptied after the box and view exist and
  // before the two messages under test.
  g_box_heard.clear();
  send(v, "vis");
  send(v, "invis");
  EXPECT_EQ(g_box_heard, (std::vector<std::string>{"patcherview_vis", "patcherview_invis"}));
}

TEST_F(ViewLife, TheViewCountIsPublished) {
  long published = -1;
  static long* seen = nullptr;
  // The hook is a lambda without captures, so it cannot see the local variable; it reaches it
  // through this static pointer.
  seen = &published;
  auto& shell = zub::patcher::shell_services();
  auto saved = shell.debug_setformat;
  shell.debug_setformat = [](const char* key, long value) {
    if (std::string(key) == "patcherview_instances") *seen = value;
  };
  t_jpatcher* p = new_patcher();
  make_view(p, {life_sym("")});
  EXPECT_EQ(published, ui::patcherview_instances());
  // Put back before the body ends. The fixture frees the patcher and its view after that, when the
  // local that the hook writes to no longer exists.
  shell.debug_setformat = saved;
}

}  // namespace
}  // namespace zub::test
