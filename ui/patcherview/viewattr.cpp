// The patcher view's attributes: stored at fields of the record, computed from the components,
// or forwarded to the owner or the patcher. None is saved with the patcher.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/attranswer.h"
#include "patcher/box.h"
#include "patcher/monikers.h"
#include "patcher/patcher.h"
#include "patcher/patchernotify.h"
#include "patcher/records.h"
#include "patcher/services.h"
#include "ui/patcherview/patcherview.h"
#include "ui/patcherview/viewparts.h"
#include "ui/patcherview/viewsyms.h"

namespace zub::ui {

namespace {

// The getter-only attributes registered with this mask pass a null setter as well, so the flags
// alone mark them as closed to both code and user.
constexpr long kReadOnly = ATTRFLAG_NOSET | ATTRFLAG_USER_NOSET;

// Hands over atoms the caller owns (count above 0) as the attribute's answer.
long answer_atoms(long n, atom* src, long* ac, atom** av) {
  // An empty result is no error: an array that came with a count of 0 is still freed, the answer
  // becomes an empty list and the return is 0.
  if (n <= 0 || !src) {
    if (src) sysmem_freeptr(src);
    *ac = 0;
    return 0;
  }
  char alloc = 0;
  // From here on *ac is read as the room in *av, which may be less than n when the caller brought
  // its own array.
  long err = atom_alloc_array(n, ac, av, &alloc);
  if (!err) {
    // Both bounds are needed. With n = 6 and room for 4, four atoms are copied and *ac ends as 4.
    for (long i = 0; i < n && i < *ac; ++i) (*av)[i] = src[i];
    *ac = std::min(n, *ac);
  }
  // The source goes on success and on failure alike, so callers must not touch or free it after
  // the call.
  sysmem_freeptr(src);
  return err;
}

bool read_rect(long ac, atom* av, t_rect* r) {
  // Fewer than four atoms are refused before r is written, and atoms past the fourth are ignored.
  // The order is x, y, width, height.
  if (ac < 4 || !av) return false;
  r->x = atom_getfloat(av);
  r->y = atom_getfloat(av + 1);
  r->width = atom_getfloat(av + 2);
  r->height = atom_getfloat(av + 3);
  return true;
}

// Tells only that a first atom exists, not what type it has. Setters that care about the type test
// it themselves, as scroll_set does.
bool has_value(long ac, atom* av) { return ac > 0 && av; }

// The owner answers an attribute when it has one of that name and its getter succeeds.
bool owner_answers(t_patcherview* v, symbol* name, long* ac, atom** av) {
  // The view does not keep its owner alive here, so the stored pointer is tested with object_valid
  // before it is asked anything.
  object* o = v->v_owner;
  if (!o || !object_valid(o) || !object_attr_get(o, name)) return false;
  long n = 0;
  atom* got = nullptr;
  // On failure *ac and *av are still untouched, which lets the caller go on to its next source.
  if (object_attr_getvalueof(o, name, &n, &got) != 0) return false;
  // Once the owner's getter has succeeded its answer is final, even when it holds no atoms:
  // callers then do not fall back to the patcher.
  answer_atoms(n, got, ac, av);
  return true;
}

// The last source in the chain. A view without a patcher, a patcher without the attribute and a
// failing getter all give an empty list and 0 instead of an error.
long patcher_answers(t_patcherview* v, symbol* name, long* ac, atom** av) {
  t_jpatcher* p = v->v_patcher;
  if (!p || !object_attr_get(p, name)) {
    *ac = 0;
    return 0;
  }
  long n = 0;
  atom* got = nullptr;
  if (object_attr_getvalueof(p, name, &n, &got) != 0) {
    *ac = 0;
    return 0;
  }
  return answer_atoms(n, got, ac, av);
}

// The component can be absent, so users of this test the result. A null view gives null too, which
// leaves them one pointer to check.
PatcherPart* part_of(t_patcherview* v) { return v ? v->v_patchercomponent : nullptr; }

// ---- accessors ----

long visible_set(t_patcherview* v, void*, long ac, atom* av) {
  if (!has_value(ac, av)) return -1;
  // The setter does not write v_visible itself, although the attribute is registered at that
  // field: showing and hiding go through the view functions.
  if (atom_getlong(av)) {
    patcherview_dovisible(v, 1);
  } else {
    patcherview_invis(v);
  }
  return 0;
}

long locked_set(t_patcherview*, void*, long ac, atom* av) {
  // The view keeps the patcher's lock from when it was made: a set reads its value only.
  if (has_value(ac, av)) (void)atom_getlong(av);
  // Answers success although nothing was stored, so a caller that sets "locked" sees no error.
  return 0;
}

long presentation_set(t_patcherview* v, void*, long ac, atom* av) {
  // An empty list counts as 0 and turns presentation off, where visible_set, zoom_set and grid_set
  // refuse it with -1.
  patcherview_setpresentation(v, has_value(ac, av) ? atom_getlong(av) : 0);
  return 0;
}

long zoom_get(t_patcherview* v, void*, long* ac, atom** av) {
  // Room for the one atom must be there before *av is written; a nonzero result means there is
  // none.
  if (zub::patcher::attr_room(1, ac, av)) return -1;
  atom_setfloat(*av, patcherview_zoomfactor(v));
  *ac = 1;
  return 0;
}
long zoom_set(t_patcherview* v, void*, long ac, atom* av) {
  if (!has_value(ac, av)) return -1;
  // The result is passed on, so a factor refused by patcherview_setzoomfactor is an error for the
  // caller too.
  return patcherview_setzoomfactor(v, atom_getfloat(av));
}

long nextview_get(t_patcherview* v, void*, long* ac, atom** av) {
  object* next = nullptr;
  t_jpatcher* p = v->v_patcher;
  if (p && p->p_views) {
    // The next view is the element after this one in the patcher's list. With views A, B, C and v
    // = B, the flag is set at B and the following turn takes C. For the last view, or one that is
    // not in the list, the answer is a null object.
    bool found = false;
    for (llelem* e = p->p_views->head; e; e = e->next) {
      // Tested before the comparison below, so the flag takes effect one element later and a view
      // is not answered as its own successor.
      if (found) {
        next = static_cast<object*>(e->thing);
        break;
      }
      if (e->thing == v) found = true;
    }
  }
  return zub::patcher::attr_answer_obj(next, ac, av);
}

long rect_get(t_patcherview* v, void*, long* ac, atom** av) {
  // Zeroed first, so the answer is defined whatever the view function fills in. The other
  // rectangle getters do the same.
  t_rect r{};
  patcherview_getrect(v, &r);
  return zub::patcher::attr_answer_rect(r, ac, av);
}
long rect_set(t_patcherview* v, void*, long ac, atom* av) {
  t_rect r{};
  // All four numbers are read before the view is touched, so a short list leaves the rectangle as
  // it was.
  if (!read_rect(ac, av, &r)) return -1;
  patcherview_setrect(v, &r);
  return 0;
}
long windowrect_get(t_patcherview* v, void*, long* ac, atom** av) {
  t_rect r{};
  patcherview_getwindowrect(v, &r);
  return zub::patcher::attr_answer_rect(r, ac, av);
}
long windowrect_set(t_patcherview* v, void*, long ac, atom* av) {
  t_rect r{};
  if (!read_rect(ac, av, &r)) return -1;
  patcherview_setwindowrect(v, &r);
  return 0;
}
long viewspan_get(t_patcherview* v, void*, long* ac, atom** av) {
  t_rect r{};
  patcherview_getviewspan(v, &r);
  return zub::patcher::attr_answer_rect(r, ac, av);
}
long visiblecanvasrect_get(t_patcherview* v, void*, long* ac, atom** av) {
  t_rect r{};
  patcherview_getvisiblecanvasrect(v, &r);
  return zub::patcher::attr_answer_rect(r, ac, av);
}
long visiblecanvasrect_set(t_patcherview* v, void*, long ac, atom* av) {
  t_rect r{};
  if (!read_rect(ac, av, &r)) return -1;
  // Passes on the view function's own result, unlike the "rect" and "windowrect" sets, which
  // answer 0 once the list could be read.
  return patcherview_setvisiblecanvasrect(v, &r);
}

long unclipped_get(t_patcherview* v, void*, long* ac, atom** av) {
  t_rect r{};
  patcherview_canvasarea(v, false, &r);
  return zub::patcher::attr_answer_rect(r, ac, av);
}

long topview_get(t_patcherview* v, void*, long* ac, atom** av) {
  // The climb starts at the view itself, so a view with no enclosing view is its own top view. For
  // C inside B inside A, the answer for C is A.
  t_patcherview* top = v;
  // Up through the enclosing patcher components; a cycle cannot hold more views than exist.
  for (long guard = patcherview_instances(); guard > 0; --guard) {
    PatcherPart* part = part_of(top);
    t_patcherview* up = part ? part->enclosingView() : nullptr;
    if (!up || up == top) break;
    top = up;
  }
  return zub::patcher::attr_answer_obj(top, ac, av);
}

long viewownswindow_get(t_patcherview* v, void*, long* ac, atom** av) {
  // The order of the tests matters: the window hook is reached only with a holder that is not
  // null, and only when this view owns it.
  const bool owns = v->v_ownsholder && v->v_holder &&
                    zub::hook(&ViewParts::window_isdocument)(v->v_holder);
  return zub::patcher::attr_answer_long(owns ? 1 : 0, ac, av);
}

long owner_set(t_patcherview* v, void*, long ac, atom* av) {
  // The owner is stored; the answer is always the generic error, as callers expect.
  object* o = has_value(ac, av) ? static_cast<object*>(atom_getobj(av)) : nullptr;
  // An object that is already gone is stored as null. An empty list clears the owner in the same
  // way.
  if (o && !object_valid(o)) o = nullptr;
  // Stored before the notification below, so a listener that reads the attribute in response finds
  // the new owner.
  v->v_owner = o;
  // The attribute system notifies only sets that succeed: the change is told here.
  object_notify(v, vsyms().attr_modified, object_attr_get(v, vsyms().owner));
  return -1;
}

long scroll_set(t_patcherview* v, bool horizontal, long ac, atom* av) {
  // Only integer atoms are taken. A float or a symbol is refused and not converted.
  if (!v || !has_value(ac, av) || av[0].type != ATYPE_LONG) return -1;
  // Any nonzero number becomes 1, so 5 is passed on as 1.
  const long on = atom_getlong(av) ? 1 : 0;
  // Both directions are set in one call, so the one that was not asked for is handed back with its
  // present value and stays as it is.
  if (horizontal) return patcherview_setenablescrollbars(v, on, v->v_enablevscroll);
  return patcherview_setenablescrollbars(v, v->v_enablehscroll, on);
}
long hscroll_set(t_patcherview* v, void*, long ac, atom* av) { return scroll_set(v, true, ac, av); }
long vscroll_set(t_patcherview* v, void*, long ac, atom* av) { return scroll_set(v, false, ac, av); }

// Asks the owner first, then the component's selection. The name decides what an empty selection
// means.
long selected_answer(t_patcherview* v, symbol* name, long* ac, atom** av) {
  if (owner_answers(v, name, ac, av)) return 0;
  long n = 0;
  atom* got = nullptr;
  if (PatcherPart* part = part_of(v)) part->getSelectedBoxes(&n, &got);
  // With nothing selected, fonttarget falls back to the patcher itself, while selectedboxes goes
  // on to answer an empty list.
  if (n <= 0 && name == vsyms().fonttarget) {
    // This path does not pass through answer_atoms, which would otherwise free the array.
    if (got) sysmem_freeptr(got);
    return zub::patcher::attr_answer_obj(v->v_patcher, ac, av);
  }
  return answer_atoms(n, got, ac, av);
}
long selectedboxes_get(t_patcherview* v, void*, long* ac, atom** av) {
  return selected_answer(v, vsyms().selectedboxes, ac, av);
}
long selectedboxes_set(t_patcherview* v, void*, long ac, atom* av) {
  // Without a component the set is dropped and still answers 0. The atoms are handed on unchecked,
  // an empty list included.
  if (PatcherPart* part = part_of(v)) part->setSelectedBoxes(ac, av);
  return 0;
}
long fonttarget_get(t_patcherview* v, void*, long* ac, atom** av) {
  PatcherPart* part = part_of(v);
  // A box whose text is being edited comes before the owner's answer and before the selection.
  if (t_jbox* b = part ? part->getEditBox() : nullptr) return zub::patcher::attr_answer_obj(b, ac, av);
  return selected_answer(v, vsyms().fonttarget, ac, av);
}
long selectedlines_get(t_patcherview* v, void*, long* ac, atom** av) {
  long n = 0;
  atom* got = nullptr;
  // Lines come from the component alone; the owner is not asked for them as it is for boxes.
  if (PatcherPart* part = part_of(v)) part->getSelectedLines(&n, &got);
  return answer_atoms(n, got, ac, av);
}
long selectedlines_set(t_patcherview* v, void*, long ac, atom* av) {
  if (PatcherPart* part = part_of(v)) part->setSelectedLines(ac, av);
  return 0;
}
long editbox_get(t_patcherview* v, void*, long* ac, atom** av) {
  PatcherPart* part = part_of(v);
  // With no box being edited the answer is an empty list, not a null object.
  if (t_jbox* b = part ? part->getEditBox() : nullptr) return zub::patcher::attr_answer_obj(b, ac, av);
  *ac = 0;
  return 0;
}

long dirty_get(t_patcherview* v, void*, long* ac, atom** av) {
  // The owner's state hides the patcher's: the patcher is asked only when the owner has no such
  // attribute or its getter fails.
  if (owner_answers(v, vsyms().dirty, ac, av)) return 0;
  return patcher_answers(v, vsyms().dirty, ac, av);
}
long dirty_set(t_patcherview* v, void*, long ac, atom* av) {
  const ViewSyms& k = vsyms();
  object* o = v->v_owner;
  // The owner takes the value only when it has the attribute and its set succeeds; otherwise the
  // patcher gets it. One of them is set, not both.
  if (o && object_valid(o) && object_attr_get(o, k.dirty) &&
      object_attr_setvalueof(o, k.dirty, ac, av) == 0)
    return 0;
  if (v->v_patcher && object_attr_get(v->v_patcher, k.dirty))
    object_attr_setvalueof(v->v_patcher, k.dirty, ac, av);
  return 0;
}

// The text is translated at each call, so the symbol depends on the language in use and must not
// be compared with a fixed name.
symbol* sub_patch() { return gensym(zub::str_tr("sub patch")); }

// The sources in order are the owner's title, the title stored at the view, and then one worked
// out from the patcher.
long title_get(t_patcherview* v, void*, long* ac, atom** av) {
  const ViewSyms& k = vsyms();
  if (owner_answers(v, k.title, ac, av)) return 0;
  if (v->v_title) return zub::patcher::attr_answer_sym(v->v_title, ac, av);
  t_jpatcher* p = v->v_patcher;
  // Filled in by jpatcher_get_windowtitle and left at 0 when there is no patcher.
  long override = 0;
  symbol* w = p ? jpatcher_get_windowtitle(p, &override) : nullptr;
  const bool missing = !w || w == k.empty;
  // A patcher that sits in a box, has no title override and is not an edited abstraction gets
  // brackets: the window title "filter" becomes "[filter]", and a missing one becomes the
  // translated "sub patch" in brackets.
  if (p && p->p_box && !override && !p->p_editedabstraction) {
    const std::string text = "[" + std::string((missing ? sub_patch() : w)->name) + "]";
    return zub::patcher::attr_answer_sym(gensym(text.c_str()), ac, av);
  }
  // A locked view outside presentation answers the window title as it stands, even when it is
  // empty. Other views put the translated "sub patch" in place of a missing one.
  if (v->v_locked && !v->v_presentation) return zub::patcher::attr_answer_sym(w, ac, av);
  return zub::patcher::attr_answer_sym(missing ? sub_patch() : w, ac, av);
}

long titleoverride_get(t_patcherview* v, void*, long* ac, atom** av) {
  object* o = v->v_owner;
  // It is enough that the owner has a title attribute; its value is not read. A title stored at
  // the view counts as well, so this follows the order in title_get.
  if ((o && object_valid(o) && object_attr_get(o, vsyms().title)) || v->v_title)
    return zub::patcher::attr_answer_long(1, ac, av);
  long override = 0;
  if (v->v_patcher) jpatcher_get_windowtitle(v->v_patcher, &override);
  return zub::patcher::attr_answer_long(override ? 1 : 0, ac, av);
}

// Shared by the name and file attributes: the owner's answer, else the patcher's, else an empty
// list.
long forwarded(t_patcherview* v, symbol* name, long* ac, atom** av) {
  if (owner_answers(v, name, ac, av)) return 0;
  return patcher_answers(v, name, ac, av);
}
long name_get(t_patcherview* v, void*, long* ac, atom** av) {
  return forwarded(v, vsyms().name, ac, av);
}
long filepath_get(t_patcherview* v, void*, long* ac, atom** av) {
  return forwarded(v, vsyms().filepath, ac, av);
}
long savefilepath_get(t_patcherview* v, void*, long* ac, atom** av) {
  return forwarded(v, vsyms().savefilepath, ac, av);
}
long filename_get(t_patcherview* v, void*, long* ac, atom** av) {
  return forwarded(v, vsyms().filename, ac, av);
}

long bgcolor_get(t_patcherview* v, void*, long* ac, atom** av) {
  // The view has no colour of its own. The get and the set both work on the patcher's
  // "locked_bgcolor", whether or not this view is locked, so a set changes the patcher.
  return patcher_answers(v, vsyms().locked_bgcolor, ac, av);
}
long bgcolor_set(t_patcherview* v, void*, long ac, atom* av) {
  if (!v || !v->v_patcher) return -1;
  // Any error of the patcher's set is reported as plain -1.
  return object_attr_setvalueof(v->v_patcher, vsyms().locked_bgcolor, ac, av) == 0 ? 0 : -1;
}

long grid_set(t_patcherview* v, void*, long ac, atom* av) {
  if (!has_value(ac, av)) return -1;
  // Reduced to 0 or 1 so that it can be compared with the stored flag: setting 7 over a stored 1
  // is no change and repaints nothing.
  const char on = atom_getlong(av) ? 1 : 0;
  if (on == v->v_grid) return 0;
  v->v_grid = on;
  if (PatcherPart* part = part_of(v)) part->repaintContent();
  return 0;
}

long toolbarid_set(t_patcherview* v, void*, long ac, atom* av) {
  if (!has_value(ac, av)) return -1;
  symbol* id = atom_getsym(av);
  // Kept because the frame is told only when one named toolbar replaces another while the toolbar
  // shows. The first id a view gets replaces null or the empty symbol and does not count.
  symbol* old = v->v_toolbarid;
  // Stored before the frame is told, so a rebuild started by toolbarChanged can read the new id.
  v->v_toolbarid = id;
  if (id != old && old && old != vsyms().empty && v->v_toolbarvisible && v->v_framecomponent)
    v->v_framecomponent->toolbarChanged();
  return 0;
}

long toolbarvisible_set(t_patcherview* v, void*, long ac, atom* av) {
  if (!has_value(ac, av)) return -1;
  PatcherPart* part = part_of(v);
  // In full screen the set answers success and changes nothing, neither the frame nor the stored
  // flag.
  if (part && part->isFullScreen()) return 0;
  const char on = atom_getlong(av) ? 1 : 0;
  // The frame is touched only on a real change. While it works, v_toolbarvisible still holds the
  // old value, because the field is written after these calls.
  if (on != v->v_toolbarvisible) {
    if (FramePart* frame = v->v_framecomponent) {
      frame->setToolbarMode(on ? 2 : 0, true);
      if (on) frame->toolbarChanged();
    }
  }
  // Stored even without a frame, so the wish is kept in the record.
  v->v_toolbarvisible = on;
  return 0;
}

long explorertarget_set(t_patcherview* v, void*, long ac, atom* av) {
  // Remembered before the field is overwritten, because the old target is redrawn at the end, when
  // the field no longer names it.
  object* previous = v->v_explorertarget;
  object* target = has_value(ac, av) ? static_cast<object*>(atom_getobj(av)) : nullptr;
  v->v_explorertarget = target && object_valid(target) ? target : nullptr;
  // The cast to a box relies on the class test, and the class may be read only after object_valid
  // has passed.
  if (previous && object_valid(previous) && class_is_box(object_class(previous)))
    jbox_redraw(reinterpret_cast<t_jbox*>(previous));
  return 0;
}

long drawerwidth_get(t_patcherview* v, void*, long* ac, atom** av) {
  long width = v->v_drawerwidth;
  object* wind = v->v_holder ? zub::hook(&ViewParts::window_getwind)(v->v_holder) : nullptr;
  // A view without a window object is asked about in its own name.
  object* asked = wind ? wind : reinterpret_cast<object*>(v);
  // When the hook reports that the window has grow, the stored width is the answer. Otherwise it
  // is replaced by the room left on the display.
  if (!zub::hook(&ViewParts::window_hasgrow)(asked)) {
    t_rect r{};
    patcherview_getrect(v, &r);
    const double right = r.x + r.width;
    t_rect display{};
    zub::hook(&ViewParts::display_rect_forpoint)(right, r.y, &display);
    // Room from 40 units right of the view's edge to the display's right edge. A view at x = 100
    // with width 800 ends at 900, so on a display that ends at 1440 the width is 1440 - 940 = 500.
    // It is negative when the view reaches closer than 40 units or beyond.
    const double room = (display.x + display.width) - (right + 40.0);
    // Clamped before the conversion, since turning a double outside the range of long into a long
    // is undefined. An infinite or undefined room gives 0.
    width = std::isfinite(room) ? long(std::clamp(room, -1e6, 1e6)) : 0;
  }
  return zub::patcher::attr_answer_long(width, ac, av);
}

// ---- registration ----

struct Registrar {
  // Must stay the first member: Registrar r{c} fills it by position, and the symbols take their
  // defaults.
  zubclass* c;
  symbol* ch = gensym("char");
  symbol* lg = gensym("long");
  symbol* f64 = gensym("float64");
  symbol* ob = gensym("object");
  symbol* sy = gensym("symbol");

