/*
 * Turns a cord's two end points into midpoints by searching a grid of cells and keeping the
 * corners of the path found. cord_route first hangs the obstacles on the cord, then makes a search
 * with the cord as its owner; astar_process prices steps through cord_movementcost, which reads
 * those obstacles back through the owner. The obstacles must therefore be built before the search
 * runs and stay until it ends. The path is copied out before both are freed, and set_midpoints
 * hands its corners to the cord. A search that fails falls back on jpatchline_lineup.
 */
#include "patcher/cordroute.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <new>
#include <unordered_map>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "patcher/cordgeom.h"
#include "patcher/patchline.h"

using namespace zub::patcher;

namespace {

// Directions run clockwise from the upper left, with y growing downwards: 1 up, 3 right, 5 down, 7
// left. The odd ones are the straight moves, which the four-direction search relies on.
constexpr int kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr int kDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
// A quarter of the 32-bit range, so that a saturated g plus a saturated h still fits in an
// int32_t.
constexpr int32_t kCostMax = INT32_MAX / 4;

double route_now_ms() {
  return zub::hook(&zub::TimeServices::now_ms)();
}

uint64_t cell_key(int32_t x, int32_t y) {
  return (uint64_t(uint32_t(y)) << 32) | uint64_t(uint32_t(x));
}

int32_t saturate(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, -kCostMax, kCostMax));
}

// ---- the search's state ----

enum : uint8_t { kOpen = 1, kClosed = 2 };

struct Node {
  t_astarnode n;
  uint64_t serial;  // of the node's entry in the heap that counts
  uint32_t index;   // in the pool
  uint8_t state;
};

// A block of cells [x0, x0 + w) × [y0, y0 + h) in row order, cleared when made.
template <class T>
class CellWindow {
 public:
  CellWindow() = default;
  CellWindow(const CellWindow&) = delete;
  CellWindow& operator=(const CellWindow&) = delete;
  ~CellWindow() { std::free(cells_); }
  // Covers the block when it holds at most `most` cells and memory is there; else nothing.
  void cover(int64_t x0, int64_t y0, int64_t w, int64_t h, int64_t most) {
    // The old block goes first, so a refused or failed cover leaves cells_ null and at() answers
    // null for every cell; the window's users then take their slower way.
    std::free(cells_);
    cells_ = nullptr;
    if (w <= 0 || h <= 0 || w * h > most || x0 < INT32_MIN || y0 < INT32_MIN) return;
    cells_ = static_cast<T*>(std::calloc(size_t(w * h), sizeof(T)));
    if (!cells_) return;
    x0_ = x0, y0_ = y0, w_ = w, h_ = h;
  }
  // The cell's slot, or null outside the block.
  T* at(int32_t x, int32_t y) const {
    const int64_t dx = int64_t(x) - x0_, dy = int64_t(y) - y0_;
    if (!cells_ || dx < 0 || dy < 0 || dx >= w_ || dy >= h_) return nullptr;
    return cells_ + (dy * w_ + dx);
  }

 private:
  T* cells_ = nullptr;
  int64_t x0_ = 0, y0_ = 0, w_ = 0, h_ = 0;
};

// Cells to node indices + 1 (0: none): a window of the cells where the search is expected, and
// open addressing with linear probing for the rest (no removal: a cell keeps its node).
class CellTable {
 public:
  // The size must be a power of two, as mask() is the size minus one. Value 0 marks a free slot.
  CellTable() : keys_(1024), values_(1024, 0) {}
  // Cover it before the first put: a cell already stored by key would be hidden once the window
  // includes it, since find asks the window first.
  CellWindow<uint32_t> window;
  uint32_t find(int32_t x, int32_t y) const {
    if (const uint32_t* slot = window.at(x, y)) return *slot;
    const uint64_t key = cell_key(x, y);
    for (size_t i = home(key);; i = (i + 1) & mask()) {
      if (values_[i] == 0) return 0;
      if (keys_[i] == key) return values_[i];
    }
  }
  void put(int32_t x, int32_t y, uint32_t value) {
    if (uint32_t* slot = window.at(x, y)) {
      *slot = value;
      return;
    }
    put_key(cell_key(x, y), value);
  }

