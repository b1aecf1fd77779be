/*
 * Draws small sample pictures that exercise the jgraphics calls: paths, strokes, gradients,
 * images, groups and text. A caller asks tester_demo for a function by index and runs it with a
 * context, a width and a height. The unit-square drawings first pass through demo_unit, after
 * which coordinates and line widths are fractions of the area; the others work in the units they
 * are given. Scale, source and line settings stay changed on return, so a caller that runs several
 * drawings must save and restore the context around them. The text grid, image and SVG drawings
 * read s_current_graphics_tester, and the scrolling one keeps its surface and step between calls.
 */
#include "graphics/vector/testerdemos.h"

#include <cmath>
#include <algorithm>
#include <cstring>

#include "graphics/context.h"
#include "graphics/font.h"
#include "graphics/matrix.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/pattern.h"
#include "graphics/surface.h"
#include "graphics/text.h"
#include "graphics/textlayout.h"
#include "graphics/vector/jsvg.h"
#include "kernel/files/locatefile.h"
#include "kernel/system/post.h"

namespace zub::gfx {

// Borrowed pointer: the drawings read through it and free nothing it names. Its readers accept
// null, drawing nothing or falling back to a default text.
TesterMedia* s_current_graphics_tester = nullptr;

namespace {

constexpr double kDemoPi = 3.14159265358979323846;

// The pen is scaled with everything else, so the width must be a fraction too: 0.04 in an area 200
// wide is 8 pixels across. Callers that only fill, or that choose their own width, pass false for
// `thick`.
void demo_unit(t_jgraphics* g, double w, double h, bool thick = true) {
  jgraphics_scale(g, w, h);
  if (thick) jgraphics_set_line_width(g, 0.04);
}

void demo_rectangle(t_jgraphics* g, double w, double h) {
  demo_unit(g, w, h);
  jgraphics_rectangle(g, -0.5, -0.5, 1, 1);
  jgraphics_stroke(g);
}

// Both directions share the end angles, 45 and 180 degrees. The positive arc sweeps the 135
// degrees between them, the negative one goes the other way round and covers the remaining 225.
void demo_arc_common(t_jgraphics* g, double w, double h, bool negative) {
  demo_unit(g, w, h);
  const double xc = 0.5, yc = 0.5, r = 0.4, a1 = kDemoPi / 4, a2 = kDemoPi;
  if (negative)
    jgraphics_arc_negative(g, xc, yc, r, a1, a2);
  else
    jgraphics_arc(g, xc, yc, r, a1, a2);
  jgraphics_stroke(g);
  jgraphics_set_source_rgba(g, 1, 0.2, 0.2, 0.6);
  jgraphics_arc(g, xc, yc, 0.05, 0, 2 * kDemoPi);
  jgraphics_fill(g);
  jgraphics_set_line_width(g, 0.03);
  // An arc whose two angles are equal has no length and merely puts the current point on the
  // circle, which saves computing it: at 45 degrees that is about (0.783, 0.783). The line then
  // runs to the centre.
  jgraphics_arc(g, xc, yc, r, a1, a1);
  jgraphics_line_to(g, xc, yc);
  // The current point is the centre here, so the empty arc joins it to (0.1, 0.5) by a line and
  // the next call goes back over that line.
  jgraphics_arc(g, xc, yc, r, a2, a2);
  jgraphics_line_to(g, xc, yc);
  jgraphics_stroke(g);
}

void snippet_arc(t_jgraphics* g, double w, double h) { demo_arc_common(g, w, h, false); }
void snippet_arc_negative(t_jgraphics* g, double w, double h) { demo_arc_common(g, w, h, true); }

// Both control points of a corner curve sit on the corner itself. With r at 0.4 the straight sides
// shrink to nothing, since x0 + r and x1 - r are both 0.5, and the outline is four curves meeting
// at the middles of the sides.
void snippet_curve_rectangle(t_jgraphics* g, double w, double h) {
  demo_unit(g, w, h);
  const double x0 = 0.1, y0 = 0.1, x1 = 0.9, y1 = 0.9, r = 0.4;
  jgraphics_move_to(g, x0, y0 + r);
  jgraphics_curve_to(g, x0, y0, x0, y0, x0 + r, y0);
  jgraphics_line_to(g, x1 - r, y0);
  jgraphics_curve_to(g, x1, y0, x1, y0, x1, y0 + r);
  jgraphics_line_to(g, x1, y1 - r);
  jgraphics_curve_to(g, x1, y1, x1, y1, x1 - r, y1);
  jgraphics_line_to(g, x0 + r, y1);
  jgraphics_curve_to(g, x0, y1, x0, y1, x0, y1 - r);
  jgraphics_close_path(g);
  jgraphics_set_source_rgb(g, 0.5, 0.5, 1);
  // Filling must keep the path, or the stroke below would have nothing to outline.
  jgraphics_fill_preserve(g);
  jgraphics_set_source_rgba(g, 0.5, 0, 0, 0.5);
  jgraphics_stroke(g);
}

void snippet_curve_to(t_jgraphics* g, double w, double h) {
  demo_unit(g, w, h);
  jgraphics_move_to(g, 0.1, 0.5);
  jgraphics_curve_to(g, 0.4, 0.9, 0.6, 0.1, 0.9, 0.5);
  jgraphics_stroke(g);
  jgraphics_set_source_rgba(g, 1, 0.2, 0.2, 0.6);
  jgraphics_set_line_width(g, 0.03);
  // The guides join each end of the curve to its own control point, showing the tangents there.
  jgraphics_move_to(g, 0.1, 0.5);
  jgraphics_line_to(g, 0.4, 0.9);
  jgraphics_move_to(g, 0.6, 0.1);
  jgraphics_line_to(g, 0.9, 0.5);
  jgraphics_stroke(g);
}

// Only adds to the path and paints nothing, so a caller can append more subpaths before filling.
// The relative line ends at (0.5, 0.9), the curve at (0.5, 0.5), and closing returns to (0.5,
// 0.1).
void demo_curved_shape(t_jgraphics* g) {
  jgraphics_move_to(g, 0.5, 0.1);
  jgraphics_line_to(g, 0.9, 0.9);
  jgraphics_rel_line_to(g, -0.4, 0.0);
  jgraphics_curve_to(g, 0.2, 0.9, 0.2, 0.5, 0.5, 0.5);
  jgraphics_close_path(g);
}

// Expects the path to be built already and consumes it: the fill preserves it, the stroke clears
// it. Stroking last keeps the whole width of the outline visible.
void demo_fill_blue_stroke_black(t_jgraphics* g) {
  jgraphics_set_source_rgb(g, 0, 0, 1);
  jgraphics_fill_preserve(g);
  jgraphics_set_source_rgb(g, 0, 0, 0);
  jgraphics_stroke(g);
}

void snippet_fill_and_stroke2(t_jgraphics* g, double w, double h) {
  demo_unit(g, w, h);
  demo_curved_shape(g);
  // A second subpath, the diamond (0.25, 0.1), (0.45, 0.3), (0.25, 0.5), (0.05, 0.3), painted
  // together with the first by one fill and one stroke.
  jgraphics_move_to(g, 0.25, 0.1);
  jgraphics_rel_line_to(g, 0.2, 0.2);
  jgraphics_rel_line_to(g, -0.2, 0.2);
  jgraphics_rel_line_to(g, -0.2, -0.2);
  jgraphics_close_path(g);
  demo_fill_blue_stroke_black(g);
}

void snippet_fill_and_stroke(t_jgraphics* g, double w, double h) {
  demo_unit(g, w, h);
  demo_curved_shape(g);
  demo_fill_blue_stroke_black(g);
}

void snippet_gradient(t_jgraphics* g, double w, double h) {
  demo_unit(g, w, h, false);
  // The gradient runs down the height of the area. Stops are placed by their offset, not by the
  // order of the calls: white at 0 on top, black at 1 at the bottom.
  t_jpattern* lin = jgraphics_pattern_create_linear(0, 0, 0, 1);
  jgraphics_pattern_add_color_stop_rgba(lin, 1, 0, 0, 0, 1);
  jgraphics_pattern_add_color_stop_rgba(lin, 0, 1, 1, 1, 1);
  jgraphics_rectangle(g, 0, 0, 1, 1);
  jgraphics_set_source(g, lin);
  jgraphics_fill(g);
  jgraphics_pattern_destroy(lin);
  // The small start circle lies up and left of the centre of the disc drawn below, which puts the
  // highlight off centre and makes the disc look like a lit ball.
  t_jpattern* rad = jgraphics_pattern_create_radial(0.45, 0.4, 0.1, 0.4, 0.4, 0.5);
  jgraphics_pattern_add_color_stop_rgba(rad, 0, 1, 1, 1, 1);
  jgraphics_pattern_add_color_stop_rgba(rad, 1, 0, 0, 0, 1);
  jgraphics_set_source(g, rad);
  jgraphics_arc(g, 0.5, 0.5, 0.3, 0, 2 * kDemoPi);
  jgraphics_fill(g);
  jgraphics_pattern_destroy(rad);
}

// The sample picture on the search path, read once per drawing.
t_jsurface* demo_prototype_image() {
  char name[2048] = "prototypes1.png";
  int16_t path = 0;
  uint32_t type = 0;
  // No list of file types is given, so the kind of file does not restrict the search. A non-zero
  // answer means not found.
  if (locatefile_extended(name, &path, &type, nullptr, 0) != 0) {
    post("can't find prototypes1.png");
    return nullptr;
  }
  // The caller owns the surface and must destroy it after painting.
  return jgraphics_image_surface_create_from_file(name, path);
}

void snippet_image(t_jgraphics* g, double w, double h) {
  demo_unit(g, w, h, false);
  t_jsurface* image = demo_prototype_image();
  if (!image) return;
  double iw = double(jgraphics_image_surface_get_width(image));
  double ih = double(jgraphics_image_surface_get_height(image));
  // Transforms act on points in the reverse of the call order: the image is centred on the origin,
  // shrunk to a unit square, turned, then moved to the middle. For a 200 by 100 image, pixel (100,
  // 50) lands on (0.5, 0.5), while corner (200, 100) lands near (0.5, 1.21), outside the unit
  // square.
  jgraphics_translate(g, 0.5, 0.5);
  jgraphics_rotate(g, kDemoPi / 4);
  jgraphics_scale(g, 1.0 / iw, 1.0 / ih);
  jgraphics_translate(g, -0.5 * iw, -0.5 * ih);
  jgraphics_set_source_surface(g, image, 0, 0);
  jgraphics_paint(g);
  jgraphics_surface_destroy(image);
}

void snippet_imagepattern(t_jgraphics* g, double w, double h) {
  demo_unit(g, w, h, false);
  t_jsurface* image = demo_prototype_image();
  if (!image) return;
  double iw = double(jgraphics_image_surface_get_width(image));
  double ih = double(jgraphics_image_surface_get_height(image));
  t_jpattern* p = jgraphics_pattern_create_for_surface(image);
  jgraphics_pattern_set_extend(p, JGRAPHICS_EXTEND_REPEAT);
  jgraphics_translate(g, 0.5, 0.5);
  jgraphics_rotate(g, kDemoPi / 4);
  // A unit square turned by 45 degrees is 1.414 across; this factor brings its diagonal back to 1,
  // so the turned square just fits the area.
  jgraphics_scale(g, 1 / std::sqrt(2.0), 1 / std::sqrt(2.0));
  jgraphics_translate(g, -0.5, -0.5);
  // A pattern matrix maps drawing coordinates to image coordinates, the opposite of a context's
  // scale. One unit therefore covers five image widths and heights, and repeating gives five by
  // five tiles.
  t_jmatrix m;
  jgraphics_matrix_init_scale(&m, iw * 5.0, ih * 5.0);
  jgraphics_pattern_set_matrix(p, &m);
  jgraphics_set_source(g, p);
  jgraphics_rectangle(g, 0, 0, 1, 1);
  jgraphics_fill(g);
  jgraphics_pattern_destroy(p);
  jgraphics_surface_destroy(image);
}

// Same points as demo_curved_shape but left open, so a stroke shows two free ends with caps and no
// edge back to the start.
void demo_open_path(t_jgraphics* g) {
  jgraphics_move_to(g, 0.5, 0.1);
  jgraphics_line_to(g, 0.9, 0.9);
  jgraphics_rel_line_to(g, -0.4, 0.0);
  jgraphics_curve_to(g, 0.2, 0.9, 0.2, 0.5, 0.5, 0.5);
}

void snippet_path(t_jgraphics* g, double w, double h) {
  demo_unit(g, w, h);
  demo_open_path(g);
  jgraphics_stroke(g);
}

void snippet_set_line_cap(t_jgraphics* g, double w, double h) {
  demo_unit(g, w, h, false);
  jgraphics_set_line_width(g, 0.12);
  const int caps[] = {JGRAPHICS_LINE_CAP_BUTT, JGRAPHICS_LINE_CAP_ROUND, JGRAPHICS_LINE_CAP_SQUARE};
  // The cap is read when the path is stroked, so each line needs a stroke of its own.
  for (int i = 0; i < 3; ++i) {
    jgraphics_set_line_cap(g, caps[i]);
    jgraphics_move_to(g, 0.25 * (i + 1), 0.2);
    jgraphics_line_to(g, 0.25 * (i + 1), 0.8);
    jgraphics_stroke(g);
  }
  // Thin red lines mark the true ends at 0.2 and 0.8. Butt caps stop there; round and square ones
  // reach half the line width further, to 0.14 and 0.86.
  jgraphics_set_line_width(g, 0.01);
  jgraphics_set_source_rgb(g, 1, 0.2, 0.2);
  for (int i = 0; i < 3; ++i) {
    jgraphics_move_to(g, 0.25 * (i + 1), 0.2);
    jgraphics_line_to(g, 0.25 * (i + 1), 0.8);
  }
  jgraphics_stroke(g);
}

void snippet_set_line_join(t_jgraphics* g, double w, double h) {
  demo_unit(g, w, h, false);
  jgraphics_set_line_width(g, 0.16);
  const int joins[] = {JGRAPHICS_LINE_JOIN_MITER, JGRAPHICS_LINE_JOIN_BEVEL,
                       JGRAPHICS_LINE_JOIN_ROUND};
  for (int i = 0; i < 3; ++i) {
    double y = 0.3 + 0.25 * i;
    jgraphics_move_to(g, 0.3, y);
    jgraphics_rel_line_to(g, 0.2, -0.2);
    jgraphics_rel_line_to(g, 0.2, 0.2);
    // Setting the join after building the path is fine, as it takes effect at the stroke.
    jgraphics_set_line_join(g, joins[i]);
    jgraphics_stroke(g);
  }
}

void snippet_dash(t_jgraphics* g, double w, double h) {
  demo_unit(g, w, h);
  // Lengths alternate between drawn and skipped: 0.2 on, 0.05 off, 0.05 on, 0.05 off, a cycle of
  // 0.35 units.
  const double dashes[] = {0.2, 0.05, 0.05, 0.05};
  jgraphics_set_dash(g, dashes, 4, 0);
  demo_open_path(g);
  jgraphics_stroke(g);
  // A count of zero returns the context to solid lines.
  jgraphics_set_dash(g, nullptr, 0, 0);
}

void snippet_long_lines(t_jgraphics* g, double w, double h) {
  demo_unit(g, w, h);
  const double colours[4][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int i = 0; i < 4; ++i) {
    // Lines reach far outside the area to exercise clipping: in an area 200 high, a reach of 50
    // units is 10000 pixels each way.
    double x = 0.1 * (i + 1), reach = 50.0 + 10.0 * i;
    jgraphics_move_to(g, x, -reach);
    jgraphics_line_to(g, x, reach);
    jgraphics_set_source_rgb(g, colours[i][0], colours[i][1], colours[i][2]);
    jgraphics_stroke(g);
  }
}

void snippet_multi_segment_caps(t_jgraphics* g, double w, double h) {
  demo_unit(g, w, h, false);
  for (int i = 0; i < 3; ++i) {
    jgraphics_move_to(g, 0.2, 0.3 + 0.2 * i);
    jgraphics_line_to(g, 0.8, 0.3 + 0.2 * i);
  }
  // Three separate subpaths share one stroke, and each gets round caps at both of its ends.
  jgraphics_set_line_width(g, 0.12);
  jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_ROUND);
  jgraphics_stroke(g);
}

void snippet_self_intersect(t_jgraphics* g, double w, double h) {
  demo_unit(g, w, h, false);
  jgraphics_move_to(g, 0.3, 0.3);
  jgraphics_line_to(g, 0.7, 0.3);
  // The path doubles back from 0.7 to 0.5 before turning down. A single stroke covers its shape
  // once, so the retraced part is not painted twice.
  jgraphics_line_to(g, 0.5, 0.3);
  jgraphics_line_to(g, 0.5, 0.7);
  jgraphics_set_line_width(g, 0.22);
  jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_ROUND);
  jgraphics_set_line_join(g, JGRAPHICS_LINE_JOIN_ROUND);
  jgraphics_stroke(g);
}

