#include "graphics/textlayout.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "graphics/context.h"
#include "graphics/fontface.h"
#include "graphics/paint.h"
#include "graphics/rounding.h"
#include "graphics/toolkit.h"

namespace {

// Layout positions are rounded as everywhere in the drawing interface; beyond the range where
// doubles still have fractions they are whole already.
double round_coord(double v) {
  return std::fabs(v) < 4.0e15 ? double(zub::gfx::round_biased(v)) : v;
}

bool finite_float(double v) {
  return std::isfinite(float(v));
}

// Glyphs taller than this (in target pixels) would make the rasteriser build edge tables of that
// many rows.
constexpr float kGlyphHeightLimit = 8192.0f;

bool transform_finite(const juce::AffineTransform& t) {
  for (float v : {t.mat00, t.mat01, t.mat02, t.mat10, t.mat11, t.mat12})
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

void jtextlayout_arrange(juce::GlyphArrangement& glyphs, const juce::Font& font,
                         const juce::String& text, double x, double y, double width, double height,
                         long justification, long flags) {
  if (width == 0.0 || height == 0.0 || text.isEmpty()) return;
  if (!finite_float(x) || !finite_float(y) || !finite_float(width) || !finite_float(height)) return;
  const int j = int(justification & 0x7f);
  const bool vertical = (j & (juce::Justification::bottom | juce::Justification::verticallyCentred |
                              juce::Justification::horizontallyJustified)) != 0;
  const double baseline = vertical ? 0.0 : round_coord(y + double(font.getAscent()));
  const float x0 = float(round_coord(x)), y0 = float(round_coord(y));
  zub::gfx::TextLock hold(zub::gfx::text_mutex());
  const int start = glyphs.getNumGlyphs();
  bool justify;
  if (flags & JGRAPHICS_TEXTLAYOUT_NOWRAP) {
    glyphs.addCurtailedLineOfText(font, text, x0, float(baseline), float(width), (flags & 2) != 0);
    justify = j > 1 || vertical;
  } else {
    glyphs.addJustifiedText(font, text, x0, float(baseline), float(width), juce::Justification(j));
    justify = vertical;
  }
  const int count = glyphs.getNumGlyphs() - start;
  if (justify && count > 0)
    glyphs.justifyGlyphs(start, count, x0, y0, float(width), float(height), juce::Justification(j));
}

void jtextlayout_measure(const juce::GlyphArrangement& glyphs, float ascent, float fontheight,
                         long first, long count, long includewhitespace, double* width,
                         double* height, long* numlines) {
  const long n = glyphs.getNumGlyphs();
  first = std::clamp(first, 0L, n);
  if (count < 0 || count > n - first) count = n - first;
  // The union of the glyph boxes, as the toolkit forms it.
  juce::Rectangle<float> box;
  for (long i = first; i < first + count; ++i) {
    const juce::PositionedGlyph& pg = glyphs.begin()[i];
    if (includewhitespace || !pg.isWhitespace())
      box = box.getUnion(
          {pg.getLeft(), pg.getBaselineY() - ascent, pg.getRight() - pg.getLeft(), fontheight});
  }
  if (width) *width = box.getWidth();
  if (height) *height = box.getHeight();
  if (numlines) {
    // Lines are laid out one after another, so a new baseline starts a new line.
    long lines = 0;
    float last = 0.0f;
    for (long i = first; i < first + count; ++i) {
      const float y = glyphs.begin()[i].getBaselineY();
      if (lines == 0 || y != last) ++lines;
      last = y;
    }
    *numlines = lines;
  }
}

void jgraphics_draw_glyphs(juce::Graphics& g, const juce::GlyphArrangement& glyphs,
                           const juce::AffineTransform& transform, bool underlined) {
  if (glyphs.getNumGlyphs() == 0 || !transform_finite(transform)) return;
  const juce::Rectangle<float> box = glyphs.getBoundingBox(0, -1, true).transformedBy(transform);
  if (!jgraphics_rasterizable(box)) return;
  const double glyph_height = double(glyphs.begin()->getBounds().getHeight()) *
                              jgraphics_scale_factor_from_transform(transform);
  if (!(glyph_height <= kGlyphHeightLimit)) return;
  // The rasteriser builds every glyph it is given whole, seen or not: hand it only the glyphs
  // that reach into the clip. Glyphs that cross the clip's edge are filled as outlines, which
  // the rasteriser cuts to the clip as it builds them: cutting a finished glyph afterwards can
  // copy overlapping memory in the toolkit when the glyph is large.
  const juce::Rectangle<float> clip = g.getClipBounds().toFloat();
  const float reach = float(glyph_height) * 0.5f;  // ink may stand out of a glyph's cell
  if (!clip.intersects(box.expanded(reach))) return;
  zub::gfx::TextLock hold(zub::gfx::text_mutex());
  if (clip.contains(box.expanded(reach))) {
    if (transform.isIdentity())
      glyphs.draw(g);
    else
      glyphs.draw(g, transform);
    return;
  }
  juce::GlyphArrangement inside;
  juce::Path crossing;
  for (const juce::PositionedGlyph& pg : glyphs) {
    const juce::Rectangle<float> cell = pg.getBounds().transformedBy(transform);
    if (!clip.intersects(cell.expanded(reach))) continue;
    if (clip.contains(cell.expanded(reach))) {
      inside.addGlyph(pg);
      continue;
    }
    pg.createPath(crossing);
    if (underlined) {
      // As the toolkit underlines: a bar of 0.3 × the descent, two bars below the baseline.
      const float t = (pg.getBottom() - pg.getBaselineY()) * 0.3f;
      crossing.addRectangle(pg.getLeft(), pg.getBaselineY() + t * 2.0f,
                            pg.getRight() - pg.getLeft(), t);
    }
  }
  if (inside.getNumGlyphs() > 0) inside.draw(g, transform);
  if (!crossing.isEmpty()) g.fillPath(crossing, transform);
}

t_jtextlayout* jtextlayout_create() {
  return new t_jtextlayout;
}

t_jtextlayout* jtextlayout_withbgcolor(t_jgraphics*, const t_jrgba*) {
  return jtextlayout_create();
}

void jtextlayout_destroy(t_jtextlayout* l) {
  delete l;
}

void jtextlayout_set(t_jtextlayout* l, const char* text, t_jfont* f, double x, double y,
                     double width, double height, long justification, long flags) {
  if (!l) return;
  l->glyphs.clear();
  if (!f || !text) return;
  l->underlined = f->font.isUnderlined();
  l->ascent = f->font.getAscent();
  l->fontheight = f->font.getHeight();
  jtextlayout_arrange(l->glyphs, f->font, zub::gfx::toolkit_text(text), x, y, width, height,
                      justification, flags);
}

void jtextlayout_settext(t_jtextlayout* l, const char* text, t_jfont* f) {
  if (!l) return;
  l->glyphs.clear();
  if (!f || !text) return;
  const juce::String t = zub::gfx::toolkit_text(text);
  l->underlined = f->font.isUnderlined();
  l->ascent = f->font.getAscent();
  l->fontheight = f->font.getHeight();
  zub::gfx::TextLock hold(zub::gfx::text_mutex());
  l->glyphs.addLineOfText(f->font, t, 0.0f, 0.0f);
}

void jtextlayout_settextcolor(t_jtextlayout* l, const t_jrgba* color) {
  if (l && color) l->color = *color;
}

void jtextlayout_measuretext(t_jtextlayout* l, long first, long count, long includewhitespace,
                             double* width, double* height, long* numlines) {
  if (l)
    jtextlayout_measure(l->glyphs, l->ascent, l->fontheight, first, count, includewhitespace, width,
                        height, numlines);
}

void jtextlayout_draw(t_jtextlayout* l, t_jgraphics* g) {
  if (!l || !g || l->glyphs.getNumGlyphs() == 0) return;
  const juce::AffineTransform t = g->state->to_target();
  jgraphics_save(g);
  // Through the state's colour transform, as any solid source.
  jgraphics_set_source_rgba(g, l->color.red, l->color.green, l->color.blue, l->color.alpha);
  t_jgraphics_state* s = g->state;
  s->graphics().setColour(s->source_colour);
  jgraphics_draw_glyphs(s->graphics(), l->glyphs, t, l->underlined);
  jgraphics_restore(g);
}

long jtextlayout_getnumchars(t_jtextlayout* l) {
  return l ? l->glyphs.getNumGlyphs() : 0;
}

namespace {

const juce::PositionedGlyph* glyph_at(t_jtextlayout* l, long index) {
  if (!l || index < 0 || index >= l->glyphs.getNumGlyphs()) return nullptr;
  return l->glyphs.begin() + index;
}

}  // namespace

long jtextlayout_getcharbox(t_jtextlayout* l, long index, t_rect* rect) {
  const juce::PositionedGlyph* pg = glyph_at(l, index);
  if (!pg || !rect) return -1;
  const juce::Rectangle<float> b = pg->getBounds();
  rect->x = pg->getLeft();
  rect->y = pg->getTop();  // the baseline minus the font's ascent
  rect->width = pg->getRight() - pg->getLeft();
  rect->height = b.getHeight();
  return 0;
}

long jtextlayout_getchar(t_jtextlayout* l, long index, long* pch) {
  const juce::PositionedGlyph* pg = glyph_at(l, index);
  if (!pg || !pch) return -1;
  *pch = long(pg->getCharacter());
  return 0;
}

t_jpath* jtextlayout_createpath(t_jtextlayout* l) {
  auto* p = new t_jpath;
  if (l) {
    zub::gfx::TextLock hold(zub::gfx::text_mutex());
    l->glyphs.createPath(p->path);
  }
  return p;
}
