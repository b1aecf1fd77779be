/*
 * Gathers the undo and do steps of a patcher's edits into commands, hands finished commands to an
 * undo manager, and keeps the log from which changes can be replayed. An edit goes through
 * jpatchercontroller_record, which opens a transaction, adds its steps to ctl->current and closes
 * it; when the depth falls back to 0, a command with do steps is pushed and the patcher is told.
 * Undo, redo and cancel run recorded steps, and record drops what it is given while the manager is
 * inside an undo or redo. jpatchercontroller_install has to run before patchers are made, because
 * it plugs this controller into the editing services. In a restore, the log name and saved serial
 * number must be set before the replay.
 */
#include "patcher/undocontroller.h"

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/boxcreate.h"
#include "patcher/boxedits.h"
#include "patcher/clipboard.h"
#include "patcher/cordedits.h"
#include "patcher/patcher.h"
#include "patcher/patcherattr.h"
#include "patcher/patchernotify.h"
#include "patcher/services.h"
#include "patcher/undoattr.h"

#include <cstdio>
#include <cstring>

// Defaults for the service table. They have external linkage because the header declares them, so
// they stay outside the unnamed namespace below.
const char* controller_label_none(symbol*) { return nullptr; }
object* controller_parameter_none(t_jpatcher*, symbol*) { return nullptr; }
bool controller_crashrestore_no() { return false; }
bool controller_showtab_no(object*) { return false; }

namespace zub {

template <>
const ControllerServices& service_defaults<ControllerServices>() {
  // A function-local static is built on the first call, so the initializer of
  // g_controller_services can copy it whatever the order of static initialization between source
  // files.
  static const ControllerServices s{.transaction_label = &controller_label_none,
                                    .command_label = &controller_label_none,
                                    .menu_label = &controller_label_none,
                                    .parameter_object = &controller_parameter_none,
                                    .crash_restore = &controller_crashrestore_no,
                                    .view_showtab = &controller_showtab_no};
  return s;
}
template <>
ControllerServices& service_table<ControllerServices>() {
  return g_controller_services;
}

}  // namespace zub

ControllerServices g_controller_services = zub::service_defaults<ControllerServices>();

namespace {

// The label of a "transactions" key, or the key's own text.
const char* transaction_name(symbol* key) {
  // Never null: a null key gives empty text, and a key without a label gives its own name, so the
  // result can go straight in as a command name.
  if (!key) return "";
  const char* label = zub::hook(&ControllerServices::transaction_label)(key);
  return label ? label : key->name;
}

// Shows a patcher whose edits came back from its log, with the notice that says so.
void notice_restored(object* po, void*) {
  // Runs once for each patcher visited by jpatchercontroller_notifyloadfinished. A patcher without
  // a controller is skipped, and so is one whose top serial number equals its saved one: with both
  // at 12 nothing differs from the document, while 15 against 12 brings up the notice.
  auto* p = reinterpret_cast<t_jpatcher*>(po);
  auto* ctl = reinterpret_cast<t_jpatchercontroller*>(p ? p->p_controller : nullptr);
  if (!ctl || jpatchercontroller_topserialnumber(ctl) == p->p_savedserial) return;
  // A view that already exists is preferred; one is made only when the patcher has none, and the
  // notice is still posted if that yields nothing.
  object* view = jpatcher_get_firstview(p);
  if (!view) view = zub::hook(&zub::patcher::ViewServices::makeview)(p);
  if (view && zub::hook(&ControllerServices::view_showtab)(view))
    object_method(view, gensym("vis"));
  jpatcher_error_obtrusive(p, &p->p_ob,
                           "Unsaved changes were restored! Revert or undo to rollback.", nullptr,
                           nullptr, gensym("unsaved_noshow"));
}

// Doubles as the flag that the class is built, which lets jpatchercontroller_initclass be called
// repeatedly.
zubclass* g_controller = nullptr;

// The undo manager calls this with the owner it was made with, the controller's ob. The cast back
// holds only while ob is the first member of t_jpatchercontroller. The number is read from the
// patcher at each call, so a newly saved or restored value counts at once.
long saved_serial_of(object* owner) {
  auto* ctl = reinterpret_cast<t_jpatchercontroller*>(owner);
  return ctl && ctl->patcher ? ctl->patcher->p_savedserial : 0;
}

// The class's free function, reached through object_free. A transaction still open is discarded:
// its command is freed without running its undo steps and without being pushed. The log is a
// member of the controller and the manager points to it, so the manager must not outlive this
// call.
void controller_free(t_jpatchercontroller* ctl) {
  jpatchercontroller_freeedit(ctl);
  if (ctl->current) object_free(ctl->current);
  ctl->current = nullptr;
  undolog_delete(&ctl->log, false);
  if (ctl->undo) object_free(ctl->undo);
  ctl->undo = nullptr;
}

// The editing services deal in plain objects, so these four adapters convert between object and
// controller. They too depend on ob being the first member.
object* new_for_patcher(t_jpatcher* p) { return &jpatchercontroller_new(p)->ob; }
void free_for_patcher(object* ctl) { jpatchercontroller_free(reinterpret_cast<t_jpatchercontroller*>(ctl)); }
long top_for_patcher(t_jpatcher* p) {
  return jpatchercontroller_topserialnumber(
      reinterpret_cast<t_jpatchercontroller*>(p ? p->p_controller : nullptr));
}
void restore_for_patcher(t_jpatcher* p, dictionary* undo) {
  // The document hands over the value of its "undo" entry.
  auto* ctl = reinterpret_cast<t_jpatchercontroller*>(p ? p->p_controller : nullptr);
  if (ctl && ctl->undo && undo) undomanager_fromundoentry(ctl->undo, undo);
}

}  // namespace

