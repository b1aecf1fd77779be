// Scoped settings for tests of the path layer: an injected volume table with a boot volume
// name, an environment variable, and the application folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/volumes.h"

namespace zub::test {

// The volume table and the boot volume's name for the life of the guard.
class VolumeTable {
 public:
  VolumeTable(std::vector<platform::Volume> table, const std::string& boot = "Boot");
  ~VolumeTable();
  VolumeTable(const VolumeTable&) = delete;
  VolumeTable& operator=(const VolumeTable&) = delete;

 private:
  std::string boot_;
};

// An environment variable set (or unset, with nullopt) for the life of the guard.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value);
  ~EnvVar();
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// The application folder for the life of the guard.
class AppFolder {
 public:
  explicit AppFolder(int16_t id);
  ~AppFolder();
  AppFolder(const AppFolder&) = delete;
  AppFolder& operator=(const AppFolder&) = delete;

 private:
  int16_t saved_;
};

// The path id of a folder given by its system path (registered on the way), 0 when none.
int16_t folder_id(const std::string& system_path);

}  // namespace zub::test
