// kyv.mxform2d: a 2-D transform. Every output cell (x, y) maps through the 3 x 3 matrix `mxform`
// (row vector (x - offset_x, y - offset_y, 1) times the matrix, in 16.16 fixed point) to a
// position in the input, sampled at the nearest cell or bilinearly; positions outside the input
// follow `boundmode` (1 clear, 2 wrap, 3 clip, 4 fold, any other value: the cell keeps what it
// held).
#pragma once

#include <cstdint>

#include "zub/kyvern.h"

struct kyv_mxform2d {
  object ob;
  double mxform[9];  // t0 ... t8, row by row
  int64_t offset_x;
  int64_t offset_y;
  char boundmode;
  char interp;  // 0 nearest, other bilinear
};

#define KYV_MXFORM2D_KERNEL(name)                                                     \
  void name(long* sizes, long planecount, kyv_mxform2d* x, kyv_matrix_info* in_minfo, \
            char* bip, kyv_matrix_info* out_minfo, char* bop)

extern "C" {
__attribute__((visibility("default"))) KYV_MXFORM2D_KERNEL(kyv_mxform2d_calculate_2d_char);
__attribute__((visibility("default"))) KYV_MXFORM2D_KERNEL(kyv_mxform2d_calculate_2d_long);
__attribute__((visibility("default"))) KYV_MXFORM2D_KERNEL(kyv_mxform2d_calculate_2d_float32);
__attribute__((visibility("default"))) KYV_MXFORM2D_KERNEL(kyv_mxform2d_calculate_2d_float64);
__attribute__((visibility("default"))) KYV_MXFORM2D_KERNEL(kyv_mxform2d_calculate_2d_char_cheap);
__attribute__((visibility("default"))) KYV_MXFORM2D_KERNEL(kyv_mxform2d_calculate_2d_long_cheap);
__attribute__((visibility("default"))) KYV_MXFORM2D_KERNEL(kyv_mxform2d_calculate_2d_float32_cheap);
__attribute__((visibility("default"))) KYV_MXFORM2D_KERNEL(kyv_mxform2d_calculate_2d_float64_cheap);
}

namespace kyv::mxform2d {
// The 16.16 form of one entry: the integer part of t x 65536 (cut toward zero), held to the
// signed 32-bit range; not a number gives 0.
inline int32_t fixed(double t) {
  const double v = t * 65536.0;
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}
// Whether the transform has no projective part (third column 0, 0, 1 in fixed point).
inline bool affine(const kyv_mxform2d* x) {
  return fixed(x->mxform[2]) == 0 && fixed(x->mxform[5]) == 0 && fixed(x->mxform[8]) == 65536;
}
}  // namespace kyv::mxform2d
