#include "kernel/runtime/inlet.h"

#include <atomic>
#include <mutex>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"

namespace zub {
// object_mess for an object already known to be valid (dispatch.cpp).
messlist* mess_of(void* x, symbol* s);
}  // namespace zub

namespace {

using zub::symbol_name;

struct InletSyms {
  symbol* bang = gensym("bang");
  symbol* int_ = gensym("int");
  symbol* float_ = gensym("float");
  symbol* fixfix = gensym("fixfix");
  symbol* list = gensym("list");
  symbol* freelines = gensym("freelinesconnectedto");
  symbol* patcher = gensym("#P");
  symbol* box = gensym("#B");
  symbol* container = gensym("obex_container");
  symbol* nobox = gensym("nobox");
};
const InletSyms& inlet_syms() {
  static const InletSyms s;
  return s;
}

using zub::CallMode;
using zub::MsgShape;

// ---- the list of connected outlets ----

// Entries of inlet_notify alive, in every inlet: while there are none, an outlet that has no
// connection to an inlet has no entry there either.
std::atomic<long> g_own_entries{0};

void link_entry(inlet* x, dll* d) {
  d->in_prev = nullptr;
  d->in_next = x->connected;
  if (x->connected) x->connected->in_prev = d;
  x->connected = d;
}

// Takes a listed entry out of the list.
void unlink_entry(inlet* x, dll* d) {
  if (d->in_prev)
    d->in_prev->in_next = d->in_next;
  else
    x->connected = d->in_next;
  if (d->in_next) d->in_next->in_prev = d->in_prev;
  d->in_next = d->in_prev = nullptr;
}

// Takes a listed entry out of the list; an entry of the inlet's own is freed with it, a
// connection stays with its outlet.
void forget_entry(inlet* x, dll* d) {
  unlink_entry(x, d);
  if (!d->in_entry) return;
  g_own_entries.fetch_sub(1, std::memory_order_relaxed);
  object_free(d);
}

bool listed_from(inlet* x, outlet* o) {
  for (dll* d = x->connected; d; d = d->in_next)
    if (d->from == o) return true;
  return false;
}

// ---- classes ----

std::once_flag g_inlet_once;
// Published once made: every inlet record made reads it without the once-flag's call.
std::atomic<zubclass*> g_inlet_class{nullptr};
std::once_flag g_proxy_once;
zubclass* g_proxy_class = nullptr;

bool inlet_is_container(const void* x) {
  return x && object_classname(const_cast<void*>(x)) == inlet_syms().container;
}

bool is_proxy(const void* x) {
  return x && g_proxy_class && object_class(const_cast<void*>(x)) == g_proxy_class;
}

// The owner as an object with an inlet list, or null; `cls` receives its class.
object* list_owner(void* owner, zubclass** cls) {
  zubclass* c = object_class(owner);
  if (!c || c->small_header) return nullptr;
  *cls = c;
  return static_cast<object*>(owner);
}

object* list_owner(void* owner) {
  zubclass* c = nullptr;
  return list_owner(owner, &c);
}

// ---- the mapped method of a typed record ----

MsgShape shape_of(symbol* type) {
  const InletSyms& k = inlet_syms();
  if (type == k.bang) return MsgShape::Bang;
  if (type == k.int_) return MsgShape::Int;
  if (type == k.float_) return MsgShape::Float;
  if (type == k.fixfix) return MsgShape::FixFix;
  return MsgShape::Gimme;
}

// Looks the mapped selector up on the target: called with exactly the message's values when its
// signature is the inlet type's, through typed dispatch otherwise. A selector the target does
// not understand is reported now (when `report`) and again whenever the record is used.
void bind_mapped(inlet* x, bool report) {
  x->fn = nullptr;
  x->call = zub::CALL_NONE;
  if (!x->mapped) return;
  zub::Binding b =
      x->target ? zub::bind_method(x->target, x->mapped, shape_of(x->type)) : zub::Binding{};
  if (b.call == zub::CALL_NONE) {
    if (report) getfn(x->target, x->mapped);
    x->call = zub::CALL_MISSING;
    return;
  }
  x->fn = b.fn;
  x->call = b.call;
}

void missing(inlet* x) {
  zub::report_nomess(x->target, x->mapped);
}

// Typed dispatch of numbers: the values as atoms.
void typed_long(void* target, symbol* s, long n) {
  atom a = zub::long_atom(int32_t(n));
  typedmess(target, s, 1, &a);
}

void typed_float(void* target, symbol* s, double f) {
  atom a = zub::float_atom(f);
  typedmess(target, s, 1, &a);
}

// Calls the mapped selector with the message's values: straight to its method when the
// signature is the inlet type's, through `typed` (typed dispatch of the same message) when not;
// a selector the target does not understand is reported.
template <class Typed, class... Args>
void call_mapped(inlet* x, Typed typed, Args... args) {
  switch (x->call) {
    case zub::CALL_DIRECT:
      zub::invoke<void*>(x->fn, x->target, args...);
      break;
    case zub::CALL_TYPED:
      typed();
      break;
    case zub::CALL_MISSING:
      missing(x);
      break;
    default:
      break;
  }
}

void mapped_bang(inlet* x) {
  auto typed = [x] { typedmess(x->target, x->mapped, 0, nullptr); };
  call_mapped(x, typed);
}

void mapped_int(inlet* x, long n) {
  auto typed = [x, n] { typed_long(x->target, x->mapped, n); };
  call_mapped(x, typed, n);
}

void mapped_float(inlet* x, double f) {
  auto typed = [x, f] { typed_float(x->target, x->mapped, f); };
  call_mapped(x, typed, f);
}

void mapped_fixfix(inlet* x, long a, long b) {
  auto typed = [x, a, b] {
    atom av[2] = {zub::long_atom(int32_t(a)), zub::long_atom(int32_t(b))};
    typedmess(x->target, x->mapped, 2, av);
  };
  call_mapped(x, typed, a, b);
}

void mapped_gimme(inlet* x, symbol* s, long argc, atom* argv) {
  auto typed = [x, argc, argv] { typedmess(x->target, x->mapped, argc, argv); };
  call_mapped(x, typed, s, argc, argv);
}

// ---- records and lists ----

// A record whose owner `o` is the list owner already found (or null).
inlet* make_listed_record(object* o, void* target, symbol* type, symbol* mapped) {
  zubclass* c = zub::inlet_class();
  if (!c) return nullptr;
  auto* x = static_cast<inlet*>(object_alloc(c));
  if (!x) return nullptr;
  x->owner = o;
  x->target = target;
  x->type = type;
  x->mapped = mapped;
  bind_mapped(x, true);
  return x;
}

inlet* make_record(void* owner, void* target, symbol* type, symbol* mapped) {
  return make_listed_record(list_owner(owner), target, type, mapped);
}

// Frees the container record at the head of the owner's list (it unlinks itself) and answers
// the store it held.
mobex* take_container(object* o) {
  inlet* cont = o->inlets;
  mobex* h = cont->obex;
  cont->obex = nullptr;
  object_free(cont);
  if (o->inlets == cont) o->inlets = cont->next;  // it could not unlink itself
  return h;
}

// Gives the store to the head of the owner's list, or to a new container record when the list is
// empty: the store always stays where the object system looks for it.
void place_store(object* o, mobex* h) {
  if (!h) return;
  if (inlet* head = o->inlets) {
    if (!head->obex) head->obex = h;
    return;
  }
  zub::obex_set_record(o, h);
}

// ---- proxies ----

// The proxy through which the thread's current message passes, with its number: one record, so
// that a message passing through a proxy finds both with one look-up of the thread's storage.
struct ActiveProxy {
  proxy* active = nullptr;
  long id = 0;
};
thread_local ActiveProxy t_active;

// Marks a message passing through a proxy: the number location and the thread's active proxy
// hold this proxy's number while it passes and get their old values back afterwards.
class ProxyScope {
 public:
  explicit ProxyScope(proxy* x) : now_(t_active), saved_(now_), loc_(x->stuffloc) {
    if (loc_) {
      saved_loc_ = *loc_;
      *loc_ = x->number;
    }
    now_ = ActiveProxy{x, x->number};
  }
  ~ProxyScope() {
    now_ = saved_;
    if (loc_) *loc_ = saved_loc_;
  }
  ProxyScope(const ProxyScope&) = delete;
  ProxyScope& operator=(const ProxyScope&) = delete;

