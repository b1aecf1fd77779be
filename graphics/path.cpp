/*
 * Builds a context's current path and answers geometric questions about it and about separate path
 * objects. User-space points pass through the state's user transform as they are added, so the
 * path in g->path is held in device space, while readers such as the current point and the extents
 * go back through inverse_user. Simple segments are mapped point by point; compound shapes are
 * built in a local path and mapped as a whole, and arcs are added while the path is temporarily
 * back in user space. The functions taking a t_jpath work on its stored coordinates without a
 * transform, except for appending, which maps them into the context.
 */
#include "graphics/path.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/context.h"
#include "graphics/paint.h"
#include "graphics/toolkit.h"
#include "kernel/system/sysmem.h"

namespace {

constexpr double kTwoPi = juce::MathConstants<double>::twoPi;
constexpr double kHalfPi = juce::MathConstants<double>::halfPi;

// Narrows to float before mapping, because JUCE paths store float coordinates. Hit tests use the
// same mapping as the drawing calls, so both sides of a comparison are in device space.
juce::Point<float> to_device(const t_jgraphics* g, double x, double y) {
  float fx = float(x), fy = float(y);
  g->state->user.transformPoint(fx, fy);
  return {fx, fy};
}

// A lone move counts as an element here. That matters to add_arc: an arc that follows a move must
// join the current point instead of starting afresh.
bool has_elements(const juce::Path& p) {
  juce::Path::Iterator it(p);
  return it.next();
}

// Adds a shape built in user space, mapped by the user transform.
void add_user_path(t_jgraphics* g, const juce::Path& shape) {
  if (g->state->user.isIdentity())
    g->path.addPath(shape);
  else
    g->path.addPath(shape, g->state->user);
}

// Arcs are added in user space: the whole path goes there and back, so an arc stays an exact
// ellipse under any transform.
template <typename F>
void in_user_space(t_jgraphics* g, F&& add) {
  const juce::AffineTransform& u = g->state->user;
  if (u.isIdentity()) {
    add(g->path);
    return;
  }
  // The existing points must come back to user space first, so that the final transform returns
  // them to where they were and maps only the new shape for the first time. This relies on
  // inverse_user being the inverse of user.
  g->path.applyTransform(g->state->inverse_user);
  add(g->path);
  g->path.applyTransform(u);
}

// The end angle of an increasing (or, with `negative`, decreasing) arc from a1, at most one
// turn away; false for angles that are not finite. Both angles are then moved by whole turns
// so that a1 lies in [0, 2π): the toolkit steps along arcs in float increments, which would
// never get anywhere at large angles.
bool arc_angles(double& a1, double& a2, bool negative) {
  if (!std::isfinite(a1) || !std::isfinite(a2)) return false;
  if (!negative) {
    // With a1 = 3 and a2 = 1 the gap is 2, which rounds up to one turn, so a2 becomes about 7.28
    // and the sweep about 4.28. Equal angles are left alone and give an empty sweep.
    if (a1 > a2) a2 += kTwoPi * std::ceil((a1 - a2) / kTwoPi);
    // Rounding in the line above can leave a2 just short of a1; one more turn restores the order.
    if (a1 > a2) a2 += kTwoPi;
    if (a2 - a1 > kTwoPi) a2 = a1 + kTwoPi;
  } else {
    // The mirror case: a1 = 1 and a2 = 3 give a2 of about -3.28, a decreasing sweep of about 4.28.
    if (a2 > a1) a2 -= kTwoPi * std::ceil((a2 - a1) / kTwoPi);
    if (a2 > a1) a2 -= kTwoPi;
    if (a1 - a2 > kTwoPi) a2 = a1 - kTwoPi;
  }
  // Both angles shift by the same number of turns, so the sweep is kept. For a1 = -1 the floor is
  // -1 and a1 becomes about 5.28. Only a1 is sure to land in the first turn; a2 may lie up to a
  // turn to either side of it.
  const double turns = std::floor(a1 / kTwoPi);
  a1 -= turns * kTwoPi;
  a2 -= turns * kTwoPi;
  return true;
}

// Shared by the circular and oval arcs. The angles are parameters by value, so arc_angles can
// normalise them in place without affecting the caller.
void add_arc(t_jgraphics* g, double xc, double yc, double rx, double ry, double a1, double a2,
             bool negative) {
  if (!g || !arc_angles(a1, a2, negative)) return;
  // The last argument starts a new sub-path only when the path has no elements; otherwise a line
  // joins the current point to the start of the arc.
  in_user_space(g, [&](juce::Path& p) {
    // The toolkit measures angles from 12 o'clock.
    p.addArc(float(xc - rx), float(yc - ry), float(2 * rx), float(2 * ry), float(a1 + kHalfPi),
             float(a2 + kHalfPi), !has_elements(p));
  });
}

}  // namespace

