// A private temporary folder registered in the path table and made the default path (path id
// 0) while the object lives, so that files named without a folder land in it. The previous
// default comes back, and the folder and everything in it are deleted, when the object goes.
#pragma once

#include <cstdint>
#include <string>

namespace zub::test {

class TempPaths {
 public:
  TempPaths();
  ~TempPaths();
  TempPaths(const TempPaths&) = delete;
  TempPaths& operator=(const TempPaths&) = delete;

  // The folder's absolute system path, and the system path of a name inside it.
  const std::string& folder() const { return folder_; }
  std::string path(const std::string& name) const;
  // The folder's path id.
  int16_t id() const { return id_; }

  // Direct access for fixtures and checks (names may hold "/" for sub-folders here).
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // Makes a sub-folder (and the folders above it); answers its system path.
  std::string mkdir(const std::string& name) const;

 private:
  std::string folder_;
  int16_t id_ = 0;
  int16_t previous_ = 0;
};

}  // namespace zub::test
