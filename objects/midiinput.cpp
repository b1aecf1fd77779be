#include "objects/midiinput.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/sched/namedhub.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/sched/scheduler.h"
#include "kernel/services.h"
#include "objects/common.h"
#include "objects/midiargs.h"
#include "kernel/midi/midimanager.h"

namespace {

using namespace zub::objects;

// What tells the six classes apart.
struct InClass {
  const char* name;
  const char* first;    // help text of the first outlet
  const char* second;   // of the second outlet (null: the class has none)
  uint8_t twobytes;     // messages of the kind carry two data bytes
  uint8_t plusone;      // the first outlet shows the byte plus 1 (program numbers 1-128)
  zubclass* cls;
  through* hub;         // the class's hub, made with the class and kept for the program's life
};

enum Kind { kNote, kPoly, kCtl, kPgm, kTouch, kBend, kKinds };

InClass g_classes[kKinds] = {
    {"notein", " Pitch", " Velocity", 1, 0, nullptr, nullptr},
    {"polyin", " Key Pressure", " Key Number", 1, 0, nullptr, nullptr},
    {"ctlin", " Controller Value", " Controller Number", 1, 0, nullptr, nullptr},
    {"pgmin", " Program Change", nullptr, 0, 1, nullptr, nullptr},
    {"touchin", " After Touch", nullptr, 0, 0, nullptr, nullptr},
    {"bendin", " Pitch Bend Amount", nullptr, 0, 0, nullptr, nullptr},
};

// The hubs by message kind (bits 4-6 of the status byte), read by the thread that polls: set
// once when a class is built. Note-offs go to the notes' hub.
std::atomic<through*> g_hubs[7];

constexpr int kHubOfKind[7] = {kNote, kNote, kPoly, kCtl, kPgm, kTouch, kBend};

symbol* input_sym() {
  static symbol* const s = gensym("input");
  return s;
}

struct stdin_obj {
  MidiPortHead h;
  int32_t channel;  // 0: any; with a port, only its value modulo 16 counts
  int32_t match;    // -1: any first data byte; else the one listened to
  outlet* first;
  outlet* second;   // null when absent
  outlet* chanout;  // null when the object filters by channel
  uint8_t datafirst;
  const InClass* kind;
  through* hub;
  zubscheduler* sched;
};

// The port filter and the channel rule: whether a message of `port` on the absolute channel
// passes; `channel` becomes the channel as the object reports it (within its port when it has
// one).
bool accept(stdin_obj* x, void* port, long* channel) {
  if (!enabled_of(x->h)) return false;
  sysmidi_port* own = port_of(x->h);
  if (x->h.plug && !own) {
    own = midi_plugport(x->h.plug, 1);
    set_port(x->h, own);
  }
  if (own) {
    if (port != own) return false;
    *channel -= own->offset;
  }
  if (x->chanout) return true;
  return own ? *channel == long((x->channel - 1) % 16) + 1 : *channel == x->channel;
}

void input2(stdin_obj* x, void* port, long d1, long d2, long channel) {
  if (!accept(x, port, &channel)) return;
  if (x->match >= 0 && d1 != x->match) return;
  MidiOutputs context(x);
  if (x->chanout) outlet_int(x->chanout, channel);
  if (x->match >= 0) {
    outlet_int(x->first, d2);
    return;
  }
  if (x->datafirst) {
    if (x->second) outlet_int(x->second, d1);
    outlet_int(x->first, d2);
  } else {
    if (x->second) outlet_int(x->second, d2);
    outlet_int(x->first, d1);
  }
}

void input1(stdin_obj* x, void* port, long value, long channel) {
  if (!accept(x, port, &channel)) return;
  MidiOutputs context(x);
  if (x->chanout) outlet_int(x->chanout, channel);
  outlet_int(x->first, value + (x->kind->plusone ? 1 : 0));
}

// "input" from the hub: (port, data byte(s), channel). Anything else, as a patch may send, is
// ignored.
void* stdin_input(stdin_obj* x, symbol*, long argc, atom* argv) {
  if (argc < 3 || argc > 4 || !argv || argv[0].type != ATYPE_OBJECT) return nullptr;
  for (long i = 1; i < argc; ++i)
    if (argv[i].type != ATYPE_LONG) return nullptr;
  void* port = argv[0].value.w_obj;
  if (argc == 4) {
    if (!x->kind->twobytes) return nullptr;
    input2(x, port, argv[1].value.w_long, argv[2].value.w_long, argv[3].value.w_long);
  } else {
    input1(x, port, argv[1].value.w_long, argv[2].value.w_long);
  }
  return nullptr;
}

void* stdin_input1(stdin_obj* x, void* port, long value, long channel) {
  input1(x, port, value, channel);
  return nullptr;
}

void* stdin_input2(stdin_obj* x, void* port, long d1, long d2, long channel) {
  input2(x, port, d1, d2, channel);
  return nullptr;
}

void* stdin_set(stdin_obj* x, long n) {
  x->match = n < 0 ? -1 : int32_t(n > INT32_MAX ? INT32_MAX : n);
  return nullptr;
}

void stdin_assist(stdin_obj* x, void*, long m, long a, char* s) {
  if (!s) return;
  if (m == ASSIST_INLET) {
    std::snprintf(s, kAssistChars, " port Message Sets MIDI Input Port/Device");
    return;
  }
  const char* texts[3] = {nullptr, nullptr, nullptr};
  int n = 0;
  texts[n++] = x->kind->first;
  if (x->second) texts[n++] = x->kind->second;
  if (x->chanout) texts[n++] = " MIDI Channel";
  std::snprintf(s, kAssistChars, "%s", a >= 0 && a < n ? texts[a] : "");
}

void stdin_free(stdin_obj* x) {
  midi_hub_leave(&x->h.ob, x->hub, x->sched);
  x->hub = nullptr;
}

// The common constructor: port and channel from the arguments, the outlets, and the hub.
stdin_obj* stdin_new(Kind k, long id, long c, long abbrev, long named, bool second) {
  InClass& cls = g_classes[k];
  auto* x = static_cast<stdin_obj*>(object_alloc(cls.cls));
  if (!x) return nullptr;
  sysmidi_openports();
  x->kind = &cls;
  x->h.isinput = 1;
  x->h.plug = midi_pluginterface(x);
  set_port(x->h, nullptr);
  x->h.named = 0;
  const long total = sysmidi_inchans();
  if (x->h.plug) {
    x->channel = int32_t(c);
  } else if (named) {
    set_port(x->h, sysmidi_idtoport(id, 1));
    x->channel = port_of(x->h) && c >= 1 && c <= total
                     ? int32_t((c - 1) % 16 + port_of(x->h)->offset + 1)
                     : 0;
  } else {
    x->channel = int32_t(c);
  }
  set_enabled(x->h, 1);
  x->match = -1;
  // Outlets are made right to left: each new one becomes the leftmost.
  x->chanout = x->channel <= 0 || x->channel > total ? intout(x) : nullptr;
  x->second = second ? intout(x) : nullptr;
  x->first = intout(x);
  x->h.abbrev = int32_t(abbrev);
  x->datafirst = 0;
  x->sched = scheduler_fromobject(x);
  x->hub = midi_hub_join(&x->h.ob, cls.hub, x->sched);
  return x;
}

void* xnotein_new(long id, long a, long, long, long abbrev, long named) {
  return stdin_new(kNote, id, a, abbrev, named, true);
}
void* xpgmin_new(long id, long a, long, long, long abbrev, long named) {
  return stdin_new(kPgm, id, a, abbrev, named, false);
}
void* xtouchin_new(long id, long a, long, long, long abbrev, long named) {
  return stdin_new(kTouch, id, a, abbrev, named, false);
}
void* xbendin_new(long id, long a, long, long, long abbrev, long named) {
  return stdin_new(kBend, id, a, abbrev, named, false);
}

// `ctlin` and `polyin`: a controller (key) and a channel. 128 stands for 0; a number outside
// 0-127, or none at all, listens to every controller.
void* data_first_new(Kind k, long id, long a, long b, long count, long abbrev, long named) {
  int32_t match = -1;
  bool second = false;
  if (a == 128) {
    match = 0;
  } else if (a > 127 || a < 0 || (a == 0 && count == 0)) {
    second = true;
  } else {
    match = int32_t(a);
  }
  stdin_obj* x = stdin_new(k, id, b, abbrev, named, second);
  if (!x) return nullptr;
  x->match = match;
  x->datafirst = 1;
  return x;
}

void* xctlin_new(long id, long a, long b, long count, long abbrev, long named) {
  return data_first_new(kCtl, id, a, b, count, abbrev, named);
}
void* xpolyin_new(long id, long a, long b, long count, long abbrev, long named) {
  return data_first_new(kPoly, id, a, b, count, abbrev, named);
}

template <Kind K, midiargs_ctor Ctor>
void* box_new(symbol*, long argc, atom* argv) {
  return getmidiargs(Ctor, 1, gensym(g_classes[K].name), argc, argv);
}

// Builds one class: the hubs of every kind are made with the first.
void stdin_build(Kind k, method creator) {
  InClass& cls = g_classes[k];
  if (cls.cls) return;
  char hubname[512];
  std::snprintf(hubname, sizeof hubname, "##stdin_%s##", cls.name);
  cls.hub = through_new(gensym(hubname));
  for (int kind = 0; kind < 7; ++kind)
    if (kHubOfKind[kind] == k) g_hubs[kind].store(cls.hub, std::memory_order_release);
  zubclass* c = class_new(cls.name, creator, zub::to_method(&stdin_free), long(sizeof(stdin_obj)),
                          nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&stdin_input), "input", ATYPE_GIMME, 0);
  zub::add_direct<&stdin_input1>(c, "input1");
  if (cls.twobytes) zub::add_direct<&stdin_input2>(c, "input2");
  zub::add_direct<&inletinfo_cold_right>(c, "inletinfo");
  zub::add_direct<&stdin_assist>(c, "assist");
  if (k == kCtl) class_addmethod(c, zub::to_method(&stdin_set), "set", ATYPE_LONG, 0);
  midi_add_port_methods(c, 1);
  class_register(syms().box, c);
  cls.cls = c;
  zub::builtin_services().stdin_sendinput = &stdin_sendinput;
}

