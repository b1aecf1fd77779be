/*
 * Keeps preferences as attributes of the program object's class and carries their values between
 * that object, a dictionary file and option flags held as single bytes. Startup restores the file,
 * tells the clients and only then attaches a watcher; after that, a change to an attribute marked
 * "save" queues a save, and shutdown drops the watcher and saves once more. A preference may be
 * defined after the restore has already made its attribute, and the definition then takes the
 * restored value over. The file's dictionary, the client list and the watcher live in one shared
 * state.
 */
#include "app/preferences.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/program.h"
#include "app/prefs_internal.h"
#include "app/prefservices.h"
#include "kernel/containers/dictionary.h"
#include "kernel/files/dictfiles.h"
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
#include "kernel/runtime/registry.h"
#include "kernel/sched/qelem.h"
#include "kernel/sched/timer.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"

namespace zub::prefs {

namespace {

// Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
// class as it was set up before the store.
std::atomic<zubclass*> g_class{nullptr};

// ---- the process-wide state of the preferences ----

struct State {
  dictionary* filedict = nullptr;  // read from the file at start-up, kept until shutdown
  // Belongs to filedict and is not freed on its own; both pointers have to be cleared together.
  dictionary* keydict = nullptr;   // its "preferences" sub-dictionary
  object* watcher = nullptr;
  std::vector<preferences_clientfn> clients;
};
State g;

// The file and its key.
constexpr const char* kFileName = "zubpreferences.zubpref";

// ---- the watcher ----

struct prefs_watcher {
  object ob;
  qelem* save;
};

// Stays null when the class could not be made, and startup then goes on without a watcher.
zubclass* g_watcher_class = nullptr;

void watcher_save(prefs_watcher*) { preferences_savenow(); }

void* watcher_new() {
  auto* x = static_cast<prefs_watcher*>(object_alloc(g_watcher_class));
  if (!x) return nullptr;
  // May be null on failure; the notify and free methods both test for that.
  x->save = qelem_new(x, to_method(&watcher_save));
  return x;
}

// The qelem was made with x as its argument, so it has to go before x does.
void watcher_free(prefs_watcher* x) {
  if (x->save) qelem_free(x->save);
  x->save = nullptr;
}

// Any thread: a change of an attribute marked "save" queues one save on the main thread.
long watcher_notify(prefs_watcher* x, symbol*, symbol* msg, void*, void* data) {
  if (msg != gensym("attr_modified") || !data || !object_valid(data)) return 0;
  // Reads the mark that preferences_addattrattrs puts on the attribute; where that is 0, the
  // change queues nothing.
  if (object_attr_getlong(data, gensym("save")) != 0 && x->save) qelem_set(x->save);
  return 0;
}

void make_watcher_class() {
  static std::once_flag once;
  // A failed attempt uses up the once flag too, so the class isn't tried again later in the
  // process.
  std::call_once(once, [] {
    zubclass* c = class_new("preferences_watcher", to_method(&watcher_new),
                            to_method(&watcher_free), long(sizeof(prefs_watcher)), nullptr, 0);
    if (!c) return;
    add_direct<&watcher_notify>(c, "notify");
    // The same name space that preferences_startup gives when it creates the watcher by class
    // name.
    class_register(gensym("nobox"), c);
    g_watcher_class = c;
  });
}

// Clients get 1 after the restore at startup and 2 after a save.
void call_clients(long what, int16_t folder) {
  // A client may add clients: walk a copy.
  const std::vector<preferences_clientfn> clients = g.clients;
  for (preferences_clientfn fn : clients)
    if (fn) fn(what, folder);
}

int16_t prefs_folder(bool* found) {
  int16_t folder = 0;
  *found = preferences_path("", 1, &folder) == 0;
  return folder;
}

// ---- defining ----

symbol* quoted_label(const char* label) {
  symbol* tr = prefs_symbol_tr(gensym(label));
  // Falls back to the untranslated label when the translation gives no text.
  const char* text = tr && tr->name ? tr->name : label;
  return gensym(hook(&ContentServices::mayquote)(text));
}

void add_sym(zubclass* c, const char* attrname, const char* name, symbol* value) {
  atom a;
  atom_setsym(&a, value);
  class_attr_addattr_atoms(c, attrname, name, gensym("symbol"), 0, 1, &a);
}

void add_long(zubclass* c, const char* attrname, const char* name, long value) {
  atom a;
  // The value is cut to 32 bits first: 0x100000001 is stored as 1.
  atom_setlong(&a, int32_t(value));
  class_attr_addattr_atoms(c, attrname, name, gensym("long"), 0, 1, &a);
}

// Changes an entry that is already there, where add_long adds one; callers check with
// class_attr_attr_get first.
void set_long_attrattr(zubclass* c, const char* attrname, const char* name, long value) {
  atom a;
  atom_setlong(&a, int32_t(value));
  class_attr_attr_setvalueof(c, gensym(attrname), gensym(name), 1, &a);
}

// Hands the value the attribute holds now to a new setter, so that a preference defined after the
// restore takes the restored value over.
void pass_value(zubclass* c, void* attr, method set) {
  object* x = program();
  // Only the program object holds a restored value, so a definition on another class has nothing
  // to hand over.
  if (!x || !set || object_class(x) != c) return;
  long ac = 0;
  atom* av = nullptr;
  if (object_attr_getvalueof(x, attr_getname(static_cast<_attr*>(attr)), &ac, &av) == ERR_NONE &&
      ac > 0 && av)
    invoke<long>(set, x, attr, ac, av);
  // The atoms are the caller's to free, also when the count was 0 or the setter wasn't called.
  if (av) sysmem_freeptr(av);
}

}  // namespace

zubclass* program_class() { return g_class.load(std::memory_order_acquire); }
void set_program_class(zubclass* c) { g_class.store(c, std::memory_order_release); }
object* program() { return reinterpret_cast<object*>(zub_program()); }

// Makes room for a getter's answer; on true, *av can be written, and the getter still fills in the
// value.
bool answer_room(long* ac, atom** av) {
  if (!ac || !av) return false;
  return atom_alloc(ac, av, nullptr) == ERR_NONE && *av;
}

// Without reuse, or for a name the class lacks, this makes a new attribute with the given methods.
// With reuse, an attribute of that name stays in place, its description is refreshed and its
// methods are swapped for the given ones; null methods leave the present ones alone.
void* define_on(zubclass* c, const char* name, const char* type, const char* label,
                const char* style, const char* category, long attrflags, method get, method set,
                long flags, bool reuse) {
  if (!c || !name || !*name) return nullptr;
  void* attr = reuse ? class_attr_get(c, gensym(name)) : nullptr;
  if (!attr) {
    attr = attribute_new(name, type ? gensym(type) : nullptr, attrflags, get, set);
    if (!attr) return nullptr;
    if (class_addattr(c, attr) != ERR_NONE) {
      // The class did not take the attribute, so it is still ours to free.
      object_free(attr);
      return nullptr;
    }
    attrorder_note(c, gensym(name));
    preferences_addattrattrs(c, name, label, category, style, nullptr, nullptr, flags);
    return attr;
  }
  preferences_addattrattrs(c, name, label, category, style, nullptr, nullptr, flags);
  if (set) {
    // The value has to be read while the old getter is in place; with the new getter installed
    // first, the read would ask the new storage instead of the restored value.
    pass_value(c, attr, set);
    attr_setmethod(static_cast<_attr*>(attr), gensym("set"), set);
  }
  if (get) attr_setmethod(static_cast<_attr*>(attr), gensym("get"), get);
  return attr;
}

}  // namespace zub::prefs

