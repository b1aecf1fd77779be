/*
 * Loads an external stored as entries of a collective by unpacking its bundle into a temporary
 * folder and loading it from there. Control runs from the lookup by name, through writing the
 * bundle, to the load, which checks the version first. Writing tries a whole zipped bundle, then
 * falls back to building the folder tree from separate executable, plist and resource entries.
 * Entries are looked up in lower case, while files on disk keep the case of the requested name.
 * The last function instead copies a bundle that already lies on disk.
 */
#include "loader/collext.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/files/collective.h"
#include "kernel/files/collfile.h"
#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/files/tempfiles.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/strutils.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "loader/external.h"
#include "loader/nametab.h"
#include "platform/folderref.h"
#include "loader/internal.h"

namespace {

using zub::loader::TYPE_EXTERNAL;

// Null gives an empty string and longer names are cut to 511 characters; the suffix is then
// stripped in place in the buffer.
std::string without_suffix(const char* name) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%s", name ? name : "");
  uint32_t type = TYPE_EXTERNAL;
  fileformat_stripsuffix(buffer, &type, 1);
  return buffer;
}

bool plain(const std::string& name) {
  return zub::platform::is_plain_name(name.c_str());
}

// The entry of that name, opened: null when there is none or it does not open.
xpcentry* find(xpcoll* x, const std::string& name) {
  return xpcoll_getnamedentry(x, gensym(name.c_str()));
}

// Accepts a null entry, so a failed find can be passed straight in. The caller closes the handle
// it gets.
sysfile_handle* open_entry(xpcoll* x, xpcentry* e) {
  sysfile_handle* fh = nullptr;
  if (!e || xpcoll_openentry(x, e, &fh) != 0) return nullptr;
  return fh;
}

// Creates the file in the folder and copies the entry's bytes into it: false when the file
// cannot be created.
bool write_file(sysfile_handle* from, uint32_t size, const char* name, int16_t folder) {
  sysfile_handle* to = nullptr;
  if (path_createsysfile(name, folder, 0, &to) != 0 || !to) return false;
  // Copying starts at the beginning wherever the handle stood. The source handle stays open for
  // the caller to close; only the new file is closed here.
  sysfile_setpos(from, SYSFILE_FROMSTART, 0);
  sysfile_spoolcopy(from, to, int32_t(size));
  sysfile_close(to);
  return true;
}

// The buffer must hold a full path (MAX_PATH_CHARS). On failure it becomes empty, so an error
// message can still print it.
void folder_name(int16_t path, char* out) {
  if (path_topathname(path, "", out) != 0) out[0] = 0;
}

}  // namespace

// The path doubles as the volume id that identifies the collective. The lower-case copy, cut to
// 511 characters, serves the lookups; the name as given goes on to name the files on disk.
int32_t xpcoll_extload(const char* name, symbol* classname, int16_t path) {
  if (!name || path < 0) return -1;
  std::string low = zub::ascii_lowercase(name).substr(0, 511);
  xpcoll* x = xpcoll_fromvolid(path);
  if (!x) return -1;
  xpcentry* e = xpcoll_gettypenamedentry(x, gensym(low.c_str()), TYPE_EXTERNAL);
  if (!e) return -1;
  return xpcoll_machoload(x, e, low.c_str(), name, classname);
}

// A temporary folder of 0 counts as failure. The bundle has to be written completely before the
// load, which looks for it in that same folder under the same name.
int32_t xpcoll_machoload(xpcoll* x, xpcentry* e, const char* lowername, const char* name,
                         symbol* classname) {
  int16_t zbt = zub::xpcoll_tempfolder();
  if (!zbt) return -1;
  if (xpcoll_writemachoextern(x, e, lowername, name, zbt, 0) != 0) return -1;
  return xpcoll_external_load(name, zbt, classname);
}

