#include "graphics/fontface.h"

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "kernel/system/utf.h"

namespace juce {
// The toolkit's typeface resolver: null means its own default matching. A look-and-feel sets
// it when made; Zub's look-and-feel answers typeface_for_font.
extern Typeface::Ptr (*juce_getTypefaceForFont)(const Font&);
}  // namespace juce

namespace zub::gfx {

namespace {

// Enough typefaces for every face a patcher uses: the toolkit's cache of ten would reload faces
// (and their glyphs) over and over.
constexpr int kTypefaceCacheSize = 64;

bool is_bold(const juce::String& style) {
  return style.containsWholeWordIgnoreCase("Bold");
}

bool is_italic(const juce::String& style) {
  return style.containsWholeWordIgnoreCase("Italic") ||
         style.containsWholeWordIgnoreCase("Oblique");
}

// Making a face opens its font file through the font library, which takes one face at a time;
// the list of installed faces is built on first use. Both happen under this lock, which is taken
// inside the toolkit's typeface cache and never waits for it or for the text lock.
std::recursive_mutex& face_mutex() {
  static std::recursive_mutex* m = new std::recursive_mutex;
  return *m;
}

// What is known of the installed fonts, read once.
struct Installed {
  juce::StringArray families;
  juce::String sans, serif, mono;  // the toolkit's default families
};

juce::String default_family(const juce::String& placeholder) {
  juce::Font f(placeholder, juce::Font::getDefaultStyle(), 12.0f);
  auto face = juce::Font::getDefaultTypefaceForFont(f);
  return face ? face->getName() : juce::String();
}

const Installed& installed() {
  static const Installed known = [] {
    std::lock_guard<std::recursive_mutex> hold(face_mutex());
    Installed k;
    k.families = juce::Font::findAllTypefaceNames();
    k.sans = default_family(juce::Font::getDefaultSansSerifFontName());
    k.serif = default_family(juce::Font::getDefaultSerifFontName());
    k.mono = default_family(juce::Font::getDefaultMonospacedFontName());
    return k;
  }();
  return known;
}

// The kind of a family that is not installed, judged by its name.
enum class Kind { sans, serif, mono };

Kind kind_of(const juce::String& name) {
  static const char* const mono[] = {"mono",     "courier", "consol", "typewriter", "fixed",
                                     "terminal", "code",    "menlo",  "monaco",     "ocr"};
  static const char* const serif[] = {
      "serif",      "times",    "roman",      "georgia",       "garamond",   "baskerville",
      "palatino",   "bodoni",   "antiqua",    "bookman",       "cambria",    "century",
      "constantia", "perpetua", "rockwell",   "goudy",         "bell mt",    "californian",
      "calisto",    "centaur",  "high tower", "lucida bright", "lucida fax", "modern no",
      "sylfaen",    "elephant", "mincho",     "charter",       "caslon",     "didot",
      "minion",     "cochin",   "hoefler",    "book"};
  for (const char* m : mono)
    if (name.containsIgnoreCase(m)) return Kind::mono;
  // "MS Sans Serif" is a sans-serif family although it names serifs.
  if (name.containsIgnoreCase("sans")) return Kind::sans;
  for (const char* s : serif)
    if (name.containsIgnoreCase(s)) return Kind::serif;
  return Kind::sans;
}

// Style words that say nothing beyond weight and slant.
bool plain_word(const juce::String& w) {
  for (const char* p :
       {"bold", "italic", "oblique", "regular", "book", "roman", "normal", "plain", "medium"})
    if (w.equalsIgnoreCase(p)) return true;
  return false;
}

int style_distance(const juce::String& style, bool bold, bool italic) {
  int d = 0;
  if (is_bold(style) != bold) d += 4;
  if (is_italic(style) != italic) d += 4;
  juce::StringArray words;
  words.addTokens(style, " -", "");
  words.removeEmptyStrings();
  for (const auto& w : words)
    if (!plain_word(w)) ++d;
  return d;
}

// Faces already made, by family and style (under the face lock): fonts that resolve to the same
// face share it, so its glyphs load once.
using FaceCache = std::map<std::pair<juce::String, juce::String>, juce::Typeface::Ptr>;

FaceCache& face_cache() {
  static FaceCache* cache = new FaceCache;  // typefaces must outlive late font users
  return *cache;
}

juce::Typeface::Ptr resolver(const juce::Font& font) {
  return typeface_for_font(font);
}

}  // namespace

void fonts_ready() {
  static const bool ready = [] {
    installed();  // the font library's list of faces, made under the face lock
    juce::juce_getTypefaceForFont = &resolver;
    juce::Typeface::setTypefaceCacheSize(kTypefaceCacheSize);
    return true;
  }();
  (void)ready;
}

juce::String resolved_family(const juce::String& name) {
  const Installed& k = installed();
  if (name == juce::Font::getDefaultSansSerifFontName() || name.isEmpty()) return k.sans;
  if (name == juce::Font::getDefaultSerifFontName()) return k.serif;
  if (name == juce::Font::getDefaultMonospacedFontName()) return k.mono;
  if (k.families.contains(name, false)) return name;
  const int i = k.families.indexOf(name, true);
  if (i >= 0) return k.families[i];
  switch (kind_of(name)) {
    case Kind::mono:
      return k.mono.isNotEmpty() ? k.mono : k.sans;
    case Kind::serif:
      return k.serif.isNotEmpty() ? k.serif : k.sans;
    case Kind::sans:
      break;
  }
  return k.sans;
}

juce::String nearest_style(const juce::String& family, const juce::String& style) {
  std::lock_guard<std::recursive_mutex> hold(face_mutex());
  const juce::StringArray styles = juce::Font::findAllTypefaceStyles(family);
  if (styles.isEmpty()) return {};
  const juce::String asked = style == juce::Font::getDefaultStyle() ? "Regular" : style;
  const int same = styles.indexOf(asked, true);
  if (same >= 0) return styles[same];
  const bool bold = is_bold(asked), italic = is_italic(asked);
  // The toolkit lists a family's regular styles first, so ties go to the plainest.
  int best = 0, best_distance = style_distance(styles[0], bold, italic);
  for (int i = 1; i < styles.size(); ++i) {
    const int d = style_distance(styles[i], bold, italic);
    if (d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return styles[best];
}

juce::Typeface::Ptr typeface_for_font(const juce::Font& font) {
  std::lock_guard<std::recursive_mutex> hold(face_mutex());
  const juce::String family = resolved_family(font.getTypefaceName());
  if (family.isEmpty()) return juce::Font::getDefaultTypefaceForFont(font);
  const juce::String style = nearest_style(family, font.getTypefaceStyle());
  const auto key = std::make_pair(family, style);
  FaceCache& cache = face_cache();
  auto it = cache.find(key);
  if (it == cache.end())
    it = cache
             .emplace(key, juce::Typeface::createSystemTypefaceFor(
                               juce::Font(family, style, font.getHeight())))
             .first;
  return it->second;
}

double font_ratio(const juce::Font& font) {
  const juce::Typeface::Ptr face = font.getTypefacePtr();
  const double factor = face ? double(face->getHeightToPointsFactor()) : 0.0;
  return factor > 0.0 && std::isfinite(factor) ? 1.0 / factor : 1.0;
}

juce::Font make_font(const char* family, bool italic, bool bold, double size) {
  fonts_ready();
  juce::String name = family && *family ? toolkit_text(family) : juce::String();
  if (name.isEmpty()) name = juce::Font::getDefaultSansSerifFontName();
  const int flags = (bold ? juce::Font::bold : 0) | (italic ? juce::Font::italic : 0);
  juce::Font font(name, 12.0f, flags);
  set_font_char_size(font, size);
  return font;
}

double font_char_size(const juce::Font& font) {
  return double(font.getHeight()) / font_ratio(font) / kFontScale;
}

void set_font_char_size(juce::Font& font, double size) {
  if (!std::isfinite(size)) size = 0.0;
  const double height = size * kFontScale * font_ratio(font);
  // The toolkit keeps heights between 0.1 and 10000; keep the float conversion inside that.
  font.setHeight(float(std::fmin(std::fmax(height, 0.0), 1e4)));
}

std::recursive_mutex& text_mutex() {
  static std::recursive_mutex* m = new std::recursive_mutex;  // used until the very end
  return *m;
}

juce::String toolkit_text(const char* utf8) {
  if (!utf8 || !*utf8) return {};
  const std::string_view text(utf8);
  if (zub::utf8_valid_prefix(text) == text.size())
    return juce::String(juce::CharPointer_UTF8(utf8));
  std::string clean;
  zub::utf8_decode_replacing(text, clean);
  return juce::String(juce::CharPointer_UTF8(clean.c_str()));
}

}  // namespace zub::gfx
