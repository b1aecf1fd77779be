/*
 * Runs timed cord animations: a task list for each patcher, and one program-wide transition
 * between curved and straight cords. A patcher's animator is made on first use and kept in the
 * patcher's obex; its main-thread clock ticks while tasks remain and passes each object's
 * "animate" method the progress so far. Cords answer through jpatchline_animate, which updates the
 * record in x->animation and releases it at the end. The transition keeps its state in atomics,
 * because its clock may tick on the timer thread, and leaves the redrawing to a queue element.
 */
#include "patcher/cordanim.h"

#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/patcherquery.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/sched/qelem.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "patcher/cordgeom.h"
#include "patcher/patchline.h"
#include "patcher/services.h"

namespace {

double now_ms() {
  return zub::hook(&zub::TimeServices::now_ms)();
}

// ---- the per-patcher animator ----

}  // namespace

// One animation under way (the animator record holds a list of them, so the type has linkage).
struct t_cordanimtask {
  double start;
  method fn;  // the object's "animate"
  object* obj;
  void* data;
  double duration;
  bool dead;  // finished or cancelled: swept after the tick that walks the list
};

namespace {

// The progress of a task `elapsed` ms after its start; finished when the duration is reached.
inline double task_progress(const t_cordanimtask& t, double elapsed, bool* finished) {
  *finished = !(elapsed < t.duration);
  // A zero duration always counts as finished, so it never reaches the division. 250 ms into a
  // 1000 ms task gives 0.25.
  return *finished ? 1.0 : elapsed / t.duration;
}

}  // namespace

struct t_jpatcheranimator {
  object ob;
  t_jpatcher* owner;
  zubclock* clock;  // fires on the main thread
  std::vector<t_cordanimtask>* tasks;
  double now;  // the time of the tick under way, ms
  bool ticking;
  // Must equal the number of entries whose dead flag is set: sweep trusts a zero, and
  // jpatcheranimator_taskcount subtracts it.
  long dead;  // tasks marked dead and not swept yet
};

