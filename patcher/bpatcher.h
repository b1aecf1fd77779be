// The embedded-patcher box ("bpatcher"): a rectangle of its parent patcher that holds a patcher,
// either a patcher file loaded by name with arguments, or a patcher whose contents the parent
// document stores ("embed"). The held patcher is the box's object: its inlet and outlet boxes
// give the box its inlets and outlets. Drawing the held patcher inside the box belongs to the
// contained views, reached through the view hooks.
//
// Embedded boxes made from old-format text wait on a stack bound to "#BP" until "pop" gives them
// the newest object as their patcher; a box freed while it waits is taken off the stack.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "patcher/records.h"

struct dictionary;

// The most arguments a box passes to its patcher; more are cut.
inline constexpr long JBPATCHER_MAXARGS = 256;

struct t_jbpatcher {
  t_jbox b;
  symbol* name;                  // "name": the file name, "<none>" when none
  t_jpatcher* loadedpatcher;     // the patcher shown (the box's object while one is loaded)
  long argc;                     // "args"
  atom args[JBPATCHER_MAXARGS];
  t_jbpatcher* loadinglink;      // the next box on the "#BP" stack
  char notifyready;              // attribute notifications are heard once construction is done
  t_jrgba bgcolor;
  int16_t fromfile;              // 1 while the patcher came from a file
  int16_t filepath;
  char embed;
  char haspatcher;
  uint32_t filetype;
  t_jpatcher* extractholder;     // the file's own patcher while an inner one is shown
  char extract;
};

ZUB_API void jbpatcher_initclass(void);
ZUB_API void* jbpatcher_new(symbol* s, long argc, atom* argv);
ZUB_API void jbpatcher_free(t_jbpatcher* x);
ZUB_API void jbpatcher_setpatcher(t_jbpatcher* x, object* p);
ZUB_API void jbpatcher_doreplace(t_jbpatcher* x, symbol* name, long saveundo);
ZUB_API void jbpatcher_fromdictionary(t_jbpatcher* x, dictionary* d);
ZUB_API void* jbpatcher_load(t_jbpatcher* x, const char* name, int16_t path, uint32_t type,
                             long argc, atom* argv);
ZUB_API t_jpatcher* jbpatcher_extract(t_jbpatcher* x, t_jpatcher* p);
ZUB_API long jbpatcher_stdargs(dictionary* d, symbol* classname, long argc, atom* argv);
ZUB_API void jbpatcher_notify(t_jbpatcher* x, symbol* s, symbol* msg, void* sender, void* data);

namespace zub::patcher {
// The box on top of the "#BP" stack, null when none waits (tests).
t_jbpatcher* bpatcher_loading_top();
}  // namespace zub::patcher
