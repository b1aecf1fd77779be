/*
 * Routes the preference calls through a replaceable table of function pointers, and fills that
 * table with defaults that keep a setting in file-level variables or answer that there is nothing.
 * The table starts as a copy of the defaults, and a wrapper looks its entry up again on each call,
 * so an entry replaced later takes effect at the next call. Crash recovery, symbol translation and
 * the package folder list have no entry in the table and are handled directly. Numbers and flags
 * are atomics; the folder texts and the template symbol share one lock.
 */
#include "app/prefservices.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "app/startup.h"
#include "kernel/files/filehooks.h"
#include "kernel/runtime/symbol.h"

namespace zub {

namespace {

// What the missing owners would keep.
std::atomic<long> g_nativetext{1};
std::atomic<double> g_maxcharheight{0.0};
std::mutex g_standin_lock;
std::string g_project_folder[2];
symbol* g_template_default = nullptr;
std::atomic<bool> g_crashrecovery_disabled{false};

// Cuts the text to size - 1 bytes and terminates it: with size 4, "abcdef" becomes "abc". A size
// of 0 must leave before the subtraction, which would wrap around to a huge unsigned number.
void copy_text(char* buf, size_t size, const std::string& text) {
  if (!buf || !size) return;
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
}

// ---- defaults
long default_nativetextrendering_get() { return g_nativetext.load(); }
void default_nativetextrendering_set(long on) { g_nativetext.store(on ? 1 : 0); }
double default_maxcharheight_get() { return g_maxcharheight.load(); }
void default_maxcharheight_set(double height) { g_maxcharheight.store(height); }
void default_windowrefreshperiod_set(double) {}
void default_project_getdefaultfolder(char* buf, size_t size, long which) {
  std::lock_guard<std::mutex> hold(g_standin_lock);
  copy_text(buf, size, g_project_folder[which ? 1 : 0]);
}
// A null path clears the folder, and any nonzero `which` selects the second slot, as in the
// getter.
void default_project_setdefaultfolder(const char* path, long which) {
  std::lock_guard<std::mutex> hold(g_standin_lock);
  std::string& kept = g_project_folder[which ? 1 : 0];
  kept = path ? path : "";
  // A text of the full 2,048 bytes needs a buffer of 2,049 to be read back whole, as copy_text
  // reserves one byte for the terminator.
  if (kept.size() > 2048) kept.resize(2048);
}
bool default_proxy_read(char*, size_t) { return false; }
// The kind is ignored here and in the setter, so one name serves all kinds. An unset name is
// answered as a symbol, never as null.
symbol* default_templates_getdefaultname(symbol*) {
  std::lock_guard<std::mutex> hold(g_standin_lock);
  return g_template_default ? g_template_default : gensym("");
}
void default_templates_setdefaultname(symbol* name, symbol*) {
  std::lock_guard<std::mutex> hold(g_standin_lock);
  g_template_default = name;
}
// Leaves the results untouched; prefs_templates_getfilenames has already set them to 0 and null.
void default_templates_getfilenames(long*, symbol***) {}
void default_translation_initpreferences() {}
void default_menu_enumerate_folder(object*, long, int16_t, long, long (*)(int16_t, const char*),
                                   long, hashtab*) {}
int16_t default_menu_enumerate_getfile(hashtab*, long, char*, int16_t*) { return -1; }
void default_onecopy_fileload(const char*, int16_t) {}
void default_menu_invalidate(object*, symbol*) {}
bool default_textdialog(const char*, const char*, char*, size_t) { return false; }
long packages_subpathlist(const char* name, long flag, int16_t* out, long cap) {
  if (safemode() || !out || cap < 1) return 0;
  long n = 0;
  // An answer of 0 means that there is no such folder, and takes no place in the list.
  if (flag)
    if (const int16_t own = hook_sysnameinpath(name)) out[n++] = own;
  // With cap 1 and the application's own folder found, the list is full and the packages are not
  // asked.
  if (n < cap) {
    const long more = hook(&FileServices::packages_subpaths)(name, out + n, cap - n);
    // Limits the hook's answer to the room that was left: with cap 4, one own folder and an answer
    // of 5, n becomes 1 + 3 = 4.
    if (more > 0) n += more < cap - n ? more : cap - n;
  }
  return n;
}

}  // namespace

template <>
const PrefServices& service_defaults<PrefServices>() {
  // Designated initialisers must follow the order in which the struct declares its members, so a
  // new entry goes to the same place in both.
  static const PrefServices s{
      .nativetextrendering_get = default_nativetextrendering_get,
      .nativetextrendering_set = default_nativetextrendering_set,
      .maxcharheight_get = default_maxcharheight_get,
      .maxcharheight_set = default_maxcharheight_set,
      .windowrefreshperiod_set = default_windowrefreshperiod_set,
      .project_getdefaultfolder = default_project_getdefaultfolder,
      .project_setdefaultfolder = default_project_setdefaultfolder,
      .proxy_read = default_proxy_read,
      .templates_getdefaultname = default_templates_getdefaultname,
      .templates_setdefaultname = default_templates_setdefaultname,
      .templates_getfilenames = default_templates_getfilenames,
      .translation_initpreferences = default_translation_initpreferences,
      .menu_enumerate_folder = default_menu_enumerate_folder,
      .menu_enumerate_getfile = default_menu_enumerate_getfile,
      .onecopy_fileload = default_onecopy_fileload,
      .menu_invalidate = default_menu_invalidate,
      .textdialog = default_textdialog};
  return s;
}

PrefServices& pref_services() {
  // A copy, so that replacing an entry leaves the defaults intact. As a local static it is built
  // on first use, which makes it usable from other files' static initialisers.
  static PrefServices s = service_defaults<PrefServices>();
  return s;
}

template <>
PrefServices& service_table<PrefServices>() {
  return pref_services();
}

bool prefs_crashrecovery_disabled() { return g_crashrecovery_disabled.load(); }

long prefs_nativetextrendering_get() { return hook(&PrefServices::nativetextrendering_get)(); }
void prefs_nativetextrendering_set(long on) {
  // Reduced to 0 or 1 before the hook, so that a replacement entry sees the same two values as the
  // default.
  hook(&PrefServices::nativetextrendering_set)(on ? 1 : 0);
}
double prefs_maxcharheight_get() { return hook(&PrefServices::maxcharheight_get)(); }
void prefs_maxcharheight_set(double height) { hook(&PrefServices::maxcharheight_set)(height); }
void prefs_windowrefreshperiod_set(double ms) { hook(&PrefServices::windowrefreshperiod_set)(ms); }
void prefs_project_getdefaultfolder(char* buf, size_t size, long which) {
  hook(&PrefServices::project_getdefaultfolder)(buf, size, which);
}
void prefs_project_setdefaultfolder(const char* path, long which) {
  hook(&PrefServices::project_setdefaultfolder)(path, which);
}
bool prefs_proxy_read(char* buf, size_t size) {
  // Emptied first, because an entry that answers false may write nothing, as the default does; the
  // caller then still finds a terminated text.
  if (buf && size) buf[0] = '\0';
  return hook(&PrefServices::proxy_read)(buf, size);
}
symbol* prefs_templates_getdefaultname(symbol* kind) {
  return hook(&PrefServices::templates_getdefaultname)(kind);
}
void prefs_templates_setdefaultname(symbol* name, symbol* kind) {
  hook(&PrefServices::templates_setdefaultname)(name, kind);
}
void prefs_templates_getfilenames(long* count, symbol*** names) {
  if (count) *count = 0;
  if (names) *names = nullptr;
  hook(&PrefServices::templates_getfilenames)(count, names);
}
void prefs_crashrecovery_setdisabled(bool disabled) {
  g_crashrecovery_disabled.store(disabled);
}
symbol* prefs_symbol_tr(symbol* s) { return s ? gensym_tr(s->name) : s; }
bool prefs_textdialog(const char* title, const char* proposed, char* out, size_t size) {
  if (out && size) out[0] = '\0';
  return hook(&PrefServices::textdialog)(title, proposed, out, size);
}
long prefs_packages_subpathlist(const char* name, long flag, int16_t* out, long cap) {
  return packages_subpathlist(name, flag, out, cap);
}

}  // namespace zub
