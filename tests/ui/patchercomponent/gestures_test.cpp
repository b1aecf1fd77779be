// Editing with the mouse in the patcher component of real views (no desktop): toolkit mouse
// events go to the canvas and to the box components themselves, and the patcher's undo stack
// tells what each gesture made of the document. Covers clicks, Shift-clicks, text editing at
// release, Alt-drag duplication, double clicks that place object boxes, auto-scroll, moves and
// sizes with their transactions, cords drawn, latched, chained and reconnected, and snapping.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/boxio.h"
#include "patcher/patchline.h"
#include "patcher/patcherops.h"
#include "patcher/records.h"
#include "patcher/services.h"
#include "patcher/undocontroller.h"
#include "tests/ui/ui_fixture.h"
#include "ui/cordcomponent/patchlinecomponent.h"
#include "ui/patchercomponent/movesize.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patchercomponent/snapping.h"

namespace zub::test {
namespace {

using ui::BoxComponent;
using ui::PatcherComponent;
using ui::PatchlineComponent;

const juce::ModifierKeys kNone;
// A toolkit mouse event carries its button state in the modifiers, so presses and drags use these
// sets with the button in them, while releases pass kNone or strip the button with
// withoutMouseButtons().
const juce::ModifierKeys kLeft(juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys kShiftLeft(juce::ModifierKeys::leftButtonModifier |
                                    juce::ModifierKeys::shiftModifier);
const juce::ModifierKeys kAltLeft(juce::ModifierKeys::leftButtonModifier |
                                  juce::ModifierKeys::altModifier);

// Fixture that drives a real PatcherComponent by calling its mouse handlers directly with
// hand-built events. A test fills a patcher, then calls view_of(), which sets pc_; world(), ev(),
// bc(), io() and the drag and click helpers all go through pc_, so they can't be used before that.
// No hit-testing takes place: an event reaches exactly the component the test names, and the test
// must pick the one a user would have hit.
class GestureTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    // Patchers made in the test get an editing controller.
    saved_editing_ = zub::patcher::editing_services();
    // The services were copied on the line before this install, so TearDown puts back what was
    // there before it.
    jpatchercontroller_install();
    ui::install_patchercomponent();
    // Set after the install above, so the default frame maker is the one in force whatever the
    // install put there.
    ui::view_parts().frame_new = service_defaults<ui::ViewParts>().frame_new;
    // The toolkit keeps the current modifiers in one static, shared by all tests in the process. A
    // Shift left over from one test would change the gestures of the next, so it is cleared here
    // and again in TearDown.
    juce::ModifierKeys::currentModifiers = kNone;
  }
  void TearDown() override {
    juce::ModifierKeys::currentModifiers = kNone;
    ViewTest::TearDown();
    // The services go back last, so whatever the base class takes down still runs with those the
    // test was using.
    zub::patcher::editing_services() = saved_editing_;
  }

  // An unlocked view of the patcher with its real patcher component.
  PatcherComponent* view_of(t_jpatcher* p, int width = 600, int height = 400) {
    // The patcher's attribute and the view's own v_locked are both cleared, since the view holds a
    // flag of its own that tests can change separately.
    object_attr_setlong(p, gensym("locked"), 0);
    t_patcherview* v = make_view(p);
    if (!v) return nullptr;
    v->v_locked = 0;
    // The cast yields null when the view holds some other component. That null is returned and
    // stored in pc_, which is why tests assert on the result before they use any other helper.
    auto* pc = dynamic_cast<PatcherComponent*>(v->v_patchercomponent);
    if (pc) {
      // The qualified name reaches the toolkit's setBounds whatever PatcherComponent declares
      // under the same name.
      pc->juce::Component::setBounds(0, 0, width, height);
      pc->updateVisibilityOfContent(false, true);
    }
    run_queue();
    pc_ = pc;
    return pc;
  }
  t_jpatchercontroller* ctl(t_jpatcher* p) {
    return reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(p));
  }
  // A null name, as with no step to undo, becomes an empty string, because std::string can't be
  // built from a null pointer.
  std::string top_undo(t_jpatcher* p) {
    const char* n = jpatchercontroller_topundoname(ctl(p));
    return n ? n : "";
  }
  // Counts by undoing until nothing is left and then redoing the same number of steps, so the
  // document ends in the state it began in. Steps that were already undone are not counted and
  // stay undone. The undos really run, so a box or cord made by one of those steps is taken away
  // and brought back; don't rely on pointers to it after the call.
  long undo_count(t_jpatcher* p) {
    long n = 0;
    for (; jpatchercontroller_canundo(ctl(p)); ++n) jpatchercontroller_undo(ctl(p));
    for (long i = 0; i < n; ++i) jpatchercontroller_redo(ctl(p));
    return n;
  }

