// The text that kyv.fprint writes for a matrix: layout, markers, value formats, long items and
// write failures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernel/runtime/symbol.h"
#include "tests/fprint/fprint_support.h"

using namespace fptest;

namespace {

// The 3-plane 2 x 2 char example: (10,20,30) (40,50,60) / (70,80,90) (100,110,120).
Matrix example_char() {
  Matrix m(FPRINT_CHAR, 3, {2, 2});
  int v = 10;
  for (int64_t r = 0; r < 2; ++r)
    for (int64_t c = 0; c < 2; ++c)
      for (int64_t p = 0; p < 3; ++p, v += 10) m.set(p, {c, r}, v);
  return m;
}

}  // namespace

TEST(FprintWrite, ExampleInBothModes) {
  struct Case {
    char mode;
    int64_t precision;
    std::string text;
  } cases[] = {
      {0, 6, "10 20 30\t40 50 60\r70 80 90\t100 110 120\r"},
      {1, 2,
       "10.00 20.00 30.00\t40.00 50.00 60.00\r70.00 80.00 90.00\t100.00 110.00 120.00\r"},
  };
  for (const Case& c : cases) {
    fprint_fields x = new_fields();
    x.writemode = c.mode;
    x.precision = c.precision;
    Matrix m = example_char();
    std::string out;
    EXPECT_EQ(write_matrix(x, m, &out), 0);
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(x.firstslice, 0);
  }
  fprint_fields x = new_fields();
  Matrix m = example_char();
  std::string out;
  write_matrix(x, m, &out);
  EXPECT_EQ(out.size(), 39u);
}

TEST(FprintWrite, SlicesAndMarkers) {
  // 1-D: one line; 3-D: one marker of dimension 2 between the slices; 4-D: markers 3 then 2
  // before the first slice of each further block.
  fprint_fields x = new_fields();
  Matrix one(FPRINT_CHAR, 1, {3});
  one.set(0, {0}, 1), one.set(0, {1}, 2), one.set(0, {2}, 3);
  std::string out;
  write_matrix(x, one, &out);
  EXPECT_EQ(out, "1\t2\t3\r");

  Matrix cube(FPRINT_LONG, 1, {2, 2, 2});
  int v = 0;
  for (int64_t z = 0; z < 2; ++z)
    for (int64_t r = 0; r < 2; ++r)
      for (int64_t c = 0; c < 2; ++c) cube.set(0, {c, r, z}, v++);
  write_matrix(x, cube, &out);
  EXPECT_EQ(out, "0\t1\r2\t3\r<DIM 2>\r4\t5\r6\t7\r");

  Matrix four(FPRINT_CHAR, 1, {1, 1, 2, 2});
  v = 0;
  for (int64_t w = 0; w < 2; ++w)
    for (int64_t z = 0; z < 2; ++z) four.set(0, {0, 0, z, w}, v++);
  write_matrix(x, four, &out);
  EXPECT_EQ(out, "0\r<DIM 2>\r1\r<DIM 3>\r<DIM 2>\r2\r<DIM 2>\r3\r");

  // A size of 0 above the second dimension writes nothing; a type the format does not know
  // writes nothing and succeeds.
  Matrix none(FPRINT_CHAR, 1, {2, 2, 0});
  none.store.assign(4, 0);
  EXPECT_EQ(write_matrix(x, none, &out), 0);
  EXPECT_EQ(out, "");
  Matrix other(FPRINT_CHAR, 1, {2, 2});
  other.info.type = FPRINT_OTHER;
  EXPECT_EQ(write_matrix(x, other, &out), 0);
  EXPECT_EQ(out, "");
}

