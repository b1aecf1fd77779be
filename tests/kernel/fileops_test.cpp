// File operations on (name, path id) pairs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/fileref.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/files/potentialnames.h"
#include "kernel/system/sysfile.h"
#include "tests/support/path_guards.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_paths.h"

namespace {

using zub::fourcc;
using zub::test::EnvVar;
using zub::test::folder_id;
using zub::test::RecordingConsole;
using zub::test::TempPaths;

// Files and folders in a temporary tree are created, dated, copied, merged and deleted through
// calls that take a name and a folder id, and the results are then checked on disk. Plain system
// calls such as symlink, chmod and utimensat prepare states that the tested calls must cope with,
// and lstat checks links without following them. Folder ids have to be looked up while the folder
// exists, since most calls start from one. Failures are checked twice where it matters: by the
// result code and by what is still on disk.
std::vector<std::string> names_in(int16_t id) {
  std::vector<std::string> out;
  void* state = path_openfolder(id);
  uint32_t type = 0;
  char name[MAX_FILENAME_CHARS];
  while (state && path_foldernextfile(state, &type, name, 0)) out.push_back(name);
  path_closefolder(state);
  return out;
}

// Uses lstat because stat would follow the link and report on its target.
bool is_link(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(FileOps, CreatingKeepsAnExistingFileAsItIs) {
  TempPaths paths;
  paths.write("ten", "0123456789");
  sysfile_handle* fh = nullptr;
  // Opening for creation does not cut the file short, so writing three bytes replaces "012" and
  // leaves the other seven in place.
  ASSERT_EQ(path_createsysfile("ten", paths.id(), fourcc("TEXT"), &fh), 0);
  int32_t n = 3;
  ASSERT_EQ(sysfile_write(fh, &n, "abc"), 0);
  sysfile_close(fh);
  EXPECT_EQ(paths.read("ten"), "abc3456789") << "the writer sets the end of file itself";

  // A whole path name given with the default folder names its own folder.
  paths.mkdir("sub");
  char own[MAX_PATH_CHARS];
  // Turns folder and name into one whole path, which the next call accepts with id 0 in place of a
  // folder id.
  ASSERT_EQ(path_topotentialname(folder_id(paths.path("sub")), "new.txt", own, 0), 0);
  ASSERT_EQ(path_createsysfile(own, 0, 0, &fh), 0);
  sysfile_close(fh);
  EXPECT_TRUE(paths.exists("sub/new.txt"));
  char name[MAX_FILENAME_CHARS];
  int16_t id = 0;
  ASSERT_EQ(path_opensysfile("new.txt", folder_id(paths.path("sub")), &fh, PATH_READ_PERM), 0);
  // The open handle alone must lead back to both the name and the folder it was opened with.
  ASSERT_EQ(path_infoforopensysfile(fh, name, &id), 0);
  EXPECT_STREQ(name, "new.txt");
  EXPECT_EQ(id, folder_id(paths.path("sub")));
  sysfile_close(fh);

  EXPECT_NE(path_opensysfile("sub", paths.id(), &fh, PATH_READ_PERM), 0)
      << "a folder is not opened as a file";
  // A failed open clears the handle, so the pointer left from the file closed above cannot be used
  // by mistake.
  EXPECT_EQ(fh, nullptr);
  // 9 is not an accepted permission, and it is reported as a bad parameter even though the file
  // exists.
  EXPECT_EQ(path_opensysfile("ten", paths.id(), &fh, 9), SYSFILE_ERR_PARAM);
  int16_t ref = 0;
  EXPECT_EQ(path_openresfile("ten", paths.id(), &ref, PATH_READ_PERM), -1) << "no forks";
  EXPECT_EQ(path_openressysfile("ten", paths.id(), &fh, PATH_READ_PERM), -1);
  EXPECT_EQ(path_createressysfile("x", paths.id(), 0, &fh), -1);
  EXPECT_FALSE(paths.exists("x"));
}

TEST(FileOps, ANewFileTakesTheDatesOfTheFileItReplaces) {
  TempPaths paths;
  paths.write("old", "x");
  // The first entry is the access time and the second the modification time, both in Unix seconds.
  timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, paths.path("old").c_str(), old_times, 0), 0);
  // This is remembered between calls and affects files created later, so it has to be cleared once
  // the replacement has been made.
  path_setexistingfile("old", paths.id());
  sysfile_handle* fh = nullptr;
  ASSERT_EQ(path_createsysfile("new", paths.id(), 0, &fh), 0);
  sysfile_close(fh);
  path_setexistingfile(nullptr, 0);
  int64_t modified = 0;
  ASSERT_EQ(path_getfiledatesandsize("new", paths.id(), nullptr, &modified, nullptr, nullptr), 0);
  // File dates count from a different start than Unix time, so the offset is added whenever the
  // two are compared.
  EXPECT_EQ(modified, 1000000000 + FILE_DATE_OFFSET);
  ASSERT_EQ(path_createsysfile("newer", paths.id(), 0, &fh), 0);
  sysfile_close(fh);
  ASSERT_EQ(path_getfiledatesandsize("newer", paths.id(), nullptr, &modified, nullptr, nullptr), 0);
  // The bound lies in 2020, far above the old file's 2001 date, so the check does not depend on
  // the exact moment of the run.
  EXPECT_GT(modified, 1600000000 + FILE_DATE_OFFSET) << "cleared: a new file is new";
}

