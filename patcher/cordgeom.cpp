/*
 * Holds the geometry of a patch cord: its bends, its end points, and the path and bounds derived
 * from them. Bends live in a growable block, the trail, and editing messages clamp new coordinates
 * and report through jpatchline_notifychanged. End points are not stored but worked out from the
 * boxes, or from the bends when a box is missing. The path is a cache: a null x->path makes
 * jpatchline_getpath and jpatchline_getbounds rebuild it through jpatchline_updatepath, which also
 * reads the animation state. Builds share one graphics context, so two must not run at the same
 * time.
 */
#include "patcher/cordgeom.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/context.h"
#include "graphics/path.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/system/sysmem.h"
#include "patcher/boxio.h"
#include "patcher/cordanim.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"

using namespace zub::patcher;

namespace {

constexpr double kCoordLimit = 1000000.0;
constexpr double kPi = 3.14159265358979323846;

// A cord without a trail counts as having no midpoints, so testing this count is enough before
// calling mid, which checks nothing itself.
int32_t count_of(const t_jpatchline* x) {
  return x->trail ? x->trail->count : 0;
}
t_pt& mid(t_jpatchline* x, long i) {
  return x->trail->points[i];
}

t_jpatchline_trail* trail_block(long capacity) {
  if (capacity < 10) capacity = 10;
  // The record already includes room for one point, so a capacity of 10 adds nine more. The block
  // is cleared, which leaves its count at 0.
  auto* t = static_cast<t_jpatchline_trail*>(
      sysmem_newptrclear(sizeof(t_jpatchline_trail) + size_t(capacity - 1) * sizeof(t_pt)));
  if (t) t->capacity = int32_t(capacity);
  return t;
}

bool finite_pair(double a, double b) {
  return std::isfinite(a) && std::isfinite(b);
}

// A point as a cord's path draws it: the integer part, then the pixel offset.
double snap(double v, double o) {
  // Truncation goes toward zero: with an offset of 0.5, 12.7 becomes 12.5 and -3.2 becomes -2.5.
  return std::trunc(v) + o;
}

// The animation state path building reads: wiggle progress p, extension e.
struct AnimState {
  double p = 1.0;
  double e = 1.0;
  bool animating = false;
};

AnimState anim_state(const t_jpatchline* x) {
  AnimState st;
  double progress = 0;
  // The global change of shape takes precedence over the cord's own animation, which is not looked
  // at while the transition runs.
  if (cord_transition_running(&progress)) {
    st.p = progress;
    st.animating = true;
    return st;
  }
  auto* rec = static_cast<const t_jpatchline_animation*>(x->animation);
  if (!rec) return st;
  st.animating = true;
  // A connection first grows, then wiggles. With a split of 0.4, progress 0.2 gives e = 0.5 with p
  // still 1, and progress 0.7 gives p = 0.5 with e at 1. A split of 0 never enters the growing
  // branch, so it cannot divide by zero.
  const double q = rec->progress, s = rec->split;
  if (rec->removal) {
    st.e = q;
  } else if (q < s) {
    st.e = q / s;
  } else if (s < 1.0) {
    st.p = (q - s) / (1.0 - s);
  }
  return st;
}

// The context every cord builds its path in: made once, without a surface of its own.
t_jgraphics* builder() {
  // If creation fails, the null is kept for the rest of the run, and jpatchline_updatepath then
  // returns without building.
  static t_jgraphics* g = jgraphics_create(nullptr);
  return g;
}

// The point before midpoint i that snapping lines up with (see jpatchline_dosetmidpoint).
bool previous_point(t_jpatchline* x, long i, t_pt* prev) {
  if (i > 0) {
    *prev = mid(x, i - 1);
    return true;
  }
  // The first midpoint has no midpoint before it, so the source outlet serves instead. Without a
  // source box the second midpoint does, and failing that the cord's end point.
  if (x->box1) return jpatchline_getstartpoint(x, &prev->x, &prev->y) == 0;
  if (count_of(x) >= 2) {
    *prev = mid(x, 1);
    return true;
  }
  return jpatchline_getendpoint(x, &prev->x, &prev->y) == 0;
}

// Stores midpoint i after snapping it to the axis of the point before it.
void set_snapped(t_jpatchline* x, long i, double px, double py) {
  // Only the smaller distance can snap. With a threshold of 5 and a previous point (100, 50),
  // (103, 90) becomes (100, 90) and (140, 52) becomes (140, 50). The second case is barred for the
  // first midpoint of a cord with a source box, so the run leaving an outlet is not made
  // horizontal here. A threshold of 0 turns snapping off.
  if (x->straightthresh > 0) {
    t_pt prev{0, 0};
    if (previous_point(x, i, &prev)) {
      const double dx = std::fabs(prev.x - px), dy = std::fabs(prev.y - py);
      if (dx <= dy) {
        if (dx <= x->straightthresh) px = prev.x;
      } else if ((i > 0 || !x->box1) && dy <= x->straightthresh) {
        py = prev.y;
      }
    }
  }
  mid(x, i) = t_pt{px, py};
}

// Room for one more midpoint: a full block grows by 20. False when memory runs out.
bool room_for_one(t_jpatchline* x) {
  const int32_t n = count_of(x);
  if (x->trail && n < x->trail->capacity) return true;
  // A full block of 10 is replaced by one of 30. The old block is freed only after its points are
  // copied, and it stays in place if the allocation fails.
  t_jpatchline_trail* t = trail_block(n + 20);
  if (!t) return false;
  if (x->trail) {
    std::memcpy(t->points, x->trail->points, size_t(n) * sizeof(t_pt));
    sysmem_freeptr(x->trail);
  }
  t->count = n;
  x->trail = t;
  return true;
}

// The cord's two end points, each read once for a build.
struct Ends {
  // The points must stay declared before the flags: members are initialised in this order, and the
  // flag initialisers write into s and e. Swapped, the defaults would wipe out the coordinates
  // just read.
  t_pt s{0, 0}, e{0, 0};
  bool has_s = false, has_e = false;
  explicit Ends(t_jpatchline* x)
      : has_s(jpatchline_getstartpoint(x, &s.x, &s.y) == 0),
        has_e(jpatchline_getendpoint(x, &e.x, &e.y) == 0) {}
};

double curveheight_of(const t_jpatchline* x, const Ends& ends) {
  if (!x->patcher) return 0.3;
  const double c = x->patcher->p_cordcurvature;
  if (count_of(x) > 0) return c;
  const double dy = std::fabs(ends.e.y - ends.s.y);
  // A wide but shallow cord gets a flatter curve. With c = 0.3 and a height difference of 10 the
  // result is 0.225, and at 0 it is half, 0.15; at 20 the reduction reaches zero, so there is no
  // jump.
  if (dy < 20.0 && std::fabs(ends.e.x - ends.s.x) > 20.0) return c - (20.0 - dy) / 40.0 * c;
  return c;
}

// The end of the cord its path ends at: the inlet of a destination box, or, while the end
// animates, wherever the end point lies. A cord pending from its outlet has none: its path ends
// in a small circle at the loose end.
bool path_end(t_jpatchline* x, const t_jpatchline_animation* rec, const Ends& ends, t_pt* e) {
  if (!x->box2 && !(rec && rec->growend)) return false;
  if (ends.has_e) {
    *e = ends.e;
    return true;
  }
  // A growing end that has no position of its own falls back to the start point, so the animation
  // still has somewhere to go.
  if (!(rec && rec->growend && ends.has_s)) return false;
  *e = ends.s;
  return true;
}

t_pt blend(double gx, double gy, t_pt p, double e) {
  // At e = 0 this is the point the growth starts from, at e = 1 it is p. From 100 to 200, e = 0.25
  // gives 125.
  return t_pt{gx * (1.0 - e) + p.x * e, gy * (1.0 - e) + p.y * e};
}

// Segment crossing in single precision, ends included.
bool segments_cross(float ax, float ay, float bx, float by, float cx, float cy, float dx,
                    float dy) {
  const float rx = bx - ax, ry = by - ay, sx = dx - cx, sy = dy - cy;
  const float denom = rx * sy - ry * sx;
  const float qx = cx - ax, qy = cy - ay;
  if (denom == 0.0f) {
    // Parallel: they cross only when collinear and overlapping.
    if (qx * ry - qy * rx != 0.0f) return false;
    const float len = rx * rx + ry * ry;
    if (len == 0.0f) {
      const float slen = sx * sx + sy * sy;
      if (slen == 0.0f) return qx == 0.0f && qy == 0.0f;
      const float t = -(qx * sx + qy * sy) / slen;
      return t >= 0.0f && t <= 1.0f;
    }
    // t0 and t1 place the second segment's ends along the first, where 0 to 1 is the first segment
    // itself. For 0..10 against 12..20 they are 1.2 and 2.0, so the two do not meet.
    const float t0 = (qx * rx + qy * ry) / len;
    const float t1 = t0 + (sx * rx + sy * ry) / len;
    return std::max(t0, t1) >= 0.0f && std::min(t0, t1) <= 1.0f;
  }
  // t is the crossing's position along the first segment and u along the second; both must lie
  // within 0 to 1, so touching at an end counts.
  const float t = (qx * sy - qy * sx) / denom;
  const float u = (qx * ry - qy * rx) / denom;
  return t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f;
}

// ---- messages ----

void* m_insertsegment(t_jpatchline* x, long i, double px, double py) {
  // The edit's error code is dropped: this message and the next three answer null whether or not
  // the edit succeeded.
  jpatchline_insertsegment(x, i, px, py);
  return nullptr;
}
void* m_removesegment(t_jpatchline* x, long i) {
  jpatchline_removesegment(x, i);
  return nullptr;
}
void* m_setmidpoint(t_jpatchline* x, long i, double px, double py) {
  jpatchline_setmidpoint(x, i, px, py);
  return nullptr;
}
void* m_offsetmidpoints(t_jpatchline* x, double dx, double dy) {
  jpatchline_offsetmidpoints(x, dx, dy);
  return nullptr;
}
void* m_getbounds(t_jpatchline* x, t_rect* r) {
  jpatchline_getbounds(x, r);
  return nullptr;
}
void* m_getpath(t_jpatchline* x) {
  return jpatchline_getpath(x);
}

}  // namespace

