/*
 * Runs one procedure on several threads at once and returns when all of them are done. Executing a
 * task chooses a pool by the task's priority, claims it, hands all but the last of the workers in
 * use to pool slots and runs that last one on the calling thread. Each slot keeps its thread
 * between executes, and its atomic state passes the work over. The pool's busy count brings the
 * threads back together: the caller waits for it to reach zero before it gives up the claim. A
 * pool serves one execute at a time, and a second one is refused, not queued.
 */
#include "kernel/sched/sysparallel.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/timer.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/systhread.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// One slot of a pool: a thread made on first use, and the worker it is to run.
struct pool_slot {
  std::mutex m;
  std::condition_variable cv;
  systhread thread = nullptr;
  // The release store to the state publishes this pointer; the thread reads it after an acquire
  // load has shown 1.
  sysparallel_worker* worker = nullptr;  // written before `state` becomes 1
  std::atomic<int32_t> state{0};         // 0 idle, 1 run, 3 quit
  // Lets slot_start skip the wake-up call while the thread is still spinning, since it will then
  // see the new state by itself.
  bool sleeping = false;                 // under m: the thread waits on cv
  sysparallel_pool* pool = nullptr;
};

struct sysparallel_pool {
  pool_slot slots[SYSPARALLEL_MAX_WORKERS];
  std::mutex m;  // guards `claimed` and the completion wait
  std::condition_variable cv;
  bool claimed = false;          // an execute runs on the pool
  // Counts only workers handed to slots, not the one the caller runs: with four workers it starts
  // at 3.
  std::atomic<int32_t> busy{0};  // pool threads still running a worker of that execute
  std::atomic<int32_t> threads{0};
};

