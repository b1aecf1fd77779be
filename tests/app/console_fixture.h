// What the console tests share: the shell's sink installed as the kernel's console, a console
// opened with a recording data view, drained on demand, and objects that post under a name.
#pragma once

#include <gtest/gtest.h>

#include "app/console.h"
#include "kernel/services.h"
#include "tests/app/shell_support.h"
#include "tests/support/hook_guard.h"
#include "tests/support/kept_objects.h"

namespace zub::test {

// An object of the class "test_speaker" that answers "postname" with the name (empty: none).
object* make_speaker(const char* name);

class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest();
  // Starts without a console and with an empty early list.
  void SetUp() override;
  void TearDown() override;

  // The console, made now, with the recording view.
  jzubwindow* open();
  // Runs the drain until the ring is empty.
  void drain();
  // Speakers "a" and "b", kept for the test.
  object* source(int which);
  object* keep(object* x) { return kept_.keep(x); }

  RecordingView view_;

 private:
  HookGuard<void (*)(object*, int, int, const char*)> sink_;
  HookGuard<void (*)(object*)> purge_;
  KeptObjects kept_;
  object* sources_[3] = {};
};

}  // namespace zub::test
