// Recording a drag: 100 rounds of rectangle changes of n boxes in one transaction, coalesced to
// one do and one undo step per box, against making and dropping the same steps unrecorded (the
// cost of the messages alone); and rewriting the edit log of 1,000 unsaved commands against the
// JSON writer alone on the same dictionary.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/undo.h"
#include "patcher/undolog.h"

namespace {

// Sets two undo operations each beside a part of its own cost. Both drag benchmarks build the same
// steps in the same order with rect_step; one hands them to a command, the other frees them at
// once. Both log benchmarks start from a manager filled by unsaved_manager, whose commands hold
// one undo and one do step each.
std::vector<symbol*> box_ids(long n) {
  std::vector<symbol*> ids;
  for (long i = 0; i < n; ++i) ids.push_back(gensym(("obj-" + std::to_string(i + 1)).c_str()));
  return ids;
}

t_invocation* rect_step(symbol* id, long round) {
  atom av[5];
  atom_setsym(av, id);
  atom_setfloat(av + 1, double(round));
  atom_setfloat(av + 2, double(round));
  atom_setfloat(av + 3, 50);
  atom_setfloat(av + 4, 20);
  return invocation_new(nullptr, gensym("setattr"), 5, av);
}

// Compares pointers, which is enough because gensym gives one symbol per name. It must agree with
// box_key: steps of the same box have equal keys.
long same_box(t_invocation* a, t_invocation* b) {
  return atom_getsym(a->argv) == atom_getsym(b->argv);
}
symbol* box_key(t_invocation* inv) { return atom_getsym(inv->argv); }

void BM_DragRecorded(benchmark::State& state) {
  undomanager_initclass();
  const std::vector<symbol*> ids = box_ids(state.range(0));
  for (auto _ : state) {
    t_undoable_command* cmd = undoable_command_new("drag");
    for (long round = 0; round < 100; ++round)
      for (symbol* id : ids) {
        // The command takes the steps over, so they are not freed here. Each round undoes to the
        // value the previous round set: round 5 has undo 5 and do 6, and the whole drag runs from
        // 0 to 100.
        undoable_command_add_undo_invocation(cmd, rect_step(id, round), &same_box, &box_key);
        undoable_command_add_do_invocation(cmd, rect_step(id, round + 1), &same_box, &box_key);
      }
    object_free(cmd);
  }
}
// Doubling the boxes doubles the steps, from 200,000 to 400,000 per iteration, so time that grows
// much faster than that points to a search over the recorded steps.
BENCHMARK(BM_DragRecorded)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_DragUnrecorded(benchmark::State& state) {
  undomanager_initclass();
  const std::vector<symbol*> ids = box_ids(state.range(0));
  for (auto _ : state)
    for (long round = 0; round < 100; ++round)
      for (symbol* id : ids) {
        object_free(rect_step(id, round));
        object_free(rect_step(id, round + 1));
      }
}
BENCHMARK(BM_DragUnrecorded)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

t_undomanager* unsaved_manager(long commands) {
  t_undomanager* mgr = undomanager_new(nullptr);
  const std::vector<symbol*> ids = box_ids(commands);
  for (long i = 0; i < commands; ++i) {
    t_undoable_command* cmd = undoable_command_new("move");
    undoable_command_add_undo_invocation(cmd, rect_step(ids[size_t(i)], 0), nullptr, nullptr);
    undoable_command_add_do_invocation(cmd, rect_step(ids[size_t(i)], 1), nullptr, nullptr);
    undomanager_pushundoablecommand(mgr, cmd);
  }
  return mgr;
}

void BM_LogRewrite(benchmark::State& state) {
  t_undolog log{};
  t_undomanager* mgr = unsaved_manager(1000);
  mgr->log = &log;
  const UndoLogServices previous = g_undolog_services;
  g_undolog_services.folder = [] {
    int16_t id = 0;
    char name[512] = "";
    path_frompathname("/tmp", &id, name);
    return id;
  };
  for (auto _ : state) undomanager_doupdatelogfile(mgr);
  // Runs while the /tmp folder service is still in place; the saved services come back only
  // afterwards.
  undolog_delete(&log, false);
  g_undolog_services = previous;
  object_free(mgr);
}
BENCHMARK(BM_LogRewrite)->Unit(benchmark::kMillisecond);

void BM_LogJsonWriterAlone(benchmark::State& state) {
  t_undomanager* mgr = unsaved_manager(1000);
  dictionary* d = dictionary_new();
  // Done once before the loop, so building the dictionary is not timed, only writing it.
  undomanager_appendtodictionary(mgr, d, false);
  for (auto _ : state) {
    jsonwriter* w = jsonwriter_new();
    jsonwriter_writedictionary(w, d);
    object_free(w);
  }
  object_free(d);
  object_free(mgr);
}
BENCHMARK(BM_LogJsonWriterAlone)->Unit(benchmark::kMillisecond);

}  // namespace
