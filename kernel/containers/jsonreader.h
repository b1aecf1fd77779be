// The JSON reader: turns JSON text into containers. An object becomes a `dictionary`, an array an
// `atomarray` that owns its objects, a string a string object (or, unescaped, one of the special
// atoms of message text: ";", ",", "$1" ... "$9", "$1abc"), a number a long or a float atom,
// true and false the longs 1 and 0, null an atom of type 0. Patcher documents, clipboard
// contents, preferences and every dictionary file come through here.
//
// The reader is a table-driven push-down automaton: each byte has a character class, the pair
// (state, class) gives the next state or an action, and a stack of modes (done, dictionary, key,
// dictvalue, array) says what the value being read belongs to. Values are built while the text
// is checked, so one pass gives the document. Between tokens the steps met nearly always
// (blanks, colons and commas, strings without escapes, plain numbers, brackets and braces) are
// taken at once, each with exactly the effect the table would give it; a string without escapes
// goes from the text to its value without passing through the token. On an error the reader
// keeps the state, the position, the line and the column, from which `jsonreader_errorstring`
// writes a message such as
// "parsing string, possible missing quote: line=3, char=17, text='...\"abc'".
//
// The text form it reads:
// - One object or one array at the top level, then only white space. White space is space, tab,
//   line feed, carriage return, and a byte 0xA0 that does not continue a UTF-8 sequence. The
//   control bytes 0x01-0x08, 0x0B, 0x0C and 0x0E-0x1F are ignored wherever they stand (inside
//   strings too); a NUL byte ends the text. Bytes from 0x80 are allowed inside strings only.
// - Duplicate keys keep the first position and the last value.
// - Numbers without point or exponent are 32-bit longs (saturated at the 32-bit limits);
//   others are floats read as doubles and stored as 32-bit floats (saturated at the largest
//   finite float). "1." is a float.
// - String escapes: \" \\ \/ \b \f \n \r \t \uXXXX. A \u escape is stored as the UTF-8 form of
//   its code point; a pair of surrogate escapes is one 4-byte character; a lone surrogate, and
//   the code point 0 (which C text cannot hold), become U+FFFD. A string holding a \u escape
//   never becomes a special atom.
// - Containers nest at most JSONREADER_MAX_DEPTH deep: every later walk over a document (freeing,
//   writing, copying) recurses once per level.
//
// Dictionaries are filled without locks while nobody else can see them; once complete they lock
// like any other, so a parsed document may be shared between threads. On an error everything
// built so far is freed.
//
// A reader is used for one parse: it starts from the state the previous parse left, which is
// the start state only in a new reader. Make a new reader for each text.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct jsonreader_stack;

// Deepest nesting of objects and arrays a document may have.
constexpr int32_t JSONREADER_MAX_DEPTH = 512;

// Automaton states.
enum : int32_t {
  JSONREADER_GO = 0,  // start
  JSONREADER_OB = 1,  // after "{": key or "}"
  JSONREADER_AR = 2,  // after "[": value or "]"
  JSONREADER_ST = 3,  // in a string
  JSONREADER_ES = 4,  // after a backslash
  JSONREADER_U1 = 5,  // after \u, one to four hexadecimal digits read
  JSONREADER_U2 = 6,
  JSONREADER_U3 = 7,
  JSONREADER_U4 = 8,
  JSONREADER_OK = 9,   // after a value
  JSONREADER_T1 = 10,  // reading true, false, null
  JSONREADER_T2 = 11,
  JSONREADER_T3 = 12,
  JSONREADER_F1 = 13,
  JSONREADER_F2 = 14,
  JSONREADER_F3 = 15,
  JSONREADER_F4 = 16,
  JSONREADER_N1 = 17,
  JSONREADER_N2 = 18,
  JSONREADER_N3 = 19,
  JSONREADER_MI = 20,  // after a minus
  JSONREADER_ZE = 21,  // after a leading 0
  JSONREADER_IN = 22,  // integer digits
  JSONREADER_FR = 23,  // after the point and fraction digits
  JSONREADER_E1 = 24,  // after e or E
  JSONREADER_E2 = 25,  // after the exponent sign
  JSONREADER_E3 = 26,  // exponent digits
  JSONREADER_CO = 27,  // colon expected
  JSONREADER_VA = 28,  // value expected
  JSONREADER_KE = 29,  // key expected
  JSONREADER_STATE_COUNT = 30,
};

// Entries of the transition table that are actions rather than states. After a number the
// reader's state takes the entry itself, so that the error text can name what went wrong.
enum : int32_t {
  JSONREADER_ERROR = -1,         // no transition
  JSONREADER_OPEN_OBJECT = -2,   // "{"
  JSONREADER_CLOSE_EMPTY = -3,   // "}" right after "{"
  JSONREADER_CLOSE_OBJECT = -4,  // "}" after a value
  JSONREADER_OPEN_ARRAY = -5,    // "["
  JSONREADER_CLOSE_ARRAY = -6,   // "]"
  JSONREADER_END_STRING = -7,    // the closing double quote
  JSONREADER_COMMA = -8,
  JSONREADER_COLON = -9,
};

