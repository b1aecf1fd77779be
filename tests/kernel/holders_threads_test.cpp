// Holder links made and taken from several threads at once, through growths and shrinks of the
// shared table, while other threads walk up through it and free containers that never had links
// (the path that skips the lock); and dictionaries written by several threads at once, with the
// arrays they make linked without the check and arrays of dictionaries linked in batches.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/holders.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/kernel_init.h"
#include "tests/support/threads.h"

namespace {

TEST(HoldersThreads, LinksFromManyThreadsAllGoAgain) {
  zub::test::init_kernel();
  const long base = zub::holders_linked_count();
  constexpr int kThreads = 4;
  constexpr size_t kPerThread = 6000;
  // Nothing in the table reads an object: plain addresses stand in for containers.
  std::vector<uint64_t> store(2 * (kThreads * kPerThread + kThreads));
  auto fake = [&](size_t i) { return reinterpret_cast<object*>(&store[2 * i]); };
  zub::test::run_together(kThreads, [&](int t) {
    object* holder = fake(kThreads * kPerThread + size_t(t));
    object* mine = fake(size_t(t) * kPerThread);
    for (int round = 0; round < 3; ++round) {
      for (size_t i = 0; i < kPerThread; ++i) {
        zub::holders_link(fake(size_t(t) * kPerThread + i), holder);
        if (i % 64 == 0) {
          EXPECT_TRUE(zub::holders_reach(mine, holder));
        }
      }
      for (size_t i = kPerThread; i-- > 0;) {
        if (i % 2) {
          zub::holders_unlink(fake(size_t(t) * kPerThread + i), holder);
        } else {
          zub::holders_forget(fake(size_t(t) * kPerThread + i));
        }
        // A container no thread links: its free asks the table only when anything is linked.
        zub::holders_forget(holder);
      }
      EXPECT_FALSE(zub::holders_reach(mine, holder));
    }
  });
  EXPECT_EQ(zub::holders_linked_count(), base);
}

TEST(HoldersThreads, DictionariesWrittenTogetherRefuseCirclesAndLeaveNoLinks) {
  zub::test::init_kernel();
  const long base = zub::holders_linked_count();
  constexpr int kThreads = 4;
  constexpr int kEntries = 3000;
  zub::test::run_together(kThreads, [&](int) {
    for (int round = 0; round < 2; ++round) {
      dictionary* top = dictionary_new();
      std::vector<atom> entries(kEntries);
      for (int i = 0; i < kEntries; ++i) {
        dictionary* e = dictionary_new();
        atom rect[4];
        for (int k = 0; k < 4; ++k) atom_setlong(&rect[k], i + k);
        EXPECT_EQ(dictionary_appendatoms(e, gensym("patching_rect"), 4, rect), ERR_NONE);
        atom_setobj(&entries[size_t(i)], &e->ob);
      }
      EXPECT_EQ(dictionary_appendatoms(top, gensym("boxes"), kEntries, entries.data()), ERR_NONE);
      // Each entry is held by the array that `top` holds: `top` cannot go into any of them, nor
      // into the arrays they made.
      for (int i = 0; i < kEntries; i += 500) {
        auto* e = reinterpret_cast<dictionary*>(entries[size_t(i)].value.w_obj);
        EXPECT_NE(dictionary_appenddictionary(e, gensym("up"), &top->ob), ERR_NONE);
        object* rect = nullptr;
        ASSERT_EQ(dictionary_getatomarray(e, gensym("patching_rect"), &rect), ERR_NONE);
        EXPECT_TRUE(zub::holders_reach(rect, &top->ob));
        EXPECT_FALSE(zub::holders_link_checked(&top->ob, rect));
      }
      object_free(top);
    }
  });
  EXPECT_EQ(zub::holders_linked_count(), base);
}

}  // namespace
