// Routing cords around boxes: the search's order of expansion against a plain sorted-list search,
// the cord's costs, the shapes of found routes and of the fallback.
#include "patcher/cordroute.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "patcher/cordgeom.h"
#include "patcher/patchline.h"
#include "tests/patcher/cord_fixture.h"
#include "tests/support/hook_guard.h"

namespace zub::test {
namespace {

using V = std::vector<double>;

V route_mids(t_jpatchline* x) {
  return midpoints_of(x);
}

std::vector<t_astarcell> found_path(t_astar* s) {
  long n = 0;
  t_astarcell* cells = nullptr;
  astar_getpath(s, &n, &cells);
  std::vector<t_astarcell> out(cells, cells + n);
  if (cells) sysmem_freeptr(cells);
  return out;
}

// The search written the plain way: the open list kept sorted by insertion before the first
// node whose total cost is not lower, so that the newest of equal costs comes first.
std::vector<t_astarcell> list_search(t_astar* s, int32_t sx, int32_t sy, int32_t gx, int32_t gy) {
  struct N {
    t_astarnode n;
  };
  std::vector<std::unique_ptr<N>> pool;
  std::list<N*> open;
  std::map<std::pair<int32_t, int32_t>, N*> opened, closed;
  s->goalx = gx;
  s->goaly = gy;
  auto insert = [&](N* n) {
    auto it = open.begin();
    while (it != open.end() && (*it)->n.f < n->n.f) ++it;
    open.insert(it, n);
    opened[{n->n.x, n->n.y}] = n;
  };
  pool.push_back(std::make_unique<N>());
  pool.back()->n = t_astarnode{};
  pool.back()->n.x = sx;
  pool.back()->n.y = sy;
  insert(pool.back().get());
  const int dx[8] = {-1, 0, 1, 1, 1, 0, -1, -1}, dy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
  while (!open.empty()) {
    N* cur = open.front();
    open.pop_front();
    opened.erase({cur->n.x, cur->n.y});
    closed[{cur->n.x, cur->n.y}] = cur;
    if (cur->n.x == gx && cur->n.y == gy) {
      std::vector<t_astarcell> out;
      for (t_astarnode* p = &cur->n; p; p = p->parent) out.insert(out.begin(), {p->x, p->y});
      return out;
    }
    for (int d = 1; d < 8; d += 2) {
      const int32_t x = cur->n.x + dx[d], y = cur->n.y + dy[d];
      if (closed.count({x, y})) continue;
      long g = cur->n.g;
      if (!(x == gx && y == gy)) g += jpatchline_movementcost(s, &cur->n, x, y, d);
      N* n;
      auto it = opened.find({x, y});
      if (it != opened.end()) {
        if (g >= it->second->n.g) continue;
        n = it->second;
        open.remove(n);
        opened.erase(it);
      } else {
        pool.push_back(std::make_unique<N>());
        n = pool.back().get();
      }
      n->n.g = int32_t(g);
      n->n.h = int32_t(astar_heuristiccost(s, x, y));
      n->n.f = n->n.g + n->n.h;
      n->n.parent = &cur->n;
      n->n.direction = d;
      n->n.x = x;
      n->n.y = y;
      insert(n);
    }
  }
  return {};
}

bool same(const std::vector<t_astarcell>& a, const std::vector<t_astarcell>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
  return true;
}

double g_now = 0;
double stepping_clock() {
  return g_now += 1000;
}

class CordRouteTest : public CordTest {
 protected:
  // The start and goal cells the cord's route searches between.
  static void cells_of(t_jpatchline* x, int32_t* c) {
    double sx, sy, ex, ey;
    jpatchline_getstartpoint(x, &sx, &sy);
    jpatchline_getendpoint(x, &ex, &ey);
    c[0] = int32_t(sx) / 3;
    c[1] = int32_t(sy) / 3 + 1;
    c[2] = int32_t(ex) / 3;
    c[3] = int32_t(ey) / 3 - 1;
  }
};

TEST_F(CordRouteTest, RoutesAndTheFallback) {
  t_jpatcher* p = new_patcher();
  // Straight below: two level midpoints just below the outlet, at the outlet's and inlet's x.
  t_jpatchline* down = cord(p, box_outlet_at(p, 100, 40), 0, box_inlet_at(p, 100, 200), 0);
  EXPECT_EQ(jpatchline_route(down), 0);
  EXPECT_EQ(route_mids(down), (V{100, 42, 100, 42}));

  // The inlet above and no time to search: the fixed shape, 10 below and above.
  t_jpatchline* up = cord(p, box_outlet_at(p, 300, 200), 0, box_inlet_at(p, 360, 40), 0);
  {
    HookGuard clock(zub::time_services().now_ms, &stepping_clock);
    EXPECT_EQ(zub::patcher::cord_route(up, 0), -1);
  }
  EXPECT_EQ(route_mids(up), (V{300, 210, 330, 210, 330, 30, 360, 30}));
  // "lineup" below: two midpoints half way down.
  object_method(down, gensym("lineup"));
  EXPECT_EQ(route_mids(down), (V{100, 120, 100, 120}));

  // Around a box in the way: axis-aligned steps only, clear of the box.
  t_jpatchline* around = cord(p, box_outlet_at(p, 500, 40), 0, box_inlet_at(p, 520, 300), 0);
  add(p, "@zubclass testbox @patching_rect 450 120 120 60");
  EXPECT_EQ(object_method(around, gensym("route")), nullptr);
  V m = route_mids(around);
  ASSERT_GE(m.size(), 6u);
  for (size_t i = 2; i + 4 < m.size(); i += 2)
    EXPECT_TRUE(m[i] == m[i + 2] || m[i + 1] == m[i + 3])
        << "midpoints " << i / 2 << ", " << i / 2 + 1;
  t_pt a{500, 40};
  for (size_t i = 0; i + 1 < m.size(); i += 2) {
    const t_pt b{m[i], m[i + 1]};
    EXPECT_EQ(jpatchline_lineintersectsrect(a, b, t_rect{450, 120, 120, 60}), 0) << i / 2;
    a = b;
  }
}

TEST_F(CordRouteTest, CostsOfTheCord) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = box_outlet_at(p, 100, 40);
  t_jbox* b = box_inlet_at(p, 100, 400);
  add(p, "@zubclass testbox @patching_rect 60 0 200 100");   // a panel behind the source
  add(p, "@zubclass testbox @patching_rect 300 300 60 60");  // an obstacle
  t_jpatchline* x = cord(p, a, 0, b, 0);
  jpatchline_route_init(x);
  ASSERT_NE(x->obstacles, nullptr);
  t_astar* s = astar_new(reinterpret_cast<object*>(x), 1500);
  struct Case {
    int32_t x, y;  // the cell stepped to, from the cell to its left
    long direction;
    long cost;
  };
  const Case cases[] = {
      {200, 200, 3, 10},   // open canvas, going on in the same direction
      {200, 200, 5, 20},   // a turn costs double
      {-1, 5, 3, 100},     // off the canvas
      {105, 105, 3, 500},  // on the obstacle
      {98, 98, 3, 20},     // beside it
      {80, 10, 3, 10},     // on the panel that holds the source: no obstacle
  };
  for (const Case& k : cases) {
    t_astarnode from{};
    from.x = k.x - 1;
    from.y = k.y;
    from.direction = 3;
    EXPECT_EQ(jpatchline_movementcost(s, &from, k.x, k.y, k.direction), k.cost)
        << k.x << " " << k.y;
  }
  // Asked as a message (the cord in the place of the search): nothing.
  t_astarnode from{};
  EXPECT_EQ(jpatchline_movementcost(reinterpret_cast<t_astar*>(x), &from, 1, 0, 3), 0);
  astar_free(s);
  jpatchline_route_uninit(x);
  EXPECT_EQ(x->obstacles, nullptr);
}

TEST_F(CordRouteTest, ExpandsAsTheSortedListDoes) {
  t_jpatcher* p = new_patcher();
  struct Fixture {
    double sx, sy, ex, ey;
    const char* obstacle;  // patching rect, or null
  };
  const Fixture fixtures[] = {
      {100, 40, 200, 160, nullptr},
      {100, 40, 100, 220, "40 100 120 50"},
      {300, 200, 200, 40, "150 90 200 60"},
  };
  for (const Fixture& f : fixtures) {
    t_jpatcher* q = new_patcher();
    t_jpatchline* x = cord(q, box_outlet_at(q, f.sx, f.sy), 0, box_inlet_at(q, f.ex, f.ey), 0);
    if (f.obstacle) add(q, std::string("@zubclass testbox @patching_rect ") + f.obstacle);
    int32_t c[4];
    cells_of(x, c);
    jpatchline_route_init(x);
    t_astar* s = astar_new(reinterpret_cast<object*>(x), 100000);
    s->orthogonal = 1;
    ASSERT_EQ(astar_process(s, c[0], c[1], c[2], c[3]), 0);
    std::vector<t_astarcell> heap = found_path(s);
    std::vector<t_astarcell> list = list_search(s, c[0], c[1], c[2], c[3]);
    EXPECT_TRUE(same(heap, list)) << f.sx << " " << f.sy << " -> " << f.ex << " " << f.ey;
    astar_free(s);
    jpatchline_route_uninit(x);
  }
  // The route the search's order gives: down most of the way, then across.
  t_jpatchline* x = cord(p, box_outlet_at(p, 100, 40), 0, box_inlet_at(p, 200, 160), 0);
  EXPECT_EQ(jpatchline_route(x), 0);
  EXPECT_EQ(route_mids(x), (V{100, 147, 200, 147}));
}

TEST_F(CordRouteTest, CellsFarApartAreDifferentCells) {
  // Cells 65,536 apart on one row: with 16 bits of x in a key the goal would look closed.
  t_astar* s = astar_new(nullptr, 100000);
  s->orthogonal = 1;
  ASSERT_EQ(astar_process(s, 0, 0, 65536, 0), 0);
  std::vector<t_astarcell> path = found_path(s);
  ASSERT_EQ(path.size(), 65537u);
  EXPECT_EQ(path.back().x, 65536);
  astar_free(s);
  // No time left: no path.
  HookGuard clock(zub::time_services().now_ms, &stepping_clock);
  s = astar_new(nullptr, 0);
  EXPECT_EQ(astar_process(s, 0, 0, 5, 5), -1);
  EXPECT_TRUE(found_path(s).empty());
  astar_free(s);
}

}  // namespace
}  // namespace zub::test
