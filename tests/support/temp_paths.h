// A path layer over a private temporary folder, installed as the kernel's file hooks while
// alive: path id 0 (the default) and the non-zero id `kFolderId` both name the folder; names are resolved inside it and may name
// sub-folders ("sub/file") but never leave it (no absolute names, no ".." step, no symbolic
// link as the last step). Every hook leaves its result in g_zub_file_error. The folder and
// everything in it is deleted when the object goes.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/services.h"

namespace zub::test {

class TempPaths {
 public:
  TempPaths();
  ~TempPaths();
  TempPaths(const TempPaths&) = delete;
  TempPaths& operator=(const TempPaths&) = delete;

  // A path id other than the default that names the folder, for callers that refuse id 0.
  static constexpr int16_t kFolderId = -2;

  // The folder's absolute path, and the absolute path of a name inside it.
  const std::string& folder() const { return folder_; }
  std::string path(const std::string& name) const;

  // Direct access for fixtures and checks.
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

  // What the last path_setexistingfile recorded (empty after it was cleared), and the type of
  // the last file created.
  const std::string& existing() const { return existing_; }
  uint32_t last_type() const { return last_type_; }

 private:
  static TempPaths* current();
  // The absolute path of a name of folder `path`, or an error code when it is refused.
  int16_t resolve(const char* name, int16_t path, std::string* out) const;

  static int16_t opensysfile(const char* name, int16_t path, sysfile_handle** fh, int16_t perm);
  static int16_t createsysfile(const char* name, int16_t path, uint32_t type,
                               sysfile_handle** fh);
  static int16_t setexistingfile(const char* name, int16_t path);
  static int16_t overwritefile(const char* tmpname, int16_t path, const char* dstname,
                               uint32_t type);
  static int16_t deletefile(const char* name, int16_t path);
  static int16_t topathname(int16_t path, const char* name, char* out);
  static int16_t toabsolutesystempath(int16_t path, const char* name, char* out);
  // The full path of the name in the path (the path itself for no name) into `out`; -1 when it
  // does not resolve, does not fit, or (with `must_exist`) names nothing.
  static int16_t full_path(int16_t path, const char* name, char* out, bool must_exist);
  static int16_t getdefault();

  std::string folder_;
  std::string existing_;
  uint32_t last_type_ = 0;
  FileServices previous_;
};

}  // namespace zub::test
