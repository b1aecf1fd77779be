#include "kernel/system/sysrandom.h"

#include <mutex>

#include "kernel/services.h"
#include "kernel/system/wordlock.h"

namespace {

constexpr int32_t MULTIPLIER = 16807;
constexpr int32_t MODULUS = 2147483647;  // 2^31 - 1
constexpr int32_t SCHRAGE_Q = 127773;    // MODULUS / MULTIPLIER
constexpr int32_t SCHRAGE_R = 2836;      // MODULUS % MULTIPLIER
constexpr int32_t DIVISOR = 1 + (MODULUS - 1) / RAN1_TABLE_SIZE;  // 2^26

// value = 16807 * value mod 2^31 - 1, without overflow (Schrage's factorisation).
void step(int32_t* value) {
  int32_t k = *value / SCHRAGE_Q;
  *value = MULTIPLIER * (*value - k * SCHRAGE_Q) - SCHRAGE_R * k;
  if (*value < 0) *value += MODULUS;
}

struct SystemGenerator {
  // Held for one draw: a word lock costs a compare-and-swap where a mutex cost two library
  // calls, and a name is drawn for each box made.
  zub::WordLock lock;
  int32_t value = 0;
  int32_t table[RAN1_TABLE_SIZE] = {};
  int32_t last = 0;
};

SystemGenerator& system_generator() {
  static SystemGenerator g;
  return g;
}

}  // namespace

int32_t ran1s(int32_t* value, int32_t* table, int32_t* last) {
  if (!value || !table || !last) return 0;
  if (*value <= 0 || *last == 0) {
    if (*value == 0)
      *value = 1;
    else if (*value < 0)
      *value = int32_t(-int64_t(*value) % MODULUS);  // INT32_MIN has no negation of its own
    // Warm up with 8 steps, then fill the table from its last entry down.
    for (int j = RAN1_TABLE_SIZE + 7; j >= 0; --j) {
      step(value);
      if (j < RAN1_TABLE_SIZE) table[j] = *value;
    }
    *last = table[0];
  }
  step(value);
  int j = *last / DIVISOR;
  // A caller's state that was not made here could hold a last output out of range.
  if (j < 0 || j >= RAN1_TABLE_SIZE) j = 0;
  *last = table[j];
  table[j] = *value;
  return *last;
}

void rand_setseed(int32_t seed) {
  if (seed == 0) {
    double ticks = zub::hook(&zub::TimeServices::now_ms)() * 60.0 / 1000.0;
    if (!(ticks >= 0.0 && ticks < 9.0e18)) ticks = 0.0;
    seed = int32_t(int64_t(ticks) & 0x7FFFFFFF);
  }
  SystemGenerator& g = system_generator();
  std::lock_guard<zub::WordLock> held(g.lock);
  g.value = seed;
}

int32_t rerand(void) {
  SystemGenerator& g = system_generator();
  std::lock_guard<zub::WordLock> held(g.lock);
  return ran1s(&g.value, g.table, &g.last);
}
