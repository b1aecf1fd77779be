#include "graphics/paint.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "graphics/context.h"
#include "graphics/pattern.h"
#include "graphics/rounding.h"
#include "graphics/surface.h"
#include "graphics/toolkit.h"

namespace {

using zub::gfx::round_int;

// Float to int toward zero, pinned to the range the toolkit's int geometry takes.
int trunc_int(float v) {
  if (!(v == v)) return 0;
  return int(std::clamp(v, -1073741823.0f, 1073741823.0f));
}

// The shared patterns: index 0 is the checkerboard.
t_jpattern* g_shared_checker = nullptr;
std::once_flag g_shared_once;

void drop_source(t_jgraphics_state* s) {
  if (!s->source) return;
  s->graphics().setFillType(juce::FillType());
  jgraphics_pattern_destroy(s->source);
  s->source = nullptr;
}

// Sets the toolkit fill of the source for this operation's opacity.
void apply_source(t_jgraphics_state* s, double opacity) {
  if (s->source)
    s->graphics().setFillType(
        s->source->getFillType(s->source_transform.followedBy(s->base), opacity));
}

// Whether a path drawn through the transform, widened by `margin` on every side, stays where
// the rasteriser can take it.
bool rasterizable(const juce::Path& path, const juce::AffineTransform& t, double margin) {
  if (!(margin >= 0.0 && margin <= kRasterLimit)) return false;
  if (!jgraphics_rasterizable(path.getBoundsTransformed(t).expanded(float(margin)))) return false;
  // The bounds pass over points that are not numbers: look at every point.
  juce::Path::Iterator it(path);
  while (it.next()) {
    using P = juce::Path::Iterator;
    const int n = it.elementType == P::cubicTo       ? 3
                  : it.elementType == P::quadraticTo ? 2
                  : it.elementType == P::closePath   ? 0
                                                     : 1;
    const float v[6] = {it.x1, it.y1, it.x2, it.y2, it.x3, it.y3};
    for (int i = 0; i < 2 * n; ++i)
      if (!std::isfinite(v[i])) return false;
  }
  return std::isfinite(t.mat00) && std::isfinite(t.mat01) && std::isfinite(t.mat02) &&
         std::isfinite(t.mat10) && std::isfinite(t.mat11) && std::isfinite(t.mat12);
}

void fill(t_jgraphics* g, double opacity, bool keep) {
  if (!g) return;
  t_jgraphics_state* s = g->state;
  if (rasterizable(g->path, s->base, 0.0)) {
    g->path.setUsingNonZeroWinding(s->fill_rule == JGRAPHICS_FILL_RULE_WINDING);
    apply_source(s, opacity);
    s->graphics().fillPath(g->path, s->base);
  }
  if (!keep) g->path.clear();
}

// The dash lengths scaled to device space; false when they would not advance along the path
// (none above 0, or so short against the path's length that the toolkit would never get to
// its end): such lines are drawn solid.
bool scaled_dashes(const t_jgraphics_state* s, const juce::Path& path, double scale,
                   std::vector<float>* out) {
  out->resize(size_t(s->dash_count));
  double period = 0.0;
  for (int32_t i = 0; i < s->dash_count; ++i) {
    float d = float(double(s->dashes[i]) * scale);
    if (!(d > 0.0f) || !std::isfinite(d)) d = 0.0f;
    (*out)[size_t(i)] = d;
    period += d;
  }
  if (!(period > 0.0) || !std::isfinite(period)) return false;
  // Measuring (and dashing) a path walks it flattened: a point that is not a number or lies far
  // beyond any raster overruns the toolkit's subdivision stack. Such a path is not dashed.
  if (!rasterizable(path, juce::AffineTransform(), 0.0)) return false;
  return period >= path.getLength() * 1e-6;
}

void stroke(t_jgraphics* g, double opacity, bool keep) {
  if (!g) return;
  t_jgraphics_state* s = g->state;
  std::vector<float> dashes;
  if (s->dash_count > 0 && s->dashes) {
    const double scale = jgraphics_scale_factor_from_transform(s->user);
    if (scaled_dashes(s, g->path, scale, &dashes)) {
      // The dash offset stays in the state but does not shift the pattern.
      juce::Path outline;
      jgraphics_stroke_type(s->line_width * scale, s->line_join, s->line_cap)
          .createDashedStroke(outline, g->path, dashes.data(), int(dashes.size()),
                              juce::AffineTransform(), 1.0f);
      if (rasterizable(outline, s->base, 0.0)) {
        apply_source(s, opacity);
        s->graphics().fillPath(outline, s->base);
      }
      if (!keep) g->path.clear();
      return;
    }
  }
  // The toolkit maps the path to target space and strokes it there: the width scales by the
  // whole transform.
  const double scale = jgraphics_scale_factor_from_transform(s->to_target());
  const double width = s->line_width * scale;
  // Miter joins reach out a few widths from the path.
  if (rasterizable(g->path, s->base, 2.0 * std::fabs(width))) {
    g->path.setUsingNonZeroWinding(s->fill_rule == JGRAPHICS_FILL_RULE_WINDING);
    apply_source(s, opacity);
    s->graphics().strokePath(g->path, jgraphics_stroke_type(width, s->line_join, s->line_cap),
                             s->base);
  }
  if (!keep) g->path.clear();
}

// The integer rectangle of the fast calls: the two mapped corners, rounded, as a rectangle of
// positive size.
juce::Rectangle<int> fast_rect(const juce::AffineTransform& t, double x, double y, double width,
                               double height) {
  float x1 = float(x), y1 = float(y), x2 = float(x + width), y2 = float(y + height);
  t.transformPoint(x1, y1);
  t.transformPoint(x2, y2);
  int rx = round_int(x1), ry = round_int(y1), rw = round_int(x2 - x1), rh = round_int(y2 - y1);
  if (rw < 0) {
    rx += rw;
    rw = -rw;
  }
  if (rh < 0) {
    ry += rh;
    rh = -rh;
  }
  return {rx, ry, rw, rh};
}

// The thickness of the fast outlines: the line width times the first row's coefficients. A
// rotation or a flip can make that sum 0 or negative; the line then keeps its width's size.
double fast_thickness(const juce::AffineTransform& t, double linewidth) {
  const double k = double(t.mat00) + double(t.mat01);
  double th = linewidth * k;
  if (linewidth > 0.0 && k <= 0.0) th = std::max(1.0, std::fabs(th));
  return th;
}

}  // namespace

