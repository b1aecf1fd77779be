// The window object on the X screen: untitled names, cascade positions, size limits from
// scripting and from patcher text, closing with and without the save question, dirty subpatcher
// windows, save falling back to save-as, desktop recreation by the flag messages, the old window
// description lines, and the Window menu's list.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/interface.h"
#include "app/jmenu.h"
#include "app/jmenu_internal.h"
#include "app/program.h"
#include "kernel/files/dialogs.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "patcher/patcherops.h"
#include "tests/gui/display/screen_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/display/ui_loop.h"
#include "tests/support/hook_guard.h"
#include "tests/ui/windows/window_owner.h"
#include "ui/windows/jwind.h"
#include "ui/windows/toplevelwindow.h"

namespace zub::test {
namespace {

class WindowTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // When the base class skips for want of a screen, nothing below may touch windows; TearDown
    // makes the same check before it frees any.
    if (IsSkipped()) return;
    zub_m_obj_init();
    jwind_initclass();
    // The cascade and the untitled counter are shared by the whole process, and the tests expect
    // both to start from the beginning.
    ui::reset_cascade_for_tests();
    ui::jwind_reset_untitled_for_tests();
  }
  void TearDown() override {
    if (!IsSkipped())
      for (t_windowowner* o : owners_) windowowner_free(o);
    owners_.clear();
    ScreenTest::TearDown();
  }

  // Makes an owner with its window and keeps it for TearDown, so tests must not free it. With x
  // and y left at 0 the window takes the next cascade position and only the size is used.
  t_windowowner* owner(const char* title, double x = 0, double y = 0, double w = 240,
                       double h = 160) {
    t_windowowner* o = windowowner_new(title, x, y, w, h);
    owners_.push_back(o);
    return o;
  }

  // Valid only while the window is open, because closing sets the owner's wind to null.
  static ui::ZubTopLevelWindow* window_of(t_windowowner* o) { return o->wind->window; }

  static void script(t_windowowner* o, std::vector<atom> atoms) {
    typedmess(o->wind, S("window"), long(atoms.size()), atoms.data());
  }

  std::vector<t_windowowner*> owners_;
};

TEST_F(WindowTest, UntitledNamesCountUpAndSkipNumbersInUse) {
  EXPECT_EQ(jwind_nextuntitled(), S("Untitled1"));
  jwind_setuntitlednum_inuse(7);
  EXPECT_EQ(jwind_nextuntitled(), S("Untitled8"));
  // A lower number does not set the counter back: 8 was already handed out, so 9 follows even
  // though 3 is reported.
  jwind_setuntitlednum_inuse(3);
  EXPECT_EQ(jwind_nextuntitled(), S("Untitled9"));
  EXPECT_STREQ(jwind_getuntitledprefix(), "Untitled");
}

TEST_F(WindowTest, NewWindowsCascadeOverSixPositionsAndAMovedWindowGivesItsPlaceBack) {
  const juce::Rectangle<int> area =
      juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
  std::vector<t_windowowner*> made;
  for (int i = 0; i < 7; ++i) made.push_back(owner(("cascade " + std::to_string(i)).c_str()));
  for (int i = 0; i < 7; ++i) {
    // Steps run 25, 50, 75, 100, 125, 150, and the seventh window, i = 6, is back at 25. The step
    // counts from the user area to the outer frame, so the frame's left and top are added to get
    // the component's own position.
    const int step = 25 + 25 * (i % 6);
    const juce::BorderSize<int> frame = ui::frame_of(*window_of(made[size_t(i)]));
    EXPECT_EQ(window_of(made[size_t(i)])->getX(), area.getX() + step + frame.getLeft()) << i;
    EXPECT_EQ(window_of(made[size_t(i)])->getY(), area.getY() + step + frame.getTop()) << i;
    // Left and top 0 in the owner's rectangle: only its size is taken.
    EXPECT_EQ(window_of(made[size_t(i)])->contentRect().getWidth(), 240);
  }
  // The second window moves: the next new window takes its position.
  window_of(made[1])->setTopLeftPosition(600, 500);
  t_windowowner* next = owner("cascade next");
  // Without the freed place the eighth window would be at the second pass's 50 anyway only by
  // count; here 50 is the place made[1] left.
  EXPECT_EQ(window_of(next)->getX(), area.getX() + 50 + ui::frame_of(*window_of(next)).getLeft());
  // An owner rectangle with a position places the content there.
  t_windowowner* placed = owner("placed", 300, 200, 100, 80);
  EXPECT_EQ(window_of(placed)->contentRect(), juce::Rectangle<int>(300, 200, 100, 80));
}

