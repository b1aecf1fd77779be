#include "kernel/sched/qelem.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/system/liveness.h"
#include "kernel/system/post.h"
#include "kernel/sched/schedule.h"
#include "kernel/sched/scheduler.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/systhread.h"
#include "kernel/services.h"

using zub::QELEM_IDLE;
using zub::QELEM_PENDING;
using zub::QELEM_QUEUED;

namespace {

// The lock, the queue and the intake each lie on a cache line of their own: the setting
// threads write the intake all the time, and the pass must not lose its lock and list to them.

// The queue lock, a plain mutex made on first use.
struct alignas(64) QueueLock {
  std::mutex m;
};
std::mutex& queue_lock() {
  static QueueLock lock;
  return lock.m;
}

// The queue proper, guarded by the queue lock: oldest first, front insertions at the head.
struct alignas(64) QelemQueue {
  qelem* head = nullptr;
  qelem* tail = nullptr;
  int32_t count = 0;
};
QelemQueue g_queue;

// Elements set since the queue lock was last taken, newest first (a lock-free stack).
struct alignas(64) Intake {
  std::atomic<qelem*> top{nullptr};
};
Intake g_intake_line;
std::atomic<qelem*>& g_intake = g_intake_line.top;

alignas(64) std::atomic<int32_t> g_throttle{10};
std::atomic<int32_t> g_disabled{0};
std::atomic<uint8_t> g_inqueue{0};
std::atomic<int32_t> g_ignorecancel{0};  // Command-period ignored
std::atomic<int32_t> g_inalert{0};
std::atomic<int32_t> g_passcount{0};

void trigger() { zub::hook(&zub::AppServices::trigger_scheddequeue)(); }

// List changes; the queue lock is held.
void qelem_append(qelem* q) {
  q->link = nullptr;
  q->prev = g_queue.tail;
  if (g_queue.tail) {
    g_queue.tail->link = q;
  } else {
    g_queue.head = q;
  }
  g_queue.tail = q;
  ++g_queue.count;
}

void prepend(qelem* q) {
  q->prev = nullptr;
  q->link = g_queue.head;
  if (g_queue.head) {
    g_queue.head->prev = q;
  } else {
    g_queue.tail = q;
  }
  g_queue.head = q;
  ++g_queue.count;
}

void qelem_unlink(qelem* q) {
  if (q->prev) {
    q->prev->link = q->link;
  } else {
    g_queue.head = q->link;
  }
  if (q->link) {
    q->link->prev = q->prev;
  } else {
    g_queue.tail = q->prev;
  }
  q->link = nullptr;
  q->prev = nullptr;
  --g_queue.count;
}

// Moves the intake, oldest first, to the tail of the queue. The queue lock is held.
void absorb() {
  // Looking first leaves the intake's cache line with the setting threads while it is empty.
  if (!g_intake.load(std::memory_order_relaxed)) return;
  qelem* taken = g_intake.exchange(nullptr, std::memory_order_acquire);
  if (!taken) return;
  qelem* oldest = nullptr;
  while (taken) {
    qelem* next = taken->link;
    taken->link = oldest;
    oldest = taken;
    taken = next;
  }
  while (oldest) {
    qelem* next = oldest->link;
    qelem_append(oldest);
    oldest->state.store(QELEM_QUEUED, std::memory_order_release);
    oldest = next;
  }
}

// The state of an element once it is not between its claim and its push onto the intake
// (a window of two instructions of the setting thread): IDLE or QUEUED. The queue lock is held
// on entry and on return; it is released while waiting, so that the setter can finish.
uint32_t settled_state(std::unique_lock<std::mutex>& lock, qelem* q) {
  for (;;) {
    absorb();
    uint32_t st = q->state.load(std::memory_order_acquire);
    if (st != QELEM_PENDING) return st;
    lock.unlock();
    std::this_thread::yield();
    lock.lock();
  }
}

void push_intake(qelem* q) {
  qelem* head = g_intake.load(std::memory_order_relaxed);
  do {
    q->link = head;
  } while (!g_intake.compare_exchange_weak(head, q, std::memory_order_release,
                                           std::memory_order_relaxed));
}

// Marks an object as owning queue elements, so that freeing it purges them.
void mark_queuepurge(object* x) {
  mobex* m = zub::obex_record_enforce(x);
  if (!m) return;
  std::atomic_ref<int32_t> flags(m->flags);
  if (!(flags.load(std::memory_order_relaxed) & OBEX_FLAG_QUEUEPURGE))
    flags.fetch_or(OBEX_FLAG_QUEUEPURGE, std::memory_order_relaxed);
}

void first_qelem() {
  static std::once_flag once;
  std::call_once(once, [] {
    {
      std::lock_guard<std::mutex> lock(queue_lock());
      absorb();
      while (g_queue.head) {
        qelem* q = g_queue.head;
        qelem_unlink(q);
        q->state.store(QELEM_IDLE, std::memory_order_release);
      }
    }
    gensym("qelem_setowner")->thing = reinterpret_cast<void*>(&qelem_setowner);
  });
}

// The deferred function that ends the grace period after an alert.
void resetcancel_call(object*, symbol*, long, atom*) { sched_resetcancel(); }

}  // namespace

