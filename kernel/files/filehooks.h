// The parts of the path system and of the subsystems around it that are reached through the
// file hooks (kernel/services.h), so that tests can put doubles in their place; each default
// answers as the path system's own part does, or as an absent part does.
#pragma once

#include <cstdint>

#include "kernel/services.h"

namespace zub {

// Forwards calls of the path system to the entries of FileServices, one entry per function. The
// entry is fetched through hook() at each call and nothing is kept here, so callers do not hold on
// to an old one. Arguments and answers pass through unchanged, which leaves the checking of
// pointers and error codes to the caller and the service. The one addition is in
// hook_xpcoll_filesearch, which clears an output first.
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
// The name is a writable buffer that the service may change, and no size goes with it, so string
// literals must not be passed. `count` is the number of entries in `types`.
inline int16_t hook_locatefile(char* name, int16_t* vol, uint32_t* type, const uint32_t* types,
                               int16_t count) {
  return hook(&FileServices::locatefile_extended)(name, vol, type, types, count);
}

// Takes the same arguments as hook_locatefile but reaches an entry of its own, so a double set for
// one does not affect the other.
inline int16_t hook_event_locatefile_collectiveload(char* name, int16_t* vol, uint32_t* type,
                                                   const uint32_t* types, int16_t count) {
  return hook(&FileServices::event_locatefile_collectiveload)(name, vol, type, types, count);
}
// Here the name is read-only and the folder found comes back in `outvol`, apart from the `vol`
// that was given.
inline int16_t hook_xpcoll_filesearch(const char* name, int16_t vol, int16_t* outvol,
                                      uint32_t* type, const uint32_t* types, int16_t count,
                                      int16_t* lowpriority) {
  // Cleared before the call, so a service that never writes it leaves 0 and not whatever the
  // caller's variable held. Null is accepted here and passed on.
  if (lowpriority) *lowpriority = 0;
  return hook(&FileServices::xpcoll_filesearch)(name, vol, outvol, type, types, count,
                                                lowpriority);
}
inline int16_t hook_xpcoll_fileisresource(int16_t vol) {
  return hook(&FileServices::xpcoll_fileisresource)(vol);
}
// No size is passed for `outname`, so the caller must supply a buffer large enough for whatever
// name the service writes.
inline int16_t hook_xpcoll_pathname(int16_t vol, int16_t* outpath, char* outname) {
  return hook(&FileServices::xpcoll_pathname)(vol, outpath, outname);
}
inline int16_t hook_collective_temppath(object* patcher) {
  return hook(&FileServices::collective_temppath)(patcher);
}
inline object* hook_event_getproject() { return hook(&FileServices::event_getproject)(); }
// The project is handed over as it comes, without a null test here; a caller that gets it from
// hook_event_getproject has to consider that case itself.
inline int16_t hook_project_locatefile(object* project, char* name, int16_t* vol, uint32_t* type,
                                       const uint32_t* types, int16_t count, int32_t flags) {
  return hook(&FileServices::project_locatefile)(project, name, vol, type, types, count, flags);
}
inline int16_t hook_project_defaultfolder() {
  return hook(&FileServices::project_defaultfolder)();
}
inline int16_t hook_project_devicefolder() { return hook(&FileServices::project_devicefolder)(); }
inline object* hook_remote_pathsync() { return hook(&FileServices::remote_pathsync)(); }
inline bool hook_standalone() { return hook(&FileServices::standalone)(); }
inline void hook_packages_initpaths() { hook(&FileServices::packages_initpaths)(); }
inline void hook_filepreferences_update() { hook(&FileServices::filepreferences_update)(); }

}  // namespace zub
