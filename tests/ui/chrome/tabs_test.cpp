// The tabs of a patcher window over real views with their real patcher components, off the
// desktop: one tab per record of the window patcher's tab list, views kept across rebuilds and
// freed with their records, the current view kept, the "?" tab that never becomes current, the
// overflow menu, a record whose patcher is gone, and "Show Root Patcher on Tab" as an undoable
// (logged) edit.
#include "ui/patcherview/tabs.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "patcher/patcherattr.h"
#include "patcher/patcherops.h"
#include "patcher/records.h"
#include "patcher/undo.h"
#include "patcher/undocontroller.h"
#include "patcher/undolog.h"
#include "tests/ui/chrome/chrome_fixture.h"
#include "tests/ui/ui_fixture.h"
#include "ui/patchercomponent/patchercomponent.h"

namespace zub::test {
namespace {

using ui::PatcherTabbedComponent;

// The text is copied into a std::string before the writer is freed, so the result does not depend
// on the writer's lifetime. A missing handle or missing text gives the empty string.
std::string tabs_json(dictionary* d) {
  jsonwriter* w = jsonwriter_new();
  jsonwriter_writedictionary(w, d);
  char** h = nullptr;
  jsonwriter_getoutput(w, &h);
  std::string out = h && *h ? *h : "";
  object_free(w);
  return out;
}

class WindowTabs : public ViewTest {
 protected:
  // The undo log services are saved before the override, so TearDown can put the old ones back.
  // frame_new is set last, so it holds the default whatever install_patchercomponent leaves there.
  void SetUp() override {
    ViewTest::SetUp();
    saved_log_ = g_undolog_services;
    g_undolog_services.crashrecovery_never = [] { return true; };
    jpatchercontroller_install();
    ui::install_patchercomponent();
    ui::view_parts().frame_new = service_defaults<ui::ViewParts>().frame_new;
  }
  // The tab component goes first because it holds view_ and the pages built over the patchers.
  // root_ is still null when no fixture was loaded, hence the check.
  void TearDown() override {
    tabs_.reset();
    if (root_) object_free(root_);
    g_undolog_services = saved_log_;
    ViewTest::TearDown();
  }
  // The queue is run before the tabs are made, so work posted by loading is done by then. The
  // first updateTabs() call fills the bar; tests call it again after each change to the records.
  void open(const char* fixture = "tabs.zubpat") {
    root_ = load(fixture);
    ASSERT_NE(root_, nullptr);
    view_ = make_view(root_);
    run_queue();
    tabs_ = std::make_unique<PatcherTabbedComponent>(view_);
    tabs_->setSize(600, 300);
    tabs_->updateTabs();
  }
  // Goes from the box id to the box's object and asks that object for its patcher through the
  // "subpatcher" message. An id with no box gives null.
  t_jpatcher* sub(const char* id) {
    t_jbox* b = jpatcher_getboxfromid(root_, gensym(id));
    return b ? reinterpret_cast<t_jpatcher*>(
                   object_method(jbox_get_object(b), gensym("subpatcher"), nullptr, nullptr))
             : nullptr;
  }
  juce::StringArray names() { return tabs_->getTabbedButtonBar().getTabNames(); }

