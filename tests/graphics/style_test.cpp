// Named styles, their tables and names, and how style-driven attributes find their values.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/fill.h"
#include "graphics/style.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/patcher.h"
#include "tests/graphics/style_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/json_doc.h"

namespace zub::test {
namespace {

const std::vector<double> kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1};
// The background at the end of every search. The colour of the global fill is the same, so a
// mapped colour that nothing else sets is expected to equal it too.
const std::vector<double> kGlobalBg{74 / 255., 79 / 255., 77 / 255., 1};

// Writes a style with one value for one class key. The value goes in as raw JSON, and extra has to
// bring its own leading comma. Text beyond 511 characters is cut off, so longer styles are built
// by hand.
std::string styled(const char* name, const char* cls, const char* attr, const char* value,
                   const char* extra = "") {
  char buf[512];
  std::snprintf(buf, sizeof buf, R"({"name": "%s", "%s": {"%s": %s}%s})", name, cls, attr, value,
                extra);
  return buf;
}

// With no style, no patcher colour and no own value, reads end at the global style, for the
// patcher as well as for the box.
TEST_F(StyleTest, TheGlobalStyleAnswersWhatNothingElseHolds) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = box(p, kBoxA);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(inherits(a, "bgcolor"));
  expect_color(get(a, "bgcolor"), kGlobalBg);
  expect_color(get(p, "patchlinecolor"), {0.65, 0.65, 0.65, 0.9});
  expect_color(get(p, "textcolor_inverse"), {235 / 255., 234 / 255., 238 / 255., 1});
  // Nothing holds "gradientcolor": the read fails and leaves nothing.
  long ac = 0;
  atom* av = nullptr;
  EXPECT_EQ(object_attr_getvalueof(a, gensym("gradientcolor"), &ac, &av), -1);
  EXPECT_EQ(ac, 0);
  // The global fill holds the fill defaults.
  _fillspec fs{};
  // The fill is a gradient, and a reader of fills gets its two colours and proportion in one
  // structure.
  ASSERT_EQ(object_attr_getfillspec(reinterpret_cast<object*>(a), gensym("bgfillcolor"), &fs), 0);
  EXPECT_TRUE(fs.is_gradient);
  EXPECT_NEAR(fs.proportion, 0.39, 1e-6);
  EXPECT_NEAR(fs.color1.red, 96 / 255., 1e-6);
  EXPECT_NEAR(fs.color2.red, 74 / 255., 1e-6);
}

TEST_F(StyleTest, SettingTheInheritedValueKeepsInheritingAndOwnValuesStay) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = box(p, kBoxA);
  set(a, "bgcolor", kGlobalBg);
  // The value set equals the inherited one, so it is not recorded as the box's own.
  EXPECT_TRUE(inherits(a, "bgcolor"));
  set(a, "bgcolor", kRed);
  EXPECT_FALSE(inherits(a, "bgcolor"));
  expect_color(get(a, "bgcolor"), kRed);
  // The patcher's colour changes what others inherit, not the box's own value.
  t_jbox* other = box(p, kBoxB);
  set(p, "bgcolor", kBlue);
  // The patcher is styled as well: a colour set on it becomes its own, and the boxes in it that
  // have none inherit that colour.
  EXPECT_FALSE(inherits(p, "bgcolor"));
  expect_color(get(a, "bgcolor"), kRed);
  expect_color(get(other, "bgcolor"), kBlue);
}

