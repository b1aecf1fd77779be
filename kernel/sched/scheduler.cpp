/*
 * Keeps lists of clocks in order of due time and runs the due ones: the global scheduler through
 * the poll, private ones when they are run up to a given time. A chained scheduler's clocks wait
 * in the global scheduler's list under the global mutex, so code that touches a list first
 * resolves which scheduler holds it. Both running loops take a clock off the list under the mutex
 * and normally release it before the callback, while the timer region stays held for the whole
 * pass and keeps object freeing out. The global scheduler must exist before a poll does anything.
 */
#include "kernel/sched/scheduler.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/system/post.h"
#include "kernel/sched/schedule.h"
#include "kernel/system/sysmem.h"
#include "kernel/sched/timer.h"
#include "kernel/services.h"

namespace {

zubclass* g_scheduler_sched_class = nullptr;
std::atomic<zubscheduler*> g_scheduler_global{nullptr};
std::once_flag g_scheduler_init_once;
// Null means that this thread has chosen no scheduler, and scheduler_get then answers the global
// one.
thread_local zubscheduler* scheduler_t_current = nullptr;

// Counts the schedulers whose locks were made. The global scheduler counts both here and in
// g_chained, so g_count is the larger only while some scheduler is unchained.
std::atomic<int32_t> g_count{0};
std::atomic<int32_t> g_chained{0};
// The number of stop calls since the last restart; anything but 0 means stopped.
std::atomic<int32_t> g_stopped{0};
std::atomic<bool> g_suspended{false};
std::atomic<uint8_t> g_inpoll{0};
// The most rounds one poll or run makes: a negative value sets no limit, 0 runs no clock.
std::atomic<int32_t> g_scheduler_throttle{20};
// How late, in milliseconds, a clock may be and still see its own time as the scheduler's time.
std::atomic<double> g_slop{25.0};
// The suspend outlet; its address is published as "##suspend##", where an object may store an
// outlet.
void* g_suspend_outlet = nullptr;

constexpr double kMidiStale = 1000.0;  // packets older than this are taken as current
constexpr double kPublishStep = 2.0;   // time read outside a poll moves in larger steps

// Times of a scheduler are read from any thread while the polling thread writes them.
inline double ld(double& d) {
  // Relaxed order is enough for a lone number: the read is never torn, but it says nothing about
  // other fields written beside it.
  return std::atomic_ref<double>(d).load(std::memory_order_relaxed);
}
inline void st(double& d, double v) {
  std::atomic_ref<double>(d).store(v, std::memory_order_relaxed);
}
inline int32_t chained_of(zubscheduler* s) {
  return std::atomic_ref<int32_t>(s->chained).load(std::memory_order_acquire);
}

inline zubscheduler* global() {
  return g_scheduler_global.load(std::memory_order_acquire);
}

// Sets the logical time, and the audio time on an audio thread.
inline void set_time(zubscheduler* s, double t, bool audio) {
  st(s->time, t);
  if (audio) st(s->audiotime, t);
}

// The clocks of `t`'s list that belong to `s`, in list order.
std::vector<zubclock*> clocks_of(zubscheduler* t, zubscheduler* s) {
  // A snapshot, because callers detach or remove the clocks they walk, which changes the links.
  // The caller holds the mutex of `t`.
  std::vector<zubclock*> out;
  for (zubclock* c = t->clocks; c; c = c->next)
    if (c->scheduler == s) out.push_back(c);
  return out;
}

void scheduler_freefn(zubscheduler* s) {
  if (scheduler_t_current == s) scheduler_t_current = nullptr;
  // The clocks may sit in the global list, so the mutex that guards them is taken, whichever it
  // is, and they are removed before the scheduler they point to goes away.
  zubscheduler* t = zub::scheduler_locktarget(s);
  for (zubclock* c : clocks_of(t, s)) zub::clocklist_remove(t, c);
  const bool chained = t != s;
  // `t` can be `s` itself, so the mutex has to be unlocked before it is freed.
  systhread_mutex_unlock(t->mutex);
  systhread_mutex_free(s->mutex);
  s->mutex = nullptr;
  critical_free(s->region);
  s->region = nullptr;
  g_count.fetch_sub(1, std::memory_order_acq_rel);
  if (chained) g_chained.fetch_sub(1, std::memory_order_acq_rel);
}

// The attribute "chaintoglobal".
long chain_get(zubscheduler* x, void*, long* ac, atom** av) {
  if (!ac || !av) return ERR_GENERIC;
  // An array from the caller with room for one atom is reused; otherwise a new atom is allocated
  // and handed back through `av`.
  if (*ac < 1 || !*av) {
    *av = static_cast<atom*>(sysmem_newptr(sizeof(atom)));
    if (!*av) {
      *ac = 0;
      return ERR_OUT_OF_MEMORY;
    }
  }
  *ac = 1;
  atom_setlong(*av, chained_of(x));
  return ERR_NONE;
}

long chain_set(zubscheduler* x, void*, long ac, atom* av) {
  if (ac < 1 || !av) return ERR_GENERIC;
  // Setting goes through the chaining function because the clocks have to change lists together
  // with the flag; storing the field alone would leave them in the wrong list.
  scheduler_chaintoglobal(x, atom_getlong(av) ? 1 : 0);
  return ERR_NONE;
}

void scheduler_make_class() {
  zubclass* c = class_new("scheduler", nullptr, zub::to_method(&scheduler_freefn),
                          sizeof(zubscheduler), nullptr, 0);
  if (!c) return;
  if (void* a = attr_offset_new("owner", gensym("object"), 514, nullptr, nullptr,
                                long(offsetof(zubscheduler, owner))))
    class_addattr(c, a);
  if (void* a = attr_offset_new("chaintoglobal", gensym("long"), 0, zub::to_method(&chain_get),
                                zub::to_method(&chain_set), long(offsetof(zubscheduler, chained))))
    class_addattr(c, a);
  class_register(gensym("nobox"), c);
  // Stored last: until then is_scheduler answers false for everything.
  g_scheduler_sched_class = c;
}

void notify_suspend_deferred(void*, symbol*, long, atom*) {
  sched_notifysuspend();
}
void notify_resume_deferred(void*, symbol*, long, atom*) {
  sched_notifyresume();
}

void send_suspend(int32_t value) {
  // An object may store its outlet through the published address at any moment, hence the atomic
  // read; with no outlet nothing is sent.
  void* out = std::atomic_ref<void*>(g_suspend_outlet).load(std::memory_order_acquire);
  if (out) outlet_int(static_cast<outlet*>(out), value);
}

}  // namespace

