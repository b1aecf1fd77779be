#include "kernel/services.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "kernel/files/appfolders.h"
#include "kernel/files/collective.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/namedfolders.h"
#include "kernel/files/tempfiles.h"
#include "kernel/runtime/binform.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/legacy.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/runtime/types.h"
#include "kernel/sched/clock.h"
#include "kernel/system/post.h"

namespace zub {

namespace {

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
void default_ouchstring(const char* text) { app_services().poststring(nullptr, 2, 7, text); }
void default_zubdebug_setformat(symbol*, const char*, long) {}
void default_defaults_register(zubclass*, object*) {}
void default_run_nested() {}
void default_quit_nested() {}
void default_object_reveal(object*, long) {}

object* default_jbox_get_patcher(object*) { return nullptr; }
object* default_jbox_get_object(object*) { return nullptr; }
void default_jpatcher_error_obtrusive(object*, object* obj, const char* text, object*, const char*,
                                      int32_t) {
  app_services().poststring(obj, 1, 7, text);
}
void default_wiretap_redraw() {}
long default_wiretap_get_id(object*) { return 0; }

void default_error_dispatch(object*, const char*) {}
void default_midi_step() {}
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

object* default_object_box(object*) { return nullptr; }

double default_now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1.0e6;
}

}  // namespace

AppServices& app_services() {
  static AppServices s{.poststring = default_poststring,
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
                       .dictionary_newkey = nullptr,
                       .wind_advise_explain = nullptr};
  return s;
}

TimeServices& time_services() {
  static TimeServices s{default_now_ms, nullptr};
  return s;
}

PatcherServices& patcher_services() {
  static PatcherServices s{.jbox_get_patcher = default_jbox_get_patcher,
                           .jpatcher_error_obtrusive = default_jpatcher_error_obtrusive,
                           .wiretap_redraw = default_wiretap_redraw,
                           .wiretap_get_id = default_wiretap_get_id,
                           .jpatcher_get_toppatcher = nullptr,
                           .jpatcher_get_outletsdisabled = nullptr,
                           .jpatcher_set_outletsdisabled = nullptr,
                           .jpatcher_error_obtrusive_owner = nullptr,
                           .jbox_get_object = default_jbox_get_object,
                           .jpatcher_dictionary_modernui = nullptr,
                           .jbox_get_textfield = nullptr,
                           .jbox_get_varname = nullptr,
                           .jpatchline_get_endpoint = nullptr,
                           .jpatcher_setdirty = nullptr};
  return s;
}

// The catch-all of the new-object receiver hands every name to newload; "jbogus" makes the
// placeholder object of a box whose text made nothing, when its class is built. The receiver's
// creators are called without the receiver.
static void* creator_anything(symbol* s, long argc, atom* argv) {
  auto load = builtin_services().newload;
  return load ? load(s, argc, argv) : nullptr;
}

static void* creator_jbogus(symbol*, long argc, atom* argv) {
  symbol* box = gensym("box");
  symbol* name = gensym("jbogus");
  if (!class_findbyname(box, name)) return nullptr;
  return object_new_typed(box, name, argc, argv);
}

static void default_legacy_creators() {
  c_addmess(to_method(&creator_anything), gensym("anything"), ATYPE_GIMME, 0);
  c_addmess(to_method(&creator_jbogus), gensym("jbogus"), ATYPE_GIMME, 0);
}

static void* default_newload(symbol* s, long argc, atom* argv) {
  if (!s) return nullptr;
  symbol* box = gensym("box");
  zubclass* c = class_findbyname(box, s);
  if (!c) c = class_findbyname_casefree(box, s);
  if (c) return object_new_typed(box, c->name, argc, argv);
  object_error(static_cast<object*>(gensym("#B")->thing), "%s: %s", s->name, "No such object");
  return nullptr;
}

BuiltinServices& builtin_services() {
  static BuiltinServices s{.error_dispatch = default_error_dispatch,
                           .sysmidi_init = default_midi_step,
                           .sysmidi_stop = default_midi_step,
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
                           .coll_rows = nullptr};
  return s;
}