 private:
  ActiveProxy& now_;
  ActiveProxy saved_;
  int32_t* loc_;
  int32_t saved_loc_ = 0;
};

void proxy_missing(proxy* x, symbol* s) {
  error("%s doesn't understand \"%s\"", symbol_name(object_classname(x->owner)), symbol_name(s));
}

// Passes a message on to the proxy's owner through the method bound for its selector (`sel`
// answers it): straight when the signature matches, through `typed` (typed dispatch of the
// selector) when not; an owner without the method is reported.
// The rare ways of call_owner, kept out of its line: typed dispatch and the report.
template <class Sel, class Typed>
[[gnu::noinline, gnu::cold]] void call_owner_other(proxy* x, uint8_t call, Sel sel, Typed typed) {
  ProxyScope scope(x);
  if (call == zub::CALL_TYPED)
    typed(sel());
  else
    proxy_missing(x, sel());
}

template <class Sel, class Typed, class... Args>
[[gnu::always_inline]] inline void* call_owner(proxy* x, method fn, uint8_t call, Sel sel, Typed typed, Args... args) {
  if (__builtin_expect(call == zub::CALL_DIRECT, 1)) {
    ProxyScope scope(x);
    zub::invoke<void*>(fn, x->owner, args...);
    return nullptr;
  }
  call_owner_other(x, call, sel, typed);
  return nullptr;
}

[[gnu::always_inline]] inline void* pass_bang(proxy* x) {
  auto typed = [x](symbol* s) { typedmess(x->owner, s, 0, nullptr); };
  return call_owner(x, x->bang_fn, x->bang_call, [] { return inlet_syms().bang; }, typed);
}

[[gnu::always_inline]] inline void* pass_int(proxy* x, long n) {
  auto typed = [x, n](symbol* s) { typed_long(x->owner, s, n); };
  return call_owner(x, x->int_fn, x->int_call, [] { return inlet_syms().int_; }, typed, n);
}

[[gnu::always_inline]] inline void* pass_float(proxy* x, double f) {
  auto typed = [x, f](symbol* s) { typed_float(x->owner, s, f); };
  return call_owner(x, x->float_fn, x->float_call, [] { return inlet_syms().float_; }, typed, f);
}

// The proxy class's methods; an inlet record passes to its own proxy through the same code.
void* proxy_bang(proxy* x) { return pass_bang(x); }
void* proxy_int(proxy* x, long n) { return pass_int(x, n); }
void* proxy_float(proxy* x, double f) { return pass_float(x, f); }

void* proxy_list(proxy* x, symbol* s, long argc, atom* argv) {
  ProxyScope scope(x);
  if (x->list_call == zub::CALL_DIRECT) {
    zub::invoke<void*>(x->list_fn, x->owner, s, argc, argv);
  } else {
    typedmess(x->owner, s, argc, argv);
  }
  return nullptr;
}

void* proxy_anything(proxy* x, symbol* s, long argc, atom* argv) {
  ProxyScope scope(x);
  if (x->anything_map) {
    object_method(x->owner, x->anything_map, s, argc, argv);
  } else {
    typedmess(x->owner, s, argc, argv);
  }
  return nullptr;
}

void proxy_anythingmap(proxy* x, symbol* s) {
  x->anything_map = s;
}

// Every outlet connected to the record publishes its route again: a typed outlet's route may
// pass through the record straight to the proxy it passes to (zub::inlet_proxy_route).
void routes_changed(inlet* in) {
  for (dll* c = in->connected; c; c = c->in_next)
    if (!c->in_entry && c->from) zub::outlet_route_changed(c->from);
}

// A proxy freed while its inlet record lives leaves the record without target, so that what
// arrives there is ignored instead of reaching freed memory.
void proxy_free(proxy* x) {
  if (inlet* in = x->in; in && zub::is_inlet(in)) {
    if (in->target == x) in->target = nullptr;
    if (!in->type && in->own_proxy == x) in->own_proxy = nullptr;
    routes_changed(in);
  }
  x->in = nullptr;
}

// The record passes what it receives straight to the proxy while the proxy is its target.
void take_record(proxy* x, inlet* in) {
  x->in = in;
  if (!in) return;
  in->target = x;
  if (!in->type) in->own_proxy = x;
  routes_changed(in);
}

// bind_method for an owner already found valid, of class `c`: the entry looked up without the
// check. A class without methods of its own objects answers from its list alone, as mess_of
// would after reading the class again (none of the selectors asked here is "free").
zub::Binding bind_live(object* o, zubclass* c, symbol* s, MsgShape shape) {
  zub::Binding b;
  if (!c->messlist) return b;
  messlist* m = (c->flags & CLASSFLAG_OBJECTMETHODS) ? zub::mess_of(o, s) : zub::fastmess(c, s);
  if (!m || m == &zub::standard_entries().nonmethod || !m->fn) return b;
  b.fn = m->fn;
  b.call = zub::entry_has_shape(m, shape) ? zub::CALL_DIRECT : zub::CALL_TYPED;
  return b;
}

proxy* proxy_make(void* owner, long number, int32_t* stuffloc) {
  zubclass* oc = nullptr;
  object* o = list_owner(owner, &oc);
  zubclass* c = zub::proxy_class();
  if (!o || !c) return nullptr;
  auto* x = static_cast<proxy*>(object_alloc(c));
  if (!x) return nullptr;
  x->owner = o;
  x->number = int32_t(number);
  x->stuffloc = stuffloc;
  if (stuffloc) *stuffloc = 0;
  const InletSyms& k = inlet_syms();
  // The owner has a class, so it is valid, and nothing runs between the look-ups: its methods
  // are found without asking four more times whether it lives.
  zub::Binding b = bind_live(o, oc, k.int_, MsgShape::Int);
  x->int_fn = b.fn;
  x->int_call = b.call;
  b = bind_live(o, oc, k.bang, MsgShape::Bang);
  x->bang_fn = b.fn;
  x->bang_call = b.call;
  b = bind_live(o, oc, k.float_, MsgShape::Float);
  x->float_fn = b.fn;
  x->float_call = b.call;
  b = bind_live(o, oc, k.list, MsgShape::Gimme);
  x->list_fn = b.fn;
  x->list_call = b.call;
  return x;
}

}  // namespace

