// The records of undoable editing: one recorded message (invocation), one named transaction
// with its redo and undo steps (undoable_command), and the undo and redo stacks of a patcher
// (undomanager). The stacks also have a dictionary form, written into the crash-recovery log
// and read back from it.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct dictionary;
struct t_undoindex;
struct linklist;
struct qelem;
struct t_undolog;

struct t_invocation {
  object ob;
  object* target;  // not owned
  symbol* selector;
  long argc;
  atom* argv;  // owned, with every object atom in it
};

struct t_undoable_command {
  object ob;
  char* name;
  long serialnumber;  // 0 until pushed
  linklist* dolist;    // run in order by redo; appended to
  linklist* undolist;  // run in order by undo; inserted in front
  // Coalescing indexes of the two lists (key to invocation): null until first needed; they only
  // index, never own.
  t_undoindex* dotable;
  t_undoindex* undotable;
  symbol* category;
  // The command as the log file writes it, kept once made for the serial number it was made
  // with; any change of the command drops it. Null until the log asks.
  char* logtext;
  long logserial;
};

struct t_undomanager {
  object ob;
  object* owner;
  linklist* undostack;  // top at index 0
  linklist* redostack;
  long serial;
  long savedserial;
  t_undoable_command* current;
  qelem* logqelem;
  uint8_t insideundo;
  uint8_t insideredo;
  uint8_t insidereload;
  // The saved serial number of the patcher the owner edits; null: the manager's own.
  long (*patcher_savedserial)(object* owner);
  t_undolog* log;  // the crash-recovery log; null: none is kept
};

// Answers nonzero when the two invocations change the same thing.
typedef long (*invocation_matchfn)(t_invocation* existing, t_invocation* added);
// A key under which an invocation is indexed, or null for none.
typedef symbol* (*invocation_hashfn)(t_invocation* inv);

// Builds the three classes (nobox), once.
ZUB_API void undomanager_initclass();
void invocation_initclass();
void undoable_command_initclass();

ZUB_API t_invocation* invocation_new(object* target, symbol* selector, long argc, atom* argv);
ZUB_API void invocation_invoke(t_invocation* inv);
ZUB_API t_invocation* invocation_clone(t_invocation* inv);

ZUB_API t_undoable_command* undoable_command_new(const char* name);
ZUB_API void undoable_command_setname(t_undoable_command* cmd, const char* name);
ZUB_API void undoable_command_set_category(t_undoable_command* cmd, symbol* category);
// Adds `inv` (which the command then owns, or frees) to one of the command's lists. Flags 2:
// a matching step is replaced; 1: replaced on the do list, kept on the undo list; 4: kept.
ZUB_API void undoable_command_add_invocation(t_undoable_command* cmd, linklist* list, long flags,
                                             t_invocation* inv, invocation_matchfn match,
                                             invocation_hashfn hash);
ZUB_API void undoable_command_add_do_invocation(t_undoable_command* cmd, t_invocation* inv,
                                                invocation_matchfn match, invocation_hashfn hash);
ZUB_API void undoable_command_add_undo_invocation(t_undoable_command* cmd, t_invocation* inv,
                                                  invocation_matchfn match,
                                                  invocation_hashfn hash);
ZUB_API void undoable_command_append_command_undo_invocations(t_undoable_command* cmd,
                                                              t_undoable_command* other);
// Rebuilding one of the command's steps in place: `clearinvocation` frees its atoms (the step
// then has none), `fillinvocation` gives it a target and a byte copy of new atoms, whose objects
// it then owns. Between the two the step must not run.
ZUB_API void undoable_command_clearinvocation(t_undoable_command* cmd, t_invocation* inv);
ZUB_API void undoable_command_fillinvocation(t_undoable_command* cmd, t_invocation* inv,
                                             object* target, long argc, atom* argv);
// Empties and drops both coalescing indexes (a transaction that ends needs them no more).
ZUB_API void undoable_command_chucktables(t_undoable_command* cmd);
ZUB_API void undoable_command_undo(t_undoable_command* cmd);
ZUB_API void undoable_command_redo(t_undoable_command* cmd);
ZUB_API zub_err undoable_command_appendtodictionary(t_undoable_command* cmd, dictionary* d);
ZUB_API t_undoable_command* undoable_command_new_fromdictionary(dictionary* d, object* owner);
// The command's dictionary form as JSON text at the depth the log writes commands at, made on
// first use and kept until the command changes; null when it cannot be made.
const char* undoable_command_logtext(t_undoable_command* cmd);

ZUB_API t_undomanager* undomanager_new(object* owner);
ZUB_API void undomanager_pushundoablecommand(t_undomanager* mgr, t_undoable_command* cmd);
ZUB_API long undomanager_undo(t_undomanager* mgr);
ZUB_API long undomanager_redo(t_undomanager* mgr);
ZUB_API bool undomanager_canundo(t_undomanager* mgr);
ZUB_API bool undomanager_canredo(t_undomanager* mgr);
ZUB_API const char* undomanager_topundoname(t_undomanager* mgr);
ZUB_API const char* undomanager_topredoname(t_undomanager* mgr);
ZUB_API symbol* undomanager_topundocategory(t_undomanager* mgr);
ZUB_API symbol* undomanager_topredocategory(t_undomanager* mgr);
ZUB_API long undomanager_topserialnumber(t_undomanager* mgr);
ZUB_API bool undomanager_insideundo(t_undomanager* mgr);
ZUB_API bool undomanager_inside_undo_or_redo(t_undomanager* mgr);
ZUB_API bool undomanager_inside_loadfromlogfile(t_undomanager* mgr);
ZUB_API t_undoable_command* undomanager_currentcommand(t_undomanager* mgr);
// Writes {"undo": {...}} into `d`; without `all` only the commands between the saved and the
// top serial number. -1 when nothing was written.
ZUB_API zub_err undomanager_appendtodictionary(t_undomanager* mgr, dictionary* d, bool all);
ZUB_API zub_err undomanager_fromdictionary(t_undomanager* mgr, dictionary* d);
// The same from the value of the "undo" entry itself, as a document holds it.
ZUB_API zub_err undomanager_fromundoentry(t_undomanager* mgr, dictionary* undo);
// The saved serial number of the edited patcher (the manager's own when nobody tells it).
ZUB_API long undomanager_patchersavedserial(t_undomanager* mgr);
// Schedules the log rewrite for the next main-thread pass.
ZUB_API void undomanager_updatelogfile(t_undomanager* mgr);
