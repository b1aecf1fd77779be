/*
 * Converts time values between milliseconds, ticks, samples and bars/beats/units, and reads and
 * writes them as lists of atoms. Each conversion that depends on a model first takes a plain copy
 * of its tempo, sample rate, time signature and origin, then does its arithmetic on that copy. The
 * parser looks at the shape of the atoms, hands them to one of three readers that fill a common
 * result, and copies that result out only on success; the formatter goes the other way. The
 * resolution, the interned unit symbols and the note-value map are shared by the whole process.
 */
#include "kernel/sched/itmunits.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kernel/containers/quickmap.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/itm.h"

namespace {

// The parser, the formatter and the millisecond conversions count this many ticks to the quarter
// note whatever the resolution.
constexpr double kTicksPerQuarter = 480.0;

// Relaxed order is enough because no other data is published along with this number. At the
// default it equals kTicksPerQuarter, so both tick scales agree until a caller changes it.
std::atomic<double> g_resolution{480.0};

double resolution() { return g_resolution.load(std::memory_order_relaxed); }

// The unit names, interned once.
struct Units {
  symbol* ms = gensym("ms");
  symbol* hhmmss = gensym("hh:mm:ss");
  symbol* ticks = gensym("ticks");
  symbol* bbu_long = gensym("bars.beats.units");
  symbol* bbu = gensym("bbu");
  symbol* notevalues = gensym("notevalues");
  symbol* hz = gensym("hz");
  symbol* samples = gensym("samples");
};
const Units& units() {
  // Built on the first call, and the language makes that initialisation thread-safe. Units are
  // compared by pointer afterwards, which works because gensym gives one symbol per name.
  static const Units u;
  return u;
}

bool is_bbu(symbol* u) { return u == units().bbu || u == units().bbu_long; }

// Whole numbers toward zero that stay inside the type: values beyond its range stop at its ends
// and a value that is not a number is 0 (a plain conversion of those would be undefined).
long trunc_long(double v) {
  if (std::isnan(v)) return 0;
  // The limit lies a little below 2^63 (about 9.223e18), so whatever passes both tests fits a long
  // and the cast is defined.
  if (v >= 9.2e18) return LONG_MAX;
  if (v <= -9.2e18) return LONG_MIN;
  return long(v);
}
int32_t trunc_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}
// A sum of longs that stops at the ends of the type rather than wrapping (bars and beats of
// huge tick counts sit at those ends).
long add_sat(long a, long b) {
  long r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  // A sum can overflow only when both operands have the same sign, so the sign of b alone tells
  // which end was passed.
  return b > 0 ? LONG_MAX : LONG_MIN;
}
int32_t clamp_i32(long v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

// The note values in the order the map is filled, with their ticks at 480 to the quarter note.
struct NoteValue {
  const char* name;
  // Pointer-sized because the map stores the count itself in its value pointer. Counts are whole:
  // "128nd" is one and a half times 15, or 22.5, and is held as 22.
  intptr_t ticks;
};
constexpr NoteValue kNoteValues[] = {
    {"1nd", 2880}, {"1n", 1920},  {"2nd", 1440},  {"1nt", 1280}, {"2n", 960},   {"4nd", 720},
    {"2nt", 640},  {"4n", 480},   {"8nd", 360},   {"4nt", 320},  {"8n", 240},   {"16nd", 180},
    {"8nt", 160},  {"16n", 120},  {"32nd", 90},   {"16nt", 80},  {"32n", 60},   {"64nd", 45},
    {"32nt", 40},  {"64n", 30},   {"128nd", 22},  {"128n", 15},
};

// Null until the map is complete. It stays null if the map could not be made, since the once-flag
// does not run the filling again, so users of the map test for null.
std::atomic<quickmap*> g_notevalues{nullptr};
std::once_flag g_notevalues_once;

// Reads "%ld<sep>%ld<sep>..." the way sscanf does: each field skips blanks and takes an optional
// sign and digits; the first field without digits, or a separator that does not match, ends the
// scan. Fields not read keep their value. Answers the number of fields read.
int scan_fields(const char* text, const char* seps, long* out, int n) {
  // There is one separator fewer than fields. With "::." the text "1:2" gives 1 and 2, then stops
  // at the end of the text and answers 2, leaving the last two fields as the caller set them.
  const char* p = text;
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      if (*p != seps[i - 1]) return i;
      ++p;
    }
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    // strtol leaves end at the start when it finds no digits. A number too large for a long comes
    // back as the nearest end of the type, which is why later sums saturate or use doubles.
    if (end == p) return i;
    out[i] = v;
    p = end;
  }
  return n;
}

}  // namespace

