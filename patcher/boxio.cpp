#include "patcher/boxio.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "graphics/path.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callmethod.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/scheduler.h"
#include "kernel/system/critical.h"
#include "kernel/system/soundnumber.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/internal.h"
#include "patcher/patchernotify.h"
#include "patcher/services.h"

using namespace zub::patcher;

long g_zub_patchlinepriority = 0;

namespace {

void default_of_box(t_jbox*) {}
bool default_is_connected(t_jbox*, long, long) { return false; }

// The object's inlet records as its box shows them. An object that keeps its store in the
// container record (no inlet record of its own yet) has none: the container is no inlet, and a
// cord into it could neither connect nor deliver.
inlet* inlet_records(object* obj) {
  inlet* in = obj->inlets;
  return in && !zub::is_inlet(in) ? nullptr : in;
}

long list_length(inlet* in) {
  long n = 0;
  for (; in; in = in->next) ++n;
  return n;
}

long list_length(outlet* out) {
  long n = 0;
  for (; out; out = out->next) ++n;
  return n;
}

struct IoGeometry {
  double W = 7, R = 0.85, I = 6;
  double inheight = 8, inoffset = 0, outheight = 8, outinset = 0, corner = 0;
};

IoGeometry io_geometry(t_jbox* b) {
  IoGeometry g;
  t_jpatcher* p = b->b_patcher;
  if (!p) return g;
  g.W = p->p_inlettargetwidth;
  g.R = p->p_inletscaleratio;
  g.I = p->p_inletinset;
  t_jboxdrawparams params{};
  jbox_getdrawparams(b, nullptr, &params);
  g.inheight = params.d_inletheight;
  g.inoffset = params.d_inletoffset;
  g.outheight = params.d_outletheight;
  g.outinset = params.d_outletinset;
  g.corner = params.d_cornersize;
  return g;
}

// The placement of inlet or outlet n of c, relative to the box's patching rectangle.
void placement(const IoGeometry& g, double B, double H, long n, long c, bool isoutlet,
               t_rect* r) {
  if (isoutlet) {
    r->height = g.outheight;
    r->y = H - g.outinset - r->height / 2;
  } else {
    r->height = g.inheight;
    r->y = g.inoffset - r->height / 2;
  }
  const double W = g.W;
  double M = W / 2 + g.I;
  double x, width;
  if (c < 2) {
    if (M + W / 2 <= B - 3) {
      width = W;
      x = M - W / 2;
    } else {
      double s = B - 3 - M;
      if (s >= 3) {
        width = 2 * s;
        x = M - s;
      } else if (B - 9 > 1) {
        r->x = B - 9;
        r->width = 6;
        return;
      } else {
        r->x = 0.1 * B;
        r->width = 0.8 * B > 6 ? 6 : 0.8 * B;
        return;
      }
    }
  } else {
    double S = B - 2 * M;
    double w = S * g.R / (double(c) - g.R);
    if (w > W) {
      width = W;
    } else if (w < 4) {
      width = 4;
      if (double(c) * 4 > S + 4) {
        double a = 0.3 * g.corner;
        double b2 = (B - double(c - 1) * 4) / 2;
        M = a > b2 ? a : b2;
      }
    } else {
      width = w;
    }
    double centre = M + (B - 2 * M) * double(n) / double(c - 1);
    x = centre - width / 2;
  }
  if (x < 0) x = 0;
  if (n == 0 && x > g.I) {
    x = g.I;
    width = W;
  }
  r->x = x;
  r->width = width;
}

// The position of a receiver for the outlet order: box x plus the inlet's offset, box y.
struct Place {
  double x = 0, y = 0;
};

Place place_of(t_jpatcher* p, void* receiver) {
  Place pl;
  jbox_inlet_loc(p, receiver, &pl.x, &pl.y);
  return pl;
}

// jbox_compare_inlets on known places: positive when b comes before a.
long compare_places(const Place& a, const Place& b) {
  if (std::trunc(a.x) != std::trunc(b.x)) return long(b.x - a.x);
  return long(b.y - a.y);
}

// The connection list of an outlet changes inside the critical region of its owner's scheduler.
class ConnectRegion {
 public:
  explicit ConnectRegion(object* owner)
      : region_(scheduler_get_timer_critical(scheduler_fromobject(owner))) {
    critical_enter(region_);
  }
  ~ConnectRegion() { critical_exit(region_); }

