// The preferences reader on any file: any keys, value types and sizes, restored onto the program
// object (its class's preferences, and unknown keys becoming attributes of their own) and onto a
// store of object defaults holding a list and a single value. Each restore must either fail
// cleanly or leave objects that still write themselves out.
//
// The input is the file's text; it is restored under the key "preferences".
#include <cstdint>
#include <cstdlib>

#include "app/defaults.h"
#include "app/preferences.h"
#include "app/program.h"
#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/fuzz/prefs_fuzz_world.h"

namespace {

// A store of object defaults of its own, with one list default and one single default.
t_defaults* new_store() {
  auto* x = static_cast<t_defaults*>(object_new(gensym("nobox"), gensym("defaults")));
  if (!x) std::abort();
  atom colour[4];
  for (int i = 0; i < 4; ++i) atom_setfloat(&colour[i], 0.25 * i);
  atom list;
  atom_setobj(&list, atomarray_new(4, colour));
  zub::defaults_define_on(x, gensym("fz"), gensym("color"), gensym("Colour"), gensym("rgba"),
                          nullptr, 0, nullptr, &list);
  atom three;
  atom_setlong(&three, 3);
  zub::defaults_define_on(x, gensym("fz"), gensym("count"), nullptr, nullptr, nullptr, 0,
                          nullptr, &three);
  return x;
}

void save_check(void* x) {
  char** text = nullptr;
  preferences_savetohandle(x, gensym("preferences"), &text, 1);
  if (text) sysmem_freehandle(text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::fuzz::start_prefs_world("zub-prefsfuzz", "fuzz.zubpref");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zub::fuzz::write_prefs_file(data, size);
  const int16_t folder = zub::fuzz::prefs_world().folder;
  object* program = reinterpret_cast<object*>(zub_program());
  dictionary* file = nullptr;
  dictionary* inner = nullptr;
  if (preferences_restore(program, "fuzz.zubpref", gensym("preferences"), folder, &file,
                          &inner) == 0) {
    if (!file || !inner) std::abort();
    object_free(file);
  } else if (file || inner) {
    std::abort();  // a failed restore hands nothing over
  }
  // Unknown keys stay on the program object's class for the rest of the run, so writing it out
  // grows slower with every run: it is checked once in 64 runs.
  static unsigned runs = 0;
  if (++runs % 64 == 0) save_check(program);

  t_defaults* store = new_store();
  preferences_restore(store, "fuzz.zubpref", gensym("preferences"), folder, nullptr, nullptr);
  save_check(store);
  object_free(store);
  return 0;
}
