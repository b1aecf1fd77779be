/*
 * Sorts files into named kinds by suffix and type, and finds the icon of a kind. filekind_add ties
 * a (suffix, type) pair to a kind through one interned key, and filekind_suffixlookup builds the
 * same key to find it again; the lookups by file first work out a suffix and a type and then end
 * in that search. filekind_getobj may swap the kind found for one of its children, judging by the
 * folders around the file. Kinds, keys and the icon folder's id share one set of tables under a
 * lock, and the class must exist before a kind can be made.
 */
#include "kernel/files/filekinds.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/files/filehooks.h"
#include "kernel/system/post.h"
#include "kernel/system/strutils.h"
#include "kernel/system/sysmem.h"

namespace {

// Null until filekind_initclass has run, and still null afterwards if class_new failed.
zubclass* s_filekind_class = nullptr;

// The tables: kinds by name, and kinds by "suff_%s/type_%s" key (keys also in the order they
// came, for the dump).
struct FilekindsTables {
  // Recursive because filekind_define holds it while it calls filekind_addchild, which takes it
  // again; a plain mutex would deadlock there.
  std::recursive_mutex lock;
  std::unordered_map<symbol*, filekind*> symbolmap;
  std::unordered_map<symbol*, filekind*> typemap;
  // Grows together with typemap in filekind_add, so a key listed here has its entry there.
  std::vector<symbol*> keys;
  // Stays 0 until icon_folder has found the folder.
  int16_t iconpath = 0;
};

// The tables are allocated once and not destroyed at exit, so code that runs late in shutdown can
// still use them.
FilekindsTables& tables() {
  static FilekindsTables* t = new FilekindsTables;
  return *t;
}

using Hold = std::lock_guard<std::recursive_mutex>;

// gensym gives one symbol for one text, so comparing pointers with this result is enough to
// recognise an empty name.
symbol* filekinds_empty() { return gensym(""); }

// Hands one atom back to an attribute getter's caller. A caller that brings no atom (a zero count
// or a null array) gets a new one from sysmem_newptr, which is then the caller's to free;
// otherwise the first atom of its own array is overwritten.
long answer(long* ac, atom** av, const atom& value) {
  if (!ac || !av) return ERR_GENERIC;
  if (!*ac || !*av) {
    *av = static_cast<atom*>(sysmem_newptr(sizeof(atom)));
    if (!*av) return ERR_OUT_OF_MEMORY;
  }
  **av = value;
  *ac = 1;
  return ERR_NONE;
}

long get_parent(filekind* x, void*, long* ac, atom** av) {
  atom a;
  atom_setsym(&a, x->parent ? x->parent->name : filekinds_empty());
  return answer(ac, av, a);
}

// The folder name is looked up anew at each call, so the answer follows changes of
// definedfoldername. A kind without a folder name answers 0.
long get_definedpath(filekind* x, void*, long* ac, atom** av) {
  atom a;
  int16_t id = 0;
  if (x->definedfoldername && x->definedfoldername != filekinds_empty())
    id = zub::hook_sysnameinpath(x->definedfoldername->name);
  atom_setlong(&a, id);
  return answer(ac, av, a);
}

// Stands in as the setter of computed or fixed attributes: it changes nothing and reports an
// error.
long set_refused(void*, void*, long, atom*) { return ERR_GENERIC; }

// Passing an offset of 0 with a getter and a setter means that the value is computed and not read
// from the struct. An attribute the class did not accept is freed here, since nothing else holds
// it.
void add_attr(const char* name, const char* type, long flags, method get, method set,
              size_t offset) {
  if (void* a = attr_offset_new(name, gensym(type), flags, get, set, long(offset)))
    if (class_addattr(s_filekind_class, a) != ERR_NONE) object_free(a);
}

// The type's four characters.
std::string four(symbol* type) {
  // The code starts at 0 so that a symbol which sets no code still gives a defined text.
  uint32_t code = 0;
  fileformat_symtofiletype(type, &code);
  char text[5];
  fileformat_typetostring(code, text);
  return text;
}

// Both sides of the lookup go through this function, so they agree on the form of the key. The
// suffix is lowercased, which makes "TXT" and "txt" share the part "suff_txt"; the type goes to
// its code and back to four characters. Interning the text lets the map compare pointers.
symbol* filekinds_key_of(symbol* suffix, symbol* type) {
  std::string key =
      "suff_" + zub::ascii_lowercase(suffix ? suffix->name : nullptr) + "/type_" + four(type);
  return gensym(key.c_str());
}

// The kind of that name, made when missing; the caller holds the lock.
filekind* find_or_make(symbol* name) {
  FilekindsTables& t = tables();
  auto it = t.symbolmap.find(name);
  if (it != t.symbolmap.end()) return it->second;
  // The counts, the child and type arrays, the parent and the icon are not set below, yet the
  // other functions read them, so this depends on object_alloc handing out cleared memory.
  auto* x = static_cast<filekind*>(object_alloc(s_filekind_class));
  if (!x) return nullptr;
  x->name = name;
  x->definedfoldername = filekinds_empty();
  // The default icon comes from the name: a kind "patcher" gets "patcher_icon.png" until
  // filekind_iconfileforname sets another. A name too long for the buffer is cut by snprintf.
  char icon[MAX_PATH_CHARS];
  std::snprintf(icon, sizeof icon, "%s_icon.png", name->name);
  x->iconfile = gensym(icon);
  t.symbolmap[name] = x;
  return x;
}

// Accepts a bare file name only. A slash or ".." could lead out of the icon folder, and null or
// empty text names no file.
bool safe_file_name(const char* name) {
  return name && *name && !std::strchr(name, '/') && !std::strstr(name, "..");
}

// The folder of the icons: "fileicons" inside the application's "interfaces" folder.
int16_t icon_folder() {
  FilekindsTables& t = tables();
  {
    // The lock covers just the look at the remembered id and is released before the path calls.
    // Two threads may therefore both search on first use, and the later one stores its result
    // again.
    Hold hold(t.lock);
    if (t.iconpath) return t.iconpath;
  }
  int16_t interfaces = zub::hook_sysnameinpath("interfaces");
  int16_t icons = 0;
  // A failed search is not remembered, so the next icon request tries again.
  if (!interfaces || path_getpath(interfaces, "fileicons", &icons) != 0) return 0;
  Hold hold(t.lock);
  t.iconpath = icons;
  return icons;
}

void* load_icon(const char* file) {
  if (!safe_file_name(file)) return nullptr;
  int16_t folder = icon_folder();
  if (!folder) return nullptr;
  return zub::hook_image_surface_from_file(file, folder);
}

// Cheap check for the calls that may come before the class was set up; the call_once in
// filekind_initclass does the real guarding.
void ensure_class() {
  if (!s_filekind_class) filekind_initclass();
}

}  // namespace

