// The menu bar every document window carries, on a real X screen with real X input: a click on
// "Edit" opens its menu as the golden picture shows it, Ctrl+W runs the window's "close" once,
// and "Cancel" on an alert answers 3.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/jmenu.h"
#include "app/menuview.h"
#include "app/program.h"
#include "app/sysmenu.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/symbol.h"
#include "platform/cocoautils.h"
#include "tests/gui/display/screen_fixture.h"
#include "tests/support/display/golden.h"
#include "tests/support/display/ui_loop.h"
#include "tests/support/display/x_input.h"
#include "tests/support/display/x_screen.h"
#include "tests/ui/windows/window_owner.h"
#include "ui/windows/jwind.h"
#include "ui/windows/toplevelwindow.h"

namespace zub::test {
namespace {

using Clock = std::chrono::steady_clock;

// Every test shares one loaded interface but makes its own window: show() fills owner_ and
// TearDown frees it. The base fixture's SetUp runs first, as the screen and input_ have to be
// there before a window is opened or the pointer moved.
class MenuBarOnScreen : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it is asked
    // for here before the kernel is started.
    if (IsSkipped() || HasFatalFailure()) return;
    zub_m_obj_init();
    jwind_initclass();
    // A function static, so the interface is read once per process. The answer is kept as well:
    // after a failed load, each later test of this fixture stops at the ASSERT_TRUE below without
    // trying again.
    static const bool loaded = [] {
      menus::menuview_wire();
      // ".json" is a JSON document, as start-up registers it.
      if (!fileformat_built()) fileformat_init();
      fileformat_add(gensym(".json"), gensym("JSON"), 0, gensym(""), gensym(""));
      const std::string file = std::string(ZUB_SOURCE_DIR) + "/app/interfaces/zubinterface.json";
      int16_t path = 0;
      char name[512];
      if (path_frompathname(file.c_str(), &path, name) != 0) return false;
      if (jmenu_interface_fromfile(name, path) != 0) return false;
      jmenu_startup();
      return true;
    }();
    ASSERT_TRUE(loaded);
    // Parks the pointer near the corner, clear of the window that show() opens at 120, 140, so
    // that a place left by an earlier test hovers over nothing in it.
    input_.move(5, 5);
  }
  void TearDown() override {
    // This also serves a test whose "close" already freed the window: owner_->wind is null then,
    // and just the owner is left to free.
    if (owner_) windowowner_free(owner_);
    owner_ = nullptr;
    ScreenTest::TearDown();
  }

  // A shown window of that title, active, once it is on the screen.
  ui::ZubTopLevelWindow* show(const char* title) {
    // Wide enough that the toolkit's badge in the bottom right corner stays out of the pictures.
    owner_ = windowowner_new(title, 120, 140, 640, 360);
    object_method(owner_->wind, gensym("vis"));
    ui::ZubTopLevelWindow* w = owner_->wind->window;
    // Both views have to agree: the X server lists a window of that title, and the toolkit takes
    // it as active. Otherwise keys sent next could go elsewhere. A miss is a non-fatal failure,
    // and the caller still gets the window.
    const bool up = run_until([&] { return find_window(title) != 0 && w->isActiveWindow(); }, 5000);
    EXPECT_TRUE(up) << title << " found " << find_window(title) << " active "
                    << w->isActiveWindow() << " name " << w->getName();
    run_slice(100);
    return w;
  }

  t_windowowner* owner_ = nullptr;
};

// The screen point at the middle of the bar's menu title.
juce::Point<int> title_point(ui::ZubTopLevelWindow* w, int index) {
  // Returns the origin when the window's menu bar is not the toolkit's own component.
  auto* bar = dynamic_cast<juce::MenuBarComponent*>(w->getMenuBarComponent());
  if (!bar) return {};
  juce::MenuBarModel* model = bar->getModel();
  const juce::StringArray names = model->getMenuBarNames();
  int x = 0;
  // The title's left edge is the sum of the widths before it. With widths 40, 50 and 60, index 2
  // starts at 90 and its middle is 90 + 30 = 120.
  for (int i = 0; i < index; ++i) x += bar->getLookAndFeel().getMenuBarItemWidth(*bar, i, names[i]);
  const int width = bar->getLookAndFeel().getMenuBarItemWidth(*bar, index, names[index]);
  return bar->localPointToGlobal(juce::Point<int>(x + width / 2, bar->getHeight() / 2));
}

