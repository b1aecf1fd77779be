// How a data view's rows, cells and the empty area below its rows are painted, from the data
// view's colours and flags and the client's answers.
#include <algorithm>
#include <cmath>

#include "graphics/context.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/symbol.h"
#include "ui/dataview/internal.h"
#include "ui/dataviewcomponent/dataviewcomponent.h"
#include "ui/patcherview/patcherview.h"

namespace zub::ui {

namespace {

juce::Colour dvp_colour(const t_jrgba& c) {
  return juce_color_from_jrgba(&c);
}

// The custom painter's context is the patcher view's while it paints, and no longer after.
class DvpContextScope {
 public:
  // The view's present context is read into before_ before the new one is installed, so scopes can
  // nest. The scope takes ownership of g.
  DvpContextScope(t_patcherview* v, t_jgraphics* g)
      : view_(v), before_(patcherview_get_jgraphics(v)), g_(g) {
    patcherview_set_jgraphics(view_, g_);
  }
  // The view gets its earlier context back before g_ is destroyed, so it never points at a
  // destroyed context.
  ~DvpContextScope() {
    patcherview_set_jgraphics(view_, before_);
    if (g_) jgraphics_destroy(g_);
  }
  // A copy would restore the view and destroy g_ a second time.
  DvpContextScope(const DvpContextScope&) = delete;
  DvpContextScope& operator=(const DvpContextScope&) = delete;

