/*
 * Plays and records a sequence of timed MIDI bytes and moves it to and from MIDI and text files.
 * The events live in a separate store object reached through method pointers, while the midiseq
 * keeps the position, timing and flags. Starting arms the clock or, with a negative tempo, waits
 * for ticks; midiseq_step then sends one event and arranges the next. Stopping, clearing or
 * swapping the store raises generation, which a step checks after each byte, since what it sends
 * may call back into the object. A file that is read goes into a fresh store, which then replaces
 * the old one.
 */
#include "objects/midiseq.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/files/atomicfile.h"
#include "kernel/files/dialogs.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/potentialnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/files/binbuffile.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/defer.h"
#include "kernel/sched/scheduler.h"
#include "kernel/system/critical.h"
#include "kernel/system/post.h"
#include "kernel/files/toolfile.h"
#include "objects/common.h"
#include "objects/services.h"

namespace {

using namespace zub::objects;

constexpr uint32_t kMidiType = zub::fourcc("Midi");
constexpr uint32_t kTextType = zub::fourcc("TEXT");

// Ticks of an outside clock at normal speed: 48 per second.
constexpr double kTickMs = 20.83333333;
// Sixty times kTickMs: the longest gap between two ticks that counts, which keeps the factor
// worked out in seq_tick at 60 or less.
constexpr double kTickMostMs = 1249.9999997999998;
// The most bytes of a file "dump" shows.
constexpr long kDumpMost = 1L << 20;

// The names become symbols once, when ssyms first runs, so that no later message has to look up
// its own name.
struct SeqSyms {
  symbol* nobox = gensym("nobox");
  symbol* jmidifile = gensym("jmidifile");
  symbol* read = gensym("read");
  symbol* write = gensym("write");
  symbol* getnumevents = gensym("getnumevents");
  symbol* getevent = gensym("getevent");
  symbol* delayevents = gensym("delayevents");
  symbol* scaleevents = gensym("scaleevents");
  symbol* clear = gensym("clear");
  symbol* addbyte = gensym("addbyte");
};

const SeqSyms& ssyms() {
  static const SeqSyms s;
  return s;
}

zubclass* g_seq_class = nullptr;

// ---- the store ----

// The store's methods, looked up by name once (every store is of the same class).
struct StoreCalls {
  method read = nullptr;
  method write = nullptr;
  method getnumevents = nullptr;
  method getevent = nullptr;
  method delayevents = nullptr;
  method scaleevents = nullptr;
  method clear = nullptr;
  method addbyte = nullptr;
};

// The first store passed in fills the table, which then serves all stores; later arguments are not
// looked at. Callers test each pointer before they use it.
const StoreCalls& calls(object* store) {
  static const StoreCalls c = [store] {
    const SeqSyms& k = ssyms();
    StoreCalls s;
    s.read = zgetfn(store, k.read);
    s.write = zgetfn(store, k.write);
    s.getnumevents = zgetfn(store, k.getnumevents);
    s.getevent = zgetfn(store, k.getevent);
    s.delayevents = zgetfn(store, k.delayevents);
    s.scaleevents = zgetfn(store, k.scaleevents);
    s.clear = zgetfn(store, k.clear);
    s.addbyte = zgetfn(store, k.addbyte);
    return s;
  }();
  return c;
}

object* make_store() {
  const SeqSyms& k = ssyms();
  // The store's class is defined elsewhere and may be absent. There is then no store, and the
  // functions below treat that as an empty sequence.
  if (!class_findbyname(k.nobox, k.jmidifile)) return nullptr;
  auto* store = static_cast<object*>(object_new_typed(k.nobox, k.jmidifile, 0, nullptr));
  // Fills the method table now, before any message goes to a store.
  if (store) calls(store);
  return store;
}

// A direct message to the store (its answer; -1 without a store or method).
intptr_t direct(object* store, method StoreCalls::*which, intptr_t a = 0, intptr_t b = 0,
                intptr_t c = 0) {
  if (!store) return -1;
  method fn = calls(store).*which;
  if (!fn) return -1;
  // The arguments travel as eight integer words, with pointers cast to integers and unused words
  // zero. A double can't go this way, which is why typed exists.
  const intptr_t words[8] = {a, b, c, 0, 0, 0, 0, 0};
  return zub::call_direct(fn, store, words);
}

// The typed messages whose argument is a double.
long typed(object* store, method StoreCalls::*which, double value) {
  if (!store) return -1;
  method fn = calls(store).*which;
  return fn ? zub::invoke<long>(fn, static_cast<void*>(store), value) : -1;
}

// An event time in whole milliseconds, truncated. Times are kept in seconds, so that a time
// meant as a whole number of milliseconds may come back a hair below it: a microsecond of
// tolerance keeps it whole.
int32_t whole_ms(double ms) {
  // A time that comes back as 499.9999999 becomes 500.0000009 and is cut to 500 instead of 499.
  // Negative times are nudged the other way, away from zero.
  return saturate(ms + (ms >= 0 ? 1e-6 : -1e-6));
}

double now_of(midiseq* x) {
  return gettime_forobject(x);
}

// ---- reading and writing ----

bool ends_with(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The folder and plain name of a name given with a folder: a full path name, or a plain name in
// the default folder when the folder is 0.
bool plain_name(const char* name, int16_t path, int16_t* folder, char* file) {
  if (!name || !*name) return false;
  // Only a name with folder 0 is taken apart as a path. If that fails, a name with a slash or of
  // MAX_FILENAME_CHARS or more is refused, so what strcpy copies below is a plain name of limited
  // length.
  if (path == 0 && path_frompotentialpathname(name, folder, file) == 0 && file[0]) return true;
  if (std::strchr(name, '/') || std::strlen(name) >= size_t(MAX_FILENAME_CHARS)) return false;
  *folder = path;
  std::strcpy(file, name);
  return true;
}

// Puts a new store in place of the old one while no poll of the object's scheduler can be
// playing the old one, and frees the old one afterwards.
void swap_store(midiseq* x, object* fresh) {
  critical_region region = scheduler_get_timer_critical(scheduler_fromobject(x));
  critical_enter(region);
  object* old = x->store;
  x->store = fresh;
  // A step that is in the middle of an event sees the new number after its next byte and stops
  // before it uses the new store.
  ++x->generation;
  critical_exit(region);
  if (old) object_free(old);
}

void report(midiseq* x, bool quiet, const char* fmt, const char* name) {
  if (!quiet) object_post(x, fmt, name);
}

bool read_midi(midiseq* x, const char* name, int16_t path, bool quiet) {
  object* fresh = make_store();
  // The file is read into a store of its own, so when reading fails the old sequence is untouched
  // and goes on playing.
  if (!fresh || direct(fresh, &StoreCalls::read, reinterpret_cast<intptr_t>(name), path) != 0) {
    if (fresh) object_free(fresh);
    report(x, quiet, "%s: can't open", name);
    return false;
  }
  swap_store(x, fresh);
  return true;
}

// Expects lines of a time in milliseconds followed by bytes, each line ended by a semicolon, and
// adds the bytes to the store. Returns 0, or -1 for an unfit or unfinished text; bytes added
// before the error stay in the store.
long read_text_into(midiseq* x, object* store, binbuf* text) {
  long p1 = 0, p2 = 0;
  atom a;
  bool in_line = false;
  double time = 0;
  while (binbuf_getatom(text, &p1, &p2, &a) == 0) {
    if (a.type == ATYPE_SEMICOLON) {
      in_line = false;
      continue;
    }
    const bool number = a.type == ATYPE_LONG;
    const long v = number ? a.value.w_long : 0;
    // Only integers are taken. The first number of a line may be any time from 0 up, while the
    // following ones must be bytes from 0 to 255, so -5 and 256 both end the reading.
    if (!number || (!in_line && v < 0) || (in_line && (v < 0 || v > 255))) {
      object_error(x, "bad MIDI file (truncated)");
      return -1;
    }
    if (!in_line) {
      time = double(v);
      in_line = true;
      continue;
    }
    // Every byte of a line carries the time of its line: 500 144 60 100; adds three bytes, all at
    // 500 ms.
    jmidifile_byte rec{time, v};
    direct(store, &StoreCalls::addbyte, reinterpret_cast<intptr_t>(&rec));
  }
  // The text ended without the semicolon that closes its last line.
  if (in_line) {
    object_error(x, "bad MIDI file (truncated)");
    return -1;
  }
  return 0;
}

bool read_text(midiseq* x, const char* name, int16_t path, bool quiet) {
  binbuf* b = binbuf_new();
  if (!b) return false;
  if (binbuf_read(b, name, path, 0) != 0) {
    if (!quiet) object_error(x, "%s: read failed", name);
    object_free(b);
    return false;
  }
  // The text goes into a new store, which then takes the old one's place.
  object* fresh = make_store();
  if (fresh) {
    if (!quiet) object_post(x, "reading %s", name);
    read_text_into(x, fresh, b);
    swap_store(x, fresh);
  }
  object_free(b);
  return fresh != nullptr;
}

bool locate(midiseq* x, symbol* name, bool quiet) {
  if (!name || !name->name[0]) return false;
  char file[MAX_PATH_CHARS];
  // The name is copied into a buffer of its own, which is handed to the search together with the
  // folder and type to fill in. A name that doesn't fit is refused without a message, even when
  // not quiet.
  if (std::strlen(name->name) >= sizeof file) return false;
  std::strcpy(file, name->name);
  int16_t path = 0;
  uint32_t type = 0;
  const uint32_t types[2] = {kMidiType, kTextType};
  // The search may succeed with a type that can't be read here, so the type is tested as well. It
  // then decides between the text and the MIDI reader.
  if (locatefile_extended(file, &path, &type, types, 2) != 0 ||
      (type != kMidiType && type != kTextType)) {
    if (!quiet) object_error(x, "could not locate %s", name->name);
    return false;
  }
  return type == kTextType ? read_text(x, file, path, quiet) : read_midi(x, file, path, quiet);
}

void seq_doread(midiseq* x, symbol*, long argc, atom* argv) {
  if (argc > 0 && argv && argv[0].type == ATYPE_SYMBOL) {
    locate(x, to_sym(argv[0]), false);
    return;
  }
  char name[MAX_PATH_CHARS] = "";
  int16_t path = 0;
  uint32_t type = 0;
  const uint32_t types[2] = {kMidiType, kTextType};
  // Leaving the dialog without a choice keeps the present sequence.
  if (open_dialog(name, &path, &type, types, 2) != 0) return;
  if (type == kMidiType)
    read_midi(x, name, path, false);
  else
    read_text(x, name, path, false);
}

void write_midi(midiseq* x, const char* given, int16_t path, long merge) {
  std::string name(given);
  if (!ends_with(name, ".mid")) name += ".mid";
  if (direct(x->store, &StoreCalls::write, reinterpret_cast<intptr_t>(name.c_str()), path,
             merge ? 1 : 0) != 0)
    object_post(x, "%s: can't create", name.c_str());
}

// Writes one line for each event in the form read_text_into takes, for example 500 144 60 100; for
// a note at 500 ms. The whole text is built in memory before the file is touched.
void write_text(midiseq* x, const char* name, int16_t path) {
  object_post(x, "writing: %s", name);
  std::string text;
  const long n = midiseq_numevents(x);
  for (long i = 0; i < n; ++i) {
    jmidifile_event ev{};
    // Empty events and meta events, which start with 255, are left out. The count is tested before
    // the first byte is read.
    if (!midiseq_event(x, i, &ev) || ev.count <= 0 || ev.bytes[0] == 255) continue;
    char word[16];
    std::snprintf(word, sizeof word, "%" PRId32, whole_ms(ev.time));
    text += word;
    for (int32_t k = 0; k < ev.count; ++k) {
      std::snprintf(word, sizeof word, " %d", int(ev.bytes[k]));
      text += word;
    }
    text += ";\n";
  }
  int16_t folder = 0;
  char file[MAX_PATH_CHARS];
  if (!plain_name(name, path, &folder, file) ||
      zub::atomicfile_write(folder, file, text.data(), text.size()) != 0)
    object_post(x, "%s: can't create", name);
}

void seq_dowrite(midiseq* x, symbol*, long argc, atom* argv) {
  char name[MAX_PATH_CHARS] = "";
  int16_t path = 0;
  long merge = 0;
  bool text = false;
  if (argc > 0 && argv && argv[0].type == ATYPE_SYMBOL) {
    const char* given = to_sym(argv[0])->name;
    if (!given[0] || std::strlen(given) >= sizeof name) return;
    std::strcpy(name, given);
    const std::string s(name);
    // The ending of a given name chooses the format: song.txt becomes text, while plain song goes
    // to write_midi, which makes it song.mid.
    text = ends_with(s, ".txt") || ends_with(s, ".text") || ends_with(s, ".TXT") ||
           ends_with(s, ".TEXT");
    // A nonzero second argument is passed on to the store as its merge flag. It has no effect on
    // text files.
    if (argc > 1) merge = to_long(argv[1]) != 0 ? 1 : 0;
  } else {
    std::snprintf(name, sizeof name, "%s",
                  x->filename && x->filename->name[0] ? x->filename->name : "Untitled.mid");
    uint32_t type = kMidiType;
    const uint32_t types[2] = {kMidiType, kTextType};
    saveas_autoextension(1);
    saveas_setselectedtype(kMidiType);
    const int16_t cancelled = saveasdialog_extended(name, &path, &type, types, 2);
    // The setting is turned off again before the cancel test, so it doesn't outlast this dialog on
    // either path.
    saveas_autoextension(0);
    if (cancelled) return;
    text = type == kTextType;
  }
  if (text)
    write_text(x, name, path);
  else
    write_midi(x, name, path, merge);
}

void seq_dodump(midiseq* x, symbol*, long, atom*) {
  char name[MAX_PATH_CHARS] = "";
  if (x->filename) std::snprintf(name, sizeof name, "%s", x->filename->name);
  int16_t path = 0;
  uint32_t type = 0;
  const uint32_t types[1] = {kMidiType};
  if (open_dialog(name, &path, &type, types, 1) != 0) return;
  toolfile* f = toolfile_new(name, path, 0);
  if (!f) {
    object_post(x, "%s: can't open", name);
    return;
  }
  std::string text;
  text.reserve(4096);
  long n = 0;
  for (int32_t c; (c = toolfile_getc(f)) >= 0;) {
    // Tested after another byte has been read, so a file of exactly kDumpMost bytes is shown whole
    // and only a longer one ends in dots.
    if (n == kDumpMost) {
      text += "...\n";
      break;
    }
    char word[16];
    std::snprintf(word, sizeof word, "%d ", int(c));
    text += word;
    // Starts a new line after every eighth byte.
    if (++n % 8 == 0) text += '\n';
  }
  object_free(f);
  zub::hook(&Services::text_window)(name, text.c_str());
}

// ---- printing ----

// Up to 16 bytes of a system-exclusive message from `from`, then "... " and its end byte when
// there are more.
std::string sysex_tail(const jmidifile_event& ev, int32_t from, bool* ended) {
  // The caller sets from to 1 to skip a start byte it has already reported, or to 0 for a
  // continuation. ended tells whether the end byte 247 was found, also among the bytes not shown.
  std::string out;
  int32_t i = from;
  *ended = false;
  for (; i < ev.count && i - from < 16; ++i) {
    char word[16];
    std::snprintf(word, sizeof word, "%d ", int(ev.bytes[i]));
    out += word;
    if (ev.bytes[i] == 247) *ended = true;
  }
  if (i < ev.count) {
    // With 20 bytes and from = 1, bytes 1 to 16 are shown and 17 to 19 are only searched for the
    // end byte.
    out += "... ";
    for (; i < ev.count; ++i)
      if (ev.bytes[i] == 247) {
        out += "247";
        *ended = true;
        break;
      }
  }
  return out;
}

void* seq_print(midiseq* x) {
  const long n = midiseq_numevents(x);
  if (!x->store || n <= 0) {
    object_post(x, "no sequence");
    return nullptr;
  }
  post("midiseq:");
  // Remembers across events that a system-exclusive message has not ended yet. An event that
  // starts with 247 then counts as its continuation; without an open message it is reported as an
  // error.
  bool open_sysex = false;
  for (long i = 0; i < n && i < 16; ++i) {
    jmidifile_event ev{};
    if (!midiseq_event(x, i, &ev)) break;
    const long t = whole_ms(ev.time);
    if (ev.count <= 0) {
      post("(%ld)-> empty", t);
      open_sysex = false;
      continue;
    }
    const int b0 = ev.bytes[0];
    bool ended = false;
    if (b0 == 255) {
      post("(%ld) -> meta event", t);
    } else if (b0 == 240) {
      post("(%ld) -> sysex start", t);
      post(" -> %s", sysex_tail(ev, 1, &ended).c_str());
      open_sysex = !ended;
      continue;
    } else if (b0 == 247) {
      if (open_sysex) {
        post(" -> %s", sysex_tail(ev, 0, &ended).c_str());
        open_sysex = !ended;
        continue;
      }
      post("(%ld) -> erroneous sysex end marker", t);
    } else if (ev.count == 3) {
      post("(%ld) %d %d %d", t, b0, int(ev.bytes[1]), int(ev.bytes[2]));
    } else if (ev.count == 2) {
      post("(%ld) %d %d", t, b0, int(ev.bytes[1]));
    } else {
      post("(%ld) -> unknown event %02x", t, unsigned(b0));
    }
    open_sysex = false;
  }
  if (n > 16) post("...");
  return nullptr;
}

// ---- messages ----

void* seq_start(midiseq* x, long tempo) {
  // A negative tempo leaves the timing to seq_tick. Otherwise 1024 is normal speed and the factor
  // stretches the delays: 512 gives 2.0 and 2048 gives 0.5. Zero also plays at normal speed.
  x->mode = tempo < 0 ? -1 : 0;
  x->factor = tempo < 1 ? 1.0 : 1024.0 / double(tempo);
  // Stops any playing or recording first, which also cancels a pending step, so two chains of
  // steps can't run at once.
  midiseq_stop(x);
  jmidifile_event first{};
  if (!midiseq_event(x, 0, &first)) return nullptr;
  x->playing = 1;
  x->index = 0;
  x->position = first.time;
  x->tickcount = 0;
  // The wait before the first event is stretched too: at tempo 512, an event at 500 ms comes after
  // 1000 ms. In tick mode no clock is set, and the second tick sends the first event.
  if (x->mode == 0) clock_fdelay(x->clock, first.time * x->factor);
  return nullptr;
}

void* seq_bang(midiseq* x) {
  return seq_start(x, 1024);
}

void* seq_stopmsg(midiseq* x) {
  midiseq_stop(x);
  return nullptr;
}

void* seq_tick(midiseq* x) {
  const int64_t now = saturate(now_of(x));
  const int64_t previous = x->lasttick;
  // Kept up to date even when nothing plays, so that the next interval is measured from the latest
  // tick.
  x->lasttick = int32_t(now);
  if (!x->playing || x->mode >= 0) return nullptr;
  if (x->tickcount == 0) {
    x->tickcount = 1;  // the first tick after "start" only counts
    return nullptr;
  }
  if (x->tickcount < INT32_MAX) ++x->tickcount;
  // The time between ticks sets the speed: 42 ms gives a factor of about 2.02, roughly half speed.
  // The lower limit keeps the factor above zero when two ticks share a time.
  const double since = std::clamp(double(now - previous), 2.0, kTickMostMs);
  x->factor = since / kTickMs;
  // The position moves by a fixed amount of sequence time for each tick, however long the tick
  // took; only the delays between ticks use the factor.
  x->position += kTickMs;
  midiseq_step(x);
  return nullptr;
}

// Drops the old events and starts again at time 0. A step still waiting on the clock finds playing
// off and sends nothing.
void* seq_record(midiseq* x) {
  direct(x->store, &StoreCalls::clear);
  ++x->generation;
  x->recording = 1;
  x->playing = 0;
  x->recordstart = now_of(x);
  x->insysex = 0;
  x->appendoffset = 0;
  return nullptr;
}

void* seq_append(midiseq* x) {
  // Comes before the count is taken, because closing an open system-exclusive message can still
  // add a byte to the store.
  midiseq_stop(x);
  const long n = midiseq_numevents(x);
  jmidifile_event last{};
  // New bytes are timed from the last event on, or from 0 in an empty sequence.
  x->appendoffset = n > 0 && midiseq_event(x, n - 1, &last) ? last.time : 0.0;
  x->recording = 1;
  x->recordstart = now_of(x);
  x->insysex = 0;
  return nullptr;
}

void* seq_clear(midiseq* x) {
  direct(x->store, &StoreCalls::clear);
  // A step that is sending at this moment stops after its current byte, as its index no longer
  // means anything.
  ++x->generation;
  return nullptr;
}

void* seq_delay(midiseq* x, long ms) {
  if (midiseq_numevents(x) <= 0) {
    object_warn(x, "empty");
    return nullptr;
  }
  if (ms == 0) return nullptr;
  // Any nonzero answer from the store brings the warning. A negative ms moves the events earlier.
  if (typed(x->store, &StoreCalls::delayevents, double(ms)) != 0)
    object_warn(x, "cannot offset before time 0");
  return nullptr;
}

void* seq_hook(midiseq* x, double factor) {
  // A factor that is not a finite, non-negative number would scramble the times.
  if (!std::isfinite(factor) || factor < 0) return nullptr;
  typed(x->store, &StoreCalls::scaleevents, factor);
  // The position is in sequence time, so it is scaled with the events; otherwise a later
  // comparison in midiseq_step would mix old and new times.
  x->position *= factor;
  return nullptr;
}

void* seq_int(midiseq* x, long byte) {
  midiseq_record_byte(x, byte);
  return nullptr;
}

void* seq_float(midiseq* x, double f) {
  midiseq_record_byte(x, saturate(f));
  return nullptr;
}

void* seq_read(midiseq* x, symbol* s, long argc, atom* argv) {
  // At most the first argument is passed on, which is all seq_doread looks at. The limit also
  // keeps the count within int16_t.
  defer(x, zub::to_method(&seq_doread), s, int16_t(argc > 0 ? 1 : 0), argv);
  return nullptr;
}

void* seq_write(midiseq* x, symbol* s, long argc, atom* argv) {
  // Two arguments at most: the name and the merge flag.
  defer(x, zub::to_method(&seq_dowrite), s, int16_t(std::clamp(argc, 0L, 2L)), argv);
  return nullptr;
}

void* seq_dump(midiseq* x) {
  defer(x, zub::to_method(&seq_dodump), nullptr, 0, nullptr);
  return nullptr;
}

void seq_clock(midiseq* x) {
  midiseq_step(x);
}

void seq_emit(midiseq* x, long byte) {
  if (x->data) outlet_int(x->data, byte);
}

void seq_assist(midiseq*, void*, long m, long a, char* s) {
  if (!s) return;
  const char* text = "";
  if (m == ASSIST_OUTLET) text = a == 0 ? " MIDI Data Out When Playing" : " bang When Sequence Done";
  std::snprintf(s, kAssistChars, "%s", text);
}

void seq_free(midiseq* x) {
  midiseq_free(x);
}

void* seq_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<midiseq*>(object_alloc(g_seq_class));
  if (!x) return nullptr;
  // The outlet for the closing bang is made first and the data outlet second, yet seq_assist
  // counts the data outlet as 0. Swapping these two lines would swap the outlets.
  x->done = bangout(x);
  x->data = intout(x);
  midiseq_setup(x, &seq_emit);
  if (argc > 0 && argv && argv[0].type == ATYPE_SYMBOL && to_sym(argv[0])->name[0]) {
    x->filename = to_sym(argv[0]);
    // Loads quietly, so a file that is missing leaves an empty sequence without an error.
    locate(x, x->filename, true);
  }
  return x;
}

}  // namespace

