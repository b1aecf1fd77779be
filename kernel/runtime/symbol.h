// The symbol table: every name of the system is interned once by `gensym` and compared by
// address for the life of the process. Lookups take no lock; new names are added under one
// mutex. The table starts with the static records of kernel/runtime/commonsyms.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

// The one symbol of the text; the same pointer for the same characters. Names of 32,768
// characters or more are cut to their first 32,767. Null only when memory ran out.
ZUB_API symbol* gensym(const char* name);

// Posts the number of static symbols and answers it plus the number of symbols made since.
ZUB_API int32_t symtab_total(void);

// Expands the part after the "$" of a word such as $1foo: `sym` holds "1foo", argv the c
// arguments indexed from 0. Answers the symbol of argument 1's text followed by "foo", or null
// when the name does not start with a digit below c.
ZUB_API symbol* getdollsym(symbol* sym, int32_t c, const atom* argv);

// The symbol context: while it is in use, a name that starts with exactly three dashes
// ("---foo") is interned with the three context digits in their place ("012foo").
ZUB_API void utils_setcontext(int32_t n);
ZUB_API int32_t utils_usecontext(int32_t on);  // answers the previous setting
ZUB_API int32_t utils_getcontextnumber(void);
ZUB_API int32_t utils_contextinuse(void);

// Builds the table and the common-symbols table; the first start-up step of the object system.
// Later calls do nothing. `gensym` calls it itself when it runs first.
void mess_init();
// Points the standard handles below at their static records.
void symbols_init();

// The hash of both indexes: at most 8 characters, signed, h = (h + c) * c from h = 1; names
// starting "obj:" that are longer than 8 characters are hashed on their last 8.
uint32_t rawhash(const char* name);
// The existing symbol of the name, or null with the dynamic bucket for it in `bucket`.
symbol* lookupsym(const char* name, uint32_t* bucket);

namespace zub {
// Allocates the zeroed string and record blocks that gensym adds while running (calloc by
// default). Tests swap it to make an allocation fail; answers the previous allocator.
using SymtabBlockAllocator = void* (*)(size_t count, size_t size);
SymtabBlockAllocator symtab_set_block_allocator(SymtabBlockAllocator alloc);

// gensym(name) for a name whose length the caller knows already: `len` characters, then its
// terminator. The name is not measured again.
symbol* gensym_sized(const char* name, size_t len);

// A symbol's name for console texts: "(null)" for a null symbol or one without a name.
const char* symbol_name(const symbol* s);
}  // namespace zub

// Sizes of the table.
constexpr uint32_t SYMTAB_PREDEFINED_SLOTS = 1973;
constexpr uint32_t SYMTAB_BUCKETS = 32749;
constexpr uint32_t SYMTAB_STRING_BLOCK = 32768;
// A record block holds this many record-sized units: each record with the text of its name
// after it, unless the name is long (its text is then kept in a string block).
constexpr uint32_t SYMTAB_RECORD_BLOCK = 512;
constexpr uint32_t SYMTAB_MAX_NAME = 32767;  // longer names are cut to this many characters

// Handles to standard static records, set by `symbols_init`. `ps_` is the empty symbol.
extern symbol* ps_int;
extern symbol* ps_float;
extern symbol* ps_bang;
extern symbol* ps_symbol;
extern symbol* ps_list;
extern symbol* ps_anything;
extern symbol* ps_set;
extern symbol* ps_in1;
extern symbol* ps_in2;
extern symbol* ps_ft1;
extern symbol* ps_ft2;
extern symbol* ps_assist;
extern symbol* ps_dblclick;
extern symbol* ps_click;
extern symbol* ps_enable;
extern symbol* ps_update;
extern symbol* ps_monitor;
extern symbol* ps_;

// The port letters "a" to "f", in that order.
extern symbol* g_port_symbols[6];
