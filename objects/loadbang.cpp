#include "objects/loadbang.h"

#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/liveness.h"
#include "kernel/system/post.h"
#include "objects/services.h"

namespace {

// The most recently queued object.
object* g_head = nullptr;

// A run of the queue in progress: the object it reaches next. Runs nest when a loadbang runs the
// queue again; each keeps its own rest.
struct Run {
  object* next;
  Run* outer;
};
Run* g_runs = nullptr;

symbol* sym_getnext() {
  static symbol* const s = gensym("getnextloadbang");
  return s;
}

object* next_of(object* x) {
  object* next = nullptr;
  object_method(x, sym_getnext(), &next);
  return next;
}

void set_next(object* x, object* next) {
  static symbol* const s = gensym("setnextloadbang");
  object_method(x, s, next);
}

bool debugging() {
  return zub::hook(&zub::AppServices::debug_enabled)();
}

// Unlinks the object from the chain that starts at `*first`; answers whether it was there.
bool unlink(object** first, object* x) {
  if (!*first) return false;
  if (*first == x) {
    *first = next_of(x);
    return true;
  }
  for (object* prev = *first; prev;) {
    object* next = next_of(prev);
    if (next == x) {
      set_next(prev, next_of(x));
      return true;
    }
    prev = next;
  }
  return false;
}

void doloadbang(object* patcher, void*) {
  jpatcher_doloadbang(patcher);
}

}  // namespace

void loadbang_queueobject(object* x) {
  if (!x) return;
  set_next(x, g_head);
  g_head = x;
}

void loadbang_clearqueue() {
  if (g_runs) return;  // a load started by a loadbang cannot cut the running chain
  if (debugging()) post("loadbang_clearqueue");
  g_head = nullptr;
}

void loadbang_dequeue(void) {
  // Patchers queued while this run goes on wait for the next one.
  object* chain = g_head;
  g_head = nullptr;
  object* first = nullptr;
  while (chain) {
    object* next = next_of(chain);
    set_next(chain, first);
    first = chain;
    chain = next;
  }
  Run run{first, g_runs};
  g_runs = &run;
  if (debugging()) post("loadbang_dequeue...");
  static symbol* const s_loadbang = gensym("loadbang");
  static symbol* const s_clean = gensym("clean");
  while (object* x = run.next) {
    // Taken before the loadbang: an object freed by it leaves the run through
    // loadbang_deleteobject, which moves this on.
    run.next = next_of(x);
    const uint64_t life = zub::live_objects().generation(x);
    object_method(x, s_loadbang);
    if (zub::live_objects().is_same(x, life)) object_method(x, s_clean);
  }
  g_runs = run.outer;
}

void loadbang_deleteobject(object* x) {
  if (!x) return;
  if (unlink(&g_head, x)) return;
  for (Run* r = g_runs; r; r = r->outer)
    if (unlink(&r->next, x)) return;
}

void loadbang_patcher(object* patcher) {
  if (!patcher) return;
  zub::hook(&zub::objects::Services::jpatcher_traverse_postorder)(patcher, &doloadbang, nullptr);
}

long jpatcher_doloadbang(object* patcher) {
  static symbol* const s_loadbang = gensym("loadbang");
  if (patcher) object_method(patcher, s_loadbang);
  return 0;
}

bool loadbang_running() {
  return g_runs != nullptr;
}
