#include "kernel/sched/namedhub.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/clock.h"
#include "kernel/system/post.h"
#include "kernel/sched/scheduler.h"
#include "kernel/system/sysmem.h"

namespace {

// A message queued on one or more peers: the selector, a copy of the atoms, and what to call once
// every peer it was queued on has delivered it. Each queue holds it once and the send that made
// it holds it until the send ends; the last hold to go frees it.
struct through_sendit_data {
  object ob;
  symbol* s;
  long argc;
  atom* argv;
  through_completion done;
  void* done_arg;
  int32_t holds;  // changed atomically
};

std::atomic<zubclass*> g_namedhub_class{nullptr};
std::atomic<zubclass*> g_data_class{nullptr};
std::once_flag g_namedhub_once;

// Serialises binding a hub to its name with the end of the hub's last reference.
std::mutex g_bind;

symbol* namedhub_sym(const char* name) {
  return gensym(name);
}

struct NamedhubSyms {
  symbol* bang = namedhub_sym("bang");
  symbol* int_ = namedhub_sym("int");
  symbol* float_ = namedhub_sym("float");
  symbol* list = namedhub_sym("list");
  symbol* handlesend = namedhub_sym("handlesend");
  symbol* sched = namedhub_sym("#S");
};
const NamedhubSyms& namedhub_syms() {
  static const NamedhubSyms s;
  return s;
}

std::atomic_ref<void*> binding(symbol* s) {
  return std::atomic_ref<void*>(s->thing);
}
std::atomic_ref<int32_t> refs(through* x) {
  return std::atomic_ref<int32_t>(x->refcount);
}

outlet* outlet_of(through* x) {
  return x->ob.outlets;
}

// ---- message copies ----

void data_free(through_sendit_data* d) {
  if (d->argv) sysmem_freeptr(d->argv);
  d->argv = nullptr;
  if (d->done) d->done(d->done_arg);
}

zubclass* data_class() {
  if (zubclass* c = g_data_class.load(std::memory_order_acquire)) return c;
  zubclass* c = class_new("through_sendit_data", nullptr, zub::to_method(&data_free),
                          long(sizeof(through_sendit_data)), nullptr, 0);
  if (!c) return nullptr;
  class_obexoffset_set(c, -1);  // a copy needs no store: freeing it takes no global region
  class_register(namedhub_sym("nobox"), c);
  g_data_class.store(c, std::memory_order_release);
  return c;
}

through_sendit_data* data_new(symbol* s, long argc, atom* argv, through_completion done,
                              void* done_arg) {
  zubclass* c = g_data_class.load(std::memory_order_acquire);
  if (!c) return nullptr;
  atom* copy = nullptr;
  if (argc > 0) {
    if (size_t(argc) > SIZE_MAX / sizeof(atom)) return nullptr;
    copy = static_cast<atom*>(sysmem_newptr(size_t(argc) * sizeof(atom)));
    if (!copy) return nullptr;
    std::memcpy(copy, argv, size_t(argc) * sizeof(atom));
  }
  auto* d = static_cast<through_sendit_data*>(object_alloc(c));
  if (!d) {
    if (copy) sysmem_freeptr(copy);
    return nullptr;
  }
  d->s = s;
  d->argc = copy ? argc : 0;
  d->argv = copy;
  d->done = done;
  d->done_arg = done_arg;
  d->holds = 1;  // the sending call's
  return d;
}

void data_hold(through_sendit_data* d) {
  std::atomic_ref<int32_t>(d->holds).fetch_add(1, std::memory_order_relaxed);
}

void data_release(through_sendit_data* d) {
  if (std::atomic_ref<int32_t>(d->holds).fetch_sub(1, std::memory_order_acq_rel) == 1)
    object_free(d);
}

// Releases every copy of a taken queue and the queue itself.
void release_pending(linklist* l) {
  if (!l) return;
  for (llelem* e = l->head; e; e = e->next)
    if (e->thing) data_release(static_cast<through_sendit_data*>(e->thing));
  linklist_chuck(l);
}

// ---- peers ----

// The hub's peer lock, made when `make` asks for it and it is missing.
systhread_rwlock peers_lock(through* x, bool make) {
  std::atomic_ref<systhread_rwlock> ref(x->peerslock);
  systhread_rwlock lock = ref.load(std::memory_order_acquire);
  if (lock || !make) return lock;
  systhread_rwlock made = nullptr;
  if (systhread_rwlock_new(&made, SYSTHREAD_RWLOCK_NORMAL) != 0 || !made) return nullptr;
  if (!ref.compare_exchange_strong(lock, made, std::memory_order_acq_rel)) {
    systhread_rwlock_free(made);
    return lock;
  }
  return made;
}

// The peer of the scheduler in the hub's list; the caller holds the peer lock.
through* namedhub_find_locked(through* x, zubscheduler* s) {
  for (llelem* e = x->peers ? x->peers->head : nullptr; e; e = e->next) {
    auto* p = static_cast<through*>(e->thing);
    if (p && p->scheduler == s) return p;
  }
  return nullptr;
}

// Finds the peer and takes one reference on it, so that it stays while the caller uses it.
through* namedhub_find_and_hold(through* x, zubscheduler* s) {
  systhread_rwlock lock = peers_lock(x, false);
  if (!lock) return nullptr;
  systhread_rwlock_rdlock(lock);
  through* p = namedhub_find_locked(x, s);
  if (p) refs(p).fetch_add(1, std::memory_order_acq_rel);
  systhread_rwlock_rdunlock(lock);
  return p;
}

// The region in which the peer's clock delivers its queue: its scheduler's timer region.
critical_region delivery_region(through* p) {
  zubscheduler* s = p->scheduler;
  if (!s || !zub::is_scheduler(s)) return nullptr;
  return scheduler_get_timer_critical(s);
}

// A peer without receivers goes: at once, or when the delivery of its queue that is calling
// out right now on this thread ends. Another thread's delivery finishes first (the region).
void peer_dispose(through* p) {
  critical_region region = delivery_region(p);
  if (region) critical_enter(region);
  const bool busy = p->delivering != 0;
  if (busy) p->doomed = 1;
  if (region) critical_exit(region);
  if (!busy) object_free(p);
}

// Drops one reference on a peer. The last one is dropped only under the hub's write lock, so
// that no lookup can take the peer between the count reaching zero and its leaving the list.
void peer_release(through* x, through* p) {
  auto rc = refs(p);
  int32_t n = rc.load(std::memory_order_acquire);
  while (n > 1)
    if (rc.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel, std::memory_order_acquire))
      return;
  if (n <= 0) return;
  systhread_rwlock lock = peers_lock(x, false);
  if (lock) systhread_rwlock_wrlock(lock);
  const bool last = rc.fetch_sub(1, std::memory_order_acq_rel) == 1;
  if (last && x->peers) linklist_chuckobject(x->peers, p);
  if (lock) systhread_rwlock_wrunlock(lock);
  if (last) peer_dispose(p);
}

