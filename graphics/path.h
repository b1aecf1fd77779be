// The current path of a context, the paths handed out to callers, and geometry tests. Points
// come in user space and are stored in device space (mapped by the user transform when added);
// arcs are built in user space so they stay exact ellipses under any transform.
#pragma once

#include "graphics/types.h"

ZUB_API void jgraphics_new_path(t_jgraphics* g);
// A new path equal to the current path (device space); the caller destroys it.
ZUB_API t_jpath* jgraphics_copy_path(t_jgraphics* g);
ZUB_API void jgraphics_path_destroy(t_jpath* path);
// Adds the path, mapped by the user transform.
ZUB_API void jgraphics_append_path(t_jgraphics* g, t_jpath* path);
ZUB_API void jgraphics_close_path(t_jgraphics* g);
ZUB_API void jgraphics_move_to(t_jgraphics* g, double x, double y);
ZUB_API void jgraphics_line_to(t_jgraphics* g, double x, double y);
ZUB_API void jgraphics_curve_to(t_jgraphics* g, double x1, double y1, double x2, double y2,
                                double x3, double y3);
ZUB_API void jgraphics_rel_move_to(t_jgraphics* g, double dx, double dy);
ZUB_API void jgraphics_rel_line_to(t_jgraphics* g, double dx, double dy);
ZUB_API void jgraphics_rel_curve_to(t_jgraphics* g, double dx1, double dy1, double dx2, double dy2,
                                    double dx3, double dy3);
// The current point in user space; either pointer may be null.
ZUB_API void jgraphics_get_current_point(t_jgraphics* g, double* x, double* y);
// Arcs: angles in radians from +x, growing clockwise on screen. At most one full turn.
ZUB_API void jgraphics_arc(t_jgraphics* g, double xc, double yc, double radius, double angle1,
                           double angle2);
ZUB_API void jgraphics_arc_negative(t_jgraphics* g, double xc, double yc, double radius,
                                    double angle1, double angle2);
ZUB_API void jgraphics_ovalarc(t_jgraphics* g, double xc, double yc, double radiusx, double radiusy,
                               double angle1, double angle2);
// A pie segment; a ring segment when the inner proportion is above 0.
ZUB_API void jgraphics_piesegment(t_jgraphics* g, double xc, double yc, double radius,
                                  double angle1, double angle2, double innercircleproportion);
ZUB_API void jgraphics_rectangle(t_jgraphics* g, double x, double y, double width, double height);
// The oval width and height are the full size of the corner ellipse.
ZUB_API void jgraphics_rectangle_rounded(t_jgraphics* g, double x, double y, double width,
                                         double height, double ovalwidth, double ovalheight);
ZUB_API void jgraphics_oval(t_jgraphics* g, double x, double y, double width, double height);
ZUB_API void jgraphics_ellipse(t_jgraphics* g, double x, double y, double width, double height);
ZUB_API void jgraphics_triangle(t_jgraphics* g, double x1, double y1, double x2, double y2,
                                double x3, double y3);
// A speech bubble: a rounded body with an arrow from the edge `whichside` (0 top, 1 left,
// 2 bottom, 3 right) at `arrowedgeprop` (0..1 along that edge) to the tip, `arrowwidth` wide
// where it leaves the edge.
ZUB_API void jgraphics_bubble(t_jgraphics* g, double bodyx, double bodyy, double bodywidth,
                              double bodyheight, double cornersize, double arrowtipx,
                              double arrowtipy, long whichside, double arrowedgeprop,
                              double arrowwidth);
ZUB_API void jgraphics_path_roundcorners(t_jgraphics* g, double cornerradius);
// 1 when the point (user space) is inside the current path.
ZUB_API long jgraphics_in_fill(t_jgraphics* g, double x, double y);
// 1 when the segment (user space) crosses the current path.
ZUB_API long jgraphics_path_intersects_line(t_jgraphics* g, double x1, double y1, double x2,
                                            double y2);
// The bounds of the current path in user space; pointers may be null.
ZUB_API void jgraphics_fill_extents(t_jgraphics* g, double* x1, double* y1, double* x2, double* y2);
// The elements of the path: a new zero-filled array (sysmem) and its length.
ZUB_API long jgraphics_path_getpathelems(t_jpath* path, t_jgraphics_pathelem** elems);
// 1 when x ≤ px < x + width and y ≤ py < y + height.
ZUB_API long jgraphics_ptinrect(t_pt p, t_rect r);
// 1 when the point lies in the rectangle with rounded corners of oval width and height ow, oh
// (the middle bands are tested exactly, the corners by the toolkit's rounded outline).
ZUB_API long jgraphics_ptinroundedrect(t_pt p, t_rect r, double ow, double oh);
// Strokes 45° hatching of the given spacing over a rectangle at the origin of user space.
ZUB_API void jgraphics_diagonal_line_fill(t_jgraphics* g, double spacing, t_rect r);

// Used inside the system.
// The outline of the path stroked with the thickness, join and cap.
t_jpath* jgraphics_path_createstroked(t_jpath* p, double thickness, int join, int cap);
long jgraphics_path_intersectsline(t_jpath* p, double x1, double y1, double x2, double y2);
double jgraphics_path_getlength(t_jpath* p);
void jgraphics_path_getpointalongpath(t_jpath* p, double distance, double* x, double* y);
// The distance along the path of its point nearest (x, y), written where pointers are given.
double jgraphics_path_getnearestpoint(t_jpath* p, double x, double y, double* x_nearest,
                                      double* y_nearest);
long jgraphics_lines_intersect(double x1, double y1, double x2, double y2, double x3, double y3,
                               double x4, double y4, double* ix, double* iy);
// 1 at the first edge (top, left, right, bottom) the segment crosses, with the crossing point.
long jgraphics_line_intersects_rect(double x1, double y1, double x2, double y2, t_rect r,
                                    double* ix, double* iy);
long jgraphics_points_on_same_side_of_line(double ax, double ay, double bx, double by, double l1x,
                                           double l1y, double l2x, double l2y);
