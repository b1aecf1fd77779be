// Patcher domains on a small stand-in patcher model: domain boxes (objects whose obex names
// their patcher and that answer the domain messages), cords with end points given through the
// patcher-services hook, inlet and outlet arrays, and private class name spaces.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/registry.h"
#include "kernel/sched/multigraph.h"
#include "kernel/sched/patcherdomain.h"
#include "kernel/services.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/recording_console.h"

namespace {

using zub::test::HookGuard;
using zub::test::RecordingConsole;
using zub::test::S;

// A box of the domain: its node has `inputs` inputs and `outputs` outputs.
struct DomainBox {
  // The header is the first member, so the pointer from object_alloc and the pointer to the box
  // are the same address and the casts below hold.
  object ob;
  // The class is told this field's offset, and object_obex_store keeps the "#P" entry through it.
  // That entry ties a box to its patcher.
  void* obex;
  symbol* domain;
  // Made by patcherdomain_node_new and given back by patcherdomain_node_free. The class has no
  // free method, so freeing the box alone does not free the node.
  multinode* node;
};

symbol* getdomain(DomainBox* x, long, long) { return x->domain; }
// A null answer tells the asker that the box has no node in that domain.
multinode* getmultinode(DomainBox* x, symbol* domain, long, long) {
  return domain == x->domain ? x->node : nullptr;
}
// Looks the graph up at each call instead of keeping a pointer in the box, because the graph is
// freed with its last node and a kept pointer would then dangle.
multigraph* getmultigraph(DomainBox* x, symbol* domain) {
  return patcherdomain_graph(x, domain);
}

zubclass* patcherdomain_box_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("pd_box", nullptr, nullptr, long(sizeof(DomainBox)), nullptr, 0);
    class_obexoffset_set(k, long(offsetof(DomainBox, obex)));
    zub::add_direct<&getdomain>(k, "patcherdomain_getdomain");
    zub::add_direct<&getmultinode>(k, "patcherdomain_getmultinode");
    zub::add_direct<&getmultigraph>(k, "patcherdomain_getmultigraph");
    class_register(S("nobox"), k);
    return k;
  }();
  return c;
}

// The stand-in patcher: any object; its boxes name it under "#P".
struct PatcherdomainPatcher {
  object* self = static_cast<object*>(object_alloc(patcherdomain_box_class()));
  symbol* domain = S("pd_signal");
  std::vector<DomainBox*> boxes;
  // Each node goes before its box, because patcherdomain_node_free is given the box as well. The
  // patcher goes last, since the boxes name it under "#P". A test that frees a node itself must
  // set the box's node to null, or it would be freed twice here.
  ~PatcherdomainPatcher() {
    for (DomainBox* b : boxes) {
      patcherdomain_node_free(b, domain, b->node);
      object_free(b);
    }
    object_free(self);
  }
  DomainBox* box(long inputs, long outputs) {
    auto* b = static_cast<DomainBox*>(object_alloc(patcherdomain_box_class()));
    // The patcher must be stored before the node is made: a box without "#P" still gets a node,
    // but that node joins no graph.
    object_obex_store(b, S("#P"), self);
    b->domain = domain;
    b->node = patcherdomain_node_new(b, domain, inputs, outputs, nullptr);
    boxes.push_back(b);
    return b;
  }
};

// Cords: plain objects with end points the hook answers.
std::map<void*, std::pair<double, double>> g_ends;
// Returns false and leaves both coordinates untouched for a cord that is not in g_ends.
bool cord_endpoint(object* cord, double* x, double* y) {
  auto f = g_ends.find(cord);
  if (f == g_ends.end()) return false;
  *x = f->second.first;
  *y = f->second.second;
  return true;
}
// The caller frees the cord and clears g_ends. An entry left behind could be matched by a later
// object that happens to get the same address.
void* cord(double x, double y) {
  void* c = object_alloc(patcherdomain_box_class());
  g_ends[c] = {x, y};
  return c;
}

