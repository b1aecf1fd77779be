// Hooks through which the kernel reaches subsystems that sit above it (the application shell,
// files and paths, patchers, ...). The application fills each table with the real functions
// at start-up; tests fill them with doubles (tests/support). A table entry that is null falls
// back to the default noted beside it.
#pragma once

#include <cstddef>
#include <cstdint>

struct object;
struct atom;
struct symbol;
struct messlist;
struct zubclass;
struct sysfile_handle;

namespace zub {

// Application shell: the console sink, the system log and the main-thread pump.
struct AppServices {
  // Stores one console row (kind 0 post, 1 error, 2 warning, 3 bug report).
  // Default: the row goes to the system log.
  void (*poststring)(object* obj, int kind, int flags, const char* text);
  // Called when an object that left console rows is freed. Default: nothing.
  void (*consolepurge)(object* obj);
  // The debug output (start-up failures, "hate"). Default: standard error.
  void (*debugoutput)(const char* text);
  // The main-thread pump's pending flags; callable from any thread. Default: nothing.
  void (*trigger_scheddequeue)();
  void (*trigger_sysqelemdequeue)();
  void (*trigger_schedpoll)();
  // Shows the console window, making it when needed. Default: nothing.
  void (*show_console)();
  // The preference "zubatstartup": show the console at start-up. Default: off.
  bool (*console_at_startup)();
  // Overdrive locks: overdrive is off while any is held; unlocking re-applies the setting.
  // Default: nothing.
  void (*lockoverdrive)();
  void (*unlockoverdrive)();
  // Sets the check state of every menu item bound to the command; -1 for an unknown command.
  // Default: -1.
  int32_t (*menu_command_setstate)(const char* command, int32_t state);
  // The program's debugging switch (`g_zub_debug`, set by the program object's "dbug"
  // message): extra console lines are posted while it is on. Default: off.
  bool (*debug_enabled)();
};

// Patcher documents, boxes and watchpoints.
struct PatcherServices {
  // The patcher that holds the object when it is a box; null otherwise. Default: null.
  object* (*jbox_get_patcher)(object* obj);
  // Shows the text as an error in the patcher window's message bar, with the console as
  // fallback. Default: the text becomes an error row of the object on the console.
  void (*jpatcher_error_obtrusive)(object* patcher, object* obj, const char* text,
                                   object* owner, const char* link, int32_t flags);
  // Redraws every watchpoint and the watchpoints window. Default: nothing.
  void (*wiretap_redraw)();
  // The object held by a box, or null (a box that failed to make its object). Direct dispatch
  // and attribute access retry on it when an object box does not answer. Default: null.
  object* (*jbox_get_object)(object* box);
};

// Built-in objects: the error listeners.
struct BuiltinServices {
  // Hands an error text (with its source object or null) to every subscribed error listener.
  // Default: nothing, as when no listener is subscribed.
  void (*error_dispatch)(object* obj, const char* text);
};

// Parts of the object runtime that come after the console calls: the obex store, the text
// form of atoms and the message debugger.
struct RuntimeServices {
  // The box that holds the object: the entry "#B" of its obex. Default: null.
  object* (*object_box)(object* obj);
  // Appends the plain text form of one atom and a blank to the zero-terminated text in a
  // buffer of `size` bytes, cutting what does not fit. Default: appendatom_standin.
  void (*appendatom)(const atom* a, char* text, size_t size);
  // Whether the message debugger is stopped in stepping mode. Default: no.
  bool (*msg_debug_canstep)();
  // Tells a stopped message debugger to continue past its breaks. Default: nothing.
  void (*msg_debug_autocontinue)();
  // Frees the calling thread's outlet send record; called when a scheduler thread started by
  // systhread_create ends. Default: nothing.
  void (*outlet_thread_destroy)();
};

// Files, paths and plug-in loading: how a class that is not loaded yet is found and loaded by
// name. File types are four-character codes, the first character in the high byte.
struct FileServices {
  // Finds a file by name through the search path: 0 when found, with the folder's path id and
  // the file's type; non-zero when not found. A null type list with a count of 0 accepts any
  // type. Default: nothing is ever found (-1).
  int16_t (*locatefile_extended)(char* name, int16_t* outvol, uint32_t* outtype,
                                 const uint32_t* typelist, int16_t numtypes);
  // Loads a plug-in bundle and runs its entry point so that it registers its classes: 0 on
  // success; the loader reports its own failures. Default: -1.
  int32_t (*external_load)(const char* filename, int16_t path);
  // Writes into `buffer` (512 bytes) the file name that the object-name table maps the class
  // name to, or the name itself; answers 1 when the table had an entry. Default: the name, 0.
  int32_t (*nametab_filename)(char* buffer, const char* objectname);
  // Fills `types` (room for 32) with the file types of the kind mask (2 plug-ins, 1 patcher
  // documents) and stores their number. Default: no types.
  void (*typelist_make)(uint32_t* types, int32_t kinds, int16_t* count);
  // Removes in place a suffix of the name that belongs to one of the types. Default: nothing.
  void (*fileformat_stripsuffix)(char* name, const uint32_t* types, int16_t count);

