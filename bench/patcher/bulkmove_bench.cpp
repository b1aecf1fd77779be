// 100 bulk moves of 1,000 boxes (an interactive drag of a selection), in patchers of 10,000
// and 20,000 boxes joined in a ring of cords: each move brackets the 1,000 position changes
// with the bulk update, so that the cords of the moved boxes are refreshed once, at its finish.
// The moved boxes are spread over the whole patcher.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/jsontext.h"
#include "benchbox.h"
#include "benchdoc.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/patchernotify.h"
#include "patcher/patcherops.h"
#include "bench/support/smoke.h"

namespace {

std::string ring(long n) {
  const zub::bench::DocumentShape shape{"movebox", nullptr, 50, 60, false, false};
  return zub::bench::generate_document(n, shape);
}

void BM_BulkMoves(benchmark::State& state) {
  zub::bench::register_benchbox("movebox", 0);
  const long n = state.range(0);
  dictionary* d = zub::bench::parse_json_text(ring(n));
  atom a;
  atom_setobj(&a, d);
  auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
  object_free(d);
  std::vector<t_jbox*> moved;
  const long step = n / 1000;
  long i = 0;
  for (object* o = jpatcher_get_firstobject(p); o && moved.size() < 1000;
       o = jbox_get_nextobject(reinterpret_cast<t_jbox*>(o)), ++i)
    if (i % step == 0) moved.push_back(reinterpret_cast<t_jbox*>(o));
  for (auto _ : state) {
    for (int m = 0; m < 100; ++m) {
      jpatcher_beginbulkupdate(p);
      for (t_jbox* b : moved) {
        t_rect r = b->b_patching_rect;
        r.x += (m & 1) ? -1 : 1;
        jbox_set_patching_rect(b, &r);
      }
      jpatcher_finishbulkupdate(p);
    }
  }
  object_free(p);
}
BENCHMARK(BM_BulkMoves)->Arg(zub::bench::size(10000, 1000))->Arg(zub::bench::size(20000, 2000))->Unit(benchmark::kMillisecond);

}  // namespace
