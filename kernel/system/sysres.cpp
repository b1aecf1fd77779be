/*
 * Keeps string-list blocks by resource id in one mutex-guarded map and reads single strings out of
 * them. A block is checked once, when it is added, so the lookup can walk its length bytes without
 * bounds tests.
 */
#include "kernel/system/sysres.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct StringTable {
  std::mutex mutex;
  std::map<int32_t, std::vector<unsigned char>> blocks;
};

StringTable& string_table() {
  static StringTable table;
  return table;
}

// Whether the block's count and strings lie inside it.
bool well_formed(const unsigned char* p, size_t size) {
  if (size < 2) return false;
  size_t count = size_t(p[0]) << 8 | p[1];
  size_t at = 2;
  for (size_t i = 0; i < count; ++i) {
    if (at >= size) return false;
    at += 1 + size_t(p[at]);
    if (at > size) return false;
  }
  return true;
}

}  // namespace

int32_t sysres_getstring(int32_t resid, int32_t index, char* out) {
  if (!out) return -1;
  out[0] = 0;
  StringTable& table = string_table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto found = table.blocks.find(resid);
  if (found == table.blocks.end()) return -1;
  const unsigned char* p = found->second.data();
  int32_t count = int32_t(p[0]) << 8 | p[1];
  if (index < 1 || index > count) return -1;
  const unsigned char* s = p + 2;
  // Each string is a length byte and its text, so first lengths of 3 and 5 put the third string at
  // offset 2 + 4 + 6 = 12.
  for (int32_t i = 1; i < index; ++i) s += 1 + *s;
  std::memcpy(out, s + 1, *s);
  // A length byte is at most 255, so text and terminator fit in 256 bytes.
  out[*s] = 0;
  return 0;
}

namespace zub {

bool sysres_addstringlist(int32_t resid, const void* block, size_t size) {
  const auto* p = static_cast<const unsigned char*>(block);
  if (!p || !well_formed(p, size)) return false;
  StringTable& table = string_table();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.blocks[resid].assign(p, p + size);
  return true;
}

}  // namespace zub
