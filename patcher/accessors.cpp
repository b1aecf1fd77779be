/*
 * Gives C callers plain getters and setters for patchers, boxes, cords and views, which for the
 * greater part look up an attribute by name instead of reading a field. The small helpers at the
 * top do the work: numbers travel as atoms through get_numbers and set_numbers, and colours,
 * rectangles, points and sizes are built on those two. The helpers accept a null object and answer
 * zero, null, the empty symbol or -1. Where another part of the program decides the outcome, the
 * call goes through a service hook, and simple default answers for such hooks are defined here
 * too. Dictionary conversions, help and reference lookup, and legacy font queries follow the same
 * style.
 */
#include "patcher/accessors.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/fontinfo.h"
#include "kernel/runtime/charset.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/system/post.h"
#include "kernel/system/strutils.h"
#include "kernel/system/sysmem.h"
#include "patcher/bogus.h"
#include "patcher/box.h"
#include "patcher/boxattr.h"
#include "patcher/boxgeom.h"
#include "patcher/internal.h"
#include "patcher/patcher.h"
#include "patcher/patcherattr.h"
#include "patcher/patchline.h"
#include "patcher/services.h"

using namespace zub::patcher;

namespace {

// Reads exactly `n` numbers of the attribute: 0, the getter's error, or -1 for another count.
long get_numbers(void* x, symbol* name, long n, double* out) {
  if (!x || !name || !out) return -1;
  // A zero count and a null pointer leave it to the getter to allocate the atoms; they are then
  // freed here on each path, even when the getter reports an error.
  long ac = 0;
  atom* av = nullptr;
  long err = object_attr_getvalueof(x, name, &ac, &av);
  if (err != ERR_NONE) {
    if (av) sysmem_freeptr(av);
    return err;
  }
  long result = -1;
  // The count must match exactly, so out is either filled completely or left as it was: an
  // attribute of 3 numbers asked for as 4 gives -1.
  if (ac == n && av) {
    for (long i = 0; i < n; ++i) out[i] = atom_getfloat(&av[i]);
    result = 0;
  }
  if (av) sysmem_freeptr(av);
  return result;
}

// Writes the numbers as float atoms.
long set_numbers(void* x, symbol* name, long n, const double* v) {
  if (!x || !name || !v) return -1;
  // Room for the largest value written here, a rectangle or a colour. The setter is given n
  // itself, so n must not exceed 4.
  atom a[4];
  for (long i = 0; i < n && i < 4; ++i) atom_setfloat(&a[i], v[i]);
  return object_attr_setvalueof(x, name, n, a);
}

// A null object reads as 0, which a caller cannot tell from an attribute that is 0.
char get_char(void* x, const char* name) {
  return x ? char(object_attr_getchar(x, gensym(name))) : 0;
}
long set_char(void* x, const char* name, char v) {
  return x ? object_attr_setchar(x, gensym(name), int8_t(v)) : -1;
}
// Turns a missing object or value into the empty symbol, so callers can read the name of the
// result without a null check.
symbol* get_sym(void* x, const char* name) {
  symbol* s = x ? object_attr_getsym(x, gensym(name)) : nullptr;
  return s ? s : syms().empty;
}
object* get_obj(void* x, const char* name) {
  return x ? static_cast<object*>(object_attr_getobj(x, gensym(name))) : nullptr;
}
long get_long(void* x, const char* name) {
  return x ? object_attr_getlong(x, gensym(name)) : 0;
}

// The null checks for colours are made in object_attr_getcolor and object_attr_setcolor, which
// these two helpers rely on.
long get_color(void* x, const char* name, t_jrgba* c) {
  return object_attr_getcolor(x, gensym(name), c);
}
long set_color(void* x, const char* name, t_jrgba* c) {
  return object_attr_setcolor(x, gensym(name), c);
}

// Either output may be null when the caller wants just one number; on an error neither is written.
long get_pair(void* x, const char* name, double* a, double* b) {
  double v[2];
  long err = get_numbers(x, gensym(name), 2, v);
  if (err != 0) return err;
  if (a) *a = v[0];
  if (b) *b = v[1];
  return 0;
}

// Counts up across all patchers and threads; jpatcher_inc_zubsendcontext hands out its values.
std::atomic<long> g_sendcontext{0};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Defaults of the accessor hooks

namespace zub::patcher {

// Without a palette each colour is black. The false result says that none was found, but
// set_jrgba_from_palette_index does not look at it and takes the black.
bool palette_color_none(long, uint16_t* r, uint16_t* g, uint16_t* b) {
  if (r) *r = 0;
  if (g) *g = 0;
  if (b) *b = 0;
  return false;
}

// Compares squared distances in 16-bit units, with no square root since only the order matters.
// Box colours are numbered 1 to 16.
long boxcolor_nearest(uint16_t r, uint16_t g, uint16_t b) {
  long best = 1;
  double bestdist = 0;
  for (long i = 1; i <= 16; ++i) {
    t_jrgba c;
    set_jrgba_from_boxcolor_index(i, &c);
    double dr = c.red * 65535 - r, dg = c.green * 65535 - g, db = c.blue * 65535 - b;
    double dist = dr * dr + dg * dg + db * db;
    // The first colour seeds the search. The strict comparison keeps the lower index when two
    // colours are equally near.
    if (i == 1 || dist < bestdist) {
      best = i;
      bestdist = dist;
    }
  }
  return best;
}

symbol* systemfont_default() {
  return zub::hook(&ShellServices::defaultfontname)();
}

// The output must have room for 512 bytes, as the buffer in classname_openrefpage does; a longer
// name is cut to 511 characters and the terminator.
bool refpage_name_same(const char* name, char* out) {
  if (!name || !out) return false;
  std::snprintf(out, 512, "%s", name);
  return true;
}

// Mode 0 makes jpatcher_bgcolor_override leave the patcher's colour alone.
long box_bgmode_none(object*) {
  return 0;
}
// With this answer jbox_get_autocompletion returns null before it asks the box anything.
bool autocompletion_off() {
  return false;
}

// Stores what jpatcher_getboxfont later reads. The number decides there whether this name and size
// are used at all, so the three values belong together.
void jpatcher_setlegacyfont(t_jpatcher* p, symbol* name, int16_t number, double size) {
  if (!p) return;
  PatcherIndex& idx = index_of(p);
  idx.legacyfontname = name;
  idx.legacyfontnumber = number;
  idx.legacyfontsize = size;
}

}  // namespace zub::patcher

// ---------------------------------------------------------------------------------------------
// Patchers

long jpatcher_is_patcher(void* p) {
  // The pointer is checked as a live object before its class is asked for, so a stale pointer
  // answers 0. Symbols are unique, which makes comparing pointers enough.
  return p && zub::object_valid(p) && object_classname(p) == syms().jpatcher ? 1 : 0;
}

// Tries the "box" attribute first and falls back to the object stored in the patcher under a
// private key, so a box can be found while the attribute still gives null.
object* jpatcher_get_box_loadsafe(t_jpatcher* p) {
  if (!p) return nullptr;
  if (object* box = get_obj(p, "box")) return box;
  void* stored = nullptr;
  if (object_obex_lookup(p, gensym("###box###"), &stored) == ERR_NONE)
    return static_cast<object*>(stored);
  return nullptr;
}

char jpatcher_get_noedit(t_jpatcher* p) {
  return get_char(p, "noedit");
}
object* jpatcher_get_collective(t_jpatcher* p) {
  return get_obj(p, "collective");
}
char jpatcher_get_presentation(t_jpatcher* p) {
  return get_char(p, "presentation");
}
long jpatcher_set_presentation(t_jpatcher* p, char v) {
  return set_char(p, "presentation", v);
}
symbol* jpatcher_get_filepath(t_jpatcher* p) {
  return get_sym(p, "filepath");
}
symbol* jpatcher_get_filename(t_jpatcher* p) {
  return get_sym(p, "filename");
}
long jpatcher_set_dirty(t_jpatcher* p, char v) {
  return set_char(p, "dirty", v);
}
char jpatcher_get_bglocked(t_jpatcher* p) {
  return get_char(p, "bglocked");
}
// The plain background is the locked one; the colour shown while editing is a separate attribute
// with its own getter.
long jpatcher_get_bgcolor(t_jpatcher* p, t_jrgba* c) {
  return get_color(p, "locked_bgcolor", c);
}
long jpatcher_set_bgcolor(t_jpatcher* p, t_jrgba* c) {
  return set_color(p, "locked_bgcolor", c);
}
long jpatcher_get_editing_bgcolor(t_jpatcher* p, t_jrgba* c) {
  return get_color(p, "editing_bgcolor", c);
}

long jpatcher_get_gridsize(t_jpatcher* p, double* x, double* y) {
  if (!p) return -1;
  return get_pair(p, "gridsize", x, y);
}

long jpatcher_set_gridsize(t_jpatcher* p, double x, double y) {
  if (!p) return -1;
  const double v[2] = {x, y};
  return set_numbers(p, gensym("gridsize"), 2, v);
}

object* jpatcher_get_controller(t_jpatcher* p) {
  return get_obj(p, "controller");
}
symbol* jpatcher_get_zubclass(t_jpatcher* p) {
  return get_sym(p, "zubclass");
}
symbol* jpatcher_get_parentclass(t_jpatcher* p) {
  return get_sym(p, "parentclass");
}
long jpatcher_get_rect(t_jpatcher* p, t_rect* r) {
  return object_attr_get_rect(p, gensym("rect"), r);
}
long jpatcher_set_rect(t_jpatcher* p, t_rect* r) {
  return object_attr_set_rect(p, gensym("rect"), r);
}
long jpatcher_get_defrect(t_jpatcher* p, t_rect* r) {
  return object_attr_get_rect(p, gensym("defrect"), r);
}
symbol* jpatcher_get_default_fontname(t_jpatcher* p) {
  return get_sym(p, "fontname");
}
float jpatcher_get_default_fontsize(t_jpatcher* p) {
  return p ? object_attr_getfloat(p, gensym("fontsize")) : 0.0f;
}
long jpatcher_get_default_fontface(t_jpatcher* p) {
  return get_long(p, "fontface");
}
char jpatcher_get_imprint(t_jpatcher* p) {
  return get_char(p, "imprint");
}
char jpatcher_get_fileversion(t_jpatcher* p) {
  return get_char(p, "fileversion");
}
long jpatcher_get_currentfileversion(void) {
  return 1;
}

// Reports a latency of one atom, 0. Both pointers are required, and an allocation that fails gives
// -1.
long jpatcher_latency_get(t_jpatcher*, void*, long* ac, atom** av) {
  if (!ac || !av) return -1;
  char alloc = 0;
  if (atom_alloc(ac, av, &alloc) != ERR_NONE) return -1;
  atom_setlong(*av, 0);
  *ac = 1;
  return 0;
}

// Accepts any value and keeps none, so the getter goes on reporting 0.
long jpatcher_latency_set(t_jpatcher*, void*, long, atom*) {
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Boxes

long jbox_get_rect_for_sym(t_jbox* b, symbol* name, t_rect* r) {
  return object_attr_get_rect(b, name, r);
}

// A null view counts as a patching view, so the patching rectangle is the one written then.
long jbox_set_rect_for_view(t_jbox* b, object* view, t_rect* r) {
  const Syms& k = syms();
  symbol* name = view && view_presentation(view) ? k.presentation_rect : k.patching_rect;
  return object_attr_set_rect(b, name, r);
}

namespace {

// Presentation first; the patching value only when that succeeded.
long set_both(t_jbox* b, const char* presentation, const char* patching, long n, const double* v) {
  // A failure here leaves the patching value untouched, but a failure of the second write does not
  // take back the first.
  long err = set_numbers(b, gensym(presentation), n, v);
  if (err != ERR_NONE) return err;
  return set_numbers(b, gensym(patching), n, v);
}

}  // namespace

// Moves the box in both layouts at once; use jbox_set_rect_for_view to change the rectangle of a
// single one.
long jbox_set_rect(t_jbox* b, t_rect* r) {
  if (!b || !r) return -1;
  const double v[4] = {r->x, r->y, r->width, r->height};
  return set_both(b, "presentation_rect", "patching_rect", 4, v);
}

long jbox_set_position(t_jbox* b, t_pt* pos) {
  if (!b || !pos) return -1;
  const double v[2] = {pos->x, pos->y};
  return set_both(b, "presentation_position", "patching_position", 2, v);
}

long jbox_set_size(t_jbox* b, t_size* size) {
  if (!b || !size) return -1;
  const double v[2] = {size->width, size->height};
  return set_both(b, "presentation_size", "patching_size", 2, v);
}

long jbox_get_presentation_position(t_jbox* b, t_pt* pos) {
  return object_attr_getpt(b, gensym("presentation_position"), pos);
}
long jbox_set_presentation_position(t_jbox* b, t_pt* pos) {
  return object_attr_setpt(b, gensym("presentation_position"), pos);
}
long jbox_get_patching_size(t_jbox* b, t_size* size) {
  return object_attr_getsize(b, gensym("patching_size"), size);
}
long jbox_set_patching_size(t_jbox* b, t_size* size) {
  return object_attr_setsize(b, gensym("patching_size"), size);
}
long jbox_get_presentation_size(t_jbox* b, t_size* size) {
  return object_attr_getsize(b, gensym("presentation_size"), size);
}
long jbox_set_presentation_size(t_jbox* b, t_size* size) {
  return object_attr_setsize(b, gensym("presentation_size"), size);
}

symbol* jbox_get_zubclass(t_jbox* b) {
  return get_sym(b, "zubclass");
}
char jbox_get_canhilite(t_jbox* b) {
  return get_char(b, "canhilite");
}
char jbox_get_drawfirstin(t_jbox* b) {
  return get_char(b, "drawfirstin");
}
char jbox_get_growy(t_jbox* b) {
  return get_char(b, "growy");
}
char jbox_get_growboth(t_jbox* b) {
  return get_char(b, "growboth");
}
char jbox_get_nogrow(t_jbox* b) {
  return get_char(b, "nogrow");
}
char jbox_get_drawinlast(t_jbox* b) {
  return get_char(b, "drawinlast");
}
char jbox_get_background(t_jbox* b) {
  return get_char(b, "background");
}
char jbox_get_ignoreclick(t_jbox* b) {
  return get_char(b, "ignoreclick");
}
char jbox_get_outline(t_jbox* b) {
  return get_char(b, "outline");
}
long jbox_set_outline(t_jbox* b, char v) {
  return set_char(b, "outline", v);
}
char jbox_get_mousedragdelta(t_jbox* b) {
  return get_char(b, "mousedragdelta");
}
long jbox_set_mousedragdelta(t_jbox* b, char v) {
  return set_char(b, "mousedragdelta", v);
}
char jbox_get_hinttrack(t_jbox* b) {
  return get_char(b, "hinttrack");
}
long jbox_set_fontname(t_jbox* b, symbol* name) {
  return b ? object_attr_setsym(b, gensym("fontname"), name) : -1;
}
long jbox_set_fontsize(t_jbox* b, double size) {
  return b ? object_attr_setfloat(b, gensym("fontsize"), float(size)) : -1;
}

// Asks the box through its "understands" message. The answer starts as the long 0, so a box that
// leaves it alone counts as not understanding, and an answer of another type than long counts as
// no.
long jbox_get_understanding(t_jbox* b, symbol* msg) {
  if (!b || !msg || !zub::object_valid(b)) return 0;
  atom a, rv;
  atom_setsym(&a, msg);
  atom_setlong(&rv, 0);
  object_method_typed(b, gensym("understands"), 1, &a, &rv);
  return rv.type == ATYPE_LONG && rv.value.w_long != 0 ? 1 : 0;
}

// Three conditions come first: a live box, the service switched on, and a box that has the method.
// The method answers by writing the slot whose address it gets, so a box that writes nothing
// yields null.
object* jbox_get_autocompletion(t_jbox* b) {
  if (!b || !zub::object_valid(b)) return nullptr;
  if (!zub::hook(&zub::patcher::AccessorServices::autocompletion)()) return nullptr;
  symbol* sel = gensym("autocompletion");
  if (!zgetfn(b, sel)) return nullptr;
  object* slot = nullptr;
  object_method(b, sel, &slot);
  return slot;
}

void jbox_set_prototypename(t_jbox* b, symbol* name) {
  if (is_box(b)) b->b_prototypename = name;
}

// A box with its own "dragtarget" method decides alone, and its answer is returned even when null.
// Other boxes give the object they hold, and the flag plays no part.
object* jbox_get_dragtarget(t_jbox* b, long flag) {
  if (!is_box(b)) return nullptr;
  symbol* sel = gensym("dragtarget");
  if (zgetfn(b, sel)) return static_cast<object*>(object_method(b, sel, flag));
  return jbox_getobject(b);
}

// ---------------------------------------------------------------------------------------------
// Cords and watchpoints

long jpatchline_get_startpoint(t_jpatchline* x, double* px, double* py) {
  if (!x) return -1;
  return get_pair(x, "startpoint", px, py);
}

long jpatchline_get_endpoint(t_jpatchline* x, double* px, double* py) {
  if (!x) return -1;
  return get_pair(x, "endpoint", px, py);
}

long jpatchline_get_nummidpoints(t_jpatchline* x) {
  return get_long(x, "nummidpoints");
}
char jpatchline_get_pending(t_jpatchline* x) {
  return get_char(x, "pending");
}
char jpatchline_get_hidden(t_jpatchline* x) {
  return get_char(x, "hidden");
}
// A cord keeps its colour in "patchlinecolor" (a document's "color" entry is read into it).
long jpatchline_get_color(t_jpatchline* x, t_jrgba* c) {
  return get_color(x, "patchlinecolor", c);
}
float jpatchline_get_straightthresh(t_jpatchline* x) {
  return x ? object_attr_getfloat(x, gensym("straightthresh")) : 0.0f;
}
long jpatchline_set_straightthresh(t_jpatchline* x, double v) {
  return x ? object_attr_setfloat(x, gensym("straightthresh"), float(v)) : -1;
}
char jpatchline_get_straightstart(t_jpatchline* x) {
  return get_char(x, "straightstart");
}
long jpatchline_set_straightstart(t_jpatchline* x, char v) {
  return set_char(x, "straightstart", v);
}
char jpatchline_get_straightend(t_jpatchline* x) {
  return get_char(x, "straightend");
}
long jpatchline_set_straightend(t_jpatchline* x, char v) {
  return set_char(x, "straightend", v);
}
object* jpatchline_get_wiretap(t_jpatchline* x) {
  return get_obj(x, "wiretap");
}
long wiretap_get_id(object* w) {
  return get_long(w, "id");
}
long wiretap_get_flags(object* w) {
  return get_long(w, "flags");
}
// The flags are cut to 32 bits on the way in, and the whole set is replaced: to change one flag,
// read them first and write the combination back.
long wiretap_set_flags(object* w, long flags) {
  return w ? object_attr_setlong(w, gensym("flags"), int32_t(flags)) : -1;
}

// ---------------------------------------------------------------------------------------------
// Views

char patcherview_get_visible(object* v) {
  return get_char(v, "visible");
}
long patcherview_set_visible(object* v, char value) {
  return set_char(v, "visible", value);
}
long patcherview_get_rect(object* v, t_rect* r) {
  return object_attr_get_rect(v, gensym("rect"), r);
}
long patcherview_set_rect(object* v, t_rect* r) {
  return object_attr_set_rect(v, gensym("rect"), r);
}
char patcherview_get_locked(object* v) {
  return get_char(v, "locked");
}
long patcherview_set_locked(object* v, char value) {
  return set_char(v, "locked", value);
}
char patcherview_get_presentation(object* v) {
  return get_char(v, "presentation");
}
long patcherview_set_presentation(object* v, char value) {
  return set_char(v, "presentation", value);
}
float patcherview_get_zoomfactor(object* v) {
  return v ? object_attr_getfloat(v, gensym("zoomfactor")) : 0.0f;
}
long patcherview_set_zoomfactor(object* v, double value) {
  return v ? object_attr_setfloat(v, gensym("zoomfactor"), float(value)) : -1;
}
object* patcherview_get_nextview(object* v) {
  return get_obj(v, "nextview");
}
object* patcherview_get_patcher(object* v) {
  return get_obj(v, "patcher");
}
object* patcherview_get_topview(object* v) {
  return get_obj(v, "topview");
}

// The results are zeroed before anything is checked, so a caller has defined values even when the
// view is null, no longer valid or has no such method.
void patcherview_canvas_to_screen(object* v, double x, double y, long* sx, long* sy) {
  if (sx) *sx = 0;
  if (sy) *sy = 0;
  if (!v || !zub::object_valid(v)) return;
  if (method m = zgetfn(v, gensym("canvastoscreen"))) zub::invoke<void*>(m, v, x, y, sx, sy);
}

// The reverse of patcherview_canvas_to_screen: whole screen pixels go in and fractional canvas
// coordinates come out, zeroed first in the same way.
void patcherview_screen_to_canvas(object* v, long sx, long sy, double* x, double* y) {
  if (x) *x = 0;
  if (y) *y = 0;
  if (!v || !zub::object_valid(v)) return;
  if (method m = zgetfn(v, gensym("screentocanvas"))) zub::invoke<void*>(m, v, sx, sy, x, y);
}

// ---------------------------------------------------------------------------------------------
// Text fields

void textfield_get_bgcolor(object* f, t_jrgba* c) {
  get_color(f, "bgcolor", c);
}
void textfield_set_bgcolor(object* f, t_jrgba* c) {
  set_color(f, "bgcolor", c);
}

// The char options of text fields are with the text field itself.

// ---------------------------------------------------------------------------------------------
// Colours, rectangles, points and sizes as attribute values

long object_attr_getcolor(void* x, symbol* name, t_jrgba* c) {
  if (!c) return -1;
  double v[4];
  long err = get_numbers(x, name, 4, v);
  if (err != 0) return err;
  *c = t_jrgba{v[0], v[1], v[2], v[3]};
  return 0;
}

long object_attr_setcolor(void* x, symbol* name, t_jrgba* c) {
  if (!x || !c) return -1;
  const double v[4] = {c->red, c->green, c->blue, c->alpha};
  return set_numbers(x, name, 4, v);
}

// The four numbers are x, y, width and height, not two corners; object_attr_set_rect writes them
// in the same order.
long object_attr_get_rect(void* x, symbol* name, t_rect* r) {
  if (!x || !name || !r) return -1;
  double v[4];
  long err = get_numbers(x, name, 4, v);
  if (err != 0) return err;
  *r = t_rect{v[0], v[1], v[2], v[3]};
  return 0;
}

long object_attr_set_rect(void* x, symbol* name, t_rect* r) {
  if (!x || !name || !r) return -1;
  const double v[4] = {r->x, r->y, r->width, r->height};
  return set_numbers(x, name, 4, v);
}

// Saves the caller from building a rectangle; the values are bundled and go through
// object_attr_set_rect with its checks.
long object_attr_set_xywh(void* x, symbol* name, double px, double py, double w, double h) {
  t_rect r{px, py, w, h};
  return object_attr_set_rect(x, name, &r);
}

long object_attr_getpt(void* x, symbol* name, t_pt* pt) {
  if (!x || !name || !pt) return -1;
  double v[2];
  long err = get_numbers(x, name, 2, v);
  if (err != 0) return err;
  *pt = t_pt{v[0], v[1]};
  return 0;
}

long object_attr_setpt(void* x, symbol* name, t_pt* pt) {
  if (!x || !name || !pt) return -1;
  const double v[2] = {pt->x, pt->y};
  return set_numbers(x, name, 2, v);
}

long object_attr_getsize(void* x, symbol* name, t_size* size) {
  if (!x || !name || !size) return -1;
  double v[2];
  long err = get_numbers(x, name, 2, v);
  if (err != 0) return err;
  *size = t_size{v[0], v[1]};
  return 0;
}

long object_attr_setsize(void* x, symbol* name, t_size* size) {
  if (!x || !name || !size) return -1;
  const double v[2] = {size->width, size->height};
  return set_numbers(x, name, 2, v);
}

// ---------------------------------------------------------------------------------------------
// ... and as dictionary entries

void jrgbatoatoms(t_jrgba* c, atom* atoms) {
  // The caller provides room for four atoms.
  if (!c || !atoms) return;
  atom_setfloat(&atoms[0], c->red);
  atom_setfloat(&atoms[1], c->green);
  atom_setfloat(&atoms[2], c->blue);
  atom_setfloat(&atoms[3], c->alpha);
}

long dictionary_appendjrgba(dictionary* d, symbol* key, t_jrgba* c) {
  if (!d || !key || !c) return -1;
  atom a[4];
  jrgbatoatoms(c, a);
  return dictionary_appendatoms(d, key, 4, a);
}

long dictionary_getdefjrgba(dictionary* d, symbol* key, t_jrgba* c, t_jrgba* def) {
  if (!d || !key || !c) return -1;
  long ac = 0;
  atom* av = nullptr;
  long err = dictionary_getatoms(d, key, &ac, &av);
  if (err != ERR_NONE) {
    // The default fills in the colour, but the error is still returned, so a caller can tell a
    // default from a stored value. Without a default the colour is left unchanged.
    if (def) *c = *def;
    return err;
  }
  atomstojrgba(ac, av, c);
  return 0;
}

namespace {

long dict_numbers(dictionary* d, symbol* key, long n, double* out) {
  if (!d || !key || !out) return -1;
  long ac = 0;
  atom* av = nullptr;
  long err = dictionary_getatoms(d, key, &ac, &av);
  if (err != ERR_NONE) return err;
  // Unlike get_numbers this accepts a longer entry and ignores the rest: a rectangle read from 5
  // numbers takes the first 4, while 3 numbers give -1.
  if (ac < n || !av) return -1;
  for (long i = 0; i < n; ++i) out[i] = atom_getfloat(&av[i]);
  return 0;
}

// Writes n float atoms under the key. The buffer holds four, so n must not exceed 4; the callers
// here pass 2 or 4.
long dict_append_numbers(dictionary* d, symbol* key, long n, const double* v) {
  if (!d || !key) return -1;
  atom a[4];
  for (long i = 0; i < n; ++i) atom_setfloat(&a[i], v[i]);
  return dictionary_appendatoms(d, key, n, a);
}

}  // namespace

long dictionary_gettrect(dictionary* d, symbol* key, t_rect* r) {
  if (!r) return -1;
  double v[4];
  long err = dict_numbers(d, key, 4, v);
  if (err != 0) return err;
  *r = t_rect{v[0], v[1], v[2], v[3]};
  return 0;
}

long dictionary_appendtrect(dictionary* d, symbol* key, t_rect* r) {
  if (!r) return -1;
  const double v[4] = {r->x, r->y, r->width, r->height};
  return dict_append_numbers(d, key, 4, v);
}

long dictionary_gettpt(dictionary* d, symbol* key, t_pt* pt) {
  if (!pt) return -1;
  double v[2];
  long err = dict_numbers(d, key, 2, v);
  if (err != 0) return err;
  *pt = t_pt{v[0], v[1]};
  return 0;
}

long dictionary_appendtpt(dictionary* d, symbol* key, t_pt* pt) {
  if (!pt) return -1;
  const double v[2] = {pt->x, pt->y};
  return dict_append_numbers(d, key, 2, v);
}

// ---------------------------------------------------------------------------------------------
// Palettes

long jrgba_attr_set(t_jrgba* c, long argc, atom* argv) {
  // Extra atoms are ignored; with fewer than four the colour is not touched.
  if (!c || argc < 4 || !argv) return -1;
  *c = t_jrgba{atom_getfloat(&argv[0]), atom_getfloat(&argv[1]), atom_getfloat(&argv[2]),
               atom_getfloat(&argv[3])};
  return 0;
}

void set_jrgba_from_palette_index(long index, t_jrgba* c) {
  if (!c) return;
  // Zeroed so that a hook which writes nothing still gives black. A component of 13107 becomes 0.2
  // and 65535 becomes 1, and the colour is fully opaque in each case.
  uint16_t r = 0, g = 0, b = 0;
  zub::hook(&zub::patcher::AccessorServices::palette_getcolor)(index, &r, &g, &b);
  constexpr double k = 1.5259021896696422e-5;  // 1 / 65535
  *c = t_jrgba{r * k, g * k, b * k, 1.0};
}

namespace {

// A component as a 16-bit value: rounded, with everything outside the range (and NaN) taken to
// its nearest end instead of wrapping around.
uint16_t component16(double v) {
  // The added half makes the cut in the final cast round to the nearest value: 0.5 gives 32767.5 +
  // 0.5 = 32768.
  double scaled = v * 65535.0 + 0.5;
  // Written as a negated test because comparisons with NaN are false, which sends NaN to 0 along
  // with the negative values.
  if (!(scaled > 0)) return 0;
  if (scaled >= 65535.0) return 65535;
  return uint16_t(scaled);
}

}  // namespace

// A null colour gives index 1, the first box colour. Components are brought into 16 bits before
// the hook sees them, so it gets no value out of range.
long get_boxcolor_index_from_jrgba(t_jrgba* c) {
  if (!c) return 1;
  return zub::hook(&zub::patcher::AccessorServices::boxcolor_rgb2index)(
      component16(c->red), component16(c->green), component16(c->blue));
}

// ---------------------------------------------------------------------------------------------
// Versions of patcher documents

long jpatcher_dictionary_version(void) {
  // The major version comes from the dictionary bound to this symbol, provided that it is a live
  // dictionary with an "appversion" entry holding "major". If any step fails, the program's own
  // version is used.
  void* thing = syms().PD->thing;
  if (thing && zub::object_valid(thing) && object_classname(thing) == syms().dictionary) {
    object* version = nullptr;
    long major = 0;
    auto* d = static_cast<dictionary*>(thing);
    if (dictionary_getdictionary(d, gensym("appversion"), &version) == ERR_NONE && version &&
        dictionary_getlong(reinterpret_cast<dictionary*>(version), gensym("major"), &major) ==
            ERR_NONE)
      return major;
  }
  // The major version is the third hexadecimal digit from the right: 0x512 shifted by 8 is 5, and
  // the mask drops anything above that digit.
  return (zubversion() >> 8) & 15;
}

// Builds a new dictionary at each call, describing version 5.0.0 on x86, and hands it to the
// caller; null when none could be made.
dictionary* jpatcher_fallback_version(void) {
  dictionary* d = dictionary_new();
  if (!d) return nullptr;
  dictionary_appendlong(d, gensym("major"), 5);
  dictionary_appendlong(d, gensym("minor"), 0);
  dictionary_appendlong(d, gensym("revision"), 0);
  dictionary_appendsym(d, gensym("architecture"), gensym("x86"));
  return d;
}

// ---------------------------------------------------------------------------------------------
// Help and reference

void object_openhelp(object* x) {
  if (!x || !zub::object_valid(x)) return;
  // Kind 12: opening help, with the object as the context's owner.
  eventcontext_begin(12, EVENTCONTEXT_VARIANT_NONE, 0, x);
  symbol* name = object_classname(x);
  if (name && name->name[0]) classname_openhelp(name->name);
  // Reached on each path after the begin, also for a class without a name, so that begin and end
  // stay paired. An early return added between them would break this.
  eventcontext_end();
}

void classname_openhelp(const char* classname) {
  if (!classname) return;
  char help[1024] = "";
  char found[256] = "";
  if (zub::hook(&zub::patcher::BogusServices::nametab_helpname)(gensym(classname), found))
    std::snprintf(help, sizeof help, "%s", found);
  // When the hook supplies no name, the class is looked up without regard to case, so that its
  // registered spelling replaces the one passed in. A class that is not found keeps the caller's
  // spelling.
  if (!help[0]) {
    zubclass* c = class_findbyname_casefree(gensym("box"), gensym(classname));
    std::snprintf(help, sizeof help, "%s", c && c->name ? c->name->name : classname);
  }
  error("no help file found for %s", help);
}

long openhelp(void) {
  return -1;
}

void object_openrefpage(object* x) {
  if (!x || !zub::object_valid(x)) return;
  symbol* name = object_classname(x);
  if (name && name->name[0]) classname_openrefpage(name->name);
}

void classname_openrefpage(const char* classname) {
  if (!classname) return;
  char page[512] = "";
  zub::hook(&zub::patcher::AccessorServices::refpage_name)(classname, page);
}

// Names of these two kinds get a prefix before the lookup, so "foo" is looked up as "selv_foo";
// other kinds go through unchanged and a null name does nothing.
void classname_openrefpage_ext(symbol* kind, const char* name) {
  if (!name) return;
  if (kind == gensym("dsp.selv") || kind == gensym("kyv.selv")) {
    std::string prefixed = std::string("selv_") + name;
    classname_openrefpage(prefixed.c_str());
    return;
  }
  classname_openrefpage(name);
}

long openrefpage(void) {
  return -1;
}
void openrefbar(void) {}
void object_openquery(object*) {}

void classname_openquery(const char* text) {
  if (!text) return;
  // Encoding can turn each byte into three characters, a percent sign and two digits, so a text of
  // 2 bytes gets 2 * 3 + 1 = 7 characters with the terminator.
  std::vector<char> encoded(std::strlen(text) * 3 + 1);
  if (charset_urlencode(text, encoded.data()) != ERR_NONE) return;
  std::string query = std::string("#search/") + encoded.data();
  symbol* browser = gensym("unibrowser");
  // No file browser in this program yet: nothing to open.
  if (!class_findbyname(syms().nobox, browser)) return;
  object_new(syms().nobox, browser, gensym(query.c_str()));
}

// ---------------------------------------------------------------------------------------------
// Other

long jpatcher_is_box_namespace(t_jpatcher* p) {
  // A patcher with no namespace, or an empty one, counts as being in the box namespace; a null
  // patcher does not.
  if (!p) return 0;
  symbol* ns = object_attr_getsym(p, gensym("classnamespace"));
  return !ns || ns == syms().empty || ns == syms().box ? 1 : 0;
}

namespace {

// The patcher and its owner are both checked before the owner's class is read. The class name must
// match exactly, so a patcher without an owner answers 0.
long owner_is(t_jpatcher* p, const char* classname) {
  if (!is_patcher(p) || !p->p_owner || !zub::object_valid(p->p_owner)) return 0;
  return object_classname(p->p_owner) == gensym(classname) ? 1 : 0;
}

}  // namespace

long jpatcher_is_selv_patcher(t_jpatcher* p) {
  return owner_is(p, "selv.patcher");
}
long jpatcher_is_vusk_patcher(t_jpatcher* p) {
  return owner_is(p, "vuskpatcher");
}

// The caller passes in the colour it would use, and this changes it only where the containing box
// has a say.
void jpatcher_bgcolor_override(t_jpatcher* p, t_jrgba* c) {
  if (!is_patcher(p) || !c || !p->p_box) return;
  long mode = zub::hook(&zub::patcher::AccessorServices::box_bgmode)(p->p_box);
  if (mode == 0 || mode == 1) return;  // not inside a containing view, or its own colour
  if (mode == 2) {
    t_jrgba box{};
    // When the box's colour cannot be read, the caller's colour stands.
    if (object_attr_getcolor(p->p_box, gensym("bgcolor"), &box) == 0) *c = box;
    return;
  }
  // For the remaining modes only the opacity is cleared; red, green and blue stay as they were.
  c->alpha = 0;
}

long jpatcher_getboxfont(t_jpatcher* p, int16_t fontnumber, int16_t* size, symbol** name) {
  if (!is_patcher(p)) return -1;
  const PatcherIndex& idx = index_of(p);
  const int16_t number = idx.legacyfontnumber;
  // The stored number is signed, so it is cast before the comparison: a stored -1 becomes 65535,
  // where the plain value would never match. This case returns the font number itself and leaves
  // size untouched.
  if (uint16_t(number) == 65535) {
    if (name) *name = fontinfo_getname(fontnumber);
    return fontnumber;
  }
  // The stored size loses its fraction before the lookup, so 12.7 is looked up as 12.
  if (size) *size = int16_t(fontinfo_getsize(int16_t(idx.legacyfontsize)));
  if (name) {
    symbol* chosen = nullptr;
    // A real font number means that the stored name counts. For 0 and 65436 (a stored -100) the
    // caller's font number is looked up first, and the stored name only fills in when that finds
    // nothing.
    if (number != 0 && uint16_t(number) != 65436) {
      chosen = idx.legacyfontname;
    } else {
      chosen = fontinfo_getname(fontnumber);
      if (!chosen || chosen == syms().empty) chosen = idx.legacyfontname;
    }
    *name = chosen ? chosen : syms().empty;
  }
  return 0;
}

long jpatcher_inc_zubsendcontext(void) {
  // The atomic add returns the old value, so one is added to give the new one: the first call gets
  // 1, and calls made at the same time get different numbers.
  return g_sendcontext.fetch_add(1) + 1;
}

// Makes a clipboard object just for the question; null when the class is not registered, the
// object cannot be made or it has no such method.
object* jclipboard_datatypes(void) {
  symbol* cls = gensym("clipboard");
  if (!class_findbyname(syms().nobox, cls)) return nullptr;
  object* clip = static_cast<object*>(object_new(syms().nobox, cls));
  if (!clip) return nullptr;
  object* types = nullptr;
  if (zgetfn(clip, gensym("datatypes")))
    types = static_cast<object*>(object_method(clip, gensym("datatypes")));
  // Freed only after the answer is fetched. The answer is then passed on, so the method has to
  // return something that outlives the clipboard object.
  object_free(clip);
  return types;
}

// A hook that answers null is turned into the empty symbol, which lets systemfontname read the
// name unchecked.
symbol* systemfontsym(void) {
  symbol* s = zub::hook(&zub::patcher::AccessorServices::systemfontname)();
  return s ? s : syms().empty;
}

const char* systemfontname(void) {
  return quotestring(systemfontsym()->name);
}
