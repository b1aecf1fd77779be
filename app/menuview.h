// The toolkit side of the menus: the menu bar model every document window carries, the menus it
// builds from the platform menus, the keys of its commands, popups, and the alerts and panels the
// rest of the program asks for. Only the build with windows has it; with no display nothing here
// is filled and every question keeps its headless answer.
#pragma once

#include <cstdint>

struct t_jm;
struct object;

namespace juce {
class KeyPress;
class PopupMenu;
}  // namespace juce

namespace zub::menus {

class MenuBar;

// The toolkit menu of a platform menu: `forpopup` leaves the shortcuts out.
juce::PopupMenu jm_jucemenu(t_jm* menu, bool forpopup);
// The command id of the menu bar's key press, 0 when no command has it. `superdown` is the
// Super key, which the toolkit does not report.
long command_for_key(const MenuBar& bar, const juce::KeyPress& key, bool superdown);
// Runs the command of a key pressed in the window (its window object, or null): the command's
// menu is brought up to date first and a disabled command does not run. Whether one ran.
bool run_key_command(long id, object* window);

// Fills the hooks of the menus' toolkit side and, with a display, of the alerts and panels.
void menuview_wire();

}  // namespace zub::menus