 private:
  critical_region region_;
};

// The new order goes through the outlet layer's edit, which keeps the outlet's route in step.
void relink(outlet* o, const std::vector<dll*>& order) {
  zub::outlet_reorder(o, order.data(), order.size());
}

void* m_iosetup(t_jbox* b, object* obj) {
  jbox_iosetup(b, obj);
  return nullptr;
}

}  // namespace

namespace zub::patcher {

CordHooks& cord_hooks() {
  static CordHooks s = service_defaults<CordHooks>();
  return s;
}

}  // namespace zub::patcher

namespace zub {

template <>
const patcher::CordHooks& service_defaults<patcher::CordHooks>() {
  static const patcher::CordHooks s{.update_numbers = default_of_box,
                                    .is_connected = default_is_connected,
                                    .free_attached = default_of_box,
                                    .update_attached = default_of_box};
  return s;
}
template <>
patcher::CordHooks& service_table<patcher::CordHooks>() {
  return patcher::cord_hooks();
}

}  // namespace zub

namespace zub::patcher {

void boxio_addmethods(zubclass* c) {
  class_addmethod(c, zub::direct_method<&m_iosetup>(), "iosetup", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&jbox_dynlet_begin>(), "dynlet_begin", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&jbox_dynlet_end>(), "dynlet_end", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&jbox_dynlet_update>(), "dynlet_update", ATYPE_CANT, 0);
}

}  // namespace zub::patcher

namespace {

// A place as the outlet layer's key, when both numbers are whole (and small enough that their
// differences are exact). Between whole places compare_places(a, b) <= 0 says exactly that b is
// not after a in (x, y): the outlet's order is then the descending order of these keys.
bool whole_key(const Place& pl, zub::OutletKey* key) {
  constexpr double kLimit = 4503599627370496.0;  // 2^52
  auto whole = [](double v) { return std::fabs(v) < kLimit && std::trunc(v) == v; };
  if (!whole(pl.x) || !whole(pl.y)) return false;
  *key = zub::OutletKey{pl.x, pl.y};
  return true;
}

bool key_of_connection(dll* c, void* patcher, zub::OutletKey* key) {
  return whole_key(place_of(static_cast<t_jpatcher*>(patcher), c->target), key);
}

}  // namespace

namespace zub::patcher {

// Places a connection just made (at the head of its outlet's list) where the outlet's order puts
// it. A long list of whole places is searched through the outlet's key index; otherwise, one pass
// over the other connections.
void place_new_connection(t_jbox* b, outlet* o, dll* fresh) {
  if (!b || !o || !fresh || !b->b_patcher) return;
  t_jpatcher* p = b->b_patcher;
  ConnectRegion region(o->owner);
  if (!fresh->prev && !fresh->next && o->connections == fresh) return;
  // The new one goes before the first of the others that it comes before.
  Place mine = place_of(p, fresh->target);
  zub::OutletKey key;
  if (whole_key(mine, &key) && zub::outlet_place_keyed(o, fresh, key, &key_of_connection, p))
    return;
  dll* before = nullptr;
  for (dll* c = o->connections; c; c = c->next) {
    if (c == fresh) continue;
    if (compare_places(mine, place_of(p, c->target)) <= 0) {
      before = c;
      break;
    }
  }
  zub::outlet_move_before(o, fresh, before);
}

}  // namespace zub::patcher

long jbox_numinlets(t_jbox* b) {
  if (!b) return 0;
  return list_length(b->b_ob.inlets) + (b->b_drawfirstin ? 1 : 0);
}

long jbox_numoutlets(t_jbox* b) { return b ? list_length(b->b_ob.outlets) : 0; }

void* jbox_getinlet(t_jbox* b, long n) {
  if (!b || n < 0) return nullptr;
  if (b->b_drawfirstin) {
    if (n == 0) return jbox_getobject(b);
    --n;
  }
  inlet* in = b->b_ob.inlets;
  while (in && n-- > 0) in = in->next;
  return in;
}

