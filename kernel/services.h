// Hooks through which the kernel reaches subsystems that sit above it (the application shell,
// files and paths, patchers, ...). The application fills each table with the real functions
// at start-up; tests fill them with doubles (tests/support).
//
// One rule for every entry: null means the default noted beside it. Code calls an entry only
// through `zub::hook(&Table::entry)`, which answers the entry or, when it is null, the default,
// so a double may clear any entry. Adding a hook is its field here plus its default function
// and its line in the table's defaults (services.cpp); a test checks that no default is missing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct object;
struct atom;
struct symbol;
struct messlist;
struct zubclass;
struct sysfile_handle;
struct toolfile;
struct sysmidi_port;
struct dictionary;
struct linklist;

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
  // Whether Command and period are held right now: the user asks to stop the scheduler.
  // Default: never.
  bool (*cmd_period_down)();
  // The preference "disableschedstop": Command-period does not stop the scheduler. Default: off.
  bool (*disableschedstop)();
  // Shows the text in an alert (on the main thread) or as a deferred warning (elsewhere).
  // Default: the text becomes a warning row of the console.
  void (*ouchstring)(const char* text);
  // Debug hook that records values under a name on an outside debug object; dictionaries record
  // "dictionary_instances" with the format "l" and the number of dictionaries after every
  // creation and free. Default: nothing, as when no debug class is present.
  void (*zubdebug_setformat)(symbol* name, const char* format, long value);
  // Registers an attribute that has a "defaultname" with the object-defaults system, while the
  // class's prototype is built. Default: nothing.
  void (*defaults_register)(zubclass* c, object* attr);
  // The application's nested event loop (the application object's "run" and "quit"): run_nested
  // returns once quit_nested has been called from inside it; a quit ends the innermost run. The
  // message debugger stops inside one. Defaults: no loop (run_nested returns at once).
  void (*run_nested)();
  void (*quit_nested)();
  // Whether the application is quitting (`g_zub_quit`). Default: no.
  bool (*quitting)();
  // Brings the box of the object into view in its patcher window (flag 1). Default: nothing.
  void (*object_reveal)(object* obj, long flag);
  // Told of each key a dictionary gains, on the thread that stores it and inside the
  // dictionary's lock, so it must not touch the dictionary (the simple preferences queue a save
  // of theirs). Default (null): nothing.
  void (*dictionary_newkey)(dictionary* d, symbol* key);
  // An alert attached to a window (null: none), with two or three buttons (the third may be
  // null): the number of the button pressed, 1 for the first. Default (null): the last button,
  // as when no one can answer.
  int32_t (*wind_advise_explain)(object* window, const char* message, const char* explanation,
                                 const char* button1, const char* button2, const char* button3);
  // An integer preference by name ("nativetextrendering", "patchingmechanics" ...), as the
  // preferences hold it (its default when the user set none). Default: 0, as for a preference
  // that does not exist.
  long (*preference_long)(const char* name);
  // The modifier keys held right now, as the classic key-modifier word (command 256, shift 512,
  // caps lock 1024, option 2048, control 4096). Default: none.
  long (*modifiers_now)();
  // The pointer's position on the screen. Default: (0, 0).
  void (*mouse_position)(long* x, long* y);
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
  // The number of a watchpoint (the "wiretap" of a patch cord). Default: 0.
  long (*wiretap_get_id)(object* watchpoint);
  // The top-level patcher that contains the patcher. Default (null): the patcher itself.
  object* (*jpatcher_get_toppatcher)(object* patcher);
  // The outlets-disabled flag of a top-level patcher (a byte of the patcher record), read by
  // sends on any thread while an overflow or a disabled patcher exists. Replace both together.
  // Default (null): the outlet layer keeps the flags beside the patchers.
  bool (*jpatcher_get_outletsdisabled)(object* patcher);
  void (*jpatcher_set_outletsdisabled)(object* patcher, bool on);
  // Shows an obtrusive error with its owner object on the patcher; when the user clears it,
  // the patcher sends the listener "errordismissed" with `param`. Default (null): the text
  // becomes an error row of the owner, and the listener is never told.
  void (*jpatcher_error_obtrusive_owner)(object* patcher, object* owner, const char* text,
                                         object* listener, long param, const char* link,
                                         const char* hyperlink, long dontshowid);
  // The object held by a box, or null (a box that failed to make its object). Direct dispatch
  // and attribute access retry on it when an object box does not answer. Default: null.
  object* (*jbox_get_object)(object* box);
  // Whether a patcher document was saved with the modern interface: for a null dictionary that
  // of the document being loaded (bound to "#PD"), 1 when there is none; otherwise the long
  // "modernui" of the dictionary's "appversion" sub-dictionary, 0 when either is missing.
  // Default (null): zub::jpatcher_dictionary_modernui_default (kernel/containers/dictutils.h).
  long (*jpatcher_dictionary_modernui)(dictionary* d);
  // The box's text-field object, which answers "getptr" with a pointer to the box text (null
  // when it has none). Default (null): no text field.
  object* (*jbox_get_textfield)(object* box);
  // The box's scripting name, or null. Default (null): none.
  symbol* (*jbox_get_varname)(object* box);
  // The end point of a patch cord in patcher coordinates; false when it is not known. Orders
  // the edges of a patcher domain's outlets. Default (null): not known.
  bool (*jpatchline_get_endpoint)(object* cord, double* x, double* y);
  // Marks the patcher as changed (its "dirty" attribute set to 1), as boxes that store their
  // contents in the patcher do when the contents change. Default (null): the patcher's
  // attribute "dirty" is set to 1 when it has one.
  void (*jpatcher_setdirty)(object* patcher);
};

