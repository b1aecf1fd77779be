/*
 * Draws patch cords and handles the probe and watchpoint messages that change how a cord looks or
 * what it reports. A table maps a signal type to a paint method; jpatchline_initpaintmethod stores
 * the chosen record in the cord, and jpatchline_paint rebuilds a stale path, calls that method or
 * the plain painter, then adds the loose-end dot and the selection highlight. Probe messages go to
 * the object behind the cord's outlet, while showprobe and exitprobe move the dash phase that the
 * signal painter reads. Watchpoint calls keep an attached object in step with the cord's stored id
 * and flags and tell the patcher about each change.
 */
#include "patcher/cordpaint.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "graphics/color.h"
#include "graphics/context.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/cordanim.h"
#include "patcher/cordgeom.h"
#include "patcher/patcherattr.h"
#include "patcher/patchline.h"
#include "patcher/services.h"

using namespace zub::patcher;

namespace {

// ---- the paint-method table ----

struct PaintTable {
  // Guards both containers below; registration and lookup each hold it.
  std::mutex mutex;
  // Records live for the process: a cord that chose one keeps it after a later registration.
  std::vector<std::unique_ptr<t_jpatchline_paintmethod>> records;
  // Borrowed pointers into `records`. Registering a type again redirects its entry here and leaves
  // the older record alive.
  std::unordered_map<symbol*, t_jpatchline_paintmethod*> methods;
};
// The table is allocated once and not destroyed, so record pointers held by cords stay good even
// during process exit.
PaintTable& paint_table() {
  static PaintTable* t = new PaintTable();
  return *t;
}

const t_jpatchline_paintmethod* painter(const t_jpatchline* x) {
  return static_cast<const t_jpatchline_paintmethod*>(x->paintmethod);
}

// The built-in painters, as paint methods are called.
void paint_signal_m(t_jpatchline* x, object* view, long, void*) {
  jpatchline_paint_signal(x, view);
}
void paint_matrix_m(t_jpatchline* x, object* view, long, void*) {
  jpatchline_paint_kyv_matrix(x, view);
}
void paint_texture_m(t_jpatchline* x, object* view, long, void*) {
  jpatchline_paint_kyv_gl_texture(x, view);
}

// The one value that stands for the built-in signal painter: registration uses it, and showprobe
// and exitprobe compare against it. A cord whose signal method was replaced by another
// registration therefore ignores those two messages.
method signal_painter() {
  return zub::to_method(&paint_signal_m);
}

t_jgraphics* view_context(object* view) {
  return zub::hook(&ViewServices::view_graphics)(view);
}

// The width of a cord's band: the patcher's cord width, less 1.0 when it exceeds 1.0.
double band_width(const t_jpatcher* p) {
  // Without a patcher the width is 3.0, which gives a band of 2.0. A width of 1.0 stays 1.0, while
  // 1.5 gives 0.5.
  const double w = p ? p->p_cordwidth : 3.0;
  return w > 1.0 ? w - 1.0 : w;
}

// A default colour of the patcher's object defaults ("default_sigplcolor" ...), starting from
// the patcher's own.
t_jrgba default_color(t_jpatchline* x, symbol* name, t_jrgba fallback) {
  t_jrgba c = fallback;
  if (x->patcher) jpatcher_getdefaultcolor(x->patcher, name, &c);
  return c;
}

// Strokes the outline of the cord's band, of width w with square ends, in the colour.
void stroke_outline(t_jgraphics* g, t_jpath* path, double w, const t_jpatcher* p,
                    const t_jrgba& c) {
  // The outline is a new path owned by this function, so it has to be destroyed after the stroke.
  // `p` must not be null; callers check it first.
  t_jpath* outline = jgraphics_path_createstroked(path, w, 0, 0);
  if (!outline) return;
  jgraphics_new_path(g);
  jgraphics_append_path(g, outline);
  jgraphics_set_line_width(g, p->p_cordoutlinewidth);
  jgraphics_set_source_jrgba(g, &c);
  jgraphics_stroke(g);
  jgraphics_path_destroy(outline);
}

// Fills a band and edges it in a contrasting colour when the patcher asks for cord outlines, else
// strokes the path itself one unit wide. A cord without its own colour takes the style colour.
void paint_default(t_jgraphics* g, t_jpatchline* x, t_jpath* path) {
  const t_jpatcher* p = x->patcher;
  const t_jrgba c = x->owncolor ? x->patchlinecolor : cord_stylecolor(x->patcher);
  jgraphics_set_line_width(g, 1.0);
  if (p && p->p_cordoutline) {
    t_jpath* band = jgraphics_path_createstroked(path, band_width(p), 0, 1);
    if (!band) return;
    jgraphics_new_path(g);
    jgraphics_append_path(g, band);
    jgraphics_set_source_jrgba(g, &c);
    // The path is kept after the fill so that the edge stroke below can use the same shape.
    jgraphics_fill_preserve(g);
    const t_jrgba edge = jgraphics_jrgba_contrasting(&c, p->p_cordoutlinecontrast);
    jgraphics_set_source_jrgba(g, &edge);
    jgraphics_set_line_width(g, p->p_cordoutlinewidth);
    jgraphics_stroke(g);
    jgraphics_path_destroy(band);
  } else {
    jgraphics_new_path(g);
    jgraphics_append_path(g, path);
    jgraphics_set_source_jrgba(g, &c);
    jgraphics_stroke(g);
  }
}

// Whether the cached path still shows the cord as it must be drawn now.
bool path_current(const t_jpatchline* x) {
  const t_jpatcher* p = x->patcher;
  // The patcher's value is rounded to float before the comparison, because a double such as 0.1
  // differs from its own float rounding and would make the path look stale at each paint.
  if (p && x->curvature != float(p->p_cordcurvature)) return false;
  if (x->curved != (jpatchline_getcurved() != 0 ? 1 : 0)) return false;
  // While a transition or an animation runs the shape changes between paints, so a cached path
  // can't be reused.
  if (cord_transition_running(nullptr)) return false;
  return x->animation == nullptr;
}

// ---- the probe ----

// Calls the first method "<type>_<name>" that the source object (or a source behind a
// subpatcher's inlet) has, with the object alone; -1 when none has it.
long probe_call(t_jpatchline* x, const char* name) {
  // There is nobody to ask without a source box holding an object and an outlet.
  if (!x->box1 || !jbox_getobject(x->box1) || !x->out) return -1;
  // The walk stops at the first index that yields no type; the limit of 1024 bounds it in any
  // case.
  for (long n = 0; n < 1024; ++n) {
    // Reset on each round, so a lookup that leaves `owner` alone still means the outlet's own
    // object.
    object* owner = x->out->owner;
    symbol* type = nullptr;
    if (!outlet_gets2_nth(x->out, n, &owner, &type, nullptr, 0) || !type) return -1;
    // For the type "signal" and the name "startprobe" the method looked up is "signal_startprobe".
    // Names beyond 255 characters are cut.
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s_%s", type->name, name);
    if (method m = zgetfn(owner, gensym(buf))) {
      zub::invoke<void*>(m, owner);
      return 0;
    }
  }
  return -1;
}

// ---- messages ----

void* m_paint(t_jpatchline* x, object* view, long selected, void* extra) {
  jpatchline_paint(x, view, selected, extra);
  return nullptr;
}
void* m_startprobe(t_jpatchline* x, long* result) {
  jpatchline_startprobe(x, result);
  return nullptr;
}
void* m_getprobevalue(t_jpatchline* x, long zero, long* count, atom* atoms) {
  jpatchline_getprobevalue(x, zero, count, atoms);
  return nullptr;
}
void* m_endprobe(t_jpatchline* x) {
  jpatchline_endprobe(x);
  return nullptr;
}
void* m_showprobe(t_jpatchline* x, double value, long* redraw) {
  jpatchline_showprobe(x, value, redraw);
  return nullptr;
}
void* m_exitprobe(t_jpatchline* x, long* redraw) {
  jpatchline_exitprobe(x, redraw);
  return nullptr;
}
void* m_addwiretap(t_jpatchline* x, long id, long flags) {
  jpatchline_addwiretap(x, id, flags);
  return nullptr;
}
void* m_removewiretap(t_jpatchline* x) {
  jpatchline_removewiretap(x);
  return nullptr;
}
void* m_disablewiretap(t_jpatchline* x) {
  jpatchline_disablewiretap(x);
  return nullptr;
}
void* m_pulsate(t_jpatchline* x, long flag) {
  jpatchline_pulsate(x, flag);
  return nullptr;
}

void linenotify(t_jpatchline* x, const char* kind) {
  if (x->patcher) jpatcher_linenotify(x->patcher, x, gensym(kind));
}

}  // namespace

