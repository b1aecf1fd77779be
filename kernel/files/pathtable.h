// Path ids: every folder the program talks about is named by a signed 16-bit number. Negative
// ids index the path table (id -n is slot n), 0 is the default path (the head of the default
// list), and positive ids name the volumes of open collectives, which never touch the table.
//
// A folder is registered once and keeps its id for the life of the process: slots are never
// emptied. Registration compares folder identity (device, inode, birth time), never spelling,
// so a folder reached directly, through a symbolic link or through "a/../a" has one id; an
// identity index makes registration and look-up O(1). A folder that the path layer deletes
// leaves the index (its id stays taken), so a new folder that happens to get the same inode
// number gets an id of its own.
//
// The table is read from any thread; every access to its slots goes through the path-table
// mutex. Stored path objects never move or go away, so a pointer from path_indexlookup stays
// valid (callers still copy the object at once).
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "platform/folderref.h"

// A folder and its path id (0 until registered or looked up). Copied by value.
struct pathobject {
  int16_t id;
  zub::platform::ItemRef ref;
};

// Table sizes: the first allocation, the growth step, and the most slots a 16-bit id can name
// (slot 0 is never used; slot 32767 is id -32767).
constexpr int32_t PATH_TABLE_FIRST = 1024;
constexpr int32_t PATH_TABLE_GROWTH = 512;
constexpr int32_t PATH_TABLE_MOST = 32768;

// Allocates (or grows to) `slots` slots, keeping the ones there: 0, or -1 when memory is short
// or the size is beyond what ids can name. Takes the table lock only when `lock` is non-zero.
ZUB_API int16_t path_allocate_internal(int32_t slots, int32_t lock);
// The stored path object of the id (0: the head of the default list), or null for positive,
// unknown or empty ids; an empty slot also posts "path_indexlookup: NULL pointer at %d".
ZUB_API pathobject* path_indexlookup(int16_t id);
// The id of the registered folder equal to the object (also written into it), or 0.
ZUB_API int16_t pathobject_lookup(pathobject* object);
// Registers the object in a new slot: its id (written into it too), or 0 when the table cannot
// grow; the first refusal because every id is taken posts one error line.
ZUB_API int16_t path_newfrompathobject(pathobject* object);
// The one way a folder becomes an id: the object's own id, else its registered id, else a new
// one.
ZUB_API int16_t pathobject_genpath_dir(pathobject* object);
// The same; the flag once asked whether the folder is a package and changes nothing.
ZUB_API int16_t pathobject_genpath_pack(pathobject* object, int16_t flag);
// True when both ids are equal and non-zero, or when both name the same folder.
ZUB_API int16_t pathobject_equal(const pathobject* a, const pathobject* b);
// Fills the object (id 0) from a reference to a folder: 0, or -1 for a null reference, one that
// cannot be read or one that is not a folder.
ZUB_API int16_t pathobject_fromfsref(pathobject* object, const zub::platform::ItemRef* ref);
// Registers the folder of the reference: its id, 0 on failure.
ZUB_API int16_t path_fromfsref(const zub::platform::ItemRef* ref);
// The folder that holds the object's folder, unregistered: 0 or -1.
ZUB_API int16_t pathobject_getparent(const pathobject* object, pathobject* parent);
// The folder's own name (`name` holds 2048 bytes) and its parent's id (registered on the way):
// 0, or -1 for an unknown id or a parent that cannot be had.
ZUB_API int16_t path_getname(int16_t id, char* name, int16_t* parent);
// Non-zero when the folder is the root of a volume or cannot be read (an unknown id counts as a
// root); 0 otherwise.
ZUB_API int16_t path_isroot(int16_t id);
ZUB_API int16_t pathobject_isroot(const pathobject* object);
// The application folder's id, the support folder's and the bundle's resources folder's (0
// where there is none).
ZUB_API int16_t path_getapppath(void);
ZUB_API int16_t path_getsupportpath(void);
ZUB_API int16_t path_resourcespath(void);
// The named sub-folder as an unregistered object: 0, or -1 when it is missing, is not a folder
// or the name is not one plain name. An alias (symbolic link) stands for its target.
ZUB_API int16_t pathobject_subfolder(const pathobject* folder, const char* name, pathobject* out);
// The same, registered: 0 and its id, or -1.
ZUB_API int16_t path_getpath(int16_t folder, const char* name, int16_t* out);
// Start-up of the path system.
ZUB_API void path_init(void);

namespace zub {

// A copy of the folder of the id (0: the default path): false for positive or unknown ids.
bool path_copy(int16_t id, pathobject* out);
// The system path of the folder of the id, into `out` (`size` bytes): false when there is none
// or it does not fit.
bool path_syspath(int16_t id, char* out, size_t size);
// Registers the folder of a reference (a folder reached as an item of its parent included).
int16_t path_register(const platform::ItemRef& ref);
// The folder no longer exists: its identity leaves the index; its id stays taken.
void path_forget(const platform::Identity& id);
// Makes the folder the application folder (start-up, and tests that need one of their own), and
// the bundle's resources folder.
void path_setapppath(int16_t id);
void path_setresourcespath(int16_t id);
// Empties the table and the default list, as at start-up before any folder was registered.
// Only for tests: every id handed out before becomes unknown.
void path_table_reset();
// The number of slots and the highest filled one (tests and benchmarks).
int32_t path_table_size();
int32_t path_table_highest();

}  // namespace zub
