// The one-time start-up of the patcher interface: the symbols it compares against, then the
// classes of the patcher model, the views and windows, the editing controller, the boxes and the
// other interface classes, in a fixed order (the symbols and the drawing layer first, the
// patcher, view, window and cord classes before the classes built on them), and the patcher
// file formats. Each row of the table belongs to the subsystem that owns its class; rows of
// subsystems not built yet stay empty until those subsystems fill them.
#pragma once

#include <cstddef>

namespace zub {

struct PatcherApiRow {
  const char* name;
  void (*run)();  // null: nothing to do yet
};

// The table, in the order the rows run.
const PatcherApiRow* patcherapi_table(size_t* count);
// Fills the row of that name: false for a name the table does not hold.
bool patcherapi_set(const char* name, void (*run)());
// Runs every filled row in order, once per process; later calls return at once.
void patcherapi_init();
// Sends the program object (bound to "zub") "fileformat" ".json" "JSON", when it exists.
void jpatcher_registerfileformats();

}  // namespace zub
