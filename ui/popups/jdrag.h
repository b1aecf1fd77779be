// The drag record: one process-wide object of class "jdrag" that describes the drag under way,
// its items (the dragged things) and the drop actions the target under the pointer offers. The
// toolkit carries a drag between components as a text, the record's address; a target turns the
// text back into the record and refuses every other text. At the drop one action is chosen (by a
// menu when several apply and the user asks for it) and its message is sent to the receiver,
// which may make boxes at the drop location with the creation functions here.
//
// Items own or borrow their objects: flags 0 the item frees its object, 4 the object is a plain
// memory block freed with sysmem_freeptr, 1 or 2 the object is borrowed (the drag source keeps
// it; it is asked whether it still lives before every call on it).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "graphics/types.h"
#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct dictionary;
struct linklist;
struct t_jbox;

struct t_jdrag {
  object d_ob;
  linklist* d_items;    // t_dragitem, owned
  linklist* d_actions;  // t_dropaction, owned
  int32_t d_globalx;  // screen position of the pointer at the drop
  int32_t d_globaly;
  int32_t d_dropx;  // drop position in the receiving view
  int32_t d_dropy;
  int32_t d_selectdropped;
  t_jbox* d_boxlocation;
  symbol* d_key;  // content key of an outside file or colour drag; null otherwise
  char d_forcemenu;
};

struct t_dragitem {
  object i_ob;
  object* i_object;
  method i_method;
  int32_t i_flags;
  uint64_t i_life;  // the object's life when it was added
};

struct t_dropaction {
  object a_ob;
  t_jdrag* a_drag;
  char* a_description;  // owned copy
  symbol* a_message;
  object* a_target;
  void* a_argument;
};

// ---- Exported ----

ZUB_API long jdrag_itemcount(t_jdrag* drag);
ZUB_API object* jdrag_getobject(t_jdrag* drag, long index);
// The name of the item in a shared buffer of 2,048 bytes, valid until the next call; quoted
// (quote non-zero) as a message text would need it.
ZUB_API const char* jdrag_getitemstring(t_jdrag* drag, long index, long quote, long escape);
// Whether every item (flags bit 0 clear) or any item (bit 0 set) carries the role.
ZUB_API long jdrag_matchdragrole(t_jdrag* drag, symbol* role, long flags);
ZUB_API void jdrag_add(t_jdrag* drag, object* target, symbol* message, const char* description,
                       void* argument);
ZUB_API void jdrag_object_add(t_jdrag* drag, object* obj, symbol* message);
ZUB_API void jdrag_box_add(t_jdrag* drag, t_jbox* box, symbol* message);
ZUB_API void jdrag_process_drop(t_jdrag* drag, object* receiver, object* view, symbol* selector,
                                void* source, double x, double y);
ZUB_API void jdrag_getlocation(t_jdrag* drag, object* view, double* x, double* y);
ZUB_API void jdrag_setboxlocation(t_jdrag* drag, t_jbox* box);
ZUB_API t_jbox* jdrag_createobject(t_jdrag* drag, object* view, dictionary* d, long index);
ZUB_API t_jbox* jdrag_createnewobj(t_jdrag* drag, object* view, const char* classname,
                                   const char* args);
ZUB_API t_jbox* jdrag_createmessage(t_jdrag* drag, object* view, symbol* selector, long argc,
                                    atom* argv);

// ---- Inside the program ----

// Builds the classes "jdrag", "dropaction" and "dragitem" (once).
void jdrag_initclass();
// The record, made or cleared for a new drag.
t_jdrag* jdrag_new();
// The record when one exists (null before the first drag).
t_jdrag* jdrag_current();
// Adds a borrowed item (flags 1).
void jdrag_addsource(t_jdrag* drag, object* obj, method m);
// Adds an item with its ownership flags.
void jdrag_additem(t_jdrag* drag, object* obj, long flags);
// The description text of the record (its address), and the record a text describes (null for
// any text that is not the live record's description; the text's pointer is never followed).
const char* jdrag_tostring(t_jdrag* drag);
t_jdrag* jdrag_fromstring(const char* text);
long jdrag_actioncount(t_jdrag* drag);
void jdrag_clearactions(t_jdrag* drag);
// The item's name without folder and document suffix.
symbol* jdrag_getitemsymbol(t_jdrag* drag, long index);
// The names of all items as new symbol atoms (freed with sysmem_freeptr).
void jdrag_attribute_getnames(t_jdrag* drag, long* count, atom** atoms);
// The record for an outside drag with that key: reused (new 0) when it has the key already.
t_jdrag* jdrag_newhash(symbol* key, long* isnew);
// Descriptions of drags from outside: a colour (components 0..1) and a URL text.
const char* jdrag_color_tostring(symbol* label, double red, double green, double blue,
                                 double alpha);
const char* jdrag_url_tostring(const char* text);

namespace zub::ui {

// The item's object when the item may be called (alive, and an object rather than a memory
// block); null otherwise.
object* dragitem_callable(t_dragitem* item);
t_dragitem* jdrag_item(t_jdrag* drag, long index);
// The item's name ("getname"), or null.
symbol* dragitem_name(t_dragitem* item);
// The description of an action as the drop menu shows it: its first "%s" replaced by the name.
void drop_menu_text(const char* description, const char* name, char* out, long size);
// The action chosen at the drop (-1 for none), without sending it (for tests and the drop).
long jdrag_chooseaction(t_jdrag* drag);

}  // namespace zub::ui