namespace {

zubclass* g_animator_class = nullptr;

symbol* animator_key() {
  static symbol* const s = gensym("##patcheranimator##");
  return s;
}

// Also has to cope with a half-built animator, when jpatcheranimator_new could make only the
// vector or only the clock.
void animator_free(t_jpatcheranimator* a) {
  if (a->clock) clock_free(a->clock);
  a->clock = nullptr;
  delete a->tasks;
  a->tasks = nullptr;
}

zubclass* animator_class() {
  if (!g_animator_class) {
    zubclass* c = class_new("jpatcheranimator", nullptr, zub::to_method(&animator_free),
                            long(sizeof(t_jpatcheranimator)), nullptr, 0);
    if (!c) return nullptr;
    class_register(gensym("nobox"), c);
    g_animator_class = c;
  }
  return g_animator_class;
}

// Closes the gaps in place and keeps the order: [A, B dead, C] becomes [A, C]. Elements move, so
// this must not run while a tick walks the list.
void sweep(t_jpatcheranimator* a) {
  if (a->dead == 0) return;
  std::vector<t_cordanimtask>& v = *a->tasks;
  size_t kept = 0;
  for (size_t i = 0; i < v.size(); ++i)
    if (!v[i].dead) v[kept++] = v[i];
  v.resize(kept);
  a->dead = 0;
}

// The early return keeps the count right when a task already marked as finished is then cancelled
// by the method it calls.
void mark_dead(t_jpatcheranimator* a, t_cordanimtask& t) {
  if (t.dead) return;
  t.dead = true;
  ++a->dead;
}

t_jpatcheranimator* find_animator(t_jpatcher* p) {
  if (!p) return nullptr;
  void* a = nullptr;
  if (object_obex_lookup(p, animator_key(), &a) != ERR_NONE || !a) return nullptr;
  return g_animator_class && object_class(a) == g_animator_class
             ? static_cast<t_jpatcheranimator*>(a)
             : nullptr;
}

// ---- the curved/straight transition ----

struct Transition {
  object ob;
  zubclock* clock;  // the scheduler's: may run on the timer thread
  qelem* redraw;    // marks every cord changed, on the main thread
};

Transition* g_transition = nullptr;
std::atomic<long> g_curved{1};
// Stored last, with release order, when a transition starts, so a reader that sees it set also
// sees that transition's start, duration and progress.
std::atomic<bool> g_running{false};
std::atomic<double> g_start{0.0};
std::atomic<double> g_duration{0.0};
std::atomic<double> g_progress{0.0};

Transition* transition() {
  if (g_transition) return g_transition;
  zubclass* c =
      class_new("jpatchlineanimator", nullptr, nullptr, long(sizeof(Transition)), nullptr, 0);
  if (!c) return nullptr;
  class_register(gensym("nobox"), c);
  auto* t = static_cast<Transition*>(object_alloc(c));
  if (!t) return nullptr;
  t->clock = clock_new(t, zub::to_method(&jpatchlineanimator_tick));
  t->redraw = qelem_new(t, zub::to_method(&jpatchlineanimator_dorepaint));
  if (!t->clock || !t->redraw) return nullptr;
  g_transition = t;
  return t;
}

void* redraw_cords(t_jpatcher* p, void*) {
  if (p && p->p_lines)
    for (llelem* e = p->p_lines->head; e; e = e->next)
      if (e->thing) jpatchline_notifychanged(static_cast<t_jpatchline*>(e->thing));
  return nullptr;
}

bool in_startup() {
  eventcontext* e = eventcontext_get();
  return e && e->cls == EVENTCONTEXT_CLASS_STARTUP;
}

t_jpatchline_animation* record_of(t_jpatchline* x) {
  return static_cast<t_jpatchline_animation*>(x->animation);
}

// Clearing the pointer matters as much as freeing: jpatchline_animate compares its data with it
// and ignores a call for a released record.
void release_record(t_jpatchline* x) {
  if (x->animation) sysmem_freeptr(x->animation);
  x->animation = nullptr;
}

void* m_animate(t_jpatchline* x, void* data, double progress, long finished) {
  return jpatchline_animate(x, data, progress, finished);
}

}  // namespace

t_jpatcheranimator* jpatcheranimator_new(t_jpatcher* p) {
  zubclass* c = animator_class();
  if (!c) return nullptr;
  auto* a = static_cast<t_jpatcheranimator*>(object_alloc(c));
  if (!a) return nullptr;
  a->owner = p;
  a->tasks = new (std::nothrow) std::vector<t_cordanimtask>();
  a->clock = clock_new(a, zub::to_method(&jpatcheranimator_tick));
  if (!a->tasks || !a->clock) {
    object_free(a);
    return nullptr;
  }
  clock_set_mainthread(a->clock, 1);
  return a;
}

t_jpatcheranimator* jpatcheranimator_get(t_jpatcher* p) {
  if (!p) return nullptr;
  if (t_jpatcheranimator* a = find_animator(p)) return a;
  t_jpatcheranimator* a = jpatcheranimator_new(p);
  // The patcher's store owns it: it is freed with the patcher.
  if (a && object_obex_store(p, animator_key(), a) != ERR_NONE) {
    object_free(a);
    return nullptr;
  }
  return a;
}

void jpatcheranimator_addtask(t_jpatcheranimator* a, object* x, void* data, double duration) {
  if (!a || !x) return;
  if (!(duration > 0)) duration = 0;  // NaN and negative durations finish at once
  static symbol* const animate = gensym("animate");
  a->tasks->push_back(t_cordanimtask{now_ms(), zgetfn(x, animate), x, data, duration, false});
  // Only the first entry starts the clock. With more entries a tick is already pending, or one is
  // under way and rearms the clock when it ends.
  if (a->tasks->size() == 1) clock_fdelay(a->clock, 0);
}

void jpatcheranimator_canceltasks(t_jpatcheranimator* a, object* x) {
  if (!a || !x) return;
  for (t_cordanimtask& t : *a->tasks)
    if (t.obj == x) mark_dead(a, t);
  // A tick under way sweeps when it has walked the list; elements never leave under its walk.
  if (a->ticking) return;
  sweep(a);
  if (a->tasks->empty()) clock_unset(a->clock);
}

