// The widgets on the X screen with real X input: the modal text editor's keys and buttons and
// its place near the screen's corner, the tooltip window's tracking and its search under the
// pointer, a "closebutton" box clicked in a real patcher view, the event contexts of a document
// window (one per paint, Alt+clicks on the title bar), and overlay scroll bars under the wheel
// and the pointer.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "graphics/text.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "platform/display.h"
#include "tests/support/display/ui_loop.h"
#include "tests/support/display/x_input.h"
#include "tests/support/hook_guard.h"
#include "tests/ui/ui_fixture.h"
#include "tests/ui/windows/window_owner.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/widgets/closebutton.h"
#include "ui/widgets/eventcontexts.h"
#include "ui/widgets/framehooks.h"
#include "ui/widgets/modaleditor.h"
#include "ui/widgets/scrollbars.h"
#include "ui/widgets/tooltipwindow.h"
#include "ui/windows/toplevelwindow.h"

namespace zub::test {
namespace {

// Runs during static initialisation, and so before the first fixture constructs its toolkit_
// member.
const bool g_widgets_standalone = [] {
  toolkit_as_application();
  return true;
}();

class WidgetsOnScreen : public ViewTest {
 protected:
  // A skip or a failed assertion leaves only this function. Derived fixtures therefore have to
  // check IsSkipped() and HasFatalFailure() after calling it, before they build anything.
  void SetUp() override {
    ASSERT_TRUE(g_widgets_standalone);
    if (!platform::display_exists()) GTEST_SKIP() << "needs an X display";
    ViewTest::SetUp();
    ASSERT_TRUE(input_.ok());
    // Parks the pointer in a corner that no test window covers, so that no test starts with the
    // pointer over its own window.
    input_.move(2, 2);
  }
  void TearDown() override {
    // After a skip the base SetUp never ran, so its TearDown must not run either.
    if (!IsSkipped()) ViewTest::TearDown();
  }

  // A plain window on the desktop at that screen rectangle, shown.
  std::unique_ptr<juce::Component> window_at(juce::Rectangle<int> r) {
    // The caller owns the window. The wait ends after 3 seconds even if the window never shows,
    // and the extra slice lets pending events be handled before input is sent.
    auto w = std::make_unique<juce::Component>("widgets test window");
    w->setBounds(r);
    w->addToDesktop(0);
    w->setVisible(true);
    run_until([&] { return w->isShowing() && w->getPeer(); }, 3000);
    run_slice(100);
    return w;
  }
  // The X window id, or 0 while the component has no peer.
  static unsigned long native(juce::Component& c) {
    return c.getPeer() ? (unsigned long)(uintptr_t)c.getPeer()->getNativeHandle() : 0;
  }

