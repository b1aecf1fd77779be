#include "app/wiring.h"

#include <cstring>
#include <utility>

#include "app/defaults.h"
#if ZUB_APP_CONSOLEWINDOW
#include "app/consolewindow.h"
#include "app/datatest.h"
#include "app/datatree.h"
#endif
#include "app/hooks.h"
#if ZUB_APP_INSPECTOR
#include "app/inspectorwiring.h"
#endif
#include "app/menuwiring.h"
#include "app/patcherapi.h"
#include "app/preferences.h"
#include "app/prefservices.h"
#include "app/simpleprefs.h"
#include "app/smallservices.h"
#include "kernel/files/appfolders.h"
#include "kernel/files/collective.h"
#include "kernel/files/dialogs.h"
#include "kernel/files/fontmap.h"
#include "kernel/files/pathcache.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/tempfiles.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/patcherquery.h"
#include "kernel/sched/defer.h"
#include "kernel/sched/itm.h"
#include "kernel/services.h"
#include "kernel/midi/midimanager.h"
#include "kernel/system/soundnumber.h"
#include "objects/patchercontrol.h"
#include "objects/wire.h"

#if ZUB_APP_GRAPHICS
#include "graphics/bitwrap.h"
#include "graphics/paint.h"
#include "graphics/qd.h"
#include "graphics/services.h"
#include "graphics/text.h"
#include "graphics/wire.h"
#endif
#if ZUB_APP_VECTOR
#include "graphics/vector/mgraphics.h"
#endif
#if ZUB_APP_GUI
#include "app/keyboard.h"
#include "graphics/font.h"
#include "graphics/gui/input.h"
#include "graphics/gui/popupmenu.h"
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
#if ZUB_APP_CONTENT
#include "app/contentwiring.h"
#endif
#if ZUB_APP_DATAVIEW
#include "ui/dataview/services.h"
#endif
#if ZUB_APP_DATAVIEW && ZUB_APP_GRAPHICS
#include "graphics/services.h"
#endif
#if ZUB_APP_DATAVIEW && ZUB_APP_PATCHER
#include "patcher/boxgeom.h"
#endif
#if ZUB_APP_UI
#include "app/hooks.h"
#include "app/preferences.h"
#include "app/jmenu.h"
#include "ui/boxcomponent/boxlayer.h"
#include "ui/patcherview/patcherview.h"
#include "ui/patcherview/viewcommands.h"
#include "ui/patcherview/viewparts.h"
#include "ui/patcherview/viewtoolkit.h"
#include "ui/popups/jclue.h"
#include "ui/popups/jdrag.h"
#include "ui/popups/popupservices.h"
#include "ui/widgets/userhistory.h"
#include "app/sysmenu.h"
#include "app/workspace.h"
#endif
#if ZUB_APP_UI && ZUB_APP_GUI
#include "app/toolbardefs.h"
#include "ui/patcherview/viewjuce.h"
#include "ui/toolbars/caption.h"
#include "ui/dataviewcomponent/dataviewcomponent.h"
#include "ui/dataview/cellwiring.h"
#include "ui/uitoolkit.h"
#include "ui/widgets/closebutton.h"
#include "ui/widgets/jgraphicstester.h"
#include "ui/widgets/snapshotmenu.h"
#endif
#if ZUB_APP_PATCHER
#include "objects/loadbang.h"
#include "objects/pvar.h"
#include "objects/services.h"
#include "patcher/accessors.h"
#include "patcher/bogus.h"
#include "patcher/box.h"
#include "patcher/boxattr.h"
#include "patcher/dependencies.h"
#include "patcher/inletbox.h"
#include "patcher/newobj.h"
#include "patcher/patchline.h"
#include "patcher/textfield.h"
#include "patcher/undolog.h"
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
  b.loadbang_patcher = [](t_jpatcher* p) { loadbang_patcher(reinterpret_cast<object*>(p)); };
  b.loadbang_clearqueue = &loadbang_clearqueue;
  b.relay_connect = &pvar_connectsym;
  b.relay_disconnect = &pvar_disconnectsym;
#if ZUB_APP_LOADER
  // Embedded-patcher boxes load their files through the loader.
  auto& e = patcher::editing_services();
  e.lowload_type = &::lowload_type;
  e.fileload = &::fileload;
