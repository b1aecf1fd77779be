// The model's notices to a view: "patchernotify", "boxnotify" and "linenotify", each with the
// change and its subject, turned into operations of the view's patcher component (each family
// looks its change up in one table, in constant time); the view's "notify"; and the first build
// of the components when a view is made.
#include <cstddef>
#include <cstdint>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"
#include "patcher/box.h"
#include "patcher/records.h"
#include "ui/patcherview/patcherview.h"
#include "ui/patcherview/viewparts.h"
#include "ui/patcherview/viewsyms.h"

namespace zub::ui {

namespace {

// A table from interned change names to handlers: open addressing over the symbols' addresses,
// sized so that a name is found in one or two probes.
template <typename Handler>
class NoticeTable {
 public:
  // Interns the name and probes from its hash slot past the slots of other symbols to the first
  // that is empty or already holds it, so adding a name again replaces its handler. At least one
  // of the slots has to stay empty, because the search for an absent name stops only there.
  void add(const char* name, Handler h) {
    symbol* s = gensym(name);
    size_t i = slot(s);
    while (keys_[i] && keys_[i] != s) i = (i + 1) & (kSlots - 1);
    keys_[i] = s;
    handlers_[i] = h;
  }
  // Compares addresses, not text, so the symbol must be the interned one. An empty slot proves the
  // name absent, since entries are not removed once added; a null symbol finds nothing.
  Handler find(symbol* s) const {
    size_t i = slot(s);
    while (keys_[i]) {
      if (keys_[i] == s) return handlers_[i];
      i = (i + 1) & (kSlots - 1);
    }
    return nullptr;
  }

