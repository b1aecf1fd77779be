// The shared steps of drops onto a patcher: adding the offers of a table to a drag, the module
// offers of a locked patcher, the argument text made from dropped file names, placing dropped
// patcher files one after another, making embedded or extracted patcher boxes, whether a
// patcher file holds an embedded patcher box, and taking a dropped colour as an undoable change.
// The drag record belongs to the window layer: it is reached through DragServices
// (patcher/services.h).
//
// Threads: main thread.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "patcher/records.h"

// One offer: the action's name, its label (a format whose "%s" names the item; translated
// before use) and, for an action that makes a message box, its message (else null). A table
// ends with a record whose name is null.
struct t_jpatcher_dragoffer {
  const char* name;
  const char* label;
  const char* message;
};

// Adds every offer of the table to the drag, unless the patcher only tests whether it could
// accept the drag.
ZUB_API void jpatcher_dragadd(t_jpatcher* p, object* drag, const struct t_jpatcher_dragoffer* table,
                              const char* itemtext);
// The offers of a locked patcher: the module table for a drag of role "module", else the
// patcher-module table for role "patchermodule"; 1 when a table was offered.
ZUB_API long jpatcher_acceptsdrag_locked(t_jpatcher* p, object* drag);
// Whether the patcher's box shows it inside the view that contains the box (such a patcher takes
// no drops).
ZUB_API long jpatcher_is_displayedinbox(t_jpatcher* p);
// The argument text of an object made from the dropped files: the prefix, a blank, then each
// item's name (a path conformed to the program's style) as the text of one symbol atom followed
// by a blank. New text in *result, freed with sysmem_freeptr: 0, or -1 (nothing made).
ZUB_API long jpatcher_drag_format_args(object* drag, const char* prefix, char** result);
// Pastes the dropped file of the item at the drop, moved 15 right and down per item index (a
// snippet goes to the snippet drop): the paste's result.
ZUB_API long jpatcher_drag_patcher_insertindex(t_jpatcher* p, object* drag, long index,
                                               object* view);
// A patcher box showing the item's file, embedded (embed 1) or not.
ZUB_API t_jbox* jpatcher_drag_patcher_bpatcher_embed(t_jpatcher* ignored, object* drag,
                                                     long index, object* view, long embed);
// Each item: a file whose first patcher box is embedded becomes an extracted patcher box, any
// other is pasted as contents. Answers 0.
ZUB_API long jpatcher_drag_bpatcher_extract(t_jpatcher* p, object* drag, long ignored,
                                            object* view);
// 1 when the patcher file's first "bpatcher" box has a non-zero "embed"; 0 otherwise, for a
// name of 2,048 bytes or more, a file not found or not a patcher dictionary.
ZUB_API long jpatcher_file_contains_bpatcher(const char* name);
// Sets the patcher attribute (the locked or the editing background colour) to the "color" of
// the drag's first object, through the controller so that it can be undone: 0, or -1 (nothing
// set).
ZUB_API long jpatcher_setdragcolor(t_jpatcher* p, object* drag, symbol* attr);

// The offers of a locked patcher.
ZUB_API const struct t_jpatcher_dragoffer* jpatcher_dragoffers_module(void);
ZUB_API const struct t_jpatcher_dragoffer* jpatcher_dragoffers_patchermodule(void);