outlet* jbox_getoutlet(t_jbox* b, long n) {
  if (!b || n < 0) return nullptr;
  outlet* o = b->b_ob.outlets;
  while (o && n-- > 0) o = o->next;
  return o;
}

long jbox_getinletindex(t_jbox* b, void* in) {
  if (!b || !in) return 0;
  object* obj = jbox_getobject(b);
  if (!obj) return 0;
  long i = 1;
  for (inlet* x = obj->inlets; x; x = x->next, ++i)
    if (x == in) return i;
  return 0;
}

long jbox_getoutletindex(t_jbox* b, outlet* out) {
  if (!b || !out) return 0;
  object* obj = jbox_getobject(b);
  if (!obj) return 0;
  long i = 1;
  for (outlet* x = obj->outlets; x; x = x->next, ++i)
    if (x == out) return i;
  return 0;
}

long jbox_ioplacement(t_jbox* b, object*, long n, t_rect* r, double* measure, long isoutlet) {
  if (!b || !r) return -1;
  long c = isoutlet ? jbox_numoutlets(b) : jbox_numinlets(b);
  if (n < 0 || n >= c) return -1;
  IoGeometry g = io_geometry(b);
  if (measure) *measure = b->b_patcher ? b->b_patcher->p_iomeasure : 3;
  placement(g, b->b_patching_rect.width, b->b_patching_rect.height, n, c, isoutlet != 0, r);
  return 0;
}

namespace {

// The left edges last kept on this thread: the box, everything they were worked out from
// (its patcher and the patcher's spacing and corner size, its width, whether its first inlet is
// its object's own, its inlet and outlet records in order) and the edges the records were given.
// A box whose edges are worked out again with all of it unchanged (as a box's are, once when it
// takes its object and once when it is ready) would get exactly the same edges: they are left as
// they are.
struct EdgeMemo {
  static constexpr int kLets = 16;
  const t_jbox* box = nullptr;
  const t_jpatcher* patcher = nullptr;
  double W = 0, R = 0, I = 0, corner = 0, B = 0;
  bool drawfirstin = false;
  int nin = 0, nout = 0;
  const void* lets[kLets];
  int16_t xpos[kLets];

