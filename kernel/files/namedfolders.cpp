#include "kernel/files/namedfolders.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/files/appfolders.h"
#include "kernel/files/filehooks.h"
#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/fileref.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathcache.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/files/potentialnames.h"
#include "kernel/files/searchprefs.h"
#include "kernel/files/tempfiles.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "platform/folderref.h"
#include "platform/userfolders.h"

namespace {

// The folder's own name (the last element of its path), exactly as the folder is spelt.
bool last_name(int16_t id, char* out) {
  pathobject folder;
  if (!zub::path_copy(id, &folder)) return false;
  return pathobject_getname(&folder, out) == 0;
}

// A snapshot of a list's records (taken under the lock; walked without it).
std::vector<pathlink> records(pathlink** list) {
  std::vector<pathlink> out;
  if (!list) return out;
  zub::PathListsReading reading;
  for (const pathlink* l = *list; l; l = l->next) out.push_back(*l);
  return out;
}

std::string potential(int16_t id) {
  char name[MAX_PATH_CHARS];
  if (path_topotentialname(id, "", name, 1) != 0) return {};
  return name;
}

// A folder of a system path that exists, without making it: its id, or 0.
int16_t namedfolders_existing(const std::string& path) {
  if (path.empty()) return 0;
  zub::platform::ItemRef ref;
  if (zub::platform::ref_from_path(path.c_str(), true, &ref) != 0 || !ref.is_dir()) return 0;
  return zub::path_register(ref);
}

bool project_document(const char* name) {
  const char* dot = std::strrchr(name, '.');
  if (dot && strcasecmp(dot, ".zubproj") == 0) return true;
  // A type registered for project documents counts too.
  static symbol* const suffix = gensym(".zubproj");
  uint32_t wanted = fileformat_suffixtotype(suffix);
  uint32_t type = 0;
  return wanted && dot && fileformat_type(name, &type) && type == wanted;
}

bool holds_project_document(int16_t id) {
  void* state = path_openfolder(id);
  if (!state) return false;
  uint32_t type = 0;
  char name[MAX_FILENAME_CHARS];
  bool found = false;
  while (!found && path_foldernextfile(state, &type, name, 0))
    found = type != FOLDER_TYPE && project_document(name);
  path_closefolder(state);
  return found;
}

bool essentially_empty(int16_t id, std::unordered_set<int16_t>& seen, int depth) {
  if (depth > 256 || !seen.insert(id).second) return true;  // looked at already
  void* state = path_openfolder(id);
  if (!state) return true;
  uint32_t type = 0;
  char name[MAX_FILENAME_CHARS];
  bool empty = true;
  while (empty && path_foldernextfile(state, &type, name, 0)) {
    if (type == FOLDER_TYPE) {
      int16_t sub = 0;
      if (path_getpath(id, name, &sub) != 0) continue;
      if (!essentially_empty(sub, seen, depth + 1)) empty = false;
    } else if (name[0] != '.') {
      empty = false;
    }
  }
  path_closefolder(state);
  return empty;
}

const atom* symbols_of(atomarray* names, long* count) {
  *count = 0;
  atom* av = nullptr;
  if (!names || atomarray_getatoms(names, count, &av) != ERR_NONE) {
    *count = 0;
    return nullptr;
  }
  return av;
}

}  // namespace

int16_t nameinpath(const char* name, int16_t* outpath) {
  if (!name || !*name) return -1;
  char own[MAX_PATH_CHARS];
  for (const pathlink& l : records(zub::pathlist_head(PATHLIST_SEARCH))) {
    if (last_name(l.id, own) && std::strcmp(own, name) == 0) {
      if (outpath) *outpath = l.id;
      return 0;
    }
  }
  return -1;
}

int16_t path_nameinpath(const char* name, int16_t path, int16_t* outpath) {
  if (!name || !*name || !path) return -1;
  char own[MAX_PATH_CHARS];
  for (const pathlink& l : records(zub::pathlist_head(PATHLIST_SEARCH))) {
    if (l.id != path && l.parent != path) continue;
    if (last_name(l.id, own) && std::strcmp(own, name) == 0) {
      if (outpath) *outpath = l.id;
      return 0;
    }
  }
  return -1;
}

