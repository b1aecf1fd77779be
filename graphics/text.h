// Text through a context's current font, and the process-wide text-rendering switches that
// preferences and program messages set.
#pragma once

#include <atomic>

#include "graphics/types.h"

// The current font := a new font of the face, keeping the current size.
ZUB_API void jgraphics_select_font_face(t_jgraphics* g, const char* family, int slant, int weight);
// The current font := a copy of the font.
ZUB_API void jgraphics_select_jfont(t_jgraphics* g, t_jfont* f);
ZUB_API void jgraphics_set_font_size(t_jgraphics* g, double size);
ZUB_API void jgraphics_set_underline(t_jgraphics* g, long underline);
ZUB_API void jgraphics_font_extents(t_jgraphics* g, t_jgraphics_font_extents* extents);
ZUB_API void jgraphics_text_measure(t_jgraphics* g, const char* text, double* width,
                                    double* height);
ZUB_API void jgraphics_text_measuretext_wrapped(t_jgraphics* g, const char* text, double wrapwidth,
                                                long includewhitespace, double* width,
                                                double* height, long* numlines);
// Draws the text with its baseline starting at the current point and moves the current point
// to where the text ends, so that the next text continues the line.
ZUB_API void jgraphics_show_text(t_jgraphics* g, const char* text);
// Adds the glyph outlines of the text at the current point to the path, then moves on as
// jgraphics_show_text does.
ZUB_API void jgraphics_text_path(t_jgraphics* g, const char* text);
// Draws the text on one line (cut with an ellipsis) at the largest whole font size from
// `maxsize` down to `minsize` whose measured width and height are both smaller than the rectangle
// less `inset` (a fraction of its size) on each dimension; nothing when no size fits or the
// maximum is below the minimum. The text starts at the rectangle's corner moved in by the inset.
ZUB_API void jgraphics_textbox(t_jgraphics* g, const char* text, t_rect* rect, t_jrgba* color,
                               long justification, const char* fontname, int slant, int weight,
                               double inset, double minsize, double maxsize);
// The process-wide font scale: 1.
ZUB_API double jgraphics_getfontscale(void);
ZUB_API long jgraphics_system_canantialiastexttotransparentbg(void);

// The rendering switches (main thread).
ZUB_API void jgraphics_setnativetextrendering(long on);
ZUB_API long jgraphics_getnativetextrendering(void);
ZUB_API void jgraphics_setdebugrepaints(long on);
ZUB_API void jgraphics_setcoalescerepaintrectangles(long on);
// Turning it off posts "warning: triggering repaints from secondary thread!".
ZUB_API void jgraphics_settriggerrepaintsfrommainthread(long on);
ZUB_API void jgraphics_setmaxcharheightforsubpixelantialiasing(long height);
ZUB_API long jgraphics_getmaxcharheightforsubpixelantialiasing(void);

namespace zub::gfx {

// Desktop settings the toolkit lacks, read by the window and rendering layer.
struct DesktopSwitches {
  std::atomic<bool> native_text_rendering{true};
  std::atomic<bool> debug_repaints{false};
  std::atomic<bool> coalesce_repaint_rectangles{true};
  std::atomic<bool> trigger_repaints_from_main_thread{true};
  std::atomic<long> max_char_height_for_subpixel_antialiasing{0};
};
DesktopSwitches& desktop_switches();

// The size jgraphics_textbox draws the text at, or 0 when none fits. The context's current font
// face and size are changed as the search goes.
double textbox_size(t_jgraphics* g, const char* text, const t_rect& rect, const char* fontname,
                    int slant, int weight, double inset, double minsize, double maxsize);

}  // namespace zub::gfx