TEST(FprintWrite, ValueFormats) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    fprint_type type;
    char mode;
    int64_t precision;
    double value;
    const char* text;
  } cases[] = {
      {FPRINT_FLOAT32, 0, 6, -2.7, "-2\r"},
      {FPRINT_FLOAT64, 0, 6, 2.999, "2\r"},
      {FPRINT_LONG, 0, 6, -5, "-5\r"},
      {FPRINT_CHAR, 0, 6, 255, "255\r"},
      // Integers from NaN and out-of-range values saturate; NaN gives 0.
      {FPRINT_FLOAT64, 0, 6, nan, "0\r"},
      {FPRINT_FLOAT64, 0, 6, 1e300, "9223372036854775807\r"},
      {FPRINT_FLOAT64, 0, 6, -1e300, "-9223372036854775808\r"},
      {FPRINT_FLOAT32, 0, 6, -HUGE_VALF, "-9223372036854775808\r"},
      {FPRINT_CHAR, 1, 0, 7, "7\r"},
      {FPRINT_CHAR, 1, -1, 7, "7.000000\r"},
      {FPRINT_LONG, 1, 3, -5, "-5.000\r"},
      {FPRINT_FLOAT32, 1, 2, 0.5, "0.50\r"},
      {FPRINT_FLOAT64, 1, 3, -0.0005, "-0.001\r"},
      {FPRINT_FLOAT64, 1, 4, 1e20, "100000000000000000000.0000\r"},
      // Any writemode but 1 is integer mode.
      {FPRINT_FLOAT64, 2, 6, 1.5, "1\r"},
  };
  for (const Case& c : cases) {
    fprint_fields x = new_fields();
    x.writemode = c.mode;
    x.precision = c.precision;
    Matrix m(c.type, 1, {1});
    m.set(0, {0}, c.value);
    std::string out;
    EXPECT_EQ(write_matrix(x, m, &out), 0);
    EXPECT_EQ(out, c.text) << "type " << c.type << " value " << c.value;
  }
}

TEST(FprintWrite, ItemsLongerThanTheBufferAreWrittenWhole) {
  // 3000 digits after the point make items far beyond the 2048-byte output buffer.
  fprint_fields x = new_fields();
  x.writemode = 1;
  x.precision = 3000;
  Matrix m(FPRINT_FLOAT64, 2, {2});
  m.set(0, {0}, 1.5), m.set(1, {0}, -0.25), m.set(0, {1}, 1e300), m.set(1, {1}, 3);
  std::string out;
  ASSERT_EQ(write_matrix(x, m, &out), 0);
  auto fixed = [](const std::string& head, size_t digits_so_far) {
    return head + std::string(3000 - digits_so_far, '0');
  };
  char big[400];
  std::snprintf(big, sizeof big, "%.0f", 1e300);
  std::string want = fixed("1.5", 1) + " " + fixed("-0.25", 2) + "\t" + big + "." +
                     std::string(3000, '0') + " " + "3." + std::string(3000, '0') + "\r";
  EXPECT_EQ(out, want);
}

TEST(FprintWrite, Delimiters) {
  fprint_fields x = new_fields();
  x.coldelim = gensym(";");
  x.planedelim = gensym("+");
  Matrix m(FPRINT_CHAR, 2, {2, 1});
  m.set(0, {0}, 1), m.set(1, {0}, 2), m.set(0, {1}, 3), m.set(1, {1}, 4);
  std::string out;
  write_matrix(x, m, &out);
  EXPECT_EQ(out, "1+2;3+4\r");
  // A CR delimiter anywhere is the line-break text.
  x.planedelim = gensym("\r");
  std::snprintf(x.linebreak, sizeof x.linebreak, "\r\n");
  write_matrix(x, m, &out);
  EXPECT_EQ(out, "1\r\n2;3\r\n4\r\n");
}

TEST(FprintWrite, FailuresReportTheFileCode) {
  // A handle that cannot be written: the slice writer posts the file layer's code and returns
  // it; a marker line that fails is an error line and 'EROR'.
  fprint_fields x = new_fields();
  Matrix m(FPRINT_CHAR, 1, {2, 2, 2});
  MemoryFile ro(false);
  x.fref_w = reinterpret_cast<int64_t>(ro.fh);
  Lines lines;
  fprint_console con = lines.console();
  int64_t dims[FPRINT_MAXDIMS] = {2, 2, 2};
  x.firstslice = 1;
  int32_t err = fprint_write_ndim(&x, &con, 3, dims, &m.info, m.data());
  EXPECT_NE(err, 0);
  ASSERT_EQ(lines.posts.size(), 1u);
  EXPECT_EQ(lines.posts[0], "error " + std::to_string(err) + " writing file");

  lines = {};
  x.firstslice = 0;
  EXPECT_EQ(fprint_write_ndim(&x, &con, 3, dims, &m.info, m.data()), FPRINT_EROR);
  ASSERT_EQ(lines.errors.size(), 1u);
  EXPECT_EQ(lines.errors[0], "kyv.fprint: error " + std::to_string(err) + " writing file");
}
