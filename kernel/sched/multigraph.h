// A directed graph of processing nodes beside the patcher, for plug-ins that keep networks of
// their own: nodes with numbered inputs and outputs, edges from an output to an input carrying
// an optional payload. The graph keeps its roots (no incoming edge) and leaves (no outgoing
// edge), refuses connections that would close a cycle, computes a dependency order, and runs
// the nodes on the worker pool so that each node runs only after every node feeding it.
//
// Payload ownership flags (nodes and edges): bit 1 or 2 leaves the payload alone when its owner
// is freed; otherwise bit 4 releases it with sysmem_freeptr; otherwise it is freed as an object.
//
// The graph, its nodes and edges are changed by one thread at a time. During a parallel run the
// graph must not change; each node runs on exactly one worker.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct linklist;
struct sysparallel_task;
struct sysparallel_worker;

enum : int32_t {
  MULTIGRAPH_FLAG_KEEP = 1,       // payload left alone
  MULTIGRAPH_FLAG_NOFREE = 2,     // payload left alone
  MULTIGRAPH_FLAG_FREEPTR = 4,    // payload released with sysmem_freeptr
};

// Walk flags of multinode_iterfun.
enum : int32_t {
  MULTINODE_ITER_INCOMING = 1,   // toward sources; otherwise toward destinations
  MULTINODE_ITER_EDGES = 2,      // hand each edge over; otherwise the neighbour node
  MULTINODE_ITER_PAYLOAD = 4,    // hand the neighbour node's payload over
  MULTINODE_ITER_ONCE = 8,       // each item once
  MULTINODE_ITER_BREAK = 16,     // a non-zero answer stops walking the current node's lists
  MULTINODE_ITER_SHALLOW = 32,   // direct neighbours only
  MULTINODE_ITER_SELF = 64,      // first call the function with the starting node
};

struct multinode {
  object ob;
  int32_t flags;      // payload ownership
  void* obj;          // the payload
  int32_t inputcount;
  linklist** inputs;  // one list per input: the edges that end there
  int32_t incoming;   // edges ending at this node
  int32_t outputcount;
  linklist** outputs;  // one list per output: the edges that start there
  int32_t outgoing;    // edges starting at this node
  int32_t completed;   // edges whose source finished in the current run (atomic add)
};

struct multiedge {
  object ob;
  int32_t flags;
  void* obj;  // the payload
  multinode* source;
  int32_t outlet;
  multinode* destination;
  int32_t inlet;
};

struct multigraph {
  object ob;
  void* obex;
  int32_t flags;
  void* owner;
  linklist* nodes;   // every node (owned)
  linklist* edges;   // every edge (owned)
  linklist* roots;   // nodes with no incoming edge (not owned)
  linklist* leaves;  // nodes with no outgoing edge (not owned)
};

struct multigraph_scheduler;
struct multigraph_parallel_iterator;

// Nodes and edges.
ZUB_API multinode* multinode_new(long inputs, long outputs, void* obj, long flags);
ZUB_API void multinode_free(multinode* x);
ZUB_API long multinode_resizeio(multinode* x, long inputs, long outputs);
ZUB_API multiedge* multiedge_new(multinode* src, long outlet, multinode* dst, long inlet,
                                 void* obj, long flags);
ZUB_API void multiedge_free(multiedge* x);
ZUB_API multiedge* multinode_connect(multinode* src, long outlet, multinode* dst, long inlet,
                                     void* obj, long flags);
ZUB_API multiedge* multinode_disconnect(multinode* src, long outlet, multinode* dst, long inlet);
ZUB_API void multiedge_disconnect(multiedge* x, multinode* except);
// fn(item, arg) answers a long.
ZUB_API long multinode_iterfun(multinode* x, long flags, method fn, void* arg);
ZUB_API long multinode_hasdescendant(multinode* x, multinode* target);
ZUB_API linklist* multinode_dependency_chain(multinode* x, multinode** cyclenode);

// Graphs.
ZUB_API multigraph* multigraph_new(void* owner, long flags);
ZUB_API void multigraph_free(multigraph* x);
ZUB_API long multigraph_add(multigraph* x, multinode* node);
ZUB_API long multigraph_remove(multigraph* x, multinode* node);
ZUB_API long multigraph_disconnectnode(multigraph* x, multinode* node);
ZUB_API long multigraph_connect(multigraph* x, multinode* src, long outlet, multinode* dst,
                                long inlet, void* obj, long flags);
ZUB_API long multigraph_connect_relaxed(multigraph* x, multinode* src, long outlet,
                                        multinode* dst, long inlet, void* obj, long flags);
ZUB_API long multigraph_disconnect(multigraph* x, multinode* src, long outlet, multinode* dst,
                                   long inlet);
ZUB_API linklist* multigraph_dependency_chain(multigraph* x, multinode** cyclenode);

// Running.
ZUB_API multigraph_scheduler* multigraph_scheduler_new(multigraph* graph);
ZUB_API void multigraph_scheduler_free(multigraph_scheduler* x);
ZUB_API multinode* multigraph_scheduler_acquire(multigraph_scheduler* x);
ZUB_API long multigraph_scheduler_release(multigraph_scheduler* x, multinode* node);
ZUB_API void multigraph_scheduler_complete(multigraph_scheduler* x);
// fn(worker, node, data).
ZUB_API multigraph_parallel_iterator* multigraph_parallel_iterator_new(
    multigraph_scheduler* scheduler, void* data, method fn, long workercount, long priority);
ZUB_API void multigraph_parallel_iterator_workerproc(sysparallel_worker* worker);
ZUB_API long multigraph_parallel_iterator_execute(multigraph_parallel_iterator* x);
ZUB_API void multigraph_parallel_iterator_scheduler(multigraph_parallel_iterator* x,
                                                    multigraph_scheduler* scheduler);
ZUB_API void multigraph_parallel_iterator_data(multigraph_parallel_iterator* x, void* data);
ZUB_API void multigraph_parallel_iterator_free(multigraph_parallel_iterator* x);

// Start-up (the object system's dependency-graph step): the four classes. Once.
void multigraph_init();

namespace zub {

// The scheduler's ready count: nodes whose inputs are all complete and not yet handed out;
// -1 once the run is over.
int32_t multigraph_scheduler_readycount(multigraph_scheduler* x);
// Releases the node and acquires the next under one hold of the scheduler's lock (the parallel
// iterator's workers); the same as release then acquire.
multinode* multigraph_scheduler_release_acquire(multigraph_scheduler* x, multinode* node);
// The parallel task of an iterator.
sysparallel_task* multigraph_parallel_iterator_task(multigraph_parallel_iterator* x);

}  // namespace zub
