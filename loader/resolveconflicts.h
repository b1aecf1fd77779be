// The conflicts window of a frozen device: a table of the stored files whose disk twins differ
// (name, device version, action, disk version), where the action of each row is chosen from a
// menu. The controller ("resolveconflicts") belongs to the device patcher, one per patcher; the
// viewer ("rcviewer") answers the table's questions about cells; the window's last rectangle is
// kept in the patcher ("rcpreferences") so the window reopens where it was.
//
// The window itself is reached through the hooks below: with no display there is none, and the
// model works the same.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "kernel/services.h"

struct xpcoll;
struct xpcentry;

struct t_resolveconflicts {
  object ob;
  object* owner;     // the device patcher
  xpcoll* coll;      // the owner's collective, read once
  object* viewer;    // the rcviewer
  void* window;      // from the window hook, or null
  long rows;
};

struct t_rcviewer {
  object ob;
  t_resolveconflicts* controller;
  double rowheight;
};

struct t_rcpreferences {
  object ob;
  double rect[4];
};

// The device patcher's "resolveconflicts": shows its controller's window, made on first use.
ZUB_API t_resolveconflicts* resolveconflicts_show(object* patcher);
ZUB_API void resolveconflicts_initclass(void);
ZUB_API void resolveconflicts_update(t_resolveconflicts* x);
ZUB_API void resolveconflicts_listconflicts(t_resolveconflicts* x);
ZUB_API void resolveconflicts_reveal(t_resolveconflicts* x);
ZUB_API xpcentry* resolveconflicts_getnthconflict(t_resolveconflicts* x, long n);
// "<date>[ - <size>]": the size is left out for plug-ins.
ZUB_API void resolveconflicts_infostr(uint32_t type, uint32_t date, uint32_t size, char* out,
                                      long outsize);
ZUB_API t_rcpreferences* rcpreferences_new(const double rect[4]);

namespace zub::loader {

// The menu's and cells' texts, and action <-> menu index.
const char* rc_celltext(long index);
std::vector<std::string> rc_menu(xpcentry* e);
long rc_index_of_action(long action);
long rc_action_of_index(long index);

// The columns, in order.
struct RcColumn {
  const char* name;
  const char* label;
  int width, minimum, maximum;
};
const std::vector<RcColumn>& rc_columns();

// The client side of the table, for a row counted from 1.
std::string rcviewer_celltext(t_rcviewer* v, symbol* column, long row);
long rcviewer_cellvalue(t_rcviewer* v, symbol* column, long row);
void rcviewer_setvalue(t_rcviewer* v, symbol* column, long row, long index);
// 1 and red for rows whose action still needs a choice (or keeps the disk), else 0 (default).
long rcviewer_textstyle(t_rcviewer* v, symbol* column, long row);
bool rcviewer_textcolor(t_rcviewer* v, symbol* column, long row, double rgba[4]);

struct ConflictsWindowServices {
  // Opens a window for the controller at the rectangle (x, y, width, height) with the title;
  // answers it, or null. Default: none (no display).
  void* (*open)(t_resolveconflicts* x, const double rect[4], const char* title);
  // Brings it to the front. Default: nothing.
  void (*show)(void* window);
  // The number of rows changed, or the rows need redrawing. Default: nothing.
  void (*refresh)(void* window, long rows);
  // Its rectangle now: false when unknown. Default: unknown.
  bool (*rect)(void* window, double out[4]);
  // The first selected row (from 1), or 0 for none. Default: none.
  long (*selected_row)(void* window);
  // Closes it (the controller has already taken its rectangle). Default: nothing.
  void (*close)(void* window);
};
ConflictsWindowServices& conflictswindow_services();

// The controller's window was closed by the user: the rectangle is saved and the controller goes.
void resolveconflicts_windowclosed(t_resolveconflicts* x);

}  // namespace zub::loader

namespace zub {
ZUB_SERVICE_TABLE(loader::ConflictsWindowServices)
}  // namespace zub
