// Small text helpers shared by the system and plug-ins: bounded copies and formatting that
// always terminate, length-prefixed strings (a length byte 0-255 and that many characters, no
// terminator), quoting for message text and SQL patterns, and small in-place edits.
// Texts handed out as new blocks come from sysmem_newptr; the caller frees them with
// sysmem_freeptr (or freestring).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/api.h"

#ifndef ZUB_PRINTF
#define ZUB_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

// Copies at most size - 1 characters and always terminates. Null for a null destination or
// source or a size below 1 (nothing changes then); else the destination.
ZUB_API char* strncpy_zero(char* dst, const char* src, long size);
// Appends what fits so that the text holds at most size - 1 characters, terminated. Null (and
// nothing changes) for null arguments, a size below 1, or a destination that already holds
// size - 1 characters or more; else the destination.
ZUB_API char* strncat_zero(char* dst, const char* src, long size);
// The C library's formatter; size 0 writes nothing and answers 0. The text always ends inside
// the buffer. Answers the library's count (the length the whole text would have, or negative
// after a formatting error).
ZUB_API int snprintf_zero(char* buffer, size_t size, const char* fmt, ...) ZUB_PRINTF(3, 4);
int vsnprintf_zero(char* buffer, size_t size, const char* fmt, va_list args) ZUB_PRINTF(3, 0);

// Length-prefixed strings.
ZUB_API void ptoccpy(char* dst, const unsigned char* src);  // to a zero-terminated text
ZUB_API void ctopcpy(unsigned char* dst, const char* src);  // at most 255 characters
// Copies the length byte and the characters of `src` into `dst`; answers `dst`.
ZUB_API unsigned char* pstrcpy(const unsigned char* src, unsigned char* dst);

// A new copy of the text (null for null); freestring frees such a copy.
char* newstr(const char* text);
void freestring(char* text);

// Formats at most 199 characters for the debug output.
ZUB_API void debug_printf(const char* fmt, ...) ZUB_PRINTF(1, 2);

// ASCII-only case changes; every other byte is left as it is.
char char_tolower(char c);
char char_toupper(char c);
void upper_string(char* text);
void lower_string(char* text);
namespace zub {
// A copy of the text with its ASCII capitals made small (a null text gives an empty one).
std::string ascii_lowercase(const char* text);
}  // namespace zub

// While the text begins with "[", drops its first and its last character: "[[x]]" gives "x".
void debracket(char* text);
// The four characters of a type code (first character in the high byte) and a 0, in one static
// buffer that the next call overwrites.
char* OSTypeString(uint32_t type);
// Removes trailing "0" characters of a printed number in place, never the first character.
void truncate_zeros(char* text);

// The text itself when it is empty, already between double quotes, or holds no white space;
// else the text between double quotes (at most 2,045 of its characters) in one static buffer
// of 2,048 bytes shared by every call.
ZUB_API char* quotestring(const char* text);
// Copies the text, between double quotes when it holds white space. With `escape` set the
// quotes around such a text are written as "\" ... \"" and any other text goes between plain
// double quotes. The destination must hold the text's length plus 7 bytes.
void quotestring_copy(const char* src, char* dst, long escape);
// A new text in which every "_" becomes "[_]" and every "%" becomes "[%]", for SQL LIKE
// patterns. Null for null text or when memory runs out.
char* sqlstring_escape(const char* text);
