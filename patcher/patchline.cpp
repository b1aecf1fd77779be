/*
 * Makes, completes, breaks, saves and finds cords, each joining an outlet of one box to an inlet
 * of another. A cord is entered in the lists of its boxes as its ends are set, and plug then makes
 * the kernel connection; unplugging and freeing undo this in the opposite order. The record's out,
 * in and plugged fields say whether it is connected, while slot1 and slot2 must match its places
 * in the boxes' lists. Painting, geometry and animation are reached through service hooks, and
 * changes are announced to the patcher. jpatchline_initclass has to run first, since allocation
 * and the type checks use the class it stores.
 */
#include "patcher/patchline.h"

#include <cstring>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/holders.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/msgstack.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/boxattr.h"
#include "patcher/boxio.h"
#include "patcher/cordanim.h"
#include "patcher/cordgeom.h"
#include "patcher/cordpaint.h"
#include "patcher/cordroute.h"
#include "patcher/internal.h"
#include "patcher/patcherops.h"
#include "patcher/patchernotify.h"
#include "patcher/services.h"

using namespace zub::patcher;

namespace zub::patcher {
void place_new_connection(t_jbox* b, outlet* o, dll* fresh);
}

namespace {

// Null until jpatchline_initclass has finished. It is also the test for whether an object is a
// cord.
zubclass* g_line_class = nullptr;
bool domain_endpoint(object* cord, double* x, double* y);
long plug(t_jpatchline* x, outlet* o, void* in);
// The outlet and inlet that jpatchline_new has already looked up, handed to complete so that they
// are not searched for again.
struct FoundEnds {
  outlet* out;
  void* in;
};
long complete(t_jpatchline* x, t_jbox* box, long index, long ms, const FoundEnds* found);
long complete_new(t_jpatchline* x);

// A connection the user makes wiggles for the time the preference "wiggletime" says; one made by
// code does not (0).
long wiggle_ms() {
  // Without an event context, or outside a user interface event, the answer is 0, which complete
  // takes as a request to cancel the animation instead of starting one.
  eventcontext* ctx = eventcontext_get();
  return ctx && ctx->cls == EVENTCONTEXT_CLASS_UI
             ? zub::hook(&zub::AppServices::preference_long)("wiggletime")
             : 0;
}

// Names every cord read or written asks for, interned once.
struct CordNames {
  symbol* patchlinecolor = gensym("patchlinecolor");
  symbol* order = gensym("order");
  symbol* midpoints = gensym("midpoints");
  symbol* disabled = gensym("disabled");
  symbol* watchpoint_id = gensym("watchpoint_id");
  symbol* watchpoint_flags = gensym("watchpoint_flags");
  symbol* vusk = gensym("vusk");
  symbol* newobject = gensym("newobject");
  symbol* linechanged = gensym("linechanged");
};
// A static inside the function, so the names are interned on the first call and not during static
// initialisation, when the symbol table may not be ready.
const CordNames& cord_names() {
  static const CordNames n;
  return n;
}

t_jrgba style_cordcolor(t_jpatcher* p) { return zub::patcher::cord_stylecolor(p); }

// ---- the cords of a box ----

void attach(t_jbox* b, t_jpatchline* x, bool source) {
  // The slot is the list's size before the push: with three cords present the new one gets slot 3.
  // A cord from a box to itself is entered twice, once through slot1 and once through slot2.
  if (!b) return;
  if (!b->b_links) b->b_links = new (b) BoxLinks();
  auto& v = b->b_links->lines;
  (source ? x->slot1 : x->slot2) = v.size();
  v.push_back(x);
}

// Removes an entry without a search: the last cord moves into the gap and its slot is corrected.
// Removing A from [A, B, C] gives [C, B], with C's slot now 0. The order of a box's list therefore
// means nothing.
void detach(t_jbox* b, t_jpatchline* x, bool source) {
  if (!b || !b->b_links) return;
  auto& v = b->b_links->lines;
  size_t i = source ? x->slot1 : x->slot2;
  // The slot is trusted only if it still points at this cord; otherwise another cord would be
  // dropped from the list.
  if (i >= v.size() || v[i] != x) return;
  t_jpatchline* last = v.back();
  v[i] = last;
  v.pop_back();
  // The last entry moved to i. It may be this cord's other end (a cord from a box to itself).
  if (i != v.size()) {
    // After the pop, v.size() is the old index of the moved entry, which tells its two ends apart.
    // For a cord from a box to itself in [X, X] with slot1 0 and slot2 1, detaching the source
    // finds slot1 is not 1, so slot2 becomes 0.
    if (last->box1 == b && last->slot1 == v.size())
      last->slot1 = i;
    else
      last->slot2 = i;
  }
}

// Sets an end of the cord, keeping the per-box lists.
void set_box(t_jpatchline* x, bool source, t_jbox* b) {
  t_jbox*& end = source ? x->box1 : x->box2;
  // Setting the same box again changes nothing, which avoids entering the cord twice.
  if (end == b) return;
  // Detaching comes before the field is changed, because detach compares the moved cord's box1
  // with the old box, and the moved cord can be this one.
  detach(end, x, source);
  end = b;
  attach(b, x, source);
}

// A box named by an atom: an object, or a symbol through the rename table, the ids and the
// scripting names.
t_jbox* resolve_box(t_jpatcher* p, const atom& a) {
  if (a.type == ATYPE_OBJECT) return is_box(a.value.w_obj) ? reinterpret_cast<t_jbox*>(a.value.w_obj)
                                                          : nullptr;
  if (a.type != ATYPE_SYMBOL) return nullptr;
  // The rename comes first, so a cord read during a paste finds the pasted box and not the one
  // that had the id before. An id wins over a scripting name that is spelled the same.
  symbol* s = jpatcher_getnamechange(p, a.value.w_sym);
  if (t_jbox* b = jpatcher_getboxfromid(p, s)) return b;
  return jpatcher_getnamedbox(p, s);
}

struct End {
  t_jbox* box = nullptr;
  long index = -1;
  bool given = false;
};

// Takes one box and index from the front of the arguments and moves argc and argv past them, so a
// second call reads the other end: of four atoms the first call leaves two and the second none.
// With fewer than two atoms the end stays empty and the rest is dropped. A box that cannot be
// resolved still uses up its pair, so the other end keeps its place.
End take_pair(t_jpatcher* p, long& argc, atom*& argv) {
  End e;
  if (argc < 2) {
    argc = 0;
    return e;
  }
  e.box = resolve_box(p, argv[0]);
  e.index = atom_getlong(&argv[1]);
  e.given = true;
  argc -= 2;
  argv += 2;
  return e;
}

// A cord without a patcher has nobody to tell.
void linenotify(t_jpatchline* x, symbol* kind) {
  if (x->patcher) jpatcher_linenotify(x->patcher, x, kind);
}

// ---- attributes ----

long patchline_room(long n, long* ac, atom** av) {
  // No values is a valid answer, as for a cord without midpoints: the count becomes 0 and nothing
  // is allocated.
  if (n <= 0) {
    *ac = 0;
    return 0;
  }
  char alloc = 0;
  return atom_alloc_array(n, ac, av, &alloc);
}

// The stored colour counts only when owncolor is set. Otherwise the patcher's style is asked at
// every read, so a changed style shows without touching the cords.
long color_get(t_jpatchline* x, void*, long* ac, atom** av) {
  if (patchline_room(4, ac, av)) return -1;
  t_jrgba c = x->owncolor ? x->patchlinecolor : style_cordcolor(x->patcher);
  atom_setfloat(*av, c.red);
  atom_setfloat(*av + 1, c.green);
  atom_setfloat(*av + 2, c.blue);
  atom_setfloat(*av + 3, c.alpha);
  *ac = 4;
  return 0;
}

// Three numbers are enough, and alpha is then 1.0: 1 0 0 gives opaque red. Fewer than three are
// refused. Going through jpatchline_setcolor marks the colour as the cord's own.
long patchline_color_set(t_jpatchline* x, void*, long ac, atom* av) {
  if (ac < 3 || !av) return -1;
  t_jrgba c{atom_getfloat(&av[0]), atom_getfloat(&av[1]), atom_getfloat(&av[2]),
            ac >= 4 ? atom_getfloat(&av[3]) : 1.0};
  jpatchline_setcolor(x, &c);
  return 0;
}

long patchline_hidden_set(t_jpatchline* x, void*, long ac, atom* av) {
  // No value counts as 0. The patcher is told even when the value does not change.
  x->hidden = ac > 0 && av && atom_getlong(av) ? 1 : 0;
  linenotify(x, syms().hidden);
  return 0;
}

// Switches the kernel connection without forgetting the ends. Disabling removes the connection but
// keeps x->out and x->in, so enabling can add the same pair again; a cord that has not found its
// ends yet is plugged in instead. A graphonly cord has no kernel connection, so only its flag
// changes.
long disabled_set(t_jpatchline* x, void*, long ac, atom* av) {
  uint8_t v = ac > 0 && av && atom_getlong(av) ? 1 : 0;
  if (v == x->disabled) return 0;
  x->disabled = v;
  if (v) {
    if (x->out && x->in && !x->graphonly) outlet_rm(x->out, x->in);
  } else if (!x->graphonly) {
    if (x->out && x->in)
      outlet_add(x->out, x->in);
    else
      jpatchline_plugin(x);
  }
  // The outlet is told after the connection has changed, in both directions of the switch.
  if (x->box1)
    if (outlet* o = jbox_getoutlet(x->box1, x->outletnum)) outlet_notify(o);
  return 0;
}

// The type whose paint method a cord without a type of its own uses.
long defpaintmethod_set(t_jpatchline* x, void*, long ac, atom* av) {
  // Anything but a symbol resets the type to the empty name. The paint method is chosen again at
  // once, as the old choice may rest on the previous type.
  x->defpaintmethod = ac > 0 && av && av[0].type == ATYPE_SYMBOL ? av[0].value.w_sym : gensym("");
  zub::hook(&zub::patcher::CordServices::pick_paintmethod)(x);
  return 0;
}

long editactive_set(t_jpatchline* x, void*, long ac, atom* av) {
  uint8_t v = ac > 0 && av && atom_getlong(av) ? 1 : 0;
  if (v == x->editactive) return 0;
  x->editactive = v;
  // Announced as a colour change. An unchanged value has already returned, so the views are not
  // told for nothing.
  linenotify(x, syms().color);
  return 0;
}

// The points are flattened to x, y pairs: three midpoints answer six atoms. A cord without a trail
// answers none.
long midpoints_get(t_jpatchline* x, void*, long* ac, atom** av) {
  long n = x->trail ? x->trail->count : 0;
  if (patchline_room(2 * n, ac, av)) return -1;
  for (long i = 0; i < n; ++i) {
    atom_setfloat(*av + 2 * i, x->trail->points[i].x);
    atom_setfloat(*av + 2 * i + 1, x->trail->points[i].y);
  }
  *ac = 2 * n;
  return 0;
}

long midpoints_set(t_jpatchline* x, void*, long ac, atom* av) {
  return jpatchline_settrail(x, ac, av) == 0 ? 0 : -1;
}

long nummidpoints_get(t_jpatchline* x, void*, long* ac, atom** av) {
  if (patchline_room(1, ac, av)) return -1;
  atom_setlong(*av, x->trail ? x->trail->count : 0);
  *ac = 1;
  return 0;
}

long point_get(t_jpatchline* x, bool end, long* ac, atom** av) {
  if (patchline_room(2, ac, av)) return -1;
  // False asks for the start at the source, true for the end at the destination.
  t_pt pt = zub::patcher::cord_endpoint(x, end);
  atom_setfloat(*av, pt.x);
  atom_setfloat(*av + 1, pt.y);
  *ac = 2;
  return 0;
}
long startpoint_get(t_jpatchline* x, void*, long* ac, atom** av) { return point_get(x, false, ac, av); }
long endpoint_get(t_jpatchline* x, void*, long* ac, atom** av) { return point_get(x, true, ac, av); }

// The start point when there is a source box, the midpoints, the end point when there is a
// destination box.
long allpoints_get(t_jpatchline* x, void*, long* ac, atom** av) {
  // The room is counted first and must match what is put below: two boxes and two midpoints make
  // four points, so eight atoms. A missing box leaves its point out instead of giving a zero.
  long n = x->trail ? x->trail->count : 0;
  long total = n + (x->box1 ? 1 : 0) + (x->box2 ? 1 : 0);
  if (patchline_room(2 * total, ac, av)) return -1;
  atom* out = *av;
  // Captures the output pointer by reference, so each call goes on where the last one stopped.
  auto put = [&out](t_pt pt) {
    atom_setfloat(out++, pt.x);
    atom_setfloat(out++, pt.y);
  };
  if (x->box1) put(zub::patcher::cord_endpoint(x, false));
  for (long i = 0; i < n; ++i) put(x->trail->points[i]);
  if (x->box2) put(zub::patcher::cord_endpoint(x, true));
  *ac = 2 * total;
  return 0;
}

long wiretap_info_get(t_jpatchline* x, void*, long* ac, atom** av) {
  if (patchline_room(2, ac, av)) return -1;
  atom_setlong(*av, x->wiretap_id);
  atom_setlong(*av + 1, x->wiretap_flags);
  *ac = 2;
  return 0;
}

// Both 0 removes the watchpoint (and tells the views even when there was none); anything else
// attaches one or changes its flags. Fewer than two atoms: ignored.
long wiretap_info_set(t_jpatchline* x, void*, long ac, atom* av) {
  if (ac < 2 || !av) return 0;
  long id = atom_getlong(av), flags = atom_getlong(av + 1);
  if (id == 0 && flags == 0)
    jpatchline_removewiretap(x);
  else
    jpatchline_addwiretap(x, id, flags);
  return 0;
}

long pending_get(t_jpatchline* x, void*, long* ac, atom** av) {
  if (patchline_room(1, ac, av)) return -1;
  // Only the destination is looked at: the answer is 1 until the cord has a box2.
  atom_setlong(*av, x->box2 ? 0 : 1);
  *ac = 1;
  return 0;
}

long nextline_get(t_jpatchline* x, void*, long* ac, atom** av) {
  if (patchline_room(1, ac, av)) return -1;
  // The object is null after the last cord, which is how a caller walking the cords knows to stop.
  atom_setobj(*av, jpatchline_get_nextline(x));
  *ac = 1;
  return 0;
}

long colorattrname_get(t_jpatchline*, void*, long* ac, atom** av) {
  if (patchline_room(1, ac, av)) return -1;
  atom_setsym(*av, gensym("patchlinecolor"));
  *ac = 1;
  return 0;
}

void* patchline_m_appendtodictionary(t_jpatchline* x, dictionary* d) {
  jpatchline_appendtodictionary(x, d);
  return nullptr;
}

long m_completeconnection(t_jpatchline* x, t_jbox* box, long index) {
  return jpatchline_completeconnection(x, box, index);
}

// The symbol is not looked at: the colour is the one attribute of a cord that can follow a style.
// 1 means that it does.
long m_defaultattr(t_jpatchline* x, symbol*) { return x->owncolor ? 0 : 1; }

void* m_setdefaultattr(t_jpatchline* x, symbol*, long usedefault, long redraw) {
  // A cord that stops following the style keeps the colour it shows now.
  if (!usedefault && !x->owncolor) x->patchlinecolor = style_cordcolor(x->patcher);
  // Going back to the default leaves the old colour in the record, where readers pass over it
  // while owncolor is 0. The copy of the style's colour above has to come first, because it
  // depends on the old value of owncolor.
  x->owncolor = usedefault ? 0 : 1;
  if (redraw) jpatchline_notifychanged(x);
  return nullptr;
}

// ---- the cord hooks of boxes ----

void free_attached(t_jbox* b) {
  while (b->b_links && !b->b_links->lines.empty()) object_free(b->b_links->lines.back());
}

void update_attached(t_jbox* b) {
  // By index: a view hearing of the change may free cords of the box.
  for (size_t i = 0; b->b_links && i < b->b_links->lines.size(); ++i)
    jpatchline_updateifconnected_func(b->b_links->lines[i], b);
}

// For use after the box's inlets or outlets have changed places. Both ends are tested separately,
// because a cord from a box to itself needs both numbers brought up to date.
void update_numbers(t_jbox* b) {
  if (!b->b_links) return;
  for (t_jpatchline* x : b->b_links->lines) {
    if (x->box2 == b) jpatchline_updateinletnum(x, 1);
    if (x->box1 == b) jpatchline_updateoutletnum(x, 1);
  }
}

// Goes by the numbers stored in the cords, so a cord that has only one end in place counts too,
// and so does a disabled one.
bool is_connected(t_jbox* b, long n, long isoutlet) {
  if (!b->b_links) return false;
  for (t_jpatchline* x : b->b_links->lines) {
    if (isoutlet && x->box1 == b && x->outletnum == n) return true;
    if (!isoutlet && x->box2 == b && x->inletnum == n) return true;
  }
  return false;
}

using zub::to_method;

// Read-only attributes refuse code too: without a setter of their own the attribute system would
// store into the record at their offset (0 for computed ones, the object header).
long patchline_refuse_set(t_jpatchline*, void*, long, atom*) { return ERR_GENERIC; }

// Adds one attribute, as an array when size is above 1. Attributes whose getter computes the value
// pass offset 0, which is why a read-only one without a setter must get the refusing setter below.
void add_attr(zubclass* c, const char* name, symbol* type, long flags, method get, method set,
              long offset, long size = 1) {
  if (!set && (flags & ATTRFLAG_NOSET)) set = to_method(&patchline_refuse_set);
  void* a = size > 1 ? attr_offset_array_new(name, type, size, flags, get, set, 0, offset)
                     : attr_offset_new(name, type, flags, get, set, offset);
  if (a) class_addattr(c, a);
}

}  // namespace

