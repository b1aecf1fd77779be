// The menu interface: the menu system started from the interface file, menus enabled for the
// window in front, the Window menu, snippet menus, user commands and key commands.
#include "app/interface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/jmenu.h"
#include "app/program.h"
#include "app/prefservices.h"
#include "app/sysmenu.h"
#include "kernel/containers/atomarray.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/string.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/namedfolders.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/files/appfolders.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

namespace {

// Its address is published through a symbol in interface_init, so code outside can read and write
// it directly. Its type and its static storage must stay as they are.
int32_t g_snaptogrid = 0;
// While this is on, the state of the window in front is ignored and the six edit commands are kept
// enabled by interface_setmenus_default.
bool g_editmenu_override = false;
bool g_optionsdirty = false;

// Symbols are interned, so a name is compared by pointer. Collecting them here saves a gensym
// lookup each time the menus are updated.
struct InterfaceSymbols {
  symbol* openrecent = gensym("openrecent");
  symbol* tracestep = gensym("tracestep");
  symbol* tracecontinue = gensym("tracecontinue");
  symbol* traceabort = gensym("traceabort");
  symbol* tracepause = gensym("tracepause");
  symbol* getassoc = gensym("getassoc");
  symbol* traceenable = gensym("traceenable");
  symbol* tracedisable = gensym("tracedisable");
  symbol* stopscheduler = gensym("stopscheduler");
  symbol* resume = gensym("resume");
  symbol* removeallwiretaps = gensym("removeallwiretaps");
  symbol* minimize = gensym("minimize");
  symbol* restore = gensym("restore");
  symbol* refresh = gensym("refresh");
  symbol* prev = gensym("prev");
  symbol* openrecentproject = gensym("openrecentproject");
  symbol* newproj = gensym("newproj");
  symbol* owner = gensym("owner");
  symbol* window = gensym("window");
  symbol* close = gensym("close");
  symbol* canclose = gensym("canclose");
  symbol* selectwindow = gensym("selectwindow");
  symbol* jwind = gensym("jwind");
  symbol* windowmenu = gensym("windowmenu");
  symbol* windowsubmenu = gensym("windowsubmenu");
  symbol* listwindow = gensym("listwindow");
  symbol* visible = gensym("visible");
  symbol* title = gensym("title");
  symbol* getwind = gensym("getwind");
  symbol* movetomainscreen = gensym("movetomainscreen");
  symbol* bringtofront = gensym("bringtofront");
  symbol* menubar = gensym("menubar");
  symbol* windowmenuindex = gensym("windowmenuindex");
  symbol* nobox = gensym("nobox");
  symbol* pastefrom_box = gensym("pastefrom_box");
  symbol* pastefrom_dsp = gensym("pastefrom_dsp.selv");
  symbol* pastefrom_kyv = gensym("pastefrom_kyv.selv");
  symbol* context_box = gensym("patchercontextmenu_box");
  symbol* context_dsp = gensym("patchercontextmenu_dsp.selv");
  symbol* context_kyv = gensym("patchercontextmenu_kyv.selv");
};
const InterfaceSymbols& isyms() {
  static const InterfaceSymbols s;
  return s;
}

// Turns a stored pointer into an object only if the object is still valid, else null. Windows and
// other objects can be freed while something here still holds their address, so pointers that were
// kept go through this before use.
object* live(void* x) { return x && zub::object_valid(x) ? static_cast<object*>(x) : nullptr; }

object* program_object() { return live(gensym("zub")->thing); }

// The paste-from flags of the three snippet context menus.
bool g_pastefrom_built[3] = {false, false, false};

// ---- the Window menu's list ----

struct WindowItem {
  // Not owned. The title beside it is a copy, so sorting does not ask the window for it again.
  object* window;
  std::string title;
};
// Working list of interface_listwindows, which empties it and lets interface_addwindow fill it
// during the walk over the windows.
std::vector<WindowItem> g_windowlist;

// The menu title of a window: its "title", or "<untitled>".
std::string window_menutitle(object* window) {
  symbol* t = object_attr_getsym(window, isyms().title);
  return t && t->name[0] ? t->name : "<untitled>";
}

// Adapts interface_addwindow to the three arguments the window iteration passes; only the last,
// the window, is used.
void* add_window_of(void*, void*, void* window) {
  interface_addwindow(static_cast<object*>(window));
  return nullptr;
}

// Calls the window class's list service "iterate" with the function (owner, argument, window).
void iterate_windows(method fn, void* arg) {
  // If the window class has not been loaded there can be nothing to list, so the function simply
  // is not called.
  zubclass* c = class_getifloaded(isyms().nobox, isyms().jwind);
  if (!c) return;
  method iterate = class_method(c, gensym("iterate"));
  if (!iterate) return;
  // The call takes a fixed block of eight words. The first two carry the function and its
  // argument, and the rest are zero.
  const intptr_t words[8] = {reinterpret_cast<intptr_t>(fn), reinterpret_cast<intptr_t>(arg)};
  zub::call_direct(iterate, nullptr, words);
}

// ---- user commands ----

hashtab* g_usercommands = nullptr;    // group -> (name -> record)
hashtab* g_insertobj = nullptr;       // class name -> command name
hashtab* g_instructions = nullptr;    // record (as a symbol of its address) -> text

// Tables that hold records or nested tables are made with owns true. The two tables whose values
// are symbols pass false, because symbols are shared and do not belong to the table.
hashtab* readonly_table(bool owns) {
  hashtab* t = hashtab_new(0);
  if (t) {
    hashtab_readonly(t, 1);
    if (!owns) hashtab_flags(t, 2);
  }
  return t;
}

// The key of a record in the instruction table.
symbol* record_key(object* record) {
  char key[40];
  std::snprintf(key, sizeof key, "%p", static_cast<void*>(record));
  return gensym(key);
}

// Goes through two tables, first the group and then the name within it. A missing table, group or
// name gives null.
object* lookup_command(symbol* group, symbol* name) {
  if (!g_usercommands || !group || !name) return nullptr;
  void* table = nullptr;
  if (hashtab_lookup(g_usercommands, group, &table) != 0 || !table) return nullptr;
  void* record = nullptr;
  if (hashtab_lookup(static_cast<hashtab*>(table), name, &record) != 0) return nullptr;
  return static_cast<object*>(record);
}

// A record starts with the argument count and a zero, then the kind at index 2 and its arguments
// from index 3. The atoms handed back belong to the record. A short record, or one whose kind is
// not a symbol, gives null.
symbol* record_kind(object* record, atom** atoms, long* count) {
  long ac = 0;
  atom* av = nullptr;
  atomarray_getatoms(reinterpret_cast<atomarray*>(record), &ac, &av);
  if (atoms) *atoms = av;
  if (count) *count = ac;
  return ac >= 3 && av[2].type == ATYPE_SYMBOL ? av[2].value.w_sym : nullptr;
}

}  // namespace

