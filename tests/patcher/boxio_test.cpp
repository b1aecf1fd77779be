// Inlets and outlets of boxes: placement, hit tests, the order in which an outlet serves its
// connections, whether a connection is possible, dynamic inlets.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/critical.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/boxio.h"
#include "patcher/patcher.h"
#include "patcher/services.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"

namespace zub::test {
namespace {

class BoxIoTest : public PatcherTest {
 protected:
  // A test box of the width with `inlets` inlets.
  t_jbox* box_with_inlets(t_jpatcher* p, double width, int inlets) {
    char text[128];
    std::snprintf(text, sizeof text, "@zubclass testbox @patching_rect 0 0 %g 20", width);
    t_jbox* b = add(p, text);
    if (inlets == 1) {
      b->b_drawfirstin = 0;
    } else {
      for (int i = 2; i < inlets; ++i) inlet_append(b, b, nullptr, nullptr);
    }
    jbox_io(b);
    return b;
  }
};

TEST_F(BoxIoTest, PlacementTable) {
  t_jpatcher* p = new_patcher();
  struct Case {
    double width;
    int inlets;
    int n;
    double x, w;
  };
  const Case cases[] = {
      {16, 1, 0, 6, 7},  {15, 1, 0, 6, 6},  {12, 1, 0, 3, 6},   {10, 1, 0, 1, 6},
      {40, 10, 0, 0, 4}, {40, 10, 1, 4, 4}, {40, 10, 9, 36, 4}, {100, 2, 0, 6, 7},
      {100, 2, 1, 87, 7},
  };
  for (const Case& c : cases) {
    t_jbox* b = box_with_inlets(p, c.width, c.inlets);
    ASSERT_EQ(jbox_numinlets(b), c.inlets);
    t_rect r{};
    ASSERT_EQ(jbox_ioplacement(b, nullptr, c.n, &r, nullptr, 0), 0);
    EXPECT_NEAR(r.x, c.x, 1e-9) << c.width << " wide, " << c.inlets << " inlets, #" << c.n;
    EXPECT_NEAR(r.width, c.w, 1e-9) << c.width << " wide, " << c.inlets << " inlets, #" << c.n;
    EXPECT_EQ(jbox_ioplacement(b, nullptr, c.inlets, &r, nullptr, 0), -1);
  }
  // The records keep their whole-number x.
  t_jbox* ten = box_with_inlets(p, 40, 10);
  std::vector<int> xs;
  for (inlet* in = ten->b_ob.inlets; in; in = in->next) xs.push_back(in->xpos);
  EXPECT_EQ(xs, (std::vector<int>{4, 8, 12, 16, 20, 24, 28, 32, 36}));
}

// The place each inlet and outlet record keeps is the left edge of its placement, truncated,
// for every width and count: narrow boxes where there is no room, lone ones, crowded rows.
TEST_F(BoxIoTest, RecordsKeepTheLeftEdgeOfTheirPlacement) {
  t_jpatcher* p = new_patcher();
  for (double width : {3.0, 8.0, 10.0, 12.5, 15.0, 16.0, 23.0, 40.0, 101.5, 300.0}) {
    for (int count : {1, 2, 3, 5, 10, 30}) {
      t_jbox* b = box_with_inlets(p, width, count);
      for (int i = 0; i < count; ++i) outlet_append(b, nullptr, nullptr);
      jbox_io(b);
      SCOPED_TRACE(std::to_string(width) + " wide, " + std::to_string(count));
      ASSERT_EQ(jbox_numinlets(b), count);
      ASSERT_GE(jbox_numoutlets(b), count);
      expect_io_where_placed(b);
    }
  }
}

// A box wider than the records' 16-bit places can hold (a document may ask for any width): the
// edges that lie beyond stop at the last place.
TEST_F(BoxIoTest, EdgesBeyondTheRecordsRangeStopAtItsEnd) {
  t_jpatcher* p = new_patcher();
  for (double width : {1e6, 3.4e38}) {
    SCOPED_TRACE(width);
    t_jbox* b = box_with_inlets(p, width, 2);
    outlet_append(b, nullptr, nullptr);
    outlet_append(b, nullptr, nullptr);
    jbox_io(b);
    std::vector<int> ins, outs;
    for (inlet* in = b->b_ob.inlets; in; in = in->next) ins.push_back(in->xpos);
    for (outlet* o = b->b_ob.outlets; o; o = o->next) outs.push_back(o->xpos);
    // The second inlet (the first is drawn by the box), and the first of four outlets at the
    // left edge, the others far to the right.
    EXPECT_EQ(ins, std::vector<int>{INT16_MAX});
    EXPECT_EQ(outs, (std::vector<int>{6, INT16_MAX, INT16_MAX, INT16_MAX}));
  }
}

// Worked out again after any one thing they depend on changed, the places are those of the new
// state; a place written over by hand is put back.
TEST_F(BoxIoTest, PlacesFollowEveryChangeTheyDependOn) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = box_with_inlets(p, 100, 4);
  outlet_append(b, nullptr, nullptr);
  jbox_io(b);
  auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    expect_io_where_placed(b);
  };
  check("first");
  b->b_patching_rect.width = 60;
  jbox_updateinletoutletxpos(b);
  check("narrower");
  b->b_ob.inlets->xpos = 999;
  jbox_updateinletoutletxpos(b);
  check("inlet written over");
  b->b_ob.outlets->xpos = -7;
  jbox_updateinletoutletxpos(b);
  check("outlet written over");
  p->p_inlettargetwidth = 12;
  jbox_updateinletoutletxpos(b);
  check("wider inlets");
  p->p_inletinset = 9;
  jbox_updateinletoutletxpos(b);
  check("larger inset");
  p->p_inletscaleratio = 0.5;
  jbox_updateinletoutletxpos(b);
  check("scale ratio");
  b->b_patching_rect.width = 10;  // crowded: the corner size sets the margin
  jbox_updateinletoutletxpos(b);
  check("crowded");
  p->p_cornersize += 10;
  jbox_updateinletoutletxpos(b);
  check("larger corner");
  b->b_drawfirstin = !b->b_drawfirstin;
  jbox_updateinletoutletxpos(b);
  check("first inlet");
  inlet* second = b->b_ob.inlets->next;
  b->b_ob.inlets->next = second->next;  // one inlet fewer in the box's list
  jbox_updateinletoutletxpos(b);
  check("one inlet fewer");
  b->b_ob.inlets->next = second;
  jbox_updateinletoutletxpos(b);
  check("inlet back");
  t_jbox* other = box_with_inlets(p, 100, 4);  // another box in between
  jbox_updateinletoutletxpos(b);
  check("after another box");
  (void)other;
}

