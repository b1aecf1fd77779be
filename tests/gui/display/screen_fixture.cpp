/*
 * Prepares tests that need a real X display: the process is declared a toolkit application at load
 * time, and GuiTest's own steps run only when a display exists.
 */
#include "tests/gui/display/screen_fixture.h"

#include "platform/display.h"
#include "tests/support/display/ui_loop.h"

namespace zub::test {

namespace {

const bool g_screen_standalone = [] {
  toolkit_as_application();
  return true;
}();

}  // namespace

void ScreenTest::SetUp() {
  ASSERT_TRUE(g_screen_standalone);
  if (!platform::display_exists()) GTEST_SKIP() << "needs an X display";
  GuiTest::SetUp();
  ASSERT_TRUE(input_.ok());
}

void ScreenTest::TearDown() {
  // TearDown runs after a skip too, when GuiTest::SetUp had not run.
  if (!IsSkipped()) GuiTest::TearDown();
}

}  // namespace zub::test
