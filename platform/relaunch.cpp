// The relauncher: started by Zub with the application bundle's folder and Zub's process id, it
// waits until that process has ended (at most a minute), then starts the bundle's program anew.
// Everything goes through argument vectors; nothing is read from the environment but PATH.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Whether the process has ended: gone, or a zombie nobody has reaped yet.
bool ended(pid_t pid) {
  if (kill(pid, 0) != 0) return errno == ESRCH;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
  FILE* f = std::fopen(path, "r");
  if (!f) return true;
  char line[512] = {};
  const bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  if (!read) return true;
  const char* close = std::strrchr(line, ')');
  return close && close[1] == ' ' && close[2] == 'Z';
}

// "Zub.app" -> "Zub".
std::string program_name(const std::string& bundle) {
  std::string name = bundle;
  while (!name.empty() && name.back() == '/') name.pop_back();
  if (const size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0) name.resize(name.size() - 4);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: relaunch <application bundle> <process id>\n");
    return 2;
  }
  char* end = nullptr;
  const long pid = std::strtol(argv[2], &end, 10);
  if (!end || *end != '\0' || pid <= 1) return 2;
  for (int waited = 0; waited < 600 && !ended(pid_t(pid)); ++waited) usleep(100 * 1000);
  const std::string bundle = argv[1];
  const std::string program = bundle + "/Contents/Linux/" + program_name(bundle);
  char* const args[] = {const_cast<char*>(program.c_str()), nullptr};
  execv(program.c_str(), args);
  std::perror("relaunch");
  return 1;
}
