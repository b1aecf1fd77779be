// The patcher component of real views, as toolkit components with no desktop: its canvas
// geometry (content bounds, zoom, world points), the grid brush, the viewport's animated scroll,
// the model's notices (new and freed boxes, hidden boxes, coalesced bounds), snapshots that
// leave the document alone, and the view's seam (its content and selection queries).
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/patchline.h"
#include "patcher/patchernotify.h"
#include "patcher/records.h"
#include "patcher/services.h"
#include "tests/ui/ui_fixture.h"
#include "ui/cordcomponent/patchlinecomponent.h"
#include "ui/patchercomponent/patchercomponent.h"

namespace zub::test {
namespace {

using ui::PatcherComponent;

// The time that pc_test_clock reports, in the unit of the viewport's timer period. The clock
// function takes no arguments, so its state has to live outside it. AnimatedScrollEndsOnItsTarget
// moves it forward by hand, so the length of that scroll does not depend on how fast the machine
// runs.
uint32_t g_pc_now = 1000;
uint32_t pc_test_clock() { return g_pc_now; }

// Fixture that gives each test a real patcher component inside a real view. Views are remembered
// in the order they were made, so views_[0] is the view of the first view_of call. In a test that
// makes one view per table row, views_[0] stays the first row's view.
class PatcherComponentTest : public ViewTest {
 protected:
  // The order matters: the base fixture comes first, then the patcher component is installed, and
  // frame_new goes back to its default last, so that it overrides whatever the install left there.
  void SetUp() override {
    ViewTest::SetUp();
    ui::install_patchercomponent();
    // Window views have no frame yet: the window shows the patcher component itself.
    ui::view_parts().frame_new = service_defaults<ui::ViewParts>().frame_new;
  }
  // The viewport's clock belongs to the class and not to one viewport, so a fake clock left in
  // place would carry over into later tests.
  void TearDown() override {
    ui::PatcherViewport::setClock(nullptr);
    ViewTest::TearDown();
  }

  // A view of the patcher with its real patcher component, sized.
  PatcherComponent* view_of(t_jpatcher* p, int width = 400, int height = 300) {
    t_patcherview* v = make_view(p);
    if (!v) return nullptr;
    views_.push_back(v);
    auto* pc = dynamic_cast<PatcherComponent*>(v->v_patchercomponent);
    // The qualified name picks the toolkit's own setBounds, which takes integer pixels.
    if (pc) pc->juce::Component::setBounds(0, 0, width, height);
    run_queue();
    return pc;
  }
  static t_rect visible(PatcherComponent* pc) { return pc->visibleCanvasRect(); }
  // Sends a change notice straight to the view: the family is the message name, the change and its
  // subject are the two arguments. Nothing in the model changes, so a test can send notices in
  // bulk or about subjects the view does not know.
  static void notice(t_patcherview* v, const char* family, const char* change, void* subject) {
    atom a[2];
    atom_setsym(&a[0], gensym(change));
    atom_setobj(&a[1], subject);
    object_method_typed(v, gensym(family), 2, a, nullptr);
  }

