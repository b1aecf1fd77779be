// "jmidifile": one MIDI event sequence in memory, over the toolkit's MIDI file and sequence
// classes. It reads a Standard MIDI File (all tracks merged into one time-ordered sequence,
// meta events left out, note-ons paired with their note-offs), writes the sequence back as a
// file at 960 ticks per quarter note (optionally merged into the tracks of the multi-track file
// last read), assembles events from bytes added one at a time, and shifts, scales and hands
// out events by index. Times are seconds inside and milliseconds in its messages.
//
// The class lives in the "nobox" name space; its owners (`seq`, `follow`) make it by name and
// reach it through its direct messages ("read", "write", "getnumevents", "getevent",
// "delayevents", "scaleevents", "clear", "addbyte"; the records are in objects/midirecords.h).
// The toolkit's objects stay out of this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/runtime/types.h"

namespace zub {
struct MidiFileState;
}

struct _jmidifile {
  object ob;
  zub::MidiFileState* state;
};
typedef _jmidifile t_jmidifile;

// Builds and registers the class (once).
void jmidifile_initclass(void);

namespace zub {

// The most bytes a system-exclusive message added byte by byte may have; a longer one is
// dropped.
constexpr size_t kMidiSysexMost = size_t(1) << 20;

// "read" from bytes in memory: 0, or -1 when they are no Standard MIDI File this object can
// time (a division of 0, or SMPTE frames of 0 ticks). Nothing changes on failure.
long jmidifile_readbytes(t_jmidifile* x, const uint8_t* data, size_t size);
// "write" into memory: the bytes of the file "write" would make, 0; -1 without a sequence.
long jmidifile_writebytes(t_jmidifile* x, long merge, std::string* out);

}  // namespace zub