namespace zub::patcher {

// The record may be used after the lock is released, since records are not freed.
const t_jpatchline_paintmethod* cord_paintmethod_for(symbol* type) {
  if (!type) return nullptr;
  PaintTable& t = paint_table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.methods.find(type);
  return it == t.methods.end() ? nullptr : it->second;
}

// Leaves the stored id and flags alone, so a caller that wants them gone clears them itself, as
// jpatchline_removewiretap does.
void cord_release_watchpoint(t_jpatchline* x) {
  object* w = x->wiretap;
  if (!w) return;
  object_detach_byptr(x, w);
  // The hook runs while x->wiretap is still set. The field is then cleared before the object is
  // freed, so code reached during the free can't pick up a dying pointer through the cord.
  zub::hook (&CordServices::remove_watchpoint)(x);
  x->wiretap = nullptr;
  object_free(w);
}

void cordpaint_addmethods(zubclass* c) {
  jpatchline_addpaintmethod(gensym("signal"), signal_painter(), 3.0, 3.0);
  jpatchline_addpaintmethod(gensym("kyv_matrix"), zub::to_method(&paint_matrix_m), 3.0, 3.0);
  jpatchline_addpaintmethod(gensym("kyv_gl_texture"), zub::to_method(&paint_texture_m), 3.0, 3.0);
  zub::add_direct<&m_paint>(c, "paint");
  zub::add_direct<&m_startprobe>(c, "startprobe");
  zub::add_direct<&m_getprobevalue>(c, "getprobevalue");
  zub::add_direct<&m_endprobe>(c, "endprobe");
  // The value is a double: callers reach it with a typed call.
  class_addmethod(c, zub::to_method(&m_showprobe), "showprobe", ATYPE_CANT, 0);
  zub::add_direct<&m_exitprobe>(c, "exitprobe");
  zub::add_direct<&m_addwiretap>(c, "addwiretap");
  zub::add_direct<&m_removewiretap>(c, "removewiretap");
  zub::add_direct<&m_disablewiretap>(c, "disablewiretap");
  zub::add_direct<&jpatchline_notify>(c, "notify");
  class_addmethod(c, zub::to_method(&m_pulsate), "pulsate", ATYPE_LONG, 0);
}

}  // namespace zub::patcher

