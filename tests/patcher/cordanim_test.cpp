// Animations: the per-patcher animator's ticks on the injected clock, cord wiggles and removals,
// and the change of every cord's shape that follows the "patchline_curved" preference.
#include "patcher/cordanim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "patcher/cordgeom.h"
#include "patcher/patchline.h"
#include "patcher/services.h"
#include "tests/patcher/cord_fixture.h"
#include "tests/support/hook_guard.h"
#include "tests/support/sched_time.h"

namespace zub::test {
namespace {

// What one "animate" call was told.
struct Call {
  double progress;
  long finished;
};

struct t_animated {
  object ob;
  // Held by pointer, as the class is given just the size of the struct: animated_new makes the
  // vector and animated_free deletes it with the object.
  std::vector<Call>* calls;
};
zubclass* g_animated = nullptr;

void* animated_animate(t_animated* x, void*, double progress, long finished) {
  x->calls->push_back({progress, finished});
  return nullptr;
}
void animated_free(t_animated* x) {
  delete x->calls;
}

t_animated* animated_new() {
  if (!g_animated) {
    g_animated = class_new("cordtestanimated", nullptr, zub::to_method(&animated_free),
                           long(sizeof(t_animated)), nullptr, 0);
    class_addmethod(g_animated, zub::to_method(&animated_animate), "animate", ATYPE_CANT, 0);
    class_register(gensym("nobox"), g_animated);
  }
  auto* x = static_cast<t_animated*>(object_alloc(g_animated));
  x->calls = new std::vector<Call>();
  return x;
}

// The modifier keys the code under test is told are down. The hook is a plain function pointer
// that can capture nothing, hence a file variable.
long g_mods = 0;
long held_mods() {
  return g_mods;
}

class CordAnimTest : public CordTest {
 protected:
  // Moves the time to `offset` ms after the start and runs what the main thread has waiting.
  void at(double offset) {
    // The offset counts from the fixed base, not from the last call, so within a test it should
    // not go backwards.
    time_.poll_at(offset);
    run_queue();
  }
  SchedTime time_;
};

TEST_F(CordAnimTest, TasksAdvanceEvery33Milliseconds) {
  t_jpatcher* p = new_patcher();
  t_jpatcheranimator* a = jpatcheranimator_get(p);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(jpatcheranimator_get(p), a) << "one animator a patcher";
  void* stored = nullptr;
  object_obex_lookup(p, gensym("##patcheranimator##"), &stored);
  EXPECT_EQ(stored, a);
  t_animated* x = animated_new();
  // The task starts at the base time, which makes the offsets below its elapsed times.
  time_.set(time_.base());
  jpatcheranimator_addtask(a, &x->ob, nullptr, 350);
  // Ticks at 0 to 330 ms give eleven unfinished calls, the last with progress 330/350, about
  // 0.943. The tick at 363 ms is past 350, so it reports exactly 1 and finished. The one at 396 ms
  // finds no task left, which makes twelve calls.
  for (int k = 0; k <= 12; ++k) at(33.0 * k);
  ASSERT_EQ(x->calls->size(), 12u);
  for (int k = 0; k < 11; ++k) {
    EXPECT_NEAR((*x->calls)[k].progress, 33.0 * k / 350.0, 1e-9) << k;
    EXPECT_EQ((*x->calls)[k].finished, 0);
  }
  EXPECT_EQ(x->calls->back().progress, 1.0);
  EXPECT_EQ(x->calls->back().finished, 1);
  EXPECT_EQ(zub::patcher::jpatcheranimator_taskcount(p), 0);
  at(33.0 * 14);
  EXPECT_EQ(x->calls->size(), 12u) << "the clock stopped with the last task";
  // A cancelled task is not called again.
  jpatcheranimator_addtask(a, &x->ob, nullptr, 1000);
  at(33.0 * 15);
  jpatcheranimator_canceltasks(a, &x->ob);
  at(33.0 * 17);
  // The twelve calls of the first task and the single tick before the cancel. The task had most of
  // its 1000 ms to go, so the later tick would have added to these.
  EXPECT_EQ(x->calls->size(), 13u);
  // No task refers to the object by now, so it can be freed.
  object_free(x);
}

TEST_F(CordAnimTest, WigglesAndRemovals) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = box_outlet_at(p, 100, 40);
  // Outlet and inlet share x = 100, so the cord at rest is one straight vertical line even with
  // curved cords switched on. That is what tells a wiggling cord from a resting one below.
  t_jbox* b = box_inlet_at(p, 100, 200);
  t_jpatchline* x = cord(p, a, 0, b, 0);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->animation, nullptr) << "a connection made by code does not wiggle";
  time_.set(time_.base());
  jpatchline_wiggle(x, 350);
  ASSERT_NE(x->animation, nullptr);
  at(0);
  // 132 ms into the 350, in the middle of the swing.
  at(33 * 4);
  // While it wiggles the cord is drawn curved, swinging sideways.
  std::vector<PathElem> e = path_elems(jpatchline_getpath(x));
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].type, 3) << "not the straight line of a resting cord";
  // Starting again cancels the first animation.
  jpatchline_wiggle(x, 350);
  EXPECT_EQ(static_cast<t_jpatchline_animation*>(x->animation)->progress, 0.0);
  // A second task would be left here if the restart had not removed the first.
  EXPECT_EQ(zub::patcher::jpatcheranimator_taskcount(p), 1);
  // The restart was at 132 ms, so the wiggle is due to end at 482 ms; the tick at 495 ms finishes
  // it and the later ones change nothing.
  for (int k = 5; k < 20; ++k) at(33 * k);
  EXPECT_EQ(x->animation, nullptr);
  e = path_elems(jpatchline_getpath(x));
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].type, 1) << "at rest again";

  // Completing during a gesture wiggles with the preference's time; again after unplugging
  // cancels the first.
  jpatchline_unplug(x);
  // The user-interface context is what marks this as a gesture. The cord made by code at the top
  // of the test had none and did not wiggle.
  eventcontext_begin(EVENTCONTEXT_CLASS_UI, 0, 0, nullptr);
  EXPECT_EQ(jpatchline_completeconnection(x, nullptr, 0), 0);
  EXPECT_NE(x->animation, nullptr);
  jpatchline_unplug(x);
  EXPECT_EQ(jpatchline_completeconnection(x, nullptr, 0), 0);
  eventcontext_end();
  // The cord was completed twice, yet a single task is left.
  EXPECT_EQ(zub::patcher::jpatcheranimator_taskcount(p), 1);

  // A pending cord given up with no time left goes at the first tick, freed inside the tick.
  std::string src = R"({"source": [")" + std::string(a->b_id->name) +
                    R"(", 1], "midpoints": [200, 120, 230, 160]})";
  // The entry names a source and no destination, so the cord is pending and its last midpoint is
  // its loose end.
  t_jpatchline* loose = cord_entry(p, src);
  ASSERT_NE(loose, nullptr);
  // The pending cord is already among the patcher's lines, so its removal shows as one fewer.
  const long lines = linklist_getsize(p->p_lines);
  jpatchline_free_animated(loose, 0);
  ASSERT_NE(loose->animation, nullptr);
  auto* rec = static_cast<t_jpatchline_animation*>(loose->animation);
  // Of the midpoints (200, 120) and (230, 160) the second becomes the point the end shrinks from,
  // and the first stays in the trail.
  EXPECT_EQ(rec->growend, 1);
  EXPECT_EQ(rec->growx, 230);
  EXPECT_EQ(loose->trail->count, 1) << "the loose end's midpoint went";
  // The cord and its animation record are gone after this tick; neither pointer may be used again,
  // and the check reads the patcher's list.
  at(33 * 21);
  EXPECT_EQ(linklist_getsize(p->p_lines), lines - 1);
  // Lets the wiggle still running on the first cord come to its end.
  for (int k = 22; k < 40; ++k) at(33 * k);
  EXPECT_EQ(zub::patcher::jpatcheranimator_taskcount(p), 0);
}

