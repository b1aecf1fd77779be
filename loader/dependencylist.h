// Dependency lists: every file a patcher needs, found once. A list walks its patcher (declared
// dependencies, the externals its boxes are made of, abstraction and subpatcher files, what
// objects and snapshots report through the file-usage messages) and, recursively, every patcher
// file it finds, which is loaded unseen and silently (its loadbangs never run). For each file it
// keeps the name, type, folder, disk date and size, flags and the names that caused it. A list
// is indexed by name, so adding to a large list costs the same as to a small one, and a refresh
// reuses what an unchanged patcher file gave last time instead of loading it again.
//
// The list builds collectives: the patcher's own document, then every kept file under its
// name; an external as its bundle's parts; a folder through the files found in it. What comes
// out opens and runs with nothing else on the search path.
//
// Main thread only, as loading is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "kernel/services.h"

struct binbuf;
struct xpcoll;
struct t_jpatcher;

enum : long {
  DEPENDENCY_FLAG_EXPLICIT = 1,
  DEPENDENCY_FLAG_FROMONLYFOLDER = 2,
  DEPENDENCY_FLAG_FILEUSAGE = 4,
  DEPENDENCY_FLAG_PACKAGE = 16,
};

// The names that caused a file, in the order they came. Nearly every file has one, kept in place;
// only a second name allocates. Zeroed memory is an empty list.
struct t_dependencysources {
  symbol* first;
  std::vector<symbol*>* more;

  size_t size() const { return first ? 1 + (more ? more->size() : 0) : 0; }
  symbol* operator[](size_t i) const { return i == 0 ? first : (*more)[i - 1]; }
  struct iterator {
    const t_dependencysources* list;
    size_t at;
    symbol* operator*() const { return (*list)[at]; }
    iterator& operator++() { return ++at, *this; }
    bool operator!=(const iterator& o) const { return at != o.at; }
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }
};

// One file (class "dependency").
struct t_dependency {
  object ob;
  symbol* name;
  long type;  // four-character code ("int32" attribute)
  t_dependencysources sources;
  long flags;
  long path;  // 0 when not found
  int64_t moddate;  // seconds since 1904; 0 unknown
  int64_t size;
  long ispatcher;  // investigated as a patcher file
};

namespace zub::loader {
struct DependencyItems;  // in the order found
class DependencyIndex;
}

// A list (class "dependencylist").
struct t_dependencylist {
  object ob;
  t_jpatcher* patcher;
  zub::loader::DependencyItems* items;
  zub::loader::DependencyIndex* byname;  // the first of each name
  symbol* source;
  long foldermode;
  t_dependencylist* previous;
  // Of the previous list only: its dependencies by source, for reuse.
  std::unordered_map<symbol*, std::vector<t_dependency*>>* bysource;
};

ZUB_API void dependency_initclass(void);
ZUB_API void dependencylist_initclass(void);
ZUB_API t_dependency* dependency_new(symbol* name, long type);
ZUB_API t_dependencylist* dependencylist_new(t_jpatcher* p);

ZUB_API long dependencylist_refresh(t_dependencylist* x);
ZUB_API long dependencylist_getsize(t_dependencylist* x);
ZUB_API long dependencylist_getfilteredsize(t_dependencylist* x, long flags);
ZUB_API t_dependency* dependencylist_getindex(t_dependencylist* x, long index);
ZUB_API t_dependency* dependencylist_getnamed(t_dependencylist* x, symbol* name,
                                              const uint32_t* types, long count);
ZUB_API long dependencylist_funall(t_dependencylist* x, method fn, void* arg);
ZUB_API long dependencylist_buildcollective(t_dependencylist* x, xpcoll* coll, long flags);
ZUB_API long dependencylist_buildtofile(t_dependencylist* x);
ZUB_API t_dependency* dependencylist_addfile(t_dependencylist* x, long flags, symbol* name,
                                             long path);
ZUB_API t_dependency* dependencylist_addfilename(t_dependencylist* x, long flags, symbol* name);
ZUB_API long dependencylist_copyfolder(t_dependencylist* x, symbol* s, long n);
ZUB_API long dependencylist_makefolder(t_dependencylist* x, symbol* s);
ZUB_API t_dependency* dependencylist_addpackage(t_dependencylist* x, symbol* name,
                                                symbol* source);
ZUB_API t_dependency* dependencylist_adddependency(t_dependencylist* x, symbol* name, long path,
                                                   const uint32_t* types, long count, long flags,
                                                   symbol* source, long noinvestigate);
ZUB_API void dependencylist_appendpatcher(t_dependencylist* x, t_jpatcher* p, symbol* source,
                                          long isexplicit);
ZUB_API long dependencylist_appendbox(t_dependencylist* x, object* box);
ZUB_API void dependencylist_investigatedependency(t_dependencylist* x, t_dependency* d);
ZUB_API long dependencylist_findname(t_dependency* d, symbol* name, const uint32_t* types,
                                     long count);
ZUB_API long dependencylist_isexcludedfromcollective(t_dependency* d, long flags);
ZUB_API void dependency_addsource(t_dependency* d, symbol* source);

// The patcher's document as JSON text in a new handle (free with sysmem_freehandle): 0, or -1.
ZUB_API long jpatcher_savetohandle(t_jpatcher* p, char*** handle);
// The patcher's "updatedependencies": its dependency editor (when one is open) shows the list
// again.
ZUB_API void* jpatcher_updatedependencies(t_jpatcher* p);

namespace zub::loader {

struct DependencyListServices {
  // The file usage of the patcher's snapshots written into the buffer (messages to "#CX"): true
  // when the patcher has snapshots. Default: none.
  bool (*snapshot_fileusage)(object* patcher, binbuf* b);
  // The property of a plug-in bundle file ("tq8factoryexternal" ...): its value or null.
  // Default: the object-name table's classfilename_getproperty.
  symbol* (*bundle_property)(symbol* filename, symbol* property);
};
DependencyListServices& dependencylist_services();

// The patcher messages of dependencies ("dependency", "getdependencylist", "updatedependencies",
// "classupdate", "notifypreview", "resolveconflicts"), put in place of the patcher class's stubs;
// the dependency cache's hook filled from the lists; the merge messages of collectives and the
// search-path synchronisation class. Start-up, after the patcher class exists.
void dependencylist_install_patchermessages();

}  // namespace zub::loader

namespace zub {
ZUB_SERVICE_TABLE(loader::DependencyListServices)
}  // namespace zub
