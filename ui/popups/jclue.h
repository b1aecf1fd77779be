// The hint window: a small floating window that shows a headline and a short text about what the
// pointer is over. It is a locked patcher with two comment boxes, owned by the one object of
// class "jclue". Writers call jclue_writetext (kind 0 for the program's texts, non-zero for a
// box's user hint), jclue_writemessage (a canned hint of the table file "zubclues.json", by
// class name and element id) or jclue_clear; the last texts are remembered whether the window
// exists or not, and shown when it opens. The window's place and whether it opens at start-up
// are the preferences "cluewindow_rect" and "cluewindow_startup".
//
// Main thread only.
#pragma once

#include "graphics/types.h"
#include "kernel/runtime/types.h"

struct dictionary;
struct t_jpatcher;

// Builds the class, the remembered texts, the hint table (from the interfaces folder), the
// preferences and the colours (once).
void jclue_initclass();
// Opens the window, making it the first time.
void jclue_show();
void jclue_writetext(long kind, const char* headline, const char* text);
void jclue_writemessage(const char* classname, const char* elementid);
// The table's two texts for the element; the outs stay untouched when there is no such entry.
void jclue_getmessage(const char* classname, const char* elementid, symbol** headline,
                      symbol** text);
void jclue_clear();
// Frees the window and its object.
void jclue_shutdown();

namespace zub::ui {

// Replaces the hint table by the entries of a table dictionary (the file's content); answers
// the number of classes read.
long jclue_readtable(dictionary* d);
// The window's object (null while there is none), the last kind written, whether the window
// opens at start-up, and the stored window rectangle.
object* jclue_instance();
// The window's patcher (null while there is no window).
t_jpatcher* jclue_patcher();
long jclue_lastkind();
bool jclue_startup();
t_rect jclue_storedrect();
// The colours of program texts, user texts and the text.
t_jrgba jclue_color(int which);
// The accessors of the preference "cluewindow_rect".
long jclue_rect_get(void* x, void* attr, long* ac, atom** av);
long jclue_rect_set(void* x, void* attr, long ac, atom* av);

}  // namespace zub::ui
