// The window chrome on the X screen: the find bar's picture at 600 pixels, the box editor run
// modally over a real patcher view's box (confirmed, cancelled, its box freed while it is up,
// suppressed, and without a view), and the tooltip-tracking calls before and after the
// toolkit's pieces are stopped at quit.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <functional>

#include "graphics/gui/lookandfeel.h"
#include "kernel/files/dialogs.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/patchernotify.h"
#include "patcher/patcherops.h"
#include "patcher/undolog.h"
#include "platform/display.h"
#include "tests/support/display/golden.h"
#include "tests/support/display/ui_loop.h"
#include "tests/ui/chrome/chrome_fixture.h"
#include "tests/ui/ui_fixture.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/tabs.h"
#include "ui/patcherview/viewjuce.h"
#include "ui/popups/findbar.h"
#include "ui/popups/jdialog.h"
#include "ui/toolbars/caption.h"
#include "ui/widgets/modaleditor.h"
#include "ui/widgets/tooltipwindow.h"

namespace zub::test {
namespace {

// Draws chrome widgets into images and compares them with stored pictures, then drives the box
// editor and tooltip calls through the live toolkit. Tests that need a view get it from the
// fixture, which loads a patcher, keeps it for freeing and makes the view. The box editor call
// blocks until its window closes, so each answer is queued beforehand and runs inside that call.
// The flag is set during static initialisation, so toolkit_as_application has run before a fixture
// starts the toolkit.
const bool g_chrome_standalone = [] {
  toolkit_as_application();
  return true;
}();

class ChromeOnScreen : public ViewTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_chrome_standalone);
    // The skip leaves SetUp before the base fixture is set up. gtest still calls TearDown, which
    // therefore tests IsSkipped first.
    if (!platform::display_exists()) GTEST_SKIP() << "needs an X display";
    ViewTest::SetUp();
    ui::install_patchercomponent();
    ui::view_parts().frame_new = service_defaults<ui::ViewParts>().frame_new;
  }
  void TearDown() override {
    if (IsSkipped()) return;
    // TearDown also runs after a failed ASSERT, so suppression cannot carry over into the next
    // test.
    dialog_setsuppress(0);
    for (t_jpatcher* p : patchers_) object_free(p);
    ViewTest::TearDown();
  }
  t_patcherview* open(const char* fixture) {
    t_jpatcher* p = load(fixture);
    if (!p) return nullptr;
    // Recorded before the view is made, so TearDown frees the patcher however the test ends.
    patchers_.push_back(p);
    t_patcherview* v = make_view(p);
    run_queue();
    return v;
  }
  // While the box editor's loop runs: `act` with its window.
  static void when_editing(std::function<void(ui::ModalEditorWindow&)> act) {
    // callAsync only posts the message; the modal loop delivers it later. Call this before the
    // blocking editor call. `act` is moved into the lambda because this function has returned by
    // then.
    juce::MessageManager::callAsync([act = std::move(act)] {
      // The cast gives null when nothing is modal or when the modal component is of another type.
      auto* w = dynamic_cast<ui::ModalEditorWindow*>(juce::Component::getCurrentlyModalComponent());
      if (!w) {
        ADD_FAILURE() << "no box editor is up";
        return;
      }
      act(*w);
    });
  }

  // Declared as a member so that the toolkit outlives TearDown, where the patchers are freed.
  juce::ScopedJuceInitialiser_GUI toolkit_;
  std::vector<t_jpatcher*> patchers_;
};

TEST_F(ChromeOnScreen, TheFindBarAt600Pixels) {
  // Declared before the bar, so it is destroyed after the component that uses it.
  gui::ZubLookAndFeel lf;
  ui::FindComponent bar(true);
  bar.setLookAndFeel(&lf);
  bar.setSize(600, 26);
  bar.setFindText("foo");
  bar.setFindResult1Text("3 matches");
  bar.setFindResult2Text("(1 in a subpatcher)");
  // At scale 1.0 one unit is one pixel, so the image is 600 by 26.
  const juce::Image picture = bar.createComponentSnapshot(bar.getLocalBounds(), false, 1.0f);
  bar.setLookAndFeel(nullptr);
  EXPECT_TRUE(matches_golden(picture, "findbar_600.png"));
}

