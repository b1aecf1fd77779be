// The thread layer on one thread: conversions, mutex kinds, keys, read-write locks, marks,
// stacks and critical regions. Suites with real threads are in systhread_threads_test.cpp.
#include "kernel/system/systhread.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "kernel/system/critical.h"
#include "kernel/services.h"
#include "tests/support/recording_console.h"

namespace {

TEST(Systhread, SleepTakesSmallValuesAsMicroseconds) {
  // Positive values are milliseconds and negative ones are microseconds with the sign dropped, so
  // 5 gives 5000 and -250 gives 250. The two limits need 64-bit arithmetic: INT32_MAX * 1000 and
  // the negation of INT32_MIN both overflow an int32_t.
  const struct {
    int32_t ms;
    int64_t us;
  } cases[] = {{5, 5000},     {1, 1000},    {0, 0},
               {-250, 250},   {-1, 1},      {INT32_MAX, int64_t(INT32_MAX) * 1000},
               {INT32_MIN, 2147483648LL}};
  for (const auto& c : cases) EXPECT_EQ(zub::systhread_sleep_micros(c.ms), c.us) << c.ms;
}

TEST(Systhread, PriorityMapsLinearlyOntoThePolicyRange) {
  // Priorities from -30 to 30 are spread over low..high, and values outside are clamped first, so
  // -99 acts as -30. For 1..99, priority 0 gives 1 + 30 * 98 / 60 = 50. For -20..19 the exact
  // middle is -0.5, which must come out as 0.
  const struct {
    int low, high;
    int32_t priority;
    int platform;
  } cases[] = {
      {1, 99, -30, 1}, {1, 99, 0, 50},  {1, 99, 30, 99},  {1, 99, -99, 1}, {1, 99, 99, 99},
      {0, 0, -30, 0},  {0, 0, 0, 0},    {0, 0, 30, 0},    {-20, 19, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.low << ".." << c.high << " at " << c.priority);
    EXPECT_EQ(zub::systhread_priority_to_platform(c.priority, c.low, c.high), c.platform);
  }
  // The way back inverts the same line: 50 in 1..99 gives (50 - 1) * 60 / 98 - 30 = 0.
  EXPECT_EQ(zub::systhread_priority_from_platform(1, 1, 99), -30);
  EXPECT_EQ(zub::systhread_priority_from_platform(50, 1, 99), 0);
  EXPECT_EQ(zub::systhread_priority_from_platform(99, 1, 99), 30);
  // A policy with one value (normal time-sharing): no division by zero, the middle.
  EXPECT_EQ(zub::systhread_priority_from_platform(0, 0, 0), 0);
  // The calling thread runs under that policy here: what is set reads back as the middle.
  systhread_setpriority(systhread_self(), 30);
  EXPECT_EQ(systhread_getpriority(systhread_self()), 0);
  // A null thread also reads as 0, so a caller cannot tell it from a thread at the middle
  // priority.
  EXPECT_EQ(systhread_getpriority(nullptr), 0);
}

TEST(Systhread, TimedWaitTimeoutParts) {
  // The seconds are split into a whole part and nanoseconds, so 1.5 becomes 1 and 500000000.
  // Negative times and NaN become a zero wait. 2147483647.5 is still split exactly, while
  // 2147483648.0 and everything above it, infinity included, is replaced by the fixed 31536000
  // seconds.
  const struct {
    double seconds;
    int64_t whole;
    long nanos;
  } cases[] = {
      {1.5, 1, 500000000},
      {0.25, 0, 250000000},
      {0.0, 0, 0},
      {-3.0, 0, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0, 0},
      {2147483647.5, 2147483647, 500000000},
      {2147483648.0, 31536000, 0},
      {1e300, 31536000, 0},
      {std::numeric_limits<double>::infinity(), 31536000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    zub::TimeoutParts p = zub::systhread_timeout_parts(c.seconds);
    EXPECT_EQ(p.seconds, c.whole);
    EXPECT_EQ(p.nanoseconds, c.nanos);
  }
}

TEST(Systhread, MutexKinds) {
  systhread_mutex plain = nullptr, checking = nullptr, recursive = nullptr;
  ASSERT_EQ(systhread_mutex_new(&plain, SYSTHREAD_MUTEX_NORMAL), 0);
  ASSERT_EQ(systhread_mutex_new(&checking, SYSTHREAD_MUTEX_ERRORCHECK), 0);
  ASSERT_EQ(systhread_mutex_new(&recursive, SYSTHREAD_MUTEX_RECURSIVE), 0);

  // The count is compared with its value at the start, not with zero. The failed trylock on the
  // plain mutex must add nothing, so one successful lock gives before + 1.
  int32_t before = zub::systhread_lockcount();
  EXPECT_EQ(systhread_mutex_lock(plain), 0);
  EXPECT_EQ(systhread_mutex_trylock(plain), EBUSY);
  EXPECT_EQ(zub::systhread_lockcount(), before + 1);
  EXPECT_EQ(systhread_mutex_unlock(plain), 0);
  EXPECT_EQ(zub::systhread_lockcount(), before);

  EXPECT_EQ(systhread_mutex_lock(checking), 0);
  // An error-checking mutex reports a second lock by its owner instead of blocking for ever. The
  // refused lock adds no hold, so the single unlock below is enough.
  EXPECT_EQ(systhread_mutex_lock(checking), EDEADLK);
  EXPECT_EQ(systhread_mutex_unlock(checking), 0);

  EXPECT_EQ(systhread_mutex_lock(recursive), 0);
  // A recursive mutex lets its owner in again, but each hold needs its own unlock; the lock count
  // is back at its start only after the second one.
  EXPECT_EQ(systhread_mutex_trylock(recursive), 0);
  EXPECT_EQ(systhread_mutex_unlock(recursive), 0);
  EXPECT_EQ(systhread_mutex_unlock(recursive), 0);
  EXPECT_EQ(zub::systhread_lockcount(), before);

  EXPECT_EQ(systhread_mutex_free(plain), 0);
  EXPECT_EQ(systhread_mutex_free(plain), -1) << "a freed mutex is refused, not touched";
  EXPECT_EQ(systhread_mutex_free(checking), 0);
  EXPECT_EQ(systhread_mutex_free(recursive), 0);
  EXPECT_EQ(systhread_mutex_new(nullptr, 0), -1);
  EXPECT_EQ(systhread_mutex_lock(nullptr), -1);
}

TEST(Systhread, NewlockMakesTheMutexOnceAndLocksIt) {
  systhread_mutex m = nullptr;
  ASSERT_EQ(systhread_mutex_newlock(&m, SYSTHREAD_MUTEX_NORMAL), 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(systhread_mutex_trylock(m), EBUSY) << "newlock leaves the mutex locked";
  EXPECT_EQ(systhread_mutex_unlock(m), 0);
  // Kept to show that a second newlock reuses the mutex: a null variable gets a new one, a
  // variable already set is only locked.
  systhread_mutex first = m;
  ASSERT_EQ(systhread_mutex_newlock(&m, SYSTHREAD_MUTEX_NORMAL), 0);
  EXPECT_EQ(m, first);
  systhread_mutex_unlock(m);
  systhread_mutex_free(m);
  EXPECT_EQ(systhread_mutex_newlock(nullptr, 0), -1);
}

// A destructor with no effect; all that matters is that the pointer passed is not null.
void ignore_value(void*) {}

TEST(Systhread, KeysRefuseDestructors) {
  // Must exist before the refused call, so that the message it posts is recorded.
  zub::test::RecordingConsole console;
  systhread_key key = 0;
  EXPECT_EQ(systhread_key_create(&key, ignore_value), -1);
  EXPECT_EQ(console.rows(), (std::vector<zub::test::ConsoleRow>{
                                {1, nullptr, "systhread_key_create: destructor must be NULL!"}}));
  EXPECT_EQ(systhread_key_create(nullptr, nullptr), -1);
  ASSERT_EQ(systhread_key_create(&key, nullptr), 0);
  int value = 0;
  // A new key reads as null until the thread stores a value under it.
  EXPECT_EQ(systhread_getspecific(key), nullptr);
  EXPECT_EQ(systhread_setspecific(key, &value), 0);
  EXPECT_EQ(systhread_getspecific(key), &value);
  EXPECT_EQ(systhread_key_delete(key), 0);
  // Still one row: neither the null key pointer nor the successful calls above posted anything.
  EXPECT_EQ(console.rows().size(), 1u);
}

TEST(Systhread, ThreadMarks) {
  EXPECT_TRUE(systhread_ismainthread()) << "the tests run on the thread that started up";
  systhread_timerstacksetup();  // does nothing on the main thread
  EXPECT_FALSE(systhread_istimerthread());
  EXPECT_EQ(isr(), 0);

  EXPECT_FALSE(systhread_isaudiothread());
  systhread_markasaudiothread_begin();
  // The second begin is what tests nesting: a plain on/off mark would already be cleared by the
  // first end.
  systhread_markasaudiothread_begin();
  EXPECT_TRUE(systhread_isaudiothread());
  systhread_markasaudiothread_end();
  EXPECT_TRUE(systhread_isaudiothread()) << "marks nest";
  systhread_markasaudiothread_end();
  EXPECT_FALSE(systhread_isaudiothread());
}

TEST(Systhread, StackBaseLiesInsideTheStack) {
  size_t size = systhread_getstacksize();
  EXPECT_GT(size, 65536u);
  // The address of a local stands in for the stack pointer. The base is the low end of the stack,
  // so this address must lie above it, by less than the stack's size.
  int here = 0;
  auto sp = reinterpret_cast<uintptr_t>(&here);
  uintptr_t base = systhread_getstackbase();
  EXPECT_LT(base, sp);
  EXPECT_LT(sp - base, size) << "the base must not lie below the stack the thread has";
}

#if defined(__x86_64__)
TEST(Systhread, EliminateDenormalsFlushesTinyNumbers) {
  // The SSE control register belongs to the thread, and later tests run on this one too, so its
  // value is put back at the end.
  unsigned saved = _mm_getcsr();
  // Volatile keeps the compiler from working out the products beforehand; they have to be computed
  // under the mode in force at that moment.
  volatile float tiny = 1e-39f;  // a denormal
  volatile float half = 0.5f;
  // Half of 1e-39 is itself a denormal, so a nonzero product shows that flushing was not already
  // on before the call.
  ASSERT_NE(tiny * half, 0.0f);
  systhread_eliminatedenormals();
  EXPECT_EQ(tiny * half, 0.0f);
  // 0x8000 flushes denormal results to zero and 0x0040 reads denormal operands as zero; both bits
  // must be set.
  EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
  _mm_setcsr(saved);
}
#endif

TEST(Systhread, JoinAndDetachRefuseNullThreads) {
  EXPECT_EQ(systhread_join(nullptr, nullptr), -1);
  EXPECT_EQ(systhread_detach(nullptr), -1);
  // The call reports success and the test carries on, so it does not end the calling thread.
  EXPECT_EQ(systhread_terminate(systhread_self()), 0);
  EXPECT_EQ(systhread_create(nullptr, nullptr, 0, 0, 0, nullptr), -1);
}

// ---- read-write locks ----

TEST(SysthreadRwlock, KindsAndSpinTime) {
  // A junk value that is not null, to show that refusing an unknown kind also clears the caller's
  // variable.
  systhread_rwlock l = reinterpret_cast<systhread_rwlock>(1);
  EXPECT_EQ(systhread_rwlock_new(&l, 2), -1);
  EXPECT_EQ(l, nullptr);
  EXPECT_EQ(systhread_rwlock_new(nullptr, 0), -1);

  double ms = -1;
  ASSERT_EQ(systhread_rwlock_new(&l, SYSTHREAD_RWLOCK_NORMAL), 0);
  // A spin time belongs to the spinning kind only; a normal lock refuses both setting and reading
  // it.
  EXPECT_EQ(systhread_rwlock_setspintime(l, 5), -1);
  EXPECT_EQ(systhread_rwlock_getspintime(l, &ms), -1);
  EXPECT_EQ(systhread_rwlock_rdlock(l), 0);
  // Readers share the lock, and each success needs its own rdunlock. With one left over, the
  // wrlock below would wait for this same thread.
  EXPECT_EQ(systhread_rwlock_tryrdlock(l), 0);
  // For the normal kind a failed try only has to be nonzero, while the spinning kind is held to
  // exactly -1 in the next test.
  EXPECT_NE(systhread_rwlock_trywrlock(l), 0);
  EXPECT_EQ(systhread_rwlock_rdunlock(l), 0);
  EXPECT_EQ(systhread_rwlock_rdunlock(l), 0);
  EXPECT_EQ(systhread_rwlock_wrlock(l), 0);
  EXPECT_NE(systhread_rwlock_tryrdlock(l), 0);
  EXPECT_EQ(systhread_rwlock_wrunlock(l), 0);
  EXPECT_EQ(systhread_rwlock_free(l), 0);

  ASSERT_EQ(systhread_rwlock_new(&l, SYSTHREAD_RWLOCK_SPINNING), 0);
  EXPECT_EQ(systhread_rwlock_getspintime(l, &ms), 0);
  // A new spinning lock starts with spin time 0, which means waiting without limit rather than
  // giving up at once.
  EXPECT_EQ(ms, 0.0);
  EXPECT_EQ(systhread_rwlock_setspintime(l, 12.5), 0);
  EXPECT_EQ(systhread_rwlock_getspintime(l, &ms), 0);
  EXPECT_EQ(ms, 12.5);
  EXPECT_EQ(systhread_rwlock_free(l), 0);
  EXPECT_EQ(systhread_rwlock_free(l), -1) << "a freed lock is refused, not touched";

  EXPECT_EQ(systhread_rwlock_rdlock(nullptr), -1);
  EXPECT_EQ(systhread_rwlock_wrunlock(nullptr), -1);
  EXPECT_EQ(systhread_rwlock_setspintime(nullptr, 1), -1);
}

TEST(SysthreadRwlock, SpinningTriesExcludeAndLeaveCountsAsTheyWere) {
  systhread_rwlock l = nullptr;
  ASSERT_EQ(systhread_rwlock_new(&l, SYSTHREAD_RWLOCK_SPINNING), 0);
  int32_t r = -1, w = -1;
  ASSERT_EQ(systhread_rwlock_rdlock(l), 0);
  ASSERT_EQ(systhread_rwlock_tryrdlock(l), 0);
  // The refused writer must take back whatever it changed: the counts below still show two readers
  // and no writer.
  EXPECT_EQ(systhread_rwlock_trywrlock(l), -1);
  ASSERT_TRUE(zub::systhread_rwlock_counts(l, &r, &w));
  EXPECT_EQ(r, 2);
  EXPECT_EQ(w, 0);
  systhread_rwlock_rdunlock(l);
  systhread_rwlock_rdunlock(l);

  ASSERT_EQ(systhread_rwlock_trywrlock(l), 0);
  EXPECT_EQ(systhread_rwlock_tryrdlock(l), -1);
  EXPECT_EQ(systhread_rwlock_trywrlock(l), -1);
  zub::systhread_rwlock_counts(l, &r, &w);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(systhread_rwlock_wrunlock(l), 0);
  // This lock is also free of any time limit, so a writers' mutex left behind by the failed tries
  // above would show up here as a hang or an error.
  EXPECT_EQ(systhread_rwlock_wrlock(l), 0) << "the writers' mutex was released";
  EXPECT_EQ(systhread_rwlock_wrunlock(l), 0);
  EXPECT_EQ(systhread_rwlock_free(l), 0);
}

// A clock that moves 1 ms every time it is read: a spin wait gives up after a known number of
// looks at it, without any real waiting.
double g_step_now = 0;
// The time is returned after the step, so a wait whose first look gives 1.0 sees 11.0 ten looks
// later. The counter is a plain double, so only one thread may wait on this clock.
double stepping_now() { return g_step_now += 1.0; }

TEST(SysthreadRwlock, SpinningWaitsGiveUpAfterTheSpinTime) {
  auto saved = zub::time_services().now_ms;
  // The hook is shared by the whole process, which is why the old function is put back at the end.
  zub::time_services().now_ms = stepping_now;
  systhread_rwlock l = nullptr;
  ASSERT_EQ(systhread_rwlock_new(&l, SYSTHREAD_RWLOCK_SPINNING), 0);
  // Must be set before the waits below. The same thread holds the lock it waits for, so with the
  // default of 0 they would never return.
  systhread_rwlock_setspintime(l, 10);
  int32_t r = -1, w = -1;

  // Held by a writer: a reader gives up and leaves the reader count as it was.
  ASSERT_EQ(systhread_rwlock_wrlock(l), 0);
  double start = g_step_now;
  EXPECT_EQ(systhread_rwlock_rdlock(l), -1);
  // Each look at the clock adds 1.0, so more than 10.0 means at least eleven looks: the reader
  // really waited its time out and did not give up at the first refusal.
  EXPECT_GT(g_step_now - start, 10.0);
  zub::systhread_rwlock_counts(l, &r, &w);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(w, 1);
  systhread_rwlock_wrunlock(l);

  // Held by a reader: a writer gives up, takes its count back and frees the writers' mutex.
  ASSERT_EQ(systhread_rwlock_rdlock(l), 0);
  start = g_step_now;
  EXPECT_EQ(systhread_rwlock_wrlock(l), -1);
  EXPECT_GT(g_step_now - start, 10.0);
  zub::systhread_rwlock_counts(l, &r, &w);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(w, 0);
  systhread_rwlock_rdunlock(l);
  // A try never waits, so it fails at once if the writer that gave up still held the writers'
  // mutex or had left its count raised.
  EXPECT_EQ(systhread_rwlock_trywrlock(l), 0);
  systhread_rwlock_wrunlock(l);

  systhread_rwlock_free(l);
  zub::time_services().now_ms = saved;
}

// ---- critical regions ----

TEST(Critical, ZeroAndMinusOneNameTheGlobalRegionAndRegionsNest) {
  critical_region global = critical_getglobal();
  ASSERT_NE(global, nullptr);
  auto minus_one = reinterpret_cast<critical_region>(intptr_t(-1));
  // The two enters and the tryenter all stack on one region under its two names. The thread then
  // holds it three times, and the three exits below must match that number, whichever name they
  // use.
  critical_enter(nullptr);
  critical_enter(minus_one);
  EXPECT_EQ(critical_tryenter(nullptr), 0);
  // The region handle is used directly as a mutex. The owning thread may lock it once more, and
  // this fourth hold is released on the next line.
  EXPECT_EQ(systhread_mutex_trylock(global), 0) << "0 and -1 lock the global region itself";
  systhread_mutex_unlock(global);
  critical_exit(nullptr);
  critical_exit(minus_one);
  critical_exit(nullptr);

  critical_region r = nullptr;
  critical_new(&r);
  ASSERT_NE(r, nullptr);
  critical_enter(r);
  critical_enter(r);
  // The third hold by the same thread, hence three exits before the region may be freed.
  EXPECT_EQ(critical_tryenter(r), 0);
  critical_exit(r);
  critical_exit(r);
  critical_exit(r);
  critical_free(r);
  critical_new(nullptr);
  critical_free(nullptr);
  critical_free(minus_one);  // the global region is never freed through its names
  EXPECT_EQ(critical_getglobal(), global);
}

TEST(Critical, TheSchedulerRegionBecomesTheGlobalRegion) {
  // Saved so that it can be restored before the last free: a region cannot be freed while it is
  // the global one.
  critical_region before = critical_getglobal();
  critical_region timer = nullptr;
  critical_new(&timer);
  critical_setglobal(timer);
  EXPECT_EQ(critical_getglobal(), timer);
  critical_enter(nullptr);
  EXPECT_EQ(systhread_mutex_trylock(timer), 0) << "region 0 is now the recorded region";
  systhread_mutex_unlock(timer);
  critical_exit(nullptr);
  critical_free(timer);  // refused while it is the global region
  // Entering still works, which shows that the refused free left the region intact.
  EXPECT_EQ(critical_tryenter(timer), 0);
  critical_exit(timer);
  // Order matters: only after the old region is global again does the free below take effect.
  critical_setglobal(before);
  critical_free(timer);
}

}  // namespace
