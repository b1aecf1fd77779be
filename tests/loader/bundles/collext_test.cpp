// Plug-ins stored in collectives: the bundle rebuilt from its parts or from its stored archive,
// loaded from the collective's own temporary folder, a passing disk copy preferred to an older rebuilt one,
// and names that would leave the folder refused.
#include "loader/collext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/files/collective.h"
#include "kernel/files/collfile.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "loader/external.h"
#include "tests/loader/bundles/bundle_fixture.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

// Reads in binary so that executables compare byte for byte. A file that can't be opened gives an
// empty string, so comparing a missing file with expected contents fails as an ordinary mismatch.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One entry to be written by store, in the order given. The name carries the structure: the
// plug-in's own entry is "cext.zbo", and its parts are separate entries whose names start with
// "cext/".
struct Stored {
  std::string name;
  uint32_t type;
  std::string data;
};

// The "zubzlib" double: "unzip" lays the bundle out in the destination from the plug-in named
// by the archive's text, and records what it was asked.
struct Zlib {
  // Instances keep no state of their own. What they were asked goes to g_unzips, which a test can
  // read without holding the instance that did the work.
  object ob;
};
// Shared by the whole process, so SetUp empties it before each test. An entry reads "<archive file
// name> -> <destination>", with the destination still in the program's own form.
std::vector<std::string> g_unzips;

// Path names come in the program's own form, "volume:/path".
std::string system_path(const char* name) {
  std::string path = name;
  size_t colon = path.find(":/");
  // Skips the colon but keeps the slash: in "vol:/tmp/a" the colon is at 3, and substr(4) gives
  // "/tmp/a". A name without ":/" passes through unchanged.
  return colon == std::string::npos ? path : path.substr(colon + 1);
}

// Follows the convention that null means success, and anything else an error. Nothing is
// decompressed: the archive is plain text that names the bundle to create and the plug-in file to
// copy into it.
void* zlib_unzip(Zlib*, const char* zip, const char* dest) {
  std::string archive = file_bytes(system_path(zip));  // "<bundle name>\n<plug-in path>"
  // Recorded before the archive's text is checked, so a call that then fails is counted as well.
  g_unzips.push_back(std::string(fs::path(zip).filename()) + " -> " + dest);
  size_t nl = archive.find('\n');
  if (nl == std::string::npos) return reinterpret_cast<void*>(1);
  // For "zipped.zbo\n/p/x.so" the newline is at 10, so the bundle is "zipped.zbo", its stem
  // "zipped", and /p/x.so is copied to zipped.zbo/Contents/Linux/zipped.so under the destination.
  // The text must not end in a newline, which would become part of the source path.
  std::string bundle = archive.substr(0, nl);
  std::string folder = system_path(dest);
  fs::path linux_folder = fs::path(folder) / bundle / "Contents" / "Linux";
  // The folders must exist first, because copy_file doesn't create them.
  fs::create_directories(linux_folder);
  fs::copy_file(archive.substr(nl + 1), linux_folder / (fs::path(bundle).stem().string() + ".so"),
                fs::copy_options::overwrite_existing);
  return nullptr;
}

void zlib_class() {
  // The static's initialiser runs once per process, so several tests may call this without
  // registering the class twice.
  static bool made = [] {
    zubclass* c = class_new("zubzlib", to_method(+[](symbol*, long, atom*) -> void* {
                              // Looked up when the first instance is made, by which time
                              // class_register below has run; the result is then kept for later
                              // instances.
                              static zubclass* k =
                                  class_findbyname(gensym("nobox"), gensym("zubzlib"));
                              return object_alloc(k);
                            }),
                            nullptr, long(sizeof(Zlib)), nullptr, ATYPE_GIMME, 0);
    class_addmethod(c, direct_method<&zlib_unzip>(), "unzip", ATYPE_CANT, 0);
    class_register(gensym("nobox"), c);
    return true;
  }();
  (void)made;
}

