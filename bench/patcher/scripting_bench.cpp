// Scripting and searching a patcher against the plain work they stand on: "script newdefault"
// of 1,000 boxes against jpatcher_newobject with the same box dictionaries; resolving a
// three-level name path against three scripting-name lookups; the hit test over N boxes against
// a plain nearest-rectangle loop; and "find" over N boxes in 100 subpatchers against a loop that
// lowers each class name and searches it with strstr. N = 10,000 and 20,000 show the growth.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "benchbox.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxattr.h"
#include "patcher/navigation.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "patcher/patchernotify.h"
#include "patcher/scripting.h"
#include "bench/support/smoke.h"

namespace {

// A box holding a subpatcher of its own.
struct t_scriptbench_sub {
  // The box must stay the first field: scriptbench_path, scriptbench_tree and the search loop cast
  // between a box pointer and t_scriptbench_sub* without any offset.
  t_jbox b;
  t_jpatcher* sub;
};
// Filled in by scriptbench_init and read by the constructor to allocate, so scriptbench_init has
// to run before a box of this class is made.
zubclass* g_scriptbench_sub = nullptr;

t_jpatcher* scriptbench_newpatcher() {
  return static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
}

// Builds the box part from the creation arguments, then gives it an empty patcher of its own. The
// patcher is told its owning box before jbox_ready, so the pair is already linked when the box is
// declared ready.
void* scriptbench_sub_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<t_scriptbench_sub*>(object_alloc(g_scriptbench_sub));
  if (!x) return nullptr;
  jbox_new(&x->b, 0, argc, argv);
  x->sub = scriptbench_newpatcher();
  zub::patcher::jpatcher_setbox(x->sub, reinterpret_cast<object*>(x));
  jbox_ready(&x->b);
  return x;
}
// The box owns its subpatcher and frees it here, which is why the benchmarks free just the top
// patcher of a tree. The null test covers a box whose patcher could not be made.
void scriptbench_sub_free(t_scriptbench_sub* x) {
  jbox_free(&x->b);
  if (x->sub) object_free(x->sub);
}
// Answers with the one patcher at index 0 and null at other indexes, so a caller counting upwards
// meets the end at index 1.
void* scriptbench_sub_subpatcher(t_scriptbench_sub* x, long index, void*) {
  return index == 0 ? x->sub : nullptr;
}

// Registers both box classes once per process. The guard is needed because each benchmark calls
// this through its own setup, and the library may run a benchmark function several times while it
// settles on an iteration count.
void scriptbench_init() {
  static bool done = false;
  if (done) return;
  done = true;
  zub::bench::register_benchbox("scriptbenchbox", 0);
  zubclass* c = class_new("scriptbenchsub", zub::to_method(&scriptbench_sub_new),
                          zub::to_method(&scriptbench_sub_free), sizeof(t_scriptbench_sub),
                          nullptr, ATYPE_GIMME, 0);
  // The flag goes with a constructor that takes its arguments as a dictionary.
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, 0);
  class_addmethod(c, zub::direct_method<&scriptbench_sub_subpatcher>(), "subpatcher",
                  ATYPE_CANT, 0);
  class_register(gensym("box"), c);
  g_scriptbench_sub = c;
}

// Makes a box from box text. With a name the text ends in, for example, "40 20 @varname a"; with a
// null name both trailing pieces are empty strings and the box stays unnamed. The text has to fit
// in 256 characters.
t_jbox* scriptbench_add(t_jpatcher* p, const char* cls, double x, double y, const char* name) {
  char text[256];
  std::snprintf(text, sizeof text, "newobj @zubclass %s @patching_rect %g %g 40 20%s%s", cls, x, y,
                name ? " @varname " : "", name ? name : "");
  return static_cast<t_jbox*>(newobject_fromboxtext(p, text));
}

