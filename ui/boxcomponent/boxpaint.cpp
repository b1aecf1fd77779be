// Painting of a box component. Back to front: the background (a cached layer), the object's
// "paint", the children (text field, contained component, progress bar), the object's
// "paintoverchildren", the selection outline, the frame with inlets, outlets and presentation
// frame (a cached layer when the box draws an outline), the drag highlight, the use highlight
// and the annotation marker. Everything is drawn in box coordinates: canvas units from the
// top-left corner of the box's rectangle for the view; the margin lies at negative positions.
#include <algorithm>
#include <cmath>

#include "graphics/color.h"
#include "graphics/context.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/services.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/accessors.h"
#include "patcher/bogus.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/boxio.h"
#include "patcher/boxtext.h"
#include "ui/boxcomponent/boxcomponent.h"
#include "ui/boxview/jboxview.h"
#include "ui/boxcomponent/boxcomponentimpl.h"
#include "ui/boxcomponent/boxlayer.h"
#include "ui/patcherview/patcherview.h"
#include "ui/widgets/eventcontexts.h"

namespace zub::ui {

namespace {

constexpr double kBoxPaintPi = 3.14159265358979323846;

// An interface colour by name, with the look the program has when no interface file names it.
struct BoxPaintColour {
  const char* name;
  t_jrgba on;
  // For highlighted marks. An alpha of 0, as an empty initialiser gives, means there is no
  // separate colour and the plain one is used.
  t_jrgba off;
};

const BoxPaintColour kBoxPaintSelection{"patcher_box_selection", {0.36, 0.58, 0.95, 1}, {}};
const BoxPaintColour kBoxPaintUnconnected{"patcher_io_unconnected", {0.55, 0.55, 0.55, 1}, {}};
const BoxPaintColour kBoxPaintActive{"toolbar_background_active", {0.2, 0.2, 0.2, 1}, {}};
const BoxPaintColour kBoxPaintHot{"patcher_hot_inlet", {0.78, 0.78, 0.78, 1}, {0.98, 0.45, 0.2, 1}};
const BoxPaintColour kBoxPaintCool{"patcher_cool_inlet", {0.55, 0.65, 0.85, 1}, {0.35, 0.6, 1, 1}};
const BoxPaintColour kBoxPaintOutlet{"patcher_outlet", {0.78, 0.78, 0.78, 1}, {0.98, 0.75, 0.2, 1}};
const BoxPaintColour kBoxPaintPresentation{"presentation_frame", {0.93, 0.55, 0.93, 1}, {}};

// Starts from the built-in look and replaces both colours when the look-up is present and knows
// the name. Bit 0 of the flags tells whether the second colour found is used; without it,
// highlighted and plain look the same. With no look-up, a highlighted patcher_hot_inlet is the
// orange 0.98, 0.45, 0.2.
t_jrgba boxpaint_colour(const BoxPaintColour& c, bool highlighted = false) {
  t_jrgba on = c.on, off = c.off.alpha > 0 ? c.off : c.on;
  long flags = 0;
  symbol* name = gensym(c.name);
  if (auto lookup = zub::hook(&gfx::FontServices::jcolor_lookup)) {
    t_jrgba a{}, b{};
    if (lookup(name, &a, &b, &flags)) {
      on = a;
      off = (flags & 1) ? a : b;
    }
  }
  return highlighted ? off : on;
}

// The presentation rectangle needs both a view in presentation mode and a box that takes part in
// it. BoxPaintContext and paintFrame both measure with this function, so the frame and its layer
// agree on the size.
t_rect boxpaint_rect(t_jbox* b, BoxHost& host) {
  return host.isPresentation() && jbox_get_presentation(b) ? b->b_presentation_rect
                                                           : b->b_patching_rect;
}

// The drawing context of one paint call, which is the view's current one meanwhile.
class BoxPaintContext {
 public:
  // Margin and rectangle are read first because the context is built from them. The shift by the
  // margin follows the transform, so it is not multiplied by the zoom, and (0, 0) becomes the
  // box's own corner. The extra 14 units are 7 on each side, the same room the frame layer has.
  BoxPaintContext(BoxComponent& c, juce::Graphics& g, const juce::AffineTransform& transform)
      : view_(c.getHost().getView()) {
    margin = c.getMarginForScreen();
    rect = boxpaint_rect(c.getBox(), c.getHost());
    jbox_getdrawparams(c.getBox(), reinterpret_cast<object*>(view_), &params);
    jg = jgraphics_create_internal(g, transform.translated(float(margin), float(margin)),
                                   double(float(rect.width + 14)), double(float(rect.height + 14)));
    // The view's previous context is kept and put back by the destructor, so a paint nested in
    // another returns the outer one's context.
    saved_ = patcherview_get_jgraphics(view_);
    patcherview_set_jgraphics(view_, jg);
    ZoomController* z = c.getZoomController();
    zoom = z ? z->getZoom() : 1.0;
    static symbol* const getscale = gensym("getdevicescalefactor");
    if (view_) object_method(view_, getscale, &scale);
  }
  // The view gets its old context back before this one is destroyed, so it is not left pointing at
  // a dead context.
  ~BoxPaintContext() {
    patcherview_set_jgraphics(view_, saved_);
    jgraphics_destroy(jg);
  }
  BoxPaintContext(const BoxPaintContext&) = delete;
  BoxPaintContext& operator=(const BoxPaintContext&) = delete;

