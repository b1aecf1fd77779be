/*
 * Turns scheduler time into a musical position in ticks and runs functions at chosen positions. A
 * clock source answers position, state, tempo and time signature; the internal one reads them from
 * the model, where an anchor (a time and the position held at that time) and a rate give the
 * position. Events wait in ordered lists, and two scheduler clocks are set for the next regular
 * and the next permanent event. Any change of tempo, source or transport state must first pin the
 * anchor, then change the rates, then set those clocks again. One lock guards the tables of models
 * and sources, another all the event lists, and neither the event functions nor the client
 * notifications run under the event lock. Notifications arriving on threads that run no scheduler
 * are copied and applied later by a clock of the model.
 */
#include "kernel/sched/itm.h"

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/sched/itmclock.h"
#include "kernel/sched/itmlist.h"
#include "kernel/sched/itmunits.h"
#include "kernel/sched/scheduler.h"
#include "kernel/sched/timeobj.h"
#include "kernel/sched/timer.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/systhread.h"

namespace zub {

// A notification that came on a thread that does not run the model: a copy of its data, applied
// on the model's scheduler.
struct ItmPending {
  // Compared by symbol pointer in apply_pending, which takes the messages in the order they came.
  symbol* msg;
  // Whether the sender passed data at all. For "updatestate" this is the whole message: data means
  // started, none means stopped.
  bool hasdata;
  // For "tempo" the first number is the new tempo; for "seek" the two are the old and the new
  // position.
  double d[2];
  itm_timesig_change ts;
};

// The C++ members of a model, kept apart and deleted by itm_free. The named lists belong to it and
// are guarded by the event lock; the pending notifications have a mutex of their own, so a sender
// never waits for event work.
struct ItmState {
  std::map<symbol*, ItmEventList*> named;
  std::mutex pending_mutex;
  std::vector<ItmPending> pending;
  // Runs applier_fn on the model's scheduler. It is set whenever a notification is added to the
  // pending ones.
  zubclock* applier = nullptr;
  // The tick clock was last set for this position while the anchors and rates were those of
  // this epoch; the epoch changes with every re-anchoring and change of rate.
  double poked_pos = 0.0;
  // Starts at 0 while the epoch starts at 1, so the two cannot match before the tick clock has
  // been set once.
  uint64_t poked_epoch = 0;
  std::atomic<uint64_t> epoch{1};
};

}  // namespace zub

using zub::ItmEventList;
using zub::ItmPending;
using zub::ItmState;

