// Named hubs: binding and references, the order receivers hear a message in, messages queued
// from one scheduler to another and delivered there at the sender's logical time, completion
// functions, receivers that change the hub while it delivers, and receivers freed while copies
// wait for them.
#include "kernel/sched/namedhub.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/scheduler.h"
#include "tests/support/atoms.h"
#include "tests/support/recording_console.h"
#include "tests/support/sched_time.h"

namespace {

using zub::test::ConsoleRow;
using zub::test::fmt;
using zub::test::RecordingConsole;
using zub::test::S;
using zub::test::SchedTime;

// What a receiver heard: "<name> <message>", the logical time of the scheduler it heard it in
// and the thread it heard it on.
struct NamedhubHeard {
  std::string text;
  double time;
  std::thread::id thread;
};
std::vector<NamedhubHeard> g_namedhub_heard;

// A receiver. Like a `receive` box it leaves its hub when freed; its action runs after each
// message it hears.
struct Rx {
  object ob;
  const char* name;
  through* hub;
  zubscheduler* sched;
  std::function<void(Rx*)>* action;
};

std::string namedhub_atoms_text(long argc, const atom* argv) {
  std::string t;
  for (long i = 0; i < argc; ++i) {
    t += ' ';
    if (argv[i].type == ATYPE_LONG) t += std::to_string(argv[i].value.w_long);
    if (argv[i].type == ATYPE_FLOAT) t += fmt(argv[i].value.w_float);
    if (argv[i].type == ATYPE_SYMBOL) t += argv[i].value.w_sym->name;
  }
  return t;
}

void namedhub_heard(Rx* x, const std::string& what) {
  double now = 0;
  clock_getftime(&now);
  g_namedhub_heard.push_back({std::string(x->name) + " " + what, now, std::this_thread::get_id()});
  if (x->action && *x->action) (*x->action)(x);
}

void* rx_bang(Rx* x) {
  namedhub_heard(x, "bang");
  return nullptr;
}
void* namedhub_rx_int(Rx* x, long n) {
  namedhub_heard(x, "int " + std::to_string(n));
  return nullptr;
}
void* namedhub_rx_float(Rx* x, double f) {
  namedhub_heard(x, "float " + fmt(f));
  return nullptr;
}
void* namedhub_rx_list(Rx* x, symbol* s, long argc, atom* argv) {
  namedhub_heard(x, std::string(s->name) + namedhub_atoms_text(argc, argv));
  return nullptr;
}
void* rx_handlesend(Rx* x, symbol* name, symbol* s, long argc, atom* argv) {
  namedhub_heard(x, std::string("handlesend ") + name->name + " " + s->name + namedhub_atoms_text(argc, argv));
  return nullptr;
}
void rx_free(Rx* x) {
  if (x->hub) through_rm(x->hub, x->sched, x);
}

zubclass* rx_class() {
  static zubclass* c = [] {
    zubclass* k =
        class_new("through_test_rx", nullptr, zub::to_method(&rx_free), sizeof(Rx), nullptr, 0);
    class_addmethod(k, zub::to_method(&rx_bang), "bang", 0);
    class_addmethod(k, zub::to_method(&namedhub_rx_int), "int", ATYPE_LONG, 0);
    class_addmethod(k, zub::to_method(&namedhub_rx_float), "float", ATYPE_FLOAT, 0);
    class_addmethod(k, zub::to_method(&namedhub_rx_list), "list", ATYPE_GIMME, 0);
    class_addmethod(k, zub::to_method(&namedhub_rx_list), "anything", ATYPE_GIMME, 0);
    class_addmethod(k, zub::direct_method<&rx_handlesend>(), "handlesend", ATYPE_CANT, 0);
    return k;
  }();
  return c;
}

// The texts heard so far.
std::vector<std::string> texts() {
  std::vector<std::string> out;
  for (const NamedhubHeard& h : g_namedhub_heard) out.push_back(h.text);
  return out;
}

// Completion functions record themselves too.
void completed(void* arg) {
  g_namedhub_heard.push_back(
      {std::string("done ") + static_cast<const char*>(arg), 0, std::this_thread::get_id()});
}

class ThroughTest : public ::testing::Test {
 protected:
  ThroughTest() { g_namedhub_heard.clear(); }
  ~ThroughTest() override {
    // Receivers first (they leave their hubs), then the hubs' references, then schedulers.
    for (Rx* r : receivers_) object_free(r);
    for (through* h : hubs_) through_detach(h);
    for (zubscheduler* s : schedulers_) object_free(s);
  }

