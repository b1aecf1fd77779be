/*
 * Turns SIGINT and SIGTERM into bytes in a non-blocking pipe. The handler writes one byte per
 * signal and signals_consume drains the pipe, so several signals between two calls count as one.
 * The pipe and the former handlers are process-wide state that signals_install sets and
 * signals_remove undoes.
 */
#include "app/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace zub {

namespace {

int g_pipe[2] = {-1, -1};
struct sigaction g_old_int, g_old_term;
bool g_installed = false;

extern "C" void on_signal(int) {
  // The interrupted code may still have to read errno, which a failing write would change.
  const int saved = errno;
  const char byte = 1;
  // Never blocks: a full pipe already holds a request.
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

int signals_install() {
  std::signal(SIGPIPE, SIG_IGN);
  if (g_installed) return g_pipe[0];
  if (::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return -1;
  }
  struct sigaction action {};
  action.sa_handler = &on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &g_old_int);
  sigaction(SIGTERM, &action, &g_old_term);
  g_installed = true;
  return g_pipe[0];
}

void signals_remove() {
  if (!g_installed) return;
  // The handlers go first: otherwise a signal after the closes would write to a closed descriptor.
  sigaction(SIGINT, &g_old_int, nullptr);
  sigaction(SIGTERM, &g_old_term, nullptr);
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
  g_installed = false;
}

bool signals_consume(int fd) {
  bool any = false;
  char buf[64];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return any;
  }
}

}  // namespace zub
