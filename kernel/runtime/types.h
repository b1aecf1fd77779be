// Records shared by every part of the object runtime: symbols, atoms, the object header,
// message-list entries, type codes and error codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/api.h"

struct symbol;
struct object;
struct zubclass;
struct inlet;
struct outlet;

// A method as stored in a message list. Methods are called through the exact-type call unit
// (kernel/runtime/callunit), never through this generic type.
typedef void* (*method)(void*, ...);

// Result of the object system's functions (signed 32 bits).
typedef int32_t zub_err;

enum : int32_t {
  ERR_NONE = 0,
  ERR_GENERIC = -1,
  ERR_INVALID_PTR = -2,
  ERR_DUPLICATE = -3,
  ERR_OUT_OF_MEMORY = -4,
};

// Type codes, shared by atoms and method signatures.
enum e_atomtypes : uint16_t {
  ATYPE_NOTHING = 0,
  ATYPE_LONG = 1,
  ATYPE_FLOAT = 2,
  ATYPE_SYMBOL = 3,
  ATYPE_OBJECT = 4,
  ATYPE_OPT_LONG = 5,
  ATYPE_OPT_FLOAT = 6,
  ATYPE_OPT_SYMBOL = 7,
  ATYPE_GIMME = 8,
  ATYPE_CANT = 9,
  ATYPE_SEMICOLON = 10,
  ATYPE_COMMA = 11,
  ATYPE_DOLLAR = 12,
  ATYPE_DOLLSYM = 13,
  ATYPE_GIMMEBACK = 14,
};

// An interned name. Records are never freed and their names never move; `thing` binds a
// value to the name for the whole process.
struct symbol {
  const char* name;
  void* thing;
  symbol* next;  // null: kept for the record's layout; look-ups go through the table's index
};

// Integers and floats stay 32-bit; the word is pointer-wide so that symbols and objects fit.
union atom_word {
  int32_t w_long;
  float w_float;
  symbol* w_sym;
  object* w_obj;
};

// 16 bytes on 64-bit machines: the type code, padding, then the value word.
struct atom {
  uint16_t type;
  atom_word value;
};
static_assert(sizeof(atom) == 16, "atoms are 16 bytes");

// One entry of a class's message list.
struct messlist {
  symbol* sym;    // selector; null ends the list (entry 0 holds the class pointer here)
  method fn;
  char types[8];  // signature type codes, ended by 0
};

constexpr uintptr_t OBJECT_MAGIC = 0x68CEBD9B;

// The header every object starts with. Classes with a small header have only the first two
// words.
struct object {
  struct messlist* messlist;  // entry 1 of the class's message list
  uintptr_t magic;     // OBJECT_MAGIC while valid, 0 once freed
  inlet* inlets;
  outlet* outlets;
};
