// What the controller's edit operations share when they record steps: whether recording is on,
// monikers for boxes and cords, steps addressed to the controller, and "setattr" steps that keep
// an attribute value of boxes or cords (one thing per step) so that undo puts it back.
//
// Threads: main thread.
#pragma once

#include <vector>

#include "kernel/runtime/types.h"
#include "patcher/undocontroller.h"

struct linklist;

namespace zub::patcher {

// True when the controller records: it exists and no undo or redo is running.
bool edit_recording(t_jpatchercontroller* ctl);

// The moniker of a box or cord as an object atom the caller owns (a null object when none).
atom edit_moniker(t_jpatchercontroller* ctl, void* obj);
// Frees the object atoms of an array made by the caller (monikers, dictionaries).
void edit_freeatoms(long argc, atom* argv);

// A step addressed to the controller; the step takes the object atoms of `argv`.
t_invocation* edit_step(t_jpatchercontroller* ctl, symbol* selector, long argc, atom* argv);
// Adds a step to the open command's do list (`intodo`) or undo list with flags 1: a matching do
// step is replaced (the last state wins), a matching undo step kept (the first state wins).
// -1, and the step freed, when no command is open.
long edit_addstep(t_jpatchercontroller* ctl, bool intodo, t_invocation* inv,
                  invocation_matchfn match, invocation_hashfn hash);

// Records one "setattr" step per object found (a box or a cord, as itself, a moniker or a box
// id) with the object's present value of the attribute, into the open command's do or undo
// list. 0; -1 for no objects, no attribute or no open command. Unlike the attribute edits' own
// recording, it also keeps cords, and its steps coalesce by what the monikers name (a cord's
// moniker has no box id).
long edit_saveattr(t_jpatchercontroller* ctl, bool intodo, long count, atom* objs,
                   symbol* attr);

// The object an atom names: a box (itself, its id or moniker) or a cord (itself or moniker).
object* edit_resolve(t_jpatchercontroller* ctl, atom* a);

}  // namespace zub::patcher
