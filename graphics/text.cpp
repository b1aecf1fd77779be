/*
 * Draws and measures text with the font embedded in the context's current state, so a font change
 * lasts until another call changes it or the saved state is restored. Showing text and adding its
 * outlines share one path: arrange a line at the current point, paint it or append it, then
 * advance the point. The box drawing instead searches for a fitting size and hands the text to a
 * temporary layout. The rendering switches are atomics in one process-wide object.
 */
#include "graphics/text.h"

#include <cmath>

#include "graphics/context.h"
#include "graphics/font.h"
#include "graphics/fontface.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/services.h"
#include "graphics/textlayout.h"
#include "graphics/toolkit.h"
#include "kernel/system/post.h"

namespace {

// The text as one line of the current font with its baseline starting at the current point
// (user space); false, with nothing arranged, when that point is not finite.
bool arrange_at_current_point(t_jgraphics* g, const char* text, juce::GlyphArrangement& glyphs,
                              double* x, double* y) {
  jgraphics_get_current_point(g, x, y);
  if (!std::isfinite(*x) || !std::isfinite(*y)) return false;
  // Held only while the glyphs are arranged; the drawing and outline steps take the lock again
  // themselves.
  zub::gfx::TextLock hold(zub::gfx::text_mutex());
  glyphs.addLineOfText(g->state->font.font, zub::gfx::toolkit_text(text), float(*x), float(*y));
  return true;
}

// The next text continues where this one ended; the path gains a new sub-path start there.
void move_past(t_jgraphics* g, const juce::GlyphArrangement& glyphs, double x, double y) {
  // The box spans all glyphs, whitespace included, so a trailing space also advances the point:
  // from x 10, a box 42 wide leads to 52. The baseline y stays.
  const double w = glyphs.getBoundingBox(0, -1, true).getWidth();
  jgraphics_move_to(g, x + w, y);
}

}  // namespace

void jgraphics_select_font_face(t_jgraphics* g, const char* family, int slant, int weight) {
  if (!g) return;
  const double size = jfont_get_font_size(&g->state->font);
  t_jfont* f = jfont_create(family, slant, weight, size);
  // Only the toolkit font is copied. The embedded record keeps its own reference count, and the
  // temporary font can be destroyed at once.
  g->state->font.font = f->font;
  jfont_destroy(f);
}

void jgraphics_select_jfont(t_jgraphics* g, t_jfont* f) {
  if (g && f) g->state->font.font = f->font;
}

void jgraphics_set_font_size(t_jgraphics* g, double size) {
  if (g) jfont_set_font_size(&g->state->font, size);
}

void jgraphics_set_underline(t_jgraphics* g, long underline) {
  if (g) jfont_set_underline(&g->state->font, underline);
}

void jgraphics_font_extents(t_jgraphics* g, t_jgraphics_font_extents* extents) {
  if (g) jfont_extents(&g->state->font, extents);
}

void jgraphics_text_measure(t_jgraphics* g, const char* text, double* width, double* height) {
  if (g) jfont_text_measure(&g->state->font, text, width, height);
}

void jgraphics_text_measuretext_wrapped(t_jgraphics* g, const char* text, double wrapwidth,
                                        long includewhitespace, double* width, double* height,
                                        long* numlines) {
  if (g)
    jfont_text_measuretext_wrapped(&g->state->font, text, wrapwidth, includewhitespace, width,
                                   height, numlines);
}

void jgraphics_show_text(t_jgraphics* g, const char* text) {
  if (!g || !text) return;
  zub::gfx::fonts_ready();
  juce::GlyphArrangement glyphs;
  double x = 0.0, y = 0.0;
  if (!arrange_at_current_point(g, text, glyphs, &x, &y)) return;
  t_jgraphics_state* s = g->state;
  // The glyphs are painted with the graphics' current fill, so the source has to be applied first.
  jgraphics_apply_source(g, 1.0);
  jgraphics_draw_glyphs(s->graphics(), glyphs, s->to_target(), s->font.font.isUnderlined());
  // Reached even when the glyphs lie outside the clip and nothing was painted, so text that
  // follows still lands in the right place.
  move_past(g, glyphs, x, y);
}

