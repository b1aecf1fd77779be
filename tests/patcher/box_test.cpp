// The box record and its attributes: construction from a box dictionary, registration, the
// legacy colours, fonts, rectangles, sizes and unique scripting names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxattr.h"
#include "patcher/boxgeom.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "patcher/patchernotify.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"

namespace zub::test {
namespace {

// A box class whose constructor takes (patcher, dictionary), registered under a name.
struct t_plainbox {
  // First in the struct, so a pointer to a t_plainbox is also a valid t_jbox pointer, which the
  // casts in the tests rely on.
  t_jbox b;
};
// Declared ahead because plain_class needs its address before the definition.
void* plainbox_new(symbol*, long argc, atom* argv);
void plainbox_free(t_plainbox* x) { jbox_free(&x->b); }
// Classes outlive the test that made them, so one already registered under the name is returned
// instead of being registered twice. jbox_initclass adds the box attributes before the class is
// registered.
zubclass* plain_class(const char* name) {
  if (zubclass* c = class_findbyname(S("box"), S(name))) return c;
  zubclass* c = class_new(name, zub::to_method(&plainbox_new), zub::to_method(&plainbox_free),
                          long(sizeof(t_plainbox)), nullptr, ATYPE_GIMME, 0);
  jbox_initclass(c, JBOX_COLOR);
  class_register(S("box"), c);
  return c;
}
// The class is looked up by the name the object was created with, so this one constructor serves
// every class made here. jbox_new has to run before jbox_ready, which completes the box once its
// fields are set.
void* plainbox_new(symbol* s, long argc, atom* argv) {
  zubclass* c = class_findbyname(S("box"), s);
  auto* x = static_cast<t_plainbox*>(object_alloc(c));
  jbox_new(&x->b, 0, argc, argv);
  jbox_ready(&x->b);
  return x;
}

class BoxTest : public PatcherTest {
 protected:
  // The values are copied into a vector because an initializer list is read-only and the setter
  // takes a plain atom pointer. The setter's result is returned: 0 when the value was taken,
  // non-zero when it was refused.
  long set(t_jbox* b, const char* attr, std::initializer_list<atom> values) {
    std::vector<atom> v(values);
    return object_attr_setvalueof(b, S(attr), long(v.size()), v.data());
  }
};

TEST_F(BoxTest, FreshBoxDefaults) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 10, 20);
  EXPECT_EQ(b->b_patcher, p);
  // The patcher numbers its boxes, and the first box in a new patcher gets 1.
  EXPECT_EQ(b->b_id, S("obj-1"));
  // No scripting name is the empty symbol, not a null pointer.
  EXPECT_EQ(b->b_varname, S(""));
  EXPECT_EQ(b->b_fontname, S("Arial"));
  EXPECT_EQ(b->b_fontsize, 12.0);
  EXPECT_EQ(b->b_useimagebuffer, 1);
  EXPECT_EQ(b->b_color.red, 1.0);
  EXPECT_EQ(b->b_drawfirstin, 1);
  EXPECT_EQ(b->b_drawframe, 1);
  // Becoming ready adds a bit and does not clear the constructing one.
  EXPECT_EQ(b->b_boxstate, JBOX_STATE_CONSTRUCTING | JBOX_STATE_READY);
  // A box that holds no separate object is its own object, so lookups in both directions lead back
  // to the same pointer.
  EXPECT_EQ(jbox_getobject(b), reinterpret_cast<object*>(b));
  EXPECT_EQ(jpatcher_getjboxfromobj(p, reinterpret_cast<object*>(b)), b);
  symbol* ns = nullptr;
  symbol* name = nullptr;
  // The box is registered in the "box" namespace. The name it got there is fetched but not
  // compared.
  EXPECT_EQ(object_findregisteredbyptr(&ns, &name, b), ERR_NONE);
  EXPECT_EQ(ns, S("box"));
}

TEST_F(BoxTest, ConstructedWithoutAtomsHasNoPatcher) {
  zubclass* c = plain_class("plainbox");
  auto* x = static_cast<t_plainbox*>(object_alloc(c));
  // Having no atoms is not an error: the constructor succeeds, and with no patcher to give out
  // numbers the id stays the empty symbol.
  EXPECT_EQ(jbox_new(&x->b, 0, 0, nullptr), 0);
  EXPECT_EQ(x->b.b_patcher, nullptr);
  EXPECT_EQ(x->b.b_id, S(""));
  EXPECT_EQ(x->b.b_patching_rect.width, 0);
  object_free(x);
}

