// File-usage reports: when a stand-alone program or a collective is built, every object and
// patcher tells the builder which files, folders and packages it needs, as messages to "#CX"
// appended to a message buffer (the dependency list binds "#CX" to itself while it evaluates the
// buffer). Objects call these from their "fileusage" methods.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct binbuf;
struct atomarray;

// "#CX addfiletype flags name path type".
ZUB_API void fileusage_addfiletype(binbuf* b, long flags, const char* name, int16_t path,
                                   uint32_t type);
// "#CX addfile flags name path": with path 0 the name is searched for (a missing file keeps 0);
// with a folder, the last component of the name is taken.
ZUB_API void fileusage_addfile(binbuf* b, long flags, const char* name, int16_t path);
// "#CX addfilename flags name".
ZUB_API void fileusage_addfilename(binbuf* b, long flags, const char* name);
// "#CX addpathname flags pathname".
ZUB_API void fileusage_addpathname(binbuf* b, long flags, const char* pathname);
// "#CX addpackage package joined", joined being the package name followed by "_" and each
// sub-name of the list (the empty symbol without a list). A package that cannot be found adds
// nothing and posts an error.
ZUB_API void fileusage_addpackage(binbuf* b, const char* package, atomarray* subnames);
// "#CX copyfolder name flag".
ZUB_API void fileusage_copyfolder(binbuf* b, const char* foldername, long flag);
// "#CX makefolder name".
ZUB_API void fileusage_makefolder(binbuf* b, const char* foldername);

namespace zub {
// The file name and folder of a report: `out` (MAX_PATH_CHARS) and *outpath, as described at
// fileusage_addfile.
void fileusage_preparefilename(const char* name, int16_t path, char* out, int16_t* outpath);
}  // namespace zub