bool jgraphics_rasterizable(const juce::Rectangle<float>& r) {
  for (float v : {r.getX(), r.getY(), r.getRight(), r.getBottom()})
    if (!(std::fabs(v) <= kRasterLimit)) return false;
  return true;
}

juce::PathStrokeType jgraphics_stroke_type(double width, int join, int cap) {
  using P = juce::PathStrokeType;
  const P::JointStyle j = join == JGRAPHICS_LINE_JOIN_MITER   ? P::mitered
                          : join == JGRAPHICS_LINE_JOIN_ROUND ? P::curved
                                                              : P::beveled;
  const P::EndCapStyle c = cap == JGRAPHICS_LINE_CAP_BUTT    ? P::butt
                           : cap == JGRAPHICS_LINE_CAP_ROUND ? P::rounded
                                                             : P::square;
  return P(float(width), j, c);
}

void jgraphics_apply_source(t_jgraphics* g, double opacity) {
  if (g) apply_source(g->state, opacity);
}

void jgraphics_set_source_rgba(t_jgraphics* g, double r, double gr, double b, double a) {
  if (!g) return;
  t_jgraphics_state* s = g->state;
  drop_source(s);
  const auto& ct = s->colour_transform;
  r = ct[0].scale * r + ct[0].offset;
  gr = ct[1].scale * gr + ct[1].offset;
  b = ct[2].scale * b + ct[2].offset;
  a = ct[3].scale * a + ct[3].offset;
  s->source = jgraphics_pattern_create_rgba(r, gr, b, a);
  s->source_colour = juce_color_from_doubles(r, gr, b, a);
}

