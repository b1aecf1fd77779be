// Cord painting into a view's drawing context (an image surface here, compared with golden
// pictures), the choice of paint methods by message type, the signal probe and watchpoints.
#include "patcher/cordpaint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "patcher/box.h"
#include "patcher/boxio.h"
#include "patcher/patchline.h"
#include "patcher/services.h"
#include "tests/patcher/cord_fixture.h"
#include "tests/patcher/recording_view.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"

namespace zub::test {
namespace {

// Cords are built between placed boxes, painted into small image surfaces, and judged by picture,
// pixel, recorded call or view log. The cord's paint method is settled from its source outlet's
// type or its default, and painting then goes through that method. Signal cords also carry a phase
// that probing moves and painting turns into dash positions, while watchpoints are made and
// removed through replaceable service hooks. The paint method table, the hooks and the recording
// globals outlive a single test, so tests that touch them clear or restore them.
class CordPaintTest : public CordTest {
 protected:
  // A cord from an outlet at (20, 12) to an inlet at (90, 100), between boxes of the typed class
  // (outlet type `type`), or test boxes when `type` is null.
  t_jpatchline* sample(t_jpatcher* p, const char* type) {
    // Only the source gets `type`, because the look follows the outlet a cord leaves; the
    // destination's typed box is given none.
    t_jbox* a = type ? add_typed(p, 0, 0, type) : add_at(p, 0, 0);
    t_jbox* b = type ? add_typed(p, 0, 0, nullptr) : add_at(p, 0, 0);
    place_outlet(a, 20, 12);
    place_inlet(b, 90, 100);
    return cord(p, a, 0, b, 0);
  }
  void paint(PaintView& v, t_jpatchline* x, long selected = 0) {
    jpatchline_paint(x, v.view(), selected, nullptr);
  }
};

TEST_F(CordPaintTest, GoldenPictures) {
  t_jpatcher* p = new_patcher();
  struct Case {
    const char* golden;
    const char* type;
    bool owncolor;
    long selected;
    bool editactive;
  };
  const Case cases[] = {
      {"cord_default", nullptr, false, 0, false},
      {"cord_signal", "signal", true, 0, false},
      {"cord_matrix", "kyv_matrix", false, 0, false},
      {"cord_texture", "kyv_gl_texture", false, 0, false},
      {"cord_selected", nullptr, false, 1, false},
      // Being edited: no highlight, the default picture.
      {"cord_default", nullptr, false, 1, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.golden);
    // A new surface per case keeps pictures apart. The cords of earlier cases stay in the patcher,
    // but only the cord handed to paint is drawn.
    PaintView v(120, 120);
    t_jpatchline* x = sample(p, k.type);
    ASSERT_NE(x, nullptr);
    if (k.owncolor) {
      t_jrgba red{0.9, 0.1, 0.1, 1.0};
      jpatchline_setcolor(x, &red);
    }
    x->editactive = k.editactive ? 1 : 0;
    paint(v, x, k.selected);
    // An empty string means the picture matched.
    EXPECT_EQ(v.matches_golden(k.golden), "");
  }
}

TEST_F(CordPaintTest, LooksPickedByMessageType) {
  t_jpatcher* p = new_patcher();
  const auto* signal = zub::patcher::cord_paintmethod_for(gensym("signal"));
  const auto* matrix = zub::patcher::cord_paintmethod_for(gensym("kyv_matrix"));
  ASSERT_NE(signal, nullptr);
  ASSERT_NE(matrix, nullptr);
  // Pointers are compared, not contents: the cord refers to the table's own entry.
  EXPECT_EQ(sample(p, "signal")->paintmethod, signal);
  EXPECT_EQ(sample(p, nullptr)->paintmethod, nullptr);

  // A cord without a type of its own paints as "defpaintmethod" says.
  t_jpatchline* x = sample(p, nullptr);
  // Setting the attribute picks the method again on an existing cord; no new cord is needed.
  atom m = asym("kyv_matrix");
  object_attr_setvalueof(x, gensym("defpaintmethod"), 1, &m);
  EXPECT_EQ(x->paintmethod, matrix);
  {
    PaintView v(120, 120);
    paint(v, x);
    EXPECT_EQ(v.matches_golden("cord_matrix"), "");
  }
  // Zero atoms clear the default, so the cord falls back to no method at all.
  object_attr_setvalueof(x, gensym("defpaintmethod"), 0, nullptr);
  EXPECT_EQ(x->paintmethod, nullptr);

  // Out of a subpatcher's inlet box: the type its enclosing inlet receives.
  t_jbox* source = add_typed(p, 0, 0, "signal");
  t_jbox* inletbox = add_typed(p, 100, 0, nullptr);
  t_jbox* holder = add_typed(p, 200, 0, nullptr);
  // This wires the path by hand: source outlet, then the holder's inlet, then the inlet box's
  // outlet. The inlet box has no type of its own, so "signal" can only be found by following that
  // path back to the source.
  outlet* through = jbox_getoutlet(inletbox, 0);
  inlet* in = inlet_append(jbox_getobject(holder), through, nullptr, nullptr);
  inlet_chain(in);
  ASSERT_EQ(outlet_add(jbox_getoutlet(source, 0), in), 0);
  // Made after the wiring, so that the type can already be found when the cord first picks its
  // method.
  t_jpatchline* inside = cord(p, inletbox, 0, add_typed(p, 100, 100, nullptr), 0);
  EXPECT_EQ(inside->paintmethod, signal);
  // No cord stands for this connection, so the test takes it apart itself.
  outlet_rm(jbox_getoutlet(source, 0), in);
}

// The painter is a plain function without a place for test state, so it records into this global.
// The tests paint with selected 0 or 1, so -1 means it was not called.
struct t_recorded {
  int calls = 0;
  long selected = -1;
  void* extra = nullptr;
} g_painted;
void recording_painter(t_jpatchline*, object*, long selected, void* extra) {
  ++g_painted.calls;
  g_painted.selected = selected;
  g_painted.extra = extra;
}

TEST_F(CordPaintTest, ALaterPainterServesCordsMadeAfterIt) {
  t_jpatcher* p = new_patcher();
  // Copied by value, so the painter can be put back after the table has changed.
  const t_jpatchline_paintmethod saved = *zub::patcher::cord_paintmethod_for(gensym("signal"));
  t_jpatchline* before = sample(p, "signal");
  ASSERT_EQ(jpatchline_addpaintmethod(gensym("signal"), zub::to_method(&recording_painter), 1, 2),
            0);
  t_jpatchline* after = sample(p, "signal");
  // Read through the old cord's own pointer: adding a painter must leave the entry that existing
  // cords hold as it was, not overwrite it in place.
  EXPECT_EQ(static_cast<t_jpatchline_paintmethod*>(before->paintmethod)->fn, saved.fn);
  PaintView v(120, 120);
  g_painted = {};
  int tag = 0;
  // The address of a local serves as the extra argument; getting the same address back shows it is
  // passed through unchanged.
  jpatchline_paint(after, v.view(), 1, &tag);
  EXPECT_EQ(g_painted.calls, 1);
  EXPECT_EQ(g_painted.selected, 1);
  EXPECT_EQ(g_painted.extra, &tag);
  jpatchline_paint(before, v.view(), 0, nullptr);
  EXPECT_EQ(g_painted.calls, 1) << "the cord made before keeps the first painter";
  // The table is shared by the whole process; without this, signal cords in later tests would get
  // the recording painter.
  jpatchline_addpaintmethod(gensym("signal"), saved.fn, saved.a, saved.b);
  // Without a context nothing is drawn, and nothing breaks.
  jpatchline_paint(before, nullptr, 0, nullptr);
}

TEST_F(CordPaintTest, PendingCordsShowTheirLooseEnd) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  place_outlet(a, 20, 12);
  // Only a source is named, so the cord stays pending and its one midpoint, (90, 100), is the
  // loose end.
  t_jpatchline* x = cord_entry(
      p, R"({"source": [")" + std::string(a->b_id->name) + R"(", 0], "midpoints": [90, 100]})");
  ASSERT_NE(x, nullptr);
  PaintView v(120, 120);
  paint(v, x);
  EXPECT_EQ(v.matches_golden("cord_pending"), "");
  // The dot is grey, 6 across.
  EXPECT_EQ(v.pixel(90, 100), (std::vector<int>{179, 179, 179, 255}));
  // Six pixels below the centre is outside a radius of 3, so the white background must show.
  EXPECT_EQ(v.pixel(90, 106), (std::vector<int>{255, 255, 255, 255}));
}

TEST_F(CordPaintTest, SignalProbe) {
  t_jpatcher* p = new_patcher();
  t_jpatchline* x = sample(p, "signal");
  method show = zgetfn(x, gensym("showprobe"));
  ASSERT_NE(show, nullptr);
  // The flag starts at 0, so a 1 can only come from the method.
  auto showprobe = [&](double value) {
    long redraw = 0;
    zub::invoke<void*>(show, x, value, &redraw);
    return redraw;
  };
  EXPECT_EQ(showprobe(0.0), 1);
  EXPECT_EQ(showprobe(0.0), 1) << "an unprobed signal cord is redrawn each time";
  // A phase other than 0 marks the cord as being probed, and from here the value decides: 0.0 asks
  // for no redraw, 0.5 does.
  x->probephase = 5;
  EXPECT_EQ(showprobe(0.0), 0);
  EXPECT_EQ(showprobe(0.5), 1);
  // One step from 5 to 6 also shows that the call with 0.0 in between left the phase alone.
  EXPECT_EQ(x->probephase, 6);
  x->probephase = 31;
  showprobe(0.5);
  // The phase runs from 0 to 31 and wraps: 31 plus one step gives 0.
  EXPECT_EQ(x->probephase, 0);
  // The dashes crawl: a probed cord looks different from a resting one, and rests again after.
  x->probephase = 0;
  PaintView resting(120, 120), probed(120, 120), after(120, 120);
  paint(resting, x);
  x->probephase = 9;
  paint(probed, x);
  EXPECT_GT(probed.differing(resting), 20);
  long redraw = 0;
  // Leaving resets the phase and asks for one more redraw, without which the moved dashes would
  // stay on screen.
  jpatchline_exitprobe(x, &redraw);
  EXPECT_EQ(x->probephase, 0);
  EXPECT_EQ(redraw, 1);
  paint(after, x);
  EXPECT_EQ(after.differing(resting), 0);
  // Only signal cords take part.
  t_jpatchline* plain = sample(p, nullptr);
  long r = 0;
  jpatchline_showprobe(plain, 0.0, &r);
  EXPECT_EQ(r, 0);

  // The source object hears the probe through its "signal_" methods.
  probe_log().clear();
  // Neither success (0) nor failure (-1), so the check proves that the result is written.
  long result = 7;
  object_method(x, gensym("startprobe"), &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(x->probing, 1);
  atom value[2];
  // Goes in as the room in `value` and comes back as the number of values filled in.
  long count = 2;
  jpatchline_getprobevalue(x, 0, &count, value);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(atom_getfloat(value), 0.25);
  object_method(x, gensym("endprobe"));
  EXPECT_EQ(x->probing, 0);
  EXPECT_EQ(probe_log(), (std::vector<std::string>{"startprobe", "probevalue -1 0", "endprobe"}));
  // A cord freed while probing ends the probe.
  probe_log().clear();
  jpatchline_startprobe(x, &result);
  // x is gone after this; the checks below use the plain cord.
  object_free(x);
  EXPECT_EQ(probe_log(), (std::vector<std::string>{"startprobe", "endprobe"}));
  // A source without the methods answers -1 and no value.
  EXPECT_EQ(jpatchline_startprobe(plain, &result), -1);
  EXPECT_EQ(result, -1);
  // Set again because the earlier call left 1 in it.
  count = 2;
  jpatchline_getprobevalue(plain, 0, &count, value);
  EXPECT_EQ(count, 0);
}

// A watchpoint double: an object with "id" and "flags".
struct t_tap {
  // Must stay first: the code casts between object* and t_tap*, which relies on both having the
  // same address.
  object ob;
  void* obex;
  long id;
  long flags;
};
zubclass* g_tap = nullptr;
std::vector<std::string> g_taps;
// The class is registered on first use and kept for later calls. It has no constructor, so the
// fields are filled in by hand after object_alloc.
object* make_tap(t_jpatchline*, long id, long flags) {
  if (!g_tap) {
    g_tap = class_new("cordtestwiretap", nullptr, nullptr, long(sizeof(t_tap)), nullptr, 0);
    class_obexoffset_set(g_tap, long(offsetof(t_tap, obex)));
    class_addattr(g_tap, attr_offset_new("id", gensym("long"), 0, nullptr, nullptr,
                                         long(offsetof(t_tap, id))));
    class_addattr(g_tap, attr_offset_new("flags", gensym("long"), 0, nullptr, nullptr,
                                         long(offsetof(t_tap, flags))));
    class_register(gensym("nobox"), g_tap);
  }
  auto* t = static_cast<t_tap*>(object_alloc(g_tap));
  t->id = id + 5;  // the asked id was taken
  t->flags = flags;
  // Logs the id asked for, not the one given: a request for 4 logs "new 4 3" while the object's id
  // becomes 9.
  g_taps.push_back("new " + std::to_string(id) + " " + std::to_string(flags));
  return &t->ob;
}
// Only logs and frees nothing, so when the watchpoint is later found invalid, the cord's removal
// did that.
void take_tap_off(t_jpatchline*) {
  g_taps.push_back("off");
}

TEST_F(CordPaintTest, Watchpoints) {
  HookGuard make(zub::patcher::cord_services().attach_watchpoint, &make_tap);
  HookGuard off(zub::patcher::cord_services().remove_watchpoint, &take_tap_off);
  g_taps.clear();
  t_jpatcher* p = new_patcher();
  t_recview* view = recview_new(p);
  t_jpatchline* x = sample(p, nullptr);
  // Drops what the view heard while the cord was made, so the log compared below starts with the
  // watchpoint.
  view->heard->clear();
  // The id comes first, then the flags.
  atom info[2] = {along(4), along(3)};
  object_attr_setvalueof(x, gensym("wiretap_info"), 2, info);
  ASSERT_NE(x->wiretap, nullptr);
  object* tap = x->wiretap;
  EXPECT_EQ(x->wiretap_id, 9) << "the watchpoint's own id";
  EXPECT_EQ(g_taps, (std::vector<std::string>{"new 4 3"}));
  // The cord entry carries the watchpoint.
  dictionary* d = dictionary_new();
  jpatchline_appendtodictionary(x, d);
  long id = 0, flags = 0;
  dictionary_getlong(d, gensym("watchpoint_id"), &id);
  dictionary_getlong(d, gensym("watchpoint_flags"), &flags);
  EXPECT_EQ(id, 9);
  EXPECT_EQ(flags, 3);
  object_free(d);
  // New flags go to the watchpoint; disabling clears them.
  info[1] = along(1);
  // The request still says id 4 although the watchpoint has 9. The existing object is updated, not
  // replaced: the log below holds a single addwiretap.
  object_attr_setvalueof(x, gensym("wiretap_info"), 2, info);
  EXPECT_EQ(reinterpret_cast<t_tap*>(tap)->flags, 1);
  // Disabling keeps the watchpoint object and its place on the cord; only the flags go to 0.
  jpatchline_disablewiretap(x);
  EXPECT_EQ(reinterpret_cast<t_tap*>(tap)->flags, 0);
  // A recorded message reaches the views; other changes of the watchpoint do not.
  object_notify(tap, gensym("attr_modified"), object_attr_get(tap, gensym("id")));
  // The double's class has no such attribute, so one is made loose and handed straight to the
  // notify method. No class owns it, so the test frees it.
  void* lastmessage = attr_offset_new("lastmessage", gensym("long"), 0, nullptr, nullptr, 0);
  jpatchline_notify(x, gensym("nobox"), gensym("attr_modified"), tap, lastmessage);
  object_free(lastmessage);
  jpatchline_removewiretap(x);
  EXPECT_EQ(x->wiretap, nullptr);
  EXPECT_FALSE(zub::object_valid(tap));
  EXPECT_EQ(g_taps.back(), "off");
  EXPECT_EQ(recview_log(view),
            (std::vector<std::string>{"line addwiretap", "line linechanged", "line linechanged",
                                      "line watchpoint_gotmessage", "line removewiretap"}));
  // A pending cord keeps the request until it is wired.
  g_taps.clear();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 100, 100);
  t_jpatchline* loose =
      cord_entry(p, R"({"source": [")" + std::string(a->b_id->name) + R"(", 1]})");
  jpatchline_addwiretap(loose, 2, 1);
  EXPECT_TRUE(g_taps.empty());
  // With no watchpoint made yet, the cord holds the asked id, 2, as it is.
  EXPECT_EQ(loose->wiretap_id, 2);
  jpatchline_completeconnection(loose, b, 0);
  EXPECT_EQ(g_taps, (std::vector<std::string>{"new 2 1"}));
  EXPECT_NE(loose->wiretap, nullptr);
  // Kept aside because the cord can't be read once it is freed.
  object* second = loose->wiretap;
  object_free(loose);
  EXPECT_FALSE(zub::object_valid(second)) << "freed with its cord";
  // Taken out of the patcher's list before it is freed; otherwise the list would keep a pointer to
  // a dead view.
  linklist_chuckobject(p->p_views, view);
  object_free(view);
}

TEST_F(CordPaintTest, Pulsate) {
  t_jpatcher* p = new_patcher();
  t_recview* view = recview_new(p);
  t_jpatchline* x = sample(p, nullptr);
  view->heard->clear();
  atom one = along(5);
  object_method_typed(x, gensym("pulsate"), 1, &one, nullptr);
  // The argument acts as a switch: 5 is stored as 1.
  EXPECT_EQ(x->pulsate, 1);
  EXPECT_EQ(recview_log(view), (std::vector<std::string>{"line pulsate"}));
  linklist_chuckobject(p->p_views, view);
  object_free(view);
}

}  // namespace
}  // namespace zub::test