namespace {

// Two flags, because itm_initclass calls build_classes from inside its own call_once, and itm_new
// calls it again; with a single flag that inner call would wait for itself.
std::once_flag g_itm_classes_once;
std::once_flag g_itm_init_once;
// Null until build_classes has run; until then is_itm answers false for any pointer.
zubclass* g_itm_class = nullptr;
zubclass* g_source_class = nullptr;

// The tables of models (name to the models of that name, the first one first) and of clock
// sources (name to source). Held while a model is looked up and made, so that one scheduler
// never gets two models of a name.
std::recursive_mutex& tables_mutex() {
  // Never deleted, so calls made while the process shuts down still find it. It is recursive
  // because itm_getnamed holds it across itm_new, which takes it again and may take it once more
  // in itm_clocksource_getnamed.
  static auto* m = new std::recursive_mutex;
  return *m;
}
// A name can have several models, one for each scheduler that asked for it through itm_getnamed.
std::unordered_map<symbol*, std::vector<itm*>>& models() {
  static auto* t = new std::unordered_map<symbol*, std::vector<itm*>>;
  return *t;
}
std::unordered_map<symbol*, itm_clocksource*>& sources() {
  static auto* t = new std::unordered_map<symbol*, itm_clocksource*>;
  return *t;
}
std::atomic<int32_t> g_model_count{0};

// The one lock of every event list.
std::mutex& events_mutex() {
  // Not recursive: code that holds it must let go before it runs an event's function, since that
  // function may call itm_seek or itm_poke, which take it.
  static auto* m = new std::mutex;
  return *m;
}

// Both are set in itm_initclass and are null before. The default source is the internal one.
itm_clocksource* g_internal = nullptr;
itm_clocksource* g_default = nullptr;
std::atomic<itm*> g_global{nullptr};

// Interned once, so messages and names can be compared by pointer.
struct Names {
  symbol* internal = gensym("internal");
  symbol* empty = gensym("");
  symbol* defaultname = gensym("<default>");
  symbol* defaultword = gensym("default");
  symbol* nobox = gensym("nobox");
  symbol* pounds = gensym("#S");
  symbol* poundp = gensym("#P");
  symbol* tempo = gensym("tempo");
  symbol* start = gensym("start");
  symbol* stop = gensym("stop");
  symbol* updatestate = gensym("updatestate");
  symbol* seek = gensym("seek");
  symbol* timesigchanged = gensym("timesigchanged");
  symbol* getsr = gensym("getsr");
  symbol* dsp = gensym("dsp");
  symbol* owner = gensym("owner");
  symbol* pluginterface = gensym("##pluginterface##");
  symbol* plugcontext = gensym("plugcontext");
  symbol* defaultclocksource = gensym("##defaultclocksourcename##");
  symbol* plugsync = gensym("##plugsync_host##");
};
const Names& names() {
  static const Names n;
  return n;
}

// A NaN compares false with everything and would break the order of the event lists. Infinities
// pass through unchanged.
double sanitized(double v) { return std::isnan(v) ? 0.0 : v; }

// Clock sources.

// The sample rate of the audio engine: the object bound to "dsp" answers "getsr" with the
// address of the double to fill; without one the double stays as the caller set it.
void ask_dsp_sr(itm_clocksource*, itm*, double* sr) {
  void* dsp = names().dsp->thing;
  if (dsp && zub::object_valid(dsp)) object_method(dsp, names().getsr, sr);
}

void internal_ticks(itm_clocksource*, itm* x, double* ticks) {
  if (x->running)
    *ticks = (zub::itm_now(x) - x->anchortime) * x->tpm + x->anchorpos;
  else
    *ticks = x->anchorpos;
}
long internal_state(itm_clocksource*, itm* x) { return x->running; }
void internal_tempo(itm_clocksource*, itm* x, double* tempo) { *tempo = x->tempo; }
void internal_timesig(itm_clocksource*, itm* x, long* num, long* den) {
  *num = x->tsnum;
  *den = x->tsden;
}

// What a named source says before anyone fills it in.
void placeholder_ticks(itm_clocksource*, itm*, double* ticks) { *ticks = 0.0; }
long placeholder_state(itm_clocksource*, itm*) { return 0; }
void placeholder_tempo(itm_clocksource*, itm*, double* tempo) { *tempo = 127.0; }
void placeholder_timesig(itm_clocksource*, itm*, long* num, long* den) {
  *num = 4;
  *den = 4;
}

// A source that is not internal begins with the placeholder functions, so a model can use it
// before its provider has put its own in. Null when the object cannot be made.
itm_clocksource* make_source(symbol* name, bool internal) {
  auto* s = static_cast<itm_clocksource*>(object_alloc(g_source_class));
  if (!s) return nullptr;
  s->name = name;
  s->spare = nullptr;
  s->getsr = ask_dsp_sr;
  if (internal) {
    s->getticks = internal_ticks;
    s->getstate = internal_state;
    s->gettempo = internal_tempo;
    s->gettimesig = internal_timesig;
  } else {
    s->getticks = placeholder_ticks;
    s->getstate = placeholder_state;
    s->gettempo = placeholder_tempo;
    s->gettimesig = placeholder_timesig;
  }
  object_register(names().nobox, symbol_unique(), s);
  return s;
}

// There is one internal source for all models; it keeps no position of its own and reads
// everything from the model passed to it.
bool is_internal(itm* x) { return x->source == g_internal; }

// Rates, anchors and pokes.

void bump_epoch(itm* x) { x->state->epoch.fetch_add(1, std::memory_order_relaxed); }

// At tempo 120 and 480 ticks a quarter, tpm is 480 * 120 / 60000 = 0.96 ticks per millisecond and
// mpt is its inverse, about 1.042 ms per tick. itm_gettempo never answers zero, so the tempo
// cannot make the division fail. The new epoch marks an already set tick clock as computed from
// old rates.
void compute_rates(itm* x) {
  const double t = itm_gettempo(x);
  const double r = itm_getresolution();
  x->tpm = r * t / 60000.0;
  x->mpt = 60000.0 / (t * r);
  bump_epoch(x);
}

bool clock_isset(zubclock* c) {
  return std::atomic_ref<zubclock**>(c->list).load(std::memory_order_acquire) != nullptr;
}

// Records the position and the epoch along with setting the clock, so that itm_poke_first_locked
// can tell whether the setting still holds. Callers hold the event lock.
void poke_tick(itm* x, double pos) {
  // Set for the time itself rather than for a delay from now: one reading of the time less.
  const double now = zub::itm_now(x);
  double when = itm_getfuturems(x, pos);
  // Written as a negation so that a NaN, like a time already past, becomes now.
  if (!(when >= now)) when = now;
  x->state->poked_pos = pos;
  x->state->poked_epoch = x->state->epoch.load(std::memory_order_relaxed);
  clock_fset(x->tickclock, when);
}

void notify_clients(itm* x, symbol* msg) { object_notify(x, msg, nullptr); }

// Runs one event: inside an event context of the model, with the logical position set to the
// event's, so that itm_getticks answers the event's position on this thread.
void run_event(itm* x, method fn, void* owner, double pos) {
  // Without a function no context is opened and the logical position stays as it was.
  if (!fn) return;
  eventcontext_begin(ITM_EVENTCONTEXT_CLASS, 0, 0, x);
  // Restored afterwards, because an event can run inside another event of the same model, and the
  // outer one must get its own position back.
  const double previous = x->logical;
  x->logical = pos;
  zub::fn_cast<void (*)(void*)>(fn)(owner);
  x->logical = previous;
  eventcontext_end();
}

// The tick clock: runs the regular events that are due.
void tick_fn(itm* x) {
  // A stopped model runs nothing and leaves the tick clock unset; itm_resume sets it again through
  // itm_seek.
  if (itm_getstate(x) <= 0) return;
  // Cleared first, so that finding it set further down means a function of this firing has moved
  // the transport.
  x->seekflag = 0;
  // Read once: every event of this firing is judged against the same position, however long the
  // functions take.
  const double p = itm_getticks(x);
  const double previous = x->logical;
  bool context = false;
  std::unique_lock lock(events_mutex());
  for (int32_t n = 0;; ++n) {
    itmclock* e = x->regular->first();
    if (!e) break;
    if (n >= x->limit) {
      // The rest run in the next firing, so that one firing never runs away with the thread
      // and no event is left waiting for something else to set the tick clock.
      clock_fdelay(x->tickclock, 0.0);
      break;
    }
    // Events up to 3 ticks ahead count as due, which spares a separate firing for a tiny
    // remainder. At position 957.5 an event at 960 is 2.5 ahead and runs now, while one at 961 is
    // 3.5 ahead and gets the clock set for it.
    if (e->position - p > 3.0) {
      poke_tick(x, e->position);
      break;
    }
    // Taken out before its function runs, so the function finds its clock free and can set it
    // again.
    x->regular->remove(e);
    std::atomic_ref<itm*>(e->model).store(nullptr, std::memory_order_release);
    // Copied while the lock is held: once it is released the clock may change, and e is not read
    // again.
    const method fn = e->fn;
    void* owner = e->owner;
    const double pos = e->position;
    lock.unlock();
    if (fn) {
      // One event context serves every event of the firing (each sees only its own position):
      // contexts are allocated, and a firing may run hundreds of events.
      if (!context) {
        eventcontext_begin(ITM_EVENTCONTEXT_CLASS, 0, 0, x);
        context = true;
      }
      x->logical = pos;
      zub::fn_cast<void (*)(void*)>(fn)(owner);
      x->logical = previous;
    }
    // itm_seek has already moved the remaining events and set the tick clock, so the position read
    // at the start no longer applies. This leaves the loop without the lock.
    if (x->seekflag) break;
    lock.lock();
  }
  if (lock.owns_lock()) lock.unlock();
  if (context) eventcontext_end();
}

// The permanent clock: runs the permanent events at the position it was set for.
void perm_fn(itm* x) {
  // Permanent events stay in their list after running, so a transport that loops back meets them
  // again. The clock fires for one target, runs the events close to it, then is set for the first
  // event beyond.
  if (itm_getstate(x) <= 0) return;
  x->seekflag = 0;
  const double p = itm_getticks(x);
  std::unique_lock lock(events_mutex());
  x->lastperm = nullptr;
  const double s = x->permtarget;
  // A clock usually fires a little late. Set for 960 and firing at 963.2, it takes 960 as the
  // reference, so the window of 959 to 961 holds the event; a window around 963.2 would miss it.
  // If the clock fires early, or more than 5 ticks late, the real position is used.
  const double ref = (s >= 0.0 && p - s >= 0.0 && p - s <= 5.0) ? s : p;
  auto& items = x->permanent->items;
  auto it = items.lower_bound(zub::ItmEventKey{ref - 1.0, 0, nullptr});
  itmclock* next = nullptr;
  bool seeked = false;
  for (;;) {
    if (it == items.end()) break;
    // The first event past the window is the next target.
    if (it->pos > ref + 1.0) {
      next = it->clock;
      break;
    }
    // A copy of the key, not the iterator: while the lock is released the function may take this
    // very event out of the list. The search after the call then continues from the key's value,
    // whether or not the event is still there.
    const zub::ItmEventKey key = *it;
    // Noted before the function runs, so that itm_updatepermanent, if called from it, does not set
    // the clock for this same event again.
    x->lastperm = key.clock;
    const method fn = key.clock->fn;
    void* owner = key.clock->owner;
    lock.unlock();
    run_event(x, fn, owner, key.pos);
    lock.lock();
    if (x->seekflag) {
      seeked = true;
      break;
    }
    it = items.upper_bound(key);
  }
  // The function may have stopped the transport; then no further event is waited for.
  if (itm_getstate(x) <= 0) return;
  if (next) {
    zub::itm_pokeperm_locked(x, next);
    return;
  }
  // With the end of the list reached and no seek, the permanent clock stays unset until a seek or
  // an update sets it.
  if (!seeked) return;
  lock.unlock();
  const double now = itm_getticks(x);
  lock.lock();
  // After a seek the iterator and the old reference mean nothing, so the next event is looked up
  // from the new position.
  if (itmclock* e = x->permanent->first_from(now)) zub::itm_pokeperm_locked(x, e);
}

// Notifications from other threads, applied on the model's scheduler.

void apply_pending(itm* x, const ItmPending& n);

// The pending notifications are swapped out under the mutex and applied outside it, in order of
// arrival. Applying them notifies clients, and other threads can go on adding in the meantime.
void applier_fn(itm* x) {
  std::vector<ItmPending> todo;
  {
    std::lock_guard lock(x->state->pending_mutex);
    todo.swap(x->state->pending);
  }
  for (const ItmPending& n : todo) apply_pending(x, n);
}

enum class Route { Apply, Defer, Ignore };

// Whether the calling thread runs the model's scheduler (apply at once), runs another
// scheduler (the notification is not for it), or runs none (the audio thread, a host's thread:
// copy and apply it on the model's scheduler).
Route route_of(itm* x) {
  // Inside an event of this model the thread is running its scheduler, whatever the tests below
  // would say.
  if (zub::itm_inevent(x)) return Route::Apply;
  zubscheduler* g = scheduler_getglobal();
  zubscheduler* target = zub::scheduler_chaintarget(x->scheduler);
  zubscheduler* current = scheduler_get();
  if (current != g) return zub::scheduler_chaintarget(current) == target ? Route::Apply
                                                                         : Route::Ignore;
  if (systhread_isaudiothread()) return Route::Defer;
  // Here scheduler_get has answered the global scheduler, which alone does not show that this
  // thread runs it. The kind of thread decides: the timer thread with overdrive on, the main
  // thread with it off.
  const bool runs_global =
      zub::sched_overdrive() ? systhread_istimerthread() != 0 : systhread_ismainthread() != 0;
  if (runs_global) return target == g ? Route::Apply : Route::Ignore;
  return Route::Defer;
}

// Attributes of "itm".

long attr_answer(long* ac, atom** av, atom a) {
  // Shared by the getters, each of which answers exactly one atom.
  if (atom_alloc(ac, av, nullptr) != ERR_NONE) return ERR_OUT_OF_MEMORY;
  (*av)[0] = a;
  *ac = 1;
  return ERR_NONE;
}

long sr_get(itm* x, void*, long* ac, atom** av) {
  atom a;
  atom_setfloat(&a, itm_getsr(x));
  return attr_answer(ac, av, a);
}

long tempo_get(itm* x, void*, long* ac, atom** av) {
  atom a;
  atom_setfloat(&a, itm_gettempo(x));
  return attr_answer(ac, av, a);
}

// Also reached from a change of source, through the "tempo" attribute. With an external source the
// number given is not stored as the model's tempo; compute_rates asks the source instead.
void set_tempo(itm* x, double v) {
  // The negated test refuses NaN along with zero and negative values.
  if (!(v > 0.0) || !std::isfinite(v)) {
    object_error(x, "cannot set master clock tempo negative or zero");
    return;
  }
  if (v == x->prevtempo) return;
  // May come before the sync: the position is computed from tpm, which changes only in
  // compute_rates.
  if (is_internal(x)) x->tempo = v;
  // Pins the position reached at the old rate. Otherwise the time since the anchor would be
  // counted again at the new one: 1000 ms at tempo 120 is 960 ticks, but after a change to 60 it
  // would read 480.
  itm_sync(x);
  compute_rates(x);
  // Both event clocks were set for times computed from the old rate.
  if (itm_getstate(x) > 0) zub::itm_repoke(x);
  x->prevtempo = v;
}

long tempo_set(itm* x, void*, long ac, atom* av) {
  if (ac < 1 || !av) return ERR_GENERIC;
  set_tempo(x, double(atom_getfloat(av)));
  return ERR_NONE;
}

long source_get(itm* x, void*, long* ac, atom** av) {
  atom a;
  atom_setsym(&a, x->sourcename ? x->sourcename : names().internal);
  return attr_answer(ac, av, a);
}
long source_set(itm* x, void*, long ac, atom* av) {
  if (ac < 1 || !av) return ERR_GENERIC;
  itm_clocksource_assign(x, atom_getsym(av));
  return ERR_NONE;
}

// Read-only values: writes are refused (without a setter of its own an attribute would write
// into the object at its offset).
long refuse_set(itm*, void*, long, atom*) { return ERR_GENERIC; }

long externalsync_get(itm* x, void*, long* ac, atom** av) {
  atom a;
  atom_setlong(&a, is_internal(x) ? 0 : 1);
  return attr_answer(ac, av, a);
}

// Runs where the model's scheduler runs, either straight from itm_notify or later from applier_fn.
// Messages other than "updatestate" do nothing without data.
void apply_pending(itm* x, const ItmPending& n) {
  const Names& k = names();
  if (n.msg == k.updatestate) {
    // Done before running changes, since the internal source computes its position differently
    // when stopped.
    itm_sync(x);
    if (n.hasdata) {
      compute_rates(x);
      x->running = 1;
      const double p = itm_getticks(x);
      // A seek from a position to itself moves no pending delay, but it anchors afresh and sets
      // the event clocks. Clients are told afterwards, when the position is settled.
      itm_seek(x, p, p);
      notify_clients(x, k.start);
    } else {
      x->running = 0;
      // The permanent clock may still fire; perm_fn then sees the stopped state and returns.
      clock_unset(x->tickclock);
      notify_clients(x, k.stop);
    }
  } else if (n.msg == k.tempo) {
    // Goes through the attribute, and so through the checks in set_tempo.
    if (n.hasdata) object_attr_setfloat(x, k.tempo, float(n.d[0]));
  } else if (n.msg == k.seek) {
    if (n.hasdata) itm_seek(x, n.d[0], n.d[1]);
  } else if (n.msg == k.timesigchanged) {
    if (n.hasdata)
      itm_settimesignature_base(x, n.ts.num, n.ts.den, n.ts.originpos, n.ts.originbar);
  }
}

// Moves the time-signature origin from the old position to the new one (internal source only).
void move_origin(itm* x, double o, double n) {
  // Works with the signature stored in the model at that moment, so itm_settimesignature_base
  // calls it before storing the new one: the bars up to the change are counted in the old
  // signature. A negative or NaN target changes nothing.
  if (!(n >= 0.0) || !is_internal(x)) return;
  long bar = 1, beat = 1;
  double u = 0.0;
  // Moving back, the old origin may lie ahead of the target, so bars are counted from zero by
  // signature alone. The counts are zero-based here: in 4/4 at 480 ticks a quarter, position 4320
  // is 2 bars and 1 beat on, which gives bar 3, beat 2, or bar 3, beat 1 with resetbarcount.
  if (o > n) {
    long bars = 0, beats = 0;
    itm_tickstobarbeatunits_timesig(x->tsnum, x->tsden, n, &bars, &beats, &u, 0);
    bar = bars + 1;
    if (x->resetbarcount) {
      beat = 1;
      u = 0.0;
    } else {
      beat = beats + 1;
    }
  } else {
    itm_tickstobarbeatunits(x, n, &bar, &beat, &u, 1);
    if (x->resetbarcount) {
      // With resetbarcount a new bar starts at the origin. A change at bar 3, beat 2 therefore
      // begins bar 4, while one within the first 240 units of bar 3 still counts as the start of
      // bar 3.
      const bool keep = beat == 1 && u <= 240.0;
      u = 0.0;
      if (!keep) {
        bar += 1;
        beat = 1;
      }
    }
  }
  x->originpos = n;
  x->originbar = int32_t(bar);
  x->originbeat = int32_t(beat);
  x->originunits = u;
}

// The lists belong to the model, the clocks in them do not: clear() leaves each clock without a
// list or a model, so none keeps a pointer to the dying one. The current list is one of these
// lists and is not deleted separately.
void free_lists(itm* x) {
  std::lock_guard lock(events_mutex());
  x->regular->clear();
  x->permanent->clear();
  for (auto& [name, list] : x->state->named) {
    list->clear();
    delete list;
  }
  x->state->named.clear();
  delete x->regular;
  delete x->permanent;
  x->regular = nullptr;
  x->permanent = nullptr;
  x->current = nullptr;
}

// The model leaves the tables first, so no lookup can hand it out while it is taken apart. The
// clocks go before the lists and the state, because their functions read both.
void itm_free(itm* x) {
  {
    std::lock_guard lock(tables_mutex());
    auto found = models().find(x->name);
    if (found != models().end()) {
      auto& list = found->second;
      std::erase(list, x);
      if (list.empty()) models().erase(found);
    }
  }
  g_model_count.fetch_sub(1, std::memory_order_relaxed);
  if (x->source && !is_internal(x)) object_detach_byptr(x, x->source);
  clock_free(x->tickclock);
  clock_free(x->permclock);
  if (x->state) clock_free(x->state->applier);
  x->tickclock = x->permclock = nullptr;
  if (x->regular) free_lists(x);
  if (x->hostsync) {
    // Other models have sync records too; the symbol is cleared only if it names this one.
    if (names().plugsync->thing == x->hostsync) names().plugsync->thing = nullptr;
    sysmem_freeptr(x->hostsync);
    x->hostsync = nullptr;
  }
  delete x->state;
  x->state = nullptr;
}

void build_classes() {
  std::call_once(g_itm_classes_once, [] {
    zubclass* s = class_new("itm_clocksource", nullptr, nullptr, sizeof(itm_clocksource),
                            nullptr, 0);
    g_source_class = s;

    zubclass* c = class_new("itm", nullptr, zub::to_method(&itm_free), sizeof(itm), nullptr, 0);
    if (c) {
      class_addmethod(c, zub::direct_method<&itm_notify>(), "notify", ATYPE_CANT, 0);
      symbol* f64 = gensym("float64");
      if (void* a = attr_offset_new("sr", f64, 0, zub::to_method(&sr_get),
                                    zub::to_method(&refuse_set), 0))
        class_addattr(c, a);
      if (void* a = attr_offset_new("tempo", f64, 0, zub::to_method(&tempo_get),
                                    zub::to_method(&tempo_set), 0))
        class_addattr(c, a);
      if (void* a = attr_offset_new("clocksource", gensym("symbol"), 0,
                                    zub::to_method(&source_get), zub::to_method(&source_set), 0))
        class_addattr(c, a);
      // The one attribute without a getter or setter here: it is read and written in place at its
      // offset.
      if (void* a = attr_offset_new("resetbarcount", gensym("char"), 0, nullptr, nullptr,
                                    long(offsetof(itm, resetbarcount))))
        class_addattr(c, a);
      if (void* a = attr_offset_new("externalsync", gensym("char"),
                                    ATTRFLAG_NOSET | ATTRFLAG_USER_NOSET,
                                    zub::to_method(&externalsync_get),
                                    zub::to_method(&refuse_set), 0))
        class_addattr(c, a);
      class_register(names().nobox, c);
    }
    g_itm_class = c;
    zub::itmclock_initclass();
    zub::time_initclasses();
  });
}

}  // namespace