void jpatchercontroller_initclass() {
  if (g_controller) return;
  undomanager_initclass();
  // The size makes object_alloc reserve the whole controller, and the free function makes
  // object_free release what it owns; jpatchercontroller_free relies on that.
  zubclass* c = class_new("jpatchercontroller", nullptr, zub::to_method(&controller_free),
                          long(sizeof(t_jpatchercontroller)), nullptr, 0);
  zub::add_direct<&jpatchercontroller_begintransaction>(c, "begintransaction");
  zub::add_direct<&jpatchercontroller_endtransaction>(c, "endtransaction");
  zub::add_direct<&jpatchercontroller_canceltransaction>(c, "canceltransaction");
  zub::add_direct<&jpatchercontroller_canundo>(c, "canundo");
  zub::add_direct<&jpatchercontroller_canredo>(c, "canredo");
  zub::add_direct<&jpatchercontroller_topundoname>(c, "topundoname");
  zub::add_direct<&jpatchercontroller_topredoname>(c, "topredoname");
  zub::add_direct<&jpatchercontroller_topserialnumber>(c, "topserialnumber");
  zub::add_direct<&jpatchercontroller_topundocategory>(c, "topundocategory");
  zub::add_direct<&jpatchercontroller_topredocategory>(c, "topredocategory");
  zub::add_direct<&jpatchercontroller_undo>(c, "undo");
  zub::add_direct<&jpatchercontroller_redo>(c, "redo");
  zub::patcher::controller_attr_addmethods(c);
  zub::patcher::boxedits_addmethods(c);
  zub::patcher::cordedits_addmethods(c);
  boxcreate_addmethods(c);
  clipboard_addmethods(c);
  class_register(gensym("nobox"), c);
  // Set last, so the early return at the top is taken only once all messages are added and the
  // class is registered.
  g_controller = c;
}

void jpatchercontroller_install() {
  jpatchercontroller_initclass();
  zub::patcher::EditingServices& e = zub::patcher::editing_services();
  e.controller_new = &new_for_patcher;
  e.controller_free = &free_for_patcher;
  e.controller_topserialnumber = &top_for_patcher;
  e.controller_restoreundo = &restore_for_patcher;
  jpatchercontroller_allowlogsteps();
}

void jpatchercontroller_allowlogsteps() {
  zub::patcher::controller_attr_allowlogsteps();
  zub::patcher::boxedits_allowlogsteps();
  zub::patcher::cordedits_allowlogsteps();
}

