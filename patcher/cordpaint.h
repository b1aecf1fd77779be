// Painting of patch cords, the signal probe and watchpoints. A view paints a cord by sending it
// "paint" while the view's drawing context is set: the cord rebuilds its cached path when
// needed and draws it with the paint method registered for the message type it carries
// ("signal", "kyv_matrix", "kyv_gl_texture" are built in; plug-ins add theirs), or as an
// outlined band in the cord's colour; a loose end gets a grey dot and a selected cord a
// translucent blue highlight. The probe asks the source object for the value a signal cord
// carries and makes the cord's dashes crawl; a watchpoint is an object of the "wiretap" class
// that watches the cord's outlet.
//
// Threads: main thread (painting runs inside the view's paint). Watchpoint notices reach the
// views through the patcher's deferred "linenotify".
#pragma once

#include "graphics/types.h"
#include "kernel/api.h"
#include "patcher/records.h"

struct dictionary;

// A registered paint method: the function is called as
// void fn(t_jpatchline* cord, object* view, long selected, void* extra).
struct t_jpatchline_paintmethod {
  method fn;
  double a;
  double b;
};

ZUB_API long jpatchline_addpaintmethod(symbol* type, method fn, double a, double b);
ZUB_API void jpatchline_initpaintmethod(t_jpatchline* x);
ZUB_API void jpatchline_paint(t_jpatchline* x, object* view, long selected, void* extra);
ZUB_API void jpatchline_paint_signal(t_jpatchline* x, object* view);
ZUB_API void jpatchline_paint_kyv_matrix(t_jpatchline* x, object* view);
ZUB_API void jpatchline_paint_kyv_gl_texture(t_jpatchline* x, object* view);

// Probes: each answers 0 when the source object had the method, -1 otherwise.
ZUB_API long jpatchline_startprobe(t_jpatchline* x, long* result);
// `count`: in, the room of `atoms`; out, the values the source wrote (0 without an answer).
ZUB_API long jpatchline_getprobevalue(t_jpatchline* x, long zero, long* count, atom* atoms);
ZUB_API long jpatchline_endprobe(t_jpatchline* x);
// Reached with a typed call (the value is a double): zub::invoke<void*>(fn, x, value, redraw).
ZUB_API void jpatchline_showprobe(t_jpatchline* x, double value, long* redraw);
ZUB_API void jpatchline_exitprobe(t_jpatchline* x, long* redraw);
ZUB_API long jpatchline_probemessage(t_jpatchline* x, symbol* name, long* result);

ZUB_API void jpatchline_addwiretap(t_jpatchline* x, long id, long flags);
ZUB_API void jpatchline_removewiretap(t_jpatchline* x);
ZUB_API void jpatchline_disablewiretap(t_jpatchline* x);
ZUB_API void jpatchline_appendwiretap(t_jpatchline* x, dictionary* d);
ZUB_API void* jpatchline_notify(t_jpatchline* x, symbol* s, symbol* msg, void* sender, void* data);
ZUB_API void jpatchline_pulsate(t_jpatchline* x, long flag);

namespace zub::patcher {

// The paint method registered for the type now, or null.
const t_jpatchline_paintmethod* cord_paintmethod_for(symbol* type);

// The cord's watchpoint leaves it as the cord is freed: detached, taken off its outlet, freed.
void cord_release_watchpoint(t_jpatchline* x);

// Registers the built-in paint methods and the cord class's painting, probe and watchpoint
// messages.
void cordpaint_addmethods(zubclass* c);

}  // namespace zub::patcher
