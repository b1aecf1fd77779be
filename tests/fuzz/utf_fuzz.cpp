// UTF-8 and UTF-16 text from outside: conversions never fail unsafely, conformed text is valid
// UTF-8 in form C, and valid text survives the round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "kernel/system/nfc.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/utf.h"
#include "kernel/services.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::app_services().poststring = [](object*, int, int, const char*) {};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  std::u32string code_points;
  const bool valid = zub::utf8_decode(std::string_view(bytes, size), code_points);
  // Zero bytes end the texts handed out, so the content checks skip such input.
  const bool has_zero = std::memchr(bytes, 0, size) != nullptr;

  // Ill-formed parts replaced: always well-formed, unchanged when it was well-formed already.
  std::string replaced;
  const size_t replacements = zub::utf8_decode_replacing(std::string_view(bytes, size), replaced);
  if (zub::utf8_valid_prefix(replaced) != replaced.size()) abort();
  if ((replacements == 0) != valid) abort();
  if (valid && replaced != std::string_view(bytes, size)) abort();
  if (zub::utf8_valid_prefix(std::string_view(bytes, size)) > size) abort();

  char* conformed = nullptr;
  long block = 0;
  if (zubstring_conform(bytes, long(size), &conformed, &block)) {
    std::u32string decoded;
    if (!valid || !conformed || !zub::utf8_decode(conformed, decoded)) abort();
    if (std::strlen(conformed) + 1 > size_t(block)) abort();
    if (!has_zero && zub::nfc(decoded) != decoded) abort();  // form C is stable
    if (!has_zero && zub::nfc(code_points) != decoded) abort();
    sysmem_freeptr(conformed);
  }

  std::string text(bytes, size);  // zero-terminated copy for the UTF-16 conversion
  long units = 0;
  uint16_t* utf16 = UTF8ToUnicode(text.c_str(), &units);
  if (!utf16) abort();
  long back_size = 0;
  char* back = UnicodeToUTF8(utf16, units, &back_size);
  if (!back) abort();
  if (valid && !has_zero) {
    std::u32string composed = zub::nfc(code_points);
    std::u32string round;
    if (!zub::utf8_decode(std::string_view(back, size_t(back_size)), round) || round != composed)
      abort();
  }
  sysmem_freeptr(back);
  sysmem_freeptr(utf16);

  // The bytes read as UTF-16 units, unpaired surrogates and all.
  std::u16string raw(size / 2, u'\0');
  std::memcpy(raw.data(), data, raw.size() * 2);
  char* from16 = UnicodeToUTF8(reinterpret_cast<const uint16_t*>(raw.data()), long(raw.size()),
                               nullptr);
  std::u32string check;
  if (!from16 || (!raw.empty() && !zub::utf8_decode(from16, check))) abort();
  sysmem_freeptr(from16);
  return 0;
}
