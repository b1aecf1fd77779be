/*
 * Answers questions about sets of boxes and cords in a patcher, and filters, orders, walks and
 * scales them. Boxes travel as arrays of object atoms: the filters compact the caller's array in
 * place and lower its count, the sorts rewrite it in place, and the searches for cords, connected
 * boxes and neighbours hand back a newly allocated array. The filters share one loop,
 * jpatcher_apply_selector, which passes each box and the query's data to a small sel_ function.
 * The cord queries and the z-order sort read box marks that hold only between a push and a pop of
 * the patcher's temporary marks, while jpatcher_findconnected saves and restores the same mark
 * fields itself. The scaling functions are callbacks run by jpatcher_iterate.
 */
#include "patcher/queries.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/path.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/patcherquery.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/boxio.h"
#include "patcher/internal.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "patcher/services.h"

using namespace zub::patcher;

namespace {

// Gives null for an atom that is no object, for a null object and for an object that is no box, so
// callers can pass mixed atoms and test one pointer. The type is checked first because the union
// member is meaningful only for an object atom.
t_jbox* queries_box_of(const atom& a) {
  if (a.type != ATYPE_OBJECT || !a.value.w_obj) return nullptr;
  return is_box(a.value.w_obj) ? reinterpret_cast<t_jbox*>(a.value.w_obj) : nullptr;
}

// A new array of object atoms for the things, or null (count 0) when there are none.
long answer_array(const std::vector<void*>& things, long* outcount, atom** out) {
  *outcount = 0;
  *out = nullptr;
  // An empty answer is a success: callers must look at the count or the null pointer, not at the
  // result, to tell that nothing was found.
  if (things.empty()) return 0;
  *out = static_cast<atom*>(sysmem_newptr(things.size() * sizeof(atom)));
  if (!*out) return -1;
  for (size_t i = 0; i < things.size(); ++i) atom_setobj(&(*out)[i], things[i]);
  *outcount = long(things.size());
  return 0;
}

using Step = long (*)(t_jpatchline*, t_jpatchline_collect*);

// The cords of the patcher, in cord-list order, that the steps take while the set is marked:
// counted first, so that the answer has exactly their room.
long connected_lines(t_jpatcher* p, long count, atom* boxes, long* outcount, atom** outlines,
                     Step counter, Step getter) {
  // The outputs are cleared before the patcher is checked, so after any later failure the caller
  // still sees count 0 and a null array.
  if (!outcount || !outlines) return -1;
  *outcount = 0;
  *outlines = nullptr;
  if (!p) return -1;
  // A failed push has nothing to undo, so this is the last exit that may skip the pop below.
  if (jpatcher_box_pushtemp(p) != 0) return -1;
  jpatcher_box_marktemp(p, count, boxes);
  // One record serves both passes. In the first pass count is a tally and array stays null; in the
  // second pass count is the next free slot and capacity is the limit.
  t_jpatchline_collect r{0, nullptr, 0};
  if (p->p_lines)
    for (llelem* e = p->p_lines->head; e; e = e->next)
      if (e->thing) counter(static_cast<t_jpatchline*>(e->thing), &r);
  long result = 0;
  if (r.count > 0) {
    // The tally becomes the capacity and count restarts at 0. With three matching cords, capacity
    // is 3 and the getter fills slots 0, 1 and 2, leaving count at 3 again.
    r.capacity = r.count;
    r.count = 0;
    r.array = static_cast<atom*>(sysmem_newptr(size_t(r.capacity) * sizeof(atom)));
    if (!r.array) {
      result = -1;
    } else {
      // The marks have not changed since the counting pass, so the paired getter takes the same
      // cords that the counter saw.
      for (llelem* e = p->p_lines->head; e; e = e->next)
        if (e->thing) getter(static_cast<t_jpatchline*>(e->thing), &r);
      *outlines = r.array;
      *outcount = r.count;
    }
  }
  // Reached after a failed allocation too, which is why that case sets result instead of
  // returning: the pushed mark state has to be popped on every path from here up to the push.
  jpatcher_box_poptemp(p);
  return result;
}

// box1 is the end where the cord leaves a box and box2 the end where it enters one. A cord with a
// missing end counts as unmarked at that end.
bool src_marked(t_jpatchline* x) { return x->box1 && jbox_ismarked(x->box1); }
bool dst_marked(t_jpatchline* x) { return x->box2 && jbox_ismarked(x->box2); }

long count_if(bool take, t_jpatchline_collect* r) {
  if (take && r) ++r->count;
  return 0;
}

// The capacity test keeps the write inside the array even if more cords match than were counted.
// The return value is 0 whether or not the cord was taken.
long get_if(bool take, t_jpatchline* x, t_jpatchline_collect* r) {
  if (take && r && r->array && r->count < r->capacity) atom_setobj(&r->array[r->count++], x);
  return 0;
}

// The centre of inlet or outlet n of the box in the view, in patcher coordinates.
t_pt queries_io_centre(t_jbox* b, object* view, long n, bool outlet) {
  // The placement is relative to the box, so the box's own rectangle in the same view is added. A
  // box at x 100 with an inlet at offset 10 and width 8 has its centre at 100 + 10 + 4 = 114.
  t_rect io{0, 0, 0, 0};
  double measure = 0;
  jbox_ioplacement(b, view, n, &io, &measure, outlet ? 1 : 0);
  t_rect r{0, 0, 0, 0};
  jbox_get_rect_for_view(b, view, &r);
  return t_pt{r.x + io.x + io.width / 2, r.y + io.y + io.height / 2};
}

// ---- selector records ----

struct ConnectRecord {
  t_jbox* other;
  long index;
};

long sel_outletcanconnect(t_jpatcher*, t_jbox* b, void* data) {
  auto* r = static_cast<ConnectRecord*>(data);
  return jbox_outletcanconnect(b, r->other, r->index);
}

long sel_inletcanconnect(t_jpatcher*, t_jbox* b, void* data) {
  auto* r = static_cast<ConnectRecord*>(data);
  return jbox_inletcanconnect(b, r->other, r->index);
}

// Holds the point by value, since the selector needs an address to pass on for each box.
struct PointRecord {
  symbol* name;
  t_pt pt;
};

long sel_ptintersects(t_jpatcher*, t_jbox* b, void* data) {
  auto* r = static_cast<PointRecord*>(data);
  return jbox_intersectspt(b, r->name, &r->pt);
}

struct RectRecord {
  symbol* name;
  t_rect rect;
};

long sel_rectintersects(t_jpatcher*, t_jbox* b, void* data) {
  auto* r = static_cast<RectRecord*>(data);
  return jbox_intersectsrect(b, r->name, &r->rect);
}

struct VerticalRecord {
  double y;
  int32_t above;
  int32_t top;
};

long sel_vertical(t_jpatcher*, t_jbox* b, void* data) {
  auto* r = static_cast<VerticalRecord*>(data);
  // Works on the patching rectangle only. "Above" is strict and "below" includes the line, so a
  // box on the line falls on one side: with y 100, a box at y 80 and height 20 has its bottom edge
  // at 100 and counts as below.
  const t_rect& pr = b->b_patching_rect;
  const double edge = r->top ? pr.y : pr.y + pr.height;
  return r->above ? (edge < r->y ? 1 : 0) : (edge >= r->y ? 1 : 0);
}

// op 0 tests equality of the whole value list, -1 tests less than, and 1 tests the opposite of
// less than; negate turns the answer round. values still belongs to the caller and must outlive
// the filter run.
struct QueryRecord {
  symbol* attr;
  int32_t op;
  int32_t negate;
  long count;
  atom* values;
};

// Same type and the whole value: 1 and 1.0 differ, and so do two floats that differ in any bit.
bool same_atom(const atom& a, const atom& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case ATYPE_LONG: return a.value.w_long == b.value.w_long;
    // Compared by bits, so 0.0 and -0.0 differ, while a NaN matches a NaN with the same bits,
    // which == would refuse.
    case ATYPE_FLOAT: return std::memcmp(&a.value.w_float, &b.value.w_float, sizeof(float)) == 0;
    case ATYPE_SYMBOL: return a.value.w_sym == b.value.w_sym;
    case ATYPE_OBJECT: return a.value.w_obj == b.value.w_obj;
    default: return std::memcmp(&a.value, &b.value, sizeof a.value) == 0;
  }
}

