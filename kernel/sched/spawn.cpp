/*
 * Carries a task from step to step by moving one record between a queue element and a clock.
 * spawn_new queues the element; spawn_exec runs one step there and, by its answer, queues the
 * element again, sets the clock or frees the record. The clock's spawn_tick only queues the
 * element, so a step runs from the queue whatever woke it. An ending goes through object_free to
 * spawn_free, which calls the completion function.
 */
#include "kernel/sched/spawn.h"

#include <atomic>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/defer.h"
#include "kernel/sched/qelem.h"
#include "kernel/sched/scheduler.h"
#include "kernel/system/sysmem.h"

// A spawned task: an instance of a class without a name, with the short object header.
struct spawn_record {
  struct messlist* messlist;
  uintptr_t magic;
  object* receiver;
  uint64_t generation;  // the receiver's life when the task started
  symbol* selector;
  method step;
  method done;
  int16_t argc;
  atom* argv;
  qelem* element;
  int16_t front;
  std::atomic<int16_t> killed;  // set from any thread
  int32_t last;
  zubclock* clock;
};

namespace {

zubclass* spawn_record_class() {
  static zubclass* c = [] {
    zubclass* k = class_new(nullptr, nullptr, zub::to_method(&spawn_free),
                            long(sizeof(spawn_record)), nullptr, 0);
    if (k) {
      k->small_header = 1;
      k->obex_offset = -1;
    }
    return k;
  }();
  return c;
}

// The front setting holds for each queuing, not just the first: a front task whose step answers 0
// goes back to the head.
void queue_step(spawn_record* x) {
  if (x->front) {
    qelem_front(x->element);
  } else {
    qelem_set(x->element);
  }
}

}  // namespace

spawn_record* spawn_new(void* ob, method step, method done, symbol* s, int16_t argc, atom* argv,
                        int16_t front) {
  zubclass* c = spawn_record_class();
  auto* x = c ? static_cast<spawn_record*>(object_alloc(c)) : nullptr;
  if (!x) return nullptr;
  zub::keep_call(x, ob, s, argc, argv);
  x->step = step;
  x->done = nullptr;  // a task that could not be started does not complete
  x->front = front ? 1 : 0;
  x->killed.store(0, std::memory_order_relaxed);
  x->last = 0;
  x->element = qelem_new(x, zub::to_method(&spawn_exec));
  x->clock = clock_new_withscheduler(x, zub::to_method(&spawn_tick), scheduler_getglobal());
  if (!x->element || !x->clock) {
    object_free(x);
    return nullptr;
  }
  x->done = done;
  queue_step(x);
  return x;
}

// Only sets a mark and queues nothing: a task killed during a 5000 ms wait keeps its record until
// the clock fires and spawn_exec sees the mark.
void spawn_kill(spawn_record* x) {
  // A task that ended was freed: only a live record may be marked.
  if (zub::spawn_isrecord(x)) x->killed.store(1, std::memory_order_release);
}

void spawn_exec(spawn_record* x) {
  if (!x) return;
  if (!x->killed.load(std::memory_order_acquire) && x->step &&
      zub::receiver_alive(x->receiver, x->generation)) {
    const int32_t r = int32_t(zub::invoke<long>(x->step, x->receiver, x->selector,
                                                long(x->argc), x->argv));
    // An answer of 0 queues the element again, 250 sets the clock 250 ms ahead, and -1 falls
    // through to the free below.
    if (r >= 0) {
      x->last = r;
      if (r == 0) {
        queue_step(x);
      } else {
        clock_delay(x->clock, r);
      }
      return;
    }
  }
  object_free(x);
}

void spawn_tick(spawn_record* x) {
  if (x) queue_step(x);
}

void spawn_free(spawn_record* x) {
  if (!x) return;
  // The element and the clock go first, so neither can start a step while the completion function
  // runs. The atoms go last because that function still reads them.
  if (qelem* q = x->element) {
    x->element = nullptr;
    qelem_free(q);
  }
  if (zubclock* c = x->clock) {
    x->clock = nullptr;
    clock_free(c);
  }
  if (method done = x->done) {
    x->done = nullptr;
    zub::invoke<void>(done, x, x->selector, long(x->argc), x->argv);
  }
  sysmem_freeptr(x->argv);
  x->argv = nullptr;
}

namespace zub {

bool spawn_isrecord(const void* p) {
  // The class has no name to look up, so its pointer is compared, and only after object_valid
  // accepts the address.
  return p && object_valid(p) && object_class(const_cast<void*>(p)) == spawn_record_class();
}

int32_t spawn_lastresult(const void* p) {
  return spawn_isrecord(p) ? static_cast<const spawn_record*>(p)->last : 0;
}

}  // namespace zub
