// Queries of a patcher: connected cords, downstream marking, set filters, the nearest inlet, the
// next box in a direction, orderings, neighbours and the atom-array helpers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxio.h"
#include "patcher/internal.h"
#include "patcher/patcher.h"
#include "patcher/patcherdoc.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "kernel/runtime/hashtab.h"
#include "patcher/queries.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"

namespace zub::test {
namespace {

class QueriesTest : public PatcherTest {
 protected:
  t_jpatchline* wire(t_jpatcher* p, t_jbox* a, t_jbox* b, long outlet = 0, long inlet = 0) {
    return jpatcher_doconnectobj(p, a, outlet, b, inlet);
  }
  static std::vector<atom> boxes(std::initializer_list<t_jbox*> list) {
    std::vector<atom> v;
    for (t_jbox* b : list) v.push_back(aobj(b));
    return v;
  }
  static std::vector<void*> things(long n, atom* av) {
    std::vector<void*> v;
    for (long i = 0; i < n; ++i) v.push_back(av[i].value.w_obj);
    return v;
  }
};

TEST_F(QueriesTest, ConnectedCordsByWhichEndsLieInTheSet) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 0, 50);
  t_jbox* c = add_at(p, 0, 100);
  t_jbox* x = add_at(p, 100, 0);
  t_jpatchline* ab = wire(p, a, b);
  t_jpatchline* bc = wire(p, b, c);
  t_jpatchline* xb = wire(p, x, b);
  std::vector<atom> set = boxes({a, b});
  using Query = long (*)(t_jpatcher*, long, atom*, long*, atom**);
  struct Case {
    Query query;
    std::vector<void*> want;
  } cases[] = {
      {&jpatcher_getfullyconnectedlines, {ab}},
      {&jpatcher_getinletlines, {ab, xb}},
      {&jpatcher_getoutletlines, {ab, bc}},
  };
  for (const Case& k : cases) {
    long n = -1;
    atom* out = nullptr;
    ASSERT_EQ(k.query(p, long(set.size()), set.data(), &n, &out), 0);
    std::vector<void*> got = things(n, out);
    std::sort(got.begin(), got.end());
    std::vector<void*> want = k.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    sysmem_freeptr(out);
  }
  // Nothing qualifying: count 0 and no array; a missing output is refused.
  std::vector<atom> lone = boxes({c});
  long n = 5;
  atom* out = reinterpret_cast<atom*>(&n);
  EXPECT_EQ(jpatcher_getfullyconnectedlines(p, 1, lone.data(), &n, &out), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(jpatcher_getinletlines(p, 1, lone.data(), nullptr, &out), -1);
  // The marks of the query are gone afterwards.
  EXPECT_EQ(p->p_tempmark, 0u);
}

TEST_F(QueriesTest, CopyingTwoOfThreeBoxesWritesOneCord) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 0, 50);
  t_jbox* c = add_at(p, 0, 100);
  wire(p, a, b);
  wire(p, b, c);
  wire(p, c, a, 1, 0);
  std::vector<atom> set = boxes({a, b});
  long n = 0;
  atom* lines = nullptr;
  ASSERT_EQ(jpatcher_getfullyconnectedlines(p, 2, set.data(), &n, &lines), 0);
  dictionary* d = dictionary_new();
  jpatcher_appendboxestodictionary(p, d, 2, set.data());
  jpatcher_appendlinestodictionary(p, d, n, lines);
  long nb = 0, nl = 0;
  atom* av = nullptr;
  dictionary_getatoms(d, S("boxes"), &nb, &av);
  dictionary_getatoms(d, S("lines"), &nl, &av);
  EXPECT_EQ(nb, 2);
  ASSERT_EQ(nl, 1);
  dictionary* entry = nullptr;
  dictionary_getdictionary(reinterpret_cast<dictionary*>(av[0].value.w_obj), S("patchline"),
                           reinterpret_cast<object**>(&entry));
  ASSERT_NE(entry, nullptr);
  long ac = 0;
  atom* src = nullptr;
  dictionary_getatoms(entry, S("source"), &ac, &src);
  ASSERT_EQ(ac, 2);
  EXPECT_EQ(src[0].value.w_sym, a->b_id);
  sysmem_freeptr(lines);
  object_free(d);
}