 private:
  void put_key(uint64_t key, uint32_t value) {
    // Grows at two thirds full: with 1,024 slots, the put that finds 682 in use doubles the table
    // first. The free slots that remain are what ends the probing loops.
    if ((used_ + 1) * 3 > keys_.size() * 2) grow();
    size_t i = home(key);
    while (values_[i] != 0 && keys_[i] != key) i = (i + 1) & mask();
    if (values_[i] == 0) ++used_;
    keys_[i] = key;
    values_[i] = value;
  }
  size_t mask() const { return keys_.size() - 1; }
  size_t home(uint64_t key) const {
    // Mixes the high half into the low bits. The mask alone would keep only bits of x, and all
    // cells of a column would start at the same slot.
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    return size_t(key) & mask();
  }
  void grow() {
    std::vector<uint64_t> keys(keys_.size() * 2);
    std::vector<uint32_t> values(keys_.size() * 2, 0);
    keys.swap(keys_);
    values.swap(values_);
    used_ = 0;
    for (size_t i = 0; i < keys.size(); ++i)
      if (values[i]) put_key(keys[i], values[i]);
  }
  std::vector<uint64_t> keys_;
  std::vector<uint32_t> values_;
  size_t used_ = 0;
};

struct HeapEntry {
  int32_t f;
  uint32_t node;
  uint64_t serial;
};
// The heap's top is the entry of lowest f, the newest among equal f.
struct Later {
  bool operator()(const HeapEntry& a, const HeapEntry& b) const {
    return a.f != b.f ? a.f > b.f : a.serial < b.serial;
  }
};

struct State {
  std::deque<Node> nodes;
  CellTable cells;
  std::vector<HeapEntry> heap;
  uint64_t serial = 0;
  const t_astarnode* goal = nullptr;  // once reached
};

State& state_of(t_astar* x) {
  return *static_cast<State*>(x->state);
}

zubclass* g_astar_class = nullptr;
zubclass* g_node_class = nullptr;

void astar_freefn(t_astar* x) {
  delete static_cast<State*>(x->state);
  x->state = nullptr;
}

void route_init_classes() {
  // g_astar_class doubles as the mark that the work is done; after a failed class_new it stays
  // null and the next call tries again.
  if (g_astar_class) return;
  zubclass* c =
      class_new("astar", nullptr, zub::to_method(&astar_freefn), long(sizeof(t_astar)), nullptr, 0);
  if (!c) return;
  class_register(gensym("nobox"), c);
  zubclass* n = class_new("astarnode", nullptr, nullptr, long(sizeof(t_astarnode)), nullptr, 0);
  if (n) class_register(gensym("nobox"), n);
  g_node_class = n;
  g_astar_class = c;
}

// Opening a node again leaves its old heap entry where it is, made stale by the new serial. A node
// opened with serial 5 and again with 9 has two entries, and take_first throws away the one marked
// 5.
void open_node(State& s, uint32_t index) {
  Node& node = s.nodes[index];
  node.state = kOpen;
  node.serial = ++s.serial;
  s.heap.push_back(HeapEntry{node.n.f, index, node.serial});
  std::push_heap(s.heap.begin(), s.heap.end(), Later{});
}

// The open node of lowest f (newest among equals), taken out of the open set; null when none.
Node* take_first(State& s) {
  while (!s.heap.empty()) {
    std::pop_heap(s.heap.begin(), s.heap.end(), Later{});
    const HeapEntry e = s.heap.back();
    s.heap.pop_back();
    Node& node = s.nodes[e.node];
    if (node.state == kOpen && node.serial == e.serial) {
      node.state = 0;
      return &node;
    }
  }
  return nullptr;
}

// ---- the cord's obstacles ----

struct IRect {
  int32_t x, y, w, h;
  bool hits(int32_t cx, int32_t cy) const {
    // The cell (3cx, 3cy, 3, 3) against the rectangle; empty rectangles hit nothing.
    const int64_t px = int64_t(cx) * 3, py = int64_t(cy) * 3;
    // Both spans are half-open, so touching edges do not count: a rectangle with x 3 and w 3 meets
    // cell 1 (pixels 3 to 5) but neither cell 0 nor cell 2.
    return w > 0 && h > 0 && int64_t(x) < px + 3 && px < int64_t(x) + w && int64_t(y) < py + 3 &&
           py < int64_t(y) + h;
  }
};