void snippet_clock(t_jgraphics* g, double w, double h) {
  demo_unit(g, w, h, false);
  jgraphics_set_source_rgb(g, 1, 1, 1);
  jgraphics_paint(g);
  jgraphics_set_source_rgb(g, 0, 0, 0);
  jgraphics_set_line_width(g, 0.1);
  jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_ROUND);
  jgraphics_arc(g, 0.5, 0.5, 0.4, 0, 2 * kDemoPi);
  jgraphics_stroke(g);
  jgraphics_set_source_rgba(g, 0, 0, 0, 0.6);
  jgraphics_arc(g, 0.5, 0.1, 0.05, 0, 2 * kDemoPi);
  jgraphics_fill(g);
  jgraphics_set_source_rgb(g, 0, 0, 0);
  // Moving back to the centre makes the hands two subpaths, each with its own round caps.
  jgraphics_move_to(g, 0.5, 0.5);
  jgraphics_line_to(g, 0.5, 0.25);
  jgraphics_move_to(g, 0.5, 0.5);
  jgraphics_line_to(g, 0.7, 0.55);
  jgraphics_stroke(g);
}

// Paints just the red ground; the square itself comes from demo_square.
void demo_square_on_red(t_jgraphics* g) {
  jgraphics_set_source_rgb(g, 1, 0, 0);
  jgraphics_paint(g);
}

