// The package scan: base packages, names, checks and domains; the switches; the sub-folder
// lists and the contents of a kind; content folders in the search list.
#include <gtest/gtest.h>

#include <algorithm>

#include "content/contentfs.h"
#include "content/packages.h"
#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/files/pathlists.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/content/content_fixture.h"

namespace zub::test {
namespace {

using content::packages_path_build;

// Lays out small package folders in a temporary directory, scans them, and checks what the scan
// recorded, what the lookups answer and which folders stand in the search list. Each test calls
// use_roots() before packages_path_build() and has its files on disk by the time of the scan. The
// on/off state and the search list are reached through free functions, not through the fixture, so
// a change made by packages_enablepackage_internal() shows in the next lookup without another
// scan.
class PackagesTest : public ContentTest {};

// Takes ownership of the list and frees it, so a freshly created list can be passed straight in
// and must not be used afterwards. The items are folder ids stored in the pointer values
// themselves, not objects. A null list reads as empty, so an expectation of "empty" accepts both.
std::vector<int16_t> list_ids(linklist* list) {
  std::vector<int16_t> out;
  for (int32_t i = 0; list && i < linklist_getsize(list); ++i)
    out.push_back(int16_t(intptr_t(linklist_getindex(list, i))));
  if (list) object_free(list);
  return out;
}

// Only the first n entries are searched, since the rest of the array is uninitialised.
bool in_search(int16_t id) {
  int16_t ids[4096];
  const int32_t n = pathlist_ids(PATHLIST_SEARCH, ids, 4096);
  return std::find(ids, ids + n, id) != ids + n;
}

TEST_F(PackagesTest, WithoutPackageFoldersTheFiveBasePackagesStandAlone) {
  use_roots();
  packages_path_build();
  EXPECT_EQ(names(), (std::vector<std::string>{"Zub", "Wup", "Kyvern", "Zub for Dezi", "Selv"}));
  // A package found in a folder carries a nonzero "vol"; these five have no such key at all, which
  // is why its presence is tested and not its value.
  for (const std::string& n : names()) {
    SCOPED_TRACE(n);
    EXPECT_EQ(info_long(n.c_str(), "domain"), 1);
    EXPECT_EQ(info_long(n.c_str(), "tq8install"), 1);
    EXPECT_EQ(info_long(n.c_str(), "needsrestart"), 1);
    EXPECT_EQ(info_long(n.c_str(), "removable"), 0);
    EXPECT_FALSE(dictionary_hasentry(info(n.c_str()), gensym("vol")));
  }
}

TEST_F(PackagesTest, InfoFilesNameCheckAndRejectPackages) {
  struct Case {
    const char* info;
    const char* key;   // recorded under, or null when rejected
    const char* line;  // a console line expected, or null for none
  };
  // A name that differs from the folder Foo by case alone is taken silently, and one that differs
  // otherwise is taken with a warning. Text that is not JSON and a name holding a path both fall
  // back to the folder name. A minimum version that is no number ("beta") and an unmet system
  // "min_version" do not reject. The "os" cases expect the run to count as 'macintosh'.
  const Case cases[] = {
      {R"({"name": "foo"})", "foo", nullptr},
      {R"({"name": "Bar"})", "Bar", "packages: package name (Bar) is different from folder name (Foo)"},
      {R"({"name": "Foo", "zub_version_min": "99.0.0"})", nullptr,
       "Could not load package 'Foo', your version of Zub is outdated. Zub 99.0.0 or higher required."},
      {R"({"name": "Foo", "zub_version_min": "beta"})", "Foo", nullptr},
      {R"({"name": "Foo", "os": {"macintosh": {"platform": []}}})", nullptr,
       "Could not load package 'Foo', 32-bit architecture unsupported."},
      {R"({"name": "Foo", "os": {"macintosh": {"platform": ["x64", "ia32"], "min_version": "99.1"}}})",
       "Foo", nullptr},
      {R"({"name": "Foo", "os": {"windows": {}}})", nullptr,
       "Could not load package 'Foo', unsupported platform 'macintosh'."},
      {"not json", "Foo", nullptr},
      {R"({"name": "../elsewhere"})", "Foo", nullptr},
  };
  // The folder is made once and each case rewrites just its info file. Every scan must therefore
  // forget the one before: after "foo" and "Bar", the 99.0.0 case has to drop back to five
  // packages.
  temp_.mkdir("factory/Foo");
  use_roots();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    temp_.write("factory/Foo/package-info.json", c.info);
    // Cases without an expected line demand an empty console, so messages left from the previous
    // case would fail them.
    console_.clear();
    packages_path_build();
    const std::vector<std::string> got = names();
    // Five base packages plus the one from the folder. The count has to stop the test when wrong,
    // because got.back() below is taken to be the new package.
    ASSERT_EQ(got.size(), c.key ? 6u : 5u);
    if (c.key) {
      EXPECT_EQ(got.back(), c.key);
      EXPECT_EQ(info_long(c.key, "domain"), 32);
      EXPECT_EQ(info_long(c.key, "removable"), 0);
      EXPECT_NE(info_long(c.key, "vol"), 0);
    }
    if (c.line) {
      EXPECT_TRUE(posted(c.line)) << testing::PrintToString(console_.texts());
    } else {
      EXPECT_TRUE(console_.texts().empty()) << testing::PrintToString(console_.texts());
    }
  }
}

TEST_F(PackagesTest, UserRootPackagesAreRemovableAndCaseTwinsShareTheFirstKey) {
  temp_.mkdir("docs/Zub 7/Packages");
  add_package("Mine", "");
  add_package("Twin", R"({"name": "Twin"})");
  // The same name in another case, under a second root: "Mine" from the factory folder was there
  // first and keeps its key.
  add_package("mine", R"({"name": "mine", "version": "2.0.0"})", "docs/Zub 7/Packages");
  use_roots();
  packages_path_build();
  const std::vector<std::string> got = names();
  EXPECT_EQ(std::count(got.begin(), got.end(), "Mine"), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), "mine"), 0);
  // One bit for each root that holds the package: 32 for the factory folder and 4 for the user's,
  // so 36 shows that both copies were merged into one entry.
  EXPECT_EQ(info_long("Mine", "domains"), 32 | 4);
  EXPECT_EQ(info_long("Twin", "domain"), 32);
}