  int margin = 0;
  double zoom = 1.0;   // the view's
  double scale = 1.0;  // the display's
  t_rect rect{};
  t_jboxdrawparams params{};
  t_jgraphics* jg = nullptr;

 private:
  t_patcherview* view_;
  t_jgraphics* saved_ = nullptr;
};

// Calls the object's paint method of that name with the toolkit's clip narrowed to the box.
void boxpaint_object(BoxComponent& c, juce::Graphics& g, BoxPaintContext& pc, symbol* message,
                     int8_t* decorated) {
  void* target = nullptr;
  method m = boxcomponent_method(c.getBox(), message, &target, decorated);
  // Objects without this paint method are skipped before any state is saved.
  if (!m) return;
  const int mm = pc.margin;
  // The clip is set on the toolkit's graphics, so both that state and the context's are saved, and
  // they are restored in reverse order below.
  jgraphics_save(pc.jg);
  g.saveState();
  g.reduceClipRegion(mm, mm, c.getWidth() + 1 - 2 * mm, c.getHeight() + 1 - 2 * mm);
  // The path is cleared before and after the call, so the object does not start with leftover
  // shapes and leaves none to the drawing that follows.
  jgraphics_new_path(pc.jg);
  zub::invoke<void*>(m, target, c.getHost().getView());
  jgraphics_new_path(pc.jg);
  g.restoreState();
  jgraphics_restore(pc.jg);
}

// The box's text layout as it was saved, applied once before the first paint.
void boxpaint_first_layout(t_jbox* b) {
  const BoxComponentSyms& k = boxcomponent_syms();
  // The saved values are read out before the fields are reset to 0, -1 and -1, which stand for
  // nothing saved.
  const intptr_t fixwidth = b->b_boxtextinfo[0], lines = b->b_boxtextinfo[1],
                 plines = b->b_boxtextinfo[2];
  b->b_boxtextinfo[0] = 0;
  b->b_boxtextinfo[1] = b->b_boxtextinfo[2] = -1;
  if (fixwidth) jbox_bfixwidth(b, k.fixwidth, 0, nullptr);
  symbol* cls = object_classname(b);
  // Line counts are applied only to these three text classes. A count of 0 or less is skipped, and
  // a box with b_growboth set does not get its patching rectangle relined.
  if (cls == k.newobj || cls == k.comment || cls == k.message) {
    if (lines > 0 && !b->b_growboth) jbox_reline(b, k.patching_rect, long(lines));
    if (plines > 0 && jbox_get_presentation(b)) jbox_reline(b, k.presentation_rect, long(plines));
  }
  // Comes last, since the steps above can change the rectangles.
  jbox_validaterects(b);
}

// An inlet or outlet cell of size s at (x, y): a disc when expanded, else a half disc (the
// lower half for inlets, the upper for outlets).
void boxpaint_cell(t_jgraphics* g, double x, double y, double s, bool expanded, bool outlet,
                   const t_jrgba& colour) {
  // With s of 7 the centre is (x + 3.5, y + 3.5) and the radius 3.5. As y grows downwards, the
  // angles from 0 to pi sweep the lower half and those from pi to two pi the upper.
  jgraphics_set_source_jrgba(g, &colour);
  jgraphics_new_path(g);
  if (expanded) {
    jgraphics_ellipse(g, x, y, s, s);
  } else if (!outlet) {
    jgraphics_arc(g, x + s / 2, y + s / 2, s / 2, 0, kBoxPaintPi);
    jgraphics_move_to(g, x, y + 2.5);
    jgraphics_line_to(g, x + s, y + 2.5);
  } else {
    jgraphics_arc(g, x + s / 2, y + s / 2, s / 2, kBoxPaintPi, 2 * kBoxPaintPi);
    jgraphics_move_to(g, x, y);
    jgraphics_line_to(g, x + s, y);
  }
  jgraphics_fill(g);
}

void boxpaint_disc(t_jgraphics* g, double x, double y, double s, const t_jrgba& colour) {
  jgraphics_set_source_jrgba(g, &colour);
  jgraphics_new_path(g);
  jgraphics_ellipse(g, x, y, s, s);
  jgraphics_fill(g);
}

}  // namespace

void BoxComponent::paint(juce::Graphics& g, const juce::AffineTransform& transform) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::paint, this);
  boxcomponent_assert_main_thread("paint");
  const BoxComponentSyms& k = boxcomponent_syms();
  // The flag is cleared before the layout is applied, so a paint that the layout might set off
  // does not apply it again. This must come before the BoxPaintContext is made, which reads the
  // rectangle the layout may change.
  if (box_->b_boxstate & JBOX_STATE_CONSTRUCTING) {
    box_->b_boxstate = uint8_t(box_->b_boxstate & ~JBOX_STATE_CONSTRUCTING);
    boxpaint_first_layout(box_);
  }
  BoxPaintContext pc(*this, g, transform);
  const t_jboxdrawparams& dp = pc.params;
  if (box_->b_paintoptionB && dp.d_boxfillcolor.alpha > 0) {
    // The background's look changed: its layer is drawn again.
    if (!impl_->bgCached || !jrgba_compare(&dp.d_boxfillcolor, &impl_->bgColor) ||
        dp.d_cornersize != impl_->bgCorner) {
      // The first time there is no layer yet and this does nothing. The box's size is not
      // compared, because boxlayer_start itself makes a new image when the pixel size differs.
      impl_->layers.invalidateLayer(k.bglayer);
      impl_->bgCached = true;
      impl_->bgColor = dp.d_boxfillcolor;
      impl_->bgCorner = dp.d_cornersize;
    }
    const double t = dp.d_borderthickness, c = dp.d_cornersize;
    const double w = pc.rect.width, h = pc.rect.height;
    auto fill = [&](t_jgraphics* lg) {
      jgraphics_new_path(lg);
      // The fill stops at the middle of the border line: with a thickness of 2 and a width of 100
      // it runs from 1 to 99, under a border that covers 0 to 2 and 98 to 100.
      jgraphics_rectangle_rounded(lg, t / 2, t / 2, w - t, h - t, c, c);
      jgraphics_set_source_jrgba(lg, &dp.d_boxfillcolor);
      jgraphics_fill(lg);
    };
    // The background lies inside the box: its layer leaves the margin out, which would only
    // be blended as transparent pixels on every paint.
    t_boxlayer* layer = impl_->layers.getLayer(k.bglayer, true);
    if (t_jgraphics* lg = boxlayer_start(layer, w, h, pc.zoom, pc.scale)) {
      fill(lg);
      boxlayer_end(layer);
    }
    // A box too large for a layer image is filled directly.
    if (boxlayer_paint(layer, pc.jg, 0, 0, pc.scale) != 0) fill(pc.jg);
  }
  // Runs whether or not a background was drawn, and on top of it.
  boxpaint_object(*this, g, pc, k.paint, &impl_->decorated);
}