#endif
  auto& o = objects::services();
  o.jpatcher_getnamedbox = &named_box;
  o.jpatcher_traverse_postorder = &patcher::jpatcher_traverse_postorder;
  o.jpatcher_get_firstview = &first_view;
  o.comlet_new = &::comlet_new;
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

}  // namespace

#if ZUB_APP_GUI && ZUB_APP_PATCHER
// A box's context menu: the system font at 10.5 in the box menu's colours, shown near the box.
long box_contextmenu_popup(t_jbox* box, object* view, long count, symbol* const* labels,
                           const long* checks) {
  t_jpopupmenu* menu = jpopupmenu_create();
  if (!menu) return 0;
  if (t_jfont* font = jfont_create(systemfontsym()->name, JGRAPHICS_FONT_SLANT_NORMAL,
                                   JGRAPHICS_FONT_WEIGHT_NORMAL, 10.5)) {
    jpopupmenu_setfont(menu, font);
    jfont_destroy(font);
  }
  const t_jrgba text{0, 0.019608, 0.078431, 1}, bg{0.909804, 0.909804, 0.909804, 1},
      highlight{0.976471, 0.823529, 0.054902, 1};
  jpopupmenu_setcolors(menu, text, bg, text, highlight);
  for (long i = 0; i < count; ++i) {
    const char* label = labels[i] ? labels[i]->name : "";
    if (!std::strcmp(label, "---"))
      jpopupmenu_addseperator(menu);
    else
      jpopupmenu_additem(menu, i + 1, label, nullptr, checks[i], 0, nullptr);
  }
  long chosen = jpopupmenu_popup_nearbox(menu, box, view, 0);
  jpopupmenu_destroy(menu);
  return chosen;
}
#endif

