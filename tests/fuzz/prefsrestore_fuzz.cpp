// The preferences reader on any file: any keys, value types and sizes, restored onto the program
// object (its class's preferences, and unknown keys becoming attributes of their own) and onto a
// store of object defaults holding a list and a single value. Each restore must either fail
// cleanly or leave objects that still write themselves out.
//
// The input is the file's text; it is restored under the key "preferences".
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/defaults.h"
#include "app/preferences.h"
#include "app/program.h"
#include "app/wiring.h"
#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/startup.h"
#include "kernel/system/sysmem.h"
#include "platform/folderref.h"

namespace {

int16_t g_folder = 0;
std::string g_file;

void write_file(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(g_file.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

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
  zub::kernel_startup(false);
  zub::shell_wire_subsystems();
  zub_m_obj_init();
  defaults_getinstance();
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/zub-prefsfuzz-XXXXXX";
  if (!::mkdtemp(templ.data())) std::abort();
  zub::platform::ItemRef ref;
  if (zub::platform::ref_from_path(templ.c_str(), true, &ref) != 0 ||
      !(g_folder = path_fromfsref(&ref)))
    std::abort();
  g_file = templ + "/fuzz.zubpref";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  write_file(data, size);
  object* program = reinterpret_cast<object*>(zub_program());
  dictionary* file = nullptr;
  dictionary* inner = nullptr;
  if (preferences_restore(program, "fuzz.zubpref", gensym("preferences"), g_folder, &file,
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
  preferences_restore(store, "fuzz.zubpref", gensym("preferences"), g_folder, nullptr, nullptr);
  save_check(store);
  object_free(store);
  return 0;
}
