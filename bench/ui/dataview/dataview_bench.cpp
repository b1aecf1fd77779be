// The data view's row work beside the plain C++ it is measured against, at 100,000 and 200,000
// rows: sorting by text and by number, appending and finding rows, deleting half of them in one
// batch, mapping flat rows over 1,000 sections, and type-ahead (the first key builds the search
// cache, later keys search it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "ui/dataview/indexmap.h"
#include "ui/dataview/jdataview.h"
#include "ui/dataview/viewstate.h"

namespace {

// Row references shaped like addresses: aligned, far apart.
void* bench_ref(size_t i) { return reinterpret_cast<void*>(uintptr_t(0x100000 + i * 48)); }
// Inverse of bench_ref, for references made by it only: index 3 becomes 0x100090, and (0x100090 -
// 0x100000) / 48 is 3 again.
size_t bench_index(void* r) { return (uintptr_t(r) - 0x100000) / 48; }

// What the client answers for a row: a word of 6 to 12 letters of mixed case and a number, both
// made from the row's index. The client computes them, so that what is measured is the data
// view's work and not where a client keeps its data; the plain sorts sort the same keys.
uint64_t mix(uint64_t v) {
  // Each step can be undone, so two different inputs cannot give the same result. Zero maps to
  // zero, and the callers below add 1 or 7 to the index, so row 0 is not hashed from 0.
  v ^= v >> 33;
  v *= 0xff51afd7ed558ccdull;
  v ^= v >> 33;
  v *= 0xc4ceb9fe1a85ec53ull;
  return v ^ (v >> 33);
}

// out needs room for 13 bytes: 12 letters at most and the terminator. The same index gives the
// same word on each call, so the text can be made again whenever it is asked for.
size_t word_of(size_t i, char* out) {
  const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  uint64_t h = mix(i + 1);
  // h % 7 is 0 to 6, which gives the 6 to 12 letters.
  size_t len = 6 + h % 7;
  for (size_t k = 0; k < len; ++k) {
    // The hash is chained, so each letter depends on the ones before it as well as on the row.
    h = mix(h + k);
    out[k] = letters[h % 52];
  }
  out[len] = '\0';
  return len;
}

// The remainder is 0 to 999999, so values run from 0 to about 142857 with fractions. Two rows may
// get the same number, so a sort has to cope with ties.
float number_of(size_t i) { return float(mix(i + 7) % 1000000) / 7.0f; }

// Holds nothing but the object header, because the answers are computed from the row reference
// alone.
struct BenchClient {
  object ob;
};

// Answers the same word for whichever column is asked. maxlen counts the terminator and must be at
// least 1: with maxlen 8, a word of 12 letters is cut to 7.
void* bc_getcelltext(BenchClient*, symbol*, void* row, char* text, long maxlen) {
  char w[16];
  size_t len = word_of(bench_index(row), w);
  size_t k = std::min(len, size_t(maxlen - 1));
  std::memcpy(text, w, k);
  text[k] = '\0';
  return nullptr;
}

// Answers one float for whichever column is asked; argv must have room for one atom.
void* bc_getcellvalue(BenchClient*, symbol*, void* row, long* argc, atom* argv) {
  atom_setfloat(argv, number_of(bench_index(row)));
  *argc = 1;
  return nullptr;
}

// One client serves all the views. The class is set up and registered once, on the first call,
// because the static's initialiser runs a single time; BenchView's destructor leaves the client
// alone.
BenchClient* bench_client() {
  static BenchClient* x = [] {
    zubclass* c = class_new("dvbenchclient", nullptr, nullptr, long(sizeof(BenchClient)), nullptr, 0);
    zub::add_direct<&bc_getcelltext>(c, "getcelltext");
    zub::add_direct<&bc_getcellvalue>(c, "getcellvalue");
    class_register(gensym("nobox"), c);
    return static_cast<BenchClient*>(object_alloc(c));
  }();
  return x;
}

// A data view of n rows in a shuffled order, with a text column and a numeric one.
struct BenchView {
  t_jdataview* dv;
  std::vector<void*> shuffled;
  // The class must exist before the view is made, and client and columns are in place before rows
  // arrive. The closing reset() finds an empty section and so takes its branch that adds the rows.
  explicit BenchView(size_t n) {
    jdataview_initclass();
    dv = jdataview_new();
    jdataview_setclient(dv, &bench_client()->ob);
    jdataview_addcolumn(dv, gensym("word"), nullptr);
    jcolumn_setnumeric(jdataview_addcolumn(dv, gensym("number"), nullptr), 1);
    for (size_t i = 0; i < n; ++i) shuffled.push_back(bench_ref(i));
    // The fixed seed repeats the same order for the same n. The plain sorts shuffle with the same
    // seed and length, so both sides start from the same arrangement.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    reset();
  }
  ~BenchView() { object_free(dv); }
  // Fills the first section on the first call and restores the shuffled order on later ones. The
  // sort benchmarks call it between iterations, since otherwise the second sort would be given
  // rows already in order.
  void reset() {
    t_indexmap* m = jdataview_getnthsection(dv, 0)->rows;
    zub::dataview::IndexmapOrder order;
    zub::dataview::indexmap_takeorder(m, order);
    if (order.rows.empty()) {
      jdataview_addrows(dv, long(shuffled.size()), shuffled.data());
      return;
    }
    // Back to the shuffled order without making the rows again.
    std::unordered_map<void*, uint32_t> at;
    // Position of each row in the order just taken. Every row in shuffled must be there, because
    // at[r] below would quietly answer 0 for a row it lacks.
    for (size_t i = 0; i < order.rows.size(); ++i) at[order.rows[i]] = uint32_t(i);
    std::vector<uint32_t> perm;
    // perm[k] is the taken position of the row that belongs at k. With rows taken as B, C, A and a
    // shuffled order of A, B, C, perm is 2, 0, 1.
    for (void* r : shuffled) perm.push_back(at[r]);
    zub::dataview::indexmap_putorder(m, order, perm);
  }
};

// Only the sort is timed; putting the rows back happens with the clock stopped.
void BM_dataview_sort_text(benchmark::State& state) {
  BenchView v(size_t(state.range(0)));
  for (auto _ : state) {
    jdataview_sort(v.dv, gensym("word"), 1);
    state.PauseTiming();
    v.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_dataview_sort_text)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_std_sort_strcasecmp(benchmark::State& state) {
  std::vector<std::string> words;
  for (long i = 0; i < state.range(0); ++i) {
    char w[16];
    word_of(size_t(i), w);
    words.emplace_back(w);
  }
  std::vector<const char*> base;
  // The pointers are taken only once words is complete. While it still grows, moving a short
  // string can move its characters too and leave an earlier pointer dangling.
  for (const std::string& w : words) base.push_back(w.c_str());
  std::shuffle(base.begin(), base.end(), std::mt19937(7));
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration sorts a fresh copy of the shuffled pointers, made outside the measured time.
    std::vector<const char*> v = base;
    state.ResumeTiming();
    std::sort(v.begin(), v.end(), [](const char* a, const char* b) { return strcasecmp(a, b) < 0; });
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_std_sort_strcasecmp)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_dataview_sort_numeric(benchmark::State& state) {
  BenchView v(size_t(state.range(0)));
  for (auto _ : state) {
    jdataview_sort(v.dv, gensym("number"), 1);
    state.PauseTiming();
    v.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_dataview_sort_numeric)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The lower bound for the numeric sort: bare floats are moved, with no row reference carried along
// and no client asked for values.
void BM_std_sort_floats(benchmark::State& state) {
  std::vector<float> base;
  for (long i = 0; i < state.range(0); ++i) base.push_back(number_of(size_t(i)));
  std::shuffle(base.begin(), base.end(), std::mt19937(7));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<float> v = base;
    state.ResumeTiming();
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_std_sort_floats)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Filling and searching are timed together on a new map each time, so the cost of growing it is
// included; freeing it is not.
void BM_indexmap_append_lookup(benchmark::State& state) {
  indexmap_initclass();
  const size_t n = size_t(state.range(0));
  for (auto _ : state) {
    t_indexmap* m = indexmap_new();
    for (size_t i = 0; i < n; ++i) indexmap_append(m, bench_ref(i));
    long sum = 0;
    for (size_t i = 0; i < n; ++i) {
      long pos = 0;
      indexmap_indexfromdata(m, bench_ref(i), &pos);
      // Adding up the positions gives every lookup a result that is used, so the compiler cannot
      // drop the loop.
      sum += pos;
    }
    benchmark::DoNotOptimize(sum);
    state.PauseTiming();
    object_free(m);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_indexmap_append_lookup)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Does by hand what the index map is asked for: a vector from position to row and a hash map from
// row to position. Neither reserves space, so their growth is measured too.
void BM_vector_unordered_map(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  for (auto _ : state) {
    std::vector<void*> rows;
    std::unordered_map<void*, int32_t> at;
    for (size_t i = 0; i < n; ++i) {
      rows.push_back(bench_ref(i));
      at.emplace(bench_ref(i), int32_t(i));
    }
    long sum = 0;
    for (size_t i = 0; i < n; ++i) sum += at.find(bench_ref(i))->second;
    benchmark::DoNotOptimize(sum);
    state.PauseTiming();
    rows = {};
    // Emptying the map here frees its n nodes while the clock is stopped.
    at = {};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_vector_unordered_map)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Half of the rows (every other one) deleted in one batch.
void BM_indexmap_delete_batch(benchmark::State& state) {
  indexmap_initclass();
  const size_t n = size_t(state.range(0));
  std::vector<void*> gone;
  // Even indices go, so the deletions are spread over the whole map and each surviving row but the
  // first changes position by a different amount.
  for (size_t i = 0; i < n; i += 2) gone.push_back(bench_ref(i));
  for (auto _ : state) {
    state.PauseTiming();
    t_indexmap* m = indexmap_new();
    for (size_t i = 0; i < n; ++i) indexmap_append(m, bench_ref(i));
    state.ResumeTiming();
    indexmap_delete_multi(m, long(gone.size()), gone.data());
    state.PauseTiming();
    object_free(m);
    state.ResumeTiming();
  }
  // Counts deleted rows, not all rows: 50,000 for a map of 100,000.
  state.SetItemsProcessed(state.iterations() * long(gone.size()));
}
BENCHMARK(BM_indexmap_delete_batch)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_erase_if_map_erase(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<void*> rows;
    std::unordered_map<void*, int32_t> at;
    for (size_t i = 0; i < n; ++i) {
      rows.push_back(bench_ref(i));
      at.emplace(bench_ref(i), int32_t(i));
    }
    state.ResumeTiming();
    // Keeps odd indices in their order and drops the even ones from both containers in one pass.
    // Rows 0, 1, 2, 3 leave 1 and 3, which the loop below renumbers to 0 and 1.
    std::erase_if(rows, [&](void* r) {
      if (bench_index(r) % 2) return false;
      at.erase(r);
      return true;
    });
    // The rows that stay take their new positions.
    for (size_t i = 0; i < rows.size(); ++i) at[rows[i]] = int32_t(i);
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * long(n / 2));
}
BENCHMARK(BM_erase_if_map_erase)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Flat rows over 1,000 sections (each with a header, a tenth of them closed).
struct Sections {
  t_jdataview* dv;
  zub::dataview::ViewState* state;
  // Flat row at which each section begins, in section order.
  std::vector<long> starts;
  std::vector<long> probes;
  Sections() {
    jdataview_initclass();
    dv = jdataview_new();
    std::mt19937 rng(3);
    size_t next = 0;
    for (int s = 0; s < 1000; ++s) {
      // Sections 0, 10, 20 and so on are closed. They are still given rows, which must not count
      // as flat rows.
      t_jdv_section* sec = jdataview_newsection(dv, "s", nullptr, nullptr, s % 10 != 0, 1);
      long rows = long(rng() % 200);
      for (long r = 0; r < rows; ++r) jdataview_addrowtosection(dv, sec, bench_ref(next++));
    }
    // The rows are rebuilt once everything has been added and before any lookup.
    state = new zub::dataview::ViewState(dv);
    state->rebuild_rows();
    long at = 0;
    for (long i = 0; i < jdataview_numsections(dv); ++i) {
      t_jdv_section* sec = jdataview_getnthsection(dv, i);
      starts.push_back(at);
      // An open section with a header and 120 rows takes 121 flat rows; closed, it takes 1.
      at += sec->headervisible + (sec->open ? jdataview_section_getnumrows(sec) : 0);
    }
    // Probes lie in 0 to at - 1, so each names an existing flat row. There are 4096 of them so
    // that i & 4095 can wrap without a division.
    for (int i = 0; i < 4096; ++i) probes.push_back(long(rng() % uint32_t(at)));
  }
};

// Built on the first call, which both lookup benchmarks make before their timed loops, so they
// search the same sections with the same probes.
Sections& sections() {
  static Sections s;
  return s;
}

void BM_flat_row_lookup(benchmark::State& state) {
  Sections& s = sections();
  size_t i = 0;
  for (auto _ : state) {
    zub::dataview::FlatRow r = s.state->flat_row(s.probes[i++ & 4095]);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_flat_row_lookup);

void BM_std_upper_bound(benchmark::State& state) {
  Sections& s = sections();
  size_t i = 0;
  for (auto _ : state) {
    long f = s.probes[i++ & 4095];
    // Finds the first start above f; the section is the one before it. With starts 0, 5, 9 and f =
    // 6 it points at 9, so f lies in section 1.
    auto it = std::upper_bound(s.starts.begin(), s.starts.end(), f);
    benchmark::DoNotOptimize(it);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_std_upper_bound);

// Type-ahead on n rows: the first key builds the search cache from every row's text.
void BM_typeahead_first_key(benchmark::State& state) {
  BenchView v(size_t(state.range(0)));
  // The search column has to be chosen before the first key, as its text is what gets searched.
  jdataview_setsearchcolumn(v.dv, jdataview_getnamedcolumn(v.dv, gensym("word")));
  for (auto _ : state) {
    jdataview_keynavigate(v.dv, "q");
    state.PauseTiming();
    jdataview_keynavigate(v.dv, "");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_typeahead_first_key)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Later keys search the cache built by the first.
void BM_typeahead_next_key(benchmark::State& state) {
  BenchView v(size_t(state.range(0)));
  jdataview_setsearchcolumn(v.dv, jdataview_getnamedcolumn(v.dv, gensym("word")));
  // Sent before the loop, so that building the cache is not part of the measured time.
  jdataview_keynavigate(v.dv, "q");
  const char* keys[] = {"qr", "mnb", "zz", "ab"};
  size_t i = 0;
  // The four prefixes take turns; & 3 depends on there being exactly four.
  for (auto _ : state) jdataview_keynavigate(v.dv, keys[i++ & 3]);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_typeahead_next_key)->Arg(100000)->Arg(200000)->Unit(benchmark::kMicrosecond);

// The plain search: every row's upper-cased text compared with the typed prefix.
void BM_strncmp_scan(benchmark::State& state) {
  std::vector<std::string> upper;
  for (long i = 0; i < state.range(0); ++i) {
    char w[16];
    word_of(size_t(i), w);
    std::string u(w);
    // The cast matters: toupper is undefined for a negative char other than EOF.
    for (char& ch : u) ch = char(std::toupper((unsigned char)ch));
    upper.push_back(u);
  }
  const char* keys[] = {"QR", "MNB", "ZZ", "AB"};
  size_t i = 0;
  for (auto _ : state) {
    const char* k = keys[i++ & 3];
    size_t len = std::strlen(k);
    // Ends as the last matching row, or -1 if none matches. The scan does not stop at a match, so
    // each iteration compares all rows.
    long found = -1;
    for (size_t j = 0; j < upper.size(); ++j)
      if (std::strncmp(upper[j].c_str(), k, len) == 0) found = long(j);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_strncmp_scan)->Arg(100000)->Arg(200000)->Unit(benchmark::kMicrosecond);

}  // namespace
