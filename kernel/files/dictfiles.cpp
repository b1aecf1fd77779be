#include "kernel/files/dictfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/files/fileops.h"
#include "kernel/files/pathtable.h"
#include "kernel/containers/jsonreader.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "platform/folderref.h"

namespace {

// The four-character file type of dictionary files.
constexpr uint32_t kTypeJSON = 0x4A534F4E;  // 'JSON'

}  // namespace

zub_err dictionary_write(dictionary* d, const char* filename, int16_t path) {
  if (!d || !filename) return ERR_GENERIC;
  jsonwriter* w = jsonwriter_new();
  if (!w) {
    object_error(nullptr, "error %d writing %s", int(ERR_GENERIC), filename);
    return ERR_GENERIC;
  }
  zub_err made = jsonwriter_writedictionary(w, d);
  char** text = nullptr;
  jsonwriter_getoutput(w, &text);
  if (made != ERR_NONE || !text) {
    // A text cut short would replace the file with less than the dictionary holds.
    object_free(w);
    object_error(nullptr, "error %d writing %s", int(ERR_GENERIC), filename);
    return ERR_GENERIC;
  }
  sysfile_handle* fh = nullptr;
  int16_t err = path_createsysfile(filename, path, kTypeJSON, &fh);
  if (err == 0 && !fh) err = -1;
  if (err != 0) {
    if (fh) sysfile_close(fh);
    object_free(w);
    object_error(nullptr, "error %d writing %s", int(err), filename);
    return err;
  }
  zub_err result = sysfile_writetextfile(fh, text, TEXT_LB_LF);
  sysfile_close(fh);
  object_free(w);
  return result;
}

namespace {

// A file's text as dictionary_read reads it, in a new handle (the caller's): 0, or the answer
// dictionary_read gives when the file cannot be opened or read.
zub_err read_file_text(const char* filename, int16_t path, char*** out) {
  *out = nullptr;
  sysfile_handle* fh = nullptr;
  int16_t err = path_opensysfile(filename, path, &fh, 1);
  if (err == 0 && !fh) err = -1;
  if (err != 0) {
    if (fh) sysfile_close(fh);
    return err;
  }
  char** text = sysmem_newhandle(0);
  zub_err rerr = text ? sysfile_readtextfile(fh, text, 0, TEXT_NULL_TERMINATE) : ERR_GENERIC;
  sysfile_close(fh);
  if (rerr != 0 || !text || sysmem_handlesize(text) < 1) {
    if (text) sysmem_freehandle(text);
    return rerr ? rerr : ERR_GENERIC;
  }
  *out = text;
  return 0;
}

void* new_reader() {
  return object_new_imp(gensym("nobox"), gensym("jsonreader"), nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr);
}

// What follows the parse of a file's text: the answer `parsed`, with a dictionary in `result`
// handed out in *d, or the error reported.
zub_err finish_parse(void* reader, const char* filename, char* text, zub_err parsed,
                     const atom& result, dictionary** d) {
  if (parsed != ERR_NONE) {
    char* message = nullptr;
    object_method(reader, gensym("errorstring"), text, &message);
    cpost("dictionary_read error in %s:\n%s\n", filename, message ? message : "");
    if (message) sysmem_freeptr(message);
  } else if (result.type == ATYPE_OBJECT && result.value.w_obj) {
    object* o = result.value.w_obj;
    if (object_class(o) == zub::dictionary_class())
      *d = reinterpret_cast<dictionary*>(o);
    else
      object_free(o);
  }
  return parsed;
}

// Parses a file's text with `reader` as dictionary_read does: the answer, with a dictionary
// handed out in *d, or the error reported.
zub_err parse_file_text(void* reader, const char* filename, char* text, dictionary** d) {
  atom result{};
  result.type = ATYPE_NOTHING;
  auto parsed =
      zub_err(reinterpret_cast<intptr_t>(object_method(reader, gensym("parse"), text, &result)));
  return finish_parse(reader, filename, text, parsed, result, d);
}

}  // namespace

zub_err dictionary_read(const char* filename, int16_t path, dictionary** d) {
  if (!d) return ERR_GENERIC;
  *d = nullptr;
  if (!filename) return ERR_GENERIC;
  char** text = nullptr;
  if (zub_err err = read_file_text(filename, path, &text)) return err;
  void* reader = new_reader();
  if (!reader) {
    sysmem_freehandle(text);
    return ERR_GENERIC;
  }
  zub_err parsed = parse_file_text(reader, filename, *text, d);
  object_free(reader);
  sysmem_freehandle(text);
  return parsed;
}

namespace zub {

FolderDictionaryReader::FolderDictionaryReader(int16_t path) : path_(path) {}

FolderDictionaryReader::~FolderDictionaryReader() {
  if (folder_ >= 0) ::close(folder_);
  if (reader_) object_free(reader_);
  if (text_) sysmem_freeptr(text_);
}

// What path_opensysfile and sysfile_readtextfile do for a plain regular file named exactly so in
// the folder, without finding the folder again: its bytes up to the size it has when opened.
// False, with nothing to undo, for anything else.
bool FolderDictionaryReader::read_plain(const char* filename) {
  if (!looked_) {
    looked_ = true;
    // A collective's "folder" is no folder on disk.
    pathobject folder;
    if (path_ <= 0 && path_copy(path_, &folder)) {
      std::string where = platform::full_path(folder.ref);
      folder_ = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
  }
  if (folder_ < 0 || !platform::is_plain_name(filename)) return false;
  // A link is followed as the platform layer follows it, not here; a pipe is left to it too,
  // without waiting here for a writer (the flag changes nothing for a regular file).
  int fd = ::openat(folder_, filename, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < INT32_MAX;
  long size = ok ? long(st.st_size) : 0;
  if (ok && size + 1 > room_) {
    char* bigger = static_cast<char*>(text_ ? sysmem_resizeptr(text_, size_t(size) + 1)
                                            : sysmem_newptr(size_t(size) + 1));
    if (bigger) {
      text_ = bigger;
      room_ = size + 1;
    } else {
      ok = false;
    }
  }
  long got = 0;
  while (ok && got < size) {
    ssize_t r = ::read(fd, text_ + got, size_t(size - got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ok = false;
    if (r <= 0) break;  // an early end keeps what was read
    got += long(r);
  }
  ::close(fd);
  if (!ok) return false;
  text_[got] = 0;
  g_zub_file_error.store(0);  // as path_opensysfile leaves it after opening a file
  return true;
}

zub_err FolderDictionaryReader::read(const char* filename, dictionary** d) {
  if (!d) return ERR_GENERIC;
  *d = nullptr;
  if (!filename) return ERR_GENERIC;
  char** handle = nullptr;
  char* text = nullptr;
  if (read_plain(filename)) {
    text = text_;
  } else {
    if (zub_err err = read_file_text(filename, path_, &handle)) return err;
    text = *handle;
  }
  if (!reader_) {
    reader_ = new_reader();
  } else {
    jsonreader_rewind(static_cast<jsonreader*>(reader_));
  }
  zub_err parsed = ERR_GENERIC;
  if (reader_) {
    // The reader is the folder reader's own: its "parse" method is called directly, without
    // being looked up by name for every file.
    atom result{};
    result.type = ATYPE_NOTHING;
    const zub_err answer = jsonreader_parse(static_cast<jsonreader*>(reader_), text, &result);
    parsed = finish_parse(reader_, filename, text, answer, result, d);
  }
  if (handle) sysmem_freehandle(handle);
  return parsed;
}

}  // namespace zub