// Rectangles in buckets of 96 × 96 pixels (32 × 32 cells, so a cell lies in one bucket);
// a rectangle that would fill very many buckets waits in a list that every look-up reads.
class RectGrid {
 public:
  void add(const IRect& r) {
    if (r.w <= 0 || r.h <= 0) return;
    const int64_t bx0 = floordiv(r.x), by0 = floordiv(r.y);
    const int64_t bx1 = floordiv(int64_t(r.x) + r.w - 1), by1 = floordiv(int64_t(r.y) + r.h - 1);
    const uint32_t index = uint32_t(rects_.size());
    rects_.push_back(r);
    if ((bx1 - bx0 + 1) * (by1 - by0 + 1) > kBucketsMost) {
      big_.push_back(index);
      return;
    }
    for (int64_t by = by0; by <= by1; ++by)
      for (int64_t bx = bx0; bx <= bx1; ++bx) buckets_[key(bx, by)].push_back(index);
  }
  bool hits(int32_t cx, int32_t cy) const {
    for (uint32_t i : big_)
      if (rects_[i].hits(cx, cy)) return true;
    auto it = buckets_.find(key(floordiv(int64_t(cx) * 3), floordiv(int64_t(cy) * 3)));
    if (it == buckets_.end()) return false;
    for (uint32_t i : it->second)
      if (rects_[i].hits(cx, cy)) return true;
    return false;
  }

 private:
  static constexpr int64_t kBucket = 96;
  static constexpr int64_t kBucketsMost = 4096;
  // Rounds down below zero too: -1 gives bucket -1, where plain division would give 0 and merge
  // the buckets either side of the origin.
  static int64_t floordiv(int64_t v) {
    return v >= 0 ? v / kBucket : -((-v + kBucket - 1) / kBucket);
  }
  static uint64_t key(int64_t bx, int64_t by) {
    return (uint64_t(uint32_t(int32_t(by))) << 32) | uint64_t(uint32_t(int32_t(bx)));
  }
  std::vector<IRect> rects_;
  std::vector<uint32_t> big_;
  std::unordered_map<uint64_t, std::vector<uint32_t>> buckets_;
};

// What a cell is for the cord's cost, remembered for the cells of the obstacles' extent once
// asked (0: not asked yet).
enum : uint8_t { kCellFree = 1, kCellMargin = 2, kCellSolid = 3 };

struct Obstacles {
  RectGrid solid;
  RectGrid margin;
  long boxcount = 0;
  // The cells the margins reach; every cell outside is free.
  int64_t cx0 = 0, cy0 = 0, cx1 = -1, cy1 = -1;
  mutable CellWindow<uint8_t> memo;

  void extend(const IRect& r) {
    if (r.w <= 0 || r.h <= 0) return;
    const int64_t x0 = floor3(r.x), y0 = floor3(r.y);
    const int64_t x1 = floor3(int64_t(r.x) + r.w - 1), y1 = floor3(int64_t(r.y) + r.h - 1);
    if (cx1 < cx0) {
      cx0 = x0, cy0 = y0, cx1 = x1, cy1 = y1;
      return;
    }
    cx0 = std::min(cx0, x0), cy0 = std::min(cy0, y0);
    cx1 = std::max(cx1, x1), cy1 = std::max(cy1, y1);
  }
  static int64_t floor3(int64_t v) { return v >= 0 ? v / 3 : -((-v + 2) / 3); }
  uint8_t cell(int32_t x, int32_t y) const {
    if (x < cx0 || x > cx1 || y < cy0 || y > cy1) return kCellFree;
    uint8_t* slot = memo.at(x, y);
    if (slot && *slot) return *slot;
    // A margin covers its own box too, so solid has to be asked first.
    const uint8_t c = solid.hits(x, y) ? kCellSolid : margin.hits(x, y) ? kCellMargin : kCellFree;
    if (slot) *slot = c;
    return c;
  }
};