  // World points are whole pixels, so a fractional canvas position is not kept exactly.
  juce::Point<int> world(double x, double y) {
    juce::Point<int> w;
    pc_->canvasToWorld(x, y, &w.x, &w.y);
    return w;
  }
  // A toolkit event at a canvas point, relative to the component it goes to.
  juce::MouseEvent ev(juce::Component* c, double x, double y, juce::ModifierKeys mods,
                      int clicks = 1, juce::Point<double> down = {-1e9, -1e9}) {
    // Both points go from canvas to world to the component's local space at the moment of the
    // call. A box that has moved under the pointer since the press therefore still gets the canvas
    // position the test asked for, and its press point is expressed relative to where the box is
    // now.
    const juce::Point<int> w = world(x, y);
    const juce::Point<float> at = c->getLocalPoint(pc_->getWorldComponent(), w).toFloat();
    // The default press point of -1e9 means none was given, and the event then counts as pressed
    // where it is now. Drags and releases must pass the real press point, or their distance from
    // it would be zero.
    const juce::Point<int> dw = down.x < -1e8 ? w : world(down.x, down.y);
    const juce::Point<float> d = c->getLocalPoint(pc_->getWorldComponent(), dw).toFloat();
    const juce::Time now = juce::Time::getCurrentTime();
    // Event time and press time are the same, so no gesture looks like a long press. The final
    // false is the toolkit's own dragged flag: it stays false even for drags, so a handler can
    // tell a drag only by the positions.
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f,
                            0.0f, 0.0f, 0.0f, 0.0f, c, c, now, d, now, clicks, false);
  }
  BoxComponent* bc(t_jbox* b) { return pc_->boxComponentOf(b); }
  // A press, drags through the points and a release, all on the box component.
  void drag_box(t_jbox* b, double x0, double y0, std::vector<juce::Point<double>> path,
                juce::ModifierKeys mods = kLeft) {
    BoxComponent* c = bc(b);
    // A failed ASSERT in a helper returns from the helper alone; the test that called it goes on.
    ASSERT_NE(c, nullptr);
    // A gesture may delete the component it is sent to. The safe pointer then turns null, and the
    // remaining drags and the release are dropped instead of going to a dead component.
    juce::Component::SafePointer<BoxComponent> safe(c);
    c->mouseDown(ev(c, x0, y0, mods));
    // With an empty path the release falls on the press point, so drag_box(b, x, y, {}) is a plain
    // click on the box.
    juce::Point<double> last{x0, y0};
    for (auto p : path) {
      if (!safe) return;
      safe->mouseDrag(ev(safe, p.x, p.y, mods, 1, {x0, y0}));
      last = p;
    }
    // Only the button is taken out, so Shift or Alt is still held at the release.
    if (safe) safe->mouseUp(ev(safe, last.x, last.y, mods.withoutMouseButtons(), 1, {x0, y0}));
  }
  // Makes one press and release with the given click count. A double click takes two calls, the
  // first with 1 and the second with 2, as the toolkit would deliver them.
  void click_canvas(double x, double y, juce::ModifierKeys mods = kLeft, int clicks = 1) {
    juce::Component* c = pc_;
    pc_->mouseDown(ev(c, x, y, mods, clicks));
    pc_->mouseUp(ev(c, x, y, mods.withoutMouseButtons(), clicks));
  }
  static t_rect rect(t_jbox* b) {
    t_rect r{};
    jbox_get_rect_for_sym(b, gensym("patching_rect"), &r);
    return r;
  }
  // The centre of an inlet or outlet on the canvas.
  juce::Point<double> io(t_jbox* b, long n, bool outlet) {
    t_rect r{};
    double m = 0;
    // The placement comes back relative to the box's corner, hence the box position added below.
    // It is asked for the current view, so a view must exist; the value in m is not used.
    jbox_ioplacement(b, reinterpret_cast<object*>(pc_->getView()), n, &r, &m, outlet ? 1 : 0);
    const t_rect box = rect(b);
    return {box.x + r.x + r.width / 2, box.y + r.y + r.height / 2};
  }
  long count_boxes(t_jpatcher* p) {
    long n = 0;
    for (object* o = jpatcher_get_firstobject(p); o;
         o = jbox_get_nextobject(reinterpret_cast<t_jbox*>(o)))
      ++n;
    return n;
  }
  // Describes each finished cord as source:outlet>target:inlet, for example a:0>b:1 for boxes with
  // the ids a and b. The list is sorted so that comparisons don't depend on the order of cords in
  // the patcher.
  std::vector<std::string> cords(t_jpatcher* p) {
    std::vector<std::string> out;
    for (object* o = jpatcher_get_firstline(p); o;
         o = reinterpret_cast<object*>(jpatchline_get_nextline(reinterpret_cast<t_jpatchline*>(o)))) {
      auto* l = reinterpret_cast<t_jpatchline*>(o);
      if (!jpatchline_get_box1(l) || !jpatchline_get_box2(l)) continue;  // still being drawn
      out.push_back(std::string(jpatchline_get_box1(l)->b_id->name) + ":" +
                    std::to_string(jpatchline_get_outletnum(l)) + ">" +
                    jpatchline_get_box2(l)->b_id->name + ":" +
                    std::to_string(jpatchline_get_inletnum(l)));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // The text goes into the JSON as it is, so it must not contain quotes or backslashes. Every box
  // made here is 80 by 22 units.
  t_jbox* obj(t_jpatcher* p, const std::string& text, double x, double y) {
    return add_json(p, "{\"zubclass\": \"newobj\", \"text\": \"" + text +
                           "\", \"patching_rect\": [" + std::to_string(x) + ", " +
                           std::to_string(y) + ", 80, 22]}");
  }

  // As a member it is built before SetUp and destroyed after TearDown, so the toolkit is up for as
  // long as the test's views exist.
  juce::ScopedJuceInitialiser_GUI toolkit_;
  PatcherComponent* pc_ = nullptr;
  zub::patcher::EditingServices saved_editing_{};
};

// ---- clicks ----

TEST_F(GestureTest, DoubleClickOnEmptyCanvasPlacesObjectBoxUnlessShiftOrLocked) {
  t_jpatcher* p = new_patcher();
  PatcherComponent* pc = view_of(p);
  ASSERT_NE(pc, nullptr);
  const struct {
    const char* name;
    juce::ModifierKeys mods;
    bool locked;
    long added;
  } cases[] = {{"plain", kLeft, false, 1}, {"shift", kShiftLeft, false, 0}, {"locked", kLeft, true, 0}};
  // The cases share one patcher, so each counts only the boxes it adds. From the second case on a
  // box already lies at 240,120, but the clicks are sent to the canvas itself and that box doesn't
  // intercept them. The locked case comes last.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pc->getView()->v_locked = c.locked ? 1 : 0;
    const long before = count_boxes(p);
    // The count is compared after both clicks: the pair places one box, not one for each click.
    click_canvas(240, 120, c.mods, 1);
    click_canvas(240, 120, c.mods, 2);
    run_queue();
    EXPECT_EQ(count_boxes(p) - before, c.added);
    if (c.added) {
      t_jbox* made = pc->getEditBox();
      ASSERT_NE(made, nullptr) << "typing starts in the new box";
      EXPECT_EQ(object_classname(made), gensym("newobj"));
      EXPECT_DOUBLE_EQ(rect(made).x, 240);
      EXPECT_DOUBLE_EQ(rect(made).y, 120);
      // Editing is ended here so that the next case doesn't begin with an open edit box.
      pc->endEditBox();
    }
  }
  EXPECT_FALSE(pc->gestureTransactionOpen());
}

