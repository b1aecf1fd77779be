#include "objects/legacy.h"

#include <mutex>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/legacy.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/patcherquery.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "objects/opened.h"
#include "objects/select.h"
#include "objects/services.h"

namespace {

// The catch-all: the class of that name is found, or loaded from disk, and made with the
// arguments; a name that names nothing is reported against the box being made.
void* load_by_name(symbol* name, long argc, atom* argv) {
  return zub::hook(&zub::BuiltinServices::newload)(name, argc, argv);
}

// A built-in class of the "box" name space made by name.
void* make_box(const char* name, long argc, atom* argv) {
  return object_new_typed(gensym("box"), gensym(name), argc, argv);
}

// The creators: called by the object runtime without the creator object.
void* c_anything(symbol* s, long argc, atom* argv) { return load_by_name(s, argc, argv); }

void* c_vpatcher(long left, long top, long right, long bottom) {
  return vpatcher_new(left, top, right, bottom);
}

// Classes of the old forms that are not part of the system yet go to the catch-all under their
// own names, so that a plug-in or a later class of that name is found.
void* c_vpreset(long n) {
  atom a;
  atom_setlong(&a, int32_t(n));
  return load_by_name(gensym("vpreset"), 1, &a);
}
void* c_picture(symbol*, long argc, atom* argv) {
  return load_by_name(gensym("picture"), argc, argv);
}
// The comment of the next inlet or outlet box: kept by the patcher, no object is made.
void* c_comlet(symbol* s, long argc, atom* argv) {
  return zub::hook(&zub::objects::Services::comlet_new)(s, argc, argv);
}
void* c_seq(symbol*, long argc, atom* argv) {
  return load_by_name(gensym("seq"), argc, argv);
}

void* c_float(double f) {
  atom a;
  atom_setfloat(&a, f);
  return make_box("float", 1, &a);
}
void* c_unpack(symbol*, long argc, atom* argv) { return make_box("unpack", argc, argv); }
void* c_swap(symbol*, long argc, atom* argv) { return make_box("swap", argc, argv); }
void* c_fswap(symbol*, long argc, atom* argv) { return make_box("fswap", argc, argv); }
void* c_select(symbol* s, long argc, atom* argv) { return select_new(s, argc, argv); }
// A "vtable" of the old forms is a table: the class "table" made with the same arguments.
void* c_vtable(symbol*, long argc, atom* argv) {
  return load_by_name(gensym("table"), argc, argv);
}
void* c_stripnote() { return make_box("stripnote", 0, nullptr); }
void* c_setclock(symbol*, long argc, atom* argv) { return make_box("setclock", argc, argv); }
void* c_opened(symbol* type, symbol* open) { return opened_new(type, open); }

// The placeholder object of a box whose text made nothing, when its class is built.
void* c_jbogus(symbol*, long argc, atom* argv) {
  if (!class_findbyname(gensym("box"), gensym("jbogus"))) return nullptr;
  return make_box("jbogus", argc, argv);
}

}  // namespace

// The messages, in this order: the object runtime takes the entries from "picture" on as the
// creators of the classes of those names.
void legacy_creators_add() {
  c_addmess(zub::to_method(&c_anything), gensym("anything"), ATYPE_GIMME, 0);
  c_addmess(zub::to_method(&c_vpatcher), gensym("vpatcher"), ATYPE_LONG, ATYPE_LONG, ATYPE_LONG,
            ATYPE_LONG, 0);
  c_addmess(zub::to_method(&c_vpreset), gensym("vpreset"), ATYPE_OPT_LONG, 0);
  c_addmess(zub::to_method(&c_picture), gensym("picture"), ATYPE_GIMME, 0);
  c_addmess(zub::to_method(&c_comlet), gensym("comlet"), ATYPE_GIMME, 0);
  c_addmess(zub::to_method(&c_float), gensym("f"), ATYPE_OPT_FLOAT, 0);
  c_addmess(zub::to_method(&c_float), gensym("float"), ATYPE_OPT_FLOAT, 0);
  c_addmess(zub::to_method(&c_unpack), gensym("unpack"), ATYPE_GIMME, 0);
  c_addmess(zub::to_method(&c_swap), gensym("swap"), ATYPE_GIMME, 0);
  c_addmess(zub::to_method(&c_fswap), gensym("fswap"), ATYPE_GIMME, 0);
  c_addmess(zub::to_method(&c_select), gensym("select"), ATYPE_GIMME, 0);
  c_addmess(zub::to_method(&c_select), gensym("sel"), ATYPE_GIMME, 0);
  c_addmess(zub::to_method(&c_vtable), gensym("vtable"), ATYPE_GIMME, 0);
  c_addmess(zub::to_method(&c_seq), gensym("seq"), ATYPE_GIMME, 0);
  c_addmess(zub::to_method(&c_stripnote), gensym("stripnote"), 0);
  c_addmess(zub::to_method(&c_setclock), gensym("setclock"), ATYPE_GIMME, 0);
  c_addmess(zub::to_method(&c_opened), gensym("opened"), ATYPE_OPT_SYMBOL, ATYPE_OPT_SYMBOL, 0);
  c_addmess(zub::to_method(&c_jbogus), gensym("jbogus"), ATYPE_GIMME, 0);
}

namespace {

void creator_initialise(long) {
  c_new(gensym("#N"), nullptr, long(sizeof(object)), 0, 0);
  legacy_creators_add();
}

messlist* g_creator_location = nullptr;
object g_creator{};
bool g_creator_made = false;

// The live "tabledata" object bound to the name, or null. A symbol's binding may be any pointer
// (a send hub, a hook), so it is checked against the live objects before anything is read.
object* table_data(symbol* name) {
  if (!name || !name->thing || !zub::object_valid(name->thing)) return nullptr;
  auto* x = static_cast<object*>(name->thing);
  return object_classname(x) == gensym("tabledata") ? x : nullptr;
}

}  // namespace

void legacy_creator_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto* made = static_cast<object*>(obj_new(&g_creator_location,
                                              zub::to_method(&creator_initialise)));
    if (!made) return;
    // The creator lives at a fixed address for the whole run and is never freed.
    g_creator = *made;
    g_creator.inlets = nullptr;
    g_creator.outlets = nullptr;
    freeobject(made);
    g_creator_made = true;
    zub::newobj_receiver_set(&g_creator);
    gensym("#N")->thing = &g_creator;
  });
}

void* legacy_creator() { return g_creator_made ? &g_creator : nullptr; }

zubclass* qnew_getclass(void) { return nullptr; }

long table_get(symbol* name, int32_t*** handle, long* size) {
  object* x = table_data(name);
  if (!x) return -1;
  object_method(x, gensym("gettabhandle"), handle);
  object_method(x, gensym("getsize"), size);
  return 0;
}

long table_dirty(symbol* name) {
  object* x = table_data(name);
  if (!x) return -1;
  object_notify(x, gensym("modified"), nullptr);
  return 0;
}
