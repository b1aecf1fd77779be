/*
 * Keeps directed graphs of nodes joined by edges between numbered outlets and inlets, puts the
 * nodes in dependency order, and hands them to worker threads as their inputs finish. Graph
 * functions change node lists and counts together, so that the roots and leaves stay right as
 * edges come and go. A scheduler copies the order and edge counts when it is made; workers then
 * repeat acquire, work, release until acquire answers null. To run the same scheduler again, call
 * multigraph_scheduler_complete first. Finished inputs are counted with atomics, while the ready
 * heap and the end of the run are guarded by one mutex.
 */
#include "kernel/sched/multigraph.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/sysparallel.h"
#include "kernel/system/sysmem.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

std::atomic<zubclass*> g_multigraph_node_class{nullptr};
std::atomic<zubclass*> g_edge_class{nullptr};
std::atomic<zubclass*> g_graph_class{nullptr};
std::atomic<zubclass*> g_sched_class{nullptr};
// Pairs with multigraph_init, so the classes are made once even when several threads create their
// first node together.
std::once_flag g_multigraph_init_once;

// How long an idle worker looks for a ready node before it sleeps.
constexpr int kSpinPauses = 2048;

struct MultigraphSyms {
  symbol* add = gensym("add");
  symbol* remove = gensym("remove");
  symbol* connect = gensym("connect");
  symbol* disconnect = gensym("disconnect");
};
const MultigraphSyms& multigraph_syms() {
  static const MultigraphSyms s;
  return s;
}

// Decides by flags who gives the payload back. KEEP or NOFREE leaves it alone, even if FREEPTR is
// set too; FREEPTR alone treats it as raw memory; with none of the three it is freed as an object.
void free_payload(void* obj, int32_t flags) {
  if (!obj) return;
  if (flags & (MULTIGRAPH_FLAG_KEEP | MULTIGRAPH_FLAG_NOFREE)) return;
  if (flags & MULTIGRAPH_FLAG_FREEPTR) {
    sysmem_freeptr(obj);
    return;
  }
  object_free(obj);
}

// The elements of a list, for reading while nobody changes the list (the graph is changed by
// one thread at a time, the reading one).
template <class F>
void each(linklist* l, F f) {
  // The next pointer is read after f returns, so f must not unlink or free the element it was
  // given. Callers that change the lists copy the edges into a vector first.
  for (llelem* e = l ? l->head : nullptr; e; e = e->next)
    if (e->thing) f(e->thing);
}

template <class F>
void each_edge(linklist** lists, int32_t count, F f) {
  if (!lists) return;
  for (int32_t i = 0; i < count; ++i) each(lists[i], [&](void* e) { f(static_cast<multiedge*>(e)); });
}

// A new empty edge list that owns nothing.
linklist* edge_list() {
  linklist* l = linklist_new();
  if (l) linklist_flags(l, LINKLIST_NOMESSAGES);
  return l;
}

// Null comes back both for n <= 0 and for a failed allocation, so the caller has to look at the
// count to tell them apart, as multinode_new does.
linklist** new_lists(int32_t n) {
  if (n <= 0) return nullptr;
  auto** a = static_cast<linklist**>(sysmem_newptrclear(sizeof(linklist*) * size_t(n)));
  if (!a) return nullptr;
  for (int32_t i = 0; i < n; ++i) a[i] = edge_list();
  return a;
}

void multigraph_free_lists(linklist** a, int32_t n) {
  if (!a) return;
  for (int32_t i = 0; i < n; ++i)
    if (a[i]) object_free(a[i]);
  sysmem_freeptr(a);
}

// Resizes one side of a node: kept positions move over, new ones get empty lists, removed ones
// are freed (their edges are not).
void resize_side(linklist**& lists, int32_t& count, int32_t n) {
  // The fresh array is complete before the old one is touched: if it cannot be allocated, the side
  // keeps its old lists and count. Growing from 2 to 3 moves two list pointers and makes one new
  // list; shrinking from 3 to 1 moves one and frees two.
  if (n == count) return;
  linklist** fresh = nullptr;
  if (n > 0) {
    fresh = static_cast<linklist**>(sysmem_newptrclear(sizeof(linklist*) * size_t(n)));
    if (!fresh) return;
    for (int32_t i = 0; i < n; ++i) fresh[i] = i < count && lists ? lists[i] : edge_list();
  }
  if (lists) {
    for (int32_t i = n; i < count; ++i)
      if (lists[i]) object_free(lists[i]);
    sysmem_freeptr(lists);
  }
  lists = fresh;
  count = n;
}

void node_free_fn(multinode* x) {
  multigraph_free_lists(x->inputs, x->inputcount);
  multigraph_free_lists(x->outputs, x->outputcount);
  x->inputs = x->outputs = nullptr;
  x->inputcount = x->outputcount = 0;
  free_payload(x->obj, x->flags);
  x->obj = nullptr;
}

