/*
 * Keeps the process-wide registry of MIDI drivers and their input and output ports, and carries
 * incoming MIDI packets from driver threads to one reader. sysmidi_init builds the manager, binds
 * it to "#SM" and loads drivers; adding a driver runs its setup and then replays its preference
 * file, whose lines arrive as messages to the manager and change the ports by name. Drivers queue
 * input with sysmidi_enqbigpacket into a ring guarded by the clock mutex, and sysmidi_rcvpacket
 * moves runs of records into a private buffer and hands them out one at a time. A deleted port
 * leaves its list at once, but its memory waits until the reader has passed the records that may
 * name it. Output skips the ring and goes straight to the driver's send function.
 */
#include "kernel/midi/midimanager.h"

#include <atomic>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/files/appfolders.h"
#include "kernel/files/fileref.h"
#include "kernel/files/namedfolders.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/textprefs.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/legacy.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/defer.h"
#include "kernel/sched/qelem.h"
#include "kernel/sched/timer.h"
#include "kernel/services.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/systhread.h"

namespace {

using zub::long_atom;
using zub::sym_atom;

// Flag bit in the byte after a record's port pointer. When set, the record holds no 8-byte time,
// so the size of the record depends on it, and the reader fills in the current time.
constexpr uint8_t kNoStamp = 0x80;
// The type a folder entry must report before try_folder will load it as a driver.
constexpr uint32_t kPluginType = 0x694C6158;  // 'iLaX'

// The manager object. Its memory comes from object_alloc, where no C++ constructor runs, so
// sysmidi_init constructs the atomics in place and the vector is held by pointer. A new member
// with a constructor needs the same treatment.
struct t_sysmidi {
  // Must stay first: sysmidi_adddriver casts an object pointer straight to this struct.
  object ob;
  // Bytes in the ring before the slack. Both buffers are allocated kRingSlack bytes longer, so
  // that a record starting below the limit can run past it in one piece.
  int32_t size;
  // Next record to read. Both positions stay from 0 up to but not including limit, and equal
  // positions mean an empty ring, so a writer may not fill the ring until they meet.
  std::atomic<int32_t> rpos;
  std::atomic<int32_t> wpos;
  // Where positions wrap to 0. A record that ends at or past this offset is the last one before
  // the wrap.
  int32_t limit;
  uint8_t* ring;
  linklist* drivers;
  linklist* inports;
  linklist* outports;
  // Set by the first sysmidi_openports call, so that the drivers are asked to open their ports
  // once.
  int16_t opened;
  // The reader's own copy of the records it hands out: the ring's bytes are the writer's again
  // once the read position has moved past them. The reader moves a run of records here per lock
  // taking and hands them out one by one from `batch_pos` up to `batch_end`, so the producer and
  // the reader pass the clock mutex between them once per run rather than once per packet.
  uint8_t* readbuf;
  // Ports taken out of their lists wait here until the reader has passed every record written
  // before they left (`retire_at` is the count of records written at that moment).
  struct Retired {
    sysmidi_port* port;
    // With 10 records written at retirement, the port is freed by the first sysmidi_rcvpacket call
    // that finds `taken` at 10 or more.
    int64_t retire_at;
  };
  std::vector<Retired>* retired;
  std::atomic<size_t> retired_count;
  int64_t written;  // records accepted (under the clock mutex)
  // Counts records refused because they did not fit; records for disabled or null ports are turned
  // away earlier and are not counted.
  std::atomic<int64_t> dropped;
  std::atomic<bool> drop_reported;
  // What the reader changes for every packet it hands out sits on cache lines of its own, away
  // from what the producer changes for every packet it writes, so that neither thread's stores
  // keep taking the other's line away.
  char reader_apart[64];
  // Offsets into readbuf of the next record and of the end of the current run. Once batch_pos
  // reaches batch_end, the next read has to go back to the ring.
  std::atomic<int32_t> batch_pos;
  std::atomic<int32_t> batch_end;
  int64_t taken;  // records handed out (the reader's own)
  char reader_end[64];
};

t_sysmidi* g_sysmidi = nullptr;
zubclass* g_sysmidi_class = nullptr;
// Last id given out. The first call to sysmidi_uniqueid answers 1, which leaves 0 unused.
std::atomic<long> g_uniqueid{0};
// Used when no global scheduler exists (a bare test of the ring).
std::mutex g_fallback_lock;

// Symbols are unique per text, so the code compares them by pointer. Gathering them here saves a
// gensym lookup on each message.
struct MidimanagerSyms {
  symbol* sm = gensym("#SM");
  symbol* md = gensym("#MD");
  symbol* smdi = gensym("#SM_DI");
  symbol* mididriverinfo = gensym("mididriverinfo");
  symbol* innum = gensym("innum");
  symbol* outnum = gensym("outnum");
  symbol* createinport = gensym("createinport");
  symbol* createoutport = gensym("createoutport");
  symbol* deleteinport = gensym("deleteinport");
  symbol* deleteoutport = gensym("deleteoutport");
  symbol* setup = gensym("setup");
  symbol* openports = gensym("openports");
  symbol* portenable = gensym("portenable");
  symbol* saveprefs = gensym("saveprefs");
  symbol* stop = gensym("stop");
  symbol* setupdialog = gensym("setupdialog");
  symbol* infolist = gensym("infolist");
  symbol* zub = gensym("zub");
  symbol* midi = gensym("midi");
  symbol* driverselect = gensym("driverselect");
  symbol* createport = gensym("createport");
  symbol* portabbrev = gensym("portabbrev");
  symbol* portoffset = gensym("portoffset");
  symbol* empty = gensym("");
  symbol* nobox = gensym("nobox");
  symbol* inportdeleted = gensym("inportdeleted");
  symbol* outportdeleted = gensym("outportdeleted");
  symbol* coremidi = gensym("coremidi");
  symbol* alsa = gensym("alsa");
};

// Built on first use rather than at program load, so gensym is not called during static
// initialisation.
const MidimanagerSyms& midimanager_syms() {
  static const MidimanagerSyms s;
  return s;
}

// The port flags are read by the drivers' threads and the scheduler without a lock.
uint8_t flag_load(const uint8_t& f) {
  // atomic_ref needs a non-const object, hence the cast; nothing is written. The acquire pairs
  // with the release in flag_store, so whoever sees a flag also sees what was written before it.
  return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(f)).load(std::memory_order_acquire);
}
void flag_store(uint8_t& f, uint8_t v) {
  std::atomic_ref<uint8_t>(f).store(v, std::memory_order_release);
}

// The global scheduler's clock mutex guards the ring's positions.
struct RingLock {
  systhread_mutex m = nullptr;
  RingLock() {
    if (zubscheduler* g = scheduler_getglobal()) m = scheduler_get_clock_mutex(g);
    if (m) systhread_mutex_lock(m);
    else g_fallback_lock.lock();
  }
  ~RingLock() {
    if (m) systhread_mutex_unlock(m);
    else g_fallback_lock.unlock();
  }
};

// Any non-zero `isinput` means input. The answer is null before sysmidi_init and after release,
// which callers treat as having no ports.
linklist* ports_of(long isinput) {
  if (!g_sysmidi) return nullptr;
  return isinput ? g_sysmidi->inports : g_sysmidi->outports;
}

// The ports of a direction, in list order (a snapshot: callbacks may change the list).
std::vector<sysmidi_port*> port_list(long isinput) {
  // The vector holds bare pointers and owns nothing. Ports marked for deletion are included;
  // callers that must not show them test visible().
  std::vector<sysmidi_port*> out;
  linklist* l = ports_of(isinput);
  if (!l) return out;
  const int32_t n = linklist_getsize(l);
  out.reserve(size_t(n > 0 ? n : 0));
  for (int32_t i = 0; i < n; ++i)
    if (auto* p = static_cast<sysmidi_port*>(linklist_getindex(l, i))) out.push_back(p);
  return out;
}