 private:
  // A power of two, so that the mask wraps a probe from 255 to 0. It goes with the shift by 56 in
  // `slot`, which leaves the 8 bits that index 256 slots: change both together.
  static constexpr size_t kSlots = 256;
  static size_t slot(symbol* s) {
    // The shift drops the low address bits, which alignment tends to make equal, and the
    // multiplication spreads the rest into the top byte. Addresses 0x10 and 0x20 become 1 and 2,
    // and land in slots 158 and 60.
    const uint64_t a = reinterpret_cast<uintptr_t>(s) >> 4;
    return size_t((a * 0x9E3779B97F4A7C15ull) >> 56) & (kSlots - 1);
  }
  // A null key marks an empty slot, and the handler at an index belongs to the key at the same
  // index.
  symbol* keys_[kSlots] = {};
  Handler handlers_[kSlots] = {};
};

using PatcherHandler = void (*)(t_patcherview*, t_jpatcher*);
using BoxHandler = void (*)(t_patcherview*, t_jbox*);
using LineHandler = void (*)(t_patcherview*, t_jpatchline*);

// Sets the queue element and does not search here, so a notice returns without waiting for the
// find bar's search.
void setfind(t_patcherview* v) {
  if (v->v_findqueue) qelem_set(v->v_findqueue);
}

// The view is the sender, so this reaches the objects attached to the view, with the box as data.
void notify_clients(t_patcherview* v, symbol* msg, void* data) { object_notify(v, msg, data); }

// The view's attribute of the name takes the patcher's value, through the view's setter.
void take_patcher_attr(t_patcherview* v, t_jpatcher* p, symbol* name) {
  // A patcher without the attribute leaves the view's own value as it is.
  if (!p || !object_attr_get(p, name)) return;
  atom a;
  atom_setlong(&a, object_attr_getlong(p, name));
  object_attr_setvalueof(v, name, 1, &a);
}

// ---- patcher notices ----

const NoticeTable<PatcherHandler>& patcher_table() {
  // Built on the first call and constant afterwards. The handlers capture nothing, which is what
  // lets them convert to plain function pointers.
  static const NoticeTable<PatcherHandler> t = [] {
    NoticeTable<PatcherHandler> t;
    auto repaint = [](t_patcherview* v, t_jpatcher*) {
      if (v->v_patchercomponent) v->v_patchercomponent->repaintContent();
    };
    t.add("redraw", repaint);
    t.add("title", [](t_patcherview* v, t_jpatcher*) { patcherview_updatetitle(v); });
    t.add("filepath", [](t_patcherview*, t_jpatcher*) {});
    t.add("rect", [](t_patcherview* v, t_jpatcher* p) {
      if (v->v_patchercomponent) v->v_patchercomponent->patchernotify_rect(p);
    });
    auto bgcolor = [](t_patcherview* v, t_jpatcher* p) {
      if (v->v_patchercomponent) v->v_patchercomponent->patchernotify_bgcolor(p);
    };
    t.add("bgcolor", bgcolor);
    t.add("locked_bgcolor", bgcolor);
    // The component is told first, while the view still exists. After `object_free` the view
    // pointer is dead, so nothing may follow it here, and `pv_patchernotify` must not touch the
    // view once a handler has returned.
    t.add("free", [](t_patcherview* v, t_jpatcher* p) {
      if (v->v_patchercomponent) v->v_patchercomponent->patchernotify_free(p);
      // A view never outlives its patcher.
      object_free(v);
    });
    t.add("vis", [](t_patcherview* v, t_jpatcher*) { patcherview_dovisible(v, 1); });
    t.add("invis", [](t_patcherview* v, t_jpatcher*) { patcherview_invis(v); });
    t.add("bglocked", [](t_patcherview* v, t_jpatcher* p) {
      if (v->v_patchercomponent) v->v_patchercomponent->patchernotify_bglocked(p);
    });
    // The window hears of the change only when the view has a holder; the title is updated in
    // either case.
    t.add("imbed", [](t_patcherview* v, t_jpatcher*) {
      if (v->v_holder) zub::hook(&ViewParts::window_imbed)(v->v_holder);
      patcherview_updatetitle(v);
    });
    t.add("snaptogrid", repaint);
    t.add("toolbarvisible",
          [](t_patcherview* v, t_jpatcher* p) { take_patcher_attr(v, p, vsyms().toolbarvisible); });
    t.add("enablehscroll",
          [](t_patcherview* v, t_jpatcher* p) { take_patcher_attr(v, p, vsyms().enablehscroll); });
    t.add("enablevscroll",
          [](t_patcherview* v, t_jpatcher* p) { take_patcher_attr(v, p, vsyms().enablevscroll); });
    t.add("obtrusiveerror", [](t_patcherview* v, t_jpatcher*) {
      if (v->v_framecomponent) v->v_framecomponent->updateObtrusiveErrors();
    });
    // Read from the patcher's field, not through `take_patcher_attr`, which carries longs only. A
    // null id is replaced by a symbol, so the view's setter is not handed a null one.
    t.add("toolbarid", [](t_patcherview* v, t_jpatcher* p) {
      if (!p) return;
      atom a;
      atom_setsym(&a, p->p_toolbarid ? p->p_toolbarid : vsyms().empty);
      object_attr_setvalueof(v, vsyms().toolbarid, 1, &a);
    });
    t.add("tabschanged", [](t_patcherview* v, t_jpatcher*) {
      if (v->v_framecomponent) v->v_framecomponent->updateTabs();
    });
    return t;
  }();
  return t;
}

// ---- box notices ----

void moved_or_resized(t_patcherview* v, t_jbox* b) {
  // The box is the sender and the view the data, so whoever is attached to the box can tell in
  // which view it moved.
  object_notify(b, vsyms().moved_or_resized, v);
}

// The box is asked only when it has the method, and the result is just tested for null, not used
// as a pointer.
bool box_shows_view(t_jbox* b) {
  const ViewSyms& k = vsyms();
  if (!zgetfn(b, k.displaycontainingview)) return false;
  return object_method(b, k.displaycontainingview) != nullptr;
}

const NoticeTable<BoxHandler>& box_table() {
  static const NoticeTable<BoxHandler> t = [] {
    NoticeTable<BoxHandler> t;
// Relies on the enclosing lambda naming its parameters v and b. Without a component only this call
// is skipped; the rest of the handler still runs.
#define PART(op) \
  if (PatcherPart* part = v->v_patchercomponent) part->op(b)
    // The component takes the new rectangle before the box's clients are told. The change is named
    // "patching_rect", but the operation is `boxnotify_rect`, so the two names cannot be derived
    // from each other.
    t.add("patching_rect", [](t_patcherview* v, t_jbox* b) {
      PART(boxnotify_rect);
      moved_or_resized(v, b);
    });
    t.add("hidden", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_hidden); });
    // Both varname changes end in an empty handler, with the same result as a name the table
    // lacks.
    t.add("varname_set", [](t_patcherview*, t_jbox*) {});
    t.add("varname_unset", [](t_patcherview*, t_jbox*) {});
    t.add("canhilite", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_canhilite); });
    t.add("background", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_background); });
    t.add("ignoreclick", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_ignoreclick); });
    // The component comes first, so the box is already in place there when the view's clients hear
    // of it. Bounds and visibility are set up again only for a box that displays a view inside it,
    // after the box was told of the visibility change.
    t.add("newobject", [](t_patcherview* v, t_jbox* b) {
      PART(boxnotify_newobject);
      notify_clients(v, vsyms().boxnotify_newobject, b);
      if (zub::hook(&ViewParts::box_displays_containingview)(b)) {
        zub::hook(&ViewParts::box_viewvisibilitychanged)(b);
        if (v->v_patchercomponent) v->v_patchercomponent->initBoundsAndVisibility();
      }
      setfind(v);
    });
    // The box is still a valid object at this point, as `pv_boxnotify` has checked, so clients may
    // look at it while they drop it. The search is set again because its results may include the
    // box.
    t.add("free", [](t_patcherview* v, t_jbox* b) {
      PART(boxnotify_free);
      notify_clients(v, vsyms().boxnotify_freeobject, b);
      setfind(v);
    });
    // The box frees its inner view before this view is told to forget the component that showed
    // it.
    t.add("freecontainedview", [](t_patcherview* v, t_jbox* b) {
      if (!box_shows_view(b)) return;
      object_method(b, vsyms().freepatcherview, v);
      object_method(v, vsyms().forgetcontainedcomponent, b);
    });
    t.add("rebuildcontainedview", [](t_patcherview* v, t_jbox* b) {
      if (box_shows_view(b)) object_method(b, vsyms().internalnewpatcherview, v);
    });
    t.add("viewvisibilitychanged", [](t_patcherview* v, t_jbox* b) {
      // A box that cannot show its patcher here: no later change has this name either.
      if (!zub::hook(&ViewParts::box_can_display_containingview)(b, v)) return;
      // Free followed by new makes the component take the box afresh, although the box itself
      // lives on. The view's clients are not told, since for them no box came or went.
      PART(boxnotify_free);
      PART(boxnotify_newobject);
      zub::hook(&ViewParts::box_viewvisibilitychanged)(b);
      if (PatcherPart* part = v->v_patchercomponent) {
        atom a;
        atom_setobj(&a, b);
        // Selects exactly this box, so whatever else was selected in the view no longer is.
        part->setSelectedBoxes(1, &a);
        part->initBoundsAndVisibility();
      }
    });
    t.add("redraw", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_redraw); });
    t.add("redrawcontents", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_redrawcontents); });
    t.add("color", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_color); });
    t.add("textmargins", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_textmargins); });
    t.add("grabfocus", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_grabfocus); });
    // Besides new and freed boxes, this is the one box change passed on to the view's clients.
    t.add("zorder", [](t_patcherview* v, t_jbox* b) {
      PART(boxnotify_zorder);
      notify_clients(v, vsyms().boxnotify_zorder, b);
    });
    t.add("outline", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_outline); });
    t.add("fontchanged", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_fontchanged); });
    t.add("inletoutlet", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_inletoutlet); });
    t.add("presentation_rect", [](t_patcherview* v, t_jbox* b) {
      PART(boxnotify_presentation_rect);
      moved_or_resized(v, b);
    });
    t.add("presentation", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_presentation); });
    t.add("opaque", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_opaque); });
    t.add("useimagebuffer", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_useimagebuffer); });
    t.add("annotation", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_annotation); });
    t.add("textchanged", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_textchanged); });
    t.add("textcolor", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_textcolor); });
    t.add("readonly", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_readonly); });
    t.add("wordwrap", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_wordwrap); });
    t.add("useellipsis", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_useellipsis); });
    t.add("autoscroll", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_autoscroll); });
    t.add("wantsreturn", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_wantsreturn); });
    t.add("wantstab", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_wantstab); });
    t.add("showcaption", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_showcaption); });
    t.add("hidecaption", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_hidecaption); });
    t.add("editonclick", [](t_patcherview* v, t_jbox* b) { PART(boxnotify_editonclick); });
