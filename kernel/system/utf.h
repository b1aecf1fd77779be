// Conversions between UTF-8 and UTF-16 text, and bringing text to canonical composed form
// (normalization form C) so that the same name typed or stored differently compares equal.
// Results are new blocks from sysmem_newptr that the caller frees with sysmem_freeptr.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// 0 (and no text) when the first `length` bytes are all ASCII, or for null text, a length
// below 1, a null out pointer or bytes that are not UTF-8; else 1 and a new UTF-8 text in
// form C, `outsize` (when given) being the size of its block: three bytes per UTF-16 unit of
// the result plus 1.
int32_t zubstring_conform(const char* text, long length, char** out, long* outsize);
// The same for text held as `length` UTF-16 units (Zub's stand-in for a platform string).
int32_t zubstring_conform_cfstring(const uint16_t* text, long length, char** out, long* outsize);

// A new UTF-8 text in form C from `length` UTF-16 units (0 or less: up to the terminating 0);
// `outsize` (when given) gets its length in bytes. An unpaired surrogate becomes U+FFFD. Null
// for null text or when memory runs out.
char* UnicodeToUTF8(const uint16_t* text, long length, long* outsize);
// A new zero-terminated UTF-16 text and (when given) its length in units. Text that is not
// UTF-8, or null text, is reported on the console as an error and converted with every byte
// from 0x80 up replaced by "*"; null or empty text gives an empty text. Null only when memory
// runs out.
uint16_t* UTF8ToUnicode(const char* text, long* outlength);

namespace zub {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, no cut sequences.
bool utf8_decode(std::string_view text, std::u32string& out);
void utf8_append(std::string& out, char32_t c);
// UTF-16 units to code points; an unpaired surrogate becomes U+FFFD.
std::u32string utf16_decode(const uint16_t* text, size_t length);
// The length of the longest prefix of `text` that is strict UTF-8 (text.size() when all is).
size_t utf8_valid_prefix(std::string_view text);
// Appends the text to `out` as strict UTF-8, each maximal ill-formed subpart (a byte that
// cannot start a character, or a lead byte with the continuation bytes that fit it before the
// sequence breaks off) replaced by U+FFFD; answers the number of replacements.
size_t utf8_decode_replacing(std::string_view text, std::string& out);

}  // namespace zub