void filekind_initclass(void) {
  static std::once_flag once;
  // Runs one time even if class_new fails, because returning normally counts as done. Later calls
  // then find s_filekind_class null and give up instead of retrying.
  std::call_once(once, [] {
    zubclass* c = class_new("filekind", nullptr, nullptr, long(sizeof(filekind)), nullptr, 0);
    if (!c) return;
    // Has to be set before the add_attr calls, which attach their attributes to this variable and
    // not to the local one.
    s_filekind_class = c;
    add_attr("name", "symbol", ATTRFLAG_USER_NOSET, nullptr, zub::to_method(&set_refused),
             offsetof(filekind, name));
    add_attr("parent", "symbol", ATTRFLAG_USER_NOSET, zub::to_method(&get_parent),
             zub::to_method(&set_refused), 0);
    add_attr("showextension", "char", 0, nullptr, nullptr, offsetof(filekind, showextension));
    add_attr("definedfoldername", "symbol", 0, nullptr, nullptr,
             offsetof(filekind, definedfoldername));
    add_attr("iconfile", "symbol", ATTRFLAG_USER_NOGET | ATTRFLAG_USER_NOSET, nullptr, nullptr,
             offsetof(filekind, iconfile));
    add_attr("definedpath", "long", ATTRFLAG_USER_NOSET, zub::to_method(&get_definedpath),
             zub::to_method(&set_refused), 0);
    class_register(gensym("nobox"), c);
  });
}

