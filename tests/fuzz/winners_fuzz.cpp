// The preferred-names file "winners.json" from outside: any JSON document is read without
// crashing, and only names end up in the sets.
#include <cstddef>
#include <cstdint>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/fuzz/fuzz_json.h"
#include "tests/fuzz/fuzz_patcher.h"
#include "ui/widgets/completionlogic.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_patcher_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  object* parsed = fuzz_read_dictionary(data, size);
  if (!parsed) return 0;
  zub::ui::CompletionWinnerSets sets;
  zub::ui::completion_winners_read(reinterpret_cast<dictionary*>(parsed), &sets);
  for (const auto* set : {&sets.winners, &sets.losers})
    for (symbol* s : *set)
      if (!s || !s->name) __builtin_trap();
  object_free(parsed);
  return 0;
}