// Reads remember the records of the objects they met: a box made where a freed one lived (the
// allocator hands freed places out again) starts with nothing of its own.
TEST_F(StyleTest, ABoxMadeWhereAFreedOneLivedInheritsEverything) {
  t_jpatcher* p = new_patcher();
  t_jbox* reused = nullptr;
  // Whether the allocator reuses the place is not certain on one try, so up to eight are made; the
  // checks on the new box hold on each of them.
  for (int tries = 0; tries < 8 && !reused; ++tries) {
    t_jbox* a = box(p, kBoxA);
    ASSERT_NE(a, nullptr);
    set(a, "bgcolor", kRed);
    // More than a check: reading puts the box's record among those remembered, which is what a new
    // box at that address could wrongly pick up.
    expect_color(get(a, "bgcolor"), kRed);
    ASSERT_FALSE(inherits(a, "bgcolor"));
    void* place = a;
    object_free(a);
    t_jbox* b = box(p, kBoxA);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(inherits(b, "bgcolor"));
    expect_color(get(b, "bgcolor"), kGlobalBg);
    // The old address is only compared, never read through.
    if (b == place) reused = b;
  }
  EXPECT_NE(reused, nullptr) << "no box was made at a freed box's place";
}

// A box given its record again (the first one's reads still remembered on this thread) keeps
// the style it names and reads through the new record.
TEST_F(StyleTest, ARecordMadeAgainKeepsTheStyleName) {
  t_jpatcher* p = new_patcher();
  local(p, styled("mine", "default", "bgcolor", "[0, 1, 0, 1]"));
  t_jbox* a = box(p, kBoxA, "@style mine");
  ASSERT_NE(a, nullptr);
  // Reads once through the first record, so that there is something remembered when the record is
  // replaced.
  expect_color(get(a, "bgcolor"), kGreen);
  set(a, "bgcolor", kRed);
  ASSERT_FALSE(inherits(a, "bgcolor"));
  // The red set above lived in the old record and goes with it, while the style name stays. The
  // colour therefore falls back to the green of "mine".
  object_style_init(reinterpret_cast<object*>(a));
  EXPECT_EQ(object_attr_getsym(a, gensym("style")), gensym("mine"));
  EXPECT_TRUE(inherits(a, "bgcolor")) << "the new record inherits everything";
  expect_color(get(a, "bgcolor"), kGreen);
}

// A document's style name reaches an object, and the object gets an inherit record, when it has a
// "style" attribute: its own, or its class's, which a class may gain after its first objects.
// A class may also declare "style" itself style-driven: then a new record inherits the name.
struct t_plainstyled {
  object ob;
  // Its offset is given to class_obexoffset_set, so the runtime can keep what is added to a single
  // object, such as an attribute of its own.
  void* obex;
};

// Made and registered once for the process. The test below changes the class for good, so its
// steps depend on their order: no style attribute, then a plain one, then a style-driven one.
zubclass* plain_styled_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("plainstyledtest", nullptr, nullptr, long(sizeof(t_plainstyled)),
                            nullptr, 0);
    class_obexoffset_set(k, long(offsetof(t_plainstyled, obex)));
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

TEST_F(StyleTest, TheStyleAttributeIsAskedOfEveryObject) {
  zubclass* c = plain_styled_class();
  symbol* style = gensym("style");
  dictionary* d = dictionary_new();
  dictionary_appendsym(d, style, gensym("mine"));
  // Applies the document's name to the object and reads back what the object now says.
  auto named = [&](object* x) {
    object_attr_style_process(x, d);
    return object_attr_getsym(x, style);
  };

  auto* none = static_cast<object*>(object_alloc(c));
  object_style_init(none);
  EXPECT_EQ(object_attr_get(none, style), nullptr);
  // Neither the object nor its class has the attribute, so the name has nowhere to go.
  EXPECT_NE(named(none), gensym("mine"));

  // An attribute of its own, of a class without one.
  auto* own = static_cast<object*>(object_alloc(c));
  // Object attributes count as much as those of the class, and the name arrives here without
  // object_style_init having run.
  ASSERT_EQ(object_addattr(own, attribute_new("style", gensym("symbol"), 0, nullptr, nullptr)),
            ERR_NONE);
  EXPECT_EQ(named(own), gensym("mine"));

  // The class gains the attribute after its first objects.
  class_addstyleattr(c);
  auto* later = static_cast<object*>(object_alloc(c));
  object_style_init(later);
  // The attribute is still an ordinary one, so the new record does not count it as inherited.
  EXPECT_FALSE(object_attr_getinherited(later, style));
  EXPECT_EQ(named(later), gensym("mine"));
  // Attributes are looked up in the class at each read, so an object made earlier gains this one,
  // with an empty name.
  EXPECT_EQ(object_attr_getsym(none, style), gensym("")) << "an older object answers too";

  // "style" declared style-driven: a new record inherits it until a name is set.
  class_attr_setstyle(c, style);
  auto* inheriting = static_cast<object*>(object_alloc(c));
  object_style_init(inheriting);
  EXPECT_TRUE(object_attr_getinherited(inheriting, style));

  for (object* x : {none, own, later, inheriting}) object_free(x);
  object_free(d);
}

