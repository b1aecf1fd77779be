// The preset box's grid: its geometry, the slot under a point, and the painting.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "graphics/color.h"
#include "graphics/context.h"
#include "graphics/font.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/textlayout.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/boxattr.h"
#include "patcher/preset.h"

namespace {

// Cells painted at most: a box can be made far larger than any grid of slots anyone uses, and
// every cell past the last slot a store can reach is empty anyway.
constexpr int64_t kPresetPaintCells = int64_t(1) << 20;

// A whole number of grid steps in a length, at least 1, held to what a grid can use.
int64_t presetpaint_cells(double length, int32_t margin, int64_t step) {
  const double n = std::floor((length - double(margin)) / double(step));
  // The negated test also sends NaN to one cell, and the cap comes before the cast, which a huge
  // double would overflow. With margin 4 and step 20, a length of 100 gives floor(96 / 20) = 4.
  if (!(n >= 1.0)) return 1;
  return n > 1e9 ? int64_t(1e9) : int64_t(n);
}

t_jrgba presetpaint_rgba(const double c[4]) {
  return t_jrgba{c[0], c[1], c[2], c[3]};
}

}  // namespace

namespace zub::patcher {

PresetGrid jpreset_grid(const t_jpreset* x, double w, double h) {
  PresetGrid g;
  // In 64 bits: a slot side near the top of the 32-bit range must not wrap the step around.
  g.step = int64_t(x->bubblesize) + int64_t(x->spacing);
  // The step is a divisor here and in jpreset_pt2index, so it must not be zero or negative.
  if (g.step < 1) g.step = 1;
  g.columns = presetpaint_cells(w, x->margin, g.step);
  g.rows = presetpaint_cells(h, x->margin, g.step);
  return g;
}

// Inverts the layout jpreset_paint_into draws and clamps to the grid, so a gap belongs to the slot
// before it. With margin 4, step 20, 4 columns and at least 2 rows, the point (50, 30) gives fx
// 2.3 and fy 1.3: column 3, row 1 (rows count from 0), slot 1 * 4 + 3 = 7.
long jpreset_pt2index(const t_jpreset* x, double w, double h, double px, double py) {
  const PresetGrid g = jpreset_grid(x, w, h);
  const double fx = (px - double(x->margin)) / double(g.step);
  const double fy = (py - double(x->margin)) / double(g.step);
  const int64_t column = !(fx > 0) ? 1 : int64_t(std::min(fx, double(g.columns - 1))) + 1;
  const int64_t row = !(fy > 0) ? 0 : int64_t(std::min(fy, double(g.rows - 1)));
  const int64_t slot = row * g.columns + column;
  // Columns and rows are held to 1e9 each, so the product fits in 64 bits; the result is cut to
  // the range of the int32_t slot fields.
  return slot > int64_t(INT32_MAX) ? long(INT32_MAX) : long(slot);
}

void jpreset_paint_into(t_jpreset* x, t_jgraphics* g, double w, double h, bool locked) {
  if (!x || !g) return;
  const t_jrgba bg = presetpaint_rgba(x->bgcolor);
  jgraphics_set_source_jrgba(g, &bg);
  jgraphics_rectangle_fill_fast(g, 0, 0, w, h);

  const t_jrgba stored = presetpaint_rgba(x->stored1);
  const t_jrgba empty = presetpaint_rgba(x->emptycolor);
  const t_jrgba active = presetpaint_rgba(x->active1);
  t_jrgba pressed = active;
  jgraphics_jrgba_set_brightness(&pressed, 0.4);
  // Indexed directly by the result of jpreset_getstate, so the order must follow its numbering.
  const t_jrgba* by_state[4] = {&pressed, &active, &stored, &empty};

  const PresetGrid grid = jpreset_grid(x, w, h);
  const double side = double(x->bubblesize);
  int64_t cells = grid.columns * grid.rows;
  if (grid.rows > kPresetPaintCells || cells > kPresetPaintCells) cells = kPresetPaintCells;
  long hilite = 0;
  double hx = 0, hy = 0;
  const t_jrgba* current = nullptr;
  for (int64_t i = 1; i <= cells; ++i) {
    const int64_t column = (i - 1) % grid.columns, row = (i - 1) / grid.columns;
    const double sx = double(x->margin) + double(column * grid.step);
    const double sy = double(x->margin) + double(row * grid.step);
    const long state = jpreset_getstate(x, long(i));
    const t_jrgba* colour = by_state[state];
    if (!locked || i != x->hover_slot) {
      if (colour != current) {
        jgraphics_set_source_jrgba(g, colour);
        current = colour;
      }
      jgraphics_rectangle_fill_fast(g, sx, sy, side, side);
      continue;
    }
    constexpr long kShift = 2, kOption = 8;
    t_jrgba fill = *colour;
    // Shift with Option shows the hovered cell in the empty colour, Shift alone in the active one,
    // both at 0.4 of their alpha; otherwise it keeps its state's colour.
    if ((x->modifiers & kShift) && (x->modifiers & kOption)) {
      fill = empty;
      fill.alpha *= 0.4;
    } else if (x->modifiers & kShift) {
      fill = active;
      fill.alpha *= 0.4;
    }
    jgraphics_set_source_jrgba(g, &fill);
    jgraphics_rectangle(g, sx, sy, side, side);
    jgraphics_fill(g);
    const t_jrgba outline = jgraphics_jrgba_contrasting(colour, 0.4);
    jgraphics_set_source_jrgba(g, &outline);
    jgraphics_set_line_width(g, 1.0);
    jgraphics_rectangle(g, sx + 0.5, sy + 0.5, side - 1, side - 1);
    jgraphics_stroke(g);
    // The source is no longer a state colour, so the next cell must set its own. The cell's place
    // is kept because the label is drawn after the loop, on top of later cells.
    current = nullptr;
    hilite = long(i);
    hx = sx;
    hy = sy;
  }

  const t_jrgba ink = presetpaint_rgba(x->textcolor);
  if (!hilite || !(ink.alpha > 0)) return;
  std::string text = std::to_string(hilite);
  if (x->pattr_object && zub::object_valid(x->pattr_object)) {
    static symbol* const slotname_get = gensym("slotname_get");
    auto* name = static_cast<symbol*>(object_method(x->pattr_object, slotname_get, hilite));
    if (name && name->name && *name->name) text += std::string(": ") + name->name;
  }
  if (text.size() > 255) text.resize(255);

  t_jbox* b = &x->p_box;
  symbol* family = jbox_get_fontname(b);
  const int slant = (b->b_fontface & 2) ? 1 : 0;
  const int weight = (b->b_fontface & 1) ? 1 : 0;
  double size = jbox_get_fontsize(b);
  if (!(size > 0)) size = 12;
  t_jfont* font =
      jfont_create(family && *family->name ? family->name : "Arial", slant, weight, size);
  t_jtextlayout* layout = jtextlayout_create();
  if (!font || !layout) {
    if (font) jfont_destroy(font);
    if (layout) jtextlayout_destroy(layout);
    return;
  }
  double tw = 0, th = 0;
  jfont_text_measure(font, text.c_str(), &tw, &th);
  const double spacing = double(x->spacing);
  double lx, ly = hy, lw, lh;
  long flags = 0;
  // The label goes inside the cell if it fits with room to spare: text 8 by 11 in a side of 14
  // passes, as 14 > 9 and 14 > 13. Otherwise it goes beside the cell, on the right if there is
  // room.
  if (side > tw + 1.0 && side > th + 2.0) {
    lx = hx;
    lw = side;
    lh = side;
  } else {
    const double right = hx + side;
    const bool to_right = right + tw + 5.0 <= w - 2.0;
    if (tw < side && th < side) {
      lw = side;
      lh = side;
      lx = to_right ? right + spacing : hx - side - spacing;
    } else {
      lw = tw;
      lh = std::max(th, side);
      flags = 3;
      lx = to_right ? right + spacing : hx - tw - spacing;
      // Text that would start too near the left edge takes the wider side and is narrowed to it.
      // With w 100, hx 64, side 14, spacing 6 and tw 70, lx is -12; 22 units on the right against
      // 64 on the left give lx 2 and lw 56.
      if (lx < 5.0) {
        if (w - right <= hx) {
          lx = 2.0;
          lw = hx - 2.0 - spacing;
        } else {
          lx = right + spacing;
          lw = w - 2.0 - lx;
        }
      }
    }
    // Near the bottom the label moves up until its text ends at the box's edge.
    if (ly + th > h) ly = h - th;
  }
  t_jrgba behind = jgraphics_jrgba_contrasting(&ink, 1.0);
  behind.alpha = 0.4 * ink.alpha;
  jgraphics_set_source_jrgba(g, &behind);
  jgraphics_rectangle_rounded(g, lx - 2, ly - 2, lw + 4, lh + 4, 4, 4);
  jgraphics_fill(g);
  jtextlayout_set(layout, text.c_str(), font, lx, ly, lw, lh, 36, flags);
  jtextlayout_settextcolor(layout, &ink);
  jtextlayout_draw(layout, g);
  jtextlayout_destroy(layout);
  jfont_destroy(font);
}

}  // namespace zub::patcher