TEST_F(QueriesTest, FindConnectedFollowsCordsDownstreamOnly) {
  t_jpatcher* p = new_patcher();
  t_jbox* up = add_at(p, 0, 0);
  t_jbox* a = add_at(p, 0, 50);
  t_jbox* b = add_at(p, 0, 100);
  t_jbox* c = add_at(p, 0, 150);
  add_at(p, 200, 0);  // unconnected
  wire(p, up, a);
  wire(p, a, b);
  wire(p, b, c);
  wire(p, c, a, 1, 0);  // a loop back ends the walk
  jpatcher_box_pushtemp(p);
  jpatcher_box_settemp(p, up, 1);
  std::vector<atom> set = boxes({a});
  long n = 0;
  atom* out = nullptr;
  ASSERT_EQ(jpatcher_findconnected(p, 1, set.data(), &n, &out), 0);
  // In box-list order: the boxes made last lie furthest back.
  EXPECT_EQ(things(n, out), (std::vector<void*>{c, b, a}));
  sysmem_freeptr(out);
  // The mark the caller held survives the query.
  EXPECT_TRUE(jbox_ismarked(up));
  jpatcher_box_poptemp(p);
}

// A chain of 100,000 boxes: marking walks it with a work list, where a recursion per cord would
// run out of stack. The chain is made of bare box and cord records (the marking reads only the
// cords of each box and the marks), so that it is quick to build under the sanitizers too.
TEST_F(QueriesTest, MarkConnectedWalksALongChainWithoutRecursion) {
  constexpr size_t kBoxes = 100000;
  std::vector<t_jbox> boxes(kBoxes);
  std::vector<zub::patcher::BoxLinks> links(kBoxes);
  std::vector<t_jpatchline> cords(kBoxes - 1);
  for (size_t i = 0; i < kBoxes; ++i) boxes[i].b_links = &links[i];
  for (size_t i = 0; i + 1 < kBoxes; ++i) {
    cords[i].box1 = &boxes[i];
    cords[i].box2 = &boxes[i + 1];
    links[i].lines.push_back(&cords[i]);
    links[i + 1].lines.push_back(&cords[i]);
  }
  auto p = std::make_unique<t_jpatcher>();
  boxes[0].b_temp = 1;
  jpatcher_markconnected(p.get(), &boxes[0]);
  EXPECT_EQ(p->p_tempmark, uint32_t(kBoxes - 1));
  EXPECT_EQ(boxes.back().b_temp, 1u);
  // Marked boxes are not walked again: a cord back to the start changes nothing.
  t_jpatchline back{};
  back.box1 = &boxes.back();
  back.box2 = &boxes[0];
  links.back().lines.push_back(&back);
  p->p_tempmark = 0;
  jpatcher_markconnected(p.get(), &boxes[kBoxes / 2]);
  EXPECT_EQ(p->p_tempmark, 0u);
}

