/*
 * Turns printf-style console calls into finished text and routes it through service hooks. Posts,
 * warnings and bugs go to the console sink alone, while errors pass through post_report_error,
 * which also dispatches and counts them. The raw channel bypasses the sink and goes to the system
 * log. Text lives on the caller's stack, so the error counter is the only state kept between
 * calls.
 */
#include "kernel/system/post.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "kernel/services.h"

namespace {

// Counted by every error report; read and set by plug-ins from any thread.
std::atomic<int32_t> g_errorcount{0};

// Formats once; whatever happens the buffer ends up terminated. A null format gives no text.
bool format_into(char* buf, const char* fmt, va_list args) ZUB_PRINTF(2, 0);
// False means a null format, on which the calling function returns without any output. A text of
// 3,000 characters keeps its first 2,047.
bool format_into(char* buf, const char* fmt, va_list args) {
  buf[0] = 0;
  if (!fmt) return false;
  std::vsnprintf(buf, POST_BUFFER_SIZE, fmt, args);
  buf[POST_BUFFER_SIZE - 1] = 0;
  return true;
}

void sink(void* x, int kind, const char* text) {
  zub::hook(&zub::AppServices::poststring)(static_cast<object*>(x), kind, POST_ROW_FLAGS, text);
}

// The row is posted before the text is dispatched, and counting comes last, so a handler that
// calls errorcount_get during the dispatch does not find this error included yet. The addition is
// relaxed because the counter guards no other data.
void post_report_error(void* x, const char* text) {
  sink(x, POST_KIND_ERROR, text);
  zub::hook(&zub::BuiltinServices::error_dispatch)(static_cast<object*>(x), text);
  g_errorcount.fetch_add(1, std::memory_order_relaxed);
}

// The patcher whose window shows the object: the object's own when it is a box, else that of
// the box that holds it.
object* showing_patcher(object* obj) {
  if (!obj) return nullptr;
  if (object* patcher = zub::hook(&zub::PatcherServices::jbox_get_patcher)(obj)) return patcher;
  if (object* box = zub::hook(&zub::RuntimeServices::object_box)(obj))
    return zub::hook(&zub::PatcherServices::jbox_get_patcher)(box);
  return nullptr;
}

}  // namespace

// This has to be a macro: va_start works only inside the variadic function itself, with fmt as its
// last named parameter. It declares buf in the caller's scope and may return from the caller, so
// it fits only functions that return void.
#define ZUB_FORMAT_OR_RETURN(buf, fmt)        \
  char buf[POST_BUFFER_SIZE];                 \
  {                                           \
    va_list args;                             \
    va_start(args, fmt);                      \
    bool ok = format_into(buf, fmt, args);    \
    va_end(args);                             \
    if (!ok) return;                          \
  }

void post(const char* fmt, ...) {
  ZUB_FORMAT_OR_RETURN(text, fmt);
  sink(nullptr, POST_KIND_POST, text);
}

void cpost(const char* fmt, ...) {
  ZUB_FORMAT_OR_RETURN(text, fmt);
  zub::syslog_line(text);
}

void error(const char* fmt, ...) {
  ZUB_FORMAT_OR_RETURN(text, fmt);
  post_report_error(nullptr, text);
}

void warn(const char* fmt, ...) {
  ZUB_FORMAT_OR_RETURN(text, fmt);
  sink(nullptr, POST_KIND_WARNING, text);
}

void bug(const char* fmt, ...) {
  ZUB_FORMAT_OR_RETURN(text, fmt);
  sink(nullptr, POST_KIND_BUG, text);
}

void object_post(void* x, const char* fmt, ...) {
  ZUB_FORMAT_OR_RETURN(text, fmt);
  sink(x, POST_KIND_POST, text);
}

void object_error(void* x, const char* fmt, ...) {
  ZUB_FORMAT_OR_RETURN(text, fmt);
  post_report_error(x, text);
}

void object_warn(void* x, const char* fmt, ...) {
  ZUB_FORMAT_OR_RETURN(text, fmt);
  sink(x, POST_KIND_WARNING, text);
}

void object_bug(void* x, const char* fmt, ...) {
  ZUB_FORMAT_OR_RETURN(text, fmt);
  sink(x, POST_KIND_BUG, text);
}

void object_error_obtrusive(void* x, const char* fmt, ...) {
  ZUB_FORMAT_OR_RETURN(text, fmt);
  object* obj = static_cast<object*>(x);
  using PS = zub::PatcherServices;
  // With a patcher found, the text goes to its hook alone; post_report_error is not run, so this
  // path itself posts no row and adds nothing to g_errorcount.
  if (object* patcher = showing_patcher(obj))
    zub::hook(&PS::jpatcher_error_obtrusive)(patcher, obj, text, nullptr, nullptr, 0);
  else
    post_report_error(x, text);
}

void poststring(const char* s) {
  // The text is passed as an argument, not as the format, so percent signs in it are not
  // interpreted. Null posts nothing.
  if (s) post("%s", s);
}

void xsetpost(void) { post("\n"); }

// Reported as a bug row, so it does not raise the error count.
void post_displayrecent(void) { bug("post_displayrecent: deprecated and no longer supported"); }

int32_t errorcount_get(void) { return g_errorcount.load(std::memory_order_relaxed); }

// An error reported at the same moment is either overwritten by this store or added on top of it.
void errorcount_set(int32_t count) { g_errorcount.store(count, std::memory_order_relaxed); }

void post_show() { zub::hook(&zub::AppServices::show_console)(); }

void post_shownew() { zub::hook(&zub::AppServices::show_console)(); }

void post_mayshow() {
  if (zub::hook(&zub::AppServices::console_at_startup)())
    zub::hook(&zub::AppServices::show_console)();
}

void post_init() {}

// The file's macros end with it (sources are compiled in batches).
#undef ZUB_FORMAT_OR_RETURN
