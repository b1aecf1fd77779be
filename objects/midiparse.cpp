/*
 * Converts between a stream of raw MIDI bytes and separate channel messages, with one box for each
 * direction. midiparse remembers the running status and a waiting first data byte between numbers;
 * when a message is complete it sends the channel, then the values, then the whole message as a
 * midievent. midiformat takes values at one inlet per message kind, puts them behind a status byte
 * already prepared for the current channel, and sends the midievent followed by the single bytes.
 * Both use the same helper for the midievent and the same hires attribute, which chooses how pitch
 * bend is written as a number.
 */
#include "objects/midiparse.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/legacy.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "objects/common.h"

namespace {

using namespace zub::objects;

symbol* midievent_sym() {
  static symbol* const s = gensym("midievent");
  return s;
}

// Describes the bend outlet of midiparse and the bend inlet of midiformat. Settings other than 0
// and 2 read as float, which is also how midiparse_int treats them.
const char* bend_help(long hires) {
  switch (hires) {
    case 0:
      return "Pitch Bend (0-127)";
    case 2:
      return "Pitch Bend (-8192 to 8191)";
    default:
      return "Pitch Bend (-1 to 1)";
  }
}

// The attribute "hires" and what the inspector shows of it.
void add_hires(zubclass* c, symbol* type, long offset) {
  // Type and offset come from the caller because the two records hold hires in fields of different
  // types.
  void* attr = attr_offset_new("hires", type, 0, nullptr, nullptr, offset);
  if (!attr) return;
  auto add = [attr](const char* name, symbol* t, long n, atom* v) {
    if (void* a = attribute_new_atoms(name, t, 0, n, v)) object_addattr(attr, a);
  };
  symbol* sym = gensym("symbol");
  atom label = zub::sym_atom(zub::gensym_tr("High-resolution Pitch Bend"));
  atom category = zub::sym_atom(gensym("Behavior"));
  atom style = zub::sym_atom(gensym("enumindex"));
  // The position of a label is the value stored in hires, so this order must agree with the
  // switches on 0, 1 and 2 in the code.
  atom items[3] = {zub::sym_atom(zub::gensym_tr("Off (0-127)")),
                   zub::sym_atom(zub::gensym_tr("Float (-1 to 1)")),
                   zub::sym_atom(zub::gensym_tr("14-bit Fixed (-8192 to 8191)"))};
  atom basic = zub::long_atom(1);
  atom introduced = zub::sym_atom(gensym("7.2.0"));
  atom fallback = zub::long_atom(0);
  add("label", sym, 1, &label);
  add("category", sym, 1, &category);
  add("style", sym, 1, &style);
  add("enumvals", gensym("atom"), 3, items);
  add("basic", gensym("long"), 1, &basic);
  add("introduced", sym, 1, &introduced);
  add("default", gensym("atom"), 1, &fallback);
  class_addattr(c, attr);
}

// ---- midiparse ----

struct midiparse_obj {
  object ob;
  // Indexed from the left: notes, key pressure, controllers, program, touch, bend, channel,
  // midievent.
  outlet* out[8];
  int32_t status;   // running status, -1 none
  int32_t pending;  // first data byte waiting for its second, -1 none
  int32_t hires;
};

zubclass* g_parse_class = nullptr;

void pair(midiparse_obj* x, int slot, long a, long b) {
  atom l[2] = {zub::long_atom(int32_t(a)), zub::long_atom(int32_t(b))};
  outlet_list(x->out[slot], nullptr, 2, l);
}

// The array holds three atoms, so n must not exceed 3.
void event(outlet* o, long n, const long* bytes) {
  atom a[3];
  for (long i = 0; i < n; ++i) a[i] = zub::long_atom(int32_t(bytes[i]));
  outlet_anything(o, midievent_sym(), n, a);
}

// Takes one byte at a time. On 144, 60, 100 the first sets the status, the second waits in pending
// and the third completes the message: channel 1, list 60 100, midievent 144 60 100. A following
// 62, 0 needs no new status byte and gives list 62 0.
void* midiparse_int(midiparse_obj* x, long v) {
  // Numbers above 255 keep only their low eight bits, so 400 acts as 144. Clearing pending drops a
  // half-received message, whose first byte would otherwise be paired with data of the new one.
  if (v >= 128) {
    // Every status byte, system and real-time ones too, replaces the running status.
    x->status = int32_t(v & 0xFF);
    x->pending = -1;
    return nullptr;
  }
  const long d = v & 127;
  const int32_t status = x->status;
  // Drops data bytes that have no channel status to belong to: nothing received yet (-1), or a
  // system byte such as 0xF0 received last.
  if (status < 0x80 || status >= 0xF0) return nullptr;
  const long channel = (status & 15) + 1;
  const int high = status & 0xF0;
  switch (high) {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0: {
      if (x->pending < 0) {
        x->pending = int32_t(d);
        return nullptr;
      }
      const long first = x->pending;
      // Cleared before any outlet fires, so that a byte fed back into the box by the patch during
      // output starts a new message instead of meeting the old first byte.
      x->pending = -1;
      outlet_int(x->out[6], channel);
      const int slot = high == 0xA0 ? 1 : high == 0xB0 ? 2 : 0;
      // A note-off is listed with velocity 0, as a note-on with velocity 0 would be; its release
      // velocity survives only in the midievent below.
      pair(x, slot, first, high == 0x80 ? 0 : d);
      const long bytes[3] = {status, first, d};
      event(x->out[7], 3, bytes);
      return nullptr;
    }
    case 0xC0:
    case 0xD0: {
      outlet_int(x->out[6], channel);
      outlet_int(x->out[high == 0xC0 ? 3 : 4], d);
      const long bytes[2] = {status, d};
      event(x->out[7], 2, bytes);
      return nullptr;
    }
    case 0xE0: {
      if (x->pending < 0) {
        x->pending = int32_t(d);  // the least significant seven bits come first
        return nullptr;
      }
      const long lsb = x->pending;
      x->pending = -1;
      outlet_int(x->out[6], channel);
      // Joins the two seven-bit halves and moves the centre to 0: bytes 0, 64 give 0, bytes 0, 0
      // give -8192 and bytes 127, 127 give 8191.
      const long value = d * 128 + lsb - 8192;
      // Setting 0 reports the upper seven bits alone. The float form divides by 8192 on both
      // sides, so it reaches -1 exactly but at most 8191/8192 upwards.
      if (x->hires == 0)
        outlet_int(x->out[5], d);
      else if (x->hires == 2)
        outlet_int(x->out[5], value);
      else
        outlet_float(x->out[5], double(value) / 8192.0);
      const long bytes[3] = {status, lsb, d};
      event(x->out[7], 3, bytes);
      return nullptr;
    }
    default:
      return nullptr;
  }
}

void* midiparse_float(midiparse_obj* x, double f) {
  return midiparse_int(x, saturate(f));
}

void* midiparse_bang(midiparse_obj* x) {
  // Data bytes are ignored after this until the next status byte.
  x->status = -1;
  x->pending = -1;
  return nullptr;
}

void midiparse_assist(midiparse_obj* x, void*, long m, long a, char* s) {
  if (!s) return;
  static const char* const kOut[8] = {"Note-on and Note-off (list: Pitch, Velocity)",
                                      "Poly Key Pressure (list: Key, Value)",
                                      "Control Change (list: Controller Number, Value)",
                                      "Program Change",
                                      "Aftertouch",
                                      nullptr,
                                      "MIDI Channel",
                                      "midievent Message"};
  const char* text = "";
  if (m == ASSIST_INLET)
    text = " MIDI Message Input";
  else if (a == 5)
    text = bend_help(x->hires);
  else if (a >= 0 && a < 8)
    text = kOut[a];
  std::snprintf(s, kAssistChars, "%s", text);
}

void* midiparse_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<midiparse_obj*>(object_alloc(g_parse_class));
  if (!x) return nullptr;
  // Created from the last to the first, because each new outlet becomes the leftmost; out[0] thus
  // ends up at the left.
  for (int i = 7; i >= 0; --i) x->out[i] = outlet_new(x, nullptr);
  x->status = -1;
  x->pending = -1;
  x->hires = 0;
  // Runs after the defaults are set, so that a hires given in the box is not overwritten.
  attr_args_process(x, argc, argv);
  return x;
}

