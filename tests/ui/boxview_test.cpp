// Boxes that show a patcher view: the record a box gets when its object says it can show one,
// the patcher's question whether it shows in its box, the eight view attributes (saved values kept until the box is ready, bad ones refused), the
// box sizes swapped as the view is shown and hidden, the size cache, and the plug-in box's
// smaller set. Boxes of a test class with the box-view flag stand for the classes that show
// views.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/containers/attrargs.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/dragsteps.h"
#include "patcher/records.h"
#include "patcher/services.h"
#include "tests/support/atoms.h"
#include "tests/ui/ui_fixture.h"
#include "ui/boxview/jboxview.h"

namespace zub::test {
namespace {

struct t_bvbox {
  t_jbox b;
};
zubclass* g_bvbox = nullptr;
zubclass* g_bvplugin = nullptr;
int g_bv_defaultsize_calls = 0;

void* bvbox_make(zubclass* c, long argc, atom* argv) {
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  if (!d || !c) return nullptr;
  auto* x = static_cast<t_bvbox*>(object_alloc(c));
  if (!x) return nullptr;
  jbox_new(&x->b, 0, argc, argv);
  attr_dictionary_process(x, d);
  jbox_ready(&x->b);
  return x;
}
void* bvbox_new(symbol*, long argc, atom* argv) {
  return bvbox_make(g_bvbox, argc, argv);
}
void* bvplugin_new(symbol*, long argc, atom* argv) {
  return bvbox_make(g_bvplugin, argc, argv);
}
void bvbox_free(t_bvbox* x) {
  jbox_free(&x->b);
}
long bvbox_candisplayview(t_bvbox*) {
  return 1;
}
void* bvbox_getdefaultsize(t_bvbox*, double* patching, double* presentation) {
  ++g_bv_defaultsize_calls;
  patching[0] = 200;
  patching[1] = 150;
  presentation[0] = 180;
  presentation[1] = 120;
  return nullptr;
}

zubclass* bvbox_class(const char* name, method mnew) {
  zubclass* c = class_new(name, mnew, zub::to_method(&bvbox_free), long(sizeof(t_bvbox)), nullptr,
                          ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, JBOX_CONTAINEDVIEW);
  class_addmethod(c, zub::direct_method<&bvbox_candisplayview>(), "candisplayview", ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&bvbox_getdefaultsize), "boxview_getdefaultsize", ATYPE_CANT,
                  0);
  class_register(gensym("box"), c);
  return c;
}

class BoxViewTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    static bool classes = [] {
      g_bvbox = bvbox_class("bvtestbox", zub::to_method(&bvbox_new));
      g_bvplugin = bvbox_class("vst~", zub::to_method(&bvplugin_new));
      return true;
    }();
    (void)classes;
    saved_view_ = zub::patcher::view_services();
    ui::install_jboxview();
    g_bv_defaultsize_calls = 0;
  }
  void TearDown() override {
    ViewTest::TearDown();
    zub::patcher::view_services() = saved_view_;
  }
  t_jbox* box(const std::string& more, const char* cls = "bvtestbox") {
    if (!p_) p_ = new_patcher();
    return add_json(p_, std::string(R"({"zubclass": ")") + cls +
                            R"(", "patching_rect": [10, 10, 60, 20])" +
                            (more.empty() ? "" : ", " + more) + "}");
  }
  static t_rect rect(t_jbox* b) {
    t_rect r{};
    jbox_get_patching_rect(b, &r);
    return r;
  }
  static void set_visible(t_jbox* b, long on) {
    object_attr_setlong(b, gensym("viewvisibility"), on);
    // What the box's views do when they hear of the change.
    ui::jboxview_viewvisibilitychanged(b);
  }

  t_jpatcher* p_ = nullptr;
  zub::patcher::ViewServices saved_view_{};
};

