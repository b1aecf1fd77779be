// kyv.sobel: edge magnitudes with the Sobel and Prewitt weights, the edge rules, the threshold
// and its attributes, through boxes made from the built bundle.
#include <gtest/gtest.h>

#include <cmath>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/kyv/kyv_fixture.h"
#include "tests/support/atoms.h"

namespace zub::test {
namespace {

class SobelTest : public KyvTest {
 protected:
  // A box with the attribute arguments given, listened to on its matrix outlet.
  object* sobel(const std::vector<atom>& args = {}) {
    object* b = box("kyv.sobel", args);
    if (b) out_ = listen(b, 0);
    return b;
  }
  // Runs the box on the matrix and answers its output.
  kyv_matrix* run(object* b, kyv_matrix* in) {
    send_matrix(b, in);
    return heard_matrix(*out_);
  }
  std::vector<Heard>* out_ = nullptr;
};

TEST_F(SobelTest, TheTopLeftCornerTakesTheCentreRowAndColumnForWhatLiesOutside) {
  // 1 2 3 / 4 5 6 / 7 8 9: UL = U = UR = L = 1, R = 2, DL = D = 4, DR = 5, so Gx = 3, Gy = -13.
  object* b = sobel();
  ASSERT_NE(b, nullptr) << (console_.texts().empty() ? "" : console_.texts()[0]);
  kyv_matrix* in = matrix(_kyv_sym_char, 1, {3, 3});
  fill(in, [](long x, long y, long) { return double(1 + x + 3 * y); });
  kyv_matrix* out = run(b, in);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(get(out, 0, 0, 0), 16);
  // The centre: Gx = (3 + 12 + 9) - (1 + 8 + 7) = 8, Gy = (1 + 4 + 3) - (7 + 16 + 9) = -24.
  EXPECT_EQ(get(out, 1, 1, 0), 32);
  EXPECT_TRUE(console_.texts().empty()) << console_.texts()[0];
}

TEST_F(SobelTest, AStepFromZeroTo255MarksTheColumnsBesideIt) {
  // Columns 0-4 hold 0, columns 5-9 hold 255: |Gx| is 4 x 255 (Sobel) or 3 x 255 (Prewitt) in
  // columns 4 and 5, clipped to 255; a constant neighbourhood gives 0.
  for (long mode : {0L, 1L}) {
    SCOPED_TRACE(mode);
    object* b = sobel({A("@mode"), A(mode)});
    kyv_matrix* in = matrix(_kyv_sym_char, 1, {10, 6});
    fill(in, [](long x, long, long) { return x >= 5 ? 255.0 : 0.0; });
    kyv_matrix* out = run(b, in);
    ASSERT_NE(out, nullptr);
    for (long y = 0; y < 6; ++y)
      for (long x = 0; x < 10; ++x)
        EXPECT_EQ(get(out, x, y, 0), x == 4 || x == 5 ? 255 : 0) << x << "," << y;
  }
}

TEST_F(SobelTest, TheThresholdIsThreshTimes255CutToAnIntegerForIntegerTypes) {
  // Prewitt weights: a single cell of value v among 0s gives its right neighbour M = v. thresh
  // 0.5: T = 127 for char and long, 127.5 for float32.
  struct Case {
    symbol* type;
    double v;
    double expected;
  } cases[] = {
      {_kyv_sym_char, 127, 0},      {_kyv_sym_char, 128, 128},    {_kyv_sym_long, 127, 0},
      {_kyv_sym_long, 128, 128},    {_kyv_sym_float32, 127.5, 0}, {_kyv_sym_float32, 127.75, 127.75},
      {_kyv_sym_float64, 127.5, 0}, {_kyv_sym_float64, 128, 128},
  };
  object* b = sobel({A("@thresh"), A(0.5), A("@mode"), A(1)});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type->name) + " " + std::to_string(c.v));
    kyv_matrix* in = matrix(c.type, 1, {5, 5});
    set(in, 2, 2, 0, c.v);
    kyv_matrix* out = run(b, in);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(get(out, 3, 2, 0), c.expected);
    EXPECT_EQ(get(out, 1, 2, 0), c.expected);
  }
}

