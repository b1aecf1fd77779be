// The box dictionary: what a box writes of itself into a patcher document (its class, names,
// text and every saved attribute that does not hold its default) and the parts of a box
// dictionary that the box constructor reads besides plain attribute values (instance
// attributes, frozen attributes, saved attribute-attributes), and the legacy defaults of
// documents saved before the modern interface.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "patcher/records.h"

ZUB_API long jbox_appendtodictionary(t_jbox* b, dictionary* d);
ZUB_API void jbox_appendattributes(t_jbox* b, dictionary* d);
ZUB_API long jbox_isdefaultattribute(object* x, symbol* attrname);
ZUB_API void jbox_appendparameters(t_jbox* b, dictionary* d);
ZUB_API void jbox_appendattrattributes(t_jbox* b, dictionary* d);
ZUB_API void jbox_removedefaultattributes(object* x, dictionary* d);
ZUB_API void jbox_getinstanceattributes(t_jbox* b, dictionary* d);
ZUB_API void jbox_markfrozenattributes(t_jbox* b, dictionary* d);
ZUB_API void jbox_markattributefrozen(t_jbox* b, symbol* attrname);
ZUB_API void jbox_process_frozen_pendingattrs(t_jbox* b);
ZUB_API void jbox_cacheattrattributes(t_jbox* b, dictionary* d);
ZUB_API void jbox_getattrattributes(t_jbox* b);
ZUB_API void jbox_processlegacydefaults(t_jbox* b, dictionary* d, long flags);
// The attributes of the patcher view a box shows inside itself, for boxes that can show one.
ZUB_API void jbox_append_boxview_attributes(t_jbox* b, dictionary* d);
// One attribute of a pass of jbox_appendattributes over the box's own attributes (the context is
// the pass the function was handed).
ZUB_API void jbox_appendattributes_cb(symbol* attrname, void* context);
// The attributes of x whose attribute-attribute `flag` is on, as a read-only sub-dictionary of
// d under `key` (made only when there is one); frozen: their frozen values.
ZUB_API void jbox_appendobjectattributes(object* x, dictionary* d, symbol* flag, long frozen,
                                         symbol* key);
// An entry of "frozen_box_attributes" (a symbol or a string object): the attribute is frozen
// once the box is ready.
ZUB_API void jbox_markattrfrozen_cb(atom* a, t_jbox* b);
// Freezes the attribute with the value it has now.
ZUB_API void jbox_process_frozen_pendingattrs_cb(symbol* attrname, t_jbox* b);

// Whether a patcher document was saved with the modern interface: for null, the document being
// read (bound to "#PD"), 1 when none is; else its "appversion"'s "modernui", 0 when missing.
ZUB_API long jpatcher_dictionary_modernui(dictionary* d);

namespace zub::patcher {
// Whether the box's store may hold a list that jbox_process_frozen_pendingattrs or
// jbox_getattrattributes applies: false when it holds neither, as for nearly every box, so that
// a box being made can pass over both (each would look its list up and stop).
bool box_holds_pending_lists(t_jbox* b);
}  // namespace zub::patcher