TEST_F(QueriesTest, QueryAttrComparesTypeAndValue) {
  t_jpatcher* p = new_patcher();
  t_jbox* small = add_text(p, "a", 100, 20, "\"fontsize\": 3");
  t_jbox* five = add_text(p, "b", 100, 20, "\"fontsize\": 5");
  t_jbox* big = add_text(p, "c", 100, 20, "\"fontsize\": 9");
  t_jbox* hidden = add_text(p, "d", 100, 20, "\"hidden\": 1, \"fontsize\": 1");
  struct Case {
    const char* what;
    const char* attr;
    long op;
    long negate;
    std::vector<atom> values;
    std::vector<void*> kept;
    const char* error;
  } cases[] = {
      {"at or above 5", "fontsize", 1, 0, {along(5)}, {five, big}, nullptr},
      {"below 5 (negated)", "fontsize", 1, 1, {along(5)}, {small, hidden}, nullptr},
      {"below 5", "fontsize", -1, 0, {afloat(5)}, {small, hidden}, nullptr},
      {"equal value and type", "hidden", 0, 0, {along(1)}, {hidden}, nullptr},
      {"1.0 is not 1", "hidden", 0, 0, {afloat(1)}, {}, nullptr},
      {"unequal", "hidden", 0, 1, {along(1)}, {small, five, big}, nullptr},
      {"list with op -1", "patching_rect", -1, 0,
       {afloat(10), afloat(20), afloat(100), afloat(20)}, {},
       "jpatcher_queryattr: can't test array attr in this way"},
      {"symbols are not ordered", "varname", 1, 0, {asym("x")}, {},
       "jpatcher_queryattr: not meaningful on this data type"},
      {"unknown operation", "fontsize", 7, 0, {along(5)}, {},
       "jpatcher_queryattr: unknown attr_op"},
  };
  object_attr_setsym(small, S("varname"), S("q"));
  object_attr_setsym(five, S("varname"), S("r"));
  object_attr_setsym(big, S("varname"), S("s"));
  object_attr_setsym(hidden, S("varname"), S("t"));
  for (Case& k : cases) {
    SCOPED_TRACE(k.what);
    console_.clear();
    std::vector<atom> set = boxes({small, five, big, hidden});
    long n = long(set.size());
    ASSERT_EQ(jpatcher_queryattr(p, S(k.attr), k.op, k.negate, long(k.values.size()),
                                 k.values.data(), &n, set.data()),
              0);
    EXPECT_EQ(things(n, set.data()), k.kept);
    if (k.error) {
      EXPECT_TRUE(console_.has(1, k.error));
    }
  }
  std::vector<atom> set = boxes({small});
  long n = 1;
  EXPECT_EQ(jpatcher_queryattr(p, S("fontsize"), 0, 0, 0, nullptr, &n, set.data()), -1);
}

TEST_F(QueriesTest, SetFiltersKeepTheirBoxesInOrder) {
  t_jpatcher* p = new_patcher();
  t_jbox* top = add_at(p, 0, 0);       // 0..50 x 0..20
  t_jbox* middle = add_at(p, 100, 40);  // 100..150 x 40..60
  t_jbox* low = add_text(p, "t", 100, 20, "\"patching_rect\": [0, 100, 100, 20]");
  using Filter = std::function<long(long*, atom*)>;
  struct Case {
    const char* what;
    Filter filter;
    std::vector<void*> kept;
  } cases[] = {
      {"top edge at or below 40",
       [&](long* n, atom* av) { return jpatcher_boxverticalposition(p, 40, 0, 1, n, av); },
       {middle, low}},
      {"bottom edge above 60",
       [&](long* n, atom* av) { return jpatcher_boxverticalposition(p, 60, 1, 0, n, av); },
       {top}},
      {"bottom edge at 60 is not above it",
       [&](long* n, atom* av) { return jpatcher_boxverticalposition(p, 60, 0, 0, n, av); },
       {middle, low}},
      {"point inside",
       [&](long* n, atom* av) {
         return jpatcher_ptintersectsboxrect(p, t_pt{120, 50}, S("patching_rect"), n, av);
       },
       {middle}},
      {"rectangle across two",
       [&](long* n, atom* av) {
         return jpatcher_rectintersectsboxrect(p, t_rect{40, 10, 70, 40}, S("patching_rect"), n,
                                               av);
       },
       {top, middle}},
      {"understands int",
       [&](long* n, atom* av) { return jpatcher_understands(p, S("int"), n, av); },
       {top, middle}},
  };
  for (const Case& k : cases) {
    std::vector<atom> set = boxes({top, middle, low});
    long n = 3;
    ASSERT_EQ(k.filter(&n, set.data()), 0) << k.what;
    EXPECT_EQ(things(n, set.data()), k.kept) << k.what;
  }
  // Marked boxes and empty atoms leave the array.
  jpatcher_box_pushtemp(p);
  jpatcher_box_settemp(p, middle, 1);
  std::vector<atom> set = boxes({top, middle, low});
  set.insert(set.begin() + 1, aobj(nullptr));
  long n = long(set.size());
  EXPECT_EQ(jpatcher_excludemarkedboxes(p, &n, set.data()), 0);
  EXPECT_EQ(things(n, set.data()), (std::vector<void*>{top, low}));
  jpatcher_box_poptemp(p);
  EXPECT_EQ(jpatcher_understands(nullptr, S("int"), &n, set.data()), -1);
}

