#include "objects/setclock.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/scheduler.h"
#include "kernel/services.h"
#include "kernel/system/liveness.h"
#include "kernel/system/post.h"
#include "objects/common.h"

using namespace zub::objects;

enum : int32_t {
  MODE_NONE = 0,  // the mode name was not recognised: input and bang are ignored
  MODE_PASS = 1,
  MODE_ADD = 2,
  MODE_EXT = 4,
  MODE_INTERP = 5,
  MODE_MUL = 6,
  MODE_SMPTE = 7,
};

struct setclock {
  object ob;
  zubclock* tick_clock;  // calls setclock_tick; null unless this one was ever a master
  zubscheduler pending;  // the clocks set on this setclock, in due-time order
  symbol* name;
  int32_t mode;
  double time;
  double last_input_time;  // "interp": scheduler time of the last stamp; "mul": time before
  double factor;
  double interval;
  double step;
  double accumulator;  // "interp": 1024 times the interpolated time
  double last_value;
  double segment_start;
  setclock* master_clock;  // the setclock whose time drives the updates; null: the scheduler
  setclock* next;          // in the process-wide list
  setclock* shadow_of;     // the master that owns the name; null for a master
  symbol* mode_name;
  outlet* out;
  uint8_t master;  // owns its name
};

namespace {

zubclass* g_setclock_class = nullptr;

// Update interval bounds and default, in milliseconds.
constexpr double kMinInterval = 0.001;
constexpr double kMaxInterval = 50000.0;
constexpr double kDefaultInterval = 5.0;
// A jump of the outside time beyond this re-times the pending clocks.
constexpr double kJump = 500.0;
// Clocks set during one firing pass that may still fire in it, when the poll is not throttled.
constexpr int32_t kDefaultPassLimit = 20;

// The outside time values of "ext" and "smpte".
double g_external_time = 0.0;
double g_external_smpte = 0.0;

symbol* clox() {
  static symbol* const s = gensym("_clox");
  return s;
}

setclock*& list_head() {
  return reinterpret_cast<setclock*&>(clox()->thing);
}

setclock* master_of(setclock* x) {
  return x && x->shadow_of ? x->shadow_of : x;
}

bool updating(int32_t mode) {
  return mode == MODE_EXT || mode == MODE_INTERP || mode == MODE_MUL || mode == MODE_SMPTE;
}

int32_t mode_of(setclock* x, symbol* name) {
  static const struct {
    const char* name;
    int32_t mode;
  } kModes[] = {{"", MODE_PASS},   {"pass", MODE_PASS}, {"add", MODE_ADD},     {"ext", MODE_EXT},
                {"interp", MODE_INTERP}, {"mul", MODE_MUL}, {"smpte", MODE_SMPTE}};
  const char* text = name ? name->name : "";
  for (const auto& m : kModes)
    if (std::strcmp(m.name, text) == 0) return m.mode;
  object_error(x, "setclock: no mode %s", text);
  return MODE_NONE;
}

double scheduler_time() {
  return clock_gettime();
}

// Schedules the next update `delay` ms from now, on the master clock or the scheduler.
void schedule_update(setclock* x, double delay) {
  if (!x->tick_clock) return;
  if (x->master_clock)
    setclock_fdelay(x->master_clock, x->tick_clock, delay);
  else
    clock_fdelay(x->tick_clock, delay);
}

// How many clocks set during one pass may still fire in it: as many as a poll of the scheduler
// runs.
int32_t pass_limit() {
  const int32_t throttle = sched_setpollthrottle(-1, nullptr);
  return throttle > 0 ? throttle : kDefaultPassLimit;
}

// Fires the pending clocks due at or before `until`, each seeing its own due time as the
// setclock's time, and puts the time back afterwards. Every clock that was pending when the pass
// began fires; of those set during the pass (a callback setting its own clock again for now
// would otherwise fire for ever) at most the poll throttle's number do, the rest stay pending.
void setclock_dequeue(setclock* x, double until) {
  zubscheduler& list = x->pending;
  const uint64_t life = zub::live_objects().generation(x);
  const double saved = x->time;
  const int32_t limit = pass_limit();
  systhread_mutex_lock(list.mutex);
  const uint64_t set_before = list.seq;
  systhread_mutex_unlock(list.mutex);
  int32_t newer = 0;
  for (;;) {
    systhread_mutex_lock(list.mutex);
    zubclock* c = list.clocks;
    if (!c || !(c->due <= until) || (c->seq > set_before && newer >= limit)) {
      systhread_mutex_unlock(list.mutex);
      break;
    }
    if (c->seq > set_before) ++newer;
    zub::clocklist_pophead(&list);
    // Read before the mutex goes: once off the list, another thread may set the clock again.
    const double due = c->due;
    systhread_mutex_unlock(list.mutex);
    x->time = due;
    clock_execute(c);
    // A callback may free the setclock.
    if (!zub::live_objects().is_same(x, life)) return;
  }
  x->time = saved;
}

// Moves every pending clock by the jump of the outside time, so that each keeps its distance
// from the setclock's time. The clocks are detached, not removed: they stay in this list all
// along for the threads that set or unset them (which would otherwise link a clock elsewhere
// while it is put back here).
void shift_pending(setclock* x, double jump) {
  zubscheduler& list = x->pending;
  systhread_mutex_lock(list.mutex);
  std::vector<zubclock*> moving;
  for (zubclock* c = list.clocks; c; c = c->next) moving.push_back(c);
  for (zubclock* c : moving) zub::clocklist_detach(&list, c);
  for (zubclock* c : moving) {
    c->due += jump;
    c->time = c->due;
    zub::clocklist_insert(&list, c);
  }
  systhread_mutex_unlock(list.mutex);
}

void setclock_tick(setclock* x) {
  const double t = setclock_fgettime(x);
  switch (x->mode) {
    case MODE_PASS:
      x->time = t;
      break;
    case MODE_EXT:
    case MODE_SMPTE:
      if (std::fabs(t - x->time) > kJump) shift_pending(x, t - x->time);
      x->time = t;
      break;
    case MODE_INTERP:
      x->accumulator += x->step;
      x->time = std::min(x->accumulator / 1024.0, x->segment_start + x->last_value - 1.0);
      break;
    case MODE_MUL:
      x->last_input_time = x->time;
      x->time += x->step;
      break;
    default:
      break;
  }
  const uint64_t life = zub::live_objects().generation(x);
  setclock_dequeue(x, x->time);
  if (!zub::live_objects().is_same(x, life)) return;
  if (updating(x->mode)) schedule_update(x, x->interval);
}

// Makes the setclock the master of its name and starts it in its mode.
void setclock_setup(setclock* x) {
  if (!x->tick_clock) x->tick_clock = clock_new(x, zub::to_method(&setclock_tick));
  x->master = 1;
  x->shadow_of = nullptr;
  x->name->thing = x;
  x->mode = mode_of(x, x->mode_name);
  x->time = x->mode == MODE_MUL ? scheduler_time() : 0.0;
  x->step = x->interval / x->factor;
  x->accumulator = 0.0;
  if (x->mode == MODE_EXT || x->mode == MODE_SMPTE || x->mode == MODE_MUL) schedule_update(x, 0.0);
}

// ---- messages: each acts on the master ----

void setclock_input(setclock* receiver, double v) {
  setclock* x = master_of(receiver);
  switch (x->mode) {
    case MODE_PASS:
      x->time = v;
      setclock_tick(x);
      break;
    case MODE_ADD:
      x->time += v;
      setclock_tick(x);
      break;
    case MODE_MUL:
      if (v != 0.0) {  // NaN included
        x->factor = v;
        x->step = x->interval / v;
        x->accumulator = 0.0;
      }
      schedule_update(x, 0.0);
      break;
    case MODE_INTERP: {
      const uint64_t life = zub::live_objects().generation(x);
      const double end = x->segment_start + x->last_value;
      x->time = end - 1.0;
      setclock_dequeue(x, end - 1.0);
      if (!zub::live_objects().is_same(x, life)) return;
      x->time = end;
      const double now = scheduler_time();
      x->last_value = v;
      double elapsed = now - x->last_input_time;
      if (elapsed <= 0.0) elapsed = 1.0;
      // At one update per interval, the time covers v in the time the previous segment took.
      x->step = v * x->interval * 1024.0 / elapsed;
      x->accumulator = 1024.0 * x->time;
      x->last_input_time = now;
      x->segment_start = x->time;
      schedule_update(x, 0.0);
      break;
    }
    default:
      break;
  }
}

void* setclock_int(setclock* x, long n) {
  setclock_input(x, double(n));
  return nullptr;
}

void* setclock_float(setclock* x, double f) {
  setclock_input(x, f);
  return nullptr;
}

void* setclock_ft1(setclock* receiver, double f) {
  setclock* x = master_of(receiver);
  x->interval = std::isnan(f) ? kMinInterval : std::clamp(f, kMinInterval, kMaxInterval);
  if (x->mode == MODE_MUL) {
    if (x->factor == 0.0) x->factor = 1.0;
    x->step = x->interval / x->factor;
    x->accumulator = 0.0;
  }
  return nullptr;
}

void* setclock_set(setclock* receiver, double v) {
  setclock* x = master_of(receiver);
  if (x->mode == MODE_PASS || x->mode == MODE_ADD)
    x->time = v;
  else
    x->time += v;
  setclock_tick(x);
  return nullptr;
}

void* setclock_bang(setclock* receiver) {
  setclock* x = master_of(receiver);
  if (x->mode != MODE_NONE && receiver->out) outlet_float(receiver->out, x->time);
  return nullptr;
}

void* setclock_reset(setclock* receiver, double v) {
  setclock* x = master_of(receiver);
  if (x->mode != MODE_INTERP) return nullptr;
  x->accumulator = x->segment_start = x->time = x->last_input_time = v;
  return nullptr;
}

void* setclock_clock(setclock* receiver, symbol*, long argc, atom* argv) {
  setclock* x = master_of(receiver);
  symbol* name = argc > 0 && argv && argv[0].type == ATYPE_SYMBOL ? to_sym(argv[0]) : ps_;
  setclock* driver = nullptr;
  if (name != ps_) {
    driver = master_of(zub::objects::setclock_cast(static_cast<object*>(name->thing)));
    if (!driver) {
      object_error(receiver, "%s not a setclock", name->name);
      return nullptr;
    }
  }
  x->master_clock = driver;
  if (updating(x->mode) && x->tick_clock) {
    clock_unset(x->tick_clock);
    if (driver) setclock_fdelay(driver, x->tick_clock, 0.0);
  }
  return nullptr;
}

long setclock_delay_m(setclock* x, zubclock* c, long delay) {
  setclock_delay(x, c, delay);
  return 0;
}

// Doubles cannot travel in a direct call: the delay comes by address.
long setclock_fdelay_m(setclock* x, zubclock* c, double* delay) {
  if (delay) setclock_fdelay(x, c, *delay);
  return 0;
}

long setclock_unset_m(setclock* x, zubclock* c) {
  setclock_unset(x, c);
  return 0;
}

void setclock_print(setclock* receiver) {
  setclock* x = master_of(receiver);
  if (!x) {
    post("system clock");
    return;
  }
  post("setclock %s at %.4f:", x->name->name, x->time);
  systhread_mutex_lock(x->pending.mutex);
  long i = 0;
  for (zubclock* c = x->pending.clocks; c; c = c->next, ++i) {
    const char* owner = c->owner ? object_classname(c->owner)->name : "";
    post(" %ld time %.4f fun %" PRIxPTR " owner %s", i, c->due, reinterpret_cast<uintptr_t>(c->fn),
         owner);
  }
  systhread_mutex_unlock(x->pending.mutex);
}

void setclock_dblclick(setclock* x) {
  setclock_print(x);
}

void setclock_assist(setclock*, void*, long m, long a, char* s) {
  const char* text = m == ASSIST_OUTLET ? " Current Time of Clock (bang Message)"
                     : a == 0           ? " Time Values or Adjustments"
                                        : " Time Update Interval";
  std::snprintf(s, kAssistChars, "%s", text);
}

// Takes the freed master's name over: the first of its shadows in the list becomes the master,
// the others its shadows; setclocks driven by the freed one are driven by the new master.
void hand_over(setclock* freed) {
  setclock* heir = nullptr;
  for (setclock* s = list_head(); s; s = s->next)
    if (s->shadow_of == freed) {
      heir = s;
      break;
    }
  if (heir) {
    for (setclock* s = list_head(); s; s = s->next)
      if (s != heir && s->shadow_of == freed) s->shadow_of = heir;
    setclock_setup(heir);
  } else if (freed->name->thing == freed) {
    freed->name->thing = nullptr;
  }
}

void setclock_free(setclock* x) {
  // Pending clocks are dropped without firing.
  zub::clockholder_free(&x->pending);
  if (x->tick_clock) clock_free(x->tick_clock);
  x->tick_clock = nullptr;
  for (setclock** p = &list_head(); *p; p = &(*p)->next) {
    if (*p == x) {
      *p = x->next;
      break;
    }
  }
  if (x->master) hand_over(x);
  // No setclock keeps driving its updates from a freed one: the heir drives them, or the
  // scheduler when there is none (their update clocks were in the freed one's list).
  setclock* heir = x->master ? zub::objects::setclock_cast(static_cast<object*>(x->name->thing))
                             : nullptr;
  for (setclock* s = list_head(); s; s = s->next) {
    if (s->master_clock != x) continue;
    s->master_clock = heir;
    if (updating(s->mode) && !s->shadow_of) schedule_update(s, 0.0);
  }
}

void* setclock_new(symbol*, long argc, atom* argv) {
  if (argc < 1 || !argv || argv[0].type != ATYPE_SYMBOL) {
    box_error("setclock", "setclock: bad arguments");
    return nullptr;
  }
  auto* x = static_cast<setclock*>(object_alloc(g_setclock_class));
  if (!x) return nullptr;
  if (!zub::clockholder_init(&x->pending)) {
    object_free(x);
    return nullptr;
  }
  x->name = to_sym(argv[0]);
  x->mode_name = argc > 1 && argv[1].type == ATYPE_SYMBOL ? to_sym(argv[1]) : ps_;
  x->factor = argc > 2 && (argv[2].type == ATYPE_LONG || argv[2].type == ATYPE_FLOAT)
                  ? to_float(argv[2])
                  : 1.0;
  if (x->factor == 0.0) x->factor = 1.0;
  x->interval = kDefaultInterval;
  x->out = c_outlet_new(x, syms().float_);
  inlet_append(x, x, syms().float_, ps_ft1);
  void* bound = x->name->thing;
  if (setclock* owner = zub::objects::setclock_cast(static_cast<object*>(bound))) {
    x->shadow_of = master_of(owner);
  } else if (bound) {
    object_error(x, "%s in use", x->name->name);
    x->mode = MODE_NONE;
  } else {
    setclock_setup(x);
  }
  x->next = list_head();
  list_head() = x;
  return x;
}

// The kernel's hooks: a live setclock, or the plain clock calls.
void hook_fdelay(object* s, void* c, double delay) {
  setclock_fdelay(zub::objects::setclock_cast(s), static_cast<zubclock*>(c), delay);
}
void hook_unset(object* s, void* c) {
  setclock_unset(zub::objects::setclock_cast(s), static_cast<zubclock*>(c));
}
int32_t hook_gettime(object* s) {
  return setclock_gettime(zub::objects::setclock_cast(s));
}

}  // namespace

