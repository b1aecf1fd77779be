// The sequencer box `seq`: records the MIDI bytes that reach its inlet with their arrival times,
// plays them back with the recorded timing (at a chosen speed, or driven by outside ticks), and
// reads and writes Standard MIDI Files and a text form of its own. Its events live in a
// "jmidifile" object (audio library), made by name and reached by its messages only.
//
// The score follower `follow` is a sequencer with fields of its own after the sequencer's: it
// shares the record below, the file reading and the playing step.
#pragma once

#include <cstdint>

#include "kernel/runtime/types.h"
#include "objects/midirecords.h"

struct binbuf;
struct zubclock;

struct midiseq {
  object ob;
  outlet* data;  // longs while playing; null in `follow`, whose bytes go through `emit`
  outlet* done;  // bang at the end of playback; null in `follow`
  int32_t tickcount;  // ticks since the last "start"
  int32_t lasttick;   // scheduler time of the last "tick", whole milliseconds
  double mode;        // 0: timed by the clock; -1: driven by "tick"
  zubclock* clock;
  double recordstart;  // scheduler time when recording began
  symbol* filename;    // the creation argument, or null
  uint8_t playing;
  uint8_t recording;
  uint8_t insysex;    // a system-exclusive message is being recorded
  uint8_t following;  // `follow` is following (cleared by "stop")
  object* store;      // the "jmidifile", or null while the class is missing
  int32_t index;      // the event being played
  double factor;      // multiplies the intervals between events
  double position;    // playback position (ms, event time scale)
  double appendoffset;  // added to recorded times
  // Where played bytes go: the data outlet of `seq`; the note-on parser of `follow`.
  void (*emit)(midiseq* x, long byte);
  uint32_t generation;  // changes when playback is started, stopped or the events are replaced
};

void midiseq_initclass();

// For `follow` (objects/follow.cpp) and the sequencer's own class.
// The common part of the constructors: the store, the clock and the fields.
void midiseq_setup(midiseq* x, void (*emit)(midiseq*, long));
void midiseq_free(midiseq* x);
// Adds the sequencer's messages that `follow` shares: "start", "bang", "stop", "record",
// "append", "delay", "read", "write", "dump", "print".
void midiseq_addmethods(zubclass* c);
// Locates the file on the search path and reads it (as a MIDI file or as text): true when read.
bool midiseq_locate(midiseq* x, symbol* name);
// One playing step (the clock's callback).
void midiseq_step(midiseq* x);
void midiseq_stop(midiseq* x);
// Records one byte at the current time (while recording).
void midiseq_record_byte(midiseq* x, long byte);
// The events of the store.
long midiseq_numevents(midiseq* x);
bool midiseq_event(midiseq* x, long index, jmidifile_event* out);

// The text sequence reader: each message "time byte...;" adds its bytes at its time. 0 at the
// end of the text; -1 after the error "bad MIDI file (truncated)" at a line without its ";", an
// atom that is not a long, a byte outside 0-255 or a negative time (the events before it stay).
long midiseq_readtext(midiseq* x, binbuf* text);
