#include "kernel/sched/defer.h"

#include <cstring>
#include <mutex>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/system/liveness.h"
#include "kernel/system/post.h"
#include "kernel/sched/qelem.h"
#include "kernel/system/sysmem.h"
#include "kernel/sched/sysqelem.h"
#include "kernel/system/systhread.h"

// The record: an instance of a class without a name, with the short object header.
struct defer_record {
  struct messlist* messlist;
  uintptr_t magic;
  object* receiver;
  uint64_t generation;  // the receiver's life when the call was deferred
  symbol* selector;
  method function;
  int16_t argc;
  atom* argv;  // the copied atoms, or null
  void* element;  // a qelem, or a redraw-queue element
  int32_t idle;
  int32_t redraw;  // 1: the element is a redraw-queue element
};

namespace {

zubclass* record_class() {
  static zubclass* c = [] {
    zubclass* k = class_new(nullptr, nullptr, zub::to_method(&defer_free),
                            long(sizeof(defer_record)), nullptr, 0);
    if (k) k->small_header = 1;
    return k;
  }();
  return c;
}

symbol* idlepriority() {
  static symbol* s = gensym("idlepriority");
  return s;
}

defer_record* record_new(void* ob, method fn, symbol* s, int16_t argc, atom* argv) {
  zubclass* c = record_class();
  auto* x = c ? static_cast<defer_record*>(object_alloc(c)) : nullptr;
  if (!x) return nullptr;
  zub::keep_call(x, ob, s, argc, argv);
  x->function = fn;
  x->element = nullptr;
  x->idle = 0;
  x->redraw = 0;
  return x;
}

// The element of a redraw-queue call is called with (argument, element).
void defer_sysexec(defer_record* x, object*) { defer_exec(x); }

defer_record* defer_queue(void* ob, method fn, symbol* s, int16_t argc, atom* argv, bool front) {
  defer_record* x = record_new(ob, fn, s, argc, argv);
  if (!x) return nullptr;
  qelem* q = qelem_new(x, zub::to_method(&defer_exec));
  if (!q) {
    object_free(x);
    return nullptr;
  }
  x->element = q;
  const bool idle = s == idlepriority();
  // An idle call is not purged with its receiver: it finds the receiver gone when it runs.
  if (!idle && ob) qelem_setowner(q, static_cast<object*>(ob));
  if (front) {
    if (idle) x->idle = 1;
    qelem_front(q);
  } else {
    qelem_set(q);
  }
  return x;
}

}  // namespace

void* defer(void* ob, method fn, symbol* s, int16_t argc, atom* argv) {
  if (systhread_ismainthread()) {
    if (argc < 0 || !argv) argc = 0;
    zub::invoke<void>(fn, ob, s, long(argc), argv);
    return nullptr;
  }
  return defer_low(ob, fn, s, argc, argv);
}

void* defer_medium(void* ob, method fn, symbol* s, int16_t argc, atom* argv) {
  return defer(ob, fn, s, argc, argv);
}

void* defer_low(void* ob, method fn, symbol* s, int16_t argc, atom* argv) {
  return defer_queue(ob, fn, s, argc, argv, false);
}

void* defer_front(void* ob, method fn, symbol* s, int16_t argc, atom* argv) {
  return defer_queue(ob, fn, s, argc, argv, true);
}

void* defer_sys_low(void* ob, method fn, symbol* s, int16_t argc, atom* argv) {
  defer_record* x = record_new(ob, fn, s, argc, argv);
  if (!x) return nullptr;
  sysqelem* e = sysqelem_new(x, zub::to_method(&defer_sysexec));
  if (!e) {
    object_free(x);
    return nullptr;
  }
  x->element = e;
  x->redraw = 1;
  sysqelem_set(e);
  return x;
}

void error_dosym(void* x, symbol* s, long, atom*) { object_error(x, "%s", s ? s->name : ""); }
void post_dosym(void* x, symbol* s, long, atom*) { object_post(x, "%s", s ? s->name : ""); }

void error_sym(void* x, symbol* s) { defer_medium(x, zub::to_method(&error_dosym), s, 0, nullptr); }
void post_sym(void* x, symbol* s) { defer_medium(x, zub::to_method(&post_dosym), s, 0, nullptr); }

void defer_exec(defer_record* x) {
  if (!x) return;
  if (x->function && zub::receiver_alive(x->receiver, x->generation)) {
    // What the running queue element is about is the receiver, not this record.
    zub::eventcontext_retarget(x, x->receiver);
    zub::invoke<void>(x->function, x->receiver, x->selector, long(x->argc), x->argv);
  }
  object_free(x);
}

void defer_free(defer_record* x) {
  if (!x) return;
  sysmem_freeptr(x->argv);
  x->argv = nullptr;
  void* e = x->element;
  x->element = nullptr;
  if (!e) return;
  if (x->redraw) {
    object_free(e);
  } else {
    qelem_free(static_cast<qelem*>(e));
  }
}

void defer_init() { idlepriority(); }

namespace zub {

bool defer_isrecord(const void* p) {
  return p && object_valid(p) && object_class(const_cast<void*>(p)) == record_class();
}

atom* atoms_copy(int16_t argc, const atom* argv, int16_t* copied) {
  *copied = 0;
  if (argc <= 0 || !argv) return nullptr;
  auto* a = static_cast<atom*>(sysmem_newptr(size_t(argc) * sizeof(atom)));
  if (!a) return nullptr;
  std::memcpy(a, argv, size_t(argc) * sizeof(atom));
  *copied = argc;
  return a;
}

uint64_t receiver_generation(void* receiver) {
  if (!receiver || !object_valid(receiver)) return 0;
  return live_objects().generation(receiver);
}

bool receiver_alive(void* receiver, uint64_t generation) {
  if (!receiver) return true;
  return live_objects().is_same(receiver, generation) && object_valid(receiver);
}

}  // namespace zub
