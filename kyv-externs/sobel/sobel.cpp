// kyv.sobel: the bundle's entry point, its operator class "kyv_sobel" and its box class.
#include <cstddef>

#include "frame/operator_frame.h"
#include "sobel/sobel.h"

using kyv::frame::Box;

extern "C" {
// Null until ext_main hands its address to install_box; zub_kyv_sobel_new reads it for every new
// box, so ext_main has to run first.
__attribute__((visibility("default"))) messlist* zub_kyv_sobel_class = nullptr;
// Stays null when kyv_sobel_init cannot create the class; otherwise set once, after registration,
// and read by kyv_sobel_new.
__attribute__((visibility("default"))) void* _kyv_sobel_class = nullptr;
}

KYV_EXPORT long kyv_sobel_init(void);
KYV_EXPORT kyv_sobel* kyv_sobel_new(void);
KYV_EXPORT void kyv_sobel_free(kyv_sobel* x);
KYV_EXPORT kyv_err kyv_sobel_matrix_calc(kyv_sobel* x, void* inputs, void* outputs);
KYV_EXPORT void kyv_sobel_calculate_ndim(kyv_sobel* x, long dimcount, long* sizes,
                                         long planecount, kyv_matrix_info* in_minfo, char* bip,
                                         kyv_matrix_info* out_minfo, char* bop);
KYV_EXPORT void* zub_kyv_sobel_new(symbol* s, long argc, atom* argv);
KYV_EXPORT void zub_kyv_sobel_free(Box* x);
KYV_EXPORT void ext_main(void* r);

namespace {

// One 2-D slice: the kernel family by `mode`, the kernel by the input's type; another type
// writes nothing.
void slice(kyv_sobel* x, long* sizes, long planecount, kyv_matrix_info* in_minfo, char* bip,
           kyv_matrix_info* out_minfo, char* bop) {
  // Any non-zero mode selects the Prewitt family, not just 1.
  const bool prewitt = x->mode != 0;
  // Types are compared as symbol pointers. Only the input's type picks the kernel, and that kernel
  // writes the output with the same element type.
  symbol* t = in_minfo->type;
  if (t == _kyv_sym_char) {
    (prewitt ? kyv_sobel_calculate_2d_char_p : kyv_sobel_calculate_2d_char)(
        x, sizes, planecount, in_minfo, bip, out_minfo, bop);
  } else if (t == _kyv_sym_long) {
    (prewitt ? kyv_sobel_calculate_2d_long_p : kyv_sobel_calculate_2d_long)(
        x, sizes, planecount, in_minfo, bip, out_minfo, bop);
  } else if (t == _kyv_sym_float32) {
    (prewitt ? kyv_sobel_calculate_2d_float32_p : kyv_sobel_calculate_2d_float32)(
        x, sizes, planecount, in_minfo, bip, out_minfo, bop);
  } else if (t == _kyv_sym_float64) {
    (prewitt ? kyv_sobel_calculate_2d_float64_p : kyv_sobel_calculate_2d_float64)(
        x, sizes, planecount, in_minfo, bip, out_minfo, bop);
  }
}

}  // namespace

void ext_main(void*) {
  kyv_sobel_init();
  kyv::frame::install_box(&zub_kyv_sobel_class, zub::sdk::to_method(&zub_kyv_sobel_new),
                          zub::sdk::to_method(&zub_kyv_sobel_free), "kyv_sobel");
}

// Returns 0 whether or not the class was made, so the result tells a caller nothing;
// _kyv_sobel_class being non-null is the sign of success.
long kyv_sobel_init(void) {
  void* c = kyv_class_new(gensym("kyv_sobel"), zub::sdk::to_method(&kyv_sobel_new),
                          zub::sdk::to_method(&kyv_sobel_free), long(sizeof(kyv_sobel)), 0);
  if (!c) return 0;
  kyv_class_addadornment(c, kyv_object_new(_kyv_sym_kyv_mop, 1L, 1L));
  kyv_class_addmethod(c, zub::sdk::to_method(&kyv_sobel_matrix_calc), "matrix_calc", ATYPE_CANT, 0);

  // The attribute reaches the field by its offset, so the type symbol has to match the field's C
  // type: float64 for the double thresh, char for mode below. Changing a field in sobel.h means
  // changing it here too.
  void* attr = kyv_object_new(_kyv_sym_kyv_attr_offset, "thresh", _kyv_sym_float64,
                              long(KYV_ATTR_FLAGS_USER), nullptr, nullptr,
                              long(offsetof(kyv_sobel, thresh)));
  // Only the lower bound is switched on: -0.5 becomes 0, while 3.0 stays although no char
  // magnitude exceeds 765.
  kyv_attr_addfilterset_clip(attr, 0, 0, 1, 0);
  kyv::frame::add_attr(c, attr, "Threshold");

  attr = kyv_object_new(_kyv_sym_kyv_attr_offset, "mode", _kyv_sym_char,
                        long(KYV_ATTR_FLAGS_USER), nullptr, nullptr,
                        long(offsetof(kyv_sobel, mode)));
  // Both bounds are on, so 5 becomes 1 and -2 becomes 0.
  kyv_attr_addfilterset_clip(attr, 0, 1, 1, 1);
  kyv::frame::add_attr(c, attr, "Mode");

  kyv_class_register(c);
  _kyv_sobel_class = c;
  return 0;
}

kyv_sobel* kyv_sobel_new(void) {
  auto* x = static_cast<kyv_sobel*>(kyv_object_alloc(_kyv_sobel_class));
  if (x) {
    // With threshold 0 every non-zero magnitude is kept, because the kernels drop only those not
    // above it.
    x->thresh = 0.0;
    x->mode = 0;
  }
  return x;
}

// The struct's own fields hold no memory or handles, so there is nothing to release.
void kyv_sobel_free(kyv_sobel*) {}

kyv_err kyv_sobel_matrix_calc(kyv_sobel* x, void* inputs, void* outputs) {
  // The kernels treat the sizes as the edge of both matrices: if the input is wider, its last used
  // column still takes itself as right neighbour.
  return kyv::frame::matrix_calc(x, inputs, outputs, kyv::frame::Extent::Smaller,
                                 &kyv_sobel_calculate_ndim);
}

void kyv_sobel_calculate_ndim(kyv_sobel* x, long dimcount, long* sizes, long planecount,
                              kyv_matrix_info* in_minfo, char* bip, kyv_matrix_info* out_minfo,
                              char* bop) {
  // A slice uses sizes[0] and sizes[1] only; dimensions beyond these are the walker's concern.
  kyv::frame::walk(&slice, x, dimcount, sizes, planecount, in_minfo, bip, out_minfo, bop, false);
}

void* zub_kyv_sobel_new(symbol*, long argc, atom* argv) {
  return kyv::frame::box_new(zub_kyv_sobel_class, "kyv_sobel", "kyv.sobel", argc, argv);
}

void zub_kyv_sobel_free(Box* x) { kyv::frame::box_free(x); }
