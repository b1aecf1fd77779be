// A plug-in for the bundle tests, built in several variants. Its entry point registers a box
// class named after the class being installed (the thing of "#I"), so one build serves many
// bundles. PLUGIN_ENTRY names the entry point ("ext_main", "main", or "other" for none), and
// PLUGIN_UNDEFINED makes it call a host function that does not exist, so that the dynamic
// linker refuses it. It resolves the host's API by name when loaded.
#include "zub/zub.h"

#ifdef PLUGIN_UNDEFINED
void zub_function_nobody_defines();
#endif

namespace {

struct plugobj {
  object ob;
};

zubclass* g_class = nullptr;

void* plug_new(symbol*, long, atom*) {
  return object_alloc(g_class);
}

}  // namespace

// The entry point's symbol name is set apart from its C++ name, as "main" may name no other
// function in C++.
extern "C" __attribute__((visibility("default"))) void plugin_entry(void*) __asm__(PLUGIN_ENTRY);
extern "C" void plugin_entry(void*) {
#ifdef PLUGIN_UNDEFINED
  zub_function_nobody_defines();
#endif
  auto* name = static_cast<symbol*>(gensym("#I")->thing);
  if (!name) return;
  post("plug-in %s: entry", name->name);
  g_class = class_new(name->name, zub::sdk::to_method(&plug_new), nullptr, long(sizeof(plugobj)),
                      nullptr, ATYPE_GIMME, 0);
  class_register(gensym("box"), g_class);
}
