// The sketch's drawing messages: the pen, points, lines, triangles and quadrilaterals with their
// normals, and the tessellated shapes.
#include "graphics/sketch/sketchdraw.h"

#include <algorithm>
#include <cmath>

#include "graphics/sketch/sketch.h"
#include "graphics/sketch/sketchgl.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/symbol.h"

namespace {

using SketchDrawLock = std::lock_guard<std::recursive_mutex>;

// Shapes take at most this many slices: one message must not run for ever.
constexpr long kSketchMaxSlices = 4096;

// The bound is applied here, at draw time, and the stored count is left alone: a shapeslice of
// 10000 stays 10000 in the sketch but tessellates as 4096. A result of 0 is possible, so callers
// must guard their divisions by it.
long sketchdraw_slices(const t_sketch* x, int i) {
  return std::clamp<long>(x->slices[i], 0, kSketchMaxSlices);
}

struct SketchVec {
  double v[3];
};

// `first` is the index of the x coordinate, so packed points start at 0, 3, 6 and so on. Missing
// numbers read as 0, which lets a message give two coordinates and stay in the z = 0 plane:
// "moveto 1 2" gives (1, 2, 0).
SketchVec sketchdraw_point(long argc, const atom* argv, long first) {
  return {{sketch_arg(argc, argv, first, 0), sketch_arg(argc, argv, first + 1, 0),
           sketch_arg(argc, argv, first + 2, 0)}};
}

// normalise((b - a) x (c - b)); a zero cross product gives (0, 0, 0).
SketchVec sketchdraw_normal(const SketchVec& a, const SketchVec& b, const SketchVec& c) {
  const double u[3] = {b.v[0] - a.v[0], b.v[1] - a.v[1], b.v[2] - a.v[2]};
  const double w[3] = {c.v[0] - b.v[0], c.v[1] - b.v[1], c.v[2] - b.v[2]};
  SketchVec n{{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]}};
  const double l = std::sqrt(n.v[0] * n.v[0] + n.v[1] * n.v[1] + n.v[2] * n.v[2]);
  // Written as a negated test so that a NaN length also lands here; `l <= 0` would let NaN through
  // to the division.
  if (!(l > 0)) return {{0, 0, 0}};
  for (double& d : n.v) d /= l;
  return n;
}

// The pen is kept in single precision, so a later relative move starts from the rounded position
// and not from the double that was passed in.
void sketchdraw_setpen(t_sketch* x, const SketchVec& p) {
  for (int i = 0; i < 3; ++i) x->pen[i] = static_cast<float>(p.v[i]);
}

void sketchdraw_vertex(const SketchGL* gl, const SketchVec& p) {
  gl->Vertex3f(static_cast<float>(p.v[0]), static_cast<float>(p.v[1]), static_cast<float>(p.v[2]));
}

void sketchdraw_normal3(const SketchGL* gl, const SketchVec& n) {
  gl->Normal3f(static_cast<float>(n.v[0]), static_cast<float>(n.v[1]), static_cast<float>(n.v[2]));
}

// The GL table once the open primitive is ended, or null without a context.
const SketchGL* sketchdraw_begin(t_sketch* x) {
  // This has to come before any other GL call of a message: GL rejects a Begin or a matrix change
  // inside an open Begin/End pair, and this call also makes the sketch's context current. Callers
  // must test the result for null before drawing.
  sketch_endprimitive(x);
  return x->context ? sketch_gl() : nullptr;
}

// Serves both pen messages. "moveto" stores the point; any other selector adds it to the pen, so
// from (1, 0, 0) "move 0.5" leads to (1.5, 0, 0). No GL call is made, so a primitive opened by
// glbegin stays open across pen moves.
void* sketchdraw_move(t_sketch* x, symbol* s, long argc, atom* argv) {
  SketchDrawLock hold(*x->lock);
  const SketchVec d = sketchdraw_point(argc, argv, 0);
  if (s == gensym("moveto")) {
    sketchdraw_setpen(x, d);
  } else {
    for (int i = 0; i < 3; ++i) x->pen[i] = static_cast<float>(x->pen[i] + d.v[i]);
  }
  return nullptr;
}