namespace {

std::atomic<zubclass*> g_task_class{nullptr};
std::atomic<zubclass*> g_worker_class{nullptr};
std::once_flag g_sysparallel_init_once;

sysparallel_pool* g_pools[3] = {nullptr, nullptr, nullptr};  // low, medium, high; set once

zub::SysparallelChoice g_choice{false, false, false, false};

// The high thread policy: read once from the thread that first executes a high-priority task.
std::mutex g_policy_mutex;
bool g_policy_read = false;
int g_policy = SCHED_OTHER;
sched_param g_policy_param{};
std::atomic<bool> g_refuse_policy{false};

inline void sysparallel_cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// A pool thread, or a caller waiting for its workers, spins a little while (some tens of
// microseconds) before it sleeps on its condition: a task executed again soon after finishing
// (the usual case in audio and graph loops) then finds its threads awake and needs no wake-up
// calls.
constexpr int kSysparallelSpinPauses = 1024;

template <class Pred>
void sysparallel_spin_while(Pred pred) {
  // Returns when the condition turns false or the pauses run out, without saying which, so callers
  // must test the condition again.
  for (int i = 0; i < kSysparallelSpinPauses && pred(); ++i) sysparallel_cpu_relax();
}

void read_policy() {
  std::lock_guard<std::mutex> lock(g_policy_mutex);
  // The first successful reading is kept. A failed one leaves the flag false, so the next
  // high-priority execute tries again from its own thread.
  if (g_policy_read) return;
  int policy = SCHED_OTHER;
  sched_param param{};
  int r = pthread_getschedparam(pthread_self(), &policy, &param);
  if (r != 0) {
    error("get_threadpolicy() time constraint failed. %d", r);
    return;
  }
  g_policy = policy;
  g_policy_param = param;
  g_policy_read = true;
}

// Runs on the pool thread itself, with the policy that read_policy took from an executing thread.
// The values are copied under the mutex and the system call is made outside it. On failure an
// error is posted and the thread goes on with the policy it has.
void apply_high_policy() {
  int policy = SCHED_OTHER;
  sched_param param{};
  {
    std::lock_guard<std::mutex> lock(g_policy_mutex);
    policy = g_policy;
    param = g_policy_param;
  }
  int r = g_refuse_policy.load(std::memory_order_acquire)
              ? EPERM
              : pthread_setschedparam(pthread_self(), policy, &param);
  if (r != 0) error("set_threadpolicy() time constraint failed. %d", r);
}

void apply_priority(sysparallel_worker* w) {
  if (!w || !w->task) return;
  // Reading the priority as an unsigned byte keeps values from 128 up positive for the bit tests.
  int32_t p = uint8_t(w->task->priority);
  if (p & SYSPARALLEL_PRIORITY_HIGH) {
    apply_high_policy();
  } else if (p & SYSPARALLEL_PRIORITY_MEDIUM) {
    systhread_setpriority(systhread_self(), 15);
  }
}

void run_worker(sysparallel_worker* w) { sysparallel_worker_execute(w); }

// One pool thread: runs the workers handed to its slot until it is told to quit.
void* pool_threadproc(void* arg) {
  auto* slot = static_cast<pool_slot*>(arg);
  sysparallel_pool* pool = slot->pool;
  {
    // slot_start holds this mutex while it creates the thread, so the new thread waits here until
    // its handle is stored. The priority is applied once per thread, from the task of the worker
    // it was made for; later workers on the slot do not change it.
    std::lock_guard<std::mutex> lock(slot->m);
    apply_priority(slot->worker);
  }
  for (;;) {
    sysparallel_spin_while([slot] { return slot->state.load(std::memory_order_acquire) == 0; });
    int32_t state = slot->state.load(std::memory_order_acquire);
    if (state == 0) {
      std::unique_lock<std::mutex> lock(slot->m);
      // The state is read again under the mutex that slot_start holds when it stores 1. A start
      // that falls between the end of the spin and this lock is therefore seen here, and one that
      // comes later finds the sleeping flag set and notifies.
      while ((state = slot->state.load(std::memory_order_acquire)) == 0) {
        slot->sleeping = true;
        slot->cv.wait(lock);
        slot->sleeping = false;
      }
    }
    if (state == 3) break;
    run_worker(slot->worker);
    // The slot must be idle before the busy count drops. Once the count is zero the next execute
    // may store 1 here at once, and a late 0 from this thread would wipe out that start and leave
    // its caller waiting.
    slot->state.store(0, std::memory_order_release);
    // fetch_sub answers the old value, so 1 means this was the last worker. Notifying under the
    // pool mutex keeps the wake-up from falling between the caller's test of the count and its
    // sleep.
    if (pool->busy.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      // The last worker out wakes the caller when it sleeps.
      std::lock_guard<std::mutex> lock(pool->m);
      pool->cv.notify_all();
    }
  }
  return nullptr;
}

// Makes no threads; slot_start makes each one when its slot is first used. Answers null when
// memory runs out.
sysparallel_pool* pool_new() {
  auto* pool = new (std::nothrow) sysparallel_pool;
  if (!pool) return nullptr;
  for (pool_slot& s : pool->slots) s.pool = pool;
  return pool;
}

// Stops every thread of the pool and frees it.
void pool_free(sysparallel_pool* pool) {
  // The pool must be idle: a thread that finishes a worker stores 0 in its state, which would
  // replace the 3 stored here.
  if (!pool) return;
  for (pool_slot& s : pool->slots) {
    if (!s.thread) continue;
    {
      std::lock_guard<std::mutex> lock(s.m);
      s.state.store(3, std::memory_order_release);
      s.cv.notify_one();
    }
    // Joining before the delete matters even after an execute has returned, because the last
    // thread may still be notifying on the pool's condition.
    systhread_join(s.thread, nullptr);
    s.thread = nullptr;
  }
  delete pool;
}

// Hands worker `w` to the slot, making its thread on first use. False when no thread could be
// made (the caller then runs the worker itself).
bool slot_start(pool_slot& s, sysparallel_worker* w) {
  std::lock_guard<std::mutex> lock(s.m);
  // Worker and state are set before the thread exists, so a new thread finds state 1 at its first
  // look and needs no notify. If creation fails both are put back, leaving the slot idle for a
  // later try.
  s.worker = w;
  s.state.store(1, std::memory_order_release);
  if (!s.thread) {
    systhread t = nullptr;
    if (systhread_create(pool_threadproc, &s, 0, 0, 0, &t) != 0 || !t) {
      s.state.store(0, std::memory_order_release);
      s.worker = nullptr;
      return false;
    }
    s.thread = t;
    s.pool->threads.fetch_add(1, std::memory_order_relaxed);
  } else if (s.sleeping) {
    s.cv.notify_one();
  }
  return true;
}

// Never waits for the pool. An execute made while another holds the claim, even from one of that
// execute's own workers, gets false.
bool pool_claim(sysparallel_pool* pool) {
  std::lock_guard<std::mutex> lock(pool->m);
  if (pool->claimed || pool->busy.load(std::memory_order_acquire) > 0) return false;
  pool->claimed = true;
  return true;
}

void pool_wait_and_release(sysparallel_pool* pool) {
  sysparallel_spin_while([pool] { return pool->busy.load(std::memory_order_acquire) > 0; });
  // The lock is taken even when the spin already saw zero, because the claim may only be cleared
  // under it. Clearing it is the last step, so the next claimant finds every slot idle.
  std::unique_lock<std::mutex> lock(pool->m);
  pool->cv.wait(lock, [pool] { return pool->busy.load(std::memory_order_acquire) <= 0; });
  pool->claimed = false;
}

long processor_count() {
  // The affinity mask comes first because it counts the processors this process may use: on a
  // machine with 16, a process confined to 4 gets 4. The count of online processors is the
  // fallback, and the answer is at least 1.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? n : 1;
}

double now_ms() { return systimer_gettime(); }

// The pool choice. `single` is set when the task runs on the calling thread only.
sysparallel_pool* choose_pool(sysparallel_task* x, bool* single) {
  *single = false;
  int32_t raw = uint8_t(x->priority);
  int32_t p = raw;
  // Either task-local bit folds the value to 160, which passes by the shared pools. The unfolded
  // value is kept because the high bit must still be tested to read the thread policy.
  if (p & (SYSPARALLEL_PRIORITY_TASK_LOCAL | SYSPARALLEL_PRIORITY_TASK_LOCAL_ALT)) p = 160;
  if (p == SYSPARALLEL_PRIORITY_MEDIUM) {
    // A false choice flag means the shared pool of that priority is used. A true one falls through
    // to the end, where the task gets its own pool or, when tasks may not own one, runs on the
    // calling thread only.
    if (!g_choice.medium) return g_pools[1];
  } else if (p == SYSPARALLEL_PRIORITY_HIGH) {
    read_policy();
    if (!g_choice.high) return g_pools[2];
  } else if (p == 160) {
    if (raw & SYSPARALLEL_PRIORITY_HIGH) read_policy();
  } else if (!g_choice.low) {
    return g_pools[0];
  }
  if (p != 160 && !g_choice.task_owns_threadpool) {
    *single = true;
    return nullptr;
  }
  // The task's own pool is made on first need and kept until the task is freed. If it cannot be
  // made the answer is null without the single mark, and an execute with two or more workers then
  // fails.
  if (!x->ownpool) x->ownpool = pool_new();
  return x->ownpool;
}

// ---- class methods ----

void* task_execute_msg(sysparallel_task* x) {
  return reinterpret_cast<void*>(sysparallel_task_execute(x));
}
void* task_cancel_msg(sysparallel_task* x) {
  return reinterpret_cast<void*>(sysparallel_task_cancel(x));
}
void* worker_execute_msg(sysparallel_worker* x) {
  return reinterpret_cast<void*>(sysparallel_worker_execute(x));
}

void task_free_fn(sysparallel_task* x) {
  // The pool goes first, so its threads have been joined before the workers they ran are freed.
  if (x->ownpool) pool_free(x->ownpool);
  x->ownpool = nullptr;
  if (x->workers) {
    // Goes over the whole array, not just the workers made, so that a task whose construction
    // stopped halfway can be freed here too; unused entries are null.
    for (int32_t i = 0; i < SYSPARALLEL_MAX_WORKERS; ++i)
      if (x->workers[i]) object_free(x->workers[i]);
    sysmem_freeptr(x->workers);
    x->workers = nullptr;
  }
}

void worker_free_fn(sysparallel_worker*) {}

void sysparallel_add_attr(zubclass* c, const char* name, const char* type, long offset) {
  class_addattr(c, attr_offset_new(name, gensym(type), 0, nullptr, nullptr, offset));
}

void sysparallel_make_classes() {
  using zub::to_method;
  zubclass* t = class_new("sysparallel_task", nullptr, to_method(&task_free_fn),
                          long(sizeof(sysparallel_task)), nullptr, 0);
  if (t) {
    class_obexoffset_set(t, long(offsetof(sysparallel_task, obex)));
    class_addmethod(t, to_method(&task_execute_msg), "execute", 0);
    class_addmethod(t, to_method(&task_cancel_msg), "cancel", 0);
    zub::add_direct<&sysparallel_task_workerproc>(t, "workerproc");
    zub::add_direct<&sysparallel_task_data>(t, "data");
    sysparallel_add_attr(t, "priority", "char", long(offsetof(sysparallel_task, priority)));
    sysparallel_add_attr(t, "benchmark", "char", long(offsetof(sysparallel_task, benchmark)));
    sysparallel_add_attr(t, "iteration", "long", long(offsetof(sysparallel_task, iteration)));
    sysparallel_add_attr(t, "begintime", "float64", long(offsetof(sysparallel_task, begintime)));
    sysparallel_add_attr(t, "endtime", "float64", long(offsetof(sysparallel_task, endtime)));
    class_register(gensym("nobox"), t);
    // Stored with release only after the methods and attributes are in place, so a thread that
    // loads the pointer with acquire sees a complete class. If class_new fails the pointer stays
    // null and no task can be made.
    g_task_class.store(t, std::memory_order_release);
  }
  zubclass* w = class_new("sysparallel_worker", nullptr, to_method(&worker_free_fn),
                          long(sizeof(sysparallel_worker)), nullptr, 0);
  if (w) {
    class_obexoffset_set(w, long(offsetof(sysparallel_worker, obex)));
    class_addmethod(w, to_method(&worker_execute_msg), "execute", 0);
    sysparallel_add_attr(w, "id", "long", long(offsetof(sysparallel_worker, id)));
    sysparallel_add_attr(w, "begintime", "float64", long(offsetof(sysparallel_worker, begintime)));
    sysparallel_add_attr(w, "endtime", "float64", long(offsetof(sysparallel_worker, endtime)));
    class_register(gensym("nobox"), w);
    g_worker_class.store(w, std::memory_order_release);
  }
}

}  // namespace