// Makes a context of its own, since the one from paint ended with that call; the rectangle and the
// draw parameters are read afresh.
void BoxComponent::paintOverChildren(juce::Graphics& g, const juce::AffineTransform& transform) {
  boxcomponent_assert_main_thread("paintOverChildren");
  const BoxComponentSyms& k = boxcomponent_syms();
  BoxPaintContext pc(*this, g, transform);
  const t_jboxdrawparams& dp = pc.params;
  const double w = pc.rect.width, h = pc.rect.height;
  const long corner = object_attr_getlong(box_, k.cornersize);
  t_jgraphics* jg = pc.jg;

  if (box_->b_paintoverchildren)
    boxpaint_object(*this, g, pc, k.paintoverchildren, &impl_->decorated);

  const bool presentation = host_.isPresentation();
  const bool locked = host_.isLocked();
  if (!presentation && isSelected()) {
    bool own = false;
    void* target = nullptr;
    // An object that answers non-zero to this message is taken to show its selection itself,
    // except while the format palette targets the box, when the outline is drawn after all.
    if (method m = impl_->find(box_, k.selection_aware, &target))
      own = zub::invoke<long>(m, target) != 0 && !host_.formatPaletteTargets(box_);
    if (!own) {
      // The outline path is built again only when the corner or the size has changed. For a box
      // 100 wide it runs from -1 to 101, so the line of width 2 lies just outside the box,
      // covering -2 to 0 and 100 to 102.
      if (!impl_->selectionPath || impl_->selCorner != double(corner) || impl_->selWidth != w ||
          impl_->selHeight != h || impl_->selInset != -2) {
        // The stored path belongs to the component's state and must be destroyed before its
        // pointer is overwritten.
        if (impl_->selectionPath) jgraphics_path_destroy(impl_->selectionPath);
        jgraphics_new_path(jg);
        if (corner != 0)
          jgraphics_rectangle_rounded(jg, -1, -1, w + 2, h + 2, double(corner + 3),
                                      double(corner + 3));
        else
          jgraphics_rectangle(jg, -1, -1, w + 2, h + 2);
        impl_->selectionPath = jgraphics_copy_path(jg);
        impl_->selInset = -2;
        impl_->selCorner = double(corner);
        impl_->selWidth = w;
        impl_->selHeight = h;
      }
      // Clears the path built above for the copy; without this a fresh outline would be in the
      // path twice.
      jgraphics_new_path(jg);
      jgraphics_append_path(jg, impl_->selectionPath);
      t_jrgba c = boxpaint_colour(kBoxPaintSelection);
      c.alpha = 0.8;
      jgraphics_set_source_jrgba(jg, &c);
      jgraphics_set_line_width(jg, 2);
      jgraphics_stroke(jg);
    }
  }

  // The frame's look changed (the background's inset follows the frame's width): both layers
  // are drawn again. The first time there is nothing older to drop.
  if (!impl_->frameCached || !jrgba_compare(&dp.d_bordercolor, &impl_->frameColor) ||
      dp.d_borderthickness != impl_->frameWidth || dp.d_cornersize != impl_->frameCorner) {
    if (impl_->frameCached) invalidateFrame();
    impl_->frameCached = true;
    impl_->frameColor = dp.d_bordercolor;
    impl_->frameWidth = dp.d_borderthickness;
    impl_->frameCorner = dp.d_cornersize;
  }
  bool framed = false;
  if (dp.d_borderthickness > 0 && dp.d_bordercolor.alpha > 0) {
    // The image also holds the inlet and outlet marks, but hover, highlight, lock and connection
    // state are not part of the comparison above. A change in them shows only once the layer is
    // drawn again, as after invalidateFrame.
    t_boxlayer* layer = impl_->layers.getLayer(k.framelayer, true);
    // Seven units of room on each side take what paintFrame draws outside the rectangle, such as
    // half of the presentation line. A box of 100 by 22 gets an image of 114 by 36 units; drawing
    // is moved by 7 and the image painted at -7, so the corner falls on (0, 0) again.
    if (t_jgraphics* lg = boxlayer_start(layer, w + 14, h + 14, pc.zoom, pc.scale)) {
      jgraphics_translate(lg, 7, 7);
      paintFrame(lg, dp);
      boxlayer_end(layer);
    }
    framed = boxlayer_paint(layer, pc.jg, -7, -7, pc.scale) == 0;
  }
  // Reached without a visible border, or when no image could be made: the same drawing then goes
  // straight into the view's context on every paint.
  if (!framed) paintFrame(jg, dp);
  // A box showing a patcher view frames it: in black with its border on, else in light blue
  // while the view is unlocked.
  if (t_jboxview* bv = jbox_get_jboxview(box_);
      bv && bv->viewvisibility && getContainedComponent() && (bv->border || !locked)) {
    const t_jrgba c = bv->border ? t_jrgba{0, 0, 0, 1}
                                 : jrgba_from_juce_color(juce::Colours::lightblue);
    jgraphics_new_path(jg);
    // Half a unit in, so the line of width 1 covers exactly the outermost unit of the box.
    jgraphics_rectangle(jg, 0.5, 0.5, w - 1, h - 1);
    jgraphics_set_source_jrgba(jg, &c);
    jgraphics_set_line_width(jg, 1);
    jgraphics_stroke(jg);
  }

  if (box_->b_draghilite) {
    const t_jrgba c = jrgba_from_juce_color(juce::Colours::mediumblue.withAlpha(0.25f));
    jgraphics_new_path(jg);
    // Three units in with a line of width 6, the highlight covers the outer 6 units and stays
    // inside the box.
    jgraphics_rectangle_rounded(jg, 3, 3, w - 6, h - 6, double(corner), double(corner));
    jgraphics_set_source_jrgba(jg, &c);
    jgraphics_set_line_width(jg, 6);
    jgraphics_stroke(jg);
  }
  if (!locked) {
    if (host_.getCurrentUseBox() == this) {
      const t_jrgba c{0.03, 0.86, 0.24, 0.15};
      jgraphics_new_path(jg);
      // This line is centred on the edge, so half of its 7 units lies outside the box.
      jgraphics_rectangle_rounded(jg, 0, 0, w, h, double(corner), double(corner));
      jgraphics_set_source_jrgba(jg, &c);
      jgraphics_set_line_width(jg, 7);
      jgraphics_stroke(jg);
    }
    const char* annotation = jbox_get_annotation(box_);
    // A null or empty annotation gets no marker. In a box 100 wide the square runs from 91 to 97,
    // three units from the right and top edges.
    if (annotation && *annotation) {
      const t_jrgba c = jrgba_from_juce_color(juce::Colours::palegoldenrod.withAlpha(0.7f));
      jgraphics_new_path(jg);
      jgraphics_rectangle(jg, w - 9, 3, 6, 6);
      jgraphics_set_source_jrgba(jg, &c);
      jgraphics_fill(jg);
    }
  }
}

