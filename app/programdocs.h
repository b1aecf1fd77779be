// The program object's document messages: opening, showing and closing documents by name,
// exporting a patcher's picture, device files (".azbd") and the version warning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/runtime/types.h"

struct zubprogram;

namespace zub {

// The image of a device file for `data` of `size` bytes: "ampf", 4, the kind, the optional
// annotation ("anno", its length with the zero, the text and a zero), "ptch", the size and the
// bytes; every number 32-bit little-endian.
std::string azbd_image(uint32_t kind, const char* annotation, const char* data, size_t size);
// The device kind of a word ("audio"/"a", "midi"/"m", "instrument"/"i"), or 0.
uint32_t azbd_kind(symbol* word);
// The device file's name: the name cut at its last "." plus ".azbd".
std::string azbd_name(const char* name);

void* program_openfile(zubprogram* x, symbol* name, symbol* file, long path);
void* program_openfilefront(zubprogram* x, symbol* name, symbol* file, long path);
void* program_closefile(zubprogram* x, symbol* name);
void* program_notify(zubprogram* x, symbol* s, symbol* msg, void* sender, void* data);
void* program_exportimage(zubprogram* x, symbol* s, long argc, atom* argv);
void* program_tinge(zubprogram* x, symbol* s, long argc, atom* argv);
void* program_makeazbd(zubprogram* x, symbol* s, long argc, atom* argv);
void* program_openazbd(zubprogram* x, symbol* s, long argc, atom* argv);
void* program_checkpatcherversion(zubprogram* x, long major);
// Forgets the open-front table (tests).
void program_docs_reset();

}  // namespace zub
