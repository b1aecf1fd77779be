// The program's temporary folder and the temporary files in it. Image readers copy a file there
// before handing it to a decoder that needs a plain file, collectives extract files there, and
// every file copied with path_copytotempfile is deleted when the program quits.
//
// The folder "temp-<tail>" (the tail of the application's bundle identifier) in the preferences
// folder holds one sub-folder per running process, and that sub-folder is the temporary folder.
// Each process keeps a lock (flock) on the file ".lock" in its own sub-folder for as long as it
// runs. The first use in a run deletes every sub-folder whose lock is free, so what a process
// that ended left behind goes, while the files of another instance that still runs stay.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/api.h"

struct pathobject;

// The temporary folder: 0, or an error code.
ZUB_API int16_t pathobject_tempfolder(pathobject* out);
// Its path id, 0 on failure (published as the thing of "##temppath##").
ZUB_API int16_t path_tempfolder(void);
// A fresh name (MAX_FILENAME_CHARS bytes) with the suffix, and the temporary folder's id:
// always 0.
ZUB_API int16_t path_tempfilename(const char* suffix, char* outname, int16_t* outpath);
// Copies a file into the temporary folder under a fresh name keeping its suffix and type; the
// copy is deleted at quit. 0 with the copy's folder and name, or -1.
ZUB_API int16_t path_copytotempfile(int16_t path, const char* name, int16_t* outpath,
                                    char* outname);
// Registers a file for deletion at quit.
ZUB_API void path_appendtempfile(int16_t path, const char* name);
// Deletes the registered files (once, at shutdown).
ZUB_API void path_deletetempfiles(void);

namespace zub {

// The name of the lock file in each process's sub-folder.
constexpr const char* TEMP_LOCK_NAME = ".lock";
// The part of a bundle identifier after its last "." (21 characters or more are cut to 19).
std::string temp_tail(const std::string& identifier);
// Forgets the temporary folder and lets its lock go, so that the next use is a first use again
// (tests: a new "run").
void tempfolder_reset();
// The temporary folder's id when it has been made in this run, else 0 (nothing is made).
int16_t tempfolder_current();
// The number of files registered for deletion at quit.
size_t tempfiles_registered();

}  // namespace zub
