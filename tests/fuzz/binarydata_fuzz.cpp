// Binary data stored in dictionaries that came from outside (documents, snapshots): the first
// four input bytes are the count an array claims, the rest its text. Decoding either fails
// cleanly or gives a block of the count whose bytes encode back to the text's first characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/compression.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/startup.h"
#include "kernel/system/sysmem.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::kernel_startup(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  int32_t count;
  std::memcpy(&count, data, 4);
  const std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);
  atom av[3];
  atom_setlong(&av[0], count);
  atom_setsym(&av[1], gensym("raw"));
  atom_setobj(&av[2], string_new(text.c_str()));
  atomarray* a = atomarray_new(3, av);
  atomarray_flags(a, ATOMARRAY_OWNS_OBJECTS);
  char* bytes = nullptr;
  long n = -1;
  symbol* kind = nullptr;
  const zub_err r = atomarray_decodebinarydata(a, &bytes, &n, &kind);
  if (r == 0) {
    if (!bytes || n != count || kind != gensym("raw")) abort();
    const size_t chars = size_t((8 * n + 5) / 6);
    std::vector<char> again(chars);
    zub::compression_encode6(reinterpret_cast<uint8_t*>(bytes), size_t(n), again.data());
    // All but the last character, whose unused bits the text may have set, agree.
    const std::string t = text.c_str();
    if (chars > 1 && std::memcmp(again.data(), t.data(), chars - 1) != 0) abort();
    sysmem_freeptr(bytes);
  } else if (r != -1 || bytes || n != 0 || kind) {
    abort();
  }
  object_free(a);
  return 0;
}
