// Folders of the content layer seen both as path ids and as system paths: packages,
// translations and archives walk folders with the system's calls and hand path ids to the path
// layer. Walks never follow a symbolic link to a folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct dictionary;

namespace zub::content {

// The path id of the folder at a system path (registered on the way), 0 when it is none.
int16_t folder_id_of(const std::string& system_path);
// The path id of the folder `name` directly inside the folder `parent`, 0 when it is none.
int16_t child_folder_id(int16_t parent, const std::string& name);
// The system path of a folder's id, empty when it has none.
std::string system_path_of(int16_t id);

struct DirEntry {
  std::string name;
  bool folder = false;  // a real folder: a symbolic link never counts as one
  bool link = false;
};
// The entries of a folder sorted by name (folder order), without "." and "..".
std::vector<DirEntry> list_folder(const std::string& system_path);
// Whether the path is a real folder (not a link to one).
bool is_real_folder(const std::string& system_path);
bool exists_path(const std::string& system_path);
// Reads a whole file: false when it cannot be read.
bool read_file(const std::string& system_path, std::string* out);
// Deletes a file or a whole folder without following symbolic links: true when nothing is left.
bool remove_tree(const std::string& system_path);
// Seconds since 1 January 1904 (the scale of file dates) of the item's modification, not
// following a link; 0 when it cannot be had.
uint64_t modification_1904(const std::string& system_path);
// Now, in seconds since 1 January 1904 UTC.
uint64_t now_1904();
// Copies a file (over an existing one): true when it was copied.
bool copy_file(const std::string& from, const std::string& to);
// A date of seconds since 1904 kept in a dictionary: as the text of its decimal digits (an atom's
// integer holds only 32 bits), or as a number written by older copies. False when missing.
bool dictionary_date(dictionary* d, const char* key, uint64_t* out);
void dictionary_setdate(dictionary* d, const char* key, uint64_t date);
// A lower-case copy of ASCII letters (other bytes unchanged).
std::string lower_ascii(const std::string& text);

}  // namespace zub::content
