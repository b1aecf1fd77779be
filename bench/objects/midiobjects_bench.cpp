// MIDI input to channel boxes: one note-on packet handed to the scheduler's packet step, which
// parses it and sends it through the notes' hub to 1,000 or 2,000 `notein` boxes (each filters it
// and sends pitch, velocity and channel out of its outlets); beside it, two floors: as many
// `outlet_int` calls, each on an outlet of its own joined to an `[int]` box, and one
// `outlet_int` on one outlet joined to as many `[int]` boxes. All report the allocations made per
// packet (the counting hook of objects_bench.cpp).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/scheduler.h"
#include "kernel/services.h"
#include "objects/binop.h"
#include "objects/internals.h"
#include "kernel/midi/midimanager.h"

namespace zub::bench {
void count_allocations(bool on);
long allocations();
sysmidi_port* ring_port();  // midiring_bench.cpp
}  // namespace zub::bench

namespace {

void init_objects() {
  static bool done = [] {
    obj2_init();
    internals_initclass();
    return true;
  }();
  (void)done;
}

object* make(const char* name, long argc = 0, atom* argv = nullptr) {
  return static_cast<object*>(object_new_typed(gensym("box"), gensym(name), argc, argv));
}

struct Boxes {
  std::vector<object*> all;
  ~Boxes() {
    for (auto it = all.rbegin(); it != all.rend(); ++it) object_free(*it);
  }
};

void report(benchmark::State& state, long allocations, int64_t receivers) {
  const double packets = double(state.iterations());
  state.counters["allocs_per_packet"] = packets > 0 ? double(allocations) / packets : 0;
  state.SetItemsProcessed(int64_t(state.iterations()) * receivers);
}

void BM_NoteOnToNotein(benchmark::State& state) {
  init_objects();
  sysmidi_port* port = zub::bench::ring_port();
  Boxes boxes;
  for (int64_t i = 0; i < state.range(0); ++i) boxes.all.push_back(make("notein"));
  uint8_t note[3] = {0x92, 60, 100};
  zubscheduler* g = scheduler_getglobal();
  // The first packet makes what the path keeps for later ones.
  sched_midipacket_scheduler(port, note, 0, 3, g);
  zub::bench::count_allocations(true);
  const long before = zub::bench::allocations();
  for (auto _ : state) {
    sched_midipacket_scheduler(port, note, 0, 3, g);
    benchmark::ClobberMemory();
  }
  const long made = zub::bench::allocations() - before;
  zub::bench::count_allocations(false);
  report(state, made, state.range(0));
}
BENCHMARK(BM_NoteOnToNotein)->Arg(1000)->Arg(2000);

void BM_OutletIntToIntBoxes(benchmark::State& state) {
  init_objects();
  Boxes boxes;
  object* source = make("int");
  boxes.all.push_back(source);
  outlet* o = outlet_nth(source, 0);
  for (int64_t i = 0; i < state.range(0); ++i) {
    object* box = make("int");
    boxes.all.push_back(box);
    outlet_add(o, box);
  }
  zub::bench::count_allocations(true);
  const long before = zub::bench::allocations();
  for (auto _ : state) {
    outlet_int(o, 60);
    benchmark::ClobberMemory();
  }
  const long made = zub::bench::allocations() - before;
  zub::bench::count_allocations(false);
  report(state, made, state.range(0));
}
BENCHMARK(BM_OutletIntToIntBoxes)->Arg(1000)->Arg(2000);

void BM_OutletIntsEachToAnIntBox(benchmark::State& state) {
  init_objects();
  Boxes boxes;
  std::vector<outlet*> outlets;
  for (int64_t i = 0; i < state.range(0); ++i) {
    object* source = make("int");
    object* box = make("int");
    boxes.all.push_back(source);
    boxes.all.push_back(box);
    outlets.push_back(outlet_nth(source, 0));
    outlet_add(outlets.back(), box);
  }
  zub::bench::count_allocations(true);
  const long before = zub::bench::allocations();
  for (auto _ : state) {
    for (outlet* o : outlets) outlet_int(o, 60);
    benchmark::ClobberMemory();
  }
  const long made = zub::bench::allocations() - before;
  zub::bench::count_allocations(false);
  report(state, made, state.range(0));
}
BENCHMARK(BM_OutletIntsEachToAnIntBox)->Arg(1000)->Arg(2000);

}  // namespace
