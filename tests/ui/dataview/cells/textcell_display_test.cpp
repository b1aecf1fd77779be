// A number drag on the X screen: the hidden pointer is brought back to the monitor's centre when
// it nears an edge, the value goes on without a jump, and the pointer returns to the press point.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/gui/display/screen_fixture.h"
#include "tests/ui/dataview/cells/cell_host_double.h"
#include "ui/dataview/textcell.h"

namespace zub::test {
namespace {

namespace dv = zub::dataview;

juce::MouseEvent textcell_display_event(juce::Component& c, juce::Point<float> at) {
  const juce::Time now = juce::Time::getCurrentTime();
  return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at,
                          juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                          &c, &c, now, at, now, 1, false);
}

class TextCellDisplay : public ScreenTest {};

TEST_F(TextCellDisplay, DragReachingTheScreenEdgeRecentresWithoutAJump) {
  CellHostDouble host;
  host.at().values = atoms_of("0");
  dv::LabelCustomComponent e(host, dv::kTextCellIntDrag, nullptr);
  e.setBounds(600, 500, 100, 20);
  e.addToDesktop(juce::ComponentPeer::windowIsTemporary);
  e.setVisible(true);
  e.setRowRef(reinterpret_cast<void*>(intptr_t(1)));
  e.setSectionRowAndColumn(nullptr, 0, 1);
  auto& l = e.boxyLabel();
  const juce::Point<int> press = l.localPointToGlobal(juce::Point<int>(10, 10));

  const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(press);
  ASSERT_NE(display, nullptr);
  const juce::Point<int> centre = display->totalArea.reduced(10).getCentre();

  l.mouseDown(textcell_display_event(l, {10, 10}));
  // Up to 5 pixels below the top of the screen: outside the area kept 10 pixels from the edges.
  const juce::Point<int> top{press.x, display->totalArea.getY() + 5};
  l.mouseDrag(textcell_display_event(l, l.getLocalPoint(nullptr, top).toFloat()));
  const long reached = press.y - top.y;
  EXPECT_EQ(host.values_text(), std::to_string(reached));
  EXPECT_EQ(juce::Desktop::getMousePosition(), centre);

  // One pixel up from the centre: one more, not a jump by the warp's distance.
  l.mouseDrag(textcell_display_event(
      l, l.getLocalPoint(nullptr, centre.translated(0, -1)).toFloat()));
  EXPECT_EQ(host.values_text(), std::to_string(reached + 1));

  l.mouseUp(textcell_display_event(l, l.getLocalPoint(nullptr, centre).toFloat()));
  EXPECT_EQ(juce::Desktop::getMousePosition(), press);
  EXPECT_EQ(host.count("begin"), 1);
  EXPECT_EQ(host.count("end"), 1);
  e.removeFromDesktop();
}

}  // namespace
}  // namespace zub::test
