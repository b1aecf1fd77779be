// Zip archives for the "zubzlib" class: listing, reading one entry, unpacking into a folder and
// packing a folder, over the toolkit's zip reader and writer. Unpacking checks every entry
// before it writes anything: an absolute name, a ".." step, a symbolic-link entry or a name
// longer than 1,024 bytes or 64 folders deep fails the whole call, so no entry can place a file outside the destination.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zub::platform {

// The largest entry zip_read_entry hands over.
constexpr size_t kZipEntryMost = size_t(1) << 20;
// The longest entry name and the most folder levels an entry may have to be unpacked.
constexpr size_t kZipEntryNameMost = 1024;
constexpr size_t kZipEntryDepthMost = 64;

// The entry names in archive order (folder entries end in "/"): false when the file is not an
// archive that can be read.
bool zip_list(const std::string& archive, std::vector<std::string>* names);
// The bytes of the entry of that name: 0; -1 when there is no such entry or it cannot be read;
// -2 when it is larger than `most` bytes.
int zip_read_entry(const std::string& archive, const std::string& entry, size_t most,
                   std::string* data);
// Whether an entry name may be written under a destination folder.
bool zip_entry_name_is_safe(const std::string& name);
// Unpacks every entry under `destination` (an existing folder), keeping the archive's folders:
// 0, or -1 with nothing written when an entry is unsafe or the archive cannot be read, or -1
// after a failed write.
int zip_unpack(const std::string& archive, const std::string& destination);
// Packs `folder` (its own name as the top folder of the archive) into the file `archive`,
// written through a temporary file: 0 or -1. Symbolic links are not followed.
int zip_pack_folder(const std::string& folder, const std::string& archive);

}  // namespace zub::platform
