// The accessor functions: colours, rectangles and points through atoms, attributes and
// dictionaries; palettes; the patcher, box and cord wrappers and their null and count rules;
// version helpers; help and reference names; the smaller patcher helpers.
#include "patcher/accessors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "graphics/fontinfo.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxattr.h"
#include "patcher/boxgeom.h"
#include "patcher/patcher.h"
#include "patcher/patcherattr.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "patcher/services.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"

namespace zub::test {
namespace {

// Calls the accessor functions on patchers, boxes, cords and dictionaries and checks what they
// answer as well as what a refused call leaves behind. Outputs are often preset to a marker such
// as 7 or -5, so that an untouched value can be told from a written one. Where an accessor goes
// through accessor_services(), the test installs its own function in that hook with a HookGuard.
// Those functions are plain pointers without captures, so they share data with the test through
// static variables.
class AccessorsTest : public PatcherTest {};

// Both sides are narrowed to float because some colours pass through 32-bit storage: 0.3 read back
// from there no longer equals the double 0.3.
void expect_color(const t_jrgba& c, double r, double g, double b, double a) {
  EXPECT_FLOAT_EQ(float(c.red), float(r));
  EXPECT_FLOAT_EQ(float(c.green), float(g));
  EXPECT_FLOAT_EQ(float(c.blue), float(b));
  EXPECT_FLOAT_EQ(float(c.alpha), float(a));
}

// Missing red, green and blue become 0 and a missing alpha becomes 1, so {0.5} gives 0.5, 0, 0, 1;
// a fifth number is ignored.
TEST_F(AccessorsTest, ColoursFromAtomsFillMissingComponents) {
  struct Case {
    std::vector<double> in;
    t_jrgba out;
  } cases[] = {
      {{}, {0, 0, 0, 1}},
      {{0.5}, {0.5, 0, 0, 1}},
      {{0.1, 0.2, 0.3}, {0.1, 0.2, 0.3, 1}},
      {{0.1, 0.2, 0.3, 0.4, 0.9}, {0.1, 0.2, 0.3, 0.4}},
  };
  for (const Case& c : cases) {
    std::vector<atom> av;
    for (double v : c.in) av.push_back(afloat(v));
    // The nines show that all four components are written, even when there are no atoms.
    t_jrgba got{9, 9, 9, 9};
    atomstojrgba(long(av.size()), av.data(), &got);
    expect_color(got, c.out.red, c.out.green, c.out.blue, c.out.alpha);
  }
  // Fewer than four atoms leave a colour attribute value alone.
  atom three[3] = {afloat(1), afloat(1), afloat(1)};
  t_jrgba kept{0.2, 0.2, 0.2, 0.2};
  EXPECT_EQ(jrgba_attr_set(&kept, 3, three), -1);
  expect_color(kept, 0.2, 0.2, 0.2, 0.2);
}

// A rectangle needs four numbers and a point two. The three-number entry "short" therefore serves
// both ways: it is refused as a rectangle and accepted as a point.
TEST_F(AccessorsTest, DictionaryGeometryNeedsEnoughNumbers) {
  dictionary* d = kept_.keep(dictionary_new());
  atom three[3] = {along(1), along(2), along(3)};
  dictionary_appendatoms(d, S("short"), 3, three);
  t_rect r{7, 7, 7, 7};
  EXPECT_EQ(dictionary_gettrect(d, S("short"), &r), -1);
  EXPECT_EQ(r.x, 7);
  EXPECT_NE(dictionary_gettrect(d, S("missing"), &r), 0);
  EXPECT_EQ(r.x, 7);
  t_rect in{1.5, 2.5, 30, 40};
  dictionary_appendtrect(d, S("rect"), &in);
  ASSERT_EQ(dictionary_gettrect(d, S("rect"), &r), 0);
  EXPECT_EQ(r.x, 1.5);
  EXPECT_EQ(r.height, 40);

  t_pt pt{5, 5};
  // The count of 1 stores just the first atom of the array, one too few for a point.
  dictionary_appendatoms(d, S("one"), 1, three);
  EXPECT_EQ(dictionary_gettpt(d, S("one"), &pt), -1);
  EXPECT_EQ(dictionary_gettpt(d, S("short"), &pt), 0);  // two of three is enough for a point
  EXPECT_EQ(pt.y, 2);

  t_jrgba def{0.1, 0.2, 0.3, 0.4}, c{};
  // The default is copied to the output, yet the result is still an error, so a caller can tell a
  // default from a stored colour.
  EXPECT_NE(dictionary_getdefjrgba(d, S("nocolor"), &c, &def), 0);
  expect_color(c, 0.1, 0.2, 0.3, 0.4);
  t_jrgba red{1, 0, 0, 0.5};
  dictionary_appendjrgba(d, S("color"), &red);
  EXPECT_EQ(dictionary_getdefjrgba(d, S("color"), &c, &def), 0);
  expect_color(c, 1, 0, 0, 0.5);
}

TEST_F(AccessorsTest, BoxColourPaletteAndNearestIndex) {
  t_jrgba c{};
  // Valid indices run from 1 to 16; these lie just outside either end or below zero, and they give
  // opaque white.
  for (long outside : {0L, 17L, -3L}) {
    set_jrgba_from_boxcolor_index(outside, &c);
    expect_color(c, 1, 1, 1, 1);
  }
  set_jrgba_from_boxcolor_index(6, &c);
  expect_color(c, 255 / 255.0, 227 / 255.0, 23 / 255.0, 1);
  // Going from index to colour and back has to give the same index, which holds only while the
  // sixteen colours stay distinct.
  for (long i = 1; i <= 16; ++i) {
    set_jrgba_from_boxcolor_index(i, &c);
    EXPECT_EQ(get_boxcolor_index_from_jrgba(&c), i);
  }
  // Components outside 0..1 and NaN reach the palette as the nearest end of the range.
  static uint16_t seen[3];
  // The replacement records the 16-bit components it is given and answers a fixed 4, so the checks
  // below see the conversion apart from the palette search.
  HookGuard g(
      patcher::accessor_services().boxcolor_rgb2index,
      +[](uint16_t r, uint16_t gr, uint16_t b) -> long {
        seen[0] = r;
        seen[1] = gr;
        seen[2] = b;
        return 4;
      });
  t_jrgba wild{2.5, -1e9, std::numeric_limits<double>::quiet_NaN(), 1};
  EXPECT_EQ(get_boxcolor_index_from_jrgba(&wild), 4);
  EXPECT_EQ(seen[0], 65535);
  EXPECT_EQ(seen[1], 0);
  EXPECT_EQ(seen[2], 0);
  t_jrgba half{0.5, 0, 1, 1};
  get_boxcolor_index_from_jrgba(&half);
  // Half of 65535 is 32767.5 and the expected value is the whole number above it; plain truncation
  // would give 32767.
  EXPECT_EQ(seen[0], 32768);
}

TEST_F(AccessorsTest, ClassicPaletteScalesSixteenBitComponents) {
  t_jrgba c{};
  set_jrgba_from_palette_index(3, &c);  // no palette: black
  expect_color(c, 0, 0, 0, 1);
  // The three components cover full, middle and zero, which pins the divisor: 65535 maps to
  // exactly 1, and 32768 to slightly more than one half. Dividing by 65536 would miss both.
  HookGuard g(
      patcher::accessor_services().palette_getcolor,
      +[](long, uint16_t* r, uint16_t* gr, uint16_t* b) {
        *r = 65535;
        *gr = 32768;
        *b = 0;
        return true;
      });
  set_jrgba_from_palette_index(3, &c);
  expect_color(c, 1, 32768 / 65535.0, 0, 1);
}

// A class with a patching rectangle and no presentation rectangle.
struct t_halfbox {
  // The object header has to stay first, since a pointer to this struct is also used as a pointer
  // to an object.
  object ob;
  double rect[4];
};
// The function-local static builds and registers the class on the first call and returns the same
// one afterwards. The constructor looks the class up by name, so this has to run before an
// instance is made.
zubclass* halfbox_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("halfrectbox", zub::to_method(+[]() -> void* {
                              return object_alloc(class_findbyname(S("nobox"), S("halfrectbox")));
                            }),
                            nullptr, long(sizeof(t_halfbox)), nullptr, 0);
    // The attribute reads and writes four doubles directly at the offset of rect, so the test can
    // set and inspect the value through the struct.
    class_addattr(k, attr_offset_array_new("patching_rect", S("float64"), 4, 0, nullptr, nullptr, 0,
                                           long(offsetof(t_halfbox, rect))));
    class_register(S("nobox"), k);
    return k;
  }();
  return c;
}

