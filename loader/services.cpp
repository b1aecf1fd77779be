/*
 * Gives each entry of the loader's hook table a default and keeps the table that is in use. There
 * are two tables: a constant one with the defaults, and a live one that starts as a copy of it and
 * whose entries can be replaced. Both are built on first use, so no set-up call has to come first.
 * Replacing a live entry leaves the constant table as it was, so the default can still be found.
 */
#include "loader/services.h"

#include <cstring>

#include "kernel/files/filetypes.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "objects/loadbang.h"
#include "objects/opened.h"

namespace zub::loader {

namespace {

// Any nonzero answer of the built-in function counts as taken.
bool default_opened_load(const char* name, int16_t path, uint32_t type) {
  return ::opened_load(name, path, type) != 0;
}

// The two symbols are looked up once, but the program object is read anew on each call, so one
// bound later is still found. Without a valid object that answers the message, the request is
// dropped silently.
void default_showdoc(symbol* pathname) {
  static symbol* const s_zub = gensym("zub");
  static symbol* const s_showdoc = gensym("showdoc");
  void* program = s_zub->thing;
  if (program && zub::object_valid(program) && zgetfn(program, s_showdoc))
    object_method(program, s_showdoc, pathname);
}

// Replaces whatever was bound before; a null table clears the binding.
void default_setobexprototype(hashtab* table) {
  gensym("##nextobexprototype##")->thing = table;
}

symbol* default_objectname(const char* name, int16_t) {
  char base[FILEFORMAT_NAME_CHARS];
  char suffix[FILEFORMAT_NAME_CHARS];
  // A null name is treated as empty. The suffix buffer comes before the base buffer in this call,
  // and only the base is kept.
  fileformat_divide(name ? name : "", suffix, base);
  return gensym(base);
}

int32_t default_external_load(const char* name, int16_t path, symbol*) {
  // The file services' hook is looked up at call time, so a loader installed there later is used.
  // The object name is dropped, as that entry takes only a name and a path.
  return zub::hook(&zub::FileServices::external_load)(name, path);
}

object* default_window_patcher(symbol*) { return nullptr; }
// Shared by the text editor's file entry, package archives, projects and project archives, which
// have the same signature.
void default_of_file(const char*, int16_t) {}
void default_jed_binbuf(binbuf*) {}
void default_lesson_open(const char*, int16_t, long) {}
void default_flag(bool) {}
void* default_device_load(const char*, int16_t, long, atom*) { return nullptr; }
// Answers 0 and not -1, because -1 would tell the caller that the file could not be opened.
int32_t default_bf_newformat(const char*, int16_t) { return 0; }
void* default_bf_fastload(const char*, int16_t, long, long, atom*) { return nullptr; }
symbol* default_package_for_external(symbol*) { return nullptr; }
// Writes nothing to the array, so a null one will do when only the count is wanted.
long default_packages_subpaths(const char*, int16_t*, long) { return 0; }

}  // namespace

Services& services() {
  static Services s = service_defaults<Services>();
  return s;
}

}  // namespace zub::loader

namespace zub {

template <>
const loader::Services& service_defaults<loader::Services>() {
  using namespace loader;
  // Designated initialisers must follow the order of the fields in Services, and an entry left out
  // here would be null.
  static const Services s{.loadbang_patcher = &::loadbang_patcher,
                          .loadbang_clearqueue = &::loadbang_clearqueue,
                          .loadbang_dequeue = &::loadbang_dequeue,
                          .opened_load = &default_opened_load,
                          .window_patcher = &default_window_patcher,
                          .jed_openfile = &default_of_file,
                          .jed_binbuf = &default_jed_binbuf,
                          .lesson_open = &default_lesson_open,
                          .package_unpack = &default_of_file,
                          .project_load = &default_of_file,
                          .project_unpack = &default_of_file,
                          .showdoc = &default_showdoc,
                          .set_nounlock = &default_flag,
                          .set_hidethisobject = &default_flag,
                          .setobexprototype = &default_setobexprototype,
                          .device_load = &default_device_load,
                          .nametab_objectname = &default_objectname,
                          .external_load = &default_external_load,
                          .bf_newformat = &default_bf_newformat,
                          .bf_fastload = &default_bf_fastload,
                          .package_for_external = &default_package_for_external,
                          .packages_subpaths = &default_packages_subpaths};
  return s;
}
template <>
loader::Services& service_table<loader::Services>() {
  // The same object that services() returns, so a hook set through one is seen through the other.
  return loader::services();
}

}  // namespace zub