TEST_F(StyleTest, SingleStylesServeEveryClassAndMultiStylesTheirOwn) {
  t_jpatcher* p = new_patcher();
  set(p, "bgcolor", kBlue);
  // The key names none of the box classes. Without "multi" that does not matter, and the values
  // serve boxes of every class.
  local(p, styled("single", "anyclass", "bgcolor", "[1, 0, 0, 1]"));
  // With "multi" the key counts: the values serve styleboxa, and a styleboxb naming this style
  // goes on to the patcher's blue.
  local(p, styled("multi", kBoxA, "bgcolor", "[0, 1, 0, 1]", R"(, "multi": 1)"));
  struct Case {
    const char* cls;
    const char* style;
    std::vector<double> want;
  } cases[] = {
      {kBoxA, "single", kRed},
      {kBoxB, "single", kRed},
      {kBoxA, "multi", kGreen},
      {kBoxB, "multi", kBlue},  // skipped: the patcher's colour
  };
  for (const Case& c : cases) {
    t_jbox* b = box(p, c.cls, std::string("@style ") + c.style);
    SCOPED_TRACE(std::string(c.cls) + " " + c.style);
    expect_color(get(b, "bgcolor"), c.want);
  }
}

// The first style comes from the patcher's table, but its parents come from the shared tables.
// "bottom" is found in the patcher, leads to "middle" and then to "top" in the library, and "top"
// holds the green.
TEST_F(StyleTest, ParentsAreFollowedThroughTheSharedTables) {
  library(R"({"name": "top", "default": {"bgcolor": [0, 1, 0, 1]}})");
  library(R"({"name": "middle", "parentstyle": "top"})");
  t_jpatcher* p = new_patcher();
  local(p, R"({"name": "bottom", "parentstyle": "middle"})");
  // A box sees its patcher's styles, not the library's: those are merged first.
  library(R"({"name": "libonly", "default": {"bgcolor": [1, 0, 0, 1]}})");
  // The name is set on the box but its patcher has no such style, so the read ends at the global
  // style.
  expect_color(get(box(p, kBoxA, "@style libonly"), "bgcolor"), kGlobalBg);
  t_jbox* b = box(p, kBoxA, "@style bottom");
  expect_color(get(b, "bgcolor"), kGreen);
  // Asked of a box, "parentstyle" gives the parent of the style it names, not that style itself.
  EXPECT_EQ(object_attr_getsym(b, gensym("parentstyle")), gensym("middle"));
  // A parent that exists only in the patcher is not found from a style.
  local(p, R"({"name": "localparent", "default": {"bgcolor": [1, 0, 0, 1]}})");
  local(p, R"({"name": "child", "parentstyle": "localparent"})");
  t_jbox* c = box(p, kBoxA, "@style child");
  // "child" is found, but the search for its parent skips the patcher's table, so the red is never
  // reached.
  expect_color(get(c, "bgcolor"), kGlobalBg);
}

