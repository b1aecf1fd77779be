// Golden pictures of cord components in a view at zoom 1 and 2: a plain cord, a selected one
// and one under the pointer (with its shadow), each from the outlet of a box to the inlet of a
// box below and to the right, painted by the cords themselves through their components.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

#include "patcher/patchline.h"
#include "patcher/records.h"
#include "tests/support/display/golden.h"
#include "tests/ui/ui_fixture.h"
#include "ui/cordcomponent/patchlinecomponent.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/patcherview.h"

namespace zub::test {
namespace {

class CordPaintDisplayTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ui::install_patchercomponent();
    ui::view_parts().frame_new = service_defaults<ui::ViewParts>().frame_new;
  }
  juce::ScopedJuceInitialiser_GUI toolkit_;
};

TEST_F(CordPaintDisplayTest, PlainSelectedAndHoveredCords) {
  t_jpatcher* p = new_patcher();
  t_jpatchline* cords[3] = {};
  for (int i = 0; i < 3; ++i) {
    t_jbox* a = add_at(p, 10 + 70 * i, 10);
    t_jbox* b = add_at(p, 40 + 70 * i, 80);
    cords[i] = jpatcher_doconnectobj(p, a, 0, b, 1);
    ASSERT_NE(cords[i], nullptr);
  }
  t_patcherview* v = make_view(p);
  ASSERT_NE(v, nullptr);
  auto* pc = dynamic_cast<ui::PatcherComponent*>(v->v_patchercomponent);
  ASSERT_NE(pc, nullptr);
  pc->juce::Component::setBounds(0, 0, 600, 400);
  run_queue();
  for (double zoom : {1.0, 2.0}) {
    SCOPED_TRACE(zoom);
    pc->ZoomTo(zoom, false, t_pt{});
    ui::PatchlineComponent* c[3];
    for (int i = 0; i < 3; ++i) {
      c[i] = pc->patchlineComponentOf(cords[i]);
      ASSERT_NE(c[i], nullptr);
    }
    c[1]->setSelectedState(true);
    c[2]->setMouseIsOver(true);
    int x = 0, y = 0;
    pc->canvasToWorld(0, 0, &x, &y);
    const juce::Rectangle<int> area(x, y, int(240 * zoom), int(110 * zoom));
    juce::Image picture(juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    {
      juce::Graphics g(picture);
      g.fillAll(juce::Colours::white);
      g.setOrigin(-area.getPosition());
      for (ui::PatchlineComponent* cord : c) {
        juce::Graphics::ScopedSaveState state(g);
        g.setOrigin(cord->getPosition());
        cord->paintEntireComponent(g, true);
      }
    }
    EXPECT_TRUE(matches_golden(picture, "cordcomponent_cords_zoom" +
                                            std::to_string(int(zoom)) + ".png"));
    c[1]->setSelectedState(false);
    c[2]->setMouseIsOver(false);
  }
}

}  // namespace
}  // namespace zub::test
