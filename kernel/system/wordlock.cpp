#include "kernel/system/wordlock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zub {

void word_lock_wait(uint32_t* word) {
  // Work under these locks is short: a few tries first.
  for (int spins = 0; spins < 32; ++spins) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    uint32_t expected = 0;
    if (__atomic_load_n(word, __ATOMIC_RELAXED) == 0 &&
        __atomic_compare_exchange_n(word, &expected, 1u, false, __ATOMIC_ACQUIRE,
                                    __ATOMIC_RELAXED))
      return;
  }
  // Marked as waited for (2), so that the holder wakes a sleeper when it lets go.
  while (__atomic_exchange_n(word, 2u, __ATOMIC_ACQUIRE) != 0)
    syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, 2u, nullptr, nullptr, 0);
}

void word_lock_wake(uint32_t* word) {
  syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace zub