class CollectiveBundleTest : public BundleTest {
 protected:
  // The collectives are initialised before their temporary folder is asked for. If an assertion
  // here fails, the test body is skipped, but TearDown still runs, with opened_ empty.
  void SetUp() override {
    BundleTest::SetUp();
    xpcoll_init();
    zbt_ = zub::xpcoll_tempfolder();
    ASSERT_NE(zbt_, 0);
    char sys[4096];
    ASSERT_TRUE(path_syspath(zbt_, sys, sizeof sys));
    zbt_folder_ = sys;
    g_unzips.clear();
  }
  void TearDown() override {
    // Gives back the one reference that store took on each collective, before the base fixture's
    // own teardown.
    for (xpcoll* x : opened_) xpcoll_dereference(x);
    BundleTest::TearDown();
  }
  // Writes a collective, closes it and opens it again, so that tests work on what was read back
  // from the file. Failures while writing are only EXPECTed, since ASSERT needs a function
  // returning void; the result is null if the file can't be opened, and callers check it.
  xpcoll* store(const std::string& file, const std::vector<Stored>& entries) {
    xpcoll* w = nullptr;
    EXPECT_EQ(xpcoll_beginwrite(file.c_str(), paths_.id(), &w), 0);
    for (const Stored& e : entries) {
      char** h = sysmem_newhandle(intptr_t(e.data.size()));
      // An empty entry gets a handle of size zero, and its pointer is then left alone.
      if (!e.data.empty()) std::memcpy(*h, e.data.data(), e.data.size());
      EXPECT_NE(xpcoll_addhandle(w, h, e.name.c_str(), e.type, 0, 0, 0, 0), nullptr) << e.name;
      sysmem_freehandle(h);
    }
    EXPECT_EQ(xpcoll_endwrite(w), 0);
    object_free(w);
    xpcoll* x = xpcoll_open(file.c_str(), paths_.id(), fourcc("zb@c"), 0, 0, nullptr);
    if (x) {
      // Held until TearDown, so the pointer handed to the test stays usable through the whole test
      // body.
      xpcoll_reference(x);
      opened_.push_back(x);
    }
    return x;
  }
  std::string in_zbt(const std::string& rel) const { return zbt_folder_ + "/" + rel; }
  // A file in the collective's own folder.
  static std::string in_own(xpcoll* x, const std::string& rel) {
    char sys[4096];
    // Without a system path the result is empty, and file_bytes of it is empty too, so the
    // comparison in the test fails.
    if (!path_syspath(zub::xpcoll_owntempfolder(x), sys, sizeof sys)) return {};
    return std::string(sys) + "/" + rel;
  }

  // The temporary folder common to all collectives. Tests that call xpcoll_writemachoextern pass
  // it as the destination and look there with in_zbt, while xpcoll_extload rebuilds in the
  // collective's own folder, seen through in_own.
  int16_t zbt_ = 0;
  std::string zbt_folder_;
  std::vector<xpcoll*> opened_;
};

const uint32_t kExt = fourcc("iLaX");
const uint32_t kData = fourcc("TEXT");

TEST_F(CollectiveBundleTest, ABundleIsRebuiltFromItsPartsAndLoaded) {
  const std::string code = file_bytes(kPlugExtMain);
  // The entry typed kExt only announces the plug-in; its data, "main", is not the code. The parts
  // are found under the stem whatever its case: "cext/executable" belongs to "Cext.zbo" and
  // becomes Contents/Linux/Cext.so, spelled as in the request.
  xpcoll* x = store("parts.zbf", {{"Cext.zbo", kExt, "main"},
                                  {"cext/executable", kData, code},
                                  {"cext/plist", kData, info_plist({"CFBundleVersion", "1.0"})},
                                  {"cext/resource", kData, "rsrc"},
                                  {"cext/resfile/Strings.txt", kData, "strings"}});
  ASSERT_NE(x, nullptr);
  const int16_t vol = xpcoll_getvol(x);
  symbol* cname = gensym("Cext");
  EXPECT_EQ(xpcoll_extload("Cext.zbo", cname, vol), 0);
  EXPECT_EQ(file_bytes(in_own(x, "Cext.zbo/Contents/Linux/Cext.so")), code);
  EXPECT_EQ(file_bytes(in_own(x, "Cext.zbo/Contents/PkgInfo")), "iLaX????");
  EXPECT_NE(file_bytes(in_own(x, "Cext.zbo/Contents/Info.plist")).find("1.0"), std::string::npos);
  EXPECT_EQ(file_bytes(in_own(x, "Cext.zbo/Contents/Resources/Cext.rsrc")), "rsrc");
  // Stored as "Strings.txt" but expected in lower case, unlike the bundle's name, which keeps its
  // capital.
  EXPECT_EQ(file_bytes(in_own(x, "Cext.zbo/Contents/Resources/strings.txt")), "strings");
  zubclass* c = class_getifloaded(gensym("box"), cname);
  ASSERT_NE(c, nullptr);
  // The class remembers the folder it was loaded from, which shows that the rebuilt copy was the
  // one used.
  EXPECT_EQ(class_getpath(c), zub::xpcoll_owntempfolder(x));
  EXPECT_EQ(rows_with("plug-in Cext: entry"), 1);

  // Rebuilding again replaces the folder entirely.
  fs::create_directories(in_zbt("Cext.zbo/stale"));
  xpcentry* main = xpcoll_gettypenamedentry(x, gensym("cext.zbo"), kExt);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(xpcoll_writemachoextern(x, main, "cext.zbo", "Cext.zbo", zbt_, 0), 0);
  EXPECT_FALSE(fs::exists(in_zbt("Cext.zbo/stale")));
}

