#include "patcher/patchernotify.h"
#include "patcher/patcherattr.h"
#include "patcher/windowmessages.h"

#include "patcher/notifyqueries.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/system/liveness.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/systhread.h"
#include "patcher/box.h"
#include "patcher/boxio.h"
#include "patcher/filewatch.h"
#include "patcher/internal.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "patcher/monikers.h"
#include "patcher/services.h"

using namespace zub::patcher;

namespace {

// Every view of the patcher receives the typed message. A view may free itself or another view
// while it hears it ("free"): the views are taken from a copy of the list, with their lives, and
// one that has gone since is skipped.
void tell_views(t_jpatcher* p, symbol* selector, long argc, atom* argv) {
  if (!p->p_views || !p->p_views->head) return;
  struct Listener {
    void* view;
    uint64_t life;
  };
  constexpr size_t kInPlace = 8;
  Listener in_place[kInPlace];
  std::vector<Listener> more;
  size_t n = 0;
  for (llelem* e = p->p_views->head; e; e = e->next) {
    if (!e->thing) continue;
    const Listener l{e->thing, zub::live_objects().generation(e->thing)};
    if (n < kInPlace) {
      in_place[n] = l;
    } else {
      if (more.empty()) more.assign(in_place, in_place + kInPlace);
      more.push_back(l);
    }
    ++n;
  }
  const Listener* all = more.empty() ? in_place : more.data();
  for (size_t i = 0; i < n; ++i) {
    if (!zub::live_objects().is_same(all[i].view, all[i].life)) continue;
    object_method_typed(all[i].view, selector, argc, argv, nullptr);
  }
}

void deferred_varname(t_jpatcher* p, symbol* name, method fn) {
  defer_low(p, fn, name, 0, nullptr);
}

long view_long(object* view, symbol* name) {
  if (!view || !zub::object_valid(view) || !object_attr_get(view, name)) return 0;
  return object_attr_getlong(view, name);
}

// A message kept for the next time the patcher is shown: selector and atoms.
struct VisMessage {
  symbol* selector;
  long argc;
  atom argv[1];
};

}  // namespace

namespace {

// The notice of a box to its patcher, on the main thread: what the patcher keeps of it, its
// views, then its cords.
void box_notice(t_jpatcher* p, object* subject, symbol* name) {
  const Syms& k = syms();
  // Most notices of a load find no view, no cord and no bulk update, and only a box's freeing
  // and its name change what the patcher keeps: such a notice has nothing to do, box or not.
  const bool kept = name == k.free || name == k.varname_unset || name == k.varname_set;
  const bool bulk = name == k.patching_rect && p->p_defercordupdates;
  const bool cords = (name == k.free || name == k.patching_rect) && p->p_lines &&
                     linklist_getsize(p->p_lines) > 0;
  const bool views = p->p_views && p->p_views->head;
  if (!kept && !bulk && !cords && !views) return;
  if (!is_box(subject)) return;
  auto* b = reinterpret_cast<t_jbox*>(subject);

  if (name == k.free && p->p_newobjects) linklist_chuckobject(p->p_newobjects, b);
  if ((name == k.free || name == k.varname_unset) && b->b_varname && b->b_varname != k.empty) {
    symbol* v = b->b_varname;
    object_notify(p, k.varname_unset, v);
    PatcherIndex& idx = index_of(p);
    auto it = idx.varnames.find(v);
    if (it != idx.varnames.end() && it->second == b) varname_remove(p, v);
    deferred_varname(p, v, zub::to_method(&jpatcher_varname_unset));
  }
  if (name == k.varname_set && b->b_varname && b->b_varname != k.empty) {
    varname_store(p, b->b_varname, b);
    if (!jpatcher_is_tlp_loading(p) && p->p_loadserial != 0)
      deferred_varname(p, b->b_varname, zub::to_method(&jpatcher_varname_set));
  }
  if (p->p_views) {
    atom a[2];
    a[0].type = ATYPE_SYMBOL;
    a[0].value.w_sym = name;
    a[1].type = ATYPE_OBJECT;
    a[1].value.w_obj = subject;
    tell_views(p, k.boxnotify, 2, a);
  }
  if (name == k.patching_rect && p->p_defercordupdates) {
    // A bulk update under way: the box is marked, its cords wait for the finish.
    b->b_temp |= p->p_tempmark;
    index_of(p).bulkmoved.insert(b);
    return;
  }
  if (p->p_lines && linklist_getsize(p->p_lines) > 0) {
    if (name == k.free) {
      zub::hook(&zub::patcher::CordHooks::free_attached)(b);
    } else if (name == k.patching_rect) {
      zub::hook(&zub::patcher::CordHooks::update_attached)(b);
    }
  }
}

}  // namespace