long sel_queryattr(t_jpatcher*, t_jbox* b, void* data) {
  auto* r = static_cast<QueryRecord*>(data);
  // A box without a separate object stands for itself, so the attribute is looked up on the box
  // record directly.
  object* target = jbox_get_object(b) ? jbox_get_object(b) : reinterpret_cast<object*>(b);
  long ac = 0;
  atom* av = nullptr;
  // The object is asked first and the box second, so an attribute that both carry is read from the
  // object. A box where neither lookup yields a value is dropped, even when negate is set.
  if (object_attr_getvalueof(target, r->attr, &ac, &av) != ERR_NONE || !av) {
    // The box itself may carry the attribute (patching_rect, varname ...).
    if (target == reinterpret_cast<object*>(b) ||
        object_attr_getvalueof(b, r->attr, &ac, &av) != ERR_NONE || !av)
      return 0;
  }
  long keep = 0;
  bool comparable = true;
  bool test = false;
  // Lists of different length are simply unequal here, so test stays false and a negated query
  // keeps the box. In the ordering tests below, a length mismatch makes the box not comparable
  // instead.
  if (r->op == 0) {
    if (ac == r->count) {
      test = true;
      for (long i = 0; i < ac && test; ++i) test = same_atom(av[i], r->values[i]);
    }
  } else if (r->op == -1 || r->op == 1) {
    if (ac != r->count) {
      comparable = false;
    } else if (ac != 1) {
      error("jpatcher_queryattr: can't test array attr in this way");
      // The attribute's own type decides how both sides are read: the value given by the caller is
      // converted to that type, not the other way round.
      comparable = false;
    } else if (av[0].type == ATYPE_FLOAT) {
      test = atom_getfloat(&av[0]) < atom_getfloat(&r->values[0]);
    } else if (av[0].type == ATYPE_LONG) {
      test = atom_getlong(&av[0]) < atom_getlong(&r->values[0]);
    } else {
      error("jpatcher_queryattr: not meaningful on this data type");
      comparable = false;
    }
  } else {
    error("jpatcher_queryattr: unknown attr_op");
    comparable = false;
  }
  // A box that could not be compared is dropped with or without negate. Otherwise it stays when
  // test differs from expected. For op -1, 3 against 5 gives test true and expected false: kept.
  // For op 1, 5 against 5 gives test false and expected true: kept, so op 1 means greater or
  // equal.
  if (comparable) {
    const bool expected = r->op == 1 ? !r->negate : r->negate != 0;
    keep = test != expected ? 1 : 0;
  }
  // The attribute call allocated this array for us, so it is released once the comparison is done;
  // the exits above that skip this are those that found no value.
  sysmem_freeptr(av);
  return keep;
}

long sel_understands(t_jpatcher*, t_jbox* b, void* data) {
  auto* msg = static_cast<symbol*>(data);
  object* o = jbox_get_object(b) ? jbox_get_object(b) : reinterpret_cast<object*>(b);
  return zgetfn(o, msg) ? 1 : 0;
}

// index is the outlet of other when inlets are sought and the inlet of other when outlets are
// sought. In c, the first pair is a reference point and the next two groups of four are the end
// points of two lines.
struct BetweenRecord {
  object* view;
  t_jbox* other;
  long index;
  long inlet;
  double c[10];
};

long sel_between(t_jpatcher*, t_jbox* b, void* data) {
  auto* r = static_cast<BetweenRecord*>(data);
  const long n = r->inlet ? jbox_numinlets(b) : jbox_numoutlets(b);
  const double* c = r->c;
  for (long i = 0; i < n; ++i) {
    // The arguments run receiving box, sending box, outlet, inlet. When b is tested by its inlets
    // it is the receiver; when it is tested by its outlets, other takes that place.
    const long ok = r->inlet ? jbox_outletcanconnecttoinlet(b, r->other, r->index, i)
                             : jbox_outletcanconnecttoinlet(r->other, b, i, r->index);
    if (!ok) continue;
    t_pt m = queries_io_centre(b, r->view, i, !r->inlet);
    // The centre lies between the lines when it is on the same side of each line as the reference
    // point. One connectable inlet or outlet that passes both tests is enough to keep the box.
    if (jgraphics_points_on_same_side_of_line(m.x, m.y, c[0], c[1], c[2], c[3], c[4], c[5]) &&
        jgraphics_points_on_same_side_of_line(m.x, m.y, c[0], c[1], c[6], c[7], c[8], c[9]))
      return 1;
  }
  return 0;
}

