/*
 * Runs the Zub executable as a child process in a temporary home and follows it to its end. start
 * builds the environment, forks and keeps the read end of a pipe; drain moves what arrives there
 * into output_. The waiting loops call drain as they go, so that the child does not block on a
 * full pipe. A pid_ above 0 means a child not yet reaped and an out_ of 0 or more an open pipe;
 * the two end separately.
 */
#include "tests/support/display/zub_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "tests/support/display/x_screen.h"

extern char** environ;

namespace zub::test {

namespace {

using Clock = std::chrono::steady_clock;

// Variables the child must not inherit. start sets the folders and the font path anew; the
// language variables stay unset, so the machine's locale does not reach the child.
bool dropped(const std::string& name) {
  for (const char* v : {"HOME", "LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "XDG_CONFIG_HOME",
                        "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "JUCE_FONT_PATH"})
    if (name == v) return true;
  return false;
}

}  // namespace

ZubRunner::ZubRunner() {
  char pattern[] = "/tmp/zub-run-XXXXXX";
  // When the folder cannot be made home_ stays empty, and start then refuses to run.
  if (const char* made = mkdtemp(pattern)) {
    home_ = made;
    for (const char* sub : {"/.config", "/.local/share", "/.cache", "/run"})
      std::filesystem::create_directories(home_ + sub);
    // The XDG rules want the runtime folder open to its owner alone.
    std::filesystem::permissions(home_ + "/run", std::filesystem::perms::owner_all);
  }
}

ZubRunner::~ZubRunner() {
  // The child is ended before its home is deleted under it.
  if (pid_ > 0) terminate(5000);
  if (out_ >= 0) close(out_);
  std::error_code ignored;
  if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
}

bool ZubRunner::start(const std::vector<std::string>& args) {
  if (pid_ > 0 || home_.empty()) return false;
  output_.clear();
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    if (!dropped(var.substr(0, var.find('=')))) env.push_back(var);
  }
  env.push_back("HOME=" + home_);
  env.push_back("XDG_CONFIG_HOME=" + home_ + "/.config");
  env.push_back("XDG_DATA_HOME=" + home_ + "/.local/share");
  env.push_back("XDG_CACHE_HOME=" + home_ + "/.cache");
  env.push_back("XDG_RUNTIME_DIR=" + home_ + "/run");
  env.push_back(std::string("JUCE_FONT_PATH=") + ZUB_TEST_FONT_DIR);
  // envp and argv point into the strings of env and args, so these must not change from here to
  // the fork. Building them before it leaves the child only simple system calls.
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(ZUB_EXECUTABLE)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string errors = home_ + "/stderr.txt";
  int fds[2];
  // Both pipe ends close at exec, but the copy dup2 puts on standard output does not carry the
  // flag and stays open.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], STDOUT_FILENO);
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) dup2(err, STDERR_FILENO);
    if (chdir(ZUB_SOURCE_DIR) != 0) _exit(126);
    execve(ZUB_EXECUTABLE, argv.data(), envp.data());
    // _exit leaves the parent's exit handlers and buffered output alone; 127 tells a failed exec
    // from the 126 of a failed chdir.
    _exit(127);
  }
  // While the parent held a write end, reading would not come to an end of file after the child is
  // gone.
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    return false;
  }
  out_ = fds[0];
  return true;
}

// Waits up to `wait_ms` for output and does at most one read, up to 4096 bytes. End of file or a
// read error closes the pipe and sets out_ to -1, which ends the loops that drain it dry.
void ZubRunner::drain(int wait_ms) {
  if (out_ < 0) return;
  pollfd p{out_, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0) return;
  char buf[4096];
  const ssize_t n = read(out_, buf, sizeof buf);
  if (n > 0) {
    output_.append(buf, size_t(n));
  } else {
    close(out_);
    out_ = -1;
  }
}

bool ZubRunner::wait_for_output(const std::string& text, int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // Searches everything read since start, so text split over two reads is found, and text that
  // came earlier matches at once.
  while (output_.find(text) == std::string::npos) {
    if (Clock::now() >= end || out_ < 0) return output_.find(text) != std::string::npos;
    drain(50);
  }
  return true;
}

unsigned long ZubRunner::wait_for_window(const std::string& title, int timeout_ms) {
  return zub::test::wait_for_window(title, timeout_ms, [this] { drain(20); });
}

int ZubRunner::terminate(int timeout_ms) {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  return await(timeout_ms);
}

int ZubRunner::wait_exit(int timeout_ms) { return pid_ > 0 ? await(timeout_ms) : -1; }

bool ZubRunner::ended_within(int timeout_ms, int* status) {
  if (pid_ <= 0) return false;
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int raw = 0;
  while (waitpid(pid_, &raw, WNOHANG) != pid_) {
    if (Clock::now() >= end) return false;
    drain(20);
  }
  // Once reaped, the process number may be used again by the system, so it is forgotten before the
  // rest of the output is read.
  pid_ = -1;
  while (out_ >= 0) drain(50);
  if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return true;
}

int ZubRunner::await(int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    drain(20);
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    // Out of time, or the child cannot be waited for: it is killed, and the blocking waitpid reaps
    // it so that no zombie stays.
    if (r < 0 || Clock::now() >= end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
  }
  pid_ = -1;
  while (out_ >= 0) drain(50);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zub::test
