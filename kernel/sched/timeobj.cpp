/*
 * Keeps time values for owner objects, converts them between real time and transport ticks, and
 * calls the owner back when they fall due. Each owner stores one `itm_interface` in its obex,
 * which holds the table of its values by attribute name and the transport they share.
 * `time_setvalue` parses atoms into ticks, milliseconds and a unit, and the unit decides which
 * clock is used: the plain clock for fixed units, the tick clock for those that follow the tempo.
 * Both clocks arrive at `time_tick`, which calls the owner's function and renews the due time that
 * `time_schedule_limit` works with.
 */
#include "kernel/sched/timeobj.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/itm.h"
#include "kernel/sched/itmclock.h"
#include "kernel/sched/itmunits.h"
#include "kernel/sched/scheduler.h"
#include "kernel/services.h"

namespace zub {

// The map refers to the values without owning them: deleting it frees none, and `time_free` takes
// a value's own entry out.
struct TimeTable {
  std::map<symbol*, timeobject*> values;
};

}  // namespace zub

namespace {

std::once_flag g_timeobj_once;
zubclass* g_time_class = nullptr;
zubclass* g_iface_class = nullptr;

// The most atoms a value given as a message is read from, selector included.
constexpr long kMaxValueAtoms = 64;

struct TimeobjNames {
  symbol* empty = gensym("");
  symbol* list = gensym("list");
  symbol* time = gensym("time");
  symbol* pounds = gensym("#S");
  symbol* ms = gensym("ms");
  symbol* ticks = gensym("ticks");
  symbol* samples = gensym("samples");
  symbol* tempo = gensym("tempo");
  symbol* attr_modified = gensym("attr_modified");
  symbol* timesigchanged = gensym("timesigchanged");
  symbol* canschedule = gensym("canschedule");
  symbol* reschedule = gensym("reschedule");
  symbol* setclock = gensym("setclock");
  symbol* quantize = gensym("quantize");
  symbol* transport = gensym("transport");
  symbol* timeobj = gensym("timeobj");
  symbol* masterclock = gensym("__masterclock__");
  symbol* defaultname = gensym("<default>");
  symbol* nobox = gensym("nobox");
};
const TimeobjNames& timeobj_names() {
  static const TimeobjNames n;
  return n;
}

bool is_fixed(const timeobject* x) { return (x->flags & TIMEFLAG_FIXEDUNIT) != 0; }

// The "setclock" object bound to the symbol, or null.
object* bound_setclock(symbol* s) {
  if (!s) return nullptr;
  void* o = s->thing;
  if (!o || !zub::object_valid(o) || object_classname(o) != timeobj_names().setclock) return nullptr;
  return static_cast<object*>(o);
}

double sched_now(timeobject* x) {
  double t = 0.0;
  scheduler_gettime(scheduler_fromobject(x), &t);
  return t;
}

// Cuts a quantum to a whole number within the 32-bit range: 479.9 gives 479, and a value that is
// not a number gives 0. The limits are tested before the cast, because converting a double that
// doesn't fit is undefined.
long trunc_quantum(double q) {
  if (!(q == q)) return 0;
  if (q >= 2147483647.0) return INT32_MAX;
  if (q <= -2147483648.0) return INT32_MIN;
  return long(q);
}

// Calls the owner's function: (target, defer) for values whose clocks go through time_tick,
// (owner) for the others.
void call_callback(timeobject* x) {
  if (!x->callback) return;
  if (x->flags & TIMEFLAG_DEFER)
    zub::fn_cast<void (*)(void*, long)>(x->callback)(x->target, long(x->defer));
  else
    zub::fn_cast<void (*)(void*)>(x->callback)(x->owner);
}

// The ticks to wait from the position so that a value of D ticks lands on a quantum boundary:
// back to the boundary at or before when the fraction is at most 0.49 and (the quantum is not
// longer than the value, or the position is on a boundary), else on to the next one.
double quantized_delay(double d, itm* m, double q) {
  // A quantum of 0 means no quantizing, and it must leave here because the steps below divide by
  // it.
  if (q == 0.0) return d;
  const double p = itm_getticks(m);
  const double xpos = p + d;
  const double k = std::trunc(xpos / q);
  const double f = xpos / q - k;
  double a;
  if (f <= 0.49 && (q <= d || f <= 0.0))
    a = q * k - xpos;
  else
    a = q * (k + 1.0) - xpos;
  const double r = d + a;
  // For a value of zero or more, a negative sum means that the adjustment reaches back further
  // than the value is long. Subtracting the adjustment instead turns the delay positive.
  return r < 0.0 ? d - a : r;
}

// Fixed units run on the plain clock, through the settable clock named by the value when one is
// bound there.
void set_fixed_clock(timeobject* x, double delay) {
  if (!x->clock) return;
  if (object* sc = bound_setclock(x->setclockname))
    zub::hook(&zub::BuiltinServices::setclock_fdelay)(sc, x->clock, delay);
  else
    clock_fdelay(x->clock, delay);
}

// Must take the same route as `set_fixed_clock`: a clock started through a settable clock is also
// unset through it. This is why `time_setclock` stops the clock itself when the name changes.
void unset_fixed_clock(timeobject* x) {
  if (!x->clock) return;
  if (object* sc = bound_setclock(x->setclockname))
    zub::hook(&zub::BuiltinServices::setclock_unset)(sc, x->clock);
  else
    clock_unset(x->clock);
}

symbol* eventlist_of(timeobject* x) {
  return x->eventlist && x->eventlist != timeobj_names().empty ? x->eventlist : nullptr;
}

// The common way to start a value, without the rate limit. It leaves `pending` and `nextdue`
// alone, so a tick that comes from here doesn't count towards `time_schedule_limit`.
void mayschedule(timeobject* x, timeobject* q) {
  const TimeobjNames& k = timeobj_names();
  if (x->flags & TIMEFLAG_ASKOWNER) {
    // The owner can veto: a zero answer to "canschedule" leaves the clocks as they are.
    if (!object_method(x->owner, k.canschedule, x->name)) return;
  }
  if (is_fixed(x)) {
    // For this unit the sample count is the stored truth and the milliseconds are derived, so they
    // are worked out again just before use in case the sampling rate has changed.
    if (x->unit == k.samples) x->ms = itm_sampstoms(time_getitm(x), x->samples);
    set_fixed_clock(x, x->ms);
    return;
  }
  itm* m = time_getitm(x);
  if (!x->tickclock || !m) return;
  // A permanent position is an absolute place in the transport, so it is set as such, with its
  // event list. Everything else is a distance from the current position and goes through the
  // quantizer below.
  if ((x->flags & TIMEFLAG_PERMANENT) && (x->flags & TIMEFLAG_POSITION)) {
    itmclock_set(x->tickclock, m, eventlist_of(x), x->ticks);
    return;
  }
  const double qt = q ? time_getticks(q) : 0.0;
  const double delay = q ? quantized_delay(x->ticks, m, qt) : x->ticks;
  itmclock_delay(x->tickclock, m, nullptr, delay, q ? trunc_quantum(qt) : 0);
}

// Attribute accessors.

timeobject* named_value(void* owner, void* attr) {
  if (!owner || !attr) return nullptr;
  return time_getnamed(static_cast<object*>(owner), attr_getname(static_cast<_attr*>(attr)));
}

long answer_one(long* ac, atom** av, atom a) {
  if (atom_alloc(ac, av, nullptr) != ERR_NONE) return ERR_OUT_OF_MEMORY;
  (*av)[0] = a;
  *ac = 1;
  return ERR_NONE;
}

// Formats the value in its current unit. An owner that has no value of this name yet answers a
// single 0 instead of an error.
long value_get(void* owner, void* attr, long* ac, atom** av) {
  timeobject* t = named_value(owner, attr);
  if (!t) {
    atom a;
    atom_setlong(&a, 0);
    return answer_one(ac, av, a);
  }
  return itm_format(time_getitm(t), t->ms, t->ticks, t->flags, t->unit, ac, av);
}

long value_set(void* owner, void* attr, long ac, atom* av) {
  if (timeobject* t = named_value(owner, attr)) time_setvalue(t, nullptr, ac, av);
  return ERR_NONE;
}

// The time value a companion attribute belongs to: its attribute of attribute "timeobj" names
// it among the owner's values.
timeobject* companion_value(void* owner, void* attr) {
  if (!owner || !attr) return nullptr;
  atom a{};
  // One atom on the stack serves as the buffer, since the name is a single symbol.
  atom* av = &a;
  long ac = 1;
  if (object_attr_attr_getvalueof(owner, attr_getname(static_cast<_attr*>(attr)),
                                  timeobj_names().timeobj, &ac, &av) != ERR_NONE ||
      ac < 1)
    return nullptr;
  return time_getnamed(static_cast<object*>(owner), atom_getsym(av));
}

long lookahead_get(void* owner, void* attr, long* ac, atom** av) {
  timeobject* t = companion_value(owner, attr);
  atom a;
  atom_setfloat(&a, t ? t->lookahead : 0.0);
  return answer_one(ac, av, a);
}
long lookahead_set(void* owner, void* attr, long ac, atom* av) {
  timeobject* t = companion_value(owner, attr);
  if (t && ac >= 1 && av) t->lookahead = atom_getfloat(av);
  return ERR_NONE;
}

long defer_get(void* owner, void* attr, long* ac, atom** av) {
  timeobject* t = companion_value(owner, attr);
  atom a;
  atom_setlong(&a, t ? t->defer : 0);
  return answer_one(ac, av, a);
}
long defer_set(void* owner, void* attr, long ac, atom* av) {
  timeobject* t = companion_value(owner, attr);
  if (t && ac >= 1 && av) t->defer = int8_t(atom_getlong(av) & 0xFF);
  return ERR_NONE;
}

long eventlist_get(void* owner, void* attr, long* ac, atom** av) {
  timeobject* t = companion_value(owner, attr);
  atom a;
  atom_setsym(&a, t && t->eventlist ? t->eventlist : timeobj_names().empty);
  return answer_one(ac, av, a);
}
long eventlist_set(void* owner, void* attr, long ac, atom* av) {
  timeobject* t = companion_value(owner, attr);
  if (t && ac >= 1 && av) t->eventlist = atom_getsym(av);
  return ERR_NONE;
}

// Takes a reference on the transport for as long as the interface holds it; `iface_free` or a
// change of transport gives it back.
itm_interface* make_interface(object* owner, symbol* transport) {
  auto* i = static_cast<itm_interface*>(object_alloc(g_iface_class));
  if (!i) return nullptr;
  i->table = new zub::TimeTable;
  i->model = itm_getfromarg(owner, transport ? transport : timeobj_names().empty);
  itm_reference(i->model);
  object_obex_store(owner, timeobj_names().time, i);
  return i;
}

long transport_get(void* owner, void*, long* ac, atom** av) {
  itm_interface* i = owner ? zub::time_interface(static_cast<object*>(owner)) : nullptr;
  symbol* s = timeobj_names().empty;
  if (i && i->model) {
    s = itm_getname(i->model);
    if (!s) s = timeobj_names().empty;
    // The master clock's internal name is shown to users as "<default>".
    if (s == timeobj_names().masterclock) s = timeobj_names().defaultname;
  }
  atom a;
  atom_setsym(&a, s);
  return answer_one(ac, av, a);
}

// Moves all of the owner's values to another transport. The interface switches first, so that
// whatever "reschedule" sets off already sees the new model through `time_getitm`. The old one is
// released last, once tick clocks and listeners have left it.
long transport_set(void* owner_, void*, long ac, atom* av) {
  auto* owner = static_cast<object*>(owner_);
  if (!owner || !zub::object_valid(owner)) return ERR_NONE;
  symbol* s = ac >= 1 && av ? atom_getsym(av) : timeobj_names().empty;
  itm_interface* i = zub::time_interface(owner);
  if (!i) {
    // Without an interface there are no values to move, so making one with the wanted transport is
    // enough.
    make_interface(owner, s);
    return ERR_NONE;
  }
  itm* m = itm_getfromarg(owner, s);
  // Choosing the current transport again must not disturb running clocks, so it ends here.
  if (!m || m == i->model) return ERR_NONE;
  itm* old = i->model;
  itm_reference(m);
  i->model = m;
  // A copy: "reschedule" may make or free values of the owner.
  std::vector<timeobject*> values;
  for (auto& [name, t] : i->table->values) values.push_back(t);
  for (timeobject* t : values) {
    // A "reschedule" handled for an earlier value may have freed this one, and the copied pointer
    // would then be stale.
    if (!zub::is_timeobject(t)) continue;
    if (t->tickclock) itmclock_unset(t->tickclock);
    // Listeners follow the transport they now run on.
    if (t->attached) {
      if (old) object_detach_byptr(t, old);
      object_attach_byptr(t, m);
    }
    // The tick clock was only stopped above. Starting it again is left to the owner, which knows
    // whether the value should be running and with which quantum.
    object_method(owner, timeobj_names().reschedule, t);
  }
  itm_dereference(old);
  return ERR_NONE;
}

// The time value's "notify": tempo changes and time-signature changes of its model.
void* time_notify(timeobject* x, symbol*, symbol* msg, void*, void* data) {
  const TimeobjNames& k = timeobj_names();
  if (msg == k.attr_modified) {
    if (x->listened && data && zub::object_valid(data) &&
        attr_getname(static_cast<_attr*>(data)) == k.tempo)
      object_attr_setfloat(x->owner, x->listened, float(time_getms(x)));
  } else if (msg == k.timesigchanged) {
    time_updatetimesignature(x);
  }
  return nullptr;
}

// Undoes what ties the value to others before its memory goes: the table entry, the attachment to
// the transport and both clocks, which would otherwise tick into a freed object. The owner may
// already be gone, so it is checked before it is used.
void time_free(timeobject* x) {
  if (x->owner && zub::object_valid(x->owner)) {
    if (itm_interface* i = zub::time_interface(x->owner)) {
      auto found = i->table->values.find(x->name);
      // A newer value made under the same name has replaced this entry, and it must stay; only an
      // entry that still points to this value is erased.
      if (found != i->table->values.end() && found->second == x) i->table->values.erase(found);
      if (x->attached && i->model) object_detach_byptr(x, i->model);
    }
  }
  x->attached = 0;
  x->listened = nullptr;
  if (x->clock) clock_free(x->clock);
  if (x->tickclock) object_free(x->tickclock);
  x->clock = nullptr;
  x->tickclock = nullptr;
}

void iface_free(itm_interface* i) {
  delete i->table;
  i->table = nullptr;
  itm* m = i->model;
  i->model = nullptr;
  itm_dereference(m);
}

// Adds an attribute that belongs to a time value, and links the two through "timeobj", without
// which `companion_value` can't find the value. If the class doesn't accept the attribute, nothing
// more is added.
void add_companion(zubclass* c, const char* name, const char* type, method get, method set,
                   const char* label, symbol* value_name) {
  void* a = attr_offset_new(name, gensym(type), 0, get, set, 0);
  if (!a || class_addattr(c, a) != ERR_NONE) return;
  atom v;
  atom_setsym(&v, zub::gensym_tr(label));
  class_attr_addattr_atoms(c, name, "label", gensym("symbol"), 0, 1, &v);
  atom_setsym(&v, value_name);
  class_attr_addattr_atoms(c, name, "timeobj", gensym("symbol"), 0, 1, &v);
}

void add_category(zubclass* c, const char* name) {
  atom v;
  atom_setsym(&v, gensym(zub::str_tr("Timing")));
  class_attr_addattr_atoms(c, name, "category", gensym("symbol"), 0, 1, &v);
}

void add_style(zubclass* c, const char* name, const char* style) {
  atom v;
  atom_setsym(&v, gensym(style));
  class_attr_addattr_atoms(c, name, "style", gensym("symbol"), 0, 1, &v);
}

}  // namespace

