// The text field: its buffer and notifications, its layout cache, the text each view shows, and
// what it paints.
#include "patcher/textfield.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/context.h"
#include "graphics/surface.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/boxtext.h"
#include "patcher/patcher.h"
#include "patcher/patcherdoc.h"
#include "patcher/services.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/json_doc.h"

namespace zub::test {
namespace {

class TextfieldTest : public PatcherTest {
 protected:
  static object* field(t_jbox* b) { return jbox_get_textfield(b); }
  static std::string text(t_jbox* b) {
    return static_cast<const char*>(object_method(field(b), S("getptr")));
  }
  static long settext(object* f, const char* t) {
    return long(reinterpret_cast<intptr_t>(object_method(f, S("settext"), t)));
  }
  // "getlayoutinfo" with option 1 at the width: width, height, lines.
  struct Info {
    double width, height;
    long lines;
    double minwidth, minheight;
  };
  static Info layout(object* f, double width) {
    Info i{width, 0, 0, 0, 0};
    object_method(f, S("getlayoutinfo"), 1L, &i.width, &i.height, &i.lines, &i.minwidth,
                  &i.minheight);
    return i;
  }
  static long measures(object* f) { return patcher::textfield_measurecount(f); }
  std::vector<std::string> notices(const char* what) {
    std::vector<std::string> out;
    for (const std::string& row : view_log())
      if (row.rfind(std::string("box ") + what + " ", 0) == 0) out.push_back(row);
    return out;
  }
};

TEST_F(TextfieldTest, ConstructionNeedsAnOwner) {
  EXPECT_EQ(object_new_typed(S("nobox"), S("textfield"), 0, nullptr), nullptr);
  atom none;
  atom_setobj(&none, nullptr);
  EXPECT_EQ(object_new_typed(S("nobox"), S("textfield"), 1, &none), nullptr);
  EXPECT_TRUE(console_.has(1, "textfield_new: first parameter needs to be the owner."));

  // A dictionary's "text" is the first text; the defaults are the documented ones.
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_text(p, "");
  auto* d = reinterpret_cast<dictionary*>(parse_json(R"({"text": "from the dictionary"})"));
  atom args[2];
  atom_setobj(&args[0], b);
  atom_setobj(&args[1], d);
  auto* f = static_cast<object*>(object_new_typed(S("nobox"), S("textfield"), 2, args));
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(static_cast<const char*>(object_method(f, S("getptr"))), "from the dictionary");
  EXPECT_EQ(textfield_get_owner(f), reinterpret_cast<object*>(b));
  EXPECT_EQ(textfield_get_wordwrap(f), 1);
  EXPECT_EQ(textfield_get_editonclick(f), 1);
  EXPECT_EQ(textfield_get_justification(f), 1);
  double l, t, r, bt;
  textfield_get_textmargins(f, &l, &t, &r, &bt);
  EXPECT_EQ((std::vector<double>{l, t, r, bt}), (std::vector<double>{4, 3, 4, 3}));
  dictionary* out = dictionary_new();
  object_method(f, S("appendtodictionary"), out);
  const char* saved = nullptr;
  ASSERT_EQ(dictionary_getstring(out, S("text"), &saved), ERR_NONE);
  EXPECT_STREQ(saved, "from the dictionary");
  object_free(out);
  object_free(d);
  object_free(f);
}

TEST_F(TextfieldTest, TextChangesNotifyOnceReadyAndOnlyWhenTheTextDiffers) {
  t_jpatcher* p = new_patcher();
  add_view(p);
  t_jbox* b = add_text(p, "abc");
  object* f = field(b);
  view_log().clear();
  EXPECT_EQ(settext(f, "abc"), 0);
  EXPECT_TRUE(notices("textchanged").empty());
  EXPECT_EQ(settext(f, "a longer text than the first buffer of thirty-one bytes"), 0);
  EXPECT_EQ(notices("textchanged").size(), 1u);
  EXPECT_EQ(text(b), "a longer text than the first buffer of thirty-one bytes");
  EXPECT_EQ(settext(f, nullptr), -1);

  view_log().clear();
  object_method(f, S("appendtext"), "!");
  object_method(f, S("prependtext"), "> ");
  EXPECT_EQ(text(b), "> a longer text than the first buffer of thirty-one bytes!");
  EXPECT_EQ(notices("textchanged").size(), 2u);

  // Before the owner is ready nothing is told.
  object_attr_setchar(f, S("ready"), 0);
  view_log().clear();
  settext(f, "quiet");
  EXPECT_TRUE(notices("textchanged").empty());
}

// What a class bound to "settext" in place of the field's own method heard.
std::vector<std::string> g_heard_settext;
long record_settext(object*, const char* text) {
  g_heard_settext.emplace_back(text ? text : "");
  return 0;
}

TEST_F(TextfieldTest, ABoxSetsItsTextThroughWhatTheFieldsClassBindsToSettext) {
  t_jpatcher* p = new_patcher();
  add_view(p);
  t_jbox* b = add_text(p, "abc");
  object* f = field(b);
  view_log().clear();
  jbox_settext(b, "def");
  EXPECT_EQ(text(b), "def");
  EXPECT_EQ(notices("textchanged").size(), 1u);
  jbox_settext(b, "def");
  EXPECT_EQ(notices("textchanged").size(), 1u);

  // Another method bound to the message is what the box reaches, until the field's own is back.
  zubclass* c = object_class(f);
  ASSERT_NE(c, nullptr);
  const messlist* own = zub::fastmess(c, S("settext"));
  ASSERT_NE(own, nullptr);
  const method kept = own->fn;
  g_heard_settext.clear();
  class_addmethod(c, zub::direct_method<&record_settext>(), "settext", ATYPE_CANT, 0);
  jbox_settext(b, "ghi");
  class_addmethod(c, kept, "settext", ATYPE_CANT, 0);
  EXPECT_EQ(g_heard_settext, std::vector<std::string>{"ghi"});
  EXPECT_EQ(text(b), "def");
  jbox_settext(b, "jkl");
  EXPECT_EQ(text(b), "jkl");
  EXPECT_EQ(g_heard_settext.size(), 1u);
}

TEST_F(TextfieldTest, AppendingGrowsTheBufferGeometrically) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_text(p, "");
  object* f = field(b);
  long grows = 0, last = 0;
  char* start = nullptr;
  object_method(f, S("gettextptr"), &start, &last);  // the room a new field starts with
  ASSERT_GT(last, 0);
  std::string expect;
  for (int i = 0; i < 2000; ++i) {
    object_method(f, S("appendtext"), "xy");
    expect += "xy";
    char* t = nullptr;
    long capacity = 0;
    object_method(f, S("gettextptr"), &t, &capacity);
    if (capacity != last) {
      ++grows;
      EXPECT_GE(capacity, last + last / 2);
      last = capacity;
    }
  }
  EXPECT_EQ(text(b), expect);
  EXPECT_LT(grows, 20);  // 4,000 characters: a few dozen at most, not one per call

