// Fonts: sizes as character heights, faces resolved to installed DejaVu families and their
// nearest styles, the setters and getters, measurements, the font list and fixed-width queries.
// The tests rely on the DejaVu fonts that scripts/install-deps installs.
#include "graphics/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/fontface.h"
#include "graphics/fontinfo.h"
#include "graphics/services.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/support/hook_guard.h"
#include "tests/support/service_defaults.h"

namespace {

struct FontRelease {
  void operator()(t_jfont* f) const { jfont_destroy(f); }
};
using Font = std::unique_ptr<t_jfont, FontRelease>;

Font make(const char* family, int slant = 0, int weight = 0, double size = 12.0) {
  return Font(jfont_create(family, slant, weight, size));
}

std::string face_name(t_jfont* f) {
  return f->font.getTypefacePtr()->getName().toStdString();
}
std::string face_style(t_jfont* f) {
  return f->font.getTypefacePtr()->getStyle().toStdString();
}

double width_of(t_jfont* f, const char* text) {
  double w = -1.0, h = -1.0;
  jfont_text_measure(f, text, &w, &h);
  return w;
}

TEST(Jfont, AbsentFamilyKeepsItsNameAndSizeAndMeasuresAsTheInstalledSans) {
  Font arial = make("Arial");
  Font dejavu = make("DejaVu Sans");
  EXPECT_NEAR(jfont_get_font_size(arial.get()), 12.0, 1e-4);
  EXPECT_STREQ(jfont_get_family(arial.get())->name, "Arial");
  EXPECT_EQ(face_name(arial.get()), "DejaVu Sans");
  // The toolkit height is the character height times the face's ratio (DejaVu Sans: 1.254).
  EXPECT_NEAR(jfont_get_heighttocharheightratio(arial.get()), 1.254, 1e-3);
  EXPECT_NEAR(arial->font.getHeight(), 12.0 * 1.254, 1e-2);
  EXPECT_DOUBLE_EQ(width_of(arial.get(), "Hello, world"), width_of(dejavu.get(), "Hello, world"));
  t_jgraphics_font_extents a{}, d{};
  jfont_extents(arial.get(), &a);
  jfont_extents(dejavu.get(), &d);
  EXPECT_DOUBLE_EQ(a.ascent, d.ascent);
  EXPECT_DOUBLE_EQ(a.height, d.height);
  // The ascent is the character height: the ratio is the inverse of the ascent's share.
  EXPECT_NEAR(a.ascent, 12.0, 1e-3);
  EXPECT_NEAR(a.ascent + a.descent, a.height, 1e-4);
  EXPECT_EQ(a.maxxadvance, 0.0);
  EXPECT_EQ(a.maxyadvance, 0.0);
}

// The tests see the DejaVu faces of the install script and no other font (pin_font_world in
// tests/support/kernel_init.cpp), so families that are not installed ("Arial", "Times New Roman",
// "Courier") resolve to the DejaVu family of their kind; FontWorld.* shows that another set of
// installed fonts still gives every family a face that draws.
TEST(Jfont, FacesResolveToTheFamilysNearestStyle) {
  struct Case {
    const char* family;
    int slant, weight;
    const char* face;
    const char* style;
  } cases[] = {
      {"DejaVu Sans", 0, 0, "DejaVu Sans", "Book"},  // not "ExtraLight" or "Condensed"
      {"DejaVu Sans", 1, 1, "DejaVu Sans", "Bold Oblique"},
      {"DejaVu Sans", 1, 0, "DejaVu Sans", "Oblique"},  // "Italic" is named "Oblique" here
      {"Arial", 1, 1, "DejaVu Sans", "Bold Oblique"},
      {"dejavu serif", 0, 1, "DejaVu Serif", "Bold"},  // letter case ignored
      {"Times New Roman", 1, 0, "DejaVu Serif", "Italic"},
      {"Courier", 0, 0, "DejaVu Sans Mono", "Book"},
      {"Courier New", 0, 1, "DejaVu Sans Mono", "Bold"},
      {"MS Sans Serif", 0, 0, "DejaVu Sans", "Book"},
      {"", 0, 0, "DejaVu Sans", "Book"},
      {nullptr, 0, 1, "DejaVu Sans", "Bold"},
  };
  for (const Case& c : cases) {
    Font f = make(c.family, c.slant, c.weight);
    const std::string label = c.family ? c.family : "(null)";
    EXPECT_EQ(face_name(f.get()), c.face) << label;
    EXPECT_EQ(face_style(f.get()), c.style) << label;
    EXPECT_NEAR(jfont_get_font_size(f.get()), 12.0, 1e-4) << label;
    EXPECT_EQ(jfont_get_slant(f.get()), c.slant) << label;
    EXPECT_EQ(jfont_get_weight(f.get()), c.weight) << label;
  }
  // An unnamed font answers the family it draws with.
  EXPECT_STREQ(jfont_get_family(make("").get())->name, "DejaVu Sans");
}

TEST(Jfont, SettersKeepTheCharacterHeight) {
  Font f = make("DejaVu Sans", 0, 0, 20.0);
  // Only 1 means italic for the setter; jfont_create takes any slant but 0.
  jfont_set_slant(f.get(), 2);
  EXPECT_EQ(jfont_get_slant(f.get()), 0);
  EXPECT_EQ(jfont_get_slant(make("DejaVu Sans", 2).get()), 1);
  jfont_set_slant(f.get(), 1);
  jfont_set_weight(f.get(), 1);
  EXPECT_EQ(face_style(f.get()), "Bold Oblique");
  jfont_set_weight(f.get(), 5);
  EXPECT_EQ(jfont_get_weight(f.get()), 0);
  jfont_set_family(f.get(), gensym("DejaVu Serif"));
  EXPECT_STREQ(jfont_get_family(f.get())->name, "DejaVu Serif");
  EXPECT_EQ(face_style(f.get()), "Italic");
  EXPECT_NEAR(jfont_get_font_size(f.get()), 20.0, 1e-4);
  jfont_set_font_size(f.get(), 9.5);
  EXPECT_NEAR(jfont_get_font_size(f.get()), 9.5, 1e-4);
  jfont_set_underline(f.get(), 7);
  EXPECT_EQ(jfont_get_underline(f.get()), 1);
  jfont_set_underline(f.get(), 0);
  EXPECT_EQ(jfont_get_underline(f.get()), 0);
  // Sizes the toolkit cannot take are held at its limits; nothing is not a number.
  for (double bad : {std::nan(""), -5.0, 1e300}) {
    jfont_set_font_size(f.get(), bad);
    const double size = jfont_get_font_size(f.get());
    EXPECT_TRUE(std::isfinite(size) && size > 0.0) << bad;
  }
}

TEST(Jfont, NullFontsAndReferenceCounts) {
  EXPECT_EQ(jfont_get_font_size(nullptr), 0.0);
  EXPECT_STREQ(jfont_get_family(nullptr)->name, "");
  EXPECT_EQ(jfont_get_heighttocharheightratio(nullptr), 1.0);
  EXPECT_EQ(jfont_get_slant(nullptr), 0);
  EXPECT_EQ(jfont_get_weight(nullptr), 0);
  EXPECT_EQ(jfont_get_underline(nullptr), 0);
  jfont_set_family(nullptr, gensym("x"));
  jfont_set_font_size(nullptr, 3.0);
  jfont_destroy(nullptr);
  double w = -1.0, h = -1.0;
  jfont_get_em_dimensions(nullptr, &w, &h);
  EXPECT_EQ(w, -1.0);
  EXPECT_EQ(jfont_isequalto(nullptr, nullptr), 0);

  t_jfont* f = jfont_create("DejaVu Sans", 0, 0, 12.0);
  EXPECT_EQ(jfont_reference(f), f);
  jfont_destroy(f);
  EXPECT_NEAR(jfont_get_font_size(f), 12.0, 1e-4);  // still held once
  Font same = make("DejaVu Sans"), other = make("DejaVu Sans", 0, 1);
  EXPECT_EQ(jfont_isequalto(f, same.get()), 1);
  EXPECT_EQ(jfont_isequalto(f, other.get()), 0);
  jfont_destroy(f);
}

TEST(Jfont, FromOldFontNumbers) {
  fontinfo_init();  // as start-up does
  Font named = Font(jfont_create_from_zubfont(4, 10));
  EXPECT_STREQ(jfont_get_family(named.get())->name, "Courier New");
  EXPECT_NEAR(jfont_get_font_size(named.get()), 10.0, 1e-4);
  EXPECT_EQ(jfont_get_weight(named.get()), 0);
  // A number the table lacks gives Courier, not the "Arial" of fontinfo_getname.
  Font unnamed = Font(jfont_create_from_zubfont(999, 9));
  EXPECT_STREQ(jfont_get_family(unnamed.get())->name, "Courier");
  EXPECT_NEAR(jfont_get_font_size(unnamed.get()), 9.0, 1e-4);
}

TEST(Jfont, Measurements) {
  Font f = make("DejaVu Sans", 0, 0, 12.0);
  double w = -1.0, h = -1.0;
  jfont_get_em_dimensions(f.get(), &w, &h);
  EXPECT_NEAR(h, f->font.getHeight(), 1e-6);
  EXPECT_NEAR(w, f->font.getStringWidthFloat("M"), 1e-3);

  // The height is written even without text; the width only with it.
  w = -1.0;
  jfont_text_measure(f.get(), nullptr, &w, &h);
  EXPECT_EQ(w, -1.0);
  EXPECT_NEAR(h, f->font.getHeight(), 1e-6);
  EXPECT_GT(width_of(f.get(), "WWW"), width_of(f.get(), "iii"));
  EXPECT_EQ(width_of(f.get(), ""), 0.0);
  // Text that is not UTF-8 measures as the replacement character in its place.
  EXPECT_DOUBLE_EQ(width_of(f.get(),
                            "a\xFF"
                            "b"),
                   width_of(f.get(),
                            "a\xEF\xBF\xBD"
                            "b"));

  const char* text = "the quick brown fox jumps over the lazy dog";
  double ww = 0.0, wh = 0.0;
  long lines = 0;
  jfont_text_measuretext_wrapped(f.get(), text, 1000.0, 0, &ww, &wh, &lines);
  EXPECT_EQ(lines, 1);
  EXPECT_NEAR(ww, width_of(f.get(), text), 0.5);
  jfont_text_measuretext_wrapped(f.get(), text, 80.0, 0, &ww, &wh, &lines);
  EXPECT_GT(lines, 2);
  EXPECT_LE(ww, 80.5);
  EXPECT_NEAR(wh, lines * f->font.getHeight(), 0.5);
  // A zero wrap width lays nothing out.
  jfont_text_measuretext_wrapped(f.get(), text, 0.0, 0, &ww, &wh, &lines);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(ww, 0.0);
}

TEST(FontList, OneNamePerFaceWithoutStyleVariants) {
  long count = 0;
  symbol** list = nullptr;
  ASSERT_EQ(jfont_getfontlist(&count, &list), 0);
  std::vector<std::string> names;
  for (long i = 0; i < count; ++i) names.push_back(list[i]->name);
  sysmem_freeptr(list);
  auto has = [&](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  for (const char* kept : {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif",
                           "DejaVu Sans Condensed", "DejaVu Sans ExtraLight"})
    EXPECT_TRUE(has(kept)) << kept;
  for (const char* gone : {"DejaVu Sans Bold", "DejaVu Sans Bold Oblique", "DejaVu Serif Italic",
                           "DejaVu Sans Book", "DejaVu Sans Condensed Bold"})
    EXPECT_FALSE(has(gone)) << gone;
  EXPECT_EQ(jfont_getfontlist(nullptr, &list), -1);
}

TEST(FontList, PruningOfStyleVariants) {
  struct Case {
    std::vector<std::string> in, out;
  } cases[] = {
      {{"Helvetica", "Helvetica Bold"}, {"Helvetica"}},
      {{"Foo Plain", "Foo Italic"}, {"Foo Plain"}},
      {{"Foo plain", "Foo BOLD ITALIC"}, {"Foo plain"}},
      {{"Bar Oblique"}, {"Bar Oblique"}},
      {{"baz", "Baz Bold"}, {"baz", "Baz Bold"}},  // the base must match exactly
      {{"Qux Bold", "Qux", "Qux Bold Oblique", "Qux BoldOblique"}, {"Qux"}},
      {{"Zed  Bold", "Zed"}, {"Zed"}},  // white space before the suffix is trimmed
      {{"Bold"}, {"Bold"}},
  };
  for (Case& c : cases) {
    std::vector<std::string> names = c.in;
    zub::gfx::prune_style_variants(names);
    EXPECT_EQ(names, c.out) << c.in.front();
  }
}

TEST(FontList, FixedWidthFonts) {
  EXPECT_STREQ(jfont_get_default_fixedwidth_name(), "DejaVu Sans Mono");
  EXPECT_EQ(jfont_isfixedwidth("DejaVu Sans Mono"), 1);
  EXPECT_EQ(jfont_isfixedwidth("Courier"), 1);  // drawn with the installed monospaced family
  EXPECT_EQ(jfont_isfixedwidth("DejaVu Sans"), 0);
  EXPECT_EQ(jfont_isfixedwidth("DejaVu Serif"), 0);
}

TEST(FontNames, DefaultNamesAndGlyphQuery) {
  char buf[64];
  jfont_copy_juce_default_fontname(buf, sizeof buf);
  EXPECT_STREQ(buf, "DejaVu Sans");
  jfont_copy_juce_default_fontname(buf, 4);
  EXPECT_STREQ(buf, "Dej");
  jfont_copy_juce_platform_fontname(nullptr, 0);
  std::memset(buf, 'x', sizeof buf);
  jfont_copy_juce_platform_fontname(buf, sizeof buf);
  EXPECT_STREQ(buf, "DejaVu Sans");

  EXPECT_EQ(jgraphics_fontname_hasglyph("Arial"), 1);
  EXPECT_EQ(jgraphics_fontname_hasglyph("Helvetica"), 0);
  EXPECT_EQ(jgraphics_fontname_hasglyph(nullptr), 0);
  zub::test::HookGuard guard(
      zub::gfx::font_services().preferences_getlong, +[](const char* name) -> long {
        return std::strcmp(name, "nativetextrendering") == 0 ? 2 : 0;
      });
  EXPECT_EQ(jgraphics_fontname_hasglyph("Helvetica"), 2);
}

}  // namespace

// A null hook means its default: every entry of the drawing layer's tables has one.
TEST(GraphicsServices, EveryEntryHasADefault) {
  using zub::test::entries_without_default;
  EXPECT_EQ(entries_without_default<zub::gfx::StyleServices>(), std::vector<size_t>{});
  EXPECT_EQ(entries_without_default<zub::gfx::MatrixServices>(), std::vector<size_t>{});
  EXPECT_EQ(entries_without_default<zub::gfx::FontServices>(), std::vector<size_t>{});
}
