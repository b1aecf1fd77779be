/*
 * Reads, limits and writes a box's patching and presentation rectangles, and answers hit,
 * visibility and frame questions from them. Writes through jbox_setrect and jbox_setrect_fromatoms
 * meet in set_rect, which applies jbox_checksize, stores the result if it differs, and then
 * updates inlets and outlets and notifies the patcher. The jbox_set_..._rect functions start from
 * the box's attributes instead. View state comes from the ViewServices hooks.
 */
#include "patcher/boxgeom.h"

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callmethod.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/soundnumber.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxio.h"
#include "patcher/boxtext.h"
#include "patcher/internal.h"
#include "patcher/patchernotify.h"
#include "patcher/services.h"

using namespace zub::patcher;

namespace {

bool is_rectname(symbol* name) {
  return name == syms().patching_rect || name == syms().presentation_rect;
}

// The pointer leads into the box itself: writing through it skips the size check and the notice.
// Null for another name doubles as the name test in the callers.
t_rect* rect_field(t_jbox* b, symbol* name) {
  if (name == syms().patching_rect) return &b->b_patching_rect;
  if (name == syms().presentation_rect) return &b->b_presentation_rect;
  return nullptr;
}

// The two numbers of an attribute attribute of "patching_size" ("min", "ziv"), when present.
bool size_limit(t_jbox* b, symbol* which, double* w, double* h) {
  long ac = 0;
  atom* av = nullptr;
  if (object_attr_attr_getvalueof(b, syms().patching_size, which, &ac, &av) != ERR_NONE)
    return false;
  bool ok = ac >= 2 && av;
  if (ok) {
    *w = atom_getfloat(&av[0]);
    *h = atom_getfloat(&av[1]);
  }
  // The array is released here even when it held fewer than two atoms.
  if (av) sysmem_freeptr(av);
  return ok;
}

}  // namespace

namespace zub::patcher {

long view_locked(object* view) {
  return zub::hook(&zub::patcher::ViewServices::view_locked)(view);
}

long view_presentation(object* view) {
  return zub::hook(&zub::patcher::ViewServices::view_presentation)(view);
}

long view_unlockedinteraction(object* view) {
  return zub::hook(&zub::patcher::ViewServices::view_unlockedinteraction)(view);
}

}  // namespace zub::patcher

// Adjusts r in place and stores nothing. The order matters: the object's own method first, then
// the limits, then the text layout, which can override both.
void jbox_checksize(t_jbox* b, symbol* name, t_rect* r) {
  if (!b || !r) return;
  if (b->b_boxstate & JBOX_STATE_CONSTRUCTING) return;
  // A box outside presentation has an all-zero presentation size, which the limits must not
  // enlarge.
  if (name == syms().presentation_rect && !b->b_presentation && r->width == 0 && r->height == 0)
    return;
  object* o = jbox_getobject(b);
  if (method m = zgetfn(o, syms().oksize)) {
    // A zero answer ends the check with r as the method left it; otherwise the general limits
    // still apply.
    if (zub::invoke<long>(m, o, b, r, name) == 0) return;
  }
  double w, h;
  if (size_limit(b, syms().min, &w, &h)) {
    if (r->width < w) r->width = w;
    if (r->height < h) r->height = h;
  }
  // Applied after min, so this limit wins a conflict: width 30 with min 50 and ziv 40 becomes 50,
  // then 40.
  if (size_limit(b, syms().ziv, &w, &h)) {
    if (r->width > w) r->width = w;
    if (r->height > h) r->height = h;
  }
  // Here the height follows from the text at the given width, so the height asked for is dropped.
  if (b->b_textfield && !b->b_growboth) {
    double th = 0, minw = 0, minh = 0;
    long lines = 0;
    auto layout = [&](double width) -> bool {
      return zub::hook(&zub::patcher::ViewServices::textfield_layout)(b->b_textfield, width, &th, &lines,
                                                              &minw, &minh);
    };
    if (layout(r->width)) {
      // Text height depends on width, so widening needs a second layout: asked for 40 with minw
      // 55, the first th belongs to 40 and would be wrong at 55.
      if (minw > r->width) {
        r->width = minw;
        layout(r->width);
      }
      r->height = th > minh ? th : minh;
    }
  }
}

