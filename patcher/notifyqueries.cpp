/*
 * Routes what a patcher hears from its clients and answers the questions other code asks it by
 * name. Notifications enter through jpatcher_notify, which picks a reaction by message and sender;
 * those sent by one of the patcher's own views go on to notify_from_view, which has the other
 * views highlighted. That path keeps its state between messages in p_indrag and
 * g_notify_dragtinge. A changed file goes through jpatcher_filechanged, which uses
 * jpatcher_pupdate to run the reload in the right folder. The handler table at the end pairs
 * message names with these functions.
 */
#include "patcher/notifyqueries.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/files/pathlists.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/services.h"
#include "kernel/system/strutils.h"
#include "kernel/system/sysmem.h"
#include "patcher/internal.h"
#include "patcher/patcher.h"
#include "patcher/patcherattr.h"
#include "patcher/patchermessages.h"
#include "patcher/patchline.h"
#include "patcher/services.h"

using namespace zub::patcher;

namespace {

// The result is not null even for an unnamed patcher, which gives the empty symbol, so callers can
// read its text without a test.
symbol* notifyqueries_name(t_jpatcher* p) {
  return p->p_name && p->p_name != syms().empty ? p->p_name : syms().empty;
}

// Gives the abstraction marker the shape of a traversal step. The flag is the traversal's
// argument: non-null from jpatcher_setclass, null from jpatcher_clearclass.
long notifyqueries_abstraction_step(t_jpatcher* p, void* flag) {
  return jpatcher_setabstraction_fun(p, flag);
}

// Symbols are unique per text, so messages are told apart by comparing pointers with these. They
// are looked up once, on the first call of notify_syms.
struct NotifySyms {
  symbol *free = gensym("free"), *param_valuechanged = gensym("param_valuechanged"),
         *inspectorchange = gensym("inspectorchange"), *attr_modified = gensym("attr_modified"),
         *getname = gensym("getname"), *selectedboxes = gensym("selectedboxes"),
         *startdrag = gensym("startdrag"), *enddrag = gensym("enddrag"),
         *startmoveboxes = gensym("startmoveboxes"), *endmoveboxes = gensym("endmoveboxes"),
         *snapshotlist = gensym("jpatcher_snaphotlist");
};
const NotifySyms& notify_syms() {
  static const NotifySyms s;
  return s;
}

// The highlights that the other views show while boxes are moved in one view.
atomarray* g_notify_dragtinge = nullptr;

// The patcher's snapshot list, or null.
object* notify_snapshotlist(t_jpatcher* p) {
  // The list hangs on the patcher under a symbol key; a patcher without one is a normal case,
  // which both callers skip.
  void* list = nullptr;
  if (object_obex_lookup(p, notify_syms().snapshotlist, &list) != ERR_NONE) return nullptr;
  return static_cast<object*>(list);
}

// The other views of the patcher echo what is selected in, or dragged from, one of its views.
void notify_from_view(t_jpatcher* p, symbol* msg, object* view, void* data) {
  const NotifySyms& k = notify_syms();
  // The count and the sender's position tell the tinge code which view is the source and how many
  // views there are.
  const long n = linklist_getsize(p->p_views);
  const long index = linklist_objptr2index(p->p_views, view);
  if (msg == k.attr_modified) {
    auto* name = data ? static_cast<symbol*>(object_method(data, k.getname)) : nullptr;
    // The changed attribute names itself through "getname". Selection changes during a drag are
    // passed over, because enddrag makes one update for the final selection.
    if (name == k.selectedboxes && !p->p_indrag) jpatcher_checktinge(p, view, n, index, 0);
  } else if (msg == k.startdrag) {
    p->p_indrag = 1;
  } else if (msg == k.enddrag) {
    p->p_indrag = 0;
    jpatcher_checktinge(p, view, n, index, 0);
  } else if (msg == k.startmoveboxes) {
    // A move that begins while highlights of an earlier one are still held fades those first;
    // overwriting the pointer would lose them.
    if (g_notify_dragtinge) jpatcher_fadetinges(g_notify_dragtinge);
    g_notify_dragtinge = jpatcher_checktinge(p, view, n, index, 1);
  } else if (msg == k.endmoveboxes && g_notify_dragtinge) {
    jpatcher_fadetinges(g_notify_dragtinge);
    // Cleared after fading, so that a second endmoveboxes finds nothing to fade and the next move
    // starts afresh.
    g_notify_dragtinge = nullptr;
  }
}

}  // namespace

