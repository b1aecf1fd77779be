// Console output calls: what reaches the console sink, the error listeners, the patcher
// window and the system log.
#include "kernel/system/post.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "kernel/runtime/atomtext.h"
#include "kernel/services.h"
#include "tests/support/recording_console.h"
#include "tests/support/hook_guard.h"
#include "tests/support/stdout_capture.h"

namespace {

using zub::test::StdoutCapture;

using zub::test::HookGuard;

using zub::test::ConsoleRow;
using zub::test::RecordingConsole;

// Stand-ins for objects: the console calls never look inside them.
object* post_fake(int n) { return reinterpret_cast<object*>(uintptr_t(0x1000 * n)); }

// Error listeners: every dispatched (object, text).
std::vector<std::pair<object*, std::string>> g_dispatched;
// Stands in for the error dispatch hook. The text is copied into a std::string, so the record does
// not depend on how long the caller's buffer lives.
void record_dispatch(object* obj, const char* text) { g_dispatched.emplace_back(obj, text); }

// Patcher layer: fake(1) is a box in patcher fake(9); fake(2) is held by box fake(3), which is
// in patcher fake(8); any other object has no patcher.
object* patcher_of(object* obj) {
  // Two routes lead to a patcher: fake(1) gives fake(9) directly, while fake(2) gives null here
  // and must first go through box_of to fake(3), which gives fake(8).
  if (obj == post_fake(1)) return post_fake(9);
  if (obj == post_fake(3)) return post_fake(8);
  return nullptr;
}
object* box_of(object* obj) { return obj == post_fake(2) ? post_fake(3) : nullptr; }
struct ObtrusiveCall {
  object* patcher;
  object* obj;
  std::string text;
  object* owner;
  const char* link;
  int32_t flags;
};
std::vector<ObtrusiveCall> g_post_obtrusive;
// Has the signature of the jpatcher_error_obtrusive hook and keeps each argument, so that a test
// can check the ones the caller fills in by itself: owner, link and flags.
void post_record_obtrusive(object* patcher, object* obj, const char* text, object* owner,
                      const char* link, int32_t flags) {
  g_post_obtrusive.push_back({patcher, obj, text, owner, link, flags});
}

class PostTest : public ::testing::Test {
 protected:
  // The two logs and the error count outlive a single test, so they are reset here. The exact
  // counts below rely on starting from zero.
  void SetUp() override {
    g_dispatched.clear();
    g_post_obtrusive.clear();
    errorcount_set(0);
  }
  RecordingConsole console;
  // Puts record_dispatch in place of the error dispatch service for each test of this fixture, so
  // errors land in g_dispatched.
  HookGuard<void (*)(object*, const char*)> dispatch{zub::builtin_services().error_dispatch,
                                                      record_dispatch};
};

TEST_F(PostTest, EachCallPostsItsKindAndSource) {
  post("p %d", 1);
  error("e %s", "x");
  warn("w");
  bug("b");
  object_post(post_fake(4), "op");
  object_error(post_fake(4), "oe");
  object_warn(post_fake(4), "ow");
  object_bug(post_fake(4), "ob");
  poststring("ps");
  xsetpost();
  post_displayrecent();
  std::vector<ConsoleRow> expected = {
      {0, nullptr, "p 1"},  {1, nullptr, "e x"}, {2, nullptr, "w"},     {3, nullptr, "b"},
      {0, post_fake(4), "op"},   {1, post_fake(4), "oe"},  {2, post_fake(4), "ow"},    {3, post_fake(4), "ob"},
      {0, nullptr, "ps"},   {0, nullptr, "\n"},
      {3, nullptr, "post_displayrecent: deprecated and no longer supported"},
  };
  // Rows compare as kind, source and text, in call order. Kinds run 0 for post, 1 for error, 2 for
  // warn and 3 for bug, with or without a source object.
  EXPECT_EQ(console.rows(), expected);
}

TEST_F(PostTest, EveryRowCarriesFlagsSeven) {
  // The hook is a plain function pointer, so its lambda can capture nothing. A static vector is
  // reachable without a capture, but it must be cleared by hand.
  static std::vector<int> flags;
  flags.clear();
  HookGuard<void (*)(object*, int, int, const char*)> sink{
      zub::app_services().poststring, [](object*, int, int f, const char*) { flags.push_back(f); }};
  post("a");
  error("b");
  object_warn(nullptr, "c");
  bug("d");
  postatom(nullptr);  // posts nothing
  // Five calls give four flags, because the null atom never reaches the sink.
  EXPECT_EQ(flags, (std::vector<int>{7, 7, 7, 7}));
}

TEST_F(PostTest, TextIsFormattedOnceAndNeverAgain) {
  // As a format, the doubled percent sign comes out single. poststring takes no arguments and must
  // leave its percent signs alone.
  post("100%% done");
  poststring("keep %s and %d as they are");
  // Here the percent signs arrive as an argument. If the finished text were used as a format
  // again, on its way to the console or the listeners, %n would look for an argument that is not
  // there.
  object_error(nullptr, "%s", "50% off %n");
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"100% done", "keep %s and %d as they are",
                                                       "50% off %n"}));
  ASSERT_EQ(g_dispatched.size(), 1u);
  EXPECT_EQ(g_dispatched[0].second, "50% off %n");
}

