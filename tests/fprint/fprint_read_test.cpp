// Reading matrix text files back: geometry, value conversions, line ends, limits, malformed
// files, and results that must not depend on where the 2048-character chunks end.
#include <gtest/gtest.h>

#include <cmath>

#include "kernel/runtime/symbol.h"
#include "tests/fprint/fprint_support.h"

using namespace fptest;

namespace {

struct Read {
  Matrix m;
  Lines lines;
  explicit Read(const std::string& text, fprint_type type = FPRINT_CHAR,
                fprint_fields x = new_fields())
      : m(type) {
    read_text(x, text, m, lines);
  }
  std::vector<int64_t> dims() const {
    return {m.info.dim, m.info.dim + m.info.dimcount};
  }
};

Matrix filled(fprint_type type, int64_t planes, std::vector<int64_t> dims, double scale) {
  Matrix m(type, planes, dims);
  int64_t count = planes;
  for (int64_t d : dims) count *= d;
  // Fill through the file order so that values() compares directly.
  std::vector<double> want;
  for (int64_t i = 0; i < count; ++i) want.push_back(double(i % 250) * scale);
  int64_t i = 0;
  int64_t slices = 1;
  for (size_t k = 2; k < dims.size(); ++k) slices *= dims[k];
  int64_t rows = dims.size() >= 2 ? dims[1] : 1;
  for (int64_t s = 0; s < slices; ++s)
    for (int64_t r = 0; r < rows; ++r)
      for (int64_t c = 0; c < dims[0]; ++c)
        for (int64_t p = 0; p < planes; ++p) {
          char* base = m.data();
          int64_t rest = s;
          for (size_t k = 2; k < dims.size(); ++k) {
            base += (rest % dims[k]) * m.info.dimstride[k];
            rest /= dims[k];
          }
          char* q = base + r * (dims.size() >= 2 ? m.info.dimstride[1] : 0) +
                    (c * planes + p) * fprint_type_size(type);
          double v = want[size_t(i++)];
          switch (type) {
            case FPRINT_CHAR: *q = char(uint8_t(v)); break;
            case FPRINT_LONG: { int32_t l = int32_t(v); std::memcpy(q, &l, 4); break; }
            case FPRINT_FLOAT32: { float f = float(v); std::memcpy(q, &f, 4); break; }
            default: std::memcpy(q, &v, 8); break;
          }
        }
  return m;
}

}  // namespace

TEST(FprintRead, WrittenFilesReadBack) {
  struct Case {
    fprint_type type;
    int64_t planes;
    std::vector<int64_t> dims;
    std::vector<int64_t> read_dims;  // 1-D comes back as one row
    char mode;
  } cases[] = {
      {FPRINT_CHAR, 3, {2, 2}, {2, 2}, 0},
      {FPRINT_CHAR, 1, {3}, {3, 1}, 0},
      {FPRINT_LONG, 1, {2, 2, 2}, {2, 2, 2}, 0},
      {FPRINT_FLOAT64, 2, {3, 2, 4, 3}, {3, 2, 4, 3}, 1},
      {FPRINT_FLOAT32, 4, {5, 3, 2, 2, 2}, {5, 3, 2, 2, 2}, 1},
      {FPRINT_CHAR, 32, {2, 2}, {2, 2}, 0},
  };
  for (const Case& c : cases) {
    fprint_fields x = new_fields();
    x.writemode = c.mode;
    Matrix src = filled(c.type, c.planes, c.dims, c.mode ? 0.5 : 1);
    std::string text;
    ASSERT_EQ(write_matrix(x, src, &text), 0);
    Read r(text, c.type, x);
    EXPECT_TRUE(r.lines.errors.empty()) << r.lines.errors[0];
    EXPECT_EQ(r.m.info.planecount, c.planes);
    EXPECT_EQ(r.dims(), c.read_dims);
    EXPECT_EQ(r.m.values(), src.values());
    EXPECT_EQ(r.m.locks, 0);
  }
}