// Styles that name each other, or themselves, must not keep a read going for ever. The local
// copies hold only a font size, so a search for the background has to go on to the parents.
TEST_F(StyleTest, ParentLoopsEndTheWalkAtThePatcher) {
  library(R"({"name": "ping", "parentstyle": "pong"})");
  library(R"({"name": "pong", "parentstyle": "ping"})");
  library(R"({"name": "self", "parentstyle": "self"})");
  t_jpatcher* p = new_patcher();
  local(p, R"({"name": "ping", "parentstyle": "pong", "default": {"fontsize": 9}})");
  local(p, R"({"name": "self", "parentstyle": "self", "default": {"fontsize": 9}})");
  set(p, "bgcolor", kBlue);
  // "pong" is in the library alone, so a box naming it finds no style in its patcher; the other
  // two do enter a loop. All three end at the patcher's blue.
  for (const char* s : {"ping", "pong", "self"}) {
    t_jbox* b = box(p, kBoxA, std::string("@style ") + s);
    SCOPED_TRACE(s);
    expect_color(get(b, "bgcolor"), kBlue);
  }
}

// A name that is found clears the box's own values, so that the style shows. A name that is not
// found leaves them, or a mistyped style would lose the box's colours.
TEST_F(StyleTest, ChoosingAStyleDropsOwnValuesAndUnknownNamesDoNot) {
  t_jpatcher* p = new_patcher();
  local(p, R"({"name": "known", "parentstyle": "base", "default": {"bgcolor": [0, 1, 0, 1]}})");
  t_jbox* b = box(p, kBoxA);
  set(b, "bgcolor", kRed);
  set_sym(b, "style", "known");
  EXPECT_TRUE(inherits(b, "bgcolor"));
  expect_color(get(b, "bgcolor"), kGreen);
  // No style called "base" exists; the parent's name is reported as written.
  EXPECT_EQ(object_attr_getsym(b, gensym("parentstyle")), gensym("base"));
  set(b, "bgcolor", kRed);
  set_sym(b, "style", "nowhere");
  EXPECT_FALSE(inherits(b, "bgcolor"));
  expect_color(get(b, "bgcolor"), kRed);
  // With no style to ask, the unknown name itself is given as the parent.
  EXPECT_EQ(object_attr_getsym(b, gensym("parentstyle")), gensym("nowhere"));
}

TEST_F(StyleTest, AStyleMapReadsTheFillsColourWhereAColourIsAsked) {
  local(new_patcher(), "{}");  // nothing: the mapped colour comes from the global fill
  t_jpatcher* p = new_patcher();
  t_jbox* b = box(p, kBoxB);
  // The link can be followed both ways: from the mapped colour to the fill it reads, and from the
  // fill back to the colour.
  EXPECT_EQ(object_attr_stylemapname(reinterpret_cast<object*>(b), gensym("mapped")),
            gensym("bgfillcolor"));
  EXPECT_EQ(object_attr_attrname_forstylemap(reinterpret_cast<object*>(b), gensym("bgfillcolor")),
            gensym("mapped"));
  expect_color(get(b, "mapped"), kGlobalBg);
  // A fill attribute mapped the same way reads the dictionary itself.
  t_jbox* a = box(p, kBoxA);
  long ac = 0;
  atom* av = nullptr;
  ASSERT_EQ(object_attr_getvalueof(a, gensym("bgfillcolor"), &ac, &av), 0);
  // A fill comes back as a single object atom, not as four numbers, so code that reads colours has
  // to expect both forms.
  EXPECT_EQ(ac, 1);
  EXPECT_EQ(atom_gettype(av), ATYPE_OBJECT);
  // Frees the atoms only; the dictionary they point to is left alone.
  sysmem_freeptr(av);
}

