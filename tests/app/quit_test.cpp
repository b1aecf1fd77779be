// The quit sequence and the questions and warnings: a quit runs once, is refused while the
// debugger is stopped and cancelled by a window that will not close; without anyone to answer,
// questions are logged and answered with their last button; warnings from other threads are
// shown on the main thread, one at a time.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/hooks.h"
#include "app/program.h"
#include "app/quit.h"
#include "app/zubapplication.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/msgstack.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"
#include "tests/app/shell_support.h"
#include "tests/support/hook_guard.h"
#include "tests/support/stdout_capture.h"

namespace zub::test {
namespace {

std::vector<std::string> g_events;
bool g_window_refuses = false;

// The window class as the quit sequence sees it: "closeall" answers nonzero when a window stays.
long fake_closeall(void*, long) {
  g_events.push_back("closeall");
  return g_window_refuses ? 1 : 0;
}

void install_window_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("jwind", nullptr, nullptr, long(sizeof(object)), nullptr, 0);
    add_direct<&fake_closeall>(k, "closeall");
    class_register(gensym("nobox"), k);
    return k;
  }();
  (void)c;
}

class QuitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zub_m_obj_init();
    install_window_class();
    quit_reset_for_tests();
    g_events.clear();
    g_window_refuses = false;
    g_work.reset();
    host_ = new RecordingHost();
    zubapplication_init_with(host_, test_work());
    ShellHooks& hooks = shell_hooks();
    hooks.workspace_notifymightquit = [] { g_events.push_back("might"); };
    hooks.workspace_notifywillquit = [] { g_events.push_back("will"); };
    hooks.workspace_notifyquitcancelled = [] { g_events.push_back("cancelled"); };
  }
  void TearDown() override {
    ShellHooks& hooks = shell_hooks();
    hooks.workspace_notifymightquit = nullptr;
    hooks.workspace_notifywillquit = nullptr;
    hooks.workspace_notifyquitcancelled = nullptr;
    zubapplication_detach();
    zubapplication_release();
    object_attr_setchar(zub_program(), gensym("quitting"), 0);
    quit_reset_for_tests();
    g_msg_debug_intraceloop.store(false);
  }

  RecordingHost* host_;
};

TEST_F(QuitTest, TwoQuitsByMessageEndTheLoopOnce) {
  typedmess(zub_program(), gensym("quit"), 0, nullptr);
  typedmess(zub_program(), gensym("quit"), 0, nullptr);
  // "quit" waits for the queue, so that any thread may send it.
  EXPECT_EQ(host_->quits, 0);
  sched_dequeue();
  EXPECT_EQ(host_->quits, 1);
  EXPECT_TRUE(quit_confirmed());
  EXPECT_EQ(zub_program()->quitting, 1);
  EXPECT_TRUE(program_quitting());
  EXPECT_EQ(g_events, (std::vector<std::string>{"might", "closeall", "will"}));
}

TEST_F(QuitTest, AWindowThatWillNotCloseCancelsTheQuit) {
  g_window_refuses = true;
  wind_quit();
  EXPECT_EQ(host_->quits, 0);
  EXPECT_FALSE(quit_confirmed());
  EXPECT_EQ(zub_program()->quitting, 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"might", "closeall", "cancelled"}));
  // The next quit starts afresh.
  g_window_refuses = false;
  g_events.clear();
  wind_quit();
  EXPECT_EQ(host_->quits, 1);
}

TEST_F(QuitTest, QuittingIsRefusedWhileTheDebuggerIsStopped) {
  g_msg_debug_intraceloop.store(true);
  StdoutCapture out;
  typedmess(zub_program(), gensym("quitnow"), 0, nullptr);
  EXPECT_EQ(out.finish(),
            "Quitting is not possible now\nBefore you can quit, you need to finish debugging\n");
  EXPECT_EQ(host_->quits, 0);
  EXPECT_EQ(zub_program()->quitting, 0);
  EXPECT_EQ(g_events, std::vector<std::string>{"cancelled"});
}

TEST_F(QuitTest, WithoutAUserQuestionsAreLoggedAndTakeTheLastButton) {
  StdoutCapture out;
  EXPECT_EQ(advise("Replace %s?", "it"), 2);                      // Cancel
  EXPECT_EQ(wind_advise(nullptr, "Save changes to %s?", "x"), 2);  // Don't Save
  EXPECT_EQ(advise_explain("one", "explained", "OK", nullptr, nullptr), 1);
  EXPECT_EQ(advise_explain("two", "", "Go", "Stop", ""), 3);
  EXPECT_EQ(advise_explain(nullptr, "nothing", "OK", nullptr, nullptr), 0);
  EXPECT_EQ(wind_advise_explain(nullptr, nullptr, "nothing", "OK", nullptr, nullptr), 0);
  ouchstring("%d apples", 3);
  const std::string longer(400, 'q');
  ouchstring("%s", longer.c_str());
  EXPECT_EQ(out.finish(), "Replace it?\nSave changes to x?\none\nexplained\ntwo\n3 apples\n" +
                              std::string(255, 'q') + "\n");
}

int16_t answer_first(void*, const char*, const char*, const char*, const char*, const char*, bool,
                     bool, bool) {
  return 1;
}

TEST_F(QuitTest, QuestionsGoThroughTheAdviseSeamWhenOneIsInstalled) {
  HookGuard guard(shell_hooks().advise, &answer_first);
  StdoutCapture out;
  EXPECT_EQ(advise("Really?"), 1);
  EXPECT_EQ(out.finish(), "");
}

TEST_F(QuitTest, TwoWarningsFromAnotherThreadShowTheFirstOnly) {
  std::thread timer([] {
    ouchstring("first warning");
    ouchstring("second warning");
  });
  timer.join();
  StdoutCapture out;
  sched_dequeue();
  // Once shown, the next warning is taken again.
  std::thread later([] { ouchstring("third warning"); });
  later.join();
  sched_dequeue();
  EXPECT_EQ(out.finish(), "first warning\nthird warning\n");
}

}  // namespace
}  // namespace zub::test
