/*
 * Gives the kernel a working answer for each service it reaches through a hook, so that it can run
 * without an application, patchers or MIDI around it. Small default functions, or the kernel's own
 * functions, fill one constant table per service group, and a changeable live table starts as a
 * copy of each. Kernel code calls through hook(), so replacing an entry in a live table redirects
 * its callers while the constant defaults stay as they were. The rest is text work built on those
 * hooks: translating and formatting messages, quoting names and writing log lines.
 */
#include "kernel/services.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kernel/containers/classdict.h"
#include "kernel/files/dictbox.h"
#include "kernel/containers/dictutils.h"
#include "kernel/files/xmltree.h"
#include "kernel/files/appfolders.h"
#include "kernel/files/collective.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/obfile.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/namedfolders.h"
#include "kernel/files/tempfiles.h"
#include "kernel/files/textprefs.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/containers/attrargs.h"
#include "kernel/files/binform.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/charset.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/legacy.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/linklist.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/runtime/types.h"
#include "kernel/sched/backgroundtask.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/multigraph.h"
#include "kernel/sched/sysparallel.h"
#include "kernel/system/post.h"
#include "kernel/system/sysfile.h"

namespace zub {

namespace {

// The hook tables listed (hook_table_list): filled while the program's static objects are made,
// before any thread starts, and kept to the end of the process.
std::vector<HookTable>& listed_tables() {
  // Made on the first call, so static objects in other source files can list their tables whatever
  // order they are constructed in. The vector is never deleted, which keeps it readable for
  // destructors that run at process exit.
  static auto* tables = new std::vector<HookTable>();
  return *tables;
}

// ---- application shell
void default_poststring(object*, int, int, const char* text) { syslog_line(text); }
void default_consolepurge(object*) {}
void default_debugoutput(const char* text) { std::fprintf(stderr, "%s\n", text); }
void default_trigger() {}
void default_show_console() {}
bool default_console_at_startup() { return false; }
void default_overdrive_lock() {}
// The -1 reports that no menu command took the state. trace_enable ignores the result, so tracing
// can be switched without a menu.
int32_t default_menu_command_setstate(const char*, int32_t) { return -1; }
bool default_debug_enabled() { return false; }
bool default_never() { return false; }
// Goes through the poststring hook, not straight to default_poststring, so that an application
// which replaces poststring receives these messages too.
void default_ouchstring(const char* text) { hook(&AppServices::poststring)(nullptr, 2, 7, text); }
void default_zubdebug_setformat(symbol*, const char*, long) {}
void default_defaults_register(zubclass*, object*) {}
void default_run_nested() {}
void default_quit_nested() {}
void default_object_reveal(object*, long) {}
void default_dictionary_newkey(dictionary*, symbol*) {}
// No one can answer an alert: the last button (2 for a third button with a title, else 3, the
// second).
int32_t default_wind_advise_explain(object*, const char*, const char*, const char*, const char*,
                                    const char* button3) {
  return button3 && button3[0] ? 2 : 3;
}

long default_preference_long(const char*) { return 0; }
long default_modifiers_now() { return 0; }
void default_mouse_position(long* x, long* y) {
  if (x) *x = 0;
  if (y) *y = 0;
}

// ---- patchers
object* default_null_of_object(object*) { return nullptr; }
// Serves as jpatcher_get_toppatcher: with no knowledge of nesting, a patcher counts as its own
// top-level patcher, and null comes back as null.
object* default_same_patcher(object* patcher) { return patcher; }
void default_jpatcher_error_obtrusive(object*, object* obj, const char* text, object*, const char*,
                                      int32_t) {
  hook(&AppServices::poststring)(obj, 1, 7, text);
}
void default_wiretap_redraw() {}
long default_wiretap_get_id(object*) { return 0; }
void default_jpatcher_error_obtrusive_owner(object*, object* owner, const char* text, object*,
                                            long, const char*, const char*, long) {
  // The text is passed as an argument and not as the format, because a percent sign in it would
  // otherwise be read as a conversion with no argument behind it.
  object_error(owner, "%s", text);
}
symbol* default_jbox_get_varname(object*) { return nullptr; }
bool default_jpatchline_get_endpoint(object*, double*, double*) { return false; }
void default_jpatcher_setdirty(object* patcher) {
  object_attr_setchar(patcher, gensym("dirty"), 1);
}

// ---- built-in objects
void default_error_dispatch(object*, const char*) {}
// This empty function fills hooks in several tables, among them sysmidi_init, packages_initpaths
// and sketch_init. Giving it a body would change them all, so a hook that needs real work should
// get a function of its own. The same goes for default_never, which AppServices and FileServices
// share.
void default_nothing() {}
int32_t default_midi_none() { return 0; }
// Fails without writing to its out parameters, so a caller has to check the result before it reads
// the port, the bytes, the time or the length.
int32_t default_sysmidi_rcvpacket(sysmidi_port**, uint8_t**, double*, int32_t*) { return -1; }
void default_midiin_sendinput(int32_t, object*, void*, sysmidi_port*, uint8_t*, int32_t) {}
void default_stdin_sendinput(object*, void*, sysmidi_port*, uint8_t*, int32_t) {}
// Without settable clocks every clock runs in its scheduler's time.
void default_setclock_fdelay(object*, void* c, double delay) {
  clock_fdelay(static_cast<zubclock*>(c), delay);
}
void default_setclock_unset(object*, void* c) { clock_unset(static_cast<zubclock*>(c)); }
int32_t default_setclock_gettime(object*) { return gettime(); }
// No coll exists: every object is refused.
int32_t default_coll_rows(object*, symbol*,
                          void (*)(void*, int32_t, int32_t, symbol*, long, atom*), void*) {
  return -1;
}

// The catch-all of the new-object receiver hands every name to newload; "jbogus" makes the
// placeholder object of a box whose text made nothing, when its class is built. The receiver's
// creators are called without the receiver.
void* creator_anything(symbol* s, long argc, atom* argv) {
  // Calls newload through its hook, so a replacement for newload also serves names that arrive by
  // way of the receiver's catch-all.
  return hook(&BuiltinServices::newload)(s, argc, argv);
}
void* creator_jbogus(symbol*, long argc, atom* argv) {
  symbol* box = gensym("box");
  symbol* name = gensym("jbogus");
  // The class is looked up first because it may not have been built yet; in that case the caller
  // gets null and has to cope without a placeholder object.
  if (!class_findbyname(box, name)) return nullptr;
  return object_new_typed(box, name, argc, argv);
}
void default_legacy_creators() {
  // ATYPE_GIMME matches the (symbol, count, atoms) parameters of both creators. The type given
  // here and the function's signature have to change together, since to_method hides the signature
  // from the compiler.
  c_addmess(to_method(&creator_anything), gensym("anything"), ATYPE_GIMME, 0);
  c_addmess(to_method(&creator_jbogus), gensym("jbogus"), ATYPE_GIMME, 0);
}
void* default_newload(symbol* s, long argc, atom* argv) {
  if (!s) return nullptr;
  // Every object made from box text passes here: the name space is interned once.
  static symbol* const box = gensym("box");
  zubclass* c = class_findbyname(box, s);
  // The case-blind search runs second, so an exact match wins when two class names differ only in
  // case. The object is then made under the class's own name: if a class "metro" is registered and
  // "Metro" is typed, object_new_typed receives "metro".
  if (!c) c = class_findbyname_casefree(box, s);
  if (c) return object_new_typed(box, c->name, argc, argv);
  // The error is posted on behalf of whatever object is bound to the symbol "#B" at this moment.
  // For an unknown name "foo" the text reads "foo: No such object", and the caller gets null.
  object_error(static_cast<object*>(gensym("#B")->thing), "%s: %s", s->name, "No such object");
  return nullptr;
}

// ---- files and paths: the path system's own parts answer these hooks until a test puts a
// double in their place; the parts that come later answer as when they are absent.
int16_t default_locatefile_extended(char* name, int16_t* outvol, uint32_t* outtype,
                                    const uint32_t* types, int16_t count) {
  return ::locatefile_extended(name, outvol, outtype, types, count);
}
int16_t default_typelist(long mask, uint32_t* types) {
  int16_t count = 0;
  ::typelist_make(types, mask, &count);
  // The count starts at 0 in case typelist_make leaves it alone, and the clamp keeps the result
  // from 0 to TYPELIST_MOST. A caller can therefore use it as the length of an array of
  // TYPELIST_MOST entries.
  return std::clamp<int16_t>(count, 0, TYPELIST_MOST);
}
int32_t default_external_load(const char*, int16_t) { return -1; }
int32_t default_nametab_filename(char* buffer, const char* objectname) {
  // The buffer must hold at least 512 bytes, since that size is assumed and not passed in. The
  // object's name is used unchanged as the file name, cut to 511 characters plus the terminator; a
  // null name gives an empty string.
  if (buffer) std::snprintf(buffer, 512, "%s", objectname ? objectname : "");
  return 0;
}
void default_nametab_makealiases(symbol*) {}
void default_path_init_step(int) {}
int16_t default_supportpath() { return support_folder_id(); }
int16_t default_tempfolder() { return ::path_tempfolder(); }
int16_t default_userzubfolder() { return ::path_userzubfolder(); }
int16_t default_path_sysnameinpath(const char* name) {
  int16_t id = 0;
  // Folds the error code and the folder id into one value: 0 means that the lookup failed, so
  // callers of this hook cannot learn which error it was.
  return ::path_sysnameinpath(name, &id) == 0 ? id : 0;
}
// The open collectives answer for their volumes until a test puts a double in their place.
int16_t default_xpcoll_openfile(const char* name, int16_t vol, sysfile_handle** fh, int16_t perm) {
  return ::xpcoll_openfile(name, vol, fh, perm);
}
int16_t default_xpcoll_getfiletype(const char* name, int16_t vol, uint32_t* type) {
  // Cleared before the call so that the caller reads 0, and not an old value, if the lookup ends
  // without storing a type.
  if (type) *type = 0;
  return ::xpcoll_gettype(name, vol, nullptr, 0, type);
}
void* default_image_surface_from_file(const char*, int16_t) { return nullptr; }
int16_t default_get_zubversion() { return 1845; }
int16_t default_path_copytotempfile(int16_t path, const char* name, int16_t* outpath,
                                    char* outname) {
  return ::path_copytotempfile(path, name, outpath, outname);
}
int16_t default_xpcoll_fileisresource(int16_t) { return 0; }
object* default_event_getproject() { return nullptr; }
int16_t default_project_locatefile(object*, char*, int16_t*, uint32_t*, const uint32_t*, int16_t,
                                   int32_t) {
  return -1;
}
int16_t default_no_folder() { return 0; }
object* default_remote_pathsync() { return nullptr; }
bool default_standalone() { return false; }
int16_t default_packages_getpackagepath(const char*) { return 0; }
void* default_fileload_type(const char*, int16_t, uint32_t) { return nullptr; }

// ---- the system's files
void default_sysfile_closed(object* obj) {
  static symbol* const s_fclose = gensym("fclose");
  // The object's "fclose" method is called directly with eight zero words, so a handler that
  // declares parameters finds zeros in them. The symbol is interned once and kept for later calls.
  const intptr_t none[8] = {};
  call_direct(getfn(obj, s_fclose), obj, none);
}

// ---- object system
void default_of_symbol(symbol*) {}
void default_of_class(zubclass*) {}
void default_of_object(object*) {}
long default_object_attr_getfill(object*, symbol*) { return 0; }

double default_now_ms() {
  timespec ts;
  // The monotonic clock does not jump when someone sets the system time, which matters because the
  // scheduler's time base is measured from it. For example, 12 s and 500,000,000 ns give 12500.0
  // ms. The zero point is arbitrary, so only differences mean anything.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1.0e6;
}
int64_t default_wallclock_ms() {
  timespec ts;
  // Calendar time in whole milliseconds since the Unix epoch. It can step backwards when the
  // system clock is set, so intervals belong to now_ms. The division drops the remainder:
  // 1,999,999 ns count as 1 ms.
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// ---- the object-name table and packages
void default_nametab_add(symbol*, symbol*, symbol*) {}
int32_t default_nametab_helpname(char*, const char*) { return 0; }
long default_packages_subpaths(const char*, int16_t*, long) { return 0; }

// ---- projects, packages and localisation
const char* default_str_tr(const char* text) { return text; }
symbol* default_gensym_tr(const char* text) { return gensym(text ? text : ""); }
linklist* default_packages_createsubpathlist(const char*, int16_t) {
  linklist* list = linklist_new();
  if (list) linklist_flags(list, LINKLIST_NOMESSAGES);
  return list;
}
long default_packages_getsubpathcontents(const char*, const char*, int16_t, linklist** list,
                                         dictionary** dict) {
  // Hands out a new empty list and a new empty dictionary, so callers can walk the results without
  // a special case for missing packages. No pointer to them is kept here, so they are the caller's
  // to free. Either out parameter may be null.
  if (list) *list = default_packages_createsubpathlist(nullptr, 0);
  if (dict) *dict = dictionary_new();
  return 0;
}
int16_t default_translation_getinterfacepath(const char*, int16_t* folder) {
  int16_t found = 0;
  // Ignores the language argument and looks up the "interfaces" folder itself. The id starts at 0
  // and is stored even when the lookup fails, so the returned error code is what tells the two
  // cases apart.
  const int16_t err = path_sysnameinpath("interfaces", &found);
  if (folder) *folder = found;
  return err;
}

}  // namespace

template <>
const AppServices& service_defaults<AppServices>() {
  // Built on the first call, so static objects elsewhere can use the table during start-up. The
  // named initialisers must follow the order in which the struct declares its members. A hook
  // added to the struct but not here would be null unless its declaration supplies a default, and
  // calling it would crash.
  static const AppServices s{.poststring = default_poststring,
                             .consolepurge = default_consolepurge,
                             .debugoutput = default_debugoutput,
                             .trigger_scheddequeue = default_trigger,
                             .trigger_sysqelemdequeue = default_trigger,
                             .trigger_schedpoll = default_trigger,
                             .show_console = default_show_console,
                             .console_at_startup = default_console_at_startup,
                             .lockoverdrive = default_overdrive_lock,
                             .unlockoverdrive = default_overdrive_lock,
                             .menu_command_setstate = default_menu_command_setstate,
                             .debug_enabled = default_debug_enabled,
                             .cmd_period_down = default_never,
                             .disableschedstop = default_never,
                             .ouchstring = default_ouchstring,
                             .zubdebug_setformat = default_zubdebug_setformat,
                             .defaults_register = default_defaults_register,
                             .run_nested = default_run_nested,
                             .quit_nested = default_quit_nested,
                             .quitting = default_never,
                             .object_reveal = default_object_reveal,
                             .dictionary_newkey = default_dictionary_newkey,
                             .wind_advise_explain = default_wind_advise_explain,
                             .preference_long = default_preference_long,
                             .modifiers_now = default_modifiers_now,
                             .mouse_position = default_mouse_position};
  return s;
}

template <>
const TimeServices& service_defaults<TimeServices>() {
  static const TimeServices s{.now_ms = default_now_ms, .wallclock_ms = default_wallclock_ms};
  return s;
}

template <>
const PatcherServices& service_defaults<PatcherServices>() {
  // The two outletsdisabled entries come from the outlet layer and belong together: a replacement
  // that stores the state elsewhere has to supply both, or the getter would not see what the
  // setter wrote.
  static const PatcherServices s{
      .jbox_get_patcher = default_null_of_object,
      .jpatcher_error_obtrusive = default_jpatcher_error_obtrusive,
      .wiretap_redraw = default_wiretap_redraw,
      .wiretap_get_id = default_wiretap_get_id,
      .jpatcher_get_toppatcher = default_same_patcher,
      .jpatcher_get_outletsdisabled = outlet_layer_outletsdisabled,
      .jpatcher_set_outletsdisabled = outlet_layer_set_outletsdisabled,
      .jpatcher_error_obtrusive_owner = default_jpatcher_error_obtrusive_owner,
      .jbox_get_object = default_null_of_object,
      .jpatcher_dictionary_modernui = jpatcher_dictionary_modernui_default,
      .jbox_get_textfield = default_null_of_object,
      .jbox_get_varname = default_jbox_get_varname,
      .jpatchline_get_endpoint = default_jpatchline_get_endpoint,
      .jpatcher_setdirty = default_jpatcher_setdirty};
  return s;
}

template <>
const BuiltinServices& service_defaults<BuiltinServices>() {
  // The three setclock entries form a set in the same way: delay, unset and gettime all work in
  // the scheduler's own time, and a replacement with another time base has to cover all three.
  static const BuiltinServices s{.error_dispatch = default_error_dispatch,
                                 .sysmidi_init = default_nothing,
                                 .sysmidi_stop = default_nothing,
                                 .sysmidi_usingdriver = default_midi_none,
                                 .sysmidi_haspacket = default_midi_none,
                                 .sysmidi_rcvpacket = default_sysmidi_rcvpacket,
                                 .midiin_sendinput = default_midiin_sendinput,
                                 .stdin_sendinput = default_stdin_sendinput,
                                 .setclock_fdelay = default_setclock_fdelay,
                                 .setclock_unset = default_setclock_unset,
                                 .setclock_gettime = default_setclock_gettime,
                                 .legacy_creators = default_legacy_creators,
                                 .newload = default_newload,
                                 .coll_rows = default_coll_rows};
  return s;
}

template <>
const RuntimeServices& service_defaults<RuntimeServices>() {
  static const RuntimeServices s{.object_box = default_null_of_object,
                                 .outlet_thread_destroy = ::outlet_thread_destroy,
                                 .evnum_incr = ::evnum_incr,
                                 .bf_chktype = ::bf_chktype,
                                 .bf_openfromtoolfile = ::bf_openfromtoolfile,
                                 .bf_getatom = ::bf_getatom,
                                 .bf_closeread = ::bf_closeread,
                                 .bf_opentowrite = ::bf_opentowrite,
                                 .bf_putatom = ::bf_putatom,
                                 .bf_closewrite = ::bf_closewrite,
                                 .sysfile_decodetext = charset_decodetext,
                                 .sysfile_closed = default_sysfile_closed};
  return s;
}

template <>
const FileServices& service_defaults<FileServices>() {
  // The leading :: picks the global functions, as some names could otherwise resolve to functions
  // in this namespace; the two entries written with zub:: take those on purpose.
  static const FileServices s{
      .locatefile_extended = default_locatefile_extended,
      .typelist = default_typelist,
      .fileformat_stripsuffix = ::fileformat_stripsuffix,
      .path_getdefault = ::path_getdefault,
      .external_load = default_external_load,
      .nametab_filename = default_nametab_filename,
      .nametab_makealiases = default_nametab_makealiases,
      .path_init_step = default_path_init_step,
      .path_getsupportpath = default_supportpath,
      .path_tempfolder = default_tempfolder,
      .path_userzubfolder = default_userzubfolder,
      .path_sysnameinpath = default_path_sysnameinpath,
      .xpcoll_openfile = default_xpcoll_openfile,
      .xpcoll_getfiletype = default_xpcoll_getfiletype,
      .image_surface_from_file = default_image_surface_from_file,
      .get_zubversion = default_get_zubversion,
      .path_copytotempfile = default_path_copytotempfile,
      .event_locatefile_collectiveload = ::event_locatefile_collectiveload,
      .xpcoll_filesearch = ::xpcoll_filesearch,
      .xpcoll_fileisresource = default_xpcoll_fileisresource,
      .xpcoll_pathname = zub::xpcoll_pathname,
      .collective_temppath = zub::xpcoll_temppath_forpatcher,
      .event_getproject = default_event_getproject,
      .project_locatefile = default_project_locatefile,
      .project_defaultfolder = default_no_folder,
      .project_devicefolder = default_no_folder,
      .remote_pathsync = default_remote_pathsync,
      .primload = primload_messages,
      .standalone = default_standalone,
      .package_foldernames = package_foldernames_default,
      .packages_initpaths = default_nothing,
      .packages_getpackagepath = default_packages_getpackagepath,
      .filepreferences_update = default_nothing,
      .fileload_type = default_fileload_type,
      .singlefile_noclose = default_never,
      .nametab_add = default_nametab_add,
      .nametab_helpname = default_nametab_helpname,
      .packages_subpaths = default_packages_subpaths};
  return s;
}

template <>
const ObjectServices& service_defaults<ObjectServices>() {
  // Start-up and shutdown hooks such as parameter_init and parameter_free are both empty here.
  // Replacing one half usually means replacing the other, so that what is set up is also released.
  static const ObjectServices s{.refpage_lookup_later = default_of_symbol,
                                .class_parameter_init = default_of_class,
                                .object_parameter_alloc = default_of_object,
                                .sketch_init = default_nothing,
                                .obfile_init = ::obfile_init,
                                .object_refpage_init = default_nothing,
                                .parameter_init = default_nothing,
                                .project_init = default_nothing,
                                .bgtask_shutdown = ::backgroundtask_terminate,
                                .object_refpage_free = default_nothing,
                                .parameter_free = default_nothing,
                                .project_shutdown = default_nothing,
                                .xmltree_init = ::xmltree_init,
                                .multigraph_init = ::multigraph_init,
                                .sysparallel_init = ::sysparallel_init,
                                .dictobj_initclass = ::dictobj_initclass,
                                .class_buildprototype = ::class_buildprototype,
                                .creation_dictionary = creation_dictionary,
                                .object_attr_style_process = object_attr_style_process_default,
                                .object_attr_getfill = default_object_attr_getfill};
  return s;
}

template <>
const ContentServices& service_defaults<ContentServices>() {
  static const ContentServices s{
      .mayquote = mayquote_standin,
      .str_tr = default_str_tr,
      .gensym_tr = default_gensym_tr,
      .packages_createsubpathlist = default_packages_createsubpathlist,
      .packages_getsubpathcontents = default_packages_getsubpathcontents,
      .translation_getinterfacepath = default_translation_getinterfacepath};
  return s;
}

// The live tables start as copies of their defaults.
#define ZUB_LIVE_TABLE(Table, accessor)        \
  Table& accessor() {                          \
    static Table s = service_defaults<Table>(); \
    return s;                                  \
  }                                            \
  template <>                                  \
  Table& service_table<Table>() {              \
    return accessor();                         \
  }
// Each line defines the named accessor and the matching service_table, and both return the same
// static object, so a hook replaced through one is seen through the other. Being a copy, the table
// can be restored by assigning service_defaults to it again.
ZUB_LIVE_TABLE(AppServices, app_services)
ZUB_LIVE_TABLE(TimeServices, time_services)
ZUB_LIVE_TABLE(PatcherServices, patcher_services)
ZUB_LIVE_TABLE(BuiltinServices, builtin_services)
ZUB_LIVE_TABLE(RuntimeServices, runtime_services)
ZUB_LIVE_TABLE(FileServices, file_services)
ZUB_LIVE_TABLE(ObjectServices, object_services)
ZUB_LIVE_TABLE(ContentServices, content_services)
#undef ZUB_LIVE_TABLE

const char* str_tr(const char* text) { return hook(&ContentServices::str_tr)(text); }

symbol* gensym_tr(const char* text) { return hook(&ContentServices::gensym_tr)(text); }

namespace {

// The conversions of a format, each as its length letters and conversion character ("*" for a
// width or precision read from the arguments); empty with `ok` false when a conversion is cut
// short or unknown.
std::string conversions(const char* f, bool* ok) {
  // For example, "%-5.2f of %s" gives "f,s," and "%*ld" gives "*ld,", while "100%%" gives an empty
  // string. Flags and literal digits are left out because they take no argument, so a translation
  // may turn "%5d" into "%8d".
  std::string out;
  *ok = true;
  for (const char* p = f; *p; ++p) {
    if (*p != '%') continue;
    if (*++p == '%') continue;
    while (*p && std::strchr("-+ #0'", *p)) ++p;
    // The first round reads the width, the second the precision, which must begin with a dot. A
    // "*" is recorded because it takes an int from the argument list. A positional form such as
    // "%1$s" stops at the "$" and is refused, so translations cannot reorder arguments.
    for (int part = 0; part < 2; ++part) {
      if (part == 1) {
        if (*p != '.') break;
        ++p;
      }
      if (*p == '*') {
        out += '*';
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') ++p;
      }
    }
    while (*p && std::strchr("hlLqjzt", *p)) out += *p++;
    // The test for the end of the string has to come first, because strchr also finds the
    // terminating zero. Without it a format ending in a lone "%" would pass as a conversion, and
    // the loop's next step would run past the end.
    if (!*p || !std::strchr("diouxXeEfFgGaAcsp", *p)) {
      *ok = false;
      return {};
    }
    out += *p;
    out += ',';
  }
  return out;
}

}  // namespace

const char* format_translation(const char* format) {
  if (!format) return format;
  // The result is either the caller's own format or the string from the str_tr hook, never a copy,
  // so it must not be freed.
  const char* translated = str_tr(format);
  if (translated && translated != format && std::strcmp(translated, format) != 0) {
    bool ok_own = false, ok_translated = false;
    const std::string own = conversions(format, &ok_own);
    // A translation is dropped unless its conversions match in kind and order: "%d of %d" rendered
    // as "%s von %d" gives "s,d," against "d,d,", and the original is used. The last test is
    // needed too: "Done" rendered as "Fertig 100%" yields two empty lists, and only ok_translated
    // shows that the second is broken.
    if (!ok_own || conversions(translated, &ok_translated) != own || !ok_translated)
      translated = format;
  }
  return translated ? translated : format;
}

std::string format_tr(const char* format, ...) {
  if (!format) return {};
  const char* translated = format_translation(format);
  va_list ap;
  // va_start has to name the last declared parameter, format, even though the translated text is
  // what gets printed. The copy is made before the first vsnprintf, which uses up ap and leaves it
  // unfit for a second pass.
  va_start(ap, format);
  va_list again;
  va_copy(again, ap);
  char small[256];
  // The format is `format` itself or a translation with exactly its conversions (checked above),
  // so the arguments the compiler checked against `format` are read the same way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int n = std::vsnprintf(small, sizeof small, translated, ap);
  va_end(ap);
  std::string out;
  // Results of up to 255 characters fit the buffer with their terminator. At 256 the last
  // character has been cut, so the text is formatted again at full size. A negative n means that
  // formatting failed, and the result stays empty.
  if (n >= 0 && size_t(n) < sizeof small) {
    out.assign(small, size_t(n));
  } else if (n > 0) {
    // The extra byte holds vsnprintf's terminator and is trimmed off afterwards: for n = 300 the
    // string grows to 301 and ends at 300.
    out.resize(size_t(n) + 1);
    std::vsnprintf(out.data(), out.size(), translated, again);
    out.resize(size_t(n));
  }
#pragma GCC diagnostic pop
  va_end(again);
  return out;
}

const char* mayquote_standin(const char* text) {
  if (!text || !text[0]) return text;
  size_t n = std::strlen(text);
  // Text that already has its quotes is returned unchanged, so applying this twice adds nothing.
  // The length test keeps a single quote character from counting as both the opening and the
  // closing one.
  if (n >= 2 && text[0] == '"' && text[n - 1] == '"') return text;
  // The search starts at the second character: "my file" gets quotes, while " file", with just a
  // leading space, does not. The step past the first character stays within the string because
  // empty text has already returned.
  if (!std::strchr(text + 1, ' ')) return text;
  std::string quoted;
  quoted.reserve(n + 2);
  quoted.push_back('"');
  quoted.append(text, n);
  quoted.push_back('"');
  // Interning gives the text a home in the symbol table; a pointer into quoted would dangle once
  // this function returns. The caller must not free or change the result.
  return gensym(quoted.c_str())->name;
}

bool hook_table_list(const char* name, void* (*live)(), const void* (*defaults)(), size_t size) {
  // Stores the two accessor functions without calling them, so listing a table does not build it.
  // There is no lock and no check for duplicates: a table listed twice appears twice. The constant
  // true lets a static variable's initialiser make the call.
  listed_tables().push_back({name, live, defaults, size});
  return true;
}

const HookTable* hook_tables(size_t* count) {
  if (count) *count = listed_tables().size();
  // Points into the vector's own storage, so a later hook_table_list may move the entries and
  // leave this pointer dangling. Fetch it again after listing more tables.
  return listed_tables().data();
}

void syslog_line(const char* text) {
  // One write per line, so that lines from several threads never interleave.
  std::string line(text ? text : "");
  while (!line.empty() && line.back() == '\n') line.pop_back();
  // Trailing newlines were stripped first, so "abc", "abc\n" and "abc\n\n" all come out as one
  // line with one newline. Null text prints an empty line.
  line.push_back('\n');
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, p, left);
    // A short write moves p forward and the loop sends the remainder. An error or a zero result
    // ends the loop, so the unsent part is dropped without the caller being told.
    if (n <= 0) break;
    p += n;
    left -= size_t(n);
  }
}

}  // namespace zub
