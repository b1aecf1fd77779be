/*
 * Implements the program object: one instance, bound to the symbol "zub", that takes
 * application-wide messages. Rows of a table pair each selector with a handler and its argument
 * types; class set-up adds them, then the menu commands, then the attributes. Handlers mostly
 * check their atoms and pass the work to a subsystem or store a process-wide value, while "get"
 * messages reply by sending a message to the object bound to a named symbol. zub_m_obj_init makes
 * the class and then the object, once per process; until it has run, zub_program() gives null.
 */
#include "app/program.h"

#include <array>
#include <csignal>
#include <string>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "app/hooks.h"
#include "app/interface.h"
#include "app/jmenu.h"
#include "app/preferences.h"
#include "app/programdocs.h"
#include "app/quit.h"
#include "app/smallservices.h"
#include "kernel/containers/dictionary.h"
#include "kernel/files/appfolders.h"
#include "kernel/files/collfile.h"
#include "kernel/files/filekinds.h"
#include "kernel/files/namedfolders.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathcache.h"
#include "kernel/files/potentialnames.h"
#include "kernel/files/searchprefs.h"
#include "kernel/midi/midimanager.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/patcherquery.h"
#include "kernel/sched/scheduler.h"
#include "kernel/sched/sysqelem.h"
#include "kernel/sched/timer.h"
#include "kernel/system/memoryheap.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "platform/cocoautils.h"
#include "kernel/system/systime.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/files/dialogs.h"
#include "kernel/files/fontmap.h"
#include "kernel/files/filetypes.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/files/kyverndummy.h"
#include "kernel/runtime/legacy.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/sched/qelem.h"
#if ZUB_APP_LOADER
#include "loader/loader.h"
#include "loader/nametab.h"
#include "loader/recent.h"
#endif
#if ZUB_APP_UI
#include "ui/popups/jclue.h"
#endif
#if ZUB_APP_GRAPHICS
#include "graphics/fontinfo.h"
#endif
#if ZUB_APP_GUI
#include "graphics/gui/input.h"
#endif
#if ZUB_APP_WINDOWS
#include "ui/windows/jwind.h"
#endif
#if ZUB_APP_PATCHER
#include "patcher/accessors.h"
#include "patcher/boxtext.h"
#include "patcher/newobj.h"
#endif

