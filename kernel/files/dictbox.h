// The dict box and its scripting wrapper.
//
// "dict" (name space "box") holds one named dictionary: every box, wrapper and plug-in that uses
// the same name shares the same dictionary, and a change made through any box or wrapper is
// announced to all of them ("modified" to each one's clients; patchers of boxes that embed their
// contents are marked changed). The box gets, sets, appends and removes values by key path,
// copies whole dictionaries in and out, reads and writes JSON and YAML files, exchanges its
// contents with a coll, opens a text editor ("jed") on the dictionary's JSON, and can store its
// contents in the patcher file.
//
// "dictwrap" (name space "nobox") is the same record without outlets and inlet: a scripting host
// calls it through methods that return a value (ATYPE_GIMMEBACK). The box's "contains",
// "getkeys" and "getnames" are answered by the wrapper's functions.
//
// Threads: messages run on the sending thread (main or scheduler). A change holds the shared
// dictionary's transaction lock while it is made, and the change notice follows after it is let
// go. Files, the editor's closing and the coll exchange are deferred to the main thread. The live
// boxes are indexed by name; the notice visits the boxes of one name in the order they joined,
// holding no lock while it calls them, and a box freed on another thread meanwhile waits until
// the call on it has returned.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct dictionary;
struct outlet;
struct _string;

namespace zub {
struct DictBoxEntry;
}

// The record of both classes.
struct t_dict {
  object ob;
  outlet* dictout;   // leftmost: "dictionary" and the name
  outlet* valueout;  // answers of get, getsize, gettype
  outlet* keysout;   // answers of getkeys, contains
  outlet* namesout;  // answer of getnames
  void* rightinlet;  // proxy 1: dictionaries that are copied but not sent
  symbol* name;
  dictionary* dict;  // retained
  object* editor;    // the "jed" window while one is open
  char embed;
  char quiet;
  _string* text;      // the wrapper's "stringify" answer
  symbol* lastfile;   // absolute path of the last export, or null
  int32_t inletnum;   // which inlet a message came through
  int8_t wrapper;     // a "dictwrap"
  object* patcher;    // the box's patcher ("#P" when it was made), or null
  zub::DictBoxEntry* entry;  // the box's place in the index of live boxes
};
typedef t_dict dictwrap;

// Builds and registers "dict" (and then "dictwrap"), once; the object system's start-up calls
// it.
void dictobj_initclass();
// Builds and registers "dictwrap", once.
void dictwrap_initclass();

// The wrapper's answers, which the box also uses. Each answers 0 or -1 (see dictwrap.cpp) and
// puts its result into `rv`.
ZUB_API long dictwrap_get(t_dict* x, symbol* s, long argc, atom* argv, atom* rv);
ZUB_API long dictwrap_getkeys(t_dict* x, symbol* s, long argc, atom* argv, atom* rv);
ZUB_API long dictwrap_getnames(t_dict* x, symbol* s, long argc, atom* argv, atom* rv);
ZUB_API long dictwrap_contains(t_dict* x, symbol* s, long argc, atom* argv, atom* rv);
ZUB_API long dictwrap_getsize(t_dict* x, symbol* s, long argc, atom* argv, atom* rv);
ZUB_API long dictwrap_gettype(t_dict* x, symbol* s, long argc, atom* argv, atom* rv);
ZUB_API long dictwrap_stringify(t_dict* x, symbol* s, long argc, atom* argv, atom* rv);

namespace zub {

// Shared by the box and the wrapper (dictbox.cpp).
// Creation and freeing of either class; `wrapper` leaves outlets and inlet out.
void* dict_make(zubclass* c, bool wrapper, long argc, atom* argv);
void dict_release(t_dict* x);
// The name attribute's setter.
long dict_setname(t_dict* x, void* attr, long argc, atom* argv);
// The change notice after a change of `changed` (the box's dictionary or one inside it).
void dict_notify(t_dict* x, dictionary* changed);
// The changes, as the box's messages make them.
void dict_do_set(t_dict* x, long argc, atom* argv, bool create);
void dict_do_append(t_dict* x, long argc, atom* argv);
void dict_do_parse(t_dict* x, long argc, atom* argv);
void dict_do_setparse(t_dict* x, long argc, atom* argv);
void dict_do_remove(t_dict* x, symbol* key);
void dict_do_clear(t_dict* x);
// Copies the named dictionary's contents in; answers whether it did.
bool dict_do_clone(t_dict* x, symbol* name);
// The key's value count (or, with an index, the key count of the dictionary there) and type
// name; false when the key cannot be resolved.
bool dict_size_of(t_dict* x, atom* key, long* size);
bool dict_type_of(t_dict* x, atom* key, symbol** type);
// Deferred work (main thread): import ("read"/"import" apply the suffix rule, "readany" not),
// export, export to the last file, and the coll exchange.
void dict_defer_import(t_dict* x, symbol* how, long argc, atom* argv);
void dict_defer_export(t_dict* x, long argc, atom* argv);
void dict_defer_writeagain(t_dict* x);
void dict_defer_coll(t_dict* x, bool pull, symbol* name);

// The suffix rule of import and export: `name` (of `size` bytes) gets ".json" or ".yaml"
// appended as the type asks, and *type (0 for none) becomes the type the name calls for.
void dict_suffix_rule(char* name, size_t size, uint32_t* type);

// Boxes and wrappers alive under the name, in the order they joined (for tests).
long dict_live_count(symbol* name);

}  // namespace zub
