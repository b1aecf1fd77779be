// Attributes used from several threads: an own-value attribute shared by a class is read,
// written and resized concurrently under its mutex, and a thread-specific attribute keeps one
// value per thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/support/atoms.h"

namespace {

using zub::test::S;

// Every write is a list of n copies of n; a resize keeps a prefix of it or adds zeros. A read
// that holds two different values, or zeros before the end of its run, saw a write half done.
bool consistent(long ac, const atom* av) {
  if (ac == 0) return true;
  int32_t v = atom_getlong(&av[0]);
  for (long i = 0; i < ac; ++i)
    if (atom_getlong(&av[i]) != (i < v ? v : 0)) return false;
  return true;
}

TEST(AttributeThreads, SharedOwnValueIsNeverSeenHalfWritten) {
  zubclass* c = class_new("attr_threads_shared", nullptr, nullptr, sizeof(object), nullptr, 0);
  void* shared = attribute_new("shared", S("long"), 0, nullptr, nullptr);
  ASSERT_NE(shared, nullptr);
  class_addattr(c, shared);
  ASSERT_EQ(class_register(S("nobox"), c), ERR_NONE);
  object* a = static_cast<object*>(object_alloc(c));
  object* b = static_cast<object*>(object_alloc(c));

  constexpr int kWriters = 3;
  constexpr int kReaders = 3;
  constexpr int kRounds = 3000;
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kWriters; ++t) {
    threads.emplace_back([&, t] {
      atom list[8];
      for (int i = 0; i < kRounds; ++i) {
        int n = 1 + (i + t) % 8;
        for (int k = 0; k < n; ++k) atom_setlong(&list[k], n);
        // Through either object (the class attribute is one for both) or the attribute itself.
        if (i % 3 == 0) {
          object_method(shared, S("set"), nullptr, long(n), list);
        } else {
          object_attr_setvalueof(i % 2 ? a : b, S("shared"), n, list);
        }
        if (i % 500 == 0) object_method(shared, S("size"), long(n));
      }
    });
  }
  for (int t = 0; t < kReaders; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        long ac = 0;
        atom* av = nullptr;
        if (object_attr_getvalueof(t % 2 ? a : b, S("shared"), &ac, &av) == 0 &&
            !consistent(ac, av))
          torn.fetch_add(1);
        if (av) sysmem_freeptr(av);
        int32_t some[8];
        long held = object_attr_getlong_array(a, S("shared"), 8, some);
        if (held > 8) torn.fetch_add(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(torn.load(), 0);
  object_free(a);
  object_free(b);
  class_free(c);
}

TEST(AttributeThreads, ThreadSpecificValuesAreSeparate) {
  void* ts = attribute_threadspecific_new("mine", S("long"), 0, nullptr, nullptr);
  ASSERT_NE(ts, nullptr);
  constexpr int kThreads = 6;
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      atom v;
      atom_setlong(&v, 100 + t);
      object_method(ts, S("set"), nullptr, 1L, &v);
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < 200; ++i) {
        atom out;
        atom* p = &out;
        long ac = 1;
        object_method(ts, S("get"), nullptr, &ac, &p);
        if (ac != 1 || atom_getlong(&out) != 100 + t) wrong.fetch_add(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // This thread never stored a value.
  long ac = 0;
  atom* av = nullptr;
  object_method(ts, S("get"), nullptr, &ac, &av);
  ASSERT_EQ(ac, 1);
  EXPECT_EQ(atom_getlong(av), 0);
  sysmem_freeptr(av);
  object_free(ts);
}

}  // namespace
