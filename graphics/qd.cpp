/*
 * Turns pen-style drawing calls into jgraphics calls, keeping the pen, the colours and a recording
 * mode in a t_qd. The foreground setters push their colour to the context at once, and the paint
 * calls rely on that source being set already. Between an open and a close call, moves and lines
 * add to the context's current path instead of being stroked; closing returns a copy of that path,
 * which other calls replay later. Without a context the state still changes, but nothing is drawn.
 */
#include "graphics/qd.h"

#include <algorithm>
#include <cmath>

#include "graphics/context.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/services.h"
#include "graphics/surface.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/runtime/types.h"

struct t_qd {
  // Must stay the first member: qd_new casts the result of object_alloc straight to a t_qd.
  object ob;
  double penx;
  double peny;
  // Stored without taking a reference, so it must outlive its use here. May be null.
  t_jgraphics* g;
  // The colour setters copy this into the context's source through qd_apply_fore; back reaches the
  // context just for the length of qd_EraseRect.
  t_jrgba fore;
  t_jrgba back;
  double penwidth;
  double penheight;
  int16_t mode;  // 0 none, 1 polygon, 2 region
  // Carried for older clients; nothing here reads them.
  double legacy_d1;
  double legacy_d2;
  int32_t legacy_word;
  int16_t legacy_s1;
  int16_t legacy_s2;
  int16_t legacy_s3;
  t_jrgba op;
};

namespace {

constexpr int16_t kQdNone = 0;
constexpr int16_t kQdPoly = 1;
constexpr int16_t kQdRgn = 2;
constexpr double kQdPi = 3.14159265358979323846;

zubclass* g_qd_class = nullptr;

void qd_apply_fore(t_qd* qd) {
  if (qd->g) jgraphics_set_source_jrgba(qd->g, &qd->fore);
}

double qd_width(const Rect* r) { return double(r->right) - double(r->left); }
double qd_height(const Rect* r) { return double(r->bottom) - double(r->top); }

int16_t qd_short(double v) {
  // Truncated toward zero, then held within the range of a short (NaN becomes 0).
  if (!(v == v)) return 0;
  // 3.9 gives 3, -3.9 gives -3 and 40000 gives 32767. The clamp precedes the cast because
  // converting an out-of-range double to an integer is undefined.
  v = std::trunc(v);
  return int16_t(std::clamp(v, -32768.0, 32767.0));
}

// Adds an arc of the ellipse inscribed in the rectangle, shrunk on each side by the inset. Degrees
// here start at twelve o'clock but the context's radians at three, hence the added 270 degrees:
// start 90 with arc 90 becomes 2 pi to 2.5 pi, the quarter from three to six o'clock.
void qd_arc_path(t_qd* qd, const Rect* r, double start, double arc, double inset) {
  double w = qd_width(r), h = qd_height(r);
  double cx = r->left + w / 2.0, cy = r->top + h / 2.0;
  double a1 = start * kQdPi / 180.0 + 3.0 * kQdPi / 2.0;
  double a2 = a1 + arc * kQdPi / 180.0;
  jgraphics_ovalarc(qd->g, cx, cy, w / 2.0 - inset, h / 2.0 - inset, a1, a2);
}

}  // namespace

// Later calls return at once, so qd_new can call this each time.
void qd_initclass() {
  if (g_qd_class) return;
  g_qd_class = class_new("qd", nullptr, nullptr, sizeof(t_qd), nullptr, 0);
  class_register(gensym("nobox"), g_qd_class);
}

t_qd* qd_new(t_jgraphics* g) {
  qd_initclass();
  auto* qd = static_cast<t_qd*>(object_alloc(g_qd_class));
  if (qd) qd_initialize(qd, g);
  return qd;
}

// Leaves the object header alone, so it can also reset an existing t_qd. A recording in progress
// is then dropped without its path being copied.
void qd_initialize(t_qd* qd, t_jgraphics* g) {
  if (!qd) return;
  qd->penx = qd->peny = 0.0;
  qd->fore = qd->back = t_jrgba{0.0, 0.0, 0.0, 1.0};
  qd->penwidth = qd->penheight = 1.0;
  qd->mode = kQdNone;
  qd->legacy_d1 = qd->legacy_d2 = 0.0;
  qd->legacy_word = 0;
  qd->op.red = qd->op.green = qd->op.blue = 0.0;
  qd->g = g;
}