TEST_F(PostTest, LongTextIsCutToTheBuffer) {
  std::string long_text(3000, 'x');
  // Index 2046 is the 2047th character. The y there shows that the cut keeps that last place and
  // is not one too short.
  long_text[2046] = 'y';  // the last character that fits
  post("%s", long_text.c_str());
  object_error(post_fake(5), "%s", long_text.c_str());
  const std::string expected = long_text.substr(0, 2047);
  // An ASSERT rather than an EXPECT, since the lines below index the rows and would read past the
  // end if one were missing.
  ASSERT_EQ(console.rows().size(), 2u);
  EXPECT_EQ(console.rows()[0].text, expected);
  EXPECT_EQ(console.rows()[1].text, expected);
  // Two long texts were posted but one was dispatched: post does not reach the listeners, and the
  // error reaches them with the same cut as on the console.
  ASSERT_EQ(g_dispatched.size(), 1u);
  EXPECT_EQ(g_dispatched[0].second, expected);
}

TEST_F(PostTest, NullFormatPostsNothing) {
  post(nullptr);
  object_error(post_fake(1), nullptr);
  poststring(nullptr);
  EXPECT_TRUE(console.rows().empty());
  // A null format stops object_error before it counts, so a call that shows nothing does not raise
  // the count either.
  EXPECT_EQ(errorcount_get(), 0);
}

TEST_F(PostTest, OnlyErrorsAreCountedAndDispatched) {
  object_error(nullptr, "no source");
  error("plain");
  object_warn(nullptr, "warning");
  object_bug(nullptr, "bug");
  post("post");
  // Of the five calls, the two errors count. Warnings and bugs go to the console without touching
  // the count or the listeners.
  EXPECT_EQ(errorcount_get(), 2);
  EXPECT_EQ(g_dispatched, (std::vector<std::pair<object*, std::string>>{{nullptr, "no source"},
                                                                         {nullptr, "plain"}}));
  EXPECT_TRUE(console.has(1, "no source"));
  // Counting goes on from whatever value was set: 41 and one more error give 42.
  errorcount_set(41);
  error("one more");
  EXPECT_EQ(errorcount_get(), 42);
}

TEST_F(PostTest, ObtrusiveErrorGoesToThePatcherThatShowsTheObject) {
  // These three hooks make up the patcher layer for this test: find an object's patcher, find the
  // box that holds an object, and show the error in that patcher.
  HookGuard<object* (*)(object*)> patcher{zub::patcher_services().jbox_get_patcher, patcher_of};
  HookGuard<object* (*)(object*)> box{zub::runtime_services().object_box, box_of};
  HookGuard<void (*)(object*, object*, const char*, object*, const char*, int32_t)> bar{
      zub::patcher_services().jpatcher_error_obtrusive, post_record_obtrusive};

  object_error_obtrusive(post_fake(1), "box %d", 1);     // the object is a box
  object_error_obtrusive(post_fake(2), "inside %d", 2);  // the object is held by a box
  ASSERT_EQ(g_post_obtrusive.size(), 2u);
  EXPECT_EQ(g_post_obtrusive[0].patcher, post_fake(9));
  EXPECT_EQ(g_post_obtrusive[0].obj, post_fake(1));
  EXPECT_EQ(g_post_obtrusive[0].text, "box 1");
  EXPECT_EQ(g_post_obtrusive[1].patcher, post_fake(8));
  // The patcher was found through box fake(3), yet the object reported is still the one passed in,
  // not its box.
  EXPECT_EQ(g_post_obtrusive[1].obj, post_fake(2));
  EXPECT_EQ(g_post_obtrusive[1].text, "inside 2");
  for (const auto& call : g_post_obtrusive) {
    EXPECT_EQ(call.owner, nullptr);
    EXPECT_EQ(call.link, nullptr);
    EXPECT_EQ(call.flags, 0);
  }
  // Shown in the window only: no console row, no count, no listener.
  EXPECT_TRUE(console.rows().empty());
  EXPECT_EQ(errorcount_get(), 0);
  EXPECT_TRUE(g_dispatched.empty());

  // Without a patcher it is an ordinary error.
  object_error_obtrusive(post_fake(6), "alone");
  object_error_obtrusive(nullptr, "nobody");
  EXPECT_EQ(g_post_obtrusive.size(), 2u);
  EXPECT_EQ(console.rows(), (std::vector<ConsoleRow>{{1, post_fake(6), "alone"}, {1, nullptr, "nobody"}}));
  EXPECT_EQ(errorcount_get(), 2);
  EXPECT_EQ(g_dispatched.size(), 2u);
}