// ItmEventList.

namespace zub {

namespace {
// One counter for all lists. It starts at 1, which leaves 0 for search keys that must come before
// any event at the same position.
std::atomic<uint64_t> g_seq{1};
}

uint64_t itm_next_seq() { return g_seq.fetch_add(1, std::memory_order_relaxed); }

// The clock must be in no list. Events at equal positions keep the order of insertion through the
// sequence number. Callers hold the event lock.
void ItmEventList::insert(itmclock* c) {
  if (std::isnan(c->position)) c->position = 0.0;
  c->seq = itm_next_seq();
  // The position as filed. remove() searches with it, so the clock is found even if its position
  // has been changed since.
  c->keypos = c->position;
  c->list = this;
  const ItmEventKey key{c->position, c->seq, c};
  if (spare.empty()) {
    items.insert(key);
    return;
  }
  // A node of an earlier removal: clocks are set and unset all the time, and the allocator
  // would otherwise be called on every one.
  auto node = std::move(spare.back());
  spare.pop_back();
  // The value can be rewritten because the node is outside any set; inside one it is constant.
  node.value() = key;
  items.insert(std::move(node));
}

// False when the clock is in another list or in none. The clock's model pointer is left alone:
// tick_fn clears it itself, while clear() does so for every clock.
bool ItmEventList::remove(itmclock* c) {
  if (c->list != this) return false;
  // The first clock is the one taken out most (each run event): no search for it.
  auto found = items.begin();
  if (found == items.end() || found->clock != c)
    found = items.find(ItmEventKey{c->keypos, c->seq, c});
  if (found != items.end()) {
    auto node = items.extract(found);
    // Up to kSpareNodes nodes are kept for reuse; beyond that the node is freed.
    if (spare.size() < kSpareNodes) spare.push_back(std::move(node));
  }
  c->list = nullptr;
  return true;
}

// The first event at or after the position, or null when there is none.
itmclock* ItmEventList::first_from(double pos) const {
  auto it = items.lower_bound(ItmEventKey{pos, 0, nullptr});
  return it == items.end() ? nullptr : it->clock;
}

void ItmEventList::clear() {
  for (const ItmEventKey& k : items) {
    k.clock->list = nullptr;
    std::atomic_ref<itm*>(k.clock->model).store(nullptr, std::memory_order_release);
  }
  items.clear();
}

// The event lock for code outside this unit. Functions whose names end in _locked expect it to be
// held, and it must not be taken twice by one thread.
void itm_events_lock() { events_mutex().lock(); }
void itm_events_unlock() { events_mutex().unlock(); }

bool is_itm(const void* p) {
  // Validity is tested before the class is read, so a stale pointer gives false.
  return p && g_itm_class && object_valid(p) && object_class(const_cast<void*>(p)) == g_itm_class;
}

// Anchors and clock times are all in the time of the model's own scheduler and must not be mixed
// with another's.
double itm_now(itm* x) {
  double t = 0.0;
  scheduler_gettime(x->scheduler, &t);
  return t;
}

bool itm_inevent(itm* x) {
  // The whole chain is searched, so a context of another kind opened inside the event does not
  // hide it. The chain belongs to the thread, so other threads get false.
  for (eventcontext* c = eventcontext_get(); c; c = c->previous)
    if (c->cls == ITM_EVENTCONTEXT_CLASS && c->obj == &x->ob) return object_valid(x);
  return false;
}

// Called with the event lock held. With the clock set for 480, a first event at 960 needs no new
// setting, but one at 240 does.
void itm_poke_first_locked(itm* x) {
  itmclock* e = x->regular->first();
  if (!e) return;
  ItmState* st = x->state;
  // Already waiting for this event or an earlier position, on the current anchors and rates:
  // that firing runs what is due then and pokes the first event left. Sparing the clock here
  // matters when clocks are set and unset again and again ahead of the first.
  if (clock_isset(x->tickclock) && st->poked_pos <= e->position &&
      st->poked_epoch == st->epoch.load(std::memory_order_relaxed))
    return;
  poke_tick(x, e->position);
}

void itm_pokeperm_locked(itm* x, itmclock* e) {
  // perm_fn takes this as its reference position, so it has to change together with the clock.
  x->permtarget = e->position;
  const double now = itm_now(x);
  double when = itm_getfuturems(x, e->position);
  if (!(when >= now)) when = now;
  clock_fset(x->permclock, when);
}

// Needed after any change of anchor or rate. The first regular event is taken even if its position
// has passed, since it is still owed; permanent events behind the position are skipped. The caller
// must not hold the event lock.
void itm_repoke(itm* x) {
  const double now = itm_getticks(x);
  std::lock_guard lock(events_mutex());
  if (itmclock* e = x->regular->first()) poke_tick(x, e->position);
  if (itmclock* e = x->permanent->first_from(now)) itm_pokeperm_locked(x, e);
}

void itm_updatepermanent(itm* x) {
  struct Held {
    itmclock* clock;
    timeobject* value;
  };
  // The values are collected under the lock and updated outside it, so that an update is free to
  // move its clock within the list.
  std::vector<Held> held;
  {
    std::lock_guard lock(events_mutex());
    held.reserve(x->permanent->items.size());
    for (const ItmEventKey& k : x->permanent->items)
      if (k.clock->timeobj) held.push_back({k.clock, k.clock->timeobj});
  }
  for (const Held& h : held)
    if (is_timeobject(h.value)) time_updatetimesignature(h.value);
  const double now = itm_getticks(x);
  std::lock_guard lock(events_mutex());
  itmclock* e = x->permanent->first_from(now);
  // The event that ran last may still lie at or after the position; setting the clock for it would
  // run it twice.
  if (e && e != x->lastperm) itm_pokeperm_locked(x, e);
}

int32_t itm_count() { return g_model_count.load(std::memory_order_relaxed); }

int32_t itm_samename_count(symbol* name) {
  std::lock_guard lock(tables_mutex());
  auto found = models().find(name);
  return found == models().end() ? 0 : int32_t(found->second.size());
}

}  // namespace zub