#undef PART
    return t;
  }();
  return t;
}

// ---- cord notices ----

const NoticeTable<LineHandler>& line_table() {
  static const NoticeTable<LineHandler> t = [] {
    NoticeTable<LineHandler> t;
// The text of the name and the component's method come from one token: `color` registers "color"
// and calls `linenotify_color`. An operation added to the list in the header therefore gets its
// entry here without further work.
#define LINE(name)                                                   \
  t.add(#name, [](t_patcherview* v, t_jpatchline* l) {               \
    if (PatcherPart* part = v->v_patchercomponent) part->linenotify_##name(l); \
  });
    ZUB_LINENOTIFY_OPERATIONS(LINE)
#undef LINE
    return t;
  }();
  return t;
}

// The change and the subject of a notice: false for fewer than two atoms or a change that is not
// a symbol.
bool notice(long argc, atom* argv, symbol** change, object** subject) {
  if (argc < 2 || !argv || argv[0].type != ATYPE_SYMBOL) return false;
  *change = argv[0].value.w_sym;
  *subject = argv[1].type == ATYPE_OBJECT ? argv[1].value.w_obj : nullptr;
  return true;
}

void* pv_patchernotify(t_patcherview* v, symbol*, long argc, atom* argv) {
  symbol* change = nullptr;
  object* subject = nullptr;
  if (!notice(argc, argv, &change, &subject)) return nullptr;
  // A missing or no longer valid subject stands for the view's own patcher, so a notice may leave
  // it out.
  if (PatcherHandler h = patcher_table().find(change))
    h(v, subject && object_valid(subject) ? reinterpret_cast<t_jpatcher*>(subject) : v->v_patcher);
  return nullptr;
}

