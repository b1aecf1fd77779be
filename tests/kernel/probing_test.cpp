#include "kernel/system/probing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

// Keys that share their home slots often: addresses a fixed stride apart, as objects of one
// size lie in memory.
std::vector<const void*> strided_keys(size_t n, uintptr_t stride) {
  std::vector<const void*> keys;
  for (size_t i = 0; i < n; ++i)
    keys.push_back(reinterpret_cast<const void*>(0x10000 + i * stride));
  return keys;
}

void expect_same(const zub::PointerMap<long>& map,
                 const std::unordered_map<const void*, long>& model,
                 const std::vector<const void*>& keys) {
  EXPECT_EQ(map.size(), model.size());
  for (const void* k : keys) {
    auto it = model.find(k);
    EXPECT_EQ(map.find(k), it == model.end() ? 0 : it->second) << k;
  }
}

// Room taken ahead, before, between and after keys come and go: every key keeps its value and
// no removed key comes back, whatever the table's size when the room is taken.
TEST(PointerMap, ReserveKeepsEveryKeyThroughGrowthAndRemoval) {
  struct Case {
    size_t before;   // keys stored before the reserve
    size_t reserve;  // keys asked room for
    size_t after;    // keys stored after it
  };
  // Besides, maps filled right up to the most keys a size holds (10 in 16 slots, 21 in 32) and
  // one past it: a map that let its last empty slot go would never end a look-up that misses.
  const Case cases[] = {{0, 0, 10},     {0, 1000, 1000}, {5, 3, 40},  {100, 5000, 200},
                        {300, 10, 300}, {7, 8, 1},       {0, 10, 10}, {0, 10, 11},
                        {10, 0, 0},     {0, 21, 21},     {0, 0, 22},  {22, 21, 0}};
  for (uintptr_t stride : {uintptr_t(16), uintptr_t(96), uintptr_t(4096)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "stride " << stride << " before " << c.before
                                      << " reserve " << c.reserve << " after " << c.after);
      const std::vector<const void*> keys = strided_keys(c.before + c.after, stride);
      zub::PointerMap<long> map;
      std::unordered_map<const void*, long> model;
      for (size_t i = 0; i < c.before; ++i) map.at(keys[i]) = model[keys[i]] = long(i) + 1;
      // Every third key goes before the room is taken, so that the rebuild sees closed holes.
      for (size_t i = 0; i < c.before; i += 3) {
        EXPECT_TRUE(map.erase(keys[i]));
        model.erase(keys[i]);
      }
      map.reserve(c.reserve);
      expect_same(map, model, keys);
      for (size_t i = c.before; i < keys.size(); ++i) {
        bool fresh = false;
        map.at(keys[i], &fresh) = model[keys[i]] = long(i) + 1;
        EXPECT_TRUE(fresh);
      }
      // Between the keys: never stored.
      for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(map.find(reinterpret_cast<const void*>(0x10008 + i * stride)), 0);
      for (size_t i = 1; i < keys.size(); i += 2) {
        map.erase(keys[i]);
        model.erase(keys[i]);
      }
      expect_same(map, model, keys);
    }
  }
}

// A large map emptied down to a few keys gives its array back in steps, keeps every key left,
// and fills again as before.
TEST(PointerMap, ALargeMapLeftNearlyEmptyShrinksAndKeepsItsKeys) {
  const std::vector<const void*> keys = strided_keys(20000, 96);
  zub::PointerMap<long> map;
  std::unordered_map<const void*, long> model;
  for (size_t i = 0; i < keys.size(); ++i) map.at(keys[i]) = model[keys[i]] = long(i) + 1;
  const size_t full = map.slot_count();
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i % 1000 == 7) continue;  // twenty stay
    map.erase(keys[i]);
    model.erase(keys[i]);
  }
  expect_same(map, model, keys);
  EXPECT_LT(map.slot_count(), full / 16);
  EXPECT_GE(map.slot_count(), 3 * map.size());
  for (size_t i = 0; i < keys.size(); ++i) map.at(keys[i]) = model[keys[i]] = long(i) + 2;
  expect_same(map, model, keys);
  EXPECT_EQ(map.slot_count(), full);
}

}  // namespace
