// The hint window: the table of canned hints read from "zubclues.json", texts remembered while
// the window is closed and shown when it opens, the colours of program and user texts, the
// stored rectangle and the start-up option.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kernel/files/dictfiles.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/patchernotify.h"
#include "patcher/services.h"
#include "tests/ui/ui_fixture.h"
#include "ui/popups/jclue.h"

namespace zub::test {
namespace {

// Drives the hint window through its free functions and reads the result from the single instance,
// its patcher or its stored settings. The window, the remembered text and the service tables
// outlive a test, so the fixture saves the tables, installs its own hooks and puts everything back
// afterwards. Most tests write or show a hint and then look at the texts, the background colour or
// the kind of the last text, where 1 stands for a user text and 0 for a program text. The
// rectangle and start-up tests follow the values that survive when the window closes.
class HintWindow : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ensure_comment_class();
    // Saved after the base class has set up, so TearDown gives back what that installed before the
    // base undoes its own part.
    saved_views_ = zub::patcher::view_services();
    saved_content_ = zub::content_services();
    saved_app_ = app_services();
    zub::patcher::view_services().makeview = [](t_jpatcher* p) { return ui::patcherview_makeview(p); };
    // The flag is static and would otherwise carry over from the test before.
    quitting_ = false;
    app_services().quitting = [] { return quitting_; };
  }
  void TearDown() override {
    // The window goes while the hooks are still installed. Only then is the text blanked, since a
    // text written while the window is closed is remembered and would appear in the next test; the
    // 0 also resets the kind.
    jclue_shutdown();
    jclue_writetext(0, "", "");
    zub::patcher::view_services() = saved_views_;
    zub::content_services() = saved_content_;
    app_services() = saved_app_;
    ViewTest::TearDown();
  }
  // "(none)" keeps a missing window apart from an empty text, which a cleared hint gives.
  static std::string attr(const char* name) {
    object* x = ui::jclue_instance();
    symbol* s = x ? object_attr_getsym(x, gensym(name)) : nullptr;
    return s ? s->name : "(none)";
  }
  static bool same(const t_jrgba& a, const t_jrgba& b) {
    // Colours pass through 32-bit atoms on their way into the patcher.
    auto near = [](double x, double y) { return std::abs(x - y) < 1e-6; };
    return near(a.red, b.red) && near(a.green, b.green) && near(a.blue, b.blue) &&
           near(a.alpha, b.alpha);
  }
  static t_patcherview* window_view() {
    object* x = ui::jclue_instance();
    // The instance is checked first, as without a window there is no view to ask for.
    return x ? reinterpret_cast<t_patcherview*>(jpatcher_get_firstview(ui::jclue_patcher()))
             : nullptr;
  }

  // Static so that the quitting hook can read it without capturing the fixture.
  static inline bool quitting_ = false;
  zub::patcher::ViewServices saved_views_{};
  zub::ContentServices saved_content_{};
  AppServices saved_app_{};
};

// The atoms are x, y, width and height. The width 30 is raised to 50, while 400 is large enough
// and stays.
TEST_F(HintWindow, ThePreferenceRectangleIsAtLeast50Square) {
  atom r[4];
  atom_setfloat(&r[0], 10);
  atom_setfloat(&r[1], 20);
  atom_setfloat(&r[2], 30);
  atom_setfloat(&r[3], 400);
  EXPECT_EQ(ui::jclue_rect_set(nullptr, nullptr, 4, r), 0);
  const t_rect s = ui::jclue_storedrect();
  EXPECT_EQ((std::vector<double>{s.x, s.y, s.width, s.height}),
            (std::vector<double>{10, 20, 50, 400}));
  // Fewer than four atoms are refused with -1.
  EXPECT_EQ(ui::jclue_rect_set(nullptr, nullptr, 3, r), -1);
  // Starting from 0 and null leaves the allocation to the getter, and the caller frees the array.
  long ac = 0;
  atom* av = nullptr;
  ASSERT_EQ(ui::jclue_rect_get(nullptr, nullptr, &ac, &av), 0);
  ASSERT_EQ(ac, 4);
  // What is read back is the raised width, not the 30 passed in.
  EXPECT_EQ(atom_getfloat(&av[2]), 50);
  sysmem_freeptr(av);
}

TEST_F(HintWindow, AHintWrittenWhileClosedShowsWhenItOpensWithItsColour) {
  // Makes sure the text below is really written with no window open.
  EXPECT_EQ(ui::jclue_instance(), nullptr);
  jclue_writetext(1, "Box hint", "Written by the user");
  jclue_show();
  ASSERT_NE(ui::jclue_instance(), nullptr);
  EXPECT_EQ(attr("headline"), "Box hint");
  EXPECT_EQ(attr("text"), "Written by the user");
  t_jrgba bg{};
  jpatcher_get_bgcolor(ui::jclue_patcher(), &bg);
  EXPECT_TRUE(same(bg, ui::jclue_color(1)));
  // A program text turns it back to the program's colour.
  jclue_writetext(0, "Inlet", "Numbers");
  // No second jclue_show is needed: an open window takes the new text and colour at once.
  jpatcher_get_bgcolor(ui::jclue_patcher(), &bg);
  EXPECT_TRUE(same(bg, ui::jclue_color(0)));
  EXPECT_EQ(attr("headline"), "Inlet");
}