namespace zub {

// When a class can't be made its pointer stays null; `is_timeobject` and `time_interface` then
// answer false and null, and `time_new_custom` makes no values.
void time_initclasses() {
  std::call_once(g_timeobj_once, [] {
    zubclass* t = class_new("time", nullptr, zub::to_method(&time_free), sizeof(timeobject),
                            nullptr, 0);
    if (t) {
      class_addmethod(t, zub::direct_method<&time_notify>(), "notify", ATYPE_CANT, 0);
      class_register(timeobj_names().nobox, t);
    }
    g_time_class = t;
    zubclass* i = class_new("itm_interface", nullptr, zub::to_method(&iface_free),
                            sizeof(itm_interface), nullptr, 0);
    if (i) class_register(timeobj_names().nobox, i);
    g_iface_class = i;
  });
}

// The guard of most functions here that take a value. Validity is tested before the class is read,
// so a stale pointer is turned away without asking for its class.
bool is_timeobject(const void* p) {
  return p && g_time_class && object_valid(p) &&
         object_class(const_cast<void*>(p)) == g_time_class;
}

itm_interface* time_interface(object* owner) {
  if (!owner || !g_iface_class || !object_valid(owner)) return nullptr;
  void* v = nullptr;
  if (object_obex_lookup(owner, timeobj_names().time, &v) != ERR_NONE || !v || !object_valid(v) ||
      object_class(v) != g_iface_class)
    return nullptr;
  return static_cast<itm_interface*>(v);
}

}  // namespace zub

