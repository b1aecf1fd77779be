// Queue elements, deferred calls and the hand-off rings under real threads: producers on several
// threads, the queue drained on the test's (main) thread. Every item must run exactly once.
//
// The main stress sets 10 million items; ZUB_QELEM_STRESS_ITEMS overrides the count. Under the
// address sanitizer it sets 1 million and under the thread sanitizer half a million, so that the
// suite stays within a few seconds there.
#include "kernel/sched/qelem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/system/lockfreequeue.h"
#include "kernel/sched/schedule.h"
#include "tests/support/sched_time.h"

#if defined(__SANITIZE_THREAD__)
#define ZUB_STRESS_DEFAULT 500'000L
#elif defined(__SANITIZE_ADDRESS__)
#define ZUB_STRESS_DEFAULT 1'000'000L
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZUB_STRESS_DEFAULT 500'000L
#elif __has_feature(address_sanitizer)
#define ZUB_STRESS_DEFAULT 1'000'000L
#endif
#endif
#ifndef ZUB_STRESS_DEFAULT
#define ZUB_STRESS_DEFAULT 10'000'000L
#endif

namespace {

long stress_items() {
  if (const char* e = std::getenv("ZUB_QELEM_STRESS_ITEMS")) {
    long n = std::atol(e);
    if (n > 0) return n;
  }
  return ZUB_STRESS_DEFAULT;
}

constexpr int kProducers = 4;

// Runs whatever is queued, with no limit.
void drain_queue() {
  int32_t old = sched_setqueuethrottle(1 << 30, nullptr);
  while (zub::qelem_queuedcount() > 0) sched_dequeue();
  sched_setqueuethrottle(old, nullptr);
}

// One element of a producer's pool. The producer may set it only while nothing is outstanding;
// the run clears the mark, so every set of it is one item that must run once.
struct QelemSlot {
  qelem* q = nullptr;
  std::atomic<int> outstanding{0};
  long runs = 0;        // written by the consumer only
  long duplicates = 0;  // runs that found nothing outstanding
};

void slot_run(QelemSlot* s) {
  if (s->outstanding.exchange(0, std::memory_order_acq_rel) != 1) ++s->duplicates;
  ++s->runs;
}

TEST(QueueThreads, ItemsSetFromFourThreadsRunExactlyOnce) {
  drain_queue();
  const long total = stress_items();
  const long per_producer = total / kProducers;
  constexpr int kPool = 64;

  std::vector<std::unique_ptr<QelemSlot[]>> pools;
  for (int p = 0; p < kProducers; ++p) {
    pools.emplace_back(new QelemSlot[kPool]);
    for (int i = 0; i < kPool; ++i)
      pools.back()[i].q = qelem_new(&pools.back()[i], zub::to_method(&slot_run));
  }

  std::atomic<int> finished{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      QelemSlot* pool = pools[size_t(p)].get();
      long made = 0;
      int i = 0, idle_rounds = 0;
      while (made < per_producer) {
        QelemSlot& s = pool[i];
        i = (i + 1) % kPool;
        if (s.outstanding.load(std::memory_order_acquire) != 0) {
          if (++idle_rounds >= kPool) {
            idle_rounds = 0;
            std::this_thread::yield();
          }
          continue;
        }
        idle_rounds = 0;
        s.outstanding.store(1, std::memory_order_release);
        // Some go to the front, which takes the queue lock while others push.
        if (made % 61 == 0) {
          qelem_front(s.q);
        } else {
          qelem_set(s.q);
        }
        ++made;
      }
      finished.fetch_add(1, std::memory_order_release);
    });
  }

  auto count_runs = [&] {
    long runs = 0;
    for (auto& pool : pools)
      for (int i = 0; i < kPool; ++i) runs += pool[i].runs;
    return runs;
  };
  long runs = 0;
  const long expected = per_producer * kProducers;
  for (;;) {
    sched_dequeue();  // the default throttle: 10 per pass
    if (finished.load(std::memory_order_acquire) == kProducers &&
        zub::qelem_queuedcount() == 0) {
      runs = count_runs();
      break;  // nothing left anywhere: what has not run is lost
    }
  }
  for (auto& t : producers) t.join();

  long duplicates = 0;
  for (auto& pool : pools) {
    for (int i = 0; i < kPool; ++i) {
      duplicates += pool[i].duplicates;
      EXPECT_EQ(pool[i].outstanding.load(), 0);
      qelem_free(pool[i].q);
    }
  }
  EXPECT_EQ(runs, expected);
  EXPECT_EQ(duplicates, 0);
}

// Deferred calls from several threads keep each thread's order.
struct receiver {
  object ob;
};
zubclass* receiver_class() {
  static zubclass* c = class_new("qtt_receiver", nullptr, nullptr, sizeof(receiver), nullptr, 0);
  return c;
}

long g_next[kProducers];
long g_out_of_order = 0;
long g_received = 0;

void receive(receiver*, symbol*, long argc, atom* argv) {
  if (argc != 2) {
    ++g_out_of_order;
    return;
  }
  long p = atom_getlong(argv);
  long seq = atom_getlong(argv + 1);
  if (p < 0 || p >= kProducers || seq != g_next[p]) ++g_out_of_order;
  if (p >= 0 && p < kProducers) g_next[p] = seq + 1;
  ++g_received;
}

