/*
 * Answers the messages that show, raise, close, free, scale and lock a patcher, and passes window
 * and view commands on to its views. window_message_handlers hands out the table that ties message
 * names to these handlers. Some handlers act on the spot, while "front", "frontnocheck", "select"
 * and "dispose" queue a second function that does the work later. What a "window" command does
 * depends on the state of the patcher: with a view it goes to the first view, and without one it
 * is answered from the patcher's stored rectangle or kept. Results of "getsize" and "path" leave
 * through the outlet of the thispatcher object that is forwarding at that moment.
 */
#include "patcher/windowmessages.h"
#include "patcher/obtrusive.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/fontinfo.h"
#include "kernel/files/fontmap.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "patcher/accessors.h"
#include "patcher/internal.h"
#include "patcher/notifyqueries.h"
#include "patcher/patcher.h"
#include "patcher/patchermessages.h"
#include "patcher/patchernotify.h"
#include "patcher/queries.h"
#include "patcher/services.h"

// Null until window_message_handlers first runs; m_allowedit compares its argument with this
// pointer.
symbol* g_jpatcher_allowedit_guard = nullptr;

namespace {

using namespace zub::patcher;

// Selector and attribute names interned once, so that handlers can compare symbols by pointer
// instead of by text.
struct WindowMessageSyms {
  symbol *window = gensym("window"), *size = gensym("size"), *getsize = gensym("getsize"),
         *linecount = gensym("linecount"), *setfont = gensym("setfont"),
         *sans_serif = gensym("Sans Serif"), *exec = gensym("exec"), *nogrow = gensym("nogrow"),
         *statusbarvisible = gensym("statusbarvisible"),
         *toolbarvisible = gensym("toolbarvisible"), *owner = gensym("owner"),
         *vis = gensym("vis"), *wclose = gensym("wclose"), *select = gensym("select"),
         *editobject = gensym("editobject"), *grabfocus = gensym("grabfocus"),
         *savewindow = gensym("savewindow"), *out0 = gensym("g_thispatcher_out"),
         *out1 = gensym("g_thispatcher_out2"), *visible = gensym("visible");
};

const WindowMessageSyms& wsyms() {
  static const WindowMessageSyms s;
  return s;
}

// The views of the patcher, copied: views leave the list while they are told things.
std::vector<object*> views_of(t_jpatcher* p) {
  std::vector<object*> out;
  if (p && p->p_views)
    for (llelem* e = p->p_views->head; e; e = e->next)
      if (e->thing) out.push_back(static_cast<object*>(e->thing));
  return out;
}

object* first_view(t_jpatcher* p) { return jpatcher_get_firstview(p); }

// The outlet of the `thispatcher` object forwarding to a patcher right now: the name is bound
// to the process-wide variable that holds it (null while none forwards).
outlet* bound_outlet(symbol* name) {
  auto* slot = name ? static_cast<outlet**>(name->thing) : nullptr;
  outlet* o = slot ? *slot : nullptr;
  // The slot can be empty, or hold something that is no outlet, so callers must be ready for null
  // and then send nothing.
  return o && zub::is_outlet(o) ? o : nullptr;
}

// ---- showing ----

void* m_vis_front(t_jpatcher* p) { return jpatcher_vis_imp(p, 1); }

// The box gets the first chance: when it has an "editobject" method of its own, that method's
// answer is returned and the patcher is not shown here.
void* m_editobject(t_jpatcher* p) {
  object* box = jpatcher_get_box(p);
  if (box && zgetfn(box, wsyms().editobject)) return object_method(box, wsyms().editobject);
  return jpatcher_vis_imp(p, 1);
}

// An existing first view is given the new owner; otherwise a view is made with that owner. Either
// way the owner is settled before the window is shown.
void* m_ownervis(t_jpatcher* p, object* owner) {
  if (object* view = first_view(p))
    object_attr_setobj(view, wsyms().owner, owner);
  else
    jpatcher_makeview(p, owner);
  return jpatcher_vis_imp(p, 1);
}

// Returns before anything is shown. The queued function checks the patcher again, because it may
// have been freed while the call was waiting.
void* m_front(t_jpatcher* p) {
  defer_low(p, zub::to_method(&jpatcher_dofront), nullptr, 0, nullptr);
  return nullptr;
}
void* m_frontnocheck(t_jpatcher* p) {
  defer_low(p, zub::to_method(&jpatcher_dofrontnocheck), nullptr, 0, nullptr);
  return nullptr;
}
void* m_select(t_jpatcher* p) {
  defer_low(p, zub::to_method(&jpatcher_doselect), nullptr, 0, nullptr);
  return nullptr;
}

void* m_wclose(t_jpatcher* p) {
  // Closing one view can free another, so each pointer of the copy is checked just before it is
  // told.
  for (object* v : views_of(p))
    if (zub::object_valid(v)) object_method(v, wsyms().wclose);
  return nullptr;
}

// Gives jpatcher_dodispose the symbol and atom arguments that a deferred call passes. Freeing
// waits in the queue, so the patcher is not torn down underneath the message that asked for it.
void dispose_step(t_jpatcher* p, symbol*, long, atom*) { jpatcher_dodispose(p); }

void* m_dispose(t_jpatcher* p) {
  defer_low(p, zub::to_method(&dispose_step), nullptr, 0, nullptr);
  return nullptr;
}

// "fullscreen" and "topmost": the first view hears the same with the patcher and the value.
template <symbol* (*Name)()>
void* m_to_first_view(t_jpatcher* p, long value) {
  object* view = first_view(p);
  if (!view) return nullptr;
  atom a[2];
  atom_setobj(&a[0], p);
  // The value is cut to 32 bits before it is sent.
  atom_setlong(&a[1], int32_t(value));
  object_method_typed(view, Name(), 2, a, nullptr);
  return nullptr;
}
symbol* fullscreen_sym() {
  static symbol* const s = gensym("fullscreen");
  return s;
}
symbol* topmost_sym() {
  static symbol* const s = gensym("topmost");
  return s;
}

// Hands both pointers through untouched and returns the view's answer as a number; 0 when there is
// no view to ask.
long m_savewindow(t_jpatcher* p, void* a, void* b) {
  object* view = first_view(p);
  if (!view) return 0;
  return long(reinterpret_cast<intptr_t>(object_method(view, wsyms().savewindow, a, b)));
}

// ---- commands for the views ----

// "view" [index] selector args.
void* m_view(t_jpatcher* p, symbol*, long argc, atom* argv) {
  // With "view 1 foo 10" the index is 1, the selector foo and the single argument 10, and the
  // second view alone hears it. With "view foo 10" the index stays -1 and all the views hear it; a
  // negative index in the message has the same effect. An index past the last view reaches nobody
  // and the answer stays null.
  if (argc <= 0 || !argv) return nullptr;
  long index = -1;
  if (argv[0].type == ATYPE_LONG) {
    index = argv[0].value.w_long;
    ++argv;
    --argc;
  }
  if (argc <= 0 || argv[0].type != ATYPE_SYMBOL) return nullptr;
  symbol* sel = argv[0].value.w_sym;
  std::vector<object*> views = views_of(p);
  void* answer = nullptr;
  atom rv;
  atom_setlong(&rv, 0);
  // Each call overwrites the answer, so with several views the caller gets the one stored last. An
  // object comes back as its pointer, any other atom as an integer cast to a pointer.
  auto tell = [&](object* v) {
    object_method_typed(v, sel, argc - 1, argv + 1, &rv);
    answer = rv.type == ATYPE_OBJECT ? rv.value.w_obj
                                     : reinterpret_cast<void*>(intptr_t(atom_getlong(&rv)));
  };
  if (index >= 0) {
    if (size_t(index) < views.size()) tell(views[size_t(index)]);
  } else {
    for (object* v : views)
      if (zub::object_valid(v)) tell(v);
  }
  return answer;
}

// The old-format font of "window setfont": the name mapped through the font map, with its
// number.
void window_setfont(t_jpatcher* p, long argc, atom* argv) {
  // Here argv[0] is "setfont" itself, argv[1] the font name and argv[2] an optional number.
  // Patchers without an old-format record ignore the command.
  if (argc < 2 || argv[1].type != ATYPE_SYMBOL || !p->p_oldformat) return;
  symbol* name = argv[1].value.w_sym;
  symbol* font = name;
  int16_t number = 0;
  // "Sans Serif" stands for the patcher's own font when it has one, and does not go through the
  // font map.
  if (name == wsyms().sans_serif) {
    font = p->p_fontname ? p->p_fontname : name;
    number = fontinfo_getnumber(font);
  } else {
    int32_t isdefault = 0;
    font = fontmap_getmapping(name, &isdefault);
    number = isdefault ? int16_t(-200) : fontinfo_getnumber(font);
  }
  // A font number of -1 reads as 65535 when taken as unsigned 16 bits, and is stored as -100
  // instead. The -200 set for a default mapping is left as it is.
  if (number != -200 && uint16_t(number) == 65535) number = -100;
  p->p_oldformat->s = font;
  p->p_oldformat->number = number;
  if (argc >= 3 && (argv[2].type == ATYPE_LONG || argv[2].type == ATYPE_FLOAT))
    p->p_oldformat->a = atom_getlong(&argv[2]);
}

// The first atom is the subcommand. "linecount" and "setfont" change the patcher's own fields and
// are finished before any view is looked for, so they work with or without a window.
void* m_window(t_jpatcher* p, symbol* s, long argc, atom* argv) {
  if (argc <= 0 || !argv || argv[0].type != ATYPE_SYMBOL) return nullptr;
  const WindowMessageSyms& k = wsyms();
  symbol* sub = argv[0].value.w_sym;
  if (sub == k.linecount) {
    if (argc >= 2 && argv[1].type == ATYPE_LONG) p->p_linecount = int32_t(argv[1].value.w_long);
    return nullptr;
  }
  if (sub == k.setfont) {
    window_setfont(p, argc, argv);
    return nullptr;
  }
  object* view = first_view(p);
  if (!view) {
    if (sub == k.getsize) {
      outlet* out = bound_outlet(k.out0);
      if (!out) return nullptr;
      // The stored rectangle is sent as left, top, right and bottom, not as a width and height: x
      // 100, y 50, width 400 and height 300 give "window size 100 50 500 350". Fractions are
      // dropped.
      t_rect r{};
      jpatcher_get_defrect(p, &r);
      atom a[5];
      atom_setsym(&a[0], k.size);
      atom_setlong(&a[1], int32_t(r.x));
      atom_setlong(&a[2], int32_t(r.y));
      atom_setlong(&a[3], int32_t(r.x + r.width));
      atom_setlong(&a[4], int32_t(r.y + r.height));
      outlet_anything(out, k.window, 5, a);
      return nullptr;
    }
    // The whole command, subcommand included, is kept, since there is no view yet to carry it out.
    jpatcher_appendvismessage(p, s ? s : k.window, argc, argv);
    if (p->p_converted) {
      // For a converted patcher, "nogrow" anywhere among the atoms also switches off the status
      // bar and toolbar. This happens at once, although the command itself is kept for later.
      for (long i = 0; i < argc; ++i)
        if (argv[i].type == ATYPE_SYMBOL && argv[i].value.w_sym == k.nogrow) {
          object_attr_setlong(p, k.statusbarvisible, 0);
          object_attr_setlong(p, k.toolbarvisible, 0);
          break;
        }
    }
    return nullptr;
  }
  // Read before the command is sent, because the command itself may change whether the view is
  // visible.
  const bool visible = object_attr_getlong(view, k.visible) != 0;
  const uint8_t second = p->p_windowexec[1];
  // Both marks are up only while the view handles an "exec" that arrived when it was already
  // visible. Afterwards the second goes back to its earlier value, while the first is cleared
  // whatever it was.
  if (visible && sub == k.exec) p->p_windowexec[0] = p->p_windowexec[1] = 1;
  // The view expects the patcher in front of the arguments, so the atoms are copied into a list
  // one longer and the sender's array stays unchanged.
  std::vector<atom> args(size_t(argc) + 1);
  atom_setobj(&args[0], p);
  std::copy(argv, argv + argc, args.begin() + 1);
  object_method_typed(view, k.window, long(args.size()), args.data(), nullptr);
  p->p_windowexec[1] = second;
  p->p_windowexec[0] = 0;
  return nullptr;
}

// "hidden" selector args: the message is sent with new boxes hidden.
void* m_hidden(t_jpatcher* p, symbol*, long argc, atom* argv) {
  if (argc <= 0 || !argv || argv[0].type != ATYPE_SYMBOL) return nullptr;
  // The earlier setting is put back rather than cleared, so that in "hidden hidden foo" the inner
  // message returns to 1 and only the outer one restores the original value.
  const long before = p->p_hidenewobjects;
  p->p_hidenewobjects = 1;
  atom rv;
  atom_setlong(&rv, 0);
  object_method_typed(p, argv[0].value.w_sym, argc - 1, argv + 1, &rv);
  p->p_hidenewobjects = before;
  // Only an object is passed back to the sender; numbers and symbols turn into null.
  return rv.type == ATYPE_OBJECT ? rv.value.w_obj : nullptr;
}

// Returns -1 when the first argument is not an object. An object that is not a box is ignored, and
// the result is null just as it is for a box.
void* m_grabfocus(t_jpatcher* p, symbol*, long argc, atom* argv) {
  if (argc <= 0 || !argv || argv[0].type != ATYPE_OBJECT)
    return reinterpret_cast<void*>(intptr_t(-1));
  void* box = argv[0].value.w_obj;
  if (is_box(box)) jpatcher_boxnotify(p, static_cast<t_jbox*>(box), wsyms().grabfocus);
  return nullptr;
}

// "path": the folder of the top-level patcher's file, out of the forwarding thispatcher's second
// outlet, as a selector without arguments.
void* m_path(t_jpatcher* p) {
  outlet* out = bound_outlet(wsyms().out1);
  // The patcher needs a file name of its own, yet the folder comes from its top-level patcher, or
  // from itself when no top-level one is found.
  if (!out || !p->p_filename || !p->p_filename->name[0]) return nullptr;
  t_jpatcher* top = jpatcher_get_toppatcher(p);
  if (!top) top = p;
  char name[4096] = {0};
  if (path_topathname(int16_t(top->p_path), "", name) != 0 || !name[0]) return nullptr;
  path_finalseparator(name, 0);
  // The folder becomes the selector itself, so a path containing spaces still travels as one
  // symbol.
  outlet_anything(out, gensym(name), 0, nullptr);
  return nullptr;
}

// ---- scale ----

void scale_boxes(t_jpatcher* p, double factor, bool fonts) {
  // The factor is absolute, but boxes are given the ratio to the scale already in force. With a
  // current scale of 2, a factor of 3 gives each box 1.5; a factor of 0.5 is first raised to 1 and
  // gives 0.5. Sending the same factor twice therefore yields a ratio of 1 the second time.
  factor = std::clamp(factor, 1.0, 10.0);
  double& current = fonts ? p->p_fontscale : p->p_boxscale;
  // A scale that was never set counts as 1, which also keeps the division below away from zero.
  if (current <= 0) current = 1;
  double ratio = factor / current;
  if (p->p_boxes)
    for (llelem* e = p->p_boxes->head; e; e = e->next) {
      auto* b = static_cast<t_jbox*>(e->thing);
      if (!b) continue;
      if (fonts)
        jpatcher_scaleboxfont(b, &ratio);
      else
        jpatcher_scalebox(b, &ratio);
    }
  // Written through the reference into p_fontscale or p_boxscale, as the base for the next ratio.
  // The clamped factor is stored, not the one that was sent.
  current = factor;
}

void* m_scale(t_jpatcher* p, double factor) {
  scale_boxes(p, factor, false);
  return nullptr;
}
void* m_scalefonts(t_jpatcher* p, double factor) {
  scale_boxes(p, factor, true);
  return nullptr;
}

// ---- editing ----

long m_allowmod(t_jpatcher* p) {
  jpatcher_allowmod(p);
  return 0;
}

// Runs jpatcher_noedit_fun through the traversal; m_allowedit runs its counterpart the same way.
long m_noedit(t_jpatcher* p) {
  jpatcher_traverse_flags(p, zub::to_method(&jpatcher_noedit_fun), nullptr, nullptr, 0);
  return 0;
}

long m_allowedit(t_jpatcher* p, symbol* word) {
  // The null test matters: the guard is null as well until it is set, and a null word would then
  // match it.
  if (!word || word != g_jpatcher_allowedit_guard) return 0;
  jpatcher_traverse_flags(p, zub::to_method(&jpatcher_allowedit_fun), nullptr, nullptr, 0);
  return 0;
}

// The type beside each handler must agree with its parameters. ATYPE_CANT entries take raw C
// arguments and are wrapped by direct_method; the typed ones go through to_method.
const PatcherHandler kWindowHandlers[] = {
    {"noedit", zub::direct_method<&m_noedit>(), ATYPE_CANT},
    {"allowedit", zub::direct_method<&m_allowedit>(), ATYPE_CANT},
    {"allowmod", zub::direct_method<&m_allowmod>(), ATYPE_CANT},
    {"dispose", zub::to_method(&m_dispose), ATYPE_NOTHING},
    {"wclose", zub::to_method(&m_wclose), ATYPE_NOTHING},
    {"path", zub::to_method(&m_path), ATYPE_NOTHING},
    {"fullscreen", zub::to_method(&m_to_first_view<&fullscreen_sym>), ATYPE_LONG},
    {"topmost", zub::to_method(&m_to_first_view<&topmost_sym>), ATYPE_LONG},
    {"savewindow", zub::direct_method<&m_savewindow>(), ATYPE_CANT},
    {"grabfocus", zub::to_method(&m_grabfocus), ATYPE_GIMME},
    {"mousedoubleclick", zub::direct_method<&m_vis_front>(), ATYPE_CANT},
    {"dblclick", zub::direct_method<&m_vis_front>(), ATYPE_CANT},
    {"editobject", zub::direct_method<&m_editobject>(), ATYPE_CANT},
    {"ownervis", zub::direct_method<&m_ownervis>(), ATYPE_CANT},
    {"front", zub::to_method(&m_front), ATYPE_NOTHING},
    {"frontnocheck", zub::to_method(&m_frontnocheck), ATYPE_NOTHING},
    {"select", zub::to_method(&m_select), ATYPE_NOTHING},
    // A factor is a double: it travels as a typed float.
    {"scale", zub::to_method(&m_scale), ATYPE_FLOAT},
    {"scalefonts", zub::to_method(&m_scalefonts), ATYPE_FLOAT},
    {"window", zub::to_method(&m_window), ATYPE_GIMME},
    {"hidden", zub::to_method(&m_hidden), ATYPE_GIMME},
    {"view", zub::to_method(&m_view), ATYPE_GIMME},
};

}  // namespace

