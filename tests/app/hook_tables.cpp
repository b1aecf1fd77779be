#include "tests/app/hook_tables.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/hooks.h"
#include "app/prefservices.h"
#include "kernel/files/dialogs.h"
#include "kernel/services.h"
#include "kernel/midi/midimanager.h"
#include "objects/patchercontrol.h"
#include "objects/services.h"
#if ZUB_TEST_PATCHER
#include "graphics/services.h"
#include "patcher/bogus.h"
#include "patcher/boxattr.h"
#include "patcher/boxcreate.h"
#include "patcher/boxio.h"
#include "patcher/dependencies.h"
#include "patcher/loadorder.h"
#include "patcher/newobj.h"
#include "patcher/services.h"
#include "patcher/textfield.h"
#include "patcher/undocontroller.h"
#include "patcher/undolog.h"
#endif
#if ZUB_TEST_LOADER
#include "loader/collmerge.h"
#include "loader/dependencylist.h"
#include "loader/recent.h"
#include "loader/remotepathsync.h"
#include "loader/resolveconflicts.h"
#include "loader/services.h"
#endif

namespace zub::test {
namespace {

using Fn = void (*)();

// An entry that start-up leaves at its default, and why.
struct Unfilled {
  const char* table;
  size_t slot;
  const char* entry;
  const char* why;
};

#define ENTRY(Table, entry, why) {#Table, offsetof(Table, entry) / sizeof(Fn), #entry, why}

// Entries whose subsystem is not built yet: each waits for the Part (and the issue) that builds
// what answers it. When that lands and fills the entry, its row goes.
const Unfilled kWaitsFor[] = {
    // The kernel's hooks.
    ENTRY(AppServices, show_console, "Part 10.141, console window (issue 81)"),
    ENTRY(AppServices, menu_command_setstate, "Part 10.143, menus (issue 77)"),
    ENTRY(AppServices, debug_enabled, "Part 10.121, the program object's \"dbug\" (issue 86)"),
    ENTRY(AppServices, cmd_period_down, "Part 10.105, platform utilities (issue 77)"),
    ENTRY(AppServices, object_reveal, "Part 11.203, patcher view commands (issue 82)"),
    ENTRY(AppServices, wind_advise_explain, "Part 10.106, alerts on windows (issue 77)"),
#if !ZUB_TEST_GUI
    ENTRY(AppServices, modifiers_now, "Part 6.212, keyboard state (issue 75): the window layer"),
    ENTRY(AppServices, mouse_position, "Part 6.212, mouse and displays (issue 75): the window layer"),
#endif
    ENTRY(PatcherServices, wiretap_redraw, "Part 8.220, watchpoints (issue 92)"),
    ENTRY(PatcherServices, wiretap_get_id, "Part 8.220, watchpoints (issue 92)"),
    ENTRY(FileServices, event_getproject, "Part 5.104, project lifecycle (issue 103)"),
    ENTRY(FileServices, project_locatefile, "Part 5.102, project search path (issue 103)"),
    ENTRY(FileServices, project_defaultfolder, "Part 5.104, project folders (issue 103)"),
    ENTRY(FileServices, project_devicefolder, "Part 5.104, project folders (issue 103)"),
    ENTRY(FileServices, packages_initpaths, "Part 5.107, packages (issue 102)"),
    ENTRY(FileServices, packages_getpackagepath, "Part 5.107, packages (issue 102)"),
    ENTRY(FileServices, packages_subpaths, "Part 5.107, packages (issue 102)"),
    ENTRY(FileServices, filepreferences_update, "Part 10.161, File Preferences window (issue 86)"),
    ENTRY(FileServices, singlefile_noclose, "Part 4.105, single-file mode's no-close option"),
    ENTRY(ObjectServices, refpage_lookup_later, "Part 16.104, reference-page look-ups"),
    ENTRY(ObjectServices, class_parameter_init, "Part 14.106, parameter-capable classes"),
    ENTRY(ObjectServices, object_parameter_alloc, "Part 14.106, parameter-capable classes"),
    ENTRY(ObjectServices, sketch_init, "Part 6.106, sketch context (issue 105)"),
    ENTRY(ObjectServices, object_refpage_init, "Part 16.104, reference-page look-ups"),
    ENTRY(ObjectServices, object_refpage_free, "Part 16.104, reference-page look-ups"),
    ENTRY(ObjectServices, parameter_init, "Part 14.101, parameters"),
    ENTRY(ObjectServices, parameter_free, "Part 14.101, parameters"),
    ENTRY(ObjectServices, project_init, "Part 5.104, project lifecycle (issue 103)"),
    ENTRY(ObjectServices, project_shutdown, "Part 5.104, project lifecycle (issue 103)"),
    ENTRY(ContentServices, mayquote, "Part 5.108, translation tables (issue 102)"),
    ENTRY(ContentServices, str_tr, "Part 5.108, translation tables (issue 102)"),
    ENTRY(ContentServices, gensym_tr, "Part 5.108, translation tables (issue 102)"),
    ENTRY(DialogServices, getfile, "Part 13.105, dialog entry points (issue 86)"),
    ENTRY(DialogServices, savefile, "Part 13.105, dialog entry points (issue 86)"),
    ENTRY(DialogServices, choosefolder, "Part 13.105, dialog entry points (issue 86)"),
    // The shell's start-up and shutdown steps and its other seams.
    ENTRY(ShellHooks, machoglue_init, "Part 18.101, stub-framework binding"),
    ENTRY(ShellHooks, machoglue_close, "Part 18.101, stub-framework binding"),
    ENTRY(ShellHooks, sysinfo_acquire, "Part 10.107, small services (issue 82)"),
    ENTRY(ShellHooks, sysinfo_getappname, "Part 10.107, small services (issue 82)"),
    ENTRY(ShellHooks, boxcolor_init, "Part 10.107, small services (issue 82)"),
    ENTRY(ShellHooks, onecopy_init, "Part 10.107, small services (issue 82)"),
    ENTRY(ShellHooks, filepreferences_initclass, "Part 10.161, File Preferences window (issue 86)"),
    ENTRY(ShellHooks, translation_init, "Part 5.108, translation tables (issue 102)"),
    ENTRY(ShellHooks, translation_initpaths, "Part 5.108, translation tables (issue 102)"),
    ENTRY(ShellHooks, translation_getpreferredlanguage, "Part 5.108, translation tables (issue 102)"),
    ENTRY(ShellHooks, packages_startup, "Part 5.111, package installation (issue 102)"),
    ENTRY(ShellHooks, db_init, "Part 15.103, database class"),
    ENTRY(ShellHooks, interface_init, "Part 10.142, interface files (issue 77)"),
    ENTRY(ShellHooks, prototype_init5, "Part 8.122, object prototypes (issue 91)"),
    ENTRY(ShellHooks, bitwrap_init, "Part 6.215, image resampling (issue 97)"),
    ENTRY(ShellHooks, bitwrap_quit, "Part 6.215, image resampling (issue 97)"),
    ENTRY(ShellHooks, cluewindow_startup, "the clue window of the help subsystem (piece 9)"),
    ENTRY(ShellHooks, swatches_shutdown, "Part 13.136, colour swatches (issue 98)"),
    ENTRY(ShellHooks, fontpanel_shutdown, "Part 13.202, font panel (issue 77)"),
    ENTRY(ShellHooks, fontpanel_refresh_if_visible, "Part 13.202, font panel (issue 77)"),
    ENTRY(ShellHooks, userhistory_save, "Part 12.161, typing history (issue 95)"),
    ENTRY(ShellHooks, jwind_close_temporaries, "Part 11.160, window object (issue 76)"),
    ENTRY(ShellHooks, jwind_notifyprocessactive, "Part 11.160, window object (issue 76)"),
    ENTRY(ShellHooks, zub_initsupportinfo, "Part 10.123, program object support (issue 86)"),
    ENTRY(ShellHooks, cef_isavailable, "Part 17.101, web kit start-up"),
    ENTRY(ShellHooks, cef_make_nsapp, "Part 17.101, web kit start-up"),
    ENTRY(ShellHooks, cef_startup, "Part 17.101, web kit start-up"),
    ENTRY(ShellHooks, cef_shutdown, "Part 17.101, web kit start-up"),
    ENTRY(ShellHooks, jmenu_startup, "Part 10.143, menus (issue 77)"),
    ENTRY(ShellHooks, workspace_notifymightquit, "Part 10.104, workspace (issue 86)"),
    ENTRY(ShellHooks, workspace_notifywillquit, "Part 10.104, workspace (issue 86)"),
    ENTRY(ShellHooks, workspace_notifyquitcancelled, "Part 10.104, workspace (issue 86)"),
    ENTRY(ShellHooks, advise, "Part 10.106, alerts on windows (issue 77)"),
#if !ZUB_TEST_GUI
    ENTRY(PrefServices, windowrefreshperiod_set, "Part 6.212, window settings (issue 75): the window layer"),
#endif
    ENTRY(PrefServices, project_getdefaultfolder, "Part 5.104, project folders (issue 103)"),
    ENTRY(PrefServices, project_setdefaultfolder, "Part 5.104, project folders (issue 103)"),
    ENTRY(PrefServices, proxy_read, "Part 17.101, the web layer's proxy"),
    ENTRY(PrefServices, templates_getdefaultname, "Part 8.122, patcher templates (issue 91)"),
    ENTRY(PrefServices, templates_setdefaultname, "Part 8.122, patcher templates (issue 91)"),
    ENTRY(PrefServices, templates_getfilenames, "Part 8.122, patcher templates (issue 91)"),
    ENTRY(PrefServices, translation_initpreferences, "Part 5.108, translation tables (issue 102)"),
    ENTRY(PrefServices, menu_enumerate_folder, "Part 10.143, menus (issue 77)"),
    ENTRY(PrefServices, menu_enumerate_getfile, "Part 10.143, menus (issue 77)"),
    ENTRY(PrefServices, menu_invalidate, "Part 10.143, menus (issue 77)"),
    ENTRY(PrefServices, textdialog, "Part 13.105, dialog entry points (issue 86)"),
    // The built-in objects' seams.
    ENTRY(midi::Hooks, popup, "Part 6.211, popup menus (issue 75)"),
    ENTRY(midi::Hooks, midisetup_show, "Part 10.162, MIDI Setup window (issue 86)"),
    ENTRY(midi::Hooks, midisetup_invalidate, "Part 10.162, MIDI Setup window (issue 86)"),
    ENTRY(objects::Services, popup_new, "Part 13.207, bubbles and popup messages (issue 82)"),
    ENTRY(objects::Services, popup_free, "Part 13.207, bubbles and popup messages (issue 82)"),
    ENTRY(objects::Services, popup_show, "Part 13.207, bubbles and popup messages (issue 82)"),
    ENTRY(objects::Services, noloadbangdisable_get, "Part 10.121, program object options (issue 86)"),
    ENTRY(objects::Services, text_window, "Part 13.205, code editor window"),
#if ZUB_TEST_PATCHER
    // The drawing layer's seams.
    ENTRY(gfx::StyleServices, filldemo_initclass, "Part 6.105, fill demo box (issue 104)"),
    ENTRY(gfx::MatrixServices, kyv_box_inner, "the movie object of the matrix library"),
    ENTRY(gfx::FontServices, jwind_setrenderingengine, "Part 11.160, window object (issue 76)"),
    ENTRY(gfx::FontServices, jcolor_lookup, "Part 6.205, named interface colours"),
    // The patcher model's seams.
    ENTRY(patcher::EditorServices, systemclip_beginpatchercontext, "Part 13.103, clipboard object (issue 82)"),
    ENTRY(patcher::EditorServices, systemclip_endpatchercontext, "Part 13.103, clipboard object (issue 82)"),
    ENTRY(patcher::EditorServices, paste_binbuf, "Part 8.110, old-format text (issue 87)"),
    ENTRY(patcher::EditorServices, prototype_dictionary, "Part 8.122, object prototypes (issue 91)"),
    ENTRY(patcher::DependencyServices, relativepath, "Part 5.102, relative path names (issue 103)"),
    ENTRY(patcher::LoadOrderServices, snapshot_initial_restore, "Part 8.120, snapshot lists (issue 90)"),
    ENTRY(patcher::ObjectBoxServices, return_ends_editing, "Part 11.120, editing gestures (issue 83)"),
    ENTRY(patcher::ObjectBoxServices, userhistory_add, "Part 12.161, typing history (issue 95)"),
    ENTRY(patcher::ObjectBoxServices, objectcollection_addtext, "Part 10.144, object collections (issue 98)"),
    ENTRY(patcher::ObjectBoxServices, jdrag_itemcount, "Part 13.101, drag record (issue 76)"),
    ENTRY(patcher::ObjectBoxServices, jdrag_getitemstring, "Part 13.101, drag record (issue 76)"),
    ENTRY(patcher::ViewServices, makeview, "Part 11.201, patcher view object (issue 76)"),
    ENTRY(patcher::ViewServices, nextuntitled, "Part 11.160, document windows (issue 77)"),
    ENTRY(patcher::ViewServices, box_is_selected, "Part 11.201, patcher view object (issue 76)"),
    ENTRY(patcher::ViewServices, view_locked, "Part 11.202, patcher view attributes (issue 76)"),
    ENTRY(patcher::ViewServices, view_presentation, "Part 11.202, patcher view attributes (issue 76)"),
    ENTRY(patcher::ViewServices, view_unlockedinteraction, "Part 11.202, patcher view attributes (issue 76)"),
    ENTRY(patcher::ViewServices, view_rect, "Part 11.160, window object (issue 76)"),
    ENTRY(patcher::ViewServices, view_setrect, "Part 11.160, window object (issue 76)"),
    ENTRY(patcher::ViewServices, textfield_layout, "Part 11.162, viewport and canvas (issue 81)"),
    ENTRY(patcher::ViewServices, view_graphics, "Part 11.162, viewport and canvas (issue 81)"),
    ENTRY(patcher::ViewServices, window_view, "Part 11.160, window object (issue 76)"),
    ENTRY(patcher::ShellServices, workspace_addclient, "Part 10.104, workspace (issue 86)"),
    ENTRY(patcher::ShellServices, workspace_removeclient, "Part 10.104, workspace (issue 86)"),
    ENTRY(patcher::ShellServices, workspace_inside_restore, "Part 10.104, workspace (issue 86)"),
    ENTRY(patcher::ShellServices, toolbar_lookup, "Part 11.222, toolbars (issue 88)"),
    ENTRY(patcher::ShellServices, template_names, "Part 8.122, patcher templates (issue 91)"),
    ENTRY(patcher::EditingServices, default_template, "Part 8.122, patcher templates (issue 91)"),
    ENTRY(patcher::EditingServices, controller_setdefaults, "Part 8.211, editing transactions (issue 83)"),
    ENTRY(patcher::CordServices, wiggle, "Part 7.120, cord animations (issue 78)"),
    ENTRY(patcher::CordServices, cancel_animation, "Part 7.120, cord animations (issue 78)"),
    ENTRY(patcher::CordServices, endpoint, "Part 7.118, cord geometry (issue 78)"),
    ENTRY(patcher::CordServices, straightenends, "Part 7.118, cord geometry (issue 78)"),
    ENTRY(patcher::CordServices, pick_paintmethod, "Part 7.119, cord painting (issue 78)"),
    ENTRY(patcher::CordServices, attach_watchpoint, "Part 8.220, watchpoints (issue 78)"),
    ENTRY(patcher::CordServices, remove_watchpoint, "Part 8.220, watchpoints (issue 78)"),
    ENTRY(patcher::AccessorServices, palette_getcolor, "Part 13.213, colour palettes"),
    ENTRY(patcher::AccessorServices, refpage_name, "Part 16.104, reference-page look-ups"),
    ENTRY(patcher::AccessorServices, box_bgmode, "Part 11.190, boxes that show a patcher view (issue 88)"),
    ENTRY(patcher::AccessorServices, autocompletion, "Part 12.160, completion popup (issue 95)"),
    ENTRY(ControllerServices, transaction_label, "Part 5.108, translation tables (issue 102)"),
    ENTRY(ControllerServices, command_label, "Part 10.122, application commands (issue 77)"),
    ENTRY(ControllerServices, menu_label, "Part 10.143, menus (issue 77)"),
    ENTRY(ControllerServices, parameter_object, "Part 14.101, parameters"),
    ENTRY(ControllerServices, crash_restore, "Part 10.104, workspace (issue 86)"),
    ENTRY(ControllerServices, view_showtab, "Part 11.224, patcher window tabs (issue 89)"),
#endif
#if ZUB_TEST_LOADER
    // The loader's seams.
    ENTRY(loader::MergeServices, current_project, "Part 5.104, project lifecycle (issue 103)"),
    ENTRY(loader::DependencyListServices, snapshot_fileusage, "Part 8.121, snapshot files (issue 91)"),
    ENTRY(loader::MenuServices, menu_clear, "Part 10.143, menus (issue 77)"),
    ENTRY(loader::MenuServices, menu_additem, "Part 10.143, menus (issue 77)"),
    ENTRY(loader::MenuServices, menu_enumerate_path, "Part 10.143, menus (issue 77)"),
    ENTRY(loader::RemoteServices, server_address, "Part 14.116, remote-object server"),
    ENTRY(loader::RemoteServices, lookup, "Part 14.115, remote-object client"),
    ENTRY(loader::RemoteServices, send, "Part 14.115, remote-object client"),
    ENTRY(loader::Services, window_patcher, "Part 11.160, document windows (issue 77)"),
    ENTRY(loader::Services, jed_openfile, "Part 13.205, code editor window"),
    ENTRY(loader::Services, jed_binbuf, "Part 13.205, code editor window"),
    ENTRY(loader::Services, lesson_open, "Part 16.113, lessons"),
    ENTRY(loader::Services, package_unpack, "Part 5.111, package installation (issue 102)"),
    ENTRY(loader::Services, project_load, "Part 5.104, project lifecycle (issue 103)"),
    ENTRY(loader::Services, project_unpack, "Part 5.105, project archives (issue 103)"),
    ENTRY(loader::Services, showdoc, "Part 15.217, documentation browser window"),
    ENTRY(loader::Services, package_for_external, "Part 5.107, packages (issue 102)"),
#endif
};

// Entries whose default is already the real answer: the library that owns the table answers it
// itself (tests replace it with doubles: injected time, files, faults), or the system has no
// such thing to ask (no resource forks, no coll class, no outside debug object).
const Unfilled kDefaultIsReal[] = {
    ENTRY(AppServices, debugoutput, "standard error"),
    ENTRY(AppServices, zubdebug_setformat, "no outside debug object exists"),
    ENTRY(TimeServices, now_ms, "the monotonic clock"),
    ENTRY(TimeServices, wallclock_ms, "the real-time clock"),
    ENTRY(PatcherServices, jpatcher_get_outletsdisabled, "the outlet layer's own flags"),
    ENTRY(PatcherServices, jpatcher_set_outletsdisabled, "the outlet layer's own flags"),
    ENTRY(PatcherServices, jpatcher_setdirty, "the patcher's \"dirty\" attribute"),
    ENTRY(BuiltinServices, coll_rows, "no coll class exists: every object is refused"),
    ENTRY(RuntimeServices, outlet_thread_destroy, "the kernel's outlets"),
    ENTRY(RuntimeServices, evnum_incr, "the kernel's event numbers"),
    ENTRY(RuntimeServices, bf_chktype, "the kernel's binary form"),
    ENTRY(RuntimeServices, bf_openfromtoolfile, "the kernel's binary form"),
    ENTRY(RuntimeServices, bf_getatom, "the kernel's binary form"),
    ENTRY(RuntimeServices, bf_closeread, "the kernel's binary form"),
    ENTRY(RuntimeServices, bf_opentowrite, "the kernel's binary form"),
    ENTRY(RuntimeServices, bf_putatom, "the kernel's binary form"),
    ENTRY(RuntimeServices, bf_closewrite, "the kernel's binary form"),
    ENTRY(FileServices, locatefile_extended, "the kernel's search"),
    ENTRY(FileServices, path_getsupportpath, "the kernel's application folders"),
    ENTRY(FileServices, path_tempfolder, "the kernel's temporary folder"),
    ENTRY(FileServices, path_userzubfolder, "the kernel's application folders"),
    ENTRY(FileServices, path_sysnameinpath, "the kernel's named folders"),
    ENTRY(FileServices, xpcoll_openfile, "the kernel's open collectives"),
    ENTRY(FileServices, xpcoll_getfiletype, "the kernel's open collectives"),
    ENTRY(FileServices, path_copytotempfile, "the kernel's temporary files"),
    ENTRY(FileServices, event_locatefile_collectiveload, "the kernel's open collectives"),
    ENTRY(FileServices, xpcoll_filesearch, "the kernel's open collectives"),
    ENTRY(FileServices, xpcoll_fileisresource, "no resource forks on Linux"),
    ENTRY(FileServices, xpcoll_pathname, "the kernel's open collectives"),
    ENTRY(FileServices, collective_temppath, "the kernel's open collectives"),
    ENTRY(FileServices, package_foldernames, "the built-in list of package folders"),
    ENTRY(ObjectServices, obfile_init, "the kernel's file object class"),
    ENTRY(ObjectServices, bgtask_shutdown, "the kernel's background tasks"),
    ENTRY(ObjectServices, xmltree_init, "the kernel's XML tree"),
    ENTRY(ObjectServices, multigraph_init, "the kernel's dependency graph"),
    ENTRY(ObjectServices, sysparallel_init, "the kernel's worker pools"),
    ENTRY(ObjectServices, dictobj_initclass, "the kernel's dict box"),
    ENTRY(ShellHooks, fontinfo_init, "the drawing layer's fontinfo_init"),
    ENTRY(ShellHooks, step_observer, "observation for tests"),
    ENTRY(objects::Services, table_get, "the live \"tabledata\" objects"),
    ENTRY(objects::Services, table_dirty, "the live \"tabledata\" objects"),
    ENTRY(objects::Services, unique_tick_count, "the kernel's time source"),
#if ZUB_TEST_PATCHER
    ENTRY(patcher::BoxTextServices, gettextcolor, "the text field's \"textcolor\""),
    ENTRY(patcher::BoxTextServices, settextcolor, "the text field's \"textcolor\""),
    ENTRY(patcher::LoadOrderServices, serialno, "the scheduler's pass count"),
    ENTRY(patcher::EditingServices, freepass, "the patcher's own free pass"),
    ENTRY(patcher::EditingServices, loadpass, "the patcher's own load pass"),
    ENTRY(patcher::EditingServices, construction_begin, "the patcher's own construction"),
    ENTRY(patcher::EditingServices, construction_end, "the patcher's own construction"),
    ENTRY(patcher::EditingServices, fileload_context, "the kernel's event contexts"),
    ENTRY(patcher::CordServices, bogus_makeoutlet, "the placeholder's own outlets"),
    ENTRY(patcher::CordServices, bogus_makeinlet, "the placeholder's own inlets"),
    ENTRY(patcher::AccessorServices, boxcolor_rgb2index, "the box colour palette"),
    ENTRY(patcher::StyleServices, font_ratio, "the drawing layer's fonts"),
    ENTRY(patcher::TextfieldServices, alloc, "sysmem_newptr"),
    ENTRY(UndoLogServices, datetime, "the system clock"),
    ENTRY(UndoLogServices, folder, "the editor log folder of the preferences"),
#endif
#if ZUB_TEST_LOADER
    ENTRY(loader::DependencyListServices, bundle_property, "the object-name table"),
    ENTRY(loader::Services, loadbang_patcher, "the built-in objects' loadbang pass"),
    ENTRY(loader::Services, loadbang_clearqueue, "the built-in objects' load queue"),
    ENTRY(loader::Services, loadbang_dequeue, "the built-in objects' load queue"),
    ENTRY(loader::Services, opened_load, "the built-in objects' \"opened\""),
#endif
};

// Entries the toolkit application fills only when a display exists (app/application.cpp); the
// test runs with none.
const Unfilled kWithADisplay[] = {
#if ZUB_TEST_PATCHER
    ENTRY(patcher::EditorServices, clipboard_put, "the X clipboard"),
    ENTRY(patcher::EditorServices, clipboard_get, "the X clipboard"),
#endif
#if ZUB_TEST_LOADER
    ENTRY(loader::ConflictsWindowServices, open, "the conflicts window"),
    ENTRY(loader::ConflictsWindowServices, show, "the conflicts window"),
    ENTRY(loader::ConflictsWindowServices, refresh, "the conflicts window"),
    ENTRY(loader::ConflictsWindowServices, rect, "the conflicts window"),
    ENTRY(loader::ConflictsWindowServices, selected_row, "the conflicts window"),
    ENTRY(loader::ConflictsWindowServices, close, "the conflicts window"),
#endif
};

#undef ENTRY

struct Listed {
  const Unfilled* row;
  const char* list;
};

std::vector<std::pair<std::string, Listed>> listed() {
  std::vector<std::pair<std::string, Listed>> all;
  auto add = [&](const auto& rows, const char* list) {
    for (const Unfilled& u : rows)
      all.push_back({std::string(u.table) + "#" + std::to_string(u.slot), Listed{&u, list}});
  };
  add(kWaitsFor, "waits for");
  add(kDefaultIsReal, "default is real");
  add(kWithADisplay, "filled with a display");
  return all;
}

}  // namespace

void expect_every_hook_filled_or_listed() {
  size_t count = 0;
  const HookTable* tables = hook_tables(&count);
  std::set<std::string> names;
  const auto rows = listed();
  std::set<std::string> keys;
  for (const auto& [key, where] : rows) {
    EXPECT_TRUE(keys.insert(key).second) << where.row->table << "::" << where.row->entry
                                         << " is listed twice";
  }
  for (size_t t = 0; t < count; ++t) {
    const HookTable& table = tables[t];
    names.insert(table.name);
    ASSERT_EQ(table.size % sizeof(Fn), 0u) << table.name;
    const size_t slots = table.size / sizeof(Fn);
    std::vector<Fn> live(slots), defaults(slots);
    std::memcpy(live.data(), table.live(), table.size);
    std::memcpy(defaults.data(), table.defaults(), table.size);
    for (size_t i = 0; i < slots; ++i) {
      const bool filled = live[i] && live[i] != defaults[i];
      const std::string key = std::string(table.name) + "#" + std::to_string(i);
      const Listed* where = nullptr;
      for (const auto& [k, w] : rows)
        if (k == key) where = &w;
      if (filled && where) {
        ADD_FAILURE() << table.name << "::" << where->row->entry
                      << " is filled at start-up but listed as \"" << where->list
                      << "\": take its row out";
      } else if (!filled && !where) {
        ADD_FAILURE() << table.name << " entry " << i
                      << " (counting from 0 in its header) is left at its default after "
                         "start-up: fill it, or list what it waits for";
      }
    }
  }
  // Every row names a table the program has.
  for (const auto& [key, where] : rows)
    EXPECT_TRUE(names.count(where.row->table)) << where.row->table << " is no hook table";

  // A few seams, asked through their hooks, answer as their owners do.
  EXPECT_EQ(hook(&AppServices::preference_long)("wiggletime"), 350);
#if ZUB_TEST_PATCHER
  EXPECT_STREQ(hook(&patcher::AccessorServices::systemfontname)()->name, "Lato Regular");
  EXPECT_EQ(hook(&AppServices::preference_long)("nativetextrendering"),
            hook(&PrefServices::nativetextrendering_get)());
  EXPECT_EQ(hook(&patcher::ObjectBoxServices::loaddepth)(), 0) << "no file is being loaded";
#endif
}

}  // namespace zub::test
