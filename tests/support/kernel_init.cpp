#include "tests/support/kernel_init.h"

#include <mutex>

#include "kernel/containers/charset.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/memoryheap.h"
#include "kernel/sched/post.h"
#include "kernel/sched/syscrypto.h"
#include "kernel/sched/systhread.h"

namespace zub::test {

void init_kernel() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Start-up calls of the kernel's modules, in the application's order.
    systhread_init();
    mess_init();
    utils_init();
    obex_init();  // after defer_init once it exists
    charset_init();
    syscrypto_init();  // after sched_init
    post_init();       // after sched_start
  });
}

}  // namespace zub::test
