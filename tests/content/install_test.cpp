// Package archives installed into the user package root, now or at the next start; old copies
// kept when the user changed them; packages removed; hostile archives refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "content/contentfs.h"
#include "content/install.h"
#include "content/packages.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/content/content_fixture.h"

namespace zub::test {
namespace {

// Seconds between the 1904 epoch of the stored dates and the Unix epoch: 3900000000 becomes
// 1817155200 in Unix time.
constexpr uint64_t kInstallEpochOffset = 2082844800ULL;

class InstallTest : public ContentTest {
 protected:
  // The base SetUp runs first because it resets and wires the content code that folder_id_of
  // belongs to. Archives go into drops, outside both package roots, so dropping one doesn't by
  // itself change a root listing.
  void SetUp() override {
    ContentTest::SetUp();
    temp_.mkdir("drops");
    drops_ = content::folder_id_of(temp_.path("drops"));
  }
  // Writes an archive into the drop folder: its file name.
  std::string drop(const std::string& name, const std::vector<ZipItem>& items) {
    temp_.write("drops/" + name, make_zip(items));
    return name;
  }
  // The tests below expect 0 for installed at once, 1 for put off until the next start and -1 for
  // refused.
  long unpack(const std::string& name, long replace = 0, long stamp = 0) {
    return content::packages_unpack(name.c_str(), drops_, replace, stamp);
  }
  // A package installed in the user package root from its folder, then scanned.
  void installed(const std::string& name, const std::string& info) {
    // Bypasses the installer, so the package has no installdate or tq8install unless the given
    // info holds them. The folder is made before use_roots, so the user root exists when its id is
    // taken.
    temp_.mkdir("docs/Zub 7/Packages/" + name);
    temp_.write("docs/Zub 7/Packages/" + name + "/package-info.json", info);
    use_roots();
    content::packages_path_build();
  }
  // Null when the file can't be read. The caller owns the dictionary and releases it with
  // object_free.
  dictionary* read_json(const std::string& path) {
    std::string text;
    if (!content::read_file(path, &text)) return nullptr;
    return dictionary_fromjson(text.c_str());
  }
  int16_t drops_ = 0;
};

// The top folder Foo-1.2 differs from the name Foo in the info file, so the tests can tell which
// of the two names the installed folder.
const std::vector<ZipItem> kFooVersioned = {{"Foo-1.2/", ""},
                                            {"Foo-1.2/package-info.json", R"({"name": "Foo"})"},
                                            {"Foo-1.2/help/foo.txt", "help"}};

TEST_F(InstallTest, ArchivesLandInAFolderNamedAfterThePackage) {
  use_roots();
  EXPECT_EQ(unpack(drop("a.zubpack", kFooVersioned)), 0);
  EXPECT_EQ(listing(user_root()), (std::vector<std::string>{"Foo"}));
  EXPECT_TRUE(temp_.exists("docs/Zub 7/Packages/Foo/help/foo.txt"));
  // No scan is asked for here, so the installer itself has to have entered the new package in the
  // infos.
  EXPECT_EQ(info_long("Foo", "domain"), 4);
  EXPECT_EQ(info_long("Foo", "removable"), 1);
  EXPECT_EQ(content::packages_getactivedomain(gensym("Foo")), 4);
  // The contents of a package without a top folder get one.
  EXPECT_EQ(unpack(drop("b.zubpack", {{"package-info.json", R"({"name": "Bar"})"}, {"media/x", "x"}})), 0);
  EXPECT_TRUE(temp_.exists("docs/Zub 7/Packages/Bar/media/x"));
  EXPECT_NE(info_long("Bar", "vol"), -999);
}

TEST_F(InstallTest, ArchivesWithoutANameOrWithHostileEntriesInstallNothing) {
  // line is the console text to expect, or null when only the refusal is checked. An empty item
  // list marks the case whose file is overwritten with junk.
  struct Case {
    const char* what;
    std::vector<ZipItem> items;
    const char* line;
  };
  const Case cases[] = {
      {"no name", {{"P/", ""}, {"P/package-info.json", R"({"version": "1.0.0"})"}},
       "package installer: package-info.json is missing package name. Can't extract."},
      {"name ..", {{"package-info.json", R"({"name": ".."})"}}, nullptr},
      {"name with a slash", {{"package-info.json", R"({"name": "a/b"})"}}, nullptr},
      {"entry outside", {{"P/", ""}, {"P/package-info.json", R"({"name": "P"})"}, {"../../x", "x"}}, nullptr},
      {"absolute entry", {{"P/package-info.json", R"({"name": "P"})"}, {"/tmp/zub_x", "x"}}, nullptr},
      {"link entry", {{"P/", ""}, {"P/package-info.json", R"({"name": "P"})"}, {"P/l", "/etc", true}}, nullptr},
      {"not an archive", {}, nullptr},
  };
  temp_.mkdir("docs/Zub 7/Packages");
  use_roots();
  // Taken once the set-up folders exist, so anything an archive adds directly to the temporary
  // folder shows as a difference.
  const std::vector<std::string> before = listing(temp_.folder());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    console_.clear();
    const std::string name = drop("h.zubpack", c.items);
    // make_zip with no items still writes a well-formed 22-byte end record, so the file is
    // overwritten to be no archive at all.
    if (c.items.empty()) temp_.write("drops/h.zubpack", "junk");
    EXPECT_EQ(unpack(name, 1, 1), -1);
    EXPECT_TRUE(listing(user_root()).empty());
    EXPECT_EQ(listing(temp_.folder()), before);
    if (c.line) {
      EXPECT_TRUE(posted(c.line)) << testing::PrintToString(console_.texts());
    }
  }
}

TEST_F(InstallTest, AnInstalledPackageIsNotReplacedWithoutLeaveAndStaysDisabled) {
  installed("Foo", R"({"name": "Foo", "version": "1.0"})");
  EXPECT_EQ(unpack(drop("a.zubpack", kFooVersioned), 0), -1);
  EXPECT_EQ(content::packages_getenable(gensym("Foo")), 0);
  EXPECT_EQ(info_long("Foo", "enable"), 0);
  EXPECT_FALSE(temp_.exists("docs/Zub 7/Packages/Foo/help/foo.txt"));
}

TEST_F(InstallTest, ACopyHoldingABundleIsReplacedAtTheNextStartWithTheStamp) {
  installed("Foo", R"({"name": "Foo"})");
  temp_.mkdir("docs/Zub 7/Packages/Foo/externals/thing.zbo/Contents");
  // The scan inside installed ran before the bundle existed, so a second one is needed for
  // needsrestart to show it.
  content::packages_path_build();
  EXPECT_EQ(info_long("Foo", "needsrestart"), 1);
  EXPECT_EQ(unpack(drop("a.zubpack", kFooVersioned), 1), 1);
  EXPECT_TRUE(posted("package installer: scheduling 'Foo' for installation on restart"));
  const std::string pending = prefs() + "/packages_install";
  EXPECT_TRUE(content::exists_path(pending + "/a.zubpack"));
  dictionary* work = read_json(pending + "/packages_install.json");
  ASSERT_TRUE(work);
  long ac = 0;
  atom* av = nullptr;
  ASSERT_EQ(dictionary_getatoms(work, gensym("install"), &ac, &av), 0);
  ASSERT_EQ(ac, 1);
  object_free(work);
  // The next start.
  content::packages_reset();
  use_roots();
  content::packages_path_build();
  // Startup carries out the pending work once the roots are set and scanned, and the pending
  // folder is gone afterwards.
  content::packages_startup();
  EXPECT_FALSE(content::exists_path(pending));
  EXPECT_TRUE(temp_.exists("docs/Zub 7/Packages/Foo/help/foo.txt"));
  dictionary* info = read_json(user_root() + "/Foo/package-info.json");
  ASSERT_TRUE(info);
  long stamp = 0;
  uint64_t date = 0;
  dictionary_getlong(info, gensym("tq8install"), &stamp);
  EXPECT_TRUE(content::dictionary_date(info, "installdate", &date));
  EXPECT_EQ(stamp, 1);
  // The bound tells the two epochs apart: the same moment counted in Unix time would be about 2.08
  // billion smaller and fail.
  EXPECT_GT(date, 3800000000ULL);
  object_free(info);
  // The archive is kept beside the package.
  EXPECT_TRUE(content::exists_path(user_root() + "/a.zubpack"));
}

void set_dates(const std::string& folder, uint64_t date_1904) {
  // Static because nftw takes a plain function pointer, so the lambda can't capture and has to
  // reach the date some other way.
  static time_t when;
  when = time_t(date_1904 - kInstallEpochOffset);
  ::nftw(folder.c_str(),
         [](const char* path, const struct stat*, int, FTW*) {
           // Access and modification time both get the date. Links are dated themselves rather
           // than their targets, matching FTW_PHYS, which keeps the walk from following them.
           const timespec times[2] = {{when, 0}, {when, 0}};
           ::utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW);
           return 0;
         },
         16, FTW_PHYS);
}

