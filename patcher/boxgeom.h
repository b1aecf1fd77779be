// Box geometry: the patching and presentation rectangles of a box, their size limits, the
// presentation switch, hit tests of points and rectangles, visibility in a view and the frame
// parameters a view paints the box with.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "patcher/records.h"

ZUB_API void jbox_setrect(t_jbox* b, symbol* name, double x, double y, double width, double height);
ZUB_API void jbox_getrect(t_jbox* b, symbol* name, t_rect* out);
ZUB_API void jbox_setrect_fromatoms(t_jbox* b, symbol* name, long argc, atom* argv);
ZUB_API void jbox_checksize(t_jbox* b, symbol* name, t_rect* r);
ZUB_API void jbox_validaterects(t_jbox* b);
ZUB_API void jbox_setpresentation(t_jbox* b, long on);
ZUB_API symbol* jbox_whichviewrect(t_jbox* b, long argc, atom* argv, object** view);
ZUB_API long jbox_setrect_scalefontsize(t_jbox* b, symbol* name, t_rect* r);
ZUB_API long jbox_intersectsrect(t_jbox* b, symbol* name, t_rect* r);
ZUB_API long jbox_intersectspt(t_jbox* b, symbol* name, t_pt* p);
ZUB_API long jbox_hiddenforview(t_jbox* b, object* view);
ZUB_API t_jboxdrawparams* jbox_getdrawparams(t_jbox* b, object* view, t_jboxdrawparams* params);

ZUB_API void jbox_get_patching_rect(t_jbox* b, t_rect* r);
ZUB_API void jbox_set_patching_rect(t_jbox* b, t_rect* r);
ZUB_API void jbox_get_presentation_rect(t_jbox* b, t_rect* r);
ZUB_API void jbox_set_presentation_rect(t_jbox* b, t_rect* r);
ZUB_API void jbox_get_patching_position(t_jbox* b, t_pt* p);
ZUB_API void jbox_set_patching_position(t_jbox* b, t_pt* p);
ZUB_API void jbox_set_rect_for_sym(t_jbox* b, symbol* name, t_rect* r);
ZUB_API void jbox_get_rect_for_view(t_jbox* b, object* view, t_rect* r);

namespace zub::patcher {

// A view's lock, presentation and unlocked-interaction states (through the view hooks).
long view_locked(object* view);
long view_presentation(object* view);
long view_unlockedinteraction(object* view);

}  // namespace zub::patcher
