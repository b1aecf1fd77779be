// The worker pool: task sizes, which thread runs which worker, busy pools, the pool choice,
// thread policies, and many threads executing on one shared pool at once.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/sysparallel.h"
#include "tests/support/recording_console.h"
#include "tests/support/threads.h"

namespace {

using zub::test::RecordingConsole;

// Does no work, for tests that look only at the task's own bookkeeping.
void nothing(sysparallel_worker*) {}

// Records, per worker id, how often it ran and on which thread.
struct Record {
  // Workers of one task run at the same time and share these vectors. Tests read them without the
  // lock only after execute has returned.
  std::mutex m;
  // Full size from the start, so a worker id can index directly and nothing is resized while
  // workers run.
  std::vector<int> runs = std::vector<int>(SYSPARALLEL_MAX_WORKERS, 0);
  // An entry means something only where the matching count in runs is not zero.
  std::vector<pthread_t> threads = std::vector<pthread_t>(SYSPARALLEL_MAX_WORKERS);
};

void sysparallel_record(sysparallel_worker* w) {
  auto* r = static_cast<Record*>(w->data);
  std::lock_guard<std::mutex> lock(r->m);
  r->runs[size_t(w->id)]++;
  r->threads[size_t(w->id)] = pthread_self();
}

// Frees the task on each way out of a test, including the early return of a failed ASSERT.
struct TaskDeleter {
  void operator()(sysparallel_task* t) const { sysparallel_task_free(t); }
};
using Task = std::unique_ptr<sysparallel_task, TaskDeleter>;

Task task(void* data, void (*fn)(sysparallel_worker*), long count) {
  return Task(sysparallel_task_new(data, zub::to_method(fn), count));
}

TEST(SysparallelTest, WorkerCountsFollowTheProcessorsAndTheLimit) {
  const long cpus = sysparallel_processorcount();
  ASSERT_GE(cpus, 1);
  struct Case {
    long asked;
    int32_t made;
  };
  // Zero and negative requests both mean one worker per processor, capped at 64: with 12
  // processors they give 12, with 100 they give 64. A positive request ignores the processor count
  // and is only capped, so 100 gives 64.
  for (Case c : {Case{0, int32_t(std::min<long>(cpus, 64))}, Case{-3, int32_t(std::min<long>(cpus, 64))},
                 Case{3, 3}, Case{100, 64}}) {
    Task t = task(nullptr, nothing, c.asked);
    ASSERT_TRUE(t) << c.asked;
    EXPECT_EQ(t->maxworkers, c.made) << c.asked;
    EXPECT_EQ(t->workercount, c.made) << c.asked;
    // Ids equal the index in workers; Record and the run counters below index by id and depend on
    // this.
    for (int32_t i = 0; i < c.made; ++i) EXPECT_EQ(t->workers[i]->id, i);
  }
  EXPECT_EQ(sysparallel_task_new(nullptr, nullptr, 4), nullptr);

  Task t = task(nullptr, nothing, 8);
  // Here a negative count is taken by its magnitude, unlike at creation, where -3 asks for the
  // processor count.
  sysparallel_task_workercount(t.get(), -2);
  EXPECT_EQ(t->workercount, 2);
  // The count can't grow past the 8 workers made with the task.
  sysparallel_task_workercount(t.get(), 50);
  EXPECT_EQ(t->workercount, 8);
  // Zero goes back to the processor count, still capped by the task's own workers: 4 processors
  // give 4, 16 give 8.
  sysparallel_task_workercount(t.get(), 0);
  EXPECT_EQ(t->workercount, int32_t(std::min<long>(cpus, 8)));
}

TEST(SysparallelTest, DataAndFunctionReachEveryWorker) {
  int a = 0, b = 0;
  Task t = task(&a, nothing, 4);
  sysparallel_task_data(t.get(), &b);
  // Both setters must reach workers that already exist, since each worker keeps its own copy of
  // data and function.
  sysparallel_task_workerproc(t.get(), zub::to_method(&sysparallel_record));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t->workers[i]->data, &b);
    EXPECT_EQ(t->workers[i]->workerproc, zub::to_method(&sysparallel_record));
  }
  EXPECT_EQ(sysparallel_worker_new(nullptr, nullptr, t.get()), nullptr);
  EXPECT_EQ(sysparallel_worker_new(nullptr, zub::to_method(&nothing), nullptr), nullptr);
}

TEST(SysparallelTest, LowTaskRunsItsLastWorkerOnTheCaller) {
  Record r;
  Task t = task(&r, sysparallel_record, 3);
  ASSERT_EQ(zub::sysparallel_task_pool(t.get()), zub::sysparallel_shared_pool(0));
  ASSERT_EQ(sysparallel_task_execute(t.get()), 0);
  EXPECT_EQ(r.runs[0], 1);
  EXPECT_EQ(r.runs[1], 1);
  EXPECT_EQ(r.runs[2], 1);
  // With 3 workers, ids 0 and 1 go to pool threads and the last, id 2, runs on the thread that
  // called execute.
  EXPECT_TRUE(pthread_equal(r.threads[2], pthread_self()));
  EXPECT_FALSE(pthread_equal(r.threads[0], pthread_self()));
  EXPECT_FALSE(pthread_equal(r.threads[1], pthread_self()));
  EXPECT_FALSE(pthread_equal(r.threads[0], r.threads[1]));
  EXPECT_FALSE(zub::sysparallel_pool_busy(zub::sysparallel_shared_pool(0)));
}

