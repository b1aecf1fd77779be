// Named styles: sets of appearance values (fonts, justification, colours, one background fill)
// that boxes and patchers take instead of values of their own.
//
// Styles live in four tables: the library (the user's and the packages' style folders), the
// factory set (the program's own "styles" folder), the second factory set (its "greenroom"
// subfolder, never listed in menus) and one local table per patcher, kept in the patcher's
// extension store under "__styletab__" with keys "%p|||%s" (patcher address, name). The global
// style ends every lookup chain.
//
// Styles are read from any thread (the style getter walks the chain wherever attributes are
// read); the tables and the styles' values change on the main thread only. Readers hold the
// shared side of one lock for the whole walk and writers the exclusive side, so a style that
// is replaced or freed is never read after it went.
#pragma once

#include <cstdint>

#include "graphics/types.h"
#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct dictionary;
struct hashtab;
struct zubclass;

// A style object (class "style", name space "nobox").
struct t_style {
  object ob;
  long multi;          // 0: one value per attribute for every class; 1: values per class name
  symbol* name;
  symbol* parentstyle;  // the empty symbol: no parent
  dictionary* values;   // attribute -> class key ("default" or a class name) -> atoms
  object* inherit;      // the inherit record (owned)
};

// The rows of the style menu as built by style_getmenu, until popup menus exist. Every item,
// separator and header counts as a row.
struct t_stylemenu_row {
  long kind;     // 0 item, 1 separator, 2 header
  char* text;    // owned
  long id;       // items only
  long checked;  // items only
};
struct t_stylemenu {
  long count;
  t_stylemenu_row* rows;  // owned
};

// The colours of the global style.
ZUB_API const t_jrgba s_style_default_color;
ZUB_API const t_jrgba s_style_default_bgcolor;
ZUB_API const t_jrgba s_style_default_textcolor_darkonlight;
ZUB_API const t_jrgba s_style_default_textcolor_lightondark;
ZUB_API const t_jrgba s_style_default_elementcolor;
ZUB_API const t_jrgba s_style_default_selectioncolor;
ZUB_API const t_jrgba s_style_default_accentcolor;
ZUB_API const t_jrgba s_style_default_patchlinecolor;
ZUB_API const t_jrgba s_style_default_clearcolor;

// The global style (null before style_initclass).
ZUB_API t_style* style_global(void);

// Registers the classes "style" and "inheritab", makes the tables and the global style and
// loads the library from the style folders. Runs once; later calls do nothing.
ZUB_API void style_initclass(void);

ZUB_API t_style* style_new(symbol* name);
ZUB_API void style_free(t_style* x);

// Context, keys and lookup.
ZUB_API object* style_context(object* x);
ZUB_API symbol* style_hash(object* x, symbol* name);
ZUB_API symbol* style_unhash(symbol* key, object** patcher);
ZUB_API hashtab* style_gethashtab(object* context, long create);
ZUB_API t_style* style_lookup(object* x, symbol* name);
// The factory and second factory tables (for tests and the menu).
ZUB_API hashtab* style_factorytab(void);
ZUB_API hashtab* style_factory_greenroomtab(void);
// Stores a style in a table under the key: a style already there under the key is freed.
ZUB_API void style_store(hashtab* tab, symbol* key, t_style* s);

// Names and the menu. The names array is the caller's (sysmem_freeptr), untouched for 0 names.
ZUB_API void style_getnames(object* x, long* count, symbol*** names);
// The title of a style in menus, in a new block the caller frees with sysmem_freeptr.
ZUB_API void style_menutitle(object* x, symbol* name, char** title);
ZUB_API t_stylemenu* style_getmenu(object* x, symbol* current, long idflags, long* position,
                                   long* section);
ZUB_API void style_menu_free(t_stylemenu* m);
ZUB_API void style_handlemenu(object* x, long id, symbol** name);