TEST_F(InstallTest, ACopyChangedMoreThanFiveSecondsAfterInstallationIsKeptAsADatedArchive) {
  const uint64_t installdate = 3900000000ULL;
  // Four and six seconds lie on either side of the five-second limit: the first copy counts as
  // unchanged and is replaced without an archive, the second is archived first.
  for (const uint64_t later : {uint64_t(4), uint64_t(6)}) {
    SCOPED_TRACE(later);
    content::remove_tree(temp_.path("docs/Zub 7/Packages (removed)"));
    content::packages_reset();
    installed("Foo", R"({"name": "Foo", "tq8install": 1, "installdate": ")" +
                         std::to_string(installdate) + "\"}");
    temp_.write("docs/Zub 7/Packages/Foo/mine.txt", "changed");
    // Has to come after mine.txt is written, because writing gives the file the current time.
    set_dates(user_root() + "/Foo", installdate + later);
    EXPECT_EQ(content::packages_ismodified(gensym("Foo")), later > 5 ? 1 : 0);
    EXPECT_EQ(unpack(drop("a.zubpack", kFooVersioned), 1), 0);
    const std::vector<std::string> kept = listing(temp_.path("docs/Zub 7/Packages (removed)"));
    if (later > 5) {
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(kept[0].rfind("Foo_", 0), 0u);
      EXPECT_EQ(kept[0].substr(kept[0].size() - 8), ".zubpack");
    } else {
      EXPECT_TRUE(kept.empty());
    }
    EXPECT_FALSE(temp_.exists("docs/Zub 7/Packages/Foo/mine.txt"));
    EXPECT_TRUE(temp_.exists("docs/Zub 7/Packages/Foo/help/foo.txt"));
  }
}