// Built-in objects: the error listeners, the MIDI layer and the settable clocks.
struct BuiltinServices {
  // Hands an error text (with its source object or null) to every subscribed error listener.
  // Default: nothing, as when no listener is subscribed.
  void (*error_dispatch)(object* obj, const char* text);

  // The MIDI layer. Start-up and shutdown of the MIDI manager and its drivers. Defaults:
  // nothing.
  void (*sysmidi_init)();
  void (*sysmidi_stop)();
  // Non-zero when at least one MIDI driver is loaded. Default: 0.
  int32_t (*sysmidi_usingdriver)();
  // Non-zero when the packet ring holds unread packets. Default: 0.
  int32_t (*sysmidi_haspacket)();
  // Takes the oldest packet: its port, its bytes (inside the ring), its time stamp and its byte
  // count; 0, or -1 when there is none. Default: -1.
  int32_t (*sysmidi_rcvpacket)(sysmidi_port** port, uint8_t** bytes, double* time,
                               int32_t* length);
  // Hands raw bytes of one port to the hub of its kind (1 real-time, 2 raw input, 3 system
  // exclusive). Default: nothing.
  void (*midiin_sendinput)(int32_t kind, object* scheduler, void* portstate, sysmidi_port* port,
                           uint8_t* bytes, int32_t length);
  // Parses `length` bytes of channel messages (running status from the port state) and hands
  // each to its hub. Default: nothing.
  void (*stdin_sendinput)(object* scheduler, void* portstate, sysmidi_port* port, uint8_t* bytes,
                          int32_t length);

  // Settable clocks: a clock set, cancelled and timed in the time base of a "setclock" object.
  // Defaults: the plain clock calls in the scheduler's time (a null or unknown settable clock).
  void (*setclock_fdelay)(object* setclock, void* clock, double delay);
  void (*setclock_unset)(object* setclock, void* clock);
  int32_t (*setclock_gettime)(object* setclock);

