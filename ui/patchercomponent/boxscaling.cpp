/*
 * Scales or moves the selected boxes through a frame with eight handles. The constructor copies
 * the selection and the cords between its boxes; getBoundsCanvasRelative measures their span, and
 * resized lays the handles out from it. A press records the part and the start span, and drag
 * steps are computed from those start values, so they do not compound. The first drag step opens
 * the move gesture on the patcher component and mouseUp closes it. When scaling, one map per axis
 * from old to new edges places the boxes first, then the cord bends.
 */
#include "ui/patchercomponent/boxscaling.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "graphics/color.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/boxattr.h"
#include "patcher/boxedits.h"
#include "patcher/navigation.h"
#include "patcher/patchernotify.h"
#include "patcher/queries.h"
#include "patcher/undoattr.h"
#include "ui/boxcomponent/boxcomponent.h"
#include "ui/patchercomponent/gesturesupport.h"
#include "ui/patchercomponent/movesize.h"
#include "ui/patchercomponent/patchercomponent.h"

namespace zub::ui {

namespace {

// A missing, non-numeric, NaN or infinite property reads as 0, so the caller cannot tell it from a
// stored 0; scaleStep takes a start font size of 0 to mean that none is recorded yet.
double boxscaling_prop(BoxComponent* bc, const char* name) {
  const juce::var* v = bc->getProperties().getVarPointer(juce::Identifier(name));
  if (!v || !(v->isDouble() || v->isInt() || v->isInt64() || v->isBool())) return 0;
  const double d = double(*v);
  return std::isfinite(d) ? d : 0;
}

// One axis of the scaling map: a start span of no extent has nothing to scale by, so the axis
// keeps its coordinates.
struct BoxScalingAxis {
  double start, extent, low, high;
  bool scales() const { return extent != 0 && std::isfinite(extent); }
  // Maps start to low and start + extent to high. With start 100, extent 200, low 100 and high
  // 400, the value 150 gives 50 * 300 / 200 + 100 = 175.
  double map(double v) const { return scales() ? (v - start) * (high - low) / extent + low : v; }
};

}  // namespace

BoxScalingComponent::BoxScalingComponent(PatcherComponent* owner, long mode)
    : ZoomableComponent(owner ? owner->getZoomController() : nullptr), owner_(owner), mode_(mode) {
  if (!owner_) return;
  long n = 0;
  atom* av = nullptr;
  owner_->selectedBoxSet().getSelectedObjects(&n, &av, 0, 0);
  if (n > 0 && av) boxes_.assign(av, av + n);
  if (av) sysmem_freeptr(av);
  long ln = 0;
  atom* lv = nullptr;
  if (!boxes_.empty() &&
      jpatcher_getfullyconnectedlines(owner_->getPatcher(), long(boxes_.size()), boxes_.data(), &ln,
                                      &lv) == 0 &&
      ln > 0 && lv)
    lines_.assign(lv, lv + ln);
  if (lv) sysmem_freeptr(lv);
}

BoxScalingComponent::~BoxScalingComponent() {
  freeScaleAssistanceComponent();
  freeMidpoints();
}

// Measures the boxes afresh, as they move during a drag; if that fails, the previous span stays. A
// span of 100 by 50 at (20, 30) gives bounds at (14, 24) of 112 by 62, the margin leaving room for
// handles that stick out by half their size.
void BoxScalingComponent::getBoundsCanvasRelative(double* x, double* y, double* w, double* h) {
  if (!boxes_.empty() && owner_) {
    t_rect s{0, 0, 0, 0};
    if (jpatcher_boxspan(owner_->getPatcher(), reinterpret_cast<object*>(owner_->getView()),
                         long(boxes_.size()), boxes_.data(), &s) == 0)
      span_ = s;
  } else {
    // Nothing selected: a frame of no extent where the last span was.
    span_.width = span_.height = 0;
  }
  *x = span_.x - kMargin;
  *y = span_.y - kMargin;
  *w = span_.width + 2 * kMargin;
  *h = span_.height + 2 * kMargin;
  if (dragging_) refreshAssistance();
}

// Places the handles from span_, not from the component's own size, so the span must be current.
// For a span of 100 by 50, part 4 covers 97 to 103 across and 47 to 53 down.
void BoxScalingComponent::resized() {
  const float W = float(span_.width), H = float(span_.height);
  const float s = kHandleSize, h = s / 2;
  // Halves round to the even number for parts 3 and 5.
  const float rh = float(std::nearbyint(double(H) / 2)), rw = float(std::nearbyint(double(W) / 2));
  handleRects_[0] = {-h, -h, s, s};
  handleRects_[1] = {W / 2 - h, -h, s, s};
  handleRects_[2] = {W - h, -h, s, s};
  handleRects_[3] = {W - h, rh - h, s, s};
  handleRects_[4] = {W - h, H - h, s, s};
  handleRects_[5] = {rw - h, H - h, s, s};
  handleRects_[6] = {-h, H - h, s, s};
  handleRects_[7] = {-h, H / 2 - h, s, s};
  // Last, because it overlaps the inner parts of the handles and whichSizingRect returns the first
  // match.
  handleRects_[8] = {0, 0, W, H};
}

// Undoes the zoom and then the margin to reach the units of handleRects_. At zoom 2 the pixel (12,
// 12) becomes 12 / 2 - 6 = 0 on both axes, inside part 0, which spans -3 to 3.
int BoxScalingComponent::whichSizingRect(int x, int y) const {
  const ZoomController* z = getZoomController();
  const double zoom = z ? z->getZoom() : 1.0;
  if (!(zoom > 0)) return -1;
  const double px = x / zoom - kMargin, py = y / zoom - kMargin;
  for (int i = 0; i < kPartCount; ++i) {
    const juce::Rectangle<float>& r = handleRects_[i];
    if (r.getX() <= px && px < r.getRight() && r.getY() <= py && py < r.getBottom()) return i;
  }
  return -1;
}

// Gaps in the margin between the handles report no hit, so JUCE passes the mouse there to whatever
// lies behind the frame.
bool BoxScalingComponent::hitTest(int x, int y) {
  return whichSizingRect(x, y) != -1;
}

void BoxScalingComponent::mouseMove(const juce::MouseEvent& e) {
  using C = juce::MouseCursor;
  switch (whichSizingRect(e.x, e.y)) {
    case 0:
    case 4:
      setMouseCursor(C::TopLeftCornerResizeCursor);
      break;
    case 2:
    case 6:
      setMouseCursor(C::TopRightCornerResizeCursor);
      break;
    case 1:
    case 5:
      setMouseCursor(C::UpDownResizeCursor);
      break;
    case 3:
    case 7:
      setMouseCursor(C::LeftRightResizeCursor);
      break;
    case 8:
      setMouseCursor(C::DraggingHandCursor);
      break;
    default:
      break;
  }
}

void BoxScalingComponent::mouseExit(const juce::MouseEvent&) {
  setMouseCursor(juce::MouseCursor::NormalCursor);
}

void BoxScalingComponent::paint(juce::Graphics& g, const juce::AffineTransform& transform) {
  if (!owner_) return;
  t_jrgba bg{1, 1, 1, 1};
  jpatcher_get_editing_bgcolor(owner_->getPatcher(), &bg);
  const t_jrgba c = jgraphics_jrgba_contrasting(&bg, 0.75);
  g.setColour(juce::Colour::fromFloatRGBA(float(c.red), float(c.green), float(c.blue), 0.75f));
  const juce::AffineTransform t =
      juce::AffineTransform::translation(float(kMargin - 0.5), float(kMargin - 0.5))
          .followedBy(transform);
  const ZoomController* z = getZoomController();
  // JUCE transforms the path's points before stroking them, so the transform does not thicken the
  // line; the zoom is passed as the width to make it grow with the view.
  const float width = z ? float(z->getZoom()) : 1.0f;
  for (const juce::Rectangle<float>& r : handleRects_) {
    juce::Path p;
    p.addRectangle(r);
    g.strokePath(p, juce::PathStrokeType(width), t);
  }
}

// Opens no gesture yet, so a click without a drag changes no box. The start span stays fixed until
// the next press.
void BoxScalingComponent::mouseDown(const juce::MouseEvent& e) {
  handle_ = whichSizingRect(e.x, e.y);
  startSpan_ = span_;
}

void BoxScalingComponent::mouseDrag(const juce::MouseEvent& e) {
  if (handle_ < 0 || !owner_) return;
  if (handle_ == 8) {
    if (!dragging_) {
      owner_->beginMoveBoxes(long(boxes_.size()), boxes_.data(), "Scale", true);
      dragging_ = true;
    }
    const ZoomController* z = getZoomController();
    const double zoom = z && z->getZoom() > 0 ? z->getZoom() : 1.0;
    // The distance is the total since the press, not since the last event: 30 pixels at zoom 2 is
    // a move of 15 canvas units.
    owner_->moveBoxes(e.getDistanceFromDragStartX() / zoom, e.getDistanceFromDragStartY() / zoom);
  } else {
    scaleStep(e);
  }
  updateComponentBounds();
}

void BoxScalingComponent::scaleStep(const juce::MouseEvent& e) {
  static symbol* const s_patching = gensym("patching_rect");
  static symbol* const s_presentation = gensym("presentation_rect");
  static symbol* const s_fontsize = gensym("fontsize");
  static symbol* const s_midpoints = gensym("midpoints");
  t_patcherview* view = owner_->getView();
  symbol* const rectname = view && patcherview_get_presentation(reinterpret_cast<object*>(view))
                               ? s_presentation
                               : s_patching;
  ZoomController* z = getZoomController();
  if (!z) return;
  double px = 0, py = 0, cx = 0, cy = 0;
  // Both points go through the same conversion at the component's present place, so their
  // difference holds even though the frame has moved since the press.
  z->componentPositionToCanvas(this, e.getMouseDownX(), e.getMouseDownY(), &px, &py);
  z->componentPositionToCanvas(this, e.x, e.y, &cx, &cy);
  const double dx = cx - px, dy = cy - py;
  const int part = handle_;
  // A part moves the edges it touches: part 0 moves left and top, part 3 the right edge alone.
  const double left = (part == 0 || part == 6 || part == 7) ? dx : 0;
  const double right = (part == 2 || part == 3 || part == 4) ? dx : 0;
  const double top = (part == 0 || part == 1 || part == 2) ? dy : 0;
  const double bottom = (part == 4 || part == 5 || part == 6) ? dy : 0;
  const t_rect& s0 = startSpan_;
  // Part 4 pulled by (50, 25) on a span of 200 by 100 at (100, 100) gives L 100, T 100, R 350 and
  // B 225.
  double L = s0.x + left, T = s0.y + top, R = s0.x + s0.width + right,
         B = s0.y + s0.height + bottom;
  if (e.mods.isShiftDown()) constrainAspectRatio(part, L, T, R, B, s0);
  // The gesture is opened once per drag, before the loop below reads the boxes' start_ properties.
  if (!dragging_) {
    owner_->beginMoveBoxes(long(boxes_.size()), boxes_.data(), "Scale", true);
    dragging_ = true;
  }
  const BoxScalingAxis ax{s0.x, s0.width, L, R}, ay{s0.y, s0.height, T, B};
  // With the command key held the boxes keep their start sizes and just their positions are
  // mapped, so the spacing alone changes.
  const bool scaleObjects = !e.mods.isCommandDown();
  t_jpatchercontroller* ctl = gesture::controllerOf(owner_->getPatcher());
  t_jpatcher* patcher = owner_->getPatcher();
  // The bends are read before the first boxes move: a moved box straightens the ends of its
  // cords, and the drag scales the bends it started with.
  if (!lines_.empty()) initMidpoints();
  jpatcher_beginbulkupdate(patcher);
  for (atom& a : boxes_) {
    auto* box = reinterpret_cast<t_jbox*>(atom_getobj(&a));
    if (!box) continue;
    BoxComponent* bc = owner_->boxComponentOf(box);
    if (!bc) continue;
    const double sx = boxscaling_prop(bc, "start_x"), sy = boxscaling_prop(bc, "start_y");
    const double sw = boxscaling_prop(bc, "start_width"), sh = boxscaling_prop(bc, "start_height");
    const double f0 = boxscaling_prop(bc, "start_fontsize");
    const bool canGrow = !jbox_get_nogrow(box);
    const bool growy = jbox_get_growy(box), growboth = jbox_get_growboth(box);
    // Font size is tracked for boxes whose height follows their width in proportion. The first
    // step notes the start size and saves the attribute before the rectangle call below can alter
    // it.
    if (!growy && !growboth && canGrow && scaleObjects) {
      if (f0 == 0) {
        bc->getProperties().set("start_fontsize", jbox_get_fontsize(box));
        if (ctl && ctl->current) jpatchercontroller_saveattr(ctl, 0, 1, &a, s_fontsize);
      }
    } else if (f0 > 0) {
      // If the command key goes down in mid-drag, a font already scaled returns to its start size.
      jbox_set_fontsize(box, f0);
    }
    t_rect r{ax.map(sx), ay.map(sy), sw, sh};
    const bool scaled = canGrow && scaleObjects;
    if (scaled) {
      r.width = ax.scales() ? ax.map(sx + sw) - r.x : sw;
      // A box with growy alone comes out square. With growboth the height follows the vertical
      // map. Otherwise it keeps its proportion to the width, so 40 by 20 widened to 60 becomes 30
      // high, and pulling just the top or bottom edge moves the box without resizing it; a start
      // width of 0 keeps the start height.
      if (growy && !growboth)
        r.height = r.width;
      else if (growboth)
        r.height = ay.scales() ? ay.map(sy + sh) - r.y : sh;
      else
        r.height = (sw != 0 && ay.scales()) ? sh * r.width / sw : sh;
    }
    // Inside the gesture's transaction: the font scales with the rectangle when the size does.
    jpatchercontroller_setboxrect(ctl, scaled ? 2 : 0, &a, rectname, &r);
  }
  jpatcher_finishbulkupdate(patcher);

  if (lines_.empty()) return;
  for (size_t i = 0; i < lines_.size(); ++i) {
    object* line = static_cast<object*>(atom_getobj(&lines_[i]));
    const std::vector<atom>& mids = midpoints_[i];
    if (!line || mids.empty()) continue;
    const size_t count = mids.size();
    for (size_t k = 0; k + 1 < count; k += 2) {
      atom_setfloat(&scratch_[k], ax.map(atom_getfloat(&mids[k])));
      atom_setfloat(&scratch_[k + 1], ay.map(atom_getfloat(&mids[k + 1])));
    }
    // An odd count leaves a last value without a partner, which is copied unmapped. Of five
    // values, two x and y pairs are mapped and the fifth is kept.
    if (count % 2) scratch_[count - 1] = mids[count - 1];
    jpatchercontroller_setattr(ctl, 1, &lines_[i], s_midpoints, 0, long(count), scratch_.data());
  }
}

void BoxScalingComponent::initMidpoints() {
  // Reading again in mid-drag would take bends that are already scaled and scale them twice.
  if (midpointsRead_) return;
  static symbol* const s_midpoints = gensym("midpoints");
  // One entry per cord, even for one that cannot be read, so that indices match lines_.
  midpoints_.assign(lines_.size(), {});
  size_t most = 0;
  for (size_t i = 0; i < lines_.size(); ++i) {
    object* line = static_cast<object*>(atom_getobj(&lines_[i]));
    if (!line) continue;
    long ac = 0;
    atom* av = nullptr;
    if (object_attr_getvalueof(line, s_midpoints, &ac, &av) == 0 && ac > 0 && av)
      midpoints_[i].assign(av, av + ac);
    if (av) sysmem_freeptr(av);
    most = std::max(most, midpoints_[i].size());
  }
  scratch_.assign(most, atom{});
  midpointsRead_ = true;
}

void BoxScalingComponent::freeMidpoints() {
  midpoints_.clear();
  scratch_.clear();
  midpointsRead_ = false;
}

void BoxScalingComponent::mouseUp(const juce::MouseEvent&) {
  // A press that did not become a drag opened no gesture, so there is none to end.
  if (dragging_ && owner_) owner_->endMoveBoxes();
  dragging_ = false;
  freeScaleAssistanceComponent();
  freeMidpoints();
}

void BoxScalingComponent::refreshAssistance() {
  char values[192];
  if (handle_ == 8) {
    std::snprintf(values, sizeof values, "\xce\x94x=%.0f \xce\x94y=%.0f", span_.x - startSpan_.x,
                  span_.y - startSpan_.y);
  } else {
    // A start span of no extent has not changed on that axis.
    const float pw = startSpan_.width != 0 ? float(span_.width / startSpan_.width * 100) : 100.0f;
    const float ph =
        startSpan_.height != 0 ? float(span_.height / startSpan_.height * 100) : 100.0f;
    std::snprintf(values, sizeof values, "%s=%.1f%% %s=%.1f%%", str_tr("width"), double(pw),
                  str_tr("height"), double(ph));
  }
  // The live key state is read because this runs from the bounds update, which carries no mouse
  // event.
  const char* verb = handle_ == 8 ? str_tr("move")
                     : juce::ModifierKeys::currentModifiers.isCommandDown()
                         ? str_tr("scale spacing")
                         : str_tr("scale");
  char text[256];
  std::snprintf(text, sizeof text, "%s: %s", verb, values);
  assistanceText_ = text;
  showScaleAssistanceComponentAt(span_, assistanceText_);
}

void BoxScalingComponent::showScaleAssistanceComponentAt(const t_rect& r, const std::string& text) {
  if (!owner_) return;
  int l = 0, t = 0, rr = 0, b = 0;
  owner_->canvasToScreen(r.x, r.y, &l, &t);
  owner_->canvasToScreen(r.x + r.width, r.y + r.height, &rr, &b);
  const juce::Rectangle<int> at(l - 10, t - 10, std::max(0, rr - l + 20), std::max(0, b - t + 20));
  // The bubble lives on the desktop only while a display holds the patcher component.
  if (!owner_->isOnDesktop() && !owner_->getPeer() && !owner_->getTopLevelComponent()->getPeer())
    return;
  if (!bubble_) {
    bubble_ = std::make_unique<BoxScalingBubble>();
    bubble_->setAlwaysOnTop(true);
    bubble_->setInterceptsMouseClicks(false, false);
    bubble_->addToDesktop(juce::ComponentPeer::windowIsTemporary |
                          juce::ComponentPeer::windowIgnoresMouseClicks |
                          juce::ComponentPeer::windowIgnoresKeyPresses);
  }
  // The text goes in before setPosition, because JUCE sizes the bubble there through
  // getContentSize.
  bubble_->setText(juce::String::fromUTF8(text.c_str()));
  bubble_->setPosition(at);
  bubble_->setVisible(true);
}

void BoxScalingBubble::setText(const juce::String& text) {
  text_ = text;
  repaint();
}

void BoxScalingBubble::getContentSize(int& width, int& height) {
  // Must be the font that paintContent draws with, or the text will not match its measured box.
  const juce::Font font(12.0f);
  width = font.getStringWidth(text_) + 8;
  height = int(std::ceil(font.getHeight())) + 4;
}

void BoxScalingBubble::paintContent(juce::Graphics& g, int width, int height) {
  g.setColour(juce::Colours::black);
  g.setFont(juce::Font(12.0f));
  g.drawText(text_, 0, 0, width, height, juce::Justification::centred, false);
}

void BoxScalingComponent::freeScaleAssistanceComponent() {
  bubble_.reset();
}

// ---- the patcher component's side ----

void PatcherComponent::menu_scale() {
  // Giving the command again in mode 0 switches the frame off; a frame of another mode is replaced
  // by a new one.
  if (boxScaling_ && boxScaling_->getMode() == 0) {
    removeBoxScalingComponent();
    return;
  }
  removeBoxScalingComponent();
  boxScaling_ = std::make_unique<BoxScalingComponent>(this, 0);
  overlayLayer_->addAndMakeVisible(boxScaling_.get());
  boxScaling_->updateComponentBounds();
  for (SelectableComponent* c : selectedBoxes_.items()) c->repaint();
}

void PatcherComponent::removeBoxScalingComponent() {
  // Its own handlers never change the selection, so it is never deleted under its own event.
  boxScaling_.reset();
}

}  // namespace zub::ui