int16_t path_sysnameinpath(const char* name, int16_t* outpath) {
  if (!name || !*name) return -1;
  int16_t found = 0;
  int16_t support = path_getsupportpath();
  if (support && path_getpath(support, name, &found) == 0) {
    if (outpath) *outpath = found;
    return 0;
  }
  if (int16_t app = path_getapppath(); app && path_getpath(app, name, &found) == 0) {
    if (outpath) *outpath = found;
    return 0;
  }
  int16_t inner = 0;
  if (support && path_getpath(support, "support", &inner) == 0 &&
      path_nameinpath(name, inner, &found) == 0) {
    if (outpath) *outpath = found;
    return 0;
  }
  return nameinpath(name, outpath);
}

int16_t path_getpath_pack(int16_t folder, const char* name, int16_t* outpath, int16_t) {
  return path_getpath(folder, name, outpath) == 0 ? 0 : -1;
}

void path_printlist(pathlink** list) {
  for (const pathlink& l : records(list)) post(" %s", potential(l.id).c_str());
}

char** path_tobuffer(pathlink** list) {
  char** handle = sysmem_newhandle(0);
  if (!handle) return nullptr;
  for (const pathlink& l : records(list)) {
    std::string line = potential(l.id) + "\n";
    sysmem_ptrandhand(line.data(), handle, intptr_t(line.size()));
  }
  const char zero = 0;
  sysmem_ptrandhand(&zero, handle, 1);
  return handle;
}

void path_printnamed(const char* name) {
  int16_t id = 0;
  if (path_sysnameinpath(name, &id) == 0) post(" %s", potential(id).c_str());
  else post(" <no named path>");
}

long path_listcount(pathlink** list) { return long(records(list).size()); }

int16_t path_getnext(pathlink** list, int16_t* inout) {
  if (!inout) return -1;
  std::vector<pathlink> all = records(list);
  if (all.empty()) return -1;
  if (*inout == 0) {
    *inout = all.front().id;
    return 0;
  }
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].id != *inout) continue;
    if (i + 1 >= all.size()) return -1;
    *inout = all[i + 1].id;
    return 0;
  }
  return -1;
}

void path_restoredefault(int16_t id) {
  if (id < 0) path_setdefault(id, 0);
}

int16_t path_inpath(int16_t a, int16_t b) {
  if (!a || !b) return 0;
  if (a == b) return 1;
  char name[MAX_PATH_CHARS];
  int16_t at = a;
  for (int steps = 0; steps < 4096; ++steps) {
    int16_t parent = 0;
    if (path_getname(at, name, &parent) != 0 || !name[0] || !parent || parent == at) return 0;
    if (parent == b) return 1;
    at = parent;
  }
  return 0;
}

int16_t path_isknownlocation(int16_t id) {
  if (!id) return 0;
  namespace platform = zub::platform;
  const int16_t known[] = {
      path_getapppath(),
      path_getsupportpath(),
      namedfolders_existing(platform::desktop_folder()),
      zub::tempfolder_current(),
      namedfolders_existing(platform::home_folder()),
      namedfolders_existing(platform::documents_folder()),
      path_appsupport_tq8folder(),
      path_systemzubfolder(),
  };
  for (int16_t k : known)
    if (k && k == id) return 1;
  return 0;
}

int16_t path_inprojectfolder(int16_t id) {
  if (!id || path_isknownlocation(id)) return 0;
  int16_t projects = zub::hook_project_defaultfolder();
  int16_t devices = zub::hook_project_devicefolder();
  if ((projects && path_inpath(id, projects)) || (devices && path_inpath(id, devices))) return 1;
  if (holds_project_document(id)) return 1;
  char name[MAX_PATH_CHARS];
  int16_t parent = 0;
  if (path_getname(id, name, &parent) != 0 || !parent || parent == id ||
      path_isknownlocation(parent))
    return 0;
  return holds_project_document(parent) ? 1 : 0;
}

