// Compressed JSON text and binary data as text.
//
// Patchers copied to the clipboard or passed around as text travel as compressed JSON text: the
// JSON compressed with zlib (the zlib format, level 9) and written in a 6-bit alphabet, cut into
// 60-character lines between two marker lines, so that the whole survives mail, forums and web
// pages. The headless form is the same text in one piece without lines or markers. The same
// alphabet stores binary data inside dictionaries, as an atom array [byte count, kind, text].
//
// The alphabet, value 0 to 63: ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+".
// The bytes form one bit stream, least significant bit of each byte first; character k carries
// stream bits 6k to 6k + 5, the lowest first. n bytes need (8n + 5) / 6 characters.
//
// The counted form of a block is its byte count in decimal, a point, then its characters. The
// compressed text is (line ends are carriage returns):
//
//   <pre><code>
//   ----------begin_zub5_patcher----------
//   <the counted form of the zlib stream in lines of 60 characters>
//   -----------end_zub5_patcher-----------
//   </code></pre>
//
// Reading is forgiving: between the markers every character that cannot belong to the counted
// form is skipped, so changed line ends, added blanks and re-cut lines do no harm. Reading is
// also bounded: the block is sized by what the characters carry, never by the count the text
// claims, and inflation stops at COMPRESSION_MAX_INFLATED bytes with a console error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct atomarray;
struct dictionary;

// The marker lines (38 characters each).
inline constexpr char COMPRESSION_BEGIN_MARKER[] = "----------begin_zub5_patcher----------";
inline constexpr char COMPRESSION_END_MARKER[] = "-----------end_zub5_patcher-----------";
inline constexpr long COMPRESSION_MARKER_LENGTH = 38;
// The most bytes a compressed text may inflate to.
inline constexpr size_t COMPRESSION_MAX_INFLATED = size_t(256) << 20;

// 1 when the begin marker starts before position length - 38 (the search stops at a NUL); 0
// otherwise, and for a null or empty text.
long compression_istextcompressedjson(const char* text, long length);

// Compresses `count` bytes and writes the compressed text, NUL-terminated, into the handle
// (resized first). 0, or -1 for null arguments, a negative count or no memory.
long compression_compressjson(const char* text, long count, char** handle);
// The same, writing the headless form.
ZUB_API long compression_compressjson_headless(const char* text, long count, char** handle);

// Reads a compressed text: the inflated bytes go into the handle, which is cut to their length
// and NUL-terminated. 0; -1 (the handle untouched) for an empty text, one without begin marker,
// no memory or a counted form without its point; -1 after a console error when inflation passes
// COMPRESSION_MAX_INFLATED (the handle then holds the empty text); -1 when the zlib stream is
// damaged or ends early (the handle holds what could be inflated, NUL-terminated).
long compression_decompressjson(const char* text, long length, char** handle);
// The same for the headless form: every character of the first `length` bytes (up to a NUL)
// that can belong to the counted form is read.
ZUB_API long compression_decompressjson_headless(const char* text, long length, char** handle);

// Stores the bytes under the key as the atom array [count, kind, text]: 0, or -1 for a null
// dictionary or key, a negative count, null bytes with a positive count, or no memory.
ZUB_API zub_err binarydata_appendtodictionary(const void* bytes, long count, symbol* key,
                                              symbol* kind, dictionary* d);
// Decodes such an array into a new zero-filled block of its count (the caller frees it with
// sysmem_freeptr). The outs are zeroed first. 0 with the block, the count and the kind; -1 for
// an array that is not [count >= 1, any, string object], a text holding a character outside the
// alphabet, or a count larger than the text can carry.
ZUB_API zub_err atomarray_decodebinarydata(atomarray* x, char** bytes, long* count,
                                           symbol** kind);
// Builds the table from byte to alphabet value (255 outside the alphabet); done once.
void atomarray_initdecodingtable();

// Bit access in the stream order above: the value of `nbits` bits (at most 32) from bit
// `position`, bits past the last byte counting as 0; and writing the low `nbits` bits of the
// value there, bits past the last byte dropped.
uint32_t getBitRange(const uint8_t* bytes, long count, long position, int nbits);
void setBitRange(uint8_t* bytes, long count, long position, int nbits, uint32_t value);

namespace zub {

// The alphabet character of a 6-bit value, and the value of a character (255 outside).
char compression_alphabet(int value);
uint8_t compression_value(uint8_t c);

// Encodes `count` bytes into `(8 * count + 5) / 6` alphabet characters at `out` (no NUL).
void compression_encode6(const uint8_t* bytes, size_t count, char* out);

}  // namespace zub
