#include "kernel/runtime/commonsyms.h"

#include <atomic>
#include <mutex>

#include "kernel/runtime/commonsyms_table.inc"
#include "kernel/runtime/symbol.h"

static_assert(kStaticSymbolCount == STATIC_SYMBOLS_COUNT, "regenerate the static symbols");
static_assert(kCommonSymbolWords == COMMON_SYMBOLS_WORDS, "regenerate the common symbols");

namespace {

// The block lives as long as the process, so it is static storage and its making cannot fail.
common_symbols_word g_words[COMMON_SYMBOLS_WORDS];
std::atomic<common_symbols_word*> g_table{nullptr};
std::mutex g_build_mutex;

}  // namespace

void common_symbols_init() {
  if (g_table.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(g_build_mutex);
  if (g_table.load(std::memory_order_relaxed)) return;
  g_words[0].value = kCommonSymbolMarker;
  for (size_t i = 1; i < COMMON_SYMBOLS_WORDS; ++i)
    g_words[i].sym = gensym(k_common_symbol_names[i]);
  // Published only once complete: a reader never sees a half-filled table.
  g_table.store(g_words, std::memory_order_release);
}

common_symbols_word* common_symbols_gettable(void) {
  common_symbols_word* table = g_table.load(std::memory_order_acquire);
  if (table) return table;
  common_symbols_init();
  return g_table.load(std::memory_order_acquire);
}
