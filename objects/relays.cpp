/*
 * Carries messages between boxes that share a name but no patch cord. Each object takes a
 * reference to a hub with through_new and gives it back with through_detach. A send passes what it
 * receives to the hub together with its scheduler and device, and a receive adds its outlet to the
 * hub, so that the message comes out there. A value instead keeps its atoms in the hub's data,
 * stored and read under a lock chosen by the hub's address. Creators that fail to get a hub free
 * the half-built object, so the free methods accept a null hub.
 */
#include "objects/relays.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/sched/namedhub.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/sched/scheduler.h"
#include "kernel/system/sysmem.h"
#include "objects/common.h"

namespace {

using namespace zub::objects;

symbol* name_of(through* hub) {
  return hub && hub->name ? hub->name : syms().empty;
}

// ---- send ----

struct send_obj {
  object ob;
  through* hub;  // holds one reference
  zubscheduler* scheduler;
  object* device;  // the DAW-side device of the patcher, or null
};

zubclass* g_send_class = nullptr;

void* send_bang(send_obj* x) {
  through_scheduler_bang(x->hub, x->scheduler, x->device, 0);
  return nullptr;
}

void* send_int(send_obj* x, long n) {
  through_scheduler_int(x->hub, x->scheduler, x->device, 0, n);
  return nullptr;
}

void* send_float(send_obj* x, double f) {
  through_scheduler_float(x->hub, x->scheduler, x->device, 0, f);
  return nullptr;
}

void* send_list(send_obj* x, symbol* s, long argc, atom* argv) {
  through_scheduler_list(x->hub, x->scheduler, x->device, 0, s, argc, argv);
  return nullptr;
}

void* send_anything(send_obj* x, symbol* s, long argc, atom* argv) {
  through_scheduler_anything(x->hub, x->scheduler, x->device, 0, s, argc, argv);
  return nullptr;
}

bool is_binbuf(void* p) {
  // Looked up once; class names are then compared as symbol addresses. The validity check comes
  // first, because the pointer may come from a symbol's thing, which can hold something else.
  static symbol* const name = gensym("binbuf");
  return p && zub::object_valid(p) && object_classname(p) == name;
}

// A state message holds at most this many atoms when it is copied.
constexpr long kRelaysPresetAtoms = 256;

// Copies every message of `from` into `to`, each with its first two atoms replaced by this send
// and its class name, so that a recalled state comes back through the send.
void preset_copy(send_obj* x, binbuf* from, binbuf* to) {
  atom work[kRelaysPresetAtoms];
  long n = 0;
  long p1 = 0, p2 = 0;
  atom a;
  auto flush = [&] {
    if (n > 0) {
      // A message `a b set 5` becomes `<this send> send set 5`, and a message of a single atom
      // becomes just the send. Nothing is inserted for an empty message.
      work[0] = zub::obj_atom(x);
      if (n > 1) work[1] = zub::sym_atom(gensym("send"));
      binbuf_insert(to, nullptr, n, work);
    }
    n = 0;
  };
  while (binbuf_getatom(from, &p1, &p2, &a) == 0) {
    if (a.type == ATYPE_SEMICOLON) {
      flush();
    } else if (n < kRelaysPresetAtoms) {
      // Further atoms are dropped: of a message of 300, the first 256 are kept. The count starts
      // again at the next semicolon.
      work[n++] = a;
    }
  }
  // The last message may end without a semicolon.
  flush();
}

// Collects the state of the receivers in a temporary buffer, by binding it to the preset_buffer
// symbol while the hub passes on `preset`. The messages can then be readdressed to this send
// before they join the buffer that was bound before. Without a binbuf bound before, they are
// discarded.
void* send_preset(send_obj* x) {
  symbol* key = syms().preset_buffer;
  binbuf* temp = binbuf_new();
  if (!temp) return nullptr;
  void* remembered = key->thing;
  key->thing = temp;
  // Must not be queued: answers that came later would find the old binding back in place and the
  // temporary buffer gone.
  through_scheduler_anything(x->hub, x->scheduler, nullptr, THROUGH_FLAG_NOQUEUE, syms().preset,
                             0, nullptr);
  if (is_binbuf(remembered)) preset_copy(x, temp, static_cast<binbuf*>(remembered));
  // The old binding returns before the temporary buffer is freed, so that the symbol does not
  // point at a dead object.
  key->thing = remembered;
  object_free(temp);
  return nullptr;
}

long send_checkin(send_obj*) { return 0; }

// Double-clicking a relay shows nothing more than the box itself in this edition.
void relay_dblclick(object*) {}

void send_assist(send_obj* x, void*, long, long, char* s) {
  std::snprintf(s, kAssistChars, "Message to Send to receive %s", name_of(x->hub)->name);
}

void send_free(send_obj* x) {
  if (x->hub) through_detach(x->hub);
  x->hub = nullptr;
}

void* send_new(symbol* name) {
  auto* x = static_cast<send_obj*>(object_alloc(g_send_class));
  if (!x) return nullptr;
  x->hub = through_new(name);
  if (!x->hub) {
    object_free(x);
    return nullptr;
  }
  x->scheduler = scheduler_fromobject(x);
  x->device = nullptr;
  void* patcher = syms().poundP->thing;
  void* device = nullptr;
  // The device is optional: without a valid patcher, or with no valid device stored under this
  // key, it stays null and the send still works.
  if (patcher && zub::object_valid(patcher) &&
      object_obex_lookup(patcher, gensym("##plugdevice##"), &device) == ERR_NONE && device &&
      zub::object_valid(device))
    x->device = static_cast<object*>(device);
  return x;
}

// ---- receive ----

struct receive_obj {
  object ob;
  through* hub;             // null while unbound
  zubscheduler* scheduler;  // set only when created with a name
  uint8_t unnamed;
};

zubclass* g_receive_class = nullptr;

outlet* receive_outlet(receive_obj* x) {
  return x->ob.outlets;
}

void receive_unbind(receive_obj* x) {
  if (!x->hub) return;
  // The outlet leaves the hub while this object still holds its reference, since the hub may go
  // away with the last one. The scheduler has to be the one given to through_add.
  through_rm(x->hub, x->scheduler, receive_outlet(x));
  through_detach(x->hub);
  x->hub = nullptr;
}

// Rebinding runs on the main thread.
void receive_doset(receive_obj* x, symbol*, long argc, atom* argv) {
  // Anything but a symbol counts as the empty name, so both `set` alone and `set 5` unbind the
  // receive.
  symbol* name = argc > 0 && argv && argv[0].type == ATYPE_SYMBOL ? to_sym(argv[0]) : syms().empty;
  if (x->hub && x->hub->name == name) return;
  if (name == syms().empty) {
    receive_unbind(x);
    return;
  }
  // The new hub is taken before the old one is released, so that a failure here changes nothing.
  through* hub = through_new(name);
  if (!hub) return;  // the old binding stays
  receive_unbind(x);
  x->hub = hub;
  through_add(hub, x->scheduler, receive_outlet(x));
}

void* receive_set(receive_obj* x, symbol* s, long argc, atom* argv) {
  // Only the first atom matters to receive_doset. Passing at most one also keeps a long argc from
  // being cut off by the int16_t.
  defer(x, zub::to_method(&receive_doset), s, int16_t(argc > 0 ? 1 : 0), argv);
  return nullptr;
}

void receive_assist(receive_obj* x, void*, long m, long, char* s) {
  if (m == ASSIST_INLET) {
    std::snprintf(s, kAssistChars, "set Changes Receive Source (currently %s)",
                  x->hub ? x->hub->name->name : "not assigned");
  } else {
    std::snprintf(s, kAssistChars, "Message Received from send %s", name_of(x->hub)->name);
  }
}

void receive_free(receive_obj* x) {
  receive_unbind(x);
}

void* receive_new(symbol*, long argc, atom* argv) {
  symbol* name = argc > 0 && argv && argv[0].type == ATYPE_SYMBOL ? to_sym(argv[0]) : nullptr;
  // The box builds the left inlet after the creator returns: a named receive has none.
  g_receive_class->noinlet = name ? 1 : 0;
  // noinlet belongs to the class and not to the object, so it is written at each creation;
  // otherwise an unnamed receive made after a named one would lack its inlet.
  auto* x = static_cast<receive_obj*>(object_alloc(g_receive_class));
  if (!x) return nullptr;
  x->unnamed = name ? 0 : 1;
  // The outlet has to exist before through_add hands it to the hub.
  c_outlet_new(x, nullptr);
  if (name) {
    x->hub = through_new(name);
    if (!x->hub) {
      object_free(x);
      return nullptr;
    }
    x->scheduler = scheduler_fromobject(x);
    through_add(x->hub, x->scheduler, receive_outlet(x));
  }
  return x;
}

// ---- value ----

struct value_obj {
  object ob;
  through* hub;  // holds one reference
};

zubclass* g_value_class = nullptr;

// The values of the hubs are read and replaced from any thread that runs a scheduler: each hub's
// value is guarded by one lock of a small table, chosen by the hub's address.
std::mutex& value_lock(through* hub) {
  // Two hubs can share a lock: addresses 0x1040 and 0x1840 give 65 and 97 after the shift, and
  // both leave 1 modulo 32. Sharing costs only waiting, as long as no thread takes a second lock
  // while it holds one.
  static std::mutex locks[32];
  return locks[(reinterpret_cast<uintptr_t>(hub) >> 6) % 32];
}

// Replaces the hub's value by `head` (when given) followed by the atoms.
void value_store(value_obj* x, const atom* head, long argc, const atom* argv) {
  through* hub = x->hub;
  if (argc < 0 || !argv) argc = 0;
  // For `foo 1 2` from value_anything the head is `foo` and argc is 2, so three atoms are stored.
  const long count = argc + (head ? 1 : 0);
  std::lock_guard<std::mutex> g(value_lock(hub));
  // A value of the same size is overwritten in place; the data is replaced only when the size
  // changes. If that fails, nothing is written.
  if (count != hub->datasize && !through_newdata(hub, count)) return;
  if (count == 0) return;
  atom* data = hub->data;
  if (head) *data++ = *head;
  if (argc > 0) std::memcpy(data, argv, size_t(argc) * sizeof(atom));
}

void* value_int(value_obj* x, long n) {
  atom a = zub::long_atom(int32_t(n));
  value_store(x, nullptr, 1, &a);
  return nullptr;
}

void* value_float(value_obj* x, double f) {
  atom a = zub::float_atom(f);
  value_store(x, nullptr, 1, &a);
  return nullptr;
}

void* value_symbol(value_obj* x, symbol* s) {
  // Kept as two atoms, so that value_bang sends `symbol foo` again, whereas `foo` arriving through
  // value_anything is stored as one atom.
  atom head = zub::sym_atom(syms().symbol_);
  atom a = zub::sym_atom(s ? s : syms().empty);
  value_store(x, &head, 1, &a);
  return nullptr;
}

void* value_list(value_obj* x, symbol*, long argc, atom* argv) {
  value_store(x, nullptr, argc, argv);
  return nullptr;
}

void* value_anything(value_obj* x, symbol* s, long argc, atom* argv) {
  atom head = zub::sym_atom(s);
  value_store(x, &head, argc, argv);
  return nullptr;
}

// The value is copied out under its lock and sent from the copy, so that a receiver may store a
// new value while this one is on its way.
void* value_bang(value_obj* x) {
  through* hub = x->hub;
  atom local[16];
  atom* copy = local;
  long count = 0;
  {
    // The lock covers only the copying. A std::mutex cannot be taken twice by one thread, so a
    // receiver that stores into the same value during the output would hang if it were still held.
    std::lock_guard<std::mutex> g(value_lock(hub));
    count = hub->data ? hub->datasize : 0;
    if (count > long(sizeof local / sizeof local[0])) {
      copy = static_cast<atom*>(sysmem_newptr(size_t(count) * sizeof(atom)));
      if (!copy) return nullptr;
    }
    if (count > 0) std::memcpy(copy, hub->data, size_t(count) * sizeof(atom));
  }
  outlet* o = x->ob.outlets;
  // A stored `5` goes out as a single atom, `foo 1 2` as the message foo with two arguments, and
  // `1 2 3` as a list. An empty value sends nothing.
  if (count == 1) {
    outlet_atom(o, copy[0]);
  } else if (count >= 2) {
    if (copy[0].type == ATYPE_SYMBOL)
      outlet_anything(o, to_sym(copy[0]), count - 1, copy + 1);
    else
      outlet_atoms_list(o, count, copy);
  }
  if (copy != local) sysmem_freeptr(copy);
  return nullptr;
}

void value_assist(value_obj* x, void*, long m, long, char* s) {
  if (m == ASSIST_INLET)
    std::snprintf(s, kAssistChars, "int or float Sets Value, bang Causes Output");
  else
    std::snprintf(s, kAssistChars, "Value Shared by All value %s Objects", name_of(x->hub)->name);
}

void value_free(value_obj* x) {
  if (x->hub) through_detach(x->hub);
  x->hub = nullptr;
}

void* value_new(symbol*, long argc, atom* argv) {
  if (argc < 1 || !argv || argv[0].type != ATYPE_SYMBOL) {
    box_error(nullptr, "value: new: missing or bad arguments");
    return nullptr;
  }
  auto* x = static_cast<value_obj*>(object_alloc(g_value_class));
  if (!x) return nullptr;
  x->hub = through_new(to_sym(argv[0]));
  if (!x->hub) {
    object_free(x);
    return nullptr;
  }
  c_outlet_new(x, nullptr);
  // `value foo 1 2` replaces what the other values of that name share, while `value foo` leaves it
  // as it is.
  if (argc > 1) value_store(x, nullptr, argc - 1, argv + 1);
  return x;
}

}  // namespace