// The cells a cord's search remembers in windows: 4 million (16 MB of node indices, 4 MB of cell
// kinds) at most; searches beyond go through the hash table and the grid.
constexpr int64_t kWindowCells = 4 << 20;

int32_t to_int(double v) {
  return int32_t(std::trunc(sound_coord(v)));
}

bool contains(const t_rect& outer, const t_rect& inner) {
  return outer.x <= inner.x && outer.y <= inner.y &&
         outer.x + outer.width >= inner.x + inner.width &&
         outer.y + outer.height >= inner.y + inner.height;
}

void set_midpoints(t_jpatchline* x, const std::vector<t_pt>& pts) {
  std::vector<atom> av(pts.size() * 2);
  for (size_t i = 0; i < pts.size(); ++i) {
    atom_setfloat(&av[2 * i], pts[i].x);
    atom_setfloat(&av[2 * i + 1], pts[i].y);
  }
  jpatchline_settrail(x, long(av.size()), av.data());
}

long cord_movementcost(t_astar* search, t_astarnode* node, long cx, long cy, long direction);

long m_route(t_jpatchline* x) {
  return jpatchline_route(x);
}
long m_lineup(t_jpatchline* x) {
  return jpatchline_lineup(x);
}

}  // namespace

// ---- the search ----

t_astar* astar_new(object* owner, long budget) {
  route_init_classes();
  if (!g_astar_class) return nullptr;
  auto* x = static_cast<t_astar*>(object_alloc(g_astar_class));
  if (!x) return nullptr;
  x->owner = owner;
  x->state = new (std::nothrow) State();
  x->budget = int32_t(std::clamp<long>(budget, 0, INT32_MAX));
  if (!x->state) {
    object_free(x);
    return nullptr;
  }
  return x;
}

void astar_free(t_astar* x) {
  if (x) object_free(x);
}

long astar_movementcost(t_astar*, t_astarnode* node, long cx, long cy) {
  if (!node) return 0;
  const long adx = std::labs(node->x - cx), ady = std::labs(node->y - cy);
  return adx == ady ? adx * 14 : (adx + ady) * 10;
}

long astar_heuristiccost(t_astar* x, long cx, long cy) {
  if (!x) return 0;
  return (std::labs(cx - x->goalx) + std::labs(cy - x->goaly)) * 10;
}

void astarnode_neighborcoords(t_astarnode* node, long direction, long* cx, long* cy) {
  if (!node || direction < 0 || direction > 7) return;
  if (cx) *cx = node->x + kDx[direction];
  if (cy) *cy = node->y + kDy[direction];
}

