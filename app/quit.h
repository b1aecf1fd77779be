// The quit sequence, and the modal questions and warnings that the system and plug-ins use.
//
// Every question goes through one seam (`zub::shell_hooks().advise`). Without a user interface to
// show it, the question is written to the system log and answered with its last button at once:
// a plain warning answers "OK", a yes/no/cancel question "Cancel", an ask-to-save question
// "Don't Save" (so that a quit goes on), a question with two buttons the second.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/system/post.h"

// Button results: 1 the first button, 3 the second, 2 a third button with a non-empty title.

// The quit sequence: closes every window (unless one refuses) and ends the application's loop.
// A quit asked for while one runs (or once one was confirmed) does nothing; a quit while the
// message debugger is stopped is refused with an explanation.
void* wind_quit();
// Marks every window's patcher as clean.
void wind_allclean();
void wind_clean(void* window);

// A warning with one button "OK". Off the main thread it is handed to warn_defer.
ZUB_API void ouchstring(const char* fmt, ...) ZUB_PRINTF(1, 2);
// Keeps the text (at most 255 characters) as the pending warning and has the main thread show
// it; while one is pending, the new text is dropped. Any thread.
void warn_defer(const char* text);
// Main thread: shows the pending warning and empties it.
void warn_exec();
void memouch();
void readerror(const char* name);

// "Yes", "No", "Cancel": 1, 3, 2.
ZUB_API int16_t advise(const char* fmt, ...) ZUB_PRINTF(1, 2);
// 0 for a null message; otherwise the alert's result.
ZUB_API int16_t advise_explain(const char* message, const char* explanation, const char* button1,
                               const char* button2, const char* button3);
// "Save", "Cancel", "Don't Save" on the window: 1, 3, 2.
ZUB_API int16_t wind_advise(void* window, const char* fmt, ...) ZUB_PRINTF(2, 3);
ZUB_API int16_t wind_advise_explain(void* window, const char* message, const char* explanation,
                                    const char* button1, const char* button2,
                                    const char* button3);
// Changes nothing: "Cancel" stays enabled.
ZUB_API void wind_nocancel(void);

namespace zub {

// Every question goes through here: the advise seam, or the system log and the last button.
int16_t cocoa_utils_advise(void* view, const char* message, const char* informative,
                           const char* button1, const char* button2, const char* button3,
                           bool enabled1, bool enabled2, bool enabled3);

// The kernel's hook for warnings: the text as ouchstring shows it.
void ouchstring_text(const char* text);

// Whether a quit was confirmed (every window closed; the application is about to end).
bool quit_confirmed();
// Tests: forget a confirmed quit and any pending warning.
void quit_reset_for_tests();

}  // namespace zub