  // For attributes kept in a field of the record. Where the getter or setter is null the attribute
  // system works on the field directly, so the type symbol has to match the field's type.
  void offset(const char* name, symbol* type, long flags, method get, method set, size_t off) {
    class_addattr(c, attr_offset_new(name, type, flags, get, set, long(off)));
  }
  // For attributes without a field: what is read or written is wholly up to the two functions.
  void computed(const char* name, symbol* type, long flags, method get, method set) {
    class_addattr(c, attribute_new(name, type, flags, get, set));
  }
  void rect(const char* name, long flags, method get, method set) {
    // Four doubles with no count field and offset 0, so these values must pass through the given
    // functions. A rectangle stored in the record cannot be registered this way.
    class_addattr(c, attr_offset_array_new(name, f64, 4, flags, get, set, 0, 0));
  }
};

template <typename F>
method M(F f) {
  return zub::to_method(f);
}

}  // namespace

void patcherview_addattributes(zubclass* c) {
  Registrar r{c};
#define OFF(field) offsetof(t_patcherview, field)
  r.offset("visible", r.ch, 0, nullptr, M(&visible_set), OFF(v_visible));
  r.offset("locked", r.ch, 0, nullptr, M(&locked_set), OFF(v_locked));
  r.offset("unlockedinteraction", r.ch, 0, nullptr, nullptr, OFF(v_unlockedinteraction));
  r.offset("presentation", r.ch, 0, nullptr, M(&presentation_set), OFF(v_presentation));
  r.computed("zoomfactor", r.f64, 0, M(&zoom_get), M(&zoom_set));
  r.computed("nextview", r.ob, kReadOnly, M(&nextview_get), nullptr);
  r.rect("rect", 0, M(&rect_get), M(&rect_set));
  r.rect("windowrect", 0, M(&windowrect_get), M(&windowrect_set));
  r.rect("viewspan", kReadOnly, M(&viewspan_get), nullptr);
  // Stored in the record as four doubles and used without functions, so it needs the real offset
  // that r.rect does not take.
  class_addattr(c, attr_offset_array_new("minimumviewspan", r.f64, 4, 0, nullptr, nullptr, 0,
                                         long(OFF(v_minimumviewspan))));
  r.rect("visiblecanvasrect", 0, M(&visiblecanvasrect_get), M(&visiblecanvasrect_set));
  r.rect("unclippedcanvasrect", kReadOnly, M(&unclipped_get), nullptr);
  r.offset("patcher", r.ob, kReadOnly, nullptr, nullptr, OFF(v_patcher));
  r.computed("topview", r.ob, kReadOnly, M(&topview_get), nullptr);
  r.computed("viewownswindow", r.ob, kReadOnly, M(&viewownswindow_get), nullptr);
  r.offset("owner", r.ob, 0, nullptr, M(&owner_set), OFF(v_owner));
  r.offset("listwindow", r.ch, 0, nullptr, nullptr, OFF(v_listwindow));
  r.offset("enablehscroll", r.ch, 0, nullptr, M(&hscroll_set), OFF(v_enablehscroll));
  r.offset("enablevscroll", r.ch, 0, nullptr, M(&vscroll_set), OFF(v_enablevscroll));
  // Second names for the two scroll attributes above. They share field and setter, so both names
  // always read alike.
  r.offset("hashorizscroll", r.ch, 0, nullptr, M(&hscroll_set), OFF(v_enablehscroll));
  r.offset("hasvertscroll", r.ch, 0, nullptr, M(&vscroll_set), OFF(v_enablevscroll));
  r.computed("selectedboxes", r.ob, 0, M(&selectedboxes_get), M(&selectedboxes_set));
  r.computed("fonttarget", r.ob, kReadOnly, M(&fonttarget_get), nullptr);
  r.computed("selectedlines", r.ob, 0, M(&selectedlines_get), M(&selectedlines_set));
  r.computed("editbox", r.ob, kReadOnly, M(&editbox_get), nullptr);
  r.computed("dirty", r.ch, 0, M(&dirty_get), M(&dirty_set));
  // A getter without a setter: a set writes v_title directly, and title_get then finds it ahead of
  // the patcher's window title.
  r.offset("title", r.sy, 0, M(&title_get), nullptr, OFF(v_title));
  r.computed("titleoverride", r.ch, kReadOnly, M(&titleoverride_get), nullptr);
  r.computed("name", r.sy, kReadOnly, M(&name_get), nullptr);
  r.computed("filepath", r.sy, kReadOnly, M(&filepath_get), nullptr);
  r.computed("savefilepath", r.sy, kReadOnly, M(&savefilepath_get), nullptr);
  r.computed("filename", r.sy, kReadOnly, M(&filename_get), nullptr);
  r.rect("bgcolor", 0, M(&bgcolor_get), M(&bgcolor_set));
  r.offset("active", r.ch, 0, nullptr, nullptr, OFF(v_active));
  r.offset("showcpuusage", r.ch, 0, nullptr, nullptr, OFF(v_showcpuusage));
  r.offset("grid", r.ch, 0, nullptr, M(&grid_set), OFF(v_grid));
  r.offset("gridsnap", r.ch, 0, nullptr, nullptr, OFF(v_gridsnap));
  r.offset("snaptoobjects", r.ch, 0, nullptr, nullptr, OFF(v_snaptoobjects));
  r.offset("toolbarid", r.sy, 0, nullptr, M(&toolbarid_set), OFF(v_toolbarid));
  r.offset("toolbarvisible", r.ch, 0, nullptr, M(&toolbarvisible_set), OFF(v_toolbarvisible));
  r.offset("keydelegate", r.ob, 0, nullptr, nullptr, OFF(v_keydelegate));
  r.offset("explorertarget", r.ob, 0, nullptr, M(&explorertarget_set), OFF(v_explorertarget));
  r.offset("captionowner", r.ob, 0, nullptr, nullptr, OFF(v_captionowner));
  r.offset("fitinwindow", r.ch, 0, nullptr, nullptr, OFF(v_fitinwindow));
  // A set stores the width, but a get may answer the room on the display instead, so the value
  // read can differ from the one set.
  r.offset("drawerwidth", r.lg, 0, M(&drawerwidth_get), nullptr, OFF(v_drawerwidth));
  r.offset("overridelockedcommandenable", r.ch, 0, nullptr, nullptr,
           OFF(v_overridelockedcommandenable));
  r.offset("findmaster", r.ob, 0, nullptr, nullptr, OFF(v_findmaster));
  r.offset("drawercontroller", r.ob, 0, nullptr, nullptr, OFF(v_drawercontroller));
#undef OFF
}

}  // namespace zub::ui