TEST(FprintRead, ValuesIntoEachType) {
  struct Case {
    fprint_type type;
    const char* text;
    double value;
  } cases[] = {
      {FPRINT_CHAR, "12.9\r", 12},
      {FPRINT_CHAR, "300\r", 255},
      {FPRINT_CHAR, "-5\r", 0},
      {FPRINT_CHAR, "+5\r", 5},
      {FPRINT_CHAR, "-nan\r", 0},
      {FPRINT_CHAR, "1e400\r", 255},
      {FPRINT_LONG, "4294967301\r", 5},
      {FPRINT_LONG, "2147483648\r", -2147483648.0},
      {FPRINT_LONG, "-7.9\r", -7},
      {FPRINT_LONG, "1e30\r", 2147483647},
      {FPRINT_LONG, "-1e30\r", -2147483648.0},
      {FPRINT_LONG, "-nan\r", 0},
      {FPRINT_FLOAT32, "0.1\r", double(0.1f)},
      {FPRINT_FLOAT64, "0x1.8p1\r", 3},
      {FPRINT_FLOAT64, "1e-3\r", 0.001},
  };
  for (const Case& c : cases) {
    Read r(c.text, c.type);
    ASSERT_EQ(r.dims(), (std::vector<int64_t>{1, 1})) << c.text;
    EXPECT_EQ(r.m.get(0, {0, 0}), c.value) << c.text;
  }
}

TEST(FprintRead, NumbersReadAsStrtodReadsThem) {
  // Value and end of every form a value may take, against the C library's conversion.
  std::string long_digits = "0." + std::string(700, '3') + "5e-3";
  for (const char* text :
       {"12.9\t", "-5\r", ".5 ", "5.", "-.5e3,", "1e", "1e+", "1e-7x", "0x1.8p1 ", "0X10\t", "0x",
        "-0", "1e400", "-1e400", "1e-400", "4.9e-324", "2.4e-324", "inf", "-infinity", "infin",
        "nan", "-nan(abc)\t", "nan(", "-", ".", "-.", "..5", "--1", "9007199254740993",
        "123456789012345678901234567890", long_digits.c_str()}) {
    std::string t = text;
    const char* q = nullptr;
    double v = fprint_read_number(t.c_str(), t.c_str() + t.size(), &q);
    char* want_end = nullptr;
    double want = std::strtod(t.c_str(), &want_end);
    EXPECT_EQ(q - t.c_str(), want_end - t.c_str()) << text;
    if (std::isnan(want))
      EXPECT_TRUE(std::isnan(v)) << text;
    else
      EXPECT_EQ(std::memcmp(&v, &want, sizeof v), 0) << text << " " << v << " " << want;
  }
}

TEST(FprintRead, NumbersLongerThanAChunkReadBack) {
  // Written with 3000 decimals, every value is longer than a chunk; behind any number of
  // skipped bytes the file reads back as written.
  fprint_fields w = new_fields();
  w.writemode = 1;
  w.precision = 3000;
  Matrix src(FPRINT_FLOAT64, 2, {2, 2});
  double vals[] = {1.5, -0.1, 1e300, 3, 2.5e-300, -123456.789, 0, 7};
  int i = 0;
  for (int64_t r = 0; r < 2; ++r)
    for (int64_t c = 0; c < 2; ++c)
      for (int64_t p = 0; p < 2; ++p) src.set(p, {c, r}, vals[i++]);
  std::string text;
  ASSERT_EQ(write_matrix(w, src, &text), 0);
  for (int shift : {0, 1, 7, 1000, 2047}) {
    Read r(std::string(size_t(shift), '+') + text, FPRINT_FLOAT64);
    EXPECT_TRUE(r.lines.errors.empty()) << shift << " " << r.lines.errors[0];
    ASSERT_EQ(r.dims(), (std::vector<int64_t>{2, 2})) << shift;
    EXPECT_EQ(r.m.values(), src.values()) << shift;
  }
  // Long numbers round as their whole text does, and one followed by a letter is a format
  // error as a short one is.
  std::string near_half = "1." + std::string(3000, '0') + "1";
  Read rounded("9007199254740993" + std::string(2100, '0') + "e-2100\t" + near_half + "\r",
               FPRINT_FLOAT64);
  EXPECT_EQ(rounded.m.get(0, {0, 0}), 9007199254740992.0);
  EXPECT_EQ(rounded.m.get(0, {1, 0}), 1.0);
  Read bad("1\t2\r" + std::string(3000, '5') + "x\t3\r", FPRINT_FLOAT64);
  EXPECT_EQ(bad.lines.errors,
            (std::vector<std::string>{"kyv.fprint: input file is improperly formatted"}));
}

