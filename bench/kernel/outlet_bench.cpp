// Send speed: `outlet_int` into one receiver that only stores the number, through a typed outlet
// (the method cached in the connection) and through an untyped one (the method in the fixed
// place of the receiver's class), chains of ten and of a thousand objects each passing the number
// on through its own outlet, and out of an untyped outlet: `outlet_anything` with three atoms
// into an "anything" method, `outlet_list` with three atoms into a "list" method, and a selector
// of the receiver's own with one number: ns per send. Compare the last three with
// BM_outlet_int_one_receiver.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"

namespace {

struct Relay {
  object ob;
  outlet* out;
  long total;
};

void* relay_int(Relay* x, long n) {
  x->total += n;
  outlet_int(x->out, n);
  return nullptr;
}

void* outlet_sink_int(Relay* x, long n) {
  x->total += n;
  return nullptr;
}

zubclass* outlet_sink_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("bench_sink", nullptr, nullptr, long(sizeof(Relay)), nullptr, 0);
    class_addmethod(k, zub::to_method(&outlet_sink_int), "int", ATYPE_LONG, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

zubclass* relay_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("bench_relay", nullptr, nullptr, long(sizeof(Relay)), nullptr, 0);
    class_addmethod(k, zub::to_method(&relay_int), "int", ATYPE_LONG, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

Relay* relay(bool typed) {
  auto* x = static_cast<Relay*>(object_alloc(relay_class()));
  x->out = c_outlet_new(x, typed ? gensym("int") : nullptr);
  return x;
}

// range(0): 1 typed outlets, 0 untyped.
void BM_outlet_int_one_receiver(benchmark::State& state) {
  const bool typed = state.range(0) != 0;
  Relay* src = relay(typed);
  auto* dst = static_cast<Relay*>(object_alloc(outlet_sink_class()));
  outlet_add(src->out, dst);
  for (auto _ : state) benchmark::DoNotOptimize(outlet_int(src->out, 1));
  benchmark::DoNotOptimize(dst->total);
  state.SetLabel(typed ? "typed" : "untyped");
  object_free(src);
  object_free(dst);
}
BENCHMARK(BM_outlet_int_one_receiver)->Arg(1)->Arg(0);

// A chain of ten objects, each sending what it receives on to the next: one send out of the
// first is ten sends in all, the last into no cord (items are sends).
void BM_outlet_int_chain_of_10(benchmark::State& state) {
  const bool typed = state.range(0) != 0;
  std::vector<Relay*> chain;
  for (int i = 0; i < 10; ++i) chain.push_back(relay(typed));
  for (int i = 0; i < 9; ++i) outlet_add(chain[size_t(i)]->out, chain[size_t(i) + 1]);
  for (auto _ : state) benchmark::DoNotOptimize(outlet_int(chain[0]->out, 1));
  benchmark::DoNotOptimize(chain.back()->total);
  state.SetItemsProcessed(int64_t(state.iterations()) * 10);
  state.SetLabel(typed ? "typed" : "untyped");
  for (Relay* x : chain) object_free(x);
}
BENCHMARK(BM_outlet_int_chain_of_10)->Arg(1)->Arg(0);

// The same with a thousand objects: the cost per hop should not grow with the depth.
void BM_outlet_int_chain_of_1000(benchmark::State& state) {
  const bool typed = state.range(0) != 0;
  std::vector<Relay*> chain;
  for (int i = 0; i < 1000; ++i) chain.push_back(relay(typed));
  for (size_t i = 0; i + 1 < chain.size(); ++i) outlet_add(chain[i]->out, chain[i + 1]);
  for (auto _ : state) benchmark::DoNotOptimize(outlet_int(chain[0]->out, 1));
  benchmark::DoNotOptimize(chain.back()->total);
  state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
  state.SetLabel(typed ? "typed" : "untyped");
  for (Relay* x : chain) object_free(x);
}
BENCHMARK(BM_outlet_int_chain_of_1000)->Arg(1)->Arg(0);

// The stack a hop of a typed chain takes: relays that note where their frame lies, sent through
// once.
void* stack_relay_int(Relay* x, long n) {
  x->total = long(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
  outlet_int(x->out, n);
  return nullptr;
}

long stack_bytes_per_hop() {
  static zubclass* c = [] {
    zubclass* k =
        class_new("bench_stack_relay", nullptr, nullptr, long(sizeof(Relay)), nullptr, 0);
    class_addmethod(k, zub::to_method(&stack_relay_int), "int", ATYPE_LONG, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  constexpr int kHops = 64;
  std::vector<Relay*> chain;
  for (int i = 0; i < kHops; ++i) {
    auto* x = static_cast<Relay*>(object_alloc(c));
    x->out = c_outlet_new(x, gensym("int"));
    chain.push_back(x);
  }
  for (size_t i = 0; i + 1 < chain.size(); ++i) outlet_add(chain[i]->out, chain[i + 1]);
  outlet_int(chain[0]->out, 1);
  outlet_int(chain[0]->out, 1);  // the thread's first send takes the full frame
  // The first relay only sends: the others each took one hop.
  const long bytes = (chain[1]->total - chain.back()->total) / (kHops - 2);
  for (Relay* x : chain) object_free(x);
  return bytes;
}

// Typed chains of 10 to 3,000 objects: the cost per hop against the depth of the calls (two
// nested calls per hop) and the working set (per hop an object, an outlet record and the stack
// the label gives).
void BM_outlet_int_chain_by_length(benchmark::State& state) {
  std::vector<Relay*> chain;
  for (int64_t i = 0; i < state.range(0); ++i) chain.push_back(relay(true));
  for (size_t i = 0; i + 1 < chain.size(); ++i) outlet_add(chain[i]->out, chain[i + 1]);
  for (auto _ : state) benchmark::DoNotOptimize(outlet_int(chain[0]->out, 1));
  benchmark::DoNotOptimize(chain.back()->total);
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
  state.SetLabel(std::to_string(stack_bytes_per_hop()) + " stack bytes/hop");
  for (Relay* x : chain) object_free(x);
}
BENCHMARK(BM_outlet_int_chain_by_length)
    ->Arg(10)
    ->Arg(16)
    ->Arg(18)
    ->Arg(30)
    ->Arg(100)
    ->Arg(300)
    ->Arg(1000)
    ->Arg(3000);

// The floor any depth-first send meets on this machine: the same chain made of plain records
// (an object-sized record and an outlet-sized record per hop, from the same allocator) and
// plain calls, two nested calls per hop like a relay's method and its send. Its cost per hop
// against length shows what the processor itself adds once the chain outgrows the return
// predictor and the first-level cache; compare with BM_outlet_int_chain_by_length.
struct BareOut;
struct BareRelay {
  object ob;
  BareOut* out;
  long total;
};
struct BareOut {
  alignas(16) char header[32];
  void* (*fn)(BareRelay*, long);
  BareRelay* target;
  char rest[80 - 48];
};

[[gnu::noinline]] void* bare_send(BareOut* o, long n) {
  if (o->fn) o->fn(o->target, n);
  return reinterpret_cast<void*>(intptr_t(1));
}

[[gnu::noinline]] void* bare_relay(BareRelay* x, long n) {
  x->total += n;
  bare_send(x->out, n);
  return nullptr;
}

void BM_depth_first_floor_by_length(benchmark::State& state) {
  std::vector<BareRelay*> chain;
  for (int64_t i = 0; i < state.range(0); ++i) {
    auto* x = static_cast<BareRelay*>(sysmem_newptrclear(long(sizeof(Relay))));
    x->out = static_cast<BareOut*>(sysmem_newptrclear(long(sizeof(outlet))));
    chain.push_back(x);
  }
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    chain[i]->out->fn = &bare_relay;
    chain[i]->out->target = chain[i + 1];
  }
  for (auto _ : state) benchmark::DoNotOptimize(bare_send(chain[0]->out, 1));
  benchmark::DoNotOptimize(chain.back()->total);
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
  for (BareRelay* x : chain) {
    sysmem_freeptr(x->out);
    sysmem_freeptr(x);
  }
}
BENCHMARK(BM_depth_first_floor_by_length)
    ->Arg(10)
    ->Arg(18)
    ->Arg(100)
    ->Arg(300)
    ->Arg(1000)
    ->Arg(3000);

// Reads the first atom in place, as sink_int takes its number: the sends are what is measured.
void* sink_anything(Relay* x, symbol*, long argc, atom* argv) {
  x->total += argc + argv[0].value.w_long;
  return nullptr;
}

void* sink_set(Relay* x, long n) {
  x->total += n;
  return nullptr;
}

zubclass* anything_sink_class() {
  static zubclass* c = [] {
    zubclass* k =
        class_new("bench_anything_sink", nullptr, nullptr, long(sizeof(Relay)), nullptr, 0);
    class_addmethod(k, zub::to_method(&sink_anything), "anything", ATYPE_GIMME, 0);
    class_addmethod(k, zub::to_method(&sink_anything), "list", ATYPE_GIMME, 0);
    class_addmethod(k, zub::to_method(&sink_set), "set", ATYPE_LONG, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

// Sends out of an untyped outlet with one cord into the sink of "anything", "list" and "set":
// `send(outlet, atoms)` per iteration, with the three atoms 1, 2.5 and "three".
template <typename Send>
void untyped_sends(benchmark::State& state, Send send) {
  Relay* src = relay(false);
  auto* dst = static_cast<Relay*>(object_alloc(anything_sink_class()));
  outlet_add(src->out, dst);
  atom av[3];
  atom_setlong(av, 1);
  atom_setfloat(av + 1, 2.5);
  atom_setsym(av + 2, gensym("three"));
  for (auto _ : state) benchmark::DoNotOptimize(send(src->out, av));
  benchmark::DoNotOptimize(dst->total);
  state.SetItemsProcessed(state.iterations());
  object_free(src);
  object_free(dst);
}

// A message of three atoms into an "anything" method.
void BM_outlet_anything_three_atoms(benchmark::State& state) {
  symbol* sel = gensym("three");
  untyped_sends(state, [sel](outlet* o, atom* av) { return outlet_anything(o, sel, 3, av); });
}
BENCHMARK(BM_outlet_anything_three_atoms);

// A list of three atoms into a "list" method.
void BM_outlet_list_three_atoms(benchmark::State& state) {
  symbol* list = gensym("list");
  untyped_sends(state, [list](outlet* o, atom* av) { return outlet_list(o, list, 3, av); });
}
BENCHMARK(BM_outlet_list_three_atoms);

// "set 1" into the receiver's "set" method of one long: a typed selector found by name.
void BM_outlet_anything_typed_selector(benchmark::State& state) {
  symbol* set = gensym("set");
  untyped_sends(state, [set](outlet* o, atom* av) { return outlet_anything(o, set, 1, av); });
}
BENCHMARK(BM_outlet_anything_typed_selector);

}  // namespace
