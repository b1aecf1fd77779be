// Patcher documents from outside: JSON text parsed into a dictionary, made into a patcher (its
// settings, boxes of a test class and placeholders for missing classes, cords between them),
// written back to a dictionary and freed. Every other document is read as the loader reads a
// file's, spent as its patcher is made (its entries freed as their boxes and cords are made). No
// document may crash the reader, the paste or the writer, read outside a list, or leave a box,
// cord or patcher behind.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/startup.h"
#include "patcher/box.h"
#include "patcher/patcher.h"
#include "patcher/patcherdoc.h"
#include "tests/fuzz/fuzz_json.h"
#include "tests/fuzz/fuzz_patcher.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_patcher_start();
  fuzz_box_class("fuzzbox", {sizeof(t_jbox), JBOX_DRAWFIRSTIN | JBOX_BINBUF,
                             JBOX_COLOR | JBOX_FONTATTR, true, true});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  object* parsed = fuzz_read_dictionary(data, size);
  if (!parsed) return 0;
  atom arg;
  atom_setobj(&arg, parsed);
  object* inner = nullptr;
  dictionary* pd = reinterpret_cast<dictionary*>(parsed);
  if (dictionary_getdictionary(pd, gensym("patcher"), &inner) == ERR_NONE && inner)
    pd = reinterpret_cast<dictionary*>(inner);
  zub::patcher::SpentDocument spent(size & 1 ? pd : nullptr);
  auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &arg));
  if (p) {
    dictionary* out = dictionary_new();
    jpatcher_appendtodictionary(p, out);
    // What was written reads back.
    atom again;
    atom_setobj(&again, out);
    if (void* q = object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &again)) object_free(q);
    object_free(out);
    object_free(p);
  }
  object_free(parsed);
  return 0;
}
