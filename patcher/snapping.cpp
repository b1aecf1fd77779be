/*
 * Moves a dragged point onto the grid or onto an edge or centre of a box, and finds the cord that
 * a sideways move within a threshold would make vertical. Snapping to a box filters candidates by
 * visible canvas, threshold and exclusion, lets jpatcher_nearestbox choose one, then writes that
 * box's coordinate back. The view decides whether patching or presentation rectangles are
 * measured. Exclusion relies on a temporary mark pushed on the patcher: it is pushed before marks
 * are read and popped afterwards, by the Marks guard or by hand in the cord search.
 */
#include "patcher/snapping.h"

#include <algorithm>

#include <cmath>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/symbol.h"
#include "patcher/cordgeom.h"
#include "patcher/internal.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "patcher/services.h"

using namespace zub::patcher;

namespace {

// An atom holding anything but a box gives null, so callers can skip it; the cast waits for
// is_box.
t_jbox* box_of(const atom& a) {
  if (a.type != ATYPE_OBJECT || !a.value.w_obj) return nullptr;
  return is_box(a.value.w_obj) ? reinterpret_cast<t_jbox*>(a.value.w_obj) : nullptr;
}

bool presentation_of(object* view) {
  return view && zub::hook(&ViewServices::view_presentation)(view) != 0;
}

const t_rect& rect_of(const t_jbox* b, bool presentation) {
  return presentation ? b->b_presentation_rect : b->b_patching_rect;
}

// The square of the distance from the point to the nearer edges of a rectangle it is not in.
inline double nearest_distance(const t_rect& r, double x, double y, bool inx, bool iny) {
  // A coordinate within the box's span adds nothing. For a box from 10 to 30 and x = 35, dx is
  // min(25, 5) = 5.
  const double dx = inx ? 0 : std::min(std::fabs(x - r.x), std::fabs(x - (r.x + r.width)));
  const double dy = iny ? 0 : std::min(std::fabs(y - r.y), std::fabs(y - (r.y + r.height)));
  return dx * dx + dy * dy;
}

// Both ends count: v = 100 and t = 5 accept 95 to 105. A negative t accepts nothing.
bool near(double f, double v, double t) {
  return v - t <= f && f <= v + t;
}

// The feature an edge kind compares, and whether it is compared with x (else y).
inline __attribute__((always_inline)) double feature(const t_rect& r, long kind, bool* horizontal) {
  switch (kind) {
    case JPATCHER_SNAP_LEFT:
      *horizontal = true;
      return r.x;
    case JPATCHER_SNAP_TOP:
      *horizontal = false;
      return r.y;
    case JPATCHER_SNAP_RIGHT:
      *horizontal = true;
      return r.x + r.width;
    case JPATCHER_SNAP_BOTTOM:
      *horizontal = false;
      return r.y + r.height;
    case JPATCHER_SNAP_VCENTER:
      *horizontal = false;
      return r.y + r.height * 0.5;
    // Any unknown kind ends up here as the horizontal centre, so callers must check the range
    // first.
    default:
      *horizontal = true;
      return r.x + r.width * 0.5;
  }
}

long edge_test(t_jbox* b, void* data, long kind) {
  auto* d = static_cast<const t_jpatcher_snaptest*>(data);
  if (!b || !d) return 0;
  // Names are compared as symbol pointers; any other name means the patching rectangle.
  const t_rect& r = rect_of(b, d->rectname == syms().presentation_rect);
  bool horizontal = true;
  const double f = feature(r, kind, &horizontal);
  return near(f, horizontal ? d->px : d->py, d->threshold) ? 1 : 0;
}

inline __attribute__((always_inline)) bool intersects(const t_rect& a, const t_rect& r) {
  if (!(r.width > 0 && r.height > 0)) return false;
  // Strict comparisons: a box that ends at 10 does not meet a canvas that starts at 10.
  return a.x < r.x + r.width && r.x < a.x + a.width && a.y < r.y + r.height && r.y < a.y + a.height;
}

// The view's visible part of the canvas; false when the view tells none (every box counts).
bool visible_canvas(object* view, t_rect* r) {
  static symbol* const sel = gensym("getvisiblecanvasrect");
  if (!view || !zgetfn(view, sel)) return false;
  *r = t_rect{0, 0, 0, 0};
  // The rectangle is zeroed first, so a view that writes nothing leaves an empty canvas, which no
  // box intersects.
  object_method(view, sel, r);
  return true;
}

// Marks the boxes of the atoms for the life of the object (a pushed temporary mark).
class Marks {
 public:
  // After this, any() is false both when there was nothing to mark and when the push failed;
  // callers tell the two apart by the count they passed.
  Marks(t_jpatcher* p, long n, atom* boxes) : p_(p) {
    if (n > 0 && boxes && jpatcher_box_pushtemp(p) == 0) {
      pushed_ = true;
      jpatcher_box_marktemp(p, n, boxes);
    }
  }
  ~Marks() {
    // Popping without a push of its own would remove a mark level that belongs to someone else.
    if (pushed_) jpatcher_box_poptemp(p_);
  }
  bool any() const { return pushed_; }

