#include "objects/midiargs.h"

#include <algorithm>
#include <cstdint>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrargs.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/services.h"
#include "objects/common.h"
#include "objects/midimanager.h"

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

long name_set(MidiPortHead* x, void*, long ac, atom* av) {
  if (x->plug || ac < 1 || !av || av[0].type != ATYPE_SYMBOL || !av[0].value.w_sym) return 0;
  sysmidi_port* p = sysmidi_nametoport_flags(av[0].value.w_sym, x->isinput, 1);
  if (!p) return 0;
  set_port(*x, p);
  x->abbrev = p->abbrev;
  if (!x->isinput) x->named = 1;
  return 0;
}

void describe(void* attr, const char* name, symbol* type, atom value) {
  if (void* a = attribute_new_atoms(name, type, 0, 1, &value)) object_addattr(attr, a);
}

}  // namespace

void* getmidiargs(midiargs_ctor fn, long isinput, symbol* classname, long argc, atom* argv) {
  if (!fn) return nullptr;
  if (argc <= 0 || !argv) return fn(0, 0, 0, 0, 0, 0);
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
  for (long i = at; i < n && got < 2; ++i) {
    const atom& a = argv[i];
    if (is_placeholder(a)) {
      numbers[got++] = 1;
    } else if (a.type == ATYPE_LONG) {
      numbers[got++] = a.value.w_long;
    } else {
      const char* cls = classname ? classname->name : "";
      box_error(cls, "%s: bad argument", cls);
      return nullptr;
    }
  }
  void* x = fn(id, numbers[0], numbers[1], count, abbrev, named);
  if (x) attr_args_process(x, argc, argv);
  return x;
}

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

void midi_add_name_attr(zubclass* c) {
  void* attr = attribute_new("name", msyms().symbol_, 0, zub::to_method(&name_get),
                             zub::to_method(&name_set));
  if (!attr) return;
  describe(attr, "label", msyms().symbol_, sym_atom(gensym_tr("Port Name")));
  describe(attr, "style", msyms().symbol_, sym_atom(gensym("text_onesymbol")));
  describe(attr, "category", msyms().symbol_, sym_atom(gensym("Behavior")));
  describe(attr, "basic", msyms().long_, long_atom(1));
  class_addattr(c, attr);
}

MidiDistribution::MidiDistribution()
    : context_(eventcontext_begin(EVENTCONTEXT_CLASS_MIDI, 0, 0, nullptr)),
      outer_(t_distribution) {
  t_distribution = context_;
}

MidiDistribution::~MidiDistribution() {
  t_distribution = outer_;
  if (context_) eventcontext_end();
}

MidiOutputs::MidiOutputs(void* x) : shared_(nullptr), saved_(nullptr) {
  eventcontext* current = eventcontext_get();
  if (current && current == t_distribution) {
    shared_ = current;
    saved_ = current->obj;
    current->obj = static_cast<object*>(x);
  } else {
    eventcontext_begin(EVENTCONTEXT_CLASS_MIDI, 0, 0, x);
  }
}

MidiOutputs::~MidiOutputs() {
  if (shared_)
    shared_->obj = saved_;
  else
    eventcontext_end();
}

void midi_enumerate_ports(MidiPortHead* x, long flags, long* count, symbol*** items) {
  sysmidi_listportitems(flags, port_of(*x), x->isinput, count, items);
}

}  // namespace zub::objects
