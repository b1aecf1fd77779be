// The inspector controller ("inspectorcontroller", nobox): one shared controller for the
// inspector window and one per patcher window for its sidebar. A controller keeps a small
// locked patcher of its own with a tab bar, a separator line and an inspector box, follows the
// active window and the selection of the patcher view it tracks, rebuilds the box when the
// selection changes, names the window and carries the inspector's commands.
#include "ui/inspector/controller.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/command.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/runtime/translated.h"
#include "kernel/sched/defer.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/patchernotify.h"
#include "patcher/patcherops.h"
#include "patcher/records.h"
#include "ui/dataview/services.h"
#include "ui/inspector/jinspector.h"
#include "ui/inspector/objectlist.h"
#include "ui/inspector/services.h"
#include "ui/inspector/tabbar.h"

namespace zub::inspector {

namespace {

// Null until inspectorcontroller_initclass has finished. It also serves as the test that an object
// really is a controller before it is cast to one.
zubclass* g_controller_class = nullptr;
// Made by inspectorcontroller_setup on demand and cleared by controller_free, so that a later
// setup makes a new one.
t_inspectorcontroller* g_controller_shared = nullptr;
// Sidebar controllers by the holder of their patcher view. An entry is erased when the tracked
// view or the controller's own patcher goes away; setup still checks that the controller it finds
// is alive.
std::map<object*, t_inspectorcontroller*>* g_controller_sidebars = nullptr;

// The settings, read from and written to the preferences.
double g_controller_rect[4] = {0, 0, 0, 0};
// The index of the tab chosen last, or -1 while none has been chosen; inspector_choosetab then
// decides by the kind of object.
long g_controller_lasttab = -1;
long g_controller_showattrs = 0;
long g_controller_showheader = 0;
// The patcher mode that new controllers start with. cmd_sidebarpatcher updates it, and it is kept
// for the running session without a preference of its own.
long g_controller_showpatcher = 0;

// The members are filled by position in csyms, so a symbol added here must be added at the same
// place in that list.
struct ControllerSyms {
  symbol *nobox, *box, *jpatcher, *patcherview, *getholder, *selectedboxes, *attr_modified, *free,
      *activewindow, *activetab, *visible, *rect, *startdrag, *enddrag, *begintransaction,
      *endtransaction, *redraw, *getassoc, *locked, *colorpanel, *title, *refreshtoolbars,
      *selectview, *tab, *zub, *owner;
};
const ControllerSyms& csyms() {
  // Built at the first call rather than at program load, when the symbol table may not be ready
  // yet.
  static const ControllerSyms k{
      gensym("nobox"), gensym("box"), gensym("jpatcher"), gensym("patcherview"),
      gensym("getholder"), gensym("selectedboxes"), gensym("attr_modified"), gensym("free"),
      gensym("activewindow"), gensym("activetab"), gensym("visible"), gensym("rect"),
      gensym("startdrag"), gensym("enddrag"), gensym("begintransaction"),
      gensym("endtransaction"), gensym("redraw"), gensym("getassoc"), gensym("locked"),
      gensym("colorpanel"), gensym("title"), gensym("refreshtoolbars"), gensym("selectview"),
      gensym("tab"), gensym("zub"), gensym("owner")};
  return k;
}

// Boxes, views and patchers can be freed by others at different times, so stored pointers are
// tested with this before they are used.
bool controller_live(const void* o) { return o && zub::object_valid(o); }

void controller_append_rect(dictionary* d, symbol* key, const double* r) {
  atom a[4];
  for (int i = 0; i < 4; ++i) atom_setfloat(a + i, r[i]);
  dictionary_appendatoms(d, key, 4, a);
}

void controller_append_color(dictionary* d, symbol* key, const char* name, t_jrgba fallback,
                             bool opaque) {
  t_jrgba c = fallback;
  // The fallback is passed in and stays in place if the hook does not set a colour for the name.
  zub::hook(&InspectorServices::named_color)(gensym(name), &c);
  // Applied after the lookup, so even a translucent named colour becomes solid.
  if (opaque) c.alpha = 1;
  atom a[4];
  atom_setfloat(a, c.red);
  atom_setfloat(a + 1, c.green);
  atom_setfloat(a + 2, c.blue);
  atom_setfloat(a + 3, c.alpha);
  dictionary_appendatoms(d, key, 4, a);
}

// Makes a box in the patcher from a box dictionary (which the call consumes).
object* controller_newbox(t_jpatcher* p, dictionary* b) {
  dictionary* outer = dictionary_new();
  // The box dictionary is freed on this path too, so a caller can forget it whatever the result.
  if (!outer) {
    object_free(b);
    return nullptr;
  }
  dictionary_appenddictionary(outer, csyms().box, reinterpret_cast<object*>(b));
  auto* o = static_cast<object*>(newobject_fromdictionary(p, outer));
  // Freeing the outer dictionary also frees the box dictionary inside it.
  object_free(outer);
  return controller_live(o) ? o : nullptr;
}

double controller_patcher_width(t_jpatcher* p) { return p ? p->p_defrect.width : 0; }
double controller_patcher_height(t_jpatcher* p) { return p ? p->p_defrect.height : 0; }

void controller_removebox(t_jpatcher* p, t_jbox** b) {
  // A box that died with its patcher is not deleted again, but the caller's pointer is cleared in
  // either case. Callers detach from the box beforehand if they were attached to it.
  if (*b && controller_live(*b) && p && controller_live(p)) jpatcher_deleteobj(p, *b);
  *b = nullptr;
}

long controller_tabdrag(void* arg, object* tabbox, symbol* segment, double offset) {
  auto* box = static_cast<t_jinspector*>(arg);
  // The tab bar keeps the box as a plain pointer, and the box may be replaced while a drag is
  // under way, so it is tested here.
  return controller_live(box) ? jinspector_tabdrag(box, tabbox, segment, offset) : 0;
}
void controller_tabdrag_cb(void* arg, object* tabbox, symbol* segment, double offset) {
  controller_tabdrag(arg, tabbox, segment, offset);
}

void controller_refreshtoolbars(t_inspectorcontroller* x, symbol*, long, atom*) {
  // Runs through defer_low from inspectorcontroller_setup. The view may have closed in the
  // meantime and is therefore tested again.
  if (controller_live(x->view)) object_method(x->view, csyms().refreshtoolbars);
}

// Collects the selected boxes of a view as object atoms. The result is false when the view is
// gone, the attribute cannot be read or no valid box is left, and out is empty then.
bool controller_selected(object* view, std::vector<atom>* out) {
  out->clear();
  if (!controller_live(view)) return false;
  long ac = 0;
  atom* av = nullptr;
  if (object_attr_getvalueof(view, csyms().selectedboxes, &ac, &av) != 0) ac = 0;
  // Atoms that are not objects, or whose object no longer exists, are left out, so callers need
  // not test the list again.
  for (long i = 0; i < ac; ++i)
    if (atom_gettype(av + i) == ATYPE_OBJECT && controller_live(atom_getobj(av + i)))
      out->push_back(av[i]);
  if (av && ac > 0) sysmem_freeptr(av);
  return !out->empty();
}

t_jpatcher* controller_view_patcher(object* view) {
  if (!controller_live(view)) return nullptr;
  auto* p = static_cast<t_jpatcher*>(object_attr_getobj(view, gensym("patcher")));
  return controller_live(p) ? p : nullptr;
}

long controller_notify(t_inspectorcontroller* x, symbol* s, symbol* msg, void* sender, void* data);

void controller_free(t_inspectorcontroller* x) {
  // Attachments are dropped first, as otherwise these objects would go on sending notices to a
  // controller that is being freed.
  if (controller_live(x->tracked)) object_detach_byptr(x, x->tracked);
  if (controller_live(x->zub)) object_detach_byptr(x, x->zub);
  if (controller_live(x->box)) object_detach_byptr(x, x->box);
  if (controller_live(x->view)) object_detach_byptr(x, x->view);
  if (controller_live(x->patcher)) {
    // Detaching comes before the free, so that the patcher's "free" notice does not run
    // controller_notify on a half-cleared controller. The box, the tab bar and the line belong to
    // the patcher and go with it.
    object_detach_byptr(x, x->patcher);
    object_free(x->patcher);
  }
  x->patcher = nullptr;
  if (x->inspectees) objectlist_free(x->inspectees);
  x->inspectees = nullptr;
  if (x->widths) object_free(x->widths);
  x->widths = nullptr;
  // Without this the next setup would start from a pointer to the freed controller.
  if (g_controller_shared == x) g_controller_shared = nullptr;
}

t_inspectorcontroller* controller_new(bool sidebar) {
  if (!g_controller_class) return nullptr;
  auto* x = static_cast<t_inspectorcontroller*>(object_alloc(g_controller_class));
  if (!x) return nullptr;
  // An empty list rather than null, so that counts and comparisons work from the start.
  x->inspectees = objectlist_new(0, nullptr);
  x->patcher = nullptr;
  x->view = nullptr;
  x->box = nullptr;
  x->tracked = nullptr;
  x->holder = nullptr;
  x->tab = nullptr;
  x->line = nullptr;
  // Selection notices are passed over while this is set; an "enddrag" notice from the tracked view
  // clears it and checks the selection.
  x->dragging = 1;
  x->intransaction = 0;
  x->changed = 0;
  x->details = 0;
  // A new controller takes over the mode last chosen with the sidebarpatcherinspector command.
  x->patchermode = char(g_controller_showpatcher ? 1 : 0);
  x->inspected = nullptr;
  x->viewindex = 0;
  x->tabheight = 30;
  x->widths = nullptr;
  x->sidebar = char(sidebar ? 1 : 0);
  // The object bound to this symbol reports changes of "activewindow"; being attached to it is how
  // a controller learns that another window came to the front.
  x->zub = static_cast<object*>(gensym("zub")->thing);
  if (controller_live(x->zub)) object_attach_byptr_register(x, x->zub, csyms().nobox);
  object_register(csyms().nobox, nullptr, x);
  return x;
}

// ---- commands ----

struct ControllerCommand {
  // The name is both the message that runs the command and the key by which its state is asked.
  // enabled answers 1 or 0 and may write a check mark, but checked is null when the command is
  // about to run, so a rule must test it first.
  const char* name;
  void (*act)(t_inspectorcontroller* x, t_attreditor* row);
  long (*enabled)(t_inspectorcontroller* x, t_attreditor* row, long* checked);
};

long cmd_has_box(t_inspectorcontroller* x, t_attreditor*, long*) { return x->box ? 1 : 0; }
long cmd_has_row(t_inspectorcontroller*, t_attreditor* row, long*) { return row ? 1 : 0; }

void cmd_addattr(t_inspectorcontroller* x, t_attreditor*) {
  if (x->box) jinspector_tool_addinstance(x->box);
}
void cmd_removeattr(t_inspectorcontroller* x, t_attreditor* row) {
  if (x->box && row) jinspector_tool_removeinstance(x->box, row);
}
long cmd_removeattr_enabled(t_inspectorcontroller*, t_attreditor* row, long*) {
  object* first = row ? attreditor_first(row) : nullptr;
  // Offered for instance attributes, judged by the row's first object. The tool makes its own
  // check on the first inspected object before it removes anything.
  return first && object_attr_get(first, row->name) &&
                 object_attr_attr_getlong(first, row->name, gensym("instanceattr"))
             ? 1
             : 0;
}
void cmd_reveal(t_inspectorcontroller* x, t_attreditor*) { objectlist_show(x->inspectees); }
void cmd_freeze(t_inspectorcontroller* x, t_attreditor* row) {
  if (x->box && row) jinspector_tool_freeze(x->box, row);
}
long cmd_freeze_enabled(t_inspectorcontroller*, t_attreditor* row, long* checked) {
  // The check mark and the answer are independent: the mark shows that something in the row is
  // frozen, the answer whether the user may freeze it.
  if (checked) *checked = row && objectlist_attr_anyfrozen(row->objects, row->name);
  return jinspector_can_freeze(row);
}
void cmd_unfreeze(t_inspectorcontroller* x, t_attreditor* row) {
  if (x->box && row) jinspector_tool_unfreeze(x->box, row);
}
long cmd_unfreeze_enabled(t_inspectorcontroller*, t_attreditor* row, long*) {
  return row && objectlist_attr_anyfrozen(row->objects, row->name) ? 1 : 0;
}
void cmd_showattrs(t_inspectorcontroller* x, t_attreditor*) {
  if (!x->box) return;
  x->box->attrvisible = char(x->box->attrvisible ? 0 : 1);
  // Remembered outside the box because the box is rebuilt with each new selection and starts with
  // this value.
  g_controller_showattrs = x->box->attrvisible;
  jinspector_show(x->box);
}
long cmd_showattrs_enabled(t_inspectorcontroller* x, t_attreditor*, long* checked) {
  if (checked) *checked = x->box && x->box->attrvisible;
  return x->box ? 1 : 0;
}
void cmd_showheader(t_inspectorcontroller* x, t_attreditor*) {
  if (!x->box || !x->box->dv) return;
  // The height itself is the state: 0 means hidden, and showing the header gives it a height of
  // 24.
  const bool on = jdataview_getcolumnheaderheight(x->box->dv) == 0;
  jdataview_setcolumnheaderheight(x->box->dv, on ? 24 : 0);
  g_controller_showheader = on ? 1 : 0;
}
long cmd_showheader_enabled(t_inspectorcontroller* x, t_attreditor*, long* checked) {
  if (checked) *checked = x->box && x->box->dv && jdataview_getcolumnheaderheight(x->box->dv) != 0;
  return x->box ? 1 : 0;
}
// For commands that act elsewhere or merely carry a state; their table entries are there for the
// enabled rule and its check mark.
void cmd_nothing(t_inspectorcontroller*, t_attreditor*) {}
long cmd_details_enabled(t_inspectorcontroller* x, t_attreditor*, long* checked) {
  if (checked) *checked = x->details;
  return x->box ? 1 : 0;
}
void cmd_cut(t_inspectorcontroller* x, t_attreditor*) {
  if (x->box && x->box->dv) jdataview_cellcut(x->box->dv);
}
long cmd_cut_enabled(t_inspectorcontroller* x, t_attreditor* row, long*) {
  return row && x->box && x->box->dv && jdataview_iscelltextselected(x->box->dv, 0) ? 1 : 0;
}
void cmd_copy(t_inspectorcontroller* x, t_attreditor*) {
  if (x->box) jinspector_copy(x->box);
}
void cmd_paste(t_inspectorcontroller* x, t_attreditor*) {
  if (x->box) jinspector_paste(x->box);
}
long cmd_paste_enabled(t_inspectorcontroller* x, t_attreditor* row, long*) {
  if (!row || !x->box) return 0;
  // Follows the order in jinspector_paste: first a copied attribute, then text for a selected
  // cell. The dictionary is read just to see whether there is one and is freed at once.
  dictionary* d = zub::hook(&InspectorServices::clipboard_read_attributes)();
  if (d) {
    object_free(d);
    return 1;
  }
  return zub::hook(&InspectorServices::clipboard_has_text)() && x->box->dv &&
                 jdataview_iscelltextselected(x->box->dv, 1)
             ? 1
             : 0;
}
void cmd_attr_ref(t_inspectorcontroller* x, t_attreditor* row) {
  if (!row) return;
  symbol* page = gensym("patcher");
  // In patcher mode the page is the one for patchers. Otherwise it is named after the class of the
  // row's first object: for the class toggle the file is toggle.zubref.xml.
  if (!x->patchermode) {
    object* first = objectlist_getfirst(x->inspectees);
    object* o = first ? objectlist_getfirst(row->objects) : nullptr;
    page = o ? object_classname(o) : page;
  }
  const std::string file = std::string(page->name) + ".zubref.xml";
  zub::hook(&InspectorServices::showdoc)(gensym(file.c_str()), row->name);
}
void cmd_makeselectedattr(t_inspectorcontroller* x, t_attreditor* row) {
  object* first = objectlist_getfirst(x->inspectees);
  if (!row || !first) return;
  object* made = zub::hook(&InspectorServices::quickref_makeobject)(first, x->tracked, row->name);
  // The new box becomes the selection of the tracked view, so the inspector can go on to it by way
  // of the selection notice.
  if (made && controller_live(x->tracked)) {
    atom a;
    atom_setobj(&a, made);
    object_attr_setvalueof(x->tracked, csyms().selectedboxes, 1, &a);
  }
}
long cmd_makeselectedattr_enabled(t_inspectorcontroller* x, t_attreditor* row, long*) {
  return row && !x->patchermode ? 1 : 0;
}
void cmd_sidebarpatcher(t_inspectorcontroller* x, t_attreditor*) {
  // The new mode also becomes the start value for later controllers. The check that follows
  // rebuilds the inspector, since the mode decides what is shown when no box is selected.
  x->patchermode = char(x->patchermode ? 0 : 1);
  g_controller_showpatcher = x->patchermode;
  inspectorcontroller_checkselection(x, 0);
}
long cmd_sidebarpatcher_enabled(t_inspectorcontroller* x, t_attreditor*, long* checked) {
  if (checked) *checked = x->patchermode;
  return 1;
}
void cmd_revert(t_inspectorcontroller* x, t_attreditor* row) {
  if (x->box && row) jinspector_tool_revert(x->box, row);
}
long cmd_revert_enabled(t_inspectorcontroller*, t_attreditor* row, long*) {
  return jinspector_can_revert(row);
}
void cmd_setdefault(t_inspectorcontroller* x, t_attreditor* row) {
  if (x->box && row) jinspector_tool_default(x->box, row);
}
long cmd_setdefault_enabled(t_inspectorcontroller*, t_attreditor* row, long*) {
  return jinspector_can_setdefault(row);
}
void cmd_setnameddefault(t_inspectorcontroller* x, t_attreditor* row) {
  if (x->box && row) jinspector_tool_settonamedvalue(x->box, row);
}
long cmd_setnameddefault_enabled(t_inspectorcontroller*, t_attreditor* row, long*) {
  return jinspector_can_setnameddefault(row);
}
void cmd_setfrozen(t_inspectorcontroller* x, t_attreditor* row) {
  if (x->box && row) jinspector_tool_settofrozenvalue(x->box, row);
}
long cmd_setfrozen_enabled(t_inspectorcontroller*, t_attreditor* row, long*) {
  return jinspector_can_setfrozen(row);
}
void cmd_closesidebar(t_inspectorcontroller* x, t_attreditor*) {
  // The message goes to the tracked view, not to the view in the sidebar, because the sidebar
  // belongs to the tracked view's window.
  if (controller_live(x->tracked)) object_method(x->tracked, gensym("closesidebar"));
}
long cmd_closesidebar_enabled(t_inspectorcontroller* x, t_attreditor*, long*) {
  return x->sidebar ? 1 : 0;
}
long cmd_always(t_inspectorcontroller*, t_attreditor*, long*) { return 1; }
long cmd_title_enabled(t_inspectorcontroller* x, t_attreditor*, long* checked) {
  if (checked)
    *checked = controller_live(x->view) && zgetfn(x->view, gensym("hasfocus")) &&
               object_method(x->view, gensym("hasfocus"));
  return 1;
}

// One table serves three uses: the class setup registers a message for each name,
// controller_updatecommand reads the rules, and controller_command_msg runs the action. A new
// command needs an entry here and nothing more.
const ControllerCommand g_controller_commands[] = {
    {"addattr", cmd_addattr, cmd_has_box},
    {"removeattr", cmd_removeattr, cmd_removeattr_enabled},
    {"attr_reveal", cmd_reveal, cmd_has_box},
    {"freeze", cmd_freeze, cmd_freeze_enabled},
    {"unfreeze", cmd_unfreeze, cmd_unfreeze_enabled},
    {"showattrs", cmd_showattrs, cmd_showattrs_enabled},
    {"showheader", cmd_showheader, cmd_showheader_enabled},
    {"showattrdetails", cmd_nothing, cmd_details_enabled},
    {"cut", cmd_cut, cmd_cut_enabled},
    {"copy", cmd_copy, cmd_has_row},
    {"paste", cmd_paste, cmd_paste_enabled},
    {"attr_ref", cmd_attr_ref, cmd_has_row},
    {"makeselectedattr", cmd_makeselectedattr, cmd_makeselectedattr_enabled},
    {"sidebarpatcherinspector", cmd_sidebarpatcher, cmd_sidebarpatcher_enabled},
    {"copyattribute", cmd_copy, cmd_has_row},
    {"revert", cmd_revert, cmd_revert_enabled},
    {"setdefault", cmd_setdefault, cmd_setdefault_enabled},
    {"setnameddefault", cmd_setnameddefault, cmd_setnameddefault_enabled},
    {"setfrozen", cmd_setfrozen, cmd_setfrozen_enabled},
    {"closesidebar", cmd_closesidebar, cmd_closesidebar_enabled},
    {"sidebarsearchbarenabler", cmd_nothing, cmd_always},
    {"titleenabler", cmd_nothing, cmd_title_enabled},
};

const ControllerCommand* controller_command(symbol* s) {
  // The names are compared as text, as the table holds plain strings. A null symbol finds nothing.
  for (const ControllerCommand& c : g_controller_commands)
    if (s && std::strcmp(c.name, s->name) == 0) return &c;
  return nullptr;
}

// "updatecommand" (command, out: handled): answers whether the command is enabled.
long controller_updatecommand(t_inspectorcontroller* x, symbol* cmd, long* handled,
                              long* checked) {
  if (handled) *handled = 0;
  // Undo and redo belong to the tracked patcher view, where the changes are recorded, so it is
  // asked for their state. They count as handled even without such a view and are then disabled.
  if (cmd == gensym("undo") || cmd == gensym("redo")) {
    if (handled) *handled = 1;
    return controller_live(x->tracked) && zgetfn(x->tracked, gensym("updatecommand"))
               ? long(reinterpret_cast<intptr_t>(
                     object_method(x->tracked, gensym("updatecommand"), cmd, nullptr, checked)))
               : 0;
  }
  const ControllerCommand* c = controller_command(cmd);
  if (!c) return 0;
  if (handled) *handled = 1;
  // The rules need the selected row. Without a box there is none, and they receive null.
  return c->enabled(x, x->box ? jinspector_getselected(x->box) : nullptr, checked);
}

void* controller_command_msg(t_inspectorcontroller* x, symbol* s, long ac, atom* av) {
  // One method serves all commands and tells them apart by the message name. Undo and redo are not
  // in the table and go on to the tracked view with their arguments.
  if (s == gensym("undo") || s == gensym("redo")) {
    if (controller_live(x->tracked)) object_method_typed(x->tracked, s, ac, av, nullptr);
    return nullptr;
  }
  const ControllerCommand* c = controller_command(s);
  if (!c) return nullptr;
  t_attreditor* row = x->box ? jinspector_getselected(x->box) : nullptr;
  // The rule is asked again here, because a message can arrive without anyone having checked the
  // command's state.
  if (c->enabled(x, row, nullptr)) c->act(x, row);
  return nullptr;
}

// ---- other messages ----

void* controller_patcherview_invis(t_inspectorcontroller* x, object* view) {
  if (x->box && x->box->dv) {
    // The column widths are saved so that the box built by a later setup can take them over. The
    // old dictionary is freed and its pointer cleared before a new one is written there.
    if (x->widths) object_free(x->widths);
    x->widths = nullptr;
    jdataview_savecolumnwidths(x->box->dv, &x->widths);
    jdataview_obscuring(x->box->dv, view);
  }
  return nullptr;
}

void* controller_performsearch(t_inspectorcontroller* x, symbol* text) {
  if (!x->box) return nullptr;
  // The filter is set first; selecting the current view again then rebuilds its rows with the
  // filter applied.
  jinspector_settextfilter(x->box, text);
  jinspector_selectview(x->box, x->viewindex);
  return nullptr;
}

void* controller_checkselection_msg(t_inspectorcontroller* x, long flag) {
  inspectorcontroller_checkselection(x, flag);
  return nullptr;
}

void* controller_getcommontabname(t_inspectorcontroller*, symbol** out) {
  // inspector_maketab asks its owner for this name when it has no inspector box, which lets
  // another kind of owner name the second tab differently.
  if (out) *out = isyms().layout_tab;
  return nullptr;
}

// The filter receives an attribute, while the rule works on rows, so the row is looked up by the
// attribute's name. An attribute without a row is filtered out with 0.
long controller_common_filter(void* box, void* attr) {
  auto* x = static_cast<t_jinspector*>(box);
  t_attreditor* row = attr ? jinspector_row(x, attr_getname(static_cast<_attr*>(attr))) : nullptr;
  return row ? jinspector_common_filter(x, row) : 0;
}

void* controller_getcommontabfiltermethod(t_inspectorcontroller*, method* out) {
  if (out) *out = zub::to_method(&controller_common_filter);
  return nullptr;
}

long controller_matchinspectees(t_inspectorcontroller* x, long count, object** objects) {
  return objectlist_matchlist(x->inspectees, count, objects);
}

object* controller_getfontview(t_inspectorcontroller* x) { return x->tracked; }

void* controller_updatelookandfeel(t_inspectorcontroller* x) {
  if (x->tab && controller_live(x->tab))
    object_attr_setsym(x->tab, gensym("fontname"), zub::hook(&InspectorServices::system_font)());
  return nullptr;
}

long controller_toolbarcommandvisible(t_inspectorcontroller* x, symbol* cmd) {
  if (cmd == gensym("sidebarpatcherinspector")) {
    // The toggle for the patcher inspector makes sense while nothing or a patcher is inspected;
    // with boxes inspected it is hidden. Other commands are visible at all times.
    object* first = objectlist_getfirst(x->inspectees);
    return !first || object_classname(first) == csyms().jpatcher ? 1 : 0;
  }
  return 1;
}

}  // namespace

// ---- building ----

t_jpatcher* inspector_makepatcher(object* owner, const double* rect, symbol* toolbarid) {
  const ControllerSyms& k = csyms();
  double r[4] = {200, 200, 500, 400};
  // A width of 0 means that no window place has been stored yet, as in the start value of
  // g_controller_rect. The rectangle 200, 200, 500, 400 is used then.
  if (rect && rect[2] != 0) std::memcpy(r, rect, sizeof r);
  dictionary* d = dictionary_new();
  if (!d) return nullptr;
  // The dictionary is built key by key: a title or a toolbar name with blanks stays one value.
  controller_append_rect(d, gensym("defrect"), r);
  dictionary_appendsym(d, k.title, gensym_tr("inspector"));
  controller_append_color(d, gensym("bgcolor"), "inspector_background", {0.2, 0.2, 0.2, 1}, false);
  dictionary_appendlong(d, gensym("presentation"), 0);
  dictionary_appendlong(d, gensym("noedit"), 1);
  atom tb[2];
  atom_setsym(tb, toolbarid);
  atom_setsym(tb + 1, gensym("inspector"));
  dictionary_appendatoms(d, gensym("toolbarid"), 2, tb);
  // This is the scripting name that inspector_makeinspector gives to its box, so the two names
  // must stay the same for the box to receive the focus.
  dictionary_appendsym(d, gensym("defaultfocusbox"), gensym("insp"));
  atom a;
  atom_setobj(&a, d);
  auto* p = static_cast<t_jpatcher*>(object_new_typed(k.nobox, k.jpatcher, 1, &a));
  // The dictionary is needed just for the creation and is freed whether or not that worked.
  object_free(d);
  if (!controller_live(p)) return nullptr;
  // The patcher is a frame for the inspector and not for editing, so it is locked and does not
  // scroll; inspector_resized fits the boxes to the view instead.
  object_attr_setlong(p, k.locked, 1);
  object_attr_setlong(p, gensym("enablehscroll"), 0);
  object_attr_setlong(p, gensym("enablevscroll"), 0);
  // The owner is attached so that it hears when the patcher is freed and can forget its boxes.
  if (owner) object_attach_byptr_register(owner, p, k.nobox);
  return p;
}

t_jinspector* inspector_makeinspector(object* owner, t_jpatcher* p, objectlist* objects,
                                      double tabheight, long boxtarget, long attrvisible) {
  if (!p) return nullptr;
  dictionary* b = dictionary_new();
  if (!b) return nullptr;
  dictionary_appendsym(b, gensym("zubclass"), gensym("inspector"));
  // The box fills the space below the tab bar. In a patcher of 500 by 400 with a tab bar of 30 it
  // starts at 0, 30 and measures 500 by 370.
  const double r[4] = {0, tabheight, controller_patcher_width(p),
                       controller_patcher_height(p) - tabheight};
  controller_append_rect(b, gensym("patching_rect"), r);
  dictionary_appendlong(b, gensym("autosize"), 1);
  dictionary_appendsym(b, gensym("fontname"), zub::hook(&InspectorServices::system_font)());
  dictionary_appendfloat(b, gensym("fontsize"), 14);
  dictionary_appendfloat(b, gensym("rowheight"), 24);
  controller_append_color(b, gensym("frgba"), "inspector_background", {0.2, 0.2, 0.2, 1}, false);
  controller_append_color(b, gensym("brgba"), "refbar_stripe2", {0.25, 0.25, 0.25, 1}, false);
  // 1 means the inspected objects are boxes, whose changes go through the editing controller of
  // their patcher; 0 means a patcher or another object. The value functions of the box branch on
  // this.
  dictionary_appendlong(b, gensym("boxtarget"), boxtarget);
  dictionary_appendlong(b, gensym("attrvisible"), attrvisible);
  // The inspected objects travel as object atoms the dictionary does not own.
  long n = 0;
  atom* av = nullptr;
  objectlist_toatoms(objects, &n, &av);
  dictionary_appendatoms_flags(b, gensym("inspectees"), n, av, DICTIONARY_ENTRY_NOFREE);
  // The atom array is freed here; the inspected objects and the list stay with the caller.
  if (av) sysmem_freeptr(av);
  object* o = controller_newbox(p, b);
  // Creation can fail or produce a box of another class. Such a box is deleted, because the cast
  // below would be wrong for it.
  if (!o || object_classname(o) != gensym("inspector")) {
    if (o) jpatcher_deleteobj(p, reinterpret_cast<t_jbox*>(o));
    error("could not make inspector");
    return nullptr;
  }
  auto* box = reinterpret_cast<t_jinspector*>(o);
  if (owner) object_attach_byptr_register(owner, box, csyms().nobox);
  // The box keeps its owner so that the end of a value change can ask whether it is still the
  // controller's current box.
  box->controller = owner;
  object_attr_setsym(box, gensym("varname"), gensym("insp"));
  return box;
}

void inspector_maketab(object* owner, t_jpatcher* p, t_jinspector* box, t_jbox** line,
                       t_jbox** tab, double tabheight) {
  const double w = controller_patcher_width(p);
  // The line is optional: an owner that wants none passes null.
  if (line) {
    dictionary* l = dictionary_new();
    dictionary_appendsym(l, gensym("zubclass"), gensym("live.line"));
    // The line is 2 high and lies across the border: with a tab height of 30 it covers 29 to 31,
    // one unit on the tab bar and one on the inspector box.
    const double r[4] = {0, tabheight - 1, w, 2};
    controller_append_rect(l, gensym("patching_rect"), r);
    atom c[4];
    atom_setfloat(c, 0.5);
    atom_setfloat(c + 1, 0.5);
    atom_setfloat(c + 2, 0.5);
    atom_setfloat(c + 3, 1);
    dictionary_appendatoms(l, gensym("linecolor"), 4, c);
    *line = reinterpret_cast<t_jbox*>(controller_newbox(p, l));
  }
  dictionary* t = dictionary_new();
  dictionary_appendsym(t, gensym("zubclass"), csyms().tab);
  const double r[4] = {0, 0, w, tabheight};
  controller_append_rect(t, gensym("patching_rect"), r);
  dictionary_appendfloat(t, gensym("fontsize"), 11.6);
  controller_append_color(t, gensym("tabcolor"), "toolbar_enabled_off", {0.3, 0.3, 0.3, 1}, true);
  dictionary_appendsym(t, gensym("fontname"), zub::hook(&InspectorServices::system_font)());
  dictionary_appendsym(t, gensym("fontface"), gensym("bold"));
  // Each name is one value of "tabs": blanks in a name need no quotes.
  atom names[4];
  for (long i = 0; i < 4; ++i) atom_setsym(names + i, jinspector_viewname(box, i));
  // Without an inspector box the owner may supply the name of the second tab. If it has no such
  // method or gives no name, the layout name is used.
  if (!box) {
    symbol* common = nullptr;
    if (owner && zgetfn(owner, isyms().getcommontabname))
      object_method(owner, isyms().getcommontabname, &common);
    atom_setsym(names + 1, common ? common : isyms().layout_tab);
  }
  dictionary_appendatoms(t, gensym("tabs"), 4, names);
  dictionary_appendlong(t, gensym("mode"), 1);
  controller_append_color(t, gensym("htabcolor"), "inspector_tab", {0.45, 0.6, 0.8, 1}, true);
  dictionary_appendlong(t, gensym("valign"), 1);
  dictionary_appendlong(t, gensym("segmented"), 1);
  dictionary_appendlong(t, gensym("colorselectedtext"), 1);
  dictionary_appendsym(t, gensym("annotation_name"), gensym_tr("View Selector"));
  dictionary_appendsym(t, gensym("annotation"),
                       gensym_tr("Use this tab to filter the attributes you are viewing"));
  *tab = reinterpret_cast<t_jbox*>(controller_newbox(p, t));
  // The box travels as the callback's argument, so the tab bar must be made anew together with the
  // box, as inspectorcontroller_setup does.
  if (*tab && box)
    object_method(*tab, gensym("setdragcallback"), reinterpret_cast<void*>(&controller_tabdrag_cb),
                  box);
  // The owner hears changes of "activetab" this way, which is how a click on a tab selects a view.
  // The line sends nothing the owner needs and is not attached.
  if (*tab && owner) object_attach_byptr_register(owner, *tab, csyms().nobox);
}

void inspector_resized(t_jpatcher* p, object* view, t_jinspector* box, t_jbox* tab, t_jbox* line,
                       double tabheight) {
  double w = controller_patcher_width(p), h = controller_patcher_height(p);
  // The size of the live view takes precedence, since the patcher's own rectangle need not follow
  // a resized window or sidebar. Without a view the patcher's size is used.
  if (controller_live(view)) {
    long ac = 0;
    atom* av = nullptr;
    if (object_attr_getvalueof(view, csyms().rect, &ac, &av) == 0 && ac >= 4 && av) {
      w = atom_getfloat(av + 2);
      h = atom_getfloat(av + 3);
    }
    if (av && ac > 0) sysmem_freeptr(av);
  }
  auto place = [](void* b, double x, double y, double bw, double bh) {
    if (!b || !controller_live(b)) return;
    atom a[4];
    atom_setfloat(a, x);
    atom_setfloat(a + 1, y);
    atom_setfloat(a + 2, bw);
    atom_setfloat(a + 3, bh);
    object_attr_setvalueof(b, gensym("patching_rect"), 4, a);
  };
  // The same layout as at creation. For a view of 300 by 500 and a tab height of 30, the tab bar
  // gets 300 by 30, the line starts at 29, and the box starts at 30 and is 470 high.
  place(tab, 0, 0, w, tabheight);
  place(line, 0, tabheight - 1, w, 2);
  place(box, 0, tabheight, w, h - tabheight);
}

// The first tab of a rebuilt box: a tab kept in the single object, in the class table, the
// last one chosen anywhere, else Layout for boxes holding objects, Basic otherwise.
void inspector_choosetab(t_jinspector* box, t_jbox* tab) {
  // Boxes without savelasttab keep the tab they have, so setup turns that attribute on before it
  // calls this.
  if (!box || !tab || !box->savelasttab) return;
  objectlist* l = box->inspectees;
  symbol* name = nullptr;
  // A tab stored in an object counts when it is inspected alone; with several objects their stored
  // tabs could disagree.
  if (objectlist_count(l) == 1) object_obex_lookup_symbol(objectlist_getfirst(l), gensym("inspector_tab"), &name);
  if (!name) name = jinspector_classtab(objectlist_classname(l));
  if (name) {
    // The tab bar is sent the name even if it turns out to be a category; the loop below compares
    // it with the four tab names and selects the category when none matches.
    object_method(tab, gensym("symbol"), name);
    // A category name is no tab: the box shows that category.
    bool istab = false;
    for (long i = 0; i < 4; ++i)
      if (jinspector_viewname(box, i) == name) istab = true;
    if (!istab) jinspector_selectcategory(box, name);
    return;
  }
  // Index 0 is Basic and 1 is Layout. A stored index of 0 is a real choice, which is why -1 stands
  // for none.
  const long index = g_controller_lasttab != -1 ? g_controller_lasttab : (box->objects ? 1 : 0);
  object_method(tab, gensym("int"), index);
}

void inspectorcontroller_settitle(t_inspectorcontroller* x) {
  if (!controller_live(x->patcher)) return;
  // The list builds the object part of the title, and the translated word follows after a blank.
  // Without an object name the title is that word alone.
  symbol* name = objectlist_objectname(x->inspectees, x->patchermode ? 0 : 1, x->sidebar);
  std::string title;
  if (name && name->name[0])
    title = std::string(name->name) + " " + gensym_tr("inspector")->name;
  else
    title = gensym_tr("inspector")->name;
  object_attr_setsym(x->patcher, csyms().title, gensym(title.c_str()));
}

void inspectorcontroller_layout(t_inspectorcontroller* x) {
  // Needed after a rebuild, when the view becomes visible and when its rectangle changes.
  inspector_resized(x->patcher, x->view, x->box, x->tab, x->line, x->tabheight);
}

t_inspectorcontroller* inspectorcontroller_setup(object* view, long count, atom* objects,
                                                 long sidebar) {
  const ControllerSyms& k = csyms();
  // The holder identifies the window or frame a view lives in. Sidebar controllers are stored
  // under it, so views with the same holder share one sidebar controller.
  object* holder = nullptr;
  if (controller_live(view) && zgetfn(view, k.getholder))
    holder = static_cast<object*>(object_method(view, k.getholder));
  t_inspectorcontroller* x = nullptr;
  if (sidebar) {
    if (!g_controller_sidebars) g_controller_sidebars = new std::map<object*, t_inspectorcontroller*>;
    auto it = g_controller_sidebars->find(holder);
    // A stored controller may have been freed already; the entry is then overwritten with a new
    // one.
    if (it != g_controller_sidebars->end() && controller_live(it->second)) {
      x = it->second;
    } else {
      x = controller_new(true);
      if (!x) return nullptr;
      (*g_controller_sidebars)[holder] = x;
    }
  } else {
    // The shared controller is made at the first need and again after it was freed.
    if (!controller_live(g_controller_shared)) g_controller_shared = controller_new(false);
    x = g_controller_shared;
    if (!x) return nullptr;
  }
  // The same objects again mean no rebuild, so an open edit, the scroll position and the selected
  // row survive. A caller that wants a rebuild must first empty the controller with a count of 0.
  if (count > 0 && objectlist_atom_sameobjects(x->inspectees, count, objects)) return x;
  // There is nothing to clear when the inspector is empty already and its patcher exists. A
  // sidebar that is not in patcher mode goes on regardless.
  if (count <= 0 && !(x->sidebar && !x->patchermode) && x->box == nullptr &&
      objectlist_count(x->inspectees) == 0 && controller_live(x->patcher))
    return x;
  // The old box, tab bar and line go.
  if (x->box && controller_live(x->box)) object_detach_byptr(x, x->box);
  // The controller is detached before the box is deleted, so the deletion sends it no notice.
  // removebox also clears the pointer, which the code below relies on.
  controller_removebox(x->patcher, reinterpret_cast<t_jbox**>(&x->box));
  if (x->tab && controller_live(x->tab)) object_detach_byptr(x, x->tab);
  controller_removebox(x->patcher, &x->tab);
  controller_removebox(x->patcher, &x->line);
  x->holder = holder;
  // A null view leaves the tracked one in place, so a caller can obtain or empty the controller
  // without changing what it follows.
  if (view && view != x->tracked) {
    if (controller_live(x->tracked)) object_detach_byptr(x, x->tracked);
    x->tracked = view;
    object_attach_byptr_register(x, view, k.nobox);
  }
  if (!controller_live(x->patcher)) {
    x->patcher = inspector_makepatcher(reinterpret_cast<object*>(x), g_controller_rect,
                                       gensym(x->sidebar ? "inspector" : "inspectorwindow"));
  }
  // The old list is freed after the box that showed its objects has gone.
  if (x->inspectees) objectlist_free(x->inspectees);
  x->inspectees = nullptr;
  if (count > 0) {
    x->inspectees = objectlist_new_fromatoms(count, objects, 0);
    x->inspected = nullptr;
    // inspected is set for the single case of one patcher in patcher mode.
    // inspectorcontroller_checkselection compares with it to see that the patcher is shown
    // already.
    if (x->patchermode && objectlist_count(x->inspectees) == 1 &&
        object_classname(objectlist_getfirst(x->inspectees)) == k.jpatcher)
      x->inspected = reinterpret_cast<t_jpatcher*>(objectlist_getfirst(x->inspectees));
    x->box = inspector_makeinspector(reinterpret_cast<object*>(x), x->patcher, x->inspectees,
                                     x->tabheight, x->patchermode ? 0 : 1, g_controller_showattrs);
    if (x->box) {
      object_attr_setlong(x->box, gensym("objtype"), 1);
      object_attr_setlong(x->box, gensym("showsaveable"), 1);
      object_attr_setlong(x->box, gensym("top_inset"), 0);
      object_attr_setlong(x->box, gensym("bottom_inset"), 0);
      // This has to be set before inspector_choosetab, which does nothing for a box without it. It
      // also makes a later click on a tab be remembered for all inspectors.
      object_attr_setlong(x->box, gensym("savelasttab"), 1);
    }
    inspector_maketab(reinterpret_cast<object*>(x), x->patcher, x->box, &x->line, &x->tab,
                      x->tabheight);
    inspector_choosetab(x->box, x->tab);
    // Choosing a tab normally selects a view by way of the tab bar's notice. If the box still has
    // none, the controller's last view index is used.
    if (x->box && x->box->view < 0) jinspector_selectview(x->box, x->viewindex);
    inspectorcontroller_settitle(x);
    // The widths were saved by controller_patcherview_invis when an earlier view was hidden.
    if (x->box && x->box->dv && x->widths) jdataview_restorecolumnwidths(x->box->dv, x->widths);
  } else {
    // The empty state has a list without objects and no box, and the clue text of the old box is
    // cleared.
    x->inspectees = objectlist_new(0, nullptr);
    x->inspected = nullptr;
    if (controller_live(x->patcher)) object_attr_setsym(x->patcher, k.title, gensym("inspector"));
    zub::hook(&zub::dataview::DataViewServices::jclue_clear)();
  }
  inspectorcontroller_layout(x);
  // Deferred, so the toolbars are refreshed after the current change is complete and not in the
  // middle of a notice.
  if (controller_live(x->view)) defer_low(x, zub::to_method(&controller_refreshtoolbars), nullptr, 0, nullptr);
  return x;
}

object* inspectorcontroller_vis(t_inspectorcontroller* x, long editname) {
  if (!x) return nullptr;
  const ControllerSyms& k = csyms();
  // The patcher is gone after its window was closed and is made again here, at the last stored
  // rectangle.
  if (!controller_live(x->patcher))
    x->patcher = inspector_makepatcher(reinterpret_cast<object*>(x), g_controller_rect,
                                       gensym(x->sidebar ? "inspector" : "inspectorwindow"));
  if (!x->patcher) return nullptr;
  // The window form lets the patcher open its own window and then takes its first view. Attaching
  // to that view brings the notices about its size and visibility.
  if (!x->sidebar) {
    object_method(x->patcher, gensym("ownervis"), x);
    object* view = jpatcher_get_firstview(x->patcher);
    if (view && view != x->view) {
      x->view = view;
      object_attach_byptr_register(x, view, k.nobox);
    }
  } else if (!controller_live(x->view)) {
    atom a[2];
    atom_setobj(a, x->patcher);
    atom_setsym(a + 1, gensym(""));
    x->view = static_cast<object*>(object_new_typed(k.nobox, k.patcherview, 2, a));
    if (controller_live(x->view)) {
      object_attr_setobj(x->view, k.owner, x);
      object_attach_byptr_register(x, x->view, k.nobox);
      object* root = controller_live(x->tracked)
                         ? static_cast<object*>(object_method(x->tracked, gensym("rootpatcherview")))
                         : nullptr;
      if (controller_live(root))
        object_method(root, gensym("opendrawerwithpatcherview"), x->view);
    }
  }
  inspectorcontroller_layout(x);
  if (editname && x->box) {
    // The last of the four tabs is selected first, and then the value cell of "varname" is opened
    // for editing, so the user can type a name at once.
    if (x->tab) object_method(x->tab, gensym("int"), 3);
    if (t_attreditor* r = jinspector_row(x->box, gensym("varname")))
      if (x->box->dv) jdataview_editcell(x->box->dv, isyms().value, r);
  }
  return x->view;
}

void inspectorcontroller_setactiveview(t_inspectorcontroller* x, long count, atom* atoms) {
  if (!x) return;
  // Missing arguments, an atom that is not an object or a dead object count as no view: tracking
  // ends, and the check below runs without a view.
  object* view = count > 0 && atoms && atom_gettype(atoms) == ATYPE_OBJECT &&
                         controller_live(atom_getobj(atoms))
                     ? static_cast<object*>(atom_getobj(atoms))
                     : nullptr;
  if (controller_live(x->tracked)) object_detach_byptr(x, x->tracked);
  x->tracked = view;
  if (view) object_attach_byptr_register(x, view, csyms().nobox);
  inspectorcontroller_checkselection(x, 0);
}

void inspectorcontroller_checkselection(t_inspectorcontroller* x, long keep) {
  if (!x) return;
  // A hidden sidebar does no work. controller_notify calls this again when the view becomes
  // visible, so changes made in between are picked up then.
  if (x->sidebar && !(controller_live(x->view) && object_attr_getlong(x->view, csyms().visible)))
    return;
  std::vector<atom> sel;
  if (controller_selected(x->tracked, &sel)) {
    // With boxes selected the window leaves patcher mode, while the sidebar keeps the mode chosen
    // by its command.
    x->patchermode = x->sidebar ? x->patchermode : 0;
    x->inspected = nullptr;
    // keep asks for a rebuild even for the same objects, because their attributes may have
    // changed, for example after a transaction.
    if (!keep && objectlist_atom_sameobjects(x->inspectees, long(sel.size()), sel.data())) return;
    char* openness = nullptr;
    long nsections = 0;
    double vmin = 0, vmax = 0, vstart = 0, vsize = 0;
    bool scroll = false;
    // A rebuild makes a new data view, so the open sections and the scroll position are read from
    // the old one first.
    if (keep && x->box && x->box->dv) {
      nsections = jdataview_numsections(x->box->dv);
      jdataview_getsectionopenness(x->box->dv, &openness);
      scroll = jdataview_getvertscrollvalues(x->box->dv, &vmin, &vmax, &vstart, &vsize) == 0;
    }
    // Emptying first is what forces the rebuild: setup would otherwise find the same objects and
    // return at once.
    if (keep && objectlist_count(x->inspectees)) inspectorcontroller_setup(x->tracked, 0, nullptr, x->sidebar);
    inspectorcontroller_setup(x->tracked, long(sel.size()), sel.data(), x->sidebar);
    // The box is a new one here, so its pointers are tested again before the saved state is put
    // back.
    if (keep && x->box && x->box->dv) {
      if (openness) jdataview_setsectionopenness(x->box->dv, openness, nsections);
      if (scroll) jdataview_setvertscrollvalues(x->box->dv, vstart, vsize);
    }
    if (openness) sysmem_freeptr(openness);
    return;
  }
  // From here on no box is selected. The window shows the view's patcher, a sidebar in patcher
  // mode does the same, and a sidebar in box mode becomes empty.
  t_jpatcher* p = controller_view_patcher(x->tracked);
  if (x->patchermode || !x->sidebar) {
    // The patcher is shown already, so clicking on empty space again does not rebuild the
    // inspector.
    if (p && x->inspected == p && objectlist_count(x->inspectees) == 1) return;
    if (x->patchermode && !p) {
      inspectorcontroller_setup(x->tracked, 0, nullptr, x->sidebar);
      return;
    }
  }
  if (!x->patchermode && (!p || x->sidebar)) {
    inspectorcontroller_setup(x->tracked, 0, nullptr, x->sidebar);
    return;
  }
  if (!p) return;
  atom a;
  atom_setobj(&a, p);
  // Setup reads the mode to choose the box target and the title, so it is raised for the call. The
  // window then gets its own value back, while a sidebar reaches this point just when its mode is
  // on.
  const char was = x->patchermode;
  x->patchermode = 1;
  inspectorcontroller_setup(x->tracked, 1, &a, x->sidebar);
  if (!x->sidebar) x->patchermode = was;
  // Set after the call as well, because setup returns early for the same object and then leaves
  // this field alone.
  x->inspected = p;
}

void inspectorcontroller_activewindow(t_inspectorcontroller* x, object* window) {
  if (!x) return;
  const ControllerSyms& k = csyms();
  // A window can stand for another object, and "getassoc" gives the one it shows. Something
  // without that method is taken as it is.
  object* candidate = controller_live(window) && zgetfn(window, k.getassoc)
                          ? static_cast<object*>(object_method(window, k.getassoc))
                          : window;
  if (x->sidebar) {
    object* holder = controller_live(candidate) && zgetfn(candidate, k.getholder)
                         ? static_cast<object*>(object_method(candidate, k.getholder))
                         : nullptr;
    // A sidebar reacts to views of its own holder and leaves the other windows to their own
    // controllers.
    if (holder != x->holder) return;
  }
  // A change that is still open is closed first, and the inspector stays with its present view.
  // The row is unknown here, which is why the end accepts null.
  if (x->box && x->box->inchange) {
    jinspector_value_endchange(x->box, isyms().value, nullptr);
    return;
  }
  // Activating the inspector's own view must not make it inspect itself, and the view tracked
  // already needs no work.
  if (!controller_live(x->patcher) || candidate == x->view || candidate == x->tracked) return;
  if (controller_live(candidate) && object_classname(candidate) == k.patcherview) {
    t_jpatcher* p = controller_view_patcher(candidate);
    const bool locked = object_attr_getlong(candidate, k.locked) != 0;
    // A locked patcher is in use and not being edited, so the inspector stays with the view it
    // had.
    if (locked) return;
    if (x->box && x->box->modal) return;
    void* panel = nullptr;
    // A patcher that carries a colour panel entry is a tool window and not a document. Without
    // this test, opening the panel from the inspector would turn the inspector to the panel.
    if (p && object_obex_lookup(p, k.colorpanel, &panel) == 0 && panel) return;
    inspectorcontroller_setactiveview(x, 1, [&] {
      // Static because the address is handed out of the lambda and has to stay valid during the
      // call.
      static atom a;
      atom_setobj(&a, candidate);
      return &a;
    }());
    return;
  }
  // A modal inspector keeps its objects. For other windows the tracking ends, since there is no
  // patcher view to follow.
  if (x->box && x->box->modal) return;
  if (controller_live(x->tracked)) object_detach_byptr(x, x->tracked);
  x->tracked = nullptr;
  inspectorcontroller_setup(nullptr, 0, nullptr, 0);
}

// Null as long as no inspector window was asked for, or after the controller was freed.
t_inspectorcontroller* inspectorcontroller_shared() { return g_controller_shared; }
long inspectorcontroller_lasttab() { return g_controller_lasttab; }
void inspectorcontroller_settings(double** rect, long** lasttab, long** showattrs,
                                  long** showheader) {
  // Hands out the addresses of the settings themselves, so writing through them changes what later
  // boxes and windows use. A null argument skips that setting.
  if (rect) *rect = g_controller_rect;
  if (lasttab) *lasttab = &g_controller_lasttab;
  if (showattrs) *showattrs = &g_controller_showattrs;
  if (showheader) *showheader = &g_controller_showheader;
}

bool inspectorcontroller_is(object* x) {
  // Takes any pointer, dead ones included, and answers false as long as the class does not exist.
  return controller_live(x) && g_controller_class && object_class(x) == g_controller_class;
}

t_jinspector* inspectorcontroller_getbox(object* x) {
  // The class is compared before the cast, so another kind of owner gives null. A controller
  // without a box gives null as well.
  if (!controller_live(x) || object_class(x) != g_controller_class) return nullptr;
  return reinterpret_cast<t_inspectorcontroller*>(x)->box;
}

namespace {

long controller_notify(t_inspectorcontroller* x, symbol*, symbol* msg, void* sender, void* data) {
  const ControllerSyms& k = csyms();
  auto attrname = [&]() -> symbol* {
    // data is an attribute just for attr_modified; for other messages the name is null and matches
    // nothing below.
    return data && msg == k.attr_modified ? attr_getname(static_cast<_attr*>(data)) : nullptr;
  };
  if (sender == x->box && x->box) {
    // The box was freed by someone else, for instance with its patcher. On "redraw" the current
    // view is selected again, which rebuilds the rows.
    if (msg == k.free) x->box = nullptr;
    if (msg == k.redraw) jinspector_selectview(x->box, x->viewindex);
    return 0;
  }
  if (sender == x->patcher && x->patcher && msg == k.free) {
    // The view still exists at this point, so its place is stored for the preference and for the
    // next window.
    if (controller_live(x->view)) {
      long ac = 0;
      atom* av = nullptr;
      if (object_attr_getvalueof(x->view, k.rect, &ac, &av) == 0 && ac >= 4 && av)
        for (int i = 0; i < 4; ++i) g_controller_rect[i] = atom_getfloat(av + i);
      if (av && ac > 0) sysmem_freeptr(av);
    }
    // The boxes go with the patcher, so their pointers are cleared and nothing is deleted. A later
    // inspectorcontroller_vis makes a new patcher.
    object_detach_byptr(x, x->patcher);
    x->patcher = nullptr;
    x->line = x->tab = nullptr;
    x->box = nullptr;
    x->view = nullptr;
    x->inspected = nullptr;
    if (controller_live(x->tracked)) {
      object_detach_byptr(x, x->tracked);
      x->tracked = nullptr;
      // The entry goes, so the next sidebar for this holder gets a new controller. The list is
      // emptied too, because setup would otherwise take the same objects for shown already.
      if (x->sidebar && g_controller_sidebars) g_controller_sidebars->erase(x->holder);
      if (x->inspectees) objectlist_free(x->inspectees);
      x->inspectees = objectlist_new(0, nullptr);
    }
    return 0;
  }
  if (sender == x->view && x->view) {
    if (msg == k.free) {
      x->view = nullptr;
    } else if (msg == k.attr_modified) {
      symbol* name = attrname();
      // While hidden, a sidebar skips its selection checks, so it catches up here when it is
      // shown.
      if (name == k.visible && object_attr_getlong(x->view, k.visible)) {
        inspectorcontroller_checkselection(x, 0);
        inspectorcontroller_layout(x);
      } else if (name == k.rect) {
        inspectorcontroller_layout(x);
      }
    }
    return 0;
  }
  if (sender == x->tracked && x->tracked) {
    if (msg == k.free) {
      x->tracked = nullptr;
      if (x->sidebar) {
        // The entry goes at once, so that no setup finds this controller any more. The controller
        // itself is freed later, as it is still running its own notice here.
        if (g_controller_sidebars) g_controller_sidebars->erase(x->holder);
        defer_low(x, zub::to_method(&inspectorcontroller_freelater), nullptr, 0, nullptr);
      } else {
        inspectorcontroller_setup(nullptr, 0, nullptr, 0);
      }
    } else if (msg == k.attr_modified && attrname() == k.selectedboxes) {
      // During a drag the selection can change many times; the single check at "enddrag" covers
      // them.
      if (x->dragging) return 0;
      if (x->intransaction)
        x->changed = 1;
      else
        inspectorcontroller_checkselection(x, 0);
    } else if (msg == k.startdrag) {
      x->dragging = 1;
    } else if (msg == k.enddrag) {
      x->dragging = 0;
      inspectorcontroller_checkselection(x, 0);
    } else if (msg == k.begintransaction) {
      x->intransaction = 1;
      x->changed = 0;
    } else if (msg == k.endtransaction) {
      x->intransaction = 0;
      // The mark is copied and cleared before the check, because the check can cause further
      // notices. The check keeps sections and scroll position, since the user was editing and not
      // choosing something else.
      const char changed = x->changed;
      x->changed = 0;
      if (changed) inspectorcontroller_checkselection(x, 1);
    }
    return 0;
  }
  // The message about a new active window comes from the application object. The window is read
  // from its attribute, as the notice does not carry it.
  if (sender == x->zub && msg == k.attr_modified && attrname() == k.activewindow) {
    inspectorcontroller_activewindow(x, static_cast<object*>(object_attr_getobj(x->zub, k.activewindow)));
    return 0;
  }
  if (sender == x->tab && x->tab && msg == k.attr_modified && attrname() == k.activetab) {
    const long index = object_attr_getlong(x->tab, k.activetab);
    // The index is kept in the controller as well, because the box and its view are replaced with
    // the next selection.
    x->viewindex = index;
    if (x->box) {
      jinspector_settextfilter(x->box, isyms().empty);
      jinspector_selectview(x->box, index);
      // The choice becomes the start tab for boxes whose object or class has no tab of its own.
      if (x->box->savelasttab) g_controller_lasttab = index;
    }
  }
  return 0;
}

}  // namespace

// The patcher view's "inspector" (boxes, or none): the inspector window follows that view and
// shows the boxes given, else its selection or its patcher.
void* inspectorcontroller_view_inspector(object* view, symbol*, long ac, atom* av) {
  if (!controller_live(view)) return nullptr;
  // This call obtains the shared controller and leaves it empty. The view is not passed, so the
  // tracked view is changed separately below.
  t_inspectorcontroller* x = inspectorcontroller_setup(nullptr, 0, nullptr, 0);
  if (!x) return nullptr;
  if (x->tracked != view) {
    if (controller_live(x->tracked)) object_detach_byptr(x, x->tracked);
    x->tracked = view;
    object_attach_byptr_register(x, view, csyms().nobox);
  }
  // Boxes given as object atoms; a menu's command brings other arguments, which say nothing.
  std::vector<atom> boxes;
  for (long i = 0; av && i < ac; ++i)
    if (atom_gettype(av + i) == ATYPE_OBJECT && controller_live(atom_getobj(av + i)))
      boxes.push_back(av[i]);
  // Boxes named in the message take precedence over the view's selection. Without them the usual
  // check chooses between the selected boxes and the patcher.
  if (!boxes.empty())
    inspectorcontroller_setup(view, long(boxes.size()), boxes.data(), 0);
  else
    inspectorcontroller_checkselection(x, 0);
  // The window is shown last, when its content and title are in place.
  inspectorcontroller_vis(x, 0);
  return nullptr;
}

long inspectorcontroller_view_command(object* view, symbol* s, long ac, atom* av, atom*) {
  // The command form takes one more argument and needs a result; the work is that of the message.
  inspectorcontroller_view_inspector(view, s, ac, av);
  return 0;
}
long inspectorcontroller_view_enabler(object*, symbol*) { return 1; }

void inspectorcontroller_freelater(t_inspectorcontroller* x, symbol*, long, atom*) {
  // Runs deferred, so the controller may have been freed by another way before this call comes.
  if (controller_live(x)) object_free(x);
}

void jinspector_forcecheck(object* controller, symbol*, long, atom*) {
  // The argument can be another kind of owner, so its class is compared first. The 1 forces a
  // rebuild that keeps the open sections and the scroll position.
  if (controller_live(controller) && object_class(controller) == g_controller_class)
    inspectorcontroller_checkselection(reinterpret_cast<t_inspectorcontroller*>(controller), 1);
}

bool jinspector_showheader() { return g_controller_showheader != 0; }
void jinspector_setshowheader(bool on) { g_controller_showheader = on ? 1 : 0; }

void inspectorcontroller_initclass() {
  // The class pointer is set after the methods are in place, and a second call ends here.
  if (g_controller_class) return;
  zubclass* c = class_new("inspectorcontroller", nullptr, zub::to_method(&controller_free),
                          long(sizeof(t_inspectorcontroller)), nullptr, 0);
  if (!c) return;
  // Attached objects deliver their notices through this method; the selection, window, tab and
  // lifetime handling all hang on it.
  zub::add_direct<&controller_notify>(c, "notify");
  zub::add_direct<&controller_updatecommand>(c, "updatecommand");
  zub::add_direct<&controller_patcherview_invis>(c, "patcherview_invis");
  zub::add_direct<&controller_performsearch>(c, "performsearch");
  zub::add_direct<&controller_checkselection_msg>(c, "checkselection");
  zub::add_direct<&controller_getcommontabname>(c, "getcommontabname");
  zub::add_direct<&controller_getcommontabfiltermethod>(c, "getcommontabfiltermethod");
  zub::add_direct<&controller_matchinspectees>(c, "matchinspectees");
  zub::add_direct<&controller_getfontview>(c, "getfontview");
  zub::add_direct<&controller_updatelookandfeel>(c, "updatelookandfeel");
  zub::add_direct<&controller_toolbarcommandvisible>(c, "toolbarcommandvisible");
  // The names come from the command table. Cut, copy and paste are left out of the loop and
  // registered below it, so each name is added once.
  for (const ControllerCommand& cmd : g_controller_commands)
    if (std::strcmp(cmd.name, "copy") != 0 && std::strcmp(cmd.name, "paste") != 0 &&
        std::strcmp(cmd.name, "cut") != 0)
      class_addmethod(c, zub::to_method(&controller_command_msg), cmd.name, ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&controller_command_msg), "cut", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&controller_command_msg), "copy", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&controller_command_msg), "paste", ATYPE_GIMME, 0);
  // Undo and redo have no table entry, so they need lines of their own; the handler passes them on
  // to the tracked view.
  class_addmethod(c, zub::to_method(&controller_command_msg), "undo", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&controller_command_msg), "redo", ATYPE_GIMME, 0);
  g_controller_class = c;
  tabbar_initclass();
  // Patcher views open the inspector window with their "inspector" message.
  if (zubclass* views = class_findbyname(csyms().nobox, csyms().patcherview))
    class_addcommand(views, zub::to_method(&inspectorcontroller_view_command),
                     zub::to_method(&inspectorcontroller_view_enabler), nullptr, "inspector");
  // The preferences are given the addresses of the settings, so the variables must last as long as
  // the program. The rectangle is the one written when the inspector's patcher closes.
  zub::hook(&InspectorServices::define_rect_preference)("inspectorwindow_rect",
                                                       "Inspector Location", "Inspector",
                                                       g_controller_rect);
  zub::hook(&InspectorServices::define_long_preference)("inspector_tab", "Inspector Tab",
                                                       "Inspector", &g_controller_lasttab);
  zub::hook(&InspectorServices::define_long_preference)(
      "inspector_showattrs", "Inspector Show Attribute Names", "Inspector",
      &g_controller_showattrs);
  zub::hook(&InspectorServices::define_long_preference)(
      "inspector_showcolumnheader", "Inspector Show Column Header", "Inspector",
      &g_controller_showheader);
}

}  // namespace zub::inspector
