// Package archives (".zubpack", zip archives of a package folder or of its contents) installed
// into the user package root, packages removed from it, and the work that waits for the next
// start ("packages_install" in the preferences folder) because a package holds code that
// cannot be replaced while the program runs. Archives are read and written through the nobox
// class "zubzlib".
#pragma once

#include <cstdint>

struct symbol;

namespace zub::content {

// Registers the nobox class "zubzlib" (once).
void zubzlib_initclass();

// Whether a package name may name a folder of the user package root: not empty, ".", "..",
// no leading ".", no "/", "\", ":" or control character.
bool package_name_is_safe(const char* name);

// The start-up step: pending removals and installations, then the pending-work folder goes.
void packages_startup();
// Installs an archive: 0 installed, 1 scheduled for the next start, -1 otherwise.
long packages_unpack(const char* file, int16_t folder, long replace, long stamp);
// Deletes a removable package (0), schedules its deletion (1) or refuses (-1).
long packages_removepackage(symbol* name);
// Forgets a package for this run (its switches go too).
void packages_removepackage_infodict(symbol* name);
// Whether anything in the package folder changed more than 5 seconds after its installation.
long packages_ismodified(symbol* name);
// Whether the package folder holds code that cannot be replaced while running (plug-in bundles,
// Java archives) in one of its content folders.
long packages_needsrestart(int16_t folder);

}  // namespace zub::content