namespace zub {

zubclass* inlet_class() {
  if (zubclass* made = g_inlet_class.load(std::memory_order_acquire)) return made;
  std::call_once(g_inlet_once, [] {
    zubclass* c =
        class_new("inlet", nullptr, to_method(&inlet_free), long(sizeof(inlet)), nullptr, 0);
    if (!c) return;
    c->small_header = 1;
    class_addmethod(c, to_method(&inlet_bang), "bang", 0);
    class_addmethod(c, to_method(&inlet_int), "int", ATYPE_LONG, 0);
    class_addmethod(c, to_method(&inlet_float), "float", ATYPE_FLOAT, 0);
    class_addmethod(c, to_method(&inlet_fixfix), "fixfix", ATYPE_LONG, ATYPE_LONG, 0);
    class_addmethod(c, to_method(&inlet_list), "list", ATYPE_GIMME, 0);
    class_addmethod(c, to_method(&inlet_anything), "anything", ATYPE_GIMME, 0);
    class_addmethod(c, direct_method<&inlet_checkin>(), "checkin", ATYPE_CANT, 0);
    class_register(inlet_syms().nobox, c);
    g_inlet_class.store(c, std::memory_order_release);
  });
  return g_inlet_class.load(std::memory_order_acquire);
}

zubclass* proxy_class() {
  std::call_once(g_proxy_once, [] {
    zubclass* c =
        class_new("proxy", nullptr, to_method(&proxy_free), long(sizeof(proxy)), nullptr, 0);
    if (!c) return;
    class_addmethod(c, to_method(&proxy_bang), "bang", 0);
    class_addmethod(c, to_method(&proxy_int), "int", ATYPE_LONG, 0);
    class_addmethod(c, to_method(&proxy_float), "float", ATYPE_FLOAT, 0);
    class_addmethod(c, to_method(&proxy_list), "list", ATYPE_GIMME, 0);
    class_addmethod(c, to_method(&proxy_anything), "anything", ATYPE_GIMME, 0);
    class_addmethod(c, direct_method<&proxy_anythingmap>(), "anythingmap", ATYPE_CANT, 0);
    class_register(inlet_syms().nobox, c);
    g_proxy_class = c;
  });
  return g_proxy_class;
}

bool is_inlet(const void* x) {
  zubclass* c = g_inlet_class.load(std::memory_order_relaxed);
  return x && c && object_class(const_cast<void*>(x)) == c;
}

bool is_inlet_class(const zubclass* c) {
  return c && c == g_inlet_class.load(std::memory_order_relaxed);
}

}  // namespace zub