namespace zub {

bool itm_isunit(symbol* u) {
  const Units& k = units();
  return u && (u == k.ms || u == k.hhmmss || u == k.ticks || u == k.bbu_long || u == k.bbu ||
               u == k.notevalues || u == k.hz || u == k.samples);
}

quickmap* itm_notevalues() {
  std::call_once(g_notevalues_once, [] {
    quickmap* m = quickmap_new();
    if (!m) return;
    for (const NoteValue& v : kNoteValues)
      quickmap_add(m, gensym(v.name), reinterpret_cast<void*>(v.ticks));
    // Locked only after the last entry is in, and published after that, so a thread that sees the
    // pointer sees a full map. The release store pairs with the acquire load below.
    quickmap_readonly(m, 1);
    g_notevalues.store(m, std::memory_order_release);
  });
  return g_notevalues.load(std::memory_order_acquire);
}

double itm_notevalue_ticks(symbol* name) {
  quickmap* m = itm_notevalues();
  void* v = nullptr;
  // The first key is the name and the second the tick count; itm_format searches the same map by
  // the second key to get from ticks back to a name.
  if (!m || !name || quickmap_lookup_key1(m, name, &v) != ERR_NONE) return 0.0;
  return double(reinterpret_cast<intptr_t>(v));
}

ItmTimebase itm_timebase(itm* x) {
  // In field order: tempo, sample rate, 4/4, then an origin at tick 0 called bar 1, beat 1, unit
  // 0. These values are returned as they are when there is no global model either.
  ItmTimebase t{120.0, 44100.0, 4, 4, 0.0, 1, 1, 0.0};
  if (!x) x = itm_getglobal();
  if (!x) return t;
  t.tempo = itm_gettempo(x);
  t.sr = itm_getsr(x);
  // Both parts of the signature are kept at 1 or more because beat and bar lengths are divided by
  // or computed from them.
  t.num = x->tsnum < 1 ? 1 : x->tsnum;
  t.den = x->tsden < 1 ? 1 : x->tsden;
  t.originpos = x->originpos;
  t.originbar = x->originbar;
  t.originbeat = x->originbeat;
  t.originunits = x->originunits;
  return t;
}

}  // namespace zub

using zub::ItmTimebase;
using zub::itm_timebase;

// Zero, negative, infinite and NaN values leave the current resolution in place. The test is
// written as a negated comparison so that NaN fails it too.
void itm_setresolution(double res) {
  // Every conversion divides by it.
  if (!(res > 0.0) || !std::isfinite(res)) return;
  g_resolution.store(res, std::memory_order_relaxed);
}

double itm_getresolution(void) { return resolution(); }

long itm_isunitfixed(symbol* u) {
  const Units& k = units();
  return u && (u == k.ms || u == k.hz || u == k.hhmmss || u == k.samples) ? 1 : 0;
}

// Conversions.

double itm_mstoticks(itm* x, double ms) {
  // At tempo 120, 500 ms is 500 * 120 / 60000 = 1 quarter note, hence 480 ticks.
  return ms * itm_timebase(x).tempo / 60000.0 * kTicksPerQuarter;
}

double itm_tickstoms(itm* x, double ticks) {
  return ticks / kTicksPerQuarter * 60000.0 / itm_timebase(x).tempo;
}

double itm_mstosamps(itm* x, double ms) { return itm_timebase(x).sr * ms * 0.001; }

double itm_sampstoms(itm* x, double samps) { return samps / (itm_timebase(x).sr * 0.001); }

double itm_tickstosamps(itm* x, double ticks) {
  // Answered before the division, so that a tempo of 0 could not turn zero ticks into NaN.
  if (ticks == 0.0) return 0.0;
  ItmTimebase t = itm_timebase(x);
  // The inner divisor is ticks per millisecond. At tempo 120 and resolution 480 it is 0.96, so 480
  // ticks is 500 ms, and at 44,100 Hz that is 22,050 samples. The sample rate is cut to a whole
  // number first.
  return std::trunc(t.sr) * (ticks / (t.tempo * resolution() / 60000.0) / 1000.0);
}

