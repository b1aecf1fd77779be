// Dictionaries shared between threads: read-decide-write sequences bracketed by the recursive
// transaction lock, single operations on different keys without it, concurrent readers of a
// read-only dictionary and the one prototype of a class made from several threads at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/atoms.h"
#include "tests/support/kernel_init.h"
#include "tests/support/threads.h"

namespace {

using zub::test::numbered;

class DictionaryThreads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zub::test::init_kernel(); }
};

TEST_F(DictionaryThreads, TransactionsMakeReadDecideWriteAtomic) {
  dictionary* d = dictionary_new();
  symbol* count = gensym("count");
  symbol* last = gensym("last");
  dictionary_appendlong(d, count, 0);
  constexpr int kRounds = 2000;
  auto work = [&](long id) {
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_EQ(dictionary_transaction_lock(d), 0);
      ASSERT_EQ(dictionary_transaction_lock(d), 0);  // the lock is recursive
      long n = -1;
      ASSERT_EQ(dictionary_getlong(d, count, &n), 0);
      dictionary_appendlong(d, count, n + 1);
      dictionary_appendlong(d, last, id);
      ASSERT_EQ(dictionary_transaction_unlock(d), 0);
      ASSERT_EQ(dictionary_transaction_unlock(d), 0);
    }
  };
  std::thread a(work, 1L), b(work, 2L);
  a.join();
  b.join();
  long n = 0;
  EXPECT_EQ(dictionary_getlong(d, count, &n), 0);
  EXPECT_EQ(n, 2 * kRounds);
  EXPECT_EQ(dictionary_getentrycount(d), 2);
  object_free(d);
}

TEST_F(DictionaryThreads, DifferentKeysNeedNoTransaction) {
  dictionary* d = dictionary_new();
  constexpr int kKeys = 500;
  auto work = [&](int id) {
    for (int i = 0; i < kKeys; ++i) {
      symbol* key = gensym(numbered("t", id).append("_").append(std::to_string(i)).c_str());
      ASSERT_EQ(dictionary_appendlong(d, key, i), 0);
      long v = -1;
      ASSERT_EQ(dictionary_getlong(d, key, &v), 0);
      ASSERT_EQ(v, i);
      if (i % 2) {
        ASSERT_EQ(dictionary_deleteentry(d, key), 0);
      }
    }
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  EXPECT_EQ(dictionary_getentrycount(d), kKeys);  // the even keys of both threads
  // Each thread's keys keep the order in which it stored them.
  long n = 0;
  symbol** keys = nullptr;
  ASSERT_EQ(dictionary_getkeys_ordered(d, &n, &keys), 0);
  int next[2] = {0, 0};
  for (long i = 0; i < n; ++i) {
    int id = keys[i]->name[1] - '0';
    int index = std::stoi(keys[i]->name + 3);
    EXPECT_EQ(index, next[id]);
    next[id] = index + 2;
  }
  dictionary_freekeys(d, n, keys);
  object_free(d);
}

TEST_F(DictionaryThreads, ReadOnlyDictionariesServeConcurrentReaders) {
  dictionary* d = dictionary_new();
  dictionary* sub = dictionary_new();
  dictionary_appendlong(sub, gensym("v"), 3);
  dictionary_appenddictionary(d, gensym("sub"), &sub->ob);
  dictionary_appendlong(d, gensym("n"), 4);
  dictionary_readonly(d, 1);
  dictionary_readonly(sub, 1);
  auto work = [&] {
    for (int i = 0; i < 2000; ++i) {
      long v = 0;
      ASSERT_EQ(dictionary_getlong(d, gensym("n"), &v), 0);
      ASSERT_EQ(v, 4);
      long ac = 0;
      atom* av = nullptr;
      ASSERT_EQ(dictionary_get_ex(d, gensym("sub::v"), &ac, &av, nullptr), 0);
      ASSERT_EQ(ac, 1);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  object_free(d);
}

// Readers of a read-only dictionary take no lock, yet a walk or an atom read makes the entry
// object of a key on first use: two readers asking at once must end up with one entry, whole.
TEST_F(DictionaryThreads, ReadersOfAReadOnlyDictionaryShareTheEntriesTheyMake) {
  dictionary* d = dictionary_new();
  constexpr int kKeys = 40;  // past the few keys that are scanned: indexed
  for (int i = 0; i < kKeys; ++i)
    dictionary_appendlong(d, gensym(numbered("r", i).c_str()), i);
  dictionary_readonly(d, 1);
  std::vector<atom*> seen[2];
  auto work = [&](int id) {
    for (int i = 0; i < kKeys; ++i) {
      long ac = 0;
      atom* av = nullptr;
      ASSERT_EQ(dictionary_getatoms(d, gensym(numbered("r", i).c_str()), &ac, &av), 0);
      ASSERT_EQ(ac, 1);
      seen[id].push_back(av);
    }
    long sum = 0;
    auto add = [](dictionary_entry* e, void* arg) {
      atom v;
      dictionary_entry_getvalue(e, &v);
      *static_cast<long*>(arg) += atom_getlong(&v);
    };
    void (*fn)(dictionary_entry*, void*) = add;
    ASSERT_EQ(dictionary_funall(d, zub::to_method(fn), &sum), 0);
    EXPECT_EQ(sum, long(kKeys) * (kKeys - 1) / 2);
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);  // the same entry's atom for every key
  for (int i = 0; i < kKeys; ++i) EXPECT_EQ(atom_getlong(seen[0][size_t(i)]), i);
  object_free(d);
}

TEST_F(DictionaryThreads, APrototypeIsMadeOnceWhoeverAsksFirst) {
  zubclass* c = class_new("dictthreads_noattrs", nullptr, nullptr, sizeof(object), nullptr, 0);
  ASSERT_EQ(class_register(gensym("nobox"), c), 0);
  dictionary* seen[2] = {nullptr, nullptr};
  std::thread a([&] { seen[0] = dictionary_prototypefromclass(c); });
  std::thread b([&] { seen[1] = dictionary_prototypefromclass(c); });
  a.join();
  b.join();
  ASSERT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0], seen[1]);
  class_free(c);
}

// Two threads storing two dictionaries into each other at once: never both, so that no tree
// ever holds itself.
TEST_F(DictionaryThreads, CrossedStoresNeverCloseACircle) {
  for (int round = 0; round < 50; ++round) {
    dictionary* a = dictionary_new();
    dictionary* b = dictionary_new();
    zub_err r[2] = {0, 0};
    zub::test::run_together(2, [&](int t) {
      r[t] = t == 0 ? dictionary_appendobject_flags(a, gensym("b"), &b->ob, 1)
                    : dictionary_appendobject_flags(b, gensym("a"), &a->ob, 1);
    });
    EXPECT_FALSE(r[0] == 0 && r[1] == 0) << "round " << round;
    EXPECT_FALSE(r[0] != 0 && r[1] != 0) << "round " << round;
    object_free(a);
    object_free(b);
  }
}

}  // namespace
