// The parts of the path system and of the subsystems around it that are reached through the
// file hooks (kernel/services.h), so that tests can put doubles in their place; an empty hook
// answers as an absent part does.
#pragma once

#include <cstdint>

#include "kernel/services.h"

namespace zub {

inline void hook_path_init_step(int step) {
  if (auto f = file_services().path_init_step) f(step);
}
inline int16_t hook_supportpath() {
  auto f = file_services().path_getsupportpath;
  return f ? f() : 0;
}
inline int16_t hook_tempfolder() {
  auto f = file_services().path_tempfolder;
  return f ? f() : 0;
}
inline int16_t hook_userzubfolder() {
  auto f = file_services().path_userzubfolder;
  return f ? f() : 0;
}
inline int16_t hook_sysnameinpath(const char* name) {
  auto f = file_services().path_sysnameinpath;
  return f ? f(name) : 0;
}
inline int16_t hook_xpcoll_openfile(const char* name, int16_t vol, sysfile_handle** fh,
                                    int16_t perm) {
  auto f = file_services().xpcoll_openfile;
  if (f) return f(name, vol, fh, perm);
  if (fh) *fh = nullptr;
  return -1;
}
inline int16_t hook_xpcoll_getfiletype(const char* name, int16_t vol, uint32_t* type) {
  auto f = file_services().xpcoll_getfiletype;
  if (f) return f(name, vol, type);
  if (type) *type = 0;
  return -1;
}
inline void* hook_image_surface_from_file(const char* name, int16_t path) {
  auto f = file_services().image_surface_from_file;
  return f ? f(name, path) : nullptr;
}
inline int16_t hook_locatefile(char* name, int16_t* vol, uint32_t* type, const uint32_t* types,
                               int16_t count) {
  auto f = file_services().locatefile_extended;
  if (f) return f(name, vol, type, types, count);
  if (vol) *vol = 0;
  return -1;
}

inline int16_t hook_event_locatefile_collectiveload(char* name, int16_t* vol, uint32_t* type,
                                                   const uint32_t* types, int16_t count) {
  auto f = file_services().event_locatefile_collectiveload;
  return f ? f(name, vol, type, types, count) : 1;
}
inline int16_t hook_xpcoll_filesearch(const char* name, int16_t vol, int16_t* outvol,
                                      uint32_t* type, const uint32_t* types, int16_t count,
                                      int16_t* lowpriority) {
  if (lowpriority) *lowpriority = 0;
  auto f = file_services().xpcoll_filesearch;
  return f ? f(name, vol, outvol, type, types, count, lowpriority) : -1;
}
inline int16_t hook_xpcoll_fileisresource(int16_t vol) {
  auto f = file_services().xpcoll_fileisresource;
  return f ? f(vol) : 0;
}
inline int16_t hook_xpcoll_pathname(int16_t vol, int16_t* outpath, char* outname) {
  auto f = file_services().xpcoll_pathname;
  return f ? f(vol, outpath, outname) : -1;
}
inline int16_t hook_collective_temppath(object* patcher) {
  auto f = file_services().collective_temppath;
  return f ? f(patcher) : 0;
}
inline object* hook_event_getproject() {
  auto f = file_services().event_getproject;
  return f ? f() : nullptr;
}
inline int16_t hook_project_locatefile(object* project, char* name, int16_t* vol, uint32_t* type,
                                       const uint32_t* types, int16_t count, int32_t flags) {
  auto f = file_services().project_locatefile;
  return f ? f(project, name, vol, type, types, count, flags) : -1;
}
inline int16_t hook_project_defaultfolder() {
  auto f = file_services().project_defaultfolder;
  return f ? f() : 0;
}
inline int16_t hook_project_devicefolder() {
  auto f = file_services().project_devicefolder;
  return f ? f() : 0;
}
inline object* hook_remote_pathsync() {
  auto f = file_services().remote_pathsync;
  return f ? f() : nullptr;
}
inline bool hook_standalone() {
  auto f = file_services().standalone;
  return f ? f() : false;
}
inline void hook_packages_initpaths() {
  if (auto f = file_services().packages_initpaths) f();
}
inline void hook_filepreferences_update() {
  if (auto f = file_services().filepreferences_update) f();
}
inline int16_t hook_open_dialog(char* name, int16_t* path, uint32_t* type, const uint32_t* types,
                                int16_t count) {
  auto f = file_services().open_dialog;
  return f ? f(name, path, type, types, count) : -1;
}
inline int16_t hook_saveasdialog(char* name, int16_t* path, uint32_t* type, const uint32_t* types,
                                 int16_t count) {
  auto f = file_services().saveasdialog_extended;
  return f ? f(name, path, type, types, count) : -1;
}
inline void hook_saveas_promptset(const char* prompt) {
  if (auto f = file_services().saveas_promptset) f(prompt);
}

}  // namespace zub