  through* hub(const char* name) {
    through* h = through_new(S(name));
    if (h) hubs_.push_back(h);
    return h;
  }
  // A receiver connected to the hub for the scheduler (none: the hub's own outlet).
  Rx* rx(const char* name, through* h = nullptr, zubscheduler* s = nullptr) {
    auto* r = static_cast<Rx*>(object_alloc(rx_class()));
    r->name = name;
    receivers_.push_back(r);
    if (h) {
      through_add(h, s, r);
      r->hub = h;
      r->sched = s;
    }
    return r;
  }
  void free_rx(Rx* r) {
    std::erase(receivers_, r);
    object_free(r);
  }
  zubscheduler* sched(double time) {
    zubscheduler* s = scheduler_new();
    scheduler_settime(s, time);
    scheduler_is_run_by_pluginterface(s);  // readers on the test's thread see its logical time
    schedulers_.push_back(s);
    return s;
  }

  SchedTime clock_line;
  RecordingConsole console;
  std::vector<Rx*> receivers_;
  std::vector<through*> hubs_;
  std::vector<zubscheduler*> schedulers_;
};

// Runs the function on another thread and waits for it.
std::thread::id elsewhere(const std::function<void()>& fn) {
  std::thread t(fn);
  std::thread::id id = t.get_id();
  t.join();
  return id;
}

// A clock of scheduler `s` that runs `fn` at `time`, run on a thread of its own: the way a
// private scheduler's owner sends at its logical time.
struct SendAt {
  std::function<void()> fn;
  static void tick(SendAt* x) { x->fn(); }
};
std::thread::id send_in(zubscheduler* s, double time, std::function<void()> fn) {
  SendAt at{std::move(fn)};
  zubclock* c = clock_new_withscheduler(&at, zub::to_method(&SendAt::tick), s);
  clock_fset(c, time);
  std::thread::id id = elsewhere([&] { scheduler_run(s, time); });
  clock_free(c);
  return id;
}

TEST_F(ThroughTest, AHubLivesFromItsFirstUserToItsLastAndRefusesATakenName) {
  symbol* name = S("through_test_life");
  through* a = through_new(name);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(name->thing, a);
  EXPECT_EQ(object_classname(a), S("through"));
  EXPECT_EQ(a->name, name);
  EXPECT_EQ(through_new(name), a);
  EXPECT_EQ(a->refcount, 2);
  through_detach(a);
  EXPECT_TRUE(zub::is_through(a));
  EXPECT_EQ(name->thing, a);
  through_detach(a);
  EXPECT_FALSE(zub::is_through(a));
  EXPECT_EQ(name->thing, nullptr);

  // A name bound to something else keeps it.
  symbol* taken = S("through_test_taken");
  Rx* other = rx("other");
  taken->thing = other;
  EXPECT_EQ(through_new(taken), nullptr);
  EXPECT_EQ(taken->thing, other);
  EXPECT_EQ(console.rows(),
            (std::vector<ConsoleRow>{{1, nullptr, "through_test_taken: already exists"}}));
  taken->thing = nullptr;
  EXPECT_EQ(through_new(nullptr), nullptr);
}

TEST_F(ThroughTest, FromTheMainThreadEveryReceiverHearsAtOnceInOrder) {
  through* h = hub("through_test_order");
  zubscheduler* b = sched(500);
  Rx* h1 = rx("h1", h);
  Rx* h2 = rx("h2", h);
  rx("g1", h, scheduler_getglobal());
  rx("b1", h, b);
  rx("g2", h, scheduler_getglobal());
  ASSERT_NE(through_findpeer(h, b), nullptr);
  EXPECT_EQ(through_findpeer(h, scheduler_getglobal())->refcount, 2);
  Rx* device = rx("device");

  // The hub's own receivers first (newest connection first), then each peer in the order the
  // peers were made; the device last, then the completion.
  atom a[2];
  atom_setlong(a, 7);
  atom_setsym(a + 1, S("x"));
  through_scheduler_sendit_extended(h, b, device, 0, S("list"), 2, a, &completed,
                                    const_cast<char*>("list"));
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "h2 list 7 x", "h1 list 7 x", "g2 list 7 x", "g1 list 7 x", "b1 list 7 x",
                         "device handlesend through_test_order list 7 x", "done list"}));
  for (const NamedhubHeard& r : g_namedhub_heard) EXPECT_EQ(r.thread, std::this_thread::get_id());

  // Each selector arrives as itself; the hub answers the same messages when they are sent to
  // the object its name is bound to.
  through_rm(h, nullptr, h1);
  h1->hub = nullptr;
  g_namedhub_heard.clear();
  through_scheduler_bang(h, nullptr, nullptr, 0);
  through_scheduler_float(h, nullptr, nullptr, 0, 2.5);
  atom n;
  atom_setlong(&n, 3);
  typedmess(S("through_test_order")->thing, S("int"), 1, &n);
  typedmess(S("through_test_order")->thing, S("foo"), 1, &n);
  EXPECT_EQ(texts(), (std::vector<std::string>{"h2 bang", "g2 bang", "g1 bang", "b1 bang",  //
                                               "h2 float 2.5", "g2 float 2.5", "g1 float 2.5",
                                               "b1 float 2.5",                                  //
                                               "h2 int 3", "g2 int 3", "g1 int 3", "b1 int 3",  //
                                               "h2 foo 3", "g2 foo 3", "g1 foo 3", "b1 foo 3"}));
  (void)h2;
}

