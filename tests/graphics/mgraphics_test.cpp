/*
 * Drives the drawing object, its patterns, paths and svg images through messages, and checks the
 * outcome in the pixels of the object's surface or in the atoms that queries return. In the
 * fixture, make builds an object from a list of arguments, send delivers a message without an
 * answer, and ask returns a query's code and leaves its result in an atom. The classes have to be
 * registered before the first make, which the suite's setup does once. An object handed back in an
 * atom belongs to the test: floats frees an array after reading it, and other objects go into an
 * Obj.
 */
#include "graphics/vector/mgraphics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "graphics/context.h"
#include "graphics/path.h"
#include "graphics/sketch/sketch.h"
#include "graphics/surface.h"
#include "graphics/toolkit.h"
#include "kernel/containers/atomarray.h"
#include "kernel/files/filetypes.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/runtime/types.h"
#include "graphics/paint.h"
#include "kernel/system/sysmem.h"
#include "tests/graphics/drawing.h"
#include "graphics/services.h"
#include "tests/support/hook_guard.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {

// An argument of a message: a number, a symbol or an object.
struct Arg {
  atom a;
  // The constructors are implicit so that a braced list can mix kinds of argument. The C++ type
  // picks the atom type: 1 becomes a long atom and 1.0 a float atom, and a string literal prefers
  // the const char* overload over void*.
  Arg(double v) { atom_setfloat(&a, v); }
  Arg(int v) { atom_setlong(&a, v); }
  Arg(const char* s) { atom_setsym(&a, gensym(s)); }
  Arg(void* o) { atom_setobj(&a, o); }
};

// The atoms end up contiguous, as the typed calls need them. Callers keep the vector in a local
// variable because data() is valid only while it lives. An empty list gives a count of 0.
std::vector<atom> args(std::initializer_list<Arg> list) {
  std::vector<atom> out;
  for (const Arg& x : list) out.push_back(x.a);
  return out;
}

// unique_ptr does not call its deleter for a null pointer, so a creation that failed is not passed
// to object_free.
struct ObjectRelease {
  void operator()(void* o) const { object_free(o); }
};
using Obj = std::unique_ptr<void, ObjectRelease>;

class Mgraphics : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mgraphics_initclass(); }

  static Obj make(std::initializer_list<Arg> list, const char* cls = "mgraphics") {
    std::vector<atom> a = args(list);
    return Obj(object_new_typed(gensym("nobox"), gensym(cls), long(a.size()), a.data()));
  }
  static void send(void* x, const char* sel, std::initializer_list<Arg> list = {}) {
    std::vector<atom> a = args(list);
    object_method_typed(x, gensym(sel), long(a.size()), a.data(), nullptr);
  }
  // The answer of a query: its code, and the atom it returned.
  static long ask(void* x, const char* sel, atom* rv, std::initializer_list<Arg> list = {}) {
    std::vector<atom> a = args(list);
    // Overwrites whatever the last query left in the atom. If this query sets nothing, floats sees
    // a long and returns an empty list instead of following a pointer to an array it has already
    // freed.
    atom_setlong(rv, 12345);
    return long(object_method_typed(x, gensym(sel), long(a.size()), a.data(), rv));
  }
  // The floats of a returned atomarray (freed).
  static std::vector<double> floats(atom* rv) {
    std::vector<double> out;
    // An answer of another type gives an empty list, so the caller's comparison fails instead of
    // the cast reading something that is not an array.
    if (atom_gettype(rv) != ATYPE_OBJECT) return out;
    auto* arr = static_cast<atomarray*>(atom_getobj(rv));
    long n = 0;
    atom* av = nullptr;
    atomarray_getatoms(arr, &n, &av);
    for (long i = 0; i < n; ++i) out.push_back(atom_getfloat(av + i));
    // The values have been copied out by now. The atom still holds the pointer, so it must not be
    // read again until another query has filled it.
    object_free(arr);
    return out;
  }
  static t_jgraphics* g(void* x) { return zub::gfx::mgraphics_context(static_cast<t_mgraphics*>(x)); }
  static Rgba8 at(void* x, long px, long py) {
    return pixel(zub::gfx::mgraphics_surface(static_cast<t_mgraphics*>(x)), px, py);
  }
};

