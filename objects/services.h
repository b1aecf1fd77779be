// Hooks through which the built-in objects reach the patcher, the document loader and the
// application shell, which sit above them or come later. The application fills them at start-up;
// tests fill them with doubles. As for the kernel's hooks, a null entry means the default noted
// beside it, and code calls an entry through `zub::hook(&Services::entry)`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/services.h"

struct object;
struct symbol;

namespace zub::objects {

struct Services {
  // The patcher: the box of the patcher whose scripting name (varname) is the symbol. Default:
  // none.
  object* (*jpatcher_getnamedbox)(object* patcher, symbol* name);
  // The patcher: calls `fn` for the patcher and every patcher inside its boxes, recursively, the
  // contained patchers before the patcher that contains them (post-order). Default: the patcher
  // alone.
  void (*jpatcher_traverse_postorder)(object* patcher, void (*fn)(object* patcher, void* arg),
                                      void* arg);
  // The patcher: the first view of a patcher, or null. Default: null.
  object* (*jpatcher_get_firstview)(object* patcher);
  // Popup bubbles: made, freed, and shown with a text at a box in a view. Defaults: no bubble
  // (null), nothing.
  void* (*popup_new)();
  void (*popup_free)(void* bubble);
  void (*popup_show)(void* bubble, object* box, object* view, const char* text);
  // The application shell's option "noloadbangdisable". Default: off.
  bool (*noloadbangdisable_get)();
  // The document loader: loads a file found in a folder and answers the object it made, or null.
  // Default: null.
  object* (*fileload)(const char* name, int16_t path);
  // Named integer tables (the "tabledata" object bound to a table's name): the table's data
  // handle and its size, 0, or -1 when no table has the name; and the notice to the table's
  // clients that its data changed, 0 or -1 likewise. Defaults: ::table_get and ::table_dirty
  // (objects/legacy.h), which read the live "tabledata" object bound to the name.
  long (*table_get)(symbol* name, int32_t*** data, long* size);
  long (*table_dirty)(symbol* name);
  // The application's tick count, made strictly larger than the previous answer; seeds the
  // random generators asked for seed 0. Default: sixtieths of a second of the kernel's time
  // source, made strictly increasing.
  int32_t (*unique_tick_count)();
  // The text editor windows: a new window titled `title` showing the text (UTF-8). Default:
  // nothing is shown.
  void (*text_window)(const char* title, const char* text);
  // The patcher: keeps the atoms of an old-format "comlet" as the comment of the next inlet or
  // outlet box made (answers null: no object is made). Default: nothing is kept.
  void* (*comlet_new)(symbol* s, long argc, atom* argv);
};

Services& services();

// Through the hooks above, with their defaults: the elements and the size of the named table
// (false when there is none; a table without data counts as empty), the notice of a change to a
// table (0, or -1 when there is none), and the strictly increasing tick count.
bool table_lookup(symbol* name, int32_t** data, long* size);
long table_changed(symbol* name);
int32_t unique_tick_count();

}  // namespace zub::objects

namespace zub {
ZUB_SERVICE_TABLE(objects::Services)
}  // namespace zub