TEST_F(BoxViewTest, SavedValuesComeBackOnceTheBoxIsReadyAndBadOnesAreRefused) {
  t_jbox* b = box(R"("viewvisibility": 1, "offset": [5, 7], "border": 1, "bgmode": 2,
                     "enablehscroll": 1, "clickthrough": "yes")");
  ASSERT_NE(b, nullptr);
  ASSERT_NE(ui::jbox_get_jboxview(b), nullptr);
  EXPECT_EQ(object_attr_getlong(b, gensym("viewvisibility")), 1);
  EXPECT_EQ(ui::jboxview_display_containingview(b), 1);
  double off[2] = {0, 0};
  object_attr_getdouble_array(b, gensym("offset"), 2, off);
  EXPECT_EQ(off[0], 5);
  EXPECT_EQ(off[1], 7);
  EXPECT_EQ(object_attr_getlong(b, gensym("border")), 1);
  EXPECT_EQ(object_attr_getlong(b, gensym("bgmode")), 2);
  EXPECT_EQ(object_attr_getlong(b, gensym("enablehscroll")), 1);
  EXPECT_EQ(object_attr_getlong(b, gensym("clickthrough")), 0) << "text is no setting";
  bool told = false;
  for (const std::string& row : named_.rows())
    told |= row.find("clickthrough") != std::string::npos;
  EXPECT_TRUE(told) << "the refused value is reported";
  void* cache = nullptr;
  object_obex_lookup(b, gensym("cached_jboxview_attributes"), &cache);
  EXPECT_EQ(cache, nullptr) << "the saved values are let go once applied";

  // Written back with the box, the eight attributes travel by name.
  dictionary* d = dictionary_new();
  ui::jboxview_dictionary_appendattributes(b, d);
  for (const char* name : {"viewvisibility", "offset", "clickthrough", "lockeddragscroll",
                           "enablehscroll", "enablevscroll", "bgmode", "border"})
    EXPECT_TRUE(dictionary_hasentry(d, gensym(name))) << name;
  object_free(d);
}

// The patcher's own question (the workspace, the writer and the drop steps ask it): is a
// patcher shown inside its box? The box's view record answers, not a method of the box.
TEST_F(BoxViewTest, APatcherIsDisplayedInItsBoxWhileTheBoxShowsItsView) {
  t_jbox* b = box(R"("viewvisibility": 1)");
  ASSERT_NE(b, nullptr);
  t_jpatcher* inner = new_patcher();
  EXPECT_EQ(jpatcher_is_displayedinbox(inner), 0) << "no box holds it";
  object_obex_store(inner, gensym("#B"), b);
  EXPECT_EQ(jpatcher_is_displayedinbox(inner), 1);
  set_visible(b, 0);
  EXPECT_EQ(jpatcher_is_displayedinbox(inner), 0);
  set_visible(b, 1);
  EXPECT_EQ(jpatcher_is_displayedinbox(inner), 1);
  EXPECT_EQ(jpatcher_is_displayedinbox(nullptr), 0);
}

