// The pointer, the monitors and the cursors on a real X screen (Xvfb at 1280 x 1024).
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "graphics/context.h"
#include "graphics/gui/input.h"
#include "graphics/surface.h"
#include "tests/gui/display/screen_fixture.h"
#include "tests/support/display/ui_loop.h"

namespace {

using OnScreen = zub::test::ScreenTest;

TEST_F(OnScreen, ThePointerGoesWhereItIsSent) {
  jmouse_setposition_global(300, 200);
  long x = 0, y = 0;
  ASSERT_TRUE(zub::test::run_until(
      [&] {
        // Both values start at 0, so the condition cannot hold before the first read. The position
        // is polled because the X server handles the move in its own time.
        jmouse_getposition_global(&x, &y);
        return x == 300 && y == 200;
      },
      5000));
  jmouse_getposition_global(nullptr, &y);  // either pointer may be null
  EXPECT_EQ(y, 200);

  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 30, 40);
  zub::test::t_guiview* v = add_guiview(p);
  // The expected point is origin plus box plus offset: 100 + 30 + 5 = 135 across and 50 + 40 + 6 =
  // 96 down. Both differ from 300 200, so the earlier position cannot pass for the new one.
  v->origin_x = 100;
  v->origin_y = 50;
  jmouse_setposition_box(&v->ob, b, 5, 6);
  ASSERT_TRUE(zub::test::run_until(
      [&] {
        jmouse_getposition_global(&x, &y);
        return x == 135 && y == 96;
      },
      5000))
      << x << " " << y;
}

TEST_F(OnScreen, OneMonitorOfTheScreensSize) {
  EXPECT_EQ(jmonitor_getnumdisplays(), 1);
  t_rect r{};
  jmonitor_getdisplayrect(0, 0, &r);
  EXPECT_EQ(r.width, 1280);
  EXPECT_EQ(r.height, 1024);
  // The rectangle still holds 1280 x 1024 here, so a width of 0 shows that the call overwrote it.
  jmonitor_getdisplayrect(0, 1, &r);  // out of range: empty
  EXPECT_EQ(r.width, 0);
  jmonitor_getdisplayrect_foralldisplays(0, &r);
  EXPECT_EQ(r.width, 1280);
  jmonitor_getdisplayrect_forpoint(1, 640, 500, &r);
  EXPECT_EQ(r.height, 1024);  // no panels under Xvfb: the work area is the screen
}

TEST_F(OnScreen, CursorsReachTheViewsComponents) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 10, 10);
  zub::test::t_guiview* v = add_guiview(p);
  zub::test::t_guiview* other = add_guiview(p);
  juce::Component content, box_here, box_there;
  v->content = &content;
  (*v->boxes)[b] = &box_here;
  (*other->boxes)[b] = &box_there;
  using C = juce::MouseCursor;
  // A type is the toolkit's enumerator less one, so 3 gives IBeamCursor, whose value is 4. The
  // range ends at 18; 19 and -1 fall back to the normal cursor.
  struct Case {
    long type;
    C::StandardCursorType expected;
  } cases[] = {{0, C::NoCursor},
               {3, C::IBeamCursor},
               {18, C::BottomRightCornerResizeCursor},
               {7, C::DraggingHandCursor},
               {19, C::NormalCursor},
               {-1, C::NormalCursor}};
  for (const Case& c : cases) {
    jmouse_setcursor(&v->ob, nullptr, c.type);
    EXPECT_TRUE(content.getMouseCursor() == c.expected) << c.type;
    // A box is looked up in this view's map of components, while a null box means the view's
    // content.
    jmouse_setcursor(&v->ob, b, c.type);
    EXPECT_TRUE(box_here.getMouseCursor() == c.expected) << c.type;
  }
  // A box without a view: every view of its patcher that shows it.
  jmouse_setcursor(nullptr, b, 4);
  EXPECT_TRUE(box_here.getMouseCursor() == C::CrosshairCursor);
  EXPECT_TRUE(box_there.getMouseCursor() == C::CrosshairCursor);
  jmouse_setcursor(nullptr, nullptr, 4);  // nothing to set

  t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 32, 32);
  jmouse_setcursor_surface(&v->ob, nullptr, s, 16, 16);
  // The last row of the table left the normal cursor on the content, so being unequal to it shows
  // that the surface took effect.
  EXPECT_FALSE(content.getMouseCursor() == C::NormalCursor);
  jgraphics_surface_destroy(s);
}

}  // namespace