TEST(QueueThreads, DeferredCallsFromFourThreadsRunOnceInEachThreadsOrder) {
  drain_queue();
  const long per_producer = std::max(1L, stress_items() / 20 / kProducers);
  for (long& n : g_next) n = 0;
  g_out_of_order = 0;
  g_received = 0;
  auto* x = static_cast<receiver*>(object_alloc(receiver_class()));
  symbol* sel = gensym("item");

  std::atomic<int> finished{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      atom av[2];
      for (long i = 0; i < per_producer; ++i) {
        atom_setlong(av, p);
        atom_setlong(av + 1, int32_t(i));
        defer_low(x, zub::to_method(&receive), sel, 2, av);
      }
      finished.fetch_add(1, std::memory_order_release);
    });
  }
  for (;;) {
    sched_dequeue();
    if (finished.load(std::memory_order_acquire) == kProducers && zub::qelem_queuedcount() == 0)
      break;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(g_received, per_producer * kProducers);
  EXPECT_EQ(g_out_of_order, 0);
  for (long n : g_next) EXPECT_EQ(n, per_producer);
  object_free(x);
}

// Set, front and unset of shared elements race with the pass: nothing is lost from the queue's
// own accounting, nothing runs that was not set, and everything ends idle.
std::atomic<long> g_shared_runs{0};
void shared_run(void*) { g_shared_runs.fetch_add(1, std::memory_order_relaxed); }

TEST(QueueThreads, SetFrontAndUnsetOfSharedElementsRaceWithThePass) {
  drain_queue();
  constexpr int kShared = 32;
  const long ops = std::max(1000L, stress_items() / 50);
  qelem* shared[kShared];
  for (auto& q : shared) q = qelem_new(nullptr, zub::to_method(&shared_run));
  g_shared_runs = 0;

  std::atomic<long> requests{0};
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(uint32_t(t) * 7919u + 1u);
      long mine = 0;
      for (long i = 0; i < ops; ++i) {
        qelem* q = shared[rng() % kShared];
        switch (rng() % 4) {
          case 0:
          case 1:
            qelem_set(q);
            ++mine;
            break;
          case 2:
            qelem_front(q);
            ++mine;
            break;
          default:
            qelem_unset(q);
            break;
        }
      }
      requests.fetch_add(mine);
      finished.fetch_add(1, std::memory_order_release);
    });
  }
  while (finished.load(std::memory_order_acquire) < 3) sched_dequeue();
  for (auto& t : threads) t.join();
  drain_queue();
  EXPECT_EQ(zub::qelem_queuedcount(), 0);
  EXPECT_LE(g_shared_runs.load(), requests.load());
  EXPECT_GT(g_shared_runs.load(), 0);
  for (qelem* q : shared) {
    EXPECT_EQ(q->state.load(), zub::QELEM_IDLE);
    qelem_free(q);
  }
}

TEST(RingThreads, OneProducerAndOneConsumerPassEveryValueInOrder) {
  const uint32_t n = uint32_t(std::min(stress_items() / 10, 1'000'000L));
  lockfreequeue* ring = lockfreequeue_new(64, sizeof(uint32_t));
  ASSERT_NE(ring, nullptr);
  std::thread producer([&] {
    for (uint32_t i = 0; i < n;) {
      if (lockfreequeue_push(ring, &i) == 0) {
        ++i;
      } else {
        std::this_thread::yield();
      }
    }
  });
  uint32_t expected = 0, wrong = 0;
  while (expected < n) {
    uint32_t v;
    if (lockfreequeue_pop(ring, &v) == 0) {
      if (v != expected) ++wrong;
      expected = v + 1;
    } else {
      std::this_thread::yield();
    }
  }
  producer.join();
  EXPECT_EQ(wrong, 0u);
  uint32_t v;
  EXPECT_EQ(lockfreequeue_pop(ring, &v), 1);
  lockfreequeue_free(ring);
}

// Values queued from two threads reach the function once each, through polls of the global
// scheduler on this thread.
std::vector<int> g_seen;
void seen(void*, intptr_t value) { ++g_seen[size_t(value)]; }

TEST(RingThreads, ScheduleQueueTakesValuesFromSeveralThreads) {
  const int per_thread = int(std::max(100L, std::min(stress_items() / 500, 20'000L)));
  g_seen.assign(size_t(per_thread) * 2, 0);
  zub::test::SchedTime time;
  schedule_queue_record* sq = schedule_queue_new(nullptr, zub::to_method(&seen));
  ASSERT_NE(sq, nullptr);
  std::atomic<int> finished{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < 2; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < per_thread;) {
        if (schedule_queue(sq, intptr_t(p * per_thread + i)) == 0) {
          ++i;
        } else {
          std::this_thread::yield();
        }
      }
      finished.fetch_add(1);
    });
  }
  double at = 0;
  while (finished.load() < 2) time.poll_at(at += 1.0);
  for (auto& t : producers) t.join();
  object_free(sq);  // runs the queue once more
  int missing = 0, twice = 0;
  for (int c : g_seen) {
    missing += c == 0;
    twice += c > 1;
  }
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(twice, 0);
}

}  // namespace

// The file's macros end with it (sources are compiled in batches).
#undef ZUB_STRESS_DEFAULT
