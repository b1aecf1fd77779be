// Console output: posts, errors, warnings and bug reports, with or without a source object, and
// a raw channel to the system log. Each call formats its text once into a 2,048-byte buffer on
// the caller's stack (longer text is cut, always terminated) and hands the finished text to the
// console sink, which never formats it again: a posted text may hold any "%" it likes.
// Every call may come from any thread.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

#ifndef ZUB_PRINTF
#define ZUB_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

// Size of the text buffer of every console call, terminator included.
constexpr int POST_BUFFER_SIZE = 2048;

// Console kinds handed to the sink with each text.
enum : int {
  POST_KIND_POST = 0,
  POST_KIND_ERROR = 1,
  POST_KIND_WARNING = 2,
  POST_KIND_BUG = 3,
};
// Row flags that every console call passes to the sink.
constexpr int POST_ROW_FLAGS = 7;

ZUB_API void post(const char* fmt, ...) ZUB_PRINTF(1, 2);
// Writes to the system log only; never reaches the console window.
ZUB_API void cpost(const char* fmt, ...) ZUB_PRINTF(1, 2);
ZUB_API void bug(const char* fmt, ...) ZUB_PRINTF(1, 2);

// The C library has functions called `error` and `warn`: these two keep C++ linkage so that
// they never enter the exported symbol table under the clashing names; plug-ins get them
// through the name table.
void error(const char* fmt, ...) ZUB_PRINTF(1, 2);
void warn(const char* fmt, ...) ZUB_PRINTF(1, 2);

// The object forms; the object may be null (the row then has no source).
ZUB_API void object_post(void* x, const char* fmt, ...) ZUB_PRINTF(2, 3);
// Posts an error row, hands the text to the error listeners and counts it.
ZUB_API void object_error(void* x, const char* fmt, ...) ZUB_PRINTF(2, 3);
ZUB_API void object_warn(void* x, const char* fmt, ...) ZUB_PRINTF(2, 3);
ZUB_API void object_bug(void* x, const char* fmt, ...) ZUB_PRINTF(2, 3);
// Shows the error in the message bar of the patcher window that holds the object; without
// such a patcher it is reported exactly as `object_error`.
ZUB_API void object_error_obtrusive(void* x, const char* fmt, ...) ZUB_PRINTF(2, 3);

// Posts the text as it stands.
ZUB_API void poststring(const char* s);
// Posts a line break.
ZUB_API void xsetpost(void);
// Kept for old plug-ins: reports that it is no longer supported.
ZUB_API void post_displayrecent(void);

// The number of errors reported since start-up (or since it was last set).
ZUB_API int32_t errorcount_get(void);
ZUB_API void errorcount_set(int32_t count);

// Show the console window.
void post_show();
void post_shownew();
// Shows the console window when the preference "zubatstartup" is on.
void post_mayshow();
// Start-up step of the console calls; there is nothing to prepare.
void post_init();