  // Opening files by name and path id. Path ids of 0 and below name folders (0 the default
  // one), ids above 0 entries of an open collective. Results are 0 or a non-zero file error,
  // which is also left in g_zub_file_error (kernel/sched/sysfile.h).
  // Opens an existing file (permission 1 read, 2 write, 3 both): 0 and the handle, else an
  // error and a null handle. Default: no file can be reached (-1).
  int16_t (*path_opensysfile)(const char* name, int16_t path, sysfile_handle** fh, int16_t perm);
  // Creates the file with the four-character type, or opens it for reading and writing as it
  // is when it exists (the writer sets its end itself). Default: -1 and a null handle.
  int16_t (*path_createsysfile)(const char* name, int16_t path, uint32_t type,
                                sysfile_handle** fh);
  // Records the existing file that the next file created replaces; (null, 0) clears it.
  // Default: nothing, 0.
  int16_t (*path_setexistingfile)(const char* name, int16_t path);
  // Replaces the destination by the temporary file of the same folder. Default: -1.
  int16_t (*path_overwritefile)(const char* tmpname, int16_t path, const char* dstname,
                                uint32_t type);
  // Deletes the file. Default: -1.
  int16_t (*path_deletefile)(const char* name, int16_t path);
  // 1 when the name holds a path separator ("/", ":" or a back-slash); `standalone` (may be
  // null) is set to 1 when the name stands for a path of its own rather than "sub/file".
  // Default: path_namehasseparators_standin.
  int16_t (*path_namehasseparators)(const char* name, int16_t* standalone);
  // The full path name of a file in a folder (the folder itself for an empty name), into
  // `out` (kPathChars bytes). Default: -1 and an empty text.
  int16_t (*path_topathname)(int16_t path, const char* name, char* out);
  // The absolute system path of a file into `out` (kPathChars bytes); path id 0 is the default
  // folder. Default: -1 and an empty text.
  int16_t (*path_toabsolutesystempath)(int16_t path, const char* name, char* out);
  // The default path id, 0 when there is none. Default: 0.
  int16_t (*path_getdefault)();
};

// Room, terminator included, of the path texts that the path hooks write.
constexpr size_t kPathChars = 2048;

// Separator test of file names until the path layer replaces the hook.
int16_t path_namehasseparators_standin(const char* name, int16_t* standalone);

// Later parts of the object system and the subsystems that the class and object layer calls:
// registration, the scheduler, the legacy class API, inlets and outlets, attributes, event
// contexts, parameters, reference pages and projects. A null entry means the default noted
// beside it.
struct ObjectServices {
  // Registration and attachment.
  // Ends the registration of an object being freed: 0 when it may go, -1 while other holders
  // keep it. Default (null): an object that is not registered only hears its own "free".
  int32_t (*object_unregister)(object* obj);
  // Lowers the registration count of a registered object that survived a release. Default:
  // nothing.
  void (*object_decrement_registered)(object* obj);
  // Detaches a client from a registered object it is attached to. Default (null): the client's
  // attachment is forgotten.
  int32_t (*object_detach_byptr)(object* client, object* server);
  // Sends "notify" (sender name, message, sender, data) to every attached client. Default:
  // nothing.
  void (*object_notify_clients)(object* obj, symbol* msg, void* data);
  // Registered-object selectors ("obj:<name space>:<name>") as typed dispatch resolves them:
  // splits the symbol into name space and name, answering 0 only when an object is registered
  // there (else -1 with both outputs null); and the object registered under a name. Defaults
  // (null): no selector splits, nothing is found.
  int32_t (*reg_object_singlesym_split)(symbol* s, symbol** name_space, symbol** name);
  void* (*object_findregistered)(symbol* name_space, symbol* name);

