// Workspace shares and snapshot payloads from outside: the input, read as a dictionary, is
// restored into a small patcher with two boxes and its controller (the log it names looked up
// in a private folder that holds one valid log, written anew for each input), given to the patcher as a snapshot payload, and
// the patcher's share is written again. No input may crash a step, name a log outside its
// folder, or leak.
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
#include "patcher/patcher.h"
#include "patcher/undocontroller.h"
#include "patcher/undolog.h"
#include "patcher/workspacedata.h"
#include "tests/fuzz/fuzz_json.h"
#include "tests/fuzz/fuzz_patcher.h"

namespace {

int16_t g_workspacerestore_path = 0;
std::string g_workspacerestore_log;
object* g_workspacerestore_document = nullptr;

const char kWorkspaceDocument[] = R"({"patcher":{"boxes":[
  {"box":{"id":"obj-1","zubclass":"comment","patching_rect":[10.0,10.0,50.0,20.0]}},
  {"box":{"id":"obj-2","zubclass":"comment","patching_rect":[10.0,40.0,50.0,20.0]}}],
  "lines":[]}})";

const char kLog[] = R"({"undo":{"savedserialnumber":0,"undostack":[{"name":"","serialnumber":4,
  "do_invocations":[{"message":"setattr","arguments":["hidden",-1,1,1,{"type":"jbox","id":"obj-1"}]}],
  "undo_invocations":[{"message":"setattr","arguments":["hidden",-1,1,0,{"type":"jbox","id":"obj-1"}]}]}]}})";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_patcher_start();
  jpatchercontroller_install();
  char tmpl[] = "/tmp/workspacerestore_fuzz.XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  const std::string folder = tmpl;
  char name[512] = "";
  path_frompathname(folder.c_str(), &g_workspacerestore_path, name);
  g_undolog_services.folder = [] { return g_workspacerestore_path; };
  g_undolog_services.crashrecovery_never = [] { return false; };
  g_workspacerestore_log = folder + "/crash.log";
  g_workspacerestore_document = fuzz_read_dictionary(
      reinterpret_cast<const uint8_t*>(kWorkspaceDocument), sizeof kWorkspaceDocument - 1);
  if (!g_workspacerestore_document) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  object* parsed = fuzz_read_dictionary(data, size);
  if (!parsed) return 0;
  // The patcher that adopted the log deletes it when it goes: each input finds it anew.
  if (FILE* f = std::fopen(g_workspacerestore_log.c_str(), "wb")) {
    std::fwrite(kLog, 1, sizeof kLog - 1, f);
    std::fclose(f);
  }
  auto* d = reinterpret_cast<dictionary*>(parsed);
  atom a;
  atom_setobj(&a, g_workspacerestore_document);
  auto* p = static_cast<t_jpatcher*>(
      object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
  if (p) {
    jpatcher_restorefromzubworkspace_initpatcher_withdictionary(p, d);
    jpatcher_applysnapshotpayload(p, d);
    dictionary* out = dictionary_new();
    jpatcher_getzubworkspacedata_fun(p, out);
    object_free(out);
    object_free(p);
  }
  object_free(parsed);
  return 0;
}