TEST_F(Mgraphics, SizesOfTheOwnSurface) {
  // One number gives a square, no numbers give 64 by 64, and a side of 0 is raised to 1.
  struct Case {
    std::vector<atom> a;
    long w, h;
  } cases[] = {{args({1}), 1, 1}, {args({0, 0}), 1, 1}, {args({300}), 300, 300},
               {args({20, 30}), 20, 30}, {{}, 64, 64}};
  for (Case& c : cases) {
    // Built without make, because the arguments are already a vector and make takes only a braced
    // list.
    Obj x(object_new_typed(gensym("nobox"), gensym("mgraphics"), long(c.a.size()), c.a.data()));
    ASSERT_TRUE(x);
    t_jsurface* s = zub::gfx::mgraphics_surface(static_cast<t_mgraphics*>(x.get()));
    EXPECT_EQ(jgraphics_image_surface_get_width(s), c.w);
    EXPECT_EQ(jgraphics_image_surface_get_height(s), c.h);
  }
}

TEST_F(Mgraphics, RelativeArcIsCentredOnTheArea) {
  Obj x = make({200, 100});
  object_attr_setlong(x.get(), gensym("relative_coords"), 1);
  // The area is 200 by 100, so the relative origin falls on pixel (100, 50) and a radius of 1
  // becomes 50 pixels, half the height.
  send(x.get(), "arc", {0, 0, 1, 0, 3.14159});
  send(x.get(), "fill");
  EXPECT_EQ(at(x.get(), 100, 90), kBlack);  // the lower half of a circle of radius 50
  // This pixel lies 48 left of the centre and 2 below it, about 48.04 away and so just inside the
  // radius of 50. At (155, 52) the distance is over 55, which is outside even though the area
  // reaches x = 200.
  EXPECT_EQ(at(x.get(), 52, 52), kBlack);
  EXPECT_EQ(at(x.get(), 100, 40).a, 0);
  EXPECT_EQ(at(x.get(), 155, 52).a, 0);
  EXPECT_EQ(at(x.get(), 145, 52), kBlack);
  // Values come back through the inverse mapping; with a height of 0 numbers pass unchanged.
  send(x.get(), "move_to", {0.5, -0.5});
  atom rv;
  ASSERT_EQ(ask(x.get(), "get_current_point", &rv), 0);
  std::vector<double> p = floats(&rv);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_NEAR(p[0], 0.5, 1e-4);
  EXPECT_NEAR(p[1], -0.5, 1e-4);
  int32_t flat[2] = {100, 0};
  // Relative coordinates are still switched on here, so it is the height of 0 alone that turns the
  // mapping off.
  object_attr_setlong_array(x.get(), gensym("size"), 2, flat);
  send(x.get(), "move_to", {3, 4});
  ASSERT_EQ(ask(x.get(), "get_current_point", &rv), 0);
  p = floats(&rv);
  EXPECT_EQ(p, (std::vector<double>{3, 4}));
}

