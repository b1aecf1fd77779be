// Notifications of the patcher to its views: box, patcher and cord notifications, delivered
// through the deferral service, so that views on the main thread hear at once and changes made
// on other threads reach them later (and only while their subject lives). On the way box
// notifications keep the scripting-name table and the cords of the box in step. Also the
// scripting-name relays, the dirty state, showing a patcher, the redraw spool of the boxes, the
// upkeep of cords when boxes move (with the bulk update of an interactive drag), temporary
// marks, box listeners, transaction notices and the per-box steps of patcher-wide operations.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "patcher/records.h"

ZUB_API void jpatcher_boxnotify(t_jpatcher* p, t_jbox* b, symbol* name);
ZUB_API void jpatcher_doboxnotify(t_jpatcher* p, symbol* s, long argc, atom* argv);
ZUB_API void jpatcher_patchernotify(t_jpatcher* p, symbol* name);
ZUB_API void jpatcher_dopatchernotify(t_jpatcher* p, symbol* s, long argc, atom* argv);
ZUB_API void jpatcher_varname_set(t_jpatcher* p, symbol* s, long argc, atom* argv);
ZUB_API void jpatcher_varname_unset(t_jpatcher* p, symbol* s, long argc, atom* argv);
ZUB_API long jpatcher_getdirty(t_jpatcher* p);
// The step of jpatcher_getdirty's walk: sets the flag and stops at the first patcher whose
// controller has moved on since it was saved.
ZUB_API long jpatcher_getdirty_fun(t_jpatcher* p, long* flag);
// Counts the views that own their window.
ZUB_API long jpatcher_checkviewclass_cb(object* view, long* counter);
// A typed message for each of a list's objects (the views of a patcher).
struct t_jpatcher_methodrequest {
  symbol* selector;
  long argc;
  atom* argv;
};
ZUB_API long jpatcher_call_object_method_typed(object* obj, t_jpatcher_methodrequest* request);
// Re-makes the boxes of a changed class (named as its file) in every patcher of the program.
ZUB_API void jpatcher_dopupdate(symbol* classname);
ZUB_API long jpatcher_get_dirty(t_jpatcher* p);
// Notifies "dirty" to the patcher and its parents up to the first one with a path id.
ZUB_API void jpatcher_updatedirty(t_jpatcher* p);
ZUB_API object* jpatcher_vis_imp(t_jpatcher* p, long front);
ZUB_API object* jpatcher_getview(t_jpatcher* p, long flags);
ZUB_API object* jpatcher_get_firstview(t_jpatcher* p);
ZUB_API void jpatcher_appendvismessage(t_jpatcher* p, symbol* s, long argc, atom* argv);
// The box of the patcher whose scripting name is the name, or null.
ZUB_API t_jbox* jpatcher_getnamedbox(t_jpatcher* p, symbol* name);
// Relays of the patcher's relay list ("addpvar", "deletepvar").
ZUB_API void jpatcher_addrelay(t_jpatcher* p, object* relay);
ZUB_API void jpatcher_removerelay(t_jpatcher* p, object* relay);

// Cord notifications: queued like the box notifications (at once on the main thread, later from
// other threads, and then only while the cord lives), delivered as "linenotify" to every view.
// (jpatcher_linenotify is declared with the cords.)
ZUB_API void jpatcher_dolinenotify(t_jpatcher* p, symbol* s, long argc, atom* argv);
// Called by a view after it switched between patching and presentation: nothing to do.
ZUB_API void jpatcher_viewnotify(void);

// Redraw: the whole patcher ("redraw" to the views), and the boxes' pending redraw codes, each
// flushed as one "redrawcontents" (code 1) or "redraw" (code 2) notice.
ZUB_API void jpatcher_redraw(t_jpatcher* p);
ZUB_API void jpatcher_doredraw(t_jpatcher* p, symbol* s, long argc, atom* argv);
ZUB_API void jbox_boxnotifyredrawifspooled(t_jbox* b);
ZUB_API void jpatcher_redrawpendingnow(t_jpatcher* p);