namespace zub {

// Null stands for the global scheduler, and the answer is null only when that does not exist yet.
// Without a lock the answer can be out of date as soon as it is given; scheduler_locktarget gives
// one that holds.
zubscheduler* scheduler_chaintarget(zubscheduler* s) {
  zubscheduler* g = global();
  if (!s) return g;
  return (chained_of(s) && g) ? g : s;
}

// Answers with the mutex of the returned scheduler locked, and the caller unlocks that one, not
// the mutex of `s`. If `s` is chained between the look-up and the lock, the second look-up gives
// the global scheduler instead of `s`, so the lock is dropped and the loop tries again.
zubscheduler* scheduler_locktarget(zubscheduler* s) {
  for (;;) {
    zubscheduler* t = scheduler_chaintarget(s);
    systhread_mutex_lock(t->mutex);
    // Chaining changes only while both mutexes are held: under one of them it is settled.
    if (scheduler_chaintarget(s) == t) return t;
    systhread_mutex_unlock(t->mutex);
  }
}

bool is_scheduler(const void* p) {
  return p && g_scheduler_sched_class && object_class(const_cast<void*>(p)) == g_scheduler_sched_class;
}

int32_t scheduler_clockcount(zubscheduler* s) {
  if (!s) s = global();
  if (!s) return 0;
  zubscheduler* t = scheduler_locktarget(s);
  int32_t n = 0;
  // Walks only the list held by `s` itself: clocks that chaining moved to the global list are
  // counted there.
  for (zubclock* c = s->clocks; c; c = c->next) ++n;
  systhread_mutex_unlock(t->mutex);
  return n;
}

double scheduler_getpublished(zubscheduler* s) {
  return s ? ld(s->published) : 0.0;
}
void scheduler_setpublished(zubscheduler* s, double time) {
  if (s) st(s->published, time);
}

int32_t scheduler_count() {
  return g_count.load(std::memory_order_acquire);
}
int32_t scheduler_chainedcount() {
  return g_chained.load(std::memory_order_acquire);
}

bool sched_isstopped() {
  return g_stopped.load(std::memory_order_acquire) != 0;
}
bool sched_issuspended() {
  return g_suspended.load(std::memory_order_acquire);
}
void** sched_suspendoutlet() {
  return &g_suspend_outlet;
}

}  // namespace zub