  // The patcher's numbers the edges come from (io_geometry reads them, or, without a patcher,
  // takes fixed ones).
  void read_inputs(const t_jbox* b) {
    const t_jpatcher* p = b->b_patcher;
    patcher = p;
    W = p ? p->p_inlettargetwidth : 0;
    R = p ? p->p_inletscaleratio : 0;
    I = p ? p->p_inletinset : 0;
    corner = p ? p->p_cornersize : 0;
    B = b->b_patching_rect.width;
    drawfirstin = b->b_drawfirstin != 0;
  }
  bool same_inputs(const t_jbox* b) const {
    if (box != b || patcher != b->b_patcher || B != b->b_patching_rect.width ||
        drawfirstin != (b->b_drawfirstin != 0))
      return false;
    const t_jpatcher* p = patcher;
    return !p || (W == p->p_inlettargetwidth && R == p->p_inletscaleratio &&
                  I == p->p_inletinset && corner == p->p_cornersize);
  }
  // Whether the records are the ones remembered, in order, each still with its edge.
  bool same_records(const t_jbox* b) const {
    int i = 0;
    for (const inlet* in = b->b_ob.inlets; in; in = in->next, ++i)
      if (i >= nin || lets[i] != in || xpos[i] != in->xpos) return false;
    if (i != nin) return false;
    for (const outlet* o = b->b_ob.outlets; o; o = o->next, ++i)
      if (i >= nin + nout || lets[i] != o || xpos[i] != o->xpos) return false;
    return i == nin + nout;
  }
};
thread_local EdgeMemo t_edges;

// Works out the box's left edges (see jbox_updateinletoutletxpos); `remember` keeps what they
// came from for the next time, when they are about to be worked out again.
template <bool remember>
void update_edges(t_jbox* b) {
  // A box without inlets and outlets (as every box is while its rectangle is first set, before
  // it holds its object) has no place to work out.
  if (!b || (!b->b_ob.inlets && !b->b_ob.outlets)) return;
  EdgeMemo& memo = t_edges;
  if (memo.same_inputs(b) && memo.same_records(b)) return;
  if constexpr (remember) memo.box = nullptr;
  IoGeometry g = io_geometry(b);
  const double B = b->b_patching_rect.width, H = b->b_patching_rect.height;
  int kept = 0;
  long nin = jbox_numinlets(b);
  long n = b->b_drawfirstin ? 1 : 0;
  t_rect r{};
  for (inlet* in = b->b_ob.inlets; in; in = in->next, ++n) {
    placement(g, B, H, n, nin, false, &r);
    in->xpos = zub::saturate<int16_t>(r.x);
    if constexpr (remember) {
      if (kept < EdgeMemo::kLets) {
        memo.lets[kept] = in;
        memo.xpos[kept] = in->xpos;
      }
      ++kept;
    }
  }
  const int kept_in = kept;
  long nout = jbox_numoutlets(b);
  n = 0;
  for (outlet* o = b->b_ob.outlets; o; o = o->next, ++n) {
    placement(g, B, H, n, nout, true, &r);
    o->xpos = zub::saturate<int16_t>(r.x);
    if constexpr (remember) {
      if (kept < EdgeMemo::kLets) {
        memo.lets[kept] = o;
        memo.xpos[kept] = o->xpos;
      }
      ++kept;
    }
  }
  if constexpr (remember) {
    if (kept > EdgeMemo::kLets) return;
    memo.read_inputs(b);
    memo.nin = kept_in;
    memo.nout = kept - kept_in;
    memo.box = b;
  }
}

// The box's inlet and outlet lists taken from its object, then its left edges.
// A holder marked "##noimbedinoutlets##" shows none of the inlets and outlets its patcher's
// inlet and outlet boxes make.
bool boxio_hides_faces(t_jbox* b, object* obj) {
  static symbol* const flag = gensym("##noimbedinoutlets##");
  void* v = nullptr;
  return is_patcher(obj) && object_obex_lookup(b, flag, &v) == ERR_NONE;
}

template <bool remember>
void take_lists(t_jbox* b) {
  object* obj = jbox_getobject(b);
  if (obj != reinterpret_cast<object*>(b)) {
    if (obj && zub::object_valid(obj) && !boxio_hides_faces(b, obj)) {
      b->b_ob.inlets = inlet_records(obj);
      b->b_ob.outlets = obj->outlets;
    } else {
      b->b_ob.inlets = nullptr;
      b->b_ob.outlets = nullptr;
    }
  }
  update_edges<remember>(b);
}

}  // namespace

void jbox_updateinletoutletxpos(t_jbox* b) { update_edges<false>(b); }

double jbox_iowidth(t_jbox* b) {
  if (!b || !b->b_patcher) return 0;
  long ni = jbox_numinlets(b), no = jbox_numoutlets(b);
  double n = double(ni > no ? ni : no);
  double W = b->b_patcher->p_inlettargetwidth, I = b->b_patcher->p_inletinset;
  return W * 0.5 * (n - 1) + n * W + 2 * I;
}

