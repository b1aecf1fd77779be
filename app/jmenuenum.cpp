// Enumerated menus: items made at run time by a command's enumerating object, from folders and
// from callbacks; clearing and refilling them; folder watchers; popups of menu records and the
// proxy popup of a list of names.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "app/jmenu_internal.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/linklist.h"
#include "kernel/files/fileref.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/filewatcher.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"

namespace zub::menus {

namespace {

// Folder submenus nest at most this deep.
constexpr int kMostFolderDepth = 16;

// Both class pointers stay null until init_classes has run, so any function that allocates one of
// these objects must call it first.
zubclass* g_watcher_class = nullptr;
zubclass* g_proxy_class = nullptr;

// One watched folder of a command. jcommand_watchpath makes it and lists it in the command's
// watchers; the file watcher reports to it with "filechanged".
struct t_pathwatcher {
  object ob;
  t_jcommand* command;
  int16_t path;
  long value;
  // The file watcher started for the folder. This object owns it, and watcher_free releases it.
  void* watcher;
};

// Stands in as both enumerating object and target of a proxy popup: it fills the menu from the
// names, then receives the choice.
struct t_menuproxy {
  object ob;
  long count;
  // Borrowed from the caller of jmenu_proxy_popup, which frees the proxy before it returns; the
  // class has no free method, so the array is left alone.
  symbol** names;
  // Index into names, counting separators and null entries too; -1 until proxy_invoke finds a
  // match.
  long chosen;
};

// Used on pointers that may not be an object at all, such as a symbol's bound thing or the answer
// to a message; the caller then needs to test for null alone.
object* live_object(void* x) { return x && zub::object_valid(x) ? static_cast<object*>(x) : nullptr; }

// Removes one item from its menu: its platform item (found before any item of this clearing was
// removed, since positions move) goes, and the item is freed.
void remove_item(t_jmenu* menu, t_jmenuitem* item, t_jm* p) {
  // The platform item is searched for by pointer because earlier removals have shifted the
  // positions. Positions count from 1, so a match at index 2 is deleted as position 3. With a null
  // p only the record goes.
  auto* sys = reinterpret_cast<t_jm*>(menu->sysmenu);
  if (p && sys) {
    for (size_t i = 0; i < sys->items->size(); ++i)
      if ((*sys->items)[i] == p) {
        sysmenu_deleteitem(sys, long(i + 1));
        break;
      }
  }
  // The record leaves the menu's list before it is freed, so the list never holds a freed item.
  linklist_chuckobject(menu->items, item);
  item_free(item);
}

// jmenuitem_clear: one item of the command in the menu.
void clear_item(t_jmenuitem* item, t_jcommand* command, t_jmenu* menu, t_jm* p) {
  // Items of other commands in the same menu are left alone, which lets several enumerations and
  // fixed commands share one menu.
  if (item->command != command) return;
  if (item->kind == JMENUITEM_KIND_SUBMENU) {
    t_jmenu* sub = item->submenu;
    if (sub) {
      Tables& t = tables();
      // The table entry is erased only when it still points to this submenu; another menu
      // registered since under the same id keeps its entry.
      if (auto it = t.menus.find(sub->id); it != t.menus.end() && it->second == sub)
        t.menus.erase(it);
      // Recurses through clear_item, so folder submenus nested further down are cleared before
      // their parent is freed.
      jmenu_clearenums(sub, command);
    }
    // The platform item is unlinked from the submenu before it is deleted, since the submenu is
    // disposed of separately below.
    if (p) p->submenu = nullptr;
    remove_item(menu, item, p);
    // A folder's generated submenu has no other holder: it goes too.
    if (sub && (sub->flags & JMENU_FLAG_FOLDERSUBMENU)) menu_free(sub);
    return;
  }
  if (item->kind != JMENUITEM_KIND_COMMAND) return;
  // This is the item that carries a command's own submenu. It loses the link but keeps its place
  // in the menu, so that enumerate can find it with item_of_command and hang the new submenu on
  // it.
  if (item->submenu) {
    item->submenu = nullptr;
    if (p) p->submenu = nullptr;
    return;
  }
  // A holder whose submenu is already detached also stays, for the same reason: the next fill
  // reuses it at its old position.
  if ((item->flags & JMENUITEM_FLAG_HOLDER) && (command->flags & JCOMMAND_FLAG_OWNSUBMENU)) return;
  remove_item(menu, item, p);
}

// The enumerating object fills the menu: through its owner when the owner answers the message,
// else by message, else a placeholder.
void ask_to_fill(t_jmenu* menu, t_jcommand* command) {
  // The target is whatever object is bound to the enumtarget symbol at this moment, which is why
  // jmenu_command_invalidate and jmenu_proxy_popup bind the symbol before the menu is filled.
  object* target = command->enumtarget ? live_object(command->enumtarget->thing) : nullptr;
  if (!target) {
    t_jmenuitem* item = nullptr;
    jmenu_addenum2(menu, command, "standin", &item);
    if (item) item->flags |= JMENUITEM_FLAG_HOLDER;
    return;
  }
  static symbol* const s_owner = gensym("owner");
  // The attribute's presence is tested before it is read. An owner that is gone, or has no method
  // for the message, falls through to the target itself.
  if (object_attr_get(target, s_owner)) {
    object* owner = live_object(object_attr_getobj(target, s_owner));
    if (owner && zgetfn(owner, command->enummsg)) {
      object_method(owner, command->enummsg, menu, command);
      return;
    }
  }
  object_method(target, command->enummsg, menu, command);
}

// The item of the command in the menu (the first), or null.
t_jmenuitem* item_of_command(t_jmenu* menu, t_jcommand* command) {
  // Works on the list of items, skipping separators, which all share one record and stand for no
  // command.
  for (t_jmenuitem* item : items_of(menu))
    if (item->command == command && item->kind != JMENUITEM_KIND_SEPARATOR) return item;
  return nullptr;
}

// Adds the slash only when the folder's path lacks one: "/data/kits" and "a" give "/data/kits/a".
// An empty string means that the folder has no system path.
std::string sys_path_of(int16_t folder, const char* name) {
  char base[MAX_PATH_CHARS];
  if (!path_syspath(folder, base, sizeof base)) return "";
  std::string full = base;
  if (full.empty() || full.back() != '/') full += '/';
  return full + name;
}

// Uses lstat, which describes the link itself; stat would follow it and report the folder behind
// it. Every failure answers true, so the caller skips the folder.
bool is_symlink(int16_t folder, const char* name) {
  const std::string full = sys_path_of(folder, name);
  struct stat st {};
  // A name whose path cannot be had is not followed either.
  return full.empty() || lstat(full.c_str(), &st) != 0 || S_ISLNK(st.st_mode);
}

// Files the entry under the command id written in decimal, so id 4360 has the key "4360";
// jmenu_enumerate_getfile builds the same key to find it. Without a table nothing is stored.
void store_entry(hashtab* table, long id, const char* filename, int16_t path, uint32_t type) {
  if (!table) return;
  auto* e = static_cast<t_jenum*>(object_alloc(enum_class()));
  if (!e) return;
  e->filename = gensym(filename);
  e->path = path;
  e->type = type;
  char key[32];
  std::snprintf(key, sizeof key, "%ld", id);
  hashtab_store(table, gensym(key), e);
}

// The settings of one enumeration, passed unchanged to each level of the recursion. Only the first
// ntypes entries of types count, and an ntypes of 0 lets every type through.
struct FolderWalk {
  t_jcommand* command;
  long flags;
  jmenu_enumfilter filter;
  jmenu_enumfilter folderfilter;
  uint32_t types[TYPELIST_MOST];
  int16_t ntypes;
  hashtab* table;
  bool database;
  const char* tag;
};

void fill_from_folder(t_jmenu* menu, int16_t path, const FolderWalk& w, int depth) {
  void* state = path_openfolder(path);
  if (!state) return;
  char name[MAX_FILENAME_CHARS];
  uint32_t type = 0;
  struct Folder {
    std::string name;
  };
  // Folders are only noted during the scan and entered after it. This closes the folder's handle
  // before recursing and puts the submenus below the files.
  std::vector<Folder> folders;
  while (path_foldernextfile(state, &type, name, 0)) {
    if (name[0] == '.') continue;
    if (!w.database) {
      const bool listed = w.ntypes == 0 || typelist_included(type, w.types, w.ntypes);
      // The type test comes first, so the filter is asked only about files of a wanted type; a
      // non-zero answer drops the file.
      if (listed && !(w.filter && w.filter(type, name, path) != 0)) {
        // Only the shown text is altered, so with flag 4 "notes" appears as "notes...". The table
        // entry below keeps the file's real name, which is needed to open it. The 4 extra
        // characters make room for the dots.
        char text[MAX_FILENAME_CHARS + 4];
        std::snprintf(text, 512, "%s", name);
        if (w.flags & 2) fileformat_stripsuffix(text, w.types, w.ntypes);
        if (w.flags & 4) std::strncat(text, "...", sizeof text - std::strlen(text) - 1);
        const long id = jmenu_addenum(menu, w.command, text);
        store_entry(w.table, id, name, path, type);
      }
    }
    if ((w.flags & 1) && type == FOLDER_TYPE &&
        !(w.folderfilter && w.folderfilter(type, name, path) != 0))
      folders.push_back({name});
  }
  path_closefolder(state);
  // Subfolders as submenus; a symbolic link is never followed, and nesting stops deep down.
  for (const Folder& f : folders) {
    // The top folder is filled at depth 0 and its submenus at depth 1. At depth 16 files are still
    // listed but subfolders are passed over, giving at most 16 levels of submenus.
    if (depth >= kMostFolderDepth || is_symlink(path, f.name.c_str())) continue;
    char id[1200];
    // The id joins the folder's name, the tag and the parent's path number: "Kits" with tag "lib"
    // in path 7 gives "enumeratepath_Kits_lib_7". Enumerations of the same folder that must exist
    // side by side need different tags, because a menu already registered under the id is cleared
    // and freed next.
    std::snprintf(id, sizeof id, "enumeratepath_%s_%s_%d", f.name.c_str(), w.tag ? w.tag : "",
                  int(path));
    symbol* sid = gensym(id);
    if (t_jmenu* old = jmenu_lookup(sid)) {
      jmenu_clearenums(old, w.command);
      menu_free(old);
    }
    t_jmenu* sub = jmenu_new(sid, gensym(f.name.c_str()), gensym(""),
                             JMENU_FLAG_ENUMERATED | JMENU_FLAG_FOLDERSUBMENU);
    if (!sub) continue;
    int16_t subpath = 0;
    if (path_getpath(path, f.name.c_str(), &subpath) != 0) continue;
    fill_from_folder(sub, subpath, w, depth + 1);
    t_jmenuitem* item = item_new(JMENUITEM_KIND_SUBMENU);
    if (!item) continue;
    item->submenu = sub;
    // The submenu's item carries the command although it does not run it: clear_item recognises
    // the items to remove by their command.
    item->command = w.command;
    jmenu_appenditem(menu, item, sub->label->name);
  }
}

void enumerate_path_ext(t_jmenu* menu, t_jcommand* command, int16_t path, long flags,
                        jmenu_enumfilter filter, jmenu_enumfilter folderfilter, long types,
                        hashtab* table, bool database, const char* tag) {
  if (!menu || !command) return;
  FolderWalk w{};
  w.command = command;
  w.flags = flags;
  w.filter = filter;
  w.folderfilter = folderfilter;
  // With types 0 the list stays empty from the zeroed FolderWalk, and fill_from_folder reads that
  // as any type.
  if (types != 0) typelist_make(w.types, types, &w.ntypes);
  w.table = table;
  w.database = database;
  w.tag = tag;
  fill_from_folder(menu, path, w, 0);
}

// ---- folder watchers ----

void* watcher_filechanged(t_pathwatcher* x, char*, int16_t) {
  // The changed file is ignored: a null menu makes the invalidation clear and refill every menu
  // that the command enumerates into.
  if (x->command) jmenu_command_invalidate(x->command->message, nullptr, nullptr);
  return nullptr;
}

void watcher_free(t_pathwatcher* x) {
  if (x->watcher) object_free(x->watcher);
  x->watcher = nullptr;
}

// ---- the proxy popup ----

void* proxy_enumerate(t_menuproxy* x, t_jmenu* menu, t_jcommand* command) {
  for (long i = 0; i < x->count; ++i) {
    // A "-" becomes a separator and a leading "(" a disabled item shown without the bracket, so
    // "(Paste" appears as a greyed "Paste". Null entries are skipped but still count in the index.
    symbol* name = x->names[i];
    if (!name) continue;
    if (std::strcmp(name->name, "-") == 0)
      jmenu_addseparator(menu);
    else if (name->name[0] == '(')
      jmenu_addenum3(menu, command, name->name + 1, nullptr, 0);
    else
      jmenu_addenum3(menu, command, name->name, nullptr, 1);
  }
  return nullptr;
}

void* proxy_invoke(t_menuproxy* x, symbol*, long argc, atom* argv) {
  if (argc < 1 || argv[0].type != ATYPE_SYMBOL) return nullptr;
  // Symbols are unique per text, so comparing pointers compares names. With duplicate names the
  // first index is reported, whichever item was chosen.
  symbol* text = argv[0].value.w_sym;
  for (long i = 0; i < x->count; ++i)
    if (x->names[i] == text) {
      x->chosen = i;
      break;
    }
  return nullptr;
}

// Both classes need a creator, but their objects are made with object_alloc and filled in by hand;
// creating one by message yields null.
void* no_creator(symbol*, long, atom*) { return nullptr; }

void init_classes() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The menu and file watcher classes are set up first, and call_once makes repeated calls from
    // the entry points below harmless.
    jmenu_init();
    filewatcher_initclass();
    zubclass* w = class_new("jmenu_pathwatcher", to_method(&no_creator),
                            to_method(&watcher_free), long(sizeof(t_pathwatcher)), nullptr, 0);
    add_direct<&watcher_filechanged>(w, "filechanged");
    class_register(gensym("nobox"), w);
    g_watcher_class = w;
    zubclass* p = class_new("menu_proxy", to_method(&no_creator), nullptr,
                            long(sizeof(t_menuproxy)), nullptr, 0);
    add_direct<&proxy_enumerate>(p, "enumerate");
    class_addmethod(p, to_method(&proxy_invoke), "invoke", ATYPE_GIMME, 0);
    class_register(gensym("nobox"), p);
    g_proxy_class = p;
  });
}

}  // namespace