long between(t_jpatcher* p, object* view, t_jbox* other, long index, long inlet,
             const double* coords, long* count, atom* atoms) {
  // The coordinates must hold ten doubles, because all ten are copied. The view is not checked
  // here; it is handed on to the geometry calls.
  if (!p || !other || !coords || !count || !atoms) return -1;
  BetweenRecord r{view, other, index, inlet, {}};
  std::memcpy(r.c, coords, sizeof r.c);
  return jpatcher_apply_selector(p, &sel_between, &r, count, atoms);
}

// ---- sorting ----

// The list sorts with a comparison of its own type; the box comparison is reached through this
// (saved and restored, so that a comparison may sort as well).
thread_local jbox_cmpfn t_box_cmp = nullptr;

int32_t box_cmp_trampoline(void* a, void* b) {
  // Reducing the long to 0 or 1 before it becomes an int32_t keeps a result whose low 32 bits are
  // zero from turning into "no".
  return t_box_cmp(static_cast<t_jbox*>(a), static_cast<t_jbox*>(b)) != 0;
}

// The atoms must already be known to hold boxes, because the items are cast without a check;
// jpatcher_sortboxes makes that check first.
long sort_with(long count, atom* atoms, jbox_cmpfn cmp) {
  linklist* l = linklist_new();
  if (!l) return -1;
  // The list only borrows the boxes for the sort, so it is told not to send them messages.
  linklist_flags(l, LINKLIST_NOMESSAGES);
  for (long i = 0; i < count; ++i) linklist_append(l, atoms[i].value.w_obj);
  // The comparison is put in place only around the sort itself. A comparison that sorts again sets
  // its own and puts this one back before the outer sort goes on.
  jbox_cmpfn saved = t_box_cmp;
  t_box_cmp = cmp;
  linklist_sort(l, &box_cmp_trampoline);
  t_box_cmp = saved;
  long i = 0;
  for (llelem* e = l->head; e && i < count; e = e->next) atom_setobj(&atoms[i++], e->thing);
  // The atoms just written still point at the boxes, so the list must go without taking its items
  // along.
  linklist_chuck(l);
  return 0;
}

// Every atom an object: the sorts compare box records directly.
bool all_boxes(long count, atom* atoms) {
  for (long i = 0; i < count; ++i)
    if (!queries_box_of(atoms[i])) return false;
  return true;
}

// A nonzero result lets a stand before b. Equal values give 1 in the ascending case and 0 in the
// descending one: 10 and 10 give 1 with after false and 0 with after true.
long rect_cmp(double a, double b, bool after) { return after ? (a > b) : (a <= b); }

// Returns 1 as soon as a box stops the walk and reports that box, which may lie in a nested
// patcher; returns 0 when the list runs out. The record is shared with the nested walks, so
// function, argument and flags stay the same at each depth.
long iterate_patcher(t_jpatcher* p, t_jpatcher_iterate* r, object** result) {
  if (!p || !p->p_boxes) return 0;
  // A box freed by the function leaves the list; its successor was taken beforehand.
  for (llelem* e = p->p_boxes->head; e;) {
    llelem* next = e->next;
    if (auto* b = static_cast<t_jbox*>(e->thing))
      if (t_jbox* stop = jpatcher_iterate_iterfun(b, r)) {
        if (result) *result = reinterpret_cast<object*>(stop);
        return 1;
      }
    e = next;
  }
  return 0;
}

}  // namespace

// ---- connected cords ----

long jpatchline_countfullyconnected(t_jpatchline* x, t_jpatchline_collect* r) {
  // The predicate in each count function must match the one in its get function below, because
  // connected_lines sizes the array with the first and fills it with the second.
  return count_if(x && src_marked(x) && dst_marked(x), r);
}
long jpatchline_getfullyconnected(t_jpatchline* x, t_jpatchline_collect* r) {
  return get_if(x && src_marked(x) && dst_marked(x), x, r);
}
long jpatchline_countinletconnected(t_jpatchline* x, t_jpatchline_collect* r) {
  return count_if(x && dst_marked(x), r);
}
long jpatchline_getinletconnected(t_jpatchline* x, t_jpatchline_collect* r) {
  return get_if(x && dst_marked(x), x, r);
}
long jpatchline_countoutletconnected(t_jpatchline* x, t_jpatchline_collect* r) {
  return count_if(x && src_marked(x), r);
}
long jpatchline_getoutletconnected(t_jpatchline* x, t_jpatchline_collect* r) {
  return get_if(x && src_marked(x), x, r);
}
long jpatchline_countsemiconnected(t_jpatchline* x, t_jpatchline_collect* r) {
  // A cord with both ends marked satisfies this too, so the semiconnected set contains the fully
  // connected one.
  return count_if(x && (src_marked(x) || dst_marked(x)), r);
}
long jpatchline_getsemiconnected(t_jpatchline* x, t_jpatchline_collect* r) {
  return get_if(x && (src_marked(x) || dst_marked(x)), x, r);
}

long jpatcher_getfullyconnectedlines(t_jpatcher* p, long count, atom* boxes, long* outcount,
                                     atom** outlines) {
  return connected_lines(p, count, boxes, outcount, outlines, &jpatchline_countfullyconnected,
                         &jpatchline_getfullyconnected);
}

long jpatcher_getinletlines(t_jpatcher* p, long count, atom* boxes, long* outcount,
                            atom** outlines) {
  return connected_lines(p, count, boxes, outcount, outlines, &jpatchline_countinletconnected,
                         &jpatchline_getinletconnected);
}

long jpatcher_getoutletlines(t_jpatcher* p, long count, atom* boxes, long* outcount,
                             atom** outlines) {
  return connected_lines(p, count, boxes, outcount, outlines, &jpatchline_countoutletconnected,
                         &jpatchline_getoutletconnected);
}

