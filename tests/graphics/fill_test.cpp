// Fill descriptions and fill records, fills of boxes and patchers, the patcher's own style
// colours in documents, and style folders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "graphics/context.h"
#include "graphics/fill.h"
#include "graphics/style.h"
#include "graphics/surface.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/containers/holders.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/attrtyped.h"
#include "patcher/patcherstyle.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/patcherdoc.h"
#include "patcher/patchline.h"
#include "patcher/records.h"
#include "graphics/styleinternal.h"
#include "tests/graphics/style_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/json_doc.h"
#include "tests/support/notify_client.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {

dictionary* json(const std::string& text) { return reinterpret_cast<dictionary*>(parse_json(text)); }

std::string to_json(dictionary* d) { return json_text(d); }

_fillspec spec_of(const std::string& text) {
  dictionary* d = json(text);
  _fillspec fs{};
  fs.pt2x = 42;  // shows what reading leaves alone
  fillspec_fromdictionary(d, &fs);
  object_free(d);
  return fs;
}

TEST(FillSpec, ReadsFillDescriptions) {
  struct Case {
    const char* text;
    bool gradient, points;
    double angle, p1x, p1y, p2x, p2y, proportion;
  } cases[] = {
      {R"({"type": "gradient", "angle": 90})", true, false, 90, 0.5, 0.95, 0.5, 0.05, 0.5},
      {R"({"type": "gradient", "pt1": [0, 0], "pt2": [1, 1]})", true, true, 315, 0, 0, 1, 1, 0.5},
      {R"({"type": 3, "proportion": 0.2})", false, false, 270, 0.5, 0.05, 0.5, 0.95, 0.2},
      {R"({})", false, false, 270, 0.5, 0.05, 0.5, 0.95, 0.5},
      // "pt1" alone, points with fewer than two numbers, or words: the angle decides.
      {R"({"type": "x", "pt1": [0, 0]})", true, false, 270, 0.5, 0.05, 0.5, 0.95, 0.5},
      {R"({"type": "x", "pt1": [0], "pt2": [1]})", true, false, 270, 0.5, 0.05, 0.5, 0.95, 0.5},
      {R"({"type": "x", "pt1": ["a", "b"], "pt2": [1, 1]})", true, false, 270, 0.5, 0.05, 0.5, 0.95, 0.5},
      {R"({"type": "x", "pt1": [4, 0], "pt2": [1, 1e30]})", true, false, 270, 0.5, 0.05, 0.5, 0.95, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    _fillspec fs = spec_of(c.text);
    EXPECT_EQ(fs.is_gradient != 0, c.gradient);
    EXPECT_EQ(fs.uses_points != 0, c.points);
    EXPECT_NEAR(fs.angle, c.angle, 1e-9);
    EXPECT_NEAR(fs.pt1x, c.p1x, 1e-9);
    EXPECT_NEAR(fs.pt1y, c.p1y, 1e-9);
    EXPECT_NEAR(fs.pt2x, c.p2x, 1e-9);
    EXPECT_NEAR(fs.pt2y, c.p2y, 1e-9);
    EXPECT_NEAR(fs.proportion, c.proportion, 1e-6);
    EXPECT_EQ(fs.color1.alpha, 1);
    EXPECT_EQ(fs.color1.red, 0);
  }
}

TEST(FillSpec, NonFiniteNumbersReadAsMissing) {
  dictionary* d = dictionary_new();
  const double inf = std::numeric_limits<double>::infinity();
  atom pt[2] = {afloat(inf), afloat(0)};
  dictionary_appendsym(d, gensym("type"), gensym("gradient"));
  dictionary_appendatoms(d, gensym("pt1"), 2, pt);
  dictionary_appendatoms(d, gensym("pt2"), 2, pt);
  atom col[4] = {afloat(std::nan("")), afloat(1), afloat(1), afloat(1)};
  dictionary_appendatoms(d, gensym("color1"), 4, col);
  dictionary_appendfloat(d, gensym("angle"), inf);
  _fillspec fs{};
  fillspec_fromdictionary(d, &fs);
  EXPECT_FALSE(fs.uses_points);
  EXPECT_EQ(fs.angle, 270);
  EXPECT_TRUE(std::isfinite(fs.pt1x) && std::isfinite(fs.pt2y));
  EXPECT_EQ(fs.color1.red, 0);
  EXPECT_EQ(fs.color1.green, 0);
  object_free(d);
}

TEST(FillSpec, WritesBackWhatItReads) {
  _fillspec fs = spec_of(R"({"type": "gradient", "angle": 30, "proportion": 0.3})");
  dictionary* d = dictionary_new();
  fillspec_setdictionary(&fs, d);
  // Without points none are written, so the angle decides again.
  EXPECT_FALSE(dictionary_hasentry(d, gensym("pt1")));
  _fillspec back{};
  fillspec_fromdictionary(d, &back);
  EXPECT_NEAR(back.angle, 30, 1e-5);
  EXPECT_NEAR(back.pt1x, fs.pt1x, 1e-5);
  EXPECT_NEAR(back.proportion, 0.3, 1e-6);
  object_free(d);
  fs = spec_of(R"({"type": "gradient", "pt1": [0.1, 0.2], "pt2": [0.7, 0.8]})");
  d = dictionary_new();
  fillspec_setdictionary(&fs, d);
  EXPECT_TRUE(dictionary_hasentry(d, gensym("pt2")));
  object_free(d);
}

TEST(FillSpec, TransformsTouchTheColoursInUse) {
  _fillspec fs = spec_of(R"({"type": "gradient", "color1": [1, 0, 0, 1], "color2": [0, 0, 1, 1],
                              "color": [0, 1, 0, 1]})");
  dictionary* t = json(R"({"withalpha": 0.5})");
  fillspec_transform(&fs, t);
  EXPECT_NEAR(fs.color1.alpha, 0.5, 1e-6);
  EXPECT_NEAR(fs.color2.alpha, 0.5, 1e-6);
  EXPECT_EQ(fs.color.alpha, 1);
  object_free(t);
  _fillspec solid = spec_of(R"({"color": [0.5, 0.5, 0.5, 1]})");
  t = json(R"({"darker": 0.5, "withalpha": 0.25})");
  fillspec_transform(&solid, t);
  EXPECT_LT(solid.color.red, 0.5);
  EXPECT_NEAR(solid.color.alpha, 0.25, 1e-6);
  object_free(t);
}