// The constructor clears every field of the record but the header and the obex store, wherever
// the record keeps them: stale bytes in the record are gone, and what was stored in the obex
// before the constructor ran is still there.
TEST_F(BoxTest, ConstructionClearsAllButTheHeaderAndTheObex) {
  zubclass* c = plain_class("plainbox");
  auto* x = static_cast<t_plainbox*>(object_alloc(c));
  // Storing something first makes the obex exist before the constructor runs, which is the
  // situation being tested.
  ASSERT_EQ(object_obex_store(x, S("#Z"), reinterpret_cast<object*>(x)), ERR_NONE);
  void* const obex = x->b.b_obex;
  ASSERT_NE(obex, nullptr);
  auto* bytes = reinterpret_cast<unsigned char*>(&x->b);
  // Dirties the whole record after the header with a non-zero pattern. That overwrites the obex
  // pointer too, so it was saved above and is put back right after.
  std::memset(bytes + sizeof(object), 0xA5, sizeof(t_jbox) - sizeof(object));
  x->b.b_obex = obex;
  EXPECT_EQ(jbox_new(&x->b, 0, 0, nullptr), 0);
  void* kept = nullptr;
  // Finding the entry again shows that the constructor kept the store itself and did not replace
  // it with an empty one.
  EXPECT_EQ(object_obex_lookup(x, S("#Z"), &kept), ERR_NONE);
  EXPECT_EQ(kept, x);
  // Fields jbox_new leaves as cleared, one from each part of the record.
  EXPECT_EQ(x->b.b_patcher, nullptr);
  EXPECT_EQ(x->b.b_elem, nullptr);
  EXPECT_EQ(x->b.b_object, nullptr);
  EXPECT_EQ(x->b.b_links, nullptr);
  EXPECT_EQ(x->b.b_temp, 0u);
  EXPECT_EQ(x->b.b_bogus, 0);
  EXPECT_EQ(x->b.b_freenotified, 0);
  EXPECT_EQ(x->b.b_textfield, nullptr);
  EXPECT_EQ(x->b.b_hint, nullptr);
  EXPECT_EQ(x->b.b_annotation, nullptr);
  EXPECT_EQ(x->b.b_boxatoms, nullptr);
  EXPECT_EQ(x->b.b_pendingmeasure, nullptr);
  EXPECT_EQ(x->b.b_dropview, nullptr);
  EXPECT_EQ(x->b.b_presentation_rect.width, 0);
  EXPECT_EQ(x->b.b_redrawkind, 0);
  EXPECT_EQ(x->b.b_hidden, 0);
  EXPECT_EQ(x->b.b_opaque, 0);
  EXPECT_EQ(x->b.b_editactive, 0);
  EXPECT_EQ(x->b.b_objecttextform, 0);
  object_free(x);
}

// Whether a box can take the focus: so its flags say, else an attribute "nextfocus" found on it
// while it is made, its class's or its own (kept in the obex store, which the constructor keeps).
TEST_F(BoxTest, CanHiliteFromTheFlagsOrAFocusAttribute) {
  // Each case has a class name of its own, because a class attribute added for one case would stay
  // on the class for the next.
  struct Case {
    const char* cls;
    long flags;
    bool class_attr;
    bool own_attr;
    int want;
  };
  const Case cases[] = {
      {"focusplain", 0, false, false, 0},         {"focushilite", JBOX_HILITE, false, false, 1},
      {"focusclassattr", 0, true, false, 1},      {"focusownattr", 0, false, true, 1},
      {"focusbothways", JBOX_HILITE, true, false, 1},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.cls);
    zubclass* c = plain_class(t.cls);
    atom one;
    atom_setlong(&one, 1);
    if (t.class_attr) {
      ASSERT_EQ(class_addattr_atoms(c, "nextfocus", S("long"), 0, 1, &one), ERR_NONE);
    }
    auto* x = static_cast<t_plainbox*>(object_alloc(c));
    if (t.own_attr) {
      // Attached before jbox_new, since the constructor is where the attribute is looked for.
      // Added later, it would not affect b_canhilite.
      ASSERT_EQ(object_addattr_atoms(x, "nextfocus", S("long"), 0, 1, &one), ERR_NONE);
    }
    EXPECT_EQ(jbox_new(&x->b, t.flags, 0, nullptr), 0);
    EXPECT_EQ(int(x->b.b_canhilite), t.want);
    object_free(x);
  }
}

