// Old-form preset slots from outside: patcher text with "vpreset" records, "append" lines and
// preset boxes, read through the loader's text road; the load pass converts the slots, every
// box then recalls its slots and saves them. No text may crash, read freed memory, or leave
// "#X" bound to a freed record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/files/filetypes.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "loader/loader.h"
#include "objects/internals.h"
#include "objects/loadbang.h"
#include "objects/services.h"
#include "objects/wire.h"
#include "patcher/box.h"
#include "patcher/inletbox.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "patcher/preset.h"
#include "patcher/services.h"
#include "tests/fuzz/fuzz_patcher.h"
#include "tests/support/temp_paths.h"

namespace {
zub::test::TempPaths* g_presetold_folder = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_patcher_start();
  zub::objects::wire();
  internals_initclass();
  jpreset_initclass();
  zub::objects::services().comlet_new = &::comlet_new;
  zub::patcher::editing_services().lowload_type = &::lowload_type;
  g_presetold_folder = new zub::test::TempPaths();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_presetold_folder->write("fuzz.pat", std::string(reinterpret_cast<const char*>(data), size));
  symbol* bound[] = {gensym("#P"), gensym("#PO"), gensym("#BP"), gensym("#X")};
  void* before[4];
  for (int i = 0; i < 4; ++i) before[i] = bound[i]->thing;
  void* made =
      lowload_type("fuzz.pat", g_presetold_folder->id(), zub::fourcc("TEXT"), 0, nullptr, 0);
  if (made && zub::object_valid(made) && object_classname(made) == gensym("jpatcher")) {
    auto* p = static_cast<t_jpatcher*>(made);
    for (long i = 0; i < 64; ++i) {
      t_jbox* b = jpatcher_getnthobject(p, i);
      if (!b) break;
      if (object_classname(b) != gensym("preset")) continue;
      auto* x = reinterpret_cast<t_jpreset*>(b);
      object_method(x, gensym("loadbang"));
      const long n = zub::patcher::jpreset_slotcount(x);
      for (long s = 1; s <= n && s <= 32; ++s) zub::patcher::jpreset_execute(x, s);
      dictionary* out = dictionary_new();
      zub::patcher::jpreset_savekeys(x, out);
      object_free(out);
    }
  }
  if (made && zub::object_valid(made)) object_free(made);
  for (int i = 0; i < 4; ++i)
    if (bound[i]->thing != before[i] && bound[i]->thing && !zub::object_valid(bound[i]->thing))
      __builtin_trap();
  // A record made and never taken over is freed, as the loader's next document starts clean.
  void* left = bound[3]->thing;
  for (int i = 0; i < 4; ++i) bound[i]->thing = before[i];
  if (left && left != before[3] && zub::object_valid(left) &&
      object_classname(left) == gensym("vpreset"))
    object_free(left);
  loadbang_clearqueue();
  return 0;
}
