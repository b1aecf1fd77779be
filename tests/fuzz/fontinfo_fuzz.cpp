// Text of old documents in the encodings of their fonts: converting any bytes in any encoding
// (known or not) to UTF-8, and re-decoding a handle's text, never reads or writes outside the
// bytes, and what they hand out is valid UTF-8 of no more than the room it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "graphics/fontinfo.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/utf.h"

namespace {

const long kEncodings[] = {FONTINFO_ENCODING_MACROMAN,      FONTINFO_ENCODING_MACJAPANESE,
                           FONTINFO_ENCODING_UNICODE,       FONTINFO_ENCODING_ISOLATIN1,
                           FONTINFO_ENCODING_WINDOWSLATIN1, FONTINFO_ENCODING_SHIFTJIS,
                           FONTINFO_ENCODING_UTF8,          0x7777};

// Valid UTF-8 up to its first zero byte (the input's zero bytes pass through as they are).
void check_text(const char* text) {
  const std::string_view s(text);
  if (zub::utf8_valid_prefix(s) != s.size()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::app_services().poststring = [](object*, int, int, const char*) {};
  fontinfo_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const long encoding = kEncodings[data[0] % (sizeof kEncodings / sizeof kEncodings[0])];
  // An exact-size copy without a terminator, so that reading past the bytes is caught.
  std::vector<char> exact(data + 1, data + size);
  const long length = long(exact.size());

  char* out = nullptr;
  const long status =
      fontinfo_convert(nullptr, exact.empty() ? "" : exact.data(), length, encoding, &out);
  if (status == 0 || status == FONTINFO_USEDFALLBACKS) {
    if (!out) abort();
    if (sysmem_ptrsize(out) > size_t(length) * 4 + 4) abort();
    check_text(out);
    sysmem_freeptr(out);
  } else if (out) {
    abort();
  }

  // The same bytes as a handle's text, re-decoded.
  char** h = sysmem_newhandle(intptr_t(exact.size()));
  if (!h) return 0;
  if (!exact.empty()) std::memcpy(*h, exact.data(), exact.size());
  std::vector<char> before(exact);
  fontinfo_reconverthandle(nullptr, h, encoding);
  const intptr_t n = sysmem_handlesize(h);
  if (n < 0) abort();
  const bool changed =
      size_t(n) != before.size() || (n > 0 && std::memcmp(*h, before.data(), size_t(n)) != 0);
  if (changed) {
    if ((*h)[n - 1] != 0) abort();  // a changed handle holds a terminated text
    check_text(*h);
  }
  sysmem_freehandle(h);
  return 0;
}
