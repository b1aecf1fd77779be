// The clipboard class's questions over large clipboards, each beside the plain scan it should
// cost about as much as: the forms of a 1 MB text asked anew each time (its cache emptied
// before each question), beside three memmem scans of the same text; and the box count of a
// copy of 10,000 boxes beside one json_skipobject pass over it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "kernel/containers/jsonreader.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/boxcreate.h"
#include "patcher/clipboard.h"
#include "patcher/systemclip.h"

namespace {

// Braces first and no word the forms look for: every scan runs to the end.
std::string megabyte_text() {
  std::string t = "{";
  while (t.size() < (size_t(1) << 20)) t += "\"key\": [1, 2, 3], \"name\": \"a value\", ";
  t += "\"last\": 0}";
  return t;
}

std::string boxes_text(int n) {
  std::string t = "{\"boxes\": [";
  for (int i = 0; i < n; ++i) {
    if (i) t += ", ";
    t += "{\"box\": {\"id\": \"obj-" + std::to_string(i) +
         "\", \"zubclass\": \"newobj\", \"text\": \"print x\", \"patching_rect\": [10.0, "
         "10.0, 50.0, 22.0], \"numinlets\": 1, \"numoutlets\": 0}}";
  }
  t += "], \"lines\": []}";
  return t;
}

object* bench_clipboard() {
  clipboard_initclass();
  return static_cast<object*>(object_new(gensym("nobox"), gensym("clipboard")));
}

long g_bench_change = 0;
long bench_changing() { return ++g_bench_change; }

// Asks the clipboard holding the text the message, its caches emptied before each question.
void ask_uncached(benchmark::State& state, const std::string& text, const char* message) {
  systemclip_puttext(text.data(), long(text.size()));
  object* clip = bench_clipboard();
  auto& s = zub::patcher::editor_services();
  const auto saved = s.systemclip_changenumber;
  s.systemclip_changenumber = &bench_changing;
  for (auto _ : state) benchmark::DoNotOptimize(object_method(clip, gensym(message)));
  s.systemclip_changenumber = saved;
  object_free(clip);
}

void BM_DatatypesUncached1MB(benchmark::State& state) {
  const std::string text = megabyte_text();
  ask_uncached(state, text, "datatypes");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_DatatypesUncached1MB);

void BM_ThreeMemmemScans1MB(benchmark::State& state) {
  const std::string text = megabyte_text();
  static const char* const kWords[] = {"\"boxes\"", "\"attributes\"",
                                       "----------begin_zub5_patcher----------"};
  for (auto _ : state) {
    for (const char* w : kWords)
      benchmark::DoNotOptimize(memmem(text.data(), text.size(), w, std::strlen(w)));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ThreeMemmemScans1MB);

void BM_ObjectcountUncached10kBoxes(benchmark::State& state) {
  ask_uncached(state, boxes_text(10000), "objectcount");
}
BENCHMARK(BM_ObjectcountUncached10kBoxes);

void BM_SkipObjectPass10kBoxes(benchmark::State& state) {
  const std::string text = boxes_text(10000);
  for (auto _ : state) benchmark::DoNotOptimize(json_skipobject(text.c_str()));
}
BENCHMARK(BM_SkipObjectPass10kBoxes);

}  // namespace
