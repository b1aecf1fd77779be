// The model's notices to a view, as the patcher sends them and by hand: what reaches the patcher
// component, what the view does itself, what it ignores, and the first build of a view's
// components.
#include <gtest/gtest.h>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/patchernotify.h"
#include "patcher/patcherattr.h"
#include "patcher/patcherops.h"
#include "tests/ui/ui_fixture.h"

namespace zub::test {
namespace {

// Drives a view through boxnotify, linenotify and patchernotify messages and compares what its
// component, frame and window log with what each notice should cause. Most tests take the same
// path: make a patcher and a view, clear parts_log(), send a notice by hand through notice(), then
// compare the whole log. Others let the patcher send its own notices by adding or freeing a box or
// by a transaction. SetUp replaces the find hook with a recorder whose list, like the log,
// outlives a single step, so both have to be cleared before the step under test.
class ViewNotices : public ViewTest {
 protected:
  // Records every run of the view's find (its queue element).
  static std::vector<t_patcherview*>& finds() {
    // A function-local static lets the hook's lambda reach the list without capturing the fixture.
    // It outlives each test, so SetUp has to empty it.
    static std::vector<t_patcherview*> f;
    return f;
  }
  void SetUp() override {
    ViewTest::SetUp();
    finds().clear();
    ui::view_parts().find_run = [](t_patcherview* v) { finds().push_back(v); };
  }

  // The count comes from the vector, so a test can send a notice that is too short; an empty
  // vector sends none at all. The tests put the change symbol first and the object it concerns
  // second. The vector is taken by value, which gives the call a writable atom array.
  static void notice(void* v, const char* family, std::vector<atom> atoms) {
    object_method_typed(v, gensym(family), long(atoms.size()), atoms.data(), nullptr);
  }
};

atom n_sym(const char* s) {
  atom a;
  atom_setsym(&a, gensym(s));
  return a;
}
// A null pointer still makes an object atom, so the tests can tell "object given but null" from
// "object left out".
atom n_obj(void* o) {
  atom a;
  atom_setobj(&a, o);
  return a;
}

TEST_F(ViewNotices, TheFirstBuildGivesBoxesThenCordsThenTheSpan) {
  t_jpatcher* p = load("boxes_cords.zubpat");
  ASSERT_NE(p, nullptr);
  // Cleared between load and make_view, so that only lines caused by making the view are compared.
  parts_log().clear();
  t_patcherview* v = make_view(p, {n_sym("")});
  ASSERT_NE(v, nullptr);
  std::vector<std::string> build;
  // Lines outside the three prefixes are dropped, so the test does not depend on what else a new
  // view logs. rfind with position 0 matches only at the start of the line.
  for (const std::string& l : parts_log())
    if (l.rfind("part boxnotify", 0) == 0 || l.rfind("part linenotify", 0) == 0 ||
        l.rfind("part patcher", 0) == 0)
      build.push_back(l);
  // The boxes in the patcher's order, from its first box on.
  std::vector<std::string> expected;
  for (object* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(reinterpret_cast<t_jbox*>(b)))
    expected.push_back("part boxnotify_newobject " + box_id(b));
  // Three boxes, then two cords, the span and the background lock make seven lines, compared in
  // order.
  ASSERT_EQ(expected.size(), 3u);
  for (const char* rest : {"part linenotify_newobject cord", "part linenotify_newobject cord",
                           "part patcherviewnotify_viewspan", "part patchernotify_bglocked"})
    expected.push_back(rest);
  EXPECT_EQ(build, expected);
  object_free(p);
}

TEST_F(ViewNotices, IncompleteNoticesDoNothing) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 10, 10);
  t_patcherview* v = make_view(p, {n_sym("")});
  parts_log().clear();
  notice(v, "boxnotify", {n_sym("redraw")});
  notice(v, "boxnotify", {n_obj(b), n_sym("redraw")});
  notice(v, "boxnotify", {n_sym("redraw"), n_obj(nullptr)});
  notice(v, "patchernotify", {n_sym("redraw")});
  notice(v, "linenotify", {});
  notice(v, "boxnotify", {n_sym("nosuchchange"), n_obj(b)});
  // A number is never taken for a box.
  atom n;
  // A view that took the atom's value without checking its type would use 12345 as a box pointer.
  atom_setlong(&n, 12345);
  notice(v, "boxnotify", {n_sym("redraw"), n});
  // One check covers the seven notices above, since a single logged line from one of them would
  // remain here. The complete notice that follows proves the view does log, so the silence is not
  // that of a view without a working component.
  EXPECT_TRUE(parts_log().empty());
  notice(v, "boxnotify", {n_sym("redraw"), n_obj(b)});
  EXPECT_EQ(parts_log(), std::vector<std::string>{"part boxnotify_redraw obj-1"});
}