TEST_F(GestureTest, ShiftClickSelectsAtPressAndDeselectsASelectedBoxAtRelease) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 20, 20);
  t_jbox* b = add_at(p, 120, 20);
  PatcherComponent* pc = view_of(p);
  ASSERT_NE(pc, nullptr);
  drag_box(a, 30, 30, {});
  EXPECT_TRUE(bc(a)->isSelected());
  // Shift-press on an unselected box adds it at once and the release keeps it.
  bc(b)->mouseDown(ev(bc(b), 130, 30, kShiftLeft));
  EXPECT_TRUE(bc(b)->isSelected());
  // This release follows the press that selected b, so it must not be taken for a click on an
  // already selected box; otherwise one Shift-click would select and deselect at once.
  bc(b)->mouseUp(ev(bc(b), 130, 30, kShiftLeft.withoutMouseButtons()));
  EXPECT_TRUE(bc(b)->isSelected());
  EXPECT_TRUE(bc(a)->isSelected());
  // On a selected box the press keeps it and the release takes it out.
  bc(a)->mouseDown(ev(bc(a), 30, 30, kShiftLeft));
  EXPECT_TRUE(bc(a)->isSelected());
  bc(a)->mouseUp(ev(bc(a), 30, 30, kShiftLeft.withoutMouseButtons()));
  EXPECT_FALSE(bc(a)->isSelected());
  EXPECT_TRUE(bc(b)->isSelected());
  // A plain click on the background deselects everything.
  click_canvas(400, 300);
  EXPECT_EQ(pc->selectedBoxSet().size(), 0);
}

TEST_F(GestureTest, ClickOnSelectedObjectBoxEditsAtReleaseButADragDoesNot) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = obj(p, "print a", 40, 40);
  PatcherComponent* pc = view_of(p);
  ASSERT_NE(pc, nullptr);
  ASSERT_NE(bc(b), nullptr);
  drag_box(b, 50, 50, {});
  EXPECT_TRUE(bc(b)->isSelected());
  EXPECT_EQ(pc->getEditBox(), nullptr) << "the first click only selects";
  // Dragged: moved, not edited.
  drag_box(b, 50, 50, {{60, 50}, {70, 60}});
  EXPECT_EQ(pc->getEditBox(), nullptr);
  EXPECT_DOUBLE_EQ(rect(b).x, 60);
  EXPECT_DOUBLE_EQ(rect(b).y, 50);
  // Clicked while selected: editing begins at the release.
  BoxComponent* c = bc(b);
  c->mouseDown(ev(c, 70, 60, kLeft));
  EXPECT_EQ(pc->getEditBox(), nullptr);
  c->mouseUp(ev(c, 70, 60, kNone));
  EXPECT_EQ(pc->getEditBox(), b);
  pc->endEditBox();
}

TEST_F(GestureTest, AltDragDuplicatesOnceAfterFourPixelsAndOneUndoTakesItAllBack) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 20, 20);
  PatcherComponent* pc = view_of(p);
  ASSERT_NE(pc, nullptr);
  drag_box(a, 30, 30, {});
  // Taken after the selecting click, so that only what the Alt-drag adds is compared below.
  const long before = undo_count(p);
  BoxComponent* c = bc(a);
  c->mouseDown(ev(c, 30, 30, kAltLeft));
  // From 30,30 to 32,31 is a distance of about 2.2, below the limit of 4; the next drag is 10 away
  // and makes the copy.
  c->mouseDrag(ev(c, 32, 31, kAltLeft, 1, {30, 30}));
  EXPECT_EQ(count_boxes(p), 1) << "less than 4 pixels: no copy yet";
  c->mouseDrag(ev(c, 40, 30, kAltLeft, 1, {30, 30}));
  c->mouseDrag(ev(c, 60, 70, kAltLeft, 1, {30, 30}));
  EXPECT_EQ(count_boxes(p), 2) << "one copy per gesture";
  c->mouseUp(ev(c, 60, 70, kNone, 1, {30, 30}));
  run_queue();
  EXPECT_EQ(count_boxes(p), 2);
  EXPECT_DOUBLE_EQ(rect(a).x, 20) << "the original stays";
  t_jbox* copy = nullptr;
  for (object* o = jpatcher_get_firstobject(p); o; o = jbox_get_nextobject(reinterpret_cast<t_jbox*>(o)))
    if (reinterpret_cast<t_jbox*>(o) != a) copy = reinterpret_cast<t_jbox*>(o);
  ASSERT_NE(copy, nullptr);
  // The copy moves by the whole distance from the press: 30,30 to 60,70 is 30,40, and 20,20
  // becomes 50,60. Measured from 40,30, where the copy appeared, x would be only 40.
  EXPECT_DOUBLE_EQ(rect(copy).x, 50);
  EXPECT_DOUBLE_EQ(rect(copy).y, 60);
  // Making the copy and moving it form a single step. The count undoes and redoes that step, so
  // the copy pointer is not used after this line.
  EXPECT_EQ(undo_count(p), before + 1);
  EXPECT_FALSE(pc->gestureTransactionOpen());
  jpatchercontroller_undo(ctl(p));
  run_queue();
  EXPECT_EQ(count_boxes(p), 1);
  EXPECT_DOUBLE_EQ(rect(a).x, 20);
}

