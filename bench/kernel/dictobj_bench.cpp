// Named dictionaries: a document in the dictionary text syntax read into a dictionary, against
// the JSON reader on the same document's JSON; and a dict box's set and get of a value three
// levels deep while 10 boxes share its name (with and without 10,000 other dict boxes alive),
// against the same work done with direct dictionary calls.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictobj.h"
#include "kernel/containers/jsonreader.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"

namespace {

// About 1 MB of syntax: entries of numbers, words, lists and nested groups.
const std::string& syntax_text() {
  static const std::string text = [] {
    std::string s;
    for (int i = 0; s.size() < 1000 * 1000; ++i) {
      const std::string n = std::to_string(i);
      s += "k" + n + " : { id : " + n + " name : box" + n + " rect : " + n + " 10.5 120 22 ";
      s += "text : \"metro " + n + "\" outlets : 1 2 3 style : { color : 0.5 0.25 1 width : 2 } } ";
    }
    return s;
  }();
  return text;
}

const std::string& json_text() {
  static const std::string text = [] {
    dictionary* d = nullptr;
    dictobj_dictionaryfromstring(&d, syntax_text().c_str(), 0, nullptr);
    jsonwriter* w = jsonwriter_new();
    jsonwriter_writedictionary(w, d);
    char** h = nullptr;
    jsonwriter_getoutput(w, &h);
    std::string s = *h;
    object_free(w);
    object_free(d);
    return s;
  }();
  return text;
}

void BM_dict_syntax_to_dictionary(benchmark::State& state) {
  const std::string& text = syntax_text();
  for (auto _ : state) {
    dictionary* d = nullptr;
    if (dictobj_dictionaryfromstring(&d, text.c_str(), 0, nullptr) != 0)
      state.SkipWithError("syntax failed");
    state.PauseTiming();
    if (d) object_free(d);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(json_text().size()));
  state.counters["syntax_MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_dict_syntax_to_dictionary)->Unit(benchmark::kMillisecond);

// The syntax to JSON text alone, the first half of the above.
void BM_dict_syntax_to_json_text(benchmark::State& state) {
  const std::string& text = syntax_text();
  for (auto _ : state) {
    long n = 0;
    char* json = nullptr;
    dictobj_jsonfromstring(&n, &json, text.c_str());
    sysmem_freeptr(json);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_dict_syntax_to_json_text)->Unit(benchmark::kMillisecond);

void BM_dict_json_reader_same_document(benchmark::State& state) {
  const std::string& text = json_text();
  for (auto _ : state) {
    jsonreader* r = jsonreader_new();
    atom doc{};
    if (jsonreader_parse_len(r, text.data(), long(text.size()), &doc) != 0)
      state.SkipWithError("json failed");
    state.PauseTiming();
    object_free(r);
    object_free(doc.value.w_obj);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_dict_json_reader_same_document)->Unit(benchmark::kMillisecond);

// Set and get of a::b::c through dict boxes; state.range(0) other dict boxes are alive.
void BM_dictbox_set_get_depth3(benchmark::State& state) {
  std::vector<object*> others;
  for (long i = 0; i < state.range(0); ++i)
    others.push_back(static_cast<object*>(object_new_typed(gensym("box"), gensym("dict"), 0, nullptr)));
  atom name;
  atom_setsym(&name, gensym("bench_shared"));
  std::vector<object*> boxes;
  for (int i = 0; i < 10; ++i)
    boxes.push_back(static_cast<object*>(object_new_typed(gensym("box"), gensym("dict"), 1, &name)));
  atom set[2], get[1];
  atom_setsym(&set[0], gensym("a::b::c"));
  atom_setlong(&set[1], 5);
  atom_setsym(&get[0], gensym("a::b::c"));
  atom rep[2] = {set[0], set[1]};
  typedmess(boxes[0], gensym("replace"), 2, rep);
  symbol* s_set = gensym("set");
  symbol* s_get = gensym("get");
  for (auto _ : state) {
    typedmess(boxes[0], s_set, 2, set);
    typedmess(boxes[1], s_get, 1, get);
  }
  for (object* b : boxes) object_free(b);
  for (object* b : others) object_free(b);
}
BENCHMARK(BM_dictbox_set_get_depth3)->Arg(0)->Arg(10000)->Unit(benchmark::kNanosecond);

void BM_dictionary_direct_set_get_depth3(benchmark::State& state) {
  dictionary* d = dictionary_new();
  dictionary* a = dictionary_new();
  dictionary* b = dictionary_new();
  dictionary_appenddictionary(a, gensym("b"), &b->ob);
  dictionary_appenddictionary(d, gensym("a"), &a->ob);
  dictionary_appendlong(b, gensym("c"), 5);
  symbol* path = gensym("a::b::c");
  symbol* ka = gensym("a");
  symbol* kb = gensym("b");
  symbol* kc = gensym("c");
  for (auto _ : state) {
    object* x = nullptr;
    object* y = nullptr;
    dictionary_getdictionary(d, ka, &x);
    dictionary_getdictionary(reinterpret_cast<dictionary*>(x), kb, &y);
    dictionary_appendlong(reinterpret_cast<dictionary*>(y), kc, 5);
    long ac = 0;
    atom* av = nullptr;
    dictionary_get_ex(d, path, &ac, &av, nullptr);
    benchmark::DoNotOptimize(av);
  }
  object_free(d);
}
BENCHMARK(BM_dictionary_direct_set_get_depth3)->Unit(benchmark::kNanosecond);

}  // namespace
