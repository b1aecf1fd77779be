// Find in patcher views: real views with their real patcher components, whose window frame (not
// built here) is a double holding the real find bar. The bar's messages reach the view, the
// view asks its patcher to search (through the queue element), writes the result texts back,
// steps through and selects the found boxes, tinges them, opens the subpatcher that holds
// matches and searches there; locked views without a find master never search.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/patcher.h"
#include "patcher/patchernotify.h"
#include "patcher/patcherops.h"
#include "patcher/records.h"
#include "patcher/services.h"
#include "tests/support/hook_guard.h"
#include "tests/ui/chrome/chrome_fixture.h"
#include "tests/ui/ui_fixture.h"
#include "ui/patchercomponent/overlays.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/viewfind.h"
#include "ui/popups/findbar.h"

namespace zub::test {
namespace {

// The frame of a window view, as far as find goes: the bar, shown or not, and tabs of views.
class FindFrameDouble : public RecordingFramePart {
 public:
  FindFrameDouble() : bar(true) { bar.setSize(600, 26); }
  ui::FindComponent* getFindComponent() override { return &bar; }
  // Records the state without laying anything out. The bar exists for the whole life of the frame,
  // so getFindComponent never returns null, even while the bar counts as hidden.
  void setFindVisible(bool visible, bool selectAll) override {
    find_visible = visible;
    bar.setSelectAllVisible(selectAll);
  }
  bool hasTabs() override { return !tabs.empty(); }
  // Looks the view up by pointer in the list the test filled in; -1 means that no tab shows it,
  // which is also the answer while tabs is empty.
  int getTabIndexForView(t_patcherview* v) override {
    for (size_t i = 0; i < tabs.size(); ++i)
      if (tabs[i] == v) return int(i);
    return -1;
  }
  void setCurrentTabIndex(int index, bool notify) override {
    selected_tab = index;
    notified = notify;
  }
  ui::FindComponent bar;
  std::vector<t_patcherview*> tabs;
  int selected_tab = -1;
  bool notified = false;
};

ui::FramePart* new_find_frame(t_patcherview*) {
  return new FindFrameDouble();
}

// Tests drive a view by its messages and then read the view's own find fields and the bar in its
// frame double. Changes pass through two queues, the toolkit's message loop and the kernel's
// queue, so a test has to run both before it checks a search.
class FindInPatcher : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ui::install_patchercomponent();
    ui::install_viewfind();
    // Has to be in place before open() makes a view, because frame() expects that view's frame to
    // be a FindFrameDouble.
    ui::view_parts().frame_new = &new_find_frame;
  }
  // Frees the patchers while the services of the base fixture are still up. The toolkit_ member
  // outlives this step, since members are destroyed after TearDown.
  void TearDown() override {
    for (t_jpatcher* p : patchers_) object_free(p);
    ViewTest::TearDown();
  }
  // Loads a patcher, keeps it for TearDown to free and makes a view of it. Returns null when the
  // fixture does not load, and frame() passes that on, so one check of frame(v) covers both.
  t_patcherview* open(const char* fixture) {
    t_jpatcher* p = load(fixture);
    if (!p) return nullptr;
    patchers_.push_back(p);
    t_patcherview* v = make_view(p);
    run_queue();
    return v;
  }
  static FindFrameDouble* frame(t_patcherview* v) {
    return v ? dynamic_cast<FindFrameDouble*>(v->v_framecomponent) : nullptr;
  }
  // Opens the bar as the "Find..." command does and types the text.
  static void find_command(t_patcherview* v) {
    atom rv;
    object_method_typed(v, gensym("find"), 0, nullptr, &rv);
  }
  void search(t_patcherview* v, const char* text) {
    find_command(v);
    // Passing true makes the editor report the change to its listeners, which it does later, from
    // the message loop. Pumping the toolkit delivers that report and queues the search; only then
    // does run_queue have something to run, so the two calls cannot change places.
    frame(v)->bar.searchField().getEditor().setText(text, true);
    pump_toolkit();
    run_queue();
  }
  static std::vector<std::string> selected(t_patcherview* v) {
    long ac = 0;
    atom* av = nullptr;
    // The getter hands back an array that belongs to the caller, hence the sysmem_freeptr once the
    // ids are copied out.
    object_attr_getvalueof(v, gensym("selectedboxes"), &ac, &av);
    std::vector<std::string> ids;
    for (long i = 0; i < ac; ++i) ids.push_back(box_id(atom_getobj(&av[i])));
    if (av) sysmem_freeptr(av);
    return ids;
  }
  static void send(t_patcherview* v, const char* message) { object_method(v, gensym(message)); }
  // The ids of the found boxes in the order of the results, and a sorted copy of ids.
  static std::vector<std::string> found(t_patcherview* v) {
    std::vector<std::string> ids;
    // Each result is a single atom holding a box id as a symbol, unlike the subpatcher results,
    // which take two atoms each.
    for (long i = 0; i < v->v_findcount; ++i)
      ids.push_back(atom_getsym(&v->v_findresults[i])->name);
    return ids;
  }
  static std::vector<std::string> sorted(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // The first subpatcher of the results.
  static t_jpatcher* subpatcher_found(t_patcherview* v) {
    if (v->v_findsubcount < 1) return nullptr;
    // Element 0 is the patcher id of the first pair and element 1 its match count. The id is
    // looked up afresh, so the result is a live patcher rather than a stored pointer.
    return jpatcher_frompatcherid(atom_getsym(&v->v_findsubresults[0]));
  }

  juce::ScopedJuceInitialiser_GUI toolkit_;
  std::vector<t_jpatcher*> patchers_;
};

// The first text counts matches in the patcher itself. The second takes the number of subpatchers
// with matches, then the matches in them, and drops the latter once there are several: (2, 4)
// mentions only the 2.
TEST(FindResultTexts, CountsAndSubpatchers) {
  EXPECT_EQ(ui::patcherview_findresult1text(0), "0 matches");
  EXPECT_EQ(ui::patcherview_findresult1text(1), "1 match");
  EXPECT_EQ(ui::patcherview_findresult1text(3), "3 matches");
  EXPECT_EQ(ui::patcherview_findresult2text(0, 0), "");
  EXPECT_EQ(ui::patcherview_findresult2text(1, 4), "(4 in a subpatcher)");
  EXPECT_EQ(ui::patcherview_findresult2text(2, 4), "(2 subpatchers have matches)");
}

TEST_F(FindInPatcher, TypingSearchesOnceAndWritesTheResultsBack) {
  t_patcherview* v = open("find_three.zubpat");
  ASSERT_NE(frame(v), nullptr);
  ASSERT_EQ(v->v_locked, 0);
  search(v, "foo");
  FindFrameDouble* f = frame(v);
  EXPECT_TRUE(f->isFindVisible());
  EXPECT_TRUE(f->bar.isSelectAllVisible());
  // The view made itself the bar's master, which is how the bar's messages reach it.
  EXPECT_EQ(f->bar.getFindMaster(), reinterpret_cast<object*>(v));
  EXPECT_EQ(long(intptr_t(object_method(v, gensym("find_active")))), 1);
  // Matches inside the subpatcher are not part of this count: 3 boxes here, and 1 more that only
  // the second label reports.
  EXPECT_EQ(v->v_findcount, 3);
  EXPECT_EQ(f->bar.result1().getText(), "3 matches");
  EXPECT_EQ(f->bar.result2().getText(), "(1 in a subpatcher)");
  EXPECT_TRUE(f->bar.nextButton().isEnabled());
  // No match: "0 matches", the buttons off.
  f->bar.searchField().getEditor().setText("zzz", true);
  pump_toolkit();
  run_queue();
  EXPECT_EQ(f->bar.result1().getText(), "0 matches");
  EXPECT_EQ(f->bar.result2().getText(), "");
  EXPECT_FALSE(f->bar.nextButton().isEnabled());
  // The view's text and flags messages reach the bar.
  char* text = nullptr;
  // The view allocates the copy it stores in text, so the test frees it.
  object_method(v, gensym("getfindtext"), &text);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "zzz");
  sysmem_freeptr(text);
  object_method(v, gensym("setfindflags"), reinterpret_cast<void*>(intptr_t(2)));
  unsigned long flags = 0;
  object_method(v, gensym("getfindflags"), &flags);
  EXPECT_EQ(flags, 2u);
}

