#include "patcher/construction.h"

#include <vector>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/sched/scheduler.h"
#include "kernel/system/sysmem.h"
#include "patcher/internal.h"

using namespace zub::patcher;

namespace {

// The schedulers made current by constructions under way, innermost last: constructions nest
// (a subpatcher is built inside its parent's construction).
std::vector<zubscheduler*>& previous_schedulers() {
  static std::vector<zubscheduler*> stack;
  return stack;
}

bool fileload_context_open() {
  for (eventcontext* c = eventcontext_get(); c; c = c->previous)
    if (c->cls == EVENTCONTEXT_CLASS_LOADING) return true;
  return false;
}

// Copies the prototype's entries into the patcher's obex, marked as inherited (flag 1); an
// explicit prototype passes its entries flagged 0x200 on to the patcher's own subpatchers.
void apply_prototype(t_jpatcher* p, hashtab* proto, bool explicit_proto) {
  long n = 0;
  symbol** keys = nullptr;
  if (hashtab_getkeys(proto, &n, &keys) != ERR_NONE) return;
  hashtab* next = explicit_proto ? hashtab_new(0) : nullptr;
  for (long i = 0; i < n; ++i) {
    void* v = nullptr;
    long flags = 0;
    if (hashtab_lookupflags(proto, keys[i], &v, &flags) != ERR_NONE) continue;
    if (keys[i] == gensym("collective")) continue;  // the patcher's collective, not an entry
    object_obex_storeflags(p, keys[i], v, flags | 1);
    if (next && (flags & 0x200)) hashtab_storeflags(next, keys[i], v, flags | 1);
  }
  if (keys) sysmem_freeptr(keys);
  if (next) {
    hashtab_storeflags(next, gensym("#RP"), p, 1);
    // Made here, so it goes with the patcher; its entries stay their owner's.
    object_obex_storeflags(p, gensym("##obexprototype##"), next, 0);
  } else {
    object_obex_storeflags(p, gensym("##obexprototype##"), proto, 1);
  }
}

}  // namespace

void jpatcher_setobexprototype(hashtab* prototype) {
  gensym("##nextobexprototype##")->thing = prototype;
}

// A device patcher is never named here (no host), so there is nothing to unfreeze.
void jpatcher_unfreeze(t_jpatcher*) {}

namespace zub::patcher {

long jpatcher_plugcontext(t_jpatcher*) { return 1; }

bool jpatcher_construction_begin(t_jpatcher* p) {
  if (!p) return false;
  bool opened = false;
  zubscheduler* previous = scheduler_get();
  object* creator = p->p_creatorpatcher;
  if (creator && zub::object_valid(creator)) {
    void* s = nullptr;
    if (object_obex_lookup(creator, gensym("#S"), &s) == ERR_NONE && s) {
      object_obex_store(p, gensym("#S"), s);
      scheduler_set(static_cast<zubscheduler*>(s));
    }
  } else {
    if (!fileload_context_open()) {
      eventcontext_begin(EVENTCONTEXT_CLASS_LOADING, 1024, 0, p);
      opened = true;
    }
    // No mixer engine: plug context 1, no plug interface. A scheduler of its own, chained to
    // the global one, times the patcher's objects; it goes with the patcher (its owner).
    if (zubscheduler* s = scheduler_new()) {
      s->owner = reinterpret_cast<object*>(p);
      object_obex_store(p, gensym("#S"), s);
      // Chained: it shares the global scheduler's clock list, so the timer thread runs its
      // clocks (an unchained scheduler would wait for a host to run it).
      scheduler_chaintoglobal(s, 1);
      scheduler_set(s);
    }
  }
  previous_schedulers().push_back(previous);

  // The object-attribute prototype: an explicit one taken once, else the creator's.
  symbol* nextproto = gensym("##nextobexprototype##");
  if (nextproto->thing) {
    auto* proto = static_cast<hashtab*>(nextproto->thing);
    nextproto->thing = nullptr;
    apply_prototype(p, proto, true);
  } else if (creator && zub::object_valid(creator)) {
    void* inherited = nullptr;
    if (object_obex_lookup(creator, gensym("##obexprototype##"), &inherited) == ERR_NONE &&
        inherited)
      apply_prototype(p, static_cast<hashtab*>(inherited), false);
  }
  return opened;
}

void jpatcher_construction_end(t_jpatcher*, bool opened) {
  auto& stack = previous_schedulers();
  if (!stack.empty()) {
    scheduler_set(stack.back());
    stack.pop_back();
  }
  if (opened) eventcontext_end();
}

}  // namespace zub::patcher
