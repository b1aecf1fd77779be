// Zub as a user runs it, with no display and a private home folder: what it writes to standard
// output, and that it ends in order (exit status 0) when asked to quit by a patch, by an
// interrupt or by termination.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/files/binbuffile.h"
#include "kernel/files/collfile.h"
#include "kernel/files/filetypes.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/object.h"
#include "kernel/system/sysmem.h"
#include "tests/support/temp_paths.h"

namespace {


struct ZubProcess {
  pid_t pid = -1;
  int out = -1;
  std::string stdout_text;
  int status = -1;
};

// Starts Zub in the source folder, with no display, a private home and no language settings.
// Everything the child needs is prepared before the fork: it only redirects and executes.
ZubProcess start(const std::vector<std::string>& args, const std::string& home) {
  ZubProcess r;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    const std::string name = var.substr(0, var.find('='));
    bool drop = name == "HOME";
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "LANG", "LANGUAGE", "LC_ALL",
                          "LC_MESSAGES", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      drop = drop || name == v;
    if (!drop) env.push_back(var);
  }
  env.push_back("HOME=" + home);
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(ZUB_EXECUTABLE)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return r;
  r.pid = fork();
  if (r.pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDERR_FILENO);
    if (chdir(ZUB_SOURCE_DIR) != 0) _exit(126);
    execve(ZUB_EXECUTABLE, argv.data(), envp.data());
    _exit(127);
  }
  close(fds[1]);
  r.out = fds[0];
  return r;
}

// Reads standard output until `until` appears (or, with an empty `until`, until it closes), for
// at most `seconds`.
bool read_until(ZubProcess& r, const std::string& until, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    if (!until.empty() && r.stdout_text.find(until) != std::string::npos) return true;
    pollfd p{r.out, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(r.out, buf, sizeof buf);
    if (n <= 0) return until.empty();
    r.stdout_text.append(buf, size_t(n));
  }
  return false;
}

// Waits for the end (killing it after `seconds`); answers whether it ended by itself.
bool finish(ZubProcess& r, int seconds) {
  const bool closed = read_until(r, "", seconds);
  if (!closed) kill(r.pid, SIGKILL);
  waitpid(r.pid, &r.status, 0);
  close(r.out);
  return closed;
}

class ZubRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/zub_home_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    home_ = dir;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }
  std::string home_;
};

bool exited_with_0(const ZubProcess& r) { return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0; }

// What start-up writes before a document runs. Without a sequencer device the MIDI drivers
// decline, and the MIDI manager says so.
std::string startup_lines() {
  const std::string midi =
      access("/dev/snd/seq", R_OK | W_OK) == 0 ? "" : "No midi driver folder or default driver\n";
  return midi +
         "unable to create bundle for audio lib!\n"
         "code: en, name English\n";
}

// Runs Zub on a document of the source folder that quits by itself (exit status 0); answers
// what it wrote.
std::string run_to_end(const std::string& document, const std::string& home) {
  ZubProcess r = start({document}, home);
  EXPECT_TRUE(finish(r, 20)) << r.stdout_text;
  EXPECT_TRUE(exited_with_0(r)) << r.status;
  return r.stdout_text;
}

TEST_F(ZubRun, TheExamplePrintsItsLinesAtLoadTime) {
  // After its lines the example quits through its "if" box, so it ends by itself.
  const std::string out = run_to_end("examples/hello.zubpat", home_);
  EXPECT_EQ(out, startup_lines() +
                     "hello world\n"
                     "from a patch\n"
                     "via send and receive\n");
}

TEST_F(ZubRun, CommasInObjectBoxTextArePartOfItsWords) {
  // Expressions with two-argument functions print their results; "t b, foo" sends the symbol
  // foo and then the symbol "b," (right to left); then the patch quits.
  const std::string out = run_to_end("tests/app/data/box_text_commas.zubpat", home_);
  EXPECT_EQ(out, startup_lines() +
                     "1\n"
                     "1024\n"
                     "0.500000\n"
                     "foo \n"
                     "b, \n");
}

TEST_F(ZubRun, APlaceholderTakesEveryCordAndSwallowsWhatItCarries) {
  // Cords from typed (bang, int, a symbol) and untyped outlets into inlets 0 and 2 of a box
  // whose class is missing all connect, and what they carry is swallowed: the missing class is
  // the one line the document writes.
  EXPECT_EQ(run_to_end("tests/app/data/placeholder_cords.zubpat", home_),
            startup_lines() + "zubgone: No such object\n");
}