namespace zub::patcher {

double sound_coord(double v) {
  // NaN has to be caught first, because std::clamp would hand it back unchanged. Infinities and
  // large values end at the limit, so 2500000 becomes 1000000.
  if (std::isnan(v)) return 0.0;
  return std::clamp(v, -kCoordLimit, kCoordLimit);
}

void cord_droppath(t_jpatchline* x) {
  if (!x || !x->path) return;
  jgraphics_path_destroy(static_cast<t_jpath*>(x->path));
  // A null path is the sign for the getters to rebuild, so clearing it matters as much as freeing
  // the memory.
  x->path = nullptr;
}

void cord_geom_endpoint(t_jpatchline* x, bool end, t_pt* out) {
  // Stays at (0, 0) for a null cord or an end that cannot be located, so the caller cannot tell
  // that from a real point at the origin.
  t_pt pt{0, 0};
  if (x) {
    if (end)
      jpatchline_getendpoint(x, &pt.x, &pt.y);
    else
      jpatchline_getstartpoint(x, &pt.x, &pt.y);
  }
  if (out) *out = pt;
}

void cordgeom_addmethods(zubclass* c) {
  class_addmethod(c, zub::to_method(&m_insertsegment), "insertsegment", ATYPE_LONG, ATYPE_FLOAT,
                  ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&m_removesegment), "removesegment", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&m_setmidpoint), "setmidpoint", ATYPE_LONG, ATYPE_FLOAT,
                  ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&m_offsetmidpoints), "offsetmidpoints", ATYPE_FLOAT,
                  ATYPE_FLOAT, 0);
  // These three already have the list-with-return-atom signature, so they are registered directly,
  // without a wrapper.
  class_addmethod(c, zub::to_method(&jpatchline_movesegment), "movesegment", ATYPE_GIMMEBACK, 0);
  class_addmethod(c, zub::to_method(&jpatchline_hittest), "hittest", ATYPE_GIMMEBACK, 0);
  class_addmethod(c, zub::to_method(&jpatchline_straighten), "straighten", ATYPE_GIMMEBACK, 0);
  zub::add_direct<&m_getbounds>(c, "getbounds");
  zub::add_direct<&m_getpath>(c, "getpath");
}

}  // namespace zub::patcher

