/*
 * Builds a "recview" object that a patcher can notify like a view and that keeps a list of what it
 * heard. recview_new registers the class on its first call, makes the object, gives it its list
 * and only then signs it up for notices. The message handlers append to that list, and
 * recview_count and recview_log read it back. The handlers skip their work while there is no list,
 * but the two readers need one, so pass them views made by recview_new.
 */
#include "tests/patcher/recording_view.h"

#include <cstddef>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "patcher/patcherops.h"

namespace zub::test {

namespace {

zubclass* g_class = nullptr;

void record(t_recview* v, const char* kind, long argc, atom* argv) {
  // A notice needs two atoms, a symbol and the object it concerns. Shorter ones are dropped.
  if (argc < 2 || !v->heard) return;
  v->heard->push_back(Heard{kind, argv[0].value.w_sym->name, argv[1].value.w_obj});
}

void* rv_box(t_recview* v, symbol*, long argc, atom* argv) {
  record(v, "box", argc, argv);
  return nullptr;
}
void* rv_patcher(t_recview* v, symbol*, long argc, atom* argv) {
  record(v, "patcher", argc, argv);
  return nullptr;
}
void* rv_line(t_recview* v, symbol*, long argc, atom* argv) {
  record(v, "line", argc, argv);
  return nullptr;
}
void* rv_notify(t_recview* v, symbol*, symbol* msg, void* sender, void*) {
  if (v->heard && msg) v->heard->push_back(Heard{"notify", msg->name, sender});
  return nullptr;
}
void* rv_startprogress(t_recview* v, object* box, void*) {
  if (v->heard) v->heard->push_back(Heard{"progress", "start", box});
  return nullptr;
}
void* rv_stopprogress(t_recview* v, object* box) {
  if (v->heard) v->heard->push_back(Heard{"progress", "stop", box});
  return nullptr;
}
void* rv_new() {
  return object_alloc(g_class);
}
void rv_free(t_recview* v) {
  delete v->heard;
}

void init() {
  if (g_class) return;
  zubclass* c = class_new("recview", zub::to_method(&rv_new), zub::to_method(&rv_free),
                          long(sizeof(t_recview)), nullptr, 0);
  class_obexoffset_set(c, long(offsetof(t_recview, obex)));
  // These three receive atom lists and share record. The three after them take raw C arguments,
  // hence ATYPE_CANT, and find their subject in a pointer parameter.
  class_addmethod(c, zub::to_method(&rv_box), "boxnotify", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&rv_patcher), "patchernotify", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&rv_line), "linenotify", ATYPE_GIMME, 0);
  class_addmethod(c, zub::direct_method<&rv_notify>(), "notify", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&rv_startprogress>(), "startprogress", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&rv_stopprogress>(), "stopprogress", ATYPE_CANT, 0);
  class_addattr(c, attr_offset_new("patcher", gensym("object"), 0, nullptr, nullptr,
                                   long(offsetof(t_recview, patcher))));
  class_register(gensym("nobox"), c);
  // rv_new allocates from this pointer, so it must be set before recview_new asks for an object.
  g_class = c;
}

}  // namespace

t_recview* recview_new(t_jpatcher* p) {
  init();
  auto* v = static_cast<t_recview*>(object_new(gensym("nobox"), gensym("recview")));
  // The list exists before the registration and the link below, so a notice sent during either is
  // recorded.
  v->heard = new std::vector<Heard>();
  v->patcher = reinterpret_cast<object*>(p);
  // It hears its own notifications, as the component showing a view does.
  object_attach_byptr_register(v, v, gensym("nobox"));
  // With a null patcher the view is linked to no view list.
  if (p) jpatcher_linkview(p, reinterpret_cast<object*>(v));
  return v;
}

long recview_count(t_recview* v, const std::string& kind, const std::string& msg, void* subject) {
  long n = 0;
  for (const Heard& h : *v->heard)
    if (h.kind == kind && h.msg == msg && h.subject == subject) ++n;
  return n;
}

std::vector<std::string> recview_log(t_recview* v) {
  std::vector<std::string> out;
  for (const Heard& h : *v->heard) out.push_back(h.kind + " " + h.msg);
  return out;
}

}  // namespace zub::test
