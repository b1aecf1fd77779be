// Schedulers: time-ordered lists of clocks and the polls that run them.
//
// The global scheduler is polled by the timer thread (overdrive on) or the main thread
// (overdrive off), see kernel/sched/timer.h; each poll runs the due clocks, interleaved with
// incoming MIDI packets, in at most the poll throttle's number of rounds. Private schedulers
// (one per object that wants its own time base) are either chained to the global one, sharing
// its list, mutex, region and times, or run by their owner with `scheduler_run`.
//
// Locks: a poll or run holds its scheduler's timer region for its whole length (one poll at a
// time) and the clock mutex only around list changes, never while a callback runs. When both
// the global and a private scheduler's mutex are needed, the global one is taken first.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "kernel/sched/clock.h"
#include "kernel/system/critical.h"
#include "kernel/system/systhread.h"

// A scheduler: an object of the class "scheduler" (name space "nobox"). Times are
// milliseconds; they are read without a lock from other threads, through atomic accesses.
struct zubscheduler {
  object ob;
  object* owner;           // the object this scheduler serves
  zubclock* clocks;        // head of the clock list, earliest due time first
  double time;             // logical time
  double audiotime;        // time reported to audio threads; 0 means none
  double pollstart;        // timer time when the last poll or run began
  double published;        // last time handed to readers outside a poll
  systhread_mutex mutex;   // guards the clock list
  critical_region region;  // held for a whole poll or run
  int32_t chained;         // 1: uses the global scheduler's list, mutex, region and times
  uint8_t pluginterface;   // run by the plug-in interface: time reads are not interpolated
  // The upper levels of the clock list, the number of levels in use, the level generator and
  // the setting counter that keeps clocks of equal due time in the order they were set.
  zubclock* up[CLOCK_LIST_LEVELS - 1];
  int32_t levels;
  uint32_t rng;
  uint64_t seq;
};

// The MIDI port record that drivers create and the packet dispatch reads and writes. Fields stand
// in this order because driver plug-ins share the record.
struct sysmidi_parserstate {
  int32_t kind;     // message kind of the last status byte: (status >> 4) & 7
  int32_t channel;  // absolute channel, from 0: channel offset + low four bits of the status
  int32_t sysex;    // a system-exclusive message is in progress
  int32_t length;   // byte count of the packet being handled
  uint8_t* bytes;   // its bytes
};

struct sysmidi_port {
  symbol* name;
  object* driver;
  intptr_t driverref;  // chosen by the driver
  int32_t id;
  int16_t abbrev;  // 0 none, 1..26 the letters "a".."z"
  int16_t offset;  // channel offset added to the 0-based channel of incoming messages
  uint8_t enabled;
  uint8_t usercreated;
  uint8_t saved;
  uint8_t marked;
  intptr_t data1, data2, data3;  // the driver's own
  sysmidi_parserstate state;
};

// Schedulers.
ZUB_API zubscheduler* scheduler_new(void);
ZUB_API zubscheduler* scheduler_get(void);
ZUB_API zubscheduler* scheduler_set(zubscheduler* s);
ZUB_API zubscheduler* scheduler_fromobject(void* obj);
ZUB_API void scheduler_run(zubscheduler* s, double until);
ZUB_API void scheduler_settime(zubscheduler* s, double time);
ZUB_API void scheduler_gettime(zubscheduler* s, double* time);
ZUB_API void scheduler_shift(zubscheduler* s, double delta);
ZUB_API void scheduler_setaudioschedulertime(zubscheduler* s, double time);
ZUB_API void scheduler_getaudioschedulertime(zubscheduler* s, double* time);

// Scheduler control.
ZUB_API void sched_suspend(void);
ZUB_API void sched_resume(void);
ZUB_API int32_t sched_isinpoll(void);
// Answers the old throttle (also into `old` when given); -1 leaves it unchanged.
ZUB_API int32_t sched_setpollthrottle(int32_t value, int32_t* old);

// Flags of scheduler_run_flags.
enum : int32_t {
  SCHEDULER_RUN_NOTIMERTHREAD = 1,  // do not mark the calling thread as a scheduler thread
  SCHEDULER_RUN_LOCKED = 2,         // the caller holds the region and the clock mutex
};

// Internal calls.
void scheduler_init();
zubscheduler* scheduler_getglobal();
void scheduler_run_flags(zubscheduler* s, double until, int32_t flags);
void scheduler_gettime_nocache(zubscheduler* s, double* time);
void scheduler_chaintoglobal(zubscheduler* s, int32_t flag);
systhread_mutex scheduler_get_clock_mutex(zubscheduler* s);
critical_region scheduler_get_timer_critical(zubscheduler* s);
zubclock** scheduler_getclkset(zubscheduler* s);
void scheduler_purgeclocks(zubscheduler* s, object* obj);
void scheduler_is_run_by_pluginterface(zubscheduler* s);
int32_t scheduler_any_threads_possible();

