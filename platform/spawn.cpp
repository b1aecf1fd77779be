/*
 * Starts other programs without waiting for them and opens URLs through the desktop's "xdg-open".
 * open_url checks the URL and calls spawn_program, which goes through the `spawn` entry of a
 * service table; default_spawn is that entry's default.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <thread>

extern char** environ;

namespace zub::platform {

namespace {

// Returns 0 once the child is started, or an errno value; the child's own exit status is
// discarded.
int default_spawn(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return EINVAL;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // The argument vector must end with a null pointer. The others point into `argv`, which outlives
  // the spawn call.
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child gets an empty standard input instead of sharing this process's.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return err;
  // The child is not waited for here; a thread of its own reaps it when it ends.
  std::thread([pid] {
    int status = 0;
    // Without this wait the ended child would stay a zombie; a signal only interrupts the wait, so
    // it is repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}

}  // namespace

SpawnServices& spawn_services() { return service_table<SpawnServices>(); }

int spawn_program(const std::vector<std::string>& argv) {
  return hook(&SpawnServices::spawn)(argv);
}

bool openable_url(const char* url) {
  if (!url) return false;
  for (const char* c = url; *c; ++c)
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) return false;
  // Schemes match in either case. Text starting with "-" is refused too, so xdg-open cannot take
  // it for an option.
  return strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0 ||
         strncasecmp(url, "file:", 5) == 0;
}

int open_url(const char* url) {
  if (!openable_url(url)) return EINVAL;
  // The URL travels as one argument with no shell between, so characters such as "&" need no
  // quoting.
  return spawn_program({"xdg-open", url});
}

}  // namespace zub::platform

namespace zub {

template <>
const platform::SpawnServices& service_defaults<platform::SpawnServices>() {
  static const platform::SpawnServices s{.spawn = platform::default_spawn};
  return s;
}
template <>
platform::SpawnServices& service_table<platform::SpawnServices>() {
  // A writable copy: replacing an entry here leaves the defaults as they were.
  static platform::SpawnServices s = service_defaults<platform::SpawnServices>();
  return s;
}

}  // namespace zub
