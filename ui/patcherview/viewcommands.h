// The patcher view's commands and the messages around them: the command-flags table, the six
// clipboard commands and their enablers, the routing of "command", "anything" and
// "updatecommand" through the view's owner, the rules of which commands the toolbars show, the
// view's zoom steps, its mouse listeners, and the small messages that reach the view's
// components, holder and owner.
//
// The clipboard commands end in the patcher component's menu operations and ask it about the
// box being edited and the focused box; those, the message debugger's state, the command groups
// of the interface files and the toolkit's mouse listeners are reached through the hooks of
// `ViewCommandServices`.
//
// Threads: main thread.
#pragma once

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "kernel/services.h"

struct t_jbox;
struct t_patcherview;

namespace juce {
class Component;
}

// The toolbar of the view's window at the side of the bit: 1 left, 2 top, 4 right, 8 bottom;
// null for any other bit or when the window has none there.
juce::Component* patcherview_getpatchertoolbarcomponent(t_patcherview* view, long bit);
// The zoom steps in percent: *count := 9, and the steps 25 ... 400 into the buffer (room for 9).
void patcherview_get_zoomtable(t_patcherview* view, long* count, double* buffer);

namespace zub::ui {

struct ViewCommandServices {
  // The patcher component's menu operations. Defaults: nothing.
  void (*menu_cut)(t_patcherview* v);
  void (*menu_copy)(t_patcherview* v, long compressed);
  void (*menu_paste)(t_patcherview* v, long contextual);
  void (*menu_clear)(t_patcherview* v);
  void (*menu_dup)(t_patcherview* v);
  void (*menu_reference)(t_patcherview* v);
  // Selects every box and cord of the view (the text while a box is edited). Default: nothing.
  void (*menu_selectall)(t_patcherview* v);
  // Whether the box whose text is being edited can cut or copy it. Default: no.
  long (*editbox_cancopy)(t_patcherview* v);
  // The box holding the keyboard focus in the view. Default: none.
  t_jbox* (*focused_box)(t_patcherview* v);
  // Whether the message debugger is stepping (its trace loop runs). Default: no.
  long (*debugger_tracing)();
  // Whether a command group of the interface files lists the command. Default: none does.
  long (*commandgroup_contains)(symbol* group, symbol* command);
  // A toolkit mouse listener of the view's patcher component that calls the target's mouse
  // methods, added to the component as it is made, and deleting one (it removes itself from
  // the component first). Defaults: none is made (null), nothing.
  void* (*mouselistener_new)(t_patcherview* v, object* target);
  void (*mouselistener_delete)(void* listener);
  // The frame's toolbar at a side (0 left, 1 top, 2 right, 3 bottom). Default: none.
  juce::Component* (*frame_toolbar)(t_patcherview* v, long side);
};
ViewCommandServices& viewcommand_services();

// Registers the command on the class: the action runs it, the enabler answers whether it may
// run, and the flags (bit 1: carried out by the window's root view) are kept when not 0.
void patcherview_addcommand(zubclass* c, method action, method enabler, const char* name,
                            long flags);
// The flags kept for the command (0 for none).
long patcherview_commandflags(symbol* command);
// Whether the toolbars of the view show the command.
long patcherview_toolbarcommandvisible(t_patcherview* v, symbol* command, long consideredits);

// The commands and messages of this file, for patcherview_initclass.
void patcherview_addcommands(zubclass* c);
// Deletes every mouse listener of the view, before its patcher component goes.
void patcherview_freemouselisteners(t_patcherview* v);

}  // namespace zub::ui

namespace zub {
ZUB_SERVICE_TABLE(ui::ViewCommandServices)
}  // namespace zub