 private:
  t_patcherview* view_;
  t_jgraphics* before_;
  t_jgraphics* g_;
};

}  // namespace

void DataViewComponent::paintSectionRowBackground(juce::Graphics& g, Section s, int row, int width,
                                                  int height, bool selected) {
  t_jdataview* x = dv();
  if (!x) return;
  void* ref = rowRef(s, row);
  // Negative insets count as 0. With a height of 20 and insets of 2 and 3, the fill starts at y 2
  // and is 15 high.
  const int t = std::max(0, int(x->rowinsettop));
  const int b = std::max(0, int(x->rowinsetbottom));
  const juce::Rectangle<int> fill(0, t, width, height - t - b);
  // With customselectcolor set, a selected row falls through to the ordinary row colours. The
  // branch returns before the white inset lines are drawn, so a row filled with the selection
  // colour has none.
  if (selected && !x->customselectcolor) {
    juce::Colour c = dvp_colour(x->selectcolor);
    if (t_patcherview* v = pv(); v && !v->v_active) c = c.withMultipliedAlpha(0.8f);
    if (x->usegradient)
      g.setGradientFill(
          juce::ColourGradient(c.brighter(0.5f), 0.0f, 0.0f, c, 0.0f, float(height), false));
    else
      g.setColour(c);
    g.fillRect(fill);
    return;
  }
  const long odd = row & 1;
  // Draws a white hairline at the row's top or bottom edge, on a side that has an inset; lx and lw
  // limit it to one column or to the rest of the row.
  auto lines = [&](int lx, int lw) {
    g.setColour(juce::Colours::white);
    if (t != 0) g.fillRect(lx, 0, lw, 1);
    if (b != 0) g.fillRect(lx, height - 1, lw, 1);
  };
  // Colouring by cell fills each visible column at its header position, so the colours follow the
  // header when columns are moved or resized. right ends up at the last column's right edge, or
  // stays 0 without columns.
  if (jdataview_colorbycell(x)) {
    juce::TableHeaderComponent* h = list() ? &list()->getHeader() : nullptr;
    int right = 0;
    for (int i = 0, n = h ? h->getNumColumns(true) : 0; i < n; ++i) {
      const int id = h->getColumnIdOfIndex(i, true);
      const juce::Rectangle<int> col = h->getColumnPosition(i);
      t_jrgba c{1, 1, 1, 1};
      jdataview_getcellcolor(x, columnName(id), ref, odd, &c);
      g.setColour(dvp_colour(c));
      g.fillRect(col.getX(), t, col.getWidth(), height - t - b);
      lines(col.getX(), col.getWidth());
      right = col.getRight();
    }
    t_jrgba c{1, 1, 1, 1};
    jdataview_getrowcolor(x, ref, odd, &c);
    // What lies right of the last column gets the row's own colour, out to the wider of row and
    // component. With a row of 300, a component of 500 and columns ending at 280, rest is 220.
    const int rest = std::max(width, getWidth()) - right;
    g.setColour(dvp_colour(c));
    g.fillRect(right, t, rest, height - t - b);
    lines(right, rest);
    return;
  }
  if (x->usegradient) {
    g.setGradientFill(juce::ColourGradient(dvp_colour(x->rowcolor1), 0.0f, 0.0f,
                                           dvp_colour(x->rowcolor2), 0.0f, float(height), false));
  } else {
    t_jrgba c{1, 1, 1, 1};
    jdataview_getrowcolor(x, ref, odd, &c);
    g.setColour(dvp_colour(c));
  }
  g.fillRect(fill);
  lines(0, width);
}

// The text starts 4 pixels after the rounded indent, and an indent that is not finite counts as 0.
// Room for the info button is taken from the right: a cell 100 wide and 20 high ends its text at
// 83. The returned width is that of the whole text, even when the drawing is cut short with an
// ellipsis.
int DataViewComponent::drawCellText(juce::Graphics& g, const juce::String& text,
                                    juce::Colour colour, int style, double indent, int width,
                                    int height, bool reserveInfoButton) {
  juce::Font f = font_;
  if (style != 0) f.setStyleFlags(style);
  g.setColour(colour);
  g.setFont(f);
  const int x = int(std::lround(std::isfinite(indent) ? std::clamp(indent, -1e5, 1e5) : 0.0)) + 4;
  const int right = reserveInfoButton ? int(std::lround(width - (height * 0.5 + 7))) : width;
  if (text.isNotEmpty())
    g.drawText(text, x, 0, right - x, height, juce::Justification::centredLeft, true);
  return f.getStringWidth(text);
}

void DataViewComponent::paintSectionCell(juce::Graphics& g, Section s, int row, int columnId,
                                         int width, int height, bool selected) {
  t_jdataview* x = dv();
  if (!x) return;
  t_jcolumn* col = jdataview_id2column(x, columnId);
  void* ref = rowRef(s, row);
  if (col && ref && col->custompaint) {
    t_patcherview* v = pv();
    // The braces matter here: the scope ends with this branch, so the view has its earlier context
    // back before the grid lines are drawn.
    DvpContextScope scope(v, jgraphics_create_internal(g, juce::AffineTransform(), width, height));
    jdataview_clientpaintcell(x, col->name, ref, patcherview(), width, height, selected ? 1 : 0,
                              row);
  } else if (col && ref) {
    char text[2048];
    text[0] = 0;
    // A result of 0 means there is text to draw; with another result the cell stays empty. The
    // last byte is then forced to 0, so that the conversion from UTF-8 cannot run past the buffer.
    if (jdataview_getcelltext(x, col->name, ref, text, sizeof text) == 0) {
      text[sizeof text - 1] = 0;
      const bool info = info_section_ == s && info_row_ == row && info_column_ == columnId;
      drawCellText(g, juce::String::fromUTF8(text), getSectionCellTextColour(s, row, columnId),
                   getSectionCellTextStyle(s, row, columnId),
                   getSectionCellIndent(s, row, columnId), width, height, info);
    }
  }
  // The grid line and separator come last, so they lie over client-painted and plain cells alike,
  // and also appear where there is no column or row reference.
  if (x->drawgrid) {
    g.setColour(juce::Colours::white.withAlpha(0.2f));
    g.fillRect(width - 1, 0, 1, height);
  }
  if (x->paintcellseparator) {
    g.setColour(juce::Colours::black.withAlpha(0.2f));
    g.fillRect(0, height - 1, width, 1);
  }
}

// Measures with the font and style flags that drawCellText uses, so the width agrees with what is
// painted.
int DataViewComponent::getSectionCellTextWidth(Section s, int row, int columnId) {
  juce::Font f = font_;
  if (const int style = getSectionCellTextStyle(s, row, columnId)) f.setStyleFlags(style);
  return f.getStringWidth(getSectionCellText(s, row, columnId, 1024));
}

juce::Rectangle<int> DataViewComponent::getSectionCellInfoButtonRect(Section s, int row,
                                                                     int columnId, int width,
                                                                     int height) {
  // The button follows the text, but is held near the right edge when the text is long. In a cell
  // 100 wide and 20 high without indent, a text of 30 puts it at x 37 and a text of 200 at x 86;
  // both times it is 10 square at y 4.
  const double indent = getSectionCellIndent(s, row, columnId);
  const int fromText = int(getSectionCellTextWidth(s, row, columnId) + indent + 7);
  const int fromEdge = int(width - (height * 0.5 + 4));
  const int side = int(height * 0.5);
  return {std::min(fromText, fromEdge), int(height * 0.2), side, side};
}

void DataViewComponent::paintBackground(juce::Graphics& g, int, int, int width, int height) {
  t_jdataview* x = dv();
  if (!x || !list()) return;
  juce::Graphics::ScopedSaveState saved(g);
  g.reduceClipRegion(0, 0, width, height);
  // Heights below one pixel count as one: the stripes always advance.
  const double h = std::isfinite(x->rowheight) ? std::clamp(x->rowheight, 1.0, 1e5) : 1.0;
  const int step = std::max(1, int(std::lround(h)));
  long n = list()->getNumRows();
  // The stripes continue the rows as they scroll, below the column header.
  const int top = list()->getHeaderHeight() - list()->getViewport()->getViewPositionY();
  // The first stripe starts where the rows end: 5 rows of 18 under a header of 20, unscrolled,
  // give y 110. n goes on from the row count, so this stripe is number 5, takes rowcolor2 and
  // keeps the alternation going.
  int y = top + int(std::lround(double(n) * h));
  if (x->usegradient)
    g.setGradientFill(juce::ColourGradient(dvp_colour(x->rowcolor1), 0.0f, 0.0f,
                                           dvp_colour(x->rowcolor2), 0.0f, float(h), false));
  for (; y <= height; y += step, ++n) {
    if (!x->usegradient) g.setColour(dvp_colour((n & 1) ? x->rowcolor2 : x->rowcolor1));
    g.fillRect(0, y, width, int(h));
  }
}

}  // namespace zub::ui