TEST_F(BoxTest, OneAtomReadsThePrototypeDictionary) {
  zubclass* c = plain_class("plainbox");
  // The prototype is shared by every box of the class and is kept read-only, so it is unlocked
  // just for the change and locked again.
  dictionary* proto = dictionary_prototypefromclass(c);
  dictionary_readonly(proto, 0);
  atom r[4] = {afloat(1), afloat(2), afloat(30), afloat(40)};
  dictionary_appendatoms(proto, S("rect"), 4, r);
  dictionary_readonly(proto, 1);
  t_jpatcher* p = new_patcher();
  // A single atom, the patcher, and no dictionary, so the rectangle can come from nowhere but the
  // prototype: "rect" 1 2 30 40 gives a width of 30 and a height of 40.
  atom a = aobj(p);
  auto* x = static_cast<t_jbox*>(object_new_typed(S("box"), S("plainbox"), 1, &a));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->b_patching_rect.width, 30);
  EXPECT_EQ(x->b_patching_rect.height, 40);
  EXPECT_FALSE(dictionary_hasentry(proto, S("patching_rect")));  // the prototype stays as it was
  // Takes the entry out again, or later boxes of this class would start with this rectangle.
  dictionary_readonly(proto, 0);
  dictionary_deleteentry(proto, S("rect"));
  dictionary_readonly(proto, 1);
}

TEST_F(BoxTest, RectBecomesPatchingRect) {
  t_jpatcher* p = new_patcher();
  dictionary* d = dictionary_sprintf("@zubclass testbox @rect 5 6 70 80");
  // A null entry yields no box and no crash.
  void* b = newobject_fromdictionary(p, nullptr);
  EXPECT_EQ(b, nullptr);
  // A document wraps the box's keys in an outer dictionary under "box". After the append that
  // outer dictionary owns d, so freeing entry at the end releases both.
  dictionary* entry = dictionary_new();
  dictionary_appenddictionary(entry, S("box"), reinterpret_cast<object*>(d));
  auto* box = static_cast<t_jbox*>(newobject_fromdictionary(p, entry));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->b_patching_rect.x, 5);
  EXPECT_EQ(box->b_patching_rect.height, 80);
  long ac = 0;
  atom* av = nullptr;
  // The new key is written into the box's own dictionary, unlike the class prototype in the test
  // above, which stays unchanged. It is read before entry is freed, as d goes with it.
  ASSERT_EQ(dictionary_getatoms(d, S("patching_rect"), &ac, &av), ERR_NONE);
  EXPECT_EQ(ac, 4);
  object_free(entry);
}

TEST_F(BoxTest, PresentationRectWithoutSizeIsIgnored) {
  t_jpatcher* p = new_patcher();
  // A width of 0 makes the presentation rectangle unusable. A box shown in presentation takes its
  // patching rectangle instead, so x is 1 and not 9.
  t_jbox* shown = add(p, "@zubclass testbox @patching_rect 1 2 30 40 @presentation 1 "
                         "@presentation_rect 9 9 0 40");
  EXPECT_EQ(shown->b_presentation_rect.x, 1);
  EXPECT_EQ(shown->b_presentation_rect.width, 30);
  // The same rectangle without the presentation flag: nothing needs a place there, so it stays
  // zero.
  t_jbox* hidden = add(p, "@zubclass testbox @patching_rect 1 2 30 40 @presentation_rect 9 9 0 40");
  EXPECT_EQ(hidden->b_presentation_rect.x, 0);
  EXPECT_EQ(hidden->b_presentation_rect.width, 0);
}

