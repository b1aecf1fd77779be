// The messages every box class answers for its held object (forwarding a message, help and
// reference, subpatchers, "understands", "bpupdate", the box context menu) and what the rest of
// the program asks of a box: its description, its path of box ids within its top-level patcher,
// its help name, and whether it holds an embedded patcher or a plug-in host.
//
// Threads: main thread.
#pragma once

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "patcher/records.h"

// "message": the atoms (a selector first) are sent to the held object; -1 when the first atom
// is not a symbol.
ZUB_API long jbox_message(t_jbox* b, symbol* s, long argc, atom* argv);
ZUB_API void jbox_help(t_jbox* b, symbol* s, long argc, atom* argv);
ZUB_API void jbox_reference(t_jbox* b, symbol* s, long argc, atom* argv);
ZUB_API void jbox_openquery(t_jbox* b, symbol* s, long argc, atom* argv);
// "subpatcher" n (default 0): the held object's subpatcher n in *rv, or no object.
ZUB_API long jbox_subpatcher(t_jbox* b, symbol* s, long argc, atom* argv, atom* rv);
// "understands" selector: 1 in *rv when the held object has a method of that name, else 0.
ZUB_API long jbox_understands(t_jbox* b, symbol* s, long argc, atom* argv, atom* rv);
// The held object's "pupdate" with the argument, when it has one; else 0.
ZUB_API void* jbox_bpupdate(t_jbox* b, void* arg);
// The box context menu in the view: the held object's items ("locked_contextmenu"), shown near
// the box; the choice goes back to the object. Answers the number of items.
ZUB_API long jbox_boxcontextmenu(t_jbox* b, object* view);
// "patcher - <file or name>" for a box holding a patcher, else the class name (or the object
// name the box was made with, for a class known by several names).
ZUB_API symbol* jbox_getdescription(t_jbox* b);
// The box ids from the top-level patcher down, joined by "::" ("obj-1::obj-3::obj-5").
ZUB_API symbol* jbox_get_boxpath(t_jbox* b);
ZUB_API void jbox_get_helpname_for_namespace(t_jbox* b, symbol* name_space, char* buffer,
                                             long size);
ZUB_API long jbox_containsbpatcher(t_jbox* b);
ZUB_API long jbox_containsvsttilde(t_jbox* b);
ZUB_API long jbox_containszubtilde(t_jbox* b);

namespace zub::patcher {
// Registers the messages above on a box class (from jbox_initclass).
void boxmessages_addmethods(zubclass* c);
// Whether the method is one of those, which every box answers (left out of message listings).
bool boxmessages_is_standard(method fn);
}  // namespace zub::patcher