// Box a is built by hand and not with p.box, because the test needs the graph that
// patcherdomain_node_new hands back and frees the box before the patcher goes.
TEST(PatcherDomainTest, TheFirstNodeMakesTheGraphAndTheLastFreesIt) {
  PatcherdomainPatcher p;
  multigraph* g = nullptr;
  auto* a = static_cast<DomainBox*>(object_alloc(patcherdomain_box_class()));
  object_obex_store(a, S("#P"), p.self);
  a->domain = p.domain;
  a->node = patcherdomain_node_new(a, p.domain, 1, 1, &g);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->owner, p.self);
  EXPECT_EQ(patcherdomain_graph(a, p.domain), g);
  // The graph is also in the object registry, in a name space derived from the patcher and under
  // the domain's name. This is why a different domain name finds nothing in the next check.
  EXPECT_EQ(object_findregistered(zub::patcherdomain_namespace_of(p.self), p.domain), g);
  EXPECT_EQ(patcherdomain_graph(a, S("pd_other")), nullptr);
  DomainBox* b = p.box(1, 1);
  EXPECT_EQ(patcherdomain_graph(b, p.domain), g);
  EXPECT_EQ(linklist_getsize(g->nodes), 2);

  // Two nodes share the graph, so freeing the first leaves one and the graph must stay. Freeing
  // b's node below takes it to none.
  patcherdomain_node_free(a, p.domain, a->node);
  EXPECT_EQ(patcherdomain_graph(b, p.domain), g);
  object_free(a);
  patcherdomain_node_free(b, p.domain, b->node);
  EXPECT_EQ(patcherdomain_graph(b, p.domain), nullptr);
  // The patcher's destructor frees the node of each box it holds, and this one is already gone.
  b->node = nullptr;

  // A box outside any patcher gets a node but no graph.
  auto* lone = static_cast<DomainBox*>(object_alloc(patcherdomain_box_class()));
  // Here g still holds the address of the freed graph, so finding null afterwards shows that the
  // call overwrites it even when there is no graph.
  multinode* n = patcherdomain_node_new(lone, p.domain, 0, 0, &g);
  EXPECT_NE(n, nullptr);
  EXPECT_EQ(g, nullptr);
  patcherdomain_node_free(lone, p.domain, n);
  object_free(lone);
}

// Asks the accept function first and then makes the same connection anyway, so that both places
// where a loop can be stopped are covered.
TEST(PatcherDomainTest, LoopsAreRefusedAndReported) {
  HookGuard hook(zub::patcher_services().jpatchline_get_endpoint, &cord_endpoint);
  RecordingConsole console;
  PatcherdomainPatcher p;
  DomainBox* a = p.box(1, 1);
  DomainBox* b = p.box(1, 1);
  void* ab = cord(0, 0);
  void* ba = cord(0, 0);
  EXPECT_EQ(patcherdomain_simple_connectionaccept(a, b, 0, 0), 1);
  EXPECT_EQ(patcherdomain_simple_patchlineupdate(a, ab, PATCHERDOMAIN_LINE_ADDED, a, 0, b, 0), 0);
  // With a -> b in place, b -> a would close the circle a -> b -> a. The next check is the
  // shortest loop, a box into itself.
  EXPECT_EQ(patcherdomain_simple_connectionaccept(b, a, 0, 0), 0);
  EXPECT_EQ(patcherdomain_simple_connectionaccept(a, a, 0, 0), 0);
  // Only the source's own call counts.
  EXPECT_EQ(patcherdomain_simple_patchlineupdate(a, ba, PATCHERDOMAIN_LINE_ADDED, b, 0, a, 0), 0);
  // The update above answered 0, the same as a success, so this count is what shows that no edge
  // was made from b.
  EXPECT_EQ(b->node->outgoing, 0);
  // Added anyway: reported, and the graph is unchanged.
  EXPECT_EQ(patcherdomain_simple_patchlineupdate(b, ba, PATCHERDOMAIN_LINE_ADDED, b, 0, a, 0), -1);
  EXPECT_TRUE(console.has(1, "infinite loop connecting outlet 0 to (pd_box) inlet 0"));
  // The one edge left is that of ab; the refused cord must not leave a half-made edge behind.
  EXPECT_EQ(linklist_getsize(patcherdomain_graph(a, p.domain)->edges), 1);
  EXPECT_EQ(b->node->outgoing, 0);

  // Removing the cord removes the edge.
  patcherdomain_simple_patchlineupdate(a, ab, PATCHERDOMAIN_LINE_REMOVED, a, 0, b, 0);
  EXPECT_EQ(a->node->outgoing, 0);
  // The same question was answered 0 while a -> b existed, so the answer follows the present edges
  // and is not remembered.
  EXPECT_EQ(patcherdomain_simple_connectionaccept(b, a, 0, 0), 1);
  object_free(ab);
  object_free(ba);
  g_ends.clear();
}

