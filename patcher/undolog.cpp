#include "patcher/undolog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "kernel/containers/dictionary.h"
#include "kernel/files/dictfiles.h"
#include "kernel/runtime/linklist.h"
#include "kernel/files/appfolders.h"
#include "kernel/files/fileops.h"
#include "kernel/files/potentialnames.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/systime.h"
#include "patcher/undo.h"

bool undolog_crashrecovery_on() { return false; }

namespace zub {

template <>
const UndoLogServices& service_defaults<UndoLogServices>() {
  static const UndoLogServices s{.crashrecovery_never = &undolog_crashrecovery_on,
                                 .datetime = &systime_datetime,
                                 .folder = &zubeditorlogs_getpath};
  return s;
}
template <>
UndoLogServices& service_table<UndoLogServices>() {
  return g_undolog_services;
}

}  // namespace zub

UndoLogServices g_undolog_services = zub::service_defaults<UndoLogServices>();

namespace {

constexpr uint32_t kJsonType = (uint32_t('J') << 24) | (uint32_t('S') << 16) |
                               (uint32_t('O') << 8) | uint32_t('N');
// Past this many taken names something is wrong with the folder: give up rather than spin.
constexpr int kMaxNameTries = 1000;

bool never() {
  return zub::hook(&UndoLogServices::crashrecovery_never)();
}

int16_t log_folder() {
  return zub::hook(&UndoLogServices::folder)();
}

void now(t_datetime* d) {
  zub::hook(&UndoLogServices::datetime)(d);
}

void undolog_notify(t_undolog* log) {
  if (log->patcher) object_method(log->patcher, gensym("notifyzubworkspacechange"));
}

std::unordered_map<symbol*, undolog_stepcheck>& allowed() {
  static std::unordered_map<symbol*, undolog_stepcheck> table;
  return table;
}

// The first step of the stack that replay must refuse, or null.
t_invocation* refused_step(linklist* stack) {
  for (llelem* e = stack->head; e; e = e->next) {
    auto* cmd = static_cast<t_undoable_command*>(e->thing);
    if (!cmd) continue;
    for (linklist* list : {cmd->dolist, cmd->undolist})
      for (llelem* f = list->head; f; f = f->next) {
        auto* inv = static_cast<t_invocation*>(f->thing);
        if (!inv) continue;
        auto it = allowed().find(inv->selector);
        if (it == allowed().end() || (it->second && !it->second(inv->argc, inv->argv)))
          return inv;
      }
  }
  return nullptr;
}

// Raises the counter past a serial number that replay looked at.
void see_serial(t_undomanager* mgr, t_undoable_command* cmd) {
  if (mgr->serial <= cmd->serialnumber) mgr->serial = cmd->serialnumber + 1;
}

// Writes the text to a temporary file beside the log and renames it over the log, so that a
// crash in the middle of a write leaves the previous log whole.
zub_err write_replacing(t_undolog* log, const std::string& text) {
  std::string tmp = std::string(log->name) + ".tmp";
  sysfile_handle* fh = nullptr;
  if (path_createsysfile(tmp.c_str(), log->path, kJsonType, &fh) != 0 || !fh) return -1;
  // The text holds line feeds only, the native line end: its bytes go out as they are.
  zub_err err = 0;
  for (size_t done = 0; err == 0 && done < text.size();) {
    size_t part = std::min<size_t>(text.size() - done, size_t(1) << 30);
    int32_t count = int32_t(part);
    err = sysfile_write(fh, &count, text.data() + done);
    if (err == 0 && count != int32_t(part)) err = -1;
    done += part;
  }
  sysfile_close(fh);
  char from[4096], to[4096];
  if (err == 0 && path_toabsolutesystempath(log->path, tmp.c_str(), from) == 0 &&
      path_toabsolutesystempath(log->path, log->name, to) == 0 && std::rename(from, to) == 0)
    return 0;
  path_deletefile(tmp.c_str(), log->path);
  return -1;
}

// Appends the commands of a stack whose serial numbers lie in (lo, hi] as the "key" entry of
// the log's "undo" dictionary, laid out as the JSON writer lays it out; nothing when none is in
// the range. False when a command's text cannot be made.
bool append_stack_text(std::string& out, linklist* stack, const char* key, long lo, long hi) {
  bool first = true;
  // Walked by its elements: asking each index anew would make the walk quadratic.
  for (llelem* e = stack->head; e; e = e->next) {
    auto* cmd = static_cast<t_undoable_command*>(e->thing);
    if (!cmd || !(lo < cmd->serialnumber && cmd->serialnumber <= hi)) continue;
    const char* text = undoable_command_logtext(cmd);
    if (!text) return false;
    if (first) {
      out += ",\n\t\t\"";
      out += key;
      out += "\" : [ ";
      first = false;
    } else {
      out += ", ";
    }
    out += text;
  }
  if (!first) out += " ]";
  return true;
}

// The log file's text: what the JSON writer makes of the manager's dictionary form without
// `all`, built from each command's text kept since it was first written, so that a rewrite
// after one more edit does not serialize every unsaved command again. Empty when nothing is
// unsaved; false when the text cannot be made.
bool log_text(t_undomanager* mgr, std::string& out) {
  out.clear();
  long a = undomanager_patchersavedserial(mgr), b = undomanager_topserialnumber(mgr);
  long lo = a < b ? a : b, hi = a < b ? b : a;
  char head[96];
  std::snprintf(head, sizeof head, "{\n\t\"undo\" : \t{\n\t\t\"savedserialnumber\" : %d",
                int(int32_t(mgr->savedserial)));
  out = head;
  const size_t bare = out.size();
  if (!append_stack_text(out, mgr->undostack, "undostack", lo, hi) ||
      !append_stack_text(out, mgr->redostack, "redostack", lo, hi))
    return false;
  if (out.size() == bare) {
    out.clear();
    return true;
  }
  out += "\n\t}\n\n}\n";
  return true;
}

}  // namespace

