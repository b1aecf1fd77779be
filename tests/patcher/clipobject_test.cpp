// The "clipboard" class over the process-private clipboard: what it tells of the clipboard's
// forms and boxes (and when it reads the clipboard again), its conversions to message buffers
// and dictionaries, and the copy text of old-form text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/containers/compression.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/boxcreate.h"
#include "patcher/clipboard.h"
#include "patcher/systemclip.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/hook_guard.h"
#include "tests/support/json_doc.h"

namespace zub::test {
namespace {

using zub::patcher::EditorServices;

// Sends messages to a single clipboard object and compares its answers with text put straight into
// the clipboard beneath it. The two sample texts here hold boxes in the dictionary form and in the
// old message form. The fixture's call helpers turn a message name and its arguments into a method
// call and its result into a number. The clipboard is shared by the whole process, so TearDown
// empties it.
constexpr const char* kTwoBoxes =
    R"({"boxes": [{"box": {"id": "obj-1", "zubclass": "newobj", "text": "print a"}},)"
    R"( {"box": {"id": "obj-2", "zubclass": "newobj", "text": "print b"}}], "lines": []})";
constexpr const char* kLegacyThree =
    "zub v2;\r#N vpatcher 10 10 400 400;\r#P newex 10 10 50 196617 print a;\r"
    "#P newex 10 40 50 196617 print b;\r#P message 10 70 50 196617 hi;\r"
    "#P connect 0 0 1 0;\r#P pop;\r";

class ClipObjectTest : public PatcherTest {
 protected:
  void SetUp() override {
    PatcherTest::SetUp();
    // The class must exist before object_new can make an instance of it by name.
    clipboard_initclass();
    clip_ = static_cast<object*>(object_new(gensym("nobox"), gensym("clipboard")));
    ASSERT_NE(clip_, nullptr);
  }
  void TearDown() override {
    object_free(clip_);
    // Emptied so that the next test does not start with this one's text.
    systemclip_puttext(nullptr, 0);
    PatcherTest::TearDown();
  }
  // The length comes from the string, so an empty string goes in as a valid pointer with length 0.
  static void put(const std::string& text) {
    systemclip_puttext(text.data(), long(text.size()));
  }
  long call(const char* message) {
    // A method returns a pointer-sized value; going through intptr_t keeps small codes such as -1
    // intact.
    return long(reinterpret_cast<intptr_t>(object_method(clip_, gensym(message))));
  }
  template <class... A>
  long call(const char* message, A... a) {
    // The arguments are passed on with the types they have at the call, with nothing converted to
    // the method's parameters. That is why callers write 4L and not 4.
    return long(reinterpret_cast<intptr_t>(object_method(clip_, gensym(message), a...)));
  }
  static std::string compressed(const char* json) {
    char** h = sysmem_newhandle(0);
    compression_compressjson(json, long(std::strlen(json)), h);
    // The handle is read as a C string, so the copy must be made before the handle is freed and
    // ends at the first zero byte.
    std::string out = *h;
    sysmem_freehandle(h);
    return out;
  }
  object* clip_ = nullptr;
};

TEST_F(ClipObjectTest, DataTypesAndBoxCountOfEachForm) {
  const struct {
    const char* what;
    std::string text;
    // The types are added bits: in these rows 1 goes with any text, 2 with old-form text, 4 with a
    // dictionary of boxes and 16 with attribute values. So 5 is 4 + 1, 3 is 2 + 1 and 17 is 16 +
    // 1. The count stops at 2 for old-form text: three box lines, or a copy count of 17, both give
    // 2.
    long types, count;
  } cases[] = {
      {"attribute values", R"({"attributes":{"a":1}})", 17, 0},
      {"two boxes", kTwoBoxes, 5, 2},
      {"two boxes compressed", compressed(kTwoBoxes), 5, 2},
      {"one box", R"( {"boxes": [{"box": {"id": "obj-1"}}]})", 5, 1},
      // The first box cut short: it still counts as one.
      {"a box cut short", R"({"boxes": [{"box": {"id": "obj-1", "text": "pri)", 5, 1},
      {"legacy, three box lines", kLegacyThree, 3, 2},
      {"legacy with a copy count",
       std::string(kLegacyThree) + "#P window clipboard copycount 1;\r", 3, 1},
      {"legacy with a copy count past 2", "#P window clipboard copycount 17;", 3, 2},
      {"legacy, only cords", "#P connect 0 0 1 0;\r#P connect 1 0 2 0;\r#P pop;\r", 3, 0},
      {"legacy, a line cut short", "#N vpatcher 1 1 2 2;\r#P pop", 3, 0},
      {"plain text", "hello", 1, 0},
      {"braces without boxes", "{\"a\": 1}", 1, 0},
      {"empty", "", 0, 0},
  };
  for (const auto& c : cases) {
    put(c.text);
    EXPECT_EQ(call("datatypes"), c.types) << c.what;
    EXPECT_EQ(call("objectcount"), c.count) << c.what;
    EXPECT_EQ(call("hasdatatype", 4L), (c.types & 4) ? 1 : 0) << c.what;
    // The size is that of the text as stored, so for the compressed row it is the compressed
    // length.
    EXPECT_EQ(call("getdatasize", 1L), long(c.text.size())) << c.what;
    // None of the rows holds data of type 8, and the size of an absent type is 0.
    EXPECT_EQ(call("getdatasize", 8L), 0) << c.what;
  }
}

struct ReadCount {
  static long& reads() {
    static long n = 0;
    return n;
  }
  static const char* get(long* length) {
    // Counted before the read is passed on to the default service, whose result is returned
    // unchanged.
    ++reads();
    return zub::service_defaults<EditorServices>().systemclip_gettext(length);
  }
};

// Types and count are kept separately: the first question of each kind reads the clipboard once,
// and asking again reads nothing. Two reads before the change and two after it make 4.
TEST_F(ClipObjectTest, AnswersAreKeptUntilTheClipboardChanges) {
  HookGuard get(zub::patcher::editor_services().systemclip_gettext, &ReadCount::get);
  put(kTwoBoxes);
  // The counter is static and is set to 0 after the text is in place, so just the object's own
  // reads are counted.
  ReadCount::reads() = 0;
  EXPECT_EQ(call("datatypes"), 5);
  EXPECT_EQ(call("datatypes"), 5);
  EXPECT_EQ(ReadCount::reads(), 1);
  EXPECT_EQ(call("objectcount"), 2);
  EXPECT_EQ(call("objectcount"), 2);
  EXPECT_EQ(ReadCount::reads(), 2);
  put("hello");
  EXPECT_EQ(call("datatypes"), 1);
  EXPECT_EQ(call("objectcount"), 0);
  EXPECT_EQ(ReadCount::reads(), 4);
}

TEST_F(ClipObjectTest, MessageBufferWrapsHeaderlessTextOnlyWhenAsked) {
  const struct {
    const char* text;
    // The flag works both ways. Going in, 1 asks for a header and a closing line; coming back, it
    // is 1 for the text that brought its own header and 0 for those without one.
    int16_t in;
    int16_t out;
    const char* begins;
    const char* ends;
  } cases[] = {
      {"#P newex 10 10 50 196617 print a;", 1, 0, "zub v2;", "#P pop;"},
      {"#P newex 10 10 50 196617 print a;", 0, 0, "#P newex", "print a;"},
      {kLegacyThree, 1, 1, "zub v2;", "#P pop;"},
  };
  for (const auto& c : cases) {
    put(c.text);
    binbuf* b = binbuf_new();
    int16_t flag = c.in;
    EXPECT_EQ(call("tobinbuf", b, &flag), 0) << c.text;
    EXPECT_EQ(flag, c.out) << c.text;
    char** h = sysmem_newhandle(0);
    long n = 0;
    binbuf_totext(b, h, &n);
    const std::string text(*h, size_t(n));
    EXPECT_EQ(text.rfind(c.begins, 0), 0u) << text;
    // The search starts two characters before the place of an exact ending, so up to two
    // characters, such as a line end, may follow the closing text.
    EXPECT_NE(text.find(c.ends, text.size() - std::strlen(c.ends) - 2), std::string::npos)
        << text;
    sysmem_freehandle(h);
    object_free(b);
  }
  // No text: the clipboard's code, the buffer untouched.
  put("");
  binbuf* b = binbuf_new();
  int16_t flag = 1;
  // An empty clipboard is an error even though wrapping was asked for: no header is made around
  // nothing.
  EXPECT_EQ(call("tobinbuf", b, &flag), -1);
  object_free(b);
}

TEST_F(ClipObjectTest, DictionariesGoThroughTheClipboardPlainOrCompressed) {
  auto* d = reinterpret_cast<dictionary*>(parse_json(kTwoBoxes));
  ASSERT_NE(d, nullptr);
  for (long compress : {0L, 1L}) {
    EXPECT_EQ(call("fromdictionary_compress", d, compress), 0);
    long n = 0;
    char** h = sysmem_newhandle(0);
    systemclip_gettext(&n, h);
    // The raw text is checked first, because the way back below gives the same dictionary for both
    // forms and would hide a missing compression.
    EXPECT_EQ(compression_istextcompressedjson(*h, n), compress) << *h;
    sysmem_freehandle(h);
    dictionary* back = nullptr;
    EXPECT_EQ(call("todictionary", &back), 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(json_text(back), json_text(d));
    // The dictionary read back is a new one and the caller frees it; d stays with the test and
    // serves both rounds.
    object_free(back);
  }
  object_free(d);
}

TEST_F(ClipObjectTest, TextThatIsNoDictionaryGivesNone) {
  put("{bad");
  dictionary* d = nullptr;
  EXPECT_NE(call("todictionary", &d), 0);
  EXPECT_EQ(d, nullptr);
  const auto rows = console_.rows();
  // Two rows are expected: one naming the clipboard object and one with the position of the error.
  // The size is asserted first, since both are indexed.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (ConsoleRow{1, clip_, "clipboard JSON conversion"}));
  EXPECT_EQ(rows[1].kind, 1);
  EXPECT_NE(rows[1].text.find("line="), std::string::npos) << rows[1].text;
  put("[1, 2]");
  // This text is valid JSON, but its top level is a list, so it is refused as well.
  EXPECT_EQ(call("todictionary", &d), -1);
  // With no place for the result the call returns -1. The cast gives the null the right pointer
  // type for the untyped call.
  EXPECT_EQ(call("todictionary", static_cast<dictionary**>(nullptr)), -1);
}

// The copy text lies between the marker and "#E", without the quotes or the space before "#E". If
// either end is missing or nothing lies between, there is none.
TEST_F(ClipObjectTest, CopyTextOfOldFormText) {
  const struct {
    const char* text;
    const char* copy;  // null: none
  } cases[] = {
      {"#P window clipboard copytext \"hello world\" #E;", "hello world"},
      {"#P window clipboard copytext plain words #E;", "plain words"},
      {"#P newex 1 1 2 2 print;", nullptr},                    // no marker
      {"#P window clipboard copytext", nullptr},               // marker at the end
      {"#P window clipboard copytext ", nullptr},              // nothing after it
      {"#P window clipboard copytext #E;", nullptr},           // "#E" at the start
      {"#P window clipboard copytext words", nullptr},         // no "#E"
      {"hello window clipboard copytext x #E", nullptr},       // not old-form text
  };
  for (const auto& c : cases) {
    put(c.text);
    // A new handle for each row, so text from an earlier row cannot pass for a result.
    char** h = sysmem_newhandle(0);
    const long r = call("getcopytext", h);
    if (c.copy) {
      EXPECT_EQ(r, 0) << c.text;
      EXPECT_STREQ(*h, c.copy) << c.text;
    } else {
      EXPECT_EQ(r, -1) << c.text;
    }
    sysmem_freehandle(h);
  }
}

TEST_F(ClipObjectTest, RawDataInAndOutAndClearing) {
  // The length counts, not the end of the string: 5 bytes of "hello there" store "hello".
  EXPECT_EQ(call("setdata", 5L, 1L, "hello there"), 0);
  char** h = sysmem_newhandle(0);
  EXPECT_EQ(call("getdata", h, 1L), 0);
  EXPECT_STREQ(*h, "hello");
  // Type 8 is refused in both directions, and the text stored above is not replaced by the
  // attempt.
  EXPECT_EQ(call("setdata", 5L, 8L, "image"), -1);
  EXPECT_EQ(call("getdata", h, 8L), -1);
  EXPECT_EQ(call("getimage", static_cast<void*>(nullptr)), -1);
  EXPECT_EQ(call("clear"), 0);
  EXPECT_EQ(call("datatypes"), 0);
  // After clearing, asking for text is an error, not an empty result.
  EXPECT_EQ(call("getdata", h, 1L), -1);
  sysmem_freehandle(h);

  binbuf* b = binbuf_new();
  char text[] = "#P newex 1 2 3 4 print;";
  // binbuf_text takes the address of a pointer, which an array cannot supply, so a separate
  // pointer is used.
  char* cp = text;
  binbuf_text(b, &cp, long(std::strlen(text)));
  EXPECT_EQ(call("frombinbuf", b), 0);
  // The buffer arrives as text that starts with "#P", so the answer is 2 + 1 = 3, old form and
  // plain text.
  EXPECT_EQ(call("datatypes"), 3);
  object_free(b);
}

}  // namespace
}  // namespace zub::test
