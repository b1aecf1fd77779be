// The thread layer with real threads: start and join, lazy mutexes, critical regions across
// threads, and the spinning read-write lock. Times are only ever checked as lower bounds.
#include <errno.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "kernel/system/critical.h"
#include "kernel/system/systhread.h"
#include "kernel/services.h"
#include "tests/support/threads.h"

namespace {

using zub::test::run_together;

using Clock = std::chrono::steady_clock;

// The steady clock never runs backwards, so a change of the system time cannot shorten a measured
// wait.
double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Filled in by the new thread and read by the test after the join. The -1 is neither answer of the
// main-thread check, so it shows when the thread wrote nothing.
struct StartSeen {
  int32_t main = -1;
  unsigned csr = 0;
};

void* report_thread(void* arg) {
  auto* seen = static_cast<StartSeen*>(arg);
  seen->main = systhread_ismainthread();
#if defined(__x86_64__)
  // Read inside the thread, because each thread has its own control register.
  seen->csr = _mm_getcsr();
#endif
  return reinterpret_cast<void*>(intptr_t(42));
}

void* exit_early(void*) {
  // Ends the thread here, so join must hand back 7 and not the null of the return below.
  systhread_exit(7);
  return nullptr;
}

TEST(SysthreadThreads, CreateRunsTheEntryAndJoinHandsBackItsResult) {
  // Lives on the test's stack, so the thread has to be joined before this is read or goes out of
  // scope.
  StartSeen seen;
  systhread t = nullptr;
  ASSERT_EQ(systhread_create(report_thread, &seen, 0, 0, 0, &t), 0);
  ASSERT_NE(t, nullptr);
  void* result = nullptr;
  ASSERT_EQ(systhread_join(t, &result), 0);
  EXPECT_EQ(result, reinterpret_cast<void*>(intptr_t(42)));
  EXPECT_EQ(seen.main, 0);
#if defined(__x86_64__)
  EXPECT_EQ(seen.csr & 0x8040u, 0x8040u) << "new threads flush denormals";
#endif

  ASSERT_EQ(systhread_create(exit_early, nullptr, 0, 0, 0, &t), 0);
  ASSERT_EQ(systhread_join(t, &result), 0);
  EXPECT_EQ(result, reinterpret_cast<void*>(intptr_t(7)));
}

// Atomic because the hook is called for a thread that is ending, while the test reads the count
// from its own.
std::atomic<int> g_destroyed{0};
void count_destroy() { g_destroyed.fetch_add(1); }

void* timer_like(void* arg) {
  // Marks the calling thread as a scheduler thread. On the main thread the same call does nothing,
  // so this needs a thread of its own.
  systhread_timerstacksetup();
  *static_cast<int32_t*>(arg) = systhread_istimerthread();
  return nullptr;
}

TEST(SysthreadThreads, SchedulerThreadsReleaseTheirOutletRecordWhenTheyEnd) {
  auto saved = zub::runtime_services().outlet_thread_destroy;
  // Installed before the thread starts, since the release happens as the thread ends; the count is
  // therefore read only after the join.
  zub::runtime_services().outlet_thread_destroy = count_destroy;
  g_destroyed = 0;
  int32_t marked = 0;
  systhread t = nullptr;
  ASSERT_EQ(systhread_create(timer_like, &marked, 0, 0, 0, &t), 0);
  systhread_join(t, nullptr);
  EXPECT_EQ(marked, 1);
  EXPECT_EQ(g_destroyed.load(), 1);
  StartSeen seen;
  // This thread never calls the timer setup, so its end must leave the count at 1.
  ASSERT_EQ(systhread_create(report_thread, &seen, 0, 0, 0, &t), 0);
  systhread_join(t, nullptr);
  EXPECT_EQ(g_destroyed.load(), 1) << "only marked threads have a record to release";
  zub::runtime_services().outlet_thread_destroy = saved;
}

TEST(SysthreadThreads, SleepLastsAtLeastItsTime) {
  auto t = Clock::now();
  systhread_sleep(5);
  EXPECT_GE(ms_since(t), 5.0);
  t = Clock::now();
  // A negative value is in microseconds: -250 must last at least 0.25 ms.
  systhread_sleep(-250);
  EXPECT_GE(ms_since(t), 0.25);
}

// Threads that race to lock the same lazily made mutex all get the one mutex.
TEST(SysthreadThreads, RacingNewlocksMakeOneMutex) {
  constexpr int threads = 4;
  for (int round = 0; round < 50; ++round) {
    // Null again in each round, so that the threads race to create the mutex every time and not
    // just to lock it.
    systhread_mutex var = nullptr;
    std::vector<systhread_mutex> got(threads, nullptr);
    run_together(threads, [&](int i) {
      ASSERT_EQ(systhread_mutex_newlock(&var, SYSTHREAD_MUTEX_NORMAL), 0);
      // Other threads may be using the variable inside newlock at the same moment, so it is read
      // atomically.
      got[i] = std::atomic_ref<systhread_mutex>(var).load();
      systhread_mutex_unlock(got[i]);
    });
    for (int i = 1; i < threads; ++i) ASSERT_EQ(got[i], got[0]) << "round " << round;
    // Freed only after all threads have finished with it.
    systhread_mutex_free(var);
  }
}

TEST(SysthreadThreads, CriticalRegionsExcludeOtherThreads) {
  critical_region r = nullptr;
  critical_new(&r);
  // The same checks run for the global region, named by null, and for a region of its own.
  for (critical_region region : {critical_region(nullptr), r}) {
    critical_enter(region);
    int16_t other = -1;
    // The global region is tried under its other name.
    critical_region name = region ? region : reinterpret_cast<critical_region>(intptr_t(-1));
    // Regions let their owner in again, so exclusion only shows from another thread. If the try
    // succeeds, that thread must also be the one to exit.
    std::thread([&] {
      other = critical_tryenter(name);
      if (other == 0) critical_exit(name);
    }).join();
    EXPECT_NE(other, 0) << "held by the main thread";
    critical_exit(region);
    std::thread([&] {
      other = critical_tryenter(region);
      if (other == 0) critical_exit(region);
    }).join();
    EXPECT_EQ(other, 0);
  }
  critical_free(r);
}

TEST(SysthreadThreads, CondTimedWaitTimesOutAndWakes) {
  systhread_mutex m = nullptr;
  systhread_cond c = nullptr;
  ASSERT_EQ(systhread_mutex_new(&m, 0), 0);
  ASSERT_EQ(systhread_cond_new(&c), 0);
  // A timed wait has to be entered with the mutex held; it gives the mutex up while waiting and
  // holds it again on return.
  systhread_mutex_lock(m);
  auto t = Clock::now();
  EXPECT_EQ(systhread_cond_timedwait(c, m, 0.02), ETIMEDOUT);
  EXPECT_GE(ms_since(t), 20.0);
  // A negative time counts as zero, so the wait ends at once with a timeout.
  EXPECT_EQ(systhread_cond_timedwait(c, m, -1.0), ETIMEDOUT);

  bool flag = false;
  // The main thread holds the mutex until it waits, so the waker cannot set the flag and signal
  // between the flag check and the wait. No wake-up is lost.
  std::thread waker([&] {
    systhread_mutex_lock(m);
    flag = true;
    systhread_cond_signal(c);
    systhread_mutex_unlock(m);
  });
  // The loop checks the flag again after each return, as a condition may wake without a signal. A
  // timeout makes r nonzero and ends the loop instead of hanging the test.
  int32_t r = 0;
  while (!flag && r == 0) r = systhread_cond_timedwait(c, m, 30.0);
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(flag);
  systhread_mutex_unlock(m);
  // The waker uses both the mutex and the condition, so it is joined before either is freed.
  waker.join();
  EXPECT_EQ(systhread_cond_free(c), 0);
  EXPECT_EQ(systhread_cond_free(c), -1);
  systhread_mutex_free(m);
}

TEST(SysthreadThreads, SpinningReaderGivesUpAfterAtLeastTheSpinTime) {
  systhread_rwlock l = nullptr;
  ASSERT_EQ(systhread_rwlock_new(&l, SYSTHREAD_RWLOCK_SPINNING), 0);
  systhread_rwlock_setspintime(l, 10);
  ASSERT_EQ(systhread_rwlock_wrlock(l), 0);
  int32_t result = 0;
  double waited = 0;
  std::thread([&] {
    // Timed inside the thread, so that the cost of starting it does not count as waiting.
    auto t = Clock::now();
    result = systhread_rwlock_rdlock(l);
    waited = ms_since(t);
  }).join();
  EXPECT_EQ(result, -1);
  EXPECT_GE(waited, 10.0);
  int32_t readers = -1;
  zub::systhread_rwlock_counts(l, &readers, nullptr);
  EXPECT_EQ(readers, 0);
  systhread_rwlock_wrunlock(l);
  systhread_rwlock_free(l);
}

// A reader that waits for a writer does not keep its count meanwhile, so a writer waiting for
// the readers to leave never waits for it.
TEST(SysthreadThreads, WaitingReaderStandsAsideForWriters) {
  systhread_rwlock l = nullptr;
  ASSERT_EQ(systhread_rwlock_new(&l, SYSTHREAD_RWLOCK_SPINNING), 0);  // waits for ever
  ASSERT_EQ(systhread_rwlock_wrlock(l), 0);
  std::atomic<bool> got{false};
  // With no spin time set this reader never gives up, so the writer must unlock before the join
  // below.
  std::thread reader([&] {
    if (systhread_rwlock_rdlock(l) == 0) {
      got = true;
      systhread_rwlock_rdunlock(l);
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it start waiting
  int32_t readers = -1;
  zub::systhread_rwlock_counts(l, &readers, nullptr);
  // Holds whether the reader is already waiting or has not started yet, so a slow start cannot
  // make the test fail.
  EXPECT_EQ(readers, 0);
  EXPECT_FALSE(got.load());
  systhread_rwlock_wrunlock(l);
  reader.join();
  EXPECT_TRUE(got.load());
  systhread_rwlock_free(l);
}

// Readers and writers hammer one spinning lock with a generous spin time: none may give up
// (readers and writers locking each other out would), and writers stay exclusive.
TEST(SysthreadThreads, SpinningLockUnderLoadKeepsReadersAndWritersApart) {
  systhread_rwlock l = nullptr;
  ASSERT_EQ(systhread_rwlock_new(&l, SYSTHREAD_RWLOCK_SPINNING), 0);
  // Long against the short work done under the lock, so that a reader or writer giving up points
  // to a lockout and not to a busy machine.
  systhread_rwlock_setspintime(l, 2000);
  constexpr int rounds = 20000;
  long shared = 0;  // written by writers only under the lock
  std::atomic<int> failures{0}, torn{0};
  std::vector<std::thread> pool;
  for (int w = 0; w < 2; ++w)
    pool.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) {
        if (systhread_rwlock_wrlock(l) != 0) {
          failures.fetch_add(1);
          // A failed lock is not held, so the unlock at the end of the loop must be skipped.
          continue;
        }
        // Read and write are separate steps: two writers inside together could both read 5 and
        // both store 6, losing one addition.
        long v = shared;
        shared = v + 1;
        if (shared != v + 1) torn.fetch_add(1);
        systhread_rwlock_wrunlock(l);
      }
    });
  for (int r = 0; r < 3; ++r)
    pool.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) {
        if (systhread_rwlock_rdlock(l) != 0) {
          failures.fetch_add(1);
          continue;
        }
        long a = shared;
        // No writer may be inside while a reader is, so both reads must agree.
        long b = shared;
        if (a != b) torn.fetch_add(1);
        systhread_rwlock_rdunlock(l);
      }
    });
  for (auto& th : pool) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  // Two writers adding 20000 each give 40000; a lost addition leaves less. Read without the lock,
  // which is fine once all threads are joined.
  EXPECT_EQ(shared, 2 * rounds);
  systhread_rwlock_free(l);
}

}  // namespace