// ---- end points ----

namespace {

// The centre of the box's outlet or inlet n in patcher coordinates; the placement's error code
// when there is none.
long io_centre(t_jbox* b, long n, bool outlet, double* px, double* py) {
  t_rect r{0, 0, 0, 0};
  // The placement is relative to the box, so the box's position is added. For a box at (100, 50)
  // with an outlet rectangle at (0, 20) sized 10 by 2, the centre is (105, 71). On an error the
  // outputs are left untouched.
  if (long err = jbox_ioplacement(b, nullptr, n, &r, nullptr, outlet ? 1 : 0)) return err;
  *px = b->b_patching_rect.x + r.x + r.width * 0.5;
  *py = b->b_patching_rect.y + r.y + r.height * 0.5;
  return 0;
}

}  // namespace

long jpatchline_getstartpoint(t_jpatchline* x, double* px, double* py) {
  // The outputs are zeroed first, so a failing call leaves zeros and not stale values.
  if (px) *px = 0;
  if (py) *py = 0;
  if (!x) return -1;
  double sx = 0, sy = 0;
  if (x->box1) {
    if (long err = io_centre(x->box1, x->outletnum, true, &sx, &sy)) return err;
  } else if (count_of(x) > 0) {
    sx = mid(x, 0).x;
    sy = mid(x, 0).y;
  } else if (x->box2) {
    // The two getters call each other but cannot loop: this call is made only with a destination
    // box, and the end point then comes from that box.
    return jpatchline_getendpoint(x, px, py);
  } else {
    return -1;
  }
  if (px) *px = sx;
  if (py) *py = sy;
  return 0;
}

