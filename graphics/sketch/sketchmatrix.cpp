/*
 * Builds camera and projection matrices and carries points between object and window coordinates
 * through them. Element (row, column) of a matrix sits at index column * 4 + row and points are
 * column vectors, so the right-hand factor of a product acts first. project applies the model and
 * then the projection matrix; unproject multiplies the two, inverts the product and runs the same
 * mapping backwards. Nothing is kept between calls: the caller owns each array, and a false result
 * leaves the output as it was.
 */
#include "graphics/sketch/sketchmatrix.h"

#include <cmath>
#include <cstring>

namespace sketchmatrix {

void identity(double* m) {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

// The product is gathered in a local array and copied last, so out may be the same array as a or
// b.
void multiply(const double* a, const double* b, double* out) {
  double r[16];
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  std::memcpy(out, r, sizeof r);
}

namespace {
// A zero vector is left at zero instead of being divided by its length.
void sketchmatrix_normalise(double* v) {
  const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (l > 0)
    for (int i = 0; i < 3; ++i) v[i] /= l;
}
// out must be a separate array, since later components still read both inputs.
void sketchmatrix_cross(const double* a, const double* b, double* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
void sketchmatrix_transform(const double* m, const double* in, double* out) {
  for (int r = 0; r < 4; ++r)
    out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
}
}  // namespace

// The rows of the rotation are side, up and reversed view direction. With the eye at (0, 0, 5),
// the centre at the origin and up along y, f is (0, 0, -1), s is (1, 0, 0) and u is (0, 1, 0), so
// the origin lands at z = -5.
void lookat(double* m, double ex, double ey, double ez, double cx, double cy, double cz, double ux,
            double uy, double uz) {
  double f[3] = {cx - ex, cy - ey, cz - ez}, up[3] = {ux, uy, uz}, s[3], u[3];
  sketchmatrix_normalise(f);
  sketchmatrix_cross(f, up, s);
  sketchmatrix_normalise(s);
  // s and f are perpendicular unit vectors by now, so u needs no normalising.
  sketchmatrix_cross(s, f, u);
  double r[16];
  identity(r);
  r[0] = s[0], r[4] = s[1], r[8] = s[2];
  r[1] = u[0], r[5] = u[1], r[9] = u[2];
  r[2] = -f[0], r[6] = -f[1], r[10] = -f[2];
  double t[16];
  identity(t);
  t[12] = -ex, t[13] = -ey, t[14] = -ez;
  // The translation is the right-hand factor: the eye moves to the origin first, then the axes
  // turn.
  multiply(r, t, m);
}

void perspective(double* m, double fovy_degrees, double aspect, double znear, double zfar) {
  // Dividing by 360 instead of 180 gives half the angle in radians; 90 degrees gives f = 1.
  const double f = 1.0 / std::tan(fovy_degrees * M_PI / 360.0);
  for (int i = 0; i < 16; ++i) m[i] = 0;
  m[0] = f / aspect;
  m[5] = f;
  // With znear 1 and zfar 3 this is -2 and m[14] is -3, so z = -1 gives depth -1 and z = -3 gives
  // 3 / 3 = 1.
  m[10] = (zfar + znear) / (znear - zfar);
  // Puts -z into w, which makes the later division by w shrink distant points.
  m[11] = -1;
  m[14] = 2 * zfar * znear / (znear - zfar);
}

// Divides the matrix of cofactors by the determinant. The cofactors are held locally, so out may
// be m itself.
bool invert(const double* m, double* out) {
  double inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
           m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
            m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
           m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  const double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // The second test also refuses a NaN or infinite determinant.
  if (det == 0 || !std::isfinite(det)) return false;
  for (int i = 0; i < 16; ++i) out[i] = inv[i] / det;
  return true;
}

bool project(const double* obj, const double* model, const double* proj, const int* viewport,
             double* win) {
  const double in[4] = {obj[0], obj[1], obj[2], 1.0};
  double eye[4], clip[4];
  sketchmatrix_transform(model, in, eye);
  sketchmatrix_transform(proj, eye, clip);
  if (clip[3] == 0.0) return false;
  // Divides by w and moves -1..1 to 0..1: 0.5 becomes 0.75, which is x = 150 in a viewport 200
  // wide starting at 0.
  for (int i = 0; i < 3; ++i) clip[i] = clip[i] / clip[3] * 0.5 + 0.5;
  win[0] = viewport[0] + clip[0] * viewport[2];
  win[1] = viewport[1] + clip[1] * viewport[3];
  win[2] = clip[2];
  return true;
}

bool unproject(const double* win, const double* model, const double* proj, const int* viewport,
               double* obj) {
  double pm[16], inv[16];
  multiply(proj, model, pm);
  if (!invert(pm, inv) || viewport[2] == 0 || viewport[3] == 0) return false;
  // Undoes the viewport step of project: x = 150 in that 200 wide viewport gives 0.5 again.
  const double in[4] = {(win[0] - viewport[0]) / viewport[2] * 2 - 1,
                        (win[1] - viewport[1]) / viewport[3] * 2 - 1, win[2] * 2 - 1, 1.0};
  double out[4];
  sketchmatrix_transform(inv, in, out);
  if (out[3] == 0.0) return false;
  for (int i = 0; i < 3; ++i) obj[i] = out[i] / out[3];
  return true;
}

}  // namespace sketchmatrix