// Drivers in the order they were added, as a snapshot like port_list, so a driver may change the
// registry while it is being called.
std::vector<sysmidi_driver*> driver_list() {
  std::vector<sysmidi_driver*> out;
  if (!g_sysmidi) return out;
  const int32_t n = linklist_getsize(g_sysmidi->drivers);
  for (int32_t i = 0; i < n; ++i)
    if (auto* d = static_cast<sysmidi_driver*>(linklist_getindex(g_sysmidi->drivers, i)))
      out.push_back(d);
  return out;
}

// A port with `marked` set is about to be removed by sysmidi_deletemarked and is left out of menus
// and of index counting.
bool visible(const sysmidi_port* p) { return flag_load(p->marked) == 0; }

const char* driver_name(const sysmidi_port* p) {
  auto* d = reinterpret_cast<sysmidi_driver*>(p->driver);
  return d && d->name ? d->name->name : "";
}

bool same_ignoring_case(const char* a, const char* b) {
  // tolower is defined only for unsigned char values and EOF, so bytes above 127 are converted
  // first.
  for (; *a && *b; ++a, ++b)
    if (std::tolower(uint8_t(*a)) != std::tolower(uint8_t(*b))) return false;
  // The loop ends when either string does; they match only if both ended. "alsa" against "alsa2"
  // compares the terminator with '2' and fails.
  return *a == *b;
}

// The default driver is "alsa"; the old default's name "coremidi" still finds it.
bool is_default_driver(symbol* name) {
  return name == midimanager_syms().alsa || name == midimanager_syms().coremidi;
}

// Needs a driver with a name; the caller checks that first. The old name is also matched without
// regard to case, so "CoreMIDI" finds the driver called "alsa".
bool driver_named(const sysmidi_driver* d, symbol* name) {
  if (same_ignoring_case(d->name->name, name->name)) return true;
  return same_ignoring_case(name->name, "coremidi") && d->name == midimanager_syms().alsa;
}

// The new state is stored before the driver is told, and the message carries the old one. A driver
// can thus read the new state from the port and compare the two; it is called even when nothing
// changed.
void set_enabled(sysmidi_port* p, long state) {
  const uint8_t old = flag_load(p->enabled);
  flag_store(p->enabled, state ? 1 : 0);
  if (p->driver) object_method(p->driver, midimanager_syms().portenable, p, long(old));
}

// The list of a "innum"/other direction word.
long direction_of(symbol* word) { return word == midimanager_syms().innum ? 1 : 0; }

// ---- the ring ----

int32_t unread_bytes(int32_t w, int32_t r, int32_t limit) {
  return w >= r ? w - r : w - r + limit;
}

void report_drop() {
  // One console line however many records are lost; the count keeps going.
  if (!g_sysmidi->drop_reported.exchange(true)) {
    error("sysmidi: MIDI input is arriving faster than it is read: packets are dropped");
  }
}

// ---- driver loading ----

void try_file(const char* filename, int16_t path) {
  std::string name(filename);
  const size_t dot = name.rfind('.');
  // "alsa.so" gives the class name "alsa". A name without a dot, or whose only dot comes first, is
  // used whole.
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  // The driver's code is loaded from exactly this folder; its class is then made by name.
  if (zub::hook(&zub::FileServices::external_load)(filename, path) != 0) return;
  symbol* classname = gensym(stem.c_str());
  symbol* smdi = midimanager_syms().smdi;
  // The manager is bound to "#SM_DI" just while the instance is being made, so the driver's
  // constructor can reach it. The earlier binding is put back even when no instance results.
  void* saved = smdi->thing;
  smdi->thing = g_sysmidi;
  void* made = newinstance(classname, 0, nullptr);
  smdi->thing = saved;
  if (!made) return;
  auto* d = static_cast<sysmidi_driver*>(made);
  // The object is kept only if it answers mididriverinfo and has `enabled` set afterwards.
  // Otherwise it is freed below, without having reached setup or the driver list.
  if (zgetfn(made, midimanager_syms().mididriverinfo)) {
    object_method(made, midimanager_syms().mididriverinfo);
    if (d->enabled) {
      sysmidi_adddriver(&g_sysmidi->ob, d->name ? d->name : classname, &d->ob);
      return;
    }
  }
  object_free(made);
}

void try_folder(int16_t path) {
  void* folder = path_openfolder(path);
  if (!folder) return;
  // Names are collected first and the folder is closed before loading starts, so no driver code
  // runs while the folder is still being walked.
  std::vector<std::string> names;
  uint32_t type = 0;
  char name[MAX_FILENAME_CHARS];
  while (path_foldernextfile(folder, &type, name, 0)) {
    if (type == kPluginType) names.emplace_back(name);
  }
  path_closefolder(folder);
  for (const std::string& n : names) try_file(n.c_str(), path);
}

// ---- messages ----

void* sm_autosetup(t_sysmidi*) {
  for (long input = 1; input >= 0; --input) {
    long i = 0;
    for (sysmidi_port* p : port_list(input)) {
      ++i;
      p->abbrev = int16_t(i <= 26 ? i : 0);
      p->offset = int16_t(16 * (i - 1));
    }
  }
  zub::hook(&zub::midi::Hooks::midisetup_invalidate)();
  return nullptr;
}

// The index counts from 0 over the visible ports of that direction. An index that matches no port
// is ignored without a message.
void* sm_abbrev(t_sysmidi*, symbol* dir, long index, long value) {
  if (sysmidi_port* p = sysmidi_indextoport(index, direction_of(dir))) p->abbrev = int16_t(value);
  return nullptr;
}

void* sm_offset(t_sysmidi*, symbol* dir, long index, long value) {
  if (sysmidi_port* p = sysmidi_indextoport(index, direction_of(dir))) p->offset = int16_t(value);
  return nullptr;
}

// Same as sm_abbrev but by port name. Preference files use this form, because a port's index can
// differ from one run to the next.
void* sm_portabbrev(t_sysmidi*, symbol* dir, symbol* name, long value) {
  if (sysmidi_port* p = sysmidi_nametoport(name, direction_of(dir))) p->abbrev = int16_t(value);
  return nullptr;
}

void* sm_portoffset(t_sysmidi*, symbol* dir, symbol* name, long value) {
  if (sysmidi_port* p = sysmidi_nametoport(name, direction_of(dir))) p->offset = int16_t(value);
  return nullptr;
}

// The direction word here is the reverse of `isinput`: 0 means input and anything else output.
// append_port_lines writes its lines the same way, so the two must change together.
void* sm_portenable(t_sysmidi*, symbol* name, long state, long direction) {
  if (sysmidi_port* p = sysmidi_nametoport(name, direction == 0 ? 1 : 0)) set_enabled(p, state);
  return nullptr;
}

void* sm_enable(t_sysmidi*, long index, long state) {
  if (sysmidi_port* p = sysmidi_indextoport(index, 1)) set_enabled(p, state);
  return nullptr;
}

void* sm_outenable(t_sysmidi*, long index, long state) {
  if (sysmidi_port* p = sysmidi_indextoport(index, 0)) set_enabled(p, state);
  return nullptr;
}

// The port name a create or delete request starts with, or null after reporting what is wrong.
symbol* port_name_argument(symbol* s, long argc, atom* argv) {
  if (argc < 1) {
    error("sysmidi: %s: missing arguments", s->name);
    return nullptr;
  }
  if (atom_gettype(argv) != ATYPE_SYMBOL) {
    error("sysmidi: %s: bad arguments", s->name);
    return nullptr;
  }
  return atom_getsym(argv);
}

