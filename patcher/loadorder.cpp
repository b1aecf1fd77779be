#include "patcher/loadorder.h"

#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/patcherquery.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"
#include "patcher/box.h"
#include "patcher/internal.h"

using namespace zub::patcher;

namespace {

// The names every box of a load pass is asked about, looked up once.
struct PassSyms {
  symbol* preset = gensym("preset");
  symbol* loadbang = gensym("loadbang");
  symbol* loadmess = gensym("loadmess");
  symbol* patcherargs = gensym("patcherargs");
  symbol* aftersnapshotrestore = gensym("aftersnapshotrestore");
};
const PassSyms& pass_syms() {
  static const PassSyms s;
  return s;
}

// The class's own method of that name, or null (class_method answers a stand-in when none).
method class_own_method(zubclass* c, symbol* sel) {
  messlist* m = c ? class_fastmess(c, sel) : nullptr;
  return m ? m->fn : nullptr;
}

// The boxes of a patcher as they are when a pass starts, each with its id: a box freed by an
// earlier box's method (its address possibly reused by a new box) no longer matches.
struct SnapItem {
  t_jbox* box;
  symbol* id;
};

// The class of the item's box while it is still the box that a snapshot of the patcher saw, else
// null: what the box's turn needs of its class is read with its validity.
zubclass* alive_class(t_jpatcher* p, const SnapItem& it) {
  zubclass* c = box_class(it.box);
  return c && it.box->b_patcher == p && it.box->b_id == it.id ? c : nullptr;
}

struct Snapshot {
  std::vector<SnapItem> items;
  t_jpatcher* p;