namespace {

// jbox_setrect for a rectangle name, whose field `cur` of the box the caller found (every
// rectangle a document sets passes here: the name is told apart once).
void set_rect(t_jbox* b, symbol* name, t_rect* cur, t_rect r) {
  const bool patching = cur == &b->b_patching_rect;
  r = {zub::sound_number(r.x), zub::sound_number(r.y), zub::sound_number(r.width),
       zub::sound_number(r.height)};
  // A box being made takes its rectangle as it is (jbox_checksize lets it be).
  if (!(b->b_boxstate & JBOX_STATE_CONSTRUCTING)) jbox_checksize(b, name, &r);
  // Compared after the limits, so a request that is cut back to the present rectangle causes no
  // relinking, notice or redraw.
  if (cur->x == r.x && cur->y == r.y && cur->width == r.width && cur->height == r.height) return;
  *cur = r;
  // Inlet and outlet edges are worked out from the patching width, so this must follow the store;
  // the presentation rectangle does not affect them.
  if (patching) jbox_io(b);
  t_jpatcher* p = b->b_patcher;
  if (p) jpatcher_boxnotify(p, b, name);
  // The holder's inlets and outlets are ordered by the x of the boxes inside its patcher. With
  // inlet boxes at 10 and 80, moving the first to 120 puts its record after the second, so the
  // record is linked in again once the new x is stored.
  if (patching && p && p->p_box) {
    symbol* cname = object_classname(jbox_getobject(b));
    auto* holder = reinterpret_cast<t_jbox*>(p->p_box);
    if (cname == syms().inlet) {
      inlet* in = nullptr;
      if (jinlet_get_inlet(jbox_getobject(b), &in) == ERR_NONE) jbox_moveinlet(holder, in);
      jbox_redraw(b);
      jbox_redrawpeers(b);
    } else if (cname == syms().outlet) {
      outlet* out = nullptr;
      if (joutlet_get_outlet(jbox_getobject(b), &out) == ERR_NONE) jbox_moveoutlet(holder, out);
      jbox_redraw(b);
      jbox_redrawpeers(b);
    }
  }
}

}  // namespace

void jbox_setrect(t_jbox* b, symbol* name, double x, double y, double width, double height) {
  if (!b) return;
  if (t_rect* cur = rect_field(b, name)) set_rect(b, name, cur, t_rect{x, y, width, height});
}

void jbox_getrect(t_jbox* b, symbol* name, t_rect* out) {
  if (!b || !out) return;
  if (t_rect* r = rect_field(b, name)) *out = *r;
}

// Starts from the present rectangle, so a short list keeps the rest: two atoms move the box
// without resizing it. Atoms past the fourth are ignored.
void jbox_setrect_fromatoms(t_jbox* b, symbol* name, long argc, atom* argv) {
  if (!b) return;
  t_rect* cur = rect_field(b, name);
  if (!cur) return;
  t_rect r = *cur;
  double* v[4] = {&r.x, &r.y, &r.width, &r.height};
  for (long i = 0; i < argc && i < 4; ++i) *v[i] = atom_getfloat(&argv[i]);
  set_rect(b, name, cur, r);
}

// Sets each rectangle to itself, which runs the size check again; one that already fits changes
// nothing.
void jbox_validaterects(t_jbox* b) {
  if (!b || (b->b_boxstate & JBOX_STATE_CONSTRUCTING)) return;
  t_rect r = b->b_patching_rect;
  jbox_setrect(b, syms().patching_rect, r.x, r.y, r.width, r.height);
  if (b->b_presentation) {
    r = b->b_presentation_rect;
    jbox_setrect(b, syms().presentation_rect, r.x, r.y, r.width, r.height);
  }
}

void jbox_setpresentation(t_jbox* b, long on) {
  if (!b) return;
  uint8_t v = on ? 1 : 0;
  if (v == b->b_presentation) {
    b->b_presentation = v;
    return;
  }
  // Set before the rectangle, because jbox_checksize reads this flag.
  b->b_presentation = v;
  if (v) {
    t_rect r = b->b_patching_rect;
    jbox_setrect(b, syms().presentation_rect, r.x, r.y, r.width, r.height);
  } else {
    // The earlier presentation place is lost: switching on again starts from the patching
    // rectangle.
    b->b_presentation_rect = t_rect{0, 0, 0, 0};
  }
  if (b->b_patcher) jpatcher_boxnotify(b->b_patcher, b, syms().presentation);
}

// `view` is written only when the first atom is an object, so the caller should preset it. A
// symbol is returned unchecked.
symbol* jbox_whichviewrect(t_jbox*, long argc, atom* argv, object** view) {
  if (argc > 0 && argv) {
    if (argv[0].type == ATYPE_OBJECT) {
      object* v = argv[0].value.w_obj;
      if (view) *view = v;
      return view_presentation(v) ? syms().presentation_rect : syms().patching_rect;
    }
    if (argv[0].type == ATYPE_SYMBOL) return argv[0].value.w_sym;
  }
  return syms().patching_rect;
}

long jbox_setrect_scalefontsize(t_jbox* b, symbol* name, t_rect* r) {
  if (!b || !r) return -1;
  if (b->b_textfield && !b->b_growboth && is_rectname(name)) {
    // A copy, so the ratio below uses the old height whatever the setters do to the box.
    t_rect cur = *rect_field(b, name);
    long lines = 0;
    double w = cur.width, th = 0, minw = 0, minh = 0;
    if (method m = zgetfn(b->b_textfield, syms().getlayoutinfo))
      zub::invoke<void*>(m, b->b_textfield, 1L, &w, &th, &lines, &minw, &minh);
    // The font follows the height: size 12 in a box going from 20 to 30 high becomes 18. A zero
    // height would divide by zero, so the size then stays.
    if (cur.height > 0) {
      atom a;
      atom_setfloat(&a, r->height * b->b_fontsize / cur.height);
      object_attr_setvalueof(b, syms().fontsize, 1, &a);
    }
    jbox_set_rect_for_sym(b, name, r);
    // The line count was measured at the old width and font, before either was changed.
    jbox_reline(b, name, lines);
    return 0;
  }
  jbox_set_rect_for_sym(b, name, r);
  return 0;
}

