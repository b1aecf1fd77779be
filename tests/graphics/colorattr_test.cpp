// Colour attributes as t_jrgba, the colour setters classes install (with alias and style-alias
// redirection), colours as atoms, box fonts from font attributes, named colours as toolkit
// colours and the image file types.
#include "graphics/colorattr.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "graphics/font.h"
#include "graphics/services.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"

namespace {

using zub::test::afloat;
using zub::test::along;
using zub::test::S;

// The attributes reach these fields by byte offset. "spare" backs three attributes (sparecolor,
// brgb and frgb), so a test using more than one of them on the same object overwrites the earlier
// value.
struct Painted {
  object ob;
  void* obex;
  t_jrgba bg;
  t_jrgba border;
  t_jrgba text;
  t_jrgba spare;
  // This is the number of valid entries in "partial"; it lets an attribute answer fewer than four
  // values.
  long partial_count;
  double partial[4];
  char fontface;
  symbol* fontname;
  double fontsize;
};

// The colour is registered as an array of four float64 values at the offset, which relies on
// t_jrgba holding red, green, blue and alpha as consecutive doubles. There is no custom getter, so
// only writing goes through the setter under test.
void add_colour(zubclass* c, const char* name, size_t offset, method setter) {
  class_addattr(c,
                attr_offset_array_new(name, S("float64"), 4, 0, nullptr, setter, 0, long(offset)));
}

// The class is built and registered on the first call and kept in a static, so all tests share one
// registration.
zubclass* painted_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("colorattr_painted", nullptr, nullptr, sizeof(Painted), nullptr, 0);
    class_obexoffset_set(k, long(offsetof(Painted, obex)));
    const method rgba = zub::to_method(&jgraphics_attr_setrgba);
    const method rgb = zub::to_method(&jgraphics_attr_setrgb_alias);
    add_colour(k, "bgcolor", offsetof(Painted, bg), rgba);
    add_colour(k, "bordercolor", offsetof(Painted, border), rgba);
    // This mark is what makes "bordercolor" a target for plain aliases; "bgcolor" goes without it
    // on purpose, to give the opposite case.
    class_attr_addattr_parse(k, "bordercolor", "style", S("long"), 0, "1");
    // "textcolor" is an alias of the styled "bordercolor": it is set through it.
    add_colour(k, "textcolor", offsetof(Painted, text), rgba);
    class_attr_addattr_parse(k, "textcolor", "alias", S("symbol"), 0, "bordercolor");
    // "sparecolor" aliases an attribute without a style: stored in place.
    add_colour(k, "sparecolor", offsetof(Painted, spare), rgba);
    class_attr_addattr_parse(k, "sparecolor", "alias", S("symbol"), 0, "bgcolor");
    // Old 0..255 colours: one handed to "bgcolor" by its style alias, one stored in place.
    add_colour(k, "brgb", offsetof(Painted, spare), rgb);
    class_attr_addattr_parse(k, "brgb", "stylealias", S("symbol"), 0, "bgcolor");
    add_colour(k, "frgb", offsetof(Painted, spare), rgb);
    // "attrname" names no attribute of this class, so the setter has nothing to redirect to.
    class_attr_addattr_parse(k, "frgb", "stylealias", S("symbol"), 0, "attrname");
    // Both accessors are null and a count offset is given, so reads return "partial_count" values
    // straight from the array, without the colour setter filling the rest first.
    class_addattr(k, attr_offset_array_new("partialcolor", S("float64"), 4, 0, nullptr, nullptr,
                                           long(offsetof(Painted, partial_count)),
                                           long(offsetof(Painted, partial))));
    class_addattr(k, attr_offset_new("fontface", S("char"), 0, nullptr, nullptr,
                                     long(offsetof(Painted, fontface))));
    class_addattr(k, attr_offset_new("fontname", S("symbol"), 0, nullptr, nullptr,
                                     long(offsetof(Painted, fontname))));
    class_addattr(k, attr_offset_new("fontsize", S("float64"), 0, nullptr, nullptr,
                                     long(offsetof(Painted, fontsize))));
    class_register(S("nobox"), k);
    return k;
  }();
  return c;
}

// Owns one instance for the length of a test. Tests compare untouched colours with 0 right after
// construction, so they depend on the allocation being zeroed.
struct Object {
  Painted* p = static_cast<Painted*>(object_alloc(painted_class()));
  ~Object() { object_free(p); }
};

// The tolerance leaves room for values that pass through single precision, where 0.2 is already
// off by about 3e-9.
void expect_rgba(const t_jrgba& c, double r, double g, double b, double a) {
  EXPECT_NEAR(c.red, r, 1e-6);
  EXPECT_NEAR(c.green, g, 1e-6);
  EXPECT_NEAR(c.blue, b, 1e-6);
  EXPECT_NEAR(c.alpha, a, 1e-6);
}

