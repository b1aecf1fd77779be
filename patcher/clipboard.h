// Moving boxes through the clipboard with the editing controller: copy, cut, paste (also at a
// point, from a named dictionary, replacing boxes), duplicate, replacing boxes by a dictionary
// (also to apply an object prototype), and typing into a box as one undoable edit. Pastes make
// their boxes with the patcher's readers and then run the new-box processing, which records
// them.
//
// The "clipboard" class holds a patcher dictionary (data type 4) or old-form message text (data
// type 2) in the system clipboard seam (patcher/boxcreate.h), where the content is outside data:
// a malformed text pastes nothing.
//
// Threads: main thread.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "patcher/records.h"

struct t_jpatchercontroller;
struct t_jbox;
struct linklist;
struct binbuf;

// Builds the class "clipboard" (nobox), once.
ZUB_API void clipboard_initclass();
// Registers the clipboard and typing messages on the controller class.
void clipboard_addmethods(zubclass* c);

ZUB_API long jpatchercontroller_copyboxes_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                              atom* argv);
ZUB_API long jpatchercontroller_copyboxes(t_jpatchercontroller* ctl, long count, atom* boxes,
                                          long compressed);
ZUB_API long jpatchercontroller_cutboxes_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                             atom* argv);
ZUB_API long jpatchercontroller_cutboxes(t_jpatchercontroller* ctl, long count, atom* boxes);
ZUB_API long jpatchercontroller_paste_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                          atom* argv);
ZUB_API long jpatchercontroller_paste(t_jpatchercontroller* ctl);
ZUB_API long jpatchercontroller_pasteat(t_jpatchercontroller* ctl, double x, double y);
ZUB_API long jpatchercontroller_pastereplaceboxes_imp(t_jpatchercontroller* ctl, symbol* s,
                                                      long argc, atom* argv);
ZUB_API long jpatchercontroller_replaceboxes_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                                 atom* argv);
ZUB_API long jpatchercontroller_replaceboxes(t_jpatchercontroller* ctl, dictionary* d, long count,
                                             atom* boxes, long flags);
ZUB_API long jpatchercontroller_duplicateboxes_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                                   atom* argv);
ZUB_API long jpatchercontroller_duplicateboxes(t_jpatchercontroller* ctl, long count, atom* boxes);
ZUB_API long jpatchercontroller_pastefromdictionary(t_jpatchercontroller* ctl, dictionary* d,
                                                    long flags);
ZUB_API long jpatchercontroller_pastefrombinbuf(t_jpatchercontroller* ctl, binbuf* b,
                                                long version, long flags);
// The clipboard dictionary of the boxes (boxes, the cords among them, "appversion", the patcher's
// local "styles"); -1 for no boxes. The dictionary is the caller's.
ZUB_API long jpatchercontroller_copytodictionary(t_jpatchercontroller* ctl, long count,
                                                 atom* boxes, dictionary** out);
ZUB_API long jpatchercontroller_pastedictobjat(t_jpatchercontroller* ctl, dictionary* d, double x,
                                               double y);
ZUB_API long jpatchercontroller_pastedictionaryat(t_jpatchercontroller* ctl, symbol* name,
                                                  double x, double y);
// Pastes a patcher file (a JSON document's "patcher", or old-form message text) found by name
// at the point; a file that cannot be found or read pastes nothing. Answers 0.
ZUB_API long jpatchercontroller_dopastefileat(t_jpatchercontroller* ctl, const char* name, double x,
                                              double y);
ZUB_API long jpatchercontroller_pastefileat(t_jpatchercontroller* ctl, const char* name, double x,
                                            double y);
// The same at (0, 0) into every subpatcher of the object, each through its own controller.
ZUB_API long jpatchercontroller_pastefileintoobject(t_jpatchercontroller* ctl, object* obj,
                                                   const char* name);
ZUB_API long jpatchercontroller_applyboxprototype(t_jpatchercontroller* ctl, t_jbox* box,
                                                  symbol* name, long flags);

// Typing: begin saves the box as it is; entertext applies the typed text as one edit.
ZUB_API long jpatchercontroller_beginentertext(t_jpatchercontroller* ctl, atom* box);
ZUB_API long jpatchercontroller_savetext(t_jpatchercontroller* ctl, linklist* list, atom* box);
ZUB_API long jpatchercontroller_entertext(t_jpatchercontroller* ctl, atom* box, long fixwidth,
                                          const char* text);
ZUB_API long jpatchercontroller_entertext_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                              atom* argv);
