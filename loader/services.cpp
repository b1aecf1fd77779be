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

bool default_opened_load(const char* name, int16_t path, uint32_t type) {
  return ::opened_load(name, path, type) != 0;
}

// The file layer's dialog when one is installed; with none, cancelled.
int16_t default_open_dialog(uint32_t, char* name, int16_t* path, uint32_t* type,
                            const uint32_t* types, int16_t count) {
  auto dialog = zub::file_services().open_dialog;
  return dialog ? dialog(name, path, type, types, count) : 1;
}

void default_showdoc(symbol* pathname) {
  static symbol* const s_zub = gensym("zub");
  static symbol* const s_showdoc = gensym("showdoc");
  void* program = s_zub->thing;
  if (program && zub::object_valid(program) && zgetfn(program, s_showdoc))
    object_method(program, s_showdoc, pathname);
}

void default_setobexprototype(hashtab* table) {
  gensym("##nextobexprototype##")->thing = table;
}

symbol* default_objectname(const char* name, int16_t) {
  char base[FILEFORMAT_NAME_CHARS];
  char suffix[FILEFORMAT_NAME_CHARS];
  fileformat_divide(name ? name : "", suffix, base);
  return gensym(base);
}

int32_t default_external_load(const char* name, int16_t path, symbol*) {
  auto load = zub::file_services().external_load;
  return load ? load(name, path) : -1;
}

const char* same_text(const char* text) { return text; }

}  // namespace

Services& services() {
  static Services s{.loadbang_patcher = &::loadbang_patcher,
                    .loadbang_clearqueue = &::loadbang_clearqueue,
                    .loadbang_dequeue = &::loadbang_dequeue,
                    .opened_load = &default_opened_load,
                    .window_patcher = nullptr,
                    .jed_openfile = nullptr,
                    .jed_binbuf = nullptr,
                    .open_dialog = &default_open_dialog,
                    .lesson_open = nullptr,
                    .package_unpack = nullptr,
                    .project_load = nullptr,
                    .project_unpack = nullptr,
                    .showdoc = &default_showdoc,
                    .set_nounlock = nullptr,
                    .set_hidethisobject = nullptr,
                    .setobexprototype = &default_setobexprototype,
                    .device_load = nullptr,
                    .nametab_objectname = &default_objectname,
                    .external_load = &default_external_load,
                    .bf_newformat = nullptr,
                    .bf_fastload = nullptr,
                    .package_for_external = nullptr,
                    .packages_subpaths = nullptr,
                    .str_tr = &same_text};
  return s;
}

}  // namespace zub::loader
