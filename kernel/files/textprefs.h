// Old text preference files: text files of messages to the program object, each line "zub"
// followed by a selector and its arguments and ended by ";" ('zub abc 5;'). Reading one sends
// every message to the object bound to "zub". They live in the preferences folder.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct binbuf;

// Reads the file of that name from the preferences folder (path id 0; other ids read nothing and
// answer 0): 0, or -1 when it is missing (a missing file with `makedefault` also posts that
// default files are no longer supported).
ZUB_API int16_t textpreferences_read(const char* name, int16_t path, int16_t makedefault);
// Posts that default files are no longer supported: -1.
ZUB_API int16_t textpreferences_default(void);
// A new buffer to collect messages in.
ZUB_API binbuf* textpreferences_open(void);
// Appends one message: "zub" and the values; "zub setoption" and the values; the values alone.
// Format letters: "l" a long, "f" a double, "s" a symbol, "o" an object; others are skipped.
ZUB_API void textpreferences_add(binbuf* b, const char* format, ...);
ZUB_API void textpreferences_addoption(binbuf* b, const char* format, ...);
ZUB_API void textpreferences_addraw(binbuf* b, const char* format, ...);
// Appends "zub", the name and four numbers.
ZUB_API void textpreferences_addrect(binbuf* b, const char* name, long a, long b2, long c,
                                     long d);
// Writes the buffer's text as the file (type 'TEXT', replacing one there) and frees the buffer:
// 0, or the error of creating the file.
ZUB_API int16_t textpreferences_close(binbuf* b, const char* name, int16_t path);

namespace zub {
// The loading of a message file when the document loader is absent: the file is read, and its
// messages evaluated (a file that defines a patcher is evaluated as one). The object made, or
// null.
void* primload_messages(const char* name, int16_t path);
}  // namespace zub