// Start-up and schedulers.

void scheduler_init() {
  std::call_once(g_scheduler_init_once, [] {
    zub::clock_initclass();
    scheduler_make_class();
    zubscheduler* g = scheduler_new();
    if (!g) {
      error("scheduler: could not make the global scheduler");
      return;
    }
    // Set directly, since scheduler_chaintoglobal does nothing for the global scheduler. With the
    // count below it makes the global scheduler alone count as 1 of 1 chained.
    std::atomic_ref<int32_t>(g->chained).store(1, std::memory_order_release);
    g_chained.fetch_add(1, std::memory_order_acq_rel);
    // Published only once its chained flag is set, so other threads never find it half set up.
    g_scheduler_global.store(g, std::memory_order_release);
    // The global scheduler's timer region is the process's global critical region.
    critical_setglobal(g->region);
  });
}

zubscheduler* scheduler_getglobal() {
  return global();
}

zubscheduler* scheduler_new(void) {
  // The first scheduler asked for may come before start-up, so this starts the scheduler when
  // needed.
  if (!g_scheduler_sched_class) scheduler_init();
  if (!g_scheduler_sched_class) return nullptr;
  auto* s = static_cast<zubscheduler*>(object_alloc(g_scheduler_sched_class));
  if (!s) return nullptr;
  if (systhread_mutex_new(&s->mutex, SYSTHREAD_MUTEX_NORMAL) != 0) s->mutex = nullptr;
  critical_new(&s->region);
  if (!s->mutex || !s->region) {
    error("scheduler: could not make its locks");
    if (s->mutex) systhread_mutex_free(s->mutex);
    if (s->region) critical_free(s->region);
    s->mutex = nullptr;
    s->region = nullptr;
    // Without locks the free function must not count it.
    zub::object_mark_dead(&s->ob);
    sysmem_freeptr(s);
    return nullptr;
  }
  // Counted only once both locks exist; the free function takes the one off again.
  g_count.fetch_add(1, std::memory_order_acq_rel);
  return s;
}

zubscheduler* scheduler_get(void) {
  return scheduler_t_current ? scheduler_t_current : global();
}

// Answers what scheduler_get would have answered, so a thread with no choice of its own gets the
// global scheduler back, not null.
zubscheduler* scheduler_set(zubscheduler* s) {
  zubscheduler* previous = scheduler_get();
  scheduler_t_current = s;
  return previous;
}

namespace {
// The scheduler of an object whose obex record is `m` (null: it has none).
zubscheduler* scheduler_of_record(mobex* m) {
  zubscheduler* g = global();
  if (!m) return g;
  // Only a live scheduler counts: anything else stored there would be run as one.
  if (zub::is_scheduler(m->scheduler)) return reinterpret_cast<zubscheduler*>(m->scheduler);
  // The object's own record comes first, then its patcher's, then the global scheduler. Only the
  // direct patcher is asked, not the patchers around it.
  object* patcher = m->patcher;
  mobex* pm = patcher ? zub::object_mobex(patcher) : nullptr;
  if (pm && zub::is_scheduler(pm->scheduler)) {
    // Kept as "#S": the record already exists, and "#S" is held in the record alone (never in
    // the table), so writing the record is all that storing it would do.
    m->scheduler = pm->scheduler;
    return reinterpret_cast<zubscheduler*>(pm->scheduler);
  }
  return g;
}
}  // namespace

zubscheduler* scheduler_fromobject(void* obj) {
  if (!obj) return global();
  // "#S" and "#P" live in the obex record itself: read there, every connection made asks. Only
  // a live object has a record, so no separate validity check is needed.
  return scheduler_of_record(zub::object_mobex(obj));
}