 private:
  t_jpatcher* p_;
  bool pushed_ = false;
};

}  // namespace

long jpatcher_snappointtogrid(t_jpatcher* p, double* px, double* py) {
  if (!p) return -1;
  auto snap = [](double* v, double g) {
    if (!v || !(g > 0) || !std::isfinite(*v)) return;
    // Adding half a step and cutting off the remainder towards zero rounds to the nearest
    // multiple. With g = 15, 22 becomes 29.5 - 14.5 = 15, and -8 becomes -15.5 + 0.5 = -15.
    const double w = *v > 0 ? *v + g / 2 : *v - g / 2;
    *v = w - std::fmod(w, g);
  };
  snap(px, p->p_gridsize.x);
  snap(py, p->p_gridsize.y);
  return 0;
}

// The six selectors differ only in the kind they pass. The data must be a t_jpatcher_snaptest, as
// edge_test casts it unchecked; null data or a null box answers 0.
long jpatcher_leftedgeisnearto_selector(t_jpatcher*, t_jbox* b, void* data) {
  return edge_test(b, data, JPATCHER_SNAP_LEFT);
}
long jpatcher_topedgeisnearto_selector(t_jpatcher*, t_jbox* b, void* data) {
  return edge_test(b, data, JPATCHER_SNAP_TOP);
}
long jpatcher_rightedgeisnearto_selector(t_jpatcher*, t_jbox* b, void* data) {
  return edge_test(b, data, JPATCHER_SNAP_RIGHT);
}
long jpatcher_bottomedgeisnearto_selector(t_jpatcher*, t_jbox* b, void* data) {
  return edge_test(b, data, JPATCHER_SNAP_BOTTOM);
}
long jpatcher_vcenterisnearto_selector(t_jpatcher*, t_jbox* b, void* data) {
  return edge_test(b, data, JPATCHER_SNAP_VCENTER);
}
long jpatcher_hcenterisnearto_selector(t_jpatcher*, t_jbox* b, void* data) {
  return edge_test(b, data, JPATCHER_SNAP_HCENTER);
}

// Compacts the array in place: excluding B from A, B, C leaves A, C and a count of 2. When the
// mark cannot be pushed, array and count stay as they were.
long jpatcher_excludeboxes(t_jpatcher* p, long nexcl, atom* excl, long* count, atom* boxes) {
  if (!p || !count || (*count > 0 && !boxes) || (nexcl > 0 && !excl)) return -1;
  if (nexcl <= 0 || *count <= 0) return 0;
  Marks marks(p, nexcl, excl);
  if (!marks.any()) return -1;
  long kept = 0;
  for (long i = 0; i < *count; ++i) {
    t_jbox* b = box_of(boxes[i]);
    // Atoms that hold no box, and boxes of another patcher, are kept whatever their mark.
    if (b && b->b_patcher == p && jbox_ismarked(b)) continue;
    boxes[kept++] = boxes[i];
  }
  *count = kept;
  return 0;
}

long jpatcher_nearestbox(t_jpatcher* p, object* view, double x, double y, long count, atom* boxes,
                         t_jbox** result) {
  if (result) *result = nullptr;
  if (!p || !result || count < 0 || (count > 0 && !boxes)) return -1;
  const bool pres = presentation_of(view);
  std::vector<atom> inside;
  t_jbox* best = nullptr;
  // Distances are squared, so a box 100000 units away or more is never chosen.
  double bestd = 10000000000.0;
  for (long i = 0; i < count; ++i) {
    t_jbox* b = box_of(boxes[i]);
    if (!b) continue;
    const t_rect& r = rect_of(b, pres);
    // The right and bottom edges are outside, so a point on the border shared by two adjoining
    // boxes lies in one of them only.
    const bool inx = x >= r.x && x < r.x + r.width, iny = y >= r.y && y < r.y + r.height;
    if (inx && iny) {
      atom a;
      atom_setobj(&a, b);
      inside.push_back(a);
      continue;
    }
    const double d = nearest_distance(r, x, y, inx, iny);
    // On equal distances the earlier box in the array stays.
    if (d < bestd) {
      bestd = d;
      best = b;
    }
  }
  if (!inside.empty()) {
    // The answer is read from the first slot, so several hits must be sorted before that.
    if (inside.size() > 1) jpatcher_sortboxes_byzorder(p, 1, long(inside.size()), inside.data());
    *result = box_of(inside[0]);
    if (*result) return 0;
  }
  *result = best;
  // Finding no box is still a success: callers must test *result.
  return 0;
}

