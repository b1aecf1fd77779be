// Compressed patcher text from outside (clipboard, mail, web pages): any bytes given to either
// decoder answer 0 or -1 with a NUL-terminated handle no larger than the cap allows, and any
// bytes compressed come back unchanged through both forms.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/containers/compression.h"
#include "kernel/startup.h"
#include "kernel/system/sysmem.h"

namespace {

void decode(const char* text, long length, bool framed) {
  char** h = sysmem_newhandle(0);
  const long r = framed ? compression_decompressjson(text, length, h)
                        : compression_decompressjson_headless(text, length, h);
  if (r != 0 && r != -1) abort();
  const intptr_t n = sysmem_handlesize(h);
  if (n > intptr_t(COMPRESSION_MAX_INFLATED) + 1) abort();
  if (r == 0 && (n < 1 || (*h)[n - 1] != 0)) abort();
  sysmem_freehandle(h);
}

void round_trip(const char* text, long length, bool framed) {
  char** h = sysmem_newhandle(0);
  if ((framed ? compression_compressjson(text, length, h)
              : compression_compressjson_headless(text, length, h)) != 0)
    abort();
  const std::string packed = *h;
  if (framed && !compression_istextcompressedjson(packed.data(), long(packed.size()))) abort();
  const long r = framed ? compression_decompressjson(packed.data(), long(packed.size()), h)
                        : compression_decompressjson_headless(packed.data(), long(packed.size()), h);
  if (r != 0 || sysmem_handlesize(h) != length + 1 || std::memcmp(*h, text, size_t(length)) != 0)
    abort();
  sysmem_freehandle(h);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::kernel_startup(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  decode(text, long(size), true);
  decode(text, long(size), false);
  (void)compression_istextcompressedjson(text, long(size));
  if (size < 4096) {
    round_trip(text, long(size), true);
    round_trip(text, long(size), false);
  }
  return 0;
}
