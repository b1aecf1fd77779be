// Bundles: folders that hold a plug-in, a framework or the application, in the shape
// "<name>.<suffix>/Contents/Info.plist" with the code in "Contents/Linux/<executable>.so".
//
// A bundle reference names such a folder; it is counted (made with one reference, dropped with
// `bundle_release`) and may be shared between threads. `GetCurrentlyExecutingBundleOfFunction`
// finds the bundle whose code holds an address, so that code can find its own resources.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "kernel/api.h"

struct zub_bundle;

// A reference to the bundle folder at the path (one reference, for the caller); null when the
// path is not an existing folder.
ZUB_API zub_bundle* bundle_create(const char* path);
ZUB_API zub_bundle* bundle_retain(zub_bundle* b);
// Drops one reference; the last frees the record. A null bundle is ignored.
ZUB_API void bundle_release(zub_bundle* b);
// The bundle folder's path, valid while the reference is held; "" for null.
ZUB_API const char* bundle_getpath(zub_bundle* b);

// The bundle whose code holds the address: the file that holds it (as the dynamic linker
// loaded it), cut before its last path component "Contents". A new reference for the caller,
// or null when the address is in no loaded file or the file is in no bundle.
ZUB_API zub_bundle* GetCurrentlyExecutingBundleOfFunction(const void* address);
// The same for the application's own code.
ZUB_API zub_bundle* GetCurrentlyExecutingBundle(void);

namespace zub {

// The bundle folder a file path lies in: the path cut before its last component "Contents";
// empty when it has none.
std::string bundle_folder_of(const std::string& file);

}  // namespace zub

// Plug-in bundles ("<name>.zbo/Contents/Info.plist" and "Contents/Linux/<executable>.so").
namespace zub::platform {

// What a bundle's Info.plist says: its string values and its dictionaries of strings. False
// (both empty) when there is no list or it cannot be read.
bool bundle_info(zub_bundle* b, std::map<std::string, std::string>* strings,
                 std::map<std::string, std::map<std::string, std::string>>* dicts);

// The executable of a plug-in bundle: the list's "CFBundleExecutable", else the bundle's name
// without its suffix, as "<bundle>/Contents/Linux/<name>.so". Refused (false, with the reason in
// `error`) when the name is not one plain name, when the file does not exist, or when its real
// path (symbolic links resolved) lies outside the bundle folder's real path. `real` gets the
// resolved path.
bool bundle_executable(zub_bundle* b, std::string* real, std::string* error);

// Loads a plug-in bundle's code with every reference resolved now and its names kept to itself
// (RTLD_NOW | RTLD_LOCAL): the library handle, or null with the reasons, one line each, in
// `errors` (the dynamic linker's own text). Nothing is unloaded: classes keep pointing at the
// code. `real` gets the executable's resolved path.
void* bundle_loadexecutable(zub_bundle* b, std::string* real, std::vector<std::string>* errors);

// The entry point of loaded code: "ext_main", else "main", taken only when the address lies in
// the executable itself (not in a library it pulled in). `which` gets the name found. Null when
// neither is there.
void* bundle_entrypoint(void* handle, const std::string& real, const char** which);

// Gives back the code of a bundle whose load went wrong after the library was opened.
void bundle_unloadexecutable(void* handle);

}  // namespace zub::platform