void* sketchdraw_pointmess(t_sketch* x, symbol*, long argc, atom* argv) {
  SketchDrawLock hold(*x->lock);
  const SketchVec p = sketchdraw_point(argc, argv, 0);
  if (const SketchGL* gl = sketchdraw_begin(x)) {
    gl->Begin(sketchgl::POINTS);
    sketchdraw_vertex(gl, p);
    gl->End();
  }
  // Outside the context test on purpose of state: the pen follows the message even when nothing
  // can be drawn, so later relative messages start from the same place either way.
  sketchdraw_setpen(x, p);
  return nullptr;
}

// Shared by the three line messages. The caller must already hold the lock. The end point becomes
// the new pen position with or without a context, which is what chains successive "lineto"
// messages into a path.
void sketchdraw_segment(t_sketch* x, const SketchVec& a, const SketchVec& b) {
  if (const SketchGL* gl = sketchdraw_begin(x)) {
    gl->Begin(sketchgl::LINES);
    sketchdraw_vertex(gl, a);
    sketchdraw_vertex(gl, b);
    gl->End();
  }
  sketchdraw_setpen(x, b);
}

void* sketchdraw_line(t_sketch* x, symbol* s, long argc, atom* argv) {
  SketchDrawLock hold(*x->lock);
  const SketchVec pen{{x->pen[0], x->pen[1], x->pen[2]}};
  if (s == gensym("linesegment")) {
    sketchdraw_segment(x, sketchdraw_point(argc, argv, 0), sketchdraw_point(argc, argv, 3));
  } else if (s == gensym("lineto")) {
    sketchdraw_segment(x, pen, sketchdraw_point(argc, argv, 0));
  } else {
    const SketchVec d = sketchdraw_point(argc, argv, 0);
    SketchVec end = pen;
    for (int i = 0; i < 3; ++i) end.v[i] = static_cast<float>(pen.v[i] + d.v[i]);
    sketchdraw_segment(x, pen, end);
  }
  return nullptr;
}

// Takes nine numbers, three per corner, with missing ones as 0. The framed form uses a line loop,
// which draws the closing side from the third corner back to the first without a repeated vertex.
// The pen ends on the third corner.
void* sketchdraw_tri(t_sketch* x, symbol* s, long argc, atom* argv) {
  SketchDrawLock hold(*x->lock);
  const SketchVec p[3] = {sketchdraw_point(argc, argv, 0), sketchdraw_point(argc, argv, 3),
                          sketchdraw_point(argc, argv, 6)};
  if (const SketchGL* gl = sketchdraw_begin(x)) {
    // Starting from the last corner gives the two edges that meet at p[0]. Corners (0,0,0),
    // (1,0,0), (0,1,0) give edges (0,-1,0) and (1,0,0), whose cross product is (0,0,1):
    // counterclockwise corners face the viewer on +z. Changing the argument order could flip the
    // lighting.
    const SketchVec n = sketchdraw_normal(p[2], p[0], p[1]);
    gl->Begin(s == gensym("frametri") ? sketchgl::LINE_LOOP : sketchgl::TRIANGLES);
    for (const SketchVec& v : p) {
      sketchdraw_normal3(gl, n);
      sketchdraw_vertex(gl, v);
    }
    gl->End();
  }
  sketchdraw_setpen(x, p[2]);
  return nullptr;
}

void* sketchdraw_quad(t_sketch* x, symbol* s, long argc, atom* argv) {
  SketchDrawLock hold(*x->lock);
  SketchVec p[4];
  for (int i = 0; i < 4; ++i) p[i] = sketchdraw_point(argc, argv, 3 * i);
  if (const SketchGL* gl = sketchdraw_begin(x)) {
    gl->Begin(s == gensym("framequad") ? sketchgl::LINE_LOOP : sketchgl::QUADS);
    for (int i = 0; i < 4; ++i) {
      // A quad need not be flat, so the normal is worked out per corner from the edge arriving
      // there and the edge leaving it. Adding 3 modulo 4 steps back one corner without going
      // negative: for i = 0 the previous corner is 3. On a flat convex quad all four normals
      // agree.
      sketchdraw_normal3(gl, sketchdraw_normal(p[(i + 3) % 4], p[i], p[(i + 1) % 4]));
      sketchdraw_vertex(gl, p[i]);
    }
    gl->End();
  }
  sketchdraw_setpen(x, p[3]);
  return nullptr;
}

