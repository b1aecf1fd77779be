// Runs the real Zub on documents for end-to-end display tests: with the test's display, a
// private home folder and XDG folders, and the pinned fonts; keeps its standard output, waits
// for its windows, and ends it with SIGTERM (the road of a quit the system asks for).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zub::test {

class ZubRunner {
 public:
  ZubRunner();  // makes the private home
  ~ZubRunner();  // ends a Zub still running, and deletes the home
  ZubRunner(const ZubRunner&) = delete;
  ZubRunner& operator=(const ZubRunner&) = delete;

  // Starts Zub in the source folder with the arguments (documents relative to it); false when
  // it could not start. A runner started again after the end of its Zub keeps its home, so that
  // the next run finds what the last one saved.
  bool start(const std::vector<std::string>& args);
  // Reads standard output until the text has appeared (true) or `timeout_ms` passed.
  bool wait_for_output(const std::string& text, int timeout_ms);
  // Waits for a top-level window of that title; its id, 0 when it never came.
  unsigned long wait_for_window(const std::string& title, int timeout_ms);
  // Sends SIGTERM and waits for the end (SIGKILL after `timeout_ms`): the exit status, or -1
  // when it had to be killed or ended by a signal.
  int terminate(int timeout_ms = 15000);
  // Waits for Zub to end by itself (a quit chosen in Zub): the exit status, or -1 when it ended
  // by a signal or had to be killed after `timeout_ms`.
  int wait_exit(int timeout_ms = 15000);
  // Whether Zub ended by itself within the time, its exit status (or -1 for a signal) then in
  // `status`; when it did not, it runs on.
  bool ended_within(int timeout_ms, int* status);
  bool running() const { return pid_ > 0; }

  // Everything read from standard output so far; standard error goes to stderr.txt in the home.
  const std::string& output() const { return output_; }
  const std::string& home() const { return home_; }

 private:
  void drain(int wait_ms);
  int await(int timeout_ms);

  std::string home_;
  std::string output_;
  pid_t pid_ = -1;
  int out_ = -1;
};

}  // namespace zub::test