TEST(FileOps, DatesAndSizes) {
  TempPaths paths;
  paths.write("f", std::string(123, 'x'));
  // A nonzero start shows that a failed lookup writes 0 instead of leaving the old value.
  uint32_t date = 7;
  EXPECT_EQ(path_getfilemoddate("missing", paths.id(), &date), -1);
  EXPECT_EQ(date, 0u);
  const uint32_t when = uint32_t(1700000000 + FILE_DATE_OFFSET);
  ASSERT_EQ(path_setfilemoddate("f", paths.id(), when), 0);
  ASSERT_EQ(path_getfilemoddate("f", paths.id(), &date), 0);
  EXPECT_EQ(date, when);
  uint32_t size = 0;
  ASSERT_EQ(path_getfilesize("f", paths.id(), &size), 0);
  EXPECT_EQ(size, 123u);
  uint32_t created = 0;
  EXPECT_EQ(path_getfilecreationdate("f", paths.id(), &created), 0);
  EXPECT_GT(created, 0u);
  EXPECT_EQ(path_getmoddate(paths.id(), &date), 0);

  // Past 2040 the 64-bit dates go on; the 32-bit one says it cannot hold them.
  timespec later[2] = {{2524608000, 0}, {2524608000, 0}};  // 2050-01-01
  ASSERT_EQ(::utimensat(AT_FDCWD, paths.path("f").c_str(), later, 0), 0);
  int64_t modified = 0;
  ASSERT_EQ(path_getfiledatesandsize("f", paths.id(), nullptr, &modified, nullptr, nullptr), 0);
  EXPECT_EQ(modified, 2524608000 + FILE_DATE_OFFSET);
  ASSERT_EQ(path_getfilemoddate("f", paths.id(), &date), 0);
  // The 32-bit date sticks at its largest value; wrapping around would make a file from 2050 look
  // like one from long ago.
  EXPECT_EQ(date, 0xFFFFFFFFu);
  int64_t all[4] = {1, 1, 1, 1};
  EXPECT_EQ(path_getfiledatesandsize("gone", paths.id(), &all[0], &all[1], &all[2], &all[3]), -1);
  // The bitwise or is 0 only if all four outs were cleared, and each of them started at 1.
  EXPECT_EQ(all[0] | all[1] | all[2] | all[3], 0);
}

