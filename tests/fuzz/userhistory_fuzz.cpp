// The typed-name history file "userhistory.zubpref" from outside: any JSON document is read
// into the history without crashing; what is kept is sound (at most the limit per class, one
// entry per text, dates n ... 1) and survives being written back and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/fuzz/fuzz_json.h"
#include "tests/fuzz/fuzz_patcher.h"
#include "ui/widgets/userhistory.h"

namespace {

// The entries of every class of the file's keys, as one text.
std::string userhistory_fuzz_dump(dictionary* file) {
  std::string out;
  long n = 0;
  symbol** keys = nullptr;
  if (!file || dictionary_getkeys_ordered(file, &n, &keys) != 0 || !keys) return out;
  for (long i = 0; i < n; ++i) {
    long count = 0;
    zub::ui::UserHistoryEntry* e = nullptr;
    zub::ui::userhistory_search(keys[i], "", &count, &e);
    if (count > long(zub::ui::kUserHistoryMax)) __builtin_trap();
    for (long j = 0; j < count; ++j) {
      if (!e[j].text || !e[j].kind || !e[j].othertext) __builtin_trap();
      if (e[j].date != count - j) __builtin_trap();
      out += e[j].text->name;
      out += '\1';
      out += e[j].kind->name;
      out += '\1';
      out += e[j].othertext->name;
      out += '\2';
    }
    if (e) sysmem_freeptr(e);
    out += '\3';
  }
  dictionary_freekeys(file, n, keys);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_patcher_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  object* parsed = fuzz_read_dictionary(data, size);
  if (!parsed) return 0;
  auto* file = reinterpret_cast<dictionary*>(parsed);
  zub::ui::userhistory_restore_from(file);
  const std::string first = userhistory_fuzz_dump(file);
  // A text typed again goes to the front; the class keeps its limit.
  zub::ui::userhistory_add(gensym("newobj"), gensym("metro"), gensym("object"), gensym(""));
  zub::ui::userhistory_restore_from(file);
  dictionary* written = zub::ui::userhistory_todictionary();
  zub::ui::userhistory_restore_from(written);
  if (userhistory_fuzz_dump(file) != first) __builtin_trap();
  if (written) object_free(written);
  object_free(parsed);
  zub::ui::userhistory_forget();
  return 0;
}
