// The single-object inspector window ("singleinspector", nobox): a window of its own for one
// object outside any selection (the preferences object, a project). The object shapes the
// window through its "inspector_" messages, supplies commands, and the window keeps its
// rectangle per object and its tab and column widths per class.
#include "ui/inspector/singleinspector.h"

#include <cstddef>
#include <cstring>
#include <map>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "patcher/patchernotify.h"
#include "ui/inspector/controller.h"
#include "ui/inspector/objectlist.h"
#include "ui/inspector/services.h"

namespace zub::inspector {

namespace {

zubclass* g_single_class = nullptr;
// Open windows by inspected object, at most one for each object; the map owns neither side. This
// map and the next two are null until singleinspector_initclass runs.
std::map<object*, t_singleinspector*>* g_single_windows = nullptr;
std::map<object*, t_rect>* g_single_rects = nullptr;
// Column widths by class name, so all objects of a class share them. The map owns the
// dictionaries, and a value may be null.
std::map<symbol*, dictionary*>* g_single_widths = nullptr;

// The window holds plain pointers to objects that can be freed independently of it, so they are
// tested here before being sent messages.
bool single_live(const void* o) { return o && zub::object_valid(o); }

// Asks the object for a symbol that it writes through a pointer. The result is null when the
// object is gone, lacks the message or writes nothing, so callers can test one value for all
// three.
symbol* single_ask_sym(object* o, const char* msg) {
  symbol* s = nullptr;
  if (single_live(o) && zgetfn(o, gensym(msg))) object_method(o, gensym(msg), &s);
  return s;
}

// Remembers the window's rectangle under the inspected object for the next opening. It needs both
// the view and the inspectee, so it must run before either pointer is cleared. Fewer than four
// atoms leave the earlier rectangle in place.
void single_saverect(t_singleinspector* x) {
  if (!single_live(x->view) || !x->inspectee || !g_single_rects) return;
  long ac = 0;
  atom* av = nullptr;
  if (object_attr_getvalueof(x->view, gensym("rect"), &ac, &av) == 0 && ac >= 4 && av)
    (*g_single_rects)[x->inspectee] =
        t_rect{atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
  if (av && ac > 0) sysmem_freeptr(av);
}

void single_layout(t_singleinspector* x) {
  inspector_resized(x->patcher, x->view, x->box, x->tab, x->line, x->tabheight);
}

// Erases the entry only if it still names this window, so that closing an old window cannot drop a
// newer one for the same object.
void single_forget(t_singleinspector* x) {
  if (g_single_windows) {
    auto it = g_single_windows->find(x->inspectee);
    if (it != g_single_windows->end() && it->second == x) g_single_windows->erase(it);
  }
}

// Default filter for the common tab: finds the attribute's row by name and lets the row decide. An
// attribute without a row is left out.
long single_color_filter(void* box, void* attr) {
  auto* b = static_cast<t_jinspector*>(box);
  t_attreditor* row = attr ? jinspector_row(b, attr_getname(static_cast<_attr*>(attr))) : nullptr;
  return row ? jinspector_color_filter(b, row) : 0;
}

// The object may name its common tab; otherwise the colour tab's name is used, which matches the
// default filter below.
void* single_getcommontabname(t_singleinspector* x, symbol** out) {
  symbol* s = single_ask_sym(x->inspectee, "inspector_getcommontabname");
  if (out) *out = s ? s : isyms().color_tab;
  return nullptr;
}

// The object hands over its own filter function through a pointer; if it has none, or writes null,
// single_color_filter is used.
void* single_getcommontabfiltermethod(t_singleinspector* x, method* out) {
  method m = nullptr;
  if (single_live(x->inspectee) && zgetfn(x->inspectee, gensym("inspector_getcommontabfiltermethod")))
    object_method(x->inspectee, gensym("inspector_getcommontabfiltermethod"), &m);
  if (out) *out = m ? m : zub::to_method(&single_color_filter);
  return nullptr;
}

// The window object itself plays the part of the font view.
object* single_getfontview(t_singleinspector* x) { return reinterpret_cast<object*>(x); }

void* single_updatelookandfeel(t_singleinspector* x) {
  if (single_live(x->tab))
    object_attr_setsym(x->tab, gensym("fontname"), zub::hook(&InspectorServices::system_font)());
  return nullptr;
}

// Saves the column widths while the data view still exists; single_new restores them for the next
// window on an object of the same class.
void* single_patcherview_invis(t_singleinspector* x, object*) {
  if (!x->box || !x->box->dv || !g_single_widths || !single_live(x->inspectee)) return nullptr;
  symbol* cls = object_classname(x->inspectee);
  auto it = g_single_widths->find(cls);
  // The replaced dictionary belongs to the map and would leak if it were not freed here.
  if (it != g_single_widths->end() && it->second) object_free(it->second);
  dictionary* d = nullptr;
  jdataview_savecolumnwidths(x->box->dv, &d);
  (*g_single_widths)[cls] = d;
  return nullptr;
}

// The row of a font attribute is redrawn after the object changed it.
long single_fontupdate(t_singleinspector* x, symbol* name) {
  symbol *fn = nullptr, *fs = nullptr, *ff = nullptr;
  if (single_live(x->inspectee) && zgetfn(x->inspectee, gensym("inspector_fontattr")))
    object_method(x->inspectee, gensym("inspector_fontattr"), &fn, &fs, &ff);
  const bool font = name == isyms().fontname || name == isyms().fontsize || name == isyms().fontface;
  if (name && name != fn && name != fs && name != ff && !font) return 0;
  if (font && x->box && x->box->dv)
    if (t_attreditor* r = jinspector_row(x->box, name))
      if (r->shown) jdataview_redrawcell(x->box->dv, isyms().value, r);
  return font ? 1 : 0;
}

// Besides switching the rows, it records the tab for the object's class, which is where single_new
// gets the starting tab of a later window.
void single_change_category(t_singleinspector* x, symbol* name) {
  x->category = name;
  if (x->box) jinspector_selectcategory(x->box, name);
  if (single_live(x->inspectee)) jinspector_setclasstab(object_classname(x->inspectee), name);
}

// Receives notices from everything the window is attached to. A freed sender first has its pointer
// cleared; losing the patcher or the inspected object also ends the window. Otherwise, it follows
// tab changes, font changes and resizing.
long single_notify(t_singleinspector* x, symbol*, symbol* msg, void* sender, void* data) {
  symbol* freesym = isyms().free;
  // Stays null for messages other than attribute changes, so the name comparisons further down
  // simply fail for them.
  symbol* name = msg == isyms().attr_modified && data ? attr_getname(static_cast<_attr*>(data)) : nullptr;
  if (msg == freesym) {
    if (sender == x->box) x->box = nullptr;
    if (sender == x->tab) x->tab = nullptr;
    if (sender == x->view) x->view = nullptr;
    if (sender == x->patcher) {
      // Runs while x->inspectee is still set, since that is the key the rectangle is stored under.
      single_saverect(x);
      x->patcher = nullptr;
      x->box = nullptr;
      x->tab = x->line = nullptr;
      single_forget(x);
      // The window is in the middle of handling a notice, so freeing it here would pull it from
      // under the caller; the free is queued instead.
      defer_low(x, zub::to_method(&singleinspector_freelater), nullptr, 0, nullptr);
    } else if (sender == x->inspectee) {
      // Must come before x->inspectee is cleared, or the rectangle would have no key.
      single_saverect(x);
      object_detach_byptr(x, x->inspectee);
      x->inspectee = nullptr;
      single_forget(x);
      defer_low(x, zub::to_method(&singleinspector_freelater), nullptr, 0, nullptr);
    }
    return 0;
  }
  if (sender == x->tab && name == gensym("activetab")) {
    single_change_category(x, object_attr_getsym(x->tab, gensym("activetabname")));
  } else if (sender == x->inspectee && name) {
    single_fontupdate(x, name);
  } else if (sender == x->view && name == gensym("rect")) {
    // The box, tab and line do not follow the view by themselves, so each change of its rectangle
    // lays them out again.
    single_layout(x);
  }
  return 0;
}

// Detaches from whatever is still alive, then frees the patcher and the object list. The inspected
// object is only released, as the window never owned it.
void single_free(t_singleinspector* x) {
  single_forget(x);
  if (single_live(x->tab)) object_detach_byptr(x, x->tab);
  if (single_live(x->inspectee)) object_detach_byptr(x, x->inspectee);
  if (single_live(x->box)) object_detach_byptr(x, x->box);
  if (single_live(x->patcher)) {
    // Detach before freeing: otherwise, the patcher's free notice would come back to
    // single_notify, which would queue a second free of this window.
    object_detach_byptr(x, x->patcher);
    object_free(x->patcher);
  }
  x->patcher = nullptr;
  if (x->objects) objectlist_free(x->objects);
  x->objects = nullptr;
}

// Opens a window for the object in the first atom, or returns the one already open for it.
// Anything but a live object is refused with a console error and null.
void* single_new(symbol*, long argc, atom* argv) {
  object* o = argc > 0 && argv && atom_gettype(argv) == ATYPE_OBJECT ? static_cast<object*>(atom_getobj(argv))
                                                                    : nullptr;
  if (!single_live(o)) {
    error("singleinspector: no object to inspect");
    return nullptr;
  }
  // An object has one window: a second request shows the existing patcher again rather than
  // building another.
  auto it = g_single_windows->find(o);
  if (it != g_single_windows->end() && single_live(it->second)) {
    t_singleinspector* w = it->second;
    if (single_live(w->patcher)) {
      object_method(w->patcher, gensym("vis"));
      object* view = jpatcher_get_firstview(w->patcher);
      // Showing the patcher can give it a different view, so the new one needs the owner and the
      // attachment that the old one had; without them, resizing would go unnoticed.
      if (view && view != w->view) {
        w->view = view;
        object_attr_setobj(view, gensym("owner"), w);
        object_attach_byptr_register(w, view, gensym("nobox"));
      }
    }
    return w;
  }
  auto* x = static_cast<t_singleinspector*>(object_alloc(g_single_class));
  if (!x) return nullptr;
  x->inspectee = o;
  x->patcher = nullptr;
  x->view = nullptr;
  x->box = nullptr;
  x->tab = x->line = nullptr;
  x->category = nullptr;
  // The list copies the pointer and does not own the object; single_free frees only the list.
  x->objects = objectlist_new(1, &o);
  x->tabheight = 30;
  x->canshowattrs = 0;
  // The attachment runs both ways: the window hears of the object's changes and its freeing, and
  // the object hears of the window's.
  object_attach_byptr_register(x, o, gensym("nobox"));
  object_register(gensym("nobox"), nullptr, x);
  object_attach_byptr_register(o, x, gensym("nobox"));
  // The rectangle is left, top, width and height. A remembered one wins, then the object's own
  // "inspector_rect", then these values.
  double rect[4] = {100, 100, 300, 400};
  auto saved = g_single_rects->find(o);
  if (saved != g_single_rects->end()) {
    rect[0] = saved->second.x, rect[1] = saved->second.y;
    rect[2] = saved->second.width, rect[3] = saved->second.height;
  } else if (zgetfn(o, gensym("inspector_rect"))) {
    double r[4] = {0, 0, 0, 0};
    object_method(o, gensym("inspector_rect"), r, r + 1, r + 2, r + 3);
    const double fallback[4] = {100, 100, 300, 400};
    // Each zero falls back separately: an answer of 0, 0, 500, 0 gives 100, 100, 500, 400. An
    // object therefore cannot ask for a position of exactly 0.
    for (int i = 0; i < 4; ++i) rect[i] = r[i] != 0 ? r[i] : fallback[i];
  }
  symbol* toolbar = single_ask_sym(o, "inspector_toolbarid");
  x->patcher = inspector_makepatcher(reinterpret_cast<object*>(x), rect,
                                     toolbar ? toolbar : gensym("\"\""));
  x->box = inspector_makeinspector(reinterpret_cast<object*>(x), x->patcher, x->objects,
                                   x->tabheight, 0, 0);
  if (x->box) {
    if (x->box->dv) jdataview_setautosizebottom(x->box->dv, 1);
    object_attr_setlong(x->box, gensym("objtype"), 0);
    object_attr_setlong(x->box, gensym("top_inset"), 0);
    object_attr_setlong(x->box, gensym("bottom_inset"), 0);
    // The object gets to adjust the box here, after the insets are set and before the tab is made.
    if (zgetfn(o, gensym("inspector_editor"))) object_method(o, gensym("inspector_editor"), x->box);
    if (symbol* clue = single_ask_sym(o, "inspector_clueclass")) {
      object_attr_setsym(x->box, gensym("clueclass"), clue);
      object_attr_setlong(x->box, gensym("cluelookupattr"), 1);
    }
    x->box->notifytarget = reinterpret_cast<object*>(x);
  }
  inspector_maketab(reinterpret_cast<object*>(x), x->patcher, x->box, &x->line, &x->tab,
                    x->tabheight);
  if (x->tab) {
    // Starts on the tab last used for this class, or on the first tab when none is remembered.
    if (symbol* tab = jinspector_classtab(object_classname(o)))
      object_method(x->tab, gensym("symbol"), tab);
    else
      object_method(x->tab, gensym("int"), 0);
  }
  // A view number still below 0 at this point means none has been selected, so the first is.
  if (x->box && x->box->view < 0) jinspector_selectview(x->box, 0);
  if (symbol* title = single_ask_sym(o, "inspector_title"))
    if (single_live(x->patcher)) object_attr_setsym(x->patcher, gensym("title"), title);
  if (single_live(x->patcher)) {
    object_method(x->patcher, gensym("vis"));
    // The view is fetched only after the patcher has been shown. Attaching to it brings the "rect"
    // changes that drive the layout, and single_saverect reads the rectangle from it.
    x->view = jpatcher_get_firstview(x->patcher);
    if (x->view) {
      object_attr_setobj(x->view, gensym("owner"), x);
      object_attach_byptr_register(x, x->view, gensym("nobox"));
    }
  }
  auto widths = g_single_widths->find(object_classname(o));
  if (widths != g_single_widths->end() && widths->second && x->box && x->box->dv)
    jdataview_restorecolumnwidths(x->box->dv, widths->second);
  // Needs the patcher, view, box, tab and line, so it follows all the steps that make them.
  single_layout(x);
  single_fontupdate(x, nullptr);
  (*g_single_windows)[o] = x;
  return x;
}

// ---- commands ----

t_attreditor* single_row(t_singleinspector* x) { return x->box ? jinspector_getselected(x->box) : nullptr; }

// One handler for all the command names registered in singleinspector_initclass, told apart by the
// message symbol. Named commands act on the box and its selected row; the rest go to the inspected
// object if it has a method of that name.
void* single_command(t_singleinspector* x, symbol* s, long ac, atom* av) {
  object* o = x->inspectee;
  if (!single_live(o)) return nullptr;
  t_attreditor* row = single_row(x);
  const char* n = s->name;
  if (std::strcmp(n, "addattr_single") == 0) {
    symbol* made = nullptr;
    atom rv;
    atom_setsym(&rv, gensym(""));
    // A row is added only if the object's method succeeds and leaves a symbol with a non-empty
    // name in rv, which is the new attribute's name.
    if (zgetfn(o, gensym("addattr")) &&
        object_method_typed(o, gensym("addattr"), ac, av, &rv) == ERR_NONE &&
        atom_gettype(&rv) == ATYPE_SYMBOL && atom_getsym(&rv)->name[0])
      made = atom_getsym(&rv);
    if (made && x->box) {
      t_attreditor* r = attreditor_new(x->box, x->box->inspectees, made, 1, 0);
      if (r && x->box->dv) jdataview_addrow(x->box->dv, r);
    }
  } else if (std::strcmp(n, "removeattr_single") == 0) {
    // The object must answer exactly 1 before the box is told, so a refused removal keeps its row.
    if (row && zgetfn(o, gensym("removeattr")) &&
        object_method(o, gensym("removeattr"), row->name) == reinterpret_cast<void*>(1) && x->box)
      object_method(x->box, gensym("attr_deleted"), row->name);
  } else if (std::strcmp(n, "copyattribute") == 0) {
    // The same condition as in single_updatecommand, tested again because the message can arrive
    // without that check.
    if (row && row->revertc && x->box) jinspector_copy(x->box);
  } else if (std::strcmp(n, "revert") == 0) {
    if (row && x->box) jinspector_tool_revert(x->box, row);
  } else if (std::strcmp(n, "setdefault") == 0) {
    if (row && x->box) jinspector_tool_default(x->box, row);
  } else if (std::strcmp(n, "setnameddefault") == 0) {
    if (row && x->box) jinspector_tool_settonamedvalue(x->box, row);
  } else if (std::strcmp(n, "showattrs") == 0) {
    if (x->canshowattrs && x->box) {
      x->box->attrvisible = char(x->box->attrvisible ? 0 : 1);
      jinspector_show(x->box);
    }
  } else if (std::strcmp(n, "undo") == 0 || std::strcmp(n, "redo") == 0) {
    // Undo and redo go to the first view of an inspected patcher. For other classes they end here
    // and never reach the general case below, even if the object has such a method.
    if (object_classname(o) == isyms().jpatcher)
      if (object* view = jpatcher_get_firstview(reinterpret_cast<t_jpatcher*>(o)))
        object_method_typed(view, s, ac, av, nullptr);
  } else if (zgetfn(o, s)) {
    // The selected row's name travels in the result atom, so the object can read from it which
    // attribute the command concerns. Whatever the method writes back is dropped.
    atom out;
    atom_setsym(&out, row ? row->name : gensym(""));
    object_method_typed(o, s, ac, av, &out);
  }
  return nullptr;
}

// Answers whether a command is enabled, with its check mark if it has one. handled starts at 1 and
// is reset only when no name matches.
long single_updatecommand(t_singleinspector* x, symbol* cmd, long* handled, long* checked) {
  if (handled) *handled = 1;
  object* o = x->inspectee;
  t_attreditor* row = single_row(x);
  const char* n = cmd ? cmd->name : "";
  // Puts the question to the object; one that is gone or lacks the message answers 0, which
  // disables the command.
  auto ask = [&](const char* msg, void* arg) -> long {
    return single_live(o) && zgetfn(o, gensym(msg))
               ? long(reinterpret_cast<intptr_t>(object_method(o, gensym(msg), arg)))
               : 0;
  };
  if (std::strcmp(n, "addattr_single") == 0) return ask("addattr_enable", nullptr);
  if (std::strcmp(n, "removeattr_single") == 0) return row ? ask("removeattr_enable", row->name) : 0;
  if (std::strcmp(n, "copyattribute") == 0) return row && row->revertc ? 1 : 0;
  if (std::strcmp(n, "revert") == 0) return jinspector_can_revert(row);
  if (std::strcmp(n, "setdefault") == 0) return jinspector_can_setdefault(row);
  if (std::strcmp(n, "setnameddefault") == 0) return jinspector_can_setnameddefault(row);
  if (std::strcmp(n, "showattrs") == 0) {
    if (checked) *checked = x->box && x->box->attrvisible;
    return x->canshowattrs && x->box ? 1 : 0;
  }
  // These commands mean something only to the inspected object, so it decides through one message,
  // given the command and the selected attribute's name or null.
  for (const char* f : {"loadskin", "saveskin", "listpaths", "defaultdefaults", "showprefsfolder"})
    if (std::strcmp(n, f) == 0)
      return single_live(o) && zgetfn(o, gensym("command_enable"))
                 ? long(reinterpret_cast<intptr_t>(
                       object_method(o, gensym("command_enable"), cmd, row ? row->name : nullptr)))
                 : 0;
  // Other names, undo and redo among them, are reported as not handled.
  if (handled) *handled = 0;
  return 0;
}

}  // namespace

// Runs from the queue filled by single_notify. The window may already be gone by then, for
// instance when both the patcher and the object were freed and two calls were queued, hence the
// test.
void singleinspector_freelater(t_singleinspector* x, symbol*, long, atom*) {
  if (single_live(x)) object_free(x);
}

// Only looks up and never opens a window; null also covers a class that has not been set up yet.
t_singleinspector* singleinspector_for(object* o) {
  if (!g_single_windows) return nullptr;
  auto it = g_single_windows->find(o);
  return it == g_single_windows->end() ? nullptr : it->second;
}

// Must run before the first window is made, since single_new uses the maps without testing them.
// Later calls return at once when the class exists.
void singleinspector_initclass() {
  if (g_single_class) return;
  g_single_windows = new std::map<object*, t_singleinspector*>;
  g_single_rects = new std::map<object*, t_rect>;
  g_single_widths = new std::map<symbol*, dictionary*>;
  // With ATYPE_GIMME the constructor receives raw atoms, which is why single_new checks their
  // count and type itself.
  zubclass* c = class_new("singleinspector", zub::to_method(&single_new),
                          zub::to_method(&single_free), long(sizeof(t_singleinspector)), nullptr,
                          ATYPE_GIMME, 0);
  if (!c) return;
  class_addattr(c, attr_offset_new("inspectee", gensym("object"), ATTRFLAG_USER_NOSET, nullptr,
                                   nullptr, long(offsetof(t_singleinspector, inspectee))));
  class_addattr(c, attr_offset_new("inspector_patcher", gensym("object"),
                                   ATTRFLAG_NOSET | ATTRFLAG_USER_NOSET, nullptr, nullptr,
                                   long(offsetof(t_singleinspector, patcher))));
  // Starts at 0 in single_new; until it is set, "showattrs" is disabled and ignored.
  class_addattr(c, attr_offset_new("canshowattrs", gensym("char"), 0, nullptr, nullptr,
                                   long(offsetof(t_singleinspector, canshowattrs))));
  zub::add_direct<&single_notify>(c, "notify");
  zub::add_direct<&single_getcommontabname>(c, "getcommontabname");
  zub::add_direct<&single_getcommontabfiltermethod>(c, "getcommontabfiltermethod");
  zub::add_direct<&single_getfontview>(c, "getfontview");
  zub::add_direct<&single_updatelookandfeel>(c, "updatelookandfeel");
  zub::add_direct<&single_patcherview_invis>(c, "patcherview_invis");
  zub::add_direct<&single_updatecommand>(c, "updatecommand");
  // A command needs its name here to reach single_command, and a case in single_updatecommand to
  // be reported as handled.
  for (const char* cmd : {"addattr_single", "removeattr_single", "copyattribute", "revert",
                          "setdefault", "setnameddefault", "showattrs", "undo", "redo",
                          "loadskin", "saveskin", "listpaths", "defaultdefaults",
                          "showprefsfolder"})
    class_addmethod(c, zub::to_method(&single_command), cmd, ATYPE_GIMME, 0);
  class_register(gensym("nobox"), c);
  g_single_class = c;
}

}  // namespace zub::inspector
