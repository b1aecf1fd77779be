/*
 * Keeps the recently used patchers and projects, fills menus with them, opens a chosen item and
 * stores both lists in a preference file. One shared State holds everything, and the lists are
 * read from the file on their first use. Filling a menu stores a command number in each item,
 * which is how a later menu choice finds its item, so enumeration has to come before a lookup by
 * command. The Extras menu works the same way with a table from command to file, rebuilt at each
 * enumeration from folders that are searched for once and again on request. Menu building and most
 * special file types go through replaceable service functions.
 */
#include "loader/recent.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/files/collective.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/namedfolders.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/prefmessages.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "loader/internal.h"
#include "loader/loader.h"
#include "loader/services.h"

namespace {

using zub::loader::TYPE_COLLECTIVE;
using zub::loader::TYPE_LESSON;
using zub::loader::TYPE_PROJECT;
using zub::loader::TYPE_PROJECTZIP;
using zub::loader::TYPE_RESCOLLECTIVE;

constexpr const char* kRecentFile = "recentitems.txt";

using List = std::vector<std::unique_ptr<t_recentitem>>;

struct ExtrasEntry {
  std::string name;
  int16_t path;
};

struct State {
  // Newest first: recent_add puts items at the front, and lines from the file are appended in the
  // order in which they were saved.
  List patchers, projects;
  bool inited = false;
  bool extras_found = false;
  std::vector<int16_t> extras_paths;
  std::map<long, ExtrasEntry> extras_entries;
  // Numbers for the default menu service, shared by both lists. They start at 1 because make_item
  // uses 0 for an item not yet put into a menu, and recent_reset does not set them back.
  long next_command = 1;
};

State& state() {
  static State s;
  return s;
}

// ---- the menu layer's defaults

void default_menu_clear(void*) {}
long default_menu_additem(void*, const char*) { return state().next_command++; }
void default_menu_enumerate_path(void*, int16_t, long, long (*)(int16_t, const char*),
                                 void (*)(long, const char*, int16_t)) {}

// ---- the lists

void read_message(void*, symbol* selector, long argc, atom* argv);

// The first use of the lists reads the file, so that a quit without any use keeps it as it was.
void ensure_inited() {
  State& s = state();
  if (s.inited) return;
  // Set before the read, because each line read arrives in append_from_file, which calls this
  // function again and would otherwise start the read over.
  s.inited = true;
  zub::prefmessages_read(kRecentFile, &read_message, nullptr);
}

List& list_for(uint32_t type) {
  // Only a plain project goes to the project list. Every other type, a zipped project included, is
  // kept with the patchers.
  return type == TYPE_PROJECT ? state().projects : state().patchers;
}

// Full names are interned symbols, so comparing pointers is enough.
List::iterator find_full(List& list, symbol* fullname) {
  for (auto it = list.begin(); it != list.end(); ++it)
    if ((*it)->fullname == fullname) return it;
  return list.end();
}

// A new item for an existing file, or null.
std::unique_ptr<t_recentitem> make_item(const char* name, int16_t path, uint32_t type,
                                        int64_t date) {
  if (!name || !*name || !type) return nullptr;
  char full[MAX_PATH_CHARS];
  if (path_topathname(path, name, full) != 0) return nullptr;
  auto item = std::make_unique<t_recentitem>();
  item->name = gensym(name);
  item->path = path;
  item->type = type;
  item->command = 0;
  // The full path identifies an item when duplicates are looked for, while the short name is what
  // the menu shows.
  item->fullname = gensym(full);
  item->date = date;
  return item;
}

// Whole seconds: 12999 milliseconds give 12.
int64_t now_seconds() { return zub::hook(&zub::TimeServices::wallclock_ms)() / 1000; }

// A line of the file: kept at the end of its list, unless the file is gone or already listed.
void append_from_file(List& list, symbol* type, symbol* pathname, long date) {
  // Called from outside, this brings in the saved lines first, so the new one lands behind them.
  // During the read itself it returns at once.
  ensure_inited();
  // A full list takes no more lines. As the file is ordered newest first, the ones left out are
  // the oldest.
  if (!type || !pathname || !*type->name || list.size() >= size_t(kRecentMost)) return;
  int16_t path = 0;
  char filename[MAX_PATH_CHARS];
  if (path_frompathname(pathname->name, &path, filename) != 0 || !filename[0]) return;
  uint32_t code = 0;
  fileformat_symtofiletype(type, &code);
  auto item = make_item(filename, path, code, date);
  // An item already listed keeps its place and date here, whereas recent_add moves it to the
  // front.
  if (!item || find_full(list, item->fullname) != list.end()) return;
  list.push_back(std::move(item));
}

void read_message(void*, symbol* selector, long argc, atom* argv) {
  static symbol* const s_file = gensym("recentfile");
  static symbol* const s_project = gensym("recentproject");
  // Messages with another selector, or without two leading symbols for type and path, are ignored.
  if ((selector != s_file && selector != s_project) || argc < 2 ||
      atom_gettype(&argv[0]) != ATYPE_SYMBOL || atom_gettype(&argv[1]) != ATYPE_SYMBOL)
    return;
  // The date is optional, and a line without one gets 0.
  const long date = argc > 2 && atom_gettype(&argv[2]) == ATYPE_LONG ? atom_getlong(&argv[2]) : 0;
  append_from_file(selector == s_file ? state().patchers : state().projects,
                   atom_getsym(&argv[0]), atom_getsym(&argv[1]), date);
}

void enumerate(List& list, void* menu) {
  ensure_inited();
  // The menu is emptied first, then each item receives the number of its new entry. Numbers from
  // an earlier enumeration are overwritten and no longer find anything reliably, so lookups belong
  // to the latest menu.
  zub::hook(&zub::loader::MenuServices::menu_clear)(menu);
  for (auto& item : list)
    item->command = int32_t(zub::hook(&zub::loader::MenuServices::menu_additem)(menu,
                                                                                item->name->name));
}

// The list keeps ownership of the result. The pointer dies when recent_add replaces or drops the
// item, or when the lists are reset.
t_recentitem* fromcmd(List& list, long command) {
  ensure_inited();
  for (auto& item : list)
    if (item->command == command) return item.get();
  return nullptr;
}

t_recentitem* fromname(List& list, const char* pathname) {
  ensure_inited();
  if (!pathname) return nullptr;
  for (auto& item : list)
    if (std::strcmp(item->fullname->name, pathname) == 0) return item.get();
  return nullptr;
}

void getlist(List& list, long* count, atom** atoms) {
  ensure_inited();
  // Both outputs are cleared first, so an empty list, a missing argument or a failed allocation
  // reads as no items.
  if (count) *count = 0;
  if (atoms) *atoms = nullptr;
  if (list.empty() || !count || !atoms) return;
  // The array comes from sysmem_newptr and passes to the caller, who has to release it. It holds
  // full path symbols, not pointers to the items.
  auto* out = static_cast<atom*>(sysmem_newptr(list.size() * sizeof(atom)));
  if (!out) return;
  for (size_t i = 0; i < list.size(); ++i) atom_setsym(&out[i], list[i]->fullname);
  *atoms = out;
  *count = long(list.size());
}

// Writes one message per item: zub, selector, type, full path, date. read_message expects the same
// order after the selector, so the two have to change together.
void write_list(binbuf* b, const List& list, const char* selector) {
  for (const auto& item : list) {
    // Room for the four characters of a type code and the terminator.
    char type[5];
    fileformat_typetostring(item->type, type);
    atom message[5];
    atom_setsym(&message[0], gensym("zub"));
    atom_setsym(&message[1], gensym(selector));
    atom_setsym(&message[2], gensym(type));
    atom_setsym(&message[3], item->fullname);
    atom_setlong(&message[4], int32_t(item->date));
    binbuf_insert(b, nullptr, 5, message);
  }
}

// ---- the Extras menu

bool english_interface() {
  // The application object is the one bound to the symbol "zub". Without a valid one the language
  // is null, which counts as English.
  void* program = gensym("zub")->thing;
  symbol* language =
      program && zub::object_valid(program) ? object_attr_getsym(program, gensym("translation"))
                                            : nullptr;
  // Without a language setting the interface is the built-in English one.
  return !language || !*language->name || std::strstr(language->name, "(en)");
}

void find_extras() {
  State& s = state();
  // Set even if no folder turns up, so that extras_enumerate does not repeat a fruitless search.
  // extras_update searches regardless of it.
  s.extras_found = true;
  s.extras_paths.clear();
  int16_t own = 0;
  // The second lookup runs only when the first fails, and if both fail the path goes back to 0.
  // With another interface language neither runs, which leaves only the folders from packages.
  if (english_interface() && path_sysnameinpath("extras", &own) != 0 &&
      nameinpath("extras", &own) != 0)
    own = 0;
  // The application's own folder has to come first, since extras_enumerate treats the first folder
  // differently from the rest.
  if (own) s.extras_paths.push_back(own);
  int16_t packages[64];
  const long n = zub::hook(&zub::FileServices::packages_subpaths)("extras", packages, 64);
  // The loop stops at the size of the array even if the service reports more folders than it could
  // store. Empty paths and a repeat of the application's own folder are left out.
  for (long i = 0; i < n && i < 64; ++i)
    if (packages[i] && packages[i] != own) s.extras_paths.push_back(packages[i]);
}

void add_extras_entry(long command, const char* name, int16_t path) {
  // A command number that is used again replaces its earlier entry.
  if (name) state().extras_entries[command] = {name, path};
}

}  // namespace

