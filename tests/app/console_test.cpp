// The console sink: line assembly by flags, the names rows show, the ring's bound and its
// overflow row, the early list, sources freed while their lines wait, and the mirror to
// standard output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/console.h"
#include "app/program.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "tests/app/console_fixture.h"
#include "tests/support/stdout_capture.h"

namespace zub::test {
namespace {

// Checks how posted text becomes console rows. A test posts through object_poststring, calls
// drain() to move the waiting lines into rows, then compares what the recording view received with
// strings made of a prefix, the source's name and the text. Posts made before open() wait in the
// early list and come out ahead of later ones. Tests that need a second fresh console call
// TearDown() and SetUp() in their own body. The two blanks after "err" here are there because the
// overflow row has no source name between prefix and bar.
const std::string kOverflow =
    "err  | Too many lines (more than 10000) were posted to the Zub Console at once; output "
    "truncated.";

// One call of object_poststring. In the cases below 2 adds a fragment, 4 closes the line, 7 is a
// whole line in one call, and 10 adds a fragment that continues the line only if the source is the
// same.
struct Post {
  int source;  // 0: none, 1: "a", 2: "b"
  int kind;
  int flags;
  const char* text;
};

// Each case posts its list in order and compares all rows at once, so a row too many fails as well
// as a wrong text.
TEST_F(ConsoleTest, FlagsJoinFragmentsIntoRows) {
  struct Case {
    const char* name;
    std::vector<Post> posts;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"a complete line", {{1, 0, 7, "hello"}}, {"a | hello"}},
      {"one trailing line feed goes", {{1, 0, 7, "one\n\n"}}, {"a | one\n"}},
      {"fragments join with a blank; the closing post's text is not used",
       {{1, 0, 2, "a"}, {1, 0, 2, "b"}, {1, 0, 4, "unused"}},
       {"a | a b"}},
      {"another source closes the line first",
       {{1, 0, 2, "from a"}, {2, 0, 10, "from b"}, {2, 0, 4, ""}},
       {"a | from a", "b | from b"}},
      {"the same source continues it",
       {{1, 0, 2, "one"}, {1, 0, 10, "line"}, {1, 0, 4, ""}},
       {"a | one line"}},
      {"appending and ending extends the row before", {{1, 0, 7, "first"}, {2, 0, 6, "more"}},
       {"a | first more"}},
      {"a fragment waits until a line begins",
       {{1, 0, 2, "waiting"}, {2, 0, 7, "next"}},
       {"a | waiting", "b | next"}},
      {"kinds and no source", {{0, 0, 7, "plain"}, {2, 1, 7, "bad"}, {1, 2, 7, "careful"}},
       {" | plain", "err b | bad", "a | careful"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already run SetUp() once and will run TearDown() once more after the loop,
    // so both must bear being repeated. Every case needs its own console: flags 6 extend the row
    // before, and a row left from the previous case would be extended instead.
    SetUp();
    open();
    for (const Post& p : c.posts)
      object_poststring(p.source ? source(p.source) : nullptr, char(p.kind), char(p.flags),
                        p.text);
    drain();
    EXPECT_EQ(view_.lines(), c.rows);
    TearDown();
  }
}

// An empty post name falls back to the class name, here "test_speaker". The second half makes a
// row directly, outside the console, which is why the test frees it itself; the class name
// "jpatcher" is stored as "patcher".
TEST_F(ConsoleTest, RowsShowThePostNameElseTheClassName) {
  open();
  object* quiet = keep(make_speaker(""));
  object_poststring(quiet, 0, 7, "x");
  drain();
  EXPECT_EQ(view_.lines(), std::vector<std::string>{"test_speaker | x"});
  postrow* row = postrow_new(nullptr, gensym("jpatcher"), "y", 0);
  EXPECT_EQ(row->refname, gensym("patcher"));
  object_free(row);
}

// A row made from one post holds at most 2049 bytes: 3000 z's come out as 2049. The last post has
// 2048 y's and a two-byte character, 2050 bytes; a cut at 2049 would keep half the character, so
// the row ends at 2048.
TEST_F(ConsoleTest, LinesAreCutAtTheLineBuffer) {
  open();
  const std::string line(3000, 'z');
  object_poststring(nullptr, 0, 7, line.c_str());
  object_poststring(nullptr, 0, 3, "\xC3\xA9");  // a two-byte character
  object_poststring(nullptr, 0, 4, "");
  // A cut never splits a character.
  object_poststring(nullptr, 0, 7, (std::string(2048, 'y') + "\xC3\xA9").c_str());
  drain();
  ASSERT_EQ(view_.rows().size(), 3u);
  EXPECT_EQ(std::string(view_.rows()[0]->text), std::string(2049, 'z'));
  EXPECT_STREQ(view_.rows()[1]->text, "\xC3\xA9");
  EXPECT_EQ(std::string(view_.rows()[2]->text), std::string(2048, 'y'));
}

// The texts are "0" to "10000", one more than the ring holds. The last is dropped and the overflow
// row takes its place at index 10000, so the count is again 10001.
TEST_F(ConsoleTest, ARingFloodKeepsTenThousandRowsAndSaysSo) {
  open();
  for (int i = 0; i < 10001; ++i) object_poststring(nullptr, 0, 7, std::to_string(i).c_str());
  drain();
  const std::vector<std::string> rows = view_.lines();
  ASSERT_EQ(rows.size(), 10001u);
  EXPECT_EQ(rows[0], " | 0");
  EXPECT_EQ(rows[9999], " | 9999");
  EXPECT_EQ(rows[10000], kOverflow);
  // Batches of at most 128 rows reached the view.
  EXPECT_LE(view_.largest_batch, 128);
  // Integer division gives 78; 10001 rows in batches of at most 128 need 79.
  EXPECT_GE(view_.batches, 10001 / 128);
  // After the report, posts are taken again.
  object_poststring(nullptr, 0, 7, "again");
  drain();
  EXPECT_EQ(view_.lines().back(), " | again");
}

// Without a console the posts collect in the early list, and opening hands them over before "late"
// is posted. The second half checks the bound: of 10001 early posts 10000 are kept, and the loss
// is reported by the same overflow row.
TEST_F(ConsoleTest, EarlyPostsComeFirstAndAreBoundedLikeTheRing) {
  object_poststring(source(1), 0, 7, "early one");
  object_poststring(nullptr, 0, 7, "early two");
  EXPECT_EQ(console_early_count(), 2);
  open();
  object_poststring(source(2), 0, 7, "late");
  drain();
  EXPECT_EQ(view_.lines(),
            (std::vector<std::string>{"a | early one", " | early two", "b | late"}));
  EXPECT_EQ(console_early_count(), 0);

  // Starts again without a console, so the count below begins at zero.
  TearDown();
  SetUp();
  for (int i = 0; i < 10001; ++i) object_poststring(nullptr, 0, 7, "e");
  EXPECT_EQ(console_early_count(), 10000);
  open();
  drain();
  const std::vector<std::string> rows = view_.lines();
  ASSERT_EQ(rows.size(), 10001u);
  EXPECT_EQ(rows[9999], " | e");
  EXPECT_EQ(rows[10000], kOverflow);
}

// Covers three moments at which a source can go: freed while its line waits, purged while still
// alive, and freed after its row exists. The object c is not kept by the fixture because the test
// frees it by hand.
TEST_F(ConsoleTest, ASourceFreedWhileItsLinesWaitLeavesRowsWithoutSource) {
  open();
  object* a = make_speaker("a");
  object_poststring(a, 0, 7, "before the free");
  object_free(a);
  object* b = keep(make_speaker("b"));
  object_poststring(b, 0, 7, "purged");
  // b itself stays alive, so the null source of its row comes from the purge alone.
  object_consolepurge(b);  // what freeing an object that posted does
  object* c = make_speaker("c");
  object_poststring(c, 0, 7, "row made first");
  drain();
  ASSERT_EQ(view_.rows().size(), 3u);
  // The name was taken when the line was posted; the source is gone.
  EXPECT_EQ(view_.lines()[0], "a | before the free");
  EXPECT_EQ(postrow_getsource(view_.rows()[0]), nullptr);
  EXPECT_EQ(postrow_getsource(view_.rows()[1]), nullptr);
  EXPECT_EQ(postrow_getsource(view_.rows()[2]), c);
  // A row knows when its source is freed.
  object_free(c);
  EXPECT_EQ(postrow_getsource(view_.rows()[2]), nullptr);
}

// The filter acts between the console's list and the view: three rows are stored, two are shown.
// Warnings count as errors for the filter, though their rows have no "err" prefix.
TEST_F(ConsoleTest, ShowOnlyErrorsKeepsPostsOutOfTheView) {
  jzubwindow* x = open();
  console_setshowonlyerrors(true);
  object_poststring(nullptr, 0, 7, "post");
  object_poststring(nullptr, 1, 7, "error");
  object_poststring(nullptr, 2, 7, "warning");
  drain();
  EXPECT_EQ(view_.lines(), (std::vector<std::string>{"err  | error", " | warning"}));
  EXPECT_EQ(x->rows.size(), 3u);
}

// An early post passes through two stages, the early list and later the console, yet its text must
// appear once. The expected output also shows that "early\n" gets no second line feed and that an
// unclosed fragment is written as a line of its own.
TEST_F(ConsoleTest, TheMirrorWritesEachTextOnceToStandardOutput) {
  {
    StdoutCapture out;
    object_poststring(source(1), 0, 7, "not mirrored");
    open();
    drain();
    EXPECT_EQ(out.finish(), "");
  }
  TearDown();
  SetUp();
  set_mirror_to_console(true);
  StdoutCapture out;
  object_poststring(source(1), 0, 7, "early\n");
  open();
  object_poststring(source(2), 1, 7, "late");
  object_poststring(nullptr, 0, 2, "fragment");
  drain();
  // Switched off before the check, so the setting does not carry over into other tests.
  set_mirror_to_console(false);
  EXPECT_EQ(out.finish(), "early\nlate\nfragment\n");
}

}  // namespace
}  // namespace zub::test
