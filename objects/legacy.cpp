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

namespace {

symbol* S(const char* s) { return gensym(s); }

// The catch-all: the class of that name is found, or loaded from disk, and made with the
// arguments; a name that names nothing is reported against the box being made.
void* load_by_name(symbol* name, long argc, atom* argv) {
  return zub::hook(&zub::BuiltinServices::newload)(name, argc, argv);
}

// A built-in class of the "box" name space made by name.
void* make_box(const char* name, long argc, atom* argv) {
  return object_new_typed(S("box"), S(name), argc, argv);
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
  return load_by_name(S("vpreset"), 1, &a);
}
void* c_picture(symbol*, long argc, atom* argv) { return load_by_name(S("picture"), argc, argv); }
void* c_comlet(symbol*, long argc, atom* argv) { return load_by_name(S("comlet"), argc, argv); }
void* c_seq(symbol*, long argc, atom* argv) { return load_by_name(S("seq"), argc, argv); }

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
void* c_vtable(symbol*, long argc, atom* argv) { return load_by_name(S("table"), argc, argv); }
void* c_stripnote() { return make_box("stripnote", 0, nullptr); }
void* c_setclock(symbol*, long argc, atom* argv) { return make_box("setclock", argc, argv); }
void* c_opened(symbol* type, symbol* open) { return opened_new(type, open); }

// The placeholder object of a box whose text made nothing, when its class is built.
void* c_jbogus(symbol*, long argc, atom* argv) {
  if (!class_findbyname(S("box"), S("jbogus"))) return nullptr;
  return make_box("jbogus", argc, argv);
}

// The messages, in this order: the object runtime takes the entries from "picture" on as the
// creators of the classes of those names.
void creator_initialise(long) {
  c_new(S("#N"), nullptr, long(sizeof(object)), 0, 0);
  c_addmess(zub::to_method(&c_anything), S("anything"), ATYPE_GIMME, 0);
  c_addmess(zub::to_method(&c_vpatcher), S("vpatcher"), ATYPE_LONG, ATYPE_LONG, ATYPE_LONG,
            ATYPE_LONG, 0);
  c_addmess(zub::to_method(&c_vpreset), S("vpreset"), ATYPE_OPT_LONG, 0);
  c_addmess(zub::to_method(&c_picture), S("picture"), ATYPE_GIMME, 0);
  c_addmess(zub::to_method(&c_comlet), S("comlet"), ATYPE_GIMME, 0);
  c_addmess(zub::to_method(&c_float), S("f"), ATYPE_OPT_FLOAT, 0);
  c_addmess(zub::to_method(&c_float), S("float"), ATYPE_OPT_FLOAT, 0);
  c_addmess(zub::to_method(&c_unpack), S("unpack"), ATYPE_GIMME, 0);
  c_addmess(zub::to_method(&c_swap), S("swap"), ATYPE_GIMME, 0);
  c_addmess(zub::to_method(&c_fswap), S("fswap"), ATYPE_GIMME, 0);
  c_addmess(zub::to_method(&c_select), S("select"), ATYPE_GIMME, 0);
  c_addmess(zub::to_method(&c_select), S("sel"), ATYPE_GIMME, 0);
  c_addmess(zub::to_method(&c_vtable), S("vtable"), ATYPE_GIMME, 0);
  c_addmess(zub::to_method(&c_seq), S("seq"), ATYPE_GIMME, 0);
  c_addmess(zub::to_method(&c_stripnote), S("stripnote"), 0);
  c_addmess(zub::to_method(&c_setclock), S("setclock"), ATYPE_GIMME, 0);
  c_addmess(zub::to_method(&c_opened), S("opened"), ATYPE_OPT_SYMBOL, ATYPE_OPT_SYMBOL, 0);
  c_addmess(zub::to_method(&c_jbogus), S("jbogus"), ATYPE_GIMME, 0);
}

messlist* g_creator_location = nullptr;
object g_creator{};
bool g_creator_made = false;

// The live "tabledata" object bound to the name, or null. A symbol's binding may be any pointer
// (a send hub, a hook), so it is checked against the live objects before anything is read.
object* table_data(symbol* name) {
  if (!name || !name->thing || !zub::object_valid(name->thing)) return nullptr;
  auto* x = static_cast<object*>(name->thing);
  return object_classname(x) == S("tabledata") ? x : nullptr;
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
    S("#N")->thing = &g_creator;
  });
}

void* legacy_creator() { return g_creator_made ? &g_creator : nullptr; }

zubclass* qnew_getclass(void) { return nullptr; }

long table_get(symbol* name, int32_t*** handle, long* size) {
  object* x = table_data(name);
  if (!x) return -1;
  object_method(x, S("gettabhandle"), handle);
  object_method(x, S("getsize"), size);
  return 0;
}

long table_dirty(symbol* name) {
  object* x = table_data(name);
  if (!x) return -1;
  object_notify(x, S("modified"), nullptr);
  return 0;
}