  juce::ScopedJuceInitialiser_GUI toolkit_;
  UndoLogServices saved_log_{};
  t_jpatcher* root_ = nullptr;
  t_patcherview* view_ = nullptr;
  std::unique_ptr<PatcherTabbedComponent> tabs_;
};

TEST_F(WindowTabs, OneTabPerRecordTheRootShowingTheWindowsOwnView) {
  // Taken before open(), so the later count covers the window's own view (1) and those of "one",
  // "two" and "?" (3). The root tab reuses view_ and adds none.
  const long before = ui::patcherview_instances();
  open();
  EXPECT_EQ(names(), juce::StringArray({"root (root)", "one", "two", "?"}));
  EXPECT_EQ(tabs_->getPatcherviewForTab(0), view_);
  EXPECT_EQ(tabs_->getIndexForPatcherview(view_), 0);
  EXPECT_EQ(tabs_->getCurrentTabPatcherview(), view_);
  // A view was made for each other tab.
  EXPECT_EQ(ui::patcherview_instances(), before + 1 + 3);
  t_patcherview* two = tabs_->getPatcherviewForTab(2);
  ASSERT_NE(two, nullptr);
  EXPECT_NE(two, view_);
  EXPECT_EQ(tabs_->getIndexForPatcherview(two), 2);
  // A null view belongs to no tab, so the lookup answers -1 and not the index of some tab without
  // a match.
  EXPECT_EQ(tabs_->getIndexForPatcherview(nullptr), -1);
}

TEST_F(WindowTabs, RebuildsKeepViewsAndTheCurrentTabAndFreeTheViewsOfRemovedRecords) {
  open();
  // These pointers are kept to compare identity after each rebuild: a view that was freed and made
  // again would normally show up as a different pointer.
  t_patcherview* one = tabs_->getPatcherviewForTab(1);
  t_patcherview* two = tabs_->getPatcherviewForTab(2);
  tabs_->setCurrentTabIndex(2, true);
  EXPECT_EQ(tabs_->getCurrentTabPatcherview(), two);
  // A renamed tab keeps its view.
  object_attr_setsym(sub("obj-1"), gensym("title"), gensym("first"));
  tabs_->updateTabs();
  EXPECT_EQ(names()[1], "first");
  EXPECT_EQ(tabs_->getPatcherviewForTab(1), one);
  EXPECT_EQ(tabs_->getCurrentTabPatcherview(), two) << "the shown view stays current";
  // A record taken off the list: its view goes at the rebuild, and the first tab is current.
  const long before = ui::patcherview_instances();
  // "two" is the current tab here, so this covers losing the shown page too. Its view is freed by
  // the rebuild, and the pointer two must not be followed after that.
  object_attr_setlong(sub("obj-2"), gensym("showontab"), 0);
  tabs_->updateTabs();
  EXPECT_EQ(names(), juce::StringArray({"root (root)", "first", "?"}));
  EXPECT_EQ(ui::patcherview_instances(), before - 1);
  EXPECT_EQ(tabs_->getCurrentTabIndex(), 0);
  // The root, "first" and "?" remain, so the data kept per tab shrank together with the bar.
  EXPECT_EQ(tabs_->getNumTabData(), 3);
}

TEST_F(WindowTabs, OnlyTheRootRecordShowsOneTabWithTheWindowView) {
  const long before = ui::patcherview_instances();
  open();
  for (const char* id : {"obj-1", "obj-2", "obj-3"})
    object_attr_setlong(sub(id), gensym("showontab"), 0);
  // The list with only the root's record left is gone altogether: make it again with only it.
  jpatcher_set_showrootpatcherontab(root_, 1, nullptr);
  // The test makes this record itself and keeps the pointer, because it has to take it off the
  // list and free it at the end.
  object* own = patchertabimpl_new(root_, 1);
  jpatcher_addtab(root_, own);
  tabs_->updateTabs();
  EXPECT_EQ(tabs_->getPatcherviewForTab(0), view_);
  // Only the window's own view is left of the four that open() led to: the three subpatcher views
  // went with their records.
  EXPECT_EQ(ui::patcherview_instances(), before + 1) << "no view was made for the tab";
  // The record leaves the list before it is freed, so the root never holds a pointer to a freed
  // record.
  jpatcher_removetab(root_, own);
  object_free(own);
}

TEST_F(WindowTabs, TheQuestionMarkTabIsAMenuButtonAndNeverCurrent) {
  open();
  // Tab 1 is made current first, so that a jump to tab 3, or back to tab 0, would be noticed.
  tabs_->setCurrentTabIndex(1, true);
  auto* q = dynamic_cast<ui::PatcherTabBarButton*>(tabs_->getTabbedButtonBar().getTabButton(3));
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(q->isMenuButton());
  juce::Component* page = tabs_->getCurrentContentComponent();
  // triggerClick() only posts the click, so nothing has happened until pump_toolkit() delivers it.
  // The page is compared as well as the index, since either could change alone.
  q->triggerClick();
  pump_toolkit();
  EXPECT_EQ(tabs_->getCurrentTabIndex(), 1);
  EXPECT_EQ(tabs_->getCurrentContentComponent(), page);
  EXPECT_FALSE(dynamic_cast<ui::PatcherTabBarButton*>(tabs_->getTabbedButtonBar().getTabButton(1))
                   ->isMenuButton());
}

TEST_F(WindowTabs, TheOverflowMenuListsHiddenTabsButNeverTheQuestionMark) {
  open();
  tabs_->setSize(600, 300);
  EXPECT_TRUE(tabs_->getExtraItems().empty());
  // 60 pixels cannot hold the four tabs that fitted in 600, so some of them have to move to the
  // menu.
  tabs_->setSize(60, 300);
  const auto items = tabs_->getExtraItems();
  ASSERT_FALSE(items.empty());
  for (const auto& [id, name] : items) {
    EXPECT_NE(name, "?");
    // Menu ids count from 1 because a popup menu reports 0 when nothing is chosen; id 2 therefore
    // stands for names()[1].
    EXPECT_EQ(names()[id - 1], name);
  }
}

TEST_F(WindowTabs, ARecordWhosePatcherIsGoneHasNoPage) {
  open();
  // A record of a patcher that is freed behind its back.
  t_jpatcher* orphan = patcher_from(R"({"boxes": []})");
  // The order matters: the record is made and listed while its patcher lives, the patcher is then
  // freed, and only afterwards does updateTabs() meet the dead record.
  object* tab = patchertabimpl_new(orphan, 1);
  jpatcher_addtab(root_, tab);
  object_free(orphan);
  tabs_->updateTabs();
  EXPECT_EQ(names(), juce::StringArray({"root (root)", "one", "two", "?"}));
  for (int i = 0; i < tabs_->getNumTabs(); ++i)
    EXPECT_NE(tabs_->getTabContentComponent(i), nullptr);
  // The rebuild skipped the record but left it to the test, which unlists it before freeing it.
  jpatcher_removetab(root_, tab);
  object_free(tab);
}

TEST_F(WindowTabs, ShowRootPatcherOnTabIsAnEditOfThePatcherThatTheLogKeeps) {
  open();
  // The toggle is undone and its log read through this controller, so the test stops here without
  // one.
  ASSERT_NE(root_->p_controller, nullptr);
  juce::PopupMenu menu = tabs_->getTabBarMenu();
  juce::PopupMenu::MenuItemIterator it(menu);
  ASSERT_TRUE(it.next());
  EXPECT_EQ(it.getItem().text, "Show Root Patcher on Tab");
  EXPECT_TRUE(it.getItem().isTicked);
  tabs_->toggleShowRootPatcherOnTab();
  EXPECT_EQ(root_->p_showrootpatcherontab, 0);
  auto* ctl = reinterpret_cast<t_jpatchercontroller*>(root_->p_controller);
  dictionary* d = dictionary_new();
  // The undo history is written to a dictionary and then to text, so the test can search for the
  // attribute's name without knowing the layout of the log.
  ASSERT_EQ(undomanager_appendtodictionary(ctl->undo, d, true), 0);
  const std::string log = tabs_json(d);
  object_free(d);
  EXPECT_NE(log.find("showrootpatcherontab"), std::string::npos) << log;
  // The toggle took the attribute from 1 to 0; one undo step must bring back the 1.
  jpatchercontroller_undo(ctl);
  EXPECT_EQ(root_->p_showrootpatcherontab, 1);
}

}  // namespace
}  // namespace zub::test
