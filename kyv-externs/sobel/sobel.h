// kyv.sobel: edge detection. For every cell and plane, the sum of the absolute horizontal and
// vertical gradients over the 3 x 3 neighbourhood (Sobel weights 1 2 1 in mode 0, Prewitt
// weights 1 1 1 in mode 1), kept where it exceeds `thresh` x 255 and 0 elsewhere.
#pragma once

#include "zub/kyvern.h"

struct kyv_sobel {
  object ob;
  double thresh;  // at least 0
  char mode;      // 0 Sobel, 1 Prewitt
};

// The kernels: operator, sizes (width, height), planes, input info and data, output info and
// data. Both matrices are read and written within width x height only.
#define KYV_SOBEL_KERNEL(name)                                                                \
  void name(kyv_sobel* x, long* sizes, long planecount, kyv_matrix_info* in_minfo, char* bip, \
            kyv_matrix_info* out_minfo, char* bop)

extern "C" {
__attribute__((visibility("default"))) KYV_SOBEL_KERNEL(kyv_sobel_calculate_2d_char);
__attribute__((visibility("default"))) KYV_SOBEL_KERNEL(kyv_sobel_calculate_2d_long);
__attribute__((visibility("default"))) KYV_SOBEL_KERNEL(kyv_sobel_calculate_2d_float32);
__attribute__((visibility("default"))) KYV_SOBEL_KERNEL(kyv_sobel_calculate_2d_float64);
__attribute__((visibility("default"))) KYV_SOBEL_KERNEL(kyv_sobel_calculate_2d_char_p);
__attribute__((visibility("default"))) KYV_SOBEL_KERNEL(kyv_sobel_calculate_2d_long_p);
__attribute__((visibility("default"))) KYV_SOBEL_KERNEL(kyv_sobel_calculate_2d_float32_p);
__attribute__((visibility("default"))) KYV_SOBEL_KERNEL(kyv_sobel_calculate_2d_float64_p);
}