// Sets its own colours and line width, so it looks the same in a pushed group as in a fresh
// off-screen context, relying only on a unit scale.
void demo_square(t_jgraphics* g) {
  jgraphics_rectangle(g, 0.25, 0.25, 0.5, 0.5);
  jgraphics_set_source_rgb(g, 0, 1, 0);
  jgraphics_fill_preserve(g);
  jgraphics_set_source_rgb(g, 0, 0, 1);
  jgraphics_set_line_width(g, 0.04);
  jgraphics_stroke(g);
}

void snippet_group(t_jgraphics* g, double w, double h) {
  demo_unit(g, w, h, false);
  demo_square_on_red(g);
  // Drawing goes to a temporary layer until the pop turns that layer into the source. Fading the
  // finished layer keeps the green from showing through the blue border, as it would if each part
  // were translucent; the green centre over red becomes an even mix of both.
  jgraphics_push_group(g);
  demo_square(g);
  jgraphics_pop_group_to_source(g);
  jgraphics_paint_with_alpha(g, 0.5);
}

void snippet_offscreen(t_jgraphics* g, double w, double h) {
  demo_unit(g, w, h, false);
  demo_square_on_red(g);
  // Fractions are cut off and the size is kept at 1 or more, so a tiny area still gives a valid
  // surface.
  long iw = std::max(1L, long(w)), ih = std::max(1L, long(h));
  t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, iw, ih);
  t_jgraphics* off = jgraphics_create(s);
  // A new context starts without the scale of `g`, so the unit square has to be set up again.
  jgraphics_scale(off, w, h);
  demo_square(off);
  jgraphics_destroy(off);
  // Undoes demo_unit: the surface is measured in pixels and would otherwise be enlarged by w and
  // h.
  jgraphics_scale(g, 1 / w, 1 / h);
  t_jpattern* p = jgraphics_pattern_create_for_surface(s);
  jgraphics_set_source(g, p);
  jgraphics_paint_with_alpha(g, 0.5);
  jgraphics_pattern_destroy(p);
  jgraphics_surface_destroy(s);
}

