/*
 * Keeps the start-up table of the patcher interface and runs it once per process. A row gets its
 * function either at compile time, where the row names one for the build, or later through
 * patcherapi_set, as the menu wiring does for the window class. patcherapi_init then walks the
 * table from top to bottom and passes over the rows that are still null, so a row has to be filled
 * before that call to take part. The one function implemented here as a row, the file format
 * registration, works by sending a message to the program object.
 */
#include "app/patcherapi.h"

#include <atomic>
#include <cstring>
#include <iterator>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#if ZUB_APP_PATCHER
#include "patcher/bpatcher.h"
#include "patcher/inletbox.h"
#include "patcher/preset.h"
#include "patcher/undo.h"
#include "patcher/undocontroller.h"
#endif
#if ZUB_APP_AUDIO
#include "audio/jmidifile.h"
#include "audio/jsoundfile.h"
#endif
#if ZUB_APP_CONTENT
#include "content/localize.h"
#endif
#if ZUB_APP_DATAVIEW
#include "ui/dataview/indexmap.h"
#include "ui/dataview/jdataview.h"
#endif

namespace zub {

namespace {

// The position of a row is its place in the call order, so moving one changes which classes exist
// when another initialiser runs. Rows whose subsystem is left out of the build keep their name
// with a null function, so names and positions are the same in every build.
PatcherApiRow g_rows[] = {
    {"jpatcher_syms_init", nullptr},
    {"jgraphics_init", nullptr},
    {"mgraphics_initclass", nullptr},
    {"style_initclass", nullptr},
    {"jpatcher_initclass", nullptr},
    {"patcherview_initclass", nullptr},
    {"jwind_initclass", nullptr},
    {"jpatchline_initclass", nullptr},
#if ZUB_APP_PATCHER
    // Every patcher made from here on gets its editing controller.
    {"jpatchercontroller_initclass", &jpatchercontroller_install},
    {"undomanager_initclass", &undomanager_initclass},
#else
    {"jpatchercontroller_initclass", nullptr},
    {"undomanager_initclass", nullptr},
#endif
#if ZUB_APP_AUDIO
    {"jsoundfile_initclass", &jsoundfile_initclass},
#else
    {"jsoundfile_initclass", nullptr},
#endif
#if ZUB_APP_CONTENT
    {"localize_init", &zub::content::localize_init},
#else
    {"localize_init", nullptr},
#endif
    {"jnewobj_initclass", nullptr},
    {"textfield_initclass", nullptr},
    {"jinlet_initclass", &jinlet_initclass},
    {"joutlet_initclass", &joutlet_initclass},
    {"clipboard_initclass", nullptr},
    {"jzubwindow_initclass", nullptr},
    {"cweb_initclass", nullptr},
    {"zubcefbrowser_initclass", nullptr},
    {"jglbox_initclass", nullptr},
    {"qd_initclass", nullptr},
#if ZUB_APP_PATCHER
    {"jbpatcher_initclass", &jbpatcher_initclass},
#else
    {"jbpatcher_initclass", nullptr},
#endif
    {"jpatcherholder_initclass", nullptr},
    {"jpopupholder_initclass", nullptr},
    {"jgraphics_tester_initclass", nullptr},
    {"jdatatest_initclass", nullptr},
#if ZUB_APP_DATAVIEW
    {"indexmap_initclass", &indexmap_initclass},
    {"jdataview_initclass", &jdataview_initclass},
#else
    {"indexmap_initclass", nullptr},
    {"jdataview_initclass", nullptr},
#endif
    {"jdatatree_initclass", nullptr},
    {"jinspector_initclass", nullptr},
    {"jdrag_initclass", nullptr},
    {"wiretap_initclass", nullptr},
    {"jbogus_initclass", nullptr},
    {"jclue_initclass", nullptr},
    {"unibrowser_initclass", nullptr},
    {"unibrowser_search_initclass", nullptr},
    {"unibrowser_communicator_initclass", nullptr},
    {"refbarwindow_initclass", nullptr},
    {"snapshotwindow_initclass", nullptr},
    {"jed_initclass", nullptr},
    {"drawercontroller_initclass", nullptr},
#if ZUB_APP_PATCHER
    {"jpreset_initclass", &jpreset_initclass},
#else
    {"jpreset_initclass", nullptr},
#endif
    {"boxlayer_initclass", nullptr},
    {"livewind_initclass", nullptr},
    {"dependencylist_initclass", nullptr},
    {"dependency_initclass", nullptr},
    {"objdata_init", nullptr},
    {"explorer_initclass", nullptr},
    {"details_initclass", nullptr},
    {"obc_initclass", nullptr},
    {"iconpalette_initclass", nullptr},
    {"querykind_initclass", nullptr},
    {"querylist_initclass", nullptr},
    {"refbar_initclass", nullptr},
    {"rolodex_initclass", nullptr},
    {"projectview_initclass", nullptr},
    {"jpluginwrapper_initclass", nullptr},
    {"jaudiowrapper_initclass", nullptr},
    {"jipcwrapper_initclass", nullptr},
    {"colorpanel_initclass", nullptr},
    {"markup_initclass", nullptr},
    {"dictionaryview_initclass", nullptr},
    {"helpover_initclass", nullptr},
    {"draglist_initclass", nullptr},
    {"toolbarmeterslider_initclass", nullptr},
    {"toolbarsearchbar_initclass", nullptr},
    {"toolbartitle_initclass", nullptr},
    {"viewzoommenu_initclass", nullptr},
    {"patcherbrowser_initclass", nullptr},
    {"toolbartransport_initclass", nullptr},
    {"toolbarcalendar_initclass", nullptr},
    {"browsermodel_initclass", nullptr},
    {"results_initclass", nullptr},
    {"browsercategories_initclass", nullptr},
    {"playcircle_initclass", nullptr},
    {"photogrid2_initclass", nullptr},
    {"colorwell_initclass", nullptr},
    {"favoritesave_initclass", nullptr},
    {"svgcolor_initclass", nullptr},
    {"palettepopup_initclass", nullptr},
    {"collection_initclass", nullptr},
    {"lesson_initclass", nullptr},
    {"lessonwindow_initclass", nullptr},
    {"lessonbrowser_initclass", nullptr},
    {"closebutton_initclass", nullptr},
    {"calendargrid_initclass", nullptr},
    {"calendar_init", nullptr},
    {"calendarstream_initclass", nullptr},
    {"objectsearch_initclass", nullptr},
    {"objectcollection_initclass", nullptr},
    {"caption_initclass", nullptr},
    {"rectbar_initclass", nullptr},
    {"toolbarautosavesnapshot_initclass", nullptr},
    {"toolbarsnapshotmenu_initclass", nullptr},
    {"toolbaraudiopower_initclass", nullptr},
    {"jpatcher_registerfileformats", &jpatcher_registerfileformats},
    {"jboxgroup_initclass", &jboxgroup_initclass},
    {"tourguide_initclass", nullptr},
#if ZUB_APP_AUDIO
    {"jmidifile_initclass", &jmidifile_initclass},
#else
    {"jmidifile_initclass", nullptr},
#endif
};

// Goes up with the first patcherapi_init and is not lowered again, so start-up cannot be repeated
// within the process.
std::atomic<bool> g_done{false};

}  // namespace

// Hands out the live array rather than a copy, so a caller that keeps the pointer also sees rows
// filled later. A null count is accepted when only the rows are wanted.
const PatcherApiRow* patcherapi_table(size_t* count) {
  if (count) *count = std::size(g_rows);
  return g_rows;
}

bool patcherapi_set(const char* name, void (*run)()) {
  if (!name) return false;
  // Names are compared by their text, so the caller's string need not be the pointer stored in the
  // table.
  for (PatcherApiRow& row : g_rows) {
    if (std::strcmp(row.name, name) == 0) {
      // Replaces whatever the row held, a compiled-in function included, and a null empties the
      // row. Once patcherapi_init has passed, the function is stored but that call will not come
      // back for it.
      row.run = run;
      return true;
    }
  }
  return false;
}

void patcherapi_init() {
  // The exchange tests and sets in one step, so of two threads arriving together one runs the
  // rows. The flag goes up before the first row runs: a row that calls back in returns at once,
  // and a return on another thread does not mean that the rows have finished.
  if (g_done.exchange(true)) return;
  for (const PatcherApiRow& row : g_rows)
    if (row.run) row.run();
}

void jpatcher_registerfileformats() {
  void* program = gensym("zub")->thing;
  // Without a bound, valid program object the registration is dropped quietly and is not tried
  // again from here.
  if (!program || !object_valid(program)) return;
  atom a[2] = {sym_atom(gensym(".json")), sym_atom(gensym("JSON"))};
  typedmess(program, gensym("fileformat"), 2, a);
}

}  // namespace zub