// Start-up and models.

void itm_initclass(void) {
  // The order counts: itm_new computes rates from the resolution and the source, so the
  // resolution, the internal source and the default one must exist before the global model is
  // made.
  std::call_once(g_itm_init_once, [] {
    build_classes();
    itm_setresolution(480.0);
    {
      std::lock_guard lock(tables_mutex());
      g_internal = make_source(names().internal, true);
      if (g_internal) sources()[names().internal] = g_internal;
      g_default = g_internal;
    }
    zub::itm_notevalues();
    itm* g = itm_new(names().internal, scheduler_getglobal(), nullptr);
    if (!g) {
      error("itm: could not make the global time model");
      return;
    }
    // Nothing here gives these two references back, so users who pair itm_reference with
    // itm_dereference cannot bring the count of the global model to zero.
    itm_reference(g);
    itm_reference(g);
    g_global.store(g, std::memory_order_release);
    names().plugsync->thing = g->hostsync;
  });
}

// Does not look for an existing model of the name and takes no reference for the caller;
// itm_getnamed is the way to share one.
itm* itm_new(symbol* name, zubscheduler* s, symbol* clocksourcename) {
  build_classes();
  if (!g_itm_class) return nullptr;
  auto* x = static_cast<itm*>(object_alloc(g_itm_class));
  if (!x) return nullptr;
  const Names& k = names();
  x->name = name ? name : k.internal;
  x->state = new ItmState;
  x->regular = new ItmEventList;
  x->permanent = new ItmEventList;
  x->scheduler = s ? s : scheduler_getglobal();
  object_obex_store(x, k.pounds, x->scheduler);
  // All three clocks belong to the model's scheduler, so event functions and deferred
  // notifications run there.
  x->tickclock = clock_new_withscheduler(x, zub::to_method(&tick_fn), x->scheduler);
  x->permclock = clock_new_withscheduler(x, zub::to_method(&perm_fn), x->scheduler);
  x->state->applier = clock_new_withscheduler(x, zub::to_method(&applier_fn), x->scheduler);
  x->limit = ITM_EVENTS_PER_FIRING;
  x->tempo = x->prevtempo = 120.0;
  x->tsnum = x->tsden = 4;
  x->originbar = x->originbeat = 1;
  // Negative means no target yet; perm_fn then uses the real position.
  x->permtarget = -1.0;
  auto* h = static_cast<itm_hostsync*>(sysmem_newptrclear(sizeof(itm_hostsync)));
  if (h) {
    h->tsnum = 4;
    h->tsden = 4;
    h->tsfactor = 1.0f;
    h->refresh = itm_syncproc;
    h->model = x;
  }
  x->hostsync = h;
  {
    std::lock_guard lock(tables_mutex());
    // An empty name or "default" means the default source. Any other name is looked up and made
    // when missing, so the provider may appear later.
    x->source = clocksourcename && clocksourcename != k.empty && clocksourcename != k.defaultword
                    ? itm_clocksource_getnamed(clocksourcename, 1)
                    : g_default;
    if (!x->source) x->source = g_default;
    x->sourcename = x->source ? x->source->name : k.internal;
    models()[x->name].push_back(x);
  }
  g_model_count.fetch_add(1, std::memory_order_relaxed);
  // Needs the source, which supplies the tempo.
  compute_rates(x);
  object_register(k.nobox, symbol_unique(), x);
  // Being attached brings the source's notifications to itm_notify. The internal source needs
  // none, as its state is the model itself.
  if (x->source && !is_internal(x)) object_attach_byptr(x, x->source);
  zub::itm_notevalues();
  return x;
}

