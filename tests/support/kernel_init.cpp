#include "tests/support/kernel_init.h"

#include <mutex>

#include "kernel/containers/charset.h"
#include "kernel/containers/jsonreader.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/legacy.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/sched/memoryheap.h"
#include "kernel/sched/post.h"
#include "kernel/sched/scheduler.h"
#include "kernel/sched/syscrypto.h"
#include "kernel/sched/systhread.h"
#include "kernel/sched/timer.h"

namespace zub::test {

void init_kernel() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Start-up calls of the kernel's modules, in the application's order.
    systhread_init();
    mess_init();
    utils_init();
    defer_init();
    obex_init();
    m_obj_init();
    charset_init();
    jsonreader_initclass();
    sched_init();
    syscrypto_init();
    sched_midiinit();
    proxy_initclass();
    // The timer thread (sched_start) is left to the tests that want it.
    post_init();
  });
}

}  // namespace zub::test