void send_kind(int kind, sysmidi_port* port, zubscheduler* sched, long d1, long d2, long channel) {
  through* hub = g_hubs[kind].load(std::memory_order_acquire);
  if (!hub) return;
  atom a[4];
  a[0] = zub::obj_atom(port);
  long n = 0;
  switch (kind) {
    case 0:  // note-off: a note with velocity 0
      a[1] = zub::long_atom(int32_t(d1));
      a[2] = zub::long_atom(0);
      a[3] = zub::long_atom(int32_t(channel));
      n = 4;
      break;
    case 1:
    case 2:
    case 3:
      a[1] = zub::long_atom(int32_t(d1));
      a[2] = zub::long_atom(int32_t(d2));
      a[3] = zub::long_atom(int32_t(channel));
      n = 4;
      break;
    case 4:
    case 5:
      a[1] = zub::long_atom(int32_t(d1));
      a[2] = zub::long_atom(int32_t(channel));
      n = 3;
      break;
    case 6:  // pitch bend: the most significant seven bits
      a[1] = zub::long_atom(int32_t(d2));
      a[2] = zub::long_atom(int32_t(channel));
      n = 3;
      break;
    default:
      return;
  }
  MidiDistribution context;
  through_scheduler_sendit(hub, sched, nullptr, 0, input_sym(), n, a);
}

}  // namespace