// One call sets both rectangles. The second half shows the order: when the presentation rectangle
// can't be set, the call stops with an error before it touches the patching one.
TEST_F(AccessorsTest, BoxRectanglesSetPresentationFirst) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 0, 0);
  t_rect r{10, 20, 60, 30};
  EXPECT_EQ(jbox_set_rect(b, &r), 0);
  t_rect pat{}, pres{};
  ASSERT_EQ(jbox_get_rect_for_sym(b, S("patching_rect"), &pat), 0);
  ASSERT_EQ(jbox_get_rect_for_sym(b, S("presentation_rect"), &pres), 0);
  EXPECT_EQ(pat.x, 10);
  EXPECT_EQ(pres.x, 10);
  EXPECT_EQ(pres.width, 60);
  t_size size{};
  ASSERT_EQ(jbox_get_patching_size(b, &size), 0);
  EXPECT_EQ(size.width, 60);
  // Two-value readers refuse a four-value attribute.
  t_pt pt{-5, -5};
  EXPECT_EQ(object_attr_getpt(b, S("patching_rect"), &pt), -1);
  EXPECT_EQ(pt.x, -5);

  // Without a presentation rectangle the patching one is left alone and the error answered.
  halfbox_class();
  auto* half = kept_.keep(static_cast<t_halfbox*>(object_new(S("nobox"), S("halfrectbox"))));
  half->rect[0] = 1;
  // No t_jbox fields lie behind this pointer, so the call is valid only while jbox_set_rect works
  // through attributes.
  EXPECT_NE(jbox_set_rect(reinterpret_cast<t_jbox*>(half), &r), 0);
  EXPECT_EQ(half->rect[0], 1);
}

