// Bundles: folders that hold a plug-in, a framework or the application, in the shape
// "<name>.<suffix>/Contents/Info.plist" with the code in "Contents/Linux/<executable>.so".
//
// A bundle reference names such a folder; it is counted (made with one reference, dropped with
// `bundle_release`) and may be shared between threads. `GetCurrentlyExecutingBundleOfFunction`
// finds the bundle whose code holds an address, so that code can find its own resources.
#pragma once

#include <string>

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
