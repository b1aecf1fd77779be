// Streaming a file in 1 MB reads through the asynchronous file thread, against a plain pread
// loop with the same cache advice (posix_fadvise DONTNEED after each read).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kernel/files/fileops.h"
#include "kernel/files/asyncfile.h"
#include "tests/support/temp_paths.h"

namespace {

constexpr int64_t kChunk = 1 << 20;
constexpr int kChunks = 64;

// The file of one benchmark, flushed to the disk and out of the page cache, so that both
// benchmarks start from the same state.
struct StreamFile {
  zub::test::TempPaths paths;
  std::vector<char> buffer = std::vector<char>(size_t(kChunk * kChunks));
  StreamFile() {
    std::string bytes(size_t(kChunk * kChunks), '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 131);
    paths.write("stream", bytes);
    int fd = ::open(paths.path("stream").c_str(), O_RDONLY);
    ::fsync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
};

void BM_AsyncFileRead1MB(benchmark::State& state) {
  StreamFile s;
  t_asyncfile* f = nullptr;
  if (asyncfile_create("stream", 0, PATH_READ_PERM, 0, &f, 0) != 0) {
    state.SkipWithError("cannot open the file");
    return;
  }
  std::vector<t_asyncfile_params> requests(kChunks);
  for (auto _ : state) {
    for (int i = 0; i < kChunks; ++i) {
      t_asyncfile_params& r = requests[size_t(i)];
      r = {};
      r.file = f;
      r.buffer = s.buffer.data() + i * kChunk;
      r.requestcount = kChunk;
      r.offset = i * kChunk;
      asyncfile_read(&r);
    }
    int64_t size = 0;
    asyncfile_geteof(f, &size);  // waits behind the reads
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kChunk * kChunks);
  asyncfile_close(f);
}
BENCHMARK(BM_AsyncFileRead1MB)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PreadLoop1MB(benchmark::State& state) {
  StreamFile s;
  int fd = ::open(s.paths.path("stream").c_str(), O_RDONLY);
  for (auto _ : state) {
    for (int i = 0; i < kChunks; ++i) {
      ssize_t n = ::pread(fd, s.buffer.data() + i * kChunk, size_t(kChunk), off_t(i * kChunk));
      ::posix_fadvise(fd, off_t(i * kChunk), off_t(n), POSIX_FADV_DONTNEED);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kChunk * kChunks);
  ::close(fd);
}
BENCHMARK(BM_PreadLoop1MB)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