void proxy_initclass() {
  zub::proxy_class();
}

// ---- inlet records ----

namespace {

// Puts a new record first in its owner's list, taking over the owner's store.
inlet* link_first(inlet* x) {
  if (!x || !x->owner) return x;
  object* o = x->owner;
  if (inlet* first = o->inlets) {
    if (inlet_is_container(first)) {
      x->obex = take_container(o);
    } else {
      x->obex = first->obex;
      first->obex = nullptr;
    }
  }
  x->next = o->inlets;
  o->inlets = x;
  return x;
}

}  // namespace

inlet* c_inlet_new(void* owner, void* target, symbol* type, symbol* mapped) {
  return link_first(make_record(owner, target, type, mapped));
}

inlet* inlet_append(void* owner, void* target, symbol* type, symbol* mapped) {
  inlet* x = make_record(owner, target, type, mapped);
  if (!x || !x->owner) return x;
  object* o = x->owner;
  if (inlet* first = o->inlets; first && inlet_is_container(first)) {
    if (first->next)
      error("%s: inlet obex_container should be only inlet, but is not",
            symbol_name(object_classname(o)));
    mobex* h = take_container(o);
    if (o->inlets) {
      place_store(o, h);  // the store stays with the head of the list
    } else {
      x->obex = h;
    }
  }
  inlet** at = &o->inlets;
  while (*at) at = &(*at)->next;
  *at = x;
  return x;
}

