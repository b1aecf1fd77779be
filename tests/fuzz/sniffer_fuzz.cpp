// File headers from outside: the built-in sniffers look at any bytes, with and without a type
// list, and the header tests never read past what they are given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/files/filetypes.h"
#include "kernel/startup.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::kernel_startup(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t type = 0;
  fileformat_sniffdata(data, long(size), &type, nullptr, 0);
  static const uint32_t kinds[] = {zub::fourcc("TEXT"), zub::fourcc("zubb"), zub::fourcc("zb@c"),
                                   zub::fourcc("AIFF"), zub::fourcc("NxTS"), zub::fourcc("WAVE"),
                                   zub::fourcc("Midi"), zub::fourcc("GIFf"), zub::fourcc("JPEG"),
                                   zub::fourcc("MooV"), zub::fourcc("none")};
  for (uint32_t kind : kinds) {
    uint32_t found = 0;
    if (fileformat_sniffdata(data, long(size), &found, &kind, 1) && found != kind) std::abort();
  }
  // The tests on exactly the bytes there are (a copy, so that reading past it is seen).
  size_t n = size > size_t(FILEFORMAT_SNIFF_BYTES) ? size_t(FILEFORMAT_SNIFF_BYTES) : size;
  std::vector<unsigned char> header(data, data + n);
  zub::fileformat_test_text(nullptr, header.data(), 0, long(n), int64_t(size), nullptr);
  zub::fileformat_test_oldbinary(nullptr, header.data(), 0, long(n), int64_t(size), nullptr);
  std::vector<uint16_t> pattern(n);
  for (size_t i = 0; i < n; ++i) pattern[i] = (i % 3 == 0) ? 0xFFFF : header[n - 1 - i];
  zub::fileformat_test_pattern(nullptr, header.data(), 0, long(n), int64_t(size), pattern.data());
  return 0;
}
