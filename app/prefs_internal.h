// What the preferences' own files share: the program object's class, and the small helpers of
// attribute access that the definitions, the core table, the files and the object defaults use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/runtime/symbol.h"
#include "kernel/runtime/types.h"

struct dictionary;

namespace zub::prefs {

// The class the core preferences were defined on (the program object's), or null.
zubclass* program_class();
void set_program_class(zubclass* c);
// The program object (null before start-up made it).
object* program();

// Room for one answer atom in a getter (the caller's when it gave some, else new).
bool answer_room(long* ac, atom** av);

// Makes a preference on the class: a new attribute unless `reuse` and one of that name exists
// (then its accessors are replaced as preferences_define says). Answers the attribute.
void* define_on(zubclass* c, const char* name, const char* type, const char* label,
                const char* style, const char* category, long attrflags, method get, method set,
                long flags, bool reuse);

// The JSON text of a dictionary written into the folder as one replacement of the file: 0, or
// the error reported as "error %d writing %s".
zub_err write_dictionary_file(dictionary* d, const char* filename, int16_t path);

// A value read from a file may be given to the attribute: plain numbers and symbols only (never
// objects or nested containers), numbers for numeric attributes, symbols for symbol ones.
bool value_fits(void* attr, long ac, const atom* av);

// Whether a name may name a file of its own in a folder (no separators, not "." or "..").
bool plain_file_name(const char* name);

}  // namespace zub::prefs