void jgraphics_set_source_rgb(t_jgraphics* g, double r, double gr, double b) {
  jgraphics_set_source_rgba(g, r, gr, b, 1.0);
}

void jgraphics_set_source_jrgba(t_jgraphics* g, const t_jrgba* c) {
  if (g && c) jgraphics_set_source_rgba(g, c->red, c->green, c->blue, c->alpha);
}

void jgraphics_scale_source_rgba(t_jgraphics* g, double r, double gr, double b, double a) {
  if (!g) return;
  auto& ct = g->state->colour_transform;
  ct[0].scale *= r;
  ct[1].scale *= gr;
  ct[2].scale *= b;
  ct[3].scale *= a;
}

void jgraphics_translate_source_rgba(t_jgraphics* g, double r, double gr, double b, double a) {
  if (!g) return;
  auto& ct = g->state->colour_transform;
  ct[0].offset += r;
  ct[1].offset += gr;
  ct[2].offset += b;
  ct[3].offset += a;
}

void jgraphics_set_source(t_jgraphics* g, t_jpattern* source) {
  if (!g) return;
  t_jgraphics_state* s = g->state;
  if (source == s->source) return;
  drop_source(s);
  if (source) {
    s->source = jgraphics_pattern_reference(source);
    // Fixed to the user space in force now.
    s->source_transform = s->user;
  }
}

void jgraphics_set_source_surface(t_jgraphics* g, t_jsurface* surface, double x, double y) {
  if (!g) return;
  t_jpattern* p = jgraphics_pattern_create_for_surface(surface);
  if (!p) return;
  if (x != 0.0 || y != 0.0) jgraphics_pattern_translate(p, -x, -y);
  jgraphics_set_source(g, p);
  jgraphics_pattern_destroy(p);
}

void jgraphics_initpatterns() {
  std::call_once(g_shared_once, [] {
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_RGB24, 8, 8);
    for (long y = 0; y < 8; ++y)
      for (long x = 0; x < 8; ++x) {
        const double v = (x & 1) == (y & 1) ? 0.0 : 1.0;
        jgraphics_image_surface_set_pixel(s, x, y, v, v, v, 1.0);
      }
    g_shared_checker = jgraphics_pattern_create_for_surface(s);
    jgraphics_surface_destroy(s);  // the pattern holds it
  });
}

void jgraphics_init() {
  jgraphics_initpatterns();
}

void jgraphics_set_source_shared(t_jgraphics* g, long index) {
  if (!g || index != 0) return;
  jgraphics_initpatterns();
  jgraphics_set_source(g, g_shared_checker);
}

void jgraphics_fill(t_jgraphics* g) {
  fill(g, 1.0, false);
}
void jgraphics_fill_preserve(t_jgraphics* g) {
  fill(g, 1.0, true);
}
void jgraphics_fill_with_alpha(t_jgraphics* g, double alpha) {
  fill(g, alpha, false);
}
void jgraphics_fill_preserve_with_alpha(t_jgraphics* g, double alpha) {
  fill(g, alpha, true);
}
void jgraphics_stroke(t_jgraphics* g) {
  stroke(g, 1.0, false);
}
void jgraphics_stroke_preserve(t_jgraphics* g) {
  stroke(g, 1.0, true);
}
void jgraphics_stroke_with_alpha(t_jgraphics* g, double alpha) {
  stroke(g, alpha, false);
}
void jgraphics_stroke_preserve_with_alpha(t_jgraphics* g, double alpha) {
  stroke(g, alpha, true);
}

void jgraphics_paint_with_alpha(t_jgraphics* g, double alpha) {
  if (!g) return;
  apply_source(g->state, alpha);
  g->state->graphics().fillAll();
}

void jgraphics_paint(t_jgraphics* g) {
  jgraphics_paint_with_alpha(g, 1.0);
}

