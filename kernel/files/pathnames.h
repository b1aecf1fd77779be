// Path names. Names cross the program in several spellings: its own absolute form
// 'Volume:/folder/file', the system's form '/folder/file' (a further volume is spelt by its
// mount point; the older '/Volumes/Volume/...' still reads as 'Volume:/...'), the colon form
// 'Volume:folder:file', a back-slash form, and short forms that begin with a keyword for a
// known folder ('TQ8:/', 'Desktop:/', '~/', 'Tempfolder:/', 'Userzub:/') or with './' for the
// application folder. path_nameconform turns any of these into any other; the small helpers
// split and join names. The three separators "/", ":" and the back-slash are alike to every
// parser here.
//
// Path names are UTF-8 of at most 2047 bytes; every buffer that receives one holds
// MAX_PATH_CHARS bytes. A name that would not fit is refused (-1, an empty text), never cut:
// a name cut short names another file.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct pathobject;

constexpr int32_t MAX_PATH_CHARS = 2048;
constexpr int32_t MAX_FILENAME_CHARS = 512;

// Styles.
enum : int32_t {
  PATH_STYLE_ZUB = 0,        // the program's own
  PATH_STYLE_NATIVE = 1,     // the system's (as slash)
  PATH_STYLE_COLON = 2,
  PATH_STYLE_SLASH = 3,
  PATH_STYLE_BACKSLASH = 4,
};

// Kinds of name.
enum : int32_t {
  PATH_TYPE_IGNORE = 0,      // the style only
  PATH_TYPE_ABSOLUTE = 1,    // 'Volume:/path'
  PATH_TYPE_RELATIVE = 2,    // './path' inside the application folder
  PATH_TYPE_BOOT = 3,        // '/path' on the boot volume, the mount point for another
  PATH_TYPE_SUPPORT = 4,     // 'TQ8:/path' inside the support folder
  PATH_TYPE_SYSTEM = 5,      // as 3; a native name that begins with "/" passes unchanged
  PATH_TYPE_DESKTOP = 6,     // 'Desktop:/path'
  PATH_TYPE_HOME = 7,        // '~/path'
  PATH_TYPE_TEMPFOLDER = 8,  // 'Tempfolder:/path'
  PATH_TYPE_USERFOLDER = 9,  // 'Userzub:/path' inside "Zub 7" of the Documents folder
  PATH_TYPE_BEST = 10,       // the first of 4, 7, 2, 3, 1 that applies (program's style)
};

ZUB_API int16_t path_nameconform(const char* src, char* dst, long style, long kind);
// The absolute name of a file that exists (the folder itself for an empty name).
ZUB_API int16_t path_topathname(int16_t path, const char* name, char* dst);
ZUB_API int16_t pathobject_topotentialname(const pathobject* folder, const char* name, char* dst,
                                           int16_t check);
// The folder id and file name of an existing item (a folder gives its own id and an empty name).
ZUB_API int16_t path_frompathname(const char* name, int16_t* path, char* filename);
ZUB_API int16_t pathobject_fromstring(pathobject* out, symbol* name);
ZUB_API char* path_namefrompathname(const char* pathname, char* dst);
ZUB_API int16_t path_namehasseparators(const char* name, int16_t* standalone);
ZUB_API int16_t path_nameisrelative(const char* name, int16_t* kind);
ZUB_API void path_finalseparator(char* name, long style);

// Splitting and joining.
ZUB_API long path_splitnames(const char* pathname, char* folder, char* last);
ZUB_API long path_lastname(const char* pathname, char* last);
ZUB_API int path_concat(char* out, const char* folder, const char* name, char separator);
ZUB_API int16_t path_getstyle(const char* pathname);
ZUB_API char path_getseparator(const char* pathname);
ZUB_API void path_normalize(char* pathname, char separator);