TEST(FileOps, InformationExistenceAndFolders) {
  TempPaths paths;
  paths.write("doc.zubpat", "{}");
  // The length is given explicitly because the data contains zero bytes, at the first of which a
  // plain C string would end.
  paths.write("old.pat", std::string("\x02\x00\x00\x00\x70zub", 8));
  paths.mkdir("Plug.zbo");
  paths.mkdir("dir");
  // The target is relative, so it is resolved from the folder that holds the link.
  ASSERT_EQ(::symlink("doc.zubpat", paths.path("alias").c_str()), 0);
  pathobject folder;
  ASSERT_TRUE(zub::path_copy(paths.id(), &folder));
  t_fileinfo info;
  ASSERT_EQ(pathobject_getfileinfo(&folder, "doc.zubpat", &info, nullptr, 0, 0), 0);
  EXPECT_EQ(info.type, fourcc("JSON"));
  EXPECT_EQ(info.flags, 0u);
  // Type and flags describe different things here: the type is that of the file the alias leads
  // to, while the flag records that the name itself is an alias.
  ASSERT_EQ(pathobject_getfileinfo(&folder, "alias", &info, nullptr, 0, 0), 0);
  EXPECT_EQ(info.type, fourcc("JSON"));
  EXPECT_EQ(info.flags, uint32_t(FILEINFO_ALIAS));
  ASSERT_EQ(pathobject_getfileinfo(&folder, "Plug.zbo", &info, nullptr, 0, 0), 0);
  // A package carries both flags, so code that tests only for a folder will also match packages.
  EXPECT_EQ(info.flags, uint32_t(FILEINFO_FOLDER | FILEINFO_PACKAGE));
  EXPECT_EQ(info.type, fourcc("iLaX"));
  ASSERT_EQ(pathobject_getfileinfo(&folder, "dir", &info, nullptr, 0, 0), 0);
  EXPECT_EQ(info.type, FOLDER_TYPE);
  uint32_t type = 0;
  EXPECT_EQ(path_getzubfiletype("old.pat", paths.id(), &type), 0);
  EXPECT_EQ(type, fourcc("zubb"));

  EXPECT_TRUE(path_namesfolder(paths.id(), "Plug.zbo", 0));
  // The last argument decides whether packages are left out: 0 accepts Plug.zbo as a folder and 1
  // does not, while a plain folder passes either way.
  EXPECT_FALSE(path_namesfolder(paths.id(), "Plug.zbo", 1)) << "a package is not a folder";
  EXPECT_TRUE(path_namesfolder(paths.id(), "dir", 1));
  EXPECT_FALSE(path_namesfolder(paths.id(), "missing", 0));
  EXPECT_TRUE(path_exists(paths.id(), "doc.zubpat"));
  EXPECT_FALSE(path_exists(paths.id(), "nope"));
  char own[MAX_PATH_CHARS];
  ASSERT_EQ(path_topathname(paths.id(), "doc.zubpat", own), 0);
  EXPECT_TRUE(path_exists(0, own)) << "id 0: a whole path name";
  t_fileinfo none{};
  // An empty info is accepted for an existing file, but the file must exist, as the next call
  // shows.
  EXPECT_EQ(path_setfileinfo("doc.zubpat", paths.id(), &none), 0);
  EXPECT_EQ(path_setfileinfo("nope", paths.id(), &none), -1);
  zub::platform::ItemRef ref;
  EXPECT_EQ(path_tofsref(paths.id(), "alias", &ref), 0);
  // The reference names the file behind the alias, not the alias.
  EXPECT_STREQ(ref.leaf, "doc.zubpat");

  int16_t made = 0, again = 0;
  ASSERT_EQ(path_createfolder(paths.id(), "made", &made), 0);
  ASSERT_EQ(path_createfolder(paths.id(), "made", &again), 0);
  EXPECT_EQ(made, again) << "an existing folder is kept";
  EXPECT_EQ(path_createfolder(paths.id(), "doc.zubpat", &again), -1) << "a file of that name";
  // A name must be a single step, so one with a slash is refused and does not create nested
  // folders.
  EXPECT_EQ(path_createfolder(paths.id(), "a/b", &again), -1);
}

