// The kernel's folders stand on one another: system services at the bottom, then the object
// runtime, then the scheduler and the containers, then files and paths, then the MIDI manager.
// A header or source file may include headers of its own folder and of the folders below it,
// the shared records (runtime/types.h and runtime/class.h), the API macros, the service hooks
// and the platform layer, and nothing else: a lower folder that reached up would tie the layers
// into one knot, and could not be built and tested without the folders above it.
#include <gtest/gtest.h>

#include <algorithm>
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
    {"system", 0}, {"runtime", 1}, {"sched", 2}, {"containers", 2}, {"files", 3}, {"midi", 4}};

// Source files that still reach up, each with the header it includes. The list only shrinks:
// an include that is not here fails the test, and so does a row the tree no longer has (delete
// it when the include goes).
const std::set<std::pair<std::string, std::string>> kStillReachingUp = {
    {"containers/dictbox.cpp", "kernel/files/dialogs.h"},
    {"containers/dictbox.cpp", "kernel/files/filehooks.h"},
    {"containers/dictbox.cpp", "kernel/files/filetypes.h"},
    {"containers/dictbox.cpp", "kernel/files/pathlists.h"},
    {"containers/dictbox.cpp", "kernel/files/pathnames.h"},
    {"containers/dictbox.cpp", "kernel/files/potentialnames.h"},
    {"containers/dictbox.cpp", "kernel/sched/defer.h"},
    {"containers/jsonwriter.cpp", "kernel/files/fileops.h"},
    {"containers/jsonwriter.cpp", "kernel/files/pathtable.h"},
    {"containers/xmltree_io.cpp", "kernel/files/fileops.h"},
    {"containers/xmltree_io.cpp", "kernel/files/dialogs.h"},
    {"containers/xmltree_io.cpp", "kernel/files/filehooks.h"},
    {"containers/xmltree_io.cpp", "kernel/files/filetypes.h"},
    {"containers/xmltree_io.cpp", "kernel/files/pathlists.h"},
    {"containers/xmltree_io.cpp", "kernel/files/pathnames.h"},
    {"runtime/atom.cpp", "kernel/containers/string.h"},
    {"runtime/atombuf.cpp", "kernel/containers/string.h"},
    {"runtime/attr.cpp", "kernel/containers/atomarray.h"},
    {"runtime/attr.cpp", "kernel/containers/charset.h"},
    {"runtime/attrargs.cpp", "kernel/containers/dictionary.h"},
    {"runtime/attrargs.cpp", "kernel/containers/string.h"},
    {"runtime/attrattr.cpp", "kernel/containers/hashtab.h"},
    {"runtime/binbuf.cpp", "kernel/containers/charset.h"},
    {"runtime/binbuf.cpp", "kernel/files/fileops.h"},
    {"runtime/binform.cpp", "kernel/containers/charset.h"},
    {"runtime/binform.cpp", "kernel/files/fileops.h"},
    {"runtime/binform.cpp", "kernel/files/filetypes.h"},
    {"runtime/binform.cpp", "kernel/files/pathnames.h"},
    {"runtime/class.cpp", "kernel/containers/dictionary.h"},
    {"runtime/class.cpp", "kernel/containers/hashtab.h"},
    {"runtime/class.cpp", "kernel/files/filetypes.h"},
    {"runtime/classutil.cpp", "kernel/containers/linklist.h"},
    {"runtime/classutil.cpp", "kernel/sched/defer.h"},
    {"runtime/command.cpp", "kernel/containers/hashtab.h"},
    {"runtime/dispatch.cpp", "kernel/containers/hashtab.h"},
    {"runtime/globalsymbol.cpp", "kernel/containers/hashtab.h"},
    {"runtime/inherit.cpp", "kernel/containers/hashtab.h"},
    {"runtime/inlet.cpp", "kernel/containers/hashtab.h"},
    {"runtime/kyverndummy.cpp", "kernel/files/filetypes.h"},
    {"runtime/legacy.cpp", "kernel/sched/scheduler.h"},
    {"runtime/legacy.cpp", "kernel/files/filetypes.h"},
    {"runtime/legacywrap.cpp", "kernel/files/pathlists.h"},
    {"runtime/msgstack.cpp", "kernel/sched/trace.h"},
    {"runtime/namedhub.cpp", "kernel/containers/linklist.h"},
    {"runtime/namedhub.cpp", "kernel/sched/clock.h"},
    {"runtime/namedhub.cpp", "kernel/sched/scheduler.h"},
    {"runtime/obex.cpp", "kernel/containers/hashtab.h"},
    {"runtime/obexinit.cpp", "kernel/containers/atomarray.h"},
    {"runtime/obexinit.cpp", "kernel/containers/dictbox.h"},
    {"runtime/obexinit.cpp", "kernel/containers/dictionary.h"},
    {"runtime/obexinit.cpp", "kernel/containers/hashtab.h"},
    {"runtime/obexinit.cpp", "kernel/containers/linklist.h"},
    {"runtime/obexinit.cpp", "kernel/containers/quickmap.h"},
    {"runtime/obexinit.cpp", "kernel/containers/string.h"},
    {"runtime/obexinit.cpp", "kernel/containers/xmltree.h"},
    {"runtime/obexinit.cpp", "kernel/containers/symobject.h"},
    {"runtime/obexinit.cpp", "kernel/sched/scheduler.h"},
    {"runtime/obextester.cpp", "kernel/containers/hashtab.h"},
    {"runtime/obextester.cpp", "kernel/sched/timer.h"},
    {"runtime/object.cpp", "kernel/containers/dictionary.h"},
    {"runtime/object.cpp", "kernel/containers/dictutils.h"},
    {"runtime/object.cpp", "kernel/containers/hashtab.h"},
    {"runtime/object.cpp", "kernel/containers/linklist.h"},
    {"runtime/object.cpp", "kernel/sched/eventcontext.h"},
    {"runtime/object.cpp", "kernel/sched/qelem.h"},
    {"runtime/object.cpp", "kernel/sched/scheduler.h"},
    {"runtime/outlet.cpp", "kernel/containers/hashtab.h"},
    {"runtime/outlet.cpp", "kernel/sched/scheduler.h"},
    {"runtime/outletoverflow.cpp", "kernel/sched/qelem.h"},
    {"runtime/outletoverflow.cpp", "kernel/sched/scheduler.h"},
    {"runtime/outletoverflow.cpp", "kernel/sched/trace.h"},
    {"runtime/patcherquery.cpp", "kernel/containers/hashtab.h"},
    {"runtime/registry.cpp", "kernel/containers/hashtab.h"},
    {"runtime/registry.cpp", "kernel/containers/linklist.h"},
    {"runtime/transform.cpp", "kernel/containers/dictionary.h"},
    {"runtime/transform.cpp", "kernel/containers/dictutils.h"},
    {"runtime/transform.cpp", "kernel/containers/hashtab.h"},
    {"sched/eventcontext.cpp", "kernel/containers/linklist.h"},
    {"sched/itmunits.cpp", "kernel/containers/quickmap.h"},
    {"sched/multigraph.cpp", "kernel/containers/linklist.h"},
    {"sched/patcherdomain.cpp", "kernel/containers/linklist.h"},
    {"sched/sysqelem.cpp", "kernel/containers/linklist.h"},
    {"system/memoryheap.cpp", "kernel/runtime/symbol.h"},
    {"system/post.cpp", "kernel/runtime/atomtext.h"},
    {"system/quittask.cpp", "kernel/runtime/callunit.h"},
    {"system/sysfile.cpp", "kernel/containers/charset.h"},
    {"system/sysfile.cpp", "kernel/runtime/callunit.h"},
    {"system/sysfile.cpp", "kernel/runtime/dispatch.h"},
    {"system/sysfile.cpp", "kernel/runtime/symbol.h"},
    {"system/sysmem.cpp", "kernel/runtime/callunit.h"},
    {"system/toolfile.cpp", "kernel/runtime/callunit.h"},
    {"system/toolfile.cpp", "kernel/runtime/object.h"},
    {"system/toolfile.cpp", "kernel/runtime/symbol.h"},
    {"system/toolfile.cpp", "kernel/files/fileops.h"},
    {"system/zubpcre.cpp", "kernel/containers/atomarray.h"},
    {"system/zubpcre.cpp", "kernel/containers/string.h"},
    {"system/zubpcre.cpp", "kernel/runtime/atom.h"},
    {"system/zubpcre.cpp", "kernel/runtime/atomtext.h"},
    {"system/zubpcre.cpp", "kernel/runtime/callunit.h"},
    {"system/zubpcre.cpp", "kernel/runtime/object.h"},
    {"system/zubpcre.cpp", "kernel/runtime/symbol.h"},
};