TEST(ColourAttributes, SetterFillsMissingComponents) {
  Object o;
  atom three[] = {afloat(1), afloat(0), afloat(0)};
  EXPECT_EQ(object_attr_setvalueof(o.p, S("bgcolor"), 3, three), 0);
  expect_rgba(o.p->bg, 1, 0, 0, 1);
  // An empty list is a valid value, not an error: colour components default to 0 and alpha to 1,
  // which gives opaque black and replaces the red stored before.
  EXPECT_EQ(object_attr_setvalueof(o.p, S("bgcolor"), 0, nullptr), 0);
  expect_rgba(o.p->bg, 0, 0, 0, 1);
  atom four[] = {afloat(0.25), afloat(0.5), afloat(0.75), afloat(0.5)};
  object_attr_setvalueof(o.p, S("bgcolor"), 4, four);
  expect_rgba(o.p->bg, 0.25, 0.5, 0.75, 0.5);
  // No object or no attribute: nothing stored, no error.
  EXPECT_EQ(jgraphics_attr_setrgba(nullptr, object_attr_get(o.p, S("bgcolor")), 4, four), 0);
  EXPECT_EQ(jgraphics_attr_setrgba(o.p, nullptr, 4, four), 0);
}

TEST(ColourAttributes, AliasesAndStyleAliasesRedirect) {
  Object o;
  atom blue[] = {afloat(0), afloat(0), afloat(1), afloat(1)};
  // The write must land in "border" and leave "text" at zero; checking both tells a redirect from
  // a copy to both places.
  object_attr_setvalueof(o.p, S("textcolor"), 4, blue);
  expect_rgba(o.p->border, 0, 0, 1, 1);  // through the styled target
  expect_rgba(o.p->text, 0, 0, 0, 0);
  object_attr_setvalueof(o.p, S("sparecolor"), 4, blue);
  expect_rgba(o.p->spare, 0, 0, 1, 1);  // the target has no style: stored in place
  expect_rgba(o.p->bg, 0, 0, 0, 0);

  // Old colours: integers over 255, clamped, alpha 1.
  atom old[] = {along(255), along(128), along(-5)};
  // A style alias redirects even though "bgcolor" has no style mark, unlike the plain alias above.
  // The values become 255/255 = 1, 128/255 and -5 limited to 0. The background was still all zero
  // just before, so the change can only come from this call.
  object_attr_setvalueof(o.p, S("brgb"), 3, old);
  expect_rgba(o.p->bg, 1, 128 / 255.0, 0, 1);
  atom one[] = {along(510)};
  // 510 / 255 is 2, limited to 1; the two components not given become 0 and alpha 1.
  object_attr_setvalueof(o.p, S("frgb"), 1, one);
  expect_rgba(o.p->spare, 1, 0, 0, 1);  // "attrname" is no alias: stored in place
}

TEST(ColourAttributes, ReadingAndAtoms) {
  Object o;
  o.p->bg = {0.5, 0.25, 1, 0.75};
  // Starting from 9 shows that a successful read writes all four components.
  t_jrgba c{9, 9, 9, 9};
  EXPECT_EQ(object_attr_getjrgba(o.p, S("bgcolor"), &c), 0);
  expect_rgba(c, 0.5, 0.25, 1, 0.75);
  // A missing attribute answers its error and leaves the colour alone.
  t_jrgba untouched{9, 9, 9, 9};
  EXPECT_NE(object_attr_getjrgba(o.p, S("nosuchcolor"), &untouched), 0);
  expect_rgba(untouched, 9, 9, 9, 9);
  // Fewer than four values are filled as the setter fills them.
  o.p->partial_count = 2;
  o.p->partial[0] = 0.5;
  o.p->partial[1] = 0.5;
  o.p->partial[2] = o.p->partial[3] = 0.9;
  EXPECT_EQ(object_attr_getjrgba(o.p, S("partialcolor"), &c), 0);
  expect_rgba(c, 0.5, 0.5, 0, 1);

  const t_jrgba w{0.2, 0.4, 0.6, 0.8};
  EXPECT_EQ(object_attr_setjrgba(o.p, S("bordercolor"), &w), 0);
  expect_rgba(o.p->border, 0.2, 0.4, 0.6, 0.8);

  atom atoms[4];
  // The function writes four atoms in red, green, blue, alpha order, so the caller's array must
  // have room for four.
  EXPECT_EQ(jrgba_to_atoms(&w, atoms), 0);
  const double expected[4] = {0.2, 0.4, 0.6, 0.8};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(atom_gettype(&atoms[i]), ATYPE_FLOAT);
    EXPECT_NEAR(atom_getfloat(&atoms[i]), expected[i], 1e-6);
  }
}