TEST_F(QueriesTest, FindNextBoxPrefersOverlapAcrossTheDirection) {
  t_jpatcher* p = new_patcher();
  t_jbox* from = add_at(p, 100, 100);  // 50 by 20
  t_jbox* near_off = add_at(p, 160, 300);  // nearer to the right, but far below
  t_jbox* far_level = add_at(p, 400, 100);  // further, overlapping vertically
  t_jbox* above = add_at(p, 110, 20);
  t_jbox* result = reinterpret_cast<t_jbox*>(&result);
  EXPECT_EQ(jpatcher_findnextbox(p, nullptr, from, 4, 0, nullptr, &result), 0);
  EXPECT_EQ(result, far_level);
  jpatcher_findnextbox(p, nullptr, from, 1, 0, nullptr, &result);
  EXPECT_EQ(result, above);
  jpatcher_findnextbox(p, nullptr, from, 2, 0, nullptr, &result);
  EXPECT_EQ(result, near_off);
  jpatcher_findnextbox(p, nullptr, from, 3, 0, nullptr, &result);
  EXPECT_EQ(result, nullptr);
  jpatcher_findnextbox(p, nullptr, from, 5, 0, nullptr, &result);
  EXPECT_EQ(result, nullptr);
}

TEST_F(QueriesTest, NeighboursKeepTheNearestUpToTheCapacity) {
  t_jpatcher* p = new_patcher();
  t_jbox* ref = add_at(p, 0, 0);  // centre x 25, bottom 20
  t_jbox* d30 = add_at(p, 0, 50);
  t_jbox* d10 = add_at(p, 0, 30);
  t_jbox* d20 = add_at(p, 0, 40);
  long n = 0;
  atom* out = nullptr;
  ASSERT_EQ(jpatcher_getneighbors(p, ref, 0, 2, nullptr, &n, &out), 0);
  std::vector<void*> got = things(n, out);
  std::sort(got.begin(), got.end());
  std::vector<void*> want{d10, d20};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  sysmem_freeptr(out);
  (void)d30;
  // An excluded class leaves every box out.
  symbol* exclude[] = {S(kTestBox), S("")};
  ASSERT_EQ(jpatcher_getneighbors(p, ref, 0, 2, exclude, &n, &out), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(out, nullptr);
}

TEST_F(QueriesTest, SortsAreStableAndFollowTheStacking) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 30, 0);
  t_jbox* b = add_at(p, 10, 0);
  t_jbox* c = add_at(p, 30, 0);
  t_jbox* d = add_at(p, 10, 0);
  std::vector<atom> set = boxes({a, b, c, d});
  ASSERT_EQ(jpatcher_sortboxes_byxpos_sym(p, S("patching_rect"), 1, 4, set.data()), 0);
  EXPECT_EQ(things(4, set.data()), (std::vector<void*>{b, d, a, c}));
  // Right to left puts a box first only when it lies strictly further right: equal ones turn
  // round.
  ASSERT_EQ(jpatcher_sortboxes_byxpos_sym(p, S("patching_rect"), 0, 4, set.data()), 0);
  EXPECT_EQ(things(4, set.data()), (std::vector<void*>{c, a, d, b}));

  // Stacking from the back: d, c, a, then b brought to the front.
  jbox_bringtofront(b);
  set = boxes({d, b, a});
  ASSERT_EQ(jpatcher_sortboxes_byzorder(p, 1, 3, set.data()), 0);
  EXPECT_EQ(things(3, set.data()), (std::vector<void*>{b, a, d}));
  ASSERT_EQ(jpatcher_sortboxes_byzorder(p, 0, 3, set.data()), 0);
  EXPECT_EQ(things(3, set.data()), (std::vector<void*>{d, a, b}));
  EXPECT_EQ(jpatcher_sortboxes_byzorder(nullptr, 0, 3, set.data()), -1);
}

TEST_F(QueriesTest, CordsSortByTheirLeftmostEnd) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 300, 0);
  t_jbox* b = add_at(p, 100, 100);
  t_jbox* c = add_at(p, 200, 200);
  t_jpatchline* ab = wire(p, a, b);  // leftmost end 100
  t_jpatchline* ac = wire(p, a, c);  // 200
  t_jpatchline* cb = wire(p, c, b, 1, 1);  // 100, made later
  std::vector<atom> cords{aobj(ac), aobj(ab), aobj(cb)};
  ASSERT_EQ(jpatcher_sortlines(p, 3, cords.data()), 0);
  EXPECT_EQ(things(3, cords.data()), (std::vector<void*>{ab, cb, ac}));
  cords.push_back(aobj(a));  // a box is no cord
  EXPECT_EQ(jpatcher_sortlines(p, 4, cords.data()), -1);
}

