/*
 * Lists the files of one search-path folder in a menu and loads the file behind a chosen command.
 * Listing fills a table that the command step reads, so a command has meaning only after a listing
 * and until the next one replaces the table.
 */
#include "app/prefeditors.h"

#include <cstring>

#include "app/prefservices.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/files/namedfolders.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/object.h"
#include "kernel/system/post.h"

namespace {

int16_t g_folder = 0;
bool g_looked = false;
hashtab* g_commands = nullptr;

int16_t editors_folder() {
  if (!g_looked) {
    // Set before the lookup, so a folder that wasn't found stays 0 and isn't searched for again
    // until the reset.
    g_looked = true;
    int16_t id = 0;
    if (nameinpath("preference-editors", &id) == 0) g_folder = id;
  }
  return g_folder;
}

}  // namespace

long prefeditors_filter(int16_t, const char* name) {
  return name && std::strstr(name, "Audio Status") ? -1 : 0;
}

void prefeditors_enumerate(object* menu, long base) {
  const int16_t folder = editors_folder();
  if (!folder) return;
  if (g_commands) object_free(g_commands);
  g_commands = hashtab_new(0);
  zub::hook(&zub::PrefServices::menu_enumerate_folder)(menu, base, folder, 6, &prefeditors_filter,
                                                      1, g_commands);
}

void prefeditors_fromcmd(long command) {
  post("prefeditors_fromcmd cmd %lx", static_cast<unsigned long>(command));
  // Without an earlier listing there is no table to look the command up in.
  if (!g_commands) return;
  char name[MAX_PATH_CHARS];
  name[0] = '\0';
  int16_t path = 0;
  if (zub::hook(&zub::PrefServices::menu_enumerate_getfile)(g_commands, command, name, &path) != 0)
    return;
  zub::hook(&zub::PrefServices::onecopy_fileload)(name, path);
}

namespace zub {

void prefeditors_reset_for_tests() {
  if (g_commands) object_free(g_commands);
  g_commands = nullptr;
  g_folder = 0;
  g_looked = false;
}

}  // namespace zub
