#include "patcher/arrangement.h"

#include <cstring>
#include <vector>

#include "kernel/containers/linklist.h"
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

long jpatcher_restack(t_jpatcher* p, symbol* s, long argc, atom* argv) {
  if (!p || !s || jpatcher_box_pushtemp(p) != 0) return 0;
  jpatcher_box_marktemp(p, argc, argv);
  const char* m = s->name;
  const bool forward = !std::strcmp(m, "bringtofront") || !std::strcmp(m, "bringforward");
  const long background = !std::strcmp(m, "includebg") ? 1 : !std::strcmp(m, "excludebg") ? 0 : -1;
  // The neighbour is taken before a box moves; a box met again after moving is no longer
  // marked.
  auto* b = reinterpret_cast<t_jbox*>(forward ? jpatcher_get_firstobject(p)
                                              : jpatcher_get_lastobject(p));
  while (b) {
    auto* next = reinterpret_cast<t_jbox*>(forward ? jbox_get_nextobject(b)
                                                   : jbox_get_prevobject(b));
    if (b->b_temp & p->p_tempmark) {
      b->b_temp &= ~p->p_tempmark;
      if (background >= 0)
        jbox_set_background(b, background);
      else
        object_method(b, s);
    }
    b = next;
  }
  jpatcher_box_poptemp(p);
  return 0;
}