void qd_copystate(t_qd* dst, t_qd* src) {
  if (!dst || !src || dst == src) return;
  t_jgraphics* g = dst->g;
  int32_t word = dst->legacy_word;
  dst->penx = src->penx;
  dst->peny = src->peny;
  dst->fore = src->fore;
  dst->back = src->back;
  dst->penwidth = src->penwidth;
  dst->penheight = src->penheight;
  dst->mode = src->mode;
  dst->legacy_d1 = src->legacy_d1;
  dst->legacy_d2 = src->legacy_d2;
  dst->legacy_s1 = src->legacy_s1;
  dst->legacy_s2 = src->legacy_s2;
  dst->legacy_s3 = src->legacy_s3;
  dst->op = src->op;
  dst->g = g;
  dst->legacy_word = word;
}

void qd_PenNormal(t_qd* qd) { qd_PenSize(qd, 1.0, 1.0); }

void qd_PenSize(t_qd* qd, double width, double height) {
  if (!qd) return;
  qd->penwidth = width;
  qd->penheight = height;
}

void qd_GetPenLoc(t_qd* qd, double* x, double* y) {
  if (!qd) return;
  if (x) *x = qd->penx;
  if (y) *y = qd->peny;
}

void qd_SetForeJColor(t_qd* qd, t_jrgba* c) {
  if (!qd || !c) return;
  qd->fore = *c;
  qd_apply_fore(qd);
}

void qd_SetBackJColor(t_qd* qd, t_jrgba* c) {
  if (qd && c) qd->back = *c;
}

void qd_SetOpJColor(t_qd* qd, t_jrgba* c) {
  if (qd && c) qd->op = *c;
}

void qd_GetForeJColor(t_qd* qd, t_jrgba* c) {
  if (qd && c) *c = qd->fore;
}

void qd_GetBackJColor(t_qd* qd, t_jrgba* c) {
  if (qd && c) *c = qd->back;
}

void qd_GetOpJColor(t_qd* qd, t_jrgba* c) {
  if (qd && c) *c = qd->op;
}

void qd_RGBColorToJRGBA(RGBColor* in, t_jrgba* out) {
  if (!in || !out) return;
  // This is 1/65535, so 65535 maps to 1.0. The 16-bit triple has no alpha, so the result is made
  // opaque.
  constexpr double k = 1.5259021896696422e-5;
  out->red = in->red * k;
  out->green = in->green * k;
  out->blue = in->blue * k;
  out->alpha = 1.0;
}

void qd_JRGBAToRGBColor(t_jrgba* in, RGBColor* out) {
  if (!in || !out) return;
  auto comp = [](double v) {
    // Rounds to nearest: 0.5 gives 32768, while 1.0 gives 65535.5 and is held at 65535. NaN and
    // negative values are turned to 0 before the cast, which is undefined for NaN and for values
    // out of range.
    double s = v * 65535.0 + 0.5;
    if (!(s == s) || s <= 0.0) return uint16_t(0);
    return uint16_t(std::min(s, 65535.0));
  };
  out->red = comp(in->red);
  out->green = comp(in->green);
  out->blue = comp(in->blue);
}

void qd_RGBForeColor(t_qd* qd, RGBColor* c) {
  if (!qd || !c) return;
  qd_RGBColorToJRGBA(c, &qd->fore);
  qd_apply_fore(qd);
}

void qd_RGBBackColor(t_qd* qd, RGBColor* c) {
  if (qd && c) qd_RGBColorToJRGBA(c, &qd->back);
}

void qd_OpColor(t_qd* qd, RGBColor* c) {
  if (qd && c) qd_RGBColorToJRGBA(c, &qd->op);
}

void qd_GetForeColor(t_qd* qd, RGBColor* c) {
  if (qd && c) qd_JRGBAToRGBColor(&qd->fore, c);
}

void qd_GetBackColor(t_qd* qd, RGBColor* c) {
  if (qd && c) qd_JRGBAToRGBColor(&qd->back, c);
}

void qd_GetPortOpColor(t_qd* qd, RGBColor* c) {
  if (qd && c) qd_JRGBAToRGBColor(&qd->op, c);
}

void qd_BoxcolorIndexForeColor(t_qd* qd, int16_t index) {
  if (!qd) return;
  // The function comes from the DrawServices table; the default in services.cpp writes opaque
  // black for every index. It writes straight into fore, so the context has to be updated
  // afterwards.
  zub::hook(&zub::gfx::DrawServices::boxcolor_index)(index, &qd->fore);
  qd_apply_fore(qd);
}

