// Preferences: the user's settings, kept as attributes of the program object's class ("zub") and
// saved as the file "zubpreferences.zubpref" in the preferences folder.
//
// A preference is an attribute with attributes of its own: "label", "category", "style",
// "enumvals", "basic", "optionpointer" (the address of the 8-bit flag of an option preference),
// "notifier" (a function told of an option's change), "invisible" and "save". The flags word of
// the define calls says 1: not shown, 2: not saved.
//
// The file is read once at start-up: each key sets the attribute of that name, and a key that no
// part defines (yet) becomes an invisible, saved attribute of its own, so that a part defined
// later takes the value over and a value of a part that is not loaded survives the run. Every
// change of a saved preference queues one save on the main thread (any number of changes in one
// pass make one save), and shutdown saves once more. The file is replaced in one step: a crash in
// the middle of a save leaves the old file whole.
//
// Option flags are read and written as atomic bytes: other threads read some of them
// ("overdrive", "disableschedstop") while the main thread changes them.
//
// Threads: main thread, except the option flags and the "save" test of the watcher.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct dictionary;

// Told of an option's change with (attribute, new value), after the flag changed.
typedef void (*preferences_notifyfn)(void* attr, long value);
// Told with (1, preferences folder) after the start-up restore and (2, folder) after each save.
typedef void (*preferences_clientfn)(long what, int16_t folder);

// Bits of the flags word of the define calls.
enum : long {
  PREFERENCES_FLAG_INVISIBLE = 1,
  PREFERENCES_FLAG_DONTSAVE = 2,
};

// Defining. Each answers the attribute (null when it cannot be made). On the program object's
// class: a preference that exists already (made by the restore, say) gets the attributes of
// attribute, and its new setter is called with the value it holds, so that it takes that value
// over.
ZUB_API void* preferences_define(const char* name, const char* type, const char* label,
                                 const char* style, const char* category, long attrflags,
                                 method get, method set, long flags);
ZUB_API void* preferences_defineoption(const char* name, const char* label, const char* category,
                                       char* ptr, preferences_notifyfn notify, long flags);
// The same on a given class, always making a new attribute.
ZUB_API void* preferences_class_define(zubclass* c, const char* name, const char* type,
                                       const char* label, const char* style,
                                       const char* category, long attrflags, method get,
                                       method set, long flags);
ZUB_API void* preferences_class_defineoption(zubclass* c, const char* name, const char* label,
                                             const char* category, char* ptr,
                                             preferences_notifyfn notify, long flags);
// Adds the attributes of attribute in this order: category, label, style, "optionpointer",
// "notifier", the invisible handling, "save".
ZUB_API void preferences_addattrattrs(zubclass* c, const char* name, const char* label,
                                      const char* category, const char* style, char* ptr,
                                      preferences_notifyfn notify, long flags);
// An attribute of attribute of type "pointer" holding the address: 0, or -1 without such
// attribute.
ZUB_API zub_err class_attr_addattr_pointer(zubclass* c, const char* attrname, const char* name,
                                           void* ptr);
// The program object's class (null before it is built).
ZUB_API zubclass* preferences_class(void);

// The accessors of option preferences: one long, the flag's value as a signed byte; setting
// stores the first atom truncated to 8 bits (0 without one), then tells the notifier.
ZUB_API long preferences_attr_getoption(void* x, void* attr, long* ac, atom** av);
ZUB_API long preferences_attr_setoption(void* x, void* attr, long ac, atom* av);

// Reading and writing by name on the program object. A missing preference answers 0, the empty
// symbol or an error; setting one changes nothing.
ZUB_API symbol* preferences_getsym(const char* name);
ZUB_API long preferences_getlong(const char* name);
ZUB_API char preferences_getchar(const char* name);
ZUB_API zub_err preferences_getatoms(const char* name, long* ac, atom** av);
ZUB_API zub_err preferences_setsym(const char* name, symbol* value);
ZUB_API zub_err preferences_setlong(const char* name, long value);
ZUB_API zub_err preferences_setchar(const char* name, char value);
ZUB_API zub_err preferences_setatoms(const char* name, long ac, atom* av);
// The key as the start-up restore read it: -1 when nothing was restored, else the dictionary's
// answer.
ZUB_API zub_err preferences_getatomforkey(symbol* key, atom* value);

ZUB_API symbol* preferences_getdefaultfontname(void);
ZUB_API double preferences_getdefaultfontsize(void);
ZUB_API symbol* preferences_getsystemfontname(void);
ZUB_API symbol* preferences_getsystemfontname_style(long bold, long italic);

// A dictionary file of that name in the preferences folder: the folder look-up's error, or the
// write's or the read's.
ZUB_API zub_err preferences_writedictionary(dictionary* d, const char* filename);
ZUB_API zub_err preferences_readdictionary(const char* filename, dictionary** d);
ZUB_API void preferences_addclient(preferences_clientfn fn);

// The reader and the writer, also used by the object defaults with their own file and key.
// Restore: 0, with the file's dictionary and the key's sub-dictionary handed to the caller (who
// frees the file's; null places free it here); -1 when the file cannot be read or lacks the key.
ZUB_API zub_err preferences_restore(void* x, const char* filename, symbol* key, int16_t path,
                                    dictionary** filedict, dictionary** keydict);
// Save flags: 1 writes every attribute (not only those marked "save"); 2 leaves out an attribute
// whose value equals its class's prototype value.
ZUB_API zub_err preferences_savefile(void* x, symbol* key, const char* filename, int16_t path,
                                     long flags);
// The same text into a new handle of the caller's (freed with sysmem_freehandle).
ZUB_API zub_err preferences_savetohandle(void* x, symbol* key, char*** text, long flags);
ZUB_API void preferences_savenow(void);
// 1 for the keys that a restore skips.
ZUB_API long preferences_obsolete(symbol* name);

// Life cycle (start-up and shutdown steps, and the program object's class).
void preferences_zubclass(zubclass* c, const char* version);
void preferences_defaults(object* program);
void preferences_preload();
void preferences_startup();
void preferences_shutdown();

// The Overdrive command: switches the scheduler's polling (the timer thread polls while on),
// stores the state as both the current and the wanted overdrive and checks the menu command.
void zub_overdrive(void* program, long value);
// Overdrive locks (message tracing takes one): overdrive is off from the first lock until the
// last is released, which applies the "overdrive" setting again.
void zub_lockoverdrive(void* program, long unused);
void zub_unlockoverdrive(void* program, long unused);

namespace zub {

// The option flags other parts read.
uint8_t pref_overdrive_wanted();
bool pref_zubatstartup();
bool pref_disableschedstop();

// Where the obsolete keys, core preferences and attribute orders live, for tests: forgets the
// restored dictionaries, the clients and the watcher (never the class's preferences).
void preferences_reset_for_tests();

// The order in which attributes were defined on a class or added to an object: the writer lists
// them in it, then the rest in name order, so that the file is the same on every run.
void attrorder_note(const void* owner, symbol* name);

}  // namespace zub