// Tries the given folder first, then wherever a file search finds the name. If neither passes the
// version check, the given folder is loaded anyway and that call's result is returned.
int32_t xpcoll_external_load(const char* name, int16_t path, symbol* classname) {
  if (!name) return -1;
  symbol* file = gensym(name);
  if (classfilename_verify_version(file, path, classname, 0) != -1)
    return external_bundleload(nullptr, name, classname, path);
  // The search works on a copy, since the name it leaves there is the one checked and loaded
  // afterwards, while the original is still needed for the last attempt.
  char found[MAX_PATH_CHARS];
  std::snprintf(found, sizeof found, "%s", name);
  uint32_t types[TYPELIST_MOST + 1];
  int16_t count = 0;
  typelist_make(types, 2, &count);
  int16_t vol = 0;
  uint32_t type = 0;
  // A hit in the given folder is skipped, because that folder has just failed the check.
  if (locatefile_extended_flags(found, &vol, &type, types, count, 1) == 0 && vol != path &&
      classfilename_verify_version(gensym(found), vol, classname, 0) != -1)
    return external_bundleload(nullptr, found, classname, vol);
  return external_bundleload(nullptr, name, classname, path);
}

int32_t xpcoll_writemachoextern(xpcoll* x, xpcentry* main, const char* source,
                                const char* destination, int16_t destpath, long setdate) {
  if (!x || !main || !source || !destination) return -1;
  // Opened and closed at once: this only proves that the entry can be read before anything is
  // written.
  sysfile_handle* mainfh = open_entry(x, main);
  if (!mainfh) return -1;
  sysfile_close(mainfh);

  // A result of 1 means the whole bundle was unpacked; with 0 the bundle is built piece by piece
  // below.
  if (xpcoll_unzipmachoextern(x, destination, destpath)) return 0;

  // The lower-case base builds entry names and destbase builds file names: source "foo" and
  // destination "Foo" read "foo/executable" and write "Foo.so".
  const std::string base = zub::ascii_lowercase(without_suffix(source).c_str());
  const std::string destbase = without_suffix(destination);
  // Names from the collective never leave the target folder.
  if (!plain(destination) || !plain(destbase) || !plain(base)) {
    error("%s: refused: not a plain file name", destination);
    return -1;
  }

  xpcentry* plist_e = find(x, base + "/plist");
  sysfile_handle* plist = open_entry(x, plist_e);
  // A missing plist is accepted silently; one that exists but does not open is reported, and the
  // work goes on without it. The resource entry is treated alike.
  if (plist_e && !plist) error("%s: error opening Info.plist in collective", destination);

  xpcentry* exec_e = find(x, base + "/executable");
  sysfile_handle* exec = open_entry(x, exec_e);
  // The executable is the one required piece, so its absence ends the call, after closing the
  // plist handle that may be open already.
  if (!exec) {
    if (plist) sysfile_close(plist);
    return -1;
  }
  xpcentry* res_e = find(x, base + "/resource");
  sysfile_handle* res = open_entry(x, res_e);
  if (res_e && !res) error("%s: error opening Resource file in collective", destination);

  const std::string prefix = base + "/resfile/";
  xpcentry** resfiles = nullptr;
  long nresfiles = 0;
  // The array of matches is released with sysmem_freeptr at the end; the entries in it are not
  // freed here.
  xpcoll_getmatchingentries(x, gensym(prefix.c_str()), &resfiles, &nresfiles);

  int16_t bundle = 0, contents = 0, linux_folder = 0;
  // Each folder is created inside the one before, so the chain stops at the first failure and
  // nothing further is written.
  if (path_createnewfolder(destpath, destination, &bundle) == 0 &&
      path_createfolder(bundle, "Contents", &contents) == 0 &&
      path_createfolder(contents, "Linux", &linux_folder) == 0) {
    // A non-null handle implies a non-null entry, as open_entry gives none for null; that is why
    // the entry's size can be read here and for the plist and resource.
    write_file(exec, exec_e->size, (destbase + ".so").c_str(), linux_folder);
    if (plist) {
      write_file(plist, plist_e->size, "Info.plist", contents);
      sysfile_handle* pkg = nullptr;
      if (path_createsysfile("PkgInfo", contents, 0, &pkg) == 0 && pkg) {
        // Exactly the eight characters are written, without the terminating zero.
        int32_t n = 8;
        sysfile_write(pkg, &n, "iLaX????");
        sysfile_close(pkg);
      }
    }
    int16_t resources = 0;
    // The Resources folder is made only when there is something to put in it.
    if ((res || nresfiles > 0) && path_createfolder(contents, "Resources", &resources) == 0) {
      if (res) write_file(res, res_e->size, (destbase + ".rsrc").c_str(), resources);
      for (long i = 0; i < nresfiles; ++i) {
        xpcentry* e = resfiles[i];
        const char* search =
            e && e->searchname ? std::strstr(e->searchname->name, prefix.c_str()) : nullptr;
        if (!search) continue;
        // The file name is what follows the prefix: "foo/resfile/a.txt" with prefix "foo/resfile/"
        // leaves "a.txt". A name that is not plain is reported and skipped, and the loop
        // continues.
        std::string leaf = search + prefix.size();
        char where[MAX_PATH_CHARS];
        if (!plain(leaf)) {
          folder_name(resources, where);
          error("error creating file '%s' in temporary folder '%s'", main->name->name, where);
          continue;
        }
        sysfile_handle* fh = open_entry(x, e);
        if (!fh) continue;
        if (!write_file(fh, e->size, leaf.c_str(), resources)) {
          folder_name(resources, where);
          error("error creating file '%s' in temporary folder '%s'", main->name->name, where);
        }
        sysfile_close(fh);
      }
    }
    // Set after the contents are written, since creating entries in a folder changes its
    // modification date.
    if (setdate) path_setfilemoddate(destination, destpath, main->moddate);
  }
  sysfile_close(exec);
  if (plist) sysfile_close(plist);
  if (res) sysfile_close(res);
  if (resfiles) sysmem_freeptr(resfiles);
  return 0;
}