// Does not take the edge off the lists of its two nodes. While those nodes are still in use,
// multiedge_disconnect or multinode_disconnect has to come first.
void edge_free_fn(multiedge* x) {
  free_payload(x->obj, x->flags);
  x->obj = nullptr;
}

// The null checks matter because multigraph_new frees a graph through here when only some of its
// four lists could be made.
void graph_free_fn(multigraph* x) {
  if (x->roots) object_free(x->roots);
  if (x->leaves) object_free(x->leaves);
  // The edges first: freeing a node frees its edge lists but never its edges.
  if (x->edges) object_free(x->edges);
  if (x->nodes) object_free(x->nodes);
  x->roots = x->leaves = x->edges = x->nodes = nullptr;
}

// Roots and leaves after an edge was added or removed, from the node's counts before.
void update_ends(multigraph* g, multinode* n, int32_t in_before, int32_t out_before) {
  if (in_before == 0 && n->incoming > 0) linklist_chuckobject(g->roots, n);
  if (in_before > 0 && n->incoming == 0) linklist_append(g->roots, n);
  if (out_before == 0 && n->outgoing > 0) linklist_chuckobject(g->leaves, n);
  if (out_before > 0 && n->outgoing == 0) linklist_append(g->leaves, n);
}

// ---- the dependency order ----

// Depth-first along incoming edges: a node is appended once every node feeding it has been.
// The walk is iterative, so that long chains cannot exhaust the stack. A node met again while it
// is still being walked closes a cycle.
class Chain {
 public:
  // kOpen means the node is on the current walk's stack, kDone that it is already in the order.
  // Marks last across calls to walk, so a later start appends only nodes not yet in the order.
  enum Mark : uint8_t { kNone, kOpen, kDone };

  // Walks from `start`; false (with `cycle` set) when a cycle is met.
  bool walk(multinode* start) {
    if (mark(start) == kDone) return true;
    struct Frame {
      multinode* node;
      int32_t input;
      llelem* at;
    };
    std::vector<Frame> stack;
    marks_[start] = kOpen;
    stack.push_back({start, 0, first(start, 0)});
    while (!stack.empty()) {
      // This reference is good only until the push_back below, which may move the frames; the loop
      // fetches it anew each time round.
      Frame& f = stack.back();
      multinode* next = nullptr;
      while (!next && f.input < f.node->inputcount) {
        // A null position means this inlet's list is empty or used up, so the walk moves to the
        // next inlet. When the inlets run out with no next node found, all sources of this node
        // are done.
        if (!f.at) {
          if (++f.input < f.node->inputcount) f.at = first(f.node, f.input);
          continue;
        }
        auto* e = static_cast<multiedge*>(f.at->thing);
        // Advanced before any descent, so that the frame goes on with the following edge once the
        // source has been finished and popped.
        f.at = f.at->next;
        if (!e || !e->source) continue;
        Mark m = mark(e->source);
        // An open source is still waiting for this very node, directly or through others. An edge
        // from a node to itself is caught here too, since the node is open while its own inlets
        // are read.
        if (m == kOpen) {
          cycle = e->source;
          return false;
        }
        if (m == kNone) next = e->source;
      }
      if (next) {
        marks_[next] = kOpen;
        stack.push_back({next, 0, first(next, 0)});
        continue;
      }
      marks_[f.node] = kDone;
      order.push_back(f.node);
      stack.pop_back();
    }
    return true;
  }

  Mark mark(multinode* n) const {
    auto f = marks_.find(n);
    return f == marks_.end() ? kNone : f->second;
  }

  // The new list passes to the caller, but it does not own the nodes in it. Use it only after walk
  // has succeeded.
  linklist* result() const {
    linklist* l = linklist_new();
    if (!l) return nullptr;
    linklist_flags(l, LINKLIST_NOMESSAGES);
    for (multinode* n : order) linklist_append(l, n);
    return l;
  }

  std::vector<multinode*> order;
  multinode* cycle = nullptr;

 private:
  static llelem* first(multinode* n, int32_t input) {
    if (!n->inputs || input >= n->inputcount || !n->inputs[input]) return nullptr;
    return n->inputs[input]->head;
  }
  std::unordered_map<multinode*, Mark> marks_;
};

// A node that cannot reach a leaf leads, along its outgoing edges, only to nodes that cannot
// either: following them must come round to a node already passed, which lies on a cycle.
multinode* cycle_from(multinode* n) {
  std::unordered_set<multinode*> seen;
  // The insert fails on the first node met twice. With X to Y, Y to Z and Z to Y, starting at X
  // passes X, Y, Z and then meets Y again: Y is returned, not X, which only leads into the cycle.
  while (n && seen.insert(n).second) {
    multinode* next = nullptr;
    each_edge(n->outputs, n->outputcount, [&](multiedge* e) {
      if (!next && e->destination) next = e->destination;
    });
    if (!next) return nullptr;
    n = next;
  }
  return n;
}

