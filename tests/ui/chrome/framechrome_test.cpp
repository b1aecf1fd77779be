// A patcher window's frame with its chrome over a real view, off the desktop: the toolbars the
// view's toolbar id defines take their slots (and leave them when it defines none), a pin goes
// to the frame's layout, the find bar shows and hides below the top toolbar, and a patcher with
// tabs gets the tabbed component in the patcher component's place, its tabs answering for views.
#include "ui/patcherframe/framechrome.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "app/jmenu.h"
#include "app/toolbardefs.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/records.h"
#include "patcher/undocontroller.h"
#include "patcher/undolog.h"
#include "tests/support/json_doc.h"
#include "tests/ui/ui_fixture.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/toolbars/toolbarservices.h"

namespace zub::test {
namespace {

using ui::PatcherFrameComponent;
using ui::PatcherWindowFrameComponent;

// The group fct_editor is the toolbar id the tests give a view. It names a bottom, a top and a
// left toolbar but no right one, so one slot has to stay empty.
const char* kFrameChromeInterface = R"({
  "commands": [
    {"message": "fct_lock", "label": "Lock"},
    {"message": "fct_grid", "label": "Grid"}
  ],
  "toolbars": [
    {"id": "fct_bottom", "commands": ["fct_lock", "fct_grid"]},
    {"id": "fct_top", "commands": ["fct_lock"]},
    {"id": "fct_left", "commands": ["fct_grid"]}
  ],
  "toolbargroups": [{"id": "fct_editor", "toolbar": "fct_bottom", "toptoolbar": "fct_top",
                     "lefttoolbar": "fct_left"}]
})";

// Runs a real window frame over a real view. The service tables that SetUp changes are global, so
// they are saved first and put back in TearDown, or later tests would inherit them.
class WindowFrameChrome : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    saved_log_ = g_undolog_services;
    g_undolog_services.crashrecovery_never = [] { return true; };
    jpatchercontroller_install();
    ui::install_patchercomponent();
    // Replaces whatever frame maker is installed with the default one; the frame under test is
    // built by open() itself.
    ui::view_parts().frame_new = service_defaults<ui::ViewParts>().frame_new;
    saved_toolbars_ = ui::toolbar_services();
    // A static initializer runs once per process, so the menu tables are set up and the
    // definitions loaded by the first test, and later tests reuse them.
    static bool loaded = [] {
      jmenu_init();
      object* d = parse_json(kFrameChromeInterface);
      jmenu_interface_fromdictionary(reinterpret_cast<dictionary*>(d));
      return true;
    }();
    (void)loaded;
    // Needed for every test, unlike the loading above, because TearDown restores the toolbar
    // services saved before this call.
    menus::toolbardefs_wire();
  }
  void TearDown() override {
    // The frame goes first because it was built over a view of p_; the patcher follows, and the
    // saved services return only after both are gone.
    frame_.reset();
    if (p_) object_free(p_);
    ui::toolbar_services() = saved_toolbars_;
    g_undolog_services = saved_log_;
    ViewTest::TearDown();
  }
  // Takes over p, which TearDown frees, and returns null if the patcher or its view could not be
  // made. The toolbar id and visibility are set before the frame is constructed, and the queue is
  // run before the frame is handed back, so the caller sees a settled layout. To open a second
  // patcher in one test, reset frame_ and free p_ first.
  PatcherWindowFrameComponent* open(t_jpatcher* p, const char* toolbarid, long toolbarvisible) {
    p_ = p;
    if (!p_) return nullptr;
    v_ = make_view(p_);
    if (!v_ || !v_->v_patchercomponent) return nullptr;
    object_attr_setsym(v_, gensym("toolbarid"), gensym(toolbarid));
    v_->v_toolbarvisible = char(toolbarvisible);
    frame_ = std::make_unique<PatcherWindowFrameComponent>(v_);
    frame_->setBounds(0, 0, 600, 400);
    frame_->updateTabs();
    run_queue();
    return frame_.get();
  }
  juce::Rectangle<int> main() const { return frame_->getMainComponent()->getBounds(); }

  juce::ScopedJuceInitialiser_GUI toolkit_;
  UndoLogServices saved_log_{};
  ui::ToolbarServices saved_toolbars_{};
  t_jpatcher* p_ = nullptr;
  t_patcherview* v_ = nullptr;
  std::unique_ptr<PatcherWindowFrameComponent> frame_;
};

