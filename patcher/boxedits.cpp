#include "patcher/boxedits.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/editsteps.h"
#include "patcher/internal.h"
#include "patcher/monikers.h"
#include "patcher/patcherops.h"
#include "patcher/queries.h"
#include "patcher/undoattr.h"
#include "patcher/undolog.h"

using namespace zub::patcher;

namespace {

bool is_number(const atom* a) { return a->type == ATYPE_LONG || a->type == ATYPE_FLOAT; }

// Two "setboxrect" steps change the same rectangle of the same box.
long setboxrect_match(t_invocation* a, t_invocation* b) {
  static symbol* const setboxrect = gensym("setboxrect");
  if (a->selector != setboxrect || b->selector != setboxrect || a->argc < 3 || b->argc < 3)
    return 0;
  if (atom_getsym(a->argv) != atom_getsym(b->argv)) return 0;
  auto* ctl = reinterpret_cast<t_jpatchercontroller*>(a->target);
  return jpatcher_compareboxatoms(ctl ? ctl->patcher : nullptr, a->argv + 2, b->argv + 2);
}

// The identities of the rectangle name and of the box, summed; a key, never read.
symbol* setboxrect_hash(t_invocation* inv) {
  if (!inv || inv->argc < 3) return nullptr;
  auto* ctl = reinterpret_cast<t_jpatchercontroller*>(inv->target);
  t_jbox* b = ctl ? jpatcher_boxfromatom(ctl->patcher, inv->argv + 2) : nullptr;
  return reinterpret_cast<symbol*>(reinterpret_cast<uintptr_t>(atom_getsym(inv->argv)) +
                                   reinterpret_cast<uintptr_t>(b));
}

// The box after element `e` of a patcher's box list.
t_jbox* follower_of(llelem* e) {
  for (e = e->next; e; e = e->next)
    if (e->thing) return static_cast<t_jbox*>(e->thing);
  return nullptr;
}

// The box after `b` in its patcher's list. The boxes of a "setzorder" are resolved once and every
// pass re-reads each one's successor, so this reads the element chain alone: the class check of
// jbox_get_nextobject would touch each box's slab again, which is what an undo of many moves
// spends its time waiting for.
t_jbox* follower(t_jbox* b) {
  llelem* e = b->b_elem;
  if (!e) return reinterpret_cast<t_jbox*>(jbox_get_nextobject(b));
  return follower_of(e);
}

// Sends "orderbefore" to box after box. When the box's class binds the message to the boxes' own
// direct method (and lets no object add methods of its own), the method is called as the send
// would call it, without asking the class's table by name again for each of the thousands of
// boxes an undo may move: the class is looked up once and remembered.
class OrderBefore {
 public:
  // Answers whether the box's own method ran (rather than whatever the class binds instead).
  bool operator()(t_jbox* b, t_jbox* n) {
    zubclass* c = zub::object_valid_class(b);
    const messlist* head = c ? b->b_ob.messlist - 1 : nullptr;
    if (c && zub::messlist_marker(head) == MESSLIST_MARKER_OBEX &&
        reinterpret_cast<zubclass*>(head->sym) == c && own(c)) {
      jbox_orderbefore(b, n);
      return true;
    }
    object_method(b, selector_, n);
    return false;
  }