  // Scheduler and queues.
  // Enters the timer critical region of the scheduler of a box object being freed and answers
  // a token for the exit call. Default: nothing (null token).
  void* (*freeobject_lock_enter)(object* obj);
  void (*freeobject_lock_exit)(void* token);
  // Purge the clocks and queue elements an object owns. Defaults: nothing.
  void (*purge_clocks)(object* obj);
  void (*purge_qelems)(object* obj);
  // Frees the scheduler of an object being freed (its own, else its patcher's, else the global
  // one) when that scheduler names the object as its owner. Default: nothing.
  void (*free_owned_scheduler)(object* obj, object* own_scheduler, object* patcher);
  // Queues a low-priority deferred look-up of a class's reference information. Default:
  // nothing.
  void (*refpage_lookup_later)(symbol* classname);

  // Legacy class API.
  // The entry of the new-object receiver's message list with this selector, or null.
  // Default: none.
  messlist* (*legacy_creator_lookup)(symbol* name);
  // When a plug-in is being loaded: its file name and folder path id; answers whether one is.
  // Default: none is.
  bool (*install_loading)(symbol** filename, int16_t* path);

  // Outlets: sends a message out of an outlet. Default: nothing (null).
  void* (*outlet_anything)(void* outlet, symbol* s, long argc, atom* argv);
  // Attributes with a value: makes an attribute object named `name` of `type` holding the
  // atoms. Default: none can be made (null).
  object* (*attribute_new_atoms)(symbol* name, symbol* type, long flags, long argc, atom* argv);
  // Event contexts: forgets every reference the calling thread's event context holds to an
  // object being freed. Default: nothing.
  void (*eventcontext_forget)(object* obj);

  // Parameters: the parameter set-up of a box class that answers "getvalueof" and
  // "setvalueof", and the parameter record of a new instance of a parameter-enabled class.
  // Defaults: nothing.
  void (*class_parameter_init)(zubclass* c);
  void (*object_parameter_alloc)(object* obj);

  // Start-up and shutdown steps of other subsystems that the object system runs. Defaults:
  // nothing.
  void (*sketch_init)();
  void (*obfile_init)();
  void (*object_refpage_init)();
  void (*parameter_init)();
  void (*project_init)();
  void (*bgtask_shutdown)();
  void (*object_refpage_free)();
  void (*parameter_free)();
  void (*project_shutdown)();
};

// Time source of the scheduler and the timers, in milliseconds since an arbitrary origin.
// Default: the monotonic clock. Tests inject a manual clock.
struct TimeServices {
  double (*now_ms)();
};

AppServices& app_services();
TimeServices& time_services();
PatcherServices& patcher_services();
BuiltinServices& builtin_services();
RuntimeServices& runtime_services();
FileServices& file_services();
ObjectServices& object_services();

// Stand-in for the text form of atoms until the message-text layer replaces the hook: longs as
// "%ld ", floats as "%f ", symbols as their name and a blank; other atoms add nothing.
void appendatom_standin(const atom* a, char* text, size_t size);

// The system log: the process's standard output, one write per line.
void syslog_line(const char* text);

}  // namespace zub