qelem* qelem_new(void* argument, method fn) {
  first_qelem();
  auto* q = static_cast<qelem*>(sysmem_newptrclear(sizeof(qelem)));
  if (!q) return nullptr;
  q->argument = argument;
  q->function = fn;
  q->state.store(QELEM_IDLE, std::memory_order_relaxed);
  q->owner.store(nullptr, std::memory_order_relaxed);
  return q;
}

void qelem_set(qelem* q) {
  if (!q) return;
  uint32_t expected = QELEM_IDLE;
  if (q->state.load(std::memory_order_relaxed) == QELEM_IDLE &&
      q->state.compare_exchange_strong(expected, QELEM_PENDING, std::memory_order_acq_rel,
                                       std::memory_order_relaxed)) {
    push_intake(q);
  }
  trigger();
}

void qelem_front(qelem* q) {
  if (!q) return;
  {
    std::unique_lock<std::mutex> lock(queue_lock());
    for (;;) {
      uint32_t st = settled_state(lock, q);
      if (st == QELEM_QUEUED) {
        qelem_unlink(q);
        break;
      }
      // Idle: claim it here, unless a setter claims it first (then it settles as queued).
      if (q->state.compare_exchange_strong(st, QELEM_QUEUED, std::memory_order_acq_rel)) break;
    }
    prepend(q);
    q->state.store(QELEM_QUEUED, std::memory_order_release);
  }
  trigger();
}

void qelem_unset(qelem* q) {
  if (!q || q->state.load(std::memory_order_acquire) == QELEM_IDLE) return;
  std::unique_lock<std::mutex> lock(queue_lock());
  if (settled_state(lock, q) == QELEM_QUEUED) {
    qelem_unlink(q);
    q->state.store(QELEM_IDLE, std::memory_order_release);
  }
}

void qelem_free(qelem* q) {
  // An element that is no longer a live block was freed already: nothing of it may be read.
  if (!q || !zub::live_blocks().is_live(q)) return;
  qelem_unset(q);
  freeraw(reinterpret_cast<object*>(q), nullptr);
}

void qelem_setowner(qelem* q, object* owner) {
  if (!q) return;
  q->owner.store(owner, std::memory_order_release);
  if (owner) mark_queuepurge(owner);
}

void qelem_idleset(qelem* q) { qelem_set(q); }
void qelem_idlefront(qelem* q) { qelem_front(q); }
void qelem_idleunset(qelem* q) { qelem_unset(q); }
void qelem_idlefree(qelem* q) { qelem_free(q); }

void qelem_critical_enter() { queue_lock().lock(); }
void qelem_critical_exit() { queue_lock().unlock(); }

