/*
 * Turns the name of an unregistered class into an object, loading plug-in code when needed.
 * newload_internal tries registered classes, the class loader, the object-name table and then
 * files; a plug-in goes through extload and external_load to external_bundleload, whose entry
 * point call registers classes, and auxtable_search then makes the instance. Failed bundles and
 * the preset type and folder are kept in file-level state between calls. externals_init must run
 * before other code can reach these functions through its hooks.
 */
#include "loader/external.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "kernel/files/collective.h"
#include "kernel/files/filekinds.h"
#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/legacy.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/services.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "loader/collext.h"
#include "loader/device.h"
#include "loader/loader.h"
#include "loader/nametab.h"
#include "loader/services.h"
#include "loader/startupfolders.h"
#include "platform/bundle.h"
#include "platform/folderref.h"
#include "loader/internal.h"

namespace {

using zub::loader::TYPE_EXTERNAL;
using zub::loader::TYPE_TEXT;
constexpr int kNameChars = 512;

// Files whose bundle failed to load, by full path name, until the main loop is next idle.
std::unordered_set<symbol*>* g_loadfail = nullptr;
// True while a clearing of the table is queued, so a burst of failures queues only one.
bool g_loadfail_queued = false;

// The preset location of the next newload.
uint32_t s_loader_usetype = 0;
int16_t s_loader_usepath = 0;

int64_t g_bundle_loads = 0;

symbol* box_ns() {
  static symbol* s = gensym("box");
  return s;
}

bool memory_low() {
  return g_zub_memislow.load() != 0;
}

// Output is cut to 511 characters plus the terminator, and a null input gives an empty string. The
// buffer must hold kNameChars.
void external_copy_name(char* out, const char* in) {
  std::snprintf(out, kNameChars, "%s", in ? in : "");
}

// The file name without its plug-in suffix.
symbol* stripped(const char* filename) {
  char name[kNameChars];
  external_copy_name(name, filename);
  uint32_t types[TYPELIST_MOST + 1];
  int16_t count = 0;
  // Mask 2 is the list newload_internal uses to recognise plug-ins, so a plug-in suffix comes off,
  // as in "foo.zbo" to "foo", while other suffixes stay.
  typelist_make(types, 2, &count);
  fileformat_stripsuffix(name, types, count);
  return gensym(name);
}

void clear_loadfail(object*, symbol*, long, atom*) {
  external_loadfailclear();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The failure table

void external_loadfailset(int16_t path, const char* filename) {
  char full[MAX_PATH_CHARS];
  if (!filename || path_topathname(path, filename, full) != 0) return;
  if (!g_loadfail) g_loadfail = new std::unordered_set<symbol*>;
  // The key is the interned full path, so lookups compare symbol pointers and files of the same
  // name in different folders are kept apart.
  g_loadfail->insert(gensym(full));
  if (!g_loadfail_queued) {
    g_loadfail_queued = true;
    defer_low(nullptr, zub::to_method(&clear_loadfail), nullptr, 0, nullptr);
  }
}

long external_loadfailcheck(int16_t path, const char* filename) {
  if (!g_loadfail || !filename) return 0;
  char full[MAX_PATH_CHARS];
  if (path_topathname(path, filename, full) != 0) return 0;
  return g_loadfail->count(gensym(full)) ? 1 : 0;
}

void external_loadfailclear(void) {
  // The flag falls together with the entries, so that the next failure queues a new clearing.
  g_loadfail_queued = false;
  if (g_loadfail) g_loadfail->clear();
}

void external_close(int16_t) {}

// ---------------------------------------------------------------------------------------------
// Loading

int32_t external_bundleload(void* memory, const char* filename, symbol* classname, int16_t path) {
  const char* cname = classname && classname->name ? classname->name : "";
  if (memory) {
    error("can't load extern %s from memory", filename ? filename : "");
    return -1;
  }
  if (!filename) return -1;
  if (external_loadfailcheck(path, filename)) return -1;

  zub::platform::ItemRef ref;
  // A path error is returned as it is and does not enter the failure table, so a later attempt
  // resolves the path again.
  if (int16_t err = path_tofsref(path, filename, &ref)) return err;
  std::string folder = zub::platform::full_path(ref);
  if (folder.empty()) return -1;

  zub_bundle* bundle = bundle_create(folder.c_str());
  if (!bundle) {
    error("%s: unable to create object bundle", cname);
    external_loadfailset(path, filename);
    return -1;
  }
  std::string real;
  std::vector<std::string> lines;
  void* code = zub::platform::bundle_loadexecutable(bundle, &real, &lines);
  if (!code) {
    bundle_release(bundle);
    error("%s: unable to load object bundle executable", cname);
    for (const std::string& line : lines) error(" %s", line.c_str());
    external_loadfailset(path, filename);
    return -1;
  }
  // Counted before the entry point is looked up, so a bundle rejected for lacking one is included.
  ++g_bundle_loads;
  void* entry = zub::platform::bundle_entrypoint(code, real, nullptr);
  if (!entry) {
    // Code is unloaded before its bundle is released, the reverse of the order in which they were
    // obtained.
    zub::platform::bundle_unloadexecutable(code);
    bundle_release(bundle);
    error("%s: unable to load extern, object has no function named 'ext_main' or 'main' ", cname);
    external_loadfailset(path, filename);
    return -1;
  }

  symbol* install = gensym("#I");
  void* saved = install->thing;
  symbol* file = gensym(filename);
  symbol* name = classname ? classname : stripped(filename);
  // The creator entry of the class being installed: a plug-in that defines its class with
  // `setup` gives it its creator and signature there (the class keeps a copy).
  messlist creator{};
  creator.sym = name;
  c_setup(&creator, name, path, file);
  install->thing = classname;
  reinterpret_cast<void (*)(void*)>(entry)(bundle);
  check_alias(filename, cname);
  // Closes what c_setup opened. The creator record is a local variable, so this must happen before
  // the function returns.
  c_install(nullptr);
  install->thing = saved;
  // Only the bundle is released. The code stays loaded, because the classes just registered have
  // their methods in it.
  bundle_release(bundle);

  classfilename_verify_version(file, path, classname, 1);
  return 0;
}

int32_t external_load(const char* filename, int16_t path, symbol** classname) {
  if (!filename) return -1;
  symbol* cname = classname && *classname ? *classname : stripped(filename);
  // An open collective gets the first chance; if it supplies the plug-in, no bundle on disk is
  // examined.
  if (xpcoll_extload(filename, cname, path) == 0) return 0;
  char suffix[FILEFORMAT_NAME_CHARS] = {0};
  uint32_t type = 0;
  if (fileformat_ispkg(filename, path, suffix, &type)) {
    // Either sign is enough, and the suffix is compared without regard to case, so "Foo.ZBO" is
    // accepted even if its type was not recognised.
    if (type == TYPE_EXTERNAL || strcasecmp(suffix, ".zbo") == 0)
      return external_bundleload(nullptr, filename, cname, path);
    return -1;
  }
  // Linux has no code fragments or resource forks: any other file is no plug-in.
  if (!path_exists(path, filename)) return -1;
  // A missing file has already returned without a message, so this reports only a file that exists
  // but is not a plug-in.
  error("%s: unknown external object type", filename);
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Making objects

void* auxtable_search(long* handled, symbol* classname, long argc, atom* argv) {
  if (handled) *handled = 0;
  // Claiming the request as handled makes newload_internal stop at once, instead of loading files
  // while memory is short or reporting an unknown object.
  if (memory_low()) {
    if (handled) *handled = 1;
    return nullptr;
  }
  if (!classname) return nullptr;
  // The name as given is the usual case; only a miss pays for the walk that ignores case.
  zubclass* c = class_getifloaded(box_ns(), classname);
  if (!c) c = class_getifloaded_casefree(box_ns(), classname);
  if (!c) return nullptr;
  // Set before the instance is made: when a registered class declines to create one, the caller
  // gets null and does not go looking for a file. The instance is made with c->name, since the
  // given spelling may differ in case.
  if (handled) *handled = 1;
  return object_new_typed(box_ns(), c->name, argc, argv);
}

void* auxtable_checkname(const char* filename, long argc, atom* argv) {
  if (!filename) return nullptr;
  zubclass* c = class_getifloaded_casefree(box_ns(), gensym(filename));
  return c ? object_new_typed(box_ns(), c->name, argc, argv) : nullptr;
}

symbol* auxtable_checksym(symbol* name) {
  zubclass* c = name ? class_getifloaded_casefree(box_ns(), name) : nullptr;
  return c ? c->name : nullptr;
}

void* extload(const char* filename, int16_t path, symbol* classname, long argc, atom* argv, long) {
  if (memory_low() || !filename) return nullptr;
  char name[kNameChars];
  external_copy_name(name, filename);
  symbol* cname = classname;
  if (external_load(name, path, &cname) != 0) return nullptr;
  long handled = 0;
  if (void* made = auxtable_search(&handled, classname, argc, argv)) return made;
  if (classname && std::strcmp(filename, classname->name) == 0) return nullptr;
  // The file may register a class under its own name rather than the one asked for. If "bar" was
  // wanted from "foo.zbo", "bar" is tried first and then "foo".
  return auxtable_search(&handled, stripped(filename), argc, argv);
}

void* newload_internal(symbol* classname, long argc, atom* argv, long setclass) {
  static symbol* const patcher_sym = gensym("#P");
  void* saved_patcher = patcher_sym->thing;
  // Puts #P back to its value on entry, which making an object may change, and passes the result
  // through so that a return can do both at once.
  auto restore = [&](void* result) {
    patcher_sym->thing = saved_patcher;
    return result;
  };
  if (!classname) return nullptr;

  long handled = 0;
  void* made = auxtable_search(&handled, classname, argc, argv);
  // Handled without an object is a final answer, so it ends the search as surely as an object
  // does.
  if (made || handled) return restore(made);
  if (class_load(classname) == ERR_NONE) {
    made = auxtable_search(&handled, classname, argc, argv);
    if (made || handled) return restore(made);
  }

  uint32_t search[TYPELIST_MOST + 1];
  uint32_t externals[TYPELIST_MOST + 1];
  int16_t nsearch = 0, nexternals = 0;
  typelist_make(search, 3, &nsearch);
  typelist_make(externals, 2, &nexternals);

  char filename[kNameChars];
  const bool from_table = nametab_filename(filename, classname->name) != 0;
  // An old-style creator needs no file search. It takes a 16-bit count, so argc is clamped first:
  // 40000 becomes 32767 rather than wrapping to a negative number.
  if (from_table && zub::legacy_creator_lookup(gensym(filename)))
    return newinstance(gensym(filename), int16_t(std::clamp<long>(argc, 0, 32767)), argv);

  int16_t path = 0;
  uint32_t type = 0;
  bool found = true;
  // A preset folder skips the search altogether; a preset type alone narrows it to that one type.
  if (!s_loader_usepath) {
    uint32_t preset[1] = {s_loader_usetype};
    const uint32_t* types = s_loader_usetype ? preset : search;
    int16_t count = s_loader_usetype ? 1 : nsearch;
    found = locatefile_extended(filename, &path, &type, types, count) == 0;
  }
  if (found) {
    // A file found by the bare name may belong to a class already registered under the file's
    // name. Making that class directly avoids loading the bundle again.
    if (!from_table && typelist_included(type, externals, nexternals)) {
      if (void* same = auxtable_checkname(filename, argc, argv)) return restore(same);
    }
    if (s_loader_usepath) {
      path = s_loader_usepath;
      type = s_loader_usetype ? s_loader_usetype : type;
      // The preset is used up before loading starts, so objects created during the load do not
      // inherit it.
      s_loader_usepath = 0;
      s_loader_usetype = 0;
    }
    if (typelist_included(type, externals, nexternals) || type == TYPE_EXTERNAL)
      return extload(filename, path, classname, argc, argv, 0);
    symbol* kind = nullptr;
    // A text file of kind "reffile" is not an object, so it falls through to the "No such object"
    // report.
    bool reffile = type == TYPE_TEXT && filekind_getname(filename, path, &kind) == ERR_NONE &&
                   kind == gensym("reffile");
    if (!reffile) {
      made = intload_type(filename, path, type, 0, argc, argv, 0);
      if (made && setclass && zub::object_valid(made) && zgetfn(made, gensym("setclass")))
        object_method(made, gensym("setclass"));
      return restore(made);
    }
  }

  object* box = static_cast<object*>(gensym("#B")->thing);
  object_error(box, "%s: %s", classname->name, zub::str_tr("No such object"));
  if (symbol* package = zub::hook(&zub::loader::Services::package_for_external)(classname))
    object_bug(box, "%s: object is available in the %s package", classname->name, package->name);
  return restore(nullptr);
}

void* newload(symbol* classname, long argc, atom* argv) {
  void* made = newload_internal(classname, argc, argv, 1);
  // newload_internal clears the preset only when it uses a preset folder. Clearing it here as well
  // keeps an unused preset from steering the next, unrelated load.
  s_loader_usetype = 0;
  s_loader_usepath = 0;
  return made;
}

void loader_setpath(uint32_t type, int16_t path) {
  s_loader_usetype = type;
  s_loader_usepath = path;
}

long force_install(void) {
  bug("force_install: no longer supported");
  return 0;
}

void Install(void) {}
void newobject_reset(void) {}

namespace zub::loader {

namespace {
// Returns the slot by reference, so externals_init can store the earlier hook in it and step can
// read it back.
void (*&previous_step_ref())(int) {
  static void (*previous)(int) = nullptr;
  return previous;
}
void step(int n) {
  // The earlier hook runs first, so the start-up work added here builds on what it has done for
  // the same step.
  if (auto before = previous_step_ref()) before(n);
  startup_path_init_step(n);
}
}  // namespace

int64_t bundle_loads() {
  return g_bundle_loads;
}

void externals_init() {
  // A box naming a class nobody registered comes here through the new-object receiver's
  // catch-all: plug-in bundles and abstractions become objects.
  builtin_services().newload = &::newload;
  FileServices& files = file_services();
  // The class loader names the file alone: the class installed is the first the object-name
  // table registers for the file, else the file's own name.
  files.external_load = [](const char* filename, int16_t path) -> int32_t {
    symbol* objectname = nullptr;
    nametab_objectname(gensym(filename ? filename : ""), &objectname);
    return ::external_load(filename, path, &objectname);
  };
  files.nametab_filename = &::nametab_filename;
  files.nametab_makealiases = &::nametab_makealiases;
  files.get_zubversion = &zub::loader::zubversion_word;
  Services& s = services();
  s.nametab_objectname = [](const char* name, int16_t) -> symbol* {
    symbol* objectname = nullptr;
    nametab_objectname(gensym(name ? name : ""), &objectname);
    return objectname;
  };
  s.external_load = [](const char* name, int16_t path, symbol* objectname) -> int32_t {
    // Passing the address of the lambda's own parameter is enough, because external_load reads the
    // symbol and does not keep the pointer.
    return ::external_load(name, path, &objectname);
  };
  s.device_load = &zub::loader::device_load;
  // Steps 8 and 12 of the path system's start-up are single-file mode and the version; the
  // hook keeps calling whatever filled it before.
  if (files.path_init_step != &step) {
    // Skipped when step is already installed. Otherwise a second externals_init would store step
    // as its own predecessor, and it would call itself without end.
    previous_step_ref() = files.path_init_step;
    files.path_init_step = &step;
  }
}

}  // namespace zub::loader