void jpatcher_boxnotify(t_jpatcher* p, t_jbox* b, symbol* name) {
  if (!p || !b || !name) return;
  // On the main thread the notice is given at once, with the box and name as they are.
  if (systhread_ismainthread()) {
    box_notice(p, reinterpret_cast<object*>(b), name);
    return;
  }
  atom a[4];
  atom_setsym(&a[0], name);
  atom_setobj(&a[1], b);
  // From another thread: the box's life goes with the notice, so that a box freed before it is
  // delivered is not told about.
  uint64_t life = zub::live_objects().generation(b);
  atom_setlong(&a[2], int32_t(uint32_t(life >> 32)));
  atom_setlong(&a[3], int32_t(uint32_t(life)));
  defer_low(p, zub::to_method(&jpatcher_doboxnotify), name, 4, a);
}

void jpatcher_doboxnotify(t_jpatcher* p, symbol* s, long argc, atom* argv) {
  if (!p || argc < 2 || !argv) return;
  object* subject = argv[1].value.w_obj;
  if (argc >= 4) {
    uint64_t life = (uint64_t(uint32_t(argv[2].value.w_long)) << 32) |
                    uint64_t(uint32_t(argv[3].value.w_long));
    if (!zub::live_objects().is_same(subject, life)) return;
  }
  box_notice(p, subject, argv[0].type == ATYPE_SYMBOL ? argv[0].value.w_sym : s);
}

void jpatcher_patchernotify(t_jpatcher* p, symbol* name) {
  if (!p || !name) return;
  atom a[2];
  atom_setsym(&a[0], name);
  atom_setobj(&a[1], p);
  defer(p, zub::to_method(&jpatcher_dopatchernotify), name, 2, a);
  if (name == syms().free) jpatcher_dropuntitledsnapshots(p);
  // A new title renames the patcher's tab.
  static symbol* const title = gensym("title");
  if (name == title && p->p_tabentry) patchertabimpl_updatename(p->p_tabentry);
}

void jpatcher_dopatchernotify(t_jpatcher* p, symbol*, long argc, atom* argv) {
  if (!p || argc < 2) return;
  tell_views(p, syms().patchernotify, argc, argv);
}

void jpatcher_varname_set(t_jpatcher* p, symbol* s, long, atom*) {
  if (!p || !s) return;
  if (p->p_relays) {
    auto connect = zub::hook(&zub::patcher::BuiltinServices::relay_connect);
    for (llelem* e = p->p_relays->head; e; e = e->next)
      if (e->thing) connect(static_cast<object*>(e->thing), s);
  }
  object_notify(p, syms().varname_set, s);
}

void jpatcher_varname_unset(t_jpatcher* p, symbol* s, long, atom*) {
  if (!p || !s || !p->p_relays) return;
  auto disconnect = zub::hook(&zub::patcher::BuiltinServices::relay_disconnect);
  for (llelem* e = p->p_relays->head; e; e = e->next)
    if (e->thing) disconnect(static_cast<object*>(e->thing), s);
}

long jpatcher_getdirty_fun(t_jpatcher* p, long* flag) {
  if (!p || !flag) return 0;
  const long top = zub::hook(&zub::patcher::EditingServices::controller_topserialnumber)(p);
  if (top != p->p_savedserial) {
    *flag = 1;
    return 1;
  }
  return 0;
}

long jpatcher_checkviewclass_cb(object* view, long* counter) {
  if (view && counter && view_long(view, syms().viewownswindow)) ++*counter;
  return 0;
}

long jpatcher_call_object_method_typed(object* obj, t_jpatcher_methodrequest* request) {
  if (!obj || !request || !request->selector) return 0;
  object_method_typed(obj, request->selector, request->argc, request->argv, nullptr);
  return 0;
}

void jpatcher_dopupdate(symbol* classname) {
  if (!classname) return;
  // Copied first: re-making boxes may make or free patchers.
  for (t_jpatcher* p : zub::patcher::all_patchers())
    if (zub::object_valid(p)) jpatcher_classupdate(p, classname);
}