itm* itm_getglobal(void) { return g_global.load(std::memory_order_acquire); }

// A model is known by its name and scheduler together. The source name matters only when a model
// is made; one that is found keeps its source. The lock spans the search and the making.
itm* itm_getnamed(symbol* name, zubscheduler* s, symbol* clocksourcename, long create) {
  const Names& k = names();
  if (!name || name == k.empty || name == k.defaultname) name = k.internal;
  if (!s) s = scheduler_getglobal();
  std::lock_guard lock(tables_mutex());
  auto found = models().find(name);
  if (found != models().end())
    for (itm* m : found->second)
      if (m->scheduler == s) return m;
  return create ? itm_new(name, s, clocksourcename) : nullptr;
}

itm* itm_getfromarg(object* o, symbol* name) {
  const Names& k = names();
  zubscheduler* s = scheduler_fromobject(o);
  bool keep = false;
  if (s) {
    void* owner = object_attr_getobj(s, k.owner);
    void* pi = nullptr;
    if (owner && zub::object_valid(owner) &&
        object_obex_lookup(owner, k.pluginterface, &pi) == ERR_NONE && pi &&
        zub::object_valid(pi))
      keep = object_attr_getlong(pi, k.plugcontext) == 1;
  }
  // An object's own scheduler is kept only if its owner has a plug-in interface whose context is
  // 1; otherwise the global scheduler is used.
  if (!keep) s = scheduler_getglobal();
  symbol* d = nullptr;
  void* patcher = nullptr;
  if (o && zub::object_valid(o) && object_obex_lookup(o, k.poundp, &patcher) == ERR_NONE &&
      patcher && zub::object_valid(patcher)) {
    symbol* found = nullptr;
    if (object_obex_lookupsym(patcher, k.defaultclocksource, &found) == ERR_NONE && found &&
        found != k.empty)
      d = found;
  }
  itm* m = itm_getnamed(name, s, d, 1);
  // When the patcher names a default source and the lookup ended at the internal model, the model
  // named after that source is taken instead. With the source "foo" and no name given, the answer
  // is the model "foo", driven by "foo"; a model asked for by another name is kept.
  if (d && m && m->name == k.internal) m = itm_getnamed(d, s, d, 1);
  return m;
}

