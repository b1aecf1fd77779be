/*
 * Compares each function table of the running program with its defaults, and demands that a slot
 * still at its default has a row in one of three lists, and that a slot start-up has filled has
 * none. The rows carry a table name and a slot number, which listed() turns into text keys; the
 * check builds the same keys from the live tables and matches the two. The ZUB_TEST_ switches pick
 * the rows compiled in, so that the lists follow the parts a program is built with. Nothing here
 * starts the program: the check reads the tables as they stand when it is called.
 */
#include "tests/app/hook_tables.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/hooks.h"
#include "app/interface.h"
#include "app/jmenu.h"
#include "app/sysmenu.h"
#include "app/prefservices.h"
#include "kernel/files/dialogs.h"
#include "kernel/services.h"
#include "kernel/midi/midimanager.h"
#include "objects/patchercontrol.h"
#include "objects/services.h"
#include "platform/cocoautils.h"
#include "platform/spawn.h"
#if ZUB_TEST_GUI
#include "graphics/gui/services.h"
#endif
#if ZUB_TEST_DATAVIEW
#include "ui/dataview/services.h"
#endif
#if ZUB_TEST_INSPECTOR
#include "ui/inspector/services.h"
#endif
#if ZUB_TEST_UI
#include "ui/patcherview/viewcommands.h"
#include "ui/patcherview/viewparts.h"
#include "ui/patcherview/viewtoolkit.h"
#include "ui/popups/popupservices.h"
#endif
#if ZUB_TEST_UI && ZUB_TEST_GUI
#include "ui/cordcomponent/cordbadge.h"
#include "ui/widgets/autocompletion.h"
#endif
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
  // Has to equal the name in the program's HookTable letter for letter, qualifier included, since
  // both the slot match and the closing check for unknown tables compare it as text.
  const char* table;
  // Position counted in function pointers and not in bytes, from 0. Together with the table name
  // it forms the key, so this number decides which live entry the row speaks for.
  size_t slot;
  // Serves the failure messages only. The match goes by table and slot, so two rows with the same
  // slot clash even if this text differs.
  const char* entry;
  // For the reader of the lists: what the entry waits for, or who answers in its place. It takes
  // no part in the match, so rewording it cannot change a result.
  const char* why;
};

// Builds a row from the member itself, so that the lists need no hand-kept numbers. With 8-byte
// function pointers, a member at byte offset 24 gets slot 24 / 8 = 3. When members are added or
// moved in a header, the slot follows at the next build, and a member that was removed or renamed
// stops the build. The table's text is the argument exactly as typed, so a row must spell its
// table the way the program's own table of names does: "menus::MenuClueServices" and
// "MenuClueServices" would be two different tables.
#define ENTRY(Table, entry, why) {#Table, offsetof(Table, entry) / sizeof(Fn), #entry, why}