namespace zub::objects {

setclock* setclock_cast(object* x) {
  if (!x || !g_setclock_class || !zub::object_valid(x) || object_class(x) != g_setclock_class)
    return nullptr;
  return reinterpret_cast<setclock*>(x);
}

void setclock_set_external(double ext, double smpte) {
  g_external_time = ext;
  g_external_smpte = smpte;
}

}  // namespace zub::objects

void setclock_fdelay(setclock* x, zubclock* c, double delay) {
  if (!c) return;
  if (!x) {
    clock_fdelay(c, delay);
    return;
  }
  x = master_of(x);
  double due = x->time + (std::isnan(delay) ? 0.0 : delay);
  if (std::isnan(due)) due = 0.0;
  // Off the list it was in and into this one with the clock's scheduler's mutex held all along,
  // so that no other thread links it elsewhere in between.
  zub::clockholder_set(&x->pending, c, due);
}

void setclock_delay(setclock* x, zubclock* c, long delay) {
  setclock_fdelay(x, c, double(delay));
}

void setclock_unset(setclock*, zubclock* c) {
  clock_unset(c);
}

double setclock_fgettime(setclock* x) {
  x = master_of(x);
  if (!x) return scheduler_time();
  switch (x->mode) {
    case MODE_PASS:
    case MODE_ADD:
    case MODE_MUL: return x->time;
    case MODE_EXT: return g_external_time;
    case MODE_SMPTE: return g_external_smpte;
    default: return scheduler_time();
  }
}

