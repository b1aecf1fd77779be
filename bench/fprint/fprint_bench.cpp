// Matrix text files: writing a 640 x 480 4-plane matrix against an std::ofstream `<<` loop that
// writes the same text, and reading the text back against one strtod pass over it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <string>

#include "kernel/system/sysfile.h"
#include "tests/fprint/fprint_support.h"

namespace {

using namespace fptest;

// Writers and readers run over one pseudo-random matrix from source, so both sides of a pair
// handle the same values. The writers rewrite one temporary file in each pass and remove it after
// the loop, while the readers parse a string that text_of builds in memory. Matrix, text and file
// name are made before timing starts. Mode 0 means whole numbers and mode 1 six fixed decimals.
constexpr int64_t kWidth = 640, kHeight = 480, kPlanes = 4;

Matrix source(fprint_type type) {
  Matrix m(type, kPlanes, {kWidth, kHeight});
  uint32_t seed = 12345;
  for (int64_t r = 0; r < kHeight; ++r)
    for (int64_t c = 0; c < kWidth; ++c)
      for (int64_t p = 0; p < kPlanes; ++p) {
        // The seed is fixed and unsigned arithmetic wraps, so each run gets the same sequence. The
        // first step gives 3554416254, whose bits 16 to 23 are 220.
        seed = seed * 1103515245u + 12345u;
        double v = double((seed >> 16) & 0xFF);
        // Dividing by 7 gives float32 values a fraction, as 220 / 7 is about 31.43, so the six
        // decimals have digits to print.
        m.set(p, {c, r}, type == FPRINT_FLOAT32 ? v / 7.0 : v);
      }
  return m;
}

std::string temp_name() {
  char name[] = "/tmp/fprint_benchXXXXXX";
  int fd = mkstemp(name);
  // The file stays after the close, and write_fprint depends on that because it opens the path
  // without O_CREAT.
  if (fd >= 0) close(fd);
  return name;
}

void write_fprint(benchmark::State& state, fprint_type type, char mode) {
  Matrix m = source(type);
  std::string path = temp_name();
  fprint_fields x = new_fields();
  x.writemode = mode;
  Lines lines;
  fprint_console con = lines.console();
  int64_t bytes = 0;
  for (auto _ : state) {
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    sysfile_handle* fh = nullptr;
    zub::sysfile_openfd(fd, 0, &fh);
    x.fref_w = reinterpret_cast<int64_t>(fh);
    // The fields outlive the pass, so those tied to a newly opened file are set again before each
    // write.
    x.firstslice = 1;
    int64_t dims[FPRINT_MAXDIMS] = {kWidth, kHeight};
    fprint_write_ndim(&x, &con, 2, dims, &m.info, m.data());
    int32_t pos = 0;
    // The file was truncated on opening, so the position before closing is the byte count of this
    // pass.
    sysfile_getpos(fh, &pos);
    bytes += pos;
    sysfile_close(fh);
  }
  state.SetBytesProcessed(bytes);
  std::remove(path.c_str());
}

// The same text through an ofstream: integers, or fixed with six decimals.
void write_ofstream(benchmark::State& state, fprint_type type, char mode) {
  Matrix m = source(type);
  std::string path = temp_name();
  int64_t bytes = 0;
  for (auto _ : state) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (mode == 1) out << std::fixed << std::setprecision(6);
    for (int64_t r = 0; r < kHeight; ++r)
      for (int64_t c = 0; c < kWidth; ++c)
        for (int64_t p = 0; p < kPlanes; ++p) {
          double v = m.get(p, {c, r});
          if (mode == 1)
            out << v;
          else if (type == FPRINT_CHAR)
            out << int(v);
          else
            out << int64_t(v);
          // Space between planes, tab between cells, carriage return at the row's end: plane 3 of
          // column 639 gets the return.
          out << (p < kPlanes - 1 ? ' ' : (c < kWidth - 1 ? '\t' : '\r'));
        }
    // The stream is destroyed at the end of the body, so its last flush and close are timed too.
    bytes += int64_t(out.tellp());
  }
  state.SetBytesProcessed(bytes);
  std::remove(path.c_str());
}

std::string text_of(fprint_type type, char mode) {
  Matrix m = source(type);
  fprint_fields x = new_fields();
  x.writemode = mode;
  std::string text;
  write_matrix(x, m, &text);
  return text;
}

void read_fprint(benchmark::State& state, fprint_type type, char mode) {
  std::string text = text_of(type, mode);
  Matrix m(type);
  Lines lines;
  for (auto _ : state) {
    // Fresh fields in each pass keep the state of one read out of the next.
    fprint_fields x = new_fields();
    read_text(x, text, m, lines);
    benchmark::DoNotOptimize(m.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// One pass of strtod over the text, skipping the delimiters, summing the values.
void read_strtod(benchmark::State& state, fprint_type type, char mode) {
  std::string text = text_of(type, mode);
  for (auto _ : state) {
    const char* p = text.c_str();
    const char* end = p + text.size();
    double sum = 0;
    while (p < end) {
      char* q;
      double v = std::strtod(p, &q);
      // strtod skips leading whitespace itself, so it makes no progress only where no number
      // follows, as at a final delimiter. Stepping on one character then lets the loop end.
      if (q == p) {
        ++p;
        continue;
      }
      sum += v;
      p = q;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

}  // namespace

BENCHMARK_CAPTURE(write_fprint, char_int, FPRINT_CHAR, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(write_ofstream, char_int, FPRINT_CHAR, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(write_fprint, float32_fixed6, FPRINT_FLOAT32, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(write_ofstream, float32_fixed6, FPRINT_FLOAT32, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_fprint, char_int, FPRINT_CHAR, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_strtod, char_int, FPRINT_CHAR, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_fprint, float32_fixed6, FPRINT_FLOAT32, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_strtod, float32_fixed6, FPRINT_FLOAT32, 1)->Unit(benchmark::kMillisecond);