// Stack modes.
enum : int32_t {
  JSONREADER_MODE_DONE = 1,        // the bottom entry; receives the document
  JSONREADER_MODE_DICTIONARY = 2,  // gathers key and value atoms in pairs; the dictionary is made
                                   // from them when it closes
  JSONREADER_MODE_KEY = 3,         // receives the key
  JSONREADER_MODE_DICTVALUE = 5,   // holds the key, receives the value
  JSONREADER_MODE_ARRAY = 9,       // receives the elements
};

// The reader record (class "jsonreader", nobox).
struct jsonreader {
  object ob;
  const char* text;         // the text being parsed (not owned)
  int32_t length;           // bytes to parse
  int32_t position;         // current byte; after an error, the offending byte
  int32_t state;            // automaton state, or the action entry that failed after a number
  symbol* currentkey;       // key of the entry being read
  jsonreader_stack* stack;  // exists only during a parse
  int32_t error;            // result of the last parse (0 or -1)
  int32_t line;             // from 1
  int32_t linestart;        // index of the last line break, -1 on the first line
  int32_t column;           // the first byte of a line is column 2
  int32_t finalmode;        // mode of the top stack entry when the parse ended, -1 for none
  char* token;              // text of the string or number being read
  int32_t tokenlength;
  int32_t tokencapacity;
  int32_t escaped;  // the current string holds a \u escape
  int32_t toodeep;  // the last parse stopped at the nesting limit
};
typedef jsonreader t_jsonreader;

// A stack entry (class "jsonreader_stack_entry", nobox). While the reader's error is set,
// freeing an entry also frees the objects held in its atoms.
struct jsonreader_stack_entry {
  object ob;
  jsonreader* reader;
  int32_t mode;
  int32_t count;  // atoms held
  atom* atoms;    // room for 4 at first, doubled as needed
  int32_t room;
};

// A new reader in the start state (null when no object can be made); makes the classes on first
// use.
ZUB_API jsonreader* jsonreader_new(void);
// The class's free function: frees a stack left from a parse.
void jsonreader_free(jsonreader* x);
// A reader serves one parse; this makes one that has parsed (and holds no parse's stack) ready
// for another, as a new reader would be. For a caller parsing many texts in a row.
void jsonreader_rewind(jsonreader* x);

// Parses NUL-terminated text: jsonreader_parse_len with its length; -1 when an argument is null.
ZUB_API zub_err jsonreader_parse(jsonreader* x, const char* text, atom* result);
// Parses `length` bytes (one less when the last of them is NUL): 0 with the document (an object
// atom holding a dictionary or an atom array, the caller's to free) in *result, or -1 with
// *result untouched. -1 also for null arguments, a negative length or one beyond 32 bits.
ZUB_API zub_err jsonreader_parse_len(jsonreader* x, const char* text, long length, atom* result);
// The message for the last parse, in a new block (the caller frees it with sysmem_freeptr):
// "error: none" after a success, else "<state text>: line=<n>, char=<n>, text='...<context>'"
// where the context is the text (the one parsed) from 64 bytes before the error up to the
// offending byte, each run of white space written as one space. 0, or -1 for null pointers.
ZUB_API zub_err jsonreader_errorstring(jsonreader* x, const char* text, char** errorstring);
// The state text alone, in a new block as above. 0, or -1 for null pointers.
ZUB_API zub_err jsonreader_statestring(jsonreader* x, char** statestring);

// When the text starts with `open`: the position just after the matching `close`, counting
// nesting and ignoring both characters inside double-quoted strings (a backslash inside a string
// protects the character after it). Null when the text does not start with `open` or ends
// first.
ZUB_API char* json_skipsection(const char* text, char open, char close);
// json_skipsection with "{" and "}".
ZUB_API char* json_skipobject(const char* text);

// Builds the classes "jsonreader" and "jsonreader_stack_entry" (once) and registers them in
// "nobox"; the application's start-up calls it after charset_init.
void jsonreader_initclass();

// Internal operations, for the reader's own use and its tests.
// A new entry of the mode on top of the reader's stack (during a parse): 0, or -1 when it cannot
// be made (no stack, no memory, or containers nested too deep).
zub_err jsonreader_push(jsonreader* x, long mode);
// Takes the top entry off when it has the mode, handing its contents to the entry below (a
// dictionary or array closed, a key taken, a value given to its dictionary): 0, or -1.
zub_err jsonreader_pop(jsonreader* x, long mode);
jsonreader_stack_entry* jsonreader_stack_entry_new(jsonreader* reader, long mode);
void jsonreader_stack_entry_free(jsonreader_stack_entry* x);
// Grows the block by doubling its room until the atoms fit, then appends them: 0, or -1.
zub_err jsonreader_stack_entry_appendatoms(jsonreader_stack_entry* x, long count,
                                           const atom* atoms);