inlet* inlet_insert_after(void* owner, void* target, symbol* type, symbol* mapped,
                          inlet* previous) {
  if (!previous || inlet_is_container(previous)) return c_inlet_new(owner, target, type, mapped);
  object* o = list_owner(owner);
  bool found = false;
  if (o)
    for (inlet* in = o->inlets; in && !found; in = in->next) found = in == previous;
  if (!found) return inlet_append(owner, target, type, mapped);
  inlet* x = make_record(owner, target, type, mapped);
  if (!x) return nullptr;
  x->next = previous->next;
  previous->next = x;
  return x;
}

long inlet_count(void* x) {
  zubclass* c = object_class(x);
  if (!c) return 0;
  long n = c->noinlet ? 0 : 1;
  if (c->small_header) return n;
  inlet* first = static_cast<object*>(x)->inlets;
  if (first && inlet_is_container(first)) return 0;
  for (inlet* in = first; in; in = in->next) ++n;
  return n;
}

void* inlet_nth(void* x, long n) {
  zubclass* c = object_class(x);
  if (!c || n < 0) return nullptr;
  if (c->small_header) return n == 0 ? x : nullptr;
  inlet* in = static_cast<object*>(x)->inlets;
  if (in && inlet_is_container(in)) return nullptr;
  if (n == 0) return x;
  while (in && --n > 0) in = in->next;
  return in;
}

void inlet_to(inlet* x, void* target) {
  if (!x) return;
  x->target = target;  // an untyped record's own proxy goes with the old target (bind_mapped)
  bind_mapped(x, false);  // the mapped method belongs to the new target
  routes_changed(x);
}

void inlet_chain(inlet* x) {
  if (!x) return;
  if (!zub::is_outlet(x->target)) {
    bug("inlet_chain: target is not an outlet");
    return;
  }
  zub::outlet_set_passthrough(static_cast<outlet*>(x->target), x);
}

void inlet_free(inlet* x) {
  // Outlets still connected here forget the record first, so that no cord leads into freed
  // memory (the patcher normally deletes the cords before).
  while (dll* d = x->connected) {
    outlet_rm(d->from, x);
    if (x->connected == d) forget_entry(x, d);  // the outlet did not know it: forgotten here
  }
  if (void* t = x->target) {
    if (is_proxy(t) && static_cast<proxy*>(t)->in == x) static_cast<proxy*>(t)->in = nullptr;
    if (zub::is_outlet(t) && zub::outlet_passthrough(static_cast<outlet*>(t)) == x)
      zub::outlet_set_passthrough(static_cast<outlet*>(t), nullptr);
  }
  object* o = x->owner;
  if (!o || !zub::object_valid(o)) return;
  mobex* store = x->obex;
  x->obex = nullptr;
  bool found = false;
  for (inlet** at = &o->inlets; *at; at = &(*at)->next) {
    if (*at == x) {
      *at = x->next;
      found = true;
      break;
    }
  }
  if (!found) bug("inlet: %s: didn't find it", symbol_name(object_classname(o)));
  // The owner lives on: its store goes to the next record, or to a container record.
  place_store(o, store);
}

