/*
 * Implements the solid, surface and gradient patterns and turns fill descriptions into patterns or
 * toolkit fills. Each pattern type builds its own fill in makeFill, and getFillType adds the
 * opacity and caches the result for repeated painting. Changing the matrix or the colour stops
 * must drop that cache, which set_matrix and addStop do. Patterns are reference counted, and a
 * surface pattern in turn holds a reference to its surface. Fill specifications take one of two
 * routes: directly into a JUCE fill, or through a linear pattern set as the context's source.
 */
#include "graphics/pattern.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "graphics/fill.h"
#include "graphics/paint.h"
#include "graphics/services.h"
#include "graphics/surface.h"
#include "graphics/toolkit.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/symbol.h"

const juce::FillType& t_jpattern::getFillType(const juce::AffineTransform& transform,
                                              double opacity) {
  // The transform is compared only for patterns whose fill depends on it. The matrix and the stops
  // are not compared at all, so whoever changes them has to clear the cache.
  if (cached_ && opacity == cached_opacity_ && (!usesTransform() || transform == cached_transform_))
    return *cached_;
  juce::FillType fill = makeFill(transform);
  if (opacity < 1.0) {
    // A colour carries the opacity in its alpha; gradients and images in the fill's colour.
    if (fill.isColour())
      fill.setColour(fill.colour.withMultipliedAlpha(float(opacity)));
    else
      fill.setOpacity(float(opacity));
  }
  // Reuses the existing object. The returned reference points at this cache, so a later call with
  // another transform or opacity changes what it refers to.
  if (cached_)
    *cached_ = std::move(fill);
  else
    cached_ = std::make_unique<juce::FillType>(std::move(fill));
  cached_transform_ = transform;
  cached_opacity_ = opacity;
  return *cached_;
}

namespace {

struct SolidPattern : t_jpattern {
  double r, g, b, a;  // as given, unclamped
  SolidPattern(double r_, double g_, double b_, double a_) : r(r_), g(g_), b(b_), a(a_) {}
  int32_t getType() const override { return JGRAPHICS_PATTERN_TYPE_SOLID; }

 protected:
  juce::FillType makeFill(const juce::AffineTransform&) const override {
    return juce::FillType(juce_color_from_doubles(r, g, b, a));
  }
  // A plain colour looks the same under every transform, so one cached fill serves them all at a
  // given opacity.
  bool usesTransform() const override { return false; }
};

// Takes a reference on the surface when built and gives it back in the destructor, so the surface
// outlives the pattern's use of it.
struct SurfacePattern : t_jpattern {
  t_jsurface* surface;
  juce::Image image;
  double x_offset = 0.0, y_offset = 0.0;
  explicit SurfacePattern(t_jsurface* s)
      : surface(jgraphics_surface_reference(s)), image(jgraphics_image_from_surface(s)) {}
  ~SurfacePattern() override { jgraphics_surface_destroy(surface); }
  int32_t getType() const override { return JGRAPHICS_PATTERN_TYPE_SURFACE; }

 protected:
  juce::FillType makeFill(const juce::AffineTransform& t) const override {
    if (!image.isValid()) return juce::FillType(juce::Colours::transparentBlack);
    // The matrix maps user space to pattern space, so its inverse places the image in user space
    // before t is applied: a matrix scale of 2 shows the image at half size. The offsets come last
    // and are therefore not scaled by t.
    return juce::FillType(
        image, matrix.inverted().followedBy(t).translated(float(x_offset), float(y_offset)));
  }
};

// Linear and radial gradients share this type, told apart by the radial flag, which also decides
// the reported type.
struct GradientPattern : t_jpattern {
  struct Stop {
    double offset;
    juce::Colour colour;
  };
  juce::Point<float> p1, p2;
  bool radial;
  double r1 = 0.0, r2 = 0.0;
  std::vector<Stop> stops;  // by offset; equal offsets keep their order of addition

  GradientPattern(float x1, float y1, float x2, float y2, bool is_radial)
      : p1(x1, y1), p2(x2, y2), radial(is_radial) {
    extend = JGRAPHICS_EXTEND_PAD;
  }
  int32_t getType() const override {
    return radial ? JGRAPHICS_PATTERN_TYPE_RADIAL : JGRAPHICS_PATTERN_TYPE_LINEAR;
  }