void itm_reference(itm* x) {
  if (zub::is_itm(x)) std::atomic_ref<int32_t>(x->refcount).fetch_add(1);
}

void itm_dereference(itm* x) {
  if (!zub::is_itm(x)) return;
  // fetch_sub answers the count before the subtraction, so 1 means this was the last reference.
  if (std::atomic_ref<int32_t>(x->refcount).fetch_sub(1) == 1) object_free(x);
}

symbol* itm_getname(itm* x) { return zub::is_itm(x) ? x->name : nullptr; }

// Clock sources.

itm_clocksource* itm_clocksource_getnamed(symbol* name, long create) {
  // The same name gives the same source, so models and the provider of the source can come in
  // either order.
  if (!name) return nullptr;
  build_classes();
  std::lock_guard lock(tables_mutex());
  auto found = sources().find(name);
  if (found != sources().end()) return found->second;
  if (!create) return nullptr;
  itm_clocksource* s = make_source(name, false);
  if (s) sources()[name] = s;
  return s;
}

// The caller receives a newly allocated array of names and has to free it. With no sources or no
// memory the count is 0 and the array null.
void itm_getclocksources(long* count, symbol*** out) {
  if (!count || !out) return;
  std::lock_guard lock(tables_mutex());
  *count = 0;
  *out = nullptr;
  if (sources().empty()) return;
  auto** names_out =
      static_cast<symbol**>(sysmem_newptr(sources().size() * sizeof(symbol*)));
  if (!names_out) return;
  long n = 0;
  for (auto& [name, source] : sources()) names_out[n++] = name;
  *count = n;
  *out = names_out;
}

void itm_clocksource_assign(itm* x, symbol* name) {
  if (!zub::is_itm(x)) return;
  const Names& k = names();
  itm_clocksource* s = (!name || name == k.empty || name == k.defaultword)
                           ? g_default
                           : itm_clocksource_getnamed(name, 1);
  if (!s || s == x->source) return;
  // Read while the old source is still in place; it is the starting point for moving the events
  // below.
  const double old = itm_getticks(x);
  if (!is_internal(x)) object_detach_byptr(x, x->source);
  if (s != g_internal) object_attach_byptr(x, s);
  x->source = s;
  x->sourcename = s->name;
  object_attr_setfloat(x, k.tempo, float(itm_gettempo(x)));
  double now = 0.0;
  s->getticks(s, x, &now);
  // Keeps what is left of each delay across the change: with an event at 1000, the old position
  // 960 and the new source at 0, 40 ticks remain and the event moves to 40.
  itm_seek(x, old, now);
  // Repeated here because set_tempo returns early when the new source's tempo equals the last one
  // set.
  compute_rates(x);
}

