// Resources of bundles: the files a bundle carries for the program to read (images, drawings).
// A bundle is a folder; its resources are the files of its "Contents/Resources" folder, named
// "<name>.<type>" (or "<name>" alone when no type is asked for). The program's own bundle is
// the folder its executable sits in ("Contents/Linux" of a bundle folder, or a plain folder
// whose "Resources" sub-folder holds the resources).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zub::platform {

struct ResourceBundle {
  std::string resources;  // the folder holding the resource files
};

// A bundle folder's resources ("<folder>/Contents/Resources").
ResourceBundle resource_bundle_for_folder(const std::string& folder);
// The program's own resources.
const ResourceBundle* resource_mainbundle();

// The path of an existing resource file. Names that would reach outside the resources folder
// (a "/" or a ".." in the name or type) find nothing.
bool resource_path(const ResourceBundle* bundle, const char* name, const char* type,
                   std::string* out);
// Reads a whole resource file of at most `limit` bytes.
bool resource_read(const std::string& path, size_t limit, std::vector<uint8_t>* out);

}  // namespace zub::platform