  void addStop(double offset, double r, double g, double b, double a) {
    // Offsets outside 0..1 are clamped and NaN or infinity counts as 0, since a NaN would break
    // the ordering that the search below depends on.
    offset = std::isfinite(offset) ? std::clamp(offset, 0.0, 1.0) : 0.0;
    // Finds the first stop with a greater offset, so a second stop at 0.5 goes after the first one
    // and the two form a hard colour edge.
    auto at = std::upper_bound(stops.begin(), stops.end(), offset,
                               [](double o, const Stop& s) { return o < s.offset; });
    stops.insert(at, {offset, juce_color_from_doubles(r, g, b, a)});
    clearFillType();
  }

  // The toolkit's gradient wants a first stop at 0 and a last at 1: the end colours pad out.
  juce::ColourGradient toolkit_gradient() const {
    // Needs at least one stop, because front and back are read; both callers check for that. Stops
    // at 0.25 and 0.75 come out as four: the first colour at 0 and 0.25, the second at 0.75 and 1.
    juce::ColourGradient cg;
    cg.point1 = p1;
    cg.point2 = p2;
    cg.isRadial = radial;
    if (stops.front().offset > 0.0) cg.addColour(0.0, stops.front().colour);
    for (const Stop& s : stops) cg.addColour(s.offset, s.colour);
    if (stops.back().offset < 1.0) cg.addColour(1.0, stops.back().colour);
    return cg;
  }

  juce::Colour colourAt(double position) const {
    if (stops.empty()) return juce::Colours::transparentBlack;
    return toolkit_gradient().getColourAtPosition(position);
  }

 protected:
  juce::FillType makeFill(const juce::AffineTransform& t) const override {
    // No stop paints nothing; one stop, or end points that meet, paint the last colour.
    if (stops.empty()) return juce::FillType(juce::Colours::transparentBlack);
    if (stops.size() == 1 || p1 == p2) return juce::FillType(stops.back().colour);
    juce::FillType fill(toolkit_gradient());
    fill.transform = matrix.inverted().followedBy(t);
    return fill;
  }
};

// The cast relies on the type numbering: linear and radial must be the only types from LINEAR
// upwards. A new non-gradient type with a higher number would be cast to the wrong class.
GradientPattern* as_gradient(t_jpattern* p) {
  return p && p->getType() >= JGRAPHICS_PATTERN_TYPE_LINEAR ? static_cast<GradientPattern*>(p)
                                                            : nullptr;
}

// The single way to change the matrix in the calls below. The cache test does not look at the
// matrix, so without the clear the old fill would go on being used.
void set_matrix(t_jpattern* p, const juce::AffineTransform& m) {
  p->matrix = m;
  p->clearFillType();
}

}  // namespace

t_jpattern* jgraphics_pattern_create_rgba(double r, double g, double b, double a) {
  return new SolidPattern(r, g, b, a);
}

t_jpattern* jgraphics_pattern_create_for_surface(t_jsurface* s) {
  return s ? new SurfacePattern(s) : nullptr;
}

t_jpattern* jgraphics_pattern_create_linear(double x1, double y1, double x2, double y2) {
  return new GradientPattern(float(x1), float(y1), float(x2), float(y2), false);
}

t_jpattern* jgraphics_pattern_create_radial(double x1, double y1, double r1, double x2, double y2,
                                            double r2) {
  auto* p = new GradientPattern(float(x1), float(y1), float(x2), float(y2), true);
  p->r1 = float(r1);
  p->r2 = float(r2);
  return p;
}

void jgraphics_pattern_add_color_stop_rgba(t_jpattern* p, double offset, double r, double g,
                                           double b, double a) {
  if (GradientPattern* gp = as_gradient(p)) gp->addStop(offset, r, g, b, a);
}

t_jpattern* jgraphics_pattern_reference(t_jpattern* p) {
  if (p) ++p->refcount;
  return p;
}