TEST_F(BoxViewTest, HidingRestoresTheEarlierSizeAndShowingTheShownOne) {
  t_jbox* b = box("");
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(ui::jboxview_can_display_containingview(b), 1);
  ASSERT_EQ(object_attr_getlong(b, gensym("viewvisibility")), 0);
  b->b_growboth = 0;
  b->b_drawinlast = 0;
  ui::jbox_get_jboxview(b)->savedgrowboth = 0;
  ui::jbox_get_jboxview(b)->saveddrawinlast = 0;

  // The first show takes the object's default size.
  set_visible(b, 1);
  EXPECT_EQ(g_bv_defaultsize_calls, 1);
  EXPECT_EQ(rect(b).width, 200);
  EXPECT_EQ(rect(b).height, 150);
  EXPECT_EQ(rect(b).x, 10);
  // Shown, the box grows both ways and draws last; the user makes it larger.
  b->b_growboth = 1;
  b->b_drawinlast = 1;
  t_rect big{10, 10, 220, 160};
  jbox_set_patching_rect(b, &big);

  set_visible(b, 0);
  EXPECT_EQ(rect(b).width, 60);
  EXPECT_EQ(rect(b).height, 20);
  EXPECT_EQ(b->b_growboth, 0);
  EXPECT_EQ(b->b_drawinlast, 0);
  EXPECT_EQ(object_attr_getdisabled(b, gensym("border")), 1) << "hidden: the settings rest";
  EXPECT_EQ(object_attr_getdisabled(b, gensym("viewvisibility")), 0);

  set_visible(b, 1);
  EXPECT_EQ(g_bv_defaultsize_calls, 1) << "the size it had while shown";
  EXPECT_EQ(rect(b).width, 220);
  EXPECT_EQ(rect(b).height, 160);

  // Forgotten sizes come from the object again; hidden with no size known, the box keeps its
  // width and has no height.
  set_visible(b, 0);
  object_method(b, gensym("clearsizecache"));
  set_visible(b, 1);
  EXPECT_EQ(g_bv_defaultsize_calls, 2);
  EXPECT_EQ(rect(b).width, 200);
  object_method(b, gensym("clearsizecache"));
  set_visible(b, 0);
  EXPECT_EQ(rect(b).width, 200);
  EXPECT_EQ(rect(b).height, 0);
}

TEST_F(BoxViewTest, OffsetTakesExactlyTwoFiniteNumbers) {
  t_jbox* b = box("");
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(ui::jboxview_can_display_containingview(b), 1);
  const double nan = std::nan(""), inf = HUGE_VAL;
  const struct {
    const char* name;
    std::vector<atom> given;
    double x, y;
  } cases[] = {
      {"two numbers", {afloat(3), along(4)}, 3, 4},
      {"one number", {afloat(9)}, 3, 4},
      {"three numbers", {afloat(9), afloat(9), afloat(9)}, 3, 4},
      {"not a number", {afloat(nan), afloat(1)}, 3, 4},
      {"infinite", {afloat(1), afloat(inf)}, 3, 4},
      {"a symbol", {asym("a"), afloat(1)}, 3, 4},
      {"far", {afloat(5e9), afloat(-5e9)}, 1e6, -1e6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<atom> av = c.given;
    object_attr_setvalueof(b, gensym("offset"), long(av.size()), av.data());
    double off[2] = {0, 0};
    object_attr_getdouble_array(b, gensym("offset"), 2, off);
    EXPECT_EQ(off[0], c.x);
    EXPECT_EQ(off[1], c.y);
  }
}

TEST_F(BoxViewTest, APluginBoxHasNoScrollOrDragScrollSettingsAndShowsControls) {
  t_jbox* b = box("", "vst~");
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(ui::jboxview_can_display_containingview(b), 1);
  for (const char* gone : {"lockeddragscroll", "enablehscroll", "enablevscroll"})
    EXPECT_EQ(object_attr_get(b, gensym(gone)), nullptr) << gone;
  for (const char* kept : {"viewvisibility", "offset", "clickthrough", "bgmode", "border"})
    EXPECT_NE(object_attr_get(b, gensym(kept)), nullptr) << kept;
  long ac = 0;
  atom* av = nullptr;
  ASSERT_EQ(object_attr_attr_getvalueof(b, gensym("viewvisibility"), gensym("label"), &ac, &av), 0);
  ASSERT_GE(ac, 1);
  EXPECT_STREQ(atom_getsym(av)->name, "Show Controls in Patcher");
  sysmem_freeptr(av);
  // An ordinary box's label.
  t_jbox* other = box("");
  ASSERT_EQ(ui::jboxview_can_display_containingview(other), 1);
  ac = 0;
  av = nullptr;
  ASSERT_EQ(object_attr_attr_getvalueof(other, gensym("viewvisibility"), gensym("label"), &ac, &av),
            0);
  EXPECT_STREQ(atom_getsym(av)->name, "Show View in Patcher");
  sysmem_freeptr(av);
}

}  // namespace
}  // namespace zub::test