TEST_F(CordAnimTest, RemovalShrinksTheLooseEndBack) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = box_outlet_at(p, 100, 40);
  std::string src = R"({"source": [")" + std::string(a->b_id->name) +
                    R"(", 0], "midpoints": [100, 140, 200, 140]})";
  t_jpatchline* x = cord_entry(p, src);
  ASSERT_NE(x, nullptr);
  time_.set(time_.base());
  // With 330 ms in all, the tick at 165 ms falls exactly half way.
  jpatchline_free_animated(x, 330);
  at(0);
  at(165);
  // Half way: the end is half way between the loose end (200, 140) and the last midpoint left.
  t_rect r{};
  jpatchline_getbounds(x, &r);
  // The right edge of the bounds, less 3.5 of margin, is taken as the moving end, since the other
  // points all have x = 100. Half way from 200 to 100 is 150.
  EXPECT_NEAR(r.x + r.width - 3 - 0.5, 150, 1.0);
  // The first pass repeats the 165 ms mark; the sixth reaches 330 ms, where the removal completes.
  for (int k = 0; k < 12; ++k) at(165 + 33 * k);
  EXPECT_EQ(linklist_getsize(p->p_lines), 0);
}

TEST_F(CordAnimTest, CurvedSwitchTakesItsTime) {
  HookGuard mods(zub::patcher::cord_services().current_modifiers, &held_mods);
  struct Case {
    long mods, value;
    double duration;
  };
  double progress = 0;
  // The values alternate from the curved state a test starts in, so every case is a real change.
  // With modifier 2 held both directions take 2500 ms; without it, switching on takes 1000 and
  // switching off 500.
  for (const Case& k : {Case{2, 0, 2500}, Case{0, 1, 1000}, Case{0, 0, 500}, Case{2, 1, 2500}}) {
    g_mods = k.mods;
    // Starts 100 ms after the time the previous case ended on, so its transition is over.
    const double t0 = time_.now() - time_.base() + 100;
    time_.set(time_.base() + t0);
    jpatchline_setcurved(k.value);
    EXPECT_EQ(jpatchline_getcurved(), k.value);
    at(t0);
    ASSERT_TRUE(zub::patcher::cord_transition_running(&progress));
    EXPECT_EQ(progress, 0.0);
    // Ten milliseconds before the end: 2490/2500 is 0.996 for the slow change and 490/500 is 0.98
    // for the quickest.
    at(t0 + k.duration - 10);
    ASSERT_TRUE(zub::patcher::cord_transition_running(&progress)) << k.duration;
    EXPECT_NEAR(progress, (k.duration - 10) / k.duration, 1e-9);
    at(t0 + k.duration + 40);
    // The progress pointer may be null when just the yes or no is wanted.
    EXPECT_FALSE(zub::patcher::cord_transition_running(nullptr)) << k.duration;
  }
  // While the preferences load at start-up the flag changes without a transition.
  eventcontext_begin(EVENTCONTEXT_CLASS_STARTUP, 0, 0, nullptr);
  jpatchline_setcurved(0);
  eventcontext_end();
  EXPECT_EQ(jpatchline_getcurved(), 0);
  EXPECT_FALSE(zub::patcher::cord_transition_running(nullptr));
}

TEST_F(CordAnimTest, StraightCordsAfterTheSwitch) {
  t_jpatcher* p = new_patcher();
  // The ends are 100 apart sideways, so unlike a vertical cord this one is drawn as a cubic while
  // curving is on.
  t_jpatchline* x = cord(p, box_outlet_at(p, 0, 0), 0, box_inlet_at(p, 100, 200), 0);
  ASSERT_EQ(path_elems(jpatchline_getpath(x))[1].type, 3);
  eventcontext_begin(EVENTCONTEXT_CLASS_STARTUP, 0, 0, nullptr);
  jpatchline_setcurved(0);
  eventcontext_end();
  // The flag changed with no transition to animate the cord, so the test itself tells the cord of
  // a change before reading its path.
  jpatchline_notifychanged(x);
  EXPECT_EQ(path_elems(jpatchline_getpath(x))[1].type, 1) << "a straight line";
  EXPECT_EQ(x->curved, 0);
}

}  // namespace
}  // namespace zub::test