  explicit Snapshot(t_jpatcher* patcher) : p(patcher) {
    if (!p || !p->p_boxes) return;
    items.reserve(size_t(p->p_boxes->count > 0 ? p->p_boxes->count : 0));
    for (llelem* e = p->p_boxes->head; e; e = e->next)
      if (auto* b = static_cast<t_jbox*>(e->thing)) items.push_back({b, b->b_id});
  }
  bool alive(const SnapItem& it) const { return alive_class(p, it) != nullptr; }
};

// What the box's method of that name is called on: the box when its class `bc` has one, else
// its object when that has one, else nothing.
object* method_holder(t_jbox* b, zubclass* bc, symbol* sel) {
  if (bc && class_own_method(bc, sel)) return reinterpret_cast<object*>(b);
  object* obj = b->b_object;
  return obj && zgetfn(obj, sel) ? obj : nullptr;
}

// The box's method of that name when its class has one, else its object's; called with the box
// or object alone.
void call_box_or_object(t_jbox* b, symbol* sel) {
  if (object* o = method_holder(b, object_class(b), sel)) object_method(o, sel);
}

long pass_of_name(symbol* c) {
  const PassSyms& k = pass_syms();
  if (c == k.preset) return 0;
  if (c == k.loadbang || c == k.loadmess || c == k.patcherargs) return 2;
  return 1;
}

// The pass a box belongs to: 0 presets, 2 the objects that fire at load time, 1 the others.
long pass_of(t_jbox* b) {
  object* obj = b->b_object ? b->b_object : reinterpret_cast<object*>(b);
  return pass_of_name(object_classname(obj));
}

// The same for a live box of class `bc`.
long pass_of(t_jbox* b, zubclass* bc) {
  return pass_of_name(b->b_object ? object_classname(b->b_object) : bc->name);
}

// The turn of a box of class `bc` holding a valid object of class `oc`, whose methods are its
// class's: whether the box is in the pass, and what the method is called on.
struct Verdict {
  uint32_t epoch = 0;
  zubclass* box_class = nullptr;
  zubclass* object_class = nullptr;
  bool on_box = false;     // the box's class has the method
  bool on_object = false;  // else the object's class has it
};

Verdict verdict(zubclass* bc, zubclass* oc, long pass, symbol* sel) {
  Verdict v;
  v.box_class = bc;
  v.object_class = oc;
  // As pass_of and method_holder decide for such a box: object_classname and zgetfn answer
  // from the class of a valid object.
  if (pass >= 0 && pass_of_name(oc->name ? oc->name : gensym("")) != pass) return v;
  if (class_own_method(bc, sel)) {
    v.on_box = true;
    return v;
  }
  messlist* m = class_fastmess(oc, sel);
  v.on_object = m && m->fn;
  return v;
}

// The verdicts of a pass for the last few pairs of classes seen, one per slot.
struct Verdicts {
  Verdict slots[8];
  uint32_t epoch = 1;  // a slot holds a verdict of this pass while it has the current epoch
  const Verdict& of(zubclass* bc, zubclass* oc, long pass, symbol* sel) {
    auto key = reinterpret_cast<uintptr_t>(bc) ^ reinterpret_cast<uintptr_t>(oc);
    Verdict& v = slots[(key >> 6 ^ key >> 9) & 7];
    if (v.epoch != epoch || v.box_class != bc || v.object_class != oc) {
      v = verdict(bc, oc, pass, sel);
      v.epoch = epoch;
    }
    return v;
  }
  void forget() { ++epoch; }
};

// One walk of the load pass over a patcher's boxes: `pass` 0 to 2 calls "loadbang" on the boxes
// of that pass (pass_of), -1 calls `sel` on every box. Each box's turn (whether it is still the
// box the snapshot saw, what its method is called on) is decided as a walk over a snapshot
// decides it at its turn. Nothing runs between the snapshot and the first call of a method, so
// the turns up to that first call are decided while the snapshot is taken, with the box at hand,
// rather than read again after the walk over every other box has pushed it out of the caches;
// only the boxes after it are kept, and their turns decided when they come, as the call may have
// freed, added or changed boxes.
void run_pass(t_jpatcher* p, long pass, symbol* sel) {
  if (!p || !p->p_boxes) return;
  // What the turn of a box answers depends on its box and object classes alone when its object
  // is valid and its class finds methods in its own list: the answers are kept for the next
  // boxes of the same two classes, and forgotten at every call, which may change classes.
  Verdicts known;
  auto decide = [&](const SnapItem& it) -> object* {
    zubclass* bc = alive_class(p, it);
    if (!bc) return nullptr;
    object* obj = it.box->b_object;
    // Null for an object that is not valid, whose look-ups report it: those boxes take the full
    // way below.
    zubclass* oc = obj ? zub::object_valid_class(obj) : nullptr;
    if (oc && !(oc->flags & CLASSFLAG_OBJECTMETHODS)) {
      const Verdict& v = known.of(bc, oc, pass, sel);
      return v.on_box ? reinterpret_cast<object*>(it.box) : v.on_object ? obj : nullptr;
    }
    if (pass >= 0 && pass_of(it.box, bc) != pass) return nullptr;
    return method_holder(it.box, bc, sel);
  };
  object* first = nullptr;  // what the first call is made on
  std::vector<SnapItem> rest;
  for (llelem* e = p->p_boxes->head; e; e = e->next) {
    auto* b = static_cast<t_jbox*>(e->thing);
    if (!b) continue;
    if (first) {
      rest.push_back({b, b->b_id});
    } else if ((first = decide({b, b->b_id}))) {
      rest.reserve(size_t(p->p_boxes->count > 0 ? p->p_boxes->count : 0));
    }
  }
  if (!first) return;
  object_method(first, sel);
  known.forget();
  for (const SnapItem& it : rest) {
    if (object* holder = decide(it)) {
      object_method(holder, sel);
      known.forget();
    }
  }
}

void loadorder_notify(t_jpatcher* p, const char* what) {
  object_notify(p, gensym(what), nullptr);
}

// The process-wide load serial number: the scheduler's pass count, as serialno answers it.
long current_serial() { return long(zub::sched_passcount()); }

void freebang_walk(t_jpatcher* p);

void freebang_subpatchers(t_jpatcher*, object* obj) {
  long index = 0;
  for (int guard = 0; guard < 1 << 16; ++guard) {
    void* sub = object_subpatcher(obj, &index, nullptr);
    if (!sub) break;
    if (is_patcher(sub)) freebang_walk(static_cast<t_jpatcher*>(sub));
  }
}

void freebang_walk(t_jpatcher* p) { jpatcher_freebang(p); }

}  // namespace

