/*
 * Passes messages from boxes to patchers. pcontrol queues its messages with defer_low, and
 * pcontrol_perform later turns them into messages for the wired patchers or into calls through the
 * hook table. thispatcher sends its message to the patcher that "#P" named when the box was made,
 * now or deferred depending on the message and the thread. During that send g_out0 and g_out1 hold
 * the box's outlets, which the patcher can reach through two symbols bound in
 * thispatcher_initclass.
 */
#include "objects/patchercontrol.h"

#include <cstdio>
#include <string>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/system/post.h"
#include "kernel/system/systhread.h"

namespace {

struct PatchercontrolSyms {
  symbol* box = gensym("box");
  symbol* nobox = gensym("nobox");
  symbol* P = gensym("#P");
  symbol* Q = gensym("#Q");
  symbol* N = gensym("#N");
  symbol* open = gensym("open");
  symbol* close = gensym("close");
  symbol* enable = gensym("enable");
  symbol* load = gensym("load");
  symbol* shroud = gensym("shroud");
  symbol* loadunique = gensym("loadunique");
  symbol* help = gensym("help");
  symbol* dblclick = gensym("dblclick");
  symbol* wclose = gensym("wclose");
  symbol* setrock = gensym("setrock");
  symbol* replace = gensym("replace");
  symbol* patcher = gensym("patcher");
  symbol* window = gensym("window");
  symbol* bgcolor = gensym("bgcolor");
  symbol* locked_bgcolor = gensym("locked_bgcolor");
  symbol* savewindow = gensym("savewindow");
  symbol* end = gensym("end");
  symbol* thispatcher = gensym("thispatcher");
  symbol* out0 = gensym("g_thispatcher_out");
  symbol* out1 = gensym("g_thispatcher_out2");
  symbol* picture = gensym("picture");
};

// The table is built on the first call, so gensym does not run during static initialisation. C++
// builds such a local once even when several threads arrive together.
const PatchercontrolSyms& patchercontrol_syms() {
  static const PatchercontrolSyms s;
  return s;
}

// ---- pcontrol ----

struct t_pcontrol {
  object ob;
  outlet* out;
  object* owner;
};

zubclass* g_pcontrol = nullptr;

void* pcontrol_new(symbol*, long, atom*) {
  auto* x = static_cast<t_pcontrol*>(object_alloc(g_pcontrol));
  if (!x) return nullptr;
  // "#P" is read only here, so the object keeps the patcher that was bound at its creation. It may
  // be null, in which case to_patchers sends nothing.
  x->owner = static_cast<object*>(patchercontrol_syms().P->thing);
  x->out = outlet_new(x, nullptr);
  return x;
}

// The patchers wired to the outlet: receivers of the owner's class through an inlet.
void to_patchers(t_pcontrol* x, symbol* s, long a, long b) {
  symbol* cls = x->owner ? object_classname(x->owner) : nullptr;
  if (!cls) return;
  // The casts carry plain numbers in pointer-sized arguments; a and b are not addresses.
  outlet_msg(x->out, cls, s, reinterpret_cast<void*>(a), reinterpret_cast<void*>(b));
}

// A missing argument counts as 0, so enable 1 sends setrock with 1 and 0.
long arg_long(long argc, atom* argv, long i) {
  return i < argc ? long(atom_getlong(argv + i)) : 0;
}

// Runs from the queue. The window words are translated for the patcher: open becomes dblclick,
// close becomes wclose and enable becomes setrock.
void pcontrol_perform(t_pcontrol* x, symbol* s, long argc, atom* argv) {
  const PatchercontrolSyms& k = patchercontrol_syms();
  if (s == k.open) {
    to_patchers(x, k.dblclick, 0, 0);
  } else if (s == k.close) {
    to_patchers(x, k.wclose, 0, 0);
  } else if (s == k.enable) {
    to_patchers(x, k.setrock, arg_long(argc, argv, 0), arg_long(argc, argv, 1));
  } else if (s == k.load || s == k.shroud || s == k.loadunique) {
    if (argc < 1 || atom_gettype(argv) != ATYPE_SYMBOL) return;
    // The last two values are vis and unique: load passes 1 and 0, shroud 0 and 0, loadunique 1
    // and 1. The atoms after the file name go along as the patcher's arguments.
    zub::hook(&zub::objects::PatcherControlHooks::nameload_unique)(
        atom_getsym(argv)->name, argc - 1, argv + 1, s == k.shroud ? 0 : 1,
        s == k.loadunique ? 1 : 0);
  } else if (s == k.help) {
    if (argc < 1 || atom_gettype(argv) != ATYPE_SYMBOL) return;
    zub::hook(&zub::objects::PatcherControlHooks::openhelp)(atom_getsym(argv)->name);
  }
}

// One handler serves all seven message names and passes s along, so that pcontrol_perform can tell
// them apart. It returns before anything has been done.
void* pcontrol_message(t_pcontrol* x, symbol* s, long argc, atom* argv) {
  defer_low(x, zub::to_method(&pcontrol_perform), s, int16_t(argc), argv);
  return nullptr;
}

void* pcontrol_assist(t_pcontrol*, void*, long io, long, char* text) {
  std::snprintf(text, 512, "%s",
                io == 1 ? " Control Message to Send to Patcher Window"
                        : " Connect to Inlet of Patcher to be Controlled");
  return nullptr;
}

// ---- thispatcher ----

struct t_thispatcher {
  object ob;
  object* owner;
  outlet* out0;  // window information
  outlet* out1;  // path name
  uint8_t savewindow;
};

zubclass* g_thispatcher = nullptr;
// While a thispatcher message is being handled, the outlets the patcher answers through.
outlet* g_out0 = nullptr;
outlet* g_out1 = nullptr;

void* thispatcher_new(symbol*, long, atom*) {
  auto* x = static_cast<t_thispatcher*>(object_alloc(g_thispatcher));
  if (!x) return nullptr;
  x->owner = static_cast<object*>(patchercontrol_syms().P->thing);
  x->savewindow = 0;
  // out1 is made first because the outlet made last is the leftmost, and out0 belongs on the left.
  x->out1 = outlet_new(x, nullptr);
  x->out0 = outlet_new(x, nullptr);
  // Old-form lines "#Q ..." that follow the object in a document reach it.
  patchercontrol_syms().Q->thing = x;
  return x;
}

// "#Q" is cleared only while it still names this object, since a thispatcher made later may have
// taken it over. Leaving it set would let "#Q" lines reach freed memory.
void thispatcher_free(t_thispatcher* x) {
  if (patchercontrol_syms().Q->thing == x) patchercontrol_syms().Q->thing = nullptr;
}

void thispatcher_perform(t_thispatcher* x, symbol* s, long argc, atom* argv) {
  // Checked at the time of sending, because the patcher may have gone while the message waited in
  // a queue.
  if (!x->owner || !zub::object_valid(x->owner)) return;
  if (s == patchercontrol_syms().bgcolor) s = patchercontrol_syms().locked_bgcolor;
  // A patcher handler may make another thispatcher send: the outer words come back afterwards.
  outlet* const saved0 = g_out0;
  outlet* const saved1 = g_out1;
  // Set just before the send and put back right after it, so the patcher's answers leave through
  // the box that asked. Outside a send both are null.
  g_out0 = x->out0;
  g_out1 = x->out1;
  typedmess(x->owner, s, argc, argv);
  g_out0 = saved0;
  g_out1 = saved1;
}

void* thispatcher_anything(t_thispatcher* x, symbol* s, long argc, atom* argv) {
  const PatchercontrolSyms& k = patchercontrol_syms();
  // A window message is deferred unless "#Q" still names this object, which is the case from
  // thispatcher_new until end arrives or another object takes the name. During that time the
  // window lines of a document are handled without defer_low.
  const bool later = s == k.wclose || s == k.replace || s == k.patcher ||
                     (s == k.window && k.Q->thing != x);
  if (later) defer_low(x, zub::to_method(&thispatcher_perform), s, int16_t(argc), argv);
  else if (systhread_ismainthread()) thispatcher_perform(x, s, argc, argv);
  else defer_medium(x, zub::to_method(&thispatcher_perform), s, int16_t(argc), argv);
  return nullptr;
}

void* thispatcher_savewindow(t_thispatcher* x, long on) {
  x->savewindow = on != 0;
  return nullptr;
}

// Ends the binding that thispatcher_new began, so later "#Q" lines no longer reach this object. A
// second end changes nothing.
void* thispatcher_end(t_thispatcher* x) {
  if (patchercontrol_syms().Q->thing == x) patchercontrol_syms().Q->thing = nullptr;
  return nullptr;
}

// Writes "#N thispatcher", then with savewindow on lets the patcher add to the buffer and writes
// "#Q savewindow 1", and closes with "#Q end". When the document is read again, the "#Q" lines
// reach the new object because thispatcher_new binds that name.
void* thispatcher_save(t_thispatcher* x, binbuf* b) {
  const PatchercontrolSyms& k = patchercontrol_syms();
  if (!b) return nullptr;
  atom head[2] = {zub::sym_atom(k.N), zub::sym_atom(k.thispatcher)};
  binbuf_insert(b, nullptr, 2, head);
  if (x->savewindow) {
    if (x->owner && zub::object_valid(x->owner)) object_method(x->owner, k.savewindow, b, k.Q);
    atom sw[3] = {zub::sym_atom(k.Q), zub::sym_atom(k.savewindow), zub::long_atom(1)};
    binbuf_insert(b, nullptr, 3, sw);
  }
  // Written whether or not savewindow is on, because the reading side needs it to release "#Q".
  atom end[2] = {zub::sym_atom(k.Q), zub::sym_atom(k.end)};
  binbuf_insert(b, nullptr, 2, end);
  return nullptr;
}

void* thispatcher_assist(t_thispatcher*, void*, long io, long index, char* text) {
  const char* t = io == 1 ? " Messages (write,dispose,etc.) to Send to Patcher"
                  : index == 0 ? " Output From window info Messages"
                               : " Pathname If patcher Is a File";
  std::snprintf(text, 512, "%s", t);
  return nullptr;
}

}  // namespace