// ---- the menu interface ----

void interface_linkfunctions() { (void)isyms(); }

void interface_init() {
  // Done before the folder is looked for, so the flag is reachable even when no interface file can
  // be loaded.
  gensym("g_zub_snaptogrid")->thing = &g_snaptogrid;
  interface_linkfunctions();
  int16_t folder = 0;
  if (path_sysnameinpath("interfaces", &folder) != 0 || folder == 0) {
    zub::syslog_line("no interfaces folder, you are in serious trouble!");
    return;
  }
  jmenu_init();
  jmenu_interface_fromfile("zubinterface.json", folder);
  // The fixed ids can only be given after the file is loaded, because jmenu_command_setid looks
  // the command up by its message and does nothing when it is not found.
  jmenu_command_setid(gensym("quit"), long(zub::fourcc("quit")));
  jmenu_command_setid(gensym("about"), long(zub::fourcc("abou")));
  jmenu_command_setid(gensym("preferences"), long(zub::fourcc("pref")));
  // The application menu's quit item names the application.
  if (t_jcommand* quit = jcommand_lookup(gensym("quit"))) {
    char title[1024];
    std::snprintf(title, sizeof title, zub::str_tr("Quit %s"), "Zub");
    // The label is changed on the command for items made from it later, and then the text is set
    // through the menu code for those that exist already.
    quit->label = gensym(title);
    jmenu_command_settext(gensym("quit"), title);
  }
}

