// The dynamic symbols of ELF files, read with nm, for tests of what the program exports and what
// its plug-ins need.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <string>

namespace zub::test {

// Names of the dynamic symbols of an ELF file, defined or undefined, without version suffixes.
// Weak undefined references (the C runtime's optional hooks) need nobody and are left out.
inline std::set<std::string> dynamic_symbols(const std::string& path, bool undefined = false) {
  std::set<std::string> names;
  const std::string cmd = std::string("nm -D ") +
                          (undefined ? "--undefined-only" : "--defined-only") + " '" + path + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return names;
  char line[1024];
  while (fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    const auto sp = s.rfind(' ');
    if (sp == std::string::npos) continue;
    if (undefined && sp >= 1 && s[sp - 1] == 'w') continue;
    std::string name = s.substr(sp + 1);
    if (auto at = name.find('@'); at != std::string::npos) name.resize(at);
    names.insert(name);
  }
  pclose(p);
  return names;
}

// The file of the loaded library holding that address, or empty.
inline std::string library_of(void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || !info.dli_fname) return {};
  return info.dli_fname;
}

}  // namespace zub::test