  // Being a base class member declared first, it is constructed before input_ and the members of
  // derived fixtures and destroyed after them, so their components live within the toolkit's
  // lifetime.
  juce::ScopedJuceInitialiser_GUI toolkit_;
  XInput input_;
};

// ---- the modal editor ----

// A translation that names both buttons alike.
const char* widgets_display_same_name(const char*) {
  // The same answer for any text, so the two buttons cannot be told apart by their labels.
  return "Fertig";
}

TEST_F(WidgetsOnScreen, ModalEditorReturnConfirmsASingleLineAndEscapeCancels) {
  auto host = window_at({100, 100, 200, 100});
  const struct {
    bool single_line;
    const char* key;
    int result;
    bool same_names;
  } cases[] = {{true, "Return", 1, false},
               {false, "Escape", 0, false},
               {true, "Escape", 0, false},
               {true, "Escape", 0, true},  // Cancel still cancels
               {true, "Return", 1, true}};
  for (const auto& c : cases) {
    // Has to be in place before the window is built, which is when the button names are looked up.
    // Each turn of the loop has its own guard, so the replacement does not leak into the next
    // case.
    HookGuard<const char* (*)(const char*)> names(
        content_services().str_tr, c.same_names ? &widgets_display_same_name : nullptr);
    ui::ModalEditorWindow w(host.get(), "abc", "Text", c.single_line);
    // The window ends with 0 or 1, so -1 stands for still open.
    int result = -1;
    w.setVisible(true);
    w.enterModalState(true, juce::ModalCallbackFunction::create([&](int r) { result = r; }));
    run_slice(200);
    juce::TextEditor& ed = w.editor().textEditor;
    const juce::Point<int> at = ed.getScreenBounds().getCentre();
    // Real key events go to the window that has the X focus, so the editor must have it before a
    // key is sent.
    ASSERT_TRUE(input_.click_to_focus(native(w), at.x, at.y));
    ASSERT_TRUE(run_until([&] { return ed.hasKeyboardFocus(false); }, 3000));
    input_.key(c.key);
    EXPECT_TRUE(run_until([&] { return result >= 0; }, 3000)) << c.key;
    EXPECT_EQ(result, c.result) << c.key << " single " << c.single_line;
  }
}

TEST_F(WidgetsOnScreen, ModalEditorMultiLineReturnAddsALineAndOnlyOKConfirms) {
  auto host = window_at({100, 100, 200, 100});
  ui::ModalEditorWindow w(host.get(), "", "Text", false);
  int result = -1;
  w.setVisible(true);
  w.enterModalState(true, juce::ModalCallbackFunction::create([&](int r) { result = r; }));
  run_slice(200);
  // The toolkit's badge sits over the buttons for the first seconds of the process.
  for (juce::Component* c : w.getChildren())
    if (dynamic_cast<juce::JUCESplashScreen*>(c)) c->setVisible(false);
  juce::TextEditor& ed = w.editor().textEditor;
  const juce::Point<int> at = ed.getScreenBounds().getCentre();
  ASSERT_TRUE(input_.click_to_focus(native(w), at.x, at.y));
  ASSERT_TRUE(run_until([&] { return ed.hasKeyboardFocus(false); }, 3000));
  input_.type_text("ab");
  input_.key("Return");
  input_.type_text("cd");
  EXPECT_TRUE(run_until([&] { return ed.getText() == "ab\ncd"; }, 3000)) << ed.getText();
  // The line break arrived as text, and the Return key did not end the modal state.
  EXPECT_EQ(result, -1);
  // Taken from the button as laid out, in screen coordinates, since the click is real pointer
  // input.
  const juce::Point<int> ok = w.editor().okButton.getScreenBounds().getCentre();
  input_.click(ok.x, ok.y);
  EXPECT_TRUE(run_until([&] { return result >= 0; }, 3000));
  EXPECT_EQ(result, 1);
  juce::String text;
  // The modal state has ended, but the window is a local of the test and its text can still be
  // read.
  w.getEditorText(text);
  EXPECT_EQ(text, "ab\ncd");
}

TEST_F(WidgetsOnScreen, ModalEditorNearTheCornerStaysInsideTheScreen) {
  // The owner ends at 1275, 1019, just inside the 1280 by 1024 screen the test expects. An editor
  // of 418 by 260 placed at the owner's corner would reach 1688, 1274, so it has to be moved back.
  auto owner = window_at({1270, 1014, 5, 5});
  ui::ModalEditorWindow w(owner.get(), "", "Text", true);
  const juce::Rectangle<int> screen(0, 0, 1280, 1024);
  EXPECT_TRUE(screen.contains(w.getBounds())) << w.getBounds().toString();
  EXPECT_EQ(w.getWidth(), 418);
  EXPECT_EQ(w.getHeight(), 260);
}

// ---- the tooltip window ----

class TipComponent : public juce::Component, public juce::SettableTooltipClient {};

class TooltipOnScreen : public WidgetsOnScreen {
 protected:
  void SetUp() override {
    WidgetsOnScreen::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    host_ = window_at({200, 200, 300, 200});
    tipped_.setTooltip("the parent's tip");
    tipped_.setBounds(0, 0, 300, 200);
    host_->addAndMakeVisible(tipped_);
    // With the host at 200, 200 this covers x 300 to 399 and y 250 to 349 on the screen. The
    // pointer positions in the tests rely on these numbers.
    tipless_.setBounds(100, 50, 100, 100);  // a child without a tip in the middle
    tipped_.addAndMakeVisible(tipless_);
    tips_ = std::make_unique<ui::TrackingTooltipWindow>(nullptr, 700);
    // Time is the fixture's own counter, so the delay of 700 passes by adding to now_ and not by
    // waiting.
    tips_->setClock([this] { return now_; });
  }
  void TearDown() override {
    // The tooltip window goes first, while the components it looks at and the counter its clock
    // reads still exist. Deleting host_ does not delete tipped_, which is a member and only loses
    // its parent.
    tips_.reset();
    host_.reset();
    WidgetsOnScreen::TearDown();
  }
  // Waits out the delay with the pointer where it is.
  void settle() {
    // The first tick notes the component under the pointer at the present time. The second comes
    // 800 later, past the delay of 700, and can show the tip.
    tips_->tick();
    now_ += 800;
    tips_->tick();
    run_slice(50);
  }