// Answers 0 with s.goal set, or -1 when time or open cells run out. One search object serves one
// run: nodes, cells and heap are not cleared here, so cord_route makes a new object each time.
long astar_process(t_astar* x, long sx, long sy, long gx, long gy) {
  if (!x || !x->state) return -1;
  const double started = route_now_ms();
  const double deadline = started + x->budget;
  State& s = state_of(x);
  static symbol* const movementcost = gensym("movementcost");
  static symbol* const heuristiccost = gensym("heuristiccost");
  method move = x->owner ? zgetfn(x->owner, movementcost) : nullptr;
  method heur = x->owner ? zgetfn(x->owner, heuristiccost) : nullptr;
  x->startx = int32_t(sx);
  x->starty = int32_t(sy);
  x->goalx = int32_t(gx);
  x->goaly = int32_t(gy);
  s.goal = nullptr;
  // The cord's own cost is called without the detour through a method pointer.
  const bool cord_cost = move == zub::to_method(&jpatchline_movementcost);

  // Nodes never move: the pool only grows at its end.
  auto new_node = [&]() -> uint32_t {
    s.nodes.emplace_back();
    s.nodes.back().index = uint32_t(s.nodes.size() - 1);
    return s.nodes.back().index;
  };
  {
    const uint32_t i = new_node();
    s.nodes[i].n.x = x->startx;
    s.nodes[i].n.y = x->starty;
    // The table holds index + 1, so the start, node 0, is stored as 1 and stays distinct from an
    // empty cell.
    s.cells.put(x->startx, x->starty, i + 1);
    open_node(s, i);
  }
  const int step = x->orthogonal ? 2 : 1;
  const int first = x->orthogonal ? 1 : 0;
  uint64_t rounds = 0;
  for (Node* cur = take_first(s); cur; cur = take_first(s)) {
    // The clock is read every 64 rounds, from the first on.
    if ((rounds++ & 63) == 0 && route_now_ms() > deadline) return -1;
    cur->state = kClosed;
    t_astarnode* parent = &cur->n;
    const int32_t cx = parent->x, cy = parent->y;
    // Tested when the goal is taken out, not when it is first seen, so a cheaper way found in
    // between can still replace its parent.
    if (cx == x->goalx && cy == x->goaly) {
      s.goal = parent;
      return 0;
    }
    for (int d = first; d < 8; d += step) {
      const int32_t nx = cx + kDx[d], ny = cy + kDy[d];
      const uint32_t found = s.cells.find(nx, ny);
      if (found && s.nodes[found - 1].state == kClosed) continue;
      int64_t g = parent->g;
      // The step onto the goal adds nothing, whatever lies there: a cord's goal cell may well be
      // inside the target box's margin and would otherwise be priced like any cell near a box.
      if (!(nx == x->goalx && ny == x->goaly)) {
        if (cord_cost)
          g += cord_movementcost(x, parent, nx, ny, d);
        else if (move)
          g += zub::invoke<long>(move, x, parent, long(nx), long(ny), long(d));
        else
          g += astar_movementcost(x, parent, nx, ny);
      }
      uint32_t index;
      if (found && s.nodes[found - 1].state == kOpen) {
        if (g >= s.nodes[found - 1].n.g) continue;
        index = found - 1;
      } else if (found) {
        index = found - 1;  // a cell taken out of the open set and not closed: reused
      } else {
        index = new_node();
        s.cells.put(nx, ny, index + 1);
      }
      const long h =
          heur ? zub::invoke<long>(heur, x, long(nx), long(ny)) : astar_heuristiccost(x, nx, ny);
      t_astarnode& n = s.nodes[index].n;
      n.g = saturate(g);
      n.h = saturate(h);
      n.f = saturate(int64_t(n.g) + n.h);
      n.parent = parent;
      n.direction = d;
      n.x = nx;
      n.y = ny;
      open_node(s, index);
    }
  }
  return -1;
}

long astar_getpath(t_astar* x, long* count, t_astarcell** cells) {
  if (count) *count = 0;
  if (cells) *cells = nullptr;
  if (!x || !x->state || !count || !cells) return -1;
  State& s = state_of(x);
  if (!s.goal) return -1;
  const t_astarnode* goal = s.goal;
  long n = 0;
  for (const t_astarnode* p = goal; p; p = p->parent) ++n;
  auto* out = static_cast<t_astarcell*>(sysmem_newptr(long(size_t(n) * sizeof(t_astarcell))));
  if (!out) return -4;
  // Parents lead from goal to start, so the array is filled from its end: of three cells, the goal
  // lands in out[2] and the start in out[0].
  long i = n;
  for (const t_astarnode* p = goal; p; p = p->parent) out[--i] = t_astarcell{p->x, p->y};
  *count = n;
  *cells = out;
  return 0;
}

// ---- the cord ----

void jpatchline_route_init(t_jpatchline* x) {
  if (!x || !x->patcher) return;
  jpatchline_route_uninit(x);
  auto* o = new (std::nothrow) Obstacles();
  if (!o) return;
  const t_rect* src = x->box1 ? &x->box1->b_patching_rect : nullptr;
  const t_rect* dst = x->box2 ? &x->box2->b_patching_rect : nullptr;
  if (linklist* boxes = x->patcher->p_boxes)
    for (llelem* e = boxes->head; e; e = e->next) {
      auto* b = static_cast<t_jbox*>(e->thing);
      if (!b) continue;
      ++o->boxcount;
      const t_rect& r = b->b_patching_rect;
      // A box that holds an end box (a panel behind it) is no obstacle.
      if (b != x->box1 && src && contains(r, *src)) continue;
      // An end box is exempt from the test against its own rectangle, which it would pass, as
      // equal edges count as containing. Dropped as an obstacle, it could be crossed at no extra
      // cost.
      if (b != x->box2 && dst && contains(r, *dst)) continue;
      const IRect solid{to_int(r.x), to_int(r.y), to_int(r.width), to_int(r.height)};
      // Ten pixels on each side: a box with x 100 and width 50 gets a margin from 90 to 160. A box
      // of no size adds no solid area but still a 20 × 20 margin.
      const IRect margin{solid.x - 10, solid.y - 10, std::max(solid.w + 20, 0),
                         std::max(solid.h + 20, 0)};
      o->solid.add(solid);
      o->margin.add(margin);
      o->extend(margin);
    }
  if (o->cx1 >= o->cx0)
    o->memo.cover(o->cx0, o->cy0, o->cx1 - o->cx0 + 1, o->cy1 - o->cy0 + 1, kWindowCells);
  x->obstacles = o;
}