void send_initclass() {
  if (g_send_class) return;
  zubclass* c = class_new("send", zub::to_method(&send_new), zub::to_method(&send_free),
                          long(sizeof(send_obj)), nullptr, ATYPE_SYMBOL, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&send_bang), "bang", 0);
  class_addmethod(c, zub::to_method(&send_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&send_float), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&send_list), "list", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&send_anything), "anything", ATYPE_GIMME, 0);
  // Its own entry keeps `preset` from going to the receivers through send_anything like an
  // ordinary message.
  class_addmethod(c, zub::to_method(&send_preset), "preset", 0);
  zub::add_direct<&relay_dblclick>(c, "dblclick");
  method_label(c, "dblclick", "\"Show Others\"");
  zub::add_direct<&send_checkin>(c, "checkin");
  zub::add_direct<&send_assist>(c, "assist");
  class_register(syms().box, c);
  class_alias(c, gensym("s"));
  g_send_class = c;
}

void receive_initclass() {
  // The class pointer is set last, so a repeated call does nothing and a call after a failed
  // class_new tries again.
  if (g_receive_class) return;
  zubclass* c = class_new("receive", zub::to_method(&receive_new), zub::to_method(&receive_free),
                          long(sizeof(receive_obj)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&receive_set), "set", ATYPE_GIMME, 0);
  zub::add_direct<&relay_dblclick>(c, "dblclick");
  method_label(c, "dblclick", "\"Show Others\"");
  zub::add_direct<&receive_assist>(c, "assist");
  class_register(syms().box, c);
  class_alias(c, gensym("r"));
  g_receive_class = c;
}

void value_initclass() {
  if (g_value_class) return;
  zubclass* c = class_new("value", zub::to_method(&value_new), zub::to_method(&value_free),
                          long(sizeof(value_obj)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&value_bang), "bang", 0);
  class_addmethod(c, zub::to_method(&value_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&value_float), "float", ATYPE_FLOAT, 0);
  // Needed beside `anything`, which would store the argument without going through the null check
  // of value_symbol.
  class_addmethod(c, zub::to_method(&value_symbol), "symbol", ATYPE_OPT_SYMBOL, 0);
  class_addmethod(c, zub::to_method(&value_list), "list", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&value_anything), "anything", ATYPE_GIMME, 0);
  zub::add_direct<&relay_dblclick>(c, "dblclick");
  zub::add_direct<&value_assist>(c, "assist");
  class_register(syms().box, c);
  class_alias(c, gensym("v"));
  g_value_class = c;
}
