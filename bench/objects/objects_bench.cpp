// Message rates through chains of built-in objects, made as boxes make them and joined by cords:
// `[+ 0]`, `[+ 1]`, `[expr $i1 + 1]` and `[t f]` chains (hops per second), `[unpack f f f]` ->
// `[pack f f f]` stages, `[route a ... j]` passing a message on by rejection, and `[s x]` to 100
// `[r x]` beside an outlet with 100 cords; an expression evaluated through `expr_eval` beside the
// same expression as a C++ function; setting and unsetting a clock among a thousand pending ones
// on a setclock beside the same on the scheduler. Every figure carries the allocations made per
// message: a counting hook on malloc, operator new and the sysmem allocators (wrapped at link
// time) counts them while the messages run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/clock.h"
#include "kernel/system/blockarena.h"
#include "objects/binop.h"
#include "objects/expr.h"
#include "objects/internals.h"
#include "objects/setclock.h"

// ---- the allocation count ----

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
inline void counted() {
  if (g_counting.load(std::memory_order_relaxed))
    g_allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// The count, for the other benchmark files of this program.
namespace zub::bench {
void count_allocations(bool on) { g_counting.store(on); }
long allocations() { return g_allocations.load(); }
}  // namespace zub::bench

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);

void* malloc(size_t n) {
  counted();
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
  counted();
  return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
  counted();
  return __libc_realloc(p, n);
}

void* __real_sysmem_newptr(size_t);
void* __real_sysmem_newptrclear(size_t);
void* __real_sysmem_resizeptr(void*, size_t);
void* __real_sysmem_resizeptrclear(void*, size_t);
char** __real_sysmem_newhandle(intptr_t);
char** __real_sysmem_newhandleclear(intptr_t);
int16_t __real_sysmem_resizehandle(char**, intptr_t);
void* __real__ZN3zub20sysmem_newptr_recordEmPPNS_11ArenaRecordE(size_t, zub::ArenaRecord**);

void* __wrap_sysmem_newptr(size_t n) {
  counted();
  return __real_sysmem_newptr(n);
}
void* __wrap_sysmem_newptrclear(size_t n) {
  counted();
  return __real_sysmem_newptrclear(n);
}
void* __wrap_sysmem_resizeptr(void* p, size_t n) {
  counted();
  return __real_sysmem_resizeptr(p, n);
}
void* __wrap_sysmem_resizeptrclear(void* p, size_t n) {
  counted();
  return __real_sysmem_resizeptrclear(p, n);
}
char** __wrap_sysmem_newhandle(intptr_t n) {
  counted();
  return __real_sysmem_newhandle(n);
}
char** __wrap_sysmem_newhandleclear(intptr_t n) {
  counted();
  return __real_sysmem_newhandleclear(n);
}
int16_t __wrap_sysmem_resizehandle(char** h, intptr_t n) {
  counted();
  return __real_sysmem_resizehandle(h, n);
}
// Every object the object system makes is allocated here.
void* __wrap__ZN3zub20sysmem_newptr_recordEmPPNS_11ArenaRecordE(size_t n, zub::ArenaRecord** r) {
  counted();
  return __real__ZN3zub20sysmem_newptr_recordEmPPNS_11ArenaRecordE(n, r);
}
}