TEST_F(SobelTest, LongMagnitudesAreNotClippedAndSumsDoNotOverflow) {
  object* b = sobel({A("@thresh"), A(1.0)});
  kyv_matrix* in = matrix(_kyv_sym_long, 1, {5, 5});
  set(in, 2, 2, 0, 150);  // the cell right of it: M = 300 > T = 255
  kyv_matrix* out = run(b, in);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(get(out, 3, 2, 0), 300);
  EXPECT_EQ(get(out, 3, 1, 0), 300);  // DL weighs 1 in both gradients: |150| + |150|
  // Each side sums in 32 bits; the difference and magnitude do not overflow, and the low 32
  // bits are stored. One row: Gx = 4 R - 4 L.
  kyv_matrix* big = matrix(_kyv_sym_long, 1, {3, 1});
  set(big, 0, 0, 0, -536870912.0);
  set(big, 2, 0, 0, 536870911.0);
  out = run(b, big);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(get(out, 1, 0, 0), -4);  // M = 2147483644 + 2147483648, its low 32 bits
}

TEST_F(SobelTest, AttributesAreClippedAndReadBack) {
  object* b = sobel();
  send(b, "mode", {A(5)});
  send(b, "thresh", {A(-3.0)});
  std::vector<Heard>* dump = listen(b, 1);
  send(b, "getmode");
  send(b, "getthresh");
  ASSERT_EQ(dump->size(), 2u);
  EXPECT_EQ((*dump)[0].selector, "mode");
  EXPECT_EQ(atom_getlong(&(*dump)[0].atoms[0]), 1);
  EXPECT_EQ((*dump)[1].selector, "thresh");
  EXPECT_EQ(atom_getfloat(&(*dump)[1].atoms[0]), 0.0f);
}

TEST_F(SobelTest, PlaneCountsGiveTheSamePerPlaneResults) {
  // 4, 3 and 1 planes of one pattern, each plane its own picture.
  auto value = [](long x, long y, long k) { return double((x * 37 + y * 91 + k * 53) % 256); };
  object* b = sobel({A("@thresh"), A(0.1)});
  kyv_matrix* four = matrix(_kyv_sym_char, 4, {13, 7});
  fill(four, value);
  kyv_matrix* out4 = run(b, four);
  ASSERT_NE(out4, nullptr);
  std::vector<double> four_out;
  for (long k = 0; k < 4; ++k)
    for (long y = 0; y < 7; ++y)
      for (long x = 0; x < 13; ++x) four_out.push_back(get(out4, x, y, k));
  for (long planes : {3L, 1L}) {
    SCOPED_TRACE(planes);
    for (long k0 = 0; k0 + planes <= 4; k0 += planes) {
      kyv_matrix* in = matrix(_kyv_sym_char, planes, {13, 7});
      fill(in, [&](long x, long y, long k) { return value(x, y, k0 + k); });
      kyv_matrix* out = run(b, in);
      ASSERT_NE(out, nullptr);
      for (long k = 0; k < planes; ++k)
        for (long y = 0; y < 7; ++y)
          for (long x = 0; x < 13; ++x)
            ASSERT_EQ(get(out, x, y, k), four_out[size_t(((k0 + k) * 7 + y) * 13 + x)])
                << x << "," << y << "," << k0 + k;
    }
  }
}

TEST_F(SobelTest, AConstantMatrixAndOneRowOrColumnFollowTheSameRules) {
  object* b = sobel();
  kyv_matrix* flat = matrix(_kyv_sym_float64, 2, {6, 4});
  fill(flat, [](long, long, long) { return 42.0; });
  kyv_matrix* out = run(b, flat);
  for (long y = 0; y < 4; ++y)
    for (long x = 0; x < 6; ++x) EXPECT_EQ(get(out, x, y, 1), 0);
  // One row: only horizontal differences; weights 1 + 2 + 1 of the same row.
  kyv_matrix* row = matrix(_kyv_sym_char, 1, {4});
  fill(row, [](long x, long, long) { return double(10 * x); });
  out = run(b, row);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->info.dimcount, 1);
  const double expected_row[] = {40, 80, 80, 40};
  for (long x = 0; x < 4; ++x) EXPECT_EQ(get(out, x, 0, 0), expected_row[x]) << x;
  // One column: only vertical differences.
  kyv_matrix* col = matrix(_kyv_sym_char, 1, {1, 3});
  fill(col, [](long, long y, long) { return double(10 * y); });
  out = run(b, col);
  const double expected_col[] = {40, 80, 40};
  for (long y = 0; y < 3; ++y) EXPECT_EQ(get(out, 0, y, 0), expected_col[y]) << y;
}

}  // namespace
}  // namespace zub::test
