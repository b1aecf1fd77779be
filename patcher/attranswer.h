// Answers of attribute getters: room for the atoms in the caller's array or a new one, then one
// value or a rectangle or colour of four. Each answers 0, or -1 when there is no room.
#pragma once

#include <cstdint>

#include "graphics/types.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/symbol.h"

namespace zub::patcher {

inline long attr_room(long n, long* ac, atom** av) {
  if (n <= 0) {
    *ac = 0;
    return 0;
  }
  char alloc = 0;
  return atom_alloc_array(n, ac, av, &alloc);
}

inline long attr_answer_sym(symbol* s, long* ac, atom** av) {
  if (attr_room(1, ac, av)) return -1;
  atom_setsym(*av, s ? s : gensym(""));
  *ac = 1;
  return 0;
}

inline long attr_answer_long(long v, long* ac, atom** av) {
  if (attr_room(1, ac, av)) return -1;
  atom_setlong(*av, int32_t(v));
  *ac = 1;
  return 0;
}

inline long attr_answer_obj(void* o, long* ac, atom** av) {
  if (attr_room(1, ac, av)) return -1;
  atom_setobj(*av, o);
  *ac = 1;
  return 0;
}

inline long attr_answer_four(double a, double b, double c, double d, long* ac, atom** av) {
  if (attr_room(4, ac, av)) return -1;
  atom_setfloat(*av, a);
  atom_setfloat(*av + 1, b);
  atom_setfloat(*av + 2, c);
  atom_setfloat(*av + 3, d);
  *ac = 4;
  return 0;
}

inline long attr_answer_color(const t_jrgba& c, long* ac, atom** av) {
  return attr_answer_four(c.red, c.green, c.blue, c.alpha, ac, av);
}

inline long attr_answer_rect(const t_rect& r, long* ac, atom** av) {
  return attr_answer_four(r.x, r.y, r.width, r.height, ac, av);
}

}  // namespace zub::patcher