// Gives a reference into the object itself, so edits change it and the reference ends with it. The
// pointer must not be null.
juce::Path& jgraphics_juce_path_from_path(t_jpath* p) {
  return p->path;
}

void jgraphics_new_path(t_jgraphics* g) {
  if (g) g->path.clear();
}

t_jpath* jgraphics_copy_path(t_jgraphics* g) {
  return g ? new t_jpath{g->path} : nullptr;
}

void jgraphics_path_destroy(t_jpath* path) {
  delete path;
}

// The incoming points are taken as user space. A path copied from a context holds device points,
// so under a scale of 2 appending it doubles those coordinates.
void jgraphics_append_path(t_jgraphics* g, t_jpath* path) {
  if (!g || !path) return;
  // Onto a new path in device space the points go over as they are, in one copy rather than
  // element by element; the context keeps its own fill rule.
  if (g->state->user.isIdentity() && !has_elements(g->path)) {
    // Assigning a path also copies its winding rule, so the context's own rule is kept aside and
    // put back.
    const bool nonzero = g->path.isUsingNonZeroWinding();
    g->path = path->path;
    g->path.setUsingNonZeroWinding(nonzero);
    return;
  }
  add_user_path(g, path->path);
}

void jgraphics_close_path(t_jgraphics* g) {
  if (g) g->path.closeSubPath();
}

void jgraphics_move_to(t_jgraphics* g, double x, double y) {
  if (g) g->path.startNewSubPath(to_device(g, x, y));
}

void jgraphics_line_to(t_jgraphics* g, double x, double y) {
  if (g) g->path.lineTo(to_device(g, x, y));
}

void jgraphics_curve_to(t_jgraphics* g, double x1, double y1, double x2, double y2, double x3,
                        double y3) {
  if (g) g->path.cubicTo(to_device(g, x1, y1), to_device(g, x2, y2), to_device(g, x3, y3));
}

// A null context leaves both outputs untouched, which is why the relative calls below start from
// 0.
void jgraphics_get_current_point(t_jgraphics* g, double* x, double* y) {
  if (!g) return;
  juce::Point<float> p = g->path.getCurrentPosition();
  g->state->inverse_user.transformPoint(p.x, p.y);
  if (x) *x = p.x;
  if (y) *y = p.y;
}

// The offset is applied in user space. Under a scale of 2, a device position of (20, 20) reads
// back as (10, 10); moving by (5, 0) gives (15, 10), stored as (30, 20).
void jgraphics_rel_move_to(t_jgraphics* g, double dx, double dy) {
  double x = 0.0, y = 0.0;
  jgraphics_get_current_point(g, &x, &y);
  jgraphics_move_to(g, x + dx, y + dy);
}

void jgraphics_rel_line_to(t_jgraphics* g, double dx, double dy) {
  double x = 0.0, y = 0.0;
  jgraphics_get_current_point(g, &x, &y);
  jgraphics_line_to(g, x + dx, y + dy);
}

// All three offsets count from the point where the curve starts, not from one another.
void jgraphics_rel_curve_to(t_jgraphics* g, double dx1, double dy1, double dx2, double dy2,
                            double dx3, double dy3) {
  double x = 0.0, y = 0.0;
  jgraphics_get_current_point(g, &x, &y);
  jgraphics_curve_to(g, x + dx1, y + dy1, x + dx2, y + dy2, x + dx3, y + dy3);
}

void jgraphics_arc(t_jgraphics* g, double xc, double yc, double radius, double angle1,
                   double angle2) {
  add_arc(g, xc, yc, radius, radius, angle1, angle2, false);
}

void jgraphics_arc_negative(t_jgraphics* g, double xc, double yc, double radius, double angle1,
                            double angle2) {
  add_arc(g, xc, yc, radius, radius, angle1, angle2, true);
}

