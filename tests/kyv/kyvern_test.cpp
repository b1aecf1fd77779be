// The matrix framework: matrix shapes and data, the matrix messages, 64-bit "long" attributes,
// and the box side (matrices in and out, output attributes, attribute messages).
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/kyv/kyv_fixture.h"
#include "tests/support/atoms.h"

namespace zub::test {
namespace {

// Each expected row stride is the row's bytes rounded up to a multiple of 16: three 4-byte cells
// take 12 bytes and get 16, a row of 17 gets 32, and two 24-byte cells fill 48 exactly. Later
// strides multiply by the dims, so the float64 case has 48 * 2 = 96 bytes a slice and 96 * 3 = 288
// in all.
TEST_F(KyvTest, MatrixShapesPadRowsAndReadOneBeyondTheirDims) {
  struct Case {
    const char* what;
    symbol* type;
    long planes;
    std::vector<long> dims;
    long stride0, stride1, stride2, size;
  } cases[] = {
      {"4-plane char, 3 x 2", _kyv_sym_char, 4, {3, 2}, 4, 16, 32, 32},
      {"1-plane char, row of 17", _kyv_sym_char, 1, {17}, 1, 32, 32, 32},
      {"3-plane float64, 2 x 2 x 3", _kyv_sym_float64, 3, {2, 2, 3}, 24, 48, 96, 288},
      {"long, 4 x 1", _kyv_sym_long, 1, {4, 1}, 4, 16, 16, 16},
      {"no dimensions: one cell", _kyv_sym_float32, 2, {}, 8, 16, 16, 16},
      {"0 planes: no data", _kyv_sym_char, 0, {4, 4}, 0, 0, 0, 0},
      {"a 0 dim: no data", _kyv_sym_char, 4, {4, 0}, 4, 16, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kyv_matrix* m = matrix(c.type, c.planes, c.dims);
    ASSERT_NE(m, nullptr);
    kyv_matrix_info info{};
    EXPECT_EQ(object_method(m, _kyv_sym_getinfo, &info), nullptr);
    EXPECT_EQ(info.dimstride[0], c.stride0);
    EXPECT_EQ(info.dimstride[1], c.stride1);
    EXPECT_EQ(info.dimstride[2], c.stride2);
    EXPECT_EQ(info.size, c.size);
    for (long i = long(c.dims.size()); i < KYV_MATRIX_MAX_DIMCOUNT; ++i) EXPECT_EQ(info.dim[i], 1);
    // Starting from a non-null pointer proves that getdata writes null for a matrix without data,
    // rather than leaving the variable alone.
    char* data = reinterpret_cast<char*>(1);
    object_method(m, _kyv_sym_getdata, &data);
    EXPECT_EQ(data != nullptr, c.size > 0);
    if (data) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % KYV_MATRIX_ROW_ALIGN, 0u);
    }
  }
}

TEST_F(KyvTest, RefusedShapesMakeNoMatrixAndLeaveOneUnchanged) {
  EXPECT_EQ(matrix(gensym("int16"), 1, {2, 2}), nullptr);
  EXPECT_EQ(matrix(_kyv_sym_char, 33, {2, 2}), nullptr);
  EXPECT_EQ(matrix(_kyv_sym_char, 1, {2, -1}), nullptr);
  // The product is 2^80 cells. Wrapped to 64 bits it would be 0 and pass for a matrix without
  // data, so the overflow itself has to be noticed.
  EXPECT_EQ(matrix(_kyv_sym_char, 1, {1L << 40, 1L << 40}), nullptr);
  kyv_matrix* m = matrix(_kyv_sym_char, 1, {2, 2});
  kyv_matrix_info bad = m->info;
  // Only this field of a valid description is changed, so the refusal can come from nothing else.
  // The checks below then show that the old shape and data survived it.
  bad.dimcount = 33;
  EXPECT_NE(object_method(m, _kyv_sym_setinfo, &bad), nullptr);
  EXPECT_EQ(m->info.dimcount, 2);
  EXPECT_NE(m->data, nullptr);
}

TEST_F(KyvTest, SetinfoKeepsTheDataOfTheSameShapeAndClearsANewOne) {
  kyv_matrix* m = matrix(_kyv_sym_char, 1, {4, 4});
  set(m, 1, 1, 0, 77);
  kyv_matrix_info info = m->info;
  object_method(m, _kyv_sym_setinfo, &info);
  EXPECT_EQ(get(m, 1, 1, 0), 77);
  // Rows of 4 and of 5 chars both pad to 16 bytes, so cell (1, 1) stays at byte 17. The 0 read
  // below therefore means the data was cleared, not that the cell moved.
  info.dim[0] = 5;
  object_method(m, _kyv_sym_setinfo, &info);
  EXPECT_EQ(m->info.dim[0], 5);
  EXPECT_EQ(get(m, 1, 1, 0), 0);
}

TEST_F(KyvTest, MatricesAreRegisteredUnderUniqueNamesAndLockReturnsThePreviousState) {
  kyv_matrix* a = matrix(_kyv_sym_char, 1, {1, 1});
  kyv_matrix* b = matrix(_kyv_sym_char, 1, {1, 1});
  ASSERT_NE(kyv_matrix_getname(a), kyv_matrix_getname(b));
  EXPECT_EQ(object_findregistered(gensym("kyvern"), kyv_matrix_getname(a)), a);
  EXPECT_EQ(object_findregistered(gensym("kyvern"), kyv_matrix_getname(b)), b);
  EXPECT_EQ(intptr_t(object_method(a, _kyv_sym_lock, 1L)), 0);
  EXPECT_EQ(intptr_t(object_method(a, _kyv_sym_lock, 1L)), 1);
  // Unlocking also returns the state before the call, which is why this is 1 while the field ends
  // at 0.
  EXPECT_EQ(intptr_t(object_method(a, _kyv_sym_lock, 0L)), 1);
  EXPECT_EQ(a->lock, 0);
}

TEST_F(KyvTest, LongAttributesHoldSixtyFourBitsAndCodeMaySetWhatUsersMayNot) {
  // A class of this test: a user attribute and a private one (a file handle, say).
  struct Op {
    object ob;
    long shown;
    long handle;
  };
  // Being static, it can be used by the lambda without a capture, which lets the lambda convert to
  // a plain function pointer. It also keeps a repeated run in one process from registering the
  // class twice.
  static void* op_class = nullptr;
  if (!op_class) {
    op_class = kyv_class_new(gensym("kyvtest_longs"), zub::to_method(+[]() -> void* {
                               return kyv_object_alloc(op_class);
                             }),
                             nullptr, long(sizeof(Op)), 0);
    kyv_class_addattr(op_class, kyv_object_new(_kyv_sym_kyv_attr_offset, "shown", _kyv_sym_long,
                                               long(KYV_ATTR_FLAGS_USER), nullptr, nullptr,
                                               long(offsetof(Op, shown))));
    kyv_class_addattr(op_class, kyv_object_new(_kyv_sym_kyv_attr_offset, "handle", _kyv_sym_long,
                                               0x300L, nullptr, nullptr,
                                               long(offsetof(Op, handle))));
    kyv_class_register(op_class);
  }
  auto* x = static_cast<Op*>(kyv_object_new(gensym("kyvtest_longs")));
  ASSERT_NE(x, nullptr);
  // This is 1099511627781, whose low 32 bits are just 5. A setter or getter that went through 32
  // bits would give 5 and fail the checks below.
  const long big = (1L << 40) + 5;
  EXPECT_EQ(kyv_attr_setlong(x, gensym("handle"), big), 0);
  EXPECT_EQ(x->handle, big);
  EXPECT_EQ(kyv_attr_getlong(x, gensym("handle")), big);
  // Through atoms the value is 32-bit: a message sets the field whole, reading saturates.
  atom a;
  // A negative value shows whether the sign reaches the upper half of the field. Writing only the
  // low 32 bits over a zero field would read back as 4294967289.
  atom_setlong(&a, -7);
  object_attr_setvalueof(x, gensym("shown"), 1, &a);
  EXPECT_EQ(x->shown, -7);
  x->shown = big;
  EXPECT_EQ(object_attr_getlong(x, gensym("shown")), INT32_MAX);
  // Its attributes are the object system's: attributes of attributes work on them.
  void* attr = class_attr_get(object_class(x), gensym("shown"));
  ASSERT_NE(attr, nullptr);
  // The inner quotes keep the two words together as one symbol, so one atom comes back below
  // instead of two.
  EXPECT_EQ(object_addattr_parse(attr, "label", gensym("symbol"), 0, "\"Shown Value\""), 0);
  long ac = 0;
  atom* av = nullptr;
  ASSERT_EQ(object_attr_attr_getvalueof(x, gensym("shown"), gensym("label"), &ac, &av), 0);
  ASSERT_EQ(ac, 1);
  EXPECT_STREQ(atom_getsym(av)->name, "Shown Value");
  // The getter was given a null pointer and allocated the atoms itself, so the caller has to free
  // them.
  sysmem_freeptr(av);
  // The object was made directly and is in none of the fixture's lists, so TearDown would not free
  // it.
  kyv_object_free(x);
}

TEST_F(KyvTest, CodesArePrintedAsTheObjectsErrors) {
  kyv_matrix* m = matrix(_kyv_sym_char, 1, {1, 1});
  kyv_error_code(m, KYV_ERR_MISMATCH_TYPE);
  // A code of no error prints nothing, so the console still holds the single row of the call
  // before it.
  kyv_error_code(m, KYV_ERR_NONE);
  ASSERT_EQ(console_.texts().size(), 1u);
  EXPECT_EQ(console_.texts()[0], "kyv_matrix: matrix types do not match ('MSTP')");
}

TEST_F(KyvTest, ABoxsOwnProcedureSeesTheInputAndItsMessagesLeaveAfterIt) {
  // "kyvtest.proc" keeps its output as it is and reports the input's width on its dump outlet.
  object* b = box("kyvtest.proc");
  ASSERT_NE(b, nullptr) << (console_.texts().empty() ? "" : console_.texts()[0]);
  std::vector<Heard>* dump = listen(b, 1);
  kyv_matrix* in = matrix(_kyv_sym_float32, 2, {7, 3});
  // Rows printed while the box was being made are dropped, so the comparison below and the row
  // count in the catcher's record cover this run alone.
  console_.clear();
  send_matrix(b, in);
  ASSERT_EQ(console_.texts(), (std::vector<std::string>{"proc begins", "proc ends"}));
  ASSERT_EQ(dump->size(), 1u);
  EXPECT_EQ((*dump)[0].selector, "width");
  EXPECT_EQ(atom_getlong(&(*dump)[0].atoms[0]), 7);
  // It was sent once the procedure had ended and the box's lock was let go.
  EXPECT_EQ((*dump)[0].console_rows, 2u);
  // The output was not shaped after the input.
  auto* mop = static_cast<kyv_mop*>(zub_kyv_obex_adornment_get(b, _kyv_sym_kyv_mop));
  ASSERT_NE(mop, nullptr);
  auto* out = static_cast<kyv_matrix*>(mop->outputs->items[0]);
  EXPECT_EQ(out->info.type, _kyv_sym_char);
  EXPECT_EQ(out->info.dim[0], 1);
  // The box's own input matrix did take the shape of the one sent, 7 wide, so only the output side
  // was left alone.
  EXPECT_EQ(static_cast<kyv_matrix*>(mop->inputs->items[0])->info.dim[0], 7);
}

}  // namespace
}  // namespace zub::test
