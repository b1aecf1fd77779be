// Sends on several threads at once: each thread keeps its own depth and stack guard, an
// overflow unwinding on one thread disables only the patcher concerned, and sends in other
// patchers go on meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"
#include "kernel/services.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/manual_pump.h"

namespace {

using zub::test::HookGuard;
using zub::test::ManualPump;
using zub::test::S;

struct OutletCounter {
  object ob;
  outlet* out;
  std::atomic<long> received;
  long deepest;  // written by the one thread that runs the object's loop
};

// Every int goes out again, one higher: connected to itself, an endless loop.
void* outlet_counter_int(OutletCounter* x, long n) {
  x->received.fetch_add(1, std::memory_order_relaxed);
  if (n > x->deepest) x->deepest = n;
  if (outlet_get(x->out) == x) outlet_int(x->out, n + 1);
  return nullptr;
}

zubclass* outlet_counter_class() {
  static zubclass* c = [] {
    zubclass* k =
        class_new("io_thread_counter", nullptr, nullptr, long(sizeof(OutletCounter)), nullptr, 0);
    class_addmethod(k, zub::to_method(&outlet_counter_int), "int", ATYPE_LONG, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

OutletCounter* outlet_counter(object* patcher) {
  auto* x = static_cast<OutletCounter*>(object_alloc(outlet_counter_class()));
  x->out = c_outlet_new(x, S("int"));
  object_obex_store(x, S("#P"), patcher);
  return x;
}

std::vector<object*> g_shown;  // the patchers shown the message, on the main thread
std::vector<object*> g_listeners;
void record(object* patcher, object*, const char*, object* listener, long, const char*, const char*,
            long) {
  g_shown.push_back(patcher);
  g_listeners.push_back(listener);
}

TEST(OutletThreads, OverflowsOnTwoThreadsDisableOnlyTheirPatchers) {
  g_shown.clear();
  g_listeners.clear();
  HookGuard<decltype(zub::PatcherServices::jpatcher_error_obtrusive_owner)> show(
      zub::patcher_services().jpatcher_error_obtrusive_owner, record);
  ManualPump pump;
  pump.on_dequeue([] { sched_dequeue(); });

  OutletCounter* p1 = static_cast<OutletCounter*>(object_alloc(outlet_counter_class()));
  OutletCounter* p2 = static_cast<OutletCounter*>(object_alloc(outlet_counter_class()));
  OutletCounter* p3 = static_cast<OutletCounter*>(object_alloc(outlet_counter_class()));
  OutletCounter* loop1 = outlet_counter(&p1->ob);
  OutletCounter* loop2 = outlet_counter(&p2->ob);
  OutletCounter* sender = outlet_counter(&p3->ob);
  OutletCounter* sink = outlet_counter(&p3->ob);
  outlet_add(loop1->out, loop1);
  outlet_add(loop2->out, loop2);
  outlet_add(sender->out, sink);

  std::atomic<int> running{2};
  auto run = [&](OutletCounter* loop) {
    outlet_int(loop->out, 0);
    outlet_thread_destroy();
    running.fetch_sub(1);
  };
  std::thread t1(run, loop1);
  std::thread t2(run, loop2);
  long sent = 0, refused = 0;
  while (running.load() > 0 || sent < 1000) {
    if (outlet_int(sender->out, 1)) {
      ++sent;
    } else {
      ++refused;
    }
  }
  t1.join();
  t2.join();
  EXPECT_EQ(refused, 0) << "the third patcher was never disabled";
  EXPECT_EQ(sink->received.load(), sent);
  EXPECT_GT(loop1->deepest, 100);
  EXPECT_GT(loop2->deepest, 100);

  pump.pump_until_idle();
  ASSERT_EQ(g_shown.size(), 2u);
  EXPECT_TRUE((g_shown[0] == &p1->ob && g_shown[1] == &p2->ob) ||
              (g_shown[0] == &p2->ob && g_shown[1] == &p1->ob));
  EXPECT_EQ(outlet_int(loop1->out, 0), nullptr);
  EXPECT_EQ(outlet_int(loop2->out, 0), nullptr);
  EXPECT_EQ(zub::outlet_insideoverflow(), 2);
  for (object* l : g_listeners) object_method(l, S("errordismissed"), 0L);
  EXPECT_EQ(zub::outlet_insideoverflow(), 0);

  outlet_rm(loop1->out, loop1);
  EXPECT_EQ(outlet_int(loop1->out, 0), reinterpret_cast<void*>(intptr_t(1)));
  for (OutletCounter* x : {loop1, loop2, sender, sink, p1, p2, p3}) object_free(x);
}

// The route an outlet keeps for its one plain cord is published as one unit: a thread reading it
// while another rewires the cord sees a receiver and the method cached for that receiver, never
// one with the other's method.
void* route_a(OutletCounter*, long) { return nullptr; }
void* route_b(OutletCounter*, long) { return nullptr; }

TEST(OutletThreads, TheRouteIsReadAsOneUnitWhileCordsChange) {
  static zubclass* ca = [] {
    zubclass* k = class_new("io_route_a", nullptr, nullptr, long(sizeof(OutletCounter)), nullptr, 0);
    class_addmethod(k, zub::to_method(&route_a), "int", ATYPE_LONG, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  static zubclass* cb = [] {
    zubclass* k = class_new("io_route_b", nullptr, nullptr, long(sizeof(OutletCounter)), nullptr, 0);
    class_addmethod(k, zub::to_method(&route_b), "int", ATYPE_LONG, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  auto* src = static_cast<OutletCounter*>(object_alloc(outlet_counter_class()));
  src->out = c_outlet_new(src, S("int"));
  void* a = object_alloc(ca);
  void* b = object_alloc(cb);
  outlet_add(src->out, a);
  std::atomic<bool> stop{false};
  std::atomic<long> seen{0}, mixed{0};
  std::thread reader([&] {
    // Both readers: the whole route, and the receiver with its method as a typed send reads it.
    for (bool whole = true; !stop.load(std::memory_order_relaxed); whole = !whole) {
      void* target = nullptr;
      method fn = nullptr;
      zubclass* cls = nullptr;
      const bool read = whole ? zub::outlet_read_route(src->out, &target, &fn, &cls)
                              : zub::outlet_read_route_part(src->out, &outlet::route_fn,
                                                            &target, &fn);
      if (!read || !target) continue;
      seen.fetch_add(1, std::memory_order_relaxed);
      const bool ok = (target == a && fn == zub::to_method(&route_a)) ||
                      (target == b && fn == zub::to_method(&route_b));
      if (!ok) mixed.fetch_add(1, std::memory_order_relaxed);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    void* from = i % 2 ? b : a;
    void* to = i % 2 ? a : b;
    outlet_rm(src->out, from);
    outlet_add(src->out, to);
  }
  while (seen.load() < 100) std::this_thread::yield();
  stop = true;
  reader.join();
  EXPECT_EQ(mixed.load(), 0);
  object_free(src);
  object_free(a);
  object_free(b);
}

// Two threads send two selectors by name through the same untyped outlet at once, while the
// look-up epoch moves on: each message reaches the method of its own selector, whatever the
// connections and the outlet's route keep meanwhile. Through one cord and through two.
struct Pair {
  object ob;
  std::atomic<long> calls;
  std::atomic<long> wrong;
};
void* pair_a(Pair* x, symbol* s, long, atom*) {
  x->calls.fetch_add(1, std::memory_order_relaxed);
  if (s != gensym("pair_a")) x->wrong.fetch_add(1, std::memory_order_relaxed);
  return nullptr;
}
void* pair_b(Pair* x, long n) {
  x->calls.fetch_add(1, std::memory_order_relaxed);
  if (n != 2) x->wrong.fetch_add(1, std::memory_order_relaxed);
  return nullptr;
}

TEST(OutletThreads, SelectorsKeptWhileTwoThreadsSendStayPaired) {
  static zubclass* c = [] {
    zubclass* k = class_new("io_pair", nullptr, nullptr, long(sizeof(Pair)), nullptr, 0);
    class_addmethod(k, zub::to_method(&pair_a), "pair_a", ATYPE_GIMME, 0);
    class_addmethod(k, zub::to_method(&pair_b), "pair_b", ATYPE_LONG, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  for (int cords : {1, 2}) {
    SCOPED_TRACE(cords);
    outlet* out = c_outlet_new(nullptr, nullptr);
    std::vector<Pair*> receivers;
    for (int i = 0; i < cords; ++i) {
      receivers.push_back(static_cast<Pair*>(object_alloc(c)));
      outlet_add(out, receivers.back());
    }
    constexpr int kSends = 20000;
    auto sender = [out](bool a_first) {
      atom av[1];
      for (int i = 0; i < kSends; ++i) {
        const bool a = (i % 2 == 0) == a_first;
        atom_setlong(av, a ? 1 : 2);
        outlet_anything(out, gensym(a ? "pair_a" : "pair_b"), 1, av);
      }
    };
    std::atomic<bool> stop{false};
    std::thread first(sender, true), second(sender, false);
    std::thread epochs([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        zub::lookup_epoch_bump();
        std::this_thread::yield();
      }
    });
    first.join();
    second.join();
    stop = true;
    epochs.join();
    for (Pair* r : receivers) {
      EXPECT_EQ(r->calls.load(), 2 * kSends);
      EXPECT_EQ(r->wrong.load(), 0);
      object_free(r);
    }
    object_free(out);
  }
}

}  // namespace