void enumerate(t_jmenu* menu, t_jcommand* command) {
  // Menus that an enumeration made itself are filled by whoever made them, so a request to
  // enumerate into one is ignored.
  if (!menu || !command || (menu->flags & JMENU_FLAG_ENUMERATED)) return;
  t_jmenu* into = menu;
  if (command->flags & JCOMMAND_FLAG_OWNSUBMENU) {
    char id[600];
    // The submenu's id comes from the command's message: "openrecent" gives "openrecent_submenu".
    // A submenu left from the last fill is found under that id and freed before the new one takes
    // it.
    std::snprintf(id, sizeof id, "%s_submenu", command->message->name);
    symbol* sid = gensym(id);
    t_jmenuitem* holder = item_of_command(menu, command);
    if (t_jmenu* old = jmenu_lookup(sid)) {
      jmenu_clearenums(old, command);
      menu_free(old);
    }
    t_jmenu* sub = jmenu_new(sid, command->label, gensym(""), JMENU_FLAG_ENUMERATED);
    if (!sub) return;
    sub->navkey = command->navkey;
    // The holder is made on the first fill only. Later fills find it in the menu and just swap its
    // submenu, so its position does not change.
    if (!holder) {
      holder = item_new(JMENUITEM_KIND_COMMAND);
      if (!holder) return;
      holder->command = command;
      holder->cmdid = command_id_for(command);
      holder->flags |= JMENUITEM_FLAG_HOLDER;
      jmenu_appenditem(menu, holder, command->label->name);
    }
    holder->submenu = sub;
    // The link is made twice, in the record and in the platform item, because the platform menu
    // shows only what its own item points to.
    if (t_jm* p = platform_item(holder)) p->submenu = reinterpret_cast<t_jm*>(sub->sysmenu);
    into = sub;
  }
  ask_to_fill(into, command);
}

}  // namespace zub::menus