void sysparallel_init() {
  // Task and worker creation both come through here, so the classes and the shared pools exist
  // before a task can execute. Other threads arriving during the first call wait for it to finish.
  std::call_once(g_sysparallel_init_once, [] {
    sysparallel_make_classes();
    for (sysparallel_pool*& p : g_pools) p = pool_new();
    g_choice = {false, true, true, true};
  });
}

sysparallel_worker* sysparallel_worker_new(void* data, method workerproc, sysparallel_task* task) {
  if (!workerproc || !task) return nullptr;
  sysparallel_init();
  zubclass* c = g_worker_class.load(std::memory_order_acquire);
  if (!c) return nullptr;
  auto* x = static_cast<sysparallel_worker*>(object_alloc(c));
  if (!x) return nullptr;
  x->data = data;
  x->workerproc = workerproc;
  x->task = task;
  x->id = 0;
  x->begintime = 0;
  x->endtime = 0;
  return x;
}

void sysparallel_worker_free(sysparallel_worker*) {}

// Runs on whichever thread was given the worker: a pool thread, or the caller of the task's
// execute. The times are written only while the task's benchmark attribute is on; otherwise they
// keep their earlier values.
long sysparallel_worker_execute(sysparallel_worker* x) {
  if (!x) return -1;
  bool bench = x->task && x->task->benchmark;
  if (bench) x->begintime = now_ms();
  zub::invoke<void>(x->workerproc, x);
  if (bench) x->endtime = now_ms();
  return 0;
}