// The source has an outlet and the sink has no inputs at all, so the refusal can come only from
// the sink's side.
TEST(PatcherDomainTest, ACordIntoInletZeroOfANodeWithoutInputsIsIgnored) {
  RecordingConsole console;
  PatcherdomainPatcher p;
  DomainBox* a = p.box(0, 1);
  DomainBox* sink = p.box(0, 0);
  void* c = cord(0, 0);
  EXPECT_EQ(patcherdomain_simple_patchlineupdate(a, c, PATCHERDOMAIN_LINE_ADDED, a, 0, sink, 0),
            -1);
  EXPECT_TRUE(console.has(1, "pd_box inlet 0 ignored"));
  EXPECT_EQ(a->node->outgoing, 0);
  object_free(c);
  g_ends.clear();
}

TEST(PatcherDomainTest, AnOutletsEdgesFollowTheirCordsEndPoints) {
  HookGuard hook(zub::patcher_services().jpatchline_get_endpoint, &cord_endpoint);
  PatcherdomainPatcher p;
  DomainBox* src = p.box(1, 1);
  DomainBox* d1 = p.box(1, 1);
  DomainBox* d2 = p.box(1, 1);
  DomainBox* d3 = p.box(1, 1);
  void* c1 = cord(10, 5);
  void* c2 = cord(30, 5);
  void* c3 = cord(10, 9);
  patcherdomain_simple_patchlineupdate(src, c1, 1, src, 0, d1, 0);
  patcherdomain_simple_patchlineupdate(src, c2, 1, src, 0, d2, 0);
  patcherdomain_simple_patchlineupdate(src, c3, 1, src, 0, d3, 0);
  auto cords = [&] {
    std::vector<void*> out;
    // Each item is an edge whose obj is the cord it stands for, so the cords can be read back in
    // the list's order.
    linklist* l = src->node->outputs[0];
    for (int32_t i = 0; i < linklist_getsize(l); ++i)
      out.push_back(static_cast<multiedge*>(linklist_getindex(l, i))->obj);
    return out;
  };
  // Right to left, then bottom to top.
  EXPECT_EQ(cords(), (std::vector<void*>{c2, c3, c1}));
  // Changing the end point alone does not sort the list. The moved message does, and then x gives
  // 40, 30, 10, which is c1, c2, c3.
  g_ends[c1] = {40, 0};
  EXPECT_EQ(cords(), (std::vector<void*>{c2, c3, c1}));
  patcherdomain_simple_patchlineupdate(src, c1, PATCHERDOMAIN_LINE_MOVED, src, 0, d1, 0);
  EXPECT_EQ(cords(), (std::vector<void*>{c1, c2, c3}));

  struct Case {
    std::pair<double, double> a, b;
    int32_t expect;
  };
  // The answer is 1 when the first edge belongs in front: the larger x, or the larger y when x is
  // equal. Equal points give 0, so neither goes before the other. NAN gives 0 because comparisons
  // with it are false.
  for (Case k : {Case{{2, 0}, {1, 0}, 1}, Case{{1, 0}, {2, 0}, 0}, Case{{1, 2}, {1, 1}, 1},
                 Case{{1, 1}, {1, 1}, 0}, Case{{NAN, 0}, {1, 0}, 0}}) {
    g_ends[c1] = k.a;
    g_ends[c2] = k.b;
    // d1 and d2 have one incoming edge each, so item 0 of their input lists is the edge of c1 and
    // of c2.
    EXPECT_EQ(patcherdomain_patchline_cmpfn(linklist_getindex(d1->node->inputs[0], 0),
                                            linklist_getindex(d2->node->inputs[0], 0)),
              k.expect);
  }
  for (void* c : {c1, c2, c3}) object_free(c);
  g_ends.clear();
}

