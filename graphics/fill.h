// Fills: a solid colour or a two-colour linear gradient held as a small dictionary (the fill
// description), the fill attributes that hold them, and the fill record drawing code works from.
//
// A fill description's keys: "type" ("color" solid, anything else a gradient; a value that is
// not a symbol reads as "color"), "color", "color1", "color2" (4 numbers each, opaque black when
// missing), "angle" (degrees, 270), "proportion" (0.5), "autogradient" (0), "pt1"/"pt2" (2
// numbers each: the end points as fractions of the filled rectangle; without both the angle
// decides). Entries with too few numbers, or numbers that are not finite, read as missing; so do
// end points more than 10,000 rectangle sizes away.
#pragma once

#include "graphics/services.h"
#include "graphics/types.h"
#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct dictionary;
struct zubclass;

// Declares a fill attribute of the class: its companion "<name>_dictionary", one attribute per
// field ("<name>_type" ...) and, for "bgfillcolor" on a class without "bgcolor", a derived
// "bgcolor". Flag bit 0: the class's "jsave" also writes the fills (fill_jsave).
ZUB_API void class_attr_setfill(zubclass* c, symbol* name, long flags);
ZUB_API long object_attr_getfill(object* x, symbol* name);

// Reading and storing an object's own fill (the style accessors' fill branch).
ZUB_API long object_style_fill_getvalueof(object* x, symbol* name, long* ac, atom** av);
ZUB_API long object_style_fill_setvalueof(object* x, symbol* name, long ac, atom* av);
ZUB_API long object_style_setfillattribute(object* x, symbol* fillname, symbol* field, long ac,
                                           atom* av);

// The own fill in the object's inherit record: null when none. With clone nonzero a clone is
// stored, else the record takes the dictionary.
ZUB_API void inheritab_getfilldictionary(object* x, symbol* name, dictionary** d);
ZUB_API void inheritab_setfilldictionary(object* x, symbol* name, dictionary* d, long clone);

// The fill defaults (a gradient from the default element colour to the default background
// colour, angle 270, proportion 0.39) written into the dictionary.
ZUB_API void style_setfilldefaults(dictionary* d);
// The fill attribute's name from its companion's: cut at the first "_dictionary".
ZUB_API symbol* style_filldictionary_colorattrname(symbol* name);

// Fill records.
ZUB_API long object_attr_getfillspec(object* x, symbol* name, _fillspec* fs);
ZUB_API void fillspec_fromdictionary(dictionary* d, _fillspec* fs);
ZUB_API void fillspec_setdictionary(const _fillspec* fs, dictionary* d);
ZUB_API void fillspec_transform(_fillspec* fs, dictionary* t);
ZUB_API void fillspec_getfillcolor_atposition(const _fillspec* fs, double position, t_jrgba* c);
ZUB_API long object_attr_getfillcolor_atposition(object* x, const char* name, double position,
                                                 t_jrgba* c);

// Drawing with an object's fill. With no fill nothing is drawn or set and the answer is null;
// a gradient's pattern is the caller's to release.
ZUB_API t_jpattern* jgraphics_attr_setfill(object* x, t_jgraphics* g, symbol* name,
                                           const t_rect* r);
ZUB_API t_jpattern* jgraphics_attr_setfill_transformed(object* x, t_jgraphics* g, symbol* name,
                                                       const t_rect* r, dictionary* transform);
ZUB_API void jgraphics_attr_fillrect(object* x, t_jgraphics* g, symbol* name, const t_rect* r);

// Flat keys "<name>_<field>".
ZUB_API void fill_jsave(object* x, dictionary* d);
ZUB_API void fill_appendtodictionary(dictionary* fill, symbol* name, dictionary* d);
ZUB_API void fill_fromdictionary(object* x, symbol* name, dictionary* d);

// Accessors of the companion and derived attributes.
ZUB_API long object_attr_getfilldictionary(object* x, void* attr, long* ac, atom** av);
ZUB_API long object_attr_setfilldictionary(object* x, void* attr, long ac, atom* av);
ZUB_API long fill_attr_getbgcolor(object* x, void* attr, long* ac, atom** av);
ZUB_API long fill_attr_setbgcolor(object* x, void* attr, long ac, atom* av);
