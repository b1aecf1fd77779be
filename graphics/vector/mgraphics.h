// Drawing by message: the "nobox" class `mgraphics`, whose messages are the drawing operations
// addressed by name with atom arguments, so that a script engine or any code that sends
// messages draws without linking to the drawing functions. An object either owns an image
// surface (made with a width and height) or draws for an owner object that hands it a context
// and a view at each paint. Most messages go through one dispatcher and one table of drawing
// methods; messages that answer a value put it in the return atom.
//
// The companion classes `mgraphics_pattern`, `mgraphics_path` and `mgraphics_svg` hand
// patterns, paths and SVG drawings to clients as objects they can keep and pass back.
#pragma once

#include "graphics/types.h"

struct atom;
struct object;
struct symbol;
struct zubclass;

struct t_mgraphics;

// Makes and registers the four classes and the method table (once).
void mgraphics_initclass();
// The dispatcher of the table's messages (also callable with a selector the table lacks).
void* mgraphics_call_jgraphics_method(t_mgraphics* x, symbol* s, long argc, atom* argv);
// Atoms as doubles; a value that is not finite becomes 0.
void mgraphics_doubles_from_atoms(double* out, long argc, const atom* argv);

namespace zub::gfx {
// The own surface of an object made with a size (null for an owner's object), and its context.
t_jsurface* mgraphics_surface(t_mgraphics* x);
t_jgraphics* mgraphics_context(t_mgraphics* x);
}  // namespace zub::gfx