TEST_F(Mgraphics, DispatcherChecksArgumentsAndContext) {
  Obj x = make({40, 40});
  RecordingConsole console;
  send(x.get(), "move_to", {0, 0});
  send(x.get(), "line_to", {10});
  EXPECT_TRUE(console.has(1, "mgraphics: not enough arguments for line_to"));
  // The surplus third number is ignored and the first two are used, so the current point becomes
  // (10, 20).
  send(x.get(), "line_to", {10, 20, 30});
  atom rv;
  ASSERT_EQ(ask(x.get(), "get_current_point", &rv), 0);
  EXPECT_EQ(floats(&rv), (std::vector<double>{10, 20}));
  // Calling the function directly skips the object's own message lookup, so the unknown name
  // reaches the dispatcher's check.
  mgraphics_call_jgraphics_method(static_cast<t_mgraphics*>(x.get()), gensym("nosuch"), 0, nullptr);
  EXPECT_TRUE(console.has(1, "mgraphics: nosuch is an unrecognized method"));
  // A number that is not finite draws as 0.
  send(x.get(), "move_to", {std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()});
  ASSERT_EQ(ask(x.get(), "get_current_point", &rv), 0);
  // The current point was (10, 20) before, so reading (0, 0) shows that the move took place with
  // both values replaced, not that the message was dropped.
  EXPECT_EQ(floats(&rv), (std::vector<double>{0, 0}));
  // An owner's object has no context until the owner gives it one: drawing reports it and the
  // queries answer -1.
  Obj owner = make({}, "mgraphics_path");
  // The owner is passed as the creation argument. It is declared first, so it is destroyed after
  // the object that refers to it.
  Obj y = make({owner.get()});
  send(y.get(), "move_to", {1, 2});
  EXPECT_TRUE(console.has(1, "mgraphics: no jgraphics context"));
  for (const char* q : {"get_matrix", "get_current_point", "fill_extents", "get_line_cap",
                        "get_line_join", "get_line_width", "user_to_device", "device_to_user",
                        "copy_path", "font_extents"}) {
    SCOPED_TRACE(q);
    EXPECT_EQ(ask(y.get(), q, &rv), -1);
  }
  // Here both the context and the y argument are absent, and the console still gets the message
  // about the arguments.
  EXPECT_EQ(ask(y.get(), "in_fill", &rv, {1}), -1);
  EXPECT_TRUE(console.has(1, "mgraphics: in_fill needs x and y args"));
}

TEST_F(Mgraphics, AutofillFillsShapesAtOnce) {
  Obj x = make({20, 20});
  send(x.get(), "rectangle", {0, 0, 10, 10});
  EXPECT_EQ(at(x.get(), 5, 5).a, 0);
  atom rv;
  // Without autofill the rectangle only extends the path: the pixel stays clear, yet the point
  // already counts as inside the fill.
  ASSERT_EQ(ask(x.get(), "in_fill", &rv, {5, 5}), 0);
  EXPECT_EQ(atom_getlong(&rv), 1);
  // Drops the first rectangle, so the black pixel below can only come from the one added with
  // autofill on.
  send(x.get(), "new_path");
  object_attr_setlong(x.get(), gensym("autofill"), 1);
  send(x.get(), "rectangle", {0, 0, 10, 10});
  EXPECT_EQ(at(x.get(), 5, 5), kBlack);
  EXPECT_EQ(at(x.get(), 15, 15).a, 0);
}

TEST_F(Mgraphics, LineSettingsByName) {
  Obj x = make({20, 20});
  atom rv;
  // The order of the rows matters. Each unknown name follows a valid setting other than the
  // default, so the answers butt and miter show that it resets the value and does not keep the old
  // one.
  struct Case {
    const char* set;
    const char* value;
    const char* get;
    const char* answer;
  } cases[] = {{"set_line_cap", "round", "get_line_cap", "round"},
               {"set_line_cap", "foo", "get_line_cap", "butt"},
               {"set_line_cap", "square", "get_line_cap", "square"},
               {"set_line_join", "bevel", "get_line_join", "bevel"},
               {"set_line_join", "foo", "get_line_join", "miter"}};
  for (const Case& c : cases) {
    send(x.get(), c.set, {c.value});
    ASSERT_EQ(ask(x.get(), c.get, &rv), 0);
    EXPECT_EQ(atom_getsym(&rv), gensym(c.answer)) << c.set << " " << c.value;
  }
  send(x.get(), "set_dash", {4, 2});
  EXPECT_EQ(g(x.get())->state->dash_count, 2);
  // The previous call left a count of 2, so the 0 shows that a dash of two zeros switches dashing
  // off.
  send(x.get(), "set_dash", {0, 0});
  EXPECT_EQ(g(x.get())->state->dash_count, 0);
  send(x.get(), "set_line_width", {3});
  ASSERT_EQ(ask(x.get(), "get_line_width", &rv), 0);
  EXPECT_EQ(atom_getfloat(&rv), 3);
  send(x.get(), "select_font_face", {"Arial", "bold", "italic"});
  EXPECT_TRUE(g(x.get())->state->font.font.isBold());
  EXPECT_TRUE(g(x.get())->state->font.font.isItalic());
  // The styles of a new selection replace the earlier ones, so bold is gone because it is not
  // named again.
  send(x.get(), "select_font_face", {"Arial", "italic"});
  EXPECT_FALSE(g(x.get())->state->font.font.isBold());
  EXPECT_TRUE(g(x.get())->state->font.font.isItalic());
}

