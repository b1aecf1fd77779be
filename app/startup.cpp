#include "app/startup.h"

#include <clocale>
#include <cstdlib>

#include "kernel/runtime/obex.h"
#include "kernel/sched/scheduler.h"
#include "kernel/startup.h"

int zub_startup(void) {
  // Message text and numbers never depend on the user's locale.
  unsetenv("LANG");
  std::setlocale(LC_ALL, "C.UTF-8");
  return zub::kernel_startup(true);
}

void zub_shutdown(void) {
  obex_shutdown();
  sched_close();
}
