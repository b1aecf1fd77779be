// The messages of the small preference files that remember things between runs ("zub
// setdialogpath ...;", "zub recentfile ...;"), read without evaluating them: only the messages to
// the program object reach the caller, which takes the selectors it knows. A damaged or edited
// file therefore cannot run any other program message, and it never stops the start-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/runtime/types.h"

struct binbuf;

namespace zub {

// Called for each message "zub <selector> <arguments...>" in file order.
using PrefMessageFn = void (*)(void* context, symbol* selector, long argc, atom* argv);

// Parses message text and calls `each` for every message to the program object.
void prefmessages_parse(const char* text, size_t length, PrefMessageFn each, void* context);
// Reads the file of that name in the preferences folder: 0, or -1 when there is none (or it is
// far larger than such a file can be).
int16_t prefmessages_read(const char* name, PrefMessageFn each, void* context);
// Writes the buffer's messages as the file in the preferences folder (made when missing). The old
// file is replaced only once the new one is complete, so a failed write keeps it. 0, or -1 when
// the folder cannot be made or the file cannot be written. The buffer stays the caller's.
int16_t prefmessages_write(const char* name, binbuf* messages);

}  // namespace zub
