// The operator frame every matrix bundle shares ("matrix_calc": its checks, locks and walk over
// dimensions) and the box around it (output shape, errors, attribute messages), seen through
// the built kyv.sobel and kyv.mxform2d.
#include <gtest/gtest.h>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/kyv/kyv_fixture.h"

namespace zub::test {
namespace {

class FrameTest : public KyvTest {
 protected:
  void TearDown() override {
    for (kyv_list* l : lists_) object_free(l);
    lists_.clear();
    KyvTest::TearDown();
  }
  // A list of one matrix (or none), not owning it.
  kyv_list* list_of(kyv_matrix* m) {
    void* items[1] = {m};
    auto* l = static_cast<kyv_list*>(kyv_list_new(m ? 1 : 0, items));
    lists_.push_back(l);
    return l;
  }
  // Runs the operator of a new box of the class on the two matrices.
  kyv_err calc(const char* classname, kyv_matrix* in, kyv_matrix* out,
               const std::vector<atom>& args = {}) {
    object* b = box(classname, args);
    EXPECT_NE(b, nullptr);
    if (!b) return -1;
    void* op = zub_kyv_obex_kyvob_get(b);
    return kyv_err(intptr_t(
        kyv_object_method(op, _kyv_sym_matrix_calc, list_of(in), list_of(out))));
  }
  std::vector<kyv_list*> lists_;
};

TEST_F(FrameTest, FailedChecksLeaveTheOutputAndTheLocksAsTheyWere) {
  struct Case {
    const char* what;
    symbol* in_type;
    long in_planes;
    symbol* out_type;
    long out_planes;
    kyv_err expected;
  } cases[] = {
      {"types differ", _kyv_sym_char, 1, _kyv_sym_float32, 1, KYV_ERR_MISMATCH_TYPE},
      {"plane counts differ", _kyv_sym_char, 4, _kyv_sym_char, 1, KYV_ERR_MISMATCH_PLANE},
      {"input without data", _kyv_sym_char, 0, _kyv_sym_char, 1, KYV_ERR_INVALID_INPUT},
      {"output without data", _kyv_sym_char, 1, _kyv_sym_char, 0, KYV_ERR_INVALID_OUTPUT},
  };
  for (const char* op : {"kyv.sobel", "kyv.mxform2d"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(op) + ": " + c.what);
      kyv_matrix* in = matrix(c.in_type, c.in_planes, {4, 3});
      kyv_matrix* out = matrix(c.out_type, c.out_planes, {4, 3});
      if (out->data) fill(out, [](long, long, long) { return 9.0; });
      in->lock = 0;
      out->lock = 1;
      EXPECT_EQ(calc(op, in, out, {A("@boundmode"), A(1)}), c.expected);
      EXPECT_EQ(in->lock, 0);
      EXPECT_EQ(out->lock, 1);
      if (out->data) {
        EXPECT_EQ(get(out, 2, 1, 0), 9);
      }
    }
    SCOPED_TRACE(op);
    kyv_matrix* m = matrix(_kyv_sym_char, 1, {2, 2});
    object* b = box(op);
    void* x = zub_kyv_obex_kyvob_get(b);
    EXPECT_EQ(intptr_t(kyv_object_method(x, _kyv_sym_matrix_calc, list_of(nullptr), list_of(m))),
              KYV_ERR_INVALID_PTR);
    EXPECT_EQ(intptr_t(kyv_object_method(x, _kyv_sym_matrix_calc, list_of(m), nullptr)),
              KYV_ERR_INVALID_PTR);
    EXPECT_EQ(m->lock, 0);
  }
}

TEST_F(FrameTest, AMatrixOfNoDimensionsWritesNothing) {
  for (const char* op : {"kyv.sobel", "kyv.mxform2d"}) {
    SCOPED_TRACE(op);
    kyv_matrix* in = matrix(_kyv_sym_char, 1, {});
    kyv_matrix* out = matrix(_kyv_sym_char, 1, {});
    in->data[0] = 50;
    out->data[0] = 9;
    EXPECT_EQ(calc(op, in, out, {A("@boundmode"), A(1)}), KYV_ERR_NONE);
    EXPECT_EQ(out->data[0], 9);
  }
}

TEST_F(FrameTest, ThreeDimensionsAreWalkedSliceBySliceEachByItsOwnStride) {
  // Slice z of the input steps from 0 to 255 after column z. The output's rows are longer, so
  // its slices lie at another stride than the input's.
  kyv_matrix* in = matrix(_kyv_sym_char, 1, {5, 4, 4});
  kyv_matrix* out = matrix(_kyv_sym_char, 1, {20, 4, 4});
  ASSERT_NE(in->info.dimstride[2], out->info.dimstride[2]);
  for (long z = 0; z < 4; ++z)
    for (long y = 0; y < 4; ++y)
      for (long x = 0; x < 20; ++x) {
        if (x < 5) set(in, x, y, 0, x > z ? 255 : 0, z);
        set(out, x, y, 0, 9, z);
      }
  ASSERT_EQ(calc("kyv.sobel", in, out), KYV_ERR_NONE);
  for (long z = 0; z < 4; ++z)
    for (long y = 0; y < 4; ++y)
      for (long x = 0; x < 20; ++x) {
        const double expected = x >= 5 ? 9 : (x == z || x == z + 1) ? 255 : 0;
        EXPECT_EQ(get(out, x, y, 0, z), expected) << x << "," << y << "," << z;
      }
  // The transform copies each slice as far as the input reaches in depth; deeper output slices
  // have no input slice and keep what they held.
  kyv_matrix* deep = matrix(_kyv_sym_char, 1, {5, 4, 6});
  for (long z = 0; z < 6; ++z) set(deep, 1, 1, 0, 9, z);
  ASSERT_EQ(calc("kyv.mxform2d", in, deep), KYV_ERR_NONE);
  for (long z = 0; z < 6; ++z)
    EXPECT_EQ(get(deep, 1, 1, 0, z), z < 4 ? (1 > z ? 255 : 0) : 9) << z;
}

TEST_F(FrameTest, EdgesTakeTheSmallerExtentAndTheTransformEveryOutputCell) {
  // 320 x 240 in, 160 x 480 out. The input steps to 255 at column 160, which the edge detector
  // never reaches: its column 159 is the last one (R is C there).
  kyv_matrix* in = matrix(_kyv_sym_char, 1, {320, 240});
  fill(in, [](long x, long, long) { return x >= 160 ? 255.0 : 0.0; });
  set(in, 158, 100, 0, 10);
  kyv_matrix* out = matrix(_kyv_sym_char, 1, {160, 480});
  fill(out, [](long, long, long) { return 9.0; });
  ASSERT_EQ(calc("kyv.sobel", in, out), KYV_ERR_NONE);
  EXPECT_EQ(get(out, 159, 50, 0), 0);
  EXPECT_EQ(get(out, 159, 100, 0), 20);  // L = 10 two ways: Gx = -20
  EXPECT_EQ(get(out, 100, 239, 0), 0);
  EXPECT_EQ(get(out, 100, 240, 0), 9);
  EXPECT_EQ(get(out, 159, 479, 0), 9);
  // The transform (identity, clear outside) writes all 160 x 480 cells.
  fill(out, [](long, long, long) { return 9.0; });
  ASSERT_EQ(calc("kyv.mxform2d", in, out, {A("@boundmode"), A(1)}), KYV_ERR_NONE);
  EXPECT_EQ(get(out, 158, 100, 0), 10);
  EXPECT_EQ(get(out, 159, 239, 0), 0);
  EXPECT_EQ(get(out, 100, 240, 0), 0);
  EXPECT_EQ(get(out, 159, 479, 0), 0);
}

// ---- the box ----

TEST_F(FrameTest, TheOutputFollowsTheInputExceptWhatTheBoxFixes) {
  struct Case {
    const char* what;
    std::vector<atom> args;
    symbol* type;
    long planes;
    std::vector<long> dims;
  } cases[] = {
      {"nothing fixed", {}, _kyv_sym_float32, 3, {6, 5, 2}},
      {"dims fixed", {A("@dim"), A(4), A(2)}, _kyv_sym_float32, 3, {4, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    object* b = box("kyv.mxform2d", c.args);
    ASSERT_NE(b, nullptr);
    std::vector<Heard>* out = listen(b, 0);
    kyv_matrix* in = matrix(_kyv_sym_float32, 3, {6, 5, 2});
    set(in, 1, 1, 2, 0.25);
    send_matrix(b, in);
    kyv_matrix* m = heard_matrix(*out);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m, in);
    EXPECT_EQ(m->info.type, c.type);
    EXPECT_EQ(m->info.planecount, c.planes);
    ASSERT_EQ(m->info.dimcount, long(c.dims.size()));
    for (size_t i = 0; i < c.dims.size(); ++i) EXPECT_EQ(m->info.dim[i], c.dims[i]);
    EXPECT_EQ(get(m, 1, 1, 2), 0.25f);
    // "bang" sends the same matrix again.
    out->clear();
    send(b, "bang");
    EXPECT_EQ(heard_matrix(*out), m);
  }
}

TEST_F(FrameTest, TheBoxReportsWhatItCannotComputeAndSendsNothing) {
  object* b = box("kyv.sobel", {A("@type"), A("float32"), A("@planecount"), A(1)});
  ASSERT_NE(b, nullptr);
  std::vector<Heard>* out = listen(b, 0);
  std::vector<Heard>* dump = listen(b, 1);
  kyv_matrix* in = matrix(_kyv_sym_char, 1, {4, 4});
  console_.clear();
  send_matrix(b, in);
  atom none = A("no_such_matrix");
  send(b, "kyv_matrix", {none});
  send(b, "kyv_matrix", {A(3)});
  send(b, "type", {A("int16")});
  send(b, "planecount", {A(40)});
  send(b, "nosuchattr", {A(1)});
  send(b, "dim", {A(100000), A(100000)});
  EXPECT_TRUE(out->empty());
  EXPECT_EQ(console_.texts(),
            (std::vector<std::string>{"kyv.sobel: matrix types do not match ('MSTP')",
                                      "kyv.sobel: no matrix named no_such_matrix",
                                      "kyv.sobel: no matrix named (none)",
                                      "kyv.sobel: unknown matrix type int16",
                                      "kyv.sobel: planecount 40 out of range 1-32",
                                      "doesn't understand \"nosuchattr\"",
                                      "kyv.sobel: out of memory ('OMEM')"}));
  send(b, "gettype");
  send(b, "getdim");
  ASSERT_EQ(dump->size(), 2u);
  EXPECT_EQ(atom_getsym(&(*dump)[0].atoms[0]), _kyv_sym_float32);
  EXPECT_EQ((*dump)[1].atoms.size(), 2u);
}

TEST_F(FrameTest, AnUnknownAttributeArgumentIsReported) {
  console_.clear();
  object* b = box("kyv.sobel", {A("@thresh"), A(0.25), A("@colour"), A(3)});
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(console_.texts(), (std::vector<std::string>{"kyv.sobel: no attribute colour"}));
  std::vector<Heard>* dump = listen(b, 1);
  send(b, "getthresh");
  ASSERT_EQ(dump->size(), 1u);
  EXPECT_EQ(atom_getfloat(&(*dump)[0].atoms[0]), 0.25f);
}

}  // namespace
}  // namespace zub::test