// The order of the whole graph: from each leaf in turn. Every node of the graph must be in it;
// nodes no leaf depends on lie on or behind a cycle.
bool graph_chain(multigraph* g, Chain& chain) {
  bool ok = true;
  each(g->leaves, [&](void* n) {
    // The list walk has no early exit, so the flag turns the remaining leaves into no-ops after a
    // cycle is found.
    if (ok) ok = chain.walk(static_cast<multinode*>(n));
  });
  if (!ok) return false;
  multinode* missing = nullptr;
  each(g->nodes, [&](void* n) {
    // Catches cycles that the walk from the leaves cannot meet. In a graph of just A to B and B to
    // A there are no leaves, so nothing is walked and A is found missing.
    if (!missing && chain.mark(static_cast<multinode*>(n)) != Chain::kDone)
      missing = static_cast<multinode*>(n);
  });
  if (!missing) return true;
  chain.cycle = cycle_from(missing);
  // Keeps a failure from being reported without a node when the search for the cycle runs into a
  // dead end.
  if (!chain.cycle) chain.cycle = missing;
  return false;
}

// On other processors this does nothing; the spin is still bounded by kSpinPauses.
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Waits a short while (some tens of microseconds) for `pred` to turn false.
template <class Pred>
void spin_while(Pred pred) {
  for (int i = 0; i < kSpinPauses && pred(); ++i) cpu_relax();
}

}  // namespace

// ---- the scheduler ----

// The run's state. Nodes are numbered by their place in the dependency order; the ready nodes
// form a heap on that number, so that acquire always hands out the first ready node in
// dependency order without walking the pending nodes.
struct multigraph_sched_state {
  std::mutex m;
  std::condition_variable cv;
  std::vector<multinode*> order;
  // Filled when the scheduler is made and not changed afterwards, as are order, successors and
  // needed. That is why release can read them without the lock.
  std::unordered_map<multinode*, int32_t> index;
  std::vector<std::vector<int32_t>> successors;  // one entry per edge
  std::vector<int32_t> needed;                   // edges into each node from the order
  // Finished incoming edges of each node in the current run, compared with needed. An array of
  // atomics behind a pointer, because atomics cannot be moved as a vector would require when it
  // grows.
  std::unique_ptr<std::atomic<int32_t>[]> completed;
  std::vector<int32_t> ready;       // min-heap of order numbers
  std::vector<multinode*> done;     // handed out, in hand-out order
  int32_t pending = 0;              // not yet handed out
  int32_t sleepers = 0;             // workers waiting on cv
  bool over = false;
  std::atomic<int32_t> hint{0};     // ready nodes, or -1 once over; read without the lock

  // Brings the state to the start of a run, for a new scheduler and again for each rerun. Nodes
  // that need nothing are ready at once; an empty order is over from the start, so acquire returns
  // null instead of waiting.
  void reset() {
    ready.clear();
    done.clear();
    for (size_t i = 0; i < order.size(); ++i) {
      completed[i].store(0, std::memory_order_relaxed);
      if (needed[i] == 0) ready.push_back(int32_t(i));
    }
    std::make_heap(ready.begin(), ready.end(), std::greater<>());
    pending = int32_t(order.size());
    over = pending == 0;
    publish();
  }
  // Called under the lock after each change of ready or over, so the hint follows them. Workers
  // use it only to stop spinning; what they do next is decided from the real fields under the
  // lock.
  void publish() { hint.store(over ? -1 : int32_t(ready.size()), std::memory_order_release); }
};

struct multigraph_scheduler {
  object ob;
  multigraph* graph;
  int32_t activeworkers;
  // Held by pointer because it has C++ members that need constructing: the object's memory comes
  // from object_alloc, while this part is made with new and deleted in sched_free_fn.
  multigraph_sched_state* state;
};

struct multigraph_parallel_iterator {
  sysparallel_task* task;
  multigraph_scheduler* scheduler;
  void* data;
  method fn;
};

namespace {

void sched_free_fn(multigraph_scheduler* x) {
  delete x->state;
  x->state = nullptr;
}

void multigraph_make_classes() {
  using zub::to_method;
  symbol* nobox = gensym("nobox");
  zubclass* c = class_new("multinode", nullptr, to_method(&node_free_fn), long(sizeof(multinode)),
                          nullptr, 0);
  if (c) {
    class_register(nobox, c);
    // The release store pairs with the acquire load in alloc, so a thread that sees the pointer
    // sees a registered class. If the class could not be made the pointer stays null, and alloc
    // answers null.
    g_multigraph_node_class.store(c, std::memory_order_release);
  }
  c = class_new("multiedge", nullptr, to_method(&edge_free_fn), long(sizeof(multiedge)), nullptr,
                0);
  if (c) {
    class_register(nobox, c);
    g_edge_class.store(c, std::memory_order_release);
  }
  c = class_new("graph", nullptr, to_method(&graph_free_fn), long(sizeof(multigraph)), nullptr, 0);
  if (c) {
    class_obexoffset_set(c, long(offsetof(multigraph, obex)));
    class_register(nobox, c);
    g_graph_class.store(c, std::memory_order_release);
  }
  c = class_new("multigraph_scheduler", nullptr, to_method(&sched_free_fn),
                long(sizeof(multigraph_scheduler)), nullptr, 0);
  if (c) {
    class_register(nobox, c);
    g_sched_class.store(c, std::memory_order_release);
  }
  multigraph_syms();
}

template <class T>
T* alloc(std::atomic<zubclass*>& cls) {
  // Each creation goes through here, so callers need not set the classes up beforehand.
  multigraph_init();
  zubclass* c = cls.load(std::memory_order_acquire);
  return c ? static_cast<T*>(object_alloc(c)) : nullptr;
}

}  // namespace

