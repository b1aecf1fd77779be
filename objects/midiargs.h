// What the MIDI port objects share: the reading of their creation arguments (an optional port
// name or letter, up to two numbers, then attribute arguments), the head of their records, the
// host interface of a device patcher, and the "name" attribute that chooses a port by part of
// its name.
#pragma once

#include <cstdint>

#include "kernel/runtime/types.h"

struct sysmidi_port;
struct eventcontext;
struct through;
struct zubscheduler;

namespace zub::objects {

// The first fields of every MIDI port object.
struct MidiPortHead {
  object ob;
  sysmidi_port* port;  // the port listened to or sent to; null: all ports, or chosen by channel
  object* plug;        // the host interface of the device patcher the object sits in, or null
  int32_t abbrev;      // letter number of the port named at creation or by message (0: none)
  int32_t named;       // output objects: the port was chosen, not derived from the channel
  uint8_t enabled;
  uint8_t isinput;     // the direction of the ports the object uses
  uint8_t rawmenu;     // the port menus offer no "All Devices by Channel" (raw MIDI objects)
};

// The port and the enabled flag are changed on the main thread (menus, messages, deleted ports)
// while the thread that polls the scheduler reads them: they are read and written whole,
// atomically.
inline sysmidi_port* port_of(const MidiPortHead& h) {
  return __atomic_load_n(&h.port, __ATOMIC_ACQUIRE);
}
inline void set_port(MidiPortHead& h, sysmidi_port* p) {
  __atomic_store_n(&h.port, p, __ATOMIC_RELEASE);
}
inline bool enabled_of(const MidiPortHead& h) {
  return __atomic_load_n(&h.enabled, __ATOMIC_RELAXED) != 0;
}
inline void set_enabled(MidiPortHead& h, long on) {
  __atomic_store_n(&h.enabled, uint8_t(on ? 1 : 0), __ATOMIC_RELAXED);
}

// A class's constructor as `getmidiargs` calls it: (port id, first number, second number, count
// of plain arguments after the port, abbreviation, port-named flag).
typedef void* (*midiargs_ctor)(long id, long a, long b, long count, long abbrev, long named);

// Reads the creation arguments and calls the constructor; then applies the attribute arguments
// to the object it made. Null, after the error "<class>: bad argument" against the box being
// made, when a number argument is neither a long nor a "#" placeholder.
void* getmidiargs(midiargs_ctor fn, long isinput, symbol* classname, long argc, atom* argv);

// The host interface of the device patcher the object is being made in (the "##pluginterface##"
// entry of the patcher's store, when its "plugcontext" is not 2), or null.
object* midi_pluginterface(void* x);
// The port the host interface names for the object ("midiinport" or "midioutport"), or null.
sysmidi_port* midi_plugport(object* plug, long isinput);

// The port a "port" message or any other selector names, when it names one by its exact name or
// its letter: true with the port and its abbreviation; false (nothing changes) otherwise.
bool midi_named_port(symbol* s, long isinput, sysmidi_port** port, long* abbrev);

// Adds what every port object answers to a class whose records start with MidiPortHead: "enable",
// "port" and any other selector (a port named by name or letter), "inportdeleted" or
// "outportdeleted", the port menus ("dblclick", "objectspecific_enumerate",
// "objectspecific_itemchosen") and the attribute "name" (the port's name; set by part of a name).
void midi_add_port_methods(zubclass* c, long isinput);

// The named hubs the input objects listen to: joined for the object's scheduler (answers the
// reference it holds, or null) and left.
through* midi_hub_join(object* x, through* hub, zubscheduler* sched);
void midi_hub_leave(object* x, through* hub, zubscheduler* sched);

// The MIDI event context around the outputs of an input object. The distribution of one packet
// to a hub opens one context for all the objects it reaches (`MidiDistribution`); each object's
// outputs then run in it as the context's object (`MidiOutputs`). An object reached any other
// way (a queued copy on another scheduler, a direct call) opens a context of its own.
class MidiDistribution {
 public:
  MidiDistribution();
  ~MidiDistribution();
  MidiDistribution(const MidiDistribution&) = delete;
  MidiDistribution& operator=(const MidiDistribution&) = delete;

 private:
  eventcontext* context_;
  eventcontext* outer_;
};

class MidiOutputs {
 public:
  explicit MidiOutputs(void* x);
  ~MidiOutputs();
  MidiOutputs(const MidiOutputs&) = delete;
  MidiOutputs& operator=(const MidiOutputs&) = delete;

 private:
  eventcontext* shared_;
  object* saved_;
};

}  // namespace zub::objects