void jpatchline_route_uninit(t_jpatchline* x) {
  if (!x || !x->obstacles) return;
  delete static_cast<Obstacles*>(x->obstacles);
  x->obstacles = nullptr;
}

namespace {

// A straight step costs 10 on free ground, 20 in a margin and 500 on a box; a turn doubles each of
// these. Crossing a box is thus a last resort but possible, so boxes never close off the goal.
long cord_movementcost(t_astar* search, t_astarnode* node, long cx, long cy, long direction) {
  long base = astar_movementcost(search, node, cx, cy);
  // The start's direction is 0, which no straight move has, so in a four-direction search the
  // first step counts as a turn whichever way it goes.
  if (direction != node->direction) base *= 2;
  if (cx < 0 || cy < 0) return base * 10;
  auto* cord = reinterpret_cast<t_jpatchline*>(search->owner);
  auto* o = cord ? static_cast<const Obstacles*>(cord->obstacles) : nullptr;
  if (!o) return base;
  switch (o->cell(int32_t(cx), int32_t(cy))) {
    case kCellSolid:
      return base * 50;
    case kCellMargin:
      return base * 2;
    default:
      return base;
  }
}

}  // namespace

// astar_process finds this under "movementcost", recognises it and calls cord_movementcost
// directly instead. Changes to the pricing belong there, or the two ways would differ.
long jpatchline_movementcost(t_astar* search, t_astarnode* node, long cx, long cy, long direction) {
  // Reached as a message by mistake (the cord in place of the search): nothing.
  if (!search || !node || object_class(search) != g_astar_class) return 0;
  return cord_movementcost(search, node, cx, cy, direction);
}

long jpatchline_lineup(t_jpatchline* x) {
  if (!x) return 0;
  double sx = 0, sy = 0, ex = 0, ey = 0;
  jpatchline_getstartpoint(x, &sx, &sy);
  jpatchline_getendpoint(x, &ex, &ey);
  std::vector<t_pt> pts;
  // With the end below the start, one level run at half height is enough: (10, 20) to (110, 100)
  // gives (10, 60) and (110, 60).
  if (ey > sy) {
    const double m = (sy + ey) / 2;
    pts = {{sx, m}, {ex, m}};
  } else {
    // An end level with or above the start needs a detour: 10 down, half across, up to 10 above
    // the end, then across. (10, 100) to (110, 20) gives (10, 110), (60, 110), (60, 10), (110,
    // 10).
    const double cx = (sx + ex) / 2;
    pts = {{sx, sy + 10}, {cx, sy + 10}, {cx, ey - 10}, {ex, ey - 10}};
  }
  set_midpoints(x, pts);
  return 0;
}