TEST_F(GestureTest, AutoScrollStepsAreAFifthOfTheOvershootCappedAt100EitherWay) {
  // The division drops the fraction before the cap matters: 504 / 5 gives 100, 505 / 5 gives 101
  // and is capped to 100, and 4 / 5 gives 0, so an overshoot under 5 doesn't scroll at all.
  // Negative values mirror this.
  const struct {
    int overshoot, step;
  } cases[] = {{600, 100}, {50, 10}, {-600, -100}, {-50, -10}, {504, 100}, {505, 100},
               {-505, -100}, {4, 0}, {0, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(PatcherComponent::autoScrollStep(c.overshoot), c.step) << c.overshoot;

  // A drag 600 pixels beyond the right edge scrolls by 100.
  t_jpatcher* p = new_patcher();
  add_at(p, 20, 20);
  // The far box makes the content much larger than the 400 by 300 view; without it there would be
  // nothing to scroll to.
  add_at(p, 3000, 2000);
  PatcherComponent* pc = view_of(p, 400, 300);
  ASSERT_NE(pc, nullptr);
  pc->doUpdateBounds();
  pc->getViewport()->setViewPosition(0, 0);
  const int x0 = pc->getViewport()->viewPositionX();
  const int vw = pc->getViewport()->getMaximumVisibleWidth();
  const juce::Point<float> at(float(vw + 600), 100.0f);
  const juce::Time now = juce::Time::getCurrentTime();
  // Built by hand because ev() takes canvas points, while this position is relative to the
  // viewport: its visible width plus 600, which is the overshoot of 600 from the table.
  const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), at, kLeft, 0, 0, 0,
                           0, 0, pc->getViewport(), pc->getViewport(), now, at, now, 1, true);
  pc->handleDragAutoScroll(e);
  EXPECT_EQ(pc->getViewport()->viewPositionX() - x0, 100);
}

// ---- moves and sizes ----

TEST_F(GestureTest, ShiftKeepsAMoveToOneAxisUnlessTheOtherGoesTenUnits) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 100, 100);
  PatcherComponent* pc = view_of(p);
  ASSERT_NE(pc, nullptr);
  // The longer axis leads and the other is dropped while it stays small: 30,9 loses the 9, but
  // 30,12 keeps both. On a tie, as with 6,6, x leads. With 4,-20 the y axis leads, so it is the
  // size that counts and not the sign.
  const struct {
    double dx, dy, ex, ey;
  } cases[] = {{30, 9, 30, 0}, {30, 12, 30, 12}, {6, 6, 6, 0}, {4, -20, 0, -20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    atom box;
    atom_setobj(&box, a);
    // Read anew in each pass, because every case ends with the redo and leaves the box where it
    // was moved to.
    const t_rect start = rect(a);
    // The move calls take no event, so Shift has to be set in the toolkit's current modifiers for
    // them to see it.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
    pc->beginMoveBoxes(1, &box, "Move", false);
    pc->moveBoxes(c.dx, c.dy);
    pc->endMoveBoxes();
    juce::ModifierKeys::currentModifiers = kNone;
    EXPECT_DOUBLE_EQ(rect(a).x - start.x, c.ex);
    EXPECT_DOUBLE_EQ(rect(a).y - start.y, c.ey);
    EXPECT_EQ(top_undo(p), "Move box");
    // One undo step puts it back, redo moves it again.
    jpatchercontroller_undo(ctl(p));
    EXPECT_DOUBLE_EQ(rect(a).x, start.x);
    EXPECT_DOUBLE_EQ(rect(a).y, start.y);
    jpatchercontroller_redo(ctl(p));
    EXPECT_DOUBLE_EQ(rect(a).x - start.x, c.ex);
    EXPECT_DOUBLE_EQ(rect(a).y - start.y, c.ey);
  }
  EXPECT_FALSE(pc->gestureTransactionOpen());
}

TEST_F(GestureTest, AspectRatioKeepsShapeAndLeavesBoxesWithoutWidthOrHeightAlone) {
  // The start is 40 by 20, a ratio of 2 to 1, centred on 30,20. In the first case the width
  // becomes 80, so the height must be 40, and centring it on y 20 gives 0 to 40. In the second the
  // height becomes 30, so the width is 60, centred on x 30 as 0 to 60. In the corner case the
  // width doubles while the height grows only to 25; the width wins and the bottom goes to 50.
  const t_rect start{10, 10, 40, 20};
  const struct {
    long mode;
    double l, t, r, b;  // edges offered
    double el, et, er, eb;  // edges kept
  } cases[] = {
      {3, 10, 10, 90, 30, 10, 0, 90, 40},     // right edge: the height follows, centred
      {5, 10, 10, 50, 40, 0, 10, 60, 40},     // bottom edge: the width follows, centred
      {4, 10, 10, 90, 35, 10, 10, 90, 50},    // corner led by the width
      {0, 10, 10, 50, 30, 10, 10, 50, 30},    // unchanged
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    double l = c.l, t = c.t, r = c.r, b = c.b;
    ui::constrainAspectRatio(c.mode, l, t, r, b, start);
    EXPECT_DOUBLE_EQ(l, c.el);
    EXPECT_DOUBLE_EQ(t, c.et);
    EXPECT_DOUBLE_EQ(r, c.er);
    EXPECT_DOUBLE_EQ(b, c.eb);
  }
  // A start without width or height has no usable ratio, and dividing by it would give infinity or
  // NaN. Each mode from 0 to 7 is tried, since the edges are worked out differently by mode.
  for (const t_rect& flat : {t_rect{0, 0, 0, 20}, t_rect{0, 0, 40, 0}, t_rect{0, 0, 0, 0}}) {
    for (long mode = 0; mode < 8; ++mode) {
      double l = 0, t = 0, r = 30, b = 30;
      ui::constrainAspectRatio(mode, l, t, r, b, flat);
      EXPECT_TRUE(std::isfinite(l) && std::isfinite(t) && std::isfinite(r) && std::isfinite(b));
    }
  }

  // A zero-width box that keeps its aspect sized through the component stays finite.
  t_jpatcher* p = new_patcher();
  t_jbox* z = add_at(p, 50, 50, "@growy 1");
  t_rect r0{50, 50, 0, 20};
  // The rectangle is forced after the box is made, so that sizing starts from a width of exactly
  // zero.
  jbox_set_rect_for_sym(z, gensym("patching_rect"), &r0);
  PatcherComponent* pc = view_of(p);
  ASSERT_NE(pc, nullptr);
  atom box;
  atom_setobj(&box, z);
  pc->beginSizeBoxes(1, &box, false, 4);
  pc->sizeBoxes(30, 30);
  pc->endSizeBoxes();
  const t_rect after = rect(z);
  EXPECT_TRUE(std::isfinite(after.x) && std::isfinite(after.y) && std::isfinite(after.width) &&
              std::isfinite(after.height));
}