TEST(FillSpec, ColourAtAPosition) {
  _fillspec g = spec_of(R"({"type": "gradient", "color1": [0, 0, 0, 1], "color2": [1, 1, 1, 1],
                             "proportion": 0.1, "autogradient": 3})");
  t_jrgba c{};
  fillspec_getfillcolor_atposition(&g, 0.5, &c);
  // Eight-bit steps: a middle grey, opaque.
  EXPECT_NEAR(c.red, 0.5, 1.0 / 255 + 1e-9);
  EXPECT_EQ(c.red, c.green);
  EXPECT_EQ(c.alpha, 1);
  EXPECT_EQ(std::lround(c.red * 255), c.red * 255);
  fillspec_getfillcolor_atposition(&g, 0, &c);
  EXPECT_EQ(c.red, 0);
  _fillspec s = spec_of(R"({"color": [0.3, 0.6, 0.9, 0.5]})");
  fillspec_getfillcolor_atposition(&s, 0.5, &c);
  EXPECT_NEAR(c.red, 0.3, 1e-6);
  EXPECT_NEAR(c.alpha, 0.5, 1e-6);
}

TEST_F(StyleTest, AColourOnAnInheritingFillMakesAnOwnSolidFill) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = box(p, kBoxA);
  set(b, "bgfillcolor", {1, 0, 0, 1});
  EXPECT_FALSE(inherits(b, "bgfillcolor"));
  dictionary* own = nullptr;
  inheritab_getfilldictionary(reinterpret_cast<object*>(b), gensym("bgfillcolor"), &own);
  ASSERT_NE(own, nullptr);
  symbol* type = nullptr;
  dictionary_getsym(own, gensym("type"), &type);
  EXPECT_EQ(type, gensym("color"));
  _fillspec fs{};
  fillspec_fromdictionary(own, &fs);
  EXPECT_EQ(fs.color.red, 1);
  EXPECT_NEAR(fs.color1.red, 96 / 255., 1e-6);  // the defaults' gradient colours stay
  EXPECT_NEAR(fs.proportion, 0.39, 1e-6);
}

TEST_F(StyleTest, AFieldOfAnInheritedFillCopiesItFirst) {
  t_jpatcher* p = new_patcher();
  local(p, R"({"name": "g", "default": {"bgfillcolor": {"type": "gradient", "angle": 10}}})");
  t_jbox* b = box(p, kBoxA, "@style g");
  set(b, "bgfillcolor_angle", {45});
  EXPECT_FALSE(inherits(b, "bgfillcolor"));
  expect_color(get(b, "bgfillcolor_angle"), {45});
  t_jbox* other = box(p, kBoxA, "@style g");
  expect_color(get(other, "bgfillcolor_angle"), {10});
  // The companion answers the fill itself.
  long ac = 0;
  atom* av = nullptr;
  ASSERT_EQ(object_attr_getvalueof(b, gensym("bgfillcolor_dictionary"), &ac, &av), 0);
  ASSERT_EQ(ac, 1);
  _fillspec fs{};
  fillspec_fromdictionary(reinterpret_cast<dictionary*>(atom_getobj(av)), &fs);
  EXPECT_NEAR(fs.angle, 45, 1e-6);
  sysmem_freeptr(av);
}

