// Crash-recovery logs from outside: the input is written as a patcher's log file, read back
// into the undo stacks and replayed against the patcher's controller, then written again. No
// log may crash the reader or the replay, run a step edits never record, or leak a command.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/startup.h"
#include "patcher/patcher.h"
#include "patcher/undocontroller.h"
#include "tests/fuzz/fuzz_json.h"

namespace {

std::string g_folder;
int16_t g_path = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::kernel_startup(false);
  zub::app_services().poststring = [](object*, int, int, const char*) {};
  jpatcher_api_init();
  jpatchercontroller_install();
  char tmpl[] = "/tmp/undolog_fuzz.XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  g_folder = tmpl;
  char name[512] = "";
  path_frompathname(g_folder.c_str(), &g_path, name);
  g_undolog_services.folder = [] { return g_path; };
  g_undolog_services.crashrecovery_never = [] { return false; };
  undolog_allowstep(gensym("setattr"), [](long argc, atom* argv) -> bool {
    return argc >= 2 && atom_gettype(argv) == ATYPE_SYMBOL;
  });
  undolog_allowstep(gensym("hide"), nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The dictionary reader alone, on the parsed document.
  if (object* parsed = fuzz_read_dictionary(data, size)) {
    auto* p = static_cast<t_jpatcher*>(
        object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    if (p && p->p_controller) {
      auto* ctl = reinterpret_cast<t_jpatchercontroller*>(p->p_controller);
      undomanager_fromdictionary(ctl->undo, reinterpret_cast<dictionary*>(parsed));
      dictionary* out = dictionary_new();
      undomanager_appendtodictionary(ctl->undo, out, true);
      object_free(out);
    }
    if (p) object_free(p);
    object_free(parsed);
  }
  // The file path: read, checked, replayed, rewritten.
  std::string file = g_folder + "/crash.log";
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  auto* p = static_cast<t_jpatcher*>(
      object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
  if (!p || !p->p_controller) {
    if (p) object_free(p);
    return 0;
  }
  p->p_savedserial = long(size % 7);
  auto* ctl = reinterpret_cast<t_jpatchercontroller*>(p->p_controller);
  undolog_setname(&ctl->log, "crash.log");
  jpatchercontroller_restorependingchanges(ctl);
  undomanager_doupdatelogfile(ctl->undo);
  object_free(p);
  std::remove(file.c_str());
  return 0;
}