  // The field's own text handed back to it, as a caller holding "getptr" may do.
  settext(f, "echo");
  char* own = nullptr;
  for (int i = 0; i < 4; ++i) {
    own = static_cast<char*>(object_method(f, S("getptr")));
    object_method(f, S("appendtext"), own);
  }
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += "echo";
  EXPECT_EQ(text(b), sixteen);
  own = static_cast<char*>(object_method(f, S("getptr")));
  object_method(f, S("prependtext"), own + 60);
  EXPECT_EQ(text(b), "echo" + sixteen);
  own = static_cast<char*>(object_method(f, S("getptr")));
  settext(f, own + 4);  // a suffix of the buffer
  EXPECT_EQ(text(b), sixteen);
}

void* no_memory(size_t) {
  return nullptr;
}

TEST_F(TextfieldTest, OutOfMemoryKeepsTheOldText) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_text(p, "kept");
  object* f = field(b);
  HookGuard g(patcher::textfield_services().alloc, &no_memory);
  const std::string big(100, 'z');
  EXPECT_EQ(settext(f, big.c_str()), -4);
  EXPECT_TRUE(console_.has(1, "textfield_settext: out of memory\n"));
  EXPECT_EQ(text(b), "kept");
  EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(f, S("appendtext"), big.c_str())), -1);
  EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(f, S("prependtext"), big.c_str())), -1);
  EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(f, S("resizetextbuffer"), 500L)), -1);
  EXPECT_EQ(text(b), "kept");
  // A text that fits the buffer needs no memory.
  EXPECT_EQ(settext(f, "short"), 0);
  EXPECT_EQ(text(b), "short");
}