TEST_F(GestureTest, ShiftSizingAWidthOnlyBoxScalesItsFontAndReleasingShiftRestoresIt) {
  t_jpatcher* p = new_patcher();
  t_jbox* t = add_text(p, "hello", 100, 20);
  object_attr_setfloat(t, gensym("fontsize"), 12.0);
  PatcherComponent* pc = view_of(p);
  ASSERT_NE(pc, nullptr);
  atom box;
  atom_setobj(&box, t);
  pc->beginSizeBoxes(1, &box, false, 4);
  // Shift goes down only after the sizing has begun, so this also shows that the key is read at
  // each step and not just at the start.
  juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
  pc->sizeBoxes(100, 20);
  EXPECT_DOUBLE_EQ(object_attr_getfloat(t, gensym("fontsize")), 24.0);
  juce::ModifierKeys::currentModifiers = kNone;
  // The font goes back to exactly 12 although this step differs in size from the last one: it is
  // restored from the value at the start, not scaled back from 24.
  pc->sizeBoxes(50, 20);
  EXPECT_DOUBLE_EQ(object_attr_getfloat(t, gensym("fontsize")), 12.0);
  EXPECT_DOUBLE_EQ(rect(t).height, 20) << "a width-only box keeps its height";
  pc->endSizeBoxes();
  EXPECT_EQ(top_undo(p), "sizebox");
  EXPECT_FALSE(pc->gestureTransactionOpen());
}

TEST_F(GestureTest, ASelectedBoxIsSizedByDraggingItsCornerHandle) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 40, 40);
  PatcherComponent* pc = view_of(p);
  ASSERT_NE(pc, nullptr);
  // The list is read from the overlay again at every call, because handles come and go with the
  // selection and an earlier list may hold dead ones.
  auto handles = [&] {
    std::vector<ui::BoxSizingComponent*> out;
    for (juce::Component* c : pc->getOverlayLayer()->getChildren())
      if (auto* h = dynamic_cast<ui::BoxSizingComponent*>(c)) out.push_back(h);
    return out;
  };
  EXPECT_TRUE(handles().empty());
  drag_box(a, 50, 50, {});
  ASSERT_EQ(handles().size(), 4u) << "four corners";
  ui::BoxSizingComponent* corner = nullptr;
  // Placement tells which corner a handle sits at, mode tells which edges it moves. The two differ
  // here: the corner at placement 4 works in mode 3.
  for (ui::BoxSizingComponent* h : handles())
    if (h->placement() == 4) corner = h;
  ASSERT_NE(corner, nullptr);
  EXPECT_EQ(corner->mode(), 3) << "a box that grows only in width sizes its right edge";
  double hx = 0, hy = 0, hw = 0, hh = 0;
  corner->getBoundsCanvasRelative(&hx, &hy, &hw, &hh);
  EXPECT_DOUBLE_EQ(hw, 8.0);
  const double cx = hx + hw / 2, cy = hy + hh / 2;
  juce::Component::SafePointer<ui::BoxSizingComponent> h(corner);
  h->mouseDown(ev(h, cx, cy, kLeft));
  // The drag goes 30 right and 10 down, but only the right edge follows: the width goes from 50 to
  // 80 and the height stays at 20.
  h->mouseDrag(ev(h, cx + 30, cy + 10, kLeft, 1, {cx, cy}));
  h->mouseUp(ev(h, cx + 30, cy + 10, kNone, 1, {cx, cy}));
  EXPECT_DOUBLE_EQ(rect(a).width, 80);
  EXPECT_DOUBLE_EQ(rect(a).height, 20);
  EXPECT_EQ(top_undo(p), "sizebox");
  jpatchercontroller_undo(ctl(p));
  EXPECT_DOUBLE_EQ(rect(a).width, 50);
  click_canvas(400, 300);
  EXPECT_TRUE(handles().empty()) << "deselected: no handles";
}

