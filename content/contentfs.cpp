/*
 * Translates between path ids and system paths, and wraps the listing, reading, copying, deleting
 * and dating of files for the content layer. Failure comes back as an empty string, 0 or false,
 * and the std::filesystem calls take an error_code instead of throwing on a file error. Existence,
 * kind and date are taken with lstat, so they describe a link itself, while reading and copying go
 * through to its target. Dates count seconds from 1904 and are stored in dictionaries as decimal
 * text.
 */
#include "content/contentfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "kernel/containers/dictionary.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "platform/folderref.h"

namespace zub::content {

namespace {
// Seconds from 1 January 1904 to 1 January 1970.
constexpr uint64_t kContentfsEpochOffset = 2082844800ULL;
}  // namespace

// Only an absolute path is looked up; a relative or empty one gives 0 before the platform is
// asked.
int16_t folder_id_of(const std::string& system_path) {
  if (system_path.empty() || system_path[0] != '/') return 0;
  platform::ItemRef ref;
  if (platform::ref_from_path(system_path.c_str(), true, &ref) != 0) return 0;
  if (!ref.is_dir()) return 0;
  return zub::path_register(ref);
}

int16_t child_folder_id(int16_t parent, const std::string& name) {
  pathobject folder;
  if (!parent || !zub::path_copy(parent, &folder)) return 0;
  pathobject sub;
  if (pathobject_subfolder(&folder, name.c_str(), &sub) != 0) return 0;
  return pathobject_genpath_dir(&sub);
}

std::string system_path_of(int16_t id) {
  if (id == 0) return {};
  char buffer[4096];
  if (!zub::path_syspath(id, buffer, sizeof buffer)) return {};
  // Trailing slashes go so that callers can append "/" and a name: "/a/b//" becomes "/a/b", while
  // "/" alone stays.
  std::string out(buffer);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::vector<DirEntry> list_folder(const std::string& system_path) {
  std::vector<DirEntry> out;
  DIR* d = ::opendir(system_path.c_str());
  // A folder that cannot be opened looks the same to the caller as an empty one.
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    // Skips exactly "." and ".."; other names with a leading dot, such as ".git" or "..a", are
    // kept.
    if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
      continue;
    DirEntry entry;
    entry.name = e->d_name;
    // The entry's own kind from the listing when the file system gives it, else from lstat.
    if (e->d_type != DT_UNKNOWN) {
      entry.link = e->d_type == DT_LNK;
      entry.folder = e->d_type == DT_DIR;
    } else {
      struct stat st;
      // If this fails too, the entry is still listed, with both flags false.
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.link = S_ISLNK(st.st_mode);
        entry.folder = S_ISDIR(st.st_mode);
      }
    }
    out.push_back(std::move(entry));
  }
  ::closedir(d);
  // readdir gives no fixed order; this one compares bytes, so "B" comes before "a".
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

// A trailing slash would make lstat resolve a link, so the path must come without one.
bool is_real_folder(const std::string& system_path) {
  struct stat st;
  return ::lstat(system_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A link whose target is gone still counts as existing.
bool exists_path(const std::string& system_path) {
  struct stat st;
  return ::lstat(system_path.c_str(), &st) == 0;
}

bool read_file(const std::string& system_path, std::string* out) {
  out->clear();
  std::ifstream in(system_path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  in.seekg(0);
  out->resize(size_t(size));
  in.read(out->data(), size);
  return bool(in) || in.eof();
}

bool remove_tree(const std::string& system_path) {
  std::error_code ec;
  // remove_all removes a symbolic link itself, never what it points to.
  std::filesystem::remove_all(std::filesystem::path(system_path), ec);
  // A path that was already missing counts as success.
  return !ec && !exists_path(system_path);
}

uint64_t modification_1904(const std::string& system_path) {
  struct stat st;
  if (::lstat(system_path.c_str(), &st) != 0 || st.st_mtime < 0) return 0;
  return uint64_t(st.st_mtime) + kContentfsEpochOffset;
}

uint64_t now_1904() {
  // Whole seconds, rounded down: 1999 ms counts as 1, giving 2082844801.
  const int64_t ms = zub::hook(&zub::TimeServices::wallclock_ms)();
  return ms < 0 ? 0 : uint64_t(ms / 1000) + kContentfsEpochOffset;
}

bool copy_file(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}

// out is written only on success, so a caller's default survives a missing or malformed date.
bool dictionary_date(dictionary* d, const char* key, uint64_t* out) {
  atom a;
  if (!d || dictionary_getatom(d, gensym(key), &a) != 0) return false;
  if (a.type == ATYPE_LONG) {
    if (a.value.w_long < 0) return false;
    *out = uint64_t(a.value.w_long);
    return true;
  }
  if (a.type == ATYPE_FLOAT) {
    const double v = double(a.value.w_float);
    // The limit lies just under 2^64, which keeps the conversion defined; the negated test also
    // turns away NaN.
    if (!(v >= 0.0 && v < 1.8e19)) return false;
    *out = uint64_t(v);
    return true;
  }
  const char* text = nullptr;
  if (a.type == ATYPE_SYMBOL && a.value.w_sym) text = a.value.w_sym->name;
  if (!text && dictionary_getstring(d, gensym(key), &text) != 0) text = nullptr;
  if (!text || !*text) return false;
  uint64_t v = 0;
  for (const char* p = text; *p; ++p) {
    // Stops before v * 10 + 9 could pass 64 bits: the largest v let through is
    // 1844674407370955160.
    if (*p < '0' || *p > '9' || v > (UINT64_MAX - 9) / 10) return false;
    v = v * 10 + uint64_t(*p - '0');
  }
  *out = v;
  return true;
}

void dictionary_setdate(dictionary* d, const char* key, uint64_t date) {
  if (!d) return;
  // Removing the entry first lets the text replace a number left by an older copy.
  dictionary_deleteentry(d, gensym(key));
  dictionary_appendstring(d, gensym(key), std::to_string(date).c_str());
}

std::string lower_ascii(const std::string& text) {
  std::string out = text;
  // Tests byte ranges instead of the locale, so the bytes of UTF-8 sequences pass unchanged.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

}  // namespace zub::content