// ---- delivery ----

// Hands the message to the target's outlet on this thread.
void sendit(through* target, symbol* s, long argc, atom* argv) {
  outlet* o = outlet_of(target);
  if (!o || !o->connections) return;
  const NamedhubSyms& k = namedhub_syms();
  if (s == k.bang) {
    outlet_bang(o);
  } else if (s == k.int_) {
    outlet_int(o, argc > 0 ? long(atom_getlong(argv)) : 0L);
  } else if (s == k.float_) {
    outlet_float(o, argc > 0 ? double(atom_getfloat(argv)) : 0.0);
  } else if (s == k.list && argc <= INT16_MAX) {
    outlet_list(o, s, int16_t(argc), argv);
  } else {
    // A list too long for the list call still arrives whole.
    outlet_anything(o, s, argc, argv);
  }
}

void through_sendpending(through* x) {
  critical_enter(x->region);
  linklist* l = x->pending;
  x->pending = nullptr;
  critical_exit(x->region);
  if (!l) return;
  x->delivering = 1;
  for (llelem* e = l->head; e; e = e->next)
    if (auto* d = static_cast<through_sendit_data*>(e->thing)) sendit(x, d->s, d->argc, d->argv);
  release_pending(l);
  x->delivering = 0;
  if (x->doomed) object_free(x);
}

bool chained(zubscheduler* s) {
  return std::atomic_ref<int32_t>(s->chained).load(std::memory_order_acquire) != 0;
}

// One send: what it was given and the copy it made for queued targets.
struct Send {
  zubscheduler* sender;
  long flags;
  symbol* s;
  long argc;
  atom* argv;
  through_completion done;
  void* done_arg;
  through_sendit_data* copy = nullptr;
  bool copy_failed = false;
  bool timed = false;
  double time = 0.0;
};

