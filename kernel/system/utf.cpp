/*
 * Converts text between UTF-8, UTF-16 and code points, with a std::u32string of code points as the
 * middle form. The strict decoder or the UTF-16 decoder fills that string, and composed_utf8 then
 * normalizes it and encodes it into a new sysmem block for the conform functions and
 * UnicodeToUTF8. UTF8ToUnicode goes the other way and does not normalize. A second scanner
 * measures valid prefixes and ill-formed runs without building code points, and serves the
 * replacing decoder. The functions share no mutable state, so calls need no particular order.
 */
#include "kernel/system/utf.h"

#include <cstring>

#include "kernel/system/nfc.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "platform/utf8.h"

namespace zub {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// UTF-16 units needed for the code point.
size_t units_of(char32_t c) { return c >= 0x10000 ? 2 : 1; }

// Form C of the code points as a new UTF-8 block; `block_size` (when not null) gets the size
// of the largest UTF-8 form of that many UTF-16 units plus 1 and the block is that large.
char* composed_utf8(std::u32string_view code_points, long* block_size, long* length) {
  std::u32string composed = nfc(code_points);
  std::string utf8;
  utf8.reserve(composed.size() * 2);
  size_t units = 0;
  for (char32_t c : composed) {
    utf8_append(utf8, c);
    units += units_of(c);
  }
  // A unit needs at most 3 bytes: a code point below 0x10000 is one unit and up to 3 bytes, a
  // higher one is two units and 4 bytes. A lone U+00E9 thus gets a block of 4 bytes though its
  // text takes 2. Without block_size the block fits the text exactly.
  size_t size = block_size ? units * 3 + 1 : utf8.size() + 1;
  char* out = static_cast<char*>(sysmem_newptr(size));
  if (!out) return nullptr;
  std::memcpy(out, utf8.data(), utf8.size());
  out[utf8.size()] = 0;
  if (block_size) *block_size = long(size);
  if (length) *length = long(utf8.size());
  return out;
}

}  // namespace

// On failure `out` still holds the code points decoded before the bad byte, so a caller has to
// discard them.
bool utf8_decode(std::string_view text, std::u32string& out) {
  out.clear();
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char b = *p;
    if (b < 0x80) {
      out.push_back(b);
      ++p;
      continue;
    }
    int extra;
    char32_t c, min;
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, c = b & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // The lead byte and its `extra` followers must all be there: E2 82 at the end leaves 2 bytes
    // with extra 2, and is refused before p[2] is read.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      c = (c << 6) | (p[i] & 0x3F);
    }
    // Overlong forms fall below `min`: E0 80 80 decodes to 0, under 0x800. ED A0 80 gives the
    // surrogate D800, and F4 90 80 80 gives 0x110000, past the last code point.
    if (c < min || c > 0x10FFFF || is_surrogate(c)) return false;
    out.push_back(c);
    p += extra + 1;
  }
  return true;
}

namespace {

// The length of the well-formed character at p (1 to 4 bytes), or, for an ill-formed one, 0
// with `bad` set to the bytes of its maximal ill-formed subpart (at least 1).
size_t utf8_char_length(const unsigned char* p, const unsigned char* end, size_t* bad) {
  const unsigned char b = *p;
  if (b < 0x80) return 1;
  size_t extra;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    extra = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    extra = 2;
    if (b == 0xE0) lo = 0xA0;  // no overlong forms
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    extra = 3;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    *bad = 1;
    return 0;
  }
  // After the loop `i` counts the lead byte and the followers that fit. E2 82 followed by "A"
  // stops at i = 2, so two bytes are bad; ED A0 stops at i = 1, since A0 is above the 9F limit,
  // and A0 is then judged by itself.
  size_t i = 1;
  for (; i <= extra; ++i) {
    if (p + i >= end) break;
    const unsigned char c = p[i];
    if (i == 1 ? (c < lo || c > hi) : (c & 0xC0) != 0x80) break;
  }
  if (i > extra) return extra + 1;
  *bad = i;
  return 0;
}

}  // namespace

size_t utf8_valid_prefix(std::string_view text) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* p = begin;
  const auto* end = p + text.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    size_t bad = 0;
    const size_t n = utf8_char_length(p, end, &bad);
    if (!n) break;
    p += n;
  }
  return size_t(p - begin);
}