TEST_F(InstallTest, OnlyRemovablePackagesAreRemovedNowOrAtTheNextStart) {
  add_package("Factory", R"({"name": "Factory"})");
  installed("Mine", R"({"name": "Mine"})");
  installed("Coded", R"({"name": "Coded"})");
  temp_.mkdir("docs/Zub 7/Packages/Coded/externals/c.zbo");
  content::packages_path_build();
  EXPECT_EQ(content::packages_removepackage(gensym("Factory")), -1);
  EXPECT_EQ(content::packages_removepackage(gensym("Zub")), -1);
  EXPECT_TRUE(temp_.exists("factory/Factory"));
  EXPECT_EQ(content::packages_removepackage(gensym("Mine")), 0);
  EXPECT_FALSE(temp_.exists("docs/Zub 7/Packages/Mine"));
  EXPECT_FALSE(info("Mine"));
  EXPECT_EQ(content::packages_removepackage(gensym("Coded")), 1);
  EXPECT_TRUE(temp_.exists("docs/Zub 7/Packages/Coded"));
  // Out of the infos for the rest of the run, even after a scan.
  content::packages_path_build();
  EXPECT_FALSE(info("Coded"));
  // Reset, roots, scan and startup stand in for a new run, in which the postponed removal takes
  // place.
  content::packages_reset();
  use_roots();
  content::packages_path_build();
  content::packages_startup();
  EXPECT_FALSE(temp_.exists("docs/Zub 7/Packages/Coded"));
}

TEST_F(InstallTest, RemovingAPackageThatIsALinkRemovesTheLinkOnly) {
  temp_.mkdir("elsewhere/Linked");
  temp_.write("elsewhere/Linked/package-info.json", R"({"name": "Linked"})");
  temp_.mkdir("docs/Zub 7/Packages");
  ASSERT_EQ(::symlink(temp_.path("elsewhere/Linked").c_str(), (user_root() + "/Linked").c_str()), 0);
  use_roots();
  content::packages_path_build();
  ASSERT_TRUE(info("Linked"));
  EXPECT_EQ(content::packages_removepackage(gensym("Linked")), 0);
  // The target still exists, so a false here means the link itself is gone and not merely
  // dangling.
  EXPECT_FALSE(content::exists_path(user_root() + "/Linked"));
  EXPECT_TRUE(temp_.exists("elsewhere/Linked/package-info.json"));
}

}  // namespace
}  // namespace zub::test
