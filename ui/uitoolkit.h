// The parts of the patcher view and the popups that need the toolkit's windows: the drop menu,
// the modifier keys, raising the program's windows, keyboard focus and the displays. A program
// with windows installs them once at start-up; without it the defaults of the hook tables hold
// (no menu, no keys, no displays).
#pragma once

namespace zub::ui {

void install_toolkit_services();
// The toolkit's mouse listeners of patcher views (ui/patcherview/viewmouse.cpp).
void install_mouselisteners();

}  // namespace zub::ui
