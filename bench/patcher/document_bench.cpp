// Patcher documents of N boxes of a test class and N cords: the JSON parse of the text, reading
// the parsed dictionary into a patcher (boxes and cords made), the two together, the same
// document pasted again when every id is taken, writing the patcher to a dictionary and that to
// JSON, the "boxes"/"lines" array step against calling every object's "appendtodictionary", one
// scripting name given to every box, and the memory a patcher keeps per box and cord; also the
// read and the paste each timed right after a parse, as pairs.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/support/jsontext.h"
#include <malloc.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonreader.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/blockarena.h"
#include "benchbox.h"
#include "benchdoc.h"
#include "patcher/box.h"
#include "patcher/boxattr.h"
#include "patcher/patcher.h"
#include "patcher/patcherdoc.h"
#include "patcher/patcherops.h"
#include "bench/support/smoke.h"

namespace {

void init() { zub::bench::register_benchbox("docbox", JBOX_COLOR); }

// A document of n boxes in a grid and n cords (box i to box i+1, and the last back to the first).
std::string document(long n) {
  return zub::bench::generate_document(
      n, {.zubclass = "docbox", .text = nullptr, .width = 50, .column_step = 60,
          .outlettypes = true, .random_cords = false});
}

dictionary* parse(const std::string& text) { return zub::bench::parse_json_text(text); }

t_jpatcher* read(dictionary* d) {
  atom a;
  atom_setobj(&a, d);
  return static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
}

std::string to_json(dictionary* d) {
  jsonwriter* w = jsonwriter_new();
  jsonwriter_writedictionary(w, d);
  char** h = nullptr;
  jsonwriter_getoutput(w, &h);
  std::string out = h && *h ? std::string(*h) : std::string();
  object_free(w);
  return out;
}

const std::string& doc_text(long n) {
  static std::string texts[2];
  std::string& t = texts[n > 10000 ? 1 : 0];
  if (t.empty()) t = document(n);
  return t;
}

void BM_JsonParse(benchmark::State& state) {
  init();
  const std::string& text = doc_text(state.range(0));
  for (auto _ : state) {
    dictionary* d = parse(text);
    state.PauseTiming();
    object_free(d);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_JsonParse)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMillisecond);

long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

void BM_ReadParsed(benchmark::State& state) {
  init();
  const std::string& text = doc_text(state.range(0));
  long faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    dictionary* d = parse(text);
    long before = minor_faults();
    state.ResumeTiming();
    t_jpatcher* p = read(d);
    state.PauseTiming();
    faults += minor_faults() - before;
    object_free(p);
    object_free(d);
    state.ResumeTiming();
  }
  // Page faults taken by the read alone: memory handed back to the system between iterations
  // would come back faulted (and zeroed) here.
  state.counters["minflt"] =
      benchmark::Counter(double(faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReadParsed)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMillisecond);

void BM_ParseAndRead(benchmark::State& state) {
  init();
  const std::string& text = doc_text(state.range(0));
  for (auto _ : state) {
    dictionary* d = parse(text);
    t_jpatcher* p = read(d);
    state.PauseTiming();
    object_free(p);
    object_free(d);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ParseAndRead)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMillisecond);

void BM_PasteAgainEveryIdTaken(benchmark::State& state) {
  init();
  const std::string& text = doc_text(state.range(0));
  long faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    dictionary* d = parse(text);
    t_jpatcher* p = read(d);
    object_free(d);
    d = parse(text);
    long before = minor_faults();
    state.ResumeTiming();
    jpatcher_pastefromdictionary(p, d);
    state.PauseTiming();
    faults += minor_faults() - before;
    object_free(p);
    object_free(d);
    state.ResumeTiming();
  }
  state.counters["minflt"] =
      benchmark::Counter(double(faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PasteAgainEveryIdTaken)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMillisecond);

// The read and the paste held against the JSON parse of the same text, each timed right after a
// parse in the same iteration: on a machine whose speed changes from one minute to the next, a
// ratio of two benchmarks run minutes apart can mix two speeds, while these pairs cannot. The
// iteration's time is the read's (or the paste's); "over_parse" is its sum over the parses'.
// A parse timed here, after a patcher was made and freed, takes a little longer than in
// BM_JsonParse ("parse_ms" shows it), so the pairs follow changes; the ratios against
// BM_JsonParse stay the measure.
enum class Against { kRead, kPaste };

void parse_then(benchmark::State& state, Against what) {
  using Clock = std::chrono::steady_clock;
  init();
  const std::string& text = doc_text(state.range(0));
  double parsing = 0, working = 0;
  for (auto _ : state) {
    t_jpatcher* p = nullptr;
    if (what == Against::kPaste) {
      dictionary* first = parse(text);
      p = read(first);
      object_free(first);
    }
    // The timed parse follows a parse of the same text freed just before, as in BM_JsonParse:
    // the text in the cache and the room the parse takes just given back.
    object_free(parse(text));
    const auto t0 = Clock::now();
    dictionary* d = parse(text);
    const auto t1 = Clock::now();
    if (what == Against::kPaste)
      jpatcher_pastefromdictionary(p, d);
    else
      p = read(d);
    const auto t2 = Clock::now();
    object_free(p);
    object_free(d);
    const double parse_s = std::chrono::duration<double>(t1 - t0).count();
    const double work_s = std::chrono::duration<double>(t2 - t1).count();
    parsing += parse_s;
    working += work_s;
    state.SetIterationTime(work_s);
  }
  state.counters["parse_ms"] =
      benchmark::Counter(parsing * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["over_parse"] = parsing > 0 ? working / parsing : 0;
}

void BM_ReadOverParse(benchmark::State& state) { parse_then(state, Against::kRead); }
BENCHMARK(BM_ReadOverParse)->Arg(zub::bench::size(10000))->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PasteAgainOverParse(benchmark::State& state) { parse_then(state, Against::kPaste); }
BENCHMARK(BM_PasteAgainOverParse)->Arg(zub::bench::size(10000))->UseManualTime()->Unit(benchmark::kMillisecond);

struct Loaded {
  t_jpatcher* p = nullptr;
  explicit Loaded(long n) {
    dictionary* d = parse(doc_text(n));
    p = read(d);
    object_free(d);
  }
  ~Loaded() { object_free(p); }
};

void BM_WriteDocument(benchmark::State& state) {
  init();
  Loaded l(state.range(0));
  for (auto _ : state) {
    dictionary* d = dictionary_new();
    jpatcher_appendtodictionary(l.p, d);
    state.PauseTiming();
    object_free(d);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WriteDocument)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMillisecond);

void BM_JsonWriteOfTheResult(benchmark::State& state) {
  init();
  Loaded l(state.range(0));
  dictionary* d = dictionary_new();
  jpatcher_appendtodictionary(l.p, d);
  for (auto _ : state) benchmark::DoNotOptimize(to_json(d).size());
  object_free(d);
}
BENCHMARK(BM_JsonWriteOfTheResult)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMillisecond);

void BM_ArrayStep(benchmark::State& state) {
  init();
  Loaded l(state.range(0));
  for (auto _ : state) {
    dictionary* d = dictionary_new();
    jpatcher_doappendboxestodictionary(l.p, d, 0);
    jpatcher_doappendlinestodictionary(l.p, d, 0);
    state.PauseTiming();
    object_free(d);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ArrayStep)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMillisecond);

void BM_EachAppendDirectly(benchmark::State& state) {
  init();
  Loaded l(state.range(0));
  std::vector<object*> objs;
  for (llelem* e = l.p->p_boxes->head; e; e = e->next)
    if (e->thing) objs.push_back(static_cast<object*>(e->thing));
  for (llelem* e = l.p->p_lines->head; e; e = e->next)
    if (e->thing) objs.push_back(static_cast<object*>(e->thing));
  std::vector<dictionary*> out(objs.size());
  for (auto _ : state) {
    for (size_t i = 0; i < objs.size(); ++i) {
      out[i] = dictionary_new();
      object_method(objs[i], gensym("appendtodictionary"), out[i]);
    }
    state.PauseTiming();
    for (dictionary* d : out) object_free(d);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EachAppendDirectly)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMillisecond);

void BM_OneVarnameForEveryBox(benchmark::State& state) {
  init();
  for (auto _ : state) {
    state.PauseTiming();
    auto* l = new Loaded(state.range(0));
    std::vector<t_jbox*> boxes;
    for (llelem* e = l->p->p_boxes->head; e; e = e->next)
      if (e->thing) boxes.push_back(static_cast<t_jbox*>(e->thing));
    state.ResumeTiming();
    for (t_jbox* b : boxes) jbox_set_varname(b, gensym("same"));
    state.PauseTiming();
    delete l;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OneVarnameForEveryBox)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMillisecond);

// Bytes the process keeps per box and cord once the document dictionary is freed.
void BM_RetainedPerBoxAndCord(benchmark::State& state) {
  init();
  const std::string& text = doc_text(state.range(0));
  for (auto _ : state) {
    malloc_trim(0);
    size_t before = mallinfo2().uordblks;
    dictionary* d = parse(text);
    t_jpatcher* p = read(d);
    object_free(d);
    malloc_trim(0);
    size_t after = mallinfo2().uordblks;
    state.counters["bytes_per_pair"] = double(after - before) / double(state.range(0));
    // Of those, the block arena's slabs left idle (every slot free) by the document.
    state.counters["arena_idle_bytes_per_pair"] =
        double(zub::arena_stats().idle_slabs * zub::arena_detail::kSlabBytes) /
        double(state.range(0));
    object_free(p);
  }
}
BENCHMARK(BM_RetainedPerBoxAndCord)->Arg(zub::bench::size(10000))->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