// A style holding more values than a record keeps together: every one reads as its own, and
// flags changed later, early or late in the list, change alone.
TEST_F(StyleTest, ManyOwnValuesKeepTheirFlags) {
  const char* attrs[] = {"color",     "bgcolor",     "accentcolor",   "gradientcolor",
                         "textcolor", "bordercolor", "elementcolor",  "selectioncolor",
                         "stripecolor", "clearcolor", "patchlinecolor"};
  std::string json = R"({"name": "many", "default": {)";
  // Compares addresses, not text: only the first element of the array is written without a comma
  // before it.
  for (const char* a : attrs) json += std::string(a == attrs[0] ? "" : ", ") + "\"" + a + "\": [0, 0, 1, 1]";
  json += "}}";
  t_style* s = from_json(json);
  ASSERT_NE(s, nullptr);
  auto* x = reinterpret_cast<object*>(s);
  for (const char* a : attrs) EXPECT_FALSE(inherits(x, a)) << a;
  EXPECT_TRUE(inherits(x, "fontsize")) << "a value the style lacks";
  // Clears the own flag of the second name in the list, and the next line that of the last, so
  // that a change spilling over to a neighbour shows in the loop below.
  object_attr_setinherited(x, gensym("bgcolor"), 1, 0);
  object_attr_setinherited(x, gensym("patchlinecolor"), 1, 0);
  for (const char* a : attrs) {
    const bool changed = !std::strcmp(a, "bgcolor") || !std::strcmp(a, "patchlinecolor");
    EXPECT_EQ(inherits(x, a), changed) << a;
  }
  long n = 0;
  symbol** names = nullptr;
  object_attr_getstylenames(x, &n, &names);
  int listed = 0;
  for (long i = 0; i < n; ++i)
    for (const char* a : attrs) listed += names[i] == gensym(a);
  // Counts each match between the two lists. A name missing or listed twice would move the total
  // away from 11.
  EXPECT_EQ(listed, int(std::size(attrs))) << "each once";
  if (names) sysmem_freeptr(names);
  object_free(s);
}

// A new style holds nothing of its own: it inherits every style attribute, names no parent, and
// keeps its own flags from the first value set on it, whichever way its record was made.
TEST_F(StyleTest, ANewStyleInheritsEverythingUntilAValueIsSet) {
  t_style* s = style_new(gensym("fresh"));
  ASSERT_NE(s, nullptr);
  auto* o = reinterpret_cast<object*>(s);
  long n = 0;
  symbol** names = nullptr;
  object_attr_getstylenames(o, &n, &names);
  // An empty list would let the loops below pass without checking anything.
  ASSERT_GT(n, 0);
  for (long i = 0; i < n; ++i) EXPECT_TRUE(inherits(s, names[i]->name)) << names[i]->name;
  EXPECT_EQ(object_attr_getsym(o, gensym("style")), gensym(""));
  EXPECT_EQ(object_attr_getsym(o, gensym("parentstyle")), gensym(""));
  set(s, "fontsize", {9});
  EXPECT_FALSE(inherits(s, "fontsize"));
  // Setting one value must turn one flag only; the rest still inherit.
  for (long i = 0; i < n; ++i) {
    if (names[i] != gensym("fontsize")) {
      EXPECT_TRUE(inherits(s, names[i]->name)) << names[i]->name;
    }
  }
  if (names) sysmem_freeptr(names);
  object_free(s);
}

// Colours match within a tolerance: a difference of 0.002 is equal and one of 0.01 is not. The
// "multi" flag counts in the comparison even when all values agree.
TEST_F(StyleTest, Equality) {
  struct Case {
    const char* a;
    const char* b;
    long equal;
  } cases[] = {
      {R"({"default": {"bgcolor": [0.5, 0, 0, 1]}})", R"({"default": {"bgcolor": [0.502, 0, 0, 1]}})", 1},
      {R"({"default": {"bgcolor": [0.5, 0, 0, 1]}})", R"({"default": {"bgcolor": [0.51, 0, 0, 1]}})", 0},
      {R"({"default": {"bgcolor": [1, 0, 0, 1]}})", R"({"multi": 1, "default": {"bgcolor": [1, 0, 0, 1]}})", 0},
      // A value for class A is not a value for class B.
      {R"({"multi": 1, "a": {"bgcolor": [1, 0, 0, 1]}})", R"({"multi": 1, "b": {"bgcolor": [1, 0, 0, 1]}})", 0},
      {R"({"default": {"fontsize": 12}})", R"({"default": {"fontname": "Arial"}})", 0},
      {R"({"default": {"fontname": "Arial"}})", R"({"default": {"fontname": "Arial"}})", 1},
      // Fills compare by their colour.
      {R"({"default": {"bgfillcolor": {"type": "color", "color": [1, 0, 0, 1]}}})",
       R"({"default": {"bgfillcolor": {"type": "gradient", "color": [1, 0, 0, 1]}}})", 1},
  };
  for (const Case& c : cases) {
    t_style* a = from_json(c.a);
    t_style* b = from_json(c.b);
    // Both orders of thinking about a difference are covered by the cases: a value that differs,
    // and a value that only one side holds.
    EXPECT_EQ(style_equal(a, b), c.equal) << c.a << " / " << c.b;
    object_free(a);
    object_free(b);
  }
}