void* pv_boxnotify(t_patcherview* v, symbol*, long argc, atom* argv) {
  symbol* change = nullptr;
  object* subject = nullptr;
  if (!notice(argc, argv, &change, &subject) || !subject) return nullptr;
  // The lookup comes before the checks of the subject, so a change without a handler ends here.
  BoxHandler h = box_table().find(change);
  if (!h) return nullptr;
  // The cast below needs a real box: an invalid subject gives no class, and an object of another
  // kind fails the second test.
  zubclass* c = object_valid_class(subject);
  if (!c || !class_is_box(c)) return nullptr;
  h(v, reinterpret_cast<t_jbox*>(subject));
  return nullptr;
}

void* pv_linenotify(t_patcherview* v, symbol*, long argc, atom* argv) {
  symbol* change = nullptr;
  object* subject = nullptr;
  if (!notice(argc, argv, &change, &subject) || !subject) return nullptr;
  // The sender has to pass a cord as the subject; what is tested here is that the object is still
  // valid.
  LineHandler h = line_table().find(change);
  if (h && object_valid(subject)) h(v, reinterpret_cast<t_jpatchline*>(subject));
  return nullptr;
}

long pv_notify(t_patcherview* v, symbol*, symbol* msg, void* sender, void*) {
  const ViewSyms& k = vsyms();
  if (msg == k.free) {
    // The view keeps a plain pointer to this target, so it is cleared when the target goes, or it
    // would dangle.
    if (sender && sender == v->v_explorertarget) v->v_explorertarget = nullptr;
    if (sender) object_detach_byptr(v, sender);
  } else if (msg == k.begintransaction || msg == k.endtransaction) {
    // A view without a frame of its own uses the frame of its root view, so a transaction in a
    // nested view still updates the toolbar around it.
    FramePart* frame = v->v_framecomponent;
    if (!frame) {
      t_patcherview* root = patcherview_rootview(v);
      frame = root ? root->v_framecomponent : nullptr;
    }
    if (frame) frame->updateToolbarTimers();
  }
  return 0;
}

}  // namespace

void patcherview_addnotices(zubclass* c) {
  // The tables are built once, with the class.
  patcher_table();
  box_table();
  line_table();
  class_addmethod(c, zub::to_method(&pv_patchernotify), "patchernotify", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&pv_boxnotify), "boxnotify", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&pv_linenotify), "linenotify", ATYPE_GIMME, 0);
  // Registered directly because it takes message, sender and data as plain arguments, where the
  // three above take atoms.
  zub::add_direct<&pv_notify>(c, "notify");
}

void patcherview_init(t_patcherview* v) {
  PatcherPart* part = v ? v->v_patchercomponent : nullptr;
  // Without a component there is nothing to fill, so a program that makes none passes through here
  // unchanged.
  if (!part || !v->v_patcher) return;
  t_jpatcher* p = v->v_patcher;
  // Calls the component directly and not through `box_table`, so the first build sends no client
  // notices and sets no search. Boxes go before cords, so that the component has been given the
  // boxes when the cords that join them arrive.
  if (p->p_boxes)
    for (llelem* e = p->p_boxes->head; e; e = e->next)
      if (e->thing) part->boxnotify_newobject(static_cast<t_jbox*>(e->thing));
  if (p->p_lines)
    for (llelem* e = p->p_lines->head; e; e = e->next)
      if (e->thing) part->linenotify_newobject(static_cast<t_jpatchline*>(e->thing));
  // The view span and the background lock come last, when the contents they apply to are in the
  // component.
  part->patcherviewnotify_viewspan();
  part->patchernotify_bglocked(p);
}

}  // namespace zub::ui
