#include "patcher/arrangement.h"

#include <cstring>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "patcher/boxattr.h"
#include "patcher/boxgeom.h"
#include "patcher/internal.h"
#include "patcher/patchernotify.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"

using namespace zub::patcher;

long jpatcher_moveboxes(t_jpatcher* p, symbol*, long argc, atom* argv) {
  if (!p || argc < 4 || !argv) return -1;
  symbol* rectname = atom_getsym(argv);
  const double dx = atom_getfloat(argv + 1), dy = atom_getfloat(argv + 2);
  std::vector<t_jbox*> boxes;
  boxes.reserve(size_t(argc - 3));
  for (long i = 3; i < argc; ++i)
    if (t_jbox* b = jpatcher_boxfromatom(p, argv + i)) boxes.push_back(b);
  const Syms& k = syms();
  if (rectname != k.patching_rect && rectname != k.presentation_rect) return 0;
  for (t_jbox* b : boxes) {
    t_rect r;
    jbox_getrect(b, rectname, &r);
    r.x += dx;
    r.y += dy;
    jbox_set_rect_for_sym(b, rectname, &r);
    if (rectname != k.patching_rect) continue;
    // A cord between two moved boxes keeps its shape: its bends move with them.
    t_jpatcher_moverecord rec{p, dx, dy, b, long(boxes.size()), boxes.data()};
    for (size_t i = 0; i < box_line_count(b); ++i) jpatcher_offsetlines(box_line_at(b, i), &rec);
  }
  return 0;
}

namespace {

// The first element from `e` on (in the walk's direction) that holds something.
llelem* holding(llelem* e, bool forward) {
  while (e && !e->thing) e = forward ? e->next : e->prev;
  return e;
}

}  // namespace

long jpatcher_restack(t_jpatcher* p, symbol* s, long argc, atom* argv) {
  if (!p || !s) return 0;
  // A 33rd nested mark is refused the way every marking walk refuses it.
  if ((p->p_tempmark & 0x80000000u) && jpatcher_box_pushtemp(p) != 0) return 0;
  // The level is opened without clearing its bit on every box: the boxes to move are known by
  // the set below, so a bit left at this level by an earlier walk moves nothing. The named boxes
  // still carry the bit until each is moved, as anything a move calls may ask.
  p->p_tempmark = p->p_tempmark ? p->p_tempmark * 2 : 1;
  const uint32_t mark = p->p_tempmark;
  BoxSet moving(argc > 0 ? size_t(argc) : 0);
  for (long i = 0; i < argc; ++i)
    if (t_jbox* b = jpatcher_boxfromatom(p, &argv[i])) {
      b->b_temp |= mark;
      moving.insert(b);
    }
  const char* m = s->name;
  const bool forward = !std::strcmp(m, "bringtofront") || !std::strcmp(m, "bringforward");
  const long background = !std::strcmp(m, "includebg") ? 1 : !std::strcmp(m, "excludebg") ? 0 : -1;
  // The neighbour is taken before a box moves; a box met again after moving is no longer
  // marked. The walk steps through the list's elements (each box's element is where it was
  // met), so the boxes that stay are never read.
  llelem* e = nullptr;
  if (is_patcher(p) && p->p_boxes)
    e = holding(forward ? p->p_boxes->head : p->p_boxes->tail, forward);
  auto* b = e ? static_cast<t_jbox*>(e->thing) : nullptr;
  while (b) {
    llelem* ne = holding(forward ? e->next : e->prev, forward);
    auto* next = ne ? static_cast<t_jbox*>(ne->thing) : nullptr;
    if (moving.contains(b) && (b->b_temp & mark)) {
      b->b_temp &= ~mark;
      if (background >= 0)
        jbox_set_background(b, background);
      else
        object_method(b, s);
      // Whatever the move set off may have moved or removed the neighbour (freeing its element
      // with it): the neighbour is found again from its own record once its life is checked,
      // and a neighbour that is gone, or no longer in the list, ends the walk.
      if (next) {
        ne = is_box(next) ? next->b_elem : nullptr;
        if (!ne || ne->thing != next) ne = nullptr, next = nullptr;
      }
    }
    b = next;
    e = ne;
  }
  jpatcher_box_poptemp(p);
  return 0;
}