// Time attributes of classes.

zub_err class_time_addattr(zubclass* c, const char* attrname, const char* label, long flags) {
  if (!c || !attrname) return ERR_GENERIC;
  itm_initclass();
  void* a = attr_offset_array_new(attrname, gensym("atom"), 10, 0, zub::to_method(&value_get),
                                  zub::to_method(&value_set), 0, 0);
  if (!a) return ERR_GENERIC;
  zub_err err = class_addattr(c, a);
  if (err != ERR_NONE) return err;
  add_style(c, attrname, "time");
  if (label) {
    atom v;
    atom_setsym(&v, zub::gensym_tr(label));
    class_attr_addattr_atoms(c, attrname, "label", gensym("symbol"), 0, 1, &v);
  }
  static const char* const kTickUnits[] = {"ticks", "bars.beats.units", "notevalues"};
  static const char* const kFixedUnits[] = {"ms", "hh:mm:ss", "hz", "samples"};
  static const char* const kAllUnits[] = {"ms",         "hh:mm:ss", "ticks",  "bars.beats.units",
                                          "notevalues", "hz",       "samples"};
  // Sized for the longest list, the seven units of `kAllUnits`; a unit added there needs more room
  // here.
  atom units[7];
  long n = 0;
  auto fill = [&](const char* const* list, long count) {
    for (long i = 0; i < count; ++i) atom_setsym(&units[n++], gensym(list[i]));
  };
  // Ticks-only wins when both restrictions are given.
  if (flags & TIMEFLAG_TICKSONLY)
    fill(kTickUnits, 3);
  else if (flags & TIMEFLAG_FIXEDONLY)
    fill(kFixedUnits, 4);
  else
    fill(kAllUnits, 7);
  class_attr_addattr_atoms(c, attrname, "units", gensym("atom"), 0, n, units);
  add_category(c, attrname);
  symbol* value_name = gensym(attrname);
  if (flags & TIMEFLAG_LOOKAHEAD) {
    add_companion(c, "lookahead", "float64", zub::to_method(&lookahead_get),
                  zub::to_method(&lookahead_set), "Lookahead", value_name);
    atom one;
    atom_setlong(&one, 1);
    class_attr_addattr_atoms(c, "lookahead", "invisible", gensym("long"), 0, 1, &one);
  }
  if (flags & TIMEFLAG_DEFER) {
    add_companion(c, "defer", "float64", zub::to_method(&defer_get), zub::to_method(&defer_set),
                  "Defer", value_name);
    add_style(c, "defer", "onoff");
    add_category(c, "defer");
  }
  if (flags & TIMEFLAG_TRANSPORT) {
    add_companion(c, "transport", "symbol", zub::to_method(&transport_get),
                  zub::to_method(&transport_set), "Transport", value_name);
    add_category(c, "transport");
  }
  if (flags & TIMEFLAG_EVENTLIST) {
    add_companion(c, "eventlist", "symbol", zub::to_method(&eventlist_get),
                  zub::to_method(&eventlist_set), "Event List", value_name);
    add_category(c, "eventlist");
  }
  return ERR_NONE;
}

