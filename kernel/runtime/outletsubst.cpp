// Output substitution (`substmess`, `outlet_substmess`, `outlet_fanmess`), the standard list
// method `stdlist`, `stdfloat` and `outlet_msg`.
#include "kernel/runtime/outletsubst.h"

#include "kernel/runtime/atom.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outletsend.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

namespace {

// One receiver outlet that a substitution sends through a substitute, and what it sent through
// before (its own connections, or an outer substitution's).
struct Standin {
  outlet* receiver_outlet;  // null once it was freed
  outlet* before;
};

// The substitutions running on this thread, innermost first.
struct ActiveSubstitution {
  ActiveSubstitution* up;
  Standin* standins;
  long count;
};
thread_local ActiveSubstitution* t_active = nullptr;

}  // namespace

namespace zub {

void substitution_forget(outlet* x) {
  for (ActiveSubstitution* a = t_active; a; a = a->up) {
    for (long i = 0; i < a->count; ++i) {
      Standin& s = a->standins[i];
      if (s.receiver_outlet == x) s.receiver_outlet = nullptr;
      if (s.before == x) s.before = nullptr;
      // A receiver outlet whose substitute goes sends through what it used before.
      if (s.receiver_outlet && outlet_via(s.receiver_outlet) == x) outlet_set_via(s.receiver_outlet,
                                                                           s.before);
    }
  }
}

}  // namespace zub

// ---- output substitution ----

// The receiver's outlets send through the substitutes' connections (and with their types) while
// the receiver handles the message; their own connection lists stay theirs, so that a receiver
// that connects or disconnects its own outlets meanwhile changes its own cords, which it finds
// again afterwards.
void* substmess(void* receiver, outlet* stop, outlet* first, symbol* s, long argc, atom* argv) {
  outlet* own = outlet_nth(receiver, 0);
  if (!own) return typedmess(receiver, s, argc, argv);
  long n = 0;
  for (outlet *o = own, *sub = first; o && sub && sub != stop; o = o->next, sub = sub->next) ++n;
  // The stand-ins, sized from the receiver: a few on the stack, more from the heap.
  Standin local[8];
  Standin* standins = local;
  if (n > long(sizeof local / sizeof local[0])) {
    standins = static_cast<Standin*>(sysmem_newptr(sizeof(Standin) * size_t(n)));
    if (!standins) return nullptr;
  }
  long i = 0;
  for (outlet *o = own, *sub = first; i < n; o = o->next, sub = sub->next, ++i) {
    standins[i] = {o, zub::outlet_via(o)};
    zub::outlet_set_via(o, sub);
  }
  ActiveSubstitution active{t_active, standins, n};
  t_active = &active;
  void* r = typedmess(receiver, s, argc, argv);
  t_active = active.up;
  // Outlets freed by the message (with the receiver, say) are gone from the list.
  for (i = 0; i < n; ++i)
    if (outlet* o = standins[i].receiver_outlet) zub::outlet_set_via(o, standins[i].before);
  if (standins != local) sysmem_freeptr(standins);
  return r;
}

void* outlet_substmess(outlet* x, outlet* first, symbol* s, long argc, atom* argv) {
  if (!x) return nullptr;
  const zub::Msg msg{s, argc, argv};
  return zub::send_frame(x, msg, nullptr, zub::WORK_TRACE | zub::WORK_CHECKS,
                         [x, first, s, argc, argv](dll* c) {
                           void* r = c->target;
                           if (c->to_inlet) {
                             r = static_cast<inlet*>(r)->owner;
                             if (!zub::object_valid(r)) {
                               error("grab: can only connect to leftmost inlet");
                               return;
                             }
                           }
                           substmess(r, x, first, s, argc, argv);
                         });
}

void* outlet_fanmess(outlet* x, outlet* first, symbol* s, long argc, atom* argv) {
  if (!x) return nullptr;
  const zub::Msg msg{s, argc, argv};
  return zub::send_frame(x, msg, nullptr, 0, [first, s, argc, argv](dll* c) {
    outlet_substmess(static_cast<outlet*>(c->target), first, s, argc, argv);
  });
}

void* outlet_msg(outlet* x, symbol* classname, symbol* s, void* a, void* b) {
  if (!x) return nullptr;
  for (dll* c = x->connections; c; c = c->next) {
    if (!c->to_inlet) continue;
    object* owner = static_cast<inlet*>(c->target)->owner;
    if (owner && object_classname_compare(owner, classname)) object_method(owner, s, a, b);
  }
  return nullptr;
}

// ---- standard methods ----

void* stdlist(void* x, symbol* s, long argc, atom* argv) {
  if (argc <= 0 || !argv) return nullptr;
  if (!zub::object_valid(x)) {
    error("bad receiver");
    return nullptr;
  }
  zubclass* c = object_class(x);
  if (!c) return typedmess(x, ps_list, argc, argv);  // an object of the outside matrix library
  messlist* list = zub::entry_for(x, ps_list);
  if (c->small_header) {
    // Records with the short header have no inlets to spread over: their own "list" or nothing.
    if (!list) {
      zub::report_nomess(x, ps_list);
      return nullptr;
    }
    return typedmess_fun(x, list, s, argc, argv);
  }
  if (list) return typedmess_fun(x, list, s, argc, argv);

  inlet* in = static_cast<object*>(x)->inlets;
  if (argc != 1 && in && zub::is_inlet(in)) {
    for (long i = 1; i < argc && in; ++i) {
      inlet* next = in->next;
      const atom& a = argv[i];
      if (a.type == ATYPE_LONG) {
        inlet_int(in, a.value.w_long);
      } else if (a.type == ATYPE_FLOAT) {
        inlet_float(in, double(a.value.w_float));
      }
      in = next;
    }
  }
  const atom& first = argv[0];
  if (first.type == ATYPE_FLOAT) {
    zub::send_float_to(x, double(first.value.w_float));
  } else if (first.type == ATYPE_LONG) {
    zub::send_int_to(x, first.value.w_long);
  }
  return nullptr;
}

void* stdfloat(void* x, double f) {
  zub::send_int_to(x, zub::float_to_int(f));
  return nullptr;
}
