/*
 * Builds, changes and measures reference-counted fonts, and answers which fonts are installed. New
 * fonts come from make_font, which first puts the typeface resolver in place. The toolkit font
 * stores only a height; the character size callers see is worked out from it with a ratio that
 * belongs to the typeface, so code that changes the typeface reads the size first and sets it
 * again afterwards. Text widths are measured under the shared text lock. The font list is gathered
 * one face at a time, thinned of style variants, then handed out as an array of symbols.
 */
#include "graphics/font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "graphics/fontface.h"
#include "graphics/fontinfo.h"
#include "graphics/services.h"
#include "graphics/textlayout.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/strutils.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/utf.h"

using zub::gfx::font_char_size;
using zub::gfx::set_font_char_size;

namespace {

symbol* empty_symbol() {
  return gensym("");
}

// Copies the text into the buffer, zero-terminated, cut between UTF-8 characters to fit.
void copy_cut(const std::string& text, char* buffer, long size) {
  if (!buffer || size <= 0) return;
  // One byte is kept for the terminator. With size 5 and the 5-byte text "abcé", n is 4, which
  // would split the two-byte é, so the prefix check lowers it to 3 and the buffer holds "abc".
  size_t n = std::min(text.size(), size_t(size - 1));
  n = zub::utf8_valid_prefix(std::string_view(text.data(), n));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

std::string default_sans_name() {
  zub::gfx::fonts_ready();
  return zub::gfx::resolved_family(juce::Font::getDefaultSansSerifFontName()).toStdString();
}

// The remembered platform font name (at most 127 bytes), set on the main thread when views
// start and read afterwards.
struct PlatformName {
  std::once_flag once;
  char name[128] = {};
};

PlatformName& platform_name() {
  static PlatformName p;
  return p;
}

bool ends_with_ignoring_case(const std::string& s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  const size_t off = s.size() - suffix.size();
  for (size_t i = 0; i < suffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[off + i])) !=
        std::tolower(static_cast<unsigned char>(suffix[i])))
      return false;
  return true;
}

}  // namespace

t_jfont* jfont_create(const char* family, int slant, int weight, double size) {
  auto* f = new t_jfont;
  f->font = zub::gfx::make_font(family, slant != 0, weight != 0, size);
  return f;
}

t_jfont* jfont_create_from_zubfont(int16_t number, int16_t size) {
  // The table's name alone: a number without one draws in Courier rather than the "Arial" that
  // fontinfo_getname falls back to.
  symbol* name = fontinfo_getname_from_table(number);
  const char* family = name && name->name[0] ? name->name : "Courier";
  return jfont_create(family, 0, 0, double(size));
}

t_jfont* jfont_reference(t_jfont* f) {
  if (f) ++f->refcount;
  return f;
}

void jfont_destroy(t_jfont* f) {
  // Each reference taken needs its own destroy; the call that brings the count to 0 deletes the
  // font, and the pointer is invalid from then on.
  if (f && --f->refcount <= 0) delete f;
}

long jfont_isequalto(t_jfont* a, t_jfont* b) {
  return a && b && a->font == b->font;
}

void jfont_set_family(t_jfont* f, symbol* family) {
  if (!f || !family) return;
  // Read before the typeface changes, because the size depends on the face's ratio. Going from
  // ratio 1.2 to 1.5 at size 12, the old height would read back as 12 × 1.2 / 1.5 = 9.6; setting
  // 12 again scales the height for the new face.
  const double size = font_char_size(f->font);
  juce::String name = zub::gfx::toolkit_text(family->name);
  if (name.isEmpty()) name = juce::Font::getDefaultSansSerifFontName();
  f->font.setTypefaceName(name);
  set_font_char_size(f->font, size);
}

symbol* jfont_get_family(t_jfont* f) {
  if (!f) return empty_symbol();
  // This is the name the font was given, so a family that is not installed is answered as asked,
  // not as the substitute that draws it.
  juce::String name = f->font.getTypefaceName();
  // The toolkit's placeholder names are answered as the families they stand for.
  if (name.startsWithChar('<') && name.endsWithChar('>')) name = zub::gfx::resolved_family(name);
  return gensym(name.toRawUTF8());
}

void jfont_set_slant(t_jfont* f, int slant) {
  if (!f) return;
  // An italic face can have another ratio than the upright one, so the size is carried across here
  // as well.
  const double size = font_char_size(f->font);
  f->font.setItalic(slant == JGRAPHICS_FONT_SLANT_ITALIC);
  set_font_char_size(f->font, size);
}

