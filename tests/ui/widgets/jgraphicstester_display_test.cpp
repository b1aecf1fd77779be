// The drawing demonstration box's drawn cursor on a real X screen: "setmouse -2" and then the
// pointer entering the box put a cursor of its own on the box's component in the view.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/gui/display/screen_fixture.h"
#include "ui/widgets/jgraphicstester.h"

namespace zub::test {
namespace {

using TesterOnScreen = ScreenTest;

TEST_F(TesterOnScreen, SetmouseMinusTwoShowsTheDrawnCursorOnEnter) {
  ui::jgraphics_tester_initclass();
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_json(p, R"({"zubclass": "jgraphics_tester", "patching_rect": [10, 10, 128, 128]})");
  ASSERT_NE(b, nullptr);
  t_guiview* v = add_guiview(p);
  juce::Component box_here;
  (*v->boxes)[b] = &box_here;
  using C = juce::MouseCursor;
  // No cursor set: entering leaves the component as it is.
  zub::invoke<long>(my_object_getmethod(b, gensym("mouseenter")), b, &v->ob, 5.0, 5.0, 0L);
  EXPECT_TRUE(box_here.getMouseCursor() == C::NormalCursor);
  atom a;
  atom_setlong(&a, 3);
  object_method_typed(b, gensym("setmouse"), 1, &a, nullptr);
  zub::invoke<long>(my_object_getmethod(b, gensym("mouseenter")), b, &v->ob, 5.0, 5.0, 0L);
  EXPECT_TRUE(box_here.getMouseCursor() == C::IBeamCursor);
  atom_setlong(&a, -2);
  object_method_typed(b, gensym("setmouse"), 1, &a, nullptr);
  zub::invoke<long>(my_object_getmethod(b, gensym("mouseenter")), b, &v->ob, 5.0, 5.0, 0L);
  const C drawn = box_here.getMouseCursor();
  for (auto standard : {C::NormalCursor, C::IBeamCursor, C::NoCursor, C::CrosshairCursor})
    EXPECT_FALSE(drawn == standard);
}

}  // namespace
}  // namespace zub::test