// Serves both createinport and createoutport; the selector `s` tells which. The manager makes no
// port itself: it checks the name, picks a driver and passes the request on, and the driver then
// calls back to register the port.
void* sm_createport_request(t_sysmidi*, symbol* s, long argc, atom* argv) {
  const long isinput = s == midimanager_syms().createinport ? 1 : 0;
  symbol* name = port_name_argument(s, argc, argv);
  if (!name) return nullptr;
  // Names are checked within one direction, so an input and an output may share a name.
  if (sysmidi_nametoport(name, isinput)) {
    error("sysmidi: %s: port %s already exists", s->name, name->name);
    return nullptr;
  }
  // The second argument names the driver. When it is missing or not a symbol, the default driver
  // is used.
  symbol* dname = argc >= 2 && atom_gettype(argv + 1) == ATYPE_SYMBOL ? atom_getsym(argv + 1)
                                                                      : midimanager_syms().alsa;
  sysmidi_driver* driver = nullptr;
  for (sysmidi_driver* d : driver_list())
    if (d->name && driver_named(d, dname)) {
      driver = d;
      break;
    }
  if (!driver) {
    error("sysmidi: %s: no driver %s", s->name, dname->name);
    return nullptr;
  }
  if (!zgetfn(driver, s)) {
    error("sysmidi: %s: %s does not support dynamic port creation", s->name, dname->name);
    return nullptr;
  }
  // The whole argument list is passed on, driver name included, so the driver sees the request as
  // it was sent.
  typedmess(driver, s, argc, argv);
  return nullptr;
}

void* sm_deleteport_request(t_sysmidi*, symbol* s, long argc, atom* argv) {
  const long isinput = s == midimanager_syms().deleteinport ? 1 : 0;
  symbol* name = port_name_argument(s, argc, argv);
  if (!name) return nullptr;
  sysmidi_port* p = sysmidi_nametoport(name, isinput);
  if (!p) {
    error("sysmidi: %s: no port %s", s->name, name->name);
    return nullptr;
  }
  if (!p->driver || !zgetfn(p->driver, s)) {
    error("sysmidi: %s: driver doesn't delete ports", s->name);
    return nullptr;
  }
  // The driver reports through this variable. Starting at 0 means that a driver which leaves it
  // alone counts as refusing, and the port stays.
  int16_t result = 0;
  object_method(p->driver, s, p, isinput, &result);
  if (result == 0) {
    error("sysmidi: %s: port %s cannot be deleted", s->name, name->name);
    return nullptr;
  }
  // Marking hides the port first; sysmidi_deletemarked then removes it along with any other marked
  // port of this direction.
  flag_store(p->marked, 1);
  sysmidi_deletemarked(isinput);
  return nullptr;
}

// A preference line "createport <direction> <name>": the driver whose file is being read (bound
// to "#MD") makes the port again, when it is gone and the driver makes ports on request.
void* sm_createport(t_sysmidi*, symbol*, long argc, atom* argv) {
  if (argc < 2 || atom_gettype(argv) != ATYPE_SYMBOL || atom_gettype(argv + 1) != ATYPE_SYMBOL)
    return nullptr;
  const long isinput = direction_of(atom_getsym(argv));
  symbol* name = atom_getsym(argv + 1);
  if (sysmidi_nametoport(name, isinput)) return nullptr;
  // Bound only while sysmidi_restoreprefs reads a file. At other times there is no driver here and
  // the line is ignored.
  auto* driver = static_cast<sysmidi_driver*>(midimanager_syms().md->thing);
  if (!driver || !zub::object_valid(driver)) return nullptr;
  symbol* sel = isinput ? midimanager_syms().createinport : midimanager_syms().createoutport;
  if (!zgetfn(driver, sel)) return nullptr;
  // The same form as a user's request: port name, then driver name.
  atom args[2] = {sym_atom(name), sym_atom(driver->name ? driver->name : midimanager_syms().empty)};
  typedmess(driver, sel, 2, args);
  // Looking the port up again shows whether the driver made it. Both flags are set so that the
  // next save writes its createport line once more; without them the port would be gone after the
  // following run.
  if (sysmidi_port* p = sysmidi_nametoport(name, isinput)) {
    flag_store(p->usercreated, 1);
    flag_store(p->saved, 1);
  }
  return nullptr;
}

// Turns the deferred call back into an ordinary typed message, with the selector and arguments
// sm_driver gave it.
void driver_deferred(sysmidi_driver* d, symbol* s, long argc, atom* argv) {
  typedmess(d, s, argc, argv);
}

// Forwards a message to each driver that has a method for it: "driver foo 3" becomes "foo 3".
// Ports are opened first, so drivers get the message only after being asked to open.
void* sm_driver(t_sysmidi*, symbol*, long argc, atom* argv) {
  if (argc < 1 || atom_gettype(argv) != ATYPE_SYMBOL) {
    error("sysmidi_driver: bad message");
    return nullptr;
  }
  sysmidi_openports();
  symbol* sel = atom_getsym(argv);
  for (sysmidi_driver* d : driver_list())
    if (zgetfn(d, sel))
      defer(d, zub::to_method(&driver_deferred), sel, int16_t(argc - 1), argv + 1);
  return nullptr;
}

// Answers an inportinfo or outportinfo query by sending the receiver an "infolist" message. An
// unknown port is reported, but a receiver with nothing valid bound to it is passed over quietly.
void port_info(symbol* sel, long isinput, symbol* name, symbol* receiver) {
  sysmidi_port* p = sysmidi_nametoport(name, isinput);
  if (!p) {
    error("sysmidi: %s: no port %s", sel->name, name->name);
    return;
  }
  void* target = receiver ? receiver->thing : nullptr;
  if (!target || !zub::object_valid(target)) return;
  auto* d = reinterpret_cast<sysmidi_driver*>(p->driver);
  // Receivers read these by place: name, driver, id, abbreviation, offset, enabled, user-created.
  // Keep the order, and change the count below along with the list.
  atom a[7] = {sym_atom(p->name),
               sym_atom(d && d->name ? d->name : midimanager_syms().empty),
               long_atom(p->id),
               long_atom(p->abbrev),
               long_atom(p->offset),
               long_atom(flag_load(p->enabled)),
               long_atom(flag_load(p->usercreated))};
  typedmess(target, midimanager_syms().infolist, 7, a);
}

void* sm_inportinfo(t_sysmidi*, symbol* name, symbol* receiver) {
  port_info(gensym("inportinfo"), 1, name, receiver);
  return nullptr;
}

void* sm_outportinfo(t_sysmidi*, symbol* name, symbol* receiver) {
  port_info(gensym("outportinfo"), 0, name, receiver);
  return nullptr;
}

void* sm_systemsetup(t_sysmidi*) {
  for (sysmidi_driver* d : driver_list())
    if (zgetfn(d, midimanager_syms().setupdialog)) object_method(d, midimanager_syms().setupdialog);
  return nullptr;
}

void open_setup(t_sysmidi*, symbol*, long, atom*) { sysmidi_setup(); }

// Queues the setup window to open later instead of opening it inside the message call.
void* sm_open(t_sysmidi* x) {
  defer_low(x, zub::to_method(&open_setup), nullptr, 0, nullptr);
  return nullptr;
}

void* sm_revert(t_sysmidi*) {
  post("sysmidi: revert");
  return nullptr;
}

long sm_driverselect(t_sysmidi*, symbol*) { return 0; }
void* sm_nothing(t_sysmidi*) { return nullptr; }
// Hands out the manager's own list, not a copy: the caller must not free it, and its contents
// change as ports come and go.
linklist* sm_getinports(t_sysmidi* x) { return x->inports; }
linklist* sm_getoutports(t_sysmidi* x) { return x->outports; }
void* sm_adddriver(t_sysmidi* x, symbol* name, object* driver) {
  sysmidi_adddriver(&x->ob, name, driver);
  return nullptr;
}