TEST_F(BoxTest, TextBoxesOfTheThreeTextClassesAreNotRegistered) {
  // The class's name alone decides this. Apart from its name it is made just like "plainbox".
  plain_class("comment");
  t_jpatcher* p = new_patcher();
  atom a[2] = {aobj(p), aobj(nullptr)};
  dictionary* d = dictionary_sprintf("@patching_rect 0 0 10 10");
  a[1] = aobj(d);
  auto* b = static_cast<t_jbox*>(object_new_typed(S("box"), S("comment"), 2, a));
  ASSERT_NE(b, nullptr);
  symbol* ns = nullptr;
  symbol* name = nullptr;
  // The lookup has to fail here, where for an ordinary box it succeeds.
  EXPECT_NE(object_findregisteredbyptr(&ns, &name, b), ERR_NONE);
  // The constructor read the dictionary without taking it over, so it is still the test's to free.
  object_free(d);
}

TEST_F(BoxTest, RectanglesSizesAndPositions) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 10, 20);
  painted(b);
  // A size takes exactly two numbers here. Three are refused, and the box keeps its width of 50.
  EXPECT_EQ(set(b, "patching_size", {afloat(5), afloat(5), afloat(5)}), -1);
  EXPECT_EQ(b->b_patching_rect.width, 50);
  EXPECT_EQ(set(b, "patching_size", {afloat(5), afloat(6)}), 0);
  EXPECT_EQ(b->b_patching_rect.width, 10);  // the class's minimum of 10 by 10
  EXPECT_EQ(b->b_patching_rect.height, 10);
  // Two values move the box and leave its size alone; the presentation rectangle, never set, is
  // not touched by it.
  EXPECT_EQ(set(b, "rect", {afloat(3), afloat(4)}), 0);
  EXPECT_EQ(b->b_patching_rect.x, 3);
  EXPECT_EQ(b->b_patching_rect.width, 10);  // widths and heights as they were
  EXPECT_EQ(b->b_presentation_rect.width, 0);
  long ac = 0;
  atom* av = nullptr;
  // The position is the first half of the patching rectangle, so the second value is the y of 4
  // set just above.
  ASSERT_EQ(object_attr_getvalueof(b, S("patching_position"), &ac, &av), ERR_NONE);
  ASSERT_EQ(ac, 2);
  EXPECT_EQ(atom_getfloat(&av[1]), 4);
  sysmem_freeptr(av);
}

TEST_F(BoxTest, FontFaces) {
  // A box class with font attributes.
  static zubclass* c = [] {
    zubclass* k = class_new("fontbox", zub::to_method(&plainbox_new),
                            zub::to_method(&plainbox_free), long(sizeof(t_plainbox)), nullptr,
                            ATYPE_GIMME, 0);
    jbox_initclass(k, JBOX_FONTATTR);
    class_register(S("box"), k);
    return k;
  }();
  ASSERT_NE(c, nullptr);
  t_jpatcher* p = new_patcher();
  atom a[2] = {aobj(p), aobj(nullptr)};
  // The count is 1, so just the patcher is passed and the second atom is not read.
  auto* b = static_cast<t_jbox*>(object_new_typed(S("box"), S("fontbox"), 1, a));
  ASSERT_NE(b, nullptr);
  struct Case {
    atom value;
    int face;
  };
  // Italic is 2 and bold italic 3. The name needs its underscore: with a space it is as unknown as
  // "whatever" and gives 0. Numbers are not all stored as they come, since the integer 1 stays 1
  // but the float 2 ends as 3.
  const Case cases[] = {{asym("bold_italic"), 3}, {afloat(2), 3}, {asym("italic"), 2},
                        {asym("bold italic"), 0}, {along(1), 1},  {asym("whatever"), 0}};
  for (const Case& k : cases) {
    atom v = k.value;
    object_attr_setvalueof(b, S("fontface"), 1, &v);
    EXPECT_EQ(b->b_fontface, k.face) << describe(k.value);
  }
  kept_.keep(b);
}

