// The object defaults' definition-file reader on any file: definitions with missing, empty or
// odd names, values of any type and size, enumerations of anything. Each file is read into a
// store of its own, which then answers every value it holds and writes itself out.
//
// The input is the text of the definition file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/defaults.h"
#include "app/defaults_internal.h"
#include "app/preferences.h"
#include "app/program.h"
#include "app/wiring.h"
#include "kernel/containers/hashtab.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/dispatch.h"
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::kernel_startup(false);
  zub::shell_wire_subsystems();
  zub_m_obj_init();
  defaults_getinstance();
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/zub-defsfuzz-XXXXXX";
  if (!::mkdtemp(templ.data())) std::abort();
  zub::platform::ItemRef ref;
  if (zub::platform::ref_from_path(templ.c_str(), true, &ref) != 0 ||
      !(g_folder = path_fromfsref(&ref)))
    std::abort();
  g_file = templ + "/fuzz.zubdefines";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  write_file(data, size);
  auto* store = static_cast<t_defaults*>(object_new(gensym("nobox"), gensym("defaults")));
  if (!store) std::abort();
  zub::defaults::read_definitions_file(store, "fuzz.zubdefines", g_folder);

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