// The first kind to claim a (suffix, type) pair keeps it: a later call with the same pair returns
// before its kind is even made.
void filekind_add(symbol* kind, symbol* suffix, symbol* type) {
  ensure_class();
  if (!kind || kind == filekinds_empty() || !suffix || !type || !s_filekind_class) return;
  FilekindsTables& t = tables();
  Hold hold(t.lock);
  symbol* key = filekinds_key_of(suffix, type);
  if (t.typemap.count(key)) return;
  filekind* x = find_or_make(kind);
  if (!x) return;
  // Makes room for one more pair, two symbols each. With typecount 3 the array grows to (3 + 1) *
  // 2 = 8 symbols and the new pair lands at 6 and 7. The result goes into a local first, so a
  // failed resize leaves the kind's old array and count as they were.
  auto* grown = static_cast<symbol**>(
      sysmem_resizeptr(x->types, sizeof(symbol*) * size_t(x->typecount + 1) * 2));
  if (!grown) return;
  x->types = grown;
  x->types[x->typecount * 2] = suffix;
  x->types[x->typecount * 2 + 1] = type;
  x->typecount += 1;
  t.typemap[key] = x;
  t.keys.push_back(key);
}

void filekind_define(long argc, atom* argv) {
  ensure_class();
  if (argc < 1 || !argv || argv[0].type != ATYPE_SYMBOL || argv[0].value.w_sym == filekinds_empty() ||
      !s_filekind_class)
    return;
  dictionary* d = dictionary_new();
  if (!d) return;
  // The first atom is the kind's name; the attributes start after it.
  attr_args_dictionary(d, argc - 1, argv + 1);
  FilekindsTables& t = tables();
  Hold hold(t.lock);
  filekind* x = find_or_make(argv[0].value.w_sym);
  if (x) {
    symbol* parent = nullptr;
    if (dictionary_getsym(d, gensym("parent"), &parent) == ERR_NONE && parent) {
      // A parent is looked up, not made, so it must have been added or defined before its child;
      // an unknown one is ignored.
      auto it = t.symbolmap.find(parent);
      if (it != t.symbolmap.end() && it->second != x) filekind_addchild(it->second, x);
    }
    long show = 0;
    if (dictionary_getlong(d, gensym("showextension"), &show) == ERR_NONE)
      x->showextension = show ? 1 : 0;
    symbol* folder = nullptr;
    if (dictionary_getsym(d, gensym("folder"), &folder) == ERR_NONE && folder)
      x->definedfoldername = folder;
  }
  object_free(d);
}

// Attaches a child and takes it from its former parent, so that a kind has one parent at a time. A
// child that is already attached here is left where it is.
void filekind_addchild(filekind* parent, filekind* child) {
  if (!parent || !child || parent == child) return;
  FilekindsTables& t = tables();
  Hold hold(t.lock);
  // A kind never becomes its own ancestor.
  for (filekind* up = parent; up; up = up->parent)
    if (up == child) return;
  for (int32_t i = 0; i < parent->childcount; ++i)
    if (parent->children[i] == child) return;
  if (filekind* old = child->parent; old && old != parent) {
    // Closes the gap in place and keeps the order: [A, child, B] becomes [A, B] with a count of 2.
    // The array itself is not shrunk.
    int32_t n = 0;
    for (int32_t i = 0; i < old->childcount; ++i)
      if (old->children[i] != child) old->children[n++] = old->children[i];
    old->childcount = n;
  }
  auto* grown = static_cast<filekind**>(
      sysmem_resizeptr(parent->children, sizeof(filekind*) * size_t(parent->childcount + 1)));
  if (!grown) return;
  parent->children = grown;
  parent->children[parent->childcount++] = child;
  child->parent = parent;
}

void filekind_dump(void) {
  // The lines are collected under the lock and posted after it is released, so printing does not
  // hold up other users of the tables.
  std::vector<std::pair<symbol*, symbol*>> lines;
  {
    FilekindsTables& t = tables();
    Hold hold(t.lock);
    for (symbol* key : t.keys) lines.emplace_back(key, t.typemap[key]->name);
  }
  post("current kind mappings:");
  for (const auto& [key, name] : lines) post(" %s -> %s", key->name, name->name);
}