void setclock_getftime(setclock* x, double* time) {
  if (time) *time = setclock_fgettime(x);
}

int32_t setclock_gettime(setclock* x) {
  return saturate(setclock_fgettime(x));
}

void setclock_initclass() {
  if (!g_setclock_class) {
    zubclass* c = class_new("setclock", zub::to_method(&setclock_new),
                            zub::to_method(&setclock_free), long(sizeof(setclock)), nullptr,
                            ATYPE_GIMME, 0);
    if (!c) return;
    class_addmethod(c, zub::to_method(&setclock_int), "int", ATYPE_LONG, 0);
    class_addmethod(c, zub::to_method(&setclock_float), "float", ATYPE_FLOAT, 0);
    class_addmethod(c, zub::to_method(&setclock_ft1), "ft1", ATYPE_FLOAT, 0);
    class_addmethod(c, zub::to_method(&setclock_set), "set", ATYPE_FLOAT, 0);
    class_addmethod(c, zub::to_method(&setclock_bang), "bang", 0);
    class_addmethod(c, zub::to_method(&setclock_reset), "reset", ATYPE_OPT_FLOAT, 0);
    class_addmethod(c, zub::to_method(&setclock_clock), "clock", ATYPE_GIMME, 0);
    zub::add_direct<&setclock_delay_m>(c, "delay");
    zub::add_direct<&setclock_fdelay_m>(c, "fdelay");
    zub::add_direct<&setclock_unset_m>(c, "unset");
    zub::add_direct<&setclock_dblclick>(c, "dblclick");
    zub::add_direct<&setclock_assist>(c, "assist");
    class_register(syms().box, c);
    g_setclock_class = c;
  }
  zub::BuiltinServices& b = zub::builtin_services();
  b.setclock_fdelay = &hook_fdelay;
  b.setclock_unset = &hook_unset;
  b.setclock_gettime = &hook_gettime;
}