// Moves the clocks of `s` between its own list and the global one and switches the flag, all under
// both mutexes, so that a thread holding either sees the list and the flag agree.
void scheduler_chaintoglobal(zubscheduler* s, int32_t flag) {
  zubscheduler* g = global();
  if (!s || !g || s == g) return;
  // Made 0 or 1 so that it compares with the stored flag: 5 for a chained scheduler must count as
  // no change, or its clocks would be moved and counted again.
  flag = flag ? 1 : 0;
  // The global mutex first, always.
  systhread_mutex_lock(g->mutex);
  systhread_mutex_lock(s->mutex);
  if (chained_of(s) != flag) {
    zubscheduler* from = flag ? s : g;
    zubscheduler* to = flag ? g : s;
    std::vector<zubclock*> moving = clocks_of(from, s);
    // Detached, not removed: a clock being moved never looks unset to clock_unset.
    for (zubclock* c : moving) zub::clocklist_detach(from, c);
    std::atomic_ref<int32_t>(s->chained).store(flag, std::memory_order_release);
    g_chained.fetch_add(flag ? 1 : -1, std::memory_order_acq_rel);
    // The due time at the head of the global list before the move, kept to tell whether the timer
    // has to wake earlier.
    double first = g->clocks ? g->clocks->due : 0.0;
    for (zubclock* c : moving) {
      c->due = c->time;  // set again at its time, offset 0
      zub::clocklist_insert(to, c);
    }
    // With the head due at 500, a clock moved in at 300 becomes the new head and the timer is
    // signalled; one at 800 leaves the head alone and needs no signal.
    if (to == g && g->clocks && g->clocks->due != first) systimer_signal();
  }
  systhread_mutex_unlock(s->mutex);
  systhread_mutex_unlock(g->mutex);
}

systhread_mutex scheduler_get_clock_mutex(zubscheduler* s) {
  zubscheduler* t = zub::scheduler_chaintarget(s);
  return t ? t->mutex : nullptr;
}

critical_region scheduler_get_timer_critical(zubscheduler* s) {
  zubscheduler* t = zub::scheduler_chaintarget(s);
  return t ? t->region : nullptr;
}

// The list behind this address changes under the mutex that scheduler_get_clock_mutex answers for
// the same scheduler.
zubclock** scheduler_getclkset(zubscheduler* s) {
  zubscheduler* t = zub::scheduler_chaintarget(s);
  return t ? &t->clocks : nullptr;
}

void scheduler_is_run_by_pluginterface(zubscheduler* s) {
  // From now on scheduler_gettime_nocache answers the stored time for this scheduler even outside
  // a poll, instead of running it on with the timer.
  if (s) std::atomic_ref<uint8_t>(s->pluginterface).store(1, std::memory_order_release);
}

int32_t scheduler_any_threads_possible() {
  if (zub::sched_overdrive()) return 1;
  // The global scheduler alone gives 1 > 1, so 0. A second, unchained scheduler gives 2 > 1, so 1;
  // once that one is chained it is 2 > 2, and 0 again.
  return g_count.load(std::memory_order_acquire) > g_chained.load(std::memory_order_acquire) ? 1
                                                                                             : 0;
}

// Running private schedulers.

void scheduler_run(zubscheduler* s, double until) {
  scheduler_run_flags(s, until, 0);
}

// Runs the clocks in the list of `s` itself up to `until`. With SCHEDULER_RUN_LOCKED neither the
// mutex nor the region is taken or released here, so the caller must already hold the mutex, and
// the callbacks run under it.
void scheduler_run_flags(zubscheduler* s, double until, int32_t flags) {
  if (!s) return;
  const bool locked = flags & SCHEDULER_RUN_LOCKED;
  const bool audio = systhread_isaudiothread();
  // On an audio thread each clock run moves the audio time; the value from before the run is put
  // back at the end.
  const double kept_audio = ld(s->audiotime);
  st(s->pollstart, systimer_gettime());
  if (zub::sched_isstopped()) {
    if (!locked) systhread_mutex_lock(s->mutex);
    // While stopped, a run drops the clocks and returns without moving the time to `until`.
    zub::clocklist_clear(s);
    if (!locked) systhread_mutex_unlock(s->mutex);
    return;
  }
  if (!(flags & SCHEDULER_RUN_NOTIMERTHREAD)) systhread_timerstacksetup();
  // A busy region gives up this run instead of waiting; the clocks stay in the list for a later
  // one.
  if (!locked && critical_tryenter(s->region) != 0) return;
  zub::hook(&zub::RuntimeServices::evnum_incr)();
  // Saves the variable itself, not the answer of scheduler_get, so that null is restored as null.
  zubscheduler* previous = scheduler_t_current;
  scheduler_t_current = s;
  if (!locked) systhread_mutex_lock(s->mutex);
  const int32_t throttle = g_scheduler_throttle.load(std::memory_order_relaxed);
  const double slop = g_slop.load(std::memory_order_relaxed);
  for (int32_t n = 0; throttle < 0 || n < throttle; ++n) {
    zubclock* c = s->clocks;
    if (!c || c->time > until) break;
    // With a slop of 25, a clock due at 190 while the scheduler stands at 200 is 10 late and sees
    // its own time. One due at 150 is 50 late and sees `until`. Early clocks give a negative
    // lateness and also see their own time.
    set_time(s, slop > ld(s->time) - c->due ? c->time : until, audio);
    // Taken off before the mutex is released, so no other thread can run it too and its callback
    // may set it again.
    zub::clocklist_pophead(s);
    // Released around the callback, which may set or unset clocks. The list can change meanwhile,
    // so the loop reads its head afresh each time.
    if (!locked) systhread_mutex_unlock(s->mutex);
    clock_execute(c);
    if (!locked) systhread_mutex_lock(s->mutex);
  }
  if (!locked) systhread_mutex_unlock(s->mutex);
  // The time reaches `until` even when the throttle ended the loop with clocks still waiting;
  // those count as late in the next run.
  st(s->time, until);
  if (audio) st(s->audiotime, kept_audio);
  if (!locked) critical_exit(s->region);
  scheduler_t_current = previous;
}

