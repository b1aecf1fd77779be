#include "patcher/notifyqueries.h"

#include <cstdio>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/files/pathlists.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/services.h"
#include "kernel/system/strutils.h"
#include "kernel/system/sysmem.h"
#include "patcher/internal.h"
#include "patcher/patcher.h"
#include "patcher/patchermessages.h"
#include "patcher/patchline.h"

using namespace zub::patcher;

namespace {

symbol* notifyqueries_name(t_jpatcher* p) {
  return p->p_name && p->p_name != syms().empty ? p->p_name : syms().empty;
}

long notifyqueries_abstraction_step(t_jpatcher* p, void* flag) {
  return jpatcher_setabstraction_fun(p, flag);
}

}  // namespace

long jpatcher_pupdate(t_jpatcher* p, object* x) {
  if (!p || !x) return 0;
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
  object* target = p->p_box;
  if (!target) target = static_cast<object*>(object_method(p, gensym("getassoc")));
  if (!target) return;
  jpatcher_pupdate(p, target);
  t_jpatcher* top = jpatcher_get_toppatcher(p);
  if (!top) return;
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
    if (jpatcher_linefromobjects_cb(x, src, dst, outlet) && x->inletnum == inlet) return x;
  }
  return nullptr;
}

long jpatcher_getboxnames(t_jpatcher* p, long* count, symbol*** names) {
  if (!count || !names) return -1;
  *count = 0;
  *names = nullptr;
  if (!p || !p->p_boxes) return -1;
  std::vector<symbol*> found;
  for (llelem* e = p->p_boxes->head; e; e = e->next) {
    auto* b = static_cast<t_jbox*>(e->thing);
    if (b->b_varname && b->b_varname != syms().empty) found.push_back(b->b_varname);
  }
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

object* jpatcher_makeview(t_jpatcher* p, object* owner) {
  if (!p) return nullptr;
  atom a[2];
  atom_setobj(&a[0], p);
  atom_setobj(&a[1], owner);
  return static_cast<object*>(
      object_new_typed(syms().nobox, gensym("patcherview"), owner ? 2 : 1, a));
}

void jpatcher_inspector_rect(t_jpatcher*, double* x, double* y, double* w, double* h) {
  if (x) *x = 100;
  if (y) *y = 100;
  if (w) *w = 560;
  if (h) *h = 500;
}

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

void jpatcher_inspector_fontattr(t_jpatcher*, symbol** name, symbol** size, symbol** face) {
  if (name) *name = gensym("default_fontname");
  if (size) *size = gensym("default_fontsize");
  if (face) *face = gensym("default_fontface");
}

void jpatcher_inspector_toolbarid(t_jpatcher*, symbol** id) {
  if (id) *id = gensym("patcherinspector");
}

void jpatcher_contextmenu(t_jpatcher* p, long* count, symbol** items) {
  if (!p || !count || !p->p_box) return;
  const bool original = p->p_abstraction && !p->p_editedabstraction;
  if (*count == 0) {
    if (!original || !items) return;
    std::string name = notifyqueries_name(p)->name;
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

const PatcherHandler* notifyqueries_handlers(size_t* count) {
  static const PatcherHandler handlers[] = {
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