void* operator new(size_t n) {
  counted();
  if (void* p = __libc_malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) {
  counted();
  if (void* p = __libc_malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The library's operator delete frees what these give: they take the same heap.

namespace {

// ---- patches ----

void objects_init_objects() {
  static bool done = [] {
    obj2_init();
    internals_initclass();
    return true;
  }();
  (void)done;
}

std::vector<atom> parse(const char* text) {
  std::vector<atom> out(64);
  int16_t n = 0;
  text_toatoms(text, &n, out.data());
  out.resize(size_t(n));
  return out;
}

object* objects_make(const char* name, const char* args) {
  std::vector<atom> a = parse(args);
  return static_cast<object*>(
      object_new_typed(gensym("box"), gensym(name), long(a.size()), a.data()));
}

void cord(object* from, long out, void* to, long in = 0) {
  outlet_add(outlet_nth(from, out), in == 0 ? to : inlet_nth(to, in));
}

// The end of every chain: counts what arrives.
struct bench_sink {
  object ob;
  long count;
};
void* sink_int(bench_sink* x, long) {
  ++x->count;
  return nullptr;
}
void* sink_float(bench_sink* x, double) {
  ++x->count;
  return nullptr;
}
void* sink_anything(bench_sink* x, symbol*, long, atom*) {
  ++x->count;
  return nullptr;
}
zubclass* sink_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("objects_bench_sink", nullptr, nullptr, long(sizeof(bench_sink)),
                            nullptr, 0);
    class_addmethod(k, zub::to_method(&sink_int), "int", ATYPE_LONG, 0);
    class_addmethod(k, zub::to_method(&sink_float), "float", ATYPE_FLOAT, 0);
    class_addmethod(k, zub::to_method(&sink_anything), "list", ATYPE_GIMME, 0);
    class_addmethod(k, zub::to_method(&sink_anything), "anything", ATYPE_GIMME, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}
bench_sink* sink() {
  return static_cast<bench_sink*>(object_alloc(sink_class()));
}

// Everything a benchmark made, freed after it.
struct Patch {
  std::vector<void*> objects;
  template <class T>
  T* add(T* x) {
    objects.push_back(x);
    return x;
  }
  ~Patch() {
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) object_free(*it);
  }
};

// Runs the loop with the allocation count on; reports allocations per message and the rate of
// `per_message` items (hops, stages, routes) per message.
template <class Send>
void run(benchmark::State& state, long per_message, Send send) {
  g_allocations.store(0);
  g_counting.store(true);
  for (auto _ : state) send();
  g_counting.store(false);
  const double messages = double(state.iterations());
  state.counters["allocs/msg"] = double(g_allocations.load()) / (messages > 0 ? messages : 1);
  state.SetItemsProcessed(int64_t(state.iterations()) * per_message);
}

// A chain of n boxes made from the same text, each output into the next's left inlet.
object* chain(Patch& p, long n, const char* name, const char* args, bench_sink** end) {
  object* first = nullptr;
  object* prev = nullptr;
  for (long i = 0; i < n; ++i) {
    object* x = p.add(objects_make(name, args));
    if (prev)
      cord(prev, 0, x);
    else
      first = x;
    prev = x;
  }
  *end = p.add(sink());
  cord(prev, 0, *end);
  return first;
}

// items: hops (one box handling one message).
void BM_plus_chain(benchmark::State& state) {
  objects_init_objects();
  Patch p;
  bench_sink* end = nullptr;
  object* first = chain(p, state.range(0), "+", "0", &end);
  outlet* src = c_outlet_new(nullptr, gensym("int"));
  outlet_add(src, first);
  run(state, state.range(0), [src] { outlet_int(src, 1); });
  benchmark::DoNotOptimize(end->count);
  object_free(src);
}
BENCHMARK(BM_plus_chain)->Arg(10)->Arg(100)->Arg(1000);

void BM_trigger_f_chain(benchmark::State& state) {
  objects_init_objects();
  Patch p;
  bench_sink* end = nullptr;
  object* first = chain(p, state.range(0), "t", "f", &end);
  outlet* src = c_outlet_new(nullptr, gensym("float"));
  outlet_add(src, first);
  run(state, state.range(0), [src] { outlet_float(src, 1.5); });
  benchmark::DoNotOptimize(end->count);
  object_free(src);
}
BENCHMARK(BM_trigger_f_chain)->Arg(10)->Arg(100)->Arg(1000);

// items: stages, each an [unpack f f f] into a [pack f f f] that sends the list on.
void BM_unpack_pack_stages(benchmark::State& state) {
  objects_init_objects();
  Patch p;
  object* first = nullptr;
  object* prev = nullptr;
  for (long i = 0; i < state.range(0); ++i) {
    object* up = p.add(objects_make("unpack", "f f f"));
    object* pk = p.add(objects_make("pack", "f f f"));
    for (long k = 0; k < 3; ++k) cord(up, k, pk, k);
    if (prev)
      cord(prev, 0, up);
    else
      first = up;
    prev = pk;
  }
  bench_sink* end = p.add(sink());
  cord(prev, 0, end);
  outlet* src = c_outlet_new(nullptr, nullptr);
  outlet_add(src, first);
  std::vector<atom> list = parse("1 2 3");
  // The selector is found once, as a sending object finds it, not in the symbol table per message.
  symbol* ls = gensym("list");
  run(state, state.range(0), [&] { outlet_list(src, ls, 3, list.data()); });
  benchmark::DoNotOptimize(end->count);
  object_free(src);
}
BENCHMARK(BM_unpack_pack_stages)->Arg(1)->Arg(10)->Arg(100);

// items: routes, each a [route a b c d e f g h i j] passing "zz 1 2 3" on by rejection.
void BM_route_rejection(benchmark::State& state) {
  objects_init_objects();
  Patch p;
  object* first = nullptr;
  object* prev = nullptr;
  for (long i = 0; i < state.range(0); ++i) {
    object* r = p.add(objects_make("route", "a b c d e f g h i j"));
    if (prev)
      cord(prev, 10, r);
    else
      first = r;
    prev = r;
  }
  bench_sink* end = p.add(sink());
  cord(prev, 10, end);
  outlet* src = c_outlet_new(nullptr, nullptr);
  outlet_add(src, first);
  std::vector<atom> rest = parse("1 2 3");
  symbol* zz = gensym("zz");
  run(state, state.range(0), [&] { outlet_anything(src, zz, 3, rest.data()); });
  benchmark::DoNotOptimize(end->count);
  object_free(src);
}
BENCHMARK(BM_route_rejection)->Arg(100);

// items: receivers reached. One [s x] to n [r x], each receive feeding a sink.
void BM_send_to_receives(benchmark::State& state) {
  objects_init_objects();
  Patch p;
  object* s = p.add(objects_make("s", "objects_bench_x"));
  for (long i = 0; i < state.range(0); ++i) {
    object* r = p.add(objects_make("r", "objects_bench_x"));
    cord(r, 0, p.add(sink()));
  }
  outlet* src = c_outlet_new(nullptr, gensym("int"));
  outlet_add(src, s);
  run(state, state.range(0), [src] { outlet_int(src, 1); });
  object_free(src);
}
BENCHMARK(BM_send_to_receives)->Arg(100);

// The same fan-out through one outlet with n cords: untyped (range(1) 0, as a receive's outlet
// is) or typed "int" (1).
void BM_outlet_cords(benchmark::State& state) {
  Patch p;
  outlet* o = c_outlet_new(nullptr, state.range(1) ? gensym("int") : nullptr);
  for (long i = 0; i < state.range(0); ++i) outlet_add(o, p.add(sink()));
  run(state, state.range(0), [o] { outlet_int(o, 1); });
  state.SetLabel(state.range(1) ? "typed" : "untyped");
  object_free(o);
}
BENCHMARK(BM_outlet_cords)->Args({100, 0})->Args({100, 1});

// The hook itself: making and freeing a box per message must count, or the zeros above say
// nothing.
void BM_allocation_hook_check(benchmark::State& state) {
  objects_init_objects();
  run(state, 1, [] { object_free(objects_make("+", "1")); });
  state.SetLabel("allocates on purpose");
}
BENCHMARK(BM_allocation_hook_check);

// ---- expressions ----

// items: hops, as BM_plus_chain, for [+ 1] and for [expr $i1 + 1] doing the same sum.
void BM_plus_one_chain(benchmark::State& state) {
  objects_init_objects();
  Patch p;
  bench_sink* end = nullptr;
  object* first = chain(p, state.range(0), "+", "1", &end);
  outlet* src = c_outlet_new(nullptr, gensym("int"));
  outlet_add(src, first);
  run(state, state.range(0), [src] { outlet_int(src, 1); });
  benchmark::DoNotOptimize(end->count);
  object_free(src);
}
BENCHMARK(BM_plus_one_chain)->Arg(100);

void BM_expr_chain(benchmark::State& state) {
  objects_init_objects();
  Patch p;
  bench_sink* end = nullptr;
  object* first = chain(p, state.range(0), "expr", "$i1 + 1", &end);
  outlet* src = c_outlet_new(nullptr, gensym("int"));
  outlet_add(src, first);
  run(state, state.range(0), [src] { outlet_int(src, 1); });
  benchmark::DoNotOptimize(end->count);
  object_free(src);
}
BENCHMARK(BM_expr_chain)->Arg(100);

// The expression "$f1 * 2.5 + $f2 / 3." through expr_eval (the variables stored from atoms, the
// parsed form walked, the result made an atom) and as a C++ function the compiler cannot inline.
__attribute__((noinline)) double native_expression(double a, double b) {
  return a * 2.5 + b / 3.;
}

void BM_expr_eval(benchmark::State& state) {
  objects_init_objects();
  std::vector<atom> text = parse("$f1 * 2.5 + $f2 / 3.");
  expr* x = expr_new(long(text.size()), text.data(), nullptr);
  std::vector<atom> in = parse("1.5 4.5");
  atom result{};
  run(state, 1, [&] {
    in[0].value.w_float += 1.0f;
    expr_eval(x, 2, in.data(), &result);
    benchmark::DoNotOptimize(result);
  });
  object_free(x);
}
BENCHMARK(BM_expr_eval);

void BM_expr_native(benchmark::State& state) {
  double a = 1.5;
  double b = 4.5;
  double r = 0;
  run(state, 1, [&] {
    a += 1.0;
    benchmark::DoNotOptimize(r = native_expression(a, b));
  });
}
BENCHMARK(BM_expr_native);

// ---- settable clocks ----

void nothing(void*) {}

// Sets and unsets one clock among a thousand pending ones: arg 0 on a setclock (pass mode, time
// 0), arg 1 on the scheduler (as the kernel's own clock benchmark does). Clocks are set at a
// random place among the pending ones, which lie 1 to 11 s ahead.
void BM_clock_set_unset_1000_pending(benchmark::State& state) {
  objects_init_objects();
  const bool on_setclock = state.range(0) == 0;
  Patch p;
  setclock* sc = nullptr;
  if (on_setclock) {
    object* box = p.add(objects_make("setclock", "objects_bench_sc"));
    sc = zub::objects::setclock_cast(box);
  }
  double now = 0.0;
  if (!on_setclock) clock_getftime(&now);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> ahead(1000.0, 11000.0);
  std::vector<zubclock*> pending;
  for (int i = 0; i < 1000; ++i) {
    zubclock* c = clock_new(nullptr, zub::to_method(&nothing));
    if (on_setclock)
      setclock_fdelay(sc, c, ahead(rng));
    else
      clock_fset(c, now + ahead(rng));
    pending.push_back(c);
  }
  zubclock* c = clock_new(nullptr, zub::to_method(&nothing));
  std::vector<double> delays(4096);
  for (double& d : delays) d = ahead(rng);
  size_t i = 0;
  if (on_setclock) {
    run(state, 1, [&] {
      setclock_fdelay(sc, c, delays[i++ & 4095]);
      setclock_unset(sc, c);
    });
  } else {
    run(state, 1, [&] {
      clock_fset(c, now + delays[i++ & 4095]);
      clock_unset(c);
    });
  }
  clock_free(c);
  for (zubclock* k : pending) clock_free(k);
  state.SetLabel(on_setclock ? "setclock" : "scheduler");
}
BENCHMARK(BM_clock_set_unset_1000_pending)->Arg(0)->Arg(1);

}  // namespace