namespace {

using zub::to_method;

// Set as the last part of building the class and left null when class_new fails. zub_new allocates
// from it, and zub_m_obj_init tests it before it tries to make the object.
zubclass* g_class = nullptr;
// Stored once with release order by zub_m_obj_init and loaded with acquire order by zub_program(),
// so a thread that sees the pointer also sees the fields zub_new filled in.
std::atomic<zubprogram*> g_program{nullptr};

// ---- answers to "get" queries ----

// The object bound to the receiver name, when it is a live object.
void* receiver_of(symbol* name) {
  // The binding is a bare pointer that says nothing about whether its object still exists, so it
  // is tested before any message goes to it. A null name, an unbound name and a dead object all
  // come out as null, and callers then drop the answer.
  void* r = name ? name->thing : nullptr;
  return r && zub::object_valid(r) ? r : nullptr;
}

// Getters have no return value for the sender. They answer with "int <value>" to the object the
// sender named, and with nothing at all when that name has no live object.
void answer_int(symbol* receiver, long value) {
  if (void* r = receiver_of(receiver)) {
    // Looked up on the first answer and kept, which saves a symbol table search per call. The
    // language makes the initialisation of a local static safe against two threads arriving
    // together.
    static symbol* const s_int = gensym("int");
    atom a;
    atom_setlong(&a, value);
    typedmess(r, s_int, 1, &a);
  }
}

// Here the answer is the selector itself, without arguments: a receiver of "getsystem" gets the
// message "macintosh" and needs a method of that name.
void answer_bare(symbol* receiver, symbol* message) {
  if (void* r = receiver_of(receiver)) typedmess(r, message, 0, nullptr);
}

// ---- handlers ----

void quit_deferred(zubprogram*, symbol*, long, atom*) { wind_quit(); }

// "quit": the quit sequence runs from the queue, so that any thread may ask for it.
void* zub_quit(zubprogram* x, symbol*, long, atom*) {
  // The deferred function has the queue's shape (object, symbol, count, atoms), although quitting
  // uses none of them.
  defer_low(x, to_method(&quit_deferred), nullptr, 0, nullptr);
  return nullptr;
}

// Unlike "quit", the whole quit sequence runs inside this call on the sender's thread, so the
// sender must be in a state where that is allowed.
void* zub_quitnow(zubprogram*, symbol*, long, atom*) {
  wind_quit();
  return nullptr;
}

// "fileformat <suffix> <type> [<flags> <description> <kind>]": enters a suffix in the file-type
// registry; fewer than two symbols do nothing.
void* zub_fileformat(zubprogram*, symbol*, long argc, atom* argv) {
  // The count is tested first because the type tests read both of the first two atoms.
  if (argc < 2 || atom_gettype(argv) != ATYPE_SYMBOL || atom_gettype(argv + 1) != ATYPE_SYMBOL)
    return nullptr;
  symbol* empty = gensym("");
  // Optional arguments go by position. With two symbols alone the flags are 0 and the description
  // and kind are the empty symbol; to give a kind, the flags and description before it must be
  // present too.
  const int32_t flags = argc > 2 ? atom_getlong(argv + 2) : 0;
  // An atom of another type here counts as a missing description and does not reject the message;
  // the kind below is treated the same way.
  symbol* description = argc > 3 && atom_gettype(argv + 3) == ATYPE_SYMBOL ? atom_getsym(argv + 3)
                                                                          : empty;
  symbol* kind = argc > 4 && atom_gettype(argv + 4) == ATYPE_SYMBOL ? atom_getsym(argv + 4) : empty;
  fileformat_add(atom_getsym(argv), atom_getsym(argv + 1), flags, description, kind);
  return nullptr;
}

// "midi <selector> <arguments>": a message for the MIDI manager (bound to "#SM").
void* zub_midi(zubprogram*, symbol*, long argc, atom* argv) {
  if (argc < 1 || atom_gettype(argv) != ATYPE_SYMBOL) return nullptr;
  // Looked up on every message and not cached, so a manager bound later, or replaced, is the one
  // that gets it. Without a live manager the message is dropped silently.
  void* manager = gensym("#SM")->thing;
  if (manager && zub::object_valid(manager))
    typedmess(manager, atom_getsym(argv), argc - 1, argv + 1);
  return nullptr;
}

#if ZUB_APP_LOADER
// "objectfile <object name> <file name> [<help name>]": the object lives in another file.
void* zub_objectfile(zubprogram*, symbol*, long argc, atom* argv) {
  if (argc < 2 || argv[0].type != ATYPE_SYMBOL || argv[1].type != ATYPE_SYMBOL) return nullptr;
  // A missing or non-symbol help name is handed on as null, not as the empty symbol that
  // zub_fileformat uses for its gaps.
  symbol* help = argc > 2 && argv[2].type == ATYPE_SYMBOL ? argv[2].value.w_sym : nullptr;
  nametab_add(argv[0].value.w_sym, argv[1].value.w_sym, help);
  return nullptr;
}
#endif

// "system macintosh selector args...": the selector with the rest goes to the program object
// itself; other platforms' messages are ignored.
void* zub_system(zubprogram* x, symbol*, long argc, atom* argv) {
  // "system macintosh size" sends "size" with no arguments; "system macintosh refreshrate 30"
  // sends "refreshrate" with one. Symbols are unique per text, so comparing pointers is enough to
  // compare names.
  if (argc >= 2 && atom_gettype(&argv[0]) == ATYPE_SYMBOL &&
      atom_getsym(&argv[0]) == gensym("macintosh") && atom_gettype(&argv[1]) == ATYPE_SYMBOL)
    typedmess(x, atom_getsym(&argv[1]), argc - 2, argv + 2);
  return nullptr;
}

// The word sent here is the one zub_system accepts as its platform, so the two must be changed
// together.
void* zub_getsystem(zubprogram*, symbol* receiver) {
  answer_bare(receiver, gensym("macintosh"));
  return nullptr;
}

void* zub_getarch(zubprogram*, symbol* receiver) {
  answer_bare(receiver, gensym("x86"));
  return nullptr;
}

// "runtime flag selector args...": with a nonzero flag, the selector goes to the object itself.
void* zub_runtime(zubprogram* x, symbol*, long argc, atom* argv) {
  // "runtime 1 debug 0" sends "debug 0" to the program object, while "runtime 0 debug 0" does
  // nothing. The flag must be an integer atom: a float or a symbol in its place also drops the
  // message.
  if (argc >= 2 && atom_gettype(&argv[0]) == ATYPE_LONG && atom_getlong(&argv[0]) != 0 &&
      atom_gettype(&argv[1]) == ATYPE_SYMBOL)
    typedmess(x, atom_getsym(&argv[1]), argc - 2, argv + 2);
  return nullptr;
}

void* zub_getruntime(zubprogram*, symbol* receiver) {
  answer_int(receiver, 1);
  return nullptr;
}

// Values below 1 are dropped without a word and the old interval stays; a new object starts with
// 2.
void* zub_seteventinterval(zubprogram* x, long n) {
  // Through the attribute, so that its clients (the pump's owner) hear of it.
  if (n >= 1) object_attr_setlong(x, gensym("eventinterval"), int32_t(n));
  return nullptr;
}

// Reads the field directly. It is the same storage the "eventinterval" attribute writes, because
// add_attributes registers that attribute at this field's offset.
void* zub_geteventinterval(zubprogram* x, symbol* receiver) {
  answer_int(receiver, x->eventinterval);
  return nullptr;
}

// The counterpart of answer_int for fractional values: the receiver gets "float <value>", or
// nothing happens when it is not a live object.
void answer_float(symbol* receiver, double value) {
  if (void* r = receiver_of(receiver)) {
    static symbol* const s_float = gensym("float");
    atom a;
    atom_setfloat(&a, value);
    typedmess(r, s_float, 1, &a);
  }
}

#if ZUB_APP_PATCHER

// The factor on widths that boxes fit to their text; any value is kept as given.
void* zub_fixwidthratio(zubprogram*, double ratio) {
  g_zub_fixwidthratio = ratio;
  return nullptr;
}

void* zub_getfixwidthratio(zubprogram*, symbol* receiver) {
  answer_float(receiver, g_zub_fixwidthratio);
  return nullptr;
}
#endif

// Any nonzero number turns mirroring on; the getter below reduces the state to 1 or 0.
void* zub_setmirrortoconsole(zubprogram*, long n) {
  zub::set_mirror_to_console(n != 0);
  return nullptr;
}

void* zub_getmirrortoconsole(zubprogram*, symbol* receiver) {
  answer_int(receiver, zub::mirror_to_console() ? 1 : 0);
  return nullptr;
}

// ---- dialogs, font maps and recent items

void* zub_setdialogpath(zubprogram*, symbol* key, symbol* folder) {
  fileutils_setdialogpath(key, folder);
  return nullptr;
}

#if ZUB_APP_UI
// Opens the hint window.
void* zub_showclue(zubprogram*) {
  jclue_show();
  return nullptr;
}
#endif

void* zub_testing_dialogsuppress(zubprogram*, long n) {
  zub::dialog_setsuppress(int32_t(n));
  return nullptr;
}

void* zub_setdlgtofilepath(zubprogram*, long n) {
  zub::dialog_setdlgtofilepath(n != 0);
  return nullptr;
}

void* zub_getsetdlgtofilepath(zubprogram*, symbol* receiver) {
  answer_int(receiver, zub::dialog_dlgtofilepath() ? 1 : 0);
  return nullptr;
}

// The four font map messages have the same arguments and differ in the table they add to: plain or
// generic, and each of these again for saving.
void* zub_fontmap(zubprogram*, symbol* font, symbol* mapped) {
  fontmap_add(font, mapped);
  return nullptr;
}

void* zub_genericfontmap(zubprogram*, symbol* font, symbol* mapped) {
  fontmap_addgeneric(font, mapped);
  return nullptr;
}

void* zub_savefontmap(zubprogram*, symbol* font, symbol* mapped) {
  fontmap_addsave(font, mapped);
  return nullptr;
}

void* zub_genericsavefontmap(zubprogram*, symbol* font, symbol* mapped) {
  fontmap_addsavegeneric(font, mapped);
  return nullptr;
}

#if ZUB_APP_LOADER
void* zub_recentfile(zubprogram*, symbol* type, symbol* pathname, long date) {
  recent_recentfile(type, pathname, date);
  return nullptr;
}

void* zub_recentproject(zubprogram*, symbol* type, symbol* pathname, long date) {
  recent_recentproject(type, pathname, date);
  return nullptr;
}

// "loadbangsuspend" and "loadbangresume": the answer is 0, then the load queue is held or let go
// (nested requests count).
long zub_loadbangsuspend(zubprogram*, symbol*, long, atom*, atom* rv) {
  // The result atom is optional, so it is tested before the write. It is filled in before the
  // queue is touched.
  if (rv) atom_setlong(rv, 0);
  loadbang_suspend();
  return 0;
}

long zub_loadbangresume(zubprogram*, symbol*, long, atom*, atom* rv) {
  if (rv) atom_setlong(rv, 0);
  loadbang_resume();
  return 0;
}
#endif

// ---- process-wide values of the message handlers ----
//
// Read by other threads (the redraw queue, the heap traces, file creation, the dialogs), so
// they are atomics; the handlers themselves run on the thread that sends the message.

std::atomic<double> g_program_refreshperiod{1000.0 / 60.0};  // milliseconds
// Set and read through zub_setflag and zub_getflag, whose plain assignments and reads become
// atomic operations because of this type.
std::atomic<bool> g_program_refreshenabled{true};
std::atomic<bool> g_program_debug{false};
std::atomic<bool> g_program_notypeinfo{false};
std::atomic<uint8_t> g_program_safemode{0};
std::atomic<bool> g_program_debugipc{false};
// Main-thread values, read by their getters only.
int16_t g_program_defaultwidth = 0;
// Zero until a setter accepts a value, and the getters answer that 0 as it is. A user of these
// sizes has to take 0 as "no size chosen".
int16_t g_program_defaultheight = 0;
// Shared by "autoboxedit" and "autoboxedit_patching" and by both of their getters: setting it
// through one name changes what the other reports.
bool g_program_autoboxedit = false;
bool g_program_selecttextonclick = false;
bool g_program_pathcache = false;  // nothing sets it in this edition
bool g_program_slowsearch = false;
bool g_program_sortdict = false;
bool g_program_lowprioritycolls = false;
uint8_t g_program_cfminstall = 0;
uint8_t g_program_nocfm = 0;
bool g_program_noconsoleinmenu = false;
int32_t g_program_scrollbarwidth = 0;
uint8_t g_program_showstylemap = 0;
bool g_program_dbenabled = false;
// Overdrive locks taken by code through "lockoverdrive".
uint8_t g_program_overdrivelocks = 0;
// The overdrive state from before the first lock, as 0 or 1. It has meaning only while the lock
// count is above zero: the first lock writes it and the last unlock reads it.
uint8_t g_program_savedoverdrive = 0;
bool g_program_pagealign = false;

// ---- scheduler, timing and overdrive ----

void* zub_settime(zubprogram*, double ms) {
  systimer_settime(ms);
  return nullptr;
}

void* zub_counter(zubprogram*) {
  utils_report();
  return nullptr;
}

void* zub_resetcounters(zubprogram*) {
  utils_resetcount();
  return nullptr;
}

// The arguments come as month, day, year. The structure starts zeroed, so the time fields stay 0;
// the resulting count of seconds is posted in hexadecimal.
void* zub_goto(zubprogram*, long month, long day, long year) {
  t_datetime d{};
  d.year = int32_t(year);
  d.month = int32_t(month);
  d.day = int32_t(day);
  post("%lx", static_cast<unsigned long>(systime_datetoseconds(&d)));
  return nullptr;
}

void* zub_size(zubprogram*) {
  post("%ld symbols in memory", long(symtab_total()));
  return nullptr;
}

// Goes through the attribute, like the event interval, instead of calling zub_overdrive, and
// reduces any nonzero number to 1.
void* zub_preempt(zubprogram* x, long n) {
  object_attr_setlong(x, gensym("overdrive"), n != 0 ? 1 : 0);
  return nullptr;
}

// Reads the wanted setting from the preferences, the same source that "checkpreempt" answers from.
bool program_overdrive_on() { return zub::pref_overdrive_wanted() != 0; }

// Switches overdrive and then sets the menu command from the lock count. Callers must therefore
// update the count before they call this, or the command shows the state of one lock earlier.
void program_overdrive_apply(zubprogram* x, long on) {
  zub_overdrive(x, on);
  jmenu_command_enable(gensym("overdrive"), g_program_overdrivelocks == 0 ? 1 : 0);
}

// Code that needs the scheduler in one mode for a while (n: on or off) takes a lock; the
// Overdrive command stays disabled until the last lock is let go, which brings back the state
// from before the first.
void* zub_lockoverdrive_msg(zubprogram* x, long n) {
  // The count is one byte. At 255 a further lock is refused, because the increment would wrap to
  // 0, which reads as "no locks" and would enable the menu command again.
  if (g_program_overdrivelocks == UINT8_MAX) return nullptr;
  const bool held = g_program_overdrivelocks > 0;
  // Saved for the first lock alone, and before the mode is changed below. A nested lock that saved
  // again would overwrite the user's state with the one a lock had set.
  if (!held) g_program_savedoverdrive = program_overdrive_on() ? 1 : 0;
  ++g_program_overdrivelocks;
  program_overdrive_apply(x, held && program_overdrive_on() && n == 0 ? 1 : n != 0);
  return nullptr;
}

void* zub_unlockoverdrive_msg(zubprogram* x, long n) {
  // An unlock without a lock is ignored, which keeps the unsigned count from wrapping from 0 to
  // 255.
  if (g_program_overdrivelocks == 0) return nullptr;
  // The decrement comes before the apply call, so the last unlock finds the count at 0 and the
  // menu command is enabled again. That last unlock takes the saved state and pays no attention to
  // n.
  if (--g_program_overdrivelocks == 0)
    program_overdrive_apply(x, g_program_savedoverdrive);
  else
    program_overdrive_apply(x, program_overdrive_on() && n != 0 ? 0 : 1);
  return nullptr;
}

void* zub_checkpreempt(zubprogram*, symbol* receiver) {
  answer_int(receiver, zub::pref_overdrive_wanted());
  return nullptr;
}

void* zub_interval(zubprogram* x, double ms) {
  // Written as a negated range so that NaN is refused too: every comparison with NaN is false, and
  // the negation makes that a return. 1 and 20 themselves are accepted.
  if (!(ms >= 1.0 && ms <= 20.0)) return nullptr;
  systimer_setinterval(ms);
  // Sent after the new interval is in place, and not sent for a refused value.
  typedmess(x, gensym("optionsdirty"), 0, nullptr);
  return nullptr;
}

void* zub_sendinterval(zubprogram*, symbol* receiver) {
  answer_float(receiver, systimer_getinterval());
  return nullptr;
}

void* zub_takedump(zubprogram*) {
  sched_takedump();
  return nullptr;
}

void* zub_setcontext(zubprogram*, long n) {
  // Just the remainder is passed on, which also makes it fit 32 bits: 1234 becomes 234 and -1234
  // becomes -234.
  utils_setcontext(int32_t(n % 1000));
  return nullptr;
}

void* zub_usecontext(zubprogram*, long n) {
  utils_usecontext(n != 0 ? 1 : 0);
  return nullptr;
}

void* zub_setslop(zubprogram*, double ms) {
  // Values under 1 never reach the scheduler from here. This matters because zub_getslop uses -1
  // in the same call to read the current value.
  if (ms >= 1.0) sched_setslop(ms, nullptr);
  return nullptr;
}

void* zub_getslop(zubprogram*, symbol* receiver) {
  // The same function sets and reads: -1 is the request to read, and the slop comes back as the
  // return value.
  answer_float(receiver, sched_setslop(-1.0, nullptr));
  return nullptr;
}

// The throttles: a setter takes values of 1 and more; its getter reads with -1.
template <int32_t (*Set)(int32_t, int32_t*)>
void* zub_setthrottle(zubprogram*, long n) {
  // Both bounds are tested on the long before it is narrowed. Without the upper test 4294967297
  // would be cut to 1 and taken as a valid throttle, and without the lower one -1 would turn a set
  // into a read.
  if (n >= 1 && n <= INT32_MAX) Set(int32_t(n), nullptr);
  return nullptr;
}

// The setter function is a template argument, so each throttle gets a handler of its own with the
// plain signature the method table needs. The old value comes back through the pointer, not as the
// result.
template <int32_t (*Set)(int32_t, int32_t*)>
void* zub_getthrottle(zubprogram*, symbol* receiver) {
  int32_t old = 0;
  // With -1 the function reports the present value through the second argument; zub_setthrottle
  // never passes a number below 1, so the two uses cannot be confused.
  Set(-1, &old);
  answer_int(receiver, old);
  return nullptr;
}

void* zub_printqueue(zubprogram*) {
  sched_printqueue();
  return nullptr;
}

void* zub_stopscheduler(zubprogram*, symbol*, long, atom*) {
  sched_stop();
  return nullptr;
}

void* zub_resume(zubprogram*, symbol*, long, atom*) {
  sched_restart();
  return nullptr;
}

// ---- window redraw ----

#if ZUB_APP_WINDOWS
void refresh_windows(zubprogram*, symbol*, long, atom*) {
  // The count is read once and the index runs downwards, with a null test for each entry, so an
  // index without a window is passed over. With no windows the loop starts at -1 and does nothing.
  for (long i = jwind_getcount() - 1; i >= 0; --i)
    if (void* w = jwind_getat(i)) typedmess(w, gensym("refresh"), 0, nullptr);
}

void* zub_refresh(zubprogram* x) {
  // The windows are visited later from the low-priority queue and not inside the sender's call, so
  // a "refresh" has not happened yet when the message returns.
  defer_low(x, to_method(&refresh_windows), nullptr, 0, nullptr);
  return nullptr;
}
#endif

void* zub_refreshrate(zubprogram*, double rate) {
  // The rate in frames per second is kept as a period in milliseconds: 50 is stored as 20. Zero,
  // negative numbers and NaN fail the test and leave the old period.
  if (rate > 0) g_program_refreshperiod.store(1000.0 / rate);
  return nullptr;
}

void* zub_getrefreshrate(zubprogram*, symbol* receiver) {
  // Loaded once into a local, so the test for zero and the division use the same value even if
  // another thread stores a new period in between.
  const double period = g_program_refreshperiod.load();
  // The stored 20 is answered as 50. A period of zero can come from an infinite rate, since 1000
  // divided by infinity is 0; it is answered as 0.
  answer_float(receiver, period != 0 ? 1000.0 / period : 0.0);
  return nullptr;
}

// One handler is generated per variable, bound by reference at compile time. The body compiles for
// a plain bool and for an atomic one alike, so a new switch needs a variable and a table row, not
// another function.
template <auto& Flag>
void* zub_setflag(zubprogram*, long n) {
  Flag = n != 0;
  return nullptr;
}

template <auto& Flag>
void* zub_getflag(zubprogram*, symbol* receiver) {
  answer_int(receiver, Flag ? 1 : 0);
  return nullptr;
}

// ---- system queries and relays ----

void* zub_getversion(zubprogram*, symbol* receiver) {
  answer_int(receiver, zubversion());
  return nullptr;
}

void* zub_midilist(zubprogram*) {
  sysmidi_listinfo();
  return nullptr;
}

// The nesting count is returned in the place of a pointer: callers must convert it back to an
// integer and never dereference it. That is why its row is a direct one.
void* zub_within_freeobject(zubprogram*) {
  return reinterpret_cast<void*>(intptr_t(zub::freeobject_nesting()));
}

void* zub_setpbs(zubprogram* x, symbol* s) {
  // The field can hold just two values: "development" for exactly that word and "production" for
  // any other, including a misspelling.
  x->buildstatus = gensym(s == gensym("development") ? "development" : "production");
  return nullptr;
}

// Returns the symbol itself to a direct caller, unlike the "get" messages that answer to a
// receiver.
void* zub_getpbs(zubprogram* x) { return x->buildstatus; }

// "sendattr <attribute> <receiver>": the receiver gets the attribute's value as a message
// named after the attribute.
void* zub_sendattr(zubprogram* x, symbol* attribute, symbol* receiver) {
  void* r = receiver_of(receiver);
  if (!r) return nullptr;
  long argc = 0;
  atom* argv = nullptr;
  // Count and pointer start as zero and null, and the array that comes back belongs to this
  // function. An unknown attribute gives an error and no answer.
  if (object_attr_getvalueof(x, attribute, &argc, &argv) != ERR_NONE) return nullptr;
  // With an "eventinterval" of 2 the receiver gets "eventinterval 2". An attribute with no atoms
  // sends nothing.
  if (argc > 0 && argv) typedmess(r, attribute, argc, argv);
  // Freed after the message, since the receiver reads the atoms during the call. The test stands
  // apart from the count, so an array with no atoms in it is released as well.
  if (argv) sysmem_freeptr(argv);
  return nullptr;
}

// "sendtonamed <name> <selector> <arguments>": only a live object gets it.
void* zub_sendtonamed(zubprogram*, symbol*, long argc, atom* argv) {
  if (argc < 2 || atom_gettype(argv) != ATYPE_SYMBOL || atom_gettype(argv + 1) != ATYPE_SYMBOL)
    return nullptr;
  // The name and the selector are consumed here: "sendtonamed foo set 1 2" gives the object bound
  // to foo the message "set" with the two atoms 1 and 2.
  if (void* r = receiver_of(atom_getsym(argv))) typedmess(r, atom_getsym(argv + 1), argc - 2, argv + 2);
  return nullptr;
}

// ---- files, paths, file types and search ----

void* zub_paths(zubprogram*) {
  post("-- startup paths:");
  path_printnamed("zub-startup");
  post("-- search paths:");
  path_printnamed("search");
  post("-- help paths:");
  path_printnamed("help");
  post("-- action paths:");
  path_printnamed("action");
  post("-- current default paths:");
  path_printnamed("default");
  return nullptr;
}

void* zub_dumppathcache(zubprogram*) {
  path_dumppathcache();
  return nullptr;
}

// The optional number is part of the message's signature and is accepted but not used.
void* zub_pathtest(zubprogram*, symbol* name, long) {
  path_test(name);
  return nullptr;
}

void* zub_sendapppath(zubprogram*, symbol* receiver) {
  path_sendapppath(receiver);
  return nullptr;
}

void* zub_setsearchpath(zubprogram*, symbol*, long argc, atom* argv) {
  path_setsearchpath(argc, argv);
  return nullptr;
}

void* zub_setsearchpath_nonrecursive(zubprogram*, symbol*, long argc, atom* argv) {
  path_setsearchpath_nonrecursive(argc, argv);
  return nullptr;
}

void* zub_sethelppath(zubprogram*, symbol* path) {
  path_sethelppath(path);
  return nullptr;
}

void* zub_definesniffer(zubprogram*, symbol*, long argc, atom* argv) {
  fileformat_definesniffer(argc, argv);
  return nullptr;
}

void* zub_formats(zubprogram*) {
  fileformat_printlist();
  return nullptr;
}

void* zub_definekind(zubprogram*, symbol*, long argc, atom* argv) {
  filekind_define(argc, argv);
  return nullptr;
}

void* zub_dumpkinds(zubprogram*) {
  filekind_dump();
  return nullptr;
}

void* zub_dumpxpcolls(zubprogram*, long n) {
  xpcoll_setdebug(n != 0);
  return nullptr;
}

template <auto& Flag>
void* zub_setlowbyte(zubprogram*, long n) {
  // Keeps the low eight bits: 1 stays 1, 256 becomes 0 and -1 becomes 255. A caller who means "on"
  // should therefore send 1 and not just some nonzero number.
  Flag = uint8_t(n & 0xff);
  return nullptr;
}

// The path functions take text, so the symbol's characters are passed and not the symbol.
void* zub_addfiletosearchpath(zubprogram*, symbol* file) {
  path_addfile(file->name);
  return nullptr;
}

void* zub_removefilefromsearchpath(zubprogram*, symbol* file) {
  path_removefile(file->name);
  return nullptr;
}

// ---- fonts and object lists ----

#if ZUB_APP_GRAPHICS
void* zub_fontinfo(zubprogram*, long number, symbol* name) {
  // The font number is tested against the 16-bit range before the cast. A number outside it is
  // ignored, because cutting it down would register the name under some other font's number.
  if (number >= INT16_MIN && number <= INT16_MAX) fontinfo_add(nullptr, int16_t(number), name);
  return nullptr;
}

void* zub_getimportfontscale(zubprogram*, symbol* receiver) {
  answer_float(receiver, fontinfo_getimportfontscale());
  return nullptr;
}
#endif

// "oblist <category> <class> ...": every class after the category joins it.
void* zub_oblist(zubprogram*, symbol* category, symbol* classname, symbol* more) {
  zub::finder_symaddclass(category, classname);
  // The second class is optional, and both null and the empty symbol count as absent. The table's
  // signature allows one required class and one optional one.
  if (more && more != gensym("")) zub::finder_symaddclass(category, more);
  return nullptr;
}

void* zub_findertest(zubprogram*) {
  zub::finder_test();
  return nullptr;
}

// ---- menu bar, console and dialogs ----

void* zub_zubinwmenu(zubprogram*, long n) {
  // The message says whether the item is in the menu while the variable says that it is missing,
  // hence the inversion: "zubinwmenu 0" stores true.
  g_program_noconsoleinmenu = n == 0;
  return nullptr;
}

void* zub_setdefaultscrollbarwidth(zubprogram*, long n) {
  g_program_scrollbarwidth = int32_t(n);
  return nullptr;
}

// ---- the legacy box palette and the options ----

// "boxcolor <index> <red> <green> <blue> <save>": 8-bit components, entries 1 to 15.
void* zub_boxcolor(zubprogram*, long index, long red, long green, long blue, long save) {
  // RGBColor has 16-bit components, so each 8-bit value moves to the high byte: 255 becomes 65280.
  // The mask comes first, so 300 is taken as 44 and does not spill past the component.
  const RGBColor c{uint16_t((red & 0xff) << 8), uint16_t((green & 0xff) << 8),
                   uint16_t((blue & 0xff) << 8)};
  boxcolor_setcolor(index, &c, save);
  return nullptr;
}

// "getboxcolor <index> <receiver>": "list" with the entry's three 8-bit components.
void* zub_getboxcolor(zubprogram*, long index, symbol* receiver) {
  RGBColor c{};
  // When no colour is found for the index nothing is sent, so the asker can't tell a bad index
  // from a dead receiver.
  if (!boxcolor_getcolor(index, &c)) return nullptr;
  if (void* r = receiver_of(receiver)) {
    atom av[3];
    // Undoes the shift of zub_boxcolor: a stored 65280 is answered as 255, so a colour set by
    // message reads back with the same numbers.
    atom_setlong(av, c.red >> 8);
    atom_setlong(av + 1, c.green >> 8);
    atom_setlong(av + 2, c.blue >> 8);
    typedmess(r, gensym("list"), 3, av);
  }
  return nullptr;
}

// The selector is passed on with the atoms because menu_setoption takes the whole message in that
// form.
void* zub_setoption(zubprogram* x, symbol* s, long argc, atom* argv) {
  menu_setoption(x, s, argc, argv);
  return nullptr;
}

#if ZUB_APP_WINDOWS
// ---- menu bar and cursor: main thread only, so they defer themselves there ----

bool g_program_cursorhidden = false;

// Takes global screen coordinates. In a build without ZUB_APP_GUI it does nothing, and the casts
// to void keep the unused parameters from causing warnings.
void cursor_moveto(long x, long y) {
#if ZUB_APP_GUI
  jmouse_setposition_global(x, y);
#else
  (void)x;
  (void)y;
#endif
}

// One function serves all the cursor and menu bar messages; the symbol that was queued with it
// tells which one to carry out. Missing atoms count as 0, and the hide and show requests queue
// none at all.
void cursor_deferred(zubprogram*, symbol* s, long argc, atom* argv) {
  const long a = argc > 0 ? atom_getlong(argv) : 0;
  const long b = argc > 1 ? atom_getlong(argv + 1) : 0;
  const std::string what = s ? s->name : "";
  if (what == "pupdate") {
    cursor_moveto(a, b);
  } else if (what == "movecursor") {
    // Two 16-bit coordinates, as the legacy point held them.
    cursor_moveto(int16_t(a), int16_t(b));
  } else if (what == "hidecursor") {
    // The flag makes repeated requests harmless: two "hidecursor" messages in a row hide the
    // cursor once, so a single "showcursor" is enough to bring it back.
    if (!g_program_cursorhidden) {
      g_program_cursorhidden = true;
      cocoa_utils_hidecursor();
    }
  } else if (what == "showcursor") {
    // A show without an earlier hide from here is skipped, which keeps the platform calls in
    // strict pairs. The flag is touched only in this deferred function, so it needs no lock as
    // long as that runs on the main thread.
    if (g_program_cursorhidden) {
      g_program_cursorhidden = false;
      cocoa_utils_showcursor();
    }
  } else if (what == "hidemenubar" || what == "showmenubar") {
    cocoa_utils_showmenubar(what == "showmenubar" ? 1 : 0);
  }
}

// Both coordinates are put in atoms each time, but argc decides how many are queued. The text
// given here must match one of the comparisons in cursor_deferred, otherwise the request does
// nothing.
void cursor_defer(zubprogram* x, const char* what, long a, long b, long argc) {
  atom av[2];
  atom_setlong(av, a);
  atom_setlong(av + 1, b);
  // Uses defer, where quitting and window refresh use defer_low.
  defer(x, to_method(&cursor_deferred), gensym(what), int16_t(argc), av);
}

void* zub_pupdate(zubprogram* x, long h, long v) {
  cursor_defer(x, "pupdate", h, v, 2);
  return nullptr;
}
// Differs from "pupdate" in the deferred step, where its coordinates are cut to 16 bits: 70000
// becomes 4464 there, while "pupdate" keeps it whole.
void* zub_movecursor(zubprogram* x, long h, long v) {
  cursor_defer(x, "movecursor", h, v, 2);
  return nullptr;
}
void* zub_hidecursor(zubprogram* x) {
  cursor_defer(x, "hidecursor", 0, 0, 0);
  return nullptr;
}
void* zub_showcursor(zubprogram* x) {
  cursor_defer(x, "showcursor", 0, 0, 0);
  return nullptr;
}
void* zub_hidemenubar(zubprogram* x) {
  cursor_defer(x, "hidemenubar", 0, 0, 0);
  return nullptr;
}
void* zub_showmenubar(zubprogram* x) {
  cursor_defer(x, "showmenubar", 0, 0, 0);
  return nullptr;
}

void* zub_editmenustatus(zubprogram*) {
  cocoa_utils_editmenustatus();
  return nullptr;
}

#endif

void* zub_copysupportinfo(zubprogram*) {
  zub_copysupportinfotoclipboard();
  return nullptr;
}

// ---- the jargon of the clue window ----

dictionary* g_program_jargon = nullptr;

#if ZUB_APP_UI
void* zub_jargon(zubprogram*, symbol*, long argc, atom* argv) {
  if (argc < 1) return nullptr;
  symbol* word = atom_gettype(argv) == ATYPE_SYMBOL ? atom_getsym(argv) : nullptr;
  // "clear", or a first atom that is not a symbol, empties the clue text. The word is therefore
  // reserved, and zub_definejargon refuses to define it.
  if (!word || word == gensym("clear")) {
    jclue_writetext(-1, "", "");
    return nullptr;
  }
  // The dictionary exists only after a first successful definition and is gone after "killjargon";
  // in both states a word is simply not shown.
  if (!g_program_jargon) return nullptr;
  const char* text = nullptr;
  // The text pointer is used at once and not kept or freed here. An unknown word leaves whatever
  // the clue window shows.
  if (dictionary_getstring(g_program_jargon, word, &text) == ERR_NONE && text)
    jclue_writetext(-1, word->name, text);
  return nullptr;
}
#endif

void* zub_definejargon(zubprogram*, symbol*, long argc, atom* argv) {
  // At least one atom of text must follow the word. "clear" is turned away because zub_jargon
  // would treat it as the command and never look it up.
  if (argc < 2 || atom_gettype(argv) != ATYPE_SYMBOL || atom_getsym(argv) == gensym("clear"))
    return nullptr;
  char* text = nullptr;
  long size = 0;
  // All atoms after the word are joined into one text. The buffer is allocated by the call, since
  // size and pointer go in as zero and null, so every path below has to reach the release at the
  // end.
  atom_gettext(argc - 1, argv + 1, &size, &text, 2);
  if (text && *text) {
    // Made on first use, so a program that defines no jargon has no dictionary. An empty text
    // creates neither a dictionary nor an entry.
    if (!g_program_jargon) g_program_jargon = dictionary_new();
    if (!g_program_jargon)
      error("could not initialize jargon dictionary");
    else
      dictionary_appendstring(g_program_jargon, atom_getsym(argv), text);
  }
  if (text) sysmem_freeptr(text);
  return nullptr;
}

void* zub_killjargon(zubprogram*) {
  if (g_program_jargon) object_free(g_program_jargon);
  // Cleared together with the free: zub_jargon and zub_definejargon both test this pointer, and
  // the next definition then starts a new dictionary.
  g_program_jargon = nullptr;
  return nullptr;
}

// ---- diagnostics that act only while "debug" is on ----

void* zub_crash(zubprogram*) {
  // With "debug" off the message is a no-op. With it on, the process ends here on purpose.
  if (g_program_debug.load()) __builtin_trap();
  return nullptr;
}

void* zub_debugbreak(zubprogram*) {
  // Raises a signal where "crash" executes a trap: a debugger can stop on SIGTRAP and let the
  // program go on, but without one or a handler the default action ends the process.
  if (g_program_debug.load()) std::raise(SIGTRAP);
  return nullptr;
}

#if ZUB_APP_LOADER
void* zub_printproperty(zubprogram*, symbol* classname, symbol* property) {
  zubclass* c = class_findbyname(gensym("box"), classname);
  if (!c) return nullptr;
  // An unknown class or a property without a value posts nothing.
  if (symbol* value = class_getproperty(c, property))
    post("property %s of %s is %s", property->name, classname->name, value->name);
  return nullptr;
}
#endif

// ---- colours, help, resources and the page-aligned allocation test ----

// "setcolor <name> <r> <g> <b> <a>": exactly five atoms, the first a symbol.
void* zub_setcolor(zubprogram*, symbol*, long argc, atom* argv) {
  // The count must match exactly because four components are read without further tests; a colour
  // without its alpha is refused, not completed.
  if (argc != 5 || atom_gettype(argv) != ATYPE_SYMBOL) return nullptr;
  t_jrgba c{atom_getfloat(argv + 1), atom_getfloat(argv + 2), atom_getfloat(argv + 3),
            atom_getfloat(argv + 4)};
  jcolor_setcolor(atom_getsym(argv), &c, nullptr);
  return nullptr;
}

#if ZUB_APP_PATCHER
void openhelp_deferred(zubprogram*, symbol* name, long, atom*) {
  if (openhelp()) error("no help file found for %s", name ? name->name : "");
}

void* zub_openhelp(zubprogram* x, symbol* name) {
  defer_low(x, to_method(&openhelp_deferred), name, 0, nullptr);
  return nullptr;
}
#endif

// The support folder shown by the "workspace" class, made by name: nothing happens while that
// class is not there.
void* zub_reveal_resources(zubprogram*, symbol*, long, atom*) {
  const int16_t folder = path_appsupport_tq8folder();
  char full[MAX_PATH_CHARS];
  // A folder of 0 means there is none. In that case, or when no path can be made, the message ends
  // quietly.
  if (!folder || path_topathname(folder, "", full) != 0) return nullptr;
  std::string text = full;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // Splits the path into parent and last part once trailing slashes are gone:
  // "/Library/Support/Tools/" gives "/Library/Support" and "Tools". With the slash left on, the
  // last part would be empty.
  const size_t slash = text.rfind('/');
  if (slash == std::string::npos) return nullptr;
  // Created by class name, so this code has no link-time need for the class; null is the normal
  // result when it is not registered.
  void* ws = object_new(gensym("nobox"), gensym("workspace"));
  if (!ws) return nullptr;
  atom av[2];
  atom_setsym(av, gensym(text.substr(0, slash).c_str()));
  atom_setsym(av + 1, gensym(text.substr(slash + 1).c_str()));
  typedmess(ws, gensym("revealinfinder"), 2, av);
  // The helper object is owned here and needed for one message only.
  object_free(ws);
  return nullptr;
}

hashtab* g_program_pagetable = nullptr;

void* zub_mempagealign(zubprogram*, long n) {
  g_program_pagealign = n != 0;
  if (!g_program_pagetable) g_program_pagetable = hashtab_new(1023);
  return nullptr;
}

// ---- patching preferences ----

// New patcher windows are at least 101 pixels; a value that does not fit 16 bits is ignored
// rather than wrapped.
template <int16_t& Size>
void* zub_setdefaultsize(zubprogram*, long n) {
  // 100 and 32768 are both ignored and the previous size stays. The size is a template argument,
  // so width and height share this code.
  if (n >= 101 && n <= INT16_MAX) Size = int16_t(n);
  return nullptr;
}

template <int16_t& Size>
void* zub_getdefaultsize(zubprogram*, symbol* receiver) {
  answer_int(receiver, Size);
  return nullptr;
}

// ---- diagnostics ----

void* zub_debug(zubprogram*, long n) {
  // Takes effect at once for the diagnostics that test the flag, such as "crash" and "debugbreak".
  // The number is optional in the table's signature.
  g_program_debug.store(n != 0);
  post(n != 0 ? "turning on debugging" : "turning off debugging");
  return nullptr;
}

void* zub_printsymvalue(zubprogram*, symbol* s) {
  // Prints the binding as a raw number, in hexadecimal and decimal, without following it, so it
  // also works for a symbol bound to something that is not an object.
  const auto word = reinterpret_cast<uintptr_t>(s->thing);
  post("%s value %lx (%ld)", s->name, static_cast<unsigned long>(word), static_cast<long>(word));
  return nullptr;
}

void* zub_notypeinfo(zubprogram*, long n) {
  g_program_notypeinfo.store(n != 0);
  return nullptr;
}

void* zub_setasu(zubprogram*, symbol* s) {
  // The binding of this symbol is used as a storage place for another symbol, so the pointer there
  // is a symbol and not an object.
  gensym("##asu##")->thing = s;
  return nullptr;
}

void* zub_test2floats(zubprogram*, double a, double b) {
  post("f1=%f, f2=%f", a, b);
  return nullptr;
}

void* zub_test3floats(zubprogram*, double a, double b, double c) {
  post("f1=%f, f2=%f, f3=%f", a, b, c);
  return nullptr;
}

void* zub_test4floats(zubprogram*, double a, double b, double c, double d) {
  post("f1=%f, f2=%f, f3=%f, f4=%f", a, b, c, d);
  return nullptr;
}

void* zub_test5floats(zubprogram*, double a, double b, double c, double d, double e) {
  post("f1=%f, f2=%f, f3=%f, f4=%f, f5=%f", a, b, c, d, e);
  return nullptr;
}

void* zub_debugipc(zubprogram*, long n) {
  g_program_debugipc.store(n != 0);
  return nullptr;
}

void* zub_safemode(zubprogram*, long n) {
  // Stores the low byte and not a yes or no: 2 is kept as 2, but 256 ends up as 0.
  g_program_safemode.store(uint8_t(n & 0xff));
  return nullptr;
}

// ---- the run-time edition's empty handlers: they take their atoms and do nothing ----

void* zub_nothing(zubprogram*) { return nullptr; }
// One empty handler exists per argument shape, because a handler's parameters must agree with the
// type codes in its row. A retired message keeps its row, so old senders still find a method for
// it.
void* zub_nothing_gimme(zubprogram*, symbol*, long, atom*) { return nullptr; }
void* zub_nothing_long(zubprogram*, long) { return nullptr; }
void* zub_nothing_sym(zubprogram*, symbol*) { return nullptr; }

// Stores a bare pointer. An empty value clears it, so whoever sets a window must also send an
// empty value, or another window, before that one goes away.
long zub_attr_setactivewindow(zubprogram* x, void*, long argc, atom* argv) {
  x->activewindow = argc > 0 && argv ? static_cast<object*>(atom_getobj(argv)) : nullptr;
  return 0;
}

// Gives the fields their starting values one by one. It needs g_class, which is set after
// registration, so an object can't be made before zub_initclass has finished.
void* zub_new() {
  auto* x = static_cast<zubprogram*>(object_alloc(g_class));
  if (!x) return nullptr;
  x->activewindow = nullptr;
  x->activenonfloatingwindow = nullptr;
  x->eventinterval = 2;
  x->fontpanelfontname = nullptr;
  x->fontpanelfontsize = 0;
  x->mixerlatency = 30.0;
  x->mixerramptime = 10.0;
  for (double& c : x->fontpanelfontcolor) c = 0;
  x->locked = 1;
  x->fontpanelfontface = 0;
  x->mixerparallel = 0;
  x->mixerasyncmode = 0;
  x->mixergbitmode = 0;
  x->openzubzip = 1;
  x->scrollbarmode = 2;
  x->quitting = 0;
  x->isruntime = 1;
  x->islib = 0;
  // The symbol fields that messages and attributes hand out start as real symbols, not null.
  // zub_getpbs, for instance, returns buildstatus without a test.
  x->zuburlproxy = gensym("");
  x->buildstatus = gensym("production");
  return x;
}

// ---- the class ----

void set_method_attr(zubclass* c, const char* selector, long value) {
  // Methods are objects of their own, kept in a hash table by selector. If the table or the
  // selector is missing, the function returns without changing anything.
  auto* methods = static_cast<hashtab*>(class_extra_lookup(c, gensym("methods")));
  void* mo = nullptr;
  if (!methods || hashtab_lookup(methods, gensym(selector), &mo) != ERR_NONE || !mo) return;
  atom a;
  atom_setlong(&a, value);
  // Puts the attribute on this one method, where it takes the place of the value that the sticky
  // setting in add_methods gave it: 0 there makes the message documented.
  object_addattr_atoms(mo, "undocumented", gensym("long"), 0, 1, &a);
}

// Describes one attribute that is stored directly in a field of the object and needs no accessor
// of its own. The type name must agree with the field's real type, because values are read and
// written at the raw offset.
struct AttrRow {
  const char* name;
  const char* type;
  size_t offset;
  // False adds ATTRFLAG_USER_NOSET, which marks a value the program reports but users are not
  // meant to set.
  bool user_may_set;
  const char* fallback;  // the attribute-attribute "default", or null
};

// Takes the offset from the structure, so fields can move without changes to the tables. It is
// undefined again after add_attributes.
#define ZUB_FIELD(f) offsetof(zubprogram, f)

void add_attributes(zubclass* c) {
  // activewindow has a setter of its own; fontpanelfontcolor holds four values.
  class_addattr(
      c, attr_offset_new("activewindow", gensym("object"), ATTRFLAG_USER_NOSET, nullptr,
                         to_method(&zub_attr_setactivewindow), long(ZUB_FIELD(activewindow))));
  // Two tables exist because the colour is an array and needs another constructor. Splitting the
  // rows around it keeps the attributes in the intended order of registration.
  const AttrRow before_color[] = {
      {"activenonfloatingwindow", "object", ZUB_FIELD(activenonfloatingwindow), false, nullptr},
      {"fontpanelfontname", "symbol", ZUB_FIELD(fontpanelfontname), false, "Arial"},
      {"fontpanelfontsize", "float32", ZUB_FIELD(fontpanelfontsize), false, "12"},
      {"fontpanelfontface", "char", ZUB_FIELD(fontpanelfontface), false, "0"},
  };
  // Most of these rows can be set by the user; "quitting" can't, since it reports the state that
  // program_quitting reads.
  const AttrRow after_color[] = {
      {"quitting", "char", ZUB_FIELD(quitting), false, "0"},
      {"eventinterval", "long", ZUB_FIELD(eventinterval), true, nullptr},
      {"mixerlatency", "float64", ZUB_FIELD(mixerlatency), true, nullptr},
      {"mixerramptime", "float64", ZUB_FIELD(mixerramptime), true, nullptr},
      {"mixerparallel", "char", ZUB_FIELD(mixerparallel), true, nullptr},
      {"mixerasyncmode", "char", ZUB_FIELD(mixerasyncmode), true, nullptr},
      {"mixergbitmode", "char", ZUB_FIELD(mixergbitmode), true, nullptr},
      {"openzubzip", "char", ZUB_FIELD(openzubzip), true, nullptr},
      {"scrollbarmode", "char", ZUB_FIELD(scrollbarmode), true, nullptr},
      {"zuburlproxy", "symbol", ZUB_FIELD(zuburlproxy), true, nullptr},
      {"isruntime", "char", ZUB_FIELD(isruntime), true, nullptr},
      {"islib", "char", ZUB_FIELD(islib), true, nullptr},
      {"locked", "long", ZUB_FIELD(locked), true, nullptr},
  };
  auto add = [c](const AttrRow& row) {
    class_addattr(
        c, attr_offset_new(row.name, gensym(row.type), row.user_may_set ? 0 : ATTRFLAG_USER_NOSET,
                           nullptr, nullptr, long(row.offset)));
    // The fallback text is parsed into an attribute of the attribute named "default". It does not
    // write the field; the starting values come from zub_new.
    if (row.fallback)
      class_attr_addattr_parse(c, row.name, "default", gensym(row.type), 0, row.fallback);
  };
  for (const AttrRow& row : before_color) add(row);
  // Four doubles starting at the field's offset. The 0 before it means that no separate count
  // field is given, so the size is fixed.
  class_addattr(
      c, attr_offset_array_new("fontpanelfontcolor", gensym("float64"), 4, ATTRFLAG_USER_NOSET,
                               nullptr, nullptr, 0, long(ZUB_FIELD(fontpanelfontcolor))));
  class_attr_addattr_parse(c, "fontpanelfontcolor", "default", gensym("float64"), 0, "0. 0. 0. 1.");
  class_attr_addattr_parse(c, "fontpanelfontcolor", "paint", gensym("long"), 0, "1");
  for (const AttrRow& row : after_color) add(row);
  // None of them shows in inspectors or attribute lists.
  class_attr_addattr_parse(c, "activewindow", "invisible", gensym("long"), 0, "1");
  // Comes after the attributes have been added, because this call finds its target by name in the
  // class. An attribute added later needs a matching line or a row in one of the tables, or it
  // will show.
  class_attr_addattr_parse(c, "fontpanelfontcolor", "invisible", gensym("long"), 0, "1");
  for (const AttrRow& row : before_color)
    class_attr_addattr_parse(c, row.name, "invisible", gensym("long"), 0, "1");
  for (const AttrRow& row : after_color)
    class_attr_addattr_parse(c, row.name, "invisible", gensym("long"), 0, "1");
}

#undef ZUB_FIELD

// Serves the window size messages, which are accepted and have no effect.
void* zub_nothing_4long(zubprogram*, long, long, long, long) { return nullptr; }
void* zub_nothing_float(zubprogram*, double) { return nullptr; }
void* zub_nothing_2sym(zubprogram*, symbol*, symbol*) { return nullptr; }
void* zub_nothing_listskinfiles(zubprogram*) { return nullptr; }

// One row per message of the class, in the order of their families: scheduler and timing,
// window redraw, system queries and relays, files and search, fonts and object lists, menu bar
// and console, patching preferences, diagnostics, legacy messages, the retired file database.
// The commands of the menus add theirs after these (interface_zubclass).
struct ProgramMethodRow {
  // Also handed out by program_selectors, so it must be a string that lives as long as the
  // program; the rows use literals.
  const char* selector;
  method fn;
  std::array<int32_t, 5> signature;  // type codes, 0 after the last
  // True lifts the "undocumented" mark that add_methods puts on each message first. A new row
  // therefore stays hidden unless it asks for the opposite.
  bool documented;
};

// Short names that keep a row on one line. A signature of {kS, kS, kOL} means two symbols and then
// an integer that may be left out.
constexpr int32_t kL = ATYPE_LONG;
constexpr int32_t kF = ATYPE_FLOAT;
constexpr int32_t kS = ATYPE_SYMBOL;
constexpr int32_t kOL = ATYPE_OPT_LONG;
constexpr int32_t kOS = ATYPE_OPT_SYMBOL;
constexpr int32_t kG = ATYPE_GIMME;
// Every row with this code registers its function through program_direct, and no other row does:
// these are called by code with native arguments, not by a typed message. Keep the two together
// when adding one.
constexpr int32_t kC = ATYPE_CANT;
// For handlers with an extra result atom, such as the loadbang pair, which answer 0 through it.
constexpr int32_t kGB = ATYPE_GIMMEBACK;

// The function is a template argument, so the wrapper is built for its exact parameter types and a
// changed signature needs no second edit here.
template <auto F>
method program_direct() {
  return zub::direct_method<F>();
}

const std::vector<ProgramMethodRow>& program_method_rows() {
  // Built on the first call and then shared, so the order in which static objects of other files
  // are initialised doesn't matter. The preprocessor conditions are resolved here, which means the
  // rows differ between builds.
  static const std::vector<ProgramMethodRow> rows = {
      // Scheduler, timing and overdrive.
      {"set", to_method(&zub_settime), {kF}, false},
      {"counter", to_method(&zub_counter), {}, false},
      {"goto", to_method(&zub_goto), {kL, kL, kL}, false},
      {"reset", to_method(&zub_resetcounters), {}, false},
      {"size", to_method(&zub_size), {}, true},
      {"preempt", to_method(&zub_preempt), {kL}, true},
      {"lockoverdrive", program_direct<&zub_lockoverdrive_msg>(), {kC}, false},
      {"unlockoverdrive", program_direct<&zub_unlockoverdrive_msg>(), {kC}, false},
      {"checkpreempt", to_method(&zub_checkpreempt), {kS}, true},
      {"interval", to_method(&zub_interval), {kF}, true},
      {"sendinterval", to_method(&zub_sendinterval), {kS}, true},
      {"takedump", to_method(&zub_takedump), {}, false},
      {"setcontext", to_method(&zub_setcontext), {kL}, false},
      {"usecontext", to_method(&zub_usecontext), {kL}, false},
      {"seteventinterval", to_method(&zub_seteventinterval), {kL}, true},
      {"geteventinterval", to_method(&zub_geteventinterval), {kS}, true},
      {"setslop", to_method(&zub_setslop), {kF}, true},
      {"getslop", to_method(&zub_getslop), {kS}, true},
      {"setpollthrottle", to_method(&zub_setthrottle<&sched_setpollthrottle>), {kL}, true},
      {"getpollthrottle", to_method(&zub_getthrottle<&sched_setpollthrottle>), {kS}, true},
      {"setqueuethrottle", to_method(&zub_setthrottle<&sched_setqueuethrottle>), {kL}, true},
      {"getqueuethrottle", to_method(&zub_getthrottle<&sched_setqueuethrottle>), {kS}, true},
      {"setsysqelemthrottle", to_method(&zub_setthrottle<&sysqelem_setthrottle>), {kL}, true},
      {"getsysqelemthrottle", to_method(&zub_getthrottle<&sysqelem_setthrottle>), {kS}, true},
      {"printthreads", to_method(&zub_nothing), {}, false},
      {"printqueue", to_method(&zub_printqueue), {}, false},
      {"stopscheduler", to_method(&zub_stopscheduler), {kG}, false},
      {"resume", to_method(&zub_resume), {kG}, false},
  // Window redraw.
#if ZUB_APP_WINDOWS
      {"refresh", to_method(&zub_refresh), {}, true},
#endif
      {"refreshrate", to_method(&zub_refreshrate), {kF}, true},
      {"getrefreshrate", to_method(&zub_getrefreshrate), {kS}, true},
      {"enablerefresh", to_method(&zub_setflag<g_program_refreshenabled>), {kL}, true},
      {"getenablerefresh", to_method(&zub_getflag<g_program_refreshenabled>), {kS}, true},
      // System queries and relays.
      {"getversion", to_method(&zub_getversion), {kS}, true},
      {"enabledspstatus", to_method(&zub_nothing), {}, false},
      {"midilist", to_method(&zub_midilist), {}, false},
      {"midi", to_method(&zub_midi), {kG}, true},
      {"system", to_method(&zub_system), {kG}, true},
      {"getsystem", to_method(&zub_getsystem), {kS}, true},
      {"getarch", to_method(&zub_getarch), {kS}, true},
      {"runtime", to_method(&zub_runtime), {kG}, true},
      {"getruntime", to_method(&zub_getruntime), {kS}, true},
      {"within_freeobject", program_direct<&zub_within_freeobject>(), {kC}, false},
      {"setpbs", to_method(&zub_setpbs), {kS}, false},
      {"getpbs", program_direct<&zub_getpbs>(), {kC}, false},
      {"sendattr", to_method(&zub_sendattr), {kS, kS}, false},
      {"sendtonamed", to_method(&zub_sendtonamed), {kG}, false},
      // Files, paths, file types and search.
      {"paths", to_method(&zub_paths), {}, true},
      {"dumppathcache", to_method(&zub_dumppathcache), {}, true},
      {"pathtest", to_method(&zub_pathtest), {kOS, kOL}, false},
      {"sendapppath", to_method(&zub_sendapppath), {kS}, true},
#if ZUB_APP_LOADER
      {"objectfile", to_method(&zub_objectfile), {kG}, true},
#endif
      {"fileformat", to_method(&zub_fileformat), {kG}, true},
      {"setsearchpath", to_method(&zub_setsearchpath), {kG}, false},
      {"setsearchpath_nonrecursive", to_method(&zub_setsearchpath_nonrecursive), {kG}, false},
      {"sethelppath", to_method(&zub_sethelppath), {kOS}, false},
      {"setactionpath", to_method(&zub_nothing_sym), {kOS}, false},
      {"definesniffer", to_method(&zub_definesniffer), {kG}, false},
      {"buildcollective", to_method(&zub_nothing_2sym), {kS, kOS}, true},
      {"lowprioritycollectives", to_method(&zub_setflag<g_program_lowprioritycolls>), {kL}, false},
      {"useslowbutcompletesearching", to_method(&zub_setflag<g_program_slowsearch>), {kL}, false},
      {"sortpatcherdictonsave", to_method(&zub_setflag<g_program_sortdict>), {kL}, false},
      {"setdlgtofilepath", to_method(&zub_setdlgtofilepath), {kL}, false},
      {"getsetdlgtofilepath", to_method(&zub_getsetdlgtofilepath), {kS}, false},
      {"setdialogpath", to_method(&zub_setdialogpath), {kS, kS}, false},
      {"enablepathcache", to_method(&zub_nothing_long), {kL}, true},
      {"getenablepathcache", to_method(&zub_getflag<g_program_pathcache>), {kS}, true},
#if ZUB_APP_LOADER
      {"recentfile", to_method(&zub_recentfile), {kS, kS, kOL}, false},
      {"recentproject", to_method(&zub_recentproject), {kS, kS, kOL}, false},
#endif
      {"updatepath", to_method(&zub_nothing_sym), {kS}, false},
      {"dumpxpcolls", to_method(&zub_dumpxpcolls), {kL}, false},
      {"formats", to_method(&zub_formats), {}, false},
      {"userprefcfminstall", to_method(&zub_setlowbyte<g_program_cfminstall>), {kL}, false},
      {"disablecfmobjects", to_method(&zub_setlowbyte<g_program_nocfm>), {kL}, false},
      {"definekind", to_method(&zub_definekind), {kG}, false},
      {"dumpkinds", to_method(&zub_dumpkinds), {}, false},
      {"addfiletosearchpath", to_method(&zub_addfiletosearchpath), {kS}, false},
      {"reveal_resources", to_method(&zub_reveal_resources), {kG}, false},
      {"removefilefromsearchpath", to_method(&zub_removefilefromsearchpath), {kS}, false},
      // Fonts and object lists.
      {"fontmap", to_method(&zub_fontmap), {kS, kS}, false},
      {"genericfontmap", to_method(&zub_genericfontmap), {kS, kS}, false},
      {"savefontmap", to_method(&zub_savefontmap), {kS, kS}, false},
      {"genericsavefontmap", to_method(&zub_genericsavefontmap), {kS, kS}, false},
#if ZUB_APP_GRAPHICS
      {"fontinfo", to_method(&zub_fontinfo), {kL, kS}, false},
#endif
      {"fontinfomake", to_method(&zub_nothing_sym), {kS}, false},
      {"fontinfomakecode", to_method(&zub_nothing_sym), {kS}, false},
      {"oblist", to_method(&zub_oblist), {kS, kS, kOS}, false},
      {"findertest", to_method(&zub_findertest), {}, false},
#if ZUB_APP_PATCHER
      {"fixwidthratio", to_method(&zub_fixwidthratio), {kF}, true},
      {"getfixwidthratio", to_method(&zub_getfixwidthratio), {kS}, true},
#endif
      {"importfontscale", to_method(&zub_nothing_float), {kF}, false},
#if ZUB_APP_GRAPHICS
      {"getimportfontscale", to_method(&zub_getimportfontscale), {kS}, false},
#endif
      // Menu bar, cursor, colours, console and dialogs.
#if ZUB_APP_WINDOWS
      {"pupdate", to_method(&zub_pupdate), {kL, kL}, true},
      {"hidemenubar", to_method(&zub_hidemenubar), {}, true},
      {"showmenubar", to_method(&zub_showmenubar), {}, true},
#endif
      {"zubinwmenu", to_method(&zub_zubinwmenu), {kL}, true},
      {"modifiers", to_method(&zub_nothing_long), {kL}, false},
      {"setzubwindowsize", to_method(&zub_nothing_4long), {kL, kL, kL, kL}, false},
      {"setfinderwindowsize", to_method(&zub_nothing_4long), {kL, kL, kL, kL}, false},
      {"setcollwindowsize", to_method(&zub_nothing_4long), {kL, kL, kL, kL}, false},
#if ZUB_APP_PATCHER
      {"newobj_border", to_method(&jnewobj_setborder), {kG}, false},
#endif
#if ZUB_APP_WINDOWS
      {"hidecursor", to_method(&zub_hidecursor), {}, true},
      {"showcursor", to_method(&zub_showcursor), {}, true},
      {"movecursor", to_method(&zub_movecursor), {kOL, kOL}, false},
#endif
      {"portenforce", to_method(&zub_nothing_long), {kL}, false},
      {"setfloatzubwindow", to_method(&zub_nothing_long), {kL}, false},
      {"getfloatzubwindow", to_method(&zub_nothing_sym), {kS}, false},
      {"boxcolor", to_method(&zub_boxcolor), {kL, kL, kL, kL, kL}, false},
      {"getboxcolor", to_method(&zub_getboxcolor), {kL, kS}, false},
      {"setoption", to_method(&zub_setoption), {kG}, false},
      {"setmirrortoconsole", to_method(&zub_setmirrortoconsole), {kL}, false},
      {"getmirrortoconsole", to_method(&zub_getmirrortoconsole), {kS}, false},
      {"setdefaultscrollbarwidth", to_method(&zub_setdefaultscrollbarwidth), {kL}, false},
      {"showstylemap", to_method(&zub_setlowbyte<g_program_showstylemap>), {kL}, false},
#if ZUB_APP_WINDOWS
      {"editmenustatus", to_method(&zub_editmenustatus), {}, false},
#endif
      {"testing_dialogsuppress", to_method(&zub_testing_dialogsuppress), {kOL}, false},
      {"setcolor", to_method(&zub_setcolor), {kG}, false},
#if ZUB_APP_UI
      {"showclue", to_method(&zub_showclue), {}, false},
#endif
      // Patching preferences and loadbang.
      {"setdefaultpatcherwidth", to_method(&zub_setdefaultsize<g_program_defaultwidth>), {kL},
       true},
      {"getdefaultpatcherwidth", to_method(&zub_getdefaultsize<g_program_defaultwidth>), {kS},
       true},
      {"setdefaultpatcherheight", to_method(&zub_setdefaultsize<g_program_defaultheight>), {kL},
       true},
      {"getdefaultpatcherheight", to_method(&zub_getdefaultsize<g_program_defaultheight>), {kS},
       true},
      {"autoboxedit", to_method(&zub_setflag<g_program_autoboxedit>), {kL}, false},
      {"autoboxedit_patching", to_method(&zub_setflag<g_program_autoboxedit>), {kL}, false},
      {"selecttextonclick_patching", to_method(&zub_setflag<g_program_selecttextonclick>), {kL},
       false},
      {"getautoboxedit", to_method(&zub_getflag<g_program_autoboxedit>), {kS}, false},
      {"getautoboxedit_patching", to_method(&zub_getflag<g_program_autoboxedit>), {kS}, false},
      {"getselecttextonclick_patching", to_method(&zub_getflag<g_program_selecttextonclick>),
       {kS}, false},
#if ZUB_APP_LOADER
      {"loadbangsuspend", to_method(&zub_loadbangsuspend), {kGB}, false},
      {"loadbangresume", to_method(&zub_loadbangresume), {kGB}, false},
#endif
      // Diagnostics.
      {"debug", to_method(&zub_debug), {kOL}, true},
      {"printsymvalue", to_method(&zub_printsymvalue), {kS}, false},
      {"notypeinfo", to_method(&zub_notypeinfo), {kL}, false},
      {"setasu", to_method(&zub_setasu), {kS}, false},
#if ZUB_APP_LOADER
      {"printproperty", to_method(&zub_printproperty), {kS, kS}, false},
#endif
      {"crash", to_method(&zub_crash), {}, false},
      {"debugbreak", to_method(&zub_debugbreak), {}, false},
      {"test2floats", to_method(&zub_test2floats), {kF, kF}, false},
      {"test3floats", to_method(&zub_test3floats), {kF, kF, kF}, false},
      {"test4floats", to_method(&zub_test4floats), {kF, kF, kF, kF}, false},
      {"test5floats", to_method(&zub_test5floats), {kF, kF, kF, kF, kF}, false},
      {"debugipc", to_method(&zub_debugipc), {kL}, false},
      {"safemode", to_method(&zub_safemode), {kL}, false},
      {"mempagealign", to_method(&zub_mempagealign), {kOL}, false},
      // Legacy messages: accepted, nothing to do in this edition.
      {"v2", to_method(&zub_nothing), {}, false},
      {"zub", to_method(&zub_nothing_gimme), {kG}, false},
      {"kyv", to_method(&zub_nothing_gimme), {kG}, false},
      {"dsp", to_method(&zub_nothing_gimme), {kG}, false},
      {"int", to_method(&zub_nothing_long), {kL}, false},
      {"stop", to_method(&zub_nothing_long), {kOL}, false},
      {"write", to_method(&zub_nothing_long), {kL}, false},
      {"start", to_method(&zub_nothing), {}, false},
      {"granularity", to_method(&zub_nothing_long), {kL}, false},
      // The retired file database: only its switch is kept.
      {"listskinfiles", program_direct<&zub_nothing_listskinfiles>(), {kC}, false},
      {"db.reset", to_method(&zub_nothing), {}, false},
      {"db.enable", to_method(&zub_setflag<g_program_dbenabled>), {kL}, false},
      {"userdb.reset", to_method(&zub_nothing), {}, false},
      {"userdb.purge", to_method(&zub_nothing), {}, false},
      {"db.filter", to_method(&zub_nothing_gimme), {kG}, false},
      {"db.flushorphans", to_method(&zub_nothing_gimme), {kG}, false},
      {"db.object_addinternal", to_method(&zub_nothing_gimme), {kG}, false},
      {"db.addvirtual", to_method(&zub_nothing_gimme), {kG}, false},
      {"db.object_typed", to_method(&zub_nothing_gimme), {kG}, false},
      {"db.addobjectmetadata", to_method(&zub_nothing_gimme), {kG}, false},
      {"db.addmetadata", to_method(&zub_nothing_gimme), {kG}, false},
      {"db.updatemetadata", to_method(&zub_nothing_gimme), {kG}, false},
      {"db.exportmetadata", to_method(&zub_nothing_gimme), {kG}, false},
      {"db.importmetadata", to_method(&zub_nothing_gimme), {kG}, false},
      {"db.log", to_method(&zub_nothing_gimme), {kG}, false},
      {"db.dump", to_method(&zub_nothing_gimme), {kG}, false},
      {"db.search", to_method(&zub_nothing_gimme), {kG}, false},
      // The application's own (the menu commands follow in interface_zubclass).
      {"quitnow", to_method(&zub_quitnow), {kG}, false},
      {"quit", to_method(&zub_quit), {kG}, true},
      // Documents and devices.
      {"openfile", to_method(&zub::program_openfile), {kS, kS, kOL}, true},
      {"openfilefront", to_method(&zub::program_openfilefront), {kS, kS, kOL}, false},
#if ZUB_APP_PATCHER
      {"openhelp", to_method(&zub_openhelp), {kS}, false},
#endif
#if ZUB_APP_CONSOLEWINDOW && ZUB_APP_PATCHER
      {"tinge", to_method(&zub::program_tinge), {kG}, false},
      {"showtinge", to_method(&zub::program_tinge), {kG}, false},
#endif
      {"notify", program_direct<&zub::program_notify>(), {kC}, false},
      {"exportimage", to_method(&zub::program_exportimage), {kG}, false},
      {"closefile", to_method(&zub::program_closefile), {kS}, true},
#if ZUB_APP_UI
      {"jargon", to_method(&zub_jargon), {kG}, false},
#endif
      {"definejargon", to_method(&zub_definejargon), {kG}, false},
      {"killjargon", to_method(&zub_killjargon), {}, false},
      {"makeazbd", to_method(&zub::program_makeazbd), {kG}, false},
      {"openazbd", to_method(&zub::program_openazbd), {kG}, false},
      {"checkpatcherversion", program_direct<&zub::program_checkpatcherversion>(), {kC}, false},
      {"copysupportinfotoclipboard", to_method(&zub_copysupportinfo), {}, false},
  };
  return rows;
}

}  // namespace