// Stores angles in degrees about x, y and z, with missing ones as 0. They take effect when the
// next shape builds its SketchShapeFrame; points, lines, triangles and quads ignore them.
void* sketchdraw_shapeorient(t_sketch* x, symbol*, long argc, atom* argv) {
  SketchDrawLock hold(*x->lock);
  for (int i = 0; i < 3; ++i) x->orient[i] = static_cast<float>(sketch_arg(argc, argv, i, 0));
  return nullptr;
}

// Counts that are left out copy the first one, so "shapeslice 20 10" stores 20, 10, 20, 20. With
// no arguments all four become 0, and shapes built from bands, such as the sphere, then draw
// nothing.
void* sketchdraw_shapeslice(t_sketch* x, symbol*, long argc, atom* argv) {
  SketchDrawLock hold(*x->lock);
  auto n = [&](long i) {
    // The value is bounded before the cast because converting an out-of-range floating-point
    // number to int32_t is undefined in C++.
    return static_cast<int32_t>(sketch_clamp_long(sketch_arg(argc, argv, i, 0), 0, INT32_MAX));
  };
  const int32_t a = argc >= 1 ? n(0) : 0;
  x->slices[0] = a;
  x->slices[1] = argc >= 2 ? n(1) : a;
  x->slices[2] = argc >= 3 ? n(2) : a;
  x->slices[3] = argc >= 4 ? n(3) : a;
  return nullptr;
}

// A missing or non-symbol argument is passed on as null, which selects the quad strip. The choice
// stays in force for later shapes; the circle family and the rounded corners of roundedplane use
// fixed primitives instead.
void* sketchdraw_shapeprim(t_sketch* x, symbol*, long argc, atom* argv) {
  SketchDrawLock hold(*x->lock);
  symbol* s = (argc >= 1 && atom_gettype(argv) == ATYPE_SYMBOL) ? atom_getsym(argv) : nullptr;
  x->shapeprim = static_cast<int32_t>(sketch_shapeprim_from_sym(s));
  return nullptr;
}

// ---- shapes ----

struct SketchShapeFrame {
  // Null when the sketch has no context. Shape handlers must check it before drawing, and the
  // destructor relies on it to know whether a matrix was pushed.
  const SketchGL* gl;
  // Places a shape at the pen for the lifetime of the object, so handlers can build their vertices
  // around the origin. GL applies the last matrix call to a vertex first: a vertex is turned about
  // z, then y, then x, and only then moved to the pen. Translating after the rotations would swing
  // the shape around the origin.
  explicit SketchShapeFrame(t_sketch* x) : gl(sketchdraw_begin(x)) {
    if (!gl) return;
    gl->MatrixMode(sketchgl::MODELVIEW);
    gl->PushMatrix();
    gl->Translatef(x->pen[0], x->pen[1], x->pen[2]);
    gl->Rotatef(x->orient[0], 1, 0, 0);
    gl->Rotatef(x->orient[1], 0, 1, 0);
    gl->Rotatef(x->orient[2], 0, 0, 1);
  }
  // Restores the matrix on every way out of a handler, early returns included. Handlers declare
  // the lock before the frame, so the frame is destroyed first and the pop still happens under the
  // lock.
  ~SketchShapeFrame() {
    if (gl) gl->PopMatrix();
  }
};

double sketchdraw_rad(double degrees) {
  return 2.0 * degrees * M_PI / 360.0;
}

void sketchdraw_v(const SketchGL* gl, double a, double b, double c) {
  gl->Vertex3f(static_cast<float>(a), static_cast<float>(b), static_cast<float>(c));
}
void sketchdraw_n(const SketchGL* gl, double a, double b, double c) {
  gl->Normal3f(static_cast<float>(a), static_cast<float>(b), static_cast<float>(c));
}
void sketchdraw_t(const SketchGL* gl, double s, double t) {
  gl->TexCoord2f(static_cast<float>(s), static_cast<float>(t));
}

