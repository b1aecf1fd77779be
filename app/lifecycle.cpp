#include "app/lifecycle.h"

#include "app/cmdline.h"
#include "app/hooks.h"
#include "app/program.h"
#include "app/startup.h"
#include "app/zubapplication.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"

namespace zub {

void zub_malloc_error_break() { cpost("zub: malloc_error_break detected!\n"); }

void ZubLifecycle::earlyInitialize() {
  if (!zub::hook(&ShellHooks::cef_isavailable)()) return;
  // In a sub-process of the web kit its start-up does the sub-process's work (0 or more).
  if (zub::hook(&ShellHooks::cef_startup)() >= 0) webkit_subprocess_ = true;
}

void ZubLifecycle::initialise(const std::vector<std::string>& args) {
  if (webkit_subprocess_) {
    toolkit_.quit();
    return;
  }
  set_commandline(cmdline_join(args).c_str());
  started_ = true;
  if (zub_startup() != 0) {
    toolkit_.quit();
    return;
  }
  zubapplication_init(toolkit_.make_pump_host());
  if (toolkit_.display && toolkit_.display()) post_mayshow();
  processCommandLine(args);
}

void ZubLifecycle::shutdown() {
  zub::hook(&ShellHooks::cef_shutdown)();
  // No trigger reaches the pump from now on; it is freed once the timer thread has stopped.
  zubapplication_detach();
  if (started_) zub_shutdown();
  zubapplication_release();
}

void ZubLifecycle::anotherInstanceStarted(const std::vector<std::string>& args) {
  processCommandLine(args);
}

void ZubLifecycle::systemRequestedQuit() {
  if (void* program = zub_program()) typedmess(program, gensym("quit"), 0, nullptr);
}

void ZubLifecycle::foregroundChanged(bool foreground) {
  if (foreground == !in_background_) return;
  in_background_ = !foreground;
  if (!foreground && toolkit_.dismiss_temporaries) toolkit_.dismiss_temporaries();
  zub::hook(&ShellHooks::jwind_notifyprocessactive)(foreground ? 1 : 0);
}

}  // namespace zub