namespace zub::patcher {

namespace {
bool default_snapshot_initial_restore(t_jpatcher*) { return false; }
}  // namespace

LoadOrderServices& loadorder_services() {
  static LoadOrderServices s = service_defaults<LoadOrderServices>();
  return s;
}

}  // namespace zub::patcher

namespace zub {

template <>
const patcher::LoadOrderServices& service_defaults<patcher::LoadOrderServices>() {
  static const patcher::LoadOrderServices s{
      .snapshot_initial_restore = patcher::default_snapshot_initial_restore};
  return s;
}
template <>
patcher::LoadOrderServices& service_table<patcher::LoadOrderServices>() {
  return patcher::loadorder_services();
}

}  // namespace zub

void jpatcher_loadbangfun(t_jbox* b, long pass) {
  if (!b || pass_of(b) != pass) return;
  call_box_or_object(b, pass_syms().loadbang);
}

void jpatcher_aftersnapshotrestorefun(t_jbox* b) {
  if (b) call_box_or_object(b, pass_syms().aftersnapshotrestore);
}

void jpatcher_loadbang(t_jpatcher* p) {
  if (!p) return;
  // Stored one up: 0 marks a patcher that never ran its load pass.
  long serial = current_serial() + 1;
  if (serial == p->p_loadserial) return;
  p->p_loadserial = serial;
  loadorder_notify(p, "loadbang_start");
  loadorder_notify(p, "loadbang_parameter");
  loadorder_notify(p, "loadbang_pattr");
  const char* after[3] = {"loadbang_internal", "loadbang_loadbang", "loadbang_end"};
  for (long pass = 0; pass < 3; ++pass) {
    // jpatcher_loadbangfun on every box still there.
    run_pass(p, pass, pass_syms().loadbang);
    if (!is_patcher(p)) return;
    loadorder_notify(p, after[pass]);
  }
  if (!zub::hook(&zub::patcher::LoadOrderServices::snapshot_initial_restore)(p)) {
    loadorder_notify(p, "aftersnapshotrestore");
    // jpatcher_aftersnapshotrestorefun on every box still there.
    run_pass(p, -1, pass_syms().aftersnapshotrestore);
  }
}

void jpatcher_closebangfun(t_jbox* b) {
  object* obj = b ? b->b_object : nullptr;
  if (obj && zgetfn(obj, gensym("closebang")))
    object_method(obj, gensym("closebang"), gensym("bang"));
}

void jpatcher_closebang(t_jpatcher* p) {
  Snapshot snap(p);
  for (const auto& it : snap.items)
    if (snap.alive(it)) jpatcher_closebangfun(it.box);
}

void jpatcher_freebang_iterfun1(t_jpatcher* p, object* obj) {
  if (obj) freebang_subpatchers(p, obj);
}

void jpatcher_freebang_iterfun2(t_jpatcher*, object* obj) {
  if (obj && zgetfn(obj, gensym("freebang"))) object_method(obj, gensym("freebang"));
}

void jpatcher_freebang(t_jpatcher* p) {
  if (!p || p->p_freebangdone) return;
  // Set first: a patcher reached again through its own boxes runs no second pass.
  p->p_freebangdone = 1;
  {
    Snapshot snap(p);
    for (const auto& it : snap.items)
      if (snap.alive(it) && it.box->b_object) jpatcher_freebang_iterfun1(p, it.box->b_object);
  }
  Snapshot snap(p);
  for (const auto& it : snap.items)
    if (snap.alive(it)) jpatcher_freebang_iterfun2(p, it.box->b_object);
}

void jpatcher_getnextloadbang(t_jpatcher* p, object** next) {
  if (next) *next = p ? p->p_nextloadbang : nullptr;
}

void jpatcher_setnextloadbang(t_jpatcher* p, object* next) {
  if (p) p->p_nextloadbang = next;
}