// ---- paint methods ----

long jpatchline_addpaintmethod(symbol* type, method fn, double a, double b) {
  if (!type || !fn) return ERR_GENERIC;
  std::unique_ptr<t_jpatchline_paintmethod> rec(new (std::nothrow)
                                                    t_jpatchline_paintmethod{fn, a, b});
  if (!rec) return ERR_OUT_OF_MEMORY;
  PaintTable& t = paint_table();
  std::lock_guard<std::mutex> lock(t.mutex);
  // The raw pointer is taken before the move below, which leaves `rec` empty.
  t.methods[type] = rec.get();
  t.records.push_back(std::move(rec));
  return ERR_NONE;
}

// Picks the record once; the cord keeps it until this is called again, so a later registration
// doesn't reach cords already set up. The default method stands in only when no type is known: a
// known type without a registered method leaves the field null, and the cord gets the plain
// painter.
void jpatchline_initpaintmethod(t_jpatchline* x) {
  if (!x) return;
  x->paintmethod = nullptr;
  symbol* type = nullptr;
  if (x->out)
    type = outlet_gets2(x->out, nullptr, nullptr);
  else
    type = jpatchline_gettype(x);
  static symbol* const none = gensym("");
  if (!type || type == none) type = x->defpaintmethod;
  if (!type || type == none) return;
  x->paintmethod = const_cast<t_jpatchline_paintmethod*>(cord_paintmethod_for(type));
}