void stdin_sendinput(object* scheduler, void* portstate, sysmidi_port* port, uint8_t* bytes,
                     int32_t length) {
  auto* st = static_cast<sysmidi_parserstate*>(portstate);
  if (!st || !bytes || length <= 0) return;
  auto* sched = reinterpret_cast<zubscheduler*>(scheduler);
  int32_t i = 0;
  while (i < length) {
    const uint8_t b = bytes[i];
    if (b >= 0xF8) {  // real-time bytes may stand anywhere
      ++i;
      continue;
    }
    if (b & 0x80) {  // a further status byte inside the packet
      st->kind = (b >> 4) & 7;
      st->channel = (port ? port->offset : 0) + (b & 15);
      ++i;
      continue;
    }
    const int32_t kind = st->kind;
    if (kind < 0 || kind >= 7) {  // no status yet, or a system message's data
      ++i;
      continue;
    }
    const int32_t need = kind == 4 || kind == 5 ? 1 : 2;
    if (need == 2 && (i + 1 >= length || bytes[i + 1] >= 0x80)) {
      ++i;  // an incomplete message: its byte is dropped
      continue;
    }
    send_kind(kind, port, sched, b, need == 2 ? bytes[i + 1] : 0, long(st->channel) + 1);
    i += need;
  }
}

void notein_initclass() {
  stdin_build(kNote, zub::to_method(&box_new<kNote, &xnotein_new>));
}
void polyin_initclass() {
  stdin_build(kPoly, zub::to_method(&box_new<kPoly, &xpolyin_new>));
}
void ctlin_initclass() {
  stdin_build(kCtl, zub::to_method(&box_new<kCtl, &xctlin_new>));
}
void pgmin_initclass() {
  stdin_build(kPgm, zub::to_method(&box_new<kPgm, &xpgmin_new>));
}
void touchin_initclass() {
  stdin_build(kTouch, zub::to_method(&box_new<kTouch, &xtouchin_new>));
}
void bendin_initclass() {
  stdin_build(kBend, zub::to_method(&box_new<kBend, &xbendin_new>));
}
