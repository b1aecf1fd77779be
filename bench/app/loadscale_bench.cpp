// Zub started as a user starts it, with no display and a private home folder, on flat documents
// of chains of built-in objects (bench/support/chaindoc.h) from 16 to 100,000 boxes: the time from
// the spawn to the line the document's loadbang prints, and the resident memory of the process
// once the load is over (VmRSS) with its peak (VmHWM). The growth from one size to the next shows
// whether loading is linear, and the figures of the 16-box document, less those of the large
// ones, what a box costs. Run with --benchmark_repetitions=3 for medians.
//
// "Over" is when the process has used no processor time for 60 ms after the line: what the load
// leaves to do after its loadbang (freeing the parsed document's memory) is done by then. Zub is
// then asked to quit as the system asks (SIGTERM).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/app/spawn.h"
#include "bench/support/chaindoc.h"
#include "bench/support/procstatus.h"
#include "bench/support/smoke.h"

namespace {

using zub::bench::Clock;

zub::bench::PrivateFolder& loadscale_folder() {
  static zub::bench::PrivateFolder f;
  return f;
}

// The document of `boxes` boxes, written once per run.
const std::string& loadscale_document(long boxes) {
  static std::map<long, std::string> made;
  std::string& name = made[boxes];
  if (name.empty()) {
    name = loadscale_folder().path() + "/chains" + std::to_string(boxes) + ".zubpat";
    std::ofstream(name) << zub::bench::chain_document(boxes);
  }
  return name;
}

long loadscale_status_kb(pid_t pid, const char* field) {
  return zub::bench::status_kb("/proc/" + std::to_string(pid) + "/status", field);
}

// User and system time of the process in clock ticks, or -1.
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return -1;
  // Fields after the name: state is the 3rd field of the line, utime the 14th, stime the 15th.
  const char* p = stat.c_str() + end + 2;
  for (int field = 3; field < 14 && *p; ++field) {
    while (*p && *p != ' ') ++p;
    while (*p == ' ') ++p;
  }
  char* next = nullptr;
  const long user = std::strtol(p, &next, 10);
  return user + std::strtol(next, nullptr, 10);
}

struct LoadRun {
  bool ok = false;
  double line_ms = 0;
  long rss_kb = 0;
  long peak_kb = 0;
  std::string out;
};

// Spawns Zub on the document with no display, HOME the private folder and the console on
// standard output; waits for the line "bang", then for the process to go quiet; reads its memory
// and asks it to quit. A run that takes over 120 seconds is killed and fails.
LoadRun spawn_load(const std::string& doc) {
  LoadRun r;
  const zub::bench::Child child = zub::bench::spawn_child(zub::bench::zub_program(ZUB_EXECUTABLE),
                                                          {doc}, loadscale_folder().path());
  if (child.pid < 0) return r;
  const pid_t pid = child.pid;
  const int out = child.out;
  const Clock::time_point start = child.start;
  const Clock::time_point deadline = start + std::chrono::seconds(120);
  bool seen = false;
  char buf[4096];
  while (!seen && Clock::now() < deadline) {
    pollfd p{out, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = read(out, buf, sizeof buf);
    if (n <= 0) break;
    r.out.append(buf, size_t(n));
    if (r.out.find("\nbang\n") != std::string::npos || r.out.rfind("bang\n", 0) == 0) {
      seen = true;
      r.line_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
  }
  if (seen) {
    long last = cpu_ticks(pid);
    for (int quiet = 0; quiet < 3 && Clock::now() < deadline;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const long now = cpu_ticks(pid);
      quiet = now == last ? quiet + 1 : 0;
      last = now;
    }
    r.rss_kb = loadscale_status_kb(pid, "VmRSS");
    r.peak_kb = loadscale_status_kb(pid, "VmHWM");
    kill(pid, SIGTERM);
  } else {
    kill(pid, SIGKILL);
  }
  // The rest of the output is read so that Zub never blocks on a full pipe while it quits.
  while (read(out, buf, sizeof buf) > 0) {
  }
  close(out);
  int status = 0;
  waitpid(pid, &status, 0);
  r.ok = seen && r.rss_kb > 0 && r.peak_kb > 0;
  return r;
}

void BM_SpawnLoadChains(benchmark::State& state) {
  const long boxes = state.range(0);
  if (loadscale_folder().path().empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string& doc = loadscale_document(boxes);
  // One spawn before the first timing fills the page cache and Zub's preferences folder.
  static const bool warm = spawn_load(loadscale_document(16)).ok;
  if (!warm) {
    state.SkipWithError("a warm-up spawn failed");
    return;
  }
  LoadRun r;
  for (auto _ : state) {
    r = spawn_load(doc);
    if (!r.ok) {
      state.SkipWithError(("the load failed; Zub wrote: " + r.out).c_str());
      return;
    }
    state.SetIterationTime(r.line_ms / 1000.0);
  }
  state.counters["line_ms"] = r.line_ms;
  state.counters["rss_kb"] = double(r.rss_kb);
  state.counters["peak_kb"] = double(r.peak_kb);
}
BENCHMARK(BM_SpawnLoadChains)
    ->Arg(16)
    ->Arg(zub::bench::size(10000))
    ->Arg(zub::bench::size(20000))
    ->Arg(zub::bench::size(30000))
    ->Arg(zub::bench::size(100000))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
