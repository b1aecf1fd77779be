// Listeners of a patcher component: what the pointer does over boxes, inlets, outlets and cords,
// and the phases of the move, size and connect gestures. The patcher component owns its
// listeners and tells every one of them, the last added first; each operation takes the patcher
// component first, and its near-pointer state (getMouseNearComponent, getMouseNearHit,
// getMouseNearIndex) says which box, inlet, outlet or cord is meant.
//
// The feedback that hangs on them (ui/patchercomponent/listeners.cpp): the assistance of an
// inlet or outlet, the value of a probed signal cord, the hover of a cord, and the highlighted
// inlet or outlet of a box.
//
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace zub::ui {

class PatcherComponent;
class PatchlineComponent;

class PatcherComponentListener {
 public:
  virtual ~PatcherComponentListener() = default;
  virtual void freeingPatcherComponent(PatcherComponent*) {}
  virtual void mouseEnterOutletArea(PatcherComponent*) {}
  virtual void mouseExitOutletArea(PatcherComponent*) {}
  virtual void mouseEnterInletArea(PatcherComponent*) {}
  virtual void mouseExitInletArea(PatcherComponent*) {}
  virtual void mouseConnectBegin(PatcherComponent*) {}
  virtual void mouseConnectEnd(PatcherComponent*) {}
  virtual void mouseEnterBox(PatcherComponent*) {}
  virtual void mouseExitBox(PatcherComponent*) {}
  virtual void mouseMoveOverBox(PatcherComponent*) {}
  virtual void mouseDownOverBox(PatcherComponent*) {}
  virtual void mouseDragOnBox(PatcherComponent*) {}
  virtual void mouseUpOverBox(PatcherComponent*) {}
  virtual void mouseEnterLine(PatcherComponent*) {}
  virtual void mouseMoveOverLine(PatcherComponent*) {}
  virtual void mouseDownOverLine(PatcherComponent*) {}
  virtual void mouseUpOverLine(PatcherComponent*) {}
  virtual void mouseExitLine(PatcherComponent*) {}
  virtual void mouseEnterLineLocked(PatcherComponent*) {}
  virtual void mouseExitLineLocked(PatcherComponent*) {}
  virtual void moveBoxBegin(PatcherComponent*, bool) {}
  virtual void movedBox(PatcherComponent*) {}
  virtual void moveBoxEnd(PatcherComponent*) {}
  virtual void sizeBoxBegin(PatcherComponent*, bool) {}
  virtual void sizedBox(PatcherComponent*) {}
  virtual void sizeBoxEnd(PatcherComponent*) {}
  virtual void freeingLine(PatcherComponent*, PatchlineComponent*) {}
};

// The inputs the feedback listeners read besides the patcher component: the system time in
// milliseconds and the modifier keys (Command held: no assistance, no highlight). Tests inject
// both.
struct ListenerInputs {
  uint32_t (*now)();
  bool (*commandDown)();
};
ListenerInputs& listener_inputs();

// The five listeners every patcher component makes at construction, in this order: assistance,
// sizing (made by the gesture code; null until it exists), signal probe, cord hover, inlet and
// outlet highlight.
std::unique_ptr<PatcherComponentListener> make_assistance_listener();
std::unique_ptr<PatcherComponentListener> make_signalprobe_listener();
std::unique_ptr<PatcherComponentListener> make_patchline_listener(PatcherComponent& owner);
std::unique_ptr<PatcherComponentListener> make_boxio_listener();

// The delay before assistance shows after an inlet or outlet is entered: 200 ms when the same
// box was entered less than 1000 ms (outlets) or 2000 ms (inlets) before, else 750 ms.
int assistance_delay(bool sameBox, uint32_t sinceLastMs, bool inlet);

// The segments a level meter of `count` segments lights for a probed value (3 dB a segment); a
// NaN or infinite value lights none. `clip` tells whether the clip segment shows (1.0 or more).
int probe_lit_segments(double value, int count, bool* clip);

// The probe text and value of a cord's answer to "getprobevalue": at most the 16 atoms given
// are read, whatever count the cord answers.
struct ProbeReading {
  char text[80];
  double value;
};
ProbeReading probe_reading(long count, const struct atom* atoms, long capacity);

}  // namespace zub::ui