void jgraphics_clip(t_jgraphics* g, double x, double y, double width, double height) {
  if (!g) return;
  const juce::AffineTransform t = g->state->to_target();
  float x1 = float(x), y1 = float(y), x2 = float(x + width), y2 = float(y + height);
  t.transformPoint(x1, y1);
  t.transformPoint(x2, y2);
  // The rectangle the two corners span, whichever way a flip or rotation turned them.
  const float lx = std::min(x1, x2), ly = std::min(y1, y2);
  g->state->graphics().reduceClipRegion(juce::Rectangle<int>(
      trunc_int(lx), trunc_int(ly), trunc_int(std::fabs(x2 - x1)), trunc_int(std::fabs(y2 - y1))));
}

void jgraphics_push_group(t_jgraphics* g) {
  if (!g) return;
  jgraphics_save(g);
  t_jgraphics_state* s = g->state;
  long gw = 1, gh = 1;
  if (g->target->image.isValid()) {
    // An image target: the group covers the image, whose pixels are target space already.
    gw = g->target->image.getWidth();
    gh = g->target->image.getHeight();
  } else {
    const double w = g->target->component_width, h = g->target->component_height;
    const juce::AffineTransform& b = s->base;
    gw = std::max(1L, zub::gfx::round_biased(b.mat00 * w + b.mat01 * h + b.mat02));
    gh = std::max(1L, zub::gfx::round_biased(b.mat10 * w + b.mat11 * h + b.mat12));
  }
  t_jsurface* group = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, gw, gh);
  if (!group) group = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 1, 1);
  jgraphics_surface_make_graphics(group);
  group->graphics->setFont(s->graphics().getCurrentFont());
  jgraphics_surface_destroy(s->surface);
  s->surface = group;  // the creation reference is the state's
}

t_jpattern* jgraphics_pop_group(t_jgraphics* g) {
  if (!g) return nullptr;
  t_jpattern* p = jgraphics_pattern_create_for_surface(g->state->surface);
  jgraphics_restore(g);
  if (p) {
    t_jmatrix m;
    jgraphics_get_matrix(g, &m);
    jgraphics_pattern_set_matrix(p, &m);
  }
  return p;
}

void jgraphics_pop_group_to_source(t_jgraphics* g) {
  t_jpattern* p = jgraphics_pop_group(g);
  jgraphics_set_source(g, p);
  jgraphics_pattern_destroy(p);
}

t_jsurface* jgraphics_pop_group_surface(t_jgraphics* g) {
  if (!g) return nullptr;
  t_jsurface* s = jgraphics_surface_reference(g->state->surface);
  jgraphics_restore(g);
  return s;
}

t_jsurface* jgraphics_get_group_target(t_jgraphics* g) {
  return g ? g->state->surface : nullptr;
}

void jgraphics_rectangle_fill_fast(t_jgraphics* g, double x, double y, double width,
                                   double height) {
  if (!g) return;
  t_jgraphics_state* s = g->state;
  juce::Graphics& gr = s->graphics();
  gr.setColour(s->source_colour);
  gr.fillRect(fast_rect(s->to_target(), x, y, width, height));
}

void jgraphics_rectangle_draw_fast(t_jgraphics* g, double x, double y, double width, double height,
                                   double linewidth) {
  if (!g) return;
  t_jgraphics_state* s = g->state;
  const juce::AffineTransform t = s->to_target();
  juce::Graphics& gr = s->graphics();
  gr.setColour(s->source_colour);
  gr.drawRect(fast_rect(t, x, y, width, height), round_int(fast_thickness(t, linewidth)));
}

void jgraphics_line_draw_fast(t_jgraphics* g, double x1, double y1, double x2, double y2,
                              double linewidth) {
  if (!g) return;
  t_jgraphics_state* s = g->state;
  const juce::AffineTransform t = s->to_target();
  float ax = float(x1), ay = float(y1), bx = float(x2), by = float(y2);
  t.transformPoint(ax, ay);
  t.transformPoint(bx, by);
  juce::Graphics& gr = s->graphics();
  gr.setColour(s->source_colour);
  gr.drawLine(juce::Line<float>(ax, ay, bx, by), float(fast_thickness(t, linewidth)));
}