TEST_F(WindowFrameChrome, TheToolbarIdsToolbarsTakeTheirSlotsAndLeaveThemWithoutItems) {
  ASSERT_NE(open(patcher_from(R"({"locked": 0, "boxes": []})"), "fct_editor", 1), nullptr);
  const int T = ui::PatcherToolbarComponent::kThickness;
  for (int pos = 0; pos < 4; ++pos) {
    SCOPED_TRACE(pos);
    ASSERT_NE(frame_->getToolbar(pos), nullptr);
    EXPECT_EQ(frame_->getPatcherToolbarComponent(pos), frame_->getToolbar(pos));
    // A toolbar component exists in all four slots, even the right one, which has no definition;
    // an empty slot is hidden, not null.
    EXPECT_EQ(frame_->getToolbar(pos)->isVisible(), pos != PatcherFrameComponent::kRight);
  }
  // The left toolbar takes T from the width and the top and bottom ones take 2 * T from the
  // height. The right edge stays at 600 because nothing is shown there.
  EXPECT_EQ(main(), juce::Rectangle<int>(T, T, 600 - T, 400 - 2 * T));
  EXPECT_EQ(frame_->getToolbar(PatcherFrameComponent::kTop)->getBounds(),
            juce::Rectangle<int>(0, 0, 600, T));

  // An unpinned top toolbar tells the frame, which no longer counts it as pinned.
  frame_->getToolbar(PatcherFrameComponent::kTop)->setToolbarPinned(false, true);
  EXPECT_FALSE(frame_->isToolbarPinned(PatcherFrameComponent::kTop));
  frame_->cancelCurrentWindowAnimation();

  // A view whose toolbar id defines no toolbars shows none.
  object_attr_setsym(v_, gensym("toolbarid"), gensym("fct_nothing"));
  // The frame is told explicitly that the id changed; it then hides the four toolbars and gives
  // their space back to the main component.
  frame_->toolbarChanged();
  for (int pos = 0; pos < 4; ++pos) EXPECT_FALSE(frame_->getToolbar(pos)->isVisible()) << pos;
  EXPECT_EQ(main(), juce::Rectangle<int>(0, 0, 600, 400));
}

TEST_F(WindowFrameChrome, TheFindBarShowsBelowTheTopToolbarWithOrWithoutSelectAll) {
  ASSERT_NE(open(patcher_from(R"({"locked": 0, "boxes": []})"), "fct_editor", 1), nullptr);
  const int T = ui::PatcherToolbarComponent::kThickness;
  ui::FindComponent* bar = frame_->getFindComponent();
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(frame_->isFindVisible());
  frame_->setFindVisible(true, false);
  EXPECT_TRUE(frame_->isFindVisible());
  EXPECT_FALSE(bar->isSelectAllVisible());
  EXPECT_EQ(v_->v_findshown, 1);
  // The bar sits between the top toolbar and the main component, pushing the latter down by its
  // own height.
  EXPECT_EQ(main().getY(), T + bar->getHeight());
  EXPECT_TRUE(frame_->showsBarsUnderTopToolbar());
  frame_->setFindVisible(true, true);
  EXPECT_TRUE(bar->isSelectAllVisible());
  // Hiding wins over the select-all argument, and the main component moves back up to the
  // toolbar's edge.
  frame_->setFindVisible(false, true);
  EXPECT_FALSE(frame_->isFindVisible());
  EXPECT_EQ(main().getY(), T);
}

TEST_F(WindowFrameChrome, APatcherWithTabsGetsTheTabbedComponentInThePatchersPlace) {
  // An empty toolbar id with visibility 0 keeps toolbars out of the layout, so the tabbed
  // component can fill the whole 600 by 400.
  ASSERT_NE(open(load("tabs.zubpat"), "", 0), nullptr);
  ASSERT_TRUE(frame_->hasTabs());
  ui::PatcherTabbedComponent* tabs = frame_->getTabbedComponent();
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(frame_->getMainComponent(), tabs);
  EXPECT_EQ(main(), juce::Rectangle<int>(0, 0, 600, 400));
  EXPECT_GE(tabs->getNumTabs(), 3);
  // The window's own view answers for the first tab, and the other tabs have views of their own.
  EXPECT_EQ(frame_->getTabIndexForView(v_), 0);
  EXPECT_EQ(frame_->getActivePatcherview(), v_);
  t_patcherview* second = tabs->getPatcherviewForTab(1);
  ASSERT_NE(second, nullptr);
  frame_->setCurrentTabIndex(1, true);
  EXPECT_EQ(frame_->getActivePatcherview(), second);
  EXPECT_EQ(frame_->getTabIndexForView(second), 1);
  // Out of range: nothing changes.
  frame_->setCurrentTabIndex(99, true);
  EXPECT_EQ(frame_->getActivePatcherview(), second);

  // A patcher without tabs keeps its patcher component and the window's view.
  frame_.reset();
  object_free(p_);
  p_ = nullptr;
  ASSERT_NE(open(patcher_from(R"({"locked": 0, "boxes": []})"), "", 0), nullptr);
  EXPECT_FALSE(frame_->hasTabs());
  EXPECT_EQ(frame_->getMainComponent(), v_->v_patchercomponent->component());
  // Without tabs there is no index to give, even for the window's own view, which is nevertheless
  // the active one.
  EXPECT_EQ(frame_->getTabIndexForView(v_), -1);
  EXPECT_EQ(frame_->getActivePatcherview(), v_);
}

}  // namespace
}  // namespace zub::test