  // Adds the creators of the old object boxes to the new-object receiver's class while it is
  // being installed, with c_addmess: "anything" first, then "vpatcher", "vpreset", "picture",
  // "comlet" and the others. Default: "anything" (every name goes to `newload` below) and
  // "jbogus" (the placeholder object, when its class is registered in "box").
  void (*legacy_creators)();

  // Finds or loads the class of that name and makes an object of it with the arguments: the
  // catch-all of the new-object receiver "#N" (the plug-in and abstraction search belongs to the
  // loader of external classes). Default: a class registered in "box" (any case) makes the
  // object; else the box being made ("#B") gets the error "<name>: No such object" and null is
  // answered.
  void* (*newload)(symbol* classname, long argc, atom* argv);

  // The rows of a coll's shared data (the object bound to the coll's name): calls `row` for each
  // row in order with its flags (1 an integer key, 2 a symbol key), integer key, symbol key and
  // atoms; 0, or -1 when `data` is no coll data named `name`. Default (null): no coll exists,
  // every object is refused.
  int32_t (*coll_rows)(object* data, symbol* name,
                       void (*row)(void* context, int32_t flags, int32_t ikey, symbol* skey,
                                   long argc, atom* argv),
                       void* context);
};

// Parts of the object runtime that come after the console calls: the obex store, the text
// form of atoms, event serial numbers and the old binary patcher form.
struct RuntimeServices {
  // The box that holds the object: the entry "#B" of its obex. Default: null.
  object* (*object_box)(object* obj);
  // Frees the calling thread's outlet send record; called when a scheduler thread started by
  // systhread_create ends. Default: outlet_thread_destroy.
  void (*outlet_thread_destroy)();
  // Advances the event serial number of the calling thread's kind (main or other). Default:
  // ::evnum_incr (kernel/runtime/legacywrap.h).
  void (*evnum_incr)();

  // The old binary patcher form as message buffers read and write it (one file at a time: the
  // reader's and writer's state is process-wide). Defaults: the kernel's own (binform.h).
  // Replace them together.
  // Opens the file as a toolfile for reading, looks at its first four bytes and goes back to
  // its start; `binary` is set to whether the fourth byte is not 1. Null after reporting.
  toolfile* (*bf_chktype)(const char* name, int16_t path, int32_t* binary);
  // Reads and checks the format number and prepares the reader: 0 (the reader now owns the
  // toolfile; bf_closeread frees it), or 1 when refused (the toolfile stays the caller's).
  int32_t (*bf_openfromtoolfile)(toolfile* tf, int32_t binary);
  // Reads one atom: 0, or -1 at the end or on a bad record (the atom's type is then 0).
  int32_t (*bf_getatom)(atom* a);
  // Frees the reader's toolfile and table.
  void (*bf_closeread)();
  // Opens a file for writing: 0, or 1 after reporting that it cannot be created.
  int32_t (*bf_opentowrite)(const char* name, int16_t path, int32_t binary);
  void (*bf_putatom)(const atom* a);
  // Ends the file: 0 or a file error code.
  int32_t (*bf_closewrite)();

  // The system's text files: the text of a file's bytes as UTF-8, as charset_decodetext gives
  // it (0 and a new block, or -1). Default: zub::charset_decodetext (kernel/runtime/charset.h).
  int32_t (*sysfile_decodetext)(const char* bytes, long length, char** out, long* outlength);
  // Tells the object attached to a file handle that the handle closed. Default: the object's
  // "fclose" method, called directly (a collective counts the files open on its entries so).
  void (*sysfile_closed)(object* attached);
};

