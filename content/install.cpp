/*
 * Installs, removes and inspects packages, and offers zip operations as messages of the "zubzlib"
 * class, which the installer itself uses. Installing reads the package-info.json inside an
 * archive, checks the names, retires the old copy and unpacks into the user package root. If the
 * installed package holds code and the program is already past startup, installing or removing is
 * instead noted in packages_install.json in a pending folder. packages_startup replays those
 * notes, removals first, with the in-startup flag set so that the same functions act at once. The
 * package folders are changed between stopping and restarting the watchers.
 */
#include "content/install.h"

#include <sys/stat.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "content/contentfs.h"
#include "content/packages.h"
#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/files/appfolders.h"
#include "kernel/files/dictfiles.h"
#include "kernel/files/fileops.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/systime.h"
#include "platform/zubzlib.h"

namespace zub::content {

namespace {

// ---- the "zubzlib" class

zubclass* s_zubzlib_class = nullptr;

// A path name as the callers give it (the program's own form or a system path) as a system path.
std::string zubzlib_system_path(const char* name) {
  if (!name || !name[0]) return {};
  // A system path passes through as it stands; other forms are converted, and a failed conversion
  // gives an empty path.
  if (name[0] == '/') return name;
  char native[MAX_PATH_CHARS];
  if (path_nameconform(name, native, PATH_STYLE_NATIVE, PATH_TYPE_BOOT) != 0) return {};
  return native;
}

void* zubzlib_new_method() {
  // Gives null until zubzlib_initclass has stored the class.
  return s_zubzlib_class ? object_alloc(s_zubzlib_class) : nullptr;
}

// Gives null when the archive cannot be listed. The names are new string objects, which the caller
// frees one by one before the array, as packages_unpack does at its end.
atomarray* zubzlib_getfilelist(object*, const char* archive) {
  std::vector<std::string> names;
  if (!platform::zip_list(zubzlib_system_path(archive), &names)) return nullptr;
  atomarray* out = atomarray_new(0, nullptr);
  if (!out) return nullptr;
  for (const std::string& n : names) {
    atom a;
    atom_setobj(&a, string_new(n.c_str()));
    atomarray_appendatom(out, &a);
  }
  return out;
}

// Returns 0 on success and -1 otherwise, with both outputs cleared first. The block comes from
// sysmem_newptr, so the caller releases it with sysmem_freeptr. It holds one zero byte beyond the
// reported size: a 5-byte entry gives a 6-byte block and a size of 5.
long zubzlib_getfiledata(object*, const char* archive, const char* entry, char** data, long* size) {
  if (data) *data = nullptr;
  if (size) *size = 0;
  if (!archive || !entry || !data || !size) return -1;
  std::string bytes;
  const int err = platform::zip_read_entry(zubzlib_system_path(archive), entry,
                                           platform::kZipEntryMost, &bytes);
  // Only an entry over the size limit is reported by name; other failures return -1 silently.
  if (err == -2) {
    error("zubzlib: %s is larger than 1 MiB", entry);
    return -1;
  }
  if (err != 0) return -1;
  char* block = static_cast<char*>(sysmem_newptr(long(bytes.size()) + 1));
  if (!block) return -1;
  std::memcpy(block, bytes.data(), bytes.size());
  block[bytes.size()] = 0;
  *data = block;
  *size = long(bytes.size());
  return 0;
}

// Hands back the code of zip_unpack, where 0 is success; callers using object_method see that 0 as
// a null pointer.
long zubzlib_unzip(object*, const char* archive, const char* destination) {
  const int err = platform::zip_unpack(zubzlib_system_path(archive), zubzlib_system_path(destination));
  if (err != 0) error("zubzlib: cannot unpack %s", archive ? archive : "");
  return err;
}

long zubzlib_zipext(object*, const char* folder, const char* archive, const char* extension) {
  if (!folder || !archive) return -1;
  // The extension is added after the conversion to a system path, so it must bring its own dot, as
  // ".zubpack" does.
  const std::string to = zubzlib_system_path(archive) + (extension ? extension : "");
  return platform::zip_pack_folder(zubzlib_system_path(folder), to);
}

long zubzlib_zubzip(object*, const char* folder, const char* archive) {
  if (!folder || !archive) return -1;
  return platform::zip_pack_folder(zubzlib_system_path(folder), zubzlib_system_path(archive));
}

// Unpacks an archive and reports the first ".zubproj" entry in it. An archive without one still
// returns 0, with an empty name and folder id 0. A buffer passed as projectname must hold
// MAX_FILENAME_CHARS.
long zubzlib_unzubzip(object*, const char* archive, const char* destination, char* projectname,
                      int16_t* outfolder) {
  if (projectname) projectname[0] = 0;
  if (outfolder) *outfolder = 0;
  const std::string from = zubzlib_system_path(archive), to = zubzlib_system_path(destination);
  std::vector<std::string> names;
  if (!platform::zip_list(from, &names)) return -1;
  if (platform::zip_unpack(from, to) != 0) return -1;
  for (const std::string& n : names) {
    // The length test comes first because size() - 8 would wrap around on a shorter name.
    if (n.size() < 8 || n.compare(n.size() - 8, 8, ".zubproj") != 0) continue;
    const size_t slash = n.find_last_of('/');
    const std::string file = slash == std::string::npos ? n : n.substr(slash + 1);
    // With "/tmp/x" as destination, "Demo/main.zubproj" gives the file "main.zubproj" and the
    // folder "/tmp/x/Demo".
    const std::string dir = slash == std::string::npos ? to : to + "/" + n.substr(0, slash);
    if (projectname) {
      std::strncpy(projectname, file.c_str(), MAX_FILENAME_CHARS - 1);
      // strncpy leaves no terminator when it fills its limit, so the last byte is set by hand.
      projectname[MAX_FILENAME_CHARS - 1] = 0;
    }
    if (outfolder) *outfolder = folder_id_of(dir);
    break;
  }
  return 0;
}

// ---- package installation

object* install_zubzlib() {
  // Registering is repeatable and must come first, or the new object has no class. The caller
  // frees the object.
  zubzlib_initclass();
  return static_cast<object*>(object_new_typed(gensym("nobox"), gensym("zubzlib"), 0, nullptr));
}

// Accepts both forms a name takes here, a symbol or a string object; other atoms give an empty
// string, which packages_startup skips.
std::string install_string_of(const atom& a) {
  if (a.type == ATYPE_SYMBOL && a.value.w_sym) return a.value.w_sym->name;
  if (a.type == ATYPE_OBJECT && a.value.w_obj) {
    if (object_classname(a.value.w_obj) == gensym("string"))
      return string_getptr(reinterpret_cast<_string*>(a.value.w_obj));
  }
  return {};
}

bool install_is_folder_mark(char c) { return c == '/' || c == '\\' || c == ':'; }

// The pending-work folder's system path (made with `create`), empty when it cannot be had.
std::string install_pending_folder(bool create) {
  int16_t prefs = 0;
  if (preferences_path(nullptr, create ? 1 : 0, &prefs) != 0 || !prefs) return {};
  const std::string folder = system_path_of(prefs) + "/packages_install";
  // The result of mkdir is not looked at, because the check below decides whether the folder is
  // there.
  if (create && !is_real_folder(folder)) ::mkdir(folder.c_str(), 0777);
  return is_real_folder(folder) ? folder : std::string();
}

// The caller owns the dictionary and frees it; null means there is nothing to use.
dictionary* install_read_json(const std::string& path) {
  std::string text;
  if (!read_file(path, &text)) return nullptr;
  return dictionary_fromjson(text.c_str());
}

// Reads the whole pending file, adds the value to the list under key and writes everything back,
// so notes made earlier in the session are kept. A missing or unreadable file starts a new
// dictionary.
void install_append_pending(const char* key, const char* value) {
  const std::string folder = install_pending_folder(true);
  if (folder.empty()) return;
  const int16_t id = folder_id_of(folder);
  dictionary* d = install_read_json(folder + "/packages_install.json");
  if (!d) d = dictionary_new();
  if (!d) return;
  object* list = nullptr;
  if (dictionary_getatomarray(d, gensym(key), &list) != 0 || !list) {
    long ac = 0;
    atom* av = nullptr;
    atomarray* made = atomarray_new(0, nullptr);
    // A single value read back from the file arrives as a plain entry.
    if (dictionary_getatoms(d, gensym(key), &ac, &av) == 0) atomarray_appendatoms(made, ac, av);
    // The old values are copied into the new array before the entry holding them is deleted. The
    // array is attached before the new value arrives, so the append below serves both cases.
    dictionary_deleteentry(d, gensym(key));
    dictionary_appendatomarray(d, gensym(key), reinterpret_cast<object*>(made));
    list = reinterpret_cast<object*>(made);
  }
  atom a;
  atom_setsym(&a, gensym(value));
  atomarray_appendatom(reinterpret_cast<atomarray*>(list), &a);
  if (id) dictionary_write(d, "packages_install.json", id);
  object_free(d);
}

// The archive name of a backup: "<name>_<date>" with every blank and punctuation mark as "_".
std::string install_backup_name(const char* name) {
  t_datetime now{};
  systime_datetime(&now);
  char date[64] = {};
  sysdateformat_formatdatetime(&now, 0, 0, date, sizeof date);
  // A slash or colon left in the date text would break the file name: "a/b c:d" becomes "a_b_c_d".
  // The casts are needed because isspace and ispunct are undefined for negative char values. The
  // package name is not rewritten.
  for (char* p = date; *p; ++p)
    if (std::isspace(static_cast<unsigned char>(*p)) || std::ispunct(static_cast<unsigned char>(*p))) *p = '_';
  return std::string(name) + "_" + date;
}

int16_t install_desktop() { return path_desktopfolder(); }

// Searches depth first and stops at the first item dated after threshold, so contents are reported
// before the folder that holds them. A link is judged by its own date and not entered. The
// starting folder's own date is not compared, and levels beyond depth 64 are not searched.
bool install_walk_modified(const std::string& folder, uint64_t threshold, int depth) {
  if (depth > 64) return false;
  for (const DirEntry& e : list_folder(folder)) {
    const std::string path = folder + "/" + e.name;
    if (e.folder) {
      if (install_walk_modified(path, threshold, depth + 1)) return true;
      const uint64_t date = modification_1904(path);
      if (date > threshold) {
        post("Modified folder %s found (mod: %" PRIu64 ", install: %" PRIu64, e.name.c_str(), date,
             threshold);
        return true;
      }
    } else {
      // An unreadable date is 0, which can never exceed the threshold, so such an item counts as
      // unmodified.
      const uint64_t date = modification_1904(path);
      if (date > threshold) {
        post("Modified file %s found (mod: %" PRIu64 ", install: %" PRIu64, e.name.c_str(), date,
             threshold);
        return true;
      }
    }
  }
  return false;
}

// Looks for ".zbo" and ".jar" names, whether file or folder, at any level down to the depth limit.
// The match is case-sensitive, and links neither count nor get entered.
bool install_holds_code(const std::string& folder, int depth) {
  if (depth > 64) return false;
  for (const DirEntry& e : list_folder(folder)) {
    const size_t n = e.name.size();
    // The name must be longer than the suffix: "x.zbo" counts, a bare ".zbo" does not.
    const bool bundle = n > 4 && e.name.compare(n - 4, 4, ".zbo") == 0;
    const bool jar = n > 4 && e.name.compare(n - 4, 4, ".jar") == 0;
    if ((bundle || jar) && !e.link) return true;
    if (e.folder && install_holds_code(folder + "/" + e.name, depth + 1)) return true;
  }
  return false;
}

// Adds the installation stamp to the package's own info file.
void install_stamp(const std::string& package_folder) {
  // Without a readable info file no stamp is written, and the installation goes on regardless.
  const int16_t id = folder_id_of(package_folder);
  if (!id) return;
  dictionary* info = install_read_json(package_folder + "/package-info.json");
  if (!info) return;
  dictionary_deleteentry(info, gensym("tq8install"));
  dictionary_appendlong(info, gensym("tq8install"), 1);
  // The date is taken before the file is written, so the file's own modification can fall slightly
  // later; packages_ismodified leaves a margin for that.
  dictionary_setdate(info, "installdate", now_1904());
  dictionary_write(info, "package-info.json", id);
  object_free(info);
}

}  // namespace

// May be called repeatedly. The class is stored last, so after a failed class_new the next call
// tries again.
void zubzlib_initclass() {
  if (s_zubzlib_class) return;
  zubclass* c = class_new("zubzlib", zub::to_method(&zubzlib_new_method), nullptr,
                          long(sizeof(object)), nullptr, 0);
  if (!c) return;
  zub::add_direct<&zubzlib_getfilelist>(c, "getfilelist");
  zub::add_direct<&zubzlib_getfiledata>(c, "getfiledata");
  zub::add_direct<&zubzlib_unzip>(c, "unzip");
  zub::add_direct<&zubzlib_zipext>(c, "zipext");
  zub::add_direct<&zubzlib_zubzip>(c, "zubzip");
  zub::add_direct<&zubzlib_unzubzip>(c, "unzubzip");
  class_register(gensym("nobox"), c);
  s_zubzlib_class = c;
}

// Tells whether a name can serve as one folder name. Refusing a leading dot rules out "." and ".."
// as well as hidden names; separators and control characters are refused too.
bool package_name_is_safe(const char* name) {
  if (!name || !name[0] || name[0] == '.') return false;
  for (const char* p = name; *p; ++p) {
    // Without the cast, bytes of UTF-8 names could be negative and fail the 0x20 test.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

// Gives 1 when code lies in one of the subfolders named by packages_getsearchpaths, a list ended
// by null. Code elsewhere in the package does not count, nor does a subfolder that is a link.
long packages_needsrestart(int16_t folder) {
  if (!folder) return 0;
  const std::string root = system_path_of(folder);
  if (root.empty()) return 0;
  const std::vector<DirEntry> entries = packages_listing(root);
  for (const char* const* kind = packages_getsearchpaths(); *kind; ++kind) {
    for (const DirEntry& e : entries)
      if (e.folder && e.name == *kind && install_holds_code(root + "/" + *kind, 0)) return 1;
  }
  return 0;
}

// 0 means either unmodified or unknown: no record, no install date or no folder id.
long packages_ismodified(symbol* name) {
  dictionary* info = packages_info(name);
  uint64_t installdate = 0;
  long vol = 0;
  if (!info || !dictionary_date(info, "installdate", &installdate)) return 0;
  if (dictionary_getlong(info, gensym("vol"), &vol) != 0 || !vol) return 0;
  // Allows five seconds for the installation's own writes: installed at 1000, an item dated 1005
  // passes and one dated 1006 counts as modified.
  const uint64_t threshold = installdate + 5;
  return install_walk_modified(system_path_of(int16_t(vol)), threshold, 0) ? 1 : 0;
}

void packages_removepackage_infodict(symbol* name) { packages_forget(name); }

// Returns 0 when the folder is gone, 1 when deletion waits for the next start, and -1 when it is
// refused or fails. Packages not marked "removable" are refused.
long packages_removepackage(symbol* name) {
  if (!name || !packages_hasinfos()) return -1;
  dictionary* info = packages_info(name);
  long removable = 0, vol = 0;
  if (!info || dictionary_getlong(info, gensym("removable"), &removable) != 0 || !removable) return -1;
  if (dictionary_getlong(info, gensym("vol"), &vol) != 0 || !vol) return -1;
  // Skipped during startup, where the deletion must really happen; otherwise the replay would only
  // schedule it again.
  if (!packages_instartup()) {
    packages_enablepackage_internal(name, 0, 0);
    if (packages_needsrestart(int16_t(vol))) {
      install_append_pending("remove", name->name);
      post("package installer: scheduling for deletion on restart");
      // The record goes at once, although the folder stays on disk until the next start.
      packages_removepackage_infodict(name);
      packages_notifymanager();
      return 1;
    }
  }
  // The folder as it stands in its root: a package that is a link there loses the link, never
  // what it points to.
  const char* recorded_path = nullptr;
  std::string folder;
  if (dictionary_getstring(info, gensym("path"), &recorded_path) == 0 && recorded_path)
    folder = recorded_path;
  packages_watchers_stop();
  long result = 0;
  // An unrecorded path fails without deleting anything. The record is forgotten below even when
  // deletion fails.
  if (folder.empty() || !remove_tree(folder)) result = -1;
  packages_watchers_start();
  packages_removepackage_infodict(name);
  packages_notifymanager();
  return result;
}

// Installs the archive file found in folder and returns 0 when installed, 1 when put off to the
// next start, or -1 when refused or failed. With replace at 0, a recorded package that has a
// folder is kept and the call returns -1. A nonzero stamp marks the info file and keeps a copy of
// the archive in the package root.
long packages_unpack(const char* file, int16_t folder, long replace, long stamp) {
  if (!file) return -1;
  object* z = install_zubzlib();
  if (!z) return -1;
  char full[MAX_PATH_CHARS];
  if (path_topathname(folder, file, full) != 0) {
    object_free(z);
    return -1;
  }
  const std::string archive_system = zubzlib_system_path(full);
  long result = -1;
  dictionary* parsed = nullptr;
  auto* listing = static_cast<atomarray*>(object_method(z, gensym("getfilelist"), full));
  std::string top, info_entry;
  if (listing) {
    long ac = 0;
    atom* av = nullptr;
    atomarray_getatoms(listing, &ac, &av);
    for (long i = 0; i < ac; ++i) {
      const std::string n = install_string_of(av[i]);
      // The first entry ending in a separator names the top folder: "Foo/" gives "Foo".
      if (top.empty() && !n.empty() && install_is_folder_mark(n.back())) top = n.substr(0, n.size() - 1);
      if (n.find("package-info.json") != std::string::npos) {
        info_entry = n;
        break;
      }
    }
  }
  bool watchers_stopped = false;
  bool hostile = false;
  // Needs its own pass because the loop above stops at the info entry. One bad name turns down the
  // whole archive before anything is unpacked.
  if (listing) {
    long ac = 0;
    atom* av = nullptr;
    atomarray_getatoms(listing, &ac, &av);
    for (long i = 0; i < ac; ++i)
      if (!platform::zip_entry_name_is_safe(install_string_of(av[i]))) hostile = true;
  }
  if (hostile) error("package installer: %s holds an entry outside its folder", file);
  // Some archives list no folder entries; then "Foo/package-info.json" supplies "Foo".
  if (top.empty() && !info_entry.empty()) {
    const size_t slash = info_entry.find_first_of("/\\");
    if (slash != std::string::npos) top = info_entry.substr(0, slash);
  }
  // Runs once, so that a break anywhere lands on the shared clean-up below with result still -1
  // unless it was set.
  do {
    if (!listing || info_entry.empty() || hostile) break;
    char* data = nullptr;
    long size = 0;
    // object_method returns the method's long as a pointer, so null is the success code 0 here, as
    // it is for zipext and unzip below.
    if (object_method(z, gensym("getfiledata"), full, info_entry.c_str(), &data, &size) != nullptr ||
        !data)
      break;
    std::string text(data, size_t(size));
    sysmem_freeptr(data);
    parsed = dictionary_fromjson(text.c_str());
    if (!parsed) break;
    const char* raw = nullptr;
    symbol* named = nullptr;
    // The name may be stored as a string or as a symbol, so both are tried.
    if (dictionary_getstring(parsed, gensym("name"), &raw) != 0 || !raw) {
      if (dictionary_getsym(parsed, gensym("name"), &named) == 0 && named) raw = named->name;
    }
    if (!raw || !raw[0]) {
      post("package installer: package-info.json is missing package name. Can't extract.");
      break;
    }
    if (!package_name_is_safe(raw)) {
      error("package installer: the package name '%s' cannot name a folder", raw);
      break;
    }
    const std::string package = raw;
    symbol* name = gensym(raw);
    // The top folder must be one plain name too: it is renamed in the user package root.
    if (!top.empty() && (top.find_first_of("/\\:") != std::string::npos || !package_name_is_safe(top.c_str())))
      top.clear();
    dictionary* recorded = packages_info(name);
    bool factory_stamped = false, modified = false;
    int16_t vol = 0;
    if (recorded) {
      long v = 0;
      // True when the installed copy carries the mark that install_stamp writes.
      factory_stamped = dictionary_getlong(recorded, gensym("tq8install"), &v) == 0 && v;
      // Has to be asked before the old copy is touched, since its answer decides between backup
      // and deletion.
      modified = packages_ismodified(name) != 0;
      v = 0;
      dictionary_getlong(recorded, gensym("vol"), &v);
      vol = int16_t(v);
      packages_enablepackage_internal(name, 0, 0);
    }
    if (recorded && vol && !replace) break;
    // Only an installed copy that holds code causes a delay; a new package, or any package during
    // startup, is unpacked now.
    if (vol && !packages_instartup() && packages_needsrestart(vol)) {
      const std::string pending = install_pending_folder(true);
      if (!pending.empty()) {
        install_append_pending("install", file);
        const std::string copy = pending + "/" + file;
        // The archive is kept under the name noted in the pending list, where packages_startup
        // looks for it. An archive already lying there is not copied onto itself.
        if (copy != archive_system) copy_file(archive_system, copy);
      }
      post("package installer: scheduling '%s' for installation on restart", package.c_str());
      result = 1;
      break;
    }
    packages_watchers_stop();
    watchers_stopped = true;
    const int16_t user = packages_userroot(true);
    if (!user) break;
    const std::string root = system_path_of(user);
    const std::string old_copy = root + "/" + package;
    if (vol) {
      // A copy that was changed, or that lacks the stamp, is backed up first; a stamped, unchanged
      // one is simply deleted. If the old copy is a link, the other branch removes just the link.
      if ((modified || !factory_stamped) && is_real_folder(old_copy)) {
        // Backups go beside the package root: "/u/Packages" leads to "/u/Packages (removed)", or
        // to the desktop when that folder cannot be made.
        const std::string parent = root.substr(0, root.rfind('/'));
        std::string backups = parent + "/Packages (removed)";
        if (!is_real_folder(backups) && ::mkdir(backups.c_str(), 0777) != 0)
          backups = system_path_of(install_desktop());
        const std::string archive = backups + "/" + install_backup_name(package.c_str());
        char from[MAX_PATH_CHARS], to[MAX_PATH_CHARS];
        std::snprintf(from, sizeof from, "%s", old_copy.c_str());
        std::snprintf(to, sizeof to, "%s", archive.c_str());
        // The old folder is deleted only once it has been packed. If packing fails, the folder
        // itself is moved to the desktop, so changed files are not thrown away.
        if (object_method(z, gensym("zipext"), from, to, ".zubpack") == nullptr) {
          remove_tree(old_copy);
        } else {
          const std::string desktop = system_path_of(install_desktop());
          if (!desktop.empty()) std::rename(old_copy.c_str(), (desktop + "/" + package).c_str());
        }
      } else if (exists_path(old_copy)) {
        remove_tree(old_copy);
      }
    }
    std::string destination = root;
    // A flat archive has its info file at the root and no top folder, so the package's folder is
    // made first and unpacked into.
    const bool flat = info_entry == "package-info.json";
    if (flat) {
      destination = root + "/" + package;
      if (!is_real_folder(destination) && ::mkdir(destination.c_str(), 0777) != 0) break;
    }
    if (object_method(z, gensym("unzip"), full, destination.c_str()) != nullptr) break;
    if (!flat && !top.empty() && top != package) {
      // An archive whose top folder is "Foo-main" and whose package is named "Foo" ends up in
      // "Foo", provided nothing stands there already.
      const std::string from = root + "/" + top;
      if (is_real_folder(from) && !exists_path(old_copy)) std::rename(from.c_str(), old_copy.c_str());
    }
    if (stamp) {
      // Comes after the rename because it writes into the folder under its final name.
      install_stamp(old_copy);
      copy_file(archive_system, root + "/" + file);
    }
    packages_unforget(name);
    if (packages_setactivedomain(name, PACKAGE_DOMAIN_USER) != 0)
      packages_enablepackage_internal(name, 1, 0);
    packages_notifymanager();
    result = 0;
  } while (false);
  // Breaks before the stop above must not restart watchers, hence the flag.
  if (watchers_stopped) packages_watchers_start();
  if (parsed) object_free(parsed);
  if (listing) {
    long ac = 0;
    atom* av = nullptr;
    atomarray_getatoms(listing, &ac, &av);
    // Freeing the array alone is not relied on to free the strings in it, so they go first.
    for (long i = 0; i < ac; ++i)
      if (av[i].type == ATYPE_OBJECT && av[i].value.w_obj) object_free(av[i].value.w_obj);
    object_free(listing);
  }
  object_free(z);
  return result;
}

// Replays the work put off in an earlier session. Safe mode returns before anything is read, so
// the notes stay for a later start.
void packages_startup() {
  if (packages_safemode()) return;
  packages_initpaths();
  packages_setinstartup(true);
  const std::string folder = install_pending_folder(false);
  if (!folder.empty()) {
    const int16_t id = folder_id_of(folder);
    if (dictionary* d = install_read_json(folder + "/packages_install.json")) {
      auto each = [&](const char* key, auto fn) {
        long ac = 0;
        atom* av = nullptr;
        if (dictionary_getatoms(d, gensym(key), &ac, &av) != 0) return;
        // The names are copied out before fn runs, so the calls do not depend on atoms held by the
        // dictionary.
        std::vector<std::string> names;
        for (long i = 0; i < ac; ++i) names.push_back(install_string_of(av[i]));
        for (const std::string& n : names)
          if (!n.empty()) fn(n);
      };
      // Removals run before installations, so a package noted in both lists ends up installed.
      each("remove", [](const std::string& n) { packages_removepackage(gensym(n.c_str())); });
      each("install", [&](const std::string& n) {
        // The name is joined to the folder path, so one with a separator, such as "a/b", is passed
        // over, as is one whose archive is gone.
        if (package_name_is_safe(n.c_str()) && exists_path(folder + "/" + n))
          packages_unpack(n.c_str(), id, 1, 1);
      });
      object_free(d);
    }
    // The folder goes whatever the outcome, so an entry that failed is not tried again at the next
    // start.
    remove_tree(folder);
  }
  packages_setinstartup(false);
}

}  // namespace zub::content
