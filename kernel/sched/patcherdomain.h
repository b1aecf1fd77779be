// Patcher domains: a plug-in's own kind of patching inside a patcher. For a domain (a symbol)
// each patcher has a graph (multigraph.h) in which every box of the domain is a node and every
// cord between two such boxes an edge carrying the cord. These helpers keep the graph in step
// with the patcher, refuse cords that would close a loop, manage variable numbers of inlets and
// outlets, and set up a private class name space. The system itself calls none of them.
//
// A domain's objects answer, through object_method:
//   "patcherdomain_getdomain" (direction, index): the domain of an outlet (1) or inlet (0);
//   "patcherdomain_getmultinode" (domain, direction, index): the object's node for it;
//   "patcherdomain_getmultigraph" (domain): the graph.
// An object's patcher is the entry "#P" of its obex. The graph of a patcher and domain is
// registered under a name space of the patcher's own, with the domain as its name.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct multinode;
struct multigraph;
struct multiedge;
struct inlet;
struct outlet;

// Cord changes handed to patcherdomain_simple_patchlineupdate.
enum : int32_t {
  PATCHERDOMAIN_LINE_REMOVED = 0,
  PATCHERDOMAIN_LINE_ADDED = 1,
  PATCHERDOMAIN_LINE_MOVED = 2,
};

ZUB_API multinode* patcherdomain_node_new(void* obj, symbol* domain, long inputs, long outputs,
                                          multigraph** graph);
ZUB_API long patcherdomain_node_free(void* obj, symbol* domain, multinode* node);
ZUB_API multigraph* patcherdomain_graph(void* obj, symbol* domain);
ZUB_API long patcherdomain_simple_connectionaccept(void* src, void* dst, long outlet, long inlet);
ZUB_API long patcherdomain_simple_patchlineupdate(void* receiver, void* cord, long change,
                                                  void* src, long outlet, void* dst, long inlet);
ZUB_API int32_t patcherdomain_patchline_cmpfn(void* a, void* b);
ZUB_API long patcherdomain_makeinlets(void* obj, long count, void*** inlets, int32_t* stuffloc);
ZUB_API long patcherdomain_makeoutlets(void* obj, long count, void*** outlets, const char* type);
ZUB_API long patcherdomain_inlets_resize(void* obj, long count, void*** inlets, long oldcount);
ZUB_API long patcherdomain_outlets_resize(void* obj, long count, void*** outlets, long oldcount,
                                          const char* type);
ZUB_API long patcherdomain_freeinlets(void* obj, void** inlets);
ZUB_API long patcherdomain_freeoutlets(void* obj, void** outlets);
ZUB_API void* patcherdomain_namespace_init(symbol* name_space, void* arg);
ZUB_API long patcherdomain_class_register(symbol* name_space, zubclass* c);

namespace zub {

// The name space under which the domain graphs of a patcher are registered.
symbol* patcherdomain_namespace_of(void* patcher);

}  // namespace zub
