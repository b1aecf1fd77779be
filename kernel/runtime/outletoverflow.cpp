#include "kernel/runtime/outletoverflow.h"

#include <mutex>
#include <utility>
#include <vector>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"
#include "kernel/sched/scheduler.h"
#include "kernel/sched/trace.h"
#include "kernel/services.h"
#include "kernel/system/liveness.h"
#include "kernel/system/post.h"
#include "kernel/system/systhread.h"

namespace zub {

constinit thread_local SendRecord t_send{};
std::atomic<uint32_t> g_send_slow{0};

namespace {

const char kOverflowText[] = "stack overflow -- outlets are disabled until this message is cleared";

std::atomic<object*> g_zub_overflow_owner{nullptr};

// ---- top patchers and their outlets-disabled flags ----

// The flags, when the patcher layer keeps none: patchers by address and generation, so that a
// patcher freed while disabled does not leave its flag to a newcomer at the same address.
std::mutex g_flag_mutex;
std::vector<std::pair<const void*, uint64_t>>& disabled_patchers() {
  static std::vector<std::pair<const void*, uint64_t>> v;
  return v;
}

bool patcher_disabled(object* p) {
  if (!p) return false;
  return hook(&PatcherServices::jpatcher_get_outletsdisabled)(p);
}

void patcher_set_disabled(object* p, bool on) {
  if (!p) return;
  hook(&PatcherServices::jpatcher_set_outletsdisabled)(p, on);
}

object* toppatcher_of(object* patcher) {
  if (!patcher) return nullptr;
  return hook(&PatcherServices::jpatcher_get_toppatcher)(patcher);
}

// ---- the overflow listener ----

struct outlet_error_listener {
  object ob;
  object* patcher;  // the top patcher whose outlets it disabled
  object* obj;      // the object at which the overflow happened
  qelem* q;
};

void listener_show(outlet_error_listener* x) {
  if (!object_valid(x->patcher)) {
    // The patcher went away before its message could be shown: nothing is left to re-enable.
    object_free(x);
    return;
  }
  object* owner = object_valid(x->obj) ? x->obj : nullptr;
  hook(&PatcherServices::jpatcher_error_obtrusive_owner)(x->patcher, owner, kOverflowText, &x->ob,
                                                         0, nullptr, nullptr, 0);
}

void* listener_dismissed(outlet_error_listener* x) {
  object_free(x);
  return nullptr;
}

void listener_free(outlet_error_listener* x) {
  if (x->patcher && object_valid(x->patcher)) patcher_set_disabled(x->patcher, false);
  x->patcher = nullptr;
  overflow_count_add(-1);
  if (x->q) qelem_free(x->q);
  x->q = nullptr;
}

std::once_flag g_listener_once;
zubclass* g_listener_class = nullptr;

}  // namespace

// ---- the send record ----

void send_record_make(SendRecord& r) {
  r.stack_limit = systhread_getstackbase();
  if (r.stack_limit == 0) r.stack_limit = 1;
  r.quick_limit = r.stack_limit;
}

void frames_forget(dll* c) {
  for (SendFrame* f = t_send.frames; f; f = f->up) {
    if (f->current == c) f->current = nullptr;
    if (f->next == c) f->next = c->next;
  }
}

// Tracing follows sends on the main thread only, or on any thread while no other thread can
// send.
bool tracing_now() {
  return g_zub_trace.load(std::memory_order_relaxed) &&
         (systhread_ismainthread() || !scheduler_any_threads_possible());
}

// ---- overflow ----

void overflow_count_add(int32_t delta) {
  g_send_slow.fetch_add(uint32_t(delta) * SEND_SLOW_OVERFLOW_UNIT, std::memory_order_acq_rel);
}

void overflow_detected(SendRecord& r, object* owner) {
  r.overflow_owner = owner;
  g_zub_overflow_owner.store(owner, std::memory_order_relaxed);
  r.overflow = 1;
  overflow_count_add(1);
}

void finish_overflow(SendRecord& r) {
  object* owner = r.overflow_owner;
  object_patcher_disableoutlets(owner);
  r.overflow = 0;
  r.overflow_owner = nullptr;
  overflow_count_add(-1);
}

bool owner_disabled(object* owner) {
  if (!owner) return false;
  object* top = object_top_patcher_with_fallback(owner);
  return top && patcher_disabled(top);
}

zubclass* outlet_error_listener_class() {
  std::call_once(g_listener_once, [] {
    zubclass* c = class_new("outlet_error_listener", nullptr, to_method(&listener_free),
                            long(sizeof(outlet_error_listener)), nullptr, 0);
    if (!c) return;
    class_addmethod(c, direct_method<&listener_dismissed>(), "errordismissed", ATYPE_CANT, 0);
    class_register(gensym("nobox"), c);
    g_listener_class = c;
  });
  return g_listener_class;
}

int32_t outlet_insideoverflow() {
  return int32_t(g_send_slow.load(std::memory_order_acquire) / SEND_SLOW_OVERFLOW_UNIT);
}

object* outlet_overflow_owner() {
  return g_zub_overflow_owner.load(std::memory_order_relaxed);
}

void outlet_force_full_frame(bool on) {
  if (on)
    g_send_slow.fetch_or(SEND_SLOW_FULL_FRAME, std::memory_order_acq_rel);
  else
    g_send_slow.fetch_and(~SEND_SLOW_FULL_FRAME, std::memory_order_acq_rel);
}

bool outlet_full_frame_forced() {
  return (g_send_slow.load(std::memory_order_relaxed) & SEND_SLOW_FULL_FRAME) != 0;
}

bool outlet_layer_outletsdisabled(object* p) {
  if (!p) return false;
  uint64_t gen = live_objects().generation(p);
  std::lock_guard<std::mutex> lock(g_flag_mutex);
  for (auto& e : disabled_patchers())
    if (e.first == p && e.second == gen) return true;
  return false;
}

void outlet_layer_set_outletsdisabled(object* p, bool on) {
  if (!p) return;
  uint64_t gen = live_objects().generation(p);
  std::lock_guard<std::mutex> lock(g_flag_mutex);
  auto& v = disabled_patchers();
  for (auto it = v.begin(); it != v.end();) {
    // Entries of patchers that are gone are dropped on the way.
    if (it->first == p || !live_objects().is_same(it->first, it->second)) {
      it = v.erase(it);
    } else {
      ++it;
    }
  }
  if (on && gen) v.emplace_back(p, gen);
}

}  // namespace zub

