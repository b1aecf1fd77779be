// Common main of every benchmark executable: the kernel is up before any benchmark runs.
#include <benchmark/benchmark.h>

#include "tests/support/kernel_init.h"

int main(int argc, char** argv) {
  zub::test::init_kernel();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