TEST_F(BoxTest, LegacyColours) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 0, 0);
  // The attribute accepts a single number but does not look it up in the palette; red and green
  // are still 1 afterwards. Two numbers are refused.
  EXPECT_EQ(set(b, "color", {along(17)}), 0);
  EXPECT_EQ(b->b_color.red, 1.0);
  EXPECT_EQ(b->b_color.green, 1.0);
  EXPECT_EQ(set(b, "color", {along(1), along(2)}), -1);
  t_jrgba c;
  // The legacy message counts colours from 1 and the palette from 0, so the message's 17 is
  // palette index 16.
  set_jrgba_from_boxcolor_index(16, &c);
  atom n = along(17);
  jbox_legacycolormessage(b, S("color"), 1, &n);
  EXPECT_NEAR(b->b_color.red, c.red, 1e-6);
  EXPECT_NEAR(b->b_color.green, c.green, 1e-6);
  // Integers are bytes and floats are fractions, even within one list: 255 becomes 1.0 while 0.5
  // stays 0.5. Alpha is not given and becomes 1.
  atom rgb[3] = {along(255), along(0), afloat(0.5)};
  jbox_legacycolormessage(b, S("color"), 3, rgb);
  EXPECT_NEAR(b->b_color.red, 1.0, 1e-6);
  EXPECT_NEAR(b->b_color.blue, 0.5, 1e-6);
  EXPECT_EQ(b->b_color.alpha, 1.0);
}

TEST_F(BoxTest, ScriptingNamesAreMadeUnique) {
  t_jpatcher* p = new_patcher();
  // Opens the record of renamed boxes that jpatcher_getnamechange reads. The value returned has to
  // be handed back to jpatcher_endnamechanges at the end.
  long made = jpatcher_beginnamechanges(p);
  t_jbox* a = add_at(p, 0, 0, "@varname osc");
  t_jbox* b = add_at(p, 0, 0, "@varname osc");
  t_jbox* c = add_at(p, 0, 0, "@varname osc");
  EXPECT_EQ(a->b_varname, S("osc"));
  EXPECT_EQ(b->b_varname, S("osc[1]"));
  EXPECT_EQ(c->b_varname, S("osc[2]"));
  // Two boxes asked for "osc" and were renamed; the record answers with the later name, osc[2].
  EXPECT_EQ(jpatcher_getnamechange(p, S("osc")), S("osc[2]"));
  // The box named osc[1] asked for osc again finds itself and keeps its name.
  jbox_set_varname(b, S("osc"));
  EXPECT_EQ(b->b_varname, S("osc[1]"));
  // A freed suffix is the lowest free one again.
  jbox_set_varname(b, S("other"));
  EXPECT_EQ(jpatcher_getnamedbox(p, S("osc[1]")), nullptr);
  // The name osc[1] is free again and osc[2] is still taken. The search starts from the lowest
  // suffix, so the new box fills the gap instead of becoming osc[3].
  t_jbox* d = add_at(p, 0, 0, "@varname osc");
  EXPECT_EQ(d->b_varname, S("osc[1]"));
  EXPECT_EQ(jpatcher_getnamedbox(p, S("osc")), a);
  EXPECT_EQ(jpatcher_getnamedbox(p, S("other")), b);
  jpatcher_endnamechanges(p, made);
}

TEST_F(BoxTest, HiddenBackgroundAndAnnotation) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 0, 0);
  add_view(p);
  // Drops whatever attaching the view logged, so the list compared at the end holds just the
  // changes made below.
  view_log().clear();
  // Any non-zero number is stored as 1.
  EXPECT_EQ(set(b, "hidden", {along(5)}), 0);
  EXPECT_EQ(b->b_hidden, 1);
  // An annotation must be text. The refused number must not notify the view either, which is why
  // the expected log has one annotation entry and not two.
  EXPECT_EQ(set(b, "annotation", {along(5)}), -1);
  EXPECT_EQ(set(b, "annotation", {asym("hello there")}), 0);
  EXPECT_STREQ(jbox_get_annotation(b), "hello there");
  EXPECT_EQ(set(b, "ignoreclick", {along(1)}), 0);
  // Ignoring clicks disables the annotation attribute, although its text has already been set.
  EXPECT_EQ(object_attr_getdisabled(b, S("annotation")), 1);
  std::vector<std::string> expect = {"box hidden obj-1", "box annotation obj-1",
                                     "box ignoreclick obj-1"};
  EXPECT_EQ(view_log(), expect);
}

