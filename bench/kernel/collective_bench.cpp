// Collectives beside their baselines in the same run: reading a 10,000-entry directory against
// making 10,000 plain objects and interning 20,000 names; looking names up over 10 open
// collectives of 1,000 entries against lower-casing plus a std::unordered_map<std::string> find;
// reading a 10 MB entry through its window against pread of the same bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/files/collective.h"
#include "kernel/files/collfile.h"
#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "tests/support/temp_paths.h"

namespace {

using zub::fourcc;

// Names whose first bytes differ, as the symbol table's hash looks at those.
std::string entry_name(int c, int i) {
  char buf[64];
  // The zero-padded number keeps names equally long: entry 37 of collective 2 is
  // "P00037_2-Patch.zubpat".
  std::snprintf(buf, sizeof buf, "P%05d_%d-Patch.zubpat", i, c);
  return buf;
}

std::string lowered(std::string s) {
  // The cast matters for bytes above 127: std::tolower is undefined for negative values other than
  // EOF, and plain char may be signed.
  for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// Writes a collective of `n` small entries (collective number `c`) and answers its bytes. Names
// in lower case are their own search names.
std::string collective_bytes(zub::test::TempPaths& paths, int c, int n, size_t datasize = 4,
                             bool lower = false) {
  std::string file = "c" + std::to_string(c) + ".zbf";
  xpcoll* w = nullptr;
  if (xpcoll_beginwrite(file.c_str(), paths.id(), &w) != 0) return {};
  // One zeroed handle is the content of each entry, so the entries differ in name alone and the
  // handle is freed after the last one is added.
  char** h = sysmem_newhandleclear(intptr_t(datasize));
  for (int i = 0; i < n; ++i) {
    std::string name = lower ? lowered(entry_name(c, i)) : entry_name(c, i);
    xpcoll_addhandle(w, h, name.c_str(), fourcc("JSON"), 0, 0, 0, 0);
  }
  sysmem_freehandle(h);
  // Writing is ended and the writer freed before the file is read back, so that the bytes returned
  // are those of the finished file.
  xpcoll_endwrite(w);
  object_free(w);
  return paths.read(file);
}

// Argument 0: names with capitals (two symbols an entry); 1: names in lower case (one).
void BM_DirectoryRead10000(benchmark::State& state) {
  zub::test::TempPaths paths;
  std::string bytes = collective_bytes(paths, 0, 10000, 4, state.range(0) == 1);
  for (auto _ : state) {
    state.PauseTiming();
    // Each round needs a collective whose directory has not been read yet, so the bytes are copied
    // and a new file handle and collective made while the timer is paused.
    char** h = sysmem_newhandle(intptr_t(bytes.size()));
    std::memcpy(*h, bytes.data(), bytes.size());
    sysfile_handle* fh = nullptr;
    // SYSFILE_OWNMEM hands the memory to the file handle, which is why h is not freed in this
    // function.
    sysfile_openhandle(h, SYSFILE_OWNMEM, &fh);
    xpcoll* x = xpcoll_new(gensym("bench.zbf"), XPCOLL_MEMORY_FOLDER, fh, 0);
    state.ResumeTiming();
    if (xpcoll_loaddirectory(x) != 0) state.SkipWithError("directory");
    state.PauseTiming();
    object_free(x);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_DirectoryRead10000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

struct Plain {
  object ob;
  void* fields[16];
};

void BM_Baseline_10000ObjectsAnd20000Names(benchmark::State& state) {
  // Static, because the library may call the function several times while it settles the number of
  // iterations, and the class should be made once.
  static zubclass* c = class_new("benchplain", nullptr, nullptr, sizeof(Plain), nullptr, 0);
  std::vector<std::string> names;
  for (int i = 0; i < 10000; ++i) {
    names.push_back(entry_name(0, i));
    // The list alternates between a name and its lower-case form, "P00000_0-Patch.zubpat" and then
    // "p00000_0-patch.zubpat", which gives two names for each object.
    names.push_back(lowered(names.back()));
  }
  std::vector<void*> made(10000);
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) made[size_t(i)] = object_alloc(c);
    // The names are the same in each round, so after the first round gensym is given names it has
    // met before.
    for (const std::string& n : names) benchmark::DoNotOptimize(gensym(n.c_str()));
    state.PauseTiming();
    for (void* o : made) object_free(o);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Baseline_10000ObjectsAnd20000Names)->Unit(benchmark::kMillisecond);

// 10 collectives of 1,000 entries are open; the names asked for are spread over all of them, in
// mixed case as users type them.
struct TenOpen {
  zub::test::TempPaths paths;
  std::vector<xpcoll*> open;
  std::vector<std::string> asked;
  TenOpen() {
    for (int c = 0; c < 10; ++c) {
      // Called for the file it leaves in the temporary folder, which is opened next; the returned
      // bytes are not used.
      collective_bytes(paths, c, 1000);
      std::string file = "c" + std::to_string(c) + ".zbf";
      open.push_back(xpcoll_open(file.c_str(), paths.id(), fourcc("zb@c"), 0, 0, nullptr));
    }
    // 37 and 1,000 share no factor, so the 1,000 entry numbers are all different and come in
    // scattered order. For i = 28 the name is entry 36 (1,036 mod 1,000) of collective 8.
    for (int i = 0; i < 1000; ++i) asked.push_back(entry_name(i % 10, (i * 37) % 1000));
  }
  ~TenOpen() {
    // A collective that could not be opened is null in the list and is passed over.
    for (xpcoll* x : open)
      if (x) xpcoll_dereference(x);
  }
};

void BM_LookupOverTenCollectives(benchmark::State& state) {
  TenOpen world;
  int16_t vol = 0;
  uint32_t type = 0;
  int16_t low = 0;
  for (auto _ : state) {
    for (const std::string& n : world.asked)
      if (xpcoll_filesearch(n.c_str(), 0, &vol, &type, nullptr, 0, &low) != 0)
        state.SkipWithError("not found");
  }
  state.SetItemsProcessed(state.iterations() * int64_t(world.asked.size()));
}
BENCHMARK(BM_LookupOverTenCollectives)->Unit(benchmark::kMicrosecond);

void BM_Baseline_LowerAndUnorderedMapFind(benchmark::State& state) {
  std::unordered_map<std::string, int> index;
  // Keys are lower-cased once here and the asked names at each lookup, so "P00036_8-Patch.zubpat"
  // finds the key "p00036_8-patch.zubpat" with the value 8.
  for (int c = 0; c < 10; ++c)
    for (int i = 0; i < 1000; ++i) index.emplace(lowered(entry_name(c, i)), c);
  std::vector<std::string> asked;
  for (int i = 0; i < 1000; ++i) asked.push_back(entry_name(i % 10, (i * 37) % 1000));
  for (auto _ : state) {
    for (const std::string& n : asked) {
      char lower[512];
      size_t k = 0;
      for (; k < n.size() && k < sizeof lower - 1; ++k)
        lower[k] = char(std::tolower(static_cast<unsigned char>(n[k])));
      lower[k] = 0;
      // The map's keys are std::string, so each find also builds a temporary string from the
      // buffer, and that cost is part of this baseline.
      auto it = index.find(lower);
      if (it == index.end()) state.SkipWithError("not found");
      benchmark::DoNotOptimize(it);
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t(asked.size()));
}
BENCHMARK(BM_Baseline_LowerAndUnorderedMapFind)->Unit(benchmark::kMicrosecond);

// 10,485,760 bytes, which still fits the int32_t count handed to sysfile_read.
constexpr size_t kBig = 10 * 1024 * 1024;

void BM_Read10MBEntry(benchmark::State& state) {
  zub::test::TempPaths paths;
  collective_bytes(paths, 0, 1, kBig);
  xpcoll* x = xpcoll_open("c0.zbf", paths.id(), fourcc("zb@c"), 0, 0, nullptr);
  if (!x) {
    state.SkipWithError("open");
    return;
  }
  x->refcount++;
  std::vector<char> buf(kBig);
  std::string name = entry_name(0, 0);
  for (auto _ : state) {
    sysfile_handle* fh = nullptr;
    // The collective's volume stands where a folder's would, so the entry is opened by its name
    // like a file. Opening and closing are timed along with the read.
    if (path_opensysfile(name.c_str(), x->volume, &fh, PATH_READ_PERM) != 0) {
      state.SkipWithError("entry");
      break;
    }
    // The count is passed by pointer, so it is set anew in each round in case the call changes it.
    int32_t n = int32_t(kBig);
    sysfile_read(fh, &n, buf.data());
    sysfile_close(fh);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kBig));
  xpcoll_dereference(x);
}
BENCHMARK(BM_Read10MBEntry)->Unit(benchmark::kMillisecond);

void BM_Baseline_Pread10MB(benchmark::State& state) {
  zub::test::TempPaths paths;
  collective_bytes(paths, 0, 1, kBig);
  std::vector<char> buf(kBig);
  std::string path = paths.path("c0.zbf");
  for (auto _ : state) {
    // The file is opened and closed in each round to match the entry benchmark, while the buffer
    // is allocated once outside the loop in both.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t got = ::pread(fd, buf.data(), kBig, 16);
    benchmark::DoNotOptimize(got);
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kBig));
}
BENCHMARK(BM_Baseline_Pread10MB)->Unit(benchmark::kMillisecond);

}  // namespace