// ---- midiformat ----

enum Status { kNoteOff, kStatusPoly, kNoteOn, kStatusCtl, kStatusPgm, kStatusTouch, kStatusBend, kStatuses };
// Listed in the order of Status, which is not numeric: note-on stands after key pressure. Both
// lists must change together.
constexpr int32_t kStatusBase[kStatuses] = {0x80, 0xA0, 0x90, 0xB0, 0xC0, 0xD0, 0xE0};

struct midiformat_obj {
  object ob;
  outlet* bytes;
  outlet* event;
  int32_t status[kStatuses];  // the kind's high nibble plus the channel's
  char hires;
  int32_t inletnum;  // the inlet the last message came through (the proxy writes it)
  void* proxy;
};

zubclass* g_format_class = nullptr;

// Keeps the low seven bits of each data value instead of clamping, so 128 goes out as 0 and 200 as
// 72. With n of 2 the second data byte is not sent. The midievent on the right outlet goes first,
// then the bytes one by one in wire order.
void out_message(midiformat_obj* x, long n, long status, long d1, long d2) {
  const long bytes[3] = {status, d1 & 127, d2 & 127};
  event(x->event, n, bytes);
  for (long i = 0; i < n; ++i) outlet_int(x->bytes, bytes[i]);
}

// Checks only the count and the pointer, not the atom types; further atoms are allowed.
bool two_numbers(long argc, atom* argv) {
  return argc >= 2 && argv;
}

