// Patcher attributes: document settings, state, identity and structure, window geometry, tabs
// and obtrusive errors.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/patcher.h"
#include "patcher/patcherattr.h"
#include "patcher/patcherops.h"
#include "patcher/patchernotify.h"
#include "patcher/services.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/patcher/recording_view.h"

namespace zub::test {
namespace {

// Drives a patcher's attributes through the generic attribute calls and compares the outcome with
// the patcher's own fields or with the values read back. The fixture supplies both directions: one
// helper sends atoms and returns the setter's code, the other turns the atoms read into text such
// as "i:0" or "s:foo". Tests of menus, tabs and errors go past these helpers to attribute
// properties, the tab list, its compare function and a service hook. The menu test and its hook
// function share a file-wide list of template names, which must be filled before the menu is asked
// for.
class PatcherAttrTest : public PatcherTest {
 protected:
  // An empty vector sends a count of 0, which some attributes take as a reset and others refuse
  // with -1.
  long set(t_jpatcher* p, const char* name, std::vector<atom> v) {
    return object_attr_setvalueof(p, S(name), long(v.size()), v.data());
  }
  // A failed read yields the single word "error", so it can't be mistaken for an attribute that
  // holds no values.
  std::vector<std::string> get(t_jpatcher* p, const char* name) {
    long ac = 0;
    atom* av = nullptr;
    std::vector<std::string> out;
    if (object_attr_getvalueof(p, S(name), &ac, &av) != ERR_NONE) return {"error"};
    for (long i = 0; i < ac; ++i) out.push_back(describe(av[i]));
    // The array belongs to the caller. The strings in the result are copies, so they outlive it.
    if (av) sysmem_freeptr(av);
    return out;
  }
};

// Kept at file scope because the hook is a plain function and can't capture a test's locals.
std::vector<std::string> g_templates;
// One atom more than needed is allocated, so an empty list still asks for a nonzero size.
long template_names(long* ac, atom** av) {
  *ac = long(g_templates.size());
  *av = static_cast<atom*>(sysmem_newptr(sizeof(atom) * (g_templates.size() + 1)));
  for (size_t i = 0; i < g_templates.size(); ++i) atom_setsym(*av + i, S(g_templates[i].c_str()));
  return 0;
}

TEST_F(PatcherAttrTest, MenuItemsOfFontFaceToolbarPinsAndTemplates) {
  HookGuard t(patcher::shell_services().template_names, &template_names);
  t_jpatcher* p = new_patcher();
  // Reads the "enumvals" property of the attribute, not its value. The items keep their order, so
  // the comparisons below check the order of the menu too.
  auto items = [&](const char* attr) {
    long ac = 0;
    atom* av = nullptr;
    std::vector<std::string> out;
    if (object_attr_attr_getvalueof(p, S(attr), S("enumvals"), &ac, &av) != ERR_NONE)
      return std::vector<std::string>{"error"};
    // Takes the atom as a symbol without testing its type, so this suits menus of names only.
    for (long i = 0; i < ac; ++i) out.push_back(atom_getsym(av + i)->name);
    if (av) sysmem_freeptr(av);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(items("fontface"), (V{"regular", "bold", "italic", "bold italic"}));
  for (const char* pin :
       {"lefttoolbarpinned", "toptoolbarpinned", "righttoolbarpinned", "bottomtoolbarpinned"})
    EXPECT_EQ(items(pin), (V{"last saved", "pin", "unpin"})) << pin;
  // The templates are asked again each time.
  g_templates = {};
  // An empty menu is a successful read with no items, distinct from "error".
  EXPECT_EQ(items("subpatcher_template"), V{});
  g_templates = {"Blank", "Mixer Strip"};
  EXPECT_EQ(items("subpatcher_template"), (V{"Blank", "Mixer Strip"}));
  // Shrinking the list as well as growing it would expose a menu kept from the query before.
  g_templates = {"Blank"};
  EXPECT_EQ(items("subpatcher_template"), V{"Blank"});
}

TEST_F(PatcherAttrTest, StateAttributesThatStoreNothing) {
  t_jpatcher* p = new_patcher();
  // The setter reports success although the patcher stays locked, so the return code alone doesn't
  // show whether a value was taken.
  EXPECT_EQ(set(p, "locked", {along(0)}), 0);
  EXPECT_EQ(p->p_locked, 1);
  EXPECT_EQ(set(p, "dirty", {along(1)}), 0);
  EXPECT_EQ(get(p, "dirty"), std::vector<std::string>{"i:0"});
  // Clearing is refused with -1, while setting succeeds below and reaches the subpatcher too.
  EXPECT_EQ(set(p, "noedit", {along(0)}), -1);
  t_jpatcher* sub = add_subpatcher(p);
  EXPECT_EQ(set(p, "noedit", {along(1)}), 0);
  EXPECT_EQ(p->p_noedit, 1);
  EXPECT_EQ(sub->p_noedit, 1);
}

TEST_F(PatcherAttrTest, IdentityAndStructure) {
  t_jpatcher* p = new_patcher();
  p->p_name = S("foo");
  EXPECT_EQ(get(p, "fulltitle"), std::vector<std::string>{"s:foo"});
  // An object atom is described only as "o", so the next check is needed to tell which object it
  // is.
  EXPECT_EQ(get(p, "toppatcher")[0], "o");
  EXPECT_EQ(object_attr_getobj(p, S("toppatcher")), p);
  add_at(p, 0, 0);
  // With one plain box and this one, the total of 2 splits into 1 background and 1 foreground.
  t_jbox* bg = add_at(p, 0, 0, "@background 1");
  (void)bg;
  EXPECT_EQ(object_attr_getlong(p, S("count")), 2);
  EXPECT_EQ(object_attr_getlong(p, S("bgcount")), 1);
  EXPECT_EQ(object_attr_getlong(p, S("fgcount")), 1);
  EXPECT_EQ(get(p, "savefilepath"), std::vector<std::string>{"s:"});
  EXPECT_EQ(get(p, "zubclass"), std::vector<std::string>{"s:jpatcher"});
}

TEST_F(PatcherAttrTest, TitleJoinsWordsAndEndsOnACharacter) {
  t_jpatcher* p = new_patcher();
  add_view(p);
  // Cleared after the view is attached, because the check below compares the whole log and must
  // see the title change alone.
  view_log().clear();
  set(p, "title", {asym("one"), asym("two"), along(3)});
  EXPECT_EQ(p->p_title, S("one two 3"));
  EXPECT_EQ(view_log(), std::vector<std::string>{"patcher title"});
  // 255 "é" (2 bytes each) and one more: the cut at 511 bytes falls inside a character.
  std::string word;
  for (int i = 0; i < 300; ++i) word += "\xC3\xA9";
  set(p, "title", {asym(word.c_str())});
  std::string got = p->p_title->name;
  // The 300 characters make 600 bytes. Of the 511 that fit, 255 whole characters fill 510, and the
  // odd byte left over is dropped.
  EXPECT_EQ(got.size(), 510u);
  EXPECT_EQ(got, word.substr(0, 510));
}

TEST_F(PatcherAttrTest, ColoursGridAndClips) {
  t_jpatcher* p = new_patcher();
  set(p, "locked_bgcolor", {afloat(0.5)});
  EXPECT_EQ(p->p_locked_bgcolor.red, 0.5);
  EXPECT_EQ(p->p_locked_bgcolor.green, 0);
  // A single value sets red only; the missing green becomes 0 and the missing alpha 1.
  EXPECT_EQ(p->p_locked_bgcolor.alpha, 1);
  set(p, "locked_bgcolor", {});
  EXPECT_EQ(p->p_locked_bgcolor.red, 0);
  t_jrgba before = p->p_editing_bgcolor;
  set(p, "editing_bgcolor", {afloat(0.1), afloat(0.2)});
  // Unlike the locked colour, this one ignores an incomplete list and keeps what it had.
  EXPECT_EQ(p->p_editing_bgcolor.red, before.red);
  set(p, "gridsize", {afloat(8)});
  // One value serves both axes.
  EXPECT_EQ(p->p_gridsize.x, 8);
  EXPECT_EQ(p->p_gridsize.y, 8);
  set(p, "gridsize", {afloat(8), afloat(12)});
  EXPECT_EQ(p->p_gridsize.y, 12);
  set(p, "gridsize", {afloat(0.5), afloat(20)});
  // Each axis is judged by itself: 0.5 is turned down and x keeps 8, while y still takes 20.
  EXPECT_EQ(p->p_gridsize.x, 8);
  EXPECT_EQ(p->p_gridsize.y, 20);
  EXPECT_EQ(set(p, "gridsize", {}), -1);
  set(p, "boxanimatetime", {along(20000)});
  // Out-of-range times are clamped, not refused: 20000 becomes 10000 and, below, -5 becomes 0.
  EXPECT_EQ(p->p_boxanimatetime, 10000);
  set(p, "boxanimatetime", {along(-5)});
  EXPECT_EQ(p->p_boxanimatetime, 0);
  t_jpatcher* other = new_patcher();
  set(p, "boguscolor", {afloat(0.25), afloat(0.5), afloat(0.75), afloat(1)});
  // The value was set on the first patcher but is read from the second, so it is shared between
  // them.
  EXPECT_EQ(get(other, "boguscolor")[0], "f:0.25");
}

TEST_F(PatcherAttrTest, GlobalNamesAreUnique) {
  t_jpatcher* a = new_patcher();
  t_jpatcher* b = new_patcher();
  t_jpatcher* c = new_patcher();
  set(a, "globalpatchername", {asym("synth")});
  set(b, "globalpatchername", {asym("synth")});
  set(c, "globalpatchername", {asym("synth")});
  EXPECT_EQ(a->p_globalpatchername, S("synth"));
  // The first holder keeps the bare name; later ones get the lowest free number, starting at 1.
  EXPECT_EQ(b->p_globalpatchername, S("synth[1]"));
  EXPECT_EQ(c->p_globalpatchername, S("synth[2]"));
  set(a, "globalpatchername", {asym("synth")});  // its own name is free for it
  EXPECT_EQ(a->p_globalpatchername, S("synth"));
  set(b, "globalpatchername", {});
  EXPECT_EQ(b->p_globalpatchername, S(""));
  t_jpatcher* d = new_patcher();
  set(d, "globalpatchername", {asym("synth")});
  // Clearing the name on b freed "synth[1]", so d gets that number although "synth[2]" is still in
  // use.
  EXPECT_EQ(d->p_globalpatchername, S("synth[1]"));
}

TEST_F(PatcherAttrTest, RectanglesWithoutViews) {
  t_jpatcher* p = new_patcher();
  t_rect r{};
  EXPECT_EQ(jpatcher_getrect_imp(p, &r, 0), 0);
  EXPECT_EQ(r.width, 640);
  set(p, "rect", {afloat(1), afloat(2), afloat(3), afloat(4)});
  // With no view to move, the rectangle is stored as the patcher's default one.
  EXPECT_EQ(p->p_defrect.height, 4);
  EXPECT_EQ(set(p, "rect", {afloat(1)}), -1);
  p->p_devicewidth = 320;
  set(p, "openrect", {afloat(5), afloat(6), afloat(7), afloat(8)});
  // A device width replaces the width given, 7, while the height of 8 is kept.
  EXPECT_EQ(p->p_openrect.width, 320);
  EXPECT_EQ(p->p_openrect.height, 8);
  EXPECT_EQ(jpatcher_getpresentation(p), 0);
  jpatcher_setpresentation(p, 1);
  EXPECT_EQ(jpatcher_getpresentation(p), 1);
}

TEST_F(PatcherAttrTest, TabsSortByBoxPositionAndNameTheRoot) {
  t_jpatcher* top = new_patcher();
  top->p_title = S("synth");
  t_jbox* box1 = nullptr;
  t_jbox* box2 = nullptr;
  t_jpatcher* s1 = add_subpatcher(top, &box1);
  t_jpatcher* s2 = add_subpatcher(top, &box2);
  // Set before the tabs are made, with the first subpatcher further right, so that creation order
  // and position order differ.
  box1->b_patching_rect.x = 200;
  box2->b_patching_rect.x = 100;
  EXPECT_EQ(object_attr_getlong(s1, S("showontab")), 0);
  object_attr_setlong(s1, S("showontab"), 1);
  object_attr_setlong(s2, S("showontab"), 1);
  ASSERT_NE(top->p_tabs, nullptr);
  // Two subpatchers plus an entry for the host itself.
  ASSERT_EQ(linklist_getsize(top->p_tabs), 3);
  auto tabname = [](void* t) { return std::string(object_attr_getsym(t, S("tabname"))->name); };
  EXPECT_EQ(tabname(linklist_getindex(top->p_tabs, 0)), "synth (root)");
  EXPECT_EQ(object_attr_getobj(linklist_getindex(top->p_tabs, 1), S("tabpatcher")), s2);
  // A box that moves resorts the tabs; a NaN position sorts without harm.
  box2->b_patching_rect.x = 300;
  // Writing the field directly tells the patcher nothing, so the sort must be asked for. The boxes
  // are now at 200 and 300, which puts the first subpatcher ahead.
  jpatcher_resorttabs(top);
  EXPECT_EQ(object_attr_getobj(linklist_getindex(top->p_tabs, 1), S("tabpatcher")), s1);
  box1->b_patching_rect.x = std::numeric_limits<double>::quiet_NaN();
  jpatcher_resorttabs(top);
  // Only the size is checked here, since a NaN position gives no order to rely on.
  EXPECT_EQ(linklist_getsize(top->p_tabs), 3);
  object_attr_setlong(s1, S("showontab"), 0);
  object_attr_setlong(s2, S("showontab"), 0);
  EXPECT_EQ(top->p_tabs, nullptr);  // only the host's own entry was left
}

// Tabs of boxes at (100, 50), (100, 20), (40, 0) come in reverse; the views hear "tabschanged"
// only when a move changes the order.
TEST_F(PatcherAttrTest, TabsOrderByXThenYAndTellOnlyOrderChanges) {
  t_jpatcher* top = new_patcher();
  // Sized up front because the address of each element is passed on to be filled in.
  std::vector<t_jbox*> boxes(3, nullptr);
  std::vector<t_jpatcher*> subs;
  const double at[3][2] = {{100, 50}, {100, 20}, {40, 0}};
  for (int i = 0; i < 3; ++i) {
    subs.push_back(add_subpatcher(top, &boxes[size_t(i)]));
    boxes[size_t(i)]->b_patching_rect.x = at[i][0];
    boxes[size_t(i)]->b_patching_rect.y = at[i][1];
  }
  for (t_jpatcher* s : subs) object_attr_setlong(s, S("showontab"), 1);
  ASSERT_NE(top->p_tabs, nullptr);
  auto order = [&] {
    std::vector<void*> out;
    for (int32_t i = 0; i < linklist_getsize(top->p_tabs); ++i)
      out.push_back(object_attr_getobj(linklist_getindex(top->p_tabs, i), S("tabpatcher")));
    return out;
  };
  // The host leads, then x = 40; the two boxes at x = 100 are settled by y, 20 before 50.
  EXPECT_EQ(order(), (std::vector<void*>{top, subs[2], subs[1], subs[0]}));
  // The root patcher's own "showontab" no longer applies once it has tabs.
  EXPECT_TRUE(object_attr_getdisabled(top, S("showontab")));

  t_recview* v = recview_new(top);
  // Moves the box through its attribute, so the patcher learns of it and no explicit resort is
  // needed.
  auto move = [&](t_jbox* b, double x, double y) {
    std::vector<atom> r = {afloat(x), afloat(y), afloat(50), afloat(20)};
    object_attr_setvalueof(b, S("patching_rect"), 4, r.data());
  };
  move(boxes[0], 100, 60);
  // Going from y = 50 to 60 leaves this box behind the one at (100, 20).
  EXPECT_EQ(recview_count(v, "patcher", "tabschanged", top), 0) << "the order stayed";
  move(boxes[0], 10, 0);
  EXPECT_EQ(recview_count(v, "patcher", "tabschanged", top), 1);
  EXPECT_EQ(order(), (std::vector<void*>{top, subs[0], subs[2], subs[1]}));
  // The view is detached before it is freed, so that the patcher isn't left pointing at freed
  // memory.
  jpatcher_unlinkview(top, reinterpret_cast<object*>(v));
  object_free(v);

  // The order itself: no holding box first, x, then y; NaN compares false either way.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  void* root = linklist_getindex(top->p_tabs, 0);
  void* a = linklist_getindex(top->p_tabs, 1);
  void* b = linklist_getindex(top->p_tabs, 2);
  // The last number is 1 when the first entry must come before the second. In the first case x
  // decides, 1 against 2, though y is 5 against 0; equal positions give 0.
  const struct {
    double ax, ay, bx, by;
    int32_t before;
  } cases[] = {{1, 5, 2, 0, 1}, {2, 0, 1, 5, 0}, {1, 1, 1, 2, 1}, {1, 2, 1, 1, 0},
               {1, 1, 1, 1, 0}, {nan, 0, 1, 0, 0}, {1, 0, nan, 0, 0}, {1, nan, 1, 0, 0}};
  // The cases move boxes 0 and 2, so they mean something only if these two entries belong to those
  // boxes.
  ASSERT_EQ(object_attr_getobj(a, S("tabpatcher")), subs[0]);
  ASSERT_EQ(object_attr_getobj(b, S("tabpatcher")), subs[2]);
  for (const auto& c : cases) {
    // Direct writes, so the list isn't resorted while its entries are being compared.
    boxes[0]->b_patching_rect = t_rect{c.ax, c.ay, 50, 20};
    boxes[2]->b_patching_rect = t_rect{c.bx, c.by, 50, 20};
    EXPECT_EQ(jpatcher_addtab_cmpfun(a, b), c.before)
        << c.ax << "," << c.ay << " " << c.bx << "," << c.by;
  }
  // The root entry has no holding box, so it precedes one that has, and the reversed call must
  // give 0.
  EXPECT_EQ(jpatcher_addtab_cmpfun(root, a), 1);
  EXPECT_EQ(jpatcher_addtab_cmpfun(a, root), 0);
  EXPECT_EQ(jpatcher_addtab_cmpfun(root, root), 0) << "two entries without a box keep their order";
}

TEST_F(PatcherAttrTest, ObtrusiveErrorsWithoutAWindowGoToTheConsole) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 0, 0);
  auto& hooks = zub::patcher_services();
  // Called through the service table, as other parts would reach it, with a box as the object at
  // fault.
  hooks.jpatcher_error_obtrusive(reinterpret_cast<object*>(p), reinterpret_cast<object*>(b),
                                 "it broke", nullptr, nullptr, 0);
  EXPECT_TRUE(console_.has(1, "it broke"));
  // Nothing is kept on the patcher for later display.
  EXPECT_EQ(p->p_obtrusiveerrors, nullptr);
}

}  // namespace
}  // namespace zub::test
