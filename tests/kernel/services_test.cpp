// The service hooks and their test doubles behave as the kernel expects of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kernel/services.h"
#include "tests/support/fake_clock.h"
#include "tests/support/manual_pump.h"
#include "tests/support/recording_console.h"
#include "tests/support/stdout_capture.h"

namespace {

using zub::test::StdoutCapture;

TEST(SystemLog, WritesEachLineOnceWithOneLineBreak) {
  StdoutCapture cap;
  zub::syslog_line("hello");
  zub::syslog_line("two breaks\n\n");
  zub::syslog_line("");
  EXPECT_EQ(cap.finish(), "hello\ntwo breaks\n\n");
}

TEST(ServiceDoubles, RecordingConsoleTakesOverAndRestoresTheSink) {
  auto before = zub::app_services().poststring;
  {
    zub::test::RecordingConsole console;
    zub::app_services().poststring(nullptr, 1, 7, "boom");
    ASSERT_EQ(console.rows().size(), 1u);
    EXPECT_EQ(console.rows()[0], (zub::test::ConsoleRow{1, nullptr, "boom"}));
  }
  EXPECT_EQ(zub::app_services().poststring, before);
}

TEST(ServiceDoubles, ManualPumpRunsPendingPassesInPumpOrder) {
  zub::test::ManualPump pump;
  std::vector<std::string> ran;
  pump.on_dequeue([&] { ran.push_back("dequeue"); });
  pump.on_redraw([&] { ran.push_back("redraw"); });
  pump.on_poll([&] { ran.push_back("poll"); });
  zub::app_services().trigger_schedpoll();
  zub::app_services().trigger_scheddequeue();
  zub::app_services().trigger_scheddequeue();  // coalesces
  EXPECT_EQ(pump.pump(), 2);
  EXPECT_EQ(ran, (std::vector<std::string>{"dequeue", "poll"}));
  EXPECT_EQ(pump.pump(), 0);
}

TEST(ServiceDoubles, FakeClockDrivesTheTimeSource) {
  double real = zub::time_services().now_ms();
  {
    zub::test::FakeClock clock(100.0);
    EXPECT_EQ(zub::time_services().now_ms(), 100.0);
    clock.advance(2.5);
    EXPECT_EQ(zub::time_services().now_ms(), 102.5);
  }
  EXPECT_GE(zub::time_services().now_ms(), real);
}

}  // namespace