void qd_Black(t_qd* qd) {
  if (!qd) return;
  qd->fore = t_jrgba{0.0, 0.0, 0.0, 1.0};
  qd_apply_fore(qd);
}

void qd_White(t_qd* qd) {
  if (!qd) return;
  qd->fore = t_jrgba{1.0, 1.0, 1.0, 1.0};
  qd_apply_fore(qd);
}

void qd_SetCPixel(t_jsurface* s, int16_t x, int16_t y, RGBColor* c) {
  if (!s || !c) return;
  t_jrgba rgba;
  qd_RGBColorToJRGBA(c, &rgba);
  jgraphics_image_surface_set_pixel(s, x, y, rgba.red, rgba.green, rgba.blue, 1.0);
}

void qd_GetCPixel(t_jsurface* s, double x, double y, RGBColor* c) {
  if (!s || !c) return;
  // Starts at zero so that black is reported if the lookup leaves the colour unwritten.
  t_jrgba rgba{0.0, 0.0, 0.0, 0.0};
  jgraphics_image_surface_get_pixel(s, qd_short(x), qd_short(y), &rgba);
  qd_JRGBAToRGBColor(&rgba, c);
}

void qd_MoveTo(t_qd* qd, double x, double y) {
  if (!qd) return;
  // While recording, a move starts a new subpath; otherwise the position is just remembered for
  // later calls.
  if (qd->mode != kQdNone && qd->g) jgraphics_move_to(qd->g, x, y);
  qd->penx = x;
  qd->peny = y;
}

void qd_Move(t_qd* qd, double dx, double dy) {
  if (qd) qd_MoveTo(qd, qd->penx + dx, qd->peny + dy);
}

void qd_LineTo(t_qd* qd, double x, double y) {
  if (!qd) return;
  if (qd->mode != kQdNone) {
    if (qd->g) jgraphics_line_to(qd->g, x, y);
  } else {
    qd_LineSegment(qd, qd->penx, qd->peny, x, y);
  }
  // Both branches leave the pen at the end point, so successive calls chain into connected lines.
  qd->penx = x;
  qd->peny = y;
}

void qd_Line(t_qd* qd, double dx, double dy) {
  if (qd) qd_LineTo(qd, qd->penx + dx, qd->peny + dy);
}

void qd_LineSegment(t_qd* qd, double x1, double y1, double x2, double y2) {
  if (!qd || !qd->g) return;
  t_jgraphics* g = qd->g;
  // A recorded segment keeps its raw coordinates. It must return here, because the new path begun
  // below would discard the recording.
  if (qd->mode != kQdNone) {
    jgraphics_move_to(g, x1, y1);
    jgraphics_line_to(g, x2, y2);
    return;
  }
  // Shifts the line by half the pen, so that the pen extends right and down from the given
  // coordinates. With a width of 1, a line from (10, 20) to (30, 20) is stroked at y 20.5 and
  // covers 20 to 21.
  double o = qd->penwidth / 2.0;
  jgraphics_new_path(g);
  jgraphics_move_to(g, x1 + o, y1 + o);
  jgraphics_line_to(g, x2 + o, y2 + o);
  jgraphics_set_line_width(g, qd->penwidth);
  // Square caps reach half the pen past each end, so the line in that example covers x from 10 to
  // 31. Slanted lines get round caps, whose shape does not depend on direction.
  jgraphics_set_line_cap(g, (x1 == x2 || y1 == y2) ? JGRAPHICS_LINE_CAP_SQUARE
                                                   : JGRAPHICS_LINE_CAP_ROUND);
  jgraphics_stroke(g);
}

void qd_SetRect(Rect* r, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  if (!r) return;
  r->left = left;
  r->top = top;
  r->right = right;
  r->bottom = bottom;
}

// Moves each edge inward, so the width shrinks by twice dh: left 10 and right 50 with dh 3 become
// 13 and 47. Negative amounts grow the rectangle.
void qd_InsetRect(Rect* r, int16_t dh, int16_t dv) {
  if (!r) return;
  r->left = int16_t(r->left + dh);
  r->top = int16_t(r->top + dv);
  r->right = int16_t(r->right - dh);
  r->bottom = int16_t(r->bottom - dv);
}

