// Box fonts and text: sizes and justification, old documents' sizes, fitting the width to the
// text or to a number of lines, and font changes that keep the width in proportion.
#include "patcher/boxtext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

#include "graphics/font.h"
#include "graphics/fontinfo.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/patcherops.h"
#include "patcher/textfield.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/json_doc.h"

namespace zub::test {
namespace {

class BoxTextTest : public PatcherTest {
 protected:
  static void set_float(t_jbox* b, const char* attr, double v) {
    atom a;
    atom_setfloat(&a, v);
    object_attr_setvalueof(b, S(attr), 1, &a);
  }
  static void set_long(t_jbox* b, const char* attr, long v) {
    atom a;
    atom_setlong(&a, v);
    object_attr_setvalueof(b, S(attr), 1, &a);
  }
  static long lines_at_width(t_jbox* b) {
    long lines = 0;
    double ratio = 0;
    jbox_measuretext(b, S("patching_rect"), &lines, &ratio);
    return lines;
  }
  static const char* kLong;
};

const char* BoxTextTest::kLong =
    "the quick brown fox jumps over the lazy dog and keeps running across the wide field "
    "until the sun goes down behind the hills far away from the town where it was born";

TEST_F(BoxTextTest, SizesAndJustification) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_text(p, "text");
  set_float(b, "fontsize", 2);
  EXPECT_EQ(b->b_fontsize, 4);
  set_float(b, "fontsize", 18);
  EXPECT_EQ(b->b_fontsize, 18);

  struct Case {
    long set, stored;
    char code;
  } cases[] = {{7, 0, 1}, {1, 1, 4}, {2, 2, 2}, {0, 0, 1}, {-3, 0, 1}};
  for (const Case& c : cases) {
    set_long(b, "textjustification", c.set);
    EXPECT_EQ(b->b_textjustification, c.stored) << c.set;
    EXPECT_EQ(textfield_get_justification(jbox_get_textfield(b)), c.code) << c.set;
  }
  // A symbol changes nothing.
  atom a;
  atom_setsym(&a, S("center"));
  object_attr_setvalueof(b, S("textjustification"), 1, &a);
  EXPECT_EQ(b->b_textjustification, 0);
}

// The text is laid out again when its justification changes while it is being edited: the
// views hear "textchanged" then, and only then.
TEST_F(BoxTextTest, AJustificationChangeWhileEditingTellsTheViewsTheTextChanged) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_text(p, "text");
  object* view = add_view(p);
  const std::string changed = std::string("box textchanged ") + jbox_get_id(b)->name;
  auto told = [&] { return std::count(view_log().begin(), view_log().end(), changed); };
  view_log().clear();
  set_long(b, "textjustification", 1);
  EXPECT_EQ(told(), 0);
  object* f = jbox_get_textfield(b);
  object_method(f, S("seteditview"), view);
  view_log().clear();
  set_long(b, "textjustification", 2);
  EXPECT_EQ(told(), 1);
  object_method(f, S("seteditview"), nullptr);
  view_log().clear();
  set_long(b, "textjustification", 0);
  EXPECT_EQ(told(), 0);
  EXPECT_EQ(textfield_get_justification(f), 1);
}

// A font change is told to the patcher's views: to each view there is when the change is made on
// the main thread, and, when it is made on another thread, to the views there are once the
// notice reaches the main thread (a view that came meanwhile hears it too).
TEST_F(BoxTextTest, FontChangesAreToldToTheViews) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_text(p, "text");
  ASSERT_NE(b, nullptr);
  const std::string changed = std::string("box fontchanged ") + jbox_get_id(b)->name;
  auto told = [&] { return std::count(view_log().begin(), view_log().end(), changed); };
  // Without a view the box still takes the font.
  set_float(b, "fontsize", 15);
  EXPECT_EQ(b->b_fontsize, 15);
  std::thread([b] { jbox_fontchanged(b, nullptr); }).join();
  add_view(p);
  view_log().clear();
  run_queue();
  EXPECT_EQ(told(), 1);
  view_log().clear();
  set_float(b, "fontsize", 17);
  EXPECT_EQ(told(), 1);
  view_log().clear();
  jbox_fontchanged(b, nullptr);
  EXPECT_EQ(told(), 1);
}