// Marks the boxes reachable from b by following cords from outlet to inlet. b itself is marked
// only if a loop leads back to it. Boxes already carrying a nonzero b_temp count as visited, so
// the caller must have cleared the marks beforehand.
void jpatcher_markconnected(t_jpatcher* p, t_jbox* b) {
  if (!p || !b) return;
  // A work list instead of a recursion per cord hop: a long chain of boxes must not exhaust the
  // stack. Each box's own cords are walked, not the whole cord list.
  std::vector<t_jbox*> work{b};
  while (!work.empty()) {
    t_jbox* from = work.back();
    work.pop_back();
    const size_t n = box_line_count(from);
    for (size_t i = 0; i < n; ++i) {
      t_jpatchline* x = box_line_at(from, i);
      // A box's own cords include the incoming ones; comparing box1 with the current box leaves
      // only those going out. The test on b_temp ends loops: with A to B and B to A, each box is
      // marked and queued at most once.
      if (!x || x->box1 != from || !x->box2 || x->box2->b_temp != 0) continue;
      x->box2->b_temp = 1;
      p->p_tempmark += 1;
      work.push_back(x->box2);
    }
  }
}

// Answers with the given boxes and those downstream of them, in the order of the patcher's box
// list rather than in that of the argument.
long jpatcher_findconnected(t_jpatcher* p, long count, atom* boxes, long* outcount,
                            atom** outboxes) {
  if (!p || !outcount || !outboxes) return -1;
  *outcount = 0;
  *outboxes = nullptr;
  // The mark word counts marked boxes here; it is not a generation while this runs.
  const uint32_t saved = p->p_tempmark;
  std::vector<uint32_t> marks;
  if (p->p_boxes)
    for (llelem* e = p->p_boxes->head; e; e = e->next)
      if (auto* b = static_cast<t_jbox*>(e->thing)) {
        // The old marks are stored by position, so the box list must stay as it is until the
        // second walk has put them back.
        marks.push_back(b->b_temp);
        b->b_temp = 0;
      }
  p->p_tempmark = 0;
  std::vector<t_jbox*> given;
  // Boxes of another patcher are refused because their marks were not saved and would not be
  // restored. The test for b_temp 0 also drops a box that is named twice.
  for (long i = 0; i < count && boxes; ++i)
    if (t_jbox* b = queries_box_of(boxes[i]); b && b->b_patcher == p && b->b_temp == 0) {
      b->b_temp = 1;
      p->p_tempmark += 1;
      given.push_back(b);
    }
  // The given boxes are all marked before the first walk. If one walk runs into another given box
  // it stops there, and that box's own walk covers the rest.
  for (t_jbox* b : given) jpatcher_markconnected(p, b);
  std::vector<void*> found;
  size_t k = 0;
  if (p->p_boxes)
    for (llelem* e = p->p_boxes->head; e; e = e->next)
      if (auto* b = static_cast<t_jbox*>(e->thing)) {
        // The mark is read before it is overwritten. k moves on only for list elements that hold a
        // box, exactly as in the saving walk, so each mark returns to its own box.
        if (b->b_temp) found.push_back(b);
        b->b_temp = k < marks.size() ? marks[k] : 0;
        ++k;
      }
  // Restored together with the box marks, since the two are only meaningful as a pair to the push
  // and pop users of the same fields.
  p->p_tempmark = saved;
  return answer_array(found, outcount, outboxes);
}

// ---- set filters ----

long jpatcher_apply_selector(t_jpatcher* p, jpatcher_selector fn, void* data, long* count,
                             atom* atoms) {
  // A null array is accepted when the count is not positive; the loop then does not run and the
  // count becomes 0.
  if (!p || !fn || !count || (*count > 0 && !atoms)) return -1;
  long kept = 0;
  for (long i = 0; i < *count; ++i) {
    t_jbox* b = queries_box_of(atoms[i]);
    // kept never exceeds i, so the write cannot overtake the read. The order of the survivors is
    // unchanged, and atoms that are no boxes are dropped without asking the selector.
    if (b && fn(p, b, data)) atoms[kept++] = atoms[i];
  }
  *count = kept;
  return 0;
}

long jpatcher_outletcanconnect(t_jpatcher* p, t_jbox* other, long outletnum, long* count,
                               atom* atoms) {
  if (!other) return -1;
  ConnectRecord r{other, outletnum};
  return jpatcher_apply_selector(p, &sel_outletcanconnect, &r, count, atoms);
}

long jpatcher_inletcanconnect(t_jpatcher* p, t_jbox* other, long inletnum, long* count,
                              atom* atoms) {
  if (!other) return -1;
  ConnectRecord r{other, inletnum};
  return jpatcher_apply_selector(p, &sel_inletcanconnect, &r, count, atoms);
}

long jpatcher_ptintersectsboxrect(t_jpatcher* p, t_pt pt, symbol* rectname, long* count,
                                  atom* atoms) {
  PointRecord r{rectname, pt};
  return jpatcher_apply_selector(p, &sel_ptintersects, &r, count, atoms);
}

long jpatcher_rectintersectsboxrect(t_jpatcher* p, t_rect rect, symbol* rectname, long* count,
                                    atom* atoms) {
  RectRecord r{rectname, rect};
  return jpatcher_apply_selector(p, &sel_rectintersects, &r, count, atoms);
}

long jpatcher_boxverticalposition(t_jpatcher* p, double y, long above, long top, long* count,
                                  atom* atoms) {
  // Both switches are reduced to 0 or 1 before being stored in 32 bits, so any nonzero long counts
  // as set.
  VerticalRecord r{y, int32_t(above != 0), int32_t(top != 0)};
  return jpatcher_apply_selector(p, &sel_vertical, &r, count, atoms);
}

long jpatcher_queryattr(t_jpatcher* p, symbol* attr, long op, long negate, long valuecount,
                        atom* values, long* count, atom* atoms) {
  // An empty value list is refused, so the ordering tests can read the first value once the
  // lengths match.
  if (!attr || valuecount <= 0 || !values) return -1;
  QueryRecord r{attr, int32_t(op), int32_t(negate != 0), valuecount, values};
  return jpatcher_apply_selector(p, &sel_queryattr, &r, count, atoms);
}

long jpatcher_understands(t_jpatcher* p, symbol* msg, long* count, atom* atoms) {
  if (!msg) return -1;
  return jpatcher_apply_selector(p, &sel_understands, msg, count, atoms);
}

long jpatcher_hasconnectableinletbetweenlines(t_jpatcher* p, object* view, t_jbox* other,
                                              long outletnum, const double* coords, long* count,
                                              atom* atoms) {
  return between(p, view, other, outletnum, 1, coords, count, atoms);
}

long jpatcher_hasconnectableoutletbetweenlines(t_jpatcher* p, object* view, t_jbox* other,
                                               long inletnum, const double* coords, long* count,
                                               atom* atoms) {
  return between(p, view, other, inletnum, 0, coords, count, atoms);
}