  uint32_t now_ = 10000;
  std::unique_ptr<juce::Component> host_;
  TipComponent tipped_;
  juce::Component tipless_;
  std::unique_ptr<ui::TrackingTooltipWindow> tips_;
};

TEST_F(TooltipOnScreen, ATiplessChildLetsTheTipBehindItThrough) {
  // A sibling with a tip lies behind the left part of the tip-less child.
  TipComponent behind;
  behind.setTooltip("the sibling's tip");
  behind.setBounds(100, 50, 40, 100);
  tipped_.addAndMakeVisible(behind);
  // Added last, it would lie on top of tipless_; the test needs it underneath.
  behind.toBack();
  juce::Point<int> at;
  // Replaces the real pointer, so each case only has to change the variable.
  tips_->setPointerSource([&] { return at; });
  const struct {
    juce::Point<int> screen;
    juce::Component* expect;
    const char* tip;
  } cases[] = {{{310, 300}, &behind, "the sibling's tip"},
               {{350, 300}, &tipped_, "the parent's tip"},
               {{220, 220}, &tipped_, "the parent's tip"}};
  for (const auto& c : cases) {
    at = c.screen;
    EXPECT_EQ(tips_->getTooltipComponent(), c.expect) << c.tip;
    // Each case starts with no tip showing and time gone by, so the text checked below was found
    // in this case.
    tips_->hideTip();
    now_ += 1000;
    settle();
    EXPECT_EQ(tips_->getTipShowing(), c.tip);
  }
  tips_->hideTip();
  // behind is a local of this test, while tipped_ lives on in the fixture.
  tipped_.removeChildComponent(&behind);
}

TEST_F(TooltipOnScreen, TrackingKeepsTheTipThroughAClickAndStopTrackingEndsIt) {
  input_.move(220, 220);
  run_until([&] { return tips_->getTooltipComponent() == &tipped_; }, 3000);
  tips_->startTracking();
  EXPECT_TRUE(tips_->isTracking());
  // The clock does not move between here and the check, so a tip that waited for the delay would
  // fail it.
  tips_->trackMouse(&tipped_);
  ASSERT_TRUE(tips_->isTipShowing());  // at once, no delay
  input_.click(220, 220);
  run_slice(100);
  tips_->tick();
  // A full click was tried above. Here the button is still down when the tick comes, the other
  // state in which the tip could be hidden.
  input_.press(1);  // and held
  run_slice(100);
  tips_->tick();
  EXPECT_TRUE(tips_->isTipShowing());
  input_.release(1);
  run_slice(50);
  tips_->stopTracking();
  EXPECT_FALSE(tips_->isTipShowing());
  // Not tracking, a click hides the tip again.
  now_ += 1000;
  settle();
  ASSERT_TRUE(tips_->isTipShowing());
  // The same click at the same place as before; only the tracking differs, so it is what kept the
  // tip.
  input_.click(220, 220);
  run_slice(100);
  tips_->tick();
  EXPECT_FALSE(tips_->isTipShowing());
}

// ---- the close button box ----

TEST_F(WidgetsOnScreen, AClosebuttonBoxClickedTwiceTellsItsClientsTwice) {
  ui::closebutton_initclass();
  ui::install_patchercomponent();
  // Cleared after install_patchercomponent and before make_view, so the view is made with no such
  // hook in place.
  ui::view_parts().frame_new = nullptr;
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_json(p, R"({"zubclass": "closebutton", "patching_rect": [20, 20, 13, 13]})");
  ASSERT_NE(b, nullptr);
  Listener heard(b);
  t_patcherview* v = make_view(p);
  ASSERT_NE(v, nullptr);
  auto* pc = dynamic_cast<juce::Component*>(v->v_patchercomponent);
  ASSERT_NE(pc, nullptr);
  auto host = window_at({300, 300, 200, 150});
  pc->setBounds(0, 0, 200, 150);
  host->addAndMakeVisible(pc);
  run_queue();
  run_slice(200);
  for (int i = 0; i < 2; ++i) {
    // The box spans 20 to 33 in the patcher, so 26 is about its middle, and the host's corner at
    // 300 is added for the screen.
    input_.click(300 + 26, 300 + 26);
    run_slice(150);
  }
  // Waits for at least two, then checks for exactly two, so a click reported twice fails as well.
  EXPECT_TRUE(run_until(
      [&] { return std::count(heard.notices.begin(), heard.notices.end(), "mousedown") >= 2; },
      3000));
  EXPECT_EQ(std::count(heard.notices.begin(), heard.notices.end(), "mousedown"), 2);
  // The component was made with the view and is only lent to host, so it is taken out before host
  // is deleted.
  host->removeChildComponent(pc);
}

// ---- event contexts of document windows ----

class ContextLog : public zub::ui::EventContextListener {
 public:
  // The type goes into the text as its number, so tests search for "begin 3" for a paint and
  // "begin 0" for a mouse context. Ends add no parameter, so the two lists do not run in step.
  void eventContextBegin(int type, void* parameter) override {
    log.push_back("begin " + std::to_string(type));
    parameters.push_back(parameter);
  }
  void eventContextEnd() override { log.push_back("end"); }
  std::vector<std::string> log;
  std::vector<void*> parameters;
};

// A content that opens a paint context of its own, as the program's components do.
class PaintingContent : public juce::Component {
 public:
  void paint(juce::Graphics& g) override {
    // Opened inside the scope of the window's own paint, so the depth here is at least 2.
    // nested_ok stays false once a single paint has found less.
    const zub::ui::EventContextScope scope(zub::ui::EventContextListener::paint, this);
    ++paints;
    nested_ok = nested_ok && zub::ui::EventContextScope::depth() >= 2;
    g.fillAll(juce::Colours::lightblue);
  }
  int paints = 0;
  bool nested_ok = true;
};

class WindowContexts : public WidgetsOnScreen {
 protected:
  void SetUp() override {
    WidgetsOnScreen::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zub::ui::DesktopAdditions::getInstance().addEventContextListener(&log_);
  }
  void TearDown() override {
    // Removed before the window is freed, so nothing from its closing reaches log_, and before
    // log_ itself is destroyed.
    zub::ui::DesktopAdditions::getInstance().removeEventContextListener(&log_);
    if (owner_) windowowner_free(owner_);
    owner_ = nullptr;
    WidgetsOnScreen::TearDown();
  }
  ui::ZubTopLevelWindow* show(const char* title) {
    owner_ = windowowner_new(title, 120, 140, 400, 300);
    // The content is exchanged before "vis", so the window opens with the new one. owner_ holds it
    // from here on, and content_ is a second pointer that must not be deleted.
    delete owner_->content;
    owner_->content = content_ = new PaintingContent();
    object_method(owner_->wind, gensym("vis"));
    ui::ZubTopLevelWindow* w = owner_->wind->window;
    // Waits for the first paint and then lets the opening settle, so later counts start from a
    // quiet window.
    run_until([&] { return w->isShowing() && content_->paints > 0; }, 5000);
    run_slice(200);
    return w;
  }