// ---- top patchers and overflow recovery ----

object* object_top_patcher(void* x) {
  if (!x || !zub::object_valid(x)) return nullptr;
  static symbol* const s_patcher = gensym("#P");
  static symbol* const s_jpatcher = gensym("jpatcher");
  void* p = nullptr;
  object_obex_lookup(x, s_patcher, &p);
  if (!p && object_classname(x) == s_jpatcher) p = x;
  return zub::toppatcher_of(static_cast<object*>(p));
}

object* object_top_patcher_with_fallback(void* x) {
  if (object* top = object_top_patcher(x)) return top;
  outlet* first = outlet_nth(x, 0);
  if (!first || !first->connections) return nullptr;
  void* r = zub::receiver_object(first->connections->target);
  return r && r != x ? object_top_patcher(r) : nullptr;
}

void object_patcher_disableoutlets(void* x) {
  object* top = object_top_patcher_with_fallback(x);
  if (!top || zub::patcher_disabled(top)) return;
  zub::patcher_set_disabled(top, true);
  zub::overflow_count_add(1);
  zubclass* c = zub::outlet_error_listener_class();
  auto* l = c ? static_cast<zub::outlet_error_listener*>(object_alloc(c)) : nullptr;
  if (!l) {
    object_error(x, "%s", zub::kOverflowText);
    return;  // the flag stays: nothing could show the message that would clear it
  }
  l->patcher = top;
  l->obj = static_cast<object*>(x);
  l->q = qelem_new(l, zub::to_method(&zub::listener_show));
  if (l->q) {
    qelem_set(l->q);
  } else {
    zub::listener_show(l);
  }
}

// ---- threads ----

void outlet_thread_destroy() {
  zub::SendRecord& r = zub::t_send;
  if (zub::sends_running(r)) return;  // a send still runs on this thread: its record must stay
  r = zub::SendRecord{};
}