using namespace zub::menus;

long jmenu_addenum(t_jmenu* menu, t_jcommand* command, const char* text) {
  return jmenu_addenum3(menu, command, text, nullptr, 1);
}

long jmenu_addenum2(t_jmenu* menu, t_jcommand* command, const char* text, t_jmenuitem** item) {
  return jmenu_addenum3(menu, command, text, item, 1);
}

long jmenu_addenum3(t_jmenu* menu, t_jcommand* command, const char* text, t_jmenuitem** item,
                    long enabled) {
  // Cleared first, so that after any failure the caller sees a null item together with the
  // returned id 0.
  if (item) *item = nullptr;
  if (!menu || !command) return 0;
  t_jmenuitem* x = item_new(JMENUITEM_KIND_COMMAND);
  if (!x) return 0;
  x->command = command;
  x->cmdid = command_id_for(command);
  // The state is set before the item is appended, so the append already sees the right value.
  x->enabled = enabled != 0;
  jmenu_appenditem(menu, x, text ? text : "");
  if (item) *item = x;
  return x->cmdid;
}

void jmenu_enumerate_path(t_jmenu* menu, t_jcommand* command, int16_t path, long flags,
                          jmenu_enumfilter filter, long types, hashtab* table, const char* tag) {
  // Without flag 8 the command's earlier items go first; with it, several folders can be listed
  // one after another in the same menu.
  if (!(flags & 8)) jmenu_clearenums(menu, command);
  enumerate_path_ext(menu, command, path, flags, filter, nullptr, types, table, false, tag);
}

