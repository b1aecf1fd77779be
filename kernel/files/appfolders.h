// The folders the program itself needs: the application's own folder and bundle, the support
// folder that holds the program's resources and built-in packages ("TQ8" in the bundle's
// resources), the user's standard folders, the preferences folder in which every preference file
// lives, and the folder of the application when the program's code runs inside another host.
//
// On Linux the application-support folder is the users' settings folder ($XDG_CONFIG_HOME, else
// ~/.config) and the shared user-data folder the first of $XDG_DATA_DIRS. Preferences live in
// "Brandel/Zub 7" inside the settings folder.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct pathobject;

// Remembers the application's own file (the bundle, or the executable of a program that is no
// bundle) before the path system starts; path_init calls it when start-up did not.
ZUB_API void path_getappfileref(void);
// The bundle's resources folder: 0, or -1 for a program that is no bundle.
ZUB_API int16_t path_getresourcespathobject(pathobject* out);

// The user's Documents folder (made when missing), the folder "Zub 7" in it (never made), the
// folder "Zub 7" in the shared user-data folder (kept once found), and the maker's folder
// "Brandel" in the application-support folder: path ids, 0 when there is none.
ZUB_API int16_t path_userdocfolder(void);
ZUB_API int16_t path_userzubfolder(void);
ZUB_API int16_t path_systemzubfolder(void);
ZUB_API int16_t path_appsupport_tq8folder(void);

// The program object's "sendapppath": the object bound to the symbol is sent the application
// folder's absolute name with a final "/" as its selector.
ZUB_API void path_sendapppath(symbol* receiver);

// The preferences folder (an empty or null name: the default one; "Zub 7 Preferences" names the
// same), made when missing and `create` is set: 0 and its id, or an error. A name must be one
// plain folder name.
ZUB_API int16_t preferences_path(const char* name, int16_t create, int16_t* path);
ZUB_API int16_t preferences_dopath(const char* name, int16_t create, int16_t* path,
                                   int16_t resid);
// The sub-folder of a folder, made when missing and `create` is set: 0 and its id, or -1.
ZUB_API int16_t preferences_subpath(const char* name, int16_t parent, int16_t create,
                                    int16_t* path);

// The application when the program's code runs inside another host: the folder of the
// application bundle whose identifier is the program's own (an empty object when none is
// found), its full name (0 or -1), and whether the item at a path is such a bundle.
ZUB_API void path_zfw_apppath(pathobject* out);
ZUB_API int16_t path_zfw_getapppath(char* out);
ZUB_API int16_t path_zfw_appl_iszub(const char* pathname);

// Start-up step 9 of path_init: finds the support folder and puts it, with its package folders,
// into the search list.
ZUB_API void path_getplugpaths(void);
ZUB_API void path_buildresources(void);

namespace zub {

// The identifier of Zub's own bundles (the build writes it into the bundle's Info.plist).
constexpr const char* ZUB_BUNDLE_IDENTIFIER = "com.brandel.zub";

// The support folder's id (0 before start-up and while it is searched) and its own name.
int16_t support_folder_id();
std::string support_folder_name();
// Whether the application is a bundle, and its file name (the bundle's or the executable's).
bool app_isbundle();
std::string app_filename();
// The identifier of the main bundle's Info.plist, empty when there is none.
std::string main_bundle_identifier();
// The package folder names searched inside the support folder, in order, null-terminated: the
// packages' hook, else the built-in list.
const char* const* package_foldernames();
const char* const* package_foldernames_default();

// Steps of path_init: the application folder and the bundle's resources folder (5, 6), and the
// search and support lists built from the application folder (10).
void path_init_appfolder();
void path_init_searchlists();
// Forgets the support folder, the remembered application file and the cached folders, so that
// a test can lay out another application tree and run the steps again.
void appfolders_reset();

// The foreign-host search, starting from the bundle whose code runs (a system path): true and
// the application's folder and file name when found.
bool zfw_apppath_from(const std::string& executing, pathobject* out, std::string* appname);

}  // namespace zub
