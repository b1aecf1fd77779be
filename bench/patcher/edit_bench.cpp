// Editing a generated patcher of N boxes and N cords through its controller: copying all boxes
// and pasting them back (recorded), undoing and redoing that paste, removing all boxes and
// undoing the removal; and a recorded paste of the clipboard dictionary against the patcher's
// plain paste of the same dictionary. Run at N = 10,000 and 20,000 to read how each grows.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/jsontext.h"
#include "benchbox.h"
#include "benchdoc.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxcreate.h"
#include "patcher/clipboard.h"
#include "patcher/patcher.h"
#include "patcher/patcherdoc.h"
#include "patcher/patcherops.h"
#include "patcher/undocontroller.h"
#include "patcher/undolog.h"
#include "bench/support/smoke.h"

namespace {

void edit_init() {
  static bool done = false;
  if (done) return;
  done = true;
  zub::bench::register_benchbox("editbox", JBOX_COLOR);
  jpatchercontroller_install();
  g_undolog_services.crashrecovery_never = [] { return true; };
}

const std::string& edit_doc_text(long n) {
  static std::string texts[2];
  std::string& t = texts[n > 10000 ? 1 : 0];
  if (t.empty())
    t = zub::bench::generate_document(
        n, {.zubclass = "editbox", .text = nullptr, .width = 50, .column_step = 60,
            .outlettypes = true, .random_cords = false});
  return t;
}

t_jpatcher* make(long n) {
  dictionary* d = zub::bench::parse_json_text(edit_doc_text(n));
  atom a;
  atom_setobj(&a, d);
  auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
  object_free(d);
  return p;
}

t_jpatchercontroller* ctl_of(t_jpatcher* p) {
  return reinterpret_cast<t_jpatchercontroller*>(p->p_controller);
}

struct Boxes {
  long n = 0;
  atom* av = nullptr;
  explicit Boxes(t_jpatcher* p) { jpatcher_getboxes(p, &n, &av); }
  ~Boxes() {
    if (av) sysmem_freeptr(av);
  }
};

// Each iteration makes a fresh patcher; `prepare` runs untimed on it and its boxes, `timed` is
// what is measured, and the patcher is freed untimed.
template <typename Prepare, typename Timed>
void on_fresh_patcher(benchmark::State& state, Prepare prepare, Timed timed) {
  edit_init();
  for (auto _ : state) {
    state.PauseTiming();
    t_jpatcher* p = make(state.range(0));
    t_jpatchercontroller* ctl = ctl_of(p);
    {
      Boxes all(p);
      prepare(ctl, all);
      state.ResumeTiming();
      timed(ctl, all);
      state.PauseTiming();
    }
    object_free(p);
    state.ResumeTiming();
  }
}

void BM_CopyPasteAll(benchmark::State& state) {
  on_fresh_patcher(
      state, [](t_jpatchercontroller*, Boxes&) {},
      [](t_jpatchercontroller* ctl, Boxes& all) {
        jpatchercontroller_copyboxes(ctl, all.n, all.av, 0);
        // The paste of the menu: brought to the front and selected.
        jpatchercontroller_paste(ctl);
      });
}
BENCHMARK(BM_CopyPasteAll)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMillisecond)->Iterations(zub::bench::iterations(3));

void BM_UndoRedoPaste(benchmark::State& state) {
  on_fresh_patcher(
      state,
      [](t_jpatchercontroller* ctl, Boxes& all) {
        jpatchercontroller_copyboxes(ctl, all.n, all.av, 0);
        jpatchercontroller_paste(ctl);
      },
      [](t_jpatchercontroller* ctl, Boxes&) {
        jpatchercontroller_undo(ctl);
        jpatchercontroller_redo(ctl);
      });
}
BENCHMARK(BM_UndoRedoPaste)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMillisecond)->Iterations(zub::bench::iterations(3));

void BM_RemoveAllAndUndo(benchmark::State& state) {
  on_fresh_patcher(
      state, [](t_jpatchercontroller*, Boxes&) {},
      [](t_jpatchercontroller* ctl, Boxes& all) {
        jpatchercontroller_removeobjects(ctl, all.n, all.av);
        jpatchercontroller_undo(ctl);
      });
}
BENCHMARK(BM_RemoveAllAndUndo)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMillisecond)->Iterations(zub::bench::iterations(3));

// The clipboard dictionary of all boxes, pasted recorded through the controller or plainly.
void paste_bench(benchmark::State& state, bool recorded) {
  edit_init();
  for (auto _ : state) {
    state.PauseTiming();
    t_jpatcher* p = make(state.range(0));
    t_jpatchercontroller* ctl = ctl_of(p);
    dictionary* d = nullptr;
    {
      Boxes all(p);
      jpatchercontroller_copytodictionary(ctl, all.n, all.av, &d);
    }
    state.ResumeTiming();
    if (recorded)
      jpatchercontroller_pastefromdictionary(ctl, d, 0);
    else
      jpatcher_pastefromdictionary(p, d);
    state.PauseTiming();
    object_free(d);
    object_free(p);
    state.ResumeTiming();
  }
}
void BM_PasteRecorded(benchmark::State& state) { paste_bench(state, true); }
void BM_PastePlain(benchmark::State& state) { paste_bench(state, false); }
BENCHMARK(BM_PasteRecorded)->Arg(zub::bench::size(10000))->Unit(benchmark::kMillisecond)->Iterations(zub::bench::iterations(3));
BENCHMARK(BM_PastePlain)->Arg(zub::bench::size(10000))->Unit(benchmark::kMillisecond)->Iterations(zub::bench::iterations(3));

}  // namespace
