// Application folders, the preferences folder, the old text preference files, the temporary
// folder and the Info.plist reader, against a fake application tree under a home of its own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kernel/files/appfolders.h"
#include "kernel/files/fileops.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/files/tempfiles.h"
#include "kernel/files/textprefs.h"
#include "kernel/runtime/symbol.h"
#include "platform/appbundle.h"
#include "platform/plist.h"
#include "tests/kernel/filesearch_world.h"
#include "tests/support/path_guards.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_paths.h"

namespace {

using zub::test::folder_id;
using zub::test::RecordingConsole;
using zub::test::TempPaths;
using zub::test::files::FakeApp;
using zub::test::files::list_ids;
using zub::test::files::Recording;

// Builds a small application tree in a temporary folder, starts the path code on it, and compares
// the folder ids it returns with the ids of folders the test names itself. FakeApp builds inside a
// TempPaths, so the TempPaths comes first, and whatever should affect the start-up (folders, a
// missing support folder, a replaced service) is arranged before app.start(). Folders that are
// looked up on request, such as the user's documents, can be made later. The temporary folder
// lives under the preferences folder and is shared out between running instances by file locks.
// The property list and bundle tests at the end need no FakeApp.
bool is_dir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Turns a folder id into text for failure messages. "?" stands for an id that has no path, so a
// bad id still prints.
std::string name_of(int16_t id) {
  char name[MAX_PATH_CHARS];
  return path_topathname(id, "", name) == 0 ? name : "?";
}

TEST(AppFolders, TheSearchListOfABundle) {
  TempPaths root;
  FakeApp app(root);
  // Made in another order than the one expected below (help before patchers), so the test fails if
  // the list merely follows creation order.
  for (const char* dir : {"help/a", "help/unibrowser", "patchers", "unibrowser", "init",
                          "interfaces", "tours/x/y"})
    root.mkdir(std::string("dist/Zub.app/Contents/Resources/TQ8/") + dir);
  root.mkdir("dist/other");
  app.start();

  EXPECT_TRUE(zub::app_isbundle());
  EXPECT_EQ(zub::app_filename(), "Zub.app");
  // The application folder is the one that holds the bundle, not the bundle itself.
  EXPECT_EQ(path_getapppath(), folder_id(app.path("dist")));
  EXPECT_EQ(path_resourcespath(), folder_id(app.path("dist/Zub.app/Contents/Resources")));
  EXPECT_EQ(path_getsupportpath(), folder_id(app.tq8()));
  EXPECT_EQ(zub::support_folder_name(), "TQ8");
  EXPECT_EQ(path_getdefault(), path_getapppath());
  pathobject resources;
  ASSERT_EQ(path_getresourcespathobject(&resources), 0);
  EXPECT_EQ(pathobject_genpath_dir(&resources), path_resourcespath());

  // The support folder, its package folders in the packages' order (no "unibrowser" anywhere,
  // no "init": it is no package folder), then the application folder with its sub-folders; the
  // bundle is a package and is not walked.
  const std::vector<int16_t> want = {
      folder_id(app.tq8()),           folder_id(app.tq8("patchers")),
      folder_id(app.tq8("help")),     folder_id(app.tq8("help/a")),
      folder_id(app.tq8("interfaces")), folder_id(app.tq8("tours")),
      folder_id(app.tq8("tours/x")),  folder_id(app.tq8("tours/x/y")),
      folder_id(app.path("dist")),    folder_id(app.path("dist/other"))};
  std::vector<int16_t> got = list_ids(PATHLIST_SEARCH);
  // The sizes must match before the loop, because it indexes both vectors with one counter.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << name_of(got[i]);
  pathlink rec;
  ASSERT_TRUE(zub::pathlist_find(PATHLIST_SEARCH, folder_id(app.tq8("help/a")), &rec));
  // A record keeps two links: root is the folder the walk started from and parent is the one
  // directly above. For help/a these are TQ8 and help.
  EXPECT_EQ(rec.root, folder_id(app.tq8()));
  EXPECT_EQ(rec.parent, folder_id(app.tq8("help")));
  EXPECT_EQ(rec.recursive, 1);
  EXPECT_TRUE(list_ids(PATHLIST_SUPPORT).empty()) << "only a stand-alone program has one";
  EXPECT_EQ(path_checkskiplist("unibrowser"), 0) << "the skip list is gone after the build";
}

TEST(AppFolders, WhereTheSupportFolderIsFound) {
  {
    // A bundle without "TQ8" but with "resources" beside it.
    TempPaths root;
    // The support folder is removed before start() looks for it. rmdir takes away only an empty
    // folder, so nothing may be made inside TQ8 first.
    FakeApp app(root);
    ::rmdir(app.tq8().c_str());
    root.mkdir("dist/resources");
    app.start();
    EXPECT_EQ(path_getsupportpath(), folder_id(app.path("dist/resources")));
    EXPECT_EQ(zub::support_folder_name(), "resources");
  }
  {
    // "resources" in the bundle's resources folder, when "TQ8" is missing.
    TempPaths root;
    FakeApp app(root);
    ::rmdir(app.tq8().c_str());
    root.mkdir("dist/Zub.app/Contents/Resources/resources");
    app.start();
    EXPECT_EQ(path_getsupportpath(), folder_id(app.path("dist/Zub.app/Contents/Resources/resources")));
  }
  {
    // A program that is no bundle is its own support folder, and its folder is the
    // application folder.
    TempPaths root;
    // With false the program is a plain file in bin, not a bundle.
    FakeApp app(root, false);
    app.start();
    EXPECT_FALSE(zub::app_isbundle());
    EXPECT_EQ(path_getapppath(), folder_id(app.path("bin")));
    EXPECT_EQ(path_getsupportpath(), path_getapppath());
    // Id 0 means there is no such folder; the form that fills a pathobject says the same by
    // returning -1.
    EXPECT_EQ(path_resourcespath(), 0);
    pathobject none;
    EXPECT_EQ(path_getresourcespathobject(&none), -1);
  }
}

TEST(AppFolders, AStandAloneProgramSearchesItsResourcesAlone) {
  TempPaths root;
  FakeApp app(root);
  root.mkdir("dist/other");
  root.mkdir("dist/Zub.app/Contents/Resources/media");
  // Makes the program count as stand-alone for this test. It has to be in place before start(),
  // which sets up the lists checked below.
  zub::test::HookGuard<bool (*)()> alone(zub::file_services().standalone, [] { return true; });
  app.start();
  int16_t resources = folder_id(app.path("dist/Zub.app/Contents/Resources"));
  std::vector<int16_t> search = list_ids(PATHLIST_SEARCH);
  EXPECT_EQ(std::count(search.begin(), search.end(), folder_id(app.path("dist/other"))), 0)
      << "the application folder without its sub-folders";
  // Counting to exactly 1 also catches a folder that was entered twice.
  EXPECT_EQ(std::count(search.begin(), search.end(), path_getapppath()), 1);
  EXPECT_EQ(std::count(search.begin(), search.end(), resources), 1);
  std::vector<int16_t> support = list_ids(PATHLIST_SUPPORT);
  // Checked first, since the next two lines read elements 0 and 1.
  ASSERT_GE(support.size(), 2u);
  // The support list begins with the resources folder itself, and its sub-folder follows.
  EXPECT_EQ(support[0], resources);
  EXPECT_EQ(support[1], folder_id(app.path("dist/Zub.app/Contents/Resources/media")));
}

TEST(AppFolders, PreferencesFolder) {
  TempPaths root;
  FakeApp app(root);
  app.start();
  int16_t id = 0;
  // The second argument is the create flag. With 0 a missing folder is an error and the disk stays
  // untouched, which the next line confirms.
  EXPECT_NE(preferences_path("", 0, &id), 0) << "not made without create";
  EXPECT_FALSE(is_dir(app.prefs()));
  ASSERT_EQ(preferences_path("", 1, &id), 0);
  EXPECT_TRUE(is_dir(app.prefs())) << "~/.config/Brandel/Zub 7, both levels made";
  EXPECT_EQ(id, folder_id(app.prefs()));
  int16_t same = 0;
  // The empty name, "Zub 7 Preferences" and null all lead to the same folder.
  ASSERT_EQ(preferences_path("Zub 7 Preferences", 0, &same), 0);
  EXPECT_EQ(same, id);
  ASSERT_EQ(preferences_path(nullptr, 0, &same), 0);
  EXPECT_EQ(same, id);
  // A folder of another name is used as it is.
  root.mkdir("home/.config/Other");
  ASSERT_EQ(preferences_path("Other", 0, &same), 0);
  EXPECT_EQ(same, folder_id(app.path("home/.config/Other")));
  // Create is 1 here, so the refusal comes from the name and not from a missing folder.
  EXPECT_NE(preferences_path("../x", 1, &same), 0) << "one plain folder name only";
  EXPECT_NE(preferences_path("a/b", 1, &same), 0);
  // XDG_CONFIG_HOME moves it.
  {
    // The variable is set for this block only. The last check of the test expects the folder under
    // home/.config again.
    zub::test::EnvVar config("XDG_CONFIG_HOME", app.path("cfg"));
    ASSERT_EQ(preferences_path("", 1, &same), 0);
    EXPECT_EQ(same, folder_id(app.path("cfg/Brandel/Zub 7")));
  }
  int16_t sub = 0;
  // A sub-folder follows the same rule: an error without create, made with it.
  EXPECT_NE(preferences_subpath("styles", id, 0, &sub), 0);
  ASSERT_EQ(preferences_subpath("styles", id, 1, &sub), 0);
  EXPECT_EQ(sub, folder_id(app.prefs() + "/styles"));
  // This is the level above the preferences folder, shared by whatever is kept under Brandel.
  EXPECT_EQ(path_appsupport_tq8folder(), folder_id(app.path("home/.config/Brandel")));
}

TEST(AppFolders, UserAndSharedFolders) {
  TempPaths root;
  FakeApp app(root);
  app.start();
  // Asked before path_userdocfolder(), because that call makes Documents and would spoil the check
  // that this one makes nothing.
  EXPECT_EQ(path_userzubfolder(), 0);
  EXPECT_FALSE(is_dir(app.path("home/Documents"))) << "asking made nothing";
  int16_t docs = path_userdocfolder();
  EXPECT_EQ(docs, folder_id(app.path("home/Documents"))) << "made when missing";
  root.mkdir("home/Documents/Zub 7");
  // The earlier answer of 0 must not be remembered: the folder is found as soon as it exists.
  EXPECT_EQ(path_userzubfolder(), folder_id(app.path("home/Documents/Zub 7")));
  EXPECT_EQ(path_systemzubfolder(), 0);
  root.mkdir("share/Zub 7");
  EXPECT_EQ(path_systemzubfolder(), folder_id(app.path("share/Zub 7")));
  // Keywords now resolve.
  char out[MAX_PATH_CHARS];
  // The keyword before the colon is replaced by the folder's full path, and the rest of the name
  // is kept.
  ASSERT_EQ(path_nameconform("Userzub:/a.txt", out, PATH_STYLE_SLASH, PATH_TYPE_BOOT), 0);
  EXPECT_EQ(std::string(out), app.path("home/Documents/Zub 7/a.txt"));
  ASSERT_EQ(path_nameconform("TQ8:/help", out, PATH_STYLE_SLASH, PATH_TYPE_BOOT), 0);
  EXPECT_EQ(std::string(out), app.tq8("help"));
}

TEST(AppFolders, SendAppPath) {
  TempPaths root;
  FakeApp app(root);
  app.start();
  Recording receiver;
  symbol* name = gensym("appfolders_receiver");
  // The path is sent to whatever object the symbol's thing field points to.
  name->thing = receiver.obj();
  path_sendapppath(name);
  // A symbol with nothing bound to it is passed over without harm.
  path_sendapppath(gensym("appfolders_nobody"));
  // Symbols outlive the test, so the pointer to the local receiver has to be cleared.
  name->thing = nullptr;
  char folder[MAX_PATH_CHARS];
  ASSERT_EQ(path_topathname(path_getapppath(), "", folder), 0);
  // The message arrives exactly once and ends in a slash, which path_topathname leaves out.
  EXPECT_EQ(receiver.lines, std::vector<std::string>{std::string(folder) + "/"});
}

TEST(AppFolders, ForeignHostFindsTheApplication) {
  TempPaths root;
  FakeApp app(root);
  root.mkdir("dist/Zub.app/Contents/Resources/TQ8/extensions/x.zbo/Contents");
  root.mkdir("elsewhere/Host.app/Contents");
  root.write("elsewhere/Host.app/Contents/Info.plist", zub::test::files::info_plist("org.other.host"));
  root.mkdir("elsewhere/Plug.zbo/Contents");
  root.mkdir("apps/Zub.app/Contents");
  // The identifier differs from the application's own in case only, to exercise the comparison
  // further down.
  root.write("apps/Zub.app/Contents/Info.plist", zub::test::files::info_plist("COM.Brandel.ZUB"));
  root.mkdir("apps/plugins/Mine.zbo/Contents");
  app.start();

  pathobject folder;
  std::string appname;
  // The application itself is running.
  ASSERT_TRUE(zub::zfw_apppath_from(app.path("dist/Zub.app"), &folder, &appname));
  EXPECT_EQ(folder.id, folder_id(app.path("dist")));
  EXPECT_EQ(appname, "Zub.app");
  // A plug-in inside the application's bundle: the bundle is found on the way up.
  ASSERT_TRUE(zub::zfw_apppath_from(app.tq8("extensions/x.zbo"), &folder, &appname));
  EXPECT_EQ(folder.id, folder_id(app.path("dist")));
  // A plug-in beside an application: found in a folder on the way up (identifiers compare
  // without regard to case).
  ASSERT_TRUE(zub::zfw_apppath_from(app.path("apps/plugins/Mine.zbo"), &folder, &appname));
  // The walk goes up from Mine.zbo, passes plugins, which holds no application, and stops at apps.
  EXPECT_EQ(folder.id, folder_id(app.path("apps")));
  EXPECT_EQ(appname, "Zub.app");
  // The identifier in Info.plist decides, not the file name. A bundle with another identifier and
  // a path that does not exist both give 0.
  EXPECT_EQ(path_zfw_appl_iszub(app.path("apps/Zub.app").c_str()), 1);
  EXPECT_EQ(path_zfw_appl_iszub(app.path("elsewhere/Host.app").c_str()), 0);
  EXPECT_EQ(path_zfw_appl_iszub(app.path("nothing.app").c_str()), 0);
  // Another host's application is not ours; the search ends at the top. (The running test is
  // no bundle, so the public form reports the broken installation.)
  EXPECT_FALSE(zub::zfw_apppath_from(app.path("elsewhere/Plug.zbo"), &folder, &appname));
  RecordingConsole console;
  path_zfw_apppath(&folder);
  EXPECT_TRUE(console.has(0, "Could not locate the Zub executable. The Zub installation is "
                             "probably broken.\n"));
  // The id found in the earlier cases must not survive a failed search.
  EXPECT_EQ(folder.id, 0);
}

TEST(TextPreferences, WrittenAndReadBack) {
  TempPaths root;
  FakeApp app(root);
  app.start();
  int16_t prefs = 0;
  ASSERT_EQ(preferences_path("", 1, &prefs), 0);
  // The buffer is opened, filled by the add calls and written by close, which takes the file name
  // and the folder.
  binbuf* b = textpreferences_open();
  // The format has a letter for each value, s for a symbol and l for a long, which is why the
  // number is written 5L.
  textpreferences_add(b, "sl", gensym("abc"), 5L);
  textpreferences_addoption(b, "sxl", gensym("usesearchpath"), 1L);
  // A raw message is written as given, without "zub" as its receiver. That is why it is missing
  // from what the program hears below.
  textpreferences_addraw(b, "sf", gensym("rawmsg"), 2.5);
  textpreferences_addrect(b, "window", 1, 2, 3, 4);
  ASSERT_EQ(textpreferences_close(b, "old.txt", prefs), 0);
  std::string text = root.read("home/.config/Brandel/Zub 7/old.txt");
  // The text is searched rather than compared as a whole, so the order and spacing around the
  // messages stay open.
  EXPECT_NE(text.find("zub abc 5;"), std::string::npos) << text;
  EXPECT_NE(text.find("zub setoption usesearchpath 1;"), std::string::npos) << text;
  EXPECT_NE(text.find("rawmsg 2.5;"), std::string::npos) << text;
  EXPECT_NE(text.find("zub window 1 2 3 4;"), std::string::npos) << text;

  Recording program;
  symbol* zub = gensym("zub");
  // Reading the file sends each message to the object bound to its first word, so the recorder
  // takes the place of the real "zub". The old binding is put back right after the read, before
  // any check can fail.
  void* saved = zub->thing;
  zub->thing = program.obj();
  int16_t before = path_getdefault();
  // Folder 0 makes the call look in the preferences folder, where close wrote the file.
  EXPECT_EQ(textpreferences_read("old.txt", 0, 0), 0);
  zub->thing = saved;
  // Reading must leave the default folder as it was.
  EXPECT_EQ(path_getdefault(), before);
  ASSERT_GE(program.lines.size(), 3u);
  // The first word only names the receiver and is not passed on: "zub abc 5;" arrives as "abc 5".
  EXPECT_EQ(program.lines[0], "abc 5");
  EXPECT_EQ(program.lines[1], "setoption usesearchpath 1");
  EXPECT_EQ(program.lines[2], "window 1 2 3 4");

  RecordingConsole console;
  // A missing file gives -1 either way; the last argument decides whether the console hears about
  // it.
  EXPECT_EQ(textpreferences_read("missing.txt", 0, 0), -1);
  EXPECT_TRUE(console.rows().empty());
  EXPECT_EQ(textpreferences_read("missing.txt", 0, 1), -1);
  EXPECT_TRUE(console.has(3, "textprefernces_default: not longer supported"));
  EXPECT_EQ(textpreferences_read("old.txt", prefs, 0), 0) << "another folder reads nothing";
  EXPECT_EQ(textpreferences_default(), -1);
}

// A lock held as another running instance holds its own.
class OtherInstance {
 public:
  // Makes the folder and holds an exclusive lock on its .lock file for as long as the object
  // lives. mkdir adds one level only, so the folder above must already exist.
  explicit OtherInstance(const std::string& folder) {
    ::mkdir(folder.c_str(), 0777);
    // A flock lock belongs to the open file, not to the process. A second open of the same file
    // therefore meets the lock even within this process, which lets one test play two instances.
    fd_ = ::open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // LOCK_NB makes a lock that is already taken fail at once instead of blocking the test.
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  // Closing the only descriptor lets the lock go.
  ~OtherInstance() { ::close(fd_); }

 private:
  int fd_ = -1;
};

TEST(TempFolder, EachRunStartsEmptyAndOtherInstancesKeepTheirFiles) {
  TempPaths root;
  FakeApp app(root);
  app.start();
  int16_t prefs = 0;
  ASSERT_EQ(preferences_path("", 1, &prefs), 0);
  const std::string top = app.prefs() + "/temp-zub";
  // What the last run left: a folder whose lock is free, and a stray file.
  root.mkdir("home/.config/Brandel/Zub 7/temp-zub/p1-last");
  // The lock file is there but nobody holds it, and that is what marks the folder as left behind.
  root.write("home/.config/Brandel/Zub 7/temp-zub/p1-last/.lock", "");
  root.write("home/.config/Brandel/Zub 7/temp-zub/p1-last/left.jpg", "x");
  root.write("home/.config/Brandel/Zub 7/temp-zub/stray", "x");
  // Another instance that runs.
  OtherInstance other(top + "/p2-other");
  // This folder looks just like the left-over one except that its lock is held, so the lock alone
  // must save it.
  root.write("home/.config/Brandel/Zub 7/temp-zub/p2-other/mine.jpg", "x");

  // The first call of a run clears out the left-overs and then makes this run's own folder.
  int16_t temp = path_tempfolder();
  ASSERT_NE(temp, 0);
  EXPECT_FALSE(root.exists("home/.config/Brandel/Zub 7/temp-zub/p1-last")) << "the last run's";
  EXPECT_FALSE(root.exists("home/.config/Brandel/Zub 7/temp-zub/stray"));
  EXPECT_TRUE(root.exists("home/.config/Brandel/Zub 7/temp-zub/p2-other/mine.jpg"));
  char own[MAX_PATH_CHARS * 2];
  ASSERT_TRUE(zub::path_syspath(temp, own, sizeof own));
  // rfind with position 0 tests the start of the string only, so the path has to begin with the
  // shared folder and "/p".
  EXPECT_EQ(std::string(own).rfind(top + "/p", 0), 0u) << own;
  // root.exists() takes a path relative to the root, so the root's folder and the slash after it
  // are cut off.
  EXPECT_TRUE(root.exists(std::string(own).substr(root.folder().size() + 1) + "/.lock"));
  // The function's address is published on this symbol, so other code can find it by name.
  EXPECT_EQ(gensym("##temppath##")->thing, reinterpret_cast<void*>(&path_tempfolder));

  // Within the run the folder keeps what is made in it.
  root.write(std::string(own).substr(root.folder().size() + 1) + "/made.txt", "x");
  // A second call in the same run returns the same folder and clears nothing.
  EXPECT_EQ(path_tempfolder(), temp);
  EXPECT_TRUE(path_exists(temp, "made.txt"));
  char out[MAX_PATH_CHARS];
  ASSERT_EQ(path_nameconform("Tempfolder:/a", out, PATH_STYLE_SLASH, PATH_TYPE_BOOT), 0);
  EXPECT_EQ(std::string(out), std::string(own) + "/a");

  // The next run (this one's lock let go) starts empty; the other instance still keeps its
  // files.
  zub::tempfolder_reset();
  // After the reset this counts as a new run: the old folder's lock is free, so it is cleared like
  // any left-over, and a new folder with another id is made.
  int16_t next = path_tempfolder();
  ASSERT_NE(next, 0);
  EXPECT_NE(next, temp);
  EXPECT_FALSE(is_dir(own));
  EXPECT_TRUE(root.exists("home/.config/Brandel/Zub 7/temp-zub/p2-other/mine.jpg"));
}

TEST(TempFolder, CopiesKeepTheirSuffixAndGoAtQuit) {
  TempPaths root;
  // The last part of the identifier has 25 letters, more than the folder name takes.
  FakeApp app(root, true, "org.example.abcdefghijklmnopqrstuvwxy");
  app.start();
  root.write("photo.old.jpg", "\xFF\xD8\xFF jpeg");
  root.write("plain", "bytes");
  int16_t folder = 0;
  char name[MAX_FILENAME_CHARS];
  ASSERT_EQ(path_copytotempfile(root.id(), "photo.old.jpg", &folder, name), 0);
  // Kept as a string because the name buffer is used again for the second copy.
  std::string copy(name);
  EXPECT_EQ(copy.substr(copy.size() - 4), ".jpg");
  EXPECT_EQ(copy[0], 'u') << "a unique symbol's text";
  char sys[MAX_PATH_CHARS * 2];
  ASSERT_TRUE(zub::path_syspath(folder, sys, sizeof sys));
  EXPECT_NE(std::string(sys).find("/temp-abcdefghijklmnopqrs/"), std::string::npos)
      << "a tail of 25 characters is cut to 19: " << sys;
  EXPECT_TRUE(path_exists(folder, name));
  ASSERT_EQ(path_copytotempfile(root.id(), "plain", &folder, name), 0);
  // A file without a suffix still gets the dot, so the copy's name ends in one.
  EXPECT_EQ(std::string(name).back(), '.');
  EXPECT_NE(path_copytotempfile(root.id(), "missing", &folder, name), 0);
  char made[MAX_FILENAME_CHARS];
  EXPECT_EQ(path_tempfilename("..txt", made, &folder), 0);
  EXPECT_EQ(std::string(made).substr(std::string(made).size() - 4), ".txt");

  // Two successful copies are registered. Neither the failed copy nor the name from
  // path_tempfilename is counted.
  EXPECT_EQ(zub::tempfiles_registered(), 2u);
  path_deletetempfiles();
  EXPECT_FALSE(path_exists(folder, copy.c_str()));
  EXPECT_FALSE(path_exists(folder, name));
  EXPECT_EQ(zub::tempfiles_registered(), 0u);
}

TEST(TempFolder, Tails) {
  // The tail is what follows the last dot, or the whole text when there is none.
  EXPECT_EQ(zub::temp_tail("com.brandel.zub"), "zub");
  EXPECT_EQ(zub::temp_tail("Hubbixorific"), "Hubbixorific");
  EXPECT_EQ(zub::temp_tail("a.b.elevenchars"), "elevenchars");
  EXPECT_EQ(zub::temp_tail("x.abcdefghijklmnopqrst"), "abcdefghijklmnopqrst") << "20 kept";
  EXPECT_EQ(zub::temp_tail("x.abcdefghijklmnopqrstu"), "abcdefghijklmnopqrs") << "21 cut to 19";
  // The accented letter takes two bytes but counts as one, so the tail has 21 characters and is
  // cut to 19: that letter and 18 of the 20 a's. Counting bytes would keep one a less.
  EXPECT_EQ(zub::temp_tail("x.\xC3\xA9" + std::string(20, 'a')), "\xC3\xA9" + std::string(18, 'a'))
      << "counted in characters";
}

TEST(Plist, StringsOfTheTopDictionary) {
  zub::platform::PlistStrings s;
  // The nested dictionary repeats CFBundleVersion with 9.9.9 ahead of the real one, so a reader
  // that ignored depth could pick up the wrong value.
  ASSERT_TRUE(zub::platform::plist_parse(
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
      "<key>CFBundleIdentifier</key><string>com.brandel.zub</string>"
      "<key>Types</key><array><string>no</string></array>"
      "<key>Nested</key><dict><key>CFBundleVersion</key><string>9.9.9</string></dict>"
      "<key>CFBundleVersion</key><string>7.3.5</string>"
      "<key>Flag</key><true/><key>Amp</key><string>a &amp; b</string>"
      "</dict></plist>",
      &s));
  EXPECT_EQ(zub::platform::plist_string(s, "CFBundleIdentifier"), "com.brandel.zub");
  EXPECT_EQ(zub::platform::plist_string(s, "CFBundleVersion"), "7.3.5");
  EXPECT_EQ(zub::platform::plist_string(s, "Amp"), "a & b");
  // Keys whose value is not a string are left out altogether rather than stored empty.
  EXPECT_EQ(s.count("Types"), 0u);
  EXPECT_EQ(s.count("Flag"), 0u);
  // A document type without declarations is fine; entities are refused.
  EXPECT_TRUE(zub::platform::plist_parse(
      "<!DOCTYPE plist PUBLIC \"-//x//y\" \"http://example.invalid/p.dtd\">"
      "<plist><dict><key>k</key><string>v</string></dict></plist>",
      &s));
  // The parse above left an entry in s, so the emptiness check that follows shows that a refused
  // document clears the earlier result.
  EXPECT_FALSE(zub::platform::plist_parse(
      "<!DOCTYPE plist [<!ENTITY a \"aaaaaaaa\">]><plist><dict><key>k</key><string>&a;</string>"
      "</dict></plist>",
      &s));
  EXPECT_TRUE(s.empty());
  // An entity that points to a file is refused just like one defined in place.
  EXPECT_FALSE(zub::platform::plist_parse(
      "<!DOCTYPE plist [<!ENTITY x SYSTEM \"/etc/passwd\">]><plist><dict><key>k</key>"
      "<string>&x;</string></dict></plist>",
      &s));
  EXPECT_FALSE(zub::platform::plist_parse("<dict><key>k</key></dict>", &s)) << "no plist";
  EXPECT_FALSE(zub::platform::plist_parse("<plist><array/></plist>", &s)) << "no dictionary";
  EXPECT_FALSE(zub::platform::plist_parse("<plist><dict><key>k</key>", &s)) << "cut short";
  // A file that cannot be read gives false, like a text that cannot be parsed.
  EXPECT_FALSE(zub::platform::plist_read("/nonexistent/Info.plist", &s));
}

TEST(Plist, DictionariesOfTheTopDictionaryGiveTheirStrings) {
  zub::platform::PlistStrings s;
  zub::platform::PlistDicts d;
  // With the third argument, dictionaries one level down are collected too, each under its own
  // key. Arrays and deeper dictionaries inside them are skipped, and reading goes on correctly
  // behind them.
  ASSERT_TRUE(zub::platform::plist_parse(
      "<plist><dict><key>CFBundleVersion</key><string>7.3.4</string>"
      "<key>TQ8ObjectProperties</key><dict>"
      "<key>tq8factoryexternal</key><string>yes</string>"
      "<key>list</key><array><string>skipped</string></array>"
      "<key>deeper</key><dict><key>k</key><string>not read</string></dict>"
      "<key>colour</key><string>blue</string></dict>"
      "<key>Empty</key><dict/>"
      "<key>After</key><string>still read</string></dict></plist>",
      &s, &d));
  EXPECT_EQ(zub::platform::plist_string(s, "CFBundleVersion"), "7.3.4");
  EXPECT_EQ(zub::platform::plist_string(s, "After"), "still read");
  ASSERT_EQ(d.count("TQ8ObjectProperties"), 1u);
  const zub::platform::PlistStrings& props = d["TQ8ObjectProperties"];
  // The comparison covers the whole map, so an entry for list or deeper would fail it as well.
  EXPECT_EQ(props, (zub::platform::PlistStrings{{"colour", "blue"}, {"tq8factoryexternal", "yes"}}));
  EXPECT_TRUE(d["Empty"].empty());
  // A nested dictionary appears in d alone and leaves no key among the strings.
  EXPECT_EQ(s.count("TQ8ObjectProperties"), 0u);
}

TEST(AppBundle, TheShapeOfABundle) {
  TempPaths root;
  root.mkdir("A.app/Contents/Linux");
  root.mkdir("B/Contents/Linux");
  // The location is worked out from the path's shape: neither the program file A nor the Resources
  // folder has been made, yet both paths are used.
  zub::platform::AppLocation in = zub::platform::app_location_of(root.path("A.app/Contents/Linux/A"));
  EXPECT_TRUE(in.bundle);
  EXPECT_EQ(in.app_file, root.path("A.app"));
  EXPECT_EQ(in.folder, root.folder());
  EXPECT_EQ(in.resources, root.path("A.app/Contents/Resources"));
  zub::platform::AppLocation out = zub::platform::app_location_of(root.path("B/Contents/Linux/B"));
  EXPECT_FALSE(out.bundle) << "a bundle's name ends in .app";
  // Outside a bundle the program file itself is the application file, and the folder is the one it
  // lies in.
  EXPECT_EQ(out.app_file, root.path("B/Contents/Linux/B"));
  EXPECT_EQ(out.folder, root.path("B/Contents/Linux"));
  // A relative path cannot be placed in a bundle, so it counts as none.
  EXPECT_FALSE(zub::platform::app_location_of("relative/x").bundle);
}

}  // namespace
