// Starting other programs. A program is started with an argument vector, never through a shell,
// so no name, address or path handed to it can change what runs. Opening an address or a file in
// the desktop's default program goes through "xdg-open" here, and only for addresses that name
// a web page or a file.
#pragma once

#include <string>
#include <vector>

#include "kernel/services.h"

namespace zub::platform {

// Starts the program argv[0] (looked up in PATH when it holds no "/") with the arguments, its
// standard input from /dev/null, and does not wait for it (it is reaped when it ends): 0, or
// the error number of the failed start. Through the spawn hook below.
int spawn_program(const std::vector<std::string>& argv);

// Whether the address is one "xdg-open" may be given: it begins (ignoring case) with "http://",
// "https://" or "file:", and holds no control character.
bool openable_url(const char* url);
// Opens the address with "xdg-open" as its one argument: 0, the error number of a failed start,
// or EINVAL for an address openable_url refuses (nothing is started then).
int open_url(const char* url);

// The hook every start goes through. Default: posix_spawnp. Tests record the vectors instead.
struct SpawnServices {
  int (*spawn)(const std::vector<std::string>& argv);
};
SpawnServices& spawn_services();

}  // namespace zub::platform

namespace zub {
ZUB_SERVICE_TABLE(platform::SpawnServices)
}  // namespace zub
