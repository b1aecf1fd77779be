/*
 * Splits text names into a folder id and a file name, also for files that do not exist, and builds
 * names back from such pairs. Most outgoing forms start in path_topotentialname; the system path,
 * the UTF-16 text and the URL then pass its result through path_nameconform for the spelling they
 * need. The functions that look for an existing file go through zub::hook_locatefile first. No
 * state is kept here between calls, and the exported int16_t functions answer 0 for success.
 */
#include "kernel/files/potentialnames.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/symbol.h"
#include "kernel/files/filehooks.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/utf.h"

namespace {

// Spelt out as ranges so that the locale has no say; bytes of 0x80 and above, as in UTF-8
// sequences, fail and get encoded.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// A folder of the search path whose own name is the name's last one.
int16_t search_folder_named(const char* name) {
  // The comparison is exact, case included, and the first match in list order wins. 0 can mean
  // "none" because registered folders have negative ids. path_getname also fails for a folder
  // without a parent, so a volume root in the list is passed over.
  char last[MAX_PATH_CHARS];
  path_lastname(name, last);
  if (!last[0]) return 0;
  int16_t ids[4096];
  int32_t n = zub::pathlist_ids(PATHLIST_SEARCH, ids, 4096);
  for (int32_t i = 0; i < n && i < 4096; ++i) {
    char own[MAX_PATH_CHARS];
    if (path_getname(ids[i], own, nullptr) == 0 && std::strcmp(own, last) == 0) return ids[i];
  }
  return 0;
}

}  // namespace

// The whole name is tried first, so an existing file or folder gets the ordinary answer. Only when
// that fails is the last name split off, and then the folder part alone has to exist. A bare name
// that is not found fails, as it has no folder part to fall back on.
int16_t path_frompotentialpathname(const char* name, int16_t* path, char* filename) {
  if (filename) filename[0] = 0;
  if (!name) return -1;
  if (path_frompathname(name, path, filename) == 0) return 0;
  char folder[MAX_PATH_CHARS];
  char last[MAX_PATH_CHARS];
  path_splitnames(name, folder, last);
  if (!last[0] || !folder[0]) return -1;
  char inner[MAX_PATH_CHARS];
  int16_t id = 0;
  if (int16_t err = path_frompathname(folder, &id, inner)) return err;
  if (inner[0]) return -1;  // the folder part names a file
  if (path) *path = id;
  if (filename) std::memcpy(filename, last, std::strlen(last) + 1);
  return 0;
}

// Works on a copy of the table's entry, so the table lock is not held while the name is built. Id
// 0 means the default path; positive ids are refused by path_copy.
int16_t path_topotentialname(int16_t path, const char* name, char* dst, int16_t check) {
  if (!dst) return -1;
  dst[0] = 0;
  pathobject folder;
  if (!zub::path_copy(path, &folder)) return -1;
  return pathobject_topotentialname(&folder, name, dst, check);
}

int16_t path_topotentialunicodename(int16_t path, const char* name, uint16_t** out, long* length) {
  if (!out) return -1;
  *out = nullptr;
  if (length) *length = 0;
  char own[MAX_PATH_CHARS];
  char system[MAX_PATH_CHARS];
  if (int16_t err = path_topotentialname(path, name, own, 1)) return err;
  if (int16_t err = path_nameconform(own, system, PATH_STYLE_NATIVE, PATH_TYPE_SYSTEM)) return err;
  long units = 0;
  // The converted text is handed to the caller, who has to release it; nothing here frees it after
  // success.
  uint16_t* text = UTF8ToUnicode(system, &units);
  if (!text) return -1;
  *out = text;
  if (length) *length = units;
  return 0;
}

int16_t path_fromunicodepathname(const uint16_t* name, int16_t* path, char* filename,
                                 int16_t mustexist) {
  if (filename) filename[0] = 0;
  if (!name) return -1;
  char* text = UnicodeToUTF8(name, 0, nullptr);
  if (!text) return -1;
  int16_t err = mustexist ? path_frompathname(text, path, filename)
                          : path_frompotentialpathname(text, path, filename);
  // The UTF-8 text is a temporary of this call, released on success and failure alike, which is
  // why the result is kept in err first.
  sysmem_freeptr(text);
  return err;
}