void jgraphics_ovalarc(t_jgraphics* g, double xc, double yc, double radiusx, double radiusy,
                       double angle1, double angle2) {
  add_arc(g, xc, yc, radiusx, radiusy, angle1, angle2, false);
}

// The sweep is always the increasing one from angle1 to angle2, moved by a quarter turn for the
// toolkit as in add_arc.
void jgraphics_piesegment(t_jgraphics* g, double xc, double yc, double radius, double angle1,
                          double angle2, double innercircleproportion) {
  if (!g || !arc_angles(angle1, angle2, false)) return;
  in_user_space(g, [&](juce::Path& p) {
    p.addPieSegment(float(xc - radius), float(yc - radius), float(2 * radius), float(2 * radius),
                    float(angle1 + kHalfPi), float(angle2 + kHalfPi), float(innercircleproportion));
  });
}

void jgraphics_rectangle(t_jgraphics* g, double x, double y, double width, double height) {
  if (!g) return;
  // Sorting the edges lets a negative size span the same area with the same winding direction: x =
  // 10 with width -4 gives l = 6 and r = 10. Each corner is mapped separately, so a rotation turns
  // the whole rectangle.
  const double l = std::min(x, x + width), r = std::max(x, x + width);
  const double t = std::min(y, y + height), b = std::max(y, y + height);
  g->path.startNewSubPath(to_device(g, l, t));
  g->path.lineTo(to_device(g, r, t));
  g->path.lineTo(to_device(g, r, b));
  g->path.lineTo(to_device(g, l, b));
  g->path.closeSubPath();
}

namespace {

// A quarter of the ellipse in the box (x, y, w, h): the quarter that starts at the toolkit angle
// q·π/2 (clockwise from 12 o'clock: q 0 top-right, 1 bottom-right, 2 bottom-left, 3 top-left),
// as one cubic. The toolkit draws its own rounded rectangles so, and a cubic fills far faster
// than the run of short lines that an arc becomes.
void add_quarter(juce::Path& p, float x, float y, float w, float h, int q) {
  // Each control point lies this fraction of the radius along the tangent at its end, the usual
  // cubic fit to a quarter of an ellipse.
  constexpr float kappa = 0.5522847498f;
  // Sine and cosine at whole quarter turns. The fifth entry lets q = 3 read q + 1, so q must stay
  // within 0..3. For q = 0, p0 is the top of the ellipse (cx, cy - ry) and p3 its right end (cx +
  // rx, cy).
  static constexpr float sine[5] = {0, 1, 0, -1, 0}, cosine[5] = {1, 0, -1, 0, 1};
  const float rx = w / 2, ry = h / 2, cx = x + rx, cy = y + ry;
  const float s0 = sine[q], c0 = cosine[q], s1 = sine[q + 1], c1 = cosine[q + 1];
  const juce::Point<float> p0(cx + rx * s0, cy - ry * c0), p3(cx + rx * s1, cy - ry * c1);
  // Joins up with the previous segment only when there is a gap, so no zero-length line is added.
  if (p.getCurrentPosition() != p0) p.lineTo(p0);
  p.cubicTo(p0 + juce::Point<float>(kappa * rx * c0, kappa * ry * s0),
            p3 - juce::Point<float>(kappa * rx * c1, kappa * ry * s1), p3);
}

// Runs clockwise from the left edge just below the top-left corner; cw and ch are full ellipse
// sizes, so each corner takes up half of them. A 100 × 40 box at the origin with 20 × 20 ovals
// starts at (0, 10), curves to (10, 0), runs to (90, 0), and so on; closing draws the left edge.
void rounded_rectangle(juce::Path& s, float x, float y, float w, float h, float cw, float ch) {
  const bool corners = cw > 0.0f && ch > 0.0f;
  s.startNewSubPath(x, y + ch / 2);
  if (corners) add_quarter(s, x, y, cw, ch, 3);
  // When the ovals span the full width there is no straight part between the corners, and the line
  // is left out.
  if (w - cw > 0.0f) s.lineTo(x + w - cw / 2, y);
  if (corners) add_quarter(s, x + w - cw, y, cw, ch, 0);
  if (h - ch > 0.0f) s.lineTo(x + w, y + h - ch / 2);
  if (corners) add_quarter(s, x + w - cw, y + h - ch, cw, ch, 1);
  if (w - cw > 0.0f) s.lineTo(x + cw / 2, y + h);
  if (corners) add_quarter(s, x, y + h - ch, cw, ch, 2);
  s.closeSubPath();
}

}  // namespace