long g_priority_locked = 0;
long view_unlocked(object*) { return g_priority_locked; }
long not_presented(object*) { return 0; }

TEST_F(BoxIoTest, HitTests) {
  HookGuard l(patcher::view_services().view_locked, &view_unlocked);
  HookGuard pr(patcher::view_services().view_presentation, &not_presented);
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 100, 100);  // 50 by 20, inlets at 6 and 37, outlets likewise
  struct Case {
    double x, y;
    long modifiers;
    long priority;
    long result, index;
  };
  const Case cases[] = {
      {107, 101, 0, 0, JBOX_HITINLET, 0},     {140, 102, 0, 0, JBOX_HITINLET, 1},
      {107, 99.5, 0, 0, JBOX_HITINLET, 0},    {107, 99.5, 0, 1, JBOX_HITNOTHING, -1},
      {107, 99.5, 8, 1, JBOX_HITINLET, 0},    {108, 119, 0, 0, JBOX_HITOUTLET, 0},
      {125, 110, 0, 0, JBOX_HITBOX, -1},      {125, 121, 0, 0, JBOX_HITNOTHING, -1},
      {108, 120.5, 0, 0, JBOX_HITOUTLET, 0},  {108, 120.5, 0, 1, JBOX_HITNOTHING, -1},
  };
  for (const Case& c : cases) {
    g_zub_patchlinepriority = c.priority;
    long result = -5, index = -1;
    jbox_hittest(b, nullptr, c.x, c.y, c.modifiers, &result, &index);
    EXPECT_EQ(result, c.result) << c.x << "," << c.y << " priority " << c.priority;
    if (c.index >= 0) {
      EXPECT_EQ(index, c.index) << c.x << "," << c.y;
    }
  }
  g_zub_patchlinepriority = 0;
  // In a locked view only the body answers.
  g_priority_locked = 1;
  long result = -5, index = -1;
  jbox_hittest(b, nullptr, 107, 101, 0, &result, &index);
  EXPECT_EQ(result, JBOX_HITBOX);
  EXPECT_EQ(jbox_hiddenforview(b, nullptr), 0);
  b->b_hidden = 1;
  EXPECT_EQ(jbox_hiddenforview(b, nullptr), -1);
  g_priority_locked = 0;
  EXPECT_EQ(jbox_hiddenforview(b, nullptr), 0);
}

