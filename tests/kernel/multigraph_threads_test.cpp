// The parallel runner on real threads: a random 1,000-node graph on 8 workers runs every node
// once per run and never starts a node before all of its inputs finished.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/callunit.h"
#include "kernel/sched/multigraph.h"

namespace {

struct NodeState {
  std::atomic<int> runs{0};
  std::atomic<int> finished{0};  // the run number in which the node last finished
};

struct RunState {
  std::atomic<int> round{1};
  std::atomic<int> early{0};  // nodes started before an input finished
};

void run_node(sysparallel_worker*, multinode* n, void* data) {
  auto* run = static_cast<RunState*>(data);
  auto* st = static_cast<NodeState*>(n->obj);
  const int round = run->round.load();
  for (int32_t i = 0; i < n->inputcount; ++i)
    for (int32_t k = 0; k < linklist_getsize(n->inputs[i]); ++k) {
      auto* e = static_cast<multiedge*>(linklist_getindex(n->inputs[i], k));
      if (static_cast<NodeState*>(e->source->obj)->finished.load() != round) run->early++;
    }
  st->runs.fetch_add(1);
  st->finished.store(round);
}

TEST(MultigraphThreadsTest, RandomGraphRunsInDependencyOrderOnEightWorkers) {
  constexpr int kNodes = 1000, kWidth = 16;
  std::vector<std::unique_ptr<NodeState>> states;
  multigraph* g = multigraph_new(nullptr, 0);
  std::vector<multinode*> nodes;
  std::mt19937 rng(35);
  for (int i = 0; i < kNodes; ++i) {
    states.push_back(std::make_unique<NodeState>());
    multinode* n = multinode_new(3, 1, states.back().get(), MULTIGRAPH_FLAG_KEEP);
    multigraph_add(g, n);
    // Inputs from nodes of the layers before, most from the one just above.
    const int layer = i / kWidth;
    if (layer > 0) {
      const int inputs = 1 + int(rng() % 3);
      for (int k = 0; k < inputs; ++k) {
        int from_layer = layer - 1 - (rng() % 4 == 0 ? int(rng() % layer) : 0);
        int from = from_layer * kWidth + int(rng() % kWidth);
        ASSERT_EQ(multigraph_connect(g, nodes[size_t(from)], 0, n, k, nullptr, 1), 0);
      }
    }
    nodes.push_back(n);
  }
  multigraph_scheduler* s = multigraph_scheduler_new(g);
  RunState run;
  multigraph_parallel_iterator* it =
      multigraph_parallel_iterator_new(s, &run, zub::to_method(&run_node), 8, 0);
  for (int round = 1; round <= 3; ++round) {
    run.round = round;
    ASSERT_EQ(multigraph_parallel_iterator_execute(it), 0);
    EXPECT_EQ(run.early.load(), 0);
    for (auto& st : states) ASSERT_EQ(st->runs.load(), round);
    multigraph_scheduler_complete(s);
  }
  multigraph_parallel_iterator_free(it);
  multigraph_scheduler_free(s);
  multigraph_free(g);
}

}  // namespace
