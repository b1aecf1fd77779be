// With no display: nothing touches the toolkit's desktop. There are no monitors, the mouse
// stays at 0 0, moving it and setting cursors do nothing, popups answer 0 at once, no keys are
// held, and a desktop window is a component without a peer.
//
// Every test of this program runs so: DISPLAY is forgotten before anything asks for it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "graphics/gui/desktopui.h"
#include "graphics/gui/desktopuicomponent.h"
#include "graphics/gui/input.h"
#include "graphics/gui/popupmenu.h"
#include "graphics/gui/services.h"
#include "platform/display.h"
#include "tests/gui/gui_fixture.h"
#include "tests/support/service_defaults.h"

namespace {

const bool g_no_display = [] {
  ::unsetenv("DISPLAY");
  return true;
}();

using zub::test::GuiTest;

// The toolkit's own pointer to its desktop, read without making one (it is private: an explicit
// instantiation may name it).
juce::Desktop** desktop_slot();
template <juce::Desktop** Slot>
struct DesktopSlot {
  friend juce::Desktop** desktop_slot() { return Slot; }
};
template struct DesktopSlot<&juce::Desktop::instance>;

class Headless : public GuiTest {};

TEST_F(Headless, NoDisplayIsFound) {
  ASSERT_TRUE(g_no_display);
  EXPECT_FALSE(zub::platform::display_exists());
  EXPECT_EQ(zub::platform::x_keyboard_state(), 0u);
}

TEST_F(Headless, ScreenQueriesAnswerNothingAndTheDesktopIsNeverMade) {
  EXPECT_EQ(jmonitor_getnumdisplays(), 0);
  t_rect r{1, 2, 3, 4};
  jmonitor_getdisplayrect(1, 0, &r);
  EXPECT_EQ(r.width, 0.0);
  EXPECT_EQ(r.x, 0.0);
  r = {1, 2, 3, 4};
  jmonitor_getdisplayrect_foralldisplays(0, &r);
  EXPECT_EQ(r.height, 0.0);
  r = {1, 2, 3, 4};
  jmonitor_getdisplayrect_forpoint(1, 10, 10, &r);
  EXPECT_EQ(r.width, 0.0);

  jmouse_setposition_global(300, 200);
  long x = -1, y = -1;
  jmouse_getposition_global(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(jkeyboard_getcurrentmodifiers(), 0);
  EXPECT_EQ(jkeyboard_getcurrentmodifiers_realtime(), 0);

  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 10, 10);
  zub::test::t_guiview* v = add_guiview(p);
  juce::Component content, boxc;
  v->content = &content;
  (*v->boxes)[b] = &boxc;
  jmouse_setcursor(&v->ob, nullptr, 3);
  jmouse_setcursor(&v->ob, b, 3);
  jmouse_setcursor(nullptr, b, 3);
  EXPECT_TRUE(content.getMouseCursor() == juce::MouseCursor::NormalCursor);
  EXPECT_TRUE(boxc.getMouseCursor() == juce::MouseCursor::NormalCursor);

  t_jpopupmenu* m = jpopupmenu_create();
  jpopupmenu_additem(m, 1, "one", nullptr, 0, 0, nullptr);
  jpopupmenu_additem(m, 2, "two", nullptr, 0, 0, nullptr);
  EXPECT_EQ(jpopupmenu_popup(m, 500, 300, 1), 0);
  EXPECT_EQ(jpopupmenu_popup_belowrect(m, t_rect{10, 10, 50, 20}, 0), 0);
  EXPECT_EQ(jpopupmenu_popup_aboverect(m, t_rect{10, 700, 50, 20}, 0), 0);
  EXPECT_EQ(jpopupmenu_popup_leftofpt(m, 500, 300, 0, 1), 0);
  EXPECT_EQ(jpopupmenu_popup_nearbox(m, b, &v->ob, 0), 0);
  EXPECT_EQ(jpopupmenu_popup_abovebox(m, b, &v->ob, 4, 0), 0);
  jpopupmenu_closeall();
  jpopupmenu_destroy(m);

  t_jdesktopui* w = jdesktopui_new(nullptr, 0, t_rect{100, 100, 200, 150});
  auto* c = zub::gui::DesktopUIComponent::of(w);
  EXPECT_EQ(c->getPeer(), nullptr);
  EXPECT_FALSE(c->isOnDesktop());
  jdesktopui_setvisible(w, 1);
  EXPECT_TRUE(c->shown());
  jdesktopui_setalwaysontop(w, 1);
  jdesktopui_setrect(w, t_rect{10, 10, 50, 50});
  jdesktopui_redraw(w);
  jdesktopui_redrawrect(w, t_rect{0, 0, 5, 5});
  jdesktopui_destroy(w);

  EXPECT_EQ(*desktop_slot(), nullptr);
}

TEST(GuiServices, EveryHookHasADefault) {
  EXPECT_TRUE(zub::test::entries_without_default<zub::gui::GuiServices>().empty());
}

}  // namespace
