// Old-format patcher text from outside, read through the loader's text road: the bytes are a
// file of the text type in a folder of our own, loaded as a document is. No text may crash the
// reader or the box messages it sends, or leave "#P", "#PO" or "#BP" bound to a freed object
// once what it answered is freed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "kernel/files/filetypes.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "loader/loader.h"
#include "objects/internals.h"
#include "objects/services.h"
#include "objects/wire.h"
#include "patcher/inletbox.h"
#include "patcher/patcher.h"
#include "patcher/services.h"
#include "tests/fuzz/fuzz_patcher.h"
#include "tests/support/temp_paths.h"

namespace {
zub::test::TempPaths* g_oldtext_folder = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_patcher_start();
  zub::objects::wire();
  internals_initclass();
  zub::objects::services().comlet_new = &::comlet_new;
  zub::patcher::editing_services().lowload_type = &::lowload_type;
  g_oldtext_folder = new zub::test::TempPaths();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_oldtext_folder->write("fuzz.pat", std::string(reinterpret_cast<const char*>(data), size));
  symbol* bound[] = {gensym("#P"), gensym("#PO"), gensym("#BP")};
  void* before[3];
  for (int i = 0; i < 3; ++i) before[i] = bound[i]->thing;
  void* made = lowload_type("fuzz.pat", g_oldtext_folder->id(), zub::fourcc("TEXT"), 0, nullptr, 0);
  if (made && zub::object_valid(made)) object_free(made);
  // Once what was made is gone, no binding the text changed may reach a freed object.
  for (int i = 0; i < 3; ++i)
    if (bound[i]->thing != before[i] && bound[i]->thing && !zub::object_valid(bound[i]->thing))
      __builtin_trap();
  // What the text bound without making anything is forgotten, as a new document starts clean.
  for (int i = 0; i < 3; ++i) bound[i]->thing = before[i];
  return 0;
}