 private:
  // Whether a send of "orderbefore" to a valid object of class `c` reaches jbox_orderbefore
  // with the box and its argument.
  bool own(zubclass* c) {
    if (c != class_) {
      class_ = c;
      const messlist* m = has_flag(c) || !c->messlist ? nullptr : zub::fastmess(c, selector_);
      own_ = m && uint8_t(m->types[0]) == ATYPE_CANT &&
             m->fn == zub::direct_method<&jbox_orderbefore>();
    }
    return own_;
  }
  static bool has_flag(const zubclass* c) { return (c->flags & CLASSFLAG_OBJECTMETHODS) != 0; }
  symbol* const selector_ = syms().orderbefore;
  zubclass* class_ = nullptr;
  bool own_ = false;
};

// The boxes the atoms name, in the order given, each once.
std::vector<t_jbox*> boxedits_boxes_of(t_jpatchercontroller* ctl, long count, atom* atoms) {
  std::vector<t_jbox*> out;
  if (!ctl || count < 1 || !atoms) return out;
  out.reserve(size_t(count));
  for (long i = 0; i < count; ++i)
    if (t_jbox* b = jpatcher_boxfromatom(ctl->patcher, atoms + i)) out.push_back(b);
  return out;
}

atom box_atom(t_jbox* b) {
  atom a;
  atom_setobj(&a, b);
  return a;
}

t_rect boxedits_rect_of(t_jbox* b, symbol* rectname) {
  t_rect r{0, 0, 0, 0};
  jbox_get_rect_for_sym(b, rectname, &r);
  return r;
}

// A rectangle name from a symbol, or the name a view's mode uses.
symbol* rectname_of(atom* a, object** view) {
  if (view) *view = nullptr;
  if (a->type == ATYPE_SYMBOL) return a->value.w_sym;
  if (a->type == ATYPE_OBJECT && a->value.w_obj) {
    if (view) *view = a->value.w_obj;
    return view_presentation(a->value.w_obj) ? syms().presentation_rect : syms().patching_rect;
  }
  return nullptr;
}

void set_with_flag1(t_jpatchercontroller* ctl, t_jbox* b, symbol* rectname, const t_rect& r) {
  atom a = box_atom(b);
  t_rect copy = r;
  jpatchercontroller_setboxrect(ctl, 1, &a, rectname, &copy);
}

struct Bounds {
  double left = 1e10, right = -1e10, top = 1e10, bottom = -1e10, sumw = 0, sumh = 0;
};

Bounds bounds_of(const std::vector<std::pair<t_jbox*, t_rect>>& boxes) {
  Bounds k;
  for (const auto& [b, r] : boxes) {
    k.left = std::min(k.left, r.x);
    k.right = std::max(k.right, r.x + r.width);
    k.top = std::min(k.top, r.y);
    k.bottom = std::max(k.bottom, r.y + r.height);
    k.sumw += r.width;
    k.sumh += r.height;
  }
  return k;
}

std::vector<std::pair<t_jbox*, t_rect>> rects_of(t_jpatchercontroller* ctl, symbol* rectname,
                                                 long count, atom* atoms) {
  std::vector<std::pair<t_jbox*, t_rect>> out;
  for (t_jbox* b : boxedits_boxes_of(ctl, count, atoms)) out.emplace_back(b, boxedits_rect_of(b, rectname));
  return out;
}

// The z-order commands: the command that names the transaction, the patcher's message, the
// attribute kept beside the order.
struct ZCommand {
  const char* message;
  const char* command;
  const char* attr;
};
constexpr ZCommand kZCommands[] = {
    {"bringtofront", "bfront", nullptr}, {"sendtoback", "back", nullptr},
    {"bringforward", "forward", nullptr}, {"sendbackward", "backward", nullptr},
    {"includebg", "includebg", "background"}, {"excludebg", "excludebg", "background"},
};

long zorder_msg(t_jpatchercontroller* ctl, symbol* s, long argc, atom* argv) {
  for (const ZCommand& z : kZCommands)
    if (s && !std::strcmp(s->name, z.message))
      return jpatchercontroller_modifyzorder_imp(ctl, gensym(z.command), s,
                                                 z.attr ? gensym(z.attr) : nullptr, argc, argv);
  return -1;
}

bool boxes_only(long argc, atom* argv) {
  if (argc < 1 || !argv) return false;
  for (long i = 0; i < argc; ++i)
    if (argv[i].type != ATYPE_OBJECT && argv[i].type != ATYPE_SYMBOL) return false;
  return true;
}

bool setboxrect_shape(long argc, atom* argv) {
  if (argc < 7 || !argv || argv[0].type != ATYPE_SYMBOL || argv[1].type != ATYPE_LONG) return false;
  if (argv[2].type != ATYPE_OBJECT && argv[2].type != ATYPE_SYMBOL) return false;
  for (long i = 3; i < 7; ++i)
    if (!is_number(argv + i)) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Rectangles

long jpatchercontroller_dosaveboxrects(t_jpatchercontroller* ctl, linklist* list,
                                       symbol* rectname, long count, atom* boxes) {
  if (!ctl || !ctl->current) return -1;
  if (!list) list = ctl->current->undolist;
  for (t_jbox* b : boxedits_boxes_of(ctl, count, boxes)) {
    t_rect r = boxedits_rect_of(b, rectname);
    atom a[7];
    atom_setsym(&a[0], rectname);
    atom_setlong(&a[1], 1);
    a[2] = edit_moniker(ctl, b);
    if (!a[2].value.w_obj) continue;
    atom_setfloat(&a[3], r.x);
    atom_setfloat(&a[4], r.y);
    atom_setfloat(&a[5], r.width);
    atom_setfloat(&a[6], r.height);
    undoable_command_add_invocation(ctl->current, list, 1,
                                    edit_step(ctl, gensym("setboxrect"), 7, a), &setboxrect_match,
                                    &setboxrect_hash);
  }
  return 0;
}

long jpatchercontroller_saveboxrect(t_jpatchercontroller* ctl, long count, atom* atoms) {
  if (!ctl || count < 1 || !atoms) return -1;
  symbol* rectname = rectname_of(atoms, nullptr);
  if (!rectname) return -1;
  return jpatchercontroller_dosaveboxrects(ctl, nullptr, rectname, count - 1, atoms + 1);
}

long jpatchercontroller_setboxrect_imp(t_jpatchercontroller* ctl, symbol*, long argc,
                                       atom* argv) {
  if (!ctl || !ctl->patcher || !setboxrect_shape(argc, argv)) return -1;
  symbol* rectname = atom_getsym(argv);
  const long flags = atom_getlong(argv + 1);
  t_jbox* b = jpatcher_boxfromatom(ctl->patcher, argv + 2);
  const bool rec = edit_recording(ctl);
  // A call without flag 1 belongs to its caller's transaction; with none open it gets its own,
  // so that its steps are never lost.
  const bool own = rec && ((flags & 1) || !ctl->current);
  if (own) {
    jpatchercontroller_begintransaction_localized(ctl, gensym("setboxrect"));
    jpatchercontroller_dosaveboxrects(ctl, nullptr, rectname, 1, argv + 2);
  }
  long result = 0;
  if (b) {
    // The cached text layout belongs to the old rectangle.
    object_deleteattr(b, gensym("boxtextinfo"));
    if (rec && ctl->current) {
      atom a[7];
      std::memcpy(a, argv, sizeof a);
      a[2] = edit_moniker(ctl, b);
      if (a[2].value.w_obj)
        edit_addstep(ctl, true, edit_step(ctl, gensym("setboxrect"), 7, a), &setboxrect_match,
                     &setboxrect_hash);
    }
    t_rect r{atom_getfloat(argv + 3), atom_getfloat(argv + 4), atom_getfloat(argv + 5),
             atom_getfloat(argv + 6)};
    if (flags & 2)
      result = jbox_setrect_scalefontsize(b, rectname, &r);
    else
      jbox_set_rect_for_sym(b, rectname, &r);
  }
  if (own) jpatchercontroller_endtransaction(ctl);
  return result;
}

long jpatchercontroller_setboxrect(t_jpatchercontroller* ctl, long flags, atom* box,
                                   symbol* rectname, t_rect* r) {
  if (!box || !r || !rectname) return -1;
  atom a[7];
  atom_setsym(&a[0], rectname);
  atom_setlong(&a[1], int32_t(flags));
  a[2] = *box;
  atom_setfloat(&a[3], r->x);
  atom_setfloat(&a[4], r->y);
  atom_setfloat(&a[5], r->width);
  atom_setfloat(&a[6], r->height);
  return jpatchercontroller_setboxrect_imp(ctl, gensym("setboxrect"), 7, a);
}

// ---------------------------------------------------------------------------------------------
// Moving and sizing

long jpatchercontroller_moveboxes_imp(t_jpatchercontroller* ctl, symbol*, long argc,
                                      atom* argv) {
  if (!ctl || !ctl->patcher || argc < 4 || !argv || argv[0].type != ATYPE_SYMBOL ||
      !is_number(argv + 1) || !is_number(argv + 2))
    return -1;
  atom rv;
  object_method_typed(ctl->patcher, gensym("moveboxes"), argc, argv, &rv);
  return 0;
}

long jpatchercontroller_moveboxes(t_jpatchercontroller* ctl, long count, atom* boxes,
                                  symbol* rectname, double dx, double dy) {
  if (count < 0 || (count > 0 && !boxes)) return -1;
  std::vector<atom> a(size_t(count) + 3);
  atom_setsym(&a[0], rectname);
  atom_setfloat(&a[1], dx);
  atom_setfloat(&a[2], dy);
  for (long i = 0; i < count; ++i) a[size_t(i) + 3] = boxes[i];
  return jpatchercontroller_moveboxes_imp(ctl, gensym("moveboxes"), long(a.size()), a.data());
}

long jpatchercontroller_sizeboxes_imp(t_jpatchercontroller*, symbol*, long, atom*) { return -1; }

void jpatchercontroller_dofixwidth(t_jbox* box, object* view) {
  static symbol* const bfixwidth = gensym("bfixwidth");
  if (!box || !zgetfn(reinterpret_cast<object*>(box), bfixwidth)) return;
  atom a, rv;
  if (view) {
    atom_setobj(&a, view);
    object_method_typed(box, bfixwidth, 1, &a, &rv);
    return;
  }
  atom_setsym(&a, syms().patching_rect);
  object_method_typed(box, bfixwidth, 1, &a, &rv);
  if (jbox_get_presentation(box)) {
    atom_setsym(&a, syms().presentation_rect);
    object_method_typed(box, bfixwidth, 1, &a, &rv);
  }
}

long jpatchercontroller_fixwidth_imp(t_jpatchercontroller* ctl, symbol*, long argc, atom* argv) {
  if (!ctl || argc < 2 || !argv) return 0;
  object* view = nullptr;
  symbol* rectname = rectname_of(argv, &view);
  if (!rectname) return -1;
  const bool rec = edit_recording(ctl);
  if (rec) {
    jpatchercontroller_begintransaction_command(ctl, gensym("fixwidth"));
    jpatchercontroller_dosaveboxrects(ctl, nullptr, rectname, argc - 1, argv + 1);
  }
  for (t_jbox* b : boxedits_boxes_of(ctl, argc - 1, argv + 1)) jpatchercontroller_dofixwidth(b, view);
  if (rec) {
    if (ctl->current)
      jpatchercontroller_dosaveboxrects(ctl, ctl->current->dolist, rectname, argc - 1, argv + 1);
    jpatchercontroller_endtransaction(ctl);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Lining up, aligning, distributing

long jpatchercontroller_alignboxes_imp(t_jpatchercontroller* ctl, symbol*, long argc,
                                       atom* argv) {
  if (!ctl || argc < 1 || !argv || argv[0].type != ATYPE_SYMBOL) return -1;
  if (argc - 1 < 2) return 0;
  symbol* rectname = atom_getsym(argv);
  auto boxes = rects_of(ctl, rectname, argc - 1, argv + 1);
  if (boxes.size() < 2) return 0;
  jpatchercontroller_begintransaction_command(ctl, gensym("lineup"));
  double minx = 1e10, maxx = -1e10, miny = 1e10, maxy = -1e10;
  for (const auto& [b, r] : boxes) {
    minx = std::min(minx, r.x);
    maxx = std::max(maxx, r.x);
    miny = std::min(miny, r.y);
    maxy = std::max(maxy, r.y);
  }
  // Spread wider than tall: a row at the leftmost box's y; otherwise a column at the topmost
  // box's x. Ties go to the first box given.
  const bool row = maxx - minx > maxy - miny;
  double ref = 0;
  for (const auto& [b, r] : boxes)
    if (row ? r.x == minx : r.y == miny) {
      ref = row ? r.y : r.x;
      break;
    }
  for (auto [b, r] : boxes) {
    (row ? r.y : r.x) = ref;
    set_with_flag1(ctl, b, rectname, r);
  }
  jpatchercontroller_endtransaction(ctl);
  return 0;
}

long jpatchercontroller_alignboxes_specific_imp(t_jpatchercontroller* ctl, symbol*, long argc,
                                                atom* argv) {
  if (!ctl || argc < 2 || !argv || argv[0].type != ATYPE_SYMBOL || argv[1].type != ATYPE_SYMBOL)
    return -1;
  const std::string word = atom_getsym(argv + 1)->name;
  static const char* const kWords[] = {"align_left", "align_center", "align_right",
                                       "align_top",  "align_middle", "align_bottom"};
  int which = -1;
  for (int i = 0; i < 6; ++i)
    if (word == kWords[i]) which = i;
  if (which < 0) return -1;
  if (argc - 2 < 2) return 0;
  symbol* rectname = atom_getsym(argv);
  auto boxes = rects_of(ctl, rectname, argc - 2, argv + 2);
  if (boxes.size() < 2) return 0;
  const Bounds k = bounds_of(boxes);
  jpatchercontroller_begintransaction_submenu_command(ctl, gensym("alignmenu"),
                                                      gensym(word.c_str()));
  for (auto [b, r] : boxes) {
    switch (which) {
      case 0: r.x = k.left; break;
      case 1: r.x = (k.left + k.right) * 0.5 - r.width * 0.5; break;
      case 2: r.x = k.right - r.width; break;
      case 3: r.y = k.top; break;
      case 4: r.y = (k.top + k.bottom) * 0.5 - r.height * 0.5; break;
      default: r.y = k.bottom - r.height; break;
    }
    set_with_flag1(ctl, b, rectname, r);
  }
  jpatchercontroller_endtransaction(ctl);
  return 0;
}

long jpatchercontroller_distribute_imp(t_jpatchercontroller* ctl, symbol*, long argc,
                                       atom* argv) {
  if (!ctl || argc < 2 || !argv || argv[0].type != ATYPE_SYMBOL || argv[1].type != ATYPE_SYMBOL)
    return -1;
  const std::string word = atom_getsym(argv + 1)->name;
  const bool horizontal = word == "distribute_horizontally";
  if (!horizontal && word != "distribute_vertically") return -1;
  if (argc - 2 < 3) return 0;
  symbol* rectname = atom_getsym(argv);
  // Sorted as boxes of the patcher, so the first in place stays and the others follow it.
  std::vector<atom> order;
  for (t_jbox* b : boxedits_boxes_of(ctl, argc - 2, argv + 2)) order.push_back(box_atom(b));
  if (order.size() < 3) return 0;
  if (horizontal)
    jpatcher_sortboxes_byxpos_sym(ctl->patcher, rectname, 1, long(order.size()), order.data());
  else
    jpatcher_sortboxes_byypos_sym(ctl->patcher, rectname, 1, long(order.size()), order.data());
  auto boxes = rects_of(ctl, rectname, long(order.size()), order.data());
  const Bounds k = bounds_of(boxes);
  const double n = double(boxes.size());
  double gap = horizontal ? ((k.right - k.left) - k.sumw) / (n - 1)
                          : ((k.bottom - k.top) - k.sumh) / (n - 1);
  // Overlapping boxes are laid edge to edge, never further into each other.
  if (!(gap > 0)) gap = 0;
  jpatchercontroller_begintransaction_submenu_command(ctl, gensym("distributemenu"),
                                                      gensym(word.c_str()));
  const t_rect& first = boxes.front().second;
  double p = horizontal ? first.x + first.width + gap : first.y + first.height + gap;
  for (size_t i = 1; i < boxes.size(); ++i) {
    auto [b, r] = boxes[i];
    (horizontal ? r.x : r.y) = p;
    p += (horizontal ? r.width : r.height) + gap;
    set_with_flag1(ctl, b, rectname, r);
  }
  jpatchercontroller_endtransaction(ctl);
  return 0;
}

long jpatchercontroller_distribute(t_jpatchercontroller* ctl, symbol* rectname, symbol* word,
                                   long count, atom* boxes) {
  if (count < 0 || (count > 0 && !boxes)) return -1;
  std::vector<atom> a(size_t(count) + 2);
  atom_setsym(&a[0], rectname);
  atom_setsym(&a[1], word);
  for (long i = 0; i < count; ++i) a[size_t(i) + 2] = boxes[i];
  return jpatchercontroller_distribute_imp(ctl, gensym("distribute"), long(a.size()), a.data());
}

// ---------------------------------------------------------------------------------------------
// Stacking

long jpatchercontroller_savezorders(t_jpatchercontroller* ctl, linklist* list, long count,
                                    atom* boxes) {
  if (!ctl || !ctl->current || !list) return -1;
  auto found = boxedits_boxes_of(ctl, count, boxes);
  if (found.empty()) return 0;
  // Pairs in the patcher's order, back to front: restoring them front first puts each box
  // before a successor that is already in place. The walk meets every box of the patcher and
  // reads only the list's elements and the table for those that are not wanted.
  BoxSet wanted(found.size());
  for (t_jbox* b : found) wanted.insert(b);
  std::vector<atom> pairs;
  pairs.reserve(found.size() * 2);
  for (llelem* e = ctl->patcher->p_boxes ? ctl->patcher->p_boxes->head : nullptr; e;
       e = e->next) {
    auto* b = static_cast<t_jbox*>(e->thing);
    if (!b || !wanted.contains(b)) continue;
    // A wanted box was found as a live box, which nothing since has freed.
    t_jbox* next = follower(b);
    atom a[2];
    atom_setsym(&a[0], b->b_id);
    atom_setsym(&a[1], next && next->b_id ? next->b_id : syms().empty);
    pairs.push_back(a[0]);
    pairs.push_back(a[1]);
  }
  undoable_command_add_invocation(
      ctl->current, list, 1, edit_step(ctl, gensym("setzorder"), long(pairs.size()), pairs.data()),
      nullptr, nullptr);
  return 0;
}

long jpatchercontroller_setzorder_imp(t_jpatchercontroller* ctl, symbol*, long argc, atom* argv) {
  if (!ctl || !ctl->patcher || argc < 0 || (argc > 0 && !argv)) return -1;
  if (argc % 2) return -1;
  if (argc < 2) return 0;
  std::vector<std::pair<t_jbox*, t_jbox*>> pairs;
  pairs.reserve(size_t(argc / 2));
  // Whether every box was found by its id alone: a look-up that runs nothing.
  bool by_ids = true;
  // Each look-up reads the id's record and a slot of a table as large as the patcher: what the
  // look-ups of the pairs a few places ahead read first is asked for early, so that their
  // fetches overlap instead of queueing (while the look-ups are by id alone, nothing else runs
  // that could drop the table).
  const BoxIdTable* ids = ctl->patcher->p_index ? &ctl->patcher->p_index->ids : nullptr;
  constexpr long kIdsAhead = 2 * 8;  // eight pairs
  symbol* const front = syms().empty;  // the successor of a box that goes to the front
  for (long i = 0; i + 1 < argc; i += 2) {
    if (by_ids && ids && i + kIdsAhead + 1 < argc) {
      for (const atom* a = argv + i + kIdsAhead; a < argv + i + kIdsAhead + 2; ++a)
        if (a->type == ATYPE_SYMBOL) ids->prefetch(a->value.w_sym);
    }
    if (argv[i].type != ATYPE_SYMBOL) by_ids = false;
    t_jbox* b = jpatcher_boxfromatom(ctl->patcher, argv + i);
    symbol* next = argv[i + 1].type == ATYPE_SYMBOL ? argv[i + 1].value.w_sym : nullptr;
    t_jbox* n = next && next != front ? jpatcher_getboxfromid(ctl->patcher, next) : nullptr;
    if (b) pairs.emplace_back(b, n);
  }
  OrderBefore order;
  // A move keeps every box in its element, and while nothing but the boxes' own moves runs (no
  // view hears the notices, no class answers "orderbefore" its own way) no box leaves the list.
  // The element each box was seen in then stays its element, and a pass after the first reads
  // the successors from the elements remembered, without going back to thousands of box records
  // (which are what an undo of many moves waits for).
  linklist* views = ctl->patcher->p_views;
  bool remember = !views || !views->head;
  std::vector<llelem*> elems(remember ? pairs.size() : 0, nullptr);
  auto seen = [&](size_t i, t_jbox* b) {
    llelem* e = b->b_elem;
    elems[i] = e && e->thing == b ? e : nullptr;
  };
  // Pairs that contradict each other (two boxes asking for the same successor) never settle:
  // the passes stop after one more than there are pairs, which is enough for any real order.
  const size_t limit = pairs.size() + 1;
  // The records a move reads are scattered over the whole patcher: those of the moves a few
  // places ahead are asked for early, so that their fetches overlap instead of queueing.
  constexpr size_t kBoxesAhead = 8, kElementsAhead = 4;
  for (size_t pass = 0; pass < limit; ++pass) {
    bool changed = false;
    for (size_t i = pairs.size(); i-- > 0;) {
      if (i >= kBoxesAhead && !(remember && elems[i - kBoxesAhead])) {
        auto [b, n] = pairs[i - kBoxesAhead];
        __builtin_prefetch(&b->b_patcher);
        __builtin_prefetch(&b->b_elem);
        if (n) {
          __builtin_prefetch(&n->b_patcher);
          __builtin_prefetch(&n->b_elem);
        }
      }
      // (Only while the boxes are known to live: reading the element reads the box.)
      if (remember && i >= kElementsAhead) {
        llelem* e = elems[i - kElementsAhead];
        if (!e) e = pairs[i - kElementsAhead].first->b_elem;
        if (e) __builtin_prefetch(e);
      }
      auto [b, n] = pairs[i];
      // Once anything but the boxes' own moves may have run (a view hearing a move, a class
      // answering "orderbefore" its own way), any box of the pairs may have been freed since it
      // was found: such a pair is passed over, not read.
      if (!remember && (!is_box(b) || (n && !is_box(n)))) continue;
      llelem* e = remember ? elems[i] : nullptr;
      if (e ? follower_of(e) == n : follower(b) == n) {
        if (remember && !e) seen(i, b);
        continue;
      }
      // A box named by object may live in another patcher, whose views would hear its move.
      if (b->b_patcher != ctl->patcher) remember = false;
      if (!order(b, n)) remember = false;
      if (remember) seen(i, b);
      changed = true;
    }
    if (!changed) break;
  }
  return 0;
}

long jpatchercontroller_modifyzorder_imp(t_jpatchercontroller* ctl, symbol* command,
                                         symbol* message, symbol* attr, long count, atom* boxes) {
  if (!ctl || !ctl->patcher || !message || count < 0 || (count > 0 && !boxes)) return -1;
  atom rv;
  if (!edit_recording(ctl)) {
    object_method_typed(ctl->patcher, message, count, boxes, &rv);
    return 0;
  }
  jpatchercontroller_begintransaction_command(ctl, command ? command : message);
  if (ctl->current) jpatchercontroller_savezorders(ctl, ctl->current->undolist, count, boxes);
  auto found = boxedits_boxes_of(ctl, count, boxes);
  // The patcher is sent the boxes the step names, as the step's redo will send them. When
  // nothing runs before the patcher reads them (no attribute is saved first), a box of this
  // patcher that its moniker names is sent as itself; any other is sent a moniker of its own,
  // made for the call and freed after it.
  t_jpatcher* p = ctl->patcher;
  const auto as_itself = [&](t_jbox* b) {
    return !attr && b->b_patcher == p && b->b_id && b->b_id != syms().empty &&
           jpatcher_getboxfromid(p, b->b_id) == b;
  };
  std::vector<atom> named, kept, made;
  for (t_jbox* b : found) {
    atom m = edit_moniker(ctl, b);
    if (!m.value.w_obj) continue;
    if (as_itself(b)) {
      named.push_back(box_atom(b));
      kept.push_back(m);
      continue;
    }
    named.push_back(m);
    made.push_back(m);
    kept.push_back(edit_moniker(ctl, b));
  }
  if (!kept.empty())
    edit_addstep(ctl, true, edit_step(ctl, message, long(kept.size()), kept.data()), nullptr,
                 nullptr);
  if (attr) jpatchercontroller_saveattr(ctl, 0, long(named.size()), named.data(), attr);
  object_method_typed(ctl->patcher, message, long(named.size()), named.data(), &rv);
  edit_freeatoms(long(made.size()), made.data());
  return jpatchercontroller_endtransaction(ctl);
}

namespace zub::patcher {

void boxedits_addmethods(zubclass* c) {
  if (!c) return;
  const std::pair<const char*, method> list[] = {
      {"moveboxes", zub::to_method(&jpatchercontroller_moveboxes_imp)},
      {"sizeboxes", zub::to_method(&jpatchercontroller_sizeboxes_imp)},
      {"setboxrect", zub::to_method(&jpatchercontroller_setboxrect_imp)},
      {"fixwidth", zub::to_method(&jpatchercontroller_fixwidth_imp)},
      {"alignboxes", zub::to_method(&jpatchercontroller_alignboxes_imp)},
      {"alignboxes_specific", zub::to_method(&jpatchercontroller_alignboxes_specific_imp)},
      {"distribute", zub::to_method(&jpatchercontroller_distribute_imp)},
      {"setzorder", zub::to_method(&jpatchercontroller_setzorder_imp)},
  };
  for (const auto& [name, fn] : list) class_addmethod(c, fn, name, ATYPE_GIMME, 0);
  for (const ZCommand& z : kZCommands)
    class_addmethod(c, zub::to_method(&zorder_msg), z.message, ATYPE_GIMME, 0);
}

void boxedits_allowlogsteps() {
  // The steps these edits record.
  for (const ZCommand& z : kZCommands) undolog_allowstep(gensym(z.message), &boxes_only);
  undolog_allowstep(gensym("setboxrect"), &setboxrect_shape);
  undolog_allowstep(gensym("setzorder"), [](long argc, atom* argv) -> bool {
    if (argc < 2 || argc % 2 || !argv) return false;
    for (long i = 0; i < argc; ++i)
      if (argv[i].type != ATYPE_SYMBOL) return false;
    return true;
  });
}

}  // namespace zub::patcher