// ---- the option flags the kernel reads ----

namespace zub::prefs {
// Defined with the core table.
extern uint8_t g_overdrive_wanted;
extern uint8_t g_zubatstartup;
extern uint8_t g_disableschedstop;
}  // namespace zub::prefs

namespace zub {

uint8_t pref_overdrive_wanted() {
  // Pairs with the release store in zub_overdrive.
  return __atomic_load_n(&prefs::g_overdrive_wanted, __ATOMIC_ACQUIRE);
}
bool pref_zubatstartup() { return __atomic_load_n(&prefs::g_zubatstartup, __ATOMIC_ACQUIRE); }
bool pref_disableschedstop() {
  return __atomic_load_n(&prefs::g_disableschedstop, __ATOMIC_ACQUIRE);
}

void preferences_reset_for_tests() {
  using prefs::g;
  if (g.watcher) {
    // Detached before it is freed, so that the program object does not keep a registration for a
    // dead watcher.
    if (object* p = prefs::program()) object_detach_byptr(g.watcher, p);
    object_free(g.watcher);
  }
  if (g.filedict) object_free(g.filedict);
  // Also empties the client list and clears keydict, which pointed into the dictionary just freed.
  g = prefs::State{};
}

}  // namespace zub

// ---- defining ----

void* preferences_define(const char* name, const char* type, const char* label, const char* style,
                         const char* category, long attrflags, method get, method set,
                         long flags) {
  // Reuse is on here because the restore may already have made the attribute in this class.
  return zub::prefs::define_on(preferences_class(), name, type, label, style, category, attrflags,
                               get, set, flags, true);
}

