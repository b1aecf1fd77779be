// Creating and removing boxes through the editing controller: "newobjects" makes boxes from box
// dictionaries and runs the work that follows every creation (selecting, bringing to front,
// moving into view or to a point, fixing widths, moving clear of other boxes, connecting to the
// previous selection, opening a lone text box for typing); "removeobjects" removes boxes. Both
// record what they did as whole box dictionaries (with each box's place in the stacking order)
// and the cords that touch the boxes, so undo and redo re-make boxes before their cords.
//
// Also the new-object log of a patcher, the controller's creation and paste state, and the small
// table of inputs the editor reads from outside the patcher (mouse, modifier keys, preferences).
//
// Threads: main thread.
#pragma once

#include <cstdint>

#include "graphics/types.h"
#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "kernel/services.h"
#include "patcher/records.h"

struct t_jpatchercontroller;
struct t_undoable_command;
struct t_invocation;
struct linklist;

// What the controller keeps between edits of creation, paste and typing.
struct t_jpatchercontroller_edit {
  t_pt pasteoffset;      // added to the patcher's offset point by pastes
  uint8_t offsetdisabled;  // pastes at a point turn the paste offset off
  uint8_t autoedit;      // open a lone new text box for typing
  uint8_t keepnewobjects;  // the caller ends the new-object log itself
  symbol* prototypename;  // given to new boxes with flag 128
  t_pt placement;         // where flag 256 puts new boxes
  // The view's selection saved before a creation with flag 1024 (boxes, then cords).
  long nselboxes;
  atom* selboxes;
  long nsellines;
  atom* sellines;
  // Saved when typing starts: the box as it was ("savebox") and its text and rectangles
  // ("savetext"), run when the typing is undone.
  t_undoable_command* savebox;
  t_undoable_command* savetext;
};

// Flags of "newobjects" and of the new-box processing.
enum : long {
  NEWOBJECTS_FRONT = 1,
  NEWOBJECTS_SCROLL = 2,
  NEWOBJECTS_TOOFFSET = 4,
  NEWOBJECTS_FIXWIDTH = 8,
  NEWOBJECTS_SELECT = 16,
  NEWOBJECTS_AVOID = 32,
  NEWOBJECTS_INTOVIEW = 64,
  NEWOBJECTS_PROTOTYPE = 128,
  NEWOBJECTS_PLACE = 256,
  NEWOBJECTS_NORECORD = 512,
  NEWOBJECTS_CONNECT = 1024,
};

// The controller's edit state, made on first use; freed with the controller.
ZUB_API t_jpatchercontroller_edit* jpatchercontroller_edit(t_jpatchercontroller* ctl);
void jpatchercontroller_freeedit(t_jpatchercontroller* ctl);
// Registers the creation messages on the controller class.
void boxcreate_addmethods(zubclass* c);

// The new-object log: nested begins share one log; the outermost end closes it.
ZUB_API long jpatcher_beginlognewobjects(t_jpatcher* p);
// The logged boxes as a new array (sysmem_freeptr) in creation order; 0 boxes: null.
ZUB_API long jpatcher_getnewobjects(t_jpatcher* p, long* count, atom** boxes);
ZUB_API long jpatcher_endlognewobjects(t_jpatcher* p);

ZUB_API long jpatchercontroller_newobjects_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                               atom* argv);
ZUB_API long jpatchercontroller_newobjects(t_jpatchercontroller* ctl, long flags, long count,
                                           atom* dictionaries);
ZUB_API long jpatchercontroller_processnewobjects(t_jpatchercontroller* ctl, object* view,
                                                  long flags);
ZUB_API t_jbox* jpatchercontroller_createobject(t_jpatchercontroller* ctl, dictionary* d,
                                                long flags);
ZUB_API long jpatchercontroller_removeobjects_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                                  atom* argv);
ZUB_API long jpatchercontroller_removeobjects(t_jpatchercontroller* ctl, long count, atom* boxes);

// Recording: the "newobjects" step of the boxes (and, with `cords`, the "newlines" step of the
// cords touching them), the "removeobjects" step, and both added to a list of a command.
ZUB_API t_invocation* jpatchercontroller_create_newobjects_invocation(t_jpatchercontroller* ctl,
                                                                      long flags, long count,
                                                                      atom* boxes,
                                                                      t_invocation** cords);