TEST_F(ZubRun, FirstLightPrintsItsBangWithoutADisplay) {
  // The document the first display test opens in a window: headless it makes no view and its
  // one line reaches standard output; it keeps running until terminated.
  ZubProcess r = start({"tests/ui/data/first_light.zubpat"}, home_);
  ASSERT_TRUE(read_until(r, "bang\n", 20)) << r.stdout_text;
  kill(r.pid, SIGTERM);
  ASSERT_TRUE(finish(r, 20)) << r.stdout_text;
  EXPECT_TRUE(exited_with_0(r)) << r.status;
  EXPECT_EQ(r.stdout_text, startup_lines() + "bang\n");
}

TEST_F(ZubRun, DataViewTestBoxesAnswerWithoutADisplay) {
  // The data view boxes' document: headless the boxes are made with no view and answer; the
  // grid's cell 2 3 goes out, a cell out of the grid is an error, and an empty sequence warns.
  ZubProcess r = start({"tests/ui/data/dataview_boxes.zubpat"}, home_);
  ASSERT_TRUE(read_until(r, "2 3 26.\n", 20)) << r.stdout_text;
  kill(r.pid, SIGTERM);
  ASSERT_TRUE(finish(r, 20)) << r.stdout_text;
  EXPECT_TRUE(exited_with_0(r)) << r.status;
  EXPECT_EQ(r.stdout_text, startup_lines() + "bang\nlist: no cell at row 99, column 99\nempty\n2 3 26.\n");
}

TEST_F(ZubRun, APatchThatSendsQuitAtLoadTimeEndsZub) {
  // The plug-in lies beside the document as a bundle, where the loader looks first.
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(home_) / "patches";
  fs::create_directories(folder / "test.quitter.zbo/Contents/Linux");
  fs::copy_file(fs::path(ZUB_SOURCE_DIR) / "tests/app/data/quit_at_loadbang.zubpat",
                folder / "quit_at_loadbang.zubpat");
  fs::copy_file(ZUB_QUITTER_PLUGIN, folder / "test.quitter.zbo/Contents/Linux/test.quitter.so");
  ZubProcess r = start({(folder / "quit_at_loadbang.zubpat").string()}, home_);
  ASSERT_TRUE(finish(r, 20)) << r.stdout_text;
  EXPECT_TRUE(exited_with_0(r)) << r.stdout_text;
}

TEST_F(ZubRun, InterruptAndTerminationEndItInOrder) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    ZubProcess r = start({}, home_);
    // Once start-up has written its last line, the message loop runs.
    ASSERT_TRUE(read_until(r, "code: en, name English\n", 20)) << r.stdout_text;
    kill(r.pid, sig);
    ASSERT_TRUE(finish(r, 20)) << r.stdout_text;
    EXPECT_TRUE(exited_with_0(r)) << r.status;
  }
}

namespace fs = std::filesystem;

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string data_file(const std::string& name) {
  return file_bytes(std::string(ZUB_SOURCE_DIR) + "/tests/app/data/" + name);
}

// The report plug-in as a bundle in the folder.
void put_report_plugin(const fs::path& folder) {
  fs::create_directories(folder / "test.report.zbo/Contents/Linux");
  fs::copy_file(ZUB_REPORT_PLUGIN, folder / "test.report.zbo/Contents/Linux/test.report.so");
}

TEST_F(ZubRun, ACollectiveLoadsItsPatcherWhichTakesTheCollectiveAndCannotBeEdited) {
  // The collective holds its main patcher, an abstraction that patcher uses and the plug-in it
  // reports with: the plug-in is rebuilt in the collective's own folder and loaded from there.
  zub::test::TempPaths paths;
  xpcoll* w = nullptr;
  ASSERT_EQ(xpcoll_beginwrite("seams.zbf", paths.id(), &w), 0);
  auto add = [w](const char* name, uint32_t type, const std::string& bytes, uint32_t flags) {
    char** h = sysmem_newhandle(intptr_t(bytes.size()));
    std::memcpy(*h, bytes.data(), bytes.size());
    EXPECT_NE(xpcoll_addhandle(w, h, name, type, 0, 0, flags, 0), nullptr) << name;
    sysmem_freehandle(h);
  };
  const uint32_t json = zub::fourcc("JSON"), text = zub::fourcc("TEXT");
  add("collective_main.zubpat", json, data_file("collective_main.zubpat"),
      XPCENTRY_FLAG_LOAD | XPCENTRY_FLAG_MAIN);
  add("collective_abstraction.zubpat", json, data_file("collective_abstraction.zubpat"), 0);
  add("test.report.zbo", zub::fourcc("iLaX"), "main", 0);
  add("test.report/executable", text, file_bytes(ZUB_REPORT_PLUGIN), 0);
  ASSERT_EQ(xpcoll_endwrite(w), 0);
  object_free(w);
  EXPECT_EQ(run_to_end(paths.path("seams.zbf"), home_),
            startup_lines() + "abstraction from the collective\n"
                              "collective seams.zbf, noedit 1\n");
}

