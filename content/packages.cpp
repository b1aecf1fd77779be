/*
 * Scans the package roots for folders with a "package-info.json", settles which copy of a
 * same-named package counts, and puts the content folders of enabled packages into the search
 * list. packages_path_build does the scan: it refills the table in PackagesState, which the lookup
 * functions read. Switches (enabled or not, preferred domain) live in "zubpackages.json" and have
 * to be written before a rebuild, since the rebuild reads them again. Roots come from
 * packages_initpaths or packages_setroots, and file watchers on them trigger new scans. Info
 * dictionaries belong to the table, so pointers to them end with the next rebuild.
 */
#include "content/packages.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "content/contentfs.h"
#include "content/install.h"
#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/files/appfolders.h"
#include "kernel/files/dictfiles.h"
#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/filewatcher.h"
#include "kernel/files/namedfolders.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/post.h"
#include "kernel/system/quittask.h"
#include "kernel/system/semver.h"
#include "kernel/system/sysmem.h"

namespace zub::content {

namespace {

// In the factory or application root these names give the base domain (packages_pathtodomain).
// Each scan also enters them before it looks at a folder, so they are listed even when no such
// folder exists.
const char* const kPackageBaseNames[] = {"Zub", "Wup", "Kyvern", "Zub for Dezi", "Selv"};
constexpr int kPackageMostRoots = 16;

// The key is the spelling under which the package was first met; later spellings that differ in
// case alone are mapped to it.
struct PackageEntry {
  symbol* key;
  dictionary* info;  // owned
};

// The module's whole state in one object, so that packages_reset can replace it at once. It has no
// destructor of its own: the owned objects must be freed before it is overwritten.
struct PackagesState {
  bool roots_set = false;
  // Packed from the front and ended by a 0, which the loops over it rely on; the extra element
  // keeps room for that 0 when 16 roots are set.
  int16_t roots[kPackageMostRoots + 1] = {};
  int16_t tq8 = kPackageRootUnset;
  int16_t app = kPackageRootUnset;
  int16_t user = 0;
  std::string user_path;  // the user package root, whether or not it exists yet
  std::vector<PackageEntry> infos;
  std::unordered_map<std::string, size_t> lower_index;  // lower-cased key -> index
  dictionary* translation_infos = nullptr;  // owned
  bool translation_set = false;
  // Packages forgotten for this run. Their folders may still be on disk, so each scan drops these
  // names again at its end.
  std::set<symbol*> removed;
  // Points at a local map of packages_add_content_to_search while that runs and is null otherwise;
  // packages_getlogicalname uses it as a cache.
  std::unordered_map<symbol*, symbol*>* logical = nullptr;
  // The switches read once for the scan running now (null outside a scan), and the folders
  // listed during it.
  dictionary* scan_switches = nullptr;
  bool scanning = false;
  std::unordered_map<std::string, std::vector<DirEntry>> scan_listings;
  // Holds the last listing made outside a scan, so that packages_listing can return a reference in
  // both cases.
  std::vector<DirEntry> fresh_listing;
  // Positions in infos, as in lower_index. Erasing an entry shifts those behind it, so
  // packages_reindex has to follow an erase.
  std::unordered_map<symbol*, size_t> key_index;
  bool in_startup = false;
  object* globalobj = nullptr;
  object* watcher = nullptr;
  std::vector<void*> watchers;
  bool (*safemode)() = nullptr;
};

PackagesState& pstate() {
  static PackagesState s;
  return s;
}

PackageNeighbours& neighbours_table() {
  static PackageNeighbours n{};
  return n;
}

symbol* pk(const char* key) { return gensym(key); }

// Accepts a null dictionary and gives the fallback, so callers can pass the result of
// packages_info without checking that the package exists.
long packages_dictlong(dictionary* d, const char* key, long fallback) {
  long v = fallback;
  if (!d || dictionary_getlong(d, pk(key), &v) != 0) return fallback;
  return v;
}

// The old entry is deleted first, so a value of another type read from a package's own JSON is
// replaced, not kept beside the new one.
void packages_setlong(dictionary* d, const char* key, long value) {
  dictionary_deleteentry(d, pk(key));
  dictionary_appendlong(d, pk(key), value);
}

void packages_setstring(dictionary* d, const char* key, const char* value) {
  dictionary_deleteentry(d, pk(key));
  dictionary_appendstring(d, pk(key), value);
}

// A text entry (string or symbol): its characters, or null.
const char* packages_dicttext(dictionary* d, const char* key) {
  // The result is borrowed: a string belongs to the dictionary, so it must be copied before that
  // entry is changed or the dictionary is freed.
  if (!d) return nullptr;
  atom a;
  if (dictionary_getatom(d, pk(key), &a) != 0) return nullptr;
  if (a.type == ATYPE_SYMBOL) return a.value.w_sym ? a.value.w_sym->name : nullptr;
  const char* s = nullptr;
  if (dictionary_getstring(d, pk(key), &s) == 0) return s;
  return nullptr;
}

dictionary* packages_dictdict(dictionary* d, const char* key) {
  object* o = nullptr;
  if (!d || dictionary_getdictionary(d, pk(key), &o) != 0) return nullptr;
  return reinterpret_cast<dictionary*>(o);
}

int16_t packages_prefs_folder(bool create) {
  int16_t folder = 0;
  if (preferences_path(nullptr, create ? 1 : 0, &folder) != 0) return 0;
  return folder;
}

// The dictionary belongs to the caller. Null stands for an unreadable file as well as for text
// that gives no dictionary; the scan then makes a bare entry from the folder name.
dictionary* packages_read_info_file(const std::string& folder) {
  std::string text;
  if (!read_file(folder + "/package-info.json", &text)) return nullptr;
  return dictionary_fromjson(text.c_str());
}

void packages_free_infos(std::vector<PackageEntry>& infos) {
  for (PackageEntry& e : infos)
    if (e.info) object_free(e.info);
  infos.clear();
}

int packages_find(symbol* key) {
  const auto& index = pstate().key_index;
  auto found = index.find(key);
  return found == index.end() ? -1 : int(found->second);
}

void packages_reindex() {
  PackagesState& s = pstate();
  s.lower_index.clear();
  s.key_index.clear();
  for (size_t i = 0; i < s.infos.size(); ++i) {
    // emplace keeps the first entry when two keys have the same lower-case form, so the earlier
    // package stays the one found. Names are cut at 512 characters here and in
    // packages_checkduplicatepackagename; the two must agree or long names would not be found.
    s.lower_index.emplace(lower_ascii(s.infos[i].key->name).substr(0, 512), i);
    s.key_index.emplace(s.infos[i].key, i);
  }
}

// Takes ownership of info. Replacing keeps the position in the table, so both indexes stay right
// and the package keeps its place in the search order. The old dictionary is freed, so info must
// not be the one already stored.
void packages_store(symbol* key, dictionary* info) {
  PackagesState& s = pstate();
  const int at = packages_find(key);
  if (at >= 0) {
    object_free(s.infos[size_t(at)].info);
    s.infos[size_t(at)].info = info;
    return;
  }
  s.infos.push_back({key, info});
  s.lower_index.emplace(lower_ascii(key->name).substr(0, 512), s.infos.size() - 1);
  s.key_index.emplace(key, s.infos.size() - 1);
}

void packages_delete(symbol* key) {
  PackagesState& s = pstate();
  const int at = packages_find(key);
  if (at < 0) return;
  object_free(s.infos[size_t(at)].info);
  s.infos.erase(s.infos.begin() + at);
  packages_reindex();
}

bool packages_isfactory(long domain) { return (domain & PACKAGE_DOMAIN_FACTORYMASK) != 0; }

// Writes the computed entries over whatever the package's own file says, so a package cannot
// declare itself removable or choose its domain. Only the user domain is removable.
void packages_validate(symbol* name, dictionary* info, int16_t root) {
  const long domain = packages_pathtodomain(name, root);
  const bool factory = packages_isfactory(domain);
  if (factory) packages_setlong(info, "tq8install", 1);
  packages_setlong(info, "domain", domain);
  packages_setlong(info, "removable", domain == PACKAGE_DOMAIN_USER ? 1 : 0);
  packages_setlong(info, "enable", packages_getenable(name));
  // Code in the content folders is found by the file-list walk at the end of the scan, which
  // then sets "needsrestart" (packages_needsrestart looks the same way).
  packages_setlong(info, "needsrestart", factory ? 1 : 0);
  packages_setstring(info, "type", "package");
}

// Compares with the copy of the same name in the factory root, read fresh from disk. With info at
// 1.2.0 and the factory copy at 1.3.0 the comparison is below 0 and the answer true. A copy
// without a version counts as older than a factory copy that has one; a version that does not
// parse decides nothing.
bool packages_newer_factory(symbol* name, dictionary* info) {
  dictionary* copy = packages_getinfo_fordomain(name, PACKAGE_DOMAIN_FACTORY);
  if (!copy) return false;
  const char* v = packages_dicttext(info, "version");
  const char* w = packages_dicttext(copy, "version");
  bool newer = false;
  if (!v && w) {
    newer = true;
  } else if (v && w) {
    // Both start zeroed because the second parse is skipped when the first fails; the frees below
    // then see null pointers instead of garbage.
    semver a{}, b{};
    if (semver_parse(v, &a) == 0 && semver_parse(w, &b) == 0) newer = semver_compare(&a, &b) < 0;
    sysmem_freeptr(a.prerelease);
    sysmem_freeptr(a.buildmetadata);
    sysmem_freeptr(b.prerelease);
    sysmem_freeptr(b.buildmetadata);
  }
  object_free(copy);
  return newer;
}

// Adds a copy of a package with the precedence rules between same-named copies; takes `info`.
void packages_append(symbol* name, dictionary* info, int16_t root) {
  packages_validate(name, info, root);
  const long d = packages_dictlong(info, "domain", 0);
  // The domain picked by the user through packages_setactivedomain, or 0 when none was picked.
  const long a = packages_getactivedomain(name);
  const int at = packages_find(name);
  if (at < 0) {
    packages_setlong(info, "domains", d);
    packages_store(name, info);
    return;
  }
  dictionary* e = pstate().infos[size_t(at)].info;
  const long D = packages_dictlong(e, "domains", 0);
  // A copy from outside the factory domains loses to a newer factory version, even when its domain
  // was picked. The entry in the table stays and merely notes in "domains" that another copy
  // exists.
  if (!packages_isfactory(d) && packages_newer_factory(name, info)) {
    packages_setlong(e, "domains", D | d);
    object_free(info);
    return;
  }
  long x = 0;
  // Otherwise the lower domain number keeps its place unless the new copy's domain is the picked
  // one. With a stored copy in domain x and a new one in a higher d, the new one wins only if d
  // equals a; with equal numbers the later copy replaces the earlier.
  if (dictionary_getlong(e, pk("domain"), &x) == 0 && d != a && x < d) {
    packages_setlong(e, "domains", D | d);
    object_free(info);
    return;
  }
  // "domains" collects the bits of the copies met so far, so it must be carried over from the
  // entry that packages_store is about to free.
  packages_setlong(info, "domains", D | d);
  packages_store(name, info);
}

// The file names below a content folder, "/" after each folder level; links are not entered.
// Whether a name is that of code that cannot be replaced while running: a plug-in bundle or a
// Java archive.
bool packages_names_code(const std::string& name) {
  // More than four characters are needed, so a bare ".zbo" does not count while "a.zbo" does. The
  // comparison is case-sensitive.
  const size_t n = name.size();
  return n > 4 && (name.compare(n - 4, 4, ".zbo") == 0 || name.compare(n - 4, 4, ".jar") == 0);
}

void packages_filelist_walk(const std::string& folder, const std::string& prefix, atomarray* out,
                            bool* code, int depth) {
  // Bounds the recursion, so a very deep tree gives a shortened list instead of exhausting the
  // stack.
  if (depth > 64) return;
  for (const DirEntry& e : list_folder(folder)) {
    // Tested before the folder check because a plug-in bundle may itself be a folder: it raises
    // the flag by its name and is then walked like other folders.
    if (!e.link && packages_names_code(e.name)) *code = true;
    if (e.folder) {
      packages_filelist_walk(folder + "/" + e.name, prefix + e.name + "/", out, code, depth + 1);
    } else {
      atom a;
      atom_setsym(&a, gensym((prefix + e.name).c_str()));
      atomarray_appendatom(out, &a);
    }
  }
}

void packages_build_filelist(dictionary* info) {
  const char* path = packages_dicttext(info, "path");
  if (!path || !packages_dictlong(info, "vol", 0)) return;
  const std::string folder = path;
  dictionary* lists = nullptr;
  // The reference stays good during the walk because packages_filelist_walk lists through
  // list_folder and not through packages_listing, which outside a scan would overwrite it.
  const std::vector<DirEntry>& entries = packages_listing(folder);
  bool code = false;
  for (const char* const* kind = packages_getsearchpaths(); *kind; ++kind) {
    const std::string sub = folder + "/" + *kind;
    bool there = false;
    for (const DirEntry& e : entries) there = there || (e.folder && e.name == *kind);
    if (!there) continue;
    atomarray* files = atomarray_new(0, nullptr);
    if (!files) continue;
    packages_filelist_walk(sub, "", files, &code, 0);
    long n = 0;
    atom* av = nullptr;
    atomarray_getatoms(files, &n, &av);
    // A content folder without files gets no list, and "filelist" is left out altogether when no
    // kind has files. The code flag is kept apart from this, so an empty bundle folder still
    // counts.
    if (n == 0) {
      object_free(files);
      continue;
    }
    if (!lists) lists = dictionary_new();
    dictionary_appendatomarray(lists, pk(*kind), reinterpret_cast<object*>(files));
  }
  dictionary_deleteentry(info, pk("filelist"));
  if (lists) dictionary_appenddictionary(info, pk("filelist"), reinterpret_cast<object*>(lists));
  // The walk saw every content folder: code found there needs a restart to be replaced.
  if (code) packages_setlong(info, "needsrestart", 1);
}

// Puts the content folders of the enabled packages into the search list, kind by kind
// ("snippets" only counts for the lists), each package folder listed once.
void packages_add_content_to_search() {
  PackagesState& s = pstate();
  std::unordered_map<symbol*, symbol*> logical;
  // The map is a local, so the pointer has to be cleared before this function returns; there must
  // be no early return in between.
  s.logical = &logical;
  std::vector<const char*> kinds;
  for (const char* const* k = packages_getsearchpaths(); *k; ++k) kinds.push_back(*k);
  std::set<int16_t> seen;
  // The folders the search list holds as roots with their sub-folders, read once.
  std::unordered_set<int16_t> rooted;
  {
    PathListsReading reading;
    // The reading guard covers this loop alone and is gone before path_addpath changes the list.
    for (const pathlink* l = *pathlist_head(PATHLIST_SEARCH); l; l = l->next)
      if (l->root == l->id && l->recursive) rooted.insert(l->id);
  }
  // Kinds are the outer loop, so the folders of one kind from all enabled packages come before
  // those of the next kind. Swapping the loops would change the order of the search list.
  for (const char* kind : kinds) {
    for (const PackageEntry& e : s.infos) {
      if (!packages_dictlong(e.info, "vol", 0)) continue;
      const char* folder = packages_dicttext(e.info, "path");
      if (!folder || !packages_getenable(e.key)) continue;
      for (const DirEntry& d : packages_listing(folder)) {
        // The folder's name is lower-cased, so a folder in capitals matches as well. The id is
        // then looked up with the name as it is on disk.
        if (!d.folder || lower_ascii(d.name) != kind) continue;
        const int16_t id = child_folder_id(int16_t(packages_dictlong(e.info, "vol", 0)), d.name);
        if (!id || !seen.insert(id).second) continue;
        // A folder that is in the list already with its sub-folders stays as it is: the search
        // list's own rescans keep its sub-folders current.
        if (rooted.count(id)) continue;
        path_addpath(id, 1, 0);
      }
    }
  }
  s.logical = nullptr;
}

// The class "packages": one instance, whose "getsubpaths" answers folder names.
zubclass* s_packages_class = nullptr;
zubclass* s_packagewatcher_class = nullptr;

// Answers the full path names of the folders found for a kind. The first argument is the kind as a
// symbol, the optional second a long passed on as the folder argument of
// packages_createsubpathlist. With no folders the return value is left untouched and the call
// still succeeds.
long packages_getsubpaths_method(object*, symbol*, long argc, atom* argv, atom* rv) {
  if (argc < 1 || !argv || argv[0].type != ATYPE_SYMBOL || !argv[0].value.w_sym) return -1;
  int16_t flag = 0;
  if (argc > 1 && argv[1].type == ATYPE_LONG) flag = int16_t(argv[1].value.w_long);
  linklist* list = packages_createsubpathlist(argv[0].value.w_sym->name, flag);
  if (!list) return 0;
  const int32_t n = linklist_getsize(list);
  if (n > 0 && rv) {
    atomarray* names = atomarray_new(0, nullptr);
    for (int32_t i = 0; names && i < n; ++i) {
      char full[MAX_PATH_CHARS];
      if (path_topathname(int16_t(intptr_t(linklist_getindex(list, i))), "", full) != 0) continue;
      atom a;
      atom_setsym(&a, gensym(full));
      atomarray_appendatom(names, &a);
    }
    if (names) atom_setobj(rv, names);
  }
  object_free(list);
  return 0;
}

// Called by the file watchers. A change to a root leads to a whole new scan, then the extras and
// the package manager are told, in the order packages_rebuild uses.
void packages_filechanged_method(object*, symbol*, long) {
  packages_path_build();
  if (neighbours_table().extras_update) neighbours_table().extras_update();
  packages_notifymanager();
}

// The free method of the watcher object, also called directly by packages_reset. Clearing the list
// makes a second run do nothing, so the watchers are not freed twice.
void packages_watcher_free(object*) {
  for (void* w : pstate().watchers) {
    filewatcher_stop(w);
    object_free(w);
  }
  pstate().watchers.clear();
}

void packages_quit(void*) {
  PackagesState& s = pstate();
  if (s.watcher) {
    object_free(s.watcher);
    s.watcher = nullptr;
  }
}

void* packages_new_method() { return s_packages_class ? object_alloc(s_packages_class) : nullptr; }

// The class pointers live outside PackagesState, so they survive packages_reset and the classes
// are not registered a second time.
void packages_make_classes() {
  if (!s_packages_class) {
    zubclass* c = class_new("packages", zub::to_method(&packages_new_method), nullptr,
                            long(sizeof(object)), nullptr, 0);
    if (c) {
      class_addmethod(c, zub::to_method(&packages_getsubpaths_method), "getsubpaths",
                      ATYPE_GIMMEBACK, 0);
      class_register(gensym("nobox"), c);
      s_packages_class = c;
    }
  }
  if (!s_packagewatcher_class) {
    zubclass* c = class_new("packagewatcher", nullptr, zub::to_method(&packages_watcher_free),
                            long(sizeof(object)), nullptr, 0);
    if (c) {
      zub::add_direct<&packages_filechanged_method>(c, "filechanged");
      class_register(gensym("nobox"), c);
      s_packagewatcher_class = c;
    }
  }
}

void packages_make_watchers() {
  PackagesState& s = pstate();
  if (!s_packagewatcher_class) return;
  if (!s.watcher) {
    s.watcher = static_cast<object*>(object_alloc(s_packagewatcher_class));
    // Installed when the watcher object is made, so that quitting frees it and with it the file
    // watchers.
    if (s.watcher) quittask_install(zub::to_method(&packages_quit), nullptr);
  }
  if (!s.watcher) return;
  for (int i = 0; i < kPackageMostRoots && s.roots[i]; ++i) {
    void* w = filewatcher_new(s.watcher, s.roots[i], "");
    if (!w) continue;
    filewatcher_start(w);
    s.watchers.push_back(w);
  }
}

// Skips missing roots and closes the gaps: with ids 5 for the factory, none for the application
// and 9 for the user the list becomes 5, 9, 0. Its order is the scan order, on which the
// precedence in packages_append depends.
void packages_set_rootlist() {
  PackagesState& s = pstate();
  int n = 0;
  for (int16_t r : {s.tq8, s.app, s.user})
    if (r && r != kPackageRootUnset && n < kPackageMostRoots) s.roots[n++] = r;
  s.roots[n] = 0;
}

}  // namespace

void packages_set_safemode_query(bool (*query)()) { pstate().safemode = query; }
bool packages_safemode() { return pstate().safemode && pstate().safemode(); }

PackageNeighbours& package_neighbours() { return neighbours_table(); }

// Works once. In safe mode it returns before roots_set is set, so a later call can still find the
// roots. packages_setroots sets the same flag, which keeps roots given by hand from being replaced
// here.
void packages_initpaths() {
  PackagesState& s = pstate();
  if (s.roots_set || packages_safemode()) return;
  s.roots_set = true;
  packages_make_classes();
  if (!s.globalobj && s_packages_class) s.globalobj = static_cast<object*>(object_alloc(s_packages_class));
  int16_t id = 0;
  char file[MAX_PATH_CHARS];
  // An empty file part means that the path named a folder and not a file in one.
  if (path_frompathname("TQ8:/packages/", &id, file) == 0 && id && !file[0]) s.tq8 = id;
  id = 0;
  // An application root that is the same folder as the factory root is left out, otherwise its
  // packages would be scanned twice.
  if (path_frompathname("./packages/", &id, file) == 0 && id && !file[0] && id != s.tq8) s.app = id;
  if (int16_t userzub = path_userzubfolder()) {
    // The path is kept even when the folder does not exist yet, so packages_userroot can create it
    // or find it later.
    s.user_path = system_path_of(userzub) + "/Packages";
    s.user = folder_id_of(s.user_path);
  }
  packages_set_rootlist();
  packages_make_watchers();
}

// Sets the roots directly, 0 for none, without looking for folders and without making watchers.
// The table is not rebuilt here.
void packages_setroots(int16_t factory, int16_t app, int16_t user) {
  PackagesState& s = pstate();
  s.roots_set = true;
  packages_make_classes();
  s.tq8 = factory ? factory : kPackageRootUnset;
  s.app = app ? app : kPackageRootUnset;
  s.user = user;
  s.user_path = user ? system_path_of(user) : std::string();
  packages_set_rootlist();
}

void packages_reset() {
  PackagesState& s = pstate();
  // The owned objects must go before the state is overwritten, as the pointers to them are lost
  // with it. The safe mode query is carried over because it is installed from outside and not
  // found again by a new scan.
  packages_watcher_free(nullptr);
  if (s.watcher) object_free(s.watcher);
  s.watcher = nullptr;
  packages_free_infos(s.infos);
  if (s.translation_infos) object_free(s.translation_infos);
  if (s.globalobj) object_free(s.globalobj);
  bool (*safemode)() = s.safemode;
  s = PackagesState();
  s.safemode = safemode;
}

// Answers 0 while the user root does not exist, unless create is set. Once found, the id is kept
// and the folder joins the root list, so the next scan covers it; this call does not scan.
int16_t packages_userroot(bool create) {
  PackagesState& s = pstate();
  if (s.user) return s.user;
  if (s.user_path.empty()) {
    if (int16_t userzub = path_userzubfolder()) s.user_path = system_path_of(userzub) + "/Packages";
  }
  if (s.user_path.empty()) return 0;
  // mkdir makes the last folder level alone and its result is not looked at: folder_id_of decides
  // whether there is a root.
  if (create && !is_real_folder(s.user_path)) ::mkdir(s.user_path.c_str(), 0777);
  s.user = folder_id_of(s.user_path);
  if (s.user) {
    packages_set_rootlist();
    // A root made now is watched from now on.
    if (s.watcher) {
      if (void* w = filewatcher_new(s.watcher, s.user, "")) {
        filewatcher_start(w);
        s.watchers.push_back(w);
      }
    }
  }
  return s.user;
}

int16_t packages_factoryroot() { return pstate().tq8 == kPackageRootUnset ? 0 : pstate().tq8; }
int16_t packages_approot() { return pstate().app == kPackageRootUnset ? 0 : pstate().app; }

long packages_pathtodomain(symbol* name, int16_t root) {
  PackagesState& s = pstate();
  // The tests for a root other than 0 matter: without a user folder s.user is 0, and a translated
  // package entered with root 0 would pass for a user package.
  if (root && (root == s.tq8 || root == s.app)) {
    for (const char* base : kPackageBaseNames)
      if (name && std::strcmp(name->name, base) == 0) return PACKAGE_DOMAIN_BASE;
    return PACKAGE_DOMAIN_FACTORY;
  }
  if (root && root == s.user) return PACKAGE_DOMAIN_USER;
  return 0;
}

bool packages_verifyversions(symbol* name, dictionary* info) {
  const char* n = name ? name->name : "";
  dictionary* os = packages_dictdict(info, "os");
  dictionary* mac = packages_dictdict(os, "macintosh");
  // A package without "os" suits every system; one that has "os" but no "macintosh" in it is
  // refused.
  if (dictionary_hasentry(info, pk("os")) && !mac) {
    warn("Could not load package '%s', unsupported platform '%s'.", n, "macintosh");
    return false;
  }
  const long own = zub::hook(&zub::FileServices::get_zubversion)();
  // The version number holds one part in each of its lowest three hex digits: 0x864 gives 8, 6 and
  // 4. A part above 15 does not fit.
  semver program{int32_t((own >> 8) & 15), int32_t((own >> 4) & 15), int32_t(own & 15), nullptr,
                 nullptr};
  // Compares a version from the package with the program's; want is the result that calls for a
  // warning. Missing texts and those not starting with a digit are passed over. For program 8.6.4
  // and a minimum of "8.6.5" the result is 1, so the package is refused; a minimum of "8.6.4"
  // gives 0 and passes.
  auto check = [&](const char* key, int want) -> int {
    const char* text = packages_dicttext(info, key);
    if (!text || !(text[0] >= '0' && text[0] <= '9')) return 0;
    semver v{};
    if (semver_parse(text, &v) != 0) return 0;
    const int cmp = semver_compare(&v, &program);
    sysmem_freeptr(v.prerelease);
    sysmem_freeptr(v.buildmetadata);
    if (cmp == want) {
      if (want > 0)
        warn("Could not load package '%s', your version of Zub is outdated. Zub %d.%d.%d or "
             "higher required.",
             n, int(v.major), int(v.minor), int(v.patch));
      else
        warn("Your version of Zub is newer than package '%s's listed maximum version (Zub "
             "%d.%d.%d). Loading anyway.",
             n, int(v.major), int(v.minor), int(v.patch));
      return 1;
    }
    return 0;
  };
  if (check("zub_version_min", 1)) return false;
  // The result is ignored on purpose: a package made for an older program gets a warning and is
  // still loaded.
  check("zub_version_ziv", -1);
  // "min_version" names a release of another operating system: it says nothing about this one,
  // so the check passes.
  if (mac && dictionary_hasentry(mac, pk("platform"))) {
    long ac = 0;
    atom* av = nullptr;
    bool found = false;
    if (dictionary_getatoms(mac, pk("platform"), &ac, &av) == 0) {
      for (long i = 0; i < ac; ++i) {
        if (av[i].type == ATYPE_SYMBOL && av[i].value.w_sym &&
            std::strcmp(av[i].value.w_sym->name, "ia32") == 0)
          found = true;
        else if (av[i].type == ATYPE_OBJECT) {
          // An array of one element arrives as its element; strings are string objects.
        }
      }
    }
    if (!found) {
      // Covers a platform given as one text instead of a list.
      const char* single = packages_dicttext(mac, "platform");
      if (single && std::strcmp(single, "ia32") == 0) found = true;
    }
    if (!found) {
      warn("Could not load package '%s', %s architecture unsupported.", n, "32-bit");
      return false;
    }
  }
  return true;
}

// Builds the table anew: base names first, then the roots in order, then translated packages
// without a folder, then the forgotten ones are taken out. File lists and search folders come last
// because they need the final choice among copies.
void packages_path_build() {
  if (packages_safemode()) return;
  packages_initpaths();
  PackagesState& s = pstate();
  std::vector<PackageEntry> old = std::move(s.infos);
  // A moved-from vector has no promised content, so it is cleared explicitly. The old dictionaries
  // are freed once the new table is complete.
  s.infos.clear();
  s.lower_index.clear();
  s.key_index.clear();
  // The switches are read once for the whole scan.
  s.scan_switches = nullptr;
  dictionary* switches = packages_readswitches();
  s.scan_switches = switches;
  s.scanning = true;
  s.scan_listings.clear();
  for (const char* base : kPackageBaseNames) {
    dictionary* info = dictionary_new();
    dictionary_appendstring(info, pk("name"), base);
    // Entered without "path" and "vol", so the search functions pass over them. A folder of that
    // name in the factory root has the same domain number, is not outranked in packages_append and
    // takes the place of this bare entry.
    packages_append(gensym(base), info, s.tq8);
  }
  for (int r = 0; r < kPackageMostRoots && s.roots[r]; ++r) {
    const int16_t root = s.roots[r];
    const std::string root_path = system_path_of(root);
    if (root_path.empty()) continue;
    for (const DirEntry& e : list_folder(root_path)) {
      const std::string folder = root_path + "/" + e.name;
      // A link is accepted if it leads to a folder; the added "/." makes the test look at the
      // link's target.
      if (!e.folder && !(e.link && is_real_folder(folder + "/."))) continue;
      const int16_t vol = child_folder_id(root, e.name);
      if (!vol) continue;
      dictionary* info = packages_read_info_file(folder);
      std::string name = e.name;
      const char* own = packages_dicttext(info, "name");
      // A name that cannot name a folder of a package root stays the folder's own.
      if (own && !package_name_is_safe(own)) own = nullptr;
      if (own) {
        // A copy is needed: own points into info, which may be freed below when a translated
        // dictionary takes its place.
        const std::string given = std::string(own).substr(0, 512);
        if (lower_ascii(given) != lower_ascii(e.name)) {
          post("packages: package name (%s) is different from folder name (%s)", given.c_str(),
               e.name.c_str());
          const int at = packages_find(gensym(given.c_str()));
          if (at >= 0 && packages_dictlong(s.infos[size_t(at)].info, "domain", -1) ==
                             packages_pathtodomain(gensym(given.c_str()), root))
            post("packages: package of the same name (%s) is already installed", given.c_str());
        }
        name = given;
      }
      // From here on the spelling met first is used: when "Dial" is in the table, a folder "dial"
      // is treated as another copy of "Dial".
      symbol* key = packages_checkduplicatepackagename(gensym(name.c_str()));
      dictionary* translated = packages_dictdict(s.translation_infos, key->name);
      // The translated description replaces the package's own as a whole. "path" and "vol" are set
      // afterwards, so the content still comes from the installed folder.
      if (translated) {
        if (info) object_free(info);
        info = dictionary_clone(translated);
      } else if (!info) {
        info = dictionary_new();
        dictionary_appendstring(info, pk("name"), key->name);
      }
      if (!info) continue;
      packages_setstring(info, "path", folder.c_str());
      packages_setlong(info, "vol", vol);
      if (packages_verifyversions(key, info))
        packages_append(key, info, root);
      else
        object_free(info);
    }
  }
  if (s.translation_infos) {
    long n = 0;
    symbol** keys = nullptr;
    if (dictionary_getkeys_ordered(s.translation_infos, &n, &keys) == 0) {
      for (long i = 0; i < n; ++i) {
        // Packages known from the translation folder alone keep the path they have there. Root 0
        // gives them domain 0, so they are neither factory nor removable.
        if (packages_find(keys[i]) >= 0) continue;
        if (dictionary* t = packages_dictdict(s.translation_infos, keys[i]->name))
          packages_append(keys[i], dictionary_clone(t), 0);
      }
      dictionary_freekeys(s.translation_infos, n, keys);
    }
  }
  for (symbol* gone : s.removed) packages_delete(gone);
  packages_free_infos(old);
  for (PackageEntry& e : s.infos) packages_build_filelist(e.info);
  // Has to run while the switches and listings of the scan are still in place: it asks
  // packages_getenable and packages_listing for each package, and would otherwise read the
  // preferences file and the folders again and again.
  packages_add_content_to_search();
  s.scan_switches = nullptr;
  s.scanning = false;
  s.scan_listings.clear();
  if (switches) object_free(switches);
}

// During a scan a folder is read once, and the references stay valid as more are added, because
// unordered_map does not move its elements. Outside a scan the next call overwrites the result, so
// it must not be held across another call.
const std::vector<DirEntry>& packages_listing(const std::string& folder) {
  PackagesState& s = pstate();
  if (!s.scanning) {
    s.fresh_listing = list_folder(folder);
    return s.fresh_listing;
  }
  auto found = s.scan_listings.find(folder);
  if (found != s.scan_listings.end()) return found->second;
  return s.scan_listings.emplace(folder, list_folder(folder)).first->second;
}

void packages_rebuild(long notify) {
  packages_path_build();
  if (neighbours_table().extras_update) neighbours_table().extras_update();
  if (notify) packages_notifymanager();
}

std::vector<symbol*> packages_names() {
  std::vector<symbol*> out;
  for (const PackageEntry& e : pstate().infos) out.push_back(e.key);
  return out;
}

// The dictionary belongs to the table. A rebuild, a replacement or packages_delete frees it, so
// callers fetch it again after such steps.
dictionary* packages_info(symbol* name) {
  const int at = packages_find(name);
  return at < 0 ? nullptr : pstate().infos[size_t(at)].info;
}

bool packages_hasinfos() { return !pstate().infos.empty(); }

// Lists the folders of one kind, without repeats, in table order. A path of 0 gives package
// folders alone, a positive one puts the application's own folder of that name first, a negative
// one is itself put first as a folder id. The name "." asks for the package folders themselves.
// The caller frees the list, which is empty in safe mode.
linklist* packages_createsubpathlist(const char* name, int16_t path) {
  linklist* list = linklist_new();
  if (!list) return nullptr;
  // The items are folder ids stored in the pointers, not objects, so the list must not send them
  // messages.
  linklist_flags(list, LINKLIST_NOMESSAGES);
  if (packages_safemode() || !name) return list;
  std::set<int16_t> seen;
  auto add = [&](int16_t id) {
    if (id && seen.insert(id).second) linklist_append(list, reinterpret_cast<void*>(intptr_t(id)));
  };
  const bool dot = std::strcmp(name, ".") == 0;
  if (path < 0) {
    add(path);
  } else if (path > 0) {
    int16_t own = 0;
    if (dot)
      own = path_getsupportpath();
    else if (path_sysnameinpath(name, &own) != 0)
      own = 0;
    add(own);
  }
  PackagesState& s = pstate();
  if (s.infos.empty()) return list;
  const std::string wanted = lower_ascii(name);
  for (const PackageEntry& e : s.infos) {
    const int16_t vol = int16_t(packages_dictlong(e.info, "vol", 0));
    if (!vol || !packages_getenable(e.key)) continue;
    if (dot) {
      add(vol);
      continue;
    }
    const char* folder = packages_dicttext(e.info, "path");
    if (!folder) continue;
    for (const DirEntry& d : packages_listing(folder))
      if (d.folder && lower_ascii(d.name) == wanted) add(child_folder_id(vol, d.name));
  }
  return list;
}

// With out null it answers how many folders there are; otherwise how many were written. For five
// folders and room for three that is 5 and 3.
long packages_subpaths(const char* name, int16_t* out, long most) {
  linklist* list = packages_createsubpathlist(name, 0);
  if (!list) return 0;
  const long n = linklist_getsize(list);
  for (long i = 0; out && i < n && i < most; ++i)
    out[i] = int16_t(intptr_t(linklist_getindex(list, int32_t(i))));
  object_free(list);
  return out ? std::min(n, most) : n;
}

// Gathers the files with one extension from all folders of a kind. The extension includes its dot,
// as it is compared from the last dot on: "a.b.json" with ".json" has the bare name "a.b". The
// earliest folder wins when bare names are equal, so the application's folder comes before the
// packages if path asks for it.
long packages_getsubpathcontents(const char* kind, const char* extension, int16_t path,
                                 linklist** list_out, dictionary** dict_out) {
  linklist* list = packages_createsubpathlist(kind, path);
  struct Found {
    std::string file, bare;
    int16_t folder;
  };
  std::vector<Found> found;
  std::set<std::string> names;
  const int32_t n = list ? linklist_getsize(list) : 0;
  for (int32_t i = 0; i < n; ++i) {
    const int16_t folder = int16_t(intptr_t(linklist_getindex(list, i)));
    for (const DirEntry& e : list_folder(system_path_of(folder))) {
      const size_t dot = e.name.rfind('.');
      if (dot == std::string::npos || e.name.compare(dot, std::string::npos, extension) != 0) continue;
      const std::string bare = e.name.substr(0, dot);
      if (!names.insert(bare).second) {
        warn("multiple %s files named '%s', only the first one will be used", kind, bare.c_str());
        continue;
      }
      found.push_back({e.name, bare, folder});
    }
  }
  if (dict_out) {
    // Sorted on the first letter alone, without regard to case; equal letters keep their order.
    auto first = [](const std::string& t) {
      const char c = t.empty() ? 0 : t[0];
      return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    };
    std::stable_sort(found.begin(), found.end(),
                     [&](const Found& a, const Found& b) { return first(a.file) < first(b.file); });
    dictionary* d = dictionary_new();
    for (const Found& f : found) {
      dictionary* record = dictionary_new();
      dictionary_appendsym(record, pk("filename"), gensym(f.file.c_str()));
      dictionary_appendsym(record, pk("name"), gensym(f.bare.c_str()));
      dictionary_appendlong(record, pk("path"), f.folder);
      dictionary_appenddictionary(d, gensym(f.bare.c_str()), reinterpret_cast<object*>(record));
    }
    *dict_out = d;
  }
  // The list goes to the caller if wanted and is freed here if not; it can be null when it could
  // not be made.
  if (list_out)
    *list_out = list;
  else if (list)
    object_free(list);
  return 0;
}

int16_t packages_getpackagepath(const char* name) {
  if (!name) return 0;
  return int16_t(packages_dictlong(packages_info(gensym(name)), "vol", 0));
}

const char* const* packages_getsearchpaths() { return package_foldernames_default(); }

// Gives a dictionary the caller must free: a clone during a scan, else the file's content, or an
// empty dictionary when the file cannot be read.
dictionary* packages_readswitches() {
  PackagesState& s = pstate();
  if (s.scan_switches) return dictionary_clone(s.scan_switches);
  const int16_t prefs = packages_prefs_folder(false);
  dictionary* d = nullptr;
  if (prefs && dictionary_read("zubpackages.json", prefs, &d) == 0 && d) return d;
  return dictionary_new();
}

void packages_writeswitches(dictionary* d) {
  if (!d) return;
  const int16_t prefs = packages_prefs_folder(true);
  if (prefs) dictionary_write(d, "zubpackages.json", prefs);
  PackagesState& s = pstate();
  if (s.scan_switches) {
    // Refilled in place because packages_path_build holds the same pointer and frees it at the end
    // of the scan. Since clearing comes first, d must be a separate dictionary, as
    // packages_readswitches provides.
    dictionary_clear(s.scan_switches);
    dictionary_clone_to_existing(d, s.scan_switches);
  }
}

// A package counts as enabled until a switch says otherwise; a missing file, entry or "enable"
// value gives 1. Outside a scan each call reads the file.
long packages_getenable(symbol* name) {
  PackagesState& s = pstate();
  dictionary* d = s.scan_switches;
  dictionary* read = nullptr;
  if (!d) {
    const int16_t prefs = packages_prefs_folder(false);
    if (!prefs || dictionary_read("zubpackages.json", prefs, &read) != 0 || !read) return 1;
    d = read;
  }
  long v = 1;
  if (dictionary* entry = packages_dictdict(d, name ? name->name : "")) v = packages_dictlong(entry, "enable", 1);
  if (read) object_free(read);
  return v;
}

long packages_getactivedomain(symbol* name) {
  PackagesState& s = pstate();
  dictionary* d = s.scan_switches;
  dictionary* read = nullptr;
  if (!d) {
    const int16_t prefs = packages_prefs_folder(false);
    if (!prefs || dictionary_read("zubpackages.json", prefs, &read) != 0 || !read) return 0;
    d = read;
  }
  long v = 0;
  if (dictionary* entry = packages_dictdict(d, name ? name->name : "")) v = packages_dictlong(entry, "domain", 0);
  if (read) object_free(read);
  return v;
}

// Stores the preferred domain and changes over to that copy. Answers 1 when the package holds code
// that cannot be replaced now: the choice is saved but the running state stays as it is.
long packages_setactivedomain(symbol* name, long domain) {
  if (!name) return -1;
  dictionary* d = packages_readswitches();
  if (!d) return -1;
  dictionary* entry = packages_dictdict(d, name->name);
  if (!entry) {
    entry = dictionary_new();
    dictionary_appenddictionary(d, name, reinterpret_cast<object*>(entry));
  }
  packages_setlong(entry, "domain", domain);
  packages_writeswitches(d);
  object_free(d);
  dictionary* info = packages_info(name);
  const int16_t vol = int16_t(packages_dictlong(info, "vol", 0));
  if (vol && packages_needsrestart(vol) && !pstate().in_startup) return 1;
  // Must come before the two calls below, since the rebuild in the second one frees info.
  if (info) packages_setlong(info, "domain", domain);
  // Switching off removes the search folders of the old copy while its path is still in the table;
  // switching on then rescans, and packages_append finds the new choice in the saved switches. The
  // package ends up enabled even if it was off before.
  packages_enablepackage_internal(name, 0, 0);
  packages_enablepackage_internal(name, 1, 0);
  return 0;
}

// State 1 switches on, 0 off, and -1 deletes the saved entry, including its preferred domain, and
// otherwise acts like off. Switching off takes folders out of the search list directly; switching
// on goes through a full rebuild.
void packages_enablepackage_internal(symbol* name, long state, long notify) {
  if (!name) return;
  // Copied, not pointed to, because the rebuild below frees the info dictionary that holds the
  // path.
  std::string folder;
  if (const char* p = packages_dicttext(packages_info(name), "path"))
    if (packages_dictlong(packages_info(name), "vol", 0)) folder = p;
  dictionary* d = packages_readswitches();
  if (d) {
    if (state == -1) {
      dictionary_deleteentry(d, name);
    } else {
      dictionary* entry = packages_dictdict(d, name->name);
      if (!entry) {
        entry = dictionary_new();
        dictionary_appenddictionary(d, name, reinterpret_cast<object*>(entry));
      }
      packages_setlong(entry, "enable", state == 1 ? 1 : 0);
    }
    // Written before the rebuild, which reads the switches from the file again.
    packages_writeswitches(d);
    object_free(d);
  }
  const long effective = state == -1 ? 0 : state;
  if (dictionary* info = packages_info(name)) packages_setlong(info, "enable", effective == 1 ? 1 : 0);
  if (effective == 0) {
    if (!folder.empty()) {
      pathlink** search = pathlist_head(PATHLIST_SEARCH);
      std::vector<const char*> kinds{"snippets"};
      for (const char* const* k = packages_getsearchpaths(); *k; ++k) kinds.push_back(*k);
      for (const DirEntry& e : list_folder(folder)) {
        if (!e.folder) continue;
        const std::string lower = lower_ascii(e.name);
        for (const char* kind : kinds)
          if (lower == kind) path_remove(search, folder_id_of(folder + "/" + e.name), 1);
      }
    }
    if (notify) packages_notifymanager();
  } else {
    packages_rebuild(notify);
    // Asked again after the rebuild, because another copy in another folder may have been chosen.
    if (const char* p = packages_dicttext(packages_info(name), "path")) folder = p;
    if (!folder.empty() && neighbours_table().startup_doload) {
      // "init" is loaded before "extensions". During start-up "extensions" is left out here.
      if (int16_t init = folder_id_of(folder + "/init")) neighbours_table().startup_doload(init);
      if (!pstate().in_startup)
        if (int16_t ext = folder_id_of(folder + "/extensions")) neighbours_table().startup_doload(ext);
    }
  }
  if (!pstate().in_startup && !folder.empty() && neighbours_table().lessons_harvest) {
    const std::string lessons = folder + "/lessons";
    const int16_t lessons_id = is_real_folder(lessons) ? folder_id_of(lessons) : 0;
    bool any = false;
    // Lessons are gathered again after switching on as well as off, but not when the package has
    // no lesson file of its own.
    for (const DirEntry& e : list_folder(lessons)) {
      uint32_t type = 0;
      if (!e.folder && path_getzubfiletype(e.name.c_str(), lessons_id, &type) == 0 &&
          type == zub::fourcc("mLsn"))
        any = true;
    }
    if (any) neighbours_table().lessons_harvest();
  }
}

// Follows "extends" by one step, and only to a known package marked "extensible". If B extends A,
// the answer for B is A when A has that mark, and B when it has not or is missing.
symbol* packages_getlogicalname(symbol* name) {
  if (!name) return name;
  PackagesState& s = pstate();
  if (s.logical) {
    auto found = s.logical->find(name);
    if (found != s.logical->end()) return found->second;
  }
  symbol* out = name;
  if (const char* extends = packages_dicttext(packages_info(name), "extends")) {
    symbol* other = gensym(extends);
    if (packages_dictlong(packages_info(other), "extensible", 0)) out = other;
  }
  if (s.logical) (*s.logical)[name] = out;
  return out;
}

// Answers the spelling already in the table, compared without regard to ASCII case, or the name
// itself if there is none. The scan relies on this to treat such folders as one package.
symbol* packages_checkduplicatepackagename(symbol* name) {
  if (!name) return name;
  PackagesState& s = pstate();
  auto found = s.lower_index.find(lower_ascii(std::string(name->name).substr(0, 512)));
  if (found != s.lower_index.end() && found->second < s.infos.size()) return s.infos[found->second].key;
  return name;
}

// Turns a name into one from the table: unchanged if it is there, in the table's spelling if only
// the case differs, else the empty symbol and a message.
symbol* packages_verifypackagename(symbol* name) {
  if (!name) return gensym("");
  if (packages_find(name) >= 0) return name;
  symbol* other = packages_checkduplicatepackagename(name);
  if (other != name) return other;
  post("packages: unknown package root found: '%s'", name->name);
  return gensym("");
}

// Gives copies which the caller frees. With descriptive_only the entries about this installation,
// such as "path", "vol" and "filelist", are dropped, as they are not in the list below.
dictionary* packages_cloneinfo(long descriptive_only) {
  static const char* const kept[] = {"name", "author", "description", "version", "domain", "os",
                                     "displayname", "domains", "zub_version_min",
                                     "zub_version_ziv", "website", "homepatcher", "extends",
                                     "extensible"};
  dictionary* out = dictionary_new();
  for (const PackageEntry& e : pstate().infos) {
    dictionary* copy = dictionary_clone(e.info);
    if (descriptive_only && copy) {
      long n = 0;
      symbol** keys = nullptr;
      if (dictionary_getkeys_ordered(copy, &n, &keys) == 0) {
        for (long i = 0; i < n; ++i) {
          bool keep = false;
          for (const char* k : kept) keep = keep || std::strcmp(k, keys[i]->name) == 0;
          if (!keep) dictionary_deleteentry(copy, keys[i]);
        }
        dictionary_freekeys(copy, n, keys);
      }
    }
    if (copy) dictionary_appenddictionary(out, e.key, reinterpret_cast<object*>(copy));
  }
  return out;
}

// Reads the description of one particular copy from disk, whichever copy the table holds; the
// caller frees it. The name becomes part of a path, hence the check. The user root is taken as it
// stands, so asking does not create the folder.
dictionary* packages_getinfo_fordomain(symbol* name, long domain) {
  if (!name) return nullptr;
  int16_t root = 0;
  if (domain == PACKAGE_DOMAIN_BASE || domain == PACKAGE_DOMAIN_FACTORY)
    root = packages_factoryroot();
  else if (domain == PACKAGE_DOMAIN_USER || domain == PACKAGE_DOMAIN_USERLOOKUP)
    root = pstate().user;
  if (!root || !package_name_is_safe(name->name)) return nullptr;
  return packages_read_info_file(system_path_of(root) + "/" + name->name);
}

dictionary* packages_getserverpackages() { return nullptr; }

void packages_notifymanager() {
  symbol* s = gensym("##quendal_pman##");
  // The symbol may be bound to an object that has since been freed, so it is checked before the
  // message is sent; without a manager nothing happens.
  if (s->thing && object_valid(s->thing)) object_method(s->thing, gensym("package_changed"));
}

// Takes effect at the next scan, so it should be called before the first one. Only the first call
// counts until packages_reset, even when it found no folder. Entries are keyed by folder name,
// which must equal the package's key for the scan to use them.
void packages_settranslation(symbol* language, int16_t folder) {
  PackagesState& s = pstate();
  if (s.translation_set) return;
  s.translation_set = true;
  (void)language;
  const std::string root = system_path_of(folder) + "/packages";
  if (!is_real_folder(root)) return;
  s.translation_infos = dictionary_new();
  for (const DirEntry& e : list_folder(root)) {
    if (!e.folder) continue;
    const std::string path = root + "/" + e.name;
    dictionary* info = packages_read_info_file(path);
    if (!info) {
      info = dictionary_new();
      dictionary_appendstring(info, pk("name"), e.name.c_str());
    }
    packages_setstring(info, "path", path.c_str());
    packages_setlong(info, "vol", folder_id_of(path));
    dictionary_appenddictionary(s.translation_infos, gensym(e.name.c_str()),
                                reinterpret_cast<object*>(info));
  }
}

bool packages_instartup() { return pstate().in_startup; }
void packages_setinstartup(bool on) { pstate().in_startup = on; }

void packages_forget(symbol* name) {
  if (!name) return;
  // Has to come before packages_delete: it finds the package's folder through the table in order
  // to take its search folders out.
  packages_enablepackage_internal(name, -1, 0);
  pstate().removed.insert(name);
  packages_delete(name);
}

// Lifts the mark alone; the package returns with the next rebuild.
void packages_unforget(symbol* name) { pstate().removed.erase(name); }

// The watchers stay in the list, so packages_watchers_start resumes the same ones. Changes made to
// the roots between the two calls do not set off scans halfway through.
void packages_watchers_stop() {
  for (void* w : pstate().watchers) filewatcher_stop(w);
}

void packages_watchers_start() {
  for (void* w : pstate().watchers) filewatcher_start(w);
}

}  // namespace zub::content
