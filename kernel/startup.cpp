/*
 * Brings the kernel up in one fixed sequence, from threads, symbols and heaps through the object,
 * file and scheduler layers to the built-in classes. The caller decides whether the scheduler is
 * also started.
 */
#include "kernel/startup.h"

#include "kernel/runtime/charset.h"
#include "kernel/containers/jsonreader.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/globalsymbol.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/legacy.h"
#include "kernel/runtime/msgstack.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/namedhub.h"
#include "kernel/sched/defer.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/sched/itm.h"
#include "kernel/system/memoryheap.h"
#include "kernel/system/post.h"
#include "kernel/sched/scheduler.h"
#include "kernel/system/syscrypto.h"
#include "kernel/system/systhread.h"
#include "kernel/containers/zubpcre.h"
#include "kernel/sched/timer.h"

void utils_init() {
  utils_heaps_init();
  // The answer is dropped: the call is made only to intern the name.
  gensym("willfree");
}

namespace zub {

int kernel_startup(bool start_timer) {
  systhread_init();
  mess_init();
  utils_init();
  defer_init();
  // A failure here ends start-up with 1 before the event context is begun, so no eventcontext_end
  // is owed.
  if (obex_init() != 0) return 1;
  m_obj_init();
  charset_init();
  jsonreader_initclass();
  jsonwriter_initclass();
  // The file-type table and the path system.
  fileformat_init();
  path_init();
  msg_stack_init();
  // Start-up runs inside an event context of its own, held until start-up ends.
  eventcontext_startup();
  eventcontext_begin(EVENTCONTEXT_CLASS_STARTUP, 0, 0, nullptr);
  zubpcre_init();
  sched_init();
  syscrypto_init();
  itm_initclass();
  sched_midiinit();
  proxy_initclass();
  // With false, the scheduler is initialised but not started here.
  if (start_timer) sched_start();
  post_init();
  through_initclass();  // the built-in classes' step (named hubs)
  globalsymbol_initclass();
  eventreporter_init();
  // No return lies between eventcontext_begin and this call, so the two stay paired; an early exit
  // added between them must end the context too.
  eventcontext_end();
  return 0;
}

}  // namespace zub