TEST_F(FindInPatcher, NextAndPrevWrapAndSelectAllTakesEveryMatch) {
  t_patcherview* v = open("find_three.zubpat");
  // With no results neither selects anything.
  send(v, "findnextclicked");
  send(v, "findprevclicked");
  EXPECT_TRUE(selected(v).empty());
  search(v, "foo");
  std::vector<std::string> steps;
  // Four steps forward through three results give r[0], r[1], r[2] and r[0] again. Two steps back
  // from there wrap to r[2] and then reach r[1].
  for (const char* m : {"findnextclicked", "findnextclicked", "findnextclicked", "findnextclicked",
                        "findprevclicked", "findprevclicked"}) {
    send(v, m);
    const std::vector<std::string> s = selected(v);
    // "?" stands for a step that selected no box or several; it fails the comparison below without
    // indexing an empty list.
    steps.push_back(s.size() == 1 ? s[0] : "?");
  }
  // The results in the order the patcher found them.
  const std::vector<std::string> r = found(v);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(steps, (std::vector<std::string>{r[0], r[1], r[2], r[0], r[2], r[1]}));
  send(v, "findselectallclicked");
  // Sorted, because only the set of selected boxes matters here, not the order in which the
  // attribute lists them.
  EXPECT_EQ(sorted(selected(v)), (std::vector<std::string>{"obj-1", "obj-2", "obj-3"}));
  // Prev from before the first result goes to the last.
  v->v_findindex = -1;
  send(v, "findprevclicked");
  EXPECT_EQ(selected(v), (std::vector<std::string>{r[2]}));
}