// The log text as the rewrite makes it (tests compare it with the JSON writer's).
std::string undolog_text(t_undomanager* mgr) {
  std::string text;
  if (mgr && !log_text(mgr, text)) text.clear();
  return text;
}

int16_t zubeditorlogs_getpath() {
  int16_t prefs = 0, id = 0;
  if (preferences_path("", 1, &prefs) != 0 || !prefs) return 0;
  if (path_createfolder(prefs, "ZubEditorLogFiles", &id) != 0) return 0;
  return id;
}

zub_err undolog_create(t_undolog* log) {
  if (!log) return -1;
  if (log->name[0]) return 0;
  int16_t folder = log_folder();
  if (!folder) {
    object_error(nullptr, "undomanager: no folder for the editor log files");
    return -1;
  }
  t_datetime d{};
  now(&d);
  char name[512];
  std::snprintf(name, sizeof name, "stack-%d-%.2d-%.2d_%.2d-%.2d-%.2d.log", d.year, d.month, d.day,
                d.hour, d.minute, d.second);
  for (int n = 1; path_exists(folder, name); ++n) {
    if (n > kMaxNameTries) {
      object_error(nullptr, "undomanager: no free editor log file name after %d tries", kMaxNameTries);
      return -1;
    }
    std::snprintf(name, sizeof name, "stack-%d-%.2d-%.2d_%.2d-%.2d-%.2d[%d].log", d.year, d.month,
                  d.day, d.hour, d.minute, d.second, n);
  }
  sysfile_handle* fh = nullptr;
  if (path_createsysfile(name, folder, kJsonType, &fh) != 0 || !fh) {
    object_error(nullptr, "undomanager: cannot create the editor log file %s", name);
    return -1;
  }
  sysfile_close(fh);
  log->path = folder;
  std::snprintf(log->name, sizeof log->name, "%s", name);
  undolog_notify(log);
  return 0;
}

void undolog_setname(t_undolog* log, const char* name) {
  if (!log || !name) return;
  char copy[512];
  std::snprintf(copy, sizeof copy, "%s", name);
  int16_t folder = log_folder();
  if (!folder || !copy[0] || !path_exists(folder, copy)) return;
  log->path = folder;
  std::memcpy(log->name, copy, sizeof copy);
}

void undolog_delete(t_undolog* log, bool notify_patcher) {
  if (!log || !log->name[0]) return;
  path_deletefile(log->name, log->path);
  log->path = 0;
  log->name[0] = 0;
  if (notify_patcher) undolog_notify(log);
}

void undolog_allowstep(symbol* selector, undolog_stepcheck check) {
  if (selector) allowed()[selector] = check;
}

void undomanager_doupdatelogfile(t_undomanager* mgr) {
  if (!mgr || !mgr->log || never()) return;
  t_undolog* log = mgr->log;
  // Kept between rewrites (main thread only), so that its memory is not made anew each time.
  static std::string text;
  if (!log_text(mgr, text)) {
    object_error(mgr, "cannot make the text of the editor log file");
    return;
  }
  if (text.empty()) {
    // Nothing unsaved: the log goes.
    undolog_delete(log, true);
    return;
  }
  if (!log->name[0]) undolog_create(log);
  if (log->name[0] && log->path && write_replacing(log, text) != 0)
    object_error(mgr, "cannot write the editor log file %s", log->name);
}

zub_err undomanager_loadfromlogfile(t_undomanager* mgr) {
  if (!mgr || never()) return -1;
  mgr->insidereload = 1;
  zub_err result = -1;
  t_undolog* log = mgr->log;
  if (log && log->name[0] && log->path && !undomanager_canundo(mgr) &&
      !undomanager_canredo(mgr)) {
    dictionary* d = nullptr;
    if (dictionary_read(log->name, log->path, &d) == 0 && d) {
      undomanager_fromdictionary(mgr, d);
      object_free(d);
      // The log is outside data and its steps reach the controller: every step must be one
      // that edits record, with atoms it accepts, or nothing is replayed.
      t_invocation* bad = refused_step(mgr->undostack);
      if (!bad) bad = refused_step(mgr->redostack);
      if (bad) {
        object_error(mgr, "log %s refused: step %s cannot be replayed", log->name,
                     bad->selector ? bad->selector->name : "?");
        linklist_clear(mgr->undostack);
        linklist_clear(mgr->redostack);
      } else {
        result = 0;
      }
    }
    long saved = undomanager_patchersavedserial(mgr);
    if (result == 0) {
      long moves = 0;
      while (t_undoable_command* top =
                 static_cast<t_undoable_command*>(linklist_getindex(mgr->redostack, 0))) {
        see_serial(mgr, top);
        if (top->serialnumber > saved) break;
        linklist_chuckindex(mgr->redostack, 0);
        linklist_insertindex(mgr->undostack, top, 0);
        ++moves;
      }
      while (moves-- > 0) undomanager_undo(mgr);
      moves = 0;
      while (t_undoable_command* top =
                 static_cast<t_undoable_command*>(linklist_getindex(mgr->undostack, 0))) {
        see_serial(mgr, top);
        if (top->serialnumber <= saved) break;
        linklist_chuckindex(mgr->undostack, 0);
        linklist_insertindex(mgr->redostack, top, 0);
        ++moves;
      }
      while (moves-- > 0) undomanager_redo(mgr);
    }
    if (mgr->savedserial == 0 && saved > 0) mgr->savedserial = saved;
  }
  mgr->insidereload = 0;
  return result;
}
