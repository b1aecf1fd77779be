/*
 * Runs requests on a small pool of threads that share one queue, one list of running requests and
 * one mutex. A request is allocated and queued by its caller; a pool thread moves it to the
 * running list, calls the task and then the completion, takes it off the list and frees it. Method
 * calls use the same path, with a private task and completion around a copied argument record.
 * Cancel and join look for a request by address in the two lists and wait on a condition that the
 * pool threads signal. After termination new requests are refused until a restart.
 */
#include "kernel/sched/backgroundtask.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/systhread.h"

namespace {

constexpr int kThreads = 4;

// The record of a request made by backgroundtask_execute_method.
struct method_call {
  // The target, its selector and the copied arguments come first, then the same four for the
  // callback. The record owns both atom arrays.
  void* object;
  symbol* selector;
  long count;
  atom* atoms;
  void* cbobject;
  symbol* cbselector;
  long cbcount;
  atom* cbatoms;
};

// Made on first use and never freed: requests may be cancelled or joined from static
// destructors of other modules.
struct State {
  std::mutex m;
  std::condition_variable work;  // a request was queued, or the threads are to end
  std::condition_variable done;  // a running request finished
  std::deque<backgroundtask_request*> queue;
  std::vector<backgroundtask_request*> running;
  systhread threads[kThreads] = {};
  bool started = false;
  bool exiting = false;
  // Set by the first request and not cleared again: until then cancel and join answer 0 without
  // searching.
  bool ever_used = false;  // a request was ever made
};

State& backgroundtask_state() {
  static State* s = new State;
  return *s;
}

// The request the calling background thread is running, so that a task that cancels or joins
// its own request does not wait for itself.
thread_local backgroundtask_request* t_current = nullptr;

// The change to 0 is made without the mutex, hence the atomic store.
void set_state(backgroundtask_request* r, intptr_t v) { __atomic_store_n(&r->state, v, __ATOMIC_RELEASE); }

void* method_task(void*, void* arg, void*);
void* method_completion(void*, void* arg, void*);

// The task pointer serves as the tag: only when it is `method_task` may `argument` be read as a
// method_call.
bool is_method_call(const backgroundtask_request* r) {
  return r->task == zub::to_method(&method_task);
}

// Null stands both for no atoms and for a failed allocation; the caller tells them apart by its
// count. For n = 3 the copy takes 48 bytes.
atom* copy_atoms(long n, const atom* av) {
  if (n <= 0 || !av) return nullptr;
  auto* copy = static_cast<atom*>(sysmem_newptr(sizeof(atom) * size_t(n)));
  if (copy) atom_copy(int32_t(n), av, copy);
  return copy;
}

void free_method_call(method_call* c) {
  if (!c) return;
  sysmem_freeptr(c->atoms);
  sysmem_freeptr(c->cbatoms);
  sysmem_freeptr(c);
}

// Frees a request that never ran, with its method-call record.
void backgroundtask_drop(backgroundtask_request* r) {
  if (is_method_call(r)) free_method_call(static_cast<method_call*>(r->argument));
  sysmem_freeptr(r);
}

void* method_task(void*, void* arg, void*) {
  auto* c = static_cast<method_call*>(arg);
  atom rv;
  object_method_typed(c->object, c->selector, c->count, c->atoms, &rv);
  return nullptr;
}

void* method_completion(void*, void* arg, void*) {
  auto* c = static_cast<method_call*>(arg);
  if (c->cbobject) {
    atom rv;
    object_method_typed(c->cbobject, c->cbselector, c->cbcount, c->cbatoms, &rv);
  }
  // The completion is the last user of the record, so it frees it even when there is no callback
  // object.
  free_method_call(c);
  return nullptr;
}

bool in_list(const State& s, const backgroundtask_request* r, bool* running) {
  if (std::find(s.queue.begin(), s.queue.end(), r) != s.queue.end()) {
    *running = false;
    return true;
  }
  if (std::find(s.running.begin(), s.running.end(), r) != s.running.end()) {
    *running = true;
    return true;
  }
  return false;
}

void* backgroundtask_threadproc(void*) {
  State& s = backgroundtask_state();
  for (;;) {
    backgroundtask_request* r = nullptr;
    {
      std::unique_lock<std::mutex> lock(s.m);
      s.work.wait(lock, [&s] { return s.exiting || !s.queue.empty(); });
      // Tested before the queue is touched: on exit the waiting requests stay there for
      // backgroundtask_terminate to drop.
      if (s.exiting) break;
      r = s.queue.front();
      s.queue.pop_front();
      // Queue and running list change in one locked step, so a search never misses a request on
      // its way between them.
      s.running.push_back(r);
      set_state(r, 2);
    }
    t_current = r;
    zub::invoke<void>(r->task, r->object, r->argument, r);
    // The state is already 0 while the completion runs, yet the request stays in the running list
    // until the completion returns. Waiters therefore wait for both functions.
    set_state(r, 0);
    zub::invoke<void>(r->completion, r->object, r->argument, r);
    t_current = nullptr;
    {
      std::lock_guard<std::mutex> lock(s.m);
      s.running.erase(std::find(s.running.begin(), s.running.end(), r));
      s.done.notify_all();
    }
    // Freed only after it has left the running list, so an address found in either list under the
    // mutex still belongs to an allocated request.
    sysmem_freeptr(r);
  }
  return nullptr;
}

// Under the state's mutex.
void start_threads(State& s) {
  if (s.started) return;
  s.started = true;
  for (systhread& t : s.threads) {
    t = nullptr;
    int32_t err = systhread_create(backgroundtask_threadproc, nullptr, 0, 0, 0, &t);
    if (err != 0) {
      // A null handle marks a thread that was not created; backgroundtask_terminate skips it when
      // joining.
      t = nullptr;
      error("backgroundtask thread could not be created: %d", int(err));
    }
  }
}

// On -1 nothing was queued and `arg` still belongs to the caller.
long queue_request(void* obj, void* arg, method task, method completion, void** request,
                   long flags) {
  State& s = backgroundtask_state();
  auto* r = static_cast<backgroundtask_request*>(sysmem_newptrclear(sizeof(backgroundtask_request)));
  if (!r) return -1;
  r->flags = flags;
  r->state = 1;
  r->object = obj;
  r->argument = arg;
  r->task = task;
  r->completion = completion;
  {
    std::lock_guard<std::mutex> lock(s.m);
    if (s.exiting) {
      sysmem_freeptr(r);
      return -1;
    }
    s.ever_used = true;
    start_threads(s);
    // Written before the mutex is released: afterwards a pool thread could run and free the
    // request before the caller had its address.
    if (request) *request = r;
    s.queue.push_back(r);
  }
  s.work.notify_one();
  return 0;
}

// Gathers addresses under the mutex and releases it on return, because cancel and join, called on
// the results, lock it themselves. A result may have finished by then, so it is only good for a
// search by address.
template <class Match>
std::vector<backgroundtask_request*> backgroundtask_collect(Match match) {
  State& s = backgroundtask_state();
  std::vector<backgroundtask_request*> found;
  std::lock_guard<std::mutex> lock(s.m);
  for (backgroundtask_request* r : s.queue)
    if (match(r)) found.push_back(r);
  for (backgroundtask_request* r : s.running)
    if (match(r)) found.push_back(r);
  return found;
}

// A method call also belongs to its callback object, so purging that object cancels calls made on
// another one.
bool belongs_to(const backgroundtask_request* r, const void* obj) {
  if (r->object == obj) return true;
  if (!is_method_call(r)) return false;
  auto* c = static_cast<const method_call*>(r->argument);
  return c && (c->object == obj || c->cbobject == obj);
}

}  // namespace

