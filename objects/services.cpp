/*
 * Provides the fallback behaviour for the hooks of the built-in objects and the functions that
 * call some of them. One constant table holds the defaults, and a second, changeable table starts
 * as a copy of it for the application to overwrite. The wrappers look their entry up through
 * zub::hook at the time of the call, so a replaced entry takes effect from the next call.
 */
#include "objects/services.h"

#include <atomic>
#include <cmath>

#include "kernel/services.h"
#include "objects/legacy.h"

namespace zub::objects {

namespace {

object* default_jpatcher_getnamedbox(object*, symbol*) { return nullptr; }
void* default_comlet_new(symbol*, long, atom*) { return nullptr; }
void default_jpatcher_traverse_postorder(object* patcher, void (*fn)(object*, void*), void* arg) {
  if (patcher && fn) fn(patcher, arg);
}
object* default_jpatcher_get_firstview(object*) { return nullptr; }
void* default_popup_new() { return nullptr; }
void default_popup_free(void*) {}
void default_popup_show(void*, object*, object*, const char*) {}
bool default_no() { return false; }
object* default_fileload(const char*, int16_t) { return nullptr; }
void default_text_window(const char*, const char*) {}
// The live "tabledata" object bound to the name.
long default_table_get(symbol* name, int32_t*** data, long* size) {
  return ::table_get(name, data, size);
}
long default_table_dirty(symbol* name) { return ::table_dirty(name); }

// Sixtieths of a second of the kernel's time source, made strictly increasing.
int32_t default_unique_tick_count() {
  // Shared by all callers, so that two of them never start from separate counts.
  static std::atomic<int32_t> last{0};
  double ticks = std::floor(zub::hook(&zub::TimeServices::now_ms)() * 60.0 / 1000.0);
  // Written as a negated range test so that NaN also ends up as 0.
  if (!(ticks >= 0.0 && ticks < 2147483647.0)) ticks = 0.0;
  int32_t seen = last.load(std::memory_order_relaxed);
  int32_t next;
  do {
    // If the clock has not moved past the last answer, the answer is one more: last 90 and clock
    // 90 give 91. After INT32_MAX the count restarts at 0.
    next = int32_t(ticks) > seen ? int32_t(ticks) : (seen == INT32_MAX ? 0 : seen + 1);
  } while (!last.compare_exchange_weak(seen, next, std::memory_order_relaxed));
  return next;
}

}  // namespace

Services& services() {
  static Services s = service_defaults<Services>();
  return s;
}

// Clears both outputs first, so a false answer leaves null and 0. True can also come with null
// data, for an empty table. The pointer refers to the table's own storage, not a copy.
bool table_lookup(symbol* name, int32_t** data, long* size) {
  *data = nullptr;
  *size = 0;
  int32_t** handle = nullptr;
  long n = 0;
  if (!name || zub::hook(&Services::table_get)(name, &handle, &n) != 0) return false;
  if (handle && *handle && n > 0) {
    *data = *handle;
    *size = n;
  }
  return true;
}

long table_changed(symbol* name) {
  return name ? zub::hook(&Services::table_dirty)(name) : -1;
}

int32_t unique_tick_count() { return zub::hook(&Services::unique_tick_count)(); }

}  // namespace zub::objects

namespace zub {

template <>
const objects::Services& service_defaults<objects::Services>() {
  using namespace objects;
  // Every entry needs a function here: one left out would be null, with no default to fall back
  // on. The initialisers must keep the order of the members.
  static const Services s{.jpatcher_getnamedbox = default_jpatcher_getnamedbox,
                          .jpatcher_traverse_postorder = default_jpatcher_traverse_postorder,
                          .jpatcher_get_firstview = default_jpatcher_get_firstview,
                          .popup_new = default_popup_new,
                          .popup_free = default_popup_free,
                          .popup_show = default_popup_show,
                          .noloadbangdisable_get = default_no,
                          .fileload = default_fileload,
                          .table_get = default_table_get,
                          .table_dirty = default_table_dirty,
                          .unique_tick_count = default_unique_tick_count,
                          .text_window = default_text_window,
                          .comlet_new = default_comlet_new};
  return s;
}
template <>
objects::Services& service_table<objects::Services>() {
  return objects::services();
}

}  // namespace zub