// One iteration sends 1,000 script messages to a fresh patcher. Making the empty patcher is timed,
// freeing it is not, and BM_NewobjectSameDictionaries draws the same line so that the two compare.
void BM_ScriptNewdefault(benchmark::State& state) {
  scriptbench_init();
  for (auto _ : state) {
    t_jpatcher* p = scriptbench_newpatcher();
    for (long i = 0; i < 1000; ++i) {
      atom a[6];
      atom_setsym(&a[0], gensym("newdefault"));
      atom_setsym(&a[1], gensym(("n" + std::to_string(i)).c_str()));
      // Positions form a grid of 100 columns, 10 apart: i = 257 gives x = 570 and y = 20. The
      // baseline below uses the same formula and the same names, "n257" here.
      atom_setlong(&a[2], i % 100 * 10);
      atom_setlong(&a[3], i / 100 * 10);
      atom_setsym(&a[4], gensym("scriptbenchbox"));
      typedmess(p, gensym("script"), 5, a);
    }
    state.PauseTiming();
    object_free(p);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ScriptNewdefault)->Unit(benchmark::kMillisecond);

// The baseline starts from finished dictionaries, so the difference from BM_ScriptNewdefault is
// the cost of handling the message and building the dictionary. They are made once, used again in
// each iteration and freed after the loop.
void BM_NewobjectSameDictionaries(benchmark::State& state) {
  scriptbench_init();
  std::vector<dictionary*> dicts;
  for (long i = 0; i < 1000; ++i) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "@zubclass newobj @varname n%ld @hidden 0 @patching_position %f %f @text "
                  "\"scriptbenchbox\"",
                  i, double(i % 100 * 10), double(i / 100 * 10));
    dicts.push_back(dictionary_sprintf("%s", text));
  }
  for (auto _ : state) {
    t_jpatcher* p = scriptbench_newpatcher();
    for (dictionary* d : dicts) {
      atom a, rv;
      atom_setobj(&a, d);
      jpatcher_newobject(p, gensym("newobject"), 1, &a, &rv);
    }
    state.PauseTiming();
    object_free(p);
    state.ResumeTiming();
  }
  for (dictionary* d : dicts) object_free(d);
}
BENCHMARK(BM_NewobjectSameDictionaries)->Unit(benchmark::kMillisecond);

// Three levels: top "a" -> "b" -> box "c".
struct ScriptbenchPath {
  t_jpatcher* top;
  t_jbox* leaf;
};
// Builds the path through the subpatchers of "a" and "b" and keeps the box "c" as the expected
// answer.
ScriptbenchPath scriptbench_path() {
  scriptbench_init();
  ScriptbenchPath r{scriptbench_newpatcher(), nullptr};
  auto* a = reinterpret_cast<t_scriptbench_sub*>(scriptbench_add(r.top, "scriptbenchsub", 0, 0, "a"));
  auto* b = reinterpret_cast<t_scriptbench_sub*>(scriptbench_add(a->sub, "scriptbenchsub", 0, 0, "b"));
  r.leaf = scriptbench_add(b->sub, "scriptbenchbox", 0, 0, "c");
  // Gives each of the three patchers 50 more named boxes, x0 to x49, so a lookup has to pick one
  // name out of 51.
  for (int i = 0; i < 50; ++i)
    for (t_jpatcher* p : {r.top, a->sub, b->sub})
      scriptbench_add(p, "scriptbenchbox", i, i, ("x" + std::to_string(i)).c_str());
  return r;
}

void BM_ResolveThreeLevelPath(benchmark::State& state) {
  ScriptbenchPath w = scriptbench_path();
  symbol* path = gensym("a::b::c");
  // An iteration is 100,000 lookups, so a reading of 1 ms means 10 ns for each.
  // BM_ThreeNameLookups uses the same count.
  for (auto _ : state)
    for (int i = 0; i < 100000; ++i) benchmark::DoNotOptimize(jpatcher_resolvebox(w.top, path, nullptr));
  // Checked once outside the timing: a fast answer that is not the box "c" must not count as a
  // result.
  if (jpatcher_resolvebox(w.top, path, nullptr) != w.leaf) state.SkipWithError("wrong box");
  object_free(w.top);
}
BENCHMARK(BM_ResolveThreeLevelPath)->Unit(benchmark::kMillisecond);

void BM_ThreeNameLookups(benchmark::State& state) {
  ScriptbenchPath w = scriptbench_path();
  symbol *a = gensym("a"), *b = gensym("b"), *c = gensym("c");
  for (auto _ : state)
    for (int i = 0; i < 100000; ++i) {
      // The casts hold because scriptbench_path makes "a" and "b" of the subpatcher class; "c" is
      // a plain box and is not cast.
      auto* x = reinterpret_cast<t_scriptbench_sub*>(jpatcher_getnamedbox(w.top, a));
      auto* y = reinterpret_cast<t_scriptbench_sub*>(jpatcher_getnamedbox(x->sub, b));
      benchmark::DoNotOptimize(jpatcher_getnamedbox(y->sub, c));
    }
  object_free(w.top);
}
BENCHMARK(BM_ThreeNameLookups)->Unit(benchmark::kMillisecond);

// Lays out rows of 100 boxes, 50 apart across and 30 apart down. Each box is 40 by 20, so
// neighbours do not overlap.
t_jpatcher* scriptbench_grid(long n) {
  scriptbench_init();
  t_jpatcher* p = scriptbench_newpatcher();
  for (long i = 0; i < n; ++i) scriptbench_add(p, "scriptbenchbox", i % 100 * 50.0, i / 100 * 30.0, nullptr);
  return p;
}

