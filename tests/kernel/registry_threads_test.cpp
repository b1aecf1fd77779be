// Registration shared by threads: lookups by name (which take no lock) while other threads
// register and unregister, and clients attaching and detaching while the server notifies and
// its holders retain and release it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/notify_client.h"

namespace {

std::atomic<long> g_heard{0};

void* counting_notify(object*, symbol*, symbol*, void*, void*) {
  g_heard.fetch_add(1);
  return nullptr;
}

zubclass* node_class() {
  return zub::test::notify_client_class<&counting_notify>("rtt_node");
}

// A lookup answers nothing or exactly the object registered under that name, never another
// object and never a half-made registration.
TEST(RegistryThreads, LookupsWhileRegistering) {
  constexpr int kNames = 16;
  constexpr int kWriters = 2;
  constexpr int kReaders = 3;
  constexpr int kRounds = 400;
  symbol* ns = gensym("rtt_space");
  std::vector<symbol*> names;
  std::vector<symbol*> singles;
  std::vector<void*> objects;
  for (int i = 0; i < kNames; ++i) {
    std::string name = "rtt_" + std::to_string(i);
    names.push_back(gensym(name.c_str()));
    // The single-symbol spelling joins namespace and name, as in "obj:rtt_space:rtt_0". Building
    // these up front lets the readers compare symbol pointers instead of text.
    singles.push_back(gensym(("obj:rtt_space:" + name).c_str()));
    objects.push_back(object_alloc(node_class()));
  }

  // Counts the writers still at work. The readers keep looping until it reaches zero, so their
  // lookups overlap the registrations.
  std::atomic<int> writing{kWriters};
  // Mismatches are tallied here from every thread and checked once after the joins.
  std::atomic<long> wrong{0};
  std::atomic<long> found{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int round = 0; round < kRounds; ++round) {
        // Each writer strides by kWriters from its own index, so writer 0 takes the even names and
        // writer 1 the odd ones. No object is registered by two threads, which is why any result
        // other than success counts as wrong.
        for (int i = w; i < kNames; i += kWriters) {
          if (object_register(ns, names[i], objects[i]) != objects[i]) wrong.fetch_add(1);
          if (object_unregister(objects[i]) != ERR_NONE) wrong.fetch_add(1);
        }
      }
      writing.fetch_sub(1);
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      while (writing.load() > 0) {
        for (int i = 0; i < kNames; ++i) {
          // Null is a valid answer, since the name may be between an unregister and the next
          // register. The objects stay allocated until the readers have joined, so the pointer
          // comparison is meaningful.
          void* got = object_findregistered(ns, names[i]);
          if (got) found.fetch_add(1);
          if (got && got != objects[i]) wrong.fetch_add(1);
          symbol* split_ns = nullptr;
          symbol* split_name = nullptr;
          // A failed split is accepted; only a successful one that yields the wrong namespace or
          // name counts.
          if (reg_object_singlesym_split(singles[i], &split_ns, &split_name) == ERR_NONE &&
              (split_ns != ns || split_name != names[i]))
            wrong.fetch_add(1);
          symbol* single = reg_object_singlesym(ns, names[i]);
          if (single && single != singles[i]) wrong.fetch_add(1);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  for (int i = 0; i < kNames; ++i) {
    // Every writer's last act on a name was to unregister it, so nothing may be found once the
    // threads are done.
    EXPECT_EQ(object_findregistered(ns, names[i]), nullptr);
    object_free(objects[i]);
  }
}

// Clients attach and detach on their own threads while the server notifies and other threads
// retain and release it: afterwards nobody is left attached and the retain count is back.
TEST(RegistryThreads, ClientsComeAndGoWhileTheServerNotifies) {
  constexpr int kClients = 4;
  constexpr int kRounds = 300;
  symbol* ns = gensym("rtt_clients");
  symbol* name = gensym("rtt_server");
  void* server = object_alloc(node_class());
  ASSERT_EQ(object_register(ns, name, server), server);
  std::vector<void*> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(object_alloc(node_class()));

  // Four client threads plus the one that retains and releases make five; the main thread notifies
  // until all have finished.
  std::atomic<int> running{kClients + 1};
  std::atomic<long> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < kRounds; ++round) {
        // Each round pairs one attach with one detach, so however the threads interleave, the
        // attachments must balance to zero.
        if (object_attach(ns, name, clients[i]) != server) wrong.fetch_add(1);
        if (object_detach(ns, name, clients[i]) != ERR_NONE) wrong.fetch_add(1);
      }
      running.fetch_sub(1);
    });
  }
  threads.emplace_back([&] {
    for (int round = 0; round < kRounds; ++round) {
      // Retain comes before release, so each round lifts the count by one and then returns it to
      // where it was.
      if (object_retain(server) != ERR_NONE) wrong.fetch_add(1);
      object_release(server);
    }
    running.fetch_sub(1);
  });
  g_heard = 0;
  while (running.load() > 0) object_notify(server, gensym("tick"), nullptr);
  for (auto& t : threads) t.join();

  EXPECT_EQ(wrong.load(), 0);
  reg_object* rec = zub::reg_object_of(server);
  // Asserted rather than expected because the checks below dereference the record.
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->count, 1);
  EXPECT_EQ(zub::object_mobex(server)->retain, 1);
  EXPECT_EQ(hashtab_getsize(rec->clients), 0);
  for (void* c : clients) {
    EXPECT_EQ(zub::object_mobex(c)->attach_count, 0);
    object_free(c);
  }
  // The server is freed while still registered; the lookup that follows shows that freeing also
  // removes the name.
  object_free(server);
  EXPECT_EQ(object_findregistered(ns, name), nullptr);
}

}  // namespace
