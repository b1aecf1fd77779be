// Undoable edits of patch cords through a patcher's editing controller: making cords from their
// dictionaries, removing them, finishing a cord the user drew, connecting two boxes, and
// changing a cord's bends (straightening, routing, moving, removing a segment). A cord made is
// recorded as its dictionary, a cord removed as its moniker, and bends as "setattr" steps of
// "midpoints" with the shape before and after. The source outlet of every cord made or removed
// is told (outlet_notify), in undo and redo too.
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
struct t_jpatchline;

// "newlines": atoms = cord dictionaries. Answers the result of the last cord made.
ZUB_API long jpatchercontroller_newlines_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                             atom* argv);
// "removelines": atoms = cords or cord monikers. 0, or -1 when ending the transaction fails.
ZUB_API long jpatchercontroller_removelines_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                                atom* argv);
ZUB_API long jpatchercontroller_removelines(t_jpatchercontroller* ctl, long count, atom* cords);
// "completeconnection": atoms = the cord being drawn, the destination box, the inlet number.
// Answers the cord's own answer (0 when it connected).
ZUB_API long jpatchercontroller_completeconnection_imp(t_jpatchercontroller* ctl, symbol* s,
                                                       long argc, atom* argv);
ZUB_API long jpatchercontroller_completeconnection(t_jpatchercontroller* ctl,
                                                   t_jpatchline* cord, t_jbox* box, long inlet);
// Connects an outlet to an inlet unless a cord already joins them; the transaction is named by
// `key` (null: "insertobject"). Answers 0.
ZUB_API long jpatchercontroller_connectobjects(t_jpatchercontroller* ctl, t_jbox* src,
                                               long outlet, t_jbox* dst, long inlet,
                                               symbol* key);
// "alignlines" and "route": atoms = cords. Answer 0.
ZUB_API long jpatchercontroller_alignlines_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                               atom* argv);
ZUB_API long jpatchercontroller_route_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                          atom* argv);
// Moves every bend of the cords by (dx, dy). The shape before is kept only with `recordbefore`,
// the shape after always (outside undo and redo): a drag made of many calls inside one
// transaction keeps the first shape for undo and the last for redo.
ZUB_API long jpatchercontroller_movelines(t_jpatchercontroller* ctl, long recordbefore,
                                          long count, atom* cords, double dx, double dy);
ZUB_API long jpatchercontroller_movesegment(t_jpatchercontroller* ctl, atom* cord,
                                            long recordbefore, long index, double x, double y);
// -1 for a null controller or atom or a cord that is not found; else 0.
ZUB_API long jpatchercontroller_removesegment(t_jpatchercontroller* ctl, atom* cord, long first,
                                              long second);

// Records the cords' "midpoints" into the do list (`intodo`) or the undo list, inside a
// transaction "movelines".
ZUB_API long jpatchercontroller_savelinemidpoints(t_jpatchercontroller* ctl, long intodo,
                                                  long count, atom* cords);
// Adds one "newlines" step with the cords' dictionaries to a list of the open command.
ZUB_API long jpatchercontroller_savelines(t_jpatchercontroller* ctl, linklist* list, long count,
                                          atom* cords);
ZUB_API t_invocation* jpatchercontroller_create_newlines_invocation(t_jpatchercontroller* ctl,
                                                                    long count, atom* cords);
ZUB_API t_invocation* jpatchercontroller_create_removelines_invocation(
    t_jpatchercontroller* ctl, long count, atom* cords);

namespace zub::patcher {

// Adds the cord messages to the controller class.
void cordedits_addmethods(zubclass* c);
// Lets the crash-recovery log replay the steps they record.
void cordedits_allowlogsteps();

}  // namespace zub::patcher