TEST_F(GestureTest, AGestureTransactionEndsOnceWhenItsBoxGoesOrItsViewCloses) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 20, 20);
  t_jbox* b = add_at(p, 120, 20);
  PatcherComponent* pc = view_of(p);
  ASSERT_NE(pc, nullptr);
  // The pressed box is freed halfway through its drag.
  BoxComponent* c = bc(a);
  c->mouseDown(ev(c, 30, 30, kLeft));
  c->mouseDrag(ev(c, 50, 50, kLeft, 1, {30, 30}));
  EXPECT_TRUE(pc->gestureTransactionOpen());
  // No release follows, and c must not be used from here on. The transaction has to end through
  // the box going away, and it must be closed in the component and in the controller alike; left
  // open, it would swallow the edits that come after.
  object_free(a);
  run_queue();
  EXPECT_FALSE(pc->gestureTransactionOpen());
  EXPECT_FALSE(jpatchercontroller_insidetransaction(ctl(p)));
  EXPECT_FALSE(pc->isMouseDownInGesture());
  // The view closes while a box is dragged.
  BoxComponent* d = bc(b);
  d->mouseDown(ev(d, 130, 30, kLeft));
  d->mouseDrag(ev(d, 150, 50, kLeft, 1, {130, 30}));
  EXPECT_TRUE(jpatchercontroller_insidetransaction(ctl(p)));
  // Closing may take the component with it, so only the patcher's controller is asked afterwards.
  send(pc->getView(), "close");
  run_queue();
  EXPECT_FALSE(jpatchercontroller_insidetransaction(ctl(p)));
}

// ---- cords ----

TEST_F(GestureTest, OutletDragToInletConnectsAClickLatchesAndEscapeAbandons) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 20, 20);
  t_jbox* b = add_at(p, 20, 140);
  PatcherComponent* pc = view_of(p);
  ASSERT_NE(pc, nullptr);
  const auto out0 = io(a, 0, true), in0 = io(b, 0, false);
  // Drag from the outlet to the inlet.
  drag_box(a, out0.x, out0.y, {{out0.x, out0.y + 40}, {in0.x, in0.y}});
  run_queue();
  ASSERT_EQ(cords(p).size(), 1u);
  EXPECT_FALSE(pc->connectionUnderWay());
  // The whole drag is one step. The count is absolute, so it also shows that the boxes made by the
  // fixture left no steps of their own.
  EXPECT_EQ(undo_count(p), 1);

  // A click on the outlet latches: the cord follows the pointer until the next press.
  const auto out1 = io(a, 1, true);
  BoxComponent* c = bc(a);
  // A press and release on the same point, without a drag between them, is what latches the cord.
  c->mouseDown(ev(c, out1.x, out1.y, kLeft));
  c->mouseUp(ev(c, out1.x, out1.y, kNone));
  EXPECT_TRUE(pc->connectionUnderWay());
  EXPECT_TRUE(pc->isConnectLatched());
  pc->abandonConnection();  // Escape
  EXPECT_FALSE(pc->connectionUnderWay());
  EXPECT_EQ(cords(p).size(), 1u);

  // Latched, then a press over the inlet finishes it.
  c->mouseDown(ev(c, out1.x, out1.y, kLeft));
  c->mouseUp(ev(c, out1.x, out1.y, kNone));
  // No button is down while a cord is latched, so the pointer arrives as a move to the patcher
  // component and not as a drag to the box. The move has to come first, as it is what finds the
  // inlet; a hit of 2 stands for an inlet here.
  pc->mouseMove(ev(pc, in0.x, in0.y, kNone));
  EXPECT_EQ(pc->getMouseNearHit(), 2);
  BoxComponent* d = bc(b);
  d->mouseDown(ev(d, in0.x, in0.y, kLeft));
  d->mouseUp(ev(d, in0.x, in0.y, kNone));
  run_queue();
  EXPECT_EQ(cords(p).size(), 2u);
  EXPECT_FALSE(pc->connectionUnderWay());
  EXPECT_FALSE(jpatchercontroller_insidetransaction(ctl(p)));
}

TEST_F(GestureTest, ShiftFinishChainsFromTheSameOutletWithTheSameFormatting) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 20, 20);
  t_jbox* b = add_at(p, 20, 140);
  t_jbox* e = add_at(p, 120, 140);
  PatcherComponent* pc = view_of(p);
  ASSERT_NE(pc, nullptr);
  const auto out0 = io(a, 0, true);
  BoxComponent* c = bc(a);
  c->mouseDown(ev(c, out0.x, out0.y, kLeft));
  ASSERT_TRUE(pc->connectionUnderWay());
  t_jrgba red{1, 0, 0, 1};
  // The press alone has already started the cord, so it can be coloured while still pending. The
  // colour serves as a mark to look for on the next cord of the chain.
  jpatchline_set_color(pc->pendingLines().front(), &red);
  const auto in_b = io(b, 0, false);
  c->mouseDrag(ev(c, in_b.x, in_b.y - 30, kLeft, 1, {out0.x, out0.y}));
  c->mouseDrag(ev(c, in_b.x, in_b.y, kLeft, 1, {out0.x, out0.y}));
  // Shift is held only at the release, so it is the finish that decides whether the chain goes on.
  c->mouseUp(ev(c, in_b.x, in_b.y, juce::ModifierKeys(juce::ModifierKeys::shiftModifier), 1,
                {out0.x, out0.y}));
  run_queue();
  // The new cord already exists at this point, but cords() skips it because it has no second box
  // yet.
  EXPECT_EQ(cords(p).size(), 1u);
  ASSERT_TRUE(pc->connectionUnderWay()) << "a new cord leaves the same outlet";
  EXPECT_TRUE(pc->isConnectLatched());
  t_jpatchline* next = pc->pendingLines().front();
  EXPECT_EQ(jpatchline_get_box1(next), a);
  EXPECT_EQ(jpatchline_get_outletnum(next), 0);
  t_jrgba got{};
  jpatchline_get_color(next, &got);
  EXPECT_DOUBLE_EQ(got.red, 1.0);
  EXPECT_DOUBLE_EQ(got.green, 0.0);
  const auto in_e = io(e, 0, false);
  pc->mouseMove(ev(pc, in_e.x, in_e.y, kNone));
  BoxComponent* f = bc(e);
  // Pressed without Shift, so this finish connects the second cord and ends the chain.
  f->mouseDown(ev(f, in_e.x, in_e.y, kLeft));
  f->mouseUp(ev(f, in_e.x, in_e.y, kNone));
  run_queue();
  EXPECT_EQ(cords(p).size(), 2u);

  // The chain's box gone before the finish: no cord is started from a freed box.
  c->mouseDown(ev(c, out0.x, out0.y, kLeft));
  c->mouseUp(ev(c, out0.x, out0.y, kNone));
  ASSERT_TRUE(pc->connectionUnderWay());
  object_free(a);
  run_queue();
  EXPECT_FALSE(pc->connectionUnderWay());
}

