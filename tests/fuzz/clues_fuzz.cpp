// The hint table file "zubclues.json" from outside: any JSON document is read into the table
// without crashing, whatever its members are, and every hint it holds can be looked up and
// shown.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/fuzz/fuzz_json.h"
#include "tests/fuzz/fuzz_patcher.h"
#include "ui/popups/jclue.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_patcher_start();
  jclue_initclass();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  object* parsed = fuzz_read_dictionary(data, size);
  if (!parsed) return 0;
  zub::ui::jclue_readtable(reinterpret_cast<dictionary*>(parsed));
  object_free(parsed);
  // Names the seeds use, and a few of the input's own bytes as names.
  const std::string own(reinterpret_cast<const char*>(data), std::min<size_t>(size, 16));
  for (const char* cls : {"testbox", "bare", "", own.c_str()})
    for (const char* id : {"inlet", "blank", "", own.c_str()}) {
      symbol* h = nullptr;
      symbol* t = nullptr;
      jclue_getmessage(cls, id, &h, &t);
      if ((h == nullptr) != (t == nullptr)) __builtin_trap();
      jclue_writemessage(cls, id);
    }
  jclue_clear();
  return 0;
}
