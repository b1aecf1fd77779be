// Placeholder boxes, assistance text and fitted text.
#include "patcher/bogus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "graphics/context.h"
#include "graphics/surface.h"
#include "graphics/text.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomformat.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "patcher/boxattr.h"
#include "patcher/boxdict.h"
#include "patcher/boxio.h"
#include "patcher/patcherdoc.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "patcher/services.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/json_doc.h"

namespace zub::test {
namespace {

// Builds patchers whose boxes name classes that do not exist and checks the placeholders put in
// their place: how they grow inlets and outlets for cords, swallow messages, keep unknown keys and
// paint. Other tests cover the assistance text of inlets and outlets and the choice of a font size
// that fits a rectangle. Documents go from JSON to a dictionary to a patcher through read, and
// assist fetches one description as a string. Tests that expect silence clear the captured console
// first, because loading a missing class may itself post a row. The paint test passes its drawing
// context to a service hook through a file-level pointer.
class BogusTest : public PatcherTest {
 protected:
  // The dictionary is freed once the patcher has been built from it, so callers own nothing but
  // the patcher pointer. The null check is an EXPECT because an ASSERT cannot be used in a
  // function that returns a value.
  t_jpatcher* read(const std::string& json) {
    auto* d = reinterpret_cast<dictionary*>(parse_json(json));
    EXPECT_NE(d, nullptr);
    t_jpatcher* p = new_patcher(d);
    object_free(d);
    return p;
  }
  // The buffer is filled with x and then made an empty string. A call that writes nothing
  // therefore yields "", while text written without its terminator would run on into the x's and
  // fail the comparison.
  static std::string assist(t_jbox* b, long kind, long index, char* flag = nullptr) {
    char text[ASSIST_STRING_MAX];
    std::memset(text, 'x', sizeof text);
    text[0] = 0;
    assist_getstring(b, kind, index, text, flag);
    return text;
  }
};

TEST_F(BogusTest, CordsToAMissingClassGrowItsOutletsAndInlets) {
  t_jpatcher* p = read(R"({"patcher": {"boxes": [
      {"box": {"zubclass": "nosuchclass", "id": "obj-1", "patching_rect": [0, 0, 80, 20]}},
      {"box": {"zubclass": "testbox", "id": "obj-2", "patching_rect": [0, 100, 50, 20]}},
      {"box": {"zubclass": "nosuchother", "id": "obj-3", "patching_rect": [0, 200, 80, 20]}}],
    "lines": [{"patchline": {"source": ["obj-1", 3], "destination": ["obj-2", 0]}},
              {"patchline": {"source": ["obj-2", 1], "destination": ["obj-3", 2]}}]}})");
  t_jbox* missing = jpatcher_getboxfromid(p, S("obj-1"));
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(object_classname(missing), S("juibogus"));
  // Outlets count from 0, so a cord from outlet 3 needs four of them, although no cord uses the
  // first three.
  EXPECT_EQ(jbox_numoutlets(missing), 4);
  EXPECT_NE(jbox_getoutlet(missing, 3), nullptr);
  t_jbox* target = jpatcher_getboxfromid(p, S("obj-3"));
  // The same holds at the other end: the cord into inlet 2 of the second placeholder had to create
  // that inlet.
  EXPECT_NE(jbox_getinlet(target, 2), nullptr);
  EXPECT_EQ(object_attr_getlong(missing, S("numoutlets")), 4);

  // Messages are swallowed without a word.
  console_.clear();
  atom a;
  atom_setlong(&a, 5);
  // One selector is a standard one and the other is made up, so silence does not depend on the
  // placeholder knowing the message.
  typedmess(missing, S("int"), 1, &a);
  typedmess(missing, S("whatever"), 1, &a);
  EXPECT_TRUE(console_.rows().empty());
}

