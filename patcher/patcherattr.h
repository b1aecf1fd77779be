// The attributes of the patcher class: document settings (window, colours, grid, fonts,
// toolbars, description) and state, identity and structure ("locked", "dirty", "name",
// "count", "firstobject" ...), with the window geometry, zoom, grid, tab list, colours and
// obtrusive errors of the record that they read and write.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "patcher/obtrusive.h"
#include "patcher/records.h"

// Window rectangle, open rectangle, grid, zoom, presentation.
ZUB_API long jpatcher_getrect_imp(t_jpatcher* p, t_rect* r, long forsave);
ZUB_API long jpatcher_setrect(t_jpatcher* p, double x, double y, double w, double h);
ZUB_API long jpatcher_setopenrect(t_jpatcher* p, double x, double y, double w, double h);
ZUB_API void jpatcher_setgridsize(t_jpatcher* p, double gx, double gy);
ZUB_API double jpatcher_getzoomfactor(t_jpatcher* p);
ZUB_API void jpatcher_setzoomfactor(t_jpatcher* p, double factor);
// Gives every view that has a zoom the factor; answers how many took it.
ZUB_API long jpatcher_dosetviewzoomfactor(t_jpatcher* p, double factor);
// An object box measures its text margins and height again (the tall-box setting); other
// boxes are left alone.
ZUB_API void jpatcher_updatetallnewobj(t_jbox* b, t_jpatcher* p);
// Echoes the selection of the view in the unlocked views of the other mode among the first n
// of the patcher's views, but the one at index skip: each is sent "tinge" with the selected
// boxes. With wantlist the answer is the (view, highlight) pairs for jpatcher_fadetinges, which
// fades them and frees the list; otherwise null.
ZUB_API struct atomarray* jpatcher_checktinge(t_jpatcher* p, object* view, long n, long skip,
                                              long wantlist);
ZUB_API void jpatcher_fadetinges(struct atomarray* list);
// Makes the top-level patcher's mixer owner when a mixer engine runs and it has none yet.
ZUB_API void jpatcher_domakemixerpatcherowner(t_jpatcher* p);
ZUB_API long jpatcher_getpresentation(t_jpatcher* p);
ZUB_API void jpatcher_setpresentation(t_jpatcher* p, long on);
ZUB_API void jpatcher_updatelines(t_jpatcher* p);
ZUB_API void jpatcher_set_showrootpatcherontab(t_jpatcher* p, long flag, void* ignored);
ZUB_API void jpatcher_set_title(t_jpatcher* p, symbol* title);
ZUB_API symbol* jpatcher_get_title(t_jpatcher* p);
ZUB_API symbol* jpatcher_get_name(t_jpatcher* p);
ZUB_API void jpatcher_set_locked(t_jpatcher* p, long locked);
ZUB_API long jpatcher_get_locked(t_jpatcher* p);

// The tabs of a top-level window: entries ("patchertabimpl") kept sorted in the host.
ZUB_API object* patchertabimpl_new(t_jpatcher* p, long showontab);
ZUB_API void patchertabimpl_setshowontab(object* t, long value);
ZUB_API void patchertabimpl_addtab(object* t, t_jpatcher* host);
ZUB_API void jpatcher_addtab(t_jpatcher* host, object* t);
ZUB_API void jpatcher_removetab(t_jpatcher* host, object* t);
// Re-sorts the tabs; the views hear "tabschanged" only when the order changed.
ZUB_API void jpatcher_resorttabs(t_jpatcher* host);
// Tab order: 1 when a belongs before b (no holding box first, then the holding boxes' x, then
// y; any comparison with NaN is false).
ZUB_API int32_t jpatcher_addtab_cmpfun(void* a, void* b);
// The views of the entry's root patcher hear "tabschanged" (its patcher's title changed).
ZUB_API void patchertabimpl_updatename(object* t);

ZUB_API void jpatcher_getdefaultcolor(t_jpatcher* p, symbol* name, t_jrgba* c);
// The patcher that holds the parameter hub: the outermost patcher of the same device, else the
// top-level patcher.
ZUB_API t_jpatcher* jpatcher_get_hubholder(t_jpatcher* p);
ZUB_API void jpatcher_setproject(t_jpatcher* p, object* project);
// Colour from atoms: 0 atoms (0 0 0 1), 1 (r 0 0 1), 2 (r g 0 1), 3 (r g b 1), 4 (r g b a).
ZUB_API void atomstojrgba(long argc, atom* argv, t_jrgba* c);
// The patcher's colour attribute list conversion: fewer than 3 numbers give -1 and leave the
// colour unchanged; 3 give alpha 1.
ZUB_API long atoms_to_jrgba(long argc, atom* argv, t_jrgba* c);

namespace zub::patcher {

// Adds the attributes to the "jpatcher" class, in their declaration order.
void jpatcher_attr_addclassattrs(zubclass* c);
// Builds the tab entry class.
void patchertabimpl_initclass();
// The colour of placeholder boxes, shared by all patchers.
t_jrgba& boguscolor();

}  // namespace zub::patcher
