// Patcher documents of object boxes from outside: JSON text parsed into a dictionary and made
// into a patcher whose object boxes make real built-in objects from their texts (subpatchers,
// save lists, placeholders for unknown names), joined by cords; then the load pass runs, the
// patcher is written back, read again and freed. No document may crash, read freed memory or
// leave a box, cord or patcher behind.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/startup.h"
#include "objects/internals.h"
#include "objects/loadbang.h"
#include "objects/services.h"
#include "patcher/box.h"
#include "patcher/patcher.h"
#include "patcher/patcherdoc.h"
#include "tests/fuzz/fuzz_json.h"
#include "tests/fuzz/fuzz_patcher.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_patcher_start();
  internals_initclass();
  zub::objects::services().jpatcher_traverse_postorder = &zub::patcher::jpatcher_traverse_postorder;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  object* parsed = fuzz_read_dictionary(data, size);
  if (!parsed) return 0;
  atom arg;
  atom_setobj(&arg, parsed);
  auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &arg));
  if (p) {
    loadbang_patcher(reinterpret_cast<object*>(p));
    dictionary* out = dictionary_new();
    jpatcher_appendtodictionary(p, out);
    atom again;
    atom_setobj(&again, out);
    if (void* q = object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &again)) object_free(q);
    object_free(out);
    object_free(p);
  }
  object_free(parsed);
  loadbang_clearqueue();
  return 0;
}
