/*
 * Keeps a graph per patcher and domain in step with the boxes and cords of that patcher. A box
 * gets its node from patcherdomain_node_new, which finds or makes the graph, and gives it back
 * through patcherdomain_node_free, which drops the graph with its last node. In between, a cord is
 * first tested for loops and then entered, re-sorted or removed as an edge, with nodes and graph
 * obtained by asking the boxes themselves. The rest builds, resizes and frees arrays of inlets and
 * outlets and fills a class name space.
 */
#include "kernel/sched/patcherdomain.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/multigraph.h"
#include "kernel/services.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

namespace {

// The symbols are made together on the first call of patcherdomain_syms, not at load time.
struct PatcherdomainSyms {
  symbol* patcher = gensym("#P");
  symbol* getdomain = gensym("patcherdomain_getdomain");
  symbol* getmultinode = gensym("patcherdomain_getmultinode");
  symbol* getmultigraph = gensym("patcherdomain_getmultigraph");
  symbol* classfactory = gensym("jpatcher_classfactory");
  symbol* nobox = gensym("nobox");
  symbol* box = gensym("box");
  symbol* newobj = gensym("newobj");
  symbol* comment = gensym("comment");
};
const PatcherdomainSyms& patcherdomain_syms() {
  static const PatcherdomainSyms s;
  return s;
}

// Null stands for a null object as well as for one without a patcher entry, so callers need a
// single test.
void* patcherdomain_patcher_of(void* obj) {
  void* p = nullptr;
  if (!obj || object_obex_lookup(obj, patcherdomain_syms().patcher, &p) != ERR_NONE) return nullptr;
  return p;
}

// This and the next two helpers cast whatever the message returns, so an object that answers must
// return exactly these types.
symbol* domain_of(void* obj, long direction, long index) {
  return static_cast<symbol*>(object_method(obj, patcherdomain_syms().getdomain, direction, index));
}

multinode* node_of(void* obj, symbol* domain, long direction, long index) {
  return static_cast<multinode*>(object_method(obj, patcherdomain_syms().getmultinode, domain, direction, index));
}

multigraph* graph_of(void* obj, symbol* domain) {
  return static_cast<multigraph*>(object_method(obj, patcherdomain_syms().getmultigraph, domain));
}

const char* patcherdomain_class_name(void* obj) {
  symbol* s = object_classname(obj);
  return s ? s->name : "";
}

// An outlet outside the node's range is ignored, and fewer than two edges need no sorting.
void sort_outlet(multinode* src, long outlet) {
  if (outlet < 0 || outlet >= src->outputcount) return;
  linklist* edges = src->outputs[outlet];
  if (linklist_getsize(edges) >= 2) linklist_sort(edges, patcherdomain_patchline_cmpfn);
}

// The edge's object is the cord handed to multigraph_connect; its end point comes from the patcher
// service, which may fail.
bool endpoint(void* edge, double* x, double* y) {
  auto* e = static_cast<multiedge*>(edge);
  if (!e) return false;
  return zub::hook(&zub::PatcherServices::jpatchline_get_endpoint)(static_cast<object*>(e->obj),
                                                                   x, y);
}

// The words start out zeroed, so a slot left unwritten at the end serves as the null that
// patcherdomain_freeinlets stops at.
void** patcherdomain_new_array(long words) {
  return static_cast<void**>(sysmem_newptrclear(sizeof(void*) * size_t(words)));
}

}  // namespace

namespace zub {

// The patcher's address makes the name its own: a patcher at 0x1f40 gives "#patcherdomain-1f40".
// Even 16 hex digits take only 32 of the 64 bytes, the final zero included.
symbol* patcherdomain_namespace_of(void* patcher) {
  char name[64];
  std::snprintf(name, sizeof name, "#patcherdomain-%" PRIxPTR, reinterpret_cast<uintptr_t>(patcher));
  return gensym(name);
}

}  // namespace zub

multigraph* patcherdomain_graph(void* obj, symbol* domain) {
  void* patcher = patcherdomain_patcher_of(obj);
  if (!patcher || !domain) return nullptr;
  return static_cast<multigraph*>(
      object_findregistered(zub::patcherdomain_namespace_of(patcher), domain));
}

// The node is returned even when it could not join a graph, for example when the object has no
// patcher; *graph is then null, so callers have to check it separately.
multinode* patcherdomain_node_new(void* obj, symbol* domain, long inputs, long outputs,
                                  multigraph** graph) {
  if (graph) *graph = nullptr;
  multinode* node = multinode_new(inputs, outputs, obj, MULTIGRAPH_FLAG_KEEP);
  if (!node) return nullptr;
  void* patcher = patcherdomain_patcher_of(obj);
  multigraph* g = patcherdomain_graph(obj, domain);
  if (!g && patcher && domain) {
    g = multigraph_new(patcher, 1);
    if (g) {
      void* registered = object_register(zub::patcherdomain_namespace_of(patcher), domain, g);
      // object_register answers the object that holds the name. If that is not the new graph, the
      // new one is freed and the registered one used, so that all nodes of the domain meet in one
      // graph.
      if (registered != g) {
        multigraph_free(g);
        g = static_cast<multigraph*>(registered);
      }
    }
  }
  if (g) multigraph_add(g, node);
  if (graph) *graph = g;
  return node;
}

