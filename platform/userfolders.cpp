/*
 * Works out each folder afresh at every call from the environment, the password database and the
 * user-dirs file, and keeps no state. The Desktop and Documents folders start from home_folder,
 * look for their key through user_dir and fall back to a name under home. The settings folder
 * needs home only when its variable gives no absolute path, and the shared data folder never needs
 * it. Trailing slashes are cut from the folders taken from outside, but a lone "/" stays.
 */
#include "platform/userfolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zub::platform {

namespace {

// The value of `key` in user-dirs.dirs: a quoted text that begins with "$HOME/" or "/".
std::string user_dir(const char* key, const std::string& home) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string file = (config && config[0] == '/') ? std::string(config) : home + "/.config";
  file += "/user-dirs.dirs";
  FILE* f = std::fopen(file.c_str(), "r");
  if (!f) return {};
  std::string found;
  char line[4096];
  size_t keylen = std::strlen(key);
  while (std::fgets(line, sizeof line, f)) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    // The test for "=" keeps a longer key that merely begins with this one from matching.
    if (std::strncmp(p, key, keylen) != 0 || p[keylen] != '=') continue;
    p += keylen + 1;
    if (*p != '"') continue;
    ++p;
    const char* end = std::strchr(p, '"');
    if (!end) continue;
    std::string value(p, size_t(end - p));
    // With home "/home/ann", "$HOME/Desk" becomes "/home/ann/Desk" and "$HOME" alone the home
    // folder, while "$HOMES/x" is not expanded. The loop reads on after a match, so the last
    // usable line for a key wins.
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
      found = home + value.substr(5);
    } else if (!value.empty() && value[0] == '/') {
      found = value;
    }
  }
  std::fclose(f);
  while (found.size() > 1 && found.back() == '/') found.pop_back();
  return found;
}

std::string named_folder(const char* key, const char* fallback) {
  std::string home = home_folder();
  if (home.empty()) return {};
  std::string dir = user_dir(key, home);
  // A home of "/" is dropped here so that the result is "/Desktop" and not "//Desktop".
  if (dir.empty()) dir = (home == "/" ? std::string() : home) + "/" + fallback;
  return dir;
}

}  // namespace

std::string home_folder() {
  std::string home;
  if (const char* env = std::getenv("HOME"); env && env[0] == '/') {
    home = env;
  } else {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it knows no limit, hence the fixed size. The text fields of pw point
    // into buf, so home must copy the folder before buf goes.
    std::vector<char> buf(size > 0 ? size_t(size) : 16384);
    passwd pw;
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
      home = found->pw_dir;
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

std::string desktop_folder() { return named_folder("XDG_DESKTOP_DIR", "Desktop"); }

std::string documents_folder() { return named_folder("XDG_DOCUMENTS_DIR", "Documents"); }

std::string config_folder() {
  std::string dir;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
    dir = config;
  } else {
    std::string home = home_folder();
    if (home.empty()) return {};
    dir = (home == "/" ? std::string() : home) + "/.config";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string shared_data_folder() {
  // Relative entries are ignored, as the base-directory rules ask.
  if (const char* dirs = std::getenv("XDG_DATA_DIRS"); dirs && *dirs) {
    std::string all(dirs);
    size_t pos = 0;
    // "share::/opt/share/:/usr/share" gives "/opt/share": the relative and the empty part are
    // passed over.
    while (pos <= all.size()) {
      size_t end = all.find(':', pos);
      if (end == std::string::npos) end = all.size();
      std::string dir = all.substr(pos, end - pos);
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      if (!dir.empty() && dir[0] == '/') return dir;
      pos = end + 1;
    }
  }
  return "/usr/local/share";
}

}  // namespace zub::platform