TEST_F(QueriesTest, NearestInletTiesGoToTheEarlierBox) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_text(p, "a", 100, 20);  // one inlet, at 10, 20
  t_jbox* b = add_json(
      p, R"({"zubclass": "texttestbox", "patching_rect": [210, 20, 100, 20], "text": "b"})");
  t_rect io{0, 0, 0, 0};
  double m = 0;
  jbox_ioplacement(a, nullptr, 0, &io, &m, 0);
  const double cx = 10 + io.x + io.width / 2, cy = 20 + io.y + io.height / 2;
  std::vector<atom> set = boxes({a, b});
  t_jbox* found = nullptr;
  long index = 7;
  ASSERT_EQ(jpatcher_nearestinlet(p, nullptr, cx + 100, cy, 2, set.data(), &found, &index), 0);
  EXPECT_EQ(found, a);
  EXPECT_EQ(index, 0);
  set = boxes({b, a});
  jpatcher_nearestinlet(p, nullptr, cx + 100, cy, 2, set.data(), &found, &index);
  EXPECT_EQ(found, b);
  // Nothing within reach of the bound: no box, index -1.
  jpatcher_nearestoutlet(p, nullptr, 1e6, 1e6, 2, set.data(), &found, &index);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(jpatcher_nearestinlet(p, nullptr, 0, 0, 2, nullptr, &found, &index), -1);
}

// What the iteration step was given, in order.
struct Visits {
  std::vector<object*> seen;
  object* stop_at = nullptr;
};

long queries_visit(void* arg, object* x) {
  auto* v = static_cast<Visits*>(arg);
  v->seen.push_back(x);
  return x == v->stop_at ? 1 : 0;
}

TEST_F(QueriesTest, IterationFlags) {
  t_jpatcher* p = new_patcher();
  t_jbox* holder = nullptr;
  t_jpatcher* sub = add_subpatcher(p, &holder);
  t_jbox* inner = add_at(sub, 0, 0);
  t_jbox* plain = add_at(p, 0, 0);
  auto* P = reinterpret_cast<object*>(p);
  auto* H = reinterpret_cast<object*>(holder);
  auto* I = reinterpret_cast<object*>(inner);
  auto* B = reinterpret_cast<object*>(plain);
  struct Case {
    long flags;
    std::vector<object*> seen;
  } cases[] = {
      {JPATCHER_ITERATE_PASSBOX, {B, H}},
      {JPATCHER_ITERATE_PASSBOX | JPATCHER_ITERATE_DESCEND, {B, H, I}},
      {JPATCHER_ITERATE_PASSBOX | JPATCHER_ITERATE_DESCEND | JPATCHER_ITERATE_PATCHERFIRST,
       {P, B, H, I}},
  };
  for (const Case& k : cases) {
    Visits v;
    object* result = P;
    EXPECT_EQ(jpatcher_iterate(p, &queries_visit, &v, k.flags, &result), 0);
    EXPECT_EQ(v.seen, k.seen) << k.flags;
    EXPECT_EQ(result, nullptr);
  }
  // Another name space is left out when only the "box" name space is asked for.
  sub->p_classnamespace = S("other");
  Visits v;
  jpatcher_iterate(p, &queries_visit, &v,
                   JPATCHER_ITERATE_PASSBOX | JPATCHER_ITERATE_DESCEND |
                       JPATCHER_ITERATE_BOXNAMESPACE,
                   nullptr);
  EXPECT_EQ(v.seen, (std::vector<object*>{B, H}));
  sub->p_classnamespace = S("box");
  // A non-zero answer stops the walk and names the box.
  Visits stop;
  stop.stop_at = I;
  object* result = nullptr;
  EXPECT_EQ(jpatcher_iterate(p, &queries_visit, &stop,
                             JPATCHER_ITERATE_PASSBOX | JPATCHER_ITERATE_DESCEND, &result),
            1);
  EXPECT_EQ(result, I);
}