TEST_F(BoxTextTest, OldDocumentsScaleFontSizesByTheFontsRatio) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_text(p, "text");
  t_jfont* f = jfont_create(b->b_fontname->name, 0, 0, 12);
  const double ratio = jfont_get_heighttocharheightratio(f);
  jfont_destroy(f);
  EXPECT_NEAR(ratio, 1.254, 0.01);  // "Arial" is drawn as DejaVu Sans
  p->p_fileversion = 0;
  set_float(b, "fontsize", 12);
  EXPECT_NEAR(b->b_fontsize, 16 / ratio, 1e-6);
  p->p_fileversion = 1;
  set_float(b, "fontsize", 12);
  EXPECT_EQ(b->b_fontsize, 12);
}

TEST_F(BoxTextTest, RelineFitsTheWidthToALineCount) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_text(p, "alpha beta gamma delta", 60, 20);
  ASSERT_GT(lines_at_width(b), 1);
  view_log().clear();
  add_view(p);
  jbox_reline(b, S("patching_rect"), 1);
  EXPECT_EQ(lines_at_width(b), 1);
  EXPECT_GT(b->b_patching_rect.width, 60);
  EXPECT_LE(b->b_patching_rect.width, 1200);
  const std::string id = jbox_get_id(b)->name;
  EXPECT_NE(std::find(view_log().begin(), view_log().end(), "box textchanged " + id),
            view_log().end());

  // Back to two lines: the width shrinks until it wraps.
  jbox_reline(b, S("patching_rect"), 2);
  EXPECT_EQ(lines_at_width(b), 2);

  // A text no width up to 1200 puts on one line keeps its width.
  std::string huge;
  for (int i = 0; i < 40; ++i) huge += "wordswordswords ";
  t_jbox* wide = add_text(p, huge, 150, 20);
  jbox_reline(wide, S("patching_rect"), 1);
  EXPECT_EQ(wide->b_patching_rect.width, 150);

  // An ellipsis field is never re-lined.
  t_jbox* cut = add_text(p, "alpha beta gamma delta", 60, 20);
  textfield_set_useellipsis(jbox_get_textfield(cut), 1);
  jbox_reline(cut, S("patching_rect"), 1);
  EXPECT_EQ(cut->b_patching_rect.width, 60);
}

void* canvas_rect(object*, t_rect* r) {
  *r = t_rect{0, 0, 305, 400};
  return nullptr;
}

TEST_F(BoxTextTest, FixwidthFitsTheTextInTheRoomThereIs) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_text(p, BoxTextTest::kLong, 50, 20);
  object_method_typed(b, S("bfixwidth"), 0, nullptr, nullptr);
  EXPECT_GT(b->b_patching_rect.width, 500);
  EXPECT_LE(b->b_patching_rect.width, 602);
  EXPECT_GT(lines_at_width(b), 1);

  // With a view: up to the right edge of its visible canvas, less the box's x and 5.
  zubclass* c = class_new("canvasview", nullptr, nullptr, long(sizeof(object) + 16), nullptr, 0);
  class_addmethod(c, zub::direct_method<&canvas_rect>(), "getvisiblecanvasrect", ATYPE_CANT, 0);
  auto* view = static_cast<object*>(object_alloc(c));
  atom a;
  atom_setobj(&a, view);
  object_method_typed(b, S("bfixwidth"), 1, &a, nullptr);
  EXPECT_LE(b->b_patching_rect.width, 305 - 10 - 5 + 2);
  EXPECT_GT(b->b_patching_rect.width, 200);
  object_free(view);

  // An empty text changes nothing.
  t_jbox* empty = add_text(p, "", 50, 20);
  object_method_typed(empty, S("bfixwidth"), 0, nullptr, nullptr);
  EXPECT_EQ(empty->b_patching_rect.width, 50);
}

TEST_F(BoxTextTest, FontChangesKeepTheWidthInProportion) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_text(p, "proportion", 100, 20);
  double ratio = 0;
  long lines = 0;
  jbox_measuretext(b, S("patching_rect"), &lines, &ratio);
  set_float(b, "fontsize", 24);
  EXPECT_EQ(lines_at_width(b), 1);
  double after = 0;
  jbox_measuretext(b, S("patching_rect"), &lines, &after);
  EXPECT_NEAR(after, ratio, 0.03);
  EXPECT_GT(b->b_patching_rect.width, 150);

  // Switched off, the width stays.
  g_zub_fixwidth_onfontchange = 0;
  const double width = b->b_patching_rect.width;
  set_float(b, "fontsize", 10);
  EXPECT_EQ(b->b_patching_rect.width, width);
  g_zub_fixwidth_onfontchange = 1;

  // A style about to change the font measures first; the update uses that measurement.
  jbox_premeasuretext(b);
  ASSERT_NE(b->b_pendingmeasure, nullptr);
  jbox_updatefont(b, nullptr, b->b_fontname, 20, 0, 0);
  EXPECT_EQ(b->b_pendingmeasure, nullptr);
  jbox_measuretext(b, S("patching_rect"), &lines, &after);
  EXPECT_EQ(lines, 1);
}