// Deletes the pattern when the last reference goes, which for a surface pattern releases its
// surface too.
void jgraphics_pattern_destroy(t_jpattern* p) {
  if (p && --p->refcount <= 0) delete p;
}

int jgraphics_pattern_get_type(t_jpattern* p) {
  return p ? p->getType() : 0;
}

// No makeFill here reads the extend mode, so the cached fill stays valid.
void jgraphics_pattern_set_extend(t_jpattern* p, int extend) {
  if (p) p->extend = extend;
}

int jgraphics_pattern_get_extend(t_jpattern* p) {
  return p ? p->extend : 0;
}

void jgraphics_pattern_set_matrix(t_jpattern* p, const t_jmatrix* m) {
  if (p && m) set_matrix(p, juce_matrix_from_matrix(m));
}

void jgraphics_pattern_get_matrix(t_jpattern* p, t_jmatrix* m) {
  if (p && m) matrix_from_juce_matrix(p->matrix, m);
}

// Added after the existing matrix, on the pattern side of the mapping. The picture therefore moves
// the opposite way: with an identity matrix, tx = 10 shifts it 10 to the left.
void jgraphics_pattern_translate(t_jpattern* p, double tx, double ty) {
  if (p) set_matrix(p, p->matrix.translated(float(tx), float(ty)));
}

// For the same reason a factor of 2 halves the size of the picture.
void jgraphics_pattern_scale(t_jpattern* p, double sx, double sy) {
  if (p) set_matrix(p, p->matrix.scaled(float(sx), float(sy)));
}

void jgraphics_pattern_rotate(t_jpattern* p, double angle) {
  if (p) set_matrix(p, p->matrix.rotated(float(angle)));
}

void jgraphics_pattern_identity_matrix(t_jpattern* p) {
  if (p) set_matrix(p, juce::AffineTransform());
}

// The surface is lent without a new reference, so it is only sure to last as long as the pattern.
t_jsurface* jgraphics_pattern_get_surface(t_jpattern* p) {
  return p && p->getType() == JGRAPHICS_PATTERN_TYPE_SURFACE
             ? static_cast<SurfacePattern*>(p)->surface
             : nullptr;
}

// Only gradients answer; for other patterns the output colour is left unchanged.
void jgraphics_pattern_get_color_at(t_jpattern* p, double position, t_jrgba* color) {
  GradientPattern* gp = as_gradient(p);
  if (gp && color) *color = jrgba_from_juce_color(gp->colourAt(position));
}

void jgraphics_pattern_add_color_for_proportion(t_jpattern* p, double proportion) {
  GradientPattern* gp = as_gradient(p);
  if (!gp) return;
  // Reads the halfway colour before the new stop alters it, then pins it at the proportion. For
  // black to white with 0.25, mid grey moves to a quarter of the way, so the first half of the
  // blend is squeezed.
  const t_jrgba c = jrgba_from_juce_color(gp->colourAt(0.5));
  gp->addStop(proportion, c.red, c.green, c.blue, c.alpha);
}

// ---- fill descriptions ---------------------------------------------------------------------

void jgraphics_filltype_from_fillspec(const _fillspec* fs, double x, double y, double width,
                                      double height, juce::FillType& fill) {
  if (!fs) return;
  if (!fs->is_gradient) {
    fill.setColour(juce_color_from_jrgba(&fs->color));
    return;
  }
  const juce::Colour c1 = juce_color_from_jrgba(&fs->color1);
  const juce::Colour c2 = juce_color_from_jrgba(&fs->color2);
  // The points are fractions of the box: (0.5, 1) in a 100 × 50 box at (10, 20) becomes (60, 70).
  const juce::Point<float> a(float(fs->pt1x * width + x), float(fs->pt1y * height + y));
  const juce::Point<float> b(float(fs->pt2x * width + x), float(fs->pt2y * height + y));
  // Points that meet give no direction to blend along, so the second colour fills everything, as
  // in GradientPattern.
  if (a == b) {
    fill.setColour(c2);
    return;
  }
  juce::ColourGradient cg(c1, a, c2, b, false);
  // At 0.5 the halfway colour is already in place, so no extra stop is needed.
  if (fs->proportion != 0.5 && std::isfinite(fs->proportion))
    cg.addColour(std::clamp(fs->proportion, 0.0, 1.0), cg.getColourAtPosition(0.5));
  fill.setGradient(cg);
}