void* preferences_class_define(zubclass* c, const char* name, const char* type, const char* label,
                               const char* style, const char* category, long attrflags,
                               method get, method set, long flags) {
  return zub::prefs::define_on(c, name, type, label, style, category, attrflags, get, set, flags,
                               false);
}

namespace {

// Like define_on, but the value lives in the caller's byte at ptr. Without ptr the attribute gets
// no get and set methods from here, and one that exists keeps those it has.
void* define_option(zubclass* c, const char* name, const char* label, const char* category,
                    char* ptr, preferences_notifyfn notify, long flags, bool reuse) {
  if (!c || !name || !*name) return nullptr;
  void* attr = reuse ? class_attr_get(c, gensym(name)) : nullptr;
  const method get = ptr ? zub::to_method(&preferences_attr_getoption) : nullptr;
  const method set = ptr ? zub::to_method(&preferences_attr_setoption) : nullptr;
  // Remembered now, because attr is also non-null after a new attribute has been made below.
  bool existed = attr != nullptr;
  if (!attr) {
    attr = attribute_new(name, gensym("char"), 0, get, set);
    if (!attr) return nullptr;
    if (class_addattr(c, attr) != ERR_NONE) {
      object_free(attr);
      return nullptr;
    }
    zub::attrorder_note(c, gensym(name));
  }
  // Has to come before pass_value: the setter finds the flag through the "optionpointer" entry
  // added here, and without it would return ERR_GENERIC and lose the restored value. The notifier
  // is in place by then too, so taking the value over calls it.
  preferences_addattrattrs(c, name, label, category, "onoff", ptr, notify, flags);
  if (existed && ptr) {
    // Made by the restore: the flag takes the value read from the file, and from now on the
    // attribute reads and writes the flag.
    zub::prefs::pass_value(c, attr, set);
    attr_setmethod(static_cast<_attr*>(attr), gensym("set"), set);
    attr_setmethod(static_cast<_attr*>(attr), gensym("get"), get);
  }
  return attr;
}

}  // namespace

void* preferences_defineoption(const char* name, const char* label, const char* category,
                               char* ptr, preferences_notifyfn notify, long flags) {
  return define_option(preferences_class(), name, label, category, ptr, notify, flags, true);
}

