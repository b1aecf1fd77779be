// Compressed patcher text on a 5 MB patcher document: compressing into the framed text against
// zlib's compress2 at level 9 alone, and reading the framed text back against zlib's uncompress
// of the same stream, in the same run.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "kernel/containers/compression.h"
#include "kernel/system/sysmem.h"
#include "tests/support/patcher_json.h"

namespace {

// Two texts built on first use, the plain document and its framed form, feed four benchmarks that
// pair the kernel's calls with zlib's. Each benchmark fetches its input before the timed loop, so
// building the texts is not measured. All four report throughput in bytes of the plain document,
// which keeps the rates for compressing and reading back comparable.
const std::string& patcher_5mb() {
  static const std::string text = zub::test::patcher_json_of_size(5 * 1000 * 1000);
  return text;
}

const std::string& framed() {
  static const std::string text = [] {
    char** h = sysmem_newhandle(0);
    compression_compressjson(patcher_5mb().data(), long(patcher_5mb().size()), h);
    // This copy stops at the first zero byte, so it relies on the handle holding zero-terminated
    // text, and it must be taken before the handle is freed.
    std::string s = *h;
    sysmem_freehandle(h);
    return s;
  }();
  return text;
}

void BM_compress_framed(benchmark::State& state) {
  const std::string& text = patcher_5mb();
  char** h = sysmem_newhandle(0);
  for (auto _ : state) compression_compressjson(text.data(), long(text.size()), h);
  sysmem_freehandle(h);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_compress_framed)->Unit(benchmark::kMillisecond);

void BM_zlib_compress2_level9(benchmark::State& state) {
  const std::string& text = patcher_5mb();
  std::vector<Bytef> out(compressBound(uLong(text.size())));
  for (auto _ : state) {
    // compress2 reads n as the room available and overwrites it with the compressed length, so it
    // is set back to the full buffer size on each pass.
    uLongf n = uLongf(out.size());
    compress2(out.data(), &n, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), 9);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_zlib_compress2_level9)->Unit(benchmark::kMillisecond);

void BM_decompress_framed(benchmark::State& state) {
  const std::string& text = framed();
  for (auto _ : state) {
    // Making and freeing the handle is part of the timed work, as the fresh output vector is in
    // the zlib counterpart.
    char** h = sysmem_newhandle(0);
    if (compression_decompressjson(text.data(), long(text.size()), h) != 0)
      state.SkipWithError("decompress failed");
    sysmem_freehandle(h);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(patcher_5mb().size()));
}
BENCHMARK(BM_decompress_framed)->Unit(benchmark::kMillisecond);

void BM_zlib_uncompress(benchmark::State& state) {
  const std::string& text = patcher_5mb();
  std::vector<Bytef> z(compressBound(uLong(text.size())));
  uLongf zn = uLongf(z.size());
  compress2(z.data(), &zn, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), 9);
  for (auto _ : state) {
    std::vector<Bytef> out(text.size());
    uLongf n = uLongf(out.size());
    uncompress(out.data(), &n, z.data(), zn);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_zlib_uncompress)->Unit(benchmark::kMillisecond);

}  // namespace
