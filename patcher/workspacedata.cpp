/*
 * Saves what a workspace needs to bring a patcher back, restores it, and moves parameter snapshots
 * in and out. Saving writes a patcher's log file name, saved serial number, flags and views into a
 * dictionary, either directly or, for a patcher with a box path, under "subpatchers" by that path.
 * Restoring reads the same keys in a fixed order: log and serial number, then views, then the
 * pending edits. Snapshots go through the patcher's parameter hub, which fills or reads a nested
 * value dictionary, and child snapshots are handed to the objects their box paths name.
 * workspacedata_addmethods exposes the snapshot and search functions as class messages.
 */
#include "patcher/workspacedata.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/system/liveness.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxmessages.h"
#include "patcher/internal.h"
#include "patcher/loadorder.h"
#include "patcher/navigation.h"
#include "patcher/notifyqueries.h"
#include "patcher/obtrusive.h"
#include "patcher/patcher.h"
#include "patcher/patchernotify.h"
#include "patcher/scripting.h"
#include "patcher/services.h"
#include "patcher/undocontroller.h"

using namespace zub::patcher;

namespace {

// Filled by position in wskeys, so a new key must be added at the same place in both lists. Two of
// the members hold the same symbol, "patcher": one is used as a snapshot type, the other as a
// window's attribute name.
struct WorkspaceKeys {
  symbol *logfilename, *savedserialnumber, *allowmod, *title, *zezarevev, *views, *subpatchers,
      *visible, *rect, *presentation, *locked, *rootpatcherview, *getindex, *owner,
      *restorefromworkspace, *valuedictionary, *childsnapshots, *boxpath, *applysnapshot,
      *aftersnapshotrestore, *hasparameters, *getvaluedictionary, *setvaluedictionary, *quitting,
      *patcher, *undefined, *snapshotvalid, *window_patcher;
};
const WorkspaceKeys& wskeys() {
  static const WorkspaceKeys k{
      gensym("logfilename"),     gensym("savedserialnumber"),    gensym("allowmod"),
      gensym("title"),           gensym("zezarevev"),            gensym("views"),
      gensym("subpatchers"),     gensym("visible"),              gensym("rect"),
      gensym("presentation"),    gensym("locked"),               gensym("rootpatcherview"),
      gensym("getindex"),        gensym("owner"),                gensym("restorefromworkspace"),
      gensym("valuedictionary"), gensym("childsnapshots"),       gensym("boxpath"),
      gensym("applysnapshot"),   gensym("aftersnapshotrestore"), gensym("hasparameters"),
      gensym("getvaluedictionary"), gensym("setvaluedictionary"), gensym("quitting"),
      gensym("patcher"),         gensym("Undefined"),            gensym("snapshotvalid"),
      gensym("patcher")};
  return k;
}

// The entry of the key when it holds a dictionary; null for anything else (outside data).
dictionary* ws_dictionary(dictionary* d, symbol* key) {
  atom a;
  if (!d || dictionary_getatom(d, key, &a) != ERR_NONE || atom_gettype(&a) != ATYPE_OBJECT)
    return nullptr;
  // An object a dictionary holds lives while it holds it.
  auto* o = static_cast<object*>(atom_getobj(&a));
  return o && object_classname(o) == syms().dictionary ? reinterpret_cast<dictionary*>(o) : nullptr;
}

// Asks the object bound to the symbol "zub" for its "quitting" attribute. Without such an object,
// or when it lacks the attribute, the answer is no.
bool ws_quitting() {
  static symbol* const zub = gensym("zub");
  void* program = zub->thing;
  if (!program || !zub::object_valid(program)) return false;
  const WorkspaceKeys& k = wskeys();
  return object_attr_get(program, k.quitting) && object_attr_getlong(program, k.quitting);
}

// Whether the patcher's box shows it inside the view that contains the box.
bool ws_shown_in_box(t_jpatcher* p) {
  return p->p_box && zub::hook(&ViewServices::box_displays_containingview)(p->p_box);
}

// Returns a new dictionary that the caller must place or free, or null when none could be made.
dictionary* ws_view_dictionary(object* view) {
  const WorkspaceKeys& k = wskeys();
  dictionary* v = dictionary_new();
  if (!v) return nullptr;
  dictionary_appendattribute(v, k.visible, k.visible, view);
  t_rect r{};
  // The view service is asked first. When it gives no answer, the view's own "rect" attribute is
  // tried, and if that has fewer than four values the rectangle stays all zeros and is still
  // written.
  if (!zub::hook(&ViewServices::view_rect)(view, &r, 1) && object_attr_get(view, k.rect)) {
    long ac = 0;
    atom* av = nullptr;
    if (object_attr_getvalueof(view, k.rect, &ac, &av) == ERR_NONE && ac >= 4 && av)
      r = t_rect{atom_getfloat(&av[0]), atom_getfloat(&av[1]), atom_getfloat(&av[2]),
                 atom_getfloat(&av[3])};
    // The attribute call allocated this array, so it is released even when it held too few values.
    if (av) sysmem_freeptr(av);
  }
  atom ra[4];
  atom_setfloat(&ra[0], r.x);
  atom_setfloat(&ra[1], r.y);
  atom_setfloat(&ra[2], r.width);
  atom_setfloat(&ra[3], r.height);
  dictionary_appendatoms(v, k.rect, 4, ra);
  dictionary_appendattribute(v, k.presentation, k.presentation, view);
  dictionary_appendattribute(v, k.locked, k.locked, view);
  dictionary_appendattribute(v, k.title, k.title, view);
  return v;
}

// Queued after a snapshot was applied: its values have all arrived by then.
void* ws_set_snapshotvalid(t_jpatcher* p, symbol*, long, atom*) {
  atom one;
  atom_setlong(&one, 1);
  object_attr_setvalueof(p, wskeys().snapshotvalid, 1, &one);
  return nullptr;
}

// A log file is named by the workspace: a name, never a path that leads elsewhere.
bool ws_plain_file_name(const char* name) {
  // "stack.log" passes; "logs/stack.log", "..", an empty name and null do not. Both kinds of slash
  // are refused on every platform.
  return name && *name && !std::strchr(name, '/') && !std::strchr(name, '\\') &&
         std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// "cansnapshot" and the other client messages, as the snapshot list sends them.
long ws_m_cansnapshot(t_jpatcher* p) { return jpatcher_cansnapshot(p); }
symbol* ws_m_snapshotname(t_jpatcher* p) { return jpatcher_snapshotname(p); }
long ws_m_createsnapshotpayload(t_jpatcher* p, symbol** type, symbol** subtype, symbol** origin,
                                dictionary** payload) {
  return jpatcher_createsnapshotpayload(p, type, subtype, origin, payload);
}
long ws_m_applysnapshotpayload(t_jpatcher* p, dictionary* payload) {
  return jpatcher_applysnapshotpayload(p, payload);
}
symbol* ws_m_getsearchdata(t_jpatcher* p, void* ignored, symbol** name, symbol** kind) {
  return jpatcher_getsearchdata(p, ignored, name, kind);
}

}  // namespace

// Finds the box that stands for the patcher and returns that box's path. The patcher's own box is
// tried first, then the box of its owner, then the box of the owner's owner. A patcher with none
// of these gets the empty symbol, which the workspace code takes to mean that its data goes at the
// top of the dictionary.
symbol* jpatcher_get_boxpath(t_jpatcher* p) {
  const Syms& s = syms();
  if (!p) return s.empty;
  if (p->p_box && is_box(p->p_box)) return jbox_get_boxpath(reinterpret_cast<t_jbox*>(p->p_box));
  object* owner = p->p_owner;
  if (!owner || !zub::object_valid(owner)) return s.empty;
  void* box = nullptr;
  if (object_obex_lookup(owner, s.B, &box) != ERR_NONE || !box || !is_box(box)) {
    // The failed lookup may have left something that is no box in the variable, so it is cleared
    // before the next owner is tried.
    box = nullptr;
    object* up = object_attr_get(owner, wskeys().owner) ? static_cast<object*>(object_attr_getobj(
                                                              owner, wskeys().owner))
                                                        : nullptr;
    if (up && zub::object_valid(up) &&
        (object_obex_lookup(up, s.B, &box) != ERR_NONE || !box || !is_box(box)))
      box = nullptr;
  }
  if (!box) return s.empty;
  symbol* path = jbox_get_boxpath(static_cast<t_jbox*>(box));
  // An owner with a "getindex" method can hold several patchers behind one box, and the index
  // keeps their paths apart: path "synth" with index 2 becomes "synth.2". A negative index leaves
  // the path plain.
  if (zgetfn(owner, wskeys().getindex)) {
    const long index = long(reinterpret_cast<intptr_t>(object_method(owner, wskeys().getindex, p)));
    if (index >= 0) {
      std::string indexed = std::string(path->name) + "." + std::to_string(index);
      return gensym(indexed.c_str());
    }
  }
  return path;
}

// Returns 0 in every case, so the result does not tell whether anything was written. A patcher
// without a controller adds nothing.
long jpatcher_getzubworkspacedata_fun(t_jpatcher* p, dictionary* d) {
  if (!p || !d) return 0;
  const WorkspaceKeys& k = wskeys();
  const bool quitting = ws_quitting();
  symbol* path = jpatcher_get_boxpath(p);
  auto* ctl = reinterpret_cast<t_jpatchercontroller*>(p->p_controller);
  if (!ctl) return 0;
  int16_t folder = 0;
  char name[512] = "";
  jpatchercontroller_getlogfilepath(ctl, &folder, name);
  name[sizeof name - 1] = '\0';
  // A patcher without a box path writes straight into d; any other writes into its own dictionary
  // at d, "subpatchers", path. The "subpatchers" dictionary is made by the first patcher that
  // needs it and shared by the later ones.
  dictionary* target = d;
  if (path && path != syms().empty) {
    dictionary* subs = ws_dictionary(d, k.subpatchers);
    if (!subs) {
      subs = dictionary_new();
      if (!subs || dictionary_appenddictionary(d, k.subpatchers, reinterpret_cast<object*>(subs)) !=
                       ERR_NONE)
        return 0;
    }
    // Put into its parent while still empty and filled afterwards through this pointer.
    target = dictionary_new();
    if (!target) return 0;
    // A later subpatcher of the same box path takes the place of the earlier one.
    if (dictionary_appenddictionary(subs, path, reinterpret_cast<object*>(target)) != ERR_NONE)
      return 0;
  }
  // On quitting, neither the log name nor the serial number is written, so a later restore from
  // this data adopts no log file. Only the file name is stored, never its folder.
  if (!quitting) {
    if (name[0]) dictionary_appendsym(target, k.logfilename, gensym(name));
    dictionary_appendlong(target, k.savedserialnumber, p->p_savedserial);
  }
  // Written only when set: the restore looks for the presence of the key, not at its value.
  if (p->p_editedabstraction) dictionary_appendlong(target, k.allowmod, 1);
  if (p->p_title && p->p_title != syms().empty) dictionary_appendsym(target, k.title, p->p_title);
  if (jpatcher_is_in_live(p)) dictionary_appendlong(target, k.zezarevev, 1);
  if (p->p_views && linklist_getsize(p->p_views) > 0) {
    std::vector<atom> views;
    // A patcher shown inside its box has no windows of its own to record. The "views" entry is
    // then appended with no atoms, which the restore treats as nothing to do.
    if (!ws_shown_in_box(p)) {
      for (llelem* e = p->p_views->head; e; e = e->next) {
        auto* view = static_cast<object*>(e->thing);
        // Only a view that names itself as its root patcher view is recorded; views nested in
        // another view are passed over.
        if (!view || !zgetfn(view, k.rootpatcherview) ||
            object_method(view, k.rootpatcherview) != view)
          continue;
        if (dictionary* v = ws_view_dictionary(view)) {
          atom a;
          atom_setobj(&a, v);
          views.push_back(a);
        }
      }
    }
    dictionary_appendatoms(target, k.views, long(views.size()), views.data());
  }
  return 0;
}

// Brings back one view for each saved entry, giving it its attributes before it is shown. Does
// nothing when the key is missing or empty.
void jpatcher_restoreviewsfromzubworkspace(t_jpatcher* p, dictionary* d) {
  if (!p || !d) return;
  const WorkspaceKeys& k = wskeys();
  long ac = 0;
  atom* av = nullptr;
  if (dictionary_getatoms(d, k.views, &ac, &av) != ERR_NONE || ac <= 0 || !av) return;
  // The entries are taken first: a view made for one may read or change the dictionary.
  std::vector<dictionary*> entries;
  for (long i = 0; i < ac; ++i) {
    // Atoms that do not hold a live dictionary are skipped, and the remaining entries keep their
    // order.
    if (atom_gettype(&av[i]) != ATYPE_OBJECT) continue;
    auto* o = static_cast<object*>(atom_getobj(&av[i]));
    if (o && zub::object_valid(o) && object_classname(o) == syms().dictionary)
      entries.push_back(reinterpret_cast<dictionary*>(o));
  }
  bool first = true;
  for (dictionary* entry : entries) {
    object* view = nullptr;
    // Only the first entry may reuse a view the patcher already has. With one existing view and
    // three entries, two more views are made.
    if (first) view = jpatcher_get_firstview(p);
    // A new view in a window of its own; with no display none is made and the entry is passed
    // over.
    if (!view) view = zub::hook(&ViewServices::makeview)(p);
    first = false;
    if (view && zub::object_valid(view)) {
      // Keys missing from the entry leave the view's current setting alone.
      for (symbol* key : {k.rect, k.presentation, k.locked})
        if (dictionary_hasentry(entry, key)) dictionary_getattribute(entry, key, key, view);
      // A missing or non-numeric "visible" counts as visible. When it is zero the view stays in
      // existence but is not shown from here.
      long visible = 1;
      atom a;
      if (dictionary_getatom(entry, k.visible, &a) == ERR_NONE &&
          (atom_gettype(&a) == ATYPE_LONG || atom_gettype(&a) == ATYPE_FLOAT))
        visible = atom_getfloat(&a) != 0 ? 1 : 0;
      if (visible) jpatcher_vis_imp(p, 1);
    }
  }
}

// The order matters. The log file and saved serial number are set first, because replaying a log
// needs its file and compares each step with that number. Views follow, so that the controller has
// one to work with during the replay, and the dirty state is worked out last, from the result.
// Returns -1 on null arguments, otherwise whatever the notification answers.
long jpatcher_restorefromzubworkspace_initpatcher_withdictionary(t_jpatcher* p, dictionary* d) {
  if (!p || !d) return -1;
  const WorkspaceKeys& k = wskeys();
  auto* ctl = reinterpret_cast<t_jpatchercontroller*>(p->p_controller);
  atom a;
  if (ctl && dictionary_getatom(d, k.logfilename, &a) == ERR_NONE) {
    // The name can arrive as a symbol or as a string object. Other types leave it null, which the
    // plain-name check refuses just like a path.
    const char* name = nullptr;
    if (atom_gettype(&a) == ATYPE_SYMBOL) name = atom_getsym(&a)->name;
    else if (atom_gettype(&a) == ATYPE_OBJECT) dictionary_getstring(d, k.logfilename, &name);
    if (ws_plain_file_name(name)) jpatchercontroller_setlogfilename(ctl, name);
  }
  if (dictionary_getatom(d, k.savedserialnumber, &a) == ERR_NONE) {
    if (atom_gettype(&a) == ATYPE_LONG) {
      p->p_savedserial = atom_getlong(&a);
    } else if (atom_gettype(&a) == ATYPE_FLOAT) {
      const double v = atom_getfloat(&a);
      // Converting a double that does not fit the integer type is undefined in C++, so NaN,
      // infinities and values of 2147483647 or beyond in either direction are ignored and the old
      // number stays. A value such as 12.7 becomes 12.
      if (std::isfinite(v) && std::fabs(v) < 2147483647.0) p->p_savedserial = long(v);
    }
  }
  if (dictionary_hasentry(d, k.allowmod)) jpatcher_allowmod(p);
  jpatcher_restoreviewsfromzubworkspace(p, d);
  if (ctl) {
    // The controller has this view only for the length of the replay; it is reset to null right
    // after.
    jpatchercontroller_setpatcherview(ctl, jpatcher_get_firstview(p));
    jpatchercontroller_restorependingchanges(ctl);
    jpatchercontroller_setpatcherview(ctl, nullptr);
  }
  jpatcher_updatedirty(p);
  return long(object_notify(p, k.restorefromworkspace, nullptr));
}

// Returns 1 and fills r->result for a window whose title matches, else 0 with the result
// untouched. Titles are compared as symbols, so the whole text must be equal, including case. The
// result can still be null if the window's "patcher" attribute is.
long jpatcher_find_title_cb(object* window, t_jpatcher_findtitle* r) {
  if (!window || !r || !zub::object_valid(window)) return 0;
  const WorkspaceKeys& k = wskeys();
  if (!object_attr_get(window, k.title) || object_attr_getsym(window, k.title) != r->title)
    return 0;
  r->result = static_cast<object*>(object_attr_getobj(window, k.window_patcher));
  return 1;
}

// Passes on the parameter hub's own answer to "hasparameters"; 0 when the patcher has no live hub.
long jpatcher_cansnapshot(t_jpatcher* p) {
  object* hub = p ? zub::hook(&ShellServices::parameter_hub)(p) : nullptr;
  if (!hub || !zub::object_valid(hub)) return 0;
  return long(reinterpret_cast<intptr_t>(object_method(hub, wskeys().hasparameters)));
}

symbol* jpatcher_snapshotname(t_jpatcher* p) { return p ? p->p_name : syms().empty; }

long jpatcher_createsnapshotpayload(t_jpatcher* p, symbol** type, symbol** subtype,
                                    symbol** origin, dictionary** payload) {
  if (!payload) return -1;
  *payload = nullptr;
  // Without a live hub this returns 0 and leaves the payload null and the other outputs unwritten.
  // Callers must therefore test the payload as well as the return value.
  object* hub = p ? zub::hook(&ShellServices::parameter_hub)(p) : nullptr;
  if (!hub || !zub::object_valid(hub)) return 0;
  const WorkspaceKeys& k = wskeys();
  if (type) *type = k.patcher;
  if (subtype) *subtype = k.undefined;
  if (origin) *origin = p->p_name;
  dictionary* d = dictionary_new();
  dictionary* values = dictionary_new();
  // Either of the two may have been made, so each is freed by itself before giving up.
  if (!d || !values) {
    if (d) object_free(d);
    if (values) object_free(values);
    return -1;
  }
  // The hub writes its values into the inner dictionary, which then goes into the payload. On
  // success the payload passes to the caller.
  object_method(hub, k.getvaluedictionary, values);
  dictionary_appenddictionary(d, k.valuedictionary, reinterpret_cast<object*>(values));
  *payload = d;
  return 0;
}

// Applies the patcher's own values first, then the child snapshots, and only then sends the
// notification and calls the boxes, so that those see the restored state. A null payload skips the
// values but still runs the later steps.
long jpatcher_applysnapshotpayload(t_jpatcher* p, dictionary* payload) {
  if (!p) return -1;
  const WorkspaceKeys& k = wskeys();
  if (payload) {
    object* hub = zub::hook(&ShellServices::parameter_hub)(p);
    if (hub && zub::object_valid(hub))
      if (dictionary* values = ws_dictionary(payload, k.valuedictionary))
        object_method(hub, k.setvaluedictionary, values);
    // Independent of the hub: child snapshots are applied even when the patcher has no parameters
    // of its own.
    if (dictionary* children = ws_dictionary(payload, k.childsnapshots)) {
      long n = 0;
      symbol** keys = nullptr;
      if (dictionary_getkeys_ordered(children, &n, &keys) == ERR_NONE && keys) {
        for (long i = 0; i < n; ++i) {
          dictionary* entry = ws_dictionary(children, keys[i]);
          symbol* path = nullptr;
          // An entry without a usable box path is skipped and the rest still apply. Paths are
          // resolved starting from this patcher, and a target that is gone or has no
          // "applysnapshot" method is passed over as well.
          if (!entry || dictionary_getsym(entry, k.boxpath, &path) != ERR_NONE || !path) continue;
          object* target = jpatcher_resolveobj_boxpath(p, path);
          if (target && zub::object_valid(target) && zgetfn(target, k.applysnapshot))
            object_method(target, k.applysnapshot, entry);
        }
        // The key array belongs to this function and is given back once the loop is done.
        dictionary_freekeys(children, n, keys);
      }
    }
  }
  object_notify(p, k.aftersnapshotrestore, nullptr);
  if (p->p_boxes) {
    // The boxes as they are now, each with its life: one freed by an earlier box's method (its
    // address perhaps taken by a new box) is passed over.
    std::vector<std::pair<t_jbox*, uint64_t>> boxes;
    for (llelem* e = p->p_boxes->head; e; e = e->next)
      if (e->thing)
        boxes.emplace_back(static_cast<t_jbox*>(e->thing), zub::live_objects().generation(e->thing));
    // A matching address is not enough, so the generation noted above is compared before each
    // call.
    for (const auto& [b, life] : boxes)
      if (zub::live_objects().is_same(b, life)) jpatcher_aftersnapshotrestorefun(b);
  }
  // Queued rather than set here, so "snapshotvalid" is still unchanged when this function returns.
  defer_low(p, zub::to_method(&ws_set_snapshotvalid), nullptr, 0, nullptr);
  return 0;
}

// Gives the patcher's name both as the result and through name, with "patcher" as the kind. Either
// output pointer may be null, and a null patcher yields the empty symbol.
symbol* jpatcher_getsearchdata(t_jpatcher* p, void*, symbol** name, symbol** kind) {
  symbol* n = p ? p->p_name : syms().empty;
  if (name) *name = n;
  if (kind) *kind = wskeys().patcher;
  return n;
}

namespace zub::patcher {

// These messages carry pointers to symbols and dictionaries, so they are registered as ATYPE_CANT
// and called with raw C arguments. Their parameter lists must match what the sender passes, as no
// atoms are checked on the way.
void workspacedata_addmethods(zubclass* c) {
  if (!c) return;
  class_addmethod(c, zub::direct_method<&ws_m_cansnapshot>(), "cansnapshot", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&ws_m_snapshotname>(), "snapshotname", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&ws_m_createsnapshotpayload>(), "createsnapshotpayload",
                  ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&ws_m_applysnapshotpayload>(), "applysnapshotpayload",
                  ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&ws_m_getsearchdata>(), "getsearchdata", ATYPE_CANT, 0);
}

}  // namespace zub::patcher
