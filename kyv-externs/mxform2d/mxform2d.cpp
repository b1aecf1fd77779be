// kyv.mxform2d: the bundle's entry point, its operator class "kyv_mxform2d" and its box class.
#include <cstddef>

#include "frame/operator_frame.h"
#include "mxform2d/mxform2d.h"

using kyv::frame::Box;

extern "C" {
// The box class, filled in by install_box when ext_main runs and passed to box_new for each new
// box.
__attribute__((visibility("default"))) messlist* zub_kyv_mxform2d_class = nullptr;
// The operator class, set at the end of kyv_mxform2d_init. kyv_mxform2d_new allocates from it, so
// no instance can be made before then.
__attribute__((visibility("default"))) void* _kyv_mxform2d_class = nullptr;
}

KYV_EXPORT long kyv_mxform2d_init(void);
KYV_EXPORT kyv_mxform2d* kyv_mxform2d_new(void);
KYV_EXPORT void kyv_mxform2d_free(kyv_mxform2d* x);
KYV_EXPORT kyv_err kyv_mxform2d_matrix_calc(kyv_mxform2d* x, void* inputs, void* outputs);
KYV_EXPORT void kyv_mxform2d_calculate_ndim(long dimcount, long* sizes, long planecount,
                                            kyv_mxform2d* x, kyv_matrix_info* in_minfo, char* bip,
                                            kyv_matrix_info* out_minfo, char* bop);
KYV_EXPORT void* zub_kyv_mxform2d_new(symbol* s, long argc, atom* argv);
KYV_EXPORT void zub_kyv_mxform2d_free(Box* x);
KYV_EXPORT void ext_main(void* r);

namespace {

// One 2-D slice: the family by the transform (fixed point taken afresh now), the kernel by the
// input's type; another type writes nothing.
void slice(kyv_mxform2d* x, long* sizes, long planecount, kyv_matrix_info* in_minfo, char* bip,
           kyv_matrix_info* out_minfo, char* bop) {
  // The paired kernels share one signature, so each branch picks a function and passes the same
  // argument list. Only the input's type is examined here; the output's is not compared with it.
  const bool cheap = kyv::mxform2d::affine(x);
  symbol* t = in_minfo->type;
  if (t == _kyv_sym_char) {
    (cheap ? kyv_mxform2d_calculate_2d_char_cheap : kyv_mxform2d_calculate_2d_char)(
        sizes, planecount, x, in_minfo, bip, out_minfo, bop);
  } else if (t == _kyv_sym_long) {
    (cheap ? kyv_mxform2d_calculate_2d_long_cheap : kyv_mxform2d_calculate_2d_long)(
        sizes, planecount, x, in_minfo, bip, out_minfo, bop);
  } else if (t == _kyv_sym_float32) {
    (cheap ? kyv_mxform2d_calculate_2d_float32_cheap : kyv_mxform2d_calculate_2d_float32)(
        sizes, planecount, x, in_minfo, bip, out_minfo, bop);
  } else if (t == _kyv_sym_float64) {
    (cheap ? kyv_mxform2d_calculate_2d_float64_cheap : kyv_mxform2d_calculate_2d_float64)(
        sizes, planecount, x, in_minfo, bip, out_minfo, bop);
  }
}

// The frame's walk takes the operator first.
void ndim(kyv_mxform2d* x, long dimcount, long* sizes, long planecount, kyv_matrix_info* in_minfo,
          char* bip, kyv_matrix_info* out_minfo, char* bop) {
  kyv_mxform2d_calculate_ndim(dimcount, sizes, planecount, x, in_minfo, bip, out_minfo, bop);
}

// The null getter and setter matter for long attributes: with both absent the framework installs
// its 64-bit accessors. Numbers are cast to long because they travel as pointer-sized words.
void* attr(const char* name, symbol* type, size_t offset) {
  return kyv_object_new(_kyv_sym_kyv_attr_offset, name, type, long(KYV_ATTR_FLAGS_USER), nullptr,
                        nullptr, long(offset));
}

}  // namespace

void ext_main(void*) {
  // The operator class is set up before the box class that refers to it by name.
  kyv_mxform2d_init();
  kyv::frame::install_box(&zub_kyv_mxform2d_class, zub::sdk::to_method(&zub_kyv_mxform2d_new),
                          zub::sdk::to_method(&zub_kyv_mxform2d_free), "kyv_mxform2d");
}

