/*
 * Creates, publishes and tears down the one application-loop object, and passes work requests from
 * other threads to its pump. Start-up hands the host to the constructor through file globals,
 * copies the event interval, then stores the object in an atomic pointer that the triggers read.
 * Shutdown takes two calls in order: detach unpublishes the object and waits out running triggers,
 * then release frees it. Nested run loops share one depth counter, which quit lowers.
 */
#include "app/zubapplication.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "app/program.h"
#include "app/pump.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"

namespace {

zubclass* g_zubapplication_class = nullptr;

// The application-loop object that triggers reach, and the number of triggers under way: shutdown
// clears the pointer and then waits for the count to reach 0 before the pump may go.
std::atomic<zubapplication*> g_app{nullptr};
std::atomic<int> g_triggering{0};
// Detached at shutdown, freed once the timer thread has stopped.
zubapplication* g_detached = nullptr;

// What the constructor takes (the class's constructor has no arguments).
zub::PumpHost* g_new_host = nullptr;
const zub::PumpWork* g_new_work = nullptr;

// The attribute is read as a whole number and widened to double; without a program object or a
// pump, the pump keeps the interval it has.
void copy_eventinterval(zubapplication* x) {
  void* program = zub_program();
  if (!program || !x->pump) return;
  x->pump->set_eventinterval(double(object_attr_getlong(program, gensym("eventinterval"))));
}

void* zubapplication_new() {
  auto* x = static_cast<zubapplication*>(object_alloc(g_zubapplication_class));
  if (!x) return nullptr;
  x->rundepth = 0;
  x->host = g_new_host;
  x->pump = g_new_work ? new zub::MainThreadEventHandler(*x->host, *g_new_work)
                       : new zub::MainThreadEventHandler(*x->host);
  x->host->pump = x->pump;
  gensym("zubapplication")->thing = x;
  if (void* program = zub_program()) object_attach_byptr(x, program);
  return x;
}

void zubapplication_free(zubapplication* x) {
  // Detaching comes first because a notification arriving later would make copy_eventinterval use
  // a pump that is being deleted.
  if (void* program = zub_program()) object_detach_byptr(x, program);
  // The symbol is cleared only if it still names this object, so a binding made since then
  // survives.
  if (gensym("zubapplication")->thing == x) gensym("zubapplication")->thing = nullptr;
  // The host goes first: with it go its queued message and its timer, so no dispatch can
  // reach the pump afterwards.
  if (x->host) x->host->pump = nullptr;
  delete x->host;
  x->host = nullptr;
  delete x->pump;
  x->pump = nullptr;
}

long zubapplication_notify(zubapplication* x, symbol*, symbol* msg, void* sender, void* data) {
  if (msg != gensym("attr_modified") || !sender || sender != zub_program() || !data) return 0;
  auto* name = static_cast<symbol*>(object_method(data, gensym("getname")));
  if (name == gensym("eventinterval")) copy_eventinterval(x);
  return 0;
}

long run_direct(zubapplication* x) { return zubapplication_run(x); }
long quit_direct(zubapplication* x, long flag) { return zubapplication_quit(x, flag); }

// The attempt is made once: if class_new fails, the class pointer stays null and later inits just
// delete their host.
void zubapplication_make_class() {
  static std::once_flag once;
  std::call_once(once, [] {
    zubclass* c = class_new("zubapplication", zub::to_method(&zubapplication_new),
                            zub::to_method(&zubapplication_free), long(sizeof(zubapplication)),
                            nullptr, 0);
    if (!c) return;
    zub::add_direct<&run_direct>(c, "run");
    zub::add_direct<&quit_direct>(c, "quit");
    zub::add_direct<&zubapplication_notify>(c, "notify");
    class_register(gensym("nobox"), c);
    g_zubapplication_class = c;
  });
}

template <void (zub::MainThreadEventHandler::*Trigger)()>
void trigger_through() {
  // Sequentially consistent with zubapplication_detach: a trigger that saw the object is
  // counted before shutdown looks at the count.
  g_triggering.fetch_add(1);
  // Loading the pointer before counting would let detach swap it out and read a count of 0 in
  // between, so the pump could be freed during this call.
  if (zubapplication* x = g_app.load()) (x->pump->*Trigger)();
  g_triggering.fetch_sub(1);
}

}  // namespace

void zubapplication_init(zub::PumpHost* host) {
  zubapplication_init_with(host, zub::PumpWork::standard());
}

void zubapplication_init_with(zub::PumpHost* host, const zub::PumpWork& work) {
  if (!host) return;
  zubapplication_make_class();
  // The host belongs to this function from here on, so a refused second init deletes it too.
  if (!g_zubapplication_class || g_app.load()) {
    delete host;
    return;
  }
  g_new_host = host;
  g_new_work = &work;
  auto* x = static_cast<zubapplication*>(object_new(gensym("nobox"), gensym("zubapplication")));
  g_new_host = nullptr;
  g_new_work = nullptr;
  if (!x) {
    delete host;
    return;
  }
  // The interval is set before the object is published, so the first trigger already finds it in
  // place; the two triggers below need the stored pointer to have any effect.
  copy_eventinterval(x);
  g_app.store(x);
  zubapplication_triggersysqelemdequeue();
  zubapplication_triggerscheddequeue();
}

zubapplication* zubapplication_get() { return g_app.load(); }

// Must not be called from inside a trigger, whose own count would keep the wait from ending.
void zubapplication_detach() {
  zubapplication* x = g_app.exchange(nullptr);
  while (g_triggering.load() != 0) std::this_thread::yield();
  if (x) g_detached = x;
}

void zubapplication_release() {
  zubapplication* x = g_detached;
  g_detached = nullptr;
  if (x) object_free(x);
}

void zubapplication_triggerscheddequeue() {
  trigger_through<&zub::MainThreadEventHandler::triggerSchedDequeue>();
}

void zubapplication_triggersysqelemdequeue() {
  trigger_through<&zub::MainThreadEventHandler::triggerSysqelemDequeue>();
}

void zubapplication_triggerschedpoll() {
  trigger_through<&zub::MainThreadEventHandler::triggerSchedPoll>();
}

long zubapplication_run(zubapplication* x) {
  if (!x || !x->host) return 0;
  const int32_t depth = ++x->rundepth;
  // Each loop remembers its own depth. With two nested loops the count is 2; one quit makes it 1,
  // so the inner loop ends and the outer, at depth 1, goes on. Two quits before the inner loop
  // checks make it 0 and end both.
  while (x->rundepth == depth && !x->host->quitting()) {
    x->host->run_for(10);
    x->host->call_pending_timers();
  }
  return 0;
}

long zubapplication_quit(zubapplication* x, long flag) {
  if (!x) return 0;
  // While a loop runs the flag is ignored, and the loop stops only when it next tests its
  // condition, after the current pass.
  if (x->rundepth > 0)
    --x->rundepth;
  else if (flag && x->host)
    x->host->quit();
  return 0;
}
