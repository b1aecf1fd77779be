// The entry points of a fuzzing program that holds several fuzz targets. Each target's sources
// are compiled with its entry points renamed (zub_fuzz_run_<target>, zub_fuzz_init_<target>);
// the build lays a symbolic link named after each target beside the program, and the name the
// program is started under picks the target that runs. fuzz_targets.inc, written by the build,
// lists the program's targets.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define ZUB_FUZZ_TARGET(name)                                             \
  extern "C" int zub_fuzz_run_##name(const uint8_t* data, size_t size);  \
  extern "C" __attribute__((weak)) int zub_fuzz_init_##name(int* argc, char*** argv);
#include "fuzz_targets.inc"
#undef ZUB_FUZZ_TARGET

namespace {

struct FuzzTarget {
  const char* name;
  int (*run)(const uint8_t*, size_t);
  int (*init)(int*, char***);  // null: the target needs no start
};

const FuzzTarget fuzz_targets[] = {
#define ZUB_FUZZ_TARGET(name) {#name, zub_fuzz_run_##name, zub_fuzz_init_##name},
#include "fuzz_targets.inc"
#undef ZUB_FUZZ_TARGET
};

const FuzzTarget* fuzz_selected = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const char* path = (*argv)[0];
  const char* slash = std::strrchr(path, '/');
  const char* called = slash ? slash + 1 : path;
  for (const FuzzTarget& t : fuzz_targets) {
    if (std::strcmp(t.name, called) == 0) fuzz_selected = &t;
  }
  if (!fuzz_selected) {
    std::fprintf(stderr, "%s: start this program through the link named after its target:", called);
    for (const FuzzTarget& t : fuzz_targets) std::fprintf(stderr, " %s", t.name);
    std::fprintf(stderr, "\n");
    std::exit(2);
  }
  return fuzz_selected->init ? fuzz_selected->init(argc, argv) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_selected->run(data, size);
}