double itm_nextunit(itm* x, double len) {
  // A NaN length passes the first test, since NaN differs from 0, and is caught by the second.
  if (!(len != 0.0) || !std::isfinite(len)) return 0.0;
  const double p = x ? itm_getticks(x) : 0.0;
  const double q = p / len;
  const double k = std::trunc(q);
  if (q == k) return 0.0;
  // At position 500 with length 240, the quotient is 2.08, so the next multiple is 3 * 240 = 720
  // and the answer is 220.
  return (k + 1.0) * len - p;
}

double itm_nextbeat(itm* x) {
  return itm_nextunit(x, resolution() * 4.0 / double(itm_timebase(x).den));
}

// Bars, beats and units for a time signature.

void itm_tickstobarbeatunits_timesig(long num, long den, double t, long* outbars,
                                     long* outbeats, double* outunits, long onebased) {
  // The signature is clamped again here because callers may pass their own numbers, not those of
  // an ItmTimebase.
  const double n = double(num < 1 ? 1 : num);
  const double b = resolution() * 4.0 / double(den < 1 ? 1 : den);
  const double bar = n * b;
  const bool o = onebased != 0;
  if (std::isnan(t)) t = 0.0;
  // In 4/4 at resolution 480 a beat is 480 ticks and a bar 1920. Tick 2500 is bar 1, beat 1, unit
  // 100 counted from zero, and bar 2, beat 2, unit 100 counted from one.
  long bars = trunc_long(t / bar);
  const double at = std::fabs(t);
  // The remainder in whole ticks; a beat shorter than a tick leaves none.
  const double bi = std::trunc(b);
  const double r = bi >= 1.0 ? std::fmod(std::trunc(at), bi) : 0.0;
  long beats;
  double u;
  if (t >= 0.0) {
    beats = trunc_long((t - bar * double(bars)) / b + (o ? 1.0 : 0.0));
    if (o) bars = add_sat(bars, 1);
    u = r;
  } else {
    const double absbars = std::fabs(double(bars));
    // Before tick 0 the beat is counted back from the end of the bar. One-based in 4/4, tick -100
    // gives trunc(5 - 0.21) = beat 4, with unit 480 - 100 = 380, in bar -1: one-based counting has
    // no bar 0.
    beats = trunc_long((n + 1.0 - (o ? 0.0 : 1.0)) - (at - bar * absbars) / b);
    if (o) bars = add_sat(bars, -1);
    u = r != 0.0 ? b - r : 0.0;
  }
  if (outbars) *outbars = bars;
  if (outbeats) *outbeats = beats;
  if (outunits) *outunits = u;
}

void itm_barbeatunitstoticks_timesig(long num, long den, long bars, long beats, double u,
                                     double* ticks, long onebased) {
  const double n = double(num < 1 ? 1 : num);
  const double b = resolution() * 4.0 / double(den < 1 ? 1 : den);
  // Counted in doubles: bars and beats read from text may be as large as a long goes.
  double br = double(bars);
  double bt = double(beats);
  double t;
  if (bars >= 0) {
    if (onebased) {
      // One-based input of 0 is taken as 1, for bars as well as beats, so a missing field that was
      // left at 0 means the first bar or beat.
      if (bt != 0.0) bt -= 1.0;
      if (br != 0.0) br -= 1.0;
    }
    t = n * br * b + bt * b + u;
  } else {
    if (onebased) {
      br += 1.0;
      if (bt != 0.0) bt -= 1.0;
    }
    // Steps back whole bars from tick 0, then the beats left to the end of the bar. Bar -1, beat
    // 4, unit 380 one-based becomes 0 - 1 * 480 + 380 = -100, which matches the forward
    // conversion. The fmax keeps a beat number beyond the bar from moving the position past the
    // bar's end.
    t = -(-br) * n * b - std::fmax(n - bt, 0.0) * b;
    if (u != 0.0) t += u;
  }
  if (ticks) *ticks = t;
}

// Counted from the model's time-signature origin (one-based bars and beats). A position before
// the origin is counted one-based from tick 0, as the inverse does for bars before the origin's
// bar; a carry of units goes at the length of a beat.

