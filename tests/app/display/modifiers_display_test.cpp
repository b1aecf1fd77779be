// The classic modifier word read from the X server while real keys are held (XTest).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/smallservices.h"
#include "tests/support/display/x_input.h"

namespace zub::test {
namespace {

TEST(ModifierWord, ShiftAndAltHeldGiveTheClassicWord) {
  XInput input;
  ASSERT_TRUE(input.ok());
  struct Case {
    unsigned held;
    long word;
  };
  for (const Case& c : {Case{kXShift | kXAlt, 2560}, Case{kXShift, 512}, Case{kXCtrl, 256},
                        Case{0, 0}}) {
    input.hold(c.held);
    // The server's key state follows the events it took; read it a few times, as a user would
    // find it on the next event.
    long word = -1;
    for (int i = 0; i < 50 && word != c.word; ++i) {
      word = CurrentOptionKeysDown();
      if (word != c.word) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    input.let_go(c.held);
    EXPECT_EQ(word, c.word) << c.held;
  }
}

}  // namespace
}  // namespace zub::test
