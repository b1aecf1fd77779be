// The object-name table and class properties.
//
// One plug-in file may define several classes, and a class name may live in a file of another
// name: the table maps such object names to the file that defines them and the name of their
// help file, and lists the names registered for each file. Plug-ins may also describe themselves
// with a dictionary of strings under "TQ8ObjectProperties" in their bundle's Info.plist; those
// properties are read once per file, without loading the plug-in's code. A plug-in marked as
// shipped with the application ("tq8factoryexternal" "yes") is checked against the
// application's version after it loads.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

// One registered object name.
struct t_objectname_entry {
  symbol* objectname;
  symbol* filename;
  symbol* helpname;  // the file name when none was given
};
// The entries registered for one file, in registration order.
struct t_objectname_list;

ZUB_API void nametab_add(symbol* objectname, symbol* filename, symbol* helpname);
// The registered file name (512 bytes) and 1; else the object name itself and 0. Null
// arguments answer 0.
ZUB_API int32_t nametab_filename(char* buffer, const char* objectname);
// The registered help name (256 bytes) and 1; else an empty text and 0.
ZUB_API int32_t nametab_helpname(char* buffer, const char* objectname);
// The file name with its suffix stripped, and that file's list (null when none).
ZUB_API t_objectname_list* nametab_oblist(symbol* filename, symbol** filesymbol);
ZUB_API long nametab_listcount(t_objectname_list* list);
ZUB_API t_objectname_entry* nametab_listentry(t_objectname_list* list, long index);
// The number of entries of the file plus one.
ZUB_API long nametab_objectcount(symbol* filename);
// The object name of the file's first entry and 1; else the stripped file name and 0.
ZUB_API long nametab_objectname(symbol* filename, symbol** objectname);
// Makes every object name of the file that no "box" class has (any case) an alias of the class
// being installed.
ZUB_API void nametab_makealiases(symbol* filesymbol);

// Class properties: the value, or null. Path 0: the plug-in is found on the search path.
ZUB_API symbol* classfilename_getproperty_forfile(symbol* filesymbol, int16_t path,
                                                  symbol* property);
ZUB_API symbol* classfilename_getproperty(symbol* filesymbol, symbol* property);
ZUB_API symbol* class_getproperty(zubclass* c, symbol* property);
// A factory plug-in's version against the application's: 0 (same, not a factory plug-in, or no
// path), 1 (newer) or -1 (older); `report` posts the difference.
ZUB_API long classfilename_verify_version(symbol* filename, int16_t path, symbol* classname,
                                          long report);

namespace zub::loader {

// The application's version that factory plug-ins are checked against: 7.3.5.
constexpr int kAppVersionMajor = 7, kAppVersionMinor = 3, kAppVersionRevision = 5;
// How many Info.plist files the property reader read (tests).
int64_t property_reads();
// Forgets the table and the properties (tests).
void nametab_reset();

}  // namespace zub::loader
