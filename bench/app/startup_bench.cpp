// Zub started as a user starts it, with no display and a private home folder: the time from the
// spawn to the first line that the loadbang of a document of sixteen boxes prints, and to the
// exit (the document quits Zub right after its line). The floor beside it, spawned the same way
// in the same iterations, is a bare toolkit application that writes a line and quits at once;
// the goal is Zub's first loadbang line within the bare application's start-and-quit plus 25 ms.
//
// Each iteration spawns both programs, the bare one first, so that both see the same machine
// load; their processor times, which the load hardly moves, are reported beside. One spawn of
// each before the timing fills the page cache and Zub's preferences folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/app/spawn.h"

namespace {

using zub::bench::Clock;
using zub::bench::ms_since;

struct SpawnTimes {
  bool ok = false;
  double line_ms = 0;  // spawn to the end of the awaited line on standard output
  double exit_ms = 0;  // spawn to the end of the process
  double cpu_ms = 0;   // processor time of the process (user and system), which load hardly moves
  std::string out;     // what it wrote (for the error message)
};

// Spawns `program` with `args` in `home`, waits for a line holding `line`, then for the end.
// A program that has not ended after 20 seconds is killed and the spawn counts as failed.
SpawnTimes spawn_and_time(const std::string& program, const std::vector<std::string>& args,
                          const std::string& home, const std::string& line) {
  SpawnTimes t;
  const zub::bench::Child child = zub::bench::spawn_child(program, args, home);
  if (child.pid < 0) return t;
  const pid_t pid = child.pid;
  const int fds[1] = {child.out};
  const Clock::time_point start = child.start;

  const Clock::time_point deadline = start + std::chrono::seconds(20);
  const std::string awaited = line + "\n";
  bool seen = false, closed = false;
  char buf[4096];
  while (!closed && Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) {
      closed = true;
      break;
    }
    t.out.append(buf, size_t(n));
    if (!seen && t.out.find(awaited) != std::string::npos) {
      seen = true;
      t.line_ms = ms_since(start);
    }
  }
  if (!closed) kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  t.exit_ms = ms_since(start);
  auto ms = [](const timeval& tv) {
    return double(tv.tv_sec) * 1000.0 + double(tv.tv_usec) / 1000.0;
  };
  t.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
  close(fds[0]);
  t.ok = seen && closed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return t;
}

void BM_SpawnToFirstLoadbangLine(benchmark::State& state) {
  zub::bench::PrivateFolder home;
  if (home.path().empty()) {
    state.SkipWithError("no temporary home folder");
    return;
  }
  const std::vector<std::string> zub_args{ZUB_BENCH_DOCUMENT};
  auto run_bare = [&] {
    return spawn_and_time(ZUB_BARE_APP, {}, home.path(), "bare application started");
  };
  // ZUB_BENCH_EXECUTABLE names another build's Zub to time on the same document (to compare).
  const char* other = std::getenv("ZUB_BENCH_EXECUTABLE");
  const std::string zub = other && *other ? other : ZUB_EXECUTABLE;
  auto run_zub = [&] { return spawn_and_time(zub, zub_args, home.path(), "loadbang reached"); };
  for (const SpawnTimes& warm : {run_bare(), run_zub()}) {
    if (!warm.ok) {
      state.SkipWithError(("a warm-up spawn failed; it wrote: " + warm.out).c_str());
      return;
    }
  }

  double bare_exit = 0, bare_line = 0, zub_line = 0, zub_exit = 0, bare_cpu = 0, zub_cpu = 0;
  for (auto _ : state) {
    const SpawnTimes bare = run_bare();
    const SpawnTimes zub = run_zub();
    if (!bare.ok || !zub.ok) {
      state.SkipWithError(("a spawn failed; it wrote: " + (bare.ok ? zub.out : bare.out)).c_str());
      return;
    }
    state.SetIterationTime(zub.line_ms / 1000.0);
    bare_line += bare.line_ms;
    bare_exit += bare.exit_ms;
    zub_line += zub.line_ms;
    zub_exit += zub.exit_ms;
    bare_cpu += bare.cpu_ms;
    zub_cpu += zub.cpu_ms;
  }
  const double n = double(state.iterations());
  state.counters["bare_line_ms"] = bare_line / n;
  state.counters["bare_exit_ms"] = bare_exit / n;
  state.counters["zub_line_ms"] = zub_line / n;
  state.counters["zub_exit_ms"] = zub_exit / n;
  state.counters["bare_cpu_ms"] = bare_cpu / n;
  state.counters["zub_cpu_ms"] = zub_cpu / n;
  // Positive when the goal holds: the bare start-and-quit plus 25 ms, less Zub's first line.
  state.counters["slack_ms"] = (bare_exit + 25.0 * n - zub_line) / n;
}
BENCHMARK(BM_SpawnToFirstLoadbangLine)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