// The graph is looked up through the object's patcher, so the object must still have its "#P"
// entry here. The node leaves the graph before it is freed.
long patcherdomain_node_free(void* obj, symbol* domain, multinode* node) {
  multigraph* g = patcherdomain_graph(obj, domain);
  if (g && node) {
    multigraph_remove(g, node);
    if (linklist_getsize(g->nodes) == 0) multigraph_free(g);  // which ends its registration
  }
  if (node) multinode_free(node);
  return 0;
}

// Answers 1 to accept the cord and 0 to refuse it. The outlet's domain decides, so a destination
// without a node in that domain is refused. With A already feeding B, a cord from B to A is
// refused because B is a descendant of A.
long patcherdomain_simple_connectionaccept(void* src, void* dst, long outlet, long inlet) {
  if (!src || !dst) return 0;
  symbol* domain = domain_of(src, 1, outlet);
  multinode* from = node_of(src, domain, 1, outlet);
  multinode* to = node_of(dst, domain, 0, inlet);
  if (!from || !to) return 0;
  return multinode_hasdescendant(to, from) ? 0 : 1;
}

long patcherdomain_simple_patchlineupdate(void* receiver, void* cord, long change, void* src,
                                          long outlet, void* dst, long inlet) {
  // Only the source's call does the work, so a cord reported to both of its ends is entered once.
  if (!receiver || receiver != src) return 0;
  symbol* domain = domain_of(src, 1, outlet);
  multigraph* g = graph_of(src, domain);
  multinode* from = node_of(src, domain, 1, outlet);
  multinode* to = node_of(dst, domain, 0, inlet);
  if (!g || !from || !to) return 0;
  switch (change) {
    case PATCHERDOMAIN_LINE_ADDED: {
      // A node without inputs has nothing to connect to; the -1 tells the caller that no edge was
      // made.
      if (inlet == 0 && to->inputcount == 0) {
        object_error(receiver, "%s inlet 0 ignored", patcherdomain_class_name(dst));
        return -1;
      }
      // A nonzero result is passed on to the caller, and the outlet's order is left alone.
      long r = multigraph_connect(g, from, outlet, to, inlet, cord, MULTIGRAPH_FLAG_KEEP);
      if (r != 0) {
        object_error(receiver, "infinite loop connecting outlet %ld to (%s) inlet %ld", outlet,
                     patcherdomain_class_name(dst), inlet);
        return r;
      }
      sort_outlet(from, outlet);
      return 0;
    }
    // Moving a cord leaves its edge in place and can change only its rank among the edges of the
    // same outlet.
    case PATCHERDOMAIN_LINE_MOVED:
      sort_outlet(from, outlet);
      return 0;
    case PATCHERDOMAIN_LINE_REMOVED:
      multigraph_disconnect(g, from, outlet, to, inlet);
      return 0;
    default:
      return 0;
  }
}

// Compares by x, then by y when x is equal, and answers 1 or 0, never a negative number. (30, 5)
// against (20, 9) gives 1, (20, 9) against (20, 5) gives 1, and the reverse of either gives 0. An
// end point that can't be read counts as equal.
int32_t patcherdomain_patchline_cmpfn(void* a, void* b) {
  double ax = 0, ay = 0, bx = 0, by = 0;
  if (!endpoint(a, &ax, &ay) || !endpoint(b, &bx, &by)) return 0;
  if (ax > bx) return 1;
  if (ax == bx && ay > by) return 1;
  return 0;  // also when either value is not a number
}

long patcherdomain_makeinlets(void* obj, long count, void*** inlets, int32_t* stuffloc) {
  if (!inlets) return 0;
  *inlets = nullptr;
  // Inlet 0 is the object's own, so proxies are needed from two inlets up. A count of 3 allocates
  // three words: proxies for inlets 1 and 2, then a null.
  if (count < 2 || !obj) return 0;
  void** a = patcherdomain_new_array(count);
  if (!a) return 0;
  // Right to left: each new proxy becomes the leftmost, so inlet 1 ends up first.
  for (long i = count - 1; i >= 1; --i) a[i - 1] = proxy_new(obj, i, stuffloc);
  *inlets = a;
  return 0;
}

