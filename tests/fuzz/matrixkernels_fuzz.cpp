// The matrix plug-ins' kernels (edge detection, 2-D transform) under attributes, types, plane
// counts and shapes chosen by the input bytes, through the operator frame's walk over
// dimensions; input and output shapes differ freely. Each matrix sits in a block of exactly its
// size, so a read or write outside it is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <vector>

#include "kyv-externs/frame/operator_frame.h"
#include "kyv-externs/mxform2d/mxform2d.h"
#include "kyv-externs/sobel/sobel.h"

namespace {

struct Bytes {
  const uint8_t* p;
  size_t n;
  uint8_t u8() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  template <class T>
  T raw() {
    T v{};
    uint8_t b[sizeof(T)] = {};
    for (auto& c : b) c = u8();
    std::memcpy(&v, b, sizeof v);
    return v;
  }
};

enum Type { kChar, kLong, kFloat32, kFloat64 };
const long kSize[] = {1, 4, 4, 8};

// A matrix's info for the shape, laid out as the framework lays matrices out.
kyv_matrix_info shape(int type, long planes, long dimcount, const long* dims) {
  kyv_matrix_info info{};
  info.planecount = planes;
  info.dimcount = dimcount;
  for (long i = 0; i < KYV_MATRIX_MAX_DIMCOUNT; ++i) info.dim[i] = i < dimcount ? dims[i] : 1;
  info.dimstride[0] = kSize[type] * planes;
  info.dimstride[1] = (info.dim[0] * info.dimstride[0] + 15) / 16 * 16;
  for (long i = 2; i < KYV_MATRIX_MAX_DIMCOUNT; ++i)
    info.dimstride[i] = info.dimstride[i - 1] * info.dim[i - 1];
  const long last = dimcount >= 2 ? dimcount - 1 : 1;
  info.size = info.dimstride[last] * (dimcount >= 2 ? info.dim[last] : 1);
  return info;
}

template <class Op>
using Kernel = void (*)(Op*, long*, long, kyv_matrix_info*, char*, kyv_matrix_info*, char*);

int g_type = 0;
const Kernel<kyv_sobel> kSobel[2][4] = {
    {kyv_sobel_calculate_2d_char, kyv_sobel_calculate_2d_long, kyv_sobel_calculate_2d_float32,
     kyv_sobel_calculate_2d_float64},
    {kyv_sobel_calculate_2d_char_p, kyv_sobel_calculate_2d_long_p,
     kyv_sobel_calculate_2d_float32_p, kyv_sobel_calculate_2d_float64_p}};

void sobel_slice(kyv_sobel* x, long* sizes, long planes, kyv_matrix_info* in, char* bip,
                 kyv_matrix_info* out, char* bop) {
  kSobel[x->mode != 0][g_type](x, sizes, planes, in, bip, out, bop);
}

// The transform's kernels take the sizes first.
void mxform_slice(kyv_mxform2d* x, long* sizes, long planes, kyv_matrix_info* in, char* bip,
                  kyv_matrix_info* out, char* bop) {
  using K = void (*)(long*, long, kyv_mxform2d*, kyv_matrix_info*, char*, kyv_matrix_info*, char*);
  static const K kinds[2][4] = {
      {kyv_mxform2d_calculate_2d_char, kyv_mxform2d_calculate_2d_long,
       kyv_mxform2d_calculate_2d_float32, kyv_mxform2d_calculate_2d_float64},
      {kyv_mxform2d_calculate_2d_char_cheap, kyv_mxform2d_calculate_2d_long_cheap,
       kyv_mxform2d_calculate_2d_float32_cheap, kyv_mxform2d_calculate_2d_float64_cheap}};
  kinds[kyv::mxform2d::affine(x)][g_type](sizes, planes, x, in, bip, out, bop);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes b{data, size};
  g_type = b.u8() % 4;
  const long planes = 1 + b.u8() % 5;
  long in_dims[3], out_dims[3];
  const long in_count = b.u8() % 4, out_count = b.u8() % 4;
  for (long& d : in_dims) d = b.u8() % 24;
  for (long& d : out_dims) d = b.u8() % 24;
  const kyv_matrix_info in_shape = shape(g_type, planes, in_count, in_dims);
  kyv_matrix_info out_shape = shape(g_type, planes, out_count, out_dims);
  // The frame refuses an output without data; an input of a 0 dim reaches the kernels only when
  // called directly (the transform then has no cell inside: only clearing writes).
  if (out_shape.size == 0) return 0;
  std::vector<char> in(size_t(std::max(in_shape.size, 1L))), out(size_t(out_shape.size));
  for (char& c : in) c = char(b.u8());

  kyv_sobel s{};
  s.thresh = b.raw<double>();
  s.mode = char(b.u8() % 3);
  kyv_mxform2d m{};
  for (double& t : m.mxform) t = b.u8() & 1 ? b.raw<double>() : double(int8_t(b.u8())) / 8.0;
  m.offset_x = b.u8() & 1 ? b.raw<int64_t>() : int8_t(b.u8());
  m.offset_y = b.u8() & 1 ? b.raw<int64_t>() : int8_t(b.u8());
  m.boundmode = char(b.u8() % 7) - 1;
  m.interp = char(b.u8() % 2);

  // An input without data reaches the kernels only through a direct call; the transform's
  // kernel then finds no cell inside when its width or height is 0.
  const bool no_rows = in_shape.dim[0] == 0 || in_shape.dim[1] == 0;
  for (int op = 0; op < 2; ++op) {
    if (in_shape.size == 0 && (op == 0 || !no_rows)) continue;
    kyv_matrix_info in_info = in_shape, out_info = out_shape;
    long sizes[KYV_MATRIX_MAX_DIMCOUNT];
    for (long i = 0; i < KYV_MATRIX_MAX_DIMCOUNT; ++i)
      sizes[i] = op == 0 ? std::min(out_info.dim[i], in_info.dim[i]) : out_info.dim[i];
    if (op == 0) {
      kyv::frame::walk<kyv_sobel>(&sobel_slice, &s, out_info.dimcount, sizes, planes, &in_info,
                                  in.data(), &out_info, out.data(), false);
    } else {
      kyv::frame::walk<kyv_mxform2d>(&mxform_slice, &m, out_info.dimcount, sizes, planes, &in_info,
                                     in.data(), &out_info, out.data(), true);
    }
  }
  return 0;
}