// The branches exclude each other and their order matters: a project being freed is handled before
// the sender is looked up among the views. The answer is 0 in every case.
long jpatcher_notify(t_jpatcher* p, symbol* s, symbol* msg, object* sender, void* data) {
  // What the patcher says of itself is news to its clients, not to it.
  if (!p || sender == reinterpret_cast<object*>(p)) return 0;
  const NotifySyms& k = notify_syms();
  // The defaults hook hears each message that passes the first test, whichever branch below takes
  // it.
  zub::hook(&ShellServices::defaults_notify)(p, msg, sender, data);
  if (msg == k.free && sender && sender == p->p_project) {
    object_detach_byptr(p, sender);
    // The pointer and the ownership mark go together, so that the patcher no longer refers to a
    // project that is going away or counts it as its own.
    p->p_project = nullptr;
    p->p_ownsproject = 0;
  } else if (msg == k.param_valuechanged && data == reinterpret_cast<void*>(1)) {
    if (object* list = notify_snapshotlist(p))
      zub::hook(&ShellServices::snapshotlist_devalidate)(list);
  } else if (sender && msg != k.inspectorchange && p->p_views &&
             linklist_getsize(p->p_views) >= 2 && linklist_objptr2index(p->p_views, sender) >= 0) {
    // Reached only with two or more views and a sender found among them, since with a single view
    // there is no other one to echo to.
    notify_from_view(p, msg, sender, data);
  }
  (void)s;
  return 0;
}

