// Messages shown in a patcher window's message bar ("obtrusive errors"): the list each patcher
// keeps, the link of a message, and the refusal to close a patcher while the debugger holds one
// of its objects.
//
// Each entry is a dictionary ("object", "owner", "param", "message", "linktext", "hyperlink",
// "dontshowid"); the object and the owner are not owned by it, and are answered only while the
// very objects stored still live. A patcher lists each text once and at most
// kMostObtrusiveErrors texts: further ones go to the console.
//
// Threads: main thread.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "patcher/records.h"

struct dictionary;

// The most messages a patcher's message bar lists at once.
constexpr long kMostObtrusiveErrors = 100;

// Adds a message to the list of the patcher whose window shows p (p's own, or a parent's when p
// is shown inside it); without such a window the message is the object's console error.
ZUB_API void jpatcher_error_obtrusive_owner(t_jpatcher* p, object* obj, const char* text,
                                            object* owner, long param, const char* linktext,
                                            const char* hyperlink, symbol* dontshowid);
ZUB_API void jpatcher_error_obtrusive(t_jpatcher* p, object* obj, const char* text,
                                      const char* linktext, const char* hyperlink,
                                      symbol* dontshowid);
// Removes one entry; its owner hears "errordismissed" with its param.
ZUB_API void jpatcher_clear_obtrusiveerror(t_jpatcher* p, long index);
ZUB_API void jpatcher_clearall_obtrusiveerrors(t_jpatcher* p);
// Reads one entry; every output may be null. The strings point into the entry. The object, the
// owner and the param are read only when obj is given. Answers -1: callers read the outputs.
ZUB_API long jpatcher_get_obtrusiveerror(t_jpatcher* p, long index, object** obj,
                                         const char** message, object** owner, long* param,
                                         const char** linktext, const char** hyperlink,
                                         symbol** dontshowid);
// 1 when the entry's "message" is the text.
ZUB_API int32_t jpatcher_match_obstrusive_cb(void* entry, void* text);
// A click on a message's link: "zub:<message>" sends the message, without arguments, to the
// program object and answers its result; any other link answers non-zero and does nothing (the
// caller opens it as an address).
ZUB_API long jpatcher_obtrusiveerror_linkclicked(t_jpatcher* p, object* messagebar,
                                                 const char* linktext);
// The message built from the atoms' text.
ZUB_API void jpatcher_error(t_jpatcher* p, object* obj, long argc, atom* argv);
// All atoms but the last are the message, the last one the link's text.
ZUB_API void jpatcher_error_with_link(t_jpatcher* p, object* obj, long argc, atom* argv);
// Marks the patcher an abstraction being edited, with the warning that saving changes it.
ZUB_API void jpatcher_allowmod(t_jpatcher* p);

// Non-zero when the patcher may not be closed now: the debugger's message stack holds one of
// its boxes' objects (that object reports why, in the patcher's window).
ZUB_API long jpatcher_forbidclose(t_jpatcher* p);
// The step over each box: the record is the patcher, the object found and the result.
struct t_jpatcher_forbid {
  t_jpatcher* patcher;
  object* found;
  long result;
};
ZUB_API long jpatcher_forbid_cb(t_jbox* box, struct t_jpatcher_forbid* r);

namespace zub::patcher {
// Adds "forbidclose" (which the window asks before it closes) to the patcher class.
void obtrusive_addmethods(zubclass* c);
}  // namespace zub::patcher