TEST_F(StyleTest, TheDerivedBackgroundIsTheFillsMiddle) {
  t_jpatcher* p = new_patcher();
  t_jbox* c = box(p, kBoxC);
  dictionary* d = json(R"({"type": "gradient", "color1": [0, 0, 0, 1], "color2": [1, 1, 1, 1]})");
  atom a = aobj(d);
  object_attr_setvalueof(c, gensym("bgfillcolor_dictionary"), 1, &a);
  run_queue();
  object_free(d);
  std::vector<double> grey = get(c, "bgcolor");
  ASSERT_EQ(grey.size(), 4u);
  EXPECT_NEAR(grey[0], 0.5, 1.0 / 255 + 1e-6);
  EXPECT_EQ(grey[3], 1);
  // Setting it makes a solid fill of exactly that colour.
  set(c, "bgcolor", {0.2, 0.4, 0.6, 1});
  expect_color(get(c, "bgcolor"), {0.2, 0.4, 0.6, 1});
  _fillspec fs{};
  ASSERT_EQ(object_attr_getfillspec(reinterpret_cast<object*>(c), gensym("bgfillcolor"), &fs), 0);
  EXPECT_FALSE(fs.is_gradient);
}

TEST_F(StyleTest, FillingARectangleDrawsTheGradient) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = box(p, kBoxA);
  dictionary* d = json(R"({"type": "gradient", "color1": [1, 0, 0, 1], "color2": [0, 0, 1, 1],
                           "angle": 270})");
  atom a = aobj(d);
  object_attr_setvalueof(b, gensym("bgfillcolor_dictionary"), 1, &a);
  run_queue();
  object_free(d);
  t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 20, 40);
  t_jgraphics* g = jgraphics_create(s);
  t_rect r{0, 0, 20, 40};
  jgraphics_attr_fillrect(reinterpret_cast<object*>(b), g, gensym("bgfillcolor"), &r);
  jgraphics_destroy(g);
  t_jrgba top{}, bottom{};
  jgraphics_image_surface_get_pixel(s, 10, 1, &top);
  jgraphics_image_surface_get_pixel(s, 10, 38, &bottom);
  EXPECT_GT(top.red, 0.8);
  EXPECT_GT(bottom.blue, 0.8);
  jgraphics_surface_destroy(s);
  // No fill: nothing is drawn and no pattern answered.
  t_jsurface* s2 = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 4, 4);
  t_jgraphics* g2 = jgraphics_create(s2);
  EXPECT_EQ(jgraphics_attr_setfill(reinterpret_cast<object*>(b), g2, gensym("nothere"), &r),
            nullptr);
  jgraphics_destroy(g2);
  jgraphics_surface_destroy(s2);
}

TEST_F(StyleTest, ANewPatcherWritesNoColoursAndReadsBackInheriting) {
  t_jpatcher* p = new_patcher();
  dictionary* d = dictionary_new();
  jpatcher_stylecolors_appendtodictionary(p, d);
  EXPECT_EQ(dictionary_getentrycount(d), 0);
  object_free(d);
  d = json(R"({"default_bgcolor": [1, 0, 0, 1]})");
  t_jpatcher* q = new_patcher();
  jpatcher_stylecolors_fromdictionary(q, d);
  run_queue();
  object_free(d);
  EXPECT_FALSE(inherits(q, "bgcolor"));
  EXPECT_TRUE(inherits(q, "color"));
  expect_color(get(box(q, kBoxA), "bgcolor"), {1, 0, 0, 1});
}

TEST_F(StyleTest, APatchersOwnFillWritesFlatKeys) {
  t_jpatcher* p = new_patcher();
  set(p, "bgfillcolor", {0, 1, 0, 1});
  set(p, "bgfillcolor_angle", {30});
  dictionary* d = dictionary_new();
  jpatcher_stylecolors_appendtodictionary(p, d);
  for (const char* k : {"bgfillcolor_type", "bgfillcolor_color", "bgfillcolor_color1",
                        "bgfillcolor_color2", "bgfillcolor_angle", "bgfillcolor_proportion"})
    EXPECT_TRUE(dictionary_hasentry(d, gensym(k))) << k;
  EXPECT_FALSE(dictionary_hasentry(d, gensym("bgfillcolor_pt1")));
  EXPECT_EQ(dictionary_getentrycount(d), 6);
  object_free(d);
}

TEST_F(StyleTest, PatchlineColourReachesTheCordsAtOnce) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 10, 10);
  t_jbox* b = add_at(p, 10, 100);
  atom args[4] = {aobj(a), along(0), aobj(b), along(0)};
  ASSERT_EQ(jpatcher_connect(p, gensym("connect"), 4, args), 0);
  ASSERT_NE(p->p_lines, nullptr);
  auto* cord = static_cast<object*>(linklist_getindex(p->p_lines, 0));
  ASSERT_NE(cord, nullptr);
  set(p, "patchlinecolor", {1, 0, 1, 1});
  expect_color(get(cord, "patchlinecolor"), {1, 0, 1, 1});
}

