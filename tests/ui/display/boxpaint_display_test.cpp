// A golden picture of box components in an unlocked view at zoom 1.5: two object boxes joined
// by a cord (DejaVu Sans 12), the second selected, a third with a highlighted inlet, each with
// its frame, text and inlet and outlet marks.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "patcher/patcherops.h"
#include "tests/support/display/golden.h"
#include "tests/ui/boxcomponent/boxhost_double.h"

namespace zub::test {
namespace {

constexpr const char* kBoxesDocument = R"({"locked": 0,
  "boxes": [
    {"box": {"id": "obj-1", "zubclass": "newobj", "text": "loadbang", "fontname": "DejaVu Sans",
             "fontsize": 12.0, "patching_rect": [10, 10, 62, 22]}},
    {"box": {"id": "obj-2", "zubclass": "newobj", "text": "print a", "fontname": "DejaVu Sans",
             "fontsize": 12.0, "patching_rect": [10, 60, 52, 22]}},
    {"box": {"id": "obj-3", "zubclass": "newobj", "text": "+ 1", "fontname": "DejaVu Sans",
             "fontsize": 12.0, "patching_rect": [90, 60, 40, 22]}}],
  "lines": [{"patchline": {"source": ["obj-1", 0], "destination": ["obj-2", 0]}}]})";

TEST_F(BoxComponentTest, ObjectBoxesOfAnUnlockedView) {
  make(kBoxesDocument);
  host_->zoom.ZoomTo(1.5);
  std::vector<ui::BoxComponent*> boxes;
  for (const char* id : {"obj-1", "obj-2", "obj-3"}) {
    t_jbox* b = jpatcher_getboxfromid(p_, gensym(id));
    ASSERT_NE(b, nullptr) << id;
    boxes.push_back(host_->add(b));
  }
  boxes[1]->setSelectedState(true);
  boxes[2]->setHilitedInletOutlet(1, false);
  // The boxes' part of the world, over a light grey that the boxes' white stands out from.
  const juce::Rectangle<int> area(32768, 32768, 220, 140);
  juce::Image picture(juce::Image::RGB, area.getWidth(), area.getHeight(), true);
  {
    juce::Graphics g(picture);
    g.fillAll(juce::Colour(0xffd8d8d8));
    g.setOrigin(-area.getPosition());
    for (ui::BoxComponent* c : boxes) {
      juce::Graphics::ScopedSaveState state(g);
      g.setOrigin(c->getPosition());
      c->paintEntireComponent(g, true);
    }
  }
  EXPECT_TRUE(matches_golden(picture, "boxcomponent_unlocked_boxes.png"));
}

}  // namespace
}  // namespace zub::test