ZUB_API t_invocation* jpatchercontroller_create_removeobjects_invocation(
    t_jpatchercontroller* ctl, long count, atom* boxes);
ZUB_API long jpatchercontroller_saveboxes(t_jpatchercontroller* ctl, t_undoable_command* cmd,
                                          linklist* list, long flags, long count, atom* boxes);
ZUB_API long jpatchercontroller_refreshboxes(t_jpatchercontroller* ctl, t_undoable_command* cmd,
                                             linklist* list, long flags, long count,
                                             atom* boxes);
ZUB_API long jpatchercontroller_match_newobjects(t_invocation* a, t_invocation* b);

ZUB_API long jpatchercontroller_movetoavoidcollision(t_jpatchercontroller* ctl, long count,
                                                     atom* boxes, object* view);
ZUB_API long jpatchercontroller_autoconnectnewobjects(t_jpatchercontroller* ctl);
ZUB_API void jpatchercontroller_assignboxposition(t_jpatchercontroller* ctl, long count,
                                                  atom* boxes, symbol* rectname, double x,
                                                  double y);
ZUB_API long jpatchercontroller_alignconnections_imp(t_jpatchercontroller* ctl, symbol* s,
                                                     long argc, atom* argv);
// Saves the view's selected boxes and cords for a creation with flag 1024; frees them.
ZUB_API void jpatchercontroller_saveselections(t_jpatchercontroller* ctl, object* view);
ZUB_API void jpatchercontroller_freesavedselections(t_jpatchercontroller* ctl);

// Settings of the next edits: open the next lone new text box for typing; leave the new-object
// log open for the caller (0 or 1); turn the paste offset off (0 or 1), answering the old flag.
ZUB_API void jpatchercontroller_setautoeditnextbox(t_jpatchercontroller* ctl);
ZUB_API void jpatchercontroller_setkeepnewobjects(t_jpatchercontroller* ctl, long flag);
ZUB_API long jpatchercontroller_disableoffset(t_jpatchercontroller* ctl, long flag);

namespace zub::patcher {

// The bounding rectangle of the boxes' rectangles of that attribute (count 0: all boxes); -1 for
// none.
long boxcreate_span(t_jpatcher* p, long count, atom* boxes, symbol* rectname, t_rect* out);

// What the editor reads from outside the patcher library: the pointer, the modifier keys and
// the editor's preferences. The windowing layer and the preferences fill it.
struct EditorServices {
  // The system clipboard's text (patcher/systemclip.h): putting `length` bytes of UTF-8 (0,
  // or -1 when it could not be put), reading it (false when it holds none) and its change
  // number, which moves with every change of its content. The text read is null when there is
  // none; it stays the backend's until its next call. Defaults: a store private to the process,
  // whose number moves on each put.
  long (*systemclip_puttext)(const char* text, long length);
  const char* (*systemclip_gettext)(long* length);
  long (*systemclip_changenumber)();
  // Bracket the clipboard reads of a paste, so that the system clipboard offers its patcher
  // content (they nest). Default: the nesting count of patcher/systemclip.h.
  void (*systemclip_beginpatchercontext)();
  void (*systemclip_endpatchercontext)();
  // Reads old-form message text into the patcher, making its boxes and cords. Default: the
  // patcher's own reader (jpatcher_pastefrombinbuf, the text filling this patcher).
  long (*paste_binbuf)(t_jpatcher* p, void* binbuf, long version);
  // The dictionary of a named object prototype of a box class, owned by the caller. Default:
  // none.
  dictionary* (*prototype_dictionary)(symbol* classname, symbol* name);
};
EditorServices& editor_services();

// The label of a "transactions" key ("insertobject" ...) as menus show it, else the key.
const char* transaction_label(const char* key);

// Sets a box rectangle and records it as undoable "setboxrect" steps of the open command (the
// first rectangle on the undo list, the last on the do list).
void record_boxrect(t_jpatchercontroller* ctl, t_jbox* b, symbol* rectname, const t_rect& r);
// Removes a cord and records it ("removelines" to do, "newlines" to undo).
void record_removecord(t_jpatchercontroller* ctl, t_jpatchline* line);

}  // namespace zub::patcher

namespace zub {
ZUB_SERVICE_TABLE(patcher::EditorServices)
}  // namespace zub
