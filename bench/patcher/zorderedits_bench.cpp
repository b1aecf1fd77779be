// Undoing a bring-to-front of a tenth of the boxes (spread over the whole patcher) through the
// editing controller, in patchers of 10,000 and 20,000 boxes joined by as many cords: the undo
// restores the old order through "setzorder" passes of "orderbefore". The redo between two undos
// is not timed.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/jsontext.h"
#include "benchbox.h"
#include "benchdoc.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "patcher/boxedits.h"
#include "patcher/patcherops.h"
#include "patcher/undocontroller.h"
#include "patcher/undolog.h"
#include "bench/support/smoke.h"

namespace {

void BM_UndoBringToFront(benchmark::State& state) {
  zub::bench::register_benchbox("zbox", 0);
  jpatchercontroller_install();
  // No crash-recovery files from a benchmark.
  g_undolog_services.crashrecovery_never = [] { return true; };
  const long n = state.range(0);
  const zub::bench::DocumentShape shape{"zbox", nullptr, 50, 60, false, false};
  dictionary* d = zub::bench::parse_json_text(zub::bench::generate_document(n, shape));
  atom a;
  atom_setobj(&a, d);
  auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
  object_free(d);
  auto* ctl = reinterpret_cast<t_jpatchercontroller*>(p->p_controller);
  std::vector<atom> chosen;
  long i = 0;
  for (object* o = jpatcher_get_firstobject(p); o; o = jbox_get_nextobject(reinterpret_cast<t_jbox*>(o)), ++i)
    if (i % 10 == 0) {
      atom b;
      atom_setobj(&b, o);
      chosen.push_back(b);
    }
  jpatchercontroller_modifyzorder_imp(ctl, gensym("bfront"), gensym("bringtofront"), nullptr,
                                      long(chosen.size()), chosen.data());
  for (auto _ : state) {
    jpatchercontroller_undo(ctl);
    state.PauseTiming();
    jpatchercontroller_redo(ctl);
    state.ResumeTiming();
  }
  state.counters["boxes moved"] = double(chosen.size());
  object_free(p);
}
// The untimed redo costs more than the undo: a fixed count keeps the run short. Ten undos of a
// fraction of a millisecond were mostly noise on a shared machine; a hundred still run in about
// a second.
BENCHMARK(BM_UndoBringToFront)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Iterations(zub::bench::iterations(100))->Unit(benchmark::kMillisecond);

}  // namespace