// Files, paths and plug-in loading: how a class that is not loaded yet is found and loaded by
// name. File types are four-character codes, the first character in the high byte.
struct FileServices {
  // Finds a file by name through the search path: 0 when found, with the folder's path id and
  // the file's type; non-zero when not found. A null type list with a count of 0 accepts any
  // type. Default: locatefile_extended (kernel/files/locatefile.h).
  int16_t (*locatefile_extended)(char* name, int16_t* outvol, uint32_t* outtype,
                                 const uint32_t* typelist, int16_t numtypes);
  // The file types of a type mask as typelist_make lists them, at most TYPELIST_MOST (15) codes
  // written into `types`: their count; and the stripping of those types' suffixes from a name,
  // with which classes are named after their plug-in files. Defaults: typelist_make and
  // fileformat_stripsuffix (kernel/files/filetypes.h).
  int16_t (*typelist)(long mask, uint32_t* types);
  void (*fileformat_stripsuffix)(char* name, const uint32_t* types, int16_t count);
  // The default path id. Default: path_getdefault (kernel/files/pathlists.h).
  int16_t (*path_getdefault)();
  // Loads a plug-in bundle and runs its entry point so that it registers its classes: 0 on
  // success; the loader reports its own failures. Default: -1.
  int32_t (*external_load)(const char* filename, int16_t path);
  // Writes into `buffer` (512 bytes) the file name that the object-name table maps the class
  // name to, or the name itself; answers 1 when the table had an entry. Default: the name, 0.
  int32_t (*nametab_filename)(char* buffer, const char* objectname);
  // For every object name that the object-name table maps to this file name and that no loaded
  // "box" class has (ignoring case), adds the name as an alias of the class being installed
  // (`alias`). Default: nothing, as for a file the table does not know.
  void (*nametab_makealiases)(symbol* filename);

  // Parts of the path system.
  // A step of the path system's start-up (1 to 12), after the path system's own work for it,
  // for the parts that add to a step (the remote path synchronisation (1), the program's version
  // (12) ...). Default: nothing.
  void (*path_init_step)(int step);
  // The ids of the support folder ("TQ8"), the temporary folder ("Tempfolder") and the user
  // folder "Zub 7" in Documents ("Userzub"); 0 when there is none, and names that use the
  // keyword are refused. Defaults: the path system's own (kernel/files/appfolders.h,
  // kernel/files/tempfiles.h). Tests put folders of their own in their place.
  int16_t (*path_getsupportpath)();
  int16_t (*path_tempfolder)();
  int16_t (*path_userzubfolder)();
  // The id of the application's own folder of that name ("interfaces" ...), 0 when none.
  // Default: path_sysnameinpath (kernel/files/namedfolders.h).
  int16_t (*path_sysnameinpath)(const char* name);
  // Files inside open collectives, whose volumes are the positive path ids: opening one as a
  // read-only handle, and its type. Defaults: the open collectives (kernel/files/collective.h).
  int16_t (*xpcoll_openfile)(const char* name, int16_t vol, sysfile_handle** fh, int16_t perm);
  int16_t (*xpcoll_getfiletype)(const char* name, int16_t vol, uint32_t* type);
  // Reads an image file as an image surface of the drawing layer. Default: null.
  void* (*image_surface_from_file)(const char* name, int16_t path);
  // The version word computed at start-up from the application's version text: major x 256 +
  // minor x 16 + patch, plus 16,384 in stand-alone mode. Default (null): 1845.
  int16_t (*get_zubversion)();
  // Copies a file (of a collective, say) into the temporary folder, keeping its suffix and
  // type: 0, with the copy's path id and name (MAX_PATH_CHARS bytes). Default:
  // path_copytotempfile (kernel/files/tempfiles.h).
  int16_t (*path_copytotempfile)(int16_t path, const char* name, int16_t* outpath,
                                 char* outname);