// ---- recent items

void recent_enumerate(void* menu) { enumerate(state().patchers, menu); }
void recent_project_enumerate(void* menu) { enumerate(state().projects, menu); }
t_recentitem* recent_fromcmd(long command) { return fromcmd(state().patchers, command); }
t_recentitem* recent_project_fromcmd(long command) { return fromcmd(state().projects, command); }
t_recentitem* recent_fromname(const char* p) { return fromname(state().patchers, p); }
t_recentitem* recent_project_fromname(const char* p) { return fromname(state().projects, p); }
void recent_getlist(long* count, atom** atoms) { getlist(state().patchers, count, atoms); }
void recent_project_getlist(long* count, atom** atoms) {
  getlist(state().projects, count, atoms);
}

// Types with an opener of their own are handled in the switch and return there. Whatever remains
// is loaded as an ordinary file and sent "vis".
void recent_openfile(const char* name, int16_t path, uint32_t type) {
  if (!name || !type) return;
  switch (type) {
    case TYPE_PROJECTZIP:
      zub::hook(&zub::loader::Services::project_unpack)(name, path);
      return;
    case TYPE_PROJECT:
      zub::hook(&zub::loader::Services::project_load)(name, path);
      return;
    case TYPE_COLLECTIVE:
    case TYPE_RESCOLLECTIVE:
      xpcoll_open(name, path, type, 1, 0, nullptr);
      return;
    case TYPE_LESSON:
      zub::hook(&zub::loader::Services::lesson_open)(name, path, 1);
      return;
    default:
      break;
  }
  // Catches a lesson recorded under some other type. The text is searched for anywhere in the
  // name, not only at its end.
  if (std::strstr(name, ".zublesson")) {
    zub::hook(&zub::loader::Services::lesson_open)(name, path, 1);
    return;
  }
  zub::loader::send_if_answered(fileload(name, path), "vis");
}

