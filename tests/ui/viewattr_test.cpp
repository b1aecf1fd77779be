// The patcher view's attributes: what is stored, what is computed from the components or asked
// of the owner and the patcher, what setters refuse, and fitting a canvas rectangle into the
// viewport.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/patcherops.h"
#include "tests/ui/ui_fixture.h"

namespace zub::test {
namespace {

// These tests set and read a view's attributes by name, as any client would, and then look at the
// view's fields, the recorded calls to the component, frame and window, and the notices a listener
// hears. The recording component also feeds the getters: a test writes a screen rectangle, a
// selection or an edited box into it and expects the attribute to follow. A setter's answer is 0
// when it took the value and -1 when it refused, except for "owner", which stores and still
// answers -1.
class ViewAttributes : public ViewTest {
 protected:
  t_patcherview* window_view(t_jpatcher* p) { return make_view(p); }

  // The values are taken by copy because the attribute call wants a pointer to atoms it could
  // change. An empty list is allowed and passes a count of 0, which one of the refusal cases
  // relies on.
  static long set(void* x, const char* name, std::vector<atom> values) {
    return object_attr_setvalueof(x, gensym(name), long(values.size()), values.data());
  }
  static std::vector<double> doubles(void* x, const char* name) {
    long ac = 0;
    atom* av = nullptr;
    std::vector<double> out;
    // With the count at 0 and the pointer null, the getter supplies the memory, which is freed
    // below. A failed read leaves the result empty, so it compares unequal to an expected
    // rectangle.
    if (object_attr_getvalueof(x, gensym(name), &ac, &av) == 0)
      for (long i = 0; i < ac; ++i) out.push_back(atom_getfloat(&av[i]));
    if (av && ac > 0) sysmem_freeptr(av);
    return out;
  }
  static std::string title(void* v) {
    symbol* s = object_attr_getsym(v, gensym("title"));
    // A null symbol becomes text, so a missing title fails as a readable comparison instead of a
    // crash.
    return s ? s->name : "(null)";
  }
};

atom a_long(long v) {
  atom a;
  // The value is cut to 32 bits before it is stored; larger numbers would not survive.
  atom_setlong(&a, int32_t(v));
  return a;
}
atom a_float(double v) {
  atom a;
  atom_setfloat(&a, v);
  return a;
}
atom a_sym(const char* s) {
  atom a;
  atom_setsym(&a, gensym(s));
  return a;
}

TEST_F(ViewAttributes, LockedReadsThePatcherAndASetChangesNothing) {
  t_jpatcher* p = new_patcher();
  t_patcherview* v = window_view(p);
  EXPECT_EQ(object_attr_getlong(v, gensym("locked")), 1);
  // The set answers 0, so a caller sees success although the value is not taken. The state belongs
  // to the patcher and is read from there.
  EXPECT_EQ(set(v, "locked", {a_long(0)}), 0);
  EXPECT_EQ(object_attr_getlong(v, gensym("locked")), 1);
  // The opposite direction, from unlocked to locked, so that a getter with a fixed answer could
  // not pass both halves.
  t_jpatcher* open = patcher_from(R"({"locked": 0})");
  t_patcherview* u = window_view(open);
  EXPECT_EQ(object_attr_getlong(u, gensym("locked")), 0);
  set(u, "locked", {a_long(1)});
  EXPECT_EQ(object_attr_getlong(u, gensym("locked")), 0);
}

TEST_F(ViewAttributes, GridComparesAsOnOrOff) {
  t_patcherview* v = window_view(new_patcher());
  set(v, "grid", {a_long(1)});
  // Cleared because the first set may itself have repainted, depending on the state a new view
  // starts in.
  parts_log().clear();
  set(v, "grid", {a_long(5)});
  // Going from 1 to 5 is on to on, so nothing is repainted. Comparing the raw numbers would
  // repaint here for no visible change.
  EXPECT_TRUE(parts_heard("part repaintContent").empty());
  set(v, "grid", {a_long(0)});
  EXPECT_EQ(parts_heard("part repaintContent").size(), 1u);
}

TEST_F(ViewAttributes, FontTargetIsTheEditedBoxTheSelectionOrThePatcher) {
  t_jpatcher* p = new_patcher();
  t_patcherview* v = window_view(p);
  EXPECT_EQ(object_attr_getobj(v, gensym("fonttarget")), static_cast<void*>(p));
  t_jbox* a = add_at(p, 10, 10);
  atom sel;
  atom_setobj(&sel, a);
  recorded_part(v)->selected = {sel};
  EXPECT_EQ(object_attr_getobj(v, gensym("fonttarget")), static_cast<void*>(a));
  t_jbox* b = add_at(p, 100, 10);
  // The selection from above is left in place, so this shows the precedence: the edited box wins
  // over the selected one, and the patcher answers when there is neither.
  recorded_part(v)->editbox = b;
  EXPECT_EQ(object_attr_getobj(v, gensym("fonttarget")), static_cast<void*>(b));
  EXPECT_EQ(object_attr_getobj(v, gensym("editbox")), static_cast<void*>(b));
}

TEST_F(ViewAttributes, TitlesOfSubpatchers) {
  t_jbox* box = nullptr;
  t_jpatcher* top = new_patcher();
  t_jpatcher* sub = add_subpatcher(top, &box);
  t_patcherview* v = window_view(sub);
  EXPECT_EQ(title(v), "[sub patch]");
  // The view is not told of the new name. Its title is worked out on reading, so the next read
  // gives the name in brackets in place of "sub patch".
  object_attr_setsym(sub, gensym("name"), gensym("foo"));
  EXPECT_EQ(title(v), "[foo]");
  // A title of the view itself comes first.
  set(v, "title", {a_sym("mine")});
  EXPECT_EQ(title(v), "mine");
  EXPECT_EQ(object_attr_getlong(v, gensym("titleoverride")), 1);
}

TEST_F(ViewAttributes, ToolbarVisibleIsIgnoredInFullScreen) {
  t_patcherview* v = window_view(new_patcher());
  // In full screen the set is dropped whole: the field keeps its value and the frame hears
  // nothing. The opposite of the current value is used below, so that the set would be a change
  // otherwise.
  recorded_part(v)->fullscreen = true;
  const char before = v->v_toolbarvisible;
  set(v, "toolbarvisible", {a_long(!before)});
  EXPECT_EQ(v->v_toolbarvisible, before);
  EXPECT_TRUE(parts_heard("frame setToolbarMode").empty());
  recorded_part(v)->fullscreen = false;
  set(v, "toolbarvisible", {a_long(0)});
  // The toolbar is now known to be hidden, whatever it was at first. The three sets that follow
  // give two rows for showing, none for the repeat and one for hiding.
  parts_log().clear();
  set(v, "toolbarvisible", {a_long(1)});
  set(v, "toolbarvisible", {a_long(1)});
  set(v, "toolbarvisible", {a_long(0)});
  EXPECT_EQ(parts_heard("frame"),
            (std::vector<std::string>{"frame setToolbarMode 2 animate", "frame toolbarChanged",
                                      "frame setToolbarMode 0 animate"}));
}

TEST_F(ViewAttributes, VisibleCanvasRectZoomsToFitTheViewport) {
  // The viewport is 400 by 300 and viewed_w and viewed_h are the span. Smaller: the bars leave 390
  // by 290, and the lesser of 390/100 and 290/100 is 2.9. Larger: 400/800 and 300/600 are both
  // 0.5. Fits without bars: 290/295 is about 0.98, but 300/295 is above 1, so the zoom is held at
  // 1.0.
  const struct {
    const char* name;
    t_rect r;
    int viewed_w, viewed_h;
    double zoom;
  } cases[] = {
      // Smaller than the viewport: zoomed in; the rectangle does not cover the span, so both
      // scroll bars take their 10 pixels.
      {"smaller", {0, 0, 100, 100}, 400, 300, 2.9},
      // Larger than the whole span: the unreduced fit is at most 1, so it zooms out.
      {"larger", {0, 0, 800, 600}, 400, 300, 0.5},
      // Just above the viewport once the bars are counted, but fitting without them: not
      // below 1.0.
      {"fits without bars", {0, 0, 395, 295}, 1000, 1000, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh view for each case, so that neither the zoom nor the span of the case before has a
    // part in the result.
    t_patcherview* v = window_view(new_patcher());
    RecordingPatcherPart* part = recorded_part(v);
    // The span has to be in place before the attribute is set, since it decides whether the bars
    // take their pixels.
    part->viewed_w = c.viewed_w;
    part->viewed_h = c.viewed_h;
    EXPECT_EQ(set(v, "visiblecanvasrect", {a_float(c.r.x), a_float(c.r.y), a_float(c.r.width), a_float(c.r.height)}), 0);
    EXPECT_NEAR(part->zoom, c.zoom, 1e-6);
  }
}

TEST_F(ViewAttributes, SettersRefuseWhatTheyCannotUse) {
  t_jpatcher* p = new_patcher();
  t_patcherview* v = window_view(p);
  // Comparisons with this value are false, so a setter that refused only what is zero or less
  // would let it through to the zoom.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    std::vector<atom> values;
  } refused[] = {
      {"rect", {a_float(1), a_float(2), a_float(3)}},
      {"windowrect", {a_float(1), a_float(2), a_float(3)}},
      {"visiblecanvasrect", {a_float(1), a_float(2), a_float(3)}},
      {"visiblecanvasrect", {a_float(0), a_float(0), a_float(0), a_float(10)}},
      {"visiblecanvasrect", {a_float(0), a_float(0), a_float(10), a_float(-1)}},
      {"enablehscroll", {a_float(1)}},
      {"enablevscroll", {a_sym("yes")}},
      {"hasvertscroll", {}},
      {"zoomfactor", {a_float(0)}},
      {"zoomfactor", {a_float(-1)}},
      {"zoomfactor", {a_float(nan)}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so a scroll or zoom is charged to the setter that made it. A refusal
    // must come before any call to the component.
    parts_log().clear();
    EXPECT_EQ(set(v, c.name, c.values), -1);
    EXPECT_TRUE(parts_heard("part ZoomTo").empty());
    EXPECT_TRUE(parts_heard("part scroll").empty());
  }
  EXPECT_NEAR(recorded_part(v)->zoom, 1.0, 1e-9);
  EXPECT_EQ(object_attr_getlong(v, gensym("enablehscroll")), p->p_enablehscroll ? 1 : 0);
  // Without its patcher the view has no background colour to set.
  v->v_patcher = nullptr;
  EXPECT_EQ(set(v, "bgcolor", {a_float(1), a_float(0), a_float(0), a_float(1)}), -1);
  v->v_patcher = p;
  EXPECT_EQ(set(v, "bgcolor", {a_float(1), a_float(0), a_float(0), a_float(1)}), 0);
  EXPECT_EQ(doubles(v, "bgcolor"), (std::vector<double>{1, 0, 0, 1}));
}

TEST_F(ViewAttributes, ScrollBarsFollowTheirFlags) {
  t_patcherview* v = window_view(new_patcher());
  set(v, "enablevscroll", {a_long(0)});
  parts_log().clear();
  EXPECT_EQ(set(v, "enablehscroll", {a_long(0)}), 0);
  EXPECT_EQ(set(v, "hasvertscroll", {a_long(1)}), 0);
  // The vertical flag comes first in the row. Hiding the horizontal bar gives 0 0; "hasvertscroll"
  // then turns the vertical one on and gives 1 0, writing the same field as "enablevscroll".
  EXPECT_EQ(parts_heard("part setScrollBars"),
            (std::vector<std::string>{"part setScrollBarsShown 0 0", "part setScrollBarsShown 1 0"}));
  EXPECT_EQ(v->v_enablehscroll, 0);
  EXPECT_EQ(v->v_enablevscroll, 1);
}

TEST_F(ViewAttributes, TheOwnerIsStoredAndNotifiedThoughItsSetterAnswersAnError) {
  t_patcherview* v = window_view(new_patcher());
  object* owner = static_cast<object*>(object_new(gensym("nobox"), gensym("testholder")));
  Listener client(v);
  atom a;
  atom_setobj(&a, owner);
  // The -1 does not mean that nothing happened: the pointer is stored and the notice sent. A
  // caller must not take this answer as a refusal.
  EXPECT_EQ(object_attr_setvalueof(v, gensym("owner"), 1, &a), -1);
  EXPECT_EQ(v->v_owner, owner);
  EXPECT_TRUE(client.heard("attr_modified owner"));
  // Cleared before the owner is freed, so the view is not left with a pointer to a freed object
  // when it goes later.
  v->v_owner = nullptr;
  object_free(owner);
}

TEST_F(ViewAttributes, RectanglesComeFromTheComponentsAndGoToTheWindow) {
  t_jpatcher* p = patcher_from(R"({"defrect": [5, 6, 7, 8]})");
  t_patcherview* v = window_view(p);
  // Unlike defrect, so the read below shows that "rect" asks the component where it is on screen
  // and not the patcher where it was stored.
  recorded_part(v)->screen = t_rect{10, 20, 300, 200};
  EXPECT_EQ(doubles(v, "rect"), (std::vector<double>{10, 20, 300, 200}));
  // The frame adds its bars around the rectangle given before the window takes it.
  set(v, "rect", {a_float(1.4), a_float(2.6), a_float(300), a_float(200)});
  // The frame's bar takes 20 pixels above the component: 2.6 less 20 is -17.4 and arrives as -17,
  // while the height grows from 200 to 220. The x of 1.4 arrives as 1.
  EXPECT_EQ(parts_heard("window setrect"), std::vector<std::string>{"window setrect 1 -17 300 220"});
  // The window rectangle is the native window's when there is one.
  recorded_part(v)->has_peer = true;
  recorded_part(v)->peer = t_rect{1, 2, 3, 4};
  EXPECT_EQ(doubles(v, "windowrect"), (std::vector<double>{1, 2, 3, 4}));
  set(v, "windowrect", {a_float(9), a_float(8), a_float(70), a_float(60)});
  EXPECT_EQ(doubles(v, "windowrect"), (std::vector<double>{9, 8, 70, 60}));
}

TEST_F(ViewAttributes, NextViewAndTopView) {
  t_jpatcher* p = new_patcher();
  t_patcherview* a = window_view(p);
  t_patcherview* b = window_view(p);
  // Views follow one another in the order they were made, and the last one answers null.
  EXPECT_EQ(object_attr_getobj(a, gensym("nextview")), static_cast<void*>(b));
  EXPECT_EQ(object_attr_getobj(b, gensym("nextview")), nullptr);
  EXPECT_EQ(object_attr_getobj(a, gensym("topview")), static_cast<void*>(a));
  // Until a component encloses it, a view is its own top view. With this set, the answer is the
  // enclosing view.
  recorded_part(b)->enclosing = a;
  EXPECT_EQ(object_attr_getobj(b, gensym("topview")), static_cast<void*>(a));
}

TEST_F(ViewAttributes, PresentationTellsTheComponentAndTheTitle) {
  t_patcherview* v = window_view(new_patcher());
  Listener client(v);
  parts_log().clear();
  set(v, "presentation", {a_long(3)});
  // A number other than zero is stored as 1, so code may compare the field with 1.
  EXPECT_EQ(v->v_presentation, 1);
  EXPECT_EQ(parts_heard("part patcherviewnotify_presentation").size(), 1u);
  EXPECT_TRUE(client.heard("attr_modified title"));
}

}  // namespace
}  // namespace zub::test
