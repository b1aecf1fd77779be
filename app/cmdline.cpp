#include "app/cmdline.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "app/hooks.h"
#include "kernel/files/pathnames.h"
#include "kernel/system/post.h"

namespace zub {

namespace {

std::string g_workfolder;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Trimmed of white space and of one pair of surrounding quotes.
std::string cleaned(const std::string& arg) {
  size_t b = 0, e = arg.size();
  while (b < e && is_blank(arg[b])) ++b;
  while (e > b && is_blank(arg[e - 1])) --e;
  if (e - b >= 2 && ((arg[b] == '"' && arg[e - 1] == '"') || (arg[b] == '\'' && arg[e - 1] == '\''))) {
    ++b;
    --e;
  }
  return arg.substr(b, e - b);
}

// "zfw_" and a number (the rest is not looked at).
bool ends_processing(const std::string& arg) {
  long n = 0;
  return arg == "/sms" || std::sscanf(arg.c_str(), "zfw_%ld", &n) == 1;
}

std::string absolute_from_workfolder(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  std::string base = cmdline_workfolder();
  if (base.empty()) return name;
  return (std::filesystem::path(base) / name).lexically_normal().string();
}

void open_document(const std::string& arg) {
  const std::string name = absolute_from_workfolder(arg);
  int16_t path = 0;
  char filename[MAX_PATH_CHARS];
  filename[0] = 0;
  if (path_frompathname(name.c_str(), &path, filename) != 0) {
    cpost("Zub: unable to open %s\n", arg.c_str());
    return;
  }
  // A file that is found but cannot be opened is reported by dropload itself. When it opens,
  // the welcome screen would be cancelled; this edition has none.
  zub::hook(&ShellHooks::dropload)(filename, path);
}

}  // namespace

void cmdline_set_workfolder(const std::string& folder) { g_workfolder = folder; }

const std::string& cmdline_workfolder() {
  if (g_workfolder.empty()) {
    char buf[4096];
    if (getcwd(buf, sizeof buf)) g_workfolder = buf;
  }
  return g_workfolder;
}

void processCommandLine(const std::vector<std::string>& args) {
  for (const std::string& raw : args) {
    const std::string arg = cleaned(raw);
    if (ends_processing(arg)) return;
    if (!arg.empty() && arg[0] == '-') continue;  // process numbers and other options
    if (arg.empty()) continue;
    open_document(arg);
  }
}

std::string cmdline_join(const std::vector<std::string>& args) {
  std::string joined;
  for (const std::string& a : args) {
    if (!joined.empty()) joined.push_back(' ');
    joined += a;
  }
  return joined;
}

}  // namespace zub