TEST_F(BoxTextTest, LoadingMeasuresOncePerFont) {
  t_jpatcher* p = new_patcher();
  add_view(p);
  t_jbox* b = add_text(p, "a box with its own font", 80, 20,
                       R"("fontname": "Arial", "fontsize": 16, "fontface": 1, )"
                       R"("textjustification": 1, "textcolor": [0, 0, 1, 1])");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->b_fontsize, 16);
  EXPECT_EQ(b->b_fontface, 1);
  object* f = jbox_get_textfield(b);
  EXPECT_LE(patcher::textfield_measurecount(f), 1);
  // A view sizing the box measures once more at most.
  painted(b);
  jbox_validaterects(b);
  const long after = patcher::textfield_measurecount(f);
  EXPECT_LE(after, 2);
  jbox_validaterects(b);
  EXPECT_EQ(patcher::textfield_measurecount(f), after);
}

TEST_F(BoxTextTest, OldFontMessagesAndTextAtoms) {
  fontinfo_init();
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_text(p, "one two", 100, 20);
  object_method(b, S("bfont"), 10L, 3L);
  EXPECT_EQ(b->b_fontname, S("Geneva"));
  EXPECT_EQ(b->b_fontsize, 10);
  object_method(b, S("bfont"), 0L, 31000L);  // an unknown number is "Arial"; no size: kept
  EXPECT_EQ(b->b_fontname, S("Arial"));
  EXPECT_EQ(b->b_fontsize, 10);

  // The box's text atoms become the text field's text.
  EXPECT_STREQ(static_cast<const char*>(object_method(jbox_get_textfield(b), S("getptr"))),
               "one two");
  atom words[3];
  atom_setsym(&words[0], S("three"));
  atom_setlong(&words[1], 4);
  atom_setfloat(&words[2], 5.5);
  atombuf_free(b->b_boxatoms);
  b->b_boxatoms = atombuf_new(3, words);
  EXPECT_EQ(jbox_updatetextfield_safe(b, 1), 0);
  EXPECT_STREQ(static_cast<const char*>(object_method(jbox_get_textfield(b), S("getptr"))),
               "three 4 5.5");
}

// A box's text comes from its dictionary whatever form the document gave it in: a string, a
// symbol, the text field's own dictionary, or among more keys than a box usually has.
TEST_F(BoxTextTest, TheTextIsReadWhereverTheBoxDictionaryKeepsIt) {
  std::string many;
  for (int i = 0; i < 40; ++i) many += ", \"k" + std::to_string(i) + "\": " + std::to_string(i);
  const std::string rect = R"("zubclass": "texttestbox", "patching_rect": [10, 20, 100, 20])";
  struct Case {
    std::string json;
    const char* symbol_text;  // given as a symbol in place of the document's "text", when set
    const char* expect;
  } cases[] = {
      {"{" + rect + R"(, "text": "one 2 three"})", nullptr, "one 2 three"},
      {"{" + rect + R"(, "text": "placeholder"})", "four five", "four five"},
      {"{" + rect + R"(, "textfield": {"text": "from the field"}})", nullptr, "from the field"},
      {"{" + rect + many + R"(, "text": "after many keys"})", nullptr, "after many keys"},
      {"{" + rect + R"(, "text": ""})", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    t_jpatcher* p = new_patcher();
    auto* doc = reinterpret_cast<dictionary*>(parse_json("{\"box\": " + c.json + "}"));
    ASSERT_NE(doc, nullptr);
    if (c.symbol_text) {
      object* box = nullptr;
      ASSERT_EQ(dictionary_getdictionary(doc, S("box"), &box), ERR_NONE);
      dictionary_appendsym(reinterpret_cast<dictionary*>(box), S("text"), S(c.symbol_text));
    }
    atom a, rv;
    atom_setobj(&a, doc);
    atom_setobj(&rv, nullptr);
    jpatcher_newobject(p, S("newobject"), 1, &a, &rv);
    object_free(doc);
    auto* b = static_cast<t_jbox*>(static_cast<void*>(rv.value.w_obj));
    ASSERT_NE(b, nullptr);
    const char* text =
        static_cast<const char*>(object_method(jbox_get_textfield(b), S("getptr")));
    EXPECT_STREQ(text ? text : "", c.expect);
  }
}

}  // namespace
}  // namespace zub::test
