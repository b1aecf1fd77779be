/*
 * Corrects the rectangles of boxes being moved or sized so that they line up with cords, other
 * boxes or the grid, and draws the guide lines and sizing handles that go with it. A gesture runs
 * from a begin call through repeated movedBox or sizedBox calls to an end call. Each step picks a
 * reference box, and snapBoxes works out the correction for that box alone and applies the same
 * offsets to the whole group. The two guide slots are emptied and refilled on each step, and the
 * end call or the timer fades what is left. Handles take part by passing their sizing mode to the
 * patcher component on mouse down, which sizedBox later reads back as the set of edges that may
 * move.
 */
#include "ui/patchercomponent/snapping.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "graphics/services.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/boxedits.h"
#include "patcher/boxio.h"
#include "patcher/boxgeom.h"
#include "patcher/navigation.h"
#include "patcher/patcherops.h"
#include "patcher/records.h"
#include "patcher/snapping.h"
#include "ui/boxcomponent/boxcomponent.h"
#include "ui/patchercomponent/canvas.h"
#include "ui/patchercomponent/gesturesupport.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/patcherview.h"
#include "ui/popups/jclue.h"

namespace zub::ui {

// The command key inverts the view's settings: if either kind of snapping is on, both go off; if
// both are off, only object snapping comes on. Either result pointer may be null.
void getEffectiveSnapSettings(PatcherComponent& pc, bool* grid, bool* objects) {
  t_patcherview* v = pc.getView();
  bool g = v && v->v_gridsnap, o = v && v->v_snaptoobjects;
  if (juce::ModifierKeys::currentModifiers.isCommandDown()) {
    if (g || o)
      g = o = false;
    else
      o = true;
  }
  if (grid) *grid = g;
  if (objects) *objects = o;
}

// ---- guides ----

AlignmentGuideComponent::AlignmentGuideComponent(PatcherComponent& pc, t_pt start, t_pt end)
    : ZoomableComponent(pc.getZoomController()), start_(start), end_(end) {
  // Mouse events pass through the guide to whatever lies beneath it.
  setInterceptsMouseClicks(false, false);
  if (PatcherLayerComponent* layer = pc.getOverlayLayer()) layer->addAndMakeVisible(this);
  updateComponentBounds();
}

void AlignmentGuideComponent::getBoundsCanvasRelative(double* x, double* y, double* width,
                                                      double* height) {
  // A guide has no extent across its line, so that side becomes 1 unit to give paint an area to
  // fill: (50,10) to (50,90) gives width 1 and height 80.
  const double w = std::fabs(end_.x - start_.x), h = std::fabs(end_.y - start_.y);
  *x = std::min(start_.x, end_.x);
  *y = std::min(start_.y, end_.y);
  *width = w == 0 ? 1.0 : w;
  *height = h == 0 ? 1.0 : h;
}

void AlignmentGuideComponent::paint(juce::Graphics& g, const juce::AffineTransform&) {
  t_jrgba on{0.2, 0.6, 1.0, 1.0}, off{};
  long flags = 0;
  // The blue set above remains if the lookup leaves it alone; off and flags only fill the call.
  zub::hook(&gfx::FontServices::jcolor_lookup)(gensym("alignmentguide"), &on, &off, &flags);
  g.fillAll(juce::Colour::fromFloatRGBA(float(on.red), float(on.green), float(on.blue),
                                        float(on.alpha)));
}

// ---- the snapper ----

SizingSnapper::~SizingSnapper() {
  stopTimer();
  freeAlignmentGuides(false);
}

// Empties both slots. A slot may already be null, because the pointer clears itself when its
// component is deleted elsewhere.
void SizingSnapper::freeAlignmentGuides(bool fade) {
  for (auto* guide : {&vertical_, &horizontal_}) {
    AlignmentGuideComponent* c = guide->getComponent();
    *guide = nullptr;
    if (!c) continue;
    if (fade && c->isShowing())
      juce::Desktop::getInstance().getAnimator().fadeOut(c, PatcherComponent::s_boxfadetime);
    // JUCE fades a snapshot of the component, so the guide itself can be deleted at once.
    delete c;
  }
}

void SizingSnapper::timerCallback() {
  // JUCE timers repeat, so stopping here makes this a single shot.
  stopTimer();
  freeAlignmentGuides(true);
}

void SizingSnapper::begin(bool fromMouse) {
  // A timer still pending from the previous gesture would otherwise remove the guides of this one.
  stopTimer();
  freeAlignmentGuides(false);
  fromMouse_ = fromMouse;
  text_.clear();
}

void SizingSnapper::moveBoxBegin(bool fromMouse) { begin(fromMouse); }
void SizingSnapper::sizeBoxBegin(bool fromMouse) { begin(fromMouse); }

void SizingSnapper::moveBoxEnd() {
  // Without the mouse the guides stay for guideLinger milliseconds, and then timerCallback fades
  // them.
  if (fromMouse_)
    freeAlignmentGuides(true);
  else
    startTimer(guideLinger);
}
void SizingSnapper::sizeBoxEnd() { moveBoxEnd(); }

void SizingSnapper::show(const char* title, const std::string& text) {
  text_ = text;
  jclue_writetext(0, str_tr(title), text.c_str());
}

namespace {

std::vector<t_jbox*> snapping_current(PatcherComponent& pc) {
  std::vector<t_jbox*> out;
  for (BoxComponent* bc : pc.currentBoxes()) out.push_back(bc->getBox());
  return out;
}

// Falls back to the class name when the description is empty; a box without an inner object is
// asked for its own class.
const char* snapping_description(t_jbox* b) {
  symbol* d = object_attr_getsym(b, gensym("description"));
  if (d && *d->name) return d->name;
  symbol* c = object_classname(jbox_get_object(b) ? jbox_get_object(b) : reinterpret_cast<object*>(b));
  return c ? c->name : "";
}

}  // namespace

void SizingSnapper::movedBox() {
  std::vector<t_jbox*> boxes = snapping_current(pc_);
  if (boxes.empty()) return;
  t_jbox* ref = boxes.front();
  // With the mouse, the box under it leads if it is among the moving ones. Otherwise the lead is
  // looked up from the top left corner of the group's span, and the front box remains if nothing
  // is found.
  if (fromMouse_) {
    BoxComponent* under = BoxComponent::fromComponent(pc_.lastMouseDownComponent());
    if (!under) return;
    if (under->isSelected() &&
        std::find(boxes.begin(), boxes.end(), under->getBox()) != boxes.end()) {
      ref = under->getBox();
    } else {
      std::vector<atom> av(boxes.size());
      for (size_t i = 0; i < boxes.size(); ++i) atom_setobj(&av[i], boxes[i]);
      t_rect span{};
      jpatcher_boxspan(pc_.getPatcher(), reinterpret_cast<object*>(pc_.getView()),
                       long(av.size()), av.data(), &span);
      t_jbox* nearest = nullptr;
      jpatcher_nearestbox(pc_.getPatcher(), reinterpret_cast<object*>(pc_.getView()), span.x,
                          span.y, long(av.size()), av.data(), &nearest);
      if (nearest) ref = nearest;
    }
  }
  // Left, top and move. Right and bottom need no flag, since a move gives them the same offsets as
  // left and top.
  snapBoxes(long(boxes.size()), boxes.data(), ref, 1 + 2 + 16);
  BoxComponent* rc = pc_.boxComponentOf(ref);
  if (!rc) return;
  t_rect r{};
  // Read after snapping, so the text shows the corrected position, measured against the rectangle
  // at the start of the gesture.
  jbox_get_rect_for_sym(ref, pc_.rectName(), &r);
  const t_rect s = PatcherComponent::startRectOf(rc);
  const int dx = int(r.x - s.x), dy = int(r.y - s.y);
  char text[512];
  if (boxes.size() > 1)
    std::snprintf(text, sizeof text, "\xCE\x94x: %d \xCE\x94y: %d", dx, dy);
  else
    std::snprintf(text, sizeof text, "%s: \xCE\x94x: %d \xCE\x94y: %d, x: %d y: %d",
                  snapping_description(ref), dx, dy, int(r.x), int(r.y));
  if (fromMouse_) show(boxes.size() > 1 ? "Move Objects" : "Move Object", text);
}

void SizingSnapper::sizedBox() {
  std::vector<t_jbox*> boxes = snapping_current(pc_);
  if (boxes.empty()) return;
  const long mode = pc_.getSizingMode();
  // Modes run clockwise from 0 at the top left corner to 7 at the left side. Each flag frees one
  // edge: 1 left, 2 top, 4 right, 8 bottom. Mode 4, the bottom right corner, gives 4 + 8 = 12.
  long flags = 0;
  if (mode == 0 || mode == 6 || mode == 7) flags |= 1;
  if (mode == 0 || mode == 1 || mode == 2) flags |= 2;
  if (mode == 2 || mode == 3 || mode == 4) flags |= 4;
  if (mode == 4 || mode == 5 || mode == 6) flags |= 8;
  BoxComponent* near = BoxComponent::fromComponent(pc_.getMouseNearComponent());
  t_jbox* ref = near ? near->getBox() : boxes.front();
  // The box near the mouse may not be one of those being sized, and then the front box leads. The
  // text below describes the front box in either case.
  if (std::find(boxes.begin(), boxes.end(), ref) == boxes.end()) ref = boxes.front();
  snapBoxes(long(boxes.size()), boxes.data(), ref, flags);
  t_jbox* first = boxes.front();
  BoxComponent* fc = pc_.boxComponentOf(first);
  if (!fc) return;
  t_rect r{};
  jbox_get_rect_for_sym(first, pc_.rectName(), &r);
  const t_rect s = PatcherComponent::startRectOf(fc);
  const int dw = int(r.width - s.width), dh = int(r.height - s.height);
  char text[512];
  if (boxes.size() > 1)
    std::snprintf(text, sizeof text, "\xCE\x94w: %d \xCE\x94h: %d", dw, dh);
  else if (jbox_get_growboth(first))
    std::snprintf(text, sizeof text, "%s: \xCE\x94w: %d \xCE\x94h: %d, w: %d h: %d",
                  snapping_description(first), dw, dh, int(r.width), int(r.height));
  else
    std::snprintf(text, sizeof text, "%s: \xCE\x94w: %d, w: %d h: %d", snapping_description(first),
                  dw, int(r.width), int(r.height));
  show(boxes.size() > 1 ? "Size Objects" : "Size Object", text);
}

// Works on the edges of ref: searches adjust left, top, right and bottom, edges without a flag are
// put back, and the differences from the starting edges become the offsets for every box. Object
// snaps take precedence over the grid, separately for each axis. Without the mouse the margin is 0
// and no rectangle is written, so the call only shows guides.
void SizingSnapper::snapBoxes(long count, t_jbox** boxes, t_jbox* ref, long flags) {
  if (count <= 0 || !boxes || !ref) return;
  const double margin = fromMouse_ ? 3.0 : 0.0;
  // Done before the returns below, so a step with snapping switched off leaves no stale guide.
  freeAlignmentGuides(false);
  bool grid = false, objects = false;
  getEffectiveSnapSettings(pc_, &grid, &objects);
  if (!grid && !objects) return;
  t_jpatcher* p = pc_.getPatcher();
  object* view = reinterpret_cast<object*>(pc_.getView());
  symbol* rectname = pc_.rectName();
  t_rect R{};
  if (jbox_get_rect_for_sym(ref, rectname, &R) != 0) return;
  const double L0 = R.x, T0 = R.y, R0 = R.x + R.width, B0 = R.y + R.height;
  double left = L0, top = T0, right = R0, bottom = B0;
  const double s = boxsnapmargin();
  const bool move = (flags & 16) != 0;
  std::vector<atom> excl(static_cast<size_t>(count));
  // The boxes being changed are excluded as targets, or the reference would snap to itself or to a
  // box travelling with it.
  for (long i = 0; i < count; ++i) atom_setobj(&excl[size_t(i)], boxes[i]);
  const long nexcl = count;

  // The neighbours of the reference box, gathered once for every search that needs them.
  std::vector<atom> near;
  // A separate flag, because an empty list is also a valid result and should not be gathered
  // again.
  bool nearMade = false;
  auto nearBoxes = [&]() -> std::vector<atom>& {
    if (!nearMade) {
      nearMade = true;
      // Ten units are added on each side: a box at 100,100 of 60 by 22 looks for neighbours in
      // 90,90 of 80 by 42.
      const t_rect grown{R.x - 10, R.y - 10, R.width + 20, R.height + 20};
      for (t_jbox* b = reinterpret_cast<t_jbox*>(jpatcher_get_firstobject(p)); b;
           b = reinterpret_cast<t_jbox*>(jbox_get_nextobject(b))) {
        if (std::find(boxes, boxes + count, b) != boxes + count) continue;
        if (jbox_intersectsrect(b, rectname, const_cast<t_rect*>(&grown))) {
          atom a;
          atom_setobj(&a, b);
          near.push_back(a);
        }
      }
    }
    return near;
  };
  auto search = [&](double& px, double& py, long kind, bool fromNear) -> t_jbox* {
    if (fromNear) {
      std::vector<atom>& n = nearBoxes();
      // A count of 0 is what the search without a list passes, so an empty neighbour list must
      // stop here and not widen the search.
      if (n.empty()) return nullptr;
      return jpatcher_snappointtoobject(p, view, &px, &py, long(n.size()), n.data(), nexcl,
                                        excl.data(), kind, margin);
    }
    return jpatcher_snappointtoobject(p, view, &px, &py, 0, nullptr, nexcl, excl.data(), kind,
                                      margin);
  };

  bool hsnap = false, vsnap = false, cordsnap = false;
  double guideX = 0, guideY = 0;
  t_jbox* hbox = nullptr;
  t_jbox* vbox = nullptr;
  long cordIndex = -1, cordSide = 0;
  double ax = 0, ay = 0, bx = 0, by = 0;
  if (objects) {
    // Cords are considered only outside the presentation, and before boxes; a match settles the
    // horizontal axis.
    if (!pc_.getPresentation()) {
      jpatcher_snapobjecttoconnection(p, ref, nexcl, excl.data(), margin, move ? 0 : 1,
                                      &cordIndex, &ax, &ay, &cordSide, &bx, &by);
      if (cordIndex >= 0) {
        const double c = bx - ax;
        if (move) {
          left += c;
        } else if (cordIndex > 0) {
          // Inlets and outlets spread over the width, so number i of n moves by i/(n-1) of a width
          // change. To shift number 2 of 5 by 3 units, the right edge has to move 3 * 4 / 2 = 6.
          // Number 0 stays with the left edge, so no width change can bring it into line.
          const long n = cordSide == 1 ? jbox_numinlets(ref) : jbox_numoutlets(ref);
          right += c * double(n - 1) / double(cordIndex);
        }
        cordsnap = hsnap = true;
      }
    }
    // The first hit wins, in this order: left edge to left edges, centre to centres, right edge to
    // right edges, then the gap after a neighbour and the gap before one. The last two look only
    // at nearby boxes.
    if (!cordsnap) {
      double px = left, py = top;
      if (flags & 1) {
        if ((hbox = search(px, py, JPATCHER_SNAP_LEFT, false))) {
          left = px;
          guideX = px;
        } else {
          px = (left + right) / 2;
          py = top;
          if ((hbox = search(px, py, JPATCHER_SNAP_HCENTER, false))) {
            // Both edges shift by the same amount: edges 100 and 160 have their centre at 130, and
            // a target at 133 gives 103 and 163.
            const double d = px - (left + right) / 2;
            left += d;
            right += d;
            guideX = px;
          }
        }
      }
      if (!hbox) {
        px = right, py = bottom;
        if ((hbox = search(px, py, JPATCHER_SNAP_RIGHT, false))) {
          if (move) left += px - right;
          right = px;
          guideX = px;
        } else {
          px = left, py = top;
          if ((hbox = search(px, py, JPATCHER_SNAP_RIGHT, true))) {
            guideX = px;
            // The guide marks the neighbour's edge while the box stops s units away from it: with
            // an edge at 200 and s of 10, left becomes 210.
            const double nl = px + s;
            // The opposite edge is adjusted first, because the step needs the old value of left.
            if (move) right += nl - left;
            left = nl;
          } else {
            px = right, py = bottom;
            if ((hbox = search(px, py, JPATCHER_SNAP_LEFT, true))) {
              guideX = px;
              const double nr = px - s;
              if (move) left += nr - right;
              right = nr;
            }
          }
        }
      }
      hsnap = hbox != nullptr;
    }
    // The vertical axis is searched even after a cord match, starting from left as the horizontal
    // pass set it.
    double px = left, py = top;
    if (flags & 2) {
      if ((vbox = search(px, py, JPATCHER_SNAP_TOP, false))) {
        top = py;
        guideY = py;
      } else {
        px = left;
        py = (top + bottom) / 2;
        if ((vbox = search(px, py, JPATCHER_SNAP_VCENTER, false))) {
          const double d = py - (top + bottom) / 2;
          top += d;
          bottom += d;
          guideY = py;
        }
      }
    }
    // The same order as for the horizontal axis, with top and bottom in place of left and right.
    if (!vbox) {
      px = right, py = bottom;
      if ((vbox = search(px, py, JPATCHER_SNAP_BOTTOM, false))) {
        if (move) top += py - bottom;
        bottom = py;
        guideY = py;
      } else {
        px = left, py = top;
        if ((vbox = search(px, py, JPATCHER_SNAP_BOTTOM, true))) {
          guideY = py;
          const double nt = py + s;
          if (move) bottom += nt - top;
          top = nt;
        } else {
          px = right, py = bottom;
          if ((vbox = search(px, py, JPATCHER_SNAP_TOP, true))) {
            guideY = py;
            const double nb = py - s;
            if (move) top += nb - bottom;
            bottom = nb;
          }
        }
      }
    }
    vsnap = vbox != nullptr;
  }
  if (grid) {
    // Both corners are snapped separately, and an axis that already met a cord or a box ignores
    // the grid result.
    double lx = left, ty = top, rx = right, byy = bottom;
    jpatcher_snappointtogrid(p, &lx, &ty);
    jpatcher_snappointtogrid(p, &rx, &byy);
    if (!hsnap) left = lx, right = rx;
    if (!vsnap) top = ty, bottom = byy;
  }
  // The searches may have changed edges that this gesture holds fixed, so those go back to their
  // starting values.
  if (!(flags & 1)) left = L0;
  if (!(flags & 2)) top = T0;
  if (!(flags & 4)) right = R0;
  if (!(flags & 8)) bottom = B0;
  double dx = left - L0, dy = top - T0, dr = right - R0, db = bottom - B0;
  // A move keeps the size. The searches do not always carry the right and bottom edges along, so
  // their offsets are taken from left and top.
  if (move) dr = dx, db = dy;

  if (cordsnap) {
    const double gx = bx + 4.0;
    const double own = ay + dy;
    double y0 = std::min(own, by), y1 = std::max(own, by);
    const double d = y1 - y0;
    // The line is shortened by 4 at each end, or by less when that would leave under 6 units: a
    // distance of 10 is cut by 2 at each end and leaves 6, and one of 5 is not cut. At a distance
    // of 0 no guide is made.
    const double cut = d < 14.0 ? std::max(0.0, (d - 6.0) / 2) : 4.0;
    y0 += cut;
    y1 -= cut;
    if (y1 > y0) vertical_ = new AlignmentGuideComponent(pc_, t_pt{gx, y0}, t_pt{gx, y1});
  } else if (hsnap && hbox) {
    // The guide spans both the reference box at its corrected place and the box it lines up with.
    t_rect H{};
    jbox_get_rect_for_sym(hbox, rectname, &H);
    vertical_ = new AlignmentGuideComponent(
        pc_, t_pt{guideX, std::min(T0 + dy, H.y)},
        t_pt{guideX, std::max(B0 + db, H.y + H.height)});
  }
  if (vsnap && vbox) {
    t_rect V{};
    jbox_get_rect_for_sym(vbox, rectname, &V);
    horizontal_ = new AlignmentGuideComponent(
        pc_, t_pt{std::min(L0 + dx, V.x), guideY},
        t_pt{std::max(R0 + dr, V.x + V.width), guideY});
  }
  if (!fromMouse_) return;
  // The guides already exist at this point, so a box that needs no correction still shows its
  // alignment.
  if (dx == 0 && dy == 0 && dr == 0 && db == 0) return;
  t_jpatchercontroller* ctl = gesture::controllerOf(p);
  for (long i = 0; i < count; ++i) {
    t_jbox* b = boxes[i];
    t_rect r{};
    // Each box starts from its own current rectangle; one that cannot be read is skipped and the
    // others go on.
    if (jbox_get_rect_for_sym(b, rectname, &r) != 0) continue;
    r.x += dx;
    r.y += dy;
    if (!jbox_get_nogrow(b)) {
      // Zero in a move. Dragging the left edge out by 5 gives dx -5 and dr 0, so x falls by 5 and
      // the width grows by 5.
      const double gw = dr - dx, gh = db - dy;
      if (jbox_get_growboth(b)) {
        r.width += gw;
        r.height += gh;
      } else if (jbox_get_growy(b)) {
        // These boxes keep their proportions, and the larger change leads: 100 by 50 with gh 10
        // and gw 4 becomes 120 by 60. Empty sides are left out because the ratio divides by them.
        if (r.width > 0 && r.height > 0) {
          if (std::fabs(gh) >= std::fabs(gw)) {
            const double nh = r.height + gh;
            r.width *= nh / r.height;
            r.height = nh;
          } else {
            const double nw = r.width + gw;
            r.height *= nw / r.width;
            r.width = nw;
          }
        }
      } else {
        // The remaining boxes change only in width; their height stays as it is.
        r.width += gw;
      }
    }
    BoxComponent* bc = pc_.boxComponentOf(b);
    // A property that is not set converts to 0, which selects the plain variant of the call.
    const bool font = bc && double(bc->getProperties()["start_fontsize"]) > 0;
    atom a;
    atom_setobj(&a, b);
    jpatchercontroller_setboxrect(ctl, font ? 3 : 1, &a, rectname, &r);
  }
}

// ---- sizing handles ----

double BoxSizingComponent::handleSize(double zoom) {
  // Eight canvas units, but at least 2 pixels on screen: at zoom 0.2 eight units would be 1.6
  // pixels, so the size becomes 10 units. The zoom must be above 0.
  return zoom * 8 < 2 ? 2 / zoom : 8.0;
}

// The mode says which edges a drag moves and the placement says where the handle sits; the two
// differ on boxes that only grow in width.
BoxSizingComponent::BoxSizingComponent(BoxComponent* box, long mode, long placement,
                                       bool interactive)
    : ZoomableComponent(box ? box->getZoomController() : nullptr),
      box_(box),
      mode_(mode),
      placement_(placement) {
  setWantsKeyboardFocus(false);
  if (box) box->addComponentListener(this);
  if (interactive) {
    switch (mode) {
      case 0:
      case 4: setMouseCursor(juce::MouseCursor::BottomRightCornerResizeCursor); break;
      case 1:
      case 5: setMouseCursor(juce::MouseCursor::UpDownResizeCursor); break;
      case 2:
      case 6: setMouseCursor(juce::MouseCursor::BottomLeftCornerResizeCursor); break;
      default: setMouseCursor(juce::MouseCursor::LeftRightResizeCursor); break;
    }
  }
}

BoxSizingComponent::~BoxSizingComponent() {
  // The pointer is null once the box is gone, and then there is nothing to unregister from.
  if (BoxComponent* box = box_.getComponent()) box->removeComponentListener(this);
}

void BoxSizingComponent::getBoundsCanvasRelative(double* x, double* y, double* width,
                                                 double* height) {
  BoxComponent* box = box_.getComponent();
  ZoomController* z = getZoomController();
  const double zoom = z ? z->getZoom() : 1.0;
  const double size = handleSize(zoom > 0 ? zoom : 1.0);
  *width = *height = size;
  *x = *y = 0;
  if (!box) return;
  double l = 0, t = 0, w = 0, h = 0;
  box->getBoundsCanvasRelative(&l, &t, &w, &h);
  // The box's bounds include a margin in screen pixels; it is converted to canvas units and
  // removed so that the handle follows the visible border.
  const double m = box->getMarginForScreen() / (zoom > 0 ? zoom : 1.0);
  l += m, t += m, w -= 2 * m, h -= 2 * m;
  t_jboxdrawparams params{};
  jbox_getdrawparams(box->getBox(), reinterpret_cast<object*>(box->getHost().getView()), &params);
  // The handle is centred on the middle of the border line. With l 100, w 60, a border of 2 and
  // size 8, placement 0 gives x 97 and placement 4 gives x 155.
  const double th = params.d_borderthickness / 2, hh = size / 2;
  const long md = placement_;
  *x = (md == 0 || md == 6 || md == 7) ? l + th - hh
       : (md == 1 || md == 5)          ? l + w / 2 - hh
                                       : l + w - th - hh;
  *y = (md == 0 || md == 1 || md == 2) ? t + th - hh
       : (md == 3 || md == 7)          ? t + h / 2 - hh
                                       : t + h - th - hh;
}

void BoxSizingComponent::paint(juce::Graphics& g, const juce::AffineTransform&) {
  ZoomController* z = getZoomController();
  const double zoom = z ? z->getZoom() : 1.0;
  // One unit less than the handle size, so with the half unit offset the square runs from 0.5 to
  // 7.5 within 8.
  const float side = float(zoom * 8 < 2 ? 2 / zoom - 1 : 7.0);
  const juce::Rectangle<float> r(0.5f, 0.5f, side, side);
  g.setColour(juce::Colours::white.withAlpha(0.7f));
  g.fillRect(r);
  BoxComponent* box = box_.getComponent();
  const bool patching = !(box && box->getHost().isPresentation());
  g.setColour(juce::Colours::black.withAlpha(patching ? 0.5f : 1.0f));
  g.drawRect(r, 1.0f);
}

// Rebuilds the handles of one box from nothing, so it can be called after any change of selection,
// lock or mode. A box that is unselected or in a locked view ends with no entry in the table.
void updateBoxSizingHandles(PatcherComponent& pc, juce::Component* c) {
  BoxComponent* bc = BoxComponent::fromComponent(c);
  PatcherLayerComponent* layer = pc.getOverlayLayer();
  if (!bc || !layer) return;
  auto& all = pc.sizingHandles();
  if (auto it = all.find(bc); it != all.end()) {
    for (auto& h : it->second) delete h.getComponent();
    all.erase(it);
  }
  if (!bc->isSelected() || pc.getLocked()) return;
  t_jbox* b = bc->getBox();
  const bool growy = jbox_get_growy(b) != 0, both = jbox_get_growboth(b) != 0;
  std::vector<std::pair<long, long>> handles;  // mode, placement
  if (!pc.getPresentation()) {
    // Four corner handles are always shown here. For a box that only grows in width they act as
    // sides: 0 and 6 as left (7), 2 and 4 as right (3).
    for (long corner : {0L, 2L, 4L, 6L})
      handles.emplace_back(growy || both ? corner : (corner == 0 || corner == 6 ? 7L : 3L), corner);
  } else {
    // Here a handle sits where it acts: two sides for width only, all eight for free sizing, and
    // just the corners for a box that keeps its proportions.
    if (!growy) handles.insert(handles.end(), {{3, 3}, {7, 7}});
    if (both) handles.insert(handles.end(), {{1, 1}, {5, 5}});
    if (growy || both)
      for (long corner : {0L, 2L, 4L, 6L}) handles.emplace_back(corner, corner);
  }
  PatcherComponent::HandleList& made = all[bc];
  for (const auto& [mode, placement] : handles) {
    auto* h = new BoxSizingComponent(bc, mode, placement, true);
    layer->addAndMakeVisible(h);
    h->updateComponentBounds();
    made.emplace_back(h);
  }
}

// The gesture is handed to the box's host in the box's coordinates, with the handle's mode and not
// its placement. If the box is gone the event is dropped.
void BoxSizingComponent::mouseDown(const juce::MouseEvent& e) {
  if (BoxComponent* box = box_.getComponent())
    box->getHost().mouseDown(e.getEventRelativeTo(box), box, 4, mode_, false);
}

// No mode is passed again; the host keeps the one given on mouse down.
void BoxSizingComponent::mouseDrag(const juce::MouseEvent& e) {
  if (BoxComponent* box = box_.getComponent()) box->getHost().mouseDrag(e.getEventRelativeTo(box), box);
}

void BoxSizingComponent::mouseUp(const juce::MouseEvent& e) {
  if (BoxComponent* box = box_.getComponent()) box->getHost().mouseUp(e.getEventRelativeTo(box), box);
}

}  // namespace zub::ui
