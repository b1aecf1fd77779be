/*
 * Points the standard output descriptor at a pipe, and finish() puts it back and drains the pipe.
 */
#include "tests/support/stdout_capture.h"

#include <unistd.h>

#include <cstdio>

namespace zub::test {

StdoutCapture::StdoutCapture() {
  // Text buffered earlier goes to the real output, not into the capture.
  fflush(stdout);
  saved_ = dup(STDOUT_FILENO);
  if (pipe(fds_) == 0) dup2(fds_[1], STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() {
  if (saved_ >= 0) finish();
}

std::string StdoutCapture::finish() {
  std::string out;
  if (saved_ < 0) return out;
  fflush(stdout);
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
  saved_ = -1;
  // The read loop below ends only once every write end is closed.
  if (fds_[1] >= 0) close(fds_[1]);
  char buf[4096];
  ssize_t n;
  while (fds_[0] >= 0 && (n = read(fds_[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  if (fds_[0] >= 0) close(fds_[0]);
  fds_[0] = fds_[1] = -1;
  return out;
}

}  // namespace zub::test
