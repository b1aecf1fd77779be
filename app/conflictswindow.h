// The conflicts window's stand-in on the desktop: a document window holding a table (name,
// device version, action, disk version) that asks the conflicts model for its cells and sets the
// action of a row from a menu. It replaces nothing of the model; it only fills the model's window
// hooks, and only when a display is present.
#pragma once

namespace zub {

// Fills the conflicts window hooks when a display is present: true when it did.
bool conflictswindow_install();

}  // namespace zub
