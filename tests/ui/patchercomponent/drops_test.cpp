// Drops onto the canvas of a real view's patcher component (no desktop): the point a drop lands
// on (the canvas point under the pointer, truncated; on the grid when the grid snaps, except for
// a colour), and the alignment guides going when a drag leaves.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <string>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/symbol.h"
#include "patcher/accessors.h"
#include "patcher/boxgeom.h"
#include "patcher/patcherops.h"
#include "patcher/records.h"
#include "patcher/services.h"
#include "patcher/undocontroller.h"
#include "tests/ui/ui_fixture.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patchercomponent/snapping.h"
#include "ui/popups/dragitems.h"
#include "ui/popups/dragrecipient.h"
#include "ui/popups/jdrag.h"

namespace zub::test {
namespace {

using ui::PatcherComponent;

class DropsTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    // Saved before the controller is installed, so TearDown can restore the services as they were
    // before the test.
    saved_editing_ = zub::patcher::editing_services();
    jpatchercontroller_install();
    ui::install_patchercomponent();
    ui::view_parts().frame_new = service_defaults<ui::ViewParts>().frame_new;
  }
  void TearDown() override {
    // The base class tears down first, while the editing services are still installed; they are
    // put back afterwards.
    ViewTest::TearDown();
    zub::patcher::editing_services() = saved_editing_;
  }
  // Returns null when the patcher, the view or its component could not be made, so each caller
  // asserts on the result before using pc_. The grid is fixed at 15 units, which the expected
  // points of the grid case rely on.
  PatcherComponent* open(const std::string& boxes) {
    p_ = patcher_from(R"({"locked": 0, "gridsize": [15, 15], "boxes": [)" + boxes + "]}");
    t_patcherview* v = p_ ? make_view(p_) : nullptr;
    pc_ = v ? dynamic_cast<PatcherComponent*>(v->v_patchercomponent) : nullptr;
    // The component is given a size by hand, as no window lays it out here. The call names the
    // juce::Component version explicitly.
    if (pc_) pc_->juce::Component::setBounds(0, 0, 600, 400);
    run_queue();
    return pc_;
  }
  // The patcher component's pixel over a canvas point.
  juce::Point<int> pixel(double x, double y) {
    juce::Point<int> p;
    // The result depends on the current zoom, so a test sets the zoom before asking for a pixel.
    // At zoom 2 a canvas half unit is a whole pixel, which lets the cases below use points such as
    // 52.5.
    pc_->canvasToComponentPosition(pc_, x, y, &p.x, &p.y);
    return p;
  }
  // As a member it starts JUCE before SetUp runs and is destroyed after TearDown, so the
  // components live inside its lifetime.
  juce::ScopedJuceInitialiser_GUI toolkit_;
  t_jpatcher* p_ = nullptr;
  PatcherComponent* pc_ = nullptr;
  zub::patcher::EditingServices saved_editing_{};
};