TEST(FprintRead, LineEndsAndCells) {
  // CR LF and LF ends read with the default CR delimiter; a CR LF pair is one row end.
  for (const char* text : {"1\t2\r3\t4\r", "1\t2\n3\t4\n", "1\t2\r\n3\t4\r\n"}) {
    Read r(text);
    EXPECT_EQ(r.dims(), (std::vector<int64_t>{2, 2})) << text;
    EXPECT_EQ(r.m.values(), (std::vector<double>{1, 2, 3, 4})) << text;
  }
  // Two plane delimiters in a row leave a plane unchanged; values beyond the plane count are
  // ignored; missing ones leave their planes unchanged.
  Read r("1 2 3\t4  6\r7 8 9 10\t11\r");
  ASSERT_EQ(r.m.info.planecount, 3);
  EXPECT_EQ(r.m.values(), (std::vector<double>{1, 2, 3, 4, 0, 6, 7, 8, 9, 11, 0, 0}));
  // The last row without a row delimiter still gets its values.
  Read last("1\t2\r3\t4");
  EXPECT_EQ(last.dims(), (std::vector<int64_t>{2, 2}));
  EXPECT_EQ(last.m.values(), (std::vector<double>{1, 2, 3, 4}));
  // A single line without a row delimiter is one dimension holding all of its cells.
  Read line("1\t2\t3");
  EXPECT_EQ(line.dims(), (std::vector<int64_t>{3}));
  EXPECT_EQ(line.m.values(), (std::vector<double>{1, 2, 3}));
}

TEST(FprintRead, LoneSignOrPointAtTheEndFinishes) {
  for (const char* text : {"1\t2\r3\t4\r-", "1\t2\r3\t4\r.", "1\t2\r3\t-"}) {
    Read r(text);
    EXPECT_TRUE(r.lines.errors.empty()) << text;
    EXPECT_EQ(r.m.get(0, {0, 0}), 1) << text;
    EXPECT_EQ(r.m.locks, 0);
  }
}

TEST(FprintRead, Limits) {
  std::string planes33;
  for (int i = 0; i < 33; ++i) planes33 += i ? " 1" : "1";
  Read many(planes33 + "\r");
  EXPECT_EQ(many.lines.errors,
            (std::vector<std::string>{
                "kyv.fprint: you have more than 32 planes described in this file.",
                "kyv.fprint: it is probably formatted improperly. aborting read."}));
  EXPECT_EQ(many.m.reshapes, 0);

  Read dims("1\r<DIM 32>\r2\r");
  EXPECT_EQ(dims.lines.errors,
            (std::vector<std::string>{
                "kyv.fprint: you have more than 32 dimensions described in this file.",
                "kyv.fprint: it is probably formatted improperly. aborting read"}));
  EXPECT_EQ(dims.m.reshapes, 0);

  // 10,000 columns by 5,001 rows is 50,010,000 values: refused before anything is reshaped.
  std::string wide;
  for (int i = 0; i < 9999; ++i) wide += "0\t";
  wide += "0\r" + std::string(5000, '\r');
  Read big(wide);
  EXPECT_EQ(big.lines.errors, (std::vector<std::string>{
                                  "this file is requesting too much memory.",
                                  "it is probably formatted improperly. aborting read."}));
  EXPECT_EQ(big.m.reshapes, 0);
}