TEST_F(Mgraphics, TransformsAndPointConversions) {
  Obj x = make({100, 100});
  send(x.get(), "translate", {10, 5});
  atom rv;
  ASSERT_EQ(ask(x.get(), "user_to_device", &rv, {1, 2}), 0);
  EXPECT_EQ(floats(&rv), (std::vector<double>{11, 7}));
  // With the translation of (10, 5) undone, x is 11 - 10 = 1 and the absent y gives 0 - 5 = -5.
  ASSERT_EQ(ask(x.get(), "device_to_user", &rv, {11}), 0);  // y missing: 0
  EXPECT_EQ(floats(&rv), (std::vector<double>{1, -5}));
  ASSERT_EQ(ask(x.get(), "get_matrix", &rv), 0);
  EXPECT_EQ(floats(&rv), (std::vector<double>{1, 0, 0, 1, 10, 5}));
  // The new matrix replaces the current one and is not combined with it: the offsets 10 and 5 are
  // gone from the answer.
  send(x.get(), "set_matrix", {2, 0, 0, 2, 0, 0});
  ASSERT_EQ(ask(x.get(), "get_matrix", &rv), 0);
  EXPECT_EQ(floats(&rv), (std::vector<double>{2, 0, 0, 2, 0, 0}));
}

TEST_F(Mgraphics, LinearPatternPaintsAGradient) {
  Obj x = make({20, 100});
  atom rv;
  ASSERT_EQ(ask(x.get(), "pattern_create_linear", &rv, {0, 0, 0, 100}), 0);
  // The query hands over a new pattern object, which this Obj frees.
  Obj pattern(atom_getobj(&rv));
  ASSERT_EQ(object_classname(pattern.get()), gensym("mgraphics_pattern"));
  send(pattern.get(), "add_color_stop_rgba", {0, 1, 0, 0, 1});
  send(pattern.get(), "add_color_stop_rgba", {1, 0, 0, 1, 1});
  send(x.get(), "set_source", {pattern.get()});
  send(x.get(), "paint");
  // A pixel takes the colour near its centre, so row 0 is about 0.5 percent along the gradient and
  // not pure red. Row 50 is at about 50.5 percent, where red is near 126, within the tolerance
  // around 128.
  const Rgba8 top = at(x.get(), 10, 0), bottom = at(x.get(), 10, 99), middle = at(x.get(), 10, 50);
  EXPECT_GE(top.r, 250);
  EXPECT_LE(top.b, 5);
  EXPECT_LE(bottom.r, 5);
  EXPECT_GE(bottom.b, 250);
  EXPECT_NEAR(middle.r, 128, 6);
  EXPECT_NEAR(middle.b, 128, 6);
  send(pattern.get(), "set_extend", {"foo"});
  ASSERT_EQ(ask(pattern.get(), "get_extend", &rv), 0);
  EXPECT_EQ(atom_getsym(&rv), gensym("none"));
  send(pattern.get(), "set_extend", {"reflect"});
  ASSERT_EQ(ask(pattern.get(), "get_extend", &rv), 0);
  EXPECT_EQ(atom_getsym(&rv), gensym("reflect"));
  ASSERT_EQ(ask(pattern.get(), "get_type", &rv), 0);
  EXPECT_EQ(atom_getsym(&rv), gensym("linear"));
  // An object without a pattern answers -1.
  Obj empty = make({}, "mgraphics_pattern");
  for (const char* q : {"get_type", "get_extend", "get_matrix"}) EXPECT_EQ(ask(empty.get(), q, &rv), -1);
  // Creation messages need arguments.
  EXPECT_EQ(ask(x.get(), "pattern_create_rgba", &rv), -1);
}