// Lists what this build's table holds, in table order. Menu commands that interface_zubclass adds
// are not included. The pointers refer to string literals, so they outlive the vector and must not
// be freed.
std::vector<const char*> zub::program_selectors() {
  std::vector<const char*> names;
  for (const ProgramMethodRow& row : program_method_rows()) names.push_back(row.selector);
  return names;
}

namespace {

// Marks everything as undocumented first and then lifts the mark for the chosen rows, so a
// forgotten flag hides a message and does not publish it.
void add_methods(zubclass* c) {
  // Every message is undocumented unless its row says otherwise.
  atom one;
  atom_setlong(&one, 1);
  if (void* sticky = attribute_new_atoms("undocumented", gensym("long"), 0, 1, &one))
    class_sticky(c, gensym("sticky_method"), gensym("undocumented"), sticky);
  for (const ProgramMethodRow& row : program_method_rows()) {
    const auto& t = row.signature;
    // The signature array is filled up with zeros, and the first zero ends the list. The extra 0
    // ends it for messages that use all five places, such as "boxcolor".
    class_addmethod(c, row.fn, row.selector, t[0], t[1], t[2], t[3], t[4], 0);
  }
  // Needs a second pass, after the methods exist, because set_method_attr looks each one up by its
  // selector in the finished table.
  for (const ProgramMethodRow& row : program_method_rows())
    if (row.documented) set_method_attr(c, row.selector, 0);
  // Ends the sticky setting. Without this, the menu commands added next by interface_zubclass
  // would be marked as undocumented as well.
  class_sticky_clear(c, gensym("sticky_method"), gensym("undocumented"));
}

}  // namespace