long patcherdomain_makeoutlets(void* obj, long count, void*** outlets, const char* type) {
  if (!outlets) return 0;
  *outlets = nullptr;
  if (count < 1 || !obj) return 0;
  // One word more than there are outlets, which keeps a null at the end. The outlets are made from
  // the highest index down, so a[0] comes last.
  void** a = patcherdomain_new_array(count + 1);
  if (!a) return 0;
  for (long i = count - 1; i >= 0; --i) a[i] = outlet_new(obj, type);
  *outlets = a;
  return 0;
}

// Both counts are numbers of inlets, not of proxies. For an object with its own left inlet, going
// from 2 to 4 means 1 to 3 proxies: the old one is kept and new ones are appended for inlets 2 and
// 3.
long patcherdomain_inlets_resize(void* obj, long count, void*** inlets, long oldcount) {
  if (!obj || !inlets) return 0;
  // The left inlet of a class that has its own is not a proxy: position p holds inlet p + 1.
  long first = 0;
  zubclass* c = object_class(obj);
  if (c && !c->noinlet) {
    first = 1;
    count = count > 0 ? count - 1 : 0;
    oldcount = oldcount > 0 ? oldcount - 1 : 0;
  }
  if (count < 0) count = 0;
  if (oldcount < 0) oldcount = 0;
  void** old = *inlets;
  void** fresh = patcherdomain_new_array(count + 1);
  // Nothing has been touched yet, so a failed allocation leaves the old inlets and their array in
  // use.
  if (!fresh) return 0;
  for (long p = 0; p < count; ++p) {
    if (p < oldcount && old) {
      fresh[p] = old[p];
    } else {
      // Numbered by the inlet it stands for, as patcherdomain_makeinlets numbers them.
      fresh[p] = proxy_append(obj, p + first, nullptr);
    }
  }
  // Proxies beyond the new count are deleted while the old array, which still lists them, exists.
  for (long p = count; p < oldcount && old; ++p)
    if (old[p]) proxy_delete(old[p]);
  sysmem_freeptr(old);
  *inlets = fresh;
  return 0;
}

long patcherdomain_outlets_resize(void* obj, long count, void*** outlets, long oldcount,
                                  const char* type) {
  if (!obj || !outlets) return 0;
  symbol* t = type ? gensym(type) : nullptr;
  void** old = *outlets;
  if (count < 1) {
    // Deleting from the right keeps the lower positions valid for outlet_nth.
    for (long i = oldcount - 1; i >= 0; --i) outlet_delete(outlet_nth(obj, i));
    sysmem_freeptr(old);
    *outlets = nullptr;
    return 0;
  }
  // Allocated before any outlet is deleted, so a failure changes nothing.
  void** fresh = patcherdomain_new_array(count + 1);
  if (!fresh) return 0;
  for (long i = oldcount - 1; i >= count; --i) outlet_delete(outlet_nth(obj, i));
  for (long p = 0; p < count; ++p)
    fresh[p] = (p < oldcount && old) ? old[p] : outlet_append(obj, nullptr, t);
  sysmem_freeptr(old);
  *outlets = fresh;
  return 0;
}

// Relies on the null after the last proxy, so the array must come from the helpers above or end
// the same way.
long patcherdomain_freeinlets(void*, void** inlets) {
  if (!inlets) return 0;
  for (void** p = inlets; *p; ++p) object_free(*p);
  sysmem_freeptr(inlets);
  return 0;
}

// Frees the array alone; the outlets themselves are not touched.
long patcherdomain_freeoutlets(void*, void** outlets) {
  sysmem_freeptr(outlets);
  return 0;
}

void* patcherdomain_namespace_init(symbol* name_space, void* arg) {
  const PatcherdomainSyms& k = patcherdomain_syms();
  if (!name_space) return nullptr;
  // Makes the class factory once per name space; if the name turns out to be taken when
  // registering, the new factory is freed and the registered one stays.
  if (arg && !object_findregistered(k.classfactory, name_space)) {
    void* factory = object_new(k.nobox, k.classfactory, name_space, arg);
    if (factory && object_register(k.classfactory, name_space, factory) != factory)
      object_free(factory);
  }
  // An existing "newobj" class marks the name space as set up, so a repeated call copies nothing.
  if (zubclass* c = class_findbyname(name_space, k.newobj)) return c;
  class_copy(k.box, k.newobj, name_space, k.newobj);
  return reinterpret_cast<void*>(intptr_t(class_copy(k.box, k.comment, name_space, k.comment)));
}

long patcherdomain_class_register(symbol* name_space, zubclass* c) {
  if (!c) return 0;
  // class_register sees the class without the box flag. Afterwards the flag is set in any case,
  // even on a class that came without it.
  c->flags &= ~CLASSFLAG_BOX;
  class_register(name_space, c);
  c->flags |= CLASSFLAG_BOX;
  return 0;
}