// Covers four messages. The ellipse forms have a second radius, which pushes the angles one place
// along: "circle 1 0 90" and "ellipse 1 1 0 90" draw the same quarter disc. Angles arrive in
// degrees and default to a full turn. The pen is read for placement but not moved.
void* sketchdraw_circle(t_sketch* x, symbol* s, long argc, atom* argv) {
  SketchDrawLock hold(*x->lock);
  const bool ellipse = s == gensym("ellipse") || s == gensym("frameellipse");
  const bool frame = s == gensym("framecircle") || s == gensym("frameellipse");
  const double rx = sketch_arg(argc, argv, 0, 1);
  const double ry = ellipse ? sketch_arg(argc, argv, 1, rx) : rx;
  const long first = ellipse ? 2 : 1;
  const double start = sketchdraw_rad(sketch_arg(argc, argv, first, 0));
  const double end = sketchdraw_rad(sketch_arg(argc, argv, first + 1, 360));
  SketchShapeFrame f(x);
  if (!f.gl) return nullptr;
  const long n = sketchdraw_slices(x, 0);
  // With no slices the step is 0, not a division by zero, and the loop below emits a single rim
  // vertex, too few to make a triangle or a line.
  const double step = n ? (end - start) / n : 0;
  f.gl->Begin(frame ? sketchgl::LINE_STRIP : sketchgl::TRIANGLE_FAN);
  // The filled form needs the centre as the hub of its fan. The framed form leaves it out, so a
  // partial arc is drawn as an open curve without spokes.
  if (!frame) {
    sketchdraw_n(f.gl, 0, 0, 1);
    sketchdraw_v(f.gl, 0, 0, 0);
  }
  double a = start;
  // Inclusive bound: n slices need n + 1 rim points. Four slices over a full turn visit 0, 90,
  // 180, 270 and 360 degrees, the last point closing the outline.
  for (long i = 0; i <= n; ++i, a += step) {
    sketchdraw_n(f.gl, 0, 0, 1);
    sketchdraw_v(f.gl, rx * std::cos(a), ry * std::sin(a), 0);
  }
  f.gl->End();
  return nullptr;
}

// Theta runs around the z axis and phi runs down from the +z pole, so phi 0 gives (0, 0, r) and
// phi 90 degrees lies on the equator. slices[0] divides theta and slices[1] divides phi; narrower
// angle ranges give a partial sphere.
void* sketchdraw_sphere(t_sketch* x, symbol*, long argc, atom* argv) {
  SketchDrawLock hold(*x->lock);
  const double r = sketch_arg(argc, argv, 0, 1);
  const double t0 = sketchdraw_rad(sketch_arg(argc, argv, 1, 0));
  const double t1 = sketchdraw_rad(sketch_arg(argc, argv, 2, 360));
  const double p0 = sketchdraw_rad(sketch_arg(argc, argv, 3, 0));
  const double p1 = sketchdraw_rad(sketch_arg(argc, argv, 4, 180));
  SketchShapeFrame f(x);
  if (!f.gl) return nullptr;
  const long n1 = sketchdraw_slices(x, 0), n2 = sketchdraw_slices(x, 1);
  const double dt = n1 ? (t1 - t0) / n1 : 0, dp = n2 ? (p1 - p0) / n2 : 0;
  double phi = p0;
  for (long j = 0; j < n2; ++j, phi += dp) {
    f.gl->Begin(static_cast<sketch_glenum>(x->shapeprim));
    double theta = t0;
    for (long i = 0; i <= n1; ++i, theta += dt) {
      // Emits one vertex on the band's upper ring and one on the lower, the pairing a quad strip
      // expects. The lower ring uses phi + dp, the same sum the next band starts from, so
      // neighbouring bands meet. Another shapeprim receives the same vertices and joins them
      // differently.
      for (int e = 0; e < 2; ++e) {
        const double ph = e ? phi + dp : phi;
        const double nx = std::sin(ph) * std::cos(theta), ny = std::sin(ph) * std::sin(theta),
                     nz = std::cos(ph);
        // Dividing by n2 needs no guard, because the outer loop does not run when it is 0; n1 can
        // be 0 here and is tested.
        sketchdraw_t(f.gl, n1 ? double(i) / n1 : 0, double(j + e) / n2);
        sketchdraw_n(f.gl, nx, ny, nz);
        sketchdraw_v(f.gl, r * nx, r * ny, r * nz);
      }
    }
    f.gl->End();
  }
  return nullptr;
}

