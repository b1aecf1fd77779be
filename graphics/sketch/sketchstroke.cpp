// The two stroke styles and the sketch messages that drive them.
#include "graphics/sketch/sketchstroke.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "graphics/sketch/sketch.h"
#include "graphics/sketch/sketchgl.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"

namespace {

// Both class pointers stay null until their init function runs; they tell the styles apart and
// keep a class from being registered twice.
zubclass* g_sketchstroke_line_class = nullptr;
zubclass* g_sketchstroke_basic2d_class = nullptr;

// Dimensions of the line style: x, y, z, colour.
constexpr int32_t kLineDims = 7, kLineColor = 3;
// Of the ribbon: x, y, colour, outline colour, width, texture coordinate, one unused.
constexpr int32_t kRibbonDims = 13, kRibbonColor = 2, kRibbonOutColor = 6, kRibbonWidth = 10,
                  kRibbonTexture = 11;
constexpr long kSketchStrokeMaxOrder = 64;

bool sketchstroke_is_ribbon(const t_sketch_stroke* x) {
  return object_class(const_cast<t_sketch_stroke*>(x)) == g_sketchstroke_basic2d_class;
}

// A message number as an int within lo..hi (NaN gives lo).
int32_t sketchstroke_int(double v, long lo, long hi) {
  if (!(v >= double(lo))) return static_cast<int32_t>(lo);
  // Both ends are ruled out before the cast, so it never meets a value outside the bounds; what
  // remains is cut towards zero, 5.9 giving 5.
  if (v >= double(hi)) return static_cast<int32_t>(hi);
  return static_cast<int32_t>(v);
}

// Builds either style; the class decides the number of dimensions and the defaults. The template
// holds the values that the next point will copy, and the curve holds the points made so far.
t_sketch_stroke* sketchstroke_new(zubclass* c) {
  auto* x = static_cast<t_sketch_stroke*>(object_alloc(c));
  if (!x) return nullptr;
  const bool ribbon = c == g_sketchstroke_basic2d_class;
  const int32_t dims = ribbon ? kRibbonDims : kLineDims;
  x->segments = 20;
  x->curve = spline_curve_new(dims, 3);
  x->tmpl = spline_curve_point_new(dims, nullptr);
  // Both pointers are assigned before this test, so the free method finds each one either valid or
  // null, and both spline free functions accept null.
  if (!x->curve || !x->tmpl) {
    object_free(x);
    return nullptr;
  }
  // Everything but the position is held until a value changes after the first point.
  for (int32_t d = ribbon ? 2 : 3; d < dims; ++d) x->curve->degrees[d] = 0;
  double* t = x->tmpl->values;
  if (ribbon) {
    // The template starts zeroed, so setting only the fourth colour component makes fill and
    // outline opaque black.
    t[kRibbonColor + 3] = 1;
    t[kRibbonOutColor + 3] = 1;
    t[kRibbonWidth] = 0.001;
  } else {
    t[kLineColor + 3] = 1;
  }
  return x;
}

void* sketchstroke_line_new(symbol*, long, atom*) {
  return sketchstroke_new(g_sketchstroke_line_class);
}
void* sketchstroke_basic2d_new(symbol*, long, atom*) {
  return sketchstroke_new(g_sketchstroke_basic2d_class);
}

void sketchstroke_free(t_sketch_stroke* x) {
  spline_curve_free(x->curve);
  x->curve = nullptr;
  spline_curve_point_free(x->tmpl);
  x->tmpl = nullptr;
}

// Writes the position into the template and appends a copy of the whole template. Colour, width
// and texture set earlier thus go into this point, and later changes leave it alone. The old
// coordinate is passed along as the fallback for each argument.
void* sketchstroke_point(t_sketch_stroke* x, symbol*, long argc, atom* argv) {
  double* t = x->tmpl->values;
  const long n = sketchstroke_is_ribbon(x) ? 2 : 3;
  for (long i = 0; i < n; ++i) t[i] = sketch_arg(argc, argv, i, t[i]);
  t_spline_curve_point* p = spline_curve_point_new(x->tmpl->dimensions, x->tmpl);
  if (!p) return nullptr;
  if (linklist_append(x->curve->points, p) < 0) {
    // The list did not take the point, so it is still ours to free; after a successful append the
    // curve frees it.
    spline_curve_point_free(p);
    return nullptr;
  }
  // Counted only after the append, because a nonzero count is what makes later parameter changes
  // vary along the stroke.
  ++x->npoints;
  return nullptr;
}

// Sets template values first..first+count-1 from the message's numbers from index 1; a value set
// after the first point makes those dimensions vary along the stroke.
void sketchstroke_set(t_sketch_stroke* x, long argc, atom* argv, int32_t first, int32_t count,
                      int32_t given) {
  double* t = x->tmpl->values;
  for (int32_t i = 0; i < given; ++i) t[first + i] = sketch_arg(argc, argv, 1 + i, t[first + i]);
  // All count dimensions are released even if fewer numbers were given, so a colour changes as a
  // whole. They take the degree of x, which is at least 1 throughout. Values set before the first
  // point leave the degree at 0, and the curve then holds the first point's value.
  if (given > 0 && x->npoints > 0)
    for (int32_t d = first; d < first + count; ++d) x->curve->degrees[d] = x->curve->degrees[0];
}

// Sets one named parameter: the first atom is the name and the numbers start at index 1. Names
// that neither style knows are ignored without a message.
void* sketchstroke_param(t_sketch_stroke* x, symbol*, long argc, atom* argv) {
  if (argc < 1 || atom_gettype(argv) != ATYPE_SYMBOL) return nullptr;
  const symbol* name = atom_getsym(argv);
  const bool ribbon = sketchstroke_is_ribbon(x);
  const long values = argc - 1;
  const int32_t color = ribbon ? kRibbonColor : kLineColor;
  if (name == gensym("segments") || name == gensym("slices")) {
    if (values > 0)
      x->segments = sketchstroke_int(sketch_arg(argc, argv, 1, 1), 1, kSplineMaxValues);
    x->segments = std::max(x->segments, 1);
  } else if (name == gensym("order")) {
    const double v = sketch_arg(argc, argv, 1, x->curve->degrees[0]);
    const int32_t k = sketchstroke_int(v, 1, kSketchStrokeMaxOrder);
    // Held dimensions have degree 0 and must stay there, so only the varying ones get the new
    // degree. One released later copies it from dimension 0. All varying dimensions therefore
    // share one degree, and so one set of knots and one sample count.
    for (int32_t d = 0; d < x->curve->dimensions; ++d)
      if (x->curve->degrees[d] > 0) x->curve->degrees[d] = k;
  } else if (name == gensym("color")) {
    if (values < 1) return nullptr;
    sketchstroke_set(x, argc, argv, color, 4, static_cast<int32_t>(std::min<long>(values, 4)));
    // Until an outline colour is given, the outline follows the fill. Only values are copied, not
    // degrees, so the outline stays held at the first point's colour.
    if (ribbon && !(x->flags & SKETCH_STROKE_OUTCOLOR))
      for (int32_t i = 0; i < 4; ++i)
        x->tmpl->values[kRibbonOutColor + i] = x->tmpl->values[kRibbonColor + i];
  } else if (name == gensym("alpha")) {
    if (values < 1) return nullptr;
    double* t = x->tmpl->values;
    t[color + 3] = sketch_arg(argc, argv, 1, t[color + 3]);
    // The drawing code looks only at the degree of the first colour component, so a change of
    // alpha has to release all four.
    if (x->npoints > 0)
      for (int32_t d = color; d < color + 4; ++d) x->curve->degrees[d] = x->curve->degrees[0];
  } else if (!ribbon) {
    // The names below exist only for the ribbon.
    return nullptr;
  } else if (name == gensym("outcolor")) {
    // Set even when no numbers follow, which from then on stops the fill colour from being copied
    // to the outline.
    x->flags |= SKETCH_STROKE_OUTCOLOR;
    sketchstroke_set(x, argc, argv, kRibbonOutColor, 4,
                     static_cast<int32_t>(std::min<long>(values, 4)));
  } else if (name == gensym("scale")) {
    if (values > 0) sketchstroke_set(x, argc, argv, kRibbonWidth, 1, 1);
  } else if (name == gensym("texture")) {
    if (values > 0) sketchstroke_set(x, argc, argv, kRibbonTexture, 1, 1);
  } else if (name == gensym("closed")) {
    // Two flags are needed: the stroke's leaves out the end lines of the outline, the curve's
    // makes the evaluation wrap around. The message takes no number, and nothing here clears them.
    x->flags |= SKETCH_STROKE_CLOSED;
    x->curve->flags |= SPLINE_CURVE_CLOSED;
  } else if (name == gensym("outline")) {
    if (values > 0) {
      if (sketch_arg(argc, argv, 1, 0) != 0)
        x->flags |= SKETCH_STROKE_OUTLINE;
      else
        x->flags &= ~uint32_t{SKETCH_STROKE_OUTLINE};
    }
  }
  return nullptr;
}

// One evaluated value: interpolated dimensions have one value per point, held ones a single one.
struct SketchStrokeEval {
  const t_spline_eval* e;
  // Clamping the index lets callers ask for any sample without caring whether the dimension
  // varies; a held one answers with its single value. A dimension without samples reads 0.
  double at(int32_t d, int32_t i) const {
    const t_spline_eval_dim& r = e->dims[d];
    if (r.count <= 0) return 0.0;
    return r.values[std::min(i, r.count - 1)];
  }
  bool varies(int32_t d) const { return e->dims[d].count > 1; }
};

void sketchstroke_color(const SketchGL* gl, const SketchStrokeEval& v, int32_t first, int32_t i) {
  gl->Color4f(float(v.at(first, i)), float(v.at(first + 1, i)), float(v.at(first + 2, i)),
              float(v.at(first + 3, i)));
}

// Draws the samples as one strip. A held colour is set once before the strip, a varying one before
// each vertex.
void sketchstroke_draw_line(t_sketch_stroke* x, const SketchGL* gl, const SketchStrokeEval& v) {
  const int32_t n = std::min({v.e->dims[0].count, v.e->dims[1].count, v.e->dims[2].count});
  sketchstroke_color(gl, v, kLineColor, 0);
  if (n < 1) return;
  const bool colored = x->curve->degrees[kLineColor] > 0;
  gl->Begin(sketchgl::LINE_STRIP);
  for (int32_t i = 0; i < n; ++i) {
    if (colored) sketchstroke_color(gl, v, kLineColor, i);
    gl->Vertex3f(float(v.at(0, i)), float(v.at(1, i)), float(v.at(2, i)));
  }
  gl->End();
}

struct SketchStrokeEdge {
  double lx, ly, rx, ry;
};

// Widens the sampled path into a band. Each sample gets an offset at right angles to the path,
// half the width long, and the band's two edges lie that far on either side. It is then drawn
// either segment by segment or as one joined strip, depending on the colours.
void sketchstroke_draw_ribbon(t_sketch_stroke* x, const SketchGL* gl, const SketchStrokeEval& v) {
  const int32_t n = std::min(v.e->dims[0].count, v.e->dims[1].count);
  // A direction needs two samples, so a single point draws nothing.
  if (n < 2) return;
  const int32_t* deg = x->curve->degrees;
  const bool colored = deg[kRibbonColor] > 0, outcolored = deg[kRibbonOutColor] > 0,
             widened = deg[kRibbonWidth] > 0;
  const bool closed = x->flags & SKETCH_STROKE_CLOSED, outline = x->flags & SKETCH_STROKE_OUTLINE;
  const bool textured = gl->IsEnabled(sketchgl::TEXTURE_2D) != 0;

  std::vector<double> ox(static_cast<size_t>(n)), oy(static_cast<size_t>(n));
  double ux = 1, uy = 0;
  for (int32_t i = 0; i + 1 < n; ++i) {
    const double dx = v.at(0, i + 1) - v.at(0, i), dy = v.at(1, i + 1) - v.at(1, i);
    const double len = std::sqrt(dx * dx + dy * dy);
    // Coincident samples have no direction and keep the previous one, at first (1, 0).
    if (len > 0) ux = dx / len, uy = dy / len;
    const double h = 0.5 * v.at(kRibbonWidth, i);
    // The signs are applied in edge. A step along +x with width 2 gives the offset (0, 1), so the
    // left edge is at y + 1 and the right at y - 1.
    ox[size_t(i)] = h * uy;
    oy[size_t(i)] = h * ux;
  }
  double last = 1;
  if (widened) {
    const double before = v.at(kRibbonWidth, n - 2);
    // The last sample starts no segment, so it reuses the previous offset scaled by the ratio of
    // the widths. Widths 4 and then 3 give 0.75, which turns an offset of length 2 into 1.5, half
    // of 3.
    last = before == 0 ? 0 : v.at(kRibbonWidth, n - 1) / before;
  }
  ox[size_t(n - 1)] = ox[size_t(n - 2)] * last;
  oy[size_t(n - 1)] = oy[size_t(n - 2)] * last;
  // Edge points with the offset of point i, or the mean of offsets i - 1 and i.
  auto edge = [&](int32_t i, bool mean) {
    double ex = ox[size_t(i)], ey = oy[size_t(i)];
    if (mean && i > 0) ex = 0.5 * (ex + ox[size_t(i - 1)]), ey = 0.5 * (ey + oy[size_t(i - 1)]);
    const double px = v.at(0, i), py = v.at(1, i);
    return SketchStrokeEdge{px - ex, py + ey, px + ex, py - ey};
  };
  auto left = [&](const SketchStrokeEdge& p, int32_t i) {
    // OpenGL attaches the current texture coordinate to a vertex when the vertex is sent, so it
    // has to be set first. The left edge gets 0 across the band and the right edge 1.
    if (textured) gl->TexCoord2f(float(v.at(kRibbonTexture, i)), 0.f);
    gl->Vertex3f(float(p.lx), float(p.ly), 0.f);
  };
  auto right = [&](const SketchStrokeEdge& p, int32_t i) {
    if (textured) gl->TexCoord2f(float(v.at(kRibbonTexture, i)), 1.f);
    gl->Vertex3f(float(p.rx), float(p.ry), 0.f);
  };
  auto line = [&](float ax, float ay, float bx, float by) {
    gl->Vertex3f(ax, ay, 0.f);
    gl->Vertex3f(bx, by, 0.f);
  };

  // The joined strip below sets one colour and draws its outline in it too. A varying fill, an
  // outline colour of its own or a texture under an outline therefore goes segment by segment.
  const bool segmented =
      colored || (outline && (textured || (x->flags & SKETCH_STROKE_OUTCOLOR)));
  if (segmented) {
    for (int32_t i = 0; i + 1 < n; ++i) {
      // No averaging here: the far edge of one segment is exactly the near edge of the next, so
      // the pieces meet.
      const SketchStrokeEdge a = edge(i, false), b = edge(i + 1, false);
      // The line across the start of an open band is drawn once; its counterpart across the end
      // follows the loop.
      if (outline && i == 0 && !closed) {
        sketchstroke_color(gl, v, kRibbonOutColor, 0);
        gl->Begin(sketchgl::LINES);
        line(float(a.lx), float(a.ly), float(a.rx), float(a.ry));
        gl->End();
      }
      // The outline lines change the colour, so the constant colour is set for every segment.
      if (!colored) sketchstroke_color(gl, v, kRibbonColor, 0);
      gl->Begin(sketchgl::TRIANGLE_STRIP);
      if (colored) sketchstroke_color(gl, v, kRibbonColor, i);
      left(a, i);
      right(a, i);
      if (colored) sketchstroke_color(gl, v, kRibbonColor, i + 1);
      left(b, i + 1);
      right(b, i + 1);
      gl->End();
      if (outline) {
        // The fill has just changed the current colour, so a constant outline colour is set again
        // for each segment.
        if (!outcolored) sketchstroke_color(gl, v, kRibbonOutColor, 0);
        gl->Begin(sketchgl::LINES);
        if (outcolored) sketchstroke_color(gl, v, kRibbonOutColor, i);
        // LINES takes vertices in pairs: the first two form the left side of the segment, the last
        // two the right side.
        gl->Vertex3f(float(a.lx), float(a.ly), 0.f);
        if (outcolored) sketchstroke_color(gl, v, kRibbonOutColor, i + 1);
        gl->Vertex3f(float(b.lx), float(b.ly), 0.f);
        if (outcolored) sketchstroke_color(gl, v, kRibbonOutColor, i);
        gl->Vertex3f(float(a.rx), float(a.ry), 0.f);
        if (outcolored) sketchstroke_color(gl, v, kRibbonOutColor, i + 1);
        gl->Vertex3f(float(b.rx), float(b.ry), 0.f);
        gl->End();
      }
    }
    if (outline && !closed) {
      const SketchStrokeEdge z = edge(n - 1, false);
      sketchstroke_color(gl, v, kRibbonOutColor, n - 1);
      gl->Begin(sketchgl::LINES);
      line(float(z.lx), float(z.ly), float(z.rx), float(z.ry));
      gl->End();
      if (const unsigned int code = gl->GetError()) {
        char text[1024];
        sketch_gl_error_text(code, "YOWSER2", text, sizeof text);
        object_error(x, "%s", text);
      }
    }
    return;
  }
  sketchstroke_color(gl, v, kRibbonColor, 0);
  gl->Begin(sketchgl::TRIANGLE_STRIP);
  for (int32_t i = 0; i < n; ++i) {
    // Inner samples average the offsets of the two segments that meet there, which softens the
    // corners; the end samples keep their own.
    const SketchStrokeEdge p = edge(i, i > 0 && i < n - 1);
    left(p, i);
    right(p, i);
  }
  gl->End();
  if (!outline) return;
  // Runs forward along the right edge and back along the left, so the loop also draws the lines
  // across both ends.
  gl->Begin(sketchgl::LINE_LOOP);
  for (int32_t i = 0; i < n; ++i) {
    const SketchStrokeEdge p = edge(i, true);
    gl->Vertex3f(float(p.rx), float(p.ry), 0.f);
  }
  for (int32_t i = n - 1; i >= 0; --i) {
    const SketchStrokeEdge p = edge(i, true);
    gl->Vertex3f(float(p.lx), float(p.ly), 0.f);
  }
  gl->End();
}

// Evaluates the curve, draws it in the style of the object's class and frees the samples. The
// points are kept. Without OpenGL functions, or when the evaluation fails, as it does for a stroke
// without points, nothing is drawn.
void* sketchstroke_end(t_sketch_stroke* x, symbol*, long, atom*) {
  const SketchGL* gl = sketch_gl();
  if (!gl) return nullptr;
  t_spline_eval* e = nullptr;
  if (spline_curve_evaluate(x->curve, x->segments, &e) != 0 || !e) return nullptr;
  const SketchStrokeEval v{e};
  if (sketchstroke_is_ribbon(x))
    sketchstroke_draw_ribbon(x, gl, v);
  else
    sketchstroke_draw_line(x, gl, v);
  spline_curve_eval_free(e);
  return nullptr;
}

// Both styles share these methods and differ only in their constructor; the methods look at the
// class where the styles part.
zubclass* sketchstroke_class(const char* name, method mnew) {
  zubclass* c = class_new(name, mnew, zub::to_method(&sketchstroke_free), sizeof(t_sketch_stroke),
                          nullptr, ATYPE_GIMME, 0);
  zub::add_direct<&sketchstroke_point>(c, "strokepoint");
  zub::add_direct<&sketchstroke_param>(c, "strokeparam");
  zub::add_direct<&sketchstroke_end>(c, "endstroke");
  class_register(gensym("nobox"), c);
  return c;
}

// ---- the sketch's messages ----

using SketchStrokeLock = std::lock_guard<std::recursive_mutex>;

// Draws the current stroke, if there is one, and disposes of it. Both callers hold the sketch's
// lock. sketch_endprimitive must come before the stroke's own Begin calls, and without a context
// the stroke is dropped undrawn. Clearing the pointer makes a second call do nothing.
void sketchstroke_finish(t_sketch* x) {
  if (!x->stroke) return;
  sketch_endprimitive(x);
  if (x->context) object_method(x->stroke, gensym("endstroke"), gensym("endstroke"), 0L,
                                static_cast<atom*>(nullptr));
  object_free(x->stroke);
  x->stroke = nullptr;
}

// A stroke still in progress is finished and drawn first, so no more than one exists at a time.
// Only the symbol basic2d selects the ribbon; any other argument, or none, gives the line.
void* sketchstroke_begin_mess(t_sketch* x, symbol*, long argc, atom* argv) {
  SketchStrokeLock hold(*x->lock);
  sketchstroke_finish(x);
  const bool ribbon =
      argc > 0 && atom_gettype(argv) == ATYPE_SYMBOL && atom_getsym(argv) == gensym("basic2d");
  x->stroke = static_cast<object*>(object_new_typed(
      gensym("nobox"), gensym(ribbon ? "sketch_stroke_basic2d" : "sketch_stroke_line"), 0,
      nullptr));
  return nullptr;
}

void* sketchstroke_end_mess(t_sketch* x, symbol*, long, atom*) {
  SketchStrokeLock hold(*x->lock);
  sketchstroke_finish(x);
  return nullptr;
}

// Serves both strokepoint and strokeparam by sending on the selector it was called with. Outside a
// stroke the message is ignored.
void* sketchstroke_pass_mess(t_sketch* x, symbol* s, long argc, atom* argv) {
  SketchStrokeLock hold(*x->lock);
  if (x->stroke) object_method(x->stroke, s, s, argc, argv);
  return nullptr;
}

}  // namespace

// Has to run before beginstroke can make a line, since that looks the class up by name. Repeated
// calls do nothing.
void sketch_stroke_line_init() {
  if (!g_sketchstroke_line_class)
    g_sketchstroke_line_class =
        sketchstroke_class("sketch_stroke_line", zub::to_method(&sketchstroke_line_new));
}

void sketch_stroke_basic2d_init() {
  if (!g_sketchstroke_basic2d_class)
    g_sketchstroke_basic2d_class =
        sketchstroke_class("sketch_stroke_basic2d", zub::to_method(&sketchstroke_basic2d_new));
}

// Adds the messages to the sketch's class. The endstroke here finishes the stroke as a whole,
// whereas the stroke object's own endstroke only draws it.
void sketch_stroke_addmethods(zubclass* c) {
  const auto add = [c](auto fn, const char* name) {
    class_addmethod(c, zub::to_method(fn), name, ATYPE_GIMME, 0);
  };
  add(&sketchstroke_begin_mess, "beginstroke");
  add(&sketchstroke_end_mess, "endstroke");
  add(&sketchstroke_pass_mess, "strokepoint");
  add(&sketchstroke_pass_mess, "strokeparam");
}