namespace zub::patcher {

// 0 for a null box or one that never had a cord, so box_line_at needs no test of its own for
// either.
size_t box_line_count(t_jbox* b) { return b && b->b_links ? b->b_links->lines.size() : 0; }
t_jpatchline* box_line_at(t_jbox* b, size_t i) {
  return i < box_line_count(b) ? b->b_links->lines[i] : nullptr;
}

t_jrgba cord_stylecolor(t_jpatcher* p) {
  // The grey set here is the answer when the style hook leaves the colour alone, for example for a
  // cord without a patcher.
  t_jrgba c{0.65, 0.65, 0.65, 0.9};
  zub::hook(&zub::patcher::StyleServices::stylecolor)(p, cord_names().patchlinecolor, &c);
  return c;
}

}  // namespace zub::patcher

void jpatchline_initclass(void) {
  // A second call does nothing. If class_new fails the pointer stays null, so a later call tries
  // again.
  if (g_line_class) return;
  const Syms& k = syms();
  zubclass* c = class_new("jpatchline", to_method(&jpatchline_new), to_method(&jpatchline_free),
                          long(sizeof(t_jpatchline)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  class_obexoffset_set(c, long(offsetof(t_jpatchline, obex)));
  const long ro = 0x302, rw = 0;
  add_attr(c, "startpoint", k.float64, ro, to_method(&startpoint_get), nullptr, 0, 2);
  add_attr(c, "endpoint", k.float64, ro, to_method(&endpoint_get), nullptr, 0, 2);
  add_attr(c, "nummidpoints", k.long_, ro, to_method(&nummidpoints_get), nullptr, 0);
  // Declared as up to 1024 numbers, which is 512 points of x and y.
  add_attr(c, "midpoints", k.float64, rw, to_method(&midpoints_get), to_method(&midpoints_set), 0, 1024);
  add_attr(c, "allpoints", k.float64, ro, to_method(&allpoints_get), nullptr, 0, 1024);
  add_attr(c, "box1", k.object_, ro, nullptr, nullptr, offsetof(t_jpatchline, box1));
  add_attr(c, "outletnum", gensym("int32"), ro, nullptr, nullptr, offsetof(t_jpatchline, outletnum));
  add_attr(c, "box2", k.object_, ro, nullptr, nullptr, offsetof(t_jpatchline, box2));
  add_attr(c, "inletnum", gensym("int32"), ro, nullptr, nullptr, offsetof(t_jpatchline, inletnum));
  add_attr(c, "pending", k.char_, ro, to_method(&pending_get), nullptr, 0);
  add_attr(c, "hidden", k.char_, rw, nullptr, to_method(&patchline_hidden_set), offsetof(t_jpatchline, hidden));
  // The offset names the stored colour, but reads have to go through color_get: the field is not
  // set while the cord follows the style.
  add_attr(c, "patchlinecolor", k.float64, rw, to_method(&color_get), to_method(&patchline_color_set),
           offsetof(t_jpatchline, patchlinecolor), 4);
  {
    atom a;
    atom_setsym(&a, gensym("rgba"));
    class_attr_addattr_atoms(c, "patchlinecolor", "style", k.symbol_, 0, 1, &a);
    atom_setsym(&a, gensym(zub::str_tr("Color")));
    class_attr_addattr_atoms(c, "patchlinecolor", "label", k.symbol_, 0, 1, &a);
    class_attr_addattr_parse(c, "patchlinecolor", "defaultattr", k.long_, 0, "1");
  }
  add_attr(c, "straightthresh", k.float64, rw, nullptr, nullptr,
           offsetof(t_jpatchline, straightthresh));
  add_attr(c, "straightstart", k.char_, rw, nullptr, nullptr, offsetof(t_jpatchline, straightstart));
  add_attr(c, "straightend", k.char_, rw, nullptr, nullptr, offsetof(t_jpatchline, straightend));
  add_attr(c, "nextline", k.object_, ro, to_method(&nextline_get), nullptr, 0);
  add_attr(c, "wiretap", k.object_, ro, nullptr, nullptr, offsetof(t_jpatchline, wiretap));
  add_attr(c, "wiretap_info", k.long_, rw, to_method(&wiretap_info_get), to_method(&wiretap_info_set), 0, 2);
  add_attr(c, "inlet", k.object_, ro, nullptr, nullptr, offsetof(t_jpatchline, in));
  add_attr(c, "outlet", k.object_, ro, nullptr, nullptr, offsetof(t_jpatchline, out));
  add_attr(c, "colorattrname", k.symbol_, ro, to_method(&colorattrname_get), nullptr, 0);
  add_attr(c, "disabled", k.char_, rw, nullptr, to_method(&disabled_set), offsetof(t_jpatchline, disabled));
  add_attr(c, "defpaintmethod", k.symbol_, rw, nullptr, to_method(&defpaintmethod_set),
           offsetof(t_jpatchline, defpaintmethod));
  add_attr(c, "editactive", k.char_, rw, nullptr, to_method(&editactive_set),
           offsetof(t_jpatchline, editactive));
  class_addmethod(c, zub::direct_method<&patchline_m_appendtodictionary>(), "appendtodictionary", ATYPE_CANT,
                  0);
  class_addmethod(c, zub::to_method(&m_completeconnection), "completeconnection", ATYPE_OBJECT,
                  ATYPE_LONG, 0);
  class_addmethod(c, zub::direct_method<&m_defaultattr>(), "defaultattr", ATYPE_CANT, 0);
  cordgeom_addmethods(c);
  cordpaint_addmethods(c);
  cordanim_addmethods(c);
  cordroute_addmethods(c);
  class_addmethod(c, zub::direct_method<&m_setdefaultattr>(), "setdefaultattr", ATYPE_CANT, 0);
  class_register(k.nobox, c);
  // Stored only once the class is complete and registered, so a non-null pointer means that the
  // class can be used.
  g_line_class = c;
  // Lets the kernel ask where a cord ends when it orders the edges of a patcher's domain, without
  // knowing the cord's record.
  zub::patcher_services().jpatchline_get_endpoint = &domain_endpoint;
  for (const char* s : {"watchpoint_id", "watchpoint_flags", "destination", "default_plcolor",
                        "default_sigplcolor", "default_matrixplcolor", "patchlineupdate",
                        "watchpoint_gotmessage", "patchlinecolor"})
    gensym(s);
  // Box code reaches its cords through these hooks. free_attached frees the last cord until the
  // list is empty, which relies on jpatchline_free taking the cord out of its boxes' lists.
  CordHooks& h = cord_hooks();
  h.free_attached = &free_attached;
  h.update_attached = &update_attached;
  h.update_numbers = &update_numbers;
  h.is_connected = &is_connected;
}

// The arguments are the patcher, then either a dictionary with the two ends or the atoms box,
// outlet, box, inlet. One box is enough: the cord then stays unplugged until
// jpatchline_completeconnection brings the other. With both boxes it is connected here, and a
// failed connection frees the cord and answers null.
void* jpatchline_new(symbol*, long argc, atom* argv) {
  const Syms& k = syms();
  const CordNames& names = cord_names();
  if (argc < 1 || !argv) return nullptr;
  t_jpatcher* p = argv[0].type == ATYPE_OBJECT && is_patcher(argv[0].value.w_obj)
                      ? reinterpret_cast<t_jpatcher*>(argv[0].value.w_obj)
                      : nullptr;
  if (!p) {
    error("jpatchline_new: missing patcher");
    return nullptr;
  }
  ++argv;
  --argc;
  dictionary* d = nullptr;
  if (argc >= 1 && argv[0].type == ATYPE_OBJECT && argv[0].value.w_obj &&
      object_classname(argv[0].value.w_obj) == k.dictionary)
    d = reinterpret_cast<dictionary*>(argv[0].value.w_obj);
  End src, dst;
  // The keys of the entry not looked up yet: most entries hold only their two ends, and the
  // look-ups of the optional keys are skipped once none is left.
  long unread = 0;
  if (d) {
    // Counts the entry's keys and goes down as they are found. An entry with only source and
    // destination reaches 0, and both later look-up blocks are skipped.
    unread = dictionary_getentrycount(d);
    long ac = 0;
    atom* av = nullptr;
    if (dictionary_getatoms(d, k.source, &ac, &av) == ERR_NONE) {
      --unread;
      src = take_pair(p, ac, av);
    }
    ac = 0;
    av = nullptr;
    if (dictionary_getatoms(d, k.destination, &ac, &av) == ERR_NONE) {
      --unread;
      dst = take_pair(p, ac, av);
    }
  } else {
    src = take_pair(p, argc, argv);
    dst = take_pair(p, argc, argv);
  }
  // The source's outlet is found once: its absence is what an index past the last outlet means
  // (a negative index is judged below), and walking to it touches only the outlets before it,
  // where counting them all would touch every one.
  outlet* src_out = src.box ? jbox_getoutlet(src.box, src.index) : nullptr;
  if (src.box && !src.box->b_bogus && src.index >= 0 && !src_out)
    object_error(src.box, "%s", zub::str_tr("patchcord outlet out of range: deleting patchcord"));
  if (!src.box && !dst.box) return nullptr;
  // The ends are judged before anything is allocated, so these returns have nothing to free. A
  // negative index is refused only for an end that has a box.
  if ((src.box && src.index < 0) || (dst.box && dst.index < 0)) return nullptr;

  auto* x = static_cast<t_jpatchline*>(object_alloc(g_line_class));
  if (!x) return nullptr;
  // The trail of midpoints is made when the cord is given some: most cords have none.
  x->patcher = p;
  // The record keeps 32-bit numbers, and 0 for an end without a box. If the index changed by being
  // narrowed, the outlet found earlier belongs to another number and is looked up again below.
  x->outletnum = int32_t(src.box ? src.index : 0);
  x->inletnum = int32_t(dst.box ? dst.index : 0);
  set_box(x, true, src.box);
  set_box(x, false, dst.box);
  if (src.box)
    x->out = x->outletnum == src.index ? src_out : jbox_getoutlet(src.box, x->outletnum);
  if (dst.box) x->in = jbox_getinlet(dst.box, x->inletnum);
  x->straightthresh = 6.0;
  // The colour stays unset while the cord follows the style: readers ask the style then (and
  // a cord that takes a colour of its own sets it).
  x->defpaintmethod = k.empty;
  // -1 stands for no place yet, so the first order update that finds the cord at place 0 differs
  // from it and is passed on.
  x->order = -1;
  // Has to be set before the cord is completed, because plug reads it to decide whether to make a
  // kernel connection.
  x->graphonly = p->p_classnamespace == names.vusk ? 1 : 0;
  if (src.box && dst.box) {
    if (complete_new(x) != 0) {
      object_free(x);
      return nullptr;
    }
  }
  if (d && unread > 0) {
    // Values go through the attribute setters, so they act as well as store: "disabled" takes away
    // the connection made just above. An entry with source, destination and hidden starts with 3
    // keys, has 1 left here, and the loop stops once hidden is read.
    for (symbol* key : {k.hidden, k.color, names.midpoints, names.disabled}) {
      if (unread <= 0) break;
      long ac = 0;
      atom* av = nullptr;
      atom one;
      if (zub::dictionary_getatoms_now(d, key, &ac, &av, &one) != ERR_NONE) continue;
      --unread;
      // The document says "color" where the attribute is called patchlinecolor; the other keys
      // share the attribute's name.
      object_attr_setvalueof(x, key == k.color ? names.patchlinecolor : key, ac, av);
    }
  }
  zub::hook(&zub::patcher::CordServices::pick_paintmethod)(x);
  link_cord(p, x);
  // Announced after the ends, the attributes and the link into the patcher are in place, so a
  // listener sees a finished cord.
  linenotify(x, names.newobject);
  // The watchpoint needs both its keys, so with fewer than two keys unread the look-ups can be
  // skipped.
  if (d && unread >= 2 && dictionary_hasentry(d, names.watchpoint_id) &&
      dictionary_hasentry(d, names.watchpoint_flags)) {
    long id = 0, flags = 0;
    dictionary_getlong(d, names.watchpoint_id, &id);
    dictionary_getlong(d, names.watchpoint_flags, &flags);
    jpatchline_addwiretap(x, id, flags);
  }
  return x;
}

// The order matters. The cord is unplugged while it still has its boxes, since
// jpatchline_patchlineupdate calls their objects. The patcher hears "free" while the cord is still
// linked and has both ends. Only then does it leave the patcher's list and the lists of its boxes,
// and last its own memory is released.
void jpatchline_free(t_jpatchline* x) {
  zub::hook(&zub::patcher::CordServices::cancel_animation)(x);
  if (x->plugged && x->box1 && x->box2) {
    // A running probe ends before the unplugging, while the outlet and inlet are still known.
    if (x->probing) jpatchline_endprobe(x);
    jpatchline_unplug(x);
  }
  linenotify(x, syms().free);
  if (x->patcher) jpatcher_unlinkline(x->patcher, reinterpret_cast<object*>(x));
  set_box(x, true, nullptr);
  set_box(x, false, nullptr);
  if (x->trail) sysmem_freeptr(x->trail);
  x->trail = nullptr;
  zub::patcher::cord_droppath(x);
  zub::patcher::cord_release_watchpoint(x);
}

long jpatchline_completeconnection(t_jpatchline* x, t_jbox* box, long index) {
  return jpatchline_completeconnection_animated(x, box, index, wiggle_ms());
}

namespace {

// The kernel's hook for the order of a patcher domain's edges: where the cord ends.
bool domain_endpoint(object* cord, double* x, double* y) {
  // The kernel passes a plain object, so the class is checked before the cast and anything but a
  // cord is answered false.
  if (!cord || !x || !y || object_class(cord) != g_line_class) return false;
  t_pt pt = zub::patcher::cord_endpoint(reinterpret_cast<t_jpatchline*>(cord), true);
  *x = pt.x;
  *y = pt.y;
  return true;
}

}  // namespace

long jpatchline_completeconnection_animated(t_jpatchline* x, t_jbox* box, long index, long ms) {
  return complete(x, box, index, ms, nullptr);
}

namespace {

// jpatchline_completeconnection_animated. `found`, when given, holds what jbox_getoutlet and
// jbox_getinlet answer for the cord's two ends (neither a stand-in box), so they are not looked
// up again.
long complete(t_jpatchline* x, t_jbox* box, long index, long ms, const FoundEnds* found) {
  if (!x) return -1;
  if (x->plugged) {
    error("jpatchline_completeconnection: connection already completed.");
    return -1;
  }
  bool growend = false, growstart = false;
  t_pt from{0, 0};
  // The new box goes to the end that is missing: to the destination if there is a source,
  // otherwise to the source. A null box means that both ends are already set and only the
  // connection is left to make.
  if (box) {
    if (x->box1) {
      growend = true;
      // The position of the loose end is taken before the box is set, because afterwards the same
      // call answers the new position. It is needed for the animation below.
      from = zub::patcher::cord_endpoint(x, true);
      // Joining the destination drops the last midpoint, the one next to that end.
      if (x->trail && x->trail->count > 0) --x->trail->count;
      set_box(x, false, box);
      x->inletnum = int32_t(index);
    } else {
      growstart = true;
      from = zub::patcher::cord_endpoint(x, false);
      // Joining the source drops the first midpoint, so the rest move forward: of three points two
      // are moved and the count becomes 2.
      if (x->trail && x->trail->count > 0) {
        std::memmove(x->trail->points, x->trail->points + 1,
                     size_t(x->trail->count - 1) * sizeof(t_pt));
        --x->trail->count;
      }
      set_box(x, true, box);
      x->outletnum = int32_t(index);
    }
  }
  if (!x->box1 || !x->box2) {
    error("jpatchline_completeeconnection: not enough information.");
    return -1;
  }
  if (!x->box2->b_bogus && !(found ? found->in : jbox_getinlet(x->box2, x->inletnum))) {
    object_error(x->box2, "%s", zub::str_tr("patchcord inlet out of range: deleting patchcord"));
    return -1;
  }
  long result;
  // plug expects both fields to be cleared, as jpatchline_plugin does before it; a failed
  // connection then leaves no ends behind that look connected.
  if (found) {
    x->out = nullptr;
    x->in = nullptr;
    result = plug(x, found->out, found->in);
  } else {
    result = jpatchline_plugin(x);
  }
  // Without a duration, an animation still running from the time the end was loose is stopped.
  if (ms == 0) {
    zub::hook(&zub::patcher::CordServices::cancel_animation)(x);
    return result;
  }
  double split = 0;
  if (growend || growstart) {
    t_pt real = zub::patcher::cord_endpoint(x, growend);
    double dx = real.x - from.x, dy = real.y - from.y;
    // Compares the squared distance between the loose end and its real place with 100, which is a
    // distance of 10: a move by 6 and 8 gives 100 and a split of 0, a move by 8 and 8 gives 128
    // and a split of 0.25.
    split = dx * dx + dy * dy <= 100 ? 0.0 : 0.25;
  }
  zub::hook(&zub::patcher::CordServices::wiggle)(x, ms, growend, growstart, from, split);
  return result;
}

}  // namespace

long jpatchline_plugin(t_jpatchline* x) {
  if (!x || !x->box1 || !x->box2) return -1;
  x->out = nullptr;
  x->in = nullptr;
  outlet* o = jbox_getoutlet(x->box1, x->outletnum);
  if (!o && x->box1->b_bogus)
    o = zub::hook(&zub::patcher::CordServices::bogus_makeoutlet)(x->box1, x->outletnum);
  void* in = jbox_getinlet(x->box2, x->inletnum);
  if (!in && x->box2->b_bogus)
    in = zub::hook(&zub::patcher::CordServices::bogus_makeinlet)(x->box2, x->inletnum);
  return plug(x, o, in);
}

namespace {

// The connection of a cord between two boxes, once its outlet and inlet are found (x->out and
// x->in cleared): jpatchline_plugin's work after the look-ups.
long plug(t_jpatchline* x, outlet* o, void* in) {
  // Nothing has been changed at this point, so the cord stays unplugged.
  if (!o || !in) return -1;
  dll* fresh = nullptr;
  // A disabled or graphonly cord skips the kernel connection but still counts as plugged and keeps
  // its ends, which is what lets disabled_set connect it later.
  if (!x->disabled && !x->graphonly) {
    if (outlet_add(o, in) != 0) {
      object_error(jbox_getobject(x->box1), "%s",
                   zub::format_tr("error connecting outlet %d to %s inlet %d",
                                  int(x->outletnum + 1),
                                  object_classname(jbox_getobject(x->box2))->name,
                                  int(x->inletnum + 1))
                       .c_str());
      return -1;
    }
    // outlet_add gives back only a status, so the new connection is found again by its target in
    // order to be placed among the others.
    for (dll* c = o->connections; c; c = c->next)
      if (c->target == in) {
        fresh = c;
        break;
      }
  }
  x->plugged = 1;
  x->out = o;
  x->in = in;
  // The id and flags in the record can be there before the cord is connected; the watchpoint
  // itself is attached now that there are ends.
  if (x->wiretap_flags) jpatchline_addwiretap(x, x->wiretap_id, x->wiretap_flags);
  zub::hook(&zub::patcher::CordServices::pick_paintmethod)(x);
  // The only connection of its outlet is in its place already (read as the search above reads
  // the list): placing it would take the scheduler's region for nothing.
  if (fresh && (fresh->prev || fresh->next || o->connections != fresh))
    place_new_connection(x->box1, o, fresh);
  zub::hook(&zub::patcher::CordServices::straightenends)(x);
  jpatchline_notifychanged(x);
  // Kind 1 tells the two objects that the cord is connected. It comes last, when out, in and
  // plugged are set.
  jpatchline_patchlineupdate(x, 1);
  return 0;
}

// jpatchline_completeconnection for a cord jpatchline_new has just made between two boxes, whose
// x->out and x->in hold what jbox_getoutlet and jbox_getinlet answer for its ends: unless a
// stand-in box makes its missing ends on the way, they are not looked up twice more.
long complete_new(t_jpatchline* x) {
  // The ends are copied before complete clears them in the record. A null outlet is passed on as
  // it is and makes plug fail, and a null inlet is reported by complete.
  const FoundEnds found{x->out, x->in};
  if (x->box1->b_bogus || x->box2->b_bogus) return jpatchline_completeconnection(x, nullptr, 0);
  return complete(x, nullptr, 0, wiggle_ms(), &found);
}

}  // namespace

// Safe to call on a cord that is not connected: it then only announces a change. The boxes stay
// set, so the cord can be plugged in again.
long jpatchline_unplug(t_jpatchline* x) {
  if (!x) return 0;
  if (x->out && x->in) {
    x->plugged = 0;
    // The objects hear of the disconnection, kind 0, before the ends are removed and cleared.
    jpatchline_patchlineupdate(x, 0);
    if (!x->disabled && !x->graphonly) outlet_rm(x->out, x->in);
    x->out = nullptr;
    x->in = nullptr;
  }
  jpatchline_notifychanged(x);
  return 0;
}

// Tells the objects of both boxes about the cord: kind 1 after connecting, 0 when disconnecting, 2
// for its order among the outlet's connections. Objects without the method are passed over, and
// one connected to itself is called twice.
long jpatchline_patchlineupdate(t_jpatchline* x, long kind) {
  if (!x || !x->box1 || !x->box2) return -1;
  // An order update is passed on only if the place has changed: a cord remembered at 2 and still
  // at 2 returns here.
  if (kind == 2 && x->out) {
    long order = outlet_getorder(x->out, x->in);
    if (order == x->order) return 0;
    x->order = int32_t(order);
  }
  static symbol* const sel = gensym("patchlineupdate");
  object* so = jbox_getobject(x->box1);
  object* dob = jbox_getobject(x->box2);
  for (object* o : {so, dob}) {
    if (method m = zgetfn(o, sel))
      zub::invoke<long>(m, o, x, kind, so, long(x->outletnum), dob, long(x->inletnum));
  }
  return 0;
}

// The inlet pointer says which inlet the cord is on, and the number follows from it. After inlets
// were added or removed, the pointer is searched for in the box and its new position stored: an
// inlet that moved from 1 to 2 makes inletnum 2. The cord must be plugged, as the pointer means
// nothing otherwise.
void jpatchline_updateinletnum(t_jpatchline* x, long redraw) {
  if (!x || !x->plugged || !x->box2) return;
  long n = jbox_numinlets(x->box2);
  for (long i = 0; i < n; ++i) {
    if (jbox_getinlet(x->box2, i) == x->in) {
      x->inletnum = int32_t(i);
      if (redraw) jpatchline_notifychanged(x);
      return;
    }
  }
  error("jpatchline_updateinletnum: inlet not found");
}

// The same for the source end: x->out is kept and outletnum is found again from it.
void jpatchline_updateoutletnum(t_jpatchline* x, long redraw) {
  if (!x || !x->plugged || !x->box1) return;
  long n = jbox_numoutlets(x->box1);
  for (long i = 0; i < n; ++i) {
    if (jbox_getoutlet(x->box1, i) == x->out) {
      x->outletnum = int32_t(i);
      if (redraw) jpatchline_notifychanged(x);
      return;
    }
  }
  error("jpatchline_updateoutletnum: outlet not found");
}

void jpatchline_setcolor(t_jpatchline* x, t_jrgba* c) {
  if (!x || !c) return;
  // The colour is stored before the notice goes out, because a view that reads it at once has to
  // get the new one. From here on the cord no longer follows the style.
  x->patchlinecolor = *c;
  x->owncolor = 1;
  linenotify(x, syms().color);
}

void jpatchline_notifychanged(t_jpatchline* x) {
  if (!x) return;
  // The stored path is dropped before anyone is told, so that a redraw caused by the notice works
  // out a new one.
  zub::patcher::cord_droppath(x);
  linenotify(x, cord_names().linechanged);
}

namespace {

// Most keys a cord's dictionary has: source, destination, hidden, color, midpoints,
// watchpoint_id, watchpoint_flags, disabled, order.
constexpr long kCordKeysMost = 9;

bool patcher_imprinted(t_jpatcher* p) {
  static symbol* const imprint = gensym("imprint");
  // Tests that the patcher has the attribute before reading its value.
  return p && object_attr_get(p, imprint) && object_attr_getlong(p, imprint);
}

// The cord's keys and values in their written order, as (key, value) atom pairs into `pairs`
// (room for kCordKeysMost): array values are arrays made for the cord alone. A cord without
// both boxes has none; a key whose array cannot be made is left out, as its append would be.
// Answers the number of atoms set.
long cord_pairs(t_jpatchline* x, const zub::patcher::CordImprint& imprint, atom* pairs) {
  // Defaults are left out to keep an entry short: an ordinary cord gives only source and
  // destination, which is two pairs and an answer of 4. All nine keys need 18 atoms, so a new key
  // also means raising kCordKeysMost.
  if (!x->box1 || !x->box2) return 0;
  const zub::patcher::Syms& k = zub::patcher::syms();
  long n = 0;
  auto put_long = [&](symbol* key, long value) {
    atom_setsym(&pairs[n], key);
    atom_setlong(&pairs[n + 1], int32_t(value));
    n += 2;
  };
  auto put_array = [&](symbol* key, long ac, atom* av) {
    // Made as the arrays of a dictionary's appends are; a cord's hold names and numbers only,
    // so nothing in them is linked to them.
    atomarray* arr = zub::atomarray_new_whole(ac, av, ATOMARRAY_OWNS_OBJECTS, false);
    if (!arr) return;
    atom_setsym(&pairs[n], key);
    atom_setobj(&pairs[n + 1], &arr->ob);
    n += 2;
  };
  atom a[2];
  atom_setsym(&a[0], x->box1->b_id);
  atom_setlong(&a[1], x->outletnum);
  put_array(k.source, 2, a);
  atom_setsym(&a[0], x->box2->b_id);
  atom_setlong(&a[1], x->inletnum);
  put_array(k.destination, 2, a);
  if (x->hidden) put_long(k.hidden, 1);
  // A colour that follows the style is written only for an imprinted patcher; the colour the style
  // gives at this moment is then fixed in the entry.
  if (x->owncolor || imprint.of(x->patcher)) {
    t_jrgba col = x->owncolor ? x->patchlinecolor : style_cordcolor(x->patcher);
    atom c[4];
    atom_setfloat(&c[0], col.red);
    atom_setfloat(&c[1], col.green);
    atom_setfloat(&c[2], col.blue);
    atom_setfloat(&c[3], col.alpha);
    put_array(k.color, 4, c);
  }
  if (x->trail && x->trail->count > 0) {
    std::vector<atom> pts(size_t(x->trail->count) * 2);
    for (int32_t i = 0; i < x->trail->count; ++i) {
      atom_setfloat(&pts[2 * size_t(i)], x->trail->points[i].x);
      atom_setfloat(&pts[2 * size_t(i) + 1], x->trail->points[i].y);
    }
    put_array(cord_names().midpoints, long(pts.size()), pts.data());
  }
  if (x->wiretap) {
    put_long(cord_names().watchpoint_id, wiretap_get_id(x->wiretap));
    put_long(cord_names().watchpoint_flags, wiretap_get_flags(x->wiretap));
  }
  if (x->disabled) put_long(k.disabled, 1);
  // The order is written only if the outlet has several connections, as a single one needs no
  // place. A negative answer means no place was found and is left out.
  if (x->out && x->in && outlet_hasmultipleconnections(x->out)) {
    long order = outlet_getorder(x->out, x->in);
    if (order >= 0) put_long(cord_names().order, order);
  }
  return n;
}

// Appends the pairs one by one to a dictionary that may hold anything. The arrays hold no
// object, so none can close a circle: they are stored without the check's walk, and one that
// cannot be stored is freed.
void append_pairs(dictionary* d, atom* pairs, long n) {
  // Keys stand at even places and values after them, so the loop goes in steps of two. Plain
  // numbers are copied as atoms, while arrays change hands.
  for (long i = 0; i < n; i += 2) {
    symbol* key = pairs[i].value.w_sym;
    atom& value = pairs[i + 1];
    if (value.type != ATYPE_OBJECT) {
      dictionary_appendatom(d, key, &value);
    } else {
      auto* arr = reinterpret_cast<atomarray*>(value.value.w_obj);
      if (zub::dictionary_append_madearray(d, key, arr) != ERR_NONE) object_free(arr);
    }
  }
}

}  // namespace

namespace zub::patcher {

// Asks once whether the patcher is imprinted, so writing many cords of the same patcher does not
// repeat the attribute look-up.
CordImprint::CordImprint(t_jpatcher* p) : patcher_(p), imprinted_(patcher_imprinted(p)) {}

// The kept answer holds only for the patcher it was asked of; for another one the attribute is
// read again.
bool CordImprint::of(t_jpatcher* p) const {
  return p == patcher_ ? imprinted_ : patcher_imprinted(p);
}

// Meant to be called twice for a cord some steps before it is written: first for the record
// itself, then with ends for what the record points to, which reads fields the first call has
// fetched. These are hints to the processor and change no result.
void cord_write_prefetch(const t_jpatchline* x, bool ends) {
  if (!ends) {
    // The fields cord_pairs reads lie on three lines of the record.
    __builtin_prefetch(&x->box1);
    __builtin_prefetch(&x->trail);
    __builtin_prefetch(&x->hidden);
    return;
  }
  if (x->box1) __builtin_prefetch(&x->box1->b_id);
  if (x->box2) __builtin_prefetch(&x->box2->b_id);
  if (x->out) __builtin_prefetch(&x->out->connections);
}

// For a dictionary just made for this cord, which must be empty and not yet shared. For a
// dictionary that may hold something, use jpatchline_appendtodictionary.
void cord_write_new(t_jpatchline* x, dictionary* d, const CordImprint& imprint) {
  atom pairs[2 * kCordKeysMost];
  long n = cord_pairs(x, imprint, pairs);
  if (n == 0) return;
  // Nobody holds `d` and it holds nothing: it is filled at once, without the look-ups and
  // checks of appends to any dictionary, and its arrays are linked to it together.
  if (!zub::dictionary_fill_new(d, pairs, n, false)) {
    append_pairs(d, pairs, n);  // links what it stores
    return;
  }
  object* links[2 * kCordKeysMost];
  long linked = 0;
  // The values are at the odd places. Each array gives two entries in links, the array and its
  // holder: an ordinary cord has arrays at 1 and 3, so linked is 2 and four entries are filled.
  for (long i = 1; i < n; i += 2)
    if (pairs[i].type == ATYPE_OBJECT) {
      links[2 * linked] = pairs[i].value.w_obj;
      links[2 * linked + 1] = &d->ob;
      ++linked;
    }
  zub::holders_link_pairs(links, linked);
}

}  // namespace zub::patcher

// Makes the same pairs as cord_write_new but appends them one by one, so the dictionary may hold
// other keys already. A cord that lacks a box writes nothing.
void jpatchline_appendtodictionary(t_jpatchline* x, dictionary* d) {
  if (!x || !d || !x->box1 || !x->box2) return;
  atom pairs[2 * kCordKeysMost];
  long n = cord_pairs(x, zub::patcher::CordImprint(x->patcher), pairs);
  append_pairs(d, pairs, n);
}

// Finds the type of the outlet that really sends. An outlet that only passes on what an inlet
// receives is followed back to the first outlet connected to that inlet, and so on. The owner is
// set only when at least one step is made, and the ordinal only when the search ends at a real
// outlet.
symbol* outlet_gets2(outlet* o, object** owner, long* ordinal) {
  // The limit of 256 steps ends the walk if pass-through outlets form a circle; the answer is then
  // null.
  for (int guard = 0; o && guard < 256; ++guard) {
    inlet* through = zub::outlet_passthrough(o);
    if (!through) {
      if (ordinal) *ordinal = outlet_ordinal(o);
      return o->type;
    }
    if (!zub::is_inlet(through)) return nullptr;
    outlet* next = nullptr;
    for (dll* c = through->connected; c; c = c->in_next)
      if (zub::is_outlet(c->from)) {
        next = c->from;
        break;
      }
    if (!next) return nullptr;
    o = next;
    if (owner) *owner = o->owner;
  }
  return nullptr;
}

// Like outlet_gets2, but n chooses among several sources: at each inlet the first outlet at
// position n or later is followed. With an outlet, something else and another outlet connected, 0
// gives the first outlet and 1 and 2 both give the last.
symbol* outlet_gets2_nth(outlet* o, long n, object** owner, symbol** type, long* ordinal,
                         long flag) {
  if (!o) return nullptr;
  // An outlet that passes nothing through has one source, so an n above 0 answers null unless the
  // flag is set. This is what ends the loop in jpatchline_istype.
  if (!zub::outlet_passthrough(o) && n != 0 && !flag) return nullptr;
  for (int guard = 0; o && guard < 256; ++guard) {
    inlet* through = zub::outlet_passthrough(o);
    if (!through) {
      if (type) *type = o->type;
      if (ordinal) *ordinal = outlet_ordinal(o);
      return o->type;
    }
    if (!zub::is_inlet(through)) return nullptr;
    outlet* next = nullptr;
    long pos = 0;
    for (dll* c = through->connected; c; c = c->in_next, ++pos)
      if (pos >= n && zub::is_outlet(c->from)) {
        next = c->from;
        break;
      }
    if (!next) return nullptr;
    o = next;
    if (owner) *owner = o->owner;
  }
  return nullptr;
}

symbol* jpatchline_gettype(t_jpatchline* x) {
  if (!x) return nullptr;
  // The outlet decides the type if there is one; the inlet's type is used only for a cord without
  // an outlet.
  if (x->out) return outlet_gets2(x->out, nullptr, nullptr);
  if (x->in && zub::is_inlet(x->in)) return static_cast<inlet*>(x->in)->type;
  return nullptr;
}

long jpatchline_istype(t_jpatchline* x, symbol* type) {
  if (!x) return 0;
  if (!x->out) return x->in && zub::is_inlet(x->in) && static_cast<inlet*>(x->in)->type == type;
  // Tries the sources one after another until one has the type asked for or none is left. The
  // limit of 1024 bounds the search.
  for (long n = 0; n < 1024; ++n) {
    symbol* t = nullptr;
    if (!outlet_gets2_nth(x->out, n, nullptr, &t, nullptr, 0) && !t) return 0;
    if (t == type) return 1;
  }
  return 0;
}

// The new dictionary belongs to the caller, who frees it as jpatcher_connectobj_withlineformat
// does. A cord that follows the style gives no colour, so the cord that takes the formatting keeps
// following its own.
dictionary* jpatchline_getformatting(t_jpatchline* x) {
  if (!x) return nullptr;
  dictionary* d = dictionary_new();
  if (x->owncolor) {
    atom c[4];
    atom_setfloat(&c[0], x->patchlinecolor.red);
    atom_setfloat(&c[1], x->patchlinecolor.green);
    atom_setfloat(&c[2], x->patchlinecolor.blue);
    atom_setfloat(&c[3], x->patchlinecolor.alpha);
    dictionary_appendatoms(d, gensym("patchlinecolor"), 4, c);
  }
  dictionary_appendlong(d, gensym("disabled"), x->disabled);
  dictionary_appendlong(d, gensym("hidden"), x->hidden);
  return d;
}

// Keys that are absent leave the cord as it is. The values go through the attributes, so
// "disabled" also removes or adds the kernel connection.
void jpatchline_applyformatting(t_jpatchline* x, dictionary* d) {
  if (!x || !d) return;
  for (const char* key : {"patchlinecolor", "hidden", "disabled"}) {
    long ac = 0;
    atom* av = nullptr;
    if (dictionary_getatoms(d, gensym(key), &ac, &av) == ERR_NONE)
      object_attr_setvalueof(x, gensym(key), ac, av);
  }
}

// Frees the cord if the outlet or inlet in the atom is one of its ends. The atom and the unused
// arguments give it the form of a callback for a walk over cords.
long jpatcher_freelineifattached(t_jpatchline* x, void*, void*, atom* a) {
  if (!x || !a) return 0;
  void* io = atom_getobj(a);
  if (io && (x->out == io || x->in == io)) object_free(x);
  return 0;
}

long jpatcher_freelinesconnectedto(t_jpatcher* p, t_jbox* b, long flag, void* io) {
  if (!p || !b || !io) return 0;
  atom a;
  atom_setobj(&a, io);
  // The box's own cord list: the cords attached elsewhere are not looked at.
  std::vector<t_jpatchline*> lines;
  for (size_t i = 0; i < box_line_count(b); ++i) lines.push_back(box_line_at(b, i));
  for (t_jpatchline* x : lines) jpatcher_freelineifattached(x, nullptr, nullptr, &a);
  if (flag) {
    // The outlet or inlet goes only after its cords, since unplugging them still uses it. The
    // box's inlets and outlets are then worked out again, the remaining cords updated and the
    // views told.
    object_free(io);
    jbox_io(b);
    update_attached(b);
    jpatcher_boxnotify(p, b, syms().inletoutlet);
    jbox_redraw(b);
  }
  return 0;
}

void jpatchline_set_hidden(t_jpatchline* x, long hidden) {
  atom a;
  atom_setlong(&a, int32_t(hidden));
  // Set through the attribute and not in the record, so that the patcher is notified as for any
  // other change.
  object_attr_setvalueof(x, syms().hidden, 1, &a);
}

void jpatchline_set_color(t_jpatchline* x, t_jrgba* c) { jpatchline_setcolor(x, c); }
namespace {
// A live cord: the record readers answer nothing for anything else.
bool is_cord(const void* x) { return x && object_class(const_cast<void*>(x)) == g_line_class; }
}  // namespace

t_jbox* jpatchline_get_box1(t_jpatchline* x) { return is_cord(x) ? x->box1 : nullptr; }
t_jbox* jpatchline_get_box2(t_jpatchline* x) { return is_cord(x) ? x->box2 : nullptr; }
// 0 is also the number of the first outlet, so an answer of 0 does not prove that the argument was
// a cord.
long jpatchline_get_outletnum(t_jpatchline* x) { return is_cord(x) ? x->outletnum : 0; }
long jpatchline_get_inletnum(t_jpatchline* x) { return is_cord(x) ? x->inletnum : 0; }

// Walks the patcher's list from the start at each call, so stepping through all cords this way
// takes time that grows with the square of their number. Empty entries are passed over.
t_jpatchline* jpatchline_get_nextline(t_jpatchline* x) {
  if (!is_cord(x) || !x->patcher || !x->patcher->p_lines) return nullptr;
  bool found = false;
  for (llelem* e = x->patcher->p_lines->head; e; e = e->next) {
    if (!e->thing) continue;
    if (found) return static_cast<t_jpatchline*>(e->thing);
    if (e->thing == x) found = true;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The patcher's cord operations

long jpatcher_newpatchline(t_jpatcher* p, symbol*, long argc, atom* argv, atom* rv) {
  // Expects a dictionary that wraps the cord's own under "patchline". The return value is 0 in any
  // case; whether a cord was made is seen only in rv, which then holds a null object if not.
  const Syms& k = syms();
  object* made = nullptr;
  if (p && argc > 0 && argv[0].type == ATYPE_OBJECT && argv[0].value.w_obj &&
      object_classname(argv[0].value.w_obj) == k.dictionary) {
    object* entry = nullptr;
    if (dictionary_getdictionary(reinterpret_cast<dictionary*>(argv[0].value.w_obj), k.patchline,
                                 &entry) == ERR_NONE &&
        entry) {
      atom a[2];
      atom_setobj(&a[0], p);
      atom_setobj(&a[1], entry);
      made = static_cast<object*>(object_new_typed(k.nobox, k.jpatchline, 2, a));
    }
  }
  if (rv) atom_setobj(rv, made);
  return 0;
}

// The connecting functions below come through here. A connection between the same outlet and inlet
// that exists already is refused with null. The atoms are in the order jpatchline_new reads
// without a dictionary, and the new cord is kept as the patcher's last line.
t_jpatchline* jpatcher_doconnectobj(t_jpatcher* p, t_jbox* src, long outletnum, t_jbox* dst,
                                   long inletnum) {
  if (!p || !src || !dst) return nullptr;
  if (jpatcher_getpatchline(p, src, outletnum, dst, inletnum)) return nullptr;
  atom a[5];
  atom_setobj(&a[0], p);
  atom_setobj(&a[1], src);
  atom_setlong(&a[2], int32_t(outletnum));
  atom_setobj(&a[3], dst);
  atom_setlong(&a[4], int32_t(inletnum));
  auto* x = static_cast<t_jpatchline*>(object_new_typed(syms().nobox, syms().jpatchline, 5, a));
  if (x) p->p_lastline = reinterpret_cast<object*>(x);
  return x;
}

long jpatcher_connectobj(t_jpatcher* p, t_jbox* src, long outletnum, t_jbox* dst, long inletnum,
                         void*, int16_t color, int16_t hidden) {
  t_jpatchline* x = jpatcher_doconnectobj(p, src, outletnum, dst, inletnum);
  if (!x) return -1;
  // Colour index 0 means no colour of its own, so the cord follows the style. Colour and hidden
  // are set only after the cord is connected.
  if (color) {
    t_jrgba c;
    set_jrgba_from_boxcolor_index(color, &c);
    jpatchline_setcolor(x, &c);
  }
  if (hidden) jpatchline_set_hidden(x, 1);
  return 0;
}

namespace {

t_jbox* connect_box(t_jpatcher* p, const atom& a) {
  if (a.type == ATYPE_OBJECT) return is_box(a.value.w_obj) ? reinterpret_cast<t_jbox*>(a.value.w_obj)
                                                          : nullptr;
  // A number names a box by its place in the patcher, as jpatcher_getnthobject counts it.
  if (a.type == ATYPE_LONG) return jpatcher_getnthobject(p, a.value.w_long);
  return nullptr;
}

bool patchline_is_number(const atom& a) { return a.type == ATYPE_LONG; }

}  // namespace

long jpatcher_connect(t_jpatcher* p, symbol*, long argc, atom* argv) {
  // The form is checked before any box is looked up: box, number, box, number and perhaps one more
  // number, where a box is an object or an index. A box that is of the right form but does not
  // exist is refused later by jpatcher_doconnectobj.
  if (!p || argc < 4 || !argv || !patchline_is_number(argv[1]) || !patchline_is_number(argv[3]) ||
      (argv[0].type != ATYPE_OBJECT && argv[0].type != ATYPE_LONG) ||
      (argv[2].type != ATYPE_OBJECT && argv[2].type != ATYPE_LONG) ||
      (argc > 4 && !patchline_is_number(argv[4]))) {
    object_error(p, "patcher: connect: invalid arguments");
    return -1;
  }
  t_jbox* src = connect_box(p, argv[0]);
  t_jbox* dst = connect_box(p, argv[2]);
  int16_t color = 0, hidden = 0;
  // The fifth number has two uses: -1 hides the cord, while 3 keeps it visible with colour index
  // 3. When it is given, the patcher's setting for hiding new objects is not asked.
  if (argc > 4) {
    int16_t v = int16_t(argv[4].value.w_long);
    if (v < 0)
      hidden = 1;
    else
      color = v;
  } else {
    hidden = p->p_hidenewobjects ? 1 : 0;
  }
  return jpatcher_connectobj(p, src, argv[1].value.w_long, dst, argv[3].value.w_long, nullptr,
                             color, hidden);
}

long jpatcher_connectobj_withlineformat(t_jpatcher* p, t_jbox* src, long outletnum, t_jbox* dst,
                                        long inletnum, t_jpatchline* format) {
  // The formatting goes through a temporary dictionary, which is freed here. Without a format cord
  // the new one keeps its defaults.
  t_jpatchline* x = jpatcher_doconnectobj(p, src, outletnum, dst, inletnum);
  if (!x) return -1;
  if (format) {
    if (dictionary* d = jpatchline_getformatting(format)) {
      jpatchline_applyformatting(x, d);
      object_free(d);
    }
  }
  return 0;
}

// Compares the objects inside the boxes, where jpatcher_findpatchline compares the boxes
// themselves. A cord with a loose end never matches.
long jpatcher_findline(t_jpatchline* x, atom* argv) {
  if (!x || !argv || !x->box1 || !x->box2) return 0;
  return jbox_getobject(x->box1) == atom_getobj(&argv[0]) &&
         x->outletnum == atom_getlong(&argv[1]) &&
         jbox_getobject(x->box2) == atom_getobj(&argv[2]) && x->inletnum == atom_getlong(&argv[3]);
}

long jpatcher_findpatchline(t_jpatchline* x, t_jbox* src, long outletnum, t_jbox* dst,
                            long inletnum) {
  return x && x->box1 == src && x->outletnum == outletnum && x->box2 == dst &&
         x->inletnum == inletnum;
}

long jpatcher_linefromobjects_cb(t_jpatchline* x, object* src, object* dst, long outletnum) {
  if (!x || !x->box1 || !x->box2) return 0;
  // The inlet is not compared, so several cords from the same outlet to the same object all match.
  return jbox_getobject(x->box1) == src && jbox_getobject(x->box2) == dst &&
         x->outletnum == outletnum;
}

namespace {

// The first cord whose two objects and ends are those of the atoms (object, outlet, object,
// inlet); null while the message debugger steps, or without cords.
t_jpatchline* patchline_matching(t_jpatcher* p, long argc, atom* argv) {
  if (!p || !p->p_lines || zub::g_msg_debug_intraceloop.load() || argc < 4 || !argv)
    return nullptr;
  for (llelem* e = p->p_lines->head; e; e = e->next) {
    auto* x = static_cast<t_jpatchline*>(e->thing);
    if (jpatcher_findline(x, argv)) return x;
  }
  return nullptr;
}

}  // namespace

long jpatcher_disconnect(t_jpatcher* p, symbol*, long argc, atom* argv) {
  t_jpatchline* x = patchline_matching(p, argc, argv);
  if (!x) return -1;
  // Freeing the cord also unplugs it and takes it out of the patcher and its boxes.
  object_free(x);
  return 0;
}

long jpatcher_sendpatchline(t_jpatcher* p, symbol*, long argc, atom* argv) {
  t_jpatchline* x = patchline_matching(p, argc, argv);
  if (!x || argc < 5 || argv[4].type != ATYPE_SYMBOL) return -1;
  // The first four atoms name the cord, the fifth is the message and the rest are its arguments:
  // with seven atoms two are passed on.
  typedmess(x, argv[4].value.w_sym, argc - 5, argv + 5);
  return 0;
}

t_jpatchline* jpatcher_getpatchline(t_jpatcher* p, t_jbox* src, long outletnum, t_jbox* dst,
                                   long inletnum) {
  if (!p || !src || !dst) return nullptr;
  // The smaller cord list of the two boxes is searched.
  t_jbox* b = box_line_count(src) <= box_line_count(dst) ? src : dst;
  // A cord with both boxes stands in both lists, so either list is enough to find it. With 2 cords
  // on one box and 40 on the other, at most 2 are looked at.
  for (size_t i = 0; i < box_line_count(b); ++i) {
    t_jpatchline* x = box_line_at(b, i);
    if (x->box1 == src && x->outletnum == outletnum && x->box2 == dst && x->inletnum == inletnum)
      return x;
  }
  return nullptr;
}

// Collects the cords that have at least one end among the given boxes. With none the answer is
// still 0, with a count of 0 and a null array; otherwise the array is new memory for the caller.
long jpatcher_getsemiconnectedlines(t_jpatcher* p, long count, atom* boxes, long* outcount,
                                    atom** outlines) {
  if (!p || !outcount || !outlines) return -1;
  *outcount = 0;
  *outlines = nullptr;
  if (jpatcher_box_pushtemp(p) != 0) return -1;
  // Marking the boxes first makes the test for each cord a look at a flag, instead of a search
  // through the given boxes.
  jpatcher_box_marktemp(p, count, boxes);
  std::vector<t_jpatchline*> found;
  if (p->p_lines)
    for (llelem* e = p->p_lines->head; e; e = e->next) {
      auto* x = static_cast<t_jpatchline*>(e->thing);
      if (x && ((x->box1 && jbox_ismarked(x->box1)) || (x->box2 && jbox_ismarked(x->box2))))
        found.push_back(x);
    }
  // The mark ends before any of the returns below, so a successful push is always matched by a
  // pop.
  jpatcher_box_poptemp(p);
  if (found.empty()) return 0;
  *outlines = static_cast<atom*>(sysmem_newptr(found.size() * sizeof(atom)));
  if (!*outlines) return -1;
  for (size_t i = 0; i < found.size(); ++i) atom_setobj(&(*outlines)[i], found[i]);
  *outcount = long(found.size());
  return 0;
}

object* jpatcher_get_firstline(t_jpatcher* p) {
  if (!p || !p->p_lines) return nullptr;
  for (llelem* e = p->p_lines->head; e; e = e->next)
    if (e->thing) return static_cast<object*>(e->thing);
  return nullptr;
}

t_pt zub::patcher::cord_endpoint(t_jpatchline* x, bool end) {
  // The point is 0, 0 unless the geometry service sets it.
  t_pt pt{0, 0};
  zub::hook(&zub::patcher::CordServices::endpoint)(x, end, &pt);
  return pt;
}
