/*
 * Runs the application's quit and puts up its alerts. A quit asks the window class, looked up by
 * name at run time, to close its windows, and then either confirms and stops the application loop
 * or is called off. The alert functions format into stack buffers and meet in cocoa_utils_advise,
 * which calls the installed hook. A warning raised off the main thread waits in one static slot
 * until a deferred call shows it.
 */
#include "app/quit.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/hooks.h"
#include "app/program.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/msgstack.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/system/systhread.h"

namespace {

bool g_quit_in_progress = false;  // main thread only
std::atomic<bool> g_quit_confirmed{false};

// The pending warning: written by the first thread that claims it, read by the main thread.
enum : int { kWarnNone = 0, kWarnWriting = 1, kWarnReady = 2 };
// The state goes from None to Writing to Ready and back to None. Only the thread that wins the
// step to Writing may touch g_warn_text until it stores Ready.
std::atomic<int> g_warn_state{kWarnNone};
// Keep this the same size as the local buffer in warn_exec, which copies that buffer's full size
// out of this one.
char g_warn_text[256];

// A text cut to fit its buffer ends on a whole UTF-8 character.
void trim_partial_utf8(char* text) {
  size_t n = std::strlen(text);
  size_t i = n;
  while (i > 0 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) --i;
  if (i == 0) return;
  const unsigned char lead = static_cast<unsigned char>(text[i - 1]);
  size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // Compares the bytes present from the lead byte on with the number it calls for. A text ending
  // in E2 82 has 2 where want is 3, so it is cut at E2; a complete E2 82 AC has 3 and stays.
  if (lead >= 0xC0 && n - (i - 1) < want) text[i - 1] = 0;
}

void vformat(char* buf, size_t size, const char* fmt, va_list args) ZUB_PRINTF(3, 0);
void vformat(char* buf, size_t size, const char* fmt, va_list args) {
  buf[0] = 0;
  if (!fmt) return;
  const int n = std::vsnprintf(buf, size, fmt, args);
  buf[size - 1] = 0;
  // vsnprintf returns the length of the uncut text, so 300 bytes formatted into 256 give n = 300
  // and need the trim. The cast keeps the comparison signed, so a negative error result does not
  // pass for a huge length.
  if (n >= int(size)) trim_partial_utf8(buf);
}

// The window's native view, asked of the window object.
void* native_view(void* window) {
  if (!window || !zub::object_valid(window)) return nullptr;
  return object_method(window, gensym("getsyswind"));
}

// Calls the class method of the window class ("jwind" in "nobox"); false without one.
bool call_window_class(const char* selector, intptr_t a1, intptr_t a2, intptr_t a3,
                       intptr_t* result) {
  zubclass* windows = class_getifloaded(gensym("nobox"), gensym("jwind"));
  if (!windows) return false;
  method m = class_method(windows, gensym(selector));
  if (!m) return false;
  const intptr_t words[8] = {a1, a2, a3};
  const intptr_t r = zub::call_direct(m, nullptr, words);
  if (result) *result = r;
  return true;
}

void show_ouch(const char* text) {
  zub::cocoa_utils_advise(nullptr, text, "", "OK", nullptr, nullptr, true, false, false);
}

void warn_exec_deferred(void*, symbol*, long, atom*) { warn_exec(); }

}  // namespace

namespace zub {

int16_t cocoa_utils_advise(void* view, const char* message, const char* informative,
                           const char* button1, const char* button2, const char* button3,
                           bool enabled1, bool enabled2, bool enabled3) {
  return zub::hook(&ShellHooks::advise)(view, message, informative, button1, button2, button3,
                                        enabled1, enabled2, enabled3);
}

// The text is passed as an argument, so a percent sign in it is shown rather than read as a
// conversion.
void ouchstring_text(const char* text) { ouchstring("%s", text ? text : ""); }

bool quit_confirmed() { return g_quit_confirmed.load(std::memory_order_acquire); }

void quit_reset_for_tests() {
  g_quit_confirmed.store(false, std::memory_order_release);
  g_quit_in_progress = false;
  g_warn_state.store(kWarnNone, std::memory_order_release);
}

}  // namespace zub