TEST_F(ViewNotices, EveryBoxChangeReachesItsOperation) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 10, 10);
  t_patcherview* v = make_view(p, {n_sym("")});
  // Only patching_rect is logged under another name, as boxnotify_rect; the other changes keep
  // their own. A new row needs both columns even when they are equal.
  const struct {
    const char* change;
    const char* operation;
  } rows[] = {
      {"patching_rect", "rect"},     {"hidden", "hidden"},
      {"canhilite", "canhilite"},    {"background", "background"},
      {"ignoreclick", "ignoreclick"}, {"redraw", "redraw"},
      {"redrawcontents", "redrawcontents"}, {"color", "color"},
      {"textmargins", "textmargins"}, {"grabfocus", "grabfocus"},
      {"zorder", "zorder"},          {"outline", "outline"},
      {"fontchanged", "fontchanged"}, {"inletoutlet", "inletoutlet"},
      {"presentation_rect", "presentation_rect"}, {"presentation", "presentation"},
      {"opaque", "opaque"},          {"useimagebuffer", "useimagebuffer"},
      {"annotation", "annotation"},  {"textchanged", "textchanged"},
      {"textcolor", "textcolor"},    {"readonly", "readonly"},
      {"wordwrap", "wordwrap"},      {"useellipsis", "useellipsis"},
      {"autoscroll", "autoscroll"},  {"wantsreturn", "wantsreturn"},
      {"wantstab", "wantstab"},      {"showcaption", "showcaption"},
      {"hidecaption", "hidecaption"}, {"editonclick", "editonclick"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.change);
    parts_log().clear();
    notice(v, "boxnotify", {n_sym(r.change), n_obj(b)});
    EXPECT_EQ(parts_log(),
              std::vector<std::string>{std::string("part boxnotify_") + r.operation + " obj-1"});
  }
  // These changes leave the log empty even though the notice is complete and names a real box.
  for (const char* quiet : {"varname_set", "varname_unset", "freecontainedview",
                            "rebuildcontainedview", "viewvisibilitychanged"}) {
    SCOPED_TRACE(quiet);
    parts_log().clear();
    notice(v, "boxnotify", {n_sym(quiet), n_obj(b)});
    EXPECT_TRUE(parts_log().empty());
  }
}

TEST_F(ViewNotices, NewAndFreedBoxesAreToldToClientsAndSearchedAgain) {
  t_jpatcher* p = new_patcher();
  t_patcherview* v = make_view(p, {n_sym("")});
  Listener client(v);
  t_jbox* b = add_at(p, 10, 10);
  // The find waits in the queue, so finds() has its entry only after the queue has run. Comparing
  // with a list of one view also fails on a second, needless search.
  run_queue();
  EXPECT_TRUE(client.heard("boxnotify_newobject"));
  EXPECT_EQ(finds(), std::vector<t_patcherview*>{v});
  finds().clear();
  object_free(b);
  run_queue();
  EXPECT_TRUE(client.heard("boxnotify_freeobject"));
  EXPECT_EQ(finds(), std::vector<t_patcherview*>{v});
}

TEST_F(ViewNotices, AMovedBoxTellsItsClientsAfterTheComponentMoved) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 10, 10);
  t_patcherview* v = make_view(p, {n_sym("")});
  // Each notice of the box comes once the component has heard of the move.
  Listener boxclient(b);
  std::vector<size_t> heard_at;
  boxclient.on_notice = [&](const std::string& n) {
    // The log's length at the moment of the notice shows the order: 1 means the component's line
    // was already written, 0 would mean the box's clients were told first.
    if (n == "moved_or_resized") heard_at.push_back(parts_log().size());
  };
  for (const char* change : {"patching_rect", "presentation_rect"}) {
    SCOPED_TRACE(change);
    parts_log().clear();
    heard_at.clear();
    notice(v, "boxnotify", {n_sym(change), n_obj(b)});
    EXPECT_EQ(parts_log().size(), 1u);
    EXPECT_EQ(heard_at, std::vector<size_t>{1});
  }
}