void sched_dequeue() {
  if (!g_disabled.load(std::memory_order_acquire)) {
    const int32_t throttle = g_throttle.load(std::memory_order_relaxed);
    g_passcount.fetch_add(1, std::memory_order_relaxed);

    if (!zub::sched_issuspended() && !zub::hook(&zub::AppServices::disableschedstop)() &&
        !g_ignorecancel.load(std::memory_order_relaxed) &&
        zub::hook(&zub::AppServices::cmd_period_down)()) {
      sched_stop();
    }

    // A pass may run inside another (an element that runs a modal loop): the flag is restored,
    // not cleared, when this one ends.
    const uint8_t outer = g_inqueue.exchange(1, std::memory_order_acq_rel);
    zub::hook(&zub::RuntimeServices::evnum_incr)();
    std::unique_lock<std::mutex> lock(queue_lock());
    absorb();
    const int32_t n = throttle <= 0 ? 0 : std::min(g_queue.count, throttle);
    for (int32_t i = 0; i < n; ++i) {
      qelem* q = g_queue.head;  // an element put at the front meanwhile comes first
      if (!q) break;      // others were unset meanwhile
      qelem_unlink(q);
      void* argument = q->argument;
      method fn = q->function;
      q->state.store(QELEM_IDLE, std::memory_order_release);
      lock.unlock();
      eventcontext_begin(EVENTCONTEXT_CLASS_QUEUE, 0, 0, argument);
      zub::invoke<void>(fn, argument);
      eventcontext_end();
      lock.lock();
    }
    lock.unlock();
    g_inqueue.store(outer, std::memory_order_release);
  }

  bool more;
  {
    std::lock_guard<std::mutex> lock(queue_lock());
    absorb();
    more = g_queue.count > 0;
  }
  if (more) trigger();
}

int32_t sched_idledequeue(void) {
  const int32_t throttle = g_throttle.load(std::memory_order_relaxed);
  int32_t count;
  {
    std::lock_guard<std::mutex> lock(queue_lock());
    absorb();
    count = throttle <= 0 ? 0 : std::min(g_queue.count, throttle);
  }
  return count < 10 ? 1 : 0;
}

int32_t sched_isinqueue(void) {
  return systhread_ismainthread() && g_inqueue.load(std::memory_order_acquire) ? 1 : 0;
}

int32_t sched_setqueuethrottle(int32_t value, int32_t* old) {
  int32_t was = value == -1 ? g_throttle.load(std::memory_order_relaxed)
                            : g_throttle.exchange(value, std::memory_order_relaxed);
  if (old) *old = was;
  return was;
}

int32_t sched_disablequeue(int32_t flag) {
  return g_disabled.exchange(flag, std::memory_order_acq_rel);
}

void sched_purgeqelems(object* x) {
  if (!x) return;
  // Deferred calls are freed after the lock is released: freeing one frees its element and may
  // post or free further objects.
  std::vector<void*> records;
  {
    std::lock_guard<std::mutex> lock(queue_lock());
    absorb();
    for (qelem* q = g_queue.head; q;) {
      qelem* next = q->link;
      if (q->owner.load(std::memory_order_acquire) == x) {
        qelem_unlink(q);
        q->state.store(QELEM_IDLE, std::memory_order_release);
        if (zub::defer_isrecord(q->argument)) records.push_back(q->argument);
      }
      q = next;
    }
  }
  for (void* r : records) object_free(r);
}

void sched_printqueue() {
  std::vector<qelem*> queued;
  {
    std::lock_guard<std::mutex> lock(queue_lock());
    absorb();
    queued.reserve(size_t(g_queue.count));
    for (qelem* q = g_queue.head; q; q = q->link) queued.push_back(q);
  }
  // Posting may set queue elements of the console: never under the queue lock.
  long i = 0;
  for (qelem* q : queued) post("%ld: %lx", i++, static_cast<unsigned long>(uintptr_t(q)));
}

int32_t sched_ignorecancel(int32_t flag) {
  int32_t old = g_inalert.exchange(flag, std::memory_order_acq_rel);
  if (flag) {
    g_ignorecancel.store(1, std::memory_order_release);
  } else {
    // The key that closed the alert may still be down: keep ignoring it for a second.
    schedule_delay(nullptr, zub::to_method(&resetcancel_call), 1000, nullptr, 0, nullptr);
  }
  return old;
}

void sched_resetcancel() { g_ignorecancel.store(0, std::memory_order_release); }

namespace zub {

int32_t sched_passcount() { return g_passcount.load(std::memory_order_relaxed); }
void sched_passcount_advance() { g_passcount.fetch_add(1, std::memory_order_relaxed); }
bool sched_cancelignored() { return g_ignorecancel.load(std::memory_order_acquire) != 0; }

int32_t qelem_queuedcount() {
  std::lock_guard<std::mutex> lock(queue_lock());
  absorb();
  return g_queue.count;
}

}  // namespace zub