void multigraph_init() { std::call_once(g_multigraph_init_once, multigraph_make_classes); }

// ---- nodes and edges ----

multinode* multinode_new(long inputs, long outputs, void* obj, long flags) {
  auto* x = alloc<multinode>(g_multigraph_node_class);
  if (!x) return nullptr;
  x->flags = int32_t(flags);
  x->obj = obj;
  x->inputcount = int32_t(std::max(0L, inputs));
  x->outputcount = int32_t(std::max(0L, outputs));
  x->inputs = new_lists(x->inputcount);
  x->outputs = new_lists(x->outputcount);
  x->incoming = x->outgoing = 0;
  x->completed = 0;
  // Null lists are a failure only where the count is nonzero, since a side without positions has
  // no array.
  if ((x->inputcount && !x->inputs) || (x->outputcount && !x->outputs)) {
    x->obj = nullptr;  // the caller keeps the payload of a node that was never made
    object_free(x);
    return nullptr;
  }
  return x;
}

void multinode_free(multinode* x) {
  if (x) object_free(x);
}

long multinode_resizeio(multinode* x, long inputs, long outputs) {
  if (!x) return -1;
  resize_side(x->inputs, x->inputcount, int32_t(std::max(0L, inputs)));
  resize_side(x->outputs, x->outputcount, int32_t(std::max(0L, outputs)));
  return -1;
}

// Puts the edge on both nodes' lists but leaves their incoming and outgoing counts alone;
// multinode_connect adds those. Null is returned for a position out of range, for example outlet 2
// on a node with two outputs.
multiedge* multiedge_new(multinode* src, long outlet, multinode* dst, long inlet, void* obj,
                         long flags) {
  if (!src || !dst || outlet < 0 || outlet >= src->outputcount || inlet < 0 ||
      inlet >= dst->inputcount)
    return nullptr;
  auto* e = alloc<multiedge>(g_edge_class);
  if (!e) return nullptr;
  e->flags = int32_t(flags);
  e->obj = obj;
  e->source = src;
  e->outlet = int32_t(outlet);
  e->destination = dst;
  e->inlet = int32_t(inlet);
  if (linklist_append(src->outputs[outlet], e) < 0) {
    // The payload is cleared before the edge is freed, so on failure it stays with the caller
    // whatever the flags say.
    e->obj = nullptr;
    object_free(e);
    return nullptr;
  }
  if (linklist_append(dst->inputs[inlet], e) < 0) {
    // Undoes the first append, so the source does not keep a pointer to an edge about to be freed.
    linklist_chuckobject(src->outputs[outlet], e);
    e->obj = nullptr;
    object_free(e);
    return nullptr;
  }
  return e;
}

void multiedge_free(multiedge* x) {
  if (x) object_free(x);
}

multiedge* multinode_connect(multinode* src, long outlet, multinode* dst, long inlet, void* obj,
                             long flags) {
  multiedge* e = multiedge_new(src, outlet, dst, inlet, obj, flags);
  if (!e) return nullptr;
  src->outgoing++;
  dst->incoming++;
  return e;
}

// Only unlinks: the edge is not freed and the node counts are not changed. The lists of `except`
// are left as they are. Positions are checked against the current counts because
// multinode_resizeio may have removed them since the edge was made.
void multiedge_disconnect(multiedge* x, multinode* except) {
  if (!x) return;
  multinode* s = x->source;
  multinode* d = x->destination;
  if (s && s != except && x->outlet >= 0 && x->outlet < s->outputcount)
    linklist_chuckobject(s->outputs[x->outlet], x);
  if (d && d != except && x->inlet >= 0 && x->inlet < d->inputcount)
    linklist_chuckobject(d->inputs[x->inlet], x);
}