TEST_F(PackagesTest, SubfolderListsFollowTheSwitchesAndSafeMode) {
  add_package("A", "");
  add_package("B", "");
  temp_.mkdir("factory/A/Styles");
  temp_.mkdir("factory/B/styles");
  use_roots();
  packages_path_build();
  // The folders are "Styles" in A and "styles" in B, while the queries ask for "styles": both must
  // match, in package order.
  const int16_t a = content::folder_id_of(temp_.path("factory/A/Styles"));
  const int16_t b = content::folder_id_of(temp_.path("factory/B/styles"));
  EXPECT_EQ(list_ids(content::packages_createsubpathlist("styles", 0)), (std::vector<int16_t>{a, b}));
  // A real folder given comes first; the package folders themselves for ".".
  EXPECT_EQ(list_ids(content::packages_createsubpathlist("styles", factory_)),
            (std::vector<int16_t>{factory_, a, b}));
  // Just A and B have folders; the base packages add nothing to this list.
  EXPECT_EQ(list_ids(content::packages_createsubpathlist(".", 0)).size(), 2u);
  content::packages_enablepackage_internal(gensym("A"), 0, 0);
  content::packages_enablepackage_internal(gensym("B"), 0, 0);
  EXPECT_TRUE(list_ids(content::packages_createsubpathlist("styles", 0)).empty());
  EXPECT_EQ(content::packages_getenable(gensym("A")), 0);
  // A name that was never recorded counts as enabled.
  EXPECT_EQ(content::packages_getenable(gensym("Unknown")), 1);
  content::packages_enablepackage_internal(gensym("A"), 1, 0);
  // B stands at 0 here, and -1 brings it back just as 1 does for A.
  content::packages_enablepackage_internal(gensym("B"), -1, 0);
  EXPECT_EQ(list_ids(content::packages_createsubpathlist("styles", 0)), (std::vector<int16_t>{a, b}));
  // Both packages are enabled again at this point, so an empty list can only come from safe mode.
  content::packages_set_safemode_query([] { return true; });
  EXPECT_TRUE(list_ids(content::packages_createsubpathlist("styles", 0)).empty());
  // The query was handed to the content code, so it is taken back here lest it answer for later
  // tests.
  content::packages_set_safemode_query(nullptr);
}

