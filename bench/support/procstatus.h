// A field of a process's status file (/proc/<pid>/status or /proc/self/status), such as VmRSS
// or VmHWM, for the benchmarks that report resident memory.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace zub::bench {

// The value of `field` in kB in the status file `file`, or -1.
inline long status_kb(const std::string& file, const char* field) {
  std::ifstream in(file);
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.compare(0, key.size(), key) == 0)
      return std::strtol(line.c_str() + key.size(), nullptr, 10);
  return -1;
}

}  // namespace zub::bench