TEST(SysparallelTest, PrivatePoolsAreMadeOnFirstUseWithCountLessOneThreads) {
  Record r;
  Task t = task(&r, sysparallel_record, 4);
  t->priority = SYSPARALLEL_PRIORITY_MEDIUM;  // medium tasks own their pools by default
  EXPECT_EQ(t->ownpool, nullptr);
  ASSERT_EQ(sysparallel_task_execute(t.get()), 0);
  ASSERT_NE(t->ownpool, nullptr);
  // The caller runs one of the 4 workers itself, so the pool needs only 3 threads.
  EXPECT_EQ(zub::sysparallel_pool_threads(t->ownpool), 3);
  ASSERT_EQ(sysparallel_task_execute(t.get()), 0);
  EXPECT_EQ(zub::sysparallel_pool_threads(t->ownpool), 3);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.runs[size_t(i)], 2) << i;

  // Without task-owned pools a medium task runs on the caller alone.
  zub::SysparallelChoice saved = zub::sysparallel_choice();
  // The call gives access to the live setting, so this write also affects other tasks until the
  // saved copy is assigned back.
  zub::sysparallel_choice().task_owns_threadpool = false;
  Record r2;
  Task t2 = task(&r2, sysparallel_record, 4);
  t2->priority = SYSPARALLEL_PRIORITY_MEDIUM;
  ASSERT_EQ(sysparallel_task_execute(t2.get()), 0);
  zub::sysparallel_choice() = saved;
  EXPECT_EQ(r2.runs[0], 1);  // the count is 1 for that run: worker 0 is the last one
  EXPECT_EQ(r2.runs[1] + r2.runs[2] + r2.runs[3], 0);
  EXPECT_EQ(t2->workercount, 4);  // kept for the next execute
}

TEST(SysparallelTest, NoPoolFlagRunsOnlyTheCallersWorker) {
  Record r;
  Task t = task(&r, sysparallel_record, 3);
  t->flags = SYSPARALLEL_TASK_FLAG_NOPOOL;
  ASSERT_EQ(sysparallel_task_execute(t.get()), 0);
  // The count stays 3 here, so the caller's worker is id 2 and the other two are skipped, yet
  // execute still returns 0.
  EXPECT_EQ(r.runs[2], 1);
  EXPECT_EQ(r.runs[0] + r.runs[1], 0);
}

// A worker that holds the pool until the test lets it go.
struct SysparallelGate {
  std::atomic<int> entered{0};
  std::atomic<bool> open{false};
};
void sysparallel_wait_at_gate(sysparallel_worker* w) {
  auto* g = static_cast<SysparallelGate*>(w->data);
  // Counted before the wait, so the test can tell that a worker is inside while the gate is still
  // shut.
  g->entered.fetch_add(1);
  while (!g->open.load()) std::this_thread::yield();
}

TEST(SysparallelTest, BusyPoolRefusesAndRunsNothing) {
  SysparallelGate gate;
  Task holder = task(&gate, sysparallel_wait_at_gate, 2);
  // Execute doesn't return until the gate opens, so it needs a thread of its own. That thread runs
  // one of the two workers and a pool thread the other, hence the wait for two entries.
  std::thread running([&] { EXPECT_EQ(sysparallel_task_execute(holder.get()), 0); });
  while (gate.entered.load() < 2) std::this_thread::yield();
  EXPECT_TRUE(zub::sysparallel_pool_busy(zub::sysparallel_shared_pool(0)));

  Record r;
  Task other = task(&r, sysparallel_record, 3);
  // The gate is still shut, so an execute that waited for the pool instead of refusing would hang
  // here.
  EXPECT_EQ(sysparallel_task_execute(other.get()), -1);
  // Must come before the join, which would otherwise wait forever.
  gate.open = true;
  running.join();
  // Checked after the holder has finished, to show that the refused task was not queued to run
  // later.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r.runs[size_t(i)], 0);
  EXPECT_EQ(sysparallel_task_execute(other.get()), 0);
}

// Indexed by test thread, then by worker id; the 8 rows must cover kThreads below.
std::atomic<int> g_sysparallel_runs[8][SYSPARALLEL_MAX_WORKERS];
void count_run(sysparallel_worker* w) {
  // The data pointer carries the row number itself and is never dereferenced.
  g_sysparallel_runs[reinterpret_cast<intptr_t>(w->data)][w->id].fetch_add(1);
}