// A box dictionary as a document gives it: strings as string objects (the box takes their
// symbols), arrays holding strings, and more keys than a box is usually given, with those it
// reads after the others, or with "rect" standing for the "patching_rect" it lacks.
TEST_F(BoxTest, BoxDictionariesAreReadWhateverTheirValuesAndSize) {
  // Sixty keys the box does not know, placed ahead of the ones it reads, so those cannot be found
  // by looking at the first few entries.
  std::string many;
  for (int i = 0; i < 60; ++i) many += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  struct Case {
    std::string json;
    const char* id;
    const char* varname;
    const char* annotation;
    double x;
    int hidden;
  } cases[] = {
      {R"({"zubclass": "testbox", "id": "obj-9", "varname": "osc", "annotation": "a note",
           "patching_rect": [1, 2, 30, 40]})",
       "obj-9", "osc", "a note", 1, 0},
      {R"({"zubclass": "testbox", "annotation": ["two", "words"], "patching_rect": [3, 2, 30, 40],
           "hidden": 1})",
       "obj-1", "", "two", 3, 1},
      {"{\"zubclass\": \"testbox\", " + many +
           R"("id": "obj-7", "varname": "late", "hidden": 1, "patching_rect": [5, 2, 30, 40]})",
       "obj-7", "late", "", 5, 1},
      // Among many keys, a "rect" alone still gives the patching rectangle.
      {"{\"zubclass\": \"testbox\", " + many + R"("id": "obj-8", "rect": [6, 2, 30, 40]})",
       "obj-8", "", "", 6, 0},
  };
  // A new patcher for each case restarts the numbering, so the case without an id gets obj-1. In
  // that case the annotation is an array, and its first string, "two", is what the box takes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    t_jpatcher* p = new_patcher();
    t_jbox* b = add_json(p, c.json);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->b_id, S(c.id));
    EXPECT_EQ(b->b_varname, S(c.varname));
    EXPECT_STREQ(jbox_get_annotation(b), c.annotation);
    EXPECT_EQ(b->b_patching_rect.x, c.x);
    EXPECT_EQ(b->b_patching_rect.width, 30);
    EXPECT_EQ(b->b_hidden, c.hidden);
  }
}

// Attributes a box dictionary names as frozen are frozen at their value once the box is ready,
// and the list kept for that leaves the box's store; a box without the list freezes nothing.
TEST_F(BoxTest, AttributesSavedFrozenAreFrozenWhenTheBoxIsReady) {
  const struct Case {
    const char* json;
    int32_t frozen;
  } cases[] = {
      {R"({"zubclass": "testbox", "hidden": 1, "frozen_box_attributes": ["hidden"],
           "patching_rect": [1, 2, 30, 40]})",
       1},
      {R"({"zubclass": "testbox", "hidden": 1, "patching_rect": [1, 2, 30, 40]})", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    t_jpatcher* p = new_patcher();
    t_jbox* b = add_json(p, c.json);
    ASSERT_NE(b, nullptr);
    // Read from the attribute's own attributes, not from the box's value, since both cases set
    // hidden to 1 and differ only in the frozen list.
    EXPECT_EQ(object_attr_attr_getlong(b, S("hidden"), S("frozen")), c.frozen);
    // The value to freeze at exists just when the attribute is frozen.
    EXPECT_EQ(object_attr_attr_get(b, S("hidden"), S("freezevalue")) != nullptr, c.frozen != 0);
    // Starts null and the lookup's result is ignored, because not finding the entry is what is
    // wanted: the list is removed once it has been applied.
    void* pending = nullptr;
    object_obex_lookup(b, S("frozen_pendingattrs"), &pending);
    EXPECT_EQ(pending, nullptr);
  }
}

TEST_F(BoxTest, ReadOnlyAttributesRefuseCode) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 0, 0);
  // Remembered beforehand, so a set that wrote into the record would show up as a changed pointer.
  object* obj = jbox_get_object(b);
  // Computed ones have no storage: a set must not write into the box record.
  for (const char* name : {"zubclass", "object", "patcher", "hinttrack"}) {
    SCOPED_TRACE(name);
    // Any non-zero result will do, as the test asks for a refusal and not for one particular
    // error.
    EXPECT_NE(set(b, name, {along(7), along(7)}), 0);
  }
  EXPECT_EQ(jbox_get_object(b), obj);
  // Computed attributes can still be read after the refused sets, and this one still gives the
  // box's patcher.
  EXPECT_EQ(object_attr_getobj(b, S("patcher")), static_cast<void*>(p));
  EXPECT_EQ(b->b_hinttrack, 0);
}

}  // namespace
}  // namespace zub::test
