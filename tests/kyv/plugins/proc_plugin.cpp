// A matrix box with a procedure of its own, for the framework's tests: "kyvtest.proc" reports
// the width of each matrix that arrives on its dump outlet, between two console lines. It
// links the framework and resolves the host's API by name when loaded.
#include "zub/zub.h"
#include "frame/operator_frame.h"

namespace {

struct ProcOp {
  object ob;
};

messlist* g_box = nullptr;
void* g_op = nullptr;

void* op_new() { return kyv_object_alloc(g_op); }
void op_free(ProcOp*) {}
kyv_err op_calc(ProcOp*, void*, void*) { return KYV_ERR_GENERIC; }

kyv_err proc(kyv::frame::Box* x, void* mop) {
  void* inputs = kyv_object_method(mop, _kyv_sym_getinputlist);
  void* in = kyv_object_method(inputs, _kyv_sym_getindex, 0L);
  kyv_matrix_info info{};
  kyv_object_method(in, _kyv_sym_getinfo, &info);
  post("proc begins");
  atom a;
  atom_setlong(&a, int32_t(info.dim[0]));
  zub_kyv_obex_dumpout(x, gensym("width"), 1, &a);
  post("proc ends");
  return KYV_ERR_NONE;
}

void* box_new(symbol*, long argc, atom* argv) {
  return kyv::frame::box_new(g_box, "kyvtest_proc", "kyvtest.proc", argc, argv);
}
void box_free(kyv::frame::Box* x) { kyv::frame::box_free(x); }

}  // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
  g_op = kyv_class_new(gensym("kyvtest_proc"), zub::sdk::to_method(&op_new), zub::sdk::to_method(&op_free),
                       long(sizeof(ProcOp)), 0);
  kyv_class_addadornment(g_op, kyv_object_new(_kyv_sym_kyv_mop, 1L, 1L));
  kyv_class_addmethod(g_op, zub::sdk::to_method(&op_calc), "matrix_calc", ATYPE_CANT, 0);
  kyv_class_register(g_op);
  setup(&g_box, zub::sdk::to_method(&box_new), zub::sdk::to_method(&box_free), long(sizeof(kyv::frame::Box)),
        nullptr, ATYPE_GIMME, 0);
  void* cex = zub_kyv_classex_setup(long(offsetof(kyv::frame::Box, kyvobex)));
  zub_kyv_classex_mop_wrap(cex, g_op, KYV_MOP_FLAGS_OWN_OUTPUT);
  zub_kyv_classex_mop_mproc(cex, g_op, zub::sdk::to_method(&proc));
  zub_kyv_classex_standard_wrap(cex, g_op, 0);
}