// A patcher with a single and a multi local style, own colours and fill and boxes naming the
// styles is written, read back and written again the same.
TEST_F(StyleTest, DocumentsRoundTripTheirStyles) {
  t_jpatcher* p = new_patcher();
  local(p, R"({"name": "single", "default": {"bgcolor": [1, 0, 0, 1]}})");
  local(p, R"({"name": "multi", "multi": 1, "styleboxa": {"bgcolor": [0, 1, 0, 1]},
               "styleboxb": {"bgcolor": [0, 0, 1, 1]}})");
  set(p, "elementcolor", {0.1, 0.2, 0.3, 1});
  set(p, "bgfillcolor", {0, 1, 1, 1});
  t_jbox* a = box(p, kBoxA, "@style single");
  t_jbox* b = box(p, kBoxB, "@style multi");
  set(b, "bgcolor", {0.5, 0.5, 0.5, 1});
  dictionary* d1 = dictionary_new();
  jpatcher_appendtodictionary(p, d1);
  std::string first = to_json(d1);
  EXPECT_NE(first.find("\"styles\""), std::string::npos);
  EXPECT_NE(first.find("\"elementcolor\""), std::string::npos);
  EXPECT_NE(first.find("\"bgfillcolor_color\""), std::string::npos);
  // The box with a style writes no colour of its own; the other writes its own.
  EXPECT_EQ(first.find("\"bgcolor\" : [ 1.0, 0.0"), std::string::npos) << first;
  (void)a;
  object* inner = nullptr;
  dictionary_getdictionary(d1, gensym("patcher"), &inner);
  t_jpatcher* q = new_patcher(d1);
  run_queue();
  dictionary* d2 = dictionary_new();
  jpatcher_appendtodictionary(q, d2);
  EXPECT_EQ(to_json(d2), first);
  object_free(d1);
  object_free(d2);
}

