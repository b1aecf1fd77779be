// Dictionaries: replacing and reading the value of a symbol key (the everyday traffic of
// documents and messages), a read alone, a new key stored and deleted again, a key path, a
// walk over every entry, and a value stored three levels down: a long against a large
// sub-dictionary (whose store checks that no circle is closed).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace {

// A dictionary of `n` keys.
dictionary* filled(long n, std::vector<symbol*>& keys) {
  dictionary* d = dictionary_new();
  for (long i = 0; i < n; ++i) {
    keys.push_back(gensym(("dict_bench_key_" + std::to_string(i)).c_str()));
    dictionary_appendlong(d, keys.back(), int32_t(i));
  }
  return d;
}

void BM_dictionary_set_get(benchmark::State& state) {
  std::vector<symbol*> keys;
  dictionary* d = filled(state.range(0), keys);
  size_t i = 0;
  for (auto _ : state) {
    long v = 0;
    dictionary_appendlong(d, keys[i], long(i));
    benchmark::DoNotOptimize(dictionary_getlong(d, keys[i], &v));
    if (++i == keys.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  object_free(d);
}
BENCHMARK(BM_dictionary_set_get)->Arg(1)->Arg(100)->Arg(1000);

void BM_dictionary_get(benchmark::State& state) {
  std::vector<symbol*> keys;
  dictionary* d = filled(state.range(0), keys);
  size_t i = 0;
  for (auto _ : state) {
    long v = 0;
    benchmark::DoNotOptimize(dictionary_getlong(d, keys[i], &v));
    if (++i == keys.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  object_free(d);
}
BENCHMARK(BM_dictionary_get)->Arg(6)->Arg(15)->Arg(100);

// A new key: an item appended to the store, then removed again (its gap closed in turn).
void BM_dictionary_new_key(benchmark::State& state) {
  std::vector<symbol*> keys;
  dictionary* d = filled(state.range(0), keys);
  symbol* fresh = gensym("dict_bench_fresh");
  for (auto _ : state) {
    dictionary_appendlong(d, fresh, 1);
    dictionary_deleteentry(d, fresh);
  }
  state.SetItemsProcessed(state.iterations());
  object_free(d);
}
BENCHMARK(BM_dictionary_new_key)->Arg(0)->Arg(100);

void BM_dictionary_get_ex(benchmark::State& state) {
  dictionary* d = dictionary_new();
  dictionary* a = dictionary_new();
  dictionary* b = dictionary_new();
  dictionary_appendlong(b, gensym("c"), 2);
  atom av[2];
  atom_setlong(&av[0], 1);
  atom_setobj(&av[1], b);
  dictionary_appendatoms(a, gensym("b"), 2, av);
  dictionary_appenddictionary(d, gensym("a"), &a->ob);
  symbol* path = gensym("a::b[1]::c");
  for (auto _ : state) {
    long ac = 0;
    atom* out = nullptr;
    benchmark::DoNotOptimize(dictionary_get_ex(d, path, &ac, &out, nullptr));
  }
  state.SetItemsProcessed(state.iterations());
  object_free(d);
}
BENCHMARK(BM_dictionary_get_ex);

}  // namespace

// A walk with a callback per entry: the first walk makes the entry objects, the later ones find
// them made.
void BM_dictionary_funall(benchmark::State& state) {
  std::vector<symbol*> keys;
  dictionary* d = filled(state.range(0), keys);
  long sum = 0;
  auto add = [](dictionary_entry* e, void* arg) {
    atom v;
    dictionary_entry_getvalue(e, &v);
    *static_cast<long*>(arg) += atom_getlong(&v);
  };
  void (*fn)(dictionary_entry*, void*) = add;
  for (auto _ : state) dictionary_funall(d, zub::to_method(fn), &sum);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  object_free(d);
}
BENCHMARK(BM_dictionary_funall)->Arg(100);

namespace {

// A dictionary three levels below `root`: root::one::two.
dictionary* three_deep(dictionary* root) {
  dictionary* one = dictionary_new();
  dictionary* two = dictionary_new();
  dictionary_appenddictionary(root, gensym("one"), &one->ob);
  dictionary_appenddictionary(one, gensym("two"), &two->ob);
  return two;
}

}  // namespace

// Each iteration stores a value under a key of the deep dictionary and a long over it again.
void BM_dictionary_store_long_deep(benchmark::State& state) {
  dictionary* root = dictionary_new();
  dictionary* deep = three_deep(root);
  symbol* key = gensym("dict_bench_value");
  for (auto _ : state) {
    dictionary_appendlong(deep, key, 1);
    dictionary_appendlong(deep, key, 2);
  }
  state.SetItemsProcessed(state.iterations());
  object_free(root);
}
BENCHMARK(BM_dictionary_store_long_deep);

void BM_dictionary_store_subdict_deep(benchmark::State& state) {
  dictionary* root = dictionary_new();
  dictionary* deep = three_deep(root);
  std::vector<symbol*> keys;
  dictionary* big = filled(state.range(0), keys);
  symbol* key = gensym("dict_bench_value");
  for (auto _ : state) {
    dictionary_appendobject_flags(deep, key, &big->ob, DICTIONARY_ENTRY_NOFREE);
    dictionary_appendlong(deep, key, 2);
  }
  state.SetItemsProcessed(state.iterations());
  object_free(root);
  object_free(big);
}
BENCHMARK(BM_dictionary_store_subdict_deep)->Arg(100000);