long backgroundtask_execute(void* obj, void* arg, method task, method completion, void** request,
                            long flags) {
  return queue_request(obj, arg, task, completion, request, flags);
}

long backgroundtask_execute_method(void* obj, symbol* sel, long ac, atom* av, void* cbobj,
                                   symbol* cbsel, long cbac, atom* cbav, void** request,
                                   long flags) {
  auto* c = static_cast<method_call*>(sysmem_newptrclear(sizeof(method_call)));
  if (!c) return -1;
  c->object = obj;
  c->selector = sel;
  // A count without atoms becomes 0: ac = 2 with a null `av` is a call without arguments, not an
  // allocation failure in the test below.
  c->count = ac > 0 && av ? ac : 0;
  c->atoms = copy_atoms(c->count, av);
  c->cbobject = cbobj;
  c->cbselector = cbsel;
  c->cbcount = cbac > 0 && cbav ? cbac : 0;
  c->cbatoms = copy_atoms(c->cbcount, cbav);
  if ((c->count && !c->atoms) || (c->cbcount && !c->cbatoms)) {
    free_method_call(c);
    return -1;
  }
  long r = queue_request(obj, c, zub::to_method(&method_task), zub::to_method(&method_completion),
                         request, flags);
  // A refused request never reaches `method_completion`, so the record is freed here.
  if (r != 0) free_method_call(c);
  return r;
}