// Time.

void scheduler_gettime(zubscheduler* s, double* time) {
  if (!time) return;
  if (systhread_isaudiothread()) {
    // An audio thread gets the audio time, which a chained scheduler shares with the global one.
    zubscheduler* t = zub::scheduler_chaintarget(s);
    *time = t ? ld(t->audiotime) : 0.0;
    return;
  }
  scheduler_gettime_nocache(s, time);
}

void scheduler_gettime_nocache(zubscheduler* s, double* time) {
  if (!time) return;
  zubscheduler* g = global();
  if (!s) {
    *time = g ? ld(g->time) : 0.0;
    return;
  }
  zubscheduler* t = zub::scheduler_chaintarget(s);
  // During a poll the time stands still at the value set for the current clock, so everything a
  // callback does sees one time.
  if (sched_isinpoll() || std::atomic_ref<uint8_t>(s->pluginterface).load()) {
    // A time of exactly 0 is taken as not started, and the global time fills it in.
    if (ld(s->time) == 0.0 && g) st(s->time, ld(g->time));
    *time = ld(t->time);
    return;
  }
  // Outside a poll the time runs on from the last poll with the timer, published in steps of
  // more than 2 ms and never backwards.
  const double now = systimer_gettime() - ld(t->pollstart) + ld(t->time);
  std::atomic_ref<double> published(s->published);
  double seen = published.load(std::memory_order_relaxed);
  // A failed exchange loads the value another thread published into `seen`, so the loop ends as
  // soon as that value is close enough.
  while (now > seen + kPublishStep &&
         !published.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
  *time = published.load(std::memory_order_relaxed);
}

void scheduler_settime(zubscheduler* s, double time) {
  if (!s) {
    // Null sets the time of a scheduler takeover, if there is one, as well as the global time.
    if (sched_takeover* r = zub::sched_gettakeover()) st(r->time, time);
    if (zubscheduler* g = global()) st(g->time, time);
    return;
  }
  st(s->time, time);
}

void scheduler_setaudioschedulertime(zubscheduler* s, double time) {
  if (s) st(zub::scheduler_chaintarget(s)->audiotime, time);
}

void scheduler_getaudioschedulertime(zubscheduler* s, double* time) {
  if (!s || !time) return;
  double a = ld(zub::scheduler_chaintarget(s)->audiotime);
  // An audio time of 0 counts as not set, and the ordinary time is answered instead.
  if (a != 0.0) {
    *time = a;
    return;
  }
  scheduler_gettime(s, time);
}

void scheduler_shift(zubscheduler* s, double delta) {
  // A delta that is no number would spoil each time it is added to, and with them the order of the
  // list.
  if (!s || std::isnan(delta)) return;
  zubscheduler* t = zub::scheduler_locktarget(s);
  st(s->time, ld(s->time) + delta);
  // Only clocks in the scheduler's own list move: a chained scheduler's clocks wait in the
  // global list and keep their times. They are put back in order, since other clocks of the
  // same list may not move.
  if (t == s) {
    double first = s->clocks ? s->clocks->due : 0.0;
    std::vector<zubclock*> moving = clocks_of(s, s);
    for (zubclock* c : moving) zub::clocklist_detach(s, c);
    for (zubclock* c : moving) {
      // Due time and own time move by the same amount as the scheduler's time: with -50, a time of
      // 200 and a clock at 230 become 150 and 180, still 30 apart.
      c->due += delta;
      c->time += delta;
      zub::clocklist_insert(s, c);
    }
    // A chained scheduler that is its own target is the global one, so running a private list does
    // not involve the timer.
    if (chained_of(s) && s->clocks && s->clocks->due != first) systimer_signal();
  }
  systhread_mutex_unlock(t->mutex);
}

void scheduler_purgeclocks(zubscheduler* s, object* obj) {
  if (!s || !obj) return;
  zubscheduler* t = zub::scheduler_locktarget(s);
  // Collected first and removed afterwards, since removing a clock changes the links being walked.
  std::vector<zubclock*> purged;
  for (zubclock* c = t->clocks; c; c = c->next)
    if (c->owner == obj && c->scheduler == s) purged.push_back(c);
  for (zubclock* c : purged) zub::clocklist_remove(t, c);
  // The purged clocks are now in no list, so the records can be freed without the mutex. A clock
  // that holds no scheduled call is only unset here, not released.
  systhread_mutex_unlock(t->mutex);
  // A scheduled call waiting in a purged clock is released with its clock.
  for (zubclock* c : purged)
    if (zub::schedule_isrecord(c->arg)) schedule_purgefree(c->arg);
}

// The poll.

int32_t sched_isinpoll(void) {
  // When no scheduler can run on another thread, the poll's own flag decides, and only for the
  // main thread. Otherwise being on the timer thread is the whole answer, even between polls.
  if (!scheduler_any_threads_possible())
    return systhread_ismainthread() && !zub::sched_overdrive() ? g_inpoll.load() : 0;
  return systhread_istimerthread() ? 1 : 0;
}

void sched_poll(int32_t flag) {
  double t = zub::systimer_currenttime();
  sched_takepoll(flag, &t);
}

void sched_takepoll(int32_t flag, double* time) {
  if (time) zub::sched_takepoll_count(flag, *time);
}

namespace zub {

// Answers how many packets and clocks were handled, 0 while stopped, and -1 when there is no
// global scheduler or its region is busy. A flag of 0 prepares the timer thread's stack; any other
// value signals the timer at the end if clocks remain.
int32_t sched_takepoll_count(int32_t flag, double time) {
  zubscheduler* g = global();
  if (!g) return -1;
  if (sched_isstopped()) {
    systhread_mutex_lock(g->mutex);
    clocklist_clear(g);
    systhread_mutex_unlock(g->mutex);
    return 0;
  }
  if (flag == 0) systhread_timerstacksetup();
  // Another thread may hold the region while it frees an object; the poll then gives up at once
  // and does not wait for it.
  if (critical_tryenter(g->region) != 0) return -1;
  const bool audio = systhread_isaudiothread();
  set_time(g, time, audio);
  // Together with the logical time just set, this is the base from which scheduler_gettime_nocache
  // runs the time on between polls.
  st(g->pollstart, systimer_gettime());
  zub::hook(&zub::RuntimeServices::evnum_incr)();
  g_inpoll.store(1);
  const bool driver = zub::hook(&zub::BuiltinServices::sysmidi_usingdriver)() != 0;
  const int32_t throttle = g_scheduler_throttle.load(std::memory_order_relaxed);
  const double slop = g_slop.load(std::memory_order_relaxed);
  int32_t handled = 0;
  // A round takes at most one packet and one clock, so that neither starves the other: a throttle
  // of 20 can handle up to 40 items.
  for (int32_t round = 0; throttle < 0 || round < throttle; ++round) {
    // The clock run in the round before may have left the time at its own, earlier value.
    set_time(g, time, audio);
    bool took = false;
    if (driver) {
      sysmidi_port* port = nullptr;
      uint8_t* bytes = nullptr;
      double stamp = 0.0;
      int32_t length = 0;
      if (hook(&BuiltinServices::sysmidi_rcvpacket)(&port, &bytes, &stamp, &length) == 0) {
        // At time 5000 a stamp of 4200 is kept and one of 3900 becomes 5000. The negated test also
        // catches a stamp that is no number, since every comparison with it is false.
        if (!(stamp >= time - kMidiStale)) stamp = time;  // stale (or no number): current
        sched_midipacket_scheduler(port, bytes, stamp, length, g);
        set_time(g, time, audio);
        took = true;
        ++handled;
      }
    }
    zubclock* c = nullptr;
    systhread_mutex_lock(g->mutex);
    // At time 1000 with a slop of 25, a clock due at 990 sees its own time, while one due at 960
    // is 40 late and sees 1000. One due at 1001 stays in the list.
    if (g->clocks && g->clocks->due <= time) {
      c = g->clocks;
      // On time (late by less than the slop): the callback sees the clock's own time.
      set_time(g, slop > ld(g->time) - c->due ? c->time : time, audio);
      clocklist_pophead(g);
    }
    // Unlocked before the callback runs, so that it can set clocks of this same list.
    systhread_mutex_unlock(g->mutex);
    if (c) {
      clock_execute(c);
      ++handled;
    } else if (!took) {
      // Only a round with neither packet nor clock ends the poll early; a packet alone earns
      // another round.
      break;
    }
  }
  set_time(g, time, audio);
  g_inpoll.store(0);
  if (flag != 0) {
    systhread_mutex_lock(g->mutex);
    // Signalled for any clock left, whether the throttle held it back or it is not due yet.
    if (g->clocks) systimer_signal();
    systhread_mutex_unlock(g->mutex);
  }
  critical_exit(g->region);
  return handled;
}

}  // namespace zub

void sched_midipacket_scheduler(sysmidi_port* port, uint8_t* bytes, double time, int32_t length,
                                zubscheduler* s) {
  if (!s) s = global();
  if (!port) return;
  sysmidi_parserstate& state = port->state;
  state.bytes = bytes;
  state.length = length;
  zub::hook(&zub::RuntimeServices::evnum_incr)();
  // The time is set before the packet is looked at, so an empty packet still moves it.
  scheduler_settime(s, time);
  if (!bytes || length < 1) return;
  object* sched = &s->ob;
  const uint8_t first = bytes[0];
  // MIDI real-time bytes may arrive in the middle of a sysex message, so they are passed on alone
  // and leave kind, channel and the sysex flag as they were.
  if (first >= 0xF8) {
    zub::hook(&zub::BuiltinServices::midiin_sendinput)(1, sched, &state, port, bytes, 1);
    return;
  }
  zub::hook(&zub::BuiltinServices::midiin_sendinput)(2, sched, &state, port, bytes, length);
  uint8_t* from = bytes;
  int32_t left = length;
  // A first byte of 0x93 with a port offset of 16 gives kind 1 and channel 19. A packet that
  // starts with a data byte keeps the values of the packet before it.
  if (first & 0x80) {
    state.kind = (first >> 4) & 7;
    state.channel = int32_t(port->offset) + (first & 15);
    if (first == 0xF0 || first == 0xF7) {
      state.sysex = 1;
    } else {
      // The status byte is now held in the state, so only the data bytes follow; a sysex packet
      // keeps its first byte.
      ++from;
      --left;
    }
  }
  zub::hook(&zub::BuiltinServices::stdin_sendinput)(sched, &state, port, from, left);
  // Also true for later packets of a sysex begun earlier. The flag is cleared only after the data
  // is passed on, so the last packet still arrives with it set.
  if (state.sysex) {
    zub::hook(&zub::BuiltinServices::midiin_sendinput)(3, sched, &state, port, from, left);
    for (int32_t i = 0; i < length; ++i) {
      if (bytes[i] == 0xF7) {
        state.sysex = 0;
        break;
      }
    }
  }
}

// Control.

int32_t sched_setpollthrottle(int32_t value, int32_t* old) {
  // -1 only asks, so it cannot be set as a throttle; another negative value has to be used for no
  // limit. The exchange reads and replaces in one step, so two callers cannot both get the same
  // old value.
  int32_t was = value == -1 ? g_scheduler_throttle.load() : g_scheduler_throttle.exchange(value);
  if (old) *old = was;
  return was;
}

double sched_setslop(double value, double* old) {
  // As with the throttle, -1 leaves the value alone.
  double was = value == -1.0 ? g_slop.load() : g_slop.exchange(value);
  if (old) *old = was;
  return was;
}

void sched_stop() {
  // Only the call that stops a running scheduler acts: one alert, however many calls.
  if (g_stopped.fetch_add(1, std::memory_order_acq_rel) != 0) return;
  if (zubscheduler* g = global()) {
    systhread_mutex_lock(g->mutex);
    // Clocks set after this while still stopped are dropped by the next poll, which clears the
    // list again.
    zub::clocklist_clear(g);
    systhread_mutex_unlock(g->mutex);
  }
  zub::hook(&zub::AppServices::ouchstring)("Choose Resume to restart the scheduler.");
}

void sched_restart() {
  // Stored as 0, not counted down: one restart ends any number of stops. The clocks that stopping
  // cleared do not come back.
  g_stopped.store(0, std::memory_order_release);
}

void sched_suspend(void) {
  g_suspended.store(true, std::memory_order_release);
  if (zub::hook(&zub::AppServices::debug_enabled)()) post("sched_suspend");
  // The flag changes at once, but the outlet is told later through the deferred call, not from
  // inside this one.
  defer_low(nullptr, zub::to_method(&notify_suspend_deferred), nullptr, 0, nullptr);
}

void sched_resume(void) {
  g_suspended.store(false, std::memory_order_release);
  if (zub::hook(&zub::AppServices::debug_enabled)()) post("sched_resume");
  defer_low(nullptr, zub::to_method(&notify_resume_deferred), nullptr, 0, nullptr);
}

void sched_notifysuspend() {
  send_suspend(0);
}
void sched_notifyresume() {
  send_suspend(1);
}

void sched_takedump() {
  zubscheduler* g = global();
  if (!g) return;
  // Posted after the list is read: a console sink may set clocks itself.
  std::vector<std::pair<double, double>> times;
  systhread_mutex_lock(g->mutex);
  double now = ld(g->time);
  for (zubclock* c = g->clocks; c; c = c->next) times.emplace_back(c->due, c->time);
  systhread_mutex_unlock(g->mutex);
  post("time %.4f", now);
  long n = 0;
  for (auto& [due, time] : times) post("%3ld: t %8.2f %8.2f", ++n, due, time);
}

void sched_printthreads() {}

void sched_midiinit() {
  zub::hook(&zub::BuiltinServices::sysmidi_init)();
}

void sched_close() {
  systimer_stop();
  zub::hook(&zub::BuiltinServices::sysmidi_stop)();
}

// Object freeing.

namespace zub {

void* sched_freeobject_enter(object* obj) {
  // Answers the region it entered, which goes to sched_freeobject_exit. The object's record or the
  // chaining may change during freeing, so looking the region up again could give a different one.
  return sched_freeobject_enter_record(obj ? zub::object_mobex(obj) : nullptr);
}

void* sched_freeobject_enter_record(mobex* record) {
  critical_region r = scheduler_get_timer_critical(scheduler_of_record(record));
  // While this is held, a poll or unlocked run on another thread cannot enter the region, so no
  // clock of that scheduler fires into a half-freed object.
  if (r) critical_enter(r);
  return r;
}

void sched_freeobject_exit(void* token) {
  if (token) critical_exit(static_cast<critical_region>(token));
}

void sched_purgeobject(object* obj) {
  zubscheduler* g = global();
  zubscheduler* s = scheduler_fromobject(obj);
  scheduler_purgeclocks(s, obj);
  // The global scheduler is purged too, for clocks made on it although the object has its own.
  // This is needed even when both share one list, since the purge matches each clock's scheduler.
  if (g && g != s) scheduler_purgeclocks(g, obj);
}

void scheduler_freeowned(object* obj, object* own_scheduler, object* patcher) {
  zubscheduler* g = global();
  zubscheduler* s = nullptr;
  // The object's own scheduler comes first; anything else stored there is passed over and the
  // patcher's is looked up.
  if (is_scheduler(own_scheduler)) {
    s = reinterpret_cast<zubscheduler*>(own_scheduler);
  } else if (patcher && object_valid(patcher)) {
    void* ps = nullptr;
    if (object_obex_lookup(patcher, gensym("#S"), &ps) == ERR_NONE && is_scheduler(ps))
      s = static_cast<zubscheduler*>(ps);
  }
  // Freed only by its owner: an object that merely runs on this scheduler leaves it alone, and the
  // global one is never freed here.
  if (s && s != g && s->owner == obj) object_free(s);
}

}  // namespace zub
