// Building and changing a patcher by messages ("script" and its sub-commands, usually sent by a
// `thispatcher` object inside it), and finding boxes and patchers by name paths that cross
// patcher levels: "a::b::c" (scripting names), "::name::..." (a global patcher name first),
// "voices.3" (the third instance of a "poly~" box), "parent", and a final element that names an
// attribute of a box that holds no patcher. Box-id paths follow box ids the same way.
//
// Paths are split into as many elements of whatever length the name holds: nothing is cut.
//
// Threads: main thread.
#pragma once

#include <vector>

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "patcher/records.h"

// The box the name path designates, or null; *attrname (may be null) receives the attribute the
// last element names when it designates an attribute of the box, else null.
ZUB_API t_jbox* jpatcher_resolvebox(t_jpatcher* p, symbol* path, symbol** attrname);
// As jpatcher_resolvebox; *owner (may be null) receives the patcher that holds the box, or the
// patcher designated when the path designates a patcher and no box.
ZUB_API t_jbox* jpatcher_resolvebox_ex(t_jpatcher* p, symbol* path, symbol** attrname,
                                       t_jpatcher** owner);
// The object of the box the path designates, or null.
ZUB_API object* jpatcher_resolveobj(t_jpatcher* p, symbol* path, symbol** attrname);
// The patcher the path designates, or null.
ZUB_API t_jpatcher* jpatcher_resolvepatcher(t_jpatcher* p, symbol* path);
// The box, or its object, that a path of box ids ("obj-1::obj-3") designates, or null.
ZUB_API t_jbox* jpatcher_resolvebox_boxpath(t_jpatcher* p, symbol* path);
ZUB_API object* jpatcher_resolveobj_boxpath(t_jpatcher* p, symbol* path);

// The "script" message.
void* jpatcher_script(t_jpatcher* p, symbol* s, long argc, atom* argv);

namespace zub::patcher {

// Whether the atoms have at least as many entries as `types` and each of those has its type:
// 's' symbol, 'i' integer, 'n' integer or float.
bool jpatcher_script_validate_args(long argc, const atom* argv, const char* types);
// Gives the box the scripting name, taking it from the box that had it.
void jpatcher_forceboxname(t_jpatcher* p, t_jbox* b, symbol* name);
// Whether the box's text atoms are exactly these (count, types and values).
bool jpatcher_atombuf_match(t_jbox* b, long argc, const atom* argv);
// Sends the atoms to the object: a symbol first is the selector; numbers make "int", "float"
// or "list".
void* jpatcher_sendmessage(object* x, long argc, atom* argv);
// The elements of a name path split at runs of colons; a leading separator gives "global" first.
std::vector<symbol*> jpatcher_namepath_symarray_new(symbol* path);
// One path element looked up by scripting name; *instance receives the numbered "poly~"
// instance it designates, if any.
t_jbox* jpatcher_getnamedbox_ex(t_jpatcher* p, symbol* name, t_jpatcher** instance);
t_jbox* jpatcher_getboxfromid_ex(t_jpatcher* p, symbol* id, t_jpatcher** instance);
// The box's object when it is a patcher, else its subpatcher of that index; null for none.
t_jpatcher* jpatcher_subpatcherfrombox_withindex(t_jbox* b, long index);
t_jbox* jpatcher_resolvebox_symarray_ex(t_jpatcher* p, const std::vector<symbol*>& path,
                                        symbol** attrname, t_jpatcher** owner);
t_jbox* jpatcher_resolvebox_boxpath_symarray(t_jpatcher* p, const std::vector<symbol*>& path);

}  // namespace zub::patcher
