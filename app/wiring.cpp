#include "app/wiring.h"

#include <utility>

#include "app/defaults.h"
#include "app/hooks.h"
#include "app/patcherapi.h"
#include "app/preferences.h"
#include "app/prefservices.h"
#include "app/simpleprefs.h"
#include "kernel/files/dialogs.h"
#include "kernel/files/fontmap.h"
#include "kernel/files/pathcache.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/tempfiles.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/patcherquery.h"
#include "kernel/sched/itm.h"
#include "kernel/services.h"
#include "kernel/midi/midimanager.h"
#include "objects/patchercontrol.h"

#if ZUB_APP_GRAPHICS
#include "graphics/paint.h"
#endif
#if ZUB_APP_GUI
#include "app/keyboard.h"
#include "graphics/gui/input.h"
#include "patcher/boxcreate.h"
#endif
#if ZUB_APP_LOADER
#include "loader/dependencylist.h"
#include "loader/external.h"
#include "loader/loader.h"
#include "loader/nametab.h"
#include "loader/recent.h"
#include "loader/startupfolders.h"
#endif
#if ZUB_APP_UI
#include "app/hooks.h"
#include "app/preferences.h"
#include "ui/patcherview/patcherview.h"
#include "ui/popups/jclue.h"
#include "ui/popups/jdrag.h"
#include "ui/popups/popupservices.h"
#endif
#if ZUB_APP_UI && ZUB_APP_GUI
#include "ui/uitoolkit.h"
#endif
#if ZUB_APP_PATCHER
#include "objects/loadbang.h"
#include "objects/pvar.h"
#include "objects/services.h"
#include "patcher/accessors.h"
#include "patcher/bogus.h"
#include "patcher/box.h"
#include "patcher/dependencies.h"
#include "patcher/newobj.h"
#include "patcher/patchline.h"
#include "patcher/textfield.h"
#include "patcher/patcher.h"
#include "patcher/patchernotify.h"
#include "patcher/patcherops.h"
#include "patcher/services.h"
#endif

