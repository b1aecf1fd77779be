// The predefined symbols: the static records the symbol table starts with, and the
// common-symbols table that the program and plug-ins read by index instead of calling gensym.
// Both come from kernel/runtime/commonsyms.txt through scripts/gen-commonsyms.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

// One pointer-size word of the common-symbols table: word 0 holds `value` 500, every later
// word N holds the symbol of name N. Indexes never move: plug-ins read them by number.
typedef union common_symbols_word {
  intptr_t value;
  symbol* sym;
} common_symbols_word;

// The table, built on first use; the same block on every call.
ZUB_API common_symbols_word* common_symbols_gettable(void);

// Builds the table unless it exists already; the last step of mess_init.
void common_symbols_init();

constexpr size_t COMMON_SYMBOLS_WORDS = 1455;
constexpr size_t STATIC_SYMBOLS_COUNT = 533;

// The static records, in the order they enter the predefined index; the last is the empty
// symbol. Only the symbol table touches them directly.
extern symbol g_static_symbols[STATIC_SYMBOLS_COUNT];
