// The inlet and outlet boxes of subpatchers: "inlet" boxes (`t_jinlet`) bring what arrives at an
// inlet of the box holding the patcher into the patcher; "outlet" boxes (`t_joutlet`) send out of
// an outlet of that box. Each makes the matching inlet or outlet on the patcher object and hands
// it to the holding box, which orders them by the boxes' x positions.
//
// Also here: the pending comment of old-format text ("comlet"), and the entry points of box
// groups, which this program keeps inert.
#pragma once

#include "kernel/api.h"
#include "patcher/records.h"

struct _string;
struct inlet;
struct outlet;
struct dictionary;
struct t_patcherview;

struct t_jinlet {
  t_jbox b;
  inlet* j_inlet;       // made on the patcher for this box
  _string* j_comment;   // the assistance text; empty at creation
  t_jpatcher* j_patcher;
  int32_t j_index;      // the number last shown: 1-based place among the holder's inlets, or 0
  t_jrgba j_tricolor;
};

struct t_joutlet {
  t_jbox b;
  outlet* j_outlet;  // made on the patcher for this box
  _string* j_comment;
  t_jpatcher* j_patcher;
  t_jrgba j_tricolor;
  int32_t j_index;
};

ZUB_API void jinlet_initclass(void);
ZUB_API void joutlet_initclass(void);
ZUB_API void* jinlet_new(symbol* s, long argc, atom* argv);
ZUB_API void* joutlet_new(symbol* s, long argc, atom* argv);
ZUB_API void jinlet_free(t_jinlet* x);
ZUB_API void joutlet_free(t_joutlet* x);
ZUB_API void jinlet_imbed(t_jinlet* x, t_jbox* holder);
ZUB_API void joutlet_imbed(t_joutlet* x, t_jbox* holder);
ZUB_API long jinlet_getindex(t_jinlet* x);
ZUB_API long joutlet_getindex(t_joutlet* x);
ZUB_API long jinlet_stdargs(dictionary* d, symbol* classname, long argc, atom* argv);
ZUB_API long joutlet_stdargs(dictionary* d, symbol* classname, long argc, atom* argv);
// Old-format text: keeps the atoms as the comment of the next inlet or outlet box made.
ZUB_API void* comlet_new(symbol* s, long argc, atom* argv);

// Box groups: kept for callers, inert.
ZUB_API void jboxgroup_initclass(void);
ZUB_API void jboxgroup_appendtodictionary(t_jpatcher* p, dictionary* d);
ZUB_API void jboxgroup_restorefromdictionary(t_jpatcher* p, dictionary* d);
ZUB_API void jboxgroup_attach_patcherview(object* view);
ZUB_API long jboxgroup_clearallselection(object* view);
ZUB_API long jboxgroup_selectionforbox(object* view, void** group, void** box);
ZUB_API void patcherview_newgroup_fromnewobjects(object* view, object* objects);
