// Named hubs under real threads: a scheduler thread sends while another scheduler thread
// delivers queued copies and the main thread keeps adding and removing receivers (and with them
// whole peers); threads that take and drop the same name.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/namedhub.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/scheduler.h"

namespace {

struct NamedhubCounter {
  object ob;
  std::vector<long>* values;  // every value heard, in order, or null
  std::atomic<int> count;
};

void* namedhub_counter_int(NamedhubCounter* x, long n) {
  if (x->values) x->values->push_back(n);
  x->count.fetch_add(1, std::memory_order_relaxed);
  return nullptr;
}

zubclass* counter_class() {
  static zubclass* c = [] {
    zubclass* k =
        class_new("through_threads_counter", nullptr, nullptr, sizeof(NamedhubCounter), nullptr, 0);
    class_addmethod(k, zub::to_method(&namedhub_counter_int), "int", ATYPE_LONG, 0);
    return k;
  }();
  return c;
}

NamedhubCounter* counter(std::vector<long>* values = nullptr) {
  auto* x = static_cast<NamedhubCounter*>(object_alloc(counter_class()));
  x->values = values;
  return x;
}

void namedhub_count_done(void* arg) {
  static_cast<std::atomic<int>*>(arg)->fetch_add(1);
}

// The sender: a clock of scheduler A that sends the next number through the hub.
struct Sender {
  through* hub;
  zubscheduler* sched;
  std::atomic<int>* done;
  long next = 0;
  static void tick(Sender* x) {
    atom a;
    atom_setlong(&a, int32_t(x->next));
    through_scheduler_sendit_extended(x->hub, x->sched, nullptr, 0, gensym("int"), 1, &a,
                                      &namedhub_count_done, x->done);
    x->next += 1;
  }
};

TEST(ThroughThreads, SendsAndDeliveriesRunWhileReceiversAndPeersComeAndGo) {
  constexpr long kSends = 1500;
  through* h = through_new(gensym("through_threads_hub"));
  ASSERT_NE(h, nullptr);
  zubscheduler* a = scheduler_new();
  zubscheduler* b = scheduler_new();
  zubscheduler* c = scheduler_new();
  for (zubscheduler* s : {a, b, c}) scheduler_settime(s, 1);

  std::vector<long> kept;
  NamedhubCounter* keeper = counter(&kept);  // stays on B's peer throughout
  through_add(h, b, keeper);
  NamedhubCounter* on_a = counter();
  NamedhubCounter* on_b = counter();
  NamedhubCounter* on_c = counter();

  std::atomic<int> done{0};
  std::atomic<bool> sent{false};
  std::atomic<bool> churned{false};
  Sender sender{h, a, &done};
  zubclock* tick = clock_new_withscheduler(&sender, zub::to_method(&Sender::tick), a);

  std::thread ta([&] {
    for (long i = 0; i < kSends; ++i) {
      const double t = double(10 + i);
      clock_fset(tick, t);
      // A run finds the region busy while the main thread connects a receiver of A: again.
      while (sender.next == i) {
        scheduler_run(a, t);
        std::this_thread::yield();
      }
    }
    sent = true;
  });
  std::thread tb([&] {
    while (!churned) {
      scheduler_run(b, 1.0e9);
      std::this_thread::yield();
    }
    scheduler_run(b, 1.0e9);
  });

  // The main thread: receivers of A (delivered on A's thread at once), of B (beside the keeper)
  // and of C (whose scheduler never runs: its peer goes with its queued copies).
  while (!sent) {
    through_add(h, c, on_c);
    through_add(h, a, on_a);
    through_add(h, b, on_b);
    std::this_thread::yield();
    through_rm(h, a, on_a);
    through_rm(h, c, on_c);
    through_rm(h, b, on_b);
  }
  churned = true;
  ta.join();
  tb.join();

  ASSERT_EQ(long(kept.size()), kSends);
  for (long i = 0; i < kSends; ++i) ASSERT_EQ(kept[size_t(i)], i);
  EXPECT_EQ(through_findpeer(h, a), nullptr);
  EXPECT_EQ(through_findpeer(h, c), nullptr);
  EXPECT_EQ(done.load(), kSends);  // every copy released exactly once, none lost

  through_rm(h, b, keeper);
  EXPECT_EQ(through_findpeer(h, b), nullptr);
  through_detach(h);
  clock_free(tick);
  for (NamedhubCounter* x : {keeper, on_a, on_b, on_c}) object_free(x);
  for (zubscheduler* s : {a, b, c}) object_free(s);
}

TEST(ThroughThreads, ThreadsTakingAndDroppingOneNameNeverMeetAFreedHub) {
  symbol* name = gensym("through_threads_name");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([name] {
      for (int i = 0; i < 500; ++i) {
        through* h = through_new(name);
        ASSERT_NE(h, nullptr);
        through_scheduler_int(h, nullptr, nullptr, 0, i);
        through_detach(h);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(name->thing, nullptr);
}

}  // namespace