long sysparallel_processorcount(void) { return processor_count(); }

sysparallel_task* sysparallel_task_new(void* data, method workerproc, long count) {
  if (!workerproc) return nullptr;
  sysparallel_init();
  zubclass* c = g_task_class.load(std::memory_order_acquire);
  if (!c) return nullptr;
  // Zero or a negative count asks for one worker per usable processor: on 8 processors, 0 gives 8,
  // if the limit below allows it.
  if (count <= 0) count = processor_count();
  if (count > SYSPARALLEL_MAX_WORKERS) count = SYSPARALLEL_MAX_WORKERS;
  auto* x = static_cast<sysparallel_task*>(object_alloc(c));
  if (!x) return nullptr;
  x->data = data;
  x->workerproc = workerproc;
  x->workercount = int32_t(count);
  // Fixed from here on: this many workers are made now, and a later change of the worker count can
  // only choose among them.
  x->maxworkers = int32_t(count);
  x->priority = 0;
  x->benchmark = 0;
  x->iteration = 0;
  x->begintime = 0;
  x->endtime = 0;
  x->cancel.store(0, std::memory_order_relaxed);
  x->ownpool = nullptr;
  x->flags = 0;
  // The memory must be cleared: if a worker below cannot be made, the free function tells made
  // entries from empty ones by null.
  x->workers = static_cast<sysparallel_worker**>(
      sysmem_newptrclear(sizeof(sysparallel_worker*) * SYSPARALLEL_MAX_WORKERS));
  if (!x->workers) {
    object_free(x);
    return nullptr;
  }
  for (long i = 0; i < count; ++i) {
    sysparallel_worker* w = sysparallel_worker_new(data, workerproc, x);
    if (!w) {
      object_free(x);
      return nullptr;
    }
    w->id = int32_t(i);
    x->workers[i] = w;
  }
  return x;
}