// The patchers a traversal was shown, answering the one it should stop at.
struct Traversed {
  std::vector<t_jpatcher*> seen;
  t_jpatcher* stop_at = nullptr;
};

void* traversed(t_jpatcher* x, void* arg) {
  auto* t = static_cast<Traversed*>(arg);
  t->seen.push_back(x);
  return x == t->stop_at ? x : nullptr;
}

// The record of the fixture's subpatcher box, so that a test can make two boxes show one
// patcher.
struct SubboxRecord {
  t_jbox b;
  t_jpatcher* sub;
};

TEST_F(QueriesTest, AVisitedTableWalksEachPatcherOnce) {
  t_jpatcher* p = new_patcher();
  t_jbox* first = nullptr;
  t_jpatcher* shared = add_subpatcher(p, &first);
  t_jbox* second = nullptr;
  add_subpatcher(p, &second);
  auto* rec = reinterpret_cast<SubboxRecord*>(second);
  t_jpatcher* own = rec->sub;
  rec->sub = shared;  // both boxes now lead to the same patcher
  Traversed t;
  void* result = nullptr;
  jpatcher_traverse_flags(p, zub::to_method(&traversed), &t, &result, 0);
  EXPECT_EQ(t.seen, (std::vector<t_jpatcher*>{p, shared, shared}));
  hashtab* visited = hashtab_new(0);
  t = Traversed{};
  jpatcher_traverseunique(p, zub::to_method(&traversed), &t, visited, &result);
  EXPECT_EQ(t.seen, (std::vector<t_jpatcher*>{p, shared}));
  // Walked again with the same table: nothing is new.
  t = Traversed{};
  jpatcher_traverseunique(p, zub::to_method(&traversed), &t, visited, &result);
  EXPECT_TRUE(t.seen.empty());
  object_free(visited);
  rec->sub = own;
}

// The patcher's walk messages, called as other code calls them: a patcher shown by two boxes, with
// one more inside it.
TEST_F(QueriesTest, TraverseMessages) {
  t_jpatcher* p = new_patcher();
  t_jbox* first = nullptr;
  t_jpatcher* shared = add_subpatcher(p, &first);
  t_jpatcher* deeper = add_subpatcher(shared, nullptr);
  t_jbox* second = nullptr;
  add_subpatcher(p, &second);
  auto* rec = reinterpret_cast<SubboxRecord*>(second);
  t_jpatcher* own = rec->sub;
  rec->sub = shared;
  struct Case {
    const char* selector;
    t_jpatcher* stop_at;
    std::vector<t_jpatcher*> seen;
  } cases[] = {
      {"traverse", nullptr, {p, shared, deeper, shared, deeper}},
      {"traverseunique", nullptr, {p, shared, deeper}},
      // The first non-zero answer ends the walk: the second box is never reached.
      {"traverse", deeper, {p, shared, deeper}},
      {"traverseunique", deeper, {p, shared, deeper}},
      {"traverse", p, {p}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.selector) + (k.stop_at ? " with a stop" : ""));
    Traversed t;
    t.stop_at = k.stop_at;
    void* result = &t;  // overwritten by every walk
    method fn = zub::to_method(&traversed);
    hashtab* visited = hashtab_new(0);
    void* answer = std::string(k.selector) == "traverse"
                       ? object_method(p, S("traverse"), fn, &t, &result)
                       : object_method(p, S("traverseunique"), fn, &t, visited, &result);
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(t.seen, k.seen);
    EXPECT_EQ(result, k.stop_at);
    object_free(visited);
  }
  // The unique walk marks what it visited; "traverseclear" clears the whole tree.
  EXPECT_EQ(p->p_visited, 1);
  EXPECT_EQ(deeper->p_visited, 1);
  object_method(p, S("traverseclear"));
  for (t_jpatcher* x : {p, shared, deeper}) EXPECT_EQ(x->p_visited, 0);
  rec->sub = own;
}

