// Background tasks: where the functions run, cancelling and joining by request, method calls,
// purging an object's requests, and refusal after the threads were ended.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/sched/backgroundtask.h"
#include "tests/support/atoms.h"

namespace {

using zub::test::S;

// Filled on a background thread and checked on the test thread. The lock covers steps only; the
// two thread ids are written without it, so they may be read only after a join has shown the
// request to be finished.
struct Seen {
  std::mutex m;
  std::vector<std::string> steps;
  pthread_t task_thread{};
  pthread_t completion_thread{};
  void add(const std::string& s) {
    std::lock_guard<std::mutex> lock(m);
    steps.push_back(s);
  }
};

void task_fn(void* obj, void*, void*) {
  auto* s = static_cast<Seen*>(obj);
  s->task_thread = pthread_self();
  s->add("task");
}
// The third argument is the request itself. Its state is looked up while the completion runs, so
// the step says "done" only if the state has already dropped to 0 by then.
void completion_fn(void* obj, void*, void* request) {
  auto* s = static_cast<Seen*>(obj);
  s->completion_thread = pthread_self();
  s->add(static_cast<backgroundtask_request*>(request)->state == 0 ? "done" : "not done");
}

// Four requests that hold every background thread until the gate opens.
struct Gate {
  std::atomic<int> entered{0};
  std::atomic<bool> open{false};
};
void hold(void* obj, void*, void*) {
  auto* g = static_cast<Gate*>(obj);
  // A task counts itself in before it starts to spin, so entered reaching 4 proves that four
  // threads are occupied.
  g->entered.fetch_add(1);
  while (!g->open.load()) std::this_thread::yield();
}

class BackgroundTaskTest : public ::testing::Test {
 protected:
  // Termination in one test would leave the next without threads, so each test starts them again.
  void SetUp() override { zub::backgroundtask_restart(); }
  // Fills all four threads; returns the requests.
  std::vector<void*> block(Gate& g) {
    std::vector<void*> held(4);
    for (void*& r : held)
      EXPECT_EQ(backgroundtask_execute(&g, nullptr, zub::to_method(&hold), nullptr, &r, 0), 0);
    while (g.entered.load() < 4) std::this_thread::yield();
    // Leaving earlier would let a thread that is still free take the caller's next request, and
    // the tests need that request to stay queued.
    return held;
  }
};

TEST_F(BackgroundTaskTest, TaskThenCompletionOnOneBackgroundThread) {
  Seen seen;
  void* request = nullptr;
  ASSERT_EQ(backgroundtask_execute(&seen, nullptr, zub::to_method(&task_fn),
                                   zub::to_method(&completion_fn), &request, 0),
            0);
  ASSERT_NE(request, nullptr);
  // Both functions must have run when the join returns, since the steps are compared right after
  // it.
  backgroundtask_join(request);
  std::lock_guard<std::mutex> lock(seen.m);
  EXPECT_EQ(seen.steps, (std::vector<std::string>{"task", "done"}));
  EXPECT_TRUE(pthread_equal(seen.task_thread, seen.completion_thread));
  EXPECT_FALSE(pthread_equal(seen.task_thread, pthread_self()));
}

TEST_F(BackgroundTaskTest, CancelAndJoinByRequest) {
  Gate gate;
  std::vector<void*> held = block(gate);
  Seen seen;
  void* queued = nullptr;
  ASSERT_EQ(backgroundtask_execute(&seen, nullptr, zub::to_method(&task_fn),
                                   zub::to_method(&completion_fn), &queued, 0),
            0);
  EXPECT_EQ(static_cast<backgroundtask_request*>(queued)->state, 1);
  // Queued: removed and never run.
  EXPECT_EQ(backgroundtask_cancel(queued), 0);
  // Running: cancel waits until it finished and answers 1.
  std::thread opener([&] {
    while (zub::backgroundtask_pending() != 4) std::this_thread::yield();
    // The cancelled request is gone, so the four pending ones are the held tasks. The gate is
    // opened from a second thread because the test thread may itself be waiting inside the cancel.
    gate.open = true;
  });
  EXPECT_EQ(backgroundtask_cancel(held[0]), 1);
  opener.join();
  for (void* r : held) backgroundtask_join(r);
  EXPECT_EQ(zub::backgroundtask_pending(), 0);
  // Finished, or never known: cancel answers 1 at once, join -1.
  EXPECT_EQ(backgroundtask_cancel(held[2]), 1);
  EXPECT_EQ(backgroundtask_join(held[3]), -1);
  std::lock_guard<std::mutex> lock(seen.m);
  // Neither "task" nor "not done" was recorded, so cancelling a queued request skips its
  // completion function as well.
  EXPECT_TRUE(seen.steps.empty());
}

// A small class whose "hit" message records its object's id and first number.
struct Target {
  object ob;
  long id;
};
std::mutex g_hits_mutex;
std::vector<std::pair<long, long>> g_hits;
// Runs on a background thread, hence the lock around g_hits. A message without arguments is
// recorded as -1.
void* target_hit(Target* x, symbol*, long argc, atom* argv) {
  std::lock_guard<std::mutex> lock(g_hits_mutex);
  g_hits.emplace_back(x->id, argc > 0 ? atom_getlong(argv) : -1);
  return nullptr;
}
Target* target(long id) {
  // The class is registered once, on the first call, and shared by the later tests.
  static zubclass* c = [] {
    zubclass* k = class_new("bgtask_target", nullptr, nullptr, long(sizeof(Target)), nullptr, 0);
    class_addmethod(k, zub::to_method(&target_hit), "hit", ATYPE_GIMME, 0);
    class_register(S("nobox"), k);
    return k;
  }();
  auto* x = static_cast<Target*>(object_alloc(c));
  x->id = id;
  return x;
}

TEST_F(BackgroundTaskTest, MethodCallsReachTheObjectAndTheCompletionObject) {
  g_hits.clear();
  Target* a = target(1);
  Target* b = target(2);
  atom args[2] = {zub::test::along(5), zub::test::along(9)};
  atom cbargs[1] = {zub::test::along(6)};
  void* request = nullptr;
  ASSERT_EQ(backgroundtask_execute_method(a, S("hit"), 2, args, b, S("hit"), 1, cbargs, &request, 0),
            0);
  args[0] = zub::test::along(-7);  // the atoms were copied
  backgroundtask_join(request);
  // No completion object: only the task's message.
  ASSERT_EQ(backgroundtask_execute_method(a, S("hit"), 1, cbargs, nullptr, nullptr, 0, nullptr,
                                          &request, 0),
            0);
  backgroundtask_join(request);
  std::lock_guard<std::mutex> lock(g_hits_mutex);
  // The pair {1, 5} holds the first of the two atoms sent to a, not the later -7. Then {2, 6} is
  // the completion message to b, and {1, 6} is the second request, which sends cbargs to a as the
  // task's own arguments.
  EXPECT_EQ(g_hits, (std::vector<std::pair<long, long>>{{1, 5}, {2, 6}, {1, 6}}));
  object_free(a);
  object_free(b);
}

TEST_F(BackgroundTaskTest, PurgeObjectCancelsItsQueuedRequests) {
  Gate gate;
  std::vector<void*> held = block(gate);
  Seen mine, other;
  for (int i = 0; i < 3; ++i)
    backgroundtask_execute(&mine, nullptr, zub::to_method(&task_fn), nullptr, nullptr, 0);
  void* kept = nullptr;
  backgroundtask_execute(&other, nullptr, zub::to_method(&task_fn), nullptr, &kept, 0);
  Target* t = target(3);
  backgroundtask_execute_method(t, S("hit"), 0, nullptr, nullptr, nullptr, 0, nullptr,
                                nullptr, 0);
  backgroundtask_purge_object(&mine);
  backgroundtask_purge_object(t);
  // Nine requests were made: 4 held, 3 for mine, 1 for other and 1 for t. The purges take away 3
  // and 1, which leaves 5.
  EXPECT_EQ(zub::backgroundtask_pending(), 5);
  gate.open = true;
  backgroundtask_join(kept);
  // The held tasks still read the gate, which lives on this test's stack, so they must end before
  // the test returns.
  backgroundtask_join_object(&gate);
  EXPECT_TRUE(mine.steps.empty());
  EXPECT_EQ(other.steps, std::vector<std::string>{"task"});
  object_free(t);
}

void cancel_self(void*, void*, void* request) {
  // A task that cancels or joins its own request does not wait for itself.
  EXPECT_EQ(backgroundtask_cancel(request), 1);
  EXPECT_EQ(backgroundtask_join(request), 0);
}

TEST_F(BackgroundTaskTest, OwnRequestIsNeverWaitedFor) {
  void* request = nullptr;
  ASSERT_EQ(backgroundtask_execute(nullptr, nullptr, zub::to_method(&cancel_self), nullptr,
                                   &request, 0),
            0);
  // This join comes from the test thread and does wait, so the checks inside cancel_self have run
  // before the test ends.
  backgroundtask_join(request);
}

TEST_F(BackgroundTaskTest, TerminateDropsQueuedRequestsAndRefusesNewOnes) {
  Gate gate;
  block(gate);
  Seen seen;
  backgroundtask_execute(&seen, nullptr, zub::to_method(&task_fn), nullptr, nullptr, 0);
  // The blocking task may end only once the exit flag is set: ended earlier, its thread would
  // take the queued request before the termination drops it.
  std::thread opener([&] {
    while (!zub::backgroundtask_exiting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gate.open = true;
  });
  // The test thread is busy in this call while the tasks are held, so only the opener can release
  // them.
  backgroundtask_terminate();
  opener.join();
  EXPECT_EQ(zub::backgroundtask_pending(), 0);
  EXPECT_TRUE(seen.steps.empty());
  // A marker that is no real request: a refused call must leave the caller's variable as it was.
  void* request = reinterpret_cast<void*>(1);
  EXPECT_EQ(backgroundtask_execute(&seen, nullptr, zub::to_method(&task_fn), nullptr, &request, 0),
            -1);
  EXPECT_EQ(request, reinterpret_cast<void*>(1));
  zub::backgroundtask_restart();
  EXPECT_EQ(backgroundtask_execute(&seen, nullptr, zub::to_method(&task_fn), nullptr, &request, 0),
            0);
  backgroundtask_join(request);
  EXPECT_EQ(seen.steps, std::vector<std::string>{"task"});
}

}  // namespace
