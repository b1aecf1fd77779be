// Byte streams added to the MIDI file object one byte at a time, as a recording sequencer adds
// them: any order of status, data, system-exclusive and real-time bytes, with times that may
// jump back. The events it assembles are handed out, written as a file and read back.
//
// Each step takes two input bytes: the byte added, and a time step (-16 .. +111 ms).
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
  static symbol* const addbyte = gensym("addbyte");
  object_method(x, gensym("clear"));
  double time = 0;
  for (size_t i = 0; i + 1 < size; i += 2) {
    time += double(int(data[i + 1]) - 16);
    jmidifile_byte rec{time, long(data[i])};
    g_sum += long(reinterpret_cast<intptr_t>(object_method(x, addbyte, &rec)));
  }
  g_sum += fuzz_midifile_walk(x);
  std::string out;
  if (zub::jmidifile_writebytes(x, long(size & 1), &out) == 0)
    zub::jmidifile_readbytes(x, reinterpret_cast<const uint8_t*>(out.data()), out.size());
  return 0;
}