// Does nothing on purpose of ownership: release() frees the ring, lists and ports itself around
// its object_free call.
void sm_free(t_sysmidi*) {}

void sysmidi_initclass() {
  // The class outlives the manager. release() leaves this pointer set, so a later sysmidi_init
  // makes its object from the same class.
  if (g_sysmidi_class) return;
  zubclass* c = class_new("sysmidi", nullptr, zub::to_method(&sm_free), long(sizeof(t_sysmidi)),
                          nullptr, 0);
  class_addmethod(c, zub::to_method(&sm_autosetup), "autosetup", 0);
  class_addmethod(c, zub::to_method(&sm_abbrev), "abbrev", ATYPE_SYMBOL, ATYPE_LONG, ATYPE_LONG,
                  0);
  class_addmethod(c, zub::to_method(&sm_offset), "offset", ATYPE_SYMBOL, ATYPE_LONG, ATYPE_LONG,
                  0);
  class_addmethod(c, zub::to_method(&sm_portabbrev), "portabbrev", ATYPE_SYMBOL, ATYPE_SYMBOL,
                  ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&sm_portoffset), "portoffset", ATYPE_SYMBOL, ATYPE_SYMBOL,
                  ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&sm_portenable), "portenable", ATYPE_SYMBOL, ATYPE_LONG,
                  ATYPE_OPT_LONG, 0);
  class_addmethod(c, zub::to_method(&sm_enable), "enable", ATYPE_LONG, ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&sm_outenable), "outenable", ATYPE_LONG, ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&sm_createport_request), "createinport", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&sm_createport_request), "createoutport", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&sm_deleteport_request), "deleteinport", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&sm_deleteport_request), "deleteoutport", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&sm_createport), "createport", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&sm_driver), "driver", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&sm_inportinfo), "inportinfo", ATYPE_SYMBOL, ATYPE_SYMBOL, 0);
  class_addmethod(c, zub::to_method(&sm_outportinfo), "outportinfo", ATYPE_SYMBOL, ATYPE_SYMBOL,
                  0);
  class_addmethod(c, zub::to_method(&sm_systemsetup), "systemsetup", 0);
  class_addmethod(c, zub::to_method(&sm_open), "open", 0);
  class_addmethod(c, zub::to_method(&sm_revert), "revert", 0);
  class_addmethod(c, zub::to_method(&sm_driverselect), "driverselect", ATYPE_OPT_SYMBOL, 0);
  // These are bound with their C++ signatures, without an argument type list, for callers in code
  // rather than typed messages.
  zub::add_direct<&sm_nothing>(c, "pclose");
  zub::add_direct<&sm_getinports>(c, "getinports");
  zub::add_direct<&sm_getoutports>(c, "getoutports");
  zub::add_direct<&sm_adddriver>(c, "adddriver");
  class_register(midimanager_syms().nobox, c);
  g_sysmidi_class = c;
}

// Writes the lines that restore this driver's saved ports. Each begins with "#SM", the symbol the
// manager is bound to, so reading the file back sends the rest as a message to it. An input "Keys"
// gives "#SM portabbrev innum Keys 1", for instance.
void append_port_lines(binbuf* b, sysmidi_driver* d, long isinput) {
  const MidimanagerSyms& k = midimanager_syms();
  symbol* word = isinput ? k.innum : k.outnum;
  for (sysmidi_port* p : port_list(isinput)) {
    if (reinterpret_cast<sysmidi_driver*>(p->driver) != d || !flag_load(p->saved)) continue;
    // This line has to come first for a user-created port: the lines after it find the port by
    // name and would be ignored if it did not exist yet.
    if (flag_load(p->usercreated)) {
      atom a[4] = {sym_atom(k.sm), sym_atom(k.createport), sym_atom(word), sym_atom(p->name)};
      binbuf_insert(b, nullptr, 4, a);
    }
    atom ab[5] = {sym_atom(k.sm), sym_atom(k.portabbrev), sym_atom(word), sym_atom(p->name),
                  long_atom(p->abbrev)};
    binbuf_insert(b, nullptr, 5, ab);
    atom of[5] = {sym_atom(k.sm), sym_atom(k.portoffset), sym_atom(word), sym_atom(p->name),
                  long_atom(p->offset)};
    binbuf_insert(b, nullptr, 5, of);
    // The last value is 0 for input and 1 for output, as sm_portenable expects.
    atom en[5] = {sym_atom(k.sm), sym_atom(k.portenable), sym_atom(p->name),
                  long_atom(flag_load(p->enabled)), long_atom(isinput ? 0 : 1)};
    binbuf_insert(b, nullptr, 5, en);
  }
}

std::string prefs_name(sysmidi_driver* d) {
  char name[256];
  std::snprintf(name, sizeof name, "midi@%s.txt", d && d->name ? d->name->name : "");
  return name;
}

// Fills the popup's rows and returns the number of ports among them. `checked` is a row number
// starting at 1. With two ports, the second one current and bit 0 of `flags` clear, there are four
// rows, `checked` is 4 and the result is 2.
long port_menu_items(long flags, sysmidi_port* current, long isinput,
                     std::vector<std::string>& items, long* checked) {
  items.clear();
  *checked = 1;
  const bool all = (flags & 1) == 0;
  if (all) {
    items.emplace_back(zub::str_tr("All Devices by Channel"));
    // The empty string stands for the separator; port_dialog turns it into a null pointer.
    items.emplace_back();
  }
  long n = 0;
  for (sysmidi_port* p : port_list(isinput)) {
    if (!visible(p)) continue;
    char text[512];
    sysmidi_getportname_decorated(p, text);
    items.emplace_back(text);
    // Read after the append, size() is the 1-based row of the port just added. A current port that
    // is null or hidden leaves the row at 1.
    if (p == current) *checked = long(items.size());
    ++n;
  }
  return n;
}

// Returns 1 when the user made a choice and `*port` was set, with null meaning all devices. On 0
// `*port` keeps its value.
long port_dialog(long flags, sysmidi_port** port, long isinput) {
  if (!g_sysmidi || !port) return 0;
  std::vector<std::string> items;
  long checked = 1;
  const long n = port_menu_items(flags, *port, isinput, items, &checked);
  if (n == 0) return 0;
  const bool all = (flags & 1) == 0;
  // Row of the first port: rows 1 and 2 are taken by the all-devices entry and the separator when
  // they are shown.
  const long first = all ? 3 : 1;
  std::vector<const char*> texts;
  // Only the second row is turned into a separator, by address, so a port with an empty name keeps
  // its row. The pointers lead into `items`, which must stay unchanged until the popup returns.
  for (const std::string& s : items) texts.push_back(s.empty() && all && &s == &items[1] ? nullptr
                                                                                         : s.c_str());
  int32_t mx = 0, my = 0;
  zub::hook(&zub::midi::Hooks::mouse_position)(&mx, &my);
  const bool defaulted = checked == 1;
  const long index = defaulted ? 0 : checked - first;
  // Moves the menu up 12 for each row above the checked one, so that it opens near the mouse. With
  // the all-devices row shown and row 5 checked, index is 2, d is -24 and y is my - 36.
  long d = defaulted ? 12 : -12 * index;
  long y = my + d;
  if (all) y = (*port == nullptr || defaulted) ? my : my + d - 12;
  const int32_t chosen = zub::hook(&zub::midi::Hooks::popup)(
      texts.data(), int32_t(texts.size()), int32_t(checked), mx - 50, int32_t(y));
  if (chosen <= 0) return 0;
  if (all && chosen == 1) {
    *port = nullptr;
    return 1;
  }
  // Covers a choice of the separator row.
  if (chosen < first) return 0;
  // Menu rows and sysmidi_indextoport both count visible ports in list order, so row minus `first`
  // is the index. The lookup is made afresh, as ports may have gone while the menu was open.
  sysmidi_port* p = sysmidi_indextoport(chosen - first, isinput);
  if (!p) return 0;
  *port = p;
  return 1;
}

}  // namespace

