#include "tests/support/display/x_clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace zub::test {

namespace {

// Runs xclip with the arguments, its standard input from `in_fd` and its output to `out_fd`
// (either may be -1: /dev/null); answers its exit status, -1 when it did not run.
int run_xclip(std::vector<const char*> args, int in_fd, int out_fd, pid_t* started) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{const_cast<char*>("xclip")};
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "xclip", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  *started = pid;
  return 0;
}

int wait_for(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool clipboard_set(const std::string& text) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  pid_t pid = -1;
  // xclip reads its input, then stays in the background serving the selection; it must hold
  // none of the test's pipes then.
  if (run_xclip({"-selection", "clipboard", "-in"}, fds[0], -1, &pid) != 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  close(fds[0]);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  close(fds[1]);
  return wait_for(pid) == 0 && done == text.size();
}

bool clipboard_get(std::string* text) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  pid_t pid = -1;
  if (run_xclip({"-selection", "clipboard", "-out"}, -1, fds[1], &pid) != 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  close(fds[1]);
  std::string got;
  char buf[4096];
  // An owner that never answers the request (a program busy taking the selection) would keep
  // xclip waiting for ever: after five seconds it is stopped and the read fails, so that the
  // caller can ask again.
  bool timed_out = false;
  for (int waited = 0;;) {
    pollfd pfd{fds[0], POLLIN, 0};
    const int ready = poll(&pfd, 1, 100);
    if (ready == 0) {
      waited += 100;
      if (waited >= 5000) {
        timed_out = true;
        kill(pid, SIGKILL);
        break;
      }
      continue;
    }
    if (ready < 0) break;
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  close(fds[0]);
  if (wait_for(pid) != 0 || timed_out) return false;
  if (text) *text = got;
  return true;
}

}  // namespace zub::test
