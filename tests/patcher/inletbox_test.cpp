// Inlet and outlet boxes inside subpatchers: the holder's inlets and outlets they make, the
// messages through them, their numbers, assistance, saving, old-format arguments and freeing.
#include "patcher/inletbox.h"

#include <gtest/gtest.h>

#include <string>

#include "graphics/context.h"
#include "graphics/surface.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/symbol.h"
#include "patcher/bogus.h"
#include "patcher/box.h"
#include "patcher/boxio.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "patcher/services.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/json_doc.h"

namespace zub::test {
namespace {

// A parent with [int 7] into the right inlet and [int 5] into the left inlet of [p sub], whose
// outlet goes to [print out]. Inside: the left inlet box (x 20) feeds [+ 10] into the outlet box;
// the right one (x 100, listed first) feeds [print right].
const char* const kDocument = R"({"patcher": {"boxes": [
    {"box": {"id": "obj-1", "zubclass": "newobj", "text": "int 5", "patching_rect": [20, 20, 50, 22]}},
    {"box": {"id": "obj-2", "zubclass": "newobj", "text": "int 7", "patching_rect": [120, 20, 50, 22]}},
    {"box": {"id": "obj-3", "zubclass": "newobj", "text": "p sub", "patching_rect": [20, 80, 150, 22],
      "patcher": {"boxes": [
        {"box": {"id": "in-r", "zubclass": "inlet", "comment": "right", "patching_rect": [100, 10, 30, 30]}},
        {"box": {"id": "in-l", "zubclass": "inlet", "comment": "left", "patching_rect": [20, 10, 30, 30]}},
        {"box": {"id": "add", "zubclass": "newobj", "text": "+ 10", "patching_rect": [20, 60, 40, 22]}},
        {"box": {"id": "pr", "zubclass": "newobj", "text": "print right", "patching_rect": [100, 60, 80, 22]}},
        {"box": {"id": "out", "zubclass": "outlet", "patching_rect": [20, 110, 30, 30]}}],
       "lines": [
        {"patchline": {"source": ["in-l", 0], "destination": ["add", 0]}},
        {"patchline": {"source": ["in-r", 0], "destination": ["pr", 0]}},
        {"patchline": {"source": ["add", 0], "destination": ["out", 0]}}]}}},
    {"box": {"id": "obj-4", "zubclass": "newobj", "text": "print out", "patching_rect": [20, 140, 70, 22]}}],
  "lines": [
    {"patchline": {"source": ["obj-1", 0], "destination": ["obj-3", 0]}},
    {"patchline": {"source": ["obj-2", 0], "destination": ["obj-3", 1]}},
    {"patchline": {"source": ["obj-3", 0], "destination": ["obj-4", 0]}}]}})";

// Answers "(none)" both when the key is missing and when its text is null, so a failed lookup
// shows as a readable mismatch. The text is copied into the result, which therefore stays valid
// after the dictionary is freed.
std::string string_at(dictionary* d, const char* key) {
  const char* text = nullptr;
  return dictionary_getstring(d, gensym(key), &text) == ERR_NONE && text ? text : "(none)";
}

class InletBoxTest : public PatcherTest {
 protected:
  // The checks are fatal because the tests use holder_ and sub_ without testing them for null;
  // GoogleTest skips the test body when SetUp fails this way.
  void SetUp() override {
    PatcherTest::SetUp();
    auto* d = reinterpret_cast<dictionary*>(parse_json(kDocument));
    ASSERT_NE(d, nullptr);
    top_ = new_patcher(d);
    object_free(d);
    ASSERT_NE(top_, nullptr);
    holder_ = jpatcher_getboxfromid(top_, S("obj-3"));
    ASSERT_NE(holder_, nullptr);
    // The object held by the [p sub] box is the subpatcher itself, so the cast gives the patcher
    // whose boxes inner() looks up by id.
    sub_ = reinterpret_cast<t_jpatcher*>(jbox_getobject(holder_));
    ASSERT_NE(sub_, nullptr);
  }
  t_jbox* inner(const char* id) { return jpatcher_getboxfromid(sub_, S(id)); }
  // The buffer starts zeroed, so a box that writes nothing gives an empty string. ASSIST_OUTLET is
  // passed for inlet boxes and outlet boxes alike.
  static std::string assist(t_jbox* b) {
    char text[ASSIST_STRING_MAX] = {0};
    object_method(b, S("assist"), nullptr, reinterpret_cast<void*>(ASSIST_OUTLET), nullptr, text);
    return text;
  }
  // The method's pointer-sized result carries a plain number, so it is cast back to an integer and
  // never followed.
  static long index_of(t_jbox* b) {
    return long(reinterpret_cast<intptr_t>(object_method(b, S("getindex"))));
  }
  // Walks all the cords of the parent and counts those that end at the holder, whichever inlet
  // they enter. Of the document's three cords two do; the one from the holder to [print out] is
  // not counted.
  long lines_into_holder() {
    long n = 0;
    for (object* l = jpatcher_get_firstline(top_); l;
         l = reinterpret_cast<object*>(jpatchline_get_nextline(reinterpret_cast<t_jpatchline*>(l))))
      if (jpatchline_get_box2(reinterpret_cast<t_jpatchline*>(l)) == holder_) ++n;
    return n;
  }