// ---- start-up and shutdown ----

void sysmidi_init(void) {
  // A second call leaves the running manager and its drivers as they are.
  if (g_sysmidi) return;
  const MidimanagerSyms& k = midimanager_syms();
  sysmidi_initclass();
  auto* x = static_cast<t_sysmidi*>(object_alloc(g_sysmidi_class));
  if (!x) return;
  // The atomics must exist before any driver is loaded below, since a driver may start queueing
  // input from its setup.
  new (&x->rpos) std::atomic<int32_t>(0);
  new (&x->wpos) std::atomic<int32_t>(0);
  new (&x->batch_pos) std::atomic<int32_t>(0);
  new (&x->batch_end) std::atomic<int32_t>(0);
  new (&x->dropped) std::atomic<int64_t>(0);
  new (&x->drop_reported) std::atomic<bool>(false);
  new (&x->retired_count) std::atomic<size_t>(0);
  x->size = zub::midi::kRingCapacity;
  x->limit = zub::midi::kRingCapacity;
  x->ring = static_cast<uint8_t*>(sysmem_newptrclear(size_t(x->size + zub::midi::kRingSlack)));
  // As large as the ring with its slack, so a single record of the greatest accepted size still
  // fits in one run.
  x->readbuf = static_cast<uint8_t*>(sysmem_newptr(size_t(x->size + zub::midi::kRingSlack)));
  x->retired = new std::vector<t_sysmidi::Retired>();
  x->written = 0;
  x->taken = 0;
  x->drivers = linklist_new();
  x->inports = linklist_new();
  x->outports = linklist_new();
  // Ports are plain memory blocks and not objects, so the lists must not send messages to what
  // they hold.
  linklist_flags(x->drivers, LINKLIST_NOMESSAGES);
  linklist_flags(x->inports, LINKLIST_NOMESSAGES);
  linklist_flags(x->outports, LINKLIST_NOMESSAGES);
  x->opened = 0;
  // Both bindings come before driver loading. Loading a driver reads its preferences, whose "#SM"
  // lines need the manager, and creating a port looks for the lists through g_sysmidi.
  k.sm->thing = x;
  g_sysmidi = x;

  int16_t folder = zub::hook(&zub::FileServices::path_sysnameinpath)("mididrivers");
  if (folder) try_folder(folder);
  // The default driver's folder, found through the search path by the driver's name.
  for (const char* fallback : {"alsa", "coremidi"}) {
    // Each fallback is tried only while no driver has been added, so "coremidi" is looked for when
    // "alsa" gave nothing.
    if (linklist_getsize(x->drivers) != 0) break;
    char name[MAX_FILENAME_CHARS];
    std::snprintf(name, sizeof name, "%s", fallback);
    int16_t path = 0;
    uint32_t type = 0;
    const uint32_t types[1] = {kPluginType};
    if (zub::hook(&zub::FileServices::locatefile_extended)(name, &path, &type, types, 1) == 0)
      try_folder(path);
  }
  if (linklist_getsize(x->drivers) == 0) error("No midi driver folder or default driver");
}

// All preferences are written before the first driver is stopped. A driver that removes its ports
// while stopping would otherwise have them missing from its file.
void sysmidi_stop(void) {
  if (!g_sysmidi) return;
  for (sysmidi_driver* d : driver_list()) sysmidi_savedriverprefs(&d->ob, &g_sysmidi->ob);
  for (sysmidi_driver* d : driver_list())
    if (zgetfn(d, midimanager_syms().stop)) object_method(d, midimanager_syms().stop);
}

// The order matters. The name comes first because the preference file is named after it, and setup
// runs before the preferences are read so that ports made there can be found by name.
void sysmidi_adddriver(object* manager, symbol* name, object* driver) {
  auto* x = reinterpret_cast<t_sysmidi*>(manager);
  if (!x || !driver) return;
  auto* d = reinterpret_cast<sysmidi_driver*>(driver);
  if (!d->name) d->name = name;
  object_method(driver, midimanager_syms().setup, manager);
  linklist_append(x->drivers, driver);
  sysmidi_restoreprefs(driver);
}

void sysmidi_restoreprefs(object* driver) {
  auto* d = reinterpret_cast<sysmidi_driver*>(driver);
  symbol* md = midimanager_syms().md;
  // While the file is read, "#MD" stands for this driver, so sm_createport knows whom to ask. The
  // earlier binding is restored afterwards, which keeps nested reads apart.
  void* saved = md->thing;
  md->thing = driver;
  const std::string name = prefs_name(d);
  // A non-zero result means the driver's own file was not read. The default driver then falls back
  // to the shared file; other drivers keep the state their setup gave them.
  if (textpreferences_read(name.c_str(), 0, 0) != 0 && is_default_driver(d->name))
    textpreferences_read("zubmidiprefs.txt", 0, 0);
  md->thing = saved;
}

// Collects the header, the input lines, the output lines and then whatever the driver adds.
// Nothing is written when the preferences folder cannot be had.
void sysmidi_savedriverprefs(object* driver, object*) {
  auto* d = reinterpret_cast<sysmidi_driver*>(driver);
  int16_t folder = 0;
  if (preferences_path("", 1, &folder) != 0) return;
  const MidimanagerSyms& k = midimanager_syms();
  binbuf* b = binbuf_new();
  if (!b) return;
  atom head[4] = {sym_atom(k.zub), sym_atom(k.midi), sym_atom(k.driverselect), sym_atom(k.empty)};
  binbuf_insert(b, nullptr, 4, head);
  append_port_lines(b, d, 1);
  append_port_lines(b, d, 0);
  // The driver gets the "#MD" symbol to start its own lines with. Those lines come back to it,
  // because it is bound there while its file is read.
  if (zgetfn(driver, k.saveprefs)) object_method(driver, k.saveprefs, k.md, b);
  textpreferences_close(b, prefs_name(d).c_str(), folder);
}

// ---- ports ----

long sysmidi_uniqueid(void) { return g_uniqueid.fetch_add(1, std::memory_order_relaxed) + 1; }

// The manager owns the port returned here, and drivers must not free it. Names are not checked for
// duplicates; the lookups answer the first match. The block starts cleared, so abbreviation,
// offset and `marked` are 0.
sysmidi_port* sysmidi_createport(long id, intptr_t driverref, symbol* name, object* driver,
                                 long isinput, uint8_t flags) {
  linklist* l = ports_of(isinput);
  if (!l) return nullptr;
  auto* p = static_cast<sysmidi_port*>(sysmem_newptrclear(sizeof(sysmidi_port)));
  if (!p) return nullptr;
  p->name = name ? name : midimanager_syms().empty;
  p->driver = driver;
  p->driverref = driverref;
  p->id = int32_t(id);
  p->enabled = flags & SYSMIDI_PORT_ENABLED ? 1 : 0;
  p->usercreated = flags & SYSMIDI_PORT_USERCREATED ? 1 : 0;
  p->saved = flags & SYSMIDI_PORT_SAVED ? 1 : 0;
  // Appended last, so that anyone who finds the port in the list sees its fields filled in.
  linklist_append(l, p);
  return p;
}