void jgraphics_filltype_from_dictionary(dictionary* d, double x, double y, double width,
                                        double height, juce::FillType& fill) {
  _fillspec fs{};
  fillspec_fromdictionary(d, &fs);
  if (d) {
    // The current value doubles as the default, so a dictionary without the key keeps the size
    // passed in.
    dictionary_getdeffloat(d, gensym("width"), &width, width);
    dictionary_getdeffloat(d, gensym("height"), &height, height);
  }
  jgraphics_filltype_from_fillspec(&fs, x, y, width, height, fill);
}

void jgraphics_gradient_with_points(const t_jrgba* color1, const t_jrgba* color2, double x1,
                                    double y1, double x2, double y2, double proportion,
                                    const t_rect* r, t_jpattern** pattern) {
  // A missing argument leaves *pattern untouched, so callers should set it to null beforehand.
  if (!color1 || !color2 || !r || !pattern) return;
  // Only the size of r is used, so the gradient is laid out from the origin and not from r's own
  // position.
  t_jpattern* p =
      jgraphics_pattern_create_linear(x1 * r->width, y1 * r->height, x2 * r->width, y2 * r->height);
  jgraphics_pattern_add_color_stop_rgba(p, 0.0, color1->red, color1->green, color1->blue,
                                        color1->alpha);
  jgraphics_pattern_add_color_stop_rgba(p, 1.0, color2->red, color2->green, color2->blue,
                                        color2->alpha);
  // Has to follow the two end stops, because the halfway colour is taken from them.
  if (proportion != 0.5)
    jgraphics_pattern_add_color_for_proportion(p, std::clamp(proportion, 0.0, 1.0));
  *pattern = p;
}

void jgraphics_gradient_setup(const t_jrgba* color1, const t_jrgba* color2, double proportion,
                              double angle, const t_rect* r, t_jpattern** pattern) {
  // Degrees become negated radians, so growing angles turn anticlockwise on a screen with y
  // pointing down. The end points face each other on the ellipse inscribed in the unit box: 0 runs
  // from (0, 0.5) to (1, 0.5), and 90 from (0.5, 1) up to (0.5, 0).
  const double a = std::fmod(angle, 360.0) / -360.0 * juce::MathConstants<double>::twoPi;
  const double b = a - juce::MathConstants<double>::pi;
  jgraphics_gradient_with_points(color1, color2, std::cos(b) * 0.5 + 0.5, std::sin(b) * 0.5 + 0.5,
                                 std::cos(a) * 0.5 + 0.5, std::sin(a) * 0.5 + 0.5, proportion, r,
                                 pattern);
}

// A null result means a solid colour was set or an argument was missing; otherwise the result is
// the gradient just made the source.
t_jpattern* jgraphics_setfill_fromfillspec(t_jgraphics* g, const _fillspec* fs, const t_rect* r) {
  if (!g || !fs || !r) return nullptr;
  if (!fs->is_gradient) {
    jgraphics_set_source_jrgba(g, &fs->color);
    return nullptr;
  }
  t_jrgba second = fs->color2;
  // A non-zero autogradient replaces the second colour by the first with its channels scaled and
  // its alpha kept: 0.5 turns (0.8, 0.4, 0.2) into (0.4, 0.2, 0.1).
  if (fs->autogradient != 0.0)
    second = {fs->autogradient * fs->color1.red, fs->autogradient * fs->color1.green,
              fs->autogradient * fs->color1.blue, fs->color1.alpha};
  t_jpattern* p = nullptr;
  if (fs->uses_points)
    jgraphics_gradient_with_points(&fs->color1, &second, fs->pt1x, fs->pt1y, fs->pt2x, fs->pt2y,
                                   fs->proportion, r, &p);
  else
    jgraphics_gradient_setup(&fs->color1, &second, fs->proportion, fs->angle, r, &p);
  jgraphics_set_source(g, p);
  return p;
}