TEST_F(CollectiveBundleTest, TwoCollectivesKeepTheirOwnPlugInsOfOneName) {
  // Each collective's plug-in is rebuilt in a folder of its own, so the second never replaces
  // the code of the first.
  xpcoll* a = store("a.zbf", {{"same.zbo", kExt, "main"}, {"same/executable", kData, "code a"}});
  xpcoll* b = store("b.zbf", {{"same.zbo", kExt, "main"}, {"same/executable", kData, "code b"}});
  ASSERT_TRUE(a && b);
  // The results are ignored on purpose: "code a" and "code b" are not loadable executables. Only
  // the files written on the way to the load matter here.
  xpcoll_extload("same.zbo", gensym("same"), xpcoll_getvol(a));
  xpcoll_extload("same.zbo", gensym("same"), xpcoll_getvol(b));
  EXPECT_NE(zub::xpcoll_owntempfolder(a), zub::xpcoll_owntempfolder(b));
  EXPECT_EQ(file_bytes(in_own(a, "same.zbo/Contents/Linux/same.so")), "code a");
  EXPECT_EQ(file_bytes(in_own(b, "same.zbo/Contents/Linux/same.so")), "code b");
  EXPECT_FALSE(fs::exists(in_zbt("same.zbo")));
}

TEST_F(CollectiveBundleTest, WithoutPlistOrExecutable) {
  const std::string code = file_bytes(kPlugExtMain);
  xpcoll* x = store("bare.zbf", {{"bare.zbo", kExt, "main"},
                                 {"bare/executable", kData, code},
                                 {"gone.zbo", kExt, "main"},
                                 {"gone/plist", kData, info_plist({})}});
  ASSERT_NE(x, nullptr);
  xpcentry* bare = xpcoll_gettypenamedentry(x, gensym("bare.zbo"), kExt);
  EXPECT_EQ(xpcoll_writemachoextern(x, bare, "bare.zbo", "bare.zbo", zbt_, 0), 0);
  EXPECT_TRUE(fs::exists(in_zbt("bare.zbo/Contents/Linux/bare.so")));
  EXPECT_FALSE(fs::exists(in_zbt("bare.zbo/Contents/Info.plist")));
  EXPECT_FALSE(fs::exists(in_zbt("bare.zbo/Contents/PkgInfo")));
  EXPECT_FALSE(fs::exists(in_zbt("bare.zbo/Contents/Resources")));

  xpcentry* gone = xpcoll_gettypenamedentry(x, gensym("gone.zbo"), kExt);
  // A property list alone is not enough. Without an executable part the rebuild fails, and so does
  // the load that depends on it.
  EXPECT_EQ(xpcoll_writemachoextern(x, gone, "gone.zbo", "gone.zbo", zbt_, 0), -1);
  EXPECT_EQ(xpcoll_extload("gone.zbo", gensym("gone"), xpcoll_getvol(x)), -1);
  EXPECT_EQ(xpcoll_extload("bare.zbo", gensym("bare"), -5), -1) << "a folder is no collective";
}

TEST_F(CollectiveBundleTest, AStoredArchiveWinsOverTheParts) {
  zlib_class();
  // The executable part is deliberately not code, so the load can succeed only if the bundle came
  // out of the archive.
  xpcoll* x =
      store("zipped.zbf", {{"zipped.zbo", kExt, "main"},
                           {"zipped/zipfile", kData, std::string("zipped.zbo\n") + kPlugMainOnly},
                           {"zipped/executable", kData, "not code at all"},
                           {"zipped/plist", kData, info_plist({})}});
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(xpcoll_extload("zipped.zbo", gensym("zipped"), xpcoll_getvol(x)), 0);
  ASSERT_EQ(g_unzips.size(), 1u);
  // rfind with position 0 tests for a prefix. The destination after the arrow is left out of the
  // comparison.
  EXPECT_EQ(g_unzips[0].rfind("zipped.zbo.zip -> ", 0), 0u) << g_unzips[0];
  EXPECT_FALSE(fs::exists(in_zbt("zipped.zbo/Contents/PkgInfo"))) << "the parts are ignored";
  EXPECT_FALSE(fs::exists(fs::path(zbt_folder_).parent_path() / "zipped.zbo.zip"))
      << "the archive copy is deleted";
  EXPECT_EQ(rows_with("plug-in zipped: entry"), 1);
  EXPECT_NE(class_getifloaded(gensym("box"), gensym("zipped")), nullptr);
}