t_jbox* zub::patcher::nearest_clickable_box(t_jpatcher* p, object* view, double x, double y,
                                           const std::vector<t_jbox*>& tried) {
  if (!p || !p->p_boxes) return nullptr;
  const bool pres = presentation_of(view);
  t_jbox *front = nullptr, *best = nullptr;
  double bestd = 10000000000.0;
  auto clickable = [&](t_jbox* b) {
    if (b->b_hidden || b->b_ignoreclick || (p->p_bglocked && b->b_background)) return false;
    return tried.empty() || std::find(tried.begin(), tried.end(), b) == tried.end();
  };
  // The list runs from the back: the last box the point lies in is the front-most. A box's
  // flags are read only once its rectangle could make it the answer.
  for (llelem* e = p->p_boxes->head; e; e = e->next) {
    // The walk waits on memory: the next box's rectangle and the list element after it are
    // fetched ahead.
    if (llelem* next = e->next) {
      // Prefetches are hints that change no result; the thing is tested for null because an
      // address inside the box is computed from it.
      if (next->thing) __builtin_prefetch(&rect_of(static_cast<t_jbox*>(next->thing), pres));
      __builtin_prefetch(next->next);
    }
    auto* b = static_cast<t_jbox*>(e->thing);
    if (!b) continue;
    const t_rect& r = rect_of(b, pres);
    const bool inx = x >= r.x && x < r.x + r.width, iny = y >= r.y && y < r.y + r.height;
    if (inx && iny) {
      // A box under the point that takes no clicks is dropped altogether; it does not compete as
      // the nearest one either.
      if (clickable(b)) front = b;
      continue;
    }
    // Once some box contains the point, distances no longer matter.
    if (front) continue;
    const double d = nearest_distance(r, x, y, inx, iny);
    if (d < bestd && clickable(b)) {
      bestd = d;
      best = b;
    }
  }
  return front ? front : best;
}

t_jbox* jpatcher_snappointtoobject(t_jpatcher* p, object* view, double* px, double* py, long count,
                                   atom* boxes, long nexcl, atom* excl, long kind,
                                   double threshold) {
  if (!p || !px || !py || count < 0 || (count > 0 && !boxes)) return nullptr;
  if (kind < JPATCHER_SNAP_LEFT || kind > JPATCHER_SNAP_HCENTER) return nullptr;
  const bool pres = presentation_of(view);
  t_rect canvas{0, 0, 0, 0};
  const bool clip = visible_canvas(view, &canvas);
  Marks excluded(p, nexcl, excl);
  if (nexcl > 0 && excl && !excluded.any()) return nullptr;  // too many nested marks
  const bool horizontal =
      kind == JPATCHER_SNAP_LEFT || kind == JPATCHER_SNAP_RIGHT || kind == JPATCHER_SNAP_HCENTER;
  // Only this coordinate meets the threshold test; the other one counts later, in the choice of
  // the nearest box.
  const double v = horizontal ? *px : *py;
  // One pass does what excluding, keeping the visible boxes and the edge test do in turn; the
  // mark of a box (another line of its record) is read only for boxes that pass the tests.
  std::vector<atom> kept;
  auto consider = [&](t_jbox * b) __attribute__((always_inline)) {
    const t_rect& r = pres ? b->b_presentation_rect : b->b_patching_rect;
    if (clip && !intersects(r, canvas)) return;
    bool h = true;
    if (!near(feature(r, kind, &h), v, threshold)) return;
    if (excluded.any() && b->b_patcher == p && jbox_ismarked(b)) return;
    atom a;
    atom_setobj(&a, b);
    kept.push_back(a);
  };
  if (count == 0) {
    // The list's boxes lie apart in memory: the walk asks for the rectangle of the box a few
    // elements ahead, so that its cache miss overlaps the tests of the boxes before it.
    constexpr int kFetchAhead = 8;
    // Starts eight elements in and advances with the walk, so the gap stays constant until the
    // list runs out.
    llelem* ahead = p->p_boxes ? p->p_boxes->head : nullptr;
    for (int k = 0; k < kFetchAhead && ahead; ++k) ahead = ahead->next;
    if (p->p_boxes)
      for (llelem* e = p->p_boxes->head; e; e = e->next) {
        if (ahead) {
          if (const t_jbox* b = static_cast<const t_jbox*>(ahead->thing)) {
            const t_rect* r = pres ? &b->b_presentation_rect : &b->b_patching_rect;
            __builtin_prefetch(r);
            // The rectangle may straddle two cache lines, so its last byte is fetched as well.
            __builtin_prefetch(reinterpret_cast<const char*>(r + 1) - 1);
          }
          ahead = ahead->next;
        }
        if (e->thing) consider(static_cast<t_jbox*>(e->thing));
      }
  } else {
    for (long i = 0; i < count; ++i)
      if (t_jbox* b = box_of(boxes[i])) consider(b);
  }
  if (kept.empty()) return nullptr;
  t_jbox* best = nullptr;
  // Nearness of the whole rectangle decides, not of the edge. For the point (100, 50) and left
  // edges, a box at x = 104, y = 60 (16 + 100 = 116) beats a wide one at x = 98, y = 300 (250
  // squared), and *px becomes 104.
  jpatcher_nearestbox(p, view, *px, *py, long(kept.size()), kept.data(), &best);
  if (!best) return nullptr;
  bool h = true;
  const double f = feature(rect_of(best, pres), kind, &h);
  (horizontal ? *px : *py) = f;
  return best;
}

