// Content packages: folders of content found in the package roots, checked, ranked by domain
// and recorded in one table of package infos; their content folders join the search path and
// their named sub-folders feed start-up folders, styles, snippets and the rest. Per-user
// switches (enabled, preferred domain) live in "zubpackages.json" in the preferences folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content/contentfs.h"

struct symbol;
struct dictionary;
struct linklist;
struct object;

namespace zub::content {

// Domains of a package copy.
enum : long {
  PACKAGE_DOMAIN_BASE = 1,
  PACKAGE_DOMAIN_USER = 4,
  PACKAGE_DOMAIN_USERLOOKUP = 16,
  PACKAGE_DOMAIN_FACTORY = 32,
  PACKAGE_DOMAIN_FACTORYMASK = 0x21,
};
constexpr int16_t kPackageRootUnset = 0x7FFF;

// Whether safe mode is on: asked through the function the application hands over (default:
// never).
void packages_set_safemode_query(bool (*query)());
bool packages_safemode();

// The roots: set once by packages_initpaths from the support folder's "packages", the
// application's "packages" and the user package root ("Packages" in the user's "Zub 7"). Tests
// give their own (0 for none) after packages_reset.
void packages_initpaths();
void packages_setroots(int16_t factory, int16_t app, int16_t user);
void packages_reset();
// The user package root, made when missing and `create` is set: its id or 0.
int16_t packages_userroot(bool create);
int16_t packages_factoryroot();
int16_t packages_approot();

// The scan, and a scan followed by the Extras menu and (notify) the package manager's notice.
void packages_path_build();
void packages_rebuild(long notify);

// The package infos, in the order they were added: the keys, and the info of a key (borrowed:
// valid until the next scan).
std::vector<symbol*> packages_names();
dictionary* packages_info(symbol* name);
bool packages_hasinfos();

linklist* packages_createsubpathlist(const char* name, int16_t path);
long packages_subpaths(const char* name, int16_t* out, long most);
long packages_getsubpathcontents(const char* kind, const char* extension, int16_t path,
                                 linklist** list, dictionary** dict);
int16_t packages_getpackagepath(const char* name);
// The 19 content kinds, ended by null.
const char* const* packages_getsearchpaths();

long packages_getenable(symbol* name);
long packages_getactivedomain(symbol* name);
long packages_setactivedomain(symbol* name, long domain);
void packages_enablepackage_internal(symbol* name, long state, long notify);
symbol* packages_getlogicalname(symbol* name);
symbol* packages_checkduplicatepackagename(symbol* name);
symbol* packages_verifypackagename(symbol* name);
dictionary* packages_cloneinfo(long descriptive_only);
dictionary* packages_getinfo_fordomain(symbol* name, long domain);
void packages_notifymanager();
// No list of packages from a server is kept: always null.
dictionary* packages_getserverpackages();
void packages_settranslation(symbol* language, int16_t folder);
long packages_pathtodomain(symbol* name, int16_t root);
// The checks of a package's info against the program and the platform: true when accepted
// (a rejection is told on the console).
bool packages_verifyversions(symbol* name, dictionary* info);

// The switches file: the dictionary read (a new one when missing), and writing it back.
dictionary* packages_readswitches();
void packages_writeswitches(dictionary* d);

// The entries of a folder: read once per scan while a scan runs, else read now.
const std::vector<DirEntry>& packages_listing(const std::string& folder);

// The start-up installation flag, the removed packages and the root watchers.
bool packages_instartup();
void packages_setinstartup(bool on);
void packages_forget(symbol* name);
void packages_unforget(symbol* name);
void packages_watchers_stop();
void packages_watchers_start();

// What the rest of the program does when packages change, reached through the application:
// the Extras menu, the start-up folders and the lessons. Defaults: nothing.
struct PackageNeighbours {
  void (*extras_update)();
  void (*startup_doload)(int16_t folder);
  void (*lessons_harvest)();
};
PackageNeighbours& package_neighbours();

}  // namespace zub::content