namespace {

// Advances the task: its object's "animate" hears the progress, and a finished task (or one
// without a method) is marked for the sweep. The list may grow (and move) during the call: the
// task is not read after it.
void jpatcheranimator_tick_task(t_cordanimtask& t, t_jpatcheranimator* a) {
  // A method called earlier in the same tick may have cancelled this task.
  if (t.dead) return;
  if (!t.fn) {
    mark_dead(a, t);
    return;
  }
  bool finished = false;
  const double progress = task_progress(t, a->now - t.start, &finished);
  // Marked before the call, because the method may free the object or start a new animation for
  // it, and the finished entry must not run again.
  if (finished) mark_dead(a, t);
  const method fn = t.fn;
  object* obj = t.obj;
  void* data = t.data;
  zub::invoke<void*>(fn, obj, data, progress, long(finished ? 1 : 0));
}

}  // namespace

void jpatcheranimator_tick(t_jpatcheranimator* a) {
  if (!a || a->ticking) return;
  a->now = now_ms();
  a->ticking = true;
  // Tasks added by the calls below wait for the next tick.
  const size_t n = a->tasks->size();
  // The element is indexed afresh each time, since a method that adds a task can make the vector
  // reallocate.
  for (size_t i = 0; i < n; ++i) jpatcheranimator_tick_task((*a->tasks)[i], a);
  a->ticking = false;
  sweep(a);
  if (!a->tasks->empty()) clock_fdelay(a->clock, 33.0);
}

// ---- cord animations ----

void jpatchline_wiggle(t_jpatchline* x, double duration) {
  if (!x) return;
  t_jpatcheranimator* a = jpatcheranimator_get(x->patcher);
  if (!a) return;
  if (x->animation) {
    // The old task holds a pointer to the record, so it is cancelled before the record is freed.
    jpatcheranimator_canceltasks(a, reinterpret_cast<object*>(x));
    release_record(x);
  }
  auto* rec =
      static_cast<t_jpatchline_animation*>(sysmem_newptrclear(sizeof(t_jpatchline_animation)));
  if (!rec) return;
  x->animation = rec;
  jpatcheranimator_addtask(a, reinterpret_cast<object*>(x), rec, duration);
}

// A call whose data is not the cord's current record is ignored. On the finishing call the removal
// flag is read first, then the record is released, and only then is the cord freed or redrawn.
void* jpatchline_animate(t_jpatchline* x, void* data, double progress, long finished) {
  if (!x || !data || data != x->animation) return nullptr;
  record_of(x)->progress = progress;
  if (!finished) {
    jpatchline_notifychanged(x);
    return nullptr;
  }
  const bool removal = record_of(x)->removal != 0;
  release_record(x);
  if (removal)
    object_free(x);
  else
    jpatchline_notifychanged(x);
  return nullptr;
}

// Drops the task and the record without calling "animate", so a pending removal does not take
// place and no redraw is asked for here. Looking the animator up with find_animator avoids making
// one just to cancel.
void jpatchline_cancelanimations(t_jpatchline* x) {
  if (!x || !x->animation) return;
  jpatcheranimator_canceltasks(find_animator(x->patcher), reinterpret_cast<object*>(x));
  release_record(x);
}

// Takes the cord over from the caller: it is freed at once when there is no record to animate
// with, otherwise by the finishing call of jpatchline_animate.
void jpatchline_free_animated(t_jpatchline* x, double duration) {
  if (!x) return;
  jpatchline_wiggle(x, duration);
  t_jpatchline_animation* rec = record_of(x);
  if (!rec) {
    object_free(x);  // no animator: the cord goes at once
    return;
  }
  t_pt grow{0, 0};
  t_jpatchline_trail* t = x->trail;
  if (x->box1) {
    jpatchline_getendpoint(x, &grow.x, &grow.y);
    if (t && t->count > 0) --t->count;
    rec->growend = 1;
  } else {
    jpatchline_getstartpoint(x, &grow.x, &grow.y);
    if (t && t->count > 0) {
      // Drops the first point by shifting the rest down: [A, B, C] with count 3 becomes [B, C]
      // with count 2.
      for (int32_t i = 1; i < t->count; ++i) t->points[i - 1] = t->points[i];
      --t->count;
    }
    rec->growstart = 1;
  }
  rec->growx = grow.x;
  rec->growy = grow.y;
  rec->split = 1.0;
  rec->removal = 1;
  jpatchline_notifychanged(x);
}

