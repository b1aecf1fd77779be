// Old-format patcher text through the loader's text road: the old box messages make boxes of the
// current classes, placeholders keep unknown ones, and the bindings of "#P", "#PO" and "#BP"
// are what they were once the text is read.
#include "patcher/oldformat.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/files/filetypes.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "loader/loader.h"
#include "objects/services.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/boxio.h"
#include "patcher/inletbox.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "patcher/records.h"
#include "tests/loader/loader_fixture.h"
#include "tests/support/hook_guard.h"

namespace zub::test {
namespace {

// The comment box is not built: a stand-in class of that name keeps the arguments it was made
// with and makes nothing, so that the placeholder takes its place.
std::vector<std::string> g_comment_args;
void* comment_standin_new(symbol*, long argc, atom* argv) {
  g_comment_args.clear();
  for (long i = 1; i < argc; ++i)
    g_comment_args.push_back(argv[i].type == ATYPE_SYMBOL ? argv[i].value.w_sym->name
                                                           : std::to_string(atom_getlong(&argv[i])));
  return nullptr;
}

class OldFormatTest : public LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    if (!class_findbyname(gensym("box"), gensym("comment"))) {
      zubclass* c = class_new("comment", zub::to_method(&comment_standin_new), nullptr,
                              long(sizeof(object)), nullptr, ATYPE_GIMME, 0);
      class_register(gensym("box"), c);
    }
  }
  t_jpatcher* load_text(const std::string& name, const std::string& text) {
    paths_.write(name, text);
    return static_cast<t_jpatcher*>(
        keep(lowload_type(name.c_str(), paths_.id(), zub::fourcc("TEXT"), 0, nullptr, 0)));
  }
  static std::string classname(void* b) {
    return b ? object_classname(jbox_getobject(static_cast<t_jbox*>(b)))->name : "(none)";
  }
  // In the order they were made (the patcher numbers the newest first).
  static std::vector<t_jbox*> boxes(t_jpatcher* p) {
    std::vector<t_jbox*> out;
    for (long i = 0; t_jbox* b = jpatcher_getnthobject(p, i); ++i) out.insert(out.begin(), b);
    return out;
  }

  HookGuard<void* (*)(symbol*, long, atom*)> comlet_{objects::services().comlet_new, &::comlet_new};
};

TEST_F(OldFormatTest, ObjectBoxesAndCordsOfOldTextRun) {
  void* was_P = gensym("#P")->thing;
  void* was_PO = gensym("#PO")->thing;
  t_jpatcher* p = load_text("sum.pat",
                            "#N vpatcher 10 10 400 400;\n"
                            "#P newex 20 20 50 196617 int 5;\n"
                            "#P newex 20 60 50 196617 + 10;\n"
                            "#P newex 20 100 70 196617 print sum;\n"
                            "#P connect 2 0 1 0;\n"
                            "#P connect 1 0 0 0;\n"
                            "#P pop;\n");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(gensym("#P")->thing, was_P);
  EXPECT_EQ(gensym("#PO")->thing, was_PO);
  std::vector<t_jbox*> all = boxes(p);
  ASSERT_EQ(all.size(), 3u);
  t_jbox* num = nullptr;
  for (t_jbox* b : all) {
    t_rect r{};
    jbox_get_patching_rect(b, &r);
    if (r.y == 20) num = b;
  }
  ASSERT_NE(num, nullptr);
  console_.clear();
  object_method(jbox_getobject(num), gensym("bang"));
  EXPECT_TRUE(console_.has(0, "15")) << ::testing::PrintToString(console_.texts());
}

