// A plug-in box class for the end-to-end tests: "test.report" posts, a moment after its patcher
// has loaded (once everything the load itself does is done), what its patcher says of itself:
// the file name of the collective it came from ("none" without one) and its "noedit"
// attribute. With the argument "quit" it then asks the program object to quit; with "edit" it
// first hides its own box through the patcher's editing controller (an undoable edit, which
// the editor log records) and reports a moment later. It resolves the host's API by name when
// loaded.
#include "kernel/files/collfile.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/defer.h"
#include "kernel/system/post.h"

namespace {

struct report {
  object ob;
  object* patcher;
  zubclock* clock;
  bool quit;
  bool edit;
  bool edited;
};

zubclass* g_class = nullptr;

void* report_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<report*>(object_alloc(g_class));
  if (!x) return nullptr;
  x->patcher = static_cast<object*>(gensym("#P")->thing);
  x->quit = argc > 0 && atom_getsym(argv) == gensym("quit");
  x->edit = argc > 0 && atom_getsym(argv) == gensym("edit");
  return x;
}

void report_free(report* x) {
  if (x->clock) object_free(x->clock);
}

void report_tell(report* x, symbol*, long, atom*) {
  if (x->edit && !x->edited) {
    x->edited = true;
    void* box = nullptr;
    auto* controller =
        x->patcher ? static_cast<object*>(object_attr_getobj(x->patcher, gensym("controller")))
                   : nullptr;
    if (object_obex_lookup(x, gensym("#B"), &box) == 0 && box && controller) {
      atom a;
      atom_setobj(&a, box);
      typedmess(controller, gensym("hide"), 1, &a);
    }
    clock_fdelay(x->clock, 300);
    return;
  }
  auto* coll = x->patcher ? static_cast<object*>(object_attr_getobj(x->patcher, gensym("collective")))
                          : nullptr;
  // The collective's file name, without its folder.
  const char* name = "none";
  if (coll && object_classname(coll) == gensym("xpcoll")) {
    const char* full = reinterpret_cast<xpcoll*>(coll)->name->name;
    name = full;
    for (const char* c = full; *c; ++c)
      if (*c == '/' || *c == ':') name = c + 1;
  }
  post("collective %s, noedit %ld", name,
       x->patcher ? long(object_attr_getlong(x->patcher, gensym("noedit"))) : -1L);
  if (x->quit)
    if (void* program = gensym("zub")->thing) typedmess(program, gensym("quit"), 0, nullptr);
}

// The clock fires on the scheduler's thread: the report is made on the main thread.
void report_tick(report* x) { defer_low(x, zub::to_method(&report_tell), nullptr, 0, nullptr); }

void* report_loadbang(report* x) {
  if (!x->clock) x->clock = clock_new(x, zub::to_method(&report_tick));
  clock_fdelay(x->clock, 50);
  return nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
  g_class = class_new("test.report", zub::to_method(&report_new), zub::to_method(&report_free),
                      long(sizeof(report)), nullptr, ATYPE_GIMME, 0);
  class_addmethod(g_class, zub::to_method(&report_loadbang), "loadbang", ATYPE_CANT, 0);
  class_register(gensym("box"), g_class);
}