t_jpatchercontroller* jpatchercontroller_new(t_jpatcher* p) {
  // Builds the class on demand, so a controller can be made without jpatchercontroller_install
  // having run.
  jpatchercontroller_initclass();
  auto* ctl = static_cast<t_jpatchercontroller*>(object_alloc(g_controller));
  if (!ctl) return nullptr;
  ctl->patcher = p;
  ctl->current = nullptr;
  ctl->depth = 0;
  ctl->view = nullptr;
  ctl->edit = nullptr;
  ctl->log = t_undolog{};
  ctl->log.patcher = p ? &p->p_ob : nullptr;
  ctl->undo = undomanager_new(&ctl->ob);
  // The manager reaches the saved serial number and the log only through these two links, so they
  // are set before the controller is handed out.
  if (ctl->undo) {
    ctl->undo->patcher_savedserial = &saved_serial_of;
    ctl->undo->log = &ctl->log;
  }
  return ctl;
}

void jpatchercontroller_free(t_jpatchercontroller* ctl) {
  if (ctl) object_free(ctl);
}

// Each successful begin needs one matching end or cancel. Begin "A", begin "B", end, end takes the
// depth through 1, 2, 1, 0: the name "B" is ignored, and the second end pushes one command named
// "A" holding the steps of both.
long jpatchercontroller_begintransaction(t_jpatchercontroller* ctl, const char* name) {
  if (!ctl) return -1;
  if (ctl->current) {
    ++ctl->depth;
    return 0;
  }
  // If no command can be made, current stays null and the depth is untouched, so the caller gets
  // -1 and must not call end.
  ctl->current = undoable_command_new(name);
  if (!ctl->current) return -1;
  ctl->depth = 1;
  if (ctl->patcher) jpatcher_notifybegintransaction(ctl->patcher, ctl->view);
  return 0;
}

long jpatchercontroller_endtransaction(t_jpatchercontroller* ctl) {
  if (!ctl || ctl->depth < 1 || !ctl->current) return -1;
  if (--ctl->depth > 0) return 0;
  t_undoable_command* cmd = ctl->current;
  // Cleared before the push and the notices: begintransaction tests current, so an edit made from
  // one of them opens a new transaction instead of adding to a command already closed.
  ctl->current = nullptr;
  // Only the do list decides. A command holding undo steps alone counts as empty and is freed
  // here, with 0 as the answer.
  if (linklist_getsize(cmd->dolist) == 0) {
    object_free(cmd);
    return 0;
  }
  // The indexes only served coalescing within the transaction.
  undoable_command_chucktables(cmd);
  // After the push the command is neither used nor freed here. The dirty state is brought up to
  // date before the end notice goes out.
  undomanager_pushundoablecommand(ctl->undo, cmd);
  if (ctl->patcher) {
    jpatcher_updatedirty(ctl->patcher);
    jpatcher_notifyendtransaction(ctl->patcher, ctl->view);
  }
  return 0;
}

// Counts down like endtransaction: at depth 2 it only goes to 1, runs nothing and leaves the steps
// in place, and whichever call closes the outermost level decides what becomes of them.
long jpatchercontroller_canceltransaction(t_jpatchercontroller* ctl, char runundo) {
  if (!ctl || !ctl->current || ctl->depth < 1) return -1;
  if (--ctl->depth > 0) return 0;
  t_undoable_command* cmd = ctl->current;
  ctl->current = nullptr;
  if (runundo && ctl->undo) {
    // Edits the undo steps make must not be recorded again.
    ++ctl->undo->insideundo;
    undoable_command_undo(cmd);
    --ctl->undo->insideundo;
  }
  object_free(cmd);
  return 0;
}

bool jpatchercontroller_insidetransaction(t_jpatchercontroller* ctl) {
  return ctl && ctl->current;
}

// Looks at the do list alone, the same test endtransaction uses to drop a command. Without a
// controller or an open transaction the answer is true.
bool jpatchercontroller_currenttransactionisempty(t_jpatchercontroller* ctl) {
  return !ctl || !ctl->current || linklist_getsize(ctl->current->dolist) == 0;
}

// Takes over both invocations on every path: they are freed here or added to the command. The undo
// check comes before the begin, so a suppressed edit opens no transaction. Inside a caller's
// transaction the begin and end only move the depth, for example 1 to 2 and back, so several edits
// collect in one command; outside one, each call makes its own.
void jpatchercontroller_record(t_jpatchercontroller* ctl, const char* name,
                               t_invocation* undostep, t_invocation* dostep,
                               invocation_matchfn match, invocation_hashfn hash) {
  if (!ctl || undomanager_inside_undo_or_redo(ctl->undo) ||
      jpatchercontroller_begintransaction(ctl, name) != 0) {
    if (undostep) object_free(undostep);
    if (dostep) object_free(dostep);
    return;
  }
  // match and hash are passed on for both lists, so a step can be merged with an earlier one of
  // the same transaction.
  if (undostep) undoable_command_add_undo_invocation(ctl->current, undostep, match, hash);
  if (dostep) undoable_command_add_do_invocation(ctl->current, dostep, match, hash);
  jpatchercontroller_endtransaction(ctl);
}