void itm_tickstobarbeatunits(itm* x, double t, long* outbars, long* outbeats, double* outunits,
                             long position) {
  ItmTimebase tb = itm_timebase(x);
  if (!position) {
    itm_tickstobarbeatunits_timesig(tb.num, tb.den, t, outbars, outbeats, outunits, 0);
    return;
  }
  if (std::isnan(t)) t = 0.0;
  const double d = t - tb.originpos;
  // Written as a negation so that a NaN difference also takes this branch.
  if (!(d >= 0.0)) {
    itm_tickstobarbeatunits_timesig(tb.num, tb.den, t, outbars, outbeats, outunits, 1);
    return;
  }
  const double b = resolution() * 4.0 / double(tb.den);
  long bars = 0, beats = 0;
  double u = 0.0;
  itm_tickstobarbeatunits_timesig(tb.num, tb.den, d, &bars, &beats, &u, 0);
  // The call above gives units in whole ticks, so the fraction of the distance is added back here
  // along with the origin's own units.
  u += tb.originunits + (d - std::trunc(d));
  if (u >= b) {
    beats = add_sat(beats, 1);
    u -= b;
  }
  // An origin in mid-bar shifts the beats. In 4/4 with the origin on beat 3, two beats later is
  // beat 5, which becomes beat 1 of the next bar.
  long beat = add_sat(beats, tb.originbeat);
  if (beat > tb.num) {
    beat -= tb.num;
    bars = add_sat(bars, 1);
  }
  if (outbars) *outbars = add_sat(bars, tb.originbar);
  if (outbeats) *outbeats = beat;
  if (outunits) *outunits = u;
}

void itm_barbeatunitstoticks(itm* x, long bars, long beats, double u, double* ticks,
                             long position) {
  ItmTimebase tb = itm_timebase(x);
  if (!position) {
    itm_barbeatunitstoticks_timesig(tb.num, tb.den, bars, beats, u, ticks, 0);
    return;
  }
  if (bars < tb.originbar) {
    itm_barbeatunitstoticks_timesig(tb.num, tb.den, bars, beats, u, ticks, 1);
    return;
  }
  const double b = resolution() * 4.0 / double(tb.den);
  double du = u - tb.originunits;
  // Differences of longs taken in doubles: the values may come from text.
  double dbeat = double(beats) - double(tb.originbeat);
  double dbar = double(bars) - double(tb.originbar);
  // Borrows as in subtraction by hand: units take from beats, then beats from bars. In 4/4 with
  // the origin at bar 3, beat 3, bar 4 beat 1 differs by 1 bar and -2 beats, which becomes 0 bars
  // and 2 beats, or 960 ticks after the origin.
  if (du < 0.0) {
    du += b;
    dbeat -= 1.0;
  }
  if (dbeat < 0.0) {
    dbeat += double(tb.num);
    dbar -= 1.0;
  }
  double t = 0.0;
  itm_barbeatunitstoticks_timesig(tb.num, tb.den, trunc_long(dbar), trunc_long(dbeat), du, &t, 0);
  // Negative when the value lies in the origin's bar but ahead of its beat: the borrow took the
  // bar difference to -1. Such a value is counted from tick 0 instead, like those of earlier bars.
  if (t < 0.0)
    itm_barbeatunitstoticks_timesig(tb.num, tb.den, bars, beats, u, &t, 1);
  else
    t += tb.originpos;
  if (ticks) *ticks = t;
}

// Parsing.