TEST_F(CollectiveBundleTest, APassingDiskCopyWinsOverAnOlderRebuiltOne) {
  const std::string old_plist =
      info_plist({"CFBundleVersion", "7.3.4"}, {"tq8factoryexternal", "yes"});
  // The disk copy says 7.3.5 and the stored one 7.3.4, while both hold the same code. Only the
  // path of the loaded class can therefore tell which of them won.
  make_bundle("vers.zbo", kPlugExtMain,
              info_plist({"CFBundleVersion", "7.3.5"}, {"tq8factoryexternal", "yes"}));
  xpcoll* x = store("vers.zbf", {{"vers.zbo", kExt, "main"},
                                 {"vers/executable", kData, file_bytes(kPlugExtMain)},
                                 {"vers/plist", kData, old_plist}});
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(xpcoll_extload("vers.zbo", gensym("vers"), xpcoll_getvol(x)), 0);
  zubclass* c = class_getifloaded(gensym("box"), gensym("vers"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(class_getpath(c), paths_.id()) << "loaded from the disk copy";
  EXPECT_FALSE(row_containing("an older version")) << "the rebuilt copy is checked silently";
}

TEST_F(CollectiveBundleTest, NamesThatLeaveTheFolderWriteNothing) {
  const std::string code = file_bytes(kPlugExtMain);
  // From evil.zbo/Contents/Resources, the three steps of "../../../outside.txt" lead to Contents,
  // to evil.zbo and then to the temporary folder itself. The checks below look there, one level
  // higher and one level lower.
  xpcoll* x = store("evil.zbf", {{"../escaped.zbo", kExt, "main"},
                                 {"../escaped/executable", kData, code},
                                 {"evil.zbo", kExt, "main"},
                                 {"evil/executable", kData, code},
                                 {"evil/resfile/../../../outside.txt", kData, "x"},
                                 {"evil/resfile/fine.txt", kData, "fine"}});
  ASSERT_NE(x, nullptr);
  const fs::path parent = fs::path(zbt_folder_).parent_path();
  EXPECT_EQ(xpcoll_extload("../escaped.zbo", gensym("escaped"), xpcoll_getvol(x)), -1);
  EXPECT_FALSE(fs::exists(parent / "escaped.zbo"));
  EXPECT_TRUE(row_containing("../escaped.zbo: refused: not a plain file name"));

  xpcentry* evil = xpcoll_gettypenamedentry(x, gensym("evil.zbo"), kExt);
  // One refused resource doesn't fail the bundle: the result is still 0 and fine.txt is written.
  // The refusal shows only as a console row, which names the bundle and not the resource.
  EXPECT_EQ(xpcoll_writemachoextern(x, evil, "evil.zbo", "evil.zbo", zbt_, 0), 0);
  EXPECT_EQ(file_bytes(in_zbt("evil.zbo/Contents/Resources/fine.txt")), "fine");
  EXPECT_FALSE(fs::exists(in_zbt("outside.txt")));
  EXPECT_FALSE(fs::exists(parent / "outside.txt"));
  EXPECT_FALSE(fs::exists(in_zbt("evil.zbo/outside.txt")));
  EXPECT_TRUE(row_containing("error creating file 'evil.zbo' in temporary folder"));
}

TEST_F(CollectiveBundleTest, ABundleOnDiskIsCopiedAwayWhole) {
  make_bundle("backup.zbo", kPlugExtMain, info_plist({"CFBundleVersion", "2.0"}));
  paths_.mkdir("saved");
  int16_t saved = 0;
  ASSERT_EQ(path_getpath(paths_.id(), "saved", &saved), 0);
  // The entry has no parts, so whatever arrives in "saved" can only have come from the bundle on
  // disk.
  xpcoll* x = store("backup.zbf", {{"backup.zbo", kExt, "main"}});
  ASSERT_NE(x, nullptr);
  xpcentry* e = xpcoll_gettypenamedentry(x, gensym("backup.zbo"), kExt);
  ASSERT_NE(e, nullptr);
  // The copy takes its source folder from the entry's diskpath, which is why no collective has to
  // be passed.
  e->diskpath = paths_.id();
  EXPECT_EQ(xpcoll_copymachoextern(nullptr, e, saved), 0);
  EXPECT_EQ(file_bytes(paths_.path("saved/backup.zbo/Contents/Linux/backup.so")),
            file_bytes(kPlugExtMain));
  EXPECT_TRUE(fs::exists(paths_.path("saved/backup.zbo/Contents/Info.plist")));
  paths_.mkdir("empty");
  int16_t empty = 0;
  ASSERT_EQ(path_getpath(paths_.id(), "empty", &empty), 0);
  // The same entry now points to a folder without the bundle. The call has to fail even though
  // "saved" still holds the copy made before.
  e->diskpath = empty;
  EXPECT_EQ(xpcoll_copymachoextern(nullptr, e, saved), -1);
}

}  // namespace
}  // namespace zub::test
