// The package folders and the interface folders as plug-ins ask for them: answered by the
// package manager and the translation tables through the content hooks (kernel/services.h).
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct linklist;
struct dictionary;

// A new list of path ids (not freed with the list, which the caller frees): `path` first when
// it is a folder (negative); for a positive `path`, the application's own folder of that name
// (or the support folder for "."); then the folders of that name in every enabled package (the
// package folders themselves for "."). Empty in safe mode.
ZUB_API linklist* packages_createsubpathlist(const char* name, int16_t path);
// The files whose extension (with its dot) is `extension` in those folders of the kind: a
// dictionary from the name without the extension to {file name, name, folder}, sorted on the
// first letter, and the folder list, each handed over when asked for (else freed): 0.
ZUB_API long packages_getsubpathcontents(const char* kind, const char* extension, int16_t path,
                                         linklist** list, dictionary** dict);
// The folder of the package of that name, 0 when there is none.
ZUB_API int16_t packages_getpackagepath(const char* name);
// The folder that holds the interface file of that name: the active language's "interfaces"
// folder when it has one, else the application's: 0 and the folder, or an error.
ZUB_API int16_t translation_getinterfacepath(const char* name, int16_t* folder);
