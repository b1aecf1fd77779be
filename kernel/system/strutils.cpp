/*
 * Bounded copying, formatting, case changes and quoting on plain byte strings. Many of the
 * functions write into memory the caller provides or edit the text in place, while newstr and
 * sqlstring_escape allocate a block the caller must free. OSTypeString, and quotestring when it
 * adds quotes, answer a static buffer without a lock, so a result must be used before the next
 * call from any thread.
 */
#include "kernel/system/strutils.h"

#include <cstdio>
#include <cstring>

#include "kernel/system/sysmem.h"
#include "kernel/services.h"

namespace {

// White space of the C locale, single-byte characters only.
bool strutils_is_blank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr size_t QUOTE_BUFFER_SIZE = 2048;
constexpr size_t QUOTE_MAX_TEXT = QUOTE_BUFFER_SIZE - 3;  // the quotes and the terminator

char g_quote_buffer[QUOTE_BUFFER_SIZE];
char g_ostype_buffer[5];

}  // namespace

char* strncpy_zero(char* dst, const char* src, long size) {
  if (!dst || !src || size < 1) return nullptr;
  // The source needs no terminator within the first size - 1 characters, and memmove lets the two
  // buffers overlap. Size 4 with "abcdef" gives "abc".
  size_t n = strnlen(src, size_t(size) - 1);
  std::memmove(dst, src, n);
  dst[n] = 0;
  return dst;
}

char* strncat_zero(char* dst, const char* src, long size) {
  if (!dst || !src || size < 1) return nullptr;
  size_t limit = size_t(size) - 1;
  size_t used = strnlen(dst, limit);
  // Reached when the text is already full or has no terminator within the limit; a size of 1 makes
  // the limit 0 and also ends here.
  if (used >= limit) return nullptr;
  // With size 8 and "hello" in place, the limit is 7 and 5 are used, so two more characters go in.
  size_t n = strnlen(src, limit - used);
  std::memmove(dst + used, src, n);
  dst[used + n] = 0;
  return dst;
}

int vsnprintf_zero(char* buffer, size_t size, const char* fmt, va_list args) {
  if (size == 0) return 0;
  if (!buffer) return -1;
  if (!fmt) {
    buffer[0] = 0;
    return -1;
  }
  int n = std::vsnprintf(buffer, size, fmt, args);
  // The buffer's contents cannot be relied on after a formatting error, so its last byte is set to
  // 0 to end the text inside it.
  if (n < 0) buffer[size - 1] = 0;
  return n;
}

int snprintf_zero(char* buffer, size_t size, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = vsnprintf_zero(buffer, size, fmt, args);
  va_end(args);
  // vsnprintf terminates a text of exactly `size` characters itself; say so explicitly anyway.
  if (buffer && size > 0 && n >= 0 && size_t(n) == size) buffer[size - 1] = 0;
  return n;
}

void ptoccpy(char* dst, const unsigned char* src) {
  if (!dst || !src) return;
  // A length byte reaches 255, so the destination must have room for up to 256 bytes with the
  // terminator.
  size_t n = src[0];
  std::memmove(dst, src + 1, n);
  dst[n] = 0;
}

void ctopcpy(unsigned char* dst, const char* src) {
  if (!dst || !src) return;
  // The length byte can count no further than 255, so longer text is cut there. The destination
  // needs one byte more than is copied.
  size_t n = strnlen(src, 255);
  std::memmove(dst + 1, src, n);
  dst[0] = static_cast<unsigned char>(n);
}

unsigned char* pstrcpy(const unsigned char* src, unsigned char* dst) {
  if (!dst || !src) return dst;
  std::memmove(dst, src, size_t(src[0]) + 1);
  return dst;
}

