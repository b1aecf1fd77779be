// The file calls of the image readers and writers, in one place: names and path ids resolve
// through the path layer's hooks (kernel/services.h) until the path core's functions take
// their place here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zub::gfx {

// The absolute path of an existing file (path_topathname); false when it does not resolve.
bool image_path_of_file(const char* name, int16_t path, std::string* out);
// Reads a whole file of at most `limit` bytes; false when it cannot be read or is larger.
bool image_read_file(const char* name, int16_t path, size_t limit, std::vector<uint8_t>* out);
// Writes the bytes as the file (four-character type), replacing an existing one; false on
// failure.
bool image_write_file(const char* name, int16_t path, uint32_t type, const void* data, size_t size);
// Copies a file of a collective (positive path id) into the temporary folder: 0, with the
// copy's path id and name (room for 2048 bytes); else an error code.
int16_t image_copytotempfile(int16_t path, const char* name, int16_t* outpath, char* outname);
void image_deletefile(const char* name, int16_t path);
// The file-type table's flags for the name's suffix (bit value 2: an image file).
int32_t image_fileformat_flags(const char* name);

}  // namespace zub::gfx