// Returns 1 when the bundle was unpacked and 0 otherwise, unlike its neighbours, where 0 is
// success.
int32_t xpcoll_unzipmachoextern(xpcoll* x, const char* destination, int16_t destpath) {
  if (!x || !destination) return 0;
  const std::string base = without_suffix(destination);
  // The key comes from the destination name, not from the source: "Foo" looks for "foo/zipfile".
  xpcentry* e = find(x, zub::ascii_lowercase(base.c_str()) + "/zipfile");
  sysfile_handle* entry = open_entry(x, e);
  if (!entry) return 0;
  void* zlib = object_new(gensym("nobox"), gensym("zubzlib"));
  if (!zlib) {
    sysfile_close(entry);
    return 0;
  }
  const std::string zipname = destination + std::string(".zip");
  int16_t temp = path_tempfolder();
  bool ok = false;
  // The order matters: the archive is written only after both names have passed the plain-name
  // test.
  if (!plain(zipname) || !plain(destination) ||
      !write_file(entry, e->size, zipname.c_str(), temp)) {
    char where[MAX_PATH_CHARS];
    folder_name(temp, where);
    error("error creating file '%s' in temporary folder '%s'", zipname.c_str(), where);
  } else {
    char zipfull[MAX_PATH_CHARS], destfull[MAX_PATH_CHARS];
    if (path_topathname(temp, zipname.c_str(), zipfull) == 0 &&
        path_topathname(destpath, "", destfull) == 0) {
      void* answer = object_method(zlib, gensym("unzip"), zipfull, destfull);
      // A null answer from the unzip method counts as success; if either full path cannot be
      // formed, ok stays false.
      ok = answer == nullptr;
    }
    // The temporary archive is deleted whether or not unpacking worked.
    path_deletefile(zipname.c_str(), temp);
  }
  sysfile_close(entry);
  object_free(zlib);
  return ok ? 1 : 0;
}

// Resolves the entry's folder and name to a path of its own, then copies that whole folder under
// the same name into destpath.
int32_t xpcoll_copymachoextern(void*, xpcentry* e, int16_t destpath) {
  if (!e || !e->name) return -1;
  int16_t src = 0;
  if (path_getpath(int16_t(e->diskpath), e->name->name, &src) != 0) return -1;
  int16_t made = 0;
  return path_copyfolder(src, destpath, e->name->name, 1, &made);
}
