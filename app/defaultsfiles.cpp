// The object defaults' files: the definition files of the folders "default-definitions", the
// user's values in "defaults.zubdefaults", skins ("%s.zubdefaults" in "default-settings") and the
// definitions file that "dumpclass" writes for a class.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/defaults.h"
#include "app/defaults_internal.h"
#include "app/preferences.h"
#include "app/prefs_internal.h"
#include "app/prefservices.h"
#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/files/dictfiles.h"
#include "kernel/files/appfolders.h"
#include "kernel/files/filehooks.h"
#include "kernel/files/fileref.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

namespace zub::defaults {

namespace {

// Fills the store of named defaults from files and writes values back out. Start-up reads the
// definition files folder by folder and then restores the user's values, so the definitions exist
// before a value is put on them. Skins go through the same restore and save calls as the user's
// file, with another name and folder. A class dump takes the opposite way: it turns the class's
// own attributes into a definitions file in the form the folder reader accepts. The folder list,
// the user's dictionary and the settings folder are shared by these steps and stay until the next
// start-up, shutdown or reset.
constexpr const char* kUserFile = "defaults.zubdefaults";
// Packed with the first letter in the top byte, which gives 0x4A534F4E.
constexpr uint32_t kTypeJSON = (uint32_t('J') << 24) | (uint32_t('S') << 16) |
                               (uint32_t('O') << 8) | uint32_t('N');
constexpr long kMostFolders = 256;

std::vector<int16_t> g_folders;  // the "default-definitions" folders of the last start-up step
// The dictionary handed back by the restore of the user's file, owned here; null when there is
// none.
dictionary* g_userfile = nullptr;
int16_t g_settings = 0;          // the folder "default-settings", 0 until found

// Case counts. The length test comes first because name + n - k would point before the name when
// the suffix is the longer one.
bool has_suffix(const char* name, const char* suffix) {
  const size_t n = std::strlen(name), k = std::strlen(suffix);
  return n >= k && !std::strcmp(name + n - k, suffix);
}

// Plain values only: numbers and symbols (a value from a file never keeps an object of it).
bool scalars(long ac, const atom* av) {
  for (long i = 0; i < ac; ++i) {
    const uint16_t t = atom_gettype(&av[i]);
    if (t != ATYPE_LONG && t != ATYPE_FLOAT && t != ATYPE_SYMBOL) return false;
  }
  return true;
}

symbol* entry_sym(dictionary* d, const char* key) {
  symbol* s = nullptr;
  if (dictionary_getsym(d, gensym(key), &s) != ERR_NONE || !s) return nullptr;
  return s;
}

// Adds one definition to the store. Without both names no key can be made, so it is dropped; a
// missing label or style becomes the empty symbol.
void read_definition(t_defaults* s, dictionary* def) {
  symbol* classname = entry_sym(def, "class");
  symbol* attrname = entry_sym(def, "attr");
  if (!classname || !attrname || classname == gensym("") || attrname == gensym("")) return;
  symbol* style = entry_sym(def, "style");
  symbol* label = entry_sym(def, "label");
  atom value;
  // A definition with no "default" entry still gets a value, the integer 0.
  atom_setlong(&value, 0);
  long n = 0;
  atom* av = nullptr;
  if (dictionary_hasentry(def, gensym("default"))) {
    // An entry that is present but empty, or that holds an object, rejects the whole definition
    // instead of falling back to 0.
    if (dictionary_getatoms_ext(def, gensym("default"), 1, &n, &av) != ERR_NONE || n < 1 ||
        !scalars(n, av))
      return;
    // One atom is stored bare and a longer list is wrapped in an atom array, the two forms a named
    // default's value can have: 5 stays an atom, while a colour of four numbers becomes an array
    // of four.
    if (n == 1)
      value = av[0];
    else
      atom_setobj(&value, atomarray_new(n, av));
  }
  long en = 0;
  atom* ev = nullptr;
  // Unlike a bad default, bad or missing enumvals cost just the list: the definition goes in
  // without them.
  if (dictionary_getatoms_ext(def, gensym("enumvals"), 1, &en, &ev) != ERR_NONE ||
      !scalars(en, ev)) {
    en = 0;
    ev = nullptr;
  }
  defaults_define_on(s, classname, attrname, label ? label : gensym(""), style ? style : gensym(""),
                     nullptr, en, ev, &value);
}

// The names are collected and the folder closed before a file is read, so no folder iteration is
// open while the store changes. A file counts by its type or by either suffix.
void read_definitions_folder(t_defaults* s, int16_t folder) {
  void* state = path_openfolder(folder);
  if (!state) return;
  uint32_t type = 0;
  char name[MAX_FILENAME_CHARS];
  std::vector<std::string> files;
  while (path_foldernextfile(state, &type, name, 0)) {
    if (type == kTypeJSON || has_suffix(name, ".zubdefines") || has_suffix(name, ".json"))
      files.emplace_back(name);
  }
  path_closefolder(state);
  for (const std::string& f : files) read_definitions_file(s, f.c_str(), folder);
}

void build_folders() {
  int16_t ids[kMostFolders];
  const long n = prefs_packages_subpathlist("default-definitions", 1, ids, kMostFolders);
  // Clamps the count to the array: -1 gives an empty list, and 300 would give the first 256.
  g_folders.assign(ids, ids + std::max(0L, std::min(n, kMostFolders)));
}

int16_t settings_folder() {
  // A result of 0 is not kept as an answer, so the lookup is tried again on the next call.
  if (!g_settings) g_settings = hook_sysnameinpath("default-settings");
  return g_settings;
}

// "<name>.zubdefaults" for a name that names a file of its own, else empty.
std::string skin_file(symbol* name) {
  if (!name || !prefs::plain_file_name(name->name)) return "";
  std::string file = std::string(name->name) + ".zubdefaults";
  // The terminating null needs room too. The suffix takes 12 characters, so the name itself may
  // have at most MAX_FILENAME_CHARS - 13.
  if (file.size() >= size_t(MAX_FILENAME_CHARS)) return "";
  return file;
}

}  // namespace

void read_definitions_file(t_defaults* s, const char* name, int16_t folder) {
  dictionary* d = nullptr;
  if (dictionary_read(name, folder, &d) != ERR_NONE || !d) return;
  object* defs = nullptr;
  if (dictionary_getatomarray(d, gensym("definitions"), &defs) == ERR_NONE && defs) {
    long n = 0;
    atom* av = nullptr;
    atomarray_getatoms(reinterpret_cast<atomarray*>(defs), &n, &av);
    for (long i = 0; i < n; ++i) {
      void* o = atom_gettype(&av[i]) == ATYPE_OBJECT ? atom_getobj(&av[i]) : nullptr;
      // Elements that are not dictionaries are passed over, and the rest of the array is still
      // read.
      if (o && object_valid(o) && object_classname(o) == gensym("dictionary"))
        read_definition(s, static_cast<dictionary*>(o));
    }
  }
  // Frees the definitions with the file's dictionary, which is why the store may take nothing but
  // plain values from them.
  object_free(d);
}

// Writes the class's named defaults to "<class>.zubdefines" in the first definitions folder. Every
// path returns null; the file is the result. An empty namespace means "box".
void* dumpclass(t_defaults*, symbol* classname, symbol* name_space) {
  if (!name_space || name_space == gensym("")) name_space = gensym("box");
  zubclass* c = classname ? class_findbyname(name_space, classname) : nullptr;
  if (!c) {
    object_error(nullptr, "defaults dump: unknown class %s",
                 classname && classname->name ? classname->name : "");
    return nullptr;
  }
  // The folder list is empty before start-up or after a reset, so start-up is run here to fill it.
  // If it is still empty there is nowhere to write, and the later front() relies on this check.
  if (g_folders.empty()) defaults_startup();
  if (g_folders.empty()) {
    object_error(nullptr, "defaults dump: no default-definitions folder");
    return nullptr;
  }
  // By name: the file is the same whichever order the class's table keeps.
  std::vector<symbol*> names;
  if (c->attributes) {
    long n = 0;
    symbol** keys = nullptr;
    if (hashtab_getkeys(c->attributes, &n, &keys) == ERR_NONE && keys) {
      names.assign(keys, keys + n);
      sysmem_freeptr(keys);
    }
  }
  std::sort(names.begin(), names.end(),
            [](symbol* a, symbol* b) { return std::strcmp(a->name, b->name) < 0; });
  atomarray* list = atomarray_new(0, nullptr);
  if (!list) return nullptr;
  // The list owns the definitions appended below, so freeing it frees them as well.
  atomarray_flags(list, ATOMARRAY_OWNS_OBJECTS);
  for (symbol* name : names) {
    long dc = 0;
    atom* dv = nullptr;
    if (!class_attr_attr_get(c, name, gensym("defaultname")) ||
        class_attr_attr_getvalueof(c, name, gensym("defaultname"), &dc, &dv) != ERR_NONE ||
        dc < 1 || !dv) {
      // The atoms may have been allocated even though the attribute is rejected, for instance with
      // a count of 0.
      if (dv) sysmem_freeptr(dv);
      continue;
    }
    dictionary* def = dictionary_new();
    if (dc == 1)
      dictionary_appendatom(def, gensym("default"), dv);
    else
      dictionary_appendatoms(def, gensym("default"), dc, dv);
    sysmem_freeptr(dv);
    dictionary_appendsym(def, gensym("class"), c->name);
    dictionary_appendsym(def, gensym("attr"), name);
    void* attr = class_attr_get(c, name);
    symbol* label = attrattr_sym(attr, "label");
    // Empty labels and styles are left out; the reader puts the empty symbol back for a missing
    // entry, so nothing is lost.
    if (label != gensym("")) dictionary_appendsym(def, gensym("label"), label);
    symbol* style = attrattr_sym(attr, "style");
    if (style != gensym("")) dictionary_appendsym(def, gensym("style"), style);
    long en = 0;
    atom* ev = nullptr;
    if (class_attr_attr_getvalueof(c, name, gensym("enumvals"), &en, &ev) == ERR_NONE && en > 0 &&
        ev)
      dictionary_appendatoms(def, gensym("enumvals"), en, ev);
    if (ev) sysmem_freeptr(ev);
    atom a;
    atom_setobj(&a, def);
    atomarray_appendatom(list, &a);
  }
  // A class without named defaults writes no file, and one from an earlier dump stays as it was.
  if (atomarray_getsize(list) == 0) {
    object_free(list);
    return nullptr;
  }
  dictionary* out = dictionary_new();
  dictionary_appendatomarray(out, gensym("definitions"), &list->ob);
  const std::string file = std::string(c->name->name) + ".zubdefines";
  if (!prefs::plain_file_name(c->name->name) || file.size() >= size_t(MAX_FILENAME_CHARS))
    object_error(nullptr, "error %d writing %s", int(ERR_GENERIC), file.c_str());
  else
    prefs::write_dictionary_file(out, file.c_str(), g_folders.front());
  // The list went into this dictionary and is not freed separately.
  object_free(out);
  return nullptr;
}

// The argument is a bare name without suffix: "dark" reads "dark.zubdefaults". Anything but a
// symbol that makes a plain file name is ignored, and the result is 0 either way.
long loadskin(t_defaults* x, symbol*, long argc, atom* argv, atom*) {
  if (argc < 1 || !argv || atom_gettype(argv) != ATYPE_SYMBOL) return 0;
  const std::string file = skin_file(atom_getsym(argv));
  if (file.empty()) return 0;
  dictionary* d = nullptr;
  // The dictionary read is wanted for the restore alone, so it is freed at once, unlike the
  // user's, which is kept.
  preferences_restore(x, file.c_str(), gensym("defaults"), settings_folder(), &d, nullptr);
  if (d) object_free(d);
  return 0;
}

long saveskin(t_defaults* x, symbol*, long, atom*, atom*) {
  const int16_t folder = settings_folder();
  if (!folder) return 0;
  char name[MAX_FILENAME_CHARS];
  // Cancelling the dialog ends here with nothing written.
  if (!prefs_textdialog("Settings Filename", "untitled", name, sizeof name)) return 0;
  const std::string file = skin_file(gensym(name));
  if (file.empty()) return 0;
  preferences_savefile(x, gensym("defaults"), file.c_str(), folder, 1);
  hook (&PrefServices::menu_invalidate)(&x->ob, gensym("loadskin"));
  return 0;
}

}  // namespace zub::defaults