TEST(PatcherDomainTest, OutletArrays) {
  object* x = static_cast<object*>(object_alloc(patcherdomain_box_class()));
  void** outs = nullptr;
  EXPECT_EQ(patcherdomain_makeoutlets(x, 0, &outs, nullptr), 0);
  EXPECT_EQ(outs, nullptr);
  ASSERT_EQ(patcherdomain_makeoutlets(x, 3, &outs, "signal"), 0);
  ASSERT_NE(outs, nullptr);
  EXPECT_EQ(outlet_count(x), 3);
  for (long i = 0; i < 3; ++i) EXPECT_EQ(outs[i], outlet_nth(x, i)) << i;
  // The array has one more slot than there are outlets, and a null marks its end.
  EXPECT_EQ(outs[3], nullptr);
  void* first = outs[0];

  // The new count comes before the array and the old count after it: 3 outlets become 1. The
  // outlet that stays is the same object, not a new one.
  ASSERT_EQ(patcherdomain_outlets_resize(x, 1, &outs, 3, nullptr), 0);
  EXPECT_EQ(outlet_count(x), 1);
  EXPECT_EQ(outs[0], first);
  EXPECT_EQ(outs[1], nullptr);
  ASSERT_EQ(patcherdomain_outlets_resize(x, 2, &outs, 1, "signal"), 0);
  EXPECT_EQ(outlet_count(x), 2);
  EXPECT_EQ(outs[1], outlet_nth(x, 1));
  EXPECT_EQ(outs[2], nullptr);
  // Going down to no outlets also gives up the array, so the pointer must come back null.
  ASSERT_EQ(patcherdomain_outlets_resize(x, 0, &outs, 2, nullptr), 0);
  EXPECT_EQ(outs, nullptr);
  EXPECT_EQ(outlet_count(x), 0);
  patcherdomain_makeoutlets(x, 2, &outs, nullptr);
  patcherdomain_freeoutlets(x, outs);
  object_free(x);
}

TEST(PatcherDomainTest, InletArrays) {
  object* x = static_cast<object*>(object_alloc(patcherdomain_box_class()));
  // Starts as a junk address that is not null, so a null afterwards proves that it was written.
  // One inlet is just the left one, which needs no proxy and so no array.
  void** ins = reinterpret_cast<void**>(1);
  EXPECT_EQ(patcherdomain_makeinlets(x, 1, &ins, nullptr), 0);
  EXPECT_EQ(ins, nullptr);
  EXPECT_EQ(inlet_count(x), 1);

  int32_t which = -1;
  ASSERT_EQ(patcherdomain_makeinlets(x, 3, &ins, &which), 0);
  EXPECT_EQ(inlet_count(x), 3);
  ASSERT_NE(ins, nullptr);
  // The left inlet has no proxy, so slot i holds the proxy of inlet i + 1. Three inlets give two
  // proxies and then the closing null.
  EXPECT_EQ(static_cast<proxy*>(ins[0])->number, 1);
  EXPECT_EQ(static_cast<proxy*>(ins[1])->number, 2);
  EXPECT_EQ(ins[2], nullptr);
  EXPECT_EQ(proxy_getinletptr(ins[0]), inlet_nth(x, 1));

  // Counts include the left inlet: 3 -> 4 appends the proxy of inlet 3.
  ASSERT_EQ(patcherdomain_inlets_resize(x, 4, &ins, 3), 0);
  EXPECT_EQ(inlet_count(x), 4);
  EXPECT_EQ(static_cast<proxy*>(ins[2])->number, 3);
  EXPECT_EQ(ins[3], nullptr);
  // From 4 inlets to 2 leaves one proxy, so the null moves from slot 3 to slot 1.
  ASSERT_EQ(patcherdomain_inlets_resize(x, 2, &ins, 4), 0);
  EXPECT_EQ(inlet_count(x), 2);
  EXPECT_EQ(ins[1], nullptr);
  patcherdomain_freeinlets(x, ins);
  patcherdomain_freeinlets(x, nullptr);
  object_free(x);

  // The object freed first, its proxies after: nothing is reached through freed records.
  object* y = static_cast<object*>(object_alloc(patcherdomain_box_class()));
  patcherdomain_makeinlets(y, 3, &ins, nullptr);
  object_free(y);
  // Null stands in for the object, which no longer exists; the proxies are reached through the
  // array alone.
  patcherdomain_freeinlets(nullptr, ins);
}