// "zt.both": outlet 0 sends only bang (typed), outlet 1 anything (untyped); "go" sends through
// both: a bang from the first, then bang, int, float, list and another selector from the second.
struct t_both {
  // The header must come first, because the pointer from object_alloc is used both as a t_both and
  // as a plain object.
  object ob;
  // Found by the runtime through the offset that init_both gives to the class.
  void* obex;
  outlet* typed;
  outlet* untyped;
};
// Null until init_both has registered the class. It serves both as the mark that this is done and
// as the class both_new allocates from.
zubclass* g_both = nullptr;
// The order of the two appends fixes the outlet numbers that the document's cords refer to: typed
// is 0 and untyped is 1.
void* both_new(symbol*, long, atom*) {
  auto* x = static_cast<t_both*>(object_alloc(g_both));
  if (!x) return nullptr;
  x->typed = outlet_append(x, nullptr, gensym("bang"));
  x->untyped = outlet_append(x, nullptr, nullptr);
  return x;
}
void* both_go(t_both* x) {
  outlet_bang(x->typed);
  outlet_bang(x->untyped);
  outlet_int(x->untyped, 3);
  outlet_float(x->untyped, 2.5);
  atom two[2];
  atom_setlong(&two[0], 1);
  atom_setsym(&two[1], gensym("x"));
  outlet_list(x->untyped, nullptr, 2, two);
  outlet_anything(x->untyped, gensym("whatever"), 2, two);
  // A selector with no atoms, so a zero count and a null vector travel down the cord as well.
  outlet_anything(x->untyped, gensym("loadbang"), 0, nullptr);
  return nullptr;
}
// Registration lasts beyond one test, so a second call returns at once. ATYPE_GIMME matches the
// symbol, count and atoms that both_new takes, and the obex offset is set before any object can be
// allocated.
void init_both() {
  if (g_both) return;
  zubclass* c = class_new("zt.both", to_method(&both_new), nullptr, long(sizeof(t_both)), nullptr,
                          ATYPE_GIMME, 0);
  class_obexoffset_set(c, long(offsetof(t_both, obex)));
  class_addmethod(c, to_method(&both_go), "go", 0);
  class_register(S("box"), c);
  g_both = c;
}

// Cords from a typed and an untyped outlet into inlets 0 and 2 of an object box whose class is
// missing: the placeholder grows the inlets, every cord connects, and everything sent through
// them is swallowed without a word, in the document as loaded and in its copy.
TEST_F(BogusTest, APlaceholderTakesCordsFromAnyOutletAndSwallowsWhatTheyCarry) {
  // Must run before the document is read, or zt.both would be a missing class too and the source
  // box would have no outlets of its own.
  init_both();
  // Both outlets go to inlets 0 and 2. No cord names inlet 1, which must still come into being
  // because 2 lies beyond it.
  const char* doc = R"({"patcher": {"boxes": [
      {"box": {"zubclass": "newobj", "text": "zt.both", "id": "obj-1",
               "patching_rect": [0, 0, 60, 20]}},
      {"box": {"zubclass": "newobj", "text": "zt.gone 1 2", "id": "obj-2",
               "patching_rect": [0, 100, 80, 20]}}],
    "lines": [{"patchline": {"source": ["obj-1", 0], "destination": ["obj-2", 0]}},
              {"patchline": {"source": ["obj-1", 1], "destination": ["obj-2", 0]}},
              {"patchline": {"source": ["obj-1", 0], "destination": ["obj-2", 2]}},
              {"patchline": {"source": ["obj-1", 1], "destination": ["obj-2", 2]}}]}})";
  t_jpatcher* p = read(doc);
  ASSERT_NE(p, nullptr);
  // One row for the one missing class: neither the four cords nor the inlets made for them add
  // any.
  ASSERT_EQ(console_.rows().size(), 1u);
  EXPECT_EQ(console_.rows()[0].text, "zt.gone: No such object");

  // Run on the loaded patcher and again on its copy. A failed ASSERT leaves just this lambda, so
  // the test itself carries on, and SCOPED_TRACE tells which of the two patchers was at fault.
  auto check = [&](t_jpatcher* q) {
    t_jbox* src = jpatcher_getboxfromid(q, S("obj-1"));
    t_jbox* gone = jpatcher_getboxfromid(q, S("obj-2"));
    ASSERT_NE(src, nullptr);
    ASSERT_NE(gone, nullptr);
    // Here the box is a real newobj box and the placeholder is the object inside it, of class
    // jbogus. In the test above the box's own class was missing, and the box itself was a
    // juibogus.
    EXPECT_EQ(gone->b_bogus, 1);
    ASSERT_EQ(object_classname(gone->b_object), S("jbogus"));
    EXPECT_EQ(jbox_numinlets(gone), 3);
    // Adds up the plugged marks of the cords, so a cord that is listed but not connected would
    // bring the sum below 4.
    long plugged = 0;
    for (auto* l = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(q)); l;
         l = jpatchline_get_nextline(l))
      plugged += l->plugged;
    EXPECT_EQ(plugged, 4);
    // Each outlet reaches the placeholder's inlets 0 and 2.
    for (long o = 0; o < 2; ++o) {
      SCOPED_TRACE(o);
      long n = 0;
      // Walks the outlet's own connection list, which is what a message follows, and not the
      // patcher's list of cords. Two entries are expected per outlet, none of them leading to
      // inlet 1.
      for (dll* c = jbox_getoutlet(src, o)->connections; c; c = c->next) {
        EXPECT_TRUE(c->target == jbox_getinlet(gone, 0) || c->target == jbox_getinlet(gone, 2));
        ++n;
      }
      EXPECT_EQ(n, 2);
    }
    console_.clear();
    object_method(src->b_object, S("go"));
    // The streamed row is evaluated when the expectation fails, and then there is at least one
    // row, so index 0 is valid.
    EXPECT_TRUE(console_.rows().empty()) << console_.rows()[0].text;
  };
  {
    SCOPED_TRACE("loaded");
    check(p);
  }
  // Saves the patcher to a dictionary and builds a second one from it, so the grown inlets and the
  // cords have to survive writing and reading. The dictionary is freed before the copy is checked.
  dictionary* out = dictionary_new();
  jpatcher_appendtodictionary(p, out);
  console_.clear();
  t_jpatcher* copy = new_patcher(out);
  object_free(out);
  ASSERT_NE(copy, nullptr);
  {
    SCOPED_TRACE("copy");
    check(copy);
  }
}