// The transport.

long itm_getstate(itm* x) {
  if (!x || !x->source) return 0;
  return x->source->getstate(x->source, x);
}

double itm_getticks(itm* x) {
  if (!x || !x->source) return 0.0;
  // Only the thread inside an event reads the logical position: it is that thread's.
  if (zub::itm_inevent(x) && x->logical != 0.0) return x->logical;
  double t = 0.0;
  x->source->getticks(x->source, x, &t);
  return sanitized(t);
}

double itm_gettime(void) {
  double t = 0.0;
  clock_getftime(&t);
  return t;
}

double itm_gettempo(itm* x) {
  if (!x || !x->source) return 120.0;
  double t = 0.0;
  x->source->gettempo(x->source, x, &t);
  // Zero, negative, NaN or infinite answers become 120, so callers may divide by the result.
  return t > 0.0 && std::isfinite(t) ? t : 120.0;
}

double itm_getsr(itm* x) {
  if (!x || !x->source) return 44100.0;
  double sr = 0.0;
  x->source->getsr(x->source, x, &sr);
  return sr > 0.0 && std::isfinite(sr) ? sr : 44100.0;
}

void itm_settimesignature(itm* x, long num, long den) {
  // The pair -1, -1 means no origin given: the origin moves to the present position.
  itm_settimesignature_base(x, num, den, -1.0, -1);
}

void itm_settimesignature_base(itm* x, long num, long den, double originpos, long originbar) {
  if (!zub::is_itm(x)) return;
  if (originpos == -1.0 && originbar == -1) {
    // With 0 as the old position this counts forward from the present origin.
    move_origin(x, 0.0, itm_getticks(x));
  } else {
    x->originpos = sanitized(originpos);
    x->originbar = int32_t(originbar);
    x->originbeat = 1;
    x->originunits = 0.0;
  }
  const int32_t n = int32_t(num);
  // A denominator of 0 is stored as 1.
  const int32_t d = den == 0 ? 1 : int32_t(den);
  const bool changed = n != x->tsnum || d != x->tsden;
  x->tsnum = n;
  x->tsden = d;
  // The origin has moved even so, but clients and permanent events are not told.
  if (!changed) return;
  notify_clients(x, names().timesigchanged);
  zub::itm_updatepermanent(x);
  // Makes the next seek work out the origin again for the position it goes to.
  x->tschanged = 1;
}

void itm_gettimesignature(itm* x, long* num, long* den) {
  long n = 4, d = 4;
  if (x && x->source) x->source->gettimesig(x->source, x, &n, &d);
  if (num) *num = n;
  if (den) *den = d;
}

// Moves the transport from o to n: anchors the new position, moves the origin if the signature has
// changed, shifts the regular events, then sets the clocks. Permanent events keep their positions.
void itm_seek(itm* x, double o, double n) {
  if (!zub::is_itm(x)) return;
  o = sanitized(o);
  n = sanitized(n);
  x->anchortime = zub::itm_now(x);
  x->anchorpos = n;
  bump_epoch(x);
  // Code later in the same event then reads the new position, not the one the event was set for.
  if (zub::itm_inevent(x)) x->logical = n;
  if (x->tschanged) {
    move_origin(x, o, n);
    if (o > n) zub::itm_updatepermanent(x);
    x->tschanged = 0;
  }
  {
    std::lock_guard lock(events_mutex());
    // The set is ordered by position, so positions cannot be changed in place. Putting the events
    // back in their old order gives them rising sequence numbers, and events that end up at equal
    // positions keep that order.
    std::vector<itmclock*> events;
    events.reserve(x->regular->items.size());
    for (const zub::ItmEventKey& k : x->regular->items) events.push_back(k.clock);
    // Only the set is emptied; the list's own clear() would also take the model away from each
    // clock.
    x->regular->items.clear();
    for (itmclock* e : events) {
      const double t = e->position;
      if (e->quantum != 0) {
        const double q = e->quantum;
        // A quantized event at most 3 ticks behind the new position is left there and is due at
        // once. Otherwise it goes to the next multiple of its quantum: with 480 and a position of
        // 1000, 960 has passed and it moves to 1440; at exactly 960 it stays at 960.
        if (!(n - t >= 0.0 && n - t <= 3.0)) {
          double m = std::trunc(n / q) * q;
          if (n > m) m += q;
          e->position = m;
        }
      } else {
        // Keeps the remaining delay: from 100 to 1000, an event at 340 has 240 left and moves to
        // 1240. One already behind the old position is due at once, unless it was started while
        // running, in which case it keeps its negative distance.
        const double d = t - o;
        e->position = (d >= 0.0 || e->startedwhilerunning) ? n + d : n;
      }
      e->list = nullptr;
      x->regular->insert(e);
    }
  }
  if (itm_getstate(x) > 0) {
    zub::itm_repoke(x);
    // Tells a tick_fn or perm_fn further up the stack that its position and iterator are out of
    // date.
    x->seekflag = 1;
  }
}

void itm_pause(itm* x) {
  if (!zub::is_itm(x) || !is_internal(x)) return;
  // Must come before running is cleared: once stopped, the position is the anchored one and would
  // fall back to wherever the last anchor was.
  itm_sync(x);
  x->running = 0;
  clock_unset(x->tickclock);
  notify_clients(x, names().stop);
}

void itm_resume(itm* x) {
  if (!zub::is_itm(x) || !is_internal(x)) return;
  // Anchors at the present time while still stopped, so the time spent stopped is not counted as
  // movement.
  itm_sync(x);
  x->running = 1;
  const double p = itm_getticks(x);
  itm_seek(x, p, p);
  notify_clients(x, names().start);
}

// Moves the anchor to the present without changing the position. Within an event of the model the
// logical position is anchored.
void itm_sync(itm* x) {
  if (!zub::is_itm(x)) return;
  const double p = itm_getticks(x);
  x->anchortime = zub::itm_now(x);
  x->anchorpos = p;
  bump_epoch(x);
}

double itm_getfuturems(itm* x, double pos) {
  if (!x) return 0.0;
  // Measured from the anchor: with 960 anchored at 5000 ms and tempo 120, position 1440 lies 480
  // ticks on and gives 5500 ms. An external source has its own idea of the position, so there the
  // distance is taken from what it answers now. The result may lie in the past.
  if (is_internal(x)) return (pos - x->anchorpos) * x->mpt + x->anchortime;
  return zub::itm_now(x) + (pos - itm_getticks(x)) * x->mpt;
}

void itm_poke(itm* x, double pos) {
  if (!zub::is_itm(x)) return;
  std::lock_guard lock(events_mutex());
  poke_tick(x, sanitized(pos));
}