void jbox_hittest(t_jbox* b, object* view, double x, double y, long modifiers, long* result,
                  long* index) {
  if (result) *result = JBOX_HITNOTHING;
  if (!b) return;
  long p = g_zub_patchlinepriority;
  if (modifiers & 8) p = !p;
  bool locked = view_locked(view) || view_unlockedinteraction(view);
  bool presentation = view_presentation(view) != 0;
  t_rect rect = presentation ? b->b_presentation_rect : b->b_patching_rect;
  x -= rect.x;
  y -= rect.y;
  IoGeometry g = io_geometry(b);
  if (!locked && !presentation) {
    auto test = [&](bool isoutlet) -> long {
      long c = isoutlet ? jbox_numoutlets(b) : jbox_numinlets(b);
      for (long n = 0; n < c; ++n) {
        t_rect r{};
        placement(g, rect.width, rect.height, n, c, isoutlet, &r);
        r.x -= 2;
        r.y -= 1.5;
        r.width += 4;
        r.height += 3;
        if (p) {
          if (!isoutlet && r.y < 0) {
            r.height += r.y;
            r.y = 0;
          }
          if (isoutlet && r.y + r.height > rect.height) r.height = rect.height - r.y;
        }
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return n;
      }
      return -1;
    };
    if (y <= g.inheight + g.inoffset) {
      long n = test(false);
      if (n >= 0) {
        if (result) *result = JBOX_HITINLET;
        if (index) *index = n;
        return;
      }
    } else if (y >= rect.height - g.outheight - g.outinset) {
      long n = test(true);
      if (n >= 0) {
        if (result) *result = JBOX_HITOUTLET;
        if (index) *index = n;
        return;
      }
    }
  }
  if (x >= 0 && x <= rect.width && y >= 0 && y <= rect.height) {
    object* o = jbox_getobject(b);
    if (locked) {
      if (method m = zgetfn(o, syms().hittest)) {
        t_pt pt{x, y};
        long hit = zub::invoke<long>(m, o, view, &pt);
        if (result) *result = hit ? JBOX_HITBOX : JBOX_HITNOTHING;
        return;
      }
    }
    t_rect body{0, 0, rect.width, rect.height};
    if (jgraphics_ptinroundedrect(t_pt{x, y}, body, g.corner, g.corner) && result)
      *result = JBOX_HITBOX;
    return;
  }
  if (locked) return;
  if (!zub::hook(&zub::patcher::ViewServices::box_is_selected)(reinterpret_cast<object*>(b), view)) return;
  if (x >= -3 && x <= rect.width + 3 && y >= -3 && y <= rect.height + 3 && result)
    *result = JBOX_HITBOX;
}

long jbox_compare_inlets(t_jpatcher* p, void* a, void* b) {
  auto target = [](void* c) { return c ? static_cast<dll*>(c)->target : nullptr; };
  return compare_places(place_of(p, target(a)), place_of(p, target(b)));
}

t_jbox* jbox_inlet_loc(t_jpatcher* p, void* receiver, double* x, double* y) {
  object* owner = static_cast<object*>(receiver);
  double offset = 0;
  if (receiver && zub::is_inlet(receiver)) {
    auto* in = static_cast<inlet*>(receiver);
    owner = in->owner;
    offset = in->xpos;
  }
  t_jbox* box = jpatcher_getjboxfromobj(p, owner);
  if (box) {
    if (x) *x = box->b_patching_rect.x + offset;
    if (y) *y = box->b_patching_rect.y;
  } else {
    if (x) *x = offset;
    if (y) *y = 0;
  }
  return box;
}

void jbox_sort_outlet(t_jbox* b, outlet* o) {
  if (!b || !o || !o->connections) return;
  t_jpatcher* p = b->b_patcher;
  ConnectRegion region(o->owner);
  struct Item {
    dll* c;
    Place pl;
  };
  std::vector<Item> items;
  for (dll* c = o->connections; c; c = c->next) items.push_back({c, place_of(p, c->target)});
  if (items.size() < 2) return;
  // A stable merge sort: an item of the right run goes first only when it comes before the left
  // one (compare(left, right) positive), so equal items keep their order.
  std::vector<Item> tmp(items.size());
  for (size_t width = 1; width < items.size(); width *= 2) {
    for (size_t lo = 0; lo < items.size(); lo += 2 * width) {
      size_t mid = std::min(lo + width, items.size()), hi = std::min(lo + 2 * width, items.size());
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi)
        tmp[k++] = compare_places(items[i].pl, items[j].pl) > 0 ? items[j++] : items[i++];
      while (i < mid) tmp[k++] = items[i++];
      while (j < hi) tmp[k++] = items[j++];
    }
    items.swap(tmp);
  }
  std::vector<dll*> order;
  order.reserve(items.size());
  for (auto& it : items) order.push_back(it.c);
  relink(o, order);
}

void jbox_io(t_jbox* b) {
  if (b) take_lists<false>(b);
}

void jbox_iosetup(t_jbox* b, object* obj) {
  if (!b) return;
  zubclass* c = object_class(obj);
  if (!c || !c->noinlet) b->b_drawfirstin = 1;
  jbox_io(b);
}