object* interface_gettopwindow() {
  zubprogram* p = zub_program();
  return p ? live(p->activewindow) : nullptr;
}

object* interface_gettopnonfloatingwindow() {
  zubprogram* p = zub_program();
  return p ? live(p->activenonfloatingwindow) : nullptr;
}

long interface_process(long id, object* window) { return jmenu_process(id, window); }

// With no usable window, commands aimed at the owner or the window are switched off. The edit
// commands are switched on afterwards, so that the override wins over the disabling just above.
void interface_setmenus_default() {
  jmenu_command_enableall_fortarget(isyms().owner, 0);
  jmenu_command_enableall_fortarget(isyms().window, 0);
  if (g_editmenu_override)
    for (const char* c : {"cut", "copy", "paste", "undo", "redo", "selectall"})
      jmenu_command_enable(gensym(c), 1);
}

// Enables commands for the target window and, when a platform menu is given, refreshes that menu
// too. Without a menu only the command states change.
void interface_setmenus_forwindow(object* window, t_jm* sysmenu) {
  if (g_editmenu_override) {
    interface_setmenus_default();
    return;
  }
  const InterfaceSymbols& s = isyms();
  // A target window set in the menu code goes before the window passed in. Either may be gone by
  // now, hence the two checks.
  object* target = live(jmenu_gettargetwind());
  if (!target) target = live(window);
  t_jmenu* record = nullptr;
  if (sysmenu) {
    record = zub::menus::record_of(sysmenu);
    // A platform menu without a valid record is left alone, and no command state is touched for
    // it.
    if (!record) return;
  }
  object* assoc = nullptr;
  if (target) {
    if (object_classname(target) == s.jwind)
      jmenu_command_enableall_fortarget(s.window, 1);
    else
      interface_setmenus_default();
    assoc = live(object_method(target, s.getassoc));
    // The method is looked for first, so a window that has no "canclose" counts as one that cannot
    // be closed.
    const bool canclose = zgetfn(target, s.canclose) && object_method(target, s.canclose);
    jmenu_command_enable(s.close, canclose ? 1 : 0);
    jmenu_command_enable(s.selectwindow,
                         target != zub::hook(&zub::InterfaceServices::topwindow)() ? 1 : 0);
  } else {
    interface_setmenus_default();
  }
  if (record) {
    jmenu_update(record, assoc);
    // Windows open, close and change their titles at any time, so their list is invalidated
    // whenever one of the two window menus is updated.
    if (record->id == s.windowmenu || record->id == s.windowsubmenu)
      jmenu_command_invalidate(s.window, nullptr, nullptr);
  }
}

// Leaves out windows that are hidden or that ask not to be listed. Called for each window during
// the walk started by interface_listwindows.
void interface_addwindow(object* window) {
  if (!live(window)) return;
  if (!object_attr_getchar(window, isyms().listwindow) || !object_attr_getchar(window, isyms().visible))
    return;
  g_windowlist.push_back({window, window_menutitle(window)});
}

