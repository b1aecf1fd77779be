/*
 * Creates, shows, activates, hides and frees the view object that ties a patcher to its patcher
 * component, frame and window, and registers its class. The constructor builds the component, then
 * a frame and a window where the arguments call for them, and links the view to the patcher last.
 * Showing and hiding go through patcherview_dovisible and patcherview_invis, which keep the
 * patcher's count of visible views in step and tell the boxes. Closing frees either this view or
 * the whole patcher, depending on what else still uses it. The user interface parts are reached
 * through ViewParts hooks, and patcherview_install_services gives the patcher side its way back
 * into views and drag records. patcherview_initclass has to run before a view can be made.
 */
#include "ui/patcherview/patcherview.h"
#include "ui/boxview/jboxview.h"

#include <cmath>
#include <cstddef>

#include "graphics/rounding.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"
#include "kernel/system/quittask.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"
#include "patcher/box.h"
#include "patcher/newobj.h"
#include "patcher/patcher.h"
#include "patcher/patchernotify.h"
#include "patcher/patcherops.h"
#include "patcher/records.h"
#include "patcher/services.h"
#include "ui/patcherview/viewcommands.h"
#include "ui/boxcomponent/boxlayer.h"
#include "ui/patcherview/viewparts.h"
#include "ui/patcherview/viewexport.h"
#include "ui/patcherview/viewtoolkit.h"
#if defined(ZUB_UI_WINDOWS)
#include "ui/patcherview/viewfind.h"
#endif
#include "ui/patcherview/viewsyms.h"
#include "ui/popups/jclue.h"
#include "ui/popups/jdrag.h"