TEST_F(ThroughTest, AMessageFromAnotherSchedulerArrivesThereAtTheSendersTime) {
  through* h = hub("through_test_cross");
  zubscheduler* a = sched(1000);
  zubscheduler* b = sched(500);
  rx("a1", h, a);
  rx("b1", h, b);
  rx("b2", h, b);

  const std::thread::id sender = send_in(a, 1100, [&] {
    atom v;
    atom_setlong(&v, 5);
    typedmess(h, S("int"), 1, &v);  // the hub's own message: sent from the thread's scheduler
  });
  // The sender's own receiver heard it at once on the sending thread; B's wait for B's clock.
  ASSERT_EQ(texts(), (std::vector<std::string>{"a1 int 5"}));
  EXPECT_EQ(g_namedhub_heard[0].thread, sender);
  EXPECT_EQ(g_namedhub_heard[0].time, 1100);

  scheduler_run(b, 1099.5);
  EXPECT_EQ(g_namedhub_heard.size(), 1u);
  scheduler_run(b, 1100);
  ASSERT_EQ(texts(), (std::vector<std::string>{"a1 int 5", "b2 int 5", "b1 int 5"}));
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(g_namedhub_heard[i].time, 1100);
    EXPECT_EQ(g_namedhub_heard[i].thread, std::this_thread::get_id());
  }

  // A sender's time that has passed in the receivers' scheduler already: at its next run.
  g_namedhub_heard.clear();
  scheduler_run(b, 3000);
  send_in(a, 1200, [&] { through_scheduler_bang(h, a, nullptr, 0); });
  EXPECT_EQ(texts(), (std::vector<std::string>{"a1 bang"}));
  scheduler_run(b, 3000);
  EXPECT_EQ(texts(), (std::vector<std::string>{"a1 bang", "b2 bang", "b1 bang"}));
}

