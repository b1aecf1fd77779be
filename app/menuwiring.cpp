// Joins the menus, commands and named colours to the parts that reach them through seams: the
// shell's start-up steps, the kernel's menu state, the drawing layer's named colours, and the
// file menus of the loader and of the preferences.
#include "app/menuwiring.h"

#include <cstdio>
#include <cstdlib>

#include "app/hooks.h"
#include "app/interface.h"
#include "app/jmenu.h"
#include "app/prefservices.h"
#include "app/sysmenu.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#if ZUB_APP_GRAPHICS
#include "graphics/services.h"
#endif
#if ZUB_APP_LOADER
#include "loader/recent.h"
#endif
#if ZUB_APP_WINDOWS
#include "app/menuview.h"
#include "app/patcherapi.h"
#include "patcher/services.h"
#include "ui/windows/jwind.h"
#endif

namespace zub {

namespace {

int32_t set_state(const char* command, int32_t state) {
  return int32_t(jmenu_command_setstate(gensym(command ? command : ""), state));
}

#if ZUB_APP_GRAPHICS
bool color_lookup(symbol* name, t_jrgba* on, t_jrgba* off, long* flags) {
  t_jcolor* c = jcolor_lookup(name);
  if (!c) return false;
  if (on) *on = c->on;
  if (off) *off = c->off;
  if (flags) *flags = c->flags;
  return true;
}
#endif

// The file menus' filters answer -1 to leave a name out; the menus' own filters answer non-zero.
thread_local long (*t_file_filter)(int16_t, const char*) = nullptr;
long file_filter(uint32_t, const char* name, int16_t path) {
  return t_file_filter && t_file_filter(path, name) != 0 ? 1 : 0;
}

#if ZUB_APP_LOADER
void loader_menu_clear(void* menu) {
  auto* m = static_cast<MenuContext*>(menu);
  if (m) jmenu_clearenums(m->menu, m->command);
}

long loader_menu_additem(void* menu, const char* text) {
  auto* m = static_cast<MenuContext*>(menu);
  return m ? jmenu_addenum(m->menu, m->command, text) : 0;
}

void loader_menu_enumerate_path(void* menu, int16_t folder, long flags,
                                long (*filter)(int16_t, const char*),
                                void (*entry)(long, const char*, int16_t)) {
  auto* m = static_cast<MenuContext*>(menu);
  if (!m) return;
  hashtab* table = hashtab_new(0);
  t_file_filter = filter;
  // Folders as submenus, names without suffix, documents only.
  jmenu_enumerate_path(m->menu, m->command, folder, flags | 1 | 2, filter ? &file_filter : nullptr,
                       0, table, nullptr);
  t_file_filter = nullptr;
  if (table && entry) {
    long count = 0;
    symbol** keys = nullptr;
    hashtab_getkeys(table, &count, &keys);
    for (long i = 0; i < count; ++i) {
      const long id = std::strtol(keys[i]->name, nullptr, 10);
      char name[MAX_FILENAME_CHARS];
      int16_t path = 0;
      uint32_t type = 0;
      if (jmenu_enumerate_getfile(table, id, &type, name, &path, nullptr) == 0)
        entry(id, name, path);
    }
    if (keys) sysmem_freeptr(keys);
  }
  if (table) object_free(table);
}
#endif

void prefs_menu_enumerate_folder(object* menu, long, int16_t folder, long options,
                                 long (*filter)(int16_t, const char*), long, hashtab* table) {
  auto* m = reinterpret_cast<MenuContext*>(menu);
  if (!m) return;
  t_file_filter = filter;
  jmenu_enumerate_path(m->menu, m->command, folder, options, filter ? &file_filter : nullptr, 0,
                       table, nullptr);
  t_file_filter = nullptr;
}

int16_t prefs_menu_enumerate_getfile(hashtab* table, long command, char* name, int16_t* path) {
  return int16_t(jmenu_enumerate_getfile(table, command, nullptr, name, path, nullptr));
}

void prefs_menu_invalidate(object* target, symbol* command) {
  jmenu_command_invalidate(command, nullptr, target);
}

}  // namespace

void menus_wire() {
  ShellHooks& h = shell_hooks();
  h.interface_init = &interface_init;
  h.jmenu_startup = &jmenu_startup;
  app_services().menu_command_setstate = &set_state;
#if ZUB_APP_GRAPHICS
  gfx::font_services().jcolor_lookup = &color_lookup;
#endif
#if ZUB_APP_LOADER
  loader::menu_services().menu_clear = &loader_menu_clear;
  loader::menu_services().menu_additem = &loader_menu_additem;
  loader::menu_services().menu_enumerate_path = &loader_menu_enumerate_path;
#endif
  PrefServices& p = pref_services();
  p.menu_enumerate_folder = &prefs_menu_enumerate_folder;
  p.menu_enumerate_getfile = &prefs_menu_enumerate_getfile;
  p.menu_invalidate = &prefs_menu_invalidate;
#if ZUB_APP_WINDOWS
  // Document windows, the menu bar they carry, and the alerts and panels shown with a display.
  // New patchers without a file are named by the window object's "Untitled" count.
  patcherapi_set("jwind_initclass", &jwind_initclass);
  patcher::view_services().nextuntitled = &jwind_nextuntitled;
  menus::menuview_wire();
#endif
}

}  // namespace zub
