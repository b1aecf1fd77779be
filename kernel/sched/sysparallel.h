// The worker pool: one task split into N workers that run at the same time, the last one on the
// calling thread and the others on pool threads; execute returns when all are done.
//
// Pools: three shared ones (low, medium and high priority) made by `sysparallel_init`, and
// private ones owned by tasks and made on their first execute. A pool has 64 slots, each with a
// thread made on first use that sleeps between tasks. One execution at a time per pool: the
// pool is claimed under its mutex before any slot is handed out, so a second execute on a busy
// pool is refused whole (-1) and every accepted execute runs each of its workers exactly once.
//
// Priorities (the task's "priority" attribute): 0 low, 4 medium, 8 high; a value with bit 32 or
// bit 128 set asks for the task's own pool. High-priority pool threads take the scheduling
// policy and priority of the thread that first executed a high-priority task; where the system
// refuses it they report "set_threadpolicy() time constraint failed. %d" and run at normal
// priority. Medium ones run at priority 15.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct sysparallel_task;
struct sysparallel_pool;

// The most workers a task has.
constexpr int32_t SYSPARALLEL_MAX_WORKERS = 64;

// Task priorities and flags.
enum : int32_t {
  SYSPARALLEL_PRIORITY_LOW = 0,
  SYSPARALLEL_PRIORITY_MEDIUM = 4,
  SYSPARALLEL_PRIORITY_HIGH = 8,
  SYSPARALLEL_PRIORITY_TASK_LOCAL = 32,
  SYSPARALLEL_PRIORITY_TASK_LOCAL_ALT = 128,
  SYSPARALLEL_TASK_FLAG_NOPOOL = 1,  // execute starts no pool threads
};

// A worker: called as workerproc(worker).
struct sysparallel_worker {
  object ob;
  void* obex;
  void* data;
  method workerproc;
  sysparallel_task* task;
  int32_t id;  // attribute "id": the worker's index in its task
  double begintime;
  double endtime;
};

struct sysparallel_task {
  object ob;
  void* obex;
  void* data;  // handed to every worker
  method workerproc;
  int32_t workercount;  // workers used by the next execute
  sysparallel_worker** workers;  // SYSPARALLEL_MAX_WORKERS references, index 0 upwards
  char priority;   // attribute "priority"
  char benchmark;  // attribute "benchmark": take begin and end times
  int32_t iteration;  // attribute "iteration": the worker function's own use
  double begintime;   // attribute "begintime", ms
  double endtime;     // attribute "endtime", ms
  std::atomic<int32_t> cancel;  // set to 1 by "cancel", read by the workers
  sysparallel_pool* ownpool;    // the private pool, made on first use
  int32_t maxworkers;           // worker objects made with the task
  int32_t flags;                // SYSPARALLEL_TASK_FLAG_NOPOOL
};

ZUB_API sysparallel_task* sysparallel_task_new(void* data, method workerproc, long workercount);
ZUB_API void sysparallel_task_free(sysparallel_task* x);
ZUB_API long sysparallel_task_execute(sysparallel_task* x);
ZUB_API long sysparallel_task_cancel(sysparallel_task* x);
ZUB_API void sysparallel_task_workerproc(sysparallel_task* x, method workerproc);
ZUB_API void sysparallel_task_data(sysparallel_task* x, void* data);
ZUB_API void sysparallel_task_workercount(sysparallel_task* x, long n);
ZUB_API void sysparallel_task_benchprint(sysparallel_task* x);
ZUB_API sysparallel_worker* sysparallel_worker_new(void* data, method workerproc,
                                                   sysparallel_task* task);
ZUB_API void sysparallel_worker_free(sysparallel_worker* x);
ZUB_API long sysparallel_worker_execute(sysparallel_worker* x);
ZUB_API long sysparallel_processorcount(void);

// Start-up (the object system's dependency-graph step): makes the two classes, the three shared
// pools and the pool choice flags. Once; later calls do nothing.
void sysparallel_init();

namespace zub {

// The pool a task's next execute uses: the shared pool of its priority, its own pool, or null
// when it runs on the calling thread only (as the pool choice flags decide).
sysparallel_pool* sysparallel_task_pool(sysparallel_task* x);
// The shared pools (null before sysparallel_init).
sysparallel_pool* sysparallel_shared_pool(int32_t priority);
// Whether the pool is claimed by a running execute.
bool sysparallel_pool_busy(sysparallel_pool* pool);
// Pool threads made so far (for tests of the "only count - 1 threads" rule).
int32_t sysparallel_pool_threads(sysparallel_pool* pool);

// The pool choice flags: whether tasks of that priority use their own pool rather than the
// shared one, and whether tasks may own pools at all. sysparallel_init sets medium, high and
// task-owns to true and low to false.
struct SysparallelChoice {
  bool low;
  bool medium;
  bool high;
  bool task_owns_threadpool;
};
SysparallelChoice& sysparallel_choice();

// Forces the path where the system refuses the high thread policy (for tests of the fallback),
// and forgets the policy read so far so that the next high-priority execute reads it again.
void sysparallel_refuse_policy(bool refuse);
void sysparallel_forget_policy();

}  // namespace zub
