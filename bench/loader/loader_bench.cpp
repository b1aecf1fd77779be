// Loading a 10,000-box document (no abstractions) through fileload, beside its parts measured
// apart in the same run: the JSON parse of the file's text, the patcher's reading of the parsed
// dictionary, and freeing that dictionary.
#include <benchmark/benchmark.h>

#include "bench/support/jsontext.h"

#include <cstdio>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonreader.h"
#include "kernel/runtime/atom.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "loader/loader.h"
#include "patcher/box.h"
#include "patcher/patcher.h"
#include "tests/support/temp_paths.h"

namespace {

// Registers a minimal box class, generates one JSON document made of such boxes, and times a whole
// load and its separate parts on that same text. Every benchmark takes its input from one shared
// world, whose first use registers the class before anything is parsed or loaded. The part
// benchmarks parse the text from memory, while the whole load reads the file written from it.
struct t_loadbox {
  t_jbox b;
};
zubclass* g_class = nullptr;

void* loadbox_new(symbol*, long argc, atom* argv) {
  // Checked before allocating, so a call without a dictionary leaves no half-made box behind.
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  if (!d) return nullptr;
  auto* x = static_cast<t_loadbox*>(object_alloc(g_class));
  jbox_new(&x->b, 0, argc, argv);
  // The saved attributes are applied between jbox_new and jbox_ready, so the box is declared ready
  // only once they are set.
  attr_dictionary_process(x, d);
  jbox_ready(&x->b);
  return x;
}
void loadbox_free(t_loadbox* x) { jbox_free(&x->b); }

void init() {
  static bool done = false;
  if (done) return;
  done = true;
  jpatcher_api_init();
  zubclass* c = class_new("loadbox", zub::to_method(&loadbox_new), zub::to_method(&loadbox_free),
                          long(sizeof(t_loadbox)), nullptr, ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, 0);
  class_register(gensym("box"), c);
  // loadbox_new allocates from this pointer, so init must have run before the first box is made.
  g_class = c;
}

// Boxes are numbered from 1 and laid out 100 to a row: box 250 gets x = 50 * 60 = 3000 and y = 2 *
// 40 = 80.
std::string document(long n) {
  std::string s = "{\"patcher\": {\"fileversion\": 1, \"rect\": [0, 0, 1200, 800], \"boxes\": [";
  // The longest record, near box 10000, takes about 100 characters, so none is cut short.
  char buf[256];
  for (long i = 1; i <= n; ++i) {
    std::snprintf(buf, sizeof buf,
                  "%s{\"box\": {\"zubclass\": \"loadbox\", \"id\": \"obj-%ld\", "
                  "\"patching_rect\": [%ld.0, %ld.0, 50.0, 22.0]}}",
                  i > 1 ? ", " : "", i, (i % 100) * 60, (i / 100) * 40);
    s += buf;
  }
  s += "], \"lines\": []}}";
  return s;
}

struct LoaderWorld {
  zub::test::TempPaths paths;
  std::string text;
  LoaderWorld() {
    init();
    text = document(10000);
    paths.write("big.zubpat", text);
  }
};
// Built on the first call only; each benchmark calls it ahead of its loop, which keeps the setup
// out of the timings.
LoaderWorld& loader_world() {
  static LoaderWorld w;
  return w;
}

dictionary* parse(const std::string& text) { return zub::bench::parse_json_text(text); }

void BM_Part_JsonParse(benchmark::State& state) {
  LoaderWorld& w = loader_world();
  for (auto _ : state) {
    dictionary* d = parse(w.text);
    // Freeing has its own benchmark, so it is kept out of the parse time.
    state.PauseTiming();
    object_free(d);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Part_JsonParse)->Unit(benchmark::kMillisecond);

void BM_Part_ReadParsedDictionary(benchmark::State& state) {
  LoaderWorld& w = loader_world();
  for (auto _ : state) {
    state.PauseTiming();
    dictionary* d = parse(w.text);
    // Looked up inside d and not freed separately; d has to outlive the timed read.
    object* inner = nullptr;
    dictionary_getdictionary(d, gensym("patcher"), &inner);
    atom a;
    atom_setobj(&a, inner);
    state.ResumeTiming();
    void* p = object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a);
    state.PauseTiming();
    object_free(p);
    object_free(d);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Part_ReadParsedDictionary)->Unit(benchmark::kMillisecond);

// The loader also frees the parsed document at the end of the outermost load (the parse cache
// goes with it): that part, measured apart.
void BM_Part_FreeParsedDictionary(benchmark::State& state) {
  LoaderWorld& w = loader_world();
  for (auto _ : state) {
    state.PauseTiming();
    dictionary* d = parse(w.text);
    state.ResumeTiming();
    object_free(d);
  }
}
BENCHMARK(BM_Part_FreeParsedDictionary)->Unit(benchmark::kMillisecond);

void BM_Fileload10000Boxes(benchmark::State& state) {
  LoaderWorld& w = loader_world();
  for (auto _ : state) {
    // The timed span covers finding and reading the file as well as the parts measured above; only
    // freeing the patcher is left out.
    void* p = fileload("big.zubpat", w.paths.id());
    if (!p) state.SkipWithError("load");
    state.PauseTiming();
    object_free(p);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Fileload10000Boxes)->Unit(benchmark::kMillisecond);

}  // namespace