void* preferences_class_defineoption(zubclass* c, const char* name, const char* label,
                                     const char* category, char* ptr,
                                     preferences_notifyfn notify, long flags) {
  return define_option(c, name, label, category, ptr, notify, flags, false);
}

void preferences_addattrattrs(zubclass* c, const char* name, const char* label,
                              const char* category, const char* style, char* ptr,
                              preferences_notifyfn notify, long flags) {
  using namespace zub::prefs;
  // The entries hang on an attribute of the class, so it must have been added before this call;
  // otherwise nothing happens.
  if (!c || !name || !class_attr_get(c, gensym(name))) return;
  if (category && *category) add_sym(c, name, "category", zub::prefs_symbol_tr(gensym(category)));
  if (label && *label) add_sym(c, name, "label", quoted_label(label));
  if (style && *style) add_sym(c, name, "style", gensym(style));
  // Keeps the address, not a copy of the byte, so the flag must live as long as the option is read
  // or set.
  if (ptr) class_attr_addattr_pointer(c, name, "optionpointer", ptr);
  if (notify)
    class_attr_addattr_pointer(c, name, "notifier",
                               reinterpret_cast<void*>(reinterpret_cast<intptr_t>(notify)));
  // Without the flag, an "invisible" entry left by an earlier definition is turned back to 0; if
  // there is none, none is added.
  if (flags & PREFERENCES_FLAG_INVISIBLE)
    add_long(c, name, "invisible", 1);
  else if (class_attr_attr_get(c, gensym(name), gensym("invisible")))
    set_long_attrattr(c, name, "invisible", 0);
  // Saving is the default. The mark decides whether the watcher reacts to a change of this
  // attribute.
  if (!(flags & PREFERENCES_FLAG_DONTSAVE))
    add_long(c, name, "save", 1);
  else if (class_attr_attr_get(c, gensym(name), gensym("save")))
    // A preference that is never saved stays out of the file even when a restore marked it.
    set_long_attrattr(c, name, "save", 0);
}

zub_err class_attr_addattr_pointer(zubclass* c, const char* attrname, const char* name, void* ptr) {
  if (!c || !attrname || !name || !class_attr_get(c, gensym(attrname))) return ERR_GENERIC;
  atom a;
  // Stored as an object atom, which is how attrattr_pointer takes it out again.
  atom_setobj(&a, ptr);
  return class_attr_addattr_atoms(c, attrname, name, gensym("pointer"), 0, 1, &a);
}

zubclass* preferences_class(void) { return zub::prefs::program_class(); }

// ---- option accessors ----

namespace {

void* attrattr_pointer(void* attr, const char* name) {
  // Null stands for every failure: no attribute, no such entry or an empty value. Callers treat it
  // as "not set".
  if (!attr || !zub::object_valid(attr)) return nullptr;
  long ac = 0;
  atom* av = nullptr;
  void* p = nullptr;
  if (object_attr_getvalueof(attr, gensym(name), &ac, &av) == ERR_NONE && ac > 0 && av)
    p = atom_getobj(av);
  if (av) sysmem_freeptr(av);
  return p;
}

}  // namespace

long preferences_attr_getoption(void*, void* attr, long* ac, atom** av) {
  if (!zub::prefs::answer_room(ac, av)) return ERR_OUT_OF_MEMORY;
  // Read as a signed byte, so a flag holding 0xFF answers -1.
  auto* flag = static_cast<int8_t*>(attrattr_pointer(attr, "optionpointer"));
  // Without a flag there is nothing to answer but 0.
  atom_setlong(*av, flag ? __atomic_load_n(flag, __ATOMIC_ACQUIRE) : 0);
  *ac = 1;
  return ERR_NONE;
}