void pcontrol_initclass(void) {
  if (g_pcontrol) return;
  zubclass* c = class_new("pcontrol", zub::to_method(&pcontrol_new), nullptr,
                          long(sizeof(t_pcontrol)), nullptr, ATYPE_GIMME, 0);
  for (const char* m : {"open", "close", "enable", "load", "shroud", "loadunique", "help"})
    class_addmethod(c, zub::to_method(&pcontrol_message), m, ATYPE_GIMME, 0);
  zub::add_direct<&pcontrol_assist>(c, "assist");
  class_register(patchercontrol_syms().box, c);
  g_pcontrol = c;
}

void thispatcher_initclass(void) {
  if (g_thispatcher) return;
  // The symbols get the addresses of the two variables, not of outlets, so binding them once is
  // enough: whoever follows them finds the outlets of the message being handled.
  patchercontrol_syms().out0->thing = &g_out0;
  patchercontrol_syms().out1->thing = &g_out1;
  zubclass* c = class_new("thispatcher", zub::to_method(&thispatcher_new),
                          zub::to_method(&thispatcher_free), long(sizeof(t_thispatcher)), nullptr,
                          ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&thispatcher_anything), "anything", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&thispatcher_savewindow), "savewindow", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&thispatcher_end), "end", 0);
  zub::add_direct<&thispatcher_save>(c, "save");
  zub::add_direct<&thispatcher_assist>(c, "assist");
  class_register(patchercontrol_syms().box, c);
  g_thispatcher = c;
}

