// Path names: the styles and kinds of path_nameconform under a volume table of the test's own,
// potential and absolute names, URLs, and the small name helpers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include <string>
#include <vector>

#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/files/potentialnames.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "platform/namematch.h"
#include "tests/support/hook_guard.h"
#include "tests/support/path_guards.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_paths.h"

namespace {

using zub::test::AppFolder;
using zub::test::EnvVar;
using zub::test::folder_id;
using zub::test::HookGuard;
using zub::test::TempPaths;
using zub::test::VolumeTable;

struct Converted {
  int16_t result;
  std::string text;
};

std::string backslashed(std::string text) {
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

Converted conform(const std::string& src, long style, long kind) {
  char out[MAX_PATH_CHARS];
  std::memset(out, 'x', sizeof out);
  int16_t r = path_nameconform(src.c_str(), out, style, kind);
  return {r, out};
}

// Dates the folder's last change an hour back, so that a table of its names is trusted at once
// (a change in the last moments may share its time stamp with a change still to come).
void settle(const std::string& folder) {
  timespec past[2];
  clock_gettime(CLOCK_REALTIME, &past[0]);
  past[0].tv_sec -= 3600;
  past[1] = past[0];
  utimensat(AT_FDCWD, folder.c_str(), past, 0);
}

int16_t g_hook_folder = 0;
int16_t hooked_folder() { return g_hook_folder; }

// A world of folders: a volume "Data" mounted in the test's folder, an application folder, a
// home folder with a Desktop, all on the boot volume "Boot".
class PathNames : public ::testing::Test {
 protected:
  PathNames()
      : mnt_(paths_.mkdir("mnt/Data")),
        volumes_({{"Data", mnt_}}),
        app_dir_(paths_.mkdir("app/patchers")),
        app_(folder_id(paths_.path("app"))),
        home_dir_(paths_.mkdir("home/user/Desktop")),
        home_(paths_.path("home/user")),
        home_env_("HOME", home_),
        config_env_("XDG_CONFIG_HOME", paths_.path("config")) {}

  // The program's own name of a system path on the boot volume.
  static std::string own(const std::string& system) { return "Boot:" + system; }
  std::string app() const { return paths_.path("app"); }

  TempPaths paths_;
  std::string mnt_;
  VolumeTable volumes_;
  std::string app_dir_;
  AppFolder app_;
  std::string home_dir_;
  std::string home_;
  EnvVar home_env_;
  EnvVar config_env_;
};

TEST_F(PathNames, StylesAndKinds) {
  // No support folder here, so that its keyword is refused.
  g_hook_folder = 0;
  HookGuard no_support(zub::file_services().path_getsupportpath, &hooked_folder);
  struct Case {
    std::string src;
    long style, kind;
    std::string want;  // empty: refused with -1
  };
  const std::string top = paths_.folder();
  const std::vector<Case> cases = {
      // Volumes: the older spelling, the program's own, and the mount point.
      {"/Volumes/Data/x.txt", 0, 1, "Data:/x.txt"},
      {"Data:/x.txt", 1, 5, mnt_ + "/x.txt"},
      {"/Volumes/Data/x.txt", 1, 5, mnt_ + "/x.txt"},
      {mnt_ + "/x.txt", 0, 1, "Data:/x.txt"},
      {mnt_ + "/x.txt", 1, 5, mnt_ + "/x.txt"},
      {mnt_ + "/a/../x.txt", 0, 1, "Data:/x.txt"},
      {"data:/x.txt", 3, 3, mnt_ + "/x.txt"},
      {"Boot:/usr/x.txt", 1, 3, "/usr/x.txt"},
      {"/usr/x.txt", 0, 1, "Boot:/usr/x.txt"},
      {"Gone:/a", 3, 3, "/Volumes/Gone/a"},
      {"/Volumes/Gone/a", 0, 1, "Gone:/a"},
      {"Data:/x/y", 2, 1, "Data:x:y"},
      {"Boot:/usr/x", 2, 3, "^:usr:x"},
      {"Data:/x", 4, 3, backslashed(mnt_) + "\\x"},
      // The application folder.
      {"./patchers/a.zubpat", 0, 1, own(app()) + "/patchers/a.zubpat"},
      {own(app()) + "/patchers/a.zubpat", 0, 2, "./patchers/a.zubpat"},
      {own(top) + "/elsewhere/x", 0, 2, ""},
      {"../x", 0, 1, own(top) + "/x"},
      {"../x", 0, 0, "./../x"},
      {":patchers:a", 0, 1, own(app()) + "/patchers/a"},
      // Keywords: the support folder is absent here; 'TQ8x' is a volume.
      {"tq8:/help", 0, 1, ""},
      {"TQ8:/help", 0, 1, ""},
      {"TQ8x:/help", 0, 1, "TQ8x:/help"},
      {"desktop:/a", 0, 6, "desktop:/a"},
      {"Desktop:/a", 0, 7, ""},
      {"Desktop:/a", 0, 1, own(home_) + "/Desktop/a"},
      {own(home_) + "/Desktop/a", 0, 6, "Desktop:/a"},
      {"~/notes.txt", 0, 1, own(home_) + "/notes.txt"},
      {own(home_) + "/x", 0, 7, "~/x"},
      {own(home_) + "2/x", 0, 7, ""},  // a folder's name ends at a separator
      {home_ + "/x", 0, 7, "~/x"},
      // Separators.
      {"Disk:\\a/b", 4, 0, "Disk:\\a\\b"},
      {"Disk:\\a/b", 0, 0, "Disk:/a/b"},
      {"Disk:\\a/b", 2, 0, "Disk:a:b"},
      {"Disk:/a/./b/../c", 0, 0, "Disk:/a/c"},
      // The best form.
      {own(app()) + "/x", 0, 10, "./x"},
      {own(home_) + "/y", 3, 10, "~/y"},
      {"Gone:/z", 0, 10, "/Volumes/Gone/z"},
  };
  for (const Case& c : cases) {
    Converted got = conform(c.src, c.style, c.kind);
    EXPECT_EQ(got.text, c.want) << c.src << " style " << c.style << " kind " << c.kind;
    EXPECT_EQ(got.result, c.want.empty() ? -1 : 0) << c.src << " kind " << c.kind;
  }
  Converted empty = conform("", 0, 1);
  EXPECT_EQ(empty.result, 0);
  EXPECT_EQ(empty.text, "");
  char out[MAX_PATH_CHARS];
  EXPECT_EQ(path_nameconform(nullptr, out, 0, 1), -1);
  EXPECT_EQ(path_nameconform("a", nullptr, 0, 1), -1);
}

TEST_F(PathNames, KeywordFoldersComeFromTheirParts) {
  std::string support = paths_.mkdir("support");
  g_hook_folder = folder_id(support);
  HookGuard hook(zub::file_services().path_getsupportpath, &hooked_folder);
  for (const char* name : {"tq8:/help", "TQ8:/help"})
    EXPECT_EQ(conform(name, 0, 1).text, own(support) + "/help") << name;
  EXPECT_EQ(conform(own(support) + "/help/x", 0, 4).text, "TQ8:/help/x");
  EXPECT_EQ(conform(own(support) + "/help/x", 0, 10).text, "TQ8:/help/x") << "support comes first";
  EXPECT_EQ(conform("~/a", 0, 4).text, "") << "not inside the support folder";

  std::string temp = paths_.mkdir("tmp");
  g_hook_folder = folder_id(temp);
  HookGuard hook2(zub::file_services().path_tempfolder, &hooked_folder);
  EXPECT_EQ(conform("Tempfolder:/t.txt", 0, 1).text, own(temp) + "/t.txt");
  EXPECT_EQ(conform(temp + "/t.txt", 0, 8).text, "Tempfolder:/t.txt");
  EXPECT_EQ(conform("Userzub:/u", 0, 1).result, -1) << "no user folder yet";
}

TEST_F(PathNames, NamesThatWouldNotFitAreRefusedNotCut) {
  std::string longest = "./" + std::string(2045, 'a');
  EXPECT_EQ(conform(longest, 0, 0).text, longest);
  for (const std::string& name : {std::string(3000, 'a'), "/" + std::string(2044, 'b')}) {
    Converted got = conform(name, 0, 1);  // "Boot:" would make it longer than 2047 bytes
    EXPECT_EQ(got.result, -1) << name.size();
    EXPECT_EQ(got.text, "");
  }
  // An absolute system path longer than its 512-byte buffer.
  std::string deep = "d";
  for (int i = 0; i < 11; ++i) deep += "/" + std::string(48, char('a' + i));
  paths_.mkdir(deep);
  int16_t id = folder_id(paths_.path(deep));
  char sys[SYSTEM_PATH_CHARS];
  EXPECT_EQ(path_toabsolutesystempath(id, "x.txt", sys), -1);
  EXPECT_STREQ(sys, "");
  EXPECT_EQ(path_toabsolutesystempath(folder_id(mnt_), "x.txt", sys), 0);
  EXPECT_EQ(std::string(sys), mnt_ + "/x.txt") << "a further volume is spelt by its mount point";
  EXPECT_EQ(path_toabsolutesystempath(0, "x.txt", sys), 0) << "id 0 is the default folder";
  EXPECT_EQ(std::string(sys), paths_.path("x.txt"));
}

TEST_F(PathNames, ExistingAndPotentialNames) {
  paths_.write("file.txt", "x");
  paths_.mkdir("sub");
  int16_t id = 0;
  char name[MAX_PATH_CHARS];
  ASSERT_EQ(path_frompathname(own(paths_.path("file.txt")).c_str(), &id, name), 0);
  EXPECT_EQ(id, paths_.id());
  EXPECT_STREQ(name, "file.txt");
  ASSERT_EQ(path_frompathname(paths_.path("sub").c_str(), &id, name), 0);
  EXPECT_EQ(id, folder_id(paths_.path("sub")));
  EXPECT_STREQ(name, "");
  EXPECT_EQ(path_frompathname(paths_.path("new.txt").c_str(), &id, name), -1);

  ASSERT_EQ(path_frompotentialpathname(own(paths_.path("new.txt")).c_str(), &id, name), 0);
  EXPECT_EQ(id, paths_.id());
  EXPECT_STREQ(name, "new.txt");
  EXPECT_EQ(path_frompotentialpathname(paths_.path("nofolder/new.txt").c_str(), &id, name), -1);
  EXPECT_EQ(path_frompotentialpathname(paths_.path("file.txt/new.txt").c_str(), &id, name), -1)
      << "a file is no folder";

  char text[MAX_PATH_CHARS];
  EXPECT_EQ(path_topathname(paths_.id(), "file.txt", text), 0);
  EXPECT_EQ(std::string(text), own(paths_.path("file.txt")));
  EXPECT_EQ(path_topathname(paths_.id(), "new.txt", text), -1) << "it must exist";
  EXPECT_EQ(path_topotentialname(paths_.id(), "new.txt", text, 0), 0);
  EXPECT_EQ(std::string(text), own(paths_.path("new.txt")));
  EXPECT_EQ(path_topotentialname(12, "x", text, 0), -1) << "a collective's volume";

  pathobject folder;
  EXPECT_EQ(pathobject_fromstring(&folder, gensym(own(paths_.path("sub")).c_str())), 0);
  EXPECT_EQ(pathobject_fromstring(&folder, gensym(own(paths_.path("file.txt")).c_str())), -1);

  zub::test::RecordingConsole console;
  path_test(gensym("file.txt"));
  path_test(gensym("nothing.txt"));
  EXPECT_EQ(console.rows(), (std::vector<zub::test::ConsoleRow>{
                                {0, nullptr, "result is 0"},
                                {0, nullptr, "filename is file.txt and vol is 0"},
                                {0, nullptr, "result is -1"}}));
}

TEST_F(PathNames, NamesAreFoundComposedAndWithoutRegardToCase) {
  paths_.write("A\xCC\x88.txt", "decomposed");  // "Ä" as A and a combining diaeresis
  settle(paths_.folder());
  zub::platform::forget_name_tables();
  for (const char* name : {"\xC3\x84.txt", "\xC3\xA4.txt", "a\xCC\x88.TXT"}) {
    int16_t id = 0;
    char found[MAX_PATH_CHARS];
    ASSERT_EQ(path_frompathname(paths_.path(name).c_str(), &id, found), 0) << name;
    EXPECT_EQ(id, paths_.id());
    EXPECT_STREQ(found, "\xC3\x84.txt") << "names come back composed";
  }
  // Misses do not read the folder again while it is unchanged.
  long reads = zub::platform::name_table_reads();
  int16_t id = 0;
  char found[MAX_PATH_CHARS];
  for (int i = 0; i < 5; ++i) EXPECT_EQ(path_frompathname(paths_.path("missing").c_str(), &id, found), -1);
  EXPECT_EQ(zub::platform::name_table_reads(), reads);
  paths_.write("Missing", "now here");
  EXPECT_EQ(path_frompathname(paths_.path("missing").c_str(), &id, found), 0);
  EXPECT_STREQ(found, "Missing");

  // UTF-16 names.
  uint16_t* wide = nullptr;
  long length = 0;
  ASSERT_EQ(path_topotentialunicodename(paths_.id(), "\xC3\xA4.txt", &wide, &length), 0);
  ASSERT_NE(wide, nullptr);
  char back[MAX_PATH_CHARS];
  ASSERT_EQ(path_fromunicodepathname(wide, &id, back, 1), 0);
  EXPECT_EQ(id, paths_.id());
  EXPECT_STREQ(back, "\xC3\x84.txt");
  sysmem_freeptr(wide);
  EXPECT_EQ(path_topotentialunicodename(paths_.id(), "x", nullptr, &length), -1);
}

int16_t g_found_in = 0;
int16_t found_everywhere(char*, int16_t* vol, uint32_t* type, const uint32_t*, int16_t) {
  *vol = g_found_in;
  if (type) *type = 0;
  return 0;
}

TEST_F(PathNames, UrlsEncodeEverythingButUnreservedCharacters) {
  paths_.write("my file.html", "<html/>");
  paths_.write("a&b\xC3\xBC.txt", "x");
  g_found_in = paths_.id();
  HookGuard hook(zub::file_services().locatefile_extended, &found_everywhere);
  char url[MAX_PATH_CHARS];
  ASSERT_EQ(path_tourl("my file.html#top", url), 0);
  std::string got = url;
  std::string base = "file://" + zub::url_encode_path(paths_.folder());
  EXPECT_EQ(got, base + "/my%20file.html#top");
  ASSERT_EQ(path_tourl("a&b\xC3\xBC.txt?x=1 2", url), 0);
  EXPECT_EQ(std::string(url), base + "/a%26b%C3%BC.txt?x=1 2");
  EXPECT_EQ(path_tourl("missing.html", url), -1) << "the found file must exist";
  EXPECT_EQ(zub::url_encode_path("/a-b_c.d~e/F9 %"), "/a-b_c.d~e/F9%20%25");

  symbol* absolute = nullptr;
  EXPECT_EQ(path_absolutepath(&absolute, gensym("my file.html"), nullptr, 0), 0);
  EXPECT_EQ(std::string(absolute->name), own(paths_.path("my file.html")));
}

TEST(PathNameHelpers, SplittingJoiningAndNormalising) {
  struct Split {
    const char* name;
    const char* folder;
    const char* last;
  };
  for (const Split& c : std::vector<Split>{{"a/b/c", "a/b", "c"},
                                           {"Disk:/a/b/", "Disk:/a", "b"},
                                           {"abc", "abc", ""},
                                           {"abc/", "abc", ""},
                                           {"/abc", "", "abc"},
                                           {"Disk:a:b", "Disk:a", "b"},
                                           {"", "", ""}}) {
    char folder[MAX_PATH_CHARS], last[MAX_PATH_CHARS];
    long n = path_splitnames(c.name, folder, last);
    EXPECT_STREQ(folder, c.folder) << c.name;
    EXPECT_STREQ(last, c.last) << c.name;
    EXPECT_EQ(n, long(std::strlen(c.last))) << c.name;
    long m = path_lastname(c.name, last);
    EXPECT_EQ(m, long(std::strlen(last))) << c.name;
  }
  char last[MAX_PATH_CHARS];
  path_lastname("Disk:/a/b/", last);
  EXPECT_STREQ(last, "b");
  path_lastname("plain", last);
  EXPECT_STREQ(last, "plain");

  struct Norm {
    const char* in;
    char sep;
    const char* out;
  };
  for (const Norm& c : std::vector<Norm>{{"Disk:/a/b/../c", '/', "Disk:/a/c"},
                                         {"Disk:/a/./b", '/', "Disk:/a/b"},
                                         {"Disk:/a/..", '/', "Disk:/"},
                                         {"Disk:/../x", '/', "Disk:/"},
                                         {"/Users/a/../b", '/', "/Users/b"},
                                         {"/a/..", '/', "/"},
                                         {"Disk:/a/b", '/', "Disk:/a/b"},
                                         {"Disk:/a//b/./", '/', "Disk:/a/b"},
                                         {"./../../x", '/', "./../../x"},
                                         {"./a/../../x", '/', "./../x"},
                                         {"Disk:\\a\\..\\b", '\\', "Disk:\\b"},
                                         {"..", '/', ".."}}) {
    char buf[MAX_PATH_CHARS];
    std::strcpy(buf, c.in);
    path_normalize(buf, c.sep);
    EXPECT_STREQ(buf, c.out) << c.in;
  }

  struct Style {
    const char* name;
    int16_t style;
    char sep;
  };
  for (const Style& c : std::vector<Style>{{"C:\\Windows", 4, ':'},
                                           {"Disk:/a", 3, '/'},
                                           {"Disk:a", 2, ':'},
                                           {"a/b:c", 3, '/'},
                                           {"a\\b", -1, '\\'},
                                           {"abc", -1, 0}}) {
    EXPECT_EQ(path_getstyle(c.name), c.style) << c.name;
    EXPECT_EQ(path_getseparator(c.name), c.sep) << c.name;
  }

  char out[MAX_PATH_CHARS];
  path_concat(out, "Disk:/a", "b", '/');
  EXPECT_STREQ(out, "Disk:/a/b");
  path_concat(out, "Disk:/a/", "b", '/');
  EXPECT_STREQ(out, "Disk:/a/b");
  path_concat(out, "Disk:", "b", '/');
  EXPECT_STREQ(out, "Disk:b");
  EXPECT_STREQ(path_namefrompathname("Disk:/a/b.txt", out), "b.txt");
  EXPECT_STREQ(path_namefrompathname("/b.txt", out), "/b.txt") << "one leading separator";
  EXPECT_STREQ(path_namefrompathname("b.txt", out), "b.txt");

  struct Sep {
    const char* name;
    int16_t has, standalone;
  };
  for (const Sep& c : std::vector<Sep>{{"file.txt", 0, 0}, {"sub/file", 1, 0},
                                       {"/abs/file", 1, 1}, {"Disk:/file", 1, 1},
                                       {"./file", 1, 1},    {".\\file", 1, 1},
                                       {"a\\b", 1, 1},      {"", 0, 0}}) {
    int16_t standalone = -1;
    EXPECT_EQ(path_namehasseparators(c.name, &standalone), c.has) << c.name;
    EXPECT_EQ(standalone, c.standalone) << c.name;
  }
  int16_t kind = -1;
  EXPECT_EQ(path_nameisrelative("./a", &kind), 1);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(path_nameisrelative(":a", &kind), 1);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(path_nameisrelative("a", &kind), 0);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(path_nameisrelative(nullptr, &kind), 0);

  std::strcpy(out, "Disk:/a");
  path_finalseparator(out, PATH_STYLE_COLON);
  EXPECT_STREQ(out, "Disk:/a:");
  path_finalseparator(out, PATH_STYLE_SLASH);
  EXPECT_STREQ(out, "Disk:/a:") << "already ends in a separator";
  out[0] = 0;
  path_finalseparator(out, PATH_STYLE_BACKSLASH);
  EXPECT_STREQ(out, "");
}

}  // namespace