// Removes the marked ports one at a time and takes a fresh list after each, because the
// port_deleted hook may itself change the list.
void sysmidi_deletemarked(long isinput) {
  linklist* l = ports_of(isinput);
  if (!l) return;
  for (;;) {
    sysmidi_port* found = nullptr;
    for (sysmidi_port* p : port_list(isinput))
      if (!visible(p)) {
        found = p;
        break;
      }
    if (!found) return;
    // Takes the port out of the list without freeing it; the hook and unread records still use the
    // memory.
    linklist_chuckobject(l, found);
    zub::hook(&zub::midi::Hooks::port_deleted)(
        isinput ? midimanager_syms().inportdeleted : midimanager_syms().outportdeleted, found);
    // Unread records may still name the port: it is freed once the reader has passed them.
    RingLock lock;
    // Both the count and the list are touched under the lock, so no record can be accepted in
    // between. If 10 were written and 7 taken, the port waits for three more reads.
    g_sysmidi->retired->push_back({found, g_sysmidi->written});
    // Lets the reader see without the lock that there is something to free.
    g_sysmidi->retired_count.store(g_sysmidi->retired->size());
  }
}

// Walks a snapshot, so `fn` may create or delete ports; ports added meanwhile are not visited.
void sysmidi_iterate(void (*fn)(sysmidi_port* port, void* arg), void* arg, long isinput) {
  if (!fn) return;
  for (sysmidi_port* p : port_list(isinput)) fn(p, arg);
}

// Compares symbol pointers, so case matters. Marked ports are still found.
sysmidi_port* sysmidi_nametoport(symbol* name, long isinput) {
  for (sysmidi_port* p : port_list(isinput))
    if (p->name == name) return p;
  return nullptr;
}

// With `partial` set, answers the first visible port whose name contains the text, case included:
// "Key" finds "My Keys". Without it this is the exact lookup.
sysmidi_port* sysmidi_nametoport_flags(symbol* name, long isinput, long partial) {
  if (!partial) return sysmidi_nametoport(name, isinput);
  if (!name) return nullptr;
  for (sysmidi_port* p : port_list(isinput))
    if (visible(p) && p->name && std::strstr(p->name->name, name->name)) return p;
  return nullptr;
}

sysmidi_port* sysmidi_idtoport(long id, long isinput) {
  for (sysmidi_port* p : port_list(isinput))
    if (p->id == id) return p;
  return nullptr;
}

sysmidi_port* sysmidi_data1toport(intptr_t word, long isinput) {
  for (sysmidi_port* p : port_list(isinput))
    if (p->data1 == word) return p;
  return nullptr;
}

// 0 is the value of a port without a letter, so asking for 0 finds the first of those.
// sysmidi_parseport rules that case out itself.
sysmidi_port* sysmidi_abbrevtoport(long letter, long isinput) {
  for (sysmidi_port* p : port_list(isinput))
    if (p->abbrev == letter) return p;
  return nullptr;
}

sysmidi_port* sysmidi_offsettoport(long offset, long isinput) {
  for (sysmidi_port* p : port_list(isinput))
    if (p->offset == offset) return p;
  return nullptr;
}

long sysmidi_idtooffset(long id, long isinput) {
  sysmidi_port* p = sysmidi_idtoport(id, isinput);
  return p ? p->offset : 0;
}

// Counts all ports in the list, marked ones included, whereas sysmidi_indextoport counts the
// visible ones. The two agree while nothing is marked.
symbol* sysmidi_indextoname(long index, long isinput) {
  std::vector<sysmidi_port*> ports = port_list(isinput);
  if (index < 0 || size_t(index) >= ports.size()) return nullptr;
  return ports[size_t(index)]->name;
}

sysmidi_port* sysmidi_indextoport(long index, long isinput) {
  long i = 0;
  for (sysmidi_port* p : port_list(isinput)) {
    if (!visible(p)) continue;
    if (i++ == index) return p;
  }
  return nullptr;
}

// The reverse of sysmidi_indextoport, counting visible ports from 0. A null, marked or unlisted
// port gives -1.
long sysmidi_porttoindex(sysmidi_port* port, long isinput) {
  if (!port || !visible(port)) return -1;
  long i = 0;
  for (sysmidi_port* p : port_list(isinput)) {
    if (!visible(p)) continue;
    if (p == port) return i;
    ++i;
  }
  return -1;
}

// Before the manager exists, callers see one port, and correspondingly 16 channels below.
long sysmidi_numinports(void) {
  return g_sysmidi ? linklist_getsize(g_sysmidi->inports) : 1;
}
long sysmidi_numoutports(void) {
  return g_sysmidi ? linklist_getsize(g_sysmidi->outports) : 1;
}
long sysmidi_inchans(void) { return g_sysmidi ? 16 * sysmidi_numinports() : 16; }
long sysmidi_outchans(void) { return g_sysmidi ? 16 * sysmidi_numoutports() : 16; }

object* sysmidi_getinstance(void) { return g_sysmidi ? &g_sysmidi->ob : nullptr; }
long sysmidi_hasdriver(void) {
  return g_sysmidi && linklist_getsize(g_sysmidi->drivers) > 0 ? 1 : 0;
}
long sysmidi_usingdriver(void) { return sysmidi_hasdriver(); }
long sysmidi_isdrivervisible(object*) { return 1; }

// Turns what a user typed into a port id, trying the full name, then a single letter, then the
// first port. `named` stays 0 in the last case, so the caller can tell a match from the default.
// The result is -1 when there are no ports and 0 without a manager or symbol.
long sysmidi_parseport(symbol* s, long isinput, long* abbrev, long* named) {
  if (abbrev) *abbrev = 0;
  if (named) *named = 0;
  if (!g_sysmidi || !s) return 0;
  if (sysmidi_port* p = sysmidi_nametoport(s, isinput)) {
    if (abbrev) *abbrev = p->abbrev;
    if (named) *named = 1;
    return p->id;
  }
  if (std::strlen(s->name) == 1) {
    // 'a' is 97 and gives 1, 'c' gives 3. The character just before 'a' gives 0, which would match
    // ports that have no letter, hence the test below.
    const long letter = long(uint8_t(s->name[0])) - 96;
    if (sysmidi_port* p = sysmidi_abbrevtoport(letter, isinput); p && letter != 0) {
      if (abbrev) *abbrev = letter;
      if (named) *named = 1;
      return p->id;
    }
  }
  std::vector<sysmidi_port*> ports = port_list(isinput);
  if (ports.empty()) return -1;
  return ports.front()->id;
}

void sysmidi_openports(void) {
  if (!g_sysmidi || g_sysmidi->opened) return;
  // Set before the drivers are called, so a driver that gets back here while opening does not
  // start another round.
  g_sysmidi->opened = 1;
  for (sysmidi_driver* d : driver_list())
    if (zgetfn(d, midimanager_syms().openports)) object_method(d, midimanager_syms().openports);
}

// Calls the driver in the caller's own thread, with no queue between. A driver without a send
// function drops the message quietly.
void sysmidi_sendbytes(sysmidi_port* port, long count, long b0, long b1, long b2) {
  if (!g_sysmidi || !port || !port->driver) return;
  auto* d = reinterpret_cast<sysmidi_driver*>(port->driver);
  if (d->send) d->send(d, port, count, b0, b1, b2);
}

// `out` must have room for 512 bytes; longer names are cut to fit. A null port gives an empty
// string.
void sysmidi_getportname_decorated(sysmidi_port* port, char* out) {
  if (!out) return;
  if (!port) {
    out[0] = 0;
    return;
  }
  std::snprintf(out, 512, "%s%s", port->name ? port->name->name : "",
                flag_load(port->enabled) ? "" : " (disabled)");
}

