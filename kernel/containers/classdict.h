// Classes and objects made of dictionaries: the attribute prototype of a class, and the
// dictionary an object of a dictionary class is made from. The class and object layer reaches
// them through its services (ObjectServices), since dictionaries are built on it.
#pragma once

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct dictionary;

// The attribute prototype of a class (default values of its attributes as a dictionary).
ZUB_API zub_err class_buildprototype(zubclass* c);
ZUB_API void* class_cloneprototype(zubclass* c);

namespace zub {

dictionary* creation_dictionary(zubclass* c, long argc, atom* argv, long flags, bool* made);

}  // namespace zub