// The face is a set of bits: bit 0 gives the weight and bit 1 the slant, so 3 sets both. Face 4
// has neither bit and must read as plain, which a simple test for non-zero would get wrong.
TEST(BoxFonts, FaceWeightSlantAndFont) {
  Object o;
  struct Case {
    char face;
    long weight, slant;
  } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 1, 1}, {4, 0, 0}};
  for (const Case& c : cases) {
    o.p->fontface = c.face;
    long w = -1, s = -1;
    jbox_fontface_to_weight_slant(o.p, &w, &s);
    EXPECT_EQ(w, c.weight) << int(c.face);
    EXPECT_EQ(s, c.slant) << int(c.face);
    EXPECT_EQ(jbox_get_font_weight(o.p), c.weight);
    EXPECT_EQ(jbox_get_font_slant(o.p), c.slant);
  }
  // Face 3 asks for bold and slanted, so the weight, the slant and the style of the resolved
  // typeface must all agree.
  o.p->fontface = 3;
  o.p->fontname = S("Arial");
  o.p->fontsize = 14.0;
  t_jfont* f = jbox_createfont(o.p);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(jfont_get_family(f)->name, "Arial");
  EXPECT_NEAR(jfont_get_font_size(f), 14.0, 1e-4);
  EXPECT_EQ(jfont_get_weight(f), 1);
  EXPECT_EQ(jfont_get_slant(f), 1);
  // The exact style name comes from the typeface the toolkit finds, so this check depends on the
  // fonts installed: a face calling its slanted style "Italic" would fail it.
  EXPECT_EQ(f->font.getTypefacePtr()->getStyle().toStdString(), "Bold Oblique");
  jfont_destroy(f);
  EXPECT_EQ(jbox_createfont(nullptr), nullptr);

  // The box layer can answer the name and size itself.
  zub::test::HookGuard name(
      zub::gfx::font_services().jbox_get_fontname, +[](object*) { return gensym("DejaVu Serif"); });
  zub::test::HookGuard size(
      zub::gfx::font_services().jbox_get_fontsize, +[](object*) { return 9.0; });
  // The object still holds Arial at 14, so getting the other family and 9 proves that the hooks
  // take precedence over the attributes.
  f = jbox_createfont(o.p);
  EXPECT_STREQ(jfont_get_family(f)->name, "DejaVu Serif");
  EXPECT_NEAR(jfont_get_font_size(f), 9.0, 1e-4);
  jfont_destroy(f);
}

TEST(NamedColours, ToolkitColours) {
  juce::Colour on = juce::Colours::green, off = juce::Colours::green;
  jcolor_getjucecolor(S("object_bogus_color"), on);  // no named colours without the shell
  EXPECT_EQ(on, juce::Colours::green);

  zub::test::HookGuard guard(
      zub::gfx::font_services().jcolor_lookup,
      +[](symbol* name, t_jrgba* a, t_jrgba* b, long* flags) {
        // strcmp gives 0 on a match, so the condition holds only when the name is neither "two"
        // nor "one"; the outputs then stay unwritten.
        if (std::strcmp(name->name, "two") && std::strcmp(name->name, "one")) return false;
        *a = {1.0, 0.5, 0.999, 0.5};
        *b = {0.0, 0.0, 1.0, 1.0};
        *flags = std::strcmp(name->name, "one") == 0;  // bit 0: no off-colour
        return true;
      });
  jcolor_getjucecolor(S("nothing"), on);
  EXPECT_EQ(on, juce::Colours::green);
  // For "one" the lookup sets bit 0, so "off" must keep its green although the lookup did fill in
  // a second colour.
  jcolor_getjucecolors(S("one"), on, off);
  // Components truncated to bytes, alpha as a float.
  EXPECT_EQ(on.getRed(), 255);
  // 0.5 * 255 = 127.5 gives 127 and 0.999 * 255 = 254.745 gives 254. Rounding, as
  // juce_color_from_doubles does it, would give 128 and 255.
  EXPECT_EQ(on.getGreen(), 127);
  EXPECT_EQ(on.getBlue(), 254);
  // The wide tolerance allows for alpha being kept in a byte: 128/255 is about 0.502.
  EXPECT_NEAR(on.getFloatAlpha(), 0.5, 0.01);
  EXPECT_EQ(off, juce::Colours::green);
  // "two" leaves the flag clear, so the second colour now reaches "off".
  jcolor_getjucecolors(S("two"), on, off);
  EXPECT_EQ(off, juce::Colour(juce::uint8(0), 0, 255, 1.0f));
}

TEST(ImageFileTypes, FixedTable) {
  long count = 0;
  uint32_t* types = nullptr;
  char allocated = 1;
  // "allocated" starts at 1 so that the 0 must come from the call; it tells the caller that the
  // table is not theirs to free.
  jgraphics_getfiletypes(nullptr, &count, &types, &allocated);
  ASSERT_EQ(count, 34);
  EXPECT_EQ(allocated, 0);
  // Packs four characters with the first in the top byte, so "svg " is 0x73766720. The uint8_t
  // casts keep a negative char from spreading its sign into the higher bytes.
  auto code = [](const char* s) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
           uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3]));
  };
  EXPECT_EQ(types[0], code("MooV"));
  EXPECT_EQ(types[33], code("svg "));
  // The table holds this code twice, and the count of 34 includes both, so removing duplicates
  // would break callers that expect the fixed layout.
  int fli = 0;
  for (long i = 0; i < count; ++i) fli += types[i] == code("FLI ");
  EXPECT_EQ(fli, 2);
}

}  // namespace
