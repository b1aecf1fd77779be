// The text form of atoms: reading message text into atoms (the lexer, in a current and an old
// variant), escaping and quoting symbol names so that they read back as the same symbol,
// printing atoms and atom lists, and the short one-atom texts of messages and error reports.
//
// Lexer flags: LEXFLAG_COMMA_ORDINARY makes "," an ordinary character, LEXFLAG_SEMI_ORDINARY
// does the same for ";". Message text uses no flags; object box text uses both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

enum : int32_t {
  LEXFLAG_COMMA_ORDINARY = 1,
  LEXFLAG_SEMI_ORDINARY = 2,
};

// Size of a token buffer handed to the lexers, and of the escaped text of one symbol.
constexpr int32_t ATOMTEXT_TOKEN_SIZE = 32768;
// The longest token: one byte of the buffer is kept for the terminator.
constexpr int32_t ATOMTEXT_TOKEN_MAX = ATOMTEXT_TOKEN_SIZE - 1;

// Flags of atom_gettext.
enum : int32_t {
  ATOM_GETTEXT_NOQUOTE = 2,     // symbols neither quoted nor escaped
  ATOM_GETTEXT_QUOTE = 4,       // symbols always quoted
  ATOM_GETTEXT_COMMASEP = 8,    // ", " between atoms instead of " "
  ATOM_GETTEXT_KEEPZEROS = 16,  // floats keep their trailing zeros
  ATOM_GETTEXT_PRECISION = 32,  // floats with ten decimal places
  ATOM_GETTEXT_TWOPLACES = 64,  // floats with two decimal places
};

// Reads one atom of the text `*text` (length bytes) from the position `*pos`, which moves past
// what was read; `token` is the caller's buffer of ATOMTEXT_TOKEN_SIZE bytes. Answers 1 when
// an atom was read, 0 at the end of the text. readatom and readatom_flags use the old lexer
// while the switch below is on (the old lexer ignores the flags).
ZUB_API int32_t readatom(char* token, char** text, int32_t* pos, int32_t length, atom* out);
ZUB_API int32_t readatom_flags(char* token, char** text, int32_t* pos, int32_t length, atom* out,
                               int32_t flags);
ZUB_API int32_t readatom_new_flags(char* token, char** text, int32_t* pos, int32_t length,
                                   atom* out, int32_t flags);
ZUB_API int32_t readatom_old(char* token, char** text, int32_t* pos, int32_t length, atom* out);
// Turns the old lexer on (non-zero) or off for readatom and readatom_flags, for every thread;
// answers the previous setting.
ZUB_API int32_t cmdlex_setoldreadatom(int32_t on);

// Escapes a symbol's name so that the lexer reads it back as one symbol: writes the escaped
// text to `out` (ATOMTEXT_TOKEN_SIZE bytes) and answers 1, or answers 0 with `out` empty when
// the name needs no escaping.
ZUB_API int32_t slash(char* out, const char* name);
ZUB_API int32_t slash_flags(char* out, const char* name, int32_t flags);
// Replaces the symbol of a symbol atom's value by its name with the escapes removed.
ZUB_API void unslash(atom_word* value);
// Encloses escaped text (in a buffer of ATOMTEXT_TOKEN_SIZE bytes) in double quotes when it
// holds a blank or would read as a number.
ZUB_API void requote(char* text);

// Trims a float printed by "%f" in place and corrects single-precision noise in its last
// digits; `intpart` is the value's integer part, truncated toward zero.
ZUB_API void eatzeros(char* text, int32_t intpart);
// Rounds the digits after a point in place; answers 1 when the rounding carries into the
// integer part (the digits are then left for the caller to replace), else 0.
ZUB_API int32_t correctfloat(char* digits);
// Rewrites a printed number as its integer part plus `step`, followed by ".".
ZUB_API void incrementintegerpart(char* text, int32_t step);

// Short text of one atom, in a buffer of ATOMTEXT_TOKEN_SIZE bytes shared by every caller of
// the same function in the process: valid until the next call, on any thread.
ZUB_API char* atom_string(const atom* a);
// The same for a value stored in a message buffer: `value` addresses the packed value of an
// atom of type `type` (32-bit integers, pointer-wide symbols and objects; floats are not read).
ZUB_API char* attostr(int32_t type, const void* value);

// Appends the plain text of one atom and a blank to the zero-terminated text.
ZUB_API void appendatom(const atom* a, char* text);
// Posts the plain text form of one atom (its value and a blank); nothing when that is empty.
ZUB_API void postatom(const atom* ap);
// The plain texts of the atoms separated by blanks; answers the length. `out` has no bound.
ZUB_API long atoms_totext(char* out, int32_t count, const atom* atoms);
// Reads every atom of the string (no lexer flags) into the caller's array and counts them
// (at most 32,767).
ZUB_API void text_toatoms(const char* text, int16_t* count, atom* atoms);
ZUB_API void textToAtoms(const char* text, int16_t* count, atom* atoms);

// Text of an atom list, configurable with the ATOM_GETTEXT_ flags. With a non-zero *size and
// a text, the caller's text receives at most *size - 1 characters; otherwise a new text is
// made (freed with sysmem_freeptr) and *size set to its size. 0, or -1 for a negative count or
// null atoms.
ZUB_API zub_err atom_gettext(int32_t count, const atom* atoms, long* size, char** text,
                             int32_t flags);

namespace zub {

// Reads up to `room` atoms of the text into `out` from the position `*pos`, as that many
// readatom_flags calls would one after another; answers how many were read (fewer than `room`
// only at the end of the text).
int32_t readatoms_flags(char* token, char** text, int32_t* pos, int32_t length, atom* out,
                        int32_t room, int32_t flags);

// Prints atoms as message text, token by token, with the separators of message text: a blank
// between tokens, none before "," or ";", a line break (carriage return) after ";".
class AtomPrinter {
 public:
  // Symbols are escaped with the given lexer flags (none for message text).
  explicit AtomPrinter(std::string& out, int32_t lexflags = 0);
  void put(const atom& a);
  void put(const atom* atoms, size_t count) {
    for (size_t i = 0; i < count; ++i) put(atoms[i]);
  }

 private:
  std::string& out_;
  int32_t flags_;
  bool first_ = true;
  bool after_semicolon_ = false;
};

// The printed token of one atom without separators (floats trimmed and corrected).
void atom_token(std::string& out, const atom& a, int32_t lexflags = 0);

// Whether AtomPrinter (with the lexer flags) prints the atoms as exactly the `length` bytes of
// `text`, answered by reading the text, without printing. A "no" only means the check cannot
// tell: it holds for symbols that print as themselves, longs and floats of at most four decimals
// read back exactly, one blank apart; any other atom, blank or form answers no.
bool atoms_print_as(const atom* atoms, size_t count, const char* text, size_t length,
                    int32_t lexflags = 0);

// The text one atom contributes to a word it is pasted into ($1foo): longs and floats as they
// print, symbols as their bare names. Cut to fit `size` bytes, terminated.
void atom_wordtext(const atom* a, char* out, size_t size);

// appendatom into a buffer of `size` bytes: what does not fit is cut, always terminated.
void appendatom_bounded(const atom* a, char* text, size_t size);

}  // namespace zub
