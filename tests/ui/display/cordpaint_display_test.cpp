// Golden pictures of cord components in a view at zoom 1 and 2: a plain cord, a selected one
// and one under the pointer (with its shadow), each from the outlet of a box to the inlet of a
// box below and to the right, painted by the cords themselves through their components; and the
// four kinds of badge on a cord at zoom 2 (monitor, break, both, disabled), with their shadow.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/trace.h"
#include "patcher/cordpaint.h"
#include "patcher/patchline.h"
#include "patcher/records.h"
#include "patcher/services.h"
#include "tests/support/display/golden.h"
#include "tests/support/hook_guard.h"
#include "tests/ui/cordcomponent/cordtap_double.h"
#include "tests/ui/ui_fixture.h"
#include "ui/cordcomponent/cordbadge.h"
#include "ui/cordcomponent/patchlinecomponent.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/patcherview.h"

namespace zub::test {
namespace {

// Gives each test the real patcher component inside a view. The toolkit initialiser is a member,
// so it is constructed before SetUp and outlives TearDown. The tests build a patcher and cords,
// make the view, size it, run the queue, and only then ask for the cords' components.
class CordPaintDisplayTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ui::install_patchercomponent();
    // Puts the frame maker back to its service default after the base SetUp, so it has to run
    // before a test calls make_view.
    ui::view_parts().frame_new = service_defaults<ui::ViewParts>().frame_new;
  }
  void TearDown() override {
    // The flag is global and the badge test raises it, so it is cleared here even when that test
    // ends early on a failed assertion.
    g_zub_trace.store(false);
    ViewTest::TearDown();
  }
  juce::ScopedJuceInitialiser_GUI toolkit_;
};

TEST_F(CordPaintDisplayTest, PlainSelectedAndHoveredCords) {
  t_jpatcher* p = new_patcher();
  t_jpatchline* cords[3] = {};
  // The pairs stand 70 units apart: for i = 1 the upper box is at (80, 10) and the lower at (110,
  // 80).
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
  // The qualified name picks the toolkit's integer setBounds, whatever the derived class declares
  // under that name.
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
    // The canvas origin is mapped to world coordinates after zooming, and the size grows with the
    // zoom: 240 by 110 canvas units become 480 by 220 pixels at zoom 2.
    const juce::Rectangle<int> area(x, y, int(240 * zoom), int(110 * zoom));
    juce::Image picture(juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    {
      juce::Graphics g(picture);
      g.fillAll(juce::Colours::white);
      // Shifts the drawing so that the area's top-left corner lands on pixel (0, 0) of the
      // picture.
      g.setOrigin(-area.getPosition());
      for (ui::PatchlineComponent* cord : c) {
        // Restores the origin after each cord; without it the positions of successive cords would
        // add up.
        juce::Graphics::ScopedSaveState state(g);
        g.setOrigin(cord->getPosition());
        cord->paintEntireComponent(g, true);
      }
    }
    EXPECT_TRUE(matches_golden(picture, "cordcomponent_cords_zoom" +
                                            std::to_string(int(zoom)) + ".png"));
    // The same cords are painted again at the next zoom, so the states are undone and set afresh
    // there.
    c[1]->setSelectedState(false);
    c[2]->setMouseIsOver(false);
  }
}

TEST_F(CordPaintDisplayTest, TheFourKindsOfBadge) {
  // Both hooks are replaced before the first tap is made or removed, so the loop below works with
  // the doubles.
  HookGuard make_tap(patcher::cord_services().attach_watchpoint, &cordtap_make);
  HookGuard tap_off(patcher::cord_services().remove_watchpoint, &cordtap_off);
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 20, 10);
  t_jbox* b = add_at(p, 20, 90);
  t_jpatchline* cord = jpatcher_doconnectobj(p, a, 0, b, 0);
  ASSERT_NE(cord, nullptr);
  t_patcherview* v = make_view(p);
  ASSERT_NE(v, nullptr);
  auto* pc = dynamic_cast<ui::PatcherComponent*>(v->v_patchercomponent);
  ASSERT_NE(pc, nullptr);
  pc->juce::Component::setBounds(0, 0, 400, 400);
  run_queue();
  pc->ZoomTo(2.0, false, t_pt{});
  ui::PatchlineComponent* c = pc->patchlineComponentOf(cord);
  ASSERT_NE(c, nullptr);
  g_zub_trace.store(true);  // full opacity
  // The flags combine as bits: 1 is the monitor, 2 the break, and 3 both. The disabled case also
  // uses 3 and differs from the third by the attribute set on the cord.
  const struct {
    const char* golden;
    long id, flags;
    bool disabled;
  } cases[] = {
      {"cordbadge_monitor.png", 7, 1, false},
      {"cordbadge_break.png", 3, 2, false},
      {"cordbadge_monitor_break.png", 12, 3, false},
      {"cordbadge_disabled.png", 7, 3, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.golden);
    // Each case starts from a cord without a tap; on the first pass there is none yet to remove.
    jpatchline_removewiretap(cord);
    // Set before the tap is added, so that the double's next id agrees with the id passed in.
    g_cordtap_next_id = k.id;
    jpatchline_addwiretap(cord, k.id, k.flags);
    ASSERT_NE(cord->wiretap, nullptr);
    object_attr_setlong(cord, gensym("disabled"), k.disabled ? 1 : 0);
    // The badge is brought up to date only after the tap and the disabled attribute are both in
    // place, and is then fetched anew for each case.
    c->updateBadge();
    ui::PatchlineBadgeComponent* badge = c->getBadge();
    ASSERT_NE(badge, nullptr);
    // The badge and the cord around it, its shadow included.
    const juce::Rectangle<int> area = badge->getBounds().expanded(12);
    juce::Image picture(juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    {
      juce::Graphics g(picture);
      g.fillAll(juce::Colours::white);
      g.setOrigin(-area.getPosition());
      // The order matters: the badge is painted second and so lies over the cord. The casts give
      // the list one element type.
      for (juce::Component* part : {static_cast<juce::Component*>(c),
                                    static_cast<juce::Component*>(badge)}) {
        juce::Graphics::ScopedSaveState state(g);
        g.setOrigin(part->getPosition());
        part->paintEntireComponent(g, true);
      }
    }
    EXPECT_TRUE(matches_golden(picture, k.golden));
  }
  object_attr_setlong(cord, gensym("disabled"), 0);
  jpatchline_removewiretap(cord);
}

}  // namespace
}  // namespace zub::test
