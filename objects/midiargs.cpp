/*
 * The common part of MIDI objects: it reads their creation arguments, gives their classes port
 * messages, a port menu and a "name" attribute, finds the host interface of a surrounding device,
 * and brackets MIDI output in event contexts. Port changes go through set_port on the object's
 * MidiPortHead; while its plug field is set, naming a port by message, attribute or double click
 * has no effect. MidiDistribution and MidiOutputs work together through a thread-local pointer, so
 * that objects reached by one distribution share its context.
 */
#include "objects/midiargs.h"

#include <algorithm>
#include <cstdint>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attr.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/sched/namedhub.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/services.h"
#include "objects/common.h"
#include "kernel/midi/midimanager.h"

namespace zub::objects {

namespace {

struct MidiSyms {
  symbol* pluginterface = gensym("##pluginterface##");
  symbol* plugcontext = gensym("plugcontext");
  symbol* midiinport = gensym("midiinport");
  symbol* midioutport = gensym("midioutport");
  symbol* symbol_ = gensym("symbol");
  symbol* long_ = gensym("long");
};

const MidiSyms& msyms() {
  static const MidiSyms s;
  return s;
}

// The context the distribution running on this thread opened, or null.
thread_local eventcontext* t_distribution = nullptr;

// An argument placeholder that was not replaced: a symbol beginning with "#".
bool is_placeholder(const atom& a) {
  return a.type == ATYPE_SYMBOL && a.value.w_sym && a.value.w_sym->name[0] == '#';
}

// An object without a port, or whose port has no name, reports the empty symbol, not an error.
long name_get(MidiPortHead* x, void*, long* ac, atom** av) {
  if (!ac || !av) return -1;
  char alloc = 0;
  if (atom_alloc(ac, av, &alloc) != ERR_NONE) return -1;
  sysmidi_port* port = port_of(*x);
  symbol* name = port && port->name ? port->name : syms().empty;
  atom_setsym(*av, name);
  *ac = 1;
  return 0;
}

// A value that cannot be used is ignored and still answers 0, leaving the present port in place.
long name_set(MidiPortHead* x, void*, long ac, atom* av) {
  if (x->plug || ac < 1 || !av || av[0].type != ATYPE_SYMBOL || !av[0].value.w_sym) return 0;
  sysmidi_port* p = sysmidi_nametoport_flags(av[0].value.w_sym, x->isinput, 1);
  if (!p) return 0;
  set_port(*x, p);
  // The letter is kept so that port_deleted can look for another port that carries it.
  x->abbrev = p->abbrev;
  if (!x->isinput) x->named = 1;
  return 0;
}

// Attaches a one-value attribute to the attribute itself; if it cannot be made, the description is
// just left out.
void describe(void* attr, const char* name, symbol* type, atom value) {
  if (void* a = attribute_new_atoms(name, type, 0, 1, &value)) object_addattr(attr, a);
}

void* port_enable(MidiPortHead* x, long on) {
  set_enabled(*x, on);
  return nullptr;
}

// The port changes only when the symbol names an existing one. An output object is then marked as
// named, which stops it from following its channel.
void* port_message(MidiPortHead* x, symbol* s) {
  if (x->plug || !s) return nullptr;
  sysmidi_port* p = nullptr;
  long letter = 0;
  if (!midi_named_port(s, x->isinput, &p, &letter)) return nullptr;
  set_port(*x, p);
  x->abbrev = int32_t(letter);
  if (!x->isinput) x->named = 1;
  return nullptr;
}

// Lets the port name itself be the message, without "port" in front; any arguments are ignored.
void* port_anything(MidiPortHead* x, symbol* s, long, atom*) {
  return port_message(x, s);
}

// The object's port is gone: the port with its letter takes over, else the first port; inside a
// device the host names the port again.
void port_deleted(MidiPortHead* x, sysmidi_port* port) {
  if (!port || port != port_of(*x)) return;
  // Clears the port first, so the object does not keep a pointer to the deleted one, even inside a
  // device where no replacement is picked here.
  set_port(*x, nullptr);
  if (x->plug) return;
  sysmidi_port* p = x->abbrev ? sysmidi_abbrevtoport(x->abbrev, x->isinput) : nullptr;
  set_port(*x, p ? p : sysmidi_indextoport(0, x->isinput));
}

// A menu choice; null is "All Devices by Channel", after which an output object follows its
// channel again.
void choose_port(MidiPortHead* x, sysmidi_port* p) {
  set_port(*x, p);
  if (!x->isinput) x->named = p ? 1 : 0;
}

void port_dblclick(MidiPortHead* x) {
  if (x->plug) return;
  sysmidi_port* p = port_of(*x);
  symbol* cls = object_classname(x);
  const long chosen = x->isinput ? sysmidi_inputdialog(cls, x->rawmenu, &p)
                                 : sysmidi_outputdialog(cls, x->rawmenu, &p);
  // A null port means all devices, a choice raw menus do not have, so for them it is dropped.
  if (chosen && (p || !x->rawmenu)) choose_port(x, p);
}

void port_enumerate(MidiPortHead* x, long* count, symbol*** items) {
  // Returns with count and items unwritten.
  if (x->rawmenu && x->plug) return;
  sysmidi_listportitems(x->rawmenu, port_of(*x), x->isinput, count, items);
}

// Item 1 is "All Devices by Channel" and the ports follow a separator; raw objects' menus list
// the ports from item 1.
void port_itemchosen(MidiPortHead* x, long index) {
  // For raw objects item 1 is port 0. Otherwise item 1 clears the port, item 2 is the separator
  // and does nothing, and item 3 is port 0.
  if (x->rawmenu) {
    if (sysmidi_port* p = sysmidi_indextoport(index - 1, x->isinput)) choose_port(x, p);
  } else if (index == 1) {
    choose_port(x, nullptr);
  } else if (index >= 3) {
    if (sysmidi_port* p = sysmidi_indextoport(index - 3, x->isinput)) choose_port(x, p);
  }
}

}  // namespace

// Calls fn with the port id, two numbers, the count of arguments after the port, the port's letter
// and the named flag. If "a 3" starts with a port name, n is 2, the numbers are 3 and 0, and the
// count is 1. Returns null when an argument is bad or fn makes nothing.
void* getmidiargs(midiargs_ctor fn, long isinput, symbol* classname, long argc, atom* argv) {
  if (!fn) return nullptr;
  if (argc <= 0 || !argv) return fn(0, 0, 0, 0, 0, 0);
  // Counts the arguments before the first attribute. The length is capped before the cast, since a
  // larger one would not fit in 16 bits.
  const long n = attr_args_offset(int16_t(std::min<long>(argc, INT16_MAX)), argv);
  long id = 0, abbrev = 0, named = 0;
  long count = n;
  long at = 0;
  if (n > 0 && argv[0].type == ATYPE_SYMBOL && argv[0].value.w_sym) {
    symbol* s = argv[0].value.w_sym;
    if (is_placeholder(argv[0])) {
      // An unreplaced placeholder stands for a port when enough arguments follow it; else it is
      // read as a number below.
      if (n >= 3) {
        // "#1 #2 #3" gives id 1, the numbers 1 and 1, and count 2. With just "#1 #2" the id stays
        // 0 and both are read as numbers.
        id = 1;
        at = 1;
        count = n - 1;
      }
    } else {
      id = sysmidi_parseport(s, isinput, &abbrev, &named);
      at = 1;
      count = n - 1;
    }
  }
  long numbers[2] = {0, 0};
  int got = 0;
  // Stops after two numbers, so later arguments are not checked, though count still includes them.
  for (long i = at; i < n && got < 2; ++i) {
    const atom& a = argv[i];
    if (is_placeholder(a)) {
      numbers[got++] = 1;
    } else if (a.type == ATYPE_LONG) {
      numbers[got++] = a.value.w_long;
    } else {
      // A float or an ordinary symbol in a number's place ends creation before fn is called.
      const char* cls = classname ? classname->name : "";
      box_error(cls, "%s: bad argument", cls);
      return nullptr;
    }
  }
  void* x = fn(id, numbers[0], numbers[1], count, abbrev, named);
  // Attributes are applied last, because they need the finished object.
  if (x) attr_args_process(x, argc, argv);
  return x;
}

// Finds the patcher through the object's own "#P" entry, else through the current binding of "#P",
// which also serves a null x. Null means the object should behave as in an ordinary patcher.
object* midi_pluginterface(void* x) {
  void* patcher = nullptr;
  if (!x || object_obex_lookup(x, syms().poundP, &patcher) != ERR_NONE || !patcher)
    patcher = syms().poundP->thing;
  if (!patcher || !object_valid(patcher)) return nullptr;
  void* plug = nullptr;
  if (object_obex_lookup(patcher, msyms().pluginterface, &plug) != ERR_NONE || !plug ||
      !object_valid(plug))
    return nullptr;
  // A host interface whose context is 2 runs the patcher as an ordinary one.
  if (object_attr_getlong(plug, msyms().plugcontext) == 2) return nullptr;
  return static_cast<object*>(plug);
}

sysmidi_port* midi_plugport(object* plug, long isinput) {
  if (!plug || !object_valid(plug)) return nullptr;
  return static_cast<sysmidi_port*>(
      object_method(plug, isinput ? msyms().midiinport : msyms().midioutport));
}

// Writes the results only on success, and either pointer may be null. A symbol that parses without
// naming a port is refused.
bool midi_named_port(symbol* s, long isinput, sysmidi_port** port, long* abbrev) {
  long letter = 0, named = 0;
  const long id = sysmidi_parseport(s, isinput, &letter, &named);
  if (!named) return false;
  sysmidi_port* p = sysmidi_idtoport(id, isinput);
  if (!p) return false;
  if (port) *port = p;
  if (abbrev) *abbrev = letter;
  return true;
}

void midi_add_port_methods(zubclass* c, long isinput) {
  class_addmethod(c, zub::to_method(&port_enable), "enable", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&port_message), "port", ATYPE_SYMBOL, 0);
  class_addmethod(c, zub::to_method(&port_anything), "anything", ATYPE_GIMME, 0);
  // The direction picks the message, so an input object is not told about deleted output ports.
  zub::add_direct<&port_deleted>(c, isinput ? "inportdeleted" : "outportdeleted");
  zub::add_direct<&port_dblclick>(c, "dblclick");
  zub::add_direct<&port_enumerate>(c, "objectspecific_enumerate");
  zub::add_direct<&port_itemchosen>(c, "objectspecific_itemchosen");
  void* attr = attribute_new("name", msyms().symbol_, 0, zub::to_method(&name_get),
                             zub::to_method(&name_set));
  // Without the attribute the class still has its port methods.
  if (!attr) return;
  describe(attr, "label", msyms().symbol_, sym_atom(gensym_tr("Port Name")));
  describe(attr, "style", msyms().symbol_, sym_atom(gensym("text_onesymbol")));
  describe(attr, "category", msyms().symbol_, sym_atom(gensym("Behavior")));
  describe(attr, "basic", msyms().long_, long_atom(1));
  class_addattr(c, attr);
}

