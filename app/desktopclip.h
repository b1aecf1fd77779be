// The desktop's clipboard behind the program's clipboard functions (patcher/systemclip.h): the
// toolkit's clipboard for the text, and the X server's notices of CLIPBOARD owner changes for
// the change number, which also moves on each of our own puts. Neither X nor the toolkit keeps
// a change count, and the text itself is never read to find one.
#pragma once

namespace zub {

// Fills the clipboard hooks with the desktop's clipboard; false (hooks untouched) without a
// display. The hooks stay filled until desktopclip_remove.
bool desktopclip_install();
void desktopclip_remove();

}  // namespace zub