// The arguments are ignored, and the class is looked up first so that a missing one gives null
// without trying to create an object.
void* qpicture_new(symbol*, long, atom*) {
  // No class of that name is built in: a plug-in may provide one.
  if (!class_findbyname(patchercontrol_syms().nobox, patchercontrol_syms().picture)) return nullptr;
  return object_new_typed(patchercontrol_syms().nobox, patchercontrol_syms().picture, 0, nullptr);
}

namespace zub::objects {

namespace {

void* default_nameload_unique(const char*, long, atom*, long, long) { return nullptr; }
void default_openhelp(const char* classname) {
  error("no help file found for %s", classname);
}

}  // namespace

// The live table starts as a copy of the defaults. Replacing an entry here leaves the constant
// defaults as they were, ready for an entry that is null.
PatcherControlHooks& patchercontrol_hooks() {
  static PatcherControlHooks h = service_defaults<PatcherControlHooks>();
  return h;
}

}  // namespace zub::objects

namespace zub {

template <>
const objects::PatcherControlHooks& service_defaults<objects::PatcherControlHooks>() {
  static const objects::PatcherControlHooks s{
      .nameload_unique = objects::default_nameload_unique,
      .openhelp = objects::default_openhelp};
  return s;
}
// Gives the services code the live, changeable table, while service_defaults above gives the
// constant one.
template <>
objects::PatcherControlHooks& service_table<objects::PatcherControlHooks>() {
  return objects::patchercontrol_hooks();
}

}  // namespace zub
