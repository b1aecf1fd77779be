/*
 * Registers a class whose constructor hands back the object bound to "kyvern", or allocates a
 * placeholder when there is none. The placeholder's catch-all method loads the library on demand
 * and passes messages on; once one has been delivered, forwarding skips the file search and the
 * loading. Class set-up has to run first, since the constructor allocates from
 * g_kyverndummy_class.
 */
#include "kernel/files/kyverndummy.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "kernel/files/filetypes.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/services.h"

namespace {

zubclass* g_kyverndummy_class = nullptr;

// The library object, when one other than x is bound to "kyvern".
void* library_other_than(void* x) {
  // Leaving x out keeps a placeholder that is itself bound to "kyvern" from sending its messages
  // back to itself.
  void* library = gensym("kyvern")->thing;
  return library && library != x && zub::object_valid(library) ? library : nullptr;
}

// Whether the plug-in file of the library can be found.
bool library_file_found() {
  uint32_t types[32];
  int16_t count = 0;
  typelist_make(types, 2, &count);
  // Keeps the count within the 32 entries of types, whatever typelist_make reports.
  count = std::clamp<int16_t>(count, 0, 32);
  char name[512];
  std::snprintf(name, sizeof name, "%s", "kyv.matrix");
  int16_t vol = 0;
  uint32_t type = 0;
  return zub::hook(&zub::FileServices::locatefile_extended)(name, &vol, &type, types, count) == 0;
}

void* kyverndummy_new(symbol*, long, atom*) {
  if (void* library = gensym("kyvern")->thing) return library;
  auto* x = g_kyverndummy_class ? static_cast<kyverndummy*>(object_alloc(g_kyverndummy_class)) : nullptr;
  if (x) x->forwarding = 0;
  return x;
}

void* kyverndummy_anything(kyverndummy* x, symbol* s, long argc, atom* argv) {
  if (x->forwarding) {
    if (void* library = library_other_than(x)) typedmess(library, s, argc, argv);
    return nullptr;
  }
  if (!library_file_found()) return nullptr;
  // Making one instance loads the library, which binds its object to "kyvern".
  void* instance = object_new_typed(gensym("box"), gensym("kyv.matrix"), 0, nullptr);
  void* library = instance ? library_other_than(x) : nullptr;
  if (library) {
    typedmess(library, s, argc, argv);
    // Set only after a delivery, so a failed attempt is repeated in full, file search included, at
    // the next message.
    x->forwarding = 1;
  } else {
    post("kyverndummy: could not initialize Kyvern");
  }
  // The instance was needed only for loading. It stays when it is the library object itself, and
  // the validity test covers one that went away while the message was handled.
  if (instance && instance != library && zub::object_valid(instance)) object_free(instance);
  return nullptr;
}

}  // namespace

void kyverndummy_initclass() {
  static std::once_flag once;
  std::call_once(once, [] {
    zubclass* c = class_new("kyverndummy", zub::to_method(&kyverndummy_new), nullptr,
                            long(sizeof(kyverndummy)), nullptr, ATYPE_GIMME, 0);
    // The once flag is used up even here: class_new is not tried again, and the constructor then
    // answers null while nothing is bound.
    if (!c) return;
    class_addmethod(c, zub::to_method(&kyverndummy_anything), "anything", ATYPE_GIMME, 0);
    class_register(gensym("nobox"), c);
    g_kyverndummy_class = c;
  });
}
