// The core preferences: the table that the preferences part defines on the program object's
// class, the accessors of the rows whose value another part holds, the defaults set on the
// program object, and the methods through which the attribute inspector shows the program object
// as the Preferences window.
#include <atomic>
#include <cstring>

#include "app/preferences.h"
#include "app/prefs_internal.h"
#include "app/prefservices.h"
#include "kernel/files/appfolders.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/sched/qelem.h"
#include "kernel/sched/scheduler.h"
#include "kernel/sched/sysqelem.h"
#include "kernel/sched/timer.h"
#include "kernel/system/sysmem.h"
#if ZUB_APP_PATCHER
#include "patcher/cordanim.h"
#endif

namespace zub::prefs {

// Option flags: each preference's value lives here; other threads read some of them.
uint8_t g_overdrive_wanted = 0;
// These flags stand outside the unnamed namespace, so other source files can refer to them; the
// ones further down can be reached by name in this file alone.
uint8_t g_zubatstartup = 1;
uint8_t g_disableschedstop = 0;

namespace {

// Each initial value is what the option holds until something sets it. define_rows hands out the
// address of each flag, so they need static storage and must stay one byte wide.
uint8_t g_autofixwidth = 1;
uint8_t g_segpatchcords = 0;
uint8_t g_assistance = 1;
uint8_t g_autoconnectusesmouseposition = 0;
uint8_t g_patchingmechanics = 1;
uint8_t g_filebrowseratstartup = 0;
uint8_t g_helpinlockedpatchers = 0;
uint8_t g_autoboxedit_patching = 0;
uint8_t g_selecttextonclick_patching = 0;
uint8_t g_probeenable = 0;
uint8_t g_startuptour = 1;
uint8_t g_autocompletionspace = 1;
uint8_t g_imprint_setdefaults = 0;
uint8_t g_checkforupdates = 1;
uint8_t g_restorewindows = 1;
uint8_t g_showpatcherstyle = 0;
uint8_t g_prioritizepatchlines = 0;
uint8_t g_savesingletons = 1;

// The crash-recovery setting.
std::atomic<symbol*> g_crashrecovery{nullptr};

// Options are defined with a char pointer. Viewing the byte through char is allowed by the
// aliasing rules, so both sides work on the same storage.
char* flag(uint8_t& f) { return reinterpret_cast<char*>(&f); }

// ---- answering ----

long answer_long(long* ac, atom** av, long value) {
  // Room is secured before anything is stored: on failure this function writes neither the atom
  // nor the count, and the caller gets the error. The float and symbol versions follow the same
  // order.
  if (!answer_room(ac, av)) return ERR_OUT_OF_MEMORY;
  // The number is narrowed to 32 bits before it is stored, so a getter built on this answers
  // values of the int32_t range.
  atom_setlong(*av, int32_t(value));
  *ac = 1;
  return ERR_NONE;
}

long answer_float(long* ac, atom** av, double value) {
  if (!answer_room(ac, av)) return ERR_OUT_OF_MEMORY;
  atom_setfloat(*av, value);
  *ac = 1;
  return ERR_NONE;
}

long answer_sym(long* ac, atom** av, symbol* value) {
  if (!answer_room(ac, av)) return ERR_OUT_OF_MEMORY;
  // A null symbol is replaced here, so the answered atom holds a symbol pointer that the reader
  // can follow.
  atom_setsym(*av, value ? value : gensym(""));
  *ac = 1;
  return ERR_NONE;
}

// The guard of the setters: it needs both a positive count and a non-null array, because either
// can be missing when an attribute is set without arguments.
bool has_value(long ac, atom* av) { return ac > 0 && av; }

// ---- rows held by the drawing layer ----

long get_nativetext(void*, void*, long* ac, atom** av) {
  return answer_long(ac, av, prefs_nativetextrendering_get());
}
long set_nativetext(void*, void*, long ac, atom* av) {
  // The atom is read as a float, so a fraction counts as on: 0.5 gives 1, while 0 and 0.0 give 0.
  // Reading it as a long would turn 0.5 into off.
  if (has_value(ac, av)) prefs_nativetextrendering_set(atom_getfloat(av) != 0 ? 1 : 0);
  return ERR_NONE;
}
long get_maxcharheight(void*, void*, long* ac, atom** av) {
  return answer_float(ac, av, prefs_maxcharheight_get());
}
long set_maxcharheight(void*, void*, long ac, atom* av) {
  // The number is handed over as it comes, with no range applied at this point.
  if (has_value(ac, av)) prefs_maxcharheight_set(atom_getfloat(av));
  return ERR_NONE;
}

// ---- rows held by the patcher library ----

#if ZUB_APP_PATCHER
long get_curved(void*, void*, long* ac, atom** av) {
  return answer_long(ac, av, jpatchline_getcurved());
}
// A change reshapes every cord; the value is the first atom, 0 without one.
long set_curved(void*, void*, long ac, atom* av) {
  // Unlike most setters here, this one acts without a value too: an empty set counts as 0 and is
  // still passed to the patcher library.
  jpatchline_setcurved(has_value(ac, av) ? atom_getlong(av) : 0);
  return ERR_NONE;
}
#else
// A build without the patcher library keeps the setting here, so the row can still be read and
// set. It is atomic because the getter and the setter may be called from different threads.
std::atomic<long> g_curved{1};
long get_curved(void*, void*, long* ac, atom** av) {
  return answer_long(ac, av, g_curved.load());
}
long set_curved(void*, void*, long ac, atom* av) {
  // The condition joins both tests before the choice is made: 5 stores 1, while 0 or a missing
  // value stores 0.
  g_curved.store(has_value(ac, av) && atom_getlong(av) ? 1 : 0);
  return ERR_NONE;
}
#endif

// ---- rows held by the scheduler ----

long get_flushrate(void*, void*, long* ac, atom** av) {
  return answer_float(ac, av, sysqelem_flushperiod());
}
// A set without a value applies the current rate again.
long set_flushrate(void*, void*, long ac, atom* av) {
  // One number feeds both the queue's flush period and the windows' refresh period, which keeps
  // the two in step. Taking the current period when no value came means that the second call also
  // gets a real period.
  const double ms = has_value(ac, av) ? double(atom_getfloat(av)) : sysqelem_flushperiod();
  sysqelem_setflushperiod(ms);
  prefs_windowrefreshperiod_set(ms);
  return ERR_NONE;
}
long get_interval(void*, void*, long* ac, atom** av) {
  return answer_float(ac, av, systimer_getinterval());
}
long set_interval(void*, void*, long ac, atom* av) {
  if (has_value(ac, av)) systimer_setinterval(atom_getfloat(av));
  return ERR_NONE;
}
long get_slop(void*, void*, long* ac, atom** av) {
  // There is no separate call for reading: the getter passes -1 to the scheduler's set function
  // and answers what it returns. The throttle getters below do the same with theirs.
  return answer_float(ac, av, sched_setslop(-1.0, nullptr));
}
long set_slop(void*, void*, long ac, atom* av) {
  // A value of -1 makes the very call that the getter makes, so setting -1 amounts to a read whose
  // result is dropped.
  if (has_value(ac, av)) sched_setslop(atom_getfloat(av), nullptr);
  return ERR_NONE;
}
long get_pollthrottle(void*, void*, long* ac, atom** av) {
  return answer_long(ac, av, sched_setpollthrottle(-1, nullptr));
}
long set_pollthrottle(void*, void*, long ac, atom* av) {
  if (has_value(ac, av)) sched_setpollthrottle(atom_getlong(av), nullptr);
  return ERR_NONE;
}
long get_queuethrottle(void*, void*, long* ac, atom** av) {
  return answer_long(ac, av, sched_setqueuethrottle(-1, nullptr));
}
long set_queuethrottle(void*, void*, long ac, atom* av) {
  if (has_value(ac, av)) sched_setqueuethrottle(atom_getlong(av), nullptr);
  return ERR_NONE;
}
long get_sysqelemthrottle(void*, void*, long* ac, atom** av) {
  return answer_long(ac, av, sysqelem_setthrottle(-1, nullptr));
}
long set_sysqelemthrottle(void*, void*, long ac, atom* av) {
  if (has_value(ac, av)) sysqelem_setthrottle(atom_getlong(av), nullptr);
  return ERR_NONE;
}

// ---- rows held by the program object's own attributes ----

template <const char* Name>
long get_program_long(void* x, void*, long* ac, atom** av) {
  // The attribute name is a template argument, so each row gets its own plain function and needs
  // no data to tell it which attribute to read. With kMixerGbitMode, the row "setmixergbitmode"
  // answers the value of "mixergbitmode" on the same object.
  return answer_long(ac, av, object_attr_getlong(x, gensym(Name)));
}
// The counterpart for writing. Nothing is stored on this side, so the attribute on the program
// object stays the single holder of the value; a set without a value leaves it alone and still
// succeeds.
template <const char* Name>
long set_program_long(void* x, void*, long ac, atom* av) {
  if (has_value(ac, av)) object_attr_setlong(x, gensym(Name), atom_getlong(av));
  return ERR_NONE;
}
template <const char* Name>
long get_program_float(void* x, void*, long* ac, atom** av) {
  // Starting from a zero count and a null pointer leaves it to the attribute call to supply the
  // memory, which then has to be freed here.
  long n = 0;
  atom* v = nullptr;
  double value = 0;
  // The value is taken only when the call succeeded, gave at least one atom and gave an array;
  // otherwise the 0 set above is answered.
  if (object_attr_getvalueof(x, gensym(Name), &n, &v) == ERR_NONE && n > 0 && v)
    value = atom_getfloat(v);
  // The array is released whatever the call returned, and only after the number has been copied
  // out of it.
  if (v) sysmem_freeptr(v);
  return answer_float(ac, av, value);
}
template <const char* Name>
long set_program_float(void* x, void*, long ac, atom* av) {
  if (has_value(ac, av)) object_attr_setfloat(x, gensym(Name), atom_getfloat(av));
  return ERR_NONE;
}

// A string literal cannot be a template argument, while a named array with static storage can.
// That is why these names are spelled out as constants instead of being written at the rows.
constexpr char kMixerGbitMode[] = "mixergbitmode";
constexpr char kMixerLatency[] = "mixerlatency";
constexpr char kMixerRampTime[] = "mixerramptime";
constexpr char kMixerParallel[] = "mixerparallel";
constexpr char kScrollbarMode[] = "scrollbarmode";

long get_eventinterval(void* x, void*, long* ac, atom** av) {
  return answer_long(ac, av, object_attr_getlong(x, gensym("eventinterval")));
}
// The pump needs at least a millisecond between passes.
long set_eventinterval(void* x, void*, long ac, atom* av) {
  if (!has_value(ac, av)) return ERR_NONE;
  long n = atom_getlong(av);
  // A request of 0 or -5 becomes 1, and 20 passes unchanged. The limit is applied before the
  // attribute is written, so other readers of "eventinterval" do not see the smaller number from
  // this row.
  if (n < 1) n = 1;
  object_attr_setlong(x, gensym("eventinterval"), int32_t(n));
  return ERR_NONE;
}

// ---- rows held by other parts ----

long project_which(void* attr) {
  // Two folder rows share one pair of accessors, and the attribute being read or set tells them
  // apart: 1 for the device projects, 0 for the other row. Equal names give the same symbol, so
  // comparing pointers is enough.
  return attr_getname(static_cast<_attr*>(attr)) == gensym("defaultz4ldevicesfolder") ? 1 : 0;
}
long get_projectsfolder(void*, void* attr, long* ac, atom** av) {
  char buf[2049];
  // Ending the buffer first means that the answer is an empty text, not leftover stack bytes, if
  // the call below writes nothing.
  buf[0] = '\0';
  prefs_project_getdefaultfolder(buf, sizeof buf, project_which(attr));
  return answer_sym(ac, av, gensym(buf));
}
long set_projectsfolder(void*, void* attr, long ac, atom* av) {
  if (!has_value(ac, av)) return ERR_NONE;
  symbol* s = atom_getsym(av);
  // A null symbol, or one without text, is passed on as an empty string, so the project part does
  // not receive a null pointer.
  prefs_project_setdefaultfolder(s && s->name ? s->name : "", project_which(attr));
  return ERR_NONE;
}

// Reading and writing take different routes: the text comes from prefs_proxy_read, while a set
// goes to the "zuburlproxy" attribute of the program object. When the read reports failure,
// whatever it left in the buffer is discarded.
long get_urlproxy(void*, void*, long* ac, atom** av) {
  char buf[2049];
  if (!prefs_proxy_read(buf, sizeof buf)) buf[0] = '\0';
  return answer_sym(ac, av, gensym(buf));
}
// A set without a value clears the proxy.
long set_urlproxy(void* x, void*, long ac, atom* av) {
  symbol* s = has_value(ac, av) ? atom_getsym(av) : gensym("");
  object_attr_setsym(x, gensym("zuburlproxy"), s ? s : gensym(""));
  return ERR_NONE;
}

long get_crashrecovery(void*, void*, long* ac, atom** av) {
  symbol* s = g_crashrecovery.load();
  // The pointer is null until preferences_zubclass has stored a symbol, so a read before that
  // gives the same answer as one just after it.
  return answer_sym(ac, av, s ? s : gensym("Ask"));
}
long set_crashrecovery(void*, void*, long ac, atom* av) {
  // Only a symbol is accepted: a set with the number 1 returns success and leaves the setting as
  // it was.
  if (!has_value(ac, av) || atom_gettype(av) != ATYPE_SYMBOL) return ERR_NONE;
  symbol* s = atom_getsym(av);
  g_crashrecovery.store(s);
  // The flag is passed on with each accepted set, not just for "Never". Going from "Never" to
  // "Ask" therefore sends false and lifts the earlier disabling. The stored word itself is not
  // checked against the three choices of the row.
  prefs_crashrecovery_setdisabled(s == gensym("Never"));
  return ERR_NONE;
}

long get_defaulttemplate(void*, void*, long* ac, atom** av) {
  // The default template is kept under a kind, and "box" is the kind used here. The getter and the
  // setter must name the same one, or a set would not show up in the next read.
  return answer_sym(ac, av, prefs_templates_getdefaultname(gensym("box")));
}
long set_defaulttemplate(void*, void*, long ac, atom* av) {
  if (has_value(ac, av)) prefs_templates_setdefaultname(atom_getsym(av), gensym("box"));
  return ERR_NONE;
}

// ---- option notifiers ----

void preempt(void*, long value) { zub_overdrive(nullptr, value); }
void checkforupdates_changed(void*, long) {}

// ---- the table ----

enum Kind { kHeld, kOption };

// One preference of the table. A kHeld row goes through its two accessors, either of which may be
// null, and a kOption row through the address of its flag. The rows are filled by position, so a
// field added or moved here shifts the meaning of the values in each row of define_rows.
struct Row {
  Kind kind;
  const char* name;
  const char* type;  // kHeld
  const char* label;
  const char* category;
  const char* style;
  method get;
  method set;
  // Must be set in a kOption row, because define_rows dereferences it without a test; kHeld rows
  // leave it null.
  uint8_t* flagptr;                 // kOption
  preferences_notifyfn notifier;    // kOption
  long flags;
  // Spaces separate the items, so "72 96 150 300" gives four choices. An item with a space inside,
  // such as "System Default", cannot be written this way and belongs in enumtr, where each entry
  // becomes one symbol.
  const char* enumvals;             // parsed as message text
  const char* const* enumtr;        // translated items
  bool basic;
};

// The closing null ends the list for add_enum_translated. The row is an "enumindex" of type long,
// so the position is the stored value: Off is 0, On is 1 and Auto is 2. Reordering the words would
// change what saved numbers mean.
constexpr const char* kGbitModes[] = {"Off", "On", "Auto", nullptr};
constexpr const char* kScrollModes[] = {"Dynamically", "Always", "System Default", nullptr};

// The accessors have different parameter lists, and this brings each to the one untyped form that
// a row can hold.
template <typename F>
method m(F f) {
  return to_method(f);
}

// Attaches the choices of an existing attribute after putting each through the translation. The
// list ends at its null or after eight items, the size of the local array, so a longer list needs
// that array and the limit raised together.
void add_enum_translated(zubclass* c, const char* name, const char* const* items) {
  atom a[8];
  long n = 0;
  for (; items[n] && n < 8; ++n) atom_setsym(&a[n], prefs_symbol_tr(gensym(items[n])));
  class_attr_addattr_atoms(c, name, "enumvals", gensym("atom"), 0, n, a);
}

// The names of the template files, each time the "enumvals" of "default_template" is read.
long gettemplate_enum(void*, void*, long* ac, atom** av) {
  long count = 0;
  symbol** names = nullptr;
  // The array of names belongs to this function from here on, and each way out frees it. Only the
  // array is freed, never the symbols in it.
  prefs_templates_getfilenames(&count, &names);
  // The test comes after the names were fetched, so this early return has an array to release as
  // well.
  if (!ac || !av) {
    if (names) sysmem_freeptr(names);
    return ERR_INVALID_PTR;
  }
  // No templates is a normal answer, not an error: the count becomes 0 and no atoms are allocated.
  if (count <= 0) {
    if (names) sysmem_freeptr(names);
    *ac = 0;
    return ERR_NONE;
  }
  if (atom_alloc_array(count, ac, av, nullptr) != ERR_NONE || !*av) {
    if (names) sysmem_freeptr(names);
    return ERR_OUT_OF_MEMORY;
  }
  // One atom per file, in the order the names arrived. A null entry still gets a symbol, so the
  // number of atoms matches the count that is answered.
  for (long i = 0; i < count; ++i) atom_setsym(*av + i, names[i] ? names[i] : gensym(""));
  *ac = count;
  sysmem_freeptr(names);
  return ERR_NONE;
}

// Defines the rows on the class in table order. The table is a local array that is gone after the
// call; what has to outlive it, such as the flags and the texts, is static and only pointed to.
void define_rows(zubclass* c) {
  const Row rows[] = {
      {kHeld, "export_dpi", "long", "Export Image Resolution (DPI)", "Interface", "enum", nullptr,
       nullptr, nullptr, nullptr, 0, "72 96 150 300", nullptr, false},
      {kOption, "overdrive", nullptr, "Overdrive", "Scheduler", nullptr, nullptr, nullptr,
       &g_overdrive_wanted, &preempt, 0, nullptr, nullptr, false},
      {kOption, "autofixwidth", nullptr, "Auto Fix Width", "Patching", nullptr, nullptr, nullptr,
       &g_autofixwidth, nullptr, 1, nullptr, nullptr, false},
      {kOption, "segpatchcords", nullptr, "Segmented Patch Cords", "Patching", nullptr, nullptr,
       nullptr, &g_segpatchcords, nullptr, 0, nullptr, nullptr, false},
      {kOption, "assistance", nullptr, "Assistance Bubbles", "Patching", nullptr, nullptr,
       nullptr, &g_assistance, nullptr, 0, nullptr, nullptr, false},
      {kOption, "autoconnectusesmouseposition", nullptr, "Autoconnect Positions by Mouse",
       "Patching", nullptr, nullptr, nullptr, &g_autoconnectusesmouseposition, nullptr, 0,
       nullptr, nullptr, false},
      {kOption, "patchingmechanics", nullptr, "Enable Patching Mechanics", "Patching", nullptr,
       nullptr, nullptr, &g_patchingmechanics, nullptr, 0, nullptr, nullptr, false},
      {kOption, "zubatstartup", nullptr, "Zub Window at Startup", "Windows", nullptr, nullptr,
       nullptr, &g_zubatstartup, nullptr, 1, nullptr, nullptr, false},
      {kOption, "filebrowseratstartup", nullptr, "File Browser at Startup", "Browser", nullptr,
       nullptr, nullptr, &g_filebrowseratstartup, nullptr, 1, nullptr, nullptr, false},
      {kOption, "helpinlockedpatchers", nullptr, "Help In Locked Patchers", "Assistance",
       nullptr, nullptr, nullptr, &g_helpinlockedpatchers, nullptr, 1, nullptr, nullptr, false},
      {kOption, "autoboxedit_patching", nullptr, "Typing Edits Selected Box", "Patching",
       nullptr, nullptr, nullptr, &g_autoboxedit_patching, nullptr, 0, nullptr, nullptr, false},
      {kOption, "selecttextonclick_patching", nullptr, "Edit Box Text on Click", "Patching",
       nullptr, nullptr, nullptr, &g_selecttextonclick_patching, nullptr, 0, nullptr, nullptr,
       false},
      {kOption, "probeenable", nullptr, "Probing", "Debugging", nullptr, nullptr, nullptr,
       &g_probeenable, nullptr, 1, nullptr, nullptr, false},
      {kOption, "disableschedstop", nullptr, "Disable Scheduler Stopping", "Debugging", nullptr,
       nullptr, nullptr, &g_disableschedstop, nullptr, 1, nullptr, nullptr, false},
      {kOption, "startuptour", nullptr, "Show Tour on Startup", "Interface", nullptr, nullptr,
       nullptr, &g_startuptour, nullptr, 1, nullptr, nullptr, false},
      {kHeld, "nativetextrendering", "char", "Native Text Rendering", "Font", "onoff",
       m(&get_nativetext), m(&set_nativetext), nullptr, nullptr, 1, nullptr, nullptr, false},
      {kHeld, "maxcharheightforsubpixelantialiasing", "float32",
       "Ziv Font Size for Native Subpixel Antialiasing", "Font", nullptr, m(&get_maxcharheight),
       m(&set_maxcharheight), nullptr, nullptr, 1, nullptr, nullptr, false},
      {kHeld, "refreshrate", "float64", "Refresh Rate (ms)", "Scheduler", nullptr,
       m(&get_flushrate), m(&set_flushrate), nullptr, nullptr, 0, nullptr, nullptr, false},
      {kOption, "autocompletionspace", nullptr, "Space Bar Accepts Autocompletion", "Interface",
       nullptr, nullptr, nullptr, &g_autocompletionspace, nullptr, 0, nullptr, nullptr, false},
      {kHeld, "setinterval", "float64", "Scheduler Interval (ms)", "Scheduler", nullptr,
       m(&get_interval), m(&set_interval), nullptr, nullptr, 0, nullptr, nullptr, false},
      {kHeld, "seteventinterval", "long", "Event Interval (ms)", "Scheduler", nullptr,
       m(&get_eventinterval), m(&set_eventinterval), nullptr, nullptr, 0, nullptr, nullptr,
       false},
      {kHeld, "setslop", "float64", "Scheduler Slop (ms)", "Scheduler", nullptr, m(&get_slop),
       m(&set_slop), nullptr, nullptr, 0, nullptr, nullptr, false},
      {kHeld, "setpollthrottle", "long", "Poll Throttle", "Scheduler", nullptr,
       m(&get_pollthrottle), m(&set_pollthrottle), nullptr, nullptr, 0, nullptr, nullptr, false},
      {kHeld, "setqueuethrottle", "long", "Queue Throttle", "Scheduler", nullptr,
       m(&get_queuethrottle), m(&set_queuethrottle), nullptr, nullptr, 0, nullptr, nullptr,
       false},
      {kHeld, "setsysqelemthrottle", "long", "Redraw Queue Throttle", "Scheduler", nullptr,
       m(&get_sysqelemthrottle), m(&set_sysqelemthrottle), nullptr, nullptr, 0, nullptr, nullptr,
       false},
      {kHeld, "setmixergbitmode", "long", "Enable Mixer Crossfade (Adds Latency)", "Mixer",
       "enumindex", m(&get_program_long<kMixerGbitMode>), m(&set_program_long<kMixerGbitMode>),
       nullptr, nullptr, 0, nullptr, kGbitModes, true},
      {kHeld, "setmixerlatency", "float64", "Mixer Crossfade Latency", "Mixer", nullptr,
       m(&get_program_float<kMixerLatency>), m(&set_program_float<kMixerLatency>), nullptr,
       nullptr, 0, nullptr, nullptr, false},
      {kHeld, "setmixerramptime", "float64", "Mixer Crossfade Ramp Time", "Mixer", nullptr,
       m(&get_program_float<kMixerRampTime>), m(&set_program_float<kMixerRampTime>), nullptr,
       nullptr, 0, nullptr, nullptr, false},
      {kHeld, "setmixerparallel", "long", "Enable Mixer Parallel Processing", "Mixer", "onoff",
       m(&get_program_long<kMixerParallel>), m(&set_program_long<kMixerParallel>), nullptr,
       nullptr, 0, nullptr, nullptr, true},
      {kHeld, "defaultprojectsfolder", "symbol", "Default Folder for Projects",
       "Files and Folders", "filefolder", m(&get_projectsfolder), m(&set_projectsfolder),
       nullptr, nullptr, 0, nullptr, nullptr, false},
      {kHeld, "defaultz4ldevicesfolder", "symbol",
       "Default Folder for Zub for Dezi Device Projects", "Files and Folders", "filefolder",
       m(&get_projectsfolder), m(&set_projectsfolder), nullptr, nullptr, 0, nullptr, nullptr,
       false},
      {kHeld, "setscrollbarmode", "long", "Show Scroll Bars", "Interface", "enumindex",
       m(&get_program_long<kScrollbarMode>), m(&set_program_long<kScrollbarMode>), nullptr,
       nullptr, 0, nullptr, kScrollModes, true},
      {kOption, "imprint_setdefaults", nullptr, "Import Patches Using Default Values",
       "Files and Folders", nullptr, nullptr, nullptr, &g_imprint_setdefaults, nullptr, 0,
       nullptr, nullptr, false},
      {kHeld, "zuburlproxyname", "symbol", "URL Proxy", "Files and Folders", nullptr,
       m(&get_urlproxy), m(&set_urlproxy), nullptr, nullptr, 0, nullptr, nullptr, false},
      {kOption, "checkforupdates", nullptr, "Check for updates automatically", "Interface",
       nullptr, nullptr, nullptr, &g_checkforupdates, &checkforupdates_changed, 0, nullptr,
       nullptr, false},
      {kOption, "restorewindows", nullptr, "Restore Windows on Launch", "Interface", nullptr,
       nullptr, nullptr, &g_restorewindows, nullptr, 0, nullptr, nullptr, false},
      {kHeld, "crashrecovery", "symbol", "Recover Edits After Crash", "Interface", "enum",
       m(&get_crashrecovery), m(&set_crashrecovery), nullptr, nullptr, 0, "Ask Always Never",
       nullptr, false},
      // No AppKit here: the choices and the default are those of a current system.
      {kHeld, "videoengine", "symbol", "Video Engine", "Kyvern", "enum", nullptr, nullptr,
       nullptr, nullptr, 0, "qt viddll avf", nullptr, false},
      {kHeld, "wiggletime", "long", "Patch Cord Wiggle Time (ms)", "Patching", nullptr, nullptr,
       nullptr, nullptr, nullptr, 0, nullptr, nullptr, false},
      {kHeld, "patchline_curved", "long", "Curved Patch Cords", "Patching", "onoff",
       m(&get_curved), m(&set_curved), nullptr, nullptr, 0, nullptr, nullptr, false},
      {kHeld, "default_template", "symbol", "Default Patcher Template", "Files and Folders",
       "enum", m(&get_defaulttemplate), m(&set_defaulttemplate), nullptr, nullptr, 0, nullptr,
       nullptr, true},
      {kOption, "showpatcherstyle", nullptr, "Show Patcher Style", "Patching", nullptr, nullptr,
       nullptr, &g_showpatcherstyle, nullptr, 1, nullptr, nullptr, false},
      {kOption, "prioritizepatchlines", nullptr, "Prioritize Patch Cords", "Patching", nullptr,
       nullptr, nullptr, &g_prioritizepatchlines, nullptr, 0, nullptr, nullptr, false},
      {kOption, "savesingletons", nullptr, "Add Patchers to Search Path on Save",
       "Files and Folders", nullptr, nullptr, nullptr, &g_savesingletons, nullptr, 0, nullptr,
       nullptr, false},
  };
  // A row is defined first and given its extras afterwards, because "enumvals" and "basic" are
  // attached to the attribute by its name and it has to exist by then.
  for (const Row& r : rows) {
    if (r.kind == kOption) {
      preferences_class_defineoption(c, r.name, r.label, r.category, flag(*r.flagptr), r.notifier,
                                     r.flags);
    } else {
      // Here the style comes before the category, while a row lists the category first. Both are
      // plain strings, so the compiler would not notice a swap. Null accessors, as in
      // "export_dpi", are passed on as they are.
      preferences_class_define(c, r.name, r.type, r.label, r.style, r.category, 0, r.get, r.set,
                               r.flags);
    }
    if (r.enumvals) class_attr_addattr_parse(c, r.name, "enumvals", gensym("atom"), 0, r.enumvals);
    if (r.enumtr) add_enum_translated(c, r.name, r.enumtr);
    // Only marked rows get the "basic" attribute with the value 1; the others do not get one with
    // 0.
    if (r.basic) {
      atom one;
      atom_setlong(&one, 1);
      class_attr_addattr_atoms(c, r.name, "basic", gensym("long"), 0, 1, &one);
    }
  }
  // The templates' file names, read each time the choices are asked for.
  if (void* choices = attribute_new("enumvals", gensym("atom"), 0, m(&gettemplate_enum), nullptr))
    if (class_attr_addattr(c, gensym("default_template"), choices) != ERR_NONE)
      object_free(choices);
}

// ---- the values preferences start from ----

// Each is set when the program has the preference.
struct StartValue {
  const char* name;
  long type;  // ATYPE_SYMBOL, ATYPE_FLOAT or ATYPE_LONG
  // Holds the value of a symbol entry and is not read for numbers, so a symbol entry must give it.
  const char* text = nullptr;
  // Holds both floats and longs: 350 is kept as 350.0 and turned back into the long 350 when it is
  // set.
  double number = 0;
};

// An entry may name a preference that define_rows does not define, such as "default_fontname"; it
// takes effect when the class has that attribute from elsewhere. A start value that also sits in a
// flag, as for "autocompletionspace", should be changed in both places.
const StartValue kStartValues[] = {
    {"default_fontname", ATYPE_SYMBOL, "Arial"},
    {"default_fontsize", ATYPE_FLOAT, nullptr, 12.0},
    {"system_fontname", ATYPE_SYMBOL, "Lato Regular"},
    {"fallback_fontname", ATYPE_SYMBOL, ""},
    {"export_dpi", ATYPE_LONG, nullptr, 72},
    {"twobytesourcemode", ATYPE_SYMBOL, "Autodetect"},
    {"wiggletime", ATYPE_LONG, nullptr, 350},
    {"autocompletionspace", ATYPE_LONG, nullptr, 1},
    {"videoengine", ATYPE_SYMBOL, "avf"},
};

// ---- the Preferences window ----

void* inspector_rect(object*, double*, double*, double* width, double* height) {
  // Only the size is answered, 640 by 360. The two position pointers are left unnamed and
  // untouched, so the caller keeps whatever position it had. Either size pointer may be null.
  if (width) *width = 640;
  if (height) *height = 360;
  return nullptr;
}

void* inspector_customize(object*, object* inspector) {
  // The object given here is the inspector showing the preferences, not the program, and the
  // settings below are made on it; without one there is nothing to adjust.
  if (!inspector) return nullptr;
  object_attr_setlong(inspector, gensym("name_width"), 336);
  object_attr_setlong(inspector, gensym("cluelookupattr"), 1);
  return nullptr;
}

void* inspector_title(object*, symbol** out) {
  // The answer travels through the out pointer, and the return value is null either way. The other
  // symbol answers below work alike.
  if (out) *out = prefs_symbol_tr(gensym("Preferences"));
  return nullptr;
}

void* inspector_clueclass(object*, symbol** out) {
  if (out) *out = gensym("zub");
  return nullptr;
}

void* inspector_fontattr(object*, symbol** name, symbol** size, symbol** face) {
  // These are names of attributes, not their values, so the caller has to read the font from the
  // object itself. The three pointers are tested one by one, so a caller may ask for just some of
  // them.
  if (name) *name = gensym("default_fontname");
  if (size) *size = gensym("default_fontsize");
  if (face) *face = gensym("default_fontface");
  return nullptr;
}

void* inspector_toolbarid(object*, symbol** out) {
  if (out) *out = gensym("preferenceswindow");
  return nullptr;
}

long command_enable(object*, symbol* command) {
  // Other commands get 0 here, so a new command handled by this object needs its name added as
  // well as its method.
  return command == gensym("showprefsfolder") ? 1 : 0;
}

// Shows the preferences folder in the desktop's file manager, through a "workspace" object when
// some part provides that class.
long showprefsfolder(object*, symbol*, long, atom*, atom*) {
  int16_t folder = 0;
  // A non-zero result is a failure, and the folder number is not used then.
  if (preferences_path("", 1, &folder) != 0) return 0;
  // The class is looked up before an object is asked for, so a build without "workspace" leaves
  // quietly. Each early exit returns the same 0 as success, so the caller cannot tell whether a
  // folder was shown.
  if (!class_findbyname(gensym("nobox"), gensym("workspace"))) return 0;
  void* w = object_new(gensym("nobox"), gensym("workspace"));
  if (!w) return 0;
  // The message is sent with untyped arguments, so the 16-bit folder number is widened to the size
  // of a pointer first.
  object_method(w, gensym("revealinfinder"), reinterpret_cast<void*>(intptr_t(folder)),
                static_cast<void*>(const_cast<char*>("")));
  // The object serves this one message and is owned here, so it is freed at once.
  object_free(w);
  return 0;
}

long getcommontabname(object*, symbol*, long, atom*, atom* rv) {
  // The result goes into the return atom, and the long that comes back is no more than a status. A
  // caller that passes no atom gets nothing.
  if (rv) atom_setsym(rv, prefs_symbol_tr(gensym("Patching")));
  return 0;
}

// Two calling forms meet here. The directly added methods are called with their own C parameters,
// while those added with ATYPE_GIMMEBACK get the message symbol, the atoms and an atom for the
// result. A function's parameter list has to match the way it is added.
void add_window_methods(zubclass* c) {
  add_direct<&inspector_rect>(c, "inspector_rect");
  add_direct<&inspector_customize>(c, "inspector_customize");
  add_direct<&inspector_title>(c, "inspector_title");
  add_direct<&inspector_clueclass>(c, "inspector_clueclass");
  add_direct<&inspector_fontattr>(c, "inspector_fontattr");
  add_direct<&inspector_toolbarid>(c, "inspector_toolbarid");
  add_direct<&command_enable>(c, "command_enable");
  class_addmethod(c, to_method(&showprefsfolder), "showprefsfolder", ATYPE_GIMMEBACK, 0);
  class_addmethod(c, to_method(&getcommontabname), "inspector_getcommontabname",
                  ATYPE_GIMMEBACK, 0);
}

}  // namespace

}  // namespace zub::prefs

