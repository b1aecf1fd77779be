// Plug-ins and device files. newload of a class whose plug-in bundle was loaded from the search
// path, beside object_new of the same class (its baseline); and the scan of a device file with a
// 10 MB "ptch" block by the block reader, beside pread of the same bytes into one buffer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "loader/device.h"
#include "loader/external.h"
#include "tests/support/temp_paths.h"

namespace {

namespace fs = std::filesystem;

// 10 * 1,048,576 = 10,485,760 bytes, used both for the block written to the file and for the byte
// rates.
constexpr size_t kPatchBytes = 10u << 20;

// The plugin flag stays false unless the bundle was copied and one object could be made from it.
// Both class benchmarks test it and skip themselves otherwise.
struct ExternalsWorld {
  zub::test::TempPaths paths;
  symbol* name = gensym("benchplug");
  bool plugin = false;
  std::string device;
  ExternalsWorld() {
    zub::loader::externals_init();
#ifdef ZUB_BENCH_PLUGIN
    // The bundle folder and the library inside it both carry the class name that newload is asked
    // for.
    fs::path linux_folder = fs::path(paths.folder()) / "benchplug.zbo" / "Contents" / "Linux";
    fs::create_directories(linux_folder);
    fs::copy_file(ZUB_BENCH_PLUGIN, linux_folder / "benchplug.so");
    // Making one object here gets the loading of the bundle done before any timing, and leaves the
    // class in place for the object_new_typed baseline.
    if (void* first = newload(name, 0, nullptr)) {
      object_free(first);
      plugin = true;
    }
#endif
    std::string bytes = "ampf";
    // The explicit length is needed because the literal contains zero bytes; without it the string
    // would end after the first byte and the block header would be too short.
    bytes += std::string("\x04\0\0\0", 4) + "aaaa";
    bytes += "ptch";
    // The size is written low byte first: 10,485,760 is 0x00A00000, so the bytes are 00 00 A0 00.
    for (int i = 0; i < 4; ++i) bytes += char((kPatchBytes >> (8 * i)) & 0xFF);
    bytes += std::string(kPatchBytes, 'p');
    paths.write("big.azbd", bytes);
    device = paths.path("big.azbd");
  }
};
ExternalsWorld& externals_world() {
  static ExternalsWorld w;
  return w;
}

void BM_NewloadOfABundleClass(benchmark::State& state) {
  ExternalsWorld& w = externals_world();
  if (!w.plugin) {
    state.SkipWithError("the plug-in was not built with this benchmark");
    return;
  }
  for (auto _ : state) {
    // Creation and release are both timed, here and in the baseline, so the difference between the
    // two lies in how the object is made.
    void* x = newload(w.name, 0, nullptr);
    benchmark::DoNotOptimize(x);
    object_free(x);
  }
}
BENCHMARK(BM_NewloadOfABundleClass);

void BM_ObjectNewOfTheSameClass(benchmark::State& state) {
  ExternalsWorld& w = externals_world();
  if (!w.plugin) {
    state.SkipWithError("the plug-in was not built with this benchmark");
    return;
  }
  for (auto _ : state) {
    // The namespace symbol is looked up on every pass and so counts towards the baseline, while
    // the class name is a symbol made beforehand.
    void* x = object_new_typed(gensym("box"), w.name, 0, nullptr);
    benchmark::DoNotOptimize(x);
    object_free(x);
  }
}
BENCHMARK(BM_ObjectNewOfTheSameClass);

void BM_DeviceBlockScan10MB(benchmark::State& state) {
  ExternalsWorld& w = externals_world();
  for (auto _ : state) {
    sysfile_handle* fh = nullptr;
    // Opened again on each pass so that the scan starts from the beginning of the file; opening
    // and closing are part of the time.
    if (path_opensysfile("big.azbd", w.paths.id(), &fh, PATH_READ_PERM) != 0) {
      state.SkipWithError("cannot open");
      return;
    }
    // Both are passed by address, so they are set afresh for each scan.
    uint32_t tag = zub::fourcc("ptch"), size = 0;
    char** h = nullptr;
    loader_loadazbd_nextblock_oftype(fh, &tag, &size, &h);
    benchmark::DoNotOptimize(h);
    // The handle stays null when no block was delivered; otherwise it is the caller's to free.
    if (h) sysmem_freehandle(h);
    sysfile_close(fh);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPatchBytes));
}
BENCHMARK(BM_DeviceBlockScan10MB)->Unit(benchmark::kMillisecond);

void BM_PreadOfTheSameBytes(benchmark::State& state) {
  ExternalsWorld& w = externals_world();
  for (auto _ : state) {
    int fd = ::open(w.device.c_str(), O_RDONLY | O_CLOEXEC);
    // A new buffer on each pass, as the block reader also delivers a new handle. The vector fills
    // itself with zeros first, which adds one write over 10 MB to this baseline.
    std::vector<char> buffer(kPatchBytes);
    ssize_t got = ::pread(fd, buffer.data(), buffer.size(), 16 + 8);
    benchmark::DoNotOptimize(got);
    benchmark::DoNotOptimize(buffer.data());
    ::close(fd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPatchBytes));
}
BENCHMARK(BM_PreadOfTheSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