RuntimeServices& runtime_services() {
  static RuntimeServices s{.object_box = default_object_box,
                           .outlet_thread_destroy = ::outlet_thread_destroy,
                           .evnum_incr = ::evnum_incr,
                           .bf_chktype = ::bf_chktype,
                           .bf_openfromtoolfile = ::bf_openfromtoolfile,
                           .bf_getatom = ::bf_getatom,
                           .bf_closeread = ::bf_closeread,
                           .bf_opentowrite = ::bf_opentowrite,
                           .bf_putatom = ::bf_putatom,
                           .bf_closewrite = ::bf_closewrite};
  return s;
}

namespace {

// The path system's own parts answer these hooks until a test puts a double in their place.
int16_t default_locatefile_extended(char* name, int16_t* outvol, uint32_t* outtype,
                                    const uint32_t* types, int16_t count) {
  return ::locatefile_extended(name, outvol, outtype, types, count);
}
int32_t default_external_load(const char*, int16_t) { return -1; }
int32_t default_nametab_filename(char* buffer, const char* objectname) {
  if (buffer) {
    std::snprintf(buffer, 512, "%s", objectname ? objectname : "");
  }
  return 0;
}
void default_path_init_step(int) {}
int16_t default_supportpath() { return zub::support_folder_id(); }
int16_t default_tempfolder() { return ::path_tempfolder(); }
int16_t default_userzubfolder() { return ::path_userzubfolder(); }
int16_t default_path_sysnameinpath(const char* name) {
  int16_t id = 0;
  return ::path_sysnameinpath(name, &id) == 0 ? id : 0;
}
// The open collectives answer for their volumes until a test puts a double in their place.
int16_t default_xpcoll_openfile(const char* name, int16_t vol, sysfile_handle** fh, int16_t perm) {
  return ::xpcoll_openfile(name, vol, fh, perm);
}
int16_t default_xpcoll_getfiletype(const char* name, int16_t vol, uint32_t* type) {
  if (type) *type = 0;
  return ::xpcoll_gettype(name, vol, nullptr, 0, type);
}
void* default_image_surface_from_file(const char*, int16_t) { return nullptr; }
int16_t default_path_copytotempfile(int16_t path, const char* name, int16_t* outpath,
                                    char* outname) {
  return ::path_copytotempfile(path, name, outpath, outname);
}
void default_nametab_makealiases(symbol*) {}

}  // namespace

FileServices& file_services() {
  static FileServices s{.locatefile_extended = default_locatefile_extended,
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
                        .get_zubversion = nullptr,
                        .path_copytotempfile = default_path_copytotempfile,
                        .event_locatefile_collectiveload = ::event_locatefile_collectiveload,
                        .xpcoll_filesearch = ::xpcoll_filesearch,
                        .xpcoll_fileisresource = nullptr,
                        .xpcoll_pathname = zub::xpcoll_pathname,
                        .collective_temppath = zub::xpcoll_temppath_forpatcher,
                        .event_getproject = nullptr,
                        .project_locatefile = nullptr,
                        .project_defaultfolder = nullptr,
                        .project_devicefolder = nullptr,
                        .remote_pathsync = nullptr,
                        .primload = nullptr,
                        .standalone = nullptr,
                        .package_foldernames = nullptr,
                        .packages_initpaths = nullptr,
                        .filepreferences_update = nullptr,
                        .fileload_type = nullptr,
                        .singlefile_noclose = nullptr,
                        .open_dialog = nullptr,
                        .saveasdialog_extended = nullptr,
                        .saveas_promptset = nullptr};
  return s;
}

ObjectServices& object_services() {
  // Every entry starts null: the object layer applies the defaults noted in the header.
  static ObjectServices s{};
  return s;
}

ContentServices& content_services() {
  // Every entry starts null: callers apply the defaults noted in the header.
  static ContentServices s{};
  return s;
}

const char* str_tr(const char* text) {
  if (auto fn = content_services().str_tr) return fn(text);
  return text;
}

symbol* gensym_tr(const char* text) {
  if (auto fn = content_services().gensym_tr) return fn(text);
  return gensym(text ? text : "");
}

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
