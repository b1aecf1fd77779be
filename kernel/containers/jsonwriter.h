// The JSON writer: prints a dictionary or an atom array as JSON text into a growing memory
// handle. Every patcher document, clipboard text, preferences file and dictionary file is
// written here, and so is the blob form of dictionaries and arrays (`dictionary_serializeblob`,
// `atomarray_serializeblob`). The JSON reader (jsonreader.h) reads back exactly what this writes.
//
// Layout (indent = one tab per level of depth, at most 511):
//
//   {
//   	"a" : 1,
//   	"b" : [ 1, 2.5, "x" ],
//   	"c" : 	{
//   		"d" : null
//   	}
//   ,
//   	"e" : "text"
//   }
//
// - A dictionary is indent "{" newline, its entries in order joined by "," newline, then
//   newline indent "}" newline. A dictionary value therefore starts with its own indent right
//   after " : ", and the "," of the entry after it begins the next line.
// - An entry is indent, the key as a string, " : ", the value.
// - An array is "[ ", the elements joined by ", ", " ]", on one line unless an element is a
//   dictionary; its elements are written one level deeper.
//
// Values: nothing is null; a long is a decimal integer; a float is its "%f" text with trailing
// zeros cut down to one digit after the point (a value that is not finite is written as 0.0,
// with a warning); a symbol is a string, except that the one-character names "$", "," and ";"
// are written as \u escapes so that they read back as strings rather than as the separators and
// dollar arguments of message text; a string object is its text, its first character escaped
// the same way when the whole would otherwise read back as such an atom (";", ",", "$1",
// "$1abc"); other objects are their class name; semicolon, comma, dollar and dollar-symbol atoms
// are the strings ";", ",", "$1", "$1abc".
//
// Strings are escaped so that the reader gets back the bytes written: \" \\ \b \t \n \f \r,
// every other control byte as \u00XX (the reader drops unescaped control bytes). All other
// bytes, from 0x80 up included, are written as they are, except a byte 0xA0 that does not
// continue a UTF-8 character: the reader would take it for white space, so it is written as
// \u00a0 and reads back as the UTF-8 no-break space.
//
// A writer is used by one thread at a time.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct atomarray;
struct dictionary;
struct dictionary_entry;

// Deepest nesting of dictionaries and arrays a write follows; a container nested deeper (a
// cycle of arrays holding each other, for instance) is written as null and the write answers -1.
constexpr int32_t JSONWRITER_MAX_NESTING = 1024;
// Most tabs an indent holds.
constexpr int32_t JSONWRITER_MAX_INDENT = 511;

// The writer record (class "jsonwriter", nobox).
struct jsonwriter {
  object ob;
  int32_t depth;         // indentation depth; 0 at first
  char** output;         // the text so far, always NUL-terminated
  intptr_t length;       // bytes of text in the output
  int32_t entrywritten;  // an entry of the dictionary being written has been written
  uint8_t detached;      // the output is the caller's: not freed with the writer
  intptr_t capacity;     // bytes of the output handle
  int32_t failed;        // the output could not grow: nothing more is written
  int32_t nesting;       // containers open
  int32_t toodeep;       // the current write cut a container at the nesting limit
};
typedef jsonwriter t_jsonwriter;

// A new writer with an empty output (null when no object or handle can be made); makes the class
// on first use.
ZUB_API jsonwriter* jsonwriter_new(void);
// The class's free function: frees the output unless it was detached.
void jsonwriter_free(jsonwriter* x);

// Writes the dictionary at the current depth: 0, or -1 for a null writer or dictionary, when
// the output could not grow, or when a container was cut at the nesting limit.
ZUB_API zub_err jsonwriter_writedictionary(jsonwriter* x, dictionary* d);
// Writes the array: 0, or -1 as above.
ZUB_API zub_err jsonwriter_writeatomarray(jsonwriter* x, atomarray* a);
// Writes one value: 0, or -1 for the values written as strings although they are none (other
// objects, semicolon, comma, dollar atoms and dollar symbols), for unsupported atom types
// (written as null after the console line "jsonwriter_writeatom: unsupported atom type: %d"),
// and for the failures above.
ZUB_API zub_err jsonwriter_writeatom(jsonwriter* x, const atom* a);
// Shrinks the output to its text and the NUL and hands the handle out; the writer still owns it
// unless detached. 0, or -1 for null pointers.
ZUB_API zub_err jsonwriter_getoutput(jsonwriter* x, char*** handle);
// Nonzero: the output is the caller's from now on.
ZUB_API zub_err jsonwriter_detachoutput(jsonwriter* x, long detach);

// Appends text as it is: 0, or -1 when the output cannot grow (it then keeps what it had).
ZUB_API zub_err jsonwriter_write(jsonwriter* x, const char* text);
// Writes the indent of the current depth.
ZUB_API zub_err jsonwriter_writeindent(jsonwriter* x);
// Writes one entry of a dictionary: the `dictionary_funall` callback.
void* jsonwriter_writeentry(dictionary_entry* entry, jsonwriter* x);
// Writes the text as an escaped string between double quotes (a null text as "").
ZUB_API zub_err jsonwriter_writestring(jsonwriter* x, const char* text);

// Builds the class "jsonwriter" with its messages (once) and registers it in "nobox"; the
// application's start-up calls it after jsonreader_initclass.
void jsonwriter_initclass();

// YAML files, through an outside class "yaml" (nobox) that a plug-in may register: its object is
// made on the first call, and its functions "dictionary_yamlread" (yaml, name, path, out
// dictionary) and "dictionary_yamlwrite" (yaml, dictionary, name, path) are direct methods.
// Without the class or the function: -1, and nothing is done.
ZUB_API zub_err dictionary_read_yaml(const char* filename, int16_t path, dictionary** d);
ZUB_API zub_err dictionary_write_yaml(dictionary* d, const char* filename, int16_t path);

namespace zub {

// The class record, made on first use.
zubclass* jsonwriter_class();

// Forgets the "yaml" object (freeing it), so that the next YAML call looks for the class again.
// For tests.
void jsonwriter_yaml_reset();

}  // namespace zub
