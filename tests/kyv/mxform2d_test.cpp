// kyv.mxform2d: the inverse mapping in 16.16 fixed point, nearest and bilinear sampling, the
// boundary modes, and the attributes, through boxes made from the built bundle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kyv-externs/mxform2d/mxform2d.h"
#include "tests/kyv/kyv_fixture.h"

namespace zub::test {
namespace {

class MxformTest : public KyvTest {
 protected:
  // A box whose operator is answered; its output is listened to.
  object* mxform(const std::vector<atom>& args = {}) {
    object* b = box("kyv.mxform2d", args);
    if (b) out_ = listen(b, 0);
    return b;
  }
  kyv_mxform2d* op(object* b) { return static_cast<kyv_mxform2d*>(zub_kyv_obex_kyvob_get(b)); }
  // Runs the box on the input; the output keeps its previous contents where nothing is written.
  kyv_matrix* run(object* b, kyv_matrix* in) {
    send_matrix(b, in);
    return heard_matrix(*out_);
  }
  std::vector<Heard>* out_ = nullptr;
};

// A row of 10 cells whose value is the column (+ 1, so that 0 means "cleared"), one plane.
kyv_matrix_info row10() {
  kyv_matrix_info info{};
  info.type = _kyv_sym_char;
  info.planecount = 1;
  info.dimcount = 2;
  info.dim[0] = 10;
  info.dim[1] = 1;
  return info;
}

TEST_F(MxformTest, TheIdentityCopiesEveryTypeInBothSamplingModes) {
  for (symbol* type : {_kyv_sym_char, _kyv_sym_long, _kyv_sym_float32, _kyv_sym_float64}) {
    for (long interp : {0L, 1L}) {
      SCOPED_TRACE(std::string(type->name) + (interp ? " bilinear" : " nearest"));
      object* b = mxform({A("@interp"), A(interp), A("@boundmode"), A(1)});
      kyv_matrix* in = matrix(type, 3, {7, 5});
      fill(in, [](long x, long y, long k) { return double((x * 31 + y * 17 + k * 5) % 200); });
      kyv_matrix* out = run(b, in);
      ASSERT_NE(out, nullptr);
      for (long y = 0; y < 5; ++y)
        for (long x = 0; x < 7; ++x)
          for (long k = 0; k < 3; ++k) ASSERT_EQ(get(out, x, y, k), get(in, x, y, k));
    }
  }
}

TEST_F(MxformTest, OffsetsScaleAndTheProjectiveColumnMoveWhereCellsAreRead) {
  struct Case {
    const char* what;
    std::vector<double> mxform;
    long offset_x;
    long interp;
    long boundmode;
    // The input column each output column 0..9 of the row shows; -1: cleared (0).
    std::vector<long> shows;
  } cases[] = {
      {"offset_x 10", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 10, 0, 1,
       {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {"offset_x 3", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 3, 0, 1, {-1, -1, -1, 0, 1, 2, 3, 4, 5, 6}},
      {"scale 2", {2, 0, 0, 0, 2, 0, 0, 0, 1}, 0, 0, 1, {0, 2, 4, 6, 8, -1, -1, -1, -1, -1}},
      {"third column 0 0 0: cell (0, 0)", {1, 0, 0, 0, 1, 0, 0, 0, 0}, 0, 0, 1,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"third column 0 0 0, bilinear", {1, 0, 0, 0, 1, 0, 0, 0, 0}, 0, 1, 1,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // X16 = -65536 over W16 = 131072 is -0.5, cut toward zero: column 0, inside.
      {"projective -0.5", {0, 0, 0, 0, 1, 0, -1, 0, 2}, 0, 0, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // X16 = -32768 shifted right is -1: outside.
      {"affine -0.5", {0, 0, 0, 0, 1, 0, -0.5, 0, 1}, 0, 0, 1,
       {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    object* b = mxform({A("@interp"), A(c.interp), A("@boundmode"), A(c.boundmode), A("@offset_x"),
                        A(c.offset_x), A("@dim"), A(10), A(1)});
    for (int i = 0; i < 9; ++i) op(b)->mxform[i] = c.mxform[i];
    kyv_matrix_info info = row10();
    kyv_matrix* in = matrix(info.type, 1, {10, 1});
    fill(in, [](long x, long, long) { return double(x + 1); });
    kyv_matrix* out = run(b, in);
    ASSERT_NE(out, nullptr);
    for (long x = 0; x < 10; ++x) EXPECT_EQ(get(out, x, 0, 0), c.shows[size_t(x)] + 1) << x;
  }
}

TEST_F(MxformTest, BoundaryModesMapColumnsOutsideTheInput) {
  // Output column 0 of a 1 x 1 output maps to input column -offset_x of a row of 10.
  struct Case {
    long mode;
    long interp;
    long column;
    long shows;  // input column; -1: cleared; -2: kept
  } cases[] = {
      {2, 0, -1, 9},  {2, 1, -1, 8},  {2, 0, 10, 0},  {2, 1, 10, 0},  {2, 0, -21, 9},
      {3, 0, -5, 0},  {3, 0, 14, 9},  {3, 1, -5, 0},  {3, 1, 14, 9},  {4, 0, -1, 1},
      {4, 0, -10, 9}, {4, 0, 10, 9},  {4, 0, 19, 0},  {4, 0, 20, 0},
      // Folding -1 to 1 exchanges the column's weights: all of it goes to column 2.
      {4, 1, -1, 2},
      {1, 0, -1, -1}, {1, 1, 12, -1}, {0, 0, -1, -2}, {5, 0, -1, -2}, {-1, 1, 12, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.interp) + " column " +
                 std::to_string(c.column));
    object* b = mxform({A("@interp"), A(c.interp), A("@boundmode"), A(c.mode), A("@dim"), A(1),
                        A(1), A("@offset_x"), A(-c.column)});
    kyv_matrix* in = matrix(_kyv_sym_char, 1, {10, 1});
    fill(in, [](long x, long, long) { return double(x + 1); });
    // The output is made on the first matrix; its cell then holds what this run left.
    kyv_matrix* out = run(b, in);
    ASSERT_NE(out, nullptr);
    out->data[0] = 77;
    out = run(b, in);
    EXPECT_EQ(get(out, 0, 0, 0), c.shows == -2 ? 77 : c.shows + 1);
  }
}

TEST_F(MxformTest, BilinearCharWeighsNeighboursIn256ths) {
  // t6 = 0.5: each cell is the mean of columns x and x + 1 (128 / 128); the last column is copied.
  object* b = mxform({A("@interp"), A(1), A("@boundmode"), A(1)});
  send(b, "mxform", {A(1.0), A(0.0), A(0.0), A(0.0), A(1.0), A(0.0), A(0.5), A(0.0), A(1.0)});
  kyv_matrix* in = matrix(_kyv_sym_char, 1, {4, 2});
  const double row[] = {10, 20, 41, 255};
  fill(in, [&](long x, long, long) { return row[x]; });
  kyv_matrix* out = run(b, in);
  ASSERT_NE(out, nullptr);
  const double expected[] = {15, 30, 148, 255};  // (41 + 255) / 2 = 148
  for (long x = 0; x < 4; ++x) EXPECT_EQ(get(out, x, 1, 0), expected[x]) << x;
  // Fold with the row outside and the column's integer part 0: the column's weights swap.
  send(b, "boundmode", {A(4)});
  send(b, "offset_y", {A(-5)});
  send(b, "mxform", {A(1.0), A(0.0), A(0.0), A(0.0), A(1.0), A(0.0), A(0.25), A(0.0), A(1.0)});
  // Column 0: fraction 0.25 (weights 192 / 64, exchanged to 64 / 192); row 5 folds to row 1 of
  // 2 (quotient 2, even), the last row, which takes all the weight.
  out = run(b, in);
  EXPECT_EQ(get(out, 0, 0, 0), (64 * 10 + 192 * 20) * 256 >> 16);
}

TEST_F(MxformTest, FourAndThreePlaneCharGiveTheSameBytesPerPlane) {
  const double c = std::cos(0.3), s = std::sin(0.3);
  for (long interp : {0L, 1L}) {
    for (long mode : {1L, 2L, 3L, 4L}) {
      SCOPED_TRACE(std::to_string(interp) + "/" + std::to_string(mode));
      std::vector<double> m = {c, s, 0, -s, c, 0, 3.25, -2.5, 1};
      auto value = [](long x, long y, long k) { return double((x * 13 + y * 29 + k * 71) % 256); };
      object* b4 = mxform({A("@interp"), A(interp), A("@boundmode"), A(mode)});
      object* b3 = box("kyv.mxform2d", {A("@interp"), A(interp), A("@boundmode"), A(mode)});
      std::vector<Heard>* out3 = listen(b3, 0);
      for (int i = 0; i < 9; ++i) op(b4)->mxform[i] = op(b3)->mxform[i] = m[size_t(i)];
      kyv_matrix* in4 = matrix(_kyv_sym_char, 4, {23, 17});
      kyv_matrix* in3 = matrix(_kyv_sym_char, 3, {23, 17});
      fill(in4, value);
      fill(in3, value);
      kyv_matrix* r4 = run(b4, in4);
      send_matrix(b3, in3);
      kyv_matrix* r3 = heard_matrix(*out3);
      ASSERT_TRUE(r4 && r3);
      for (long y = 0; y < 17; ++y)
        for (long x = 0; x < 23; ++x)
          for (long k = 0; k < 3; ++k)
            ASSERT_EQ(get(r4, x, y, k), get(r3, x, y, k)) << x << "," << y << "," << k;
    }
  }
}

TEST_F(MxformTest, EntriesOutOfTheFixedRangeSaturateAndNotANumberIsZero) {
  EXPECT_EQ(kyv::mxform2d::fixed(0.5), 32768);
  EXPECT_EQ(kyv::mxform2d::fixed(-1.0 / 65536 / 2), 0);  // cut toward zero
  EXPECT_EQ(kyv::mxform2d::fixed(std::nan("")), 0);
  EXPECT_EQ(kyv::mxform2d::fixed(1e12), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(kyv::mxform2d::fixed(-1e12), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(kyv::mxform2d::fixed(std::numeric_limits<double>::infinity()),
            std::numeric_limits<int32_t>::max());
  // Extreme entries and offsets compute without fault: positions wrap, divisions are defined.
  for (long interp : {0L, 1L}) {
    object* b = mxform({A("@interp"), A(interp), A("@boundmode"), A(4)});
    kyv_mxform2d* x = op(b);
    const double big = std::numeric_limits<double>::max();
    double m[9] = {big, -big, std::nan(""), -big, big, -1.0 / 65536, 1e300, -1e300, -1.0 / 65536};
    for (int i = 0; i < 9; ++i) x->mxform[i] = m[i];
    kyv_attr_setlong(x, gensym("offset_x"), std::numeric_limits<long>::min());
    kyv_attr_setlong(x, gensym("offset_y"), std::numeric_limits<long>::max());
    kyv_matrix* in = matrix(_kyv_sym_long, 2, {9, 7});
    EXPECT_NE(run(b, in), nullptr);
  }
}

TEST(MxformKernels, AnInputOfNoColumnsOrRowsHasEveryCellOutside) {
  // Such an input reaches the kernels only when they are called directly: clearing writes,
  // wrap, clip and fold have no cell to take, and nothing is read.
  kyv_mxform2d x{};
  x.mxform[0] = x.mxform[4] = x.mxform[8] = 1;
  kyv_matrix_info in{}, out{};
  in.dimcount = out.dimcount = 2;
  in.planecount = out.planecount = 1;
  in.dim[0] = 0;
  in.dim[1] = 4;
  out.dim[0] = 3;
  out.dim[1] = 2;
  out.dimstride[0] = 1;
  out.dimstride[1] = 16;
  for (long mode : {1L, 2L, 3L, 4L, 0L}) {
    for (char interp : {0, 1}) {
      for (bool projective : {false, true}) {
        SCOPED_TRACE(std::to_string(mode) + "/" + std::to_string(interp) + "/" +
                     std::to_string(projective));
        x.boundmode = char(mode);
        x.interp = interp;
        x.mxform[8] = projective ? 2 : 1;
        uint8_t bytes[32];
        std::memset(bytes, 9, sizeof bytes);
        long sizes[2] = {3, 2};
        (projective ? kyv_mxform2d_calculate_2d_char : kyv_mxform2d_calculate_2d_char_cheap)(
            sizes, 1, &x, &in, nullptr, &out, reinterpret_cast<char*>(bytes));
        for (long y = 0; y < 2; ++y)
          for (long c = 0; c < 3; ++c) EXPECT_EQ(bytes[y * 16 + c], mode == 1 ? 0 : 9);
        EXPECT_EQ(bytes[3], 9);
      }
    }
  }
}

TEST_F(MxformTest, AttributesAreStoredAsSentAndReadBack) {
  object* b = mxform();
  send(b, "boundmode", {A(7)});
  send(b, "offset_x", {A(-12)});
  send(b, "mxform", {A(2.0), A(0.0), A(0.0), A(0.0), A(2.0)});
  EXPECT_EQ(op(b)->boundmode, 7);
  EXPECT_EQ(op(b)->offset_x, -12);
  EXPECT_EQ(op(b)->mxform[0], 2.0);
  EXPECT_EQ(op(b)->mxform[4], 2.0);
  std::vector<Heard>* dump = listen(b, 1);
  send(b, "getmxform");
  send(b, "getoffset_y");
  ASSERT_EQ(dump->size(), 2u);
  EXPECT_EQ((*dump)[0].atoms.size(), 9u);
  EXPECT_EQ((*dump)[1].selector, "offset_y");
  EXPECT_EQ(atom_getlong(&(*dump)[1].atoms[0]), 0);
}

}  // namespace
}  // namespace zub::test