long jpatcher_excludemarkedboxes(t_jpatcher* p, long* count, atom* atoms) {
  if (!p || !count || !atoms) return 0;
  long kept = 0;
  for (long i = 0; i < *count; ++i) {
    // Null objects go as well, which removes the empty tail that jpatcher_sortboxes_byzorder can
    // leave. Atoms that are neither null objects nor boxes are kept, unlike in
    // jpatcher_apply_selector.
    if (atoms[i].type == ATYPE_OBJECT && !atoms[i].value.w_obj) continue;
    if (t_jbox* b = queries_box_of(atoms[i]); b && jbox_ismarked(b)) continue;
    atoms[kept++] = atoms[i];
  }
  *count = kept;
  return 0;
}

// ---- nearest inlet or outlet ----

long jpatcher_nearestconnectableio(t_jpatcher* p, object* view, double x, double y, t_jbox* from,
                                   long fromindex, long wantoutlets, long wantinlets, long count,
                                   atom* atoms, t_jbox** outbox, long* outindex,
                                   long* outisinlet) {
  if (outbox) *outbox = nullptr;
  if (outindex) *outindex = -1;
  if (outisinlet) *outisinlet = 0;
  if (!p || !atoms) return -1;
  // Distances stay squared, so this limit means a radius of 100000 units: nothing at or beyond
  // that is reported.
  double best = 1e10;
  for (long i = 0; i < count; ++i) {
    t_jbox* b = queries_box_of(atoms[i]);
    if (!b || b == from) continue;
    for (int pass = 0; pass < 2; ++pass) {
      const bool outlets = pass == 0;
      if (outlets ? !wantoutlets : !wantinlets) continue;
      const long n = outlets ? jbox_numoutlets(b) : jbox_numinlets(b);
      for (long k = 0; k < n; ++k) {
        if (from) {
          const long ok = outlets ? jbox_outletcanconnecttoinlet(from, b, k, fromindex)
                                  : jbox_outletcanconnecttoinlet(b, from, fromindex, k);
          if (!ok) continue;
        }
        const t_pt c = queries_io_centre(b, view, k, outlets);
        const double d = (c.x - x) * (c.x - x) + (c.y - y) * (c.y - y);
        // The strict comparison keeps the first of equally near candidates, in array order, and a
        // box's outlets before its inlets.
        if (d < best) {
          best = d;
          if (outbox) *outbox = b;
          if (outindex) *outindex = k;
          if (outisinlet) *outisinlet = outlets ? 0 : 1;
        }
      }
    }
  }
  return 0;
}

long jpatcher_nearestinlet(t_jpatcher* p, object* view, double x, double y, long count,
                           atom* atoms, t_jbox** outbox, long* outindex) {
  // Without a from box the connection test is skipped and the index -1 is never used, so this is a
  // plain nearest search over inlets.
  return jpatcher_nearestconnectableio(p, view, x, y, nullptr, -1, 0, 1, count, atoms, outbox,
                                       outindex, nullptr);
}

long jpatcher_nearestoutlet(t_jpatcher* p, object* view, double x, double y, long count,
                            atom* atoms, t_jbox** outbox, long* outindex) {
  return jpatcher_nearestconnectableio(p, view, x, y, nullptr, -1, 1, 0, count, atoms, outbox,
                                       outindex, nullptr);
}

// ---- keyboard navigation ----

long jpatcher_findnextbox(t_jpatcher* p, object* view, t_jbox* b, long direction, long count,
                          atom* atoms, t_jbox** result) {
  if (result) *result = nullptr;
  if (!p || !b || !result) return 0;
  atom* own = nullptr;
  // A count of 0 means all boxes of the patcher. That array belongs to this function, so each exit
  // from here on has to free it, while an array from the caller is left alone.
  if (count == 0) {
    jpatcher_getboxes(p, &count, &own);
    atoms = own;
  }
  if (direction < 1 || direction > 4 || !atoms) {
    if (own) sysmem_freeptr(own);
    return 0;
  }
  const bool vertical = direction <= 2;
  t_rect cur{0, 0, 0, 0};
  jbox_get_rect_for_view(b, view, &cur);
  const double x0 = cur.x, r0 = cur.x + cur.width, y0 = cur.y, b0 = cur.y + cur.height;
  t_jbox* best = nullptr;
  double best_d = 0;
  bool best_overlaps = false;
  for (long i = 0; i < count; ++i) {
    t_jbox* c = queries_box_of(atoms[i]);
    if (!c || c == b) continue;
    t_rect cr{0, 0, 0, 0};
    jbox_get_rect_for_view(c, view, &cr);
    const double x1 = cr.x, r1 = cr.x + cr.width, y1 = cr.y, b1 = cr.y + cr.height;
    // Measures the gap between facing edges, or, when the boxes overlap in this direction, how far
    // the candidate's far edge sticks out. Going up from y 100, a box spanning 70 to 90 gives 10;
    // one spanning 95 to 115 has gap -15, so 100 - 95 = 5 is used.
    double d = 0;
    switch (direction) {
      case 1: d = y0 - b1 >= 0 ? y0 - b1 : y0 - y1; break;
      case 2: d = y1 - b0 >= 0 ? y1 - b0 : b1 - b0; break;
      case 3: d = x0 - r1 >= 0 ? x0 - r1 : x0 - x1; break;
      default: d = x1 - r0 >= 0 ? x1 - r0 : r1 - r0; break;
    }
    // Written as a negation so that NaN is rejected along with zero and negative distances. A box
    // whose edge exactly touches the current one has distance 0 and is passed over.
    if (!(d > 0)) continue;
    // Across the direction: the spans overlap when the candidate starts or ends inside the
    // current span or covers it.
    const double s0 = vertical ? x0 : y0, e0 = vertical ? r0 : b0;
    const double s1 = vertical ? x1 : y1, e1 = vertical ? r1 : b1;
    const bool overlaps = (s1 >= s0 && s1 <= e0) || (e1 >= s0 && e1 <= e0) ||
                          (s1 <= s0 && e1 >= e0);
    // Overlap across the direction outranks distance: an overlapping box 200 away beats one 10
    // away that lies off to the side. Between equals in that respect the nearer wins, and on a tie
    // the later one in the array.
    if (!best || (overlaps && !best_overlaps) || (overlaps == best_overlaps && d <= best_d)) {
      best = c;
      best_d = d;
      best_overlaps = overlaps;
    }
  }
  *result = best;
  if (own) sysmem_freeptr(own);
  return 0;
}