long kyv_mxform2d_init(void) {
  void* c = kyv_class_new(gensym("kyv_mxform2d"), zub::sdk::to_method(&kyv_mxform2d_new),
                          zub::sdk::to_method(&kyv_mxform2d_free), long(sizeof(kyv_mxform2d)), 0);
  // The result is 0 here as well as on success, so _kyv_mxform2d_class is what shows whether the
  // class exists.
  if (!c) return 0;
  // Declares one input and one output matrix.
  kyv_class_addadornment(c, kyv_object_new(_kyv_sym_kyv_mop, 1L, 1L));
  kyv_class_addmethod(c, zub::sdk::to_method(&kyv_mxform2d_matrix_calc), "matrix_calc", ATYPE_CANT, 0);
  // Nine doubles stored inside the object. The 0 before the offset is the attribute's count
  // offset, and the size is the fixed 9.
  kyv::frame::add_attr(
      c,
      kyv_object_new(_kyv_sym_kyv_attr_offset_array, "mxform", _kyv_sym_float64, 9L,
                     long(KYV_ATTR_FLAGS_USER), nullptr, nullptr, 0L,
                     long(offsetof(kyv_mxform2d, mxform))),
      "\"Matrix Transform\"");
  // Both offsets are read and written as eight bytes through the framework's accessors, so their
  // struct fields have to stay 64 bits wide.
  kyv::frame::add_attr(c, attr("offset_x", _kyv_sym_long, offsetof(kyv_mxform2d, offset_x)),
                       "\"Offset X\"");
  kyv::frame::add_attr(c, attr("offset_y", _kyv_sym_long, offsetof(kyv_mxform2d, offset_y)),
                       "\"Offset Y\"");
  kyv::frame::add_attr(c, attr("boundmode", _kyv_sym_char, offsetof(kyv_mxform2d, boundmode)),
                       "Boundmode");
  kyv::frame::add_attr(c, attr("interp", _kyv_sym_char, offsetof(kyv_mxform2d, interp)),
                       "Interp");
  // Registration follows the methods and attributes, so a class found by name is already complete.
  kyv_class_register(c);
  _kyv_mxform2d_class = c;
  return 0;
}

kyv_mxform2d* kyv_mxform2d_new(void) {
  auto* x = static_cast<kyv_mxform2d*>(kyv_object_alloc(_kyv_mxform2d_class));
  if (x) {
    // i % 4 is 0 for 0, 4 and 8, the diagonal of a 3 x 3 matrix, so a new operator starts with the
    // identity transform.
    for (int i = 0; i < 9; ++i) x->mxform[i] = i % 4 == 0 ? 1.0 : 0.0;
    x->offset_x = x->offset_y = 0;
    x->boundmode = 0;
    x->interp = 0;
  }
  return x;
}

// The constructor allocates nothing beyond the object itself, so there is nothing to release.
void kyv_mxform2d_free(kyv_mxform2d*) {}

kyv_err kyv_mxform2d_matrix_calc(kyv_mxform2d* x, void* inputs, void* outputs) {
  // The frame receives ndim, which forwards to kyv_mxform2d_calculate_ndim; that hands slice to
  // the frame's walk, and slice picks the kernel.
  return kyv::frame::matrix_calc(x, inputs, outputs, kyv::frame::Extent::Output, &ndim);
}

void kyv_mxform2d_calculate_ndim(long dimcount, long* sizes, long planecount, kyv_mxform2d* x,
                                 kyv_matrix_info* in_minfo, char* bip, kyv_matrix_info* out_minfo,
                                 char* bop) {
  kyv::frame::walk(&slice, x, dimcount, sizes, planecount, in_minfo, bip, out_minfo, bop, true);
}

void* zub_kyv_mxform2d_new(symbol*, long argc, atom* argv) {
  // The symbol is ignored; the creation arguments go on to the frame with the operator class's
  // name.
  return kyv::frame::box_new(zub_kyv_mxform2d_class, "kyv_mxform2d", "kyv.mxform2d", argc, argv);
}

void zub_kyv_mxform2d_free(Box* x) { kyv::frame::box_free(x); }