void jmenu_enumerate_path_db(t_jmenu* menu, t_jcommand* command, int16_t path, long flags,
                             jmenu_enumfilter filter, long types, hashtab* table,
                             const char* tag) {
  if (!(flags & 8)) jmenu_clearenums(menu, command);
  // The file database that would list the folder's files is retired in this edition: only the
  // folders become submenus.
  enumerate_path_ext(menu, command, path, flags, filter, nullptr, types, table, true, tag);
}

void jmenu_enumerate_data(t_jmenu* menu, t_jcommand* command, void*, jmenu_enumcallback callback,
                          void* arg, hashtab* table) {
  if (!menu || !command || !callback) return;
  jmenu_clearenums(menu, command);
  // Runs until the callback answers 0: if it answers non-zero for 0, 1 and 2 and 0 for 3, three
  // items are added. Text and data are reset each round, so nothing carries over from the item
  // before.
  for (long index = 0;; ++index) {
    char text[512];
    text[0] = '\0';
    long data = 0;
    if (callback(index, arg, text, &data) == 0) break;
    text[sizeof text - 1] = '\0';
    const long id = jmenu_addenum(menu, command, text);
    // Only a non-zero data word is stored, so for an item without a table entry the caller must
    // take the data as 0.
    if (table && data) {
      char key[32];
      std::snprintf(key, sizeof key, "%ld", id);
      hashtab_storelong(table, gensym(key), data);
    }
  }
}

