// Old font numbers and text encodings. Old patcher documents name fonts by number and store text
// in the encoding of the box font: this module maps numbers to names and back (a built-in table;
// Linux has no system font numbers), scales old sizes, finds a font's text encoding and converts
// text from such an encoding to UTF-8.
//
// Encodings are Zub's own numbers (the values old documents and plug-ins pass):
// FONTINFO_ENCODING_MACROMAN and FONTINFO_ENCODING_MACJAPANESE are what fonts have; the others
// are accepted by the conversions. Characters an encoding cannot map become U+FFFD and the
// conversion answers FONTINFO_USEDFALLBACKS.
#pragma once

#include <cstdint>

#include "kernel/api.h"

struct symbol;

enum : long {
  FONTINFO_ENCODING_MACROMAN = 0,
  FONTINFO_ENCODING_MACJAPANESE = 1,   // Shift JIS
  FONTINFO_ENCODING_UNICODE = 0x0100,  // UTF-16, big-endian without a byte-order mark
  FONTINFO_ENCODING_ISOLATIN1 = 0x0201,
  FONTINFO_ENCODING_WINDOWSLATIN1 = 0x0500,
  FONTINFO_ENCODING_SHIFTJIS = 0x0A01,
  FONTINFO_ENCODING_UTF8 = 0x08000100,
};

// Conversion results besides 0.
enum : long {
  FONTINFO_USEDFALLBACKS = -8783,  // done, with U+FFFD for what could not be mapped
  FONTINFO_UNSUPPORTED = -8738,    // no such encoding
  FONTINFO_PARAMERR = -50,         // null text or result, or a negative length
  FONTINFO_NOMEM = -108,
};

// The old size × the import font scale.
ZUB_API double fontinfo_getsize(int16_t size);
// The font name of an old number; "Arial" when the number is unknown.
ZUB_API symbol* fontinfo_getname(int16_t number);
// The old number of a font name (letter case ignored); -1 when unknown.
ZUB_API int16_t fontinfo_getnumber(symbol* name);
// The text encoding of an old font number; 0 for number 0.
ZUB_API long fontinfo_getencoding(int16_t number);
// Converts `length` bytes of text in the encoding to a new zero-terminated UTF-8 text that the
// caller frees with sysmem_freeptr: 0 or FONTINFO_USEDFALLBACKS with the text, any other
// status (posted on the object as "error %ld converting text") without.
ZUB_API long fontinfo_convert(void* obj, const char* text, long length, long encoding,
                              char** result);
// Re-decodes the handle's text, which was read as MacRoman although its font used `encoding`:
// the handle changes only when the conversion answers 0.
ZUB_API void fontinfo_reconverthandle(void* obj, char** handle, long encoding);
// The preference that enables the check of old font encodings (on unless set off).
ZUB_API char fontinfo_prefcheckencoding(void);

// Used inside the system.
// Builds the tables (once; start-up runs it, and so does the first fontinfo_add).
void fontinfo_init();
// Adds a row: the number's and the name's entries now lead to it (the last row of a number or
// name wins).
void fontinfo_add(void* unused, int16_t number, symbol* name);
// The symbol with ASCII capitals lowered.
symbol* fontinfo_lowersym(symbol* s);
// The UTF-8 text back to MacRoman bytes, then converted from `encoding`: the status of
// fontinfo_convert, or -1 when the text has no MacRoman form.
long fontinfo_reconvert(void* obj, const char* text, long length, long encoding, char** result);
// Old hooks that do nothing: 0.
long fontinfo_makefile(void);
long fontinfo_makecode(void);
// The table's name for the number: the empty symbol when the table has none (no fallback).
symbol* fontinfo_getname_from_table(int16_t number);
// The import font scale (the program's "importfontscale") and the encoding-check preference.
void fontinfo_setimportfontscale(double scale);
double fontinfo_getimportfontscale(void);
void fontinfo_setprefcheckencoding(char on);
