// A view double that stands for a patcher view in a window, as the window layer would make it:
// class "patcherview" of the "nobox" name space, made by jpatcher_makeview with its patcher (it
// links itself into the patcher's views and out again when freed), with the attributes a window
// view has ("patcher", "visible", "rect", "presentation", "locked", "title", "viewownswindow"),
// a frame component, the root view it answers to "rootpatcherview" (itself unless told) and the
// count of "vis".
#pragma once

#include <cstddef>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/patcherops.h"
#include "patcher/records.h"

namespace zub::test {

struct t_windowview {
  object ob;
  void* obex;
  object* patcher;
  long visible;
  long presentation;
  long locked;
  double rect[4];
  long rectcount;
  symbol* title;
  object* root;  // null: itself
  long vis;
  long ownswindow;
};

inline void* windowview_new(symbol*, long argc, atom* argv);
inline void windowview_free(t_windowview* v) {
  if (v->patcher) jpatcher_unlinkview(reinterpret_cast<t_jpatcher*>(v->patcher), &v->ob);
}
inline void* windowview_frame(t_windowview* v) { return v; }
inline void* windowview_root(t_windowview* v) { return v->root ? v->root : &v->ob; }
inline void* windowview_vis(t_windowview* v) {
  ++v->vis;
  return nullptr;
}
inline void* windowview_notice(t_windowview*, symbol*, long, atom*) { return nullptr; }

inline zubclass* windowview_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("patcherview", zub::to_method(&windowview_new),
                            zub::to_method(&windowview_free), long(sizeof(t_windowview)), nullptr,
                            ATYPE_GIMME, 0);
    class_obexoffset_set(k, long(offsetof(t_windowview, obex)));
    class_addmethod(k, zub::direct_method<&windowview_frame>(), "getframecomponent_nosearch",
                    ATYPE_CANT, 0);
    class_addmethod(k, zub::direct_method<&windowview_root>(), "rootpatcherview", ATYPE_CANT, 0);
    class_addmethod(k, zub::direct_method<&windowview_vis>(), "vis", ATYPE_CANT, 0);
    class_addmethod(k, zub::to_method(&windowview_notice), "patchernotify", ATYPE_GIMME, 0);
    class_addmethod(k, zub::to_method(&windowview_notice), "boxnotify", ATYPE_GIMME, 0);
    class_addattr(k, attr_offset_new("patcher", gensym("object"), 0, nullptr, nullptr,
                                     long(offsetof(t_windowview, patcher))));
    class_addattr(k, attr_offset_new("visible", gensym("long"), 0, nullptr, nullptr,
                                     long(offsetof(t_windowview, visible))));
    class_addattr(k, attr_offset_new("presentation", gensym("long"), 0, nullptr, nullptr,
                                     long(offsetof(t_windowview, presentation))));
    class_addattr(k, attr_offset_new("locked", gensym("long"), 0, nullptr, nullptr,
                                     long(offsetof(t_windowview, locked))));
    class_addattr(k, attr_offset_new("title", gensym("symbol"), 0, nullptr, nullptr,
                                     long(offsetof(t_windowview, title))));
    class_addattr(k, attr_offset_new("viewownswindow", gensym("long"), 0, nullptr, nullptr,
                                     long(offsetof(t_windowview, ownswindow))));
    class_addattr(k, attr_offset_array_new("rect", gensym("float64"), 4, 0, nullptr, nullptr,
                                           long(offsetof(t_windowview, rectcount)),
                                           long(offsetof(t_windowview, rect))));
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

inline void* windowview_new(symbol*, long argc, atom* argv) {
  auto* v = static_cast<t_windowview*>(object_alloc(windowview_class()));
  if (!v) return nullptr;
  v->visible = 1;
  v->ownswindow = 1;
  v->title = gensym("");
  v->rectcount = 4;
  if (argc > 0 && argv && atom_gettype(argv) == ATYPE_OBJECT) {
    v->patcher = static_cast<object*>(atom_getobj(argv));
    jpatcher_linkview(reinterpret_cast<t_jpatcher*>(v->patcher), &v->ob);
  }
  return v;
}

// A window view of the patcher.
inline t_windowview* windowview_make(t_jpatcher* p) {
  windowview_class();
  atom a;
  atom_setobj(&a, p);
  return static_cast<t_windowview*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 1, &a));
}

}  // namespace zub::test
