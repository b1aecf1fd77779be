/*
 * Gives a box that can show a patcher view inside itself a record of type t_jboxview, which holds
 * the view settings, the remembered box sizes and a map from each outer view to the contained view
 * shown in it. The record comes into being when the box's object first answers "candisplayview"
 * with a nonzero value. It then adds its attributes to that box and its view methods to the box's
 * class. Views enter and leave the map through "internalnewpatcherview" and "freepatcherview",
 * while notices from an outer view pass its zoom and presentation on. The box's "free" notice ends
 * the record.
 */
#include "ui/boxview/jboxview.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/attranswer.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/patchernotify.h"
#include "patcher/records.h"
#include "patcher/services.h"
#include "ui/patcherview/patcherview.h"
#include "ui/patcherview/viewparts.h"

namespace zub::ui {

namespace {

// Null until jboxview_init has succeeded; without it jbox_init_jboxview makes no records.
zubclass* g_jboxview_class = nullptr;

// Symbols are interned by gensym, so the code below compares names by pointer.
struct JboxviewSyms {
  symbol *jboxview = gensym("jboxview"), *cached = gensym("cached_jboxview_attributes"),
         *notify_presentation = gensym("notify_presentation"),
         *viewvisibility = gensym("viewvisibility"), *offset = gensym("offset"),
         *clickthrough = gensym("clickthrough"), *lockeddragscroll = gensym("lockeddragscroll"),
         *enablehscroll = gensym("enablehscroll"), *enablevscroll = gensym("enablevscroll"),
         *bgmode = gensym("bgmode"), *border = gensym("border"),
         *candisplayview = gensym("candisplayview"), *getboxview = gensym("getboxview"),
         *defaultvisibility = gensym("defaultvisibility"), *isazbdtilde = gensym("isazbdtilde"),
         *getdefaultsize = gensym("boxview_getdefaultsize"), *bfixwidth = gensym("bfixwidth"),
         *attr_modified = gensym("attr_modified"), *free = gensym("free"),
         *zoomfactor = gensym("zoomfactor"), *presentation = gensym("presentation"),
         *patcherview = gensym("patcherview"), *nobox = gensym("nobox"), *vst = gensym("vst~"),
         *zubtilde = gensym("zub~"), *azbd = gensym("azbd~"), *release = gensym("release"),
         *long_ = gensym("long"), *char_ = gensym("char"), *float64 = gensym("float64"),
         *symbol_ = gensym("symbol"), *label = gensym("label"), *jpatcher = gensym("jpatcher"),
         *subpatcher = gensym("subpatcher"), *redraw = gensym("redraw"),
         *bgcolor = gensym("bgcolor");
};
// The table is built at the first call, not during static initialization, so gensym does not run
// before main begins.
const JboxviewSyms& jbv_syms() {
  static const JboxviewSyms s;
  return s;
}

// The eight attributes in the order of saving, caching and enabling.
symbol* const* jbv_names() {
  const JboxviewSyms& k = jbv_syms();
  // Built once and closed by a null pointer, which is where the loops over the names stop. Since
  // viewvisibility stands first, a restore sets it before the other attributes.
  static symbol* const names[] = {k.viewvisibility, k.offset,        k.lockeddragscroll,
                                  k.clickthrough,   k.enablehscroll, k.enablevscroll,
                                  k.bgmode,         k.border,        nullptr};
  return names;
}

// Questions about the view go to the object in the box; a box without one answers for itself. A
// null box gives null.
object* jbv_object(t_jbox* b) {
  object* o = b ? jbox_getobject(b) : nullptr;
  return o ? o : reinterpret_cast<object*>(b);
}

// A long answer of a message the party may not have.
long jbv_ask(object* o, symbol* s) {
  // A missing method counts as the answer 0, so callers cannot tell "no" from "not supported".
  if (!o || !zgetfn(o, s)) return 0;
  return long(reinterpret_cast<intptr_t>(object_method(o, s)));
}

// The attributes belong to the box, so their getters and setters receive the box and must look the
// record up first.
t_jboxview* jbv_of(void* box) {
  return jbox_get_jboxview(static_cast<t_jbox*>(box));
}

// ---- the attributes: getters and setters on the box ----

long jbv_get_char(void* box, void* attr, long* ac, atom** av) {
  // One getter serves every char attribute and tells them apart by the attribute's name; a name it
  // does not know reads as 0.
  t_jboxview* x = jbv_of(box);
  if (!x) return -1;
  symbol* name = attr_getname(static_cast<_attr*>(attr));
  const JboxviewSyms& k = jbv_syms();
  long v = 0;
  if (name == k.viewvisibility)
    v = x->viewvisibility;
  else if (name == k.clickthrough)
    v = x->clickthrough;
  else if (name == k.lockeddragscroll)
    v = x->lockeddragscroll;
  else if (name == k.enablehscroll)
    v = x->enablehscroll;
  else if (name == k.enablevscroll)
    v = x->enablevscroll;
  else if (name == k.bgmode)
    v = x->bgmode;
  else if (name == k.border)
    v = x->border;
  return zub::patcher::attr_answer_long(v, ac, av);
}

// A flag from a setter's first atom: numbers only, brought into what a char holds.
bool jbv_flag(long ac, atom* av, long lo, long hi, char* out) {
  if (ac < 1 || !av || (av->type != ATYPE_LONG && av->type != ATYPE_FLOAT)) return false;
  const double d = atom_getfloat(av);
  // NaN and infinity must go before the conversion to long, which is undefined for them. The
  // limits are then compared as doubles, so large values cannot overflow: for the range 0 to 1,
  // 1e300 gives 1 and 0.9 is cut to 0.
  if (!std::isfinite(d)) return false;
  *out = char(d < lo ? lo : d > hi ? hi : long(d));
  return true;
}

// An unusable value leaves the setting as it was and still returns 0; only a missing record is an
// error.
long jbv_set_char(void* box, void* attr, long ac, atom* av) {
  t_jboxview* x = jbv_of(box);
  if (!x) return -1;
  symbol* name = attr_getname(static_cast<_attr*>(attr));
  const JboxviewSyms& k = jbv_syms();
  char v = 0;
  // Handled apart because it has three values, 0 to 2. Of the rest, viewvisibility takes the whole
  // range of a signed char and the others are 0 or 1.
  if (name == k.bgmode) {
    if (!jbv_flag(ac, av, 0, 2, &v)) return 0;
    x->bgmode = v;
    return 0;
  }
  if (!jbv_flag(ac, av, name == k.viewvisibility ? -128 : 0, name == k.viewvisibility ? 127 : 1,
                &v))
    return 0;
  if (name == k.viewvisibility) {
    // Setting the same value does no work, so the enabled state of the other attributes is not
    // refreshed. jboxview_restorejboxviewattributes makes up for that itself.
    if (v == x->viewvisibility) return 0;
    x->viewvisibility = int8_t(v);
    // Only the attributes are switched here; the box's size is changed by
    // jboxview_viewvisibilitychanged.
    jboxview_enable_containedviewattrs(x->box, v);
  } else if (name == k.clickthrough) {
    x->clickthrough = v;
  } else if (name == k.lockeddragscroll) {
    x->lockeddragscroll = v;
  } else if (name == k.enablehscroll) {
    x->enablehscroll = v;
    // The field must be stored first, because the update reads both scrollbar flags from the
    // record.
    jboxview_updatescrollbars(x->box);
  } else if (name == k.enablevscroll) {
    x->enablevscroll = v;
    jboxview_updatescrollbars(x->box);
  } else if (name == k.border) {
    x->border = v;
  }
  return 0;
}

// The offset is kept once per box, so every contained view of the box gets the same one. Views
// without a component are passed over.
void jbv_send_offset(t_jboxview* x) {
  if (!x->views) return;
  for (auto& [outer, inner] : *x->views) {
    (void)outer;
    auto* v = reinterpret_cast<t_patcherview*>(inner);
    if (v && v->v_patchercomponent) v->v_patchercomponent->updateOffset(x->offset[0], x->offset[1]);
  }
}

long jbv_get_offset(void* box, void*, long* ac, atom** av) {
  t_jboxview* x = jbv_of(box);
  if (!x || zub::patcher::attr_room(2, ac, av)) return -1;
  atom_setfloat(*av, x->offset[0]);
  atom_setfloat(*av + 1, x->offset[1]);
  *ac = 2;
  return 0;
}

long jbv_set_offset(void* box, void*, long ac, atom* av) {
  t_jboxview* x = jbv_of(box);
  // Exactly two numbers, both finite; anything else leaves the offset alone.
  if (!x || ac != 2 || !av) return 0;
  // Both atoms are checked before either is stored, so a bad second number cannot leave the offset
  // half changed.
  for (int i = 0; i < 2; ++i)
    if ((av[i].type != ATYPE_LONG && av[i].type != ATYPE_FLOAT) ||
        !std::isfinite(atom_getfloat(av + i)))
      return 0;
  // Each coordinate is held to -1e6 ... 1e6; 2500000 becomes 1000000.
  x->offset[0] = std::fmax(-1e6, std::fmin(1e6, atom_getfloat(av)));
  x->offset[1] = std::fmax(-1e6, std::fmin(1e6, atom_getfloat(av + 1)));
  jbv_send_offset(x);
  return 0;
}

// Adds the attribute to this one box, not to its class. The value offset given to attribute_new is
// 0 because the values live in the record and are reached only through the getter and setter.
void jbv_add_attr(t_jbox* b, symbol* name, symbol* type, long size, method get, method set,
                  const char* label, const char* category, const char* style, const char* dflt) {
  (void)size;
  void* a = attribute_new(name->name, type, 0, get, set);
  if (!a) return;
  object_addattr(b, a);
  const JboxviewSyms& k = jbv_syms();
  atom s;
  atom_setsym(&s, gensym(zub::str_tr(label)));
  object_attr_addattr_atoms(b, name->name, "label", k.symbol_, 0, 1, &s);
  atom_setsym(&s, gensym(category));
  object_attr_addattr_atoms(b, name->name, "category", k.symbol_, 0, 1, &s);
  if (style) {
    atom_setsym(&s, gensym(style));
    object_attr_addattr_atoms(b, name->name, "style", k.symbol_, 0, 1, &s);
  }
  // A null default adds none: viewvisibility has no fixed default, since its first value comes
  // from the object's answer.
  if (dflt) object_attr_addattr_parse(b, name->name, "default", type, 0, dflt);
  object_attr_addattr_parse(b, name->name, "save", k.long_, 0, "1");
}

// ---- the record ----

void jbv_free_views(t_jboxview* x) {
  if (!x->views) return;
  // The entries are moved to a local map before any view is freed, so code that runs during the
  // frees and looks into the record's map finds it empty and cannot disturb this loop.
  auto views = std::move(*x->views);
  // A moved-from map is valid but its content is not specified; the clear makes it surely empty.
  x->views->clear();
  for (auto& [outer, inner] : views) {
    // Either view may already be gone, so each is checked before it is used.
    if (outer && object_valid(outer)) object_detach_byptr(x, outer);
    if (inner && object_valid(inner)) object_free(inner);
  }
}

// The free method of the record's class. The map was made with new in jbox_init_jboxview and has
// to be deleted by hand.
void* jbv_free(t_jboxview* x) {
  jbv_free_views(x);
  delete x->views;
  x->views = nullptr;
  return nullptr;
}

// Notices: the box going away frees the record; an outer view's zoom and presentation reach
// the contained view shown in it.
void* jbv_notify(t_jboxview* x, symbol*, symbol* msg, void* sender, void* data) {
  const JboxviewSyms& k = jbv_syms();
  if (msg == k.free && sender == x->box) {
    // The box's store holds the record without owning it.
    object_free(x);
    // The record no longer exists here, so nothing below may touch it.
    return nullptr;
  }
  if (msg != k.attr_modified || !x->views || !sender) return nullptr;
  // Only a sender that is an outer view in the map concerns the record; the entry found names the
  // one contained view to update.
  auto it = x->views->find(static_cast<object*>(sender));
  if (it == x->views->end()) return nullptr;
  symbol* attr = data ? attr_getname(static_cast<_attr*>(data)) : nullptr;
  auto* outer = static_cast<t_patcherview*>(sender);
  auto* inner = reinterpret_cast<t_patcherview*>(it->second);
  if (attr == k.zoomfactor) {
    patcherview_setzoomfactor(inner, patcherview_zoomfactor(outer));
    // The offset is sent after the new zoom is set, and goes to all contained views of the box,
    // not just this one.
    jbv_send_offset(x);
  } else if (attr == k.presentation) {
    object* o = jbv_object(x->box);
    if (o && zgetfn(o, k.notify_presentation))
      object_method(o, k.notify_presentation,
                    reinterpret_cast<void*>(intptr_t(outer->v_presentation)), inner);
  }
  return nullptr;
}

// ---- the box's view methods ----

long jbv_internalnewpatcherview(t_jbox* b, object* outer) {
  // Puts a contained view into the outer view, or refreshes the one already there. It returns 0 on
  // every path, so the result tells nothing about success; jboxview_find_containedview does.
  t_jboxview* x = jbox_get_jboxview(b);
  const JboxviewSyms& k = jbv_syms();
  if (!x || !outer || !jboxview_display_containingview(b)) return 0;
  object* inner = jboxview_find_containedview(b, outer);
  if (!inner) {
    object* o = jbv_object(b);
    if (o && zgetfn(o, k.getboxview)) inner = static_cast<object*>(object_method(o, k.getboxview));
    // The object's answer is accepted only when it is a live patcher view. Otherwise the box gets
    // "bfixwidth", if it has that method, and no entry is made.
    if (!inner || !object_valid(inner) || object_classname(inner) != k.patcherview) {
      if (zgetfn(b, k.bfixwidth)) object_method(b, k.bfixwidth);
      return 0;
    }
    // The attachment brings the outer view's attribute changes to jbv_notify. It is made only for
    // a new pair, so a repeated call does not attach again.
    object_attach_byptr_register(x, outer, k.nobox);
  }
  auto* v = reinterpret_cast<t_patcherview*>(inner);
  auto* ov = reinterpret_cast<t_patcherview*>(outer);
  v->v_locked = 1;
  patcherview_setenablescrollbars(v, x->enablehscroll, x->enablevscroll);
  // The outer object need not be a patcher view; its zoom and presentation fields may be read only
  // when its class says so.
  if (object_classname(outer) == k.patcherview)
    patcherview_setzoomfactor(v, patcherview_zoomfactor(ov));
  (*x->views)[outer] = inner;
  if (v->v_patchercomponent && object_classname(outer) == k.patcherview) {
    static symbol* const s_set = gensym("setcontainedcomponent");
    if (zgetfn(outer, s_set)) object_method(outer, s_set, b, v->v_patchercomponent->component());
  }
  if (v->v_patchercomponent) v->v_patchercomponent->updateOffset(x->offset[0], x->offset[1]);
  if (object* o = jbv_object(b); o && zgetfn(o, k.notify_presentation))
    object_method(o, k.notify_presentation,
                  reinterpret_cast<void*>(
                      intptr_t(object_classname(outer) == k.patcherview ? ov->v_presentation : 0)),
                  inner);
  // Shown last, once the lock, scrollbars, zoom, offset and presentation are set.
  patcherview_dovisible(v, 1);
  return 0;
}

long jbv_freepatcherview(t_jbox* b, object* outer) {
  t_jboxview* x = jbox_get_jboxview(b);
  if (!x || !x->views) return 0;
  auto it = x->views->find(outer);
  if (it == x->views->end()) return 0;
  // Copied out because the erase ends the iterator. The entry leaves the map before any other
  // object is called, so a lookup made meanwhile no longer finds a view that is going away.
  object* inner = it->second;
  x->views->erase(it);
  if (outer && object_valid(outer)) object_detach_byptr(x, outer);
  if (inner && object_valid(inner)) {
    auto* v = reinterpret_cast<t_patcherview*>(inner);
    // The holder is read and told to release while the view still exists; the view is freed after
    // that.
    if (object* holder = v->v_holder;
        holder && object_valid(holder) && zgetfn(holder, jbv_syms().release))
      object_method(holder, jbv_syms().release);
    object_free(inner);
  }
  return 0;
}

long jbv_displaycontainingview(t_jbox* b) {
  return jboxview_display_containingview(b);
}

// With every size back at -1, the next time the view is shown the object is asked for its default
// sizes again.
long jbv_clearsizecache(t_jbox* b) {
  if (!jboxview_can_display_containingview(b)) return 0;
  if (t_jboxview* x = jbox_get_jboxview(b))
    for (double& s : x->sizes) s = -1;
  return 0;
}

// Command and Shift held: the drag scrolls the contained view.
long jbv_mousedown(t_jbox* b, object* outer, t_pt* pt, long modifiers) {
  t_jboxview* x = jbox_get_jboxview(b);
  if (!x || !pt || !jboxview_find_containedview(b, outer)) return 0;
  // Both low bits must be set and other bits do not matter: 7 passes, 1 and 2 do not.
  if ((modifiers & 3) != 3) return 0;
  auto* ov = reinterpret_cast<t_patcherview*>(outer);
  // In a locked outer patcher view the drag also needs the lockeddragscroll setting; an unlocked
  // one does not.
  if (object_classname(outer) == jbv_syms().patcherview && ov->v_locked && !x->lockeddragscroll)
    return 0;
  // jbv_mousedrag measures its first step from this point.
  x->lastdrag[0] = pt->x;
  x->lastdrag[1] = pt->y;
  x->dragscrolling = 1;
  return 1;
}

long jbv_mousedrag(t_jbox* b, object*, t_pt* pt) {
  t_jboxview* x = jbox_get_jboxview(b);
  if (!x || !pt || !x->dragscrolling || !std::isfinite(pt->x) || !std::isfinite(pt->y)) return 0;
  atom a[2];
  // Each drag adds the distance since the last point: with offset 10, last point 100 and pointer
  // 103 the new offset is 13.
  atom_setfloat(&a[0], x->offset[0] + pt->x - x->lastdrag[0]);
  atom_setfloat(&a[1], x->offset[1] + pt->y - x->lastdrag[1]);
  // Goes through the attribute, so the setter applies its limits and sends the offset to the
  // contained views.
  object_attr_setvalueof(b, jbv_syms().offset, 2, a);
  // Moved on after each step; otherwise the whole distance from the press would be added again
  // every time.
  x->lastdrag[0] = pt->x;
  x->lastdrag[1] = pt->y;
  return 1;
}

long jbv_mouseup(t_jbox* b, object*) {
  t_jboxview* x = jbox_get_jboxview(b);
  if (x) x->dragscrolling = 0;
  return 0;
}

// The view methods go to the class of a box that shows a view, once.
void jbv_addmethods(zubclass* c) {
  if (!c) return;
  // A method the class already has is kept, so a class with its own "mousedown" does not get this
  // one, and later boxes of the same class add nothing.
  auto add = [c](method m, const char* name) {
    if (!class_fastmess(c, gensym(name))) class_addmethod(c, m, name, ATYPE_CANT, 0);
  };
  add(zub::direct_method<&jbv_internalnewpatcherview>(), "internalnewpatcherview");
  add(zub::direct_method<&jbv_freepatcherview>(), "freepatcherview");
  add(zub::direct_method<&jbv_displaycontainingview>(), "displaycontainingview");
  add(zub::direct_method<&jbv_mousedown>(), "mousedown");
  add(zub::direct_method<&jbv_mousedrag>(), "mousedrag");
  add(zub::direct_method<&jbv_mouseup>(), "mouseup");
  add(zub::direct_method<&jbv_clearsizecache>(), "clearsizecache");
}

// -1 marks a size as unknown, and both width and height must be set for it to count; 0 by 0 is a
// known size.
bool jbv_known(const double* s) {
  return s[0] >= 0 && s[1] >= 0;
}

// ---- seams ----

long jbv_displays(t_jbox* b) {
  return jboxview_display_containingview(b);
}
long jbv_can_display_in(t_jbox* b, t_patcherview*) {
  return jboxview_can_display_containingview(b);
}
// The patcher's question about a box that holds a patcher: does the box show it inside the view
// that contains the box.
bool jbv_displays_object(object* box) {
  return box && object_valid(box) &&
         jboxview_display_containingview(reinterpret_cast<t_jbox*>(box)) != 0;
}
object* jbv_find(t_jbox* b, object* view) {
  return jboxview_find_containedview(b, view);
}

}  // namespace

void jboxview_init() {
  if (g_jboxview_class) return;
  zubclass* c = class_new("jboxview", nullptr, zub::to_method(&jbv_free), long(sizeof(t_jboxview)),
                          nullptr, 0, 0);
  if (!c) return;
  class_obexoffset_set(c, long(offsetof(t_jboxview, obex)));
  class_addmethod(c, zub::direct_method<&jbv_notify>(), "notify", ATYPE_CANT, 0);
  class_register(jbv_syms().nobox, c);
  // Set only after the class is complete; if class_new fails it stays null and a later call tries
  // again.
  g_jboxview_class = c;
  (void)jbv_names();
}

// Only looks the record up and never creates it; null means the box has none so far.
t_jboxview* jbox_get_jboxview(t_jbox* box) {
  if (!box) return nullptr;
  void* rec = nullptr;
  if (object_obex_lookup(box, jbv_syms().jboxview, &rec) != ERR_NONE) return nullptr;
  return static_cast<t_jboxview*>(rec);
}

// Safe to repeat: a box that has a record gets the same one back.
t_jboxview* jbox_init_jboxview(t_jbox* b) {
  jboxview_init();
  if (!b || !g_jboxview_class) return nullptr;
  if (t_jboxview* have = jbox_get_jboxview(b)) return have;
  auto* x = static_cast<t_jboxview*>(object_alloc(g_jboxview_class));
  if (!x) return nullptr;
  const JboxviewSyms& k = jbv_syms();
  x->box = b;
  // The box's own growth and drawing flags, put back by jboxview_viewvisibilitychanged when the
  // view is hidden.
  x->savedgrowboth = b->b_growboth;
  x->saveddrawinlast = b->b_drawinlast;
  // The box's own method comes before that of its object.
  object* asked = zgetfn(b, k.defaultvisibility) ? reinterpret_cast<object*>(b) : jbv_object(b);
  x->viewvisibility = int8_t(jbv_ask(asked, k.defaultvisibility));
  symbol* cls = object_classname(jbv_object(b));
  x->bgmode = char(jbv_ask(asked, k.isazbdtilde) || cls == k.zubtilde || cls == k.azbd ? 1 : 0);
  x->plugin = cls == k.vst ? 1 : 0;
  for (double& s : x->sizes) s = -1;
  x->views = new std::unordered_map<object*, object*>();
  // The store must not free the record, which jbv_notify does on the box's "free" notice; the
  // attachment on the next line is what brings that notice. The record has to be in the store
  // before attributes are used, since their getters and setters find it there.
  object_obex_storeflags(b, k.jboxview, x, HASHTAB_NOFREE);
  object_attach_byptr_register(x, b, k.nobox);

  const method gc = zub::to_method(&jbv_get_char), sc = zub::to_method(&jbv_set_char);
  jbv_add_attr(b, k.viewvisibility, k.char_, 1, gc, sc,
               x->plugin ? "Show Controls in Patcher" : "Show View in Patcher", "Appearance",
               "onoff", nullptr);
  jbv_add_attr(b, k.offset, k.float64, 2, zub::to_method(&jbv_get_offset),
               zub::to_method(&jbv_set_offset), "Offset", "Appearance", nullptr, "0. 0.");
  jbv_add_attr(b, k.clickthrough, k.char_, 1, gc, sc, "Click-through", "Behavior", "onoff", "0");
  // A plugin box lacks these three attributes, which is why the loops over the names check that
  // each one exists.
  if (!x->plugin) {
    jbv_add_attr(b, k.lockeddragscroll, k.char_, 1, gc, sc, "Enable Drag-Scrolling when Locked",
                 "Behavior", "onoff", "0");
    jbv_add_attr(b, k.enablehscroll, k.char_, 1, gc, sc, "Enable Horizontal Scrollbar", "Behavior",
                 "onoff", "0");
    jbv_add_attr(b, k.enablevscroll, k.char_, 1, gc, sc, "Enable Vertical Scrollbar", "Behavior",
                 "onoff", "0");
  }
  // The default follows the value chosen above, so it agrees with what the box starts with.
  jbv_add_attr(b, k.bgmode, k.char_, 1, gc, sc, "Background Mode", "Appearance", "enumindex",
               x->bgmode ? "1" : "0");
  jbv_add_attr(b, k.border, k.char_, 1, gc, sc, "Border", "Appearance", "onoff", "0");
  if (x->plugin) {
    object_attr_setinvisible(b, k.clickthrough, 1);
    object_attr_setinvisible(b, k.bgmode, 1);
  }
  jbv_addmethods(object_class(b));
  return x;
}

// Asking has a side effect: the first nonzero answer creates the record, the attributes and the
// class methods. Code that needs them calls this first.
long jboxview_can_display_containingview(t_jbox* b) {
  if (!b) return 0;
  const long answer = jbv_ask(jbv_object(b), jbv_syms().candisplayview);
  if (answer && !jbox_get_jboxview(b)) jbox_init_jboxview(b);
  return answer;
}

// Needs both the object's ability and a nonzero viewvisibility, so negative values count as shown
// too.
long jboxview_display_containingview(t_jbox* b) {
  if (!jboxview_can_display_containingview(b)) return 0;
  t_jboxview* x = jbox_get_jboxview(b);
  return x && x->viewvisibility ? 1 : 0;
}

object* jboxview_find_containedview(t_jbox* b, object* outer) {
  t_jboxview* x = jbox_get_jboxview(b);
  if (!x || !x->views) return nullptr;
  auto it = x->views->find(outer);
  return it == x->views->end() ? nullptr : it->second;
}

// Swaps the box between its shown and hidden sizes after viewvisibility has changed, keeping its
// position. A hidden box of 100 by 22 with a known shown size of 300 by 200 has 100 by 22 stored
// and grows to 300 by 200; when hidden again, its size at that moment is stored as the shown one
// and 100 by 22 comes back.
void jboxview_viewvisibilitychanged(t_jbox* b) {
  t_jboxview* x = jbox_get_jboxview(b);
  if (!x) return;
  const JboxviewSyms& k = jbv_syms();
  double* s = x->sizes;
  t_rect pr{}, sr{};
  // Both rectangles are read before either is set, so the sizes stored below are those from before
  // the change.
  jbox_get_patching_rect(b, &pr);
  jbox_get_presentation_rect(b, &sr);
  if (jboxview_display_containingview(b)) {
    // The object is asked only while neither shown size is known; one known size is enough to skip
    // the question. It writes its answer straight into the record.
    if (!jbv_known(s + JBOXVIEW_SHOWN_PATCHING) && !jbv_known(s + JBOXVIEW_SHOWN_PRESENTATION)) {
      object* o = jbv_object(b);
      if (method m = zgetfn(o, k.getdefaultsize))
        zub::invoke<void*>(m, o, s + JBOXVIEW_SHOWN_PATCHING, s + JBOXVIEW_SHOWN_PRESENTATION);
      // Sizes from an object are made sound: a size that is not a finite positive number is
      // not known.
      for (int i = 0; i < 4; ++i)
        if (!std::isfinite(s[i]) || s[i] < 0)
          s[i] = -1;
        else if (s[i] > 1e6)
          s[i] = 1e6;
    }
    // Stored even when no shown size is known; in that case the patching rectangle stays as it is.
    s[JBOXVIEW_HIDDEN_PATCHING] = pr.width;
    s[JBOXVIEW_HIDDEN_PATCHING + 1] = pr.height;
    if (jbv_known(s + JBOXVIEW_SHOWN_PATCHING)) {
      t_rect r{pr.x, pr.y, s[JBOXVIEW_SHOWN_PATCHING], s[JBOXVIEW_SHOWN_PATCHING + 1]};
      jbox_set_patching_rect(b, &r);
    }
    s[JBOXVIEW_HIDDEN_PRESENTATION] = sr.width;
    s[JBOXVIEW_HIDDEN_PRESENTATION + 1] = sr.height;
    if (jbv_known(s + JBOXVIEW_SHOWN_PRESENTATION)) {
      t_rect r{sr.x, sr.y, s[JBOXVIEW_SHOWN_PRESENTATION], s[JBOXVIEW_SHOWN_PRESENTATION + 1]};
      jbox_set_presentation_rect(b, &r);
    }
    jboxview_enable_containedviewattrs(b, 1);
    return;
  }
  b->b_growboth = x->savedgrowboth;
  b->b_drawinlast = x->saveddrawinlast;
  s[JBOXVIEW_SHOWN_PATCHING] = pr.width;
  s[JBOXVIEW_SHOWN_PATCHING + 1] = pr.height;
  t_rect r{pr.x, pr.y, pr.width, 0};
  // Here a known width is enough, and an unknown height becomes 0: 120 and -1 give 120 by 0. With
  // no width known, the present width is kept with height 0.
  if (s[JBOXVIEW_HIDDEN_PATCHING] >= 0) {
    r.width = s[JBOXVIEW_HIDDEN_PATCHING];
    r.height = std::fmax(0, s[JBOXVIEW_HIDDEN_PATCHING + 1]);
  }
  jbox_set_patching_rect(b, &r);
  s[JBOXVIEW_SHOWN_PRESENTATION] = sr.width;
  s[JBOXVIEW_SHOWN_PRESENTATION + 1] = sr.height;
  t_rect q{sr.x, sr.y, sr.width, 0};
  // Unlike the patching size, this one is used only when both width and height are known.
  if (jbv_known(s + JBOXVIEW_HIDDEN_PRESENTATION)) {
    q.width = s[JBOXVIEW_HIDDEN_PRESENTATION];
    q.height = s[JBOXVIEW_HIDDEN_PRESENTATION + 1];
  }
  jbox_set_presentation_rect(b, &q);
  jboxview_enable_containedviewattrs(b, 0);
}

void jboxview_enable_containedviewattrs(t_jbox* b, long visible) {
  if (!jbox_get_jboxview(b)) {
    // A box that shows a view asks for its attributes before anything else does.
    if (!jboxview_can_display_containingview(b)) return;
  }
  for (symbol* const* n = jbv_names(); *n; ++n)
    if (object_attr_get(b, *n)) object_attr_setdisabled(b, *n, visible ? 0 : 1);
  // The loop may just have disabled viewvisibility with the rest. It must stay enabled, or a
  // hidden view could not be switched on again.
  object_attr_setdisabled(b, jbv_syms().viewvisibility, 0);
}

void jboxview_updatescrollbars(t_jbox* b) {
  t_jboxview* x = jbox_get_jboxview(b);
  // While the view is hidden only the record keeps the flags; jbv_internalnewpatcherview applies
  // them when a view is put in.
  if (!x || !x->views || !x->viewvisibility) return;
  for (auto& [outer, inner] : *x->views) {
    (void)outer;
    patcherview_setenablescrollbars(reinterpret_cast<t_patcherview*>(inner), x->enablehscroll,
                                    x->enablevscroll);
  }
}

void jboxview_dictionary_appendattributes(t_jbox* b, dictionary* d) {
  if (!b || !d || !jbox_get_jboxview(b)) return;
  for (symbol* const* n = jbv_names(); *n; ++n) {
    if (!object_attr_get(b, *n)) continue;
    // Starting from 0 and null leaves it to the getter to provide the atoms, which are freed below
    // whether or not the call succeeded.
    long ac = 0;
    atom* av = nullptr;
    if (object_attr_getvalueof(b, *n, &ac, &av) == ERR_NONE && ac > 0 && av)
      dictionary_appendatoms(d, *n, ac, av);
    if (av) sysmem_freeptr(av);
  }
}

void jboxview_cachejboxviewattributes(t_jbox* b, dictionary* d) {
  if (!b || !d) return;
  dictionary* cache = nullptr;
  for (symbol* const* n = jbv_names(); *n; ++n) {
    long ac = 0;
    atom* av = nullptr;
    if (!dictionary_hasentry(d, *n) || dictionary_getatoms(d, *n, &ac, &av) != ERR_NONE || ac < 1 ||
        !av)
      continue;
    // Only numbers are view settings; anything else a document holds there is left out.
    bool numbers = ac <= 2;
    for (long i = 0; i < ac && numbers; ++i)
      numbers = (av[i].type == ATYPE_LONG || av[i].type == ATYPE_FLOAT) &&
                std::isfinite(atom_getfloat(av + i));
    // One bad entry is reported and skipped; the other settings are still cached.
    if (!numbers) {
      object_error(reinterpret_cast<object*>(b), "%s: %s", (*n)->name,
                   zub::str_tr("bad value ignored"));
      continue;
    }
    // Made only for the first good value. A dictionary without usable view settings stores nothing
    // and leaves an earlier cache in place.
    if (!cache) cache = dictionary_new();
    if (cache) dictionary_appendatoms(cache, *n, ac, av);
  }
  // The store owns the cache (a cache stored before goes with it).
  if (cache) object_obex_store(b, jbv_syms().cached, cache);
}

// Applies the cached settings once. The cache is dropped at the end even if the object cannot show
// a view.
void jboxview_restorejboxviewattributes(t_jbox* b) {
  if (!b) return;
  void* found = nullptr;
  if (object_obex_lookup(b, jbv_syms().cached, &found) != ERR_NONE || !found) return;
  auto* cache = static_cast<dictionary*>(found);
  // This call also creates the record and its attributes if needed, so they exist before the loop
  // sets them.
  if (jboxview_can_display_containingview(b)) {
    for (symbol* const* n = jbv_names(); *n; ++n) {
      long ac = 0;
      atom* av = nullptr;
      if (object_attr_get(b, *n) && dictionary_getatoms(cache, *n, &ac, &av) == ERR_NONE && av)
        object_attr_setvalueof(b, *n, ac, av);
    }
    // The setter skips an unchanged visibility. If the box starts at 0 and the cache also holds 0,
    // only this call disables the attributes of the hidden view.
    if (t_jboxview* x = jbox_get_jboxview(b))
      jboxview_enable_containedviewattrs(b, x->viewvisibility);
  }
  // Stored over, the cache is freed by the store.
  object_obex_store(b, jbv_syms().cached, nullptr);
}

// Fills in the function tables through which the patcher and the patcher view reach this code. The
// class is set up first, so it is ready before the first call comes through them.
void install_jboxview() {
  jboxview_init();
  ViewParts& v = view_parts();
  v.box_displays_containingview = &jbv_displays;
  v.box_can_display_containingview = &jbv_can_display_in;
  v.box_viewvisibilitychanged = &jboxview_viewvisibilitychanged;
  zub::patcher::ViewServices& s = zub::patcher::view_services();
  s.boxview_appendattributes = &jboxview_dictionary_appendattributes;
  s.boxview_enable_containedviewattrs = &jboxview_enable_containedviewattrs;
  s.boxview_find_containedview = &jbv_find;
  s.box_displays_containingview = &jbv_displays_object;
  s.boxview_cacheattributes = &jboxview_cachejboxviewattributes;
  s.boxview_restoreattributes = &jboxview_restorejboxviewattributes;
}

}  // namespace zub::ui