// Builds a menu as symbols, where "-" is a separator and a leading "!" marks the current choice.
// With no ports at all it returns without touching `count` or `items`, so callers must set them
// beforehand.
void sysmidi_listportitems(long flags, sysmidi_port* current, long isinput, long* count,
                           symbol*** items) {
  if (port_list(isinput).empty()) return;
  std::vector<symbol*> out;
  out.push_back(gensym("-"));
  long n = 0;
  if ((flags & 1) == 0) {
    std::string all = zub::str_tr("All Devices by Channel");
    out.push_back(gensym(((current ? "" : "!") + all).c_str()));
    out.push_back(gensym("-"));
  }
  for (sysmidi_port* p : port_list(isinput)) {
    if (!visible(p)) continue;
    char text[512];
    sysmidi_getportname_decorated(p, text);
    out.push_back(gensym(((p == current ? "!" : std::string()) + text).c_str()));
    ++n;
  }
  // Equals out.size(): the leading separator, two more rows when all devices are offered, and the
  // ports. Two ports give 5, or 3 with bit 0 of `flags` set.
  if (count) *count = n + ((flags & 1) ? 1 : 3);
  if (items) {
    // The caller owns this array and frees it with sysmem_freeptr; the symbols in it are not the
    // caller's to free.
    auto** a = static_cast<symbol**>(sysmem_newptr(out.size() * sizeof(symbol*)));
    if (a) std::memcpy(a, out.data(), out.size() * sizeof(symbol*));
    *items = a;
  }
}

long sysmidi_inputdialog(symbol*, long flags, sysmidi_port** port) {
  return port_dialog(flags, port, 1);
}
long sysmidi_outputdialog(symbol*, long flags, sysmidi_port** port) {
  return port_dialog(flags, port, 0);
}

void sysmidi_listinfo(void) {
  for (long input = 1; input >= 0; --input) {
    post(input ? "input ports" : "output ports");
    long i = 0;
    for (sysmidi_port* p : port_list(input)) {
      ++i;
      // Abbreviations 1 to 26 map to the letters a to z, so 3 prints as c.
      const char letter = p->abbrev >= 1 && p->abbrev <= 26 ? char(p->abbrev + 96) : '-';
      post(" %ld -- %s (%s) %c %" PRIdPTR " %" PRId32 " %d", i, p->name ? p->name->name : "",
           driver_name(p), letter, p->driverref, p->id, int(p->offset));
    }
  }
}

void sysmidi_setup(void) {
  zub::hook(&zub::midi::Hooks::midisetup_show)();
}

// ---- the ring ----

void sysmidi_enqbigpacket(sysmidi_port* port, const uint8_t* bytes, double time, long count,
                          long nostamp) {
  // Called from driver threads. A record is the port pointer, a flag byte, a 4-byte length, an
  // optional 8-byte time and the data. With 8-byte pointers, a stamped 3-byte message takes 8 + 1
  // + 4 + 8 + 3 = 24 bytes. record_size and sysmidi_rcvpacket rely on this layout.
  t_sysmidi* x = g_sysmidi;
  if (!x || !port || !flag_load(port->enabled)) return;
  if (count < 0 || (count > 0 && !bytes)) return;
  // The head is laid out before the lock is taken: under it only the fit test and the copy run.
  constexpr int32_t kHeadMost = zub::midi::kRecordHead + zub::midi::kStampSize;
  uint8_t head[kHeadMost];
  uint8_t* at = head;
  // Copied by memcpy, as records lie end to end and their fields are not aligned.
  std::memcpy(at, &port, sizeof(void*));
  at += sizeof(void*);
  *at++ = nostamp ? kNoStamp : 0;
  const int32_t n = int32_t(count);
  std::memcpy(at, &n, 4);
  at += 4;
  if (!nostamp) {
    std::memcpy(at, &time, 8);
    at += 8;
  }
  const size_t head_size = size_t(at - head);
  // Sized in 64 bits from the full count, so a huge count fails the fit test instead of
  // overflowing it.
  const int64_t size = int64_t(head_size) + int64_t(count);
  bool fits = false;
  {
    RingLock lock;
    const int32_t w = x->wpos.load(std::memory_order_relaxed);
    const int32_t r = x->rpos.load(std::memory_order_relaxed);
    const int64_t end = int64_t(w) + size;
    // A record may spill into the slack but not beyond the allocation.
    fits = end <= int64_t(x->limit) + zub::midi::kRingSlack;
    if (fits) {
      // Strictly less: with r = 124, w = 100 and a 24-byte record, `end` would equal r and the
      // ring would look empty, so the record is refused.
      if (w < r) fits = end < r;               // must stay behind the unread records
      else if (end >= x->limit) fits = r > 0;  // wrapping onto an unread record at 0 loses all
    }
    if (!fits) {
      x->dropped.fetch_add(1, std::memory_order_relaxed);
    } else {
      std::memcpy(x->ring + w, head, head_size);
      if (n > 0) std::memcpy(x->ring + w + head_size, bytes, size_t(n));
      ++x->written;
      // Published after the bytes are in place. Were the limit 1000, a 24-byte record at 990 would
      // lie whole in 990 to 1013, and the next one would start at 0.
      x->wpos.store(end < x->limit ? int32_t(end) : 0, std::memory_order_release);
    }
  }
  // The position moved under the clock mutex, which the timer thread holds while it looks for
  // input before it waits: waking it after the lock is let go loses nothing.
  if (fits) systimer_signal();
  else report_drop();
}

namespace {

// Most bytes the reader moves into its buffer per lock taking (a record longer than this still
// moves whole). Enough for some forty short packets; small enough that the producer, waiting
// on the same mutex, is held up only for a short copy.
constexpr int32_t kDrainBytes = 1024;

// Full length of the record at `at`, worked out from its flag byte and stored length. drain_locked
// steps from record to record with it, so it must agree with what sysmidi_enqbigpacket writes.
int32_t record_size(const uint8_t* at) {
  int32_t n = 0;
  std::memcpy(&n, at + sizeof(void*) + 1, 4);
  return zub::midi::kRecordHead + ((at[sizeof(void*)] & kNoStamp) ? 0 : zub::midi::kStampSize) +
         n;
}

// Moves the run of unread records from the read position up to the write position, the wrap
// or the byte budget into the reader's buffer (with the clock mutex held). Records stay whole
// and in order; a run never crosses the wrap, since the next record after it lies at 0.
void drain_locked(t_sysmidi* x) {
  // Call this only when the current run is used up, since the new one replaces it in readbuf.
  const int32_t start = x->rpos.load(std::memory_order_relaxed);
  const int32_t w = x->wpos.load(std::memory_order_relaxed);
  if (unread_bytes(w, start, x->limit) <= 0) return;
  int32_t pos = start;
  do {
    // The body runs before the test, so one record moves even if it exceeds the budget. With
    // 24-byte records a run ends after 43, at 1032 bytes.
    pos += record_size(x->ring + pos);
  } while (pos < x->limit && pos != w && pos - start < kDrainBytes);
  std::memcpy(x->readbuf, x->ring + start, size_t(pos - start));
  x->batch_pos.store(0, std::memory_order_relaxed);
  x->batch_end.store(pos - start, std::memory_order_release);
  // Moved last: from here on the producer may write over the bytes just copied.
  x->rpos.store(pos >= x->limit ? 0 : pos, std::memory_order_release);
}

}  // namespace

