// Document windows: the window object "jwind" (a nobox class) and the desktop window it owns,
// ZubTopLevelWindow (ui/windows/toplevelwindow.h). The window object's owner, normally a patcher
// view, supplies the content, title, dirty state, file and colours, and is asked for every
// decision ("okclose", "close", "saveto", "activate"...) by message; the window object turns
// window events (close button, activation, moves) into messages to it.
//
// Around the pair: the list of windows in screen order, the active window kept in the program
// object, "Untitled" numbering, the close-and-save question, the save commands, the "window"
// scripting messages and the window description lines of the old text form.
//
// Main thread only. Without a display nothing here is made (no view creates a window).
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct binbuf;

namespace zub::ui {
class ZubTopLevelWindow;
}

struct t_jwind {
  object ob;
  void* obex;
  zub::ui::ZubTopLevelWindow* window;  // owned
  object* owner;                       // "assoc"
  object* commandtarget;
  int32_t refcount;
  symbol* pendingflags[20];
  atom pendingrect[4];
  int32_t npendingflags;
  void* repaint;  // the repaint queue element
  int8_t rectkind;  // 0 none, 1 "rect", 2 "windowrect"
  int8_t hasmenu;
  int8_t active;
  int32_t contentlimits[4];  // minimum width, minimum height, maximum width, maximum height
};

// ---- Exported ----

// The number of top-level windows of the toolkit, the window object of one (null when it is no
// document window), and that of the active one.
ZUB_API long jwind_getcount(void);
ZUB_API t_jwind* jwind_getat(long index);
ZUB_API t_jwind* jwind_getactive(void);
// "Untitled1", "Untitled2", ...
ZUB_API symbol* jwind_nextuntitled(void);

// ---- For the rest of the program ----

void jwind_initclass();
// The window object of the frontmost document window, or null.
t_jwind* jwind_gettopwindow();
t_jwind* jwind_getnext(t_jwind* x);
t_jwind* jwind_getprev(t_jwind* x);
t_jwind* jwind_fromsyswind(void* handle);
void* jwind_getsyswind(t_jwind* x);
// 0 when the window closed or hid, -1 when closing was refused.
long jwind_close(t_jwind* x);
// 0, or -1 at the first window that refused.
long jwind_closeall();
// Calls fn(owner, arg, window object) from the last window to the first, skipping windows
// without an owner, until one answers non-null: that answer.
void* jwind_iterate(method fn, void* arg);
void jwind_checkactive(t_jwind* x);
void jwind_setuntitlednum_inuse(long n);
const char* jwind_getuntitledprefix();
void jwind_close_temporaries();
void jwind_setrenderingengine(long index);
void jwind_notifyprocessactive(long active);
void jwind_setlockactivewindow(long lock);
void jwind_sendtoback(t_jwind* x);
void jwind_sendbehind(t_jwind* a, t_jwind* b);
t_jwind* jwind_withnativehandle(void* handle);
long jwind_save(t_jwind* x);
long jwind_saveas(t_jwind* x);

namespace zub::ui {

// Window sizes from documents and messages: NaN and out-of-range sizes held to 50 ... 32768,
// positions to ±1,000,000 (NaN 0); then rounded, halves upward.
int window_size(double v);
int window_coord(double v);
// Whether a window's title is being set right now.
bool jwind_inside_titleset();
// The untitled counter set back (tests).
void jwind_reset_untitled_for_tests();
// The class (made by jwind_initclass).
zubclass* jwind_class();

}  // namespace zub::ui
