// File kinds: named categories of files ("patcher", "helpfile", "collective" ...) that group
// files and pick their icons. Every registered (suffix, type) pair with a kind maps to it; kinds
// may form a tree, and a child tied to a folder name takes the parent's files that lie inside a
// folder of that name (one of the file's four innermost folders).
//
// Each kind is an object of the "nobox" class "filekind", made on first mention and never freed.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct filekind {
  object ob;
  symbol* name;
  filekind* parent;
  char showextension;
  symbol* definedfoldername;
  filekind** children;  // in the order they were attached
  int32_t childcount;
  symbol** types;  // (suffix, type) pairs in registration order
  int32_t typecount;
  symbol* iconfile;
  void* icon;  // the image surface, loaded on first request
};

ZUB_API void filekind_initclass(void);
ZUB_API void filekind_add(symbol* kind, symbol* suffix, symbol* type);
// The program object's "definekind": a name, then "@parent", "@showextension" and "@folder".
ZUB_API void filekind_define(long argc, atom* argv);
ZUB_API void filekind_addchild(filekind* parent, filekind* child);
// The program object's "dumpkinds".
ZUB_API void filekind_dump(void);
ZUB_API zub_err filekind_suffixlookup(symbol* suffix, symbol* type, filekind** kind);
ZUB_API zub_err filekind_suffixtokindname(symbol* suffix, symbol* type, symbol** name);
ZUB_API void filekind_gettypeandsuffix(const char* name, int16_t path, symbol** type,
                                       symbol** suffix);
ZUB_API zub_err filekind_getobj(const char* name, int16_t path, filekind** kind);
ZUB_API zub_err filekind_getname(const char* name, int16_t path, symbol** kindname);
ZUB_API zub_err filekind_getname_fromfilename(const char* filename, uint32_t type,
                                              symbol** kindname);
ZUB_API zub_err filekind_getfiletypes(symbol* kindname, long* count, uint32_t** types,
                                      char* allocated);
ZUB_API void filekind_iconfileforname(symbol* kindname, symbol* filename);
// The kind's icon (an image surface), loaded once; null when there is none. A name that could
// reach outside the icon folder ("/", "..") has none.
ZUB_API void* filekind_nametoicon(symbol* kindname);

namespace zub {
// The kind of that name, or null.
filekind* filekind_find(symbol* name);
}  // namespace zub