namespace zub::ui {

namespace {

// Null until patcherview_initclass has finished. It stops a second registration, makes
// patcherview_makeview return null, and lets as_view reject all objects before the class exists.
zubclass* g_patcherview_class = nullptr;

// The validity test comes before the class name is read, so the casts to t_jdrag below are reached
// only for a valid object of class "jdrag".
bool is_drag(object* o) {
  static symbol* const s_jdrag = gensym("jdrag");
  return o && zub::object_valid(o) && object_classname(o) == s_jdrag;
}
// Raised as the constructor's last step and lowered in patcherview_free. The constructor's early
// exits come before the view is allocated, so they leave the count alone.
long g_live_views = 0;

void publish_count() {
  static symbol* const s_instances = gensym("patcherview_instances");
  zub::hook(&zub::AppServices::zubdebug_setformat)(s_instances, "l", g_live_views);
}

// A coordinate of a document made an integer: NaN is 0, the value is held to what a window can
// take, then rounded as the drawing layer rounds.
int doc_coord(double v) {
  // NaN has to be caught first: it compares false with both limits and would pass through them to
  // the rounding. With the limits, 2.5e7 becomes 1000000 and -3e9 becomes -1000000.
  if (std::isnan(v)) return 0;
  if (v > 1e6) v = 1e6;
  if (v < -1e6) v = -1e6;
  return gfx::round_int(v);
}

// A null patcher and a missing attribute both read as 0, so callers comparing view counts take
// that as "no views" and need no check of their own.
long patcher_long(t_jpatcher* p, symbol* name) {
  if (!p || !object_attr_get(p, name)) return 0;
  return object_attr_getlong(p, name);
}

// Sends the message to the object when it has a method for it.
void send_if(void* x, symbol* s, void* arg = nullptr) {
  if (x && object_valid(x) && zgetfn(x, s)) object_method(x, s, arg);
}

}  // namespace

void patcherview_tellboxes(t_patcherview* v, symbol* s) {
  t_jpatcher* p = v->v_patcher;
  if (!p || !p->p_boxes) return;
  for (llelem* e = p->p_boxes->head; e; e = e->next) {
    auto* b = static_cast<t_jbox*>(e->thing);
    if (!b) continue;
    // A box that is its own object (a box class of the interface) hears it itself.
    object* o = jbox_get_object(b);
    // The view is passed as the argument, so a box shown in several views can tell which one is
    // meant. A box without an object gets the message itself.
    send_if(o ? o : reinterpret_cast<object*>(b), s, v);
  }
}

namespace {

void notify_attr(t_patcherview* v, symbol* name) {
  object_notify(v, vsyms().attr_modified, object_attr_get(v, name));
}

// The field is cleared before the list is released, so code that runs during the release finds no
// list, and a second call does nothing. Both hiding and freeing a view come through here.
void release_tempwindows(t_patcherview* v) {
  if (!v->v_tempwindows) return;
  linklist* l = v->v_tempwindows;
  v->v_tempwindows = nullptr;
  linklist_chuck(l);
}

void findqueue_fn(t_patcherview* v) { zub::hook(&ViewParts::find_run)(v); }

// Leaves the state a new view starts with: no arrays, counts of 0, and -1 as the index because 0
// would be a valid position.
void clear_findresults(t_patcherview* v) {
  if (v->v_findresults) sysmem_freeptr(v->v_findresults);
  if (v->v_findsubresults) sysmem_freeptr(v->v_findsubresults);
  v->v_findresults = v->v_findsubresults = nullptr;
  v->v_findcount = v->v_findsubcount = 0;
  v->v_findindex = -1;
}

// The box a patcher's "defaultfocusbox" names: by scripting name first, then by id.
t_jbox* defaultfocusbox(t_jpatcher* p) {
  symbol* name = p->p_defaultfocusbox;
  if (!name || name == vsyms().empty) return nullptr;
  if (t_jbox* b = jpatcher_getnamedbox(p, name)) return b;
  return jpatcher_getboxfromid(p, name);
}

// Takes the patcher, then optionally either an owner object or a window class symbol with
// arguments for that window. For a symbol, n counts it and what follows: (patcher, class, a, b)
// gives argc 4 and n 3, and the window later receives (view, a, b). With an owner or with the
// patcher alone, n stays 1 and the class stays jwind. A missing or invalid patcher returns null
// before anything is allocated.
void* patcherview_new(symbol*, long argc, atom* argv) {
  const ViewSyms& k = vsyms();
  if (argc < 1 || !argv || argv[0].type != ATYPE_OBJECT || !argv[0].value.w_obj) return nullptr;
  auto* p = reinterpret_cast<t_jpatcher*>(argv[0].value.w_obj);
  if (!object_valid(p)) return nullptr;
  symbol* windowclass = k.jwind;
  long n = 1;
  object* owner = nullptr;
  if (argc >= 2) {
    if (argv[1].type == ATYPE_OBJECT) {
      owner = argv[1].value.w_obj;
    } else if (argv[1].type == ATYPE_SYMBOL) {
      windowclass = argv[1].value.w_sym;
      n = argc - 1;
    }
  }

  auto* v = static_cast<t_patcherview*>(object_alloc(g_patcherview_class));
  if (!v) return nullptr;
  object_register(k.nobox, symbol_unique(), v);
  object_attach_byptr(p, v);
  object_attach_byptr(v, v);
  v->v_patcher = p;
  v->v_owner = owner;
  object_obex_store(v, k.pound_P, p);

  v->v_locked = p->p_locked ? 1 : 0;
  v->v_presentation = p->p_presentation ? 1 : 0;
  v->v_enablehscroll = p->p_enablehscroll ? 1 : 0;
  v->v_enablevscroll = p->p_enablevscroll ? 1 : 0;
  v->v_listwindow = 1;
  v->v_grid = p->p_gridonopen ? 1 : 0;
  v->v_gridsnap = p->p_gridsnaponopen ? 1 : 0;
  v->v_snaptoobjects = p->p_objectsnaponopen ? 1 : 0;
  v->v_toolbarvisible = p->p_toolbarvisible ? 1 : 0;
  // The symbol is kept non-null: a patcher without a toolbar id gives the empty symbol.
  v->v_toolbarid = p->p_toolbarid ? p->p_toolbarid : k.empty;
  v->v_findindex = -1;

  PatcherPart* part = zub::hook(&ViewParts::patchercomponent_new)(p, v);
  v->v_patchercomponent = part;
  // The vertical flag goes first, then the horizontal one, the reverse of the order in which they
  // are copied above.
  if (part) part->setScrollBarsShown(v->v_enablevscroll, v->v_enablehscroll);
  v->v_findqueue = qelem_new(v, zub::to_method(&findqueue_fn));

  int px = doc_coord(p->p_defrect.x), py = doc_coord(p->p_defrect.y);
  const int pw = doc_coord(p->p_defrect.width), ph = doc_coord(p->p_defrect.height);
  // Help files open at 100, 100 whatever position they were saved with; their saved size is kept.
  if (p->p_ishelpfile) px = py = 100;
  if (part) part->setBounds(px, py, pw, ph);

  // A frame is made for a jwind without further arguments and for a livewind. A jwind with
  // arguments is a window that exists already, so that view goes without a frame.
  if ((n < 2 && windowclass == k.jwind) || windowclass == k.livewind) {
    FramePart* frame = zub::hook(&ViewParts::frame_new)(v);
    v->v_framecomponent = frame;
    if (frame) {
      int fx = 0, fy = 0, fw = 0, fh = 0;
      frame->getBoundsForPatcherComponentBounds(px, py, pw, ph, &fx, &fy, &fw, &fh);
      // A patcher rectangle at 0, 0 keeps the frame at 0, 0 too. Otherwise the frame's position
      // would be the one worked out around the patcher component. The computed size is used either
      // way.
      if (px == 0 && py == 0) fx = fy = 0;
      frame->setBounds(fx, fy, fw, fh);
    }
  }

  // Here the third argument is the window itself. It is borrowed: v_ownsholder stays 0, so
  // patcherview_invis does not hide it and patcherview_free does not free it.
  if (n >= 2 && windowclass == k.jwind) {
    if (argc >= 3 && argv[2].type == ATYPE_OBJECT) v->v_holder = argv[2].value.w_obj;
    v->v_ownsholder = 0;
  } else if (windowclass != k.empty) {
    const long count = n < 1 ? 1 : n;
    atom* list = static_cast<atom*>(sysmem_newptrclear(size_t(count) * sizeof(atom)));
    if (list) {
      // The view takes the first slot, where the class symbol stood, and the remaining arguments
      // move down by one from argv. The list is cleared memory and is freed as soon as the window
      // has been made.
      atom_setobj(&list[0], v);
      for (long i = 1; i < count && i + 1 < argc; ++i) list[i] = argv[i + 1];
      object* holder = zub::hook(&ViewParts::window_new)(windowclass, count, list);
      sysmem_freeptr(list);
      if (holder) {
        v->v_holder = holder;
        v->v_ownsholder = 1;
        if (jpatcher_getparentpatcher(p)) zub::hook(&ViewParts::window_retain)(holder);
        if (object_valid(holder)) object_obex_store(holder, k.pound_P, p);
      }
    }
  }

  // The view is linked only after its component, frame and window are in place, so code that finds
  // it through the patcher meets a view with its parts. The initial bounds and the tabs follow,
  // since they come after patcherview_init.
  jpatcher_linkview(p, reinterpret_cast<object*>(v));
  patcherview_init(v);
  if (part) part->initBoundsAndVisibility();
  if (v->v_framecomponent) v->v_framecomponent->updateTabs();
  ++g_live_views;
  publish_count();
  return v;
}

// v_closing is set before hiding so that the window is told this is a close, and so that
// patcherview_activate stops messaging the boxes. Hiding comes first because it still needs the
// component, window and patcher; on a view already hidden it does nothing.
void patcherview_free(t_patcherview* v) {
  v->v_closing = 1;
  patcherview_invis(v);
  // The window would otherwise keep a command target that points to the freed view. A target that
  // is some other object is left as it is.
  if (v->v_active && v->v_holder &&
      zub::hook(&ViewParts::window_getcommandtarget)(v->v_holder) == reinterpret_cast<object*>(v))
    zub::hook(&ViewParts::window_setcommandtarget)(v->v_holder, nullptr);
  if (v->v_drawercontroller) {
    object* d = v->v_drawercontroller;
    v->v_drawercontroller = nullptr;
    object_free(d);
  }
  // The queue element goes before the find results and the component, so a search still waiting in
  // it cannot run on a half-freed view.
  if (v->v_findqueue) {
    qelem_free(v->v_findqueue);
    v->v_findqueue = nullptr;
  }
  clear_findresults(v);
  // The listeners remove themselves from the patcher component: they go first.
  patcherview_freemouselisteners(v);
  // Each pointer is taken out of the view before its part is deleted, so code called during the
  // deletion sees null rather than a part being destroyed.
  if (PatcherPart* part = v->v_patchercomponent) {
    v->v_patchercomponent = nullptr;
    zub::hook(&ViewParts::patchercomponent_delete)(part);
  }
  if (FramePart* frame = v->v_framecomponent) {
    v->v_framecomponent = nullptr;
    zub::hook(&ViewParts::frame_delete)(frame);
  }
  if (v->v_patcher) jpatcher_unlinkview(v->v_patcher, reinterpret_cast<object*>(v));
  if (v->v_holder && v->v_ownsholder) {
    object* h = v->v_holder;
    v->v_holder = nullptr;
    zub::hook(&ViewParts::window_free)(h);
  }
  v->v_holder = nullptr;
  --g_live_views;
  publish_count();
  release_tempwindows(v);
}

// ---- lifecycle messages ----

void pv_vis(t_patcherview* v) { patcherview_dovisible(v, 1); }
// Shows the view without bringing it to the front, which also leaves the keyboard focus alone. The
// "vis" and "makefrontmost" messages both use pv_vis, which does both.
void pv_makevisible(t_patcherview* v) { patcherview_dovisible(v, 0); }
void pv_invis(t_patcherview* v) { patcherview_invis(v); }
void pv_activate(t_patcherview* v, long active) { patcherview_activate(v, active); }
void pv_close(t_patcherview* v) { patcherview_close(v); }

// The patcher's last view is only hidden, so it can be shown again. With two or more views this
// one is freed, and patcherview_free does the hiding.
void pv_hidewindow(t_patcherview* v) {
  if (!v->v_visible) return;
  if (patcher_long(v->v_patcher, vsyms().numviews) < 2) {
    patcherview_invis(v);
  } else {
    object_free(v);
  }
}

// A nonzero answer from the owner wins and is passed on unchanged. On 0, or without an owner that
// has the method, the answer is 3 when the patcher has at least two window views and 0 otherwise.
// The result goes both to the return value and, when given, to the 16-bit output.
long pv_okclose(t_patcherview* v, char* text, int16_t* result) {
  const ViewSyms& k = vsyms();
  if (v->v_owner && object_valid(v->v_owner) && zgetfn(v->v_owner, k.okclose)) {
    const long r =
        long(reinterpret_cast<intptr_t>(object_method(v->v_owner, k.okclose, text, result)));
    if (r) {
      if (result) *result = int16_t(r);
      return r;
    }
  }
  const long r = patcher_long(v->v_patcher, k.numwindowviews) >= 2 ? 3 : 0;
  if (result) *result = int16_t(r);
  return r;
}

// The patcher is asked only when this is its last view; closing one of several views is not held
// back.
long pv_forbidclose(t_patcherview* v) {
  const ViewSyms& k = vsyms();
  t_jpatcher* p = v->v_patcher;
  if (!p || patcher_long(p, k.numviews) > 1) return 0;
  if (!zgetfn(p, k.forbidclose)) return 0;
  return long(reinterpret_cast<intptr_t>(object_method(p, k.forbidclose)));
}

// The window's content: the frame around the patcher component, or the patcher component itself
// while the view has no frame; an owner of the view may answer first.
void pv_getcomponent(t_patcherview* v, juce::Component** out) {
  if (!out) return;
  *out = nullptr;
  static symbol* const s_getcomponent = gensym("getcomponent");
  if (v->v_owner && object_valid(v->v_owner) && zgetfn(v->v_owner, s_getcomponent)) {
    object_method(v->v_owner, s_getcomponent, out);
    // An owner that leaves the output null is treated as having no answer, and the view's own
    // parts are used.
    if (*out) return;
  }
  if (v->v_framecomponent) *out = v->v_framecomponent->component();
  if (!*out && v->v_patchercomponent) *out = v->v_patchercomponent->component();
}

void pv_patchercomponent(t_patcherview* v, juce::Component** out) {
  if (out) *out = v->v_patchercomponent ? v->v_patchercomponent->component() : nullptr;
}

// Answers 1 only when all three hold: the patcher is an abstraction, it has been edited, and its
// path is negative.
long pv_refcountoverride(t_patcherview* v) {
  t_jpatcher* p = v->v_patcher;
  if (!p) return 0;
  return (p->p_abstraction && p->p_editedabstraction && p->p_path < 0) ? 1 : 0;
}

// Only the window's root view may close it. A view that shares the window of another gets 0 and
// the window stays open.
long pv_wclose(t_patcherview* v) {
  if (!v->v_holder) return 0;
  if (patcherview_rootview(v) != v) return 0;
  return zub::hook(&ViewParts::window_close)(v->v_holder);
}

void* pv_window(t_patcherview* v, symbol*, long argc, atom* argv) {
  if (argc < 1 || !argv || !v->v_holder) return nullptr;
  // The old flag is kept and put back after the call, so a nested call does not end the outer
  // rebuild early. While it is set, patcherview_invis sends no closebang; v_skipnextactivation
  // outlasts the call and is used up by a later activation.
  const char rebuilding = v->v_rebuildingwindow;
  if (v->v_visible && argv[0].type == ATYPE_SYMBOL && argv[0].value.w_sym == vsyms().exec) {
    v->v_skipnextactivation = 1;
    v->v_rebuildingwindow = 1;
  }
  zub::hook(&ViewParts::window_window)(v->v_holder, argc, argv);
  v->v_rebuildingwindow = rebuilding;
  return nullptr;
}

}  // namespace

// ---- the lifecycle ----

void patcherview_dovisible(t_patcherview* v, long front) {
  if (!v) return;
  const ViewSyms& k = vsyms();
  t_jpatcher* p = v->v_patcher;
  // The patcher's count of visible views rises only on the change from hidden to visible. Showing
  // a visible view again still brings the window forward but does not count twice, which keeps it
  // matched with the decrement in patcherview_invis.
  if (!v->v_visible) {
    v->v_visible = 1;
    if (p) p->p_visviews.fetch_add(1, std::memory_order_acq_rel);
  }
  if (p) jpatcher_redrawpendingnow(p);
  juce::Component* focus = nullptr;
  if (v->v_holder) {
    zub::hook(&ViewParts::window_vis)(v->v_holder, front);
    // The window's default focus component is asked for after the window is shown and is preferred
    // over the choices below.
    if (front) focus = zub::hook(&ViewParts::window_getdefaultfocuscomponent)(v->v_holder);
  }
  patcherview_tellboxes(v, k.patcherview_vis);
  PatcherPart* part = v->v_patchercomponent;
  if (part) part->patcherviewnotify_viewspan();
  if (front && v->v_holder) {
    auto grab = zub::hook(&ViewParts::component_grabfocus);
    if (focus) {
      grab(focus);
    } else {
      if (!zub::hook(&ViewParts::window_focusonvis)(v->v_holder)) return;
      juce::Component* fallback = nullptr;
      t_jbox* editing = part ? part->getEditBox() : nullptr;
      if (editing) {
        part->beginEditBox(editing, nullptr);
      } else if (part) {
        fallback = part->component();
      }
      juce::Component* target = fallback;
      // A default focus box replaces the patcher component as the target. The component contained
      // in the box is tried first, then the box's own component; if neither exists, the focus is
      // not moved.
      if (t_jbox* b = p ? defaultfocusbox(p) : nullptr) {
        target = part ? part->containedComponentOfBox(b) : nullptr;
        if (!target && part) target = part->boxComponentFromBox(b);
      }
      if (target) grab(target);
    }
  }
  notify_attr(v, k.visible);
  if (p) send_if(p, k.notifyzubworkspacechange);
}

void patcherview_invis(t_patcherview* v) {
  if (!v) return;
  const ViewSyms& k = vsyms();
  t_jpatcher* p = v->v_patcher;
  if (!v->v_visible) return;
  // The window's rectangle becomes the patcher's default rectangle while the window is still up to
  // be measured. With several window views none of them writes it, so they do not overwrite one
  // another.
  if (p && patcher_long(p, k.numwindowviews) == 1) {
    t_rect r{};
    patcherview_getrect(v, &r);
    p->p_defrect = r;
  }
  if (v->v_owner) send_if(v->v_owner, k.patcherview_invis, v);
  // Closebang is held back for a livewind, and while pv_window rebuilds the window, since the view
  // is then hidden only for a moment.
  const bool live = v->v_holder && object_valid(v->v_holder) &&
                    object_classname(v->v_holder) == k.livewind;
  if (!v->v_rebuildingwindow && !live && p) send_if(p, k.closebang);
  v->v_visible = 0;
  if (p) p->p_visviews.fetch_sub(1, std::memory_order_acq_rel);
  if (v->v_holder && v->v_ownsholder) {
    PatcherPart* part = v->v_patchercomponent;
    // The top-level bounds are read before the window goes and handed back to the component
    // afterwards. The component is read from the view again for that, because hiding the window
    // may run code that removes it.
    t_rect top{};
    const bool kept = part && part->getTopLevelScreenBounds(&top);
    zub::hook(&ViewParts::window_invis)(v->v_holder, v->v_closing);
    if (kept && v->v_patchercomponent) v->v_patchercomponent->setTopLevelScreenBounds(top);
  }
  patcherview_tellboxes(v, k.patcherview_invis);
  notify_attr(v, k.visible);
  release_tempwindows(v);
  if (p) send_if(p, k.notifyzubworkspacechange);
}

void patcherview_activate(t_patcherview* v, long active) {
  if (!v) return;
  const ViewSyms& k = vsyms();
  const char now = active ? 1 : 0;
  // A repeated state ends here, so the boxes and the command target see changes only.
  if (now == v->v_active) return;
  // The window's previous command target is deactivated before this view takes its place. The null
  // argument arrives as an active value of 0, so another view there runs this same function to
  // switch itself off.
  if (now && v->v_holder) {
    object* target = zub::hook(&ViewParts::window_getcommandtarget)(v->v_holder);
    if (target && target != reinterpret_cast<object*>(v) && object_valid(target))
      send_if(target, k.activate, nullptr);
    zub::hook(&ViewParts::window_setcommandtarget)(v->v_holder, reinterpret_cast<object*>(v));
  }
  v->v_active = now;
  if (v->v_patchercomponent) v->v_patchercomponent->patcherviewnotify_activate();
  if (now) {
    t_patcherview* root = patcherview_rootview(v);
    if (root && root->v_framecomponent && root->v_framecomponent->isFindVisible()) {
      // The bar is the window's: this view takes it over and searches again.
      zub::hook(&ViewParts::find_open)(v);
      // The find bar's state is kept separately for locked and unlocked views, so the flag set
      // depends on the current lock state. The search is queued rather than run inside the
      // activation.
      if (v->v_locked) {
        v->v_findshownlocked = 1;
      } else {
        v->v_findshown = 1;
      }
      if (v->v_findqueue) qelem_set(v->v_findqueue);
    }
  }
  // Swallows one change of activation after a window rebuild: the view's state and command target
  // are already updated, but the "active" objects hear nothing. The flag is cleared here, so the
  // next change reaches them again.
  if (v->v_skipnextactivation) {
    v->v_skipnextactivation = 0;
    return;
  }
  if (v->v_closing) return;
  t_jpatcher* p = v->v_patcher;
  if (!p || !p->p_boxes) return;
  // The boxes are read before each call: an "active" object may change the patcher.
  llelem* e = p->p_boxes->head;
  while (e) {
    llelem* next = e->next;
    auto* b = static_cast<t_jbox*>(e->thing);
    object* o = b ? jbox_get_object(b) : nullptr;
    // The objects receive an int message of 1 or 0. Boxes holding objects of other classes are
    // passed over.
    if (o && object_classname(o) == k.active) object_method(o, k.int_, reinterpret_cast<void*>(long(now)));
    e = next;
  }
}

void patcherview_close(t_patcherview* v) {
  if (!v) return;
  const ViewSyms& k = vsyms();
  v->v_closing = 1;
  t_jpatcher* p = v->v_patcher;
  // When other views remain, only this view goes and the patcher stays. A missing patcher or a
  // count that cannot be read, which gives 0, takes this path too.
  if (!p || patcher_long(p, k.numviews) != 1) {
    patcherview_invis(v);
    object_free(v);
    return;
  }
  // A patcher that sits in a box or has an associated object is still in use there. If it is also
  // an edited abstraction, only the view is freed, so the edited contents live on.
  object* assoc = zgetfn(p, k.getassoc) ? static_cast<object*>(object_method(p, k.getassoc)) : nullptr;
  if ((p->p_box || assoc) && p->p_editedabstraction) {
    patcherview_invis(v);
    object_free(v);
    return;
  }
  // The patcher leaves the workspace and the view is hidden while both still exist.
  zub::hook(&zub::patcher::ShellServices::workspace_removeclient)(p);
  patcherview_invis(v);
  // Freeing the patcher frees its views, this one among them: nothing of it is read after.
  object_free(p);
}

// Several views can share a window; the root is the view the window names as its associated
// object. Without a window, or when that object is not a patcherview, the view is its own root, so
// a non-null view gives a non-null answer.
t_patcherview* patcherview_rootview(t_patcherview* v) {
  if (!v || !v->v_holder) return v;
  object* assoc = zub::hook(&ViewParts::window_getassoc)(v->v_holder);
  if (assoc && object_valid(assoc) && object_classname(assoc) == vsyms().patcherview)
    return reinterpret_cast<t_patcherview*>(assoc);
  return v;
}

long patcherview_instances() { return g_live_views; }

void patcherview_initclass() {
  if (g_patcherview_class) return;
  const ViewSyms& k = vsyms();
  // The toolkit's program-wide pieces start before the class exists; at quit the hint window
  // and the toolkit's pieces go with the views.
  patcherview_starttoolkit();
  zubclass* c = class_new("patcherview", zub::to_method(&patcherview_new),
                          zub::to_method(&patcherview_free), long(sizeof(t_patcherview)), nullptr,
                          ATYPE_GIMME, 0);
  // Tells the class where the record keeps its obex, which object_obex_store in the constructor
  // relies on.
  class_obexoffset_set(c, long(offsetof(t_patcherview, v_obex)));
  patcherview_addattributes(c);
  zub::add_direct<&pv_vis>(c, "vis");
  zub::add_direct<&pv_makevisible>(c, "makevisible");
  zub::add_direct<&pv_vis>(c, "makefrontmost");
  zub::add_direct<&pv_invis>(c, "invis");
  zub::add_direct<&pv_activate>(c, "activate");
  zub::add_direct<&pv_close>(c, "close");
  zub::add_direct<&pv_hidewindow>(c, "hidewindow");
  zub::add_direct<&pv_okclose>(c, "okclose");
  zub::add_direct<&pv_forbidclose>(c, "forbidclose");
  zub::add_direct<&pv_refcountoverride>(c, "refcountoverride");
  zub::add_direct<&pv_getcomponent>(c, "getcomponent");
  zub::add_direct<&pv_patchercomponent>(c, "patchercomponent");
  zub::add_direct<&pv_wclose>(c, "wclose");
  class_addmethod(c, zub::to_method(&pv_window), "window", ATYPE_GIMME, 0);
  patcherview_addnotices(c);
  patcherview_addcommands(c);
#if defined(ZUB_UI_PICTURES)
  patcherview_addexport(c);
#endif
#if defined(ZUB_UI_WINDOWS)
  patcherview_addfind(c);
#endif
  boxlayer_addviewmethods(c);
  class_register(k.nobox, c);
  g_patcherview_class = c;
}

// Passes the patcher alone, so the constructor takes its defaults: a jwind window of its own, with
// a frame.
object* patcherview_makeview(t_jpatcher* p) {
  if (!p || !g_patcherview_class) return nullptr;
  atom a;
  atom_setobj(&a, p);
  return static_cast<object*>(object_new_typed(vsyms().nobox, vsyms().patcherview, 1, &a));
}

namespace {

// The class pointer is compared before the cast, so the services below can be given null, stale or
// foreign objects and get null back instead of reading a wrong record.
t_patcherview* as_view(object* v) {
  if (!v || !g_patcherview_class || object_valid_class(v) != g_patcherview_class) return nullptr;
  return reinterpret_cast<t_patcherview*>(v);
}

bool service_box_is_selected(object* box, object* view) {
  t_patcherview* v = as_view(view);
  if (!v || !v->v_patchercomponent || !box) return false;
  return v->v_patchercomponent->isSelected(reinterpret_cast<t_jbox*>(box));
}

// A view's states straight from its record; other objects through their attributes.
long service_view_locked(object* view) {
  if (t_patcherview* v = as_view(view)) return v->v_locked;
  return service_defaults<zub::patcher::ViewServices>().view_locked(view);
}
long service_view_presentation(object* view) {
  if (t_patcherview* v = as_view(view)) return v->v_presentation;
  return service_defaults<zub::patcher::ViewServices>().view_presentation(view);
}
long service_view_unlockedinteraction(object* view) {
  if (t_patcherview* v = as_view(view)) return v->v_unlockedinteraction;
  return service_defaults<zub::patcher::ViewServices>().view_unlockedinteraction(view);
}

// Returns false and leaves the rectangle untouched when the object is not a view or has no window.
// A nonzero forsave picks the rectangle meant for saving.
bool service_view_rect(object* view, t_rect* r, long forsave) {
  t_patcherview* v = as_view(view);
  if (!v || !v->v_holder || !r) return false;
  if (forsave) {
    patcherview_getsaverect(v, r);
  } else {
    patcherview_getrect(v, r);
  }
  return true;
}

bool service_view_setrect(object* view, const t_rect* r) {
  t_patcherview* v = as_view(view);
  if (!v || !v->v_holder || !r) return false;
  patcherview_setrect(v, r);
  return true;
}

t_jgraphics* service_view_graphics(object* view) {
  // as_view may give null here; patcherview_get_jgraphics then answers null.
  return patcherview_get_jgraphics(as_view(view));
}

}  // namespace

void patcherview_install_services() {
  install_jboxview();
  auto& s = zub::patcher::view_services();
  s.box_is_selected = &service_box_is_selected;
  s.view_locked = &service_view_locked;
  s.view_presentation = &service_view_presentation;
  s.view_unlockedinteraction = &service_view_unlockedinteraction;
  s.view_rect = &service_view_rect;
  s.view_setrect = &service_view_setrect;
  s.view_graphics = &service_view_graphics;
  // An object box dropped on hands its object the items of the drag record, as plain names;
  // anything else given as the drag holds no items.
  auto& boxes = zub::patcher::objectbox_services();
  boxes.jdrag_itemcount = [](object* drag) -> long {
    return is_drag(drag) ? jdrag_itemcount(reinterpret_cast<t_jdrag*>(drag)) : 0;
  };
  boxes.jdrag_getitemstring = [](object* drag, long index) -> const char* {
    return is_drag(drag) ? jdrag_getitemstring(reinterpret_cast<t_jdrag*>(drag), index, 0, 0)
                         : nullptr;
  };
  boxes.jdrag_add = [](object* drag, object* target, symbol* message, const char* label) {
    if (is_drag(drag)) jdrag_add(reinterpret_cast<t_jdrag*>(drag), target, message, label, nullptr);
  };
  // The patcher's drop steps read the same record.
  auto& drags = zub::patcher::drag_services();
  // These copy the entries set just above, so the object box assignments must come first.
  drags.itemcount = boxes.jdrag_itemcount;
  drags.itemstring = boxes.jdrag_getitemstring;
  drags.matchrole = [](object* drag, symbol* role, long flags) -> long {
    return is_drag(drag) ? jdrag_matchdragrole(reinterpret_cast<t_jdrag*>(drag), role, flags) : 0;
  };
  // The two add entries differ in their symbols: the object box one passes a message and no fifth
  // argument, while this one passes a name and a separate message.
  drags.add = [](object* drag, object* target, symbol* name, const char* label, symbol* message) {
    if (is_drag(drag)) jdrag_add(reinterpret_cast<t_jdrag*>(drag), target, name, label, message);
  };
  // Both outputs are set to 0 when the object is not a drag, so the caller does not read unset
  // coordinates. Either pointer may be null in that case.
  drags.location = [](object* drag, object* view, double* x, double* y) {
    if (is_drag(drag)) {
      jdrag_getlocation(reinterpret_cast<t_jdrag*>(drag), view, x, y);
    } else {
      if (x) *x = 0;
      if (y) *y = 0;
    }
  };
  drags.createobject = [](object* drag, object* view, dictionary* d, long index) -> t_jbox* {
    return is_drag(drag) ? jdrag_createobject(reinterpret_cast<t_jdrag*>(drag), view, d, index)
                         : nullptr;
  };
  drags.getobject = [](object* drag, long index) -> object* {
    return is_drag(drag) ? jdrag_getobject(reinterpret_cast<t_jdrag*>(drag), index) : nullptr;
  };
}

}  // namespace zub::ui

t_jgraphics* patcherview_get_jgraphics(t_patcherview* view) {
  return view ? view->v_jgraphics : nullptr;
}

// Returns 0 once the context is stored and -1 for a null view. Passing a null context clears the
// field, which the getter then reports as null.
long patcherview_set_jgraphics(t_patcherview* view, t_jgraphics* g) {
  if (!view) return -1;
  view->v_jgraphics = g;
  return 0;
}