// Rebuilds the command's items from nothing: the old ones are cleared, the windows collected,
// sorted, and added again in order.
void interface_listwindows(t_jmenu* menu, t_jcommand* command) {
  g_windowlist.clear();
  jmenu_clearenums(menu, command);
  iterate_windows(zub::direct_method<&add_window_of>(), nullptr);
  // Compares bytes, so "Zebra" comes before "apple". Windows with equal titles keep the order in
  // which the class listed them.
  std::stable_sort(g_windowlist.begin(), g_windowlist.end(),
                   [](const WindowItem& a, const WindowItem& b) {
                     return std::strcmp(a.title.c_str(), b.title.c_str()) < 0;
                   });
  for (const WindowItem& w : g_windowlist) {
    t_jmenuitem* item = nullptr;
    jmenu_addenum2(menu, command, w.title.c_str(), &item);
    // The item carries the window's address as a number, with no hold on the window.
    // interface_selectwindow_fromcmd checks it before use.
    if (item) item->data = long(reinterpret_cast<intptr_t>(w.window));
  }
}

void interface_selectwindow_fromcmd(long id) {
  const InterfaceSymbols& s = isyms();
  t_jmenuitem* item = jmenuitem_fromid(id);
  // The window was stored when the menu was built: it may have closed since.
  object* stored = item ? live(reinterpret_cast<void*>(intptr_t(item->data))) : nullptr;
  if (stored) {
    object* wind = nullptr;
    // The window may come back through the pointer argument or as the method's result. The
    // argument is preferred when it was filled in.
    void* answer = object_method(stored, s.getwind, &wind);
    object* top = live(wind ? wind : answer);
    if (top) {
      // With Option held the window is moved to the main screen first, and then brought to the
      // front like any other.
      if (zub::hook(&zub::InterfaceServices::optiondown)()) object_method(top, s.movetomainscreen);
      object_method(top, s.bringtofront);
    }
  }
  // Sent even if the window has gone, since the menu bar object wants the chosen item's number and
  // not the window.
  interface_menubar_process(id);
}

void interface_menubar_process(long id) {
  t_jmenuitem* item = jmenuitem_fromid(id);
  object* bar = live(isyms().menubar->thing);
  if (!item || !bar) return;
  atom a;
  atom_setlong(&a, item->itemnum);
  typedmess(bar, isyms().windowmenuindex, 1, &a);
}

// Invalidates the paste-from command of a context menu the first time that menu is shown, and not
// again until interface_clear_pastefrom resets the flags. The two arrays run in parallel: the menu
// at index 1 goes with the command at index 1.
void interface_update_enuerated_menus(t_jmenu* record) {
  if (!record) return;
  const InterfaceSymbols& s = isyms();
  const symbol* contexts[3] = {s.context_box, s.context_dsp, s.context_kyv};
  symbol* commands[3] = {s.pastefrom_box, s.pastefrom_dsp, s.pastefrom_kyv};
  for (int i = 0; i < 3; ++i)
    if (record->id == contexts[i] && !g_pastefrom_built[i]) {
      g_pastefrom_built[i] = true;
      jmenu_command_invalidate(commands[i], nullptr, program_object());
    }
}