// Builds the side wall as bands from z = +h down to -h, so the full height is twice the argument,
// whose sign is dropped. The first radius belongs to the +h end and the second to the -h end;
// unequal radii make a cone. The ends are left open.
void* sketchdraw_cylinder(t_sketch* x, symbol*, long argc, atom* argv) {
  SketchDrawLock hold(*x->lock);
  const double r1 = sketch_arg(argc, argv, 0, 1);
  const double r2 = sketch_arg(argc, argv, 1, r1);
  const double h = std::fabs(sketch_arg(argc, argv, 2, 1));
  const double a0 = sketchdraw_rad(sketch_arg(argc, argv, 3, 0));
  const double a1 = sketchdraw_rad(sketch_arg(argc, argv, 4, 360));
  SketchShapeFrame f(x);
  if (!f.gl) return nullptr;
  const long n1 = sketchdraw_slices(x, 0), n2 = sketchdraw_slices(x, 1);
  const double nz = r1 > r2 ? 1 - r2 / r1 : (r1 < r2 ? r1 / r2 - 1 : 0);
  // Steps per band, with h = 1, radii 1 and 0 and four slices: dz is -0.5 and dr is -0.25, so z
  // goes 1, 0.5, 0, -0.5, -1 while the radius goes 1, 0.75, 0.5, 0.25, 0.
  const double da = n1 ? (a1 - a0) / n1 : 0, dz = n2 ? -2 * h / n2 : 0,
               dr = n2 ? (r2 - r1) / n2 : 0;
  double z = h, r = r1;
  for (long j = 0; j < n2; ++j, z += dz, r += dr) {
    f.gl->Begin(static_cast<sketch_glenum>(x->shapeprim));
    double a = a0;
    for (long i = 0; i <= n1; ++i, a += da) {
      const double c = std::cos(a), s = std::sin(a);
      for (int e = 0; e < 2; ++e) {
        const double rr = e ? r + dr : r, zz = e ? z + dz : z;
        sketchdraw_t(f.gl, n1 ? double(i) / n1 : 0, double(j + e) / n2);
        sketchdraw_n(f.gl, c, s, nz);
        sketchdraw_v(f.gl, rr * c, rr * s, zz);
      }
    }
    f.gl->End();
  }
  return nullptr;
}

// Theta runs around the tube and phi around the z axis, with slices[0] and slices[1] dividing them
// in that order. The argument order is ring radius, tube radius, theta range, phi range; a
// shortened phi range leaves an open-ended arc of tube.
void* sketchdraw_torus(t_sketch* x, symbol*, long argc, atom* argv) {
  SketchDrawLock hold(*x->lock);
  const double R = sketch_arg(argc, argv, 0, 1);
  const double r = sketch_arg(argc, argv, 1, 0.25);
  const double t0 = sketchdraw_rad(sketch_arg(argc, argv, 2, 0));
  const double t1 = sketchdraw_rad(sketch_arg(argc, argv, 3, 360));
  const double p0 = sketchdraw_rad(sketch_arg(argc, argv, 4, 0));
  const double p1 = sketchdraw_rad(sketch_arg(argc, argv, 5, 360));
  SketchShapeFrame f(x);
  if (!f.gl) return nullptr;
  const long n1 = sketchdraw_slices(x, 0), n2 = sketchdraw_slices(x, 1);
  const double dt = n1 ? (t1 - t0) / n1 : 0, dp = n2 ? (p1 - p0) / n2 : 0;
  double phi = p0;
  for (long j = 0; j < n2; ++j, phi += dp) {
    f.gl->Begin(static_cast<sketch_glenum>(x->shapeprim));
    double theta = t0;
    for (long i = 0; i <= n1; ++i, theta += dt) {
      // Distance of the vertex from the z axis. With the default radii 1 and 0.25 it is 1.25 on
      // the outer rim (theta 0) and 0.75 on the inner one (theta 180). It is the same for both
      // rings of the pair, so it is computed once.
      const double d = r * std::cos(theta) + R;
      for (int e = 0; e < 2; ++e) {
        const double ph = e ? phi + dp : phi;
        sketchdraw_t(f.gl, n1 ? double(i) / n1 : 0, double(j + e) / n2);
        sketchdraw_n(f.gl, std::cos(ph) * std::cos(theta), std::sin(ph) * std::cos(theta),
                     std::sin(theta));
        sketchdraw_v(f.gl, std::cos(ph) * d, std::sin(ph) * d, r * std::sin(theta));
      }
    }
    f.gl->End();
  }
  return nullptr;
}

