// The object defaults' definition-file reader on any file: definitions with missing, empty or
// odd names, values of any type and size, enumerations of anything. Each file is read into a
// store of its own, which then answers every value it holds and writes itself out.
//
// The input is the text of the definition file.
#include <cstdint>
#include <cstdlib>

#include "app/defaults.h"
#include "app/defaults_internal.h"
#include "app/preferences.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/fuzz/prefs_fuzz_world.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::fuzz::start_prefs_world("zub-defsfuzz", "fuzz.zubdefines");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zub::fuzz::write_prefs_file(data, size);
  auto* store = static_cast<t_defaults*>(object_new(gensym("nobox"), gensym("defaults")));
  if (!store) std::abort();
  zub::defaults::read_definitions_file(store, "fuzz.zubdefines",
                                       zub::fuzz::prefs_world().folder);

  // Every default read answers its value.
  long n = 0;
  symbol** names = nullptr;
  object_attr_getnames(store, &n, &names);
  for (long i = 0; i < n; ++i) {
    long ac = 0;
    atom* av = nullptr;
    object_attr_getvalueof(store, names[i], &ac, &av);
    if (av) sysmem_freeptr(av);
  }
  if (names) sysmem_freeptr(names);

  char** text = nullptr;
  preferences_savetohandle(store, gensym("defaults"), &text, 1);
  if (text) sysmem_freehandle(text);
  object_free(store);
  return 0;
}
