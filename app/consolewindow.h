// The console window: the one object of class "jzubwindow" that shows the console sink's rows.
// It owns a locked patcher titled "Zub Console" holding one box of class "zubviewerbox", whose
// content is the row view "zubviewer", the client of a data view ("jdataview") that lists the
// rows. The box hands the data view to each patcher view that shows it ("newpatcherview") and
// takes it back ("freepatcherview"). Until the data view has a component of its own on screen,
// each patcher view gets a view of the data view's state alone (selection, order, filter), so
// that the window's commands (copy, clear, select all, save, sort by arrival, show only errors,
// reveal) work on the rows as they would on screen.
//
// The console keeps its rectangle, font and column widths across runs: the three preferences
// "zubwindow_rect", "zubwindow_fontname" and "zubwindow_fontsize", and the file
// "zubwindow.zubpref" of column widths. "zubatstartup" turns 1 whenever the window is shown and 0
// when the user closes it (not when it closes because the program quits).
//
// Also here: `object_reveal`, `object_show`, `object_tinge`, `object_show_ifvisible` and
// `object_inspect`, which bring an object's patcher to the front and highlight the object.
//
// Main thread only.
#pragma once

#include <string>

#include "graphics/types.h"
#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct postrow;
struct t_jpatcher;
struct _jdataview;

// Builds and registers "postrow"'s companions "zubviewerbox", "zubviewer" and "jzubwindow" and
// defines the console's preferences (once).
void jzubwindow_initclass();
// The same at start-up, with the classes built on first use: the preferences are defined now.
void jzubwindow_initclass_lazy();
// Shows the console window (making the console first when needed) and sets "zubatstartup".
void jzubwindow_show();
// Makes a view of that patcher for the console: with the symbol as the view's second argument
// when given. The first view of the console's own patcher embeds it ("imbed").
object* jzubwindow_makeviewforpatcher(t_jpatcher* p, symbol* s);
// Clears every view's rows (deferred to the main thread's queue).
void jzubwindow_clearwindow();
// Writes the console's settings and frees the console window; later shows make it again.
void jzubwindow_shutdown();
// A name (not null) and a size above 0 become the console font; the data view follows.
void jzubwindow_setfont(object* console, symbol* name, double size);

ZUB_API object* object_reveal(object* obj, long show);
ZUB_API void object_show(long count, object** objects, atom* a);
ZUB_API void object_tinge(object* view, long count, object** objects, atom* a);
ZUB_API void object_show_ifvisible(long count, object** objects, atom* a);
ZUB_API void object_inspect(long count, object** objects);

namespace zub {

// The console window object, its patcher, its data view and the box that shows it: null before
// the console window is made.
object* console_window();
t_jpatcher* console_patcher();
_jdataview* console_dataview();
object* console_viewerbox();
// Makes the console window without showing it (its patcher, box, row view and data view).
object* console_window_make();
// Frees the console window without writing its settings (the sink and its rows stay).
void console_window_free();

// The colours of a row as the row view paints it: background, text and name.
struct ConsoleRowColors {
  t_jrgba background;
  t_jrgba text;
  t_jrgba name;
};
ConsoleRowColors console_rowcolors(postrow* row, bool odd, bool selected);
// The colour of that role as the row view read it ("zubwindow_errorbackground" ...).
t_jrgba console_namedcolor(const char* name);

// The text of the rows as copy and save write them: one line per row, its cells that are not
// empty (the reference name and the whole text) joined by ": ".
std::string console_rowtext(postrow* const* rows, long count);

// The preferences' accessors (the attribute accessors of the program object's class).
long console_rect_get(void* x, void* attr, long* ac, atom** av);
long console_rect_set(void* x, void* attr, long ac, atom* av);
t_rect console_storedrect();

}  // namespace zub