// Time values.

timeobject* time_new(object* owner, symbol* attrname, method callback, long flags) {
  return time_new_custom(owner, attrname, callback, flags, owner);
}

// Makes a value and enters it in the owner's table. The first value of an owner also makes the
// interface, on the default transport. Null comes back when the owner is not valid or an object
// can't be allocated.
timeobject* time_new_custom(object* owner, symbol* attrname, method callback, long flags,
                            void* target) {
  itm_initclass();
  if (!owner || !attrname || !g_time_class || !zub::object_valid(owner)) return nullptr;
  const TimeobjNames& k = timeobj_names();
  itm_interface* i = zub::time_interface(owner);
  if (!i) i = make_interface(owner, k.empty);
  if (!i) return nullptr;
  auto* x = static_cast<timeobject*>(object_alloc(g_time_class));
  if (!x) return nullptr;
  // A second value of the same name takes over the entry, and the older object lives on but is no
  // longer found by name.
  i->table->values[attrname] = x;
  void* s = nullptr;
  if (object_obex_lookup(owner, k.pounds, &s) == ERR_NONE && s) object_obex_store(x, k.pounds, s);
  x->owner = owner;
  x->target = target;
  x->flags = uint32_t(flags);
  // The unit a value has until one is set; `time_setvalue` also passes it to the parser as the
  // starting unit.
  x->unit = (flags & TIMEFLAG_TICKSONLY) ? k.ticks : k.ms;
  x->callback = callback;
  x->name = attrname;
  x->eventlist = k.empty;
  x->setclockname = k.empty;
  if (flags & TIMEFLAG_CLOCKS) {
    // Both kinds of value go through time_tick, which calls the owner's function the way its
    // flags say and keeps the bookkeeping of time_schedule_limit.
    method fn = zub::to_method(&time_tick);
    x->clock = clock_new(x, fn);
    x->tickclock = itmclock_new(x, x, fn, nullptr, (flags & TIMEFLAG_PERMANENT) ? 1 : 0);
  }
  return x;
}

