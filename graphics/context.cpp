/*
 * Creates drawing contexts over a surface and keeps the stack of drawing states that the other
 * calls read and change. Each state holds its own references to its surface and source pattern and
 * its own dash array, so a saved state can be dropped without touching the current one. Save and
 * restore move this stack and the toolkit graphics' own stack together, and the two must stay at
 * the same depth. The user transform and its inverse are kept side by side, and a call that
 * changes one must change the other. The base transform is set when the context is made and stays
 * out of the point mapping calls.
 */
#include "graphics/context.h"

#include <cmath>
#include <cstring>

#include "graphics/fontface.h"
#include "graphics/pattern.h"
#include "graphics/rounding.h"
#include "graphics/surface.h"
#include "graphics/toolkit.h"

namespace {

// Every new state starts with the toolkit's default font: one shared copy, so that making a
// context does not build a font each time.
const juce::Font& default_font() {
  // Local to the function, so it is built on the first call, which make_context places after
  // fonts_ready.
  static const juce::Font font;
  return font;
}

// Takes over the caller's reference to s as the context's target. The state adds a second one of
// its own, so the surface lives until jgraphics_destroy has released both.
t_jgraphics* make_context(t_jsurface* s, const juce::AffineTransform& base) {
  zub::gfx::fonts_ready();  // text drawn with the default font resolves through Zub's faces
  auto* g = new t_jgraphics;
  g->target = s;
  g->state = new t_jgraphics_state(s);
  g->state->base = base;
  return g;
}

}  // namespace

// A new state draws in opaque black. The pattern's creation reference belongs to the state and
// goes in its destructor.
t_jgraphics_state::t_jgraphics_state(t_jsurface* s)
    : surface(jgraphics_surface_reference(s)),
      source(jgraphics_pattern_create_rgba(0.0, 0.0, 0.0, 1.0)) {
  font.font = default_font();
  jgraphics_surface_make_graphics(surface);
}

// Surface and source are shared by adding a reference, while the dashes are copied into a new
// array. The destructor releases all three, so a plain pointer copy would free them twice.
t_jgraphics_state::t_jgraphics_state(const t_jgraphics_state& o)
    : surface(jgraphics_surface_reference(o.surface)),
      base(o.base),
      user(o.user),
      inverse_user(o.inverse_user),
      source_transform(o.source_transform),
      fill_rule(o.fill_rule),
      line_cap(o.line_cap),
      line_join(o.line_join),
      line_width(o.line_width),
      dash_count(o.dash_count),
      dash_offset(o.dash_offset),
      source(o.source ? jgraphics_pattern_reference(o.source) : nullptr),
      source_colour(o.source_colour) {
  std::memcpy(colour_transform, o.colour_transform, sizeof colour_transform);
  font.font = o.font.font;
  if (o.dashes && dash_count > 0) {
    dashes = new float[size_t(dash_count)];
    std::memcpy(dashes, o.dashes, sizeof(float) * size_t(dash_count));
  }
}

t_jgraphics_state::~t_jgraphics_state() {
  delete[] dashes;
  jgraphics_pattern_destroy(source);
  jgraphics_surface_destroy(surface);
}

long jgraphics_round(double x) {
  return zub::gfx::round_biased(x);
}

t_jgraphics* jgraphics_create(t_jsurface* target) {
  // Without a target the context draws into a 1 × 1 surface of its own, whose creation
  // reference it holds.
  t_jsurface* s =
      target ? jgraphics_surface_reference(target) : jgraphics_image_surface_create(0, 1, 1);
  return make_context(s, juce::AffineTransform());
}

t_jgraphics* jgraphics_create_zoomed(t_jsurface* target, double zoom) {
  t_jgraphics* g = jgraphics_create(target);
  // Only the base is scaled, so callers never see the zoom in their coordinates: at zoom 2 the
  // user point (10, 5) is still (10, 5) in device space and lands at (20, 10) in the target.
  g->state->base = juce::AffineTransform::scale(float(zoom));
  return g;
}

t_jgraphics* jgraphics_create_internal(juce::Graphics& graphics,
                                       const juce::AffineTransform& transform, double width,
                                       double height) {
  auto* s = new t_jsurface;
  // Must be set before make_context, because the state's constructor already asks for the
  // surface's graphics.
  s->graphics = &graphics;  // the paint call's: never deleted by the surface
  s->component_width = width;
  s->component_height = height;
  return make_context(s, transform);
}

t_jgraphics* jgraphics_reference(t_jgraphics* g) {
  if (g) ++g->refcount;
  return g;
}

void jgraphics_destroy(t_jgraphics* g) {
  if (!g || --g->refcount > 0) return;
  delete g->state;
  // Saves left open would otherwise stay on the toolkit graphics, which may outlive the
  // context (a component's paint, an image surface's own graphics).
  while (!g->saved.empty()) {
    t_jgraphics_state* s = g->saved.back();
    g->saved.pop_back();
    // Each saved state stands for one saveState call. It is asked for the graphics before it is
    // deleted, since it holds a reference to the surface.
    s->graphics().restoreState();
    delete s;
  }
  jgraphics_surface_destroy(g->target);
  delete g;
}

t_jsurface* jgraphics_get_target(t_jgraphics* g) {
  return g ? g->target : nullptr;
}

void jgraphics_save(t_jgraphics* g) {
  if (!g) return;
  // The copy goes on the stack and the current state stays in use, so pointers to g->state remain
  // valid across a save but not across a restore.
  g->saved.push_back(new t_jgraphics_state(*g->state));
  g->state->graphics().saveState();
}

