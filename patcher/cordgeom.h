// Geometry of patch cords: the end points (the centres of the source box's outlet and of the
// destination box's inlet), the midpoints with their snapping to the axes of their neighbours,
// the editing of segments, the hit test against a rectangle, and the drawing path: one curve
// leaving the outlet downwards and entering the inlet from above when the cord has no
// midpoints, else a polyline with rounded corners, swinging sideways while the cord animates.
// The path and its bounds are cached in the cord and rebuilt after jpatchline_notifychanged.
//
// Midpoints read from documents and messages are made sound first: a pair with a coordinate
// that is not finite is dropped, and coordinates are clamped to ±1,000,000, so that paths,
// bounds and routing only ever see finite points.
//
// Threads: main thread.
#pragma once

#include "graphics/types.h"
#include "kernel/api.h"
#include "patcher/records.h"

ZUB_API long jpatchline_getstartpoint(t_jpatchline* x, double* px, double* py);
ZUB_API long jpatchline_getendpoint(t_jpatchline* x, double* px, double* py);

// Replaces the midpoints with the x y pairs of the atoms (an odd last atom is ignored), each
// snapped to its neighbour's axis, then aligns the end segments and drops the cached path.
ZUB_API long jpatchline_settrail(t_jpatchline* x, long ac, atom* av);
// Makes room for n midpoints: keeps the block when it holds n, else an empty block.
ZUB_API long jpatchline_alloctrail(t_jpatchline* x, long n);

ZUB_API long jpatchline_setmidpoint(t_jpatchline* x, long index, double px, double py);
ZUB_API long jpatchline_dosetmidpoint(t_jpatchline* x, long index, double px, double py);
ZUB_API long jpatchline_insertsegment(t_jpatchline* x, long index, double px, double py);
ZUB_API long jpatchline_removesegment(t_jpatchline* x, long index);
ZUB_API long jpatchline_offsetmidpoints(t_jpatchline* x, double dx, double dy);
// Atoms: index, dx, dy and an optional flag that frees the move from the segment's axis.
ZUB_API long jpatchline_movesegment(t_jpatchline* x, symbol* s, long argc, atom* argv, atom* rv);
// Atoms: an optional notify flag (1 without atoms).
ZUB_API long jpatchline_straighten(t_jpatchline* x, symbol* s, long argc, atom* argv, atom* rv);
ZUB_API long jpatchline_dostraighten(t_jpatchline* x, long notify);
ZUB_API void jpatchline_straightenends(t_jpatchline* x);

// Atoms: x y width height; answers in `rv` the segment the rectangle crosses, or -1. The result
// is 0, or -1 for missing atoms.
ZUB_API long jpatchline_hittest(t_jpatchline* x, symbol* s, long argc, atom* argv, atom* rv);
ZUB_API long jpatchline_lineintersectsrect(t_pt a, t_pt b, t_rect r);

ZUB_API void jpatchline_updatepath(t_jpatchline* x);
ZUB_API t_jpath* jpatchline_getpath(t_jpatchline* x);
ZUB_API void jpatchline_getbounds(t_jpatchline* x, t_rect* r);
ZUB_API void jpatchline_curveto(t_jgraphics* g, double c, double p, double o, double x1, double y1,
                                double x2, double y2);
ZUB_API double jpatchline_curveheight(t_jpatchline* x);

namespace zub::patcher {

// A coordinate read from outside made sound: NaN becomes 0, the rest is clamped to ±1,000,000.
double sound_coord(double v);

// Drops the cord's cached path (without telling anyone).
void cord_droppath(t_jpatchline* x);

// The cord's current start or end point for the cord's hooks: (0, 0) when it has none.
void cord_geom_endpoint(t_jpatchline* x, bool end, t_pt* out);

// Registers the cord class's geometry messages.
void cordgeom_addmethods(zubclass* c);

}  // namespace zub::patcher