TEST_F(ChromeOnScreen, CaptionsOnEachSide) {
  // One picture: a target square in the middle and its caption on each of the four sides.
  juce::Image picture(juce::Image::ARGB, 300, 140, true);
  juce::Graphics g(picture);
  g.fillAll(juce::Colours::lightgrey);
  // Centred in the picture: 130 + 20 = 150 and 57 + 13 = 70, half of 300 and 140.
  const juce::Rectangle<int> target(130, 57, 40, 26);
  g.setColour(juce::Colours::darkgrey);
  g.fillRect(target);
  ui::ToolbarCaptionContainer container;
  const char* texts[] = {"Above", "Below", "Right", "Left"};
  for (int side = 0; side < 4; ++side) {
    // The index is also the side number. The caption is a local and container.caption stays unset,
    // because a container deletes the caption it holds.
    ui::ToolbarCaptionComponent c(&container, texts[side], target, side, {0, 0, 300, 140},
                                  juce::Colours::white, juce::Colour(0xff333333), side == 1);
    const juce::Image one = c.createComponentSnapshot(c.getLocalBounds(), false, 1.0f);
    // The snapshot starts at the caption's own corner, so it is drawn at the caption's position.
    // With a height of 26, "Above" lands at y = 57 - 26 = 31 and "Below" at 57 + 26 = 83.
    g.drawImageAt(one, c.getX(), c.getY());
  }
  EXPECT_TRUE(matches_golden(picture, "captions_sides.png"));
}

TEST_F(ChromeOnScreen, TabsWithTheQuestionMarkTab) {
  const UndoLogServices saved = g_undolog_services;
  g_undolog_services.crashrecovery_never = [] { return true; };
  t_patcherview* v = open("tabs.zubpat");
  ASSERT_NE(v, nullptr);
  gui::ZubLookAndFeel lf;
  {
    ui::PatcherTabbedComponent tabs(v);
    tabs.setLookAndFeel(&lf);
    tabs.setSize(500, 120);
    tabs.updateTabs();
    tabs.setCurrentTabIndex(1, true);
    // These bounds are relative to the tabbed component, as the snapshot area must be; only the
    // strip of tabs is compared, not the content below.
    const juce::Rectangle<int> bar = tabs.getTabbedButtonBar().getBounds();
    const juce::Image picture = tabs.createComponentSnapshot(bar, false, 1.0f);
    tabs.setLookAndFeel(nullptr);
    EXPECT_TRUE(matches_golden(picture, "tabs_question_mark.png"));
  }
  g_undolog_services = saved;
}

TEST_F(ChromeOnScreen, TheBoxEditorAnswersItsOutcome) {
  t_patcherview* v = open("find_three.zubpat");
  ASSERT_NE(v, nullptr);
  t_jbox* box = jpatcher_getboxfromid(v->v_patcher, gensym("obj-1"));
  ASSERT_NE(box, nullptr);

  // Confirmed: a new copy of the edited text.
  when_editing([](ui::ModalEditorWindow& w) {
    EXPECT_EQ(w.editor().textEditor.getText(), "one");
    w.editor().textEditor.setText("two words");
    // triggerClick posts the click, so the window is still valid until this callback has returned.
    w.editor().okButton.triggerClick();
  });
  char* out = nullptr;
  EXPECT_EQ(jdialog_boxeditorwindow(box, v, "menubar script", "one", 1, &out), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, "two words");
  // The confirmed text belongs to the caller, who frees it.
  sysmem_freeptr(out);

  // Cancelled: -1 and the out pointer untouched.
  when_editing([](ui::ModalEditorWindow& w) { w.editor().cancelButton.triggerClick(); });
  char kept[] = "kept";
  out = kept;
  // No view is passed, yet the editor opens, because the box's patcher has one.
  EXPECT_EQ(jdialog_boxeditorwindow(box, nullptr, "menubar script", "one", 0, &out), -1);
  // Compares the pointers, not the text: an equal copy would fail.
  EXPECT_EQ(out, kept);

  // The box is freed while the window is up: -1, nothing written, nothing read after.
  when_editing([box](ui::ModalEditorWindow& w) {
    object_free(box);
    // OK is clicked after the box is freed, so the -1 comes from the lost box and not from a
    // cancel.
    w.editor().okButton.triggerClick();
  });
  out = kept;
  EXPECT_EQ(jdialog_boxeditorwindow(box, v, "menubar script", "one", 0, &out), -1);
  EXPECT_EQ(out, kept);
}