void* midiformat_notes(midiformat_obj* x, symbol*, long argc, atom* argv) {
  if (!two_numbers(argc, argv)) return nullptr;
  const long pitch = to_long(argv[0]);
  const long velocity = to_long(argv[1]);
  // A release velocity counts only in a list of exactly three with velocity 0: on channel 1, 60 0
  // 64 gives 128 60 64, while 60 0 or 60 0 0 gives 144 60 0.
  if (argc == 3 && velocity == 0 && to_long(argv[2]) > 0) {
    out_message(x, 3, x->status[kNoteOff], pitch, to_long(argv[2]));  // with release velocity
    return nullptr;
  }
  out_message(x, 3, x->status[kNoteOn], pitch, velocity);
  return nullptr;
}

void* midiformat_poly(midiformat_obj* x, symbol*, long argc, atom* argv) {
  if (two_numbers(argc, argv))
    out_message(x, 3, x->status[kStatusPoly], to_long(argv[0]), to_long(argv[1]));
  return nullptr;
}

void* midiformat_ctl(midiformat_obj* x, symbol*, long argc, atom* argv) {
  if (two_numbers(argc, argv))
    out_message(x, 3, x->status[kStatusCtl], to_long(argv[0]), to_long(argv[1]));
  return nullptr;
}

// The number is sent as it stands, without the shift by one that pgmout applies.
void* midiformat_pgm(midiformat_obj* x, long n) {
  out_message(x, 2, x->status[kStatusPgm], n, 0);
  return nullptr;
}

void* midiformat_touch(midiformat_obj* x, long n) {
  out_message(x, 2, x->status[kStatusTouch], n, 0);
  return nullptr;
}

// Expects 0 to 16383 and sends the low seven bits first: 8192, the centre, becomes 0, 64.
void bend14(midiformat_obj* x, long v) {
  out_message(x, 3, x->status[kStatusBend], v & 127, (v >> 7) & 127);
}

void bend_float(midiformat_obj* x, double f) {
  // Neither comparison of the clamp below catches NaN, and converting it to an integer would be
  // undefined.
  if (std::isnan(f)) f = 0;
  f = f < -1 ? -1 : f > 1 ? 1 : f;
  // The halves are scaled separately because there are 8192 steps below the centre but 8191 above
  // it: -1 gives 0, 0 gives 8192 and 1 gives 16383. The sum is always positive, so adding 0.5 and
  // cutting off the fraction rounds to the nearest step.
  const double scaled = (f < 0 ? f * 8192.0 : f * 8191.0) + 8192.0 + 0.5;
  bend14(x, long(scaled));
}

void bend_long(midiformat_obj* x, long n) {
  switch (x->hires) {
    case 0: {
      // Traced through: 64 gives the bytes 0, 64, which is the centre; 100 gives 72, 100; 127
      // gives 126, 127.
      const long m = n < 0 ? 0 : n > 127 ? 127 : n;
      // The least significant byte grows with the upper half, so that 127 reaches the top.
      out_message(x, 3, x->status[kStatusBend], m <= 65 ? 0 : 2 * m - 128, m);
      return;
    }
    // In float mode an integer is clamped like a float, so anything from 1 upwards bends fully up
    // and 0 is the centre.
    case 1:
      bend_float(x, double(n));
      return;
    case 2: {
      // Moves the signed range to 0 to 16383: -8192 becomes 0, 0 becomes 8192 and 8191 becomes
      // 16383. Values outside are pinned to the ends.
      const int64_t v = int64_t(n) + 8192;
      bend14(x, long(v < 0 ? 0 : v > 16383 ? 16383 : v));
      return;
    }
    default:
      return;
  }
}

void* midiformat_int(midiformat_obj* x, long n) {
  // Only the bend inlet is a proxy, delivering plain int and float; the other inlets arrive under
  // their own "in" messages. A number reaching the box any other way is ignored.
  if (proxy_getinlet(x) == 5) bend_long(x, n);
  return nullptr;
}

void* midiformat_float(midiformat_obj* x, double f) {
  if (proxy_getinlet(x) != 5) return nullptr;
  // Only float mode keeps the fraction; the other modes go through the integer path.
  if (x->hires == 1)
    bend_float(x, f);
  else
    bend_long(x, saturate(f));
  return nullptr;
}

