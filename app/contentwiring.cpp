/*
 * Joins the content layer to the shell by storing function pointers that are called later.
 * `content_wiring` runs `content_wire` first, then fills the package neighbours, the shell's hooks
 * and the preference services. Translation start-up and the definition of the language preference
 * therefore wait until their hooks are called. The preference keeps no value here: its two
 * accessors read and write the translation code's own state.
 */
#include "app/contentwiring.h"

#include <string>
#include <vector>

#include "app/hooks.h"
#include "app/preferences.h"
#include "app/prefservices.h"
#include "app/startup.h"
#include "content/install.h"
#include "content/packages.h"
#include "content/translation.h"
#include "content/wire.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "loader/recent.h"
#include "loader/startupfolders.h"

namespace zub {

namespace {

// Writes into the caller's atom when there is room for one, else allocates one and hands it over
// through `*av`. Missing out-pointers give -1, a failed allocation -4.
long contentwiring_language_get(void*, void*, long* ac, atom** av) {
  if (!ac || !av) return -1;
  if (!*av || *ac < 1) {
    *av = static_cast<atom*>(sysmem_newptr(long(sizeof(atom))));
    if (!*av) return -4;
  }
  *ac = 1;
  atom_setsym(*av, content::translation_name());
  return 0;
}

// Anything but a leading symbol is dropped, still with 0, and the stored preference stays as it
// was.
long contentwiring_language_set(void*, void*, long ac, atom* av) {
  if (ac < 1 || !av || av[0].type != ATYPE_SYMBOL) return 0;
  content::translation_setpreference(av[0].value.w_sym);
  return 0;
}

// The language preference: a choice of "en" and the languages found, kept for the next start.
void contentwiring_initpreferences() {
  preferences_define("translation", "symbol", "Language", "enum", "Language", 0,
                     zub::to_method(&contentwiring_language_get),
                     zub::to_method(&contentwiring_language_set), 0);
  zubclass* c = preferences_class();
  if (!c) return;
  atom one;
  atom_setlong(&one, 1);
  class_attr_addattr_atoms(c, "translation", "basic", gensym("long"), 0, 1, &one);
  std::vector<atom> choices;
  for (const std::string& entry : content::translation_choices()) {
    atom a;
    atom_setsym(&a, gensym(entry.c_str()));
    choices.push_back(a);
  }
  class_attr_addattr_atoms(c, "translation", "enumvals", gensym("atom"), 0, long(choices.size()),
                           choices.data());
}

}  // namespace

void content_wiring() {
  content::content_wire();
  content::packages_set_safemode_query(&safemode);
  content::PackageNeighbours& n = content::package_neighbours();
  n.extras_update = &::extras_update;
  n.startup_doload = &::startup_doload;
  ShellHooks& h = shell_hooks();
  // The classes are made before `translation_init` runs, and the preference client is added last,
  // once the translation code it reports to has been initialised.
  h.translation_init = [] {
    content::content_initclasses();
    content::translation_init();
    preferences_addclient([](long what, int16_t) { content::translation_prefsloaded(what); });
  };
  h.translation_initpaths = &content::translation_initpaths;
  h.packages_startup = &content::packages_startup;
  pref_services().translation_initpreferences = &contentwiring_initpreferences;
}

}  // namespace zub
