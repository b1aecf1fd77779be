// Base64 text from outside: decoding stays inside its block, and what it decodes encodes back
// to the same text it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/system/syscrypto.h"
#include "kernel/system/sysmem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  char* bytes = nullptr;
  long decoded = 0;
  int32_t r = b64_unencode_nonl(text, long(size), &bytes, &decoded);
  if (r != 0) {
    if (bytes) abort();
    return 0;
  }
  if (!bytes || decoded < 0 || size_t(decoded) > (size ? size : 1)) abort();

  char* again = nullptr;
  long again_size = 0;
  if (b64_encode_nonl(bytes, decoded, &again, &again_size) != 0 || !again) abort();
  if (std::strlen(again) + 1 != size_t(again_size) || std::strchr(again, '\n')) abort();
  char* round = nullptr;
  long round_size = 0;
  if (decoded > 0) {
    if (b64_unencode_nonl(again, again_size - 1, &round, &round_size) != 0) abort();
    if (round_size != decoded || std::memcmp(round, bytes, size_t(decoded)) != 0) abort();
    sysmem_freeptr(round);
  }
  sysmem_freeptr(again);
  sysmem_freeptr(bytes);
  return 0;
}
