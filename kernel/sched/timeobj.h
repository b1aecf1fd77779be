// Time-valued attributes: an interval, a quantum or a delay that the user writes in any unit
// (kernel/sched/itmunits.h) — a number of ms, a note value such as "4n", bars.beats.units, a
// frequency in hz.
//
// A class adds one with `class_time_addattr`; each owner then backs it with a time value (class
// "time") made by `time_new`, which keeps the value in ticks, milliseconds and samples with its
// unit, and schedules the owner's callback: on a tick clock of the owner's time model for the
// tempo-relative units, on a plain or settable clock for the fixed ones. It quantizes, repeats
// no more often than the value, reports the transport's phase within the value, follows changes
// of tempo and time signature, and moves to another transport.
//
// Every owner has one interface (class "itm_interface", kept in its obex under "time") holding
// its time values by attribute name and the time model they share (one reference).
//
// The callback: with TIMEFLAG_DEFER the clocks go through `time_tick`, which calls
// `void callback(void* target, long defer)`; without it the clocks call `void callback(void*
// owner)` directly. `time_schedule_limit` calls it the same way.
//
// Threads: callbacks run on the thread of the owner's time model or settable clock; values are
// read and written from the main thread or that thread.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct itm;
struct itmclock;
struct zubclock;
struct hashtab;

namespace zub {
struct TimeTable;
}

// A time value (class "time", registered in "nobox"; one per owner and attribute).
struct timeobject {
  object ob;
  double ticks;      // the value in ticks
  double ms;         // the value in milliseconds
  double samples;    // the value in samples (unit "samples")
  double lookahead;  // the "lookahead" attribute, kept and read back
  symbol* unit;
  symbol* name;      // the attribute's name
  uint32_t flags;    // TIMEFLAG_*
  object* owner;
  zubclock* clock;      // fixed units (with TIMEFLAG_CLOCKS)
  itmclock* tickclock;  // tempo-relative units (with TIMEFLAG_CLOCKS)
  method callback;
  symbol* eventlist;    // the "eventlist" attribute
  symbol* listened;     // an attribute of the owner kept at the value in ms, or null
  double nextdue;       // ms (fixed units) or ticks before which time_schedule_limit waits
  timeobject* quantize; // the quantum last given to time_schedule_limit
  int8_t defer;         // the "defer" attribute: the callback's second argument
  int8_t attached;      // listens to its time model
  int8_t pending;       // a limited call waits on a clock
  int32_t bars, beats, units;  // the value as last given in bars/beats/units form
  symbol* setclockname;  // the symbol whose "setclock" object times the fixed units
  void* target;          // the callback's first argument through time_tick
};

// One per owner, in its obex under "time".
struct itm_interface {
  object ob;
  zub::TimeTable* table;  // attribute name -> time value
  itm* model;             // holds one reference
};

// Adds a time attribute with its companions ("lookahead", "defer", "transport", "eventlist" by
// the flags) to a class.
ZUB_API zub_err class_time_addattr(zubclass* c, const char* attrname, const char* label,
                                   long flags);

ZUB_API timeobject* time_new(object* owner, symbol* attrname, method callback, long flags);
ZUB_API timeobject* time_new_custom(object* owner, symbol* attrname, method callback, long flags,
                                    void* target);
ZUB_API timeobject* time_getnamed(object* owner, symbol* attrname);
ZUB_API itm* time_getitm(timeobject* x);
// Sets the value from a message (selector and atoms; at most 64 atoms in all are read) or from
// atoms alone (selector null or "list"). A value that does not parse changes nothing.
ZUB_API void time_setvalue(timeobject* x, symbol* s, long argc, atom* argv);
ZUB_API double time_getms(timeobject* x);
ZUB_API double time_getticks(timeobject* x);
ZUB_API long time_isfixedunit(timeobject* x);
ZUB_API void time_enable_attributes(timeobject* x);
ZUB_API void time_schedule(timeobject* x, timeobject* quantize);
ZUB_API void time_schedule_limit(timeobject* x, timeobject* quantize);
ZUB_API void time_now(timeobject* x, timeobject* quantize);
ZUB_API void time_stop(timeobject* x);
ZUB_API void time_tick(timeobject* x);
ZUB_API double time_calcquantize(timeobject* x, itm* m, timeobject* quantize);
// Keeps an attribute of the owner at the value in ms. Flag 0x800: not for a fixed unit.
ZUB_API void time_listen(timeobject* x, symbol* attrname, long flags);
ZUB_API void time_getphase(timeobject* x, double* phase, double* slope, double* ticks);
ZUB_API void time_setclock(timeobject* x, symbol* setclockname);

// The flag of time_listen: do not listen when the value is in a fixed unit.
constexpr long TIME_LISTEN_NOTFIXED = 0x800;

// Recomputes a value given in bars/beats/units form for a new time signature.
void time_updatetimesignature(timeobject* x);

namespace zub {

// Builds the classes "time" and "itm_interface" (called by the time models' start-up).
void time_initclasses();
bool is_timeobject(const void* p);
// The owner's interface, or null.
itm_interface* time_interface(object* owner);

}  // namespace zub
