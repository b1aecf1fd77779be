// The patcher document: a patcher as a patcher dictionary ({"patcher": {settings, "boxes",
// "lines"}}), written by `jpatcher_appendtodictionary` and read back by
// `jpatcher_fromdictionary` with `jpatcher_pastefromdictionary`, which makes the boxes and
// cords; the "boxes" and "lines" array writers (all, marked only or named by atoms); "replace";
// the declared dependencies and the toolbar lists of a document; the file identity.
//
// The local styles ("styles") and the patcher's own style colours are read and written by the
// styles (patcher/patcherstyle.h). Keys that belong to later subsystems ("parameters",
// "snapshot", "autosave", "project", "snippetinfo") are written back as they were read;
// "dependency_cache" is made anew (patcher/dependencies.h).
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "patcher/records.h"

// What the per-object step of the "boxes" and "lines" writers fills: entries (object atoms of
// {"box": {...}} or {"patchline": {...}} dictionaries) at array[count], up to capacity.
struct t_jpatcher_arrayrecord {
  t_jpatcher* patcher;
  symbol* key;  // "box" or "patchline"
  int32_t count;
  atom* array;
  int32_t capacity;
};

ZUB_API long jpatcher_appendtodictionary(t_jpatcher* p, dictionary* d);
// One entry: the object writes itself ("appendtodictionary") into the inner dictionary; with no
// room left the entry is dropped with "jpatcher_appendobjtoatomarray: overflow".
ZUB_API void jpatcher_appendobjtoatomarray(object* obj, struct t_jpatcher_arrayrecord* r);
// The patcher's snapshot list writes itself; without one the document's "snapshot" entry is
// written back as it was read.
ZUB_API void jpatcher_snapshot_appendtodictionary(t_jpatcher* p, dictionary* d);
ZUB_API long jpatcher_appendappversiontodictionary(dictionary* d);
ZUB_API long jpatcher_fromdictionary(t_jpatcher* p, dictionary* d);
ZUB_API long jpatcher_pastefromdictionary(t_jpatcher* p, dictionary* d);
ZUB_API void jpatcher_doappendboxestodictionary(t_jpatcher* p, dictionary* d, long onlymarked);
ZUB_API void jpatcher_doappendlinestodictionary(t_jpatcher* p, dictionary* d, long onlymarked);
ZUB_API void jpatcher_appendboxestodictionary(t_jpatcher* p, dictionary* d, long count,
                                              atom* boxes);
ZUB_API void jpatcher_appendlinestodictionary(t_jpatcher* p, dictionary* d, long count,
                                              atom* lines);
ZUB_API long jpatcher_linestodictionaries(t_jpatcher* p, long count, atom* lines, atom** result);
ZUB_API long jpatcher_replace(t_jpatcher* p, symbol* s, long argc, atom* argv);
ZUB_API long jpatcher_savedependencies(t_jpatcher* p, dictionary* d);
ZUB_API long jpatcher_adddependency(t_jpatcher* p, symbol* name, uint32_t type);
ZUB_API long jpatcher_getnumdependencies(t_jpatcher* p);
ZUB_API long jpatcher_getdependencyat(t_jpatcher* p, long index, symbol** name, uint32_t* type);
ZUB_API void jpatcher_toolbarmods_appendtodictionary(t_jpatcher* p, dictionary* d);
ZUB_API void jpatcher_toolbarmods_fromdictionary(t_jpatcher* p, dictionary* d);
ZUB_API void jpatcher_filename(t_jpatcher* p, const char* name, int16_t path);

namespace zub::patcher {

// Makes the reader the patcher constructor's (jpatcher_api_init does).
void document_init();

}  // namespace zub::patcher