TEST_F(TextfieldTest, LayoutCacheAnswersRepeatsAndForgetsOnChanges) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_text(p, "one two three four five six seven eight nine ten", 80, 20);
  object* f = field(b);
  const long start = measures(f);
  const Info first = layout(f, 80);
  const Info again = layout(f, 80);
  EXPECT_EQ(measures(f), start + 1);
  EXPECT_EQ(first.lines, again.lines);
  EXPECT_EQ(first.height, again.height);
  EXPECT_GT(first.lines, 1);

  textfield_set_wordwrap(f, 0);
  const Info nowrap = layout(f, 80);
  EXPECT_EQ(measures(f), start + 2);
  EXPECT_EQ(nowrap.lines, 1);  // measured against 1e9, not the width
  EXPECT_GT(nowrap.width, 80);
  textfield_set_wordwrap(f, 1);

  // Another width, another option, a handed-out text: each measures again.
  layout(f, 80);
  const long before = measures(f);
  layout(f, 200);
  double w = 200;
  object_method(f, S("getlayoutinfo"), 0L, &w, nullptr, nullptr, nullptr, nullptr);
  char* t = nullptr;
  object_method(f, S("gettextptr"), &t, nullptr);
  layout(f, 200);
  EXPECT_EQ(measures(f), before + 3);

  // Em size and margins: the minimum size.
  EXPECT_GT(first.minwidth, 8);
  EXPECT_GT(first.minheight, 6);
  EXPECT_GE(first.height, first.minheight);
}

TEST_F(TextfieldTest, ATrailingLineBreakWhileEditingAddsALine) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_text(p, "", 200, 20);
  object* f = field(b);
  settext(f, "line\n");
  const Info plain = layout(f, 200);
  object* view = add_view(p);
  object_method(f, S("seteditview"), view);
  EXPECT_EQ(object_attr_getchar(f, S("isediting")), 1);
  const Info editing = layout(f, 200);
  EXPECT_EQ(editing.lines, plain.lines + 1);
  EXPECT_GT(editing.height, plain.height);
  object_method(f, S("seteditview"), nullptr);
  EXPECT_EQ(object_attr_getchar(f, S("isediting")), 0);
}

long locked_view(object* v) {
  return v && object_attr_get(v, gensym("zubtestlocked")) ? 1 : 0;
}

TEST_F(TextfieldTest, UnlockedViewsShowTheTextAsTyped) {
  // A patcher with arguments: "#1" in a box's text is replaced.
  auto* doc = reinterpret_cast<dictionary*>(parse_json(R"({"patcher": {"boxes": []}})"));
  t_jpatcher* p = new_patcher(doc);
  object_free(doc);
  void* attr = attribute_new("arguments", S("atom"), 0, nullptr, nullptr);
  ASSERT_EQ(object_addattr(p, attr), ERR_NONE);
  atom args[2];  // "#0" and "#1"
  atom_setsym(&args[0], S("0001"));
  atom_setlong(&args[1], 440);
  object_attr_setvalueof(p, S("arguments"), 2, args);

  t_jbox* b = add_text(p, "freq #1");
  ASSERT_NE(b, nullptr);
  object* f = field(b);
  object* unlocked = add_view(p);
  object* locked = add_view(p);
  void* mark = attribute_new("zubtestlocked", S("long"), 0, nullptr, nullptr);
  object_addattr(locked, mark);
  HookGuard g(patcher::view_services().view_locked, &locked_view);
  EXPECT_STREQ(textfield_getptr_forview(f, unlocked), "freq #1");
  EXPECT_STREQ(textfield_getptr_forview(f, locked), "freq 440");
  EXPECT_EQ(text(b), "freq 440");
}

TEST_F(TextfieldTest, AttributeChangesReachThePatcher) {
  t_jpatcher* p = new_patcher();
  add_view(p);
  t_jbox* b = add_text(p, "text");
  object* f = field(b);
  view_log().clear();
  textfield_set_readonly(f, 1);
  textfield_set_autoscroll(f, 1);
  object_attr_setchar(f, S("dontsave"), 1);  // not a visible change
  const std::string id = jbox_get_id(b)->name;
  std::vector<std::string> expect{"box readonly " + id, "box autoscroll " + id};
  std::vector<std::string> got;
  for (const std::string& row : view_log())
    if (row.find("readonly") != std::string::npos || row.find("autoscroll") != std::string::npos ||
        row.find("dontsave") != std::string::npos)
      got.push_back(row);
  EXPECT_EQ(got, expect);

  // A field whose owner has no patcher says so.
  t_jbox* lone = reinterpret_cast<t_jbox*>(
      object_new_typed(S("box"), S(kTextBox), 1,
                       std::array<atom, 1>{[] {
                         atom a;
                         atom_setobj(&a, parse_json(R"({"patching_rect": [0, 0, 50, 20]})"));
                         return a;
                       }()}
                           .data()));
  ASSERT_NE(lone, nullptr);
  console_.clear();
  textfield_set_wantstab(field(lone), 1);
  EXPECT_TRUE(console_.has(1, "textfield_notify: no patcher."));
  object_free(lone);
}