// Merging copies a library style into the patcher of the box, and writes into the symbol the name
// under which the copy can be found.
TEST_F(StyleTest, MergingALibraryStyleNamesDifferingCopies) {
  library(R"({"name": "lib", "parentstyle": "p", "default": {"bgcolor": [1, 0, 0, 1]}})");
  t_jpatcher* p = new_patcher();
  auto* b = reinterpret_cast<object*>(box(p, kBoxA));
  symbol* name = gensym("lib");
  style_merge(b, &name);
  EXPECT_EQ(name, gensym("lib"));
  t_style* mine = style_lookup(b, gensym("lib"));
  ASSERT_NE(mine, nullptr);
  // The patcher's copy is a separate object, so later changes to it do not reach the library.
  EXPECT_NE(mine, style_lookup(nullptr, gensym("lib")));
  EXPECT_EQ(mine->parentstyle, gensym("p"));
  // Equal again: the plain name, nothing added.
  style_merge(b, &name);
  EXPECT_EQ(name, gensym("lib"));
  // Once the local copy differs, new copies take "-1", then "-2".
  atom blue[4] = {afloat(0), afloat(0), afloat(1), afloat(1)};
  // Changes only the patcher's copy, so "lib" now means red in the library and blue in the
  // patcher.
  style_setvalueof(mine, gensym("bgcolor"), nullptr, 4, blue);
  style_merge(b, &name);
  EXPECT_EQ(name, gensym("lib-1"));
  // The merge wrote "lib-1" into the symbol, so the library's name has to be set again. The next
  // merge adds "lib-2" even though "lib-1" already matches the library style.
  name = gensym("lib");
  style_merge(b, &name);
  EXPECT_EQ(name, gensym("lib-2"));
}

TEST_F(StyleTest, DocumentStylesMergeAndRename) {
  t_jpatcher* p = new_patcher();
  auto* po = reinterpret_cast<object*>(p);
  // A value that the merge does not write itself, so it shows whether the flag was touched.
  // Merging an equal style leaves it alone; a rename sets it to 1.
  long flag = 7;
  local(p, R"({"name": "s", "default": {"bgcolor": [1, 0, 0, 1]}})", &flag);
  local(p, R"({"name": "s", "default": {"bgcolor": [1, 0, 0, 1]}})", &flag);
  EXPECT_EQ(flag, 7);
  long n = 0;
  symbol** names = nullptr;
  style_getnames(po, &n, &names);
  // The second, equal "s" was not stored again.
  EXPECT_EQ(n, 1);
  if (names) sysmem_freeptr(names);
  local(p, R"({"name": "s", "default": {"bgcolor": [0, 1, 0, 1]}})", &flag);
  EXPECT_EQ(flag, 1);
  symbol* renamed = nullptr;
  style_lookuprename(po, gensym("s"), &renamed);
  // The differing style was stored as "s-1", and the rename is kept so that objects of the same
  // document can be led from the old name to the new one.
  EXPECT_EQ(renamed, gensym("s-1"));
  style_clearrename(po);
  renamed = nullptr;
  style_lookuprename(po, gensym("s"), &renamed);
  EXPECT_EQ(renamed, nullptr);
}

