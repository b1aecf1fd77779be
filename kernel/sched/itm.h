// Time models ("itm"): a musical transport that counts ticks (480 to the quarter note unless the
// resolution is changed) at a tempo, with a time signature, and runs timed events against that
// count. Regular events fire once when the position reaches them; permanent events fire every
// time the transport passes their position, seeks included.
//
// A model runs on its own clock source ("internal": the scheduler's milliseconds scaled by the
// tempo) or follows a named source whose functions an outside party (the audio engine, a host)
// fills in and whose changes it reports with `itm_notify`. Models are named; each scheduler has
// at most one model of a name, and the models of one name share a same-name list. The global
// model ("internal" on the global scheduler) lives for the whole process.
//
// Threads: a model runs on its scheduler's thread. Its event lists have a lock of their own, so
// events may be set and unset from any thread; the transport fields are changed on the
// scheduler's thread (or the main thread) only. A notification that arrives on a thread that
// runs no scheduler (audio, host) is copied and applied on the model's scheduler.
//
// Units, conversions and the text forms of time values are in itmunits.h; the event records in
// itmclock.h; time-valued attributes in timeobj.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct zubclock;
struct zubscheduler;
struct itm;
struct itmclock;
struct itm_clocksource;

namespace zub {
struct ItmEventList;
struct ItmState;
}  // namespace zub

// The event-context class that an event of a model runs in; its object is the model.
constexpr int32_t ITM_EVENTCONTEXT_CLASS = 11;

// How many events one firing of the tick clock runs at most.
constexpr int32_t ITM_EVENTS_PER_FIRING = 300;

// The host sync record: read and written by layout by the host side of plug-in devices (the
// global model's is bound to "##plugsync_host##"). Four-byte packing keeps the fields of the
// first 76 bytes where hosts read them; the refresh function and the model are pointer-wide.
#pragma pack(push, 4)
struct itm_hostsync {
  double reserved0;        // 0 at creation, never written by a refresh
  double reserved8;        // 0 after every refresh
  double reserved16;       // 0 after every refresh
  double quarters;         // position in quarter notes (ticks / resolution)
  int32_t tsnum;           // time signature
  int32_t tsden;
  float tsfactor;          // 4 / denominator
  int32_t beat;            // counted from the time-signature origin, from 1
  int32_t bar;             // from 1
  double units;            // units / resolution
  double sampsperquarter;  // sample rate x 60 / tempo
  int32_t running;         // 1 while the clock source runs
  int32_t flags;           // 0x1E after every refresh
  void (*refresh)(itm_hostsync* h);
  itm* model;
  double tempo;
};
#pragma pack(pop)
static_assert(offsetof(itm_hostsync, quarters) == 24);
static_assert(offsetof(itm_hostsync, tsnum) == 32);
static_assert(offsetof(itm_hostsync, tsden) == 36);
static_assert(offsetof(itm_hostsync, tsfactor) == 40);
static_assert(offsetof(itm_hostsync, beat) == 44);
static_assert(offsetof(itm_hostsync, bar) == 48);
static_assert(offsetof(itm_hostsync, units) == 52);
static_assert(offsetof(itm_hostsync, sampsperquarter) == 60);
static_assert(offsetof(itm_hostsync, running) == 68);
static_assert(offsetof(itm_hostsync, flags) == 72);
static_assert(offsetof(itm_hostsync, refresh) == 76);
static_assert(offsetof(itm_hostsync, model) == 76 + sizeof(void*));
static_assert(offsetof(itm_hostsync, tempo) == 76 + 2 * sizeof(void*));
static_assert(sizeof(itm_hostsync) == 84 + 2 * sizeof(void*));

// The functions of a clock source. An outside party fills them in for a named source.
typedef void (*itm_source_ticks_fn)(itm_clocksource* s, itm* x, double* ticks);
typedef long (*itm_source_state_fn)(itm_clocksource* s, itm* x);
typedef void (*itm_source_tempo_fn)(itm_clocksource* s, itm* x, double* tempo);
typedef void (*itm_source_timesig_fn)(itm_clocksource* s, itm* x, long* num, long* den);
typedef void (*itm_source_sr_fn)(itm_clocksource* s, itm* x, double* sr);

// A clock source (class "itm_clocksource"; each is registered in "nobox" under a unique name).
struct itm_clocksource {
  object ob;
  itm_source_ticks_fn getticks;  // current position
  itm_source_state_fn getstate;  // 1 running, 0 stopped
  symbol* name;
  void* spare;
  itm_source_tempo_fn gettempo;
  itm_source_timesig_fn gettimesig;
  itm_source_sr_fn getsr;
};

// A time model (class "itm", registered in "nobox" under a unique name).
struct itm {
  object ob;
  symbol* name;               // "internal" for the default model
  zub::ItmEventList* regular;    // one-shot events, in position order
  zub::ItmEventList* permanent;  // permanent events, in position order
  zubscheduler* scheduler;    // runs the model's clocks; also "#S" in its obex
  double anchortime;          // scheduler time (ms) at the last re-anchoring
  double anchorpos;           // tick position at the last re-anchoring
  double logical;             // position of the event being run (0 outside an event)
  zubclock* tickclock;        // runs the regular events
  zubclock* permclock;        // runs the permanent events
  int32_t running;            // internal transport: 1 running, 0 stopped
  int32_t limit;              // events per firing
  itmclock* lastperm;         // the permanent event run last
  double tempo;               // internal source's beats per minute
  double tpm;                 // ticks per millisecond
  double mpt;                 // milliseconds per tick
  int32_t tsnum;              // time signature
  int32_t tsden;
  zub::ItmEventList* current;  // the current event list, or null
  int8_t reseek;               // raised when the current event list changes
  int8_t seekflag;             // raised by a seek while the model runs
  int8_t tschanged;            // raised by a change of time signature, consumed by a seek
  char resetbarcount;          // attribute
  itm_hostsync* hostsync;
  int32_t refcount;
  double permtarget;           // position the permanent clock was last set for
  itm_clocksource* source;
  symbol* sourcename;
  double originpos;            // time-signature origin: position, bar, beat, units
  int32_t originbar;
  int32_t originbeat;
  double originunits;
  double prevtempo;            // last tempo applied through the "tempo" attribute
  zub::ItmState* state;        // named event lists and the queue of copied notifications
};