// Adds one submenu for each snippet folder: package "clippings" first, then the user's snippets,
// then package "snippets".
void interface_listclippings_withhashtab_andfilter(t_jmenu* menu, t_jcommand* command,
                                                   hashtab** table, const char* /*filter*/,
                                                   symbol* context) {
  if (!menu || !command) return;
  // A table passed in by address is freed and replaced by an empty one, so the caller must not
  // keep the old pointer. It collects entries from all the folders below.
  if (table) {
    if (*table) object_free(*table);
    *table = hashtab_new(0);
  }
  std::vector<int16_t> folders;
  int16_t found[64];
  auto packages = zub::hook(&zub::PrefServices::packages_subpathlist);
  long n = packages("clippings", 1, found, 64);
  // The count is held between 0 and 64, the size of the array, so that a larger or negative answer
  // cannot lead to reading outside it.
  folders.insert(folders.end(), found, found + std::clamp<long>(n, 0, 64));
  const int16_t user = path_userzubfolder();
  int16_t snippets = 0;
  if (user && path_getpath(user, "snippets", &snippets) == 0) folders.push_back(snippets);
  n = packages("snippets", 0, found, 64);
  folders.insert(folders.end(), found, found + std::clamp<long>(n, 0, 64));
  const int16_t support = path_getsupportpath();
  for (int16_t folder : folders) {
    char name[MAX_FILENAME_CHARS];
    int16_t container = 0;
    if (path_getname(folder, name, &container) != 0) continue;
    char containername[MAX_FILENAME_CHARS];
    int16_t grandparent = 0;
    if (path_getname(container, containername, &grandparent) != 0) containername[0] = '\0';
    std::string label = containername;
    // The submenu is named after the folder's container, and the container's own parent goes into
    // the id, so equal names in different places stay apart. The user and support folders get a
    // fixed label and use their own path instead.
    int16_t idpath = grandparent;
    if (container == user) {
      label = "User Snippets";
      idpath = container;
    } else if (container == support) {
      label = "TQ8";
      idpath = container;
    }
    char id[1200];
    // A container "Foo" whose parent has path 12, listed for the context "box", gives
    // "enumeratepath_Foo_box_12". The context is part of the id because each context has its own
    // submenus.
    std::snprintf(id, sizeof id, "enumeratepath_%s_%s_%d", label.c_str(),
                  context ? context->name : "", int(idpath));
    t_jmenu* sub = jmenu_lookup(gensym(id));
    const bool made = sub == nullptr;
    if (made) sub = jmenu_new(gensym(id), gensym(label.c_str()), gensym(""), 0);
    if (!sub) continue;
    jmenu_enumerate_path_db(sub, command, folder, 11, nullptr, 0, table ? *table : nullptr,
                            context ? context->name : "");
    // A submenu found by its id was attached when it was made. It is only filled again, since
    // adding it once more would show it twice.
    if (made) jmenu_addsubmenu(menu, sub, command);
  }
}

symbol* interface_lookupinsertobj(symbol* classname) {
  if (!g_insertobj || !classname) return nullptr;
  symbol* name = nullptr;
  if (hashtab_lookupsym(g_insertobj, classname, &name) != 0) return nullptr;
  return name;
}

// Menu and zoom keys work in any name space, and in "box" every record does. Elsewhere an
// insertobj record counts only if its class exists in that name space, and other kinds are off.
long interface_keycommand_enabled(object* record, symbol* name_space) {
  if (!record) return 0;
  atom* av = nullptr;
  long ac = 0;
  symbol* kind = record_kind(record, &av, &ac);
  if (kind == gensym("keycommandmenu") || kind == gensym("zoomkey")) return 1;
  if (name_space == gensym("box")) return 1;
  if (kind == gensym("insertobj") && ac >= 4 && av[3].type == ATYPE_SYMBOL)
    return class_findbyname(name_space, av[3].value.w_sym) ? 1 : 0;
  return 0;
}

void interface_editmenuoverride_enable(long flag) { g_editmenu_override = flag != 0; }