// The dirty state is refreshed whatever the manager answers, since it depends on the top serial
// number that an undo can move. Redo does the same.
long jpatchercontroller_undo(t_jpatchercontroller* ctl) {
  if (!ctl) return -1;
  long r = undomanager_undo(ctl->undo);
  if (ctl->patcher) jpatcher_updatedirty(ctl->patcher);
  return r;
}

long jpatchercontroller_redo(t_jpatchercontroller* ctl) {
  if (!ctl) return -1;
  long r = undomanager_redo(ctl->undo);
  if (ctl->patcher) jpatcher_updatedirty(ctl->patcher);
  return r;
}

bool jpatchercontroller_canundo(t_jpatchercontroller* ctl) {
  return ctl && undomanager_canundo(ctl->undo);
}
bool jpatchercontroller_canredo(t_jpatchercontroller* ctl) {
  return ctl && undomanager_canredo(ctl->undo);
}
// This and the other top queries do no null handling of their own: a null controller is passed on
// as a null manager, and the manager's function picks the answer.
const char* jpatchercontroller_topundoname(t_jpatchercontroller* ctl) {
  return undomanager_topundoname(ctl ? ctl->undo : nullptr);
}
const char* jpatchercontroller_topredoname(t_jpatchercontroller* ctl) {
  return undomanager_topredoname(ctl ? ctl->undo : nullptr);
}
long jpatchercontroller_topserialnumber(t_jpatchercontroller* ctl) {
  return undomanager_topserialnumber(ctl ? ctl->undo : nullptr);
}

// The view is read afresh for the begin notice and again for the end notice, so it should stay the
// same while a transaction is open. It is not owned and remains set until changed.
void jpatchercontroller_setpatcherview(t_jpatchercontroller* ctl, object* view) {
  if (ctl) ctl->view = view;
}

// Uses undomanager_fromdictionary, while restore_for_patcher passes the bare value of the "undo"
// entry to undomanager_fromundoentry; the two inputs are not interchangeable.
void jpatchercontroller_restoreundofromdictionary(t_jpatchercontroller* ctl, dictionary* d) {
  if (ctl && ctl->undo && d) undomanager_fromdictionary(ctl->undo, d);
}

zub_err jpatchercontroller_restorependingchanges(t_jpatchercontroller* ctl) {
  return ctl ? undomanager_loadfromlogfile(ctl->undo) : -1;
}

long jpatchercontroller_begintransaction_localized(t_jpatchercontroller* ctl, symbol* key) {
  return jpatchercontroller_begintransaction(ctl, transaction_name(key));
}

// Works at any depth and renames the one shared command, so an inner edit can replace the name
// given by the outermost begin. Answers -1 when nothing is open.
long jpatchercontroller_renametransaction_localized(t_jpatchercontroller* ctl, symbol* key) {
  if (!ctl || !ctl->current) return -1;
  undoable_command_setname(ctl->current, transaction_name(key));
  return 0;
}

long jpatchercontroller_begintransaction_command(t_jpatchercontroller* ctl, symbol* command) {
  const char* label = command ? zub::hook(&ControllerServices::command_label)(command) : nullptr;
  jpatchercontroller_begintransaction(ctl, label ? label : "");
  return 0;
}

long jpatchercontroller_begintransaction_submenu_command(t_jpatchercontroller* ctl, symbol* menu,
                                                         symbol* command) {
  const char* menulabel = menu ? zub::hook(&ControllerServices::menu_label)(menu) : nullptr;
  const char* label = command ? zub::hook(&ControllerServices::command_label)(command) : nullptr;
  // Starts empty and is filled only when the menu has a label. Labels "Edit" and "Cut" give "Edit
  // Cut", "Edit" alone gives "Edit", and a command label without a menu label leaves the name
  // empty. snprintf cuts longer text to fit and still terminates it.
  char name[2048] = "";
  if (menulabel) {
    if (label) std::snprintf(name, sizeof name, "%s %s", menulabel, label);
    else std::snprintf(name, sizeof name, "%s", menulabel);
  }
  jpatchercontroller_begintransaction(ctl, name);
  return 0;
}

