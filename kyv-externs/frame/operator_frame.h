// The frame every matrix operator bundle shares: the box record, the bundle's set-up, the box's
// creation and release, the checks of "matrix_calc" and the walk over dimensions above the
// second. Each bundle names its own functions and calls these with its names and kernels.
#pragma once

#include <algorithm>
#include <cstddef>

#ifdef ZUB_SOURCE_TREE
// Zub's tests of the matrix plug-ins, beside the program's own headers.
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/legacy.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#else
#include "zub/zub.h"
#endif
#include "zub/kyvern.h"

// What a bundle exports besides ext_main: its kernels, class functions and class pointers.
#define KYV_EXPORT extern "C" __attribute__((visibility("default")))

namespace kyv::frame {

// The box: Zub's object header and the slot the framework keeps its per-box data in.
struct Box {
  object ob;
  void* kyvobex;
};

// One 2-D slice: sizes[0] columns by sizes[1] rows of `planecount` planes.
template <class Op>
using Slice = void (*)(Op* x, long* sizes, long planecount, kyv_matrix_info* in_minfo, char* bip,
                       kyv_matrix_info* out_minfo, char* bop);

// Walks the dimensions above the second, from the highest down, each slice's data found through
// its own matrix's stride. With `stop_at_input`, a dimension is walked only as far as the input
// reaches (an input with fewer dimensions reads 1 there): the output beyond it is left as it was.
template <class Op>
void walk(Slice<Op> slice, Op* x, long dimcount, long* sizes, long planecount,
          kyv_matrix_info* in_minfo, char* bip, kyv_matrix_info* out_minfo, char* bop,
          bool stop_at_input) {
  if (dimcount < 1) return;
  if (dimcount == 1) {
    sizes[1] = 1;
    dimcount = 2;
  }
  if (dimcount == 2) {
    slice(x, sizes, planecount, in_minfo, bip, out_minfo, bop);
    return;
  }
  const long d = dimcount - 1;
  long n = sizes[d];
  if (n < 1) return;
  if (stop_at_input) n = std::min(n, in_minfo->dim[d]);
  for (long i = 0; i < n; ++i)
    walk(slice, x, dimcount - 1, sizes, planecount, in_minfo, bip + i * in_minfo->dimstride[d],
         out_minfo, bop + i * out_minfo->dimstride[d], stop_at_input);
}

// How far each dimension is walked: the output's sizes, or per dimension the smaller of the
// input's and the output's.
enum class Extent { Output, Smaller };

// "matrix_calc": takes input 0 and output 0, locks both, checks them and runs `ndim` over the
// output's dimensions; both locks are restored on every path that took them.
template <class Op>
kyv_err matrix_calc(Op* x, void* inputs, void* outputs, Extent extent,
                    void (*ndim)(Op* x, long dimcount, long* sizes, long planecount,
                                 kyv_matrix_info* in_minfo, char* bip,
                                 kyv_matrix_info* out_minfo, char* bop)) {
  void* in = inputs ? kyv_object_method(inputs, _kyv_sym_getindex, 0L) : nullptr;
  void* out = outputs ? kyv_object_method(outputs, _kyv_sym_getindex, 0L) : nullptr;
  if (!x || !in || !out) return KYV_ERR_INVALID_PTR;
  const long in_saved = long(intptr_t(kyv_object_method(in, _kyv_sym_lock, 1L)));
  const long out_saved = long(intptr_t(kyv_object_method(out, _kyv_sym_lock, 1L)));
  kyv_matrix_info in_minfo{}, out_minfo{};
  char* bip = nullptr;
  char* bop = nullptr;
  kyv_object_method(in, _kyv_sym_getinfo, &in_minfo);
  kyv_object_method(out, _kyv_sym_getinfo, &out_minfo);
  kyv_object_method(in, _kyv_sym_getdata, &bip);
  kyv_object_method(out, _kyv_sym_getdata, &bop);
  kyv_err err = KYV_ERR_NONE;
  if (!bip) {
    err = KYV_ERR_INVALID_INPUT;
  } else if (!bop) {
    err = KYV_ERR_INVALID_OUTPUT;
  } else if (in_minfo.type != out_minfo.type) {
    err = KYV_ERR_MISMATCH_TYPE;
  } else if (in_minfo.planecount != out_minfo.planecount) {
    err = KYV_ERR_MISMATCH_PLANE;
  } else {
    long sizes[KYV_MATRIX_MAX_DIMCOUNT];
    const long n = std::clamp(out_minfo.dimcount, 0L, long(KYV_MATRIX_MAX_DIMCOUNT));
    for (long i = 0; i < KYV_MATRIX_MAX_DIMCOUNT; ++i) {
      sizes[i] = out_minfo.dim[i];
      if (extent == Extent::Smaller) sizes[i] = std::min(sizes[i], in_minfo.dim[i]);
    }
    ndim(x, n, sizes, in_minfo.planecount, &in_minfo, bip, &out_minfo, bop);
  }
  kyv_object_method(out, _kyv_sym_lock, out_saved);
  kyv_object_method(in, _kyv_sym_lock, in_saved);
  return err;
}

// Adds an attribute to the operator class with its label.
inline void add_attr(void* c, void* attr, const char* label) {
  if (!attr) return;
  kyv_class_addattr(c, attr);
  object_addattr_parse(attr, "label", gensym("symbol"), 0, label);
}

// The box class of the bundle being loaded, around operators of class `opclass`.
inline void install_box(messlist** boxclass, method mnew, method mfree, const char* opclass) {
  setup(boxclass, mnew, mfree, long(sizeof(Box)), nullptr, ATYPE_GIMME, 0);
  void* cex = zub_kyv_classex_setup(long(offsetof(Box, kyvobex)));
  void* c = kyv_class_findbyname(gensym(opclass));
  zub_kyv_classex_mop_wrap(cex, c, 0);
  zub_kyv_classex_standard_wrap(cex, c, 0);
  addmess(zub::sdk::direct_method<&zub_kyv_mop_assist>(), "assist", ATYPE_CANT, 0);
}

// A new box around a new operator; null (the box freed) when the operator cannot be made.
inline void* box_new(messlist* boxclass, const char* opclass, const char* boxname, long argc,
                     atom* argv) {
  void* box = zub_kyv_obex_new(boxclass, gensym(opclass));
  if (!box) return nullptr;
  void* op = kyv_object_new(gensym(opclass));
  if (!op) {
    kyv_object_error(box, "%s: could not allocate object", boxname);
    freeobject(static_cast<object*>(box));
    return nullptr;
  }
  zub_kyv_mop_setup_simple(box, op, argc, argv);
  zub_kyv_attr_args(box, int16_t(argc), argv);
  return box;
}

inline void box_free(void* box) {
  zub_kyv_mop_free(box);
  kyv_object_free(zub_kyv_obex_kyvob_get(box));
  zub_kyv_obex_free(box);
}

}  // namespace kyv::frame
