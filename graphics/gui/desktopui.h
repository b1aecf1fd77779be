// Desktop windows: borderless, non-opaque top-level windows that belong to an object (their
// owner), painted by the owner's "paint" method through a drawing context, able to fade in and
// out and to stay above other windows, and forwarding every mouse event to the owner as a
// message ("mousemove", "mouseenter", "mouseleave", "mousedown", "mousedrag", "mouseup",
// "mousedoubleclick": window, x, y, modifiers; "mousewheel" adds the wheel's x and y). The owner
// may answer "hittest" (window, x, y): nonzero when the point belongs to the window.
//
// Coordinates are screen pixels; doubles are rounded (add 1.5e-8, round to nearest). Every call
// does nothing (or answers the zero rectangle) for a null window. Main thread only. Without a
// display a window has no peer: it shows, hides and fades, but never paints.
#pragma once

#include <cstdint>

#include "graphics/types.h"
#include "kernel/api.h"

struct object;
struct t_jdesktopui;
typedef uint32_t t_jdesktopui_flags;

ZUB_API t_jdesktopui* jdesktopui_new(object* owner, t_jdesktopui_flags flags, t_rect rect);
// Deletes the window; called from inside one of the owner's methods (mouse, paint, hit test),
// once the toolkit has left its event handler.
ZUB_API void jdesktopui_destroy(t_jdesktopui* x);
// Shows or hides, fading when the matching fade time is not 0.
ZUB_API void jdesktopui_setvisible(t_jdesktopui* x, long visible);
ZUB_API void jdesktopui_setalwaysontop(t_jdesktopui* x, long flag);
ZUB_API void jdesktopui_setrect(t_jdesktopui* x, t_rect rect);
// Clears the rectangle, then writes the window's x, y, width and height; answers it.
ZUB_API t_rect* jdesktopui_getrect(t_jdesktopui* x, t_rect* rect);
ZUB_API void jdesktopui_setposition(t_jdesktopui* x, double px, double py);
// Milliseconds (negative times are 0: no fade); answers the window.
ZUB_API t_jdesktopui* jdesktopui_setfadetimes(t_jdesktopui* x, long fade_in_ms,
                                              long fade_out_ms);
// The context of the paint that is running, else null.
ZUB_API t_jgraphics* jdesktopui_get_jgraphics(t_jdesktopui* x);
ZUB_API void jdesktopui_redraw(t_jdesktopui* x);
ZUB_API void jdesktopui_redrawrect(t_jdesktopui* x, t_rect rect);