long preferences_attr_setoption(void*, void* attr, long ac, atom* av) {
  auto* flag = static_cast<int8_t*>(attrattr_pointer(attr, "optionpointer"));
  if (!flag) return ERR_GENERIC;
  // Only the low byte is kept: 256 stores 0 and 200 stores -56. A call without arguments stores 0.
  const auto value = int8_t(ac > 0 && av ? atom_getlong(av) : 0);
  // Stored before the notifier runs, so a notifier that reads the flag sees the new value.
  __atomic_store_n(flag, value, __ATOMIC_RELEASE);
  if (void* n = attrattr_pointer(attr, "notifier"))
    reinterpret_cast<preferences_notifyfn>(reinterpret_cast<intptr_t>(n))(attr, long(value));
  return ERR_NONE;
}

// ---- by name ----

symbol* preferences_getsym(const char* name) {
  // Gives the empty symbol instead of null when there is no program object, name or value, so
  // callers can use the result without a test.
  object* x = zub::prefs::program();
  if (!x || !name) return gensym("");
  symbol* s = object_attr_getsym(x, gensym(name));
  return s ? s : gensym("");
}

long preferences_getlong(const char* name) {
  object* x = zub::prefs::program();
  // 0 also stands for a missing program object or name; a caller can't tell that from a stored 0.
  return x && name ? object_attr_getlong(x, gensym(name)) : 0;
}

char preferences_getchar(const char* name) {
  object* x = zub::prefs::program();
  return x && name ? char(object_attr_getchar(x, gensym(name))) : 0;
}

zub_err preferences_getatoms(const char* name, long* ac, atom** av) {
  object* x = zub::prefs::program();
  if (!x || !name) return ERR_GENERIC;
  return object_attr_getvalueof(x, gensym(name), ac, av);
}

namespace {

// Sets only an attribute the program object has.
zub_err set_existing(const char* name, long ac, atom* av) {
  object* x = zub::prefs::program();
  if (!x || !name || !object_attr_get(x, gensym(name))) return ERR_GENERIC;
  return object_attr_setvalueof(x, gensym(name), ac, av);
}

}  // namespace

zub_err preferences_setsym(const char* name, symbol* value) {
  atom a;
  // A null symbol is stored as the empty one, matching what preferences_getsym gives back.
  atom_setsym(&a, value ? value : gensym(""));
  return set_existing(name, 1, &a);
}

zub_err preferences_setlong(const char* name, long value) {
  atom a;
  atom_setlong(&a, int32_t(value));
  return set_existing(name, 1, &a);
}

zub_err preferences_setchar(const char* name, char value) {
  atom a;
  // Goes through int8_t so the sign doesn't depend on whether the platform's char is signed: 0xFF
  // is set as -1 everywhere.
  atom_setlong(&a, int32_t(int8_t(value)));
  return set_existing(name, 1, &a);
}

zub_err preferences_setatoms(const char* name, long ac, atom* av) {
  return set_existing(name, ac, av);
}

zub_err preferences_getatomforkey(symbol* key, atom* value) {
  // Looks in the dictionary kept from the file, not at the program object's attributes. There is
  // none before the restore or after shutdown, and the call then fails.
  if (!zub::prefs::g.keydict) return ERR_GENERIC;
  return dictionary_getatom(zub::prefs::g.keydict, key, value);
}

symbol* preferences_getdefaultfontname(void) {
  return gensym("Arial");
}
double preferences_getdefaultfontsize(void) { return 12.0; }
symbol* preferences_getsystemfontname(void) {
  return gensym("Lato Regular");
}
symbol* preferences_getsystemfontname_style(long bold, long italic) {
  if (bold && italic) return gensym("Lato Heavy Italic");
  if (bold) return gensym("Lato Heavy");
  if (italic) return gensym("Lato Italic");
  return gensym("Lato Regular");
}

// ---- dictionary files and clients ----

zub_err preferences_writedictionary(dictionary* d, const char* filename) {
  int16_t folder = 0;
  if (zub_err err = preferences_path("", 1, &folder)) return err;
  // The name is checked before anything is written; one that is not a plain file name gives
  // ERR_GENERIC.
  if (!zub::prefs::plain_file_name(filename)) return ERR_GENERIC;
  return zub::prefs::write_dictionary_file(d, filename, folder);
}

