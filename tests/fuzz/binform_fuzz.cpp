// Old binary patcher documents from outside: any bytes are either refused at the header or read
// into well-formed atoms up to the end or the first damaged record, and the reader is free for
// the next file afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/files/binform.h"
#include "kernel/startup.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::kernel_startup(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<atom> atoms;
  const int32_t r = zub::bf_readatoms(reinterpret_cast<const char*>(data), long(size), atoms);
  if (r != 0 && r != -1) abort();
  for (const atom& a : atoms) {
    switch (a.type) {
      case ATYPE_LONG:
      case ATYPE_FLOAT:
      case ATYPE_SEMICOLON:
      case ATYPE_COMMA:
        break;
      case ATYPE_DOLLAR:
        if (a.value.w_long < 0 || a.value.w_long > 15) abort();
        break;
      case ATYPE_SYMBOL:
      case ATYPE_DOLLSYM:
        if (!a.value.w_sym || !a.value.w_sym->name) abort();
        break;
      default:
        abort();
    }
  }
  // Nothing stays open.
  std::vector<atom> again;
  if (zub::bf_readatoms("\x02\x00\x00\x00", 4, again) != 0) abort();
  return 0;
}
