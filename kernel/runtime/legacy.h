// The legacy class API: classes built by a sequence of calls against an implicit class being
// installed, and the legacy object creators.
//
// `setup` (plug-ins) or `c_new` (built-in classes) names the class being installed and gives
// its creator, free function and size; `addmess`, `addbang`, `addint` and their kin add its
// messages one by one; `c_install` turns the collected pieces into a class record and a legacy
// message list and registers the class. Each class being installed has an install record; the
// records form a stack (a class installed while another is being installed pushes its own), so
// the plug-in loader can open a record around a plug-in's entry point and the built-in classes
// that entry point creates still install themselves on first use through `obj_new`.
//
// Legacy message list: entry 0 holds the class in its selector word (no marker), entries 1..n
// the collected messages in the order they were added, then an entry with a null selector. The
// class location (the variable that points at the list) is how old code names the class.
//
// Everything here runs on the main thread (start-up, plug-in loading, first creation of a
// built-in object); the install stack is not locked. Only the free nesting counter is read from
// any thread.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/types.h"

struct alias_node;

// One class being installed. Fields in the order the install calls fill them.
struct install_record {
  char** messages;        // handle of collected message-list entries
  zubclass class_image;   // the class record being filled in
  int32_t capacity;       // entries `messages` can hold
  int32_t count;          // entries collected
  alias_node* aliases;    // further names of the class, newest first
  struct messlist* creator_entry;  // prepared by the plug-in loader; null for built-in classes
  int32_t result;                  // answered by c_install
  int16_t path;                    // folder of the class's file; 0 for built-in classes
  struct messlist** class_location;  // where `setup` was told to put the class
  install_record* previous;          // the record below on the stack
  method creator_fn;                 // copy of the creator given to `setup`
  char creator_types[8];             // copy of its signature
  int32_t refused;                   // nonzero: `setup` refused the class
};

// A further name of a class being installed.
struct alias_node {
  symbol* name;
  alias_node* next;
};

// Install records and class building; all act on the record on top of the stack.
ZUB_API void c_setup(struct messlist* creator_entry, symbol* name, int16_t path,
                     symbol* filename);
ZUB_API void c_new(symbol* name, method freefn, long size, long small_header, long noinlet);
// The plug-in entry-point form: class location, creator, free function, instance size, menu
// function (must be null), then the creator's type codes ended by 0.
ZUB_API void setup(struct messlist** ident, method makefun, method freefun, long size,
                   method menufun, int32_t type, ...);
// Collect one message; the type codes end with 0 (at most seven are kept).
ZUB_API symbol* addmess(method f, const char* s, int32_t type, ...);
ZUB_API struct messlist* c_addmess(method f, symbol* s, int32_t type, ...);
ZUB_API void addbang(method f);
ZUB_API void addint(method f);
ZUB_API void addfloat(method f);
// "in1".."in9" (ATYPE_LONG) and "ft1".."ft9" (ATYPE_FLOAT).
ZUB_API void addinx(method f, int16_t n);
ZUB_API void addftx(method f, int16_t n);
ZUB_API void alias(const char* s);
ZUB_API void class_setname(const char* name, const char* filename);
ZUB_API void check_alias(const char* filename, const char* classname);
ZUB_API int32_t c_install(struct messlist** location);
// Folder of the class being installed; 0 when none is.
ZUB_API int16_t install_loadingpath(void);
ZUB_API struct messlist* install_add(install_record* x);
ZUB_API void install_free(install_record* x);
// `noinlet` for the class whose legacy list this is, or for the class itself.
ZUB_API void class_noinlet(struct messlist* m);
ZUB_API void class_setnoinlet(zubclass* c);

// Legacy object creation. The initialiser (called with 0) fills the install record of a class
// that is not installed yet.
ZUB_API void* obj_new(struct messlist** location, method initialiser);
ZUB_API void* box_obj_new(struct messlist** location, method initialiser);
ZUB_API void* c_newobject(struct messlist** location);
ZUB_API void* newobject(struct messlist* list);
// Creates through the new-object receiver with the creator of that name; the result becomes
// the newest object.
ZUB_API void* newinstance(symbol* s, int16_t argc, atom* argv);
// For box classes, enters the timer region of the object's scheduler and answers a token for
// leaving it; null otherwise.
ZUB_API void* freeobject_lock_enter(object* x);
// How many objects are in their free sequence right now.
ZUB_API int32_t within_freeobject(void);

// The application's object-system start-up step: makes the new-object receiver (the static
// object whose legacy list holds the creators of the old object boxes) and binds the symbol
// "g_zub_newest" to the address of the newest-object variable. Later calls do nothing.
void m_obj_init();

namespace zub {

// The install record on top of the stack, or null.
install_record* install_top();
// When a class is being installed: the file name of its class and its folder. Answers whether
// one is.
bool install_loading(symbol** filename, int16_t* path);
// Registration of a box class by `class_register`: a class registered while a plug-in is being
// loaded takes the plug-in's file name (without suffix) and folder; then it is stored in "box".
zub_err box_class_register(zubclass* c);
// The entry of the new-object receiver's list with this selector, or null.
struct messlist* legacy_creator_lookup(symbol* name);
// The static new-object receiver, made by m_obj_init (made now when it was not).
void* newobj_receiver_static();

}  // namespace zub