  // Subsystems that the search, the path lists and the application folders meet later. A null
  // entry means the default noted beside it, which is how the search behaves without them.
  // Collectives. The look-up in the collective of the patcher being built (the innermost
  // collective-load event context): 0 when found, with the name, volume and type filled in; 1
  // otherwise. Default: the open collectives'.
  int16_t (*event_locatefile_collectiveload)(char* name, int16_t* outvol, uint32_t* outtype,
                                            const uint32_t* types, int16_t count);
  // Searches the open collectives (volume 0: the first holding the name): 0 and the volume, the
  // type and whether the entry is of low priority, or -1. Default: the open collectives'.
  int16_t (*xpcoll_filesearch)(const char* name, int16_t vol, int16_t* outvol, uint32_t* outtype,
                               const uint32_t* types, int16_t count, int16_t* lowpriority);
  // Whether the collective of the volume is of the old resource form. Default: 0.
  int16_t (*xpcoll_fileisresource)(int16_t vol);
  // The file behind a collective's volume: 0, its folder and file name (MAX_FILENAME_CHARS); -1
  // when no open collective has the volume. Default: the open collectives'.
  int16_t (*xpcoll_pathname)(int16_t vol, int16_t* outpath, char* outname);
  // The own temporary folder of the collective a patcher was loaded from (0 when none).
  // Default: the collective of the patcher's "vol" attribute.
  int16_t (*collective_temppath)(object* patcher);
  // Projects. The project of the event being handled, or null. Default: null.
  object* (*event_getproject)();
  // The project's own look-up with the search flags: 0 when found. Default: -1.
  int16_t (*project_locatefile)(object* project, char* name, int16_t* outvol, uint32_t* outtype,
                                const uint32_t* types, int16_t count, int32_t flags);
  // The default folders for projects and for devices (0 when none). Defaults: 0.
  int16_t (*project_defaultfolder)();
  int16_t (*project_devicefolder)();
  // The remote path synchronisation object that is told of search-list changes
  // ("notifypathadded", "notifypathwillberemoved"), or null. Default: null.
  object* (*remote_pathsync)();
  // Loads a file of messages (an old text preference file) as the document loader would: the
  // loaded object or null. Default (null): zub::primload_messages (kernel/files/textprefs.h),
  // which reads the file and evaluates its messages.
  void* (*primload)(const char* name, int16_t path);
  // Whether the program runs in stand-alone (single-file) mode. Default: no.
  bool (*standalone)();
  // The names of the package folders inside the support folder, null-terminated, in search
  // order. Default (null): the built-in list (zub::package_foldernames_default).
  const char* const* (*package_foldernames)();
  // The packages scan their folders and put them into the search list (path_initprefs).
  // Default: nothing.
  void (*packages_initpaths)();
  // The folder of an enabled package by its name, or 0 when there is none. Default: none.
  int16_t (*packages_getpackagepath)(const char* name);
  // Refreshes the File Preferences window after a search-path record changed. Default: nothing.
  void (*filepreferences_update)();

  // Collectives and the document loader.
  // Loads a document by name, folder and type as the document loader's fileload_type does: the
  // loaded object or null. Default (null): nothing is loaded.
  void* (*fileload_type)(const char* name, int16_t path, uint32_t type);
  // Whether the program runs in single-file mode with its no-close option: patchers a
  // collective loads then cannot be closed. Default (null): no.
  bool (*singlefile_noclose)();

  // The object-name table (the loader's): enters an object name with the file name of its class
  // and its help name (null: none); and the help name kept for an object name, written into
  // `buffer` (512 bytes): 1 when there is one. Defaults: nothing; 0.
  void (*nametab_add)(symbol* objectname, symbol* filename, symbol* helpname);
  int32_t (*nametab_helpname)(char* buffer, const char* objectname);
  // The enabled packages' sub-folders of that name ("init", "extensions", "interfaces" ...), at
  // most `most` path ids written into `out` in package order: how many there are. Default: none
  // (as in safe mode).
  long (*packages_subpaths)(const char* name, int16_t* out, long most);
};

// Later parts of the object system and the subsystems that the class and object layer calls:
// the scheduler, inlets and outlets, attributes, event contexts, parameters, reference pages
// and projects. A null entry means the default noted beside it.
struct ObjectServices {
  // Queued work.
  // Queues a low-priority deferred look-up of a class's reference information. Default:
  // nothing.
  void (*refpage_lookup_later)(symbol* classname);

