// The box editor: a modal window over a box for editing a text that belongs to it (a script, a
// list of items), opened by the box's own messages.
#pragma once

struct t_jbox;
struct t_patcherview;

// Edits `text` in a modal window over the box's component in the view (or, with a null view,
// in the first view of the box's patcher). Bit 0 of `flags` asks for a single line. 0 when
// confirmed: with `out` given, a new UTF-8 copy of the edited text (the caller frees it with
// sysmem_freeptr) is stored there. -1, with `out` untouched, when cancelled, while dialogs are
// suppressed, without a view, patcher component or box component, and when the box or its
// component went away while the window was up.
long jdialog_boxeditorwindow(t_jbox* box, t_patcherview* view, const char* label, const char* text,
                             long flags, char** out);
