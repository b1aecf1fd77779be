// Dictionaries as JSON files: writing one, reading one, and reading many files of one folder.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct dictionary;

// Writes the dictionary as a JSON file of type 'JSON' (line feeds): 0; the file layer's code
// after the console error "error %d writing %s" when the file cannot be created; -1 when the
// text cannot be made or written (reported the same way).
ZUB_API zub_err dictionary_write(dictionary* d, const char* filename, int16_t path);
// Reads a JSON file: 0 with a new dictionary in *d (the caller's), or 0 and null when the file
// holds an array; the file layer's code when it cannot be opened; -1 when the text is no JSON
// (reported on the system log as "dictionary_read error in <name>:" and the reader's message)
// or no reader can be made. *d is null unless a dictionary is handed out.
ZUB_API zub_err dictionary_read(const char* filename, int16_t path, dictionary** d);

namespace zub {

// dictionary_read of many files of one folder, one after another (a folder of style files): the
// same dictionaries, answers, console errors and last file error, file by file. The folder is
// found once and a plain regular file is opened and read relative to it, and one reader parses
// every file; any other file (a link, a name that only matches in another case or form, a
// collective's folder, anything that fails) is opened as dictionary_read opens it.
class FolderDictionaryReader {
 public:
  explicit FolderDictionaryReader(int16_t path);
  ~FolderDictionaryReader();
  FolderDictionaryReader(const FolderDictionaryReader&) = delete;
  FolderDictionaryReader& operator=(const FolderDictionaryReader&) = delete;

  zub_err read(const char* filename, dictionary** d);

 private:
  bool read_plain(const char* filename);

  int16_t path_;
  int folder_ = -1;  // the folder, open; -1 until it is (or when it can't be)
  bool looked_ = false;
  void* reader_ = nullptr;  // made on the first parse
  char* text_ = nullptr;    // the last plain file's bytes, NUL-terminated
  long room_ = 0;
};

}  // namespace zub