void inlet_delete(inlet* x) {
  if (!x) return;
  if (object* o = x->owner) {
    void* patcher = nullptr;
    void* box = nullptr;
    if (object_obex_lookup(o, inlet_syms().patcher, &patcher) == 0 &&
        object_obex_lookup(o, inlet_syms().box, &box) == 0 && patcher && box)
      object_method(patcher, inlet_syms().freelines, box, 0L, x);
  }
  object_free(x);
}

// ---- class methods ----

void* inlet_bang(inlet* x) {
  if (!x->type) {
    if (void* t = x->target) {
      if (t == x->own_proxy)
        pass_bang(x->own_proxy);
      else
        zub::send_bang_to(t);
    }
  } else if (x->type == inlet_syms().bang) {
    mapped_bang(x);
  } else {
    object_error(x->owner, "inlet: bang: wrong message %s", symbol_name(x->type));
  }
  return nullptr;
}

// What an untyped record receives: straight to its own proxy, by selector to any other target.
template <auto ToProxy, auto ToOther, typename V>
[[gnu::always_inline]] inline void pass_untyped(inlet* x, V v) {
  void* t = x->target;
  if (!t) return;
  if (t == x->own_proxy)
    ToProxy(x->own_proxy, v);
  else
    ToOther(t, v);
}

void* inlet_int(inlet* x, long n) {
  if (!x->type) {
    pass_untyped<&pass_int, &zub::send_int_to>(x, n);
    return nullptr;
  }
  const InletSyms& k = inlet_syms();
  if (x->type == k.int_) {
    mapped_int(x, n);
  } else if (x->type == k.float_) {
    mapped_float(x, double(n));
  } else {
    object_error(x->owner, "inlet: int: wrong message or type %s", symbol_name(x->type));
  }
  return nullptr;
}

void* inlet_float(inlet* x, double f) {
  if (!x->type) {
    pass_untyped<&pass_float, &zub::send_float_to>(x, f);
    return nullptr;
  }
  const InletSyms& k = inlet_syms();
  if (x->type == k.float_) {
    mapped_float(x, f);
  } else if (x->type == k.int_) {
    mapped_int(x, zub::float_to_int(f));
  } else {
    object_error(x->owner, "inlet: float: wrong message or type %s", symbol_name(x->type));
  }
  return nullptr;
}

void* inlet_fixfix(inlet* x, long a, long b) {
  if (!x->type) {
    if (x->target) zub::send_fixfix_to(x->target, a, b);
  } else if (x->type == inlet_syms().fixfix) {
    mapped_fixfix(x, a, b);
  } else {
    object_error(x->owner, "inlet: fixfix: wrong message or type %s", symbol_name(x->type));
  }
  return nullptr;
}

void* inlet_list(inlet* x, symbol*, long argc, atom* argv) {
  symbol* list = inlet_syms().list;
  if (!x->type) {
    if (void* t = x->target) {
      // The proxy's "list" method, as typed dispatch would find it.
      if (t == x->own_proxy && argc >= 0 && (argc == 0 || argv))
        proxy_list(x->own_proxy, list, argc, argv);
      else
        typedmess(t, list, argc, argv);
    }
  } else if (x->type == list) {
    mapped_gimme(x, list, argc, argv);
  } else {
    object_error(x->owner, "inlet: list: wrong message or type");
  }
  return nullptr;
}

void* inlet_anything(inlet* x, symbol* s, long argc, atom* argv) {
  if (!x->type) {
    if (x->target) typedmess(x->target, s, argc, argv);
  } else if (x->type == s) {
    mapped_gimme(x, s, argc, argv);
  } else {
    object_error(x->owner, "inlet: wrong message or type");
  }
  return nullptr;
}

long inlet_checkin(inlet* x, symbol* type) {
  const InletSyms& k = inlet_syms();
  if (!x->type || x->type == type) return 0;
  const bool number = x->type == k.int_ || x->type == k.float_;
  if (number && (type == k.int_ || type == k.float_ || type == k.list)) return 0;
  return 1;
}

// ---- connected outlets ----