// The arguments are half sizes: a and c are the half widths of the top and bottom edges, b and d
// the half heights at the left and right. Defaults chain from a, so "plane 2" is a 4 x 4 square
// and "plane 2 1" is 4 wide and 2 high.
void* sketchdraw_plane(t_sketch* x, symbol*, long argc, atom* argv) {
  SketchDrawLock hold(*x->lock);
  const double a = sketch_arg(argc, argv, 0, 1);
  const double b = sketch_arg(argc, argv, 1, a);
  const double c = sketch_arg(argc, argv, 2, a);
  const double d = sketch_arg(argc, argv, 3, b);
  SketchShapeFrame f(x);
  if (!f.gl) return nullptr;
  const long n1 = sketchdraw_slices(x, 0), n2 = sketchdraw_slices(x, 1);
  // Bilinear patch: (u, v) (0,0) -> (-a, b), (1,0) -> (a, d), (0,1) -> (-c, -b), (1,1) -> (c, -d).
  auto at = [&](double u, double v, double& px, double& py) {
    // Finds the points at u along the top and bottom edges, then blends between them by v. The
    // shared edge of two rows is computed from the same v, so rows join without gaps.
    const double top_x = -a + u * 2 * a, top_y = b + u * (d - b);
    const double bot_x = -c + u * 2 * c, bot_y = -b + u * (b - d);
    px = top_x + v * (bot_x - top_x);
    py = top_y + v * (bot_y - top_y);
  };
  for (long j = 0; j < n2; ++j) {
    f.gl->Begin(static_cast<sketch_glenum>(x->shapeprim));
    for (long i = 0; i <= n1; ++i) {
      const double u = n1 ? double(i) / n1 : 0;
      for (int e = 0; e < 2; ++e) {
        const double v = double(j + e) / n2;
        double px, py;
        at(u, v, px, py);
        sketchdraw_t(f.gl, u, v);
        sketchdraw_n(f.gl, 0, 0, 1);
        sketchdraw_v(f.gl, px, py, 0);
      }
    }
    f.gl->End();
  }
  return nullptr;
}

// Sizes are half extents, so the default cube measures 2 on a side; y and z fall back to the x
// size. Just slices[0] is used, for both directions of all six faces.
void* sketchdraw_cube(t_sketch* x, symbol*, long argc, atom* argv) {
  SketchDrawLock hold(*x->lock);
  const double sx = sketch_arg(argc, argv, 0, 1);
  const double sy = sketch_arg(argc, argv, 1, sx);
  const double sz = sketch_arg(argc, argv, 2, sx);
  SketchShapeFrame f(x);
  if (!f.gl) return nullptr;
  const long s1 = sketchdraw_slices(x, 0);
  // Below two slices the halved count would be 0 and the divisions by n would fail. With 20 slices
  // a face has 10 strips of 10 steps; an odd count rounds down, so 5 gives 2.
  if (s1 <= 1) return nullptr;
  const long n = s1 / 2;
  for (int face = 0; face < 6; ++face) {
    for (long k = 0; k < n; ++k) {
      // The strip's two edges in the range -1 to 1. With n = 2 the strips cover -1 to 0 and 0 to
      // 1.
      const double p = 2.0 * k / n - 1, q = 2.0 * (k + 1) / n - 1;
      f.gl->Begin(static_cast<sketch_glenum>(x->shapeprim));
      for (long i = 0; i <= n; ++i) {
        const double e = 1 - 2.0 * i / n;
        for (int edge = 0; edge < 2; ++edge) {
          const double t = edge ? q : p;
          sketchdraw_t(f.gl, double(i) / n, double(k + edge) / n);
          // `e` runs from 1 to -1 along the strip. Its sign is flipped on one face of each
          // opposite pair so that, with positive sizes and the quad strip, all six faces wind
          // counterclockwise seen from outside. Dropping a minus would turn that face inside out
          // for culling.
          switch (face) {
            case 0:
              sketchdraw_n(f.gl, 0, 0, 1);
              sketchdraw_v(f.gl, e * sx, t * sy, sz);
              break;
            case 1:
              sketchdraw_n(f.gl, 0, 0, -1);
              sketchdraw_v(f.gl, -e * sx, t * sy, -sz);
              break;
            case 2:
              sketchdraw_n(f.gl, 0, -1, 0);
              sketchdraw_v(f.gl, e * sx, -sy, t * sz);
              break;
            case 3:
              sketchdraw_n(f.gl, 0, 1, 0);
              sketchdraw_v(f.gl, -e * sx, sy, t * sz);
              break;
            case 4:
              sketchdraw_n(f.gl, -1, 0, 0);
              sketchdraw_v(f.gl, -sx, -e * sy, t * sz);
              break;
            default:
              sketchdraw_n(f.gl, 1, 0, 0);
              sketchdraw_v(f.gl, sx, e * sy, t * sz);
              break;
          }
        }
      }
      f.gl->End();
    }
  }
  return nullptr;
}

