// A box's text atoms rewritten by the scheduler thread while the main thread moves them into the
// text field: the conversion runs in the scheduler's critical region, so every text read is one
// the writer finished.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/scheduler.h"
#include "kernel/system/critical.h"
#include "patcher/box.h"
#include "patcher/boxtext.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/threads.h"

namespace zub::test {
namespace {

class BoxTextThreads : public PatcherTest {};

// True when the text is three copies of one number.
bool uniform(const std::string& text) {
  long a = -1, b = -2, c = -3;
  return std::sscanf(text.c_str(), "%ld %ld %ld", &a, &b, &c) == 3 && a == b && b == c;
}

TEST_F(BoxTextThreads, TextAtomsAreReadUnderTheSchedulersRegion) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_text(p, "0 0 0", 100, 20);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->b_boxatoms->count, 3);
  critical_region region = scheduler_get_timer_critical(scheduler_fromobject(b));
  if (!region) region = critical_getglobal();
  object* field = jbox_get_textfield(b);
  std::atomic<bool> done{false};
  int torn = 0;
  run_together(2, [&](int thread) {
    if (thread == 0) {
      // The scheduler thread: sets every atom of the text to the next number.
      for (int32_t n = 1; n <= 3000; ++n) {
        critical_enter(region);
        for (long i = 0; i < 3; ++i) atom_setlong(&b->b_boxatoms->atoms[i], n);
        critical_exit(region);
      }
      done = true;
    } else {
      // The main thread.
      while (!done) {
        jbox_updatetextfield_lock(b, 1, nullptr);
        if (!uniform(static_cast<const char*>(object_method(field, gensym("getptr"))))) ++torn;
      }
    }
  });
  EXPECT_EQ(torn, 0);
  jbox_updatetextfield_lock(b, 1, nullptr);
  EXPECT_STREQ(static_cast<const char*>(object_method(field, gensym("getptr"))), "3000 3000 3000");
}

}  // namespace
}  // namespace zub::test