void jgraphics_rectangle_rounded(t_jgraphics* g, double x, double y, double width, double height,
                                 double ovalwidth, double ovalheight) {
  if (!g) return;
  // An oval wider than the box shrinks to it, so 50 on a width of 30 becomes 30. The inner max
  // keeps the upper bound from dropping below 0, which std::clamp requires.
  const float cw = float(std::clamp(ovalwidth, 0.0, std::max(width, 0.0)));
  const float ch = float(std::clamp(ovalheight, 0.0, std::max(height, 0.0)));
  if (g->state->user.isIdentity()) {
    rounded_rectangle(g->path, float(x), float(y), float(width), float(height), cw, ch);
    return;
  }
  // Built apart from the current path, so that the transform touches only the new shape and not
  // the points already in device space.
  juce::Path s;
  rounded_rectangle(s, float(x), float(y), float(width), float(height), cw, ch);
  g->path.addPath(s, g->state->user);
}

// Traces a full turn as a toolkit arc from 12 o'clock, whereas jgraphics_ellipse below uses the
// toolkit's own ellipse shape.
void jgraphics_oval(t_jgraphics* g, double x, double y, double width, double height) {
  if (!g) return;
  juce::Path s;
  s.startNewSubPath(float(x + width / 2), float(y));
  s.addArc(float(x), float(y), float(width), float(height), 0.0f, juce::MathConstants<float>::twoPi,
           true);
  s.closeSubPath();
  add_user_path(g, s);
}

void jgraphics_ellipse(t_jgraphics* g, double x, double y, double width, double height) {
  if (!g) return;
  juce::Path s;
  s.addEllipse(float(x), float(y), float(width), float(height));
  add_user_path(g, s);
}

void jgraphics_triangle(t_jgraphics* g, double x1, double y1, double x2, double y2, double x3,
                        double y3) {
  if (!g) return;
  juce::Path s;
  s.addTriangle(float(x1), float(y1), float(x2), float(y2), float(x3), float(y3));
  add_user_path(g, s);
}

// The outline runs clockwise from the top edge, and the side that carries the arrow detours to the
// tip. A whichside outside 0..3 draws the body without an arrow.
void jgraphics_bubble(t_jgraphics* g, double bodyx, double bodyy, double bodywidth,
                      double bodyheight, double cornersize, double arrowtipx, double arrowtipy,
                      long whichside, double arrowedgeprop, double arrowwidth) {
  if (!g) return;
  const float x = float(bodyx), y = float(bodyy);
  const float w = float(std::max(bodywidth, 0.0)), h = float(std::max(bodyheight, 0.0));
  // At most half the shorter side, so that corners at opposite ends cannot overlap.
  const float cs = std::clamp(float(cornersize), 0.0f, std::min(w, h) / 2);
  const juce::Point<float> tip{float(arrowtipx), float(arrowtipy)};
  // The arrow's base on its edge: offsets a..b from the edge's left or top end, kept on the
  // straight part between the corners.
  const float edge = (whichside == 0 || whichside == 2) ? w : h;
  const float straight = std::max(edge - 2 * cs, 0.0f);
  const float aw = std::clamp(float(arrowwidth), 0.0f, straight);
  // With an edge of 100, corners of 10 and an arrow width of 20, the straight part is 80. A
  // proportion of 0.5 puts the centre at 10 + 10 + 0.5 × 60 = 50, so the base runs from 40 to 60;
  // 0 gives 10..30 and 1 gives 70..90.
  const float centre = cs + aw / 2 + float(std::clamp(arrowedgeprop, 0.0, 1.0)) * (straight - aw);
  const float a = centre - aw / 2, b = centre + aw / 2;
  juce::Path s;
  s.startNewSubPath(x + cs, y);
  if (whichside == 0) {
    s.lineTo(x + a, y);
    s.lineTo(tip);
    s.lineTo(x + b, y);
  }
  s.lineTo(x + w - cs, y);
  if (cs > 0) add_quarter(s, x + w - 2 * cs, y, 2 * cs, 2 * cs, 0);
  if (whichside == 3) {
    s.lineTo(x + w, y + a);
    s.lineTo(tip);
    s.lineTo(x + w, y + b);
  }
  s.lineTo(x + w, y + h - cs);
  if (cs > 0) add_quarter(s, x + w - 2 * cs, y + h - 2 * cs, 2 * cs, 2 * cs, 1);
  // The bottom and left edges are walked towards smaller coordinates, so b comes before a; the
  // other order would make the outline cross itself.
  if (whichside == 2) {
    s.lineTo(x + b, y + h);
    s.lineTo(tip);
    s.lineTo(x + a, y + h);
  }
  s.lineTo(x + cs, y + h);
  if (cs > 0) add_quarter(s, x, y + h - 2 * cs, 2 * cs, 2 * cs, 2);
  if (whichside == 1) {
    s.lineTo(x, y + b);
    s.lineTo(tip);
    s.lineTo(x, y + a);
  }
  s.lineTo(x, y + cs);
  if (cs > 0) add_quarter(s, x, y, 2 * cs, 2 * cs, 3);
  s.closeSubPath();
  add_user_path(g, s);
}