long jpatcher_getdirty(t_jpatcher* p) {
  if (!p || !p->p_cansave || p->p_collective) return 0;
  long flag = 0;
  jpatcher_traverse_flags(p, zub::to_method(&jpatcher_getdirty_fun), &flag, nullptr,
                          JPATCHER_TRAVERSE_SKIPABSTRACTIONS);
  return flag;
}

long jpatcher_get_dirty(t_jpatcher* p) { return jpatcher_getdirty(p); }

void jpatcher_updatedirty(t_jpatcher* p) {
  for (int guard = 0; p && guard < 4096; ++guard) {
    jpatcher_patchernotify(p, syms().dirty);
    if (p->p_path) break;
    p = jpatcher_getparentpatcher(p);
  }
}

object* jpatcher_vis_imp(t_jpatcher* p, long front) {
  if (!p) return nullptr;
  const Syms& k = syms();
  long windows = 0;
  if (p->p_views)
    for (llelem* e = p->p_views->head; e; e = e->next)
      if (e->thing) jpatcher_checkviewclass_cb(static_cast<object*>(e->thing), &windows);
  if (!windows) {
    zub::hook(&zub::patcher::ViewServices::makeview)(p);
  }
  if (p->p_vismessages) {
    linklist* list = p->p_vismessages;
    p->p_vismessages = nullptr;
    for (llelem* e = list->head; e; e = e->next) {
      auto* m = static_cast<VisMessage*>(e->thing);
      if (m) typedmess(p, m->selector, m->argc, m->argv);
    }
    object_free(list);
  }
  if (front && p->p_views)
    for (llelem* e = p->p_views->head; e; e = e->next)
      if (e->thing && zgetfn(e->thing, k.moveifoffdisplay))
        object_method(e->thing, k.moveifoffdisplay);
  jpatcher_patchernotify(p, k.vis);
  if (!p->p_workspacedisabled && !jpatcher_getparentpatcher(p)) {
    zub::hook(&zub::patcher::ShellServices::workspace_addclient)(p);
  }
  return jpatcher_get_firstview(p);
}

object* jpatcher_get_firstview(t_jpatcher* p) {
  if (!p || !p->p_views) return nullptr;
  for (llelem* e = p->p_views->head; e; e = e->next)
    if (e->thing) return static_cast<object*>(e->thing);
  return nullptr;
}

object* jpatcher_getview(t_jpatcher* p, long flags) {
  const Syms& k = syms();
  for (int guard = 0; p && guard < 4096; ++guard) {
    if (p->p_views) {
      for (llelem* e = p->p_views->head; e; e = e->next) {
        auto* v = static_cast<object*>(e->thing);
        if (!v) continue;
        if ((flags & 1) && !view_long(v, k.visible)) continue;
        if (flags & 2) {
          if (!zgetfn(v, k.getframecomponent_nosearch)) continue;
          if (!object_method(v, k.getframecomponent_nosearch)) continue;
        }
        return v;
      }
    }
    if (!(flags & 4)) return nullptr;
    p = jpatcher_getparentpatcher(p);
  }
  return nullptr;
}

void jpatcher_appendvismessage(t_jpatcher* p, symbol* s, long argc, atom* argv) {
  if (!p || !s) return;
  if (!p->p_vismessages) {
    p->p_vismessages = linklist_new();
    linklist_flags(p->p_vismessages, LINKLIST_FREEPTR);
  }
  if (argc < 0 || !argv) argc = 0;
  // A patcher never shown keeps the latest window messages only: one sent per clock tick would
  // otherwise grow the list without end.
  while (linklist_getsize(p->p_vismessages) >= kMostDeferredWindowMessages)
    linklist_deleteindex(p->p_vismessages, 0);
  auto* m = static_cast<VisMessage*>(
      sysmem_newptrclear(sizeof(VisMessage) + size_t(argc > 0 ? argc - 1 : 0) * sizeof(atom)));
  if (!m) return;
  m->selector = s;
  m->argc = argc;
  if (argc) std::memcpy(m->argv, argv, size_t(argc) * sizeof(atom));
  linklist_append(p->p_vismessages, m);
}

t_jbox* jpatcher_getnamedbox(t_jpatcher* p, symbol* name) {
  if (!p || !name || !p->p_index) return nullptr;
  auto it = p->p_index->varnames.find(name);
  return it == p->p_index->varnames.end() ? nullptr : it->second;
}