// No patcher hooks are installed here, so even fake(1), which has a patcher in the test above,
// ends up on the console and is counted.
TEST_F(PostTest, ObtrusiveErrorWithoutPatcherLayerFallsBackToTheConsole) {
  object_error_obtrusive(post_fake(1), "default hooks");
  EXPECT_EQ(console.rows(), (std::vector<ConsoleRow>{{1, post_fake(1), "default hooks"}}));
  EXPECT_EQ(errorcount_get(), 1);
}

TEST_F(PostTest, PostatomPostsThePlainFormOfOneAtom) {
  symbol name{"hello world", nullptr, nullptr};
  // Zeroing the array gives the fields that are not set below, such as the value of the semicolon
  // atom, a known content.
  atom a[5] = {};
  a[0].type = ATYPE_LONG;
  a[0].value.w_long = 5;
  a[1].type = ATYPE_FLOAT;
  a[1].value.w_float = 1.5f;
  a[2].type = ATYPE_SYMBOL;
  a[2].value.w_sym = &name;
  a[3].type = ATYPE_NOTHING;  // empty text: nothing is posted
  a[4].type = ATYPE_SEMICOLON;
  for (const atom& at : a) postatom(&at);
  postatom(nullptr);
  // Five atoms give three rows: the semicolon atom posts nothing here, just like the empty one.
  // Numbers and symbols keep a trailing space, and the float is written with six decimals.
  EXPECT_EQ(console.rows(), (std::vector<ConsoleRow>{
                                {0, nullptr, "5 "}, {0, nullptr, "1.500000 "}, {0, nullptr, "hello world "}}));
}

TEST_F(PostTest, PostatomCutsALongSymbol) {
  std::string text(3000, 's');
  // The symbol borrows the string's characters, so text must stay alive and unchanged until
  // postatom has returned.
  symbol name{text.c_str(), nullptr, nullptr};
  atom a = {};
  a.type = ATYPE_SYMBOL;
  a.value.w_sym = &name;
  postatom(&a);
  ASSERT_EQ(console.rows().size(), 1u);
  // A symbol of 3000 characters meets the same limit of 2047 as formatted text. The trailing space
  // that a short symbol gets is cut off with the rest.
  EXPECT_EQ(console.rows()[0].text, text.substr(0, 2047));
}

TEST_F(PostTest, CpostWritesOnlyToTheSystemLogAndPostsNeverMirror) {
  StdoutCapture log;
  cpost("to the log %d%%", 7);
  post("console only");
  error("console only too");
  // The captured output holds the cpost line, with a newline added, and nothing from post or
  // error. The console in turn has no row from cpost.
  EXPECT_EQ(log.finish(), "to the log 7%\n");
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"console only", "console only too"}));
}

TEST(PostWindow, ShowCallsAndThePreference) {
  // Static because both hooks are plain function pointers whose lambdas cannot capture. shown is
  // set to zero again below, since a static keeps its value if the test is repeated in one
  // process.
  static int shown = 0;
  static bool at_startup = false;
  shown = 0;
  HookGuard<void (*)()> show{zub::app_services().show_console, [] { ++shown; }};
  HookGuard<bool (*)()> pref{zub::app_services().console_at_startup, [] { return at_startup; }};
  post_show();
  post_shownew();
  EXPECT_EQ(shown, 2);
  // post_mayshow asks the preference at each call: with false the count stays at 2, and with true
  // it goes to 3.
  at_startup = false;
  post_mayshow();
  EXPECT_EQ(shown, 2);
  at_startup = true;
  post_mayshow();
  EXPECT_EQ(shown, 3);
}

}  // namespace
