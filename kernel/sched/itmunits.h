// Units of time values, their conversions and their text forms.
//
// A time value is written in one of seven units: "ms", "hh:mm:ss", "ticks", "bars.beats.units"
// (also "bbu"), "notevalues", "hz" and "samples". The fixed units ("ms", "hh:mm:ss", "hz",
// "samples") do not depend on the tempo; the others count ticks of a time model. Conversions
// use the model's tempo, sample rate, time signature and time-signature origin; a null model
// means the global one.
//
// The conversions between milliseconds and ticks, the parser and the formatter count 480 ticks to
// the quarter note whatever the resolution; bars/beats/units, the next beat and unit, ticks to
// samples and note values follow the resolution.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct itm;
struct quickmap;

// Time flags: one 32-bit word shared by the parser, the formatter and time values.
enum : uint32_t {
  TIMEFLAG_POSITION = 0x1,     // bars and beats count from 1 and from the time-signature origin
  TIMEFLAG_TICKSONLY = 0x2,    // results in ticks
  TIMEFLAG_FIXEDONLY = 0x4,    // results in milliseconds
  TIMEFLAG_LOOKAHEAD = 0x8,    // time values: the class gets "lookahead"
  TIMEFLAG_CLOCKS = 0x10,      // time values: time_new makes the clocks
  TIMEFLAG_DEFER = 0x20,       // time values: "defer"; the clocks call time_tick
  TIMEFLAG_FIXEDUNIT = 0x40,   // time values, set by parsing: the value is in a fixed unit
  TIMEFLAG_PERMANENT = 0x80,   // time values: the tick clock is permanent
  TIMEFLAG_TRANSPORT = 0x100,  // time values: the class gets "transport"
  TIMEFLAG_EVENTLIST = 0x200,  // time values: the class gets "eventlist"
  TIMEFLAG_ASKOWNER = 0x400,   // time values: the owner is asked "canschedule" first
  TIMEFLAG_NOUNIT = 0x1000,    // formatting leaves out the unit symbol
  TIMEFLAG_BBUFORM = 0x2000,   // time values, set by parsing: given as bars/beats/units
  TIMEFLAG_POSITIVE = 0x4000,  // negative parsed values become 0
};

// The resolution: ticks per quarter note (480).
ZUB_API void itm_setresolution(double res);
ZUB_API double itm_getresolution(void);

// Ticks until the next beat, and until the next multiple of a length (0 on a multiple).
ZUB_API double itm_nextbeat(itm* x);
ZUB_API double itm_nextunit(itm* x, double unitlen);

// Conversions at the model's tempo and sample rate.
ZUB_API double itm_mstoticks(itm* x, double ms);
ZUB_API double itm_tickstoms(itm* x, double ticks);
ZUB_API double itm_mstosamps(itm* x, double ms);
ZUB_API double itm_sampstoms(itm* x, double samps);
ZUB_API double itm_tickstosamps(itm* x, double ticks);

// Bars/beats/units for the model's time signature; with `position` counted from its origin
// (one-based), else zero-based from tick 0. Out pointers may be null.
ZUB_API void itm_tickstobarbeatunits(itm* x, double ticks, long* bars, long* beats, double* units,
                                     long position);
ZUB_API void itm_barbeatunitstoticks(itm* x, long bars, long beats, double units, double* ticks,
                                     long position);
// The same for a given time signature, from tick 0, one-based with `onebased`.
ZUB_API void itm_tickstobarbeatunits_timesig(long num, long den, double ticks, long* bars,
                                             long* beats, double* units, long onebased);
ZUB_API void itm_barbeatunitstoticks_timesig(long num, long den, long bars, long beats,
                                             double units, double* ticks, long onebased);

// Parses a time value: 0, or -1 when there are no atoms or a symbol has no recognised form (the
// outputs then stay 0). `bbu` (room for three) receives bars, beats and units when the value was
// given in that form, and `bbuform` 1. Out pointers may be null.
ZUB_API zub_err itm_parse(itm* x, long argc, atom* argv, uint32_t flags, double* ticks,
                          double* ms, symbol** unit, long* bbu, char* bbuform);
// Writes the text form of a value in the unit: 5 atoms for "hh:mm:ss", 4 for bars/beats/units,
// 2 otherwise (one less with TIMEFLAG_NOUNIT, the unit symbol last otherwise). The caller's
// atoms are used when *argc and *argv are set (and hold enough), else a new array is made (free
// with sysmem_freeptr).
ZUB_API zub_err itm_format(itm* x, double ms, double ticks, uint32_t flags, symbol* unit,
                           long* argc, atom** argv);
// 1 for "ms", "hz", "hh:mm:ss" and "samples".
ZUB_API long itm_isunitfixed(symbol* unit);

namespace zub {

// Whether the symbol is one of the eight unit names.
bool itm_isunit(symbol* unit);
// The note-value map (a read-only quick map of note symbols and ticks), filled on first use.
quickmap* itm_notevalues();
// The ticks of a note value at 480 to the quarter note, 0 for an unknown name.
double itm_notevalue_ticks(symbol* name);

// Model values that the conversions read, with their defaults for a null model: the tempo
// (120), the sample rate (44,100), the time signature (4/4, never below 1) and the origin.
struct ItmTimebase {
  double tempo;
  double sr;
  long num;
  long den;
  double originpos;
  long originbar;
  long originbeat;
  double originunits;
};
ItmTimebase itm_timebase(itm* x);

}  // namespace zub