// The path fetched here is used again for the selection highlight, so a paint method must not drop
// or rebuild it.
void jpatchline_paint(t_jpatchline* x, object* view, long selected, void* extra) {
  if (!x) return;
  t_jgraphics* g = view_context(view);
  if (!g) return;
  // This has to come before the paint method runs: the built-in ones read x->path directly and
  // draw nothing when it is null.
  if (x->path && !path_current(x)) cord_droppath(x);
  t_jpath* path = jpatchline_getpath(x);
  if (!path) return;
  if (const t_jpatchline_paintmethod* pm = painter(x))
    zub::invoke<void*>(pm->fn, x, view, selected, extra);
  else
    paint_default(g, x, path);
  // A loose end: a grey dot where the cord hangs free.
  if ((x->box1 != nullptr) != (x->box2 != nullptr)) {
    double fx = 0, fy = 0;
    if (x->box1)
      jpatchline_getendpoint(x, &fx, &fy);
    else
      jpatchline_getstartpoint(x, &fx, &fy);
    jgraphics_new_path(g);
    jgraphics_ellipse(g, fx - 3.0, fy - 3.0, 6.0, 6.0);
    jgraphics_set_source_rgba(g, 0.7, 0.7, 0.7, 1.0);
    jgraphics_fill(g);
  }
  if (selected && !x->editactive) {
    jgraphics_new_path(g);
    jgraphics_append_path(g, path);
    // The cap style belongs to the shared context, so it is saved here and put back after the
    // highlight.
    const int cap = jgraphics_get_line_cap(g);
    jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_BUTT);
    jgraphics_set_line_width(g, 5.0);
    jgraphics_set_source_rgba(g, 0.0, 0.2, 0.8, 0.35);
    jgraphics_stroke(g);
    jgraphics_set_line_cap(g, cap);
  }
}

// Strokes the cord solid in its colour, then lays contrasting dashes over the same path. A probe
// makes the dashes travel by changing the pattern's first and last entries.
void jpatchline_paint_signal(t_jpatchline* x, object* view) {
  static symbol* const sigplcolor = gensym("default_sigplcolor");
  t_jgraphics* g = x ? view_context(view) : nullptr;
  t_jpath* path = g ? static_cast<t_jpath*>(x->path) : nullptr;
  if (!path) return;
  const t_jpatcher* p = x->patcher;
  const double w = band_width(p);
  double dashes[32];
  long ndash = 2;
  if (x->probephase == 0) {
    dashes[0] = dashes[1] = 4.0;
  } else {
    // Phases run from 0 to 31 but repeat after 16, each step adding 0.5 to the first dash. Phase 1
    // gives f = 0.0625, a first dash of 0.5 and a last gap of 7.5; phase 8 gives 4.0 and 4.0. The
    // pattern's length stays 8f + 30 * 4 + 8(1 - f) = 128, so the dashes between slide along
    // evenly.
    double f = (x->probephase % 16) * 0.0625;
    // Phase 16 would give a dash of zero length; it becomes 0.08 instead.
    if (f == 0) f = 0.01;
    dashes[0] = 8.0 * f;
    for (int i = 1; i <= 30; ++i) dashes[i] = 4.0;
    dashes[31] = 8.0 * (1.0 - f);
    ndash = 32;
  }
  const t_jrgba c = x->owncolor
                        ? x->patchlinecolor
                        : default_color(x, sigplcolor, p ? p->p_default_sigplcolor : t_jrgba{});
  jgraphics_set_line_width(g, w);
  jgraphics_new_path(g);
  jgraphics_append_path(g, path);
  jgraphics_set_source_jrgba(g, &c);
  // Keeps the path in the context for the dashed stroke that follows.
  jgraphics_stroke_preserve(g);
  jgraphics_set_dash(g, dashes, ndash, 0.0);
  const t_jrgba dash = jgraphics_jrgba_contrasting(&c, 0.75);
  jgraphics_set_source_jrgba(g, &dash);
  jgraphics_stroke(g);
  // Back to solid lines, or the outline and the selection highlight would come out dashed.
  jgraphics_set_dash(g, nullptr, 0, 0.0);
  if (p && p->p_cordoutline)
    stroke_outline(g, path, w, p, t_jrgba{180 / 255.0, 180 / 255.0, 180 / 255.0, 1.0});
}