// Among several edges between the same outlet and inlet, takes the first in the outlet's list. The
// edge returned is unlinked but alive, and freeing it is left to the caller, as
// multigraph_disconnect does.
multiedge* multinode_disconnect(multinode* src, long outlet, multinode* dst, long inlet) {
  if (!src || !dst || outlet < 0 || outlet >= src->outputcount) return nullptr;
  multiedge* found = nullptr;
  each(src->outputs[outlet], [&](void* p) {
    auto* e = static_cast<multiedge*>(p);
    if (!found && e->source == src && e->outlet == outlet && e->destination == dst &&
        e->inlet == inlet)
      found = e;
  });
  if (!found) return nullptr;
  src->outgoing--;
  dst->incoming--;
  multiedge_disconnect(found, nullptr);
  return found;
}

namespace {

struct MultigraphWalk {
  long flags;
  method fn;
  void* arg;
  std::unordered_set<void*> seen;
};

long call(MultigraphWalk& w, void* item) { return zub::invoke<long>(w.fn, item, w.arg); }

// Goes depth-first by recursion, so the stack grows with the length of the path. Without
// MULTINODE_ITER_ONCE a node reachable by two paths is visited twice, and a cycle can be followed
// without end.
void walk_node(MultigraphWalk& w, multinode* n) {
  const bool in = w.flags & MULTINODE_ITER_INCOMING;
  linklist** lists = in ? n->inputs : n->outputs;
  int32_t count = in ? n->inputcount : n->outputcount;
  if ((in ? n->incoming : n->outgoing) <= 0 || !lists) return;
  for (int32_t i = 0; i < count; ++i) {
    // Copied first: the function may change the lists it is walking.
    std::vector<multiedge*> edges;
    each(lists[i], [&](void* e) { edges.push_back(static_cast<multiedge*>(e)); });
    for (multiedge* e : edges) {
      multinode* next = in ? e->source : e->destination;
      // MULTINODE_ITER_EDGES wins over MULTINODE_ITER_PAYLOAD when both are set. The payload may
      // be null and is passed on as such.
      void* item = (w.flags & MULTINODE_ITER_EDGES) ? static_cast<void*>(e)
                   : (w.flags & MULTINODE_ITER_PAYLOAD) ? (next ? next->obj : nullptr)
                                                        : static_cast<void*>(next);
      // The key is the item given to the function, so a repeat is neither reported nor descended
      // through again.
      if ((w.flags & MULTINODE_ITER_ONCE) && !w.seen.insert(item).second) continue;
      long r = call(w, item);
      if (r && (w.flags & MULTINODE_ITER_BREAK)) return;
      if (!(w.flags & MULTINODE_ITER_SHALLOW) && next) walk_node(w, next);
    }
  }
}

}  // namespace

long multinode_iterfun(multinode* x, long flags, method fn, void* arg) {
  if (!x || !fn) return 0;
  MultigraphWalk w{flags, fn, arg, {}};
  // The start node has no edge leading to it in this walk, so it is left out when edges are asked
  // for. Recording it as seen keeps a cycle from reporting it a second time.
  if ((flags & MULTINODE_ITER_SELF) && !(flags & MULTINODE_ITER_EDGES)) {
    void* item = (flags & MULTINODE_ITER_PAYLOAD) ? x->obj : static_cast<void*>(x);
    if (flags & MULTINODE_ITER_ONCE) w.seen.insert(item);
    long r = call(w, item);
    if (r && (flags & MULTINODE_ITER_BREAK)) return 0;
  }
  walk_node(w, x);
  return 0;
}

// A node counts as its own descendant, because x itself is the first one compared. Nodes are
// marked when pushed, so each enters the stack at most once and cycles end.
long multinode_hasdescendant(multinode* x, multinode* target) {
  if (!x || !target) return 0;
  std::unordered_set<multinode*> seen{x};
  std::vector<multinode*> stack{x};
  while (!stack.empty()) {
    multinode* n = stack.back();
    stack.pop_back();
    if (n == target) return 1;
    each_edge(n->outputs, n->outputcount, [&](multiedge* e) {
      if (e->destination && seen.insert(e->destination).second) stack.push_back(e->destination);
    });
  }
  return 0;
}

// Gives x and everything it depends on, with x last. A null result with `cyclenode` still null
// means there was no node or no memory for the list rather than a cycle.
linklist* multinode_dependency_chain(multinode* x, multinode** cyclenode) {
  if (cyclenode) *cyclenode = nullptr;
  if (!x) return nullptr;
  Chain chain;
  if (!chain.walk(x)) {
    if (cyclenode) *cyclenode = chain.cycle;
    return nullptr;
  }
  return chain.result();
}

// ---- graphs ----

multigraph* multigraph_new(void* owner, long flags) {
  auto* g = alloc<multigraph>(g_graph_class);
  if (!g) return nullptr;
  g->flags = int32_t(flags);
  g->owner = owner;
  g->nodes = linklist_new();
  g->edges = linklist_new();
  g->roots = linklist_new();
  g->leaves = linklist_new();
  if (!g->nodes || !g->edges || !g->roots || !g->leaves) {
    object_free(g);
    return nullptr;
  }
  // Roots and leaves only refer to nodes that the nodes list already holds, so they get the same
  // flag as the edge lists, which own nothing.
  linklist_flags(g->roots, LINKLIST_NOMESSAGES);
  linklist_flags(g->leaves, LINKLIST_NOMESSAGES);
  return g;
}

