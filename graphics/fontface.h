// How font names become typefaces. The toolkit matches a font to an installed face by its exact
// family and style name and has no fallback of its own: a style the family names differently
// ("Italic" where the family has "Oblique") gives the regular face, and a family that is not
// installed ("Arial" on a Linux machine) gives a face without glyphs or metrics. Zub resolves
// every font itself: an installed family by name (exactly, then ignoring case), any other family
// to an installed sans-serif, serif or monospaced family chosen by the look of its name, and
// within the family the style nearest to the one asked for. The font keeps the name it was
// given; only its typeface comes from the substitute.
//
// Sizes handed to the drawing interface are character heights; the toolkit's font height is the
// character height times the typeface's height-to-character-height ratio.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <mutex>
#include <string>

namespace zub::gfx {

// Makes the toolkit resolve typefaces through typeface_for_font and keep more of them than its
// default ten. Every font function calls it first; it runs its work once.
void fonts_ready();

// The typeface for a toolkit font (what the program's look-and-feel answers for
// getTypefaceForFont). Fonts that resolve to the same face share one typeface.
juce::Typeface::Ptr typeface_for_font(const juce::Font& font);

// The installed family a font name resolves to; the toolkit's placeholder names stand for its
// default sans-serif, serif and monospaced families. Empty only when no font is installed.
juce::String resolved_family(const juce::String& name);
// The installed style of the family nearest to the asked one: the same name ignoring case, else
// the one that agrees in weight and slant with the fewest other qualities ("Condensed",
// "ExtraLight").
juce::String nearest_style(const juce::String& family, const juce::String& style);

// Toolkit font height / character height: 1 / the typeface's height-to-points factor (its
// ascent share on Linux); 1 when that is not a positive number.
double font_ratio(const juce::Font& font);

// The process-wide font scale: sizes are stored as size × scale. Always 1.
constexpr double kFontScale = 1.0;

// A toolkit font of the family (null or empty: the toolkit's default sans-serif), italic and
// bold as asked, `size` a character height.
juce::Font make_font(const char* family, bool italic, bool bold, double size);
// The character height of a font / sets it (a size that is not finite counts as 0; the toolkit
// keeps heights between 0.1 and 10000).
double font_char_size(const juce::Font& font);
void set_font_char_size(juce::Font& font, double size);

// The toolkit's typefaces load glyphs on first use and share them between all fonts of a face,
// without a lock of their own. Zub's text calls hold this lock around every toolkit call that
// may load glyphs (arranging, measuring widths, outlines, drawing glyphs), so that fonts and
// layouts may be used on several threads at once.
std::recursive_mutex& text_mutex();
using TextLock = std::lock_guard<std::recursive_mutex>;

// UTF-8 text for the toolkit; ill-formed sequences become U+FFFD. Null gives empty text.
juce::String toolkit_text(const char* utf8);

}  // namespace zub::gfx
