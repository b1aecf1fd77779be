// Holder links made and taken from several threads at once, through growths and shrinks of the
// shared table, while other threads walk up through it and free containers that never had links
// (the path that skips the lock); and dictionaries written by several threads at once, with the
// arrays they make linked without the check and arrays of dictionaries linked in batches; and
// arrays keeping their one holder in their own record while other threads check circles.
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
  // Plain addresses stand in for containers: of no class, their links are all the table's.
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

// Arrays that keep their one holder in their own record, made, linked into one dictionary all
// threads share, given a second holder or a container of their own (their links then go to the
// shared table) and freed, from several threads at once: every store that would close a circle
// is refused, through the record or through the table, and no link is left.
TEST(HoldersThreads, ArraysHeldInTheirRecordsWhileOthersCheckCircles) {
  zub::test::init_kernel();
  const long base = zub::holders_linked_count();
  dictionary* shared = dictionary_new();
  object* s = &shared->ob;
  zub::test::run_together(4, [&](int) {
    dictionary* mine = dictionary_new();
    object* d = &mine->ob;
    for (int i = 0; i < 1500; ++i) {
      object* a = &atomarray_new(0, nullptr)->ob;
      dictionary* inner = i % 3 == 0 ? dictionary_new() : nullptr;
      if (inner) {
        EXPECT_TRUE(zub::holders_link_checked(&inner->ob, a));
      }
      EXPECT_TRUE(zub::holders_link_checked(a, s));
      EXPECT_FALSE(zub::holders_link_checked(s, a));
      if (i % 2) {
        EXPECT_TRUE(zub::holders_link_checked(a, d));
        EXPECT_FALSE(zub::holders_link_checked(d, a));
      }
      if (inner) {
        EXPECT_FALSE(zub::holders_link_checked(s, &inner->ob));
        EXPECT_TRUE(zub::holders_reach(&inner->ob, s));
      }
      zub::holders_unlink(a, s);
      EXPECT_EQ(zub::holders_reach(a, d), i % 2 == 1);
      EXPECT_FALSE(zub::holders_reach(a, s));
      if (inner) {
        zub::holders_unlink(&inner->ob, a);
        object_free(inner);
      }
      object_free(a);
    }
    object_free(mine);
  });
  object_free(shared);
  EXPECT_EQ(zub::holders_linked_count(), base);
}

}  // namespace
