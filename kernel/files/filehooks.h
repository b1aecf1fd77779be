// The later parts of the path system, reached through the file hooks (kernel/services.h); each
// default answers as an absent part does.
#pragma once

#include <cstdint>

#include "kernel/services.h"

namespace zub {

inline void hook_path_init_step(int step) { hook(&FileServices::path_init_step)(step); }
inline int16_t hook_supportpath() { return hook(&FileServices::path_getsupportpath)(); }
inline int16_t hook_tempfolder() { return hook(&FileServices::path_tempfolder)(); }
inline int16_t hook_userzubfolder() { return hook(&FileServices::path_userzubfolder)(); }
inline int16_t hook_sysnameinpath(const char* name) {
  return hook(&FileServices::path_sysnameinpath)(name);
}
inline int16_t hook_xpcoll_openfile(const char* name, int16_t vol, sysfile_handle** fh,
                                    int16_t perm) {
  return hook(&FileServices::xpcoll_openfile)(name, vol, fh, perm);
}
inline int16_t hook_xpcoll_getfiletype(const char* name, int16_t vol, uint32_t* type) {
  return hook(&FileServices::xpcoll_getfiletype)(name, vol, type);
}
inline void* hook_image_surface_from_file(const char* name, int16_t path) {
  return hook(&FileServices::image_surface_from_file)(name, path);
}
inline int16_t hook_locatefile(char* name, int16_t* vol, uint32_t* type, const uint32_t* types,
                               int16_t count) {
  return hook(&FileServices::locatefile_extended)(name, vol, type, types, count);
}

}  // namespace zub
