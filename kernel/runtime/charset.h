// Character sets. Text inside Zub is UTF-8; this module converts between UTF-8 and the other
// character sets met in files (MacRoman documents, Windows text, UTF-16, declared encodings of
// XML), guesses the encoding of a text file's bytes, counts and steps through UTF-8
// characters, and escapes text for URLs.
//
// Encodings are named by symbols: "utf-8", "utf-16" (big-endian, no byte-order mark),
// "utf-16be", "utf-16le", "iso-8859-1", "us-ascii", "ms-ansi", "macroman", "shift_jis";
// `charset_whichencoding` may also answer "binary", for which nothing converts.
//
// Converted texts are new blocks from sysmem_newptr that the caller frees with sysmem_freeptr.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

// The converter object (class "charset_converter" in the name space "nobox").
struct t_charset_converter {
  object ob;
  void* handle;      // the open conversion, null when none
  const char* from;  // the system converter's names of the two character sets
  const char* to;
};

// A converter between two named encodings; null (with an error on the console) when either
// name is missing or unknown, or the system cannot convert between them. Free it with
// object_free.
ZUB_API void* charset_converter_new(symbol* from, symbol* to);
ZUB_API void charset_converter_free(t_charset_converter* x);
// Converts `length` bytes into a new text of exactly the converted length (no terminator):
// 0, -1 for bad arguments or a conversion error, -4 when memory runs out.
ZUB_API zub_err charset_converter_convert(t_charset_converter* x, const char* in, long length,
                                          char** out, long* outlength);

// One conversion through a temporary converter; the result ends with one zero byte (added
// and counted in *outlength when the converted text does not end with one).
ZUB_API zub_err charset_convert(symbol* from, const char* in, long length, symbol* to, char** out,
                                long* outlength);

// MacRoman to UTF-8 and back through converters kept for the whole process. A negative
// length converts up to and including the terminator. Null on failure.
ZUB_API char* charset_macromantoutf8(const char* in, long length, long* outlength);
ZUB_API char* charset_utf8tomacroman(const char* in, long length, long* outlength);
// The symbol itself when its name is plain ASCII; else the symbol of its name read as MacRoman.
ZUB_API symbol* charset_macromantoutf8_sym(symbol* s);

// 1 when the bytes are UTF-8, else 0. A negative length reads up to a zero byte; with a length,
// a zero byte is allowed only as the last byte. `plainascii` (when given) is 1 for valid text
// without multi-byte characters.
ZUB_API int32_t charset_isvalidutf8(const char* bytes, long length, int32_t* plainascii);
// The encoding of a text file's bytes: "utf-8", "utf-16be", "utf-16le", "binary" or
// "macroman".
ZUB_API symbol* charset_whichencoding(const char* bytes, long length, int32_t* plainascii);

// Characters of zero-terminated UTF-8 text, with its length in bytes in `bytecount`.
ZUB_API long charset_utf8_count(const char* utf8, long* bytecount);
// Steps `offset` characters forward (stopping at the terminator) or, when negative, backward
// (the text must hold them); answers the position reached and the bytes stepped.
ZUB_API char* charset_utf8_offset(const char* utf8, long offset, long* byteoffset);

// Percent-encodes the text for a URL into `dest`, which needs room for three times the text's
// length plus one. 0, or -1 for null arguments.
ZUB_API zub_err charset_urlencode(const char* text, char* dest);

// UTF-16 conversions (the same as UTF8ToUnicode and UnicodeToUTF8).
ZUB_API uint16_t* charset_utf8tounicode(const char* text, long* outlength);
ZUB_API char* charset_unicodetoutf8(const uint16_t* text, long length, long* outlength);

// Start-up: interns the encoding names, takes the system converter and registers the class
// "charset_converter" (once the class system runs). Later calls do nothing.
void charset_init();

namespace zub {

// The text of a file's bytes as UTF-8: the encoding is guessed, a leading byte-order mark is
// dropped and any other encoding converted. 0 and a new block (with its length; a terminator
// follows the text, not counted), or -1 for binary data or a failed conversion.
zub_err charset_decodetext(const char* bytes, long length, char** out, long* outlength);

}  // namespace zub
