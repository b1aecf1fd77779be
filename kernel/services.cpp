#include "kernel/services.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "kernel/containers/dictutils.h"
#include "kernel/runtime/attrargs.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/runtime/types.h"
#include "kernel/sched/clock.h"
#include "kernel/system/post.h"
#include "kernel/system/sysfile.h"

namespace zub {

namespace {

// ---- application shell
void default_poststring(object*, int, int, const char* text) { syslog_line(text); }
void default_consolepurge(object*) {}
void default_debugoutput(const char* text) { std::fprintf(stderr, "%s\n", text); }
void default_trigger() {}
void default_show_console() {}
bool default_console_at_startup() { return false; }
void default_overdrive_lock() {}
int32_t default_menu_command_setstate(const char*, int32_t) { return -1; }
bool default_debug_enabled() { return false; }
bool default_never() { return false; }
void default_ouchstring(const char* text) { hook(&AppServices::poststring)(nullptr, 2, 7, text); }
void default_zubdebug_setformat(symbol*, const char*, long) {}
void default_defaults_register(zubclass*, object*) {}
void default_run_nested() {}
void default_quit_nested() {}
void default_object_reveal(object*, long) {}

// ---- patchers
object* default_null_of_object(object*) { return nullptr; }
object* default_same_patcher(object* patcher) { return patcher; }
void default_jpatcher_error_obtrusive(object*, object* obj, const char* text, object*, const char*,
                                      int32_t) {
  hook(&AppServices::poststring)(obj, 1, 7, text);
}
void default_wiretap_redraw() {}
long default_wiretap_get_id(object*) { return 0; }
void default_jpatcher_error_obtrusive_owner(object*, object* owner, const char* text, object*,
                                            long, const char*, const char*, long) {
  object_error(owner, "%s", text);
}
symbol* default_jbox_get_varname(object*) { return nullptr; }

// ---- built-in objects
void default_error_dispatch(object*, const char*) {}
void default_nothing() {}
int32_t default_midi_none() { return 0; }
int32_t default_sysmidi_rcvpacket(sysmidi_port**, uint8_t**, double*, int32_t*) { return -1; }
void default_midiin_sendinput(int32_t, object*, void*, sysmidi_port*, uint8_t*, int32_t) {}
void default_stdin_sendinput(object*, void*, sysmidi_port*, uint8_t*, int32_t) {}
// Without settable clocks every clock runs in its scheduler's time.
void default_setclock_fdelay(object*, void* c, double delay) {
  clock_fdelay(static_cast<zubclock*>(c), delay);
}
void default_setclock_unset(object*, void* c) { clock_unset(static_cast<zubclock*>(c)); }
int32_t default_setclock_gettime(object*) { return gettime(); }

// ---- runtime: without the old binary patcher form a binary read fails as a file that cannot
// be opened, a binary write as one that cannot be created.
toolfile* default_bf_chktype(const char* name, int16_t, int32_t* binary) {
  if (binary) *binary = 0;
  g_zub_file_error.store(-1);
  error("%s: error %d opening file", name ? name : "", -1);
  return nullptr;
}
int32_t default_bf_openfromtoolfile(toolfile*, int32_t) { return 1; }
int32_t default_bf_getatom(atom* a) {
  if (a) *a = atom{};
  return -1;
}
int32_t default_bf_opentowrite(const char* name, int16_t, int32_t) {
  g_zub_file_error.store(-1);
  error("%s: error %d creating file", name ? name : "", -1);
  return 1;
}
void default_bf_putatom(const atom*) {}
int32_t default_bf_closewrite() { return 0; }

// ---- files and paths
int16_t default_locatefile_extended(char*, int16_t* outvol, uint32_t* outtype, const uint32_t*,
                                    int16_t) {
  if (outvol) *outvol = 0;
  if (outtype) *outtype = 0;
  return -1;
}
int32_t default_external_load(const char*, int16_t) { return -1; }
int32_t default_nametab_filename(char* buffer, const char* objectname) {
  if (buffer) std::snprintf(buffer, 512, "%s", objectname ? objectname : "");
  return 0;
}
void default_nametab_makealiases(symbol*) {}
void default_path_init_step(int) {}
int16_t default_no_folder() { return 0; }
int16_t default_path_sysnameinpath(const char*) { return 0; }
int16_t default_xpcoll_openfile(const char*, int16_t, sysfile_handle** fh, int16_t) {
  if (fh) *fh = nullptr;
  return -1;
}
int16_t default_xpcoll_getfiletype(const char*, int16_t, uint32_t* type) {
  if (type) *type = 0;
  return -1;
}
void* default_image_surface_from_file(const char*, int16_t) { return nullptr; }
int16_t default_get_zubversion() { return 1845; }
int16_t default_path_copytotempfile(int16_t, const char*, int16_t* outpath, char* outname) {
  if (outpath) *outpath = 0;
  if (outname) *outname = 0;
  return -1;
}

// ---- object system
void default_of_symbol(symbol*) {}
void default_of_class(zubclass*) {}
void default_of_object(object*) {}
long default_object_attr_getfill(object*, symbol*) { return 0; }

double default_now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1.0e6;
}

}  // namespace