long jpatchline_getendpoint(t_jpatchline* x, double* px, double* py) {
  if (px) *px = 0;
  if (py) *py = 0;
  if (!x) return -1;
  double ex = 0, ey = 0;
  if (x->box2) {
    if (long err = io_centre(x->box2, x->inletnum, false, &ex, &ey)) return err;
    // The cord ends one unit above the centre of the inlet: a centre at y = 71 gives 70.
    ey -= 1.0;
  } else if (count_of(x) > 0) {
    ex = mid(x, count_of(x) - 1).x;
    ey = mid(x, count_of(x) - 1).y;
  } else if (x->box1) {
    // Reached only with a source box, so the start point is read from it and does not call back
    // here.
    return jpatchline_getstartpoint(x, px, py);
  } else {
    return -1;
  }
  if (px) *px = ex;
  if (py) *py = ey;
  return 0;
}

// ---- midpoints ----

long jpatchline_alloctrail(t_jpatchline* x, long n) {
  if (!x) return -1;
  // A block that is large enough is kept with its points. Otherwise it is replaced by an empty one
  // and the old midpoints are lost, unlike in room_for_one, so the caller must fill it again.
  if (x->trail && x->trail->capacity >= n) return 0;
  t_jpatchline_trail* t = trail_block(n);
  if (!t) return -4;
  if (x->trail) sysmem_freeptr(x->trail);
  x->trail = t;
  return 0;
}

long jpatchline_settrail(t_jpatchline* x, long ac, atom* av) {
  if (!x) return -1;
  // A leftover single atom is ignored: five atoms make two midpoints. No atoms at all clears the
  // cord's midpoints.
  const long pairs = av && ac > 0 ? ac / 2 : 0;
  if (pairs > 0 || x->trail) {
    if (jpatchline_alloctrail(x, pairs) != 0) return -4;
  }
  t_pt off{0, 0};
  // The atoms are given without the patcher's offset, which is added here to reach the coordinates
  // the trail stores.
  if (x->patcher) jpatcher_getoffset(x->patcher, &off);
  // All the points first, then each snapped in order: the first midpoint of a cord without a
  // source box lines up with the second as it is given.
  int32_t n = 0;
  for (long i = 0; i < pairs; ++i) {
    const double px = atom_getfloat(&av[2 * i]) + off.x, py = atom_getfloat(&av[2 * i + 1]) + off.y;
    // A pair with a NaN or infinite value is dropped and the following ones close up, so n may end
    // up below pairs.
    if (finite_pair(px, py)) x->trail->points[n++] = t_pt{sound_coord(px), sound_coord(py)};
  }
  if (x->trail) x->trail->count = n;
  for (int32_t i = 0; i < n; ++i) set_snapped(x, i, mid(x, i).x, mid(x, i).y);
  jpatchline_straightenends(x);
  jpatchline_notifychanged(x);
  return 0;
}

long jpatchline_dosetmidpoint(t_jpatchline* x, long index, double px, double py) {
  if (!x || count_of(x) < 1) return -1;
  if (!finite_pair(px, py)) return -1;
  // An index out of range means the last midpoint: with three midpoints, both -1 and 7 select
  // index 2. Reporting the change is left to the caller.
  if (index < 0 || index >= count_of(x)) index = count_of(x) - 1;
  set_snapped(x, index, sound_coord(px), sound_coord(py));
  return 0;
}

long jpatchline_setmidpoint(t_jpatchline* x, long index, double px, double py) {
  long r = jpatchline_dosetmidpoint(x, index, px, py);
  if (r == 0) jpatchline_notifychanged(x);
  return r;
}

