/*
 * Loads one dictionary from a JSON file and writes it back after it gains a key. The kernel's
 * dictionary_newkey service calls told_newkey, which sets the watcher's qelem; the qelem then runs
 * write_now, which saves the whole dictionary. The dictionary and the watcher are process-wide
 * atomic pointers, since keys may arrive on any thread, and simpleprefs_init must set both before
 * a new key can be saved.
 */
#include "app/simpleprefs.h"

#include <atomic>
#include <mutex>

#include "app/prefs_internal.h"
#include "kernel/containers/dictionary.h"
#include "kernel/files/dictfiles.h"
#include "kernel/files/appfolders.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/sched/qelem.h"
#include "kernel/services.h"

namespace {

constexpr const char* kFileName = "zubsimplepreferences.json";

struct simpleprefs_watcher {
  object ob;
  qelem* write;
};

zubclass* g_simpleprefs_class = nullptr;
std::atomic<dictionary*> g_dictionary{nullptr};
std::atomic<simpleprefs_watcher*> g_watcher{nullptr};

void write_now(simpleprefs_watcher*) {
  dictionary* d = g_dictionary.load();
  int16_t folder = 0;
  if (!d || preferences_path("", 1, &folder) != 0) return;
  zub::prefs::write_dictionary_file(d, kFileName, folder);
}

void* watcher_new() {
  auto* x = static_cast<simpleprefs_watcher*>(object_alloc(g_simpleprefs_class));
  if (!x) return nullptr;
  x->write = qelem_new(x, zub::to_method(&write_now));
  return x;
}

void watcher_free(simpleprefs_watcher* x) {
  if (x->write) qelem_free(x->write);
  x->write = nullptr;
}

void queue_write() {
  // Sets the qelem and touches no file, because the caller may hold the dictionary's lock.
  if (simpleprefs_watcher* w = g_watcher.load(); w && w->write) qelem_set(w->write);
}

long watcher_notify(simpleprefs_watcher*, symbol*, symbol* msg, void*, void*) {
  if (msg == gensym("hashtab_entry_new")) queue_write();
  return 0;
}

// Any thread, inside the dictionary's lock.
void told_newkey(dictionary* d, symbol*) {
  if (d && d == g_dictionary.load(std::memory_order_relaxed)) queue_write();
}

void make_class() {
  static std::once_flag once;
  std::call_once(once, [] {
    zubclass* c = class_new("simpleprefs_watcher", zub::to_method(&watcher_new),
                            zub::to_method(&watcher_free), long(sizeof(simpleprefs_watcher)),
                            nullptr, 0);
    if (!c) return;
    zub::add_direct<&watcher_notify>(c, "notify");
    class_register(gensym("nobox"), c);
    g_simpleprefs_class = c;
  });
}

}  // namespace

void simpleprefs_init() {
  if (g_dictionary.load()) return;
  make_class();
  dictionary* d = nullptr;
  int16_t folder = 0;
  if (preferences_path("", 1, &folder) == 0) dictionary_read(kFileName, folder, &d);
  if (!d) d = dictionary_new();
  if (!d) return;
  // Without the class there is no watcher: the dictionary still serves, but new keys queue no
  // write.
  if (g_simpleprefs_class) {
    g_watcher.store(static_cast<simpleprefs_watcher*>(
        object_new(gensym("nobox"), gensym("simpleprefs_watcher"))));
  }
  // Published after the file is read and the watcher stored, so that the keys from the file queue
  // no write and the first new key finds its qelem.
  g_dictionary.store(d);
  zub::app_services().dictionary_newkey = &told_newkey;
}

dictionary* simpleprefs_dictionary(void) { return g_dictionary.load(); }

namespace zub {

void simpleprefs_reset_for_tests() {
  // Each pointer is cleared before its object is freed; simpleprefs_init then sees null and starts
  // afresh.
  if (simpleprefs_watcher* w = g_watcher.exchange(nullptr)) object_free(w);
  if (dictionary* d = g_dictionary.exchange(nullptr)) object_free(d);
}

}  // namespace zub