namespace zub {

int32_t interface_snaptogrid() { return g_snaptogrid; }
bool interface_editmenuoverride() { return g_editmenu_override; }

// ---- what the program object's handlers need of this file ----

void interface_set_snaptogrid(int32_t n) { g_snaptogrid = n; }
void interface_set_optionsdirty(bool on) { g_optionsdirty = on; }
bool interface_optionsdirty() { return g_optionsdirty; }

void interface_clear_pastefrom() {
  for (bool& b : g_pastefrom_built) b = false;
}

// "definecommand name group kind args...".
void interface_definecommand(long argc, atom* argv) {
  if (argc < 3 || argv[0].type != ATYPE_SYMBOL || argv[1].type != ATYPE_SYMBOL) return;
  symbol* name = argv[0].value.w_sym;
  symbol* group = argv[1].value.w_sym;
  // The record is as long as the arguments, because the name and group make way for a count and a
  // zero. For "name group insertobj button" it becomes 1, 0, insertobj, button.
  std::vector<atom> record(size_t(argc - 2 + 2));
  atom_setlong(&record[0], int32_t(argc - 3));
  atom_setlong(&record[1], 0);
  for (long i = 2; i < argc; ++i) record[size_t(i)] = argv[i];
  if (!g_usercommands) g_usercommands = readonly_table(true);
  void* table = nullptr;
  // A group gets its table with its first command. Storing under an existing name makes the later
  // definition the one that is found.
  if (hashtab_lookup(g_usercommands, group, &table) != 0 || !table) {
    table = readonly_table(true);
    hashtab_store(g_usercommands, group, table);
  }
  atomarray* a = atomarray_new(long(record.size()), record.data());
  if (!a) return;
  hashtab_store(static_cast<hashtab*>(table), name, a);
  // Commands that insert an object are also entered under the object's class, so that
  // interface_lookupinsertobj can go from the class back to the command. The last definition for a
  // class is the one kept.
  if (argv[2].type == ATYPE_SYMBOL && argv[2].value.w_sym == gensym("insertobj") && argc >= 4 &&
      argv[3].type == ATYPE_SYMBOL) {
    if (!g_insertobj) g_insertobj = readonly_table(false);
    hashtab_storesym(g_insertobj, argv[3].value.w_sym, name);
  }
}

// Takes the group first and the name second, the reverse of the order in interface_definecommand.
object* interface_lookupcommand(long argc, atom* argv) {
  if (argc < 2 || argv[0].type != ATYPE_SYMBOL || argv[1].type != ATYPE_SYMBOL) return nullptr;
  return lookup_command(argv[0].value.w_sym, argv[1].value.w_sym);
}

// Arguments are the group, the name and the text. The command has to be defined already, because
// the text is stored under its record; otherwise nothing is kept.
void interface_defineinstructions(long argc, atom* argv) {
  if (argc < 3 || argv[2].type != ATYPE_SYMBOL) return;
  object* record = interface_lookupcommand(argc, argv);
  if (!record) return;
  if (!g_instructions) g_instructions = readonly_table(false);
  hashtab_storesym(g_instructions, record_key(record), argv[2].value.w_sym);
}

symbol* interface_lookupinstructions(long argc, atom* argv) {
  object* record = interface_lookupcommand(argc, argv);
  if (!record || !g_instructions) return nullptr;
  symbol* text = nullptr;
  if (hashtab_lookupsym(g_instructions, record_key(record), &text) != 0) return nullptr;
  return text;
}

void interface_reset_for_tests() {
  g_snaptogrid = 0;
  g_optionsdirty = false;
  g_editmenu_override = false;
  interface_clear_pastefrom();
  g_windowlist.clear();
  for (hashtab** t : {&g_usercommands, &g_insertobj, &g_instructions}) {
    if (*t) object_free(*t);
    *t = nullptr;
  }
}

namespace {
object* interface_default_topwindow() { return nullptr; }
bool interface_default_no() { return false; }
void interface_default_nothing() {}
}  // namespace

InterfaceServices& interface_services() { return service_table<InterfaceServices>(); }

template <>
const InterfaceServices& service_defaults<InterfaceServices>() {
  // Harmless answers for running without windows. Every member is set, so the menu code can call
  // through the table without testing for null.
  static const InterfaceServices s{.topwindow = interface_default_topwindow,
                                   .inside_titleset = interface_default_no,
                                   .optiondown = interface_default_no,
                                   .minimizeall = interface_default_nothing,
                                   .bringalltofront = interface_default_nothing};
  return s;
}
template <>
InterfaceServices& service_table<InterfaceServices>() {
  // Starts as a copy of the defaults. The window code replaces members in this copy, and the
  // defaults stay unchanged.
  static InterfaceServices s = service_defaults<InterfaceServices>();
  return s;
}

}  // namespace zub