long jpatchline_insertsegment(t_jpatchline* x, long index, double px, double py) {
  if (!x) return -1;
  if (!finite_pair(px, py)) return -1;
  // Space is secured before anything moves, so running out of memory leaves the cord as it was.
  if (!room_for_one(x)) return -4;
  const int32_t n = x->trail->count;
  // With three points and index 1, points 1 and 2 shift to 2 and 3 and the new one takes slot 1.
  // The ranges overlap, hence memmove. An index out of range appends.
  if (index >= 0 && index < n) {
    std::memmove(x->trail->points + index + 1, x->trail->points + index,
                 size_t(n - index) * sizeof(t_pt));
  } else {
    index = n;
  }
  x->trail->points[index] = t_pt{sound_coord(px), sound_coord(py)};
  x->trail->count = n + 1;
  jpatchline_notifychanged(x);
  return 0;
}

long jpatchline_removesegment(t_jpatchline* x, long index) {
  if (!x) return -1;
  const int32_t n = count_of(x);
  if (n > 0) {
    // An index out of range removes the last midpoint. With four points and index 1, the two
    // points after it move down by one.
    if (index < 0 || index >= n) index = n - 1;
    std::memmove(x->trail->points + index, x->trail->points + index + 1,
                 size_t(n - 1 - index) * sizeof(t_pt));
    x->trail->count = n - 1;
  }
  // Sent even when there was no midpoint to remove, and the answer is 0 then too.
  jpatchline_notifychanged(x);
  return 0;
}

long jpatchline_offsetmidpoints(t_jpatchline* x, double dx, double dy) {
  if (!x || count_of(x) < 1 || !finite_pair(dx, dy)) return 0;
  for (int32_t i = 0; i < x->trail->count; ++i) {
    t_pt& p = mid(x, i);
    p = t_pt{sound_coord(p.x + dx), sound_coord(p.y + dy)};
  }
  // After the shift, the ends marked straight are lined up again with their boxes, so those points
  // do not keep the horizontal part of the move. The 0 avoids a second notification.
  jpatchline_dostraighten(x, 0);
  jpatchline_notifychanged(x);
  return 0;
}

long jpatchline_movesegment(t_jpatchline* x, symbol*, long argc, atom* argv, atom* rv) {
  long result = -1;
  if (x && argc >= 3 && argv) {
    const long i = atom_getlong(&argv[0]);
    double dx = atom_getfloat(&argv[1]), dy = atom_getfloat(&argv[2]);
    const bool freed = argc >= 4 && atom_getlong(&argv[3]) != 0;
    // Segment i runs from midpoint i - 1 to midpoint i, so the first and last runs, which touch
    // the cord's ends, cannot be moved this way.
    if (i >= 1 && i < count_of(x) && finite_pair(dx, dy)) {
      t_pt& a = mid(x, i - 1);
      t_pt& b = mid(x, i);
      // Unless freed, a segment moves only across its own direction: (10, 20) to (10, 80) shifted
      // by (5, 7) goes to x = 15 and keeps both y values. This keeps the neighbouring runs at
      // their angles in a right-angled cord.
      if (!freed) {
        if (a.x == b.x)
          dy = 0;
        else if (a.y == b.y)
          dx = 0;
      }
      a = t_pt{sound_coord(a.x + dx), sound_coord(a.y + dy)};
      b = t_pt{sound_coord(b.x + dx), sound_coord(b.y + dy)};
      jpatchline_notifychanged(x);
      result = 0;
    }
  }
  if (rv) atom_setlong(rv, int32_t(result));
  return result;
}

// ---- straightening ----

void jpatchline_straightenends(t_jpatchline* x) {
  if (!x || count_of(x) < 2) return;
  const int32_t n = count_of(x);
  double sx = 0, sy = 0;
  jpatchline_getstartpoint(x, &sx, &sy);
  // If the first two midpoints lie on one horizontal line, sliding the first under the start point
  // keeps that line horizontal, whatever the distance.
  if (mid(x, 0).y == mid(x, 1).y) mid(x, 0).x = sx;
  // Without a source box the start point is the first midpoint itself, so testing it would prove
  // nothing; the second one is tested instead.
  double tested = x->box1 ? mid(x, 0).x : mid(x, 1).x;
  // The limits are exclusive: with a start at x = 100, 95 counts as straight and 106 does not. The
  // flag is kept in the cord for later calls of jpatchline_dostraighten.
  if (sx - 6.0 < tested && tested < sx + 6.0) {
    x->straightstart = 1;
    mid(x, 0).x = sx;
  } else {
    x->straightstart = 0;
  }
  double ex = 0, ey = 0;
  jpatchline_getendpoint(x, &ex, &ey);
  if (mid(x, n - 1).y == mid(x, n - 2).y) mid(x, n - 1).x = ex;
  // Mirrors the start: without a destination box the last midpoint is the end point, so its
  // neighbour is tested.
  tested = x->box2 ? mid(x, n - 1).x : mid(x, n - 2).x;
  if (ex - 6.0 < tested && tested < ex + 6.0) {
    x->straightend = 1;
    mid(x, n - 1).x = ex;
  } else {
    x->straightend = 0;
  }
  jpatchline_dostraighten(x, 0);
}