TEST_F(BogusTest, UnknownKeysAreWrittenBackUnchanged) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_json(p, R"({"zubclass": "gone", "id": "obj-9", "patching_rect": [5, 6, 70, 22],
      "custom_list": [1, 2.5, "three"], "custom_name": "value", "custom_number": 7})");
  ASSERT_NE(b, nullptr);
  // The box's class is now the placeholder's, so the name the document asked for is kept in an
  // attribute of its own.
  EXPECT_EQ(object_attr_getsym(b, S("realclass")), S("gone"));
  dictionary* out = dictionary_new();
  jbox_appendtodictionary(b, out);
  long ac = 0;
  atom* av = nullptr;
  ASSERT_EQ(dictionary_getatoms(out, S("custom_list"), &ac, &av), ERR_NONE);
  ASSERT_EQ(ac, 3);
  // The values keep their types as well as their order: an integer, a float and a symbol.
  EXPECT_EQ(atom_getlong(&av[0]), 1);
  EXPECT_DOUBLE_EQ(atom_getfloat(&av[1]), 2.5);
  EXPECT_EQ(atom_getsym(&av[2]), S("three"));
  symbol* name = nullptr;
  ASSERT_EQ(dictionary_getsym(out, S("custom_name"), &name), ERR_NONE);
  EXPECT_EQ(name, S("value"));
  long n = 0;
  ASSERT_EQ(dictionary_getlong(out, S("custom_number"), &n), ERR_NONE);
  EXPECT_EQ(n, 7);
  // The known keys stay box attributes, not copies.
  EXPECT_EQ(object_attr_attr_getlong(b, S("patching_rect"), S("bogus")), 0);
  object_free(out);

  // Both messages answer with the class the document named, not the placeholder's. postname writes
  // a symbol through a pointer, helpname a C string into the caller's buffer.
  symbol* post = nullptr;
  object_method(b, S("postname"), &post);
  EXPECT_EQ(post, S("gone"));
  char help[256] = {0};
  object_method(b, S("helpname"), help);
  EXPECT_STREQ(help, "gone");
}

// A name lookup that knows just "metro". It returns 1 after writing the help name, and 0 with the
// output untouched, which sends the caller to its fallback.
int32_t known_help(char* out, const char* name) {
  if (std::strcmp(name, "metro") != 0) return 0;
  std::strcpy(out, "metro-help");
  return 1;
}

TEST_F(BogusTest, TheHelpOfAPlainPlaceholderIsThatOfTheTypedClass) {
  t_jpatcher* p = new_patcher();
  t_jbox* box = add_text(p, "metro 100");
  // Made directly and not by a box, so at first it has no typed text to take a class name from.
  auto* x = static_cast<object*>(object_new(S("box"), S("jbogus")));
  ASSERT_NE(x, nullptr);
  char help[256] = {0};
  object_method(x, S("helpname"), help);
  EXPECT_STREQ(help, "jbogus");  // no box yet
  // The entry "#B" ties the object to its box. From there helpname can reach the text "metro 100",
  // whose first word is the class that was typed.
  object_obex_store(x, S("#B"), reinterpret_cast<object*>(box));
  object_method(x, S("helpname"), help);
  EXPECT_STREQ(help, "jbogus");  // the name table knows nothing
  {
    // With a lookup that knows metro, the answer changes from the placeholder's own class name to
    // "metro-help".
    HookGuard g(file_services().nametab_helpname, &known_help);
    object_method(x, S("helpname"), help);
    EXPECT_STREQ(help, "metro-help");
  }
  // No cord has asked for an inlet, so none has been made.
  EXPECT_EQ(inlet_count(x), 0);
  object_free(x);
}