void jpatcher_addrelay(t_jpatcher* p, object* relay) {
  if (p && relay && p->p_relays) linklist_append(p->p_relays, relay);
}

void jpatcher_removerelay(t_jpatcher* p, object* relay) {
  if (p && relay && p->p_relays) linklist_chuckobject(p->p_relays, relay);
}

namespace zub::patcher {

void jpatcher_setsaved(t_jpatcher* p) {
  if (!p) return;
  const long top = zub::hook(&zub::patcher::EditingServices::controller_topserialnumber)(p);
  p->p_savedserial = top;
}

}  // namespace zub::patcher

// ---------------------------------------------------------------------------------------------
// Cord notifications

void jpatcher_linenotify(t_jpatcher* p, t_jpatchline* line, symbol* kind) {
  if (!p || !line || !kind) return;
  atom a[4];
  atom_setsym(&a[0], kind);
  atom_setobj(&a[1], line);
  if (systhread_ismainthread()) {
    jpatcher_dolinenotify(p, kind, 2, a);
    return;
  }
  // As for boxes: a cord freed before the notice arrives is not told about.
  uint64_t life = zub::live_objects().generation(line);
  atom_setlong(&a[2], int32_t(uint32_t(life >> 32)));
  atom_setlong(&a[3], int32_t(uint32_t(life)));
  defer_low(p, zub::to_method(&jpatcher_dolinenotify), kind, 4, a);
}

void jpatcher_dolinenotify(t_jpatcher* p, symbol*, long argc, atom* argv) {
  if (!p || argc < 2 || !argv) return;
  if (argc >= 4) {
    uint64_t life = (uint64_t(uint32_t(argv[2].value.w_long)) << 32) |
                    uint64_t(uint32_t(argv[3].value.w_long));
    if (!zub::live_objects().is_same(argv[1].value.w_obj, life)) return;
  }
  static symbol* const sel = gensym("linenotify");
  tell_views(p, sel, 2, argv);
}

void jpatcher_viewnotify(void) {}

// ---------------------------------------------------------------------------------------------
// Redraw

void jpatcher_redraw(t_jpatcher* p) {
  if (!p) return;
  defer(p, zub::to_method(&jpatcher_doredraw), gensym("redraw"), 0, nullptr);
}

void jpatcher_doredraw(t_jpatcher* p, symbol*, long, atom*) {
  if (p) jpatcher_patchernotify(p, gensym("redraw"));
}

void jbox_boxnotifyredrawifspooled(t_jbox* b) {
  if (!b || !b->b_patcher) return;
  // The code is taken and cleared in one step: a request made meanwhile on another thread is
  // either flushed now or left for the next flush, never lost.
  uint8_t code = __atomic_exchange_n(&b->b_redrawkind, uint8_t(0), __ATOMIC_ACQ_REL);
  if (!code) return;
  static symbol* const contents = gensym("redrawcontents");
  static symbol* const whole = gensym("redraw");
  jpatcher_boxnotify(b->b_patcher, b, (code & 1) ? contents : whole);
}

void jpatcher_redrawpendingnow(t_jpatcher* p) {
  if (!p || !p->p_boxes) return;
  for (llelem* e = p->p_boxes->head; e; e = e->next)
    if (e->thing) jbox_boxnotifyredrawifspooled(static_cast<t_jbox*>(e->thing));
}

// ---------------------------------------------------------------------------------------------
// Cord upkeep

long jpatcher_applyfunc(t_jpatchline* x, t_jpatcher_applyrecord* r) {
  if (!x || !r || !r->fn) return 0;
  zub::invoke<void*>(r->fn, x, r->a, r->b, r->c);
  return 0;
}

void jpatcher_applytolines(t_jpatcher* p, method fn, void* a, void* b, void* c) {
  if (!p || !fn || !p->p_lines) return;
  t_jpatcher_applyrecord r{fn, a, b, c};
  linklist_funall(p->p_lines, zub::to_method(&jpatcher_applyfunc), &r);
}

long jpatcher_updateline_func(t_jpatchline* x, t_jpatcher*) {
  if (x && x->patcher) jpatcher_linenotify(x->patcher, x, gensym("linechanged"));
  return 0;
}

