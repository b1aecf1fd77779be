/*
 * Converts the API's matrices of doubles to toolkit transforms and back, so that the toolkit does
 * the arithmetic. The init calls skip this and store their values directly. The in-place modifiers
 * share one helper that converts, applies a function and stores the result. The exported calls do
 * nothing on a null pointer, while the two converters need a valid matrix.
 */
#include "graphics/matrix.h"

#include <cmath>

#include "graphics/toolkit.h"

// The toolkit takes its coefficients row by row, whereas t_jmatrix holds them column by column,
// hence the changed order.
juce::AffineTransform juce_matrix_from_matrix(const t_jmatrix* m) {
  return juce::AffineTransform(float(m->xx), float(m->xy), float(m->x0), float(m->yx), float(m->yy),
                               float(m->y0));
}

void matrix_from_juce_matrix(const juce::AffineTransform& t, t_jmatrix* m) {
  *m = {t.mat00, t.mat10, t.mat01, t.mat11, t.mat02, t.mat12};
}

namespace {

template <typename F>
void apply(t_jmatrix* m, F&& f) {
  if (!m) return;
  matrix_from_juce_matrix(f(juce_matrix_from_matrix(m)), m);
}

}  // namespace

void jgraphics_matrix_init(t_jmatrix* m, double xx, double yx, double xy, double yy, double x0,
                           double y0) {
  if (m) *m = {xx, yx, xy, yy, x0, y0};
}

void jgraphics_matrix_init_identity(t_jmatrix* m) {
  jgraphics_matrix_init(m, 1, 0, 0, 1, 0, 0);
}

void jgraphics_matrix_init_translate(t_jmatrix* m, double tx, double ty) {
  jgraphics_matrix_init(m, 1, 0, 0, 1, tx, ty);
}

void jgraphics_matrix_init_scale(t_jmatrix* m, double sx, double sy) {
  jgraphics_matrix_init(m, sx, 0, 0, sy, 0, 0);
}

void jgraphics_matrix_init_rotate(t_jmatrix* m, double angle) {
  double c = std::cos(angle), s = std::sin(angle);
  jgraphics_matrix_init(m, c, s, -s, c, 0, 0);
}

// The offset is not scaled by the matrix: with a scale of 2, translating by 10 takes x = 3 to 16,
// not 26.
void jgraphics_matrix_translate(t_jmatrix* m, double tx, double ty) {
  apply(m, [&](const juce::AffineTransform& t) { return t.translated(float(tx), float(ty)); });
}

void jgraphics_matrix_scale(t_jmatrix* m, double sx, double sy) {
  apply(m, [&](const juce::AffineTransform& t) { return t.scaled(float(sx), float(sy)); });
}

void jgraphics_matrix_rotate(t_jmatrix* m, double angle) {
  apply(m, [&](const juce::AffineTransform& t) { return t.rotated(float(angle)); });
}

void jgraphics_matrix_invert(t_jmatrix* m) {
  apply(m, [](const juce::AffineTransform& t) { return t.inverted(); });
}

void jgraphics_matrix_multiply(t_jmatrix* m, const t_jmatrix* a, const t_jmatrix* b) {
  if (!m || !a || !b) return;
  // Both operands are converted before m is written, so m may be a or b.
  matrix_from_juce_matrix(juce_matrix_from_matrix(a).followedBy(juce_matrix_from_matrix(b)), m);
}

void jgraphics_matrix_transform_point(const t_jmatrix* m, double* x, double* y) {
  if (!m || !x || !y) return;
  float fx = float(*x), fy = float(*y);
  juce_matrix_from_matrix(m).transformPoint(fx, fy);
  *x = fx;
  *y = fy;
}
