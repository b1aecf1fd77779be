// Routing of patch cords around the boxes of their patcher. "route" searches a grid of
// 3 × 3-pixel cells with an A* search whose costs punish cells on boxes, near boxes, off the
// canvas and turns, and gives the cord the corners of the path found as its midpoints; when the
// search gives up (1,500 ms), "lineup" sets a fixed shape of two or four midpoints. The search
// (the "astar" class) asks its owner for "movementcost" and "heuristiccost" functions; the cord
// supplies its own movement cost.
//
// The search expands the open cell of lowest total cost first, the most recently opened among
// equal costs; open cells wait in a binary heap keyed by (cost, newest first), cells are found
// through a hash table keyed by both 32-bit coordinates, and the obstacle test looks only at
// the boxes near a cell through a uniform grid of their rectangles.
//
// Threads: main thread, inside the message that asked for the route.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "patcher/records.h"

struct t_astarnode {
  object ob;            // unused: the search keeps its nodes in a pool of its own
  t_astarnode* parent;  // null for the start
  int32_t direction;    // 0..7, the move by which the node was reached (0 for the start)
  int32_t x;
  int32_t y;
  int32_t f;  // total cost
  int32_t g;  // path cost
  int32_t h;  // heuristic
};

struct t_astar {
  object ob;
  object* owner;  // asked for its cost functions; may be null
  void* state;    // the open set, the cell table and the nodes
  int32_t startx;
  int32_t starty;
  int32_t goalx;
  int32_t goaly;
  int32_t orthogonal;  // nonzero: four directions only
  int32_t budget;      // milliseconds
};

// A cell of a path: 32-bit coordinates.
struct t_astarcell {
  int32_t x;
  int32_t y;
};

ZUB_API t_astar* astar_new(object* owner, long budget);
ZUB_API long astar_process(t_astar* x, long sx, long sy, long gx, long gy);
// The cells from start to goal into a new array (freed with sysmem_freeptr); count 0 without a
// path.
ZUB_API long astar_getpath(t_astar* x, long* count, t_astarcell** cells);
ZUB_API void astar_free(t_astar* x);
ZUB_API long astar_movementcost(t_astar* x, t_astarnode* node, long cx, long cy);
ZUB_API long astar_heuristiccost(t_astar* x, long cx, long cy);
ZUB_API void astarnode_neighborcoords(t_astarnode* node, long direction, long* cx, long* cy);

ZUB_API long jpatchline_route(t_jpatchline* x);
ZUB_API long jpatchline_lineup(t_jpatchline* x);
ZUB_API long jpatchline_movementcost(t_astar* search, t_astarnode* node, long cx, long cy,
                                     long direction);
ZUB_API void jpatchline_route_init(t_jpatchline* x);
ZUB_API void jpatchline_route_uninit(t_jpatchline* x);

namespace zub::patcher {

// jpatchline_route with a search budget of `budget_ms`.
long cord_route(t_jpatchline* x, long budget_ms);

// Registers the cord class's routing messages.
void cordroute_addmethods(zubclass* c);

}  // namespace zub::patcher