TEST_F(FindInPatcher, ReturnTingesEachMatchOnItsOwn) {
  t_patcherview* v = open("find_three.zubpat");
  search(v, "foo");
  send(v, "findreturnkeypressed");
  auto* pc = dynamic_cast<ui::PatcherComponent*>(v->v_patchercomponent);
  ASSERT_NE(pc, nullptr);
  int tinges = 0;
  // Tinges are children of the patcher component's overlay layer, which may hold other overlays
  // too, so they are picked out by type and counted only while visible.
  for (juce::Component* c : pc->getOverlayLayer()->getChildren())
    if (dynamic_cast<ui::TingeComponent*>(c) && c->isVisible()) ++tinges;
  EXPECT_EQ(tinges, 3);
}

TEST_F(FindInPatcher, ABoxMadeOrFreedWhileTheBarIsOpenSearchesAgain) {
  t_patcherview* v = open("find_three.zubpat");
  search(v, "foo");
  ASSERT_EQ(v->v_findcount, 3);
  t_jbox* second = jpatcher_getboxfromid(v->v_patcher, gensym("obj-2"));
  ASSERT_NE(second, nullptr);
  object_free(second);
  // Freeing the box only queues the new search; the count drops from 3 to 2 when the queue runs.
  // No text was typed, so the toolkit needs no pumping.
  run_queue();
  EXPECT_EQ(v->v_findcount, 2);
  EXPECT_EQ(frame(v)->bar.result1().getText(), "2 matches");
  // The results name the boxes that remain.
  send(v, "findselectallclicked");
  EXPECT_EQ(sorted(selected(v)), (std::vector<std::string>{"obj-1", "obj-3"}));
}

TEST_F(FindInPatcher, TheOneSubpatcherWithMatchesOpensWithoutAMenuAndSearchesThere) {
  // Routes the patcher's makeview service to the real view maker, so the subpatcher opens in a
  // real view whose frame is again a FindFrameDouble. The unary plus turns the lambda into a plain
  // function pointer.
  HookGuard opened(
      zub::patcher::view_services().makeview,
      +[](t_jpatcher* p) -> object* { return ui::patcherview_makeview(p); });
  t_patcherview* v = open("find_three.zubpat");
  search(v, "foo");
  ASSERT_EQ(v->v_findsubcount, 1);
  // The method is fetched and invoked directly so that the two doubles are passed as doubles. They
  // are the screen position the bar sends with a click on its second label.
  method m = object_method_direct_getmethod(v, gensym("findresults2clicked"));
  ASSERT_NE(m, nullptr);
  zub::invoke<void*>(m, v, 10.0, 40.0);
  t_jpatcher* sub = subpatcher_found(v);
  ASSERT_NE(sub, nullptr);
  auto* sv = reinterpret_cast<t_patcherview*>(jpatcher_get_firstview(sub));
  ASSERT_NE(sv, nullptr);
  // The search in the newly opened view waits in the queue as well, so its label is right only
  // after this.
  run_queue();
  ASSERT_NE(frame(sv), nullptr);
  EXPECT_TRUE(frame(sv)->isFindVisible());
  EXPECT_EQ(frame(sv)->bar.getFindText(), "foo");
  EXPECT_EQ(frame(sv)->bar.result1().getText(), "1 match");
  // With no subpatcher result, the click does nothing.
  frame(v)->bar.searchField().getEditor().setText("zzz", true);
  pump_toolkit();
  run_queue();
  zub::invoke<void*>(m, v, 10.0, 40.0);
  // The subpatcher's bar still holds the earlier text, though the parent's now says "zzz": the
  // click carried nothing over.
  EXPECT_EQ(frame(sv)->bar.getFindText(), "foo");
}