void jgraphics_path_roundcorners(t_jgraphics* g, double cornerradius) {
  // The negated comparison also turns away NaN, which a plain cornerradius <= 0 test would let
  // through.
  if (!g || !(cornerradius > 0.0) || !std::isfinite(cornerradius)) return;
  // The toolkit's rounding takes every sub-path to start with a move: a segment drawn on after
  // a close makes it write points over its own markers (a path that later reads past its end).
  // Such segments get their move (to where the closed sub-path started) first.
  using It = juce::Path::Iterator;
  juce::Path tidy;
  It it(g->path);
  float sx = 0, sy = 0;
  bool closed = false;
  while (it.next()) {
    if (it.elementType == It::startNewSubPath) {
      tidy.startNewSubPath(it.x1, it.y1);
      sx = it.x1;
      sy = it.y1;
      closed = false;
      continue;
    }
    if (it.elementType == It::closePath) {
      // A repeated close adds nothing, so only the first one is copied.
      if (!closed) tidy.closeSubPath();
      closed = true;
      continue;
    }
    // For move (0, 0), line (10, 0), close, line (5, 5), this inserts a move to (0, 0) before the
    // last line.
    if (closed) tidy.startNewSubPath(sx, sy);
    closed = false;
    if (it.elementType == It::lineTo)
      tidy.lineTo(it.x1, it.y1);
    else if (it.elementType == It::quadraticTo)
      tidy.quadraticTo(it.x1, it.y1, it.x2, it.y2);
    else
      tidy.cubicTo(it.x1, it.y1, it.x2, it.y2, it.x3, it.y3);
  }
  // The path is already in device space and the radius is not mapped, so it counts in device units
  // whatever the user transform.
  g->path = tidy.createPathWithRoundedCorners(float(cornerradius));
}

long jgraphics_in_fill(t_jgraphics* g, double x, double y) {
  return g && g->path.contains(to_device(g, x, y), 1.0f) ? 1 : 0;
}

long jgraphics_path_intersects_line(t_jgraphics* g, double x1, double y1, double x2, double y2) {
  if (!g) return 0;
  return g->path.intersectsLine({to_device(g, x1, y1), to_device(g, x2, y2)}, 1.0f) ? 1 : 0;
}

// Walks the flattened outline, so a curve contributes the points it passes through and not its
// control points, which may lie far outside.
void jgraphics_fill_extents(t_jgraphics* g, double* x1, double* y1, double* x2, double* y2) {
  if (!g) return;
  float lox = 1e9f, loy = 1e9f, hix = -1e9f, hiy = -1e9f;
  juce::PathFlatteningIterator it(g->path);
  while (it.next()) {
    lox = std::min({lox, it.x1, it.x2});
    loy = std::min({loy, it.y1, it.y2});
    hix = std::max({hix, it.x1, it.x2});
    hiy = std::max({hiy, it.y1, it.y2});
  }
  g->state->inverse_user.transformPoint(lox, loy);
  g->state->inverse_user.transformPoint(hix, hiy);
  if (x1) *x1 = lox;
  if (y1) *y1 = loy;
  if (x2) *x2 = hix;
  if (y2) *y2 = hiy;
}

