// Quick maps: both directions of a pair, dropping, replaced pairs, read-only tables and the
// class messages.
#include "kernel/containers/quickmap.h"

#include <gtest/gtest.h>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/kernel_init.h"

namespace {

// Runs a quick map through its C functions and then through messages sent by name, using interned
// symbols as keys. Each test gets its own empty map from SetUp, and TearDown frees it, so no pair
// carries over between tests. The kernel is initialised once, before the first map is made. Most
// checks go through key1_of and key2_of, which fold a lookup's status and its out value into one
// pointer.
class QuickMap : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zub::test::init_kernel(); }
  void SetUp() override { map = quickmap_new(); }
  void TearDown() override { object_free(map); }
  quickmap* map = nullptr;
};

// Equal text gives the same symbol, so keys made in separate calls can be compared by address.
void* key_sym(const char* name) { return gensym(name); }

// Looks up by the second key to get the first. The out value starts non-null, so a miss yields
// nullptr only if the lookup also cleared it; a miss that leaves it set yields "<nonzero>" and
// fails a comparison with nullptr.
void* key1_of(quickmap* m, void* key2) {
  void* out = key_sym("untouched");
  return quickmap_lookup_key2(m, key2, &out) == 0 ? out : (out ? key_sym("<nonzero>") : nullptr);
}
void* key2_of(quickmap* m, void* key1) {
  void* out = key_sym("untouched");
  return quickmap_lookup_key1(m, key1, &out) == 0 ? out : (out ? key_sym("<nonzero>") : nullptr);
}

TEST_F(QuickMap, PairsAnswerBothWaysUntilDropped) {
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(quickmap_add(map, key_sym("a"), key_sym("1")), 0);
  EXPECT_EQ(quickmap_add(map, key_sym("b"), key_sym("2")), 0);
  EXPECT_EQ(key1_of(map, key_sym("1")), key_sym("a"));
  EXPECT_EQ(key2_of(map, key_sym("a")), key_sym("1"));
  EXPECT_EQ(key2_of(map, key_sym("b")), key_sym("2"));

  EXPECT_EQ(quickmap_drop(map, key_sym("a"), key_sym("1")), 0);
  EXPECT_EQ(key1_of(map, key_sym("1")), nullptr) << "a miss answers -1 and a zero result";
  EXPECT_EQ(key2_of(map, key_sym("a")), nullptr);
  EXPECT_EQ(key2_of(map, key_sym("b")), key_sym("2"));
  EXPECT_EQ(quickmap_drop(map, key_sym("a"), key_sym("1")), -1) << "nothing left to drop";
}

// After a-1 and then a-2, forward holds a to 2, while backward holds both 1 to a and 2 to a.
TEST_F(QuickMap, ReaddingAKeyLeavesTheOldBackwardEntry) {
  quickmap_add(map, key_sym("a"), key_sym("1"));
  quickmap_add(map, key_sym("a"), key_sym("2"));
  EXPECT_EQ(key2_of(map, key_sym("a")), key_sym("2"));
  EXPECT_EQ(key1_of(map, key_sym("2")), key_sym("a"));
  EXPECT_EQ(key1_of(map, key_sym("1")), key_sym("a"));
}

TEST_F(QuickMap, KeysAreWordsNeverFreedOrSentMessages) {
  // Objects stored as keys stay alive when the map goes.
  quickmap* m = quickmap_new();
  quickmap* inner = quickmap_new();
  quickmap_add(m, inner, key_sym("inner"));
  object_free(m);
  // Adding to inner after its holder is freed needs inner to be a live object still.
  EXPECT_EQ(quickmap_add(inner, key_sym("still"), key_sym("alive")), 0);
  object_free(inner);
}

TEST_F(QuickMap, ReadonlyTablesStillAnswer) {
  quickmap_add(map, key_sym("x"), key_sym("y"));
  quickmap_readonly(map, 1);
  EXPECT_EQ(map->forward->readonly, 1);
  EXPECT_EQ(map->backward->readonly, 1);
  EXPECT_EQ(key1_of(map, key_sym("y")), key_sym("x"));
  quickmap_readonly(map, 0);
  EXPECT_EQ(map->forward->readonly, 0);
}

TEST_F(QuickMap, NullMapsAndOutPointers) {
  void* out = key_sym("x");
  EXPECT_EQ(quickmap_add(nullptr, key_sym("a"), key_sym("b")), -1);
  EXPECT_EQ(quickmap_drop(nullptr, key_sym("a"), key_sym("b")), -1);
  // The out value is non-null beforehand, so the next check shows that it is cleared even without
  // a map.
  EXPECT_EQ(quickmap_lookup_key1(nullptr, key_sym("a"), &out), -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(quickmap_lookup_key2(map, key_sym("a"), nullptr), -1);
  quickmap_readonly(nullptr, 1);
}

TEST_F(QuickMap, TheClassAnswersItsMessages) {
  ASSERT_NE(class_findbyname(gensym("nobox"), gensym("quickmap")), nullptr);
  auto* m = static_cast<quickmap*>(object_new_imp(gensym("nobox"), gensym("quickmap"), nullptr,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr));
  ASSERT_NE(m, nullptr);
  object_method(m, gensym("add"), key_sym("k"), key_sym("v"));
  void* out = nullptr;
  // The lookup's status comes back as the message's pointer result: null means found, non-null a
  // miss.
  EXPECT_EQ(object_method(m, gensym("lookup_key2"), key_sym("v"), &out), nullptr);
  EXPECT_EQ(out, key_sym("k"));
  object_method(m, gensym("drop"), key_sym("k"), key_sym("v"));
  EXPECT_NE(object_method(m, gensym("lookup_key1"), key_sym("k"), &out), nullptr);
  object_free(m);
}

}  // namespace
