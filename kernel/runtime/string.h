// String objects: a growable text owned by an object of the nobox class "string", so that text
// values can live in dictionaries and JSON documents without becoming symbols. Objects that only
// hold a string ask it for its text with the message "getptr".
//
// The text is NUL-terminated; `capacity` is the room it has. A short text given when the string
// is made lives inside the record itself (no block of its own: most strings of a document are
// short, and this halves what making them costs); any other text, and every text that grows, is
// a sysmem block of `capacity` bytes. Either way the text stays where it is until the string
// changes it or goes. A string made without text has none (null text, capacity 0) and reads as
// empty. Texts given to the operations may point into the string's own text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

// Bytes of text (NUL included) a string can hold inside its record.
constexpr int32_t STRING_INLINE_BYTES = 32;

struct _string {
  object ob;
  char* text;        // owned; null for a string made without text; may be `inlinetext`
  int32_t capacity;  // room of the text, NUL included
  char inlinetext[STRING_INLINE_BYTES];  // the text itself when it is short
};

// A new string holding a copy of the text (capacity its length + 1); with null, a string
// without text block.
ZUB_API _string* string_new(const char* psz);
// The class's free function: releases the text block.
void string_free(_string* x);

// The text itself (not a copy; it may lie inside the record); null for a string without text.
ZUB_API const char* string_getptr(_string* x);
// Grows the block to `numbytes` when the capacity is smaller.
ZUB_API void string_reserve(_string* x, long numbytes);
// Appends a text. When the current length plus the added length reaches the capacity, the block
// grows to the old capacity plus the added length plus 512 bytes.
ZUB_API void string_append(_string* x, const char* s);
// Removes that many characters from the end (all of them when there are fewer).
ZUB_API void string_chop(_string* x, long numchars);
// The text becomes empty; the capacity is kept.
void string_clear(_string* x);
// string_clear, then string_append.
void string_replace(_string* x, const char* s);

// The value protocol: the text read as message text into atoms (the caller's array when both
// *ac and *av are given, else a new block), and the atoms' text form as the new text.
zub_err string_getvalueof(_string* x, long* ac, atom** av);
zub_err string_setvalueof(_string* x, long ac, atom* av);
// With a positive *textsize and a non-null *text, the text cut to *textsize - 1 bytes goes into
// the caller's block; otherwise a new block (released with sysmem_freeptr) of the text's length
// + 1 is handed out with its size. 0, or -1 for null pointers.
zub_err string_getvaluetext(_string* x, long* textsize, char** text);
// Replaces the block with a copy of the text (capacity its length + 1): 0, or -1 for null.
zub_err string_setvaluetext(_string* x, const char* s);

// A new string with its own copy of the text (the "object_clone" answer).
_string* string_clone(_string* x);
// Takes a NUL-terminated sysmem block as its text (the string now owns it; null leaves the
// string without text); the old block is released.
void string_setptr(_string* x, char* ptr);

// A new handle (released with sysmem_freehandle) holding the text and its NUL: 0, or -1.
zub_err string_serializeblob(_string* x, char*** handle);
// The text becomes a new block of `size` bytes holding the given text cut to size - 1 bytes:
// 0, or -1 (the string unchanged) for a size below 1, a null text or no memory.
zub_err string_deserializeblob(_string* x, long size, const char* text);

// Builds the "string" class with its messages and registers it in "nobox" (once).
void string_initclass();

namespace zub {

// The class record; null before string_initclass.
zubclass* string_class();

// string_new for a text of known length holding no NUL: the first `length` bytes are copied.
_string* string_new_text(const char* text, size_t length);

// When the atom holds a string object: the atom becomes the symbol of the text and the string
// object is freed. Answers whether it did.
bool string_atom_tosymbol(atom* a);

}  // namespace zub
