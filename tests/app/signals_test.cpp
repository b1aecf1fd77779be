// Interrupt and termination only wake the pipe that the message loop watches; a write to a
// closed pipe is an error of the write.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "app/signals.h"

namespace zub {
namespace {

TEST(Signals, InterruptAndTerminationWakeThePipeAndEndNothing) {
  const int fd = signals_install();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(signals_install(), fd);
  EXPECT_FALSE(signals_consume(fd));
  std::raise(SIGTERM);
  std::raise(SIGINT);
  EXPECT_TRUE(signals_consume(fd));
  EXPECT_FALSE(signals_consume(fd));

  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  errno = 0;
  EXPECT_EQ(write(p[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(p[1]);
  signals_remove();
}

}  // namespace
}  // namespace zub