zub_err filekind_suffixlookup(symbol* suffix, symbol* type, filekind** kind) {
  // Cleared first, so that a caller sees null on each failing path.
  if (kind) *kind = nullptr;
  if (!suffix || !type) return ERR_GENERIC;
  FilekindsTables& t = tables();
  Hold hold(t.lock);
  auto it = t.typemap.find(filekinds_key_of(suffix, type));
  if (it == t.typemap.end()) return ERR_GENERIC;
  if (kind) *kind = it->second;
  return ERR_NONE;
}

zub_err filekind_suffixtokindname(symbol* suffix, symbol* type, symbol** name) {
  filekind* x = nullptr;
  zub_err err = filekind_suffixlookup(suffix, type, &x);
  // The name is filled in even on failure, as the empty symbol; the error code tells the two cases
  // apart.
  if (name) *name = x ? x->name : filekinds_empty();
  return err;
}

// Works out the pair that filekind_suffixlookup expects. When a type is recognised, the suffix
// that belongs to it is preferred and the file's own suffix is the fallback; without a type, the
// type stays empty and just the name's suffix is given.
void filekind_gettypeandsuffix(const char* name, int16_t path, symbol** type, symbol** suffix) {
  symbol* t = filekinds_empty();
  symbol* s = filekinds_empty();
  uint32_t code = 0;
  if (name && fileformat_filetype(name, path, &code, nullptr, 0, 1) && code) {
    char text[5];
    fileformat_typetostring(code, text);
    t = gensym(text);
    char found[FILEFORMAT_NAME_CHARS];
    fileformat_typesuffix(name, found, &code, 1);
    if (!found[0]) fileformat_suffix(name, found);
    s = gensym(zub::ascii_lowercase(found).c_str());
  } else if (name) {
    char found[FILEFORMAT_NAME_CHARS];
    fileformat_suffix(name, found);
    s = gensym(zub::ascii_lowercase(found).c_str());
  }
  if (type) *type = t;
  if (suffix) *suffix = s;
}

zub_err filekind_getobj(const char* name, int16_t path, filekind** kind) {
  if (kind) *kind = nullptr;
  symbol* type = nullptr;
  symbol* suffix = nullptr;
  filekind_gettypeandsuffix(name, path, &type, &suffix);
  filekind* x = nullptr;
  // From here on a kind is known, so the remaining exits return success with it even when the
  // folder of the file can't be worked out.
  if (zub_err err = filekind_suffixlookup(suffix, type, &x)) return err;
  if (kind) *kind = x;
  bool children;
  {
    FilekindsTables& t = tables();
    Hold hold(t.lock);
    children = x->childcount > 0;
  }
  if (!children || path == -1) return ERR_NONE;
  char folder[MAX_PATH_CHARS];
  if (path_topathname(path, "", folder) != 0) return ERR_NONE;
  std::string rest = folder;
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  FilekindsTables& t = tables();
  Hold hold(t.lock);
  // Goes from the innermost folder outwards: for "/a/b/help/en" it tries "en", "help", "b" and
  // "a". The nearest matching folder wins, and within one folder the child attached first. Direct
  // children of the kind are tested, not their own children.
  for (int step = 0; step < 4 && !rest.empty(); ++step) {
    size_t slash = rest.rfind('/');
    std::string last = slash == std::string::npos ? rest : rest.substr(slash + 1);
    for (int32_t i = 0; i < x->childcount; ++i) {
      filekind* child = x->children[i];
      if (child->definedfoldername && child->definedfoldername != filekinds_empty() &&
          last == child->definedfoldername->name) {
        if (kind) *kind = child;
        return ERR_NONE;
      }
    }
    if (slash == std::string::npos) break;
    rest.resize(slash);
  }
  return ERR_NONE;
}

// Gives a usable name even when it returns an error: without a kind the name is "folder" or
// "file".
zub_err filekind_getname(const char* name, int16_t path, symbol** kindname) {
  filekind* x = nullptr;
  if (filekind_getobj(name, path, &x) == ERR_NONE && x) {
    if (kindname) *kindname = x->name;
    return ERR_NONE;
  }
  if (kindname) *kindname = gensym(path_namesfolder(path, name, 0) ? "folder" : "file");
  return ERR_GENERIC;
}