namespace {

// The reverse of the signal painter's layering: the contrasting colour lies underneath, and the
// cord's colour goes on top in dashes of 4 with gaps of 2. Textures use a fixed blue, matrices the
// patcher's default, unless the cord has its own colour.
void paint_matrixlike(t_jpatchline* x, object* view, bool texture) {
  static symbol* const matrixplcolor = gensym("default_matrixplcolor");
  t_jgraphics* g = x ? view_context(view) : nullptr;
  t_jpath* path = g ? static_cast<t_jpath*>(x->path) : nullptr;
  if (!path) return;
  const t_jpatcher* p = x->patcher;
  const double w = band_width(p);
  t_jrgba c;
  if (x->owncolor)
    c = x->patchlinecolor;
  else if (texture)
    c = t_jrgba{142 / 255.0, 198 / 255.0, 243 / 255.0, 1.0};
  else
    c = default_color(x, matrixplcolor, p ? p->p_default_matrixplcolor : t_jrgba{});
  const t_jrgba contrast = jgraphics_jrgba_contrasting(&c, 0.75);
  jgraphics_set_line_width(g, w);
  jgraphics_new_path(g);
  jgraphics_append_path(g, path);
  jgraphics_set_source_jrgba(g, &contrast);
  jgraphics_stroke_preserve(g);
  const double dashes[2] = {4.0, 2.0};
  jgraphics_set_dash(g, dashes, 2, 0.0);
  jgraphics_set_source_jrgba(g, &c);
  jgraphics_stroke(g);
  jgraphics_set_dash(g, nullptr, 0, 0.0);
  if (p && p->p_cordoutline) stroke_outline(g, path, w, p, contrast);
}

}  // namespace

void jpatchline_paint_kyv_matrix(t_jpatchline* x, object* view) {
  paint_matrixlike(x, view, false);
}
void jpatchline_paint_kyv_gl_texture(t_jpatchline* x, object* view) {
  paint_matrixlike(x, view, true);
}

// ---- probes ----

long jpatchline_probemessage(t_jpatchline* x, symbol* name, long* result) {
  long r = x && name ? probe_call(x, name->name) : -1;
  if (result) *result = r;
  return r;
}

long jpatchline_startprobe(t_jpatchline* x, long* result) {
  if (!x) return -1;
  // Set even when the source has no matching method, so that endprobe still goes out and clears
  // it.
  x->probing = 1;
  return jpatchline_probemessage(x, gensym("startprobe"), result);
}

long jpatchline_endprobe(t_jpatchline* x) {
  // An end without a start is refused, so the source isn't told to end a probe that isn't running.
  if (!x || !x->probing) return -1;
  long r = jpatchline_probemessage(x, gensym("endprobe"), nullptr);
  x->probing = 0;
  return r;
}

// Success shows in `count` rather than in the result: a method that was found but reported failure
// gives 0 with a count of 0. `count` is required and is handed to the method with the caller's
// value still in it.
long jpatchline_getprobevalue(t_jpatchline* x, long, long* count, atom* atoms) {
  if (!count) return -1;
  if (x && x->box1 && jbox_getobject(x->box1) && x->out) {
    for (long n = 0; n < 1024; ++n) {
      object* owner = x->out->owner;
      symbol* type = nullptr;
      if (!outlet_gets2_nth(x->out, n, &owner, &type, nullptr, 0) || !type) break;
      char buf[256];
      std::snprintf(buf, sizeof buf, "%s_probevalue", type->name);
      if (method m = zgetfn(owner, gensym(buf))) {
        // Starts as failure, so a method that doesn't write the flag yields no values.
        long flag = -1;
        zub::invoke<void*>(m, owner, -1L, long(x->outletnum), &flag, count, atoms);
        if (flag) *count = 0;
        return 0;
      }
    }
  }
  *count = 0;
  return -1;
}