void namedhub_deliver(Send& m, through* target) {
  zubscheduler* ts = target->scheduler;
  zubscheduler* ss = m.sender;
  if (!ts || !ss || ts == ss || (chained(ts) && chained(ss))) {
    sendit(target, m.s, m.argc, m.argv);
    return;
  }
  if ((m.flags & THROUGH_FLAG_NOQUEUE) || m.copy_failed) return;
  outlet* o = outlet_of(target);
  if (!o || !target->clock) return;
  if (!m.copy) {
    m.copy = data_new(m.s, m.argc, m.argv, m.done, m.done_arg);
    if (!m.copy) {
      m.copy_failed = true;
      error("through: %s: out of memory", m.s ? m.s->name : "");
      return;
    }
  }
  if (!m.timed) {
    scheduler_gettime(ss, &m.time);
    m.timed = true;
  }
  data_hold(m.copy);
  critical_enter(target->region);
  if (!target->pending) {
    target->pending = linklist_new();
    if (target->pending) linklist_flags(target->pending, LINKLIST_KEEP);
  }
  const bool queued = target->pending && linklist_append(target->pending, m.copy) >= 0;
  critical_exit(target->region);
  if (!queued) {
    data_release(m.copy);
    return;
  }
  // Due at the sender's logical time in the target's scheduler: at its next run when that time
  // has passed there already.
  clock_fset(target->clock, m.time);
}

// ---- hubs ----

through* through_alloc(zubscheduler* s, symbol* name) {
  zubclass* c = g_namedhub_class.load(std::memory_order_acquire);
  if (!c) return nullptr;
  auto* x = static_cast<through*>(object_alloc(c));
  if (!x) return nullptr;
  x->name = name;
  if (!outlet_append(x, nullptr, nullptr)) {
    object_free(x);
    return nullptr;
  }
  if (s) {
    x->scheduler = s;
    object_obex_store(x, namedhub_syms().sched, s);
    critical_new(&x->region);
    x->clock = clock_new_withscheduler(x, zub::to_method(&through_sendpending), s);
    if (!x->region || !x->clock) {
      object_free(x);
      return nullptr;
    }
  }
  return x;
}

void through_free(through* x) {
  // A delivery of the queue running on the scheduler's thread ends before clock and queue go.
  critical_region region = delivery_region(x);
  if (region) critical_enter(region);
  if (x->clock) clock_free(x->clock);
  x->clock = nullptr;
  linklist* pending = nullptr;
  if (x->region) {
    critical_enter(x->region);
    pending = x->pending;
    x->pending = nullptr;
    critical_exit(x->region);
  }
  if (region) critical_exit(region);
  release_pending(pending);
  if (x->region) critical_free(x->region);
  x->region = nullptr;
  if (x->data) sysmem_freeptr(x->data);
  x->data = nullptr;
  x->datasize = 0;
  if (systhread_rwlock lock = peers_lock(x, false)) {
    // The peers stay: each goes with its last receiver.
    systhread_rwlock_wrlock(lock);
    linklist* peers = x->peers;
    x->peers = nullptr;
    systhread_rwlock_wrunlock(lock);
    if (peers) linklist_chuck(peers);
    systhread_rwlock_free(lock);
    x->peerslock = nullptr;
  }
  if (x->name && !x->scheduler) {
    std::lock_guard<std::mutex> g(g_bind);
    void* expected = x;
    binding(x->name).compare_exchange_strong(expected, nullptr);
  }
}

// A send holds the hub it goes through: a receiver may drop the hub's last user meanwhile.
bool hub_hold(through* x) {
  auto rc = refs(x);
  int32_t n = rc.load(std::memory_order_acquire);
  while (n > 0)
    if (rc.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel, std::memory_order_acquire))
      return true;
  return false;
}

}  // namespace

namespace zub {

zubclass* through_class() {
  return g_namedhub_class.load(std::memory_order_acquire);
}

bool is_through(const void* x) {
  zubclass* c = through_class();
  return c && x && object_valid(x) && object_class(const_cast<void*>(x)) == c;
}

}  // namespace zub

void through_initclass() {
  std::call_once(g_namedhub_once, [] {
    zubclass* c = class_new("through", nullptr, zub::to_method(&through_free),
                            long(sizeof(through)), nullptr, 0);
    if (!c) return;
    class_addmethod(c, zub::to_method(&through_bang), "bang", 0);
    class_addmethod(c, zub::to_method(&through_int), "int", ATYPE_LONG, 0);
    class_addmethod(c, zub::to_method(&through_float), "float", ATYPE_FLOAT, 0);
    class_addmethod(c, zub::to_method(&through_list), "list", ATYPE_GIMME, 0);
    class_addmethod(c, zub::to_method(&through_anything), "anything", ATYPE_GIMME, 0);
    class_register(namedhub_sym("nobox"), c);
    // Made here on the main thread rather than by the first queued send on some other thread.
    data_class();
    g_namedhub_class.store(c, std::memory_order_release);
  });
}