TEST_F(HintWindow, ClearingAfterAUserHintKeepsItsColour) {
  jclue_show();
  jclue_writetext(1, "Mine", "Mine too");
  // Empties both texts but leaves the kind at 1, so the background stays in the user's colour.
  jclue_clear();
  EXPECT_EQ(attr("headline"), "");
  EXPECT_EQ(attr("text"), "");
  t_jrgba bg{};
  jpatcher_get_bgcolor(ui::jclue_patcher(), &bg);
  EXPECT_TRUE(same(bg, ui::jclue_color(1)));
  EXPECT_EQ(ui::jclue_lastkind(), 1);
}

TEST_F(HintWindow, ClosingTheWindowTurnsTheStartupOptionOffButQuittingDoesNot) {
  jclue_show();
  // Queued work has to run before the window's view is looked up.
  run_queue();
  t_patcherview* v = window_view();
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(ui::jclue_startup());
  EXPECT_EQ(v->v_owner, ui::jclue_instance());
  EXPECT_EQ(v->v_listwindow, 0);
  // Gives the recorded window a place of its own, so the stored rectangle checked below can only
  // have been taken from it on closing.
  recorded_part(v)->screen = t_rect{300, 310, 160, 320};
  // Turning the view invisible plays the part of closing the window.
  object_attr_setlong(v, gensym("visible"), 0);
  EXPECT_FALSE(ui::jclue_startup());
  const t_rect r = ui::jclue_storedrect();
  EXPECT_EQ((std::vector<double>{r.x, r.y, r.width, r.height}),
            (std::vector<double>{300, 310, 160, 320}));

  // Showing the window switches the option on again, which gives the second half a known start.
  jclue_show();
  EXPECT_TRUE(ui::jclue_startup());
  // The same closing step as before, but during quitting it must leave the option on.
  quitting_ = true;
  object_attr_setlong(v, gensym("visible"), 0);
  EXPECT_TRUE(ui::jclue_startup());
}

TEST_F(HintWindow, TheTableTranslatesItsTextsButNotAnEmptyHeadline) {
  zub::content_services().str_tr = [](const char* text) -> const char* {
    // The returned pointer has to outlive the call, so the string is static; each call overwrites
    // the result of the one before.
    static std::string out;
    out = std::string("T:") + text;
    return out.c_str();
  };
  dictionary* d = nullptr;
  int16_t path = 0;
  char name[MAX_PATH_CHARS] = {};
  ASSERT_EQ(path_frompathname((std::string(ZUB_UI_DATA) + "/zubclues.json").c_str(), &path, name),
            0);
  ASSERT_EQ(dictionary_read(name, path, &d), 0);
  EXPECT_EQ(ui::jclue_readtable(d), 2);
  // The table is used after this, so it must not depend on the dictionary it was read from.
  object_free(d);
  // An empty headline stays empty instead of becoming "T:", whether the entry has a text or not
  // beside it. An unknown class or id leaves both outputs as they were.
  const struct {
    const char* cls;
    const char* id;
    const char* headline;
    const char* text;
  } cases[] = {
      {"testbox", "inlet", "T:Inlet", "T:Takes numbers"},
      {"testbox", "blank", "", "T:No headline"},
      {"testbox", "nohead", "", "T:Only a text"},
      {"testbox", "missing", "(untouched)", "(untouched)"},
      {"bare", "inlet", "(untouched)", "(untouched)"},
      {"nosuchclass", "inlet", "(untouched)", "(untouched)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + " " + c.id);
    // A value no hint contains, so an output that was not written can be told from one set to an
    // empty text.
    symbol* untouched = gensym("(untouched)");
    symbol* h = untouched;
    symbol* t = untouched;
    jclue_getmessage(c.cls, c.id, &h, &t);
    EXPECT_STREQ(h->name, c.headline);
    EXPECT_STREQ(t->name, c.text);
  }
  // A canned hint is shown as a program text; an unknown one shows nothing.
  jclue_writetext(1, "before", "before");
  jclue_writemessage("testbox", "nosuch");
  // The kind set by the user text before is still 1, which shows that the unknown id wrote
  // nothing.
  EXPECT_EQ(ui::jclue_lastkind(), 1);
  jclue_writemessage("testbox", "inlet");
  EXPECT_EQ(ui::jclue_lastkind(), 0);
  ui::jclue_readtable(nullptr);
}

}  // namespace
}  // namespace zub::test
