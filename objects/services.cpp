#include "objects/services.h"

#include <atomic>
#include <cmath>

#include "kernel/services.h"
#include "objects/legacy.h"

namespace zub::objects {

// The table starts empty: every entry falls back to its default where it is called.
Services& services() {
  static Services s{};
  return s;
}

bool table_lookup(symbol* name, int32_t** data, long* size) {
  *data = nullptr;
  *size = 0;
  auto get = services().table_get ? services().table_get : &::table_get;
  int32_t** handle = nullptr;
  long n = 0;
  if (!name || get(name, &handle, &n) != 0) return false;
  if (handle && *handle && n > 0) {
    *data = *handle;
    *size = n;
  }
  return true;
}

long table_changed(symbol* name) {
  auto dirty = services().table_dirty ? services().table_dirty : &::table_dirty;
  return name ? dirty(name) : -1;
}

int32_t unique_tick_count() {
  if (auto hook = services().unique_tick_count) return hook();
  static std::atomic<int32_t> last{0};
  double ticks = std::floor(zub::time_services().now_ms() * 60.0 / 1000.0);
  if (!(ticks >= 0.0 && ticks < 2147483647.0)) ticks = 0.0;
  int32_t seen = last.load(std::memory_order_relaxed);
  int32_t next;
  do {
    next = int32_t(ticks) > seen ? int32_t(ticks) : (seen == INT32_MAX ? 0 : seen + 1);
  } while (!last.compare_exchange_weak(seen, next, std::memory_order_relaxed));
  return next;
}

}  // namespace zub::objects