void multigraph_free(multigraph* x) {
  if (x) object_free(x);
}

// The node may already have edges; its counts decide whether it joins the roots, the leaves, both
// or neither. Answers the number of nodes after the addition.
long multigraph_add(multigraph* x, multinode* node) {
  if (!x || !node) return -1;
  linklist_append(x->nodes, node);
  if (node->incoming == 0) linklist_append(x->roots, node);
  if (node->outgoing == 0) linklist_append(x->leaves, node);
  object_notify(x, multigraph_syms().add, node);
  return linklist_getsize(x->nodes);
}

long multigraph_disconnectnode(multigraph* x, multinode* node) {
  if (!x || !node) return 0;
  // Collected first because multigraph_disconnect changes the very lists being read.
  std::vector<multiedge*> edges;
  each_edge(node->inputs, node->inputcount, [&](multiedge* e) { edges.push_back(e); });
  each_edge(node->outputs, node->outputcount, [&](multiedge* e) { edges.push_back(e); });
  for (multiedge* e : edges)
    multigraph_disconnect(x, e->source, e->outlet, e->destination, e->inlet);
  return 0;
}

// With A to B to C, removing B makes A a leaf and C a root. B's own counts fall to 0 on the way,
// which puts it among the roots and leaves, so it is taken off those after the disconnecting. The
// node is not freed and passes back to the caller.
long multigraph_remove(multigraph* x, multinode* node) {
  if (!x || !node) return -1;
  multigraph_disconnectnode(x, node);
  linklist_chuckobject(x->nodes, node);
  linklist_chuckobject(x->roots, node);
  linklist_chuckobject(x->leaves, node);
  object_notify(x, multigraph_syms().remove, node);
  return linklist_getsize(x->nodes);
}

long multigraph_connect(multigraph* x, multinode* src, long outlet, multinode* dst, long inlet,
                        void* obj, long flags) {
  if (!x || !src || !dst) return -1;
  // The new edge would close a cycle if dst already leads to src: with A to B to C, connecting C
  // to A is refused. Because a node is its own descendant, an edge from a node to itself is
  // refused as well.
  if (multinode_hasdescendant(dst, src)) return -1;
  return multigraph_connect_relaxed(x, src, outlet, dst, inlet, obj, flags);
}

// Connects without looking for cycles. A graph with one still works, but it has no dependency
// order, and a scheduler made for it hands out nothing.
long multigraph_connect_relaxed(multigraph* x, multinode* src, long outlet, multinode* dst,
                                long inlet, void* obj, long flags) {
  if (!x || !src || !dst) return 0;
  const int32_t src_in = src->incoming, src_out = src->outgoing;
  const int32_t dst_in = dst->incoming, dst_out = dst->outgoing;
  multiedge* e = multinode_connect(src, outlet, dst, inlet, obj, flags);
  if (!e) return -1;
  linklist_append(x->edges, e);
  update_ends(x, src, src_in, src_out);
  // For an edge from a node to itself, one call has already handled both counts; a second with the
  // same saved values would repeat the list changes.
  if (dst != src) update_ends(x, dst, dst_in, dst_out);
  object_notify(x, multigraph_syms().connect, e);
  return 0;
}

long multigraph_disconnect(multigraph* x, multinode* src, long outlet, multinode* dst,
                           long inlet) {
  if (!x || !src || !dst) return 0;
  const int32_t src_in = src->incoming, src_out = src->outgoing;
  const int32_t dst_in = dst->incoming, dst_out = dst->outgoing;
  multiedge* e = multinode_disconnect(src, outlet, dst, inlet);
  if (!e) return -1;
  // Sent while the edge is still alive so that listeners can read it. The node counts have already
  // dropped at this point, but the roots and leaves are not updated until after the edge is freed.
  object_notify(x, multigraph_syms().disconnect, e);
  linklist_chuckobject(x->edges, e);
  object_free(e);
  update_ends(x, src, src_in, src_out);
  if (dst != src) update_ends(x, dst, dst_in, dst_out);
  return 0;
}

linklist* multigraph_dependency_chain(multigraph* x, multinode** cyclenode) {
  if (cyclenode) *cyclenode = nullptr;
  if (!x) return nullptr;
  Chain chain;
  if (!graph_chain(x, chain)) {
    if (cyclenode) *cyclenode = chain.cycle;
    return nullptr;
  }
  return chain.result();
}

// ---- running ----

