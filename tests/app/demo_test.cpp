// The Zub executable as a user runs it: it starts the kernel, runs its session with the console
// on standard output, shuts down and exits with 0.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct Session {
  std::string out;
  int status = -1;
};

Session run_zub() {
  Session r;
  FILE* p = popen(ZUB_EXECUTABLE " 2>/dev/null", "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  r.status = pclose(p);
  return r;
}

TEST(Zub, RunsItsSessionAndExitsCleanly) {
  const Session r = run_zub();
  ASSERT_TRUE(WIFEXITED(r.status)) << r.out;
  EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.out;
  // The beat's running sums arrive in order, from the timer thread, through two cords.
  EXPECT_NE(r.out.find("show: 1\nshow: 3\nshow: 6\nshow: 10\nshow: 15\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("printed back:\n  set 1 2.5 \"hello world\", bang;\n  zub tempo 120\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("3 boxes, 2 patch cords"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"destination\" : [ \"obj-3\", 0 ]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Zub: session done."), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
}

}  // namespace
