/*
 * Turns each need of an object or patcher into one message in a buffer. The public functions pack
 * their arguments into atoms, and report() adds the receiver, the selector and the end mark before
 * appending. File reports first settle a name and folder through fileusage_preparefilename, and
 * package reports first check that the package can be found.
 */
#include "kernel/files/fileusage.h"

#include <cstdio>
#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/post.h"

namespace {

// Names from outside go in as they are: no "#1" turned into an argument, no ";" into a message
// end. One message to "#CX" with its selector.
void report(binbuf* b, const char* selector, std::vector<atom> args) {
  // A null buffer drops the message here, after the caller has already done its file search or
  // package check.
  if (!b) return;
  // Two slots are reserved for the receiver and selector, so addfile with its three arguments ends
  // up as six atoms: "#CX", "addfile", flags, name, path and the end mark.
  std::vector<atom> message(2);
  atom_setsym(&message[0], gensym("#CX"));
  atom_setsym(&message[1], gensym(selector));
  message.insert(message.end(), args.begin(), args.end());
  atom end{};
  end.type = ATYPE_SEMICOLON;
  message.push_back(end);
  binbuf_insq(b, long(message.size()), message.data(), 0, 0);
}

atom along(long v) {
  atom a;
  atom_setlong(&a, v);
  return a;
}

// Null text becomes the empty symbol, so the argument keeps its place and those after it do not
// shift.
atom asym(const char* s) {
  atom a;
  atom_setsym(&a, gensym(s ? s : ""));
  return a;
}

atom asym(symbol* s) {
  atom a;
  atom_setsym(&a, s ? s : gensym(""));
  return a;
}

}  // namespace

namespace zub {

void fileusage_preparefilename(const char* name, int16_t path, char* out, int16_t* outpath) {
  // Both outputs are set before the null check, so a null name yields an empty name and the folder
  // passed in.
  out[0] = 0;
  *outpath = path;
  if (!name) return;
  if (path == 0) {
    // Names are searched for as given, up to the 512 bytes a file name may have.
    std::snprintf(out, 512, "%s", name);
    uint32_t type = 0;
    int16_t found = 0;
    // The search works in the caller's buffer and may change it, so a failed search copies the
    // original name back.
    if (locatefile_extended(out, &found, &type, nullptr, 0) == 0) *outpath = found;
    else std::snprintf(out, 512, "%s", name);
    return;
  }
  // With a folder given nothing is searched: "sub/kick.wav" becomes "kick.wav" and the folder id
  // stays as passed. Where no last component comes back, the whole name is used.
  char last[MAX_PATH_CHARS];
  if (path_lastname(name, last) > 0) std::snprintf(out, MAX_PATH_CHARS, "%s", last);
  else std::snprintf(out, MAX_PATH_CHARS, "%s", name);
}

}  // namespace zub

void fileusage_addfiletype(binbuf* b, long flags, const char* name, int16_t path, uint32_t type) {
  char file[MAX_PATH_CHARS];
  int16_t folder = 0;
  zub::fileusage_preparefilename(name, path, file, &folder);
  symbol* typename_ = nullptr;
  fileformat_filetypetosym(type, &typename_);
  report(b, "addfiletype", {along(flags), asym(file), along(folder), asym(typename_)});
}

void fileusage_addfile(binbuf* b, long flags, const char* name, int16_t path) {
  char file[MAX_PATH_CHARS];
  int16_t folder = 0;
  zub::fileusage_preparefilename(name, path, file, &folder);
  report(b, "addfile", {along(flags), asym(file), along(folder)});
}

void fileusage_addfilename(binbuf* b, long flags, const char* name) {
  report(b, "addfilename", {along(flags), asym(name)});
}

void fileusage_addpathname(binbuf* b, long flags, const char* pathname) {
  report(b, "addpathname", {along(flags), asym(pathname)});
}

void fileusage_addpackage(binbuf* b, const char* package, atomarray* subnames) {
  if (!package) return;
  if (zub::hook(&zub::FileServices::packages_getpackagepath)(package) == 0) {
    error("unable to locate package '%s', could not add to standalone", package);
    return;
  }
  // Package "foo" with sub-names "a" and "b" gives "foo_a_b"; an empty list gives "foo", and no
  // list leaves the text empty.
  std::string joined;
  if (subnames) {
    joined = package;
    long count = 0;
    atom* items = nullptr;
    atomarray_getatoms(subnames, &count, &items);
    for (long i = 0; i < count; ++i) {
      joined += '_';
      symbol* s = atom_getsym(&items[i]);
      joined += s ? s->name : "";
    }
  }
  report(b, "addpackage", {asym(package), asym(joined.c_str())});
}

void fileusage_copyfolder(binbuf* b, const char* foldername, long flag) {
  report(b, "copyfolder", {asym(foldername), along(flag)});
}

void fileusage_makefolder(binbuf* b, const char* foldername) {
  report(b, "makefolder", {asym(foldername)});
}