bool shared(const std::string& included) {
  return included == "kernel/api.h" || included == "kernel/services.h" ||
         included == "kernel/runtime/types.h" || included == "kernel/runtime/class.h" ||
         included.rfind("platform/", 0) == 0;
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

struct Found {
  std::vector<std::string> problems;
  std::set<std::pair<std::string, std::string>> listed_seen;
  int files = 0;
};

// Every include of the folder's files with the given extension.
void scan(const std::string& extension, Found* found) {
  const fs::path kernel = fs::path(ZUB_SOURCE_DIR) / "kernel";
  for (const auto& [folder, rank] : kRank) {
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
  Found found;
  scan(".h", &found);
  EXPECT_GT(found.files, 50);
  EXPECT_TRUE(found.problems.empty()) << lines(found.problems);
  EXPECT_TRUE(found.listed_seen.empty());
}

TEST(KernelLayering, SourcesIncludeNothingAboveTheirFolder) {
  Found found;
  scan(".cpp", &found);
  EXPECT_GT(found.files, 50);
  EXPECT_TRUE(found.problems.empty()) << lines(found.problems);
  std::vector<std::string> gone;
  for (const auto& row : kStillReachingUp)
    if (!found.listed_seen.count(row)) gone.push_back(row.first + ": " + row.second);
  EXPECT_TRUE(gone.empty()) << "no longer included, delete from the list:\n" << lines(gone);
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
}

}  // namespace