TEST_F(ChromeOnScreen, TheBoxEditorOpensNothingWhenSuppressedOrWithoutAView) {
  t_patcherview* v = open("find_three.zubpat");
  ASSERT_NE(v, nullptr);
  t_jbox* box = jpatcher_getboxfromid(v->v_patcher, gensym("obj-2"));
  char kept[] = "kept";
  char* out = kept;
  dialog_setsuppress(1);
  // No answer is queued in this test, so an editor that did open would keep the call from
  // returning.
  EXPECT_EQ(jdialog_boxeditorwindow(box, v, "label", "one", 0, &out), -1);
  // Lifted here so that the refusals below have their own causes.
  dialog_setsuppress(0);
  // A patcher with no view.
  t_jpatcher* alone = load("find_two_subpatchers.zubpat");
  ASSERT_NE(alone, nullptr);
  patchers_.push_back(alone);
  // With no view on the patcher, the null view passed below has nothing to fall back on.
  ASSERT_EQ(jpatcher_get_firstview(alone), nullptr);
  t_jbox* other = jpatcher_getboxfromid(alone, gensym("obj-1"));
  EXPECT_EQ(jdialog_boxeditorwindow(other, nullptr, "label", "one", 0, &out), -1);
  EXPECT_EQ(jdialog_boxeditorwindow(nullptr, v, "label", "one", 0, &out), -1);
  EXPECT_EQ(out, kept);
  EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
}

TEST_F(ChromeOnScreen, TooltipTrackingFollowsTheWindowAndDoesNothingAfterQuit) {
  // Stops whatever is already running, so that the start below begins from a known state.
  ui::patcherview_uninitjuce();
  ui::patcherview_initjuce();
  ASSERT_NE(ui::patcherview_tooltipwindow(), nullptr);
  // The cast gives null for any other class, so the addresses match only if the default is a
  // ZubLookAndFeel.
  EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(),
            static_cast<juce::LookAndFeel*>(
                dynamic_cast<gui::ZubLookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel())));
  patcherview_set_tooltip_tracking(1);
  EXPECT_EQ(patcherview_get_tooltip_tracking(), 1);
  patcherview_stop_tooltip_tracking();
  EXPECT_EQ(patcherview_get_tooltip_tracking(), 0);
  patcherview_start_tooltip_tracking();
  EXPECT_EQ(patcherview_get_tooltip_tracking(), 1);
  ui::patcherview_uninitjuce();
  EXPECT_EQ(ui::patcherview_tooltipwindow(), nullptr);
  EXPECT_EQ(dynamic_cast<gui::ZubLookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel()),
            nullptr);
  // The tooltip window is gone from here on; the calls must cope without it, for a real component
  // and for null.
  patcherview_start_tooltip_tracking();
  patcherview_set_tooltip_tracking(1);
  juce::Component c;
  patcherview_track_tooltip_for_component(&c);
  patcherview_track_tooltip_for_component(nullptr);
  patcherview_stop_tooltip_tracking();
  EXPECT_EQ(patcherview_get_tooltip_tracking(), 0);
}

}  // namespace
}  // namespace zub::test