// Draws four corner fans, four border strips and a central grid that meet along shared lines.
// Width and height are half sizes that include the radius: with radius 0.1 and half width 1, the
// inner rectangle spans x from -0.9 to 0.9 and the border reaches 1.
void* sketchdraw_roundedplane(t_sketch* x, symbol*, long argc, atom* argv) {
  SketchDrawLock hold(*x->lock);
  double r = sketch_arg(argc, argv, 0, 0.1);
  const double w = sketch_arg(argc, argv, 1, 1);
  const double h = sketch_arg(argc, argv, 2, w);
  // The negated test turns a NaN radius into 0 as well as a negative one. The next two tests keep
  // the radius within the half sizes, otherwise the inner rectangle would turn inside out.
  if (!(r > 0)) r = 0;
  if (w >= 0 && r > w) r = w;
  if (h >= 0 && r > h) r = h;
  SketchShapeFrame f(x);
  if (!f.gl) return nullptr;
  const long n1 = sketchdraw_slices(x, 0), n2 = sketchdraw_slices(x, 1);
  const double L = r - w, R = w - r, T = h - r, B = r - h;
  // Texture coordinates as if the flat inner rectangle were 1 x 1, scaled by 1 / (2r + 1).
  const double k = 1.0 / (2 * r + 1);
  auto vert = [&](double px, double py) {
    sketchdraw_n(f.gl, 0, 0, 1);
    // When the radius equals a half size the inner rectangle has no extent in that direction, so 1
    // replaces the zero divisor. For radius 0.1, the inner left and right edges map to 0.1 / 1.2
    // and 1.1 / 1.2. The second coordinate is measured downwards from T.
    sketchdraw_t(f.gl, ((px - L) / (R - L ? R - L : 1) + r) * k,
                 ((T - py) / (T - B ? T - B : 1) + r) * k);
    sketchdraw_v(f.gl, px, py, 0);
  };
  auto fan = [&](double cx, double cy, double a0, double a1) {
    f.gl->Begin(sketchgl::TRIANGLE_FAN);
    vert(cx, cy);
    // A quarter turn gets twice slices[1] steps: 20 slices give 40 steps of 2.25 degrees. The
    // callers pass falling angles, so `da` is negative.
    const long m = 2 * n2;
    const double da = m ? (a1 - a0) / m : 0;
    double a = a0;
    for (long i = 0; i <= m; ++i, a += da) vert(cx + r * std::cos(a), cy + r * std::sin(a));
    f.gl->End();
  };
  // Draws one strip along the line from (x0, y0) to (x1, y1), pairing each point with the same
  // point shifted by (ox, oy). It serves both the borders, shifted outwards by r, and the rows of
  // the central grid, shifted down by one row.
  auto edge = [&](long count, double x0, double y0, double x1, double y1, double ox, double oy) {
    f.gl->Begin(static_cast<sketch_glenum>(x->shapeprim));
    for (long i = 0; i <= count; ++i) {
      const double t = count ? double(i) / count : 0;
      const double px = x0 + t * (x1 - x0), py = y0 + t * (y1 - y0);
      vert(px, py);
      vert(px + ox, py + oy);
    }
    f.gl->End();
  };
  // Goes round the outline clockwise from the top left corner. Each fan ends at the angle where
  // the following strip's outer side begins, so angles and strips have to be changed together.
  fan(L, T, M_PI, M_PI / 2);
  edge(n1, L, T, R, T, 0, r);
  fan(R, T, M_PI / 2, 0);
  edge(n2, R, T, R, B, r, 0);
  fan(R, B, 0, -M_PI / 2);
  edge(n1, R, B, L, B, 0, -r);
  fan(L, B, -M_PI / 2, -M_PI);
  edge(n2, L, B, L, T, -r, 0);
  // Negative, since rows are laid from the top down. With half height 1, radius 0.1 and four
  // slices it is -1.8 / 4 = -0.45. No slices means no rows.
  const double dy = n2 ? (B - T) / n2 : 0;
  double y = T;
  for (long j = 0; j < n2; ++j, y += dy) edge(n1, L, y, R, y, 0, dy);
  return nullptr;
}

}  // namespace