// Prepares the state that every owner shares. The outlets are not set here, so the owner makes
// them itself, and emit receives each byte played.
void midiseq_setup(midiseq* x, void (*emit)(midiseq*, long)) {
  x->tickcount = 0;
  x->lasttick = 0;
  x->mode = 0;
  x->clock = clock_new(x, zub::to_method(&seq_clock));
  x->recordstart = 0;
  x->filename = nullptr;
  x->playing = 0;
  x->recording = 0;
  x->insysex = 0;
  x->following = 0;
  x->store = make_store();
  x->index = 0;
  x->factor = 1.0;
  x->position = 0;
  x->appendoffset = 0;
  x->emit = emit;
  x->generation = 0;
}

void midiseq_free(midiseq* x) {
  if (x->clock) {
    // The clock is unset before it is freed, so no step can run on an object that is going away.
    clock_unset(x->clock);
    object_free(x->clock);
    x->clock = nullptr;
  }
  if (x->store) {
    direct(x->store, &StoreCalls::clear);
    object_free(x->store);
    x->store = nullptr;
  }
}

// Adds the messages that owners share. The seq class adds its own int, float, tick, clear and hook
// in midiseq_initclass.
void midiseq_addmethods(zubclass* c) {
  class_addmethod(c, zub::to_method(&seq_start), "start", ATYPE_OPT_LONG, 0);
  class_addmethod(c, zub::to_method(&seq_bang), "bang", 0);
  class_addmethod(c, zub::to_method(&seq_stopmsg), "stop", 0);
  class_addmethod(c, zub::to_method(&seq_record), "record", 0);
  class_addmethod(c, zub::to_method(&seq_append), "append", 0);
  class_addmethod(c, zub::to_method(&seq_delay), "delay", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&seq_read), "read", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&seq_write), "write", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&seq_dump), "dump", 0);
  class_addmethod(c, zub::to_method(&seq_print), "print", 0);
}

