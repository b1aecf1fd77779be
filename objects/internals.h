// The built-in box classes: built and registered once at start-up, in a fixed order.
#pragma once

#include <cstddef>

// Builds every built-in box class in the table's order, once; builders still to come are empty
// entries. Also hands the built-in objects' services to the kernel's hooks they fill.
void internals_initclass();

namespace zub::objects {

// One entry of the table: the builder's name and the builder, null while it is still to come.
struct Builder {
  const char* name;
  void (*build)();
};
// The table, in the order the builders run.
const Builder* internals_table(size_t* count);

}  // namespace zub::objects
