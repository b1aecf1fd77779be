// The editing controller of a patcher: every edit that can be undone runs inside one of its
// transactions, which becomes one undoable command on its undo manager.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "patcher/records.h"
#include "patcher/undo.h"
#include "patcher/undolog.h"

struct dictionary;
struct t_jpatchercontroller_edit;

struct t_jpatchercontroller {
  object ob;
  t_jpatcher* patcher;   // not owned
  t_undomanager* undo;   // owned
  t_undoable_command* current;  // the open transaction; owned while open
  long depth;            // nesting of the open transaction
  object* view;          // the view the current edit comes from; null: all views
  t_undolog log;         // the crash-recovery log file
  t_jpatchercontroller_edit* edit;  // creation, paste and typing state; null until needed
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
