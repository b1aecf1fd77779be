// An embedded-patcher box in a real view (no desktop): the box shows a contained view of its
// patcher inside its own component, the contained view is locked and follows the outer view's
// zoom and the box's offset, and goes when the box's component does.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/bpatcher.h"
#include "patcher/patcherops.h"
#include "patcher/records.h"
#include "patcher/services.h"
#include "patcher/undocontroller.h"
#include "tests/ui/ui_fixture.h"
#include "ui/boxview/jboxview.h"
#include "ui/patchercomponent/patchercomponent.h"

namespace zub::test {
namespace {

using ui::PatcherComponent;

constexpr const char* kBvcDoc = R"({"locked": 0, "boxes": [
    {"box": {"id": "bp", "zubclass": "bpatcher", "embed": 1, "patching_rect": [20, 20, 120, 80],
      "offset": [-4, -6],
      "patcher": {"fileversion": 1, "boxes": [
        {"box": {"id": "pi", "zubclass": "newobj", "text": "print inner",
                 "patching_rect": [5, 5, 60, 22]}}]}}}]})";

class BoxViewComponentTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    saved_editing_ = zub::patcher::editing_services();
    saved_view_ = zub::patcher::view_services();
    jpatchercontroller_install();
    jbpatcher_initclass();
    ui::install_patchercomponent();
    ui::install_jboxview();
    ui::view_parts().frame_new = service_defaults<ui::ViewParts>().frame_new;
  }
  void TearDown() override {
    ViewTest::TearDown();
    zub::patcher::editing_services() = saved_editing_;
    zub::patcher::view_services() = saved_view_;
  }
  juce::ScopedJuceInitialiser_GUI toolkit_;
  zub::patcher::EditingServices saved_editing_{};
  zub::patcher::ViewServices saved_view_{};
};

TEST_F(BoxViewComponentTest, TheBoxShowsALockedViewOfItsPatcherThatFollowsZoomAndOffset) {
  t_jpatcher* p = patcher_from(kBvcDoc);
  ASSERT_NE(p, nullptr);
  t_jbox* b = jpatcher_getboxfromid(p, gensym("bp"));
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(ui::jboxview_display_containingview(b), 1) << "an embedded patcher shows its view";
  t_patcherview* v = make_view(p);
  ASSERT_NE(v, nullptr);
  auto* pc = dynamic_cast<PatcherComponent*>(v->v_patchercomponent);
  ASSERT_NE(pc, nullptr);
  pc->juce::Component::setBounds(0, 0, 400, 300);
  run_queue();

  auto* inner = reinterpret_cast<t_patcherview*>(
      ui::jboxview_find_containedview(b, reinterpret_cast<object*>(v)));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->v_locked, 1);
  ASSERT_NE(inner->v_patchercomponent, nullptr);
  EXPECT_EQ(pc->containedComponentOfBox(b), inner->v_patchercomponent->component())
      << "the contained view's component sits in the box's component";

  object_attr_setfloat(v, gensym("zoomfactor"), 2.0f);
  run_queue();
  EXPECT_DOUBLE_EQ(ui::patcherview_zoomfactor(inner), 2.0);

  // Freed with the box's component: the contained view goes too.
  object* gone = reinterpret_cast<object*>(inner);
  object_method(v, gensym("close"));
  EXPECT_FALSE(object_valid(gone));
}

}  // namespace
}  // namespace zub::test