int jfont_get_slant(t_jfont* f) {
  return f && f->font.isItalic() ? JGRAPHICS_FONT_SLANT_ITALIC : JGRAPHICS_FONT_SLANT_NORMAL;
}

void jfont_set_weight(t_jfont* f, int weight) {
  if (!f) return;
  const double size = font_char_size(f->font);
  // A weight of 2 clears bold here, while jfont_create makes a bold font from any nonzero weight.
  f->font.setBold(weight == JGRAPHICS_FONT_WEIGHT_BOLD);
  set_font_char_size(f->font, size);
}

int jfont_get_weight(t_jfont* f) {
  return f && f->font.isBold() ? JGRAPHICS_FONT_WEIGHT_BOLD : JGRAPHICS_FONT_WEIGHT_NORMAL;
}

void jfont_set_font_size(t_jfont* f, double size) {
  // A size that is negative or not finite asks for height 0, which the toolkit raises to its
  // minimum, so the getter then answers a small positive size.
  if (f) set_font_char_size(f->font, size);
}

double jfont_get_font_size(t_jfont* f) {
  // Worked out from a float height on each call, so it can differ from the size that was set by a
  // rounding error.
  return f ? font_char_size(f->font) : 0.0;
}

void jfont_set_underline(t_jfont* f, long underline) {
  if (f) f->font.setUnderline(underline != 0);
}

long jfont_get_underline(t_jfont* f) {
  return f && f->font.isUnderlined();
}

double jfont_get_heighttocharheightratio(t_jfont* f) {
  return f ? zub::gfx::font_ratio(f->font) : 1.0;
}

void jfont_get_em_dimensions(t_jfont* f, double* width, double* height) {
  if (!f) return;
  const juce::Typeface::Ptr face = f->font.getTypefacePtr();
  // Without a typeface both outputs keep their old values, as they do for a null font.
  if (!face) return;
  const double h = f->font.getHeight();
  if (height) *height = h;
  // The typeface measures at height 1, hence the scaling: an "M" of 0.8 at height 20 is 16 wide.
  if (width) {
    zub::gfx::TextLock hold(zub::gfx::text_mutex());
    *width = h * double(face->getStringWidth("M"));
  }
}

long jfont_extents(t_jfont* f, t_jgraphics_font_extents* extents) {
  // The answer is 0 whether or not the extents were filled; with a null font they stay untouched.
  if (!f || !extents) return 0;
  extents->ascent = f->font.getAscent();
  extents->descent = f->font.getDescent();
  extents->height = f->font.getHeight();
  extents->maxxadvance = 0.0;
  extents->maxyadvance = 0.0;
  return 0;
}

void jfont_text_measure(t_jfont* f, const char* text, double* width, double* height) {
  if (!f) return;
  if (height) *height = f->font.getHeight();
  // Null text leaves the width as it was, though the height has already been set.
  if (text && width) {
    const juce::String t = zub::gfx::toolkit_text(text);
    zub::gfx::TextLock hold(zub::gfx::text_mutex());
    *width = f->font.getStringWidthFloat(t);
  }
}

void jfont_text_measuretext_wrapped(t_jfont* f, const char* text, double wrapwidth,
                                    long includewhitespace, double* width, double* height,
                                    long* numlines) {
  if (!f) return;
  juce::GlyphArrangement glyphs;
  // The glyphs are laid out from the origin only to be measured, not drawn. Null text is laid out
  // as empty text.
  jtextlayout_arrange(glyphs, f->font, zub::gfx::toolkit_text(text), 0.0, 0.0, wrapwidth, 100.0,
                      JGRAPHICS_TEXT_JUSTIFICATION_LEFT, 0);
  jtextlayout_measure(glyphs, f->font.getAscent(), f->font.getHeight(), 0, -1, includewhitespace,
                      width, height, numlines);
}

void getAllAvailableFontNames(juce::StringArray& names) {
  zub::gfx::fonts_ready();
  for (const juce::String& family : juce::Font::findAllTypefaceNames())
    for (const juce::String& style : juce::Font::findAllTypefaceStyles(family)) {
      // A family with the styles Regular and Bold adds "X" and "X Bold". One with both Book and
      // Regular adds "X" twice, since duplicates are kept.
      const bool plain =
          style.isEmpty() || style.equalsIgnoreCase("Book") || style.equalsIgnoreCase("Regular");
      const juce::String full = plain ? family : family + " " + style;
      if (full.isNotEmpty()) names.add(full);
    }
}