void qd_OffsetRect(Rect* r, int16_t dh, int16_t dv) {
  if (!r) return;
  r->left = int16_t(r->left + dh);
  r->right = int16_t(r->right + dh);
  r->top = int16_t(r->top + dv);
  r->bottom = int16_t(r->bottom + dv);
}

void qd_InsetTRect(t_rect* r, double dx, double dy) {
  if (!r) return;
  r->x += dx;
  r->y += dy;
  r->width -= 2.0 * dx;
  r->height -= 2.0 * dy;
}

void qd_OffsetTRect(t_rect* r, double dx, double dy) {
  if (!r) return;
  r->x += dx;
  r->y += dy;
}

// Compares exactly, with no tolerance; two null pointers count as unequal.
long qd_EqualTRect(t_rect* a, t_rect* b) {
  if (!a || !b) return 0;
  return a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height;
}

long qd_TPtInTRect(double x, double y, t_rect* r) {
  if (!r) return 0;
  return r->x <= x && x <= r->x + r->width && r->y <= y && y <= r->y + r->height;
}

void qd_TRectToRect(t_rect* in, Rect* out) {
  if (!in || !out) return;
  out->left = qd_short(in->x);
  out->top = qd_short(in->y);
  // The far edges are truncated after the addition: x 0.6 with width 1.6 gives left 0 and right 2,
  // where qd_TRectToRectZero gives right 1.
  out->bottom = qd_short(in->y + in->height);
  out->right = qd_short(in->x + in->width);
}

void qd_RectToTRect(Rect* in, t_rect* out) {
  if (!in || !out) return;
  out->x = in->left;
  out->y = in->top;
  out->width = qd_width(in);
  out->height = qd_height(in);
}

void qd_TRectToRectZero(t_rect* in, Rect* out) {
  if (!in || !out) return;
  out->top = out->left = 0;
  out->bottom = qd_short(in->height);
  out->right = qd_short(in->width);
}

void qd_PaintTRect(t_qd* qd, t_rect* r) {
  if (qd && qd->g && r) jgraphics_rectangle_fill_fast(qd->g, r->x, r->y, r->width, r->height);
}

void qd_PaintRect(t_qd* qd, Rect* r) {
  if (qd && qd->g && r)
    jgraphics_rectangle_fill_fast(qd->g, r->left, r->top, qd_width(r), qd_height(r));
}

void qd_FrameRect(t_qd* qd, Rect* r) {
  if (qd && qd->g && r)
    jgraphics_rectangle_draw_fast(qd->g, r->left, r->top, qd_width(r), qd_height(r),
                                  qd->penwidth);
}

void qd_EraseRect(t_qd* qd, Rect* r) {
  if (!qd || !qd->g || !r) return;
  jgraphics_set_source_jrgba(qd->g, &qd->back);
  jgraphics_rectangle_fill_fast(qd->g, r->left, r->top, qd_width(r), qd_height(r));
  // Later paint calls do not set the source themselves, so the foreground colour has to be put
  // back.
  jgraphics_set_source_jrgba(qd->g, &qd->fore);
}

void qd_PaintOval(t_qd* qd, Rect* r) {
  if (!qd || !qd->g || !r) return;
  jgraphics_ellipse(qd->g, r->left, r->top, qd_width(r), qd_height(r));
  jgraphics_fill(qd->g);
}

void qd_FrameOval(t_qd* qd, Rect* r) {
  if (!qd || !qd->g || !r) return;
  // Insetting by half the pen keeps the stroke inside the rectangle: 10 by 10 with a pen of 2 gets
  // an 8 by 8 ellipse at offset 1, whose stroke reaches 0 and 10.
  double pw = qd->penwidth, o = pw / 2.0;
  jgraphics_ellipse(qd->g, r->left + o, r->top + o, qd_width(r) - pw, qd_height(r) - pw);
  jgraphics_set_line_width(qd->g, pw);
  jgraphics_stroke(qd->g);
}

void qd_PaintArc(t_qd* qd, Rect* r, double start, double arc) {
  if (!qd || !qd->g || !r) return;
  qd_arc_path(qd, r, start, arc, 0.0);
  // Going through the centre makes a wedge; without this line the fill would cover just the part
  // between the arc and its chord.
  jgraphics_line_to(qd->g, r->left + qd_width(r) / 2.0, r->top + qd_height(r) / 2.0);
  jgraphics_close_path(qd->g);
  jgraphics_fill(qd->g);
}