TEST_F(ThroughTest, QueuedCopiesCallTheCompletionOnceTheLastTargetDelivered) {
  through* h = hub("through_test_done");
  zubscheduler* a = sched(100);
  zubscheduler* b = sched(100);
  zubscheduler* c = sched(100);
  zubscheduler* chained1 = sched(100);
  zubscheduler* chained2 = sched(100);
  scheduler_chaintoglobal(chained1, 1);
  scheduler_chaintoglobal(chained2, 1);
  rx("b1", h, b);
  rx("c1", h, c);

  // Queued on B and C: done once both delivered, on the thread that delivered last.
  send_in(a, 200, [&] {
    through_scheduler_sendit_extended(h, a, nullptr, 0, S("bang"), 0, nullptr, &completed,
                                      const_cast<char*>("1"));
  });
  EXPECT_TRUE(g_namedhub_heard.empty());
  scheduler_run(c, 200);
  EXPECT_EQ(texts(), (std::vector<std::string>{"c1 bang"}));
  scheduler_run(b, 200);
  EXPECT_EQ(texts(), (std::vector<std::string>{"c1 bang", "b1 bang", "done 1"}));

  // With bit 0 of the flags the queued targets are skipped: nothing waits, done at once.
  g_namedhub_heard.clear();
  send_in(a, 300, [&] {
    through_scheduler_sendit_extended(h, a, nullptr, THROUGH_FLAG_NOQUEUE, S("bang"), 0, nullptr,
                                      &completed, const_cast<char*>("2"));
  });
  EXPECT_EQ(texts(), (std::vector<std::string>{"done 2"}));
  scheduler_run(b, 1000);
  scheduler_run(c, 1000);
  EXPECT_EQ(texts(), (std::vector<std::string>{"done 2"}));

  // Two schedulers chained to the global one deliver at once; the flag does not matter there.
  through* k = hub("through_test_chained");
  rx("k1", k, chained2);
  g_namedhub_heard.clear();
  const std::thread::id sender = elsewhere([&] {
    through_scheduler_sendit_extended(k, chained1, nullptr, THROUGH_FLAG_NOQUEUE, S("bang"), 0,
                                      nullptr, &completed, const_cast<char*>("3"));
  });
  EXPECT_EQ(texts(), (std::vector<std::string>{"k1 bang", "done 3"}));
  EXPECT_EQ(g_namedhub_heard[0].thread, sender);
}

TEST_F(ThroughTest, ReceiversMayChangeTheHubWhileItDelivers) {
  through* h = hub("through_test_change");
  zubscheduler* g = scheduler_getglobal();
  zubscheduler* b = sched(100);
  Rx* late = nullptr;
  Rx* gone = nullptr;
  std::function<void(Rx*)> reshape = [&](Rx* self) {
    if (late) return;
    late = rx("late", h, g);  // joins this peer: not reached by this send
    rx("newpeer", h, b);      // a peer made while the hub delivers: not reached either
    free_rx(gone);            // not yet served: never hears it
    free_rx(self);            // leaves while its own message is being delivered
  };
  gone = rx("gone", h, g);
  Rx* first = rx("first", h, g);  // newest: served first
  first->action = &reshape;
  through_scheduler_int(h, nullptr, nullptr, 0, 1);
  EXPECT_EQ(texts(), (std::vector<std::string>{"first int 1"}));
  through_scheduler_int(h, nullptr, nullptr, 0, 2);
  EXPECT_EQ(texts(), (std::vector<std::string>{"first int 1", "late int 2", "newpeer int 2"}));

  // A receiver that drops the last reference to the hub: the hub goes once the send is over.
  symbol* name = S("through_test_last");
  through* last = through_new(name);
  Rx* r1 = rx("r1", last, g);
  Rx* r2 = rx("r2", last, b);
  std::function<void(Rx*)> drop = [&](Rx* self) {
    for (Rx* r : {r1, self}) {
      through_rm(last, r->sched, r);
      r->hub = nullptr;
    }
    through_detach(last);
    EXPECT_TRUE(zub::is_through(last));
  };
  r2->action = &drop;
  g_namedhub_heard.clear();
  through_scheduler_bang(last, nullptr, nullptr, 0);
  EXPECT_EQ(texts(), (std::vector<std::string>{"r1 bang", "r2 bang"}));
  EXPECT_FALSE(zub::is_through(last));
  EXPECT_EQ(name->thing, nullptr);
}