TEST_F(Mgraphics, PathsComeBackAsObjects) {
  Obj x = make({20, 20});
  send(x.get(), "rectangle", {2, 2, 6, 6});
  atom rv;
  ASSERT_EQ(ask(x.get(), "copy_path", &rv), 0);
  Obj path(atom_getobj(&rv));
  send(x.get(), "new_path");
  send(x.get(), "append_path", {path.get()});
  // A symbol that is no path object adds nothing: the extents below are still those of the one
  // rectangle, from (2, 2) to (2 + 6, 2 + 6).
  send(x.get(), "append_path", {"notapath"});
  ASSERT_EQ(ask(x.get(), "fill_extents", &rv), 0);
  EXPECT_EQ(floats(&rv), (std::vector<double>{2, 2, 8, 8}));
}

// The square is filled with opaque black. It turns red only where SvgTextAndObjects maps black to
// red through the svg object.
const char* kRedSquare =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
    "<rect width=\"10\" height=\"10\" fill=\"#000000\"/></svg>";

TEST_F(Mgraphics, SvgTextAndObjects) {
  TempPaths paths;
  Obj x = make({20, 20});
  // The same message takes svg source text or, as with nosuch.svg below, a file name.
  send(x.get(), "svg_render", {kRedSquare});
  EXPECT_EQ(at(x.get(), 5, 5), kBlack);
  EXPECT_EQ(at(x.get(), 15, 15).a, 0);
  RecordingConsole console;
  send(x.get(), "svg_render", {"nosuch.svg"});
  EXPECT_TRUE(console.has(1, "could not locate svg file: nosuch.svg"));
  // Fitted into a rectangle, remapped by an svg object.
  Obj svg = make({kRedSquare}, "mgraphics_svg");
  atom rv;
  long n = 0;
  atom* av = nullptr;
  ASSERT_EQ(object_attr_getvalueof(svg.get(), gensym("size"), &n, &av), 0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(atom_getfloat(av), 10);
  // The attribute's values come back in memory that the caller has to free.
  sysmem_freeptr(av);
  EXPECT_EQ(object_attr_getlong(svg.get(), gensym("loaded")), 1);
  send(svg.get(), "mapcolor", {0, 0, 0, 1, 1, 0, 0});  // seven numbers: nothing
  Obj y = make({20, 20});
  // The 10 by 10 picture is stretched over 20 by 20, so it now covers (15, 15), which the unscaled
  // drawing above left clear.
  send(y.get(), "svg_render", {svg.get(), 0, 0, 20, 20});
  EXPECT_EQ(at(y.get(), 15, 15), kBlack);
  // Eight numbers make two colours of four components each, the one to replace and its
  // replacement: opaque black becomes opaque red. The original colours are kept, since mapreset
  // brings the black back.
  send(svg.get(), "mapcolor", {0, 0, 0, 1, 1, 0, 0, 1});
  send(y.get(), "svg_render", {svg.get(), 0, 0, 20, 20});
  EXPECT_EQ(at(y.get(), 15, 15), kRed);
  send(svg.get(), "mapreset");
  send(y.get(), "svg_render", {svg.get(), 0, 0, 20, 20, 1.0});
  EXPECT_EQ(at(y.get(), 15, 15), kBlack);
  (void)rv;
}

TEST_F(Mgraphics, RedrawReachesTheOwnersBox) {
  // Static because a lambda converted to a plain function pointer cannot capture a local variable.
  static void* redrawn = nullptr;
  HookGuard hook(zub::gfx::draw_services().jbox_redraw, +[](object* box) { redrawn = box; });
  Obj owner = make({}, "mgraphics_path");
  Obj y = make({owner.get()});
  send(y.get(), "redraw");
  EXPECT_EQ(redrawn, owner.get());
  // Cleared so that the last check sees only what the object without an owner does.
  redrawn = nullptr;
  Obj own = make({8, 8});
  send(own.get(), "redraw");  // no owner: nothing
  EXPECT_EQ(redrawn, nullptr);
}

// A stand-in for a matrix of the matrix library: it answers its image surface.
struct FakeMatrix {
  // The object header has to come first, because the same pointer is used both as an object and as
  // a FakeMatrix.
  object ob;
  // Borrowed: the Canvas in the test owns the surface, and the class is created without a free
  // function that would release it.
  t_jsurface* surface;
};

void* fake_matrix_surface(FakeMatrix* m) { return m->surface; }

TEST_F(Mgraphics, MatrixImagesByName) {
  // A static initialiser runs once per process, so the class is not registered again if the test
  // is repeated.
  static zubclass* c = [] {
    zubclass* k = class_new("mgraphics_test_matrix", nullptr, nullptr, sizeof(FakeMatrix), nullptr, 0);
    zub::add_direct<&fake_matrix_surface>(k, "get_image_surface");
    class_register(gensym("nobox"), k);
    return k;
  }();
  auto* m = static_cast<FakeMatrix*>(object_alloc(c));
  Canvas img(4, 4);
  jgraphics_set_source_rgba(img.g.get(), 0, 0, 1, 1);
  jgraphics_paint(img.g.get());
  // Set before the object is registered, so whoever finds it by name gets a valid surface.
  m->surface = img.surface.get();
  object_register(gensym("kyvern"), gensym("mgtest_m1"), m);
  Obj x = make({8, 8});
  send(x.get(), "image_surface_draw", {"kyv_matrix", "mgtest_m1"});
  // The 4 by 4 image is drawn unscaled at the origin and covers pixels 0 to 3, which leaves (6, 6)
  // clear for the scaled drawing below.
  EXPECT_EQ(at(x.get(), 2, 2), kBlue);
  EXPECT_EQ(at(x.get(), 6, 6).a, 0);
  // The part (2, 2, 2, 2) scaled into (4, 4, 4, 4).
  send(x.get(), "image_surface_draw", {"kyv_matrix", "mgtest_m1", 2, 2, 2, 2, 4, 4, 4, 4});
  EXPECT_EQ(at(x.get(), 6, 6), kBlue);
  // A name nothing is registered under gives no image.
  Obj y = make({8, 8});
  send(y.get(), "image_surface_draw", {"mgtest_none"});
  EXPECT_EQ(at(y.get(), 2, 2).a, 0);
  // The name is removed before the object is freed, so no lookup can return a dangling pointer.
  object_unregister(m);
  object_free(m);
}

// Any other name is an image file along the search path, read by an image object made for the
// one call; a file that is not there draws nothing and says so.
TEST_F(Mgraphics, ImageFilesByName) {
  sketch_init();
  TempPaths paths;
  Canvas img(4, 4);
  jgraphics_set_source_rgba(img.g.get(), 1, 0, 0, 1);
  jgraphics_paint(img.g.get());
  // An assertion, because without the file on disk the pixel checks below would fail for an
  // unrelated reason.
  ASSERT_EQ(jgraphics_image_surface_writepng(img.surface.get(), "mgtest_red.png", paths.id(), 0), 0);
  // The image's premultiplied surface gives red (255 * 255) >> 8.
  const Rgba8 red{254, 0, 0, 255};
  Obj x = make({8, 8});
  send(x.get(), "image_surface_draw", {"mgtest_red.png"});
  EXPECT_EQ(at(x.get(), 2, 2), red);
  EXPECT_EQ(at(x.get(), 6, 6).a, 0);
  // Placed at (4, 4), the 4 by 4 image covers pixels 4 to 7, so (6, 6) changes from clear to red.
  send(x.get(), "set_source_surface", {"mgtest_red.png", 4, 4});
  send(x.get(), "paint");
  EXPECT_EQ(at(x.get(), 6, 6), red);

  RecordingConsole console;
  // A fresh object, since the first one already has red at (2, 2) and could not show that nothing
  // was drawn.
  Obj y = make({8, 8});
  send(y.get(), "image_surface_draw", {"mgtest_missing.png"});
  EXPECT_EQ(at(y.get(), 2, 2).a, 0);
  EXPECT_TRUE(console.has(1, "sketch_image: can't find file mgtest_missing.png"));
}

}  // namespace
}  // namespace zub::test
