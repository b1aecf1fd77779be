#include "kernel/sched/eventcontext.h"

#include <atomic>
#include <cstring>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

namespace zub {
thread_local constinit eventcontext* eventcontext_current_here = nullptr;
}  // namespace zub

namespace {

// ---- the pool ----

eventcontext g_pool[EVENTCONTEXT_POOLSIZE];

std::atomic_ref<int32_t> inuse_of(eventcontext* x) {
  return std::atomic_ref<int32_t>(x->inuse);
}

bool in_pool(const eventcontext* x) {
  // Compared as integers: the address of a heap record is not ordered against the array.
  const auto p = reinterpret_cast<uintptr_t>(x);
  const auto first = reinterpret_cast<uintptr_t>(&g_pool[0]);
  const auto end = reinterpret_cast<uintptr_t>(&g_pool[EVENTCONTEXT_POOLSIZE]);
  return p >= first && p < end;
}

eventcontext* eventcontext_claim() {
  for (eventcontext& rec : g_pool) {
    int32_t expected = 0;
    if (inuse_of(&rec).compare_exchange_strong(expected, 1, std::memory_order_acq_rel,
                                               std::memory_order_relaxed))
      return &rec;
  }
  return nullptr;
}

// ---- the current context and gesture of each thread ----

using zub::eventcontext_current_here;
thread_local usergesture* t_gesture = nullptr;

// ---- names ----

const char* const kClassNames[] = {"class_unknown", "class_startup",   "class_ui",
                                   "class_queue",   "class_scheduler", "class_sysqueue",
                                   "class_audio",   "class_midi",      "class_loading"};

}  // namespace

// ---- event contexts ----

void eventcontext_startup() {
  for (eventcontext& rec : g_pool) {
    rec.cls = 0;
    rec.variant = 0;
    rec.value = 0;
    rec.obj = nullptr;
    rec.previous = nullptr;
    inuse_of(&rec).store(0, std::memory_order_release);
  }
}

eventcontext* eventcontext_new(int32_t cls, int32_t variant, long value, void* obj) {
  eventcontext* x = eventcontext_claim();
  if (!x) {
    // The pool is exhausted: a heap record, whose in-use word stays 0.
    x = static_cast<eventcontext*>(sysmem_newptrclear(sizeof(eventcontext)));
    if (!x) return nullptr;
  }
  x->cls = cls;
  x->variant = variant;
  x->value = value;
  x->obj = static_cast<object*>(obj);
  x->previous = nullptr;
  return x;
}

void eventcontext_free(eventcontext* x) {
  if (!x) return;
  if (in_pool(x)) {
    // A record released twice stays released: the exchange fails the second time.
    int32_t expected = 1;
    inuse_of(x).compare_exchange_strong(expected, 0, std::memory_order_acq_rel,
                                        std::memory_order_relaxed);
    return;
  }
  sysmem_freeptr(x);
}

eventcontext* eventcontext_begin(int32_t cls, int32_t variant, long value, void* obj) {
  eventcontext* x = eventcontext_new(cls, variant, value, obj);
  if (!x) return nullptr;
  x->previous = eventcontext_current_here;
  eventcontext_current_here = x;
  return x;
}

eventcontext* eventcontext_set(eventcontext* x) {
  eventcontext* former = eventcontext_current_here;
  eventcontext_current_here = x;
  return former;
}

eventcontext* eventcontext_get(void) {
  return eventcontext_current_here;
}

void eventcontext_end(void) {
  eventcontext* x = eventcontext_current_here;
  if (!x) return;
  eventcontext_current_here = x->previous;
  eventcontext_free(x);
}

namespace zub {

const char* eventcontext_classname(int32_t cls) {
  if (cls >= 0 && cls < int32_t(sizeof kClassNames / sizeof kClassNames[0]))
    return kClassNames[cls];
  return "class_other";
}

const char* eventcontext_variantname(int32_t variant) {
  switch (variant) {
    case EVENTCONTEXT_VARIANT_NONE:
      return "variant_none";
    case EVENTCONTEXT_VARIANT_COMMAND:
      return "variant_command";
    case EVENTCONTEXT_VARIANT_MOUSE:
      return "variant_mouse";
    case EVENTCONTEXT_VARIANT_KEYBOARD:
      return "variant_keyboard";
    case EVENTCONTEXT_VARIANT_ENTERTEXT:
      return "variant_entertext";
    case EVENTCONTEXT_VARIANT_PAINT:
      return "variant_paint";
    case EVENTCONTEXT_VARIANT_WINDOW:
      return "variant_window";
    case EVENTCONTEXT_VARIANT_CONSTRUCTION:
      return "variant_construction";
    case EVENTCONTEXT_VARIANT_LOADBANG:
      return "variant_loadbang";
    case EVENTCONTEXT_VARIANT_ZUBTILDE:
      return "variant_zubtilde";
    case EVENTCONTEXT_VARIANT_AZBD:
      return "variant_azbd";
    default:
      return "variant_other";
  }
}

void eventcontext_retarget(void* from, object* to) {
  eventcontext* x = eventcontext_current_here;
  if (x && from && static_cast<void*>(x->obj) == from) x->obj = to;
}

int eventcontext_pool_inuse() {
  int n = 0;
  for (eventcontext& rec : g_pool)
    if (inuse_of(&rec).load(std::memory_order_acquire)) ++n;
  return n;
}

}  // namespace zub

// ---- user gestures ----

