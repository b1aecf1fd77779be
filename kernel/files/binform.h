// The old binary patcher form (file type "zubb"): the atoms of a message buffer, each as a lead
// byte (kind in the high four bits, a size or small value in the low four) and a few payload
// bytes, after a 4-byte format number (little-endian; 2 is written, 2 and 3 are read). Symbols
// and the words of dollar symbols share one numbering in the order they first occur; a number met
// for the first time is followed by the name and a 0 byte, later ones stand alone.
//
//   kind 1  0x11 0x12 0x14   long of 1 (unsigned), 2 or 4 (signed) bytes
//   kind 2  0x24             float, 4 bytes
//   kind 3  0x31 0x32 0x34   symbol, its number in 1, 2 or 4 bytes
//   kind 5  0x50-0x5F        long 0-15
//   kind 7  0x70-0x7F        symbol number 0-15
//   kind 9  0x90-0x9F        dollar symbol number 0-15
//   kind 10 0xA0             semicolon
//   kind 11 0xB0             comma
//   kind 12 0xC0-0xCF        dollar argument 0-15
//   kind 13 0xD1 0xD2 0xD4   dollar symbol, its number in 1, 2 or 4 bytes
//
// One file of this form is read or written at a time: the reader's and writer's state is
// process-wide, and opening a second file while one is open is refused. Message buffers reach
// the form through the binary-form hooks of kernel/services.h, which default to these functions.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct toolfile;

// Writing. Opens a temporary file next to the destination (its name plus a serial number) that
// replaces the destination when the file is closed without error: 0, or 1 after reporting when
// it cannot be made, when the name is longer than 255 characters, or when a file of the form is
// already open.
ZUB_API int32_t bf_opentowrite(const char* name, int16_t path, int32_t binary);
// Writes one atom's record; objects, and dollar arguments above 15, are reported as bugs and
// not written.
ZUB_API void bf_putatom(const atom* a);
// Writes an integer in the shortest record: `small` kind for 0-15, else `large` kind with 1, 2
// or 4 bytes.
ZUB_API void bf_putint32(int32_t small, int32_t large, int32_t value);
// Ends the file (what its buffer held is written first): 0 or a file error code. After an error
// the temporary file stays and the destination is untouched.
ZUB_API int32_t bf_closewrite(void);
// The symbol's number, assigned on first use.
ZUB_API int32_t bs_index(symbol* s);
// Frees the writer's table; answers the code.
ZUB_API int32_t bs_quit(int32_t err);

// Reading.
// Opens the file as a toolfile for reading, looks at its first four bytes and goes back to its
// start; *binary is whether the fourth byte is not 1. Null after reporting.
ZUB_API toolfile* bf_chktype(const char* name, int16_t path, int32_t* binary);
// Looks at the first four bytes: 0 and *newform, or 1 after reporting.
ZUB_API int32_t bf_newformat(const char* name, int16_t path, int32_t* newform);
// Reads and checks the format number and prepares the reader: 0 (the reader owns the toolfile
// until bf_closeread), or 1 when the number is refused or a file is already open (the toolfile
// stays the caller's).
ZUB_API int32_t bf_openfromtoolfile(toolfile* tf, int32_t binary);
// Reads one record: 0, or -1 at the end or on a bad record (reported; the atom's type is then 0).
ZUB_API int32_t bf_getatom(atom* a);
// An integer of 1 (unsigned), 2 or 4 (signed) little-endian bytes; another size is reported and
// gives 0.
ZUB_API int32_t bf_getlong(int32_t size);
// A name up to its 0 byte (at most 4,095 characters kept).
ZUB_API symbol* bf_getsym(void);
// Frees the reader's toolfile and table.
ZUB_API void bf_closeread(void);

// Loads a binary document and evaluates its atoms (names read as MacRoman), or hands a table
// document to tabfromhandle: what that answers, or null after reporting.
ZUB_API void* bf_fastload(const char* name, int16_t path, int32_t binary, long argc, atom* argv);
// The same for the first `length` bytes of a memory handle (names as they are, no tables).
ZUB_API void* bf_singlefast(char** h, long length, long argc, atom* argv);

namespace zub {

// Reads every atom of a binary document held in memory, without evaluating: 0 and the atoms,
// or -1 for a refused header or a file already open (the atoms then hold what was read).
int32_t bf_readatoms(const char* bytes, long length, std::vector<atom>& out);

}  // namespace zub
