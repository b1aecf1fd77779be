// The inspector's costs against their plain parts, at 1,000 and 2,000 boxes (the ratio of the
// two shows how they grow):
// - building the rows of an inspector of n selected boxes, against a loop of object_attr_get
//   over the first box's attribute names on every box (what the common attributes must ask);
// - setting one value on n boxes through the inspector (begin, value, end of a cell change),
//   against jpatchercontroller_setattr on the same boxes inside one transaction;
// - jinspector_selectview of 500 (and 1,000) rows, against adding the same rows to their
//   sections in name order and sorting the data view.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench/patcher/benchbox.h"
#include "bench/support/smoke.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/patcherops.h"
#include "patcher/undoattr.h"
#include "patcher/undocontroller.h"
#include "ui/dataview/jdataview.h"
#include "ui/inspector/jinspector.h"
#include "ui/inspector/objectlist.h"

namespace {

// A patcher holding n boxes of one class, which all the benchmarks here inspect or edit. The
// pointers in boxes are borrowed: only the patcher is freed, so they must not be used after it.
struct InspBench {
  t_jpatcher* p = nullptr;
  std::vector<t_jbox*> boxes;
  InspBench(long n) {
    // Classes are registered once per process, before the first patcher is made, so that it gets a
    // controller and its boxes a known class.
    static bool started = false;
    if (!started) {
      zub::bench::register_benchbox("inspbenchbox", JBOX_COLOR | JBOX_FONTATTR);
      jpatchercontroller_initclass();
      jpatchercontroller_install();
      jinspector_initclass();
      started = true;
    }
    // The patcher is made from an empty dictionary, which is freed as soon as the constructor has
    // returned.
    dictionary* d = dictionary_new();
    atom a;
    atom_setobj(&a, d);
    p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
    object_free(d);
    for (long i = 0; i < n; ++i) {
      dictionary* b = dictionary_new();
      dictionary_appendsym(b, gensym("zubclass"), gensym("inspbenchbox"));
      atom r[4];
      atom_setfloat(r, double(i % 40) * 20);
      atom_setfloat(r + 1, double(i / 40) * 20);
      atom_setfloat(r + 2, 50);
      atom_setfloat(r + 3, 20);
      dictionary_appendatoms(b, gensym("patching_rect"), 4, r);
      dictionary* outer = dictionary_new();
      // b is handed to outer, the wrapper that newobject_fromdictionary is given; from here on
      // only outer is freed.
      dictionary_appenddictionary(outer, gensym("box"), reinterpret_cast<object*>(b));
      boxes.push_back(static_cast<t_jbox*>(newobject_fromdictionary(p, outer)));
      object_free(outer);
    }
  }
  ~InspBench() { object_free(p); }
  // Makes an inspector of all the boxes as one more box in the same patcher. It is not added to
  // boxes, so a later call does not inspect an earlier inspector.
  t_jinspector* inspect(long boxtarget) {
    dictionary* b = dictionary_new();
    dictionary_appendsym(b, gensym("zubclass"), gensym("inspector"));
    std::vector<atom> a(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) atom_setobj(&a[i], boxes[i]);
    // The dictionary only refers to the boxes. The flag keeps them from being freed along with it,
    // as they go on living in the patcher.
    dictionary_appendatoms_flags(b, gensym("inspectees"), long(a.size()), a.data(),
                                 DICTIONARY_ENTRY_NOFREE);
    dictionary_appendlong(b, gensym("boxtarget"), boxtarget);
    dictionary* outer = dictionary_new();
    dictionary_appenddictionary(outer, gensym("box"), reinterpret_cast<object*>(b));
    auto* x = static_cast<t_jinspector*>(newobject_fromdictionary(p, outer));
    object_free(outer);
    return x;
  }
};

void BM_InspectorRows(benchmark::State& state) {
  InspBench b(state.range(0));
  for (auto _ : state) {
    // The measured time covers making the inspector box as a whole, including the list of
    // inspectees, and not just its rows.
    t_jinspector* x = b.inspect(1);
    benchmark::DoNotOptimize(x);
    state.PauseTiming();
    // Removed with the clock stopped; otherwise the patcher would gain one inspector per
    // iteration.
    jpatcher_deleteobj(b.p, &x->b);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InspectorRows)->Arg(zub::bench::size(1000))->Arg(zub::bench::size(2000))
    ->Unit(benchmark::kMillisecond);

void BM_AttrGetLoop(benchmark::State& state) {
  InspBench b(state.range(0));
  long nc = 0;
  symbol** names = nullptr;
  // The first box's names do for all, since the boxes share one class. The array belongs to the
  // caller and is freed after the loop.
  object_attr_getnames(b.boxes[0], &nc, &names);
  for (auto _ : state) {
    long found = 0;
    // Asks every box for every name, so nc names on n boxes make nc * n calls.
    for (long c = 0; c < nc; ++c)
      for (t_jbox* box : b.boxes) found += object_attr_get(box, names[c]) ? 1 : 0;
    benchmark::DoNotOptimize(found);
  }
  if (names) sysmem_freeptr(names);
}
BENCHMARK(BM_AttrGetLoop)->Arg(zub::bench::size(1000))->Arg(zub::bench::size(2000))
    ->Unit(benchmark::kMillisecond);

void BM_InspectorSetValue(benchmark::State& state) {
  InspBench b(state.range(0));
  t_jinspector* x = b.inspect(1);
  // One row stands for the attribute on all n boxes, so setting its cell once changes them all.
  t_attreditor* row = zub::inspector::jinspector_row(x, gensym("fontsize"));
  double size = 10;
  for (auto _ : state) {
    atom a;
    // Switches between 11 and 10, starting with 11, so that no iteration sets the value already
    // there.
    atom_setfloat(&a, size = size == 10 ? 11 : 10);
    // The three calls belong together in this order: the change is opened, given its value and
    // closed, once per iteration.
    jdataview_begincellchange(x->dv, gensym("value"), row);
    jdataview_setcellvalue(x->dv, gensym("value"), row, 1, &a);
    jdataview_endcellchange(x->dv, gensym("value"), row);
  }
}
BENCHMARK(BM_InspectorSetValue)->Arg(zub::bench::size(1000))->Arg(zub::bench::size(2000))
    ->Unit(benchmark::kMillisecond);

void BM_ControllerSetattr(benchmark::State& state) {
  InspBench b(state.range(0));
  auto* ctl = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(b.p));
  std::vector<atom> boxes(b.boxes.size());
  // The list of boxes is built once, outside the loop, so only the edit itself is measured.
  for (size_t i = 0; i < b.boxes.size(); ++i) atom_setobj(&boxes[i], b.boxes[i]);
  double size = 10;
  for (auto _ : state) {
    atom a;
    atom_setfloat(&a, size = size == 10 ? 11 : 10);
    // Here the transaction is inside the loop, one per value, to match the begin and end of a cell
    // change above.
    jpatchercontroller_begintransaction(ctl, "attrchange");
    jpatchercontroller_setattr(ctl, long(boxes.size()), boxes.data(), gensym("fontsize"), 0, 1, &a);
    jpatchercontroller_endtransaction(ctl);
  }
}
BENCHMARK(BM_ControllerSetattr)->Arg(zub::bench::size(1000))->Arg(zub::bench::size(2000))
    ->Unit(benchmark::kMillisecond);

// An inspector of one box with n attributes of its own, in a few categories.
t_jinspector* insp_many_rows(InspBench& b, long n) {
  // The attributes are added to the box before the inspector is made, so that they are there when
  // it gathers its rows. The box keeps them, so each benchmark starts from an InspBench of its
  // own.
  object* o = reinterpret_cast<object*>(b.boxes[0]);
  for (long i = 0; i < n; ++i) {
    const std::string name = "bench_attr_" + std::to_string(i);
    object_addattr_parse(o, name.c_str(), gensym("long"), 0, "1");
    // Eight categories filled in turn: of 500 attributes, categories 0 to 3 get 63 each and 4 to 7
    // get 62.
    const std::string cat = "Category " + std::to_string(i % 8);
    atom c;
    atom_setsym(&c, gensym(cat.c_str()));
    // The category is set as an attribute of the attribute, not of the box.
    object_attr_addattr_atoms(o, name.c_str(), "category", gensym("symbol"), 0, 1, &c);
  }
  dictionary* d = dictionary_new();
  dictionary_appendsym(d, gensym("zubclass"), gensym("inspector"));
  atom a;
  atom_setobj(&a, o);
  dictionary_appendatoms_flags(d, gensym("inspectees"), 1, &a, DICTIONARY_ENTRY_NOFREE);
  dictionary* outer = dictionary_new();
  dictionary_appenddictionary(outer, gensym("box"), reinterpret_cast<object*>(d));
  auto* x = static_cast<t_jinspector*>(newobject_fromdictionary(b.p, outer));
  object_free(outer);
  return x;
}

void BM_SelectView(benchmark::State& state) {
  InspBench b(1);
  t_jinspector* x = insp_many_rows(b, state.range(0));
  for (auto _ : state) zub::inspector::jinspector_selectview(x, 3);
  // Reports how many rows the inspector really holds, which need not equal the argument, as the
  // box has other attributes besides those added.
  state.counters["rows"] = double(x->rows->size());
}
BENCHMARK(BM_SelectView)->Arg(zub::bench::size(500))->Arg(zub::bench::size(1000))
    ->Unit(benchmark::kMillisecond);

void BM_AddToSectionsAndSort(benchmark::State& state) {
  InspBench b(1);
  t_jinspector* x = insp_many_rows(b, state.range(0));
  std::vector<t_attreditor*> rows;
  // The rows stay the inspector's; the loop below only places them in the data view again.
  for (auto& [name, row] : *x->rows) rows.push_back(row);
  for (auto _ : state) {
    // Emptied at the start of each iteration, inside the measured time, so that sections and rows
    // do not pile up.
    jdataview_clear(x->dv);
    // A fresh copy, so each sort starts from the map's order and not from the last result.
    std::vector<t_attreditor*> sorted = rows;
    std::sort(sorted.begin(), sorted.end(), [](t_attreditor* l, t_attreditor* r) {
      // Compares bytes, not numbers: bench_attr_10 comes before bench_attr_2.
      return std::strcmp(l->name->name, r->name->name) < 0;
    });
    std::vector<std::string> cats;
    // cats runs parallel to sorted: cats[i] is the category of sorted[i], so neither may be
    // reordered alone.
    for (t_attreditor* r : sorted) cats.push_back(zub::inspector::attreditor_category(r)->name);
    std::vector<std::string> uniq = cats;
    // Sorted first because unique only drops neighbours that are equal; the lower_bound below
    // relies on the order too.
    std::sort(uniq.begin(), uniq.end());
    uniq.erase(std::unique(uniq.begin(), uniq.end()), uniq.end());
    std::vector<t_jdv_section*> secs;
    for (const std::string& c : uniq)
      secs.push_back(jdataview_newsection(x->dv, c.c_str(), nullptr, nullptr, 1, 1));
    for (size_t i = 0; i < sorted.size(); ++i) {
      // Each category is in uniq, so the search hits it exactly, and its index also picks the
      // section, as secs was filled in the same order.
      const size_t s = size_t(std::lower_bound(uniq.begin(), uniq.end(), cats[i]) - uniq.begin());
      jdataview_addrowtosection(x->dv, secs[s], sorted[i]);
    }
    // Sorts once after all rows are in, not after each addition.
    jdataview_sort(x->dv, gensym("name"), 1);
  }
}
BENCHMARK(BM_AddToSectionsAndSort)->Arg(zub::bench::size(500))->Arg(zub::bench::size(1000))
    ->Unit(benchmark::kMillisecond);

}  // namespace
