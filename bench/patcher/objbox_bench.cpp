// Patcher documents of N object boxes ("fileversion" 1) whose texts name a small object class
// (two inlets, two outlets), with N cords (a chain, then random pairs): the JSON parse alone,
// the load from text with the load pass (parse, boxes and objects made from their texts, cords,
// "loadbang"), the free of the loaded patcher, and the memory per box: the peak resident growth
// of a load (VmHWM) and what stays allocated once the parsed document is freed.
#include <benchmark/benchmark.h>

#include "bench/support/jsontext.h"
#include "benchdoc.h"
#include <malloc.h>

#include <cstring>
#include <fstream>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/holders.h"
#include "kernel/containers/jsonreader.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/blockarena.h"
#include "patcher/loadorder.h"
#include "patcher/patcher.h"
#include "bench/support/smoke.h"

namespace {

struct t_node {
  object ob;
  void* obex;
  long in;
  void* proxy;
  long loaded;
};
zubclass* g_node = nullptr;

void* node_new(symbol*, long, atom*) {
  auto* x = static_cast<t_node*>(object_alloc(g_node));
  if (!x) return nullptr;
  x->proxy = proxy_new(x, 1, reinterpret_cast<int32_t*>(&x->in));
  outlet_append(x, nullptr, nullptr);
  outlet_append(x, nullptr, nullptr);
  return x;
}
void node_free(t_node* x) { proxy_delete(x->proxy); }
void* node_loadbang(t_node* x) {
  ++x->loaded;
  return nullptr;
}
void* node_int(t_node*, long) { return nullptr; }

// A stand-in for the text field every object box makes, while the real one is not built (a
// missing class is searched for on disk once per box).
struct t_field {
  object ob;
  void* obex;
};
zubclass* g_field = nullptr;
void* field_new(symbol*, long, atom*) { return object_alloc(g_field); }

void objbox_init() {
  static bool done = false;
  if (done) return;
  done = true;
  jpatcher_api_init();
  if (!class_findbyname(gensym("nobox"), gensym("textfield"))) {
    zubclass* f = class_new("textfield", zub::to_method(&field_new), nullptr, long(sizeof(t_field)),
                            nullptr, ATYPE_GIMME, 0);
    class_obexoffset_set(f, long(offsetof(t_field, obex)));
    class_register(gensym("nobox"), f);
    g_field = f;
  }
  zubclass* c = class_new("zb.node", zub::to_method(&node_new), zub::to_method(&node_free),
                          long(sizeof(t_node)), nullptr, ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_BOX;
  class_obexoffset_set(c, long(offsetof(t_node, obex)));
  class_addmethod(c, zub::to_method(&node_loadbang), "loadbang", 0);
  class_addmethod(c, zub::to_method(&node_int), "int", ATYPE_LONG, 0);
  class_register(gensym("box"), c);
  g_node = c;
}

std::string objbox_document(long n) {
  return zub::bench::generate_document(
      n, {.zubclass = "newobj", .text = "zb.node %ld 2.5 x", .width = 80, .column_step = 90,
          .outlettypes = false, .random_cords = true});
}

const std::string& objbox_doc_text(long n) {
  static std::string texts[2];
  std::string& t = texts[n > 10000 ? 1 : 0];
  if (t.empty()) t = objbox_document(n);
  return t;
}

dictionary* objbox_parse(const std::string& text) { return zub::bench::parse_json_text(text); }

// The steps of a load, each a function of its own so that a profiler can be pointed at one.
[[gnu::noinline]] t_jpatcher* read_patcher(dictionary* d) {
  atom a;
  atom_setobj(&a, d);
  return static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
}
[[gnu::noinline]] void free_document(dictionary* d) { object_free(d); }

t_jpatcher* load(const std::string& text) {
  dictionary* d = objbox_parse(text);
  t_jpatcher* p = read_patcher(d);
  free_document(d);
  jpatcher_loadbang(p);
  return p;
}

long vm_kb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

void BM_Parse(benchmark::State& state) {
  objbox_init();
  const std::string& text = objbox_doc_text(state.range(0));
  for (auto _ : state) {
    dictionary* d = objbox_parse(text);
    state.PauseTiming();
    object_free(d);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Parse)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMillisecond);

void BM_LoadWithLoadbang(benchmark::State& state) {
  objbox_init();
  const std::string& text = objbox_doc_text(state.range(0));
  for (auto _ : state) {
    t_jpatcher* p = load(text);
    state.PauseTiming();
    object_free(p);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadWithLoadbang)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMillisecond);

void BM_Free(benchmark::State& state) {
  objbox_init();
  const std::string& text = objbox_doc_text(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    t_jpatcher* p = load(text);
    state.ResumeTiming();
    object_free(p);
  }
}
BENCHMARK(BM_Free)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMillisecond);

// Run once, first of its kind in the process for a fair peak (one size per process, chosen by
// --benchmark_filter): the growth of the peak resident
// size over a load, the bytes still allocated once the document dictionary is gone, and the
// bytes of the parsed document itself.
void BM_MemoryPerBox(benchmark::State& state) {
  objbox_init();
  long n = state.range(0);
  const std::string& text = objbox_doc_text(n);
  for (auto _ : state) {
    malloc_trim(0);
    long hwm_before = vm_kb("VmHWM:");
    size_t used_before = mallinfo2().uordblks;
    // The steps of load(), with the parsed document's own size taken between them.
    dictionary* d = objbox_parse(text);
    size_t used_parsed = mallinfo2().uordblks;
    size_t links_parsed = zub::holders_table_bytes();
    t_jpatcher* p = read_patcher(d);
    free_document(d);
    jpatcher_loadbang(p);
    long hwm_after = vm_kb("VmHWM:");
    size_t used_after = mallinfo2().uordblks;
    state.counters["document_bytes_per_box"] = double(used_parsed - used_before) / double(n);
    state.counters["peak_growth_bytes_per_box"] = double(hwm_after - hwm_before) * 1024.0 / n;
    state.counters["retained_bytes_per_box"] = double(used_after - used_before) / double(n);
    // The links between the document's containers, at their most and once it is freed.
    state.counters["links_parsed_bytes_per_box"] = double(links_parsed) / double(n);
    state.counters["links_after_bytes_per_box"] = double(zub::holders_table_bytes()) / double(n);
    // The block arena's slabs, and those of them left idle (every slot free) once the document
    // is gone: memory the arena keeps although nothing lives in it.
    zub::ArenaStats arena = zub::arena_stats();
    state.counters["arena_bytes_per_box"] = double(arena.slab_bytes) / double(n);
    state.counters["arena_idle_bytes_per_box"] =
        double(arena.idle_slabs * zub::arena_detail::kSlabBytes) / double(n);
    object_free(p);
  }
}
BENCHMARK(BM_MemoryPerBox)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