void sysparallel_task_free(sysparallel_task* x) {
  if (x) object_free(x);
}

// Sets a flag and stops no thread. Execute still runs each worker, so a procedure that is to end
// early must look at the flag itself.
long sysparallel_task_cancel(sysparallel_task* x) {
  if (!x) return -1;
  x->cancel.store(1, std::memory_order_release);
  return 0;
}

void sysparallel_task_workerproc(sysparallel_task* x, method workerproc) {
  if (!x) return;
  x->workerproc = workerproc;
  // Covers all workers made, not just those in use, so a later rise of the worker count brings in
  // none with the old procedure.
  for (int32_t i = 0; i < x->maxworkers; ++i)
    if (x->workers[i]) x->workers[i]->workerproc = workerproc;
}

void sysparallel_task_data(sysparallel_task* x, void* data) {
  if (!x) return;
  x->data = data;
  for (int32_t i = 0; i < x->maxworkers; ++i)
    if (x->workers[i]) x->workers[i]->data = data;
}

void sysparallel_task_workercount(sysparallel_task* x, long n) {
  if (!x) return;
  // The sign is dropped, and 0 stands for the processor count. With 4 workers made, -3 gives 3, 9
  // gives 4, and 0 on 8 processors gives 4.
  long m = n < 0 ? -n : n;
  if (m > x->maxworkers) m = x->maxworkers;
  if (m == 0) {
    m = processor_count();
    if (m > x->maxworkers) m = x->maxworkers;
  }
  x->workercount = int32_t(m);
}

