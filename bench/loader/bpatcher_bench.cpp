// Embedded-patcher boxes and old-format text. A patcher of 100 embedded-patcher boxes that each
// load the same 20-box file, beside the same 100 patchers stored in the document as "patcher"
// dictionaries; and a patcher of 1,000 (and 2,000) chained boxes read from old-format text,
// beside the JSON document of the same patcher.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/smoke.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "loader/loader.h"
#include "objects/legacy.h"
#include "objects/wire.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "patcher/services.h"
#include "tests/support/temp_paths.h"

namespace {

// Set by the BpatcherWorld constructor; benchbox_new allocates from it, so no such box can be made
// earlier.
zubclass* g_benchbox = nullptr;

// A plain box with one inlet and one outlet.
void* benchbox_new(symbol*, long argc, atom* argv) {
  // The box is built from a dictionary alone; any other arguments make creation fail with null.
  if (!object_dictionaryarg(argc, argv)) return nullptr;
  auto* x = static_cast<t_jbox*>(object_alloc(g_benchbox));
  if (!x) return nullptr;
  jbox_new(x, 0, argc, argv);
  inlet_append(x, x, nullptr, nullptr);
  outlet_append(x, nullptr, nullptr);
  jbox_ready(x);
  return x;
}
void benchbox_free(t_jbox* x) { jbox_free(x); }
// Old-format records place the box: x, y, width, height.
long benchbox_stdargs(dictionary* d, symbol*, long argc, atom* argv) {
  if (!d || argc < 4) return 0;
  atom r[4];
  for (int i = 0; i < 4; ++i) atom_setfloat(&r[i], atom_getfloat(&argv[i]));
  dictionary_appendatoms(d, gensym("patching_rect"), 4, r);
  return 0;
}

// Every box made here is 40 by 20, the size chain_text writes as well. The id is what line_json
// refers to, so it must be unique within one patcher, and neither string is escaped.
std::string box_json(const std::string& id, const char* cls, int x, int y) {
  return "{\"box\": {\"id\": \"" + id + "\", \"zubclass\": \"" + cls + "\", \"patching_rect\": [" +
         std::to_string(x) + ", " + std::to_string(y) + ", 40, 20]}}";
}
std::string line_json(const std::string& from, const std::string& to) {
  return "{\"patchline\": {\"source\": [\"" + from + "\", 0], \"destination\": [\"" + to +
         "\", 0]}}";
}

// Inlet box, 18 boxes in a chain, outlet box: 20 boxes, 19 cords.
std::string inner_patcher() {
  std::string boxes = box_json("b0", "inlet", 10, 10), lines;
  for (int i = 1; i <= 18; ++i) boxes += ", " + box_json("b" + std::to_string(i), "benchbox", 10, 10 + 30 * i);
  boxes += ", " + box_json("b19", "outlet", 10, 600);
  for (int i = 0; i < 19; ++i) {
    if (i) lines += ", ";
    lines += line_json("b" + std::to_string(i), "b" + std::to_string(i + 1));
  }
  // Returned without the outer "patcher" key, because it serves both as the value of that key in
  // an embedding box and, once wrapped, as a file of its own.
  return "{\"fileversion\": 1, \"boxes\": [" + boxes + "], \"lines\": [" + lines + "]}";
}

// Both forms give the holders the same ids and rectangles, so the documents differ only in where
// the contents come from. With n = 100 the embedded form carries 2,000 inner boxes in its text.
std::string holders(int n, bool embedded) {
  std::string boxes;
  const std::string inner = inner_patcher();
  for (int i = 0; i < n; ++i) {
    if (i) boxes += ", ";
    boxes += "{\"box\": {\"id\": \"h" + std::to_string(i) +
             "\", \"zubclass\": \"bpatcher\", \"patching_rect\": [" + std::to_string(10 + i) +
             ", 10, 128, 128], " +
             (embedded ? "\"embed\": 1, \"patcher\": " + inner : std::string("\"name\": \"inner20.zubpat\"")) +
             "}}";
  }
  return "{\"patcher\": {\"fileversion\": 1, \"boxes\": [" + boxes + "], \"lines\": []}}";
}

// The same chain of n boxes as old-format text and as a JSON document.
std::string chain_text(long n) {
  // Boxes are laid out 40 to a row: box 41 lands at x = 10 + 1 * 20 = 30, y = 10 + 1 * 30 = 40.
  // chain_json uses the same grid.
  std::string t = "#N vpatcher 10 10 800 800;\n";
  for (long i = 0; i < n; ++i)
    t += "#P user benchbox " + std::to_string(10 + (i % 40) * 20) + " " +
         std::to_string(10 + (i / 40) * 30) + " 40 20;\n";
  // The cord's source is number i + 1 and its destination number i, while chain_json names i
  // first. Either way n boxes get n - 1 cords, and n of 0 or 1 gets none.
  for (long i = 0; i + 1 < n; ++i)
    t += "#P connect " + std::to_string(i + 1) + " 0 " + std::to_string(i) + " 0;\n";
  return t + "#P pop;\n";
}
std::string chain_json(long n) {
  std::string boxes, lines;
  for (long i = 0; i < n; ++i) {
    if (i) boxes += ", ";
    boxes += box_json("c" + std::to_string(i), "benchbox", int(10 + (i % 40) * 20),
                      int(10 + (i / 40) * 30));
  }
  for (long i = 0; i + 1 < n; ++i) {
    if (i) lines += ", ";
    lines += line_json("c" + std::to_string(i), "c" + std::to_string(i + 1));
  }
  return "{\"patcher\": {\"fileversion\": 1, \"boxes\": [" + boxes + "], \"lines\": [" + lines +
         "]}}";
}

// Sets up the class and writes every document before the first load. The order counts: the API is
// initialised before the class is made, and the class is complete before it is registered.
struct BpatcherWorld {
  zub::test::TempPaths paths;
  BpatcherWorld() {
    jpatcher_api_init();
    // The old text's "#N vpatcher" needs the creator of the old object boxes.
    zub::objects::wire();
    legacy_creator_init();
    // Hands the loader's function to the patcher code through its table of services.
    zub::patcher::editing_services().lowload_type = &::lowload_type;
    // The instance size is that of t_jbox itself, since the class adds no fields of its own.
    g_benchbox = class_new("benchbox", zub::to_method(&benchbox_new),
                           zub::to_method(&benchbox_free), long(sizeof(t_jbox)), nullptr,
                           ATYPE_GIMME, 0);
    // Goes with benchbox_new, which accepts only arguments that hold a dictionary.
    g_benchbox->flags |= CLASSFLAG_NEWDICTIONARY;
    jbox_initclass(g_benchbox, 0);
    class_addmethod(g_benchbox, zub::direct_method<&benchbox_stdargs>(), "stdargs", ATYPE_CANT, 0);
    class_register(gensym("box"), g_benchbox);
    const int n = int(zub::bench::size(100, 2));
    // The name has to match the one holders() writes into each box that refers to a file.
    paths.write("inner20.zubpat", "{\"patcher\": " + inner_patcher() + "}");
    paths.write("byname.zubpat", holders(n, false));
    paths.write("embedded.zubpat", holders(n, true));
    for (long boxes : {1000L, 2000L}) {
      const long m = zub::bench::size(boxes, 10);
      // The file name carries the nominal count and not m, because the benchmarks build the name
      // from range(0) whatever number of boxes was really written.
      paths.write("chain" + std::to_string(boxes) + ".pat", chain_text(m));
      paths.write("chain" + std::to_string(boxes) + ".zubpat", chain_json(m));
    }
  }
};
BpatcherWorld& bpatcher_world() {
  static BpatcherWorld w;
  return w;
}

void load_and_free(benchmark::State& state, const std::string& name, uint32_t type) {
  // The first call builds the world and its files, so it has to stay ahead of the timed loop.
  BpatcherWorld& w = bpatcher_world();
  long boxes = 0;
  for (auto _ : state) {
    // Restarted for every load, so that one pass does not carry recursion state into the next.
    zub::loader::loader_startrecursecheck();
    void* p = lowload_type(name.c_str(), w.paths.id(), type, 0, nullptr, 0);
    if (!p) {
      state.SkipWithError("the document did not load");
      return;
    }
    // Counting and freeing are left out of the time; the count is taken first because it needs the
    // live patcher.
    state.PauseTiming();
    boxes = jpatcher_get_count(static_cast<t_jpatcher*>(p));
    object_free(p);
    state.ResumeTiming();
  }
  state.counters["boxes"] = double(boxes);
}

// Packs four letters with the first in the top byte, giving 0x4A534F4E. The casts come before the
// shifts so that the work is done in unsigned 32 bits.
constexpr uint32_t kJson = uint32_t('J') << 24 | uint32_t('S') << 16 | uint32_t('O') << 8 | 'N';
constexpr uint32_t kText = uint32_t('T') << 24 | uint32_t('E') << 16 | uint32_t('X') << 8 | 'T';

void BM_HundredBpatchersOfOneFile(benchmark::State& state) {
  load_and_free(state, "byname.zubpat", kJson);
}
BENCHMARK(BM_HundredBpatchersOfOneFile)->Unit(benchmark::kMillisecond);

void BM_HundredEmbeddedPatchers(benchmark::State& state) {
  load_and_free(state, "embedded.zubpat", kJson);
}
BENCHMARK(BM_HundredEmbeddedPatchers)->Unit(benchmark::kMillisecond);

void BM_OldFormatText(benchmark::State& state) {
  load_and_free(state, "chain" + std::to_string(state.range(0)) + ".pat", kText);
}
BENCHMARK(BM_OldFormatText)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_JsonDocumentOfTheSamePatcher(benchmark::State& state) {
  load_and_free(state, "chain" + std::to_string(state.range(0)) + ".zubpat", kJson);
}
// Run at 1,000 only, so it compares with the first of the two sizes of BM_OldFormatText.
BENCHMARK(BM_JsonDocumentOfTheSamePatcher)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