namespace {

// The refresh of a cord one of whose ends changed; `dest` tells whether its destination did.
void refresh_cord(t_jpatchline* x, bool dest) {
  jpatchline_updateinletnum(x, 0);
  jpatchline_updateoutletnum(x, 0);
  if (dest && x->out && x->box1) {
    jbox_sort_outlet(x->box1, x->out);
    jpatchline_patchlineupdate(x, 2);
  }
  static symbol* const straighten = gensym("straighten");
  if (zgetfn(x, straighten)) object_method(x, straighten);
  jpatchline_notifychanged(x);
}

bool marked(t_jbox* b) { return b && b->b_patcher && (b->b_temp & b->b_patcher->p_tempmark); }

}  // namespace

long jpatchline_updateifconnected_func(t_jpatchline* x, t_jbox* b) {
  if (!x || !b || (x->box1 != b && x->box2 != b)) return 0;
  refresh_cord(x, x->box2 == b);
  return 0;
}

long jpatchline_updateifboxmarked_func(t_jpatchline* x) {
  if (!x) return 0;
  bool dest = marked(x->box2);
  if (!dest && !marked(x->box1)) return 0;
  refresh_cord(x, dest);
  return 0;
}

long jpatcher_freeifconnected_func(t_jpatchline* x, t_jbox* b) {
  if (x && b && (x->box1 == b || x->box2 == b)) object_free(x);
  return 0;
}

long jpatcher_offsetlines(t_jpatchline* x, t_jpatcher_moverecord* r) {
  if (!x || !r || !x->trail || x->trail->count < 1 || x->box1 != r->box) return 0;
  if (r->count <= 0 || !r->boxes) return 0;
  static symbol* const offset = gensym("offsetmidpoints");
  method m = zgetfn(x, offset);
  if (!m) return 0;
  for (long i = 0; i < r->count; ++i)
    if (r->boxes[i] == x->box2) zub::invoke<void*>(m, x, r->dx, r->dy);
  return 0;
}

// The bulk update keeps the moved boxes in a set of its own, so neither its begin nor its finish
// walks every box of the patcher: the begin opens a marking level without clearing that bit on
// every box (a mark left there by an earlier walk at the same level does not count as a move),
// and the finish refreshes the cords of the moved boxes and clears their marks again.
void jpatcher_beginbulkupdate(t_jpatcher* p) {
  if (!p) return;
  if (p->p_tempmark & 0x80000000u) {
    bug("jpatcher_beginbulkupdate: too many nested marks");
    return;
  }
  p->p_tempmark = p->p_tempmark ? p->p_tempmark * 2 : 1;
  if (!p->p_defercordupdates) index_of(p).bulkmoved.clear();
  p->p_defercordupdates = 1;
}

void jpatcher_finishbulkupdate(t_jpatcher* p) {
  if (!p || !p->p_defercordupdates) return;
  std::unordered_set<t_jbox*> moved;
  moved.swap(index_of(p).bulkmoved);
  // Only the moved boxes' cords are looked at, each once, in the order of the cord list.
  std::vector<t_jpatchline*> cords;
  for (auto it = moved.begin(); it != moved.end();) {
    t_jbox* b = *it;
    if (!is_box(b) || b->b_patcher != p) {  // freed during the drag
      it = moved.erase(it);
      continue;
    }
    for (size_t i = 0; i < box_line_count(b); ++i) cords.push_back(box_line_at(b, i));
    ++it;
  }
  std::sort(cords.begin(), cords.end(), [](t_jpatchline* a, t_jpatchline* b) {
    return a->listserial > b->listserial || (a->listserial == b->listserial && a < b);
  });
  cords.erase(std::unique(cords.begin(), cords.end()), cords.end());
  for (t_jpatchline* x : cords) {
    // A refresh may free cords (a view reacting to a notice): only live ones are touched.
    if (!zub::object_valid(x)) continue;
    refresh_cord(x, moved.count(x->box2) != 0);
  }
  for (t_jbox* b : moved)
    if (is_box(b)) b->b_temp &= ~p->p_tempmark;
  jpatcher_box_poptemp(p);
  p->p_defercordupdates = 0;
}

// ---------------------------------------------------------------------------------------------
// Temporary marks

void jpatcher_box_cleartemp(t_jpatcher* p) {
  if (!p || !p->p_boxes) return;
  for (llelem* e = p->p_boxes->head; e; e = e->next)
    if (e->thing) jbox_cleartemp(static_cast<t_jbox*>(e->thing));
}