timeobject* time_getnamed(object* owner, symbol* attrname) {
  itm_interface* i = zub::time_interface(owner);
  if (!i || !attrname) return nullptr;
  auto found = i->table->values.find(attrname);
  return found == i->table->values.end() ? nullptr : found->second;
}

itm* time_getitm(timeobject* x) {
  if (!x) return nullptr;
  itm_interface* i = zub::time_interface(x->owner);
  return i ? i->model : nullptr;
}

// Parses into locals first, so input that the parser refuses leaves the old value whole. After
// that the unit flags, the clocks and the listened attribute are brought into line, in this order,
// since the later steps read what the earlier ones stored.
void time_setvalue(timeobject* x, symbol* s, long argc, atom* argv) {
  if (!zub::is_timeobject(x)) return;
  const TimeobjNames& k = timeobj_names();
  atom message[kMaxValueAtoms];
  if (s && s != k.list) {
    // The value came as a message whose selector is its first word.
    atom_setsym(&message[0], s);
    // One place is kept for the selector, so at most 63 arguments are taken. The selector `a` with
    // the arguments `1 2` becomes three atoms.
    const long n = argv ? std::clamp(argc, 0L, kMaxValueAtoms - 1) : 0;
    for (long i = 0; i < n; ++i) message[i + 1] = argv[i];
    argc = n + 1;
    argv = message;
  }
  itm* m = time_getitm(x);
  double ticks = 0.0, ms = 0.0;
  symbol* unit = x->unit;
  long bbu[3] = {0, 0, 0};
  char bbuform = 0;
  if (itm_parse(m, argc, argv, x->flags, &ticks, &ms, &unit, bbu, &bbuform) != ERR_NONE) return;
  auto i32 = [](long v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
  };
  x->bars = i32(bbu[0]);
  x->beats = i32(bbu[1]);
  x->units = i32(bbu[2]);
  x->ticks = ticks;
  x->ms = ms;
  x->unit = unit;
  if (itm_isunitfixed(unit)) {
    x->flags |= TIMEFLAG_FIXEDUNIT;
    // The sample count is kept along with the milliseconds, because later reads and schedules
    // derive the milliseconds from it.
    if (unit == k.samples) x->samples = itm_mstosamps(m, ms);
  } else {
    x->flags &= ~uint32_t(TIMEFLAG_FIXEDUNIT);
  }
  if (bbuform)
    x->flags |= TIMEFLAG_BBUFORM;
  else
    x->flags &= ~uint32_t(TIMEFLAG_BBUFORM);
  // A permanent value is always armed, so a new value takes effect at once rather than at the next
  // schedule.
  if (x->flags & TIMEFLAG_PERMANENT) mayschedule(x, nullptr);
  if (x->listened) object_attr_setfloat(x->owner, x->listened, float(time_getms(x)));
}