  // Parameters: the parameter set-up of a box class that answers "getvalueof" and
  // "setvalueof", and the parameter record of a new instance of a parameter-enabled class.
  // Defaults: nothing.
  void (*class_parameter_init)(zubclass* c);
  void (*object_parameter_alloc)(object* obj);

  // Start-up and shutdown steps of other subsystems that the object system runs. Defaults:
  // nothing, except the file object class "obfile" (obfile_init, kernel/files/obfile.h).
  void (*sketch_init)();
  void (*obfile_init)();
  void (*object_refpage_init)();
  void (*parameter_init)();
  void (*project_init)();
  // Default (null): backgroundtask_terminate (kernel/sched/backgroundtask.h).
  void (*bgtask_shutdown)();
  void (*object_refpage_free)();
  void (*parameter_free)();
  void (*project_shutdown)();
  // Further start-up steps: the XML tree classes, the dependency graph's classes and the shared
  // worker pools, and the dict box with its scripting wrapper. Defaults (null): nothing, except
  // for the XML tree (xmltree_init), the dependency graph (multigraph_init), the pools
  // (sysparallel_init) and the dict box (dictobj_initclass), which the kernel provides
  // (kernel/sched/multigraph.h, kernel/sched/sysparallel.h).
  void (*xmltree_init)();
  void (*multigraph_init)();
  void (*sysparallel_init)();
  void (*dictobj_initclass)();

  // Dictionaries of the class and object layer. The class's prototype, built when the class is
  // registered (class_buildprototype), and the dictionary an object of a dictionary class is
  // made from (`*made`: a new one, for the caller to free). Defaults: class_buildprototype and
  // zub::creation_dictionary (kernel/containers/classdict.h).
  int32_t (*class_buildprototype)(zubclass* c);
  dictionary* (*creation_dictionary)(zubclass* c, long argc, atom* argv, long flags, bool* made);

  // Styles: applies a dictionary's "style" entry to the object before the dictionary's other
  // entries are applied to its attributes. Default (null):
  // zub::object_attr_style_process_default (kernel/containers/attrargs.h), which sets the object's
  // "style" attribute from the entry when both exist.
  void (*object_attr_style_process)(object* obj, dictionary* d);
  // Whether the object's attribute is a fill attribute: one with companion attributes whose
  // names begin with its own name, pasted together with it. Default (null): none is.
  long (*object_attr_getfill)(object* obj, symbol* attrname);
};

// Projects, packages and localisation.
struct ContentServices {
  // The text as one message word: the text itself when it is already enclosed in double quotes
  // or holds no blank after its first character, else the text enclosed in double quotes. The
  // answer stays valid for the life of the process. Default (null): mayquote_standin.
  const char* (*mayquote)(const char* text);
  // The translated text, or the text itself when no translation table is active or the table
  // does not hold it. Default (null): the text itself.
  const char* (*str_tr)(const char* text);
  // The symbol of the text, translated as str_tr translates it. Default (null): gensym of the
  // text itself.
  symbol* (*gensym_tr)(const char* text);
  // The folders of that name in the enabled packages as a new list of path ids (not freed with
  // the list), preceded by the folder or flag `path` (see packages_createsubpathlist). Default
  // (null): an empty list, as in safe mode.
  linklist* (*packages_createsubpathlist)(const char* name, int16_t path);
  // The files with that extension in the folders of that kind of the enabled packages
  // (packages_getsubpathcontents): 0. Default (null): no folders and no files.
  long (*packages_getsubpathcontents)(const char* kind, const char* extension, int16_t path,
                                      linklist** list, dictionary** dict);
  // The folder of the interface files that holds the file: the active language's when it has
  // one, else the application's "interfaces" folder: 0, or an error. Default (null): the
  // application's folder (path_sysnameinpath).
  int16_t (*translation_getinterfacepath)(const char* name, int16_t* folder);
};