// Draws in box coordinates whether g is the layer's context, already moved by 7, or the view's
// own, and therefore measures the box itself.
void BoxComponent::paintFrame(t_jgraphics* g, const t_jboxdrawparams& dp) {
  const t_rect rect = boxpaint_rect(box_, host_);
  const double w = rect.width, h = rect.height, t = dp.d_borderthickness;
  if (t > 0 && dp.d_bordercolor.alpha > 0) {
    jgraphics_new_path(g);
    // The path lies half the thickness inside the edge, which keeps the whole border within the
    // box: a thickness of 2 covers 0 to 2.
    jgraphics_rectangle_rounded(g, t / 2, t / 2, w - t, h - t, dp.d_cornersize, dp.d_cornersize);
    jgraphics_set_source_jrgba(g, &dp.d_bordercolor);
    jgraphics_set_line_width(g, t);
    jgraphics_stroke(g);
  }
  const bool locked = host_.isLocked();
  const bool presentation = host_.isPresentation();
  // While boxes are moved or a connection is drawn, the mouse over the box does not expand its
  // marks.
  const bool hover = mouseOverBox_ && !host_.isMovingBoxes() && !host_.isConnecting();
  const bool anyHilite = hilitedInlet_ != -1 || hilitedOutlet_ != -1;
  const bool expanded = hover || anyHilite;
  const bool drawio = box_->b_paintoptionA != 0;
  // An unlocked view shows the marks; a locked one does so only when the box asks for them through
  // b_paintoptionA or one of them is highlighted. In presentation there are none.
  if (!presentation && (!locked || drawio || anyHilite)) {
    const t_jrgba active = boxpaint_colour(kBoxPaintActive);
    const t_jrgba unconnected = boxpaint_colour(kBoxPaintUnconnected);
    // White stands in when the box gives no bgcolor.
    t_jrgba bg{1, 1, 1, 1};
    object_attr_getcolor(box_, boxcomponent_syms().bgcolor, &bg);
    const t_jrgba contrast = jgraphics_jrgba_contrasting(&bg, 0.21);
    object* view = reinterpret_cast<object*>(host_.getView());
    // Inlets come in the first pass and outlets in the second, with one body for both; the calls
    // below take 1 for outlets and 0 for inlets.
    for (int pass = 0; pass < 2; ++pass) {
      const bool outlet = pass == 1;
      const long n = outlet ? jbox_numoutlets(box_) : jbox_numinlets(box_);
      const long hilited = outlet ? hilitedOutlet_ : hilitedInlet_;
      for (long i = 0; i < n; ++i) {
        t_rect R{};
        if (jbox_ioplacement(box_, view, i, &R, nullptr, outlet ? 1 : 0) != 0) continue;
        // A highlighted mark is not asked about its connection, since its branch below is chosen
        // first.
        const bool connected = i != hilited && jbox_io_isconnected(box_, i, outlet ? 1 : 0);
        // In a locked view that shows marks only because of a highlight, the unconnected ones stay
        // hidden, while the highlighted and the connected ones are drawn.
        if (i != hilited && !connected && locked && !drawio) continue;
        // Whether the inlet is cold decides its colour; unconnected marks do not need it.
        const BoxPaintColour* kind = &kBoxPaintOutlet;
        if (!outlet && (i == hilited || connected)) {
          char text[ASSIST_STRING_MAX];
          char cold = 0;
          text[0] = 0;
          // Only the cold flag is used; the text buffer is there because the call fills one.
          assist_getstring(box_, ASSIST_INLET, i, text, &cold);
          kind = cold ? &kBoxPaintCool : &kBoxPaintHot;
        }
        if (i == hilited) {
          // Both discs are centred on (R.x + 3.5, R.y + 4), so sizes 11 and 7 leave a coloured
          // ring 2 units wide.
          boxpaint_disc(g, R.x - 2, R.y - 1.5, 11, boxpaint_colour(*kind, true));
          boxpaint_disc(g, R.x, R.y + 0.5, 7, active);
        } else if (connected) {
          // The same centre with sizes 7 and 5 leaves a ring 1 unit wide.
          boxpaint_cell(g, R.x, R.y + 0.5, 7, expanded, outlet, boxpaint_colour(*kind));
          boxpaint_cell(g, R.x + 1, R.y + 1.5, 5, expanded, outlet, active);
        } else {
          // The contrast colour, derived from the box's background, is used only for a box at rest
          // in an unlocked view: not hovered, no mark highlighted and b_paintoptionA off.
          boxpaint_cell(g, R.x, R.y + 0.5, 7, expanded, outlet,
                        expanded || drawio || anyHilite ? unconnected : contrast);
        }
      }
    }
  }
  // A selected box leaves this frame out.
  if (!locked && !presentation && !isSelected()) paintPresentationFrame(g, dp, rect);
}