usergesture* usergesture_begin(int32_t key) {
  auto* g = static_cast<usergesture*>(sysmem_newptrclear(sizeof(usergesture)));
  if (!g) return nullptr;
  g->key = key;
  t_gesture = g;
  return g;
}

void usergesture_end(void) {
  usergesture* g = t_gesture;
  // An end function that ends the gesture again leaves the rest to the end already running.
  if (!g || g->ending) return;
  g->ending = 1;
  if (linklist* list = g->subscribers) {
    // By index, so that a subscriber added by an end function is called too.
    for (int32_t i = 0; i < linklist_getsize(list); ++i) {
      auto* pair = static_cast<usergesture_subscriber*>(linklist_getindex(list, i));
      if (pair && pair->fn) pair->fn(pair->arg);
    }
    g->subscribers = nullptr;
    object_free(list);
  }
  // An end function may have opened a new gesture: that one stays current.
  if (t_gesture == g) t_gesture = nullptr;
  sysmem_freeptr(g);
}

usergesture* usergesture_get(void) {
  return t_gesture;
}

void usergesture_set(usergesture* g) {
  t_gesture = g;
}

namespace {
int32_t same_pair(void* a, void* b) {
  auto* x = static_cast<usergesture_subscriber*>(a);
  auto* y = static_cast<usergesture_subscriber*>(b);
  return x && y && x->fn == y->fn && x->arg == y->arg;
}
}  // namespace

int32_t usergesture_add_subscriber_unique(usergesture* g, const usergesture_subscriber* pair) {
  if (!g || !pair) return 0;
  if (!g->subscribers) {
    g->subscribers = linklist_new();
    if (!g->subscribers) return 0;
    linklist_flags(g->subscribers, LINKLIST_FREEPTR);
  }
  void* found = nullptr;
  usergesture_subscriber probe = *pair;
  if (linklist_findfirst(g->subscribers, &found, same_pair, &probe) >= 0) return 0;
  auto* copy = static_cast<usergesture_subscriber*>(sysmem_newptr(sizeof(usergesture_subscriber)));
  if (!copy) return 0;
  *copy = *pair;
  if (linklist_append(g->subscribers, copy) < 0) {
    sysmem_freeptr(copy);
    return 0;
  }
  return 1;
}

int32_t usergesture_add_live_undo_subscriber(usergesture_fn fn, void* arg) {
  usergesture* g = t_gesture;
  if (!g) return 0;
  const usergesture_subscriber pair{fn, arg};
  return usergesture_add_subscriber_unique(g, &pair);
}

int32_t usergesture_isopen(int32_t key) {
  usergesture* g = t_gesture;
  return g && g->key == key ? 1 : 0;
}

// ---- old entry points ----

int16_t rescopy(int32_t, int16_t) {
  return -1;
}

void notify_free(void*) {}

void inspector_open(void*, void*, long) {}

// ---- the eventreporter box ----

namespace {

struct eventreporter {
  object ob;
  outlet* out;
};

zubclass* g_eventreporter_class = nullptr;

symbol* none_sym() {
  static symbol* const s = gensym("<none>");
  return s;
}

symbol* nonempty(symbol* s) {
  return s && s->name && s->name[0] ? s : nullptr;
}

// The project's name, "project_untitled" when it has none.
symbol* project_name(void* project) {
  if (symbol* name = nonempty(object_attr_getsym(project, gensym("name")))) return name;
  return gensym("project_untitled");
}

void* eventreporter_anything(eventreporter* x, symbol*, long, atom*) {
  atom av[6];
  eventcontext* ec = eventcontext_get();
  symbol* classname = none_sym();
  symbol* variantname = none_sym();
  symbol* objclass = none_sym();
  symbol* patchername = none_sym();
  symbol* projectname = none_sym();
  long value = 0;
  if (!ec) {
    object_post(&x->ob, "no event context");
  } else {
    classname = gensym(zub::eventcontext_classname(ec->cls));
    variantname = gensym(zub::eventcontext_variantname(ec->variant));
    value = ec->value;
    // The object may be any callback argument: only a live object is asked anything.
    object* obj = ec->obj;
    if (obj && zub::object_valid(obj)) {
      if (symbol* name = nonempty(object_classname(obj))) objclass = name;
      if (object* top = object_top_patcher(obj)) {
        symbol* file = nonempty(object_attr_getsym(top, gensym("filename")));
        patchername = file ? file : gensym("patcher_untitled");
        void* project = object_attr_getobj(top, gensym("project"));
        if (project && zub::object_valid(project)) projectname = project_name(project);
      } else if (object_classname(obj) == gensym("project")) {
        projectname = project_name(obj);
      }
    }
  }
  atom_setsym(&av[0], classname);
  atom_setsym(&av[1], variantname);
  atom_setlong(&av[2], int32_t(value));
  atom_setsym(&av[3], objclass);
  atom_setsym(&av[4], patchername);
  atom_setsym(&av[5], projectname);
  outlet_anything(x->out, gensym("event"), 6, av);
  return nullptr;
}

void* eventreporter_new(symbol*, long, atom*) {
  auto* x = static_cast<eventreporter*>(object_alloc(g_eventreporter_class));
  if (!x) return nullptr;
  x->out = c_outlet_new(x, nullptr);
  return x;
}

}  // namespace

void eventreporter_init() {
  if (g_eventreporter_class) return;
  zubclass* c = class_new("eventreporter", zub::to_method(&eventreporter_new), nullptr,
                          long(sizeof(eventreporter)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&eventreporter_anything), "anything", ATYPE_GIMME, 0);
  class_register(gensym("box"), c);
  g_eventreporter_class = c;
}