namespace {

#if ZUB_APP_PATCHER && ZUB_APP_LOADER
// The object names the object-name table lists for the file a class name maps to.
long class_objectname_count(symbol* classname) {
  char file[512];
  if (!classname || !nametab_filename(file, classname->name)) return 0;
  return nametab_objectcount(gensym(file));
}
#endif

#if ZUB_APP_UI
// The patcher view class and its answers to the patcher library; with windows, the toolkit's
// side of views and popups (the drop menu, keys, focus, displays, and views made only when a
// display exists).
void patcherview_classes() {
  // What the views' quit task shuts down around the toolkit, and (with it) the toolkit's
  // program-wide pieces, which start as the class is made.
  ui::ViewToolkitServices& t = ui::viewtoolkit_services();
#if ZUB_APP_CONSOLEWINDOW
  t.console_shutdown = &jzubwindow_shutdown;
#endif
  t.menus_shutdown = &jm_shutdown;
  t.workspace_shutdown = &zubworkspace_shutdown;
#if ZUB_APP_GUI
  ui::install_viewjuce();
  menus::toolbardefs_wire();
#endif
  ui::patcherview_initclass();
  ui::patcherview_install_services();
  ui::viewcommand_services().commandgroup_contains = &jcommandgroup_contains;
#if ZUB_APP_GUI
  ui::install_toolkit_services();
#endif
}

// A preference of the patcher views on the program object.
void define_view_preference(const char* name, const char* type, const char* label,
                            const char* category, method get, method set) {
  preferences_define(name, type, label, nullptr, category, 0, get, set, 0);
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
  patcherapi_set("qd_initclass", &qd_initclass);
#endif
#if ZUB_APP_VECTOR
  patcherapi_set("mgraphics_initclass", &mgraphics_initclass);
#endif
#if ZUB_APP_PATCHER
  patcherapi_set("jpatcher_syms_init", &jpatcher_syms_init);
  patcherapi_set("jpatcher_initclass", &patcher_classes);
  patcherapi_set("jpatchline_initclass", &jpatchline_initclass);
  patcherapi_set("jnewobj_initclass", &jnewobj_initclass);
  patcherapi_set("textfield_initclass", &textfield_initclass);
  patcherapi_set("jbogus_initclass", &jbogus_initclass_lazy);
#endif
#if ZUB_APP_UI
  patcherapi_set("patcherview_initclass", &patcherview_classes);
  patcherapi_set("jdrag_initclass", &jdrag_initclass);
  patcherapi_set("jclue_initclass", &jclue_initclass);
  patcherapi_set("boxlayer_initclass", &ui::boxlayer_initclass);
#endif
#if ZUB_APP_UI && ZUB_APP_GUI
  patcherapi_set("closebutton_initclass", &ui::closebutton_initclass);
  patcherapi_set("caption_initclass", &ui::caption_initclass);
  patcherapi_set("jgraphics_tester_initclass", &ui::jgraphics_tester_initclass);
  patcherapi_set("toolbarsnapshotmenu_initclass", &ui::toolbarsnapshotmenu_initclass);
#endif
#if ZUB_APP_CONSOLEWINDOW
  patcherapi_set("jzubwindow_initclass", &jzubwindow_initclass_lazy);
  patcherapi_set("jdatatest_initclass", &jdatatest_initclass);
  patcherapi_set("jdatatree_initclass", &jdatatree_initclass);
#endif
#if ZUB_APP_LOADER
  // The dependency classes, with the patcher's dependency messages in place of their stubs.
  patcherapi_set("dependencylist_initclass", &loader::dependencylist_install_patchermessages);
  patcherapi_set("dependency_initclass", &dependency_initclass);
#endif
}

#if ZUB_APP_DATAVIEW
// The data views reach the system font, the boxes' geometry and the named colours of the
// subsystems that are built.
void dataview_services() {
  auto& d = dataview::services();
#if ZUB_APP_PATCHER
  d.systemfontsym = &::systemfontsym;
  d.box_get_patching_rect = [](object* box, t_rect* r) {
    jbox_get_patching_rect(reinterpret_cast<t_jbox*>(box), r);
  };
  d.box_set_patching_size = [](object* box, double width, double height) {
    t_size size{width, height};
    jbox_set_patching_size(reinterpret_cast<t_jbox*>(box), &size);
  };
#endif
#if ZUB_APP_UI && ZUB_APP_GUI
  // With a display, data views shown in patcher views draw through their component.
  ui::install_dataview_component();
  // Its text and menu cells are edited in place.
  dataview::install_cell_editors();
#endif
#if ZUB_APP_UI
  // Hints of cells go to the hint window.
  d.jclue_writetext = &::jclue_writetext;
  d.jclue_writemessage = &::jclue_writemessage;
  d.jclue_clear = &::jclue_clear;
#endif
#if ZUB_APP_GRAPHICS
  // Named colours come through the drawing layer's lookup, which the menus fill.
  d.jcolor_getcolor = [](symbol* name, t_jrgba* color) {
    t_jrgba on, off;
    long flags = 0;
    if (!zub::hook(&gfx::FontServices::jcolor_lookup)(name, &on, &off, &flags)) return false;
    if (color) *color = on;
    return true;
  };
#endif
}
#endif

// The collectives start: their shared folder for what they copy out is made in the temporary
// folder (which is made, and the folders of programs that ended swept, when first asked).
void collectives_startup() {
  path_tempfolder();
  ::xpcoll_init();
}

// The questions one library asks of another beside it, which only the application links: the
// preferences by name and the fonts they name, the drawing layer's text settings, the crash
// recovery setting of the undo log.
void library_seams() {
  objects::wire();
#if ZUB_APP_GRAPHICS
  gfx::wire();
#endif
  AppServices& app = app_services();
  app.preference_long = &preferences_getlong;
  app.lockoverdrive = [] { zub_lockoverdrive(nullptr, 0); };
  app.unlockoverdrive = [] { zub_unlockoverdrive(nullptr, 0); };
  PrefServices& prefs = pref_services();
#if ZUB_APP_GRAPHICS
  // The text settings of the preferences are the drawing layer's own.
  prefs.nativetextrendering_get = &jgraphics_getnativetextrendering;
  prefs.nativetextrendering_set = &jgraphics_setnativetextrendering;
  prefs.maxcharheight_get = [] { return double(jgraphics_getmaxcharheightforsubpixelantialiasing()); };
  prefs.maxcharheight_set = [](double height) {
    jgraphics_setmaxcharheightforsubpixelantialiasing(saturate<long>(height));
  };
#endif
#if ZUB_APP_PATCHER
  patcher::ShellServices& shell = patcher::shell_services();
  shell.defaultfontname = &preferences_getdefaultfontname;
  shell.defaultfontsize = &preferences_getdefaultfontsize;
  patcher::accessor_services().systemfontname = &preferences_getsystemfontname;
  patcher::editing_services().imprint_setdefaults = [] {
    return preferences_getlong("imprint_setdefaults") != 0;
  };
  // "crashrecovery" Never: no editor log is written or read.
  service_table<UndoLogServices>().crashrecovery_never = &prefs_crashrecovery_disabled;
#endif
#if ZUB_APP_GRAPHICS && ZUB_APP_PATCHER
  // The drawing messages redraw their owner's box; the pen calls take the legacy box colours.
  gfx::DrawServices& draw = gfx::draw_services();
  draw.jbox_redraw = [](object* box) { jbox_redraw(reinterpret_cast<t_jbox*>(box)); };
  draw.boxcolor_index = [](long index, t_jrgba* out) { set_jrgba_from_boxcolor_index(index, out); };
#endif
}

}  // namespace