TEST(SysparallelTest, ManyThreadsOnOneSharedPoolRunEachAcceptedWorkerOnce) {
  constexpr int kThreads = 8, kRounds = 200, kWorkers = 4;
  std::atomic<int> accepted[kThreads] = {};
  for (auto& row : g_sysparallel_runs)
    for (auto& c : row) c = 0;
  zub::test::run_together(kThreads, [&](int t) {
    // Each thread has its own task, so the shared pool is the only thing they compete for.
    Task x = task(reinterpret_cast<void*>(intptr_t(t)), count_run, kWorkers);
    for (int i = 0; i < kRounds; ++i)
      if (sysparallel_task_execute(x.get()) == 0) accepted[t].fetch_add(1);
  });
  int total = 0;
  for (int t = 0; t < kThreads; ++t) {
    total += accepted[t].load();
    // If a thread had 130 of its 200 executes accepted, each of its 4 workers must show exactly
    // 130: fewer means a lost run, more means a refused or repeated one.
    for (int w = 0; w < kWorkers; ++w)
      EXPECT_EQ(g_sysparallel_runs[t][w].load(), accepted[t].load()) << "thread " << t << " worker " << w;
  }
  // Without this, a pool that refused everything would pass, as all counts would match at zero.
  EXPECT_GT(total, 0);
  EXPECT_FALSE(zub::sysparallel_pool_busy(zub::sysparallel_shared_pool(0)));
}

std::atomic<int> g_policy_seen{-1};
void read_own_policy(sysparallel_worker* w) {
  // Of two workers, id 0 is the one on a pool thread; id 1 runs on the caller and would only
  // report the caller's own policy.
  if (w->id != 0) return;
  int policy = -1;
  sched_param p{};
  pthread_getschedparam(pthread_self(), &policy, &p);
  g_policy_seen = policy;
}

TEST(SysparallelTest, HighPoolThreadsTakeTheCallersPolicyOrReportTheRefusal) {
  RecordingConsole console;
  zub::sysparallel_forget_policy();
  Task t = task(nullptr, read_own_policy, 2);
  t->priority = SYSPARALLEL_PRIORITY_HIGH;
  ASSERT_EQ(sysparallel_task_execute(t.get()), 0);
  int caller = -1;
  sched_param p{};
  pthread_getschedparam(pthread_self(), &caller, &p);
  EXPECT_EQ(g_policy_seen.load(), caller);
  EXPECT_TRUE(console.rows().empty());

  // Refused: the error, and the workers still run at normal priority.
  zub::sysparallel_refuse_policy(true);
  // Cleared so that the value left by the first run can't pass for a result of the second.
  g_policy_seen = -1;
  Task refused = task(nullptr, read_own_policy, 2);
  refused->priority = SYSPARALLEL_PRIORITY_HIGH;
  EXPECT_EQ(sysparallel_task_execute(refused.get()), 0);
  zub::sysparallel_refuse_policy(false);
  EXPECT_EQ(g_policy_seen.load(), SCHED_OTHER);
  EXPECT_TRUE(console.has(1, "set_threadpolicy() time constraint failed. 1"));
}

TEST(SysparallelTest, BenchmarkTimesAndTheirPrintout) {
  RecordingConsole console;
  Task t = task(nullptr, nothing, 2);
  object_attr_setlong(t.get(), gensym("benchmark"), 1);
  object_attr_setlong(t.get(), gensym("iteration"), 7);
  EXPECT_EQ(t->benchmark, 1);
  EXPECT_EQ(t->iteration, 7);
  ASSERT_EQ(sysparallel_task_execute(t.get()), 0);
  EXPECT_GT(t->begintime, 0);
  // Equal times are allowed, as an empty worker may finish within one clock step.
  EXPECT_GE(t->endtime, t->begintime);
  EXPECT_GE(t->workers[0]->endtime, t->workers[0]->begintime);
  // The attribute is read as a float, so the field is narrowed the same way before comparing.
  EXPECT_FLOAT_EQ(object_attr_getfloat(t.get(), gensym("begintime")), float(t->begintime));
  sysparallel_task_benchprint(t.get());
  std::vector<std::string> texts = console.texts();
  // An ASSERT, because the rows below are read by index.
  ASSERT_EQ(texts.size(), 7u);
  EXPECT_EQ(texts[0], "SYSPARALLEL BENCH");
  EXPECT_EQ(texts[2], "WORKER COUNT: 2");
  // Searching backwards from position 0 makes this a prefix test; the measured time that follows
  // varies.
  EXPECT_EQ(texts[4].rfind("WORKER[0] TIME:  ", 0), 0u);
  EXPECT_EQ(texts[6].rfind("AVERAGE WORKER TIME: ", 0), 0u);
}

TEST(SysparallelTest, CancelSetsTheFlagForTheWorkers) {
  Task t = task(nullptr, nothing, 2);
  EXPECT_EQ(t->cancel.load(), 0);
  EXPECT_EQ(sysparallel_task_cancel(t.get()), 0);
  EXPECT_EQ(t->cancel.load(), 1);
}

}  // namespace
