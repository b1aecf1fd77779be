// The rectangles of a patcher view (its window, its patcher area, the canvas it covers and
// shows), zooming and scrolling to a canvas rectangle, presentation mode, scroll bars and the
// title notice.
#include <algorithm>
#include <cmath>

#include "graphics/rounding.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "patcher/patchernotify.h"
#include "patcher/records.h"
#include "ui/patcherview/patcherview.h"
#include "ui/patcherview/viewparts.h"
#include "ui/patcherview/viewsyms.h"

namespace zub::ui {

namespace {

// The largest zoom factor a view takes: beyond it the canvas of a document no longer fits the
// integer positions of the components.
constexpr double kMaxZoom = 1000.0;

// NaN is caught first because clamp would pass it through. The limits keep huge or infinite values
// within int: 3e9 becomes 1000000.
int rect_coord(double v) {
  if (std::isnan(v)) return 0;
  return gfx::round_int(std::clamp(v, -1e6, 1e6));
}

// The owner's rectangle method answers when it has one and returns non-zero.
bool owner_rect(t_patcherview* v, symbol* selector, t_rect* r) {
  object* o = v->v_owner;
  if (!o || !object_valid(o) || !zgetfn(o, selector)) return false;
  return object_method(o, selector, v, r) != nullptr;
}

}  // namespace

// The first source that answers wins: the owner, the frame's tab area, the patcher component on
// screen, then the patcher's stored default rectangle. With none of them the result is all zeros.
void patcherview_getrect(t_patcherview* v, t_rect* r) {
  if (!v || !r) return;
  if (owner_rect(v, vsyms().getrect, r)) return;
  if (v->v_framecomponent && v->v_framecomponent->getTabComponentScreenBounds(r)) return;
  if (v->v_patchercomponent && v->v_patchercomponent->getScreenBounds(r)) return;
  *r = v->v_patcher ? v->v_patcher->p_defrect : t_rect{0, 0, 0, 0};
}

void patcherview_setrect(t_patcherview* v, const t_rect* r) {
  if (!v || !r) return;
  // The owner's method takes a writable pointer, so it gets a copy and the caller's rectangle
  // stays unchanged.
  t_rect given = *r;
  if (owner_rect(v, vsyms().setrect, &given)) return;
  if (!v->v_holder) return;
  t_rect out = *r;
  // The rectangle describes the patcher area, but the holder's window is what gets moved. The
  // frame converts one into the other; without a frame the rectangle is used as it is.
  if (FramePart* frame = v->v_framecomponent) {
    int fx = 0, fy = 0, fw = 0, fh = 0;
    frame->getBoundsForPatcherComponentBounds(rect_coord(r->x), rect_coord(r->y),
                                              rect_coord(r->width), rect_coord(r->height), &fx,
                                              &fy, &fw, &fh);
    out = t_rect{double(fx), double(fy), double(fw), double(fh)};
  }
  zub::hook(&ViewParts::window_setrect)(v->v_holder, &out);
}

void patcherview_getsaverect(t_patcherview* v, t_rect* r) {
  if (!v || !r) return;
  patcherview_getrect(v, r);
  if (v->v_framecomponent) v->v_framecomponent->adjustPatcherRectForSave(r);
}

// Unlike patcherview_getrect, this asks for the native window first, then the frame, then the
// component, and does not fall back on the patcher's stored rectangle.
void patcherview_getwindowrect(t_patcherview* v, t_rect* r) {
  if (!v || !r) return;
  if (owner_rect(v, vsyms().getwindowrect, r)) return;
  PatcherPart* part = v->v_patchercomponent;
  if (part && part->getPeerBounds(r)) return;
  if (v->v_framecomponent && v->v_framecomponent->getScreenBounds(r)) return;
  if (part && part->getScreenBounds(r)) return;
  *r = t_rect{0, 0, 0, 0};
}

void patcherview_setwindowrect(t_patcherview* v, const t_rect* r) {
  if (!v || !r) return;
  t_rect given = *r;
  if (owner_rect(v, vsyms().setwindowrect, &given)) return;
  PatcherPart* part = v->v_patchercomponent;
  // False from setPeerBounds means the native window was not set this way, and the holder's window
  // is moved instead.
  if (part && part->setPeerBounds(rect_coord(r->x), rect_coord(r->y), rect_coord(r->width),
                                  rect_coord(r->height)))
    return;
  if (v->v_holder) zub::hook(&ViewParts::window_setrect)(v->v_holder, r);
}

void patcherview_getviewspan(t_patcherview* v, t_rect* r) {
  if (!r) return;
  *r = t_rect{0, 0, 0, 0};
  PatcherPart* part = v ? v->v_patchercomponent : nullptr;
  if (!part) return;
  int w = 0, h = 0;
  part->getViewedSize(&w, &h);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Both corners are converted and then subtracted, so zoom and origin are left to the component:
  // corners at (10, 20) and (410, 320) give a span 400 wide and 300 high.
  part->componentPositionToCanvas(0, 0, &x0, &y0);
  part->componentPositionToCanvas(w, h, &x1, &y1);
  *r = t_rect{x0, y0, x1 - x0, y1 - y0};
}

// Without a viewport the answer is an empty rectangle at 0, 0, so callers must expect zero width
// and height.
void patcherview_canvasarea(t_patcherview* v, bool clipped, t_rect* r) {
  if (!r) return;
  *r = t_rect{0, 0, 0, 0};
  PatcherPart* part = v ? v->v_patchercomponent : nullptr;
  if (!part || !part->hasViewport()) return;
  int x = 0, y = 0, w = 0, h = 0;
  part->getVisibleArea(clipped, &x, &y, &w, &h);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  part->componentPositionToCanvas(x, y, &x0, &y0);
  part->componentPositionToCanvas(x + w, y + h, &x1, &y1);
  *r = t_rect{x0, y0, x1 - x0, y1 - y0};
}

void patcherview_getvisiblecanvasrect(t_patcherview* v, t_rect* r) {
  patcherview_canvasarea(v, true, r);
}

// Zooms so that the rectangle fits the viewport, then scrolls its top left corner to the
// viewport's origin. Answers -1 for a rectangle or view that cannot be fitted, else 0.
long patcherview_setvisiblecanvasrect(t_patcherview* v, const t_rect* r) {
  if (!v || !r) return -1;
  // Only a rectangle with an area can be fitted into the viewport.
  if (!std::isfinite(r->x) || !std::isfinite(r->y) || !std::isfinite(r->width) ||
      !std::isfinite(r->height) || r->width <= 0 || r->height <= 0)
    return -1;
  PatcherPart* part = v->v_patchercomponent;
  if (!part || !part->hasViewport()) return -1;
  int vw = 0, vh = 0;
  part->getViewportSize(&vw, &vh);
  double W = vw, H = vh;
  const double t = part->getScrollBarThickness();
  t_rect s{};
  patcherview_getviewspan(v, &s);
  // For a 400 by 300 rectangle in an 800 by 600 viewport this is 2, before room is taken for
  // scroll bars.
  const double fit1 = std::min(W / r->width, H / r->height);
  // If the view spans more than the rectangle to the left or right, a horizontal bar may show, and
  // it costs height. The vertical bar costs width in the same way.
  if (part->canShowHorizontalScrollBar() && (s.x < r->x || r->x + r->width < s.x + s.width))
    H -= t;
  if (part->canShowVerticalScrollBar() && (s.y < r->y || r->y + r->height < s.y + s.height))
    W -= t;
  const double fit2 = std::min(W / r->width, H / r->height);
  // A rectangle that fits at more than 1 without bars is not pushed below 1 by them. For 795 by
  // 500 in 800 by 600 with bars 10 thick, fit1 is about 1.006 and fit2 about 0.994, so the zoom is
  // 1.
  const double zoom = fit1 > 1.0 ? std::max(1.0, fit2) : fit2;
  atom a;
  atom_setfloat(&a, zoom);
  object_attr_setvalueof(v, vsyms().zoomfactor, 1, &a);
  // Setting the attribute can run other code, so the component is read again. The scroll position
  // is computed only now because it depends on the new zoom.
  if (!v->v_patchercomponent) return 0;
  int x = 0, y = 0;
  v->v_patchercomponent->canvasToComponentPosition(r->x, r->y, &x, &y);
  v->v_patchercomponent->scrollViewportTo(x, y);
  return 0;
}

double patcherview_zoomfactor(t_patcherview* v) {
  if (!v || !v->v_patchercomponent) return 1.0;
  return v->v_patchercomponent->getZoomFactor();
}

// Refuses zero, negative and non-finite factors with -1 and lowers larger ones to kMaxZoom.
// Without a patcher component it still answers 0, though no zoom is stored. The view's anchor
// settings go along with the zoom.
long patcherview_setzoomfactor(t_patcherview* v, double zoom) {
  if (!v || !std::isfinite(zoom) || zoom <= 0) return -1;
  zoom = std::min(zoom, kMaxZoom);
  if (PatcherPart* part = v->v_patchercomponent)
    part->ZoomTo(zoom, v->v_zoomanchor != 0,
                 t_pt{v->v_zoomanchorpoint[0], v->v_zoomanchorpoint[1]});
  return 0;
}

void patcherview_updatetitle(t_patcherview* v) {
  if (!v) return;
  const ViewSyms& k = vsyms();
  // Listeners are told that the title attribute changed; no new text is set here.
  object_notify(v, k.attr_modified, object_attr_get(v, k.title));
  if (v->v_patcher && zgetfn(v->v_patcher, k.notifyzubworkspacechange))
    object_method(v->v_patcher, k.notifyzubworkspacechange);
}

void patcherview_setpresentation(t_patcherview* v, long value) {
  if (!v || !v->v_patcher) return;
  // The flag is set before the component is notified, so the component finds the new mode in the
  // view.
  v->v_presentation = value ? 1 : 0;
  if (v->v_patchercomponent) v->v_patchercomponent->patcherviewnotify_presentation();
  patcherview_updatetitle(v);
  jpatcher_viewnotify();
}

long patcherview_setenablescrollbars(t_patcherview* v, long horizontal, long vertical) {
  if (!v) return -1;
  v->v_enablehscroll = horizontal ? 1 : 0;
  v->v_enablevscroll = vertical ? 1 : 0;
  // The component takes the vertical flag first, the reverse of this function's own parameters.
  if (v->v_patchercomponent)
    v->v_patchercomponent->setScrollBarsShown(v->v_enablevscroll, v->v_enablehscroll);
  return 0;
}

}  // namespace zub::ui