// Prints the index as it arrives, counting from 0, while the default description counts inlets and
// outlets from 1.
void* described_assist(object*, void*, long kind, long index, char* text) {
  std::snprintf(text, ASSIST_STRING_MAX, "%s %ld", kind == ASSIST_INLET ? "in" : "out", index);
  return nullptr;
}
// Fills the buffer to its last byte, so whatever the caller puts in front makes the whole too
// long.
void* huge_assist(object*, void*, long, long, char* text) {
  std::memset(text, 'a', ASSIST_STRING_MAX - 1);
  text[ASSIST_STRING_MAX - 1] = 0;
  return nullptr;
}
// Sets 1 for inlet 0 and 0 for the others. As the test's flag starts at 9, either value shows that
// this was called.
void* hot_inlet(object*, void*, long index, char* flag) {
  *flag = index == 0 ? 1 : 0;
  return nullptr;
}

TEST_F(BogusTest, DefaultAssistance) {
  // A box's description names its class; the placeholder takes bang, int, float, list and
  // anything, and the list stops after four names.
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_json(p, R"({"zubclass": "absent", "patching_rect": [0, 0, 80, 20]})");
  // Starts at 9 so that the 0 expected below proves the flag was written.
  char flag = 9;
  EXPECT_EQ(assist(b, ASSIST_INLET, 0, &flag), "juibogus inlet 1 (bang,int,float,list...)");
  EXPECT_EQ(flag, 0);
  // An inlet made on demand lists no messages, so the description ends after the number and a
  // space.
  jbogus_makeinlet(b, 1);
  EXPECT_EQ(assist(b, ASSIST_INLET, 1), "juibogus inlet 2 ");
  jbogus_makeoutlet(b, 0);
  EXPECT_EQ(assist(b, ASSIST_OUTLET, 0), "juibogus outlet 1 ");
  jbox_set_varname(b, S("thing"));
  EXPECT_EQ(assist(b, ASSIST_INLET, 0), "juibogus (thing) inlet 1 (bang,int,float,list...)");
  // Kind 7 is neither inlet nor outlet, and the text stays empty.
  EXPECT_EQ(assist(b, 7, 0), "");

  // Typed inlets and outlets name their type; a class with fewer messages lists them all.
  t_jbox* t = add_at(p, 0, 50);
  EXPECT_EQ(assist(t, ASSIST_INLET, 0), "testbox inlet 1 (int,anything,sendbox)");
}

TEST_F(BogusTest, APlaceholderMakesOnlyTheInletsAndOutletsABoxCouldHave) {
  // A cord numbered far beyond any box's is refused at once instead of having the placeholder
  // make millions of outlets one by one; within the bound they are made up to the cord's.
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_json(p, R"({"zubclass": "absent", "patching_rect": [0, 0, 80, 20]})");
  EXPECT_EQ(jbogus_makeoutlet(b, 3333333), nullptr);
  EXPECT_EQ(jbogus_makeinlet(b, 3333333), nullptr);
  // Index 4095 is the last one allowed. Making it creates outlets 0 to 4095, 4096 in all, and the
  // next index is refused.
  EXPECT_NE(jbogus_makeoutlet(b, 4095), nullptr);
  EXPECT_EQ(outlet_count(jbox_getobject(b)), 4096);
  EXPECT_EQ(jbogus_makeoutlet(b, 4096), nullptr);
  EXPECT_NE(jbogus_makeinlet(b, 9), nullptr);
}