// ---- orderings ----

long jpatcher_sortboxes_byzorder(t_jpatcher* p, long frontfirst, long count, atom* atoms) {
  if (!p || !atoms) return -1;
  if (count < 2) return 0;
  if (jpatcher_box_pushtemp(p) != 0) return -1;
  jpatcher_box_marktemp(p, count, atoms);
  long n = 0;
  if (p->p_boxes) {
    llelem* e = frontfirst ? p->p_boxes->tail : p->p_boxes->head;
    for (; e && n < count; e = frontfirst ? e->prev : e->next) {
      auto* b = static_cast<t_jbox*>(e->thing);
      if (b && jbox_ismarked(b)) {
        jbox_cleartemp(b);  // a box named twice is written once
        atom_setobj(&atoms[n++], b);
      }
    }
  }
  jpatcher_box_poptemp(p);
  // Atoms that named no box of the patcher are dropped from the end.
  for (long i = n; i < count; ++i) atom_setobj(&atoms[i], nullptr);
  return 0;
}

long jpatcher_sortboxes(t_jpatcher* p, long count, atom* atoms, jbox_cmpfn cmp) {
  if (!p || !atoms || !cmp) return -1;
  if (count < 2) return 0;
  // Checked before anything is moved, so a refused array is returned untouched. Arrays of fewer
  // than two atoms return above without this check.
  if (!all_boxes(count, atoms)) return -1;
  return sort_with(count, atoms, cmp);
}

long jpatcher_sortboxes_byxpos_sym(t_jpatcher* p, symbol* rectname, long lefttoright, long count,
                                   atom* atoms) {
  // Any name other than patching_rect, null included, selects the presentation rectangle.
  const bool patching = rectname == syms().patching_rect;
  jbox_cmpfn cmp = patching ? (lefttoright ? &jbox_cmpfn_patching_rect_leftright
                                           : &jbox_cmpfn_patching_rect_rightleft)
                            : (lefttoright ? &jbox_cmpfn_presentation_rect_leftright
                                           : &jbox_cmpfn_presentation_rect_rightleft);
  return jpatcher_sortboxes(p, count, atoms, cmp);
}

long jpatcher_sortboxes_byypos_sym(t_jpatcher* p, symbol* rectname, long toptobottom, long count,
                                   atom* atoms) {
  const bool patching = rectname == syms().patching_rect;
  jbox_cmpfn cmp = patching ? (toptobottom ? &jbox_cmpfn_patching_rect_topbottom
                                           : &jbox_cmpfn_patching_rect_bottomtop)
                            : (toptobottom ? &jbox_cmpfn_presentation_rect_topbottom
                                           : &jbox_cmpfn_presentation_rect_bottomtop);
  return jpatcher_sortboxes(p, count, atoms, cmp);
}

long jbox_cmpfn_patching_rect_leftright(t_jbox* a, t_jbox* b) {
  return rect_cmp(a->b_patching_rect.x, b->b_patching_rect.x, false);
}
long jbox_cmpfn_patching_rect_rightleft(t_jbox* a, t_jbox* b) {
  return rect_cmp(a->b_patching_rect.x, b->b_patching_rect.x, true);
}
long jbox_cmpfn_patching_rect_topbottom(t_jbox* a, t_jbox* b) {
  return rect_cmp(a->b_patching_rect.y, b->b_patching_rect.y, false);
}
long jbox_cmpfn_patching_rect_bottomtop(t_jbox* a, t_jbox* b) {
  return rect_cmp(a->b_patching_rect.y, b->b_patching_rect.y, true);
}
long jbox_cmpfn_presentation_rect_leftright(t_jbox* a, t_jbox* b) {
  return rect_cmp(a->b_presentation_rect.x, b->b_presentation_rect.x, false);
}
long jbox_cmpfn_presentation_rect_rightleft(t_jbox* a, t_jbox* b) {
  return rect_cmp(a->b_presentation_rect.x, b->b_presentation_rect.x, true);
}
long jbox_cmpfn_presentation_rect_topbottom(t_jbox* a, t_jbox* b) {
  return rect_cmp(a->b_presentation_rect.y, b->b_presentation_rect.y, false);
}
long jbox_cmpfn_presentation_rect_bottomtop(t_jbox* a, t_jbox* b) {
  return rect_cmp(a->b_presentation_rect.y, b->b_presentation_rect.y, true);
}

namespace {
int32_t lines_cmp(void* a, void* b) {
  auto* x = static_cast<t_jpatchline*>(a);
  auto* y = static_cast<t_jpatchline*>(b);
  using zub::patcher::cord_endpoint;
  // A cord is placed by its leftmost end, whichever way it runs: ends at x 300 and x 40 give 40.
  const double xa = std::fmin(cord_endpoint(x, false).x, cord_endpoint(x, true).x);
  const double xb = std::fmin(cord_endpoint(y, false).x, cord_endpoint(y, true).x);
  return xa <= xb;
}
}  // namespace

// All atoms are checked before the first one is written, so a single entry that is no cord returns
// -1 and leaves the array in its old order.
long jpatcher_sortlines(t_jpatcher*, long count, atom* lines) {
  if (!lines) return -1;
  if (count < 2) return 0;
  std::vector<void*> cords;
  for (long i = 0; i < count; ++i) {
    void* o = lines[i].type == ATYPE_OBJECT ? lines[i].value.w_obj : nullptr;
    // Validity is tested before the class name is asked for, because asking presumes a live
    // object.
    if (!o || !zub::object_valid(o) || object_classname(o) != syms().jpatchline) return -1;
    cords.push_back(o);
  }
  linklist* l = linklist_new();
  if (!l) return -1;
  linklist_flags(l, LINKLIST_NOMESSAGES);
  for (void* o : cords) linklist_append(l, o);
  linklist_sort(l, &lines_cmp);
  long i = 0;
  for (llelem* e = l->head; e && i < count; e = e->next) atom_setobj(&lines[i++], e->thing);
  linklist_chuck(l);
  return 0;
}