namespace zub {

sysparallel_pool* sysparallel_shared_pool(int32_t priority) {
  if (priority == SYSPARALLEL_PRIORITY_MEDIUM) return g_pools[1];
  if (priority == SYSPARALLEL_PRIORITY_HIGH) return g_pools[2];
  return g_pools[0];
}

SysparallelChoice& sysparallel_choice() { return g_choice; }

bool sysparallel_pool_busy(sysparallel_pool* pool) {
  if (!pool) return false;
  std::lock_guard<std::mutex> lock(pool->m);
  return pool->claimed;
}

int32_t sysparallel_pool_threads(sysparallel_pool* pool) {
  return pool ? pool->threads.load(std::memory_order_relaxed) : 0;
}

// While set, apply_high_policy acts as if the system had answered EPERM, without asking it.
// Threads that already took their policy keep it.
void sysparallel_refuse_policy(bool refuse) {
  g_refuse_policy.store(refuse, std::memory_order_release);
}

// The next high-priority execute reads the policy again from its thread. Pool threads already
// running are not changed, since they apply it only at their start.
void sysparallel_forget_policy() {
  std::lock_guard<std::mutex> lock(g_policy_mutex);
  g_policy_read = false;
}

sysparallel_pool* sysparallel_task_pool(sysparallel_task* x) {
  if (!x) return nullptr;
  bool single = false;
  // This is the choice execute itself makes, with its side effects: it may read the thread policy
  // and create the task's own pool. Null also stands for a task that runs on the calling thread
  // only.
  return ::choose_pool(x, &single);
}

}  // namespace zub

long sysparallel_task_execute(sysparallel_task* x) {
  if (!x) return -1;
  bool single = false;
  sysparallel_pool* pool = choose_pool(x, &single);
  // Put back at the end, so a worker count set by a procedure during the run does not last beyond
  // it.
  int32_t kept = x->workercount;
  int32_t count = single ? 1 : x->workercount;
  if (count < 1) count = 1;
  if (count > x->maxworkers) count = x->maxworkers;
  // A single worker needs no pool, so it runs on the caller without a claim and cannot be refused
  // because a pool is in use.
  bool pooled = count >= 2 && !(x->flags & SYSPARALLEL_TASK_FLAG_NOPOOL);
  if (pooled && !pool) return -1;
  // Refusal comes before the times are touched or a worker is run, so on -1 nothing has been done
  // and the caller may try again.
  if (pooled && !pool_claim(pool)) return -1;
  x->begintime = x->benchmark ? now_ms() : 0;
  if (pooled) {
    // Every slot of a claimed pool is idle: the previous execute waited for all its workers.
    pool->busy.store(count - 1, std::memory_order_release);
    // The busy count already covers every slot here. Raised slot by slot, it could reach zero
    // while workers were still to be started. With four workers it is 3: slots 0 to 2 take workers
    // 0 to 2 and the caller runs worker 3.
    for (int32_t i = 0; i < count - 1; ++i) {
      if (!slot_start(pool->slots[i], x->workers[i])) {
        // No thread: this worker runs here instead, once, as every accepted worker does.
        run_worker(x->workers[i]);
        pool->busy.fetch_sub(1, std::memory_order_acq_rel);
      }
    }
  }
  run_worker(x->workers[count - 1]);
  if (pooled) pool_wait_and_release(pool);
  x->endtime = x->benchmark ? now_ms() : 0;
  x->workercount = kept;
  return 0;
}

void sysparallel_task_benchprint(sysparallel_task* x) {
  if (!x) return;
  post("SYSPARALLEL BENCH");
  post("PROCESSOR COUNT: %d", int(processor_count()));
  post("WORKER COUNT: %d", int(x->workercount));
  // Measured on the calling thread from the claim to the end of the wait. The workers overlap, so
  // the sum of their times can be larger than this.
  post("TOTAL TASK TIME:  %f", x->endtime - x->begintime);
  double sum = 0;
  for (int32_t i = 0; i < x->workercount; ++i) {
    sysparallel_worker* w = x->workers ? x->workers[i] : nullptr;
    if (!w) {
      post("error trying to print worker[%d]", int(i));
      continue;
    }
    double t = w->endtime - w->begintime;
    sum += t;
    post("WORKER[%d] TIME:  %f", int(i), t);
  }
  // The test avoids dividing by zero when the count is 0.
  post("AVERAGE WORKER TIME: %f", x->workercount > 0 ? sum / x->workercount : 0.0);
}
