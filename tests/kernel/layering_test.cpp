// The kernel's folders stand on one another: system services at the bottom, then the object
// runtime, then the scheduler and the containers, then files and paths. A header may include
// headers of its own folder and of the folders below it, the shared records (runtime/types.h
// and runtime/class.h), the API macros, the service hooks and the platform layer, and nothing
// else: a lower folder that reached up would tie the layers into one knot.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::map<std::string, int> kRank = {
    {"system", 0}, {"runtime", 1}, {"sched", 2}, {"containers", 2}, {"files", 3}};

bool shared(const std::string& included) {
  return included == "kernel/api.h" || included == "kernel/services.h" ||
         included == "kernel/runtime/types.h" || included == "kernel/runtime/class.h" ||
         included.rfind("platform/", 0) == 0;
}

// What is wrong with `header` (in `folder`) including `included`, or empty.
std::string violation(const std::string& folder, const std::string& included) {
  if (shared(included)) return {};
  if (included.rfind("kernel/", 0) != 0) return "includes a header outside the kernel";
  const std::string rest = included.substr(7);
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) return "includes a kernel header above the folders";
  const auto to = kRank.find(rest.substr(0, slash));
  if (to == kRank.end()) return "includes an unknown kernel folder";
  if (to->first != folder && to->second >= kRank.at(folder)) return "includes a folder above it";
  return {};
}

TEST(KernelLayering, HeadersIncludeNothingAboveTheirFolder) {
  const fs::path kernel = fs::path(ZUB_SOURCE_DIR) / "kernel";
  ASSERT_TRUE(fs::is_directory(kernel));
  int headers = 0;
  std::vector<std::string> problems;
  for (const auto& [folder, rank] : kRank) {
    for (const auto& entry : fs::directory_iterator(kernel / folder)) {
      if (entry.path().extension() != ".h") continue;
      ++headers;
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line)) {
        const std::string prefix = "#include \"";
        if (line.rfind(prefix, 0) != 0) continue;
        const std::string included = line.substr(prefix.size(), line.find('"', prefix.size()) -
                                                                     prefix.size());
        if (std::string why = violation(folder, included); !why.empty())
          problems.push_back(folder + "/" + entry.path().filename().string() + ": " + why + ": " +
                             included);
      }
    }
  }
  EXPECT_GT(headers, 50);
  EXPECT_TRUE(problems.empty()) << [&] {
    std::string all;
    for (const std::string& p : problems) all += p + "\n";
    return all;
  }();
}

// The rule itself, on a few includes.
TEST(KernelLayering, TheRule) {
  EXPECT_EQ(violation("system", "kernel/runtime/types.h"), "");
  EXPECT_EQ(violation("runtime", "kernel/system/critical.h"), "");
  EXPECT_EQ(violation("containers", "kernel/containers/dictionary.h"), "");
  EXPECT_EQ(violation("files", "kernel/services.h"), "");
  EXPECT_NE(violation("system", "kernel/runtime/object.h"), "");
  EXPECT_NE(violation("containers", "kernel/sched/clock.h"), "");
  EXPECT_NE(violation("runtime", "kernel/files/pathtable.h"), "");
  EXPECT_NE(violation("sched", "objects/print.h"), "");
}

}  // namespace