// Event lists.

void itm_switcheventlist(itm* x, symbol* name) {
  if (!zub::is_itm(x)) return;
  std::lock_guard lock(events_mutex());
  if (!name) {
    x->current = x->permanent;
  } else {
    auto found = x->state->named.find(name);
    // An unknown name leaves no current list; it is not made here, unlike in itm_permlist_locked.
    x->current = found == x->state->named.end() ? nullptr : found->second;
  }
  if (x->current) x->reseek = 1;
}

void itm_deleteeventlist(itm* x, symbol* name) {
  if (!zub::is_itm(x) || !name) return;
  std::lock_guard lock(events_mutex());
  auto found = x->state->named.find(name);
  if (found == x->state->named.end()) return;
  ItmEventList* list = found->second;
  x->state->named.erase(found);
  // The model must stop pointing at the list before it is deleted. The clocks in it survive,
  // without a list or a model.
  if (x->current == list) {
    x->current = x->permanent;
    x->reseek = 1;
  }
  list->clear();
  delete list;
}

void itm_eventlistseek(itm* x) {
  if (zub::is_itm(x)) x->reseek = 1;
}

void itm_geteventlistnames(itm* x, long* count, symbol*** out) {
  if (!count || !out) return;
  *count = 0;
  *out = nullptr;
  if (!zub::is_itm(x)) return;
  std::lock_guard lock(events_mutex());
  if (x->state->named.empty()) return;
  auto** names_out =
      static_cast<symbol**>(sysmem_newptr(x->state->named.size() * sizeof(symbol*)));
  if (!names_out) return;
  long n = 0;
  for (auto& [name, list] : x->state->named) names_out[n++] = name;
  *count = n;
  *out = names_out;
}

namespace zub {

// The list that a permanent clock's event list names: the permanent list for none, else the
// named list (made when missing). Under the event-list lock.
ItmEventList* itm_permlist_locked(itm* x, symbol* eventlist) {
  if (!eventlist || eventlist == names().empty) return x->permanent;
  // For a new name the lookup inserts a null entry, which the next line fills. The model owns the
  // list.
  ItmEventList*& list = x->state->named[eventlist];
  if (!list) list = new ItmEventList;
  return list;
}

}  // namespace zub

// Notifications and the dump.

void* itm_notify(itm* x, symbol*, symbol* msg, void*, void* data) {
  if (!zub::is_itm(x) || !msg) return nullptr;
  const Names& k = names();
  // The data belongs to the sender and may be gone by the time a deferred notification is applied,
  // so the values are copied now.
  ItmPending n{msg, data != nullptr, {0.0, 0.0}, {0, 0, 0.0, 0}};
  if (data) {
    if (msg == k.tempo) {
      n.d[0] = *static_cast<const double*>(data);
    } else if (msg == k.seek) {
      n.d[0] = static_cast<const double*>(data)[0];
      n.d[1] = static_cast<const double*>(data)[1];
    } else if (msg == k.timesigchanged) {
      // For "updatestate" the content is ignored; that there is data is enough. Other unknown
      // messages are dropped.
      n.ts = *static_cast<const itm_timesig_change*>(data);
    } else if (msg != k.updatestate) {
      return nullptr;
    }
  } else if (msg != k.updatestate && msg != k.tempo && msg != k.seek && msg != k.timesigchanged) {
    return nullptr;
  }
  switch (route_of(x)) {
    case Route::Apply:
      apply_pending(x, n);
      break;
    case Route::Defer: {
      {
        // Added before the clock is set, so the firing is sure to find it.
        std::lock_guard lock(x->state->pending_mutex);
        x->state->pending.push_back(n);
      }
      clock_fdelay(x->state->applier, 0.0);
      break;
    }
    case Route::Ignore:
      break;
  }
  return nullptr;
}

void itm_dump(itm* x) {
  if (!zub::is_itm(x)) return;
  struct Line {
    void* owner;
    double pos;
  };
  // Owners and positions are copied under the lock and printed after it is released, so that slow
  // printing does not hold up events.
  auto snapshot = [](const ItmEventList* list) {
    std::vector<Line> lines;
    if (!list) return lines;
    for (const zub::ItmEventKey& k : list->items) lines.push_back({k.clock->owner, k.pos});
    return lines;
  };
  std::vector<Line> regular, permanent, current;
  // Tells a current list that is empty from having none.
  bool has_current;
  {
    std::lock_guard lock(events_mutex());
    regular = snapshot(x->regular);
    permanent = snapshot(x->permanent);
    has_current = x->current != nullptr;
    current = snapshot(x->current);
  }
  auto post_lines = [](const std::vector<Line>& lines) {
    for (const Line& l : lines) {
      if (!l.owner)
        post("<no owner> %.2f", l.pos);
      else if (!zub::object_valid(l.owner))
        post("BAD OWNER -- this is not good");
      else
        post("%s %.2f", object_classname(l.owner)->name, l.pos);
    }
  };
  const char* name = x->name ? x->name->name : "";
  post("%s regular list:", name);
  post_lines(regular);
  post("%s permanent list:", name);
  post_lines(permanent);
  post("%s current eventlist:", name);
  if (has_current) post_lines(current);
}

// Fills the record from the model it names. The record carries this function as its refresh, so
// its holder can bring it up to date without knowing the model.
void itm_syncproc(itm_hostsync* h) {
  if (!h) return;
  itm* x = h->model;
  if (!zub::is_itm(x)) return;
  const double r = itm_getresolution();
  const double p = itm_getticks(x);
  long bar = 1, beat = 1;
  double u = 0.0;
  itm_tickstobarbeatunits(x, p, &bar, &beat, &u, 1);
  const double tempo = itm_gettempo(x);
  const double sr = itm_getsr(x);
  h->reserved8 = 0.0;
  h->reserved16 = 0.0;
  // Ticks divided by ticks per quarter: 1440 at a resolution of 480 is 3 quarters.
  h->quarters = p / r;
  h->tsnum = x->tsnum;
  h->tsden = x->tsden;
  // Quarters per beat of the signature: 0.5 for eighths. A denominator of 0 counts as 1.
  h->tsfactor = float(4.0 / double(x->tsden == 0 ? 1 : x->tsden));
  h->beat = int32_t(beat);
  h->bar = int32_t(bar);
  h->units = u / r;
  // At 48000 samples a second and tempo 120, a quarter lasts 24000 samples. The tempo is never
  // zero here.
  h->sampsperquarter = sr * 60.0 / tempo;
  h->running = itm_getstate(x) > 0 ? 1 : 0;
  h->flags = 0;
  h->flags |= 0x1E;
  h->refresh = itm_syncproc;
  h->model = x;
  h->tempo = tempo;
}
