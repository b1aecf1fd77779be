// What the object box answers the completion popup while its text is typed: class names that
// match the typed word, where the caret stands in the text (class name, arguments or
// attributes), the argument and attribute lists and the description of a class, and the text
// with a chosen name put in place of its first word. The popup reaches these through the object
// box's direct messages ("autocompletion", "autocompletion_query", "tokenmode",
// "getdescription", "getnametextandicon", "getargumentinfo", "getattributeinfo",
// "replacenametext"); every array answered is one block the caller frees with sysmem_freeptr.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "patcher/completionrecords.h"
#include "patcher/records.h"

struct symbol;
struct hashtab;
struct zubclass;

namespace zub::patcher {

// Registers the completion messages with the object box class.
void newobj_completion_addmethods(zubclass* c);

// Where the caret stands: 0 in the class name, 1 in the arguments, 2 once a word after the
// class name begins with "@". `start` receives the first non-blank character of the text.
long jnewobj_tokenmode(t_jbox* b, const char* text, long caret, const char** start);

// The text with its first word replaced by `name` (a new block the caller frees); both
// selection ends go after the name, whose length is answered.
long jnewobj_replacenametext(t_jbox* b, const char* name, const char* text, long ignored,
                             char** newtext, long* selstart, long* selend);

// The class names matching `text` in `mode` (0 prefix, 1 inner, 2 digest) with their kinds, and
// the table of typed-name history entries containing the text (null when none).
void jnewobj_autocompletion_query(t_jbox* b, const char* text, long mode, long* count,
                                  symbol*** names, symbol*** kinds, hashtab** history);
// The matching names of one name space's class table, sorted. Count and arrays are written only
// when something matches; the history is set to null.
void jnewobj_patcherdomain_autocompletion_query(t_jbox* b, symbol* name_space, const char* text,
                                                long mode, long* count, symbol*** names,
                                                symbol*** kinds, hashtab** history);
// The query of a patcher in the "box" name space: the class names of "box" (the file database
// that could add abstractions is not part of this program) and the typed-name history.
void jnewobj_boxclass_autocompletion_query(t_jbox* b, const char* text, long mode, long* count,
                                           symbol*** names, symbol*** kinds, hashtab** history);
// The "newobj" history entries whose text contains `text`, as text symbol -> recency stamp;
// null when none matches.
hashtab* jnewobj_searchhistory(const char* text);

void jnewobj_getdescription(t_jbox* b, symbol* name, long ignored, const char** text);
void jnewobj_getnametextandicon(t_jbox* b, symbol* name, symbol* kind, const char** digest,
                                void** icon);
void jnewobj_getargumentinfo(t_jbox* b, symbol* name, long* count,
                             CompletionArgumentInfo** records);
void jnewobj_getattributeinfo(t_jbox* b, symbol* name, long* count,
                              CompletionAttributeInfo** records);

}  // namespace zub::patcher
