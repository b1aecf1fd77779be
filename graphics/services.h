// Hooks through which the drawing layer reaches parts of the system built after it: the
// preferences, packages, boxes and patchers that styles consult, the matrix library behind the movie-object image reader, and the
// preferences, windows, named colours and boxes that the font and text code consults. The
// owners fill them at start-up; tests fill them with doubles. As for the kernel's hooks, a null
// entry means the default noted beside it, and code calls an entry through `zub::hook`.
#pragma once

#include <cstdint>

#include "graphics/types.h"
#include "kernel/services.h"

struct dictionary;
struct object;
struct symbol;

// A fill as drawing code works from it: a solid colour, or a two-colour linear gradient between
// two points given as fractions of the filled rectangle's width and height.
struct _fillspec {
  uint8_t is_gradient;  // the fill's "type" is not "color"
  uint8_t uses_points;  // the points were given rather than derived from the angle
  double pt1x, pt1y;
  double pt2x, pt2y;
  double angle;       // degrees
  double proportion;  // where the two colours blend half and half (0.5 neutral)
  t_jrgba color1;
  t_jrgba color2;
  t_jrgba color;
  double autogradient;  // when not 0, color2 is color1 times this (color1's alpha)
};
typedef _fillspec t_fillspec;

namespace zub::gfx {

// What styles ask of the subsystems built after them: the preferences, packages, boxes and
// patchers. A null entry takes the default noted beside it (see graphics/services.cpp).
struct StyleServices {
  // The default font of the preferences. Defaults: "Arial", 12.
  symbol* (*default_fontname)();
  double (*default_fontsize)();
  // Registers the fill demo box class. Default: nothing.
  void (*filldemo_initclass)();
  // A box measures its text again before its style changes. Default: nothing.
  void (*box_premeasuretext)(object* box);
  // A patcher's style changed: every box redraws its whole layer and the cords update.
  // Default: nothing.
  void (*patcher_restyled)(object* patcher);
  // The boxes of a patcher in box-list order, as a new array the caller frees with
  // sysmem_freeptr. Default: none.
  void (*patcher_boxes)(object* patcher, long* count, object*** boxes);
};

struct MatrixServices {
  // Binds the matrix library: nonzero when it is there. Default (null): it is not.
  long (*kyv_init)();
  // The inner matrix object of one of the library's box objects. Default (null): none.
  object* (*kyv_box_inner)(object* box);
};

// What the font and text code asks of the application shell, the windows and the boxes.
struct FontServices {
  // Switches the rendering engine of every open window to match native text rendering.
  // Default (null): nothing.
  void (*jwind_setrenderingengine)(long on);
  // A named interface colour: true with its on-colour, its off-colour and its flag word (bit 0:
  // the colour has no off-colour); false when the name is not a named colour. Default (null):
  // there are no named colours.
  bool (*jcolor_lookup)(symbol* name, t_jrgba* on, t_jrgba* off, long* flags);
  // The font name and size of a box. Default (null): the object's "fontname" and "fontsize"
  // attributes.
  symbol* (*jbox_get_fontname)(object* box);
  double (*jbox_get_fontsize)(object* box);
};

// What the drawing-by-message classes and the pen drawing calls ask of the boxes.
struct DrawServices {
  // Redraws a box. Default (null): nothing.
  void (*jbox_redraw)(object* box);
  // The legacy box colour of an index. Default (null): opaque black.
  void (*boxcolor_index)(long index, t_jrgba* out);
};

// The defaults of the style hooks, named so that each call site reads `entry ? entry : default`.
symbol* style_default_fontname_default();
double style_default_fontsize_default();
void style_filldemo_initclass_default();
void style_box_premeasuretext_default(object* box);
void style_patcher_restyled_default(object* patcher);
void style_patcher_boxes_default(object* patcher, long* count, object*** boxes);

StyleServices& style_services();
MatrixServices& matrix_services();
FontServices& font_services();
DrawServices& draw_services();

}  // namespace zub::gfx

namespace zub {
ZUB_SERVICE_TABLE(gfx::StyleServices)
ZUB_SERVICE_TABLE(gfx::MatrixServices)
ZUB_SERVICE_TABLE(gfx::FontServices)
ZUB_SERVICE_TABLE(gfx::DrawServices)
}  // namespace zub
