// Where the running application lies. The build lays the program out as a bundle:
// "Zub.app/Contents/Linux/Zub" beside "Zub.app/Contents/Info.plist" and the resources in
// "Zub.app/Contents/Resources". A program whose executable sits in such a tree (a folder whose
// name ends in ".app", holding "Contents/Linux/<executable>") is a bundle: its application file is
// the bundle folder and its folder the one that holds the bundle. Any other program (a test
// binary, a program run from the build tree) is no bundle: its application file is the executable
// itself and its folder the executable's folder.
#pragma once

#include <string>

#include "platform/plist.h"

namespace zub::platform {

struct AppLocation {
  bool bundle = false;
  std::string app_file;    // the bundle folder, or the executable
  std::string folder;      // the folder that holds the application file
  std::string resources;   // "<bundle>/Contents/Resources"; empty for no bundle
  std::string info_plist;  // "<bundle>/Contents/Info.plist"; empty for no bundle
};

// The program's own executable (from /proc/self/exe), or the one a test put in its place.
std::string executable_path();
// Puts another executable path in place of the real one (tests lay out fake bundle trees); an
// empty text puts the real one back.
void inject_executable_path(const std::string& path);

// The application's location, from the executable path; empty texts when it cannot be read.
AppLocation app_location();
AppLocation app_location_of(const std::string& executable);

// The string values of the application bundle's Info.plist (empty for no bundle, or when the
// list cannot be read).
PlistStrings app_info();

// The bundle folder that holds an item: the nearest folder above it, or the item itself, whose
// name ends in ".app" and that holds "Contents/Info.plist"; empty when there is none.
std::string enclosing_app_bundle(const std::string& path);

}  // namespace zub::platform