// Entries whose subsystem is not built yet: each waits for the work (and its issue) that builds
// what answers it. When that lands and fills the entry, its row goes.
const Unfilled kWaitsFor[] = {
    // Hints of the menus' commands in the hint window.
    ENTRY(menus::MenuClueServices, lookup, "command hints of the hint window"),
    ENTRY(menus::MenuClueServices, show, "command hints of the hint window"),
#if ZUB_TEST_DATAVIEW && !(ZUB_TEST_UI && ZUB_TEST_GUI)
    ENTRY(dataview::DataViewServices, make_view, "data views on screen"),
#endif
#if ZUB_TEST_DATAVIEW
    ENTRY(dataview::DataViewServices, fontpanel_getinstance, "the font panel"),
#endif
#if ZUB_TEST_INSPECTOR
    ENTRY(inspector::InspectorServices, fontpanel_settarget, "the font panel"),
    ENTRY(inspector::InspectorServices, clipboard_write_attributes, "the patcher clipboard object"),
    ENTRY(inspector::InspectorServices, clipboard_read_attributes, "the patcher clipboard object"),
    ENTRY(inspector::InspectorServices, clipboard_has_text, "the patcher clipboard object"),
    ENTRY(inspector::InspectorServices, category_icon, "SVG drawings"),
    ENTRY(inspector::InspectorServices, category_popup, "the inspector's category pop-up menu"),
#if !ZUB_TEST_GUI
    ENTRY(inspector::InspectorServices, lock_active_window, "document windows"),
#endif
#if !ZUB_TEST_CONSOLEWINDOW
    ENTRY(inspector::InspectorServices, object_show, "patcher view commands"),
#endif
#endif
    // The kernel's hooks.
#if !ZUB_TEST_CONSOLEWINDOW
    ENTRY(AppServices, show_console, "console window"),
#endif
#if ZUB_TEST_GUI
#endif
    ENTRY(AppServices, debug_enabled, "the program object's \"dbug\""),
#if !ZUB_TEST_CONSOLEWINDOW
    ENTRY(AppServices, object_reveal, "patcher view commands"),
#endif
    ENTRY(AppServices, wind_advise_explain, "alerts on windows"),
#if !ZUB_TEST_GUI
    ENTRY(AppServices, modifiers_now, "keyboard state: the window layer"),
    ENTRY(AppServices, mouse_position, "mouse and displays: the window layer"),
#endif
    ENTRY(PatcherServices, wiretap_redraw, "watchpoints"),
    ENTRY(PatcherServices, wiretap_get_id, "watchpoints"),
    ENTRY(FileServices, event_getproject, "project lifecycle"),
    ENTRY(FileServices, project_locatefile, "project search path"),
    ENTRY(FileServices, project_defaultfolder, "project folders"),
    ENTRY(FileServices, project_devicefolder, "project folders"),
    ENTRY(FileServices, filepreferences_update, "File Preferences window"),
    ENTRY(FileServices, singlefile_noclose, "single-file mode's no-close option"),
    ENTRY(ObjectServices, refpage_lookup_later, "reference-page look-ups"),
    ENTRY(ObjectServices, class_parameter_init, "parameter-capable classes"),
    ENTRY(ObjectServices, object_parameter_alloc, "parameter-capable classes"),
    ENTRY(ObjectServices, object_refpage_init, "reference-page look-ups"),
    ENTRY(ObjectServices, object_refpage_free, "reference-page look-ups"),
    ENTRY(ObjectServices, parameter_init, "parameters"),
    ENTRY(ObjectServices, parameter_free, "parameters"),
    ENTRY(ObjectServices, project_init, "project lifecycle"),
    ENTRY(ObjectServices, project_shutdown, "project lifecycle"),
    ENTRY(DialogServices, getfile, "dialog entry points"),
    ENTRY(DialogServices, savefile, "dialog entry points"),
    ENTRY(DialogServices, choosefolder, "dialog entry points"),
    ENTRY(DialogServices, choosefilesandfolders, "dialog entry points"),
    ENTRY(DialogServices, textdialog, "dialog entry points"),
    ENTRY(ui::ViewToolkitServices, magnifier_shutdown, "the magnifier"),
    // The shell's start-up and shutdown steps and its other seams.
    ENTRY(ShellHooks, machoglue_init, "stub-framework binding"),
    ENTRY(ShellHooks, machoglue_close, "stub-framework binding"),
    ENTRY(ShellHooks, sysinfo_getappname, "small services"),
    ENTRY(ShellHooks, onecopy_init, "small services"),
    ENTRY(ShellHooks, filepreferences_initclass, "File Preferences window"),
    ENTRY(ShellHooks, db_init, "database class"),
    ENTRY(ShellHooks, prototype_init5, "object prototypes"),
#if !ZUB_TEST_UI
    ENTRY(ShellHooks, cluewindow_startup, "the hint window"),
#endif
    ENTRY(ShellHooks, swatches_shutdown, "colour swatches"),
    ENTRY(ShellHooks, fontpanel_shutdown, "font panel"),
    ENTRY(ShellHooks, fontpanel_refresh_if_visible, "font panel"),
#if !ZUB_TEST_UI
    ENTRY(ShellHooks, userhistory_save, "typing history"),
#endif
    ENTRY(ShellHooks, cef_isavailable, "web kit start-up"),
    ENTRY(ShellHooks, cef_make_nsapp, "web kit start-up"),
    ENTRY(ShellHooks, cef_startup, "web kit start-up"),
    ENTRY(ShellHooks, cef_shutdown, "web kit start-up"),
    ENTRY(ShellHooks, advise, "alerts on windows"),
#if !ZUB_TEST_GUI
    ENTRY(PrefServices, windowrefreshperiod_set, "window settings: the window layer"),
#endif
    ENTRY(PrefServices, project_getdefaultfolder, "project folders"),
    ENTRY(PrefServices, project_setdefaultfolder, "project folders"),
    ENTRY(PrefServices, proxy_read, "the web layer's proxy"),
    ENTRY(PrefServices, templates_getdefaultname, "patcher templates"),
    ENTRY(PrefServices, templates_setdefaultname, "patcher templates"),
    ENTRY(PrefServices, templates_getfilenames, "patcher templates"),
    ENTRY(PrefServices, textdialog, "dialog entry points"),
    // The built-in objects' seams.
    ENTRY(midi::Hooks, popup, "popup menus"),
    ENTRY(midi::Hooks, midisetup_show, "MIDI Setup window"),
    ENTRY(midi::Hooks, midisetup_invalidate, "MIDI Setup window"),
    ENTRY(objects::Services, popup_new, "bubbles and popup messages"),
    ENTRY(objects::Services, popup_free, "bubbles and popup messages"),
    ENTRY(objects::Services, popup_show, "bubbles and popup messages"),
    ENTRY(objects::Services, text_window, "code editor window"),
#if ZUB_TEST_PATCHER
    // The drawing layer's seams.
    ENTRY(gfx::StyleServices, filldemo_initclass, "fill demo box"),
    ENTRY(gfx::MatrixServices, kyv_box_inner, "the movie object of the matrix library"),
    ENTRY(gfx::FontServices, jwind_setrenderingengine, "window object"),
    // The patcher model's seams.
    ENTRY(patcher::ShellServices, textwindow_paste, "code editor window"),
    ENTRY(patcher::EditorServices, prototype_dictionary, "object prototypes"),
    ENTRY(patcher::DependencyServices, relativepath, "relative path names"),
    ENTRY(patcher::LoadOrderServices, snapshot_initial_restore, "snapshot lists"),
    ENTRY(patcher::ObjectBoxServices, return_ends_editing, "editing gestures"),
#if !ZUB_TEST_UI
    ENTRY(patcher::ObjectBoxServices, userhistory_add, "typing history"),
    ENTRY(patcher::ObjectBoxServices, userhistory_search, "typing history"),
#endif
    ENTRY(patcher::ObjectBoxServices, class_info, "reference pages: class information"),
    ENTRY(patcher::ObjectBoxServices, objectcollection_addtext, "object collections"),
#if ZUB_TEST_UI && !ZUB_TEST_GUI
    ENTRY(ui::ViewParts, frame_new, "window frames (the window layer)"),
#endif
#if ZUB_TEST_UI
    ENTRY(ui::ViewCommandServices, debugger_tracing, "the message debugger"),
    ENTRY(ui::ViewCommandServices, frame_toolbar, "toolbars"),
#endif
#if ZUB_TEST_UI && ZUB_TEST_GUI
    ENTRY(ui::CordViewServices, show_watchpoint_bubble, "the watchpoint bubble"),
    ENTRY(ui::CompletionServices, description_new, "markup text in descriptions"),
    ENTRY(ui::CompletionServices, description_settext, "markup text in descriptions"),
#endif
    ENTRY(patcher::ViewServices, textfield_layout, "viewport and canvas"),
    ENTRY(patcher::ViewServices, window_view, "window object"),
    ENTRY(patcher::ShellServices, workspace_addclient, "workspace"),
    ENTRY(patcher::ShellServices, workspace_removeclient, "workspace"),
    ENTRY(patcher::ShellServices, workspace_inside_restore, "workspace"),
    ENTRY(patcher::ShellServices, toolbar_lookup, "toolbars"),
    ENTRY(patcher::ShellServices, template_names, "patcher templates"),
    // Snapshots of patchers (branch i80's entries).
    ENTRY(patcher::ShellServices, snapshotlist_deleteall, "documents on disk: snapshots"),
    ENTRY(patcher::ShellServices, snapshotlist_devalidate, "documents on disk: snapshots"),
    ENTRY(patcher::ShellServices, snapshotlist_appendtodictionary, "documents on disk: snapshots"),
    ENTRY(patcher::ShellServices, parameter_hub, "parameters"),
    ENTRY(patcher::DragServices, snippet_drop, "the file browser's snippets"),
    ENTRY(patcher::EditingServices, default_template, "patcher templates"),
    ENTRY(patcher::EditingServices, controller_setdefaults, "editing transactions"),
    ENTRY(patcher::CordServices, attach_watchpoint, "watchpoints"),
    ENTRY(patcher::CordServices, remove_watchpoint, "watchpoints"),
    ENTRY(patcher::AccessorServices, palette_getcolor, "colour palettes"),
    ENTRY(patcher::AccessorServices, refpage_name, "reference-page look-ups"),
    ENTRY(patcher::AccessorServices, box_bgmode, "boxes that show a patcher view"),
#if !(ZUB_TEST_UI && ZUB_TEST_GUI)
    ENTRY(patcher::AccessorServices, autocompletion, "completion popup"),
#endif
    ENTRY(ControllerServices, command_label, "application commands"),
    ENTRY(ControllerServices, menu_label, "menus"),
    ENTRY(ControllerServices, parameter_object, "parameters"),
    ENTRY(ControllerServices, crash_restore, "workspace"),
    ENTRY(ControllerServices, view_showtab, "patcher window tabs"),
#endif
#if ZUB_TEST_LOADER
    // The loader's seams.
    ENTRY(loader::MergeServices, current_project, "project lifecycle"),
    ENTRY(loader::DependencyListServices, snapshot_fileusage, "snapshot files"),
    ENTRY(loader::RemoteServices, server_address, "remote-object server"),
    ENTRY(loader::RemoteServices, lookup, "remote-object client"),
    ENTRY(loader::RemoteServices, send, "remote-object client"),
    ENTRY(loader::Services, window_patcher, "document windows"),
    ENTRY(loader::Services, jed_openfile, "code editor window"),
    ENTRY(loader::Services, jed_binbuf, "code editor window"),
    ENTRY(loader::Services, lesson_open, "lessons"),
    ENTRY(loader::Services, project_load, "project lifecycle"),
    ENTRY(loader::Services, project_unpack, "project archives"),
    ENTRY(loader::Services, showdoc, "documentation browser window"),
#endif
};

