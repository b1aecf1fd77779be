/*
 * Turns numbers from a patch into channel messages for MIDI output ports. One record type and one
 * set of methods serve six classes, which differ by a table row giving status byte, message
 * length, byte order and inlets. The right inlets store the channel and, where there are three
 * inlets, the other data byte; a number at the left inlet is joined with them and sent at once.
 * The status byte is kept ready in the record, and the port follows the channel unless it was
 * named or a host interface supplies it.
 */
#include "objects/midioutput.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "objects/common.h"
#include "objects/midiargs.h"
#include "kernel/midi/midimanager.h"

namespace {

using namespace zub::objects;

struct OutClass {
  const char* name;
  uint8_t base;       // status byte of channel 1
  uint8_t count;      // bytes of the message
  uint8_t datafirst;  // the stored data byte goes before the value
  uint8_t inlets;     // 2 or 3
  const char* help[3];
  zubclass* cls;
};

// The values index g_midioutput_classes, so a new kind needs its row at the same position.
enum MidioutputKind { kOutNote, kOutPoly, kOutCtl, kOutPgm, kOutTouch, kOutBend, kOutKinds };

OutClass g_midioutput_classes[kOutKinds] = {
    {"noteout", 0x90, 3, 0, 3, {" Pitch", " Velocity (0 for Note-off)", " MIDI Channel"}, nullptr},
    {"polyout", 0xA0, 3, 1, 3, {" Key Pressure", " Key Number", " MIDI Channel"}, nullptr},
    {"ctlout", 0xB0, 3, 1, 3, {" Controller Value", " Controller Number", " MIDI Channel"},
     nullptr},
    {"pgmout", 0xC0, 2, 0, 2, {" Program Change", " MIDI Channel", nullptr}, nullptr},
    {"touchout", 0xD0, 2, 0, 2, {" After Touch", " MIDI Channel", nullptr}, nullptr},
    {"bendout", 0xE0, 3, 1, 2, {" Pitch Bend Amount", " MIDI Channel", nullptr}, nullptr},
};

struct stdout_obj {
  MidiPortHead h;
  uint16_t statchan;  // status base + the channel's low four bits
  uint16_t data;      // the byte that is not the value (velocity, key, controller), 0-127
  // Kept beside statchan because the low four bits alone no longer tell which group of sixteen,
  // and so which port, the channel belongs to.
  uint16_t channel;   // absolute channel, 1 .. the output channels
  const OutClass* kind;
};

// Pins rather than wraps, so that a data byte never has its top bit set, which would make it a
// status byte: 200 becomes 127 and -5 becomes 0.
long clamp7(long v) {
  return v < 0 ? 0 : v > 127 ? 127 : v;
}

// The port whose channel offset the absolute channel falls in (null when none has it).
sysmidi_port* port_of_channel(long channel) {
  // Clearing the low four bits of the zero-based channel gives the offset of its group: channel 18
  // is 17 from zero, which becomes 16.
  return sysmidi_offsettoport((channel - 1) & ~long(15), 0);
}

// The channel rule: clamped to 1 .. the output channels (1 with no output port at all); the
// status follows its low four bits, and an object whose port was not chosen follows it to the
// port of its group of sixteen.
void set_channel(stdout_obj* x, long n) {
  const long total = std::max(sysmidi_outchans(), 1L);
  n = std::clamp(n, 1L, total);
  x->channel = uint16_t(n);
  x->statchan = uint16_t(x->kind->base + ((n - 1) & 15));
  if (!x->h.named && !x->h.plug) set_port(x->h, port_of_channel(n));
}

void send_value(stdout_obj* x, long value) {
  if (!enabled_of(x->h)) return;
  // Under a host interface the constructor leaves the port null, so it is asked for here, again at
  // each value until one is found.
  if (x->h.plug && !port_of(x->h)) set_port(x->h, midi_plugport(x->h.plug, 0));
  const long v = clamp7(value);
  // Without a port the value is dropped under a host interface; otherwise the port is looked up
  // from the stored channel and kept for later values.
  if (!port_of(x->h)) {
    if (x->h.plug) return;
    set_port(x->h, port_of_channel(x->channel));
    if (!port_of(x->h)) return;
  }
  // For bendout the stored byte stays 0, since its one right inlet sets the channel: 64 on channel
  // 1 goes out as 0xE0, 0, 64.
  if (x->kind->datafirst)
    sysmidi_sendbytes(port_of(x->h), x->kind->count, x->statchan, x->data, v);
  else
    sysmidi_sendbytes(port_of(x->h), x->kind->count, x->statchan, v, x->data);
}

// The subtraction comes before the clamp in send_value, so pgmout sends 0 for both 0 and 1, and
// 127 for 128.
void* stdout_int(stdout_obj* x, long n) {
  // Program changes are numbered 1-128 in patches.
  send_value(x, x->kind->base == 0xC0 ? n - 1 : n);
  return nullptr;
}

void* stdout_float(stdout_obj* x, double f) {
  return stdout_int(x, saturate(f));
}

// Inlet 1 is the data byte on boxes with three inlets and the channel on those with two. Nothing
// is sent until a value arrives at the left inlet.
void* stdout_in1(stdout_obj* x, long n) {
  if (x->kind->inlets == 3)
    x->data = uint16_t(clamp7(n));
  else
    set_channel(x, n);
  return nullptr;
}

void* stdout_in2(stdout_obj* x, long n) {
  set_channel(x, n);
  return nullptr;
}

void stdout_assist(stdout_obj* x, void*, long m, long a, char* s) {
  if (!s) return;
  const char* text = m == ASSIST_INLET && a >= 0 && a < x->kind->inlets ? x->kind->help[a] : "";
  std::snprintf(s, kAssistChars, "%s", text ? text : "");
}

// The common constructor.
stdout_obj* stdout_setup(MidioutputKind k, long id, long channel, long abbrev, long named) {
  OutClass& cls = g_midioutput_classes[k];
  auto* x = static_cast<stdout_obj*>(object_alloc(cls.cls));
  if (!x) return nullptr;
  sysmidi_openports();
  x->kind = &cls;
  x->h.isinput = 0;
  x->h.plug = midi_pluginterface(x);
  set_port(x->h, nullptr);
  x->h.named = 0;
  // Under a host interface a port named in the arguments is not looked up, and named stays 0.
  if (!x->h.plug) {
    x->h.named = named ? 1 : 0;
    if (named) set_port(x->h, sysmidi_idtoport(id, 0));
  }
  set_enabled(x->h, 1);
  x->data = 0;
  // Inlets are made right to left: "in1" ends up as inlet 1.
  if (cls.inlets == 3) intin(x, 2);
  intin(x, 1);
  // Must follow the setting of kind, plug and named, because set_channel reads all three. It also
  // raises a channel of 0 to 1.
  set_channel(x, channel);
  x->h.abbrev = int32_t(abbrev);
  return x;
}

void* xnoteout_new(long id, long a, long, long, long abbrev, long named) {
  return stdout_setup(kOutNote, id, a, abbrev, named);
}
void* xpgmout_new(long id, long a, long, long, long abbrev, long named) {
  return stdout_setup(kOutPgm, id, a, abbrev, named);
}
void* xtouchout_new(long id, long a, long, long, long abbrev, long named) {
  return stdout_setup(kOutTouch, id, a, abbrev, named);
}
void* xbendout_new(long id, long a, long, long, long abbrev, long named) {
  return stdout_setup(kOutBend, id, a, abbrev, named);
}
// The first number is the key and the second the channel. The key is stored after the setup, which
// clears data.
void* xpolyout_new(long id, long a, long b, long, long abbrev, long named) {
  stdout_obj* x = stdout_setup(kOutPoly, id, b, abbrev, named);
  if (x) x->data = uint16_t(clamp7(a));
  return x;
}
void* xctlout_new(long id, long a, long b, long count, long abbrev, long named) {
  stdout_obj* x = stdout_setup(kOutCtl, id, b, abbrev, named);
  // Without a number the controller is 1 (the modulation wheel).
  if (x) x->data = uint16_t(a == 0 && count == 0 ? 1 : clamp7(a));
  return x;
}

template <MidioutputKind K, midiargs_ctor Ctor>
void* midioutput_box_new(symbol*, long argc, atom* argv) {
  return getmidiargs(Ctor, 0, gensym(g_midioutput_classes[K].name), argc, argv);
}

void stdout_build(MidioutputKind k, method creator) {
  OutClass& cls = g_midioutput_classes[k];
  if (cls.cls) return;
  zubclass* c = class_new(cls.name, creator, nullptr, long(sizeof(stdout_obj)), nullptr,
                          ATYPE_GIMME, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&stdout_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&stdout_float), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&stdout_in1), "in1", ATYPE_LONG, 0);
  if (cls.inlets == 3) class_addmethod(c, zub::to_method(&stdout_in2), "in2", ATYPE_LONG, 0);
  zub::add_direct<&inletinfo_cold_right>(c, "inletinfo");
  zub::add_direct<&stdout_assist>(c, "assist");
  midi_add_port_methods(c, 0);
  class_register(syms().box, c);
  cls.cls = c;
}

}  // namespace

void noteout_initclass() {
  stdout_build(kOutNote, zub::to_method(&midioutput_box_new<kOutNote, &xnoteout_new>));
}
void polyout_initclass() {
  stdout_build(kOutPoly, zub::to_method(&midioutput_box_new<kOutPoly, &xpolyout_new>));
}
void ctlout_initclass() {
  stdout_build(kOutCtl, zub::to_method(&midioutput_box_new<kOutCtl, &xctlout_new>));
}
void pgmout_initclass() {
  stdout_build(kOutPgm, zub::to_method(&midioutput_box_new<kOutPgm, &xpgmout_new>));
}
void touchout_initclass() {
  stdout_build(kOutTouch, zub::to_method(&midioutput_box_new<kOutTouch, &xtouchout_new>));
}
void bendout_initclass() {
  stdout_build(kOutBend, zub::to_method(&midioutput_box_new<kOutBend, &xbendout_new>));
}
