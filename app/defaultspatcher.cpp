// Patchers and their boxes follow the object defaults: every patcher is a client of the store
// from when it is made until it is freed, and a changed default moves the patcher and each box
// of the default's class that still held the old value to the new one. New patchers take their
// colours from the store, and documents leave out values equal to their defaults.
#include "app/defaults.h"

#if ZUB_APP_PATCHER

#include <string>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/records.h"
#include "patcher/services.h"

namespace {

void follow(t_jpatcher* p) {
  if (t_defaults* store = defaults_getinstance()) object_attach_byptr(p, store);
}

void unfollow(t_jpatcher* p) {
  if (t_defaults* store = zub::defaults_singleton()) object_detach_byptr(p, store);
}

bool has_named_default(object* x, symbol* attrname) {
  return x && object_attr_get(x, attrname) &&
         object_attr_attr_get(x, attrname, gensym("defaultname"));
}

void changed(t_jpatcher* p, symbol* msg, object* sender, void* data) {
  if (msg != gensym("defaultvaluechanged") || !data || !sender ||
      object_class(sender) != zub::defaults_class())
    return;
  auto* change = static_cast<t_defaults_change*>(data);
  // A patcher that keeps its own defaults follows them, not the store's.
  void* own = nullptr;
  if (object_obex_lookup(p, gensym("defaults"), &own) == ERR_NONE && own && own != sender &&
      zub::object_valid(own) && object_class(own) == zub::defaults_class() &&
      zub::defaults_findattr(static_cast<t_defaults*>(own), change->key))
    return;
  auto* self = reinterpret_cast<object*>(p);
  if (object_classname(self) == change->classname && has_named_default(self, change->attrname))
    defaults_setdefaultvalue(self, change);
  std::vector<t_jbox*> boxes;
  if (p->p_boxes)
    for (llelem* e = p->p_boxes->head; e; e = e->next)
      if (e->thing) boxes.push_back(static_cast<t_jbox*>(e->thing));
  for (t_jbox* b : boxes) {
    object* o = jbox_getobject(b);
    if (o && zub::object_valid(o) && object_classname(o) == change->classname &&
        has_named_default(o, change->attrname))
      defaults_setdefaultvalue(o, change);
  }
}

bool default_color(symbol* name, t_jrgba* out) {
  t_defaults* store = zub::defaults_singleton();
  if (!store || !name || !out) return false;
  const std::string key = std::string("jpatcher_") + name->name;
  long ac = 0;
  atom* av = nullptr;
  bool found = false;
  if (object_attr_getvalueof(store, gensym(key.c_str()), &ac, &av) == ERR_NONE && ac >= 3 && av) {
    out->red = atom_getfloat(&av[0]);
    out->green = atom_getfloat(&av[1]);
    out->blue = atom_getfloat(&av[2]);
    out->alpha = ac >= 4 ? atom_getfloat(&av[3]) : 1.0;
    found = true;
  }
  if (av) sysmem_freeptr(av);
  return found;
}

bool compare(object* x, symbol* attrname) { return defaults_comparevalue(x, attrname) != 0; }

}  // namespace

namespace zub {

void defaults_wire_patchers() {
  auto& shell = patcher::shell_services();
  shell.defaults_follow = &follow;
  shell.defaults_unfollow = &unfollow;
  shell.defaults_notify = &changed;
  shell.object_default_color = &default_color;
  shell.defaults_comparevalue = &compare;
}

}  // namespace zub

#else

namespace zub {

void defaults_wire_patchers() {}

}  // namespace zub

#endif