// May be called repeatedly and from several threads: the first call does the work and others wait
// for it to end.
void zub_initclass() {
  static std::once_flag once;
  std::call_once(once, [] {
    zubclass* c = class_new("zub", to_method(&zub_new), nullptr, long(sizeof(zubprogram)),
                            nullptr, 0);
    // A normal return completes the once flag, so a failure here is final: later calls do not try
    // again and g_class stays null.
    if (!c) return;
    class_obexoffset_set(c, long(offsetof(zubprogram, obex)));
    // Methods, menu commands and attributes are all in place before the class is registered, so
    // nobody can find it by name half built.
    add_methods(c);
    interface_zubclass(c);
    add_attributes(c);
    // Extends the class through a hook, so this code does not depend on the preferences module. It
    // too must run before registration.
    zub::hook(&zub::ShellHooks::preferences_zubclass)(c, "1");
    class_register(gensym("nobox"), c);
    // Last step for this class; zub_new can work from here on.
    g_class = c;
    kyverndummy_initclass();
    zub::hook(&zub::ShellHooks::zub_initsupportinfo)();
  });
}

// The entry point for start-up. It has a once flag of its own, so the call to zub_initclass inside
// it does not wait on itself.
void zub_m_obj_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    // "#N" (the legacy creator object) and "g_zub_newest".
    m_obj_init();
    zub_initclass();
    // Without the class, or without the object below, start-up of this part stops: "zub" stays
    // unbound, zub_program() stays null and the steps after it are skipped.
    if (!g_class) return;
    auto* x = static_cast<zubprogram*>(object_new(gensym("nobox"), gensym("zub")));
    if (!x) return;
    // From here messages addressed to the name "zub" reach the object, since senders find
    // receivers through the symbol's binding.
    gensym("zub")->thing = x;
    object_register(gensym("nobox"), symbol_unique(), x);
    // Published before the defaults are applied, so that code run by the hook below can already
    // reach the object through zub_program().
    g_program.store(x, std::memory_order_release);
    zub::hook(&zub::ShellHooks::preferences_defaults)(&x->ob);
    dll_initclass();
    // One dummy object answers under two names. If it can't be made, both names are bound to null,
    // which receiver_of treats like an unbound symbol.
    void* dummy = object_new(gensym("nobox"), gensym("kyverndummy"));
    gensym("kyvern")->thing = dummy;
    gensym("kyv")->thing = dummy;
  });
}

// Null before start-up has made the object, so early callers must test the result, as
// program_quitting does.
zubprogram* zub_program() { return g_program.load(std::memory_order_acquire); }

// Not a counter of its own: the number is the scheduler's pass count, so calls within one pass can
// give the same value.
int32_t serialno(void) { return zub::sched_passcount(); }

namespace zub {

// Lies outside the unnamed namespace and so has external linkage, unlike the switches above.
// Mirroring is off at the start.
std::atomic<bool> g_mirror_to_console{false};

bool program_quitting() {
  zubprogram* x = zub_program();
  // Before the program object exists the answer is false, so this can be asked at any time. The
  // field is the one behind the "quitting" attribute.
  return x && x->quitting;
}

}  // namespace zub
