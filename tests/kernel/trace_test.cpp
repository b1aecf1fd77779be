// The message-tracing switch and what it tells the application, the menus and the patchers.
#include "kernel/sched/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/runtime/msgstack.h"
#include "kernel/services.h"

namespace {

// Log of the hook calls in the order they came. It is global because the hooks below capture
// nothing and so cannot reach the fixture.
std::vector<std::string> g_trace_calls;

// Swaps recording hooks into the service tables that trace_enable calls, and puts the tables and
// trace flags back afterwards.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_trace_calls.clear();
    auto& app = zub::app_services();
    // The tables are copied before any hook goes in; copied later, TearDown would restore the
    // recorders and later tests would write to this log.
    saved_app_ = app;
    saved_patcher_ = zub::patcher_services();
    saved_runtime_ = zub::runtime_services();
    app.lockoverdrive = [] { g_trace_calls.push_back("lock"); };
    app.unlockoverdrive = [] { g_trace_calls.push_back("unlock"); };
    app.menu_command_setstate = [](const char* command, int32_t state) -> int32_t {
      g_trace_calls.push_back(std::string("menu ") + command + " " + std::to_string(state));
      return 0;
    };
    zub::patcher_services().wiretap_redraw = [] { g_trace_calls.push_back("redraw"); };
    app.quit_nested = [] { g_trace_calls.push_back("quit nested run"); };
  }
  void TearDown() override {
    // The flags are process-wide, so one left on would change what the next trace_enable does.
    zub::g_zub_trace.store(false);
    zub::g_msg_debug_intraceloop.store(false);
    zub::g_msg_debug_stepping.store(false);
    zub::g_msg_debug_ignorebreaks.store(false);
    zub::app_services() = saved_app_;
    zub::patcher_services() = saved_patcher_;
    zub::runtime_services() = saved_runtime_;
  }
  zub::AppServices saved_app_;
  zub::PatcherServices saved_patcher_;
  zub::RuntimeServices saved_runtime_;
};

TEST_F(TraceTest, OnAndOffLockAndReleaseOverdriveOnce) {
  // Set beforehand so that the false below proves trace_enable cleared it.
  zub::g_zub_trace_wait.store(true);
  trace_enable(1);
  EXPECT_TRUE(zub::g_zub_trace.load());
  EXPECT_FALSE(zub::g_zub_trace_wait.load());
  trace_enable(5);  // already on: no second lock that one "off" would leave behind
  trace_enable(0);
  EXPECT_FALSE(zub::g_zub_trace.load());
  trace_enable(0);  // already off: nothing
  // The lock comes before the menu shows tracing on and the release after it shows it off, so
  // overdrive stays locked for the whole traced period.
  EXPECT_EQ(g_trace_calls, (std::vector<std::string>{"lock", "menu traceenable 1", "redraw",
                                               "menu traceenable 0", "redraw", "unlock"}));
}

TEST_F(TraceTest, OffWhileSteppingLetsTheDebuggerFinish) {
  trace_enable(1);
  g_trace_calls.clear();
  // The debugger is stopped in single-step mode inside its nested run.
  zub::g_msg_debug_intraceloop.store(true);
  zub::g_msg_debug_stepping.store(true);
  trace_enable(0);
  // No menu, redraw or unlock entry yet: the lock taken by the first call is still held, because
  // tracing itself is still on.
  EXPECT_EQ(g_trace_calls, (std::vector<std::string>{"quit nested run"}));
  EXPECT_FALSE(zub::g_msg_debug_stepping.load());
  EXPECT_TRUE(zub::g_msg_debug_ignorebreaks.load());
  EXPECT_TRUE(zub::g_zub_trace.load()) << "the debugger switches tracing off when the chain ends";
}

}  // namespace
