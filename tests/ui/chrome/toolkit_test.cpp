// The views' start-up of the toolkit's pieces with no display: window events become event
// contexts of the user-interface class with the sub-kind of their type, no tooltip window is
// made (its calls do nothing and the getter answers 0), and the quit task shuts the windows,
// the toolkit's pieces and the workspace down in order.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/sched/eventcontext.h"
#include "tests/support/hook_guard.h"
#include "ui/patcherview/viewjuce.h"
#include "ui/patcherview/viewtoolkit.h"
#include "ui/widgets/eventcontexts.h"

namespace zub::test {
namespace {

const bool g_toolkit_no_display = [] {
  ::unsetenv("DISPLAY");
  return true;
}();

class ViewToolkit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_toolkit_no_display);
    ui::patcherview_initjuce();
  }
  void TearDown() override { ui::patcherview_uninitjuce(); }
  juce::ScopedJuceInitialiser_GUI toolkit_;
};

TEST_F(ViewToolkit, WindowEventsOpenUserInterfaceContextsOfTheirKind) {
  ASSERT_TRUE(ui::patcherview_listening());
  struct Case {
    int type;
    int32_t variant;
  } cases[] = {{0, 512}, {1, 768}, {2, 256}, {3, 770}, {4, 771}, {9, 0}, {-1, 0}};
  int parameter = 0;
  for (const Case& c : cases) {
    eventcontext* before = eventcontext_get();
    ui::DesktopAdditions::getInstance().notifyBeginEventContext(c.type, &parameter);
    eventcontext* now = eventcontext_get();
    ASSERT_NE(now, before) << c.type;
    EXPECT_EQ(now->cls, EVENTCONTEXT_CLASS_UI) << c.type;
    EXPECT_EQ(now->variant, c.variant) << c.type;
    EXPECT_EQ(static_cast<void*>(now->obj), static_cast<void*>(&parameter));
    ui::DesktopAdditions::getInstance().notifyEndEventContext();
    EXPECT_EQ(eventcontext_get(), before) << c.type;
  }
  // Once stopped, events open nothing.
  ui::patcherview_uninitjuce();
  EXPECT_FALSE(ui::patcherview_listening());
  eventcontext* before = eventcontext_get();
  ui::DesktopAdditions::getInstance().notifyBeginEventContext(0, nullptr);
  EXPECT_EQ(eventcontext_get(), before);
  ui::DesktopAdditions::getInstance().notifyEndEventContext();
}

TEST_F(ViewToolkit, WithoutADisplayThereIsNoTooltipWindowAndTrackingDoesNothing) {
  EXPECT_EQ(ui::patcherview_tooltipwindow(), nullptr);
  patcherview_start_tooltip_tracking();
  patcherview_set_tooltip_tracking(1);
  juce::Component c;
  patcherview_track_tooltip_for_component(&c);
  EXPECT_EQ(patcherview_get_tooltip_tracking(), 0);
  patcherview_stop_tooltip_tracking();
  // A second start makes nothing more; the look and feel is the program's meanwhile.
  ui::patcherview_initjuce();
  EXPECT_EQ(ui::DesktopAdditions::getInstance().getNumEventContextListeners() > 0, true);
}

std::vector<std::string> g_quit_order;

TEST(ViewToolkitQuit, ShutsDownWindowsToolkitAndWorkspaceInOrder) {
  ui::ViewToolkitServices& t = ui::viewtoolkit_services();
  HookGuard console(
      t.console_shutdown, +[] { g_quit_order.push_back("console"); });
  HookGuard clue(
      t.clue_shutdown, +[] { g_quit_order.push_back("hint window"); });
  HookGuard magnifier(
      t.magnifier_shutdown, +[] { g_quit_order.push_back("magnifier"); });
  HookGuard toolkit(
      t.uninitjuce, +[] { g_quit_order.push_back("toolkit"); });
  HookGuard workspace(
      t.workspace_shutdown, +[] { g_quit_order.push_back("workspace"); });
  g_quit_order.clear();
  ui::patcherview_quittask(nullptr);
  EXPECT_EQ(g_quit_order, (std::vector<std::string>{"console", "hint window", "magnifier",
                                                    "toolkit", "workspace"}));
  // The toolkit's stop shuts the menu layer down after the tooltip window.
  HookGuard real(t.uninitjuce, &ui::patcherview_uninitjuce);
  HookGuard menus(
      t.menus_shutdown, +[] { g_quit_order.push_back("menus"); });
  juce::ScopedJuceInitialiser_GUI toolkit_up;
  ui::patcherview_initjuce();
  g_quit_order.clear();
  ui::patcherview_quittask(nullptr);
  EXPECT_EQ(g_quit_order, (std::vector<std::string>{"console", "hint window", "magnifier", "menus",
                                                    "workspace"}));
  EXPECT_FALSE(ui::patcherview_listening());
}

}  // namespace
}  // namespace zub::test