char* newstr(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(sysmem_newptr(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

void freestring(char* text) {
  if (text) sysmem_freeptr(text);
}

void debug_printf(const char* fmt, ...) {
  if (!fmt) return;
  char text[200];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  text[sizeof text - 1] = 0;
  // The text lives in this stack frame, so the receiver can use it only during the call.
  zub::hook(&zub::AppServices::debugoutput)(text);
}

// The ranges are tested directly instead of through the C library, so the result does not depend
// on the locale.
char char_tolower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

char char_toupper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

void upper_string(char* text) {
  if (!text) return;
  for (; *text; ++text) *text = char_toupper(*text);
}

void lower_string(char* text) {
  if (!text) return;
  for (; *text; ++text) *text = char_tolower(*text);
}

std::string zub::ascii_lowercase(const char* text) {
  std::string out(text ? text : "");
  for (char& c : out) c = char_tolower(c);
  return out;
}

void debracket(char* text) {
  if (!text) return;
  size_t n = std::strlen(text);
  // The last character goes whatever it is: "[ab" becomes "a". Each round shortens the text, so
  // the loop ends.
  while (n > 0 && text[0] == '[') {
    // Drop the first and the last character; a lone "[" is both.
    size_t keep = n >= 2 ? n - 2 : 0;
    std::memmove(text, text + 1, keep);
    text[keep] = 0;
    n = keep;
  }
}

char* OSTypeString(uint32_t type) {
  // The high byte goes first whatever the machine's byte order: 0x54455854 gives "TEXT". A zero
  // byte in the code ends the text early.
  g_ostype_buffer[0] = char(type >> 24);
  g_ostype_buffer[1] = char(type >> 16);
  g_ostype_buffer[2] = char(type >> 8);
  g_ostype_buffer[3] = char(type);
  g_ostype_buffer[4] = 0;
  return g_ostype_buffer;
}

void truncate_zeros(char* text) {
  if (!text) return;
  // The decimal point is not removed: "1.500" becomes "1.5" and "2.00" becomes "2.".
  size_t n = std::strlen(text);
  while (n > 1 && text[n - 1] == '0') text[--n] = 0;
}

char* quotestring(const char* text) {
  // The cast drops const for the cases that answer the caller's own text, so the result must not
  // be written through.
  char* same = const_cast<char*>(text);
  if (!text || !text[0]) return same;
  size_t n = std::strlen(text);
  // The length test keeps a lone quote character from counting as both the opening and the closing
  // one.
  if (n >= 2 && text[0] == '"' && text[n - 1] == '"') return same;
  size_t take = n < QUOTE_MAX_TEXT ? n : QUOTE_MAX_TEXT;
  bool blank = false;
  for (size_t i = 0; i < take && !blank; ++i) blank = strutils_is_blank(static_cast<unsigned char>(text[i]));
  if (!blank) return same;
  g_quote_buffer[0] = '"';
  std::memcpy(g_quote_buffer + 1, text, take);
  g_quote_buffer[take + 1] = '"';
  g_quote_buffer[take + 2] = 0;
  return g_quote_buffer;
}

void quotestring_copy(const char* src, char* dst, long escape) {
  if (!src || !dst) return;
  bool blank = false;
  for (const char* p = src; *p && !blank; ++p) blank = strutils_is_blank(static_cast<unsigned char>(*p));
  const char* open = "";
  const char* close = "";
  // With escape, a b becomes "\"a b\"": three characters on each side and the terminator make up
  // the 7 extra bytes. Without escape and without white space both marks stay empty and the text
  // is copied unchanged.
  if (blank) {
    open = escape ? "\"\\\"" : "\"";
    close = escape ? "\\\"\"" : "\"";
  } else if (escape) {
    open = close = "\"";
  }
  // The source may overlap the destination: move it into place before adding the quotes.
  size_t n = std::strlen(src);
  size_t lead = std::strlen(open);
  std::memmove(dst + lead, src, n);
  // Copied without its terminator, which would overwrite the first character of the text just
  // moved; the closing mark brings the final one.
  std::memcpy(dst, open, lead);
  std::strcpy(dst + lead + n, close);
}

char* sqlstring_escape(const char* text) {
  if (!text) return nullptr;
  size_t n = 0;
  // The first pass only measures: "a_b%" needs 1 + 3 + 1 + 3 = 8 characters. The writing pass must
  // test for the same characters, or it would outrun the block.
  for (const char* p = text; *p; ++p) n += (*p == '_' || *p == '%') ? 3 : 1;
  char* out = static_cast<char*>(sysmem_newptr(n + 1));
  if (!out) return nullptr;
  char* w = out;
  for (const char* p = text; *p; ++p) {
    if (*p == '_' || *p == '%') {
      *w++ = '[';
      *w++ = *p;
      *w++ = ']';
    } else {
      *w++ = *p;
    }
  }
  *w = 0;
  return out;
}
