// Device files (".azbd", type 'azbd'): one patcher packaged for a host application. The file is
// a run of blocks, each a four-character tag, a little-endian 32-bit payload size and the
// payload; "ampf" names the device's kind ('aaaa' audio, 'mmmm' MIDI, 'iiii' instrument) and the
// "ptch" block after it holds the patcher, as JSON text or as a whole collective whose first
// document is the patcher. While a device loads, a loading event context (variant "azbd") holds
// a dictionary in which the kind, the collective and the first patcher made are recorded.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct dictionary;
struct hashtab;
struct sysfile_handle;

// Reads blocks from the current position until one has the tag wanted (0: any), skipping the
// others: 0 with the tag (big-endian code), the size and a new handle of the payload (none for
// an empty payload); -1 when a tag, a size or a payload is cut short or a size runs past the end
// of the file (the outputs are then 0).
ZUB_API int32_t loader_loadazbd_nextblock_oftype(sysfile_handle* fh, uint32_t* tag, uint32_t* size,
                                                 char*** handle);
// The "ptch" payload that follows the "ampf" block: 0 with the handle, else -1.
ZUB_API int32_t loader_loadazbd_tohandle(const char* name, int16_t path, char*** handle);
// Loads the patcher of a "ptch" payload: the patcher or null.
ZUB_API void* lowload_jpatcher_fromazbd_data(symbol* name, const char* data, long size,
                                             hashtab* prototype);
// The first patcher made in the innermost device load: see the notes in device.cpp.
ZUB_API long fileutils_is_lowload_azbd(void* patcher);
// The dictionary of the innermost device load, or null.
ZUB_API dictionary* fileutils_get_azbd_info(void);

namespace zub::loader {

// The loader's road for device files.
void* device_load(const char* name, int16_t path, long argc, atom* argv);

}  // namespace zub::loader