multigraph_scheduler* multigraph_scheduler_new(multigraph* graph) {
  auto* x = alloc<multigraph_scheduler>(g_sched_class);
  if (!x) return nullptr;
  x->graph = graph;
  x->activeworkers = 0;
  x->state = new (std::nothrow) multigraph_sched_state;
  if (!x->state) {
    object_free(x);
    return nullptr;
  }
  multigraph_sched_state& s = *x->state;
  // A graph with a cycle has no order: the run over it ends at once.
  Chain chain;
  if (graph && graph_chain(graph, chain)) s.order = std::move(chain.order);
  const size_t n = s.order.size();
  s.index.reserve(n);
  for (size_t i = 0; i < n; ++i) s.index.emplace(s.order[i], int32_t(i));
  s.successors.resize(n);
  s.needed.assign(n, 0);
  s.completed.reset(new std::atomic<int32_t>[n > 0 ? n : 1]);
  for (size_t i = 0; i < n; ++i) {
    // For A-B, A-C, B-D, C-D in the order A, B, C, D, needed becomes 0, 1, 1, 2 and A's successors
    // are 1 and 2. Two edges between the same nodes give two entries and count twice, so both
    // sides still agree. Edges to nodes outside the order are passed over.
    each_edge(s.order[i]->outputs, s.order[i]->outputcount, [&](multiedge* e) {
      auto d = s.index.find(e->destination);
      if (d == s.index.end()) return;
      s.successors[i].push_back(d->second);
      s.needed[size_t(d->second)]++;
    });
  }
  s.reset();
  return x;
}

void multigraph_scheduler_free(multigraph_scheduler* x) {
  if (x) object_free(x);
}

namespace {

// The nodes that a finished node makes ready: counting inputs needs no lock.
void multigraph_finish(multigraph_sched_state& s, size_t i, std::vector<int32_t>& fresh) {
  fresh.clear();
  for (int32_t d : s.successors[i])
    if (s.completed[size_t(d)].fetch_add(1, std::memory_order_acq_rel) + 1 == s.needed[size_t(d)])
      fresh.push_back(d);
  // All sources of this node finished before it was handed out, so nobody adds to its counter
  // again in this run.
  s.completed[i].store(0, std::memory_order_relaxed);
}

// Under the lock: the fresh nodes join the ready heap; answers whether the run is now over.
bool add_ready(multigraph_sched_state& s, const std::vector<int32_t>& fresh) {
  for (int32_t d : fresh) {
    s.ready.push_back(d);
    std::push_heap(s.ready.begin(), s.ready.end(), std::greater<>());
  }
  // With nothing ready or pending, no later release can produce work, so sleepers are sent home
  // even if other workers are still busy with their last nodes. Being over therefore does not mean
  // that each node has been finished.
  if (s.ready.empty() && s.pending == 0 && !s.over) {
    s.over = true;
    s.publish();
    s.cv.notify_all();
    return true;
  }
  s.publish();
  return s.over;
}

// Under the lock, with a ready node: hands out the first in dependency order.
multinode* multigraph_take(multigraph_sched_state& s) {
  std::pop_heap(s.ready.begin(), s.ready.end(), std::greater<>());
  int32_t i = s.ready.back();
  s.ready.pop_back();
  multinode* n = s.order[size_t(i)];
  s.done.push_back(n);
  --s.pending;
  s.publish();
  return n;
}

// Reused by each release on the same thread, which saves an allocation per node. multigraph_finish
// empties it before use.
thread_local std::vector<int32_t> t_fresh;

}  // namespace

// Blocks until a node is ready or the run is over, and null means over. A thread working alone
// must release what it holds before asking again, or it may wait for a node that only its own
// release can free.
multinode* multigraph_scheduler_acquire(multigraph_scheduler* x) {
  if (!x || !x->state) return nullptr;
  multigraph_sched_state& s = *x->state;
  // Nodes usually become ready within microseconds of another worker finishing: look a little
  // while before sleeping on the condition.
  spin_while([&s] { return s.hint.load(std::memory_order_acquire) == 0; });
  std::unique_lock<std::mutex> lock(s.m);
  // Tested again after each wake-up, since wake-ups can be spurious and another worker may have
  // taken the node first.
  while (!s.over && s.ready.empty()) {
    ++s.sleepers;
    s.cv.wait(lock);
    --s.sleepers;
  }
  if (s.over) return nullptr;
  multinode* n = multigraph_take(s);
  // Passes the wake-up on: if more nodes are ready while others sleep, one is woken, and it does
  // the same in turn.
  const bool more = !s.ready.empty() && s.sleepers > 0;
  lock.unlock();
  if (more) s.cv.notify_one();
  return n;
}

// Answers how many nodes became ready, or 0 for a node outside the order. The caller is expected
// to acquire next, because one ready node is left for it without waking anyone.
long multigraph_scheduler_release(multigraph_scheduler* x, multinode* node) {
  if (!x || !x->state || !node) return 0;
  multigraph_sched_state& s = *x->state;
  auto f = s.index.find(node);
  if (f == s.index.end()) return 0;
  multigraph_finish(s, size_t(f->second), t_fresh);
  const long count = long(t_fresh.size());
  int32_t wake = 0;
  {
    std::lock_guard<std::mutex> lock(s.m);
    if (add_ready(s, t_fresh)) return count;
    // The releasing worker takes one node itself; sleepers are woken for the rest.
    wake = std::min<int32_t>(int32_t(s.ready.size()) - 1, s.sleepers);
  }
  for (int32_t k = 0; k < wake; ++k) s.cv.notify_one();
  return count;
}

