// Threads that start their work together, for tests of races.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace zub::test {

// Starts `threads` threads that each wait until all of them run, then call fn(index); returns
// when all have ended. Starting at once makes their calls overlap as much as they can.
template <class Fn>
void run_together(int threads, Fn fn) {
  std::atomic<int> ready{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < threads) {
      }
      fn(t);
    });
  for (auto& th : pool) th.join();
}

}  // namespace zub::test
