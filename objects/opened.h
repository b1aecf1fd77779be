// `opened`: hears of the documents the application was asked to open but did not open itself,
// and sends their folder path, file name and type. A legacy class, built when the first one is
// made.
#pragma once

#include <cstdint>

struct symbol;

// Makes an opened that takes documents of the type (its first four characters; none means any
// type) and, when given, opens the document named by `open` whenever it takes one.
void* opened_new(symbol* type, symbol* open);

// Tells every opened object, newest first, whose type is "----" or the file's type about the
// file; answers 1 when at least one took it, else 0. Their outputs run on the main thread.
long opened_load(const char* name, int16_t path, uint32_t type);
