// The records the MIDI file object ("jmidifile", built with the audio library) and its owners
// (`seq`, `follow`) pass to each other through its direct messages.
#pragma once

#include <cstdint>

// One event of the sequence, as "getevent" hands it out.
struct jmidifile_event {
  double time;           // milliseconds
  int32_t count;         // bytes of the event
  const uint8_t* bytes;  // inside the sequence: valid until the sequence changes
};

// One byte for "addbyte", with the time it arrived at.
struct jmidifile_byte {
  double time;  // milliseconds
  long byte;    // 0-255
};