long jmenu_enumerate_getfile(hashtab* table, long id, uint32_t* type, char* name, int16_t* path,
                             long* data) {
  if (!table) return -1;
  char key[32];
  std::snprintf(key, sizeof key, "%ld", id);
  void* v = nullptr;
  const long err = hashtab_lookup(table, gensym(key), &v);
  if (err != 0) return err;
  auto* e = static_cast<t_jenum*>(v);
  // The table may hold values other than t_jenum records, so validity and class are checked before
  // any field is read. Output arguments are then filled only where given; name needs room for
  // MAX_FILENAME_CHARS.
  if (!e || !zub::object_valid(e) || object_class(e) != enum_class()) return -1;
  if (type) *type = e->type;
  if (name) std::snprintf(name, MAX_FILENAME_CHARS, "%s", e->filename->name);
  if (path) *path = e->path;
  if (data) *data = e->data;
  return 0;
}

long jmenu_enumerate_getfilebyname(hashtab* table, symbol* name, uint32_t* type, char* filename,
                                   int16_t* path, long* data) {
  if (!table || !name) return -1;
  long count = 0;
  symbol** keys = nullptr;
  hashtab_getkeys(table, &count, &keys);
  long result = -1;
  // Scans the whole table, since its keys are ids and not names. The match is on the file's real
  // name, not on the menu text, which may lack the suffix or end in dots. The first match ends the
  // loop.
  for (long i = 0; i < count && result != 0; ++i) {
    void* v = nullptr;
    if (hashtab_lookup(table, keys[i], &v) != 0) continue;
    auto* e = static_cast<t_jenum*>(v);
    if (!e || !zub::object_valid(e) || object_class(e) != enum_class() || e->filename != name) continue;
    if (type) *type = e->type;
    if (filename) std::snprintf(filename, MAX_FILENAME_CHARS, "%s", e->filename->name);
    if (path) *path = e->path;
    if (data) *data = e->data;
    result = 0;
  }
  // The key array was allocated by hashtab_getkeys and belongs to this function, whether or not a
  // match was found.
  if (keys) sysmem_freeptr(keys);
  return result;
}