// Returns the GL primitive number for a name; several names are aliases. Null and unknown names
// give 1, the same as "lines", so a caller that must tell them apart has to look at the symbol
// itself.
long sketch_glprim_from_sym(const symbol* s) {
  static const struct {
    const char* name;
    long prim;
  } names[] = {{"quad_grid", 8},      {"tri_grid", 5},  {"points", 0},       {"lines", 1},
               {"line_strip", 3},     {"line_loop", 2}, {"triangles", 4},    {"tri_strip", 5},
               {"triangle_strip", 5}, {"tri_fan", 6},   {"triangle_fan", 6}, {"quads", 7},
               {"quad_strip", 8},     {"polygon", 9}};
  if (!s) return 1;
  for (const auto& n : names)
    if (s == gensym(n.name)) return n.prim;
  return 1;
}

// Shapes emit their vertices in pairs, so the fallback here is the quad strip, 8, and not lines.
// "triangle_strip" and "triangle_fan" are also mapped to 8, while the short forms "tri_strip" and
// "tri_fan" pass through as 5 and 6.
long sketch_shapeprim_from_sym(const symbol* s) {
  if (!s || s == gensym("triangle_strip") || s == gensym("triangle_fan")) return 8;
  const long p = sketch_glprim_from_sym(s);
  // A 1 from the lookup may mean "lines" or an unknown name. Comparing the symbol separates them:
  // "lines" keeps 1 and an unknown name becomes 8.
  return (p == 1 && s != gensym("lines")) ? 8 : p;
}

// Registering with ATYPE_GIMME hands a function the message name along with its raw arguments,
// which is how one function can serve several messages. The names must match the gensym
// comparisons in the handlers: an unmatched alias takes the default branch, as "move" and "line"
// do.
void sketch_draw_addmethods(zubclass* c) {
  const auto add = [c](auto fn, const char* name) {
    class_addmethod(c, zub::to_method(fn), name, ATYPE_GIMME, 0);
  };
  add(&sketchdraw_move, "move");
  add(&sketchdraw_move, "moveto");
  add(&sketchdraw_pointmess, "point");
  add(&sketchdraw_line, "line");
  add(&sketchdraw_line, "lineto");
  add(&sketchdraw_line, "linesegment");
  add(&sketchdraw_quad, "quad");
  add(&sketchdraw_quad, "framequad");
  add(&sketchdraw_tri, "tri");
  add(&sketchdraw_tri, "frametri");
  add(&sketchdraw_shapeorient, "shapeorient");
  add(&sketchdraw_shapeslice, "shapeslice");
  add(&sketchdraw_shapeprim, "shapeprim");
  add(&sketchdraw_circle, "circle");
  add(&sketchdraw_circle, "framecircle");
  add(&sketchdraw_circle, "ellipse");
  add(&sketchdraw_circle, "frameellipse");
  add(&sketchdraw_sphere, "sphere");
  add(&sketchdraw_cylinder, "cylinder");
  add(&sketchdraw_torus, "torus");
  add(&sketchdraw_cube, "cube");
  add(&sketchdraw_plane, "plane");
  add(&sketchdraw_roundedplane, "roundedplane");
}
