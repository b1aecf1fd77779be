// Undoable edits of where boxes are and how they are stacked, through a patcher's editing
// controller: setting one rectangle, moving, fitting widths, lining up, aligning, distributing,
// and the z-order commands. Rectangles are kept per view mode: each edit names the rectangle it
// works on ("patching_rect" or "presentation_rect"). A rectangle is recorded as a "setboxrect"
// step with the box's moniker; within one transaction a box keeps one undo step (its first
// rectangle) and one do step (its last). A z-order change is undone by "setzorder" pairs (a box
// id and the id of the box that followed it).
//
// The list operations ("..._imp") are also the controller's messages, which recorded steps send
// back to it; they answer 0, or -1 for bad arguments.
//
// Threads: main thread.
#pragma once

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "patcher/records.h"
#include "patcher/undocontroller.h"

struct linklist;

// "setboxrect": rectangle name, flags, box, x, y, width, height. Flags 1: the call opens its own
// transaction and keeps the rectangle as it was; 2: the font size scales with the rectangle.
ZUB_API long jpatchercontroller_setboxrect_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                               atom* argv);
ZUB_API long jpatchercontroller_setboxrect(t_jpatchercontroller* ctl, long flags, atom* box,
                                           symbol* rectname, t_rect* r);
// Keeps the present rectangles of boxes as undo steps of the open transaction; the first atom
// is a rectangle name or a view (whose mode chooses it).
ZUB_API long jpatchercontroller_saveboxrect(t_jpatchercontroller* ctl, long count, atom* atoms);
// Adds a "setboxrect" step with each box's present rectangle to `list` (null: the open
// command's undo list). -1 when no transaction is open.
ZUB_API long jpatchercontroller_dosaveboxrects(t_jpatchercontroller* ctl, linklist* list,
                                               symbol* rectname, long count, atom* boxes);

// "moveboxes": rectangle name, dx, dy, boxes. Passed on to the patcher; records nothing.
ZUB_API long jpatchercontroller_moveboxes_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                              atom* argv);
ZUB_API long jpatchercontroller_moveboxes(t_jpatchercontroller* ctl, long count, atom* boxes,
                                          symbol* rectname, double dx, double dy);
// "sizeboxes": sizes change through "setboxrect"; answers -1.
ZUB_API long jpatchercontroller_sizeboxes_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                              atom* argv);
// "fixwidth": a rectangle name or a view, then boxes.
ZUB_API long jpatchercontroller_fixwidth_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                             atom* argv);
ZUB_API void jpatchercontroller_dofixwidth(t_jbox* box, object* view);
// "alignboxes" (line up): rectangle name, boxes.
ZUB_API long jpatchercontroller_alignboxes_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                               atom* argv);
// "alignboxes_specific": rectangle name, "align_left" ... "align_bottom", boxes.
ZUB_API long jpatchercontroller_alignboxes_specific_imp(t_jpatchercontroller* ctl, symbol* s,
                                                        long argc, atom* argv);
// "distribute": rectangle name, "distribute_horizontally" or "distribute_vertically", boxes.
ZUB_API long jpatchercontroller_distribute_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                               atom* argv);
ZUB_API long jpatchercontroller_distribute(t_jpatchercontroller* ctl, symbol* rectname,
                                           symbol* word, long count, atom* boxes);

// "setzorder": pairs of box ids (a box, the box that follows it or the empty symbol).
ZUB_API long jpatchercontroller_setzorder_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                              atom* argv);
// The z-order commands ("bringtofront", "sendtoback", "bringforward", "sendbackward",
// "includebg", "excludebg"): `command` names the transaction, `message` goes to the patcher,
// `attr` (or null) is kept for undo as well.
ZUB_API long jpatchercontroller_modifyzorder_imp(t_jpatchercontroller* ctl, symbol* command,
                                                 symbol* message, symbol* attr, long count,
                                                 atom* boxes);
// Adds one "setzorder" step with the boxes' present successors to `list`.
ZUB_API long jpatchercontroller_savezorders(t_jpatchercontroller* ctl, linklist* list,
                                            long count, atom* boxes);

namespace zub::patcher {

// Adds the geometry and stacking messages to the controller class.
void boxedits_addmethods(zubclass* c);
// Lets the crash-recovery log replay the steps they record.
void boxedits_allowlogsteps();

}  // namespace zub::patcher