TEST_F(GestureTest, DraggingTheSourceHandleOfThreeCordsSpreadsThemOverTheTargetOutlets) {
  t_jpatcher* p = new_patcher();
  t_jbox* src = obj(p, "t b b b", 20, 20);
  t_jbox* four = obj(p, "t b b b b", 300, 20);
  t_jbox* d0 = add_at(p, 20, 200);
  t_jbox* d1 = add_at(p, 120, 200);
  t_jbox* d2 = add_at(p, 220, 200);
  // The expected spread depends on these outlet counts, so they are checked before any cord is
  // made.
  ASSERT_EQ(jbox_numoutlets(src), 3);
  ASSERT_EQ(jbox_numoutlets(four), 4);
  jpatcher_doconnectobj(p, src, 0, d0, 0);
  jpatcher_doconnectobj(p, src, 1, d1, 0);
  jpatcher_doconnectobj(p, src, 2, d2, 0);
  PatcherComponent* pc = view_of(p, 800, 500);
  ASSERT_NE(pc, nullptr);
  run_queue();
  pc->selectWithin(false, true, nullptr, false);
  ASSERT_EQ(pc->selectedLineSet().size(), 3);
  // The cord from outlet 0 is the one dragged, and the other two selected cords keep their
  // distance from it. That makes the aimed outlet the first of the three.
  PatchlineComponent* first = nullptr;
  for (PatchlineComponent* c : pc->patchlineComponents())
    if (jpatchline_get_outletnum(c->getCord()) == 0) first = c;
  ASSERT_NE(first, nullptr);

  // Aimed at outlet 1, the cords from 0, 1 and 2 land on 1, 2 and 3. Aimed at 2 they would need 2,
  // 3 and 4, but the target ends at outlet 3, so the whole group is refused rather than connected
  // in part.
  const struct {
    long aim;
    std::vector<long> outlets;  // empty: no target
  } cases[] = {{1, {1, 2, 3}}, {2, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.aim);
    const long steps = undo_count(p);
    const auto start = io(src, 0, true);
    // The first flag picks the source end of the cord; the test below passes false there to take
    // hold of the inlet end.
    pc->beginHandleDrag(first, true, false, ev(pc, start.x, start.y, kLeft));
    const auto aim = io(four, c.aim, true);
    pc->mouseDrag(ev(pc, aim.x, aim.y + 20, kLeft, 1, {start.x, start.y}));
    pc->mouseDrag(ev(pc, aim.x, aim.y, kLeft, 1, {start.x, start.y}));
    if (c.outlets.empty()) {
      EXPECT_EQ(pc->getMouseNearComponent(), nullptr) << "outlet 4 does not exist";
      pc->abandonConnection();
      run_queue();
      EXPECT_EQ(cords(p).size(), 3u);
      EXPECT_EQ(undo_count(p), steps) << "nothing to undo";
      continue;
    }
    // A hit of 3 stands for an outlet, since the source end is being moved.
    EXPECT_EQ(pc->getMouseNearHit(), 3);
    EXPECT_EQ(pc->getMouseNearIndex(), c.aim);
    pc->mouseUp(ev(pc, aim.x, aim.y, kNone, 1, {start.x, start.y}));
    run_queue();
    std::vector<std::string> want;
    const t_jbox* dests[] = {d0, d1, d2};
    for (size_t i = 0; i < 3; ++i)
      want.push_back(std::string(four->b_id->name) + ":" + std::to_string(c.outlets[i]) + ">" +
                     dests[i]->b_id->name + ":0");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(cords(p), want);
    EXPECT_EQ(undo_count(p), steps + 1);
    // Puts the cords back on the source box, so that the next case starts from the same document.
    jpatchercontroller_undo(ctl(p));
    run_queue();
    EXPECT_EQ(cords(p).size(), 3u);
    for (PatchlineComponent* l : pc->patchlineComponents())
      if (jpatchline_get_box1(l->getCord()) != src) ADD_FAILURE() << "undo restores the cords";
    // The reconnection and its undo may have replaced the cord components, so the selection is
    // made again and the dragged cord looked up anew.
    pc->selectWithin(false, true, nullptr, false);
    first = nullptr;
    for (PatchlineComponent* l : pc->patchlineComponents())
      if (jpatchline_get_outletnum(l->getCord()) == 0) first = l;
    ASSERT_NE(first, nullptr);
  }
  EXPECT_FALSE(jpatchercontroller_insidetransaction(ctl(p)));
}