TEST_F(DropsTest, ADropLandsOnTheCanvasPointOnTheGridUnlessItIsAColour) {
  ASSERT_NE(open(""), nullptr);
  // On the grid of 15, 52 goes to 45 and 22 to 15, while a colour keeps 52 and 22. The negative
  // case tells truncation from rounding down: -10.5 must give -10, where a floor would give -11.
  const struct {
    const char* name;
    double zoom;
    bool grid, colour;
    double x, y;  // the canvas point under the pointer
    int want_x, want_y;
  } cases[] = {
      {"plain", 1.0, false, false, 52, 22, 52, 22},
      {"file on the grid", 1.0, true, false, 52, 22, 45, 15},
      {"colour on the grid", 1.0, true, true, 52, 22, 52, 22},
      {"zoomed: canvas units, truncated", 2.0, false, false, 52.5, 22.5, 52, 22},
      {"negative truncates toward zero", 2.0, false, false, -10.5, -3.5, -10, -3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pc_->ZoomTo(c.zoom, false, t_pt{0, 0});
    // Set in each case because the view is shared by the whole loop and would otherwise keep the
    // previous case's setting.
    pc_->getView()->v_gridsnap = c.grid ? 1 : 0;
    const juce::Point<int> at = pixel(c.x, c.y);
    const juce::Point<int> got = pc_->dropPoint(at.x, at.y, c.colour);
    EXPECT_EQ(got.x, c.want_x);
    EXPECT_EQ(got.y, c.want_y);
  }
}

TEST_F(DropsTest, ADragLeavingTheCanvasTakesTheGuidesAway) {
  ASSERT_NE(open(R"({"box": {"id": "a", "zubclass": "testbox", "patching_rect": [100, 40, 50, 20]}},
                    {"box": {"id": "m", "zubclass": "testbox", "patching_rect": [250, 150, 50, 20]}})"),
            nullptr);
  pc_->getView()->v_snaptoobjects = 1;
  // Grid snapping is off so that the grid cannot move the box away from the other box's edge.
  pc_->getView()->v_gridsnap = 0;
  ui::BoxComponent* m = pc_->boxComponentOf(jpatcher_getboxfromid(p_, gensym("m")));
  ASSERT_NE(m, nullptr);
  // The box dragged to 2 units right of the other's left edge: a guide shows the line-up.
  auto ev = [&](double x, double y, juce::ModifierKeys mods) {
    juce::Point<int> w, d;
    // Both points go through world coordinates and then into the box's own. The box moves during
    // the drag, so each event is converted afresh against its current position. The press point
    // stays at canvas (260, 160), 10 units inside the box's left edge.
    pc_->canvasToWorld(x, y, &w.x, &w.y);
    pc_->canvasToWorld(260, 160, &d.x, &d.y);
    const juce::Time now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(),
                            m->getLocalPoint(pc_->getWorldComponent(), w).toFloat(), mods, 0, 0, 0,
                            0, 0, m, m, now,
                            m->getLocalPoint(pc_->getWorldComponent(), d).toFloat(), now, 1, false);
  };
  const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
  m->mouseDown(ev(260, 160, left));
  // The first step takes the left edge to 190, away from the other box's edges and centre.
  m->mouseDrag(ev(200, 160, left));
  // The press was 10 units inside the box, so a pointer at 112 puts its left edge at 102, 2 units
  // from the other's edge at 100 and near enough for a guide.
  m->mouseDrag(ev(112, 160, left));
  ASSERT_NE(pc_->getSnapper()->verticalGuide(), nullptr);
  // The description is no drag record's text, and the guides must go all the same.
  pc_->itemDragExit(juce::DragAndDropTarget::SourceDetails("nothing", nullptr, {10, 10}));
  EXPECT_EQ(pc_->getSnapper()->verticalGuide(), nullptr);
  // Ends the press begun above, so the drag is finished before the view is torn down.
  m->mouseUp(ev(112, 160, {}));
}

TEST_F(DropsTest, ColoursAndURLsFromOutsideBecomeDragDescriptions) {
  // This fixture makes no drag record of its own, so the class is set up here before the first
  // description is asked for.
  jdrag_initclass();
  const juce::String colour = ui::translateColourIntoDragDescription(juce::Colour(255, 0, 0));
  t_jdrag* c = jdrag_fromstring(colour.toRawUTF8());
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(jdrag_matchdragrole(c, gensym("color"), 0));
  // The same colour names the same drag.
  EXPECT_EQ(ui::translateColourIntoDragDescription(juce::Colour(255, 0, 0)), colour);

  // The address takes the place of the colour as the dragged item, so the colour role no longer
  // matches and item 0 gives back the full text.
  const juce::String url = ui::translateURLIntoDragDescription("https://example.org/a.zubpat");
  t_jdrag* u = jdrag_fromstring(url.toRawUTF8());
  ASSERT_NE(u, nullptr);
  EXPECT_FALSE(jdrag_matchdragrole(u, gensym("color"), 0));
  EXPECT_STREQ(ui::urldrag_text(jdrag_getobject(u, 0)), "https://example.org/a.zubpat");
}

}  // namespace
}  // namespace zub::test
