// The worker pool and the graph runner: an 8-worker task of empty workers against spawning and
// joining 7 threads, and a 1,000-node graph (16 nodes wide, 20 us of work per node) on 8 workers
// against one thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "kernel/runtime/callunit.h"
#include "kernel/sched/multigraph.h"
#include "kernel/sched/sysparallel.h"

namespace {

void empty_worker(sysparallel_worker*) {}

void BM_PoolExecuteEightEmptyWorkers(benchmark::State& state) {
  sysparallel_task* t = sysparallel_task_new(nullptr, zub::to_method(&empty_worker), 8);
  for (auto _ : state) sysparallel_task_execute(t);
  sysparallel_task_free(t);
}
BENCHMARK(BM_PoolExecuteEightEmptyWorkers)->UseRealTime();

void BM_SpawnAndJoinSevenThreads(benchmark::State& state) {
  for (auto _ : state) {
    std::thread threads[7];
    for (auto& t : threads) t = std::thread([] {});
    for (auto& t : threads) t.join();
  }
}
BENCHMARK(BM_SpawnAndJoinSevenThreads)->UseRealTime();

// Busy work of about `us` microseconds.
void work(double us) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double, std::micro>(us);
  while (std::chrono::steady_clock::now() < end) {
  }
}

void node_work(sysparallel_worker*, multinode*, void* us) { work(*static_cast<double*>(us)); }

// 1,000 nodes in layers of 16; each takes one to three inputs from the layer above.
multigraph* layered_graph() {
  constexpr int kNodes = 1000, kWidth = 16;
  multigraph* g = multigraph_new(nullptr, 0);
  std::vector<multinode*> nodes;
  std::mt19937 rng(16);
  for (int i = 0; i < kNodes; ++i) {
    multinode* n = multinode_new(3, 1, nullptr, MULTIGRAPH_FLAG_KEEP);
    multigraph_add(g, n);
    if (int layer = i / kWidth; layer > 0) {
      int inputs = 1 + int(rng() % 3);
      for (int k = 0; k < inputs; ++k)
        multigraph_connect(g, nodes[size_t((layer - 1) * kWidth + int(rng() % kWidth))], 0, n, k,
                           nullptr, 1);
    }
    nodes.push_back(n);
  }
  return g;
}

void BM_GraphRun(benchmark::State& state) {
  multigraph* g = layered_graph();
  multigraph_scheduler* s = multigraph_scheduler_new(g);
  double us = double(state.range(1));
  multigraph_parallel_iterator* it =
      multigraph_parallel_iterator_new(s, &us, zub::to_method(&node_work), state.range(0), 0);
  for (auto _ : state) {
    multigraph_parallel_iterator_execute(it);
    multigraph_scheduler_complete(s);
  }
  multigraph_parallel_iterator_free(it);
  multigraph_scheduler_free(s);
  multigraph_free(g);
}
// Arguments: workers, microseconds of work per node (0 shows the runner's own cost).
BENCHMARK(BM_GraphRun)
    ->Args({1, 20})
    ->Args({8, 20})
    ->Args({1, 0})
    ->Args({8, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