TEST_F(GestureTest, ACordDroppedBackOnItsOwnInletLeavesNoUndoStep) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 20, 20);
  t_jbox* b = add_at(p, 20, 140);
  jpatcher_doconnectobj(p, a, 0, b, 0);
  PatcherComponent* pc = view_of(p);
  ASSERT_NE(pc, nullptr);
  run_queue();
  pc->selectWithin(false, true, nullptr, false);
  ASSERT_EQ(pc->patchlineComponents().size(), 1u);
  const long steps = undo_count(p);
  const auto in0 = io(b, 0, false);
  pc->beginHandleDrag(pc->patchlineComponents().front(), false, false,
                      ev(pc, in0.x, in0.y, kLeft));
  // The drag first leaves the inlet and then comes back, so the drop is a real gesture that
  // changes nothing rather than a click.
  pc->mouseDrag(ev(pc, in0.x + 30, in0.y + 30, kLeft, 1, {in0.x, in0.y}));
  pc->mouseDrag(ev(pc, in0.x, in0.y, kLeft, 1, {in0.x, in0.y}));
  EXPECT_EQ(pc->getMouseNearHit(), 2);
  pc->mouseUp(ev(pc, in0.x, in0.y, kNone, 1, {in0.x, in0.y}));
  run_queue();
  EXPECT_EQ(cords(p).size(), 1u);
  EXPECT_EQ(undo_count(p), steps);
  EXPECT_FALSE(jpatchercontroller_insidetransaction(ctl(p)));
}

// ---- snapping ----

TEST_F(GestureTest, CtrlInvertsTheSnapSettings) {
  t_jpatcher* p = new_patcher();
  PatcherComponent* pc = view_of(p);
  ASSERT_NE(pc, nullptr);
  // Without Ctrl both settings pass through as they are. With Ctrl, if either is on, both go off;
  // if both are off, only snapping to objects comes on, not the grid.
  const struct {
    bool grid, objects, ctrl, egrid, eobjects;
  } cases[] = {
      {false, false, false, false, false}, {false, false, true, false, true},
      {true, false, true, false, false},   {false, true, true, false, false},
      {true, true, false, true, true},
  };
  for (const auto& c : cases) {
    pc->getView()->v_gridsnap = c.grid;
    pc->getView()->v_snaptoobjects = c.objects;
    // The toolkit's command modifier is Ctrl on Windows and Linux and the Command key on macOS.
    juce::ModifierKeys::currentModifiers =
        c.ctrl ? juce::ModifierKeys(juce::ModifierKeys::commandModifier) : kNone;
    bool g = false, o = false;
    ui::getEffectiveSnapSettings(*pc, &g, &o);
    EXPECT_EQ(g, c.egrid);
    EXPECT_EQ(o, c.eobjects);
  }
}

TEST_F(GestureTest, MovedBoxesSnapToEdgesAndStraightCordsButKeyMovesNever) {
  t_jpatcher* p = new_patcher();
  t_jbox* anchor = add_at(p, 100, 40);
  t_jbox* moved = add_at(p, 250, 150);
  PatcherComponent* pc = view_of(p);
  ASSERT_NE(pc, nullptr);
  pc->getView()->v_snaptoobjects = 1;
  pc->getView()->v_gridsnap = 0;

  // Dragged to 2 units right of the other's left edge: the left edges line up.
  BoxComponent* m = bc(moved);
  m->mouseDown(ev(m, 260, 160, kLeft));
  m->mouseDrag(ev(m, 200, 160, kLeft, 1, {260, 160}));
  // From 260 to 112 is -148, which would put the left edge at 102. That is 2 units from the
  // anchor's edge at 100, so the box is pulled to 100.
  m->mouseDrag(ev(m, 112, 160, kLeft, 1, {260, 160}));
  EXPECT_DOUBLE_EQ(rect(moved).x, 100);
  ui::AlignmentGuideComponent* guide = pc->getSnapper()->verticalGuide();
  ASSERT_NE(guide, nullptr);
  EXPECT_DOUBLE_EQ(guide->start().x, 100);
  EXPECT_DOUBLE_EQ(std::min(guide->start().y, guide->end().y), 40) << "from the other's top";
  EXPECT_DOUBLE_EQ(std::max(guide->start().y, guide->end().y), 170) << "to the moved bottom";
  m->mouseUp(ev(m, 112, 160, kNone, 1, {260, 160}));
  EXPECT_EQ(pc->getSnapper()->verticalGuide(), nullptr);

  // The same offset from the keys is not corrected.
  t_rect r{250, 150, 50, 20};
  // Back to the starting place, so that the same -148 gives the same 102, this time without a
  // correction.
  jbox_set_rect_for_sym(moved, gensym("patching_rect"), &r);
  atom box;
  atom_setobj(&box, moved);
  pc->beginMoveBoxes(1, &box, "Move", false);
  pc->moveBoxes(-148, 10);
  pc->endMoveBoxes();
  EXPECT_DOUBLE_EQ(rect(moved).x, 102);

  // A box whose outlet is 2 units left of the inlet of its straight cord is pulled into line,
  // with a guide 4 units right of the cord.
  t_jbox* low = add_at(p, 400, 200);
  t_jbox* high = add_at(p, 398, 60);
  jpatcher_doconnectobj(p, high, 0, low, 0);
  run_queue();
  const double outx = io(high, 0, true).x, inx = io(low, 0, false).x;
  ASSERT_NEAR(inx - outx, 2.0, 1e-9);
  BoxComponent* c = bc(high);
  c->mouseDown(ev(c, 410, 70, kLeft));
  // The drag is purely vertical, so any change in x comes from snapping alone. The left edges of
  // the two boxes are also 2 units apart, at 398 and 400; it is the guide's place, 4 units right
  // of the cord, that shows the cord was what the box snapped to.
  c->mouseDrag(ev(c, 410, 75, kLeft, 1, {410, 70}));
  EXPECT_NEAR(io(high, 0, true).x, inx, 1e-9);
  ui::AlignmentGuideComponent* cordGuide = pc->getSnapper()->verticalGuide();
  ASSERT_NE(cordGuide, nullptr);
  EXPECT_NEAR(cordGuide->start().x, inx + 4.0, 1e-9);
  c->mouseUp(ev(c, 410, 75, kNone, 1, {410, 70}));
  (void)anchor;
}

}  // namespace
}  // namespace zub::test