TEST_F(AccessorsTest, PatcherAndCordWrappers) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 0, 100);
  // Outlet 0 of a goes to inlet 1 of b; the unequal numbers let the inlet check below tell the two
  // ends apart.
  t_jpatchline* cord = jpatcher_doconnectobj(p, a, 0, b, 1);
  double gx = 0, gy = 0;
  EXPECT_EQ(jpatcher_get_gridsize(nullptr, &gx, &gy), -1);
  EXPECT_EQ(jpatcher_set_gridsize(p, 8, 12), 0);
  EXPECT_EQ(jpatcher_get_gridsize(p, &gx, nullptr), 0);  // either output may be left out
  EXPECT_EQ(gx, 8);
  t_jrgba bg{0.3, 0.4, 0.5, 1};
  EXPECT_EQ(jpatcher_set_bgcolor(p, &bg), 0);
  t_jrgba got{};
  ASSERT_EQ(jpatcher_get_bgcolor(p, &got), 0);
  expect_color(got, 0.3, 0.4, 0.5, 1);  // through 32-bit floats
  EXPECT_EQ(jpatcher_is_patcher(p), 1);
  EXPECT_EQ(jpatcher_is_patcher(a), 0);
  EXPECT_EQ(jpatcher_get_currentfileversion(), 1);
  EXPECT_EQ(jpatcher_is_box_namespace(p), 1);
  // The box is only stored in the obex while the patcher loads.
  EXPECT_EQ(jpatcher_get_box_loadsafe(p), nullptr);
  object_obex_store(p, S("###box###"), reinterpret_cast<object*>(a));
  EXPECT_EQ(jpatcher_get_box_loadsafe(p), reinterpret_cast<object*>(a));
  long ac = 0;
  atom* av = nullptr;
  // The count of 0 and null pointer ask the getter to allocate the atoms itself, which makes the
  // caller responsible for freeing them.
  ASSERT_EQ(jpatcher_latency_get(p, nullptr, &ac, &av), 0);
  ASSERT_EQ(ac, 1);
  EXPECT_EQ(atom_getlong(av), 0);
  sysmem_freeptr(av);

  double x = 0, y = 0;
  EXPECT_EQ(jpatchline_get_startpoint(nullptr, &x, &y), -1);
  EXPECT_EQ(jpatchline_get_endpoint(cord, &x, &y), 0);
  EXPECT_EQ(jpatchline_get_nummidpoints(cord), 0);
  EXPECT_EQ(jpatchline_get_pending(cord), 0);
  EXPECT_EQ(jpatchline_set_straightstart(cord, 1), 0);
  EXPECT_EQ(jpatchline_get_straightstart(cord), 1);
  EXPECT_EQ(jpatchline_get_straightthresh(cord), 6.0f);
  // Readers of records answer nothing for another kind of object.
  EXPECT_EQ(jpatchline_get_box1(reinterpret_cast<t_jpatchline*>(a)), nullptr);
  EXPECT_EQ(jpatchline_get_inletnum(cord), 1);
  // A cord is passed as a box here, and a box as a patcher on the next line: the readers check the
  // kind of object before they read its fields.
  EXPECT_EQ(jbox_get_patcher(reinterpret_cast<t_jbox*>(cord)), nullptr);
  EXPECT_EQ(jpatcher_get_count(reinterpret_cast<t_jpatcher*>(a)), 0);
  EXPECT_STREQ(jbox_get_hintstring(a), "");
  // Views are not built yet: their accessors answer 0.
  long sx = 7, sy = 7;
  patcherview_canvas_to_screen(reinterpret_cast<object*>(p), 1, 2, &sx, &sy);
  EXPECT_EQ(sx, 0);
  EXPECT_EQ(patcherview_get_visible(reinterpret_cast<object*>(a)), 0);
}

