// The platform utilities that need no toolkit: system information, file-type names and
// patterns, folders and processes.
#include "platform/cocoautils.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <mutex>

#include "kernel/files/filetypes.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "platform/appbundle.h"
#include "platform/language.h"
#include "platform/spawn.h"
#include "platform/userfolders.h"

namespace {

// The copy includes the terminator and belongs to the caller; it is null when memory runs out.
char* heap_text(const std::string& text) {
  auto* copy = static_cast<char*>(sysmem_newptr(long(text.size() + 1)));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// A folder of the system by its absolute name as a path id: 0, or -1 when it does not exist.
int16_t folder_id(const std::string& folder, int16_t* path) {
  // stat follows symbolic links, so a link to a folder is accepted. *path is written only on
  // success.
  struct stat st {};
  if (folder.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  char name[4096];
  int16_t id = 0;
  if (path_frompathname(folder.c_str(), &id, name) != 0) return -1;
  *path = id;
  return 0;
}

}  // namespace

// ---- System information ----

bool cocoa_utils_runninglion() { return false; }

long cocoa_utils_getfirstweekday() {
  // The calendar of the user's own time locale (the program itself runs in a fixed locale).
  locale_t user = newlocale(LC_TIME_MASK, "", nullptr);
  // Without a usable locale the answer is Sunday.
  if (!user) return 1;
  const char* first = nl_langinfo_l(_NL_TIME_FIRST_WEEKDAY, user);
  // Counted from the week's first listed day, which glibc's locales give as a Sunday.
  const long day = first ? long(static_cast<unsigned char>(first[0])) : 1;
  // The text read above belongs to the locale, so the locale is freed only after the day was taken
  // from it.
  freelocale(user);
  // A byte outside 1 to 7 is no weekday and falls back to Sunday.
  return day >= 1 && day <= 7 ? day : 1;
}

void cocoa_utils_getpreferredlanguage(char** code, char** name) {
  const std::string c = zub::platform::preferred_language();
  // Either pointer may be null when the caller wants only the other text.
  if (code) *code = heap_text(c);
  if (name) *name = heap_text(zub::platform::language_name(c.c_str()));
}

void cocoa_utils_getnameforlanguagecode(const char* code, char** name) {
  if (name) *name = heap_text(zub::platform::language_name(code ? code : ""));
}

long cocoa_utils_getscrollbarpreference() { return 1; }

void cocoa_utils_outputdebugstring(const char* text) { zub::syslog_line(text ? text : ""); }

// ---- File types and patterns ----

uint32_t cocoa_utils_string_to_ostype(const char* text) {
  const char* t = text ? text : "";
  // The starting values are what missing characters leave behind: "AB" gives 0x41420020. The bytes
  // are unsigned so that one above 127 does not spill into the higher ones when shifted.
  unsigned char c[4] = {0, 0, 0, ' '};
  for (int i = 0; i < 4 && t[i]; ++i) c[i] = static_cast<unsigned char>(t[i]);
  return uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | uint32_t(c[3]);
}

void cocoa_utils_typestopatterns(const uint32_t* types, long count, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  buffer[0] = '\0';
  // Counts the characters written without the terminator, which the size test below adds. With a
  // buffer of 8, "*.a" brings it to 3 and ",*.b" fits exactly (3 + 4 + 1); with 7 the text stays
  // "*.a".
  size_t used = 0;
  bool first = true;
  for (long i = 0; types && i < count; ++i) {
    symbol* suffixes[FILEFORMAT_MOST_SUFFIXES_A_TYPE] = {};
    int16_t n = 0;
    fileformat_typetosuffix(types[i], suffixes, &n);
    for (int16_t k = 0; k < n; ++k) {
      if (!suffixes[k] || !suffixes[k]->name[0]) continue;
      const std::string pattern = std::string(first ? "*" : ",*") + suffixes[k]->name;
      // A pattern that does not fit whole ends the text: no cut pattern is ever offered.
      if (used + pattern.size() + 1 > size) return;
      // The terminator is copied along with each pattern, so the buffer is a complete text
      // whenever the function returns.
      std::memcpy(buffer + used, pattern.c_str(), pattern.size() + 1);
      used += pattern.size();
      first = false;
    }
  }
}

std::vector<std::string> cocoa_utils_ostype_to_cfbundletypes(uint32_t type) {
  char name[5];
  fileformat_typetostring(type, name);
  name[4] = '\0';
  return {name};
}

std::string cocoa_utils_cfbundletype_extension(const char* typename_) {
  // Stays null when the type has no suffix, which gives the empty string.
  symbol* suffix = nullptr;
  fileformat_typetofirstsuffix(cocoa_utils_string_to_ostype(typename_), &suffix);
  return suffix ? suffix->name : "";
}

uint32_t cocoa_utils_cfbundletype_to_ostype(const char* typename_) {
  // An empty name has to be caught before the conversion, which would turn it into 0x00000020
  // instead of 0.
  if (!typename_ || !typename_[0]) return 0;
  const uint32_t type = cocoa_utils_string_to_ostype(typename_);
  symbol* suffixes[FILEFORMAT_MOST_SUFFIXES_A_TYPE] = {};
  int16_t n = 0;
  fileformat_typetosuffix(type, suffixes, &n);
  // A type counts as known when the table lists at least one suffix for it.
  return n > 0 ? type : 0;
}

// ---- Folders ----

int16_t cocoa_utils_appsupportfolderpath(int16_t* path) {
  return cocoa_utils_do_appsupportfolderpath(path, 0);
}

int16_t cocoa_utils_do_appsupportfolderpath(int16_t* path, long domain) {
  if (!path) return -1;
  return folder_id(domain == 0 ? zub::platform::config_folder() : "/etc/xdg", path);
}

void cocoa_utils_usersharedfolderpath(int16_t* path) {
  if (!path) return;
  int16_t id = 0;
  // An error is not reported; the caller can tell only by its own value being unchanged, so it
  // should set one beforehand.
  if (folder_id(zub::platform::shared_data_folder(), &id) == 0) *path = id;
}

// ---- Processes ----

long cocoa_utils_run_as_admin(const char*) { return 0; }

long cocoa_utils_relaunchzub() {
  const zub::platform::AppLocation where = zub::platform::app_location();
  // Everything the restart needs is checked before anything is started, so a failure up to here
  // changes nothing.
  if (!where.bundle || where.resources.empty()) return -1;
  const std::string relauncher = where.resources + "/relaunch";
  if (access(relauncher.c_str(), X_OK) != 0) return -1;
  // The new process must have started before "quit" is sent; the other way round, a failed start
  // would leave the user with no program. It is given the application's path and this process's
  // id.
  if (zub::platform::spawn_program({relauncher, where.app_file, std::to_string(getpid())}) != 0)
    return -1;
  if (void* program = gensym("zub")->thing) typedmess(program, gensym("quit"), 0, nullptr);
  return 0;
}

// ---- Panel filters ----

namespace zub::platform {

std::vector<std::string> panel_filters(const uint32_t* types, long count) {
  // Patterns that do not fit whole into this buffer are left out by cocoa_utils_typestopatterns,
  // so a very long list of types gives fewer filters.
  char patterns[1024];
  cocoa_utils_typestopatterns(types, count, patterns, sizeof patterns);
  std::vector<std::string> filters;
  std::string piece;
  // Ends one piece: blanks at both ends are cut off, and a piece that is empty or all blanks is
  // dropped, so two separators in a row add no filter.
  auto flush = [&] {
    const size_t a = piece.find_first_not_of(" \t");
    const size_t b = piece.find_last_not_of(" \t");
    if (a != std::string::npos) filters.push_back(piece.substr(a, b - a + 1));
    piece.clear();
  };
  for (const char* c = patterns; *c; ++c) {
    if (*c == ',' || *c == ';' || *c == ':')
      flush();
    else
      piece.push_back(*c);
  }
  // The last piece has no separator after it and would otherwise be lost.
  flush();
  return filters;
}

bool panel_shows(const std::vector<std::string>& filters, const char* name) {
  // No filters means no restriction, matching the "*" that the file panels use in that case.
  if (filters.empty()) return true;
  // One matching filter is enough. Case is ignored, so "*.txt" also shows "NOTES.TXT"; a null name
  // is matched as an empty one.
  for (const std::string& f : filters)
    if (fnmatch(f.c_str(), name ? name : "", FNM_CASEFOLD) == 0) return true;
  return false;
}

}  // namespace zub::platform
