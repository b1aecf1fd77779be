// The fixture of the window layer's tests on the X screen: skipped without a display, with the
// test process counted as a toolkit application and an X input driver at hand.
#pragma once

#include "tests/gui/gui_fixture.h"
#include "tests/support/display/x_input.h"

namespace zub::test {

class ScreenTest : public GuiTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  XInput input_;
};

}  // namespace zub::test
