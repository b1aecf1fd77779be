// Captures what is written to standard output (the system log) while alive.
#pragma once

#include <string>

namespace zub::test {

class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Restores standard output and answers everything written since the capture began.
  std::string finish();

 private:
  int saved_ = -1;
  int fds_[2] = {-1, -1};
};

}  // namespace zub::test