void* wind_quit() {
  // A quit under way, or one already confirmed, is not started again.
  if (g_quit_in_progress || zub::quit_confirmed()) return nullptr;
  g_quit_in_progress = true;
  zubprogram* program = zub_program();
  if (zub::g_msg_debug_intraceloop.load(std::memory_order_acquire)) {
    advise_explain("Quitting is not possible now",
                   "Before you can quit, you need to finish debugging", "OK", nullptr, nullptr);
  } else {
    if (program) object_attr_setchar(program, gensym("quitting"), 1);
    zub::hook(&zub::ShellHooks::workspace_notifymightquit)();
    intptr_t refused = 0;
    // Without a loaded window class or its closeall method the call returns false, and the quit
    // goes ahead as if nothing had refused. A non-zero result is a refusal and takes back the
    // quitting mark set above.
    if (call_window_class("closeall", 0, 0, 0, &refused) && refused) {
      if (program) object_attr_setchar(program, gensym("quitting"), 0);
    } else {
      // Set before the notification and the loop's quit, so that code they run already sees
      // quit_confirmed() as true. Only quit_reset_for_tests clears it again.
      g_quit_confirmed.store(true, std::memory_order_release);
      zub::hook(&zub::ShellHooks::workspace_notifywillquit)();
      if (void* loop = gensym("zubapplication")->thing; loop && zub::object_valid(loop))
        object_method(loop, gensym("quit"), 1L);
    }
  }
  if (!zub::quit_confirmed()) zub::hook(&zub::ShellHooks::workspace_notifyquitcancelled)();
  g_quit_in_progress = false;
  return nullptr;
}

void wind_clean(void* window) {
  if (!window || !zub::object_valid(window)) return;
  void* patcher = object_attr_getobj(window, gensym("patcher"));
  if (patcher && zub::object_valid(patcher)) object_attr_setchar(patcher, gensym("dirty"), 0);
}

void wind_allclean() {
  // Each window's owner is visited: (function, argument).
  call_window_class("iterate", reinterpret_cast<intptr_t>(zub::direct_method<&wind_clean>()), 0,
                    0, nullptr);
}

void ouchstring(const char* fmt, ...) {
  char text[256];
  va_list args;
  va_start(args, fmt);
  vformat(text, sizeof text, fmt, args);
  va_end(args);
  if (systhread_ismainthread())
    show_ouch(text);
  else
    warn_defer(text);
}

void warn_defer(const char* text) {
  int expected = kWarnNone;
  if (!g_warn_state.compare_exchange_strong(expected, kWarnWriting, std::memory_order_acq_rel))
    return;  // one is pending: this one is dropped rather than waiting
  std::snprintf(g_warn_text, sizeof g_warn_text, "%s", text ? text : "");
  trim_partial_utf8(g_warn_text);
  // The release store publishes the text to the acquire load in warn_exec. It has to come before
  // the defer: warn_exec returns at once unless the state is Ready, and the slot would then stay
  // claimed.
  g_warn_state.store(kWarnReady, std::memory_order_release);
  defer(nullptr, zub::to_method(&warn_exec_deferred), nullptr, 0, nullptr);
}

void warn_exec() {
  if (g_warn_state.load(std::memory_order_acquire) != kWarnReady) return;
  char text[256];
  std::memcpy(text, g_warn_text, sizeof text);
  show_ouch(text);
  // The slot opens again only after the alert has returned, so warnings deferred while it is
  // showing are dropped.
  g_warn_state.store(kWarnNone, std::memory_order_release);
}

void memouch() { ouchstring("Out of memory"); }

void readerror(const char* name) { error("%s: read failed", name ? name : ""); }

int16_t advise(const char* fmt, ...) {
  char text[256];
  va_list args;
  va_start(args, fmt);
  vformat(text, sizeof text, fmt, args);
  va_end(args);
  return zub::cocoa_utils_advise(nullptr, text, "", "Yes", "No", "Cancel", true, true, true);
}

int16_t advise_explain(const char* message, const char* explanation, const char* button1,
                       const char* button2, const char* button3) {
  // 0 matches none of the button results, so a caller can tell that no question was asked.
  if (!message) return 0;
  return zub::cocoa_utils_advise(nullptr, message, explanation, button1, button2, button3, true,
                                 true, true);
}

int16_t wind_advise(void* window, const char* fmt, ...) {
  char text[2048];
  va_list args;
  va_start(args, fmt);
  vformat(text, sizeof text, fmt, args);
  va_end(args);
  // The result follows a button's position, not its title: "Cancel" is second and gives 3, "Don't
  // Save" is third and gives 2. Reordering the titles changes what callers receive.
  return zub::cocoa_utils_advise(native_view(window), text, "", "Save", "Cancel", "Don't Save",
                                 true, true, true);
}

int16_t wind_advise_explain(void* window, const char* message, const char* explanation,
                            const char* button1, const char* button2, const char* button3) {
  if (!message) return 0;
  return int16_t(zub::cocoa_utils_advise(native_view(window), message, explanation, button1,
                                         button2, button3, true, true, true));
}

void wind_nocancel(void) {}