void recent_add(const char* name, int16_t path, uint32_t type, long) {
  // The saved items must be in place before the new one goes to the front, because a later read
  // would append behind it and find fewer free places.
  ensure_inited();
  auto item = make_item(name, path, type, now_seconds());
  if (!item) return;
  List& list = list_for(type);
  // The old item is erased before the new one is inserted, so opening a listed file again moves it
  // to the front with a new date and a command of 0 until the menu is next filled.
  if (auto it = find_full(list, item->fullname); it != list.end()) list.erase(it);
  list.insert(list.begin(), std::move(item));
  // Cuts from the back, where the oldest items are.
  if (list.size() > size_t(kRecentMost)) list.resize(size_t(kRecentMost));
}

void recent_recentfile(symbol* type, symbol* pathname, long date) {
  append_from_file(state().patchers, type, pathname, date);
}

void recent_recentproject(symbol* type, symbol* pathname, long date) {
  append_from_file(state().projects, type, pathname, date);
}

void recent_save(void) {
  ensure_inited();
  binbuf* b = binbuf_new();
  if (!b) return;
  // Both lists share one buffer. The selector alone tells them apart when the file is read back.
  write_list(b, state().patchers, "recentfile");
  write_list(b, state().projects, "recentproject");
  zub::prefmessages_write(kRecentFile, b);
  binbuf_free(b);
}

// ---- Extras