// The return value is always 0; the result lives in the request, whose index and side also carry
// the best cord so far from one call to the next. The caller must set *index to -1 and push the
// marks first.
long jpatcher_snapobjecttoconnection_checkline(t_jpatchline* x, t_jpatcher_snapconnection* r) {
  if (!x || !r || !r->box || !r->index) return 0;
  const bool dest = x->box2 == r->box;
  if (!dest && x->box1 != r->box) return 0;
  t_jbox* far = dest ? x->box1 : x->box2;
  if (!far) return 0;
  // Only the two end points are compared below, so a cord with trail entries is left out.
  if (x->trail && x->trail->count > 0) return 0;
  const long idx = dest ? x->inletnum : x->outletnum;
  if (r->skipfirst && idx == 0) return 0;
  if (*r->index != -1) {
    // A lower index loses and an equal one replaces. Once an inlet cord is held, no outlet cord
    // replaces it: after inlet 2, outlet 5 is refused. Without a side pointer only the index rule
    // applies.
    if (idx < *r->index) return 0;
    if (!dest && r->side && *r->side == 1) return 0;
  }
  if (jbox_ismarked(far)) return 0;
  double sx = 0, sy = 0, ex = 0, ey = 0;
  if (jpatchline_getstartpoint(x, &sx, &sy) != 0 || jpatchline_getendpoint(x, &ex, &ey) != 0)
    return 0;
  // The start must lie above the end. With a threshold of 8, (100, 40) to (106, 90) passes, since
  // 6 <= 8; a destination box then gets ax = 106 and bx = 100, and moving it by -6 makes the cord
  // vertical.
  if (!(sy < ey) || !(std::fabs(sx - ex) <= r->threshold)) return 0;
  *r->index = idx;
  if (r->side) *r->side = dest ? 1 : 0;
  if (r->ax) *r->ax = dest ? ex : sx;
  if (r->ay) *r->ay = dest ? ey : sy;
  if (r->bx) *r->bx = dest ? sx : ex;
  if (r->by) *r->by = dest ? sy : ey;
  return 0;
}

long jpatcher_snapobjecttoconnection(t_jpatcher* p, t_jbox* box, long nexcl, atom* excl,
                                     double threshold, long skipfirst, long* index, double* ax,
                                     double* ay, long* side, double* bx, double* by) {
  if (!p || !box || !index || (nexcl > 0 && !excl)) return -1;
  *index = -1;
  // Boxes dragged together are marked: their cords never snap.
  if (jpatcher_box_pushtemp(p) != 0) return -1;
  if (nexcl > 0) jpatcher_box_marktemp(p, nexcl, excl);
  // Initialised by position: the order must match the fields of t_jpatcher_snapconnection.
  t_jpatcher_snapconnection r{box, threshold, skipfirst, index, ax, ay, side, bx, by};
  if (p->p_lines)
    for (llelem* e = p->p_lines->head; e; e = e->next)
      if (e->thing)
        jpatcher_snapobjecttoconnection_checkline(static_cast<t_jpatchline*>(e->thing), &r);
  // Nothing between push and pop may return early, or the mark level would stay on the patcher.
  jpatcher_box_poptemp(p);
  return 0;
}