void snippet_doughnut(t_jgraphics* g, double w, double h) {
  // Under this rule an area covered twice is left empty. With w and h at 150 the second square
  // starts at 50, and the overlap from 50 to 100 becomes the hole; from 200 upward the squares no
  // longer overlap.
  jgraphics_set_fill_rule(g, JGRAPHICS_FILL_RULE_EVEN_ODD);
  jgraphics_rectangle(g, 0, 0, 100, 100);
  jgraphics_rectangle(g, w - 100, h - 100, 100, 100);
  jgraphics_set_source_rgb(g, 0.2, 0.8, 0);
  jgraphics_fill(g);
  jgraphics_set_fill_rule(g, JGRAPHICS_FILL_RULE_WINDING);
}

void fill_path_with_surface(t_jgraphics* g, double w, double h) {
  long iw = std::max(1L, long(w)), ih = std::max(1L, long(h));
  t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, iw, ih);
  t_jgraphics* stripes = jgraphics_create(s);
  jgraphics_set_source_rgb(stripes, 0.2, 0.4, 0.9);
  jgraphics_diagonal_line_fill(stripes, 6, t_rect{0, 0, w, h});
  jgraphics_destroy(stripes);
  jgraphics_set_source_surface(g, s, 0, 0);
  // Corner ovals as large as the rectangle itself round it into an oval, which the striped surface
  // then fills.
  jgraphics_rectangle_rounded(g, 0, 0, w, h, w, h);
  jgraphics_fill_preserve(g);
  jgraphics_set_source_rgb(g, 0, 0, 0);
  jgraphics_set_line_width(g, 2);
  jgraphics_stroke(g);
  jgraphics_surface_destroy(s);
}