long extras_filter(int16_t, const char* name) {
  // 0 takes a file into the menu and -1 leaves it out.
  return name && std::strstr(name, ".zubpat") ? 0 : -1;
}

void extras_enumerate(void* menu) {
  State& s = state();
  if (!s.extras_found) find_extras();
  // Emptied before the folders are walked, as add_extras_entry fills it again during the calls
  // below.
  s.extras_entries.clear();
  if (s.extras_paths.empty()) {
    // With no folder the enumerating service is not called at all, so the old entries have to be
    // cleared here.
    zub::hook(&zub::loader::MenuServices::menu_clear)(menu);
    return;
  }
  // The first folder is passed 0 and each later one 8.
  for (size_t i = 0; i < s.extras_paths.size(); ++i)
    zub::hook(&zub::loader::MenuServices::menu_enumerate_path)(
        menu, s.extras_paths[i], i == 0 ? 0 : 8, &extras_filter, &add_extras_entry);
}

void extras_update(void) {
  // The folders are found again before the application is told to refresh, so that the rebuilt
  // menu sees the new ones.
  find_extras();
  void* program = gensym("zub")->thing;
  static symbol* const s_refreshmenu = gensym("refreshmenu");
  if (program && zub::object_valid(program) && zgetfn(program, s_refreshmenu))
    object_method(program, s_refreshmenu, gensym("extra"));
}

void extras_fromcmd(long command) {
  auto& entries = state().extras_entries;
  auto it = entries.find(command);
  if (it == entries.end()) return;
  const ExtrasEntry entry = it->second;  // the open may rebuild the table
  extras_openfile(entry.name.c_str(), entry.path);
}

void extras_fromname(const char* name) {
  if (!name) return;
  // The table is filled by extras_enumerate, so nothing is found before the menu has been built
  // once. The map is ordered, so of several matches the lowest command number wins.
  for (const auto& [command, entry] : state().extras_entries) {
    const size_t dot = entry.name.rfind('.');
    // The name may be given with or without its last suffix: "tool.zubpat" and "tool" both find
    // tool.zubpat, while "too" does not, because the stem must match in full.
    if (entry.name == name || (dot != std::string::npos && entry.name.compare(0, dot, name) == 0 &&
                               std::strlen(name) == dot)) {
      // Copied because opening the file may rebuild the table that `entry` refers to.
      const ExtrasEntry found = entry;
      extras_openfile(found.name.c_str(), found.path);
      return;
    }
  }
}

void extras_openfile(const char* name, int16_t path) {
  void* obj = onecopy_fileload(name, path);
  if (!obj || !zub::object_valid(obj)) return;
  // An Extras patcher does not appear in the window list.
  if (void* view = object_attr_getobj(obj, gensym("firstview")))
    object_attr_setlong(view, gensym("listwindow"), 0);
}

void* onecopy_fileload(const char* name, int16_t path) {
  if (!name) return nullptr;
  void* obj = fileload_unique(name, path, 0, 1);
  zub::loader::send_if_answered(obj, "vis");
  return obj;
}

namespace zub {

template <>
const loader::MenuServices& service_defaults<loader::MenuServices>() {
  static const loader::MenuServices s{.menu_clear = default_menu_clear,
                                      .menu_additem = default_menu_additem,
                                      .menu_enumerate_path = default_menu_enumerate_path};
  return s;
}

// The table in use begins as a copy of the defaults. Replacing a function through menu_services
// leaves the defaults as they were, so they can be put back.
template <>
loader::MenuServices& service_table<loader::MenuServices>() {
  static loader::MenuServices s = service_defaults<loader::MenuServices>();
  return s;
}

namespace loader {

MenuServices& menu_services() { return service_table<MenuServices>(); }

void recent_reset() {
  State& s = state();
  s.patchers.clear();
  s.projects.clear();
  // The next use of the lists reads the preference file again, and the next Extras menu searches
  // for its folders again.
  s.inited = false;
  s.extras_found = false;
  s.extras_paths.clear();
  s.extras_entries.clear();
}

void recent_parse(const char* text, size_t length) {
  // Set first, so that the lines of the given text do not trigger a read of the preference file.
  // They are added to whatever the lists already hold.
  state().inited = true;
  prefmessages_parse(text, length, &read_message, nullptr);
}

}  // namespace loader
}  // namespace zub