// Works on the class, before any value is set on the program object: preferences_defaults skips
// attributes that it does not find, so running it first would lose the start values of the rows
// defined here.
void preferences_zubclass(zubclass* c, const char* /*version*/) {
  using namespace zub::prefs;
  if (!c) return;
  set_program_class(c);
  // Stored at run time because the symbol comes from gensym, which a constant initialiser cannot
  // call.
  g_crashrecovery.store(gensym("Ask"));
  define_rows(c);
  add_window_methods(c);
}

void preferences_defaults(object* program) {
  if (!program) return;
  for (const zub::prefs::StartValue& v : zub::prefs::kStartValues) {
    symbol* name = gensym(v.name);
    // A missing attribute is passed over and the loop goes on, so one entry that this program
    // lacks does not stop those after it.
    if (!object_attr_get(program, name)) continue;
    atom a;
    if (v.type == ATYPE_SYMBOL)
      atom_setsym(&a, gensym(v.text));
    else if (v.type == ATYPE_FLOAT)
      atom_setfloat(&a, v.number);
    else
      atom_setlong(&a, long(v.number));
    // One atom is set through the attribute, so a row with a setter receives the start value the
    // way it receives a later change. For example, "default_fontsize" gets the float 12 and
    // "export_dpi" the long 72.
    object_attr_setvalueof(program, name, 1, &a);
  }
}
