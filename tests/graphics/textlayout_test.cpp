// Text layouts: placement in the rectangle (justification, wrapping, the ellipsis), measuring,
// per-character boxes, outlines and drawing. Pinned to DejaVu Sans.
#include "graphics/textlayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "graphics/color.h"
#include "graphics/font.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/toolkit.h"
#include "tests/graphics/drawing.h"

namespace {

using zub::test::Canvas;

// Lays out short strings in given rectangles and checks the result three ways: through measured
// sizes and line counts, through per-character boxes and codes, and through pixels drawn on small
// canvases. The fixture gives each test a new font and an empty layout; setting text replaces what
// the layout held, so one test can go through many cases. Several measurements are compared
// exactly with the bounding box of the layout's own glyphs. Bad rectangles, indexes, transforms
// and null arguments must give empty or untouched results.
struct LayoutRelease {
  void operator()(t_jtextlayout* l) const { jtextlayout_destroy(l); }
};
struct TextlayoutFontRelease {
  void operator()(t_jfont* f) const { jfont_destroy(f); }
};
using Layout = std::unique_ptr<t_jtextlayout, LayoutRelease>;
using TextlayoutFont = std::unique_ptr<t_jfont, TextlayoutFontRelease>;

// Too wide for the rectangles it is set in, and plain ASCII, so strlen equals the number of
// characters.
const char* kLong = "one two three four five six seven eight nine ten eleven twelve";

// No real measurement is negative, so a -1 that survives shows that an output was never written.
struct Measured {
  double width = -1.0, height = -1.0;
  long lines = -1;
};

// By default measures everything: a count of -1 runs to the end, and ws of 1 includes white space.
Measured measure(t_jtextlayout* l, long first = 0, long count = -1, long ws = 1) {
  Measured m;
  jtextlayout_measuretext(l, first, count, ws, &m.width, &m.height, &m.lines);
  return m;
}

// Drops the return code; a refused index shows up as the -1 fields left in place.
t_rect box(t_jtextlayout* l, long i) {
  t_rect r{-1, -1, -1, -1};
  jtextlayout_getcharbox(l, i, &r);
  return r;
}

// The union of all character boxes.
t_rect bounds(t_jtextlayout* l) {
  // Starts inside out so that the first box replaces all four limits. Without characters the
  // result has a width of -2e9, so callers need a layout that holds text.
  double x1 = 1e9, y1 = 1e9, x2 = -1e9, y2 = -1e9;
  for (long i = 0; i < jtextlayout_getnumchars(l); ++i) {
    t_rect r = box(l, i);
    x1 = std::min(x1, r.x);
    y1 = std::min(y1, r.y);
    x2 = std::max(x2, r.x + r.width);
    y2 = std::max(y2, r.y + r.height);
  }
  return {x1, y1, x2 - x1, y2 - y1};
}

class TextLayout : public ::testing::Test {
 protected:
  // Declared before the layout and therefore destroyed after it.
  TextlayoutFont font{jfont_create("DejaVu Sans", 0, 0, 12.0)};
  Layout layout{jtextlayout_create()};
  t_jtextlayout* l() { return layout.get(); }
  void set(const char* text, double x, double y, double w, double h, long just, long flags = 0) {
    jtextlayout_set(l(), text, font.get(), x, y, w, h, just, flags);
  }
};

TEST_F(TextLayout, EmptyRectanglesAndMissingInputsLayOutNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Zero, infinite and undefined values, and 1e39, which is finite as a double but beyond the
  // largest float, about 3.4e38.
  struct Case {
    double x, y, w, h;
  } cases[] = {{0, 0, 100, 0},   {0, 0, 0, 100},    {nan, 0, 100, 100}, {0, inf, 100, 100},
               {0, 0, inf, 100}, {0, 0, 100, -inf}, {0, 0, 1e39, 100}};
  for (const Case& c : cases) {
    set("Hello", 0, 0, 100, 100, 1);
    // Every case first fills the layout, so the 0 that follows shows that the bad rectangle
    // emptied it.
    ASSERT_EQ(jtextlayout_getnumchars(l()), 5);
    set("Hello", c.x, c.y, c.w, c.h, 1);
    EXPECT_EQ(jtextlayout_getnumchars(l()), 0) << c.x << " " << c.y << " " << c.w << " " << c.h;
  }
  jtextlayout_set(l(), "Hello", nullptr, 0, 0, 100, 100, 1, 0);
  EXPECT_EQ(jtextlayout_getnumchars(l()), 0);
  jtextlayout_set(l(), nullptr, font.get(), 0, 0, 100, 100, 1, 0);
  EXPECT_EQ(jtextlayout_getnumchars(l()), 0);
  // An empty layout still writes its outputs: zeros, not the -1 defaults.
  const Measured m = measure(l());
  EXPECT_EQ(m.width, 0.0);
  EXPECT_EQ(m.height, 0.0);
  EXPECT_EQ(m.lines, 0);
  // Null layouts are ignored.
  jtextlayout_set(nullptr, "x", font.get(), 0, 0, 10, 10, 1, 0);
  EXPECT_EQ(jtextlayout_getnumchars(nullptr), 0);
  jtextlayout_destroy(nullptr);
}

TEST_F(TextLayout, WrapsOrCutsToTheWidth) {
  set(kLong, 0, 0, 100, 200, 1);
  const Measured wrapped = measure(l());
  EXPECT_GT(wrapped.lines, 3);
  EXPECT_EQ(wrapped.width, l()->glyphs.getBoundingBox(0, -1, true).getWidth());
  EXPECT_EQ(wrapped.height, l()->glyphs.getBoundingBox(0, -1, true).getHeight());
  // Measured without white space, because a space at the end of a wrapped line may hang over the
  // edge.
  EXPECT_LE(measure(l(), 0, -1, 0).width, 100.5);
  // Wrapping drops no character, not even the spaces at the breaks.
  EXPECT_EQ(jtextlayout_getnumchars(l()), long(std::strlen(kLong)));

  // One line, cut at the width with an ellipsis.
  set(kLong, 0, 0, 100, 200, 1, JGRAPHICS_TEXTLAYOUT_USEELLIPSIS);
  const Measured cut = measure(l());
  EXPECT_EQ(cut.lines, 1);
  EXPECT_EQ(cut.width, l()->glyphs.getBoundingBox(0, -1, true).getWidth());
  EXPECT_LE(cut.width, 101.0);
  const long n = jtextlayout_getnumchars(l());
  ASSERT_GE(n, 3);
  // The ellipsis is three separate full stops, at n - 3, n - 2 and n - 1, and they count as
  // characters of the layout.
  for (long i = n - 3; i < n; ++i) {
    long c = 0;
    EXPECT_EQ(jtextlayout_getchar(l(), i, &c), 0);
    EXPECT_EQ(c, '.');
  }
  // Without the ellipsis the line just ends at the width.
  set(kLong, 0, 0, 100, 200, 1, JGRAPHICS_TEXTLAYOUT_NOWRAP);
  EXPECT_EQ(measure(l()).lines, 1);
  long last = 0;
  jtextlayout_getchar(l(), jtextlayout_getnumchars(l()) - 1, &last);
  EXPECT_NE(last, '.');
  // Line breaks start new lines.
  set("a\nb\nc", 0, 0, 100, 200, 1);
  EXPECT_EQ(measure(l()).lines, 3);
}

TEST_F(TextLayout, Justification) {
  const double x = 10, y = 20, w = 200, h = 100;
  // 36: centred both ways.
  set("Hi", x, y, w, h, JGRAPHICS_TEXT_JUSTIFICATION_CENTERED);
  // The centre to meet is 10 + 200 / 2 = 110 across and 20 + 100 / 2 = 70 down.
  t_rect b = bounds(l());
  EXPECT_NEAR(b.x + b.width / 2, x + w / 2, 1.0);
  EXPECT_NEAR(b.y + b.height / 2, y + h / 2, 1.0);
  // Right, and bottom.
  set("Hi", x, y, w, h, JGRAPHICS_TEXT_JUSTIFICATION_RIGHT);
  // The right edge must reach 210. With no vertical flag the text stays at the top, 20.
  b = bounds(l());
  EXPECT_NEAR(b.x + b.width, x + w, 1.0);
  EXPECT_NEAR(b.y, y, 0.51);
  set("Hi", x, y, w, h, JGRAPHICS_TEXT_JUSTIFICATION_LEFT | JGRAPHICS_TEXT_JUSTIFICATION_BOTTOM);
  // Left and bottom combine as flags: x stays 10 and the lower edge reaches 120.
  b = bounds(l());
  EXPECT_NEAR(b.x, x, 1e-3);
  EXPECT_NEAR(b.y + b.height, y + h, 1.0);
  // Centred one-line text is justified as a block.
  set("Hi", x, y, w, h, JGRAPHICS_TEXT_JUSTIFICATION_CENTERED, JGRAPHICS_TEXTLAYOUT_NOWRAP);
  b = bounds(l());
  EXPECT_NEAR(b.x + b.width / 2, x + w / 2, 1.0);
  EXPECT_NEAR(b.y + b.height / 2, y + h / 2, 1.0);
  // Text taller than the rectangle is not cut off.
  set(kLong, 0, 0, 40, 10, JGRAPHICS_TEXT_JUSTIFICATION_LEFT);
  EXPECT_EQ(jtextlayout_getnumchars(l()), long(std::strlen(kLong)));
}

TEST_F(TextLayout, CharacterBoxesAndCodes) {
  set("Hello", 10, 20, 200, 50, JGRAPHICS_TEXT_JUSTIFICATION_LEFT);
  t_rect r = box(l(), 0);
  // The top is the baseline minus the ascent: the rectangle's top for 12-point text.
  EXPECT_NEAR(r.x, 10.0, 1e-4);
  EXPECT_NEAR(r.y, 20.0, 1e-3);
  EXPECT_GT(r.width, 0.0);
  EXPECT_NEAR(r.height, font->font.getHeight(), 1e-4);
  // Boxes on a line touch: the second starts where the first ends.
  EXPECT_NEAR(box(l(), 1).x, r.x + r.width, 1e-3);
  long c = 0;
  EXPECT_EQ(jtextlayout_getchar(l(), 0, &c), 0);
  EXPECT_EQ(c, 'H');
  // Indexes outside the layout, and null outputs, answer -1 and write nothing.
  const long n = jtextlayout_getnumchars(l());
  // 1 << 40 is there for narrowing: cut to 32 bits it becomes 0, a valid index, and the call would
  // wrongly succeed.
  for (long bad : {n, n + 1, -1L, long(1) << 40}) {
    // The 7s and the 99 below are markers that a refused call must leave alone.
    t_rect untouched{7, 7, 7, 7};
    EXPECT_EQ(jtextlayout_getcharbox(l(), bad, &untouched), -1) << bad;
    EXPECT_EQ(untouched.x, 7.0);
    c = 99;
    EXPECT_EQ(jtextlayout_getchar(l(), bad, &c), -1) << bad;
    EXPECT_EQ(c, 99);
  }
  EXPECT_EQ(jtextlayout_getcharbox(l(), 0, nullptr), -1);
  EXPECT_EQ(jtextlayout_getchar(l(), 0, nullptr), -1);
  EXPECT_EQ(jtextlayout_getcharbox(nullptr, 0, &r), -1);

  // One character per code point; bytes that are not UTF-8 become U+FFFD.
  set("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
      "a\xFF"
      "b",
      0, 0, 300, 50, 1);
  // Twelve bytes give six characters: sequences of two, three and four bytes, then "a", the stray
  // byte and "b". The literal is split because "b" would otherwise be read as another hex digit of
  // the escape before it.
  const long expected[] = {0xE9, 0x20AC, 0x1F600, 'a', 0xFFFD, 'b'};
  ASSERT_EQ(jtextlayout_getnumchars(l()), 6);
  for (long i = 0; i < 6; ++i) {
    jtextlayout_getchar(l(), i, &c);
    EXPECT_EQ(c, expected[i]) << i;
  }

  // jtextlayout_settext: one line with its baseline at 0.
  jtextlayout_settext(l(), "Hey", font.get());
  ASSERT_EQ(jtextlayout_getnumchars(l()), 3);
  // With the baseline at 0, the top of the box lies one ascent above it, so y is negative.
  EXPECT_NEAR(box(l(), 0).y, -font->font.getAscent(), 1e-4);
  EXPECT_NEAR(box(l(), 0).x, 0.0, 1e-4);
}

TEST_F(TextLayout, MeasuringRanges) {
  set("ab  cd  ", 0, 0, 300, 50, 1);
  // The two trailing spaces count in the first measurement and not in the second, so the first is
  // wider.
  const Measured all = measure(l(), 0, -1, 1), ink = measure(l(), 0, -1, 0);
  // The toolkit's own bounding box, to the bit.
  EXPECT_EQ(all.width, l()->glyphs.getBoundingBox(0, -1, true).getWidth());
  EXPECT_EQ(ink.width, l()->glyphs.getBoundingBox(0, -1, false).getWidth());
  // Three characters from index 2: both inner spaces and the "c".
  EXPECT_EQ(measure(l(), 2, 3).height, l()->glyphs.getBoundingBox(2, 3, true).getHeight());
  EXPECT_GT(all.width, ink.width);
  EXPECT_EQ(all.lines, 1);
  const Measured first_two = measure(l(), 0, 2);
  // From the left edge of "a" to the right edge of "b".
  EXPECT_NEAR(first_two.width, box(l(), 1).x + box(l(), 1).width - box(l(), 0).x, 1e-3);
  // Ranges past the end are cut to it; a start past the end measures nothing.
  EXPECT_DOUBLE_EQ(measure(l(), 4, 1000).width, measure(l(), 4, -1).width);
  const Measured none = measure(l(), 1000, 5);
  EXPECT_EQ(none.width, 0.0);
  EXPECT_EQ(none.lines, 0);
  // A negative start is moved to 0 while the count stays 2, so this measures "ab" and not an empty
  // range ending at -3.
  EXPECT_DOUBLE_EQ(measure(l(), -5, 2).width, first_two.width);
  // Pointers may be null.
  jtextlayout_measuretext(l(), 0, -1, 1, nullptr, nullptr, nullptr);
}

TEST_F(TextLayout, OutlinesAndDrawing) {
  set("Zub", 4, 4, 100, 40, 9);
  t_jpath* path = jtextlayout_createpath(l());
  EXPECT_FALSE(jgraphics_juce_path_from_path(path).isEmpty());
  jgraphics_path_destroy(path);
  // A null layout still yields a path object, an empty one, which the caller has to destroy like
  // any other.
  path = jtextlayout_createpath(nullptr);
  EXPECT_TRUE(jgraphics_juce_path_from_path(path).isEmpty());
  jgraphics_path_destroy(path);

  Canvas black(64, 32), red(64, 32);
  jtextlayout_draw(l(), black.g.get());
  EXPECT_GT(black.covered(0, 0, 64, 32), 20);
  EXPECT_EQ(black.covered(0, 20, 64, 12, 1), 0);  // nothing below the text
  const t_jrgba r{1, 0, 0, 1};
  // The colour belongs to the layout, so it holds for the later draws as well.
  jtextlayout_settextcolor(l(), &r);
  jtextlayout_draw(l(), red.g.get());
  int reds = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const auto p = red.at(x, y);
      // Partly covered edge pixels are weaker than full red, so only opaque ones are compared.
      if (p.a == 255) {
        EXPECT_EQ(p, zub::test::kRed);
        ++reds;
      }
    }
  EXPECT_GT(reds, 5);
  // The context's colour transform applies, and the state is restored afterwards.
  Canvas faded(64, 32);
  // Multiplying alpha by 0 must make the text vanish even though the layout has its own opaque
  // colour.
  jgraphics_scale_source_rgba(faded.g.get(), 1, 1, 1, 0);
  jtextlayout_draw(l(), faded.g.get());
  EXPECT_EQ(faded.covered(0, 0, 64, 32, 1), 0);
  // The user transform moves the text.
  Canvas moved(64, 64);
  // The layout's rectangle starts at 4, so the text now begins near row 36 and the upper part
  // stays empty.
  jgraphics_translate(moved.g.get(), 0, 32);
  jtextlayout_draw(l(), moved.g.get());
  EXPECT_EQ(moved.covered(0, 0, 64, 30, 1), 0);
  EXPECT_GT(moved.covered(0, 32, 64, 32), 20);
}

