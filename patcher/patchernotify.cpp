#include "patcher/patchernotify.h"

#include <cstring>

#include "kernel/containers/linklist.h"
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
#include "kernel/system/sysmem.h"
#include "kernel/system/systhread.h"
#include "patcher/box.h"
#include "patcher/boxio.h"
#include "patcher/internal.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "patcher/services.h"

using namespace zub::patcher;

namespace {

// Every view of the patcher receives the typed message.
void tell_views(t_jpatcher* p, symbol* selector, long argc, atom* argv) {
  if (!p->p_views) return;
  for (llelem* e = p->p_views->head; e; e = e->next) {
    if (!e->thing) continue;
    object_method_typed(e->thing, selector, argc, argv, nullptr);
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

void jpatcher_boxnotify(t_jpatcher* p, t_jbox* b, symbol* name) {
  if (!p || !b || !name) return;
  atom a[4];
  atom_setsym(&a[0], name);
  atom_setobj(&a[1], b);
  if (systhread_ismainthread()) {
    jpatcher_doboxnotify(p, name, 2, a);
    return;
  }
  // From another thread: the box's life goes with the notice, so that a box freed before it is
  // delivered is not told about.
  uint64_t life = zub::live_objects().generation(b);
  atom_setlong(&a[2], int32_t(uint32_t(life >> 32)));
  atom_setlong(&a[3], int32_t(uint32_t(life)));
  defer_low(p, zub::to_method(&jpatcher_doboxnotify), name, 4, a);
}

void jpatcher_doboxnotify(t_jpatcher* p, symbol* s, long argc, atom* argv) {
  if (!p || argc < 2 || !argv) return;
  const Syms& k = syms();
  object* subject = argv[1].value.w_obj;
  if (argc >= 4) {
    uint64_t life = (uint64_t(uint32_t(argv[2].value.w_long)) << 32) |
                    uint64_t(uint32_t(argv[3].value.w_long));
    if (!zub::live_objects().is_same(subject, life)) return;
  }
  if (!is_box(subject)) return;
  auto* b = reinterpret_cast<t_jbox*>(subject);
  symbol* name = argv[0].type == ATYPE_SYMBOL ? argv[0].value.w_sym : s;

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
  atom a[2];
  atom_setsym(&a[0], name);
  atom_setobj(&a[1], b);
  tell_views(p, k.boxnotify, 2, a);
  if (p->p_lines && linklist_getsize(p->p_lines) > 0) {
    if (name == k.free) {
      zub::hook(&zub::patcher::CordHooks::free_attached)(b);
    } else if (name == k.patching_rect) {
      if (p->p_defercordupdates)
        b->b_temp |= p->p_tempmark;
      else
        zub::hook(&zub::patcher::CordHooks::update_attached)(b);
    }
  }
}

void jpatcher_patchernotify(t_jpatcher* p, symbol* name) {
  if (!p || !name) return;
  atom a[2];
  atom_setsym(&a[0], name);
  atom_setobj(&a[1], p);
  defer(p, zub::to_method(&jpatcher_dopatchernotify), name, 2, a);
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

namespace {

long getdirty_fun(t_jpatcher* p, long* flag) {
  const long top = zub::hook(&zub::patcher::EditingServices::controller_topserialnumber)(p);
  if (top != p->p_savedserial) {
    *flag = 1;
    return 1;
  }
  return 0;
}

}  // namespace

long jpatcher_getdirty(t_jpatcher* p) {
  if (!p || !p->p_cansave || p->p_collective) return 0;
  long flag = 0;
  jpatcher_traverse_flags(p, zub::to_method(&getdirty_fun), &flag, nullptr,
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
      if (e->thing && view_long(static_cast<object*>(e->thing), k.viewownswindow)) ++windows;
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