  t_jpatcher* top_ = nullptr;
  t_jpatcher* sub_ = nullptr;
  t_jbox* holder_ = nullptr;
};

TEST_F(InletBoxTest, TheHolderGetsAnInletPerInletBoxInXOrderAndMessagesPassThrough) {
  EXPECT_EQ(jbox_numinlets(holder_), 2);
  EXPECT_EQ(jbox_numoutlets(holder_), 1);
  // Numbers start at 1 and follow x, not the order in the document: "in-l" at x 20 is 1 and "in-r"
  // at x 100 is 2, though "in-r" is listed first. Outlet boxes are numbered separately, so "out"
  // is 1 as well.
  EXPECT_EQ(index_of(inner("in-l")), 1);
  EXPECT_EQ(index_of(inner("in-r")), 2);
  EXPECT_EQ(index_of(inner("out")), 1);

  console_.clear();
  // The 5 enters the left inlet, becomes 15 in [+ 10] and leaves through the outlet box to [print
  // out]. The 7 enters the right inlet and reaches [print right] unchanged, which shows that the
  // two inlets are not swapped.
  object_method(jbox_getobject(jpatcher_getboxfromid(top_, S("obj-1"))), S("bang"));
  object_method(jbox_getobject(jpatcher_getboxfromid(top_, S("obj-2"))), S("bang"));
  EXPECT_TRUE(console_.has(0, "15")) << ::testing::PrintToString(console_.texts());
  EXPECT_TRUE(console_.has(0, "7")) << ::testing::PrintToString(console_.texts());
}

TEST_F(InletBoxTest, AssistanceIsTheQuotedCommentOrTheDefault) {
  EXPECT_EQ(assist(inner("in-l")), "\"left\"");
  EXPECT_EQ(assist(inner("out")), "Sends Messages Out Patcher's Outlet");
  t_jbox* lone = add_json(new_patcher(), R"({"zubclass": "inlet", "patching_rect": [0, 0, 30, 30]})");
  ASSERT_NE(lone, nullptr);
  EXPECT_EQ(assist(lone), "Outputs Incoming Messages to Patcher");

  // A comment too long for the text is cut between characters, never inside one.
  std::string long_comment;
  // The comment becomes 600 bytes long, and as each character takes two bytes, a cut at an
  // arbitrary byte could split one.
  for (int i = 0; i < 300; ++i) long_comment += "\xC3\xA9";  // two bytes each
  atom a;
  atom_setsym(&a, gensym(long_comment.c_str()));
  object_attr_setvalueof(lone, S("comment"), 1, &a);
  const std::string cut = assist(lone);
  EXPECT_LT(cut.size(), size_t(ASSIST_STRING_MAX));
  // One quote and k whole characters make 1 + 2k bytes, which is odd. Half a character or a
  // closing quote would make the size even.
  EXPECT_EQ(cut.size() % 2, 1u);  // the opening quote and whole two-byte characters
  EXPECT_EQ(cut.substr(0, 3), "\"\xC3\xA9");
}

TEST_F(InletBoxTest, AnInletBoxOfAPatcherWithoutAHolderHasNumberZero) {
  t_jbox* lone = add_json(new_patcher(), R"({"zubclass": "inlet", "patching_rect": [0, 0, 30, 30]})");
  ASSERT_NE(lone, nullptr);
  EXPECT_EQ(index_of(lone), 0);
  EXPECT_EQ(jbox_numoutlets(lone), 1);
}

TEST_F(InletBoxTest, SavingWritesTheCommentAndTheIndex) {
  dictionary* d = dictionary_new();
  object_method(inner("in-r"), S("jsave"), d);
  EXPECT_EQ(string_at(d, "comment"), "right");
  long index = 0;
  ASSERT_EQ(dictionary_getlong(d, S("index"), &index), ERR_NONE);
  EXPECT_EQ(index, 2);
  object_free(d);
}

