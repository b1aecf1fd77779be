// Animations of patch cords. Each patcher has one ticker, the "jpatcheranimator", whose
// main-thread clock calls the "animate" method of every animated object every 33 ms with the
// progress of its animation; a cord just connected grows to its inlet and wiggles, a pending
// cord that is given up shrinks back and is freed. One process-wide ticker, the
// "jpatchlineanimator", runs the change of every cord's shape when the "patchline_curved"
// preference changes: its clock may run on the timer thread and only writes the transition's
// start time and progress; the redraws reach the main thread through a queue element.
//
// Threads: the per-patcher animators and cord animations belong to the main thread. The
// transition's state is read by path building without a lock.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "patcher/records.h"

struct zubclock;

// The state of one cord animation (the cord's `animation` field points to it).
struct t_jpatchline_animation {
  double progress;  // 0..1, written by the animator
  double split;     // the part spent growing (connect), 1.0 for a removal
  double growx;     // where the moving end starts from
  double growy;
  uint8_t growstart;  // the start point moves
  uint8_t growend;    // the end point moves
  uint8_t removal;    // the cord is freed when the animation finishes
};

struct t_jpatcheranimator;

ZUB_API t_jpatcheranimator* jpatcheranimator_get(t_jpatcher* p);
ZUB_API t_jpatcheranimator* jpatcheranimator_new(t_jpatcher* p);
ZUB_API void jpatcheranimator_addtask(t_jpatcheranimator* a, object* x, void* data,
                                      double duration);
ZUB_API void jpatcheranimator_canceltasks(t_jpatcheranimator* a, object* x);
ZUB_API void jpatcheranimator_tick(t_jpatcheranimator* a);

ZUB_API void jpatchline_wiggle(t_jpatchline* x, double duration);
ZUB_API void* jpatchline_animate(t_jpatchline* x, void* data, double progress, long finished);
ZUB_API void jpatchline_cancelanimations(t_jpatchline* x);
ZUB_API void jpatchline_free_animated(t_jpatchline* x, double duration);

// The "patchline_curved" preference: the global curved flag, and its setter, which starts the
// change of every cord's shape (not while the program starts up).
ZUB_API long jpatchline_getcurved(void);
ZUB_API void jpatchline_setcurved(long curved);
ZUB_API void jpatchlineanimator_tick(object* a);
ZUB_API void jpatchlineanimator_dorepaint(object* a);

namespace zub::patcher {

// The progress of the curved/straight transition while one runs (its start time is positive
// and its progress below 1), for path building and painting; false otherwise.
bool cord_transition_running(double* progress);

// The connect animation of a cord completed with a wiggle time: the moving end (growend, else
// growstart; neither: only a wiggle) starts from `from`; a split of 0 only wiggles.
void cord_connect_animation(t_jpatchline* x, long ms, bool growend, bool growstart, t_pt from,
                            double split);

// The number of tasks of a patcher's animator (0 without one), and its clock.
long jpatcheranimator_taskcount(t_jpatcher* p);

// Registers the cord class's "animate" message.
void cordanim_addmethods(zubclass* c);

}  // namespace zub::patcher
