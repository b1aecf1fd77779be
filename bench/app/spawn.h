// Spawning programs as a user starts them, for the benchmarks that time Zub from the outside:
// a private folder, the environment of a start with no display and no language settings, and a
// child whose standard output comes back through a pipe.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace zub::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The Zub to spawn: `built` (the one built beside the benchmark), or the one the environment
// variable ZUB_BENCH_PROGRAM names, so that one run can time two builds of Zub side by side.
inline std::string zub_program(const char* built) {
  const char* other = std::getenv("ZUB_BENCH_PROGRAM");
  return other && *other ? std::string(other) : std::string(built);
}

// A folder of /tmp of its own, removed with everything in it when the object goes.
class PrivateFolder {
 public:
  PrivateFolder() {
    char dir[] = "/tmp/zub_bench_home_XXXXXX";
    if (mkdtemp(dir)) path_ = dir;
  }
  ~PrivateFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The environment of a user's start with no display, no language settings and `home` as home.
inline std::vector<std::string> private_environment(const std::string& home) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    const std::string name = var.substr(0, var.find('='));
    bool drop = name == "HOME";
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES",
                          "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      drop = drop || name == v;
    if (!drop) env.push_back(var);
  }
  env.push_back("HOME=" + home);
  return env;
}

// A spawned program: its process, the read end of its standard output (its standard error goes
// to /dev/null) and when it was spawned. A pid below 0 means the spawn failed (no fd is open).
struct Child {
  pid_t pid = -1;
  int out = -1;
  Clock::time_point start;
};

// Spawns `program` with `args` in `home`, with the private environment of `home`. Everything the
// child needs is made before the fork: it only redirects and executes.
inline Child spawn_child(const std::string& program, const std::vector<std::string>& args,
                         const std::string& home) {
  Child c;
  std::vector<std::string> env = private_environment(home);
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return c;
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);

  c.start = Clock::now();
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
    return c;
  }
  c.pid = pid;
  c.out = fds[0];
  return c;
}

}  // namespace zub::bench