// Hands out the next packet and returns 0, or -1 when there is none. Meant for a single reader,
// since the batch positions and `taken` are changed without a lock. `bytes` points into readbuf
// and holds good until the next call; any of the output pointers may be null.
long sysmidi_rcvpacket(sysmidi_port** port, uint8_t** bytes, double* time, long* count) {
  t_sysmidi* x = g_sysmidi;
  if (!x) return -1;
  std::vector<sysmidi_port*> release;
  if (x->retired_count.load(std::memory_order_acquire) != 0) {
    RingLock lock;
    // Every packet handed out before this call has been handled: ports retired before those
    // packets were written are no longer named by anyone.
    auto& retired = *x->retired;
    for (size_t i = 0; i < retired.size();) {
      if (retired[i].retire_at <= x->taken) {
        release.push_back(retired[i].port);
        // The last entry fills the gap, and `i` stays put so that the moved entry is examined too.
        retired[i] = retired.back();
        retired.pop_back();
        x->retired_count.store(retired.size());
      } else {
        ++i;
      }
    }
  }
  // Freed after the lock is let go, which keeps the producer's wait short.
  for (sysmidi_port* gone : release) sysmem_freeptr(gone);
  int32_t b = x->batch_pos.load(std::memory_order_relaxed);
  if (b >= x->batch_end.load(std::memory_order_relaxed)) {
    // The poll asks often and mostly finds nothing: an empty ring is seen without the lock.
    if (sysmidi_haspacket() == 0) return -1;
    {
      RingLock lock;
      drain_locked(x);
    }
    // Read again because drain_locked has set it back to 0.
    b = x->batch_pos.load(std::memory_order_relaxed);
    if (b >= x->batch_end.load(std::memory_order_relaxed)) return -1;
  }
  const uint8_t* at = x->readbuf + b;
  sysmidi_port* p = nullptr;
  int32_t n = 0;
  double t = 0.0;
  std::memcpy(&p, at, sizeof(void*));
  const uint8_t flags = at[sizeof(void*)];
  std::memcpy(&n, at + sizeof(void*) + 1, 4);
  b += zub::midi::kRecordHead;
  if (flags & kNoStamp) {
    // Without a stamp the packet gets the time it is read, not the time it arrived.
    clock_getftime(&t);
  } else {
    std::memcpy(&t, x->readbuf + b, 8);
    b += zub::midi::kStampSize;
  }
  uint8_t* data = x->readbuf + b;
  b += n;
  // Counts this packet although the caller has yet to handle it. That holds because retired ports
  // are freed at the start of a call, when the previous packet is done with.
  ++x->taken;
  x->batch_pos.store(b, std::memory_order_release);
  if (zub::hook(&zub::AppServices::debug_enabled)())
    post("got data %ld bytes port %" PRIdPTR, long(n), reinterpret_cast<intptr_t>(p));
  if (port) *port = p;
  if (bytes) *bytes = data;
  if (time) *time = t;
  if (count) *count = n;
  return 0;
}

// Takes no lock, so the answer is true for the moment of asking; a packet may arrive right after a
// 0.
long sysmidi_haspacket(void) {
  t_sysmidi* x = g_sysmidi;
  if (!x) return 0;
  // Records already moved into the reader's buffer are waiting packets too.
  if (x->batch_pos.load(std::memory_order_acquire) < x->batch_end.load(std::memory_order_acquire))
    return 1;
  const int32_t w = x->wpos.load(std::memory_order_acquire);
  const int32_t r = x->rpos.load(std::memory_order_acquire);
  return unread_bytes(w, r, x->limit) > 0 ? 1 : 0;
}

namespace zub::midi {

namespace {

// Answering 0 means nothing was chosen, so without a real menu the port dialogs leave the port
// alone.
int32_t default_popup(const char* const*, int32_t, int32_t, int32_t, int32_t) { return 0; }
void default_mouse_position(int32_t* x, int32_t* y) {
  if (x) *x = 0;
  if (y) *y = 0;
}
void default_midisetup() {}
void default_port_deleted(symbol*, sysmidi_port*) {}

}  // namespace

// The live table begins as a copy of the defaults, so each hook can be called before anything
// replaces it.
Hooks& hooks() {
  static Hooks h = service_defaults<Hooks>();
  return h;
}

namespace {

void hook_init() { sysmidi_init(); }
void hook_stop() { sysmidi_stop(); }
int32_t hook_usingdriver() { return int32_t(sysmidi_usingdriver()); }
int32_t hook_haspacket() { return int32_t(sysmidi_haspacket()); }
// Adapts the length from long to int32_t. It starts at 0, so the caller gets 0 when there is no
// packet.
int32_t hook_rcvpacket(sysmidi_port** port, uint8_t** bytes, double* time, int32_t* length) {
  long n = 0;
  const long r = sysmidi_rcvpacket(port, bytes, time, &n);
  if (length) *length = int32_t(n);
  return int32_t(r);
}

}  // namespace

// Puts the start, stop and input functions into the kernel's service table, through which they can
// be called without this header.
void install_hooks() {
  BuiltinServices& b = builtin_services();
  b.sysmidi_init = &hook_init;
  b.sysmidi_stop = &hook_stop;
  b.sysmidi_usingdriver = &hook_usingdriver;
  b.sysmidi_haspacket = &hook_haspacket;
  b.sysmidi_rcvpacket = &hook_rcvpacket;
}

// Frees what sysmidi_init made. No other thread may still be inside the ring functions, because
// they work on their own copy of the manager pointer.
void release() {
  t_sysmidi* x = g_sysmidi;
  if (!x) return;
  // Taken before g_sysmidi is cleared, as driver_list answers nothing afterwards.
  std::vector<sysmidi_driver*> drivers = driver_list();
  // Cleared before the drivers are freed, so calls they make back here while going away find no
  // manager and return. The ports are freed after the drivers, which may still refer to them until
  // then.
  g_sysmidi = nullptr;
  if (midimanager_syms().sm->thing == x) midimanager_syms().sm->thing = nullptr;
  for (sysmidi_driver* d : drivers) object_free(d);
  for (linklist* l : {x->inports, x->outports}) {
    const int32_t n = linklist_getsize(l);
    for (int32_t i = 0; i < n; ++i) sysmem_freeptr(linklist_getindex(l, i));
    object_free(l);
  }
  object_free(x->drivers);
  // Retired ports are in neither list any more, so they are freed separately.
  for (auto& r : *x->retired) sysmem_freeptr(r.port);
  delete x->retired;
  sysmem_freeptr(x->ring);
  sysmem_freeptr(x->readbuf);
  object_free(x);
  g_uniqueid.store(0);
}

RingCounters ring_counters() {
  RingCounters c{};
  t_sysmidi* x = g_sysmidi;
  if (!x) return c;
  // Keeps the figures consistent with each other, as no record can be added while they are read.
  RingLock lock;
  c.accepted = x->written;
  c.dropped = x->dropped.load();
  c.read_position = x->rpos.load();
  c.write_position = x->wpos.load();
  return c;
}

int64_t ring_dropped() {
  t_sysmidi* x = g_sysmidi;
  return x ? x->dropped.load(std::memory_order_relaxed) : 0;
}

// Empties the ring and places both positions at a chosen offset, so that the wrap can be reached
// without filling the ring first. Unread records are discarded, and an offset outside the ring is
// ignored.
void ring_set_positions(int32_t position) {
  t_sysmidi* x = g_sysmidi;
  if (!x || position < 0 || position >= x->limit) return;
  RingLock lock;
  x->rpos.store(position);
  x->wpos.store(position);
  x->batch_pos.store(0);
  x->batch_end.store(0);
}

}  // namespace zub::midi

namespace zub {

template <>
const midi::Hooks& service_defaults<midi::Hooks>() {
  // One empty function serves both setup-window hooks, as they take the same form.
  static const midi::Hooks s{.popup = midi::default_popup,
                             .mouse_position = midi::default_mouse_position,
                             .midisetup_show = midi::default_midisetup,
                             .midisetup_invalidate = midi::default_midisetup,
                             .port_deleted = midi::default_port_deleted};
  return s;
}
// Gives the writable table, where hooks are replaced; the defaults above stay constant.
template <>
midi::Hooks& service_table<midi::Hooks>() {
  return midi::hooks();
}

}  // namespace zub