// With no document bound, the version is the program's own; while a dictionary is bound to the
// symbol "#PD", its "appversion" entry decides.
TEST_F(AccessorsTest, DocumentVersions) {
  dictionary* fallback = kept_.keep(jpatcher_fallback_version());
  long major = 0;
  dictionary_getlong(fallback, S("major"), &major);
  EXPECT_EQ(major, 5);
  symbol* arch = nullptr;
  dictionary_getsym(fallback, S("architecture"), &arch);
  EXPECT_EQ(arch, S("x86"));

  // Taken as a baseline before a document is bound. Adding 3 to it below gives a major version
  // that can't be mistaken for the program's own.
  long own = jpatcher_dictionary_version();  // nothing being read: the program's own
  dictionary* doc = kept_.keep(dictionary_new());
  // This dictionary is not handed to kept_, because it becomes part of doc when it is appended.
  dictionary* version = dictionary_new();
  dictionary_appendlong(version, S("major"), own + 3);
  dictionary_appenddictionary(doc, S("appversion"), reinterpret_cast<object*>(version));
  void* saved = S("#PD")->thing;
  S("#PD")->thing = doc;
  EXPECT_EQ(jpatcher_dictionary_version(), own + 3);
  // Without this step the global symbol would go on pointing at doc after the test has released
  // it.
  S("#PD")->thing = saved;
}