  ContextLog log_;
  t_windowowner* owner_ = nullptr;
  PaintingContent* content_ = nullptr;
};

TEST_F(WindowContexts, OnePaintIsOnePaintContextWithTheWindowObject) {
  ui::ZubTopLevelWindow* w = show("contexts paint");
  // Drops what opening the window logged; only the repaint below is to be counted.
  log_.log.clear();
  log_.parameters.clear();
  const int before = content_->paints;
  w->repaint();
  ASSERT_TRUE(run_until([&] { return content_->paints > before; }, 3000));
  run_slice(100);
  const int paints = content_->paints - before;
  const long paint_contexts = std::count(log_.log.begin(), log_.log.end(), "begin 3");
  // The content opens a paint context too. If nested contexts were reported, there would be two
  // begins for each paint.
  EXPECT_EQ(paint_contexts, paints);
  EXPECT_TRUE(content_->nested_ok);  // the content painted inside the window's context
  // Contexts never nest: each begin is ended before the next.
  int open = 0;
  for (const std::string& e : log_.log) {
    // A begin takes the level from 0 to 1 and an end back to 0. Two begins in a row would give 2,
    // and an end without a begin -1.
    open += e == "end" ? -1 : 1;
    EXPECT_TRUE(open == 0 || open == 1) << e;
  }
  // The inner scope passes the content as its parameter, so this also shows that the outer one is
  // what listeners hear of.
  for (void* p : log_.parameters) EXPECT_EQ(p, owner_->wind);
}

TEST_F(WindowContexts, DebugRepaintsTintWhatTheWindowPainted) {
  ui::ZubTopLevelWindow* w = show("contexts debug");
  const juce::Point<int> middle = content_->getBounds().getCentre();
  // Each call draws the window into a new image, so the result does not depend on what covers it
  // on the screen.
  auto pixel = [&] {
    return w->createComponentSnapshot(w->getLocalBounds(), true, 1.0f)
        .getPixelAt(middle.x, middle.y);
  };
  EXPECT_EQ(pixel(), juce::Colours::lightblue);
  jgraphics_setdebugrepaints(1);
  const juce::Colour tinted = pixel();
  // Switched off before the checks, so the setting does not outlast the one snapshot that needs
  // it. The last check then shows that the tint leaves no trace.
  jgraphics_setdebugrepaints(0);
  EXPECT_NE(tinted, juce::Colours::lightblue);
  EXPECT_EQ(pixel(), juce::Colours::lightblue);
}

TEST_F(WindowContexts, AltClickOnTheTitleBarTellsTheOwnerAndAPlainClickDoesNot) {
  ui::ZubTopLevelWindow* w = show("contexts title");
  if (w->isUsingNativeTitleBar()) GTEST_SKIP() << "a window manager draws the title bar";
  const juce::Rectangle<int> bar = w->getTitleBarArea();
  const juce::Point<int> at =
      w->localPointToGlobal(juce::Point<int>(bar.getX() + 30, bar.getCentreY()));
  auto alt_clicks = [&] {
    // rfind with position 0 tests for a prefix, since the coordinates after it vary with the
    // window.
    return std::count_if(owner_->heard->begin(), owner_->heard->end(),
                         [](const std::string& s) { return s.rfind("altTitleClick:y:", 0) == 0; });
  };
  input_.click(at.x, at.y);
  // That nothing happens cannot be waited for, so the plain click gets a fixed time to take
  // effect.
  run_slice(300);
  EXPECT_EQ(alt_clicks(), 0);
  input_.click(at.x, at.y, 1, kXAlt);
  EXPECT_TRUE(run_until([&] { return alt_clicks() == 1; }, 3000));
  // The message carries coordinates within the window, not on the screen: a bar that starts at x 0
  // with its middle at y 13 would give "altTitleClick:y: 30 13".
  const std::string expect = "altTitleClick:y: " + std::to_string(bar.getX() + 30) + " " +
                             std::to_string(bar.getCentreY());
  EXPECT_NE(std::find(owner_->heard->begin(), owner_->heard->end(), expect), owner_->heard->end())
      << expect;
  // The press was a mouse context of the window.
  EXPECT_NE(std::find(log_.log.begin(), log_.log.end(), "begin 0"), log_.log.end());
}

// ---- plug-in editor windows ----

class EditorWindowLog : public zub::ui::AudioEditorWindowListener {
 public:
  void windowBecomingActive() override { heard.push_back("active"); }
  void windowBecomingInactive() override { heard.push_back("inactive"); }
  void windowClosing() override { heard.push_back("closing"); }
  std::vector<std::string> heard;
};

TEST_F(WidgetsOnScreen, APluginEditorWindowTellsItsListenerOfActivationAndClosing) {
  // Declared before the editor and so destroyed after it, as the editor keeps a plain pointer to
  // it.
  EditorWindowLog log;
  zub::ui::AudioEditorWindow editor("plugin editor");
  editor.setWindowListener(&log);
  editor.setUsingNativeTitleBar(false);
  editor.setBounds(600, 500, 240, 160);
  editor.addToDesktop(editor.getDesktopWindowStyleFlags());
  editor.setVisible(true);
  run_until([&] { return editor.isShowing(); }, 3000);
  const juce::Point<int> inside = editor.getScreenBounds().getCentre();
  ASSERT_TRUE(input_.click_to_focus(native(editor), inside.x, inside.y));
  EXPECT_TRUE(run_until([&] { return !log.heard.empty() && log.heard.back() == "active"; }, 3000));
  juce::DocumentWindow other("other window", juce::Colours::grey, 0, false);
  other.setUsingNativeTitleBar(false);
  other.setBounds(100, 100, 200, 120);
  other.addToDesktop(other.getDesktopWindowStyleFlags());
  other.setVisible(true);
  run_until([&] { return other.isShowing(); }, 3000);
  // The middle of the other window: 100 + 200 / 2 and 100 + 120 / 2. Clicking there takes the
  // activation away from the editor.
  ASSERT_TRUE(input_.click_to_focus(native(other), 200, 160));
  EXPECT_TRUE(run_until([&] { return log.heard.back() == "inactive"; }, 3000));
  editor.closeButtonPressed();
  editor.closeButtonPressed();  // the listener is forgotten after the first
  EXPECT_EQ(std::count(log.heard.begin(), log.heard.end(), "closing"), 1);
}

// ---- overlay scroll bars ----

bool widgets_display_overlay(juce::LookAndFeel&) {
  return true;
}

class OverlayBars : public WidgetsOnScreen {
 protected:
  void SetUp() override {
    WidgetsOnScreen::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The setting is shared by all managers, so it must be made before attachTo and is taken back
    // in TearDown, or it would reach later tests.
    zub::ui::DynamicScrollBarManager::setMouseoverScrollModeQuery(&widgets_display_overlay);
    host_ = window_at({400, 200, 300, 200});
    viewport_ = std::make_unique<juce::Viewport>();
    viewport_->setBounds(0, 0, 300, 200);
    content_.setBounds(0, 0, 300, 800);  // needs the vertical bar only
    // false leaves the content with the fixture; the viewport must not delete a member.
    viewport_->setViewedComponent(&content_, false);
    host_->addAndMakeVisible(*viewport_);
    manager_ = &zub::ui::DynamicScrollBarManager::attachTo(*viewport_);
    // Let the bar shown for the new need fade first.
    run_until([&] { return !manager_->getVerticalScrollBar().isVisible(); }, 3000);
  }
  void TearDown() override {
    // The viewport goes before its parent, and the query is reset only when no bars are left to
    // ask it. manager_ must not be used after this.
    viewport_.reset();
    host_.reset();
    zub::ui::DynamicScrollBarManager::setMouseoverScrollModeQuery(nullptr);
    WidgetsOnScreen::TearDown();
  }