TEST_F(OldFormatTest, OldBoxMessagesBecomeBoxesOfTheirClasses) {
  gensym("_preset")->thing = nullptr;
  t_jpatcher* p = load_text("kinds.pat",
                            "#N vpatcher 10 10 400 400;\n"
                            "#N comlet the left one;\n"
                            "#P inlet 30 10 15;\n"
                            "#P inlet 80 10 15;\n"
                            "#P user com 20 40 100 196617 hello;\n"
                            "#P vpicture 40 200 50 50 nothere.png;\n"
                            "#P newex 120 300 50 196617 zubnosuchclass 1 2;\n"
                            "#P pop;\n");
  ASSERT_NE(p, nullptr);
  std::vector<t_jbox*> all = boxes(p);
  ASSERT_EQ(all.size(), 5u);

  // The comment goes to the first inlet box only; both are squares.
  auto comment_of = [](t_jbox* b) {
    symbol* s = object_attr_getsym(b, gensym("comment"));
    return std::string(s ? s->name : "");
  };
  EXPECT_EQ(classname(all[0]), "inlet");
  EXPECT_EQ(comment_of(all[0]), "the left one");
  EXPECT_EQ(comment_of(all[1]), "");
  t_rect r{};
  jbox_get_patching_rect(all[0], &r);
  EXPECT_EQ(r.width, r.height);
  EXPECT_EQ(r.width, 15);

  // "user com" asks for a comment box whose first argument is "twobytecomment".
  ASSERT_FALSE(g_comment_args.empty());
  EXPECT_EQ(g_comment_args[0], "twobytecomment");
  // "vpicture" asks for "fpic"; without that class a placeholder holds the place, 100 x 20.
  struct Placed {
    size_t index;
    double x, y;
  };
  for (const Placed& c : {Placed{3, 40, 200}, Placed{4, 120, 300}}) {
    jbox_get_patching_rect(all[c.index], &r);
    EXPECT_EQ(r.x, c.x);
    EXPECT_EQ(r.y, c.y);
  }
  jbox_get_patching_rect(all[3], &r);
  EXPECT_EQ(r.width, 100);
  EXPECT_EQ(r.height, 20);
}

TEST_F(OldFormatTest, AnObjectBoxNeverTakesThePatcherItIsIn) {
  // The subpatcher is never popped: the object box that follows is made inside it, and the
  // newest object (that very subpatcher) must not become its object.
  paths_.write("unpopped.pat",
               "#N vpatcher 1 1 100 100;\n"
               "#N vpatcher 1 1 50 50;\n"
               "#P newobj 5 8 40 196617 p inner;\n");
  auto* made = static_cast<object*>(
      lowload_type("unpopped.pat", paths_.id(), zub::fourcc("TEXT"), 0, nullptr, 0));
  ASSERT_NE(made, nullptr);
  ASSERT_NE(object_classname(made), gensym("jpatcher")) << "the text's last object is the box";
  auto* box = reinterpret_cast<t_jbox*>(made);
  t_jpatcher* inner = box->b_patcher;
  ASSERT_NE(inner, nullptr);
  EXPECT_NE(jbox_getobject(box), reinterpret_cast<object*>(inner));
  // Nothing holds the two patchers the text left open: they are freed here.
  object* outer = inner->p_creatorpatcher;
  object_free(inner);
  if (outer) object_free(outer);
}

TEST_F(OldFormatTest, CreationMessagesAnswerAndRestoreBindings) {
  t_jpatcher* p = new_patcher();
  symbol* P = gensym("#P");
  int marker = 0;
  P->thing = &marker;
  atom a[6];
  atom_setsym(&a[0], gensym("com"));
  atom_setlong(&a[1], 10);
  atom_setlong(&a[2], 10);
  atom_setlong(&a[3], 100);
  atom_setlong(&a[4], 196617);
  atom_setsym(&a[5], gensym("hi"));
  g_comment_args.clear();
  t_jbox* c = jpatcher_newinstance(p, gensym("user"), 6, a);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(g_comment_args, (std::vector<std::string>{"twobytecomment", "10", "10", "100", "196617", "hi"}));
  EXPECT_EQ(P->thing, &marker);
  EXPECT_EQ(p->p_lastbox, reinterpret_cast<object*>(c));

  // No class name, or a preset while one is bound: nothing is made.
  EXPECT_EQ(jpatcher_newinstance(p, gensym("user"), 0, nullptr), nullptr);
  gensym("_preset")->thing = p;
  EXPECT_EQ(jpatcher_newinstance(p, gensym("preset"), 2, a + 1), nullptr);
  gensym("_preset")->thing = nullptr;
  EXPECT_EQ(P->thing, &marker);

  // Pasting old text into a patcher fills it, and restores "#P" and "#PO".
  binbuf* b = binbuf_new();
  const char* text = "#N vpatcher 1 1 100 100; #P newex 5 5 40 196617 + 1; #P pop;";
  ASSERT_EQ(binbuf_text(b, const_cast<char**>(&text), long(std::strlen(text))), 0);
  const size_t before = boxes(p).size();
  EXPECT_EQ(jpatcher_pastefrombinbuf(p, b, 1), 0);
  EXPECT_EQ(boxes(p).size(), before + 1);
  EXPECT_EQ(P->thing, &marker);
  EXPECT_EQ(gensym("#PO")->thing, nullptr);
  object_free(b);
  P->thing = nullptr;
}

}  // namespace
}  // namespace zub::test