TEST_F(WindowTest, SizeLimitsAndSizesFromScriptingAreHeldToWhatAWindowCanBe) {
  t_windowowner* o = owner("limits");
  juce::ComponentBoundsConstrainer* c = window_of(o)->getConstrainer();
  ASSERT_NE(c, nullptr);
  script(o, {asym("constrain"), along(10), along(10), along(40000), along(40000)});
  EXPECT_EQ((std::vector<int>{c->getMinimumWidth(), c->getMinimumHeight(), c->getMaximumWidth(),
                              c->getMaximumHeight()}),
            (std::vector<int>{50, 50, 32768, 32768}));
  // A maximum below the minimum is raised to it: 100 by 100 becomes 300 by 200.
  script(o, {asym("constrain"), along(300), along(200), along(100), along(100)});
  EXPECT_EQ((std::vector<int>{c->getMinimumWidth(), c->getMinimumHeight(), c->getMaximumWidth(),
                              c->getMaximumHeight()}),
            (std::vector<int>{300, 200, 300, 200}));
  // Without numbers the limits go back to their defaults. The sizes tested next go down to 50,
  // below the 300 by 200 minimum just set, so this has to come first.
  script(o, {asym("constrain")});
  EXPECT_EQ(c->getMaximumWidth(), 32768);
  // Sizes from patcher text: NaN, huge and negative values are held to 50 ... 32768.
  struct Case {
    double w, h;
    int width, height;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN fails ordinary comparisons and still has to end at the minimum of 50; 1e300 would overflow
  // an int and is held to 32768. Values in range are rounded, so 700.5 gives 701 and 299.4 gives
  // 299.
  for (const Case& k : {Case{nan, 1e300, 50, 32768}, Case{-400, 3, 50, 50},
                        Case{700.5, 299.4, 701, 299}}) {
    t_rect r{10, 20, k.w, k.h};
    EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(o->wind, S("setrect"), &r)), -1);
    EXPECT_EQ(window_of(o)->getWidth(), k.width) << k.w;
    EXPECT_EQ(window_of(o)->getHeight(), k.height) << k.h;
  }
  atom size[2] = {afloat(nan), afloat(-1)};
  object_attr_setvalueof(o->wind, S("size"), 2, size);
  EXPECT_EQ(window_of(o)->getWidth(), 50);
  RecordingConsole console;
  // The first atom has to be a symbol that names the command; a number there is reported on the
  // console.
  script(o, {along(3)});
  EXPECT_TRUE(console.has(1, "patcher: window: bad arguments"));
}

