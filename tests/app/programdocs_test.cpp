// The program object's document messages through message text: device files written by
// "makeazbd" byte for byte, and the reports of "openfile", "closefile" and "exportimage" when
// there is nothing to open, close or export.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/programdocs.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/atoms.h"
#include "tests/support/path_guards.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {

// Binary mode keeps the newline and NUL bytes as they are on disk. A file that cannot be opened
// reads as an empty string, so callers check that it exists first.
std::string docs_slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Builds the four bytes by shifting, so the result is least significant byte first whatever the
// host's byte order: 21 gives 15 00 00 00 in hex.
std::string le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xff));
  return s;
}

// Each test gets a "docs" folder known two ways: folder_ is the id that goes into messages, file()
// gives the path for checking the disk directly.
class ProgramDocsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zub_m_obj_init();
    folder_ = folder_id(root_.mkdir("docs"));
  }
  // The first atom is the selector and the rest are its arguments, so the vector must not be
  // empty. A lone selector is sent with a count of 0.
  void send(std::vector<atom> atoms) {
    typedmess(zub_program(), atom_getsym(&atoms[0]), long(atoms.size() - 1), atoms.data() + 1);
  }
  std::string file(const std::string& name) { return root_.path("docs/" + name); }

  TempPaths root_;
  int16_t folder_ = 0;
};

TEST_F(ProgramDocsTest, MakeAzbdWrapsThePatcherByteForByte) {
  // The explicit length 21 takes in the NUL before "tail" and the literal's own terminator. A
  // writer that treated the patcher as a C string would stop after 15 bytes and fail the
  // comparison.
  const std::string patcher = std::string("{\"patcher\":{}}\n\0tail", 21);
  struct Case {
    std::vector<atom> message;
    const char* source;
    const char* written;
    // A std::string, not a C string like its neighbours, because the expected bytes contain NULs.
    std::string expected;
  };
  // The part common to all cases: a tag, the patcher's length and its bytes, 4 + 4 + 21 = 29. With
  // the 12 bytes put before it, an unannotated file has 41.
  const std::string body = "ptch" + le32(uint32_t(patcher.size())) + patcher;
  const Case cases[] = {
      {{asym("makeazbd"), asym("midi"), asym("f.zubpat"), along(folder_)}, "f.zubpat", "f.azbd",
       "ampf" + le32(4) + "mmmm" + body},
      {{asym("makeazbd"), asym("a"), asym("f.two.zubpat"), along(folder_)}, "f.two.zubpat",
       "f.two.azbd", "ampf" + le32(4) + "aaaa" + body},
      // No suffix: ".azbd" is appended. An unknown kind writes the audio kind.
      {{asym("makeazbd"), asym("organ"), asym("plain"), along(folder_)}, "plain", "plain.azbd",
       "ampf" + le32(4) + "aaaa" + body},
      {{asym("makeazbd"), asym("instrument"), asym("n.zubpat"), along(folder_), asym("hi there")},
       "n.zubpat", "n.azbd",
       "ampf" + le32(4) + "iiii" + "anno" + le32(9) + std::string("hi there\0", 9) + body},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    root_.write("docs/" + std::string(c.source), patcher);
    RecordingConsole console;
    send(c.message);
    EXPECT_EQ(console.texts(), std::vector<std::string>{});
    // Stops the test here if nothing was written, instead of comparing against an empty read.
    ASSERT_TRUE(std::filesystem::exists(file(c.written)));
    EXPECT_EQ(docs_slurp(file(c.written)), c.expected);
  }
  // The file is 20 bytes longer than the patcher without an annotation.
  EXPECT_EQ(std::filesystem::file_size(file("f.azbd")), patcher.size() + 20);

  // An empty or missing patcher writes nothing, and says nothing.
  root_.write("docs/empty.zubpat", "");
  RecordingConsole console;
  send({asym("makeazbd"), asym("midi"), asym("empty.zubpat"), along(folder_)});
  send({asym("makeazbd"), asym("midi"), asym("missing.zubpat"), along(folder_)});
  // The console stays silent on success as well, so only the absent device file shows that nothing
  // was made.
  EXPECT_FALSE(std::filesystem::exists(file("empty.azbd")));
  EXPECT_FALSE(std::filesystem::exists(file("missing.azbd")));
  EXPECT_EQ(console.texts(), std::vector<std::string>{});
}

TEST_F(ProgramDocsTest, DeviceNamesAndKinds) {
  EXPECT_EQ(azbd_name("f.zubpat"), "f.azbd");
  // Only the last suffix is replaced; an earlier dot stays part of the name.
  EXPECT_EQ(azbd_name("f.two.zubpat"), "f.two.azbd");
  EXPECT_EQ(azbd_name("f"), "f.azbd");
  EXPECT_EQ(azbd_kind(S("m")), azbd_kind(S("midi")));
  EXPECT_EQ(azbd_kind(S("")), 0u);
  EXPECT_EQ(azbd_kind(nullptr), 0u);
}

TEST_F(ProgramDocsTest, NothingToOpenCloseOrExportIsReported) {
  // Binds the name to a live object that is not a patcher, which tells "name is bound" apart from
  // "name is bound to a patcher" in the cases below.
  S("pd_taken")->thing = reinterpret_cast<object*>(zub_program());
  struct Case {
    std::vector<atom> message;
    std::vector<std::string> posted;
  };
  // An argument that is a number, such as 3, carries no name, so the report prints (null) in its
  // place.
  const Case cases[] = {
      {{asym("closefile"), asym("pd_nothing")}, {"closefile: no patcher associated with pd_nothing"}},
      // The program object is bound but is no patcher.
      {{asym("closefile"), asym("pd_taken")}, {"closefile: no patcher associated with pd_taken"}},
      {{asym("exportimage")}, {"exportimage: missing arguments\n"}},
      {{asym("exportimage"), along(3)}, {"exportimage: no patcher associated with (null)"}},
      {{asym("exportimage"), asym("pd_taken"), asym("out.png"), along(150)},
       {"exportimage: no patcher associated with pd_taken"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.message[0]));
    RecordingConsole console;
    send(c.message);
    EXPECT_EQ(console.texts(), c.posted);
  }
  // On the main thread "openfile" runs at once.
  RecordingConsole console;
  // The bound name alone is reported, with no word about the file, although this test never
  // creates one.
  send({asym("openfile"), asym("pd_taken"), asym("whatever.zubpat")});
  send({asym("openfile"), asym("pd_new"), asym("pd_no_such_file.zubpat")});
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"openfile: pd_taken: symbol in use",
                                                       "openfile: pd_no_such_file.zubpat: file not found"}));
  // A failed open must leave the name unbound, so that it can be used again.
  EXPECT_EQ(S("pd_new")->thing, nullptr);
  // Undoes the binding made at the start, which would otherwise outlast the test. The checks above
  // are all EXPECTs, so a failing one still reaches this line.
  S("pd_taken")->thing = nullptr;
}

}  // namespace
}  // namespace zub::test