  // As a fixture member it is built before SetUp and destroyed after TearDown, so the toolkit is
  // up for as long as components are made and torn down.
  juce::ScopedJuceInitialiser_GUI toolkit_;
  // Plain pointers kept for lookup; the fixture does not free the views through this list.
  std::vector<t_patcherview*> views_;
};

TEST_F(PatcherComponentTest, ZoomSnapsToOneAndIgnoresTinyChanges) {
  t_jpatcher* p = new_patcher();
  add_at(p, 10, 10);
  PatcherComponent* pc = view_of(p);
  ASSERT_NE(pc, nullptr);
  // 1.005 and 0.995 both land on exactly 1.0, while 1.02 is far enough from one to be kept. Going
  // from 1.5 to 1.5005 is a change of only 0.0005 and is dropped.
  const struct {
    double from, request, expect;
  } cases[] = {
      {2.0, 1.005, 1.0}, {2.0, 0.995, 1.0}, {1.0, 1.02, 1.02}, {1.5, 1.5005, 1.5}, {1.5, 0.5, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // Each row first sets its own starting zoom, so the rows do not build on one another.
    pc->ZoomTo(c.from, false, t_pt{});
    pc->getViewport()->setViewPosition(3, 4);
    // Read back, not taken to be 3 and 4, because the viewport may limit a position to what its
    // content allows.
    const int x = pc->getViewport()->viewPositionX(), y = pc->getViewport()->viewPositionY();
    pc->ZoomTo(c.request, false, t_pt{});
    EXPECT_EQ(pc->getZoomFactor(), c.expect);
    // True only for the row that asks for 1.5005 from 1.5; an ignored request has to be a complete
    // no-op.
    if (c.expect == c.from) {
      // Not even the scroll position moves.
      EXPECT_EQ(pc->getViewport()->viewPositionX(), x);
      EXPECT_EQ(pc->getViewport()->viewPositionY(), y);
    }
  }
  // Factors that are no zoom are refused by the view.
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(ui::patcherview_setzoomfactor(views_[0], bad), -1);
    // 0.5 is what the last row of the table above left behind, so a new last row has to change
    // this number too.
    EXPECT_EQ(pc->getZoomFactor(), 0.5);
  }
}

TEST_F(PatcherComponentTest, ContentCoversComponentOriginAndBoxes) {
  t_jpatcher* p = new_patcher();
  PatcherComponent* pc = view_of(p, 400, 300);
  ASSERT_NE(pc, nullptr);
  int w = 0, h = 0;
  pc->getViewedSize(&w, &h);
  // The content fills at least the component less one scroll bar on each axis, even with no boxes
  // in the patcher.
  EXPECT_GE(w, 400 - pc->getScrollBarThickness());
  EXPECT_GE(h, 300 - pc->getScrollBarThickness());
  // Starting from -1 makes the checks below fail if the call writes nothing.
  int ox = -1, oy = -1;
  pc->canvasToComponentPosition(0.0, 0.0, &ox, &oy);
  EXPECT_GE(ox, 0);
  EXPECT_GE(oy, 0);
  EXPECT_LE(ox, w);
  EXPECT_LE(oy, h);

  // Boxes up and to the left extend the content without moving what is shown.
  const t_rect before = visible(pc);
  add_at(p, -100, -50);
  add_at(p, 900, 700);
  run_queue();
  const t_rect after = visible(pc);
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
  int lx = -1, ly = -1, rx = 0, ry = 0;
  pc->canvasToComponentPosition(-100.0, -50.0, &lx, &ly);
  // The point 50 to the right of and 20 below the corner of the second box, which must also lie
  // within the viewed size.
  pc->canvasToComponentPosition(950.0, 720.0, &rx, &ry);
  pc->getViewedSize(&w, &h);
  EXPECT_GE(lx, 0);
  EXPECT_GE(ly, 0);
  EXPECT_LE(rx, w);
  EXPECT_LE(ry, h);

  // Canvas to world through the component, points beyond the world pinned.
  const struct {
    // World coordinates put the canvas origin at 32768 and round to the nearest integer: -10.4
    // gives 32757.6 and so 32758, 3.5 gives 32771.5 and so 32772. A coordinate that is not a
    // number counts as 0, and huge ones stop at plus or minus 0x3fffffff, so nothing overflows an
    // int.
    double x, y;
    int wx, wy;
  } points[] = {
      {-10.4, 3.5, 32758, 32772},
      {std::numeric_limits<double>::quiet_NaN(), 1e12, 32768, 0x3fffffff},
      {-1e300, 0, -0x3fffffff, 32768},
  };
  for (const auto& c : points) {
    int wx = 0, wy = 0;
    pc->canvasToWorld(c.x, c.y, &wx, &wy);
    EXPECT_EQ(wx, c.wx);
    EXPECT_EQ(wy, c.wy);
  }
}

TEST_F(PatcherComponentTest, GridBrushSizes) {
  // The brush is a whole number of grid steps wide, rounded up to whole pixels, and the correction
  // is what the rounding added. For 10.5, 49 steps make 514.5, so the width is 515 and the
  // correction 0.5; for 7.5, 68 steps make exactly 510 and nothing is added. A step wider than the
  // usual brush gets one step, as with 600.5 and 601. Zero, 0.5, negative and not-a-number steps
  // give width 0, which means no brush.
  const struct {
    double step;
    int width;
    double correction;
  } cases[] = {
      {10, 510, 0},      {7.5, 510, 0}, {10.5, 515, 0.5}, {600, 600, 0}, {600.5, 601, 0.5},
      {0, 0, 0},         {0.5, 0, 0},   {-4, 0, 0},       {std::numeric_limits<double>::quiet_NaN(), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    const ui::GridBrushAxis a = ui::grid_brush_axis(c.step);
    EXPECT_EQ(a.width, c.width);
    EXPECT_DOUBLE_EQ(a.correction, c.correction);
  }
}

TEST_F(PatcherComponentTest, BoxSnapMarginPreference) {
  // Read before any setting: 2; negative values are kept as 0; no value changes nothing.
  auto read = [] {
    // Count and pointer start empty, so the getter supplies the atom and the caller frees it with
    // sysmem_freeptr. The value -99 stands for no answer at all and cannot be mistaken for a
    // margin, since negative margins are kept as 0.
    long ac = 0;
    atom* av = nullptr;
    ui::patchercomponent_getboxsnapmargin(nullptr, nullptr, &ac, &av);
    const long v = ac > 0 ? atom_getlong(av) : -99;
    if (av) sysmem_freeptr(av);
    return v;
  };
  // This holds only while no earlier test in the same process has left another margin behind,
  // which is why the test sets it back to 2 at its end.
  EXPECT_EQ(read(), 2);
  const struct {
    long set;
    long expect;
  } cases[] = {{-5, 0}, {7, 7}, {0, 0}};
  for (const auto& c : cases) {
    atom a;
    atom_setlong(&a, c.set);
    ui::patchercomponent_setboxsnapmargin(nullptr, nullptr, 1, &a);
    EXPECT_EQ(read(), c.expect);
  }
  ui::patchercomponent_setboxsnapmargin(nullptr, nullptr, 0, nullptr);
  // Still the 0 from the last table row: a call with no atoms leaves the preference as it was.
  EXPECT_EQ(read(), 0);
  // The margin is shared by the whole process, so the default is put back for later tests.
  ui::set_boxsnapmargin(2);
}

TEST_F(PatcherComponentTest, GridBrushFollowsTheDocument) {
  // The step that reaches the brush is the document's grid size times the zoom: 7 at zoom 1.5 is
  // 10.5, which gives the same 515 and 0.5 as in GridBrushSizes. A step of 0.5 is too fine for
  // either way of drawing, and one axis of 0 is enough to leave the grid out altogether.
  const struct {
    const char* grid;
    double zoom;
    int brush;  // 0: no image
    bool direct;
    double correction;
  } cases[] = {
      {"[10, 10]", 1.0, 510, false, 0},
      {"[7, 7]", 1.5, 515, false, 0.5},
      // A huge step from a document draws lines, not an image as wide as the step.
      {"[1e9, 1e9]", 1.0, 0, true, 0},
      {"[0.5, 0.5]", 1.0, 0, false, 0},
      {"[0, 10]", 1.0, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grid);
    t_jpatcher* p = patcher_from(std::string(R"({"locked": 0, "gridsize": )") + c.grid + "}");
    ASSERT_NE(p, nullptr);
    PatcherComponent* pc = view_of(p);
    ASSERT_NE(pc, nullptr);
    pc->ZoomTo(c.zoom, false, t_pt{});
    ui::PatcherContentComponent* canvas = pc->getContent();
    // A picture of the canvas draws the grid and makes the brush.
    juce::Image shot = canvas->createComponentSnapshot({0, 0, 64, 64}, false, 1.0f);
    EXPECT_TRUE(shot.isValid());
    // A missing image is counted as width 0, so one column of the table covers both outcomes.
    EXPECT_EQ(canvas->gridBrush().isValid() ? canvas->gridBrush().getWidth() : 0, c.brush);
    EXPECT_EQ(canvas->gridDrawnDirectly(), c.direct);
    // The correction belongs to a tiled image, so it is compared only where there is one.
    if (c.brush) {
      EXPECT_DOUBLE_EQ(canvas->tileCorrectionX(), c.correction);
    }
  }
}

TEST_F(PatcherComponentTest, AnimatedScrollEndsOnItsTarget) {
  t_jpatcher* p = new_patcher();
  // A far box makes the content large enough for the scroll below to reach its target without
  // being cut short.
  add_at(p, 2000, 2000);
  PatcherComponent* pc = view_of(p);
  ASSERT_NE(pc, nullptr);
  ui::PatcherViewport::setClock(&pc_test_clock);
  ui::PatcherViewport* vp = pc->getViewport();
  // A duration of 0 jumps at once, so the glide below starts from a settled position.
  vp->setViewPosition(0, 0, 0);
  // The start is read back and the target set relative to it, because the content need not begin
  // at position 0.
  const int x0 = vp->getViewPositionX(), y0 = vp->getViewPositionY();
  vp->setViewPosition(x0 + 997, y0 + 503, 330);
  // While it glides, the position answers the target; moves only move the target.
  EXPECT_EQ(vp->viewPositionX(), x0 + 997);
  // Two different readings: viewPositionX answers where the scroll is going, getViewPositionX
  // where the content is now. Code that adds to the position mid-glide has to use the first, or it
  // would lose the rest of the move.
  EXPECT_EQ(vp->getViewPositionX(), x0);
  int steps = 0;
  // Each turn moves the fake clock on by one timer period and runs one step by hand. The limit of
  // 50 keeps a glide that never ends from hanging the test.
  while (vp->isAnimating() && steps < 50) {
    g_pc_now += ui::PatcherViewport::kTimerPeriod;
    vp->animationStep(g_pc_now);
    ++steps;
  }
  EXPECT_FALSE(vp->isAnimating());
  // A duration of 330 takes about ten timer periods; the range leaves one step of slack on either
  // side.
  EXPECT_GE(steps, 9);
  EXPECT_LE(steps, 11);
  // The end must match the target exactly, with no rounding left over from the steps in between.
  EXPECT_EQ(vp->getViewPositionX(), x0 + 997);
  EXPECT_EQ(vp->getViewPositionY(), y0 + 503);
}

TEST_F(PatcherComponentTest, NewBoxEmptiesTheSelection) {
  t_jpatcher* p = patcher_from(R"({"locked": 0})");
  t_jbox* a = add_at(p, 10, 10);
  PatcherComponent* pc = view_of(p);
  ASSERT_NE(pc, nullptr);
  atom sel;
  atom_setobj(&sel, a);
  pc->setSelectedBoxes(1, &sel);
  // Asks through the service the rest of the program uses, so this also shows that the selection
  // set on the component can be seen from outside it.
  EXPECT_TRUE(zub::hook(&patcher::ViewServices::box_is_selected)(
      reinterpret_cast<object*>(a), reinterpret_cast<object*>(views_[0])));
  // The box is added while the view exists, so the view learns of it by notice; the queue has to
  // run before the selection is read.
  add_at(p, 100, 10);
  run_queue();
  EXPECT_EQ(pc->selectedBoxSet().size(), 0);
  EXPECT_FALSE(pc->isSelected(a));
}

TEST_F(PatcherComponentTest, HiddenBoxesShowOnlyWhileEditing) {
  // The same hidden box in an unlocked and a locked patcher: only the unlocked one still shows it.
  const struct {
    const char* doc;
    bool shown;
  } cases[] = {{R"({"locked": 0})", true}, {R"({"locked": 1})", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    t_jpatcher* p = patcher_from(c.doc);
    t_jbox* b = add_at(p, 10, 10);
    PatcherComponent* pc = view_of(p);
    ASSERT_NE(pc, nullptr);
    // Set after the view was made, so this goes through the change notice and not through the
    // first build of the components.
    object_attr_setlong(b, gensym("hidden"), 1);
    run_queue();
    juce::Component* bc = pc->boxComponentFromBox(b);
    ASSERT_NE(bc, nullptr);
    EXPECT_EQ(bc->isVisible(), c.shown);
  }
}

TEST_F(PatcherComponentTest, ManyRectChangesCostOneBoundsUpdate) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 10, 10);
  PatcherComponent* pc = view_of(p);
  ASSERT_NE(pc, nullptr);
  // Building and sizing the view may already have updated the bounds, so the count is compared
  // with this value and not with zero.
  const long before = pc->boundsUpdateCount();
  // The notices are sent without moving the box. Each one may only mark the bounds as due:
  // recomputing them every time would make a large edit cost one pass over the content per change.
  for (int i = 0; i < 10000; ++i) notice(views_[0], "boxnotify", "patching_rect", b);
  EXPECT_EQ(pc->boundsUpdateCount(), before);
  EXPECT_TRUE(pc->boundsUpdateQueued());
  run_queue();
  EXPECT_EQ(pc->boundsUpdateCount(), before + 1);
  // Cords that this view has no component for still queue the bounds.
  notice(views_[0], "linenotify", "hidden", p);
  EXPECT_TRUE(pc->boundsUpdateQueued());
}

TEST_F(PatcherComponentTest, BoxFreedUnderTheMouseEndsThePress) {
  t_jpatcher* p = patcher_from(R"({"locked": 0})");
  t_jbox* b = add_at(p, 10, 10);
  PatcherComponent* pc = view_of(p);
  ASSERT_NE(pc, nullptr);
  // Records what the view announces, so that the start and the end of the drag can be checked as a
  // pair.
  Listener heard(views_[0]);
  auto* bc = ui::BoxComponent::fromComponent(pc->boxComponentFromBox(b));
  ASSERT_NE(bc, nullptr);
  const juce::Point<float> at(12.0f, 12.0f);
  // A single press of the left button with shift held, at (12, 12) within the box's component. The
  // press position equals the current position and the last flag says the mouse has not been
  // dragged.
  const juce::MouseEvent down(juce::Desktop::getInstance().getMainMouseSource(), at,
                              juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier |
                                                 juce::ModifierKeys::shiftModifier),
                              0, 0, 0, 0, 0, bc, bc, juce::Time::getCurrentTime(), at,
                              juce::Time::getCurrentTime(), 1, false);
  bc->mouseDown(down);
  EXPECT_TRUE(pc->isMouseDownInGesture());
  EXPECT_TRUE(heard.heard("startdrag"));
  // The box goes while the button is still down and no mouseUp follows, so the component has to
  // end the gesture by itself.
  object_free(b);
  run_queue();
  // From here on b is the address of a freed box, passed just as a key for the lookup; nothing may
  // be read through it.
  EXPECT_EQ(pc->boxComponentFromBox(b), nullptr);
  EXPECT_FALSE(pc->isMouseDownInGesture());
  EXPECT_EQ(pc->lastMouseDownComponent(), nullptr);
  // Whoever heard "startdrag" has to hear "enddrag" too, even though the box being pressed no
  // longer exists.
  EXPECT_TRUE(heard.heard("enddrag"));
}

TEST_F(PatcherComponentTest, CordsGetComponentsThatFollowTheView) {
  const struct {
    const char* doc;
    bool hidden_shown;
  } cases[] = {{R"({"locked": 0})", true}, {R"({"locked": 1})", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    t_jpatcher* p = patcher_from(c.doc);
    t_jbox* a = add_at(p, 10, 10);
    t_jbox* b = add_at(p, 10, 100);
    t_jbox* d = add_at(p, 100, 100);
    atom args[4];
    atom_setobj(&args[0], a);
    atom_setlong(&args[1], 0);
    atom_setobj(&args[2], b);
    atom_setlong(&args[3], 0);
    object_method_typed(p, gensym("connect"), 4, args, nullptr);
    // Only the third atom changes, so the second cord also starts at a but ends at d.
    atom_setobj(&args[2], d);
    object_method_typed(p, gensym("connect"), 4, args, nullptr);
    // Both cords exist before the view does, so their components come from its first build.
    PatcherComponent* pc = view_of(p);
    ASSERT_NE(pc, nullptr);
    ASSERT_EQ(pc->patchlineComponents().size(), 2u);
    for (ui::PatchlineComponent* cord : pc->patchlineComponents()) {
      EXPECT_TRUE(cord->isVisible());
      EXPECT_EQ(cord->getParentComponent(), pc->getPatchlineLayer());
    }
    // Hidden: shown while editing only.
    t_jpatchline* first = nullptr;  // the cord to b, which stays
    for (ui::PatchlineComponent* cord : pc->patchlineComponents())
      if (jpatchline_get_box2(cord->getCord()) == b) first = cord->getCord();
    ASSERT_NE(first, nullptr);
    object_attr_setlong(first, gensym("hidden"), 1);
    run_queue();
    EXPECT_EQ(pc->patchlineComponentOf(first)->isVisible(), c.hidden_shown);
    // Cords are selected by their objects, while editing.
    atom sel;
    atom_setobj(&sel, first);
    pc->setSelectedLines(1, &sel);
    // One line is expected for the locked document as well, where the hidden cord's component is
    // not even visible.
    EXPECT_EQ(pc->selectedLineSet().size(), 1);
    // A box that goes takes its cords' components with it.
    object_free(d);
    run_queue();
    EXPECT_EQ(pc->patchlineComponents().size(), 1u);
    EXPECT_EQ(pc->patchlineComponentOf(first), pc->patchlineComponents()[0]);
  }
}

// A new view's first pass redoes only the components that disagree with the view's state: what
// it leaves must be what a full pass over every component gives.
TEST_F(PatcherComponentTest, FirstBuildLeavesWhatAFullPassGives) {
  const char* docs[] = {R"({"locked": 0})", R"({"locked": 1})",
                        R"({"locked": 0, "openinpresentation": 1})",
                        R"({"locked": 1, "openinpresentation": 1})"};
  // The parts of a component's state that the two passes must agree on.
  struct Seen {
    bool visible;
    juce::Rectangle<int> bounds;
    bool clicks;
  };
  auto seen = [](juce::Component* c) {
    bool self = false, children = false;
    // The toolkit reports clicks on the component and on its children separately; only the
    // component's own flag is compared.
    c->getInterceptsMouseClicks(self, children);
    return Seen{c->isVisible(), c->getBounds(), self};
  };
  for (const char* doc : docs) {
    SCOPED_TRACE(doc);
    t_jpatcher* p = patcher_from(doc);
    // Every mix of hidden, in the presentation and ignoring clicks, and a hidden cord.
    std::vector<t_jbox*> boxes;
    // The three low bits of i choose hidden, presentation and ignoreclick, so eight boxes cover
    // every mix. Box 5, binary 101, is hidden and ignores clicks but is not in the presentation.
    for (int i = 0; i < 8; ++i) {
      t_jbox* b = add_at(p, 10 + 60 * i, 10);
      object_attr_setlong(b, gensym("hidden"), i & 1);
      object_attr_setlong(b, gensym("presentation"), (i >> 1) & 1);
      object_attr_setlong(b, gensym("ignoreclick"), (i >> 2) & 1);
      boxes.push_back(b);
    }
    // Three cords, from box 0 to 4, 1 to 5 and 2 to 6, so their ends differ in what is set on
    // them.
    for (int i = 0; i + 1 < 4; ++i) {
      atom args[4];
      atom_setobj(&args[0], boxes[size_t(i)]);
      atom_setlong(&args[1], 0);
      atom_setobj(&args[2], boxes[size_t(i) + 4]);
      atom_setlong(&args[3], 0);
      object_method_typed(p, gensym("connect"), 4, args, nullptr);
    }
    PatcherComponent* pc = view_of(p);
    ASSERT_NE(pc, nullptr);
    ASSERT_EQ(pc->patchlineComponents().size(), 3u);
    object_attr_setlong(pc->patchlineComponents()[0]->getCord(), gensym("hidden"), 1);
    run_queue();
    // The pointers gathered here are used again after the full pass, so that pass has to update
    // the components in place and not replace them.
    std::vector<juce::Component*> all;
    for (ui::BoxComponent* bc : pc->boxComponents()) all.push_back(bc);
    for (ui::PatchlineComponent* c : pc->patchlineComponents()) all.push_back(c);
    std::vector<Seen> first;
    // Recorded before the full pass runs, since that pass overwrites the state being compared.
    for (juce::Component* c : all) first.push_back(seen(c));
    pc->updateVisibilityOfContent(false, true);
    for (size_t i = 0; i < all.size(); ++i) {
      SCOPED_TRACE(i);
      const Seen full = seen(all[i]);
      EXPECT_EQ(first[i].visible, full.visible);
      EXPECT_EQ(first[i].bounds, full.bounds);
      EXPECT_EQ(first[i].clicks, full.clicks);
      // Two passes could agree on empty bounds, so a visible component is also required to have an
      // area.
      if (full.visible) {
        EXPECT_FALSE(full.bounds.isEmpty());
      }
    }
  }
}

TEST_F(PatcherComponentTest, SnapshotLeavesTheDocumentAlone) {
  t_jpatcher* p = patcher_from(R"({"locked": 0})");
  t_jbox* a = add_at(p, 10, 10);
  t_jbox* b = add_at(p, 100, 10);
  PatcherComponent* pc = view_of(p);
  ASSERT_NE(pc, nullptr);
  atom sel;
  atom_setobj(&sel, a);
  pc->setSelectedBoxes(1, &sel);
  // Cleared after the selection is made, so a dirty flag found later can only come from the
  // snapshot.
  jpatcher_set_dirty(p, 0);
  const t_rect area{0, 0, 200, 50};
  const juce::Image shot = pc->createPatcherSnapshot(&area, true, true);
  EXPECT_TRUE(shot.isValid());
  EXPECT_EQ(shot.getWidth(), 200);
  EXPECT_EQ(jpatcher_get_dirty(p), 0);
  // Box b is not selected and a is: the hidden flag, the visibility of the component and the
  // selection all have to read the same after the picture as before it.
  EXPECT_EQ(b->b_hidden, 0);
  EXPECT_TRUE(pc->boxComponentFromBox(b)->isVisible());
  EXPECT_TRUE(pc->isSelected(a));
  // A rectangle with no area pictures the whole canvas; a canvas too large for a picture none.
  EXPECT_TRUE(pc->createPatcherSnapshot(nullptr, false, false).isValid());
}

TEST_F(PatcherComponentTest, ViewAnswersItsComponents) {
  t_jpatcher* p = new_patcher();
  PatcherComponent* pc = view_of(p);
  ASSERT_NE(pc, nullptr);
  juce::Component* content = nullptr;
  object_method(views_[0], gensym("getcomponent"), &content);
  // Both queries answer through an out parameter and give the same component here, because SetUp
  // leaves the window without a frame around it.
  EXPECT_EQ(content, pc);
  juce::Component* part = nullptr;
  object_method(views_[0], gensym("patchercomponent"), &part);
  EXPECT_EQ(part, pc);

  // An object's own component goes inside its box's component; a box of no view takes none.
  t_jbox* b = add_at(p, 10, 10);
  run_queue();
  auto* own = new juce::Component();
  object_method(views_[0], gensym("setcontainedcomponent"), b, own);
  EXPECT_EQ(pc->containedComponentOfBox(b), own);
  EXPECT_EQ(own->getParentComponent(), pc->boxComponentFromBox(b));
  // With no box given, the component has to stay in the box it already belongs to.
  object_method(views_[0], gensym("setcontainedcomponent"), nullptr, own);
  EXPECT_EQ(pc->containedComponentOfBox(b), own);
}

// Visible canvas rectangles to compare within a pixel.
bool shows(const t_rect& vis, const t_rect& r) {
  return vis.x <= r.x + 1 && vis.y <= r.y + 1 && vis.x + vis.width >= r.x + r.width - 1 &&
         vis.y + vis.height >= r.y + r.height - 1;
}

TEST_F(PatcherComponentTest, ViewScrollsItsComponent) {
  t_jpatcher* p = new_patcher();
  add_at(p, 10, 10);
  t_jbox* far = add_at(p, 2000, 1500);
  PatcherComponent* pc = view_of(p);
  ASSERT_NE(pc, nullptr);
  t_patcherview* v = views_[0];
  const t_rect farRect = far->b_patching_rect;
  // Each row is a view message run as a function. With atTopLeft, shown is the point expected in
  // the corner and its size is unused; otherwise the whole rectangle has to be in sight, wherever
  // it lands.
  const struct {
    const char* what;
    std::function<void()> act;
    t_rect shown;
    bool atTopLeft;
  } cases[] = {
      {"scrollto",
       [&] {
         t_pt pt{500, 400};
         object_method(v, gensym("scrollto"), &pt, 0);
       },
       {500, 400, 0, 0}, true},
      {"scrollviewtoshow",
       [&] {
         t_rect r{1900, 1400, 100, 100};
         object_method(v, gensym("scrollviewtoshow"), &r, 0);
       },
       {1900, 1400, 100, 100}, false},
      {"scrollselectedobjectsintoview",
       [&] {
         atom a;
         atom_setobj(&a, far);
         pc->setSelectedBoxes(1, &a);
         object_method(v, gensym("scrollselectedobjectsintoview"), 0);
       },
       farRect, false},
      {"updateoffset",
       [&] { zub::invoke<void*>(zgetfn(v, gensym("updateoffset")), v, -700.0, -600.0); },
       {700, 600, 0, 0}, true},
      // Null arguments leave the view where it was.
      {"scrollto null",
       [&] {
         object_method(v, gensym("scrollto"), nullptr, 0);
         object_method(v, gensym("scrollviewtoshow"), nullptr, 0);
       },
       {0, 0, 0, 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    t_pt origin{0, 0};
    // Every row starts from the origin, so none can pass on the position left by the row before.
    // The null row depends on this: staying put means staying at (0, 0).
    object_method(v, gensym("scrollto"), &origin, 0);
    ASSERT_NEAR(visible(pc).x, 0, 1);
    c.act();
    const t_rect vis = visible(pc);
    if (c.atTopLeft) {
      EXPECT_NEAR(vis.x, c.shown.x, 1);
      EXPECT_NEAR(vis.y, c.shown.y, 1);
    } else {
      EXPECT_TRUE(shows(vis, c.shown)) << vis.x << " " << vis.y << " " << vis.width;
    }
  }
}

TEST_F(PatcherComponentTest, ViewConvertsBetweenScreenAndCanvas) {
  t_jpatcher* p = new_patcher();
  add_at(p, 1500, 1200);
  PatcherComponent* pc = view_of(p);
  ASSERT_NE(pc, nullptr);
  object* v = reinterpret_cast<object*>(views_[0]);
  const struct {
    double zoom;
    t_pt scroll;
  } cases[] = {{1.0, {0, 0}}, {1.0, {300, 200}}, {2.0, {0, 0}}, {2.0, {250, 120}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " at " << c.scroll.x);
    pc->ZoomTo(c.zoom, false, t_pt{0, 0});
    t_pt at = c.scroll;
    object_method(v, gensym("scrollto"), &at, 0);
    long sx0 = 0, sy0 = 0, sx1 = 0, sy1 = 0;
    patcherview_canvas_to_screen(v, 100, 50, &sx0, &sy0);
    patcherview_canvas_to_screen(v, 300, 250, &sx1, &sy1);
    // The difference of two points cancels out where the view lies on the screen and leaves the
    // scale alone: 200 canvas units are 200 pixels at zoom 1 and 400 at zoom 2.
    EXPECT_EQ(sx1 - sx0, long(200 * c.zoom));
    EXPECT_EQ(sy1 - sy0, long(200 * c.zoom));
    double cx = 0, cy = 0;
    patcherview_screen_to_canvas(v, sx1, sy1, &cx, &cy);
    // Screen points are whole pixels and one pixel is 1 / zoom canvas units, so the way back may
    // be off by that much: 1 at zoom 1, 0.5 at zoom 2.
    EXPECT_NEAR(cx, 300, 1 / c.zoom);
    EXPECT_NEAR(cy, 250, 1 / c.zoom);
    // The component's top-left on the screen shows the visible canvas top-left.
    const juce::Point<int> corner = pc->getScreenPosition();
    patcherview_screen_to_canvas(v, corner.x, corner.y, &cx, &cy);
    const t_rect vis = visible(pc);
    EXPECT_NEAR(cx, vis.x, 1);
    EXPECT_NEAR(cy, vis.y, 1);
    EXPECT_NEAR(vis.x, c.scroll.x, 1);
  }
  // Points no screen holds come back as numbers.
  long sx = 1, sy = 1;
  // The results are not compared; the call just has to come back from values that no integer can
  // hold.
  patcherview_canvas_to_screen(v, std::numeric_limits<double>::quiet_NaN(), 1e300, &sx, &sy);
  double cx = 0, cy = 0;
  patcherview_screen_to_canvas(v, std::numeric_limits<long>::max(), std::numeric_limits<long>::min(),
                               &cx, &cy);
  EXPECT_TRUE(std::isfinite(cx) && std::isfinite(cy));
}

TEST_F(PatcherComponentTest, ViewReachesItsComponentAndBoxes) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 10, 10);
  PatcherComponent* pc = view_of(p);
  ASSERT_NE(pc, nullptr);
  t_patcherview* v = views_[0];
  // It belongs to another patcher, so messages about it must leave this view's own box alone.
  t_jbox* stray = add_at(new_patcher(), 5, 5);  // a box with no component in this view
  juce::Component* bc = pc->boxComponentFromBox(b);
  ASSERT_NE(bc, nullptr);

  // Disabling takes the component out of input; any non-zero flag disables.
  const struct {
    long flag;
    bool enabled;
  } flags[] = {{1, false}, {0, true}, {7, false}, {0, true}};
  for (const auto& f : flags) {
    EXPECT_EQ(object_method(v, gensym("disableui"), f.flag), nullptr);
    EXPECT_EQ(pc->isEnabled(), f.enabled) << f.flag;
  }

  // A child component joins visible, in front of the canvas.
  juce::Component child;
  object_method(v, gensym("setchildcomponent"), &child);
  EXPECT_EQ(child.getParentComponent(), pc);
  EXPECT_TRUE(child.isVisible());
  // The toolkit draws children in index order, so the last index is the one in front.
  EXPECT_EQ(pc->getIndexOfChildComponent(&child), pc->getNumChildComponents() - 1);

  // The progress display of the box, and none for a box not in the view.
  auto progress_bars = [&] {
    int n = 0;
    for (juce::Component* c : bc->getChildren()) n += dynamic_cast<juce::ProgressBar*>(c) ? 1 : 0;
    return n;
  };
  // Handed over by address, so it has to outlive the progress display, which is stopped further
  // down while value is still in scope.
  double value = 0.25;
  object_method(v, gensym("startprogress"), b, &value);
  object_method(v, gensym("startprogress"), b, &value);
  object_method(v, gensym("startprogress"), stray, &value);
  // Starting twice for the same box still makes one bar, and the stray box adds none.
  EXPECT_EQ(progress_bars(), 1);
  object_method(v, gensym("stopprogress"), stray);
  EXPECT_EQ(progress_bars(), 1);
  object_method(v, gensym("stopprogress"), b);
  EXPECT_EQ(progress_bars(), 0);

  // The contained component is read back; a plain box component keeps it when told to forget.
  auto* own = new juce::Component();
  object_method(v, gensym("setcontainedcomponent"), b, own);
  object_method(v, gensym("forgetcontainedcomponent"), b);
  const struct {
    t_jbox* box;
    juce::Component* expect;
  } contained[] = {{b, own}, {stray, nullptr}, {nullptr, nullptr}};
  for (const auto& c : contained) {
    // Starts as a component that is never the right answer, so the null rows show that null was
    // really written.
    juce::Component* got = bc;
    object_method(v, gensym("getcontainedcomponent"), c.box, &got);
    EXPECT_EQ(got, c.expect);
  }
  EXPECT_EQ(own->getParentComponent(), bc);

  // With no desktop there is no focus and no native window.
  EXPECT_EQ(object_method(v, gensym("hasfocus")), nullptr);
  // Set to something other than null first, so the check proves that the view cleared it.
  void* handle = v;
  object_method(v, gensym("nativewindow"), &handle);
  EXPECT_EQ(handle, nullptr);
}

}  // namespace
}  // namespace zub::test
