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

void copy_text(char* buf, size_t size, const std::string& text) {
  if (!buf || !size) return;
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
}

}  // namespace

PrefServices& pref_services() {
  static PrefServices services{};
  return services;
}

bool crashrecovery_disabled_standin() { return g_crashrecovery_disabled.load(); }

long prefs_nativetextrendering_get() {
  if (auto fn = pref_services().nativetextrendering_get) return fn();
  return g_nativetext.load();
}

void prefs_nativetextrendering_set(long on) {
  if (auto fn = pref_services().nativetextrendering_set) return fn(on ? 1 : 0);
  g_nativetext.store(on ? 1 : 0);
}

double prefs_maxcharheight_get() {
  if (auto fn = pref_services().maxcharheight_get) return fn();
  return g_maxcharheight.load();
}

void prefs_maxcharheight_set(double height) {
  if (auto fn = pref_services().maxcharheight_set) return fn(height);
  g_maxcharheight.store(height);
}

void prefs_windowrefreshperiod_set(double ms) {
  if (auto fn = pref_services().windowrefreshperiod_set) fn(ms);
}

void prefs_project_getdefaultfolder(char* buf, size_t size, long which) {
  if (auto fn = pref_services().project_getdefaultfolder) return fn(buf, size, which);
  std::lock_guard<std::mutex> hold(g_standin_lock);
  copy_text(buf, size, g_project_folder[which ? 1 : 0]);
}

void prefs_project_setdefaultfolder(const char* path, long which) {
  if (auto fn = pref_services().project_setdefaultfolder) return fn(path, which);
  std::lock_guard<std::mutex> hold(g_standin_lock);
  std::string& kept = g_project_folder[which ? 1 : 0];
  kept = path ? path : "";
  if (kept.size() > 2048) kept.resize(2048);
}

bool prefs_proxy_read(char* buf, size_t size) {
  if (buf && size) buf[0] = '\0';
  if (auto fn = pref_services().proxy_read) return fn(buf, size);
  return false;
}

symbol* prefs_templates_getdefaultname(symbol* kind) {
  if (auto fn = pref_services().templates_getdefaultname) return fn(kind);
  std::lock_guard<std::mutex> hold(g_standin_lock);
  return g_template_default ? g_template_default : gensym("");
}

void prefs_templates_setdefaultname(symbol* name, symbol* kind) {
  if (auto fn = pref_services().templates_setdefaultname) return fn(name, kind);
  std::lock_guard<std::mutex> hold(g_standin_lock);
  g_template_default = name;
}

void prefs_templates_getfilenames(long* count, symbol*** names) {
  if (count) *count = 0;
  if (names) *names = nullptr;
  if (auto fn = pref_services().templates_getfilenames) fn(count, names);
}

void prefs_crashrecovery_setdisabled(bool disabled) {
  if (auto fn = pref_services().crashrecovery_setdisabled) return fn(disabled);
  g_crashrecovery_disabled.store(disabled);
}

symbol* prefs_symbol_tr(symbol* s) {
  if (auto fn = pref_services().symbol_tr) return fn(s);
  return s;
}

bool prefs_textdialog(const char* title, const char* proposed, char* out, size_t size) {
  if (out && size) out[0] = '\0';
  if (auto fn = pref_services().textdialog) return fn(title, proposed, out, size);
  return false;
}

long prefs_packages_subpathlist(const char* name, long flag, int16_t* out, long cap) {
  if (auto fn = pref_services().packages_subpathlist) return fn(name, flag, out, cap);
  if (safemode() || !flag || !out || cap < 1) return 0;
  const int16_t own = hook_sysnameinpath(name);
  if (!own) return 0;
  out[0] = own;
  return 1;
}

}  // namespace zub