void jbox_setinlet(t_jbox* b, object* obj) {
  if (!b) return;
  jbox_redraw(b);
  b->b_drawfirstin = 0;
  b->b_object = obj;
  b->b_ob.inlets = nullptr;
  b->b_ob.outlets = nullptr;
  if (zgetfn(obj, syms().imbed)) {
    object_method(obj, syms().imbed, b);
    return;
  }
  zubclass* c = object_class(obj);
  if (!c || !c->noinlet) b->b_drawfirstin = 1;
  // A box taking its object is made ready next, and its places worked out again then: what
  // they come from is kept for that.
  take_lists<true>(b);
}

namespace {

// The inlet box (inside the subpatcher) of an inlet record, and its x.
double inletbox_x(void* rec, bool isoutlet) {
  // The box inside the subpatcher whose "inlet"/"outlet" attribute names the record is found
  // through the record's owner chain: the record forwards to an outlet owned by that box's
  // object (inlet), or receives from it (outlet).
  object* owner = nullptr;
  if (!isoutlet) {
    auto* in = static_cast<inlet*>(rec);
    if (in->target && zub::is_outlet(in->target)) owner = static_cast<outlet*>(in->target)->owner;
  } else {
    auto* o = static_cast<outlet*>(rec);
    if (inlet* pass = zub::outlet_passthrough(o)) owner = pass->owner;
  }
  // An inlet or outlet box is its own object.
  t_jbox* box = owner && is_box(owner) ? reinterpret_cast<t_jbox*>(owner)
                                       : jpatcher_getjboxfromobj(nullptr, owner);
  return box ? box->b_patching_rect.x : 0;
}

}  // namespace

void jbox_inrelink(t_jbox* b, inlet* in) {
  object* obj = jbox_getobject(b);
  if (!obj || !in) return;
  inlet** link = &obj->inlets;
  while (*link && *link != in) link = &(*link)->next;
  if (!*link) return;
  *link = in->next;
  in->next = nullptr;
  double mine = inletbox_x(in, false);
  link = &obj->inlets;
  while (*link && inletbox_x(*link, false) < mine) link = &(*link)->next;
  in->next = *link;
  *link = in;
  jbox_io(b);
}

void jbox_outrelink(t_jbox* b, outlet* out) {
  object* obj = jbox_getobject(b);
  if (!obj || !out) return;
  outlet** link = &obj->outlets;
  while (*link && *link != out) link = &(*link)->next;
  if (!*link) return;
  *link = out->next;
  out->next = nullptr;
  double mine = inletbox_x(out, true);
  link = &obj->outlets;
  while (*link && inletbox_x(*link, true) < mine) link = &(*link)->next;
  out->next = *link;
  *link = out;
  jbox_io(b);
}

void jbox_moveinlet(t_jbox* b, inlet* in) {
  if (!b || !in) return;
  jbox_inrelink(b, in);
  zub::hook(&zub::patcher::CordHooks::update_numbers)(b);
  if (b->b_patcher) jpatcher_boxnotify(b->b_patcher, b, syms().inletoutlet);
  jbox_redraw(b);
}

void jbox_moveoutlet(t_jbox* b, outlet* out) {
  if (!b || !out) return;
  jbox_outrelink(b, out);
  zub::hook(&zub::patcher::CordHooks::update_numbers)(b);
  if (b->b_patcher) jpatcher_boxnotify(b->b_patcher, b, syms().inletoutlet);
  jbox_redraw(b);
}

void jbox_inlet(t_jbox* b, inlet* in) {
  if (!b) return;
  if (object* obj = jbox_getobject(b)) b->b_ob.inlets = inlet_records(obj);
  jbox_moveinlet(b, in);
}

void jbox_outlet(t_jbox* b, outlet* out) {
  if (!b) return;
  if (object* obj = jbox_getobject(b)) b->b_ob.outlets = obj->outlets;
  jbox_moveoutlet(b, out);
}