// For tick-based values the stored `ms` dates from the last parse, so the answer is worked out
// from the ticks at the current tempo. Sample values refresh `ms` on the way.
double time_getms(timeobject* x) {
  if (!x) return 0.0;
  itm* m = time_getitm(x);
  if (!is_fixed(x)) return itm_tickstoms(m, x->ticks);
  if (x->unit == timeobj_names().samples) x->ms = itm_sampstoms(m, x->samples);
  return x->ms;
}

double time_getticks(timeobject* x) {
  if (!x) return 0.0;
  if (is_fixed(x)) return itm_mstoticks(time_getitm(x), time_getms(x));
  return x->ticks;
}

long time_isfixedunit(timeobject* x) { return x && is_fixed(x) ? 1 : 0; }

// A value in fixed units runs on the plain clock, where neither a quantum nor a transport has a
// say, so both attributes are greyed out for it.
void time_enable_attributes(timeobject* x) {
  if (!x || !x->owner) return;
  const long disable = is_fixed(x) ? 1 : 0;
  object_attr_setdisabled(x->owner, timeobj_names().quantize, disable);
  object_attr_setdisabled(x->owner, timeobj_names().transport, disable);
}

void time_schedule(timeobject* x, timeobject* quantize) {
  if (!zub::is_timeobject(x)) return;
  mayschedule(x, quantize);
}