TEST_F(BogusTest, AnObjectsOwnAssistanceFollowsTheDescription) {
  // The class is never registered; its object is allocated straight from the class pointer. The
  // extra 64 bytes leave room behind the header.
  zubclass* c = class_new("assisted", nullptr, nullptr, long(sizeof(object) + 64), nullptr, 0);
  class_addmethod(c, zub::to_method(&described_assist), "assist", ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&hot_inlet), "inletinfo", ATYPE_CANT, 0);
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 0, 0);
  auto* o = static_cast<object*>(object_alloc(c));
  // The box's real object is set aside while o takes its place. It must go back before o is freed,
  // or the box would be left pointing at freed memory.
  object* saved = b->b_object;
  b->b_object = o;
  char flag = 9;
  EXPECT_EQ(assist(b, ASSIST_INLET, 0, &flag), "assisted: in 0");
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(assist(b, ASSIST_OUTLET, 1, &flag), "assisted: out 1");
  jbox_set_varname(b, S("named"));
  EXPECT_EQ(assist(b, ASSIST_INLET, 1, &flag), "assisted (named): in 1");
  EXPECT_EQ(flag, 0);

  // An object that fills its whole buffer is cut to the caller's.
  class_addmethod(c, zub::to_method(&huge_assist), "assist", ATYPE_CANT, 0);
  // The class and scripting name come first, so the 'a's no longer fit. The result fills the
  // caller's buffer up to its terminator.
  const std::string cut = assist(b, ASSIST_INLET, 0);
  EXPECT_EQ(cut.size(), size_t(ASSIST_STRING_MAX - 1));
  b->b_object = saved;
  object_free(o);
}

t_jsurface* g_surface = nullptr;
// What the hook below hands to painting code. It is set just for the placeholder's paint and
// cleared once the context is destroyed.
t_jgraphics* g_context = nullptr;
t_jgraphics* graphics(object*) {
  return g_context;
}

// Counts the pixels with any alpha at all. It measures drawing only on a surface that started out
// transparent, so the surface is cleared between checks.
long ink(t_jsurface* s) {
  long n = 0;
  for (long y = 0; y < jgraphics_image_surface_get_height(s); ++y)
    for (long x = 0; x < jgraphics_image_surface_get_width(s); ++x) {
      t_jrgba c{};
      jgraphics_image_surface_get_pixel(s, x, y, &c);
      if (c.alpha > 0) ++n;
    }
  return n;
}

TEST_F(BogusTest, FittedTextTakesTheLargestSizeThatFits) {
  t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 300, 80);
  t_jgraphics* g = jgraphics_create(s);
  t_rect wide{0, 0, 300, 80};
  // The last two numbers are the smallest and largest sizes to try. Short text in a wide rectangle
  // gets the largest, 24.
  EXPECT_EQ(gfx::textbox_size(g, "(abc)", wide, "Arial", 0, 1, 0.1, 10, 24), 24);
  t_rect narrow{0, 0, 120, 40};
  const double mid = gfx::textbox_size(g, "(a longer name)", narrow, "Arial", 0, 1, 0.1, 10, 24);
  EXPECT_GT(mid, 10);
  EXPECT_LT(mid, 24);
  t_rect tiny{0, 0, 30, 10};
  // Text that does not fit even at size 10 gives 0, not the smallest size. A range with its ends
  // swapped, 24 to 10, gives 0 as well.
  EXPECT_EQ(
      gfx::textbox_size(g, "(far too long to fit anywhere)", tiny, "Arial", 0, 1, 0.1, 10, 24), 0);
  EXPECT_EQ(gfx::textbox_size(g, "x", wide, "Arial", 0, 1, 0.1, 24, 10), 0);

  t_jrgba grey{0.4, 0.4, 0.4, 1};
  // A size of 0 means nothing is drawn, so text that cannot fit leaves the surface blank.
  jgraphics_textbox(g, "(far too long to fit anywhere)", &tiny, &grey, 9, "Arial", 0, 1, 0.1, 10,
                    24);
  EXPECT_EQ(ink(s), 0);
  jgraphics_textbox(g, "(abc)", &wide, &grey, 9, "Arial", 0, 1, 0.1, 10, 24);
  EXPECT_GT(ink(s), 50);

  // A placeholder box paints its frame, hatching and label.
  jgraphics_image_surface_clear(s, 0, 0, 300, 80);
  g_surface = s;
  g_context = g;
  {
    // While the guard lives, a view's graphics are the test's own context, so the box's paint ends
    // up in s where ink can count it.
    HookGuard h(patcher::view_services().view_graphics, &graphics);
    t_jpatcher* p = new_patcher();
    t_jbox* b = add_json(p, R"({"zubclass": "missingbox", "patching_rect": [0, 0, 200, 60]})");
    object* view = add_view(p);
    object_method(b, S("paint"), view);
  }
  // The box covers 12000 pixels, so 500 asks for more than a few stray marks while leaving the
  // exact drawing open.
  EXPECT_GT(ink(s), 500);
  jgraphics_destroy(g);
  jgraphics_surface_destroy(s);
  g_context = nullptr;
  g_surface = nullptr;
}

}  // namespace
}  // namespace zub::test