void defaults_startup() {
  using namespace zub::defaults;
  t_defaults* s = defaults_getinstance();
  if (!s) return;
  build_folders();
  for (int16_t folder : g_folders) read_definitions_folder(s, folder);
  // From now on the table is read without its locks; later additions come on the main thread.
  if (mobex* m = zub::object_mobex(s))
    if (m->attributes) hashtab_readonly(m->attributes, 1);
  int16_t prefs = 0;
  // Without a preferences folder the store keeps the values from the definitions.
  if (preferences_path("", 1, &prefs) != 0) return;
  // Start-up can run more than once, since a class dump may call it, so the earlier dictionary is
  // freed first. The pointer is cleared before the restore so that it cannot dangle if no new one
  // is handed back.
  if (g_userfile) object_free(g_userfile);
  g_userfile = nullptr;
  preferences_restore(s, kUserFile, gensym("defaults"), prefs, &g_userfile, nullptr);
}

void defaults_shutdown() {
  using namespace zub::defaults;
  // Asks for the existing singleton, so that shutdown does not make a store just to find it
  // unchanged.
  t_defaults* s = zub::defaults_singleton();
  if (s && zub::defaults_dirty()) {
    int16_t prefs = 0;
    if (preferences_path("", 1, &prefs) == 0)
      preferences_savefile(s, gensym("defaults"), kUserFile, prefs, 3);
  }
  if (g_userfile) object_free(g_userfile);
  g_userfile = nullptr;
}

namespace zub {

// The store and its values stay. With the folder list empty, the next class dump runs start-up
// again.
void defaults_reset_for_tests() {
  using namespace defaults;
  g_folders.clear();
  if (g_userfile) object_free(g_userfile);
  g_userfile = nullptr;
  g_settings = 0;
  defaults::clear_dirty();
}

}  // namespace zub