TEST(FileOps, CopyMoveRenameAndDelete) {
  TempPaths paths;
  paths.mkdir("from");
  paths.mkdir("to");
  paths.write("from/a.txt", "new a");
  paths.write("to/a.txt", "old a");
  // An unusual mode makes it visible that the copy takes over the permissions of the source.
  ASSERT_EQ(::chmod(paths.path("from/a.txt").c_str(), 0640), 0);
  int16_t from = folder_id(paths.path("from")), to = folder_id(paths.path("to"));
  ASSERT_EQ(path_copyfile(from, "a.txt", to, "a.txt"), 0);
  // An existing file of the same name is replaced by the copy.
  EXPECT_EQ(paths.read("to/a.txt"), "new a");
  EXPECT_EQ(paths.read("from/a.txt"), "new a");
  struct stat st;
  ASSERT_EQ(::stat(paths.path("to/a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(names_in(to), std::vector<std::string>{"a.txt"}) << "no temporary copy is left";

  ASSERT_EQ(::symlink("a.txt", paths.path("from/link").c_str()), 0);
  // Following the link here would leave an ordinary file with the text of a.txt.
  ASSERT_EQ(path_copyfile(from, "link", to, "link"), 0);
  EXPECT_TRUE(is_link(paths.path("to/link"))) << "an alias is copied as itself";

  ASSERT_EQ(path_movefile(from, "a.txt", to, "b.txt"), 0);
  EXPECT_FALSE(paths.exists("from/a.txt"));
  EXPECT_EQ(paths.read("to/b.txt"), "new a");
  ASSERT_EQ(path_renamefile("b.txt", to, "c.txt"), 0);
  EXPECT_EQ(paths.read("to/c.txt"), "new a");
  // Unlike copying, renaming does not replace an existing file; the caller must remove it first.
  EXPECT_EQ(path_renamefile("c.txt", to, "a.txt"), -1) << "the new name is taken";
  // A new name cannot lead into another folder; moving is a separate call.
  EXPECT_EQ(path_renamefile("c.txt", to, "../c.txt"), -1);

  // Deleting an alias deletes the alias.
  paths.write("target.txt", "keep me");
  ASSERT_EQ(::symlink("target.txt", paths.path("alias").c_str()), 0);
  ASSERT_EQ(path_deletefile("alias", paths.id()), 0);
  EXPECT_FALSE(paths.exists("alias"));
  EXPECT_EQ(paths.read("target.txt"), "keep me");
  paths.mkdir("full/inner");
  EXPECT_EQ(path_deletefile("full", paths.id()), -1) << "a folder with something in it stays";
  EXPECT_EQ(path_deletefile("missing", paths.id()), -1);
  // An empty folder can be deleted by this call, so the refusal above comes from its contents and
  // not from its being a folder.
  ASSERT_EQ(path_deletefile("inner", folder_id(paths.path("full"))), 0);
  EXPECT_FALSE(paths.exists("full/inner"));
}

TEST(FileOps, OverwriteReplacesTheContentsOrNothing) {
  TempPaths paths;
  paths.write("same", "untouched");
  // When source and target are the same file, the call succeeds and changes nothing; emptying the
  // target first would lose the data.
  EXPECT_EQ(path_overwritefile("same", paths.id(), "same", 0), 0);
  EXPECT_EQ(paths.read("same"), "untouched");

  paths.write("work.tmp", "fresh");
  paths.write("work", "stale and longer");
  EXPECT_EQ(path_overwritefile("work.tmp", paths.id(), "work", fourcc("TEXT")), 0);
  // The old text was longer than the new one, so a leftover tail would show here.
  EXPECT_EQ(paths.read("work"), "fresh");
  // The contents are copied over, so the working file stays and the caller has to delete it.
  EXPECT_EQ(paths.read("work.tmp"), "fresh");

  RecordingConsole console;
  // A missing source is reported in the console and by the result code, and the target keeps its
  // contents.
  EXPECT_EQ(path_overwritefile("absent.tmp", paths.id(), "work", 0), SYSFILE_ERR_NOTFOUND);
  EXPECT_EQ(console.rows(), (std::vector<zub::test::ConsoleRow>{
                                {1, nullptr, "absent.tmp: error -43 renaming file"}}));
  EXPECT_EQ(paths.read("work"), "fresh");
}

TEST(FileOps, CopyingAndMergingFolders) {
  TempPaths paths;
  paths.mkdir("src/deep/er");
  paths.mkdir("src/Pack.zbo/Contents");
  paths.write("src/b.txt", "source b");
  paths.write("src/c.txt", "source c");
  paths.write("src/deep/er/d.txt", "d");
  paths.write("src/Pack.zbo/Contents/x", "x");
  paths.mkdir("dst");
  paths.write("dst/a.txt", "dest a");
  paths.write("dst/b.txt", "dest b");
  int16_t src = folder_id(paths.path("src"));

  int16_t merged = 0;
  // With recursion on, merging keeps what only the target has, replaces files that both have and
  // adds the rest: a.txt stays, b.txt is taken from the source, and c.txt and deep are new.
  ASSERT_EQ(path_mergefolder(src, paths.id(), "dst", 1, &merged), 0);
  EXPECT_EQ(merged, folder_id(paths.path("dst")));
  // The expected order ignores case, which puts Pack.zbo after deep.
  EXPECT_EQ(names_in(merged), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "deep", "Pack.zbo"}));
  EXPECT_EQ(paths.read("dst/a.txt"), "dest a");
  EXPECT_EQ(paths.read("dst/b.txt"), "source b");
  EXPECT_EQ(paths.read("dst/deep/er/d.txt"), "d");
  EXPECT_EQ(paths.read("dst/Pack.zbo/Contents/x"), "x") << "a package is copied whole";

  int16_t copied = 0;
  ASSERT_EQ(path_copyfolder(src, paths.id(), "dst", 0, &copied), 0);
  // The old dst, with its a.txt and deep, is replaced, so the id from the merge no longer stands
  // for this folder.
  EXPECT_NE(copied, merged) << "a copy makes a fresh folder";
  // Pack.zbo comes along even without recursion, because a package counts as one item and not as a
  // sub-folder.
  EXPECT_EQ(names_in(copied), (std::vector<std::string>{"b.txt", "c.txt", "Pack.zbo"}))
      << "without recursion sub-folders stay behind";

  RecordingConsole console;
  // A folder copied into itself would keep finding its own new copy. The three calls refuse a
  // direct child, a deeper descendant and the folder itself, each with one console line.
  EXPECT_EQ(path_copyfolder(src, src, "again", 1, &copied), -1);
  EXPECT_EQ(path_mergefolder(src, folder_id(paths.path("src/deep/er")), "x", 1, &copied), -1);
  EXPECT_EQ(path_copyfolder(src, paths.id(), "src", 1, &copied), -1) << "onto itself";
  EXPECT_EQ(console.rows().size(), 3u);
  EXPECT_FALSE(paths.exists("src/again"));
  EXPECT_EQ(paths.read("src/c.txt"), "source c") << "the source is untouched";
  EXPECT_EQ(path_copyfile(paths.id(), "src", src, "inside"), -1) << "a folder into itself";
}

TEST(FileOps, DeletingAFolderNeverFollowsALinkOrAShell) {
  TempPaths paths;
  // The quotes and semicolons would end a quoted argument and run touch if this name were ever
  // pasted into a shell command.
  const std::string odd = "x\"; touch PWNED; \"";
  paths.mkdir(odd + "/sub");
  paths.write(odd + "/sub/f", "f");
  paths.mkdir("outside");
  paths.write("outside/precious", "keep");
  // The link points out of the folder being deleted; removal must drop the link and leave the file
  // behind it alone.
  ASSERT_EQ(::symlink(paths.path("outside").c_str(), paths.path(odd + "/link").c_str()), 0);
  ASSERT_EQ(::chmod(paths.path(odd + "/sub").c_str(), 0), 0);  // shut: opened up to go
  int16_t gone = folder_id(paths.path(odd));
  ASSERT_EQ(path_deletefolder(gone, nullptr), 0);
  EXPECT_FALSE(paths.exists(odd));
  EXPECT_EQ(paths.read("outside/precious"), "keep");
  EXPECT_FALSE(paths.exists("PWNED"));
  // A relative touch would create the file in the working directory, so that place is checked as
  // well as the temporary folder.
  EXPECT_NE(::access("PWNED", F_OK), 0);

  paths.mkdir("keep/sub");
  int16_t keep = folder_id(paths.path("keep"));
  // Each name leads by way of dots to the folder itself, its parent or back to itself through a
  // child, so none of them names a direct child that may be deleted.
  for (const char* name : {"../keep", "sub/..", "..", "."})
    EXPECT_EQ(path_deletefolder(keep, name), -1) << name;
  EXPECT_TRUE(paths.exists("keep/sub"));
  ASSERT_EQ(path_deletefolder(keep, "sub"), 0);
  EXPECT_FALSE(paths.exists("keep/sub"));
  // The root folder is refused when no name is given, although the same form deleted an ordinary
  // folder above.
  EXPECT_EQ(path_deletefolder(folder_id("/"), nullptr), -1);
}

TEST(FileOps, HomeAndDesktop) {
  TempPaths paths;
  paths.mkdir("me");
  EnvVar home("HOME", paths.path("me"));
  // conf does not exist yet, so the first desktop lookup finds no settings file and uses Desktop
  // under the home folder.
  EnvVar config("XDG_CONFIG_HOME", paths.path("conf"));
  EXPECT_EQ(path_userfolder(), folder_id(paths.path("me")));
  // Asking for the home folder creates nothing; only the desktop lookup below does.
  EXPECT_FALSE(paths.exists("me/Desktop"));
  int16_t desk = path_desktopfolder();
  EXPECT_NE(desk, 0);
  EXPECT_TRUE(paths.exists("me/Desktop")) << "made when missing";
  paths.mkdir("conf");
  paths.write("conf/user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  // The settings file appeared after the first lookup and is still honored, so the earlier answer
  // is not kept. $HOME in it stands for the folder set above, which gives me/Schreibtisch.
  int16_t named = path_desktopfolder();
  EXPECT_EQ(named, folder_id(paths.path("me/Schreibtisch")));
}

}  // namespace