void jpatcher_dropuntitledsnapshots(t_jpatcher* p) {
  if (!p) return;
  const bool untitled = !p->p_filename || p->p_filename == syms().empty;
  const char* name = p->p_name ? p->p_name->name : "";
  static const char kPrefix[] = "Untitled";
  // Compares the first 8 characters only, so "Untitled" and "Untitled3" both count. A patcher with
  // a file name keeps its snapshots whatever it is called.
  if (!untitled || !name[0] || std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return;
  if (object* list = notify_snapshotlist(p))
    zub::hook(&ShellServices::snapshotlist_deleteall)(list);
}

long jpatcher_pupdate(t_jpatcher* p, object* x) {
  if (!p || !x) return 0;
  // The default folder is shared state: it is saved here and put back after the call, so that
  // later file lookups don't run in this patcher's folder. The event context is closed first, in
  // reverse order of opening.
  const int16_t saved = path_getdefault();
  path_setdefault(int16_t(p->p_path), 0);
  eventcontext_begin(0, 0, 0, jpatcher_get_toppatcher(p));
  object_method(x, gensym("pupdate"), x, p);
  eventcontext_end();
  path_setdefault(saved, 0);
  return 0;
}

void jpatcher_filechanged(t_jpatcher* p) {
  if (!p) return;
  // The holding box comes first; a patcher without one asks for its associated object. With
  // neither, nothing is reloaded and no client is told.
  object* target = p->p_box;
  if (!target) target = static_cast<object*>(object_method(p, gensym("getassoc")));
  if (!target) return;
  jpatcher_pupdate(p, target);
  t_jpatcher* top = jpatcher_get_toppatcher(p);
  if (!top) return;
  // The old list goes before the notification, so that a client that reacts to "pupdate" by asking
  // for dependencies doesn't meet the stale one.
  if (top->p_computeddependencies) {
    object_free(top->p_computeddependencies);
    top->p_computeddependencies = nullptr;
  }
  object_notify(top, gensym("pupdate"), nullptr);
}

t_jpatchline* jpatcher_linefromobjects(t_jpatcher* p, object* src, object* dst, long outlet,
                                       long inlet) {
  if (!p || !p->p_lines) return nullptr;
  for (llelem* e = p->p_lines->head; e; e = e->next) {
    auto* x = static_cast<t_jpatchline*>(e->thing);
    // The callback tests both ends and the outlet; the inlet is compared here. List order decides
    // when several cords match.
    if (jpatcher_linefromobjects_cb(x, src, dst, outlet) && x->inletnum == inlet) return x;
  }
  return nullptr;
}

long jpatcher_getboxnames(t_jpatcher* p, long* count, symbol*** names) {
  // Without both outputs nothing is written. Otherwise they are set to 0 and null first, so they
  // hold defined values on the later exits too.
  if (!count || !names) return -1;
  *count = 0;
  *names = nullptr;
  if (!p || !p->p_boxes) return -1;
  // Names are gathered first because the block is allocated once at its exact size: three boxes of
  // which two are named give a block of two symbols. Duplicate names are kept.
  std::vector<symbol*> found;
  for (llelem* e = p->p_boxes->head; e; e = e->next) {
    auto* b = static_cast<t_jbox*>(e->thing);
    if (b->b_varname && b->b_varname != syms().empty) found.push_back(b->b_varname);
  }
  // No named box is a success with count 0 and a null array, so the caller has no block to free.
  if (found.empty()) return 0;
  *names = static_cast<symbol**>(sysmem_newptr(long(found.size() * sizeof(symbol*))));
  for (size_t i = 0; i < found.size(); ++i) (*names)[i] = found[i];
  *count = long(found.size());
  return 0;
}

void jpatcher_setclass(t_jpatcher* p) {
  if (p)
    jpatcher_traverse_flags(p, zub::to_method(&notifyqueries_abstraction_step),
                            reinterpret_cast<void*>(1), nullptr, 0);
}

void jpatcher_clearclass(t_jpatcher* p) {
  if (p)
    jpatcher_traverse_flags(p, zub::to_method(&notifyqueries_abstraction_step), nullptr, nullptr,
                            0);
}

// The owner is optional and is passed as a second argument only when given, so the view's
// constructor can tell its absence from the argument count.
object* jpatcher_makeview(t_jpatcher* p, object* owner) {
  if (!p) return nullptr;
  atom a[2];
  atom_setobj(&a[0], p);
  atom_setobj(&a[1], owner);
  return static_cast<object*>(
      object_new_typed(syms().nobox, gensym("patcherview"), owner ? 2 : 1, a));
}

// A fixed frame, the same for every patcher; each output may be null.
void jpatcher_inspector_rect(t_jpatcher*, double* x, double* y, double* w, double* h) {
  if (x) *x = 100;
  if (y) *y = 100;
  if (w) *w = 560;
  if (h) *h = 500;
}

// Components are fractions of 1, so 243 of 255 becomes about 0.953.
void jpatcher_inspector_color(t_jpatcher*, double* r, double* g, double* b, double* a) {
  if (r) *r = 243.0 / 255.0;
  if (g) *g = 237.0 / 255.0;
  if (b) *b = 235.0 / 255.0;
  if (a) *a = 1.0;
}

void jpatcher_inspector_title(t_jpatcher* p, symbol** title) {
  if (!p || !title) return;
  *title = gensym(zub::format_tr("%s inspector", notifyqueries_name(p)->name).c_str());
}

long jpatcher_inspector_customize(t_jpatcher*, object* inspector) {
  if (inspector) object_attr_setlong(inspector, gensym("name_width"), 260);
  return 0;
}

// Answers the names of the attributes that hold the font settings, not the settings themselves.
void jpatcher_inspector_fontattr(t_jpatcher*, symbol** name, symbol** size, symbol** face) {
  if (name) *name = gensym("default_fontname");
  if (size) *size = gensym("default_fontsize");
  if (face) *face = gensym("default_fontface");
}

void jpatcher_inspector_toolbarid(t_jpatcher*, symbol** id) {
  if (id) *id = gensym("patcherinspector");
}

// Runs in two passes that *count tells apart. With 0 it offers the item and sets the count to 1;
// with 1 it carries the item out.
void jpatcher_contextmenu(t_jpatcher* p, long* count, symbol** items) {
  if (!p || !count || !p->p_box) return;
  // The item is for an abstraction not yet opened for editing. The same test guards both passes,
  // so a choice made after that state changed does nothing.
  const bool original = p->p_abstraction && !p->p_editedabstraction;
  if (*count == 0) {
    if (!original || !items) return;
    std::string name = notifyqueries_name(p)->name;
    // debracket edits its text in place, so it gets a writable copy that ends in a zero.
    std::vector<char> plain(name.begin(), name.end());
    plain.push_back(0);
    debracket(plain.data());
    items[0] = gensym(("Open Original \"" + std::string(plain.data()) + "\"").c_str());
    *count = 1;
    return;
  }
  if (original && *count == 1) object_method(p, gensym("openoriginal"));
}

namespace zub::patcher {

// The table is static, so the pointer stays valid after the return; the count follows from the
// array and needs no upkeep when a row is added.
const PatcherHandler* notifyqueries_handlers(size_t* count) {
  static const PatcherHandler handlers[] = {
      {"notify", zub::direct_method<&jpatcher_notify>(), ATYPE_CANT},
      {"pupdate", zub::direct_method<&jpatcher_pupdate>(), ATYPE_CANT},
      {"filechanged", zub::direct_method<&jpatcher_filechanged>(), ATYPE_CANT},
      {"linefromobjects", zub::direct_method<&jpatcher_linefromobjects>(), ATYPE_CANT},
      {"getboxnames", zub::direct_method<&jpatcher_getboxnames>(), ATYPE_CANT},
      {"setclass", zub::direct_method<&jpatcher_setclass>(), ATYPE_CANT},
      {"clearclass", zub::direct_method<&jpatcher_clearclass>(), ATYPE_CANT},
      {"makeview", zub::direct_method<&jpatcher_makeview>(), ATYPE_CANT},
      {"inspector_rect", zub::direct_method<&jpatcher_inspector_rect>(), ATYPE_CANT},
      {"inspector_color", zub::direct_method<&jpatcher_inspector_color>(), ATYPE_CANT},
      {"inspector_title", zub::direct_method<&jpatcher_inspector_title>(), ATYPE_CANT},
      {"inspector_customize", zub::direct_method<&jpatcher_inspector_customize>(), ATYPE_CANT},
      {"inspector_fontattr", zub::direct_method<&jpatcher_inspector_fontattr>(), ATYPE_CANT},
      {"inspector_toolbarid", zub::direct_method<&jpatcher_inspector_toolbarid>(), ATYPE_CANT},
      {"contextmenu", zub::direct_method<&jpatcher_contextmenu>(), ATYPE_CANT},
  };
  *count = sizeof handlers / sizeof handlers[0];
  return handlers;
}

}  // namespace zub::patcher
