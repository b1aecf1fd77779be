// Quick-reference boxes: a ready-made control for one message or attribute of a box, placed just
// above one of its inlets and connected into it, made as one undoable editing step. A message
// box whose text takes arguments is opened for typing with its arguments selected.
//
// Threads: main thread only.
#pragma once

#include <string>

#include "patcher/records.h"

struct dictionary;
struct symbol;

// Makes the box for `selector` ("bang", "int", "float", an attribute of the box's object or of
// the box, or a message) above inlet `inlet` of the box, in the view's patcher. Returns the new
// box, or null when none could be made.
t_jbox* jbox_quickref_makeobject(t_jbox* b, object* view, long inlet, symbol* selector);

namespace zub::patcher {

// What jbox_quickref_makeobject would make: the new box's dictionary (the caller frees it) and,
// for a box to be opened for typing, its edit text (empty otherwise).
dictionary* quickref_boxdict(t_jbox* b, object* view, long inlet, symbol* selector,
                             std::string* edit_text);

}  // namespace zub::patcher