through* through_new(symbol* s) {
  if (!s) return nullptr;
  through_initclass();
  through* made = nullptr;
  through* result = nullptr;
  bool taken = false;
  for (;;) {
    {
      std::lock_guard<std::mutex> g(g_bind);
      void* bound = binding(s).load(std::memory_order_acquire);
      if (bound) {
        auto* hub = static_cast<through*>(bound);
        if (zub::is_through(hub) && !hub->scheduler) {
          refs(hub).fetch_add(1, std::memory_order_acq_rel);
          result = hub;
        } else {
          taken = true;
        }
      } else if (made) {
        made->refcount = 1;
        binding(s).store(made, std::memory_order_release);
        result = made;
        made = nullptr;
      }
    }
    if (result || taken) break;
    // Made outside the binding lock: making an object may take other locks.
    made = through_alloc(nullptr, s);
    if (!made) return nullptr;
  }
  if (made) object_free(made);  // another thread bound the name first
  if (taken) error("%s: already exists", s->name);
  return result;
}

void through_detach(through* x) {
  if (!x || x->scheduler) return;
  auto rc = refs(x);
  int32_t n = rc.load(std::memory_order_acquire);
  while (n > 1)
    if (rc.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel, std::memory_order_acquire))
      return;
  if (n <= 0) return;
  bool last;
  {
    std::lock_guard<std::mutex> g(g_bind);
    last = rc.fetch_sub(1, std::memory_order_acq_rel) == 1;
    if (last && x->name) {
      void* expected = x;
      binding(x->name).compare_exchange_strong(expected, nullptr);
    }
  }
  if (last) object_free(x);
}

through* through_findpeer(through* x, zubscheduler* s) {
  if (!x || !s) return nullptr;
  systhread_rwlock lock = peers_lock(x, false);
  if (!lock) return nullptr;
  systhread_rwlock_rdlock(lock);
  through* p = namedhub_find_locked(x, s);
  systhread_rwlock_rdunlock(lock);
  return p;
}

void through_add(through* x, zubscheduler* s, void* receiver) {
  if (!s) {
    if (!x) {
      bug("through_add: peer is NULL!");
      return;
    }
    outlet_add(outlet_of(x), receiver);
    return;
  }
  through* peer = x ? namedhub_find_and_hold(x, s) : nullptr;
  if (x && !peer) {
    through* made = through_alloc(s, x->name);
    systhread_rwlock lock = made ? peers_lock(x, true) : nullptr;
    if (lock) {
      systhread_rwlock_wrlock(lock);
      peer = namedhub_find_locked(x, s);  // another thread may have made it meanwhile
      if (!peer) {
        if (!x->peers) {
          x->peers = linklist_new();
          if (x->peers) linklist_flags(x->peers, LINKLIST_KEEP);
        }
        if (x->peers && linklist_append(x->peers, made) >= 0) {
          peer = made;
          made = nullptr;
        }
      }
      if (peer) refs(peer).fetch_add(1, std::memory_order_acq_rel);
      systhread_rwlock_wrunlock(lock);
    }
    if (made) object_free(made);
  }
  if (!peer) {
    bug("through_add: peer is NULL!");
    return;
  }
  // The peer counts the receivers connected to it: a refused connection is not counted.
  if (outlet_add(outlet_of(peer), receiver) == 0) return;  // the hold becomes the receiver's
  peer_release(x, peer);
}

void through_rm(through* x, zubscheduler* s, void* receiver) {
  if (!x) return;
  if (!s) {
    outlet_rm(outlet_of(x), receiver);
    return;
  }
  through* peer = namedhub_find_and_hold(x, s);
  if (!peer) return;
  const bool connected = outlet_getorder(outlet_of(peer), receiver) >= 0;
  outlet_rm(outlet_of(peer), receiver);  // reports a receiver that was not connected
  if (connected) peer_release(x, peer);
  peer_release(x, peer);
}

