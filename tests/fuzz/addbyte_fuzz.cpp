// Byte streams added to the MIDI file object one byte at a time, as a recording sequencer adds
// them: any order of status, data, system-exclusive and real-time bytes, with times that may
// jump back. The events it assembles are handed out, written as a file and read back.
//
// Each step takes two input bytes: the byte added, and a time step (-16 .. +111 ms).
#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/jmidifile.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "objects/midirecords.h"
#include "tests/fuzz/fuzz_kernel_start.h"

namespace {
t_jmidifile* g_file = nullptr;
long g_sum = 0;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_kernel_start();
  jmidifile_initclass();
  g_file = reinterpret_cast<t_jmidifile*>(
      object_new_typed(gensym("nobox"), gensym("jmidifile"), 0, nullptr));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_file || size > (1 << 16)) return 0;
  static symbol* const addbyte = gensym("addbyte");
  static symbol* const count = gensym("getnumevents");
  static symbol* const event = gensym("getevent");
  object_method(g_file, gensym("clear"));
  double time = 0;
  for (size_t i = 0; i + 1 < size; i += 2) {
    time += double(int(data[i + 1]) - 16);
    jmidifile_byte rec{time, long(data[i])};
    g_sum += long(reinterpret_cast<intptr_t>(object_method(g_file, addbyte, &rec)));
  }
  const long n = long(reinterpret_cast<intptr_t>(object_method(g_file, count)));
  for (long i = 0; i < n; ++i) {
    jmidifile_event ev{};
    if (object_method(g_file, event, i, &ev) != nullptr) break;
    for (int32_t k = 0; k < ev.count; ++k) g_sum += ev.bytes[k];
  }
  std::string out;
  if (zub::jmidifile_writebytes(g_file, size & 1, &out) == 0)
    zub::jmidifile_readbytes(g_file, reinterpret_cast<const uint8_t*>(out.data()), out.size());
  return 0;
}
