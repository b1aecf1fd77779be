// What the gesture sources of the patcher component share: the controller of the view's
// patcher, the modifier keys as the editor names them, the listener fan-out and the
// transaction bookkeeping.
//
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "patcher/accessors.h"
#include "patcher/undocontroller.h"
#include "ui/patchercomponent/patchercomponent.h"

// Tells every listener of the patcher component, last first, of a stage of a gesture.
#define ZUB_PC_TELL(pc, op, ...) (pc)->tellListeners([&](auto& l) { l.op(__VA_ARGS__); })

namespace zub::ui::gesture {

// Command is Ctrl, Option is Alt; a context click is the right button (or the popup modifier).
inline bool command(const juce::ModifierKeys& m) { return m.isCommandDown(); }
inline bool option(const juce::ModifierKeys& m) { return m.isAltDown(); }
inline bool shift(const juce::ModifierKeys& m) { return m.isShiftDown(); }
inline bool context(const juce::ModifierKeys& m) { return m.isPopupMenu(); }
inline bool anyKey(const juce::ModifierKeys& m) {
  return m.isShiftDown() || m.isCommandDown() || m.isAltDown() || m.isPopupMenu();
}
// Shift as the keyboard holds it now (moves and sizes read it at each step).
inline bool shiftNow() { return juce::ModifierKeys::currentModifiers.isShiftDown(); }

inline t_jpatchercontroller* controllerOf(t_jpatcher* p) {
  return p ? reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(p)) : nullptr;
}

}  // namespace zub::ui::gesture