TEST_F(MenuBarOnScreen, AClickOnEditOpensItsMenu) {
  ui::ZubTopLevelWindow* w = show("menubar edit");
  ASSERT_NE(w->getMenuBarComponent(), nullptr);
  const juce::Point<int> edit = title_point(w, 2);
  // An open menu is a desktop component of its own, so a count above this one shows that it has
  // opened.
  const int before = juce::Desktop::getInstance().getNumComponents();
  input_.click(edit.x, edit.y);
  ASSERT_TRUE(run_until([&] { return juce::Desktop::getInstance().getNumComponents() > before; },
                        5000));
  run_slice(300);
  juce::Component* bar = w->getMenuBarComponent();
  // Starts at the bar's top left corner in screen coordinates, so that the picture holds the bar
  // as well as the menu hanging from it.
  const juce::Rectangle<int> area(bar->getScreenX(), bar->getScreenY(), 340, 330);
  EXPECT_TRUE(matches_golden(grab_screen(area), "menubar_edit_open.png"));
  // Closes the menu again before TearDown frees the window under it.
  input_.key("Escape");
  run_until([&] { return juce::Desktop::getInstance().getNumComponents() == before; }, 3000);
}

TEST_F(MenuBarOnScreen, CtrlWRunsTheWindowsCloseOnce) {
  show("menubar close");
  t_windowowner* o = owner_;
  input_.key("w", kXCtrl);
  EXPECT_TRUE(run_until([&] { return heard_count(o, "close") > 0; }, 5000));
  // Goes on past the first "close", so that a second one sent by the same key would be heard and
  // break the count below.
  run_slice(200);
  EXPECT_EQ(heard_count(o, "close"), 1);
  EXPECT_EQ(o->wind, nullptr);  // the owner freed its window object
}

TEST_F(MenuBarOnScreen, APressOnTheBarWhileAPopupIsOpenOnlyClosesThePopup) {
  ui::ZubTopLevelWindow* w = show("menubar popup");
  ASSERT_NE(w->getMenuBarComponent(), nullptr);
  const int before = juce::Desktop::getInstance().getNumComponents();
  juce::PopupMenu popup;
  popup.addItem(1, "first");
  popup.addItem(2, "second");
  // Starts at -1 because 0 is an answer too: the toolkit reports 0 for a menu dismissed without a
  // choice.
  int chosen = -1;
  const juce::Rectangle<int> content = w->contentRect();
  popup.showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea(
                          {content.getX() + 300, content.getY() + 150, 1, 1}),
                      [&](int result) { chosen = result; });
  ASSERT_TRUE(
      run_until([&] { return juce::Desktop::getInstance().getNumComponents() > before; }, 5000));
  run_slice(200);
  const juce::Point<int> edit = title_point(w, 2);
  input_.click(edit.x, edit.y);
  EXPECT_TRUE(run_until([&] { return chosen == 0; }, 3000));  // closed, nothing chosen
  // Leaves time for a menu to open late from the same press before the components are counted.
  run_slice(500);
  EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), before);  // and no menu opened
}

// Finds the alert's "Cancel" button from the main thread, for the driver thread to click.
class CancelFinder : public juce::Timer {
 public:
  // Written by the timer on the main thread and read by the driver thread, hence atomic. A
  // negative x means that no button has been found yet.
  std::atomic<int> x{-1}, y{-1};
  void timerCallback() override {
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i) {
      auto* alert = dynamic_cast<juce::AlertWindow*>(juce::Desktop::getInstance().getComponent(i));
      if (!alert || !alert->isShowing()) continue;
      for (juce::Component* c : alert->getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*>(c); b && b->getButtonText() == "Cancel") {
          const juce::Point<int> p = b->getScreenBounds().getCentre();
          x = p.x;
          y = p.y;
          stopTimer();
        }
    }
  }
};

TEST_F(MenuBarOnScreen, CancelOnAnAlertAnswersThree) {
  CancelFinder finder;
  finder.startTimer(50);
  // The alert call below holds the main thread until it is answered, so the click has to come from
  // another thread.
  std::thread driver([&] {
    // The deadline lets the thread end, without clicking, when no button turns up.
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (finder.x.load() < 0 && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (finder.x.load() >= 0) input_.click(finder.x.load(), finder.y.load());
  });
  const int16_t answer = cocoa_utils_advise_modal(nullptr, "Save changes before closing?", "",
                                                  "Save", "Cancel", "Don't Save", true, true, true);
  // The driver uses finder by reference, so it has to be finished before finder goes out of scope.
  driver.join();
  finder.stopTimer();
  EXPECT_EQ(answer, 3);
}

}  // namespace
}  // namespace zub::test