symbol* jpatchercontroller_topundocategory(t_jpatchercontroller* ctl) {
  return undomanager_topundocategory(ctl ? ctl->undo : nullptr);
}
symbol* jpatchercontroller_topredocategory(t_jpatchercontroller* ctl) {
  return undomanager_topredocategory(ctl ? ctl->undo : nullptr);
}

void jpatchercontroller_notifyloadfinished(t_jpatchercontroller* ctl) {
  if (!ctl || !ctl->patcher) return;
  // Only a restore after a crash brings back edits the user has not seen being made.
  if (!zub::hook(&ControllerServices::crash_restore)()) return;
  zub::patcher::jpatcher_traverse_postorder(&ctl->patcher->p_ob, &notice_restored, nullptr);
}

void jpatchercontroller_undo_or_redo_to_position(t_jpatchercontroller*, double) {}

zub_err jpatchercontroller_createlogfile(t_jpatchercontroller* ctl) {
  return ctl ? undolog_create(&ctl->log) : -1;
}

// Either output may be null and is then skipped. With a null controller nothing is written, so
// callers should initialise their variables.
void jpatchercontroller_getlogfilepath(t_jpatchercontroller* ctl, int16_t* path, char* name) {
  if (!ctl) return;
  if (path) *path = ctl->log.path;
  // The name and its terminator (the rest of the 512 bytes is never read).
  if (name) {
    // The bound keeps one byte for the terminator: a 512-byte field yields at most 511 characters,
    // even if it holds no terminator itself. The caller's buffer must have room for the full field
    // size.
    const size_t n = strnlen(ctl->log.name, sizeof ctl->log.name - 1);
    std::memcpy(name, ctl->log.name, n);
    name[n] = '\0';
  }
}

void jpatchercontroller_setlogfilename(t_jpatchercontroller* ctl, const char* name) {
  if (ctl) undolog_setname(&ctl->log, name);
}

void jpatchercontroller_deletelogfile(t_jpatchercontroller* ctl, long notify) {
  if (ctl) undolog_delete(&ctl->log, notify != 0);
}

zub_err jpatchercontroller_getworkspacedata(t_jpatchercontroller* ctl, dictionary* d) {
  if (!ctl || !d) return -1;
  // An empty name means there is no log, so the key is left out. The serial number is written
  // either way, as 0 without a patcher.
  if (ctl->log.name[0]) dictionary_appendstring(d, gensym("logfilename"), ctl->log.name);
  dictionary_appendlong(d, gensym("savedserialnumber"),
                        ctl->patcher ? ctl->patcher->p_savedserial : 0);
  return 0;
}

// The counterpart of jpatchercontroller_getworkspacedata. A key missing from the dictionary leaves
// the present log name or serial number as it is.
zub_err jpatchercontroller_restorefromworkspacedata(t_jpatchercontroller* ctl, dictionary* d) {
  if (!ctl || !d) return -1;
  const char* name = nullptr;
  // Must precede the replay, which reads the log this name selects.
  if (dictionary_getstring(d, gensym("logfilename"), &name) == 0 && name)
    jpatchercontroller_setlogfilename(ctl, name);
  long saved = 0;
  // Also set before the replay, because the manager asks for it through saved_serial_of and the
  // dirty state at the end is worked out with it.
  if (ctl->patcher && dictionary_getlong(d, gensym("savedserialnumber"), &saved) == 0)
    ctl->patcher->p_savedserial = saved;
  // The replay's notices go to the patcher's first view only.
  ctl->view = ctl->patcher ? jpatcher_get_firstview(ctl->patcher) : nullptr;
  zub_err r = jpatchercontroller_restorependingchanges(ctl);
  // Back to null, meaning all views, so later edits are not tied to the first view.
  ctl->view = nullptr;
  // Runs even when the replay failed, since the saved serial number may have changed; the replay's
  // own result is still what is returned.
  if (ctl->patcher) jpatcher_updatedirty(ctl->patcher);
  return r;
}
