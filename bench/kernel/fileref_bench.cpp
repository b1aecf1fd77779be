// Folder listing speed: a folder of 10,000 files read, typed and handed out in name order,
// beside std::filesystem's iterator with one status() an entry and a case-insensitive sort.
#include <benchmark/benchmark.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/files/fileref.h"
#include "kernel/files/pathnames.h"
#include "tests/support/temp_paths.h"

namespace {

constexpr int kFiles = 10000;

// One folder of files whose names mix the case of their letters, made once and deleted when
// the program ends.
const zub::test::TempPaths& folder() {
  static zub::test::TempPaths paths;
  static bool filled = [] {
    for (int i = 0; i < kFiles; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "%s%05d.%s", (i % 3) ? "take" : "Take", (i * 7919) % kFiles,
                    (i % 2) ? "zubpat" : "TXT");
      FILE* f = std::fopen(paths.path(name).c_str(), "w");
      if (f) std::fclose(f);
    }
    return true;
  }();
  (void)filled;
  return paths;
}

void BM_FolderListing(benchmark::State& state) {
  int16_t id = folder().id();
  uint32_t type = 0;
  char name[MAX_FILENAME_CHARS];
  for (auto _ : state) {
    void* listing = path_openfolder(id);
    int n = 0;
    while (path_foldernextfile(listing, &type, name, 0)) ++n;
    path_closefolder(listing);
    if (n != kFiles) state.SkipWithError("not every file was listed");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_FolderListing)->Unit(benchmark::kMillisecond);

void BM_FolderListing_DirectoryIteratorBaseline(benchmark::State& state) {
  const std::string dir = folder().folder();
  for (auto _ : state) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      benchmark::DoNotOptimize(entry.status());
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    if (names.size() != size_t(kFiles)) state.SkipWithError("not every file was listed");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_FolderListing_DirectoryIteratorBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
