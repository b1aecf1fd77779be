// The kernel's folders stand on one another: system services at the bottom, then the object
// runtime, then the containers, then the scheduler, then files and paths, then the MIDI manager.
// A header or source file may include headers of its own folder and of the folders below it,
// the shared records (runtime/types.h and runtime/class.h), the call unit, the API macros, the
// service hooks and the platform layer, and nothing else: a lower folder that reached up would
// tie the layers into one knot, and could not be built and tested without the folders above it.
// What a lower folder must call above it goes through the service hooks, whose defaults
// (kernel/services.cpp) sit above the folders with the kernel's start-up.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::map<std::string, int> kRank = {
    {"system", 0}, {"runtime", 1}, {"containers", 2}, {"sched", 3}, {"files", 4}, {"midi", 5}};

// Source files that still reach up, each with the header it includes. The list only shrinks:
// an include that is not here fails the test, and so does a row the tree no longer has (delete
// it when the include goes). What is left is the runtime's sends and frees, which stand on the
// scheduler's threads: a connection edit holds the timer region of the owner's scheduler, a box
// is freed under the scheduler's free lock and its clocks and queue elements are purged, and the
// sends report overflows through a queue element and follow the tracing switch. The scheduler's
// clocks and queues are objects of the runtime; a hook in their place would cost a call on every
// object freed and every send traced.
const std::set<std::pair<std::string, std::string>> kStillReachingUp = {
    {"runtime/legacy.cpp", "kernel/sched/scheduler.h"},
    {"runtime/msgstack.cpp", "kernel/sched/trace.h"},
    {"runtime/object.cpp", "kernel/sched/eventcontext.h"},
    {"runtime/object.cpp", "kernel/sched/qelem.h"},
    {"runtime/object.cpp", "kernel/sched/scheduler.h"},
    {"runtime/outlet.cpp", "kernel/sched/scheduler.h"},
    {"runtime/outletoverflow.cpp", "kernel/sched/qelem.h"},
    {"runtime/outletoverflow.cpp", "kernel/sched/scheduler.h"},
    {"runtime/outletoverflow.cpp", "kernel/sched/trace.h"},
};

// The call unit is shared too: every layer calls the `method` pointers it is given through it,
// and it stands on nothing but the console.
bool shared(const std::string& included) {
  return included == "kernel/api.h" || included == "kernel/services.h" ||
         included == "kernel/runtime/types.h" || included == "kernel/runtime/class.h" ||
         included == "kernel/runtime/callunit.h" || included.rfind("platform/", 0) == 0;
}

// What is wrong with a file of `folder` including `included`, or empty.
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

struct LayerScan {
  std::vector<std::string> problems;
  std::set<std::pair<std::string, std::string>> listed_seen;
  int files = 0;
};

// Every include of the files with the given extension in the folders of the kernel at `kernel`.
void scan(const fs::path& kernel, const std::string& extension, LayerScan* found) {
  for (const auto& [folder, rank] : kRank) {
    if (!fs::is_directory(kernel / folder)) continue;
    for (const auto& entry : fs::directory_iterator(kernel / folder)) {
      if (entry.path().extension() != extension) continue;
      ++found->files;
      const std::string file = folder + "/" + entry.path().filename().string();
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line)) {
        const std::string prefix = "#include \"";
        if (line.rfind(prefix, 0) != 0) continue;
        const std::string included = line.substr(prefix.size(), line.find('"', prefix.size()) -
                                                                     prefix.size());
        const std::string why = violation(folder, included);
        if (why.empty()) continue;
        if (kStillReachingUp.count({file, included})) {
          found->listed_seen.insert({file, included});
          continue;
        }
        found->problems.push_back(file + ": " + why + ": " + included);
      }
    }
  }
}

std::string lines(const std::vector<std::string>& all) {
  std::string out;
  for (const std::string& p : all) out += p + "\n";
  return out;
}

TEST(KernelLayering, EveryFolderHasItsPlace) {
  for (const auto& entry : fs::directory_iterator(fs::path(ZUB_SOURCE_DIR) / "kernel")) {
    if (entry.is_directory()) {
      EXPECT_TRUE(kRank.count(entry.path().filename().string())) << entry.path();
    }
  }
}

TEST(KernelLayering, HeadersIncludeNothingAboveTheirFolder) {
  LayerScan found;
  scan(fs::path(ZUB_SOURCE_DIR) / "kernel", ".h", &found);
  EXPECT_GT(found.files, 50);
  EXPECT_TRUE(found.problems.empty()) << lines(found.problems);
  EXPECT_TRUE(found.listed_seen.empty());
}

TEST(KernelLayering, SourcesIncludeNothingAboveTheirFolder) {
  LayerScan found;
  scan(fs::path(ZUB_SOURCE_DIR) / "kernel", ".cpp", &found);
  EXPECT_GT(found.files, 50);
  EXPECT_TRUE(found.problems.empty()) << lines(found.problems);
  std::vector<std::string> gone;
  for (const auto& row : kStillReachingUp)
    if (!found.listed_seen.count(row)) gone.push_back(row.first + ": " + row.second);
  EXPECT_TRUE(gone.empty()) << "no longer included, delete from the list:\n" << lines(gone);
}

// A source file of a lower folder that includes a higher folder's header is found, and one that
// includes its own folder's and lower ones is not.
TEST(KernelLayering, AnUpwardIncludeInASourceFileIsFound) {
  char dir[] = "/tmp/zub_layering_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  struct Gone {
    fs::path p;
    ~Gone() { fs::remove_all(p); }
  } gone{dir};
  const fs::path kernel = fs::path(dir) / "kernel";
  fs::create_directories(kernel / "system");
  fs::create_directories(kernel / "runtime");
  std::ofstream(kernel / "system" / "up.cpp") << "#include \"kernel/system/post.h\"\n"
                                                << "#include \"kernel/runtime/object.h\"\n";
  std::ofstream(kernel / "runtime" / "down.cpp") << "#include \"kernel/system/post.h\"\n"
                                                   << "#include \"kernel/runtime/callunit.h\"\n";
  LayerScan found;
  scan(kernel, ".cpp", &found);
  EXPECT_EQ(found.files, 2);
  ASSERT_EQ(found.problems.size(), 1u) << lines(found.problems);
  EXPECT_EQ(found.problems[0],
            "system/up.cpp: includes a folder above it: kernel/runtime/object.h");
}

// The rule itself, on a few includes.
TEST(KernelLayering, TheRule) {
  EXPECT_EQ(violation("system", "kernel/runtime/types.h"), "");
  EXPECT_EQ(violation("runtime", "kernel/system/critical.h"), "");
  EXPECT_EQ(violation("containers", "kernel/containers/dictionary.h"), "");
  EXPECT_EQ(violation("files", "kernel/services.h"), "");
  EXPECT_EQ(violation("midi", "kernel/files/pathnames.h"), "");
  EXPECT_NE(violation("system", "kernel/runtime/object.h"), "");
  EXPECT_NE(violation("containers", "kernel/sched/clock.h"), "");
  EXPECT_NE(violation("runtime", "kernel/files/pathtable.h"), "");
  EXPECT_NE(violation("files", "kernel/midi/midimanager.h"), "");
  EXPECT_NE(violation("sched", "objects/print.h"), "");
  EXPECT_EQ(violation("sched", "kernel/containers/quickmap.h"), "");
  EXPECT_NE(violation("containers", "kernel/sched/defer.h"), "");
  EXPECT_EQ(violation("system", "kernel/runtime/callunit.h"), "");
  EXPECT_NE(violation("system", "kernel/runtime/symbol.h"), "");
}

}  // namespace
