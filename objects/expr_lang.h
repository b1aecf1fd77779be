// The expression language of `expr` and `if`: the node record shared by tokens and the parsed
// form, the expression record of the owner, and the compiler (lexer, matcher, parser and the
// diagnostic listing). Evaluation lives in objects/expr_eval.h.
//
// A compile keeps its read position in a context of its own, so plug-ins may compile expressions
// on any thread at the same time; everything else lives in the owner's record.
#pragma once

#include <cstdint>

#include "kernel/runtime/types.h"

struct ex_func;

// Kinds of nodes. Values at run time have the kinds EX_INT, EX_FLOAT or EX_SYMBOL.
enum : int32_t {
  EX_END = 0,       // end of the list
  EX_INT = 1,       // signed 32-bit integer
  EX_FLOAT = 2,     // 64-bit float
  EX_OP = 3,        // operator: the operator code
  EX_NAME = 4,      // name (lexer only): its text
  EX_TABLE = 5,     // table reference name[...]: the table's name as a symbol
  EX_FUNC = 6,      // function call name(...): the function-table row
  EX_SYMBOL = 7,    // a symbol: a quoted constant, or a value at run time
  EX_SYMVAR = 8,    // a symbol variable used as a value, "$sN": the slot index
  EX_PAREN = 9,     // matched '(' (matcher and parser only): the matching ')'
  EX_BRACKET = 16,  // matched '[' (matcher and parser only): the matching ']'
  EX_IVAR = 17,     // $iN: the slot index
  EX_FVAR = 18,     // $fN
  EX_SVAR = 19,     // $sN[...], a symbol variable naming a table
  EX_SIGVAR = 20,   // $~N, a signal variable
};

// Operator codes: the precedence in the upper 16 bits (higher binds more tightly), a unique
// number in the lower 16.
enum : int32_t {
  OP_SEMI = 0x10001,
  OP_COMMA = 0x20002,
  OP_LOR = 0x30003,
  OP_LAND = 0x40004,
  OP_OR = 0x50005,
  OP_XOR = 0x60006,
  OP_AND = 0x70007,
  OP_NE = 0x80008,
  OP_EQ = 0x80009,
  OP_GE = 0x9000A,
  OP_GT = 0x9000B,
  OP_LE = 0x9000C,
  OP_LT = 0x9000D,
  OP_SR = 0xA000E,
  OP_SL = 0xA000F,
  OP_SUB = 0xB0010,
  OP_ADD = 0xB0011,
  OP_MOD = 0xC0012,
  OP_DIV = 0xC0013,
  OP_MUL = 0xC0014,
  OP_NEG = 0xD0015,  // unary minus
  OP_NOT = 0xD0016,  // ~
  OP_LNOT = 0xD0017,  // !
  OP_RB = 0xE0018,
  OP_LB = 0xE0019,
  OP_RP = 0xE001A,
  OP_LP = 0xE001B,
};

inline int32_t ex_precedence(int32_t op) {
  return op >> 16;
}

// One token or node: a 64-bit value read according to the kind, then the kind.
struct ex_node {
  union {
    // First, so that an empty initialiser clears all 64 bits.
    uint64_t word;
    int32_t i;
    double f;
    symbol* sym;
    int32_t op;
    intptr_t slot;  // zero-based variable slot
    const ex_func* func;
    ex_node* match;    // of EX_PAREN and EX_BRACKET: the closing token
    const char* name;  // of EX_NAME: where the name stands in the text
  } v;
  int32_t kind;
  // Of EX_NAME: the length of the name. Of an operator in the parsed form: EX_ARITH_FLOAT or
  // EX_ARITH_INT when its subtree is plain arithmetic of that kind (see ex_mark_arith).
  int32_t len;
};

// Marks of operators whose subtree is plain arithmetic: numbers and number variables joined by
// + - * (and / where no message can arise), evaluated without the general walk.
enum : int32_t { EX_ARITH_NONE = 0, EX_ARITH_FLOAT = 1, EX_ARITH_INT = 2 };

// Number of input variables, $i1 to $i9.
constexpr int EX_SLOTS = 9;

// The record of an `expr` object, which is also the expression record the engine works on: the
// parsed form (owned; null before a successful compile), nine variable slots (kind 0 while no
// variable uses the slot, else the variable kind the lexer set) and the result of the last
// evaluation.
struct expr {
  object ob;
  outlet* out;  // the result outlet; null for objects made by expr_new
  ex_node* parsed;
  ex_node slots[EX_SLOTS];
  ex_node result;
  int32_t used;  // the slots up to the highest one a variable uses, set by the compile
};

// A row of the function table: name, function, number of arguments. The function writes its
// value and kind into the result.
struct ex_func {
  const char* name;
  void (*fn)(long argc, ex_node* argv, ex_node* result, expr* owner);
  int32_t nargs;
};

// The lexer's input and read position during one compile.
struct ex_lexer {
  const char* text;
  const char* pos;
};

// Compiles the text into the owner's parsed form and sets the kinds of the variable slots it
// uses: 0, or 1 after any error was reported (the parsed form is then null).
int32_t ex_new(expr* x, const char* text);

// The steps of a compile. ex_lex: the whole text as a token list ending with an end token
// (owned by the caller, sysmem), its count including the end token; null after an error.
ex_node* ex_lex(expr* x, ex_lexer* lx, long* count);
// One token at the read position: 0, or 1 after reporting.
int32_t getoken(expr* x, ex_lexer* lx, ex_node* tok);
// A number at the text into the token (EX_INT or EX_FLOAT, also into *kind): the position after
// it, or null after reporting "expr: syntax error".
const char* atoif(const char* text, ex_node* tok, int32_t* kind);
// Pairs brackets, resolves names and marks unary minus up to the operator `closer` (0: the end
// of the list): the closer's position (the end token at the top level), or null after an error.
ex_node* ex_match(expr* x, ex_node* tokens, int32_t closer);
// Writes the prefix form of the tokens up to the next end token at `out`: the position after the
// last node written, or null. `argc` counts the commas of a function's argument list.
ex_node* ex_parse(expr* x, ex_node* tokens, ex_node* out, long* argc);
// The function-table row of that name, or null.
const ex_func* find_func(const char* name, size_t len);
// Interns the text (len characters) as the token's symbol: 0, nonzero when no symbol results.
int32_t ex_getsym(const char* text, size_t len, ex_node* tok);
const char* ex_symname(symbol* s);
// Marks the operators of a parsed form whose subtrees are plain arithmetic.
void ex_mark_arith(ex_node* parsed);
// Posts the tokens from the given one to the end of the list, one post each.
void ex_print(const ex_node* tokens);