long jpatchline_dostraighten(t_jpatchline* x, long notify) {
  if (!x || count_of(x) < 2) return 0;
  const int32_t n = count_of(x);
  bool set = false;
  // Works from the flags as they stand and does not judge anew whether an end is straight; that
  // happens in jpatchline_straightenends.
  if (x->straightstart) {
    double sx = 0, sy = 0;
    jpatchline_getstartpoint(x, &sx, &sy);
    // With a source box the first midpoint lines up under the outlet. Without one the first
    // midpoint is the start, so the second lines up with it.
    mid(x, x->box1 ? 0 : 1).x = sx;
    set = true;
  }
  if (x->straightend) {
    double ex = 0, ey = 0;
    jpatchline_getendpoint(x, &ex, &ey);
    mid(x, x->box2 ? n - 1 : n - 2).x = ex;
    set = true;
  }
  // Reports only when at least one end was flagged, so a cord with no straight ends causes no
  // notification.
  if (notify && set) jpatchline_notifychanged(x);
  return 0;
}

long jpatchline_straighten(t_jpatchline* x, symbol*, long argc, atom* argv, atom*) {
  // Sent without an argument, the message notifies; an argument of 0 keeps it quiet.
  return jpatchline_dostraighten(x, argc > 0 && argv ? atom_getlong(argv) : 1);
}

// ---- hit test ----

long jpatchline_lineintersectsrect(t_pt a, t_pt b, t_rect r) {
  // Quick way out when both ends lie beyond the same side of the rectangle, before the four edge
  // tests.
  if ((r.x > a.x && r.x > b.x) || (r.y > a.y && r.y > b.y) ||
      (a.x > r.x + r.width && b.x > r.x + r.width) ||
      (a.y > r.y + r.height && b.y > r.y + r.height))
    return 0;
  const float ax = float(a.x), ay = float(a.y), bx = float(b.x), by = float(b.y);
  const float l = float(r.x), t = float(r.y), rr = float(r.x + r.width), bb = float(r.y + r.height);
  return segments_cross(ax, ay, bx, by, l, t, l, bb) ||
                 segments_cross(ax, ay, bx, by, l, t, rr, t) ||
                 segments_cross(ax, ay, bx, by, l, bb, rr, bb) ||
                 segments_cross(ax, ay, bx, by, rr, t, rr, bb)
             ? 1
             : 0;
}

long jpatchline_hittest(t_jpatchline* x, symbol*, long argc, atom* argv, atom* rv) {
  if (!x || argc < 4 || !argv) return -1;
  const t_rect r{atom_getfloat(&argv[0]), atom_getfloat(&argv[1]), atom_getfloat(&argv[2]),
                 atom_getfloat(&argv[3])};
  long hit = -1;
  const int32_t n = count_of(x);
  // Without midpoints the cord may be curved, so its built path is tested against the rectangle's
  // edges. With midpoints, the straight runs between the points are tested instead.
  if (n == 0) {
    if (auto* path = jpatchline_getpath(x)) {
      const double edges[4][4] = {{r.x, r.y, r.x + r.width, r.y},
                                  {r.x + r.width, r.y, r.x + r.width, r.y + r.height},
                                  {r.x + r.width, r.y + r.height, r.x, r.y + r.height},
                                  {r.x, r.y + r.height, r.x, r.y}};
      for (const auto& e : edges)
        if (jgraphics_path_intersectsline(path, e[0], e[1], e[2], e[3])) {
          hit = 0;
          break;
        }
    }
  } else {
    t_pt a{0, 0};
    jpatchline_getstartpoint(x, &a.x, &a.y);
    // The answer is the index of the point the run leads to. With two midpoints, 0 is the run from
    // the start, 1 the middle one and 2 the run to the destination; -1 is a miss.
    // jpatchline_movesegment counts segments the same way.
    for (int32_t k = 0; k < n && hit < 0; ++k) {
      const t_pt b = mid(x, k);
      if (jpatchline_lineintersectsrect(a, b, r)) hit = k;
      a = b;
    }
    // Without a destination box the last midpoint is the end of the cord, so there is no further
    // run to test.
    if (hit < 0 && x->box2) {
      t_pt e{0, 0};
      if (jpatchline_getendpoint(x, &e.x, &e.y) == 0 && jpatchline_lineintersectsrect(a, e, r))
        hit = n;
    }
  }
  if (rv) atom_setlong(rv, int32_t(hit));
  // The answer is in rv; the result says only that the rectangle was tested, so that a typed
  // sender does not take a hit on segment 1 or beyond (or a miss) for a failed call.
  return 0;
}