int16_t path_folder_is_essentially_empty(int16_t id) {
  std::unordered_set<int16_t> seen;
  return essentially_empty(id, seen, 0) ? 1 : 0;
}

int16_t updatepath_pathhaschanged(const char* name, int16_t path) {
  if (!name) return 0;
  char buf[MAX_PATH_CHARS];
  std::snprintf(buf, 513, "%s", name);
  int16_t found = 0;
  uint32_t type = 0;
  if (locatefile_extended_flags(buf, &found, &type, nullptr, 0, LOCATEFILE_NO_COLLECTIVES) != 0)
    return 0;
  if (found == path && std::strcmp(buf, name) == 0) return 0;
  return found;
}

int16_t path_collpathnamefrompath(int16_t vol, int16_t* outpath, char* outname) {
  if (vol <= 0) return -1;
  return zub::hook_xpcoll_pathname(vol, outpath, outname) == 0 ? 0 : -1;
}

int16_t path_canaddpath(int16_t id) {
  if (!id) return 0;
  if (pathcache_fast* cache = zub::pathcache_ready())
    if (pathcache_fast_containsfolder(cache, id)) return 0;
  if (int16_t user = path_userzubfolder(); user && path_inpath(id, user)) return 0;
  if (int16_t shared = path_systemzubfolder(); shared && path_inpath(id, shared)) return 0;
  return path_inprojectfolder(id) ? 0 : 1;
}

int16_t path_addfile(const char* pathname) {
  if (!pathname) return -1;
  int16_t folder = 0;
  char file[MAX_PATH_CHARS];
  if (int16_t err = path_frompathname(pathname, &folder, file)) {
    path_removefile(pathname);
    return err;
  }
  pathcache_fast* cache = zub::pathcache_ready();
  if (!cache || !file[0] || !path_canaddpath(folder)) return -1;
  return pathcache_fast_addfile(cache, file, folder, 0);
}

int16_t path_removefile(const char* pathname) {
  if (!pathname) return -1;
  // The name keeps its spelling: lowered, it would not name the file on a file system that
  // tells letter case apart.
  char name[MAX_PATH_CHARS];
  if (int16_t err = path_nameconform(pathname, name, PATH_STYLE_ZUB, PATH_TYPE_ABSOLUTE))
    return err;
  int16_t folder = 0;
  char file[MAX_PATH_CHARS];
  if (int16_t err = path_frompathname(name, &folder, file)) return err;
  pathcache_fast* cache = zub::pathcache_ready();
  if (!cache) return -1;
  if (pathcache_fast_containsfolder(cache, folder)) return 1;
  pathcache_fast_removefileinfolder(cache, file, folder);
  return 0;
}

long path_addfiles(atomarray* names) {
  long count = 0;
  const atom* av = symbols_of(names, &count);
  long added = 0;
  for (long i = 0; i < count; ++i)
    if (av[i].type == ATYPE_SYMBOL && path_addfile(atom_getsym(&av[i])->name) == 0) ++added;
  return added;
}

long path_removefiles(atomarray* names) {
  long count = 0;
  const atom* av = symbols_of(names, &count);
  for (long i = 0; i < count; ++i)
    if (av[i].type == ATYPE_SYMBOL) path_removefile(atom_getsym(&av[i])->name);
  return 0;
}

long path_addfolders(atomarray* names) {
  long count = 0;
  const atom* av = symbols_of(names, &count);
  if (!zub::pathcache_ready() || count < 1) return 0;
  long added = 0;
  for (long i = 0; i < count; ++i) {
    if (av[i].type != ATYPE_SYMBOL) continue;
    symbol* name = atom_getsym(&av[i]);
    int16_t folder = 0;
    char file[MAX_PATH_CHARS];
    if (path_frompathname(name->name, &folder, file) != 0 || !path_canaddpath(folder)) continue;
    atom args[2];
    long n = 0;
    atom_setsym(&args[n++], name);
    const char* slash = std::strrchr(name->name, '/');
    if (slash && slash[1]) atom_setsym(&args[n++], gensym(slash + 1));
    path_setsearchpath(n, args);
    ++added;
  }
  return added;
}