// The output is cleared before anything can fail, so a missing or empty path, or a failed
// allocation, gives a null array and a length of 0. One pass counts the elements, the second fills
// them in.
long jgraphics_path_getpathelems(t_jpath* path, t_jgraphics_pathelem** elems) {
  if (elems) *elems = nullptr;
  if (!path || !elems) return 0;
  long count = 0;
  for (juce::Path::Iterator it(path->path); it.next();) ++count;
  if (count == 0) return 0;
  auto* out = static_cast<t_jgraphics_pathelem*>(
      sysmem_newptrclear(size_t(count) * sizeof(t_jgraphics_pathelem)));
  if (!out) return 0;
  using E = juce::Path::Iterator;
  long i = 0;
  for (E it(path->path); it.next() && i < count; ++i) {
    t_jgraphics_pathelem& e = out[i];
    // The points an element uses, in order; the others stay 0.
    const float xy[6] = {it.x1, it.y1, it.x2, it.y2, it.x3, it.y3};
    float* const to[6] = {&e.x1, &e.y1, &e.x2, &e.y2, &e.x3, &e.y3};
    // Moves and lines use one point, the default; the other cases set their own count. A quadratic
    // thus copies four floats below and a close none.
    int points = 1;
    switch (it.elementType) {
      case E::startNewSubPath:
        e.type = JGRAPHICS_PATH_MOVETO;
        break;
      case E::lineTo:
        e.type = JGRAPHICS_PATH_LINETO;
        break;
      case E::quadraticTo:
        e.type = JGRAPHICS_PATH_QUADTO, points = 2;
        break;
      case E::cubicTo:
        e.type = JGRAPHICS_PATH_CUBICTO, points = 3;
        break;
      case E::closePath:
        e.type = JGRAPHICS_PATH_CLOSE, points = 0;
        break;
    }
    for (int k = 0; k < 2 * points; ++k) *to[k] = xy[k];
  }
  *elems = out;
  return count;
}

