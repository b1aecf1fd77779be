// Dispatch from several threads at once: lookups read registered classes without locks, and the
// per-class caches of attribute hooks are filled by whichever thread gets there first.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace {

// Four threads send to one shared object while the caches of its class are still being filled, and
// the test checks that no send is lost and no lookup goes astray. The class, its two methods and
// the object are complete before the first thread starts, and results are read only after the
// joins. The total is atomic because the int method runs on several threads at once.
struct Counter {
  object ob;
  std::atomic<long> total;
};

void* counter_int(Counter* x, long n) {
  x->total.fetch_add(n, std::memory_order_relaxed);
  return nullptr;
}
// Returning x itself lets the loop detect a wrong or missing hook call by comparing pointers.
void* counter_target(Counter* x, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                     intptr_t, intptr_t) {
  return x;
}

TEST(DispatchThreads, ConcurrentDispatchAndCacheFill) {
  zubclass* c = class_new("disp_threads", nullptr, nullptr, long(sizeof(Counter)), nullptr, 0);
  class_addmethod(c, zub::to_method(&counter_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&counter_target), "attr_gettarget", ATYPE_CANT, 0);
  ASSERT_EQ(class_register(gensym("nobox"), c), ERR_NONE);
  auto* x = static_cast<Counter*>(object_alloc(c));
  ASSERT_NE(x, nullptr);

  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      atom a;
      atom_setlong(&a, 1);
      for (int i = 0; i < kRounds; ++i) {
        typedmess(x, gensym("int"), 1, &a);
        object_method(x, gensym("int"), 1);
        if (object_attr_gettarget(x, gensym("nosuch")) != x) wrong.fetch_add(1);
        if (object_attr_get(x, gensym("nosuch")) != nullptr) wrong.fetch_add(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // Each round adds 1 twice, once per way of sending: 4 * 2000 * 2 = 16000.
  EXPECT_EQ(x->total.load(), long(kThreads) * kRounds * 2);
  object_free(x);
}

}  // namespace
