// Crash-recovery logs from outside: the input is written as a patcher's log file, read back
// into the undo stacks and replayed against the controller of a small patcher with two boxes,
// then written again. The controller's own checks decide which steps may run, so the attribute
// edits meet whatever atoms pass them. No log may crash the reader or the replay, run a step
// edits never record, or leak a command.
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
#include "tests/fuzz/fuzz_patcher.h"

namespace {

std::string g_folder;
int16_t g_path = 0;
object* g_document = nullptr;

const char kDocument[] = R"({"patcher":{"boxes":[
  {"box":{"id":"obj-1","zubclass":"comment","patching_rect":[10.0,10.0,50.0,20.0]}},
  {"box":{"id":"obj-2","zubclass":"comment","patching_rect":[10.0,40.0,50.0,20.0]}}],
  "lines":[]}})";

t_jpatcher* fixture() {
  atom a;
  atom_setobj(&a, g_document);
  return static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_patcher_start();
  jpatchercontroller_install();
  char tmpl[] = "/tmp/undolog_fuzz.XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  g_folder = tmpl;
  char name[512] = "";
  path_frompathname(g_folder.c_str(), &g_path, name);
  g_undolog_services.folder = [] { return g_path; };
  g_undolog_services.crashrecovery_never = [] { return false; };
  // Steps the controller records pass its own checks; "hide" takes any atoms, so that box
  // lookups meet whatever a log holds.
  undolog_allowstep(gensym("hide"), nullptr);
  g_document = fuzz_read_dictionary(reinterpret_cast<const uint8_t*>(kDocument),
                                    sizeof kDocument - 1);
  if (!g_document) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The dictionary reader alone, on the parsed document.
  if (object* parsed = fuzz_read_dictionary(data, size)) {
    t_jpatcher* p = fixture();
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
  t_jpatcher* p = fixture();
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