  std::unique_ptr<juce::Component> host_;
  std::unique_ptr<juce::Viewport> viewport_;
  juce::Component content_;
  zub::ui::DynamicScrollBarManager* manager_ = nullptr;
};

TEST_F(OverlayBars, TheWheelShowsOnlyANeededBar) {
  juce::ScrollBar& v = manager_->getVerticalScrollBar();
  juce::ScrollBar& h = manager_->getHorizontalScrollBar();
  ASSERT_FALSE(v.isVisible());
  // The point is inside the host, which spans 400 to 700 by 200 to 400. The content is exactly as
  // wide as the viewport, so there is nothing to scroll sideways.
  input_.wheel(500, 300, 0, 2);  // sideways: no horizontal bar is needed
  run_slice(200);
  EXPECT_FALSE(h.isVisible());
  EXPECT_FALSE(v.isVisible());
  EXPECT_EQ(viewport_->getViewPositionX(), 0);
  input_.wheel(500, 300, 2);
  EXPECT_TRUE(run_until([&] { return v.isVisible(); }, 2000));
  // The bar must not merely appear; the same wheel turn has to move the content too.
  EXPECT_GT(viewport_->getViewPositionY(), 0);
  EXPECT_FALSE(h.isVisible());
}

TEST_F(OverlayBars, HoverShowsANeededBarAndLeavingHidesIt) {
  juce::ScrollBar& v = manager_->getVerticalScrollBar();
  // The hidden bar still has its bounds, so the place to hover can be worked out before it shows.
  const juce::Point<int> over = v.getScreenBounds().getCentre();
  // 60 to the left is off the bar but still over the viewport, so being inside the viewport alone
  // must not show it.
  input_.move(over.x - 60, over.y);
  run_slice(100);
  EXPECT_FALSE(v.isVisible());
  input_.move(over.x, over.y);
  EXPECT_TRUE(run_until([&] { return v.isVisible(); }, 2000));
  input_.move(over.x - 60, over.y);
  EXPECT_TRUE(run_until([&] { return !v.isVisible(); }, 2000));
  // Leaving hides the bar directly, while one shown for a new need fades out.
  EXPECT_FALSE(manager_->isFading(v));  // at once
}

}  // namespace
}  // namespace zub::test