// Calls the owner at most once per interval, and folds requests that come too early into one
// delayed call. With 100 ms and nothing due, a request at 1000 calls at once and sets the due time
// to 1100. One at 1030 starts the clock for 70 ms, and one at 1060 is dropped because a call is
// already pending. `time_tick` makes that call at 1100 and moves the due time on to 1200.
void time_schedule_limit(timeobject* x, timeobject* q) {
  if (!zub::is_timeobject(x) || x->pending) return;
  if (is_fixed(x)) {
    const double now = sched_now(x);
    if (now >= x->nextdue) {
      if (x->unit == timeobj_names().samples) x->ms = itm_sampstoms(time_getitm(x), x->samples);
      x->nextdue = now + x->ms;
      call_callback(x);
      x->pending = 0;
    } else {
      set_fixed_clock(x, x->nextdue - now);
      x->pending = 1;
    }
    return;
  }
  itm* m = time_getitm(x);
  if (!m) return;
  const double qt = q ? time_getticks(q) : 0.0;
  const double interval = q ? quantized_delay(x->ticks, m, qt) : x->ticks;
  // Kept for `time_tick`, which has to work out the next interval with the same quantum.
  x->quantize = q;
  const double p = itm_getticks(m);
  // The due time is never more than an interval ahead unless the transport has jumped back. With
  // an interval of 480 and 4800 due, a jump to 0 is below 4320, so the value counts as due now
  // instead of staying silent for ten intervals.
  if (p < x->nextdue - interval) x->nextdue = p;
  if (p >= x->nextdue) {
    call_callback(x);
    x->pending = 0;
    x->nextdue = p + interval;
  } else if (x->tickclock) {
    itmclock_delay(x->tickclock, m, nullptr, x->nextdue - p, q ? trunc_quantum(qt) : 0);
    x->pending = 1;
  }
}

void time_now(timeobject* x, timeobject* q) {
  if (!zub::is_timeobject(x)) return;
  if (is_fixed(x)) {
    set_fixed_clock(x, 0.0);
    return;
  }
  itm* m = time_getitm(x);
  if (!m || !x->tickclock) return;
  if ((x->flags & TIMEFLAG_PERMANENT) && (x->flags & TIMEFLAG_POSITION)) {
    itmclock_set(x->tickclock, m, eventlist_of(x), 0.0);
    return;
  }
  const double qt = q ? time_getticks(q) : 0.0;
  // A length of 0 asks for the next boundary: at position 100 with a quantum of 240 the delay is
  // 140, and exactly on a boundary it is 0.
  const double delay = q ? quantized_delay(0.0, m, qt) : 0.0;
  itmclock_delay(x->tickclock, m, nullptr, delay, q ? trunc_quantum(qt) : 0);
}

void time_stop(timeobject* x) {
  if (!zub::is_timeobject(x)) return;
  // Both clocks: the unit may have changed since the value was scheduled.
  unset_fixed_clock(x);
  if (x->tickclock) itmclock_unset(x->tickclock);
}

void time_tick(timeobject* x) {
  if (!zub::is_timeobject(x)) return;
  // Read before the owner's function runs, since that function may schedule the value again and
  // change the flag.
  const bool was = x->pending != 0;
  call_callback(x);
  x->pending = 0;
  if (!was) return;
  if (is_fixed(x)) {
    if (x->unit == timeobj_names().samples) x->ms = itm_sampstoms(time_getitm(x), x->samples);
    x->nextdue = sched_now(x) + x->ms;
  } else if (itm* m = time_getitm(x)) {
    const double step =
        zub::is_timeobject(x->quantize)
            ? quantized_delay(x->ticks, m, time_getticks(x->quantize))
            : x->ticks;
    x->nextdue = itm_getticks(m) + step;
  }
}

double time_calcquantize(timeobject* x, itm* m, timeobject* q) {
  if (!x) return 0.0;
  if (!m) m = time_getitm(x);
  return quantized_delay(x->ticks, m, q ? time_getticks(q) : 0.0);
}

