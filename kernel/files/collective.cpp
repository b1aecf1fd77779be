#include "kernel/files/collective.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/files/filehooks.h"
#include "kernel/files/filekinds.h"
#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/legacy.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/services.h"
#include "kernel/system/post.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/strutils.h"
#include "kernel/system/sysmem.h"

namespace {

using zub::fourcc;

constexpr uint32_t TYPE_COLLECTIVE = fourcc("zb@c");
constexpr uint32_t TYPE_RESCOLLECTIVE = fourcc("zubc");
constexpr uint32_t TYPE_FROZEN = fourcc("zbfr");
constexpr uint32_t TYPE_RSRC = fourcc("rsrc");
constexpr uint32_t TYPE_JSON = fourcc("JSON");
constexpr uint32_t TYPE_ZUBB = fourcc("zubb");
constexpr uint32_t TYPE_TEXT = fourcc("TEXT");

// Open collectives, newest last.
linklist* g_list = nullptr;
// The next volume number (an int so that running out is seen, never wrapped).
int32_t g_nextvolume = XPCOLL_FIRST_VOLUME;
int16_t g_tempfolder = 0;
messlist* g_location = nullptr;

// The index of entries by search name (its lower-case text). Each name maps to its entries in
// the order their collectives were opened (volume order), then in directory order. Only
// collectives with a volume are indexed. The index, and the entry lists of indexed collectives,
// change on the main thread under the path lists' write lock and are read under their read lock.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using Index = std::unordered_map<std::string, std::vector<xpcentry*>, TextHash, std::equal_to<>>;
Index& index() {
  static auto* m = new Index();
  return *m;
}
// Volume to collective, under the same lock.
std::unordered_map<int16_t, xpcoll*>& volumes() {
  static auto* m = new std::unordered_map<int16_t, xpcoll*>();
  return *m;
}

using Reading = zub::PathListsReading;
using Writing = zub::PathListsWriting;

// The lower-case form of a name as the index keys it (at most 512 bytes).
struct Lower {
  char text[513];
  size_t size = 0;
  explicit Lower(const char* name) {
    for (; name && name[size] && size < 512; ++size) {
      char c = name[size];
      text[size] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    text[size] = 0;
  }
  std::string_view view() const { return {text, size}; }
  bool empty() const { return size == 0; }
};

const char* name_of(xpcoll* x) { return x && x->name ? x->name->name : ""; }

bool findable(const xpcentry* e) { return !(e->flags & XPCENTRY_FLAG_RESOURCE); }

void index_add_entry(xpcentry* e) {
  if (!e->searchname || !e->collective || e->collective->volume <= 0) return;
  auto& v = index()[e->searchname->name];
  // Keep the volumes in opening order; entries of one collective in directory order.
  auto at = std::upper_bound(v.begin(), v.end(), e, [](const xpcentry* a, const xpcentry* b) {
    return a->collective->volume < b->collective->volume;
  });
  v.insert(at, e);
}

void index_remove_entry(xpcentry* e) {
  if (!e->searchname) return;
  auto it = index().find(std::string_view(e->searchname->name));
  if (it == index().end()) return;
  auto& v = it->second;
  v.erase(std::remove(v.begin(), v.end(), e), v.end());
  if (v.empty()) index().erase(it);
}

// Puts a collective's entries (and its volume) into the index.
void index_collective(xpcoll* x) {
  if (x->volume <= 0) return;
  Writing w;
  volumes()[x->volume] = x;
  for (xpcentry* e : zub::xpcoll_entrylist(x)) index_add_entry(e);
}

void unindex_collective(xpcoll* x) {
  Writing w;
  auto it = volumes().find(x->volume);
  if (it != volumes().end() && it->second == x) volumes().erase(it);
  for (xpcentry* e : zub::xpcoll_entrylist(x)) index_remove_entry(e);
}

bool matches(const xpcentry* e, uint32_t type) {
  return findable(e) && (!type || e->type == type);
}

// The first findable entry of the collective with that (lower-case) name and type, when given;
// an empty name finds the main document. The caller reads under the lock.
xpcentry* find_in(xpcoll* x, const Lower& name, uint32_t type) {
  if (!x) return nullptr;
  if (name.empty() || x->volume <= 0) {
    // The main document, or a collective that is not indexed (one being written).
    for (xpcentry* e : zub::xpcoll_entrylist(x)) {
      if (!matches(e, type)) continue;
      if (name.empty() ? (e->flags & XPCENTRY_FLAG_MAIN) != 0
                       : (e->searchname && name.view() == e->searchname->name))
        return e;
    }
    return nullptr;
  }
  auto it = index().find(name.view());
  if (it == index().end()) return nullptr;
  for (xpcentry* e : it->second)
    if (e->collective == x && matches(e, type)) return e;
  return nullptr;
}

// The first collective in opening order that is not hidden and holds the name; the caller
// reads under the lock.
xpcoll* first_holding(const Lower& name) {
  if (name.empty()) {
    for (llelem* el = g_list ? g_list->head : nullptr; el; el = el->next) {
      auto* x = static_cast<xpcoll*>(el->thing);
      if (x && x->volume > 0 && !(x->flags & 1) && find_in(x, name, 0)) return x;
    }
    return nullptr;
  }
  auto it = index().find(name.view());
  if (it == index().end()) return nullptr;
  for (xpcentry* e : it->second)
    if (findable(e) && !(e->collective->flags & 1)) return e->collective;
  return nullptr;
}

xpcoll* from_volume(int16_t vol) {
  auto it = volumes().find(vol);
  return it == volumes().end() ? nullptr : it->second;
}

// Takes the next volume number: 0 when they are all used.
int16_t take_volume() {
  if (g_nextvolume > XPCOLL_LAST_VOLUME) return 0;
  return int16_t(g_nextvolume++);
}

// A name that may become one file inside a folder: one plain component.
bool plain_component(const char* name) {
  return zub::platform::is_plain_name(name, "\\:") &&
         std::strlen(name) < size_t(MAX_FILENAME_CHARS);
}

// "<name cut at its last dot>_coll_<unique>", with anything that could leave the folder
// replaced.
std::string own_folder_name(xpcoll* x) {
  std::string base = name_of(x);
  if (base.size() > 512) base.resize(512);
  size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  for (char& c : base)
    if (c == '/' || c == '\\' || c == ':') c = '_';
  if (base.empty() || base == "." || base == "..") base = "coll";
  symbol* u = symbol_unique();
  std::string out = base + "_coll_" + (u ? u->name : "0");
  if (out.size() >= size_t(MAX_FILENAME_CHARS)) out.resize(MAX_FILENAME_CHARS - 1);
  return out;
}

// The own folder is made when the first entry is copied out: every folder takes a slot of the
// path table for the rest of the run, and most collectives never copy anything out.
int16_t own_folder(xpcoll* x) {
  if (!x->temppath && g_tempfolder) {
    std::string name = own_folder_name(x);
    int16_t id = 0;
    if (path_createnewfolder(g_tempfolder, name.c_str(), &id) == 0)
      x->temppath = id;
    else
      path_deletefolder(g_tempfolder, name.c_str());  // made but not registered: none is left
  }
  return x->temppath;
}

// ---- the class

long coll_reference(xpcoll* x) {
  xpcoll_reference(x);
  return 0;
}
long coll_dereference(xpcoll* x) {
  xpcoll_dereference(x);
  return 0;
}
long coll_renameentry(xpcoll* x, symbol* name, symbol* newname) {
  return xpcoll_renameentry(x, name, newname);
}
long coll_getentryflags(xpcoll* x, symbol* name) { return xpcoll_getentryflags(x, name); }
long coll_setentryflags(xpcoll* x, symbol* name, long flags) {
  return xpcoll_setentryflags(x, name, flags);
}

void coll_initialise(long) {
  c_new(gensym("xpcoll"), zub::to_method(&xpcoll_free), long(sizeof(xpcoll)), 1, 1);
  addmess(zub::direct_method<&coll_reference>(), "fopen", ATYPE_CANT, 0);
  addmess(zub::direct_method<&coll_dereference>(), "fclose", ATYPE_CANT, 0);
  addmess(zub::direct_method<&coll_renameentry>(), "renameentry", ATYPE_CANT, 0);
  addmess(zub::direct_method<&coll_getentryflags>(), "getentryflags", ATYPE_CANT, 0);
  addmess(zub::direct_method<&coll_setentryflags>(), "setentryflags", ATYPE_CANT, 0);
}

void latefree(xpcoll* x) {
  if (x->refcount <= 0) object_free(x);
}

// Frees the stored load arguments.
void clear_args(xpcoll* x) {
  sysmem_freeptr(x->loadargv);
  x->loadargv = nullptr;
  x->loadargc = 0;
}

// Copies the entry's bytes into a new file of the folder.
zub_err copy_entry_to(xpcoll* x, xpcentry* e, int16_t folder, const char* name) {
  sysfile_handle* in = nullptr;
  if (xpcoll_openentry(x, e, &in) != 0) return -1;
  sysfile_handle* out = nullptr;
  zub_err err = path_createsysfile(name, folder, 0, &out);
  if (err || !out) {
    char folderpath[MAX_PATH_CHARS];
    folderpath[0] = 0;
    path_topathname(folder, "", folderpath);
    cpost("error creating file '%s' in temporary folder '%s'\n", name, folderpath);
    sysfile_close(in);
    return -1;
  }
  err = sysfile_spoolcopy_64(in, out, 0);
  sysfile_close(out);
  sysfile_close(in);
  return err ? -1 : 0;
}

uint32_t typelist_mask_suffix_count(uint32_t type, symbol** suffixes) {
  int16_t n = 0;
  fileformat_typetosuffix(type, suffixes, &n);
  return n < 0 ? 0 : uint32_t(std::min<int16_t>(n, FILEFORMAT_MOST_SUFFIXES_A_TYPE));
}

}  // namespace

namespace zub {

void xpcoll_closefile(xpcoll* x) {
  if (!x) return;
  if (x->releaseclock) {
    clock_free(x->releaseclock);
    x->releaseclock = nullptr;
  }
  if (x->file) {
    sysfile_close(x->file);
    x->file = nullptr;
  }
}

int16_t xpcoll_tempfolder() { return g_tempfolder; }

int32_t xpcoll_count() { return linklist_getsize(g_list); }

void xpcoll_setnextvolume(int32_t volume) { g_nextvolume = volume; }

int16_t xpcoll_pathname(int16_t vol, int16_t* outpath, char* outname) {
  Reading r;
  xpcoll* x = vol > 0 ? from_volume(vol) : nullptr;
  if (!x) return -1;
  if (outpath) *outpath = x->folder;
  if (outname) strncpy_zero(outname, name_of(x), MAX_FILENAME_CHARS);
  return 0;
}

int16_t xpcoll_temppath_forpatcher(object* patcher) {
  static symbol* const s_vol = gensym("vol");
  long vol = patcher ? object_attr_getlong(patcher, s_vol) : 0;
  xpcoll* x = vol > 0 && vol <= XPCOLL_LAST_VOLUME ? xpcoll_fromvolid(int16_t(vol)) : nullptr;
  return x ? x->temppath : 0;
}

void xpcoll_loadentry(xpcoll* x, xpcentry* e) {
  if (!x || !e || !e->name) return;
  void* obj = hook(&FileServices::fileload_type)(e->name->name, x->volume, e->type);
  if (x->clientfn) {
    const intptr_t words[3] = {reinterpret_cast<intptr_t>(x->clientobj),
                               reinterpret_cast<intptr_t>(x), reinterpret_cast<intptr_t>(obj)};
    zub::call_words(x->clientfn, 3, words);
    return;
  }
  if (obj && x->loading) {
    // An object without "frontcoll" is no error: it simply keeps no reference.
    static symbol* const s_frontcoll = gensym("frontcoll");
    method m = egetfn(obj, s_frontcoll);
    if (m && m != reinterpret_cast<method>(&nullfn)) {
      object_method(obj, s_frontcoll, x, long(hook(&FileServices::singlefile_noclose)() ? 1 : 0));
    }
  }
}

}  // namespace zub

// ---- start-up

void xpcoll_init(void) {
  g_nextvolume = XPCOLL_FIRST_VOLUME;
  if (!g_list) {
    g_list = linklist_new();
    linklist_flags(g_list, LINKLIST_KEEP);
  }
  static const uint16_t pattern[] = {'z', 'b', '@', 'c'};
  fileformat_installsniffer(TYPE_COLLECTIVE, zub::fileformat_test_pattern, 4,
                            const_cast<uint16_t*>(pattern));
  // The shared temporary folder, made afresh, and a test that it can be written.
  g_tempfolder = 0;
  int16_t temp = zub::hook_tempfolder();
  char temppath[MAX_PATH_CHARS];
  temppath[0] = 0;
  if (!temp || path_topathname(temp, "", temppath) != 0) {
    cpost("error locating temporary folder\n");
    return;
  }
  int16_t id = 0;
  int16_t err = path_createnewfolder(temp, "zbt", &id);
  if (err || !id) {
    cpost("error %d creating folder '%s' in '%s'\n", int(err), "zbt", temppath);
    return;
  }
  g_tempfolder = id;
  sysfile_handle* fh = nullptr;
  char zbtpath[MAX_PATH_CHARS];
  zbtpath[0] = 0;
  path_topathname(id, "", zbtpath);
  if (path_createsysfile("oobo", id, 0, &fh) != 0 || !fh) {
    cpost("could not write file in temporary folder '%s'\n", zbtpath);
    return;
  }
  uint8_t zero = 0;
  int32_t one = 1;
  sysfile_write(fh, &one, &zero);
  sysfile_close(fh);
}

void xpcoll_close(void) {}

// ---- records

xpcoll* xpcoll_new(symbol* name, int16_t folder, sysfile_handle* fh, int16_t volume) {
  if (!g_list) {
    g_list = linklist_new();
    linklist_flags(g_list, LINKLIST_KEEP);
  }
  auto* x = static_cast<xpcoll*>(obj_new(&g_location, zub::to_method(&coll_initialise)));
  if (!x) return nullptr;
  // The legacy creator leaves the fields as allocated: set every one.
  x->name = name ? name : gensym("");
  x->entries = linklist_new();
  x->volume = volume;
  x->folder = folder;
  x->file = fh;
  x->loadargc = 0;
  x->loadargv = nullptr;
  x->resfile = 0;
  x->loading = 0;
  x->refcount = 0;
  x->clientobj = nullptr;
  x->clientfn = nullptr;
  x->flags = 0;
  x->conflicts = 0;
  x->unresolved = 0;
  x->stale = 1;
  x->releaseclock = nullptr;
  x->temppath = 0;
  linklist_append(g_list, x);
  return x;
}

void xpcoll_free(xpcoll* x) {
  if (!x) return;
  unindex_collective(x);
  linklist_chuckobject(g_list, x);
  linklist_free(x->entries);
  x->entries = nullptr;
  zub::xpcoll_closefile(x);
  clear_args(x);
  if (x->temppath) {
    path_deletefolder(x->temppath, nullptr);
    x->temppath = 0;
  }
}

xpcoll* xpcoll_newfile(const char* name, int16_t folder, int16_t perm) {
  sysfile_handle* fh = nullptr;
  if (path_opensysfile(name, folder, &fh, perm) != 0 || !fh) return nullptr;
  int16_t vol = take_volume();
  if (!vol) {
    sysfile_close(fh);
    return nullptr;
  }
  xpcoll* x = xpcoll_new(gensym(name), folder, fh, vol);
  if (!x) sysfile_close(fh);
  return x;
}

xpcoll* xpcoll_newresfile(const char* name, int16_t folder) {
  // Resource forks do not exist here: the old resource form cannot be opened.
  sysfile_handle* fh = nullptr;
  if (path_openressysfile(name, folder, &fh, PATH_READ_PERM) != 0 || !fh) return nullptr;
  sysfile_close(fh);
  return nullptr;
}

zub_err xpcoll_addentry(xpcoll* x, const char* name, uint32_t type, sysfile_handle* fh,
                        uint32_t offset) {
  if (!x) return -1;
  int64_t size = 0;
  if (fh && sysfile_geteof_64(fh, &size) != 0) size = 0;
  if (size < 0 || size > int64_t(UINT32_MAX)) return -1;
  xpcentry* e = zub::xpcentry_new(x);
  if (!e) return -1;
  if (name && *name) zub::xpcentry_setname(e, gensym(name));
  e->type = type;
  e->offset = offset;
  e->size = uint32_t(size);
  e->flags = XPCENTRY_FLAG_LOAD;
  Writing w;
  linklist_append(x->entries, e);
  if (x->volume > 0 && from_volume(x->volume) == x) index_add_entry(e);
  return 0;
}

// ---- opening

xpcoll* xpcoll_open(const char* name, int16_t path, uint32_t type, long load, long argc,
                    atom* argv) {
  xpcoll* x = nullptr;
  if (type == TYPE_COLLECTIVE) {
    x = xpcoll_newfile(name, path, PATH_READ_PERM);
  } else {
    x = xpcoll_newresfile(name, path);
    if (x && path > 0 && argc < 0) x->folder = int16_t(argc);
    if (argc < 0) argc = 0;
  }
  if (!x) {
    error("%s: error opening file", name ? name : "");
    return nullptr;
  }
  zub_err err = xpcoll_loaddirectory(x);
  if (err) {
    error("%s: error %d making directory", name ? name : "", int(err));
    object_free(x);
    return nullptr;
  }
  index_collective(x);
  if (load)
    xpcoll_load(x, argc, argv);
  else
    xpcoll_copyassets(x);
  return x;
}

xpcoll* xpcoll_opensysfile(const char* name, uint32_t type, sysfile_handle* fh, long load,
                           long argc, atom* argv) {
  int16_t vol = fh ? take_volume() : 0;
  xpcoll* x = vol ? xpcoll_new(gensym(name ? name : ""), XPCOLL_MEMORY_FOLDER, fh, vol) : nullptr;
  if (!x) {
    error("%s: error opening file", name ? name : "");
    return nullptr;
  }
  if (type == TYPE_RESCOLLECTIVE || type == TYPE_COLLECTIVE || type == TYPE_FROZEN) {
    zub_err err = xpcoll_loaddirectory(x);
    if (err) {
      error("%s: error %d making directory", name ? name : "", int(err));
      x->file = nullptr;  // the handle stays the caller's
      object_free(x);
      return nullptr;
    }
  } else {
    xpcoll_addentry(x, name, type, fh, 0);
  }
  index_collective(x);
  if (load)
    xpcoll_load(x, argc, argv);
  else
    xpcoll_copyassets(x);
  return x;
}

xpcoll* xpcoll_fromnameddata(char** h, long count, const char* name) {
  if (!name || !*name) return nullptr;
  if (xpcoll* x = xpcoll_fromname(gensym(name))) return x;
  if (!h || !*h || count <= 0) return nullptr;
  intptr_t have = sysmem_handlesize(h);
  if (have < 0 || count > have || count > int64_t(UINT32_MAX) - 16) return nullptr;
  char** mem = sysmem_newhandleclear(16);
  if (!mem) return nullptr;
  sysfile_handle* fh = nullptr;
  if (sysfile_openhandle(mem, SYSFILE_GROWABLE | SYSFILE_WRITEABLE | SYSFILE_OWNMEM, &fh) != 0) {
    sysmem_freehandle(mem);
    return nullptr;
  }
  int16_t vol = take_volume();
  xpcoll* x = vol ? xpcoll_new(symbol_unique(), XPCOLL_MEMORY_FOLDER, fh, vol) : nullptr;
  if (!x) {
    sysfile_close(fh);
    error("%s: error opening file", name);
    return nullptr;
  }
  x->releaseclock = clock_new(x, zub::to_method(&latefree));
  clock_set_mainthread(x->releaseclock, 1);
  // The data goes behind 16 cleared bytes, as in a collective file.
  int32_t n = int32_t(count);
  if (sysfile_setpos_64(fh, SYSFILE_FROMSTART, 16) != 0 || sysfile_write(fh, &n, *h) != 0 ||
      n != int32_t(count)) {
    object_free(x);
    return nullptr;
  }
  const char* dot = std::strrchr(name, '.');
  uint32_t type = dot ? fileformat_suffixtotype(gensym(dot)) : 0;
  xpcentry* e = zub::xpcentry_new(x);
  if (!e) {
    object_free(x);
    return nullptr;
  }
  zub::xpcentry_setname(e, gensym(name));
  e->type = type;
  e->offset = 16;
  e->size = uint32_t(count);
  linklist_append(x->entries, e);
  index_collective(x);
  return x;
}

// ---- loading

void xpcoll_load(xpcoll* x, long argc, atom* argv) {
  if (!x) return;
  xpcoll_copyassets(x);
  x->refcount++;
  clear_args(x);
  if (argc > 0 && argv) {
    if (argc > 32767) argc = 32767;
    x->loadargv = static_cast<atom*>(sysmem_newptr(sizeof(atom) * size_t(argc)));
    if (x->loadargv) {
      std::memcpy(x->loadargv, argv, sizeof(atom) * size_t(argc));
      x->loadargc = int16_t(argc);
    }
  }
  x->loading = 1;
  // The entries are taken first: loading may add to or change the list.
  std::vector<xpcentry*> entries = zub::xpcoll_entrylist(x);
  for (xpcentry* e : entries)
    if (e->type == TYPE_TEXT && e->searchname && std::strncmp(e->searchname->name, "init*", 5) == 0)
      zub::xpcoll_loadentry(x, e);
  for (xpcentry* e : entries)
    if ((e->flags & XPCENTRY_FLAG_LOAD) &&
        (e->type == TYPE_JSON || e->type == TYPE_ZUBB || e->type == TYPE_TEXT))
      zub::xpcoll_loadentry(x, e);
  x->loading = 0;
  x->refcount--;
}

void xpcoll_copyassets(xpcoll* x) {
  if (!x) return;
  x->refcount++;
  std::vector<xpcentry*> entries = zub::xpcoll_entrylist(x);
  // Resource entries would go into the program's resource file, which does not exist here.
  for (xpcentry* e : entries)
    if (e->type == TYPE_RSRC)
      error("%s: can't copy resource %s %ld", name_of(x), xpcoll_debugtypestring(e->restype),
            long(e->resid));
  for (xpcentry* e : entries) {
    if (!e->name) continue;
    symbol* kind = nullptr;
    if (filekind_getname_fromfilename(e->name->name, e->type, &kind) == 0 && kind &&
        std::strcmp(kind->name, "java") == 0)
      xpcoll_extracttotempfolder(x, e);
  }
  for (xpcentry* e : entries)
    if (e->flags & XPCENTRY_FLAG_EXTRACT) xpcoll_extracttotempfolder(x, e);
  x->refcount--;
}

void xpcoll_setclientcallback(xpcoll* x, object* client, method fn) {
  if (!x) return;
  x->clientobj = client;
  x->clientfn = fn;
}

// ---- look-up

xpcoll* xpcoll_fromvolid(int16_t vol) {
  if (vol <= 0) return nullptr;
  Reading r;
  return from_volume(vol);
}

int16_t xpcoll_getvol(xpcoll* x) { return x ? x->volume : 0; }

xpcoll* xpcoll_fromname(symbol* name) {
  if (!name) return nullptr;
  Lower search(name->name);
  Reading r;
  return first_holding(search);
}

xpcentry* xpcoll_getnamedentry(xpcoll* x, symbol* name) {
  if (!x) return nullptr;
  Lower search(name ? name->name : "");
  Reading r;
  return find_in(x, search, 0);
}

xpcentry* xpcoll_gettypenamedentry(xpcoll* x, symbol* name, uint32_t type) {
  if (!x) return nullptr;
  Lower search(name ? name->name : "");
  Reading r;
  return find_in(x, search, type);
}

void xpcoll_getmatchingentries(xpcoll* x, symbol* pattern, xpcentry*** out, long* count) {
  if (out) *out = nullptr;
  if (count) *count = 0;
  if (!x || !pattern || !out || !count) return;
  std::vector<xpcentry*> found;
  for (xpcentry* e : zub::xpcoll_entrylist(x))
    if (e->searchname && std::strstr(e->searchname->name, pattern->name)) found.push_back(e);
  if (found.empty()) return;
  auto** a = static_cast<xpcentry**>(sysmem_newptr(sizeof(xpcentry*) * found.size()));
  if (!a) return;
  std::copy(found.begin(), found.end(), a);
  *out = a;
  *count = long(found.size());
}

int16_t xpcoll_filesearch(const char* name, int16_t vol, int16_t* outvol, uint32_t* outtype,
                          const uint32_t* types, int16_t count, int16_t* lowpriority) {
  Lower search(name);
  Reading r;
  xpcoll* x = vol ? from_volume(vol) : first_holding(search);
  if (!x || x->volume == 0) return -1;
  xpcentry* e = find_in(x, search, 0);
  if (!e || !typelist_included(e->type, types, count)) return -1;
  if (outvol) *outvol = x->volume;
  if (outtype) *outtype = e->type;
  if (lowpriority) *lowpriority = (e->flags & XPCENTRY_FLAG_LOWPRIORITY) ? 1 : 0;
  return 0;
}

int16_t xpcoll_gettype(const char* name, int16_t vol, const uint32_t* types, int16_t count,
                       uint32_t* outtype) {
  Lower search(name);
  Reading r;
  xpcoll* x = from_volume(vol);
  if (!x) return -1;
  xpcentry* e = find_in(x, search, 0);
  if (!e || !typelist_included(e->type, types, count)) return -1;
  if (outtype) *outtype = e->type;
  return 0;
}

xpcoll* xpcoll_resfile(int16_t) { return nullptr; }

long xpcoll_sourcetype(const char*, int16_t) { return 0; }

int16_t xpcoll_gettemppath_forinstance(xpcoll* x) { return x ? x->temppath : 0; }

// ---- entries

int16_t xpcoll_openfile(const char* name, int16_t vol, sysfile_handle** fh, int16_t perm) {
  if (fh) *fh = nullptr;
  if (!name || !fh) return -1;
  xpcoll* x = xpcoll_fromvolid(vol);
  if (x) {
    xpcentry* e = xpcoll_getnamedentry(x, gensym(name));
    if (!e) return -1;
    return xpcoll_openentry(x, e, fh) == 0 ? 0 : -1;
  }
  char found[MAX_PATH_CHARS];
  strncpy_zero(found, name, long(sizeof found));
  int16_t where = 0;
  uint32_t type = 0;
  if (zub::hook_locatefile(found, &where, &type, nullptr, 0) != 0) return -1;
  // A volume that no collective has would only come back here.
  if (where > 0 && !xpcoll_fromvolid(where)) return -1;
  return path_opensysfile(found, where, fh, perm) == 0 ? 0 : -1;
}

zub_err xpcoll_openentry(xpcoll* x, xpcentry* e, sysfile_handle** out) {
  if (out) *out = nullptr;
  if (!x || !e || !out) return -1;
  sysfile_handle* fh = nullptr;
  if (x->folder == XPCOLL_MEMORY_FOLDER) {
    sysfile_handle* image = x->file;
    if (!image || !image->memory || !*image->memory) return -1;
    int64_t start = (image->flags & SYSFILE_SUBFILE) ? image->window_start : 0;
    if (int64_t(e->offset) + int64_t(e->size) > image->length) return -1;
    char* data = *image->memory + start + e->offset;
    if (sysfile_openptrsize(data, intptr_t(e->size), 0, &fh) != 0) return -1;
  } else {
    if (path_opensysfile(x->name->name, x->folder, &fh, PATH_READ_PERM) != 0 || !fh) return -1;
    // A collective stored in another took a reference to it for this handle; its own file
    // already holds one for as long as it lives, so this one is given back at once and the
    // handle is tied to the inner collective alone.
    if (object* holder = fh->attached) {
      sysfile_setobject(fh, nullptr);
      static symbol* const s_fclose = gensym("fclose");
      object_method(holder, s_fclose);
    }
    // A collective stored inside another is itself a window: the entry is a window within it.
    int64_t base = 0;
    int64_t limit = 0;
    if (fh->flags & SYSFILE_SUBFILE) {
      base = fh->window_start;
      limit = fh->length;
    } else if (sysfile_geteof_64(fh, &limit) != 0) {
      limit = -1;
    }
    if (limit < 0 || int64_t(e->offset) + int64_t(e->size) > limit ||
        sysfile_subfile_64(fh, base + e->offset, e->size) != 0) {
      sysfile_close(fh);
      return -1;
    }
  }
  if (e->decipherer && e->decipherer->name[0]) {
    // Only a decipherer that is already registered, and that answers "decrypt", is asked; no
    // class is ever loaded on a collective's word.
    static symbol* const s_nobox = gensym("nobox");
    static symbol* const s_decrypt = gensym("decrypt");
    zubclass* c = class_findbyname(s_nobox, e->decipherer);
    void* inst = (c && class_method(c, s_decrypt)) ? object_new(s_nobox, e->decipherer) : nullptr;
    char** plain = nullptr;
    if (inst) object_method(inst, s_decrypt, fh, &plain);
    sysfile_close(fh);
    fh = nullptr;
    if (inst) object_free(inst);
    if (!plain || sysfile_openhandle(plain, SYSFILE_OWNMEM, &fh) != 0) {
      if (plain) sysmem_freehandle(plain);
      error("Unable to open entry %s", e->name ? e->name->name : "");
      return -1;
    }
  }
  xpcoll_reference(x);
  sysfile_setobject(fh, &x->ob);
  *out = fh;
  return 0;
}

long xpcoll_renameentry(xpcoll* x, symbol* name, symbol* newname) {
  if (!x || !name || !newname) return 0;
  xpcentry* e = xpcoll_getnamedentry(x, name);
  if (!e) return 0;
  Writing w;
  bool indexed = x->volume > 0 && from_volume(x->volume) == x;
  if (indexed) index_remove_entry(e);
  zub::xpcentry_setname(e, newname);
  if (indexed) index_add_entry(e);
  return 0;
}

long xpcoll_getentryflags(xpcoll* x, symbol* name) {
  xpcentry* e = x && name ? xpcoll_getnamedentry(x, name) : nullptr;
  return e ? long(e->flags) : 0;
}

long xpcoll_setentryflags(xpcoll* x, symbol* name, long flags) {
  xpcentry* e = x && name ? xpcoll_getnamedentry(x, name) : nullptr;
  if (e) {
    Writing w;
    e->flags = uint32_t(flags);
  }
  return 0;
}

zub_err xpcoll_extracttotempfolder(xpcoll* x, xpcentry* e) {
  if (!x || !e) return -1;
  const char* name = e->name ? e->name->name : "";
  if (!plain_component(name)) {
    error("%s: entry name %s cannot be a file name", name_of(x), name);
    return -1;
  }
  if (!own_folder(x)) {
    cpost("error getting temporary path for '%s'\n",
          x->name && x->name->name[0] ? x->name->name : "unknown");
    return -1;
  }
  return copy_entry_to(x, e, x->temppath, name);
}

// ---- release

void xpcoll_reference(xpcoll* x) {
  if (!x) return;
  x->refcount++;
  if (x->releaseclock) clock_unset(x->releaseclock);
}

void xpcoll_dereference(xpcoll* x) {
  if (!x) return;
  int32_t before = x->refcount--;
  if (x->releaseclock) {
    clock_unset(x->releaseclock);
    clock_delay(x->releaseclock, XPCOLL_RELEASE_DELAY);
  } else if (before <= 1) {
    object_free(x);
  }
}

// ---- the search hook

int16_t event_locatefile_collectiveload(char* name, int16_t* outvol, uint32_t* outtype,
                                        const uint32_t* types, int16_t count) {
  static symbol* const s_vol = gensym("vol");
  static symbol* const s_filename = gensym("filename");
  if (!name) return 1;
  eventcontext* c = eventcontext_get();
  if (!c) return 1;
  for (; c; c = c->previous) {
    if (c->cls != EVENTCONTEXT_CLASS_COLLECTIVELOAD) continue;
    object* patcher = c->obj;
    long vol = patcher ? object_attr_getlong(patcher, s_vol) : 0;
    if (vol <= 0) {
      symbol* fn = patcher ? object_attr_getsym(patcher, s_filename) : nullptr;
      cpost("bad trigger of collective load for patcher %s\n", fn ? fn->name : "");
      continue;
    }
    int16_t low = 0;
    int16_t foundvol = 0;
    uint32_t foundtype = 0;
    if (xpcoll_filesearch(name, int16_t(vol), &foundvol, &foundtype, types, count, &low) == 0) {
      if (outvol) *outvol = foundvol;
      if (outtype) *outtype = foundtype;
      if (!low) return 0;
    }
    if (types && count > 0) {
      char known[FILEFORMAT_NAME_CHARS];
      known[0] = 0;
      fileformat_typesuffix(name, known, types, count);
      if (!known[0]) {
        symbol* suffixes[FILEFORMAT_MOST_SUFFIXES_A_TYPE];
        for (int16_t t = 0; t < count; ++t) {
          uint32_t n = typelist_mask_suffix_count(types[t], suffixes);
          for (uint32_t i = 0; i < n; ++i) {
            if (!suffixes[i] || !fileformat_subok(suffixes[i])) continue;
            std::string tried = std::string(name) + suffixes[i]->name;
            if (tried.size() >= size_t(MAX_FILENAME_CHARS)) continue;
            if (xpcoll_filesearch(tried.c_str(), int16_t(vol), &foundvol, &foundtype, types, count,
                                  &low) == 0) {
              std::memcpy(name, tried.c_str(), tried.size() + 1);
              if (outvol) *outvol = foundvol;
              if (outtype) *outtype = foundtype;
              return low ? 1 : 0;
            }
          }
        }
      }
    }
    return 1;
  }
  return 1;
}