TEST_F(StyleTest, ADocumentStyleClashingWithAFactoryStyleIsRenamedWithItsBoxes) {
  factory(R"({"name": "fac", "default": {"bgcolor": [0, 0, 1, 1]}})");
  dictionary* d = json(R"({"patcher": {"rect": [0, 0, 100, 100],
      "styles": [{"name": "fac", "default": {"bgcolor": [1, 0, 0, 1]}}],
      "boxes": [{"box": {"zubclass": "styleboxa", "id": "obj-1", "patching_rect": [0, 0, 20, 20],
                         "style": "fac"}}],
      "lines": []}})");
  t_jpatcher* p = new_patcher(d);
  object_free(d);
  run_queue();
  auto* first = reinterpret_cast<object*>(linklist_getindex(p->p_boxes, 0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(object_attr_getsym(first, gensym("style")), gensym("fac-1"));
  expect_color(get(first, "bgcolor"), {1, 0, 0, 1});
}

TEST_F(StyleTest, StyleFoldersLoadByNameAndSubfolder) {
  TempPaths tmp;
  tmp.write("a.zubstyle", R"({"name": "plain", "default": {"bgcolor": [1, 0, 0, 1]}})");
  tmp.write("b.zubstyle.bak", R"({"name": "backup"})");
  tmp.write("c.txt", R"({"name": "ignored"})");
  tmp.write("bad.zubstyle", "{not json");
  tmp.mkdir("greenroom/deeper");
  tmp.write("greenroom/g.zubstyle", R"({"name": "green"})");
  tmp.write("greenroom/deeper/d.zubstyle", R"({"name": "deep"})");
  style_loadstylesfromfolder(tmp.id(), 1, 0);
  auto in = [](hashtab* t, const char* n) {
    void* v = nullptr;
    return hashtab_lookup(t, gensym(n), &v) == 0 && v;
  };
  EXPECT_TRUE(in(style_factorytab(), "plain"));
  EXPECT_TRUE(in(style_factorytab(), "backup"));
  EXPECT_FALSE(in(style_factorytab(), "ignored"));
  EXPECT_TRUE(in(style_factory_greenroomtab(), "green"));
  EXPECT_TRUE(in(style_factorytab(), "deep"));
  style_loadstylesfromfolder(tmp.id(), 0, 0);
  EXPECT_TRUE(in(style_gethashtab(nullptr, 0), "plain"));
}

// A style's dictionary form as text, then each style attribute with its inherit flag.
std::string style_state(t_style* s) {
  if (!s) return "none";
  dictionary* d = dictionary_new();
  style_appendtodictionary(s, d);
  std::string out = json_text(d);
  object_free(d);
  long n = 0;
  symbol** names = nullptr;
  object_attr_getstylenames(reinterpret_cast<object*>(s), &n, &names);
  for (long i = 0; i < n; ++i)
    out += std::string(" ") + names[i]->name + "=" +
           std::to_string(object_attr_getinherited(reinterpret_cast<object*>(s), names[i]));
  if (names) sysmem_freeptr(names);
  return out;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The values dictionary as text: attributes in the order they were stored, each with its class
// keys in order.
std::string values_text(t_style* s) { return json_text(s->values); }

// A style file's values stored one at a time through the setter, class by class in the file's
// order: what the loader must end with, whichever way it builds the style.
t_style* value_by_value(const std::string& json) {
  auto* d = reinterpret_cast<dictionary*>(parse_json(json));
  symbol* name = nullptr;
  dictionary_getsym(d, gensym("name"), &name);
  t_style* s = style_new(name);
  s->multi = 1;
  long nc = 0;
  symbol** classes = nullptr;
  dictionary_getkeys_ordered(d, &nc, &classes);
  for (long i = 0; i < nc; ++i) {
    object* cd = nullptr;
    if (!dictionary_entryisdictionary(d, classes[i]) ||
        dictionary_getdictionary(d, classes[i], &cd) != 0)
      continue;
    auto* c = reinterpret_cast<dictionary*>(cd);
    long na = 0;
    symbol** attrs = nullptr;
    dictionary_getkeys_ordered(c, &na, &attrs);
    for (long j = 0; j < na; ++j) {
      long ac = 0;
      atom* av = nullptr;
      if (dictionary_getatoms(c, attrs[j], &ac, &av) != 0 || ac < 1) continue;
      style_setvalueof(s, attrs[j], classes[i], ac, av);
      inheritab_setflag(reinterpret_cast<object*>(s), attrs[j], 1, 0, nullptr);
    }
    dictionary_freekeys(c, na, attrs);
  }
  dictionary_freekeys(d, nc, classes);
  long multi = 0;
  dictionary_getlong(d, gensym("multi"), &multi);
  s->multi = multi != 0;
  symbol* parent = nullptr;
  if (dictionary_getsym(d, gensym("parentstyle"), &parent) == 0) s->parentstyle = parent;
  object_free(d);
  return s;
}

// A style loaded from a file holds exactly what storing the file's values one by one holds: the
// same attributes in the same order, the same class keys under each, the same values, flags,
// parent and multi flag, whatever mix of values the file has.
TEST_F(StyleTest, AStyleFileLoadsAsItsValuesStoredOneByOne) {
  const char* const files[] = {
      R"({"name": "one", "parentstyle": "", "default": {"bgcolor": [0.1, 0.2, 0.3, 1.0], )"
      R"("fontsize": 11.0}})",
      R"({"name": "two", "multi": 1, "newobj": {"bgcolor": [1, 0, 0, 1], "fontname": "Arial"},)"
      R"( "message": {"fontsize": 9, "bgcolor": [0, 1, 0, 1]}, "default": {"fontsize": 10}})",
      R"({"name": "three", "parentstyle": "one", "default": {"bgfillcolor": )"
      R"({"type": "gradient", "angle": 270.0, "color1": [0, 0, 1, 1]}, "textcolor": [1, 1, 1, 1]}})",
      R"({"name": "four", "parentstyle": 7, "multi": 1.5, "ignored": [1, 2], )"
      R"("default": {"bgcolor": [], "fontname": "Arial", "fontface": 1}})",
      R"({"name": "five", "default": {"bgcolor": [1, "red", 0, 1], "textcolor": ["a", "b"]}})",
      R"({"name": "six", "default": {"fontname": "Arial", "fontsize": 12, "fontface": 1, )"
      R"("textjustification": 2, "centerjust": 1, "color": [1, 1, 1, 1], "bgcolor": )"
      R"([0, 0, 0, 1], "textcolor": [1, 0, 0, 1], "bordercolor": [0, 1, 0, 1]}})",
      // One class holding only numbers, arrays of numbers and fills, after the name or before
      // it: the class dictionary itself becomes the values.
      R"({"name": "seven", "newobj": {"fontsize": 9, "fontface": 1, "bgcolor": [1, 0, 0, 1]}})",
      R"({"default": {"bgfillcolor": {"type": "color", "color": [1, 0, 0, 1]}, "bgcolor": )"
      R"([1, 2]}, "multi": 0, "name": "eight", "parentstyle": "one"})",
      // One class whose last value is a text: what was made for the values before it goes.
      R"({"name": "nine", "default": {"fontsize": 10, "bgcolor": [1, 0, 0, 1], "fontname": "A"}})",
  };
  for (const char* f : files) {
    SCOPED_TRACE(f);
    hashtab_clear(style_gethashtab(nullptr, 0));
    TempPaths tmp;
    tmp.write("s.zubstyle", f);
    style_loadstylesfromfolder(tmp.id(), 0, 0);
    t_style* ref = value_by_value(f);
    void* v = nullptr;
    ASSERT_EQ(hashtab_lookup(style_gethashtab(nullptr, 0), ref->name, &v), 0);
    auto* loaded = static_cast<t_style*>(v);
    EXPECT_EQ(values_text(loaded), values_text(ref));
    EXPECT_EQ(style_state(loaded), style_state(ref));
    EXPECT_EQ(loaded->parentstyle, ref->parentstyle);
    EXPECT_EQ(loaded->multi, ref->multi);
    // Also as a style made from a dictionary directly, which stays the caller's, whole.
    auto* d = reinterpret_cast<dictionary*>(parse_json(f));
    const std::string before = json_text(d);
    t_style* made = style_fromdictionary(d);
    EXPECT_EQ(values_text(made), values_text(ref));
    EXPECT_EQ(style_state(made), style_state(ref));
    EXPECT_EQ(json_text(d), before);
    object_free(d);
    object_free(made);
    object_free(ref);
  }
  hashtab_clear(style_gethashtab(nullptr, 0));
}

// Arrays and dictionaries nested in a value are the file's: the style keeps copies, so the values
// read the same once the file's dictionary is gone (they were shared and read back freed).
TEST_F(StyleTest, ValuesNestedInAStyleFileOutliveTheFile) {
  const char* f =
      R"({"name": "nested", "default": {"bgcolor": [[1, 2], 3], "textcolor": [{"a": 1}, "b"]}})";
  const std::string want =
      "{\n\t\"bgcolor\" : \t{\n\t\t\"default\" : [ [ 1, 2 ], 3 ]\n\t}\n,\n"
      "\t\"textcolor\" : \t{\n\t\t\"default\" : [ \t\t\t{\n\t\t\t\t\"a\" : 1\n\t\t\t}\n, \"b\" ]\n\t}\n\n}\n";
  hashtab_clear(style_gethashtab(nullptr, 0));
  {
    TempPaths tmp;
    tmp.write("s.zubstyle", f);
    style_loadstylesfromfolder(tmp.id(), 0, 0);
  }
  void* v = nullptr;
  ASSERT_EQ(hashtab_lookup(style_gethashtab(nullptr, 0), gensym("nested"), &v), 0);
  EXPECT_EQ(values_text(static_cast<t_style*>(v)), want);
  auto* d = reinterpret_cast<dictionary*>(parse_json(f));
  t_style* made = style_fromdictionary(d);
  object_free(d);
  EXPECT_EQ(values_text(made), want);
  object_free(made);
  hashtab_clear(style_gethashtab(nullptr, 0));
}

// The names the library announces as stored (a style kept as it was is not stored again).
std::vector<std::string> g_stored;
void* library_notify(object*, symbol*, symbol* msg, void*, void* data) {
  if (msg == gensym("hashtab_entry_new") && data)
    g_stored.push_back(static_cast<symbol*>(data)->name);
  return nullptr;
}

// A folder whose files share names ends with the last file of each name, in the folder's order
// (a subfolder in its place among the files); a file that describes exactly the style its name
// already has keeps that style. The same whether the library was empty, held other styles or
// held the folder's own styles from a load before.
TEST_F(StyleTest, FilesSharingANameEndAsTheLastOneWhateverTheLibraryHeld) {
  const char* const files[][2] = {
      {"a.zubstyle", R"({"name": "twice", "default": {"bgcolor": [1, 0, 0, 1]}})"},
      {"b.zubstyle", R"({"name": "twice", "default": {"bgcolor": [0, 1, 0, 1]}})"},
      {"c.zubstyle", R"({"name": "same", "default": {"fontsize": 11}})"},
      {"d.zubstyle", R"({"name": "same", "default": {"fontsize": 11}})"},
      {"sub/e.zubstyle", R"({"name": "shared", "default": {"fontsize": 9}})"},
      {"sub/f.zubstyle", R"({"name": "twice", "default": {"fontsize": 8}})"},
      {"z.zubstyle", R"({"name": "shared", "default": {"fontsize": 9}})"},
  };
  // The last file of each name, as a style made from its text.
  const std::pair<const char*, const char*> want[] = {
      {"same", files[3][1]}, {"shared", files[6][1]}, {"twice", files[5][1]}};
  TempPaths tmp;
  tmp.mkdir("sub");
  for (const auto& f : files) tmp.write(f[0], f[1]);
  hashtab* lib = style_gethashtab(nullptr, 0);
  object* listener = static_cast<object*>(
      object_alloc(zub::test::notify_client_class<&library_notify>("style_library_listener")));
  ASSERT_EQ(object_attach_byptr_register(listener, lib, gensym("nobox")), 0);
  auto load = [&](const char* what, size_t count, std::vector<std::string> stored) {
    SCOPED_TRACE(what);
    g_stored.clear();
    style_loadstylesfromfolder(tmp.id(), 0, 0);
    EXPECT_EQ(g_stored, stored);
    EXPECT_EQ(hashtab_getsize(lib), long(count));
    for (const auto& [name, text] : want) {
      void* v = nullptr;
      ASSERT_EQ(hashtab_lookup(lib, gensym(name), &v), 0) << name;
      t_style* fresh = from_json(text);
      EXPECT_EQ(style_state(static_cast<t_style*>(v)), style_state(fresh)) << name;
      object_free(fresh);
    }
  };
  const std::vector<std::string> first = {"twice", "twice", "same", "shared", "twice"};
  hashtab_clear(lib);
  load("into an empty library", 3, first);
  load("loaded again", 3, {"twice", "twice", "twice"});
  hashtab_clear(lib);
  t_style* other = from_json(R"({"name": "other", "default": {"fontsize": 7}})");
  style_store(lib, other->name, other);
  load("beside another style", 4, first);
  object_detach_byptr(listener, lib);
  object_free(listener);
  hashtab_clear(lib);
}

// A loaded style's dictionaries and arrays know what holds them, as if each value had been stored
// on its own: a value may not take in the dictionary that holds it, and the links go with the
// style.
TEST_F(StyleTest, ALoadedStyleKnowsWhatHoldsEachOfItsValues) {
  hashtab_clear(style_gethashtab(nullptr, 0));
  const long before = zub::holders_linked_count();
  {
    TempPaths tmp;
    tmp.write("s.zubstyle",
              R"({"name": "held", "default": {"bgcolor": [0.1, 0.2, 0.3, 1.0], "fontsize": 11.0, )"
              R"("bgfillcolor": {"type": "gradient", "angle": 270.0}}, )"
              R"("newobj": {"bgcolor": [1, 0, 0, 1]}})");
    style_loadstylesfromfolder(tmp.id(), 0, 0);
  }
  void* v = nullptr;
  ASSERT_EQ(hashtab_lookup(style_gethashtab(nullptr, 0), gensym("held"), &v), 0);
  auto* s = static_cast<t_style*>(v);
  auto* values = reinterpret_cast<object*>(s->values);
  for (const char* attr : {"bgcolor", "fontsize", "bgfillcolor"}) {
    SCOPED_TRACE(attr);
    object* entry = nullptr;
    ASSERT_EQ(dictionary_getdictionary(s->values, gensym(attr), &entry), 0);
    EXPECT_TRUE(zub::holders_reach(entry, values));
    auto* e = reinterpret_cast<dictionary*>(entry);
    for (const char* cls : {"default", "newobj"}) {
      object* held = nullptr;
      if (dictionary_getatomarray(e, gensym(cls), &held) != 0 &&
          dictionary_getdictionary(e, gensym(cls), &held) != 0)
        continue;
      EXPECT_TRUE(zub::holders_reach(held, entry)) << cls;
      EXPECT_TRUE(zub::holders_reach(held, values)) << cls;
    }
    EXPECT_NE(dictionary_appenddictionary(e, gensym("loop"), values), 0);
  }
  object* entry = nullptr;
  ASSERT_EQ(dictionary_getdictionary(s->values, gensym("bgfillcolor"), &entry), 0);
  object* fill = nullptr;
  auto* e = reinterpret_cast<dictionary*>(entry);
  ASSERT_EQ(dictionary_getdictionary(e, gensym("default"), &fill), 0);
  auto* f = reinterpret_cast<dictionary*>(fill);
  EXPECT_NE(dictionary_appenddictionary(f, gensym("loop"), values), 0);
  hashtab_clear(style_gethashtab(nullptr, 0));
  EXPECT_EQ(zub::holders_linked_count(), before);
}

// A style that takes over its file's one class dictionary as its values holds links as if each
// value had been stored on its own: from each value to its entry and from each entry to the
// values, and none left from the values to the file that is gone.
TEST_F(StyleTest, AStyleOfOneClassKnowsWhatHoldsEachOfItsValues) {
  hashtab_clear(style_gethashtab(nullptr, 0));
  const long before = zub::holders_linked_count();
  {
    TempPaths tmp;
    tmp.write("s.zubstyle",
              R"({"name": "one class", "default": {"bgcolor": [0.1, 0.2, 0.3, 1.0], )"
              R"("fontsize": 11.0, "bgfillcolor": {"type": "gradient", "angle": 270.0}}})");
    style_loadstylesfromfolder(tmp.id(), 0, 0);
  }
  void* v = nullptr;
  ASSERT_EQ(hashtab_lookup(style_gethashtab(nullptr, 0), gensym("one class"), &v), 0);
  auto* s = static_cast<t_style*>(v);
  auto* values = reinterpret_cast<object*>(s->values);
  // Three entries and the three values they hold; the values dictionary itself has no holder.
  EXPECT_EQ(zub::holders_linked_count(), before + 6);
  for (const char* attr : {"bgcolor", "fontsize", "bgfillcolor"}) {
    SCOPED_TRACE(attr);
    object* entry = nullptr;
    ASSERT_EQ(dictionary_getdictionary(s->values, gensym(attr), &entry), 0);
    EXPECT_TRUE(zub::holders_reach(entry, values));
    auto* e = reinterpret_cast<dictionary*>(entry);
    object* held = nullptr;
    if (dictionary_getatomarray(e, gensym("default"), &held) != 0) {
      ASSERT_EQ(dictionary_getdictionary(e, gensym("default"), &held), 0);
    }
    EXPECT_TRUE(zub::holders_reach(held, entry));
    EXPECT_TRUE(zub::holders_reach(held, values));
    EXPECT_NE(dictionary_appenddictionary(e, gensym("loop"), values), 0);
    if (auto* fill = reinterpret_cast<dictionary*>(held);
        dictionary_entryisdictionary(e, gensym("default"))) {
      EXPECT_NE(dictionary_appenddictionary(fill, gensym("loop"), values), 0);
    }
  }
  hashtab_clear(style_gethashtab(nullptr, 0));
  EXPECT_EQ(zub::holders_linked_count(), before);
}

// A folder loaded again keeps each style its file still describes exactly and makes the others
// anew: whatever changed in the file or in the style meanwhile, the library ends as a fresh load
// of the files would make it.
TEST_F(StyleTest, LoadingAFolderAgainEndsAsAFreshLoadWouldKeepingUnchangedStyles) {
  const std::string file =
      R"({"name": "again", "parentstyle": "base", "multi": 1, )"
      R"("newobj": {"bgcolor": [1, 0, 0, 1], "fontname": "Arial Black"}, )"
      R"("message": {"bgcolor": [0, 1, 0, 1]}, )"
      R"("default": {"bgfillcolor": {"type": "gradient", "angle": 270.0, )"
      R"("color1": [0, 0, 1, 1]}, "fontsize": 11}})";
  struct Case {
    const char* what;
    std::string text;           // the file at the second load; empty: unchanged
    void (*change)(t_style*);  // what happens to the loaded style in between
    bool kept;
  };
  const Case cases[] = {
      {"nothing changed", "", nullptr, true},
      {"a colour in the file", replaced(file, "[0, 1, 0, 1]", "[0, 1, 1, 1]"), nullptr, false},
      {"a text in the file", replaced(file, "Arial Black", "Arial"), nullptr, false},
      {"a field of the fill", replaced(file, "270.0", "90.0"), nullptr, false},
      {"a number's type", replaced(file, "\"fontsize\": 11", "\"fontsize\": 11.0"), nullptr,
       false},
      {"the class keys' order",
       replaced(replaced(file, R"("newobj": {"bgcolor": [1, 0, 0, 1], "fontname": "Arial Black"}, )",
                         ""),
                R"("default")",
                R"("newobj": {"bgcolor": [1, 0, 0, 1], "fontname": "Arial Black"}, "default")"),
       nullptr, false},
      {"the parent", replaced(file, "base", "other"), nullptr, false},
      {"the multi flag", replaced(file, "\"multi\": 1", "\"multi\": 0"), nullptr, false},
      {"a value in memory", "",
       [](t_style* s) {
         atom a;
         atom_setfloat(&a, 12);
         style_setvalueof(s, gensym("fontsize"), gensym("default"), 1, &a);
       },
       false},
      {"a new value in memory", "",
       [](t_style* s) {
         atom a[4];
         for (int i = 0; i < 4; ++i) atom_setfloat(a + i, 0.5);
         style_setvalueof(s, gensym("textcolor"), gensym("default"), 4, a);
       },
       false},
      {"an inherit flag in memory", "",
       [](t_style* s) {
         object_attr_setinherited(reinterpret_cast<object*>(s), gensym("fontsize"), 1, 0);
       },
       false},
  };
  auto lookup = [] {
    void* v = nullptr;
    hashtab_lookup(style_gethashtab(nullptr, 0), gensym("again"), &v);
    return static_cast<t_style*>(v);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempPaths tmp;
    tmp.write("again.zubstyle", file);
    style_loadstylesfromfolder(tmp.id(), 0, 0);
    t_style* first = lookup();
    ASSERT_NE(first, nullptr);
    if (c.change) c.change(first);
    if (!c.text.empty()) tmp.write("again.zubstyle", c.text);
    style_loadstylesfromfolder(tmp.id(), 0, 0);
    t_style* second = lookup();
    EXPECT_EQ(second == first, c.kept);
    t_style* fresh = from_json(c.text.empty() ? file : c.text);
    EXPECT_EQ(style_state(second), style_state(fresh));
    object_free(fresh);
  }
}

}  // namespace
}  // namespace zub::test

