#include "kernel/sched/schedule.h"

#include <algorithm>
#include <atomic>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/defer.h"
#include "kernel/system/liveness.h"
#include "kernel/system/lockfreequeue.h"
#include "kernel/sched/scheduler.h"
#include "kernel/system/sysmem.h"

// A scheduled call: an instance of a class without a name, with the short object header.
struct schedule_record {
  struct messlist* messlist;
  uintptr_t magic;
  object* receiver;
  uint64_t generation;  // the receiver's life when the call was scheduled
  symbol* selector;
  method function;
  int16_t argc;
  atom* argv;
  zubclock* clock;
  int32_t defer;  // 1: passed on to the main thread when the clock fires
};

struct schedule_queue_record {
  struct messlist* messlist;
  uintptr_t magic;
  void* obj;
  lockfreequeue* ring;
  zubclock* clock;
  method function;
  // The ring takes one pushing thread at a time; producers on several threads take turns here
  // for the few instructions of a push.
  std::atomic<bool> pushing;
};

namespace {

constexpr int kDrainMax = 32;
constexpr long kRingSlots = 32;

zubclass* small_class(method freefn, size_t size) {
  zubclass* c = class_new(nullptr, nullptr, freefn, long(size), nullptr, 0);
  if (c) {
    c->small_header = 1;
    c->obex_offset = -1;
  }
  return c;
}

zubclass* schedule_record_class() {
  static zubclass* c = small_class(zub::to_method(&schedule_free), sizeof(schedule_record));
  return c;
}

zubclass* queue_class() {
  static zubclass* c =
      small_class(zub::to_method(&schedule_queue_free), sizeof(schedule_queue_record));
  return c;
}

// Builds the record and its clock, made on the receiver's scheduler and owned by the receiver,
// so that freeing the receiver purges the pending call.
schedule_record* schedule_setup(void* ob, method fn, symbol* s, int16_t argc, atom* argv,
                                bool defer_on_fire) {
  zubclass* c = schedule_record_class();
  auto* x = c ? static_cast<schedule_record*>(object_alloc(c)) : nullptr;
  if (!x) return nullptr;
  zub::keep_call(x, ob, s, argc, argv);
  x->function = fn;
  x->defer = defer_on_fire ? 1 : 0;
  x->clock = clock_new_withscheduler(x, zub::to_method(&schedule_exec), scheduler_fromobject(ob));
  if (!x->clock) {
    object_free(x);
    return nullptr;
  }
  clock_setowner(x->clock, static_cast<object*>(ob));
  return x;
}

double current_time() {
  double now = 0.0;
  clock_getftime(&now);
  return now;
}

// Releases a clock that is in no list without its free function, which would take the clock
// mutex: the registry forgets it (its magic word goes under the registry's lock, as when an
// object is freed) and its block is released.
void release_clock(zubclock* c) {
  uint64_t gen = zub::live_objects().remove_if(
      c,
      [](const void* p, void*) {
        const_cast<zubclock*>(static_cast<const zubclock*>(p))->magic = 0;
        return true;
      },
      nullptr);
  if (gen) sysmem_freeptr(c);
}

void drain(schedule_queue_record* x) {
  intptr_t value = 0;
  for (int i = 0; i < kDrainMax && lockfreequeue_pop(x->ring, &value) == 0; ++i)
    zub::invoke<void>(x->function, x->obj, value);
}

}  // namespace

void schedule(void* ob, method fn, int32_t when, symbol* s, int16_t argc, atom* argv) {
  schedulef(ob, fn, double(when), s, argc, argv);
}

void schedulef(void* ob, method fn, double when, symbol* s, int16_t argc, atom* argv) {
  schedule_record* x = schedule_setup(ob, fn, s, argc, argv, false);
  if (x) clock_fdelay(x->clock, std::max(0.0, when - current_time()));
}

void schedule_delay(void* ob, method fn, int32_t delay, symbol* s, int16_t argc, atom* argv) {
  schedule_record* x = schedule_setup(ob, fn, s, argc, argv, false);
  if (x) clock_delay(x->clock, delay);
}

void schedule_fdelay(void* ob, method fn, double delay, symbol* s, int16_t argc, atom* argv) {
  schedule_record* x = schedule_setup(ob, fn, s, argc, argv, false);
  if (x) clock_fdelay(x->clock, delay);
}

void schedule_defer(void* ob, method fn, int32_t delay, symbol* s, int16_t argc, atom* argv) {
  schedule_record* x = schedule_setup(ob, fn, s, argc, argv, true);
  if (x) clock_delay(x->clock, delay);
}

void schedule_fdefer(void* ob, method fn, double delay, symbol* s, int16_t argc, atom* argv) {
  schedule_record* x = schedule_setup(ob, fn, s, argc, argv, true);
  if (x) clock_fdelay(x->clock, delay);
}

void schedule_exec(schedule_record* x) {
  if (!x) return;
  if (x->function && zub::receiver_alive(x->receiver, x->generation)) {
    if (x->defer) {
      defer(x->receiver, x->function, x->selector, x->argc, x->argv);
    } else {
      zub::invoke<void>(x->function, x->receiver, x->selector, long(x->argc), x->argv);
    }
  }
  object_free(x);
}

void schedule_free(schedule_record* x) {
  if (!x) return;
  if (zubclock* c = x->clock) {
    x->clock = nullptr;
    clock_free(c);
  }
  sysmem_freeptr(x->argv);
  x->argv = nullptr;
}

void schedule_purgefree(void* record) {
  if (!zub::schedule_isrecord(record)) return;
  auto* x = static_cast<schedule_record*>(record);
  if (zubclock* c = x->clock) {
    x->clock = nullptr;
    release_clock(c);
  }
  object_free(x);
}

schedule_queue_record* schedule_queue_new(void* obj, method fn) {
  zubclass* c = queue_class();
  auto* x = c ? static_cast<schedule_queue_record*>(object_alloc(c)) : nullptr;
  if (!x) return nullptr;
  x->obj = obj;
  x->function = fn;
  x->pushing.store(false, std::memory_order_relaxed);
  x->ring = lockfreequeue_new(kRingSlots, long(sizeof(intptr_t)));
  x->clock = clock_new_withscheduler(x, zub::to_method(&drain), scheduler_getglobal());
  if (!x->ring || !x->clock) {
    object_free(x);
    return nullptr;
  }
  return x;
}

int32_t schedule_queue(schedule_queue_record* x, intptr_t value) {
  if (!x || !x->ring) return -1;
  while (x->pushing.exchange(true, std::memory_order_acquire)) {
  }
  int32_t r = lockfreequeue_push(x->ring, &value);
  x->pushing.store(false, std::memory_order_release);
  if (r != 0) return -1;
  clock_fdelay(x->clock, 0.0);
  return 0;
}

void schedule_queue_free(schedule_queue_record* x) {
  if (!x) return;
  if (zubclock* c = x->clock) {
    x->clock = nullptr;
    clock_free(c);
  }
  if (x->ring) {
    drain(x);
    lockfreequeue_free(x->ring);
    x->ring = nullptr;
  }
}

namespace zub {

bool schedule_isrecord(const void* p) {
  return p && object_valid(p) && object_class(const_cast<void*>(p)) == schedule_record_class();
}

zubclock* schedule_clock(const void* record) {
  return schedule_isrecord(record) ? static_cast<const schedule_record*>(record)->clock : nullptr;
}

}  // namespace zub
