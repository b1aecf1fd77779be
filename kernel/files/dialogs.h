// The open, save and choose-folder dialogs of the whole program. They add to the platform's panels
// one-shot presets (a starting folder, a selected type) and a memory of the last folder used
// under a four-character dialog key ('mopn' the main open dialog, 'fold' choosing a folder, ...),
// kept across runs in the preferences file "zubdialogpaths.txt".
//
// The panels themselves are one seam (zub::DialogServices below). With no one to answer them (no
// display) or while dialogs are suppressed for testing, every dialog answers cancelled at once,
// so a message that shows one ends quietly. Main thread only: dialogs are modal.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "kernel/services.h"

struct linklist;

// 0 when the user chose a file: its name (MAX_PATH_CHARS bytes), folder and type are filled in;
// non-zero when cancelled. The type list filters what is shown; null and 0 offer every type.
ZUB_API int16_t open_dialog(char* name, int16_t* path, uint32_t* type, const uint32_t* types,
                            int16_t count);
// The same for saving: `name` comes in as the proposed name. A count below 1 falls back to
// saveas_dialog with text files only.
ZUB_API int16_t saveasdialog_extended(char* name, int16_t* path, uint32_t* type,
                                      const uint32_t* types, int16_t count);
// The old save dialog over text files; with `binary` given, binary patchers ('zubb') are offered
// too, pre-selected when *binary is non-zero, and afterwards *binary is 2 when they were chosen,
// else 0.
ZUB_API int16_t saveas_dialog(char* name, int16_t* path, int16_t* binary);
// Chooses a folder, starting at (and remembering) the folder of the key 'fold'.
ZUB_API int16_t getfolder(int16_t* path);

// The key of the next dialog (0 none), consumed by it.
ZUB_API void dialog_setkey(uint32_t key);
// Texts of the open and save dialogs, kept (as copies) until replaced.
ZUB_API void open_promptset(const char* text);
ZUB_API void open_messageset(const char* text);
ZUB_API void saveas_promptset(const char* text);
ZUB_API void saveas_messageset(const char* text);
// Once set non-zero the save dialog adds the type's suffix until it is set to 0.
ZUB_API void saveas_autoextension(int16_t flag);
// The type pre-selected in the next save dialog only.
ZUB_API void saveas_setselectedtype(uint32_t type);
// The next save dialog starts in the folder when `force` is non-zero or the program's option to
// start save dialogs in the file's folder ("setdlgtofilepath") is on.
ZUB_API void saveasdialog_pathset(int16_t path, int16_t force);

// Start-up: binds "dialog_setkey" (plug-ins find it by name) and reads "zubdialogpaths.txt".
ZUB_API void fileutils_init(void);
// "setdialogpath <key> <folder>": remembers the folder under the key (its first four characters,
// padded with spaces). A folder that does not exist is ignored.
ZUB_API void fileutils_setdialogpath(symbol* key, symbol* pathname);
ZUB_API void fileutils_savedialogpath(uint32_t key, int16_t path, int16_t cancelled);
// 0 and the key's folder, or -1 when the key has none.
ZUB_API int16_t fileutils_getdialogpath(uint32_t key, int16_t* path);
// Quit: writes the folders of the keys whose last dialog was not cancelled.
ZUB_API void fileutils_saveprefs(void);
// Writes the text to the debugging output.
ZUB_API void hate(const char* text);

// The platform panels, each answering -1 at once while dialogs are suppressed.
// Open: `count` -1 offers every type; `message` and `prompt` may be null.
int16_t jdialog_getfile(char* name, int16_t* path, uint32_t* type, const uint32_t* types,
                        long count, int16_t folder, const char* message, const char* prompt);
int16_t jdialog_savefile(char* name, int16_t* path, uint32_t* type, const uint32_t* types,
                         long count, int16_t folder, const char* defaultname, const char* prompt,
                         const char* message, long addextension);
int16_t jdialog_choosefolder(int16_t* path, int16_t folder);
// Files, folders, several of them: 0 with a new list (the caller frees it) of one record per
// chosen item, as the platform panel gives them (folder id, name, type); cancelled or
// suppressed, non-zero with a new empty list. `*list` is always set.
int16_t jdialog_choosefilesandfolders(linklist** list, int16_t folder);

// The text-entry dialog: the prompt over a field holding `deftext`. 1 when confirmed, with the
// entered text in `text` (a buffer of JDIALOG_TEXT_SIZE bytes: a longer answer is cut at a
// character boundary); 0 when cancelled, and at once while dialogs are suppressed or no one can
// answer. `flags` is reserved (callers pass 0). The buffer is not touched unless confirmed.
enum { JDIALOG_TEXT_SIZE = 512 };
ZUB_API long jdialog_showtext(const char* prompt, const char* deftext, long flags, char* text);

namespace zub {

// The platform panels behind jdialog_*: 0 when the user chose (out-parameters filled), non-zero
// when cancelled. Defaults (null): cancelled, as when no one can answer.
struct DialogServices {
  int16_t (*getfile)(char* name, int16_t* path, uint32_t* type, const uint32_t* types, long count,
                     int16_t folder, const char* message, const char* prompt);
  int16_t (*savefile)(char* name, int16_t* path, uint32_t* type, const uint32_t* types,
                      long count, int16_t folder, const char* defaultname, const char* prompt,
                      const char* message, long addextension);
  int16_t (*choosefolder)(int16_t* path, int16_t folder);
  // Files and folders, several: 0 with a new list of records (null when none), else non-zero.
  int16_t (*choosefilesandfolders)(int16_t folder, linklist** list);
  // The text dialog: 1 and a new text (freed with sysmem_freeptr) in *out when confirmed.
  long (*textdialog)(const char* prompt, const char* deftext, char** out);
};
DialogServices& dialog_services();
ZUB_SERVICE_TABLE(DialogServices)

// The program object's "testing_dialogsuppress": while non-zero every dialog is cancelled at once.
void dialog_setsuppress(int32_t value);
int32_t dialog_suppressed();
// The program object's "setdlgtofilepath": save dialogs start in the file's folder.
void dialog_setdlgtofilepath(bool on);
bool dialog_dlgtofilepath();

// Forgets the remembered folders, presets and texts, as a new run of the program starts: tests
// restart with it before fileutils_init reads the file again.
void fileutils_reset();

}  // namespace zub
