/*
 * Builds a small runtime object that can stand as a cord's watchpoint, with its id, flags and last
 * message readable as attributes by name. The class is made on the first call and kept in a
 * file-wide pointer for later ones, and the tests choose each object's id beforehand through a
 * shared global.
 */
#include "tests/ui/cordcomponent/cordtap_double.h"

#include <cstddef>

#include "kernel/runtime/attr.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace zub::test {

long g_cordtap_next_id = 7;

namespace {
zubclass* g_cordtap_class = nullptr;
}  // namespace

// The id argument is ignored: g_cordtap_next_id decides, and it isn't advanced here, so two calls
// in a row give equal ids.
object* cordtap_make(t_jpatchline*, long, long flags) {
  if (!g_cordtap_class) {
    g_cordtap_class = class_new("cordcomponenttap", nullptr, nullptr, long(sizeof(t_cordtap)),
                                nullptr, 0);
    class_obexoffset_set(g_cordtap_class, long(offsetof(t_cordtap, obex)));
    class_addattr(g_cordtap_class, attr_offset_new("id", gensym("long"), 0, nullptr, nullptr,
                                                   long(offsetof(t_cordtap, id))));
    class_addattr(g_cordtap_class, attr_offset_new("flags", gensym("long"), 0, nullptr, nullptr,
                                                   long(offsetof(t_cordtap, flags))));
    class_addattr(g_cordtap_class,
                  attr_offset_new("lastmessage", gensym("symbol"), 0, nullptr, nullptr,
                                  long(offsetof(t_cordtap, lastmessage))));
    class_register(gensym("nobox"), g_cordtap_class);
  }
  auto* t = static_cast<t_cordtap*>(object_alloc(g_cordtap_class));
  t->id = g_cordtap_next_id;
  t->flags = flags;
  t->lastmessage = gensym("");
  // The header is the first member, so a test can cast this pointer back to t_cordtap.
  return &t->ob;
}

void cordtap_off(t_jpatchline*) {}

}  // namespace zub::test