// `out` is appended to, not cleared, unlike in utf8_decode.
size_t utf8_decode_replacing(std::string_view text, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  size_t replaced = 0;
  out.reserve(out.size() + text.size());
  while (p < end) {
    const size_t good =
        utf8_valid_prefix(std::string_view(reinterpret_cast<const char*>(p), size_t(end - p)));
    out.append(reinterpret_cast<const char*>(p), good);
    p += good;
    if (p >= end) break;
    // The valid prefix stopped before the end, so p is at an ill-formed character and `bad`
    // becomes at least 1; that is what moves the loop forward.
    size_t bad = 1;
    utf8_char_length(p, end, &bad);
    out.append("\xEF\xBF\xBD");
    ++replaced;
    p += bad;
  }
  return replaced;
}

void utf8_append(std::string& out, char32_t c) {
  if (c > 0x10FFFF || is_surrogate(c)) c = REPLACEMENT;
  platform::utf8_put(out, c);
}

std::u32string utf16_decode(const uint16_t* text, size_t length) {
  std::u32string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    char32_t u = text[i];
    // The bound is tested before the next unit is read. D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600, and the extra ++i skips the low half.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      out.push_back(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      out.push_back(is_surrogate(u) ? REPLACEMENT : u);
    }
  }
  return out;
}

}  // namespace zub

int32_t zubstring_conform(const char* text, long length, char** out, long* outsize) {
  if (!text || length < 1 || !out) return 0;
  std::string_view bytes(text, size_t(length));
  bool ascii = true;
  for (unsigned char b : bytes) ascii = ascii && b < 0x80;
  // ASCII is already in form C, so no block is made and `out` stays untouched. Other valid text
  // gets a new block even when composing changes nothing.
  if (ascii) return 0;
  std::u32string code_points;
  if (!zub::utf8_decode(bytes, code_points)) return 0;
  long size = 0;
  char* conformed = zub::composed_utf8(code_points, &size, nullptr);
  if (!conformed) return 0;
  *out = conformed;
  if (outsize) *outsize = size;
  return 1;
}

int32_t zubstring_conform_cfstring(const uint16_t* text, long length, char** out, long* outsize) {
  if (!text || length < 1 || !out) return 0;
  bool ascii = true;
  for (long i = 0; i < length && ascii; ++i) ascii = text[i] < 0x80;
  if (ascii) return 0;
  long size = 0;
  // Unpaired surrogates do not make this fail as bad bytes do in zubstring_conform: utf16_decode
  // has already turned them into U+FFFD.
  char* conformed = zub::composed_utf8(zub::utf16_decode(text, size_t(length)), &size, nullptr);
  if (!conformed) return 0;
  *out = conformed;
  if (outsize) *outsize = size;
  return 1;
}

char* UnicodeToUTF8(const uint16_t* text, long length, long* outsize) {
  if (!text) return nullptr;
  size_t n = size_t(length);
  if (length < 1)
    for (n = 0; text[n]; ++n) {
    }
  // With no block_size asked for, the block is tight, and `outsize` receives the text length
  // without the terminating 0.
  return zub::composed_utf8(zub::utf16_decode(text, n), nullptr, outsize);
}

uint16_t* UTF8ToUnicode(const char* text, long* outlength) {
  std::string_view bytes = text ? std::string_view(text) : std::string_view();
  std::u32string code_points;
  if (!text || !zub::utf8_decode(bytes, code_points)) {
    error("Attempting to convert non UTF-8 characters");
    // The failed decode may have left a valid prefix, which would otherwise be doubled. Each high
    // byte gives its own star, so the bytes 61 C3 A9 FF become "a***".
    code_points.clear();
    for (unsigned char b : bytes) code_points.push_back(b < 0x80 ? b : '*');
  }
  size_t units = 0;
  for (char32_t c : code_points) units += zub::units_of(c);
  auto* out = static_cast<uint16_t*>(sysmem_newptr((units + 1) * sizeof(uint16_t)));
  if (!out) return nullptr;
  uint16_t* w = out;
  for (char32_t c : code_points) {
    // For 0x1F600 the remainder is 0xF600: its top bits 0x3D give D83D and its low ten bits 0x200
    // give DE00.
    if (c >= 0x10000) {
      *w++ = uint16_t(0xD800 + ((c - 0x10000) >> 10));
      *w++ = uint16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      *w++ = uint16_t(c);
    }
  }
  *w = 0;
  if (outlength) *outlength = long(units);
  return out;
}
