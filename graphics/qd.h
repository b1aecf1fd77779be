// Pen drawing calls for older plug-ins: a pen with a location and a size, foreground and
// background colours as 16-bit RGB triples, short rectangles (top, left, bottom, right), and
// polygons and regions recorded between an "open" and a "close" call, each translated onto a
// drawing context. The state lives in an object of the "nobox" class "qd".
#pragma once

#include <cstdint>

#include "graphics/bitwrap.h"
#include "graphics/types.h"

struct t_qd;

ZUB_API t_qd* qd_new(t_jgraphics* g);
ZUB_API void qd_initialize(t_qd* qd, t_jgraphics* g);
// Everything but the context (and the word a closed polygon clears).
ZUB_API void qd_copystate(t_qd* dst, t_qd* src);
ZUB_API void qd_PenNormal(t_qd* qd);
ZUB_API void qd_PenSize(t_qd* qd, double width, double height);
ZUB_API void qd_GetPenLoc(t_qd* qd, double* x, double* y);
ZUB_API void qd_SetForeJColor(t_qd* qd, t_jrgba* c);
ZUB_API void qd_SetBackJColor(t_qd* qd, t_jrgba* c);
ZUB_API void qd_GetForeJColor(t_qd* qd, t_jrgba* c);
ZUB_API void qd_GetBackJColor(t_qd* qd, t_jrgba* c);
ZUB_API void qd_RGBForeColor(t_qd* qd, RGBColor* c);
ZUB_API void qd_RGBBackColor(t_qd* qd, RGBColor* c);
ZUB_API void qd_GetForeColor(t_qd* qd, RGBColor* c);
ZUB_API void qd_GetBackColor(t_qd* qd, RGBColor* c);
ZUB_API void qd_RGBColorToJRGBA(RGBColor* in, t_jrgba* out);
ZUB_API void qd_JRGBAToRGBColor(t_jrgba* in, RGBColor* out);
ZUB_API void qd_BoxcolorIndexForeColor(t_qd* qd, int16_t index);
ZUB_API void qd_Black(t_qd* qd);
ZUB_API void qd_White(t_qd* qd);
ZUB_API void qd_SetCPixel(t_jsurface* s, int16_t x, int16_t y, RGBColor* c);
ZUB_API void qd_GetCPixel(t_jsurface* s, double x, double y, RGBColor* c);

ZUB_API void qd_MoveTo(t_qd* qd, double x, double y);
ZUB_API void qd_Move(t_qd* qd, double dx, double dy);
ZUB_API void qd_LineTo(t_qd* qd, double x, double y);
ZUB_API void qd_Line(t_qd* qd, double dx, double dy);
ZUB_API void qd_LineSegment(t_qd* qd, double x1, double y1, double x2, double y2);

ZUB_API void qd_SetRect(Rect* r, int16_t left, int16_t top, int16_t right, int16_t bottom);
ZUB_API void qd_InsetRect(Rect* r, int16_t dh, int16_t dv);
ZUB_API void qd_OffsetRect(Rect* r, int16_t dh, int16_t dv);
ZUB_API void qd_InsetTRect(t_rect* r, double dx, double dy);
ZUB_API void qd_OffsetTRect(t_rect* r, double dx, double dy);
ZUB_API long qd_EqualTRect(t_rect* a, t_rect* b);
// True on the edges too.
ZUB_API long qd_TPtInTRect(double x, double y, t_rect* r);
// Truncated, and held within the range of short values.
ZUB_API void qd_TRectToRect(t_rect* in, Rect* out);
ZUB_API void qd_RectToTRect(Rect* in, t_rect* out);
ZUB_API void qd_TRectToRectZero(t_rect* in, Rect* out);

ZUB_API void qd_PaintTRect(t_qd* qd, t_rect* r);
ZUB_API void qd_PaintRect(t_qd* qd, Rect* r);
ZUB_API void qd_FrameRect(t_qd* qd, Rect* r);
ZUB_API void qd_EraseRect(t_qd* qd, Rect* r);
ZUB_API void qd_PaintOval(t_qd* qd, Rect* r);
ZUB_API void qd_FrameOval(t_qd* qd, Rect* r);
// Angles in degrees, 0 at twelve o'clock, growing clockwise.
ZUB_API void qd_PaintArc(t_qd* qd, Rect* r, double start, double arc);
ZUB_API void qd_FrameArc(t_qd* qd, Rect* r, double start, double arc);
ZUB_API void qd_PaintRoundRect(t_qd* qd, Rect* r, int16_t ovalwidth, int16_t ovalheight);
ZUB_API void qd_FrameRoundRect(t_qd* qd, Rect* r, int16_t ovalwidth, int16_t ovalheight);
ZUB_API void qd_OpenPoly(t_qd* qd);
ZUB_API void qd_OpenRgn(t_qd* qd);
ZUB_API t_jpath* qd_ClosePoly(t_qd* qd);
ZUB_API t_jpath* qd_CloseRgn(t_qd* qd);
ZUB_API void qd_PaintPoly(t_qd* qd, t_jpath* poly);
ZUB_API void qd_FramePoly(t_qd* qd, t_jpath* poly);
ZUB_API void qd_PaintRgn(t_qd* qd, t_jpath* rgn);
ZUB_API void qd_FrameRgn(t_qd* qd, t_jpath* rgn);
ZUB_API void qd_KillPoly(t_qd* qd, t_jpath* poly);
ZUB_API void qd_DisposeRgn(t_qd* qd, t_jpath* rgn);

// Not exported: the class, and the operation colour (stored and returned only).
void qd_initclass();
void qd_SetOpJColor(t_qd* qd, t_jrgba* c);
void qd_GetOpJColor(t_qd* qd, t_jrgba* c);
void qd_OpColor(t_qd* qd, RGBColor* c);
void qd_GetPortOpColor(t_qd* qd, RGBColor* c);
