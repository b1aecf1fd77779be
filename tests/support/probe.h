// Probe objects: instances of one small class with an id, for containers to hold and calls to
// reach. They record, by id, when they are freed and the "poke" messages they receive.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "kernel/runtime/types.h"

namespace zub::test {

struct Probe {
  object ob;
  int id;
};

// What the probes did; tests clear it before they start.
struct ProbeLog {
  std::vector<int> freed;                       // ids, in the order the probes were freed
  std::vector<std::pair<int, intptr_t>> poked;  // (id, argument) of every "poke", in order
  std::function<void(Probe*)> on_poke;          // runs after a poke is recorded, when set

  void clear();
};
extern ProbeLog g_probes;

// The class, registered in "nobox": its free function, the direct method "poke" (which answers
// the probe's id) and "object_clone", which makes a probe of id + 100 (a negative id refuses).
zubclass* probe_class();
// A new probe with the id.
Probe* probe(int id);

}  // namespace zub::test
