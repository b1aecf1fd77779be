// Text files of unknown encoding: guessing the encoding, checking and counting UTF-8 and
// decoding the bytes to UTF-8 never read past the bytes, and what they hand out is consistent:
// decoded text is valid UTF-8 whenever the guess was not "binary".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/runtime/charset.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::app_services().poststring = [](object*, int, int, const char*) {};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 100000) return 0;
  // An exact-size copy, so that reading past the bytes is caught.
  std::vector<char> exact(data, data + size);
  const char* bytes = exact.empty() ? "" : exact.data();
  const long length = long(size);

  int32_t ascii = -1;
  const int32_t valid = charset_isvalidutf8(bytes, length, &ascii);
  if (ascii != 0 && ascii != 1) abort();
  if (ascii && !valid) abort();
  symbol* enc = charset_whichencoding(bytes, length, nullptr);
  if ((enc == gensym("utf-8")) != (valid == 1)) abort();

  char* text = nullptr;
  long textlen = 0;
  zub_err err = zub::charset_decodetext(bytes, length, &text, &textlen);
  if (enc == gensym("binary") && err == ERR_NONE) abort();
  if (err == ERR_NONE) {
    if (!text || text[textlen] != 0) abort();
    // UTF-16 may hold zero characters; check the text up to its first one.
    if (!charset_isvalidutf8(text, long(strnlen(text, size_t(textlen))), nullptr)) abort();
    sysmem_freeptr(text);
  }

  // Zero-terminated forms: counting, stepping and URL encoding.
  std::string z(bytes, size);
  long n = 0;
  long chars = charset_utf8_count(z.c_str(), &n);
  if (n != long(std::strlen(z.c_str())) || chars > n) abort();
  long off = 0;
  const char* end = charset_utf8_offset(z.c_str(), chars + 1, &off);
  if (end != z.c_str() + n || off != n) abort();
  std::vector<char> url(z.size() * 3 + 1);
  if (charset_urlencode(z.c_str(), url.data()) != ERR_NONE) abort();
  return 0;
}