void jcommand_watchpath(t_jcommand* command, int16_t path, long value) {
  if (!command) return;
  init_classes();
  auto* x = static_cast<t_pathwatcher*>(object_alloc(g_watcher_class));
  if (!x) return;
  x->command = command;
  x->path = path;
  x->value = value;
  // The new object is passed as the client, so it must outlive the file watcher; watcher_free
  // keeps that order by freeing the watcher first.
  x->watcher = filewatcher_new(x, path, "");
  if (x->watcher) filewatcher_start(x->watcher);
  if (!command->watchers) command->watchers = new std::vector<object*>();
  command->watchers->push_back(&x->ob);
}

long jcommand_iswatchingpath(t_jcommand* command, int16_t path) {
  if (!command || !command->watchers) return 0;
  for (object* o : *command->watchers)
    if (reinterpret_cast<t_pathwatcher*>(o)->path == path) return 1;
  return 0;
}

void jmenu_clearenums(t_jmenu* menu, t_jcommand* command) {
  if (!command) return;
  // A null menu means every menu that lists the command. That list is copied, because remove_menu
  // below edits refs during the loop.
  std::vector<t_jmenu*> menus;
  if (menu)
    menus.push_back(menu);
  else
    menus = *command->refs;
  for (t_jmenu* m : menus) {
    // Each record is paired with its platform item before anything is removed, because the pairing
    // goes by position. Clearing then works from this copy while the menu's own list shrinks, and
    // the rest are renumbered at the end.
    std::vector<std::pair<t_jmenuitem*, t_jm*>> items;
    for (t_jmenuitem* item : items_of(m)) items.emplace_back(item, platform_item(item));
    for (auto& [item, p] : items) clear_item(item, command, m, p);
    reindex_items(m);
    remove_menu(command->refs, m);
    // A generated folder submenu leaves the list of the command's menus.
    if (!menu && (m->flags & JMENU_FLAG_FOLDERSUBMENU)) remove_menu(command->refs, m);
  }
}

void jmenu_command_invalidate(symbol* message, t_jmenu* menu, object* owner) {
  t_jcommand* c = jcommand_lookup(message);
  if (!c || !c->enummsg->name[0]) return;
  static symbol* const s_owner = gensym("owner");
  // A command that enumerates through "owner" looks at what that symbol is bound to. The given
  // owner is bound for the length of this refill and the earlier binding put back afterwards, so
  // nested invalidations do not disturb each other.
  const bool bind = owner && c->enumtarget == s_owner;
  void* saved = s_owner->thing;
  if (bind) s_owner->thing = owner;
  jmenu_clearenums(menu, c);
  if (menu) {
    enumerate(menu, c);
  } else if (c->enums) {
    // Filling runs code of the enumerating object, so the loop goes over a copy in case the list
    // of menus changes meanwhile.
    const std::vector<t_jmenu*> into = *c->enums;
    for (t_jmenu* m : into) enumerate(m, c);
  }
  if (bind) s_owner->thing = saved;
}

