// What the fuzzers of the MIDI file object share: the object, made once on a started kernel, and
// a walk that reads every byte of every event it hands out.
#pragma once

#include <cstdint>

#include "audio/jmidifile.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "objects/midirecords.h"
#include "tests/fuzz/fuzz_kernel_start.h"

inline t_jmidifile* fuzz_midifile() {
  static t_jmidifile* x = [] {
    fuzz_kernel_start();
    jmidifile_initclass();
    return reinterpret_cast<t_jmidifile*>(
        object_new_typed(gensym("nobox"), gensym("jmidifile"), 0, nullptr));
  }();
  return x;
}

// Reads every byte handed out, so that a bad pointer or count shows; answers their sum.
inline long fuzz_midifile_walk(t_jmidifile* x) {
  static symbol* const count = gensym("getnumevents");
  static symbol* const event = gensym("getevent");
  long sum = 0;
  const long n = long(reinterpret_cast<intptr_t>(object_method(x, count)));
  for (long i = 0; i < n; ++i) {
    jmidifile_event ev{};
    if (object_method(x, event, i, &ev) != nullptr) break;
    for (int32_t k = 0; k < ev.count; ++k) sum += ev.bytes[k];
  }
  return sum;
}