// Answers 0 when the request was taken off the queue before it ran, and its completion is then not
// called either. Answers 1 when it was running, or was in neither list.
long backgroundtask_cancel(void* request) {
  State& s = backgroundtask_state();
  auto* r = static_cast<backgroundtask_request*>(request);
  std::unique_lock<std::mutex> lock(s.m);
  if (!s.ever_used) return 0;
  auto q = std::find(s.queue.begin(), s.queue.end(), r);
  if (q != s.queue.end()) {
    s.queue.erase(q);
    lock.unlock();
    backgroundtask_drop(r);
    return 0;
  }
  // Running: wait until it has left the execute list, unless this is its own thread.
  if (r != t_current)
    s.done.wait(lock, [&] {
      return std::find(s.running.begin(), s.running.end(), r) == s.running.end();
    });
  return 1;
}

long backgroundtask_join(void* request) {
  State& s = backgroundtask_state();
  auto* r = static_cast<backgroundtask_request*>(request);
  std::unique_lock<std::mutex> lock(s.m);
  if (!s.ever_used) return 0;
  bool running = false;
  if (!in_list(s, r, &running)) return -1;
  // Tests both lists, since a queued request passes through the running list before it is
  // finished. A task joining its own request gets 0 at once.
  if (r != t_current) s.done.wait(lock, [&] { return !in_list(s, r, &running); });
  return 0;
}

void backgroundtask_purge_object(void* obj) {
  for (backgroundtask_request* r : backgroundtask_collect([obj](auto* r) { return belongs_to(r, obj); }))
    backgroundtask_cancel(r);
}

void backgroundtask_join_object(void* obj) {
  for (backgroundtask_request* r : backgroundtask_collect([obj](auto* r) { return belongs_to(r, obj); }))
    backgroundtask_join(r);
}

void backgroundtask_terminate() {
  State& s = backgroundtask_state();
  systhread threads[kThreads];
  std::deque<backgroundtask_request*> dropped;
  {
    std::lock_guard<std::mutex> lock(s.m);
    s.exiting = true;
    for (int i = 0; i < kThreads; ++i) {
      threads[i] = s.threads[i];
      // The handles are moved out under the mutex, and the joining is done without it, because the
      // threads need the mutex to see the exit flag and to finish their current request.
      s.threads[i] = nullptr;
    }
    s.started = false;
  }
  s.work.notify_all();
  for (systhread t : threads)
    if (t) systhread_join(t, nullptr);
  {
    std::lock_guard<std::mutex> lock(s.m);
    dropped.swap(s.queue);
  }
  for (backgroundtask_request* r : dropped) backgroundtask_drop(r);
}

namespace zub {

void backgroundtask_restart() {
  State& s = backgroundtask_state();
  std::lock_guard<std::mutex> lock(s.m);
  // `started` was already reset by backgroundtask_terminate, so clearing this flag is enough for
  // the next request to create threads.
  s.exiting = false;
}

int32_t backgroundtask_pending() {
  State& s = backgroundtask_state();
  std::lock_guard<std::mutex> lock(s.m);
  // With four long tasks running and two requests waiting this answers 6; a request counts until
  // its completion has returned.
  return int32_t(s.queue.size() + s.running.size());
}

bool backgroundtask_exiting() {
  State& s = backgroundtask_state();
  std::lock_guard<std::mutex> lock(s.m);
  return s.exiting;
}

}  // namespace zub
