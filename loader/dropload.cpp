// The loader's doors to the user: files dropped on the application or named on its command line
// (dropload), the open dialog (menuload), and documents found by name (stringload, nameload).
#include <strings.h>

#include <cstring>

#include "kernel/files/collective.h"
#include "kernel/files/dialogs.h"
#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/strutils.h"
#include "loader/internal.h"
#include "loader/loader.h"
#include "loader/recent.h"
#include "loader/services.h"

namespace {

using namespace zub::loader;

bool g_ready = false;

// Used by dropload where it has no object to show: a document that failed to load, a lesson, or a
// type it does not handle. Its answer is ignored there.
bool opened_load(const char* name, int16_t path, uint32_t type) {
  return zub::hook(&zub::loader::Services::opened_load)(name, path, type);
}

bool is_document_type(uint32_t type) {
  return type == TYPE_JSON || type == TYPE_TEXT || type == TYPE_DUDA || type == TYPE_ZUBB;
}


// Finds a name through the search path with the types of the mask.
bool locate(const char* name, long mask, char* found, int16_t* path, uint32_t* type) {
  // The limit leaves room for the terminator, so the copy fits a buffer of MAX_PATH_CHARS. The
  // search works on that copy because the caller's name is const.
  if (!name || std::strlen(name) >= size_t(MAX_PATH_CHARS)) return false;
  std::strcpy(found, name);
  uint32_t types[TYPELIST_MOST];
  int16_t count = 0;
  typelist_make(types, mask, &count);
  return locatefile_extended(found, path, type, types, count) == 0;
}

// The type read from the file outranks the one the dialog gave, which serves only when the file's
// type is unknown (0). The default case still passes the raw filetype, so fileload_extended can
// receive 0.
void menuload_doload(const char* name, int16_t path, uint32_t dialogtype, uint32_t filetype) {
  uint32_t type = filetype ? filetype : dialogtype;
  void* obj = nullptr;
  switch (type) {
    case TYPE_LESSON:
      zub::hook(&zub::loader::Services::lesson_open)(name, path, 1);
      return;
    case TYPE_PACKAGE:
      zub::hook(&zub::loader::Services::package_unpack)(name, path);
      return;
    case TYPE_PROJECT:
      zub::hook(&zub::loader::Services::project_load)(name, path);
      return;
    case TYPE_PROJECTZIP:
      zub::hook(&zub::loader::Services::project_unpack)(name, path);
      return;
    case TYPE_COLLECTIVE:
    case TYPE_RESCOLLECTIVE:
      xpcoll_open(name, path, type, 1, 0, nullptr);
      return;
    default: {
      atom args[10];
      crosshatch(args);
      long flag = 0;
      obj = fileload_extended(name, path, filetype, 10, args, &flag);
      break;
    }
  }
  send_if_answered(obj, "vis");
}

}  // namespace

// Opens a file already located. With unique set, a window already open for the same name and
// folder is returned instead of a second copy, and it comes to the front only if vis is set. Null
// does not always mean failure: a collective is opened but yields no object.
void* nameload_unique_internal(const char* name, int16_t path, uint32_t type, long argc,
                               atom* argv, long vis, long unique) {
  if (unique) {
    if (void* shown = loader_findtoplevelwindow(name, path)) {
      if (vis) send_if_answered(shown, "front");
      return shown;
    }
  }
  if (is_document_type(type)) {
    // Starts the recursion check afresh for this top-level load, so it has to come before
    // intload_type.
    loader_startrecursecheck();
    void* obj = intload_type(name, path, type, 0, argc, argv, 0);
    if (vis && obj) {
      // The suffix is 8 characters long, so the length test keeps the pointer from starting before
      // the name. For "a.zubhelp", n is 9 and the comparison begins at index 1. The attribute is
      // set before "vis" is sent, so the patcher is already marked when it is shown.
      size_t n = std::strlen(name);
      if (n >= 8 && strcasecmp(name + n - 8, ".zubhelp") == 0)
        object_attr_setlong(obj, gensym("ishelpfile"), 1);
      send_if_answered(obj, "vis");
    }
    return obj;
  }
  if (type == TYPE_COLLECTIVE || type == TYPE_RESCOLLECTIVE) {
    xpcoll_open(name, path, type, 1, argc, argv);
    return nullptr;
  }
  return nullptr;
}