void jmenu_invalidate(t_jmenu* menu, object* owner) {
  if (!menu) return;
  // The commands are gathered before any is invalidated, because invalidating frees the items
  // being walked. Each is listed once, so a folder command with 20 items in the menu is refilled
  // once and not 20 times.
  std::vector<t_jcommand*> done;
  for (t_jmenuitem* item : items_of(menu)) {
    t_jcommand* c = item->command;
    if (!c || !c->enummsg->name[0]) continue;
    bool seen = false;
    for (t_jcommand* d : done) seen = seen || d == c;
    if (seen) continue;
    done.push_back(c);
  }
  // An enumerating command with no item yet (an empty enumeration) is refilled as well.
  for (auto& [message, c] : tables().commands) {
    if (!c->enums || !c->enummsg->name[0]) continue;
    for (t_jmenu* m : *c->enums) {
      if (m != menu) continue;
      bool seen = false;
      for (t_jcommand* d : done) seen = seen || d == c;
      if (!seen) done.push_back(c);
    }
  }
  for (t_jcommand* c : done) jmenu_command_invalidate(c->message, menu, owner);
}

void jmenu_popup(t_jmenu* menu, object* window, long, long, symbol* message) {
  if (!menu) return;
  if (message) (void)item_of_command(menu, jcommand_lookup(message));
  Tables& t = tables();
  // Both targets are saved and restored, so a popup opened from within another command leaves that
  // command's targets as they were.
  object* saved_window = t.target_window;
  object* saved_popup = t.popup_target;
  if (window && zub::object_valid(window)) {
    t.target_window = window;
    t.popup_target = live_object(object_method(window, gensym("getassoc")));
  }
  long position = 0;
  const long id = jm_popup(reinterpret_cast<t_jm*>(menu->sysmenu), window, &position);
  // The chosen command runs before the targets are restored, because it finds its window through
  // them. An id of 0 means that nothing was chosen.
  if (id != 0) jmenu_process(id, window);
  t.popup_target = saved_popup;
  t.target_window = saved_window;
}

// Binds a temporary proxy to a symbol and gives the popup one command aimed at it: "enumerate"
// makes the proxy fill the menu and "invoke" reports the choice. For the names "Cut", "-" and
// "Paste", choosing "Paste" returns 2.
long jmenu_proxy_popup(long count, symbol** names, object* obj, long x, long y) {
  if (!obj || !zub::object_valid(obj)) return -1;
  object* window = live_object(object_method(obj, gensym("getwind")));
  if (!window) return -1;
  init_classes();
  auto* proxy = static_cast<t_menuproxy*>(object_alloc(g_proxy_class));
  if (!proxy) return -1;
  // A count below 1 or a null array gives an empty menu, and the answer stays -1.
  proxy->count = count > 0 && names ? count : 0;
  proxy->names = names;
  proxy->chosen = -1;
  symbol* bound = gensym("__jmenu_proxy__");
  void* saved = bound->thing;
  bound->thing = proxy;
  t_jmenu* menu = jmenu_new(gensym("proxypop"), gensym("proxypop"), gensym(""), 0);
  // The proxy's command serves this popup alone: it does not enter the command table.
  t_jcommand* command = make_unlisted_command(gensym("invoke"), gensym("Inv"), bound,
                                              gensym("enumerate"), bound);
  if (menu && command) {
    jmenu_add(menu, command);
    jmenu_popup(menu, window, x, y, nullptr);
  }
  // Read before the clean-up frees the proxy. The items are cleared next, while their command
  // still exists, then the menu, the command, the binding and last the proxy it pointed to.
  const long chosen = proxy->chosen;
  if (menu) {
    if (command) jmenu_clearenums(menu, command);
    menu_free(menu);
  }
  if (command) object_free(command);
  bound->thing = saved;
  object_free(proxy);
  return chosen;
}
