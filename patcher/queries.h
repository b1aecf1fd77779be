// Questions the editor asks about the boxes and cords of a patcher: which cords join a set of
// boxes to the rest, which boxes a set filter keeps (connectable, under a point, by attribute
// value ...), the nearest inlet or outlet to a point, the next box in a direction, orderings of
// box arrays, the per-box steps of the patcher's iteration, the neighbour search, scaling, and
// two atom-array helpers.
//
// Filters work in place on an array of box atoms: the atoms kept stay in their order and the
// count becomes the number kept. Arrays the queries answer are new, owned by the caller (freed
// with sysmem_freeptr), and null when nothing qualifies.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "graphics/types.h"
#include "kernel/api.h"
#include "patcher/records.h"

// A set filter: non-zero keeps the box.
typedef long (*jpatcher_selector)(t_jpatcher* p, t_jbox* b, void* data);
// A box comparison for sorting: non-zero when a belongs before b.
typedef long (*jbox_cmpfn)(t_jbox* a, t_jbox* b);
// A step of jpatcher_iterate: called with the argument and the box (or its object); non-zero
// stops the walk.
typedef long (*jpatcher_iterfn)(void* arg, object* x);

// Flags of jpatcher_iterate.
enum : long {
  JPATCHER_ITERATE_DESCEND = 1,       // into the subpatchers of each box's object
  JPATCHER_ITERATE_SKIPEMPTY = 2,     // skip boxes without an object (not with PASSBOX)
  JPATCHER_ITERATE_PASSBOX = 4,       // pass the box itself instead of its object
  JPATCHER_ITERATE_BOXNAMESPACE = 8,  // descend only into patchers of the "box" name space
  JPATCHER_ITERATE_PATCHERFIRST = 16, // call the function on the patcher first
};

// Connected cords.
ZUB_API long jpatcher_getfullyconnectedlines(t_jpatcher* p, long count, atom* boxes,
                                             long* outcount, atom** outlines);
ZUB_API long jpatcher_getinletlines(t_jpatcher* p, long count, atom* boxes, long* outcount,
                                    atom** outlines);
ZUB_API long jpatcher_getoutletlines(t_jpatcher* p, long count, atom* boxes, long* outcount,
                                     atom** outlines);
// The steps of the connected-cord queries, walked over the cord list while the set is marked:
// the count steps add one to `count` for each cord that qualifies, the get steps store it at
// `count` (below `capacity`) and add one.
struct t_jpatchline_collect {
  long count;
  atom* array;
  long capacity;
};
ZUB_API long jpatchline_countfullyconnected(t_jpatchline* x, t_jpatchline_collect* r);
ZUB_API long jpatchline_getfullyconnected(t_jpatchline* x, t_jpatchline_collect* r);
ZUB_API long jpatchline_countinletconnected(t_jpatchline* x, t_jpatchline_collect* r);
ZUB_API long jpatchline_getinletconnected(t_jpatchline* x, t_jpatchline_collect* r);
ZUB_API long jpatchline_countoutletconnected(t_jpatchline* x, t_jpatchline_collect* r);
ZUB_API long jpatchline_getoutletconnected(t_jpatchline* x, t_jpatchline_collect* r);
ZUB_API long jpatchline_countsemiconnected(t_jpatchline* x, t_jpatchline_collect* r);
ZUB_API long jpatchline_getsemiconnected(t_jpatchline* x, t_jpatchline_collect* r);
// Marks (b_temp 1) every box reached downstream of the box whose mark is 0, adding one to the
// patcher's mark word per box marked.
ZUB_API void jpatcher_markconnected(t_jpatcher* p, t_jbox* b);
// The boxes downstream of the given ones (the given ones included), in box-list order.
ZUB_API long jpatcher_findconnected(t_jpatcher* p, long count, atom* boxes, long* outcount,
                                    atom** outboxes);

// Set filters.
ZUB_API long jpatcher_apply_selector(t_jpatcher* p, jpatcher_selector fn, void* data, long* count,
                                     atom* atoms);
ZUB_API long jpatcher_outletcanconnect(t_jpatcher* p, t_jbox* other, long outletnum, long* count,
                                       atom* atoms);
ZUB_API long jpatcher_inletcanconnect(t_jpatcher* p, t_jbox* other, long inletnum, long* count,
                                      atom* atoms);
ZUB_API long jpatcher_ptintersectsboxrect(t_jpatcher* p, t_pt pt, symbol* rectname, long* count,
                                          atom* atoms);
ZUB_API long jpatcher_rectintersectsboxrect(t_jpatcher* p, t_rect r, symbol* rectname,
                                            long* count, atom* atoms);
ZUB_API long jpatcher_boxverticalposition(t_jpatcher* p, double y, long above, long top,
                                          long* count, atom* atoms);
// Operation 0 keeps boxes whose value equals the values (type and value), -1 those below the
// one value, 1 those at or above it; negate turns the choice round. Boxes whose value cannot be
// compared are never kept.
ZUB_API long jpatcher_queryattr(t_jpatcher* p, symbol* attr, long op, long negate, long valuecount,
                                atom* values, long* count, atom* atoms);
ZUB_API long jpatcher_understands(t_jpatcher* p, symbol* msg, long* count, atom* atoms);
// coords: the reference point (x, y), then the two lines (x1, y1, x2, y2 each).
ZUB_API long jpatcher_hasconnectableinletbetweenlines(t_jpatcher* p, object* view, t_jbox* other,
                                                      long outletnum, const double* coords,
                                                      long* count, atom* atoms);
ZUB_API long jpatcher_hasconnectableoutletbetweenlines(t_jpatcher* p, object* view, t_jbox* other,
                                                       long inletnum, const double* coords,
                                                       long* count, atom* atoms);
