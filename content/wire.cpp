/*
 * Connects the content layer to the file, content, loader and patcher services by storing function
 * pointers in their tables. Some hooks take a content function directly, others a small adapter
 * that joins two calls, fills in arguments or turns a status code into a pointer. No state is kept
 * here; the packages, dictionaries and tables belong to the functions called.
 */
#include "content/wire.h"

#include <cstring>
#include <string>

#include "content/install.h"
#include "content/localize.h"
#include "content/packages.h"
#include "content/translation.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "loader/services.h"
#include "patcher/undocontroller.h"

namespace zub::content {

namespace {

// The one hook stands for two steps, and the path is built only after the package paths are
// initialised.
void wire_packages_initpaths() {
  packages_initpaths();
  packages_path_build();
}

void wire_package_unpack(const char* name, int16_t path) { packages_unpack(name, path, 0, 0); }

// The package whose "externals" folder holds a bundle of that class name.
symbol* wire_package_for_external(symbol* classname) {
  if (!classname) return nullptr;
  // The trailing slash ends the class name: "foo" gives "foo.zbo/", which matches "foo.zbo/x" but
  // not "foobar.zbo/x".
  const std::string bundle = std::string(classname->name) + ".zbo/";
  for (symbol* key : packages_names()) {
    object* lists = nullptr;
    // The getters return 0 on success. A package without a file list or externals is passed over;
    // the first match in packages_names order wins.
    if (dictionary_getdictionary(packages_info(key), gensym("filelist"), &lists) != 0 || !lists)
      continue;
    long ac = 0;
    atom* av = nullptr;
    if (dictionary_getatoms(reinterpret_cast<dictionary*>(lists), gensym("externals"), &ac, &av) != 0)
      continue;
    for (long i = 0; i < ac; ++i)
      if (av[i].type == ATYPE_SYMBOL && av[i].value.w_sym &&
          std::strncmp(av[i].value.w_sym->name, bundle.c_str(), bundle.size()) == 0)
        return key;
  }
  return nullptr;
}

const char* wire_transaction_label(symbol* key) {
  const char* text = nullptr;
  return localize_lookupstring(gensym("transactions"), key, &text) == 0 ? text : nullptr;
}

int16_t wire_getpackagepath(const char* name) { return packages_getpackagepath(name); }

}  // namespace

void content_initclasses() { zubzlib_initclass(); }

// Each assignment replaces what the hook held, so a second call stores the same pointers again.
void content_wire() {
  FileServices& files = file_services();
  files.packages_initpaths = &wire_packages_initpaths;
  files.packages_getpackagepath = &wire_getpackagepath;
  files.packages_subpaths = &packages_subpaths;

  ContentServices& content = content_services();
  content.mayquote = &translation_mayquote;
  content.str_tr = &translation_str;
  content.gensym_tr = &translation_gensym;
  content.packages_createsubpathlist = &packages_createsubpathlist;
  content.packages_getsubpathcontents = &packages_getsubpathcontents;
  content.translation_getinterfacepath = &translation_interfacepath;

  loader::Services& loading = loader::services();
  loading.package_unpack = &wire_package_unpack;
  loading.package_for_external = &wire_package_for_external;

  g_controller_services.transaction_label = &wire_transaction_label;
}

}  // namespace zub::content