long jpatcher_box_checktemp(t_jpatcher* p, t_jbox* b) {
  if (!p || !b) return 0;
  return long(b->b_temp & p->p_tempmark);
}

long jbox_counttemp(t_jbox* b, t_jpatcher_tempcounter* counter) {
  if (b && counter && counter->patcher && (b->b_temp & counter->patcher->p_tempmark))
    ++counter->count;
  return 0;
}

long jpatchline_cleartemp(t_jpatchline* x) {
  if (x) x->marked = 0;
  return 0;
}

long jpatchline_counttemp(t_jpatchline* x, long* count) {
  if (x && count && x->marked) ++*count;
  return 0;
}

void jpatcher_patchline_marktemp(t_jpatcher* p, long argc, atom* argv) {
  if (!p || argc <= 0 || !argv) return;
  for (long i = 0; i < argc; ++i) {
    if (argv[i].type != ATYPE_OBJECT) continue;
    void* o = jpatcher_objectformoniker(p, argv[i].value.w_obj);
    if (!o || !zub::object_valid(o) || object_classname(o) != syms().jpatchline) continue;
    static_cast<t_jpatchline*>(o)->marked = 1;
  }
}

// ---------------------------------------------------------------------------------------------
// Box listeners

long jpatcher_addboxlistener(t_jpatcher* p, object* listener) {
  if (!p || !listener) return -1;
  if (!p->p_boxlisteners) {
    p->p_boxlisteners = linklist_new();
    if (!p->p_boxlisteners) return -1;
    linklist_flags(p->p_boxlisteners, LINKLIST_NOMESSAGES);  // the listeners are not ours
  }
  return linklist_append(p->p_boxlisteners, listener);
}

void jpatcher_removeboxlistener(t_jpatcher* p, object* listener) {
  if (!p || !listener || !p->p_boxlisteners) return;
  linklist_chuckobject(p->p_boxlisteners, listener);
  if (linklist_getsize(p->p_boxlisteners) == 0) {
    object_free(p->p_boxlisteners);
    p->p_boxlisteners = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Transaction notices

long jpatcher_notifyview_fun(object* view, symbol* msg) {
  if (view && msg) object_notify(view, msg, nullptr);
  return 0;
}

namespace {

void notify_transaction(t_jpatcher* p, object* view, symbol* msg) {
  if (!p) return;
  if (view) {
    jpatcher_notifyview_fun(view, msg);
    return;
  }
  if (p->p_views) linklist_funall(p->p_views, zub::to_method(&jpatcher_notifyview_fun), msg);
}

}  // namespace

void jpatcher_notifybegintransaction(t_jpatcher* p, object* view) {
  static symbol* const msg = gensym("begintransaction");
  notify_transaction(p, view, msg);
}

void jpatcher_notifyendtransaction(t_jpatcher* p, object* view) {
  static symbol* const msg = gensym("endtransaction");
  notify_transaction(p, view, msg);
}

// ---------------------------------------------------------------------------------------------
// Per-box and per-view steps

long jpatcher_imbedboxes(t_jbox* b, object* holder) {
  if (!b) return 0;
  method m = zgetfn(b, syms().imbed);
  if (!m) return 0;
  return long(reinterpret_cast<intptr_t>(object_method(b, syms().imbed, holder)));
}

long jpatcher_allowmod_fun(t_jpatcher* p) {
  if (p && !p->p_path) p->p_editedabstraction = 1;
  return 0;
}

long jpatcher_setenable_iterfun(long value, object* obj) {
  if (!obj) return 0;
  atom a;
  atom_setlong(&a, int32_t(value));
  static symbol* const enable = gensym("enable");
  object_method_typed(obj, enable, 1, &a, nullptr);
  return 0;
}

long jpatcher_notifypreview_fun(void* arg, object* obj) {
  if (!obj) return 0;
  static symbol* const sel = gensym("notifypreview");
  if (zgetfn(obj, sel)) object_method(obj, sel, arg);
  return 0;
}

long jpatcher_dostartprogress_forbox(object* view, t_jpatcher_progressrecord* r) {
  if (!view || !r) return 0;
  static symbol* const sel = gensym("startprogress");
  object_method(view, sel, r->box, r->arg);
  return 0;
}

long jpatcher_dostopprogress_forbox(object* view, t_jbox* b) {
  if (!view) return 0;
  static symbol* const sel = gensym("stopprogress");
  object_method(view, sel, b);
  return 0;
}