// Decides from the name and an optional type code without looking at a file. The suffix's own type
// comes first; if it has none, the given type is used together with its first suffix, because the
// lookup needs both halves of the key.
zub_err filekind_getname_fromfilename(const char* filename, uint32_t type, symbol** kindname) {
  if (kindname) *kindname = gensym("file");
  char suffix[FILEFORMAT_NAME_CHARS];
  fileformat_suffix(filename, suffix);
  symbol* suff = gensym(suffix);
  uint32_t code = suffix[0] ? fileformat_suffixtotype(suff) : 0;
  if (!code && type) {
    code = type;
    symbol* first = nullptr;
    fileformat_typetofirstsuffix(type, &first);
    if (!first || first == filekinds_empty()) return ERR_GENERIC;
    suff = first;
  }
  if (!code) return ERR_GENERIC;
  char text[5];
  fileformat_typetostring(code, text);
  filekind* x = nullptr;
  if (filekind_suffixlookup(suff, gensym(text), &x) != ERR_NONE || !x) return ERR_GENERIC;
  if (kindname) *kindname = x->name;
  return ERR_NONE;
}

// Lists one type per registered pair, so a type registered with two suffixes appears twice. The
// array comes from sysmem_newptr and belongs to the caller when allocated is 1. The count is set
// even if types is null or the memory runs out.
zub_err filekind_getfiletypes(symbol* kindname, long* count, uint32_t** types, char* allocated) {
  if (count) *count = 0;
  if (types) *types = nullptr;
  if (allocated) *allocated = 0;
  filekind* x = zub::filekind_find(kindname);
  if (!x) return ERR_GENERIC;
  FilekindsTables& t = tables();
  Hold hold(t.lock);
  if (count) *count = x->typecount;
  if (x->typecount > 0 && types) {
    auto* out = static_cast<uint32_t*>(sysmem_newptr(sizeof(uint32_t) * size_t(x->typecount)));
    if (!out) return ERR_OUT_OF_MEMORY;
    for (int32_t i = 0; i < x->typecount; ++i) fileformat_symtofiletype(x->types[i * 2 + 1], &out[i]);
    *types = out;
    if (allocated) *allocated = 1;
  }
  return ERR_NONE;
}

// Changes a kind that exists and does not make one. It has to come before the first successful
// filekind_nametoicon for the kind, which keeps the loaded image from then on.
void filekind_iconfileforname(symbol* kindname, symbol* filename) {
  ensure_class();
  FilekindsTables& t = tables();
  Hold hold(t.lock);
  auto it = t.symbolmap.find(kindname);
  if (it != t.symbolmap.end() && filename) it->second->iconfile = filename;
}

void* filekind_nametoicon(symbol* kindname) {
  const char* name = kindname && kindname->name ? kindname->name : nullptr;
  // A kind name is a plain name: one that reaches another folder loads nothing.
  if (name && (std::strchr(name, '/') || std::strstr(name, ".."))) return nullptr;
  filekind* x = name ? zub::filekind_find(kindname) : nullptr;
  // A name without a kind may still have an icon file, such as "foo_icon.png" for "foo". Nothing
  // is cached on this path, so each request loads it again.
  if (!x) {
    char file[MAX_PATH_CHARS];
    std::snprintf(file, sizeof file, "%s_icon.png", name ? name : "bogus");
    return load_icon(file);
  }
  symbol* iconfile;
  {
    FilekindsTables& t = tables();
    Hold hold(t.lock);
    if (x->icon) return x->icon;
    iconfile = x->iconfile;
  }
  // Loaded with the lock released. Another thread may have stored an icon meanwhile, hence the
  // second check below: the first one stored is what callers get. A failed load leaves null, so a
  // later request tries again.
  void* icon = load_icon(iconfile ? iconfile->name : nullptr);
  FilekindsTables& t = tables();
  Hold hold(t.lock);
  if (!x->icon) x->icon = icon;
  return x->icon;
}

namespace zub {

filekind* filekind_find(symbol* name) {
  if (!name) return nullptr;
  FilekindsTables& t = tables();
  Hold hold(t.lock);
  auto it = t.symbolmap.find(name);
  return it == t.symbolmap.end() ? nullptr : it->second;
}

}  // namespace zub
