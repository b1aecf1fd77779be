// Classes found by name from several threads while the tables of classes change: each thread
// finds what is registered when it asks, whatever it found before.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/threads.h"

namespace {

zubclass* plain_class(const char* name) {
  return class_new(name, nullptr, nullptr, sizeof(object), nullptr, 0);
}

// A thread that found a class no longer finds it once it is freed, and finds the one
// registered under its name after.
TEST(ClassFindbynameThreads, AThreadFindsWhatIsRegisteredWhenItAsks) {
  symbol* nobox = gensym("nobox");
  symbol* name = gensym("ctt_again");
  zubclass* first = plain_class("ctt_again");
  ASSERT_EQ(class_register(nobox, first), ERR_NONE);
  zubclass* seen[3] = {nullptr, nullptr, nullptr};
  std::mutex m;
  std::condition_variable cv;
  int step = 0;
  // The other thread asks at steps 0, 2 and 4; this one changes the tables at 1 and 3.
  auto wait_for = [&](int want) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return step == want; });
  };
  auto advance = [&] {
    std::lock_guard<std::mutex> lock(m);
    ++step;
    cv.notify_all();
  };
  std::thread other([&] {
    for (int i = 0; i < 3; ++i) {
      wait_for(2 * i);
      seen[i] = class_getifloaded(nobox, name);
      advance();
    }
  });
  wait_for(1);
  EXPECT_EQ(class_free(first), 0);
  advance();
  wait_for(3);
  zubclass* second = plain_class("ctt_again");
  ASSERT_EQ(class_register(nobox, second), ERR_NONE);
  advance();
  other.join();
  EXPECT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[1], nullptr);
  EXPECT_EQ(seen[2], second);
  class_free(second);
}

// Threads that keep finding classes while one thread registers and frees others: a registered
// class is always found, and a name never registered never is.
TEST(ClassFindbynameThreads, FindingWhileOthersRegisterAndFree) {
  symbol* nobox = gensym("nobox");
  zubclass* kept = plain_class("ctt_kept");
  ASSERT_EQ(class_register(nobox, kept), ERR_NONE);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  zub::test::run_together(4, [&](int t) {
    if (t == 0) {
      for (int i = 0; i < 200; ++i) {
        zubclass* c = plain_class("ctt_churn");
        class_register(nobox, c);
        class_findbyname(nobox, gensym("ctt_churn"));
        class_free(c);
      }
      done.store(true);
      return;
    }
    while (!done.load()) {
      if (class_findbyname(nobox, gensym("ctt_kept")) != kept) wrong.fetch_add(1);
      if (class_getifloaded(nobox, gensym("ctt_never")) != nullptr) wrong.fetch_add(1);
      class_getifloaded(nobox, gensym("ctt_churn"));
    }
  });
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(class_getifloaded(nobox, gensym("ctt_churn")), nullptr);
  class_free(kept);
}

// Threads asking a class for selectors it lacks never take a method it has for missing, and
// find a method added meanwhile once they know it was added. Half of them ask, each, for one of
// their own, so that the one the class remembers keeps changing; the others ask for the one to
// be added, which is added once the first half are done.
void* ctt_method(void* x) { return x; }

TEST(ClassFastmessThreads, MissingSelectorsRememberedWhileAMethodIsAdded) {
  zubclass* c = plain_class("ctt_lacks");
  symbol* has[20];
  for (int i = 0; i < 20; ++i) {
    has[i] = gensym(("ctt_has" + std::to_string(i)).c_str());
    class_addmethod(c, zub::to_method(&ctt_method), has[i]->name, 0);
  }
  ASSERT_EQ(class_register(gensym("nobox"), c), ERR_NONE);
  constexpr int kThreads = 4;
  symbol* own[kThreads];
  for (int t = 0; t < kThreads; ++t) own[t] = gensym(("ctt_missing" + std::to_string(t)).c_str());
  symbol* late = gensym("ctt_late");
  std::atomic<int> churning{kThreads / 2};
  std::atomic<bool> added{false};
  std::atomic<int> wrong{0};
  zub::test::run_together(kThreads + 1, [&](int t) {
    if (t == kThreads) {
      while (churning.load() > 0) std::this_thread::yield();
      for (int i = 0; i < 100; ++i) std::this_thread::yield();
      class_addmethod(c, zub::to_method(&ctt_method), late->name, 0);
      added.store(true, std::memory_order_release);
      return;
    }
    if (t % 2) {
      for (int i = 0; i < 2000; ++i) {
        if (!class_fastmess(c, has[i % 20])) wrong.fetch_add(1);
        if (class_fastmess(c, own[t])) wrong.fetch_add(1);
      }
      churning.fetch_sub(1);
      return;
    }
    // Until some time after the method was added.
    for (int i = 0, after_count = 0; after_count < 500; ++i) {
      const bool after = added.load(std::memory_order_acquire);
      if (!class_fastmess(c, has[i % 20])) wrong.fetch_add(1);
      if (messlist* m = class_fastmess(c, late); after && !m) wrong.fetch_add(1);
      if (after) ++after_count;
    }
  });
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_NE(class_fastmess(c, late), nullptr);
  class_free(c);
}

}  // namespace