template <>
const AppServices& service_defaults<AppServices>() {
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
                             .object_reveal = default_object_reveal};
  return s;
}

template <>
const TimeServices& service_defaults<TimeServices>() {
  static const TimeServices s{.now_ms = default_now_ms};
  return s;
}

template <>
const PatcherServices& service_defaults<PatcherServices>() {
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
      .jbox_get_varname = default_jbox_get_varname};
  return s;
}

template <>
const BuiltinServices& service_defaults<BuiltinServices>() {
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
                                 .legacy_creators = default_nothing};
  return s;
}

template <>
const RuntimeServices& service_defaults<RuntimeServices>() {
  static const RuntimeServices s{.object_box = default_null_of_object,
                                 .outlet_thread_destroy = ::outlet_thread_destroy,
                                 .evnum_incr = ::evnum_incr,
                                 .bf_chktype = default_bf_chktype,
                                 .bf_openfromtoolfile = default_bf_openfromtoolfile,
                                 .bf_getatom = default_bf_getatom,
                                 .bf_closeread = default_nothing,
                                 .bf_opentowrite = default_bf_opentowrite,
                                 .bf_putatom = default_bf_putatom,
                                 .bf_closewrite = default_bf_closewrite};
  return s;
}

template <>
const FileServices& service_defaults<FileServices>() {
  static const FileServices s{.locatefile_extended = default_locatefile_extended,
                              .external_load = default_external_load,
                              .nametab_filename = default_nametab_filename,
                              .nametab_makealiases = default_nametab_makealiases,
                              .path_init_step = default_path_init_step,
                              .path_getsupportpath = default_no_folder,
                              .path_tempfolder = default_no_folder,
                              .path_userzubfolder = default_no_folder,
                              .path_sysnameinpath = default_path_sysnameinpath,
                              .xpcoll_openfile = default_xpcoll_openfile,
                              .xpcoll_getfiletype = default_xpcoll_getfiletype,
                              .image_surface_from_file = default_image_surface_from_file,
                              .get_zubversion = default_get_zubversion,
                              .path_copytotempfile = default_path_copytotempfile};
  return s;
}

template <>
const ObjectServices& service_defaults<ObjectServices>() {
  static const ObjectServices s{.refpage_lookup_later = default_of_symbol,
                                .class_parameter_init = default_of_class,
                                .object_parameter_alloc = default_of_object,
                                .sketch_init = default_nothing,
                                .obfile_init = default_nothing,
                                .object_refpage_init = default_nothing,
                                .parameter_init = default_nothing,
                                .project_init = default_nothing,
                                .bgtask_shutdown = default_nothing,
                                .object_refpage_free = default_nothing,
                                .parameter_free = default_nothing,
                                .project_shutdown = default_nothing,
                                .xmltree_init = default_nothing,
                                .multigraph_init = default_nothing,
                                .sysparallel_init = default_nothing,
                                .dictobj_initclass = default_nothing,
                                .object_attr_style_process = object_attr_style_process_default,
                                .object_attr_getfill = default_object_attr_getfill};
  return s;
}

template <>
const ContentServices& service_defaults<ContentServices>() {
  static const ContentServices s{.mayquote = mayquote_standin};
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
ZUB_LIVE_TABLE(AppServices, app_services)
ZUB_LIVE_TABLE(TimeServices, time_services)
ZUB_LIVE_TABLE(PatcherServices, patcher_services)
ZUB_LIVE_TABLE(BuiltinServices, builtin_services)
ZUB_LIVE_TABLE(RuntimeServices, runtime_services)
ZUB_LIVE_TABLE(FileServices, file_services)
ZUB_LIVE_TABLE(ObjectServices, object_services)
ZUB_LIVE_TABLE(ContentServices, content_services)
#undef ZUB_LIVE_TABLE

const char* mayquote_standin(const char* text) {
  if (!text || !text[0]) return text;
  size_t n = std::strlen(text);
  if (n >= 2 && text[0] == '"' && text[n - 1] == '"') return text;
  if (!std::strchr(text + 1, ' ')) return text;
  std::string quoted;
  quoted.reserve(n + 2);
  quoted.push_back('"');
  quoted.append(text, n);
  quoted.push_back('"');
  return gensym(quoted.c_str())->name;
}

void syslog_line(const char* text) {
  // One write per line, so that lines from several threads never interleave.
  std::string line(text ? text : "");
  while (!line.empty() && line.back() == '\n') line.pop_back();
  line.push_back('\n');
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= size_t(n);
  }
}

}  // namespace zub
