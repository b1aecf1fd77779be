// File references and folder listing.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/files/filetypes.h"
#include "kernel/files/fileref.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/path_guards.h"
#include "tests/support/temp_paths.h"

namespace {

using zub::fourcc;
using zub::test::folder_id;
using zub::test::TempPaths;

// Checks that folder listings give the expected names, order and types, and that file references
// are filled correctly from ids, names, whole paths and links. The tests build a private folder
// with TempPaths and reach it through its path id. Most listings go through list(), which opens a
// folderstate, draws entries until the iterator returns zero, closes the state and hands back
// Entry values that compare by name and type. A test that needs the pending counts, the folder
// flag or the current fileref walks the state itself. The reference tests refill one fileref again
// and again, so a result must be checked before the next call overwrites it.
struct Entry {
  std::string name;
  std::string type;
  bool operator==(const Entry&) const = default;
};

// gtest finds this operator by argument-dependent lookup and uses it for the elements of a vector
// too, so a failed comparison prints "A.txt:TEXT" instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Entry& e) { return os << e.name << ":" << e.type; }

// The flags go to every draw, while listing takes effect once, at opening. A folder that cannot be
// opened gives an empty vector, just as an empty folder would, so compare against expected entries
// to tell the two apart.
std::vector<Entry> list(int16_t id, int16_t flags = 0, int32_t listing = 0) {
  std::vector<Entry> out;
  folderstate* state = path_openfolder_flags(id, listing);
  if (!state) return out;
  uint32_t type = 0;
  char name[MAX_FILENAME_CHARS];
  while (path_foldernextfile(state, &type, name, flags)) {
    char text[5];
    fileformat_typetostring(type, text);
    // The name buffer is reused by the next draw, so the entry takes a copy. Type zero becomes
    // "0", which keeps an untyped entry apart from one with a real four-character type.
    out.push_back({name, type ? text : "0"});
  }
  path_closefolder(state);
  return out;
}

// The leading dot is not what drops .DS_Store, since .hidden stays in the list. The files are
// written in an order other than the expected one.
TEST(FolderListing, SortedWithoutRegardToCaseWithoutDotDsStore) {
  TempPaths paths;
  for (const char* name : {"b.txt", "A.txt", ".hidden", ".DS_Store"}) paths.write(name, "text");
  EXPECT_EQ(list(paths.id()), (std::vector<Entry>{{".hidden", "0"}, {"A.txt", "TEXT"},
                                                  {"b.txt", "TEXT"}}));
  EXPECT_EQ(path_openfolder(12), nullptr) << "a collective's volume is not listed here";
  EXPECT_EQ(path_openfolder(-31000), nullptr);
}

// Names alike in their first bytes, differing only in case, or around the letters' fold ("_"
// sorts before "a" but after "A"), list in strcasecmp order with strcmp breaking ties.
TEST(FolderListing, NamesAlikeInTheirFirstBytesSortAsTheWholeNamesDo) {
  TempPaths paths;
  // "AX" and "Ax" must exist side by side, so the temporary folder has to be on a case-sensitive
  // file system. They tie under strcasecmp and strcmp puts "AX" first, because 'X' is 0x58 and 'x'
  // is 0x78; "ax1" follows both as the longer name.
  std::vector<std::string> names = {"abcdefgh2", "ABCDEFGH1", "abcdefgh", "abcdefg", "Abcdefgh3",
                                    "_x",        "Ax",        "ax1",      "AX",      "s10.zubstyle",
                                    "s1.zubstyle", "S2.zubstyle", "abcdefghij", "abcdEFGHij"};
  for (const std::string& n : names) paths.write(n, "text");
  // The expected order is worked out here from whole names, independently of the listing. For
  // example, "s1.zubstyle" comes before "s10.zubstyle" because '.' (0x2E) is below '0' (0x30) at
  // the third character.
  std::sort(names.begin(), names.end(), [](const std::string& x, const std::string& y) {
    int c = strcasecmp(x.c_str(), y.c_str());
    return c != 0 ? c < 0 : x < y;
  });
  std::vector<std::string> listed;
  for (const Entry& e : list(paths.id())) listed.push_back(e.name);
  EXPECT_EQ(listed, names);
}

TEST(FolderListing, PackagesAliasesAndFolders) {
  TempPaths paths;
  paths.mkdir("Plug.zbo/Contents");
  paths.mkdir("sub");
  paths.write("real.zubpat", "{}");
  // The link text is relative, and the system resolves it from the folder that holds the link, so
  // it works wherever the temporary folder lies.
  ASSERT_EQ(::symlink("real.zubpat", paths.path("alias").c_str()), 0);
  ASSERT_EQ(::symlink("sub", paths.path("dirlink").c_str()), 0);
  // symlink() does not require its target to exist, which is how the entry without a reachable
  // target is made.
  ASSERT_EQ(::symlink("nowhere", paths.path("dangling").c_str()), 0);

  folderstate* state = path_openfolder_flags(paths.id(), 0);
  ASSERT_NE(state, nullptr);
  // Both counts are taken before the first draw. The six are the package, the folder, the file and
  // the three links.
  EXPECT_EQ(zub::folderstate_pending(state), 6);
  EXPECT_EQ(zub::folderstate_folders(state), 2) << "sub and the link to it; the package is none";
  // The state is closed with its entries still undrawn, so closing may not depend on having run
  // the listing to its end.
  path_closefolder(state);

  EXPECT_EQ(list(paths.id()), (std::vector<Entry>{{"alias", "JSON"},
                                                  {"dangling", "0"},
                                                  {"dirlink", "fold"},
                                                  {"Plug.zbo", "iLaX"},
                                                  {"real.zubpat", "JSON"},
                                                  {"sub", "fold"}}))
      << "aliases keep their names and take their targets' types";
  // Only the type changes. The package keeps index 3 because the order goes by name, whichever way
  // it is typed.
  std::vector<Entry> as_folders = list(paths.id(), FOLDERNEXT_PACKAGE_AS_FOLDER);
  EXPECT_EQ(as_folders[3], (Entry{"Plug.zbo", "fold"}));
  // These flags act when the folder is opened, not at each draw. With links no longer followed,
  // "alias" loses the JSON type it took from real.zubpat.
  std::vector<Entry> own = list(paths.id(), 0, FOLDERLIST_NO_ALIASES | FOLDERLIST_PACKAGES_AS_FOLDERS);
  EXPECT_EQ(own[0], (Entry{"alias", "0"})) << "a link listed as itself has no suffix";
  EXPECT_EQ(own[3], (Entry{"Plug.zbo", "fold"}));
}

// A caller that only asks whether each entry is a folder gets the entries, in the order, and the
// folders that path_foldernextfile types as folders, also when a format gives files the folder
// type (then files are typed as before).
TEST(FolderListing, FolderEntriesWithoutFileTypesAreTheTypedListings) {
  TempPaths paths;
  paths.mkdir("Plug.zbo/Contents");
  paths.mkdir("sub");
  for (const char* name : {"a.zubstyle", "B.txt", "c.odd", ".DS_Store", "d.zubstyle.odd"})
    paths.write(name, "{}");
  ASSERT_EQ(::symlink("c.odd", paths.path("alias.zubstyle").c_str()), 0);
  ASSERT_EQ(::symlink("sub", paths.path("dirlink").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", paths.path("dangling").c_str()), 0);
  // folder starts out true, so a first call that forgot to set it would show a.zubstyle as a
  // folder and fail the comparison.
  auto by_name = [&] {
    std::vector<Entry> out;
    void* state = path_openfolder(paths.id());
    char name[MAX_FILENAME_CHARS];
    bool folder = true;
    while (zub::path_foldernextname(state, name, &folder))
      out.push_back({name, folder ? "fold" : "file"});
    path_closefolder(state);
    return out;
  };
  // Anything not typed "fold" is folded into "file", packages and untyped entries included, which
  // makes the typed listing comparable with the plain one.
  auto by_type = [&] {
    std::vector<Entry> out;
    for (Entry e : list(paths.id())) out.push_back({e.name, e.type == "fold" ? "fold" : "file"});
    return out;
  };
  const std::vector<Entry> plain = by_name();
  EXPECT_EQ(plain, by_type());
  EXPECT_EQ(plain, (std::vector<Entry>{{"a.zubstyle", "file"},
                                       {"alias.zubstyle", "file"},
                                       {"B.txt", "file"},
                                       {"c.odd", "file"},
                                       {"d.zubstyle.odd", "file"},
                                       {"dangling", "file"},
                                       {"dirlink", "fold"},
                                       {"Plug.zbo", "file"},
                                       {"sub", "fold"}}));
  // A format under the folder type makes the files with its suffix (and links to them) folders.
  fileformat_add(gensym(".odd"), gensym("fold"), 0, nullptr, gensym(""));
  // Drawn while the extra format is registered. alias.zubstyle becomes a folder through its target
  // c.odd, and d.zubstyle.odd through its last suffix, while a.zubstyle stays a file.
  const std::vector<Entry> odd = by_name();
  // The registry outlives this test, so it is torn down and built again to get rid of ".odd".
  // Without this the last check here, and later tests in the process, would still see .odd files
  // as folders.
  fileformat_shutdown();
  fileformat_init();
  EXPECT_EQ(odd, (std::vector<Entry>{{"a.zubstyle", "file"},
                                     {"alias.zubstyle", "fold"},
                                     {"B.txt", "file"},
                                     {"c.odd", "fold"},
                                     {"d.zubstyle.odd", "fold"},
                                     {"dangling", "file"},
                                     {"dirlink", "fold"},
                                     {"Plug.zbo", "file"},
                                     {"sub", "fold"}}));
  EXPECT_EQ(by_name(), plain) << "the formats as they were";
}

// A listing reads the dates, size and identity of a file only when they are asked for: what it
// hands out then is what the file holds, and a file gone meanwhile reads as zeros.
TEST(FolderListing, DatesAndSizesAreReadWhenAskedFor) {
  TempPaths paths;
  paths.write("a.txt", "0123456789");
  paths.write("b.txt", "01");
  paths.mkdir("sub");
  folderstate* state = path_openfolder_flags(paths.id(), 0);
  ASSERT_NE(state, nullptr);
  paths.write("a.txt", "0123");  // after the listing was made
  // The name was already collected at opening, so b.txt still comes out as one of the three
  // entries, only with nothing left to read behind it.
  ASSERT_EQ(::unlink(paths.path("b.txt").c_str()), 0);
  uint32_t type = 0;
  char name[MAX_FILENAME_CHARS];
  // The values are copied at each step because the checks run after the state has been closed.
  struct Seen {
    std::string name;
    int64_t size;
    bool dated;
    bool identified;
  };
  std::vector<Seen> seen;
  while (path_foldernextfile(state, &type, name, 0)) {
    const fileref* e = zub::folderstate_current(state);
    ASSERT_NE(e, nullptr);
    seen.push_back({name, e->size, e->modified > FILE_DATE_OFFSET, e->ref.id.ino != 0});
  }
  path_closefolder(state);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].name, "a.txt");
  // The file held ten bytes when the folder was opened and four when the entry was drawn, so 4
  // shows that the size was read late.
  EXPECT_EQ(seen[0].size, 4);
  EXPECT_TRUE(seen[0].dated && seen[0].identified);
  EXPECT_EQ(seen[1].name, "b.txt");
  EXPECT_EQ(seen[1].size, 0);
  EXPECT_FALSE(seen[1].dated);
  EXPECT_EQ(seen[2].name, "sub");
  EXPECT_TRUE(seen[2].dated && seen[2].identified);
}

TEST(FileRefs, FromPathsNamesAndParents) {
  TempPaths paths;
  paths.mkdir("pkg.zbo");
  paths.write("doc.txt", "0123456789");
  fileref ref;
  ASSERT_EQ(fileref_frompath(&ref, paths.id(), "doc.txt"), 0);
  EXPECT_STREQ(ref.name->name, "doc.txt");
  EXPECT_EQ(ref.parent, paths.id());
  EXPECT_EQ(ref.size, 10);
  EXPECT_EQ(ref.creator, 0u);
  EXPECT_EQ(fileref_getfiletype(&ref, 0), fourcc("TEXT"));
  EXPECT_GT(ref.modified, FILE_DATE_OFFSET) << "seconds since 1904";
  int64_t modified = 0, size = 0;
  // Outputs that are not wanted are passed as null, and the call still succeeds and fills the
  // other two.
  ASSERT_EQ(fileref_getdatesandsize(&ref, &modified, nullptr, nullptr, &size), 0);
  EXPECT_EQ(modified, ref.modified);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(fileref_frompath(&ref, paths.id(), "missing"), -1);

  // Path id 0 here means a whole path name, not the default folder.
  char own[MAX_PATH_CHARS];
  ASSERT_EQ(path_topathname(paths.id(), "doc.txt", own), 0);
  ASSERT_EQ(fileref_frompath(&ref, 0, own), 0);
  EXPECT_EQ(fileref_getparentpath(&ref), paths.id());
  // The same name was found above with the folder's id. With id 0 there is no folder to look in,
  // so a bare name fails even though the file exists.
  EXPECT_EQ(fileref_frompath(&ref, 0, "doc.txt"), -1);

  // The folder flag and the type answer different questions: a package is a directory on disk, yet
  // its type comes from its suffix.
  ASSERT_EQ(fileref_frompath(&ref, paths.id(), "pkg.zbo"), 0);
  EXPECT_TRUE(ref.flags & FILEREF_FOLDER);
  EXPECT_EQ(fileref_getfiletype(&ref, 0), fourcc("iLaX")) << "a package is not 'fold'";
  EXPECT_TRUE(fileref_ispackage(&ref));

  pathobject folder;
  char file[MAX_PATH_CHARS];
  ASSERT_EQ(pathobject_parse(own, &folder, file, 0), 0);
  EXPECT_EQ(pathobject_genpath_dir(&folder), paths.id());
  EXPECT_STREQ(file, "doc.txt");
  // An empty name gives the path of the folder itself. Parsing that path puts the whole of it into
  // the folder and leaves the file name empty, where the path before it was split at "doc.txt".
  ASSERT_EQ(path_topathname(paths.id(), "", own), 0);
  ASSERT_EQ(pathobject_parse(own, &folder, file, 0), 0);
  EXPECT_EQ(pathobject_genpath_dir(&folder), paths.id());
  EXPECT_STREQ(file, "");

  char text[MAX_PATH_CHARS];
  ASSERT_EQ(pathobject_tostring(&folder, text), 0);
  EXPECT_STREQ(text, own);
  ASSERT_EQ(pathobject_getname(&folder, text), 0);
  EXPECT_EQ(std::string(text), paths.folder().substr(paths.folder().rfind('/') + 1));
}

TEST(FileRefs, AliasesResolveToTheirTargets) {
  TempPaths paths;
  paths.mkdir("target");
  paths.write("target/t.txt", "t");
  ASSERT_EQ(::symlink("target/t.txt", paths.path("link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("target", paths.path("dirlink").c_str()), 0);
  fileref ref;
  // This call leaves the link unresolved, so there is something for fileref_resolvealias to do.
  // fileref_frompath, used further down, has already followed the link when it returns.
  ASSERT_EQ(pathobject_getfileref_name_doit(path_indexlookup(paths.id()), &ref, "link.txt", 0), 0);
  EXPECT_TRUE(ref.ref.is_link());
  // Both start at -1, which is neither of the expected answers, so an output left unwritten is
  // noticed.
  int16_t isfolder = -1, wasalias = -1;
  ASSERT_EQ(fileref_resolvealias(&ref, 1, &isfolder, &wasalias), 0);
  EXPECT_EQ(wasalias, 1);
  EXPECT_EQ(isfolder, 0);
  EXPECT_STREQ(ref.name->name, "t.txt") << "the target's own name goes with its folder";
  // Name and parent have to change together: "t.txt" with the old parent, or "link.txt" with the
  // new one, would name a file that does not exist.
  EXPECT_EQ(fileref_getparentpath(&ref), folder_id(paths.path("target")));

  ASSERT_EQ(fileref_frompath(&ref, paths.id(), "dirlink"), 0);
  EXPECT_TRUE(ref.flags & FILEREF_FOLDER);
  int16_t id = 0;
  char name[MAX_FILENAME_CHARS];
  ASSERT_EQ(pathname_fromfsref(&id, name, &ref.ref), 0);
  EXPECT_EQ(id, folder_id(paths.path("target")));
  EXPECT_STREQ(name, "");

  // Decomposed names come back composed.
  paths.write("O\xCC\x88l.txt", "x");
  zub::platform::ItemRef item;
  // The file was written as "O" plus a combining diaeresis (CC 88) and is looked up as the single
  // letter C3 96. The bytes differ, so the lookup has to compare the composed forms.
  ASSERT_TRUE(zub::item_in_folder(paths.id(), "\xC3\x96l.txt", false, &item));
  char composed[MAX_PATH_CHARS];
  ASSERT_EQ(FSRefMakePathFormC(&item, composed, sizeof composed), 0);
  EXPECT_EQ(std::string(composed), paths.path("\xC3\x96l.txt"));
  EXPECT_EQ(FSRefMakePathFormC(&item, composed, 5), -1) << "never a path cut short";
}

}  // namespace