// Renames and hash keys are tied to a patcher's address, so they must be dropped when it is freed;
// another patcher could be given the same address.
TEST_F(StyleTest, RenamesAndKeysGoWithTheirPatcher) {
  t_jpatcher* p = new_patcher();
  auto* po = reinterpret_cast<object*>(p);
  style_addrename(po, gensym("old"), gensym("new"));
  symbol* key = style_hash(po, gensym("n"));
  EXPECT_EQ(style_hash(po, gensym("n")), key);  // made once
  object* back = nullptr;
  // The key carries both parts, and unhashing gives back the name and the patcher it was made for.
  EXPECT_EQ(style_unhash(key, &back), gensym("n"));
  EXPECT_EQ(back, po);
  object* untouched = po;
  // A symbol that is no key comes back as it is, and the object passed in stays unchanged.
  EXPECT_EQ(style_unhash(gensym("plain"), &untouched), gensym("plain"));
  EXPECT_EQ(untouched, po);
  // From here on po serves only as an address to look up.
  kept_.free_all();
  // Whatever patcher comes to live at that address starts without them.
  symbol* renamed = nullptr;
  style_lookuprename(po, gensym("old"), &renamed);
  EXPECT_EQ(renamed, nullptr);
}

// Asked of a box, the list holds the styles of its patcher, here none, and leaves out the
// library's. A null object stands for the library itself, whose names come sorted although "zeta"
// was stored first.
TEST_F(StyleTest, NamesListOnlyTheContextsOwnStyles) {
  library(R"({"name": "zeta"})");
  library(R"({"name": "alpha"})");
  t_jpatcher* p = new_patcher();
  auto* b = reinterpret_cast<object*>(box(p, kBoxA));
  // Starts at 5, so a 0 afterwards shows that the count is written even when there is nothing to
  // list.
  long n = 5;
  symbol** names = nullptr;
  style_getnames(b, &n, &names);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(names, nullptr);
  style_getnames(nullptr, &n, &names);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(names[0], gensym("alpha"));
  EXPECT_EQ(names[1], gensym("zeta"));
  sysmem_freeptr(names);
}

TEST_F(StyleTest, MenuPositionsAndChoices) {
  factory(R"({"name": "f1"})");
  factory(R"({"name": "f2"})");
  auto* greenroom = from_json(R"({"name": "hidden"})");
  // Styles in this table are known but not offered: the menu counts 5 items without "hidden", and
  // its position is -1.
  style_store(style_factory_greenroomtab(), greenroom->name, greenroom);
  t_jpatcher* p = new_patcher();
  auto* b = reinterpret_cast<object*>(box(p, kBoxA));
  struct Case {
    const char* current;
    long position, section;
  } cases[] = {{"", 0, 0}, {"f2", 4, 1}, {"hidden", -1, 0}};
  for (const Case& c : cases) {
    long position = 99, section = 99;
    t_stylemenu* m = style_getmenu(b, gensym(c.current), 0, &position, &section);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->count, 5);  // No Style, separator, header, f1, f2
    EXPECT_EQ(position, c.position) << c.current;
    EXPECT_EQ(section, c.section) << c.current;
    style_menu_free(m);
  }
  EXPECT_EQ(style_getmenu(nullptr, gensym(""), 0, nullptr, nullptr), nullptr);
  struct Choice {
    long id;
    const char* name;  // null: no name
  } choices[] = {{1, ""}, {-1, nullptr}, {6001, "f2"}, {6002, nullptr}, {2000, nullptr}};
  for (const Choice& c : choices) {
    // A name the menu never gives, so a null result shows that the call wrote it.
    symbol* name = gensym("untouched");
    style_handlemenu(b, c.id, &name);
    EXPECT_EQ(name, c.name ? gensym(c.name) : nullptr) << c.id;
  }
}

TEST_F(StyleTest, MenuTitlesShowTheParentWithoutAFixedBuffer) {
  std::string longname(3000, 'p');
  // Built by hand, since styled would cut off a name of this length. No style of the parent's name
  // exists; the title only shows it.
  library("{\"name\": \"kid\", \"parentstyle\": \"" + longname + "\"}");
  char* title = nullptr;
  style_menutitle(nullptr, gensym("kid"), &title);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(std::string(title), "kid (based on " + longname + ")");
  // The title is allocated to fit, and the caller frees it.
  sysmem_freeptr(title);
}