TEST_F(InletBoxTest, FreeingAnInletBoxTakesTheHoldersInletAndItsCords) {
  ASSERT_EQ(lines_into_holder(), 2);
  // The box is freed directly, not through its patcher, so its own freeing has to take away the
  // holder's right inlet and the cord from obj-2. The cord from obj-1 enters the other inlet and
  // must stay.
  object_free(inner("in-r"));
  EXPECT_EQ(jbox_numinlets(holder_), 1);
  EXPECT_EQ(lines_into_holder(), 1);
  // The remaining inlet still carries messages in.
  console_.clear();
  object_method(jbox_getobject(jpatcher_getboxfromid(top_, S("obj-1"))), S("bang"));
  EXPECT_TRUE(console_.has(0, "15")) << ::testing::PrintToString(console_.texts());
}

TEST_F(InletBoxTest, ASecondHolderIsRefused) {
  console_.clear();
  // The subpatcher already sits in holder_, so asking it to settle in another patcher must report
  // an error and leave the link to its first box as it was.
  object_method(sub_, S("imbed"), top_);
  EXPECT_TRUE(console_.has(1, "patcher: already in a box"))
      << ::testing::PrintToString(console_.texts());
  EXPECT_EQ(jpatcher_get_box(sub_), reinterpret_cast<object*>(holder_));
}

TEST_F(InletBoxTest, OldFormatArgumentsMakeASquareBoxAndTakeThePendingComment) {
  atom words[2];
  atom_setsym(&words[0], S("the"));
  atom_setsym(&words[1], S("operand"));
  // The words are joined with a space and wait outside any box until the next old-format inlet or
  // outlet takes them, so this call has to come before jinlet_stdargs.
  comlet_new(S("comlet"), 2, words);
  atom place[3];
  atom_setlong(&place[0], 10);
  atom_setlong(&place[1], 20);
  atom_setlong(&place[2], 15);
  dictionary* d = dictionary_new();
  // The three atoms are x 10, y 20 and one size, 15, which serves as both width and height.
  jinlet_stdargs(d, S("inlet"), 3, place);
  long n = 0;
  atom* rect = nullptr;
  ASSERT_EQ(dictionary_getatoms(d, S("patching_rect"), &n, &rect), ERR_NONE);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(atom_getlong(&rect[2]), 15);
  EXPECT_EQ(atom_getlong(&rect[3]), 15);
  EXPECT_EQ(string_at(d, "comment"), "the operand");
  object_free(d);

  // The next box starts without one; missing atoms count as 0.
  d = dictionary_new();
  // Only the first atom, x, is passed, so y and the size are the missing ones.
  joutlet_stdargs(d, S("outlet"), 1, place);
  EXPECT_FALSE(dictionary_hasentry(d, S("comment")));
  ASSERT_EQ(dictionary_getatoms(d, S("patching_rect"), &n, &rect), ERR_NONE);
  EXPECT_EQ(atom_getlong(&rect[1]), 0);
  EXPECT_EQ(atom_getlong(&rect[3]), 0);
  object_free(d);
}

// The view_graphics hook is a plain function pointer and cannot capture anything, so the context
// reaches it through this global.
t_jgraphics* g_inletbox_context = nullptr;
t_jgraphics* inletbox_graphics(object*) { return g_inletbox_context; }

TEST_F(InletBoxTest, PaintingRefreshesTheNumberAndDrawsTheTriangle) {
  t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 40, 40);
  g_inletbox_context = jgraphics_create(s);
  auto* right = reinterpret_cast<t_jinlet*>(inner("in-r"));
  // The number is spoiled on purpose: only a paint that works it out again can bring it back to 2.
  right->j_index = 0;
  {
    // The inner scope puts the hook back before the context it hands out is destroyed.
    HookGuard h(patcher::view_services().view_graphics, &inletbox_graphics);
    object* view = add_view(sub_);
    object_method(right, S("paint"), view);
  }
  EXPECT_EQ(right->j_index, 2);
  // The triangle's tip, at (0.5, 0.8) of the box, has the triangle's colour.
  t_jrgba c{};
  // For a 30 by 30 box the tip is at (15, 24). The box lies at (100, 10) in its patcher, outside
  // this 40 by 40 surface, so the paint has to draw relative to the box's own corner.
  jgraphics_image_surface_get_pixel(s, 15, 24, &c);
  EXPECT_NEAR(c.red, right->j_tricolor.red, 0.02);
  EXPECT_GT(c.alpha, 0.9);
  jgraphics_destroy(g_inletbox_context);
  jgraphics_surface_destroy(s);
  g_inletbox_context = nullptr;
}

}  // namespace
}  // namespace zub::test
