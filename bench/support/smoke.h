// Smoke runs of the benchmarks: scripts/test starts every benchmark once (ZUB_BENCH_SMOKE=1 in the
// environment) only to show that it still runs, and reads no figure. Benchmarks whose measuring
// sizes or fixed iteration counts take seconds register them through these helpers, so that a
// smoke run walks the same code on a small patcher or document, once. Figures come from
// measuring runs, where the helpers return the sizes and counts given.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zub::bench {

// Whether this is a smoke run. Read at registration time (before main), so from the environment.
inline bool smoke_run() {
  static const bool on = [] {
    const char* s = std::getenv("ZUB_BENCH_SMOKE");
    return s != nullptr && *s != '\0' && std::strcmp(s, "0") != 0;
  }();
  return on;
}

// A size (boxes, cords, lines) of a measuring run; a hundredth of it (at least `least`) in a
// smoke run, so that sizes that differ stay apart.
inline std::int64_t size(std::int64_t n, std::int64_t least = 1) {
  if (!smoke_run()) return n;
  const std::int64_t small = n / 100;
  return small < least ? least : small;
}

// A fixed iteration count of a measuring run; one in a smoke run.
inline benchmark::IterationCount iterations(benchmark::IterationCount n) {
  return smoke_run() ? 1 : n;
}

}  // namespace zub::bench