namespace zub {

// Release and the next acquire under one hold of the lock: what a worker of the parallel
// iterator does between two nodes.
multinode* multigraph_scheduler_release_acquire(multigraph_scheduler* x, multinode* node) {
  if (!x || !x->state || !node) return multigraph_scheduler_acquire(x);
  multigraph_sched_state& s = *x->state;
  auto f = s.index.find(node);
  if (f == s.index.end()) return multigraph_scheduler_acquire(x);
  multigraph_finish(s, size_t(f->second), t_fresh);
  int32_t wake = 0;
  multinode* n = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.m);
    if (add_ready(s, t_fresh)) return nullptr;
    if (!s.ready.empty()) {
      n = multigraph_take(s);
      // Here the worker's own node has already left the heap, so no 1 is subtracted as in
      // multigraph_scheduler_release.
      wake = std::min<int32_t>(int32_t(s.ready.size()), s.sleepers);
    }
  }
  // Notified after the lock is dropped, so that woken workers do not at once block on it.
  for (int32_t k = 0; k < wake; ++k) s.cv.notify_one();
  // Nothing was ready but the run goes on, so the worker falls back to spinning and sleeping.
  return n ? n : multigraph_scheduler_acquire(x);
}

}  // namespace zub

// Rewinds the scheduler for another run. Call it only when each node handed out has been released:
// a late release would add to the counters of the new run.
void multigraph_scheduler_complete(multigraph_scheduler* x) {
  if (!x || !x->state) return;
  std::lock_guard<std::mutex> lock(x->state->m);
  x->state->reset();
}

namespace zub {

int32_t multigraph_scheduler_readycount(multigraph_scheduler* x) {
  if (!x || !x->state) return 0;
  std::lock_guard<std::mutex> lock(x->state->m);
  return x->state->over ? -1 : int32_t(x->state->ready.size());
}

sysparallel_task* multigraph_parallel_iterator_task(multigraph_parallel_iterator* x) {
  return x ? x->task : nullptr;
}

}  // namespace zub

multigraph_parallel_iterator* multigraph_parallel_iterator_new(multigraph_scheduler* scheduler,
                                                               void* data, method fn,
                                                               long workercount, long priority) {
  auto* x = static_cast<multigraph_parallel_iterator*>(
      sysmem_newptrclear(sizeof(multigraph_parallel_iterator)));
  if (!x) return nullptr;
  x->scheduler = scheduler;
  // Without data of its own, the function receives the iterator.
  x->data = data ? data : x;
  x->fn = fn;
  x->task = sysparallel_task_new(
      x, zub::to_method(&multigraph_parallel_iterator_workerproc), workercount);
  if (x->task) x->task->priority = char(priority);
  return x;
}

// Runs in each worker of the task until the run is over. The function is called without the lock
// held, so it can run in several workers at once on different nodes.
void multigraph_parallel_iterator_workerproc(sysparallel_worker* worker) {
  if (!worker) return;
  auto* x = static_cast<multigraph_parallel_iterator*>(worker->data);
  if (!x || !x->scheduler) return;
  multinode* n = multigraph_scheduler_acquire(x->scheduler);
  while (n) {
    zub::invoke<void>(x->fn, worker, n, x->data);
    n = zub::multigraph_scheduler_release_acquire(x->scheduler, n);
  }
}

long multigraph_parallel_iterator_execute(multigraph_parallel_iterator* x) {
  if (!x || !x->task || !x->scheduler || !x->scheduler->state) return 0;
  {
    multigraph_sched_state& s = *x->scheduler->state;
    std::lock_guard<std::mutex> lock(s.m);
    // A finished run is not started again by itself; until multigraph_scheduler_complete rewinds
    // the scheduler, this returns 0 without waking the workers.
    if ((s.ready.empty() && s.pending == 0) || s.over) return 0;
  }
  x->task->flags = 0;
  x->scheduler->activeworkers = x->task->workercount;
  return sysparallel_task_execute(x->task);
}

void multigraph_parallel_iterator_scheduler(multigraph_parallel_iterator* x,
                                            multigraph_scheduler* scheduler) {
  if (x) x->scheduler = scheduler;
}

void multigraph_parallel_iterator_data(multigraph_parallel_iterator* x, void* data) {
  if (x) x->data = data;
}

// Frees the task and the iterator; the scheduler and the data remain with whoever supplied them.
void multigraph_parallel_iterator_free(multigraph_parallel_iterator* x) {
  if (!x) return;
  sysparallel_task_free(x->task);
  sysmem_freeptr(x);
}
