// Text reading speed: a file with CR LF line ends read whole with its line ends converted to LF
// (the way documents and dictionaries are read), against the same file read without conversion.
#include <benchmark/benchmark.h>

#include <string>

#include "kernel/files/fileops.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"
#include "tests/support/temp_paths.h"

namespace {

// 16 MB of lines of 20 to 99 characters, each ended by CR LF.
const std::string& crlf_text() {
  static const std::string text = [] {
    std::string s;
    s.reserve(17 << 20);
    uint32_t seed = 12345;
    while (s.size() < (16u << 20)) {
      seed = seed * 1103515245u + 12345u;
      size_t len = 20 + (seed >> 16) % 80;
      for (size_t i = 0; i < len; ++i) s.push_back(char('a' + (i + seed) % 26));
      s += "\r\n";
    }
    return s;
  }();
  return text;
}

void read_text_file(benchmark::State& state, int32_t flags) {
  zub::test::TempPaths paths;
  paths.write("text", crlf_text());
  char** h = sysmem_newhandle(0);
  for (auto _ : state) {
    sysfile_handle* fh = nullptr;
    if (path_opensysfile("text", 0, &fh, 1) != 0) {
      state.SkipWithError("cannot open the text file");
      break;
    }
    zub_err err = sysfile_readtextfile(fh, h, 0, flags);
    sysfile_close(fh);
    if (err) {
      state.SkipWithError("reading failed");
      break;
    }
    benchmark::DoNotOptimize(*h);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(crlf_text().size()));
  sysmem_freehandle(h);
}

void BM_sysfile_readtext_crlf_to_lf(benchmark::State& state) {
  read_text_file(state, TEXT_LB_LF | TEXT_NULL_TERMINATE);
}
BENCHMARK(BM_sysfile_readtext_crlf_to_lf)->Unit(benchmark::kMillisecond);

void BM_sysfile_readtext_unconverted(benchmark::State& state) {
  read_text_file(state, TEXT_NULL_TERMINATE);
}
BENCHMARK(BM_sysfile_readtext_unconverted)->Unit(benchmark::kMillisecond);

// The same conversion with the character set settled first (UTF-8 text: validated and copied).
void BM_sysfile_readtext_crlf_utf8(benchmark::State& state) {
  read_text_file(state, TEXT_LB_LF | TEXT_ENCODING_UTF8 | TEXT_NULL_TERMINATE);
}
BENCHMARK(BM_sysfile_readtext_crlf_utf8)->Unit(benchmark::kMillisecond);

}  // namespace