void jgraphics_restore(t_jgraphics* g) {
  if (!g || g->saved.empty()) return;
  t_jgraphics_state* s = g->saved.back();
  g->saved.pop_back();
  delete g->state;
  g->state = s;
  s->graphics().restoreState();
}

namespace {

// U := t followed by U; I := I followed by the inverse of t.
void prepend(t_jgraphics* g, const juce::AffineTransform& t, const juce::AffineTransform& inv) {
  // After translate (10, 0) and then scale (2, 2), the user point (1, 1) is scaled to (2, 2) first
  // and then moved to (12, 2). The inverse undoes this in the opposite order, which is why its new
  // part goes at the end.
  g->state->user = t.followedBy(g->state->user);
  g->state->inverse_user = g->state->inverse_user.followedBy(inv);
}

void set_user(t_jgraphics* g, const juce::AffineTransform& u) {
  g->state->user = u;
  g->state->inverse_user = u.inverted();
}

void map_point(const juce::AffineTransform& t, double* x, double* y) {
  if (!x || !y) return;
  // The toolkit transforms in single precision, so the results carry about seven significant
  // digits even though callers pass doubles.
  float fx = float(*x), fy = float(*y);
  t.transformPoint(fx, fy);
  *x = fx;
  *y = fy;
}

}  // namespace

void jgraphics_translate(t_jgraphics* g, double tx, double ty) {
  if (!g) return;
  prepend(g, juce::AffineTransform::translation(float(tx), float(ty)),
          juce::AffineTransform::translation(float(-tx), float(-ty)));
}

void jgraphics_rotate(t_jgraphics* g, double angle) {
  if (!g) return;
  prepend(g, juce::AffineTransform::rotation(float(angle)),
          juce::AffineTransform::rotation(float(-angle)));
}

void jgraphics_scale(t_jgraphics* g, double sx, double sy) {
  if (!g) return;
  // The inverse comes from the reciprocals, (2, 4) pairing with (0.5, 0.25), so no matrix has to
  // be inverted.
  prepend(g, juce::AffineTransform::scale(float(sx), float(sy)),
          juce::AffineTransform::scale(float(1.0 / sx), float(1.0 / sy)));
}

void jgraphics_transform(t_jgraphics* g, const t_jmatrix* m) {
  if (!g || !m) return;
  // An arbitrary matrix has no ready inverse as the simple moves do, so set_user works it out from
  // the combined transform.
  set_user(g, juce_matrix_from_matrix(m).followedBy(g->state->user));
}

void jgraphics_set_matrix(t_jgraphics* g, const t_jmatrix* m) {
  if (!g || !m) return;
  set_user(g, juce_matrix_from_matrix(m));
}

void jgraphics_get_matrix(t_jgraphics* g, t_jmatrix* m) {
  if (!g || !m) return;
  matrix_from_juce_matrix(g->state->user, m);
}

void jgraphics_identity_matrix(t_jgraphics* g) {
  if (!g) return;
  g->state->user = juce::AffineTransform();
  g->state->inverse_user = juce::AffineTransform();
}

void jgraphics_user_to_device(t_jgraphics* g, double* x, double* y) {
  if (g) map_point(g->state->user, x, y);
}

void jgraphics_device_to_user(t_jgraphics* g, double* x, double* y) {
  if (g) map_point(g->state->inverse_user, x, y);
}

void jgraphics_set_line_width(t_jgraphics* g, double width) {
  if (g) g->state->line_width = width;
}

double jgraphics_get_line_width(t_jgraphics* g) {
  return g ? g->state->line_width : 0.0;
}

void jgraphics_set_line_cap(t_jgraphics* g, int cap) {
  if (g) g->state->line_cap = cap;
}

int jgraphics_get_line_cap(t_jgraphics* g) {
  return g ? g->state->line_cap : 0;
}

void jgraphics_set_line_join(t_jgraphics* g, int join) {
  if (g) g->state->line_join = join;
}

int jgraphics_get_line_join(t_jgraphics* g) {
  return g ? g->state->line_join : 0;
}

void jgraphics_set_fill_rule(t_jgraphics* g, int rule) {
  if (g) g->state->fill_rule = rule;
}

int jgraphics_get_fill_rule(t_jgraphics* g) {
  return g ? g->state->fill_rule : 0;
}

void jgraphics_set_dash(t_jgraphics* g, const double* dashes, long count, double offset) {
  if (!g) return;
  t_jgraphics_state* s = g->state;
  delete[] s->dashes;
  s->dashes = nullptr;
  // A negative count (or lengths missing) draws solid lines, as 0 does.
  if (count < 0 || !dashes) count = 0;
  // The state keeps the count in 32 bits, so a larger one is cut here, before the allocation and
  // the loop use it.
  if (count > 0x7fffffff) count = 0x7fffffff;
  if (count > 0) {
    s->dashes = new float[size_t(count)];
    for (long i = 0; i < count; ++i) s->dashes[i] = float(dashes[i]);
  }
  s->dash_count = int32_t(count);
  s->dash_offset = offset;
}

double jgraphics_scale_factor_from_transform(const juce::AffineTransform& t) {
  if (t.isIdentity()) return 1.0;
  // A vector of length 1 along the diagonal, so both axes weigh in equally. Mapping the origin too
  // and subtracting cancels any translation. Scale (2, 2) gives 2, and scale (3, 1) gives the
  // square root of 4.5 + 0.5, about 2.24.
  float x1 = 0.70710677f, y1 = 0.70710677f, x0 = 0.0f, y0 = 0.0f;
  t.transformPoint(x1, y1);
  t.transformPoint(x0, y0);
  float dx = x1 - x0, dy = y1 - y0;
  return std::sqrt(double(dx * dx + dy * dy));
}
