// The JSON reader on patcher documents: the 10,000-box document (10,000 boxes and 10,000 cords)
// parsed into its dictionary, and a 5 MB document parsed by the reader and, in the same run, by
// RapidJSON's DOM parser as the baseline. Freeing the results is not timed.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>

#include <string>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonreader.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/runtime/object.h"
#include "kernel/system/liveness.h"
#include "tests/support/json_doc.h"
#include "tests/support/patcher_json.h"

namespace {

const std::string& patcher_10000() {
  static const std::string text = zub::test::patcher_json(10000, 10000);
  return text;
}

const std::string& json_patcher_5mb() {
  static const std::string text = zub::test::patcher_json_of_size(5 * 1000 * 1000);
  return text;
}

// Also counts what one parse leaves alive: objects and memory blocks of the document (each is
// recorded in the registries of live objects and blocks when it is made).
void parse_with_reader(benchmark::State& state, const std::string& text) {
  double objects = 0, blocks = 0;
  for (auto _ : state) {
    jsonreader* reader = jsonreader_new();
    atom doc{};
    zub_err r = jsonreader_parse_len(reader, text.data(), long(text.size()), &doc);
    state.PauseTiming();
    object_free(reader);
    if (r != ERR_NONE) state.SkipWithError("parse failed");
    if (r == ERR_NONE) {
      size_t o = zub::live_objects().size(), b = zub::live_blocks().size();
      object_free(doc.value.w_obj);
      objects = double(o - zub::live_objects().size());
      blocks = double(b - zub::live_blocks().size());
    }
    state.ResumeTiming();
  }
  state.counters["objects"] = objects;
  state.counters["blocks"] = blocks;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["MB"] = double(text.size()) / 1e6;
}

void BM_json_read_patcher_10000_boxes(benchmark::State& state) {
  parse_with_reader(state, patcher_10000());
}
BENCHMARK(BM_json_read_patcher_10000_boxes)->Unit(benchmark::kMillisecond);

void BM_json_read_5mb(benchmark::State& state) { parse_with_reader(state, json_patcher_5mb()); }
BENCHMARK(BM_json_read_5mb)->Unit(benchmark::kMillisecond);

// The baseline: the same text into RapidJSON's DOM (its default in-situ-free parse).
void BM_json_read_5mb_rapidjson_dom(benchmark::State& state) {
  const std::string& text = json_patcher_5mb();
  for (auto _ : state) {
    auto* doc = new rapidjson::Document;
    doc->Parse(text.data(), text.size());
    state.PauseTiming();
    if (doc->HasParseError()) state.SkipWithError("parse failed");
    delete doc;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_json_read_5mb_rapidjson_dom)->Unit(benchmark::kMillisecond);

// The automaton alone: 5 MB of numbers in one array build no container but the array itself.
const std::string& numbers_5mb() {
  static const std::string text = [] {
    std::string t = "[ ";
    for (int i = 0; t.size() < 5 * 1000 * 1000; ++i) {
      t += std::to_string(i * 7919 % 100000);
      t += i % 3 ? ", " : ".5, ";
    }
    t += "0 ]";
    return t;
  }();
  return text;
}

void BM_json_read_5mb_numbers(benchmark::State& state) { parse_with_reader(state, numbers_5mb()); }
BENCHMARK(BM_json_read_5mb_numbers)->Unit(benchmark::kMillisecond);

// The document parsed once, outside the timing; null (the benchmark skipped) when it does not
// parse.
object* parsed_or_skip(benchmark::State& state, const std::string& text) {
  object* doc = zub::test::parse_json(text);
  if (!doc) state.SkipWithError("parse failed");
  return doc;
}

// Times `write` on a new writer per iteration and counts the bytes written; freeing the writer
// and its output is not timed.
template <class Write>
void time_writes(benchmark::State& state, Write write) {
  int64_t bytes = 0;
  for (auto _ : state) {
    jsonwriter* w = jsonwriter_new();
    if (write(w) != ERR_NONE) state.SkipWithError("write failed");
    state.PauseTiming();
    bytes += int64_t(w->length);
    object_free(w);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(bytes);
}

// The containers alone: the dictionary tree of the 10,000-box document built again through the
// dictionary API (a clone), with no text involved.
void BM_json_same_tree_by_dictionary_clone(benchmark::State& state) {
  auto* d = reinterpret_cast<dictionary*>(parsed_or_skip(state, patcher_10000()));
  if (!d) return;
  for (auto _ : state) {
    dictionary* copy = dictionary_clone(d);
    state.PauseTiming();
    object_free(copy);
    state.ResumeTiming();
  }
  object_free(d);
}
BENCHMARK(BM_json_same_tree_by_dictionary_clone)->Unit(benchmark::kMillisecond);

// The JSON writer: the parsed patcher written back as text (the text the document was read from,
// so the bytes per second compare with the reader's). Freeing the output is not timed.
void write_with_writer(benchmark::State& state, const std::string& text) {
  auto* d = reinterpret_cast<dictionary*>(parsed_or_skip(state, text));
  if (!d) return;
  time_writes(state, [d](jsonwriter* w) { return jsonwriter_writedictionary(w, d); });
  object_free(d);
  state.counters["MB"] = double(text.size()) / 1e6;
}

void BM_json_write_patcher_10000_boxes(benchmark::State& state) {
  write_with_writer(state, patcher_10000());
}
BENCHMARK(BM_json_write_patcher_10000_boxes)->Unit(benchmark::kMillisecond);

void BM_json_write_5mb(benchmark::State& state) { write_with_writer(state, json_patcher_5mb()); }
BENCHMARK(BM_json_write_5mb)->Unit(benchmark::kMillisecond);

// The writer's own work without the walk over many small objects: one array of 5 MB of numbers
// (number formatting), and one of 5 MB of texts of 1 KB with a few escapes each (escaping).
void write_array_alone(benchmark::State& state, const std::string& text) {
  auto* a = reinterpret_cast<atomarray*>(parsed_or_skip(state, text));
  if (!a) return;
  time_writes(state, [a](jsonwriter* w) { return jsonwriter_writeatomarray(w, a); });
  object_free(a);
}

void BM_json_write_5mb_numbers(benchmark::State& state) {
  write_array_alone(state, numbers_5mb());
}
BENCHMARK(BM_json_write_5mb_numbers)->Unit(benchmark::kMillisecond);

const std::string& texts_5mb() {
  static const std::string text = [] {
    std::string line;
    for (int i = 0; line.size() < 1000; ++i)
      line += i % 40 == 39 ? "\\\"tab\\t\\\" " : "word\xC3\xA9 ";
    std::string t = "[ ";
    while (t.size() < 5 * 1000 * 1000) t += "\"" + line + "\", ";
    t += "\"\" ]";
    return t;
  }();
  return text;
}

void BM_json_write_5mb_texts(benchmark::State& state) { write_array_alone(state, texts_5mb()); }
BENCHMARK(BM_json_write_5mb_texts)->Unit(benchmark::kMillisecond);

}  // namespace