// Returns 1 when a may stand before b, equality included, and 0 otherwise. A null string sorts
// first: null against "x" gives 1, "x" against null gives 0.
long jpatcher_string_cmpfn(const char* a, const char* b) {
  if (!a || !b) return a ? 0 : 1;
  const size_t la = std::strlen(a), lb = std::strlen(b);
  const size_t n = la < lb ? la : lb;
  for (size_t i = 0; i < n; ++i) {
    // Bytes compare as signed, so those from 128 up are negative and sort before ASCII letters
    // whatever the platform's plain char is: 0xC3 becomes -61 and precedes 'a' at 97.
    const auto ca = static_cast<signed char>(a[i]), cb = static_cast<signed char>(b[i]);
    if (ca != cb) return ca < cb ? 1 : 0;
  }
  // When one string is the start of the other, the shorter comes first: "ab" against "abc" gives 2
  // <= 3, so 1.
  return la <= lb ? 1 : 0;
}

// ---- iteration and neighbours ----

long jpatcher_iterate(t_jpatcher* p, jpatcher_iterfn fn, void* arg, long flags, object** result) {
  if (result) *result = nullptr;
  if (!p || !fn) return 0;
  if ((flags & JPATCHER_ITERATE_PATCHERFIRST) && fn(arg, reinterpret_cast<object*>(p))) {
    if (result) *result = reinterpret_cast<object*>(p);
    return 1;
  }
  t_jpatcher_iterate r{fn, arg, flags};
  return iterate_patcher(p, &r, result);
}

t_jbox* jpatcher_iterate_iterfun(t_jbox* b, t_jpatcher_iterate* r) {
  if (!b || !r || !r->fn) return nullptr;
  const long flags = r->flags;
  // A box that is its own object (a UI box) counts as holding one.
  object* obj = jbox_getobject(b);
  // Passing boxes overrides the skipping of empty ones. With neither flag, a box that holds
  // nothing is handed over itself in place of its object.
  if (!(flags & JPATCHER_ITERATE_PASSBOX) && (flags & JPATCHER_ITERATE_SKIPEMPTY) && !obj)
    return nullptr;
  object* given = (flags & JPATCHER_ITERATE_PASSBOX) || !obj ? reinterpret_cast<object*>(b) : obj;
  if (r->fn(r->arg, given)) return b;
  if ((flags & JPATCHER_ITERATE_DESCEND) && obj) {
    long index = 0;
    // index is the cursor that object_subpatcher works with, so it is set once before the loop and
    // must not be touched in it. Answers that are no patchers are passed over.
    while (void* sub = object_subpatcher(obj, &index, r->arg)) {
      if (!is_patcher(sub)) continue;
      auto* sp = static_cast<t_jpatcher*>(sub);
      // A null, empty or box namespace counts as the ordinary one and is entered; a subpatcher
      // with any other namespace is left out together with its contents.
      if ((flags & JPATCHER_ITERATE_BOXNAMESPACE) && sp->p_classnamespace &&
          sp->p_classnamespace != syms().empty && sp->p_classnamespace != syms().box)
        continue;
      object* inner = nullptr;
      if (iterate_patcher(sp, r, &inner)) return reinterpret_cast<t_jbox*>(inner);
    }
  }
  return nullptr;
}

// Returns true on the first meeting only, which is what lets a walk enter each patcher once. The
// patcher's address serves as the key, cast to the table's key type, and is not a real symbol.
bool zub::patcher::traverse_mark_visited(hashtab* visited, t_jpatcher* p) {
  void* seen = nullptr;
  if (hashtab_lookup(visited, reinterpret_cast<symbol*>(p), &seen) == ERR_NONE) return false;
  // Stored with flag 2: the table only notes patchers, it never frees them.
  hashtab_storeflags(visited, reinterpret_cast<symbol*>(p), p, 2);
  p->p_visited = 1;  // until "traverseclear"
  return true;
}

// Calls fn on each subpatcher inside the box, at any depth, and returns 1 once an answer ends the
// walk, leaving that answer in the record. The return value carries the stop up through the
// recursion.
long jpatcher_traverse_iterfun(t_jbox* b, t_jpatcher_traverse* r) {
  if (!b || !r || !r->fn) return 0;
  object* o = jbox_getobject(b);
  long index = 0;
  // Bounds the loop at 65536 turns per object, so it ends even if object_subpatcher never answers
  // null.
  for (int guard = 0; guard < 1 << 16; ++guard) {
    void* sub = object_subpatcher(o, &index, nullptr);
    if (!sub) break;
    if (!is_patcher(sub)) continue;
    auto* sp = static_cast<t_jpatcher*>(sub);
    // Comes before the visited mark, so a skipped patcher is neither noted as seen nor entered.
    if ((r->flags & JPATCHER_TRAVERSE_SKIPABSTRACTIONS) && sp->p_path != 0) continue;
    // The mark is made before the contents are walked, in both orders, so a patcher that is met
    // again inside itself does not start an endless recursion.
    if (r->visited && !zub::patcher::traverse_mark_visited(r->visited, sp)) continue;
    const bool post = r->flags & JPATCHER_TRAVERSE_POSTORDER;
    if (!post) {
      if (void* answer = zub::invoke<void*>(r->fn, sp, r->arg)) {
        // With flag 4 an answer only spares this subpatcher's contents.
        if (r->flags & JPATCHER_TRAVERSE_SKIPONANSWER) continue;
        r->result = answer;
        return 1;
      }
    }
    if (sp->p_boxes)
      for (llelem* e = sp->p_boxes->head; e; e = e->next)
        if (auto* inner = static_cast<t_jbox*>(e->thing))
          if (jpatcher_traverse_iterfun(inner, r)) return 1;
    if (post) {
      // After the contents there is nothing left to spare: any answer ends the walk, with or
      // without flag 4.
      if (void* answer = zub::invoke<void*>(r->fn, sp, r->arg)) {
        r->result = answer;
        return 1;
      }
    }
  }
  return 0;
}

long jpatcher_clearvisited(t_jpatcher* p) {
  if (p) p->p_visited = 0;
  return 0;
}