void midiparse_set_channel(midiformat_obj* x, long c) {
  // The remainder of a negative number is negative in C++, so 16 is added and the remainder taken
  // again: 17 wraps to channel 1, and 0 to channel 16.
  const long nibble = ((c - 1) % 16 + 16) % 16;
  for (int i = 0; i < kStatuses; ++i) x->status[i] = int32_t(kStatusBase[i] + nibble);
}

void* midiformat_channel(midiformat_obj* x, long c) {
  midiparse_set_channel(x, c);
  return nullptr;
}

void midiformat_inletinfo(midiformat_obj*, void*, long index, char* cold) {
  // Only the channel inlet is cold: it stores its value, while the six others send a message.
  if (cold) *cold = index == 6 ? 1 : 0;
}

void midiformat_assist(midiformat_obj* x, void*, long m, long a, char* s) {
  if (!s) return;
  static const char* const kIn[7] = {" Note-on or Note-off (list: Pitch, Velocity)",
                                     " Poly Key Pressure (list: Key, Value)",
                                     " Control Change (list: Controller Number, Value)",
                                     " Program Change",
                                     " After Touch",
                                     nullptr,
                                     " Set MIDI Channel"};
  const char* text = "";
  if (m == ASSIST_INLET) {
    if (a == 5)
      text = bend_help(x->hires);
    else if (a >= 0 && a < 7)
      text = kIn[a];
  } else {
    text = a == 0 ? " MIDI Message Output" : "midievent Message Output";
  }
  std::snprintf(s, kAssistChars, "%s", text);
}

void midiformat_free(midiformat_obj* x) {
  // The proxy is made in midiformat_new and belongs to the object, so it is deleted with it.
  if (x->proxy) proxy_delete(x->proxy);
  x->proxy = nullptr;
}

void* midiformat_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<midiformat_obj*>(object_alloc(g_format_class));
  if (!x) return nullptr;
  // The class makes no inlet of its own: all seven are made here, right to left, each new one
  // becoming the leftmost.
  inlet4(x, x, "int", "in7");
  // The number 5 given here is what the int and float methods compare with, and it must match the
  // inlet's place from the left, counted from 0.
  x->proxy = proxy_new(x, 5, &x->inletnum);
  inlet4(x, x, "int", "in5");
  inlet4(x, x, "int", "in4");
  inlet4(x, x, "list", "in3");
  inlet4(x, x, "list", "in2");
  inlet4(x, x, "list", "in1");
  x->event = outlet_new(x, nullptr);
  x->bytes = outlet_new(x, nullptr);
  x->hires = 0;
  x->inletnum = 0;
  long channel = 1;
  // A 0 as the argument leaves the default channel 1, unlike a 0 sent to the channel inlet, which
  // selects channel 16.
  if (argc > 0 && argv && argv[0].type == ATYPE_LONG && argv[0].value.w_long != 0)
    channel = argv[0].value.w_long;
  midiparse_set_channel(x, channel);
  attr_args_process(x, argc, argv);
  return x;
}

}  // namespace

void midiparse_initclass() {
  if (g_parse_class) return;
  zubclass* c = class_new("midiparse", zub::to_method(&midiparse_new), nullptr,
                          long(sizeof(midiparse_obj)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&midiparse_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&midiparse_float), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&midiparse_bang), "bang", 0);
  zub::add_direct<&midiparse_assist>(c, "assist");
  add_hires(c, gensym("long"), long(offsetof(midiparse_obj, hires)));
  class_register(syms().box, c);
  // Set last, so a failed class_new leaves it null and a later call tries again. midiparse_new
  // allocates from this pointer.
  g_parse_class = c;
}

void midiformat_initclass() {
  if (g_format_class) return;
  zubclass* c = class_new("midiformat", zub::to_method(&midiformat_new),
                          zub::to_method(&midiformat_free), long(sizeof(midiformat_obj)), nullptr,
                          ATYPE_GIMME, 0);
  if (!c) return;
  // Goes with midiformat_new, which makes all seven inlets itself; a default inlet would be one
  // too many.
  class_setnoinlet(c);
  // The names must match those given to inlet4 in midiformat_new. There is no "in6", because that
  // inlet is the proxy.
  class_addmethod(c, zub::to_method(&midiformat_notes), "in1", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&midiformat_poly), "in2", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&midiformat_ctl), "in3", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&midiformat_pgm), "in4", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&midiformat_touch), "in5", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&midiformat_channel), "in7", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&midiformat_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&midiformat_float), "float", ATYPE_FLOAT, 0);
  zub::add_direct<&midiformat_inletinfo>(c, "inletinfo");
  zub::add_direct<&midiformat_assist>(c, "assist");
  add_hires(c, gensym("char"), long(offsetof(midiformat_obj, hires)));
  class_register(syms().box, c);
  g_format_class = c;
}