// ---- path ----

double jpatchline_curveheight(t_jpatchline* x) {
  if (!x || !x->patcher) return 0.3;
  return curveheight_of(x, Ends(x));
}

void jpatchline_curveto(t_jgraphics* g, double c, double p, double o, double x1, double y1,
                        double x2, double y2) {
  if (!g) return;
  const double L = std::hypot(x2 - x1, y2 - y1);
  // A vertical cord that is not wiggling is a plain line. While p is below 1 it must take the
  // curve below, or the swing would not show.
  if (p == 1.0 && x2 == x1) {
    jgraphics_line_to(g, x2, y2);
    return;
  }
  // Short cords bend less: at a length of 50 the curve height is halved.
  if (L < 100.0) c = c * L / 100.0;
  double a = 0;
  if (p < 1.0) {
    // A swing that fades: two full periods as p runs from 0 to 1. At p = 0.125 the offset is about
    // 20.7, and the sine is back at zero at p = 1, so the cord comes to rest without a jump.
    a = std::exp(-1.5 * p) * 25.0 * std::sin(4.0 * kPi * p);
    if (L < 100.0) a = a * L / 100.0;
  }
  const double ady = std::fabs(y2 - y1);
  // Tall cords bend more: the factor rises from 1 at a height of 50 to 1.8 at 190 and stays there.
  // At 120 it is 1.4.
  if (ady > 50.0) c = c * (1.0 + 0.8 * std::min(ady - 50.0, 140.0) / 140.0);
  double nx = 0, ny = 0;
  // The unit vector at right angles to the cord. With both ends in one place it stays zero, which
  // avoids dividing by zero.
  if (L > 0) {
    nx = -(y2 - y1) / L;
    ny = (x2 - x1) / L;
  }
  // The two control points are pushed to opposite sides, which makes the wiggle S-shaped.
  const double p1x = x1 + a * nx, p1y = y1 + a * ny;
  const double p2x = x2 - a * nx, p2y = y2 - a * ny;
  // The cord leaves downward and arrives from above: with c at 0.3 the control points lie 30 below
  // the start and 30 above the end.
  double c1x = std::trunc(p1x), c1y = std::trunc(p1y + 100.0 * c);
  double c2x = std::trunc(p2x), c2y = std::trunc(p2y - 100.0 * c);
  // For a cord running upward the control points also move sideways, each toward the other end.
  // With a horizontal distance of 20, c at 0.3 and a rise of 100, k is the least of 30, 12 and
  // 100, so 12.
  if (y1 > y2) {
    const double k = std::trunc(std::min({30.0, 2.0 * std::fabs(x2 - x1) * c, y1 - y2}));
    if (x2 > x1) {
      c1x += k;
      c2x -= k;
    } else {
      c1x -= k;
      c2x += k;
    }
  }
  jgraphics_curve_to(g, c1x + o, c1y + o, c2x + o, c2y + o, snap(x2, o), snap(y2, o));
}

