/*
 * Maps object names to the plug-in file that defines them and to a help name, and answers
 * questions about the string properties in a plug-in's Info.plist. All state sits in one
 * function-local set of tables keyed by symbol pointers, so names are interned before they are
 * looked up. nametab_add fills an index by object and a list by file together, and the queries by
 * file strip the suffix before they search. Property queries read a bundle on the first question
 * about a file and answer from memory afterwards. The version check builds on those properties,
 * then opens the bundle again for its version text.
 */
#include "loader/nametab.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/legacy.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "platform/bundle.h"
#include "platform/folderref.h"

struct t_objectname_list {
  std::vector<std::unique_ptr<t_objectname_entry>> entries;
};

namespace {

// by_file owns the entries and by_object only points at them. The unique_ptr keeps each entry at
// one address while its vector grows, so the two maps have to be cleared together.
struct Tables {
  std::unordered_map<symbol*, t_objectname_entry*> by_object;
  std::unordered_map<symbol*, t_objectname_list> by_file;
  // Properties by file name; a file once read keeps its (maybe empty) table.
  std::unordered_map<symbol*, std::map<symbol*, symbol*>> properties;
  // Counts bundles opened for their properties. A cached answer or a file without a bundle leaves
  // it unchanged, and so does the bundle that classfilename_verify_version opens itself.
  int64_t reads = 0;
};

Tables& tables() {
  static Tables t;
  return t;
}

// The name with its suffix stripped for the given codes.
symbol* strip(symbol* filename, bool with_zb64) {
  // A null symbol or null text becomes an empty name, and anything past 511 bytes is cut.
  char name[512];
  std::snprintf(name, sizeof name, "%s", filename && filename->name ? filename->name : "");
  uint32_t types[6] = {zub::fourcc("????"), zub::fourcc("iLaF"), zub::fourcc("zubb"),
                       zub::fourcc("TEXT"), zub::fourcc("iLaX"), zub::fourcc("zb64")};
  // "zb64" stands last in the array, so passing 5 instead of 6 leaves that code out and its suffix
  // stays on the name. nametab_oblist asks for the short form, nametab_objectname for the full
  // one.
  fileformat_stripsuffix(name, types, with_zb64 ? 6 : 5);
  return gensym(name);
}

// The bundle of a plug-in file: found on the search path with path 0 (also with the plug-in
// suffix added); null when there is none.
zub_bundle* open_bundle(symbol* file, int16_t path) {
  // The caller owns the returned bundle and must hand it to bundle_release.
  if (!file) return nullptr;
  char name[MAX_PATH_CHARS];
  std::snprintf(name, sizeof name, "%s", file->name);
  if (path == 0) {
    uint32_t types[TYPELIST_MOST + 1];
    int16_t count = 0;
    typelist_make(types, 2, &count);
    int16_t vol = 0;
    uint32_t type = 0;
    if (locatefile_extended(name, &vol, &type, types, count) != 0) {
      // The second search starts again from the symbol's own text, because the buffer was handed
      // to the first one: "foo" is now tried as "foo.zbo".
      std::snprintf(name, sizeof name, "%s.zbo", file->name);
      if (locatefile_extended(name, &vol, &type, types, count) != 0) return nullptr;
    }
    // From here on the folder that the search reported takes the place of 0.
    path = vol;
  }
  zub::platform::ItemRef ref;
  if (path_tofsref(path, name, &ref) != 0) return nullptr;
  std::string folder = zub::platform::full_path(ref);
  return folder.empty() ? nullptr : bundle_create(folder.c_str());
}

// The cache key is the file symbol alone, so `path` matters only on the first call for a file.
std::map<symbol*, symbol*>& properties_of(symbol* file, int16_t path) {
  Tables& t = tables();
  auto it = t.properties.find(file);
  if (it != t.properties.end()) return it->second;
  // The empty table is created before the bundle is opened, so a file with no bundle or no
  // property dictionary is remembered too and not searched for again. The reference stays good
  // when other files are added, since an unordered_map does not move its elements.
  std::map<symbol*, symbol*>& table = t.properties[file];
  if (zub_bundle* b = open_bundle(file, path)) {
    std::map<std::string, std::map<std::string, std::string>> dicts;
    ++t.reads;
    zub::platform::bundle_info(b, nullptr, &dicts);
    bundle_release(b);
    auto props = dicts.find("TQ8ObjectProperties");
    if (props != dicts.end()) {
      // Keys are cut to 255 bytes and values to 511 before they become symbols.
      for (const auto& [key, value] : props->second)
        table[gensym(key.substr(0, 255).c_str())] = gensym(value.substr(0, 511).c_str());
    }
  }
  return table;
}

}  // namespace

// `filename` becomes the key as it stands, while the queries by file strip theirs first, so it has
// to be given without a suffix to be found by them.
void nametab_add(symbol* objectname, symbol* filename, symbol* helpname) {
  if (!objectname || !filename) return;
  Tables& t = tables();
  auto entry = std::make_unique<t_objectname_entry>();
  entry->objectname = objectname;
  entry->filename = filename;
  entry->helpname = helpname && helpname->name[0] ? helpname : filename;
  // The raw pointer must be taken before the move below empties `entry`. Adding an object name
  // again points the index at the newer entry, while the older one stays in its file's list.
  t.by_object[objectname] = entry.get();
  t.by_file[filename].entries.push_back(std::move(entry));
}

