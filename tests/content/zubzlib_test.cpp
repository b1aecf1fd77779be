// The "zubzlib" class over zip archives: listings, entries, unpacking, packing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/contentfs.h"
#include "content/install.h"
#include "kernel/containers/atomarray.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/content/content_fixture.h"

namespace zub::test {
namespace {

// Drives the "zubzlib" object by message name, as its users do, over archives written to a
// temporary directory. Each test gets its own object from SetUp(), after the class is registered.
// Results come back as the method's return value, where null or 0 means success for every message
// but "getfilelist", and through output pointers. filelist() and call() hide the casts this needs.
class ZubzlibTest : public ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    content::zubzlib_initclass();
    z_ = static_cast<object*>(object_new_typed(gensym("nobox"), gensym("zubzlib"), 0, nullptr));
    ASSERT_TRUE(z_);
  }
  void TearDown() override {
    // TearDown() also runs when the assertion in SetUp() failed, so z_ may still be null.
    if (z_) object_free(z_);
    ContentTest::TearDown();
  }
  // Copies each name, then frees the string objects one by one and the array after them. A null
  // answer gives an empty result.
  std::vector<std::string> filelist(const std::string& archive) {
    std::vector<std::string> out;
    auto* list = static_cast<atomarray*>(object_method(z_, gensym("getfilelist"), archive.c_str()));
    if (!list) return out;
    long ac = 0;
    atom* av = nullptr;
    atomarray_getatoms(list, &ac, &av);
    for (long i = 0; i < ac; ++i) {
      out.push_back(string_getptr(reinterpret_cast<_string*>(av[i].value.w_obj)));
      object_free(av[i].value.w_obj);
    }
    object_free(list);
    return out;
  }
  long call(const char* selector, const char* a, const char* b) {
    return long(intptr_t(object_method(z_, gensym(selector), a, b)));
  }
  object* z_ = nullptr;
};

TEST_F(ZubzlibTest, PacksAFolderAndListsReadsAndUnpacksItAgain) {
  temp_.mkdir("src/Pkg/help");
  temp_.write("src/Pkg/package-info.json", "{\"name\": \"Pkg\"}");
  temp_.write("src/Pkg/help/a.txt", "alpha");
  const std::string folder = temp_.path("src/Pkg"), archive = temp_.path("out");
  // The extension is appended to the archive path, giving "out.zubpack".
  EXPECT_EQ(long(intptr_t(object_method(z_, gensym("zipext"), folder.c_str(), archive.c_str(), ".zubpack"))), 0);
  const std::string zip = archive + ".zubpack";
  const std::vector<std::string> names = filelist(zip);
  // Entry names start with the packed folder's own name, and folders get no entries of their own.
  EXPECT_EQ(names, (std::vector<std::string>{"Pkg/help/a.txt", "Pkg/package-info.json"}));
  char* data = nullptr;
  long size = 0;
  EXPECT_EQ(object_method(z_, gensym("getfiledata"), zip.c_str(), "Pkg/help/a.txt", &data, &size), nullptr);
  ASSERT_TRUE(data);
  // Built with the reported size, so the test does not rely on a terminating zero.
  EXPECT_EQ(std::string(data, size_t(size)), "alpha");
  // The data was allocated for the caller, who frees it with sysmem_freeptr().
  sysmem_freeptr(data);
  EXPECT_NE(object_method(z_, gensym("getfiledata"), zip.c_str(), "missing", &data, &size), nullptr);
  temp_.mkdir("dest");
  EXPECT_EQ(call("unzip", zip.c_str(), temp_.path("dest").c_str()), 0);
  EXPECT_EQ(temp_.read("dest/Pkg/help/a.txt"), "alpha");
  EXPECT_TRUE(filelist(temp_.path("nothing.zip")).empty());
}

TEST_F(ZubzlibTest, EntriesOverOneMebibyteAreNotRead) {
  // 1 << 20 is 1,048,576, so "big" is one byte over the limit.
  temp_.write("big.zip", make_zip({{"big", std::string((1 << 20) + 1, 'b')}, {"small", "s"}}));
  const std::string zip = temp_.path("big.zip");
  char* data = nullptr;
  long size = 0;
  EXPECT_NE(object_method(z_, gensym("getfiledata"), zip.c_str(), "big", &data, &size), nullptr);
  EXPECT_FALSE(data);
  EXPECT_TRUE(console_.has(1, "zubzlib: big is larger than 1 MiB"));
  // The limit applies to the single entry: "small" in the same archive is still read.
  EXPECT_EQ(object_method(z_, gensym("getfiledata"), zip.c_str(), "small", &data, &size), nullptr);
  sysmem_freeptr(data);
}

TEST_F(ZubzlibTest, UnzubzipAnswersTheFirstProjectFile) {
  // Proj.zubproj stands before Other.zubproj here but after it in the alphabet, so "first" means
  // archive order.
  temp_.write("p.zubzip", make_zip({{"Proj/", ""}, {"Proj/media/x", "x"}, {"Proj/Proj.zubproj", "{}"},
                                    {"Proj/Other.zubproj", "{}"}}));
  temp_.mkdir("projects");
  // Both outputs start with values that show if they were left untouched.
  char project[512] = "unset";
  int16_t folder = -1;
  EXPECT_EQ(object_method(z_, gensym("unzubzip"), temp_.path("p.zubzip").c_str(),
                          temp_.path("projects").c_str(), project, &folder),
            nullptr);
  EXPECT_STREQ(project, "Proj.zubproj");
  // The folder is the one that holds the project file, not the "projects" folder passed in.
  EXPECT_EQ(folder, content::folder_id_of(temp_.path("projects/Proj")));
}

TEST_F(ZubzlibTest, UnsafeArchivesWriteNothing) {
  temp_.mkdir("dest");
  // Each archive opens with a harmless "ok", so an empty folder afterwards shows that all entries
  // are checked before the first is written. The bad ones are a parent path, a link (the true
  // flag) and a parent path spelled with backslashes.
  for (const auto& items : {std::vector<ZipItem>{{"ok", "1"}, {"../escape", "x"}},
                            std::vector<ZipItem>{{"ok", "1"}, {"link", "/etc/passwd", true}},
                            std::vector<ZipItem>{{"ok", "1"}, {"a\\..\\..\\x", "x"}}}) {
    temp_.write("bad.zip", make_zip(items));
    EXPECT_NE(call("unzip", temp_.path("bad.zip").c_str(), temp_.path("dest").c_str()), 0);
    EXPECT_TRUE(listing(temp_.path("dest")).empty());
  }
  // "../escape" from dest would have landed here, beside it.
  EXPECT_FALSE(temp_.exists("escape"));
}

}  // namespace
}  // namespace zub::test