zub_err preferences_readdictionary(const char* filename, dictionary** d) {
  // Cleared first, so the early returns below leave the caller with null and not an old pointer.
  if (d) *d = nullptr;
  int16_t folder = 0;
  if (zub_err err = preferences_path("", 1, &folder)) return err;
  if (!zub::prefs::plain_file_name(filename)) return ERR_GENERIC;
  return dictionary_read(filename, folder, d);
}

void preferences_addclient(preferences_clientfn fn) {
  // Duplicates are not filtered: a function added twice is called twice for each event.
  if (fn) zub::prefs::g.clients.push_back(fn);
}

// ---- life cycle ----

void preferences_preload() {
  zub::hook(&zub::PrefServices::translation_initpreferences)();
  int16_t folder = 0;
  // The result is dropped; startup asks for the folder again and stops there if it isn't found.
  preferences_path("", 1, &folder);
}

void preferences_startup() {
  using namespace zub::prefs;
  bool found = false;
  const int16_t folder = prefs_folder(&found);
  if (!found) return;
  object* x = program();
  if (!x) return;
  // A second startup does not read the file again while its dictionary is held, but it still calls
  // the clients. When the restore fails, the defaults are used.
  if (!g.filedict) {
    if (preferences_restore(x, kFileName, gensym("preferences"), folder, &g.filedict, &g.keydict) !=
        ERR_NONE)
      preferences_defaults(x);
  }
  call_clients(1, folder);
  // Attached last, so that values set by the restore or by clients during startup do not reach the
  // watcher and queue a save.
  if (!g.watcher) {
    make_watcher_class();
    if (g_watcher_class) {
      g.watcher = static_cast<object*>(object_new(gensym("nobox"), gensym("preferences_watcher")));
      if (g.watcher) object_attach_byptr_register(g.watcher, x, gensym("nobox"));
    }
  }
}

// Runs from the watcher's qelem and from shutdown. Without a folder or a program object it returns
// without writing or calling the clients.
void preferences_savenow(void) {
  using namespace zub::prefs;
  bool found = false;
  const int16_t folder = prefs_folder(&found);
  object* x = program();
  if (!found || !x) return;
  preferences_savefile(x, gensym("preferences"), kFileName, folder, 0);
  call_clients(2, folder);
}

void preferences_shutdown() {
  using namespace zub::prefs;
  // The watcher goes first, so nothing that happens during the last save can queue another one.
  if (g.watcher) {
    if (object* p = program()) object_detach_byptr(g.watcher, p);
    object_free(g.watcher);
    g.watcher = nullptr;
  }
  // Saves even when no change was seen, which also covers a save that was still queued when the
  // watcher was freed.
  preferences_savenow();
  if (g.filedict) object_free(g.filedict);
  g.filedict = nullptr;
  // Not freed, only cleared, since it went with filedict.
  g.keydict = nullptr;
}

// ---- overdrive ----

void zub_overdrive(void*, long value) {
  // Any nonzero value means on. With overdrive off, a value of 5 calls sched_preempt(0, 1), turns
  // the scheduler's overdrive on, stores 1 as the wanted flag and gives the menu command state 1.
  const bool on = value != 0;
  // Read before the switch below, because sched_preempt is given both the old and the new state.
  const bool was = zub::sched_overdrive();
  sched_preempt(was ? 1 : 0, on ? 1 : 0);
  zub::sched_setoverdrive(on);
  __atomic_store_n(&zub::prefs::g_overdrive_wanted, uint8_t(on ? 1 : 0), __ATOMIC_RELEASE);
  zub::hook(&zub::AppServices::menu_command_setstate)("overdrive", on ? 1 : 0);
}
