#include "app/startup.h"

#include <clocale>
#include <cstdlib>

#include "graphics/font.h"
#include "graphics/fontinfo.h"
#include "kernel/runtime/kyverndummy.h"
#include "kernel/runtime/obex.h"
#include "kernel/sched/scheduler.h"
#include "kernel/startup.h"
#include "kernel/system/quittask.h"
#include "objects/binop.h"
#include "objects/internals.h"

int zub_startup(void) {
  // Message text and numbers never depend on the user's locale.
  unsetenv("LANG");
  std::setlocale(LC_ALL, "C.UTF-8");
  if (int failed = zub::kernel_startup(true)) return failed;
  // The font-number tables of old documents and the application's own fonts.
  fontinfo_init();
  zubprivatefonts_init();
  // The program object's class set-up (the placeholder of the matrix library).
  kyverndummy_initclass();
  obj2_init();
  internals_initclass();
  return 0;
}

void zub_shutdown(void) {
  obex_shutdown();
  sched_close();
  quittask_exec();
}
