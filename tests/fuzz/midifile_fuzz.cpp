// Standard MIDI Files from outside, read by the MIDI file object from memory: the header and
// track chunks, RIFF wrapping, running status, system-exclusive and meta events, tempo maps and
// time formats. What it reads is handed out event by event, written back with and without
// merging into the tracks read, and the written bytes are read again.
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

void walk(t_jmidifile* x) {
  static symbol* const count = gensym("getnumevents");
  static symbol* const event = gensym("getevent");
  const long n = long(reinterpret_cast<intptr_t>(object_method(x, count)));
  for (long i = 0; i < n; ++i) {
    jmidifile_event ev{};
    if (object_method(x, event, i, &ev) != nullptr) break;
    // Every byte handed out is read: a bad pointer or count shows up here.
    for (int32_t k = 0; k < ev.count; ++k) g_sum += ev.bytes[k];
  }
}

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
  object_method(g_file, gensym("clear"));
  if (zub::jmidifile_readbytes(g_file, data, size) != 0) return 0;
  walk(g_file);
  for (long merge : {0L, 1L}) {
    std::string out;
    if (zub::jmidifile_writebytes(g_file, merge, &out) != 0) continue;
    if (zub::jmidifile_readbytes(g_file, reinterpret_cast<const uint8_t*>(out.data()),
                                 out.size()) == 0)
      walk(g_file);
  }
  return 0;
}