// A field makes no obex store of its own (one a box would be a block each): it hears its own
// attribute changes without one, its first store works and keeps it hearing, and neither a
// store nor its absence changes what the patcher writes.
TEST_F(TextfieldTest, AFieldHearsItselfWithoutAStoreUntilSomethingIsStored) {
  t_jpatcher* p = new_patcher();
  add_view(p);
  t_jbox* b = add_text(p, "text");
  object* f = field(b);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(zub::obex_live_record(f), nullptr);
  EXPECT_EQ(object_obex_flags_get(f), OBEX_FLAG_SELFNOTIFY);
  auto written = [&] {
    dictionary* d = dictionary_new();
    jpatcher_appendtodictionary(p, d);
    std::string out = zub::test::json_text(d);
    object_free(d);
    return out;
  };
  const std::string before = written();
  const std::string id = jbox_get_id(b)->name;
  auto heard = [&](const char* what) {
    return std::count(view_log().begin(), view_log().end(), std::string("box ") + what + " " + id);
  };
  view_log().clear();
  textfield_set_readonly(f, 1);
  EXPECT_EQ(heard("readonly"), 1);
  EXPECT_EQ(zub::obex_live_record(f), nullptr);

  ASSERT_EQ(object_obex_storelong(f, S("tf_kept"), 7), ERR_NONE);
  ASSERT_NE(zub::obex_live_record(f), nullptr);
  EXPECT_EQ(object_obex_flags_get(f), OBEX_FLAG_SELFNOTIFY);
  long v = 0;
  EXPECT_EQ(object_obex_lookuplong(f, S("tf_kept"), &v), ERR_NONE);
  EXPECT_EQ(v, 7);
  textfield_set_autoscroll(f, 1);
  EXPECT_EQ(heard("autoscroll"), 1);
  textfield_set_readonly(f, 0);
  textfield_set_autoscroll(f, 0);
  EXPECT_EQ(written(), before);
}