void qd_FrameArc(t_qd* qd, Rect* r, double start, double arc) {
  if (!qd || !qd->g || !r) return;
  // No line to the centre here, so the curve alone is stroked, inset to stay within the rectangle.
  qd_arc_path(qd, r, start, arc, qd->penwidth / 2.0);
  jgraphics_set_line_width(qd->g, qd->penwidth);
  jgraphics_stroke(qd->g);
}

void qd_PaintRoundRect(t_qd* qd, Rect* r, int16_t ovalwidth, int16_t ovalheight) {
  if (!qd || !qd->g || !r) return;
  double pw = qd->penwidth, o = pw / 2.0;
  jgraphics_rectangle_rounded(qd->g, r->left + o, r->top + o, qd_width(r) - pw,
                              qd_height(r) - pw, ovalwidth, ovalheight);
  jgraphics_fill_preserve(qd->g);
  jgraphics_stroke(qd->g);
}

void qd_FrameRoundRect(t_qd* qd, Rect* r, int16_t ovalwidth, int16_t ovalheight) {
  if (!qd || !qd->g || !r) return;
  double pw = qd->penwidth, o = pw / 2.0;
  jgraphics_rectangle_rounded(qd->g, r->left + o, r->top + o, qd_width(r) - pw,
                              qd_height(r) - pw, ovalwidth, ovalheight);
  jgraphics_set_line_width(qd->g, pw);
  jgraphics_stroke(qd->g);
}

namespace {

void qd_open(t_qd* qd, int16_t mode) {
  // An open call during a recording of either kind is ignored, so recordings do not nest and the
  // first keeps its mode and path.
  if (!qd || qd->mode != kQdNone) return;
  qd->mode = mode;
  if (qd->g) jgraphics_new_path(qd->g);
}

// A mismatched call, such as qd_CloseRgn on an open polygon, returns null and leaves the recording
// running. The caller owns the returned copy and releases it with qd_KillPoly or qd_DisposeRgn.
// With no context the result is null too, but the mode is still reset.
t_jpath* qd_close(t_qd* qd, int16_t mode) {
  if (!qd || qd->mode != mode) return nullptr;
  t_jpath* copy = nullptr;
  if (qd->g) {
    jgraphics_close_path(qd->g);
    copy = jgraphics_copy_path(qd->g);
  }
  qd->mode = kQdNone;
  if (mode == kQdPoly) qd->legacy_word = 0;
  return copy;
}

// Makes a saved shape the context's current path, replacing what was there, for the caller to fill
// or stroke. The saved path is not destroyed, so it can be replayed again. False means there is
// nothing to draw.
bool qd_replay(t_qd* qd, t_jpath* path) {
  if (!qd || !qd->g || !path) return false;
  jgraphics_new_path(qd->g);
  jgraphics_append_path(qd->g, path);
  return true;
}

}  // namespace

void qd_OpenPoly(t_qd* qd) { qd_open(qd, kQdPoly); }
void qd_OpenRgn(t_qd* qd) { qd_open(qd, kQdRgn); }
t_jpath* qd_ClosePoly(t_qd* qd) { return qd_close(qd, kQdPoly); }
t_jpath* qd_CloseRgn(t_qd* qd) { return qd_close(qd, kQdRgn); }

void qd_PaintPoly(t_qd* qd, t_jpath* poly) {
  if (qd_replay(qd, poly)) jgraphics_fill(qd->g);
}

void qd_PaintRgn(t_qd* qd, t_jpath* rgn) {
  if (qd_replay(qd, rgn)) jgraphics_fill(qd->g);
}

void qd_FramePoly(t_qd* qd, t_jpath* poly) {
  if (!qd_replay(qd, poly)) return;
  jgraphics_set_line_width(qd->g, qd->penwidth);
  jgraphics_stroke(qd->g);
}

void qd_FrameRgn(t_qd* qd, t_jpath* rgn) {
  if (qd_replay(qd, rgn)) jgraphics_stroke(qd->g);
}

void qd_KillPoly(t_qd*, t_jpath* poly) {
  if (poly) jgraphics_path_destroy(poly);
}

void qd_DisposeRgn(t_qd*, t_jpath* rgn) {
  if (rgn) jgraphics_path_destroy(rgn);
}
