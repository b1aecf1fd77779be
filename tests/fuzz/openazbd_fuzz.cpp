// Device files through the program object's "openazbd": any bytes as a ".azbd" file are found,
// read block by block and made into a patcher, or refused; nothing is left open.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/program.h"
#include "kernel/files/dialogs.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/fuzz/fuzz_patcher.h"

namespace {
std::string g_openazbd_file;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_patcher_start();
  char dir[] = "/tmp/zub_openazbdfuzz_XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  setenv("XDG_CONFIG_HOME", dir, 1);
  if (chdir(dir) != 0) std::abort();
  zub_m_obj_init();
  zub::dialog_setsuppress(1);
  g_openazbd_file = std::string(dir) + "/fuzzdevice.azbd";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(g_openazbd_file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  atom a;
  atom_setsym(&a, gensym(g_openazbd_file.c_str()));
  typedmess(zub_program(), gensym("openazbd"), 1, &a);
  // The patcher made is named "testdevice"; free whatever the load made.
  if (void* made = gensym("testdevice")->thing; made && zub::object_valid(made)) object_free(made);
  return 0;
}