TEST(FprintRead, FortyMillionValuesFromOneLineAndMarkers) {
  // 100 x 100 x 50 x 80 single-plane chars: one line of values, 99 empty rows, and the marker
  // lines of the remaining slices.
  std::string text;
  for (int i = 0; i < 99; ++i) text += "7\t";
  text += "7\r" + std::string(99, '\r');
  for (int w = 0; w < 80; ++w)
    for (int z = 0; z < 50; ++z) {
      if (w == 0 && z == 0) continue;
      if (z == 0) text += "<DIM 3>\r";
      text += "<DIM 2>\r";
    }
  Read r(text);
  EXPECT_TRUE(r.lines.errors.empty());
  EXPECT_EQ(r.dims(), (std::vector<int64_t>{100, 100, 50, 80}));
  EXPECT_EQ(r.m.get(0, {99, 0, 0, 0}), 7);
  EXPECT_EQ(r.m.get(0, {0, 1, 0, 0}), 0);
}

TEST(FprintRead, MalformedFiles) {
  struct Case {
    const char* text;
    std::vector<std::string> errors;
  } cases[] = {
      {"1\t2\r3\t<x\r",
       {"kyv.fprint: unrecoverable error detected in file formatting. aborting read."}},
      {"1\t<2\r3\t4\r", {"kyv.fprint: input file is improperly formatted"}},
      {"1\t2x\r3\t4\r", {"kyv.fprint: input file is improperly formatted"}},
      {"", {}},
      {"\r\r\r", {}},
      {"<DIM 2>", {}},
      {"1\r<DIM -3>\r2\r", {}},
  };
  for (const Case& c : cases) {
    Read r(c.text);
    EXPECT_EQ(r.lines.errors, c.errors) << c.text;
    EXPECT_EQ(r.m.locks, 0) << c.text;
  }
  // A read that stops at a bad place keeps what came before it.
  Read partial("1\t2x\r3\t4\r");
  EXPECT_EQ(partial.m.get(0, {0, 0}), 1);
}

TEST(FprintRead, IrregularSlicesStayInsideTheMatrix) {
  // Counting gives 1 x 1 x 1 x 2; the two slices after the dimension-3 marker's block lie past
  // the reshaped extent and are dropped.
  Read r("1\r<DIM 3>\r2\r<DIM 2>\r3\r<DIM 2>\r4\r");
  EXPECT_TRUE(r.lines.errors.empty());
  EXPECT_EQ(r.dims(), (std::vector<int64_t>{1, 1, 1, 2}));
  EXPECT_EQ(r.m.values(), (std::vector<double>{1, 2}));
}

TEST(FprintRead, Delimiters) {
  // "+" works as a delimiter both ways; a digit delimiter joins the numbers.
  fprint_fields x = new_fields();
  x.planedelim = gensym("+");
  x.coldelim = gensym(",");
  Matrix src = filled(FPRINT_LONG, 2, {3, 2}, 1);
  std::string text;
  write_matrix(x, src, &text);
  Read r(text, FPRINT_LONG, x);
  EXPECT_EQ(r.m.values(), src.values());

  x.coldelim = gensym("5");
  write_matrix(x, src, &text);
  Read digit(text, FPRINT_LONG, x);
  EXPECT_NE(digit.m.values(), src.values());
}

TEST(FprintRead, ChunkEndsDoNotChangeTheResult) {
  // A 3-D file with CR LF pairs, long values and markers, read behind 0 to 40 "+" bytes (which
  // the reader skips): every shift moves the 2048-character chunk ends onto other values,
  // markers and line ends, and every read must give the same matrix.
  fprint_fields w = new_fields();
  w.writemode = 1;
  w.precision = 9;
  std::snprintf(w.linebreak, sizeof w.linebreak, "\r\n");
  Matrix src = filled(FPRINT_FLOAT64, 3, {7, 9, 6}, -0.25);
  std::string text;
  ASSERT_EQ(write_matrix(w, src, &text), 0);
  ASSERT_GT(text.size(), 3u * 2048);
  for (int shift = 0; shift <= 40; ++shift) {
    Read r(std::string(size_t(shift), '+') + text, FPRINT_FLOAT64);
    EXPECT_TRUE(r.lines.errors.empty()) << shift;
    ASSERT_EQ(r.dims(), (std::vector<int64_t>{7, 9, 6})) << shift;
    EXPECT_EQ(r.m.values(), src.values()) << shift;
  }
}