// Keeps the nearest boxes in a fixed number of slots. Without flag 1, boxes that have no inlets
// are left out. The exclude list must end with a null or the empty symbol.
long jpatcher_getneighbors_iterfun(t_jpatcher_neighbors* s, t_jbox* b) {
  if (!s || !b || b == s->reference) return 0;
  if (!(s->flags & 1) && jbox_numinlets(b) == 0) return 0;
  if (s->exclude) {
    symbol* cls =
        object_classname(jbox_get_object(b) ? jbox_get_object(b) : reinterpret_cast<object*>(b));
    for (symbol** e = s->exclude; *e && *e != syms().empty; ++e)
      if (*e == cls) return 0;
  }
  const t_rect& r = b->b_patching_rect;
  // Adds the horizontal distance between centres to the vertical distance from the reference's
  // bottom to the candidate's top. For a reference at 100, 50, sized 60 by 20, the point is 130,
  // 70; a box at 120, 90 of width 40 gives 10 + 20 = 30.
  const double d = std::fabs(r.x + r.width / 2 - s->x) + std::fabs(r.y - s->y);
  if (s->count < s->capacity) {
    s->boxes[s->count] = b;
    s->distances[s->count] = d;
    ++s->count;
    return 0;
  }
  // With all slots taken, the farthest box that is farther than this one makes way. Distances 5, 9
  // and 7 with a new 6 replace the 9; a new 9 replaces nothing, so on a tie the earlier box stays.
  long worst = -1;
  for (long i = 0; i < s->count; ++i)
    if (s->distances[i] > d && (worst < 0 || s->distances[i] > s->distances[worst])) worst = i;
  if (worst >= 0) {
    s->boxes[worst] = b;
    s->distances[worst] = d;
  }
  return 0;
}

long jpatcher_getneighbors(t_jpatcher* p, t_jbox* b, long flags, long capacity, symbol** exclude,
                           long* outcount, atom** outboxes) {
  if (!outcount || !outboxes) return -1;
  *outcount = 0;
  *outboxes = nullptr;
  if (!p || !b || capacity <= 0) return -1;
  // More room than the patcher has boxes is never used.
  const long boxes = p->p_boxes ? long(linklist_getsize(p->p_boxes)) : 0;
  // Bounding by the number of boxes keeps a huge capacity from becoming a huge allocation.
  const long room = capacity < boxes ? capacity : boxes;
  std::vector<t_jbox*> found(size_t(room > 0 ? room : 0));
  std::vector<double> distances(found.size());
  const t_rect& r = b->b_patching_rect;
  t_jpatcher_neighbors s{b,    flags, exclude,      r.x + r.width / 2, r.y + r.height,
                         room, 0,     found.data(), distances.data()};
  if (p->p_boxes)
    for (llelem* e = p->p_boxes->head; e; e = e->next)
      if (auto* c = static_cast<t_jbox*>(e->thing)) jpatcher_getneighbors_iterfun(&s, c);
  // Only the first s.count slots were filled. They are in slot order, not sorted by distance.
  std::vector<void*> answer(found.begin(), found.begin() + s.count);
  return answer_array(answer, outcount, outboxes);
}

// ---- scaling ----

long jpatcher_scalebox(t_jbox* b, double* factor) {
  if (!b || !factor) return 0;
  const double f = *factor;
  t_rect r = b->b_patching_rect;
  r = t_rect{r.x * f, r.y * f, r.width * f, r.height * f};
  jbox_set_patching_rect(b, &r);
  r = b->b_presentation_rect;
  r = t_rect{r.x * f, r.y * f, r.width * f, r.height * f};
  jbox_set_presentation_rect(b, &r);
  return 0;
}

long jpatcher_scaleboxfont(t_jbox* b, double* factor) {
  if (!b || !factor) return 0;
  // Set through the attribute rather than by writing the field, so the attribute's own handling
  // takes part. A size of 12 with factor 1.5 gives 18.
  object_attr_setfloat(b, syms().fontsize, float(b->b_fontsize * *factor));
  return 0;
}

namespace {
// Casts its object straight to a box, so it may only be run with the flag that passes boxes and
// without the one that passes the patcher first. Returning 0 keeps the iteration going.
long scale_step(void* arg, object* x) {
  jpatcher_scalebox(reinterpret_cast<t_jbox*>(x), static_cast<double*>(arg));
  return 0;
}
long scalefont_step(void* arg, object* x) {
  jpatcher_scaleboxfont(reinterpret_cast<t_jbox*>(x), static_cast<double*>(arg));
  return 0;
}
}  // namespace

void jpatcher_scale(t_jpatcher* p, double factor) {
  // The descend flag is left out, so the boxes inside subpatchers keep their size. A null patcher
  // is handled by jpatcher_iterate.
  jpatcher_iterate(p, &scale_step, &factor, JPATCHER_ITERATE_PASSBOX, nullptr);
}

void jpatcher_scalefonts(t_jpatcher* p, double factor) {
  jpatcher_iterate(p, &scalefont_step, &factor, JPATCHER_ITERATE_PASSBOX, nullptr);
}

// ---- atom arrays ----

long atom_copyargv(long count, atom* src, atom** dst) {
  // Nothing to copy is a success that leaves the destination as it was, possibly null.
  if (count == 0) return 0;
  if (!src || !dst || count < 0) return -1;
  // An array supplied by the caller must have room for count atoms, since its size is not known
  // here. One allocated here passes to the caller.
  if (!*dst) {
    *dst = static_cast<atom*>(sysmem_newptr(size_t(count) * sizeof(atom)));
    if (!*dst) return -1;
  }
  // Copies the atoms themselves, not what they point at: objects and symbols are shared by both
  // arrays. The two ranges must not overlap.
  std::memcpy(*dst, src, size_t(count) * sizeof(atom));
  return 0;
}

long jpatcher_atomrealloc(long newcount, long* count, atom** atoms) {
  if (!count || !atoms) return -1;
  // Shrinking to nothing only resets the count. The array stays with its owner, can be grown again
  // by a later call and still has to be freed.
  if (newcount <= 0) {
    *count = 0;
    return 0;
  }
  atom* made = *atoms;
  // An existing array is resized only when the size changes; with an equal count it is handed back
  // as it is. Atoms gained by growing are not filled in here.
  if (!made)
    made = static_cast<atom*>(sysmem_newptr(size_t(newcount) * sizeof(atom)));
  else if (*count != newcount)
    made = static_cast<atom*>(sysmem_resizeptr(made, size_t(newcount) * sizeof(atom)));
  if (!made) {
    // A failed resize leaves the old array with its owner.
    *count = 0;
    return -1;
  }
  *atoms = made;
  *count = newcount;
  // The array may have moved, so the caller must go on with the pointer now in atoms and drop
  // older copies of it.
  return 0;
}