// Keeps one attribute of the owner up to date with the value in milliseconds. A second call
// changes the attribute but attaches no second time.
void time_listen(timeobject* x, symbol* attrname, long flags) {
  if (!zub::is_timeobject(x) || !attrname) return;
  itm* m = time_getitm(x);
  if (!m) return;
  x->listened = attrname;
  if (!x->attached) {
    // The name is already stored here, so a fixed value still reports when it is set; it just
    // doesn't follow the transport and gets no first report.
    if ((flags & TIME_LISTEN_NOTFIXED) && is_fixed(x)) return;
    object_attach_byptr(x, m);
    x->attached = 1;
  }
  object_attr_setfloat(x->owner, attrname, float(time_getms(x)));
}

// Only values written as bars, beats and units depend on the time signature. They are converted
// again from the stored parts: a length of two bars goes from eight beats to six when 4/4 becomes
// 3/4.
void time_updatetimesignature(timeobject* x) {
  if (!zub::is_timeobject(x) || !(x->flags & TIMEFLAG_BBUFORM)) return;
  itm* m = time_getitm(x);
  if (!m) return;
  const bool position = (x->flags & TIMEFLAG_POSITION) != 0;
  if (position) {
    long bar = 0, beat = 0;
    double units = 0.0;
    itm_tickstobarbeatunits(m, itm_getticks(m), &bar, &beat, &units, 1);
    // Compares bar, then beat, then units. A position the transport has already passed keeps its
    // old ticks.
    const bool before = x->bars < bar || (x->bars == bar && x->beats < beat) ||
                        (x->bars == bar && x->beats == beat && double(x->units) < units);
    if (before) return;
  }
  double ticks = 0.0;
  itm_barbeatunitstoticks(m, x->bars, x->beats, double(x->units), &ticks, position ? 1 : 0);
  x->ticks = ticks;
  x->ms = itm_tickstoms(m, ticks);
  if (x->listened) object_attr_setfloat(x->owner, x->listened, float(x->ms));
  if (!is_fixed(x) && (x->flags & TIMEFLAG_PERMANENT)) mayschedule(x, nullptr);
}

// The phase is how far the transport is into the current repeat of the value: position 1200 with a
// length of 480 gives 240 / 480 = 0.5. The slope is the phase gained per sample, and stays 0 while
// the transport is stopped. For an invalid value `ticks` is not written, unlike the other two.
void time_getphase(timeobject* x, double* phase, double* slope, double* ticks) {
  if (phase) *phase = 0.0;
  if (slope) *slope = 0.0;
  if (!zub::is_timeobject(x)) return;
  itm* m = time_getitm(x);
  const double p = m ? itm_getticks(m) : 0.0;
  if (ticks) *ticks = p;
  if (is_fixed(x)) return;
  const double d = x->ticks;
  if (phase && d != 0.0) *phase = std::fmod(p, d) / d;
  if (slope && d != 0.0 && m && itm_getstate(m) > 0) {
    const double samples = itm_tickstosamps(m, d);
    if (samples != 0.0) *slope = 1.0 / samples;
  }
}

// Moves a running clock to another time source and keeps its remaining wait: due at 1500 with the
// old source at 1200, it is started on the new one with 300.
void time_setclock(timeobject* x, symbol* name) {
  if (!zub::is_timeobject(x)) return;
  // Has to come before the name changes, as the clock must be read and unset on the source it was
  // started on.
  object* old = bound_setclock(x->setclockname);
  x->setclockname = name ? name : timeobj_names().empty;
  zubclock* c = x->clock;
  if (!c) return;
  const bool set = std::atomic_ref<zubclock**>(c->list).load(std::memory_order_acquire) != nullptr;
  // Below zero stands for a clock that wasn't set, which must not be started by the move.
  double remaining = -1.0;
  if (old) {
    if (set) remaining = c->time - double(zub::hook(&zub::BuiltinServices::setclock_gettime)(old));
    zub::hook(&zub::BuiltinServices::setclock_unset)(old, c);
  } else {
    if (set) {
      double now = 0.0;
      scheduler_gettime(c->scheduler, &now);
      remaining = c->time - now;
    }
    clock_unset(c);
  }
  // Written as a negation so that a result that is not a number also stops here.
  if (!(remaining >= 0.0)) return;
  if (object* sc = bound_setclock(x->setclockname))
    zub::hook(&zub::BuiltinServices::setclock_fdelay)(sc, c, remaining);
  else
    clock_fdelay(c, remaining);
}