// Merging and renames.
ZUB_API void style_merge(object* x, symbol** name);
ZUB_API void style_mergetopatcher(object* patcher, dictionary* d, long* flag);
ZUB_API void style_addrename(object* patcher, symbol* oldname, symbol* newname);
ZUB_API void style_lookuprename(object* patcher, symbol* oldname, symbol** newname);
ZUB_API void style_clearrename(object* patcher);
ZUB_API symbol* style_uniquename(object* x, symbol* name);
// A patcher goes away: its local table, renames and cached keys go with it.
ZUB_API void style_patcher_free(object* patcher);

// Equality, copies and the dictionary form.
ZUB_API long style_equal(t_style* a, t_style* b);
ZUB_API void style_copy(t_style* from, t_style* to);
ZUB_API long style_color_equal(const atom* a, const atom* b);
ZUB_API t_style* style_fromdictionary(dictionary* d);
ZUB_API void style_appendtodictionary(t_style* x, dictionary* d);
ZUB_API void style_setvalueof(t_style* x, symbol* attr, symbol* classname, long ac, atom* av);
ZUB_API void style_dump(object* x);

// Style folders.
ZUB_API void style_restorelibrary(void);
ZUB_API void style_loadstylesfromfolder(int16_t folder, long factory, long secondfactory);
ZUB_API int16_t style_getlibrarypath(void);
ZUB_API int16_t style_prefslibrarypath(void);
ZUB_API void style_fixup(int16_t folder);

// ---- Style-driven attributes and inheritance ----

// Declarations, made while classes are set up.
ZUB_API void class_attr_setstyle(zubclass* c, symbol* attrname);
ZUB_API void class_addstyleattr(zubclass* c);
ZUB_API void class_attr_stylemap(zubclass* c, symbol* attrname, symbol* stylename);
ZUB_API void class_attr_style_alias(zubclass* c, symbol* target, symbol* alias, long legacy);

// Per object.
ZUB_API void object_style_init(object* x);
ZUB_API long object_attr_getinherited(object* x, symbol* name);
ZUB_API void object_attr_setinherited(object* x, symbol* name, long inherit, long notify);
ZUB_API long object_attr_isstyleattr(object* x, symbol* name);
ZUB_API void object_attr_getstylenames(object* x, long* count, symbol*** names);
ZUB_API void object_updateinherited_forstyle(object* x);
ZUB_API void object_attr_style_process(object* x, dictionary* d);
ZUB_API symbol* object_attr_stylemapname(object* x, symbol* name);
ZUB_API symbol* object_attr_attrname_forstylemap(object* x, symbol* stylename);

// The accessors of style-driven attributes.
ZUB_API long object_style_getter(object* x, void* attr, long* ac, atom** av);
ZUB_API long object_style_setter(object* x, void* attr, long ac, atom* av);

// Chain steps.
ZUB_API long style_object_attr_containsvalue(object* holder, object* x, symbol* name);
ZUB_API long style_getvalueof(t_style* s, symbol* name, symbol* orig, symbol* classname, long* ac,
                              atom** av, object* x);

// Flag primitives.
ZUB_API long inheritab_getflags(object* x, symbol* name);
ZUB_API void inheritab_setflag(object* x, symbol* name, long mask, long set, void* extra);

namespace zub::style {
// inheritab_getflags for a caller that already knows whether the attribute the object finds
// under `name` has a "defaultattr" attribute (`*has_defaultattr`; null: looked up here). The
// object's inherit record, when it has one, answers first either way.
long inheritab_getflags_given(object* x, symbol* name, const bool* has_defaultattr);
}  // namespace zub::style

ZUB_API long object_attr_changed(object* x, symbol* name, long ac, atom* av);
ZUB_API long object_attr_invoke_setter(object* x, void* attr, long ac, atom* av, long usedefault);

// The "dumpcolors" message: two lines per box of the object's patcher, to the console or, with
// a name, to a new file of that name in the default folder.
ZUB_API void style_dumpcolors(object* x, symbol* filename);