// Moves the dash phase one step for a nonzero value, and only for cords drawn by the built-in
// signal painter. `redraw` is set to 1 or left alone, so the caller has to initialise it.
void jpatchline_showprobe(t_jpatchline* x, double value, long* redraw) {
  if (!x || !painter(x) || painter(x)->fn != signal_painter()) return;
  if (value == 0.0) {
    if (x->probephase == 0 && redraw) *redraw = 1;
    return;
  }
  // Phase 30 goes to 31 and 31 goes back to 0, the resting pattern of even dashes.
  x->probephase = int8_t(x->probephase + 1 >= 32 ? 0 : x->probephase + 1);
  if (redraw) *redraw = 1;
}

void jpatchline_exitprobe(t_jpatchline* x, long* redraw) {
  if (!x || !painter(x) || painter(x)->fn != signal_painter()) return;
  // Phase 0 selects the plain pattern of dashes and gaps of 4.0.
  x->probephase = 0;
  if (redraw) *redraw = 1;
}

// ---- watchpoints ----

void jpatchline_addwiretap(t_jpatchline* x, long id, long flags) {
  if (!x) return;
  x->wiretap_id = int32_t(id);
  x->wiretap_flags = int32_t(flags);
  if (x->wiretap) {
    wiretap_set_flags(x->wiretap, flags);
    linenotify(x, "linechanged");
    return;
  }
  // An unwired cord keeps the id and flags until it is wired.
  if (!x->out || !x->box1 || !x->box2) return;
  object* w = zub::hook(&CordServices::attach_watchpoint)(x, id, flags);
  if (!w) return;
  x->wiretap = w;
  // The watchpoint's own id replaces the requested one, so the cord records the id actually in
  // use.
  x->wiretap_id = int32_t(wiretap_get_id(w));
  // Attaching makes the cord a listener; jpatchline_notify depends on it to hear of new messages.
  object_attach_byptr_register(x, w, gensym("nobox"));
  linenotify(x, "addwiretap");
}

void jpatchline_removewiretap(t_jpatchline* x) {
  if (!x) return;
  x->wiretap_id = 0;
  x->wiretap_flags = 0;
  cord_release_watchpoint(x);
  linenotify(x, "removewiretap");
}

// Silences the watchpoint but keeps the object and its id, so addwiretap can switch it on again
// with new flags. Without an object the stored flags stay as they were, and the patcher is still
// notified.
void jpatchline_disablewiretap(t_jpatchline* x) {
  if (!x) return;
  if (x->wiretap) {
    wiretap_set_flags(x->wiretap, 0);
    x->wiretap_flags = 0;
  }
  linenotify(x, "linechanged");
}

// Saves the values held by the watchpoint object. A cord that merely stores an id and flags while
// unwired writes nothing.
void jpatchline_appendwiretap(t_jpatchline* x, dictionary* d) {
  if (!x || !d || !x->wiretap) return;
  dictionary_appendlong(d, gensym("watchpoint_id"), wiretap_get_id(x->wiretap));
  dictionary_appendlong(d, gensym("watchpoint_flags"), wiretap_get_flags(x->wiretap));
}

// Reacts only to an attribute change sent by the cord's own watchpoint, and passes it on when the
// attribute is "lastmessage". Other notifications are ignored.
void* jpatchline_notify(t_jpatchline* x, symbol*, symbol* msg, void* sender, void* data) {
  static symbol* const modified = gensym("attr_modified");
  static symbol* const getname = gensym("getname");
  static symbol* const lastmessage = gensym("lastmessage");
  if (!x || msg != modified || !sender || sender != x->wiretap || !data) return nullptr;
  // `data` arrives untyped, so it is checked to be a live object with a getname method before it
  // is asked for its name.
  if (!zub::object_valid(data) || !zgetfn(data, getname)) return nullptr;
  if (static_cast<symbol*>(object_method(data, getname)) == lastmessage)
    linenotify(x, "watchpoint_gotmessage");
  return nullptr;
}

void jpatchline_pulsate(t_jpatchline* x, long flag) {
  if (!x) return;
  // Any nonzero flag is stored as 1.
  x->pulsate = flag ? 1 : 0;
  linenotify(x, "pulsate");
}