bool midiseq_locate(midiseq* x, symbol* name) {
  return locate(x, name, true);
}

// An error answer of -1, as from a missing store, counts as an empty sequence.
long midiseq_numevents(midiseq* x) {
  const intptr_t n = direct(x->store, &StoreCalls::getnumevents);
  return n > 0 ? long(n) : 0;
}

// False when there is no store or the store gives any answer other than 0, as the code expects
// past the last event. The bytes in out belong to the store, so copy them before doing anything
// that may change it.
bool midiseq_event(midiseq* x, long index, jmidifile_event* out) {
  return direct(x->store, &StoreCalls::getevent, index, reinterpret_cast<intptr_t>(out)) == 0;
}

// Ignores everything unless recording is on, and drops active sensing (254) and values outside 0
// to 255.
void midiseq_record_byte(midiseq* x, long byte) {
  if (!x->recording || byte == 254 || byte < 0 || byte > 255) return;
  if (byte == 240)
    x->insysex = 1;
  else if (byte == 247 && x->insysex)
    x->insysex = 0;
  // After an append to a sequence that ends at 2000 ms, a byte that arrives 300 ms later is stored
  // at 2300.
  jmidifile_byte rec{now_of(x) - x->recordstart + x->appendoffset, byte};
  direct(x->store, &StoreCalls::addbyte, reinterpret_cast<intptr_t>(&rec));
}