TEST_F(QueriesTest, PerBoxStepsCalledDirectly) {
  t_jpatcher* p = new_patcher();
  t_jbox* holder = nullptr;
  t_jpatcher* sub = add_subpatcher(p, &holder);
  t_jbox* deeper_holder = nullptr;
  t_jpatcher* deeper = add_subpatcher(sub, &deeper_holder);
  t_jbox* inner = add_at(deeper, 0, 0);
  t_jbox* plain = add_at(p, 0, 0);

  // Iteration: the box where the function said stop, even from inside a subpatcher.
  Visits v;
  v.stop_at = reinterpret_cast<object*>(plain);
  t_jpatcher_iterate it{&queries_visit, &v, JPATCHER_ITERATE_PASSBOX};
  EXPECT_EQ(jpatcher_iterate_iterfun(plain, &it), plain);
  v = Visits{};
  v.stop_at = reinterpret_cast<object*>(inner);
  EXPECT_EQ(jpatcher_iterate_iterfun(holder, &it), nullptr);  // no descent without flag 1
  it.flags |= JPATCHER_ITERATE_DESCEND;
  EXPECT_EQ(jpatcher_iterate_iterfun(holder, &it), inner);
  v = Visits{};
  v.stop_at = reinterpret_cast<object*>(inner);
  EXPECT_EQ(jpatcher_iterate_iterfun(holder, &it), inner);
  EXPECT_EQ(v.seen, (std::vector<object*>{reinterpret_cast<object*>(holder),
                                          reinterpret_cast<object*>(deeper_holder),
                                          reinterpret_cast<object*>(inner)}));

  // Traversal: 1 to stop, with the answer kept; flag 4 only spares the answering patcher's
  // contents; post-order shows the deeper patcher first.
  Traversed t;
  t.stop_at = sub;
  t_jpatcher_traverse tr{zub::to_method(&traversed), &t, 0, nullptr, nullptr};
  EXPECT_EQ(jpatcher_traverse_iterfun(holder, &tr), 1);
  EXPECT_EQ(tr.result, sub);
  EXPECT_EQ(t.seen, (std::vector<t_jpatcher*>{sub}));
  t = Traversed{};
  t.stop_at = sub;
  tr = t_jpatcher_traverse{zub::to_method(&traversed), &t, JPATCHER_TRAVERSE_SKIPONANSWER,
                           nullptr, nullptr};
  EXPECT_EQ(jpatcher_traverse_iterfun(holder, &tr), 0);
  EXPECT_EQ(tr.result, nullptr);
  EXPECT_EQ(t.seen, (std::vector<t_jpatcher*>{sub}));
  t = Traversed{};
  tr = t_jpatcher_traverse{zub::to_method(&traversed), &t, JPATCHER_TRAVERSE_POSTORDER, nullptr,
                           nullptr};
  EXPECT_EQ(jpatcher_traverse_iterfun(holder, &tr), 0);
  EXPECT_EQ(t.seen, (std::vector<t_jpatcher*>{deeper, sub}));
  t = Traversed{};
  EXPECT_EQ(jpatcher_traverse_iterfun(plain, &tr), 0);
  EXPECT_TRUE(t.seen.empty());
  // Post-order, an answer comes after the contents: it ends the walk even with flag 4.
  t = Traversed{};
  t.stop_at = deeper;
  tr = t_jpatcher_traverse{zub::to_method(&traversed), &t,
                           JPATCHER_TRAVERSE_POSTORDER | JPATCHER_TRAVERSE_SKIPONANSWER, nullptr,
                           nullptr};
  EXPECT_EQ(jpatcher_traverse_iterfun(holder, &tr), 1);
  EXPECT_EQ(tr.result, deeper);
  EXPECT_EQ(t.seen, (std::vector<t_jpatcher*>{deeper}));

  // Neighbours: distances 30, 10, 20 with room for two keep 10 and 20; the reference is skipped.
  t_jpatcher* q = new_patcher();
  t_jbox* ref = add_at(q, 0, 0);  // centre x 25, bottom 20
  t_jbox* d30 = add_at(q, 0, 50);
  t_jbox* d10 = add_at(q, 0, 30);
  t_jbox* d20 = add_at(q, 0, 40);
  t_jbox* found[2] = {};
  double distances[2] = {};
  t_jpatcher_neighbors s{ref, 0, nullptr, 25, 20, 2, 0, found, distances};
  for (t_jbox* b : {ref, d30, d10, d20}) EXPECT_EQ(jpatcher_getneighbors_iterfun(&s, b), 0);
  ASSERT_EQ(s.count, 2);
  EXPECT_EQ(found[0], d20);
  EXPECT_EQ(found[1], d10);
  EXPECT_EQ(distances[0], 20);
  EXPECT_EQ(distances[1], 10);
}