// The values are written in a different order from the one expected back: the dictionary form
// follows the order of the class's attributes, not that of the input.
TEST_F(StyleTest, TheDictionaryFormKeepsTheClassOrder) {
  t_style* s = from_json(
      R"({"name": "n", "parentstyle": "q", "multi": 1, "ignored": 3,
          "default": {"accentcolor": [0, 0, 0, 1], "elementcolor": [1, 1, 1, 1],
                      "bgfillcolor": {"type": "color", "color": [1, 0, 0, 1]}}})");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->multi, 1);
  dictionary* d = dictionary_new();
  style_appendtodictionary(s, d);
  object* sub = nullptr;
  // The inner dictionary still belongs to d and goes with it, so only its keys are freed below.
  ASSERT_EQ(dictionary_getdictionary(d, gensym("default"), &sub), 0);
  long n = 0;
  symbol** keys = nullptr;
  dictionary_getkeys_ordered(reinterpret_cast<dictionary*>(sub), &n, &keys);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(keys[0], gensym("bgfillcolor"));
  EXPECT_EQ(keys[1], gensym("elementcolor"));
  EXPECT_EQ(keys[2], gensym("accentcolor"));
  dictionary_freekeys(reinterpret_cast<dictionary*>(sub), n, keys);
  // An entry the style does not know is dropped on reading and does not come back.
  EXPECT_FALSE(dictionary_hasentry(d, gensym("ignored")));
  // Reading the written form again has to give an equal style, or saving and opening a document
  // would change it.
  t_style* back = style_fromdictionary(d);
  EXPECT_EQ(style_equal(s, back), 1);
  EXPECT_EQ(back->parentstyle, gensym("q"));
  object_free(back);
  object_free(d);
  object_free(s);
}

TEST_F(StyleTest, DumpsListValuesAndColours) {
  t_jpatcher* p = new_patcher();
  local(p, R"({"name": "dumped", "parentstyle": "pa", "default": {"bgcolor": [1, 0, 0, 1]}})");
  t_jbox* b = box(p, kBoxA, "@style dumped");
  // Drops messages from making the box, so that the text gathered next is the dump alone.
  console_.clear();
  object_method(b, gensym("dumpstyle"));
  std::string all;
  // Joins the lines into one text, because the checks look for pieces of the dump and do not
  // depend on how many lines it has.
  for (const std::string& t : console_.texts()) all += t + "|";
  EXPECT_NE(all.find("style object dumped:"), std::string::npos) << all;
  EXPECT_NE(all.find(" parent style pa"), std::string::npos) << all;
  EXPECT_NE(all.find(" accentcolor: <inherited>"), std::string::npos) << all;
  EXPECT_NE(all.find("bgcolor: style value:"), std::string::npos) << all;
  console_.clear();
  // Gives the patcher a second class, so that the colour dump has to keep the two apart.
  box(p, kBoxB);
  style_dumpcolors(reinterpret_cast<object*>(b), gensym(""));
  std::vector<std::string> lines = console_.texts();
  ASSERT_EQ(lines.size(), 4u);
  // Two lines per box: the colour attributes sorted by name, then their labels.
  int first = lines[0].rfind("styleboxa", 0) == 0 ? 0 : 2;
  EXPECT_EQ(lines[first], "styleboxa,bgcolor,bgfillcolor,color,gradientcolor");
  // Only the start is compared. Labels follow the order of the attribute names, so "Background"
  // and "Fill" stand for "bgcolor" and "bgfillcolor".
  EXPECT_EQ(lines[first + 1].rfind("styleboxa,Background,Fill,", 0), 0u) << lines[first + 1];
  // The box that does not come first: 2 - first turns 0 into 2 and 2 into 0.
  EXPECT_EQ(lines[2 - first], "styleboxb,bgcolor,color,mapped");
}

}  // namespace
}  // namespace zub::test