namespace zub {

namespace {

#if ZUB_APP_PATCHER
object* named_box(object* p, symbol* name) {
  return reinterpret_cast<object*>(jpatcher_getnamedbox(reinterpret_cast<t_jpatcher*>(p), name));
}

object* first_view(object* p) {
  return jpatcher_get_firstview(reinterpret_cast<t_jpatcher*>(p));
}
#endif

#if ZUB_APP_PATCHER
// The patcher model's classes and document reader, then the seams between patchers and the
// built-in objects: the load queue, named relays and named boxes.
void patcher_classes() {
  jpatcher_api_init();
  auto& b = patcher::builtin_services();
  b.loadbang_queueobject = &loadbang_queueobject;
  b.loadbang_deleteobject = &loadbang_deleteobject;
  b.relay_connect = &pvar_connectsym;
  b.relay_disconnect = &pvar_disconnectsym;
  auto& o = objects::services();
  o.jpatcher_getnamedbox = &named_box;
  o.jpatcher_traverse_postorder = &patcher::jpatcher_traverse_postorder;
  o.jpatcher_get_firstview = &first_view;
#if ZUB_APP_LOADER
  // The dependency cache leaves out classes that the object-name table marks as shipped.
  patcher::dependency_services().class_property = &class_getproperty;
#endif
}

// A MIDI port is gone: every box object of every patcher is told, so MIDI objects move on.
void tell_port_deleted(symbol* message, sysmidi_port* port) {
  struct Walk {
    static long patcher(t_jpatcher* p, void* arg) {
      auto* w = static_cast<std::pair<symbol*, sysmidi_port*>*>(arg);
      for (object* b = jpatcher_get_firstobject(p); b;
           b = jbox_get_nextobject(reinterpret_cast<t_jbox*>(b))) {
        object* o = jbox_get_object(reinterpret_cast<t_jbox*>(b));
        if (o && zgetfn(o, w->first)) object_method(o, w->first, w->second);
      }
      return 0;
    }
  };
  std::pair<symbol*, sysmidi_port*> what{message, port};
  patcher_eachdo(to_method(&Walk::patcher), &what);
}
#endif

#if ZUB_APP_UI
// The patcher view class and its answers to the patcher library; with windows, the toolkit's
// side of views and popups (the drop menu, keys, focus, displays, and views made only when a
// display exists).
void patcherview_classes() {
  ui::patcherview_initclass();
  ui::patcherview_install_services();
#if ZUB_APP_GUI
  ui::install_toolkit_services();
#endif
}

// The hint window's preferences on the program object.
void define_clue_preferences(method rect_get, method rect_set, char* startup) {
  preferences_define("cluewindow_rect", "atom", "Clue Window Location", "rect", "Clue", 0,
                     rect_get, rect_set, 0);
  preferences_defineoption("cluewindow_startup", "Clue Window at Startup", "Clue", startup,
                           nullptr, 0);
}
#endif

// The patcher interface's start-up rows that exist.
void patcher_interface_rows() {
#if ZUB_APP_GRAPHICS
  patcherapi_set("jgraphics_init", &jgraphics_init);
#endif
#if ZUB_APP_PATCHER
  patcherapi_set("jpatcher_initclass", &patcher_classes);
  patcherapi_set("jpatchline_initclass", &jpatchline_initclass);
  patcherapi_set("jnewobj_initclass", &jnewobj_initclass);
  patcherapi_set("textfield_initclass", &textfield_initclass);
  patcherapi_set("jbogus_initclass", &jbogus_initclass);
#endif
#if ZUB_APP_UI
  patcherapi_set("patcherview_initclass", &patcherview_classes);
  patcherapi_set("jdrag_initclass", &jdrag_initclass);
  patcherapi_set("jclue_initclass", &jclue_initclass);
#endif
#if ZUB_APP_LOADER
  // The dependency classes, with the patcher's dependency messages in place of their stubs.
  patcherapi_set("dependencylist_initclass", &loader::dependencylist_install_patchermessages);
  patcherapi_set("dependency_initclass", &dependency_initclass);
#endif
}

// The temporary folder is made (and the folders of programs that ended swept) when first asked.
void temporary_folder() { path_tempfolder(); }

}  // namespace

void shell_wire_subsystems() {
  ShellHooks& h = shell_hooks();
  h.path_initprefs = &path_initprefs;
  h.xpcoll_init = &temporary_folder;
  patcher_interface_rows();
  h.jpatcher_api_init = &patcherapi_init;
  h.path_buildcache = &path_buildcache;
  h.path_deletetempfiles = &path_deletetempfiles;
  h.itm_initclass = &itm_initclass;
  // Remembered dialog folders and the font map.
  h.fontmap_init = &fontmap_init;
  h.fileutils_init = &fileutils_init;
  h.fileutils_saveprefs = &fileutils_saveprefs;

  // Preferences: the program object's class and defaults, the steps of start-up and shutdown,
  // and the option flags the kernel reads.
  h.preferences_zubclass = &preferences_zubclass;
  h.preferences_defaults = &preferences_defaults;
  h.preferences_preload = &preferences_preload;
  h.simpleprefs_init = &simpleprefs_init;
  h.preferences_startup = &preferences_startup;
  h.preferences_shutdown = &preferences_shutdown;
  AppServices& app = app_services();
  app.console_at_startup = &pref_zubatstartup;
  app.disableschedstop = &pref_disableschedstop;

  // Object defaults: every class that registers a named default fills the store.
  h.defaults_startup = &defaults_startup;
  h.defaults_shutdown = &defaults_shutdown;
  app.defaults_register = &defaults_register;
  defaults_wire_patchers();

#if ZUB_APP_LOADER
  // Documents enter through the loader: those named on the command line or dropped, and the
  // start-up folders' files. The loader's own hooks into the kernel and objects go in with it.
  loader::loader_init();
  h.dropload = &::dropload;
  h.startup_load = &::startup_load;
  h.startup_load_from_packages = &::startup_load_from_packages;
  // Plug-ins, the object-name table, device files, the version word and single-file mode.
  loader::externals_init();
  h.standalone = &loader::single_mode;
  h.single_open = &::single_open;
  h.single_checkappforfiles = &::single_checkappforfiles;
  objects::patchercontrol_hooks().nameload_unique = &::nameload_unique;
  // Recent items are written at quit; the editors menu opens its files once.
  h.recent_save = &::recent_save;
  pref_services().onecopy_fileload = [](const char* name, int16_t path) {
    ::onecopy_fileload(name, path);
  };
#endif

#if ZUB_APP_GUI
  // The pointer, the modifier keys and the window refresh period go through the window layer
  // (with no display: the mouse at 0 0 and no keys held).
  pref_services().windowrefreshperiod_set = &jgraphics_setwindowrefreshperiod;
  h.modifiers_now = [] { return classic_modifiers(jkeyboard_getcurrentmodifiers_realtime()); };
  patcher::editor_services().mouse_position = &jmouse_getposition_global;
  patcher::editor_services().modifiers = &jkeyboard_getcurrentmodifiers;
  // Switching cords between straight and curved takes longer while Shift is held.
  patcher::cord_services().current_modifiers = &jkeyboard_getcurrentmodifiers_realtime;
#endif

#if ZUB_APP_UI
  // The hint window: its preferences, and whether it opens at start-up.
  ui::popup_services().define_clue_preferences = &define_clue_preferences;
  h.cluewindow_startup = [] { return ui::jclue_startup(); };
#endif

  // The MIDI manager answers the scheduler's MIDI steps and its poll.
  midi::install_hooks();
#if ZUB_APP_PATCHER
  midi::hooks().port_deleted = &tell_port_deleted;
  objects::patchercontrol_hooks().openhelp = &::classname_openhelp;
#endif
}

}  // namespace zub
