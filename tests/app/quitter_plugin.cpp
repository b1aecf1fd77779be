// A plug-in box class for the end-to-end tests: "test.quitter" asks the program object to quit
// when its patcher has loaded. It resolves the host's API by name when loaded.
#include "zub/zub.h"

namespace {

struct quitter {
  object ob;
};

zubclass* g_class = nullptr;

void* quitter_new(symbol*, long, atom*) { return object_alloc(g_class); }

void* quitter_loadbang(quitter*) {
  if (void* program = gensym("zub")->thing) typedmess(program, gensym("quit"), 0, nullptr);
  return nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
  g_class = class_new("test.quitter", zub::sdk::to_method(&quitter_new), nullptr,
                      long(sizeof(quitter)), nullptr, ATYPE_GIMME, 0);
  class_addmethod(g_class, zub::sdk::to_method(&quitter_loadbang), "loadbang", ATYPE_CANT, 0);
  class_register(gensym("box"), g_class);
}
