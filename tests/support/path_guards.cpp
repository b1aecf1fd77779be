/*
 * Each guard reads the current setting in its constructor before changing it and writes that value
 * back in its destructor, so guards of one kind must end in the reverse order of their creation.
 */
#include "tests/support/path_guards.h"

#include <cstdlib>

#include "kernel/files/pathtable.h"
#include "platform/folderref.h"

namespace zub::test {

VolumeTable::VolumeTable(std::vector<platform::Volume> table, const std::string& boot)
    : boot_(platform::boot_volume_name()) {
  platform::inject_volumes(std::move(table));
  platform::set_boot_volume_name(boot);
}

VolumeTable::~VolumeTable() {
  platform::reset_volumes();
  platform::set_boot_volume_name(boot_);
}

EnvVar::EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
  // Copied at once, because setenv may invalidate the pointer from getenv. An unset variable
  // leaves `saved_` empty, which the destructor turns into unsetenv.
  if (const char* was = std::getenv(name)) saved_ = was;
  if (value) ::setenv(name, value->c_str(), 1);
  else ::unsetenv(name);
}

EnvVar::~EnvVar() {
  if (saved_) ::setenv(name_.c_str(), saved_->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

AppFolder::AppFolder(int16_t id) : saved_(path_getapppath()) { path_setapppath(id); }

AppFolder::~AppFolder() { path_setapppath(saved_); }

int16_t folder_id(const std::string& system_path) {
  platform::ItemRef ref;
  if (platform::ref_from_path(system_path.c_str(), true, &ref) != 0) return 0;
  return path_fromfsref(&ref);
}

}  // namespace zub::test
