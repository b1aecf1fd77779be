// The dependency graph: edges and their limits, roots and leaves, cycles, the dependency order,
// the walk's flags, notifications, payload ownership, and the scheduler on one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/multigraph.h"
#include "kernel/system/sysmem.h"
#include "tests/support/notify_client.h"
#include "tests/support/probe.h"

namespace {

using zub::test::g_probes;

// The tests build small graphs, connect, cut, walk or schedule them, and compare what comes back
// with written-out lists. Graph owns the multigraph and makes nodes and edges that leave their
// payloads alone by default, so a test frees only what it takes out of the graph or was handed.
// Runtime lists are copied into vectors, which makes the comparisons check order as well as
// membership. Two globals collect side effects, the freed probes and the messages heard, and each
// has to be cleared before the actions a test measures.
std::vector<void*> multigraph_items(linklist* l) {
  std::vector<void*> out;
  for (int32_t i = 0; i < linklist_getsize(l); ++i) out.push_back(linklist_getindex(l, i));
  return out;
}

// An absent x gives v.size(), which compares as later than any present item, so check the size of
// the list before relying on pos.
size_t pos(const std::vector<void*>& v, void* x) {
  return size_t(std::find(v.begin(), v.end(), x) - v.begin());
}

// A graph of nodes with two inputs and two outputs, freed with its nodes and edges.
struct Graph {
  multigraph* g = multigraph_new(nullptr, 0);
  ~Graph() { multigraph_free(g); }
  // Positions 0 and 1 are valid on both sides. The graph frees the node, so the returned pointer
  // is borrowed. KEEP as the default lets a test pass the address of a local or member variable as
  // payload.
  multinode* node(void* payload = nullptr, long flags = MULTIGRAPH_FLAG_KEEP) {
    multinode* n = multinode_new(2, 2, payload, flags);
    multigraph_add(g, n);
    return n;
  }
  // The argument order differs from multigraph_connect: nodes first, then positions. connect(d, c,
  // 0, 1) joins output 0 of d to input 1 of c.
  long connect(multinode* a, multinode* b, long out = 0, long in = 0) {
    return multigraph_connect(g, a, out, b, in, nullptr, MULTIGRAPH_FLAG_KEEP);
  }
};

TEST(MultigraphTest, OrderRootsAndLeavesOfASmallGraph) {
  Graph t;
  multinode *a = t.node(), *b = t.node(), *c = t.node(), *d = t.node();
  ASSERT_EQ(t.connect(a, b), 0);
  ASSERT_EQ(t.connect(b, c), 0);
  ASSERT_EQ(t.connect(d, c, 0, 1), 0);
  EXPECT_EQ(multigraph_items(t.g->roots), (std::vector<void*>{a, d}));
  EXPECT_EQ(multigraph_items(t.g->leaves), (std::vector<void*>{c}));
  EXPECT_EQ(c->incoming, 2);
  EXPECT_EQ(a->outgoing, 1);

  // A non-null marker that is never dereferenced: the check for null below then proves that a
  // successful call writes the pointer, not just that it left it alone.
  multinode* cycle = reinterpret_cast<multinode*>(1);
  linklist* chain = multigraph_dependency_chain(t.g, &cycle);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(cycle, nullptr);
  std::vector<void*> order = multigraph_items(chain);
  ASSERT_EQ(order.size(), 4u);
  // Only connected pairs are compared, because d may stand anywhere before c and more than one
  // order is valid.
  EXPECT_LT(pos(order, a), pos(order, b));
  EXPECT_LT(pos(order, b), pos(order, c));
  EXPECT_LT(pos(order, d), pos(order, c));
  // The caller frees the chain. This leaves its nodes alone, and they are used again below.
  object_free(chain);

  // The chain of one node: it and what feeds it.
  chain = multinode_dependency_chain(b, &cycle);
  EXPECT_EQ(multigraph_items(chain), (std::vector<void*>{a, b}));
  object_free(chain);

  // Descent follows the direction of the edges. d and b both feed c, yet neither reaches the
  // other, and a null node has no descendants.
  EXPECT_EQ(multinode_hasdescendant(a, c), 1);
  EXPECT_EQ(multinode_hasdescendant(c, a), 0);
  EXPECT_EQ(multinode_hasdescendant(d, b), 0);
  EXPECT_EQ(multinode_hasdescendant(nullptr, a), 0);
}

TEST(MultigraphTest, CyclesAreRefusedOrReported) {
  Graph t;
  multinode *a = t.node(), *b = t.node(), *c = t.node(), *d = t.node();
  t.connect(a, b);
  t.connect(b, c);
  t.connect(d, c, 0, 1);
  EXPECT_EQ(t.connect(c, a), -1);
  EXPECT_EQ(t.connect(a, a), -1);  // a node feeding itself closes a cycle too
  // The two refused edges leave no trace: the count stays at the three made above and c still has
  // no output in use.
  EXPECT_EQ(linklist_getsize(t.g->edges), 3);
  EXPECT_EQ(c->outgoing, 0);

  // The relaxed call accepts an edge that closes a cycle. Now a has an input and c an output, so d
  // is the only root and no leaf is left.
  ASSERT_EQ(multigraph_connect_relaxed(t.g, c, 0, a, 0, nullptr, 1), 0);
  EXPECT_EQ(multigraph_items(t.g->roots), (std::vector<void*>{d}));
  EXPECT_TRUE(multigraph_items(t.g->leaves).empty());
  multinode* cycle = nullptr;
  EXPECT_EQ(multigraph_dependency_chain(t.g, &cycle), nullptr);
  // Any node on the cycle may be reported, but not d, which only feeds into it.
  EXPECT_TRUE(cycle == a || cycle == b || cycle == c);
  cycle = nullptr;
  EXPECT_EQ(multinode_dependency_chain(c, &cycle), nullptr);
  EXPECT_NE(cycle, nullptr);

  // A scheduler over a graph with a cycle has nothing to run and ends at once.
  multigraph_scheduler* s = multigraph_scheduler_new(t.g);
  EXPECT_EQ(multigraph_scheduler_acquire(s), nullptr);
  // -1 means the run is over, the same answer a scheduler gives after its last node has finished.
  EXPECT_EQ(zub::multigraph_scheduler_readycount(s), -1);
  multigraph_scheduler_free(s);
}

// Unlike the cycle in the test above, this one leaves the graph a leaf, so an empty leaves list is
// not enough to recognise a cycle.
TEST(MultigraphTest, CycleBehindALeafIsFoundToo) {
  // e -> f -> e with f also feeding the leaf g: walking from g meets the cycle.
  Graph t;
  multinode *e = t.node(), *f = t.node(), *g = t.node();
  t.connect(e, f);
  t.connect(f, g);
  multigraph_connect_relaxed(t.g, f, 1, e, 1, nullptr, 1);
  multinode* cycle = nullptr;
  EXPECT_EQ(multigraph_dependency_chain(t.g, &cycle), nullptr);
  EXPECT_TRUE(cycle == e || cycle == f);
}

TEST(MultigraphTest, EdgesStayInsideTheNodesInputsAndOutputs) {
  Graph t;
  multinode *a = t.node(), *b = t.node();
  // With two positions a side, 2 is the first one out of range.
  EXPECT_EQ(multiedge_new(a, 2, b, 0, nullptr, 1), nullptr);
  EXPECT_EQ(multiedge_new(a, 0, b, 2, nullptr, 1), nullptr);
  EXPECT_EQ(multiedge_new(a, -1, b, 0, nullptr, 1), nullptr);
  EXPECT_EQ(multiedge_new(nullptr, 0, b, 0, nullptr, 1), nullptr);
  EXPECT_EQ(multigraph_connect_relaxed(t.g, a, 5, b, 0, nullptr, 1), -1);
  // Without a graph the call answers 0 and makes no edge, as the counts below confirm.
  EXPECT_EQ(multigraph_connect_relaxed(nullptr, a, 0, b, 0, nullptr, 1), 0);
  EXPECT_EQ(multigraph_disconnect(t.g, a, 0, b, 0), -1);
  EXPECT_EQ(a->outgoing, 0);
  EXPECT_EQ(linklist_getsize(t.g->edges), 0);

  // Negative counts count as 0; resizing keeps the kept positions' edges.
  multinode* z = multinode_new(-3, -1, nullptr, 1);
  EXPECT_EQ(z->inputcount, 0);
  EXPECT_EQ(z->inputs, nullptr);
  // z was never added to a graph, so the test has to free it.
  multinode_free(z);
  t.connect(a, b, 1, 1);
  linklist* kept = b->inputs[1];
  // The answer is -1, yet both sizes are applied: 4 inputs, and -2 outputs taken as 0. Input 1
  // keeps the very same list object, and the new input 3 gets an empty list, not null.
  EXPECT_EQ(multinode_resizeio(b, 4, -2), -1);
  EXPECT_EQ(b->inputcount, 4);
  EXPECT_EQ(b->outputcount, 0);
  EXPECT_EQ(b->inputs[1], kept);
  EXPECT_EQ(linklist_getsize(b->inputs[3]), 0);
}

TEST(MultigraphTest, DisconnectingTheOnlyEdgeMakesARootAgain) {
  Graph t;
  multinode *a = t.node(), *b = t.node();
  t.connect(a, b);
  EXPECT_EQ(multigraph_items(t.g->roots), (std::vector<void*>{a}));
  ASSERT_EQ(multigraph_disconnect(t.g, a, 0, b, 0), 0);
  EXPECT_EQ(multigraph_items(t.g->roots), (std::vector<void*>{a, b}));
  // The lists keep the order of joining. Connecting took a out of the leaves and left b;
  // disconnecting puts a back at the end, hence b before a.
  EXPECT_EQ(multigraph_items(t.g->leaves), (std::vector<void*>{b, a}));
  EXPECT_EQ(linklist_getsize(a->outputs[0]), 0);
  EXPECT_EQ(linklist_getsize(b->inputs[0]), 0);
}

// A client attached to the graph, recording what it is told.
std::vector<std::string> g_multigraph_heard;
void* multigraph_recorder_notify(object*, symbol*, symbol* msg, void*, void*) {
  g_multigraph_heard.push_back(msg->name);
  return nullptr;
}

TEST(MultigraphTest, NotificationsAndRemovalOrder) {
  zubclass* c = zub::test::notify_client_class<&multigraph_recorder_notify>("mg_recorder");
  Graph t;
  void* client = object_alloc(c);
  ASSERT_EQ(object_attach_byptr_register(client, t.g, gensym("nobox")), ERR_NONE);
  // Cleared after attaching and before the first node, so the list holds just what the steps below
  // cause.
  g_multigraph_heard.clear();
  multinode *a = t.node(), *b = t.node(), *x = t.node();
  t.connect(a, x);
  t.connect(x, b);
  // The answer is the number of edges cut, here a to x and x to b. A client hears of both cuts
  // before it hears that the node is gone.
  EXPECT_EQ(multigraph_remove(t.g, x), 2);
  EXPECT_EQ(g_multigraph_heard, (std::vector<std::string>{"add", "add", "add", "connect", "connect",
                                               "disconnect", "disconnect", "remove"}));
  EXPECT_EQ(a->outgoing, 0);
  EXPECT_EQ(multigraph_items(t.g->leaves), (std::vector<void*>{b, a}));
  // Removal hands the node back to the caller; the graph no longer frees it.
  multinode_free(x);
  // The graph outlives the client, so the attachment has to end before the client is freed.
  object_detach_byptr(client, t.g);
  object_free(client);
}

TEST(MultigraphTest, PayloadsAreFreedAsTheirFlagsSay) {
  g_probes.clear();
  {
    // The inner block ends the graph's life before the last check, which can then see what its
    // destructor freed.
    Graph t;
    multinode* a = t.node(zub::test::probe(1), 0);  // freed as an object
    multinode* b = t.node(zub::test::probe(2), MULTIGRAPH_FLAG_NOFREE);
    t.node(sysmem_newptr(16), MULTIGRAPH_FLAG_FREEPTR);  // released; the sanitizer checks it
    multigraph_connect(t.g, a, 0, b, 0, zub::test::probe(3), 0);
    EXPECT_TRUE(g_probes.freed.empty());
    multigraph_disconnect(t.g, a, 0, b, 0);
    EXPECT_EQ(g_probes.freed, std::vector<int>{3});
    multigraph_connect(t.g, a, 0, b, 0, zub::test::probe(4), 0);
    // NOFREE leaves this payload to the test, which frees it while the graph still exists.
    object_free(b->obj);
  }
  // In order: 3 with its edge at the disconnect, 2 by hand, then 4 and 1 with the graph, the
  // edge's payload before the node's.
  EXPECT_EQ(g_probes.freed, (std::vector<int>{3, 2, 4, 1}));
}

// The walk: a -> b -> d, a -> c -> d, each node carrying itself as payload's stand-in.
struct WalkGraph {
  Graph t;
  int pa = 0, pb = 1, pc = 2, pd = 3;
  // Members are initialised in declaration order, so t and the ints must stay above the nodes
  // built from them. The payloads are told apart by address, not by value.
  multinode *a = t.node(&pa), *b = t.node(&pb), *c = t.node(&pc), *d = t.node(&pd);
  WalkGraph() {
    t.connect(a, b);
    // b hangs on output 0 of a and c on output 1, and they feed inputs 0 and 1 of d. Walks in
    // either direction therefore meet b's branch first.
    t.connect(a, c, 1, 0);
    t.connect(b, d);
    t.connect(c, d, 0, 1);
  }
  // A node gives "a", its payload "pa", and the edge from a to b "eab". An unknown item gives "?",
  // which shows up as a mismatch.
  std::string name(void* item) const {
    for (auto [n, s] : {std::pair{a, "a"}, {b, "b"}, {c, "c"}, {d, "d"}}) {
      if (item == n) return s;
      if (item == n->obj) return std::string("p") + s;
    }
    // a has no inputs, and no input here holds more than one edge, so looking at the first is
    // enough.
    for (auto* e : {b, c, d})
      for (int32_t i = 0; i < e->inputcount; ++i)
        if (linklist_getsize(e->inputs[i]) && item == linklist_getindex(e->inputs[i], 0))
          return std::string("e") + name(static_cast<multiedge*>(item)->source) + name(e);
    return "?";
  }
};

struct Visit {
  const WalkGraph* w;
  std::vector<std::string> seen;
  std::string stop_at;
};
long visit(void* item, void* arg) {
  auto* v = static_cast<Visit*>(arg);
  // Recorded before the decision, so the item that stops the walk is in the list too.
  v->seen.push_back(v->w->name(item));
  return v->seen.back() == v->stop_at ? 1 : 0;
}

TEST(MultigraphTest, WalkFlags) {
  WalkGraph w;
  struct Case {
    multinode* from;
    long flags;
    const char* stop;
    std::vector<std::string> expect;
  };
  // Two ways lead to d, so a plain walk from a goes depth first through b, d, c, d, and ONCE drops
  // the second d. Stopping at d ends only the lists of b, after which a's next branch, c, is still
  // walked.
  const std::vector<Case> cases = {
      {w.a, 0, "", {"b", "d", "c", "d"}},
      {w.a, MULTINODE_ITER_ONCE, "", {"b", "d", "c"}},
      {w.a, MULTINODE_ITER_SELF | MULTINODE_ITER_ONCE, "", {"a", "b", "d", "c"}},
      {w.a, MULTINODE_ITER_SHALLOW, "", {"b", "c"}},
      {w.a, MULTINODE_ITER_PAYLOAD | MULTINODE_ITER_SELF, "", {"pa", "pb", "pd", "pc", "pd"}},
      {w.a, MULTINODE_ITER_EDGES | MULTINODE_ITER_SELF, "", {"eab", "ebd", "eac", "ecd"}},
      {w.d, MULTINODE_ITER_INCOMING, "", {"b", "a", "c", "a"}},
      {w.d, MULTINODE_ITER_INCOMING | MULTINODE_ITER_ONCE, "", {"b", "a", "c"}},
      // A non-zero answer stops the walk of the current node's lists; the walk above goes on.
      {w.a, MULTINODE_ITER_BREAK, "b", {"b"}},
      {w.a, MULTINODE_ITER_BREAK, "d", {"b", "d", "c", "d"}},
      {w.a, MULTINODE_ITER_BREAK | MULTINODE_ITER_SELF, "a", {"a"}},
      {w.d, 0, "", {}},
  };
  for (const Case& c : cases) {
    Visit v{&w, {}, c.stop};
    multinode_iterfun(c.from, c.flags, zub::to_method(&visit), &v);
    EXPECT_EQ(v.seen, c.expect) << "flags " << c.flags;
  }
}

// The vector is not locked, so this callback suits a run with one worker only.
void record_node(sysparallel_worker*, multinode* n, void* data) {
  static_cast<std::vector<multinode*>*>(data)->push_back(n);
}

TEST(MultigraphTest, OneRootRunsOnceAndASecondExecuteRunsNothing) {
  Graph t;
  multinode* a = t.node();
  multigraph_scheduler* s = multigraph_scheduler_new(t.g);
  std::vector<multinode*> ran;
  multigraph_parallel_iterator* it =
      multigraph_parallel_iterator_new(s, &ran, zub::to_method(&record_node), 1, 0);
  EXPECT_EQ(zub::multigraph_scheduler_readycount(s), 1);
  EXPECT_EQ(multigraph_parallel_iterator_execute(it), 0);
  EXPECT_EQ(ran, std::vector<multinode*>{a});
  EXPECT_EQ(zub::multigraph_scheduler_readycount(s), -1);
  // The second execute succeeds but finds the scheduler used up. Only
  // multigraph_scheduler_complete makes it ready for another run, which brings the count to 2.
  EXPECT_EQ(multigraph_parallel_iterator_execute(it), 0);
  EXPECT_EQ(ran.size(), 1u);
  multigraph_scheduler_complete(s);
  EXPECT_EQ(multigraph_parallel_iterator_execute(it), 0);
  EXPECT_EQ(ran.size(), 2u);
  multigraph_parallel_iterator_free(it);
  multigraph_scheduler_free(s);
}

TEST(MultigraphTest, AcquireHandsOutTheFirstReadyNodeInDependencyOrder) {
  Graph t;
  multinode *a = t.node(), *b = t.node(), *c = t.node(), *d = t.node();
  t.connect(a, b);
  t.connect(b, c);
  t.connect(d, c, 0, 1);
  linklist* chain = multigraph_dependency_chain(t.g, nullptr);
  std::vector<void*> order = multigraph_items(chain);
  object_free(chain);
  multigraph_scheduler* s = multigraph_scheduler_new(t.g);
  std::vector<void*> handed;
  // Each node is released before the next is acquired, since b becomes ready only once a is
  // released. d is ready from the start, yet it has to come out exactly where the chain places it.
  for (int i = 0; i < 4; ++i) {
    multinode* n = multigraph_scheduler_acquire(s);
    ASSERT_NE(n, nullptr);
    handed.push_back(n);
    multigraph_scheduler_release(s, n);
  }
  EXPECT_EQ(handed, order);
  EXPECT_EQ(multigraph_scheduler_acquire(s), nullptr);
  multigraph_scheduler_free(s);
}

}  // namespace