TEST_F(WindowTest, ClosingADirtyDocumentAsksOrNotAsItsOwnerSays) {
  // Static because the hook is a plain function pointer: the lambda can capture nothing and
  // reaches these directly. The unary plus turns it into that pointer, from which HookGuard
  // deduces its type.
  static int32_t answer;
  static int asked;
  HookGuard advise(app_services().wind_advise_explain,
                   +[](object*, const char*, const char*, const char*, const char*,
                       const char*) -> int32_t {
                     ++asked;
                     return answer;
                   });
  struct Case {
    int16_t okclose;
    int32_t answer;
    bool closed;
    int asked;
    int saved;
  };
  const Case cases[] = {
      {3, 1, true, 0, 0},   // closes without asking
      {4, 1, false, 0, 0},  // refuses
      {2, 1, true, 0, 0},   // clears the dirty flag and closes
      {0, 1, true, 1, 1},   // Save: one "saveto", then closed
      {0, 3, false, 1, 0},  // Cancel: stays, dirty
      {0, 2, true, 1, 0},   // Don't Save: closed
  };
  // Each row gets a new owner, since a closed window cannot serve the next one. The answer counts
  // only where asked is 1: 1 saves, 2 discards, 3 cancels. The file path lets Save write straight
  // away, with no file panel.
  for (const Case& k : cases) {
    t_windowowner* o = owner("dirty document");
    o->dirty = 1;
    o->okclose_code = k.okclose;
    o->filepath = gensym("/tmp/zub-jwind-test.zubpat");
    answer = k.answer;
    asked = 0;
    const long r = jwind_close(o->wind);
    // jwind_close gives 0 when the window closed and -1 when it stayed open.
    EXPECT_EQ(r, k.closed ? 0 : -1) << k.okclose << " " << k.answer;
    EXPECT_EQ(heard_count(o, "close"), k.closed ? 1 : 0);
    EXPECT_EQ(asked, k.asked);
    int saves = 0;
    // Matches only entries that begin with "saveto ", whatever name and numbers follow.
    for (const std::string& h : *o->heard) saves += h.rfind("saveto ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(saves, k.saved) << k.okclose << " " << k.answer;
    if (!k.closed) {
      EXPECT_EQ(o->dirty, 1);
    }
  }
}

TEST_F(WindowTest, ADirtySubpatcherWindowIsAskedAboutAndCancellingItKeepsBoth) {
  t_jpatcher* top = new_patcher();
  t_jpatcher* sub = add_subpatcher(top);
  t_windowowner* parent = owner("parent");
  t_windowowner* child = owner("child");
  // The windows are tied together only through their patchers: sub lies inside top, which is how
  // closing the parent finds the child.
  parent->patcher = reinterpret_cast<object*>(top);
  child->patcher = reinterpret_cast<object*>(sub);
  parent->dirty = child->dirty = 1;
  static std::vector<std::string> prompts;
  static int32_t answers[2];
  prompts.clear();
  HookGuard advise(app_services().wind_advise_explain,
                   +[](object*, const char* message, const char*, const char*, const char*,
                       const char*) -> int32_t {
                     prompts.push_back(message);
                     // The prompt is already pushed, so the size is 1 at the first question, which
                     // takes answers[0]; later ones take answers[1].
                     return answers[prompts.size() > 1 ? 1 : 0];
                   });
  answers[0] = 2;  // the parent: Don't Save
  answers[1] = 3;  // the subpatcher: Cancel
  // All questions come before any closing. The parent was already answered Don't Save, but the
  // child's Cancel still stops both.
  EXPECT_EQ(jwind_close(parent->wind), -1);
  EXPECT_EQ(prompts, (std::vector<std::string>{"Save changes to parent before closing?",
                                               "Save changes to child before closing?"}));
  EXPECT_EQ(heard_count(parent, "close"), 0);
  EXPECT_EQ(heard_count(child, "close"), 0);
  // Answered "Don't Save" both times, both close, the subpatcher first.
  prompts.clear();
  // Only the parent's flag is set again. Cancel leaves the child dirty, while the parent had been
  // answered Don't Save in the first round.
  parent->dirty = 1;
  answers[1] = 2;
  EXPECT_EQ(jwind_close(parent->wind), 0);
  EXPECT_EQ(heard_count(child, "close"), 1);
  EXPECT_EQ(heard_count(parent, "close"), 1);
}

TEST_F(WindowTest, AFailedSaveFallsBackToSaveAs) {
  static int panels;
  panels = 0;
  HookGuard panel(dialog_services().savefile,
                  +[](char* name, int16_t* path, uint32_t*, const uint32_t*, long, int16_t,
                      const char*, const char*, const char*, long) -> int16_t {
                    ++panels;
                    std::snprintf(name, 512, "%s", "chosen.zubpat");
                    *path = 0;
                    // 0 stands for a file chosen, so the save goes on with the name written above.
                    return 0;
                  });
  t_windowowner* o = owner("failing save");
  o->filepath = gensym("/tmp/zub-jwind-save.zubpat");
  // Makes every "saveto" fail, the one after the panel too. The result is then an error, and the
  // panel count of 1 shows that the fallback is tried once and not in a loop.
  o->saveto_answer = 1;
  EXPECT_NE(jwind_save(o->wind), 0);
  EXPECT_EQ(panels, 1);
  std::vector<std::string> saves;
  for (const std::string& h : *o->heard)
    if (h.rfind("saveto ", 0) == 0) saves.push_back(h);
  EXPECT_EQ(saves, (std::vector<std::string>{"saveto zub-jwind-save.zubpat 1 0",
                                             "saveto chosen.zubpat 0 0"}));
  // Without a file, save-as at once, proposing the title-less "Untitled".
  o->heard->clear();
  o->filepath = gensym("");
  o->saveto_answer = 0;
  EXPECT_EQ(jwind_save(o->wind), 0);
  EXPECT_EQ(panels, 2);
}

TEST_F(WindowTest, FlagMessagesRecreateTheDesktopWindowOnce) {
  t_windowowner* o = owner("flags");
  object_method(o->wind, S("vis"));
  // Counted from after the window is shown, so only what the flags cause is measured.
  const int before = window_of(o)->recreations();
  script(o, {asym("flags"), asym("nogrow"), asym("notitle")});
  // Flags are collected until "exec" applies them together, so two changes cost one recreation.
  script(o, {asym("exec")});
  EXPECT_EQ(window_of(o)->recreations() - before, 1);
  EXPECT_EQ(heard_count(o, "recreate_invis"), 1);
  EXPECT_EQ(heard_count(o, "recreate_vis"), 1);
  EXPECT_FALSE(window_of(o)->isResizable());
  EXPECT_TRUE(window_of(o)->noTitleBar());
  EXPECT_EQ(object_attr_getchar(o->wind, S("hastitlebar")), 0);
  // The pending flags are spent.
  script(o, {asym("exec")});
  EXPECT_EQ(window_of(o)->recreations() - before, 1);
}

TEST_F(WindowTest, SaveWindowWritesTheOldWindowLines) {
  t_windowowner* o = owner("saved", 0, 0, 300, 200);
  // The size line holds left, top, right and bottom, cut to whole numbers after adding: 40.7 +
  // 300.9 = 341.6 gives 341, where adding the cut values would give 340. The bottom is 50.2 + 200
  // = 250.2, so 250.
  o->rect[0] = 40.7;
  o->rect[1] = 50.2;
  o->rect[2] = 300.9;
  o->rect[3] = 200;
  script(o, {asym("flags"), asym("nozoom"), asym("float")});
  script(o, {asym("exec")});
  binbuf* b = binbuf_new();
  object_method(o->wind, S("savewindow"), b, S("#P"));
  char** text = sysmem_newhandle(0);
  long length = 0;
  ASSERT_EQ(binbuf_totext(b, text, &length), 0);
  // Built from the reported length, so it does not rely on a terminating zero in the handle.
  const std::string got(*text, size_t(length));
  EXPECT_EQ(got,
            "#P window flags grow close nozoom float menu minimize;\r"
            "#P window constrain 50 50 32768 32768;\r"
            "#P window size 40 50 341 250;\r"
            "#P window title;\r"
            "#P window exec;\r");
  sysmem_freehandle(text);
  object_free(b);
}

TEST_F(WindowTest, TheWindowMenuListsShownWindowsByTitleAndForgetsClosedOnes) {
  jmenu_init();
  menus::reset_for_tests();
  t_jcommand* c = jcommand_new(S("window"), S("Windows"), nullptr, S("listwindows"), S("zub"), 0);
  t_jmenu* menu = jmenu_new(S("jwind_test_windows"), S("Window"), nullptr, 0);
  t_windowowner* b = owner("b");
  t_windowowner* bigA = owner("A");
  t_windowowner* a = owner("a");
  t_windowowner* hidden = owner("hidden");
  t_windowowner* unlisted = owner("unlisted");
  // Set before the command joins the menu below, since that is when the window list is read.
  // Either flag at 0 keeps a window out.
  hidden->visible = 0;
  unlisted->listwindow = 0;
  (void)b;
  (void)bigA;
  jmenu_add(menu, c);
  std::vector<std::string> titles;
  for (t_jmenuitem* item : menus::items_of(menu)) titles.push_back(menus::item_text(item));
  // Sorted by title, not in the order of creation, which was b, A, a.
  EXPECT_EQ(titles, (std::vector<std::string>{"A", "a", "b"}));
  // An item whose window closed since the menu was built does nothing.
  t_jmenuitem* item_a = menus::item_at(menu, 2);
  ASSERT_NE(item_a, nullptr);
  object_method(a->wind, S("close"));
  EXPECT_EQ(a->wind, nullptr);
  // The item still carries its command id although the window is gone. Returning from this call
  // without a crash is the whole check.
  interface_selectwindow_fromcmd(item_a->cmdid);
  SUCCEED();
}

}  // namespace
}  // namespace zub::test