namespace zub::patcher {

// An answer of -1 does not mean the cord is unchanged: a failed search leaves it with the shape
// from lineup, whereas a search that could not be made leaves its midpoints alone.
long cord_route(t_jpatchline* x, long budget_ms) {
  if (!x) return -1;
  double sx = 0, sy = 0, ex = 0, ey = 0;
  jpatchline_getstartpoint(x, &sx, &sy);
  jpatchline_getendpoint(x, &ex, &ey);
  sx = sound_coord(sx);
  sy = sound_coord(sy);
  ex = sound_coord(ex);
  ey = sound_coord(ey);
  // One row below the start and one above the end, so that the cord leaves downwards and arrives
  // from above: (100, 50) to (200, 150) searches from cell (33, 17) to (66, 49).
  const long scx = long(std::trunc(sx)) / 3, scy = long(std::trunc(sy)) / 3 + 1;
  const long gcx = long(std::trunc(ex)) / 3, gcy = long(std::trunc(ey)) / 3 - 1;
  jpatchline_route_init(x);
  t_astar* search = astar_new(reinterpret_cast<object*>(x), budget_ms);
  if (!search) {
    jpatchline_route_uninit(x);
    return -1;
  }
  search->orthogonal = 1;
  // The search keeps its cells in a window over the boxes and both ends, with room around.
  if (auto* o = static_cast<const Obstacles*>(x->obstacles)) {
    const int64_t x0 = std::min({o->cx0, int64_t(scx), int64_t(gcx)}) - 64;
    const int64_t y0 = std::min({o->cy0, int64_t(scy), int64_t(gcy)}) - 64;
    const int64_t x1 = std::max({o->cx1, int64_t(scx), int64_t(gcx)}) + 64;
    const int64_t y1 = std::max({o->cy1, int64_t(scy), int64_t(gcy)}) + 64;
    state_of(search).cells.window.cover(x0, y0, x1 - x0 + 1, y1 - y0 + 1, kWindowCells);
  }
  if (astar_process(search, scx, scy, gcx, gcy) != 0) {
    jpatchline_lineup(x);
    jpatchline_route_uninit(x);
    astar_free(search);
    return -1;
  }
  long n = 0;
  t_astarcell* cells = nullptr;
  astar_getpath(search, &n, &cells);
  jpatchline_route_uninit(x);
  astar_free(search);
  if (n <= 0 || !cells) {
    if (cells) sysmem_freeptr(cells);
    return -1;
  }
  std::vector<t_astarcell> path(cells, cells + n);
  sysmem_freeptr(cells);
  // Start and goal in one cell give a single cell; doubling it guarantees a first and a last point
  // below.
  if (path.size() == 1) path.push_back(path[0]);
  std::vector<t_pt> kept;
  kept.push_back({path[0].x * 3.0, path[0].y * 3.0});
  // A cell stays only where the step into it differs from the step out of it: (0, 0), (0, 1), (0,
  // 2), (1, 2) keeps the first, the corner (0, 2) and the last.
  for (size_t i = 1; i + 1 < path.size(); ++i) {
    const int bdx = path[i].x - path[i - 1].x, bdy = path[i].y - path[i - 1].y;
    const int ndx = path[i + 1].x - path[i].x, ndy = path[i + 1].y - path[i].y;
    if (bdx != ndx || bdy != ndy) kept.push_back({path[i].x * 3.0, path[i].y * 3.0});
  }
  kept.push_back({path.back().x * 3.0, path.back().y * 3.0});
  if (kept.size() == 2) {
    // A path without corners becomes one level run at the start's height; the x values set below
    // then join the two ends.
    kept[1].y = kept[0].y;
  } else {
    // Vertical runs at either end are dropped, since the cord's own end points supply them: (99,
    // 51), (99, 90), (198, 90), (198, 147) leaves (99, 90), (198, 90).
    if (kept[kept.size() - 1].x == kept[kept.size() - 2].x) kept.pop_back();
    if (kept.size() >= 2 && kept[0].x == kept[1].x) kept.erase(kept.begin());
  }
  // Cells round x to a multiple of 3; the exact x of the ends keeps the outer runs vertical. With
  // ends at 100 and 200, the points 99 and 198 move to 100 and 200.
  kept.front().x = sx;
  kept.back().x = ex;
  set_midpoints(x, kept);
  return 0;
}

void cordroute_addmethods(zubclass* c) {
  route_init_classes();
  class_addmethod(c, zub::to_method(&m_lineup), "lineup", 0);
  class_addmethod(c, zub::to_method(&m_route), "route", 0);
  // This name is what astar_process looks up on its owner; without it the search would use the
  // plain costs and ignore boxes and turns.
  class_addmethod(c, zub::to_method(&jpatchline_movementcost), "movementcost", ATYPE_CANT, 0);
}

}  // namespace zub::patcher

long jpatchline_route(t_jpatchline* x) {
  return zub::patcher::cord_route(x, 1500);
}
