#include "patcher/construction.h"

#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/files/collective.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/sched/scheduler.h"
#include "kernel/system/sysmem.h"
#include "patcher/internal.h"
#include "patcher/patcher.h"
#include "patcher/services.h"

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

// The prototype's part of construction: the device file's folder and name, the collective the
// patcher comes from (taken out of the prototype, so that it is not handed down), the device's
// frozen state, then every entry.
void take_prototype(t_jpatcher* p, hashtab* proto, bool explicit_proto) {
  // Kept as plain values (flag 2: no messages, not owned).
  for (const char* key : {"###pluginvol###", "###pluginfilename###"}) {
    void* v = nullptr;
    long flags = 0;
    if (hashtab_lookupflags(proto, gensym(key), &v, &flags) == ERR_NONE)
      object_obex_storeflags(p, gensym(key), v, 2);
  }
  dictionary* device = zub::hook(&zub::patcher::EditingServices::device_loading)(p);
  symbol* collective = gensym("collective");
  void* coll = nullptr;
  if (hashtab_lookup(proto, collective, &coll) == ERR_NONE) {
    jpatcher_setcoll(p, static_cast<object*>(coll));
    hashtab_chuckkey(proto, collective);
  } else if (device) {
    object* dcoll = nullptr;
    if (dictionary_getobject(device, collective, &dcoll) == ERR_NONE)
      jpatcher_setcoll(p, dcoll);
  }
  if (device) {
    long frozen = 0;
    if (dictionary_getlong(device, gensym("frozen"), &frozen) != ERR_NONE) frozen = 0;
    object_obex_storeflags(p, gensym("frozen"), reinterpret_cast<void*>(intptr_t(frozen)), 2);
  }
  apply_prototype(p, proto, explicit_proto);
}

}  // namespace

void jpatcher_setobexprototype(hashtab* prototype) {
  gensym("##nextobexprototype##")->thing = prototype;
}

void jpatcher_unfreeze(t_jpatcher* p) {
  if (!p || !p->p_collective || !zub::object_valid(p->p_collective)) return;
  t_jpatcher* top = jpatcher_get_toppatcher(p);
  object* project = top ? top->p_project : nullptr;
  if (!project || !zub::object_valid(project)) return;
  // A context whose object is the project: look-ups during the unfreeze find it.
  eventcontext_begin(EVENTCONTEXT_CLASS_UNKNOWN, 0, 0, project);
  zub::hook(&zub::patcher::EditingServices::unfreezedevice)(p->p_collective, p, project);
  jpatcher_parentpatcher_changed(p, project);
  eventcontext_end();
}

void jpatcher_setcoll(t_jpatcher* p, object* collective) {
  if (!p) return;
  static symbol* const s_xpcoll = gensym("xpcoll");
  // Only a live collective is taken: anything else leaves the patcher without one.
  if (collective && (!zub::object_valid(collective) || object_classname(collective) != s_xpcoll))
    collective = nullptr;
  object* old = p->p_collective;
  if (old == collective) return;
  if (collective) xpcoll_reference(reinterpret_cast<xpcoll*>(collective));
  p->p_collective = collective;
  if (old && zub::object_valid(old)) xpcoll_dereference(reinterpret_cast<xpcoll*>(old));
}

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
    // A load context of its own, unless a file load is under way; a device document being read
    // for this patcher gets one all the same.
    if (!fileload_context_open() || zub::hook(&zub::patcher::EditingServices::device_loading)(p)) {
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
    take_prototype(p, proto, true);
  } else if (creator && zub::object_valid(creator)) {
    void* inherited = nullptr;
    if (object_obex_lookup(creator, gensym("##obexprototype##"), &inherited) == ERR_NONE &&
        inherited)
      take_prototype(p, static_cast<hashtab*>(inherited), false);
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