TEST_F(ViewNotices, PatcherChanges) {
  t_jpatcher* p = new_patcher();
  t_patcherview* v = make_view(p);
  Listener client(v);
  // An empty list means the change logs nothing, which holds for filepath as well as for a name
  // the view does not know. Both background colours lead to the same component call.
  const struct {
    const char* change;
    std::vector<std::string> heard;
  } rows[] = {
      {"redraw", {"part repaintContent"}},
      {"snaptogrid", {"part repaintContent"}},
      {"rect", {"part patchernotify_rect"}},
      {"bgcolor", {"part patchernotify_bgcolor"}},
      {"locked_bgcolor", {"part patchernotify_bgcolor"}},
      {"bglocked", {"part patchernotify_bglocked"}},
      {"filepath", {}},
      {"obtrusiveerror", {"frame updateObtrusiveErrors"}},
      {"tabschanged", {"frame updateTabs"}},
      {"imbed", {"window imbed"}},
      {"nosuchchange", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.change);
    parts_log().clear();
    notice(v, "patchernotify", {n_sym(r.change), n_obj(p)});
    EXPECT_EQ(parts_log(), r.heard);
  }
  client.notices.clear();
  notice(v, "patchernotify", {n_sym("title"), n_obj(p)});
  EXPECT_EQ(client.notices, std::vector<std::string>{"attr_modified title"});
  // Made visible first, so that the 0 after invis is a change and not just the starting value.
  notice(v, "patchernotify", {n_sym("vis"), n_obj(p)});
  EXPECT_EQ(v->v_visible, 1);
  notice(v, "patchernotify", {n_sym("invis"), n_obj(p)});
  EXPECT_EQ(v->v_visible, 0);
  // The view takes the patcher's scroll-bar flags through its own setters.
  p->p_enablehscroll = 0;
  // The field was set directly, without a setter that could send a notice, so the one below is the
  // only cause of what is logged.
  parts_log().clear();
  notice(v, "patchernotify", {n_sym("enablehscroll"), n_obj(p)});
  EXPECT_EQ(v->v_enablehscroll, 0);
  EXPECT_EQ(parts_heard("part setScrollBarsShown").size(), 1u);
}

TEST_F(ViewNotices, FreeTellsTheComponentThenFreesTheView) {
  t_jpatcher* p = new_patcher();
  t_patcherview* v = make_view(p, {n_sym("")});
  parts_log().clear();
  notice(v, "patchernotify", {n_sym("free"), n_obj(p)});
  EXPECT_FALSE(object_valid(v));
  EXPECT_EQ(parts_log(), (std::vector<std::string>{"part patchernotify_free", "part delete"}));
  // The patcher outlives its view here and must no longer count it.
  EXPECT_EQ(object_attr_getlong(p, gensym("numviews")), 0);
}

TEST_F(ViewNotices, CordChanges) {
  t_jpatcher* p = load("boxes_cords.zubpat");
  ASSERT_NE(p, nullptr);
  t_patcherview* v = make_view(p, {n_sym("")});
  object* cord = static_cast<object*>(object_attr_getobj(p, gensym("firstline")));
  ASSERT_NE(cord, nullptr);
  // Each name is passed on unchanged. Even free is only a notice here: the cord itself stays
  // alive, so the later rows can go on using it.
  for (const char* change : {"linechanged", "color", "hidden", "newobject", "free", "addwiretap",
                             "removewiretap", "pulsate", "watchpoint_gotmessage"}) {
    SCOPED_TRACE(change);
    parts_log().clear();
    notice(v, "linenotify", {n_sym(change), n_obj(cord)});
    EXPECT_EQ(parts_log(), std::vector<std::string>{std::string("part linenotify_") + change + " cord"});
  }
  object_free(p);
}

TEST_F(ViewNotices, TransactionsUpdateTheToolbarTimersOfTheFrame) {
  t_jpatcher* p = new_patcher();
  t_patcherview* v = make_view(p);
  t_patcherview* inner = make_view(p, {n_sym("")});
  recorded_window(v)->assoc = reinterpret_cast<object*>(v);
  inner->v_holder = v->v_holder;
  // Two views each hear a begin and an end, which gives the four updates expected below.
  parts_log().clear();
  jpatcher_notifybegintransaction(p, nullptr);
  jpatcher_notifyendtransaction(p, nullptr);
  // Both views go to the window's frame: the first its own, the other through its root view.
  EXPECT_EQ(parts_heard("frame updateToolbarTimers").size(), 4u);
  // The holder was only borrowed from the first view, so the second lets go of it before the
  // fixture tears both down.
  inner->v_holder = nullptr;
}

}  // namespace
}  // namespace zub::test