// Cord upkeep. fn(cord, a, b, c) for every cord of the patcher, in cord-list order.
ZUB_API void jpatcher_applytolines(t_jpatcher* p, method fn, void* a, void* b, void* c);
struct t_jpatcher_applyrecord {
  method fn;
  void* a;
  void* b;
  void* c;
};
ZUB_API long jpatcher_applyfunc(t_jpatchline* x, t_jpatcher_applyrecord* r);
ZUB_API long jpatcher_updateline_func(t_jpatchline* x, t_jpatcher* p);
// Refreshes a cord attached to the box (or, for the second, to a box marked in the current
// generation): its inlet and outlet numbers, the order of its outlet's connections, its shape
// and its views.
ZUB_API long jpatchline_updateifconnected_func(t_jpatchline* x, t_jbox* b);
ZUB_API long jpatchline_updateifboxmarked_func(t_jpatchline* x);
// Frees the cord when the box is one of its ends.
ZUB_API long jpatcher_freeifconnected_func(t_jpatchline* x, t_jbox* b);
// What a move of a set of boxes hands to jpatcher_offsetlines for each box it moved.
struct t_jpatcher_moverecord {
  t_jpatcher* patcher;
  double dx;
  double dy;
  t_jbox* box;  // the box just moved
  long count;   // the moved boxes
  t_jbox** boxes;
};
// Moves the bends of a cord from the moved box to another moved box along with them.
ZUB_API long jpatcher_offsetlines(t_jpatchline* x, t_jpatcher_moverecord* r);
// Bracket an interactive move or resize: in between, moved boxes are only marked, and their
// cords are refreshed once each at the finish.
ZUB_API void jpatcher_beginbulkupdate(t_jpatcher* p);
ZUB_API void jpatcher_finishbulkupdate(t_jpatcher* p);

// Temporary marks (push, pop and marking of boxes are with the model operations).
ZUB_API void jpatcher_box_cleartemp(t_jpatcher* p);
ZUB_API long jpatcher_box_checktemp(t_jpatcher* p, t_jbox* b);
struct t_jpatcher_tempcounter {
  t_jpatcher* patcher;
  long count;
};
ZUB_API long jbox_counttemp(t_jbox* b, t_jpatcher_tempcounter* counter);
ZUB_API long jpatchline_cleartemp(t_jpatchline* x);
ZUB_API long jpatchline_counttemp(t_jpatchline* x, long* count);
// Marks every cord that an atom names (a cord, or a cord moniker).
ZUB_API void jpatcher_patchline_marktemp(t_jpatcher* p, long argc, atom* argv);

// Box listeners: kept for those who register; nothing is sent to them.
ZUB_API long jpatcher_addboxlistener(t_jpatcher* p, object* listener);
ZUB_API void jpatcher_removeboxlistener(t_jpatcher* p, object* listener);

// "begintransaction" and "endtransaction" notified to the view, or to every view for null.
ZUB_API void jpatcher_notifybegintransaction(t_jpatcher* p, object* view);
ZUB_API void jpatcher_notifyendtransaction(t_jpatcher* p, object* view);
ZUB_API long jpatcher_notifyview_fun(object* view, symbol* msg);

// Per-box and per-view steps of patcher-wide operations.
ZUB_API long jpatcher_imbedboxes(t_jbox* b, object* holder);
ZUB_API long jpatcher_allowmod_fun(t_jpatcher* p);
ZUB_API long jpatcher_setenable_iterfun(long value, object* obj);
ZUB_API long jpatcher_notifypreview_fun(void* arg, object* obj);
struct t_jpatcher_progressrecord {
  t_jbox* box;
  void* arg;
};
ZUB_API long jpatcher_dostartprogress_forbox(object* view, t_jpatcher_progressrecord* r);
ZUB_API long jpatcher_dostopprogress_forbox(object* view, t_jbox* b);

namespace zub::patcher {

// Marks the patcher saved: its saved serial becomes the controller's serial.
void jpatcher_setsaved(t_jpatcher* p);

}  // namespace zub::patcher
