// Box fonts and text: keeps a box's font (name, size, face, justification) and its text field in
// step, fits the box's width to its text when the font or the wanted number of lines changes,
// and moves the box's text atoms into the text field.
//
// A box class made with JBOX_TEXTFIELD answers these messages (direct unless noted):
//   "bfixwidth" (atoms: a view or a rectangle name; with JBOX_FIXWIDTH) fits the width to the
//               text, in at most 600 points of room without a view; a box without a text field
//               takes the size of its class's prototype instead
//   "reline" (rectangle name, wanted line count)      fits the width to a number of lines
//   "settext" (text)                                  hands the text to the text field
//   "bfont" (size, old font number)                   old-document font message
//   "fontchanged" (attribute name or null)
//   "measuretext" (rectangle name, long* lines, double* ratio)
//   "fontfixwidth" (rectangle name, long lines, double ratio): call it with zub::invoke (the
//               ratio is a double), never with object_method
//
// Threads: the main thread; jbox_updatetextfield_lock reads the text atoms under a lock because
// the scheduler thread may rewrite them.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/system/systhread.h"
#include "patcher/records.h"

// Keep the width of a box in proportion to its text when its font changes (on by default).
ZUB_API long g_zub_fixwidth_onfontchange;
// Factor applied to a width fitted by "bfixwidth" (1 by default; the program's "fixwidthratio").
ZUB_API double g_zub_fixwidthratio;

// Stores the font (measuring the text before and fitting the width after when the box keeps its
// width in proportion), stops a style attribute inheriting, and reports the change.
ZUB_API void jbox_updatefont(t_jbox* b, symbol* attr, symbol* name, double size, long face,
                             long justification);
// A size read from a document of "fileversion" 0 is converted by the font's height ratio; sizes
// below 4 become 4.
ZUB_API void jbox_setfontsize(t_jbox* b, double size);
// Measures the text before a style changes the font; the next jbox_updatefont uses it.
ZUB_API void jbox_premeasuretext(t_jbox* b);
// Values above 2 become 0 (left); the text field gets its code (left 1, center 4, right 2).
ZUB_API void jbox_settextjustification(t_jbox* b, long justification);

ZUB_API void jbox_fontchanged(t_jbox* b, symbol* attr);
ZUB_API void jbox_bfont(t_jbox* b, long size, long fontnumber);
ZUB_API void jbox_measuretext(t_jbox* b, symbol* name, long* lines, double* ratio);
ZUB_API void jbox_fontfixwidth(t_jbox* b, symbol* name, long lines, double ratio);
ZUB_API void jbox_reline(t_jbox* b, symbol* name, long wanted);
ZUB_API void* jbox_bfixwidth(t_jbox* b, symbol* s, long argc, atom* argv);
ZUB_API void* jbox_set_to_defaultsize(t_jbox* b, symbol* s, long argc, atom* argv);
ZUB_API void jbox_settext(t_jbox* b, const char* text);

// The text atoms into the text field: the conversion to text runs with no lock (mode 0), under
// the mutex when one is given, else in the critical region of the box's scheduler. 0.
ZUB_API long jbox_updatetextfield(t_jbox* b);
ZUB_API long jbox_updatetextfield_lock(t_jbox* b, long lockmode, systhread_mutex mutex);
ZUB_API long jbox_updatetextfield_lockmutex(t_jbox* b, systhread_mutex mutex);
ZUB_API long jbox_updatetextfield_safe(t_jbox* b, long lockmode);

ZUB_API void jbox_grabfocus(t_jbox* b);
ZUB_API void jbox_show_caption(t_jbox* b);
ZUB_API void jbox_hide_caption(t_jbox* b);

namespace zub::patcher {

// Adds the text messages to a box class (jbox_initclass).
void boxtext_addmethods(zubclass* c, long flags);

// jbox_updatetextfield for a box whose atoms were read from `source` (null: none): the text
// field takes the source itself when the atoms print as exactly that text.
long jbox_updatetextfield_from(t_jbox* b, const char* source);

}  // namespace zub::patcher
