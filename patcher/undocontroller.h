// The editing controller of a patcher: every edit that can be undone runs inside one of its
// transactions, which becomes one undoable command on its undo manager.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "patcher/records.h"
#include "patcher/undo.h"
#include "patcher/undolog.h"
#include "kernel/services.h"

struct dictionary;

// What the controller needs of localisation, menus, parameters, the workspace and the views,
// until those services exist. A null entry means the default noted beside it; code calls an
// entry through `zub::hook`.
struct ControllerServices {
  // The label of a key of the localisation table "transactions", null when it has none.
  // Default: none (controller_label_none).
  const char* (*transaction_label)(symbol* key);
  // The label of the menu command of that name, null when there is no such command. Default:
  // none (controller_label_none).
  const char* (*command_label)(symbol* command);
  // The label of the menu of that name, null when there is no such menu. Default: none
  // (controller_label_none).
  const char* (*menu_label)(symbol* menu);
  // The parameter of the patcher with that long name, or null. Default: none
  // (controller_parameter_none).
  object* (*parameter_object)(t_jpatcher* p, symbol* longname);
  // Whether the workspace is restoring windows after a crash right now. Default: no
  // (controller_crashrestore_no).
  bool (*crash_restore)();
  // Brings the view's tab to the front: true when it did. Default: no (controller_showtab_no).
  bool (*view_showtab)(object* view);
};
extern ControllerServices g_controller_services;
const char* controller_label_none(symbol* name);
object* controller_parameter_none(t_jpatcher* p, symbol* longname);
bool controller_crashrestore_no();
bool controller_showtab_no(object* view);

struct t_jpatchercontroller {
  object ob;
  t_jpatcher* patcher;   // not owned
  t_undomanager* undo;   // owned
  t_undoable_command* current;  // the open transaction; owned while open
  long depth;            // nesting of the open transaction
  object* view;          // the view the current edit comes from; null: all views
  t_undolog log;         // the crash-recovery log file
};

// Builds the class "jpatchercontroller" (nobox), once.
ZUB_API void jpatchercontroller_initclass();
// Makes patchers made from now on get a controller (the editing services' controller entries).
ZUB_API void jpatchercontroller_install();

ZUB_API t_jpatchercontroller* jpatchercontroller_new(t_jpatcher* p);
ZUB_API void jpatchercontroller_free(t_jpatchercontroller* ctl);

// Transactions: the outermost begin names and opens the command; inner ones only count.
ZUB_API long jpatchercontroller_begintransaction(t_jpatchercontroller* ctl, const char* name);
// 0, or -1 when no transaction is open. An empty command is dropped without a notice.
ZUB_API long jpatchercontroller_endtransaction(t_jpatchercontroller* ctl);
// Drops the open command, first running its undo steps when `runundo` is set. 0, or -1.
ZUB_API long jpatchercontroller_canceltransaction(t_jpatchercontroller* ctl, char runundo);
ZUB_API bool jpatchercontroller_insidetransaction(t_jpatchercontroller* ctl);
ZUB_API bool jpatchercontroller_currenttransactionisempty(t_jpatchercontroller* ctl);

// The recording step every edit shares: inside an undo or redo nothing is recorded (both
// invocations are freed); otherwise the steps go into a transaction of the name, opened and
// closed around them. Either invocation may be null.
ZUB_API void jpatchercontroller_record(t_jpatchercontroller* ctl, const char* name,
                                       t_invocation* undostep, t_invocation* dostep,
                                       invocation_matchfn match, invocation_hashfn hash);

ZUB_API long jpatchercontroller_undo(t_jpatchercontroller* ctl);
ZUB_API long jpatchercontroller_redo(t_jpatchercontroller* ctl);
ZUB_API bool jpatchercontroller_canundo(t_jpatchercontroller* ctl);
ZUB_API bool jpatchercontroller_canredo(t_jpatchercontroller* ctl);
ZUB_API const char* jpatchercontroller_topundoname(t_jpatchercontroller* ctl);
ZUB_API const char* jpatchercontroller_topredoname(t_jpatchercontroller* ctl);
ZUB_API long jpatchercontroller_topserialnumber(t_jpatchercontroller* ctl);
ZUB_API void jpatchercontroller_setpatcherview(t_jpatchercontroller* ctl, object* view);
ZUB_API void jpatchercontroller_restoreundofromdictionary(t_jpatchercontroller* ctl,
                                                         dictionary* d);
ZUB_API zub_err jpatchercontroller_restorependingchanges(t_jpatchercontroller* ctl);

// Naming a transaction: by a key of the "transactions" labels (the key's own text without
// one), by a menu command's label (empty text without one), or by a menu's label followed by a
// command's label (at most 2,047 characters). Each then begins as jpatchercontroller_begintransaction.
ZUB_API long jpatchercontroller_begintransaction_localized(t_jpatchercontroller* ctl, symbol* key);
ZUB_API long jpatchercontroller_renametransaction_localized(t_jpatchercontroller* ctl, symbol* key);
ZUB_API long jpatchercontroller_begintransaction_command(t_jpatchercontroller* ctl,
                                                         symbol* command);
ZUB_API long jpatchercontroller_begintransaction_submenu_command(t_jpatchercontroller* ctl,
                                                                 symbol* menu, symbol* command);
ZUB_API symbol* jpatchercontroller_topundocategory(t_jpatchercontroller* ctl);
ZUB_API symbol* jpatchercontroller_topredocategory(t_jpatchercontroller* ctl);
// After a replay of crash-recovery logs: every patcher from this one down whose state differs
// from its saved document is shown with the notice that unsaved changes came back, but only
// while the workspace restores after a crash.
ZUB_API void jpatchercontroller_notifyloadfinished(t_jpatchercontroller* ctl);
// Has no behaviour: the patcher's "setundoredopos" hands it a position and expects nothing.
ZUB_API void jpatchercontroller_undo_or_redo_to_position(t_jpatchercontroller* ctl, double pos);

// The crash-recovery log's fields.
ZUB_API zub_err jpatchercontroller_createlogfile(t_jpatchercontroller* ctl);
ZUB_API void jpatchercontroller_getlogfilepath(t_jpatchercontroller* ctl, int16_t* path,
                                               char* name);
ZUB_API void jpatchercontroller_setlogfilename(t_jpatchercontroller* ctl, const char* name);
ZUB_API void jpatchercontroller_deletelogfile(t_jpatchercontroller* ctl, long notify);
// The workspace's record of a patcher's log: "logfilename" (when there is a log) and
// "savedserialnumber" into the dictionary; and the restore from such a record, which adopts the
// log, sets the saved serial number, replays the log with the patcher's first view as the
// controller's view, and announces the dirty state. -1 for null arguments.
ZUB_API zub_err jpatchercontroller_getworkspacedata(t_jpatchercontroller* ctl, dictionary* d);
ZUB_API zub_err jpatchercontroller_restorefromworkspacedata(t_jpatchercontroller* ctl,
                                                           dictionary* d);
// Lets the log replay the steps this controller's edits record, each with the check of its
// atoms (installing the controller does it).
ZUB_API void jpatchercontroller_allowlogsteps();

namespace zub {
ZUB_SERVICE_TABLE(ControllerServices)
}  // namespace zub