// A field without a store is set in its record rather than through the attribute: the value,
// the attribute's changed mark, the emptied layout cache before it is ready and what it says once
// ready are what the attribute's own way leaves.
TEST_F(TextfieldTest, SettingAFieldInItsRecordLeavesWhatTheAttributeWould) {
  // An owner without a patcher, which a ready field complains of.
  atom rect;
  atom_setobj(&rect, parse_json(R"({"patching_rect": [0, 0, 50, 20]})"));
  auto* b = reinterpret_cast<t_jbox*>(object_new_typed(S("box"), S(kTextBox), 1, &rect));
  ASSERT_NE(b, nullptr);
  struct Way {
    const char* name;
    void (*set)(object*, symbol*, char);
  };
  const Way ways[] = {
      {"attribute", [](object* f, symbol* s, char v) { object_attr_setchar(f, s, int8_t(v)); }},
      {"record", [](object* f, symbol* s, char v) { patcher::textfield_setchar(f, s, v); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    atom owner;
    atom_setobj(&owner, b);
    auto* f = static_cast<object*>(object_new_typed(S("nobox"), S("textfield"), 1, &owner));
    ASSERT_NE(f, nullptr);
    settext(f, "some words to measure");
    layout(f, 100);
    const long measured = measures(f);
    object_attr_cleanall(f);
    ASSERT_EQ(object_attr_getdirty(f, S("editonclick")), 0);
    way.set(f, S("editonclick"), 0);
    way.set(f, S("autofixwidth"), 1);
    EXPECT_EQ(textfield_get_editonclick(f), 0);
    EXPECT_EQ(textfield_get_autofixwidth(f), 1);
    EXPECT_NE(object_attr_getdirty(f, S("editonclick")), 0);
    EXPECT_NE(object_attr_getdirty(f, S("autofixwidth")), 0);
    EXPECT_EQ(object_attr_getdirty(f, S("wordwrap")), 0);
    layout(f, 100);
    EXPECT_EQ(measures(f), measured + 1);
    // Turning "ready" on is heard as a ready field hears it: its owner here has no patcher.
    console_.clear();
    way.set(f, S("ready"), 1);
    EXPECT_TRUE(console_.has(1, "textfield_notify: no patcher."));
    console_.clear();
    way.set(f, S("readonly"), 1);
    EXPECT_TRUE(console_.has(1, "textfield_notify: no patcher."));
    EXPECT_EQ(textfield_get_readonly(f), 1);
    object_free(f);
  }

  // Several at once, in their order, a name that is no char attribute of the field among them.
  atom owner;
  atom_setobj(&owner, b);
  auto* f = static_cast<object*>(object_new_typed(S("nobox"), S("textfield"), 1, &owner));
  ASSERT_NE(f, nullptr);
  const patcher::TextfieldChar several[] = {
      {S("wordwrap"), 0}, {S("emptytext"), 1}, {S("nosuchattribute"), 1}, {S("wantstab"), 1}};
  patcher::textfield_setchars(f, several, std::size(several));
  EXPECT_EQ(textfield_get_wordwrap(f), 0);
  EXPECT_EQ(textfield_get_wantstab(f), 1);
  EXPECT_EQ(textfield_get_emptytext(f), S(""));
  object_free(f);
  object_free(b);
}

// What the record way learned of a char attribute lasts only while the attribute is unchanged:
// a set filter added to the class's attribute makes it go the attribute's way, which clips.
TEST_F(TextfieldTest, RecordWayFollowsAFilterAddedToTheClassAttribute) {
  atom rect;
  atom_setobj(&rect, parse_json(R"({"patching_rect": [0, 0, 50, 20]})"));
  auto* b = reinterpret_cast<t_jbox*>(object_new_typed(S("box"), S(kTextBox), 1, &rect));
  ASSERT_NE(b, nullptr);
  atom owner;
  atom_setobj(&owner, b);
  auto* f = static_cast<object*>(object_new_typed(S("nobox"), S("textfield"), 1, &owner));
  ASSERT_NE(f, nullptr);
  auto* attr = static_cast<_attr*>(class_attr_get(object_class(f), S("editonclick")));
  ASSERT_NE(attr, nullptr);
  void* before = attr_get_filterset(attr);
  patcher::textfield_setchar(f, S("editonclick"), 3);
  EXPECT_EQ(textfield_get_editonclick(f), 3);
  ASSERT_EQ(attr_addfilterset_clip(attr, 0, 1, 1, 1), ERR_NONE);
  patcher::textfield_setchar(f, S("editonclick"), 5);
  EXPECT_EQ(textfield_get_editonclick(f), 1);
  attr_filterset(attr, before);
  patcher::textfield_setchar(f, S("editonclick"), 5);
  EXPECT_EQ(textfield_get_editonclick(f), 5);
  object_free(f);
  object_free(b);
}

t_jsurface* g_textfield_surface = nullptr;
t_jgraphics* g_textfield_context = nullptr;
t_jgraphics* test_graphics(object*) {
  return g_textfield_context;
}

// The colour of the most opaque pixel of the surface.
t_jrgba inkiest(t_jsurface* s) {
  t_jrgba best{0, 0, 0, 0};
  for (long y = 0; y < jgraphics_image_surface_get_height(s); ++y)
    for (long x = 0; x < jgraphics_image_surface_get_width(s); ++x) {
      t_jrgba c{};
      jgraphics_image_surface_get_pixel(s, x, y, &c);
      if (c.alpha > best.alpha) best = c;
    }
  return best;
}

TEST_F(TextfieldTest, PaintsEmptyTextGreyAndNothingInTheEditingView) {
  g_textfield_surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 120, 30);
  g_textfield_context = jgraphics_create(g_textfield_surface);
  HookGuard g(patcher::view_services().view_graphics, &test_graphics);
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_text(p, "", 120, 30);
  object* f = field(b);
  object* view = add_view(p);
  textfield_set_emptytext(f, S("type here"));
  object_method(f, S("paint"), view);
  t_jrgba c = inkiest(g_textfield_surface);
  EXPECT_GT(c.alpha, 0.9);
  EXPECT_NEAR(c.red, 0.5, 0.02);
  EXPECT_NEAR(c.green, 0.5, 0.02);

  jgraphics_image_surface_clear(g_textfield_surface, 0, 0, 120, 30);
  settext(f, "typed");
  object_method(f, S("paint"), view);
  c = inkiest(g_textfield_surface);
  EXPECT_GT(c.alpha, 0.9);
  EXPECT_LT(c.red, 0.1);  // the text colour, black

  jgraphics_image_surface_clear(g_textfield_surface, 0, 0, 120, 30);
  object_method(f, S("seteditview"), view);
  object_method(f, S("paint"), view);
  EXPECT_EQ(inkiest(g_textfield_surface).alpha, 0);
  object_method(f, S("seteditview"), nullptr);

  jgraphics_destroy(g_textfield_context);
  jgraphics_surface_destroy(g_textfield_surface);
  g_textfield_context = nullptr;
  g_textfield_surface = nullptr;
}

}  // namespace
}  // namespace zub::test
