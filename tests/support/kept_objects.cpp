/*
 * Frees the objects a test kept; the list is emptied first, so calling free_all again frees
 * nothing twice.
 */
#include "tests/support/kept_objects.h"

#include <utility>

#include "kernel/runtime/object.h"

namespace zub::test {

void KeptObjects::forget(void* x) {
  std::erase(objects_, x);
}

void KeptObjects::free_all() {
  std::vector<void*> objects = std::move(objects_);
  objects_.clear();
  for (void* x : objects)
    if (x) object_free(x);
}

}  // namespace zub::test