namespace {

// What a reader found. Fields it does not set stay 0, so ticks and ms are not two forms of one
// value unless the reader filled both; bbu has meaning only when bbuform is 1.
struct ParseOut {
  double ticks = 0.0;
  double ms = 0.0;
  symbol* unit = nullptr;
  long bbu[3] = {0, 0, 0};
  char bbuform = 0;
};

bool itmunits_is_number(const atom& a) { return a.type == ATYPE_LONG || a.type == ATYPE_FLOAT; }

// Atoms that are not numbers count as 0, which is how a stray symbol inside a list is read.
double number_of(const atom& a) {
  if (a.type == ATYPE_LONG) return double(a.value.w_long);
  if (a.type == ATYPE_FLOAT) return double(a.value.w_float);
  return 0.0;
}

// Period and frequency are reciprocals: 4 Hz is 250 ms. Zero maps to zero instead of dividing.
double hz_to_ms(double v) { return v == 0.0 ? 0.0 : 1000.0 / v; }

// A number in a unit.
void parse_number(const ItmTimebase& tb, double v, symbol* u, uint32_t flags, ParseOut& out) {
  const Units& k = units();
  const double samp_ms = v / (tb.sr * 0.001);
  auto ms_to_ticks = [&](double ms) { return ms * tb.tempo / 60000.0 * kTicksPerQuarter; };
  if (flags & TIMEFLAG_TICKSONLY) {
    if (u == k.ms) {
      out.ticks = ms_to_ticks(v);
      out.unit = k.ticks;
    } else if (u == k.hz) {
      out.ticks = ms_to_ticks(hz_to_ms(v));
      out.unit = k.ticks;
    } else if (u == k.samples) {
      out.ticks = ms_to_ticks(samp_ms);
      out.unit = k.ticks;
    } else {
      out.ticks = v;
      out.unit = u;
    }
  } else if (flags & TIMEFLAG_FIXEDONLY) {
    if (u == k.ms) {
      out.ms = v;
      out.unit = k.ms;
    } else if (u == k.hz) {
      out.ms = hz_to_ms(v);
      out.unit = k.hz;
    } else if (u == k.ticks) {
      out.ms = v / kTicksPerQuarter * 60000.0 / tb.tempo;
      out.unit = k.ms;
    } else if (u == k.samples) {
      out.ms = samp_ms;
      out.unit = k.samples;
    } else {
      out.ms = 0.0;
      out.unit = k.ms;
    }
  } else {
    // With neither flag the number is stored in the field of its own kind and the other field
    // stays 0; no tempo is applied, so a later tempo change can still be honoured by the caller.
    out.unit = u;
    if (u == k.ms) {
      out.ms = v;
    } else if (u == k.hz) {
      out.ms = hz_to_ms(v);
    } else if (u == k.ticks) {
      out.ticks = v;
    } else if (u == k.samples) {
      out.ms = samp_ms;
    }
  }
}

// A symbol: a note value, a clock time or bars/beats/units, with an optional trailing unit.
zub_err parse_symbol(itm* x, const ItmTimebase& tb, symbol* s, symbol* trailing, uint32_t flags,
                     ParseOut& out) {
  const Units& k = units();
  const char* text = s && s->name ? s->name : "";
  double v = 0.0;
  symbol* parsed;
  // The order of these tests matters. Note names are the forms with an "n", and the colon must be
  // tried before the dot because a clock time may carry a dot ahead of its milliseconds.
  if (std::strchr(text, 'n')) {
    // The map counts at 480, so the value is scaled: at resolution 960, "4n" gives 960 ticks. An
    // unknown name gives 0 ticks, not an error.
    v = resolution() / kTicksPerQuarter * zub::itm_notevalue_ticks(s);
    parsed = k.notevalues;
  } else if (std::strchr(text, ':')) {
    long f[4] = {0, 0, 0, 0};
    scan_fields(text, "::.", f, 4);
    // "0:01:02.500" gives 0, 1, 2 and 500, or 62,500 ms. The last field is a count of milliseconds
    // and not a decimal fraction, so ".5" adds 5 ms.
    v = double(f[2]) * 1000.0 + double(f[1]) * 60000.0 + double(f[0]) * 3600000.0 + double(f[3]);
    parsed = k.hhmmss;
  } else if (std::strchr(text, '.')) {
    long f[3] = {0, 0, 0};
    scan_fields(text, "..", f, 3);
    out.bbu[0] = f[0];
    out.bbu[1] = f[1];
    out.bbu[2] = f[2];
    out.bbuform = 1;
    itm_barbeatunitstoticks(x, f[0], f[1], double(f[2]), &v, flags & TIMEFLAG_POSITION);
    parsed = k.bbu;
  } else {
    return ERR_GENERIC;
  }
  const bool clock = parsed == k.hhmmss;
  // A clock time arrives in v as milliseconds, the other two forms as ticks. Both readings are
  // prepared here so that the branches below only choose which to store and which unit to report.
  const double as_ms = clock ? v : v / kTicksPerQuarter * 60000.0 / tb.tempo;
  const double as_ticks = clock ? v * tb.tempo / 60000.0 * kTicksPerQuarter : v;
  if (flags & TIMEFLAG_FIXEDONLY) {
    out.ms = as_ms;
    out.unit = clock ? (trailing ? trailing : parsed) : k.ms;
  } else if (!(flags & TIMEFLAG_TICKSONLY) && trailing && itm_isunitfixed(trailing)) {
    out.ms = as_ms;
    out.unit = trailing;
  } else if (!(flags & TIMEFLAG_TICKSONLY)) {
    if (clock) {
      // A clock time fills both fields here, while note values and bars/beats/units fill only the
      // ticks.
      out.ms = v;
      out.ticks = as_ticks;
    } else {
      out.ticks = v;
    }
    out.unit = trailing ? trailing : parsed;
  } else {
    out.ticks = as_ticks;
    out.unit = clock ? k.ticks : parsed;
  }
  return ERR_NONE;
}

// Numbers read as a list: bars/beats/units, or a clock time.
void parse_list(itm* x, long n, const atom* av, symbol* u, uint32_t flags, ParseOut& out) {
  const Units& k = units();
  long a[4] = {0, 0, 0, 0};
  // Fractions are dropped, and atoms after the fourth are ignored.
  for (long i = 0; i < n && i < 4; ++i) a[i] = trunc_long(number_of(av[i]));
  if (!(flags & TIMEFLAG_FIXEDONLY) && (!u || !itm_isunitfixed(u))) {
    // Short lists fill from the right: one number is units, two are beats and units. A fourth
    // number has no effect in this form.
    if (n == 1) {
      out.bbu[2] = a[0];
    } else if (n == 2) {
      out.bbu[1] = a[0];
      out.bbu[2] = a[1];
    } else {
      out.bbu[0] = a[0];
      out.bbu[1] = a[1];
      out.bbu[2] = a[2];
    }
    out.bbuform = 1;
    itm_barbeatunitstoticks(x, out.bbu[0], out.bbu[1], double(out.bbu[2]), &out.ticks,
                            flags & TIMEFLAG_POSITION);
    out.unit = u ? u : k.bbu_long;
    return;
  }
  // The same right-hand filling as above, with seconds last: one number is seconds, two are
  // minutes and seconds. Only a fourth number adds milliseconds, so 1 2 3 500 is 3,723,500 ms.
  double h = 0, m = 0, s = 0, msec = 0;
  if (n == 1) {
    s = double(a[0]);
  } else if (n == 2) {
    m = double(a[0]);
    s = double(a[1]);
  } else {
    h = double(a[0]);
    m = double(a[1]);
    s = double(a[2]);
    if (n >= 4) msec = double(a[3]);
  }
  out.ms = h * 3.6e6 + m * 60000.0 + s * 1000.0 + msec;
  out.unit = (u == k.ms || u == k.hz || u == k.hhmmss || u == k.samples) ? u : k.hhmmss;
}

}  // namespace

