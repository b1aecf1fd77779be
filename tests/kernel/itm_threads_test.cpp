// Time models and other threads: notifications from threads that run no scheduler are applied on
// the model's scheduler, and itm clocks are set and unset from several threads while the
// scheduler runs the events.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/itm.h"
#include "kernel/sched/itmclock.h"
#include "kernel/system/systhread.h"
#include "tests/support/atoms.h"
#include "tests/support/sched_time.h"
#include "tests/support/threads.h"

namespace {

using zub::test::S;
using zub::test::SchedTime;

class ItmThreads : public ::testing::Test {
 protected:
  ItmThreads() {
    static int serial = 0;
    m = itm_new(S(("itm_threads_" + std::to_string(++serial)).c_str()), nullptr, nullptr);
    itm_reference(m);
    object_attr_setfloat(m, S("tempo"), 125.0f);  // a tick a millisecond
  }
  ~ItmThreads() override { itm_dereference(m); }
  double T(double offset) const { return time.base() + offset; }

  SchedTime time;
  itm* m = nullptr;
};

TEST_F(ItmThreads, NotificationsFromOtherThreadsWaitForTheModelsScheduler) {
  double tempo = 90.0;
  double seek[2] = {0.0, 480.0};
  std::thread host([&] {
    itm_notify(m, nullptr, S("tempo"), nullptr, &tempo);
    itm_notify(m, nullptr, S("seek"), nullptr, seek);
  });
  host.join();
  std::thread audio([&] {
    systhread_markasaudiothread_begin();
    const itm_timesig_change ts{5, 4, 0.0, 1};
    itm_notify(m, nullptr, S("timesigchanged"), nullptr, const_cast<itm_timesig_change*>(&ts));
    systhread_markasaudiothread_end();
  });
  audio.join();
  // The data was copied: what the callers passed may be gone by now.
  tempo = 0;
  seek[1] = -1;
  EXPECT_EQ(itm_gettempo(m), 125);
  EXPECT_EQ(m->anchorpos, 0);
  EXPECT_EQ(m->tsnum, 4);
  time.poll(T(0));
  EXPECT_EQ(itm_gettempo(m), 90);
  EXPECT_EQ(m->anchorpos, 480);
  EXPECT_EQ(m->tsnum, 5);
}

struct Event {
  itmclock* clock = nullptr;
  std::atomic<int> fired{0};
};

void event_fn(Event* e) { e->fired.fetch_add(1, std::memory_order_relaxed); }

TEST_F(ItmThreads, ClocksAreSetAndUnsetFromManyThreadsWhileEventsRun) {
  constexpr int kSetters = 3;
  constexpr int kPerThread = 400;
  std::vector<std::unique_ptr<Event>> events;
  for (int i = 0; i < kSetters * kPerThread; ++i) {
    events.push_back(std::make_unique<Event>());
    Event* e = events.back().get();
    e->clock = itmclock_new(e, nullptr, zub::to_method(&event_fn), nullptr, 0);
  }
  time.poll(T(0));
  itm_resume(m);
  std::atomic<int> setters_done{0};
  std::vector<char> kept(events.size(), 0);
  zub::test::run_together(kSetters + 1, [&](int t) {
    if (t == kSetters) {
      // The scheduler's thread: polls on until the setters are done.
      double now = 0;
      while (setters_done.load() < kSetters) time.poll(T(now += 0.5));
      return;
    }
    std::mt19937 rng(uint32_t(t + 1));
    std::uniform_real_distribution<double> delay(0.0, 40.0);
    for (int i = 0; i < kPerThread; ++i) {
      const size_t n = size_t(t * kPerThread + i);
      if (i % 3 == 0) {
        // Far beyond anything the test polls: it can only leave the list by being unset.
        itmclock_delay(events[n]->clock, m, nullptr, 1.0e9 + delay(rng), 0);
        itmclock_unset(events[n]->clock);
      } else {
        itmclock_delay(events[n]->clock, m, nullptr, delay(rng), 0);
        kept[n] = 1;
      }
    }
    setters_done.fetch_add(1);
  });
  time.poll(T(1.0e6));
  for (size_t n = 0; n < events.size(); ++n) {
    EXPECT_EQ(events[n]->fired.load(), kept[n] ? 1 : 0) << n;
    EXPECT_EQ(events[n]->clock->model, nullptr) << n;
    object_free(events[n]->clock);
  }
}

}  // namespace