// Takes a hold of its own by looking the hub up by name, then adds the object. The result, which
// may be null, is what midi_hub_leave must be given later.
through* midi_hub_join(object* x, through* hub, zubscheduler* sched) {
  through* held = hub ? through_new(hub->name) : nullptr;
  if (held) through_add(held, sched, x);
  return held;
}

// Undoes midi_hub_join in reverse order: the object leaves the hub while the hold still stands,
// then the hold is given up.
void midi_hub_leave(object* x, through* hub, zubscheduler* sched) {
  if (!hub) return;
  through_rm(hub, sched, x);
  through_detach(hub);
}

// The previous distribution is saved before the pointer is replaced, so distributions can nest on
// a thread.
MidiDistribution::MidiDistribution()
    : context_(eventcontext_begin(EVENTCONTEXT_CLASS_MIDI, 0, 0, nullptr)),
      outer_(t_distribution) {
  t_distribution = context_;
}

MidiDistribution::~MidiDistribution() {
  t_distribution = outer_;
  if (context_) eventcontext_end();
}

// Inside a distribution it borrows the open context and only swaps in its own object; otherwise it
// opens a context itself. A different context opened within the distribution does not match and is
// not borrowed.
MidiOutputs::MidiOutputs(void* x) : shared_(nullptr), saved_(nullptr) {
  eventcontext* current = eventcontext_get();
  // The null test is needed because outside a distribution both pointers can be null and would
  // compare equal.
  if (current && current == t_distribution) {
    shared_ = current;
    saved_ = current->obj;
    current->obj = static_cast<object*>(x);
  } else {
    eventcontext_begin(EVENTCONTEXT_CLASS_MIDI, 0, 0, x);
  }
}

// Ends only a context it began. A borrowed one gets its former object back, so instances must be
// destroyed in reverse order of creation, as nested scopes do.
MidiOutputs::~MidiOutputs() {
  if (shared_)
    shared_->obj = saved_;
  else
    eventcontext_end();
}


}  // namespace zub::objects