// Entries whose default is already the real answer: the library that owns the table answers it
// itself (tests replace it with doubles: injected time, files, faults), or the system has no
// such thing to ask (no resource forks, no coll class, no outside debug object).
const Unfilled kDefaultIsReal[] = {
    ENTRY(platform::SpawnServices, spawn, "posix_spawnp"),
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
    ENTRY(RuntimeServices, sysfile_decodetext, "the kernel's text encodings"),
    ENTRY(RuntimeServices, sysfile_closed, "the attached object's \"fclose\""),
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
    ENTRY(FileServices, typelist, "the kernel's file types"),
    ENTRY(FileServices, fileformat_stripsuffix, "the kernel's file types"),
    ENTRY(FileServices, path_getdefault, "the kernel's search path"),
    ENTRY(ObjectServices, obfile_init, "the kernel's file object class"),
    ENTRY(ObjectServices, bgtask_shutdown, "the kernel's background tasks"),
    ENTRY(ObjectServices, xmltree_init, "the kernel's XML tree"),
    ENTRY(ObjectServices, multigraph_init, "the kernel's dependency graph"),
    ENTRY(ObjectServices, sysparallel_init, "the kernel's worker pools"),
    ENTRY(ObjectServices, dictobj_initclass, "the kernel's dict box"),
    ENTRY(ObjectServices, class_buildprototype, "the kernel's class dictionaries"),
    ENTRY(ObjectServices, creation_dictionary, "the kernel's class dictionaries"),
#if ZUB_TEST_GUI
    ENTRY(gui::GuiServices, millisecond_counter, "the toolkit's millisecond counter"),
#endif
    ENTRY(ShellHooks, fontinfo_init, "the drawing layer's fontinfo_init"),
    ENTRY(ShellHooks, translation_getpreferredlanguage, "the environment's language at start-up"),
    ENTRY(ShellHooks, step_observer, "observation for tests"),
    ENTRY(objects::Services, table_get, "the live \"tabledata\" objects"),
    ENTRY(objects::Services, table_dirty, "the live \"tabledata\" objects"),
    ENTRY(objects::Services, unique_tick_count, "the kernel's time source"),
#if ZUB_TEST_PATCHER
    ENTRY(patcher::BoxTextServices, gettextcolor, "the text field's \"textcolor\""),
    ENTRY(patcher::BoxTextServices, settextcolor, "the text field's \"textcolor\""),
    ENTRY(patcher::EditingServices, freepass, "the patcher's own free pass"),
    ENTRY(patcher::EditorServices, paste_binbuf, "the patcher's own old-format reader"),
    ENTRY(patcher::EditingServices, loadpass, "the patcher's own load pass"),
    ENTRY(patcher::EditorServices, systemclip_beginpatchercontext, "the clipboard's own count"),
    ENTRY(patcher::EditorServices, systemclip_endpatchercontext, "the clipboard's own count"),
    ENTRY(patcher::EditingServices, construction_begin, "the patcher's own construction"),
    ENTRY(patcher::EditingServices, construction_end, "the patcher's own construction"),
    ENTRY(patcher::EditingServices, fileload_context, "the kernel's event contexts"),
    ENTRY(patcher::CordServices, wiggle, "the cord modules' own animations"),
    ENTRY(patcher::CordServices, cancel_animation, "the cord modules' own animations"),
    ENTRY(patcher::CordServices, endpoint, "the cord modules' own geometry"),
    ENTRY(patcher::CordServices, straightenends, "the cord modules' own geometry"),
    ENTRY(patcher::CordServices, pick_paintmethod, "the cord modules' own painting"),
    ENTRY(patcher::CordServices, bogus_makeoutlet, "the placeholder's own outlets"),
    ENTRY(patcher::CordServices, bogus_makeinlet, "the placeholder's own inlets"),
    ENTRY(patcher::AccessorServices, boxcolor_rgb2index, "the box colour palette"),
    ENTRY(patcher::StyleServices, font_ratio, "the drawing layer's fonts"),
    ENTRY(patcher::TextfieldServices, alloc, "sysmem_newptr"),
    ENTRY(UndoLogServices, datetime, "the system clock"),
#if !ZUB_TEST_UI
    // With the view class, the view answers from its own record.
    ENTRY(patcher::ViewServices, view_locked, "the view's own attribute"),
    ENTRY(patcher::ViewServices, view_presentation, "the view's own attribute"),
    ENTRY(patcher::ViewServices, view_unlockedinteraction, "the view's own attribute"),
#endif
#if ZUB_TEST_UI
    ENTRY(ui::ViewParts, patchercomponent_delete, "deletes what patchercomponent_new made"),
    ENTRY(ui::ViewParts, frame_delete, "deletes what frame_new made"),
    ENTRY(ui::ViewToolkitServices, clue_shutdown, "the hint window is in the view library"),
#if !ZUB_TEST_GUI
    // With windows, the window layer makes its window objects itself.
    ENTRY(ui::ViewParts, window_new, "the window object's own messages"),
#endif
    ENTRY(ui::ViewParts, window_free, "the window object's own messages"),
    ENTRY(ui::ViewParts, window_isdocument, "the window object's own messages"),
    ENTRY(ui::ViewParts, window_vis, "the window object's own messages"),
    ENTRY(ui::ViewParts, window_invis, "the window object's own messages"),
    ENTRY(ui::ViewParts, window_getdefaultfocuscomponent, "the window object's own messages"),
    ENTRY(ui::ViewParts, window_focusonvis, "the window object's own messages"),
    ENTRY(ui::ViewParts, window_setrect, "the window object's own messages"),
    ENTRY(ui::ViewParts, window_window, "the window object's own messages"),
    ENTRY(ui::ViewParts, window_imbed, "the window object's own messages"),
    ENTRY(ui::ViewParts, window_close, "the window object's own messages"),
    ENTRY(ui::ViewParts, window_retain, "the window object's own messages"),
    ENTRY(ui::ViewParts, window_getassoc, "the window object's own messages"),
    ENTRY(ui::ViewParts, window_getwind, "the window object's own messages"),
    ENTRY(ui::ViewParts, window_getcommandtarget, "the window object's own messages"),
    ENTRY(ui::ViewParts, window_setcommandtarget, "the window object's own messages"),
    ENTRY(ui::ViewParts, window_hasgrow, "the window object's own messages"),
#endif
    ENTRY(UndoLogServices, folder, "the editor log folder of the preferences"),
#endif
#if ZUB_TEST_PATCHER && !ZUB_TEST_LOADER
    ENTRY(patcher::EditingServices, lowload_type, "the document loader"),
    ENTRY(patcher::EditingServices, fileload, "the document loader"),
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
#if !ZUB_TEST_GUI
    // A program without the window layer: its windows, menu bars and panels have no toolkit side.
    ENTRY(AppServices, cmd_period_down, "the window layer"),
    ENTRY(ShellHooks, jwind_close_temporaries, "the window layer"),
    ENTRY(ShellHooks, jwind_notifyprocessactive, "the window layer"),
    ENTRY(InterfaceServices, topwindow, "the window layer"),
    ENTRY(InterfaceServices, inside_titleset, "the window layer"),
    ENTRY(InterfaceServices, optiondown, "the window layer"),
    ENTRY(InterfaceServices, minimizeall, "the window layer"),
    ENTRY(InterfaceServices, bringalltofront, "the window layer"),
    ENTRY(menus::MenuViewServices, bar_installed, "the window layer"),
    ENTRY(menus::MenuViewServices, bar_removed, "the window layer"),
    ENTRY(menus::MenuViewServices, popup, "the window layer"),
    ENTRY(platform::PanelServices, editmenuoverride, "the window layer"),
#if ZUB_TEST_PATCHER
    ENTRY(patcher::ShellServices, box_contextmenu, "the window layer"),
    ENTRY(patcher::ViewServices, nextuntitled, "the window layer"),
#endif
#endif
#if ZUB_TEST_UI && !ZUB_TEST_GUI
    // A program without the window layer: views and popups have no toolkit side.
    ENTRY(ui::PopupServices, drop_menu, "the window layer"),
    ENTRY(ui::PopupServices, option_down, "the window layer"),
    ENTRY(ui::PopupServices, bring_to_front, "the window layer"),
    ENTRY(patcher::ViewServices, makeview, "the window layer"),
    ENTRY(ui::ViewParts, component_grabfocus, "the window layer"),
    ENTRY(ui::ViewParts, display_rect_forpoint, "the window layer"),
    ENTRY(ui::ViewCommandServices, mouselistener_new, "the window layer"),
    ENTRY(ui::ViewCommandServices, mouselistener_delete, "the window layer"),
    // The edit commands are the patcher component's, which comes with the window layer.
    ENTRY(ui::ViewCommandServices, menu_cut, "the window layer"),
    ENTRY(ui::ViewCommandServices, menu_copy, "the window layer"),
    ENTRY(ui::ViewCommandServices, menu_paste, "the window layer"),
    ENTRY(ui::ViewCommandServices, menu_clear, "the window layer"),
    ENTRY(ui::ViewCommandServices, menu_dup, "the window layer"),
    ENTRY(ui::ViewCommandServices, menu_reference, "the window layer"),
    ENTRY(ui::ViewCommandServices, menu_selectall, "the window layer"),
    ENTRY(ui::ViewCommandServices, editbox_cancopy, "the window layer"),
    ENTRY(ui::ViewCommandServices, focused_box, "the window layer"),
    ENTRY(ui::ViewParts, patchercomponent_new, "the window layer"),
    // The find bar, the look and feel and the tooltip window are the window layer's.
    ENTRY(ui::ViewParts, find_run, "the window layer"),
    ENTRY(ui::ViewParts, find_open, "the window layer"),
    ENTRY(ui::ViewToolkitServices, initjuce, "the window layer"),
    ENTRY(ui::ViewToolkitServices, uninitjuce, "the window layer"),
#endif
#if ZUB_TEST_PATCHER
    ENTRY(patcher::EditorServices, systemclip_puttext, "the X clipboard"),
    ENTRY(patcher::EditorServices, systemclip_gettext, "the X clipboard"),
    ENTRY(patcher::EditorServices, systemclip_changenumber, "the X clipboard"),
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

// A row together with the list it came from, so that a failure can tell the maintainer which of
// the three lists to edit.
struct Listed {
  // Borrowed from one of the constant arrays above, which last as long as the program; nothing
  // frees it.
  const Unfilled* row;
  // The words a failure message quotes for the list, such as "waits for". They are string
  // literals, so the pointer stays good after listed() has returned.
  const char* list;
};

// Joins the three lists into one sequence of key and row, in the order of the lists. Keys have the
// form table, "#", slot: a row of AppServices in slot 3 becomes "AppServices#3". The "#" keeps the
// name and the number apart, and the check has to build its keys in just this form for a row to be
// found.
std::vector<std::pair<std::string, Listed>> listed() {
  // A vector and not a map, because a map would quietly drop the second row for a slot. Here both
  // rows stay, and the caller can report the repeat.
  std::vector<std::pair<std::string, Listed>> all;
  // Takes the rows by reference to a type left open, because the three arrays differ in length and
  // so in type. The reference also keeps the array's length, which the loop below needs; passed by
  // value, the array would shrink to a bare pointer that cannot be looped over.
  auto add = [&](const auto& rows, const char* list) {
    // Looping by reference matters here: the address of the row is stored, and it must be the
    // address of the element in the constant array, not of a copy that ends with the loop's turn.
    for (const Unfilled& u : rows)
      all.push_back({std::string(u.table) + "#" + std::to_string(u.slot), Listed{&u, list}});
  };
  // The label changes only the wording of a failure. The check treats the three lists alike, so
  // moving a row from one list to another never makes it pass or fail.
  add(kWaitsFor, "waits for");
  add(kDefaultIsReal, "default is real");
  // These rows hold only while no display is there. Once the toolkit application has filled the
  // entries, the check would report each such row as filled but listed, so the caller has to run
  // without a display.
  add(kWithADisplay, "filled with a display");
  return all;
}

}  // namespace

