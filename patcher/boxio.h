// Inlets and outlets of a box: the box presents the inlets and outlets of the object it holds
// (or its own), places them along its top and bottom edges, tells which part of it a point
// hits, orders the connections of an outlet so that messages leave it right to left (lower
// receivers first among equals), says whether an outlet may connect to an inlet, and follows
// objects that change their inlets and outlets while they run.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/services.h"
#include "patcher/records.h"

// Hit-test results.
enum : long {
  JBOX_HITNOTHING = 0,
  JBOX_HITBOX = 1,
  JBOX_HITINLET = 2,
  JBOX_HITOUTLET = 3,
};

ZUB_API long jbox_numinlets(t_jbox* b);
ZUB_API long jbox_numoutlets(t_jbox* b);
ZUB_API void* jbox_getinlet(t_jbox* b, long n);
ZUB_API outlet* jbox_getoutlet(t_jbox* b, long n);
ZUB_API long jbox_getinletindex(t_jbox* b, void* in);
ZUB_API long jbox_getoutletindex(t_jbox* b, outlet* out);
ZUB_API long jbox_ioplacement(t_jbox* b, object* view, long n, t_rect* r, double* measure,
                              long isoutlet);
ZUB_API void jbox_updateinletoutletxpos(t_jbox* b);
ZUB_API double jbox_iowidth(t_jbox* b);
ZUB_API void jbox_hittest(t_jbox* b, object* view, double x, double y, long modifiers,
                          long* result, long* index);
ZUB_API void jbox_sort_outlet(t_jbox* b, outlet* o);
ZUB_API long jbox_compare_inlets(t_jpatcher* p, void* a, void* b);
ZUB_API t_jbox* jbox_inlet_loc(t_jpatcher* p, void* receiver, double* x, double* y);
ZUB_API void jbox_io(t_jbox* b);
ZUB_API void jbox_iosetup(t_jbox* b, object* obj);
ZUB_API void jbox_setinlet(t_jbox* b, object* obj);
ZUB_API void jbox_inlet(t_jbox* b, inlet* in);
ZUB_API void jbox_outlet(t_jbox* b, outlet* out);
ZUB_API void jbox_inrelink(t_jbox* b, inlet* in);
ZUB_API void jbox_outrelink(t_jbox* b, outlet* out);
ZUB_API void jbox_moveinlet(t_jbox* b, inlet* in);
ZUB_API void jbox_moveoutlet(t_jbox* b, outlet* out);
ZUB_API zub_err jinlet_get_inlet(object* x, inlet** out);
ZUB_API zub_err joutlet_get_outlet(object* x, outlet** out);
ZUB_API long jbox_io_isconnected(t_jbox* b, long n, long isoutlet);
ZUB_API long jbox_outletcanconnecttoinlet(t_jbox* dst, t_jbox* src, long outletnum, long inletnum);
ZUB_API long jbox_outletcanconnect(t_jbox* dst, t_jbox* src, long outletnum);
ZUB_API long jbox_inletcanconnect(t_jbox* src, t_jbox* dst, long inletnum);
ZUB_API void jbox_swapme(t_jbox* b, t_jbox* other);
ZUB_API void jbox_dynlet_begin(t_jbox* b);
ZUB_API void jbox_dynlet_end(t_jbox* b);
ZUB_API void jbox_dynlet_update(t_jbox* b);

// The process-wide cord priority of hit tests.
ZUB_API long g_zub_patchlinepriority;

namespace zub::patcher {

// Adds the io messages to a box class ("iosetup", "dynlet_begin", "dynlet_end",
// "dynlet_update").
void boxio_addmethods(zubclass* c);
// Cord hooks of later Parts: the inlet and outlet numbers of the cords of a box follow a change
// of its inlets and outlets. Set by the cord module; as for every service table, a null entry means
// its default (nothing to update, no cord connected) and calls go through `zub::hook`.
struct CordHooks {
  void (*update_numbers)(t_jbox* b);
  bool (*is_connected)(t_jbox* b, long n, long isoutlet);
  void (*free_attached)(t_jbox* b);
  void (*update_attached)(t_jbox* b);
};
CordHooks& cord_hooks();

}  // namespace zub::patcher

namespace zub {
ZUB_SERVICE_TABLE(patcher::CordHooks)
}  // namespace zub