// Searches document types only and asks for the result to be shown without a vis argument, whereas
// nameload_unique searches the wider openable list and leaves showing to its caller.
void* stringload_unique(const char* name, long unique) {
  char found[MAX_PATH_CHARS];
  int16_t path = 0;
  uint32_t type = 0;
  if (!locate(name, MASK_DOCUMENTS, found, &path, &type)) return nullptr;
  void* obj = fileload_unique(found, path, type, unique);
  send_if_answered(obj, "vis");
  return obj;
}

void* stringload(const char* name) { return stringload_unique(name, 0); }

void* nameload_unique(const char* name, long argc, atom* argv, long vis, long unique) {
  char found[MAX_PATH_CHARS];
  int16_t path = 0;
  uint32_t type = 0;
  if (!locate(name, MASK_OPENABLE, found, &path, &type)) return nullptr;
  return nameload_unique_internal(found, path, type, argc, argv, vis, unique);
}

void* nameload(const char* name, long argc, atom* argv, long vis) {
  return nameload_unique(name, argc, argv, vis, 0);
}

void menuload(void) {
  uint32_t types[TYPELIST_MOST];
  int16_t count = 0;
  typelist_make(types, MASK_OPENABLE, &count);
  char name[MAX_PATH_CHARS];
  name[0] = 0;
  int16_t path = 0;
  uint32_t dialogtype = 0;
  dialog_setkey(zub::fourcc("mopn"));
  // A nonzero answer means no file was chosen, so neither the recent list nor the loader is
  // touched.
  if (open_dialog(name, &path, &dialogtype, types, count) != 0) return;
  t_fileinfo info{};
  uint32_t filetype = 0;
  if (path_extendedfileinfo(name, path, &info, types, count, 1) == 0) filetype = info.type;
  // Added before loading, so a file that then fails to open is still listed. dropload, by
  // contrast, adds a document only once it has an object.
  recent_add(name, path, filetype ? filetype : dialogtype, 0);
  menuload_doload(name, path, dialogtype, filetype);
}

// Returns 1 when the type was one it takes charge of, not when loading succeeded: a document that
// fails to load still gives 1. A lesson is opened yet gives 0, as do an empty name, a file whose
// information cannot be read and an unhandled type.
long dropload(const char* name, int16_t path) {
  if (!name || !*name) return 0;
  uint32_t types[TYPELIST_MOST];
  int16_t count = 0;
  typelist_make(types, MASK_DROPPABLE, &count);
  uint32_t externals[TYPELIST_MOST];
  int16_t nexternals = 0;
  typelist_make(externals, MASK_EXTERNALS, &nexternals);
  t_fileinfo info{};
  if (path_extendedfileinfo(name, path, &info, types, count, 1) != 0) return 0;
  const uint32_t type = info.type;
  if (type == TYPE_COLLECTIVE || type == TYPE_RESCOLLECTIVE) {
    // Done before the open, so that the collective's folder is already the default path while its
    // contents load.
    path_setdefault(path, 0);
    atom args[10];
    crosshatch(args);
    xpcoll_open(name, path, type, 1, 10, args);
    return 1;
  }
  if (type && typelist_included(type, externals, nexternals)) {
    symbol* objectname = zub::hook(&zub::loader::Services::nametab_objectname)(name, path);
    zub::hook(&zub::loader::Services::external_load)(name, path, objectname);
    return 1;
  }
  if (is_document_type(type) || type == TYPE_AZBD) {
    // The last argument asks for a unique load, so dropping a file that is already open need not
    // make a second copy.
    if (void* obj = fileload_unique(name, path, type, 1)) {
      recent_add(name, path, type, 0);
      send_if_answered(obj, "vis");
    } else
      opened_load(name, path, type);
    return 1;
  }
  if (type == TYPE_LESSON) {
    zub::hook(&zub::loader::Services::lesson_open)(name, path, 1);
    opened_load(name, path, type);
    return 0;
  }
  if (type == TYPE_PACKAGE || type == TYPE_PROJECT || type == TYPE_PROJECTZIP) {
    auto f = type == TYPE_PACKAGE   ? zub::hook(&zub::loader::Services::package_unpack)
             : type == TYPE_PROJECT ? zub::hook(&zub::loader::Services::project_load)
                                    : zub::hook(&zub::loader::Services::project_unpack);
    // Only a project itself goes on the recent list; packages and zipped projects are unpacked
    // without an entry.
    if (type == TYPE_PROJECT) recent_add(name, path, type, 0);
    f(name, path);
    return 1;
  }
  opened_load(name, path, type);
  return 0;
}

void dropload_markready(void) {
  // Nothing is ever held back for start-up's end here: the ready flag is all there is.
  g_ready = true;
}
