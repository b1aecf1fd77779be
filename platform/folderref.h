// References to files and folders. Linux has no file references of its own: a reference here
// is the canonical absolute path of the folder that holds the item, the item's name in it, and
// the item's identity (device, inode and, where the file system keeps one, birth time). Two
// references name the same item when their identities are equal, however they were spelt.
//
// Names are matched exactly first and then without regard to case after canonical composition
// (platform/namematch), because the rest of Zub expects a case-insensitive file system.
//
// Paths handed in are absolute system paths; results are 0 or an errno value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zub::platform {

struct Identity {
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t birth_ns = 0;  // 0 when the file system keeps no birth time
  friend bool operator==(const Identity&, const Identity&) = default;
};

struct IdentityHash {
  size_t operator()(const Identity& id) const noexcept;
};

// What the file system tells of one item. Times are Unix seconds.
struct ItemInfo {
  Identity id;
  uint32_t mode = 0;  // st_mode
  int64_t size = 0;
  int64_t created = 0;  // the birth time where kept, else the modification time
  int64_t modified = 0;
  int64_t accessed = 0;
  int64_t modified_ns = 0;  // the modification time in nanoseconds
  bool is_dir() const;
  bool is_link() const;
  bool is_file() const;
};

// Reads the item `name` of the open folder `dirfd` (AT_FDCWD with an absolute name): 0 or errno.
int stat_at(int dirfd, const char* name, bool follow, ItemInfo* out);

// A reference to one item: fixed size, copied by value, owns nothing (its texts are interned
// and live as long as the process). `folder` is the canonical path of the folder that holds the
// item and `leaf` the item's name there; a reference to a folder made from its own path has a
// null `leaf` and `folder` is the folder's own path.
struct ItemRef {
  const char* folder = nullptr;
  const char* leaf = nullptr;
  Identity id;
  uint32_t mode = 0;  // of the item itself (a symbolic link when not followed)
  bool valid() const { return folder != nullptr; }
  bool is_dir() const;
  bool is_link() const;
};

// A copy of the text that stays valid for the whole process; equal texts give one copy.
const char* intern(std::string_view text);

// The item's full system path.
std::string full_path(const ItemRef& ref);
// The same into `out` (`size` bytes): false when it does not fit (`out` is then empty).
bool full_path(const ItemRef& ref, char* out, size_t size);
// The last component of the item's path ("/" for the root).
const char* leaf_name(const ItemRef& ref);

// The reference of the item named by an absolute path. Every component is matched exactly, then
// without regard to case; symbolic links on the way are followed, the last one only with
// `follow`.
int ref_from_path(const char* path, bool follow, ItemRef* out);
// The reference of the item `name` inside the folder: the name is one component (no "/", not
// "." or "..", not empty; else EINVAL). A symbolic link is replaced by its target with `follow`.
int ref_child(const ItemRef& folder, const char* name, bool follow, ItemRef* out);
// The reference of the folder that holds the item (the root's parent is the root).
int ref_parent(const ItemRef& item, ItemRef* out);
// A symbolic link replaced by what it names (a chain followed to its end): 0 or errno;
// `was_link` tells whether anything changed.
int ref_resolve(const ItemRef& item, ItemRef* out, bool* was_link);
// Reads the item again.
int ref_stat(const ItemRef& ref, bool follow, ItemInfo* out);
// A folder reference made from the item when it is a folder (its own path, null leaf).
int ref_as_folder(const ItemRef& item, ItemRef* out);
// Whether the folder is the root of a volume: "/", or a mount point.
bool ref_is_root(const ItemRef& folder);

// Whether the name stays inside its folder: not empty, no "/", not "." or "..", and none of the
// further characters of `refused` (the separators of other systems, for names that come from
// them or go to them).
bool is_plain_name(const char* name, const char* refused = "");

// The folder that holds the running program, or an empty text.
std::string executable_folder();

}  // namespace zub::platform