namespace zub::test {
namespace {

TEST(StyleFixup, MovesOnlyToFreeNamesAndRemovesOnlyAnEmptyFolder) {
  TempPaths tmp;
  tmp.mkdir("shared/Packages/Zub/styles");
  tmp.mkdir("lib");
  tmp.write("shared/Packages/Zub/styles/new.zubstyle", "new");
  tmp.write("shared/Packages/Zub/styles/same.zubstyle", "theirs");
  tmp.write("lib/same.zubstyle", "mine");
  zub::style::fixup_folders(tmp.path("shared"), tmp.path("lib"));
  EXPECT_EQ(tmp.read("lib/new.zubstyle"), "new");
  EXPECT_EQ(tmp.read("lib/same.zubstyle"), "mine");
  EXPECT_EQ(tmp.read("shared/Packages/Zub/styles/same.zubstyle"), "theirs");
  // Once nothing is left to move, the folders go (the hidden file with them).
  tmp.write("shared/Packages/Zub/.hidden", "");
  std::remove(tmp.path("lib/same.zubstyle").c_str());
  zub::style::fixup_folders(tmp.path("shared"), tmp.path("lib"));
  EXPECT_EQ(tmp.read("lib/same.zubstyle"), "theirs");
  EXPECT_FALSE(tmp.exists("shared/Packages/Zub"));
  EXPECT_TRUE(tmp.exists("shared/Packages"));
}

}  // namespace
}  // namespace zub::test