// The data of the notification "timesigchanged" from a clock source.
struct itm_timesig_change {
  long num;
  long den;
  double originpos;
  long originbar;
};

// Start-up (once): classes and tables, the resolution, the "internal" clock source and the global
// model (two references), whose host sync record is bound to "##plugsync_host##".
ZUB_API void itm_initclass(void);

// Models.
ZUB_API itm* itm_new(symbol* name, zubscheduler* s, symbol* clocksourcename);
ZUB_API itm* itm_getglobal(void);
// The model of that name on that scheduler (null: the global one; the empty name and "<default>"
// mean "internal"), made when missing and `create` is set.
ZUB_API itm* itm_getnamed(symbol* name, zubscheduler* s, symbol* clocksourcename, long create);
// The model an object should use for the name: its scheduler's when that belongs to a plug-in
// context, else the global scheduler's, with its patcher's default clock source.
ZUB_API itm* itm_getfromarg(object* o, symbol* name);
ZUB_API void itm_reference(itm* x);
// Frees the model when the last reference goes.
ZUB_API void itm_dereference(itm* x);
ZUB_API symbol* itm_getname(itm* x);

// Clock sources.
ZUB_API itm_clocksource* itm_clocksource_getnamed(symbol* name, long create);
// The names of every source, in a new array (free with sysmem_freeptr).
ZUB_API void itm_getclocksources(long* count, symbol*** names);
// Switches the model to the source (the empty symbol and "default" mean the default source).
ZUB_API void itm_clocksource_assign(itm* x, symbol* name);

// The transport.
ZUB_API long itm_getstate(itm* x);
// The current position: inside an event of the model the event's position, else the source's.
ZUB_API double itm_getticks(itm* x);
// The calling thread's scheduler time in ms.
ZUB_API double itm_gettime(void);
ZUB_API double itm_gettempo(itm* x);  // 120 when the source gives 0 or less
ZUB_API double itm_getsr(itm* x);     // 44,100 when the source gives 0 or less
ZUB_API void itm_settimesignature(itm* x, long num, long den);
// With origin -1.0 and -1 the origin moves to the current position; otherwise it becomes
// (position, bar, beat 1, units 0).
ZUB_API void itm_settimesignature_base(itm* x, long num, long den, double originpos,
                                       long originbar);
ZUB_API void itm_gettimesignature(itm* x, long* num, long* den);
ZUB_API void itm_seek(itm* x, double oldpos, double newpos);
ZUB_API void itm_pause(itm* x);
ZUB_API void itm_resume(itm* x);
// Re-anchors: anchor position = current position, anchor time = now.
ZUB_API void itm_sync(itm* x);
// The scheduler time at which the model reaches the position.
ZUB_API double itm_getfuturems(itm* x, double pos);
// Sets the tick clock to fire when the model reaches the position.
ZUB_API void itm_poke(itm* x, double pos);

// Event lists.
ZUB_API void itm_switcheventlist(itm* x, symbol* name);
ZUB_API void itm_deleteeventlist(itm* x, symbol* name);
ZUB_API void itm_eventlistseek(itm* x);
ZUB_API void itm_geteventlistnames(itm* x, long* count, symbol*** names);

// The model's "notify" method: notifications of its clock source ("updatestate", "tempo",
// "seek", "timesigchanged").
ZUB_API void* itm_notify(itm* x, symbol* s, symbol* msg, void* sender, void* data);
// Posts the model's event lists.
ZUB_API void itm_dump(itm* x);
// The host sync record's refresh function.
ZUB_API void itm_syncproc(itm_hostsync* h);

namespace zub {

// Whether the pointer is a live model.
bool is_itm(const void* p);
// The scheduler time of the model ("now").
double itm_now(itm* x);
// Whether the calling thread runs an event of the model right now.
bool itm_inevent(itm* x);
// Pokes the first regular event (when the tick clock is not already set for it) and the first
// permanent event at or after the current position.
void itm_repoke(itm* x);
// Under the event-list lock: pokes the first regular event unless the tick clock waits for it.
void itm_poke_first_locked(itm* x);
// Under the event-list lock: sets the permanent clock for the event's position.
void itm_pokeperm_locked(itm* x, itmclock* e);
// Under the event-list lock: the list a permanent clock of that event list goes in (the
// permanent list for null or the empty symbol, else the named list, made when missing).
ItmEventList* itm_permlist_locked(itm* x, symbol* eventlist);
// Recomputes the time values of the permanent events for a new time signature.
void itm_updatepermanent(itm* x);
// The lock of every event list.
void itm_events_lock();
void itm_events_unlock();
// Counts for tests: the models that exist, and the models of a name.
int32_t itm_count();
int32_t itm_samename_count(symbol* name);

}  // namespace zub