// The right and bottom edges are excluded, so adjoining rectangles never both claim a point: with
// x ranges 0..10 and 10..20, x = 10 belongs to the second only.
long jgraphics_ptinrect(t_pt p, t_rect r) {
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

long jgraphics_ptinroundedrect(t_pt p, t_rect r, double ow, double oh) {
  if (!jgraphics_ptinrect(p, r)) return 0;
  // The code takes ow and oh as the extent of one corner from its side: with a width of 100 and ow
  // = 10, x from 10 up to 90 is accepted at once. A rectangle too narrow for two corners skips
  // this band.
  if (r.width >= 2 * ow && p.x >= r.x + ow && p.x < r.x + r.width - ow) return 1;
  if (r.height >= 2 * oh && p.y >= r.y + oh && p.y < r.y + r.height - oh) return 1;
  juce::Path rounded;
  rounded.addRoundedRectangle(float(r.x), float(r.y), float(r.width), float(r.height), float(ow),
                              float(oh), true, true, true, true);
  return rounded.contains(float(p.x), float(p.y), 1.0f) ? 1 : 0;
}

void jgraphics_diagonal_line_fill(t_jgraphics* g, double spacing, t_rect r) {
  const double w = r.width;
  if (!g || !(spacing > 0.0) || !(w > 0.0) || !(r.height > 0.0)) return;
  // Lengths are divided by w because the drawing below is scaled by w, which makes the rectangle 1
  // wide and a high.
  const double step = 2.5 * spacing / w;
  const double a = r.height / w;
  // In scaled units this is the larger of 2 / a and 2a. A line starting at x reaches the rectangle
  // only up to x = 1 + a, and the limit is never below that: for 100 × 50, a is 0.5 and the limit
  // 4.
  const double limit = std::max(2 * w / r.height, 2 * r.height / w);
  // More lines than pixels could show is no hatching but a hang.
  if (!std::isfinite(step) || !std::isfinite(limit) || limit / step > 1e5) return;
  jgraphics_save(g);
  jgraphics_scale(g, w, w);
  jgraphics_set_line_width(g, spacing / w);
  for (double x = 0.0; x < limit; x += step) {
    jgraphics_move_to(g, x, r.y);
    double cx = 0.0, cy = 0.0;
    jgraphics_get_current_point(g, &cx, &cy);
    // Equal steps left and down give 45° on screen as long as the scale is uniform, hence w on
    // both axes above.
    jgraphics_line_to(g, cx - a, cy + a);
    jgraphics_stroke_with_alpha(g, 1.0);
  }
  jgraphics_restore(g);
}

// The result is a new object that the caller must destroy; the source path is not changed.
t_jpath* jgraphics_path_createstroked(t_jpath* p, double thickness, int join, int cap) {
  if (!p) return nullptr;
  auto* out = new t_jpath;
  jgraphics_stroke_type(thickness, join, cap)
      .createStrokedPath(out->path, p->path, juce::AffineTransform(), 1.0f);
  return out;
}

// Tests in the path's own coordinates, unlike jgraphics_path_intersects_line, which maps the
// segment first.
long jgraphics_path_intersectsline(t_jpath* p, double x1, double y1, double x2, double y2) {
  if (!p) return 0;
  return p->path.intersectsLine(
             {juce::Point<float>(float(x1), float(y1)), juce::Point<float>(float(x2), float(y2))},
             1.0f)
             ? 1
             : 0;
}

double jgraphics_path_getlength(t_jpath* p) {
  return p ? p->path.getLength() : 0.0;
}

void jgraphics_path_getpointalongpath(t_jpath* p, double distance, double* x, double* y) {
  if (!p) return;
  juce::Point<float> pt = p->path.getPointAlongPath(float(distance));
  if (x) *x = pt.x;
  if (y) *y = pt.y;
}

// A null path also returns 0, the same value as a nearest point at the very start, and leaves the
// outputs unwritten.
double jgraphics_path_getnearestpoint(t_jpath* p, double x, double y, double* x_nearest,
                                      double* y_nearest) {
  if (!p) return 0.0;
  juce::Point<float> near;
  const float d = p->path.getNearestPoint({float(x), float(y)}, near);
  if (x_nearest) *x_nearest = near.x;
  if (y_nearest) *y_nearest = near.y;
  return d;
}

long jgraphics_lines_intersect(double x1, double y1, double x2, double y2, double x3, double y3,
                               double x4, double y4, double* ix, double* iy) {
  juce::Point<float> at;
  const bool hit =
      juce::Line<float>(float(x1), float(y1), float(x2), float(y2))
          .intersects(juce::Line<float>(float(x3), float(y3), float(x4), float(y4)), at);
  // Written whether or not the segments meet, so callers must check the return value before using
  // the point.
  if (ix) *ix = at.x;
  if (iy) *iy = at.y;
  return hit ? 1 : 0;
}

// A segment lying wholly inside gives 0. When two edges are crossed, table order decides, not
// distance: from (5, 20) to (5, -5) through a 10 × 10 box at the origin, the point reported is (5,
// 0) on the top edge. The outputs are written only on a hit.
long jgraphics_line_intersects_rect(double x1, double y1, double x2, double y2, t_rect r,
                                    double* ix, double* iy) {
  const double l = r.x, t = r.y, rt = r.x + r.width, b = r.y + r.height;
  const double edges[4][4] = {{l, t, rt, t}, {l, t, l, b}, {rt, t, rt, b}, {l, b, rt, b}};
  const juce::Line<double> seg(x1, y1, x2, y2);
  for (const auto& e : edges) {
    juce::Point<double> at;
    if (seg.intersects(juce::Line<double>(e[0], e[1], e[2], e[3]), at)) {
      if (ix) *ix = at.x;
      if (iy) *iy = at.y;
      return 1;
    }
  }
  return 0;
}

long jgraphics_points_on_same_side_of_line(double ax, double ay, double bx, double by, double l1x,
                                           double l1y, double l2x, double l2y) {
  // Each cross product has the sign of the side its point lies on, so a positive product means the
  // same side. For the line (0, 0)-(10, 0) with points (1, 2) and (3, 5) they are 20 and 50,
  // giving 1. A point exactly on the line makes the product 0 and the answer 0.
  const double sb = (l2x - l1x) * (by - l1y) + (l1y - l2y) * (bx - l1x);
  const double sa = (l2x - l1x) * (ay - l1y) + (l1y - l2y) * (ax - l1x);
  return sb * sa > 0 ? 1 : 0;
}
