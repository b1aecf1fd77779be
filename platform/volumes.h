// Volumes. Zub names a file by its volume and its path inside it ("Data:/songs/a.zubpat").
// On Linux "/" is the boot volume, whose name is a setting, and every file system mounted under
// /media, /run/media or /mnt is a further volume named by the last component of its mount
// point. The table follows the system's mount table; tests put their own in its place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zub::platform {

struct Volume {
  std::string name;
  std::string mount;  // absolute, without a trailing "/"
};

// The boot volume's name: "Linux" until set.
std::string boot_volume_name();
void set_boot_volume_name(std::string_view name);

// The volumes other than the boot volume.
std::vector<Volume> volumes();
// Puts a table in place of the system's mount table (tests), and gives the system's back.
void inject_volumes(std::vector<Volume> table);
void reset_volumes();

// The volumes of a mount table in the form of /proc/self/mountinfo.
std::vector<Volume> volumes_from_mountinfo(const std::string& text);

// A number that changes whenever the volume table or the boot volume's name does: names made
// from the table may be kept while it stays.
uint64_t volumes_generation();

// The volume that holds an absolute system path: its name, and where the rest of the path
// begins (past the mount point and its "/"). A path on no further volume is on the boot volume
// (`boot` set, the rest past the leading "/").
struct VolumePlace {
  std::string name;
  size_t rest = 0;
  bool boot = true;
};
VolumePlace volume_of(std::string_view path);

// The mount point of the named volume ("/" for the boot volume): false when no volume of that
// name is mounted. Names compare exactly, then without regard to ASCII case.
bool volume_mount(std::string_view name, std::string* mount);

}  // namespace zub::platform
