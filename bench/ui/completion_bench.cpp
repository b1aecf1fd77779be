// The completion of object names beside plain standard-library work on the same data, at two
// sizes each so that the growth shows (the larger over the smaller should stay near 2):
// - ranking 10,000 (20,000) offered names with a 1,000-entry typing history, beside a
//   `std::stable_partition` by prefix plus a `std::stable_sort` by date of the same names;
// - 10,000 (20,000) entries of distinct texts into the typing history, beside a `std::list`
//   with a `std::unordered_map` index keeping the same limit;
// - searching 10,000 (20,000) history entries (ten, twenty classes of 1,000, the most a class
//   keeps) for a text, beside a `strstr` scan of a `std::vector<std::string>` of the same texts;
// - restoring a 1,000 (2,000) entry history file, beside `dictionary_read` of the same file
//   with the dictionary read released after, in the time and out of it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/support/smoke.h"
#include "kernel/containers/dictionary.h"
#include "kernel/files/appfolders.h"
#include "kernel/files/dictfiles.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "ui/widgets/completionlogic.h"
#include "ui/widgets/userhistory.h"

namespace {

// Names of the shapes a class list has: a few hundred stems with suffixes.
std::vector<symbol*> cb_names(long n) {
  static const char* stems[] = {"pack",   "unpack",  "pak",    "metro", "trigger",
                                "print",  "route",   "select", "zl",    "prepend",
                                "append", "counter", "gate",   "line"};
  std::vector<symbol*> out;
  out.reserve(size_t(n));
  for (long i = 0; i < n; ++i) {
    const std::string s = std::string(stems[i % 14]) + "." + std::to_string(i);
    out.push_back(gensym(s.c_str()));
  }
  return out;
}

zub::ui::CompletionHistory cb_history(const std::vector<symbol*>& names) {
  zub::ui::CompletionHistory h;
  for (size_t i = 0; i < names.size() && h.size() < 1000; i += 7) h[names[i]] = long(i + 1);
  return h;
}

void BM_CompletionRank(benchmark::State& state) {
  const std::vector<symbol*> names = cb_names(state.range(0));
  const zub::ui::CompletionHistory history = cb_history(names);
  const zub::ui::CompletionNameSet winners{names[3], names[200 % names.size()]};
  std::vector<symbol*> work;
  for (auto _ : state) {
    work = names;
    benchmark::DoNotOptimize(
        zub::ui::completion_rank("pa", work.data(), long(work.size()), &history, &winners));
  }
}

void BM_CompletionRankBaseline(benchmark::State& state) {
  const std::vector<symbol*> names = cb_names(state.range(0));
  const zub::ui::CompletionHistory history = cb_history(names);
  auto date = [&](symbol* s) {
    auto f = history.find(s);
    return f == history.end() ? 0L : f->second;
  };
  std::vector<symbol*> work;
  for (auto _ : state) {
    work = names;
    auto mid = std::stable_partition(work.begin(), work.end(),
                                     [](symbol* s) { return strncasecmp(s->name, "pa", 2) == 0; });
    std::stable_sort(work.begin(), mid, [&](symbol* a, symbol* b) { return date(a) > date(b); });
    benchmark::DoNotOptimize(work.data());
  }
}

void BM_UserHistoryAdd(benchmark::State& state) {
  const std::vector<symbol*> texts = cb_names(state.range(0));
  symbol* cls = gensym("newobj");
  symbol* kind = gensym("object");
  symbol* none = gensym("");
  for (auto _ : state) {
    state.PauseTiming();
    zub::ui::userhistory_restore_from(nullptr);
    state.ResumeTiming();
    for (symbol* t : texts) zub::ui::userhistory_add(cls, t, kind, none);
  }
  zub::ui::userhistory_forget();
}

void BM_UserHistoryAddBaseline(benchmark::State& state) {
  const std::vector<symbol*> texts = cb_names(state.range(0));
  struct Item {
    symbol* text;
    symbol* kind;
    symbol* other;
    int32_t date;
  };
  for (auto _ : state) {
    std::list<Item> items;
    std::unordered_map<symbol*, std::list<Item>::iterator> index;
    int32_t clock = 0;
    for (symbol* t : texts) {
      auto f = index.find(t);
      if (f != index.end()) {
        items.splice(items.begin(), items, f->second);
        items.front().date = ++clock;
        continue;
      }
      items.push_front(Item{t, nullptr, nullptr, ++clock});
      index.emplace(t, items.begin());
      if (items.size() > 1000) {
        index.erase(items.back().text);
        items.pop_back();
      }
    }
    benchmark::DoNotOptimize(items.size());
  }
}

// Classes of 1,000 entries each, `n` entries in all.
std::vector<symbol*> cb_fill_classes(long n) {
  zub::ui::userhistory_restore_from(nullptr);
  const std::vector<symbol*> texts = cb_names(n);
  std::vector<symbol*> classes;
  for (long c = 0; c * 1000 < n; ++c)
    classes.push_back(gensym(("class" + std::to_string(c)).c_str()));
  for (long i = 0; i < n; ++i)
    zub::ui::userhistory_add(classes[size_t(i / 1000)], texts[size_t(i)], gensym("object"),
                             gensym(""));
  return classes;
}

void BM_UserHistorySearch(benchmark::State& state) {
  const std::vector<symbol*> classes = cb_fill_classes(state.range(0));
  for (auto _ : state) {
    long total = 0;
    for (symbol* c : classes) {
      long count = 0;
      zub::ui::UserHistoryEntry* e = nullptr;
      zub::ui::userhistory_search(c, "ck.1", &count, &e);
      total += count;
      if (e) sysmem_freeptr(e);
    }
    benchmark::DoNotOptimize(total);
  }
  zub::ui::userhistory_forget();
}

void BM_UserHistorySearchBaseline(benchmark::State& state) {
  std::vector<std::string> texts;
  for (symbol* s : cb_names(state.range(0))) texts.emplace_back(s->name);
  for (auto _ : state) {
    std::vector<const std::string*> hits;
    for (const std::string& t : texts)
      if (std::strstr(t.c_str(), "ck.1")) hits.push_back(&t);
    benchmark::DoNotOptimize(hits.data());
  }
}

// A private settings folder holding a history file of `n` entries (classes of 1,000).
struct CbFile {
  std::string root;
  int16_t folder = 0;
};
CbFile cb_file(long n) {
  char tmpl[] = "/tmp/zub-completion-bench-XXXXXX";
  CbFile f;
  f.root = mkdtemp(tmpl) ? tmpl : "/tmp";
  setenv("XDG_CONFIG_HOME", f.root.c_str(), 1);
  preferences_path("", 1, &f.folder);
  std::string text = "{";
  for (long c = 0; c * 1000 < n; ++c) {
    text += (c ? ",\n" : "\n") + std::string("\"class") + std::to_string(c) + "\" : [";
    for (long i = c * 1000; i < std::min(n, (c + 1) * 1000); ++i)
      text += std::string(i % 1000 ? ", " : " ") +
              "{ \"kind\" : \"object\", \"date\" : " + std::to_string(n - i) +
              ", \"text\" : \"name" + std::to_string(i) + "\" }";
    text += " ]";
  }
  text += "\n}\n";
  const std::filesystem::path dir = std::filesystem::path(f.root) / "Brandel" / "Zub 7";
  std::ofstream(dir / "userhistory.zubpref", std::ios::binary) << text;
  return f;
}

void BM_UserHistoryRestore(benchmark::State& state) {
  const CbFile f = cb_file(state.range(0));
  for (auto _ : state) {
    zub::ui::userhistory_restore();
    state.PauseTiming();
    zub::ui::userhistory_restore_from(nullptr);
    state.ResumeTiming();
  }
  zub::ui::userhistory_forget();
  std::filesystem::remove_all(f.root);
}

// Reading the file as any reader of it does: the dictionary read, then released. With
// `state.range(1)` 0 the release is left out of the time.
void BM_UserHistoryRestoreBaseline(benchmark::State& state) {
  const CbFile f = cb_file(state.range(0));
  const bool timedFree = state.range(1) != 0;
  for (auto _ : state) {
    dictionary* d = nullptr;
    dictionary_read("userhistory.zubpref", f.folder, &d);
    if (!timedFree) state.PauseTiming();
    if (d) object_free(d);
    if (!timedFree) state.ResumeTiming();
  }
  std::filesystem::remove_all(f.root);
}

const long kCbSmall = zub::bench::size(10000, 100);
const long kCbLarge = zub::bench::size(20000, 200);
const long kCbFileSmall = zub::bench::size(1000, 10);
const long kCbFileLarge = zub::bench::size(2000, 20);

}  // namespace

BENCHMARK(BM_CompletionRank)->Arg(kCbSmall)->Arg(kCbLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompletionRankBaseline)->Arg(kCbSmall)->Arg(kCbLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UserHistoryAdd)->Arg(kCbSmall)->Arg(kCbLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UserHistoryAddBaseline)->Arg(kCbSmall)->Arg(kCbLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UserHistorySearch)->Arg(kCbSmall)->Arg(kCbLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UserHistorySearchBaseline)
    ->Arg(kCbSmall)
    ->Arg(kCbLarge)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UserHistoryRestore)
    ->Arg(kCbFileSmall)
    ->Arg(kCbFileLarge)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UserHistoryRestoreBaseline)
    ->Args({kCbFileSmall, 1})
    ->Args({kCbFileLarge, 1})
    ->Args({kCbFileSmall, 0})
    ->Args({kCbFileLarge, 0})
    ->Unit(benchmark::kMicrosecond);
