// Event contexts, gestures and debugger stacks on several threads at once: each thread sees only
// its own, the shared pool hands no record to two threads, and an object freed on one thread is
// forgotten by another thread's stack.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/msgstack.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"

namespace {

// Several threads open, inspect and close event contexts, gestures and debugger stacks at the same
// time, and each checks that it sees only its own. Barriers hold the threads at the moments when
// everything is open, so the checks cover real overlap and not threads that happened to run in
// turn. Worker threads mostly count mismatches in an atomic, which the main thread reads after
// joining them. Pool use is compared with a count taken at the start, so a record that is not
// given back shows up as a difference.
constexpr int kThreads = 4;
constexpr int kDepth = 100;  // 4 x 100 open at once: more than the pool holds

TEST(EventContextThreads, EachThreadNestsItsOwnContextsAndThePoolIsNeverShared) {
  eventcontext* main_context = eventcontext_begin(EVENTCONTEXT_CLASS_UI, 0, -1, nullptr);
  // Taken after the main thread opens its own context, so that record is part of the baseline and
  // must still be counted at the end.
  const int pool_before = zub::eventcontext_pool_inuse();
  // The extra place is for the main thread, which looks at the pool between the two barriers while
  // no worker can close anything.
  std::barrier all_open(kThreads + 1);
  std::barrier checked(kThreads + 1);
  std::atomic<int> faults{0};
  std::vector<int> markers(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      void* mine = &markers[size_t(t)];
      if (eventcontext_get() != nullptr) ++faults;
      for (int d = 0; d < kDepth; ++d)
        eventcontext_begin(EVENTCONTEXT_CLASS_MIDI, t, long(t * 1000 + d), mine);
      all_open.arrive_and_wait();
      // Every thread holds its contexts now: walk them back and check nobody wrote over them.
      int d = kDepth - 1;
      // The walk goes from the newest context to the oldest, so thread 2 expects 2099, 2098 and so
      // on down to 2000.
      for (eventcontext* x = eventcontext_get(); x; x = x->previous, --d) {
        if (x->value != t * 1000 + d || x->variant != t || x->obj != mine) ++faults;
      }
      // d reaches -1 only after exactly 100 steps; a shorter or longer chain leaves another
      // number.
      if (d != -1) ++faults;
      checked.arrive_and_wait();
      for (int i = 0; i < kDepth; ++i) eventcontext_end();
      if (eventcontext_get() != nullptr) ++faults;
    });
  }
  all_open.arrive_and_wait();
  // With 401 contexts open the count stops at the pool size, yet the walks above require the
  // contexts beyond it to work as well.
  EXPECT_EQ(zub::eventcontext_pool_inuse(), EVENTCONTEXT_POOLSIZE);
  EXPECT_EQ(eventcontext_get(), main_context) << "other threads' contexts are not this thread's";
  checked.arrive_and_wait();
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_EQ(zub::eventcontext_pool_inuse(), pool_before);
  eventcontext_end();
}

TEST(EventContextThreads, ClaimingAndReleasingRaceFreely) {
  const int pool_before = zub::eventcontext_pool_inuse();
  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2000; ++round) {
        eventcontext* x = eventcontext_begin(EVENTCONTEXT_CLASS_AUDIO, t, round, nullptr);
        eventcontext* y = eventcontext_begin(EVENTCONTEXT_CLASS_AUDIO, t, -round, nullptr);
        // The two open contexts must be different records and keep opposite values; the address
        // check is what tells them apart in round 0, where both values are 0.
        if (x == y || x->value != round || y->value != -round || y->variant != t) ++faults;
        eventcontext_end();
        eventcontext_end();
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_EQ(zub::eventcontext_pool_inuse(), pool_before);
}

std::atomic<int> g_ended[kThreads];
// The thread number travels inside the pointer itself, so nothing has to be allocated or kept
// alive for the callback.
void count_end(void* arg) {
  g_ended[reinterpret_cast<intptr_t>(arg)].fetch_add(1);
}

TEST(EventContextThreads, GesturesArePerThread) {
  std::barrier opened(kThreads);
  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    g_ended[t].store(0);
    threads.emplace_back([&, t] {
      usergesture_begin(100 + t);
      usergesture_add_live_undo_subscriber(count_end, reinterpret_cast<void*>(intptr_t(t)));
      // Past this point all four gestures are open, so a 0 for another thread's id means it is
      // hidden, not that it has yet to begin.
      opened.arrive_and_wait();
      for (int other = 0; other < kThreads; ++other)
        if (usergesture_isopen(100 + other) != (other == t ? 1 : 0)) ++faults;
      usergesture_end();
      if (usergesture_get() != nullptr) ++faults;
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(faults.load(), 0);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(g_ended[t].load(), 1);
}

TEST(MsgStackThreads, StacksArePerThreadAndForgetObjectsFreedElsewhere) {
  msg_stack* mine = msg_stack_current();
  msg_stack* theirs = nullptr;
  std::thread([&] {
    theirs = msg_stack_current();
    EXPECT_EQ(msg_stack_current(), theirs);
  }).join();
  EXPECT_NE(theirs, nullptr);
  // Only the addresses are compared; the other thread has ended by now, so its stack must not be
  // read through this pointer.
  EXPECT_NE(theirs, mine);

  // Looking the class up first lets the test run again in one process without registering the name
  // twice.
  zubclass* k = class_findbyname(gensym("nobox"), gensym("mst_thing"));
  if (!k) {
    k = class_new("mst_thing", nullptr, nullptr, long(sizeof(object)), nullptr, 0);
    class_register(gensym("nobox"), k);
  }
  void* x = object_alloc(k);
  msg_stack_push(mine, x, gensym("a"), 0, nullptr);
  msg_stack_node* n = msg_stack_push(mine, x, gensym("b"), 0, nullptr);
  std::thread reader([&] {
    // A view reading the main thread's stack meanwhile.
    for (int i = 0; i < 1000; ++i) object_method(mine, gensym("getstacktop"));
  });
  // The object is freed on a third thread while the reader queries the stack, so clearing the
  // entries has to work alongside a lookup.
  std::thread([&] { object_free(x); }).join();
  reader.join();
  // The node outlives the object: it stays on the stack with its destination cleared, which is why
  // n can still be read here.
  EXPECT_EQ(n->destination, nullptr);
  EXPECT_EQ(msg_stack_contains_object(x), 0);
  zub::msg_stack_clear();
}

}  // namespace
