// The dependency cache of a patcher document ("dependency_cache"): the files the patcher uses,
// with where they were found, and the external object classes its boxes are made of. Written by
// top-level patchers only.
//
// The list of files a patcher uses comes from the dependency-list builder of the loading layer,
// and paths relative to the patcher's folder from the project layer; both are reached through
// the hooks below.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/services.h"
#include "patcher/records.h"

struct linklist;
struct zubclass;

// Writes "dependency_cache" into the patcher dictionary (top-level patchers only); answers 0. With
// filter, external bundles listed without bit 0 of their flags are left to the external entries.
ZUB_API long jpatcher_doappenddependencycachetodictionary(t_jpatcher* p, dictionary* d,
                                                          long filter);
// The step that collects the external classes of a patcher's objects into the list (objects
// whose class came from a folder, is not shipped with the program, may go into collectives, and
// is not in the list by class name yet). Answers 0 so that the walk goes on.
ZUB_API long jpatcher_unique3rdpartyexternslist(linklist* list, object* x);
// The object in the list whose class has the name, or null.
ZUB_API object* jpatcher_findnamedextern(linklist* list, symbol* classname);

namespace zub::patcher {

// One file a patcher depends on.
struct DependencyEntry {
  symbol* name;
  int16_t path;   // 0: not found anywhere
  uint32_t type;  // four-character file type
  long flags;     // bit 0: declared by the user; bit 1: named by the patcher itself
};

// A null entry means the default noted beside it; code calls an entry through `zub::hook`.
struct DependencyServices {
  // The files the patcher uses, refreshed first when it is dirty: calls `each` for every entry
  // in order. Default: none (no files are listed).
  void (*dependency_list)(t_jpatcher* p, void (*each)(void* context, const DependencyEntry& e),
                          void* context);
  // The path of the file relative to the patcher's folder, into `out` (size bytes): true when one
  // could be made. Default: none can be made.
  bool (*relativepath)(t_jpatcher* p, const char* fullpath, char* out, long size);
  // A property of a class ("tq8factoryexternal" ...): its value, or null. Default: null.
  symbol* (*class_property)(zubclass* c, symbol* property);
  // The patcher's declared dependencies changed: its dependency list is refreshed. Default:
  // nothing.
  void (*updatedependencies)(t_jpatcher* p);
};
DependencyServices& dependency_services();

// Through the hook, with its default.
void updatedependencies(t_jpatcher* p);

}  // namespace zub::patcher

namespace zub {
ZUB_SERVICE_TABLE(patcher::DependencyServices)
}  // namespace zub