TEST_F(TextLayout, TransformsOutsideAnyDisplayDrawNothing) {
  set("Zub", 0, 0, 100, 40, 9);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 1e6 is a modest number but makes 12-point glyphs roughly 12 million pixels tall.
  for (double s : {nan, 1e30, 1e6}) {
    Canvas c(32, 32);
    jgraphics_scale(c.g.get(), s, s);
    jtextlayout_draw(l(), c.g.get());
    EXPECT_EQ(c.covered(0, 0, 32, 32, 1), 0) << s;
  }
  for (double t : {nan, 1e30, -1e12}) {
    Canvas c(32, 32);
    jgraphics_translate(c.g.get(), t, 0);
    jtextlayout_draw(l(), c.g.get());
    EXPECT_EQ(c.covered(0, 0, 32, 32, 1), 0) << t;
  }
  // Huge but finite layout rectangles lay out; drawing them shows nothing.
  set("Zub", 1e30, 1e30, 100, 40, 9);
  // 1e30 still fits a float, unlike the 1e39 that empties a layout, so the characters are kept and
  // only drawing has nothing to show.
  EXPECT_EQ(jtextlayout_getnumchars(l()), 3);
  Canvas c(32, 32);
  jtextlayout_draw(l(), c.g.get());
  EXPECT_EQ(c.covered(0, 0, 32, 32, 1), 0);
}

TEST(TextLayoutCreate, WithBackgroundIsAPlainLayout) {
  const t_jrgba bg{1, 1, 1, 1};
  Layout l(jtextlayout_withbgcolor(nullptr, &bg));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(jtextlayout_getnumchars(l.get()), 0);
  // The white background must not end up as the text colour: that stays opaque with red at 0,
  // where white would give 1.
  EXPECT_EQ(l->color.alpha, 1.0);
  EXPECT_EQ(l->color.red, 0.0);
}

}  // namespace