TEST_F(AccessorsTest, HelpAndReferenceNames) {
  // Static because the hook function can't capture; it outlives the test body, hence the clear
  // before use.
  static std::vector<std::string> pages;
  pages.clear();
  HookGuard g(
      patcher::accessor_services().refpage_name, +[](const char* name, char* out) {
        pages.push_back(name);
        out[0] = 0;
        return false;
      });
  // The part after the dot becomes a prefix, so "dsp.selv" with "gain" asks for "selv_gain", while
  // "box" adds none.
  classname_openrefpage_ext(S("dsp.selv"), "gain");
  classname_openrefpage_ext(S("kyv.selv"), "blur");
  classname_openrefpage_ext(S("box"), "gain");
  EXPECT_EQ(pages, (std::vector<std::string>{"selv_gain", "selv_blur", "gain"}));
  EXPECT_EQ(openhelp(), -1);
  EXPECT_EQ(openrefpage(), -1);

  // Drops earlier rows, so that the comparison below sees the output of the two classname_openhelp
  // calls alone.
  console_.clear();
  classname_openhelp("TESTBOX");  // a loaded class: its own name
  classname_openhelp("nosuchthing");
  std::vector<std::string> texts;
  for (const auto& row : console_.rows()) texts.push_back(row.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"no help file found for testbox",
                                             "no help file found for nosuchthing"}));
}

TEST_F(AccessorsTest, SmallerPatcherHelpers) {
  t_jpatcher* p = new_patcher();
  t_jbox* holder = nullptr;
  t_jpatcher* sub = add_subpatcher(p, &holder);
  // The hook reads this variable at each call, so the loop can change the mode without installing
  // the hook again.
  static long mode = 0;
  HookGuard g(
      patcher::accessor_services().box_bgmode, +[](object*) { return mode; });
  struct Case {
    long mode;
    double alpha;
  } cases[] = {{0, 0.5}, {1, 0.5}, {2, 0.5} /* the box has no "bgcolor" */, {7, 0}};
  for (const Case& c : cases) {
    mode = c.mode;
    t_jrgba col{0.1, 0.1, 0.1, 0.5};
    jpatcher_bgcolor_override(sub, &col);
    EXPECT_EQ(col.alpha, c.alpha) << c.mode;
  }
  t_jrgba col{0.1, 0.1, 0.1, 0.5};
  // The mode is still 7 from the last case, which cleared the alpha for the held patcher; an
  // unchanged 0.5 shows that the mode has no effect without a holding box.
  jpatcher_bgcolor_override(p, &col);  // not held by a box
  EXPECT_EQ(col.alpha, 0.5);

  // Only the step between two calls is checked, since the counter's starting value depends on what
  // ran before.
  long first = jpatcher_inc_zubsendcontext();
  EXPECT_EQ(jpatcher_inc_zubsendcontext(), first + 1);

  // The legacy font record of old documents.
  symbol* name = nullptr;
  int16_t size = 0;
  patcher::jpatcher_setlegacyfont(p, S("Geneva"), int16_t(-1), 12);  // number 65535
  // The number -1 is read as unsigned, and this record does not replace font 3: the index comes
  // back unchanged with its name from the font table.
  EXPECT_EQ(jpatcher_getboxfont(p, 3, &size, &name), 3);
  EXPECT_EQ(name, fontinfo_getname(3));
  patcher::jpatcher_setlegacyfont(p, S("Geneva"), 21, 12);
  // With number 21 the record does apply: the answer is 0, and the name and size come from the
  // record instead of the font table.
  EXPECT_EQ(jpatcher_getboxfont(p, 3, &size, &name), 0);
  EXPECT_EQ(name, S("Geneva"));
  EXPECT_EQ(size, int16_t(fontinfo_getsize(12)));
  patcher::jpatcher_setlegacyfont(p, S("Geneva"), 0, 9);
  // Number 0 brings back the font table's name, and the null size shows that this output may be
  // left out.
  jpatcher_getboxfont(p, 3, nullptr, &name);
  EXPECT_EQ(name, fontinfo_getname(3));

  HookGuard f(
      patcher::accessor_services().systemfontname, +[]() { return S("Lucida Grande"); });
  EXPECT_EQ(systemfontsym(), S("Lucida Grande"));
  EXPECT_STREQ(systemfontname(), "\"Lucida Grande\"");
}

}  // namespace
}  // namespace zub::test
