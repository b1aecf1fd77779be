/*
 * Defines three small object classes for dragged files, colours and URL texts, with a constructor
 * function for each. A constructor asks its class function for the class, which is built and
 * registered on the first request and then kept in a file-level pointer. It then fills the fields
 * of the newly allocated object, replacing most null symbols with a default. The urldrag class
 * also owns a string object, so it alone has a free method.
 */
#include "ui/popups/dragitems.h"

#include <cstddef>
#include <cstring>

#include "graphics/colorattr.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace zub::ui {

namespace {

// Null until the first object of the kind is requested. urldrag_text also reads g_urldrag, to tell
// whether an object can be a urldrag at all.
zubclass* g_filedrag = nullptr;
zubclass* g_colordrag = nullptr;
zubclass* g_urldrag = nullptr;

// Accepts a null out, and turns a null name into the empty symbol so that the caller never
// receives a null one.
void give_name(symbol** out, symbol* name) {
  if (out) *out = name ? name : gensym("");
}

// ---- filedrag ----

void filedrag_getname(t_filedrag* x, symbol** out) { give_name(out, x->f_name); }
// A null name leaves the current one in place.
void filedrag_setname(t_filedrag* x, symbol* name) {
  if (name) x->f_name = name;
}

zubclass* filedrag_class() {
  if (g_filedrag) return g_filedrag;
  zubclass* c = class_new("filedrag", nullptr, nullptr, long(sizeof(t_filedrag)), nullptr, 0);
  zub::add_direct<&filedrag_getname>(c, "getname");
  zub::add_direct<&filedrag_setname>(c, "setname");
  class_addattr(c, attr_offset_new("dragrole", gensym("symbol"), 0, nullptr, nullptr,
                                   long(offsetof(t_filedrag, f_role))));
  class_register(gensym("nobox"), c);
  g_filedrag = c;
  return c;
}

// ---- colordrag ----

zubclass* colordrag_class() {
  if (g_colordrag) return g_colordrag;
  zubclass* c = class_new("colordrag", nullptr, nullptr, long(sizeof(t_colordrag)), nullptr, 0);
  class_addattr(c, attr_offset_new("dragrole", gensym("symbol"), 0, nullptr, nullptr,
                                   long(offsetof(t_colordrag, c_role))));
  class_addattr(c, attr_offset_array_new("color", gensym("float64"), 4, 0, nullptr,
                                         zub::to_method(&jgraphics_attr_setrgba), 0,
                                         long(offsetof(t_colordrag, c_color))));
  class_attr_addattr_parse(c, "color", "paint", gensym("long"), 0, "1");
  class_addattr(c, attr_offset_new("label", gensym("symbol"), 0, nullptr, nullptr,
                                   long(offsetof(t_colordrag, c_label))));
  class_register(gensym("nobox"), c);
  g_colordrag = c;
  return c;
}

// ---- urldrag ----

void urldrag_getname(t_urldrag* x, symbol** out) {
  // Only the object role has a name to give: "object:foo" answers foo, while a text with the url
  // role answers the empty symbol.
  give_name(out, x->u_role == gensym("object") ? x->u_objectname : nullptr);
}

void urldrag_free(t_urldrag* x) {
  if (x->u_url) object_free(x->u_url);
  // Cleared so that a later urldrag_text finds no string instead of a freed one.
  x->u_url = nullptr;
}

zubclass* urldrag_class() {
  if (g_urldrag) return g_urldrag;
  zubclass* c = class_new("urldrag", nullptr, zub::to_method(&urldrag_free),
                          long(sizeof(t_urldrag)), nullptr, 0);
  zub::add_direct<&urldrag_getname>(c, "getname");
  class_addattr(c, attr_offset_new("dragrole", gensym("symbol"), 0, nullptr, nullptr,
                                   long(offsetof(t_urldrag, u_role))));
  class_addattr(c, attr_offset_new("url", gensym("object"), 0, nullptr, nullptr,
                                   long(offsetof(t_urldrag, u_url))));
  class_register(gensym("nobox"), c);
  g_urldrag = c;
  return c;
}

}  // namespace

// Returns null when allocation fails. A null path becomes the empty symbol and a null role becomes
// "file", but key is stored as given, null included.
t_filedrag* filedrag_new(symbol* key, symbol* path, symbol* role) {
  auto* x = static_cast<t_filedrag*>(object_alloc(filedrag_class()));
  if (!x) return nullptr;
  x->f_key = key;
  x->f_name = path ? path : gensym("");
  x->f_role = role ? role : gensym("file");
  return x;
}

t_colordrag* colordrag_new(symbol* key, const t_jrgba& color, symbol* label) {
  auto* x = static_cast<t_colordrag*>(object_alloc(colordrag_class()));
  if (!x) return nullptr;
  x->c_role = gensym("color");
  x->c_color = color;
  x->c_key = key;
  x->c_label = label ? label : gensym("");
  return x;
}

t_urldrag* urldrag_new(const char* text) {
  auto* x = static_cast<t_urldrag*>(object_alloc(urldrag_class()));
  if (!x) return nullptr;
  if (!text) text = "";
  x->u_url = string_new(text);
  static const char kObject[] = "object:";
  // sizeof counts the terminating zero, so subtracting 1 leaves the 7 characters of "object:". The
  // match is case-sensitive, and the same 7 is the offset of the name: "object:foo" yields foo.
  if (std::strncmp(text, kObject, sizeof kObject - 1) == 0) {
    x->u_role = gensym("object");
    x->u_objectname = gensym(text + sizeof kObject - 1);
  } else {
    x->u_role = gensym("url");
    x->u_objectname = gensym("");
  }
  return x;
}

const char* urldrag_text(object* x) {
  // The class is checked before the cast below, because reading u_url from another kind of object
  // would read unrelated memory.
  if (!g_urldrag || !x || object_valid_class(x) != g_urldrag) return nullptr;
  auto* u = reinterpret_cast<t_urldrag*>(x);
  // The pointer belongs to the object's string, so it must not be freed or kept beyond the
  // object's life. A urldrag without a string gives empty text, which keeps it distinct from the
  // null for other objects.
  return u->u_url ? string_getptr(u->u_url) : "";
}

}  // namespace zub::ui
