// Column-major 4 x 4 matrices of the sketch's camera and projection: look-at, perspective, and
// projecting points to window coordinates and back.
#pragma once

namespace sketchmatrix {

using Mat4 = double[16];

void identity(double* m);
// out = a * b
void multiply(const double* a, const double* b, double* out);
void lookat(double* m, double ex, double ey, double ez, double cx, double cy, double cz, double ux,
            double uy, double uz);
void perspective(double* m, double fovy_degrees, double aspect, double znear, double zfar);
// false for a singular matrix
bool invert(const double* m, double* out);
bool project(const double* obj, const double* model, const double* proj, const int* viewport,
             double* win);
bool unproject(const double* win, const double* model, const double* proj, const int* viewport,
               double* obj);

}  // namespace sketchmatrix
