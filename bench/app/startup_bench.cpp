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

namespace {

using Clock = std::chrono::steady_clock;

struct SpawnTimes {
  bool ok = false;
  double line_ms = 0;  // spawn to the end of the awaited line on standard output
  double exit_ms = 0;  // spawn to the end of the process
  double cpu_ms = 0;   // processor time of the process (user and system), which load hardly moves
  std::string out;     // what it wrote (for the error message)
};

// The environment of a user's start with no display, no language settings and `home` as home.
std::vector<std::string> private_environment(const std::string& home) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    const std::string name = var.substr(0, var.find('='));
    bool drop = name == "HOME";
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "LANG", "LANGUAGE", "LC_ALL",
                          "LC_MESSAGES", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      drop = drop || name == v;
    if (!drop) env.push_back(var);
  }
  env.push_back("HOME=" + home);
  return env;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Spawns `program` with `args` in `home`, waits for a line holding `line`, then for the end.
// Everything the child needs is made before the fork: it only redirects and executes. A program
// that has not ended after 20 seconds is killed and the spawn counts as failed.
SpawnTimes spawn_and_time(const std::string& program, const std::vector<std::string>& args,
                          const std::string& home, const std::string& line) {
  SpawnTimes t;
  std::vector<std::string> env = private_environment(home);
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return t;
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);

  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    if (null >= 0) dup2(null, STDERR_FILENO);
    if (chdir(home.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(fds[1]);
  if (null >= 0) close(null);
  if (pid < 0) {
    close(fds[0]);
    return t;
  }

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

class PrivateHome {
 public:
  PrivateHome() {
    char dir[] = "/tmp/zub_bench_home_XXXXXX";
    if (mkdtemp(dir)) path_ = dir;
  }
  ~PrivateHome() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void BM_SpawnToFirstLoadbangLine(benchmark::State& state) {
  PrivateHome home;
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