void through_scheduler_sendit_extended(through* x, zubscheduler* sender, void* handler, long flags,
                                       symbol* s, long argc, atom* argv, through_completion done,
                                       void* done_arg) {
  if (!zub::is_through(x)) {
    if (done) done(done_arg);
    return;
  }
  if (argc < 0 || !argv) argc = 0;
  Send m{systhread_ismainthread() ? nullptr : sender, flags, s, argc, argv, done, done_arg};
  const bool hub = !x->scheduler;
  const bool held = hub && hub_hold(x);

  namedhub_deliver(m, x);

  // The peers are taken under the read lock, each with one more reference, and served after it
  // is released: a receiver may then add or remove receivers of this hub.
  through* local[8];
  std::vector<through*> more;
  through** peers = local;
  int32_t npeers = 0;
  if (systhread_rwlock lock = hub ? peers_lock(x, false) : nullptr) {
    systhread_rwlock_rdlock(lock);
    const int32_t n = linklist_getsize(x->peers);
    if (n > int32_t(std::size(local))) {
      more.resize(size_t(n));
      peers = more.data();
    }
    for (llelem* e = x->peers ? x->peers->head : nullptr; e && npeers < n; e = e->next) {
      if (!e->thing) continue;
      auto* p = static_cast<through*>(e->thing);
      refs(p).fetch_add(1, std::memory_order_acq_rel);
      peers[npeers++] = p;
    }
    systhread_rwlock_rdunlock(lock);
  }
  for (int32_t i = 0; i < npeers; ++i) namedhub_deliver(m, peers[i]);
  for (int32_t i = 0; i < npeers; ++i) peer_release(x, peers[i]);

  if (handler)
    object_method(handler, namedhub_syms().handlesend, x->name, s, argc, static_cast<void*>(argv));
  if (m.copy)
    data_release(m.copy);
  else if (done)
    done(done_arg);
  if (held) through_detach(x);
}

void through_scheduler_sendit(through* x, zubscheduler* sender, void* handler, long flags,
                              symbol* s, long argc, atom* argv) {
  through_scheduler_sendit_extended(x, sender, handler, flags, s, argc, argv, nullptr, nullptr);
}

void through_scheduler_bang(through* x, zubscheduler* sender, void* handler, long flags) {
  through_scheduler_sendit(x, sender, handler, flags, namedhub_syms().bang, 0, nullptr);
}

void through_scheduler_int(through* x, zubscheduler* sender, void* handler, long flags, long n) {
  atom a;
  atom_setlong(&a, int32_t(n));
  through_scheduler_sendit(x, sender, handler, flags, namedhub_syms().int_, 1, &a);
}

void through_scheduler_float(through* x, zubscheduler* sender, void* handler, long flags,
                             double f) {
  atom a;
  atom_setfloat(&a, f);
  through_scheduler_sendit(x, sender, handler, flags, namedhub_syms().float_, 1, &a);
}

void through_scheduler_list(through* x, zubscheduler* sender, void* handler, long flags, symbol* s,
                            long argc, atom* argv) {
  through_scheduler_sendit(x, sender, handler, flags, s, argc, argv);
}

void through_scheduler_anything(through* x, zubscheduler* sender, void* handler, long flags,
                                symbol* s, long argc, atom* argv) {
  through_scheduler_sendit(x, sender, handler, flags, s, argc, argv);
}

void* through_bang(through* x) {
  through_scheduler_bang(x, scheduler_get(), nullptr, 0);
  return nullptr;
}

void* through_int(through* x, long n) {
  through_scheduler_int(x, scheduler_get(), nullptr, 0, n);
  return nullptr;
}

void* through_float(through* x, double f) {
  through_scheduler_float(x, scheduler_get(), nullptr, 0, f);
  return nullptr;
}

void* through_list(through* x, symbol* s, long argc, atom* argv) {
  through_scheduler_list(x, scheduler_get(), nullptr, 0, s, argc, argv);
  return nullptr;
}

void* through_anything(through* x, symbol* s, long argc, atom* argv) {
  through_scheduler_anything(x, scheduler_get(), nullptr, 0, s, argc, argv);
  return nullptr;
}

atom* through_newdata(through* x, long count) {
  if (!x) return nullptr;
  if (x->data) sysmem_freeptr(x->data);
  x->data = nullptr;
  x->datasize = 0;
  if (count <= 0 || count > INT32_MAX || size_t(count) > SIZE_MAX / sizeof(atom)) return nullptr;
  x->data = static_cast<atom*>(sysmem_newptrclear(size_t(count) * sizeof(atom)));
  if (x->data) x->datasize = int32_t(count);
  return x->data;
}
