// Objects shared by threads: the holders of a retained object release it at the same time, and
// notifications run while other threads look up and free objects of the same class.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <thread>
#include <vector>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/threads.h"

namespace {

using zub::test::run_together;

std::atomic<int> g_frees{0};
std::atomic<int> g_notified{0};

void counted_free(object*) { g_frees.fetch_add(1); }
void* counted_notify(object*, symbol*, symbol*, void*, void*) {
  g_notified.fetch_add(1);
  return nullptr;
}

zubclass* counted_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("ott_counted", nullptr, zub::to_method(&counted_free), sizeof(object),
                            nullptr, 0);
    class_addmethod(k, zub::direct_method<&counted_notify>(), "notify", ATYPE_CANT, 0);
    return k;
  }();
  return c;
}

// The store of an object without one is made on first use; threads that store into a fresh
// object at the same moment all land in the one store that wins.
TEST(ObjectThreads, FirstStoresFromSeveralThreadsShareOneObex) {
  constexpr int kThreads = 4;
  for (int round = 0; round < 50; ++round) {
    void* x = object_alloc(counted_class());
    ASSERT_NE(x, nullptr);
    run_together(kThreads, [&](int t) {
      char key[32];
      snprintf(key, sizeof key, "ott_key%d", t);
      object_obex_storelong(x, gensym(key), t + 1);
    });
    for (int t = 0; t < kThreads; ++t) {
      char key[32];
      snprintf(key, sizeof key, "ott_key%d", t);
      long value = 0;
      EXPECT_EQ(object_obex_lookuplong(x, gensym(key), &value), 0) << key;
      EXPECT_EQ(value, t + 1);
    }
    object_free(x);
  }
}

// Every holder frees once; only the last release frees, exactly once.
// The same for a class with an obex slot, whose store is made on first use too: threads that
// ask for it, store into it and look into it at once all see one store, and nothing stored is
// lost.
// The attribute lock of an object is made on its first use; threads that lock a fresh object at
// the same moment all wait on the one lock that was made: never two inside at once, and each
// unlocks the lock it holds.
TEST(ObjectThreads, FirstAttrLocksFromSeveralThreadsShareOneLock) {
  constexpr int kThreads = 4;
  for (int round = 0; round < 50; ++round) {
    void* x = object_alloc(counted_class());
    ASSERT_NE(x, nullptr);
    std::atomic<int> inside{0}, overlaps{0}, failures{0};
    run_together(kThreads, [&](int) {
      for (int i = 0; i < 20; ++i) {
        if (object_attr_lock(x) != 0) {
          failures.fetch_add(1);
          continue;
        }
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        std::this_thread::yield();
        inside.fetch_sub(1);
        if (object_attr_unlock(x) != 0) failures.fetch_add(1);
      }
    });
    EXPECT_EQ(overlaps.load(), 0) << "round " << round;
    EXPECT_EQ(failures.load(), 0) << "round " << round;
    object_free(x);
  }
}

TEST(ObjectThreads, FirstUseOfAnObexSlotFromSeveralThreadsMakesOneStore) {
  struct Slotted {
    object ob;
    void* obex;
  };
  static zubclass* c = [] {
    zubclass* k = class_new("ott_slotted", nullptr, nullptr, sizeof(Slotted), nullptr, 0);
    class_obexoffset_set(k, long(offsetof(Slotted, obex)));
    return k;
  }();
  constexpr int kThreads = 4;
  for (int round = 0; round < 50; ++round) {
    auto* x = static_cast<Slotted*>(object_alloc(c));
    ASSERT_NE(x, nullptr);
    std::atomic<void*> seen[kThreads] = {};
    run_together(kThreads, [&](int t) {
      char key[32];
      snprintf(key, sizeof key, "ott_key%d", t);
      void* before = nullptr;
      object_obex_lookup(x, gensym("#B"), &before);  // never made by a look-up, never fails
      // One thread stores a key the record keeps ("#P"): a record field has one writer.
      if (t == 0)
        object_obex_store(x, gensym("#P"), x);
      else if (t % 2)
        object_obex_storelong(x, gensym(key), t + 1);
      seen[t].store(object_obex_get(x));
    });
    void* store = object_obex_get(x);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(__atomic_load_n(&x->obex, __ATOMIC_ACQUIRE), zub::obex_record(static_cast<hashtab*>(store)));
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(seen[t].load(), store) << t;
      if (t % 2 == 0) continue;
      char key[32];
      snprintf(key, sizeof key, "ott_key%d", t);
      long value = 0;
      EXPECT_EQ(object_obex_lookuplong(x, gensym(key), &value), 0) << key;
      EXPECT_EQ(value, t + 1);
    }
    void* p = nullptr;
    EXPECT_EQ(object_obex_lookup(x, gensym("#P"), &p), 0);
    EXPECT_EQ(p, x);
    object_free(x);
  }
}

TEST(ObjectThreads, ConcurrentReleasesFreeExactlyOnce) {
  constexpr int kThreads = 4;
  constexpr int kObjects = 200;
  g_frees = 0;
  std::vector<void*> objects;
  for (int i = 0; i < kObjects; ++i) {
    void* x = object_alloc(counted_class());
    ASSERT_NE(zub::obex_enforce(x), nullptr);
    zub::object_mobex(x)->retain = kThreads;
    objects.push_back(x);
  }
  run_together(kThreads, [&](int) {
    for (void* x : objects) object_free(x);
  });
  EXPECT_EQ(g_frees.load(), kObjects);
  for (void* x : objects) EXPECT_FALSE(zub::object_valid(x));
}

// Self-notifications from several threads look the "notify" method up once per object while
// other objects of the class come and go.
TEST(ObjectThreads, NotifyWhileOthersAreFreed) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  g_notified = 0;
  void* shared = object_alloc(counted_class());
  ASSERT_NE(zub::obex_enforce(shared), nullptr);
  zub::object_mobex(shared)->flags |= OBEX_FLAG_SELFNOTIFY;
  run_together(kThreads, [&](int t) {
    for (int i = 0; i < kRounds; ++i) {
      object_notify(shared, gensym("tick"), nullptr);
      if (t % 2 == 0) {
        void* x = object_alloc(counted_class());
        object_obex_storelong(x, gensym("ott_n"), i);
        object_free(x);
      }
    }
  });
  EXPECT_EQ(g_notified.load(), kThreads * kRounds);
  object_free(shared);
}

// Free sequences under way on several threads at once are all counted, each thread's only while
// its free runs; threads made after others ended count theirs as well.
std::atomic<int> g_in_free{0};
std::atomic<bool> g_let_go{false};
void holding_free(object*) {
  g_in_free.fetch_add(1);
  while (!g_let_go.load()) std::this_thread::yield();
}

TEST(ObjectThreads, FreesUnderWayOnEveryThreadAreCounted) {
  zubclass* holding = class_new("ott_holding", nullptr, zub::to_method(&holding_free),
                                sizeof(object), nullptr, 0);
  constexpr int kThreads = 3;
  for (int round = 0; round < 3; ++round) {
    g_in_free = 0;
    g_let_go = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      void* x = object_alloc(holding);
      ASSERT_NE(x, nullptr);
      threads.emplace_back([x] { object_free(x); });
    }
    while (g_in_free.load() < kThreads) std::this_thread::yield();
    EXPECT_EQ(zub::freeobject_nesting(), kThreads) << "round " << round;
    g_let_go = true;
    for (auto& th : threads) th.join();
    EXPECT_EQ(zub::freeobject_nesting(), 0) << "round " << round;
  }
  class_free(holding);
}

}  // namespace