TEST_F(QueriesTest, StringOrder) {
  struct Case {
    const char* a;
    const char* b;
    long before;
  } cases[] = {{"abc", "abd", 1}, {"abd", "abc", 0}, {"ab", "abc", 1},
               {"abc", "ab", 0},  {"same", "same", 1}, {"\xc3", "a", 1}};
  for (const Case& k : cases) EXPECT_EQ(jpatcher_string_cmpfn(k.a, k.b), k.before) << k.a;
}

TEST_F(QueriesTest, AtomArrays) {
  atom src[2] = {along(1), asym("x")};
  atom* dst = nullptr;
  EXPECT_EQ(atom_copyargv(0, nullptr, &dst), 0);
  EXPECT_EQ(atom_copyargv(2, nullptr, &dst), -1);
  ASSERT_EQ(atom_copyargv(2, src, &dst), 0);
  EXPECT_EQ(describe(dst[1]), describe(src[1]));
  long n = 2;
  ASSERT_EQ(jpatcher_atomrealloc(5, &n, &dst), 0);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(describe(dst[0]), describe(src[0]));
  ASSERT_EQ(jpatcher_atomrealloc(0, &n, &dst), 0);
  EXPECT_EQ(n, 0);
  EXPECT_NE(dst, nullptr);  // the array stays with its owner
  sysmem_freeptr(dst);
  EXPECT_EQ(jpatcher_atomrealloc(3, nullptr, &dst), -1);
}

}  // namespace
}  // namespace zub::test

namespace zub::test {
namespace {

// The id table against a reference map through many adds and removes, where removals in the
// middle of probe chains must keep every later id reachable. The names mix the id maker's form
// "obj-n" (near and far numbers) with other names and forms it never writes.
TEST(BoxIdTable, AgreesWithAMapThroughAddsAndRemoves) {
  zub::patcher::BoxIdTable table;
  std::unordered_map<symbol*, t_jbox*> ref;
  std::vector<symbol*> names;
  for (int i = 0; i < 3000; ++i)
    names.push_back(gensym(("idtable-" + std::to_string(i)).c_str()));
  for (long n : {0L, 1L, 2L, 63L, 64L, 700L, 131071L, 131072L, 131073L, 4194303L, 4194304L}) {
    names.push_back(gensym(("obj-" + std::to_string(n)).c_str()));
    names.push_back(gensym(("obj-0" + std::to_string(n)).c_str()));
  }
  for (int i = 0; i < 600; ++i) names.push_back(gensym(("obj-" + std::to_string(i)).c_str()));
  auto box = [](int i) { return reinterpret_cast<t_jbox*>(uintptr_t(16 * (i + 1))); };
  uint32_t r = 12345;
  for (int step = 0; step < 40000; ++step) {
    r = r * 1664525u + 1013904223u;
    const int i = int((r >> 8) % names.size());
    symbol* id = names[size_t(i)];
    if ((r >> 4) % 3 == 0) {
      // Removing names the box only when it is the one mapped.
      t_jbox* who = (r & 1) ? box(i) : box(i + 1);
      table.erase(id, who);
      if (ref.count(id) && ref[id] == who) ref.erase(id);
    } else {
      t_jbox* who = (r & 2) ? box(i) : box(i + 1);
      table.set(id, who);
      ref[id] = who;
    }
  }
  for (symbol* id : names) {
    auto it = ref.find(id);
    EXPECT_EQ(table.find(id), it == ref.end() ? nullptr : it->second) << id->name;
  }
  EXPECT_EQ(table.find(nullptr), nullptr);
  EXPECT_EQ(table.size(), ref.size());
  // The first free number agrees with the ids held.
  for (long n = 0; n < 800; ++n) {
    long free = n;
    while (ref.count(gensym(("obj-" + std::to_string(free)).c_str()))) ++free;
    EXPECT_EQ(table.first_free_number(n), free) << n;
  }
}

}  // namespace
}  // namespace zub::test