// The line of width 5 is centred on the edge, so it reaches 2.5 units beyond the box.
void BoxComponent::paintPresentationFrame(t_jgraphics* g, const t_jboxdrawparams& dp,
                                          const t_rect& rect) {
  if (!jbox_get_presentation(box_)) return;
  const t_jrgba c = boxpaint_colour(kBoxPaintPresentation);
  jgraphics_new_path(g);
  jgraphics_rectangle_rounded(g, 0, 0, rect.width, rect.height, dp.d_cornersize, dp.d_cornersize);
  jgraphics_set_source_jrgba(g, &c);
  jgraphics_set_line_width(g, 5);
  jgraphics_stroke(g);
}

// Only marks the layers, passing over one that was not made yet; asking for a repaint is left to
// the caller.
void BoxComponent::invalidateFrame() {
  // The layers of the box in this view are this component's own.
  const BoxComponentSyms& k = boxcomponent_syms();
  impl_->layers.invalidateLayer(k.framelayer);
  impl_->layers.invalidateLayer(k.bglayer);
}

// Repaints the component less a border of the inset, in canvas units, plus the margin. At zoom 2
// with an inset of 3 and a margin of 10 that border is 16; a negative inset reaches out into the
// margin.
void BoxComponent::repaintCanvasInset(double inset) {
  ZoomController* z = getZoomController();
  const double zoom = z ? z->getZoom() : 1.0;
  double v = zoom * inset;
  // NaN or infinity becomes 0 and the rest is limited to a million either way, because casting a
  // double that does not fit an int is undefined.
  if (!std::isfinite(v)) v = 0;
  v = std::clamp(v, -1e6, 1e6);
  const int r = int(v) + getMarginForScreen();
  repaint(getLocalBounds().reduced(r));
}

}  // namespace zub::ui