// A stand-in for the patcher layer's class factory: made with a name space and an argument.
std::vector<std::pair<symbol*, void*>> g_factories;
void* factory_new(intptr_t ns, intptr_t arg, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                  intptr_t) {
  static zubclass* c = [] {
    zubclass* k = class_new("jpatcher_classfactory", zub::to_method(&factory_new), nullptr,
                            long(sizeof(object)), nullptr, ATYPE_CANT, 0);
    class_register(S("nobox"), k);
    return k;
  }();
  // The check comes after the class is set up, so a call with zeros registers the class and makes
  // no object.
  if (!ns) return nullptr;
  g_factories.emplace_back(reinterpret_cast<symbol*>(ns), reinterpret_cast<void*>(arg));
  return object_alloc(c);
}

TEST(PatcherDomainTest, PrivateNameSpacesGetTheFactoryAndTheTextBoxClasses) {
  factory_new(0, 0, 0, 0, 0, 0, 0, 0);  // registers the class
  // The classes are made only if missing, since the class registry is shared by the whole process
  // and another test may have filled it.
  for (const char* name : {"newobj", "comment"})
    if (!class_findbyname(S("box"), S(name))) {
      zubclass* k = class_new(name, nullptr, nullptr, long(sizeof(object)), nullptr, 0);
      class_register(S("box"), k);
    }
  symbol* ns = S("pd_private_space");
  int arg = 0;
  g_factories.clear();
  void* r = patcherdomain_namespace_init(ns, &arg);
  EXPECT_EQ(r, nullptr);  // the last copy succeeded
  ASSERT_EQ(g_factories.size(), 1u);
  EXPECT_EQ(g_factories[0], (std::pair<symbol*, void*>{ns, &arg}));
  // The factory is registered under its own class name as the name space and ns as the name, the
  // reverse of the class look-ups below.
  void* factory = object_findregistered(S("jpatcher_classfactory"), ns);
  EXPECT_NE(factory, nullptr);
  zubclass* newobj = class_findbyname(ns, S("newobj"));
  ASSERT_NE(newobj, nullptr);
  EXPECT_NE(class_findbyname(ns, S("comment")), nullptr);
  // Again: the factory is kept and the name space's "newobj" answered.
  EXPECT_EQ(patcherdomain_namespace_init(ns, &arg), newobj);
  EXPECT_EQ(g_factories.size(), 1u);
  object_free(factory);

  // Registering a box class there keeps its box flag.
  zubclass* k = class_new("pd_domain_thing", nullptr, nullptr, long(sizeof(object)), nullptr, 0);
  k->flags |= CLASSFLAG_BOX;
  EXPECT_EQ(patcherdomain_class_register(ns, k), 0);
  EXPECT_EQ(class_findbyname(ns, S("pd_domain_thing")), k);
  EXPECT_TRUE(k->flags & CLASSFLAG_BOX);
}

}  // namespace