long jbox_intersectsrect(t_jbox* b, symbol* name, t_rect* r) {
  if (!b || !r || !is_rectname(name)) return 0;
  const t_rect& a = *rect_field(b, name);
  if (!(r->width > 0 && r->height > 0)) return 0;
  // Strict comparisons: rectangles that only share an edge do not meet.
  return a.x < r->x + r->width && r->x < a.x + a.width && a.y < r->y + r->height &&
                 r->y < a.y + a.height
             ? 1
             : 0;
}

long jbox_intersectspt(t_jbox* b, symbol* name, t_pt* p) {
  if (!b || !p || !is_rectname(name)) return 0;
  const t_rect& a = *rect_field(b, name);
  // The left and top edges belong to the box, the right and bottom do not: x 10 with width 20
  // takes 10 but not 30.
  return p->x >= a.x && p->x < a.x + a.width && p->y >= a.y && p->y < a.y + a.height ? 1 : 0;
}

// Answers -1 for hidden and 0 for shown. Presentation looks only at the box's presentation flag;
// in patching mode b_hidden counts only while the view is locked.
long jbox_hiddenforview(t_jbox* b, object* view) {
  if (!b) return 0;
  bool presentation = view_presentation(view) != 0;
  if (presentation) return b->b_presentation ? 0 : -1;
  if (view_locked(view) && b->b_hidden) return -1;
  return 0;
}

t_jboxdrawparams* jbox_getdrawparams(t_jbox* b, object*, t_jboxdrawparams* params) {
  if (!b || !params) return params;
  t_jpatcher* p = b->b_patcher;
  // A box without a patcher gets fixed values, with a fill of zero alpha.
  if (!p) {
    params->d_inletheight = 8;
    params->d_inletoffset = 0;
    params->d_outletheight = 8;
    params->d_outletinset = 0;
    params->d_cornersize = 0;
    params->d_borderthickness = b->b_drawframe ? 1 : 0;
    params->d_bordercolor = t_jrgba{146 / 255.0, 146 / 255.0, 146 / 255.0, 1};
    params->d_boxfillcolor = t_jrgba{1, 1, 1, 0};
    return params;
  }
  params->d_inletheight = float(p->p_io[0]);
  params->d_inletoffset = float(p->p_io[1]);
  params->d_outletheight = float(p->p_io[2]);
  params->d_outletinset = float(p->p_io[3]);
  params->d_cornersize = float(p->p_cornersize);
  params->d_borderthickness = b->b_drawframe ? float(p->p_framethickness) : 0.f;
  params->d_bordercolor = p->p_framecolor1;
  params->d_boxfillcolor = p->p_framecolor2;
  return params;
}

void jbox_get_patching_rect(t_jbox* b, t_rect* r) { jbox_getrect(b, syms().patching_rect, r); }
void jbox_get_presentation_rect(t_jbox* b, t_rect* r) {
  jbox_getrect(b, syms().presentation_rect, r);
}
// Goes through the attribute of that name rather than the field, so the attribute's own setter
// handles the change.
void jbox_set_rect_for_sym(t_jbox* b, symbol* name, t_rect* r) {
  if (!b || !r || !is_rectname(name)) return;
  atom a[4];
  atom_setfloat(&a[0], r->x);
  atom_setfloat(&a[1], r->y);
  atom_setfloat(&a[2], r->width);
  atom_setfloat(&a[3], r->height);
  object_attr_setvalueof(b, name, 4, a);
}
void jbox_set_patching_rect(t_jbox* b, t_rect* r) { jbox_set_rect_for_sym(b, syms().patching_rect, r); }
void jbox_set_presentation_rect(t_jbox* b, t_rect* r) {
  jbox_set_rect_for_sym(b, syms().presentation_rect, r);
}
void jbox_get_patching_position(t_jbox* b, t_pt* p) {
  if (b && p) *p = t_pt{b->b_patching_rect.x, b->b_patching_rect.y};
}
// Sends only x and y, so no size is passed along.
void jbox_set_patching_position(t_jbox* b, t_pt* p) {
  if (!b || !p) return;
  atom a[2];
  atom_setfloat(&a[0], p->x);
  atom_setfloat(&a[1], p->y);
  object_attr_setvalueof(b, syms().patching_position, 2, a);
}
void jbox_get_rect_for_view(t_jbox* b, object* view, t_rect* r) {
  if (!b || !r) return;
  *r = view_presentation(view) ? b->b_presentation_rect : b->b_patching_rect;
}