zub_err itm_parse(itm* x, long argc, atom* argv, uint32_t flags, double* ticks, double* ms,
                  symbol** unit, long* bbu, char* bbuform) {
  // Cleared before any check so that a failed parse leaves zeros. The unit is not touched, and
  // keeps the caller's value on failure.
  if (ticks) *ticks = 0.0;
  if (ms) *ms = 0.0;
  if (bbu) bbu[0] = bbu[1] = bbu[2] = 0;
  if (bbuform) *bbuform = 0;
  if (argc <= 0 || !argv) return ERR_GENERIC;
  if (!x) x = itm_getglobal();
  const ItmTimebase tb = itm_timebase(x);
  const Units& k = units();
  ParseOut out;
  zub_err err = ERR_NONE;
  const atom& first = argv[0];
  const atom& last = argv[argc - 1];
  // A bare number is milliseconds unless ticks are asked for, and it is stored without conversion.
  if (argc == 1 && itmunits_is_number(first)) {
    if (flags & TIMEFLAG_TICKSONLY) {
      out.ticks = number_of(first);
      out.unit = k.ticks;
    } else {
      out.ms = number_of(first);
      out.unit = k.ms;
    }
  } else if (argc == 1 && first.type == ATYPE_SYMBOL) {
    err = parse_symbol(x, tb, first.value.w_sym, nullptr, flags, out);
  } else if (argc >= 2 && last.type == ATYPE_SYMBOL && zub::itm_isunit(last.value.w_sym)) {
    symbol* u = last.value.w_sym;
    // A leading symbol carries the whole value; atoms between it and the unit are not looked at.
    if (first.type == ATYPE_SYMBOL) {
      err = parse_symbol(x, tb, first.value.w_sym, u, flags, out) == ERR_NONE ? ERR_NONE
                                                                               : ERR_GENERIC;
    } else if (argc == 2) {
      parse_number(tb, number_of(first), u, flags, out);
    } else {
      // The count leaves out the trailing unit, which would otherwise be read as a zero field.
      parse_list(x, argc - 1, argv, u, flags, out);
    }
  } else {
    parse_list(x, argc, argv, nullptr, flags, out);
  }
  if (err != ERR_NONE) return err;
  if (flags & TIMEFLAG_POSITIVE) {
    // Only the two results are raised to 0; the bars, beats and units handed back keep their
    // signs.
    if (out.ticks < 0.0) out.ticks = 0.0;
    if (out.ms < 0.0) out.ms = 0.0;
  }
  if (ticks) *ticks = out.ticks;
  if (ms) *ms = out.ms;
  if (unit && out.unit) *unit = out.unit;
  if (bbu) {
    bbu[0] = out.bbu[0];
    bbu[1] = out.bbu[1];
    bbu[2] = out.bbu[2];
  }
  if (bbuform) *bbuform = out.bbuform;
  return ERR_NONE;
}

