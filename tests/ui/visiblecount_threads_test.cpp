// The count of a patcher's visible views is read on other threads (redraw requests from the
// scheduler) while views come and go on the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "tests/ui/ui_fixture.h"

namespace zub::test {
namespace {

class VisibleCount : public ViewTest {};

TEST_F(VisibleCount, ReadersOnOtherThreadsSeeACountInStep) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 10, 10);
  atom none;
  atom_setsym(&none, gensym(""));
  t_patcherview* v = make_view(p, {none});
  ASSERT_NE(v, nullptr);
  std::atomic<bool> done{false};
  std::atomic<long> odd{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t)
    readers.emplace_back([&] {
      while (!done.load(std::memory_order_acquire)) {
        const long n = p->p_visviews.load(std::memory_order_acquire);
        if (n < 0 || n > 1) odd.fetch_add(1);
        jpatcher_hasvisibleview(p);
        jbox_redraw(b);
      }
    });
  for (int i = 0; i < 1000; ++i) {
    object_method(v, gensym("makevisible"));
    object_method(v, gensym("invis"));
  }
  done.store(true, std::memory_order_release);
  for (std::thread& r : readers) r.join();
  EXPECT_EQ(odd.load(), 0);
  EXPECT_EQ(p->p_visviews.load(), 0);
  run_queue();
}

}  // namespace
}  // namespace zub::test