TEST_F(ThroughTest, AReceiverFreedWhileCopiesWaitGetsNothingAndTheCopiesAreReleased) {
  through* h = hub("through_test_freed");
  zubscheduler* a = sched(100);
  zubscheduler* b = sched(100);
  Rx* only = rx("only", h, b);
  send_in(a, 150, [&] {
    through_scheduler_sendit_extended(h, a, nullptr, 0, S("bang"), 0, nullptr, &completed,
                                      const_cast<char*>("first"));
  });
  through* peer = through_findpeer(h, b);
  ASSERT_NE(peer, nullptr);
  free_rx(only);  // the last receiver of B: its peer goes with the copy waiting on it
  EXPECT_EQ(through_findpeer(h, b), nullptr);
  EXPECT_FALSE(zub::is_through(peer));
  EXPECT_EQ(texts(), (std::vector<std::string>{"done first"}));
  scheduler_run(b, 1000);
  EXPECT_EQ(g_namedhub_heard.size(), 1u);

  // Receivers freed by the delivery of queued copies: an earlier receiver frees a later one,
  // and the last one leaves during its own message, so the peer goes when the delivery ends.
  g_namedhub_heard.clear();
  Rx* b1 = rx("b1", h, b);
  Rx* b2 = rx("b2", h, b);  // newest: served first
  std::function<void(Rx*)> leave = [&](Rx* self) {
    free_rx(b1);
    free_rx(self);
  };
  b2->action = &leave;
  send_in(a, 200, [&] {
    through_scheduler_int(h, a, nullptr, 0, 1);
    through_scheduler_int(h, a, nullptr, 0, 2);
  });
  scheduler_run(b, 1000);
  EXPECT_EQ(texts(), (std::vector<std::string>{"b2 int 1"}));
  EXPECT_EQ(through_findpeer(h, b), nullptr);
}

TEST_F(ThroughTest, PeersCountTheirReceivers) {
  through* h = hub("through_test_count");
  zubscheduler* b = sched(100);
  Rx* r = rx("r", h, b);
  through* peer = through_findpeer(h, b);
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(peer->scheduler, b);
  EXPECT_EQ(scheduler_fromobject(peer), b);
  EXPECT_EQ(peer->name, h->name);
  EXPECT_EQ(S("through_test_count")->thing, h);  // the peer is not bound

  // A second connection of the same receiver is refused and not counted; removing a receiver
  // that was never connected is reported and counts nothing.
  through_add(h, b, r);
  EXPECT_EQ(peer->refcount, 1);
  Rx* stranger = rx("stranger");
  through_rm(h, b, stranger);
  EXPECT_EQ(peer->refcount, 1);
  through_scheduler_bang(h, nullptr, nullptr, 0);
  EXPECT_EQ(texts(), (std::vector<std::string>{"r bang"}));
  EXPECT_EQ(console.rows(), (std::vector<ConsoleRow>{{2, &r->ob, "outlet_add: already in table"},
                                                     {3, nullptr, "outlet_rm: wasn't in table"}}));

  console.clear();
  through_add(nullptr, nullptr, r);
  through_add(nullptr, b, r);
  EXPECT_EQ(console.rows(), (std::vector<ConsoleRow>{{3, nullptr, "through_add: peer is NULL!"},
                                                     {3, nullptr, "through_add: peer is NULL!"}}));
}

TEST_F(ThroughTest, TheHubKeepsAFreshBufferOfAtomsForItsUsers) {
  through* h = hub("through_test_data");
  EXPECT_EQ(h->data, nullptr);
  atom* d = through_newdata(h, 3);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(h->data, d);
  EXPECT_EQ(h->datasize, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d[i].type, ATYPE_NOTHING);
  atom_setlong(d + 2, 9);
  atom* e = through_newdata(h, 5);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(h->datasize, 5);
  EXPECT_EQ(e[2].type, ATYPE_NOTHING);  // the old contents are not kept
  EXPECT_EQ(through_newdata(h, 0), nullptr);
  EXPECT_EQ(h->data, nullptr);
  EXPECT_EQ(h->datasize, 0);
  through_newdata(h, 2);  // freed with the hub
}

}  // namespace
