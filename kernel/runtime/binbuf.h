// Message buffers: a sequence of atoms forming zero or more messages, kept compactly in one
// memory handle as a region of type bytes (one per atom, closed by a 0 byte) followed by a
// packed region of values (no gaps, no alignment). Message text is parsed into a buffer, the
// evaluator walks one (kernel/runtime/evaluate.h), old documents are read into and written from
// one, and plug-ins build messages in them. A buffer is an object of the class "binbuf", so it
// can also be sent "set" and "append".
//
// Stored values: longs and dollar atoms 4 bytes (32-bit), floats 8 bytes (the 32-bit float
// widened to a double, narrowed back when read), symbols, objects and dollar symbols one
// pointer (8 bytes), semicolons and commas nothing.
//
// Values can only be found by walking from the start. Readers walk with two cursors owned by the
// caller, both starting at 0: the index of the next type byte and the offset of the next value
// inside the value region.
//
// A buffer has no lock of its own: whoever shares one serialises its use.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

// The record. A small-header object: the message-list pointer and the magic word only.
struct binbuf {
  struct messlist* messlist;
  uintptr_t magic;
  char** storage;  // the type region followed by the value region
  long type_size;  // bytes of the type region, which is also the value region's offset
  int32_t count;   // atoms
  long used_size;  // bytes of storage in use: type_size plus the values stored
};

// The most atoms one message may have; longer messages are cut.
constexpr int32_t BINBUF_MAXMESSAGE = 4096;

// Creating, emptying.
ZUB_API binbuf* binbuf_new(void);
ZUB_API void binbuf_clear(binbuf* x);

// Inserting. The symbol arguments are ignored (they make the functions usable as methods).
// Appends one message: the atoms and a semicolon. Symbols "#0" to "#9" become dollar atoms and
// "#<digit><non-digit>..." dollar symbols. The caller's atoms are left as they were.
ZUB_API void binbuf_insert(binbuf* x, symbol* s, long argc, atom* argv);
// Replace the contents by the atoms, or append them, without a semicolon. Symbols are
// rewritten by their first character: "$1" to "$9" alone become dollar atoms, "$<digit>..."
// dollar symbols (escapes removed), "," a comma, ";" a semicolon, any other has its escapes
// removed. The caller's atoms are left as they were. 0, or -1 when the buffer cannot grow.
ZUB_API long binbuf_set(binbuf* x, symbol* s, long argc, atom* argv);
ZUB_API long binbuf_append(binbuf* x, symbol* s, long argc, atom* argv);
// One message built from type letters ("l" a 32-bit integer, "f" a double, "s" a symbol, "o" an
// object; other letters are skipped), appended as by binbuf_insert. At most 32 atoms.
ZUB_API void binbuf_vinsert(binbuf* x, const char* fmt, ...);
ZUB_API void binbuf_valistinsert(binbuf* x, const char* fmt, va_list args);
// Appends n long atoms holding the first n 32-bit words of the handle.
ZUB_API void binbuf_inshandle(binbuf* x, char** h, long n);
// The insertion primitive. `grow_extra` leaves a quarter more room in the type region than is
// needed; `keep_larger` does not shrink a storage that is larger than needed. 0, or -1 (with
// the warning "couldn't grow binbuf to <size>" and the buffer unchanged) when storage cannot
// grow.
ZUB_API long binbuf_insq(binbuf* x, long argc, atom* argv, long grow_extra, long keep_larger);

// Text. binbuf_text replaces the contents by the parsed message text; binbuf_addtext appends it
// with its separators kept as the symbols ";" and ",". Text that is not UTF-8 is read as Mac
// Roman. 0, or 1 when the buffer cannot grow (it is then empty).
ZUB_API long binbuf_text(binbuf* x, char** text, long length);
ZUB_API long binbuf_addtext(binbuf* x, char** text, long length);
// Prints the buffer as message text into the caller's handle, resized to exactly the text (no
// closing 0 byte). An empty buffer gives length 0 and leaves the handle alone. 0, or 1 when the
// handle cannot be resized (it then holds 1 byte and the length is 0).
ZUB_API long binbuf_totext(binbuf* x, char** h, long* length);
// Turns the curly single quotation marks of UTF-8 text into '"', in place; a 0 byte ends the
// text and follows the result when there is room.
ZUB_API void binbuf_smartquotestoquotes(char* text, long length);

// Reading with the cursors. binbuf_getatom: the atom at the cursors, which move on; 1 at the end
// (type 0, cursors unchanged). binbuf_getint32: 0 and the value when the next atom is a long,
// else 1. binbuf_getsemi: 0 when the next atom is a semicolon, else 1.
ZUB_API long binbuf_getatom(binbuf* x, long* p1, long* p2, atom* ap);
ZUB_API long binbuf_getint32(binbuf* x, long* p1, long* p2, int32_t* value);
ZUB_API long binbuf_getsemi(binbuf* x, long* p1, long* p2);
ZUB_API long binbuf_countatoms(binbuf* x);
// Removes the atoms [t0, t1) (type indexes) and their values; o0 and o1 name the value range of
// those atoms as the cursors found it.
ZUB_API void binbuf_delete(binbuf* x, long t0, long t1, long o0, long o1);

// Loadable documents and tables.
// Non-zero when the first atom is the symbol "zub", "#N", "new" or "table".
ZUB_API long binbuf_chkload(binbuf* x);
// When the first atom is `s`, the longs that follow it go into a new handle of 32-bit words: 0.
// 1 when the buffer does not start with `s`; -1 when the handle cannot be made.
ZUB_API long binbuf_gethandle(binbuf* x, char*** h, long* n, symbol* s);
// Evaluates a loaded document (answering the object it made, else null) or hands a table
// document to tabfromhandle.
ZUB_API void* binbuf_loadeval(binbuf* x, long argc, atom* argv, void* receiver);
// Makes a table object from a handle of 32-bit numbers, which it takes over. This system has no
// table objects: the handle is freed and the answer is null.
ZUB_API void* tabfromhandle(char** h, long n);

// The class's free function (objects are freed with object_free).
void binbuf_free(binbuf* x);
// Builds and registers the class "binbuf" (name space "nobox"); later calls do nothing. Runs at
// the object system's start-up and on first use of binbuf_new.
void binbuf_initclass();

namespace zub {

// The process-wide growth error flag: set when a buffer's storage cannot grow; parsing and
// binary reading clear it before they start.
extern std::atomic<int32_t> g_binbuf_growerror;

// The rewriting of a symbol atom by binbuf_set and binbuf_append (and atom buffers): by its
// first character, into a dollar atom, a dollar symbol, a separator, or the symbol without its
// escapes. Other atoms are left alone.
void binbuf_symbol_rule(atom* a);

// The parse shared by binbuf_text (replace) and binbuf_addtext.
long binbuf_dotext(binbuf* x, char** text, long length, bool replace);

// The stored size of a value of the type, and whether the type byte is one a buffer keeps.
long binbuf_valuesize(uint16_t type);

// Reads the atom whose type byte is `type` at `value` (unaligned) into `out`.
void binbuf_loadvalue(uint16_t type, const char* value, atom* out);

}  // namespace zub