namespace zub::gfx {

void prune_style_variants(std::vector<std::string>& names) {
  static constexpr std::string_view suffixes[] = {" bold",       " italic",  " bold italic",
                                                  " bolditalic", " oblique", " bold oblique",
                                                  " boldoblique"};
  // How often each name (exactly) and each name in lower case is listed, kept as names go.
  std::unordered_map<std::string, int> exact, lower;
  for (const std::string& n : names) {
    ++exact[n];
    ++lower[zub::ascii_lowercase(n.c_str())];
  }
  // Going backwards, an erase moves only names already judged, so i stays valid. From "Foo Bold"
  // and "Foo Bold Italic", the second goes because "Foo Bold" is listed; the first stays, as there
  // is no "Foo".
  for (size_t i = names.size(); i-- > 0;) {
    const std::string& name = names[i];
    // A match whose base is not listed moves on to the next ending: "Foo Bold Italic" fails as
    // "Foo Bold" plus " italic", but can still go as "Foo" plus " bold italic".
    for (std::string_view suffix : suffixes) {
      if (!ends_with_ignoring_case(name, suffix)) continue;
      std::string base = name.substr(0, name.size() - suffix.size());
      while (!base.empty() && std::isspace(static_cast<unsigned char>(base.back())))
        base.pop_back();
      auto e = exact.find(base);
      auto p = lower.find(zub::ascii_lowercase((base + " plain").c_str()));
      if ((e != exact.end() && e->second > 0) || (p != lower.end() && p->second > 0)) {
        // The counts must drop before the erase, because name refers into the vector and no longer
        // means this entry afterwards. That is also why the loop over endings stops at once.
        --exact[name];
        --lower[zub::ascii_lowercase(name.c_str())];
        names.erase(names.begin() + std::ptrdiff_t(i));
        break;
      }
    }
  }
}

}  // namespace zub::gfx

long jfont_getfontlist(long* count, symbol*** list) {
  if (!count || !list) return -1;
  juce::StringArray found;
  getAllAvailableFontNames(found);
  std::vector<std::string> names;
  names.reserve(size_t(found.size()));
  for (const juce::String& n : found) names.push_back(n.toStdString());
  zub::gfx::prune_style_variants(names);
  // At least one slot is requested, so an empty list still gives the caller a real block to free,
  // with a count of 0.
  auto** symbols =
      static_cast<symbol**>(sysmem_newptr(std::max<size_t>(1, names.size()) * sizeof(symbol*)));
  if (!symbols) {
    *count = 0;
    *list = nullptr;
    return -1;
  }
  for (size_t i = 0; i < names.size(); ++i) symbols[i] = gensym(names[i].c_str());
  *count = long(names.size());
  *list = symbols;
  return 0;
}

void jfont_copy_juce_default_fontname(char* buffer, long size) {
  copy_cut(default_sans_name(), buffer, size);
}

void jfont_copy_juce_platform_fontname(char* buffer, long size) {
  PlatformName& p = platform_name();
  // Whichever call comes first fills the name, with or without a buffer; later calls copy that
  // same stored text.
  std::call_once(p.once, [&p] { copy_cut(default_sans_name(), p.name, sizeof p.name); });
  if (buffer) copy_cut(p.name, buffer, size);
}

long jgraphics_fontname_hasglyph(const char* name) {
  // A nonzero preference is returned as it is, so the answer can be something other than 1. The
  // name test after it is case-sensitive: "arial" gives 0.
  if (const long native = zub::hook(&zub::gfx::FontServices::preferences_getlong)(
          "nativetextrendering"))
    return native;
  return name && std::strcmp(name, "Arial") == 0;
}

uint8_t jfont_isfixedwidth(const char* name) {
  // The toolkit has no fixed-width query: compare the advances of a narrow and a wide letter.
  const juce::Font font = zub::gfx::make_font(name, false, false, 12.0);
  zub::gfx::TextLock hold(zub::gfx::text_mutex());
  const float i = font.getStringWidthFloat("i"), w = font.getStringWidthFloat("W");
  // The advances may differ by a thousandth of the "W": 7.2 and 7.2 pass, 3 and 11 do not. The
  // test for i above 0 keeps a font that measures both letters as 0 from counting as fixed-width.
  return i > 0.0f && std::fabs(i - w) <= 1e-3f * w;
}

const char* jfont_get_default_fixedwidth_name() {
  static const std::string name = [] {
    // The resolver must be in place before the typeface is asked for, since the result is kept for
    // good. If no face is found the name is empty, never null.
    zub::gfx::fonts_ready();
    const juce::Font font(juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain);
    const juce::Typeface::Ptr face = font.getTypefacePtr();
    return (face ? face->getName() : juce::String()).toStdString();
  }();
  return name.c_str();
}

void zubprivatefonts_init() {}