void antialiased_lines(t_jgraphics* g, double w, double h) {
  jgraphics_set_source_rgb(g, 0, 0, 0);
  jgraphics_set_line_width(g, 1);
  for (int i = 0; i < 4; ++i) {
    double x = 10 + 10 * i + (i % 2 ? 0.5 : 0.0);
    jgraphics_move_to(g, x, 5);
    jgraphics_line_to(g, x, h / 2);
    jgraphics_move_to(g, x + w / 2, 5);
    jgraphics_line_to(g, x + w / 2 + 15, h - 5);
  }
  jgraphics_stroke(g);
}

void image_surface_draw_demo(t_jgraphics* g, double w, double h) {
  t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 256, 256);
  for (long y = 0; y < 256; ++y)
    for (long x = 0; x < 256; ++x) jgraphics_image_surface_set_pixel(s, x, y, 0.1, 0.1, 1, 1);
  // The source and target rectangles differ in size, so the flat blue image is stretched to the
  // area whatever its proportions.
  jgraphics_image_surface_draw(g, s, t_rect{0, 0, 256, 256}, t_rect{0, 0, w, h});
  jgraphics_surface_destroy(s);
}

// The font and layout live for this one call. The colour is given to the layout itself, so callers
// need not set a source for the text.
void demo_layout(t_jgraphics* g, const char* text, double x, double y, double w, double h,
                 long justification) {
  t_jfont* f = jfont_create("Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 16);
  t_jtextlayout* l = jtextlayout_create();
  jtextlayout_set(l, text, f, x, y, w, h, justification, 0);
  t_jrgba black{0, 0, 0, 1};
  jtextlayout_settextcolor(l, &black);
  jtextlayout_draw(l, g);
  jtextlayout_destroy(l);
  jfont_destroy(f);
}

void textlayout_demo(t_jgraphics* g, double w, double h) {
  // Each value is a sum of two flags: along a row the larger goes 8, 32, 16, and from row to row
  // the smaller goes 1, 4, 2.
  const long just[9] = {9, 33, 17, 12, 36, 20, 10, 34, 18};
  double cw = w / 3, ch = h / 3;
  jgraphics_set_source_rgb(g, 0, 0, 0);
  jgraphics_set_line_width(g, 1);
  for (int i = 0; i < 9; ++i) {
    // Cells run left to right, then down: index 5 is column 2, row 1.
    double x = cw * (i % 3), y = ch * (i / 3);
    jgraphics_rectangle(g, x, y, cw, ch);
    jgraphics_stroke(g);
    demo_layout(g, s_current_graphics_tester ? s_current_graphics_tester->text
                                             : "testing the textlayout stuff",
                x, y, cw, ch, just[i]);
  }
}

// The persistent surfaces of the scrolling drawing, made at its first paint.
t_jsurface* g_demo_scroll = nullptr;
// Counts calls rather than time, and is shared with the surface above by everything that runs this
// drawing.
long g_demo_scroll_step = 0;

void scroll_demo(t_jgraphics* g, double w, double h) {
  long iw = std::max(1L, long(w)), ih = std::max(1L, long(h));
  if (!g_demo_scroll) g_demo_scroll = jgraphics_image_surface_create(0, iw, ih);
  // The surface keeps the size of the first call, so later steps must use its own size and not w
  // and h.
  long sw = jgraphics_image_surface_get_width(g_demo_scroll);
  long sh = jgraphics_image_surface_get_height(g_demo_scroll);
  // Old content moves one pixel right before the freed column 0 is cleared and given its new dark
  // dot. Drawing first would shift the new dot away at once.
  jgraphics_image_surface_scroll(g_demo_scroll, 0, 0, sw, sh, 1, 0, nullptr);
  t_jgraphics* sg = jgraphics_create(g_demo_scroll);
  jgraphics_set_source_rgb(sg, 0.9, 0.9, 0.9);
  jgraphics_rectangle_fill_fast(sg, 0, 0, 1, double(sh));
  jgraphics_set_source_rgb(sg, 0.1, 0.1, 0.1);
  // The dot moves down one row per call and wraps: with 100 rows, step 105 marks row 5.
  jgraphics_rectangle_fill_fast(sg, 0, double(g_demo_scroll_step % sh), 1, 1);
  jgraphics_destroy(sg);
  ++g_demo_scroll_step;
  jgraphics_image_surface_draw_fast(g, g_demo_scroll);
}

void showtext_demo(t_jgraphics* g, double, double) {
  jgraphics_select_font_face(g, "Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_BOLD);
  jgraphics_set_font_size(g, 8);
  jgraphics_set_source_rgb(g, 0.7, 0.7, 0.7);
  // The point is the start of the text's baseline, not its top left corner.
  jgraphics_move_to(g, 5, 13);
  jgraphics_show_text(g, "f");
}

void strokeroundedrect_demo(t_jgraphics* g, double w, double h) {
  jgraphics_set_source_rgb(g, 0, 0, 0);
  // Half of the width falls on each side of the path, so the inset of 50 leaves a margin of 25
  // outside the stroke.
  jgraphics_set_line_width(g, 50);
  jgraphics_rectangle_rounded(g, 50, 50, w - 100, h - 100, 10, 10);
  jgraphics_stroke(g);
}

void textlayouttransformed_demo(t_jgraphics* g, double w, double h) {
  demo_layout(g, "herding cats", 0, 0, w, h / 2, 36);
  // The second layout gets the same rectangle as the first; only the context's translation puts it
  // in the lower half, which shows that layouts follow the transform.
  jgraphics_translate(g, 0, h / 2);
  demo_layout(g, "herding cats", 0, 0, w, h / 2, 36);
}

// Both outlines use the same rectangle, the green one on top, so red remains visible only where
// the two shapes differ.
void ellipsevsoval_demo(t_jgraphics* g, double w, double h) {
  jgraphics_scale(g, 0.5, 0.5);
  jgraphics_set_line_width(g, 2);
  jgraphics_oval(g, 10, 10, w - 20, h - 20);
  jgraphics_set_source_rgb(g, 1, 0, 0);
  jgraphics_stroke(g);
  jgraphics_ellipse(g, 10, 10, w - 20, h - 20);
  jgraphics_set_source_rgb(g, 0, 1, 0);
  jgraphics_stroke(g);
}

// Position is the public index, so reordering changes which drawing a number selects. Too many
// entries fail to compile, but too few leave null at the end, which tester_demo would return.
const TesterDemo kTesterDemos[kTesterDemoCount] = {
    demo_rectangle,          snippet_arc,
    snippet_arc_negative,    snippet_curve_rectangle,
    snippet_curve_to,        snippet_fill_and_stroke2,
    snippet_fill_and_stroke, snippet_gradient,
    snippet_image,           snippet_imagepattern,
    snippet_path,            snippet_set_line_cap,
    snippet_set_line_join,   snippet_dash,
    snippet_long_lines,      snippet_multi_segment_caps,
    snippet_self_intersect,  snippet_clock,
    snippet_group,           snippet_offscreen,
    snippet_doughnut,        fill_path_with_surface,
    antialiased_lines,       image_surface_draw_demo,
    textlayout_demo,         scroll_demo,
    showtext_demo,           strokeroundedrect_demo,
    textlayouttransformed_demo, ellipsevsoval_demo,
};

}  // namespace

TesterDemo tester_demo(long n) {
  return n >= 0 && n < kTesterDemoCount ? kTesterDemos[n] : nullptr;
}

void tester_image_demo(t_jgraphics* g, double w, double h) {
  t_jsurface* image = s_current_graphics_tester ? s_current_graphics_tester->image : nullptr;
  if (!image) return;
  double iw = double(jgraphics_image_surface_get_width(image));
  double ih = double(jgraphics_image_surface_get_height(image));
  // Width and height scale separately, so the image fills the area without keeping its
  // proportions: 200 by 100 in a 100 by 100 area is halved across only.
  jgraphics_scale(g, w / iw, h / ih);
  jgraphics_set_source_surface(g, image, 0, 0);
  jgraphics_paint(g);
}

void tester_svg_demo(t_jgraphics* g, double w, double) {
  t_jsvg* svg = s_current_graphics_tester ? s_current_graphics_tester->svg : nullptr;
  if (!svg) return;
  double sw = 0, sh = 0;
  jsvg_get_size(svg, &sw, &sh);
  // Written as negated comparisons so that NaN is rejected too. A positive width also guarantees
  // that the loop below advances.
  if (!(sw > 0) || !(sh > 0)) return;
  // Copies are placed 5 apart while they start inside the width: for w 100 and a drawing 30 wide,
  // at 0, 35 and 70.
  for (double x = 0; x < w; x += sw + 5) {
    // Each x counts from the original origin, so the translation must be undone before the next
    // copy.
    jgraphics_save(g);
    jgraphics_translate(g, x, 0);
    jsvg_render(svg, g);
    jgraphics_restore(g);
  }
}

}  // namespace zub::gfx