void jgraphics_text_path(t_jgraphics* g, const char* text) {
  if (!g || !text) return;
  zub::gfx::fonts_ready();
  juce::GlyphArrangement glyphs;
  double x = 0.0, y = 0.0;
  if (!arrange_at_current_point(g, text, glyphs, &x, &y)) return;
  juce::Path outlines;
  {
    zub::gfx::TextLock hold(zub::gfx::text_mutex());
    glyphs.createPath(outlines);
  }
  // The glyphs were arranged in user space but the context's path is in device space, so the
  // outlines go through the user transform only, not the base transform.
  g->path.addPath(outlines, g->state->user);
  move_past(g, glyphs, x, y);
}

double jgraphics_getfontscale(void) {
  return zub::gfx::kFontScale;
}

long jgraphics_system_canantialiastexttotransparentbg(void) {
  return 1;
}

namespace zub::gfx {

DesktopSwitches& desktop_switches() {
  static DesktopSwitches s;
  return s;
}

}  // namespace zub::gfx

void jgraphics_setnativetextrendering(long on) {
  // Any nonzero value is stored as true, so setting 5 reads back as 1; the hook below receives the
  // number unchanged.
  zub::gfx::desktop_switches().native_text_rendering = on != 0;
  zub::hook(&zub::gfx::FontServices::jwind_setrenderingengine)(on);
}

long jgraphics_getnativetextrendering(void) {
  return zub::gfx::desktop_switches().native_text_rendering.load();
}

void jgraphics_setdebugrepaints(long on) {
  zub::gfx::desktop_switches().debug_repaints = on != 0;
}

void jgraphics_setcoalescerepaintrectangles(long on) {
  zub::gfx::desktop_switches().coalesce_repaint_rectangles = on != 0;
}

void jgraphics_settriggerrepaintsfrommainthread(long on) {
  // Only a notice: the switch is still turned off below.
  if (!on) post("warning: triggering repaints from secondary thread!");
  zub::gfx::desktop_switches().trigger_repaints_from_main_thread = on != 0;
}

void jgraphics_setmaxcharheightforsubpixelantialiasing(long height) {
  zub::gfx::desktop_switches().max_char_height_for_subpixel_antialiasing = height;
}

long jgraphics_getmaxcharheightforsubpixelantialiasing(void) {
  return zub::gfx::desktop_switches().max_char_height_for_subpixel_antialiasing.load();
}

namespace zub::gfx {

double textbox_size(t_jgraphics* g, const char* text, const t_rect& rect, const char* fontname,
                    int slant, int weight, double inset, double minsize, double maxsize) {
  if (!g || !text) return 0;
  // Selected before the range check, so the context's face changes even when the function then
  // returns 0.
  jgraphics_select_font_face(g, fontname ? fontname : "", slant, weight);
  if (maxsize < minsize) return 0;
  const double width = rect.width - rect.width * inset;
  const double height = rect.height - rect.height * inset;
  // Steps down by 1 from the maximum, so a fractional start keeps its fraction: 12.5 down to 10
  // tries 12.5, 11.5 and 10.5, never 10 itself.
  for (double size = maxsize; size >= minsize; size -= 1) {
    jgraphics_set_font_size(g, size);
    double w = 0, h = 0;
    jgraphics_text_measure(g, text, &w, &h);
    // Strict on both sides: text exactly as wide or as high as the space is refused.
    if (w < width && h < height) return size;
  }
  return 0;
}

}  // namespace zub::gfx

void jgraphics_textbox(t_jgraphics* g, const char* text, t_rect* rect, t_jrgba* color,
                       long justification, const char* fontname, int slant, int weight,
                       double inset, double minsize, double maxsize) {
  if (!g || !text || !rect) return;
  const double size =
      zub::gfx::textbox_size(g, text, *rect, fontname, slant, weight, inset, minsize, maxsize);
  if (size <= 0) return;
  t_jfont* font = jfont_create(fontname ? fontname : "", slant, weight, size);
  t_jtextlayout* layout = jtextlayout_create();
  if (font && layout) {
    // With x 10, width 100 and inset 0.1 the layout starts at 20 and is 90 wide, the same width
    // the size search tested against.
    jtextlayout_set(layout, text, font, rect->x + rect->width * inset,
                    rect->y + rect->height * inset, rect->width - rect->width * inset,
                    rect->height - rect->height * inset, justification,
                    JGRAPHICS_TEXTLAYOUT_USEELLIPSIS);
    // Without a colour the layout keeps its initial opaque black.
    if (color) jtextlayout_settextcolor(layout, color);
    // Drawing saves and restores the context's state, so its source colour survives, while the
    // face and size set by the search remain.
    jtextlayout_draw(layout, g);
  }
  if (layout) jtextlayout_destroy(layout);
  if (font) jfont_destroy(font);
}