zub_err jinlet_get_inlet(object* x, inlet** out) {
  if (!x || !out || !object_attr_get(x, syms().inlet)) return ERR_GENERIC;
  long ac = 0;
  atom* av = nullptr;
  if (object_attr_getvalueof(x, syms().inlet, &ac, &av) != ERR_NONE) return ERR_GENERIC;
  zub_err r = ERR_GENERIC;
  if (ac == 1 && av[0].type == ATYPE_OBJECT) {
    *out = reinterpret_cast<inlet*>(av[0].value.w_obj);
    r = ERR_NONE;
  }
  if (av) sysmem_freeptr(av);
  return r;
}

zub_err joutlet_get_outlet(object* x, outlet** out) {
  if (!x || !out || !object_attr_get(x, syms().outlet)) return ERR_GENERIC;
  long ac = 0;
  atom* av = nullptr;
  if (object_attr_getvalueof(x, syms().outlet, &ac, &av) != ERR_NONE) return ERR_GENERIC;
  zub_err r = ERR_GENERIC;
  if (ac == 1 && av[0].type == ATYPE_OBJECT) {
    *out = reinterpret_cast<outlet*>(av[0].value.w_obj);
    r = ERR_NONE;
  }
  if (av) sysmem_freeptr(av);
  return r;
}

long jbox_io_isconnected(t_jbox* b, long n, long isoutlet) {
  if (!b) return 0;
  return zub::hook(&zub::patcher::CordHooks::is_connected)(b, n, isoutlet) ? 1 : 0;
}

long jbox_outletcanconnecttoinlet(t_jbox* dst, t_jbox* src, long n, long m) {
  if (!dst || !src || dst == src) return 0;
  long nin = jbox_numinlets(dst), nout = jbox_numoutlets(src);
  if (nin == 0 || nout == 0) return 0;
  if (n >= 0 && n >= nout) return 0;
  if (m >= 0 && m >= nin) return 0;
  if (n >= 0 && m >= 0) {
    outlet* o = jbox_getoutlet(src, n);
    void* in = jbox_getinlet(dst, m);
    if (!o || !in || !outlet_canadd(o, in)) return 0;
    if (src->b_object && dst->b_object) {
      object* so = src->b_object;
      if (method f = zgetfn(so, syms().connectionaccept))
        return zub::invoke<long>(f, so, dst->b_object, n, m, o, in) ? 1 : 0;
    }
    return 1;
  }
  if (n >= 0 && m < 0) {
    outlet* o = jbox_getoutlet(src, n);
    for (long i = 0; i < nin; ++i)
      if (void* in = jbox_getinlet(dst, i); in && outlet_canadd(o, in)) return 1;
    return 0;
  }
  if (m >= 0 && n < 0) {
    void* in = jbox_getinlet(dst, m);
    for (outlet* o = src->b_ob.outlets; o; o = o->next)
      if (outlet_canadd(o, in)) return 1;
    return 0;
  }
  return 0;
}

long jbox_outletcanconnect(t_jbox* dst, t_jbox* src, long n) {
  return jbox_outletcanconnecttoinlet(dst, src, n, -1);
}

long jbox_inletcanconnect(t_jbox* src, t_jbox* dst, long m) {
  return jbox_outletcanconnecttoinlet(dst, src, -1, m);
}

void jbox_swapme(t_jbox* b, t_jbox* other) {
  if (!b || !b->b_patcher) return;
  atom a[2];
  atom_setobj(&a[0], other);
  atom_setobj(&a[1], b);
  object_method_typed(b->b_patcher, syms().replace, 2, a, nullptr);
}

void jbox_dynlet_begin(t_jbox* b) {
  if (!b) return;
  if (!b->b_links) b->b_links = new (b) BoxLinks();
  critical_enter(0);
  ++b->b_links->dynlet_depth;
}

void jbox_dynlet_end(t_jbox* b) {
  if (!b || !b->b_links || b->b_links->dynlet_depth <= 0) return;
  jbox_dynlet_update(b);
  --b->b_links->dynlet_depth;
  critical_exit(0);
}

void jbox_dynlet_update(t_jbox* b) {
  if (!b) return;
  jbox_io(b);
  zub::hook(&zub::patcher::CordHooks::update_numbers)(b);
  if (b->b_patcher) jpatcher_boxnotify(b->b_patcher, b, syms().inletoutlet);
  jbox_redraw(b);
}