ZUB_API long jpatcher_excludemarkedboxes(t_jpatcher* p, long* count, atom* atoms);

// Nearest inlet or outlet (strictly nearer replaces; ties keep the earlier).
ZUB_API long jpatcher_nearestconnectableio(t_jpatcher* p, object* view, double x, double y,
                                           t_jbox* from, long fromindex, long wantoutlets,
                                           long wantinlets, long count, atom* atoms,
                                           t_jbox** outbox, long* outindex, long* outisinlet);
ZUB_API long jpatcher_nearestinlet(t_jpatcher* p, object* view, double x, double y, long count,
                                   atom* atoms, t_jbox** outbox, long* outindex);
ZUB_API long jpatcher_nearestoutlet(t_jpatcher* p, object* view, double x, double y, long count,
                                    atom* atoms, t_jbox** outbox, long* outindex);

// Keyboard navigation: direction 1 up, 2 down, 3 left, 4 right.
ZUB_API long jpatcher_findnextbox(t_jpatcher* p, object* view, t_jbox* b, long direction,
                                  long count, atom* atoms, t_jbox** result);

// Orderings.
ZUB_API long jpatcher_sortboxes_byzorder(t_jpatcher* p, long frontfirst, long count, atom* atoms);
ZUB_API long jpatcher_sortboxes(t_jpatcher* p, long count, atom* atoms, jbox_cmpfn cmp);
ZUB_API long jpatcher_sortboxes_byxpos_sym(t_jpatcher* p, symbol* rectname, long lefttoright,
                                           long count, atom* atoms);
ZUB_API long jpatcher_sortboxes_byypos_sym(t_jpatcher* p, symbol* rectname, long toptobottom,
                                           long count, atom* atoms);
ZUB_API long jbox_cmpfn_patching_rect_leftright(t_jbox* a, t_jbox* b);
ZUB_API long jbox_cmpfn_patching_rect_rightleft(t_jbox* a, t_jbox* b);
ZUB_API long jbox_cmpfn_patching_rect_topbottom(t_jbox* a, t_jbox* b);
ZUB_API long jbox_cmpfn_patching_rect_bottomtop(t_jbox* a, t_jbox* b);
ZUB_API long jbox_cmpfn_presentation_rect_leftright(t_jbox* a, t_jbox* b);
ZUB_API long jbox_cmpfn_presentation_rect_rightleft(t_jbox* a, t_jbox* b);
ZUB_API long jbox_cmpfn_presentation_rect_topbottom(t_jbox* a, t_jbox* b);
ZUB_API long jbox_cmpfn_presentation_rect_bottomtop(t_jbox* a, t_jbox* b);
ZUB_API long jpatcher_sortlines(t_jpatcher* p, long count, atom* lines);
ZUB_API long jpatcher_string_cmpfn(const char* a, const char* b);

// Iteration and neighbours.
ZUB_API long jpatcher_iterate(t_jpatcher* p, jpatcher_iterfn fn, void* arg, long flags,
                              object** result);
// What jpatcher_iterate hands each box: the function, its argument and the iteration flags.
struct t_jpatcher_iterate {
  jpatcher_iterfn fn;
  void* arg;
  long flags;
};
// The per-box step of jpatcher_iterate (descending into the box's subpatchers with flag 1):
// answers the box at which the function answered non-zero (the walk then stops), else null.
ZUB_API t_jbox* jpatcher_iterate_iterfun(t_jbox* b, t_jpatcher_iterate* r);
// What jpatcher_traverse_flags hands each box; the answer that ended the walk lands in result.
struct t_jpatcher_traverse {
  method fn;
  void* arg;
  long flags;
  // Patchers already walked (keys are the patchers, never owned), or null: with a table a
  // patcher met twice in one walk is walked once.
  hashtab* visited;
  void* result;
};
// The per-box step of jpatcher_traverse_flags: visits every subpatcher of the box's object and
// their boxes in turn; answers 1 when the walk must stop, else 0.
ZUB_API long jpatcher_traverse_iterfun(t_jbox* b, t_jpatcher_traverse* r);
ZUB_API long jpatcher_clearvisited(t_jpatcher* p);
// The running state of jpatcher_getneighbors: the box searched from, its flags and exclusion
// list, the reference point (x, y), and the boxes found so far with their distances (arrays of
// `capacity` entries owned by the caller, `count` of them filled).
struct t_jpatcher_neighbors {
  t_jbox* reference;
  long flags;
  symbol** exclude;
  double x;
  double y;
  long capacity;
  long count;
  t_jbox** boxes;
  double* distances;
};
// The per-box step of jpatcher_getneighbors: takes the box while the arrays have room, else
// puts it in place of the farthest entry farther than it; answers 0.
ZUB_API long jpatcher_getneighbors_iterfun(t_jpatcher_neighbors* s, t_jbox* b);
// Up to `capacity` boxes nearest to the box (horizontal centre and bottom edge against each
// box's centre and top), unsorted; flag 1 also takes boxes without inlets; `exclude` is a list
// of class names ended by the empty symbol, or null.
ZUB_API long jpatcher_getneighbors(t_jpatcher* p, t_jbox* b, long flags, long capacity,
                                   symbol** exclude, long* outcount, atom** outboxes);

// Scaling.
ZUB_API long jpatcher_scalebox(t_jbox* b, double* factor);
ZUB_API long jpatcher_scaleboxfont(t_jbox* b, double* factor);
ZUB_API void jpatcher_scale(t_jpatcher* p, double factor);
ZUB_API void jpatcher_scalefonts(t_jpatcher* p, double factor);

// Atom arrays.
ZUB_API long atom_copyargv(long count, atom* src, atom** dst);
ZUB_API long jpatcher_atomrealloc(long newcount, long* count, atom** atoms);