// Translated interface text through the hooks above (the defaults when they are null).
const char* str_tr(const char* text);
symbol* gensym_tr(const char* text);
// Text formatted by the translation of `format` when that has the same conversions in the same
// order as `format`, else by `format` itself: a translation table never decides how the
// arguments are read.
std::string format_tr(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The translation of `format` when it has the same conversions in the same order, else `format`.
const char* format_translation(const char* format);

// The quoting rule of mayquote until the localisation layer replaces the hook: the quoted text
// is interned, so every answer stays valid and no text is cut.
const char* mayquote_standin(const char* text);

// Time source of the scheduler and the timers, in milliseconds since an arbitrary origin.
// Default: the monotonic clock. Tests inject a manual clock.
struct TimeServices {
  double (*now_ms)();
  // The wall clock: milliseconds since 1 January 1970 UTC. Default (null): the system's
  // real-time clock. Tests set dates with it.
  int64_t (*wallclock_ms)();
};

// The tables the application and the tests fill; each starts as a copy of its defaults.
AppServices& app_services();
TimeServices& time_services();
PatcherServices& patcher_services();
BuiltinServices& builtin_services();
RuntimeServices& runtime_services();
FileServices& file_services();
ObjectServices& object_services();
ContentServices& content_services();

// A table and its defaults by type: specialised for each table (here, and by libraries above the
// kernel for tables of their own).
template <class Table>
Table& service_table();
template <class Table>
const Table& service_defaults();

// The entry of a table to call: its own function, or the default when it is null.
template <class Table, class Fn>
inline Fn hook(Fn Table::*entry) {
  if (Fn f = service_table<Table>().*entry) return f;
  return service_defaults<Table>().*entry;
}

// Every hook table of the program, as the application's wiring test walks them: each table is
// a run of function pointers, its live entries compared with its defaults. A table is listed by
// the declaration below, once for the program, whichever of Zub's own library files include its
// header (plug-ins, which include the headers too but reach only the exported API, list none).
struct HookTable {
  const char* name;
  void* (*live)();
  const void* (*defaults)();
  size_t size;
};
// Lists a table (the declaration below does it); answers true.
bool hook_table_list(const char* name, void* (*live)(), const void* (*defaults)(), size_t size);
// The tables listed, in the order they were listed; `count` receives how many.
const HookTable* hook_tables(size_t* count);

template <class Table>
void* hook_table_live() {
  return &service_table<Table>();
}
template <class Table>
const void* hook_table_defaults() {
  return &service_defaults<Table>();
}
template <class Table>
inline const bool hook_table_listed = false;

#if defined(ZUB_LISTS_HOOK_TABLES)
#define ZUB_LIST_HOOK_TABLE(Table)                                  \
  template <>                                                       \
  inline const bool hook_table_listed<Table> = hook_table_list(     \
      #Table, &hook_table_live<Table>, &hook_table_defaults<Table>, sizeof(Table));
#else
#define ZUB_LIST_HOOK_TABLE(Table)
#endif

#define ZUB_SERVICE_TABLE(Table)                \
  template <>                                   \
  Table& service_table<Table>();                \
  template <>                                   \
  const Table& service_defaults<Table>();       \
  ZUB_LIST_HOOK_TABLE(Table)
ZUB_SERVICE_TABLE(AppServices)
ZUB_SERVICE_TABLE(TimeServices)
ZUB_SERVICE_TABLE(PatcherServices)
ZUB_SERVICE_TABLE(BuiltinServices)
ZUB_SERVICE_TABLE(RuntimeServices)
ZUB_SERVICE_TABLE(FileServices)
ZUB_SERVICE_TABLE(ObjectServices)
ZUB_SERVICE_TABLE(ContentServices)

// The system log: the process's standard output, one write per line.
void syslog_line(const char* text);

}  // namespace zub