int16_t path_toabsolutesystempath(int16_t path, const char* name, char* dst) {
  if (!dst) return -1;
  dst[0] = 0;
  char own[MAX_PATH_CHARS];
  char system[MAX_PATH_CHARS];
  if (int16_t err = path_topotentialname(path, name, own, 0)) return err;
  if (int16_t err = path_nameconform(own, system, PATH_STYLE_NATIVE, PATH_TYPE_SYSTEM)) return err;
  size_t n = std::strlen(system);
  // The terminator needs a byte too: 511 characters fit in the 512 bytes, 512 do not. dst is still
  // the empty text at this point.
  if (n >= size_t(SYSTEM_PATH_CHARS)) return -1;  // a path cut short names another file
  std::memcpy(dst, system, n + 1);
  return 0;
}

// Three attempts in order: a file found by the search, a search folder with that last name, then
// the name taken as a path itself. 1 means not found (or too long to try), -1 a bad argument or a
// found item whose name could not be built.
int16_t path_absolutepath(symbol** out, symbol* name, const uint32_t* types, int16_t count) {
  if (!out || !name || !name->name) return -1;
  char buffer[MAX_PATH_CHARS];
  size_t n = std::strlen(name->name);
  if (n >= sizeof buffer) return 1;
  // The search gets a writable copy, and the name it leaves there is joined to the folder. The
  // symbol's own text stays untouched for the later attempts.
  std::memcpy(buffer, name->name, n + 1);
  int16_t folder = 0;
  uint32_t type = 0;
  char result[MAX_PATH_CHARS];
  if (zub::hook_locatefile(buffer, &folder, &type, types, count) == 0) {
    if (path_topotentialname(folder, buffer, result, 1) != 0) return -1;
    *out = gensym(result);
    return 0;
  }
  if (int16_t id = search_folder_named(name->name)) {
    if (path_topotentialname(id, "", result, 1) != 0) return -1;
    *out = gensym(result);
    return 0;
  }
  int16_t id = 0;
  char file[MAX_PATH_CHARS];
  if (path_frompathname(name->name, &id, file) == 0 &&
      path_nameconform(name->name, result, PATH_STYLE_ZUB, PATH_TYPE_ABSOLUTE) == 0) {
    *out = gensym(result);
    return 0;
  }
  return 1;
}

int16_t path_tourl(const char* name, char* out) {
  if (!out) return -1;
  out[0] = 0;
  if (!name) return -1;
  size_t n = std::strlen(name);
  if (n >= size_t(MAX_PATH_CHARS)) return -1;
  char buffer[MAX_PATH_CHARS];
  std::memcpy(buffer, name, n + 1);
  std::string fragment;
  char* cut = std::strchr(buffer, '#');
  if (!cut) cut = std::strchr(buffer, '?');
  // With "help.html#intro" the search sees "help.html", and "#intro" is put back unencoded at the
  // end, so its "#" keeps its meaning in the URL.
  if (cut) {
    fragment = cut;
    *cut = 0;
  }
  int16_t folder = 0;
  uint32_t type = 0;
  if (zub::hook_locatefile(buffer, &folder, &type, nullptr, 0) != 0) return -1;
  char own[MAX_PATH_CHARS];
  char system[MAX_PATH_CHARS];
  if (path_topotentialname(folder, buffer, own, 1) != 0) return -1;
  if (path_nameconform(own, system, PATH_STYLE_SLASH, PATH_TYPE_BOOT) != 0) return -1;
  std::string url = "file://" + zub::url_encode_path(system) + fragment;
  // Checked after encoding, since one byte can become three.
  if (url.size() >= size_t(MAX_PATH_CHARS)) return -1;
  std::memcpy(out, url.c_str(), url.size() + 1);
  return 0;
}

namespace zub {

std::string url_encode_path(std::string_view path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    // Where char is signed, a byte such as 0xC3 would be negative and index outside hex; as
    // unsigned it gives 12 and 3, hence "%C3".
    auto c = static_cast<unsigned char>(ch);
    if (unreserved(c) || c == '/') {
      out.push_back(char(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace zub

void path_test(symbol* name) {
  // A missing name counts as the empty text.
  const char* text = name && name->name ? name->name : "";
  char result[MAX_PATH_CHARS];
  int16_t err = path_topotentialname(path_getdefault(), text, result, 1);
  post("result is %d", int(err));
  if (err == 0) post("filename is %s and vol is %d", text, 0);
}