TEST_F(PackagesTest, TwoSnippetFilesOfOneNameKeepTheFirstAndWarnOnce) {
  // The file's text is the package's letter, and both packages hold an "a", which sets up the
  // clash.
  for (const char* p : {"A", "B"}) {
    add_package(p, "");
    temp_.mkdir(std::string("factory/") + p + "/snippets");
    temp_.write(std::string("factory/") + p + "/snippets/a.zubsnip", p);
  }
  // These two exist in B alone and must survive next to the clash, while note.txt has to be
  // dropped for its extension.
  temp_.write("factory/B/snippets/Zed.zubsnip", "z");
  temp_.write("factory/B/snippets/b.zubsnip", "b");
  temp_.write("factory/B/snippets/note.txt", "t");
  use_roots();
  packages_path_build();
  // The texts are compared as a whole below, so whatever the scan posted must go first.
  console_.clear();
  linklist* list = nullptr;
  dictionary* d = nullptr;
  // Both results belong to the caller: list_ids() frees the list and object_free() the dictionary.
  EXPECT_EQ(content::packages_getsubpathcontents("snippets", ".zubsnip", 0, &list, &d), 0);
  EXPECT_EQ(console_.texts(), (std::vector<std::string>{
                                  "multiple snippets files named 'a', only the first one will be used"}));
  ASSERT_TRUE(d);
  long n = 0;
  symbol** keys = nullptr;
  dictionary_getkeys_ordered(d, &n, &keys);
  std::vector<std::string> order;
  // The names are copied out before the keys are given back.
  for (long i = 0; i < n; ++i) order.push_back(keys[i]->name);
  dictionary_freekeys(d, n, keys);
  // Sorted on the first letter alone, without regard to case.
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "Zed"}));
  object* a = nullptr;
  ASSERT_EQ(dictionary_getdictionary(d, gensym("a"), &a), 0);
  long folder = 0;
  dictionary_getlong(reinterpret_cast<dictionary*>(a), gensym("path"), &folder);
  // The id of A's folder proves that the first file won, not the last.
  EXPECT_EQ(folder, content::folder_id_of(temp_.path("factory/A/snippets")));
  // Both folders are listed, although B's "a" was dropped.
  EXPECT_EQ(list_ids(list).size(), 2u);
  object_free(d);
}

TEST_F(PackagesTest, DisablingTakesContentFoldersOutOfTheSearchListAndEnablingPutsThemBack) {
  add_package("A", "");
  // A nested folder checks that the search list takes in and drops whole trees, not just the
  // "help" folder.
  temp_.mkdir("factory/A/help/deep");
  temp_.write("factory/A/help/deep/x.txt", "x");
  use_roots();
  packages_path_build();
  const int16_t help = content::folder_id_of(temp_.path("factory/A/help"));
  const int16_t deep = content::folder_id_of(temp_.path("factory/A/help/deep"));
  EXPECT_TRUE(in_search(help));
  EXPECT_TRUE(in_search(deep));
  content::packages_enablepackage_internal(gensym("A"), 0, 0);
  EXPECT_FALSE(in_search(help));
  EXPECT_FALSE(in_search(deep));
  content::packages_enablepackage_internal(gensym("A"), 1, 0);
  EXPECT_TRUE(in_search(help));
  // The file list names files below each kind, folders entered.
  object* lists = nullptr;
  ASSERT_EQ(dictionary_getdictionary(info("A"), gensym("filelist"), &lists), 0);
  long ac = 0;
  atom* av = nullptr;
  ASSERT_EQ(dictionary_getatoms(reinterpret_cast<dictionary*>(lists), gensym("help"), &ac, &av), 0);
  ASSERT_EQ(ac, 1);
  // The entry is relative to the "help" folder and is the only one, so the folder "deep" is not
  // listed by itself.
  EXPECT_STREQ(av[0].value.w_sym->name, "deep/x.txt");
}

TEST_F(PackagesTest, GetsubpathsAnswersPathNamesAndRefusesNonSymbols) {
  add_package("A", "");
  temp_.mkdir("factory/A/clippings");
  use_roots();
  packages_path_build();
  object* packages = static_cast<object*>(object_new_typed(gensym("nobox"), gensym("packages"), 0, nullptr));
  ASSERT_TRUE(packages);
  atom args[1], rv;
  atom_setsym(&args[0], gensym("clippings"));
  // Set to a long first, so the type check below passes only if the method wrote its answer.
  atom_setlong(&rv, 0);
  EXPECT_EQ(object_method_typed(packages, gensym("getsubpaths"), 1, args, &rv), 0);
  ASSERT_EQ(rv.type, ATYPE_OBJECT);
  long ac = 0;
  atom* av = nullptr;
  atomarray_getatoms(reinterpret_cast<atomarray*>(rv.value.w_obj), &ac, &av);
  ASSERT_EQ(ac, 1);
  // Only the tail is compared, since the path starts with the temporary directory.
  EXPECT_NE(std::string(av[0].value.w_sym->name).find("A/clippings"), std::string::npos);
  // The returned array is the caller's to free, and av is read before that.
  object_free(rv.value.w_obj);
  // A number in place of the symbol must give an error code.
  atom_setlong(&args[0], 3);
  EXPECT_NE(object_method_typed(packages, gensym("getsubpaths"), 1, args, &rv), 0);
  object_free(packages);
}

}  // namespace
}  // namespace zub::test
