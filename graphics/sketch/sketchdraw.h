// Primitive names of the sketch's drawing and GL messages.
#pragma once

struct symbol;

// "quad_grid" 8, "tri_grid" 5, "points" 0, "lines" 1, ... "polygon" 9; anything else 1 (lines).
long sketch_glprim_from_sym(const symbol* s);
// As above for shape bands, where "triangle_strip", "triangle_fan" and any unknown name give 8.
long sketch_shapeprim_from_sym(const symbol* s);