void BM_HitTest(benchmark::State& state) {
  t_jpatcher* p = scriptbench_grid(state.range(0));
  object* view = reinterpret_cast<object*>(p);  // any object stands for the view
  long result = 0, part = 0;
  t_jbox* hit = nullptr;
  for (auto _ : state) {
    // The point (2510, 460) lies inside column 50 of row 15, box number 1550, which covers 2500 to
    // 2540 by 450 to 470.
    jpatcher_hittest(p, view, 2510, 15 * 30 + 10, &result, &hit, &part);
    benchmark::DoNotOptimize(hit);
  }
  object_free(p);
}
BENCHMARK(BM_HitTest)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMicrosecond);

void BM_NearestRectangleLoop(benchmark::State& state) {
  t_jpatcher* p = scriptbench_grid(state.range(0));
  const double x = 2510, y = 15 * 30 + 10;
  for (auto _ : state) {
    t_jbox* best = nullptr;
    double bestd = 1e300;
    for (llelem* e = p->p_boxes->head; e; e = e->next) {
      auto* b = static_cast<t_jbox*>(e->thing);
      const t_rect& r = b->b_patching_rect;
      // The distance along an axis is 0 between the two edges, so a point inside a box gets d = 0.
      // Squared distances are enough for comparing and spare a square root.
      double dx = x < r.x ? r.x - x : (x > r.x + r.width ? x - r.x - r.width : 0);
      double dy = y < r.y ? r.y - y : (y > r.y + r.height ? y - r.y - r.height : 0);
      double d = dx * dx + dy * dy;
      // With <= the later box in the list wins a tie. There is no early exit at distance 0, so the
      // loop visits all the boxes.
      if (d <= bestd) {
        bestd = d;
        best = b;
      }
    }
    benchmark::DoNotOptimize(best);
  }
  object_free(p);
}
BENCHMARK(BM_NearestRectangleLoop)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMicrosecond);

// N boxes spread over 100 subpatchers.
t_jpatcher* scriptbench_tree(long n) {
  scriptbench_init();
  t_jpatcher* top = scriptbench_newpatcher();
  for (int s = 0; s < 100; ++s) {
    auto* sub = reinterpret_cast<t_scriptbench_sub*>(scriptbench_add(top, "scriptbenchsub", s, 0, nullptr));
    // Integer division: n = 10,000 puts 100 boxes in each subpatcher, and the tree then holds
    // 10,100 boxes counting the holders.
    for (long i = 0; i < n / 100; ++i) scriptbench_add(sub->sub, "scriptbenchbox", i, s, nullptr);
  }
  return top;
}

void BM_Find(benchmark::State& state) {
  t_jpatcher* top = scriptbench_tree(state.range(0));
  for (auto _ : state) {
    // The counts and pointers start afresh in each iteration, since the arrays handed back are
    // freed at the end of it. That freeing is part of the time measured.
    long nb = 0, np = 0;
    atom *b = nullptr, *pp = nullptr;
    jpatcher_find(top, "BenchBox", JPATCHER_FIND_CLASS, &nb, &b, &np, &pp);
    if (b) sysmem_freeptr(b);
    if (pp) sysmem_freeptr(pp);
  }
  object_free(top);
}
BENCHMARK(BM_Find)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMicrosecond);

void BM_LowerAndStrstrLoop(benchmark::State& state) {
  t_jpatcher* top = scriptbench_tree(state.range(0));
  // The tree is flattened before the timing starts, holders included, so the loop pays for the
  // text work and not for walking the subpatchers.
  std::vector<t_jbox*> boxes;
  for (llelem* e = top->p_boxes->head; e; e = e->next) {
    auto* s = static_cast<t_scriptbench_sub*>(e->thing);
    boxes.push_back(&s->b);
    for (llelem* f = s->sub->p_boxes->head; f; f = f->next) boxes.push_back(static_cast<t_jbox*>(f->thing));
  }
  for (auto _ : state) {
    long hits = 0;
    for (t_jbox* b : boxes) {
      char low[256];
      const char* name = object_classname(jbox_getobject(b))->name;
      size_t i = 0;
      // The cast to unsigned char matters because tolower is undefined for negative values other
      // than EOF. Names longer than 255 characters are cut to leave room for the final zero.
      for (; name[i] && i < sizeof low - 1; ++i) low[i] = char(std::tolower(static_cast<unsigned char>(name[i])));
      low[i] = 0;
      // "scriptbenchbox" contains the text and "scriptbenchsub" does not, so the hits are the n
      // inner boxes without the 100 holders.
      if (std::strstr(low, "benchbox")) ++hits;
    }
    benchmark::DoNotOptimize(hits);
  }
  object_free(top);
}
BENCHMARK(BM_LowerAndStrstrLoop)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMicrosecond);

}  // namespace
