// The seams the loader answers for the libraries below it (the kernel, the patcher model and the
// built-in objects): filled once, by loader_init.
#pragma once

namespace zub::loader {

// Fills every hook of the lower libraries that the loader can answer: the load depth the object
// boxes read, the object-name table, the old binary form's fast road, documents opened by name
// for pcontrol, class properties for the dependency cache, and the device documents that
// patchers are built from.
void wire();

}  // namespace zub::loader