std::vector<object*> order_of(outlet* o) {
  std::vector<object*> out;
  for (dll* c = o->connections; c; c = c->next) {
    void* t = c->target;
    out.push_back(zub::is_inlet(t) ? static_cast<object*>(t) : static_cast<object*>(t));
  }
  return out;
}

TEST_F(BoxIoTest, OutletServesRightToLeftThenLowerFirst) {
  t_jpatcher* p = new_patcher();
  t_jbox* src = add_at(p, 0, 0);
  t_jbox* at100 = add_at(p, 100, 50);
  t_jbox* at200 = add_at(p, 200, 50);
  t_jbox* low = add_at(p, 300, 90);
  t_jbox* high = add_at(p, 300, 40);
  t_jbox* twin_a = add_at(p, 400, 40);
  t_jbox* twin_b = add_at(p, 400, 40);
  outlet* o = jbox_getoutlet(src, 0);
  void* right_inlet = jbox_getinlet(at100, 1);
  for (void* r : {static_cast<void*>(at100), static_cast<void*>(at200), right_inlet,
                  static_cast<void*>(high), static_cast<void*>(low), static_cast<void*>(twin_a),
                  static_cast<void*>(twin_b)})
    ASSERT_EQ(outlet_add(o, r), 0);
  // outlet_add puts the newest first: twin_b before twin_a; equal places keep that order.
  jbox_sort_outlet(src, o);
  std::vector<object*> expect = {reinterpret_cast<object*>(twin_b),
                                 reinterpret_cast<object*>(twin_a),
                                 reinterpret_cast<object*>(low),
                                 reinterpret_cast<object*>(high),
                                 reinterpret_cast<object*>(at200),
                                 static_cast<object*>(right_inlet),
                                 reinterpret_cast<object*>(at100)};
  EXPECT_EQ(order_of(o), expect);
  EXPECT_EQ(outlet_getorder(o, at200), 4);
}

TEST_F(BoxIoTest, WhatMayConnect) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 100, 0);
  EXPECT_EQ(jbox_outletcanconnecttoinlet(a, a, 0, 0), 0);  // never to itself
  EXPECT_EQ(jbox_outletcanconnecttoinlet(b, a, 0, 1), 1);
  EXPECT_EQ(jbox_outletcanconnecttoinlet(b, a, 2, 0), 0);
  EXPECT_EQ(jbox_outletcanconnecttoinlet(b, a, 0, 2), 0);
  EXPECT_EQ(jbox_outletcanconnect(b, a, 1), 1);
  EXPECT_EQ(jbox_inletcanconnect(a, b, 1), 1);
  EXPECT_EQ(jbox_outletcanconnecttoinlet(b, a, -1, -1), 0);
  ASSERT_EQ(outlet_add(jbox_getoutlet(a, 0), b), 0);
  EXPECT_EQ(jbox_outletcanconnecttoinlet(b, a, 0, 0), 0);  // already joined
}

TEST_F(BoxIoTest, DynamicInletsAndTheCriticalRegion) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 0, 0, "@patching_rect 0 0 100 20");
  add_view(p);
  view_log().clear();
  jbox_dynlet_end(b);  // without a begin: nothing
  EXPECT_TRUE(view_log().empty());
  jbox_dynlet_begin(b);
  inlet_append(b, b, nullptr, nullptr);
  jbox_dynlet_end(b);
  EXPECT_EQ(jbox_numinlets(b), 3);
  std::vector<std::string> expect = {"box inletoutlet obj-1"};
  EXPECT_EQ(view_log(), expect);
  // Freed between begin and end: the region is left all the same (another thread can enter).
  t_jbox* c = add_at(p, 0, 0);
  jbox_dynlet_begin(c);
  object_free(c);
  bool entered = false;
  std::thread t([&] {
    critical_enter(0);
    entered = true;
    critical_exit(0);
  });
  t.join();
  EXPECT_TRUE(entered);
}

}  // namespace
}  // namespace zub::test