// The 1 here and the 0 in jpatcher_dofrontnocheck are the whole difference between the two
// messages.
void jpatcher_dofront(t_jpatcher* p, symbol*, long, atom*) {
  if (p && zub::object_valid(p)) jpatcher_vis_imp(p, 1);
}
void jpatcher_dofrontnocheck(t_jpatcher* p, symbol*, long, atom*) {
  if (p && zub::object_valid(p)) jpatcher_vis_imp(p, 0);
}
void jpatcher_doselect(t_jpatcher* p, symbol*, long, atom*) {
  if (!p || !zub::object_valid(p)) return;
  // The patcher is selected only if the view answered here is one of its own; otherwise nothing
  // happens. At most one view hears "select".
  object* front = zub::hook(&ViewServices::window_view)(0);
  if (!front) return;
  for (object* v : views_of(p))
    if (v == front) {
      object_method(v, wsyms().select);
      return;
    }
}

namespace zub::patcher {

const PatcherHandler* window_message_handlers(size_t* count) {
  // Set on the first call and kept after that. The table is static, so the caller must not free
  // it, and count may be null.
  if (!g_jpatcher_allowedit_guard) g_jpatcher_allowedit_guard = gensym("zub_allowedit_7f3a");
  if (count) *count = sizeof kWindowHandlers / sizeof kWindowHandlers[0];
  return kWindowHandlers;
}

}  // namespace zub::patcher
