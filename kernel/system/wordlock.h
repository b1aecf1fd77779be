// A mutex in one 32-bit word, for locks held only for a few instructions (a list's links, a
// table's index): 0 free, 1 held, 2 held with sleepers. Taking a free one is a single
// compare-and-swap and letting go an exchange; a waiter spins a little, then sleeps on the word.
#pragma once

#include <cstdint>

namespace zub {

void word_lock_wait(uint32_t* word);
void word_lock_wake(uint32_t* word);

inline void word_lock(uint32_t* word) {
  uint32_t expected = 0;
  if (!__atomic_compare_exchange_n(word, &expected, 1u, false, __ATOMIC_ACQUIRE,
                                   __ATOMIC_RELAXED))
    word_lock_wait(word);
}

inline void word_unlock(uint32_t* word) {
  if (__atomic_exchange_n(word, 0u, __ATOMIC_RELEASE) == 2u) word_lock_wake(word);
}

// A word lock as a standard lockable (for std::lock_guard and the like).
class WordLock {
 public:
  void lock() { word_lock(&word_); }
  void unlock() { word_unlock(&word_); }

 private:
  uint32_t word_ = 0;
};

}  // namespace zub
