// Questions plug-ins ask about patchers without knowing the patcher record: class tests, whether
// an object box understands a message, the subpatchers of an object, a walk over every patcher
// reachable from the open windows, a box's scripting name and the making of an empty patcher.
// Beside them: the class finder (an internal, empty catalogue of classes by category) and the
// entry points kept for old plug-ins that do nothing or only say they are retired.
//
// Threads: the patcher walk and the queries run on the main thread, where windows and patchers
// live.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

// Class tests by class name: "jpatcher", "newobj" (the object box), "bpatcher". 0 for null.
ZUB_API long ispatcher(void* x);
ZUB_API long isnewex(void* x);
ZUB_API long isbpatcher(void* x);
// -1 when the box is an object box whose object understands the selector, else 0.
ZUB_API long newex_knows(void* box, symbol* selector);
// The object's subpatcher number *index (then *index grows by one), or null (*index unchanged)
// when it has no "subpatcher" method; repeated calls enumerate the subpatchers.
ZUB_API void* object_subpatcher(void* x, long* index, void* arg);
// Calls fn (patcher, arg) once for every patcher reachable from the open windows; a non-zero
// answer ends that patcher's tree and the rest of that window.
ZUB_API void patcher_eachdo(method fn, void* arg);
// The function "iterate" calls for each window: walks the window owner's subpatchers.
ZUB_API long patcher_doeachdo(void* owner, void* walk, void* window);
// 0 and the box's scripting name, or -1 when the box or the output is null.
ZUB_API zub_err patcher_boxname(void* patcher, void* box, symbol** name);
// The patcher being pasted into (bound to "#PO", whose binding is cleared), else a new
// "jpatcher" with the rectangle (left, top, width, height).
ZUB_API void* vpatcher_new(long left, long top, long right, long bottom);

// Retired entry points.
ZUB_API void* ed_new(void* owner);
ZUB_API void ed_settext(void* ed, char** text, long length);
ZUB_API void ed_vis(void* ed);
ZUB_API void finder_addclass(const char* category, const char* classname);
ZUB_API void appbuilder_register(symbol* name, method fn);
ZUB_API void appbuilder_keyword(symbol* keyword, method fn);

namespace zub {

// The class finder: categories and their class names, each sorted by name ignoring case.
// `finder_get...` answer new arrays (free with sysmem_freeptr) in list order, count 0 and null
// for none. `finder_test` posts "cat: <category>" and " <class>" lines.
void finder_symaddclass(symbol* category, symbol* classname);
void finder_getcategories(long* count, symbol*** categories);
void finder_getclasses(symbol* category, long* count, symbol*** classes);
void finder_test();

}  // namespace zub
