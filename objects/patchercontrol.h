// Two box classes that let a patch act on patchers: "pcontrol" sends window and enable messages
// to the subpatchers wired to its outlet and loads patcher files by name; "thispatcher" sends
// any message to the patcher that holds it and hands the patcher's answers back through its
// outlets. Both run on the main thread; messages that change windows or documents are deferred
// so that they never run inside the message chain that asked for them.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "kernel/services.h"

ZUB_API void pcontrol_initclass(void);
ZUB_API void thispatcher_initclass(void);
// The old-form "picture" object: an object of the class "picture" (name space "nobox") when a
// plug-in provides one, else null.
ZUB_API void* qpicture_new(symbol* s, long argc, atom* argv);

namespace zub::objects {

// Seams toward the document loader and the help system. A null entry means the default noted
// beside it; code calls an entry through `zub::hook`.
struct PatcherControlHooks {
  // Loads the patcher file of that name with the arguments, shown (vis 1) or not, reusing an
  // open window of the same file when `unique` is set. Default: nothing is loaded.
  void* (*nameload_unique)(const char* name, long argc, atom* argv, long vis, long unique);
  // Asks for the help patcher of a class by the class's name (the patcher interface's
  // `classname_openhelp`). Default: reports "no help file found for <name>".
  void (*openhelp)(const char* classname);
};
PatcherControlHooks& patchercontrol_hooks();

}  // namespace zub::objects

namespace zub {
ZUB_SERVICE_TABLE(objects::PatcherControlHooks)
}  // namespace zub