TEST_F(FindInPatcher, ASubpatcherShownInATabIsSelectedThere) {
  HookGuard opened(
      zub::patcher::view_services().makeview,
      +[](t_jpatcher* p) -> object* { return ui::patcherview_makeview(p); });
  t_patcherview* v = open("find_three.zubpat");
  search(v, "foo");
  t_jpatcher* sub = subpatcher_found(v);
  ASSERT_NE(sub, nullptr);
  t_patcherview* sv = make_view(sub);
  // With sv as the second tab, getTabIndexForView gives 1, and the click has to select that tab
  // with notification.
  frame(v)->tabs = {v, sv};
  method m = object_method_direct_getmethod(v, gensym("findresults2clicked"));
  zub::invoke<void*>(m, v, 10.0, 40.0);
  EXPECT_EQ(frame(v)->selected_tab, 1);
  EXPECT_TRUE(frame(v)->notified);
}

TEST_F(FindInPatcher, TheMenuOfSeveralSubpatchersListsEachWithItsCount) {
  t_patcherview* v = open("find_two_subpatchers.zubpat");
  search(v, "foo");
  ASSERT_EQ(v->v_findsubcount, 2);
  EXPECT_EQ(frame(v)->bar.result2().getText(), "(2 subpatchers have matches)");
  const std::vector<ui::FindMenuEntry> entries = ui::patcherview_findmenuentries(v);
  ASSERT_EQ(entries.size(), 2u);
  // Entry i + 1 is the patcher's i-th subpatcher result.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(entries[i].id, long(i + 1));
    // The results are pairs of patcher id and match count, so the count of entry i is at 2 * i +
    // 1: index 1 for the first, 3 for the second. Choosing the expected text by count keeps the
    // test independent of the order in which the subpatchers were found.
    const bool one = atom_getlong(&v->v_findsubresults[2 * i + 1]) == 1;
    EXPECT_EQ(entries[i].text, one ? "subpatcher one (1 match)" : "subpatcher two (2 matches)");
  }
  // A subpatcher freed since the search is left out.
  t_jbox* two = jpatcher_getboxfromid(v->v_patcher, gensym("obj-3"));
  ASSERT_NE(two, nullptr);
  // The queue is not run after this, so the list is built from the results of the earlier search
  // and has to leave out the id that no longer names a patcher.
  object_free(two);
  const std::vector<ui::FindMenuEntry> left = ui::patcherview_findmenuentries(v);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].text, "subpatcher one (1 match)");
}

TEST_F(FindInPatcher, DoneClosesTheBar) {
  t_patcherview* v = open("find_three.zubpat");
  search(v, "foo");
  frame(v)->bar.doneButton().triggerClick();
  // triggerClick only posts the click; the button acts on it when the message loop runs.
  pump_toolkit();
  EXPECT_FALSE(frame(v)->isFindVisible());
  EXPECT_EQ(v->v_findshown, 0);
  EXPECT_EQ(long(intptr_t(object_method(v, gensym("find_active")))), 0);
}

TEST_F(FindInPatcher, ALockedViewWithoutAFindMasterNeverOpensTheBarNorSearches) {
  t_patcherview* v = open("find_three.zubpat");
  // Set directly, before the find command, which consults the lock when it decides whether to open
  // the bar.
  v->v_locked = 1;
  find_command(v);
  EXPECT_FALSE(frame(v)->isFindVisible());
  EXPECT_EQ(frame(v)->bar.getFindMaster(), nullptr);
  // Setting the text this way sends no message, so "updatefind" is the only request for a search
  // here.
  frame(v)->bar.setFindText("foo");
  send(v, "updatefind");
  run_queue();
  EXPECT_EQ(v->v_findcount, 0);
  // An empty label, not "0 matches", shows that no search ran at all rather than one that found
  // nothing.
  EXPECT_EQ(frame(v)->bar.result1().getText(), "");
  // "executefind" is for unlocked views only.
  object_method(v, gensym("executefind"), const_cast<char*>("foo"));
  EXPECT_FALSE(frame(v)->isFindVisible());
}

}  // namespace
}  // namespace zub::test
