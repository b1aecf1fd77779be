// Standard MIDI Files from outside, read by the MIDI file object from memory: the header and
// track chunks, RIFF wrapping, running status, system-exclusive and meta events, tempo maps and
// time formats. What it reads is handed out event by event, written back with and without
// merging into the tracks read, and the written bytes are read again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_midifile.h"

namespace {
long g_sum = 0;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_midifile();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  t_jmidifile* x = fuzz_midifile();
  if (!x || size > (1 << 16)) return 0;
  object_method(x, gensym("clear"));
  if (zub::jmidifile_readbytes(x, data, size) != 0) return 0;
  g_sum += fuzz_midifile_walk(x);
  for (long merge : {0L, 1L}) {
    std::string out;
    if (zub::jmidifile_writebytes(x, merge, &out) != 0) continue;
    if (zub::jmidifile_readbytes(x, reinterpret_cast<const uint8_t*>(out.data()), out.size()) == 0)
      g_sum += fuzz_midifile_walk(x);
  }
  return 0;
}