// Works in three passes: first the rows are checked for repeats, then every slot of every table is
// set against the rows, and last the rows are checked for tables that do not exist. It must be
// called after start-up has filled the tables and before shutdown or a test double changes them.
// Called too early, it would report entries as left at their default although start-up fills them
// later.
void expect_every_hook_filled_or_listed() {
  // Set by hook_tables() along with the array it returns; it is the only bound the loop over the
  // tables has.
  size_t count = 0;
  const HookTable* tables = hook_tables(&count);
  // Gathers the name of each table met in the main loop, for the last pass over the rows. A row
  // with a misspelt table matches no slot, so without that pass it would sit in the lists
  // unnoticed.
  std::set<std::string> names;
  // Kept in a local for the whole function, because the slot loop holds pointers to its elements.
  // The vector must not grow or be replaced while they are in use.
  const auto rows = listed();
  std::set<std::string> keys;
  // Runs before any table is read, so repeats are reported even if a table's size ends the
  // function early.
  for (const auto& [key, where] : rows) {
    // The insertion fails when the key is already there, which is how a repeat shows. It catches a
    // slot named twice in one list as well as one that stands in two lists, for instance when a
    // row was copied to a new list and the old one stayed, or when two rows under different build
    // switches are both compiled in.
    EXPECT_TRUE(keys.insert(key).second) << where.row->table << "::" << where.row->entry
                                         << " is listed twice";
  }
  // Goes by the program's tables and not by the rows, so that a new entry or a whole new table is
  // covered at once, without a change here. It fails until the entry is filled or listed.
  for (size_t t = 0; t < count; ++t) {
    const HookTable& table = tables[t];
    // Noted before the size is checked and whether or not the table has rows, since the last pass
    // asks only if the table exists.
    names.insert(table.name);
    // A table has to consist of function pointers and nothing else, because it is read as an array
    // of them. A size that does not divide evenly shows a member of another kind. This check is
    // fatal: it leaves the function, so later tables, the pass over unknown tables and the
    // questions at the end are not reached.
    ASSERT_EQ(table.size % sizeof(Fn), 0u) << table.name;
    // For example, 40 bytes with 8-byte pointers make 5 slots, numbered 0 to 4, the same numbering
    // that ENTRY works out from member offsets.
    const size_t slots = table.size / sizeof(Fn);
    // Both are sized in full before the copies below, which write straight into their storage and
    // do not make room themselves.
    std::vector<Fn> live(slots), defaults(slots);
    // Copies the bytes because the members have many different function types, and the table
    // cannot be indexed as an array of one of them. The copied pointers are only compared with
    // each other and with null; they must not be called through Fn, which has the wrong signature
    // for most entries.
    std::memcpy(live.data(), table.live(), table.size);
    // Has the same size and member order as the live table, so slot i of one can be set against
    // slot i of the other.
    std::memcpy(defaults.data(), table.defaults(), table.size);
    for (size_t i = 0; i < slots; ++i) {
      // A slot counts as filled only if it is not null and differs from its default. A null entry
      // is therefore unfilled even where the default is a real function, and so is one that
      // start-up set to the very function it had already: both need a row.
      const bool filled = live[i] && live[i] != defaults[i];
      // Must be put together exactly as in listed(), with the slot in plain decimal digits. Any
      // difference would make the rows miss their slots and every unfilled entry would be
      // reported.
      const std::string key = std::string(table.name) + "#" + std::to_string(i);
      // Stays null when no row names the slot; below, that alone tells an unlisted entry from a
      // listed one.
      const Listed* where = nullptr;
      // Goes through all rows for each slot, which is cheap enough for a test. If a slot is listed
      // twice the last row wins, but the repeat has been reported by then. The loop binds by
      // reference, so the address kept is that of the element in rows and outlives the loop.
      for (const auto& [k, w] : rows)
        if (k == key) where = &w;
      // Of the four cases two are right and pass in silence: filled without a row, and unfilled
      // with one. The other two fail, which keeps the lists exact in both directions.
      if (filled && where) {
        // Not fatal, so the loop goes on and a single run shows every stale row at once. This is
        // the failure to expect after a subsystem has landed and filled its entry.
        ADD_FAILURE() << table.name << "::" << where->row->entry
                      << " is filled at start-up but listed as \"" << where->list
                      << "\": take its row out";
      } else if (!filled && !where) {
        // There is no row here to take a member name from, so the message gives the position:
        // entry 3 is the fourth function pointer in the table's header.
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
  // Compares the characters, not the pointers. The hook's result is used without a null check, so
  // the font must already be set up when this runs.
  EXPECT_STREQ(hook(&patcher::AccessorServices::systemfontname)()->name, "Lato Regular");
  // Asks the same preference by two routes, by name and through its own getter, and compares the
  // answers with each other. It holds whatever the setting is, but fails if one route is left at a
  // default that disagrees with the other.
  EXPECT_EQ(hook(&AppServices::preference_long)("nativetextrendering"),
            hook(&PrefServices::nativetextrendering_get)());
  // The depth is 0 only outside a load, so the caller must not run this check from within the
  // loading of a document.
  EXPECT_EQ(hook(&patcher::ObjectBoxServices::loaddepth)(), 0) << "no file is being loaded";
#endif
}

}  // namespace zub::test
