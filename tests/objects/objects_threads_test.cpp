// Built-in objects used from several threads at once: the error listener list, the values of
// named hubs, and clocks moving between a setclock and the scheduler.
#include <atomic>
#include <iterator>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/scheduler.h"
#include "objects/print.h"
#include "objects/setclock.h"
#include "tests/objects/objects_fixture.h"
#include "tests/support/clock_lists.h"
#include "tests/support/threads.h"

namespace zub::test {
namespace {

// Counts what it hears, and the lists whose atoms were not all alike or whose length did not fit
// their values.
struct counter {
  object ob;
  std::atomic<int>* heard;
  std::atomic<int>* torn;
};

void* counter_error(counter* x, symbol*, long, atom*) {
  x->heard->fetch_add(1, std::memory_order_relaxed);
  return nullptr;
}

// Stored values are 3 times the atom 3 or 5 times the atom 5.
void* counter_list(counter* x, symbol*, long argc, atom* argv) {
  x->heard->fetch_add(1, std::memory_order_relaxed);
  bool whole = argc == 3 || argc == 5;
  for (long i = 0; i < argc && whole; ++i) whole = atom_getlong(&argv[i]) == argc;
  if (!whole) x->torn->fetch_add(1, std::memory_order_relaxed);
  return nullptr;
}

zubclass* counter_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("test_counter", nullptr, nullptr, long(sizeof(counter)), nullptr, 0);
    class_addmethod(k, to_method(&counter_error), "error", ATYPE_GIMME, 0);
    class_addmethod(k, to_method(&counter_list), "list", ATYPE_GIMME, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

counter* make_counter(std::atomic<int>* heard, std::atomic<int>* torn) {
  auto* x = static_cast<counter*>(object_alloc(counter_class()));
  x->heard = heard;
  x->torn = torn;
  return x;
}

class ObjectsThreadsTest : public ObjectsTest {};

TEST_F(ObjectsThreadsTest, ErrorsPostedWhileListenersComeAndGo) {
  std::atomic<int> steady_heard{0}, churn_heard{0}, torn{0};
  counter* steady = make_counter(&steady_heard, &torn);
  counter* churn = make_counter(&churn_heard, &torn);
  keep(steady);
  keep(churn);
  error_subscribe(&steady->ob);
  constexpr int kErrors = 2000;
  run_together(4, [&](int t) {
    if (t == 0) {
      for (int i = 0; i < kErrors; ++i) {
        error_subscribe(&churn->ob);
        error_unsubscribe(&churn->ob);
      }
    } else {
      for (int i = 0; i < kErrors; ++i) error("thread %d error %d", t, i);
    }
  });
  error_unsubscribe(&steady->ob);
  EXPECT_EQ(steady_heard.load(), 3 * kErrors);
  EXPECT_LE(churn_heard.load(), 3 * kErrors);
}

TEST_F(ObjectsThreadsTest, ValueStoredAndReadOnSeveralThreadsIsNeverTorn) {
  std::atomic<int> heard{0}, torn{0};
  object* writer = make("value", "threads_v 3 3 3");
  object* reader = make("value", "threads_v");
  counter* c = make_counter(&heard, &torn);
  keep(c);
  connect(reader, 0, &c->ob);
  constexpr int kRounds = 3000;
  run_together(3, [&](int t) {
    atom three[3] = {long_atom(3), long_atom(3), long_atom(3)};
    atom five[5] = {long_atom(5), long_atom(5), long_atom(5), long_atom(5), long_atom(5)};
    for (int i = 0; i < kRounds; ++i) {
      if (t == 0) typedmess(writer, gensym("list"), 3, three);
      if (t == 1) typedmess(writer, gensym("list"), 5, five);
      if (t == 2) typedmess(reader, gensym("bang"), 0, nullptr);
    }
  });
  EXPECT_EQ(heard.load(), kRounds);
  EXPECT_EQ(torn.load(), 0);
}

void nothing(void*) {}

// Clocks set on a setclock by one thread while another unsets them or sets them on the
// scheduler: each clock ends on at most one list, and the setclock's list stays whole.
TEST_F(ObjectsThreadsTest, ClocksMoveBetweenASetclockAndTheSchedulerFromTwoThreads) {
  object* box = make("setclock", "threads_sc");
  setclock* sc = objects::setclock_cast(box);
  ASSERT_NE(sc, nullptr);
  constexpr int kClocks = 16;
  constexpr int kRounds = 2000;
  zubclock* clocks[kClocks];
  for (zubclock*& c : clocks) c = clock_new(nullptr, zub::to_method(&nothing));
  // A clock that stays on the setclock's list names it for the checks.
  zubclock* anchor = clock_new(nullptr, zub::to_method(&nothing));
  setclock_fdelay(sc, anchor, 0.0);
  const std::vector<zubscheduler*> lists = {zub::clockholder_of(anchor),
                                            zub::scheduler_chaintarget(anchor->scheduler)};
  ASSERT_NE(lists[0], nullptr);
  const std::vector<zubclock*> all(std::begin(clocks), std::end(clocks));
  run_together(2, [&](int t) {
    for (int i = 0; i < kRounds; ++i) {
      zubclock* c = clocks[i % kClocks];
      if (t == 0) {
        setclock_fdelay(sc, c, double(i % 7));
      } else if (i % 2) {
        clock_unset(c);
      } else {
        clock_fdelay(c, 1.0e9);
      }
    }
  });
  // Each clock is in the one list its list word names, or in none.
  EXPECT_EQ(clock_lists_fault(lists, all), "");
  int held = 0;
  for (zubclock* c : clocks) held += zub::clockholder_of(c) ? 1 : 0;
  // The setclock fires exactly the clocks its list holds.
  send(box, "100");
  int still = 0;
  for (zubclock* c : clocks) still += zub::clockholder_of(c) ? 1 : 0;
  EXPECT_EQ(still, 0);
  EXPECT_LE(held, kClocks);
  EXPECT_EQ(clock_isset_nolock(anchor), 0);
  EXPECT_EQ(clock_lists_fault(lists, all), "");
  for (zubclock* c : clocks) clock_free(c);
  clock_free(anchor);
}

}  // namespace
}  // namespace zub::test
