// "obfile": script-like access to one file through messages. Open it by name (searched, or a
// path name), then read and write bytes, characters, strings, 16- and 32-bit integers, 32- and
// 64-bit floats, lines and whole text at a position, with a chosen byte order and line break.
// Values go in and out as atoms; results come back in the returned atom of gimme-back messages.
//
// Counts and positions come from outside: a negative one is refused, and a read never asks for
// more memory than the file has left to give.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct sysfile_handle;

constexpr int OBFILE_MAX_TYPES = 128;

struct t_obfile {
  object ob;
  void* obex;
  symbol* filename;  // "filename"; "None" when not set
  int16_t path;      // folder of the open file; 0 until found
  long typecount;    // count of "typelist"
  symbol* typelist[OBFILE_MAX_TYPES];
  symbol* filetype;   // "filetype": the open file's type as four characters, "None" until open
  symbol* byteorder;  // "native", "big" or "little"
  symbol* linebreak;  // "native", "dos", "mac" or "unix"
  symbol* access;     // "read", "write" or "readwrite"
  long isopen;        // "isopen" (not settable)
  sysfile_handle* fh;
};

// Registers the class in the "nobox" name space (once).
ZUB_API void obfile_init(void);
ZUB_API void* obfile_new(symbol* s, long argc, atom* argv);
ZUB_API void obfile_free(t_obfile* x);
// Closes an open file and opens again from the attributes: 0 or the failing step's code.
ZUB_API long obfile_open(t_obfile* x);
ZUB_API void obfile_close(t_obfile* x);

namespace zub {
// A four-character type from a symbol: "None" (or null) gives 'TEXT'; otherwise the first four
// characters, padded with spaces, the first the high byte.
uint32_t obfile_sym2type(symbol* s);
}  // namespace zub
