// Finding files: building the path cache over 2,000 folders and 50,000 files beside a
// recursive_directory_iterator walk with a stat and a hash-map insert per file; a hit through
// locatefile_extended at 5,000 and 50,000 files beside the status reads its order makes plus one
// hash-map find; reading a 1,000-file folder again beside listing it. Trees live in /dev/shm when
// there is one, so that the disk does not set the pace of both sides.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/files/fileref.h"
#include "kernel/files/filewatcher.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathcache.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/object.h"
#include "tests/support/path_guards.h"
#include "tests/support/temp_paths.h"

namespace {

constexpr int kFilesPerFolder = 25;

bool writable_dir(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) && ::access(path, W_OK) == 0;
}

// A tree of `folders` folders of kFilesPerFolder files each (and an empty default folder), made
// once per size.
struct Tree {
  std::unique_ptr<zub::test::TempPaths> paths;
  std::vector<int16_t> ids;
  std::vector<std::string> names;  // one file name of each folder
  int16_t empty = 0;
  int files = 0;
};

Tree& tree(int folders) {
  static std::unordered_map<int, std::unique_ptr<Tree>> trees;
  auto& t = trees[folders];
  if (t) return *t;
  t = std::make_unique<Tree>();
  {
    std::optional<zub::test::EnvVar> tmp;
    if (writable_dir("/dev/shm")) tmp.emplace("TMPDIR", "/dev/shm");
    t->paths = std::make_unique<zub::test::TempPaths>();
  }
  t->empty = zub::test::folder_id(t->paths->mkdir("default"));
  for (int f = 0; f < folders; ++f) {
    char dir[32];
    std::snprintf(dir, sizeof dir, "d%04d", f);
    std::string full = t->paths->mkdir(dir);
    for (int i = 0; i < kFilesPerFolder; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "f%04d_%02d.%s", f, i, (i % 2) ? "txt" : "zubpat");
      int fd = ::open((full + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        ::write(fd, "{}", 2);
        ::close(fd);
      }
      if (i == 1) t->names.push_back(name);
    }
    t->ids.push_back(zub::test::folder_id(full));
    t->files += kFilesPerFolder;
  }
  return *t;
}

// The search list holds the tree's folders; the default list its empty folder. At start-up the
// search list's recursive builds have read every folder once before the cache is built: the
// names are interned by then, and so they are here.
void use_tree(const Tree& t) {
  zub::pathcache_free_global();
  zub::pathlist_clear(PATHLIST_SEARCH);
  for (int16_t id : t.ids) {
    zub::path_build(PATHLIST_SEARCH, id, 0);
    zub::FolderListing seen;
    zub::folder_listing(id, &seen);
  }
  path_setdefault(t.empty, 0);
}

void BM_PathCacheBuild(benchmark::State& state) {
  Tree& t = tree(int(state.range(0)));
  use_tree(t);
  for (auto _ : state) {
    pathcache_fast* x = pathcache_fast_new();
    for (int16_t id : t.ids) pathcache_fast_addfolder(x, id);
    state.PauseTiming();
    long files = 0;
    zub::pathcache_counts(x, nullptr, &files, nullptr);
    if (files != t.files) state.SkipWithError("not every file was cached");
    object_free(x);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * t.files);
}
BENCHMARK(BM_PathCacheBuild)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_PathCacheBuild_WalkBaseline(benchmark::State& state) {
  Tree& t = tree(int(state.range(0)));
  const std::string top = t.paths->folder();
  for (auto _ : state) {
    std::unordered_map<std::string, std::string> index;
    index.reserve(size_t(t.files) * 2);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
      struct stat st;
      if (::stat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      index.emplace(entry.path().filename().string(), entry.path().parent_path().string());
    }
    if (index.size() != size_t(t.files)) state.SkipWithError("not every file was walked");
  }
  state.SetItemsProcessed(state.iterations() * t.files);
}
BENCHMARK(BM_PathCacheBuild_WalkBaseline)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_LocateHit(benchmark::State& state) {
  Tree& t = tree(int(state.range(0)));
  use_tree(t);
  path_buildcache();
  size_t i = 0;
  char name[MAX_PATH_CHARS];
  int16_t vol = 0;
  uint32_t type = 0;
  for (auto _ : state) {
    const std::string& want = t.names[i++ % t.names.size()];
    std::memcpy(name, want.c_str(), want.size() + 1);
    if (locatefile_extended(name, &vol, &type, nullptr, 0) != 0) state.SkipWithError("missed");
  }
  zub::pathcache_free_global();
}
BENCHMARK(BM_LocateHit)->Arg(200)->Arg(2000);

// What the search's order costs at least for a name found by the cache: the name missed in the
// default folder (its own status read, and the folder's, which tells whether the folder's table
// of names for matching without regard to case is still good), the found file's status read and
// one hash-map find.
void BM_LocateHit_StatBaseline(benchmark::State& state) {
  Tree& t = tree(int(state.range(0)));
  const std::string empty = t.paths->path("default");
  std::unordered_map<std::string, std::string> index;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(t.paths->folder()))
    if (entry.is_regular_file())
      index.emplace(entry.path().filename().string(), entry.path().parent_path().string());
  size_t i = 0;
  for (auto _ : state) {
    const std::string& want = t.names[i++ % t.names.size()];
    struct stat st;
    benchmark::DoNotOptimize(::stat((empty + "/" + want).c_str(), &st));
    benchmark::DoNotOptimize(::stat(empty.c_str(), &st));
    auto it = index.find(want);
    if (it == index.end() || ::lstat((it->second + "/" + want).c_str(), &st) != 0)
      state.SkipWithError("missed");
  }
}
BENCHMARK(BM_LocateHit_StatBaseline)->Arg(200)->Arg(2000);

// One folder of 1,000 files in the search list and the cache, read again after a change.
struct Big {
  std::unique_ptr<zub::test::TempPaths> paths;
  int16_t id = 0;
};

Big& big() {
  static Big b = [] {
    Big made;
    std::optional<zub::test::EnvVar> tmp;
    if (writable_dir("/dev/shm")) tmp.emplace("TMPDIR", "/dev/shm");
    made.paths = std::make_unique<zub::test::TempPaths>();
    std::string dir = made.paths->mkdir("big");
    for (int i = 0; i < 1000; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "%s/item%04d.%s", dir.c_str(), i, (i % 2) ? "txt" : "zubpat");
      int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) ::close(fd);
    }
    made.id = zub::test::folder_id(dir);
    return made;
  }();
  return b;
}

void BM_FolderRescan(benchmark::State& state) {
  Big& b = big();
  zub::pathcache_free_global();
  zub::pathlist_clear(PATHLIST_SEARCH);
  zub::path_build(PATHLIST_SEARCH, b.id, 0);
  path_buildcache();
  for (auto _ : state) path_pathcache_notifyfolderchanged(nullptr, b.id);
  zub::pathcache_free_global();
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FolderRescan)->Unit(benchmark::kMillisecond);

void BM_FolderRescan_ListingBaseline(benchmark::State& state) {
  Big& b = big();
  uint32_t type = 0;
  char name[MAX_FILENAME_CHARS];
  for (auto _ : state) {
    void* listing = path_openfolder(b.id);
    int n = 0;
    while (path_foldernextfile(listing, &type, name, FOLDERNEXT_SNIFF)) ++n;
    path_closefolder(listing);
    if (n != 1000) state.SkipWithError("not every file was listed");
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FolderRescan_ListingBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