void jpatchline_updatepath(t_jpatchline* x) {
  if (!x) return;
  // The end points read both boxes and their inlet and outlet lists, each elsewhere in memory:
  // asked for together, their reads overlap.
  for (t_jbox* b : {x->box1, x->box2})
    if (b) {
      __builtin_prefetch(&b->b_ob);
      __builtin_prefetch(&b->b_patching_rect);
      __builtin_prefetch(&b->b_drawframe);
    }
  if (x->trail) __builtin_prefetch(x->trail);
  t_jgraphics* g = builder();
  if (!g) return;
  const AnimState st = anim_state(x);
  auto* rec = static_cast<const t_jpatchline_animation*>(x->animation);
  const t_jpatcher* p = x->patcher;
  const Ends ends(x);
  x->curveheight = curveheight_of(x, ends);
  // An animated cord is built curved even when the preference says straight, since the wiggle
  // exists only in the curve.
  x->curved = st.animating ? 1 : int32_t(jpatchline_getcurved() != 0);
  x->curvature = float(p ? p->p_cordcurvature : 0.3);
  double o = 0.5;
  // Coordinates lose the half-unit offset only for an outlined cord whose truncated width is even:
  // 2.6 counts as 2 and gives 0, while 3 keeps 0.5.
  if (p && p->p_cordoutline && std::isfinite(p->p_cordwidth) &&
      std::fmod(std::trunc(p->p_cordwidth), 2.0) == 0.0)
    o = 0.0;
  const bool curved = x->curved != 0;
  const bool loose = !x->box1 || !x->box2;
  const int32_t n = count_of(x);

  jgraphics_new_path(g);
  bool current = false;
  long segments = 0;
  double cx = 0, cy = 0;  // the current point, as drawn
  // The first point only moves the pen and later ones draw. cx and cy keep the snapped position,
  // because the curve below starts from there.
  auto to = [&](double px, double py) {
    cx = snap(px, o);
    cy = snap(py, o);
    if (current) {
      jgraphics_line_to(g, cx, cy);
      ++segments;
    } else {
      jgraphics_move_to(g, cx, cy);
    }
    current = true;
  };
  auto curve = [&](double px, double py) {
    const double tx = snap(px, o), ty = snap(py, o);
    jpatchline_curveto(g, x->curveheight, st.p, o, cx, cy, tx, ty);
    ++segments;
    cx = tx;
    cy = ty;
  };

  t_pt s = ends.s;
  bool has_start = ends.has_s;
  if (rec && rec->growstart) {
    // A growing start without a position of its own borrows the end point before blending.
    if (!has_start) {
      has_start = ends.has_e;
      s = ends.e;
    }
    s = blend(rec->growx, rec->growy, s, st.e);
  }
  if (has_start) to(s.x, s.y);
  for (int32_t i = 0; i < n; ++i) {
    const t_pt m = mid(x, i);
    // Among midpoints only the first run can be curved, and only for a cord with a free end and no
    // snapping threshold.
    if (i == 0 && current && curved && loose && x->straightthresh == 0)
      curve(m.x, m.y);
    else
      to(m.x, m.y);
  }
  t_pt e{0, 0};
  if (path_end(x, rec, ends, &e)) {
    if (rec && rec->growend) e = blend(rec->growx, rec->growy, e, st.e);
    // The last run curves when it is the whole cord, or when it follows the single midpoint of a
    // cord with a free end and no threshold.
    const bool curve_end = curved && (n == 0 || (n == 1 && loose && x->straightthresh == 0));
    if (current && curve_end)
      curve(e.x, e.y);
    else
      to(e.x, e.y);
  } else if (n > 0) {
    const t_pt m = mid(x, n - 1);
    jgraphics_arc(g, snap(m.x, o), snap(m.y, o), 2.0, 0.0, 2.0 * kPi);
    ++segments;
  }

  // The old path goes before the early return below, so a cord that has no points ends with no
  // path and empty bounds.
  cord_droppath(x);
  if (!current) {
    x->bounds = t_rect{0, 0, 0, 0};
    return;
  }
  // The corner radius follows the curve height when curved, 0.3 giving 15, and is 3 for straight
  // cords.
  jgraphics_path_roundcorners(g, curved ? x->curveheight * 50.0 : 3.0);
  // A path of one point (a cord pending from an outlet, with no midpoint yet) has no extents
  // of its own: its bounds are those of the point.
  double x1 = cx, y1 = cy, x2 = cx, y2 = cy;
  if (segments > 0) jgraphics_fill_extents(g, &x1, &y1, &x2, &y2);
  // The margin goes on every side: extents from 10 to 50 with a margin of 2 give x = 8 and a width
  // of 44. A cord with a free end gets 3.
  const double margin = x->box1 && x->box2 ? 2.0 : 3.0;
  x->bounds = t_rect{x1 - margin, y1 - margin, x2 - x1 + 2 * margin, y2 - y1 + 2 * margin};
  // The shared context is cleared by the next build, so the cord needs its own copy, which
  // cord_droppath destroys.
  x->path = jgraphics_copy_path(g);
}

t_jpath* jpatchline_getpath(t_jpatchline* x) {
  if (!x) return nullptr;
  // The cord keeps ownership: the pointer holds only until the path is dropped or rebuilt. It is
  // null when no point could be found.
  if (!x->path) jpatchline_updatepath(x);
  return static_cast<t_jpath*>(x->path);
}

void jpatchline_getbounds(t_jpatchline* x, t_rect* r) {
  if (!x || !r) return;
  // The bounds are written by the path build, so they are current only while a path exists;
  // without one the caller gets an empty rectangle.
  if (!x->path) jpatchline_updatepath(x);
  *r = x->path ? x->bounds : t_rect{0, 0, 0, 0};
}
