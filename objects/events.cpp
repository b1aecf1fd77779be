/*
 * Turns patcher, window and keyboard events into messages from outlets. The first four classes
 * share one plain struct and send from its single outlet when their event method is called. The
 * keyboard classes work by connection instead: each class has one set of four ownerless outlets,
 * every new object connects its own outlets to them, and whoever sends through the set reaches all
 * the objects at once. An object must therefore be disconnected from the set when it is freed.
 */
#include "objects/events.h"

#include <cstdio>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/legacy.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "objects/common.h"
#include "objects/services.h"

namespace {

using namespace zub::objects;

// ---- loadbang, closebang, freebang ----

struct banger {
  // No outlet field is needed: the single outlet is found at the head of the object's own outlet
  // list.
  object ob;
};

zubclass* g_loadbang_class = nullptr;
zubclass* g_closebang_class = nullptr;
zubclass* g_freebang_class = nullptr;

void* banger_bang(banger* x) {
  outlet_bang(x->ob.outlets);
  return nullptr;
}

void banger_dblclick(banger* x) {
  banger_bang(x);
}

// Holding Command and Shift while a patcher loads keeps its loadbangs silent, unless the
// application's option says otherwise.
void* loadbang_loadbang(banger* x) {
  constexpr long kCommandAndShift = 256 | 512;
  // Both bits must be set: Command alone gives 256, not 768, and the bang still goes out. The
  // option is asked for only when both keys are down. A "bang" message or a double-click does not
  // pass through this test.
  if ((zub::hook(&zub::AppServices::modifiers_now)() & kCommandAndShift) == kCommandAndShift &&
      !zub::hook(&Services::noloadbangdisable_get)())
    return nullptr;
  return banger_bang(x);
}

void loadbang_assist(banger*, void*, long, long, char* s) {
  std::snprintf(s, kAssistChars, " Outputs bang When Patcher Window is Loaded");
}

void closebang_assist(banger*, void*, long, long, char* s) {
  std::snprintf(s, kAssistChars, " Sends bang When Patcher Window Is Closed");
}

void freebang_assist(banger*, void*, long, long, char* s) {
  std::snprintf(s, kAssistChars, " Sends bang When Patcher Is Freed");
}

// The parameter is the address of the class pointer, not its value: the pointer is still null when
// the creator is handed to class_new, and is read only when an object is made.
template <zubclass** Class>
void* banger_new() {
  auto* x = static_cast<banger*>(object_alloc(*Class));
  if (!x) return nullptr;
  c_outlet_new(x, syms().bang);
  return x;
}

zubclass* banger_class(const char* name, method creator) {
  return class_new(name, creator, nullptr, long(sizeof(banger)), nullptr, 0);
}

// ---- active ----

zubclass* g_active_class = nullptr;

// Any nonzero number counts as active, so -3 sends 1.
void* active_int(banger* x, long n) {
  outlet_int(x->ob.outlets, n != 0 ? 1 : 0);
  return nullptr;
}

void active_assist(banger*, void*, long, long, char* s) {
  std::snprintf(s, kAssistChars, " 1 When Window Active, O When Window Inactive");
}

void* active_new() {
  auto* x = static_cast<banger*>(object_alloc(g_active_class));
  if (!x) return nullptr;
  c_outlet_new(x, syms().int_);
  return x;
}

// ---- key, keyup ----

struct key_obj {
  object ob;
  outlet* outs[4];  // character, platform-specific code, modifiers, platform-independent code
};

// Index 0 is "key" and index 1 is "keyup", here and in g_shared.
zubclass* g_key_class[2] = {nullptr, nullptr};
outlet* g_shared[2][4] = {};

void key_assist(zubclass* c, long a, char* s) {
  static const char* const what[4] = {"ASCII Code", "Platform-Specific Keyboard Code",
                                      "Modifier Keys", "Platform-Independent Keyboard Code"};
  // The class tells the two boxes apart: index 2 reads "Modifier Keys of Key Released" for keyup
  // and "Modifier Keys of Key Pressed" for key.
  const char* verb = c == g_key_class[1] ? "Released" : "Pressed";
  if (a >= 0 && a < 4)
    std::snprintf(s, kAssistChars, "%s of Key %s", what[a], verb);
  else
    s[0] = 0;
}

void keyobj_assist(key_obj* x, void*, long, long a, char* s) {
  key_assist(object_class(x), a, s);
}

template <int Up>
void* key_new() {
  zubclass* c = g_key_class[Up];
  class_setnoinlet(c);
  auto* x = static_cast<key_obj*>(object_alloc(c));
  if (!x) return nullptr;
  // Made from the last to the first, so that outs[0] ends up leftmost.
  for (int k = 3; k >= 0; --k) x->outs[k] = c_outlet_new(x, syms().int_);
  for (int k = 0; k < 4; ++k) {
    // The shared outlets have no owner, so freeing any one object does not take them away from the
    // others.
    if (!g_shared[Up][k]) g_shared[Up][k] = c_outlet_new(nullptr, syms().int_);
    outlet_add(g_shared[Up][k], x->outs[k]);
  }
  return x;
}

// Runs while the object's outlets still exist. The shared outlets outlive the object, so a
// connection left behind would lead to a freed outlet. An outlet that is not found among the
// connections is skipped.
template <int Up>
void key_free(key_obj* x) {
  for (int k = 0; k < 4; ++k)
    if (g_shared[Up][k] && x->outs[k] && outlet_getorder(g_shared[Up][k], x->outs[k]) >= 0)
      outlet_rm(g_shared[Up][k], x->outs[k]);
}

template <int Up>
void make_key_class(const char* name) {
  if (g_key_class[Up]) return;
  zubclass* c = class_new(name, zub::to_method(&key_new<Up>), zub::to_method(&key_free<Up>),
                          long(sizeof(key_obj)), nullptr, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&method_true), "(keyboard)", ATYPE_CANT, 0);
  // The method object exists only once the method has been added, so this lookup must follow
  // class_addmethod.
  if (void* m = class_getmethod_object(c, gensym("(keyboard)"))) {
    atom one = zub::long_atom(1);
    if (void* a = attribute_new_atoms("documentable", gensym("long"), 0, 1, &one))
      object_addattr(m, a);
  }
  zub::add_direct<&keyobj_assist>(c, "assist");
  class_setnoinlet(c);
  class_register(syms().box, c);
  g_key_class[Up] = c;
}

}  // namespace

