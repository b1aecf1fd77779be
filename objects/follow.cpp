#include "objects/follow.h"

#include <algorithm>
#include <cstdio>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "objects/common.h"
#include "objects/midiseq.h"

namespace {

using namespace zub::objects;

constexpr int kSkipped = 16;

struct Skipped {
  int32_t time;   // score time, whole milliseconds
  int16_t pitch;  // 0: empty entry
};

struct follow_obj {
  midiseq seq;  // the sequencer; its event cursor is the follower's
  outlet* note_outlet;
  int16_t skip_limit;
  int16_t window;
  int32_t note;        // the expected note: note-ons passed since "follow", from 0
  double score_time;   // time of the event under the cursor
  double match_time;   // score time of the last matched note
  outlet* pitch_outlet;
  Skipped skipped[kSkipped];
  int32_t parsed_pitch;
  uint8_t octave;
  uint8_t parser_state;  // 0 idle, 1 expecting a pitch, 2 expecting a velocity
};

zubclass* g_follow_class = nullptr;

bool score_note(const jmidifile_event& ev) {
  return ev.count == 3 && (ev.bytes[0] & 0xF0) == 0x90 && ev.bytes[2] != 0;
}

bool matches(const follow_obj* x, long score, long played) {
  return score == played || (x->octave && (score == played + 12 || score == played - 12));
}

void clear_skipped(follow_obj* x) {
  for (Skipped& s : x->skipped) s = {0, 0};
}

// The note-on parser: every note-on's pitch leaves through outlet 1, running status included.
void parse_byte(follow_obj* x, long byte) {
  if (byte & 0x80) {
    x->parser_state = (byte & 0xF0) == 0x90 ? 1 : 0;
    return;
  }
  if (x->parser_state == 1) {
    x->parsed_pitch = int32_t(byte);
    x->parser_state = 2;
  } else if (x->parser_state == 2) {
    x->parser_state = 1;
    outlet_int(x->pitch_outlet, x->parsed_pitch & 127);
  }
}

void emit(midiseq* s, long byte) {
  parse_byte(reinterpret_cast<follow_obj*>(s), byte);
}

// Moves the cursor on to the next score note (the expected note's number grows by one): false,
// with "still end of score" when asked, when the cursor stands on the last event or past it.
bool fwd(follow_obj* x, bool report) {
  const long n = midiseq_numevents(&x->seq);
  if (x->seq.index >= n - 1) {
    if (report) post("still end of score");
    return false;
  }
  ++x->note;
  ++x->seq.index;
  for (; x->seq.index < n; ++x->seq.index) {
    jmidifile_event ev{};
    if (!midiseq_event(&x->seq, x->seq.index, &ev)) break;
    x->score_time = ev.time;
    if (score_note(ev)) break;
  }
  return true;
}

// The event under the cursor, reported when it is not a score note (the store changed under
// the follower); it is used all the same.
bool cursor_event(follow_obj* x, const char* who, jmidifile_event* ev) {
  if (!midiseq_event(&x->seq, x->seq.index, ev)) return false;
  if (!score_note(*ev)) bug("%s: event %ld is not a note", who, long(x->seq.index));
  return ev->count >= 2;
}

void match(follow_obj* x, long pitch) {
  const long saved_index = x->seq.index;
  const int32_t saved_note = x->note;
  const double saved_time = x->score_time;
  // Notes passed over earlier and played late are absorbed while they are recent enough.
  for (Skipped& s : x->skipped)
    if (s.pitch && x->match_time - s.time >= x->window) s.pitch = 0;
  for (Skipped& s : x->skipped)
    if (s.pitch && matches(x, s.pitch, pitch)) {
      s.pitch = 0;
      return;
    }
  // The notes passed over by this search; the latest sixteen are kept.
  Skipped passed[kSkipped];
  int passed_count = 0;
  int passed_total = 0;
  int count = 0;
  bool limited = false;
  double limit = 0;
  bool found = false;
  jmidifile_event ev{};
  for (;;) {
    if (!cursor_event(x, "follow_check", &ev)) break;
    if (limited && ev.time > limit) break;
    if (matches(x, ev.bytes[1], pitch)) {
      found = true;
      break;
    }
    if (++count > x->skip_limit && !limited) {
      limited = true;
      limit = double(saturate(ev.time + x->window));
    }
    passed[passed_total % kSkipped] = {saturate(ev.time), int16_t(ev.bytes[1])};
    ++passed_total;
    passed_count = std::min(passed_total, kSkipped);
    if (!fwd(x, false)) break;
  }
  if (!found) {
    x->seq.index = saved_index;
    x->note = saved_note;
    x->score_time = saved_time;
    return;
  }
  x->match_time = ev.time;
  Skipped next[kSkipped] = {};
  int n = 0;
  for (int i = passed_total - passed_count; i < passed_total; ++i)
    next[n++] = passed[i % kSkipped];
  for (const Skipped& s : x->skipped)
    if (s.pitch && n < kSkipped) next[n++] = s;
  std::copy(next, next + kSkipped, x->skipped);
  fwd(x, true);
  for (long k = long(saved_note) + 1; k <= x->note; ++k) outlet_int(x->note_outlet, k);
}

void* follow_int(follow_obj* x, long pitch) {
  if (x->seq.recording) {
    midiseq_record_byte(&x->seq, 0x90);
    midiseq_record_byte(&x->seq, pitch & 127);
    midiseq_record_byte(&x->seq, 60);
  } else if (x->seq.following) {
    match(x, pitch);
  }
  return nullptr;
}

void* follow_float(follow_obj* x, double f) {
  return follow_int(x, saturate(f));
}

void* follow_follow(follow_obj* x, long n) {
  midiseq_stop(&x->seq);
  clear_skipped(x);
  x->seq.index = -1;
  x->note = -1;
  x->score_time = 0;
  x->match_time = 0;
  x->seq.following = 1;
  fwd(x, true);
  for (long i = 0; i < n; ++i)
    if (!fwd(x, true)) break;
  outlet_int(x->note_outlet, x->note);
  return nullptr;
}

void* follow_next(follow_obj* x) {
  clear_skipped(x);
  if (!x->seq.following) {
    post("next: need to turn on follow");
    return nullptr;
  }
  const long n = midiseq_numevents(&x->seq);
  jmidifile_event ev{};
  if (x->seq.index < 0 || x->seq.index >= n || !cursor_event(x, "follow_next", &ev)) {
    post("end of score");
  } else {
    const long bytes[3] = {ev.bytes[0], ev.bytes[1], ev.count > 2 ? ev.bytes[2] : 0};
    for (long b : bytes) parse_byte(x, b);
    fwd(x, true);
  }
  x->match_time = 0;
  outlet_int(x->note_outlet, x->note);
  return nullptr;
}

void* follow_in1(follow_obj* x, long byte) {
  parse_byte(x, byte);
  return nullptr;
}

void follow_assist(follow_obj*, void*, long m, long a, char* s) {
  if (!s) return;
  const char* text = " MIDI Pitch Input, Many Other Messages";
  if (m == ASSIST_OUTLET) text = a == 0 ? " Number of Note In Score" : " MIDI Pitch Output";
  std::snprintf(s, kAssistChars, "%s", text);
}

void follow_free(follow_obj* x) {
  midiseq_free(&x->seq);
}

int16_t to_short(long v) {
  return int16_t(std::clamp(v, 0L, long(INT16_MAX)));
}

void* follow_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<follow_obj*>(object_alloc(g_follow_class));
  if (!x) return nullptr;
  x->pitch_outlet = intout(x);
  x->note_outlet = intout(x);
  midiseq_setup(&x->seq, &emit);
  x->seq.data = nullptr;
  x->seq.done = nullptr;
  x->skip_limit = 2;
  x->window = 150;
  x->note = -1;
  x->score_time = 0;
  x->match_time = 0;
  clear_skipped(x);
  x->parsed_pitch = 0;
  x->octave = 0;
  x->parser_state = 0;
  long i = 0;
  if (argc > i && argv[i].type == ATYPE_SYMBOL && to_sym(argv[i]) == gensym("-o")) {
    x->octave = 1;
    ++i;
  }
  // Arguments after an error are not read: the object stays usable with the defaults.
  if (argc > i) {
    if (argv[i].type != ATYPE_SYMBOL) {
      object_error(x, "bad filename");
      return x;
    }
    x->seq.filename = to_sym(argv[i]);
    if (!midiseq_locate(&x->seq, x->seq.filename))
      object_error(x, "couldn't read %s", x->seq.filename->name);
    ++i;
  }
  if (argc > i) {
    if (argv[i].type != ATYPE_LONG) {
      object_error(x, "third arg needs an integer");
      return x;
    }
    x->skip_limit = to_short(argv[i].value.w_long);
    ++i;
  }
  if (argc > i) {
    if (argv[i].type != ATYPE_LONG) {
      object_error(x, "fourth arg needs an integer");
      return x;
    }
    x->window = to_short(argv[i].value.w_long);
  }
  return x;
}

}  // namespace

void follow_initclass() {
  if (g_follow_class) return;
  zubclass* c = class_new("follow", zub::to_method(&follow_new), zub::to_method(&follow_free),
                          long(sizeof(follow_obj)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  midiseq_addmethods(c);
  class_addmethod(c, zub::to_method(&follow_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&follow_float), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&follow_follow), "follow", ATYPE_OPT_LONG, 0);
  class_addmethod(c, zub::to_method(&follow_next), "next", 0);
  class_addmethod(c, zub::to_method(&follow_in1), "in1", ATYPE_LONG, 0);
  zub::add_direct<&follow_assist>(c, "assist");
  class_register(syms().box, c);
  g_follow_class = c;
}