void inlet_notify(inlet* x, void* from, dll* connection) {
  if (!x) return;
  if (!zub::is_outlet(from)) {
    error("inlet: can only be connected to outlets");
    return;
  }
  auto* o = static_cast<outlet*>(from);
  if (connection) {
    // The connection named may be any record, listed here already or not: the inlet keeps an
    // entry of its own for it.
    if (listed_from(x, o)) bug("inlet_notify: already in table");
    dll* d = dll_new(nullptr);
    if (!d) return;
    d->in_entry = 1;
    d->target = connection;
    d->from = o;
    g_own_entries.fetch_add(1, std::memory_order_relaxed);
    link_entry(x, d);
    return;
  }
  for (dll* d = x->connected; d; d = d->in_next) {
    if (d->from != o) continue;
    forget_entry(x, d);
    return;
  }
  bug("disconnect: not in inlet");
  inlet_print(x);
}

bool zub::inlet_proxy_route(const inlet* x, symbol* type, void** target, method* fn) {
  if (x->type || !x->target || x->target != x->own_proxy) return false;
  const InletSyms& k = inlet_syms();
  method m = type == k.float_ ? zub::to_method(&proxy_float)
             : type == k.int_ ? zub::to_method(&proxy_int)
             : type == k.bang ? zub::to_method(&proxy_bang)
                              : method(nullptr);
  if (!m) return false;
  *target = x->own_proxy;
  *fn = m;
  return true;
}

void zub::inlet_add_connection(inlet* x, outlet* o, dll* connection) {
  // The outlet found no connection of its own to the inlet, so an entry of that outlet can only
  // be one of inlet_notify's: without any, the inlet's list is not walked.
  if (g_own_entries.load(std::memory_order_relaxed) != 0 && listed_from(x, o))
    bug("inlet_notify: already in table");
  link_entry(x, connection);
}

void zub::inlet_drop_connection(inlet* x, outlet* o, dll* connection) {
  if (connection->in_prev || x->connected == connection)
    unlink_entry(x, connection);
  else
    inlet_notify(x, o, nullptr);
}

void inlet_print(inlet* x) {
  post("inlet:");
  if (!x) return;
  for (dll* d = x->connected; d; d = d->in_next) {
    outlet* o = d->from;
    post("  %s", symbol_name(object_classname(zub::is_outlet(o) ? o->owner : nullptr)));
  }
}

// ---- proxies ----

void* proxy_new(void* owner, long number, int32_t* stuffloc) {
  proxy* x = proxy_make(owner, number, stuffloc);
  if (!x) return nullptr;
  // proxy_make found its owner to be a list owner already.
  take_record(x, link_first(make_listed_record(x->owner, x, nullptr, nullptr)));
  return x;
}

void* proxy_append(void* owner, long number, int32_t* stuffloc) {
  proxy* x = proxy_make(owner, number, stuffloc);
  if (!x) return nullptr;
  take_record(x, inlet_append(x->owner, x, nullptr, nullptr));
  return x;
}

void* proxy_insert(void* owner, long number, int32_t* stuffloc, void* previous) {
  proxy* x = proxy_make(owner, number, stuffloc);
  if (!x) return nullptr;
  inlet* after = is_proxy(previous) ? static_cast<proxy*>(previous)->in : nullptr;
  take_record(x, inlet_insert_after(x->owner, x, nullptr, nullptr, after));
  return x;
}

void* proxy_new_forinlet(void* owner, long number, int32_t* stuffloc, inlet* in) {
  proxy* x = proxy_make(owner, number, stuffloc);
  if (!x) return nullptr;
  take_record(x, in);
  return x;
}

void proxy_setinletptr(void* x, inlet* in) {
  if (!is_proxy(x)) return;
  auto* p = static_cast<proxy*>(x);
  if (p->in && zub::is_inlet(p->in)) {
    if (p->in->target == p) p->in->target = p->owner;
    if (!p->in->type && p->in->own_proxy == p) p->in->own_proxy = nullptr;
    routes_changed(p->in);
  }
  take_record(p, in);
}

inlet* proxy_getinletptr(void* x) {
  return is_proxy(x) ? static_cast<proxy*>(x)->in : nullptr;
}

void proxy_delete(void* x) {
  if (!is_proxy(x)) return;
  auto* p = static_cast<proxy*>(x);
  if (inlet* in = p->in) {
    p->in = nullptr;
    inlet_delete(in);
  }
  object_free(p);
}

long proxy_getinlet(void* x) {
  proxy* active = t_active.active;
  if (!active || !x) return 0;
  object* o = list_owner(x);
  if (!o) return 0;
  bool found = false;
  for (inlet* in = o->inlets; in; in = in->next)
    if (in->target == active) found = true;
  return found ? t_active.id : 0;
}