int32_t nametab_filename(char* buffer, const char* objectname) {
  if (!buffer || !objectname) return 0;
  Tables& t = tables();
  auto it = t.by_object.find(gensym(objectname));
  const char* name = it != t.by_object.end() ? it->second->filename->name : objectname;
  std::snprintf(buffer, 512, "%s", name);
  return it != t.by_object.end() ? 1 : 0;
}

int32_t nametab_helpname(char* buffer, const char* objectname) {
  if (!buffer) return 0;
  // Emptied before the other checks, so a null or unknown name still leaves a terminated string.
  buffer[0] = 0;
  if (!objectname) return 0;
  Tables& t = tables();
  auto it = t.by_object.find(gensym(objectname));
  if (it == t.by_object.end()) return 0;
  std::snprintf(buffer, 256, "%s", it->second->helpname->name);
  return 1;
}

// `filesymbol` is filled in even when the file has no list. The returned pointer refers into the
// table and holds until nametab_reset, also when other files are added.
t_objectname_list* nametab_oblist(symbol* filename, symbol** filesymbol) {
  symbol* file = strip(filename, false);
  if (filesymbol) *filesymbol = file;
  Tables& t = tables();
  auto it = t.by_file.find(file);
  return it == t.by_file.end() ? nullptr : &it->second;
}

long nametab_listcount(t_objectname_list* list) {
  return list ? long(list->entries.size()) : 0;
}

t_objectname_entry* nametab_listentry(t_objectname_list* list, long index) {
  // The sign is tested before the cast, which would turn a negative index into a huge one.
  if (!list || index < 0 || size_t(index) >= list->entries.size()) return nullptr;
  return list->entries[size_t(index)].get();
}

// Three entries give 4, and a file without a list gives 1.
long nametab_objectcount(symbol* filename) {
  return nametab_listcount(nametab_oblist(filename, nullptr)) + 1;
}

long nametab_objectname(symbol* filename, symbol** objectname) {
  symbol* file = strip(filename, true);
  Tables& t = tables();
  auto it = t.by_file.find(file);
  bool found = it != t.by_file.end() && !it->second.entries.empty();
  if (objectname) *objectname = found ? it->second.entries.front()->objectname : file;
  return found ? 1 : 0;
}

void nametab_makealiases(symbol* filesymbol) {
  t_objectname_list* list = nametab_oblist(filesymbol, nullptr);
  if (!list) return;
  symbol* box = gensym("box");
  for (const auto& entry : list->entries) {
    if (!class_getifloaded_casefree(box, entry->objectname)) alias(entry->objectname->name);
  }
}

symbol* classfilename_getproperty_forfile(symbol* filesymbol, int16_t path, symbol* property) {
  if (!filesymbol || !property) return nullptr;
  std::map<symbol*, symbol*>& table = properties_of(filesymbol, path);
  // find, unlike operator[], does not add the missing property to the cached table.
  auto it = table.find(property);
  return it == table.end() ? nullptr : it->second;
}

symbol* classfilename_getproperty(symbol* filesymbol, symbol* property) {
  return classfilename_getproperty_forfile(filesymbol, 0, property);
}

symbol* class_getproperty(zubclass* c, symbol* property) {
  return c ? classfilename_getproperty(c->filename, property) : nullptr;
}

long classfilename_verify_version(symbol* filename, int16_t path, symbol* classname, long report) {
  using namespace zub::loader;
  if (path == 0 || !filename) return 0;
  symbol* factory = classfilename_getproperty_forfile(filename, path, gensym("tq8factoryexternal"));
  // Symbols are compared as pointers. A missing property is null and so leaves here as well.
  if (factory != gensym("yes")) return 0;
  zub_bundle* b = open_bundle(filename, path);
  if (!b) return 0;
  std::map<std::string, std::string> info;
  zub::platform::bundle_info(b, &info, nullptr);
  bundle_release(b);
  int major = 0, minor = 0, revision = 0;
  auto it = info.find("CFBundleVersion");
  // Numbers that cannot be read keep their 0, so "7.3" counts as 7.3.0.
  if (it != info.end()) std::sscanf(it->second.c_str(), "%d.%d.%d", &major, &minor, &revision);
  // 7.3.5 gives 1792 + 48 + 5 = 1845. A plug-in of version 7.4.0 gives 1792 + 64 = 1856 and is
  // reported as newer, with the answer 1.
  const long long mine = (kAppVersionMajor << 8) | (kAppVersionMinor << 4) | kAppVersionRevision;
  // Wide enough that no number read from the list can overflow it.
  const long long theirs = ((long long)major << 8) + ((long long)minor << 4) + revision;
  if (theirs == mine) return 0;
  if (report) {
    bug("You are using %s version of '%s' (%d.%d.%d) than was shipped with Zub %d.%d.%d.",
        theirs > mine ? "a newer" : "an older", classname ? classname->name : filename->name, major,
        minor, revision, kAppVersionMajor, kAppVersionMinor, kAppVersionRevision);
    bug("Please verify your installation and your search paths.");
  }
  return theirs > mine ? 1 : -1;
}

namespace zub::loader {

int64_t property_reads() {
  return tables().reads;
}

void nametab_reset() {
  // The read count is left alone, so property_reads runs on across resets.
  Tables& t = tables();
  t.by_object.clear();
  t.by_file.clear();
  t.properties.clear();
}

}  // namespace zub::loader