TEST_F(ZubRun, AnOldBinaryDocumentRunsThroughTheFastRoad) {
  // A message buffer in the binary form: its messages reach the receive of the patch opened
  // before it, then quit.
  zub::test::TempPaths paths;
  binbuf* b = binbuf_new();
  std::string messages = "fromold hello from the old form ; zub quit";
  char* p = messages.data();
  binbuf_text(b, &p, long(messages.size()));
  ASSERT_EQ(binbuf_write(b, "old.zbb", paths.id(), 1), 0);
  object_free(b);
  paths.write("listener.zubpat", data_file("old_form_listener.zubpat"));
  ZubProcess r = start({paths.path("listener.zubpat"), paths.path("old.zbb")}, home_);
  EXPECT_TRUE(finish(r, 20)) << r.stdout_text;
  EXPECT_TRUE(exited_with_0(r)) << r.status;
  EXPECT_EQ(r.stdout_text, startup_lines() + "hello from the old form\n");
}

TEST_F(ZubRun, ThisPatcherScriptsItsPatcherHeadless) {
  // thispatcher's "script newdefault" makes a box named foo, and "script sendbox" finds it by
  // that name and sends the box itself a message only its object could take: the box says so.
  // pcontrol's "close" and "open" go to the subpatchers wired to it through their inlets, and a
  // subpatcher has no inlet boxes yet: they reach no patcher.
  EXPECT_EQ(run_to_end("tests/app/data/patcher_messages.zubpat", home_),
            startup_lines() + "doesn't understand \"hello\"\n");
}

TEST_F(ZubRun, EveryCaseOfAnAbstractionsNameInsideItselfIsRefused) {
  // Three boxes spell one abstraction's name three ways; it holds the same three. Each box loads
  // the file once, and inside it every spelling is refused as a load of itself.
  std::string refusals;
  for (int i = 0; i < 3; ++i)
    for (const char* name : {"kspell", "Kspell", "KSPELL"})
      refusals += std::string("patcher attempting to load itself: ") + name +
                  ".zubpat\n"
                  "perhaps you have mistakenly named a patcher file the same name as an object "
                  "it contains. this is not permitted.\n";
  EXPECT_EQ(run_to_end("tests/app/data/spellings.zubpat", home_),
            startup_lines() + refusals + "kspell loaded\nkspell loaded\nkspell loaded\n");
}

TEST_F(ZubRun, CrashRecoveryNeverKeepsNoEditorLog) {
  // An edit through the editing controller is written to the editor log while the setting asks
  // for crash recovery, and not at all when it is "Never".
  for (const bool never : {false, true}) {
    SCOPED_TRACE(never ? "Never" : "Ask");
    const fs::path home = fs::path(home_) / (never ? "never" : "ask");
    const fs::path folder = home / "patches";
    fs::create_directories(folder);
    fs::copy_file(fs::path(ZUB_SOURCE_DIR) / "tests/app/data/crash_recovery_edit.zubpat",
                  folder / "edit.zubpat");
    put_report_plugin(folder);
    if (never) {
      const fs::path prefs = home / ".config/Brandel/Zub 7";
      fs::create_directories(prefs);
      std::ofstream(prefs / "zubpreferences.zubpref")
          << R"({ "preferences" : { "crashrecovery" : "Never" } })";
    }
    ZubProcess r = start({(folder / "edit.zubpat").string()}, home.string());
    ASSERT_TRUE(read_until(r, "collective none, noedit 0\n", 20)) << r.stdout_text;
    long logs = 0;
    for (const auto& e : fs::recursive_directory_iterator(home))
      logs += e.path().parent_path().filename() == "ZubEditorLogFiles" &&
              e.path().filename().string().rfind("stack-", 0) == 0;
    EXPECT_EQ(logs, never ? 0 : 1);
    kill(r.pid, SIGTERM);
    EXPECT_TRUE(finish(r, 20)) << r.stdout_text;
    EXPECT_TRUE(exited_with_0(r)) << r.status;
  }
}

}  // namespace