// Formatting.

zub_err itm_format(itm* x, double ms, double ticks, uint32_t flags, symbol* unit, long* argc,
                   atom** argv) {
  if (!unit || !argc || !argv) return ERR_GENERIC;
  const Units& k = units();
  const bool clock = unit == k.hhmmss;
  const bool bbu = is_bbu(unit);
  long count = clock ? 5 : bbu ? 4 : 2;
  if (flags & TIMEFLAG_NOUNIT) count -= 1;
  zub_err err = atom_alloc_array(count, argc, argv, nullptr);
  if (err != ERR_NONE) return err;
  atom* av = *argv;
  // The unit goes in the last place, so the branches below fill from index 0 and need not know
  // whether it is there.
  if (!(flags & TIMEFLAG_NOUNIT)) atom_setsym(&av[count - 1], unit);
  if (!x) x = itm_getglobal();
  if (clock) {
    // Peels off the largest part first: 3,723,500 ms leaves 1, 2, 3 and 500. Truncation goes
    // toward zero, so a negative time gives parts that are zero or negative: -1500 becomes 0, 0,
    // -1, -500.
    double rest = ms;
    const double h = std::trunc(rest / 3.6e6);
    rest -= h * 3.6e6;
    const double m = std::trunc(rest / 60000.0);
    rest -= m * 60000.0;
    const double s = std::trunc(rest / 1000.0);
    rest -= s * 1000.0;
    atom_setlong(&av[0], trunc_i32(h));
    atom_setlong(&av[1], trunc_i32(m));
    atom_setlong(&av[2], trunc_i32(s));
    atom_setlong(&av[3], trunc_i32(rest));
  } else if (bbu) {
    long bars = 0, beats = 0;
    double u = 0.0;
    itm_tickstobarbeatunits(x, ticks, &bars, &beats, &u, flags & TIMEFLAG_POSITION);
    atom_setlong(&av[0], clamp_i32(bars));
    atom_setlong(&av[1], clamp_i32(beats));
    atom_setlong(&av[2], trunc_i32(u));
  } else if (unit == k.ms) {
    atom_setfloat(&av[0], ms);
  } else if (unit == k.ticks) {
    atom_setfloat(&av[0], ticks);
  } else if (unit == k.hz) {
    // 0 ms reads back as 0 Hz, as 0 Hz parses to 0 ms (rather than an infinite frequency).
    atom_setfloat(&av[0], ms == 0.0 ? 0.0 : 1000.0 / ms);
  } else if (unit == k.samples) {
    atom_setfloat(&av[0], itm_timebase(x).sr * ms * 0.001);
  } else if (unit == k.notevalues) {
    void* name = nullptr;
    quickmap* m = zub::itm_notevalues();
    // Only an exact whole count finds a name: 480 gives "4n", 481 gives the number 0. Zero is not
    // looked up, since as a key it would be a null pointer.
    const long key = trunc_long(ticks);
    if (m && key != 0 &&
        quickmap_lookup_key2(m, reinterpret_cast<void*>(intptr_t(key)), &name) == ERR_NONE &&
        name)
      atom_setsym(&av[0], static_cast<symbol*>(name));
    else
      atom_setfloat(&av[0], 0.0);
  }
  return ERR_NONE;
}