// Writes all four elements of the array in every case, so a caller need not clear it first.
bool key_sharedoutlets(bool up, outlet* out[4]) {
  bool any = false;
  for (int k = 0; k < 4; ++k) {
    out[k] = g_shared[up ? 1 : 0][k];
    any = any || out[k];
  }
  return any;
}

void loadbang_initclass() {
  if (g_loadbang_class) return;
  zubclass* c = banger_class("loadbang", zub::to_method(&banger_new<&g_loadbang_class>));
  if (!c) return;
  class_addmethod(c, zub::to_method(&loadbang_loadbang), "loadbang", 0);
  class_addmethod(c, zub::to_method(&banger_bang), "bang", 0);
  zub::add_direct<&banger_dblclick>(c, "dblclick");
  // Must follow the line that adds "dblclick", since the label is attached to that method.
  method_label(c, "dblclick", "Retrigger");
  zub::add_direct<&loadbang_assist>(c, "assist");
  g_loadbang_class = c;
  class_register(syms().box, c);
}

void closebang_initclass() {
  if (g_closebang_class) return;
  zubclass* c = banger_class("closebang", zub::to_method(&banger_new<&g_closebang_class>));
  if (!c) return;
  // The same handler serves both messages, so a bang sent by hand has the same effect as the
  // window closing.
  class_addmethod(c, zub::to_method(&banger_bang), "bang", 0);
  class_addmethod(c, zub::to_method(&banger_bang), "closebang", 0);
  zub::add_direct<&closebang_assist>(c, "assist");
  g_closebang_class = c;
  class_register(syms().box, c);
}

void freebang_initclass() {
  if (g_freebang_class) return;
  zubclass* c = banger_class("freebang", zub::to_method(&banger_new<&g_freebang_class>));
  if (!c) return;
  // No "bang" method is added for this class, unlike loadbang and closebang.
  zub::add_direct<&banger_bang>(c, "freebang");
  zub::add_direct<&freebang_assist>(c, "assist");
  g_freebang_class = c;
  class_register(syms().box, c);
}

void active_initclass() {
  if (g_active_class) return;
  zubclass* c = class_new("active", zub::to_method(&active_new), nullptr, long(sizeof(banger)),
                          nullptr, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&active_int), "int", ATYPE_LONG, 0);
  zub::add_direct<&active_assist>(c, "assist");
  class_register(syms().box, c);
  g_active_class = c;
}

void key_initclass() {
  // The template argument is the index into the class and outlet tables; it must agree with
  // key_sharedoutlets, where false means 0 and true means 1.
  make_key_class<0>("key");
}

void keyup_initclass() {
  make_key_class<1>("keyup");
}