void midiseq_stop(midiseq* x) {
  // An unfinished system-exclusive message gets its end byte first, into the store while recording
  // or else out through emit. The flags are cleared only afterwards, since midiseq_record_byte
  // does nothing once recording is off.
  if (x->insysex) {
    object_post(x, "incomplete sysex");
    if (x->recording)
      midiseq_record_byte(x, 247);
    else if (x->emit)
      x->emit(x, 247);
  }
  x->insysex = 0;
  x->playing = 0;
  x->recording = 0;
  x->following = 0;
  // Lets a step that is still sending know that it was stopped, even if a new start has set
  // playing again by the time it looks.
  ++x->generation;
  // A step still due would find playing off; unsetting it keeps it from running at all.
  if (x->clock) clock_unset(x->clock);
}

// Sends the event at index and then finds out when the next is due. It is called by the clock and
// by seq_tick, so it returns without effect when playing is off or the position hasn't reached the
// event.
void midiseq_step(midiseq* x) {
  if (!x->playing) return;
  jmidifile_event ev{};
  if (!midiseq_event(x, x->index, &ev) || x->position < ev.time) return;
  const uint32_t generation = x->generation;
  // Meta events are passed over in silence, but their time still counts towards the next delay.
  if (ev.count > 0 && ev.bytes[0] != 255) {
    // The bytes are copied first: what they reach may change the events.
    uint8_t small[16];
    std::vector<uint8_t> large;
    const uint8_t* bytes = ev.bytes;
    if (ev.count <= int32_t(sizeof small)) {
      std::memcpy(small, ev.bytes, size_t(ev.count));
      bytes = small;
    } else {
      large.assign(ev.bytes, ev.bytes + ev.count);
      bytes = large.data();
    }
    const int32_t count = ev.count;
    for (int32_t i = 0; i < count; ++i) {
      x->emit(x, bytes[i]);
      // The outlet may have led to a stop, a clear or a restart. Going on would then send old
      // bytes or move the index of a new run.
      if (x->generation != generation || !x->playing) return;
    }
  }
  jmidifile_event next{};
  if (!midiseq_event(x, x->index + 1, &next)) {
    // Playing is turned off before the bang, so that a patch can use the bang to start the
    // sequence again.
    x->playing = 0;
    if (x->done) outlet_bang(x->done);
    return;
  }
  const double d = next.time - ev.time;
  ++x->index;
  if (x->mode == 0) {
    x->position = next.time;
  } else if (x->position < next.time) {
    // In tick mode, take events at 0, 10 and 30 ms. The second tick moves the position to 20.83
    // and sends the first; the one at 10 follows by clock after 10 * factor ms. The one at 30 lies
    // beyond the position, so the chain ends here until the next tick brings it to 41.67.
    return;  // later ticks go on
  }
  clock_fdelay(x->clock, d * x->factor);
}

// Adds the text to the events already in the store, whereas read_text replaces them. Returns 0, or
// -1 for a bad text or when the store or text is null.
long midiseq_readtext(midiseq* x, binbuf* text) {
  if (!x->store || !text) return -1;
  return read_text_into(x, x->store, text);
}

void midiseq_initclass() {
  if (g_seq_class) return;
  zubclass* c = class_new("seq", zub::to_method(&seq_new), zub::to_method(&seq_free),
                          long(sizeof(midiseq)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  midiseq_addmethods(c);
  class_addmethod(c, zub::to_method(&seq_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&seq_float), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&seq_tick), "tick", 0);
  class_addmethod(c, zub::to_method(&seq_clear), "clear", 0);
  class_addmethod(c, zub::to_method(&seq_hook), "hook", ATYPE_FLOAT, 0);
  zub::add_direct<&seq_assist>(c, "assist");
  class_register(syms().box, c);
  g_seq_class = c;
}