void shell_wire_subsystems() {
  library_seams();
  ShellHooks& h = shell_hooks();
  smallservices_wire();
  h.path_getappfileref = &::path_getappfileref;
  h.path_initprefs = &path_initprefs;
  h.xpcoll_init = &collectives_startup;
  patcher_interface_rows();
#if ZUB_APP_DATAVIEW
  dataview_services();
#endif
#if ZUB_APP_INSPECTOR
  inspector_wire();
#endif
  h.jpatcher_api_init = &patcherapi_init;
#if ZUB_APP_GRAPHICS
  // The resampler's filter tables.
  h.bitwrap_init = &bitwrap_init;
  h.bitwrap_quit = &bitwrap_quit;
#endif
  h.path_buildcache = &path_buildcache_when_needed;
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
#if ZUB_APP_CONSOLEWINDOW
  // The console window, and revealing an object in its patcher's view.
  app.show_console = &jzubwindow_show;
  app.object_reveal = [](object* obj, long show) { object_reveal(obj, show); };
#endif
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
  h.single_open = &::single_open;
  h.single_checkappforfiles = &::single_checkappforfiles;
  // Recent items are written at quit; the editors menu opens its files once.
  h.recent_save = &::recent_save;
  pref_services().onecopy_fileload = [](const char* name, int16_t path) {
    ::onecopy_fileload(name, path);
  };
#endif
#if ZUB_APP_CONTENT
  // Packages, package archives, translation tables and interface strings.
  content_wiring();
#endif

#if ZUB_APP_GUI
  // The pointer, the modifier keys and the window refresh period go through the window layer
  // (with no display: the mouse at 0 0 and no keys held).
  pref_services().windowrefreshperiod_set = &jgraphics_setwindowrefreshperiod;
  app.modifiers_now = [] { return classic_modifiers(jkeyboard_getcurrentmodifiers_realtime()); };
  app.mouse_position = &jmouse_getposition_global;
#if ZUB_APP_PATCHER
  patcher::shell_services().box_contextmenu = &box_contextmenu_popup;
#endif
#if ZUB_APP_UI && ZUB_APP_PATCHER
  // With windows, an edited box whose object offers completion gets the completion popup.
  patcher::accessor_services().autocompletion = [] { return true; };
#endif
#endif
#if ZUB_APP_PATCHER && ZUB_APP_LOADER
  patcher::shell_services().objectname_count = &class_objectname_count;
#endif

#if ZUB_APP_UI
  // The hint window: its preferences, and whether it opens at start-up.
  ui::popup_services().define_clue_preferences = &define_clue_preferences;
  ui::view_parts().define_preference = &define_view_preference;
  h.cluewindow_startup = [] { return ui::jclue_startup(); };
  // The history of typed object names: the object box adds to it and searches it, shutdown
  // writes it.
  h.userhistory_save = &ui::userhistory_save;
  patcher::objectbox_services().userhistory_add = &ui::userhistory_add;
  patcher::objectbox_services().userhistory_search = &ui::userhistory_search;
#endif

  // Menus, commands and named colours.
  menus_wire();

#if ZUB_APP_PATCHER
  midi::hooks().port_deleted = &tell_port_deleted;
  objects::patchercontrol_hooks().openhelp = &::classname_openhelp;
#endif
}

}  // namespace zub
