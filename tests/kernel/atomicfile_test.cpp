// The one writer that replaces files in one step: a shorter file leaves no tail of the longer
// one, a failed write leaves the old file and no temporary, a replaced file keeps its mode, a new
// one takes the umask, and the umask itself is never touched.
#include "kernel/files/atomicfile.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/hook_guard.h"
#include "tests/support/temp_paths.h"

// Counts the process's umask calls: the writer must not make any (changing it for a moment would
// give files made by other threads meanwhile the wrong mode). Every other caller is served by the
// C library's own.
namespace {
std::atomic<int> g_umask_calls{0};
}  // namespace

extern "C" mode_t umask(mode_t mask) {
  using Fn = mode_t (*)(mode_t);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "umask"));
  g_umask_calls.fetch_add(1);
  return real ? real(mask) : 022;
}

namespace {

namespace fs = std::filesystem;
using zub::test::HookGuard;
using zub::test::TempPaths;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
  return out;
}

TEST(AtomicFile, ReplacesWholeFilesKeepingTheirModeAndNeverTouchesTheUmask) {
  TempPaths paths;
  const std::string file = paths.path("log.json");
  paths.write("log.json", std::string(1000, 'x'));
  ::chmod(file.c_str(), 0640);
  const int before = g_umask_calls.load();
  ASSERT_EQ(zub::atomicfile_write(paths.id(), "log.json", "{}", 2), 0);
  EXPECT_EQ(read_all(file), "{}") << "no tail of the longer file is left";
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A new file takes the usual mode of new files.
  const mode_t mask = umask(027);
  ASSERT_EQ(zub::atomicfile_write_system(paths.path("new.txt"), "n", 1), 0);
  umask(mask);
  ASSERT_EQ(::stat(paths.path("new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(g_umask_calls.load() - before, 2) << "only the test's own two calls";

  // A failing write leaves the old file and nothing else.
  {
    HookGuard fail(zub::atomicfile_calls().write, +[](int, const void*, size_t) -> ssize_t {
      errno = ENOSPC;
      return -1;
    });
    EXPECT_EQ(zub::atomicfile_write(paths.id(), "log.json", "longer text", 11), -ENOSPC);
  }
  EXPECT_EQ(read_all(file), "{}");
  std::vector<std::string> names = names_in(paths.folder());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"log.json", "new.txt"}));

  // Names that are not one plain file name are refused.
  EXPECT_EQ(zub::atomicfile_write(paths.id(), "../x", "x", 1), -1);
  EXPECT_EQ(zub::atomicfile_write(paths.id(), "", "x", 1), -1);
}

}  // namespace
