// Quit tasks run newest first, once each; removal by function or by function and argument; a
// running task may install and remove tasks.
#include "kernel/system/quittask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/runtime/callunit.h"

namespace {

using zub::to_method;

std::vector<std::string> g_quittask_ran;

void task(void* arg) { g_quittask_ran.push_back(static_cast<const char*>(arg)); }
void other_task(void* arg) { g_quittask_ran.push_back(std::string("other ") + static_cast<const char*>(arg)); }
void installer(void* arg) {
  g_quittask_ran.push_back("installer");
  quittask_install(to_method(&task), arg);
  quittask_remove(to_method(&other_task));
}

class QuitTask : public ::testing::Test {
 protected:
  void SetUp() override {
    quittask_exec();  // nothing left over from another test
    g_quittask_ran.clear();
  }
};

TEST_F(QuitTask, NewestRunsFirstAndEachRunsOnce) {
  quittask_install(to_method(&task), const_cast<char*>("A"));
  quittask_install(to_method(&task), const_cast<char*>("B"));
  quittask_exec();
  quittask_exec();
  EXPECT_EQ(g_quittask_ran, (std::vector<std::string>{"B", "A"}));
}

TEST_F(QuitTask, RemovalMatchesFunctionOrFunctionAndArgument) {
  char a[] = "A", b[] = "B";
  quittask_install(to_method(&task), a);
  quittask_install(to_method(&other_task), b);
  quittask_remove2(to_method(&other_task), a);  // another argument: nothing removed
  quittask_remove(to_method(&task));
  quittask_remove(to_method(&installer));  // none: nothing happens
  quittask_exec();
  EXPECT_EQ(g_quittask_ran, (std::vector<std::string>{"other B"}));
}

TEST_F(QuitTask, ATaskMayInstallAndRemoveTasks) {
  quittask_install(to_method(&other_task), const_cast<char*>("gone"));
  quittask_install(to_method(&installer), const_cast<char*>("late"));
  quittask_exec();
  EXPECT_EQ(g_quittask_ran, (std::vector<std::string>{"installer", "late"}));
}

}  // namespace
