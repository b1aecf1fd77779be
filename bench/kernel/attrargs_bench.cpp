// Attribute arguments: making (and freeing) an object from the arguments "@a 1 @b 2", the common
// case of a box typed with attribute arguments, and the applying step alone on a live object.
#include <benchmark/benchmark.h>

#include <cstddef>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace {

// Times the making of an object from attribute arguments, and apart from it the step that applies
// them. object_new_typed reaches item_new, which allocates the item and hands the arguments to
// attr_args_process, and that sets a to 1 and b to 2. The second benchmark allocates one item
// without going through item_new and applies the same arguments to it in each round.
struct AttrargsItem {
  object ob;
  int32_t a;
  int32_t b;
};

// Declared ahead because the two functions need each other: item_new allocates from the class, and
// the class is made with item_new as its constructor.
zubclass* item_class();

void* item_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<AttrargsItem*>(object_alloc(item_class()));
  // When the allocation gives null, the arguments are skipped and null is returned.
  if (x) attr_args_process(x, argc, argv);
  return x;
}

zubclass* item_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("bench_attrargs_item", zub::to_method(&item_new), nullptr,
                            long(sizeof(AttrargsItem)), nullptr, ATYPE_GIMME, 0);
    class_addattr(
        k, attr_offset_new("a", gensym("long"), 0, nullptr, nullptr, long(offsetof(AttrargsItem, a))));
    class_addattr(
        k, attr_offset_new("b", gensym("long"), 0, nullptr, nullptr, long(offsetof(AttrargsItem, b))));
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

struct Args {
  atom av[4];
  Args() {
    atom_setsym(&av[0], gensym("@a"));
    atom_setlong(&av[1], 1);
    atom_setsym(&av[2], gensym("@b"));
    atom_setlong(&av[3], 2);
  }
};

void BM_object_new_with_attribute_arguments(benchmark::State& state) {
  // Called so that the class is registered before object_new_typed asks for it by name.
  item_class();
  Args args;
  symbol* nobox = gensym("nobox");
  symbol* name = gensym("bench_attrargs_item");
  for (auto _ : state) {
    void* x = object_new_typed(nobox, name, 4, args.av);
    benchmark::DoNotOptimize(x);
    object_free(x);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_object_new_with_attribute_arguments);

void BM_attr_args_process(benchmark::State& state) {
  auto* x = static_cast<AttrargsItem*>(object_alloc(item_class()));
  Args args;
  for (auto _ : state) {
    attr_args_process(x, 4, args.av);
    benchmark::DoNotOptimize(x->b);
  }
  state.SetItemsProcessed(state.iterations());
  object_free(x);
}
BENCHMARK(BM_attr_args_process);

}  // namespace