// ---- the curved flag and its transition ----

long jpatchline_getcurved(void) {
  return g_curved.load(std::memory_order_relaxed);
}

// The flag changes at once, even when no transition can run or during startup. A transition lasts
// 2500 ms if the modifiers contain the value 2, otherwise 1000 ms towards curved and 500 ms
// towards straight. A call during a transition restarts it from 0.
void jpatchline_setcurved(long curved) {
  const long mods = zub::hook(&zub::patcher::CordServices::current_modifiers)();
  const double duration = (mods & 2) ? 2500.0 : curved ? 1000.0 : 500.0;
  Transition* t = transition();
  g_curved.store(curved ? 1 : 0, std::memory_order_relaxed);
  if (!t || in_startup()) return;
  g_duration.store(duration, std::memory_order_relaxed);
  g_progress.store(0.0, std::memory_order_relaxed);
  g_start.store(now_ms(), std::memory_order_relaxed);
  g_running.store(true, std::memory_order_release);
  clock_fdelay(t->clock, 0);
}

// With a duration of 1000 ms, a tick 250 ms after the start stores 0.25 and asks for the next one
// 33 ms later. The last tick also sets the queue element, so the cords are redrawn once more with
// the transition over.
void jpatchlineanimator_tick(object* a) {
  auto* t = reinterpret_cast<Transition*>(a);
  if (!t) return;
  const double elapsed = now_ms() - g_start.load(std::memory_order_relaxed);
  const double duration = g_duration.load(std::memory_order_relaxed);
  if (elapsed < duration) {
    g_progress.store(elapsed / duration, std::memory_order_release);
    clock_fdelay(t->clock, 33.0);
  } else {
    // Progress reaches 1.0 before the running flag is cleared; a reader that finds 1.0 with the
    // flag still set gets false from cord_transition_running.
    g_progress.store(1.0, std::memory_order_release);
    g_start.store(0.0, std::memory_order_relaxed);
    g_running.store(false, std::memory_order_release);
  }
  qelem_set(t->redraw);
}

void jpatchlineanimator_dorepaint(object*) {
  patcher_eachdo(zub::to_method(&redraw_cords), nullptr);
}

namespace zub::patcher {

// Writes *progress only when it answers true; the pointer may be null.
bool cord_transition_running(double* progress) {
  if (!g_running.load(std::memory_order_acquire)) return false;
  const double p = g_progress.load(std::memory_order_acquire);
  if (!(p < 1.0)) return false;
  if (progress) *progress = p;
  return true;
}

void cord_connect_animation(t_jpatchline* x, long ms, bool growend, bool growstart, t_pt from,
                            double split) {
  jpatchline_wiggle(x, double(ms));
  t_jpatchline_animation* rec = x ? record_of(x) : nullptr;
  if (!rec) return;
  rec->growend = growend ? 1 : 0;
  // The end wins: when both are asked for, growend is 1 and growstart is 0.
  rec->growstart = growend ? 0 : growstart ? 1 : 0;
  rec->growx = from.x;
  rec->growy = from.y;
  rec->split = split;
}

long jpatcheranimator_taskcount(t_jpatcher* p) {
  t_jpatcheranimator* a = find_animator(p);
  if (!a) return 0;
  // Tasks marked dead but not yet swept are left out: 3 entries with 1 dead give 2.
  return long(a->tasks->size()) - a->dead;
}

void cordanim_addmethods(zubclass* c) {
  class_addmethod(c, zub::to_method(&m_animate), "animate", ATYPE_CANT, 0);
}

}  // namespace zub::patcher
