// Snapping while boxes or the cursor are dragged in a patcher view: to the patcher's grid, to
// the edges and centres of nearby boxes, and so that a cord attached to a dragged box becomes
// vertical. These functions change only the coordinates and box arrays handed to them, never
// the patcher.
//
// Threads: main thread.
#pragma once

#include <vector>

#include "graphics/types.h"
#include "kernel/api.h"
#include "patcher/queries.h"
#include "patcher/records.h"

// Edge kinds of jpatcher_snappointtoobject.
enum : long {
  JPATCHER_SNAP_LEFT = 1,
  JPATCHER_SNAP_TOP = 2,
  JPATCHER_SNAP_RIGHT = 3,
  JPATCHER_SNAP_BOTTOM = 4,
  JPATCHER_SNAP_VCENTER = 5,
  JPATCHER_SNAP_HCENTER = 6,
};

// The data of the edge tests: which rectangle of a box, the point and the threshold.
struct t_jpatcher_snaptest {
  symbol* rectname;
  double px;
  double py;
  double threshold;
};

// Rounds each given coordinate to the nearest multiple of its grid step (halves away from
// zero); a step of 0 or less leaves it.
ZUB_API long jpatcher_snappointtogrid(t_jpatcher* p, double* px, double* py);
// The box whose edge of the kind lies within the threshold of the point (the nearest of those
// visible in the view), its feature moved into *px or *py; null when none. A box count of 0
// means every box of the patcher.
ZUB_API t_jbox* jpatcher_snappointtoobject(t_jpatcher* p, object* view, double* px, double* py,
                                           long count, atom* boxes, long nexcl, atom* excl,
                                           long kind, double threshold);
ZUB_API long jpatcher_excludeboxes(t_jpatcher* p, long nexcl, atom* excl, long* count, atom* boxes);
ZUB_API long jpatcher_leftedgeisnearto_selector(t_jpatcher* p, t_jbox* b, void* data);
ZUB_API long jpatcher_hcenterisnearto_selector(t_jpatcher* p, t_jbox* b, void* data);
ZUB_API long jpatcher_rightedgeisnearto_selector(t_jpatcher* p, t_jbox* b, void* data);
ZUB_API long jpatcher_topedgeisnearto_selector(t_jpatcher* p, t_jbox* b, void* data);
ZUB_API long jpatcher_vcenterisnearto_selector(t_jpatcher* p, t_jbox* b, void* data);
ZUB_API long jpatcher_bottomedgeisnearto_selector(t_jpatcher* p, t_jbox* b, void* data);
// The box in front among those the point lies in, else the one nearest the point.
ZUB_API long jpatcher_nearestbox(t_jpatcher* p, object* view, double x, double y, long count,
                                 atom* boxes, t_jbox** result);

namespace zub::patcher {
// What jpatcher_nearestbox answers among the patcher's boxes that take clicks (shown, not
// ignoring clicks, not in a locked background) and are not among the tried ones, found in one
// walk of the box list.
t_jbox* nearest_clickable_box(t_jpatcher* p, object* view, double x, double y,
                              const std::vector<t_jbox*>& tried);
}  // namespace zub::patcher

// The request of jpatcher_snapobjecttoconnection, handed to the per-cord step.
struct t_jpatcher_snapconnection {
  t_jbox* box;
  double threshold;
  long skipfirst;
  long* index;
  double* ax;
  double* ay;
  long* side;
  double* bx;
  double* by;
};

// Finds the cord of the dragged box that would become vertical: its index (-1 when none), the
// side (1: the box is its destination), the box's end (ax, ay) and the far end (bx, by).
ZUB_API long jpatcher_snapobjecttoconnection(t_jpatcher* p, t_jbox* box, long nexcl, atom* excl,
                                             double threshold, long skipfirst, long* index,
                                             double* ax, double* ay, long* side, double* bx,
                                             double* by);
ZUB_API long jpatcher_snapobjecttoconnection_checkline(t_jpatchline* x,
                                                       t_jpatcher_snapconnection* request);