void sched_poll(int32_t flag);
void sched_takepoll(int32_t flag, double* time);
void sched_midipacket_scheduler(sysmidi_port* port, uint8_t* bytes, double time, int32_t length,
                                zubscheduler* s);
// Answers the old slop (also into `old` when given); -1.0 leaves it unchanged.
double sched_setslop(double value, double* old);
void sched_stop();
void sched_restart();
void sched_notifysuspend();
void sched_notifyresume();
void sched_takedump();
void sched_printthreads();
void sched_midiinit();
void sched_close();

struct mobex;

namespace zub {

// The scheduler whose list, mutex, region and times a scheduler uses.
zubscheduler* scheduler_chaintarget(zubscheduler* s);
// Takes the clock mutex of that scheduler and answers it (settled: chaining changes only while
// both mutexes are held).
zubscheduler* scheduler_locktarget(zubscheduler* s);
// Whether the pointer is a live scheduler.
bool is_scheduler(const void* p);

// The clock list of a chain target or of a clock holder; the caller holds its mutex. Removing
// answers whether the clock was in the list; clearing unlinks every clock. Detaching unlinks the
// clock but leaves its list word as it is: for a clock that goes straight back into a list
// under the mutexes already held (re-timing, chaining), so that a reader without them never
// sees it unset on the way.
void clocklist_insert(zubscheduler* t, zubclock* c);
bool clocklist_remove(zubscheduler* t, zubclock* c);
void clocklist_detach(zubscheduler* t, zubclock* c);
zubclock* clocklist_pophead(zubscheduler* t);
void clocklist_clear(zubscheduler* t);

// Clock holders: lists of clocks that no poll runs. A settable clock keeps the clocks set in its
// own time in one, a scheduler record used only for its list, its mutex and its setting counter
// (equal due times keep the order of setting). A clock in a holder's list keeps its own
// scheduler; its list word names the holder, so clock_unset, and setting the clock again on its
// scheduler or on another holder, take it off the holder's list. Its owner runs the clocks:
// under the holder's mutex with the clocklist calls above (popping, re-timing with detach and
// insert). Freeing a holder unlinks its clocks without calling them.
//
// Which lock guards a clock's place (its list word and links), so that it is in one list at
// most:
// - A clock joins a list, a scheduler's or a holder's, only while the clock mutex of its
//   scheduler's chain target is held (scheduler_locktarget), and with it the list's own mutex.
//   No clock can join anything meanwhile, so the clock's list word is settled apart from
//   leaving: the joiner takes the clock off the list it is in, then links it in the new one.
// - A clock leaves a scheduler's list under that scheduler's clock mutex, and a holder's list
//   under the holder's mutex alone (firing, unsetting, freeing the holder). Whoever takes a
//   clock off a holder checks again, under the holder's mutex, that the list word still names
//   that holder.
// Lock order: a scheduler's clock mutex, then one holder mutex. Never two holder mutexes at
// once, and never a scheduler's clock mutex while holding a holder's; clock callbacks run with
// neither held.
bool clockholder_init(zubscheduler* h);
void clockholder_free(zubscheduler* h);
// Sets the clock in the holder's list, due at `due` (also its time), taking it off the list it
// was in. Takes the clock's scheduler's clock mutex, then the holder mutexes one at a time.
void clockholder_set(zubscheduler* h, zubclock* c, double due);
// The holder whose list holds the clock, or null (not set, or set on a scheduler).
zubscheduler* clockholder_of(zubclock* c);

// One poll of the global scheduler up to `time`: the number of clocks and MIDI packets it
// handled, or -1 when another poll held the region.
int32_t sched_takepoll_count(int32_t flag, double time);

// Whether the scheduler is stopped or suspended.
bool sched_isstopped();
bool sched_issuspended();
// The variable that an object may fill with an outlet; suspend and resume send 0 and 1 out of
// it. Its address is published for outside components.
void** sched_suspendoutlet();

// Object freeing: the timer region of the object's scheduler around the free of a box
// (answers the token for the exit call), the purge of the clocks the object owns, and the free
// of a scheduler the object owns.
void* sched_freeobject_enter(object* obj);
// The same for a live object whose obex record (null: none) its free sequence has read already.
void* sched_freeobject_enter_record(::mobex* record);
void sched_freeobject_exit(void* token);
void sched_purgeobject(object* obj);
void scheduler_freeowned(object* obj, object* own_scheduler, object* patcher);

// The time last published to readers outside a poll. Setting it lets a test put a scheduler's
// time line back where it found it (published time otherwise never runs backwards).
double scheduler_getpublished(zubscheduler* s);
void scheduler_setpublished(zubscheduler* s, double time);

// Counts, for tests and reports: the clocks in the scheduler's own list, and the schedulers
// that exist and are chained.
int32_t scheduler_clockcount(zubscheduler* s);
int32_t scheduler_count();
int32_t scheduler_chainedcount();

}  // namespace zub
